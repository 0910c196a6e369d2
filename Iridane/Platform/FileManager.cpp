/*
 * Resolves the user's data directory and supplies file helpers built on POSIX calls. current()
 * returns a copy of the test override when one is set, read under a mutex, and otherwise works the
 * environment out again. The directory methods derive everything from dataHome_; the static file
 * helpers use no stored state.
 */
#include "FileManager.hpp"

#include "Uuid.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace iridane {

namespace fs = std::filesystem;

namespace {

std::mutex testingMutex;
// Set or cleared only by setCurrentForTesting and read by current(), both under testingMutex.
std::optional<FileManager> testingManager;

std::optional<fs::path> absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // Only absolute values count: an unset, empty or relative variable gives nothing.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> homeDirectory() {
  if (auto home = absoluteFromEnvironment("HOME")) return home;
  // getpwuid_r places the entry's strings in this buffer; if they do not fit the call fails and no
  // home is returned.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/') {
    return fs::path(result->pw_dir);
  }
  return std::nullopt;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked; the remainder goes on the next turn.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

FileManager::FileManager(std::optional<fs::path> dataHome, bool groupContainers)
    : dataHome_(std::move(dataHome)), groupContainers_(groupContainers) {}

FileManager FileManager::fromEnvironment() {
  if (auto dataHome = absoluteFromEnvironment("XDG_DATA_HOME")) return FileManager(dataHome);
  if (auto home = homeDirectory()) return FileManager(*home / ".local" / "share");
  return FileManager(std::nullopt);
}

FileManager FileManager::current() {
  {
    std::lock_guard lock(testingMutex);
    // The lock covers only the read of the override and is released before fromEnvironment runs.
    if (testingManager) return *testingManager;
  }
  return fromEnvironment();
}

void FileManager::setCurrentForTesting(std::optional<FileManager> manager) {
  std::lock_guard lock(testingMutex);
  testingManager = std::move(manager);
}

std::optional<fs::path> FileManager::containerURL(std::string_view groupIdentifier) const {
  // A group name with a path separator or a dot-only name would leave the containers folder.
  if (!dataHome_ || !groupContainers_ || groupIdentifier.empty() || groupIdentifier == "." || groupIdentifier == ".." ||
      groupIdentifier.find('/') != std::string_view::npos || groupIdentifier.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  auto container = *dataHome_ / "group-containers" / fs::path(std::string(groupIdentifier));
  // Like the platform's group containers, the folder exists once it has been asked for.
  std::error_code ignored;
  // Creation errors are ignored, so the path is returned even when the folder could not be made.
  fs::create_directories(container, ignored);
  return container;
}

std::optional<fs::path> FileManager::applicationSupportDirectory() const { return dataHome_; }

bool FileManager::writeAtomically(const fs::path& path, std::string_view bytes) {
  fs::path temporary = path;
  // A random suffix in the target's own folder keeps two writers from sharing a temporary file and
  // keeps the rename within one file system.
  temporary += ".tmp-" + Uuid::random().string();
  // 0666 less the umask, as for any new file.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // fsync before the rename puts the new content on disk before it replaces the old file.
  const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  // close runs even after a failed write so the descriptor is never leaked; any failure removes
  // the temporary file and leaves path as it was.
  if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> FileManager::readFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // An interrupted read is retried; any other error discards what was read and gives nothing.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

bool FileManager::isWritable(const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; }

}  // namespace iridane
