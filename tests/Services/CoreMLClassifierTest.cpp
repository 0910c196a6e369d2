/*
 * Tests CoreMLClassifier's pure rules, which turn label hypotheses into Detection values and cut
 * texts to a prefix counted in user-perceived characters. It then tests the classifier with a tiny
 * model that a suite fixture trains once with trainModel. SetUpTestSuite writes a labelled corpus
 * into a temporary directory, trains modele.ftz and keeps the TrainingReport in static pointers
 * that every fixture test reads and TearDownTestSuite frees. The model tests cover analysis, the
 * 1000-character limit, concurrent use and refusal of missing, cut or foreign files, and a last
 * test covers the trainer's label checks.
 */
#include "Sources/Services/CoreMLClassifier.hpp"

#include "Sources/Services/ModelTrainer.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <thread>

namespace iridane {
namespace {

namespace fs = std::filesystem;
using Hypotheses = std::vector<std::pair<double, std::string>>;

// Default rules: a floor of 0.3 that itself passes, neutre and unknown labels dropped, NaN
// skipped, scores capped at 0.8, and results sorted by descending score.
TEST(CoreMLClassifierRulesTest, HypothesesBecomeDetections) {
  const struct {
    const char* name;
    Hypotheses hypotheses;
    std::vector<Detection> expected;
  } cases[] = {
      {"neutre and low labels give nothing", {{0.7, "neutre"}, {0.2, "racisme"}, {0.1, "menace"}}, {}},
      {"a label outside the categories is ignored", {{0.9, "autre"}, {0.05, "neutre"}}, {}},
      {"the floor itself passes",
       {{0.3, "menace"}},
       {{Category::menace, 0.3, "analyse du sens par le modèle, probabilité 30 %"}}},
      {"just below the floor gives nothing", {{0.299, "menace"}, {0.26, "haine"}}, {}},
      {"not a number is skipped", {{std::nan(""), "menace"}}, {}},
      {"the ceiling caps the score, not the percentage",
       {{0.873, "racisme"}},
       {{Category::racisme, 0.8, "analyse du sens par le modèle, probabilité 87 %"}}},
      {"halves round away from zero", {{0.125, "haine"}}, {}},
      {"sorted by score",
       {{0.35, "insulte"}, {0.6, "haine"}, {0.05, "neutre"}},
       {{Category::haine, 0.6, "analyse du sens par le modèle, probabilité 60 %"},
        {Category::insulte, 0.35, "analyse du sens par le modèle, probabilité 35 %"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(CoreMLClassifier::detections(c.hypotheses), c.expected) << c.name;

  // With a floor low enough to let them through: the trigger's rounding.
  const auto rounded =
      CoreMLClassifier::detections({{0.125, "haine"}, {0.994, "menace"}, {0.005, "insulte"}}, 0.0, 1.0);
  ASSERT_EQ(rounded.size(), 3u);
  EXPECT_EQ(rounded[0].trigger, "analyse du sens par le modèle, probabilité 99 %");
  EXPECT_EQ(rounded[1].trigger, "analyse du sens par le modèle, probabilité 13 %");
  EXPECT_EQ(rounded[2].trigger, "analyse du sens par le modèle, probabilité 1 %");
}

// prefix keeps at most the given number of user-perceived characters and returns a shorter text
// unchanged.
TEST(CoreMLClassifierRulesTest, PrefixCountsUserPerceivedCharacters) {
  EXPECT_EQ(CoreMLClassifier::prefix("court", 1000), "court");
  const std::string longText(5000, 'a');
  EXPECT_EQ(CoreMLClassifier::prefix(longText, 1000), std::string(1000, 'a'));
  // An accented letter written as e + combining accent, and a family emoji of seven code
  // points, each count as one character and are never split.
  const std::string accented = std::string(999, 'a') + "e\u0301" + std::string(100, 'b');
  // 999 letters plus the accented cluster reach exactly 1000, so the whole cluster is kept and the
  // tail dropped.
  EXPECT_EQ(CoreMLClassifier::prefix(accented, 1000), std::string(999, 'a') + "e\u0301");
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  const std::string withEmoji = std::string(999, 'a') + family + "zzz";
  EXPECT_EQ(CoreMLClassifier::prefix(withEmoji, 1000), std::string(999, 'a') + family);
  // Each é is two UTF-8 bytes but one character, so the expected prefix is 2000 bytes long.
  std::string french;
  for (int i = 0; i < 1200; ++i) french += "é";
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "é";
  EXPECT_EQ(CoreMLClassifier::prefix(french, 1000), expected);
}

// A tiny model trained once for the suite: small dimension and buckets, so it takes a second.
class CoreMLClassifierModelTest : public ::testing::Test {
 protected:
  // Runs once before the suite's tests; the static pointers keep the directory and report alive
  // until TearDownTestSuite.
  static void SetUpTestSuite() {
    directory_ = new testing::TempDir;
    std::ofstream corpus(*directory_ / "corpus.txt");
    const char* hateful[] = {"je vais te tuer",    "je vais te buter ce soir", "tu vas crever",
                             "on va te retrouver", "je te tuerai demain",      "tu vas mourir"};
    const char* harmless[] = {"bonne journee",       "il fait beau",         "merci beaucoup",
                              "joyeux anniversaire", "le match etait super", "on mange ensemble"};
    // Six threat texts and six harmless texts written eight times each give 96 labelled lines.
    for (int round = 0; round < 8; ++round) {
      for (const char* text : hateful) corpus << "__label__menace " << text << "\n";
      for (const char* text : harmless) corpus << "__label__neutre " << text << "\n";
    }
    corpus.close();
    // Small dimension and buckets keep training quick.
    TrainingOptions options;
    options.dimension = 8;
    options.buckets = 2000;
    options.epochs = 30;
    options.learningRate = 1.0;
    options.threads = 1;
    options.cutoff = 1000;
    // trainModel writes the model file and returns the report the tests read.
    report_ = new TrainingReport(trainModel(*directory_ / "corpus.txt", *directory_ / "modele.ftz", options));
  }
  static void TearDownTestSuite() {
    delete report_;
    delete directory_;
  }
  static fs::path model() { return *directory_ / "modele.ftz"; }

  static testing::TempDir* directory_;
  static TrainingReport* report_;
};

testing::TempDir* CoreMLClassifierModelTest::directory_ = nullptr;
TrainingReport* CoreMLClassifierModelTest::report_ = nullptr;

TEST_F(CoreMLClassifierModelTest, TrainsAQuantisedModelAndReportsHeldOutScores) {
  // All 96 lines are either used for training or held out; the held-out count here is 9.
  EXPECT_EQ(report_->trainingTexts + report_->heldOutTexts, 96u);
  EXPECT_EQ(report_->heldOutTexts, 9u);
  EXPECT_GT(report_->modelBytes, 0u);
  EXPECT_LT(report_->modelBytes, 4u * 1024 * 1024);
  ASSERT_EQ(report_->labels.size(), 2u);
  // Both labels are reported, menace before neutre.
  EXPECT_EQ(report_->labels[0].label, "menace");
  EXPECT_EQ(report_->labels[1].label, "neutre");
}

// A threat text gives one menace detection whose score stays at or under the cap, and a harmless
// text gives none.
TEST_F(CoreMLClassifierModelTest, AnalyzesWithTheModel) {
  const auto classifier = CoreMLClassifier::init(model());
  ASSERT_TRUE(classifier);
  const auto threat = classifier->analyze("je vais te tuer");
  ASSERT_EQ(threat.size(), 1u);
  EXPECT_EQ(threat[0].category, Category::menace);
  EXPECT_LE(threat[0].score, CoreMLClassifier::kCeiling);
  EXPECT_TRUE(threat[0].trigger.starts_with("analyse du sens par le modèle, probabilité "));
  EXPECT_TRUE(classifier->analyze("merci beaucoup").empty()) << "neutre gives nothing";

  // Only the first 1000 characters are read: what comes after cannot change the verdict.
  const std::string padded = std::string(1000, 'x') + " je vais te tuer";
  // Without truncation, the tail changes the model's hypotheses; this guard makes the next
  // equality meaningful.
  ASSERT_NE(classifier->labelHypotheses(padded, 4), classifier->labelHypotheses(std::string(1000, 'x'), 4))
      << "the tail must matter to the model for this check to mean anything";
  // analyze reads only the first 1000 characters, so the padded text gets the same verdict as the
  // padding alone.
  EXPECT_EQ(classifier->analyze(padded), classifier->analyze(std::string(1000, 'x')));
}

// Expected results are computed on one thread first; four threads then repeat each analysis 200
// times and count any difference.
TEST_F(CoreMLClassifierModelTest, ConcurrentAnalysesAgree) {
  const auto classifier = CoreMLClassifier::init(model());
  ASSERT_TRUE(classifier);
  const std::vector<std::string> texts = {"je vais te tuer", "il fait beau", "tu vas crever", "bonjour"};
  std::vector<std::vector<Detection>> expected;
  for (const auto& text : texts) expected.push_back(classifier->analyze(text));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        for (std::size_t j = 0; j < texts.size(); ++j) {
          if (classifier->analyze(texts[j]) != expected[j]) ++mismatches;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
}

// Every bad file must make init return nothing, never a classifier.
TEST_F(CoreMLClassifierModelTest, MissingTruncatedAndForeignFilesLoadNothing) {
  testing::TempDir dir;
  EXPECT_FALSE(CoreMLClassifier::init(dir / "absent.ftz"));
  // A directory is refused like a missing file.
  EXPECT_FALSE(CoreMLClassifier::init(dir.path()));

  std::ifstream in(model(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::mt19937 random(7);
  // Fixed cuts include the empty file and the file missing only its last byte.
  std::vector<std::size_t> cuts = {0, 3, 8, 40, 64, 100, bytes.size() / 2, bytes.size() - 1};
  // The random cuts come from a fixed seed, so failures reproduce; each cut is shorter than the
  // file.
  for (int i = 0; i < 40; ++i) cuts.push_back(random() % bytes.size());
  for (const std::size_t cut : cuts) {
    std::ofstream(dir / "tronque.ftz", std::ios::binary) << bytes.substr(0, cut);
    EXPECT_FALSE(CoreMLClassifier::init(dir / "tronque.ftz")) << "cut at " << cut;
  }
  std::string random_bytes(4096, '\0');
  for (auto& byte : random_bytes) byte = static_cast<char>(random());
  std::ofstream(dir / "bruit.ftz", std::ios::binary) << random_bytes;
  EXPECT_FALSE(CoreMLClassifier::init(dir / "bruit.ftz"));
  // The right header followed by nonsense sizes.
  std::string header = bytes.substr(0, 64);
  std::ofstream(dir / "entete.ftz", std::ios::binary) << header << std::string(1024, '\xff');
  EXPECT_FALSE(CoreMLClassifier::init(dir / "entete.ftz"));
  std::ofstream(dir / "texte.ftz") << "ceci n'est pas un modèle";
  EXPECT_FALSE(CoreMLClassifier::init(dir / "texte.ftz"));
}

// The trainer accepts only the fifteen categories and neutre, names the line and label it refuses,
// and writes no model on failure.
TEST(ModelTrainerTest, RefusesLabelsOutsideTheCategories) {
  testing::TempDir dir;
  std::ofstream(dir / "corpus.txt")
      << "__label__menace je vais te tuer\n\n__label__neutre bonjour\n__label__spam gagnez\n";
  try {
    trainModel(dir / "corpus.txt", dir / "m.ftz");
    FAIL() << "a foreign label was accepted";
  } catch (const TrainingError& error) {
    EXPECT_STREQ(error.what(),
                 "ligne 4 : étiquette inconnue « spam » (attendu : une des quinze catégories ou « neutre »)");
  }
  // A line without a label is refused too.
  std::ofstream(dir / "sans.txt") << "__label__menace je vais te tuer\nbonjour\n";
  EXPECT_THROW(trainModel(dir / "sans.txt", dir / "m.ftz"), TrainingError);
  EXPECT_THROW(trainModel(dir / "absent.txt", dir / "m.ftz"), TrainingError);
  // None of the three failed trainings left a model file behind.
  EXPECT_FALSE(fs::exists(dir / "m.ftz"));
}

}  // namespace
}  // namespace iridane
