/*
 * Tests how the model types encode to and decode from JSON. Categories round-trip through a fixed
 * list of text names, optional keys are left out when empty and read back as absent when null, and
 * a missing required key, a wrong number type or an unknown category throws DecodingError.
 * ModerationSettings defaults must equal a hand-written copy. RaidDetector reports a raid as
 * active only before its end time.
 */
#include "Sources/Models/Models.hpp"
#include "Sources/Models/ModerationSettings.hpp"

#include <gtest/gtest.h>

namespace iridane {
namespace {

using nlohmann::json;

// Fills only did and handle, so everything else keeps the Author defaults.
Author author(const char* did, const char* handle) {
  Author result;
  result.did = did;
  result.handle = handle;
  return result;
}

TEST(CategoryTest, FifteenRawTextsInOrder) {
  std::vector<std::string> names;
  // Each category must map to its text and back. The expected list pins both the names and the
  // order of kAllCategories.
  for (const auto category : kAllCategories) {
    names.emplace_back(toString(category));
    EXPECT_EQ(categoryFromString(toString(category)), category);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"racisme", "antisemitisme", "islamophobie", "sexisme", "homophobie",
                                             "harcelementSexuel", "validisme", "grossophobie", "insulte", "haine",
                                             "menace", "arnaque", "desinformation", "climatoscepticisme",
                                             "hostilitePolitique"}));
  // Lookup is case-sensitive, and a detection naming an unknown category cannot be decoded.
  EXPECT_FALSE(categoryFromString("Racisme"));
  EXPECT_THROW(decodeDetection(json{{"category", "spam"}, {"score", 0.5}, {"trigger", "x"}}), DecodingError);
}

TEST(AuthorTest, OptionalKeysAreLeftOutAndNullReadsAsAbsent) {
  const Author bare = author("did:plc:abc", "alice.bsky.social");
  EXPECT_EQ(json(bare), json({{"did", "did:plc:abc"}, {"handle", "alice.bsky.social"}}));
  json withNull = bare;
  withNull["displayName"] = nullptr;
  withNull["followersCount"] = 12;
  const auto decoded = decodeAuthor(withNull);
  EXPECT_FALSE(decoded.displayName);
  EXPECT_EQ(decoded.followersCount, 12);
  EXPECT_THROW(decodeAuthor(json{{"did", "x"}}), DecodingError);
  // followersCount must be an integer: 1.5 is refused, as is a missing handle.
  EXPECT_THROW(decodeAuthor(json{{"did", "x"}, {"handle", "h"}, {"followersCount", 1.5}}), DecodingError);
}

// Returns the entry as JSON through its conversion. Fields not set here keep the JournalEntry
// defaults, which decodeJournalEntry must accept.
json journalEntry() {
  JournalEntry entry;
  entry.author = author("did:plc:abc", "alice");
  entry.postURI = "at://did:plc:abc/app.bsky.feed.post/1";
  entry.postText = "texte";
  entry.detections = {Detection{Category::menace, 0.9, "je vais te tuer"}};
  entry.reasons = {"menace"};
  entry.blockRecordURI = "at://x/app.bsky.graph.block/2";
  entry.needsReview = true;
  return entry;
}

TEST(JournalEntryTest, RoundTripAndRequiredKeys) {
  const json written = journalEntry();
  EXPECT_EQ(json(decodeJournalEntry(written)), written);

  json withoutOptionals = written;
  withoutOptionals.erase("blockRecordURI");
  withoutOptionals.erase("needsReview");
  // Without blockRecordURI and needsReview, the entry still decodes with an empty URI and false.
  const auto decoded = decodeJournalEntry(withoutOptionals);
  EXPECT_FALSE(decoded.blockRecordURI);
  EXPECT_FALSE(decoded.needsReview);
  for (const char* key : {"isStrike", "status", "id", "date", "author", "detections", "postSource"}) {
    json missing = written;
    missing.erase(key);
    EXPECT_THROW(decodeJournalEntry(missing), DecodingError) << key;
  }
  json badStatus = written;
  // Status accepts only known values: "annulé" is refused.
  badStatus["status"] = "annulé";
  EXPECT_THROW(decodeJournalEntry(badStatus), DecodingError);
}

