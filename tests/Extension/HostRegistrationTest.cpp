// Registration of the host with the browsers, through the real executable.

#include "Extension/HostRegistration.hpp"

#include "support/Subprocess.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace iridane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;

// A 32-letter id made of a to p only, accepted by isValidChromiumId below and expected inside
// every allowed_origins entry.
constexpr const char* kChromiumId = "abcdefghijklmnopabcdefghijklmnop";

class HostRegistrationTest : public ::testing::Test {
 protected:
  // Runs the real executable with HOME in the throwaway folder and XDG_CONFIG_HOME empty, so
  // ~/.config is used; emplace leaves entries already given by the caller, which is how one test
  // sets its own config folder.
  testing::RunResult host(std::vector<std::string> arguments, std::map<std::string, std::string> extra = {}) {
    arguments.insert(arguments.begin(), IRIDANE_SAFARI_EXECUTABLE);
    extra.emplace("HOME", home_.path().string());
    extra.emplace("XDG_CONFIG_HOME", "");
    // Only the browsers this test installs or gives a profile are found.
    extra.emplace("PATH", (home_ / "bin").string());
    // PATH holds only the test's bin folder, so no browser of the machine running the tests is
    // seen.
    return testing::run(arguments, {}, extra);
  }
  static json manifest(const fs::path& path) {
    // Parsing an absent file throws, so a missing manifest fails the test there.
    std::ifstream in(path);
    return json::parse(in);
  }
  TempDir home_;
};

// A browser installed under `name`: an executable in the test's PATH.
void install(const fs::path& bin, const std::string& name) {
  fs::create_directories(bin);
  std::ofstream(bin / name) << "#!/bin/sh\n";
  fs::permissions(bin / name, fs::perms::owner_all);
}

TEST_F(HostRegistrationTest, RegisterWritesAManifestForEveryBrowserFoundAndUnregisterRemovesThem) {
  // Two browsers on PATH and three known only by a profile folder with a Default subfolder.
  install(home_ / "bin", "firefox-esr");
  install(home_ / "bin", "chromium");
  // Installed by profile only, and once run.
  for (const char* folder : {"google-chrome", "BraveSoftware/Brave-Browser", "microsoft-edge"}) {
    fs::create_directories(home_ / ".config" / folder / "Default");
  }
  // Present on PATH but not executable, so it must not count as installed.
  std::ofstream(home_ / "bin" / "vivaldi") << "not executable";
  const auto result =
      host({"--register", "--firefox-extension-id", "test@iridane.fr", "--chromium-extension-id", kChromiumId});
  ASSERT_EQ(result.status, 0) << result.errors;
  // Manifests hold the canonical path of the executable, not the one given at build time.
  const auto executable = fs::canonical(IRIDANE_SAFARI_EXECUTABLE).string();

  // The Mozilla-style folder gets a manifest with allowed_extensions.
  EXPECT_EQ(manifest(home_ / ".mozilla/native-messaging-hosts/fr.iridane.app.safari.json"),
            json({{"name", "fr.iridane.app.safari"},
                  {"description", "Iridane : réglages, chaînes bloquées et journal de l'extension"},
                  {"path", executable},
                  {"type", "stdio"},
                  {"allowed_extensions", {"test@iridane.fr"}}}));
  for (const char* folder : {"chromium", "google-chrome", "BraveSoftware/Brave-Browser", "microsoft-edge"}) {
    const auto path = home_ / ".config" / folder / "NativeMessagingHosts/fr.iridane.app.safari.json";
    const json chromium = manifest(path);
    EXPECT_EQ(chromium["allowed_origins"], json({std::string("chrome-extension://") + kChromiumId + "/"})) << folder;
    EXPECT_EQ(chromium["path"], executable);
    EXPECT_FALSE(chromium.contains("allowed_extensions"));
  }

  // The analysis host, next to the first in every browser's folder, for the same extensions.
  const auto analysis = fs::canonical(IRIDANE_ANALYSE_EXECUTABLE).string();
  EXPECT_EQ(manifest(home_ / ".mozilla/native-messaging-hosts/fr.iridane.app.analyse.json"),
            json({{"name", "fr.iridane.app.analyse"},
                  {"description", "Iridane : analyse des textes des pages, réglages, journal et expressions de l'extension"},
                  {"path", analysis},
                  {"type", "stdio"},
                  {"allowed_extensions", {"test@iridane.fr"}}}));
  for (const char* folder : {"chromium", "google-chrome", "BraveSoftware/Brave-Browser", "microsoft-edge"}) {
    const json chromium = manifest(home_ / ".config" / folder / "NativeMessagingHosts/fr.iridane.app.analyse.json");
    EXPECT_EQ(chromium["name"], "fr.iridane.app.analyse");
    EXPECT_EQ(chromium["allowed_origins"], json({std::string("chrome-extension://") + kChromiumId + "/"})) << folder;
    EXPECT_EQ(chromium["path"], analysis);
  }

  EXPECT_FALSE(fs::exists(home_ / ".config/vivaldi"));
  // The browser left out is named on standard output, with the reason.
  EXPECT_NE(result.output.find("Non enregistré (ni installé ni profil trouvé) : Vivaldi."), std::string::npos)
      << result.output;

  // Unregistering needs no extension ids.
  const auto removal = host({"--unregister"});
  EXPECT_EQ(removal.status, 0);
  // Both manifests of every location that locations() gives for this home are gone.
  for (const auto& location : HostRegistration::locations(home_.path(), std::nullopt)) {
    EXPECT_FALSE(fs::exists(location.manifest)) << location.manifest;
    EXPECT_FALSE(fs::exists(location.analysisManifest)) << location.analysisManifest;
  }
  // The folders made for the manifests go; the browsers' own stay.
  EXPECT_FALSE(fs::exists(home_ / ".mozilla"));
  EXPECT_FALSE(fs::exists(home_ / ".config/chromium"));
  EXPECT_FALSE(fs::exists(home_ / ".config/google-chrome/NativeMessagingHosts"));
  EXPECT_TRUE(fs::exists(home_ / ".config/google-chrome/Default"));
  EXPECT_TRUE(fs::exists(home_ / ".config"));
}

