// The analysis host's messages, answered by the handler on real files in a throwaway data home,
// with the real classifier factory.

#include "Extension/AnalysisClassifier.hpp"
#include "Extension/AnalysisHandler.hpp"

#include "Platform/FileManager.hpp"
#include "Shared/SharedStore.hpp"
#include "Shared/YouTubeShared.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <sstream>

namespace iridane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;

class AnalysisHandlerTest : public ::testing::Test {
 protected:
  // Points FileManager at the throwaway home before each test, so every path the handler resolves,
  // the shared store and the lexicon alike, lands inside it; TearDown clears it again so no later
  // test sees a folder that has been deleted.
  void SetUp() override { FileManager::setCurrentForTesting(FileManager(home_.path())); }
  void TearDown() override { FileManager::setCurrentForTesting(std::nullopt); }

  // The message goes straight to the handler, unframed, and the reply comes back as JSON, so each
  // test reads the host's answers as plain objects.
  json send(const json& message) { return handler_.handle(message); }

  // Resolves a shared-store file name through SharedStore::dir(), which only points inside the
  // throwaway home once SetUp has run.
  fs::path file(std::string_view name) const { return SharedStore::dir() / fs::path(std::string(name)); }
  // Built from home_ rather than from SharedStore::dir(); the tests read and plant the
  // learned-expressions file at this exact place.
  fs::path userLexicon() const { return home_ / "Iridane" / "lexique-perso.json"; }
  // Reads the raw bytes in binary mode, so the checks for compact JSON and for files left
  // untouched compare exactly what is on disk.
  static std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  // Parent folders are made first because a fresh home has no store folder yet; tests use this to
  // plant files as another host would.
  void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }
  // The categories found in each text of a batch.
  std::vector<std::vector<std::string>> categories(const json& texts) {
    // EXPECT rather than ASSERT, since a fatal assertion cannot sit in a function that returns a
    // value; every call sends id 1.
    const json reply = send({{"id", 1}, {"type", "analyze"}, {"texts", texts}});
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    std::vector<std::vector<std::string>> result;
    for (const auto& detections : reply["results"]) {
      result.emplace_back();
      // Keeps only the category of each detection, in the order the handler gave them, dropping
      // score and trigger.
      for (const auto& detection : detections) result.back().push_back(detection["category"]);
    }
    return result;
  }

  TempDir home_;
  // The handler is given the classifier factory rather than a built classifier; the expression
  // tests below need lexicon edits, even ones written to disk by another process, to count on the
  // very next analyze.
  AnalysisHandler handler_{makeAnalysisClassifier};
};

// A non-object message, a missing type, a type in the wrong case and a non-string type all get the
// same refusal; the id rides along only when it is present and an integer.
TEST_F(AnalysisHandlerTest, UnknownMessagesAndTheIdEcho) {
  const json unknown = {{"ok", false}, {"error", "message inconnu"}};
  EXPECT_EQ(send(json::object()), unknown);
  EXPECT_EQ(send(json::array({"analyze"})), unknown);
  EXPECT_EQ(send({{"type", "Analyze"}}), unknown);
  EXPECT_EQ(send({{"type", 3}, {"id", 4}}), json({{"ok", false}, {"error", "message inconnu"}, {"id", 4}}));
  // The first host's messages are not this host's.
  EXPECT_EQ(send({{"type", "config"}, {"id", 5}})["error"], "message inconnu");
  // Only an integer id is echoed.
  EXPECT_FALSE(send({{"type", "channels"}, {"id", "x"}}).contains("id"));
  // A large unsigned id is echoed as well.
  EXPECT_EQ(send({{"type", "channels"}, {"id", 9007199254740993u}})["id"], 9007199254740993u);
}

