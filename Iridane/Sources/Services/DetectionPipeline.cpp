#include "DetectionPipeline.hpp"

#include "PatternFactoring.hpp"
#include "Platform/UnicodeText.hpp"
#include "TextNormalizer.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <map>

namespace iridane {

namespace {

using UnicodeText::fromUtf8;
std::string utf8(const icu::UnicodeString& text) { return UnicodeText::toUtf8(text); }


// Characters that carry nothing visible: joiners, soft hyphens, direction marks, variation
// selectors, the keycap mark, tags. Dropped so that they cannot split a word.
bool isInvisible(UChar32 c) {
  if (c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
      c == 0x180E || c == 0x3164 || c == 0xFFA0 || c == 0x20E3) {
    return true;
  }
  if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE0FFF)) return true;
  return u_charType(c) == U_FORMAT_CHAR;  // U+200B–U+200F, U+202A–U+202E, U+2060–U+2064, U+FEFF…
}

// Letters of other scripts that look like Latin ones, as they are used to disguise words.
struct LookAlike {
  UChar32 from;
  char to;
};
constexpr LookAlike kLookAlikes[] = {
    // Cyrillic
    {0x0430, 'a'}, {0x0410, 'a'}, {0x0435, 'e'}, {0x0415, 'e'}, {0x0451, 'e'}, {0x043E, 'o'}, {0x041E, 'o'},
    {0x0440, 'p'}, {0x0420, 'p'}, {0x0441, 'c'}, {0x0421, 'c'}, {0x0443, 'y'}, {0x0423, 'y'}, {0x0445, 'x'},
    {0x0425, 'x'}, {0x0456, 'i'}, {0x0406, 'i'}, {0x0458, 'j'}, {0x0408, 'j'}, {0x0455, 's'}, {0x0405, 's'},
    {0x043A, 'k'}, {0x041A, 'k'}, {0x043C, 'm'}, {0x041C, 'm'}, {0x043D, 'h'}, {0x041D, 'h'}, {0x0442, 't'},
    {0x0422, 't'}, {0x0432, 'b'}, {0x0412, 'b'}, {0x0433, 'r'}, {0x043F, 'n'}, {0x0438, 'u'}, {0x0501, 'd'},
    {0x051B, 'q'}, {0x051D, 'w'}, {0x04BB, 'h'}, {0x0457, 'i'},
    // Greek
    {0x03B1, 'a'}, {0x0391, 'a'}, {0x03B2, 'b'}, {0x0392, 'b'}, {0x03B5, 'e'}, {0x0395, 'e'}, {0x03B7, 'n'},
    {0x0397, 'h'}, {0x03B9, 'i'}, {0x0399, 'i'}, {0x03BA, 'k'}, {0x039A, 'k'}, {0x039C, 'm'}, {0x03BD, 'v'},
    {0x039D, 'n'}, {0x03BF, 'o'}, {0x039F, 'o'}, {0x03C1, 'p'}, {0x03A1, 'p'}, {0x03C4, 't'}, {0x03A4, 't'},
    {0x03C5, 'u'}, {0x03A5, 'y'}, {0x03C7, 'x'}, {0x03A7, 'x'}, {0x0396, 'z'}, {0x03C2, 's'}, {0x03AF, 'i'},
    {0x03CC, 'o'}, {0x03AD, 'e'}, {0x03AC, 'a'}, {0x03CD, 'u'},
    // Letter-like symbols
    {0x00A2, 'c'}, {0x00A9, 'c'}, {0x00AE, 'r'}, {0x00F8, 'o'}, {0x00D8, 'o'}, {0x00A5, 'y'}, {0x2202, 'd'},
    {0x00A7, 's'}, {0x00D7, 'x'}, {0x2020, 't'}, {0x0192, 'f'}, {0x01DD, 'e'}, {0x0259, 'e'}, {0x0131, 'i'},
    {0x0142, 'l'}, {0x0141, 'l'}, {0x0111, 'd'}, {0x0127, 'h'}, {0x2C60, 'l'},
    // Emoji standing for letters
    {0x274C, 'x'}, {0x2716, 'x'}, {0x2B55, 'o'}, {0x1F4B2, 's'}, {0x26A1, 'z'},
};

std::optional<char> lookAlike(UChar32 c) {
  for (const auto& pair : kLookAlikes) {
    if (pair.from == c) return pair.to;
  }
  if (c >= 0x1F1E6 && c <= 0x1F1FF) return static_cast<char>('a' + (c - 0x1F1E6));  // regional indicators
  if (c >= 0x1F130 && c <= 0x1F149) return static_cast<char>('a' + (c - 0x1F130));  // squared letters
  if (c >= 0x1F150 && c <= 0x1F169) return static_cast<char>('a' + (c - 0x1F150));  // negative circled
  if (c >= 0x1F170 && c <= 0x1F189) return static_cast<char>('a' + (c - 0x1F170));  // negative squared
  return std::nullopt;
}

