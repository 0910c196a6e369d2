#pragma once
// The user's own expressions: a lexicon file in the data folder, "Iridane/lexique-perso.json",
// read and replaced whole, atomically.

#include "Sources/Services/Lexicon.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace iridane::UserLexicon {

inline constexpr std::string_view kFolderName = "Iridane";
inline constexpr std::string_view kFileName = "lexique-perso.json";

// A file that exists but cannot be used; what() is the French reason.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// <data home>/Iridane/lexique-perso.json; nothing when there is no data home.
std::optional<std::filesystem::path> path();

// What tells that the file changed: its inode (a new one on each atomic replacement),
// modification time and size; all zero when absent.
struct Stamp {
  std::uint64_t inode = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t size = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};
Stamp stamp();

// The user's lexicon; an empty one when the file does not exist. Throws Error when the file
// exists but cannot be read or is not a lexicon.
Lexicon load();

// Replaces the file with `lexicon`; throws Error when it cannot be written.
void save(const Lexicon& lexicon);

}  // namespace iridane::UserLexicon
