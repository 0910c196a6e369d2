import assert from "node:assert/strict";
import { test } from "node:test";
import { MessageError, Sender, checkMessage, senderKind } from "../src/shared/messages.js";

const ID = "ikfbghjmkdnpambkciocidonjkhlndcd";
const BASE = `chrome-extension://${ID}/`;

test("only this extension's scripts and pages are senders", () => {
  const tab = { id: 3 };
  const cases = [
    [{ id: ID, url: `${BASE}popup/popup.html` }, Sender.extensionPage],
    [{ id: ID, url: "https://exemple.fr/forum", tab }, Sender.pageScript],
    [{ id: ID, origin: "http://127.0.0.1:8080", tab }, Sender.pageScript],
    [{ id: ID, url: "https://exemple.fr/forum" }, null], // a page script runs in a tab
    [{ id: "autre-extension", url: `${BASE}popup/popup.html` }, null],
    [{ id: ID }, null], // no address at all
    [{ id: ID, url: "file:///etc/passwd", tab }, null],
    [{ url: "https://exemple.fr/", tab }, null],
    [undefined, null],
  ];
  for (const [sender, kind] of cases) assert.equal(senderKind(sender, ID, BASE), kind, JSON.stringify(sender));
});

const event = {
  kind: "web",
  category: "racisme",
  score: 0.9,
  reasons: ["sale"],
  text: "un texte",
  url: "https://exemple.fr/",
  channelHandle: "",
  channelName: "",
};

test("well-formed messages pass, keeping only what is known", () => {
  const cases = [
    [{ type: "analyze", texts: ["a", "b"], extra: 1 }, Sender.pageScript, { type: "analyze", texts: ["a", "b"] }],
    [{ type: "getConfig" }, Sender.pageScript, { type: "getConfig" }],
    [{ type: "log", events: [event] }, Sender.pageScript, { type: "log", events: [event] }],
    [
      { type: "blockChannel", handle: "https://www.youtube.com/@Chaine", name: "Chaîne", url: "https://www.youtube.com/watch?v=x" },
      Sender.pageScript,
      { type: "blockChannel", handle: "https://www.youtube.com/@Chaine", name: "Chaîne", url: "https://www.youtube.com/watch?v=x" },
    ],
    [{ type: "journal" }, Sender.extensionPage, { type: "journal" }],
    [{ type: "stats", days: 7 }, Sender.extensionPage, { type: "stats", days: 7 }],
    [
      { type: "setWebSettings", web: { enabled: false, maskThreshold: 0.7, logToJournal: true } },
      Sender.extensionPage,
      { type: "setWebSettings", web: { enabled: false, maskThreshold: 0.7, logToJournal: true } },
    ],
    [
      { type: "addExpression", pattern: "  sale type ", category: "insulte", weight: 0.8 },
      Sender.extensionPage,
      { type: "addExpression", pattern: "sale type", category: "insulte", weight: 0.8 },
    ],
    [{ type: "removeExpression", index: 0 }, Sender.extensionPage, { type: "removeExpression", index: 0 }],
    [{ type: "unblockChannel", key: "chaine" }, Sender.extensionPage, { type: "unblockChannel", key: "chaine" }],
  ];
  for (const [message, kind, expected] of cases) assert.deepEqual(checkMessage(message, kind), expected, message.type);
});

test("malformed or misplaced messages are refused in French", () => {
  const cases = [
    [null, Sender.pageScript, /message inconnu/],
    [{ type: "Config" }, Sender.pageScript, /message inconnu/],
    [{ type: "toString" }, Sender.pageScript, /message inconnu/],
    [{ type: "getSettings" }, Sender.pageScript, /pas permis/], // a page script never reads the settings
    [{ type: "setWebSettings", web: { enabled: false, maskThreshold: 0.5, logToJournal: true } }, Sender.pageScript, /pas permis/],
    [{ type: "analyze", texts: [] }, Sender.pageScript, /texts/],
    [{ type: "analyze", texts: ["x".repeat(5001)] }, Sender.pageScript, /5000/],
    [{ type: "analyze", texts: Array(501).fill("x") }, Sender.pageScript, /500/],
    [{ type: "analyze", texts: [42] }, Sender.pageScript, /caractères/],
    [{ type: "log", events: [{ ...event, kind: "tweet" }] }, Sender.pageScript, /sorte/],
    [{ type: "log", events: [{ ...event, score: 2 }] }, Sender.pageScript, /score/],
    [{ type: "log", events: [{ ...event, reasons: "x" }] }, Sender.pageScript, /raisons/],
    [{ type: "blockChannel", handle: "@" }, Sender.pageScript, /chaîne/],
    [{ type: "blockChannel", handle: "@x", name: 3 }, Sender.pageScript, /name/],
    [{ type: "setWebSettings", web: { enabled: false } }, Sender.extensionPage, /web/],
    [{ type: "setYouTubeSettings", youtube: { enabled: true } }, Sender.extensionPage, /YouTube/],
    [{ type: "addExpression", pattern: "x", category: "Racisme", weight: 0.5 }, Sender.extensionPage, /catégorie/],
    [{ type: "addExpression", pattern: " ", category: "racisme", weight: 0.5 }, Sender.extensionPage, /expression/],
    [{ type: "addExpression", pattern: "x", category: "racisme", weight: 1.5 }, Sender.extensionPage, /poids/],
    [{ type: "removeExpression", index: -1 }, Sender.extensionPage, /retirer/],
    [{ type: "journal", limit: 0 }, Sender.extensionPage, /limit/],
  ];
  for (const [message, kind, pattern] of cases) {
    assert.throws(() => checkMessage(message, kind), (error) => error instanceof MessageError && pattern.test(error.message), JSON.stringify(message)?.slice(0, 80));
  }
});
