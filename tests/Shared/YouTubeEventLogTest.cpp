/*
 * Checks YouTubeEventLog's dedicated reader and writer against the general nlohmann-based decoder
 * and encoder. The reading test builds many documents from one valid event: changed fields,
 * missing keys, and forms such as a byte order mark, a huge number and deep nesting. On every
 * document the dedicated reader must return exactly the same events, or the same absence, as the
 * general reader. The writing test requires output that parses to the general encoding, reads back
 * equal and contains no newline.
 */
#include "Shared/YouTubeEventLog.hpp"

#include "Platform/JsonCoding.hpp"

#include <gtest/gtest.h>

namespace iridane {
namespace {

using nlohmann::json;

json event() {
  return json::parse(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","date":"2024-05-01T12:34:56.250Z",
      "kind":"comment","action":"masque","channelHandle":"@x","channelName":"X","text":"t","url":"u",
      "category":"racisme","score":0.9,"reasons":["a","b"]})");
}

// The general reader's verdict on a document: the events, or nothing.
std::optional<std::vector<YouTubeEvent>> generalRead(const std::string& text) {
  // Any parse or decode exception counts as an unreadable document.
  try {
    return decodeYouTubeEvents(json::parse(text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TEST(YouTubeEventLogTest, AgreesWithTheGeneralReaderOnEveryDocument) {
  std::vector<std::string> documents = {"[]", "{}", "[1]", "not json", "[" + event().dump() + "]"};
  const std::vector<std::pair<const char*, json>> changes = {
      {"kind", "short"},
      {"action", "Masque"},
      {"date", 1714566896},
      {"date", "2024-05-01"},
      {"id", "not-a-uuid"},
      {"reasons", "a"},
      {"reasons", {"a", 1}},
      {"score", "0.5"},
      {"score", nullptr},
      {"score", 1},
      {"score", true},
      {"category", nullptr},
      {"category", 3},
      {"text", nullptr},
      {"date", "2024-05-01T14:34:56+02:00"},
      {"extra", {{"ignored", {1, 2}}}},
  };
  for (const auto& [key, value] : changes) {
    json changed = event();
    changed[key] = value;
    // Each changed event follows a valid one, so a single bad element must make the whole list
    // unreadable for both readers.
    documents.push_back(json::array({event(), changed}).dump());
  }
  for (const char* key : {"id", "date", "kind", "action", "channelHandle", "channelName", "text", "url", "reasons",
                          "category", "score"}) {
    json missing = event();
    missing.erase(key);
    documents.push_back(json::array({missing}).dump());
  }
  // Forms the general reader takes that simdjson alone refuses.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  json unscored = event();
  unscored.erase("score");
  // A one-event log whose event begins with `member`, written out as raw JSON.
  const auto withMember = [&](const std::string& member) { return "[" + unscored.dump().insert(1, member) + "]"; };
  const std::vector<std::string> accepted = {
      "\xEF\xBB\xBF[" + event().dump() + "]",
      withMember(R"("score":123456789012345678901234567890,)"),
      withMember(R"("extra":{"deep":)" + deep + "},"),
  };
  // The assertion confirms that the general reader accepts each form before the comparison below
  // relies on it.
  for (const auto& document : accepted) {
    ASSERT_TRUE(generalRead(document)) << document.substr(0, 80);
    documents.push_back(document);
  }
  for (const auto& document : documents) {
    EXPECT_EQ(YouTubeEventLog::read(document), generalRead(document)) << document.substr(0, 200);
  }
}

TEST(YouTubeEventLogTest, WritesWhatTheGeneralWriterWrites) {
  auto events = *generalRead(json::array({event()}).dump());
  // Whole seconds, as they come back from a file.
  events[0].date = std::chrono::floor<std::chrono::seconds>(events[0].date);
  YouTubeEvent tricky = events[0];
  // Covers JSON escapes, control characters, DEL, multi-byte UTF-8 and a slash. The handle ends in
  // a quote that must also be escaped.
  tricky.text = "Quote \" backslash \\ tab \t newline \n bell \x07 del \x7f é 🎉 / end";
  tricky.channelHandle = std::string(37, 'x') + "\"";
  tricky.category.reset();
  // One third has no short decimal form, so the number text must match what the general writer
  // produces.
  tricky.score = 1.0 / 3.0;
  events.push_back(tricky);
  YouTubeEvent bare = events[0];
  bare.score.reset();
  bare.reasons.clear();
  events.push_back(bare);

  const std::string written = YouTubeEventLog::write(events);
  EXPECT_EQ(json::parse(written), json(events));
  EXPECT_EQ(YouTubeEventLog::read(written), events);
  EXPECT_EQ(written.find('\n'), std::string::npos);
  // An empty list is written as a bare pair of brackets.
  EXPECT_EQ(YouTubeEventLog::write({}), "[]");
}

}  // namespace
}  // namespace iridane
