/*
 * Picks one browser to open and builds the command that starts it. chosen() asks
 * ExtensionStateProvider for the installations that have a profile, ranks them in passes, and
 * resolves each candidate's program names against the search path with findExecutable. browser()
 * and command() each call chosen() afresh, so every call rereads the profiles and the file system.
 * commandFor then puts the extensions page either among the arguments (Firefox) or in the
 * clipboard field (every other browser).
 */
#include "ExtensionSettingsOpener.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace iridane {

namespace fs = std::filesystem;
using BrowserLocations::Browser;

ExtensionSettingsOpener::ExtensionSettingsOpener(ExtensionStateProvider::Environment environment,
                                                 std::string searchPath)
    : environment_(std::move(environment)), searchPath_(std::move(searchPath)) {}

// Names are tried in the order given, and each name through every folder, so an earlier name in a
// later folder wins over a later name in an earlier folder.
std::optional<std::string> ExtensionSettingsOpener::findExecutable(const std::vector<std::string>& names) const {
  for (const auto& name : names) {
    std::size_t start = 0;
    // The bound is <= so that a trailing colon still yields a last, empty entry, and an empty
    // search path yields one; both are relative and skipped. Example: "/usr/bin:" gives
    // "/usr/bin", then "", then start is 10 and the loop ends.
    while (start <= searchPath_.size()) {
      auto end = searchPath_.find(':', start);
      if (end == std::string::npos) end = searchPath_.size();
      const fs::path folder = searchPath_.substr(start, end - start);
      start = end + 1;
      // Relative entries (an empty one means the current folder) are never searched.
      if (!folder.is_absolute()) continue;
      const auto candidate = folder / name;
      std::error_code error;
      // The error_code overload keeps an unreadable folder from throwing; access with X_OK then
      // rejects files the user cannot run.
      if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return std::nullopt;
}

ExtensionSettingsOpener::Command ExtensionSettingsOpener::commandFor(Browser browser, std::string program) const {
  if (browser == Browser::firefox) return {std::move(program), {BrowserLocations::extensionsPage(browser)}, {}};
  return {std::move(program), {}, BrowserLocations::extensionsPage(browser)};
}

std::optional<std::pair<Browser, std::string>> ExtensionSettingsOpener::chosen() const {
  const auto reports = ExtensionStateProvider(environment_).browsers();
  const auto firstWhere = [&](auto predicate) -> std::optional<std::pair<Browser, std::string>> {
    for (const auto& report : reports) {
      if (!predicate(report)) continue;
      if (auto program = findExecutable(report.executables)) return std::pair{report.browser, std::move(*program)};
    }
    return std::nullopt;
  };
  using Report = ExtensionStateProvider::BrowserReport;
  // Each pass also skips reports whose programs are absent from the search path, so a browser that
  // knows the extension but cannot be started falls through to the next candidate.
  if (auto found = firstWhere([](const Report& r) { return r.installed; })) return found;
  if (auto found = firstWhere([](const Report& r) { return r.hostRegistered; })) return found;
  if (auto found = firstWhere([](const Report&) { return true; })) return found;
  // Installations without any profile are left out by browsers(), so they are only reached here,
  // and count once their program is found.
  for (const auto& installation : BrowserLocations::installations(environment_.home, environment_.configHome)) {
    if (auto program = findExecutable(installation.executables))
      return std::pair{installation.browser, std::move(*program)};
  }
  return std::nullopt;
}

std::optional<Browser> ExtensionSettingsOpener::browser() const {
  if (auto found = chosen()) return found->first;
  return std::nullopt;
}

std::optional<ExtensionSettingsOpener::Command> ExtensionSettingsOpener::command() const {
  auto found = chosen();
  if (!found) return std::nullopt;
  return commandFor(found->first, std::move(found->second));
}

}  // namespace iridane
