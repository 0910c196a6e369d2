/*
 * Drives the extension handler in process, with no executable and no pipes. SetUp points
 * FileManager at a temporary home, so SharedStore::dir() resolves inside it, and send wraps a
 * message in an ExtensionContext whose completion callback captures the single reply. The read and
 * write helpers reach the shared files by name, while newEvent and uuid build valid events with
 * predictable ids. The tests cover config replies, refusal of unknown messages, merging and
 * trimming the event log, channel blocking and its size limit, and the fallback folder when there
 * is no home.
 */
#include "Extension/SafariWebExtensionHandler.hpp"

#include "Platform/FileManager.hpp"
#include "Platform/NativeMessagingHost.hpp"
#include "Shared/SharedStore.hpp"
#include "Shared/YouTubeShared.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace iridane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { FileManager::setCurrentForTesting(FileManager(home_.path())); }
  // Resetting the override keeps a temporary home from one test out of the tests that follow.
  void TearDown() override { FileManager::setCurrentForTesting(std::nullopt); }

  // Sends one message the way the host does and returns the reply message.
  json send(std::vector<ExtensionItem> items) {
    json reply;
    bool completed = false;
    ExtensionContext context(std::move(items), [&](std::vector<ExtensionItem> replies) {
      completed = true;
      EXPECT_EQ(replies.size(), 1u);
      reply = replies.at(0).userInfo.at(std::string(kExtensionMessageKey));
    });
    SafariWebExtensionHandler().beginRequest(context);
    EXPECT_TRUE(completed) << "the request must be completed before beginRequest returns";
    return reply;
  }
  // Wraps the message in one item whose user info holds it under kExtensionMessageKey, the same
  // layout the browser side sends.
  json send(const json& message) { return send({ExtensionItem{json{{std::string(kExtensionMessageKey), message}}}}); }

  fs::path file(std::string_view name) const { return SharedStore::dir() / fs::path(std::string(name)); }
  // Returns nullopt when the file cannot be opened. Content that is not JSON throws from
  // json::parse.
  std::optional<json> read(std::string_view name) const {
    std::ifstream in(file(name));
    if (!in) return std::nullopt;
    return json::parse(in);
  }
  void write(std::string_view name, const std::string& content) {
    fs::create_directories(SharedStore::dir());
    std::ofstream(file(name)) << content;
  }

  static json newEvent(const std::string& id, const std::string& date = "2024-05-01T12:34:56Z") {
    return json{{"id", id},           {"date", date},          {"kind", "video"},
                {"action", "masque"}, {"channelHandle", "@c"}, {"channelName", "C"},
                {"text", "titre"},    {"url", "https://x"},    {"reasons", json::array({"insulte"})}};
  }
  // Zero-pads n to twelve digits, so uuid(42) gives "00000000-0000-4000-8000-000000000042".
  static std::string uuid(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
  }

  TempDir home_;
};

TEST_F(HandlerTest, ConfigurationReplyWithDefaults) {
  const json reply = send(json{{"type", "config"}});
  // In this in-process build the group id ends in ".tests", unlike the executables.
  EXPECT_EQ(reply, json::parse(R"({"ok":true,"channels":[],"groupID":"Q2WN8KDRJ6.fr.iridane.tests","shared":true,
      "settings":{"enabled":true,"hideBlockedChannels":true,"filterTitles":true,"filterComments":true,
                  "hideShorts":false,"maskThreshold":0.5},
      "web":{"enabled":true,"maskThreshold":0.5,"logToJournal":true}})"));
}

