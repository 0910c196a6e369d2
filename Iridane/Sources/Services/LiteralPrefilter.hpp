#pragma once
// Finds, in one pass over a text, which of many literal strings occur in it (Aho-Corasick),
// and works out which literals a regular expression's matches must contain, so that a
// lexicon of thousands of entries runs only the expressions that can match.

#include <unicode/unistr.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace iridane {

// Literals such that every match of `pattern` (ICU syntax, matched case-insensitively)
// contains at least one of them, case-folded; nothing when no such set is known.
std::optional<std::vector<icu::UnicodeString>> requiredLiterals(const icu::UnicodeString& pattern);
// Several such sets, each required (a match holds a literal of every one): an expression that
// crosses a group with a predicate needs both a group word and a predicate word. Empty when
// nothing is known; at most three sets, the most selective first.
std::vector<std::vector<icu::UnicodeString>> requiredLiteralSets(const icu::UnicodeString& pattern);

// Literals one of which every match of `pattern` starts with, exactly as written, when the
// pattern turns case folding off ("(?-i)") and, after lookarounds only, begins with a group whose
// every branch starts with a plain phrase ("(?:(?:les\s+verts|wokes?)(?!\w))…"): the search can
// then be tried only where one of them occurs. Nothing for any other shape.
std::optional<std::vector<icu::UnicodeString>> leadingLiterals(const icu::UnicodeString& pattern);

// Literals and texts are both read with each run of white space as a single space.
class LiteralSet {
 public:
  // Adds a literal and returns its index.
  std::size_t add(const icu::UnicodeString& literal);
  // Builds the automaton; call once after the last add().
  void build();

  // The index of every literal that occurs in `text`, each once, in increasing order.
  void find(const icu::UnicodeString& text, std::vector<std::size_t>& found) const;
  // Every occurrence: the literal's index and where it starts in `text` (a run of white space
  // that a literal's space stands for is taken whole), in the order the occurrences end.
  void findStarts(const icu::UnicodeString& text, std::vector<std::pair<std::size_t, int32_t>>& found) const;

  std::size_t size() const { return literalCount_; }

 private:
  struct Node {
    std::vector<std::pair<char16_t, std::int32_t>> next;  // sorted by character
    std::int32_t failure = 0;
    std::int32_t output = -1;      // a literal that ends here, or -1
    std::int32_t outputLink = -1;  // nearest node on the failure chain with an output
  };
  std::int32_t child(std::int32_t node, char16_t c) const;
  template <typename Visit>
  void forEachOccurrence(const icu::UnicodeString& text, Visit&& visit) const;

  std::vector<Node> nodes_{Node{}};
  std::vector<std::int32_t> sameLiteral_;  // literal index -> earlier index of the same text
  std::vector<std::vector<std::size_t>> laterSame_;  // literal index -> later indices of the same text
  std::vector<int32_t> lengths_;  // literal index -> length, white space collapsed
  // Characters below this find their column in a table; the others by a search.
  static constexpr char16_t kDenseRoot = 0x250;
  std::size_t literalCount_ = 0;

  void buildTransitions();
  // The column of a character in the transition table; 0 for a character of no literal.
  std::size_t column(char16_t c) const;
  // The state after reading `c` in state `node`, through the table.
  std::int32_t next(std::int32_t node, char16_t c) const;
  // The table holds at most this many cells (4 bytes each): rows for the shallowest states.
  static constexpr std::size_t kMaxTransitions = 100'000;
  static_assert(kMaxTransitions > 65'537, "the root's row must fit");
  std::size_t columns_ = 1;
  std::vector<std::int32_t> transitions_;  // row * columns_ + column -> next state
  std::vector<std::int32_t> rowOf_;        // state -> its row, or -1
  std::vector<std::uint32_t> denseColumns_;
  std::vector<std::pair<char16_t, std::uint32_t>> wideColumns_;  // sorted by character
};

}  // namespace iridane
