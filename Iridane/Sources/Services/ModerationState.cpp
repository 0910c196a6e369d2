/*
 * Reads and writes the moderation pass's JSON files: the settings, the public-figure and
 * flagged-domain lists, and the state (journal, seen post URIs, raid detector). Every load goes
 * through readJson, which gives nothing for a missing file and throws ModerationFileError for an
 * unreadable or invalid one. decodeFile then turns a DecodingError into a ModerationFileError
 * naming the file and key. Missing list or state files yield empty results, while a missing
 * default settings file is created from the defaults.
 */
#include "ModerationState.hpp"

#include "Platform/FileManager.hpp"
#include "Platform/JsonCoding.hpp"

namespace iridane {

namespace fs = std::filesystem;
using nlohmann::json;

// A duplicate returns early, so a URI keeps its first position in the queue. Each new URI beyond
// kSeenLimit evicts the oldest from both the deque and the set; for example, the 5001st distinct
// URI drops the first.
void ModerationState::markSeen(const std::string& uri) {
  if (!seenSet_.insert(uri).second) return;
  seen_.push_back(uri);
  while (seen_.size() > kSeenLimit) {
    seenSet_.erase(seen_.front());
    seen_.pop_front();
  }
}

namespace {

json encodeRaid(const RaidDetector& raid) {
  json hits = json::array();
  for (const auto& hit : raid.hits) {
    hits.push_back({{"did", hit.did}, {"date", encodeDate(hit.date)}, {"suspicious", hit.suspicious}});
  }
  // The peaks are always written, but activeUntil and startedAt only when set; decodeRaid reads a
  // missing key back as an empty optional.
  json out = {{"hits", std::move(hits)}, {"peakAccounts", raid.peakAccounts}, {"peakSuspicious", raid.peakSuspicious}};
  if (raid.activeUntil) out["activeUntil"] = encodeDate(*raid.activeUntil);
  if (raid.startedAt) out["startedAt"] = encodeDate(*raid.startedAt);
  return out;
}

RaidDetector decodeRaid(const json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  RaidDetector raid;
  raid.hits = decodeArray(reader.required("hits"), reader.pathTo("hits"), [](const json& hit, const std::string& at) {
    const ObjectReader r(hit, at);
    return RaidDetector::Hit{r.string("did"), decodeDate(r.required("date"), r.pathTo("date")),
                             r.boolean("suspicious")};
  });
  if (const auto* until = reader.optional("activeUntil"))
    raid.activeUntil = decodeDate(*until, reader.pathTo("activeUntil"));
  if (const auto* started = reader.optional("startedAt"))
    raid.startedAt = decodeDate(*started, reader.pathTo("startedAt"));
  raid.peakAccounts = reader.integer("peakAccounts");
  raid.peakSuspicious = reader.integer("peakSuspicious");
  return raid;
}

// An empty coding path means the error sits at the top level, so no key suffix is appended.
std::string where(const DecodingError& error) {
  return error.codingPath().empty() ? std::string() : " (clé « " + error.codingPath() + " »)";
}

// The file as JSON; nothing when it does not exist.
std::optional<json> readJson(const fs::path& path) {
  std::error_code ignored;
  // With the error_code overload, a failure while checking makes the file count as absent instead
  // of throwing.
  if (!fs::exists(path, ignored)) return std::nullopt;
  const auto bytes = FileManager::readFile(path);
  if (!bytes) throw ModerationFileError("Impossible de lire « " + path.string() + " ».");
  // Parsing without exceptions yields a discarded value on bad JSON, which is reported as a file
  // error naming the path.
  json document = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) throw ModerationFileError("« " + path.string() + " » n'est pas un JSON valide.");
  return document;
}

template <typename Decode>
auto decodeFile(const fs::path& path, const json& document, Decode decode) {
  try {
    return decode(document);
  } catch (const DecodingError& error) {
    throw ModerationFileError("« " + path.string() + " » est illisible : " + error.what() + where(error));
  }
}

void writeJson(const fs::path& path, const json& document) {
  std::error_code ignored;
  // A failure here is ignored, because writeAtomically then fails and raises the error.
  fs::create_directories(path.parent_path(), ignored);
  if (!FileManager::writeAtomically(path, document.dump(1) + "\n")) {
    throw ModerationFileError("Impossible d'écrire « " + path.string() + " ».");
  }
}

}  // namespace

