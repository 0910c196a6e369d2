/*
 * Builds one report per browser installation that has a profile. BrowserLocations supplies where
 * each installation keeps its profiles and where it looks for native host manifests; profile
 * folders are found per browser family, and each profile's files are parsed as JSON to see whether
 * the extension is listed and active. browsers() combines an installation's profiles with OR, and
 * state() combines the reports, counting the extension enabled only where one browser has both the
 * manifest and a profile with it enabled. Environment::current gathers the home folders from the
 * environment and the extension identifiers from the bundle.
 */
#include "ExtensionStateProvider.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/UnicodeText.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace iridane {

namespace fs = std::filesystem;
using BrowserLocations::Browser;

namespace {

// Profile files are small; anything unreadable or not JSON reads as an empty document.
nlohmann::json readJson(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return nullptr;
  std::ostringstream text;
  text << stream.rdbuf();
  // With exceptions off, bad JSON gives a discarded value instead of throwing; callers only test
  // is_object, which is false both for it and for the null of an unopenable file.
  return nlohmann::json::parse(text.str(), nullptr, false);
}

// The profile folders profiles.ini names, or else every folder holding extensions.json.
std::vector<fs::path> firefoxProfiles(const fs::path& root) {
  std::vector<fs::path> profiles;
  std::error_code error;
  // Path= and IsRelative= values are held until the next section header or the end of the file,
  // and flush keeps them only inside a section starting with [Profile. IsRelative resets to true
  // for each section, so only the exact value "0" makes Path absolute.
  if (std::ifstream ini(root / "profiles.ini"); ini) {
    std::string line;
    bool inProfile = false;
    bool relative = true;
    std::string path;
    const auto flush = [&] {
      if (inProfile && !path.empty()) profiles.push_back(relative ? root / path : fs::path(path));
      path.clear();
      relative = true;
    };
    while (std::getline(ini, line)) {
      line = UnicodeText::trimmed(line);
      if (line.starts_with('[')) {
        flush();
        inProfile = line.starts_with("[Profile");
      } else if (line.starts_with("Path=")) {
        path = line.substr(5);
      } else if (line.starts_with("IsRelative=")) {
        relative = line.substr(11) != "0";
      }
    }
    flush();
  }
  // The folder scan runs only when profiles.ini is missing or names no profile; a missing root
  // leaves the iterator empty instead of throwing.
  if (profiles.empty()) {
    for (const auto& entry : fs::directory_iterator(root, error)) {
      if (fs::exists(entry.path() / "extensions.json", error)) profiles.push_back(entry.path());
    }
  }
  // Named folders that no longer exist are dropped here, after the fallback scan was decided, so a
  // profiles.ini whose folders are all gone gives no profile at all.
  std::erase_if(profiles, [&](const fs::path& profile) { return !fs::is_directory(profile, error); });
  return profiles;
}

// Every folder of a Chromium-family user data folder that is a profile ("Default", "Profile 1"...).
std::vector<fs::path> chromiumProfiles(const fs::path& root) {
  std::vector<fs::path> profiles;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root, error)) {
    // Only folders holding a Preferences file count, which leaves out the other folders kept in a
    // user data folder.
    if (fs::is_regular_file(entry.path() / "Preferences", error)) profiles.push_back(entry.path());
  }
  return profiles;
}

struct ProfileState {
  bool installed = false;
  bool enabled = false;
};

ProfileState firefoxState(const fs::path& profile, const std::string& id) {
  const auto document = readJson(profile / "extensions.json");
  if (!document.is_object() || !document.contains("addons") || !document["addons"].is_array()) return {};
  for (const auto& addon : document["addons"]) {
    // A missing id reads as null, which never equals the identifier string; the first matching
    // add-on decides and any later duplicate is ignored.
    if (!addon.is_object() || addon.value("id", nlohmann::json()) != id) continue;
    const auto active = addon.find("active");
    // Found but with no boolean "active" reads as installed and disabled.
    return {true, active != addon.end() && active->is_boolean() && active->get<bool>()};
  }
  return {};
}

