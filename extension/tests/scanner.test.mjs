import assert from "node:assert/strict";
import { test } from "node:test";
import { blockText, candidatesIn } from "../src/content/extract.js";
import { Scanner } from "../src/content/scanner.js";
import { Document, builder } from "./minidom.mjs";

// Slices run when the test says, each allowed `steps` steps.
function manualScheduler() {
  const waiting = [];
  return {
    schedule: (run) => waiting.push(run),
    get pending() {
      return waiting.length;
    },
    runSlice(steps) {
      let left = steps;
      waiting.shift()({ timeRemaining: () => (left-- > 0 ? 1 : 0) });
    },
    runAll(steps, limit = 10000) {
      let slices = 0;
      while (waiting.length > 0 && slices < limit) {
        this.runSlice(steps);
        slices += 1;
      }
      return slices;
    },
  };
}

function commentsPage(count) {
  const document = new Document();
  const h = builder(document);
  const list = h("section", { id: "commentaires" });
  for (let i = 0; i < count; i += 1) list.append(h("div", { class: "comment-body" }, `Commentaire numéro ${i}`));
  document.body.append(list);
  return { document, h, list };
}

function scannerFor(document, scheduler, options = {}) {
  const batches = [];
  const scanner = new Scanner({
    root: document.documentElement,
    candidatesIn,
    describe: (element) => {
      const text = blockText(element);
      return text === null ? null : { element, text, signature: text };
    },
    analyse: (items) => batches.push(items.map((item) => item.text)),
    schedule: scheduler.schedule,
    ...options,
  });
  return { scanner, batches };
}

test("2,000 comments are read in short slices and sent in batches of at most 50", () => {
  const { document } = commentsPage(2000);
  const scheduler = manualScheduler();
  const { scanner, batches } = scannerFor(document, scheduler);
  scanner.rescanAll();
  const slices = scheduler.runAll(20);
  // A slice does the steps it is allowed, plus one: the page gets control back between them.
  assert.ok(slices >= 2000 / 21, `${slices} slices`);
  assert.ok(batches.every((batch) => batch.length <= 50));
  assert.equal(batches.flat().length, 2000);
  assert.equal(new Set(batches.flat()).size, 2000);
  assert.ok(scanner.idle);
});

test("added comments are read once; a reused element with new text is read again", () => {
  const { document, h, list } = commentsPage(3);
  const scheduler = manualScheduler();
  const { scanner, batches } = scannerFor(document, scheduler);
  scanner.rescanAll();
  scheduler.runAll(100);
  assert.deepEqual(batches, [["Commentaire numéro 0", "Commentaire numéro 1", "Commentaire numéro 2"]]);

  const added = h("div", { class: "comment-body" }, "Une réponse arrivée plus tard");
  list.append(added);
  scanner.noteMutations([{ type: "childList", addedNodes: [added] }]);
  scanner.noteMutations([{ type: "childList", addedNodes: [list] }]); // its parent, reported too
  scheduler.runAll(100);
  assert.deepEqual(batches.at(-1), ["Une réponse arrivée plus tard"]);
  assert.equal(batches.length, 2);

  const reused = list.children[0];
  reused.childNodes[0].data = "Le même élément, un autre texte";
  scanner.noteMutations([{ type: "characterData", target: reused.childNodes[0] }]);
  scheduler.runAll(100);
  assert.deepEqual(batches.at(-1), ["Le même élément, un autre texte"]);
});

test("a burst of mutations turns into one rescan", () => {
  const { document, h, list } = commentsPage(0);
  const scheduler = manualScheduler();
  let candidateCalls = 0;
  const { scanner, batches } = scannerFor(document, scheduler, {
    burstLimit: 100,
    candidatesIn: (root) => {
      candidateCalls += 1;
      return candidatesIn(root);
    },
  });
  const records = [];
  for (let i = 0; i < 500; i += 1) {
    const node = h("div", { class: "comment-body" }, `Ajout en rafale ${i}`);
    list.append(node);
    records.push({ type: "childList", addedNodes: [node] });
  }
  scanner.noteMutations(records);
  assert.equal(scheduler.pending, 1);
  scheduler.runAll(1000);
  assert.equal(candidateCalls, 1); // the whole document once, not 500 roots
  assert.equal(batches.flat().length, 500);
});
