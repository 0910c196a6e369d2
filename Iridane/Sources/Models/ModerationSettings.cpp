/*
 * Converts ModerationSettings to and from JSON, one key per field with the field's own name.
 * to_json writes the categories as an array of their texts, built with toString.
 * decodeModerationSettings starts from a default-constructed value and overwrites every field
 * through ObjectReader. Categories are decoded one element at a time and gathered into a set. Any
 * key added on one side must be added on the other, or a written document will no longer decode.
 */
#include "ModerationSettings.hpp"

namespace iridane {

using nlohmann::json;

void to_json(json& out, const ModerationSettings& v) {
  json categories = json::array();
  // The array follows the set's order, which is Category's ordering, so equal settings always
  // serialize to the same array.
  for (const auto category : v.autoBlockCategories) categories.push_back(toString(category));
  out = {{"maskThreshold", v.maskThreshold},
         {"autoBlockThreshold", v.autoBlockThreshold},
         {"autoBlockEnabled", v.autoBlockEnabled},
         {"preferMute", v.preferMute},
         {"strikesBeforeBlock", v.strikesBeforeBlock},
         {"autoBlockCategories", std::move(categories)},
         {"scanTimeline", v.scanTimeline},
         {"scanNotifications", v.scanNotifications},
         {"notifyOnMask", v.notifyOnMask},
         {"pollIntervalSeconds", v.pollIntervalSeconds},
         {"vigilanceBonus", v.vigilanceBonus},
         {"raidEnabled", v.raidEnabled},
         {"raidWindowMinutes", v.raidWindowMinutes},
         {"raidMinAccounts", v.raidMinAccounts},
         {"raidSuspiciousRatio", v.raidSuspiciousRatio},
         {"raidDurationHours", v.raidDurationHours},
         {"raidBonus", v.raidBonus},
         {"raidNewAccountDays", v.raidNewAccountDays},
         {"raidAutoMuteSuspects", v.raidAutoMuteSuspects},
         {"raidHideStrangers", v.raidHideStrangers},
         {"disposableEnabled", v.disposableEnabled},
         {"disposableMaxAgeDays", v.disposableMaxAgeDays},
         {"disposableMinFollowers", v.disposableMinFollowers},
         {"disposableAutoMute", v.disposableAutoMute},
         {"recidivismEnabled", v.recidivismEnabled},
         {"recidivismCount", v.recidivismCount},
         {"domainScore", v.domainScore}};
}

ModerationSettings decodeModerationSettings(const json& value) {
  // Any read below that throws leaves the function with no value returned, so a caller never sees
  // settings that were only partly decoded.
  const ObjectReader r(value);
  ModerationSettings s;
  s.maskThreshold = r.number("maskThreshold");
  s.autoBlockThreshold = r.number("autoBlockThreshold");
  s.autoBlockEnabled = r.boolean("autoBlockEnabled");
  s.preferMute = r.boolean("preferMute");
  // The int64 fields go through integer and the double fields through number, so each key's JSON
  // type must match the field it fills.
  s.strikesBeforeBlock = r.integer("strikesBeforeBlock");
  // The element path from pathTo lets a bad category's error name its place in the array.
  const auto categories = decodeArray(r.required("autoBlockCategories"), r.pathTo("autoBlockCategories"),
                                      [](const json& element, const std::string& path) {
                                        return decodeCategory(element, path);
                                      });
  // Repeated texts collapse here: ["haine","haine"] yields a one-element set, and reading then
  // writing drops the duplicate.
  s.autoBlockCategories = std::set<Category>(categories.begin(), categories.end());
  s.scanTimeline = r.boolean("scanTimeline");
  s.scanNotifications = r.boolean("scanNotifications");
  s.notifyOnMask = r.boolean("notifyOnMask");
  s.pollIntervalSeconds = r.number("pollIntervalSeconds");
  s.vigilanceBonus = r.number("vigilanceBonus");
  s.raidEnabled = r.boolean("raidEnabled");
  s.raidWindowMinutes = r.number("raidWindowMinutes");
  s.raidMinAccounts = r.integer("raidMinAccounts");
  s.raidSuspiciousRatio = r.number("raidSuspiciousRatio");
  s.raidDurationHours = r.number("raidDurationHours");
  s.raidBonus = r.number("raidBonus");
  s.raidNewAccountDays = r.integer("raidNewAccountDays");
  s.raidAutoMuteSuspects = r.boolean("raidAutoMuteSuspects");
  s.raidHideStrangers = r.boolean("raidHideStrangers");
  s.disposableEnabled = r.boolean("disposableEnabled");
  s.disposableMaxAgeDays = r.integer("disposableMaxAgeDays");
  s.disposableMinFollowers = r.integer("disposableMinFollowers");
  s.disposableAutoMute = r.boolean("disposableAutoMute");
  s.recidivismEnabled = r.boolean("recidivismEnabled");
  s.recidivismCount = r.integer("recidivismCount");
  s.domainScore = r.number("domainScore");
  return s;
}

}  // namespace iridane
