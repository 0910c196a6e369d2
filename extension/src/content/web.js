// Page script for ordinary pages: the texts people write are analysed in batches as they appear,
// and those whose best detection reaches the threshold are masked.

import { categoryName } from "../shared/categories.js";
import { cutForAnalysis } from "../shared/text.js";
import { EventQueue, ask, text } from "./client.js";
import { blockText, candidatesIn } from "./extract.js";
import { Scanner, scheduleSlice } from "./scanner.js";
import { maskEvent, verdictOf } from "./verdict.js";
import { isMasked, mask, unmask } from "./veil.js";

async function startWeb() {
  let config;
  try {
    config = await ask("getConfig");
  } catch {
    return; // No host: the page stays as it is.
  }
  const settings = config.web;
  if (!settings.enabled) return;

  const journal = new EventQueue({ send: (events) => ask("log", { events }) });
  addEventListener("pagehide", () => journal.flush());

  const apply = (item, detections) => {
    const verdict = verdictOf(detections, settings.maskThreshold);
    if (!verdict) {
      if (isMasked(item.element)) unmask(item.element);
      return;
    }
    if (!item.element.isConnected) return;
    mask(item.element, verdict.category, {
      label: text("voile_masque", [categoryName(verdict.category, text)]),
      show: text("voile_afficher"),
    });
    if (settings.logToJournal) journal.add(maskEvent({ kind: "web", verdict, text: item.text, url: location.href }));
  };

  const analyse = async (items) => {
    let reply;
    try {
      reply = await ask("analyze", { texts: items.map((item) => cutForAnalysis(item.text)) });
    } catch {
      return; // A failed analysis leaves these elements as they were.
    }
    items.forEach((item, index) => apply(item, reply.results[index]));
  };

  const scanner = new Scanner({
    root: document.documentElement,
    candidatesIn,
    describe(element) {
      const found = blockText(element);
      return found === null ? null : { element, text: found, signature: found };
    },
    analyse,
    schedule: scheduleSlice,
  });
  new MutationObserver((records) => scanner.noteMutations(records)).observe(document.documentElement, {
    childList: true,
    subtree: true,
    characterData: true,
  });
  scanner.rescanAll();
}

startWeb();
