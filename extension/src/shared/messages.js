// Every message a page script or the popup may send the background: its name, who may send it,
// and the check of its payload. The background runs `checkMessage` once, on arrival, before
// anything reaches a native host.

import { isCategory } from "./categories.js";
import { channelKey } from "./channelKey.js";
import { checkWebSettings, checkYouTubeSettings } from "./settings.js";
import { MAX_BATCH_TEXTS, MAX_TEXT_UNITS } from "./text.js";

export const MessageType = Object.freeze({
  analyze: "analyze",
  getConfig: "getConfig",
  log: "log",
  blockChannel: "blockChannel",
  status: "status",
  getSettings: "getSettings",
  setWebSettings: "setWebSettings",
  setYouTubeSettings: "setYouTubeSettings",
  channels: "channels",
  unblockChannel: "unblockChannel",
  journal: "journal",
  stats: "stats",
  expressions: "expressions",
  addExpression: "addExpression",
  removeExpression: "removeExpression",
});

// Who sent a message: a script of ours running in a tab, or a page of the extension (the popup).
export const Sender = Object.freeze({ pageScript: "pageScript", extensionPage: "extensionPage" });

export const EVENT_KINDS = Object.freeze(["video", "comment", "channel", "web"]);
export const MAX_LOG_EVENTS = 200;
export const MAX_EXPRESSION_UNITS = 200;

export class MessageError extends Error {
  constructor(message) {
    super(message);
    this.name = "MessageError";
  }
}

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const isText = (value) => typeof value === "string";
const isInteger = (value, min, max) => Number.isInteger(value) && value >= min && value <= max;
const isScore = (value) => typeof value === "number" && Number.isFinite(value) && value >= 0 && value <= 1;

function fail(text) {
  throw new MessageError(text);
}

function optionalText(message, key) {
  if (message[key] === undefined) return undefined;
  if (!isText(message[key])) fail(`« ${key} » doit être un texte.`);
  return message[key];
}

function optionalInteger(message, key, min, max) {
  if (message[key] === undefined) return undefined;
  if (!isInteger(message[key], min, max)) fail(`« ${key} » doit être un entier entre ${min} et ${max}.`);
  return message[key];
}

// One event as a page script reports it; the background adds its identifier and date.
function checkEvent(event) {
  if (!isObject(event)) fail("Un évènement n'est pas un objet.");
  if (!EVENT_KINDS.includes(event.kind)) fail("Un évènement a une sorte inconnue.");
  for (const key of ["channelHandle", "channelName", "text", "url"]) {
    if (!isText(event[key])) fail(`Un évènement n'a pas de texte « ${key} ».`);
  }
  if (!Array.isArray(event.reasons) || !event.reasons.every(isText)) fail("Un évènement n'a pas de raisons.");
  const checked = {
    kind: event.kind,
    channelHandle: event.channelHandle,
    channelName: event.channelName,
    text: event.text.slice(0, MAX_TEXT_UNITS),
    url: event.url,
    reasons: event.reasons.slice(0, 20),
  };
  if (event.category !== undefined) {
    if (!isText(event.category)) fail("La catégorie d'un évènement n'est pas un texte.");
    checked.category = event.category;
  }
  if (event.score !== undefined) {
    if (!isScore(event.score)) fail("Le score d'un évènement n'est pas entre 0 et 1.");
    checked.score = event.score;
  }
  return checked;
}

