#pragma once
// The user's choices for the Bluesky moderation engine, and the running state of raid
// detection that those choices govern.

#include "Models.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <vector>

namespace iridane {

struct ModerationSettings {
  double maskThreshold = 0.5;        // score from which an item is masked
  double autoBlockThreshold = 0.85;  // score from which the author is blocked automatically
  bool autoBlockEnabled = true;
  bool preferMute = false;  // mute instead of blocking
  std::int64_t strikesBeforeBlock = 1;
  std::set<Category> autoBlockCategories{Category::racisme, Category::antisemitisme, Category::islamophobie,
                                         Category::sexisme, Category::homophobie,    Category::harcelementSexuel,
                                         Category::haine,   Category::menace};
  bool scanTimeline = true;
  bool scanNotifications = true;
  bool notifyOnMask = false;
  double pollIntervalSeconds = 90;
  double vigilanceBonus = 0.15;  // bonus for figures under the "vigilance" policy
  bool raidEnabled = true;
  double raidWindowMinutes = 30;
  std::int64_t raidMinAccounts = 6;
  double raidSuspiciousRatio = 0.4;
  double raidDurationHours = 6;
  double raidBonus = 0.2;  // added to scores while a raid is active
  std::int64_t raidNewAccountDays = 30;
  bool raidAutoMuteSuspects = true;
  bool raidHideStrangers = false;
  bool disposableEnabled = true;
  std::int64_t disposableMaxAgeDays = 7;
  std::int64_t disposableMinFollowers = 5;
  bool disposableAutoMute = false;
  bool recidivismEnabled = true;
  std::int64_t recidivismCount = 3;
  double domainScore = 0.6;  // score of an item linking to a flagged domain

  friend bool operator==(const ModerationSettings&, const ModerationSettings&) = default;
};

// All 27 keys; "autoBlockCategories" is an array of category texts in any order.
void to_json(nlohmann::json& json, const ModerationSettings& value);
// Strict: every key is required, there is no fallback to the defaults.
ModerationSettings decodeModerationSettings(const nlohmann::json& json);

// Running raid-detection state. No JSON form.
struct RaidDetector {
  struct Hit {
    std::string did;
    Date date;
    bool suspicious = false;  // the account counted as suspicious when the hit was recorded
    friend bool operator==(const Hit&, const Hit&) = default;
  };

  std::vector<Hit> hits;            // hostile interactions seen recently
  std::optional<Date> activeUntil;  // end of the current raid
  std::optional<Date> startedAt;    // when the current raid was declared
  std::int64_t peakAccounts = 0;
  std::int64_t peakSuspicious = 0;

  // A raid is active while activeUntil is later than `now`.
  bool isActive(Date now) const { return activeUntil && *activeUntil > now; }
  friend bool operator==(const RaidDetector&, const RaidDetector&) = default;
};

}  // namespace iridane
