// The extension's state read from temporary browser profile folders, and the browser chosen to
// manage it.

#include "Extension/HostRegistration.hpp"
#include "Platform/ExtensionGuide.hpp"
#include "Platform/ExtensionSettingsOpener.hpp"
#include "Platform/ExtensionStateProvider.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace iridane {
namespace {

namespace fs = std::filesystem;

// These are the IDs the provider looks for: Firefox's in an add-on list, Chromium's as a key of
// `extensions.settings`.
constexpr const char* kFirefoxId = "extension@iridane.fr";
constexpr const char* kChromiumId = "fgkpjnbomhimcebpfbblgojjdmojolbe";

// Creates parent folders first, so a test can put a file at any depth inside a fresh home.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Every provider here sees only the temporary home, with its second environment field left empty.
class ExtensionStateTest : public ::testing::Test {
 protected:
  ExtensionStateProvider::Environment environment() const {
    return {home.path(), std::nullopt, kFirefoxId, kChromiumId};
  }
  // Reduces the provider's answer to three outcomes: no state at all (nullopt), enabled (true) or
  // not enabled (false).
  std::optional<bool> state() const {
    const auto state = ExtensionStateProvider(environment()).state();
    return state ? std::optional<bool>(state->isEnabled) : std::nullopt;
  }
  // Writes "{}" at every manifest location `HostRegistration` gives for that browser. These tests
  // count such a file as a registered host.
  void registerHost(HostRegistration::Browser browser) {
    for (const auto& location : HostRegistration::locations(home.path(), std::nullopt)) {
      if (location.browser == browser) write(location.manifest, "{}");
    }
  }
  fs::path firefox() const { return home / ".mozilla" / "firefox"; }
  fs::path chromium() const { return home / ".config" / "chromium"; }
  // Wraps the given add-on array in an `extensions.json` object with a schema version.
  void firefoxProfile(const std::string& folder, const std::string& addons) {
    write(firefox() / folder / "extensions.json", R"({"schemaVersion":36,"addons":)" + addons + "}");
  }