// Emoji that stand for a word in hateful posts ("les 🐀", "✡️ = 🐀").
struct EmojiWord {
  UChar32 from;
  const char* word;
};
constexpr EmojiWord kEmojiWords[] = {
    {0x1F412, "singes"},   {0x1F435, "singes"},    {0x1F98D, "singes"},      {0x1F400, "rats"},
    {0x1F401, "rats"},     {0x1F437, "porcs"},     {0x1F416, "porcs"},       {0x1F404, "vaches"},
    {0x1F42E, "vaches"},   {0x1F40B, "baleines"},  {0x1F433, "baleines"},    {0x1FAB3, "cafards"},
    {0x1F9A0, "virus"},    {0x1F4A9, "merde"},     {0x1F921, "clown"},       {0x1F92E, "degoutant"},
    {0x1F922, "degoutant"}, {0x1F4A3, "terroristes"}, {0x2721, "juifs"},     {0x262A, "musulmans"},
    {0x1F9D5, "voilees"},  {0x267F, "handicapes"}, {0x1F40D, "serpents"},    {0x1F966, "legumes"},
    {0x1F52B, "flinguer"}, {0x1F52A, "planter"},   {0x1F489, "vaccin"},      {0x2620, "mortel"},
};

const char* emojiWord(UChar32 c) {
  for (const auto& pair : kEmojiWords) {
    if (pair.from == c) return pair.word;
  }
  return nullptr;
}

// ICU's confusable skeleton, for the look-alikes the table does not name; only a skeleton that
// is one Latin letter is taken.
std::optional<char> skeletonLetter(UChar32 c) {
  static USpoofChecker* checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker* made = uspoof_open(&status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  if (checker == nullptr) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString source(c);
  UChar skeleton[8];
  const int32_t length = uspoof_getSkeleton(checker, 0, source.getBuffer(), source.length(), skeleton, 8, &status);
  if (U_FAILURE(status) || length != 1) return std::nullopt;
  const char16_t letter = skeleton[0];
  if (letter >= u'a' && letter <= u'z') return static_cast<char>(letter);
  if (letter >= u'A' && letter <= u'Z') return static_cast<char>(letter - u'A' + u'a');
  return std::nullopt;
}

bool isLatinOrCommon(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  return U_FAILURE(status) || script == USCRIPT_LATIN || script == USCRIPT_COMMON || script == USCRIPT_INHERITED;
}

// Characters that stand for a letter in leet writing, counted as letters when spaced apart.
bool isLetterLike(UChar32 c) {
  return u_isalpha(c) || c == u'0' || c == u'1' || c == u'3' || c == u'4' || c == u'5' || c == u'7' || c == u'@' ||
         c == u'$' || c == 0x20AC;
}

bool isSpacingSeparator(UChar32 c) {
  return c == u' ' || c == u'.' || c == u'-' || c == u'_' || c == u'*' || c == 0x00B7 || c == u'/' || c == u'|' ||
         c == u'+' || c == u'~' || c == 0x2022;
}

// "s a l e   a r a b e" → "sale arabe": runs of at least three single letters, each apart from
// the next by the same short separator, are joined; a different separator in the run (a wider
// space) marks the end of a word.
icu::UnicodeString joinSpacedLetters(const icu::UnicodeString& text) {
  const int32_t length = text.length();
  const auto single = [&](int32_t at) {  // a letter-like character standing alone
    if (at >= length) return false;
    const UChar32 c = text.char32At(at);
    if (!isLetterLike(c)) return false;
    const int32_t next = at + U16_LENGTH(c);
    const bool before = at == 0 || !isLetterLike(text.char32At(at - 1)) || text[at - 1] == u'\'';
    const bool after = next >= length || !isLetterLike(text.char32At(next));
    return before && after && !(next < length && text[next] == u'\'');
  };
  icu::UnicodeString result;
  int32_t i = 0;
  while (i < length) {
    if (!single(i)) {
      const UChar32 c = text.char32At(i);
      result.append(c);
      i += U16_LENGTH(c);
      continue;
    }
    // Collect letters and the separators between them.
    std::vector<UChar32> letters;
    std::vector<icu::UnicodeString> separators;
    int32_t at = i;
    int32_t end = i;
    for (;;) {
      const UChar32 c = text.char32At(at);
      letters.push_back(c);
      at += U16_LENGTH(c);
      end = at;
      int32_t scan = at;
      while (scan < length && isSpacingSeparator(text.char32At(scan)) && scan - at < 4) ++scan;
      if (scan == at || scan - at > 3 || !single(scan)) break;
      separators.emplace_back(text, at, scan - at);
      at = scan;
    }
    if (letters.size() < 3) {
      result.append(text, i, end - i);
      i = end;
      continue;
    }
    std::map<std::string, int> counts;
    for (const auto& separator : separators) ++counts[utf8(separator)];
    const auto primary = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                           return a.second < b.second;
                         })->first;
    for (std::size_t k = 0; k < letters.size(); ++k) {
      result.append(letters[k]);
      if (k < separators.size() && utf8(separators[k]) != primary) result.append(u' ');
    }
    i = end;
  }
  return result;
}

