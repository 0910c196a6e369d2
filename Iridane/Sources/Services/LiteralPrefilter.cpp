#include "LiteralPrefilter.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <deque>
#include <set>

namespace iridane {

namespace {

// A conservative reader of ICU's pattern syntax: whatever it does not understand makes it
// say "no literal known", which only costs a search.
class Extractor {
 public:
  explicit Extractor(const icu::UnicodeString& pattern) : p_(pattern) {}

  std::optional<std::vector<icu::UnicodeString>> run() {
    auto result = alternation();
    if (failed_ || pos_ != p_.length()) return std::nullopt;
    return result;
  }

  // Every set that the top level requires, when the pattern is one sequence (no top-level '|').
  std::vector<std::vector<icu::UnicodeString>> runAll() {
    auto best = run();
    if (!best || best->empty()) return {};
    if (topBranches_ != 1 || topSets_.empty()) return {*best};
    std::sort(topSets_.begin(), topSets_.end(),
              [](const auto& a, const auto& b) { return quality(a) > quality(b); });
    if (topSets_.size() > 3) topSets_.resize(3);
    return topSets_;
  }

 private:
  using Set = std::optional<std::vector<icu::UnicodeString>>;

  bool atEnd() const { return pos_ >= p_.length(); }
  UChar32 peek(int32_t offset = 0) const {
    int32_t at = pos_;
    for (int32_t i = 0; i < offset && at < p_.length(); ++i) at = p_.moveIndex32(at, 1);
    return at < p_.length() ? p_.char32At(at) : U_SENTINEL;
  }
  UChar32 take() {
    const UChar32 c = p_.char32At(pos_);
    pos_ = p_.moveIndex32(pos_, 1);
    return c;
  }

  // branch ('|' branch)*: a match contains a literal of the branch that matched.
  Set alternation() {
    std::vector<icu::UnicodeString> all;
    bool known = true;
    const bool top = depth_ == 0;
    for (;;) {
      if (top) ++topBranches_;
      Set branch = sequence();
      if (!branch) known = false;
      if (branch) all.insert(all.end(), branch->begin(), branch->end());
      if (atEnd() || peek() != u'|') break;
      take();
    }
    if (!known) return std::nullopt;
    return all;
  }

  // How rarely a set's literals occur: its shortest literal's length, where a word that nearly
  // every French sentence holds ("les", "de", "tu") counts as one character, so that "les lfi"
  // is looked for by "lfi".
  static std::size_t quality(const std::vector<icu::UnicodeString>& set) {
    static const std::set<icu::UnicodeString> common = [] {
      std::set<icu::UnicodeString> words;
      for (const char16_t* word : {u"a", u"au", u"aux", u"c'", u"ce", u"ces", u"d'", u"de", u"des", u"du", u"elle", u"elles",
                                   u"en", u"est", u"et", u"il", u"ils", u"j'", u"je", u"l'", u"la", u"le", u"les", u"leur",
                                   u"leurs", u"n'", u"ne", u"nous", u"on", u"ou", u"pas", u"pour", u"qu'", u"que", u"qui",
                                   u"s'", u"sa", u"se", u"ses", u"son", u"sont", u"t'", u"ta", u"te", u"tes", u"ton", u"tu",
                                   u"un", u"une", u"vous", u"y", u"c'est", u"ca", u"ça", u"cette", u"cet", u"dans", u"par", u"avec",
                                   u"sur", u"mais", u"plus", u"tout", u"tous", u"toutes", u"ma", u"mon", u"mes", u"me",
                                   u"moi", u"toi", u"lui", u"eux", u"va", u"vais", u"vas", u"ont", u"fait", u"comme",
                                   u"bien", u"si", u"y'a", u"avoir", u"etre", u"être"}) {
        words.emplace(word);
      }
      return words;
    }();
    std::size_t shortest = SIZE_MAX;
    for (const auto& literal : set) {
      const bool isCommon = common.contains(icu::UnicodeString(literal).trim());
      shortest = std::min<std::size_t>(shortest, isCommon ? 1 : literal.length());
    }
    return set.empty() ? 0 : shortest;
  }