TEST(PublicFigureTest, FactsKeepEmptyJurisdictionAndRoundTrip) {
  PublicFigure figure;
  figure.name = "Un nom";
  figure.handles = {"@un.nom"};
  Fact fact;
  fact.kind = Fact::Kind::affaireEnCours;
  fact.summary = "Procès en cours";
  fact.date = *Iso8601::parse("2024-05-01T00:00:00Z", Iso8601::Fraction::none);
  fact.sourceURL = "https://exemple.fr";
  figure.facts = {fact};
  figure.policy = PublicFigure::Policy::vigilance;
  const json written = figure;
  // An empty juridiction is written as "" rather than left out, and the whole figure must
  // round-trip.
  EXPECT_EQ(written["facts"][0]["juridiction"], "");
  EXPECT_EQ(decodePublicFigure(written), figure);

  FlaggedDomain domain;
  domain.domain = "exemple.com";
  EXPECT_EQ(decodeFlaggedDomain(json(domain)), domain);
}

TEST(FeedPostTest, EqualityComparesEveryField) {
  FeedPost a;
  a.id = "at://x/app.bsky.feed.post/1";
  FeedPost b = a;
  EXPECT_EQ(a, b);
  // Changing likeCount alone breaks equality, so the comparison includes counters and not just the
  // id.
  b.likeCount = 3;
  EXPECT_NE(a, b);
}

TEST(ModerationSettingsTest, DefaultsRoundTripAndEveryKeyIsRequired) {
  const ModerationSettings defaults;
  // The defaults hold 8 auto-block categories and encode to 27 keys, every one of them required on
  // decoding.
  EXPECT_EQ(defaults.autoBlockCategories.size(), 8u);
  const json written = defaults;
  EXPECT_EQ(written.size(), 27u);
  EXPECT_EQ(decodeModerationSettings(written), defaults);
  // Written by hand: the defaults as another program would store them.
  const json byHand = json::parse(R"({"maskThreshold":0.5,"autoBlockThreshold":0.85,"autoBlockEnabled":true,
      "preferMute":false,"strikesBeforeBlock":1,"autoBlockCategories":["menace","haine","racisme","antisemitisme",
      "islamophobie","sexisme","homophobie","harcelementSexuel"],"scanTimeline":true,"scanNotifications":true,
      "notifyOnMask":false,"pollIntervalSeconds":90,"vigilanceBonus":0.15,"raidEnabled":true,"raidWindowMinutes":30,
      "raidMinAccounts":6,"raidSuspiciousRatio":0.4,"raidDurationHours":6,"raidBonus":0.2,"raidNewAccountDays":30,
      "raidAutoMuteSuspects":true,"raidHideStrangers":false,"disposableEnabled":true,"disposableMaxAgeDays":7,
      "disposableMinFollowers":5,"disposableAutoMute":false,"recidivismEnabled":true,"recidivismCount":3,
      "domainScore":0.6})");
  EXPECT_EQ(decodeModerationSettings(byHand), defaults);
  for (const auto& [key, _] : written.items()) {
    json missing = written;
    missing.erase(key);
    EXPECT_THROW(decodeModerationSettings(missing), DecodingError) << key;
  }
  json unknown = written;
  // Adding a category name that does not exist makes the whole settings object fail to decode.
  unknown["autoBlockCategories"].push_back("spam");
  EXPECT_THROW(decodeModerationSettings(unknown), DecodingError);
}

TEST(RaidDetectorTest, ActiveOnlyBeforeItsEnd) {
  RaidDetector raid;
  const Date now = iridane::now();
  // A default detector is inactive. isActive is true strictly before activeUntil, and false at
  // exactly one hour.
  EXPECT_FALSE(raid.isActive(now));
  raid.activeUntil = now + std::chrono::hours(1);
  EXPECT_TRUE(raid.isActive(now));
  EXPECT_FALSE(raid.isActive(now + std::chrono::hours(1)));
}

}  // namespace
}  // namespace iridane
