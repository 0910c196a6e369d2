#pragma once
// Software updates: reads the application's update feed (an RSS "appcast" whose items carry the
// version, the short version, the release notes' address and the download address), compares
// versions, checks on a schedule while automatic checking is on, and keeps its two preferences
// and the last-check date in the application's preferences. Its windows are the standard
// controller's (StandardUpdaterController); this class only reports what each check found.

#include "Platform/HttpClient.hpp"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace iridane {

class Bundle;

struct AppcastItem {
  QString title;
  QString version;       // the build, compared with the application's CFBundleVersion
  QString shortVersion;  // the version shown to the user
  QUrl releaseNotes;
  QUrl download;
  bool operator==(const AppcastItem&) const = default;
};

// The feed's items in their order, or a French description of why the text is not a feed with
// at least one versioned item.
std::variant<std::vector<AppcastItem>, QString> parseAppcast(const QByteArray& text);

// Compares two versions component by component ("1.10" > "1.9", "2" == "2.0", "1.0b2" < "1.0");
// negative, zero or positive.
int compareVersions(const QString& a, const QString& b);

class UpdateFramework : public QObject {
  Q_OBJECT

 public:
  enum class Key {
    canCheckForUpdates,
    lastUpdateCheckDate,
    automaticallyChecksForUpdates,
    automaticallyDownloadsUpdates
  };

  struct Configuration {
    QUrl feed;
    QString currentVersion;       // CFBundleVersion
    QString currentShortVersion;  // CFBundleShortVersionString
    std::shared_ptr<HttpClient> http = HttpClient::standard();
    std::chrono::milliseconds firstCheckDelay = std::chrono::seconds(30);
    std::chrono::milliseconds checkInterval = std::chrono::hours(24);
  };

  // The feed address ("SUFeedURL") and versions of `bundle`.
  static Configuration configuration(const Bundle& bundle);

  // What the latest check found, for the windows.
  enum class Outcome { none, checking, upToDate, available, failed };
  struct Session {
    Outcome outcome = Outcome::none;
    bool userInitiated = false;
    AppcastItem item;  // the newer version, when available
    QString error;     // French, when failed
  };

  explicit UpdateFramework(Configuration configuration, QObject* parent = nullptr);
  ~UpdateFramework() override;

  // Starts the scheduled checks (while automatic checking is on), and offers the newer version
  // a scheduled check kept for this launch.
  void startUpdater();

  bool canCheckForUpdates() const;
  std::optional<QDateTime> lastUpdateCheckDate() const;
  bool automaticallyChecksForUpdates() const;
  void setAutomaticallyChecksForUpdates(bool checks);
  bool automaticallyDownloadsUpdates() const;
  void setAutomaticallyDownloadsUpdates(bool downloads);

  // Calls `observer` after each change of `key`, on the thread that made the change, until the
  // returned token is released.
  using Observation = std::shared_ptr<void>;
  Observation observe(Key key, std::function<void()> observer);

  // A check the user asked for: its progress and result are shown. Nothing happens while a check
  // is running.
  void checkForUpdates();
  // A scheduled check: only a newer version is shown, at once, or at the next launch while
  // automaticallyDownloadsUpdates() is on (nothing installs itself on this platform).
  void checkForUpdatesInBackground();

  Session session() const;
  const Configuration& configuration() const { return configuration_; }

 signals:
  // On the main thread, each time the session changes.
  void sessionChanged();

 private:
  void startCheck(bool userInitiated);
  void runCheck(bool userInitiated);
  void finishCheck(Session session);
  void notify(Key key);
  void schedule();
  void setSession(Session session);
  static void keepPending(const AppcastItem& item);
  // The kept version, if any, which is forgotten.
  static std::optional<AppcastItem> takePending();

  Configuration configuration_;
  mutable std::mutex mutex_;
  bool checking_ = false;
  Session session_;
  struct Observer {
    Key key;
    std::function<void()> call;
  };
  std::vector<std::weak_ptr<Observer>> observers_;
  std::thread worker_;
  QTimer timer_;
  bool started_ = false;
};

}  // namespace iridane