  // The best of the sequence's required literal runs and required groups.
  Set sequence() {
    Set best;
    icu::UnicodeString run;
    const bool top = depth_ == 0;
    const auto consider = [&best, top, this](Set candidate) {
      if (top && candidate && !candidate->empty()) topSets_.push_back(*candidate);
      if (candidate && !candidate->empty() && (!best || quality(*candidate) > quality(*best))) best = std::move(candidate);
    };
    const auto endRun = [&] {
      if (run.length() > 0) {
        icu::UnicodeString folded(run);
        folded.foldCase(U_FOLD_CASE_DEFAULT);
        consider(std::vector<icu::UnicodeString>{folded});
      }
      run.remove();
    };

    while (!atEnd() && !failed_) {
      const UChar32 c = peek();
      if (c == u'|' || c == u')') break;
      if (c == u'(') {
        endRun();
        Set group = groupAtom();
        if (quantifierAllowsZero()) group.reset();
        consider(std::move(group));
        continue;
      }
      if (c == u'[') {
        endRun();
        skipClass();
        skipQuantifier();
        continue;
      }
      if (c == u'*' || c == u'+' || c == u'?' || c == u'{') {
        failed_ = true;  // a quantifier with nothing to repeat: leave it to ICU
        break;
      }
      // White space: the texts searched are read with each run of white space as one space
      // (see LiteralSet), so "\s" or "\s+" is one space of a run and "les\s+verts" the literal
      // "les verts".
      if (c == u'\\' && peek(1) == u's') {
        take();
        take();
        if (quantifierAllowsZero()) {
          endRun();
        } else {
          run.append(u' ');
        }
        continue;
      }
      std::optional<UChar32> literal;
      if (c == u'\\') {
        literal = escape();
      } else if (c == u'.' || c == u'^' || c == u'$') {
        take();
      } else if (c == u'#' || c == u'\n') {
        failed_ = true;  // comments mode would change what these mean
        break;
      } else {
        literal = take();
      }
      if (!literal) {
        endRun();
        skipQuantifier();
        continue;
      }
      // A quantified character is optional or repeated: it ends the run.
      const int32_t before = pos_;
      const bool zero = quantifierAllowsZero();
      const bool quantified = pos_ != before;
      if (!zero) run.append(*literal);
      if (quantified) endRun();
    }
    endRun();
    return best;
  }

  // A literal character for escapes of punctuation and of a few controls, nothing otherwise.
  std::optional<UChar32> escape() {
    take();  // the backslash
    if (atEnd()) {
      failed_ = true;
      return std::nullopt;
    }
    const UChar32 c = take();
    if (c == u'n') return u'\n';
    if (c == u't') return u'\t';
    if (c == u'p' || c == u'P' || c == u'N' || c == u'x' || c == u'u' || c == u'U' || c == u'Q' || c == u'0' ||
        c == u'c' || c == u'k') {
      if (c == u'Q') {  // \Q...\E quotes text; skip it without using it
        const int32_t end = p_.indexOf(UNICODE_STRING_SIMPLE("\\E"), pos_);
        pos_ = end < 0 ? p_.length() : end + 2;
      } else if (!atEnd() && peek() == u'{') {
        const int32_t end = p_.indexOf(u'}', pos_);
        if (end < 0) failed_ = true;
        pos_ = end < 0 ? p_.length() : end + 1;
      } else if (c == u'x' || c == u'u' || c == u'U' || c == u'0' || c == u'c') {
        failed_ = true;  // numeric escapes: not worth reading here
      }
      return std::nullopt;
    }
    if (u_isalnum(c)) return std::nullopt;  // \b \s \w \d and the like
    return c;                               // an escaped punctuation character is itself
  }

  // '(' ... ')': the group's literals when it is an ordinary group; lookarounds and flag
  // settings match no text of their own.
  Set groupAtom() {
    take();  // '('
    bool zeroWidth = false;
    if (!atEnd() && peek() == u'?') {
      take();
      const UChar32 kind = atEnd() ? 0 : peek();
      if (kind == u':' || kind == u'>') {
        take();
      } else if (kind == u'=' || kind == u'!') {
        take();
        zeroWidth = true;
      } else if (kind == u'<' && (peek(1) == u'=' || peek(1) == u'!')) {
        take();
        take();
        zeroWidth = true;
      } else {
        // Flags: (?i) (?i-m:...) and so on; comments mode changes the syntax.
        while (!atEnd() && (u_isalpha(peek()) || peek() == u'-')) {
          if (peek() == u'x') failed_ = true;
          take();
        }
        if (!atEnd() && peek() == u')') {
          take();
          return std::nullopt;
        }
        if (atEnd() || take() != u':') failed_ = true;
      }
    }
    ++depth_;
    Set inner = alternation();
    --depth_;
    if (atEnd() || take() != u')') {
      failed_ = true;
      return std::nullopt;
    }
    if (zeroWidth) return std::nullopt;
    return inner;
  }

