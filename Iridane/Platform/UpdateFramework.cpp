/*
 * Parses the update feed, orders versions, and runs checks one at a time. startCheck claims the
 * checking_ flag and starts a worker thread; runCheck fetches and parses the feed there, clears
 * the flag and posts the result back to this object's thread. finishCheck then either publishes
 * the result as the session or stores it as the pending item, and re-arms the single-shot timer.
 * Preferences, the last-check date and the pending item live in the same QSettings store that
 * UserDefaults uses.
 */
#include "UpdateFramework.hpp"

#include "Platform/Bundle.hpp"

#include <QRegularExpression>
#include <QSettings>
#include <QXmlStreamReader>

#include <algorithm>

namespace iridane {

namespace {

// Version fields are read only from elements and attributes whose namespace URI equals this string
// exactly.
const QString kSparkleNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");
const QString kChecksKey = QStringLiteral("updates/automaticallyChecks");
const QString kDownloadsKey = QStringLiteral("updates/automaticallyDownloads");
const QString kLastCheckKey = QStringLiteral("updates/lastCheck");
// A newer version a scheduled check found while "install automatically" was on, kept for the
// next launch.
const QString kPendingGroup = QStringLiteral("updates/pending");

// Each call opens a new QSettings on the same store, so the worker thread and the main thread
// never share one object.
QSettings preferences() { return QSettings(QStringLiteral("Iridane"), QStringLiteral("Iridane")); }

// Only web addresses are kept from a feed: anything else is never opened.
QUrl webAddress(const QString& text) {
  // Anything rejected here becomes an empty QUrl, whose isValid() is false. The callers use that
  // to tell that a field is still unset.
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  return url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") ? url : QUrl();
}

}  // namespace

// A small state machine. Before the channel, only rss and channel start elements are accepted.
// Between items, elements are skipped, so the channel's own title is never read. Inside an item,
// fields are filled until its end tag.
std::variant<std::vector<AppcastItem>, QString> parseAppcast(const QByteArray& text) {
  const QString notAFeed = QStringLiteral("La réponse du serveur n'est pas un flux de mises à jour.");
  QXmlStreamReader xml(text);
  std::vector<AppcastItem> items;
  bool sawChannel = false;
  std::optional<AppcastItem> item;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const auto name = xml.name();
      const bool sparkle = xml.namespaceUri() == kSparkleNamespace;
      if (!sawChannel) {
        if (xml.namespaceUri().isEmpty() && name == u"rss") continue;
        if (xml.namespaceUri().isEmpty() && name == u"channel") {
          sawChannel = true;
          continue;
        }
        // For example, a document whose root is any element other than rss or channel is rejected
        // at its first start tag.
        return notAFeed;
      }
      if (!item) {
        if (xml.namespaceUri().isEmpty() && name == u"item") item = AppcastItem{};
        continue;
      }
      // Enclosure attributes only fill fields that are still empty. A sparkle version element
      // always overwrites, so it wins in either order. The download address is the first valid one
      // found, from the enclosure or from the link.
      if (name == u"enclosure" && !sparkle) {
        const auto attributes = xml.attributes();
        if (!item->download.isValid()) item->download = webAddress(attributes.value(QStringLiteral("url")).toString());
        if (item->version.isEmpty())
          item->version = attributes.value(kSparkleNamespace, QStringLiteral("version")).toString().trimmed();
        if (item->shortVersion.isEmpty()) {
          item->shortVersion =
              attributes.value(kSparkleNamespace, QStringLiteral("shortVersionString")).toString().trimmed();
        }
      } else if (sparkle && name == u"version") {
        item->version = xml.readElementText().trimmed();
      } else if (sparkle && name == u"shortVersionString") {
        item->shortVersion = xml.readElementText().trimmed();
      } else if (sparkle && name == u"releaseNotesLink") {
        item->releaseNotes = webAddress(xml.readElementText());
      } else if (!sparkle && name == u"title") {
        item->title = xml.readElementText().trimmed();
      } else if (!sparkle && name == u"link") {
        const QUrl link = webAddress(xml.readElementText());
        if (!item->download.isValid()) item->download = link;
      }
    } else if (xml.isEndElement() && item && xml.name() == u"item" && xml.namespaceUri().isEmpty()) {
      // Items without a version are dropped. A feed whose items all lack one reaches the "aucune
      // version" message below.
      if (!item->version.isEmpty()) items.push_back(std::move(*item));
      item.reset();
    }
  }
  // Malformed or truncated XML and an empty body both end here as "not a feed".
  if (xml.hasError() || !sawChannel) return notAFeed;
  if (items.empty()) return QStringLiteral("Le flux de mises à jour ne propose aucune version.");
  return items;
}

