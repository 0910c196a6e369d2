#pragma once
// What the detection pipeline knows beyond the lexicon: the frames of counter-speech (a post
// that quotes or names hate to condemn it), the innocent senses of words that also insult, and
// the vocabulary that disguised words are matched back to. Written in normalised form.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace iridane {

struct ContextRules {
  std::vector<std::string> counterSpeech;  // regular expressions: the post condemns or reports what it quotes
  std::vector<std::string> innocent;       // regular expressions: spans read in their harmless sense
  std::vector<std::string> vocabulary;     // words that glued words are split into
  std::vector<std::string> repairable;     // words that clipped or swapped forms are read back to
  std::vector<std::string> neverCorrect;   // ordinary words one letter away from those

  friend bool operator==(const ContextRules&, const ContextRules&) = default;

  // The rules shipped with the application (generated with the lexicon).
  static const ContextRules& shipped();
};

void to_json(nlohmann::json& json, const ContextRules& value);
// Strict: every key is required.
ContextRules decodeContextRules(const nlohmann::json& json);

std::string_view shippedContextText();

}  // namespace iridane