  void skipClass() {
    take();  // '['
    // A ']' first in a class (after an optional '^') is a member, not the end: [])] and [^]].
    if (!atEnd() && peek() == u'^') take();
    if (!atEnd() && peek() == u']') take();
    int depth = 1;
    while (!atEnd() && depth > 0) {
      const UChar32 c = take();
      if (c == u'\\') {
        if (!atEnd()) take();
      } else if (c == u'[') {
        ++depth;
      } else if (c == u']') {
        --depth;
      }
    }
    if (depth > 0) failed_ = true;
  }

  // Reads a quantifier if one follows; true when it allows zero repetitions.
  bool quantifierAllowsZero() {
    if (atEnd()) return false;
    const UChar32 c = peek();
    bool zero = false;
    if (c == u'*' || c == u'?') {
      take();
      zero = true;
    } else if (c == u'+') {
      take();
    } else if (c == u'{') {
      const int32_t end = p_.indexOf(u'}', pos_);
      long minimum = 0;
      int32_t i = pos_ + 1;
      for (; i < end && p_[i] >= u'0' && p_[i] <= u'9'; ++i) minimum = std::min(minimum * 10 + (p_[i] - u'0'), 1000000L);
      if (end < 0 || i == pos_ + 1) {
        failed_ = true;
        return true;
      }
      zero = minimum == 0;
      pos_ = end + 1;
    } else {
      return false;
    }
    if (!atEnd() && (peek() == u'?' || peek() == u'+')) take();  // lazy or possessive
    return zero;
  }

  void skipQuantifier() { quantifierAllowsZero(); }