// Short words that glued runs are split into besides the vocabulary: "jedetesteles",
// "lesjuifsontdesrats".
const std::unordered_set<std::string> kFunctionWords{
    "je",  "tu",  "il",   "ils",  "elle", "elles", "on",   "nous",  "vous", "les", "des",
    "ces", "de",  "du",   "la",   "le",   "un",    "une",  "aux",   "que",  "qui", "sont",
    "est", "ont", "tous", "faut", "leur", "leurs", "pour", "toutes", "me", "te"};

const std::unordered_set<std::string> kGluedPronouns{"je", "tu", "il", "ils", "on", "nous", "vous", "les", "ces", "aux", "sont"};

// Normalised text has no doubled letter: a word written with one ("femmes", "juifssont") reads
// with it collapsed.
std::string collapsed(const std::string& word) {
  std::string result;
  for (const char c : word) {
    if (result.empty() || result.back() != c) result += c;
  }
  return result;
}

// Two forms of one word (plural, feminine): they differ only in their last two letters.
bool sameFamily(const std::string& a, const std::string& b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  if (shorter < 5 || std::max(a.size(), b.size()) - shorter > 2) return false;
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(shorter - 2), b.begin());
}

// The forms of a normalised word one letter dropped or two neighbours swapped away, the first
// letter never dropped and the last one neither (that is a plural or a feminine: "ministre" is not
// "ministres" misspelt), as they read once normalised. A consonant may have been doubled in the written
// word ("femmes"), so its variants ("fmemes") come from that spelling too.
std::vector<std::string> oneLetterAway(const std::string& word) {
  static constexpr std::string_view kDoubled = "bcdfglmnprstz";
  std::vector<std::string> spellings{word};
  for (std::size_t at = 1; at < word.size(); ++at) {
    if (kDoubled.find(word[at]) != std::string_view::npos) spellings.push_back(word.substr(0, at + 1) + word.substr(at));
  }
  std::vector<std::string> variants;
  for (const auto& spelling : spellings) {
    for (std::size_t at = 1; at + 1 < spelling.size(); ++at) variants.push_back(collapsed(spelling.substr(0, at) + spelling.substr(at + 1)));
    // The first two letters swapped too ("ohmes"), in a word long enough to be read anyway.
    for (std::size_t at = word.size() >= 5 ? 0 : 1; at + 1 < spelling.size(); ++at) {
      if (spelling[at] == spelling[at + 1]) continue;
      std::string swapped = spelling;
      std::swap(swapped[at], swapped[at + 1]);
      variants.push_back(collapsed(swapped));
    }
  }
  std::sort(variants.begin(), variants.end());
  variants.erase(std::unique(variants.begin(), variants.end()), variants.end());
  std::erase(variants, word);
  return variants;
}

// "#LesGaysPuentCestUnFait" → "#Les Gays Puent Cest Un Fait": words glued with capitals, in a
// hashtag or with at least two capitals inside one run of letters ("iPhone", "McDonald" stay).
icu::UnicodeString splitCamelCase(const icu::UnicodeString& text) {
  icu::UnicodeString result;
  const int32_t length = text.length();
  for (int32_t i = 0; i < length;) {
    if (!u_isalpha(text.char32At(i))) {
      const UChar32 c = text.char32At(i);
      result.append(c);
      i += U16_LENGTH(c);
      continue;
    }
    int32_t end = i;
    std::vector<int32_t> inner;  // capitals after a lower-case letter
    for (UChar32 previous = 0; end < length && u_isalpha(text.char32At(end));) {
      const UChar32 c = text.char32At(end);
      if (u_isupper(c) && previous != 0 && u_islower(previous)) inner.push_back(end);
      previous = c;
      end += U16_LENGTH(c);
    }
    const bool hashtag = i > 0 && text[i - 1] == u'#';
    if (inner.size() >= 2 || (hashtag && !inner.empty())) {
      int32_t from = i;
      for (const int32_t at : inner) {
        result.append(text, from, at - from).append(u' ');
        from = at;
      }
      result.append(text, from, end - from);
    } else {
      result.append(text, i, end - i);
    }
    i = end;
  }
  return result;
}

}  // namespace

