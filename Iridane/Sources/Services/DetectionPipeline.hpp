#pragma once
// The engine's best classifier: the lexicon classifier run over the text as written and over the
// text with its disguises undone (invisible characters dropped, look-alike letters from other
// scripts and letter-like symbols read as Latin letters, letters spaced apart joined, glued words
// and hashtags split, a dropped or swapped letter put back), then read in context: innocent senses are set
// aside before matching, and a post that quotes or names hate to condemn it is scored down.
// Negation is part of the lexicon's own expressions.

#include "ContextRules.hpp"
#include "Lexicon.hpp"
#include "LexiconClassifier.hpp"
#include "ToxicityClassifier.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace iridane {

class DetectionPipeline final : public ToxicityClassifier {
 public:
  // Rules that do not compile are left out, like the lexicon's entries.
  DetectionPipeline(const Lexicon& lexicon, const ContextRules& rules);
  ~DetectionPipeline() override;

  // The shipped lexicon and rules, made once.
  static const DetectionPipeline& shipped();

  std::vector<Detection> analyze(std::string_view text) const override;
  // Detections, and the lexicon patterns whose search ran out of time on the text.
  LexiconClassifier::Examination examine(std::string_view text) const;

  // The text with its disguises undone, in normalised form (what the second reading sees).
  std::string undisguised(std::string_view text) const;
  // Whether the text reads as counter-speech.
  bool isCounterSpeech(std::string_view text) const;

  const LexiconClassifier& lexiconClassifier() const { return lexicon_; }

  // Factor applied to every score of a post that condemns or reports what it quotes: a slur
  // weighing 0.95 falls under the mask threshold.
  static constexpr double kCounterSpeech = 0.45;
  // Texts longer than this (in UTF-16 units) are read in overlapping pieces, so that time grows
  // with the length and a search never runs out of its time limit on a huge text.
  static constexpr int32_t kPieceLength = 4000;
  static constexpr int32_t kPieceOverlap = 300;
  // Longest piece a glued word is split into.
  static constexpr std::size_t kLongestPiece = 24;

 private:
  LexiconClassifier::Examination analyzePiece(const icu::UnicodeString& text) const;
  icu::UnicodeString undo(const icu::UnicodeString& text) const;
  icu::UnicodeString repairWords(const icu::UnicodeString& normalized) const;
  // The text with its disguises undone, normalised and repaired; `written` is the text normalised.
  icu::UnicodeString secondReading(const icu::UnicodeString& text, const icu::UnicodeString& written) const;
  std::optional<std::string> splitGlued(const std::string& word) const;
  bool blankInnocent(icu::UnicodeString& normalized) const;
  bool counterSpeech(const icu::UnicodeString& normalized) const;

  // Expressions run, in order, only when a literal of each of their required sets occurs.
  class GuardedPatterns {
   public:
    explicit GuardedPatterns(const std::vector<std::string>& expressions);
    std::vector<const icu::RegexPattern*> candidates(const icu::UnicodeString& text) const;

   private:
    std::vector<std::unique_ptr<icu::RegexPattern>> patterns_;
    LiteralSet literals_;
    std::vector<std::vector<std::pair<std::size_t, std::uint8_t>>> literalPatterns_;
    std::vector<std::uint8_t> required_;
  };

  struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  LexiconClassifier lexicon_;
  GuardedPatterns counterSpeech_;
  GuardedPatterns innocent_;
  std::unordered_set<std::string> vocabulary_;
  // What glued words are split into, looked up by view.
  std::unordered_set<std::string, TransparentHash, std::equal_to<>> pieces_;
  std::unordered_set<std::string, TransparentHash, std::equal_to<>> repairable_;  // slurs, groups, insults: what a disguise hides
  std::unordered_set<std::string> neverCorrect_;
  std::unordered_map<std::string, std::string> repairs_;  // a word with a letter dropped or swapped -> the word
};

}  // namespace iridane
