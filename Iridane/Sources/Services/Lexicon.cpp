/*
 * Converts the lexicon and its entries to JSON and back, and decodes the compiled-in lexicon text
 * into a copy shared by every caller. Encoding writes the keys that decoding reads.
 */
#include "Lexicon.hpp"

namespace iridane {

using nlohmann::json;

void to_json(json& out, const Lexicon::Entry& value) {
  out = {{"pattern", value.pattern}, {"category", toString(value.category)}, {"weight", value.weight}};
  // The "regex" key is written only when the entry sets it, so an unset value stays unset when
  // decoded again.
  if (value.regex) out["regex"] = *value.regex;
}

void to_json(json& out, const Lexicon& value) {
  out = {{"version", value.version},
         {"updatedAt", value.updatedAt},
         {"entries", value.entries},
         {"mitigators", value.mitigators}};
}

Lexicon decodeLexicon(const json& value) {
  const ObjectReader reader(value);
  Lexicon lexicon;
  lexicon.version = reader.string("version");
  lexicon.updatedAt = reader.string("updatedAt");
  lexicon.entries = decodeArray(reader.required("entries"), reader.pathTo("entries"),
                                [](const json& element, const std::string& path) {
                                  // Each element gets its own reader, made with the path passed
                                  // down for that element of "entries".
                                  const ObjectReader entry(element, path);
                                  return Lexicon::Entry{entry.string("pattern"),
                                                        decodeCategory(entry.required("category"), entry.pathTo("category")),
                                                        entry.number("weight"), entry.optionalBoolean("regex")};
                                });
  lexicon.mitigators = reader.strings("mitigators");
  return lexicon;
}

// Malformed JSON in the shipped text makes json::parse throw.
Lexicon Lexicon::decodeShipped() { return decodeLexicon(json::parse(shippedLexiconText())); }

const Lexicon& Lexicon::shipped() {
  // A function-local static, which C++ initialises once even under concurrent first calls; every
  // call returns the same object.
  static const Lexicon lexicon = decodeShipped();
  return lexicon;
}

}  // namespace iridane
