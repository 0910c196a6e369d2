// The native messaging host driven by real browsers: Firefox ESR and Chromium, headless, each in
// a throwaway home, with a test extension of our own that talks to the registered host and
// reports every reply to a server of the test's on 127.0.0.1. Only 127.0.0.1 is ever contacted.

#include "support/LoopbackServer.hpp"
#include "support/Subprocess.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace iridane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The extension id that registration passes to the host and that names the packed extension file
// in the Firefox profile.
constexpr const char* kFirefoxExtensionId = "hote-natif-test@iridane.fr";
// The Chromium identifier that the "key" of manifest-chromium.json gives.
constexpr const char* kChromiumExtensionId = "gajmaimabhmnhbgeecdijgioimoicefc";
// The upper bound on the wait for the extension's report. A browser that never reports fails the
// test after this long.
constexpr auto kBrowserTimeLimit = std::chrono::seconds(45);

// Reads a whole file as bytes. A missing file gives an empty string, and json::parse then throws
// on it.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The value at a JSON pointer, or null where the report has nothing.
json at(const json& report, const std::string& pointer) {
  // The pointer must start with '/', or json_pointer throws. contains() is checked first so that a
  // missing path gives null instead of an error: for example, "/port/replies" in a report without
  // "port" gives null, whose size() is 0.
  const json::json_pointer path(pointer);
  return report.contains(path) ? report[path] : json();
}

class BrowserHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server exists before any browser starts, because the extension posts each report to
    // /resultats. Each POST replaces the stored body, so the last report wins, and notify_all
    // wakes the wait in results().
    server_.emplace([this](httplib::Server& server) {
      server.Post("/resultats", [this](const httplib::Request& request, httplib::Response& response) {
        {
          std::lock_guard lock(mutex_);
          results_ = request.body;
        }
        arrived_.notify_all();
        response.set_content("merci", "text/plain");
      });
    });

    // The real registration is what the browsers find.
    const auto registration = testing::run({IRIDANE_SAFARI_EXECUTABLE, "--register", "--firefox-extension-id",
                                            kFirefoxExtensionId, "--chromium-extension-id", kChromiumExtensionId},
                                           {}, environment());
    // Registration runs with the throwaway environment, so the host manifests land in the
    // temporary home, where the browsers started with that same environment look for them. A
    // failure here stops the test before any browser starts.
    ASSERT_EQ(registration.status, 0) << registration.errors;
  }

  // Destroying the server stops it. Each test's browser has already been stopped by results().
  void TearDown() override { server_.reset(); }

  // Every home, config, data, cache and temp path points into the temporary home. The display and
  // session-bus variables are empty, so no desktop session is reached. Registration and every
  // browser must get this same map.
  std::map<std::string, std::string> environment() const {
    return {{"HOME", home_.path().string()},
            {"XDG_CONFIG_HOME", (home_ / ".config").string()},
            {"XDG_DATA_HOME", (home_ / ".local/share").string()},
            {"XDG_CACHE_HOME", (home_ / ".cache").string()},
            {"TMPDIR", home_.path().string()},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"DBUS_SESSION_BUS_ADDRESS", ""},
            {"MOZ_HEADLESS", "1"}};
  }

  // The test extension with its manifest for one browser and the server's port written in.
  fs::path extension(const char* manifest) {
    // Call this once per test: copy_file with default options throws when manifest.json already
    // exists.
    const fs::path dir = home_ / "extension";
    fs::create_directories(dir);
    fs::copy_file(fs::path(IRIDANE_BROWSER_EXTENSION) / manifest, dir / "manifest.json");
    std::string script = readText(fs::path(IRIDANE_BROWSER_EXTENSION) / "background.js");
    const std::string placeholder = "__IRIDANE_TEST_PORT__";
    // Only the first occurrence of the placeholder is replaced. If background.js lacks it, find
    // gives npos and replace throws std::out_of_range.
    script.replace(script.find(placeholder), placeholder.size(), std::to_string(server_->port()));
    std::ofstream(dir / "background.js") << script;
    return dir;
  }

  // Waits for the extension's report while the browser runs, then stops the browser and every
  // process it started, whatever happened.
  json results(testing::Subprocess& browser) {
    std::string body;
    {
      std::unique_lock lock(mutex_);
      // Returns when a report has arrived or the limit has passed. The predicate also covers a
      // report that came in before the wait began, and spurious wakeups.
      arrived_.wait_for(lock, kBrowserTimeLimit, [this] { return !results_.empty(); });
      body = results_;
    }
    // The browser is stopped before the body is parsed or a failure is reported, so it never
    // outlives the test, even when no report came.
    browser.stop();
    if (body.empty()) {
      ADD_FAILURE() << "no report from the extension within " << kBrowserTimeLimit.count() << " s";
      return json::object();
    }
    // A body that is not valid JSON makes parse throw, which gtest records as a failure of the
    // test.
    return json::parse(body);
  }

  fs::path shared() const { return home_ / ".local/share/group-containers/Q2WN8KDRJ6.fr.iridane"; }

  void expectEveryReplyAndFile(const json& report) {
    // An ASSERT in a void helper returns from it early, so no reply is checked once the extension
    // has reported a failure.
    ASSERT_FALSE(report.contains("failure")) << report.dump(2);
    const json defaults = json::parse(R"({"enabled":true,"hideBlockedChannels":true,"filterTitles":true,
        "filterComments":true,"hideShorts":false,"maskThreshold":0.5})");
    const json channel = {{"key", "chainedetest"},
                          {"handle", "https://www.youtube.com/@ChaineDeTest/videos"},
                          {"name", "Chaîne de test"}};

    // The config reply must show no blocked channel and the default settings, while the later
    // blockChannel reply lists the one channel.
    EXPECT_EQ(at(report, "/config/reply"),
              json({{"ok", true},
                    {"channels", json::array()},
                    {"settings", defaults},
                    {"web", {{"enabled", true}, {"maskThreshold", 0.5}, {"logToJournal", true}}},
                    {"groupID", "Q2WN8KDRJ6.fr.iridane"},
                    {"shared", true}}))
        << report.dump(2);
    EXPECT_EQ(at(report, "/blockChannel/reply/ok"), true) << report.dump(2);
    EXPECT_EQ(at(report, "/blockChannel/reply/channels"), json::array({channel}));
    EXPECT_EQ(at(report, "/log/reply"), json({{"ok", true}, {"groupID", "Q2WN8KDRJ6.fr.iridane"}, {"shared", true}}));
    EXPECT_EQ(
        at(report, "/unknown/reply"),
        json({{"ok", false}, {"error", "message inconnu"}, {"groupID", "Q2WN8KDRJ6.fr.iridane"}, {"shared", true}}));
    const json portReplies = at(report, "/port/replies");
    // A missing path gives null, whose size is 0, so this assertion fails instead of silently
    // looping over nothing. Both port replies must list the blocked channel.
    ASSERT_EQ(portReplies.size(), 2u) << report.dump(2);
    for (const auto& reply : portReplies) {
      EXPECT_EQ(reply["ok"], true);
      EXPECT_EQ(reply["channels"], json::array({channel}));
    }

    // The shared files are read directly to check that the replies were backed by writes. A
    // missing file gives an empty string, and parse then throws.
    const json channels = json::parse(readText(shared() / "youtube-chaines.json"));
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0]["handle"], "https://www.youtube.com/@ChaineDeTest/videos");
    EXPECT_EQ(channels[0]["reason"], "essai du navigateur");
    const json events = json::parse(readText(shared() / "youtube-evenements.json"));
    // Exactly two events: the block comes first, then the one whose id and date the extension's
    // log request fixes.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["action"], "blocage");
    EXPECT_EQ(events[0]["reasons"], json({"Chaîne bloquée par toi depuis Safari : essai du navigateur"}));
    EXPECT_EQ(events[1]["id"], "6F1C2B7A-3D4E-4F50-8A9B-0C1D2E3F4A5B");
    EXPECT_EQ(events[1]["date"], "2026-12-16T10:00:00Z");
    const json contact = json::parse(readText(shared() / "extension-contact.json"));
    EXPECT_EQ(contact["groupID"], "Q2WN8KDRJ6.fr.iridane");
    EXPECT_EQ(contact["version"], "1.0");
  }

  testing::TempDir home_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string results_;
  // Optional so that the server is built in SetUp and torn down explicitly in TearDown.
  std::optional<testing::LoopbackServer> server_;
};

