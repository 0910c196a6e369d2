/*
 * Converts ContextRules to and from JSON under five fixed keys, and decodes the shipped rule text
 * into one instance shared by the whole process.
 */
#include "ContextRules.hpp"

#include "Platform/JsonCoding.hpp"

namespace iridane {

using nlohmann::json;

void to_json(json& out, const ContextRules& value) {
  out = {{"counterSpeech", value.counterSpeech},
         {"innocent", value.innocent},
         {"vocabulary", value.vocabulary},
         {"repairable", value.repairable},
         {"neverCorrect", value.neverCorrect}};
}

ContextRules decodeContextRules(const json& value) {
  const ObjectReader reader(value);
  return ContextRules{reader.strings("counterSpeech"), reader.strings("innocent"), reader.strings("vocabulary"),
                      reader.strings("repairable"), reader.strings("neverCorrect")};
}

const ContextRules& ContextRules::shipped() {
  // Function-local static: the text is parsed on the first call only and the same object is
  // returned ever after; json::parse throws here if the shipped text is malformed.
  static const ContextRules rules = decodeContextRules(json::parse(shippedContextText()));
  return rules;
}

}  // namespace iridane
