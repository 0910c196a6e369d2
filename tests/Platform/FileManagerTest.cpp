#include "Platform/FileManager.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace iridane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FileManagerTest, DataHomeComesFromXdgDataHomeThenHome) {
  {
    TempDir dir;
    ScopedEnvironment data("XDG_DATA_HOME", dir.path().c_str());
    const auto manager = FileManager::fromEnvironment();
    EXPECT_EQ(manager.applicationSupportDirectory(), dir.path());
    EXPECT_EQ(manager.containerURL("G.fr.iridane"), dir / "group-containers/G.fr.iridane");
    EXPECT_TRUE(fs::is_directory(dir / "group-containers/G.fr.iridane"));
  }
  {
    // A relative XDG_DATA_HOME is invalid and ignored.
    ScopedEnvironment data("XDG_DATA_HOME", "relative/data");
    ScopedEnvironment home("HOME", "/home/lea");
    EXPECT_EQ(FileManager::fromEnvironment().applicationSupportDirectory(), fs::path("/home/lea/.local/share"));
  }
}

TEST(FileManagerTest, GroupNamesThatLeaveTheContainersFolderHaveNoContainer) {
  const FileManager manager(fs::path("/data"));
  for (const char* group : {"", ".", "..", "a/b", "../x"}) EXPECT_FALSE(manager.containerURL(group)) << group;
  EXPECT_FALSE(FileManager(std::nullopt).containerURL("G"));
  EXPECT_FALSE(FileManager(fs::path("/data"), /*groupContainers=*/false).containerURL("G"));
}

TEST(FileManagerTest, AtomicWriteReplacesTheWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  const auto file = dir / "a.json";
  ASSERT_TRUE(FileManager::writeAtomically(file, "first content"));
  ASSERT_TRUE(FileManager::writeAtomically(file, "second"));
  EXPECT_EQ(FileManager::readFile(file), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileManagerTest, FailedWriteKeepsNothingAndReportsIt) {
  TempDir dir;
  fs::create_directories(dir / "occupied" / "child");
  EXPECT_FALSE(FileManager::writeAtomically(dir / "occupied", "x"));
  EXPECT_FALSE(FileManager::writeAtomically(dir / "missing" / "a.json", "x"));
  EXPECT_TRUE(fs::is_directory(dir / "occupied" / "child"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileManagerTest, ReadingAMissingFileOrADirectoryGivesNothing) {
  TempDir dir;
  EXPECT_FALSE(FileManager::readFile(dir / "absent"));
  EXPECT_FALSE(FileManager::readFile(dir.path()));
}

}  // namespace
}  // namespace iridane
