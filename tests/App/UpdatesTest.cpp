// Updates: the model against a backend of the tests, the framework against a feed served on
// 127.0.0.1, and the settings section and update window rendered offscreen.

#include "App/QuickTestSupport.hpp"
#include "App/RecordingBackend.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/UpdateFramework.hpp"
#include "Updates/MarvelisUpdates.hpp"
#include "Updates/StandardUpdaterController.hpp"
#include "Updates/UpdaterBackend.hpp"
#include "Updates/UpdatesText.hpp"

#include "support/LoopbackServer.hpp"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QTimeZone>

#include <atomic>
#include <condition_variable>
#include <thread>

using namespace iridane;
using iridane::testing::RecordingBackend;
using iridane::testing::text;

namespace {

// An update feed on 127.0.0.1; a request can be held until released.
class FeedServer {
 public:
  FeedServer()
      : server_([this](httplib::Server& server) {
          // The handler runs on the server's thread. It counts the request, then blocks on
          // released_ while holding_ is set, and the wait drops the mutex. Status and body are
          // read only after the wait, so serve() may still change them for a held request.
          server.Get("/appcast.xml", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            ++requests_;
            released_.wait(lock, [this] { return !holding_; });
            response.status = status_;
            response.set_content(body_, "application/rss+xml");
          });
        }) {}
  // A held request is let go before the server stops.
  ~FeedServer() { release(); }
  // Only this path has a handler, so every request from the tests goes to the route above.
  QUrl url() const { return QUrl(QString::fromStdString(server_.address() + "/appcast.xml")); }
  // Sets the response for every later request, and for a held one once it is released.
  void serve(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // holding_ is cleared under the lock, but the notification comes after the lock is dropped, so a
  // woken handler can take the mutex at once.
  void release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    released_.notify_all();
  }
  // The count rises when a request arrives, before any hold, so a held check already shows as one
  // request.
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool holding_ = false;
  int status_ = 200;
  std::string body_;
  int requests_ = 0;
  // Declared last, server_ is built after and destroyed before the mutex, condition variable and
  // fields its handler uses. The destructor's release() runs even earlier, so no handler is left
  // waiting.
  testing::LoopbackServer server_;
};

// Builds an RSS feed with one item per (build, short version) pair, in the given order. The build
// goes into the enclosure's version attribute; the short version goes into the title, the notes
// link and the download file name. An empty list gives a channel with no items.
std::string appcast(const std::vector<std::pair<std::string, std::string>>& versions) {
  std::string items;
  for (const auto& [build, shortVersion] : versions) {
    items += "<item><title>Iridane " + shortVersion +
             "</title>"
             "<sparkle:releaseNotesLink>https://iridane.fr/notes/" +
             shortVersion +
             ".html</sparkle:releaseNotesLink>"
             "<pubDate>Wed, 16 Dec 2026 10:00:00 +0000</pubDate>"
             "<enclosure url=\"https://iridane.fr/telecharger/Iridane-" +
             shortVersion + ".tar.gz\" sparkle:version=\"" + build + "\" sparkle:shortVersionString=\"" + shortVersion +
             "\" length=\"100\" type=\"application/octet-stream\"/>"
             "</item>";
  }
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\" "
         "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><title>Iridane</title>" +
         items + "</channel></rss>";
}

// The running application is build 5, short version 1.4, so only feed builds above 5 count as
// newer. In checksAgainstTheFeed, builds 12, 5 and 4 give available, up to date and up to date.
UpdateFramework::Configuration configuration(const QUrl& feed) {
  UpdateFramework::Configuration configuration;
  configuration.feed = feed;
  configuration.currentVersion = "5";
  configuration.currentShortVersion = "1.4";
  return configuration;
}

void clearPreferences() {
  // Clears the updates group in the same organisation and application settings that the
  // framework's pending find is read from below. Called before each test, so stored preferences
  // and check dates do not leak between tests.
  QSettings settings("Iridane", "Iridane");
  settings.remove("updates");
}

}  // namespace

class UpdatesTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { clearPreferences(); }

  // ---- The model

  void modelBeforeAndAfterConnecting() {
    MarvelisUpdates model;
    QCOMPARE(model.isAvailable(), false);
    QCOMPARE(model.canCheck(), false);
    QCOMPARE(model.lastCheck(), std::nullopt);
    QCOMPARE(model.automaticallyChecks(), true);
    QCOMPARE(model.automaticallyDownloads(), true);
    // Without a backend: nothing to refresh, no check, writes stay in the model.
    QSignalSpy refreshed(&model, &MarvelisUpdates::refreshed);
    model.refresh();
    model.checkNow();
    model.setAutomaticallyDownloads(false);
    QCOMPARE(refreshed.count(), 0);
    // With no backend, the write stays in the model. It is then set back to true to match the
    // backend's default, so connecting raises no downloads notice, as checked below.
    QCOMPARE(model.automaticallyDownloads(), false);
    model.setAutomaticallyDownloads(true);

    auto backend = std::make_unique<RecordingBackend>();
    auto* framework = backend.get();
    framework->checks = false;
    framework->last = QDateTime(QDate(2026, 12, 1), QTime(9, 30), QTimeZone::utc());
    QSignalSpy available(&model, &MarvelisUpdates::isAvailableChanged);
    QSignalSpy checks(&model, &MarvelisUpdates::automaticallyChecksChanged);
    QSignalSpy downloads(&model, &MarvelisUpdates::automaticallyDownloadsChanged);
    model.connect(std::move(backend));
    // Connecting reads the backend once. Its checks value (false) differs from the model's true,
    // so one notice is sent; downloads match, so none is.
    QCOMPARE(available.count(), 1);
    QVERIFY(model.isAvailable());
    QCOMPARE(model.automaticallyChecks(), false);  // read from the framework...
    QVERIFY(framework->writes.empty());            // ...and not written back
    QCOMPARE(checks.count(), 1);
    QCOMPARE(downloads.count(), 0);
    QCOMPARE(model.lastCheck(), framework->last);
    QVERIFY(model.canCheck());
    model.checkNow();
    QCOMPARE(framework->checksStarted, 1);
  }

  void preferenceWritesAndTheRefreshTheyCause() {
    MarvelisUpdates model;
    auto backend = std::make_unique<RecordingBackend>();
    auto* framework = backend.get();
    model.connect(std::move(backend));
    QSignalSpy checks(&model, &MarvelisUpdates::automaticallyChecksChanged);

    // The user turns automatic checking off: one write, one notice.
    model.setAutomaticallyChecks(false);
    QCOMPARE(framework->writes, (std::vector<std::pair<const char*, bool>>{{"checks", false}}));
    QCOMPARE(checks.count(), 1);
    // The framework reports its change: the refresh writes nothing and notifies nothing.
    model.refresh();
    QCOMPARE(framework->writes.size(), 1u);
    QCOMPARE(checks.count(), 1);
    QCOMPARE(model.automaticallyChecks(), false);

    // The same value again, outside a refresh: written, not notified.
    model.setAutomaticallyChecks(false);
    QCOMPARE(framework->writes.size(), 2u);
    QCOMPARE(checks.count(), 1);

    // Values only the framework changes arrive with the refresh, each notified once.
    QSignalSpy canCheck(&model, &MarvelisUpdates::canCheckChanged);
    QSignalSpy lastCheck(&model, &MarvelisUpdates::lastCheckChanged);
    framework->canCheck = false;
    framework->last = QDateTime::currentDateTimeUtc();
    // A second refresh with unchanged backend values finds nothing new, so each signal is counted
    // once.
    model.refresh();
    model.refresh();
    QCOMPARE(canCheck.count(), 1);
    QCOMPARE(lastCheck.count(), 1);
    // Refreshes never write back; both recorded writes are the user's.
    QCOMPARE(framework->writes.size(), 2u);
  }

  void burstOfFrameworkNoticesGivesOneRefreshEach() {
    // The shared model with the real backend over a framework of the tests.
    auto backend = std::make_unique<UpdaterBackend>(configuration(QUrl("http://127.0.0.1:9/appcast.xml")));
    // The raw pointer is taken before the shared model owns the backend, so the worker below can
    // reach its updater.
    auto* updaterBackend = backend.get();
    MarvelisUpdates::shared().connect(std::move(backend));
    QVERIFY(MarvelisUpdates::shared().isAvailable());
    int refreshes = 0;
    bool offMainThread = false;
    // The connection is kept so the lambda, which captures locals by reference, is disconnected
    // before they go out of scope.
    const auto connection = connect(&MarvelisUpdates::shared(), &MarvelisUpdates::refreshed, this, [&] {
      ++refreshes;
      offMainThread = offMainThread || QThread::currentThread() != qApp->thread();
    });
    // Ten changes made on another thread, as the framework does at the end of a check.
    std::thread worker([&] {
      // Ten alternating writes, true on even i. The last one, i = 9, writes false, which is what
      // the model reports at the end.
      for (int i = 0; i < 10; ++i) updaterBackend->controller().updater().setAutomaticallyDownloadsUpdates(i % 2 == 0);
    });
    worker.join();
    // join() returns before the main thread processes any events, so a count still at 0 shows the
    // notices wait to be delivered on the main thread rather than running on the worker.
    QCOMPARE(refreshes, 0);  // nothing runs before the main thread's next turn
    // QTRY spins the event loop. Ten notices must give ten refreshes, none merged, and each one
    // runs on the main thread.
    QTRY_COMPARE(refreshes, 10);
    QVERIFY(!offMainThread);
    QCOMPARE(MarvelisUpdates::shared().automaticallyDownloads(), false);
    disconnect(connection);
  }

  // ---- The framework against a real feed

  void checksAgainstTheFeed_data() {
    // build is put in the middle of three feed items; the other two are builds 3 and 4. Every row
    // expects the middle item to be reported, including "older", where its build 4 ties with the
    // last item's.
    QTest::addColumn<QByteArray>("build");
    QTest::addColumn<int>("outcome");
    QTest::newRow("newer") << QByteArray("12") << int(UpdateFramework::Outcome::available);
    QTest::newRow("equal") << QByteArray("5") << int(UpdateFramework::Outcome::upToDate);
    QTest::newRow("older") << QByteArray("4") << int(UpdateFramework::Outcome::upToDate);
  }

  void checksAgainstTheFeed() {
    QFETCH(QByteArray, build);
    QFETCH(int, outcome);
    FeedServer feed;
    feed.serve(200, appcast({{"3", "1.2"}, {build.toStdString(), "2.0"}, {"4", "1.3"}}));
    UpdateFramework framework(configuration(feed.url()));
    // A fresh framework has no last check date, because init() cleared the stored preferences.
    QVERIFY(!framework.lastUpdateCheckDate());
    QSignalSpy session(&framework, &UpdateFramework::sessionChanged);
    framework.checkForUpdates();
    // The check finishes asynchronously; the outcome is compared as an int.
    QTRY_COMPARE(int(framework.session().outcome), outcome);
    QCOMPARE(feed.requests(), 1);
    // Once the check is finished, a new one may start.
    QVERIFY(framework.canCheckForUpdates());
    const auto item = framework.session().item;
    QCOMPARE(item.version, QString(build));
    QCOMPARE(item.shortVersion, "2.0");
    QCOMPARE(item.releaseNotes, QUrl("https://iridane.fr/notes/2.0.html"));
    QCOMPARE(item.download, QUrl("https://iridane.fr/telecharger/Iridane-2.0.tar.gz"));
    const auto last = framework.lastUpdateCheckDate();
    // The date is recorded whatever the outcome, and it must fall within the last minute.
    QVERIFY(last && last->secsTo(QDateTime::currentDateTimeUtc()) < 60);
    // Remembered by the next framework of the process (and the next run).
    QCOMPARE(UpdateFramework(configuration(feed.url())).lastUpdateCheckDate(), last);
  }

  void brokenFeeds_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    // Each row pairs an HTTP status and body with the exact user-facing error. A 200 response
    // whose content is wrong and a non-200 status give different messages.
    QTest::newRow("not XML") << 200 << QByteArray("<html><body>Bienvenue</body></html>")
                             << "La réponse du serveur n'est pas un flux de mises à jour.";
    // The feed is cut at 200 bytes, well before its closing tags. The incomplete XML is reported
    // the same way as a body that is not a feed.
    QTest::newRow("truncated") << 200 << QByteArray(appcast({{"9", "3.0"}}).substr(0, 200).c_str())
                               << "La réponse du serveur n'est pas un flux de mises à jour.";
    // A well-formed feed with no items gets its own error, separate from unreadable XML.
    QTest::newRow("no items") << 200 << QByteArray(appcast({}).c_str())
                              << "Le flux de mises à jour ne propose aucune version.";
    QTest::newRow("not found") << 404 << QByteArray("absent")
                               << "Le serveur des mises à jour a répondu par l'erreur 404.";
  }

  void brokenFeeds() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    FeedServer feed;
    feed.serve(status, body.toStdString());
    UpdateFramework framework(configuration(feed.url()));
    framework.checkForUpdates();
    // Every broken case ends as failed rather than upToDate, and the error carries the reason.
    QTRY_COMPARE(int(framework.session().outcome), int(UpdateFramework::Outcome::failed));
    QCOMPARE(framework.session().error, error);
  }

  void unreachableAndInsecureFeeds() {
    // Nothing listens on the discard port.
    UpdateFramework down(configuration(QUrl("http://127.0.0.1:9/appcast.xml")));
    down.checkForUpdates();
    QTRY_COMPARE(int(down.session().outcome), int(UpdateFramework::Outcome::failed));
    // Only the start of the message is compared; the full text is printed when the check fails.
    QVERIFY2(down.session().error.startsWith("Impossible de joindre le serveur des mises à jour"),
             qPrintable(down.session().error));
    // A plain http feed elsewhere than this machine is refused before any request.
    UpdateFramework insecure(configuration(QUrl("http://iridane.fr/appcast.xml")));
    insecure.checkForUpdates();
    QTRY_COMPARE(int(insecure.session().outcome), int(UpdateFramework::Outcome::failed));
    QCOMPARE(insecure.session().error,
             "Le flux de mises à jour doit être servi en https : http://iridane.fr/appcast.xml");
  }

  void canCheckIsFalseDuringACheck() {
    FeedServer feed;
    feed.serve(200, appcast({{"6", "1.5"}}));
    // Set before the check, so the handler blocks and the framework stays in its checking state.
    feed.hold();
    UpdateFramework framework(configuration(feed.url()));
    std::atomic<int> canCheckNotices = 0;
    // observe returns a token that keeps the callback registered. The counter is atomic so it can
    // be counted from any thread.
    auto observation = framework.observe(UpdateFramework::Key::canCheckForUpdates, [&] { ++canCheckNotices; });
    framework.checkForUpdates();
    // These hold as soon as checkForUpdates returns, before the request has even reached the
    // server.
    QVERIFY(!framework.canCheckForUpdates());
    QCOMPARE(int(framework.session().outcome), int(UpdateFramework::Outcome::checking));
    QTRY_COMPARE(feed.requests(), 1);
    framework.checkForUpdates();  // ignored while the first runs
    feed.release();
    QTRY_VERIFY(framework.canCheckForUpdates());
    QTRY_COMPARE(int(framework.session().outcome), int(UpdateFramework::Outcome::available));
    // Still one request, so the second call sent nothing.
    QCOMPARE(feed.requests(), 1);
    // The two notices are canCheckForUpdates going false when the check starts and true when it
    // ends.
    QCOMPARE(canCheckNotices.load(), 2);  // false, then true again
    // Once the token is released, nothing more is heard.
    observation.reset();
    framework.checkForUpdates();
    // Waits for both the end of the third check and its request. This shows the checks go on
    // normally after the token is gone, while the counter stays unchanged.
    QTRY_VERIFY(framework.canCheckForUpdates() && feed.requests() == 2);
    QCOMPARE(canCheckNotices.load(), 2);
  }

  void preferencesPersistAndScheduledChecksFollowThem() {
    FeedServer feed;
    feed.serve(200, appcast({{"5", "1.4"}}));
    auto config = configuration(feed.url());
    // A 50 ms first-check delay lets a scheduled check fall within the test's waits. The first
    // framework then waits 300 ms, six times that delay, to show nothing is sent while automatic
    // checking is off.
    config.firstCheckDelay = std::chrono::milliseconds(50);
    {
      // This framework is destroyed at the end of the block, so the next one can only get its
      // false values from storage.
      UpdateFramework framework(config);
      QCOMPARE(framework.automaticallyChecksForUpdates(), true);
      QCOMPARE(framework.automaticallyDownloadsUpdates(), true);
      framework.setAutomaticallyChecksForUpdates(false);
      framework.setAutomaticallyDownloadsUpdates(false);
      framework.startUpdater();
      QTest::qWait(300);
      QCOMPARE(feed.requests(), 0);  // automatic checking is off
    }
    UpdateFramework framework(config);
    QCOMPARE(framework.automaticallyChecksForUpdates(), false);
    QCOMPARE(framework.automaticallyDownloadsUpdates(), false);
    framework.startUpdater();
    // Automatic checking is turned on after startUpdater, yet a scheduled check still follows.
    framework.setAutomaticallyChecksForUpdates(true);
    // Shortly after, a scheduled check runs; being up to date, it shows nothing.
    QTRY_COMPARE(feed.requests(), 1);
    QTRY_VERIFY(framework.lastUpdateCheckDate().has_value());
    QTest::qWait(100);
    // The feed's build 5 equals the current build, so the scheduled check leaves the session at
    // none and shows nothing.
    QCOMPARE(int(framework.session().outcome), int(UpdateFramework::Outcome::none));
    QCOMPARE(feed.requests(), 1);  // the next one is a day away
  }

  void appcastReading() {
    // Versions from sparkle elements as well as from the enclosure; items without a version are
    // skipped; only web addresses are kept.
    QFile file(IRIDANE_TEST_DATA "/updates/appcast-melange.xml");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const auto parsed = parseAppcast(text);
    // parseAppcast returns a variant. get_if yields null when it holds anything other than the
    // item list.
    const auto* items = std::get_if<std::vector<AppcastItem>>(&parsed);
    QVERIFY(items);
    QCOMPARE(items->size(), 1u);
    QCOMPARE(items->front(), (AppcastItem{"Iridane 1.6", "7", "1.6", QUrl(), QUrl("https://iridane.fr/telecharger")}));
  }

  void versionComparison_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    // order is -1, 0 or 1 for a before, equal to or after b. Each row is also checked in reverse
    // with the sign flipped; for example, 1.10 against 1.9 gives 1, and 1.9 against 1.10 gives -1.
    QTest::newRow("numbers, not text") << "1.10"
                                       << "1.9" << 1;
    QTest::newRow("equal") << "2.0"
                           << "2.0" << 0;
    // Missing trailing parts count as zeros: 2 equals 2.0.0.
    QTest::newRow("missing zero") << "2"
                                  << "2.0.0" << 0;
    QTest::newRow("longer") << "1.0.1"
                            << "1.0" << 1;
    // Pre-releases sort below the release they lead to, in the order a, then b, then rc. Their
    // numbers compare as numbers: b2 comes before b10.
    QTest::newRow("pre-release") << "1.0b2"
                                 << "1.0" << -1;
    QTest::newRow("beta order") << "1.0b2"
                                << "1.0b10" << -1;
    QTest::newRow("alpha, beta, release candidate") << "1.0a3"
                                                    << "1.0b1" << -1;
    QTest::newRow("release candidate after beta") << "1.0rc1"
                                                  << "1.0b1" << 1;
    QTest::newRow("release after candidate") << "1.0"
                                             << "1.0rc2" << 1;
    QTest::newRow("builds") << "45"
                            << "100" << -1;
    // Where a numeric part meets a text part, the number ranks higher.
    QTest::newRow("number beats text") << "1.1"
                                       << "1.b" << 1;
  }

  void versionComparison() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(compareVersions(a, b), order);
    QCOMPARE(compareVersions(b, a), -order);
  }

  // ---- Texts

  void versionTexts_data() {
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QString>("text");
    // Each row is a bundle's info dictionary as JSON. The text is "short (build)". The build is
    // dropped when it is absent, empty, or equal to the short version, and "0.0" stands in when
    // the short version is absent or not a string.
    QTest::newRow("same build") << QByteArray(R"({"CFBundleShortVersionString":"2.0","CFBundleVersion":"2.0"})")
                                << "2.0";
    QTest::newRow("no short version") << QByteArray(R"({"CFBundleVersion":"7"})") << "0.0 (7)";
    QTest::newRow("no build") << QByteArray(R"({"CFBundleShortVersionString":"1.2"})") << "1.2";
    QTest::newRow("build") << QByteArray(R"({"CFBundleShortVersionString":"1.2","CFBundleVersion":"45"})")
                           << "1.2 (45)";
    QTest::newRow("not text") << QByteArray(R"({"CFBundleShortVersionString":3,"CFBundleVersion":""})") << "0.0";
  }

  void versionTexts() {
    QFETCH(QByteArray, info);
    QFETCH(QString, text);
    QCOMPARE(UpdatesText::versionText(Bundle(nlohmann::json::parse(info.toStdString()))), text);
  }

  void dateTexts() {
    // A fixed local afternoon keeps the offsets of hours and minutes on the same day as now. The
    // day offsets are then counted back from that one instant.
    const QDateTime now(QDate(2026, 12, 16), QTime(15, 0), Qt::LocalTime);
    QCOMPARE(UpdatesText::relative(now.addSecs(-3 * 3600), now), "il y a 3 heures");
    QCOMPARE(UpdatesText::relative(now.addSecs(-5 * 60), now), "il y a 5 minutes");
    QCOMPARE(UpdatesText::relative(now.addDays(-1), now).toLower(), "hier");
    QCOMPARE(UpdatesText::relative(now.addDays(-2), now).toLower(), "avant-hier");
    QCOMPARE(UpdatesText::relative(now.addDays(-4), now), "il y a 4 jours");
    // Years follow the calendar: about 400 days back reads as last year, and about 800 days back
    // as two years ago.
    QCOMPARE(UpdatesText::relative(now.addDays(-400), now), QString::fromUtf8("l’année dernière"));
    QCOMPARE(UpdatesText::relative(now.addDays(-800), now), "il y a 2 ans");
    QCOMPARE(UpdatesText::full(QDateTime(QDate(2026, 12, 1), QTime(9, 30), Qt::LocalTime)), "1 décembre 2026 à 09:30");
  }

  // ---- Views

  void settingsSection() {
    MarvelisUpdates model;
    testing::QuickWindow view("import Iridane.Updates\nUpdatesSettingsSection { }", {420, 220});
    QVERIFY(view.root);
    // The model is set after the section is created, through the QML property the section binds
    // to.
    view.root->setProperty("updates", QVariant::fromValue<QObject*>(&model));
    QVERIFY(!view.root->isVisible());  // no backend: nothing at all

    auto backend = std::make_unique<RecordingBackend>();
    auto* framework = backend.get();
    framework->canCheck = false;
    model.connect(std::move(backend));
    QVERIFY(view.root->isVisible());
    auto* checks = view.find("automaticallyChecks");
    auto* downloads = view.find("automaticallyDownloads");
    auto* checkNow = view.find("checkNowButton");
    QCOMPARE(text(view.find("lastCheckValue")), "Jamais");
    // This text comes from the running process's version, not from the backend.
    QCOMPARE(text(view.find("versionText")), "Version 1.0 (1)");
    QVERIFY(!checkNow->property("enabled").toBool());
    QVERIFY(downloads->property("enabled").toBool());

    // Turning automatic checking off disables the second switch, which keeps its value.
    QMetaObject::invokeMethod(checks, "toggle");
    // toggle() flips the switch, and invoking toggled runs its QML handler, as one user click
    // would do both. Only the handler writes to the backend.
    QMetaObject::invokeMethod(checks, "toggled");
    QCOMPARE(framework->writes, (std::vector<std::pair<const char*, bool>>{{"checks", false}}));
    QVERIFY(!downloads->property("enabled").toBool());
    // While disabled, the downloads switch still shows true.
    QVERIFY(downloads->property("checked").toBool());
    // A change made on the model, not through the switch, also enables the second switch again.
    model.setAutomaticallyChecks(true);
    QVERIFY(downloads->property("enabled").toBool());

    // After a check: the relative date, the full date in the tooltip, the button enabled.
    framework->last = QDateTime::currentDateTime().addDays(-1);
    framework->canCheck = true;
    model.refresh();
    QCOMPARE(text(view.find("lastCheckValue")).toLower(), "hier");
    QCOMPARE(view.find("lastCheckValue")->property("tooltip").toString(), UpdatesText::full(*framework->last));
    QVERIFY(checkNow->property("enabled").toBool());
    // Invoking clicked runs the button's handler, which starts a check on the backend.
    QMetaObject::invokeMethod(checkNow, "clicked");
    QCOMPARE(framework->checksStarted, 1);
  }

  void installingAutomaticallyOffersAScheduledFindAtTheNextLaunch() {
    FeedServer feed;
    feed.serve(200, appcast({{"6", "1.5"}}));
    const auto config = configuration(feed.url());
    // Reads the pending find straight from the same settings the framework keeps it in.
    const auto kept = [] { return QSettings("Iridane", "Iridane").contains("updates/pending/version"); };
    {
      UpdateFramework framework(config);
      QVERIFY(framework.automaticallyDownloadsUpdates());
      // With automatic downloads on, a background find is kept for later instead of being shown,
      // so the session stays at none.
      framework.checkForUpdatesInBackground();
      QTRY_VERIFY(kept());
      QCOMPARE(int(framework.session().outcome), int(UpdateFramework::Outcome::none));  // no interruption
    }
    {
      UpdateFramework launch(config);
      launch.startUpdater();
      // Checked right after startUpdater, with no waiting: the kept find is offered from storage
      // as the session's item, and then removed from storage.
      QCOMPARE(int(launch.session().outcome), int(UpdateFramework::Outcome::available));
      QCOMPARE(launch.session().item.shortVersion, "1.5");
      QCOMPARE(launch.session().item.download, QUrl("https://iridane.fr/telecharger/Iridane-1.5.tar.gz"));
      QVERIFY(!kept());
    }
    {
      UpdateFramework again(config);  // offered once
      again.startUpdater();
      // The find was removed when first offered, so this launch shows nothing.
      QCOMPARE(int(again.session().outcome), int(UpdateFramework::Outcome::none));
    }
    {
      // Kept, then the application reached that version before its next launch.
      UpdateFramework framework(config);
      framework.checkForUpdatesInBackground();
      QTRY_VERIFY(kept());
      auto updated = config;
      updated.currentVersion = "6";
      // The current build is now 6, equal to the kept find's build, so the launch has nothing to
      // offer.
      UpdateFramework launch(updated);
      launch.startUpdater();
      QCOMPARE(int(launch.session().outcome), int(UpdateFramework::Outcome::none));
    }
    // Switched off, a scheduled find is shown at once.
    UpdateFramework framework(config);
    framework.setAutomaticallyDownloadsUpdates(false);
    framework.checkForUpdatesInBackground();
    // With automatic downloads off, a background find shows as available and is not kept.
    QTRY_COMPARE(int(framework.session().outcome), int(UpdateFramework::Outcome::available));
    QVERIFY(!kept());
  }

  void updateWindowShowsTheNewVersion() {
    FeedServer feed;
    feed.serve(200, appcast({{"12", "2.0"}}));
    StandardUpdaterController controller(configuration(feed.url()), false);
    controller.checkForUpdates();
    // The window is created by the check, so it is null until then; QTRY waits for it to exist and
    // be visible.
    QTRY_VERIFY(controller.window() && controller.window()->isVisible());
    QQuickWindow* window = controller.window();
    QTRY_COMPARE(text(testing::findNamed(window, "updateTitle")), "Une nouvelle version d'Iridane est disponible");
    QCOMPARE(text(testing::findNamed(window, "updateDetail")), "Iridane 2.0 est disponible ; tu as la version 1.4.");
    auto* download = qobject_cast<QQuickItem*>(testing::findNamed(window, "downloadButton"));
    QVERIFY(download->isVisible());
    // The catcher exists before the click, so the download address is caught instead of opened.
    testing::UrlCatcher catcher;
    QMetaObject::invokeMethod(download, "clicked");
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl("https://iridane.fr/telecharger/Iridane-2.0.tar.gz")});
    // Starting the download closes the window. The same window object is reused by the checks
    // below.
    QTRY_VERIFY(!window->isVisible());

    // Up to date, then the feed broken: the same window says so.
    feed.serve(200, appcast({{"5", "1.4"}}));
    // serve() changes only what the next request gets; the same window then reports each outcome.
    controller.checkForUpdates();
    QTRY_COMPARE(text(testing::findNamed(window, "updateTitle")), "Iridane est à jour");
    QCOMPARE(text(testing::findNamed(window, "updateDetail")), "La version 1.4 est la plus récente.");
    QVERIFY(!qobject_cast<QQuickItem*>(testing::findNamed(window, "downloadButton"))->isVisible());
    // A 500 with an empty body gives the status error, built the same way as the 404 message in
    // brokenFeeds.
    feed.serve(500, "");
    controller.checkForUpdates();
    QTRY_COMPARE(text(testing::findNamed(window, "updateTitle")), "Impossible de rechercher les mises à jour");
    QCOMPARE(text(testing::findNamed(window, "updateDetail")),
             "Le serveur des mises à jour a répondu par l'erreur 500.");
  }

 private:
};

int main(int argc, char** argv) {
  // The settings section's texts come from a singleton registered once for every engine.
  return iridane::testing::runQuickTests<UpdatesTest>(argc, argv, [] {
    // setUp runs after the application and style exist and before the test object is built, so
    // every later engine sees the registration.
    QQmlEngine registration;
    registerUpdates(registration);
  });
}

#include "UpdatesTest.moc"
