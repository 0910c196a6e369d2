/*
 * Locates, fingerprints, reads and writes the user's lexicon file; path() is the one place the
 * location is built, and stamp(), load() and save() each call it afresh. load() tells an absent
 * file, which gives an empty lexicon, from a broken one, which throws Error with a French message
 * naming the path. save() creates the folder if needed and replaces the whole file through an
 * atomic write, which gives the file a new inode that stamp() reports.
 */
#include "UserLexicon.hpp"

#include "Platform/FileManager.hpp"
#include "Platform/JsonCoding.hpp"

#include <sys/stat.h>

namespace iridane::UserLexicon {

namespace fs = std::filesystem;

std::optional<fs::path> path() {
  const auto home = FileManager::current().applicationSupportDirectory();
  if (!home) return std::nullopt;
  return *home / kFolderName / kFileName;
}

// Both a missing data home and a failed stat give the all-zero Stamp, so two checks of an absent
// file compare equal. The time is folded into nanoseconds: 2 s and 5 ns give 2000000005.
Stamp stamp() {
  const auto file = path();
  if (!file) return {};
  struct stat status {};
  if (::stat(file->c_str(), &status) != 0) return {};
  return Stamp{static_cast<std::uint64_t>(status.st_ino),
               static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
               static_cast<std::int64_t>(status.st_size)};
}

Lexicon load() {
  // Returned both when there is no data home and when the file does not exist yet, so a first run
  // works before anything is saved.
  Lexicon empty{"1", "", {}, {}};
  const auto file = path();
  if (!file) return empty;
  std::error_code error;
  if (!fs::exists(*file, error)) return empty;
  const auto text = FileManager::readFile(*file);
  if (!text) throw Error("Ton lexique personnel (" + file->string() + ") ne peut pas être lu.");
  // Parsing without exceptions turns a syntax error into a discarded value, which becomes an Error
  // naming the file rather than a raw parser exception.
  const auto document = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    throw Error("Ton lexique personnel (" + file->string() + ") n'est pas un JSON valide ; corrige-le ou déplace-le.");
  }
  try {
    return decodeLexicon(document);
  } catch (const DecodingError& decoding) {
    // The location inside the document is added only when the decoder gives one, as in "… est
    // invalide : <reason> (à <path>).".
    throw Error("Ton lexique personnel (" + file->string() + ") est invalide : " + decoding.what() +
                (decoding.codingPath().empty() ? "" : " (à " + decoding.codingPath() + ")") + ".");
  }
}

void save(const Lexicon& lexicon) {
  const auto file = path();
  if (!file) throw Error("Le dossier de données est introuvable : ton expression n'a pas pu être enregistrée.");
  std::error_code error;
  // The Iridane folder may not exist before the first save; a failure here and a failed write end
  // in the same Error.
  fs::create_directories(file->parent_path(), error);
  if (error || !FileManager::writeAtomically(*file, nlohmann::json(lexicon).dump(2) + "\n")) {
    throw Error("Impossible d'écrire ton lexique personnel (" + file->string() + ").");
  }
}

}  // namespace iridane::UserLexicon
