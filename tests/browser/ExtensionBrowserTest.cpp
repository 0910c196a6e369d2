// The real Iridane extension, as the build packages it, in Firefox ESR and Chromium headless, each
// in a throwaway home with both native hosts registered: an ordinary page of comments served on
// 127.0.0.1, and a page shaped like YouTube's watch page served over TLS under YouTube's name (the
// browser's resolver, or a CONNECT tunnel, leads that name to 127.0.0.1). Only 127.0.0.1 is
// ever contacted.

#include "browser/BrowserDrivers.hpp"
#include "support/LoopbackServer.hpp"
#include "support/Subprocess.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace iridane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The file name of the packed extension in the Firefox profile. It also appears, written out
// literally, as the key of the uuids pref in user.js.
constexpr const char* kFirefoxExtensionId = "extension@iridane.fr";
constexpr const char* kFirefoxExtensionUuid = "5b0c6a1e-3f2d-4c8b-9a7e-1d2c3b4a5f60";
// One limit for every wait in these tests: page states, the event and settings files, popup
// readiness and the Marionette connection.
constexpr auto kLimit = 40s;

// Fixture pages come from the test sources; the extension comes from the build's output folder.
const fs::path kPages = fs::path(IRIDANE_TEST_BROWSER) / "pages";
const fs::path kExtension = IRIDANE_WEBEXTENSION_BUILD;

// Base64 as DevTools sends pictures.
std::string fromBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    // Any character outside the alphabet, such as '=' padding or a line break, is skipped without
    // disturbing the bit count.
    const auto at = alphabet.find(c);
    if (at == std::string::npos) continue;  // padding
    // Each character adds 6 bits, and a byte is emitted once 8 or more are pending. Four
    // characters give 24 bits and three bytes: after the second, count is 12, one byte goes out
    // and 4 remain; the third makes 10, out, 2 remain; the fourth makes 8, out, 0 remain.
    bits = (bits << 6) | static_cast<unsigned>(at);
    if ((count += 6) >= 8) {
      count -= 8;
      // Older bits shift out of the unsigned value, and the mask keeps just the 8 bits right above
      // the count still pending.
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Parsing without exceptions gives a discarded value for a missing, empty or half-written file.
// is_array and is_object are false for it, so the polls keep trying instead of throwing.
json readJson(const fs::path& path) { return json::parse(readText(path), nullptr, false); }

// What the page script leaves in the page: masks, reveals and hidden items, by element id.
constexpr const char* kPageState = R"((() => {
  const state = {};
  for (const element of document.querySelectorAll("[id]")) {
    const entry = {};
    for (const name of ["data-iridane-masque", "data-iridane-affiche", "data-iridane-cache"]) {
      if (element.hasAttribute(name)) entry[name] = element.getAttribute(name);
    }
    const inner = element.querySelector("[data-iridane-masque]");
    if (inner) entry.inner = inner.getAttribute("data-iridane-masque");
    state[element.id] = entry;
  }
  state.attaque = window.attaque === 1;
  return JSON.stringify(state);
})())";

class ExtensionBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails when the build produced no extension. GTEST_SKIP in SetUp also skips
    // the test body.
    if (!fs::exists(kExtension / "chromium" / "manifest.json")) {
      GTEST_SKIP() << "the extension is not built (extension/ or Node.js missing)";
    }
    // A certificate for YouTube's name, trusted by nothing: the browsers are told to accept it.
    const auto certificate =
        testing::run({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                      "/CN=www.youtube.com", "-addext", "subjectAltName=DNS:www.youtube.com", "-keyout",
                      (home_ / "cle.pem").string(), "-out", (home_ / "cert.pem").string()});
    // The key and certificate are written into the temporary home and feed the TLS server below.
    ASSERT_EQ(certificate.status, 0) << certificate.errors;

    // A plain HTTP server for the ordinary comments page. Each request reads the file from disk
    // again.
    pages_.emplace([](httplib::Server& server) {
      server.Get("/commentaires", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(readText(kPages / "commentaires.html"), "text/html; charset=utf-8");
      });
    });
    // The TLS server answers /watch under YouTube's name. Chromium reaches it through its resolver
    // rule, Firefox through the CONNECT tunnel.
    youtube_ = std::make_unique<httplib::SSLServer>((home_ / "cert.pem").c_str(), (home_ / "cle.pem").c_str());
    youtube_->Get("/watch", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(readText(kPages / "watch.html"), "text/html; charset=utf-8");
    });
    // bind_to_any_port returns the chosen port, or -1 on failure. The port must be known before
    // any browser starts, for Chromium's resolver rule and for the tunnel's target.
    youtubePort_ = youtube_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(youtubePort_, 0);
    // listen_after_bind blocks, so it runs on its own thread until TearDown calls stop().
    youtubeThread_ = std::thread([this] { youtube_->listen_after_bind(); });

    // Registration here passes no extension ids. It runs in the throwaway environment, so both
    // browsers find the native hosts in the temporary home.
    const auto registration = testing::run({IRIDANE_SAFARI_EXECUTABLE, "--register"}, {}, environment());
    ASSERT_EQ(registration.status, 0) << registration.errors;

    // A channel the person blocked earlier.
    fs::create_directories(shared());
    // Written before any browser starts, so the shared folder already holds one blocked channel.
    // The watch-page check expects a video hidden with reason chaine.
    std::ofstream(shared() / "youtube-chaines.json")
        << R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","handle":"https://www.youtube.com/@ChaineBloquee","name":"Chaîne bloquée","reason":"essai","addedAt":"2026-12-01T10:00:00Z"}])";
  }

  void TearDown() override {
    // stop() makes the listening thread return, and this must happen before join or join would
    // block. It is skipped when SetUp skipped before the server existed.
    if (youtube_) {
      youtube_->stop();
      if (youtubeThread_.joinable()) youtubeThread_.join();
    }
  }

  // Registration and both browsers must use this same map, or the browsers look for the registered
  // hosts under another HOME.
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
  fs::path shared() const { return home_ / ".local/share/group-containers/Q2WN8KDRJ6.fr.iridane"; }
  // pages_ must already have been built by SetUp.
  std::string commentsUrl() const { return pages_->address() + "/commentaires"; }

  // The page's state once `ready` holds for it, or the last state seen.
  json waitForPage(const std::function<json()>& state, const std::function<bool(const json&)>& ready) {
    json last;
    // The poll's outcome is ignored. When ready never holds within the limit, the last state seen
    // is returned and the caller's expectations fail on it. state() must return a JSON string,
    // because get<std::string> throws on any other value.
    eventuallyTrue([&] {
      last = json::parse(state().get<std::string>());
      return ready(last);
    });
    return last;
  }
  static bool eventuallyTrue(const std::function<bool()>& check) { return testing::eventually(check, kLimit); }

  // A key of the page's report, or an empty object while the page has not written it: reading a missing
  // key through a const json's operator[] is undefined.
  static const json& field(const json& page, const char* key) {
    // A function-local static outlives every call, so the returned reference stays valid. A found
    // key refers into page, which must outlive the reference.
    static const json missing = json::object();
    const auto found = page.find(key);
    return found == page.end() ? missing : *found;
  }
  void expectCommentsMasked(const json& page) {
    // value() gives an empty string when the attribute is absent, so a missing element fails the
    // comparison instead of throwing.
    EXPECT_EQ(field(page, "haineux").value("data-iridane-masque", ""), "insulte") << page.dump();
    EXPECT_FALSE(field(page, "aimable").contains("data-iridane-masque")) << page.dump();
    EXPECT_FALSE(field(page, "neutre").contains("data-iridane-masque")) << page.dump();
    // Markup in a comment is text: judged, masked, never run.
    EXPECT_EQ(field(page, "balises").value("data-iridane-masque", ""), "insulte");
    // The flag is false unless window.attaque was set to 1 in the page.
    EXPECT_EQ(field(page, "attaque"), false);
    // Comments added later, half a surrogate pair, a huge text.
    EXPECT_EQ(field(page, "tardif").value("data-iridane-masque", ""), "haine");
    EXPECT_EQ(field(page, "surrogat").value("data-iridane-masque", ""), "insulte");
    EXPECT_EQ(field(page, "immense").value("data-iridane-masque", ""), "insulte");
  }
  static bool commentsSettled(const json& page) {
    // The page counts as settled only once both the huge comment and the first hateful one carry a
    // mask. This keeps the checks from running on a half-judged page.
    return page.contains("immense") && field(page, "immense").contains("data-iridane-masque") &&
           field(page, "haineux").contains("data-iridane-masque");
  }
  // The reveal is done once the hateful comment carries the reveal attribute.
  static bool revealed(const json& page) { return field(page, "haineux").contains("data-iridane-affiche"); }

  void expectWatchPage(const json& page) {
    // On the watch page the mask sits on an inner element of the thread item, so it is read
    // through the inner entry of kPageState.
    EXPECT_EQ(field(page, "fil-haineux").value("inner", ""), "insulte") << page.dump();
    EXPECT_FALSE(field(page, "fil-aimable").contains("inner")) << page.dump();
    EXPECT_EQ(field(page, "video-bloquee").value("data-iridane-cache", ""), "chaine");
    EXPECT_FALSE(field(page, "video-libre").contains("data-iridane-cache"));
  }
  static bool watchSettled(const json& page) {
    return field(page, "fil-haineux").contains("inner") && field(page, "video-bloquee").contains("data-iridane-cache");
  }

  // The events the page scripts logged through the first host, by kind.
  void expectEvents() {
    // Polls the event log until the web, comment and video kinds all appear. The set is cleared
    // each round, so a rewritten file is judged afresh.
    std::set<std::string> kinds;
    const bool logged = eventuallyTrue([&] {
      const json events = readJson(shared() / "youtube-evenements.json");
      kinds.clear();
      if (events.is_array()) {
        for (const auto& event : events) kinds.insert(event.value("kind", ""));
      }
      return kinds.contains("web") && kinds.contains("comment") && kinds.contains("video");
    });
    // The file's text is only read into the message when the expectation fails.
    EXPECT_TRUE(logged) << readText(shared() / "youtube-evenements.json");
    const json events = readJson(shared() / "youtube-evenements.json");
    ASSERT_TRUE(events.is_array());
    bool webInsult = false;
    for (const auto& event : events) {
      // Every logged event, whatever its kind, must be a mask action.
      EXPECT_EQ(event["action"], "masque");
      if (event["kind"] == "web" && event.value("category", "") == "insulte") webInsult = true;
    }
    EXPECT_TRUE(webInsult) << events.dump(2);
  }

  // The popup's settings as written to the shared files.
  void expectSettingsWritten(const std::function<std::string()>& popupText) {
    // Polls until both files show the popup's two changes. The threshold is compared exactly with
    // 0.7, which holds because the parsed JSON number and the literal are the same double.
    const bool written = eventuallyTrue([&] {
      const json youtube = readJson(shared() / "youtube-reglages.json");
      const json web = readJson(shared() / "web-reglages.json");
      return youtube.is_object() && youtube.value("hideShorts", false) && web.is_object() &&
             web.value("maskThreshold", 0.0) == 0.7;
    });
    // popupText() runs only when the assertion fails, adding what the popup shows to the message.
    ASSERT_TRUE(written) << readText(shared() / "youtube-reglages.json") << readText(shared() / "web-reglages.json")
                         << "\npopup: " << popupText();
    // Exact equality: the change must touch only hideShorts and the web threshold and leave every
    // other setting at its default.
    EXPECT_EQ(readJson(shared() / "youtube-reglages.json"),
              json::parse(R"({"enabled":true,"hideBlockedChannels":true,"filterTitles":true,"filterComments":true,
                              "hideShorts":true,"maskThreshold":0.5})"));
    EXPECT_EQ(readJson(shared() / "web-reglages.json"),
              json::parse(R"({"enabled":true,"maskThreshold":0.7,"logToJournal":true})"));
  }

  // In the popup: show Shorts hidden, and raise the web threshold, as a person does.
  static constexpr const char* kPopupReady =
      R"((() => { const box = document.querySelector("#reglages-youtube input[name=hideShorts]");
                  return !!box && !box.disabled; })())";
  // Opens the settings section, clicks the Shorts box and sets the threshold with both input and
  // change events, for a listener on either. It returns true so that evaluate has a value.
  static constexpr const char* kPopupChange = R"((() => {
      document.querySelector("#reglages").open = true;
      document.querySelector("#reglages-youtube input[name=hideShorts]").click();
      const threshold = document.querySelector("#reglages-web input[name=maskThreshold]");
      threshold.value = "0.7";
      threshold.dispatchEvent(new Event("input", { bubbles: true }));
      threshold.dispatchEvent(new Event("change", { bubbles: true }));
      return true; })())";

  // Read only to fill failure messages.
  static constexpr const char* kPopupText = "document.body.innerText";

  testing::TempDir home_;
  // Built in SetUp after the skip check. youtube_ likewise stays null when the test is skipped.
  std::optional<testing::LoopbackServer> pages_;
  std::unique_ptr<httplib::SSLServer> youtube_;
  int youtubePort_ = 0;
  // Runs the TLS server's accept loop and is joined in TearDown.
  std::thread youtubeThread_;
};