// Each text gets its own array at the same position, so a clean text and an empty text both yield
// an empty array rather than a missing entry.
TEST_F(AnalysisHandlerTest, AnalyzeAnswersEachTextInOrder) {
  const json reply =
      send({{"id", 12},
            {"type", "analyze"},
            {"texts", {"Quel connard celui-là", "Très belle vidéo, merci !", "", "Ces sous-hommes, ces connards"}}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["id"], 12);
  ASSERT_EQ(reply["results"].size(), 4u);
  // The trigger is "conard" although the text says "connard", so it reports the form the lexicon
  // matched rather than the text as written; the 0.65 comes from the shipped lexicon.
  EXPECT_EQ(reply["results"][0], json::parse(R"([{"category":"insulte","score":0.65,"trigger":"conard"}])"));
  EXPECT_EQ(reply["results"][1], json::array());
  EXPECT_EQ(reply["results"][2], json::array());
  // Several categories, sorted by score: hate first, the insult among them. (The pipeline also
  // reads "sous-hommes" as sexism, which the test leaves to the engine's own figures.)
  const auto& several = reply["results"][3];
  ASSERT_GE(several.size(), 2u) << several.dump();
  EXPECT_EQ(several[0]["category"], "haine");
  EXPECT_TRUE(std::any_of(several.begin(), several.end(), [](const json& detection) {
    return detection["category"] == "insulte";
  })) << several.dump();
  // Checks that scores never increase along the list, whatever the number of detections.
  for (std::size_t i = 1; i < several.size(); ++i) {
    EXPECT_GE(several[i - 1]["score"].get<double>(), several[i]["score"].get<double>()) << several.dump();
  }
}

TEST_F(AnalysisHandlerTest, PageTextIsAnalysedAsText) {
  // 6000 units is past the 5,000-unit reading limit, so any text holding this padding is cut.
  const std::string padding(6000, 'a');
  // In order: tags are not stripped but not hidden either; escaped markup stays text; a word at
  // the start of an over-long text is still read; a word starting at unit 6001 is not; replacement
  // characters beside a word do not block it; and a four-byte character, counted as two UTF-16
  // units, before a word at unit 2502 of an over-long text leaves the word inside the limit.
  const auto found = categories({
      "<b>connard</b><script>alert(1)</script>",  // markup is only text
      "&lt;img src=x onerror=alert(1)&gt; sale connard",
      "connard " + padding,                 // a huge text is judged on its start
      padding + " connard",                 // what lies past 5,000 UTF-16 units is not read
      "\xEF\xBF\xBD connard \xEF\xBF\xBD",  // replacement characters around a word
      std::string(2499, 'a') + "\xF0\x9F\x98\x80" + " connard " + padding,
  });
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0], std::vector<std::string>{"insulte"});
  EXPECT_EQ(found[1], std::vector<std::string>{"insulte"});
  EXPECT_EQ(found[2], std::vector<std::string>{"insulte"});
  // The only case with no detection: the word lies past the cut.
  EXPECT_TRUE(found[3].empty());
  EXPECT_EQ(found[4], std::vector<std::string>{"insulte"});
  EXPECT_EQ(found[5], std::vector<std::string>{"insulte"});
}

TEST_F(AnalysisHandlerTest, BadBatchesAreRefusedInFrench) {
  // A missing list, a string instead of a list, a non-string element and 501 texts are each
  // refused.
  const std::vector<json> bad = {
      {{"type", "analyze"}},
      {{"type", "analyze"}, {"texts", "connard"}},
      {{"type", "analyze"}, {"texts", {"a", 3}}},
      {{"type", "analyze"}, {"texts", std::vector<std::string>(501, "a")}},
  };
  for (const auto& message : bad) {
    const json reply = send(message);
    // The dump is cut to 80 characters so the 501-text message does not flood the failure log.
    EXPECT_EQ(reply["ok"], false) << message.dump().substr(0, 80);
    EXPECT_TRUE(reply["error"].is_string());
    EXPECT_FALSE(reply.contains("results"));
  }
  // 500 texts are accepted, so the cap is 500 inclusive.
  EXPECT_EQ(send({{"type", "analyze"}, {"texts", std::vector<std::string>(500, "a")}})["results"].size(), 500u);
}

TEST_F(AnalysisHandlerTest, SettingsReadWithDefaultsAndWriteInTheirFormats) {
  // With no settings file present, getSettings answers both groups with their defaults.
  EXPECT_EQ(send({{"id", 1}, {"type", "getSettings"}}), json::parse(R"({"id":1,"ok":true,
      "web":{"enabled":true,"maskThreshold":0.5,"logToJournal":true},
      "youtube":{"enabled":true,"hideBlockedChannels":true,"filterTitles":true,"filterComments":true,
                 "hideShorts":false,"maskThreshold":0.5}})"));

  const json web = {{"enabled", false}, {"maskThreshold", 0.7}, {"logToJournal", false}};
  // A successful write echoes the settings back under the same key.
  EXPECT_EQ(send({{"type", "setWebSettings"}, {"web", web}}), json({{"ok", true}, {"web", web}}));
  EXPECT_EQ(json::parse(readText(file(kWebSettingsFile))), web);
  // No newline anywhere in the file, which is what a compact dump gives.
  EXPECT_EQ(readText(file(kWebSettingsFile)).find('\n'), std::string::npos) << "compact JSON";

  const json youtube = {{"enabled", true},        {"hideBlockedChannels", false}, {"filterTitles", false},
                        {"filterComments", true}, {"hideShorts", true},           {"maskThreshold", 0.3}};
  EXPECT_EQ(send({{"type", "setYouTubeSettings"}, {"youtube", youtube}}), json({{"ok", true}, {"youtube", youtube}}));
  EXPECT_EQ(json::parse(readText(file(kYouTubeSettingsFile))), youtube);
  // getSettings reads the new file back, so writes are not held only in memory.
  EXPECT_EQ(send({{"type", "getSettings"}})["youtube"], youtube);
}

