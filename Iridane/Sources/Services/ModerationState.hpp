#pragma once
// What the moderation pass keeps between passes (journal, posts already seen, raid state) and
// what it reads before one (settings, public figures, flagged domains), in the application's
// data folder. Every file is replaced atomically; a file that does not read is an error naming
// it, never silently replaced.

#include "Sources/Models/ModerationSettings.hpp"

#include <deque>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace iridane {

// A file of the pass that cannot be read or written; what() is French and names the file
// (and the key, when one is at fault).
class ModerationFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ModerationState {
  std::vector<JournalEntry> journal;  // oldest first
  RaidDetector raid;

  // Post URIs already decided, oldest first, without repeats.
  bool wasSeen(const std::string& uri) const { return seenSet_.contains(uri); }
  void markSeen(const std::string& uri);
  const std::deque<std::string>& seen() const { return seen_; }

  // Enough to recognise every post of the first pages of a later pass.
  static constexpr std::size_t kSeenLimit = 5000;

 private:
  std::deque<std::string> seen_;
  std::unordered_set<std::string> seenSet_;
};

// The state file's JSON: {"journal": [...], "vus": [...], "raid": {...}}. Strict.
nlohmann::json encodeModerationState(const ModerationState& state);
ModerationState decodeModerationState(const nlohmann::json& json);

// Where the pass's files live: the settings, and beside them "personnalites.json" and
// "domaines-signales.json"; the state in the data folder.
class ModerationFiles {
 public:
  static constexpr const char* kSettingsName = "moderation-reglages.json";
  static constexpr const char* kFiguresName = "personnalites.json";
  static constexpr const char* kDomainsName = "domaines-signales.json";
  static constexpr const char* kStateName = "moderation-etat.json";

  // `dataFolder` holds the state and, unless `settingsFile` is given, the settings.
  explicit ModerationFiles(std::filesystem::path dataFolder, std::optional<std::filesystem::path> settingsFile = {});

  // The application's folder in the data home ($XDG_DATA_HOME/Iridane); nothing without a home.
  static std::optional<std::filesystem::path> defaultDataFolder();

  // Strict. The default settings file is written with the defaults when absent; a file given
  // by the user must exist.
  ModerationSettings loadSettings() const;
  // Empty lists when the files are absent.
  std::vector<PublicFigure> loadFigures() const;
  std::vector<FlaggedDomain> loadDomains() const;

  // A fresh state when the file is absent.
  ModerationState loadState() const;
  void saveState(const ModerationState& state) const;

  const std::filesystem::path& settingsPath() const { return settingsPath_; }
  std::filesystem::path statePath() const { return dataFolder_ / kStateName; }

 private:
  std::filesystem::path dataFolder_;
  std::filesystem::path settingsPath_;
  bool settingsGiven_;
};

}  // namespace iridane
