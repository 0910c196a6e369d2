#pragma once
// Whether the browser extension is enabled, read from what the browsers themselves keep: our
// native host manifest registered for a browser, and that browser's profiles holding the
// extension enabled. Firefox profiles list their add-ons in extensions.json; Chromium-family
// profiles keep theirs in Preferences and Secure Preferences.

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

  // One browser that has at least one profile for this user.
  struct BrowserReport {
    HostRegistration::Browser browser;
    std::string name;
    bool hostRegistered = false;  // our manifest is where this browser looks for it
    bool installed = false;       // some profile knows the extension
    bool enabled = false;         // some profile has it enabled
  };

  explicit ExtensionStateProvider(Environment environment);

  // Every browser with a profile, in the order of HostRegistration::locations.
  std::vector<BrowserReport> browsers() const;

  // Enabled when some browser has our host registered and the extension enabled in a profile;
  // nothing when no browser profile exists at all.
  std::optional<ExtensionState> state() const;

  const Environment& environment() const { return environment_; }

 private:
  Environment environment_;
};

}  // namespace iridane