  testing::TempDir home;
};

// Without any browser profile, the answer is no state. That holds even when a host manifest
// exists, and also when the home path is empty.
TEST_F(ExtensionStateTest, NoBrowserProfileGivesNoState) {
  EXPECT_EQ(state(), std::nullopt);
  registerHost(HostRegistration::Browser::firefox);  // a manifest alone is not a browser
  EXPECT_EQ(state(), std::nullopt);
  EXPECT_EQ(ExtensionStateProvider({"", std::nullopt, kFirefoxId, kChromiumId}).state(), std::nullopt);
}

// Only one case is enabled: our ID is listed, `active` is the JSON boolean true, and the host is
// registered. A string "true" or a null add-on list gives false, not nullopt, because a profile
// exists.
TEST_F(ExtensionStateTest, FirefoxProfiles) {
  struct Case {
    const char* name;
    std::string addons;
    bool registered;
    std::optional<bool> expected;
  };
  const std::vector<Case> cases{
      {"active and registered",
       R"([{"id":"autre@exemple.fr","active":true},{"id":"extension@iridane.fr","active":true}])", true, true},
      {"active, host not registered", R"([{"id":"extension@iridane.fr","active":true}])", false, false},
      {"installed but disabled", R"([{"id":"extension@iridane.fr","active":false,"userDisabled":true}])", true, false},
      {"not installed", R"([{"id":"autre@exemple.fr","active":true}])", true, false},
      {"active not a flag", R"([{"id":"extension@iridane.fr","active":"true"}])", true, false},
      {"no add-on list", R"(null)", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty home so files from earlier cases cannot leak in.
    fs::remove_all(home.path());
    fs::create_directories(home.path());
    write(firefox() / "profiles.ini",
          "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=abcd.default\n");
    firefoxProfile("abcd.default", c.addons);
    if (c.registered) registerHost(HostRegistration::Browser::firefox);
    EXPECT_EQ(state(), c.expected);
  }
}

TEST_F(ExtensionStateTest, FirefoxProfilesFromTheIniFileOrTheFolder) {
  // An absolute profile elsewhere, named by profiles.ini, holds the enabled extension.
  testing::TempDir elsewhere;
  // Uses CRLF line endings, lists Profile1 before Profile0, and gives Profile0 an absolute path.
  // The enabled extension sits only in that absolute profile, so true shows it was read.
  write(firefox() / "profiles.ini",
        "[Profile1]\r\nName=vide\r\nIsRelative=1\r\nPath=vide\r\n[Profile0]\r\nName=ailleurs\r\nIsRelative=0\r\nPath=" +
            elsewhere.path().string() + "\r\n");
  firefoxProfile("vide", "[]");
  write(elsewhere / "extensions.json", R"({"addons":[{"id":"extension@iridane.fr","active":true}]})");
  registerHost(HostRegistration::Browser::firefox);
  EXPECT_EQ(state(), true);

  // Without profiles.ini, every folder holding extensions.json is a profile; garbage is not enabled.
  fs::remove(firefox() / "profiles.ini");
  EXPECT_EQ(state(), false);
  firefoxProfile("autre", R"([{"id":"extension@iridane.fr","active":true}])");
  EXPECT_EQ(state(), true);
  // Once our entry's file stops being valid JSON, the result falls back to false.
  write(firefox() / "autre" / "extensions.json", "{pas du json");
  EXPECT_EQ(state(), false);
}

// Chromium marks a disabled extension as a `disable_reasons` list, a `disable_reasons` bit number
// or an old `state` of 0. An empty list or 0 leaves it enabled. Our entry counts whether it is in
// `Preferences` or `Secure Preferences`, and a disabling reason in either file wins.
TEST_F(ExtensionStateTest, ChromiumPreferences) {
  struct Case {
    const char* name;
    std::string preferences;
    std::string securePreferences;  // empty: no file
    std::optional<bool> expected;
  };
  const auto entry = [](const std::string& fields) {
    return std::string(R"({"extensions":{"settings":{"fgkpjnbomhimcebpfbblgojjdmojolbe":)") + fields + "}}}";
  };
  const std::vector<Case> cases{
      {"entry without reasons", entry(R"({"path":"/x","location":4})"), "", true},
      {"empty reason list", entry(R"({"disable_reasons":[]})"), "", true},
      {"reason list", entry(R"({"disable_reasons":[1]})"), "", false},
      {"reason bits zero", entry(R"({"disable_reasons":0,"state":1})"), "", true},
      {"reason bits", entry(R"({"disable_reasons":1})"), "", false},
      {"old disabled state", entry(R"({"state":0})"), "", false},
      {"only in Secure Preferences", R"({"profile":{}})", entry(R"({"state":1})"), true},
      {"disabled in one of the two", entry("{}"), entry(R"({"disable_reasons":[8]})"), false},
      {"other extension", R"({"extensions":{"settings":{"aaaabbbbccccddddeeeeffffgggghhhh":{}}}})", "", false},
      {"not JSON", "{", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.path());
    fs::create_directories(home.path());
    write(chromium() / "Default" / "Preferences", c.preferences);
    // An empty string means that case has no `Secure Preferences` file at all.
    if (!c.securePreferences.empty()) write(chromium() / "Default" / "Secure Preferences", c.securePreferences);
    registerHost(HostRegistration::Browser::chromium);
    EXPECT_EQ(state(), c.expected);
  }
}

// Firefox has the extension but no host, and Brave's default profile has no entry, so the first
// answer is false. Brave's second profile plus its host gives true: one browser holding both is
// enough.
TEST_F(ExtensionStateTest, AnyBrowserWithHostAndExtensionCounts) {
  // Firefox has the extension but not our host; Brave has our host and the extension in a
  // second profile.
  firefoxProfile("p", R"([{"id":"extension@iridane.fr","active":true}])");
  const auto brave = home / ".config" / "BraveSoftware" / "Brave-Browser";
  write(brave / "Default" / "Preferences", "{}");
  EXPECT_EQ(state(), false);
  write(brave / "Profile 1" / "Preferences",
        R"({"extensions":{"settings":{"fgkpjnbomhimcebpfbblgojjdmojolbe":{"disable_reasons":[]}}}})");
  registerHost(HostRegistration::Browser::brave);
  EXPECT_EQ(state(), true);

  // Only the two browsers with profiles are reported, Firefox first. Firefox is enabled but has no
  // host registered; Brave has both.
  const auto reports = ExtensionStateProvider(environment()).browsers();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].name, "Firefox");
  EXPECT_TRUE(reports[0].enabled);
  EXPECT_FALSE(reports[0].hostRegistered);
  EXPECT_EQ(reports[1].name, "Brave");
  EXPECT_TRUE(reports[1].enabled && reports[1].hostRegistered);
}