TEST_F(AnalysisHandlerTest, InvalidSettingsLeaveTheFilesAsTheyWere) {
  // The planted web file holds a single key; it must come back byte for byte, showing that refused
  // writes neither rewrite nor normalise it.
  write(file(kWebSettingsFile), R"({"enabled":false})");
  write(
      file(kYouTubeSettingsFile),
      R"({"enabled":false,"hideBlockedChannels":true,"filterTitles":true,"filterComments":true,"hideShorts":false,"maskThreshold":0.5})");
  // Refusals cover a missing object, a missing key, a wrong type, an array in place of an object
  // and thresholds of 1.5 and -0.1, while 0.3, 0.5 and 0.7 are accepted elsewhere.
  const std::vector<json> bad = {
      {{"type", "setWebSettings"}},
      {{"type", "setWebSettings"}, {"web", {{"enabled", true}, {"maskThreshold", 0.5}}}},
      {{"type", "setWebSettings"}, {"web", {{"enabled", "oui"}, {"maskThreshold", 0.5}, {"logToJournal", true}}}},
      {{"type", "setWebSettings"}, {"web", {{"enabled", true}, {"maskThreshold", 1.5}, {"logToJournal", true}}}},
      {{"type", "setYouTubeSettings"}, {"youtube", {{"enabled", true}}}},
      {{"type", "setYouTubeSettings"}, {"youtube", json::array()}},
      {{"type", "setYouTubeSettings"},
       {"youtube",
        {{"enabled", true},
         {"hideBlockedChannels", true},
         {"filterTitles", true},
         {"filterComments", true},
         {"hideShorts", false},
         {"maskThreshold", -0.1}}}},
  };
  for (const auto& message : bad) {
    const json reply = send(message);
    EXPECT_EQ(reply["ok"], false) << message.dump();
    EXPECT_TRUE(reply["error"].is_string());
  }
  EXPECT_EQ(readText(file(kWebSettingsFile)), R"({"enabled":false})");
  EXPECT_EQ(json::parse(readText(file(kYouTubeSettingsFile)))["enabled"], false);
}

TEST_F(AnalysisHandlerTest, ChannelsAndUnblocking) {
  // Two entries, one whose handle is stored as a full address and one with an empty name.
  write(file(kBlockedChannelsFile), R"([
      {"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","handle":"https://www.youtube.com/@Foo/videos","name":"Foo","reason":"r","addedAt":"2024-05-01T12:34:56Z"},
      {"id":"1F8FAD5B-D9CB-469F-A165-70867728950E","handle":"@Bar","name":"","reason":"Bloquée depuis Safari","addedAt":"2024-05-02T12:34:56Z"}])");
  const json listed = send({{"type", "channels"}});
  ASSERT_EQ(listed["channels"].size(), 2u);
  // Listing returns entries as stored: the address is not reduced to a handle.
  EXPECT_EQ(listed["channels"][0]["handle"], "https://www.youtube.com/@Foo/videos");
  EXPECT_EQ(listed["channels"][1]["addedAt"], "2024-05-02T12:34:56Z");

  // The key rule: "@foo" names the channel stored as a full address.
  const json reply = send({{"type", "unblockChannel"}, {"key", "foo"}});
  ASSERT_EQ(reply["ok"], true);
  ASSERT_EQ(reply["channels"].size(), 1u);
  EXPECT_EQ(reply["channels"][0]["handle"], "@Bar");
  // The file is rewritten to exactly the list the reply returned.
  EXPECT_EQ(json::parse(readText(file(kBlockedChannelsFile))), reply["channels"]);

  // An unknown key is not an error; the list comes back unchanged with its one entry.
  EXPECT_EQ(send({{"type", "unblockChannel"}, {"key", "inconnue"}})["channels"].size(), 1u);
  // A bare "@" and a missing key are both refused.
  EXPECT_EQ(send({{"type", "unblockChannel"}, {"key", "@"}})["ok"], false);
  EXPECT_EQ(send({{"type", "unblockChannel"}})["ok"], false);
}

