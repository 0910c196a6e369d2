/*
 * Locates the shared directory and moves whole files in and out of it. dir() is worked out again
 * on every call, so each save, load and lock follows the container once it exists, while the group
 * identifier is read once per process. JSON goes through nlohmann, raw bytes through FileManager,
 * and dates through Iso8601 in two accepted forms.
 */
#include "SharedStore.hpp"

#include "Platform/FileManager.hpp"

namespace iridane::SharedStore {

namespace fs = std::filesystem;

std::string groupIdentifier(const Bundle& bundle) {
  const auto value = bundle.string(kAppGroupInfoKey);
  if (value && !value->empty() && value->find("$(") == std::string::npos && value->front() != '.') {
    return *value;
  }
  return std::string(kFallbackGroupID);
}

const std::string& groupID() {
  // A function-local static is initialised once, on the first call, even when threads race to it.
  static const std::string identifier = groupIdentifier(Bundle::main());
  return identifier;
}

fs::path dir() {
  const FileManager manager = FileManager::current();
  if (auto container = manager.containerURL(groupID())) return *container;
  // Without a home directory at all there is no Application Support; the temporary
  // directory keeps the files out of whatever the current directory happens to be. It is
  // looked up only then, and without throwing: TMPDIR may name a folder that is gone.
  std::error_code ignored;
  fs::path base;
  if (auto support = manager.applicationSupportDirectory()) {
    base = std::move(*support);
  } else {
    base = fs::temp_directory_path(ignored);
    if (ignored || base.empty()) base = "/tmp";
  }
  fs::path fallback = base / kFallbackDirectoryName;
  // Errors are ignored here, so the returned path may not exist when creation fails.
  fs::create_directories(fallback, ignored);
  return fallback;
}

bool isShared() {
  // Unlike dir(), this creates the container itself before testing it, so a first call can make it
  // appear.
  const auto container = FileManager::current().containerURL(groupID());
  if (!container) return false;
  std::error_code ignored;
  fs::create_directories(*container, ignored);
  return FileManager::isWritable(*container);
}

std::optional<Date> parseDate(std::string_view text) {
  // The milliseconds form is tried first; text without a fraction then reads through the second
  // call.
  if (auto date = Iso8601::parse(text, Iso8601::Fraction::milliseconds)) return date;
  return Iso8601::parse(text, Iso8601::Fraction::none);
}

Date decodeDate(const nlohmann::json& value, const std::string& path) {
  if (!value.is_string()) throw DecodingError("Un texte était attendu.", path);
  // get_ref gives a reference into the JSON without a copy; the is_string() check above guarantees
  // the type it needs.
  const auto& text = value.get_ref<const std::string&>();
  if (auto date = parseDate(text)) return *date;
  throw DecodingError(std::string(kInvalidDatePrefix) + text, path);
}

std::string encodeDate(Date date) { return Iso8601::format(date, Iso8601::Fraction::none); }

std::size_t encodeDate(Date date, char* out) { return Iso8601::format(date, Iso8601::Fraction::none, out); }

void saveJSON(const nlohmann::json& value, std::string_view name) {
  std::string bytes;
  try {
    bytes = value.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // a text that is not UTF-8 cannot be written
  }
  saveBytes(bytes, name);
}

void saveBytes(std::string_view bytes, std::string_view name) {
  FileManager::writeAtomically(dir() / fs::path(std::string(name)), bytes);
}

std::optional<std::string> loadBytes(std::string_view name) {
  return FileManager::readFile(dir() / fs::path(std::string(name)));
}

std::optional<nlohmann::json> loadJSON(std::string_view name) {
  const auto content = loadBytes(name);
  if (!content) return std::nullopt;
  // With exceptions off, bad text yields a discarded value instead of a throw, and the next line
  // turns that into nothing.
  auto document = nlohmann::json::parse(*content, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return std::nullopt;
  return document;
}

FileLock lock() { return FileLock(dir() / fs::path(std::string(kLockFileName))); }

}  // namespace iridane::SharedStore
