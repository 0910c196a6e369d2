/*
 * Reduces text to a matching form in six steps that normalizeUnicode runs in a fixed order:
 * folding of case, accents and wide forms; curly single quotes to straight ones; leet characters
 * to letters; removal of separators between single letters; dropping of repeated letters; and
 * squeezing of white space. Each step relies on the ones before it, so "C.0.0.N" folds to
 * "c.0.0.n", leet gives "c.o.o.n", the separator pass gives "coon" and collapsing gives "con".
 * Characters are walked as grapheme clusters by forEachCharacter, with a shortcut for ASCII text
 * and one break iterator per thread. An ICU failure never aborts: the failing step returns its
 * input or its partial result.
 */
#include "TextNormalizer.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <memory>
#include <mutex>
#include <optional>

namespace iridane::TextNormalizer {

namespace {

// Characters that stand for letters, each standing for one letter.
struct LeetPair {
  UChar32 from;
  UChar32 to;
};
constexpr LeetPair kLeet[] = {{u'0', u'o'}, {u'1', u'i'}, {u'3', u'e'}, {u'4', u'a'}, {u'5', u's'},
                              {u'7', u't'}, {u'@', u'a'}, {u'$', u's'}, {0x20AC, u'e'}};

// Scans the nine-entry table in order; a code point not in it comes back unchanged, so '1' becomes
// 'i' but '2' stays '2'.
UChar32 leet(UChar32 c) {
  for (const auto& pair : kLeet) {
    if (pair.from == c) return pair.to;
  }
  return c;
}

// Compiled once and shared; a RegexPattern may hand out matchers to many threads at once.
struct Expressions {
  std::unique_ptr<icu::RegexPattern> separators;
  std::unique_ptr<icu::RegexPattern> whiteSpace;
};

// Built on the first call; the function-local static gives a single initialisation even when
// several threads arrive together. A pattern that fails to compile is left null, and replaceAll
// then skips its step.
const Expressions& expressions() {
  static const Expressions compiled = [] {
    Expressions result;
    UParseError parseError;
    UErrorCode status = U_ZERO_ERROR;
    // Matches one of . - _ * only between a letter that starts a word and a letter that ends one,
    // judged in the original text, so every dot in "c.o.n" goes but the one in "ab.c" stays, since
    // no word boundary comes before the b.
    result.separators.reset(icu::RegexPattern::compile(UNICODE_STRING_SIMPLE("(?<=\\b\\p{L})[.\\-_*](?=\\p{L}\\b)"),
                                                       0, parseError, status));
    if (U_FAILURE(status)) result.separators.reset();
    status = U_ZERO_ERROR;
    result.whiteSpace.reset(icu::RegexPattern::compile(UNICODE_STRING_SIMPLE("\\s+"), 0, parseError, status));
    if (U_FAILURE(status)) result.whiteSpace.reset();
    return result;
  }();
  return compiled;
}

// Step 1: case folding, diacritics removed after canonical decomposition, wide and narrow
// forms replaced by their ordinary forms.
icu::UnicodeString fold(const icu::UnicodeString& text) {
  // One status serves the three getters, so a failure of any of them returns the text as given.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;

  icu::UnicodeString folded(text);
  // Folding comes first, so a full-width capital such as U+FF21 becomes U+FF41 before its wide
  // decomposition turns it into a plain 'a'.
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  const icu::UnicodeString decomposed = nfd->normalize(folded, status);
  if (U_FAILURE(status)) return folded;

  icu::UnicodeString stripped;
  // Reserves room for the whole decomposed text and then marks it empty, so the appends below need
  // not reallocate.
  stripped.getBuffer(decomposed.length());
  stripped.releaseBuffer(0);
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    // Non-spacing marks are the accents that NFD split off, so "é" (e + U+0301) keeps only the e;
    // enclosing and spacing marks stay.
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    const auto type = static_cast<UDecompositionType>(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE));
    icu::UnicodeString ordinary;
    // Only wide and narrow forms take their compatibility decomposition; other compatibility
    // characters, such as superscript two, keep their form.
    if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd->getDecomposition(c, ordinary)) {
      stripped.append(ordinary);
    } else {
      stripped.append(c);
    }
  }
  // Recomposition joins what stripping left decomposed, such as Hangul syllables that NFD split
  // into jamo.
  icu::UnicodeString composed = nfc->normalize(stripped, status);
  return U_FAILURE(status) ? stripped : composed;
}

// Works on UTF-16 units; any unit of 0x80 or more, including each half of a surrogate pair, makes
// the text non-ASCII.
bool isAscii(const icu::UnicodeString& text) {
  const char16_t* buffer = text.getBuffer();
  for (int32_t i = 0; i < text.length(); ++i) {
    if (buffer[i] >= 0x80) return false;
  }
  return true;
}

