#pragma once
// The lexicon file: weighted patterns tied to categories, and mitigating expressions.

#include "Sources/Models/Models.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iridane {

struct Lexicon {
  struct Entry {
    std::string pattern;      // a word or phrase, or a regular expression when `regex` is true
    Category category = Category::insulte;
    double weight = 0;        // the score the entry gives when it matches
    std::optional<bool> regex;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  std::string version;
  std::string updatedAt;  // free text
  std::vector<Entry> entries;
  std::vector<std::string> mitigators;

  friend bool operator==(const Lexicon&, const Lexicon&) = default;

  // The lexicon shipped with the application.
  static const Lexicon& shipped();
  // The same, decoded afresh: for a caller that keeps its own copy and not the shared one.
  static Lexicon decodeShipped();
};

void to_json(nlohmann::json& json, const Lexicon::Entry& value);
void to_json(nlohmann::json& json, const Lexicon& value);
// Strict: every key but "regex" is required; a category outside the fifteen fails.
Lexicon decodeLexicon(const nlohmann::json& json);

// The text of the lexicon shipped with the application (compiled in).
std::string_view shippedLexiconText();

}  // namespace iridane
