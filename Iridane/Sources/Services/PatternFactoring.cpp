#include "PatternFactoring.hpp"

#include <unicode/uregex.h>

#include <unicode/uchar.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace iridane {

namespace {

bool isQuantifier(UChar c) { return c == u'*' || c == u'+' || c == u'?' || c == u'{'; }

// The end of the character class that opens at `at`, or nothing when it does not close.
std::optional<int32_t> classEnd(const icu::UnicodeString& p, int32_t at) {
  int32_t i = at + 1;
  // A ']' first in a class (after an optional '^') is a member, not the end.
  if (i < p.length() && p[i] == u'^') ++i;
  if (i < p.length() && p[i] == u']') ++i;
  int depth = 1;
  while (i < p.length()) {
    const UChar c = p[i++];
    if (c == u'\\') {
      ++i;
    } else if (c == u'[') {
      ++depth;
    } else if (c == u']' && --depth == 0) {
      return i;
    }
  }
  return std::nullopt;
}

// The end of the escape that starts at `at` (a backslash).
int32_t escapeEnd(const icu::UnicodeString& p, int32_t at) {
  if (at + 1 >= p.length()) return p.length();
  const UChar c = p[at + 1];
  if (c == u'Q') {
    const int32_t quoteEnd = p.indexOf(UNICODE_STRING_SIMPLE("\\E"), at + 2);
    return quoteEnd < 0 ? p.length() : quoteEnd + 2;
  }
  if ((c == u'p' || c == u'P' || c == u'N' || c == u'x') && at + 2 < p.length() && p[at + 2] == u'{') {
    const int32_t close = p.indexOf(u'}', at + 3);
    return close < 0 ? p.length() : close + 1;
  }
  return p.moveIndex32(at + 1, 1);
}

// The position just after the ')' that closes the group opening at `at`, or nothing.
std::optional<int32_t> groupEnd(const icu::UnicodeString& p, int32_t at) {
  int depth = 0;
  int32_t i = at;
  while (i < p.length()) {
    const UChar c = p[i];
    if (c == u'\\') {
      i = escapeEnd(p, i);
    } else if (c == u'[') {
      const auto end = classEnd(p, i);
      if (!end) return std::nullopt;
      i = *end;
    } else {
      ++i;
      if (c == u'(') ++depth;
      if (c == u')' && --depth == 0) return i;
    }
  }
  return std::nullopt;
}

// The length of the plain atom at `at` (before `end`): a character that stands for itself, an
// escaped punctuation character, or \s with an optional greedy quantifier; 0 for anything else.
int32_t atomLength(const icu::UnicodeString& p, int32_t at, int32_t end) {
  const UChar32 c = p.char32At(at);
  int32_t length = 0;
  if (c == u'\\') {
    if (at + 1 >= end) return 0;
    const UChar32 escaped = p.char32At(at + 1);
    if (escaped == u's') {
      length = 2;
      if (at + 2 < end && (p[at + 2] == u'+' || p[at + 2] == u'*' || p[at + 2] == u'?')) length = 3;
    } else if (!u_isalnum(escaped) && escaped < 0x80) {
      length = 2;
    } else {
      return 0;
    }
  } else {
    if (c < 0x80 && std::u16string_view(u"()[]{}*+?|.^$#").find(static_cast<char16_t>(c)) != std::u16string_view::npos) {
      return 0;
    }
    length = U16_LENGTH(c);
  }
  // A quantifier on a character, or a lazy or possessive one on \s: not a plain sequence.
  if (at + length < end && (isQuantifier(p[at + length]))) return 0;
  return at + length <= end ? length : 0;
}

struct Node {
  std::vector<std::pair<icu::UnicodeString, std::unique_ptr<Node>>> children;  // in order of first use
  bool end = false;
};

// The alternatives after `node`; at the top, bare when they need no group of their own.
icu::UnicodeString emit(const Node& node, bool top = false) {
  std::vector<icu::UnicodeString> parts;
  for (const auto& [atom, child] : node.children) {
    icu::UnicodeString part = atom;
    const Node* at = child.get();
    while (!at->end && at->children.size() == 1) {
      part += at->children.front().first;
      at = at->children.front().second.get();
    }
    part += emit(*at);
    parts.push_back(std::move(part));
  }
  if (parts.empty()) return {};
  if (parts.size() == 1 && !node.end) return parts.front();
  const bool bare = top && !node.end;
  icu::UnicodeString out(bare ? u"" : u"(?:");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += u'|';
    out += parts[i];
  }
  if (bare) return out;
  out += u')';
  if (node.end) out += u'?';  // greedy: the longer continuations are tried first
  return out;
}