// Dots only separate parts. For example, "1.0b2" splits into 1, 0, b, 2. Against "1.0" it reaches
// part 2 with r empty and a text part present, and returns -1. Comparing "2.0" with "2" skips the
// extra zero and returns 0.
int compareVersions(const QString& a, const QString& b) {
  // Runs of digits compare as numbers, other runs as text; a text run after a shared prefix
  // ("1.0b2" against "1.0") marks a pre-release, older than the plain version.
  static const QRegularExpression parts(QStringLiteral("(\\d+)|([^\\d.]+)"));
  const auto split = [](const QString& text) {
    QStringList result;
    for (auto match = parts.globalMatch(text); match.hasNext();) result << match.next().captured(0);
    return result;
  };
  const QStringList left = split(a);
  const QStringList right = split(b);
  const auto isNumber = [](const QString& part) { return !part.isEmpty() && part.front().isDigit(); };
  for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
    const QString l = i < left.size() ? left[i] : QString();
    const QString r = i < right.size() ? right[i] : QString();
    if (l.isEmpty() || r.isEmpty()) {
      const QString& present = l.isEmpty() ? r : l;
      const int sign = l.isEmpty() ? -1 : 1;
      if (isNumber(present)) {
        if (present.toULongLong() != 0) return sign;  // "1.0.1" > "1.0"; "2.0" == "2"
        continue;
      }
      return -sign;  // "1.0b2" < "1.0"
    }
    if (isNumber(l) && isNumber(r)) {
      const auto x = l.toULongLong();
      const auto y = r.toULongLong();
      if (x != y) return x < y ? -1 : 1;
    } else if (isNumber(l) != isNumber(r)) {
      return isNumber(l) ? 1 : -1;  // "1.1" > "1.b"
    } else if (const int order = QString::compare(l, r, Qt::CaseInsensitive); order != 0) {
      return order < 0 ? -1 : 1;
    }
  }
  return 0;
}

// Missing keys become empty strings. An empty feed address later makes runCheck report that no
// feed is configured.
UpdateFramework::Configuration UpdateFramework::configuration(const Bundle& bundle) {
  Configuration configuration;
  configuration.feed = QUrl(QString::fromStdString(bundle.string("SUFeedURL").value_or("")));
  configuration.currentVersion = QString::fromStdString(bundle.string("CFBundleVersion").value_or(""));
  configuration.currentShortVersion = QString::fromStdString(bundle.string("CFBundleShortVersionString").value_or(""));
  return configuration;
}

UpdateFramework::UpdateFramework(Configuration configuration, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)) {
  // The timer fires once; schedule() re-arms it after each change and after each check.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &UpdateFramework::checkForUpdatesInBackground);
}

UpdateFramework::~UpdateFramework() {
  // Joining means destruction waits for a check still in flight, which can last as long as the
  // request's 30-second timeout.
  if (worker_.joinable()) worker_.join();
}

void UpdateFramework::startUpdater() {
  // This must be set before schedule(), which stops the timer while it is false.
  started_ = true;
  // What a scheduled check found last time is offered now, unless the application has since
  // reached that version.
  if (auto pending = takePending(); pending && compareVersions(pending->version, configuration_.currentVersion) > 0) {
    // The pending version is offered as a scheduled finding, with userInitiated false.
    setSession({Outcome::available, false, std::move(*pending), {}});
  }
  schedule();
}

void UpdateFramework::keepPending(const AppcastItem& item) {
  auto settings = preferences();
  // Each call overwrites the single pending entry, so only the latest finding is kept.
  settings.beginGroup(kPendingGroup);
  settings.setValue(QStringLiteral("title"), item.title);
  settings.setValue(QStringLiteral("version"), item.version);
  settings.setValue(QStringLiteral("shortVersion"), item.shortVersion);
  settings.setValue(QStringLiteral("releaseNotes"), item.releaseNotes);
  settings.setValue(QStringLiteral("download"), item.download);
}

