/*
 * Checks TextNormalizer::normalize as a pure function of its input. A table of cases pins down
 * case folding, accent and mark removal, full-width and leet mapping, separator removal between
 * single letters, the collapse of repeated letters, and the reduction of white space. Each case
 * carries a reason that is printed when it fails. Two further tests cover invalid UTF-8 and
 * agreement between calls made on several threads.
 */
#include "Sources/Services/TextNormalizer.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace iridane {
namespace {

// One table row: the input text, the exact expected output, and the reason shown when the
// comparison fails.
struct Case {
  const char* input;
  const char* expected;
  const char* why;
};

class TextNormalizerTest : public ::testing::TestWithParam<Case> {};

TEST_P(TextNormalizerTest, Normalises) {
  EXPECT_EQ(TextNormalizer::normalize(GetParam().input), GetParam().expected) << GetParam().why;
}

// Several rows show the order of steps. "c00l" gives "col" because the zeros become o's before
// doubled letters collapse, and "ß" folds to "ss", which then collapses to "s".
INSTANTIATE_TEST_SUITE_P(
    Cases, TextNormalizerTest,
    ::testing::Values(
        Case{"", "", "empty text"},
        Case{"C’EST NUL", "c'est nul", "case folded, curly apostrophe"},
        Case{"‘citation’", "'citation'", "left quotation mark too"},
        Case{"Élève Ça Noël", "eleve ca noel", "accents removed after decomposition"},
        Case{"ＳＡＬＵＴ", "salut", "full-width letters"},
        Case{"ｈ４ｉｎｅ", "haine", "full-width digits reach the leet table"},
        Case{"h4ine", "haine", "leet digit"},
        Case{"@rn$ €nfin", "arns enfin", "leet symbols"},
        Case{"2 6 8 9", "2 6 8 9", "digits outside the table stay"},
        Case{"c00l", "col", "leet before the collapse"},
        Case{"C.O.N.N.A.R.D", "conard", "separators removed, then the double n collapsed"},
        Case{"s-a-l-e", "sale", "dashes"},
        Case{"x_y z*w", "xy zw", "underscore and star"},
        Case{"f*ck", "f*ck", "the letter after the star does not end a word"},
        Case{"a.b", "ab", "single letters on both sides"},
        Case{"ab.c", "ab.c", "the letter before does not begin a word"},
        Case{"Saaaalut !!!", "salut !!!", "stretched letters collapse, punctuation stays"},
        Case{"elle", "ele", "any double letter collapses"},
        Case{"...", "...", "repeated punctuation kept"},
        Case{"11", "i", "digits made letters collapse"},
        Case{"  trop   de   blancs  ", " trop de blancs ", "white space reduced, not trimmed"},
        Case{"a\t\n b\u00a0\u00a0c", "a b c", "every white-space run"},
        Case{"e\u0301e\u0301", "e", "combining accents removed, then collapsed"},
        Case{"👍🏽👍🏽", "👍🏽👍🏽", "repeated emoji are not letters"},
        Case{"4\ufe0f\u20e3", "4\u20e3", "the variation selector is a mark; the keycap keeps the digit whole"},
        Case{"ß", "s", "full case folding gives ss, then the collapse"}));

TEST(TextNormalizerTest, InvalidUtf8BecomesReplacementCharacters) {
  // The invalid byte is replaced by U+FFFD, and the letters on both sides are kept.
  EXPECT_EQ(TextNormalizer::normalize("a\xFF" "b"), "a\uFFFDb");
}

// Four threads each normalise the same text 200 times and count any result that differs from the
// one computed first on this thread. Concurrent calls must therefore give identical output.
TEST(TextNormalizerTest, ConcurrentCallsAgree) {
  const std::string text = "C.O.N.N.A.R.D Saaaalut ＳＡＬＵＴ h4ine éléphant 👍🏽👍🏽";
  const std::string expected = TextNormalizer::normalize(text);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (TextNormalizer::normalize(text) != expected) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace iridane