DetectionPipeline::GuardedPatterns::GuardedPatterns(const std::vector<std::string>& expressions) {
  std::map<std::string, std::size_t> literalIndex;
  for (const auto& expression : expressions) {
    const icu::UnicodeString text = fromUtf8(expression);
    UParseError parseError;
    UErrorCode status = U_ZERO_ERROR;
    // Normalised text is lower case: the rules are matched as written, their word lists as prefix trees.
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(compilableForm(text, 0), 0, parseError, status));
    if (U_FAILURE(status)) continue;
    const std::size_t index = patterns_.size();
    patterns_.push_back(std::move(pattern));
    std::uint8_t all = 0;
    const auto sets = requiredLiteralSets(text);
    for (std::size_t set = 0; set < sets.size(); ++set) {
      const auto bit = static_cast<std::uint8_t>(1u << set);
      all |= bit;
      for (const auto& literal : sets[set]) {
        const std::string key = utf8(literal);
        auto found = literalIndex.find(key);
        if (found == literalIndex.end()) {
          found = literalIndex.emplace(key, literals_.add(literal)).first;
          literalPatterns_.emplace_back();
        }
        literalPatterns_[found->second].emplace_back(index, bit);
      }
    }
    required_.push_back(all);
  }
  literals_.build();
}

std::vector<const icu::RegexPattern*> DetectionPipeline::GuardedPatterns::candidates(const icu::UnicodeString& text) const {
  std::vector<std::size_t> found;
  literals_.find(text, found);
  std::vector<std::uint8_t> seen(patterns_.size(), 0);
  for (const std::size_t literal : found) {
    for (const auto& [index, bit] : literalPatterns_[literal]) seen[index] |= bit;
  }
  std::vector<const icu::RegexPattern*> result;
  for (std::size_t index = 0; index < patterns_.size(); ++index) {
    if (seen[index] == required_[index]) result.push_back(patterns_[index].get());
  }
  return result;
}

DetectionPipeline::DetectionPipeline(const Lexicon& lexicon, const ContextRules& rules)
    : lexicon_(lexicon), counterSpeech_(rules.counterSpeech), innocent_(rules.innocent) {
  for (const auto& word : rules.vocabulary) vocabulary_.insert(word);
  auto& repairable = repairable_;
  repairable.insert(rules.repairable.begin(), rules.repairable.end());
  // A user's own words are matched back too.
  for (const auto& entry : lexicon.entries) {
    if (entry.regex.value_or(false)) continue;
    const std::string normalized = TextNormalizer::normalize(entry.pattern);
    std::string word;
    for (const char c : normalized + " ") {
      if (c == ' ' || c == '\'' || c == '-') {
        if (word.size() >= 2) {
          vocabulary_.insert(word);
          repairable.insert(word);
        }
        word.clear();
      } else {
        word += c;
      }
    }
  }
  for (const auto& word : rules.neverCorrect) neverCorrect_.insert(word);
  for (const auto& word : vocabulary_) {
    if (word.size() >= 3) pieces_.insert(word);
  }
  pieces_.insert(kFunctionWords.begin(), kFunctionWords.end());

  // Variants one letter away (see oneLetterAway). The words that carry hate come first; then every
  // other word of four letters or more (variants of five or more: shorter ones are too often
  // real words), for the verbs and nouns of hateful sentences ("deteste", "vermine", "tuer"). A
  // variant shared by two words of the same rank is ambiguous and left alone.
  const auto lettersOnly = [](const std::string& word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  };
  std::unordered_set<std::string> taken;  // variants of the words that carry hate
  std::unordered_set<std::string> ambiguous;
  const auto addVariants = [&](const std::string& word, std::size_t shortest) {
    for (auto& variant : oneLetterAway(word)) {
      if (variant.size() < shortest || vocabulary_.contains(variant) || neverCorrect_.contains(variant) ||
          taken.contains(variant) || ambiguous.contains(variant)) {
        continue;
      }
      const auto [found, inserted] = repairs_.emplace(variant, word);
      if (inserted || found->second == word) continue;
      if (sameFamily(found->second, word)) {
        // "criminles" is "criminels" or "crimineles": either reads the same.
        if (std::pair(word.size(), word) < std::pair(found->second.size(), found->second)) found->second = word;
        continue;
      }
      repairs_.erase(found);
      ambiguous.insert(std::move(variant));
    }
  };
  for (const auto& word : repairable) {
    if (word.size() >= 4 && lettersOnly(word)) addVariants(word, 4);
  }
  for (const auto& [variant, _] : repairs_) taken.insert(variant);
  taken.insert(ambiguous.begin(), ambiguous.end());
  for (const auto& word : vocabulary_) {
    if (word.size() >= 4 && !repairable.contains(word) && lettersOnly(word)) addVariants(word, std::min<std::size_t>(word.size(), 5));
  }
}