// Each sandboxed build keeps its profile under snap/ or .var/app/. Each case checks four things:
// the browser is seen without a host (false), one manifest location lies where that sandbox looks
// and carries its name, writing every location gives true, and it is the only browser reported.
TEST_F(ExtensionStateTest, SnapAndFlatpakBrowsersAreSeenWhereTheyKeepTheirProfiles) {
  const std::string firefoxAddon = R"({"addons":[{"id":"extension@iridane.fr","active":true}]})";
  const std::string chromiumEntry =
      R"({"extensions":{"settings":{"fgkpjnbomhimcebpfbblgojjdmojolbe":{"disable_reasons":[]}}}})";
  const struct {
    const char* name;
    fs::path profile;  // relative to the home
    std::string file;
    std::string content;
    fs::path ownManifest;  // where the sandbox itself looks, relative to the home
  } cases[] = {
      {"Firefox (Snap)", "snap/firefox/common/.mozilla/firefox/x.default", "extensions.json", firefoxAddon,
       "snap/firefox/common/.mozilla/native-messaging-hosts/fr.iridane.app.safari.json"},
      {"Firefox (Flatpak)", ".var/app/org.mozilla.firefox/.mozilla/firefox/x.default", "extensions.json", firefoxAddon,
       ".var/app/org.mozilla.firefox/.mozilla/native-messaging-hosts/fr.iridane.app.safari.json"},
      {"Chromium (Snap)", "snap/chromium/common/chromium/Default", "Preferences", chromiumEntry,
       "snap/chromium/common/chromium/NativeMessagingHosts/fr.iridane.app.safari.json"},
      {"Chromium (Flatpak)", ".var/app/org.chromium.Chromium/config/chromium/Default", "Preferences", chromiumEntry,
       ".var/app/org.chromium.Chromium/config/chromium/NativeMessagingHosts/fr.iridane.app.safari.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.path());
    fs::create_directories(home.path());
    write(home / c.profile / c.file, c.content);
    EXPECT_EQ(state(), false);  // the browser is seen, our host is not registered yet
    const auto locations = HostRegistration::locations(home.path(), std::nullopt);
    const auto own = std::find_if(locations.begin(), locations.end(),
                                  [&](const auto& location) { return location.manifest == home / c.ownManifest; });
    ASSERT_NE(own, locations.end()) << "registration writes where the sandbox looks";
    EXPECT_EQ(own->browserName, c.name);
    // Writes every location, not only the sandbox's own.
    for (const auto& location : locations) write(location.manifest, "{}");
    EXPECT_EQ(state(), true);
    const auto reports = ExtensionStateProvider(environment()).browsers();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].name, c.name);
  }

  // A sandboxed Firefox asks the desktop's portal, which reads ~/.mozilla's manifest folder.
  fs::remove_all(home.path());
  fs::create_directories(home.path());
  // The Snap Firefox profile has the extension, and the only manifest is in the plain ~/.mozilla
  // folder. That is enough for true.
  write(home / "snap/firefox/common/.mozilla/firefox/x.default/extensions.json", firefoxAddon);
  write(home / ".mozilla/native-messaging-hosts/fr.iridane.app.safari.json", "{}");
  EXPECT_EQ(state(), true);
}

// The search path has two entries, a relative name and then the temporary bin. The programs are
// found in bin.
TEST_F(ExtensionStateTest, OpenerChoosesTheBrowserThatKnowsTheExtension) {
  testing::TempDir bin;
  // Writes an empty shell script the owner can run and returns its full path. That path is the
  // program `command()` must return.
  const auto executable = [&](const std::string& name) {
    write(bin / name, "#!/bin/sh\n");
    fs::permissions(bin / name, fs::perms::owner_all);
    return (bin / name).string();
  };
  const std::string path = "relative:" + bin.path().string();
  const auto command = [&] { return ExtensionSettingsOpener(environment(), path).command(); };

  EXPECT_EQ(command(), std::nullopt);  // no browser installed at all

  // This is the only installed browser, so it is chosen even without a profile.
  const auto chromiumProgram = executable("chromium");
  // Installed but without a profile: still the browser to open.
  // Chromium refuses chrome:// addresses from the command line: the address goes to the clipboard.
  EXPECT_EQ(command(), (ExtensionSettingsOpener::Command{chromiumProgram, {}, "chrome://extensions"}));

  const auto firefoxProgram = executable("firefox-esr");
  EXPECT_EQ(command()->program, firefoxProgram);  // neither has a profile: the first installed

  write(chromium() / "Default" / "Preferences", "{}");
  // Chromium now has a profile and Firefox has none, so Chromium is chosen over the first
  // installed.
  EXPECT_EQ(command()->program, chromiumProgram);  // the one with a profile

  firefoxProfile("p", R"([{"id":"extension@iridane.fr","active":false}])");
  // A Firefox profile that lists the extension wins even though the extension is inactive. Firefox
  // opens about:addons directly and leaves nothing for the clipboard.
  EXPECT_EQ(command(), (ExtensionSettingsOpener::Command{firefoxProgram, {"about:addons"}, {}}));  // knows the extension

  // A browser that is not installed is never chosen, whatever its profiles hold.
  fs::remove(firefoxProgram);
  EXPECT_EQ(command()->program, chromiumProgram);
  // Non-executable files do not count.
  write(bin / "firefox", "");
  fs::permissions(bin / "firefox", fs::perms::owner_read);
  // Both `command` and `browser()` now agree on Chromium.
  EXPECT_EQ(command()->program, chromiumProgram);
  EXPECT_EQ(ExtensionSettingsOpener(environment(), path).browser(), HostRegistration::Browser::chromium);

  // A Flatpak that knows the extension is started by its exported name.
  write(home / ".var/app/org.mozilla.firefox/.mozilla/firefox/x/extensions.json",
        R"({"addons":[{"id":"extension@iridane.fr","active":true}]})");
  const auto flatpakProgram = executable("org.mozilla.firefox");
  EXPECT_EQ(command(), (ExtensionSettingsOpener::Command{flatpakProgram, {"about:addons"}, {}}));
  EXPECT_EQ(ExtensionSettingsOpener(environment(), path).browser(), HostRegistration::Browser::firefox);
}

