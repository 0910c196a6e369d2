#pragma once
// The moderation engine's state: the signed-in account, the posts last fetched, the journal, the
// watched figures and flagged domains, the settings and policies, what is shared with the
// browser extension, the raid state, and the three working parts (the Bluesky client, the
// classifier in use, the research client). Observed properties tell their observers of each
// real change; constant ones are set once, when the model is built.

#include "Platform/Keychain.hpp"
#include "Shared/YouTubeShared.hpp"
#include "Sources/Models/Models.hpp"
#include "Sources/Models/ModerationSettings.hpp"
#include "Sources/Services/BlueskyClient.hpp"
#include "Sources/Services/CoreMLClassifier.hpp"
#include "Sources/Services/ResearchService.hpp"
#include "Sources/Services/ToxicityClassifier.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace iridane {

// A value whose observers are told when it changes; an assignment of an equal value tells no one.
template <typename T>
class Observed {
 public:
  using Observer = std::function<void(const T&)>;
  // Observing lasts as long as the token.
  using Token = std::shared_ptr<Observer>;

  Observed() = default;
  explicit Observed(T value) : value_(std::move(value)) {}
  Observed(const Observed&) = delete;
  Observed& operator=(const Observed&) = delete;

  const T& get() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

  void set(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    const auto observers = observers_;
    for (const auto& weak : observers) {
      if (const auto observer = weak.lock()) (*observer)(value_);
    }
  }

  [[nodiscard]] Token observe(Observer observer) {
    auto token = std::make_shared<Observer>(std::move(observer));
    observers_.push_back(token);
    return token;
  }

 private:
  T value_{};
  std::vector<std::weak_ptr<Observer>> observers_;
};

class AppModel {
 public:
  struct Dependencies {
    std::shared_ptr<Keychain> keychain = Keychain::standard();
    // The statistical model to load; with none, or one that does not load, the lexicon classifier.
    std::optional<std::filesystem::path> modelPath = CoreMLClassifier::userModelPath();
  };

  AppModel();
  explicit AppModel(Dependencies dependencies);
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  Observed<std::optional<std::string>> handle;
  Observed<std::optional<std::string>> myDID;
  Observed<std::vector<FeedPost>> timeline;
  Observed<std::vector<JournalEntry>> journal;
  Observed<std::vector<PublicFigure>> figures;
  Observed<ModerationSettings> settings;
  Observed<std::vector<BlockedChannel>> youtubeChannels;
  Observed<YouTubeSettings> youtubeSettings;
  Observed<WebSettings> webSettings;
  Observed<std::set<Uuid>> importedYouTubeEvents;
  Observed<std::map<Category, FilterPolicy>> policies;
  Observed<bool> showTutorial{true};
  Observed<bool> showFilterCards{true};
  const std::unique_ptr<const ResearchService> research;
  Observed<std::string> researchModel{kDefaultResearchModel};
  Observed<bool> hasAPIKey;
  Observed<std::vector<FlaggedDomain>> flaggedDomains;
  Observed<std::map<std::string, JournalEntry>> hidden;
  Observed<std::set<std::string>> revealed;
  Observed<bool> isScanning;
  Observed<std::optional<Date>> lastScan;
  Observed<std::optional<std::string>> lastError;
  Observed<RaidDetector> raid;
  const bool modelLoaded;
  const std::unique_ptr<BlueskyClient> client;
  const std::unique_ptr<const ToxicityClassifier> classifier;
  Observed<std::vector<std::string>> processed;
  Observed<std::set<std::string>> processedSet;
  Observed<std::map<std::string, Author>> profileCache;
  Observed<std::optional<ExtensionContact>> extensionContact;

  // Every category under "masquer" until the user chooses otherwise.
  static std::map<Category, FilterPolicy> defaultPolicies();

 private:
  struct Classifier {
    std::unique_ptr<const ToxicityClassifier> classifier;
    bool fromModel = false;
  };
  AppModel(Dependencies dependencies, Classifier classifier);
  static Classifier loadClassifier(const std::optional<std::filesystem::path>& modelPath);
};

}  // namespace iridane
