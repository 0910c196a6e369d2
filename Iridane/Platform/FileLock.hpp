#pragma once
// An exclusive advisory lock (flock) on a lock file, held for the object's lifetime.
// Processes that take the same lock run their critical sections one at a time; the kernel
// drops the lock of a process that dies, so nobody waits on a crashed holder.

#include <filesystem>

namespace iridane {

class FileLock {
 public:
  // Blocks until the lock is held. When the lock file cannot be opened (a read-only
  // directory, say) the object holds nothing and the caller goes on unserialised.
  explicit FileLock(const std::filesystem::path& lockFile);
  ~FileLock();

  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace iridane
