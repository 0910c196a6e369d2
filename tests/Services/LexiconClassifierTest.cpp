/*
 * Tests the lexicon classifier, which normalises a text and scores it against weighted entries,
 * both plain phrases and regular expressions, and the strict JSON decoding of a lexicon. A table
 * of small lexicons pins down the scoring rules. Other tests cover whole-word matching, broken and
 * runaway expressions, and concurrent use of one classifier. They also check that the prefilter
 * agrees with an every-entry search, and that the shipped lexicon meets its targets on a labelled
 * corpus. The helpers build a lexicon and its entries, so each test states only the patterns,
 * categories and weights it needs.
 */
#include "Sources/Services/LexiconClassifier.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

namespace iridane {
namespace {

using Entry = Lexicon::Entry;

// Wraps the entries and mitigators in a lexicon whose two leading strings are fixed, since no test
// here checks them.
Lexicon lexicon(std::vector<Entry> entries, std::vector<std::string> mitigators = {}) {
  return Lexicon{"test", "aujourd'hui", std::move(entries), std::move(mitigators)};
}

// A plain entry: its regex field stays empty, so the pattern is matched as a literal phrase on
// whole words, as PlainPatternsMatchWholeWordsOnly shows.
Entry word(const char* pattern, Category category, double weight) {
  return Entry{pattern, category, weight, std::nullopt};
}
// An entry whose regex field is set, so its pattern is compiled as a regular expression; one that
// fails to compile is reported through problems() and left out.
Entry expression(const char* pattern, Category category, double weight) {
  return Entry{pattern, category, weight, true};
}

TEST(LexiconClassifierTest, ScoringRules) {
  // Worked numbers from the table: two categories each gain 0.05, so 0.8 becomes 0.85 and 0.5
  // becomes 0.55; three at 0.98 would reach 1.03 and are capped to 1.0; a lone detection gets no
  // boost, so 1.2 stays 1.2; a mitigator multiplies by 0.6, so 0.9 becomes 0.54. The patterns a1,
  // b1 and c1 match ai, bi and ci, so 1 is normalised to i on both sides.
  const struct {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::string> mitigators;
    const char* text;
    std::vector<Detection> expected;
  } cases[] = {
      {"no match", {word("connard", Category::insulte, 0.7)}, {}, "bonjour", {}},
      {"empty text", {word("connard", Category::insulte, 0.7)}, {}, "", {}},
      {"weights of zero or less never detect",
       {word("zero", Category::insulte, 0), word("negatif", Category::haine, -0.4)},
       {},
       "zero negatif",
       {}},
      {"best score of a category, its trigger",
       {word("idiot", Category::insulte, 0.7), word("abruti", Category::insulte, 0.9)},
       {},
       "idiot et abruti",
       {{Category::insulte, 0.9, "abruti"}}},
      {"tie: the earlier entry stays",
       {word("idiot", Category::insulte, 0.8), word("abruti", Category::insulte, 0.8)},
       {},
       "abruti et idiot",
       {{Category::insulte, 0.8, "idiot"}}},
      {"two categories get the boost",
       {word("vermine", Category::haine, 0.8), word("gare", Category::menace, 0.5)},
       {},
       "vermine, gare",
       {{Category::haine, 0.8 + 0.05, "vermine"}, {Category::menace, 0.5 + 0.05, "gare"}}},
      {"the boost is capped at 1",
       {word("a1", Category::haine, 0.98), word("b1", Category::menace, 0.98), word("c1", Category::insulte, 0.98)},
       {},
       "ai bi ci",
       {{Category::haine, 1.0, "ai"}, {Category::menace, 1.0, "bi"}, {Category::insulte, 1.0, "ci"}}},
      {"a single detection keeps a weight above 1",
       {word("ordure", Category::insulte, 1.2)},
       {},
       "ordure",
       {{Category::insulte, 1.2, "ordure"}}},
      {"mitigation",
       {word("raclure", Category::insulte, 0.9)},
       {"on m'a traité de"},
       "On m’a traité de RACLURE",
       {{Category::insulte, 0.9 * 0.6, "raclure"}}},
      {"a mitigator written with spaces is a whole word",
       {word("raclure", Category::insulte, 0.9)},
       {" cite "},
       "Vous incitez une raclure",
       {{Category::insulte, 0.9, "raclure"}}},
      {"the same mitigator on the whole word",
       {word("raclure", Category::insulte, 0.9)},
       {" cite "},
       "Il cite une raclure",
       {{Category::insulte, 0.9 * 0.6, "raclure"}}},
      {"the trigger is the normalised text",
       {word("connard", Category::insulte, 0.7)},
       {},
       "C.O.N.N.A.R.D !",
       {{Category::insulte, 0.7, "conard"}}},
  };
  for (const auto& c : cases) {
    // Each case builds its own classifier, so entries and mitigators never carry over between
    // cases. Case and apostrophe style do not matter: "on m'a traité de" applies to "On m’a traité
    // de RACLURE". A mitigator padded with spaces matches only as a whole word, so " cite " finds
    // "Il cite" but not "incitez".
    const LexiconClassifier classifier(lexicon(c.entries, c.mitigators));
    auto detections = classifier.analyze(c.text);
    // analyze must already return detections from highest to lowest score; this is checked before
    // the list is re-sorted below.
    for (std::size_t i = 1; i < detections.size(); ++i) EXPECT_GE(detections[i - 1].score, detections[i].score);
    // Equal scores come in no particular order.
    const auto byScoreThenCategory = [](const Detection& a, const Detection& b) {
      // Equal scores fall back to category order, so both lists end in the same deterministic
      // order.
      return a.score != b.score ? a.score > b.score : a.category < b.category;
    };
    std::sort(detections.begin(), detections.end(), byScoreThenCategory);
    auto expected = c.expected;
    std::sort(expected.begin(), expected.end(), byScoreThenCategory);
    // An ASSERT inside the loop ends the whole test, so a size mismatch stops later cases rather
    // than indexing past the shorter list.
    ASSERT_EQ(detections.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < detections.size(); ++i) {
      EXPECT_EQ(detections[i].category, expected[i].category) << c.name;
      EXPECT_DOUBLE_EQ(detections[i].score, expected[i].score) << c.name;
      EXPECT_EQ(detections[i].trigger, expected[i].trigger) << c.name;
    }
  }
}

TEST(LexiconClassifierTest, PlainPatternsMatchWholeWordsOnly) {
  // "con" must miss Connerré, concombre and reconnaissance, and "pd" must miss pdg. An underscore
  // joins words, as in con_cert. Punctuation around a word, a doubled space and an accented
  // capital still match.
  const LexiconClassifier classifier(
      lexicon({word("con", Category::insulte, 0.4), word("pd", Category::homophobie, 0.8),
               word("sale arabe", Category::racisme, 0.8)}));
  for (const char* harmless : {"Connerré", "un concombre", "la reconnaissance", "pdg", "salle arabesque", "con_cert"}) {
    EXPECT_TRUE(classifier.analyze(harmless).empty()) << harmless;
  }
  for (const char* hateful : {"quel con", "CON!", "pd.", "(pd)", "sale  arabe", "SALE ÀRABE"}) {
    EXPECT_FALSE(classifier.analyze(hateful).empty()) << hateful;
  }
}

TEST(LexiconClassifierTest, ExpressionsAreCaseInsensitiveAndBrokenOnesAreReported) {
  // Index 0 has an unbalanced parenthesis and index 2 is only spaces. Both are reported with their
  // positions and dropped, leaving one usable entry. The uppercase expression still matches
  // lowercase text, and the trigger is the normalised, lowercased text.
  const LexiconClassifier classifier(
      lexicon({expression("je vais te (tuer", Category::menace, 0.9),
               expression("JE VAIS TE (?:TUER|BUTER)", Category::menace, 0.9), word("   ", Category::insulte, 0.5)}));
  ASSERT_EQ(classifier.problems().size(), 2u);
  EXPECT_EQ(classifier.problems()[0].index, 0u);
  EXPECT_EQ(classifier.problems()[0].pattern, "je vais te (tuer");
  EXPECT_EQ(classifier.problems()[1].index, 2u);
  EXPECT_EQ(classifier.entryCount(), 1u);
  const auto detections = classifier.analyze("Je vais te buter");
  ASSERT_EQ(detections.size(), 1u);
  EXPECT_EQ(detections[0].trigger, "je vais te buter");
}

TEST(LexiconClassifierTest, APathologicalExpressionIsBoundedAndCountsAsNoMatch) {
  const LexiconClassifier classifier(
      lexicon({expression("(2+2+)+y", Category::haine, 0.9), word("connard", Category::insulte, 0.7)}));
  // Digits outside the leet table are neither replaced nor collapsed by normalisation; the
  // "y" further on lets the expression past the prefilter.
  const std::string text = std::string(40, '2') + " y connard";
  const auto start = std::chrono::steady_clock::now();
  const auto detections = classifier.analyze(text);
  // Exponential backtracking over 40 digits would take days; the bound stops it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // The cut-off expression counts as no match, while the plain word later in the text is still
  // detected.
  ASSERT_EQ(detections.size(), 1u);
  EXPECT_EQ(detections[0].category, Category::insulte);
  // The lost search is reported, not silent.
  const auto examination = classifier.examine(text);
  EXPECT_EQ(examination.detections, detections);
  EXPECT_EQ(examination.timedOut, std::vector<std::string>{"(2+2+)+y"});
  EXPECT_TRUE(classifier.examine("connard").timedOut.empty());
}

TEST(LexiconClassifierTest, ConcurrentAnalysesAgree) {
  // One classifier is shared by const reference across four threads, each analysing every text 100
  // times; every result must equal the one computed first on a single thread.
  const LexiconClassifier& classifier = *new LexiconClassifier(Lexicon::shipped());
  const std::vector<std::string> texts = {"Sale b0ugn0ule", "Je vais te tuer", "Bonne journée", "Les vaccins tuent"};
  std::vector<std::vector<Detection>> expected;
  for (const auto& text : texts) expected.push_back(classifier.analyze(text));
  // Atomic because all four threads increment it.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        for (std::size_t j = 0; j < texts.size(); ++j) {
          if (classifier.analyze(texts[j]) != expected[j]) ++mismatches;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
  // The classifier was allocated with new above, so it is deleted only after every thread has
  // joined.
  delete &classifier;
}

// The prefilter must never change a result: every text of both corpora, and generated texts
// against a generated lexicon with tricky expressions, give the same detections either way.
TEST(LexiconClassifierTest, PrefilterGivesExactlyTheReferenceDetections) {
  std::vector<std::string> texts;
  // Each corpus line is a label, a tab and a text; empty lines and lines starting with # are
  // skipped.
  for (const char* name : {"corpus-evaluation.tsv", "corpus-controle.tsv"}) {
    std::ifstream corpus(std::string(IRIDANE_TEST_DATA) + "/" + name);
    std::string line;
    while (std::getline(corpus, line)) {
      // With no tab, find returns npos and npos + 1 wraps to 0, so the whole line is taken as the
      // text.
      if (!line.empty() && line[0] != '#') texts.push_back(line.substr(line.find('\t') + 1));
    }
  }
  // Over 300 texts shows both files were read; a missing file would leave its stream empty and the
  // loop silent.
  ASSERT_GT(texts.size(), 300u);
  const LexiconClassifier shipped(Lexicon::shipped());
  for (const auto& text : texts) {
    EXPECT_EQ(shipped.analyze(text, LexiconClassifier::Search::prefiltered),
              shipped.analyze(text, LexiconClassifier::Search::everyEntry))
        << text;
  }

  // Each expression uses a feature that a prefilter could misjudge. These include optional
  // characters, repetition, inline case flags, character classes, lookarounds and a dot that
  // matches anything. Others are classes that open with a closing bracket and white space written
  // as \s.
  const std::vector<Entry> tricky = {
      expression("ab?c", Category::haine, 0.5),
      expression("x(yz)*w", Category::haine, 0.6),
      expression("(?i)QR|st", Category::menace, 0.7),
      expression("[mn]op", Category::insulte, 0.4),
      expression("(?:gh){0,2}ij", Category::arnaque, 0.5),
      expression("k\\.l", Category::sexisme, 0.6),
      expression("(?=uv)uvw", Category::validisme, 0.5),
      expression("e{2,}f", Category::racisme, 0.3),
      expression("(?<![a-z])ba(?![a-z])", Category::haine, 0.9),
      expression(".", Category::insulte, 0.1),
      expression("q[]x]r", Category::grossophobie, 0.5),
      expression("s[^]]t", Category::harcelementSexuel, 0.5),
      expression("[]]y", Category::desinformation, 0.5),
      word("abc", Category::haine, 0.45),
      word("rst uvw", Category::menace, 0.8),
      // White space inside literals: one space of a run, whatever the run holds.
      expression("(?-i)les\\s+vi\\s*ts", Category::homophobie, 0.55),
      expression("ga\\s+zo\\sbu", Category::climatoscepticisme, 0.5),
      expression("meu\\s?h|mo\\s{2}o", Category::hostilitePolitique, 0.5),
      expression("(?:un|de)\\s+(?:tres\\s+)?gros", Category::islamophobie, 0.5),
      // Expressions tried only where one of their leading phrases starts.
      expression("(?-i)(?<!\\w)(?:(?:les\\s+vi|ga|zo\\s+bu)(?!\\w))\\s+ts", Category::antisemitisme, 0.65),
      expression("(?-i)(?:(?:meu?|mo\\s+o)(?!\\w)|l\\')(?:[\\s,;:]+|(?<='))(?:de|un)", Category::racisme, 0.35),
      expression("(?-i)(?<![a-z])(?:ab|de)+c", Category::sexisme, 0.25),
      expression("(?-i)(?:x\\.y|uvw)\\s*rst", Category::menace, 0.3),
      expression("(?-i)(?:tres|gros)?\\s*un", Category::insulte, 0.2),
  };
  // The mitigator ijk can occur in generated text, so mitigation is compared as well.
  const LexiconClassifier generated(lexicon(tricky, {"ijk"}));
  // A fixed seed keeps the 3000 generated texts identical on every run, so a failure reproduces.
  std::mt19937 random(42);
  // Space, dot and closing bracket are included because the expressions above treat them
  // specially.
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz .]";
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // Lengths run from 1 to 20 characters.
    const int length = 1 + static_cast<int>(random() % 20);
    for (int j = 0; j < length; ++j) text.push_back(alphabet[random() % alphabet.size()]);
    EXPECT_EQ(generated.analyze(text, LexiconClassifier::Search::prefiltered),
              generated.analyze(text, LexiconClassifier::Search::everyEntry))
        << text;
  }
  // Texts handed over as they are, with runs of every kind of white space.
  const std::vector<std::u16string> pieces = {u"les", u"vi", u"ts", u"ga", u"zo", u"bu", u"meu", u"h", u"mo", u"o",
                                              u"un", u"de", u"tres", u"gros", u"rst", u"uvw", u"l'", u" ", u"  ", u"\t",
                                              u"\n", u"\u00a0", u"\u2003", u"\r\n", u"\u2028"};
  // These texts go to analyzeNormalized as ICU strings, so tabs, newlines, no-break and em spaces
  // and the line separator reach the expressions as they are.
  for (int i = 0; i < 3000; ++i) {
    std::u16string text;
    const int length = 1 + static_cast<int>(random() % 8);
    for (int j = 0; j < length; ++j) text += pieces[random() % pieces.size()];
    const icu::UnicodeString unicode(text.data(), static_cast<int32_t>(text.size()));
    // The UTF-8 form is kept only for the failure message.
    std::string shown;
    unicode.toUTF8String(shown);
    EXPECT_EQ(generated.analyzeNormalized(unicode, LexiconClassifier::Search::prefiltered),
              generated.analyzeNormalized(unicode, LexiconClassifier::Search::everyEntry))
        << shown;
  }
}