TEST_F(ExtensionBrowserTest, Chromium) {
  const std::string youtubeRule = "MAP www.youtube.com 127.0.0.1:" + std::to_string(youtubePort_);
  // The program path is not given: DevToolsPipe adds --remote-debugging-pipe and sends stderr to
  // chromium.log in the temporary home.
  testing::DevToolsPipe chromium(
      {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
       "--disable-component-update", "--disable-sync", "--disable-default-apps", "--disable-quic",
       "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=www.youtube.com",
       "--host-resolver-rules=" + youtubeRule + ", MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
       // The fixture's certificate is our own; nothing else is ever reached.
       "--ignore-certificate-errors", "--disable-features=DisableLoadExtensionCommandLineSwitch",
       "--user-data-dir=" + (home_ / ".config/chromium").string(),
       "--load-extension=" + (kExtension / "chromium").string(), "about:blank"},
      environment(), (home_ / "chromium.log").string());

  // Attaches to the about:blank page opened at start. Every later page command goes to this
  // session.
  const std::string page = chromium.attachToPage();
  const auto state = [&] { return chromium.evaluate(page, kPageState); };
  // The extension's scripts may load after the first page: reload until they act.
  chromium.call("Page.navigate", {{"url", commentsUrl()}}, page);
  json comments = waitForPage(state, commentsSettled);
  expectCommentsMasked(comments);
  // scripts/screenshot keeps a picture of the masked page for the README.
  if (const char* picture = std::getenv("IRIDANE_PAGE_SCREENSHOT")) {
    const json shot = chromium.call("Page.captureScreenshot", {{"format", "png"}}, page);
    std::ofstream(picture, std::ios::binary) << fromBase64(shot.value("data", ""));
  }

  // Revealing takes a real key press: Tab reaches the first veil's button, Enter presses it.
  for (const auto& [key, code, text] : {std::tuple{"Tab", 9, ""}, std::tuple{"Enter", 13, "\r"}}) {
    // keyDown carries the text, so Enter yields a key press the page's button handles. keyUp
    // carries none.
    chromium.call("Input.dispatchKeyEvent",
                  {{"type", "keyDown"}, {"key", key}, {"code", key}, {"windowsVirtualKeyCode", code}, {"text", text}},
                  page);
    chromium.call("Input.dispatchKeyEvent",
                  {{"type", "keyUp"}, {"key", key}, {"code", key}, {"windowsVirtualKeyCode", code}}, page);
  }
  comments = waitForPage(state, revealed);
  EXPECT_EQ(comments["haineux"].value("data-iridane-affiche", ""), "insulte") << comments.dump();
  EXPECT_FALSE(comments["haineux"].contains("data-iridane-masque"));
  // Tab reached only the first veil, so the second masked comment must still be masked.
  EXPECT_TRUE(comments["balises"].contains("data-iridane-masque"));

  // The name resolves through the mapping rule to the local TLS server, whose self-signed
  // certificate --ignore-certificate-errors accepts.
  chromium.call("Page.navigate", {{"url", "https://www.youtube.com/watch?v=recette"}}, page);
  expectWatchPage(waitForPage(state, watchSettled));
  // The event file is polled only after both pages, since both log through the host.
  expectEvents();

  // The popup opens as a new target with its own session; the extension id comes from the build.
  const std::string popup =
      chromium.openPage("chrome-extension://" + std::string(IRIDANE_CHROMIUM_EXTENSION_ID) + "/popup/popup.html");
  // Waits until the checkbox exists and is enabled before changing anything, so the change
  // script's selectors find their elements.
  ASSERT_TRUE(eventuallyTrue([&] { return chromium.evaluate(popup, kPopupReady) == true; }));
  // The script's result is ignored; the shared settings files are the evidence.
  chromium.evaluate(popup, kPopupChange);
  expectSettingsWritten([&] { return chromium.evaluate(popup, kPopupText).dump(); });
}