  const icu::UnicodeString& p_;
  int32_t pos_ = 0;
  int depth_ = 0;
  int topBranches_ = 0;
  std::vector<std::vector<icu::UnicodeString>> topSets_;
  bool failed_ = false;
};

}  // namespace

std::vector<std::vector<icu::UnicodeString>> requiredLiteralSets(const icu::UnicodeString& pattern) {
  return Extractor(pattern).runAll();
}

std::optional<std::vector<icu::UnicodeString>> requiredLiterals(const icu::UnicodeString& pattern) {
  return Extractor(pattern).run();
}

namespace {

// At least every character that ICU's \s matches.
bool isSpace(char16_t c) {
  if (c < 0x80) return c == u' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f);
  return u_isUWhiteSpace(c) || u_isWhitespace(c) || u_isspace(c);
}

// `text` with each run of white space as one space.
icu::UnicodeString collapsedSpaces(const icu::UnicodeString& text) {
  icu::UnicodeString out;
  for (int32_t i = 0; i < text.length(); ++i) {
    if (!isSpace(text[i])) {
      out.append(text[i]);
    } else if (i == 0 || !isSpace(text[i - 1])) {
      out.append(u' ');
    }
  }
  return out;
}

}  // namespace

std::size_t LiteralSet::add(const icu::UnicodeString& written) {
  const icu::UnicodeString literal = collapsedSpaces(written);
  std::int32_t node = 0;
  for (int32_t i = 0; i < literal.length(); ++i) {
    const char16_t c = literal[i];
    std::int32_t next = child(node, c);
    if (next < 0) {
      next = static_cast<std::int32_t>(nodes_.size());
      auto& edges = nodes_[static_cast<std::size_t>(node)].next;
      edges.insert(std::upper_bound(edges.begin(), edges.end(), std::pair{c, std::int32_t{-1}},
                                    [](const auto& a, const auto& b) { return a.first < b.first; }),
                   {c, next});
      nodes_.emplace_back();
    }
    node = next;
  }
  const std::size_t index = literalCount_++;
  lengths_.push_back(literal.length());
  auto& end = nodes_[static_cast<std::size_t>(node)];
  if (end.output < 0) {
    end.output = static_cast<std::int32_t>(index);
    sameLiteral_.push_back(-1);
  } else {
    sameLiteral_.push_back(end.output);
  }
  return index;
}

std::int32_t LiteralSet::child(std::int32_t node, char16_t c) const {
  const auto& edges = nodes_[static_cast<std::size_t>(node)].next;
  if (edges.size() <= 8) {  // most states: a scan beats a binary search
    for (const auto& [character, next] : edges) {
      if (character == c) return next;
      if (character > c) break;
    }
    return -1;
  }
  const auto found = std::lower_bound(edges.begin(), edges.end(), c,
                                      [](const auto& edge, char16_t value) { return edge.first < value; });
  return found != edges.end() && found->first == c ? found->second : -1;
}

void LiteralSet::build() {
  laterSame_.assign(literalCount_, {});
  for (std::size_t i = 0; i < literalCount_; ++i) {
    if (sameLiteral_[i] >= 0) laterSame_[static_cast<std::size_t>(sameLiteral_[i])].push_back(i);
  }
  std::deque<std::int32_t> queue;
  for (const auto& [c, next] : nodes_[0].next) {
    nodes_[static_cast<std::size_t>(next)].failure = 0;
    queue.push_back(next);
  }
  while (!queue.empty()) {
    const std::int32_t node = queue.front();
    queue.pop_front();
    for (const auto& [c, next] : nodes_[static_cast<std::size_t>(node)].next) {
      std::int32_t fallback = nodes_[static_cast<std::size_t>(node)].failure;
      while (fallback != 0 && child(fallback, c) < 0) fallback = nodes_[static_cast<std::size_t>(fallback)].failure;
      const std::int32_t target = child(fallback, c);
      auto& entry = nodes_[static_cast<std::size_t>(next)];
      entry.failure = target >= 0 && target != next ? target : 0;
      const auto& failureNode = nodes_[static_cast<std::size_t>(entry.failure)];
      entry.outputLink = failureNode.output >= 0 ? entry.failure : failureNode.outputLink;
      queue.push_back(next);
    }
  }
  buildTransitions();
}

// The next state of the shallowest states for every character of the literals, in one table,
// so that reading a character is one lookup instead of a walk down the failure links: reading
// ordinary text, the automaton stays near the root. A deeper state falls back on its links until
// it meets a state with a row. A character that no literal holds leads back to the root from any
// state: it has column 0.
void LiteralSet::buildTransitions() {
  std::vector<char16_t> alphabet;
  for (const auto& node : nodes_) {
    for (const auto& edge : node.next) alphabet.push_back(edge.first);
  }
  std::sort(alphabet.begin(), alphabet.end());
  alphabet.erase(std::unique(alphabet.begin(), alphabet.end()), alphabet.end());
  columns_ = alphabet.size() + 1;
  denseColumns_.assign(kDenseRoot, 0);
  wideColumns_.clear();
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    const auto column = static_cast<std::uint32_t>(i + 1);
    if (alphabet[i] < kDenseRoot) {
      denseColumns_[alphabet[i]] = column;
    } else {
      wideColumns_.emplace_back(alphabet[i], column);
    }
  }
  // Breadth first: a state's failure state is shallower, so it has its row first.
  std::vector<std::int32_t> order{0};
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (const auto& edge : nodes_[static_cast<std::size_t>(order[i])].next) order.push_back(edge.second);
  }
  // At most 65,537 columns (UTF-16 units and column 0): the root always has its row.
  const std::size_t rows = std::min(order.size(), kMaxTransitions / columns_);
  rowOf_.assign(nodes_.size(), -1);
  transitions_.assign(rows * columns_, 0);
  for (std::size_t row = 0; row < rows; ++row) {
    const std::int32_t node = order[row];
    rowOf_[static_cast<std::size_t>(node)] = static_cast<std::int32_t>(row);
    const std::size_t failureRow =
        static_cast<std::size_t>(rowOf_[static_cast<std::size_t>(nodes_[static_cast<std::size_t>(node)].failure)]);
    for (std::size_t column = 1; column < columns_; ++column) {
      const std::int32_t next = child(node, alphabet[column - 1]);
      transitions_[row * columns_ + column] =
          next >= 0 ? next : (node == 0 ? 0 : transitions_[failureRow * columns_ + column]);
    }
  }
}