TEST_F(AnalysisHandlerTest, JournalNewestFirstAndStatistics) {
  // Today in the store's own date format, so these events fall inside any window that includes
  // today.
  const auto today = SharedStore::encodeDate(now());
  // Builds one stored event; ids differ only in their last digit, and the category is left out
  // when null, as for a channel block.
  const auto event = [](int n, const std::string& date, const char* kind, const char* action, const char* category) {
    json value = {{"id", "00000000-0000-4000-8000-00000000000" + std::to_string(n)},
                  {"date", date},
                  {"kind", kind},
                  {"action", action},
                  {"channelHandle", ""},
                  {"channelName", ""},
                  {"text", "t" + std::to_string(n)},
                  {"url", "https://exemple.fr/"},
                  {"reasons", {"r"}}};
    if (category != nullptr) value["category"] = category;
    return value;
  };
  // Written oldest first, with event 1 far outside any statistics window.
  write(file(kYouTubeEventsFile),
        json::array({event(1, "2001-01-01T00:00:00Z", "web", "masque", "insulte"),
                     event(2, today, "comment", "masque", "insulte"), event(3, today, "web", "masque", "racisme"),
                     event(4, today, "channel", "blocage", nullptr)})
            .dump());
  const json journal = send({{"type", "journal"}, {"limit", 2}});
  ASSERT_EQ(journal["events"].size(), 2u);
  // t3 and t4 share a date, so newest first here means reverse file order.
  EXPECT_EQ(journal["events"][0]["text"], "t4");
  EXPECT_EQ(journal["events"][1]["text"], "t3");
  // Without a limit every event is returned.
  EXPECT_EQ(send({{"type", "journal"}})["events"].size(), 4u);
  EXPECT_EQ(send({{"type", "journal"}, {"limit", -1}})["ok"], false);

  const json stats = send({{"type", "stats"}, {"days", 7}});
  ASSERT_EQ(stats["ok"], true);
  // Only categorised events inside the seven days count: event 1 is too old and event 4 has no
  // category, leaving one insult and one racism.
  EXPECT_EQ(stats["byCategory"], json({{"insulte", 1}, {"racisme", 1}}));
  // One key per day of the window, days without events included.
  ASSERT_EQ(stats["byDay"].size(), 7u);
  int total = 0;
  for (const auto& [day, count] : stats["byDay"].items()) total += count.get<int>();
  // Events 2, 3 and 4 make 3: the category-less channel block counts per day though not per
  // category.
  EXPECT_EQ(total, 3);
  // Without a days field the window is 30 days; zero and a fraction are refused below.
  EXPECT_EQ(send({{"type", "stats"}})["byDay"].size(), 30u);
  EXPECT_EQ(send({{"type", "stats"}, {"days", 0}})["ok"], false);
  EXPECT_EQ(send({{"type", "stats"}, {"days", 1.5}})["ok"], false);
}

TEST_F(AnalysisHandlerTest, LearnedExpressionsAreUsedAtOnce) {
  EXPECT_EQ(send({{"type", "expressions"}}), json({{"ok", true}, {"entries", json::array()}}));
  // The phrase is not in the shipped lexicon, so it starts undetected.
  EXPECT_EQ(categories({"Espèce de trompe-la-mort"})[0], std::vector<std::string>{});

  const json added =
      send({{"type", "addExpression"}, {"pattern", "  trompe-la-mort "}, {"category", "menace"}, {"weight", 0.9}});
  ASSERT_EQ(added["ok"], true) << added.dump();
  EXPECT_EQ(added["entries"], json::parse(R"([{"pattern":"trompe-la-mort","category":"menace","weight":0.9}])"));
  // Stored as an object holding the entries plus string version and updatedAt and an empty
  // mitigators list.
  const json stored = json::parse(readText(userLexicon()));
  EXPECT_EQ(stored["entries"], added["entries"]);
  EXPECT_TRUE(stored["version"].is_string());
  EXPECT_TRUE(stored["updatedAt"].is_string());
  EXPECT_EQ(stored["mitigators"], json::array());
  // Detected at once, and in capitals, so the matching disregards letter case.
  EXPECT_EQ(categories({"Espèce de TROMPE-LA-MORT"})[0], std::vector<std::string>{"menace"});

  // The same expression again changes its weight rather than adding a copy.
  EXPECT_EQ(send({{"type", "addExpression"},
                  {"pattern", "trompe-la-mort"},
                  {"category", "menace"},
                  {"weight", 0.2}})["entries"]
                .size(),
            1u);
  // Appended after trompe-la-mort, so index 0 still names trompe-la-mort when it is removed next.
  send({{"type", "addExpression"}, {"pattern", "vieux bouc"}, {"category", "insulte"}, {"weight", 0.6}});
  const json removed = send({{"type", "removeExpression"}, {"index", 0}});
  ASSERT_EQ(removed["ok"], true);
  EXPECT_EQ(removed["entries"], json::parse(R"([{"pattern":"vieux bouc","category":"insulte","weight":0.6}])"));
  // Removal also takes effect on the next analysis.
  EXPECT_EQ(categories({"Espèce de trompe-la-mort", "vieux bouc"}),
            (std::vector<std::vector<std::string>>{{}, {"insulte"}}));
  // Only one entry is left, so index 1 is out of range and refused.
  EXPECT_EQ(send({{"type", "removeExpression"}, {"index", 1}})["ok"], false);
}