TEST_F(BrowserHostTest, FirefoxEsr) {
  const fs::path profile = home_ / "profil-firefox";
  // The profile, with its extensions folder, lives inside the temporary home and is handed to
  // Firefox with --profile.
  fs::create_directories(profile / "extensions");
  const fs::path source = extension("manifest-firefox.json");
  // An unsigned extension in the profile's extensions folder, named by its id.
  const auto zip = testing::run({"/usr/bin/zip", "-q", "-j",
                                 (profile / "extensions" / (std::string(kFirefoxExtensionId) + ".xpi")).string(),
                                 (source / "manifest.json").string(), (source / "background.js").string()});
  // -j drops the folder names, so manifest.json sits at the archive's root.
  ASSERT_EQ(zip.status, 0) << zip.errors;
  std::ofstream(profile / "user.js") << R"(
user_pref("xpinstall.signatures.required", false);
user_pref("extensions.autoDisableScopes", 0);
user_pref("extensions.enabledScopes", 15);
user_pref("extensions.update.enabled", false);
user_pref("extensions.getAddons.cache.enabled", false);
user_pref("extensions.blocklist.enabled", false);
user_pref("app.update.enabled", false);
user_pref("app.update.auto", false);
user_pref("app.normandy.enabled", false);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.page", 0);
user_pref("browser.newtabpage.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("browser.safebrowsing.provider.mozilla.updateURL", "");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("toolkit.telemetry.unified", false);
user_pref("toolkit.telemetry.server", "");
user_pref("services.settings.server", "http://127.0.0.1:9/");
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("network.dns.disablePrefetch", true);
user_pref("network.prefetch-next", false);
user_pref("network.proxy.type", 1);
user_pref("network.proxy.http", "127.0.0.1");
user_pref("network.proxy.http_port", 9);
user_pref("network.proxy.ssl", "127.0.0.1");
user_pref("network.proxy.ssl_port", 9);
user_pref("network.proxy.socks", "127.0.0.1");
user_pref("network.proxy.socks_port", 9);
user_pref("network.proxy.share_proxy_settings", true);
user_pref("network.proxy.failover_direct", false);
user_pref("network.proxy.allow_bypass", false);
user_pref("network.proxy.no_proxies_on", "");
)";
  // processGroup lets stop() end Firefox together with the child processes it starts, such as the
  // native host.
  testing::Subprocess firefox(
      {"/usr/bin/firefox-esr", "--headless", "--no-remote", "--profile", profile.string(), "about:blank"},
      environment(), /*processGroup=*/true);
  // Firefox is not driven at all: the test only waits for the report the extension posts, then
  // checks it.
  expectEveryReplyAndFile(results(firefox));
}

TEST_F(BrowserHostTest, Chromium) {
  // Chromium loads the unpacked folder directly, so no archive is built for it.
  const fs::path source = extension("manifest-chromium.json");
  testing::Subprocess chromium(
      {"/usr/bin/chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
       "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-default-apps",
       "--disable-quic", "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
       "--disable-features=DisableLoadExtensionCommandLineSwitch",
       // Headless runs use a temporary profile unless told; this is the
       // folder where Chromium looks for the registered host.
       "--user-data-dir=" + (home_ / ".config/chromium").string(), "--load-extension=" + source.string(),
       "about:blank"},
      environment(), /*processGroup=*/true);
  expectEveryReplyAndFile(results(chromium));
}

}  // namespace
}  // namespace iridane