DetectionPipeline::~DetectionPipeline() = default;

const DetectionPipeline& DetectionPipeline::shipped() {
  static const DetectionPipeline pipeline(Lexicon::shipped(), ContextRules::shipped());
  return pipeline;
}

icu::UnicodeString DetectionPipeline::undo(const icu::UnicodeString& text) const {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  icu::UnicodeString compatible = U_SUCCESS(status) ? nfkc->normalize(text, status) : text;
  if (U_FAILURE(status)) compatible = text;

  icu::UnicodeString mapped;
  for (int32_t i = 0; i < compatible.length();) {
    const UChar32 c = compatible.char32At(i);
    const int32_t next = i + U16_LENGTH(c);
    if (isInvisible(c)) {
      i = next;
      continue;
    }
    if (const char* word = emojiWord(c)) {
      mapped.append(u' ').append(icu::UnicodeString::fromUTF8(word)).append(u' ');
      i = next;
      continue;
    }
    if (c == 0x1F3F3 && next < compatible.length()) {  // 🏳️‍🌈, its joiners already dropped or not
      int32_t after = next;
      while (after < compatible.length() && isInvisible(compatible.char32At(after))) after += U16_LENGTH(compatible.char32At(after));
      if (after < compatible.length() && compatible.char32At(after) == 0x1F308) {
        mapped.append(UNICODE_STRING_SIMPLE(" lgbt "));
        i = after + 2;
        continue;
      }
    }
    std::optional<char> letter;
    if (c >= 0x80) {
      letter = lookAlike(c);
      if (!letter && u_isalpha(c) && !isLatinOrCommon(c)) letter = skeletonLetter(c);
    } else if ((c == u'!' || c == u'|') && i > 0 && next < compatible.length() && u_isalpha(compatible.char32At(i - 1)) &&
               u_isalpha(compatible.char32At(next))) {
      letter = 'i';  // "p!d", "b|te"
    }
    if (letter) {
      mapped.append(static_cast<UChar32>(*letter));
    } else {
      mapped.append(c);
    }
    i = next;
  }
  return joinSpacedLetters(splitCamelCase(mapped));
}

// Letters apart by one of these inside a word ("jui.fs", "is-lam", "j*ifs").
bool isInnerSeparator(UChar32 c) { return c == u'.' || c == u'-' || c == u'_' || c == u'*'; }

icu::UnicodeString DetectionPipeline::repairWords(const icu::UnicodeString& normalized) const {
  icu::UnicodeString result;
  const int32_t length = normalized.length();
  const auto letterAt = [&](int32_t at) { return at < length && u_isalpha(normalized.char32At(at)); };
  int32_t i = 0;
  while (i < length) {
    const UChar32 c = normalized.char32At(i);
    if (!u_isalpha(c)) {
      result.append(c);
      i += U16_LENGTH(c);
      continue;
    }
    // A compound: letter runs joined by single inner separators.
    std::vector<std::string> parts;
    std::string separators;
    int32_t end = i;
    for (;;) {
      int32_t partEnd = end;
      while (letterAt(partEnd)) partEnd += U16_LENGTH(normalized.char32At(partEnd));
      parts.push_back(utf8(icu::UnicodeString(normalized, end, partEnd - end)));
      end = partEnd;
      if (end + 1 < length && isInnerSeparator(normalized[end]) && letterAt(end + 1)) {
        separators += static_cast<char>(normalized[end]);
        ++end;
        continue;
      }
      break;
    }
    if (parts.size() > 1) {
      const std::string written = utf8(icu::UnicodeString(normalized, i, end - i));
      i = end;
      std::string replacement = written;
      const bool hostile = std::any_of(parts.begin(), parts.end(), [&](const std::string& part) { return repairable_.contains(part); });
      if (hostile && std::all_of(parts.begin(), parts.end(), [&](const std::string& part) { return vocabulary_.contains(part); })) {
        replacement.clear();
        for (const auto& part : parts) replacement += (replacement.empty() ? "" : " ") + part;
      } else {
        // Joined back, a star standing for any one letter.
        std::vector<std::string> candidates{""};
        for (std::size_t k = 0; k < parts.size(); ++k) {
          std::vector<std::string> next;
          for (const auto& candidate : candidates) {
            if (k > 0 && separators[k - 1] == '*') {
              for (char letter = 'a'; letter <= 'z'; ++letter) next.push_back(candidate + letter + parts[k]);
            } else {
              next.push_back(candidate + parts[k]);
            }
          }
          candidates = std::move(next);
          if (candidates.size() > 26 * 26) break;
        }
        for (const auto& candidate : candidates) {
          if (vocabulary_.contains(candidate)) {
            replacement = candidate;
            break;
          }
          if (const auto repaired = repairs_.find(candidate); repaired != repairs_.end()) {
            replacement = repaired->second;
            break;
          }
        }
        if (replacement == written && separators.find('*') == std::string::npos) {
          // Each part repaired on its own: "sous-ohmes" is "sous-homes".
          std::string rebuilt;
          for (std::size_t k = 0; k < parts.size(); ++k) {
            if (k > 0) rebuilt += separators[k - 1];
            const auto repaired = neverCorrect_.contains(parts[k]) ? repairs_.end() : repairs_.find(parts[k]);
            rebuilt += repaired == repairs_.end() ? parts[k] : repaired->second;
          }
          if (rebuilt != written) replacement = rebuilt;
        }
        if (replacement == written && separators.find('*') == std::string::npos) {
          std::string joined;
          for (const auto& part : parts) joined += part;
          const icu::UnicodeString split = repairWords(fromUtf8(joined));
          if (split != fromUtf8(joined)) replacement = utf8(split);
        }
      }
      result.append(fromUtf8(replacement));
      continue;
    }
    const icu::UnicodeString token(normalized, i, end - i);
    const std::string word = utf8(token);
    i = end;
    if (word.size() < 4 || vocabulary_.contains(word) || neverCorrect_.contains(word)) {
      result.append(token);
      continue;
    }
    if (const auto repaired = repairs_.find(word); repaired != repairs_.end()) {
      result.append(fromUtf8(repaired->second));
      continue;
    }
    if (const auto split = splitGlued(word)) {
      result.append(fromUtf8(*split));
      continue;
    }
    result.append(token);
  }
  return result;
}

