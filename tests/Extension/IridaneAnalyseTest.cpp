// The real IridaneAnalyse executable on one long connection, driven through pipes as a browser's
// connectNative port drives it.

#include "support/Subprocess.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>

namespace iridane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;

class IridaneAnalyseTest : public ::testing::Test {
 protected:
  // Points HOME and XDG_DATA_HOME into the temporary home, so every file the executable writes
  // lands under home_ and is removed with it.
  std::map<std::string, std::string> environment() const {
    return {{"HOME", home_.path().string()}, {"XDG_DATA_HOME", (home_ / "share").string()}};
  }
  fs::path shared() const { return home_ / "share" / "group-containers" / "Q2WN8KDRJ6.fr.iridane"; }

  // Frames each body and joins them into one standard input, so the host serves them all on a
  // single connection. It then splits standard output back into replies, each a 4-byte length
  // copied in host byte order followed by that many bytes of JSON. The loop stops once fewer than
  // 4 bytes remain.
  std::vector<json> exchange(const std::vector<std::string>& bodies, int* status = nullptr) {
    std::string input;
    for (const auto& body : bodies) input += testing::frame(body);
    const auto result = testing::run({IRIDANE_ANALYSE_EXECUTABLE}, input, environment());
    if (status != nullptr) *status = result.status;
    std::vector<json> replies;
    std::size_t position = 0;
    while (position + 4 <= result.output.size()) {
      std::uint32_t length;
      std::memcpy(&length, result.output.data() + position, 4);
      replies.push_back(json::parse(result.output.substr(position + 4, length)));
      position += 4 + length;
    }
    // Any bytes left after the last whole frame leave position short of the output size and fail
    // here.
    EXPECT_EQ(position, result.output.size());
    return replies;
  }

  TempDir home_;
};

TEST_F(IridaneAnalyseTest, ServesAWholeConnectionInOrder) {
  int status = -1;
  const auto replies =
      exchange({R"({"id":1,"type":"analyze","texts":["Quel connard","Bonne journée"]})",
                R"({"id":2,"type":"addExpression","pattern":"zigoto","category":"insulte","weight":0.7})",
                R"({"id":3,"type":"analyze","texts":["quel zigoto"]})",
                R"({"id":4,"type":"setWebSettings","web":{"enabled":false,"maskThreshold":0.6,"logToJournal":true}})",
                R"({"id":5,"type":"getSettings"})", R"({"id":6,"type":"nope"})", "pas du JSON"},
               &status);
  // The exit status is still 0 even though the last two messages are unknown or not JSON, so
  // neither of them ends the connection.
  EXPECT_EQ(status, 0);
  ASSERT_EQ(replies.size(), 7u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(replies[i]["id"], i + 1);
  EXPECT_EQ(replies[0]["results"][0][0]["trigger"], "conard");  // the normalised words
  EXPECT_EQ(replies[0]["results"][1], json::array());
  EXPECT_EQ(replies[2]["results"][0][0]["category"], "insulte");
  EXPECT_EQ(replies[4]["web"]["maskThreshold"], 0.6);
  EXPECT_EQ(replies[5]["error"], "message inconnu");
  EXPECT_EQ(replies[6], json({{"ok", false}, {"error", "message inconnu"}}));

  // The settings sent with id 4 must also be saved to the shared container, with the same three
  // keys.
  std::ifstream web(shared() / "web-reglages.json");
  EXPECT_EQ(json::parse(web), json({{"enabled", false}, {"maskThreshold", 0.6}, {"logToJournal", true}}));
  EXPECT_TRUE(fs::exists(home_ / "share/Iridane/lexique-perso.json"));
}

// Three texts give three result lists: a lone surrogate next to a word does not stop that word
// from being detected.
TEST_F(IridaneAnalyseTest, HalvesOfSurrogatePairsAreReadAsReplacementCharacters) {
  // What Firefox's JSON writer sends for a page text that holds a lone surrogate.
  const auto replies =
      exchange({R"({"id":7,"type":"analyze","texts":["\ud800connard \udc00","\ud83d\ude00 ok","\\ud800"]})"});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["id"], 7);
  ASSERT_EQ(replies[0]["results"].size(), 3u);
  EXPECT_EQ(replies[0]["results"][0][0]["category"], "insulte");
  EXPECT_EQ(replies[0]["results"][1], json::array());
}

}  // namespace
}  // namespace iridane
