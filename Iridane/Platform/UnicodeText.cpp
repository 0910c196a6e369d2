/*
 * Converts between UTF-8 and ICU strings, and counts, cuts and trims text in the grapheme clusters
 * found by ICU's root-locale character break iterator. Each call converts its input again; when
 * the iterator cannot be built, counting falls back to code points and prefix keeps the whole
 * text.
 */
#include "UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace iridane::UnicodeText {

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

namespace {

// Returns null when ICU cannot build the iterator. The iterator keeps a reference to `text`, so
// the string must outlive it.
std::unique_ptr<icu::BreakIterator> characters(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return nullptr;
  iterator->setText(text);
  return iterator;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  int32_t i = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    // U8_NEXT moves i past one sequence and gives a negative c when that sequence is ill-formed,
    // for example a lead byte at the very end with no continuation byte after it.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::size_t characterCount(std::string_view text) {
  const auto unicode = fromUtf8(text);
  const auto iterator = characters(unicode);
  if (!iterator) return static_cast<std::size_t>(unicode.countChar32());
  std::size_t count = 0;
  while (iterator->next() != icu::BreakIterator::DONE) ++count;
  return count;
}

std::string prefix(std::string_view text, std::size_t count) {
  if (text.size() <= count) return std::string(text);  // never more characters than bytes
  const auto unicode = fromUtf8(text);
  int32_t end = unicode.length();
  if (const auto iterator = characters(unicode)) {
    const int32_t boundary = iterator->next(static_cast<int32_t>(count));
    if (boundary != icu::BreakIterator::DONE) end = boundary;
  }
  std::string result;
  unicode.tempSubString(0, end).toUTF8String(result);
  return result;
}

std::string trimmed(std::string_view text) {
  const auto unicode = fromUtf8(text);
  int32_t start = 0, end = unicode.length();
  while (start < end && u_isUWhiteSpace(unicode.char32At(start))) start = unicode.moveIndex32(start, 1);
  while (end > start && u_isUWhiteSpace(unicode.char32At(unicode.moveIndex32(end, -1))))
    end = unicode.moveIndex32(end, -1);
  std::string result;
  unicode.tempSubString(start, end - start).toUTF8String(result);
  return result;
}

}  // namespace iridane::UnicodeText