// An extension entry is disabled when it lists a disable reason (a non-zero bit set in older
// versions, a non-empty list in newer ones) or carries the old "state" 0.
bool chromiumEntryEnabled(const nlohmann::json& entry) {
  if (const auto reasons = entry.find("disable_reasons"); reasons != entry.end()) {
    // Reading as double covers integer and floating encodings alike; any non-zero value disables.
    if (reasons->is_number() && reasons->get<double>() != 0) return false;
    if (reasons->is_array() && !reasons->empty()) return false;
  }
  if (const auto state = entry.find("state"); state != entry.end()) {
    if (state->is_number() && state->get<double>() == 0) return false;
  }
  return true;
}

ProfileState chromiumState(const fs::path& profile, const std::string& id) {
  ProfileState result;
  bool disabled = false;
  // Both files are read: the extension is installed if either lists it, and enabled only if no
  // listing entry is disabled. Example: enabled in Preferences but with a non-empty
  // disable_reasons in Secure Preferences reads as installed and disabled.
  for (const char* file : {"Preferences", "Secure Preferences"}) {
    const auto document = readJson(profile / file);
    if (!document.is_object()) continue;
    const auto pointer = nlohmann::json::json_pointer("/extensions/settings");
    if (!document.contains(pointer) || !document[pointer].is_object()) continue;
    const auto& settings = document[pointer];
    const auto entry = settings.find(id);
    if (entry == settings.end() || !entry->is_object()) continue;
    result.installed = true;
    disabled = disabled || !chromiumEntryEnabled(*entry);
  }
  result.enabled = result.installed && !disabled;
  return result;
}

}  // namespace

ExtensionStateProvider::Environment ExtensionStateProvider::Environment::current(const Bundle& bundle) {
  Environment environment;
  // An empty $HOME is treated as unset, which makes browsers() report nothing.
  if (const char* home = std::getenv("HOME"); home && *home) environment.home = home;
  // A relative $XDG_CONFIG_HOME is ignored and configHome stays empty.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config && fs::path(config).is_absolute()) {
    environment.configHome = fs::path(config);
  }
  // A missing identifier becomes an empty string, for which browsers() skips the profile lookup
  // and reports the extension not installed.
  environment.firefoxExtensionId = bundle.string(HostRegistration::kFirefoxIdInfoKey).value_or("");
  environment.chromiumExtensionId = bundle.string(HostRegistration::kChromiumIdInfoKey).value_or("");
  return environment;
}

ExtensionStateProvider::ExtensionStateProvider(Environment environment) : environment_(std::move(environment)) {}

std::vector<ExtensionStateProvider::BrowserReport> ExtensionStateProvider::browsers() const {
  std::vector<BrowserReport> reports;
  if (environment_.home.empty()) return reports;
  std::error_code error;
  const std::string manifestName = std::string(HostRegistration::kHostName) + ".json";
  for (const auto& installation : BrowserLocations::installations(environment_.home, environment_.configHome)) {
    const bool firefox = installation.browser == Browser::firefox;
    const auto profiles = firefox ? firefoxProfiles(installation.profiles) : chromiumProfiles(installation.profiles);
    if (profiles.empty()) continue;
    BrowserReport report;
    report.browser = installation.browser;
    report.name = installation.name;
    report.packaging = installation.packaging;
    report.executables = installation.executables;
    // Registered as soon as any one of the installation's host folders holds the manifest file.
    report.hostRegistered =
        std::any_of(installation.hostFolders.begin(), installation.hostFolders.end(),
                    [&](const fs::path& folder) { return fs::is_regular_file(folder / manifestName, error); });
    const auto& id = firefox ? environment_.firefoxExtensionId : environment_.chromiumExtensionId;
    for (const auto& profile : profiles) {
      const auto state = id.empty() ? ProfileState{} : firefox ? firefoxState(profile, id) : chromiumState(profile, id);
      report.installed = report.installed || state.installed;
      // One profile with the extension enabled makes the whole installation enabled.
      report.enabled = report.enabled || state.enabled;
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

std::optional<ExtensionState> ExtensionStateProvider::state() const {
  const auto reports = browsers();
  // Nothing, rather than a disabled state, tells the caller that no browser profile exists at all.
  if (reports.empty()) return std::nullopt;
  ExtensionState state;
  for (const auto& report : reports) {
    state.isEnabled = state.isEnabled || (report.hostRegistered && report.enabled);
  }
  return state;
}

}  // namespace iridane