TEST_F(HandlerTest, ConfigurationReplyReadsTheSharedFiles) {
  // A partial web settings file keeps the keys it has and takes defaults for the rest.
  write(kWebSettingsFile, R"({"enabled":false})");
  // Missing hideShorts: the whole YouTube settings fall back to their defaults.
  write(kYouTubeSettingsFile, R"({"enabled":false,"hideBlockedChannels":false,"filterTitles":false,
      "filterComments":false,"maskThreshold":0.9})");
  write(kBlockedChannelsFile, R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","handle":"https://www.youtube.com/@Foo",
      "name":"Foo","reason":"r","addedAt":"2024-05-01T12:34:56Z"}])");
  // The channel key comes from the URL handle, lowercased: ".../@Foo" gives "foo".
  const json reply = send(json{{"type", "config"}});
  EXPECT_EQ(reply["web"], json::parse(R"({"enabled":false,"maskThreshold":0.5,"logToJournal":true})"));
  EXPECT_EQ(reply["settings"], json(YouTubeSettings{}));
  EXPECT_EQ(reply["channels"], json::parse(R"([{"key":"foo","handle":"https://www.youtube.com/@Foo","name":"Foo"}])"));
}

TEST_F(HandlerTest, UnknownMessagesAreRefusedAndStillRecordTheContact) {
  // Each malformed request must get the same refusal, and the contact file must still be recreated
  // with version 9.8.7. "Config" shows the type match is case-sensitive.
  std::vector<std::vector<ExtensionItem>> requests = {
      {},                                                                    // no item
      {ExtensionItem{nullptr}},                                              // no user info
      {ExtensionItem{json::object()}},                                       // no message entry
      {ExtensionItem{json{{std::string(kExtensionMessageKey), "config"}}}},  // not a dictionary
  };
  for (const json& message : {json::object(), json{{"type", "Config"}}, json{{"type", 1}}, json{{"type", "delete"}}}) {
    requests.push_back({ExtensionItem{json{{std::string(kExtensionMessageKey), message}}}});
  }
  for (auto& items : requests) {
    fs::remove(file(kExtensionContactFile));
    const json reply = send(std::move(items));
    EXPECT_EQ(reply, json({{"ok", false},
                           {"error", "message inconnu"},
                           {"groupID", "Q2WN8KDRJ6.fr.iridane.tests"},
                           {"shared", true}}));
    const auto contact = read(kExtensionContactFile);
    ASSERT_TRUE(contact);
    EXPECT_EQ(decodeExtensionContact(*contact).version, "9.8.7");
  }
}

TEST_F(HandlerTest, LogMergesNewEventsAndIgnoresKnownIds) {
  send(json{{"type", "log"}, {"events", {newEvent(uuid(1)), newEvent(uuid(2))}}});
  // uuid(1) in lower or upper case is known; uuid(3) twice is kept twice.
  const json reply = send(json{{"type", "log"}, {"events", {newEvent(uuid(1)), newEvent(uuid(3)), newEvent(uuid(3))}}});
  EXPECT_EQ(reply["ok"], true);
  const auto log = decodeYouTubeEvents(*read(kYouTubeEventsFile));
  std::vector<std::string> ids;
  for (const auto& event : log) ids.push_back(event.id.string());
  EXPECT_EQ(ids, (std::vector{uuid(1), uuid(2), uuid(3), uuid(3)}));
}

TEST_F(HandlerTest, LogWithNoEventsRewritesTheLogWithoutFractions) {
  send(json{{"type", "log"}, {"events", {newEvent(uuid(1), "2024-05-01T12:34:56.789Z")}}});
  // Writes the log by hand with a fractional date, so the next request starts from a stored
  // ".789".
  write(kYouTubeEventsFile, "[" + newEvent(uuid(1), "2024-05-01T12:34:56.789Z").dump() + "]");
  // An empty batch still rewrites the log, and the dates lose their fraction.
  EXPECT_EQ(send(json{{"type", "log"}, {"events", json::array()}})["ok"], true);
  EXPECT_EQ((*read(kYouTubeEventsFile))[0]["date"], "2024-05-01T12:34:56Z");
}

TEST_F(HandlerTest, LogKeepsTheNewest2000) {
  json stored = json::array();
  // 1,999 stored plus 5 incoming make 2,004. The 4 oldest, uuid(0) to uuid(3), are dropped, and
  // the incoming events fill indices 1,995 to 1,999.
  for (int i = 0; i < 1999; ++i) stored.push_back(newEvent(uuid(i)));
  write(kYouTubeEventsFile, stored.dump());
  json incoming = json::array();
  for (int i = 5000; i < 5005; ++i) incoming.push_back(newEvent(uuid(i)));
  send(json{{"type", "log"}, {"events", incoming}});
  const auto log = decodeYouTubeEvents(*read(kYouTubeEventsFile));
  ASSERT_EQ(log.size(), 2000u);
  EXPECT_EQ(log.front().id.string(), uuid(4));
  EXPECT_EQ(log.back().id.string(), uuid(5004));
  EXPECT_EQ(log[1995].id.string(), uuid(5000));
}

TEST_F(HandlerTest, UnusableEventsChangeNothing) {
  send(json{{"type", "log"}, {"events", {newEvent(uuid(1))}}});
  const auto before = read(kYouTubeEventsFile);
  json numericDate = newEvent(uuid(2));
  numericDate["date"] = 1714566896;
  json badKind = newEvent(uuid(3));
  badKind["kind"] = "short";
  json missingKey = newEvent(uuid(4));
  missingKey.erase("url");
  // A batch is refused as a whole: one bad event beside a valid uuid(5) still leaves the file byte
  // for byte unchanged. The refusal has ok false and no error key.
  for (const json& message :
       {json{{"type", "log"}}, json{{"type", "log"}, {"events", "x"}}, json{{"type", "log"}, {"events", {numericDate}}},
        json{{"type", "log"}, {"events", {newEvent(uuid(5)), badKind}}},
        json{{"type", "log"}, {"events", {missingKey}}}, json{{"type", "log"}, {"events", {newEvent("nope")}}}}) {
    const json reply = send(message);
    EXPECT_EQ(reply["ok"], false) << message;
    EXPECT_FALSE(reply.contains("error"));
    EXPECT_EQ(read(kYouTubeEventsFile), before);
  }
}

TEST_F(HandlerTest, UnreadableFilesAreReplacedByTheNextWrite) {
  // A log that is not JSON and a channel file holding a number are both read as empty and replaced
  // by the next write.
  write(kYouTubeEventsFile, "{broken");
  write(kBlockedChannelsFile, "[1]");
  EXPECT_EQ(send(json{{"type", "log"}, {"events", {newEvent(uuid(1))}}})["ok"], true);
  EXPECT_EQ(decodeYouTubeEvents(*read(kYouTubeEventsFile)).size(), 1u);
  EXPECT_EQ(send(json{{"type", "config"}})["channels"], json::array());
  send(json{{"type", "blockChannel"}, {"handle", "@Foo"}});
  EXPECT_EQ(decodeBlockedChannels(*read(kBlockedChannelsFile)).size(), 1u);
}

TEST_F(HandlerTest, AStoredLogOnlyTheGeneralReaderTakesIsKept) {
  // A byte-order mark, and a score written as an integer beyond 64 bits.
  json big = newEvent(uuid(2));
  big.erase("reasons");
  // Splices in a reasons key and an integer score too large for 64 bits, which the general reader
  // takes as a double.
  const std::string bigText = big.dump().insert(1, R"("reasons":[],"score":123456789012345678901234567890,)");
  write(kYouTubeEventsFile, "\xEF\xBB\xBF[" + newEvent(uuid(1)).dump() + "," + bigText + "]");
  // The log and block messages each add one event, so the 2 stored events become 4, and the big
  // score survives as 1.2345678901234568e29.
  EXPECT_EQ(send(json{{"type", "log"}, {"events", {newEvent(uuid(3))}}})["ok"], true);
  send(json{{"type", "blockChannel"}, {"handle", "@Foo"}});
  const auto log = decodeYouTubeEvents(*read(kYouTubeEventsFile));
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].id.string(), uuid(1));
  EXPECT_DOUBLE_EQ(*log[1].score, 1.2345678901234568e29);
  EXPECT_EQ(log[2].id.string(), uuid(3));
}

