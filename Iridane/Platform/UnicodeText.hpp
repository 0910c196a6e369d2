#pragma once
// Counting and cutting UTF-8 text in user-perceived characters (grapheme clusters), the unit a
// reader counts: an accented letter written with a combining mark, or a family emoji of seven
// code points, is one character.

#include <unicode/unistr.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace iridane::UnicodeText {

bool isValidUtf8(std::string_view text);

std::size_t characterCount(std::string_view text);

// The first `count` characters (all of the text when it is shorter).
std::string prefix(std::string_view text, std::size_t count);

// UTF-8 to and from ICU's strings; invalid sequences become U+FFFD.
icu::UnicodeString fromUtf8(std::string_view text);
std::string toUtf8(const icu::UnicodeString& text);

// Unicode white space and line breaks removed from both ends.
std::string trimmed(std::string_view text);

}  // namespace iridane::UnicodeText
