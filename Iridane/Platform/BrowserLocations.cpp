/*
 * Lists, in a fixed order, where each browser installation keeps profiles and host manifests under
 * a given home, and maps a browser to its extensions page. installations() appends to one result
 * vector through three local helpers: firefoxIn for a Firefox entry, chromiumIn for one
 * Chromium-family entry, and chromiumFamily, which adds the native, optional Snap and Flatpak
 * entries of one browser. present() decides separately whether an entry is actually on disk.
 */
#include "BrowserLocations.hpp"

namespace iridane::BrowserLocations {

namespace fs = std::filesystem;

// A failing check of the sandbox folder counts as absent.
bool Installation::present() const {
  if (packaging == Packaging::native) return true;
  std::error_code error;
  return fs::is_directory(sandbox, error);
}

std::vector<Installation> installations(const fs::path& home, const std::optional<fs::path>& configHome) {
  // Only native Chromium-family entries use this; sandboxed entries build their paths from the
  // snap and Flatpak folders.
  const fs::path config = configHome.value_or(home / ".config");
  const fs::path mozilla = home / ".mozilla";
  const fs::path snaps = home / "snap";
  const fs::path flatpaks = home / ".var" / "app";

  std::vector<Installation> result;
  const auto firefoxIn = [&](Packaging packaging, std::string name, fs::path sandbox, const fs::path& dotMozilla,
                             std::vector<std::string> executables) {
    // A sandboxed Firefox gets its own folder first, then ~/.mozilla's: for the Snap,
    // ~/snap/firefox/common/.mozilla/native-messaging-hosts, then
    // ~/.mozilla/native-messaging-hosts.
    std::vector<fs::path> hostFolders{dotMozilla / "native-messaging-hosts"};
    if (packaging != Packaging::native) hostFolders.push_back(mozilla / "native-messaging-hosts");
    result.push_back({Browser::firefox, packaging, std::move(name), std::move(sandbox), dotMozilla / "firefox",
                      std::move(hostFolders), std::move(executables)});
  };
  // A Chromium-family browser reads manifests from NativeMessagingHosts in its user data folder.
  const auto chromiumIn = [&](Browser browser, Packaging packaging, std::string name, fs::path sandbox,
                              const fs::path& userData, std::vector<std::string> executables) {
    result.push_back({browser,
                      packaging,
                      std::move(name),
                      std::move(sandbox),
                      userData,
                      {userData / "NativeMessagingHosts"},
                      std::move(executables)});
  };
  // Flatpaks of the Chromium family keep the native layout under the sandbox's config folder.
  const auto chromiumFamily = [&](Browser browser, const std::string& name, const fs::path& folder,
                                  std::vector<std::string> executables, const std::string& flatpakId,
                                  const std::string& snap = {}) {
    // The native entry has an empty sandbox, so present() always counts it.
    chromiumIn(browser, Packaging::native, name, {}, config / folder, std::move(executables));
    // A Chromium snap keeps its user data folder in the snap's "common" folder, not under .config.
    if (!snap.empty()) {
      // Only Chromium is given a snap name below, so it is the only Chromium-family browser with a
      // Snap entry.
      chromiumIn(browser, Packaging::snap, name + " (Snap)", snaps / snap, snaps / snap / "common" / folder, {snap});
    }
    const fs::path sandbox = flatpaks / flatpakId;
    // Brave's Flatpak, for example, gives
    // ~/.var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser.
    chromiumIn(browser, Packaging::flatpak, name + " (Flatpak)", sandbox, sandbox / "config" / folder, {flatpakId});
  };

  // Firefox's native, Snap and Flatpak entries come first, then each Chromium-family browser's: 14
  // entries in all.
  firefoxIn(Packaging::native, "Firefox", {}, mozilla, {"firefox", "firefox-esr"});
  firefoxIn(Packaging::snap, "Firefox (Snap)", snaps / "firefox", snaps / "firefox" / "common" / ".mozilla",
            {"firefox"});
  const fs::path firefoxFlatpak = flatpaks / "org.mozilla.firefox";
  firefoxIn(Packaging::flatpak, "Firefox (Flatpak)", firefoxFlatpak, firefoxFlatpak / ".mozilla",
            {"org.mozilla.firefox"});

  chromiumFamily(Browser::chromium, "Chromium", "chromium", {"chromium", "chromium-browser"}, "org.chromium.Chromium",
                 "chromium");
  chromiumFamily(Browser::googleChrome, "Google Chrome", "google-chrome", {"google-chrome", "google-chrome-stable"},
                 "com.google.Chrome");
  chromiumFamily(Browser::brave, "Brave", fs::path("BraveSoftware") / "Brave-Browser", {"brave-browser", "brave"},
                 "com.brave.Browser");
  chromiumFamily(Browser::vivaldi, "Vivaldi", "vivaldi", {"vivaldi", "vivaldi-stable"}, "com.vivaldi.Vivaldi");
  chromiumFamily(Browser::edge, "Microsoft Edge", "microsoft-edge", {"microsoft-edge", "microsoft-edge-stable"},
                 "com.microsoft.Edge");
  return result;
}

// Chromium and Google Chrome leave the switch and share the default page.
std::string extensionsPage(Browser browser) {
  switch (browser) {
    case Browser::firefox:
      return "about:addons";
    case Browser::brave:
      return "brave://extensions";
    case Browser::vivaldi:
      return "vivaldi://extensions";
    case Browser::edge:
      return "edge://extensions";
    case Browser::chromium:
    case Browser::googleChrome:
      break;
  }
  return "chrome://extensions";
}

}  // namespace iridane::BrowserLocations
