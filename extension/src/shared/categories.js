// The fifteen categories the detectors report, as their raw texts, and their French names
// (messages "categorie_<raw text>" of the locale file).

export const CATEGORIES = Object.freeze([
  "racisme",
  "antisemitisme",
  "islamophobie",
  "sexisme",
  "homophobie",
  "harcelementSexuel",
  "validisme",
  "grossophobie",
  "insulte",
  "haine",
  "menace",
  "arnaque",
  "desinformation",
  "climatoscepticisme",
  "hostilitePolitique",
]);

export function isCategory(text) {
  return CATEGORIES.includes(text);
}

// A category outside the fifteen (reports accept any text) is shown as it came.
export function categoryName(category, getMessage) {
  if (!isCategory(category)) return String(category ?? "");
  return getMessage(`categorie_${category}`) || category;
}