TEST_F(HostRegistrationTest, WithNoBrowserFoundNothingIsWrittenAndItSaysSo) {
  // With nothing found, exit status 1, the reason on standard error and no folder created.
  const auto result = host({"--register"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("aucun navigateur trouvé"), std::string::npos) << result.errors;
  EXPECT_FALSE(fs::exists(home_ / ".mozilla"));
  EXPECT_FALSE(fs::exists(home_ / ".config"));
}

TEST_F(HostRegistrationTest, SnapAndFlatpakBrowsersGetAManifestOnlyWhenInstalled) {
  const fs::path sandboxed[] = {
      "snap/firefox/common/.mozilla/native-messaging-hosts",
      ".var/app/org.mozilla.firefox/.mozilla/native-messaging-hosts",
      "snap/chromium/common/chromium/NativeMessagingHosts",
      ".var/app/org.chromium.Chromium/config/chromium/NativeMessagingHosts",
      ".var/app/com.google.Chrome/config/google-chrome/NativeMessagingHosts",
  };
  // Nothing is installed yet: no browser found, and no sandbox folder made.
  EXPECT_EQ(host({"--register"}).status, 1);
  EXPECT_FALSE(fs::exists(home_ / "snap"));
  EXPECT_FALSE(fs::exists(home_ / ".var"));

  // Creating each sandbox root is what marks that browser as installed.
  for (const char* sandbox : {"snap/firefox", "snap/chromium", ".var/app/org.mozilla.firefox",
                              ".var/app/org.chromium.Chromium", ".var/app/com.google.Chrome"}) {
    fs::create_directories(home_ / sandbox);
  }
  const auto result = host({"--register"});
  ASSERT_EQ(result.status, 0) << result.errors;
  for (const auto& folder : sandboxed) {
    const auto path = home_ / folder / "fr.iridane.app.safari.json";
    ASSERT_TRUE(fs::exists(path)) << folder;
    EXPECT_EQ(manifest(path)["path"], fs::canonical(IRIDANE_SAFARI_EXECUTABLE).string());
  }
  // The sandboxed Mozilla location uses allowed_extensions and the sandboxed Chromium location
  // allowed_origins, like their unsandboxed forms.
  EXPECT_TRUE(manifest(home_ / sandboxed[0] / "fr.iridane.app.safari.json").contains("allowed_extensions"));
  EXPECT_TRUE(manifest(home_ / sandboxed[2] / "fr.iridane.app.safari.json").contains("allowed_origins"));

  ASSERT_EQ(host({"--unregister"}).status, 0);
  for (const auto& folder : sandboxed) EXPECT_FALSE(fs::exists(home_ / folder / "fr.iridane.app.safari.json"));
  // The sandboxes' own folders are the browsers', not ours: they stay.
  EXPECT_TRUE(fs::exists(home_ / "snap/firefox"));
  // The common folder made for the manifest is removed, while the sandbox root above it stays.
  EXPECT_FALSE(fs::exists(home_ / "snap/firefox/common"));
  EXPECT_TRUE(fs::exists(home_ / ".var/app/org.chromium.Chromium"));
}

TEST_F(HostRegistrationTest, DefaultIdsComeFromTheInfoDictionaryAndXdgConfigHomeIsHonoured) {
  const auto config = home_ / "cfg";
  install(home_ / "bin", "firefox");
  install(home_ / "bin", "chromium-browser");
  // No id flags, so the default ids are used; the caller's XDG_CONFIG_HOME overrides the empty one
  // host() would set.
  const auto result = host({"--register"}, {{"XDG_CONFIG_HOME", config.string()}});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(manifest(config / "chromium/NativeMessagingHosts/fr.iridane.app.safari.json")["allowed_origins"],
            json({"chrome-extension://ikfbghjmkdnpambkciocidonjkhlndcd/"}));
  EXPECT_EQ(manifest(home_ / ".mozilla/native-messaging-hosts/fr.iridane.app.safari.json")["allowed_extensions"],
            json({"extension@iridane.fr"}));
}

TEST_F(HostRegistrationTest, InvalidRequestsWriteNothing) {
  // A short id, an upper-case id, a Firefox id with spaces and no "@", a flag missing its value,
  // both actions at once and an unknown flag.
  const std::vector<std::vector<std::string>> requests = {
      {"--register", "--chromium-extension-id", "tooshort"},
      {"--register", "--chromium-extension-id", "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP"},
      {"--register", "--firefox-extension-id", "no at sign"},
      {"--register", "--firefox-extension-id"},
      {"--register", "--unregister"},
      {"--frobnicate"},
  };
  for (const auto& request : requests) {
    const auto result = host(request);
    // Usage errors exit with 2, unlike the 1 for no browser found, print the program prefix on
    // standard error and nothing on standard output.
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find("IridaneSafari : "), std::string::npos);
    EXPECT_EQ(result.output, "");
  }
  EXPECT_FALSE(fs::exists(home_ / ".mozilla"));
  EXPECT_FALSE(fs::exists(home_ / ".config"));
}

