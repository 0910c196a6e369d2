#pragma once
// Registers the native messaging hosts with the browsers of the current user: for each browser,
// one manifest per host in its per-user folder, naming the extensions allowed to start it.
// The first host (settings, channel blocks, journal) and the analysis host sit side by side.

#include "Platform/BrowserLocations.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iridane::HostRegistration {

// The name the extension asks for in sendNativeMessage / connectNative.
inline constexpr std::string_view kHostName = "fr.iridane.app.safari";
// The analysis host's name, and its executable's name next to the first host's.
inline constexpr std::string_view kAnalysisHostName = "fr.iridane.app.analyse";
inline constexpr std::string_view kAnalysisExecutableName = "IridaneAnalyse";
inline constexpr std::string_view kFirefoxIdInfoKey = "IridaneFirefoxExtensionID";
inline constexpr std::string_view kChromiumIdInfoKey = "IridaneChromiumExtensionID";

using Browser = BrowserLocations::Browser;
enum class Host { safari, analyse };

struct Location {
  Browser browser;
  std::string browserName;                 // for messages, "Firefox", "Chromium (Snap)"...
  std::filesystem::path manifest;          // where that browser looks for the first host's manifest
  std::filesystem::path analysisManifest;  // and for the analysis host's, in the same folder
  // Every installation that reads these manifests (a sandboxed Firefox reads ~/.mozilla's too).
  std::vector<BrowserLocations::Installation> installations;
};

struct Options {
  std::filesystem::path home;                       // the user's home directory
  std::optional<std::filesystem::path> configHome;  // $XDG_CONFIG_HOME; default home/.config
  std::filesystem::path executable;                 // absolute path of the host
  std::filesystem::path analysisExecutable;         // absolute path of the analysis host
  std::string firefoxExtensionId;
  std::string chromiumExtensionId;
  std::vector<std::filesystem::path> searchPath;    // where programs are looked for ($PATH)
};

// Every manifest location for this user: each folder where a native browser, or a Snap or
// Flatpak one that is installed, looks for it (BrowserLocations), each folder once.
std::vector<Location> locations(const std::filesystem::path& home,
                                const std::optional<std::filesystem::path>& configHome);

// Whether one of the location's installations is there: one of its programs in `searchPath`,
// its profile folder, or for a Snap or Flatpak its sandbox folder.
bool isPresent(const Location& location, const std::vector<std::filesystem::path>& searchPath);

// The absolute folders of a $PATH value.
std::vector<std::filesystem::path> searchPath(std::string_view path);

// A Firefox add-on id: an e-mail-like id or a GUID in braces.
bool isValidFirefoxId(std::string_view id);
// A Chromium extension id: 32 letters from a to p.
bool isValidChromiumId(std::string_view id);

// The manifest text of one host for one browser.
std::string manifest(Browser browser, const Options& options, Host host = Host::safari);

struct Report {
  std::vector<std::filesystem::path> done;  // manifests written or removed
  std::vector<std::string> skipped;         // browsers neither installed nor with a profile
  std::vector<std::string> errors;          // French messages for the user
};

// Writes both hosts' manifests for each browser that is installed or has a profile, creating
// folders as needed; the others are named in `skipped`. A missing analysis executable is
// reported, and its manifests are written all the same.
Report registerHost(const Options& options);

// Removes the manifests (both hosts) that registerHost writes, and the folders it made for them
// once empty; absent ones are not an error.
Report unregisterHost(const std::filesystem::path& home, const std::optional<std::filesystem::path>& configHome);

}  // namespace iridane::HostRegistration
