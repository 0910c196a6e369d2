#pragma once
// Where the user's data lives and how files are written safely. Group containers live under
// $XDG_DATA_HOME/group-containers/<group>; Application Support is $XDG_DATA_HOME itself.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace iridane {

class FileManager {
 public:
  // A manager rooted at an explicit data directory; with nothing, neither a group container
  // nor Application Support exists (the user's home could not be determined).
  explicit FileManager(std::optional<std::filesystem::path> dataHome, bool groupContainers = true);

  // The manager for this process's environment: $XDG_DATA_HOME when absolute, otherwise
  // $HOME/.local/share, otherwise the password database's home directory.
  static FileManager fromEnvironment();

  // The manager that the shared store uses: the one set for tests, or fromEnvironment(),
  // worked out again on each call.
  static FileManager current();
  static void setCurrentForTesting(std::optional<FileManager> manager);

  // The group's container, created if missing; nothing without a data directory or for a
  // name that is not a single path component.
  std::optional<std::filesystem::path> containerURL(std::string_view groupIdentifier) const;
  std::optional<std::filesystem::path> applicationSupportDirectory() const;

  // Writes the bytes to a temporary file in the same directory, flushes it to disk and renames
  // it over `path`: readers see the old content or the new, never a part. False on failure,
  // and then `path` is untouched.
  static bool writeAtomically(const std::filesystem::path& path, std::string_view bytes);

  // The whole file, or nothing when it cannot be read.
  static std::optional<std::string> readFile(const std::filesystem::path& path);

  static bool isWritable(const std::filesystem::path& path);

 private:
  std::optional<std::filesystem::path> dataHome_;
  bool groupContainers_;
};

}  // namespace iridane