std::optional<AppcastItem> UpdateFramework::takePending() {
  auto settings = preferences();
  settings.beginGroup(kPendingGroup);
  std::optional<AppcastItem> item;
  if (settings.contains(QStringLiteral("version"))) {
    item = AppcastItem{settings.value(QStringLiteral("title")).toString(),
                       settings.value(QStringLiteral("version")).toString(),
                       settings.value(QStringLiteral("shortVersion")).toString(),
                       webAddress(settings.value(QStringLiteral("releaseNotes")).toUrl().toString()),
                       webAddress(settings.value(QStringLiteral("download")).toUrl().toString())};
  }
  // Inside the group, removing the empty key removes every key of the group. The pending item is
  // forgotten even when it is returned.
  settings.remove(QString());
  return item;
}

bool UpdateFramework::canCheckForUpdates() const {
  // The worker thread writes checking_, so reads take the same mutex.
  std::lock_guard lock(mutex_);
  return !checking_;
}

std::optional<QDateTime> UpdateFramework::lastUpdateCheckDate() const {
  const QDateTime date = preferences().value(kLastCheckKey).toDateTime();
  return date.isValid() ? std::optional(date) : std::nullopt;
}

bool UpdateFramework::automaticallyChecksForUpdates() const { return preferences().value(kChecksKey, true).toBool(); }

void UpdateFramework::setAutomaticallyChecksForUpdates(bool checks) {
  preferences().setValue(kChecksKey, checks);
  notify(Key::automaticallyChecksForUpdates);
  // Queued, so the timer is restarted on this object's thread even when the setter is called from
  // another thread.
  QMetaObject::invokeMethod(
      this, [this] { schedule(); }, Qt::QueuedConnection);
}

bool UpdateFramework::automaticallyDownloadsUpdates() const {
  return preferences().value(kDownloadsKey, true).toBool();
}

void UpdateFramework::setAutomaticallyDownloadsUpdates(bool downloads) {
  preferences().setValue(kDownloadsKey, downloads);
  notify(Key::automaticallyDownloadsUpdates);
}

UpdateFramework::Observation UpdateFramework::observe(Key key, std::function<void()> observer) {
  // The returned token owns the Observer, and the list only keeps weak pointers. Releasing the
  // token ends the notifications, and expired entries are pruned at the next observe.
  auto entry = std::make_shared<Observer>(Observer{key, std::move(observer)});
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
  observers_.push_back(entry);
  return entry;
}

void UpdateFramework::notify(Key key) {
  std::vector<std::shared_ptr<Observer>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : observers_) {
      if (auto observer = weak.lock(); observer && observer->key == key) targets.push_back(std::move(observer));
    }
  }
  // Observers are called after the lock is released, so one that calls canCheckForUpdates or
  // observe does not deadlock on the non-recursive mutex.
  for (const auto& observer : targets) observer->call();
}

void UpdateFramework::checkForUpdates() { startCheck(true); }

void UpdateFramework::checkForUpdatesInBackground() { startCheck(false); }

void UpdateFramework::startCheck(bool userInitiated) {
  {
    std::lock_guard lock(mutex_);
    // The flag is tested and set under one lock, so two callers cannot both start a worker.
    if (checking_) return;
    checking_ = true;
  }
  timer_.stop();
  if (worker_.joinable()) worker_.join();  // the previous check has ended: it cleared checking_
  notify(Key::canCheckForUpdates);
  // A scheduled check leaves the visible session unchanged until it finds something.
  if (userInitiated) setSession({Outcome::checking, true, {}, {}});
  worker_ = std::thread([this, userInitiated] { runCheck(userInitiated); });
}

