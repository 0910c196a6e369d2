/*
 * Finds where each of the user's browsers reads native messaging manifests, then writes or removes
 * both hosts' manifests there. locations groups browser installations by manifest path, so a
 * folder shared by several installations is handled once. isPresent decides whether a location
 * gets manifests at all. registerHost writes both manifests per present location and collects
 * results in a Report, and unregisterHost deletes them and prunes folders left empty. The id
 * checks let callers refuse an extension id before it is written into a manifest.
 */
#include "HostRegistration.hpp"

#include "Platform/FileManager.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace iridane::HostRegistration {

namespace fs = std::filesystem;

namespace {

// Both hosts' manifests sit in the same folder, each named after its host.
const std::string kManifestFile = std::string(kHostName) + ".json";
const std::string kAnalysisManifestFile = std::string(kAnalysisHostName) + ".json";

// Every browser other than Firefox uses the Chromium manifest format.
bool isChromiumFamily(Browser browser) { return browser != Browser::firefox; }

}  // namespace

std::vector<Location> locations(const fs::path& home, const std::optional<fs::path>& configHome) {
  std::vector<Location> result;
  for (const auto& installation : BrowserLocations::installations(home, configHome)) {
    // No folder is made for a sandbox that is not there.
    if (!installation.present()) continue;
    for (const auto& folder : installation.hostFolders) {
      const fs::path manifest = folder / kManifestFile;
      // Locations are matched by manifest path; the first installation seen gives the browser and
      // name used in messages.
      const auto known = std::find_if(result.begin(), result.end(),
                                      [&](const Location& location) { return location.manifest == manifest; });
      if (known != result.end()) {
        known->installations.push_back(installation);
      } else {
        result.push_back(Location{installation.browser, installation.name, manifest, folder / kAnalysisManifestFile,
                                  {installation}});
      }
    }
  }
  return result;
}

bool isPresent(const Location& location, const std::vector<fs::path>& searchPath) {
  std::error_code error;
  for (const auto& installation : location.installations) {
    // locations() keeps a sandbox only once its folder exists: it is installed.
    if (installation.packaging != BrowserLocations::Packaging::native) return true;
    // Filesystem errors are ignored here: a check that fails simply counts as absent.
    if (fs::is_directory(installation.profiles, error)) return true;
    for (const auto& folder : searchPath) {
      for (const auto& program : installation.executables) {
        const fs::path candidate = folder / program;
        // A program counts only if it is a regular file that the current user may execute.
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return true;
      }
    }
  }
  return false;
}