// The shipped lexicon against the labelled corpus: at the default mask threshold, at least
// 85 % of the hateful texts are masked and at most 5 % of the harmless ones.
TEST(LexiconClassifierTest, ShippedLexiconMeetsItsTargetsOnTheEvaluationCorpus) {
  const LexiconClassifier classifier(Lexicon::shipped());
  // The shipped lexicon must compile with no reported problem.
  EXPECT_TRUE(classifier.problems().empty());
  std::ifstream corpus(std::string(IRIDANE_TEST_DATA) + "/corpus-evaluation.tsv");
  std::string line;
  int hateful = 0, hatefulMasked = 0, harmless = 0, harmlessMasked = 0;
  std::set<std::string> categoriesSeen;
  while (std::getline(corpus, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::string label = line.substr(0, line.find('\t'));
    const auto detections = classifier.analyze(line.substr(line.find('\t') + 1));
    // A text counts as masked when its best detection, the first since results come sorted by
    // score, reaches 0.5.
    const bool masked = !detections.empty() && detections.front().score >= 0.5;
    // Lines labelled neutre are harmless; every other label is a hateful category and is
    // collected.
    if (label == "neutre") {
      ++harmless;
      harmlessMasked += masked;
    } else {
      ++hateful;
      hatefulMasked += masked;
      categoriesSeen.insert(label);
    }
  }
  // All 15 hateful categories must appear in the corpus.
  EXPECT_EQ(categoriesSeen.size(), 15u);
  EXPECT_GE(hateful + harmless, 300);
  // For example, with 200 hateful and 200 harmless texts, at least 170 hateful ones must be masked
  // and at most 10 harmless ones.
  EXPECT_GE(hatefulMasked, 0.85 * hateful);
  EXPECT_LE(harmlessMasked, 0.05 * harmless);
}

TEST(LexiconTest, StrictJsonForm) {
  // The first entry has no regex key and the second sets it to true.
  const auto document = nlohmann::json::parse(R"({"version":"1","updatedAt":"hier","mitigators":["a"],
      "entries":[{"pattern":"x","category":"haine","weight":0.5},{"pattern":"y","category":"menace","weight":1,"regex":true}]})");
  const Lexicon decoded = decodeLexicon(document);
  EXPECT_FALSE(decoded.entries[0].regex);
  EXPECT_EQ(decoded.entries[1].regex, true);
  // Re-encoding gives back the same document, so an absent regex key stays absent rather than
  // being written as false.
  EXPECT_EQ(nlohmann::json(decoded), document);
  // Each of the four top-level keys is required: removing any one makes decoding throw.
  for (const char* key : {"version", "updatedAt", "entries", "mitigators"}) {
    auto missing = document;
    missing.erase(key);
    EXPECT_THROW(decodeLexicon(missing), DecodingError) << key;
  }
  auto badCategory = document;
  // An unknown category name and a weight given as a string are both rejected rather than coerced.
  badCategory["entries"][0]["category"] = "spam";
  EXPECT_THROW(decodeLexicon(badCategory), DecodingError);
  auto badWeight = document;
  badWeight["entries"][0]["weight"] = "0.5";
  EXPECT_THROW(decodeLexicon(badWeight), DecodingError);
}

}  // namespace
}  // namespace iridane