TEST_F(HandlerTest, WithoutAHomeOrATemporaryFolderTheHostStillAnswers) {
  // With no home and TMPDIR pointing to a missing folder, the shared store falls back to
  // /tmp/Iridane-partage.
  FileManager::setCurrentForTesting(FileManager(std::nullopt));
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("TMPDIR", (home_ / "gone").c_str(), 1);
  const bool existed = fs::exists("/tmp/Iridane-partage");
  const json reply = send(json{{"type", "config"}});
  EXPECT_EQ(SharedStore::dir(), "/tmp/Iridane-partage");
  // TMPDIR is restored and the folder removed, only if this test created it, before the assertions
  // below, so a failure leaves no changed state behind.
  if (previous != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  if (!existed) fs::remove_all("/tmp/Iridane-partage");
  EXPECT_EQ(reply["ok"], true);
  // The reply is still ok but reports shared false for the fallback folder.
  EXPECT_EQ(reply["shared"], false);
}

TEST_F(HandlerTest, BlockingAChannelStoresItAndRecordsAnEvent) {
  const json reply =
      send(json{{"type", "blockChannel"}, {"handle", " @SomeChannel"}, {"name", "Some"}, {"reason", "spam"}});
  EXPECT_EQ(reply["ok"], true);
  // The handle is stored exactly as sent, leading space included, while the key is lowercased and
  // drops the space and the @.
  EXPECT_EQ(reply["channels"].back(), json({{"key", "somechannel"}, {"handle", " @SomeChannel"}, {"name", "Some"}}));
  EXPECT_EQ(reply["groupID"], "Q2WN8KDRJ6.fr.iridane.tests");

  const auto channels = decodeBlockedChannels(*read(kBlockedChannelsFile));
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].handle, " @SomeChannel");
  EXPECT_EQ(channels[0].reason, "spam");
  const auto events = decodeYouTubeEvents(*read(kYouTubeEventsFile));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, YouTubeEvent::Kind::channel);
  EXPECT_EQ(events[0].action, YouTubeEvent::Action::blocage);
  EXPECT_EQ(events[0].text, "Some");
  // The event URL is the handle appended as is to the YouTube base URL. The reason text carries
  // the user's reason, and the event has no category and no score key.
  EXPECT_EQ(events[0].url, "https://www.youtube.com/ @SomeChannel");
  EXPECT_EQ(events[0].reasons, std::vector<std::string>{"Chaîne bloquée par toi depuis Safari : spam"});
  EXPECT_FALSE(events[0].category);
  EXPECT_FALSE(read(kYouTubeEventsFile)->at(0).contains("score"));
}