std::int32_t LiteralSet::next(std::int32_t node, char16_t c) const {
  const std::size_t column = this->column(c);
  if (column == 0) return 0;
  for (;;) {
    if (const std::int32_t row = rowOf_[static_cast<std::size_t>(node)]; row >= 0) {
      return transitions_[static_cast<std::size_t>(row) * columns_ + column];
    }
    if (const std::int32_t found = child(node, c); found >= 0) return found;
    node = nodes_[static_cast<std::size_t>(node)].failure;
  }
}

std::size_t LiteralSet::column(char16_t c) const {
  if (c < kDenseRoot) return denseColumns_[c];
  const auto found = std::lower_bound(wideColumns_.begin(), wideColumns_.end(), c,
                                      [](const auto& entry, char16_t value) { return entry.first < value; });
  return found != wideColumns_.end() && found->first == c ? found->second : 0;
}

// Reads `text` through the automaton and calls `visit(literal, end)` for every occurrence of a
// literal (its first index), `end` being the offset just after it.
template <typename Visit>
void LiteralSet::forEachOccurrence(const icu::UnicodeString& text, Visit&& visit) const {
  std::int32_t node = 0;
  for (int32_t i = 0; i < text.length(); ++i) {
    char16_t c = text[i];
    if (isSpace(c)) {
      if (i > 0 && isSpace(text[i - 1])) continue;  // a run of white space reads as one space
      c = u' ';
    }
    node = next(node, c);
    const auto& state = nodes_[static_cast<std::size_t>(node)];
    for (std::int32_t out = state.output >= 0 ? node : state.outputLink; out >= 0;
         out = nodes_[static_cast<std::size_t>(out)].outputLink) {
      visit(static_cast<std::size_t>(nodes_[static_cast<std::size_t>(out)].output), i + 1);
    }
  }
}

void LiteralSet::find(const icu::UnicodeString& text, std::vector<std::size_t>& found) const {
  found.clear();
  forEachOccurrence(text, [&](std::size_t literal, int32_t) { found.push_back(literal); });
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  // Literals added more than once share the first one's verdict.
  const std::size_t distinct = found.size();
  for (std::size_t i = 0; i < distinct; ++i) {
    for (const std::size_t same : laterSame_[found[i]]) found.push_back(same);
  }
  if (found.size() > distinct) std::sort(found.begin(), found.end());
}

void LiteralSet::findStarts(const icu::UnicodeString& text, std::vector<std::pair<std::size_t, int32_t>>& found) const {
  found.clear();
  forEachOccurrence(text, [&](std::size_t literal, int32_t end) {
    // Walk back over the literal, a run of white space counting as its one space.
    int32_t start = end;
    for (int32_t left = lengths_[literal]; left > 0 && start > 0; --left) {
      --start;
      if (isSpace(text[start])) {
        while (start > 0 && isSpace(text[start - 1])) --start;
      }
    }
    found.emplace_back(literal, start);
    for (const std::size_t same : laterSame_[literal]) found.emplace_back(same, start);
  });
}