json encodeModerationState(const ModerationState& state) {
  json journal = json::array();
  for (const auto& entry : state.journal) journal.push_back(entry);
  return {{"journal", std::move(journal)},
          {"vus", json(std::vector<std::string>(state.seen().begin(), state.seen().end()))},
          {"raid", encodeRaid(state.raid)}};
}

ModerationState decodeModerationState(const json& value) {
  const ObjectReader reader(value);
  ModerationState state;
  state.journal =
      decodeArray(reader.required("journal"), reader.pathTo("journal"),
                  [](const json& entry, const std::string& path) { return decodeJournalEntry(entry, path); });
  // Replaying through markSeen rebuilds the lookup set and reapplies dedupe and the limit, so a
  // file holding more than kSeenLimit URIs keeps only the newest.
  for (const auto& uri : reader.strings("vus")) state.markSeen(uri);
  state.raid = decodeRaid(reader.required("raid"), reader.pathTo("raid"));
  return state;
}

ModerationFiles::ModerationFiles(fs::path dataFolder, std::optional<fs::path> settingsFile)
    : dataFolder_(std::move(dataFolder)),
      settingsPath_(settingsFile.value_or(dataFolder_ / kSettingsName)),
      settingsGiven_(settingsFile.has_value()) {}

std::optional<fs::path> ModerationFiles::defaultDataFolder() {
  const auto support = FileManager::current().applicationSupportDirectory();
  if (!support) return std::nullopt;
  return *support / "Iridane";
}

ModerationSettings ModerationFiles::loadSettings() const {
  const auto document = readJson(settingsPath_);
  if (!document) {
    if (settingsGiven_)
      throw ModerationFileError("Le fichier de réglages « " + settingsPath_.string() + " » n'existe pas.");
    ModerationSettings defaults;
    // Writing the defaults leaves a file for the user to edit, and later passes then read that
    // file.
    writeJson(settingsPath_, json(defaults));
    return defaults;
  }
  return decodeFile(settingsPath_, *document, [](const json& value) { return decodeModerationSettings(value); });
}

std::vector<PublicFigure> ModerationFiles::loadFigures() const {
  // The lists sit beside the settings file rather than in the data folder, so a settings file
  // given by the user brings its own lists.
  const fs::path path = settingsPath_.parent_path() / kFiguresName;
  const auto document = readJson(path);
  if (!document) return {};
  return decodeFile(path, *document, [](const json& value) {
    // The empty base path makes decoding error paths start at the element index.
    return decodeArray(value, "",
                       [](const json& figure, const std::string& at) { return decodePublicFigure(figure, at); });
  });
}

std::vector<FlaggedDomain> ModerationFiles::loadDomains() const {
  const fs::path path = settingsPath_.parent_path() / kDomainsName;
  const auto document = readJson(path);
  if (!document) return {};
  return decodeFile(path, *document, [](const json& value) {
    return decodeArray(value, "",
                       [](const json& domain, const std::string& at) { return decodeFlaggedDomain(domain, at); });
  });
}

ModerationState ModerationFiles::loadState() const {
  const auto document = readJson(statePath());
  if (!document) return {};
  return decodeFile(statePath(), *document, [](const json& value) { return decodeModerationState(value); });
}

void ModerationFiles::saveState(const ModerationState& state) const {
  writeJson(statePath(), encodeModerationState(state));
}

}  // namespace iridane
