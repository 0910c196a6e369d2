/*
 * Tests SharedStore, which picks a folder for shared JSON files and reads and writes values there.
 * The group identifier comes from a bundle dictionary and falls back to a constant for every
 * malformed value in the table. Each file test installs a FileManager over a temporary home, so
 * the store resolves either to a group container or to the "Iridane-partage" fallback folder.
 * TearDown restores the default manager. The date tests cover the two accepted timestamp forms and
 * the error raised for any other text.
 */
#include "Shared/SharedStore.hpp"

#include "Platform/FileManager.hpp"
#include "Shared/YouTubeShared.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace iridane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;

TEST(SharedStoreTest, GroupIdentifierRule) {
  const std::string fallback(SharedStore::kFallbackGroupID);
  const struct {
    json info;
    std::string expected;
  } cases[] = {
      {{{"IridaneAppGroup", "Q2WN8KDRJ6.fr.iridane.tests"}}, "Q2WN8KDRJ6.fr.iridane.tests"},
      {{{"IridaneAppGroup", "$(TEAM_ID).fr.iridane"}}, fallback},
      {{{"IridaneAppGroup", "group.$(X)"}}, fallback},
      {{{"IridaneAppGroup", ".fr.iridane"}}, fallback},
      {{{"IridaneAppGroup", ""}}, fallback},
      {{{"IridaneAppGroup", 42}}, fallback},
      {json::object(), fallback},
  };
  // Bundle wraps each JSON object as an info dictionary, and the dictionary is printed when its
  // case fails.
  for (const auto& c : cases) EXPECT_EQ(SharedStore::groupIdentifier(Bundle(c.info)), c.expected) << c.info;
  // The tests' own dictionary names a group of its own.
  EXPECT_EQ(SharedStore::groupID(), "Q2WN8KDRJ6.fr.iridane.tests");
}

class SharedStoreFilesTest : public ::testing::Test {
 protected:
  // Clearing the override after each test keeps one test's temporary FileManager from leaking into
  // later tests.
  void TearDown() override { FileManager::setCurrentForTesting(std::nullopt); }
  TempDir home_;
};

TEST_F(SharedStoreFilesTest, WithAContainerFilesGoToItsRoot) {
  FileManager::setCurrentForTesting(FileManager(home_.path()));
  const auto container = home_ / "group-containers" / "Q2WN8KDRJ6.fr.iridane.tests";
  // Asking for the directory creates the container folder, so isShared is already true before
  // anything is saved, and the fallback folder is never made.
  EXPECT_EQ(SharedStore::dir(), container);
  EXPECT_FALSE(fs::exists(home_ / "Iridane-partage"));
  EXPECT_TRUE(SharedStore::isShared());
  EXPECT_TRUE(fs::is_directory(container));
  SharedStore::save(WebSettings{}, kWebSettingsFile);
  EXPECT_TRUE(fs::exists(container / "web-reglages.json"));
}

TEST_F(SharedStoreFilesTest, WithoutAContainerFilesGoToTheFallbackFolder) {
  // Passing false for group containers makes the store fall back to a folder inside the given
  // path.
  FileManager::setCurrentForTesting(FileManager(home_ / "deep" / "share", /*groupContainers=*/false));
  const auto fallback = home_ / "deep" / "share" / "Iridane-partage";
  EXPECT_EQ(SharedStore::dir(), fallback);
  EXPECT_TRUE(fs::is_directory(fallback));
  EXPECT_FALSE(SharedStore::isShared());
  SharedStore::save(WebSettings{}, kWebSettingsFile);
  EXPECT_TRUE(fs::exists(fallback / "web-reglages.json"));
}

TEST_F(SharedStoreFilesTest, FilesAreCompactJsonWithWholeSecondDates) {
  FileManager::setCurrentForTesting(FileManager(home_.path()));
  // The fraction .789 is read, but the expected file below holds whole seconds. The UUID comes
  // back in upper case, and the file contains no newline.
  const auto addedAt = SharedStore::decodeDate("2024-05-01T12:34:56.789Z", "");
  const auto id = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  SharedStore::save(std::vector{BlockedChannel{id, "@Foo", "Foo", "r", addedAt}}, kBlockedChannelsFile);
  const auto text = FileManager::readFile(SharedStore::dir() / "youtube-chaines.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find('\n'), std::string::npos);
  EXPECT_EQ(json::parse(*text), json::parse(R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","handle":"@Foo",
      "name":"Foo","reason":"r","addedAt":"2024-05-01T12:34:56Z"}])"));
}

TEST_F(SharedStoreFilesTest, UnreadableFilesGiveNothingAndAreNeverTouchedByReading) {
  FileManager::setCurrentForTesting(FileManager(home_.path()));
  fs::create_directories(SharedStore::dir());
  const auto path = SharedStore::dir() / "youtube-chaines.json";
  // The cases are malformed JSON, an element missing its fields, an object instead of an array,
  // and an empty file. Each load yields nothing and leaves the bytes on disk unchanged.
  for (const std::string& content : std::vector<std::string>{"{not json", R"([{"id":"x"}])", R"({"a":1})", ""}) {
    std::ofstream(path) << content;
    EXPECT_FALSE(SharedStore::load<std::vector<BlockedChannel>>(kBlockedChannelsFile, decodeBlockedChannels));
    EXPECT_EQ(FileManager::readFile(path), content);
  }
  // A file that does not exist also gives an empty result rather than an exception.
  EXPECT_FALSE(SharedStore::load<WebSettings>("absent.json", decodeWebSettings));
}

TEST_F(SharedStoreFilesTest, AValueThatCannotBeEncodedLeavesTheFileAsItWas) {
  FileManager::setCurrentForTesting(FileManager(home_.path()));
  SharedStore::save(WebSettings{}, kWebSettingsFile);
  const auto before = FileManager::readFile(SharedStore::dir() / "web-reglages.json");
  // Text that is not UTF-8 cannot be written as JSON.
  SharedStore::saveJSON(json{{"text", "\xFF\xFE"}}, kWebSettingsFile);
  EXPECT_EQ(FileManager::readFile(SharedStore::dir() / "web-reglages.json"), before);
}

TEST(SharedStoreDateTest, BothFormsReadAndOtherTextsFailWithTheirText) {
  const auto whole = SharedStore::decodeDate("2024-05-01T12:34:56Z", "");
  // 14:34:56+02:00 is the same instant as 12:34:56Z, so the offset is applied when reading.
  EXPECT_EQ(SharedStore::decodeDate("2024-05-01T14:34:56+02:00", ""), whole);
  EXPECT_EQ(SharedStore::decodeDate("2024-05-01T12:34:56.789Z", "") - whole, std::chrono::milliseconds(789));
  EXPECT_EQ(SharedStore::encodeDate(SharedStore::decodeDate("2024-05-01T12:34:56.789Z", "")), "2024-05-01T12:34:56Z");

  try {
    // The second argument becomes the coding path of the thrown DecodingError, and the message
    // quotes the rejected text.
    SharedStore::decodeDate("2024-05-01", "[0].date");
    FAIL() << "a date without time was read";
  } catch (const DecodingError& error) {
    EXPECT_STREQ(error.what(), "Date invalide : 2024-05-01");
    EXPECT_EQ(error.codingPath(), "[0].date");
  }
  // A number in place of a date string is refused as well.
  EXPECT_THROW(SharedStore::decodeDate(1714566896, ""), DecodingError);
}

}  // namespace
}  // namespace iridane