namespace {

// The end of the character class that starts at `at` ('['), after its ']'; -1 for a class this
// reader does not follow (nested sets) or that never ends.
int32_t classEnd(const icu::UnicodeString& p, int32_t at) {
  int32_t i = at + 1;
  if (i < p.length() && p[i] == u'^') ++i;
  if (i < p.length() && p[i] == u']') ++i;
  for (; i < p.length(); ++i) {
    if (p[i] == u'\\') {
      ++i;
    } else if (p[i] == u'[') {
      return -1;
    } else if (p[i] == u']') {
      return i + 1;
    }
  }
  return -1;
}

// Scans `p` from `from` to `limit`, stepping over escapes, classes and nested groups, for the
// first `stop` ('|' or ')') outside them: its offset, `limit` when there is none, -1 on a class
// this reader does not follow.
int32_t scanOuter(const icu::UnicodeString& p, int32_t from, int32_t limit, char16_t stop) {
  int depth = 0;
  for (int32_t i = from; i < limit; ++i) {
    const char16_t c = p[i];
    if (c == u'\\') {
      ++i;
    } else if (c == u'[') {
      const int32_t end = classEnd(p, i);
      if (end < 0) return -1;
      i = end - 1;
    } else if (c == u'(') {
      ++depth;
    } else if (c == stop && depth == 0) {
      return i;
    } else if (c == u')') {
      --depth;
    }
  }
  return limit;
}

// The end of the group that starts at `at` ('('), after its ')'; -1 when it never ends.
int32_t groupEnd(const icu::UnicodeString& p, int32_t at) {
  const int32_t close = scanOuter(p, at + 1, p.length(), u')');
  return close < 0 || close >= p.length() ? -1 : close + 1;
}

bool isLookaround(const icu::UnicodeString& p, int32_t at) {
  if (at + 2 >= p.length() || p[at] != u'(' || p[at + 1] != u'?') return false;
  const char16_t kind = p[at + 2];
  return kind == u'=' || kind == u'!' ||
         (kind == u'<' && at + 3 < p.length() && (p[at + 3] == u'=' || p[at + 3] == u'!'));
}

bool allowsZero(const icu::UnicodeString& p, int32_t at) {
  return at < p.length() && (p[at] == u'?' || p[at] == u'*' || p[at] == u'{');
}

// The phrases that start the branches of the group at `at`, into `out`; the end of the group, or
// -1 when a branch starts with anything else.
int32_t branchPhrases(const icu::UnicodeString& p, int32_t at, std::vector<icu::UnicodeString>& out) {
  if (at >= p.length() || p[at] != u'(' || isLookaround(p, at)) return -1;
  const int32_t end = groupEnd(p, at);
  if (end < 0) return -1;
  int32_t i = at + 1;
  if (i + 1 < p.length() && p[i] == u'?') {
    if (p[i + 1] != u':') return -1;  // flags or a named group: not followed here
    i += 2;
  }
  for (;;) {
    // One branch: a nested group of phrases, or a phrase.
    if (i < end - 1 && p[i] == u'(') {
      const int32_t nested = branchPhrases(p, i, out);
      if (nested < 0 || allowsZero(p, nested)) return -1;
    } else {
      icu::UnicodeString phrase;
      while (i < end - 1) {
        const char16_t c = p[i];
        if (c == u'\\' && i + 1 < end - 1) {
          const char16_t escaped = p[i + 1];
          if (escaped == u's') {
            if (allowsZero(p, i + 2)) break;
            phrase.append(u' ');
            i += (i + 2 < p.length() && p[i + 2] == u'+') ? 3 : 2;
            continue;
          }
          if (u_isalnum(escaped) || U16_IS_SURROGATE(escaped)) break;  // \w, \b, \p{…}: not a character
          phrase.append(escaped);
          i += 2;
        } else if (c == u'.' || c == u'^' || c == u'$' || c == u'|' || c == u'(' || c == u')' || c == u'[' ||
                   c == u'{' || c == u'}' || c == u'*' || c == u'+' || c == u'?' || c == u'#') {
          break;
        } else {
          phrase.append(c);
          ++i;
        }
        if (allowsZero(p, i)) {  // an optional last character is not part of every match
          phrase.truncate(phrase.length() - 1);
          break;
        }
        if (i < p.length() && p[i] == u'+') break;
      }
      if (phrase.isEmpty() || phrase[0] == u' ') return -1;
      out.push_back(phrase);
    }
    // On to the next branch of this group.
    i = scanOuter(p, i, end - 1, u'|');
    if (i < 0) return -1;
    if (i >= end - 1) return end;
    ++i;  // the '|'
  }
}

}  // namespace

std::optional<std::vector<icu::UnicodeString>> leadingLiterals(const icu::UnicodeString& pattern) {
  static const icu::UnicodeString caseFoldingOff(u"(?-i)");
  if (!pattern.startsWith(caseFoldingOff)) return std::nullopt;
  int32_t at = caseFoldingOff.length();
  while (isLookaround(pattern, at)) {
    at = groupEnd(pattern, at);
    if (at < 0) return std::nullopt;
  }
  std::vector<icu::UnicodeString> phrases;
  const int32_t end = branchPhrases(pattern, at, phrases);
  if (end < 0 || allowsZero(pattern, end) || phrases.empty()) return std::nullopt;
  return phrases;
}

}  // namespace iridane
