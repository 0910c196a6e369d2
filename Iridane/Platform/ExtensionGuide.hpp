#pragma once
// What the window tells the user about the extension on this computer: the browser it names,
// and that browser's real steps to install the extension, enable it and allow it on all sites.

#include "Extension/HostRegistration.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace iridane::ExtensionGuide {

struct Step {
  std::string title;
  std::string detail;
};

struct Texts {
  std::string browserName;      // "Firefox", "Chromium"… or "ton navigateur"
  std::string tagline;          // under the application's name
  std::string enabledSubtitle;  // the status card's subtitle once enabled
  std::string settingsButton;   // the status button once enabled
  std::string enableButton;     // the status button before
  std::array<Step, 3> steps;
  std::string afterwards;  // the paragraph under the steps
};

// The texts for `browser` (nothing when no browser was found), with the extension installed
// in `extensionFolder` (<prefix>/share/iridane/extension).
Texts texts(std::optional<HostRegistration::Browser> browser, const std::filesystem::path& extensionFolder);

// <prefix>/share/iridane/extension for a program installed in <prefix>/bin; `fallback` when that
// folder does not exist (a program run from its build folder).
std::filesystem::path extensionFolder(const std::filesystem::path& programFolder,
                                      const std::filesystem::path& fallback);
// The same for the running program, with the build's installation folder as the fallback.
std::filesystem::path extensionFolder();

}  // namespace iridane::ExtensionGuide
