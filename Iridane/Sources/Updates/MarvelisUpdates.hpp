#pragma once
// The update model the settings section and the menu command bind to: four values mirrored from
// the update framework, the two preferences written back to it, and "check now". One shared
// instance, used on the main thread; properties notify only on a real change.

#include <QDateTime>
#include <QObject>

#include <optional>

namespace iridane {

// The model's view of the update framework.
class MarvelisUpdatesBackend {
 public:
  virtual ~MarvelisUpdatesBackend() = default;
  virtual bool checksAutomatically() const = 0;
  virtual void setChecksAutomatically(bool checks) = 0;
  virtual bool downloadsAutomatically() const = 0;
  virtual void setDownloadsAutomatically(bool downloads) = 0;
  virtual bool canCheckNow() const = 0;
  virtual std::optional<QDateTime> lastCheckDate() const = 0;
  virtual void checkNow() = 0;
};

class MarvelisUpdates : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
  Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
  // An invalid date when there has been no check.
  Q_PROPERTY(QDateTime lastCheck READ lastCheckValue NOTIFY lastCheckChanged)
  Q_PROPERTY(
      bool automaticallyChecks READ automaticallyChecks WRITE setAutomaticallyChecks NOTIFY automaticallyChecksChanged)
  Q_PROPERTY(bool automaticallyDownloads READ automaticallyDownloads WRITE setAutomaticallyDownloads NOTIFY
                 automaticallyDownloadsChanged)

 public:
  // Created on first use; safe if first used from several threads at once.
  static MarvelisUpdates& shared();

  // A model of its own, for tests.
  MarvelisUpdates();
  ~MarvelisUpdates() override;

  bool isAvailable() const { return isAvailable_; }
  bool canCheck() const { return canCheck_; }
  std::optional<QDateTime> lastCheck() const { return lastCheck_; }
  QDateTime lastCheckValue() const { return lastCheck_.value_or(QDateTime()); }
  bool automaticallyChecks() const { return automaticallyChecks_; }
  void setAutomaticallyChecks(bool checks);
  bool automaticallyDownloads() const { return automaticallyDownloads_; }
  void setAutomaticallyDownloads(bool downloads);
  bool syncing() const { return syncing_; }
  MarvelisUpdatesBackend* backend() const { return backend_.get(); }

  // Takes the backend for the rest of the model's life, marks updates available and copies the
  // backend's values.
  void connect(std::unique_ptr<MarvelisUpdatesBackend> backend);
  // Copies the backend's four values without writing anything back.
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void checkNow();

 signals:
  void isAvailableChanged();
  void canCheckChanged();
  void lastCheckChanged();
  void automaticallyChecksChanged();
  void automaticallyDownloadsChanged();
  // After each refresh that had a backend to read.
  void refreshed();

 private:
  void setCanCheck(bool canCheck);
  void setLastCheck(std::optional<QDateTime> date);

  bool isAvailable_ = false;
  bool canCheck_ = false;
  std::optional<QDateTime> lastCheck_;
  bool automaticallyChecks_ = true;
  bool automaticallyDownloads_ = true;
  std::unique_ptr<MarvelisUpdatesBackend> backend_;
  bool syncing_ = false;
};

}  // namespace iridane