std::vector<fs::path> searchPath(std::string_view path) {
  std::vector<fs::path> folders;
  std::size_t start = 0;
  // Using <= lets the last entry be read: when find returns npos, end becomes the size and start
  // moves past it, ending the loop.
  while (start <= path.size()) {
    const auto end = std::min(path.find(':', start), path.size());
    // Relative entries would depend on where the command is run from.
    if (end > start && path[start] == '/') folders.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

bool isValidFirefoxId(std::string_view id) {
  // Ids longer than 80 characters are refused in both forms.
  if (id.empty() || id.size() > 80) return false;
  const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (id.front() == '{') {
    // {8-4-4-4-12 hexadecimal digits}
    if (id.size() != 38 || id.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
      // Dashes are at 9, 14, 19 and 24, counting the opening brace as position 0.
      const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
      if (dash ? id[i] != '-' : !isHex(id[i])) return false;
    }
    return true;
  }
  // An e-mail-like id: letters, digits and ._+- before the "@", letters, digits and ._- after.
  const auto at = id.find('@');
  // A trailing "@" is refused; at is the first "@", so a second one later fails the character
  // check.
  if (at == std::string_view::npos || at + 1 == id.size()) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ||
                         (i < at && c == '+') || i == at;
    if (!allowed) return false;
  }
  return true;
}

bool isValidChromiumId(std::string_view id) {
  if (id.size() != 32) return false;
  for (const char c : id) {
    // Only lowercase a to p pass, so uppercase or digits fail.
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}

std::string manifest(Browser browser, const Options& options, Host host) {
  const bool analysis = host == Host::analyse;
  // ordered_json keeps the keys in this order in the written file.
  nlohmann::ordered_json document{
      {"name", analysis ? kAnalysisHostName : kHostName},
      {"description", analysis
                          ? "Iridane : analyse des textes des pages, réglages, journal et expressions de l'extension"
                          : "Iridane : réglages, chaînes bloquées et journal de l'extension"},
      {"path", (analysis ? options.analysisExecutable : options.executable).string()},
      {"type", "stdio"},
  };
  if (isChromiumFamily(browser)) {
    document["allowed_origins"] = {"chrome-extension://" + options.chromiumExtensionId + "/"};
  } else {
    document["allowed_extensions"] = {options.firefoxExtensionId};
  }
  // Two-space indentation and a final newline.
  return document.dump(2) + "\n";
}

Report registerHost(const Options& options) {
  Report report;
  for (const auto* executable : {&options.executable, &options.analysisExecutable}) {
    // Both paths are checked before any manifest is written; a relative one stops the whole run.
    if (!executable->is_absolute()) {
      report.errors.push_back("Le chemin de l'hôte doit être absolu : " + executable->string());
      return report;
    }
  }
  for (const auto& location : locations(options.home, options.configHome)) {
    if (!isPresent(location, options.searchPath)) {
      report.skipped.push_back(location.browserName);
      continue;
    }
    for (const auto host : {Host::safari, Host::analyse}) {
      const fs::path& path = host == Host::safari ? location.manifest : location.analysisManifest;
      std::error_code error;
      // Missing folders are created first; a failure there is reported like a failed write.
      fs::create_directories(path.parent_path(), error);
      // Each host's manifest is written on its own, so one failing does not stop the other.
      if (!error && FileManager::writeAtomically(path, manifest(location.browser, options, host))) {
        report.done.push_back(path);
      } else {
        report.errors.push_back("Impossible d'écrire le manifeste pour " + location.browserName + " : " +
                                path.string());
      }
    }
  }
  std::error_code error;
  // Checked after the writes, so this error appears even though the manifests were written.
  if (!fs::is_regular_file(options.analysisExecutable, error)) {
    report.errors.push_back("L'hôte d'analyse est introuvable (" + options.analysisExecutable.string() +
                            ") : les pages ne seront pas analysées tant qu'il manque.");
  }
  return report;
}

Report unregisterHost(const fs::path& home, const std::optional<fs::path>& configHome) {
  Report report;
  for (const auto& location : locations(home, configHome)) {
    std::error_code error;
    bool removed = true;
    for (const auto* path : {&location.manifest, &location.analysisManifest}) {
      // remove returns false without setting error for an absent file, so only a real failure is
      // reported.
      if (fs::remove(*path, error)) {
        report.done.push_back(*path);
      } else if (error) {
        report.errors.push_back("Impossible de supprimer le manifeste pour " + location.browserName + " : " +
                                path->string());
        removed = false;
      }
    }
    // If a manifest could not be removed, its folder is left alone.
    if (!removed) continue;
    // The folders made for the manifests go too, while empty; home, the configuration folder and
    // a Snap's or Flatpak's own folder stay.
    const fs::path config = configHome.value_or(home / ".config");
    const auto kept = [&](const fs::path& folder) {
      return folder == home || folder == config || !folder.has_relative_path() ||
             std::any_of(location.installations.begin(), location.installations.end(),
                         [&](const BrowserLocations::Installation& installation) {
                           return !installation.sandbox.empty() && folder == installation.sandbox;
                         });
    };
    // Walks upward from the manifest's folder, stopping at a kept folder, a non-empty one, the
    // root, or an error.
    for (fs::path folder = location.manifest.parent_path(); !kept(folder) && fs::is_empty(folder, error);
         folder = folder.parent_path()) {
      // Stops at the first folder that cannot be removed.
      if (!fs::remove(folder, error)) break;
    }
  }
  return report;
}

}  // namespace iridane::HostRegistration