TEST_F(AnalysisHandlerTest, ExpressionsAnotherHostWroteAreSeen) {
  // Written straight to disk as another host would, never through this handler.
  write(
      userLexicon(),
      R"({"version":"1","updatedAt":"","entries":[{"pattern":"zigoto","category":"insulte","weight":0.7}],"mitigators":[]})");
  EXPECT_EQ(categories({"quel zigoto"})[0], std::vector<std::string>{"insulte"});
  // The rewrite drops zigoto, adds olibrius and a mitigator.
  write(
      userLexicon(),
      R"({"version":"1","updatedAt":"","entries":[{"pattern":"olibrius","category":"insulte","weight":0.7}],"mitigators":["pour rire"]})");
  // zigoto is no longer found, so the file's new content replaces what was read before instead of
  // adding to it.
  EXPECT_EQ(categories({"quel zigoto", "quel olibrius", "quel olibrius pour rire"}),
            (std::vector<std::vector<std::string>>{{}, {"insulte"}, {"insulte"}}));
  const json lowered = send({{"type", "analyze"}, {"texts", {"quel olibrius pour rire"}}});
  // The mitigator lowers rather than removes the detection: the 0.7 weight becomes 0.7 × 0.6 =
  // 0.42.
  EXPECT_NEAR(lowered["results"][0][0]["score"].get<double>(), 0.7 * 0.6, 1e-9);
}

TEST_F(AnalysisHandlerTest, BadExpressionsAndABrokenLexiconAreRefusedWithoutLosingAnything) {
  // Refusals: no pattern, a blank pattern, 201 characters, a category in the wrong case, weight
  // 1.5, a string weight, a pattern of escaped bytes only, and a missing or string index.
  const std::vector<json> bad = {
      {{"type", "addExpression"}, {"category", "insulte"}, {"weight", 0.5}},
      {{"type", "addExpression"}, {"pattern", "   "}, {"category", "insulte"}, {"weight", 0.5}},
      {{"type", "addExpression"}, {"pattern", std::string(201, 'x')}, {"category", "insulte"}, {"weight", 0.5}},
      {{"type", "addExpression"}, {"pattern", "x"}, {"category", "Insulte"}, {"weight", 0.5}},
      {{"type", "addExpression"}, {"pattern", "x"}, {"category", "insulte"}, {"weight", 1.5}},
      {{"type", "addExpression"}, {"pattern", "x"}, {"category", "insulte"}, {"weight", "fort"}},
      {{"type", "addExpression"}, {"pattern", "\xCC\x81\xCC\x81"}, {"category", "insulte"}, {"weight", 0.5}},
      {{"type", "removeExpression"}},
      {{"type", "removeExpression"}, {"index", "0"}},
  };
  for (const auto& message : bad) {
    const json reply = send(message);
    EXPECT_EQ(reply["ok"], false) << message.dump();
    EXPECT_TRUE(reply["error"].is_string());
  }
  // None of the refused requests created the lexicon file.
  EXPECT_FALSE(fs::exists(userLexicon()));

  const std::string broken = R"({"version":"1","entries":[)";
  // A truncated lexicon: the handler can neither read nor safely rewrite it.
  write(userLexicon(), broken);
  const json reply = send({{"type", "addExpression"}, {"pattern", "zigoto"}, {"category", "insulte"}, {"weight", 0.5}});
  EXPECT_EQ(reply["ok"], false);
  // The error names the broken file.
  EXPECT_NE(reply["error"].get<std::string>().find("lexique-perso.json"), std::string::npos) << reply.dump();
  EXPECT_EQ(send({{"type", "expressions"}})["ok"], false);
  // The broken content is left byte for byte, so nothing the user had is overwritten.
  EXPECT_EQ(readText(userLexicon()), broken);
  // Analysis goes on with the shipped lexicon.
  EXPECT_EQ(categories({"connard"})[0], std::vector<std::string>{"insulte"});
}

}  // namespace
}  // namespace iridane
