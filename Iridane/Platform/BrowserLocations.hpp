#pragma once
// Where each browser keeps its profiles and looks for native messaging host manifests, for a
// browser installed from the distribution, as a Snap or as a Flatpak. Registration writes our
// manifest from this; the desktop reads the extension's state from it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace iridane::BrowserLocations {

enum class Browser { firefox, chromium, googleChrome, brave, vivaldi, edge };
enum class Packaging { native, snap, flatpak };

struct Installation {
  Browser browser;
  Packaging packaging;
  std::string name;  // for messages: "Firefox", "Firefox (Snap)", "Chromium (Flatpak)"...
  // The sandbox's own folder in the home (~/snap/firefox, ~/.var/app/org.mozilla.firefox);
  // empty for a native installation.
  std::filesystem::path sandbox;
  // Firefox: the folder holding profiles.ini; Chromium family: the user data folder.
  std::filesystem::path profiles;
  // Where this installation looks for host manifests, its own folder first. A sandboxed
  // Firefox asks the desktop's WebExtensions portal, which reads ~/.mozilla's folder.
  std::vector<std::filesystem::path> hostFolders;
  // Program names that start it from PATH (/snap/bin, Flatpak's exports/bin for sandboxes).
  std::vector<std::string> executables;

  // A native installation always counts; a sandboxed one once its folder exists.
  bool present() const;
};

// Every installation a user may have, browser by browser, native first. `configHome` is
// $XDG_CONFIG_HOME (default home/.config), which only native Chromium-family browsers use.
std::vector<Installation> installations(const std::filesystem::path& home,
                                        const std::optional<std::filesystem::path>& configHome);

// The address where a browser manages its extensions ("about:addons", "chrome://extensions",
// "brave://extensions"…).
std::string extensionsPage(Browser browser);

}  // namespace iridane::BrowserLocations
