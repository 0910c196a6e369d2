#include "Sources/Services/Lexicon.hpp"
#include "Sources/Services/PatternFactoring.hpp"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace iridane {
namespace {

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string factored(const char* pattern) { return utf8(factorAlternations(icu::UnicodeString::fromUTF8(pattern))); }

TEST(PatternFactoringTest, WordListsBecomePrefixTrees) {
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"(?:noires|noire|noirs|noir)", "(?:noir(?:e(?:s)?|s)?)"},
      {"(?:sales\\s+rats|sale\\s+rat|saletes)", "(?:sale(?:s\\s+rats|\\s+rat|tes))"},
      // An empty alternative makes the whole tree optional, tried last.
      {"x(?:ab|ac|)y", "x(?:(?:a(?:b|c))?)y"},
      // Escaped punctuation and \s with its quantifier are read as single characters.
      {"(?:l\\'un|l\\'autre|l\\s*a)", "(?:l(?:\\'(?:un|autre)|\\s*a))"},
      // Nested and lookaround groups are walked into; only plain lists change.
      {"(?<![\\p{L}])(?:(?:chat|chien)\\s+(?:gris|noir))(?![\\p{L}])", "(?<![\\p{L}])(?:(?:ch(?:at|ien))\\s+(?:gris|noir))(?![\\p{L}])"},
      {"(?-i)(?<!(?<![\\p{L}])ne\\s)(?:rats|rat)", "(?-i)(?<!(?<![\\p{L}])ne\\s)(?:rat(?:s)?)"},
      // Left as written: quantified characters, classes, a single alternative, comments mode,
      // an unbalanced pattern.
      {"(?:noirs?|noire)", "(?:noirs?|noire)"},
      {"(?:[a-z]+|noir)", "(?:[a-z]+|noir)"},
      {"(?:noir)", "(?:noir)"},
      {"(?x)(?:a b|a c)", "(?x)(?:a b|a c)"},
      {"(?:ab|ac", "(?:ab|ac"},
      {"[(?:ab|ac)]", "[(?:ab|ac)]"},
  };
  for (const auto& c : cases) EXPECT_EQ(factored(c.pattern), c.expected) << c.pattern;
}

TEST(PatternFactoringTest, TellsCaseFoldingFlags) {
  EXPECT_TRUE(turnsOnCaseFolding(UNICODE_STRING_SIMPLE("a(?i)b")));
  EXPECT_TRUE(turnsOnCaseFolding(UNICODE_STRING_SIMPLE("(?mi:b)")));
  EXPECT_FALSE(turnsOnCaseFolding(UNICODE_STRING_SIMPLE("(?-i)b(?:c|d)(?<!e)")));
  EXPECT_FALSE(turnsOnCaseFolding(UNICODE_STRING_SIMPLE("\\(?i)")));
}

// Every expression of the shipped lexicon finds the same match, where it finds one, in its
// factored form: same start, same end, on texts written as posts.
TEST(PatternFactoringTest, ShippedExpressionsMatchAsWritten) {
  std::vector<icu::UnicodeString> texts;
  std::ifstream corpus(std::string(IRIDANE_TEST_DATA) + "/corpus-developpement.tsv");
  std::string line;
  for (int row = 0; std::getline(corpus, line); ++row) {
    if (line.empty() || line[0] == '#' || row % 12 != 0) continue;
    texts.push_back(icu::UnicodeString::fromUTF8(line.substr(line.rfind('\t') + 1)).toLower());
  }
  ASSERT_GT(texts.size(), 150u);

  int compared = 0;
  for (const auto& entry : Lexicon::shipped().entries) {
    if (!entry.regex.value_or(false)) continue;
    const icu::UnicodeString written = icu::UnicodeString::fromUTF8(entry.pattern);
    const icu::UnicodeString tree = factorAlternations(written);
    if (tree == written) continue;
    UParseError parseError;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> original(new icu::RegexMatcher(written, UREGEX_CASE_INSENSITIVE, status));
    std::unique_ptr<icu::RegexMatcher> rewritten(new icu::RegexMatcher(tree, UREGEX_CASE_INSENSITIVE, status));
    ASSERT_TRUE(U_SUCCESS(status)) << entry.pattern << " " << u_errorName(status);
    (void)parseError;
    for (const auto& text : texts) {
      original->reset(text);
      rewritten->reset(text);
      const bool found = original->find(0, status);
      ASSERT_EQ(rewritten->find(0, status), found) << entry.pattern << "\n" << utf8(text);
      if (found) {
        EXPECT_EQ(rewritten->start(status), original->start(status)) << entry.pattern << "\n" << utf8(text);
        EXPECT_EQ(rewritten->end(status), original->end(status)) << entry.pattern << "\n" << utf8(text);
      }
    }
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace iridane
