// The French locale file read as the browsers read it: messages with $NAME$ placeholders whose
// content is $1, $2…
import { readFileSync } from "node:fs";

export const messages = JSON.parse(readFileSync(new URL("../_locales/fr/messages.json", import.meta.url), "utf8"));

export function getMessage(key, substitutions = []) {
  const entry = messages[key];
  if (!entry) return "";
  const values = [].concat(substitutions);
  return entry.message.replace(/\$(\w+)\$/g, (whole, name) => {
    const content = entry.placeholders?.[name.toLowerCase()]?.content;
    if (!content) return whole;
    return content.replace(/\$(\d)/g, (_, digit) => values[Number(digit) - 1] ?? "");
  });
}