void UpdateFramework::runCheck(bool userInitiated) {
  // The outcome starts as failed, and every error branch below only sets the message.
  Session result{Outcome::failed, userInitiated, {}, {}};
  const std::string feed = configuration_.feed.toString().toStdString();
  if (!configuration_.feed.isValid() || configuration_.feed.isEmpty()) {
    result.error = QStringLiteral("Aucune adresse de flux de mises à jour n'est configurée.");
  } else if (!isAllowedServiceAddress(feed)) {
    result.error =
        QStringLiteral("Le flux de mises à jour doit être servi en https : %1").arg(configuration_.feed.toString());
  } else {
    try {
      HttpRequest request;
      request.url = feed;
      request.headers = {{"Accept", "application/rss+xml, application/xml, text/xml"}};
      request.timeout = std::chrono::seconds(30);
      const HttpResponse response = configuration_.http->send(request);
      if (response.status != 200) {
        result.error = QStringLiteral("Le serveur des mises à jour a répondu par l'erreur %1.").arg(response.status);
      } else {
        const auto parsed = parseAppcast(QByteArray::fromStdString(response.body));
        if (const auto* error = std::get_if<QString>(&parsed)) {
          result.error = *error;
        } else {
          const auto& items = std::get<std::vector<AppcastItem>>(parsed);
          // The newest version is chosen by compareVersions, not by feed order. parseAppcast never
          // returns an empty list, so newest can be dereferenced.
          const auto newest = std::max_element(items.begin(), items.end(), [](const auto& x, const auto& y) {
            return compareVersions(x.version, y.version) < 0;
          });
          result.item = *newest;
          // For example, feed "101" against current "100" gives available. An equal or lower
          // version gives upToDate, and the found item is still kept.
          result.outcome = compareVersions(newest->version, configuration_.currentVersion) > 0 ? Outcome::available
                                                                                               : Outcome::upToDate;
        }
      }
    } catch (const HttpTransportError& error) {
      result.error =
          QStringLiteral("Impossible de joindre le serveur des mises à jour : %1").arg(QString::fromUtf8(error.what()));
    }
  }
  // The date is written even after a failure, so the next scheduled check waits a full interval.
  preferences().setValue(kLastCheckKey, QDateTime::currentDateTimeUtc());
  notify(Key::lastUpdateCheckDate);
  {
    std::lock_guard lock(mutex_);
    // Cleared before finishCheck is queued, so the schedule() at its end sees that checking is
    // allowed and arms the timer.
    checking_ = false;
  }
  notify(Key::canCheckForUpdates);
  QMetaObject::invokeMethod(
      this, [this, result] { finishCheck(result); }, Qt::QueuedConnection);
}

void UpdateFramework::finishCheck(Session session) {
  // This platform's packages are installed by the user (package manager or download): with
  // "install automatically" on, a scheduled check does not interrupt; what it found is offered
  // at the next launch. Otherwise a scheduled check speaks up when there is something new.
  if (session.userInitiated) {
    takePending();  // seen now
    setSession(std::move(session));
  } else if (session.outcome == Outcome::available) {
    if (automaticallyDownloadsUpdates()) {
      keepPending(session.item);
    } else {
      setSession(std::move(session));
    }
  }
  schedule();
}

void UpdateFramework::setSession(Session session) {
  {
    std::lock_guard lock(mutex_);
    // The mutex guards session_ because session() can be read from any thread; the signal is
    // emitted after it is released.
    session_ = std::move(session);
  }
  emit sessionChanged();
}

UpdateFramework::Session UpdateFramework::session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

void UpdateFramework::schedule() {
  // Turning automatic checks off, or not having started yet, stops any armed timer.
  if (!started_ || !automaticallyChecksForUpdates()) {
    timer_.stop();
    return;
  }
  if (!canCheckForUpdates()) return;  // the check's end schedules the next one
  // The delay is the later of firstCheckDelay and the time until last check plus interval, capped
  // at one interval. With a 24-hour interval and the last check 23 hours ago, the delay is one
  // hour. If the last check was three days ago, the delay is 30 seconds. A last-check date in the
  // future is capped at 24 hours.
  auto delay = configuration_.firstCheckDelay;
  if (const auto last = lastUpdateCheckDate()) {
    const auto due = std::chrono::milliseconds(
        QDateTime::currentDateTimeUtc().msecsTo(last->addMSecs(configuration_.checkInterval.count())));
    delay = std::max(delay, due);
  }
  timer_.start(std::min(delay, configuration_.checkInterval));
}

}  // namespace iridane