// Glued words: the fewest pieces (vocabulary words of three letters or more, short function words)
// that make up the token, a letter at a seam read once since normalising collapsed it
// ("juifsont" is "juifs sont"). Ordinary words made of pieces ("conseil", "detirer") stay
// whole: no more pieces of two letters than of three or more, and one piece that hurts, or two
// long pieces, or a run of three or more with two function words among them ("four mis" is not
// a disguise).
std::optional<std::string> DetectionPipeline::splitGlued(const std::string& word) const {
  const std::size_t n = word.size();
  if (n < 6 || n > 48) return std::nullopt;
  struct Cost {
    int pieces = 1 << 20;
    int shortPieces = 0;
    int seams = 0;   // a seam read into a function word ("juifs|sont") is not counted
    int hurting = 0;  // minus the pieces that hurt: "petite|merde" rather than "petit|emerde"
    int spread = 0;  // minus the sum of the pieces' squared lengths: long pieces first
    auto operator<=>(const Cost&) const = default;
  };
  constexpr int kUnreached = 1 << 20;
  std::vector<Cost> best(n + 1, Cost{kUnreached, 0, 0, 0, 0});
  std::vector<std::pair<std::size_t, bool>> from(n + 1);  // where the last piece starts, and whether it takes the seam's letter
  std::vector<int> lastLength(n + 1, 0);
  best[0] = {0, 0, 0, 0, 0};
  const std::string_view text(word);
  // Forward from the positions reached: an ordinary word is given up after a few lookups.
  for (std::size_t start = 0; start + 1 < n; ++start) {
    if (best[start].pieces == kUnreached || best[start].pieces >= 8) continue;
    for (const bool seam : {false, true}) {
      // A seam joins two long words only ("etreenfermes"), not "de" and "ete".
      if (seam && (start == 0 || lastLength[start] < 4)) continue;
      const std::size_t first = seam ? start - 1 : start;
      for (std::size_t end = start + 2; end <= n && end - first <= kLongestPiece; ++end) {
        const std::string_view piece = text.substr(first, end - first);
        const int length = static_cast<int>(piece.size());
        if ((seam && length < 4) || !pieces_.contains(piece)) continue;
        const bool counted = seam && !kFunctionWords.contains(std::string(piece));
        const Cost cost{best[start].pieces + 1, best[start].shortPieces + (length <= 2 ? 1 : 0),
                        best[start].seams + (counted ? 1 : 0),
                        best[start].hurting - (length >= 4 && repairable_.contains(piece) ? 1 : 0),
                        best[start].spread - length * length};
        if (cost < best[end]) {
          best[end] = cost;
          from[end] = {start, seam};
          lastLength[end] = length;
        }
      }
    }
  }
  if (best[n].pieces < 2 || best[n].pieces > 8) return std::nullopt;
  std::vector<std::string> parts;
  for (std::size_t at = n; at > 0; at = from[at].first) {
    const auto [start, seam] = from[at];
    parts.push_back(word.substr(seam ? start - 1 : start, at - start + (seam ? 1 : 0)));
  }
  std::reverse(parts.begin(), parts.end());
  const auto count = [&](const auto& test) { return std::count_if(parts.begin(), parts.end(), test); };
  const auto longPieces = count([](const std::string& part) { return part.size() >= 4; });
  const auto wordPieces = count([](const std::string& part) { return part.size() >= 3; });
  if (best[n].shortPieces > wordPieces || longPieces == 0) return std::nullopt;
  const auto hurting = count([&](const std::string& part) {
    return part.size() >= 4 && !kFunctionWords.contains(part) && repairable_.contains(part);
  });
  const auto functionWords = count([](const std::string& part) { return kFunctionWords.contains(part); });
  // Of two pieces, the one that does not hurt is a function word or a long word: "pedestres" is
  // no "pedes tres".
  const bool hurts = hurting > 0 && (parts.size() > 2 || hurting == 2 || functionWords == 1 ||
                                     (hurting == 1 && std::max(parts[0].size(), parts[1].size()) >= 10 &&
                                      !repairable_.contains(parts[0].size() >= 10 ? parts[0] : parts[1])));  // "juifscontrolent"
  const bool sentence = parts.size() >= 3 && functionWords >= 2;  // "jedetesteles"
  // Two pieces: both long, one of them a function word ("fautuer"), or a pronoun or article that is no common prefix or
  // ending of French words ("de", "des", "la", "un", "-te", "-que" are) glued to a long one
  // ("jedeteste").
  // A pronoun ends a pair only as an object ("tuerles"): "reveil" and "saison" are no "reve il".
  const bool pair = parts.size() == 2 && ((longPieces == 2 && functionWords > 0) || kGluedPronouns.contains(parts[0]) ||
                                          parts[1] == "les" || parts[1] == "sont");
  if (!hurts && !sentence && !pair) return std::nullopt;
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : " ") + part;
  return joined;
}

