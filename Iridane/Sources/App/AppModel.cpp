/*
 * Builds the AppModel. The classifier is chosen before the members are set up, so `classifier` and
 * `modelLoaded` always come from one decision. Every category starts under "masquer". The keychain
 * dependency is given to the research client, and it also decides whether an API key is already
 * stored.
 */
#include "AppModel.hpp"

#include "Sources/Services/Lexicon.hpp"
#include "Sources/Services/LexiconClassifier.hpp"

namespace iridane {

std::map<Category, FilterPolicy> AppModel::defaultPolicies() {
  std::map<Category, FilterPolicy> policies;
  for (const Category category : kAllCategories) policies[category] = FilterPolicy::masquer;
  return policies;
}

// Only a path naming an existing regular file is tried, and a filesystem error counts as absent.
// If the model file is missing or `init` yields nothing, the shipped lexicon is used with
// `fromModel` false.
AppModel::Classifier AppModel::loadClassifier(const std::optional<std::filesystem::path>& modelPath) {
  if (modelPath) {
    std::error_code error;
    if (std::filesystem::is_regular_file(*modelPath, error)) {
      if (auto model = CoreMLClassifier::init(*modelPath)) return {std::move(model), true};
    }
  }
  return {std::make_unique<LexiconClassifier>(Lexicon::shipped()), false};
}

namespace {
ResearchService::Configuration researchConfiguration(std::shared_ptr<Keychain> keychain) {
  ResearchService::Configuration configuration;
  configuration.keychain = std::move(keychain);
  return configuration;
}
}  // namespace

AppModel::AppModel() : AppModel(Dependencies{}) {}

AppModel::AppModel(Dependencies dependencies) : AppModel(dependencies, loadClassifier(dependencies.modelPath)) {}

// `dependencies.keychain` is dereferenced here, so it must not be null.
AppModel::AppModel(Dependencies dependencies, Classifier classifier)
    : policies(defaultPolicies()),
      research(std::make_unique<ResearchService>(researchConfiguration(dependencies.keychain))),
      hasAPIKey(APIKeyStore::load(*dependencies.keychain).has_value()),
      modelLoaded(classifier.fromModel),
      client(std::make_unique<BlueskyClient>()),
      classifier(std::move(classifier.classifier)) {}

}  // namespace iridane
