/*
 * Creates a uniquely named directory with mkdtemp and deletes it and its content on destruction,
 * ignoring any errors.
 */
#pragma once
// A fresh directory under the system's temporary directory, removed with its content.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace iridane::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "iridane-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why it is given the string's own buffer.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // Restores owner permissions on the top directory in case a test made it read-only, so that
    // remove_all can delete its entries.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace iridane::testing