// Calls visit(start, end) for each user-perceived character. ASCII text, the common case once
// accents are gone, needs no break iterator: its only multi-unit character is CR LF.
template <typename Visit>
void forEachCharacter(const icu::UnicodeString& text, Visit visit) {
  if (isAscii(text)) {
    for (int32_t i = 0; i < text.length();) {
      const int32_t length = (text[i] == u'\r' && i + 1 < text.length() && text[i + 1] == u'\n') ? 2 : 1;
      visit(i, i + length);
      i += length;
    }
    return;
  }
  // One iterator per thread, built on that thread's first non-ASCII call: setText and next change
  // its state, so a shared iterator would let concurrent callers disturb each other.
  thread_local std::unique_ptr<icu::BreakIterator> characters = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_FAILURE(status) ? nullptr : std::move(iterator);
  }();
  // When ICU cannot build the iterator, the walk steps by code point, so a base letter and a mark
  // left after folding are visited apart.
  if (!characters) {
    for (int32_t i = 0; i < text.length();) {
      const int32_t length = U16_LENGTH(text.char32At(i));
      visit(i, i + length);
      i += length;
    }
    return;
  }
  characters->setText(text);
  int32_t start = characters->first();
  // first() is 0, each next() ends one character and starts the next, and DONE ends the walk;
  // empty text gives no visit.
  for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; start = end, end = characters->next()) {
    visit(start, end);
  }
  characters->setText(icu::UnicodeString());  // drop the alias to `text`
}

// Step 4: a character that is exactly one table entry becomes its letter.
icu::UnicodeString replaceLeet(const icu::UnicodeString& text) {
  icu::UnicodeString result;
  forEachCharacter(text, [&](int32_t start, int32_t end) {
    const UChar32 c = text.char32At(start);
    // Only a character of one code point is looked up; a cluster of several, such as a digit
    // carrying a mark that survived folding, is copied whole.
    if (start + U16_LENGTH(c) == end) {
      result.append(leet(c));
    } else {
      result.append(text, start, end - start);
    }
  });
  return result;
}

// Returns the text as given when the pattern failed to compile or matching fails, so a broken step
// is simply skipped.
icu::UnicodeString replaceAll(const icu::RegexPattern* pattern, const icu::UnicodeString& text,
                              const icu::UnicodeString& replacement) {
  if (pattern == nullptr) return text;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  if (U_FAILURE(status)) return text;
  icu::UnicodeString result = matcher->replaceAll(replacement, status);
  return U_FAILURE(status) ? text : result;
}

// A plain scan for the four separator characters, so the regex runs only on text where it could
// match.
bool hasSeparator(const icu::UnicodeString& text) {
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text[i];
    if (c == u'.' || c == u'-' || c == u'_' || c == u'*') return true;
  }
  return false;
}

// Step 6: a letter equal to the last character written is dropped; anything else is kept.
icu::UnicodeString collapse(const icu::UnicodeString& text) {
  icu::UnicodeString result;
  // These mark the first character of the current run, not the previous character; they move only
  // when a different character comes, so every a in "saaaalut" is compared with the first a,
  // giving "salut".
  int32_t lastStart = -1;
  int32_t lastLength = 0;
  forEachCharacter(text, [&](int32_t start, int32_t end) {
    const int32_t length = end - start;
    const bool same = lastStart >= 0 && length == lastLength && text.compare(start, length, text, lastStart, lastLength) == 0;
    if (same) {
      // Only letters are dropped: "!!!" and runs of spaces or digits stay, the spaces for the last
      // step to squeeze. Doubled letters in ordinary words go too, so "belle" becomes "bele".
      if (u_isalpha(text.char32At(start))) return;
    } else {
      lastStart = start;
      lastLength = length;
    }
    result.append(text, start, length);
  });
  return result;
}

// Whether "\s+" → " " would change anything: a white-space character other than a single
// space, or two in a row.
bool needsWhiteSpaceRun(const icu::UnicodeString& text) {
  bool previousSpace = false;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    const bool space = c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || u_isJavaSpaceChar(c) ||
                       u_isUWhiteSpace(c);
    // "a b" with its single space passes; a tab, or two spaces in a row, returns true.
    if (space && (c != u' ' || previousSpace)) return true;
    previousSpace = space;
  }
  return false;
}

}  // namespace

icu::UnicodeString normalizeUnicode(const icu::UnicodeString& text) {
  icu::UnicodeString result = fold(text);
  // Both curly single quotes become a straight apostrophe after folding, so "aujourd’hui" and
  // "aujourd'hui" match.
  result.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x2019)), icu::UnicodeString(u'\''));
  result.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x2018)), icu::UnicodeString(u'\''));
  result = replaceLeet(result);
  const auto& compiled = expressions();
  if (hasSeparator(result)) result = replaceAll(compiled.separators.get(), result, icu::UnicodeString());
  result = collapse(result);
  // Each run of white space becomes one space; the text is not trimmed, so a leading or trailing
  // run stays as a single space.
  if (needsWhiteSpaceRun(result)) result = replaceAll(compiled.whiteSpace.get(), result, icu::UnicodeString(u' '));
  return result;
}

std::string normalize(std::string_view text) {
  const auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string output;
  normalizeUnicode(input).toUTF8String(output);
  return output;
}

}  // namespace iridane::TextNormalizer
