#pragma once
// ICU's matcher tries the alternatives of a group one after the other at every position of the
// text, so a list of three hundred words costs three hundred comparisons per character. Written
// as a tree of common prefixes ("noir(?:e(?:s)?|s)?" for "noires|noire|noirs|noir"), a group
// costs about one comparison per character and branch taken; the expression matches the same
// texts.

#include <unicode/unistr.h>

#include <cstdint>

namespace iridane {

// `pattern` with each group "(?:…|…)" whose alternatives are plain sequences (characters,
// escaped punctuation, \s with an optional quantifier) rewritten as a tree of common prefixes.
// Longer continuations come before an alternative that ends, as a longest-first list would have
// them. Patterns matched case-insensitively must not go through it: a case-folded literal may
// match text of another length than its characters one by one. Anything it does not read is
// left as it is.
icu::UnicodeString factorAlternations(const icu::UnicodeString& pattern);

// Whether a flag group of `pattern` ("(?i)", "(?mi:…)") turns case-insensitive matching on.
bool turnsOnCaseFolding(const icu::UnicodeString& pattern);

// The form in which to compile `pattern` with ICU's `flags`: its word lists as prefix trees when
// nothing in it is matched case-insensitively (with UREGEX_CASE_INSENSITIVE, a pattern that
// begins with "(?-i)" and never turns folding back on), else as written.
icu::UnicodeString compilableForm(const icu::UnicodeString& pattern, std::uint32_t flags);

}  // namespace iridane
