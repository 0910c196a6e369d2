import assert from "node:assert/strict";
import { test } from "node:test";
import { HIDDEN_ATTRIBUTE, MASK_ATTRIBUTE, SHOWN_ATTRIBUTE, VEIL_TAG, hide, isMasked, mask, unhide, unmask } from "../src/content/veil.js";
import { maskEvent, verdictOf } from "../src/content/verdict.js";
import { Document, builder } from "./minidom.mjs";

const texts = { label: "Masqué par Iridane : Antisémitisme", show: "Afficher" };

function page() {
  const document = new Document();
  const h = builder(document);
  const comment = h("p", {}, "<b>un texte</b> haineux");
  comment.style.setProperty("filter", "sepia(1)");
  document.body.append(comment);
  return { document, comment };
}

test("a masked element is blurred, named, and veiled in a closed shadow root", () => {
  const { document, comment } = page();
  mask(comment, "antisemitisme", texts);
  assert.equal(comment.getAttribute(MASK_ATTRIBUTE), "antisemitisme");
  assert.match(comment.style.getPropertyValue("filter"), /blur/);
  assert.equal(comment.style.getPropertyPriority("filter"), "important");
  const veil = document.body.children[0];
  assert.equal(veil.localName, VEIL_TAG);
  assert.equal(veil.shadow.mode, "closed");
  const label = veil.shadow.querySelector("strong");
  assert.equal(label.textContent, texts.label);
  assert.equal(label.childNodes.length, 1); // inserted as text
  assert.equal(veil.shadow.querySelector("button").textContent, "Afficher");
});

test("only a real click shows the element again", () => {
  const { document, comment } = page();
  let shown = 0;
  mask(comment, "racisme", texts, () => (shown += 1));
  const button = document.body.children[0].shadow.querySelector("button");
  button.dispatch("click", false); // a page script's click
  assert.ok(isMasked(comment));
  button.dispatch("click", true);
  assert.equal(shown, 1);
  assert.equal(comment.hasAttribute(MASK_ATTRIBUTE), false);
  assert.equal(comment.getAttribute(SHOWN_ATTRIBUTE), "racisme");
  assert.equal(comment.style.getPropertyValue("filter"), "sepia(1)");
  assert.equal(document.body.children.length, 1);
});

test("masking twice leaves one veil; unmasking restores the page's styles", () => {
  const { document, comment } = page();
  mask(comment, "insulte", texts);
  mask(comment, "menace", texts);
  assert.equal(document.body.querySelectorAll(VEIL_TAG).length, 1);
  assert.equal(comment.getAttribute(MASK_ATTRIBUTE), "menace");
  unmask(comment);
  assert.equal(document.body.querySelectorAll(VEIL_TAG).length, 0);
  assert.equal(comment.style.getPropertyValue("pointer-events"), "");
  hide(comment, "chaine");
  assert.equal(comment.getAttribute(HIDDEN_ATTRIBUTE), "chaine");
  assert.equal(comment.style.getPropertyValue("display"), "none");
  unhide(comment);
  assert.equal(comment.style.getPropertyValue("display"), "");
});

test("the verdict is the best detection reaching the threshold, with every trigger that does", () => {
  const detections = [
    { category: "insulte", score: 0.6, trigger: "abruti" },
    { category: "racisme", score: 0.9, trigger: "sale race" },
    { category: "menace", score: 0.3, trigger: "je vais" },
    { category: "racisme", score: 0.7, trigger: "sale race" },
  ];
  assert.deepEqual(verdictOf(detections, 0.5), { category: "racisme", score: 0.9, reasons: ["abruti", "sale race"] });
  assert.equal(verdictOf(detections, 0.95), null);
  assert.equal(verdictOf([], 0), null);
  assert.deepEqual(verdictOf([{ category: "haine", score: 0.5, trigger: "" }], 0.5).reasons, ["haine"]);
  assert.deepEqual(maskEvent({ kind: "web", verdict: verdictOf(detections, 0.5), text: "t", url: "u" }), {
    kind: "web",
    category: "racisme",
    score: 0.9,
    reasons: ["abruti", "sale race"],
    text: "t",
    url: "u",
    channelHandle: "",
    channelName: "",
  });
});