TEST_F(ExtensionBrowserTest, FirefoxEsr) {
  const fs::path profile = home_ / "profil-firefox";
  fs::create_directories(profile / "extensions");
  // The packed .xpi from the build, installed unsigned under its id. copy_file throws if the file
  // is already there.
  fs::copy_file(kExtension / "iridane.xpi", profile / "extensions" / (std::string(kFirefoxExtensionId) + ".xpi"));
  testing::ConnectTunnel tunnel("www.youtube.com", youtubePort_);
  // The port may be taken between this call and Firefox's start. The Marionette connection would
  // then fail after kLimit.
  const int marionettePort = testing::freeLoopbackPort();
  // Assembled by streaming: the uuids pref carries escaped JSON with the fixed UUID,
  // marionette.port the chosen port, and ssl_port the tunnel's port. share_proxy_settings is false
  // so the SSL proxy can differ from the others, and https_first is off so the HTTP comments page
  // is not upgraded.
  std::ofstream(profile / "user.js") << R"(
user_pref("xpinstall.signatures.required", false);
user_pref("extensions.autoDisableScopes", 0);
user_pref("extensions.enabledScopes", 15);
user_pref("extensions.update.enabled", false);
user_pref("extensions.getAddons.cache.enabled", false);
user_pref("extensions.blocklist.enabled", false);
user_pref("extensions.webextensions.uuids", "{\"extension@iridane.fr\":\")"
                                     << kFirefoxExtensionUuid << R"(\"}");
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
user_pref("dom.security.https_first", false);
user_pref("marionette.port", )" << marionettePort
                                     << R"();
user_pref("network.proxy.type", 1);
user_pref("network.proxy.http", "127.0.0.1");
user_pref("network.proxy.http_port", 9);
user_pref("network.proxy.ssl", "127.0.0.1");
user_pref("network.proxy.ssl_port", )"
                                     << tunnel.port() << R"();
user_pref("network.proxy.socks", "127.0.0.1");
user_pref("network.proxy.socks_port", 9);
user_pref("network.proxy.share_proxy_settings", false);
user_pref("network.proxy.failover_direct", false);
user_pref("network.proxy.allow_bypass", false);
user_pref("network.proxy.no_proxies_on", "");
)";
  // The shell sends Firefox's output to firefox.log in the temporary home, then exec replaces the
  // shell with Firefox. $0 is the program and $@ the remaining arguments, so the process stopped
  // later is Firefox itself.
  auto command = std::vector<std::string>{"/bin/sh",
                                          "-c",
                                          "exec \"$0\" \"$@\" >\"$HOME/firefox.log\" 2>&1",
                                          "/usr/bin/firefox-esr",
                                          "--headless",
                                          "--no-remote",
                                          "--marionette",
                                          "-remote-allow-system-access",
                                          "--profile",
                                          profile.string(),
                                          "about:blank"};
  testing::Subprocess firefox(command, environment(), /*processGroup=*/true);
  // Retries the connection until kLimit, which covers Firefox's startup.
  testing::Marionette marionette(marionettePort, kLimit);
  // acceptInsecureCerts lets the session load the tunnelled page despite its self-signed
  // certificate.
  marionette.call("WebDriver:NewSession", {{"acceptInsecureCerts", true}});
  // Marionette runs a script body, so the page expression is wrapped in a return statement.
  const auto state = [&] { return marionette.execute(std::string("return ") + kPageState + ";"); };

  marionette.call("WebDriver:Navigate", {{"url", commentsUrl()}});
  json comments = waitForPage(state, commentsSettled);
  expectCommentsMasked(comments);

  // One key input source named clavier sends two key presses, each a keyDown followed by a keyUp.
  marionette.call("WebDriver:PerformActions",
                  {{"actions", json::array({{{"type", "key"},
                                             {"id", "clavier"},
                                             {"actions", json::array({{{"type", "keyDown"}, {"value", "\uE004"}},
                                                                      {{"type", "keyUp"}, {"value", "\uE004"}},
                                                                      {{"type", "keyDown"}, {"value", "\uE007"}},
                                                                      {{"type", "keyUp"}, {"value", "\uE007"}}})}}})}});
  comments = waitForPage(state, revealed);
  EXPECT_EQ(comments["haineux"].value("data-iridane-affiche", ""), "insulte") << comments.dump();
  EXPECT_FALSE(comments["haineux"].contains("data-iridane-masque"));

  // This HTTPS request goes to the SSL proxy, which is the tunnel, and the tunnel forwards it to
  // the TLS server.
  marionette.call("WebDriver:Navigate", {{"url", "https://www.youtube.com/watch?v=recette"}});
  expectWatchPage(waitForPage(state, watchSettled));
  expectEvents();

  // Marionette refuses to navigate to an extension's page; the browser's own window may.
  marionette.call("Marionette:SetContext", {{"value", "chrome"}});
  // Loads the popup into the current tab with the system principal. The fixed UUID makes its
  // address predictable.
  marionette.execute(std::string("gBrowser.loadURI(Services.io.newURI('moz-extension://") + kFirefoxExtensionUuid +
                     "/popup/popup.html'), {triggeringPrincipal: "
                     "Services.scriptSecurityManager.getSystemPrincipal()}); return true;");
  // Back to content, so the scripts and element commands that follow act on the popup now shown in
  // the tab.
  marionette.call("Marionette:SetContext", {{"value", "content"}});
  ASSERT_TRUE(eventuallyTrue([&] { return marionette.execute(std::string("return ") + kPopupReady + ";") == true; }));
  // A real click and real key presses: events made by a script of Marionette's do not reach the
  // popup's listeners.
  marionette.execute("document.querySelector('#reglages').open = true; return true;");
  const auto element = [&](const std::string& selector) {
    const json found = marionette.call("WebDriver:FindElement", {{"using", "css selector"}, {"value", selector}});
    // FindElement returns value as an object whose single key holds the element id; begin() takes
    // it without naming that key.
    return found["value"].begin().value().get<std::string>();
  };
  // The click turns hideShorts from its default false to true.
  marionette.call("WebDriver:ElementClick", {{"id", element("#reglages-youtube input[name=hideShorts]")}});
  // Four steps of 0.05 up from 0.5.
  marionette.call("WebDriver:ElementSendKeys",
                  {{"id", element("#reglages-web input[name=maskThreshold]")}, {"text", "\uE014\uE014\uE014\uE014"}});
  expectSettingsWritten([&] { return marionette.execute(std::string("return ") + kPopupText + ";").dump(); });
  // Stopped explicitly once every check has passed.
  firefox.stop();
}

}  // namespace
}  // namespace iridane
