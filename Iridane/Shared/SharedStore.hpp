#pragma once
// The shared directory where the extension host keeps its JSON files, and how they are
// written and read: compact JSON, dates as ISO 8601 text in whole seconds, atomic replacement.
// Failures are never raised: a failed write keeps the old file, a failed read gives nothing.

#include "Platform/Bundle.hpp"
#include "Platform/FileLock.hpp"
#include "Platform/Iso8601.hpp"
#include "Platform/JsonCoding.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace iridane::SharedStore {

inline constexpr std::string_view kAppGroupInfoKey = "IridaneAppGroup";
inline constexpr std::string_view kFallbackGroupID = "Q2WN8KDRJ6.fr.iridane";
inline constexpr std::string_view kFallbackDirectoryName = "Iridane-partage";
inline constexpr std::string_view kInvalidDatePrefix = "Date invalide : ";
// Taken around each read-change-write of the shared files so that host processes serialise.
inline constexpr std::string_view kLockFileName = ".iridane.lock";

// The App Group named by a bundle: its "IridaneAppGroup" text unless that is missing, empty,
// holds an unexpanded "$(" or begins with "."; then the fallback identifier.
std::string groupIdentifier(const Bundle& bundle);

// groupIdentifier() of the main bundle, worked out once per process.
const std::string& groupID();

// The App Group container's root when there is one; otherwise "Iridane-partage" under
// Application Support, created if missing.
std::filesystem::path dir();

// True when the App Group container exists (it is created if needed) and is writable.
bool isShared();

// The date rule of shared files: text with fractional seconds, else without; otherwise a
// DecodingError "Date invalide : <text>".
Date decodeDate(const nlohmann::json& value, const std::string& path);
// The same rule on a text; nothing when neither form reads.
std::optional<Date> parseDate(std::string_view text);
// Whole seconds, UTC, with the letter Z.
std::string encodeDate(Date date);
// The same text written to `out` (Iso8601::kMaximumLength characters); returns its length.
std::size_t encodeDate(Date date, char* out);

// Writes `value` (anything with a to_json) as compact JSON to `name` in dir(), atomically.
// Nothing is reported: on failure the previous file stays.
void saveJSON(const nlohmann::json& value, std::string_view name);

template <typename T>
void save(const T& value, std::string_view name) {
  nlohmann::json encoded;
  try {
    encoded = value;
  } catch (const std::exception&) {
    return;
  }
  saveJSON(encoded, name);
}

// The parsed JSON document of `name` in dir(), or nothing.
std::optional<nlohmann::json> loadJSON(std::string_view name);

// The raw bytes of `name` in dir(), and their atomic replacement, for records with a codec
// of their own (the event log).
std::optional<std::string> loadBytes(std::string_view name);
void saveBytes(std::string_view bytes, std::string_view name);

// The decoded value of `name`, or nothing on any failure (missing file, malformed JSON,
// wrong shape, bad date). T must be readable with `decode(json) -> T`.
template <typename T, typename Decode>
std::optional<T> load(std::string_view name, Decode decode) {
  auto document = loadJSON(name);
  if (!document) return std::nullopt;
  try {
    return decode(*document);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Holds the shared directory's lock for its lifetime.
FileLock lock();

}  // namespace iridane::SharedStore
