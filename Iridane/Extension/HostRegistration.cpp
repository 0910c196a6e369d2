#include "HostRegistration.hpp"

#include "Platform/FileManager.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace iridane::HostRegistration {

namespace fs = std::filesystem;

namespace {

const std::string kManifestFile = std::string(kHostName) + ".json";
const std::string kAnalysisManifestFile = std::string(kAnalysisHostName) + ".json";

bool isChromiumFamily(Browser browser) { return browser != Browser::firefox; }

}  // namespace

std::vector<Location> locations(const fs::path& home, const std::optional<fs::path>& configHome) {
  std::vector<Location> result;
  for (const auto& installation : BrowserLocations::installations(home, configHome)) {
    // No folder is made for a sandbox that is not there.
    if (!installation.present()) continue;
    for (const auto& folder : installation.hostFolders) {
      const fs::path manifest = folder / kManifestFile;
      const bool known = std::any_of(result.begin(), result.end(),
                                     [&](const Location& location) { return location.manifest == manifest; });
      if (!known)
        result.push_back(Location{installation.browser, installation.name, manifest, folder / kAnalysisManifestFile});
    }
  }
  return result;
}

bool isValidFirefoxId(std::string_view id) {
  if (id.empty() || id.size() > 80) return false;
  const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (id.front() == '{') {
    // {8-4-4-4-12 hexadecimal digits}
    if (id.size() != 38 || id.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
      const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
      if (dash ? id[i] != '-' : !isHex(id[i])) return false;
    }
    return true;
  }
  // An e-mail-like id: letters, digits and ._+- before the "@", letters, digits and ._- after.
  const auto at = id.find('@');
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
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}

std::string manifest(Browser browser, const Options& options, Host host) {
  const bool analysis = host == Host::analyse;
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
  return document.dump(2) + "\n";
}

Report registerHost(const Options& options) {
  Report report;
  for (const auto* executable : {&options.executable, &options.analysisExecutable}) {
    if (!executable->is_absolute()) {
      report.errors.push_back("Le chemin de l'hôte doit être absolu : " + executable->string());
      return report;
    }
  }
  for (const auto& location : locations(options.home, options.configHome)) {
    for (const auto host : {Host::safari, Host::analyse}) {
      const fs::path& path = host == Host::safari ? location.manifest : location.analysisManifest;
      std::error_code error;
      fs::create_directories(path.parent_path(), error);
      if (!error && FileManager::writeAtomically(path, manifest(location.browser, options, host))) {
        report.done.push_back(path);
      } else {
        report.errors.push_back("Impossible d'écrire le manifeste pour " + location.browserName + " : " +
                                path.string());
      }
    }
  }
  std::error_code error;
  if (!fs::is_regular_file(options.analysisExecutable, error)) {
    report.errors.push_back("L'hôte d'analyse est introuvable (" + options.analysisExecutable.string() +
                            ") : les pages ne seront pas analysées tant qu'il manque.");
  }
  return report;
}

Report unregisterHost(const fs::path& home, const std::optional<fs::path>& configHome) {
  Report report;
  for (const auto& location : locations(home, configHome)) {
    for (const auto* path : {&location.manifest, &location.analysisManifest}) {
      std::error_code error;
      if (fs::remove(*path, error)) {
        report.done.push_back(*path);
      } else if (error) {
        report.errors.push_back("Impossible de supprimer le manifeste pour " + location.browserName + " : " +
                                path->string());
      }
    }
  }
  return report;
}

}  // namespace iridane::HostRegistration
