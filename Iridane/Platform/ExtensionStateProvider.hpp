#pragma once
// Whether the browser extension is enabled, read from what the browsers themselves keep: our
// native host manifest registered for a browser, and that browser's profiles holding the
// extension enabled. Firefox profiles list their add-ons in extensions.json; Chromium-family
// profiles keep theirs in Preferences and Secure Preferences. Where each browser keeps them,
// natively or as a Snap or Flatpak, comes from BrowserLocations.

#include "Extension/HostRegistration.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace iridane {

class Bundle;

struct ExtensionState {
  bool isEnabled = false;
};

class ExtensionStateProvider {
 public:
  struct Environment {
    std::filesystem::path home;
    std::optional<std::filesystem::path> configHome;  // $XDG_CONFIG_HOME
    std::string firefoxExtensionId;
    std::string chromiumExtensionId;

    // $HOME, $XDG_CONFIG_HOME and the identifiers of `bundle`.
    static Environment current(const Bundle& bundle);
  };

  // One browser installation (native, Snap or Flatpak) that has at least one profile.
  struct BrowserReport {
    BrowserLocations::Browser browser = BrowserLocations::Browser::firefox;
    std::string name;
    BrowserLocations::Packaging packaging = BrowserLocations::Packaging::native;
    std::vector<std::string> executables;  // program names that start it
    bool hostRegistered = false;           // our manifest is where this browser looks for it
    bool installed = false;                // some profile knows the extension
    bool enabled = false;                  // some profile has it enabled
  };

  explicit ExtensionStateProvider(Environment environment);

  // Every installation with a profile, in the order of BrowserLocations::installations.
  std::vector<BrowserReport> browsers() const;

  // Enabled when some browser has our host registered and the extension enabled in a profile;
  // nothing when no browser profile exists at all.
  std::optional<ExtensionState> state() const;

  const Environment& environment() const { return environment_; }

 private:
  Environment environment_;
};

}  // namespace iridane
