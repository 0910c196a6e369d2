// Text as it is sent for analysis: well-formed UTF-16 (a lone surrogate would not survive the
// trip to the host as JSON) and at most MAX_TEXT_UNITS code units, never cutting a pair.

export const MAX_TEXT_UNITS = 5000;
export const MAX_BATCH_TEXTS = 500;

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

export function wellFormed(text) {
  return typeof text.toWellFormed === "function" ? text.toWellFormed() : text.replace(LONE_SURROGATE, "\uFFFD");
}

export function cutForAnalysis(text) {
  let cut = String(text);
  if (cut.length > MAX_TEXT_UNITS) {
    const end = /[\uD800-\uDBFF]/.test(cut[MAX_TEXT_UNITS - 1]) ? MAX_TEXT_UNITS - 1 : MAX_TEXT_UNITS;
    cut = cut.slice(0, end);
  }
  return wellFormed(cut);
}