// Checks the guide's texts for each browser, and for no browser, which gets generic wording. The
// second step names where the files are: the .xpi for Firefox, the chromium folder for Chromium,
// and a button label for Brave.
TEST(ExtensionGuideTest, TheWindowNamesTheBrowserAndItsRealSteps) {
  using HostRegistration::Browser;
  const fs::path folder = "/usr/share/iridane/extension";
  struct Case {
    std::optional<Browser> browser;
    const char* name;
    const char* button;
    const char* firstStep;
    const char* whereToFind;  // in the second step
  };
  const std::vector<Case> cases = {
      {Browser::firefox, "Firefox", "Activer dans Firefox", "Ouvre les modules de Firefox",
       "/usr/share/iridane/extension/firefox/iridane.xpi"},
      {Browser::chromium, "Chromium", "Activer dans Chromium", "Ouvre les extensions de Chromium",
       "/usr/share/iridane/extension/chromium"},
      {Browser::brave, "Brave", "Activer dans Brave", "Ouvre les extensions de Brave", "Charger l'extension non empaquetée"},
      {std::nullopt, "ton navigateur", "Activer dans le navigateur", "Installe Firefox ou Chromium",
       "/usr/share/iridane/extension/firefox/iridane.xpi"},
  };
  for (const auto& c : cases) {
    const auto texts = ExtensionGuide::texts(c.browser, folder);
    EXPECT_EQ(texts.browserName, c.name);
    EXPECT_EQ(texts.tagline, std::string("La haine floutée, partout dans ") + c.name + ".");
    EXPECT_EQ(texts.enableButton, c.button);
    EXPECT_EQ(texts.steps[0].title, c.firstStep);
    EXPECT_NE(texts.steps[1].detail.find(c.whereToFind), std::string::npos) << texts.steps[1].detail;
    EXPECT_EQ(texts.steps[2].title, "Autorise-la sur tous les sites");
    // None of these six texts may mention Safari or Mac.
    for (const auto& text : {texts.tagline, texts.enabledSubtitle, texts.afterwards, texts.steps[0].detail,
                             texts.steps[1].detail, texts.steps[2].detail}) {
      EXPECT_EQ(text.find("Safari"), std::string::npos) << text;
      EXPECT_EQ(text.find("Mac"), std::string::npos) << text;
    }
  }
  // Edge's first step names its own extensions page. Firefox's second step names the signature
  // setting.
  EXPECT_NE(ExtensionGuide::texts(Browser::edge, folder).steps[0].detail.find("edge://extensions"), std::string::npos);
  EXPECT_NE(ExtensionGuide::texts(Browser::firefox, folder).steps[1].detail.find("xpinstall.signatures.required"),
            std::string::npos);

  // Installed in <prefix>/bin: the folder under <prefix>/share; elsewhere, the fallback.
  testing::TempDir prefix;
  fs::create_directories(prefix / "bin");
  // With only bin and no share folder beside it, the fallback is returned. Once
  // share/iridane/extension exists, its canonical path is returned instead.
  EXPECT_EQ(ExtensionGuide::extensionFolder(prefix / "bin", "/repli"), "/repli");
  fs::create_directories(prefix / "share/iridane/extension");
  EXPECT_EQ(ExtensionGuide::extensionFolder(prefix / "bin", "/repli"),
            fs::canonical(prefix / "share/iridane/extension"));
}

}  // namespace
}  // namespace iridane