TEST_F(HandlerTest, BlockingWithoutNameOrReason) {
  // An empty reason gets a default text and a non-string name becomes empty. The event text falls
  // back to the handle, and the empty url is kept as sent.
  send(json{{"type", "blockChannel"}, {"handle", "@Bar"}, {"reason", ""}, {"url", ""}, {"name", 3}});
  const auto channel = decodeBlockedChannels(*read(kBlockedChannelsFile)).at(0);
  EXPECT_EQ(channel.name, "");
  EXPECT_EQ(channel.reason, "Bloquée depuis Safari");
  const auto event = decodeYouTubeEvents(*read(kYouTubeEventsFile)).at(0);
  EXPECT_EQ(event.text, "@Bar");
  EXPECT_EQ(event.url, "");
  EXPECT_EQ(event.reasons, std::vector<std::string>{"Chaîne bloquée par toi depuis Safari."});
}

TEST_F(HandlerTest, BlockingAKnownChannelWritesNothing) {
  // A channel URL with a trailing /videos and "@Foo" give the same key, "foo". The second block is
  // answered ok with one channel and rewrites neither file.
  send(json{{"type", "blockChannel"}, {"handle", "https://www.youtube.com/@foo/videos"}});
  const auto channels = FileManager::readFile(file(kBlockedChannelsFile));
  const auto events = FileManager::readFile(file(kYouTubeEventsFile));
  const json reply = send(json{{"type", "blockChannel"}, {"handle", "@Foo"}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["channels"].size(), 1u);
  EXPECT_EQ(FileManager::readFile(file(kBlockedChannelsFile)), channels);
  EXPECT_EQ(FileManager::readFile(file(kYouTubeEventsFile)), events);
}

TEST_F(HandlerTest, BlockingRefusesReferencesWithoutKey) {
  // No handle, a number, a bare "@" and the site root all yield no key. Each gets ok false without
  // an error key, and neither file is created.
  for (const json& message : {json{{"type", "blockChannel"}}, json{{"type", "blockChannel"}, {"handle", 5}},
                              json{{"type", "blockChannel"}, {"handle", "@"}},
                              json{{"type", "blockChannel"}, {"handle", "https://www.youtube.com/"}}}) {
    EXPECT_EQ(send(message), json({{"ok", false}, {"groupID", "Q2WN8KDRJ6.fr.iridane.tests"}, {"shared", true}}));
  }
  EXPECT_FALSE(fs::exists(file(kBlockedChannelsFile)));
  EXPECT_FALSE(fs::exists(file(kYouTubeEventsFile)));
}

TEST_F(HandlerTest, ChannelBlocksAppendPastTheLimitUntilTheNextLog) {
  json stored = json::array();
  for (int i = 0; i < 2000; ++i) stored.push_back(newEvent(uuid(i)));
  write(kYouTubeEventsFile, stored.dump());
  // Blocking appends without trimming, reaching 2,001 events. The next log, even an empty one,
  // trims back to 2,000 and keeps the newest, the channel event last.
  send(json{{"type", "blockChannel"}, {"handle", "@Foo"}});
  EXPECT_EQ(read(kYouTubeEventsFile)->size(), 2001u);
  send(json{{"type", "log"}, {"events", json::array()}});
  const auto log = decodeYouTubeEvents(*read(kYouTubeEventsFile));
  EXPECT_EQ(log.size(), 2000u);
  EXPECT_EQ(log.back().kind, YouTubeEvent::Kind::channel);
}

TEST_F(HandlerTest, BlocksStopBeforeTheConfigurationOutgrowsWhatBrowsersAccept) {
  // About 1040 bytes of reply per channel: 1000 channels leave about 6 KB, room for a short one.
  json stored = json::array();
  // Each channel adds about 1,040 bytes to the config reply, so 1,000 of them leave too little
  // room for a 10,000-character name.
  for (int i = 0; i < 1000; ++i) {
    stored.push_back({{"id", uuid(i)},
                      {"handle", "@c" + std::to_string(i)},
                      {"name", std::string(1000, 'n')},
                      {"reason", "r"},
                      {"addedAt", "2024-05-01T12:34:56Z"}});
  }
  write(kBlockedChannelsFile, stored.dump());
  const auto channels = FileManager::readFile(file(kBlockedChannelsFile));

  // The long name is refused with kTooManyChannels before anything is written: the channel file
  // keeps its bytes and no event log appears.
  const json refused = send(json{{"type", "blockChannel"}, {"handle", "@long"}, {"name", std::string(10000, 'l')}});
  EXPECT_EQ(refused, json({{"ok", false},
                           {"error", SafariWebExtensionHandler::kTooManyChannels},
                           {"groupID", "Q2WN8KDRJ6.fr.iridane.tests"},
                           {"shared", true}}));
  EXPECT_EQ(FileManager::readFile(file(kBlockedChannelsFile)), channels);
  EXPECT_FALSE(fs::exists(file(kYouTubeEventsFile)));

  // A short handle still fits: 1,001 channels, and the reply stays within kMaximumReplySize.
  const json accepted = send(json{{"type", "blockChannel"}, {"handle", "@court"}});
  EXPECT_EQ(accepted["ok"], true);
  EXPECT_EQ(accepted["channels"].size(), 1001u);
  EXPECT_LE(accepted.dump().size(), NativeMessagingHost::kMaximumReplySize);
}

TEST_F(HandlerTest, AFailedWriteIsNotReported) {
  // A folder sits at the log's path, so the write fails. The reply is still ok and the folder is
  // left in place.
  fs::create_directories(file(kYouTubeEventsFile) / "occupied");  // a folder where the log should be
  EXPECT_EQ(send(json{{"type", "log"}, {"events", {newEvent(uuid(1))}}})["ok"], true);
  EXPECT_TRUE(fs::is_directory(file(kYouTubeEventsFile)));
}

}  // namespace
}  // namespace iridane
