#pragma once
// Registers the native messaging host with the browsers of the current user: one manifest
// per browser in its per-user folder, naming the extensions allowed to start the host.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iridane::HostRegistration {

// The name the extension asks for in sendNativeMessage / connectNative.
inline constexpr std::string_view kHostName = "fr.iridane.app.safari";
inline constexpr std::string_view kFirefoxIdInfoKey = "IridaneFirefoxExtensionID";
inline constexpr std::string_view kChromiumIdInfoKey = "IridaneChromiumExtensionID";

enum class Browser { firefox, chromium, googleChrome, brave, vivaldi, edge };

struct Location {
  Browser browser;
  std::string browserName;         // for messages, "Firefox", "Chromium"...
  std::filesystem::path manifest;  // where that browser looks for our manifest
  std::filesystem::path profiles;  // the browser's own folder, there once it has run
  std::vector<std::string> programs;  // the names it is installed under
};

struct Options {
  std::filesystem::path home;                       // the user's home directory
  std::optional<std::filesystem::path> configHome;  // $XDG_CONFIG_HOME; default home/.config
  std::filesystem::path executable;                 // absolute path of the host
  std::string firefoxExtensionId;
  std::string chromiumExtensionId;
  std::vector<std::filesystem::path> searchPath;    // where programs are looked for ($PATH)
};

// Every browser's manifest location for this user.
std::vector<Location> locations(const std::filesystem::path& home,
                                const std::optional<std::filesystem::path>& configHome);

// Whether the browser is installed (one of its programs in `searchPath`) or has a profile.
bool isPresent(const Location& location, const std::vector<std::filesystem::path>& searchPath);

// The absolute folders of a $PATH value.
std::vector<std::filesystem::path> searchPath(std::string_view path);

// A Firefox add-on id: an e-mail-like id or a GUID in braces.
bool isValidFirefoxId(std::string_view id);
// A Chromium extension id: 32 letters from a to p.
bool isValidChromiumId(std::string_view id);

// The manifest text for one browser.
std::string manifest(Browser browser, const Options& options);

struct Report {
  std::vector<std::filesystem::path> done;  // manifests written or removed
  std::vector<std::string> skipped;         // browsers neither installed nor with a profile
  std::vector<std::string> errors;          // French messages for the user
};

// Writes the manifest of each browser that is installed or has a profile, creating folders as
// needed; the others are named in `skipped`.
Report registerHost(const Options& options);

// Removes the manifests that registerHost writes, and the folders it made for them once empty;
// absent ones are not an error.
Report unregisterHost(const std::filesystem::path& home, const std::optional<std::filesystem::path>& configHome);

}  // namespace iridane::HostRegistration