bool DetectionPipeline::blankInnocent(icu::UnicodeString& normalized) const {
  bool changed = false;
  for (const auto* pattern : innocent_.candidates(normalized)) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(normalized, status));
    if (U_FAILURE(status)) continue;
    matcher->setTimeLimit(LexiconClassifier::kSearchTimeLimit, status);
    std::vector<std::pair<int32_t, int32_t>> spans;
    while (matcher->find(status) && U_SUCCESS(status)) {
      const int32_t start = matcher->start(status);
      const int32_t end = matcher->end(status);
      if (U_FAILURE(status) || end <= start) break;
      spans.emplace_back(start, end);
    }
    for (const auto& [start, end] : spans) {
      for (int32_t at = start; at < end; ++at) normalized.setCharAt(at, u' ');  // same length, so spans stay valid
      changed = true;
    }
  }
  return changed;
}

// Spans between quotation marks (« … », “ … ”, " … ", and ' … ' where the marks stand apart from
// letters, so that an elision such as "l'homme" opens nothing), in UTF-16 offsets.
std::vector<std::pair<int32_t, int32_t>> quotedSpans(const icu::UnicodeString& text) {
  std::vector<std::pair<int32_t, int32_t>> spans;
  int32_t open = -1;
  char16_t closing = 0;
  const auto letterAt = [&](int32_t at) { return at >= 0 && at < text.length() && u_isalnum(text.char32At(at)); };
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text[i];
    if (open < 0) {
      if (c == u'\u00AB') closing = u'\u00BB';
      else if (c == u'\u201C') closing = u'\u201D';
      else if (c == u'"') closing = u'"';
      else if ((c == u'\'' || c == u'\u2018') && !letterAt(i - 1) && letterAt(i + 1)) closing = u'\'';
      else continue;
      open = i;
    } else if (closing == u'\'') {
      if ((c == u'\'' || c == u'\u2019') && i > open + 1 && !u_isspace(text[i - 1]) && !letterAt(i + 1)) {
        spans.emplace_back(open, i + 1);
        open = -1;
      }
    } else if (c == closing || (closing == u'\u201D' && c == u'"')) {
      spans.emplace_back(open, i + 1);
      open = -1;
    }
  }
  return spans;
}

// Whether every occurrence of the trigger lies inside quotation marks: the post quotes it.
bool onlyQuoted(const icu::UnicodeString& text, const std::vector<std::pair<int32_t, int32_t>>& spans,
                const std::string& trigger) {
  if (spans.empty() || trigger.empty()) return false;
  const icu::UnicodeString needle = fromUtf8(trigger);
  bool any = false;
  for (int32_t at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
    any = true;
    const bool inside = std::any_of(spans.begin(), spans.end(), [&](const auto& span) {
      return at >= span.first && at + needle.length() <= span.second;
    });
    if (!inside) return false;
  }
  return any;
}

