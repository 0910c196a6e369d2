/*
 * Tests the YouTube value types. BlockedChannel::key reduces a channel reference to a lower-case
 * key. Web settings read leniently, while YouTube settings and events read strictly. Optional
 * event fields are omitted when written, and ExtensionContact::current reports the group and
 * version of the running bundle. Every decoding failure is expected as a DecodingError.
 */
#include "Shared/YouTubeShared.hpp"

#include "Platform/JsonCoding.hpp"

#include <gtest/gtest.h>

namespace iridane {
namespace {

using nlohmann::json;

struct KeyCase {
  const char* reference;
  const char* key;
};

class ChannelKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Each reference must map to exactly its key.
TEST_P(ChannelKeyTest, Normalises) { EXPECT_EQ(BlockedChannel::key(GetParam().reference), GetParam().key); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelKeyTest,
    ::testing::Values(KeyCase{"https://www.youtube.com/@SomeChannel/videos", "somechannel"},
                      KeyCase{"  @SomeChannel \n", "somechannel"}, KeyCase{"http://m.youtube.com/c/Name?x=1", "name"},
                      KeyCase{"youtube.com/channel/UCabc", "ucabc"}, KeyCase{"@", ""},
                      KeyCase{"https://www.youtube.com/", ""},
                      KeyCase{"@c/x", "c"},  // "c/" is tried before "@" is removed
                      KeyCase{"www.youtube.com", "youtube.com"}, KeyCase{"youtube.com/user/Name", "user"},
                      KeyCase{"https://https://x", "https:"},  // each prefix once
                      KeyCase{"\u00a0\u2003@Chaîne\u3000", "chaîne"}, KeyCase{"@ÉCOLE", "école"},
                      KeyCase{"@İstanbul", "i\u0307stanbul"},  // full lower-case mapping, no locale
                      KeyCase{"", ""}));

TEST(WebSettingsTest, ReadsLenientlyButRefusesWrongTypes) {
  // Missing keys take defaults (true, 0.5, true), and a null value counts as missing, so a null
  // enabled reads as true. An integer threshold is accepted as 1.0.
  EXPECT_EQ(decodeWebSettings(json::parse(R"({"enabled":false})")), (WebSettings{false, 0.5, true}));
  EXPECT_EQ(decodeWebSettings(json::parse(R"({"enabled":null,"maskThreshold":1,"logToJournal":false})")),
            (WebSettings{true, 1.0, false}));
  EXPECT_EQ(decodeWebSettings(json::object()), WebSettings{});
  // Values of the wrong type throw rather than falling back to defaults.
  EXPECT_THROW(decodeWebSettings(json::parse(R"({"enabled":"yes"})")), DecodingError);
  EXPECT_THROW(decodeWebSettings(json::parse(R"({"maskThreshold":"0.5"})")), DecodingError);
  EXPECT_THROW(decodeWebSettings(json::array()), DecodingError);
}

TEST(YouTubeSettingsTest, ReadsStrictly) {
  const json complete = json::parse(
      R"({"enabled":false,"hideBlockedChannels":true,"filterTitles":false,"filterComments":true,"hideShorts":true,"maskThreshold":0.7})");
  EXPECT_EQ(decodeYouTubeSettings(complete), (YouTubeSettings{false, true, false, true, true, 0.7}));
  // All six keys are required: removing any one of them makes decoding throw.
  for (const auto& [key, _] : complete.items()) {
    json missing = complete;
    missing.erase(key);
    EXPECT_THROW(decodeYouTubeSettings(missing), DecodingError) << key;
  }
  // Default YouTubeSettings encode to exactly these values.
  EXPECT_EQ(json(YouTubeSettings{}), json::parse(R"({"enabled":true,"hideBlockedChannels":true,"filterTitles":true,
      "filterComments":true,"hideShorts":false,"maskThreshold":0.5})"));
}

json event() {
  return json::parse(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","date":"2024-05-01T12:34:56.250Z",
      "kind":"comment","action":"masque","channelHandle":"@x","channelName":"X","text":"t","url":"u",
      "category":"racisme","score":0.9,"reasons":["a","b"]})");
}

TEST(YouTubeEventTest, RoundTripsWithOptionalKeysLeftOut) {
  const auto decoded = decodeYouTubeEvent(event());
  EXPECT_EQ(decoded.kind, YouTubeEvent::Kind::comment);
  EXPECT_EQ(decoded.category, "racisme");
  EXPECT_EQ(decoded.score, 0.9);
  json written = decoded;
  // Ids are written in upper case, and the .250 fraction is dropped from the date.
  EXPECT_EQ(written["id"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(written["date"], "2024-05-01T12:34:56Z");

  json bare = event();
  // A null category and an absent score both decode to empty optionals. Empty optionals are left
  // out when the event is written again.
  bare["category"] = nullptr;
  bare.erase("score");
  const auto withoutOptionals = decodeYouTubeEvent(bare);
  EXPECT_FALSE(withoutOptionals.category);
  EXPECT_FALSE(withoutOptionals.score);
  const json rewritten = withoutOptionals;
  EXPECT_FALSE(rewritten.contains("category"));
  EXPECT_FALSE(rewritten.contains("score"));
}

TEST(YouTubeEventTest, RefusesEventsThatBreakTheFormat) {
  // Each change breaks one rule: an unknown kind, an action with different case, a numeric or
  // date-only date, a malformed id, reasons that are not an array, a string score, or a null text.
  const std::vector<std::pair<const char*, json>> changes = {
      {"kind", "short"},    {"action", "Masque"}, {"date", 1714566896}, {"date", "2024-05-01"},
      {"id", "not-a-uuid"}, {"reasons", "a"},     {"score", "0.5"},     {"text", nullptr},
  };
  for (const auto& [key, value] : changes) {
    json changed = event();
    changed[key] = value;
    EXPECT_THROW(decodeYouTubeEvent(changed), DecodingError) << key << " = " << value;
  }
  // These nine keys are required, while category and score may be absent.
  for (const char* required :
       {"id", "date", "kind", "action", "channelHandle", "channelName", "text", "url", "reasons"}) {
    json missing = event();
    missing.erase(required);
    EXPECT_THROW(decodeYouTubeEvent(missing), DecodingError) << required;
  }
  // One bad element makes the whole list unreadable.
  json list = json::array({event(), event()});
  list[1]["kind"] = "short";
  EXPECT_THROW(decodeYouTubeEvents(list), DecodingError);
}

TEST(ExtensionContactTest, FreshContactNamesTheGroupAndTheVersion) {
  // The group and version come from the tests' bundle dictionary, and the date must lie within
  // five seconds of now.
  const auto contact = ExtensionContact::current();
  EXPECT_EQ(contact.groupID, "Q2WN8KDRJ6.fr.iridane.tests");
  EXPECT_EQ(contact.version, "9.8.7");
  EXPECT_LE(now() - contact.date, std::chrono::seconds(5));
  const json written = contact;
  EXPECT_EQ(decodeExtensionContact(written).groupID, contact.groupID);
  // An object without a version field is refused.
  EXPECT_THROW(decodeExtensionContact(json{{"date", "2024-05-01T12:34:56Z"}, {"groupID", "g"}}), DecodingError);
}

}  // namespace
}  // namespace iridane
