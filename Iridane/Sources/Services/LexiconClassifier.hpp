#pragma once
// Scores a text against a lexicon: at most one detection per category, from the normalised
// text, lowered when the text quotes or condemns what it contains.

#include "Lexicon.hpp"
#include "LiteralPrefilter.hpp"
#include "ToxicityClassifier.hpp"

#include <unicode/regex.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace iridane {

class LexiconClassifier final : public ToxicityClassifier {
 public:
  // An entry left out of the classifier, and why.
  struct Problem {
    std::size_t index;  // position in the lexicon's entries
    std::string pattern;
    std::string reason;  // French
  };

  // How analyze() finds the entries that match.
  enum class Search {
    prefiltered,  // one pass for the entries' literals, then only the entries that can match
    everyEntry,   // every entry's expression on the whole text: the reference
  };

  // Plain patterns are normalised like texts and matched as whole words; regular expressions
  // are compiled as written, case-insensitively. An entry that cannot be compiled is left out
  // and listed in problems(). Expressions are compiled the first time a text may match them
  // (compiling a thousand costs a second; a short run needs a few).
  explicit LexiconClassifier(const Lexicon& lexicon);
  ~LexiconClassifier() override;

  std::vector<Detection> analyze(std::string_view text) const override;
  std::vector<Detection> analyze(std::string_view text, Search search) const;
  // Detections, and the patterns whose search ran out of time on the text (a match may be lost
  // there: a user's runaway expression shows up instead of failing silently).
  struct Examination {
    std::vector<Detection> detections;
    std::vector<std::string> timedOut;
  };
  Examination examine(std::string_view text, Search search = Search::prefiltered) const;
  Examination examineNormalized(const icu::UnicodeString& normalized, Search search = Search::prefiltered) const;

  // The same on a text already normalised, for callers that prepare their own views of it.
  std::vector<Detection> analyzeNormalized(const icu::UnicodeString& normalized,
                                           Search search = Search::prefiltered) const;

  // These two compile every expression first.
  const std::vector<Problem>& problems() const;
  std::size_t entryCount() const;
  const std::string& version() const { return version_; }

  // Weight factor for a text that contains a mitigator, and the multi-category boost.
  static constexpr double kMitigation = 0.6;
  static constexpr double kCategoryBoost = 0.05;
  // Bound on one search, in ICU's match steps (about a millisecond each), so that one
  // pathological expression from a user's lexicon cannot hang analysis.
  static constexpr int32_t kSearchTimeLimit = 200;

 private:
  struct Compiled {
    Compiled(Lexicon::Entry entry, std::size_t index, bool isRegex)
        : entry(std::move(entry)), index(index), isRegex(isRegex) {}
    Lexicon::Entry entry;
    std::size_t index;  // in the lexicon's entries
    bool isRegex;
    mutable std::once_flag compiled;
    mutable std::unique_ptr<icu::RegexPattern> regex;  // nothing when it does not compile
    mutable std::optional<Problem> problem;
  };
  // The entry's compiled expression, made on first use; nothing when it does not compile.
  const icu::RegexPattern* pattern(const Compiled& compiled) const;
  void compileAll() const;

  std::deque<Compiled> compiled_;  // never moved: each holds its once_flag
  std::vector<icu::UnicodeString> mitigators_;
  LiteralSet mitigatorSet_;  // finds the mitigators that may occur; each is then confirmed as written
  std::string version_;
  std::uint64_t id_;  // tells this classifier's cached matchers from another's
  std::vector<Problem> emptyPatterns_;
  mutable std::once_flag allCompiled_;
  mutable std::vector<Problem> problems_;
  mutable std::size_t validCount_ = 0;

  LiteralSet literals_;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint8_t>>> literalEntries_;  // literal -> (entry, its set's bit)
  std::vector<std::uint8_t> requiredSets_;                                          // entry -> bits of all its sets
  // entry -> the literals its matches start with, sorted; empty for an entry searched throughout
  std::vector<std::vector<std::uint32_t>> leadingLiterals_;
  std::vector<std::size_t> alwaysRun_;                    // entries without a known literal
};

}  // namespace iridane
