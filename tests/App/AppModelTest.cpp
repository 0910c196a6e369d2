// The engine's state record, built in a private keyring with and without a model file.

#include "Sources/App/AppModel.hpp"
#include "Sources/Services/LexiconClassifier.hpp"
#include "Sources/Services/ModelTrainer.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace iridane {
namespace {

namespace fs = std::filesystem;

// Each test starts without a stored key, because `SetUp` removes it from the standard keychain
// before the test body runs.
class AppModelTest : public ::testing::Test {
 protected:
  void SetUp() override { keychain->remove(APIKeyStore::kService, APIKeyStore::kAccount); }

  // A null path means no model file is given at all; a path may name a file that is absent or
  // invalid.
  AppModel::Dependencies dependencies(std::optional<fs::path> model) const { return {keychain, std::move(model)}; }

  std::shared_ptr<Keychain> keychain = Keychain::standard();
  testing::TempDir directory;
};

// With the model file absent, the engine falls back to the lexicon classifier. That classifier
// still catches the digit-disguised insult "c0nn4rd" and ranks `insulte` first.
TEST_F(AppModelTest, BuiltWithoutAModelFile) {
  const AppModel model(dependencies(directory / "absent.ftz"));
  EXPECT_FALSE(model.modelLoaded);
  ASSERT_NE(dynamic_cast<const LexiconClassifier*>(model.classifier.get()), nullptr);
  const auto detections = model.classifier->analyze("Espèce de c0nn4rd");
  ASSERT_FALSE(detections.empty());
  EXPECT_EQ(detections.front().category, Category::insulte);

  // Defaults everywhere; no account, no key.
  EXPECT_FALSE(model.hasAPIKey.get());
  EXPECT_EQ(model.client->session(), std::nullopt);
  EXPECT_EQ(model.handle.get(), std::nullopt);
  EXPECT_EQ(model.settings.get(), ModerationSettings{});
  EXPECT_EQ(model.youtubeSettings.get(), YouTubeSettings{});
  EXPECT_EQ(model.webSettings.get(), WebSettings{});
  // There is one policy per category, and every one starts as `masquer`.
  EXPECT_EQ(model.policies->size(), kAllCategories.size());
  for (const auto& [category, policy] : model.policies.get()) EXPECT_EQ(policy, FilterPolicy::masquer);
  EXPECT_EQ(model.researchModel.get(), "claude-sonnet-4-5");
  EXPECT_TRUE(model.showTutorial.get());
  EXPECT_TRUE(model.timeline->empty() && model.journal->empty() && model.processed->empty());
  EXPECT_FALSE(model.raid->isActive(now()));
  EXPECT_EQ(model.extensionContact.get(), std::nullopt);
}

TEST_F(AppModelTest, BuiltWithAModelFileAndAKey) {
  // The key is stored before the model is built, which is why `hasAPIKey` reads true.
  ASSERT_TRUE(keychain->store(APIKeyStore::kService, APIKeyStore::kAccount, "Iridane : clé", "sk-test"));
  {
    std::ofstream corpus(directory / "corpus.txt");
    // Eight rounds of two lines give 16 labelled examples, eight `menace` and eight `neutre`.
    for (int round = 0; round < 8; ++round) {
      corpus << "__label__menace je vais te tuer ce soir\n__label__neutre il fait beau aujourd'hui\n";
    }
  }
  TrainingOptions options;
  options.dimension = 8;
  options.buckets = 2000;
  options.threads = 1;
  options.cutoff = 1000;
  // Writes `modele.ftz`, the file the next `AppModel` loads.
  trainModel(directory / "corpus.txt", directory / "modele.ftz", options);

  const AppModel model(dependencies(directory / "modele.ftz"));
  EXPECT_TRUE(model.modelLoaded);
  // A loaded model puts the CoreML classifier in place of the lexicon one.
  EXPECT_NE(dynamic_cast<const CoreMLClassifier*>(model.classifier.get()), nullptr);
  EXPECT_TRUE(model.hasAPIKey.get());

  // A file that is not a model leaves the lexicon classifier in charge.
  std::ofstream(directory / "abime.ftz") << "pas un modèle";
  const AppModel fallback(dependencies(directory / "abime.ftz"));
  EXPECT_FALSE(fallback.modelLoaded);
  EXPECT_NE(dynamic_cast<const LexiconClassifier*>(fallback.classifier.get()), nullptr);
}

// Observers fire only when a set changes the value. Two sets of true in a row give one call, so
// the calls are exactly {true, false}.
TEST_F(AppModelTest, ObserversHearRealChangesOnly) {
  AppModel model(dependencies(std::nullopt));
  std::vector<bool> heard;
  auto token = model.isScanning.observe([&](bool scanning) { heard.push_back(scanning); });
  model.isScanning.set(true);
  model.isScanning.set(true);
  model.isScanning.set(false);
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));

  int settingsChanges = 0;
  auto settingsToken = model.settings.observe([&](const ModerationSettings&) { ++settingsChanges; });
  auto settings = model.settings.get();
  // Setting the unchanged settings is silent. Only the `maskThreshold` change counts, giving 1.
  model.settings.set(settings);
  settings.maskThreshold = 0.7;
  model.settings.set(settings);
  EXPECT_EQ(settingsChanges, 1);

  // Resetting the token unsubscribes. The next set is a real change from false to true, yet it is
  // no longer heard and the size stays 2.
  token.reset();
  model.isScanning.set(true);
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
}  // namespace iridane