TEST_F(HostRegistrationTest, AMissingAnalysisHostIsReportedAndTheFirstHostStillRegistered) {
  // A copy of the first host alone in a folder: its analysis host is not beside it.
  const auto lonely = home_ / "bin" / "IridaneSafari";
  fs::create_directories(lonely.parent_path());
  fs::copy_file(IRIDANE_SAFARI_EXECUTABLE, lonely);
  // run() is called directly rather than through host(), so PATH is not replaced by the test's bin
  // folder.
  const auto result = testing::run({lonely.string(), "--register"}, {},
                                   {{"HOME", home_.path().string()}, {"XDG_CONFIG_HOME", ""}});
  // Status 1 even though the first host's manifest is written, with the copy's canonical path.
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("L'hôte d'analyse est introuvable"), std::string::npos) << result.errors;
  EXPECT_EQ(manifest(home_ / ".mozilla/native-messaging-hosts/fr.iridane.app.safari.json")["path"],
            fs::canonical(lonely).string());
}

TEST(HostRegistrationIdTest, ExtensionIdentifiers) {
  EXPECT_TRUE(HostRegistration::isValidFirefoxId("extension@iridane.fr"));
  // Accepted forms: a name with an "@" domain, a braced identifier of hexadecimal groups, an empty
  // part before "@", and "+" before the "@".
  EXPECT_TRUE(HostRegistration::isValidFirefoxId("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
  EXPECT_TRUE(HostRegistration::isValidFirefoxId("@iridane.fr"));
  EXPECT_TRUE(HostRegistration::isValidFirefoxId("a+b@iridane.fr"));
  // Refused: quotes and braces, empty, no "@", two "@", nothing after "@", "+" after "@", a short
  // last group, a non-hexadecimal letter and a space.
  for (const char* bad :
       {"\"},{\"x\":\"@y", "", "sans-arobase", "a@b@c", "a@", "a@b+c", "{0f8fad5b-d9cb-469f-a165-70867728950}",
        "{0f8fad5b-d9cb-469f-a165-70867728950g}", "a b@c.fr"}) {
    EXPECT_FALSE(HostRegistration::isValidFirefoxId(bad)) << bad;
  }
  EXPECT_TRUE(HostRegistration::isValidChromiumId(kChromiumId));
  // Changing the last letter to "q" makes the id invalid.
  EXPECT_FALSE(HostRegistration::isValidChromiumId("abcdefghijklmnopabcdefghijklmnoq"));
}

}  // namespace
}  // namespace iridane
