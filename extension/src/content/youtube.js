// Page script for YouTube (www and m): titles and comments analysed and masked like any page,
// Shorts hidden, videos and comments of blocked channels hidden, and a "Bloquer la chaîne"
// button next to the channel of the video being watched.

import { categoryName } from "../shared/categories.js";
import { cutForAnalysis } from "../shared/text.js";
import { EventQueue, ask, text } from "./client.js";
import { Scanner, scheduleSlice } from "./scanner.js";
import { maskEvent, verdictOf } from "./verdict.js";
import { hide, isMasked, mask, unhide, unmask, HIDDEN_ATTRIBUTE } from "./veil.js";
import { OWNER, VIDEO_CHANNEL_SELECTOR, channelOf, describeYouTube, youTubeCandidatesIn } from "./youtubeDom.js";

const HIDDEN_SHORTS = "shorts";
const HIDDEN_CHANNEL = "chaine";
const CACHE_LIMIT = 5000;

async function startYouTube() {
  let config;
  try {
    config = await ask("getConfig");
  } catch {
    return; // No host: the page stays as it is.
  }
  const settings = config.youtube;
  if (!settings.enabled) return;
  let blocked = new Set(config.channelKeys);
  let generation = 0; // Counts the blocks made on this page.
  // Same text, same detections: YouTube reuses its elements for other videos as one scrolls.
  const known = new Map();

  const journal = new EventQueue({ send: (events) => ask("log", { events }) });
  addEventListener("pagehide", () => journal.flush());

  const isBlocked = (channel) => settings.hideBlockedChannels && channel.key !== "" && blocked.has(channel.key);

  function applyVerdict(item, detections) {
    const verdict = verdictOf(detections, settings.maskThreshold);
    if (!verdict) {
      if (isMasked(item.target)) unmask(item.target);
      return;
    }
    if (!item.target.isConnected) return;
    mask(item.target, verdict.category, {
      label: text("voile_masque", [categoryName(verdict.category, text)]),
      show: text("voile_afficher"),
    });
    journal.add(
      maskEvent({
        kind: item.kind,
        verdict,
        text: item.text,
        url: location.href,
        channelHandle: item.channel.handle,
        channelName: item.channel.name,
      }),
    );
  }

  async function analyse(items) {
    const toAsk = [];
    for (const item of items) {
      if (item.kind === "shorts") {
        if (settings.hideShorts) hide(item.element, HIDDEN_SHORTS);
        continue;
      }
      if (item.kind === "owner") {
        ensureBlockButtons();
        continue;
      }
      if (item.element && isBlocked(item.channel)) {
        if (item.element.getAttribute(HIDDEN_ATTRIBUTE) === HIDDEN_CHANNEL) continue;
        hide(item.element, HIDDEN_CHANNEL);
        journal.add({
          kind: item.kind,
          reasons: [text("raison_chaine_bloquee")],
          text: item.text,
          url: location.href,
          channelHandle: item.channel.handle,
          channelName: item.channel.name,
        });
        continue;
      }
      if (item.element?.getAttribute(HIDDEN_ATTRIBUTE) === HIDDEN_CHANNEL) unhide(item.element);
      const wanted = item.kind === "video" ? settings.filterTitles : settings.filterComments;
      if (!wanted || item.text.length === 0) continue;
      if (known.has(item.text)) applyVerdict(item, known.get(item.text));
      else toAsk.push(item);
    }
    if (toAsk.length === 0) return;
    let reply;
    try {
      reply = await ask("analyze", { texts: toAsk.map((item) => cutForAnalysis(item.text)) });
    } catch {
      return; // A failed analysis leaves these elements as they were.
    }
    toAsk.forEach((item, index) => {
      if (known.size >= CACHE_LIMIT) known.clear();
      known.set(item.text, reply.results[index]);
      applyVerdict(item, reply.results[index]);
    });
  }

  // The button lives in a closed shadow root; it reads the channel when it is pressed, since
  // YouTube reuses the owner area from one video to the next.
  const buttons = new WeakMap(); // owner area → { host, button, key }
  function ensureBlockButtons() {
    for (const owner of document.querySelectorAll(OWNER)) {
      const key = channelOf(owner, VIDEO_CHANNEL_SELECTOR).key;
      const entry = buttons.get(owner);
      if (entry?.host.isConnected) {
        if (entry.key !== key) {
          entry.key = key;
          entry.button.disabled = false;
          entry.button.textContent = text("bouton_bloquer_chaine");
        }
        continue;
      }
      buttons.set(owner, { ...makeBlockButton(owner), key });
    }
  }

  function makeBlockButton(owner) {
    const document = owner.ownerDocument;
    const host = document.createElement("iridane-bloquer");
    for (const [name, value] of [["all", "initial"], ["display", "inline-block"], ["margin-inline-start", "8px"]]) {
      host.style.setProperty(name, value, "important");
    }
    const shadow = host.attachShadow({ mode: "closed" });
    const style = document.createElement("style");
    style.textContent = `button { font: 500 14px/1 system-ui, sans-serif; color: #fff; background: #6a3fc9;
      border: 0; border-radius: 18px; padding: 10px 16px; cursor: pointer; }
      button:disabled { background: #8c7bb3; cursor: default; }`;
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = text("bouton_bloquer_chaine");
    button.addEventListener("click", async (event) => {
      if (!event.isTrusted) return;
      const channel = channelOf(owner, VIDEO_CHANNEL_SELECTOR);
      if (channel.key === "") return;
      button.disabled = true;
      try {
        const reply = await ask("blockChannel", { handle: channel.handle, name: channel.name, url: location.href });
        blocked = new Set(reply.channelKeys);
        generation += 1;
        button.textContent = text("bouton_chaine_bloquee");
        scanner.rescanAll();
      } catch (error) {
        button.disabled = false;
        button.title = error.message;
      }
    });
    shadow.append(style, button);
    owner.after(host);
    return { host, button };
  }

  const scanner = new Scanner({
    root: document.documentElement,
    candidatesIn: youTubeCandidatesIn,
    // The blocked list is part of what was seen: a new block reads everything again.
    describe(element) {
      const item = describeYouTube(element);
      if (item) item.signature = `${generation}|${item.signature}`;
      return item;
    },
    analyse,
    schedule: scheduleSlice,
  });
  new MutationObserver((records) => scanner.noteMutations(records)).observe(document.documentElement, {
    childList: true,
    subtree: true,
    characterData: true,
  });
  // YouTube changes page without loading one; the owner area keeps its element.
  document.addEventListener("yt-navigate-finish", () => {
    ensureBlockButtons();
    scanner.rescanAll();
  });
  scanner.rescanAll();
}

startYouTube();