// The alternatives between `begin` and `end` as a prefix tree, or nothing when one of them is
// not a plain sequence or there is nothing to share.
std::optional<icu::UnicodeString> factorGroup(const icu::UnicodeString& p, int32_t begin, int32_t end) {
  Node root;
  Node* node = &root;
  int branches = 1;
  for (int32_t i = begin; i <= end;) {
    if (i == end || p[i] == u'|') {
      node->end = true;
      node = &root;
      ++i;
      if (i <= end) ++branches;
      continue;
    }
    const int32_t length = atomLength(p, i, end);
    if (length == 0) return std::nullopt;
    const icu::UnicodeString atom = p.tempSubString(i, length);
    i += length;
    Node* next = nullptr;
    for (auto& [existing, child] : node->children) {
      if (existing == atom) next = child.get();
    }
    if (!next) {
      node->children.emplace_back(atom, std::make_unique<Node>());
      next = node->children.back().second.get();
    }
    node = next;
  }
  if (branches < 2) return std::nullopt;
  return emit(root, true);
}

// Copies p[begin, end) with every plain group factored; nothing when the pattern is not read.
std::optional<icu::UnicodeString> rewrite(const icu::UnicodeString& p, int32_t begin, int32_t end) {
  icu::UnicodeString out;
  int32_t i = begin;
  while (i < end) {
    const UChar c = p[i];
    if (c == u'\\') {
      const int32_t next = escapeEnd(p, i);
      out.append(p, i, next - i);
      i = next;
    } else if (c == u'[') {
      const auto next = classEnd(p, i);
      if (!next) return std::nullopt;
      out.append(p, i, *next - i);
      i = *next;
    } else if (c == u'(') {
      const auto close = groupEnd(p, i);
      if (!close || *close > end) return std::nullopt;
      // What opens the group: "(", "(?:", a lookaround, or flags.
      int32_t inner = i + 1;
      if (inner < end && p[inner] == u'?') {
        ++inner;
        if (inner < end && p[inner] == u'<') ++inner;
        while (inner < end && p[inner] != u')' && p[inner] != u':' && p[inner] != u'=' && p[inner] != u'!' &&
               p[inner] != u'>') {
          if (p[inner] == u'x') return std::nullopt;  // comments mode reads spaces and '#' otherwise
          ++inner;
        }
        if (inner < end && p[inner] != u')') ++inner;
      }
      const int32_t contentEnd = *close - 1;
      if (inner == i + 3 && p[i + 1] == u'?' && p[i + 2] == u':') {
        if (auto factored = factorGroup(p, inner, contentEnd)) {
          out += u"(?:";
          out += *factored;
          out += u')';
          i = *close;
          continue;
        }
      }
      out.append(p, i, inner - i);
      if (inner < contentEnd) {
        auto content = rewrite(p, inner, contentEnd);
        if (!content) return std::nullopt;
        out += *content;
      }
      out.append(p, contentEnd, *close - contentEnd);
      i = *close;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace

icu::UnicodeString factorAlternations(const icu::UnicodeString& pattern) {
  auto rewritten = rewrite(pattern, 0, pattern.length());
  return rewritten ? *rewritten : pattern;
}

}  // namespace iridane

namespace iridane {

bool turnsOnCaseFolding(const icu::UnicodeString& pattern) {
  for (int32_t at = pattern.indexOf(u"(?", 2, 0); at >= 0; at = pattern.indexOf(u"(?", 2, at + 2)) {
    if (at > 0 && pattern[at - 1] == u'\\') continue;
    for (int32_t i = at + 2; i < pattern.length() && pattern[i] != u'-' && u_isalpha(pattern[i]); ++i) {
      if (pattern[i] == u'i') return true;
    }
  }
  return false;
}

icu::UnicodeString compilableForm(const icu::UnicodeString& pattern, std::uint32_t flags) {
  const bool caseSensitive =
      (flags & UREGEX_CASE_INSENSITIVE) == 0
          ? !turnsOnCaseFolding(pattern)
          : pattern.startsWith(UNICODE_STRING_SIMPLE("(?-i)")) && !turnsOnCaseFolding(pattern.tempSubString(5));
  return caseSensitive ? factorAlternations(pattern) : pattern;
}

}  // namespace iridane
