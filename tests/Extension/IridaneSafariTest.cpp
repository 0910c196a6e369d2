// The real IridaneSafari executable, driven through pipes as a browser drives it.

#include "Shared/YouTubeShared.hpp"
#include "support/Subprocess.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <thread>

namespace iridane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Subprocess;
using testing::TempDir;

class IridaneSafariTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> environment() const {
    return {{"HOME", home_.path().string()}, {"XDG_DATA_HOME", (home_ / "share").string()}};
  }
  // The container of the group in the host's own info dictionary.
  fs::path shared() const { return home_ / "share" / "group-containers" / "Q2WN8KDRJ6.fr.iridane"; }

  // Puts the executable path in front of the arguments, so callers pass only what a browser would
  // add after the program name.
  testing::RunResult run(std::string_view input, std::vector<std::string> arguments = {}) const {
    arguments.insert(arguments.begin(), IRIDANE_SAFARI_EXECUTABLE);
    return testing::run(arguments, input, environment());
  }

  // Splits standard output into reply messages; fails the test on anything but whole frames.
  static std::vector<json> replies(const std::string& output) {
    // Unlike exchange in the analyse test, the loop runs while any byte remains, so a trailing
    // partial frame fails EXPECT_GE or EXPECT_LE instead of being skipped.
    std::vector<json> result;
    std::size_t position = 0;
    while (position < output.size()) {
      EXPECT_GE(output.size() - position, 4u);
      std::uint32_t length;
      std::memcpy(&length, output.data() + position, 4);
      EXPECT_LE(position + 4 + length, output.size());
      result.push_back(json::parse(output.substr(position + 4, length)));
      position += 4 + length;
    }
    return result;
  }

  // Returns 0 when the container does not exist and never counts the lock file, so a result of 0
  // means the host stored nothing.
  std::size_t sharedFileCount() const {
    if (!fs::exists(shared())) return 0;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(shared())) {
      if (entry.path().filename() != ".iridane.lock") ++count;
    }
    return count;
  }

  TempDir home_;
};

TEST_F(IridaneSafariTest, RunByHandInATerminalItExplainsItselfAndStops) {
  // `script` gives the host a pseudo-terminal as its standard input, as a shell would.
  const auto result = testing::run({"script", "-qec", IRIDANE_SAFARI_EXECUTABLE, "/dev/null"}, {}, environment());
  // Exit status 2 with the explanation text, and no shared file written, shows the host refused to
  // treat terminal input as framed messages.
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.output.find("c'est le navigateur qui le"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("IridaneSafari --register"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("trop long"), std::string::npos);
  EXPECT_EQ(sharedFileCount(), 0u);

  // The version request needs no input and ends with status 0.
  const auto version = run({}, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "IridaneSafari 1.0\n");
}

TEST_F(IridaneSafariTest, AnswersOneMessageAndStopsWhenTheBrowserClosesInput) {
  // Chromium passes the caller's origin, Firefox the manifest path and the add-on id.
  const std::vector<std::vector<std::string>> browserArguments = {
      {},
      {"chrome-extension://ikfbghjmkdnpambkciocidonjkhlndcd/"},
      {"/home/x/.mozilla/native-messaging-hosts/fr.iridane.app.safari.json", "extension@iridane.fr"}};
  // home_ is kept across iterations, so the contact file check also holds for the later argument
  // sets. Each set must still get one reply with no error output.
  for (const auto& arguments : browserArguments) {
    const auto result = run(testing::frame(R"({"type":"config"})"), arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    const auto answers = replies(result.output);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["ok"], true);
    EXPECT_EQ(answers[0]["groupID"], "Q2WN8KDRJ6.fr.iridane");
    EXPECT_EQ(answers[0]["shared"], true);
    EXPECT_TRUE(fs::exists(shared() / "extension-contact.json"));
  }
}

TEST_F(IridaneSafariTest, ServesAWholeConnectionInOrder) {
  // Four frames in one input are answered in order. The unknown message in the middle does not end
  // the connection, and the last config reply sees the channel blocked by the second frame.
  const auto result = run(testing::frame(R"({"type":"config"})") +
                          testing::frame(R"({"type":"blockChannel","handle":"@Chaîne","name":"Chaîne é"})") +
                          testing::frame(R"({"type":"nope"})") + testing::frame(R"({"type":"config"})"));
  EXPECT_EQ(result.status, 0);
  const auto answers = replies(result.output);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0]["channels"], json::array());
  // The key is the handle lowercased without its leading @: "@Chaîne" gives "chaîne".
  EXPECT_EQ(answers[1]["channels"][0]["key"], "chaîne");
  EXPECT_EQ(answers[2]["error"], "message inconnu");
  EXPECT_EQ(answers[3]["channels"][0]["name"], "Chaîne é");
}

