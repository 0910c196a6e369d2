#pragma once
// Turns social-network text into the canonical form the lexicon is matched against, undoing
// the usual disguises: capitals, accents, full-width letters, curly apostrophes, leet digits
// and symbols, letters spelled apart (c.o.n) and stretched letters (saaaalut).

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace iridane::TextNormalizer {

// Invalid UTF-8 sequences become U+FFFD first.
std::string normalize(std::string_view text);
icu::UnicodeString normalizeUnicode(const icu::UnicodeString& text);

}  // namespace iridane::TextNormalizer
