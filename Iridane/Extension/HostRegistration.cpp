#include "HostRegistration.hpp"

#include "Platform/FileManager.hpp"

#include <nlohmann/json.hpp>

#include <regex>

namespace iridane::HostRegistration {

namespace fs = std::filesystem;

namespace {

const std::string kManifestFile = std::string(kHostName) + ".json";

bool isChromiumFamily(Browser browser) { return browser != Browser::firefox; }

}  // namespace

std::vector<Location> locations(const fs::path& home, const std::optional<fs::path>& configHome) {
  const fs::path config = configHome.value_or(home / ".config");
  const auto chromiumFamily = [&](Browser browser, const char* name, const fs::path& folder) {
    return Location{browser, name, config / folder / "NativeMessagingHosts" / kManifestFile};
  };
  return {
      Location{Browser::firefox, "Firefox", home / ".mozilla" / "native-messaging-hosts" / kManifestFile},
      chromiumFamily(Browser::chromium, "Chromium", "chromium"),
      chromiumFamily(Browser::googleChrome, "Google Chrome", "google-chrome"),
      chromiumFamily(Browser::brave, "Brave", fs::path("BraveSoftware") / "Brave-Browser"),
      chromiumFamily(Browser::vivaldi, "Vivaldi", "vivaldi"),
      chromiumFamily(Browser::edge, "Microsoft Edge", "microsoft-edge"),
  };
}

bool isValidFirefoxId(std::string_view id) {
  static const std::regex email(R"([A-Za-z0-9._+\-]*@[A-Za-z0-9._\-]+)");
  static const std::regex guid(R"(\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\})");
  const std::string text(id);
  return id.size() <= 80 && (std::regex_match(text, email) || std::regex_match(text, guid));
}

bool isValidChromiumId(std::string_view id) {
  if (id.size() != 32) return false;
  for (const char c : id) {
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}

std::string manifest(Browser browser, const Options& options) {
  nlohmann::ordered_json document{
      {"name", kHostName},
      {"description", "Iridane : réglages, chaînes bloquées et journal de l'extension"},
      {"path", options.executable.string()},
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
  if (!options.executable.is_absolute()) {
    report.errors.push_back("Le chemin de l'hôte doit être absolu : " + options.executable.string());
    return report;
  }
  for (const auto& location : locations(options.home, options.configHome)) {
    std::error_code error;
    fs::create_directories(location.manifest.parent_path(), error);
    if (!error && FileManager::writeAtomically(location.manifest, manifest(location.browser, options))) {
      report.done.push_back(location.manifest);
    } else {
      report.errors.push_back("Impossible d'écrire le manifeste pour " + location.browserName + " : " +
                              location.manifest.string());
    }
  }
  return report;
}

Report unregisterHost(const fs::path& home, const std::optional<fs::path>& configHome) {
  Report report;
  for (const auto& location : locations(home, configHome)) {
    std::error_code error;
    if (fs::remove(location.manifest, error)) {
      report.done.push_back(location.manifest);
    } else if (error) {
      report.errors.push_back("Impossible de supprimer le manifeste pour " + location.browserName + " : " +
                              location.manifest.string());
    }
  }
  return report;
}

}  // namespace iridane::HostRegistration