TEST_F(IridaneSafariTest, TextsCutInsideAnEmojiAreHandledNormally) {
  const std::string event = R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":"2024-05-01T12:34:56Z",
      "kind":"comment","action":"masque","channelHandle":"@c","channelName":"C","text":"sale \ud83d",
      "url":"https://x","reasons":["insulte"]})";
  // Both the event text and the channel name end in a lone high surrogate.
  const auto result = run(testing::frame(R"({"type":"log","events":[)" + event + "]}") +
                          testing::frame(R"({"type":"blockChannel","handle":"@coupe","name":"Chaîne \ud83d"})"));
  EXPECT_EQ(result.status, 0);
  const auto answers = replies(result.output);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], json({{"ok", true}, {"groupID", "Q2WN8KDRJ6.fr.iridane"}, {"shared", true}}));
  EXPECT_EQ(answers[1]["channels"], json::parse(R"([{"key":"coupe","handle":"@coupe","name":"Chaîne \ufffd"}])"));
  std::ifstream log(shared() / "youtube-evenements.json");
  const auto events = decodeYouTubeEvents(json::parse(log));
  // Two events: the logged comment plus the one the blockChannel message records, and the cut text
  // is stored with U+FFFD in place of the surrogate.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text, "sale \uFFFD");
}

TEST_F(IridaneSafariTest, BodiesThatAreNotJsonObjectsGetTheUnknownMessageReply) {
  // Covers an invalid UTF-8 byte, form-style text, an array, a bare string and an empty body.
  for (const std::string& body : {std::string("{\"type\":\"config\xFF\"}"), std::string("type=config"),
                                  std::string("[\"config\"]"), std::string("\"config\""), std::string()}) {
    // Removing the container first proves that this run, even with an unusable body, wrote the
    // contact file.
    fs::remove_all(shared());
    const auto result = run(testing::frame(body));
    EXPECT_EQ(result.status, 0);
    const auto answers = replies(result.output);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(
        answers[0],
        json({{"ok", false}, {"error", "message inconnu"}, {"groupID", "Q2WN8KDRJ6.fr.iridane"}, {"shared", true}}));
    EXPECT_TRUE(fs::exists(shared() / "extension-contact.json"));
  }
}

TEST_F(IridaneSafariTest, BrokenFramingStopsWithAnErrorAndWritesNothing) {
  std::string hugeLength(4, '\0');
  // 64 × 1024 × 1024 + 1 = 67,108,865, one byte past 64 MiB.
  const std::uint32_t tooLarge = 64u * 1024 * 1024 + 1;
  std::memcpy(hugeLength.data(), &tooLarge, 4);
  std::string largeButShort(4, '\0');
  const std::uint32_t large = 60u * 1024 * 1024;
  std::memcpy(largeButShort.data(), &large, 4);
  // The four inputs are: a 2-byte partial length, a frame cut after 10 bytes, the oversized
  // length, and a 60 MiB length followed by a short body.
  for (const std::string& input : {std::string("\x02\x00", 2), testing::frame(R"({"type":"config"})").substr(0, 10),
                                   hugeLength + "{}", largeButShort + R"({"type":"config"})"}) {
    Subprocess host({IRIDANE_SAFARI_EXECUTABLE}, environment());
    host.write(input);
    host.closeInput();
    // Each of these inputs gives no reply, some error text, a nonzero exit and no shared file.
    EXPECT_EQ(host.readAll(), "");
    EXPECT_NE(host.readAllErrors(), "");
    const auto exit = host.wait();
    EXPECT_NE(exit.status, 0);
    // The 60 MiB declared length is never allocated up front (the bound leaves room for the
    // sanitizers' own memory, well under the declared size).
    EXPECT_LT(exit.peakMemoryKb, 48 * 1024);
    EXPECT_EQ(sharedFileCount(), 0u);
  }
}

TEST_F(IridaneSafariTest, SurvivesDeepNestingAndLargeMessages) {
  // 100,000 nested brackets and a 20 MiB string must both be parsed and answered with ok. The
  // extra x key does not change the config reply.
  const std::string deep = R"({"type":"config","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::string large = R"({"type":"config","x":")" + std::string(20 * 1024 * 1024, 'a') + "\"}";
  const auto result = run(testing::frame(deep) + testing::frame(large));
  EXPECT_EQ(result.status, 0);
  const auto answers = replies(result.output);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["ok"], true);
  EXPECT_EQ(answers[1]["ok"], true);
}

TEST_F(IridaneSafariTest, ConcurrentHostsLoseNoEvent) {
  // Six processes each log 15 events into the same container at once. The final log must hold all
  // 90.
  constexpr int processes = 6;
  constexpr int messagesEach = 15;
  std::vector<std::thread> threads;
  std::vector<int> statuses(processes, -1);
  for (int p = 0; p < processes; ++p) {
    threads.emplace_back([&, p] {
      std::string input;
      for (int m = 0; m < messagesEach; ++m) {
        char id[37];
        // Ids stay unique across processes: p and m fill six digits each, so p=2, m=7 gives
        // "00000000-0000-4000-8000-000002000007".
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%06d%06d", p, m);
        json event{{"id", id},
                   {"date", "2024-05-01T12:00:00Z"},
                   {"kind", "web"},
                   {"action", "masque"},
                   {"channelHandle", ""},
                   {"channelName", ""},
                   {"text", "t"},
                   {"url", "u"},
                   {"reasons", json::array()}};
        input += testing::frame(json{{"type", "log"}, {"events", {event}}}.dump());
      }
      // Each thread writes only its own statuses slot, so they need no lock. The threads are
      // joined before the slots are read.
      statuses[p] = run(input).status;
    });
  }
  for (auto& thread : threads) thread.join();
  for (const int status : statuses) EXPECT_EQ(status, 0);
  std::ifstream log(shared() / "youtube-evenements.json");
  EXPECT_EQ(decodeYouTubeEvents(json::parse(log)).size(), static_cast<std::size_t>(processes * messagesEach));
}

}  // namespace
}  // namespace iridane