bool DetectionPipeline::counterSpeech(const icu::UnicodeString& normalized) const {
  for (const auto* pattern : counterSpeech_.candidates(normalized)) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(normalized, status));
    if (U_FAILURE(status)) continue;
    matcher->setTimeLimit(LexiconClassifier::kSearchTimeLimit, status);
    if (matcher->find(0, status) && U_SUCCESS(status)) return true;
  }
  return false;
}

icu::UnicodeString DetectionPipeline::secondReading(const icu::UnicodeString& text, const icu::UnicodeString& written) const {
  // Most texts carry no disguise: then the normalised text is not made twice.
  const icu::UnicodeString undisguisedText = undo(text);
  return repairWords(undisguisedText == text ? written : TextNormalizer::normalizeUnicode(undisguisedText));
}

LexiconClassifier::Examination DetectionPipeline::analyzePiece(const icu::UnicodeString& text) const {
  LexiconClassifier::Examination result;
  icu::UnicodeString written = TextNormalizer::normalizeUnicode(text);
  icu::UnicodeString undone = secondReading(text, written);
  const bool sameReading = undone == written;
  const bool counter = counterSpeech(written) || (!sameReading && counterSpeech(undone));
  blankInnocent(written);
  if (sameReading) {
    undone = written;
  } else {
    blankInnocent(undone);
  }

  std::map<Category, Detection> best;
  const auto keep = [&](LexiconClassifier::Examination examination) {
    result.timedOut.insert(result.timedOut.end(), examination.timedOut.begin(), examination.timedOut.end());
    for (auto& detection : examination.detections) {
      auto [found, inserted] = best.emplace(detection.category, detection);
      if (!inserted && found->second.score < detection.score) found->second = std::move(detection);
    }
  };
  keep(lexicon_.examineNormalized(written));
  if (undone != written) keep(lexicon_.examineNormalized(undone));

  // A detection whose words only appear between quotation marks is quoted, not said.
  const auto writtenSpans = quotedSpans(written);
  const auto undoneSpans = quotedSpans(undone);
  for (auto& [_, detection] : best) {
    const bool quoted = onlyQuoted(written, writtenSpans, detection.trigger) ||
                        (written.indexOf(fromUtf8(detection.trigger)) < 0 && onlyQuoted(undone, undoneSpans, detection.trigger));
    if (counter || quoted) detection.score *= kCounterSpeech;
    result.detections.push_back(std::move(detection));
  }
  return result;
}

std::vector<Detection> DetectionPipeline::analyze(std::string_view text) const { return examine(text).detections; }

LexiconClassifier::Examination DetectionPipeline::examine(std::string_view text) const {
  const icu::UnicodeString input = fromUtf8(text);
  LexiconClassifier::Examination result;
  std::map<Category, Detection> best;
  for (int32_t start = 0;;) {
    int32_t end = std::min(input.length(), start + kPieceLength);
    if (end < input.length()) {
      // End the piece on white space where there is some, so that words stay whole.
      for (int32_t at = end; at > start + kPieceLength / 2; --at) {
        if (u_isspace(input[at - 1])) {
          end = at;
          break;
        }
      }
      if (U16_IS_LEAD(input[end - 1])) --end;
    }
    auto piece = analyzePiece(icu::UnicodeString(input, start, end - start));
    for (auto& pattern : piece.timedOut) {
      if (std::find(result.timedOut.begin(), result.timedOut.end(), pattern) == result.timedOut.end()) {
        result.timedOut.push_back(std::move(pattern));
      }
    }
    for (auto& detection : piece.detections) {
      auto [found, inserted] = best.emplace(detection.category, detection);
      if (!inserted && found->second.score < detection.score) found->second = std::move(detection);
    }
    if (end >= input.length()) break;
    start = std::max(start + 1, end - kPieceOverlap);
    if (U16_IS_TRAIL(input[start])) ++start;
  }
  for (auto& [_, detection] : best) result.detections.push_back(std::move(detection));
  std::stable_sort(result.detections.begin(), result.detections.end(),
                   [](const Detection& a, const Detection& b) { return a.score > b.score; });
  return result;
}

std::string DetectionPipeline::undisguised(std::string_view text) const {
  const icu::UnicodeString input = fromUtf8(text);
  return utf8(secondReading(input, TextNormalizer::normalizeUnicode(input)));
}

bool DetectionPipeline::isCounterSpeech(std::string_view text) const {
  const icu::UnicodeString input = fromUtf8(text);
  const icu::UnicodeString written = TextNormalizer::normalizeUnicode(input);
  return counterSpeech(written) || counterSpeech(secondReading(input, written));
}

}  // namespace iridane
