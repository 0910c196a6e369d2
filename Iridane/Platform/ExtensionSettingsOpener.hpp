#pragma once
// Opens the user's browser where the extension is managed. Firefox opens its add-ons page from
// the command line; Chromium-family browsers refuse chrome:// addresses given on the command line
// (they open a new tab instead), so they are started as they are and their extensions page's
// address goes to the clipboard, for the user to paste.

#include "Platform/ExtensionStateProvider.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace iridane {

class ExtensionSettingsOpener {
 public:
  struct Command {
    std::string program;  // absolute path of the browser
    std::vector<std::string> arguments;
    std::string clipboard;  // an address to copy for the user, or nothing
    bool operator==(const Command&) const = default;
  };

  // `searchPath` is a PATH-like list of folders where browsers are looked for.
  ExtensionSettingsOpener(ExtensionStateProvider::Environment environment, std::string searchPath);

  // The browser to start and what to open: the first browser whose profiles know the extension,
  // else the first with our host registered, else the first with a profile, else the first
  // installed; nothing when no browser is installed.
  std::optional<Command> command() const;
  // The browser that command() starts, the one the window speaks of.
  std::optional<BrowserLocations::Browser> browser() const;

 private:
  // The first of `names` found in an absolute folder of the search path.
  std::optional<std::string> findExecutable(const std::vector<std::string>& names) const;
  std::optional<std::pair<BrowserLocations::Browser, std::string>> chosen() const;
  Command commandFor(BrowserLocations::Browser browser, std::string program) const;

  ExtensionStateProvider::Environment environment_;
  std::string searchPath_;
};

}  // namespace iridane