// type → who may send it, and the payload check returning the message the background handles.
const RULES = {
  analyze: {
    from: [Sender.pageScript],
    check(message) {
      const { texts } = message;
      if (!Array.isArray(texts) || texts.length === 0 || texts.length > MAX_BATCH_TEXTS) {
        fail(`« texts » doit être une liste de 1 à ${MAX_BATCH_TEXTS} textes.`);
      }
      if (!texts.every((text) => isText(text) && text.length <= MAX_TEXT_UNITS)) {
        fail(`Chaque texte doit faire au plus ${MAX_TEXT_UNITS} caractères.`);
      }
      return { texts };
    },
  },
  getConfig: { from: [Sender.pageScript, Sender.extensionPage], check: () => ({}) },
  log: {
    from: [Sender.pageScript],
    check(message) {
      const { events } = message;
      if (!Array.isArray(events) || events.length === 0 || events.length > MAX_LOG_EVENTS) {
        fail(`« events » doit être une liste de 1 à ${MAX_LOG_EVENTS} évènements.`);
      }
      return { events: events.map(checkEvent) };
    },
  },
  blockChannel: {
    from: [Sender.pageScript, Sender.extensionPage],
    check(message) {
      if (!isText(message.handle) || channelKey(message.handle) === "") fail("La chaîne à bloquer n'est pas reconnue.");
      const checked = { handle: message.handle };
      for (const key of ["name", "reason", "url"]) {
        const value = optionalText(message, key);
        if (value !== undefined) checked[key] = value;
      }
      return checked;
    },
  },
  status: { from: [Sender.extensionPage], check: () => ({}) },
  getSettings: { from: [Sender.extensionPage], check: () => ({}) },
  setWebSettings: {
    from: [Sender.extensionPage],
    check(message) {
      const web = checkWebSettings(message.web);
      if (!web) fail("Les réglages du web sont incomplets ou invalides.");
      return { web };
    },
  },
  setYouTubeSettings: {
    from: [Sender.extensionPage],
    check(message) {
      const youtube = checkYouTubeSettings(message.youtube);
      if (!youtube) fail("Les réglages de YouTube sont incomplets ou invalides.");
      return { youtube };
    },
  },
  channels: { from: [Sender.extensionPage], check: () => ({}) },
  unblockChannel: {
    from: [Sender.extensionPage],
    check(message) {
      if (!isText(message.key) || message.key === "") fail("La chaîne à débloquer n'est pas indiquée.");
      return { key: message.key };
    },
  },
  journal: {
    from: [Sender.extensionPage],
    check(message) {
      const limit = optionalInteger(message, "limit", 1, 2000);
      return limit === undefined ? {} : { limit };
    },
  },
  stats: {
    from: [Sender.extensionPage],
    check(message) {
      const days = optionalInteger(message, "days", 1, 3660);
      return days === undefined ? {} : { days };
    },
  },
  expressions: { from: [Sender.extensionPage], check: () => ({}) },
  addExpression: {
    from: [Sender.extensionPage],
    check(message) {
      const pattern = isText(message.pattern) ? message.pattern.trim() : "";
      if (pattern === "" || pattern.length > MAX_EXPRESSION_UNITS) {
        fail(`L'expression doit faire de 1 à ${MAX_EXPRESSION_UNITS} caractères.`);
      }
      if (!isCategory(message.category)) fail("La catégorie n'est pas une des quinze catégories.");
      if (!isScore(message.weight)) fail("Le poids doit être un nombre entre 0 et 1.");
      return { pattern, category: message.category, weight: message.weight };
    },
  },
  removeExpression: {
    from: [Sender.extensionPage],
    check(message) {
      if (!isInteger(message.index, 0, Number.MAX_SAFE_INTEGER)) fail("L'expression à retirer n'est pas indiquée.");
      return { index: message.index };
    },
  },
};

// The kind of sender, or null when the message did not come from this extension: another
// extension, a web page, or a sender with no address at all.
export function senderKind(sender, extensionId, extensionBaseUrl) {
  if (!isObject(sender) || sender.id !== extensionId) return null;
  const address = isText(sender.url) ? sender.url : isText(sender.origin) ? sender.origin : "";
  if (address === "") return null;
  if (address.startsWith(extensionBaseUrl)) return Sender.extensionPage;
  // A page script runs in a tab, in a frame of an ordinary page.
  if (isObject(sender.tab) && /^https?:/.test(address)) return Sender.pageScript;
  return null;
}

// The message the background may handle, or a MessageError saying in French why not.
export function checkMessage(message, kind) {
  if (!isObject(message) || !isText(message.type) || !Object.hasOwn(RULES, message.type)) {
    fail("message inconnu");
  }
  const rule = RULES[message.type];
  if (!rule.from.includes(kind)) fail("Ce message n'est pas permis depuis cette page.");
  return { type: message.type, ...rule.check(message) };
}
