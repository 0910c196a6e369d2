#pragma once
// The lexicon's readable source. Hate is mostly said without a slur, by crossing a group that a
// category protects with a hostile predicate ("les … sont des parasites", "il faut virer les …"):
// the source names those lists once and writes the crossings as templates, and compileGrammar()
// expands them into ordinary lexicon entries (regular expressions in normalised form), plus the
// context rules of the detection pipeline and the examples the generator checks.
//
// Source format, line by line ('#' starts a comment line):
//   version: TEXT                  mise-a-jour: TEXT
//   [liste NAME]                   phrases separated by " | " (or "re:EXPR" for a raw fragment)
//   [groupes CATEGORY]             the forms of the groups CATEGORY protects: the list {GROUPE}
//   [mots CATEGORY]                "phrase = weight": a plain entry
//   [expressions CATEGORY]         "weight : expression": a regular-expression entry, as written
//   [patrons]                      "weight : targets : template"; targets are categories separated
//                                  by commas, or "groupes" for every category with groups
//   [attenuateurs]                 one mitigator a line
//   [contre-discours]              one template a line
//   [sens-innocents]               one template a line
//   [jamais-corriges]              words separated by " | "
//   [exemples]                     "CATEGORY : text" must be masked in that category;
//                                  "neutre : text" must not be masked at all
// Template tokens, separated by spaces: {NAME} a list, {NAME?} an optional list, {GROUPE} the
// target category's groups (every group for a category without its own), {TOUS_GROUPES} every group; "…" a gap inside the clause that no
// negation crosses; "~" a gap that may cross sentences; "re:EXPR" a raw fragment; any other token
// a literal phrase, with "a/b" for alternatives and a trailing "?" when optional.

#include "ContextRules.hpp"
#include "Lexicon.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace iridane {

class GrammarError : public std::runtime_error {
 public:
  GrammarError(std::size_t line, const std::string& message);
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

struct GrammarExample {
  std::optional<Category> category;  // nothing: the text must stay unmasked
  std::string text;
  std::size_t line = 0;
};

struct CompiledGrammar {
  Lexicon lexicon;
  ContextRules context;
  std::vector<GrammarExample> examples;
};

// Throws GrammarError (French, with the line) on a malformed source.
CompiledGrammar compileGrammar(std::string_view source);

// A template of the source's language as a regular expression over normalised text; `lists`
// resolves {NAME}. Exposed for the tests.
std::string compileTemplate(std::string_view text,
                            const std::function<std::vector<std::string>(const std::string&)>& lists);

}  // namespace iridane
