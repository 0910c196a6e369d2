#pragma once
// The update framework's ready-made controller: it owns the updater and shows its windows, in
// French: the check in progress, "up to date", a new version (its notes and a button opening
// its download page) and a failed check.

#include "Platform/UpdateFramework.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

namespace iridane {

class StandardUpdaterController : public QObject {
  Q_OBJECT
  Q_PROPERTY(int outcome READ outcome NOTIFY sessionChanged)
  Q_PROPERTY(QString version READ version NOTIFY sessionChanged)
  Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
  Q_PROPERTY(QUrl releaseNotes READ releaseNotes NOTIFY sessionChanged)
  Q_PROPERTY(QUrl download READ download NOTIFY sessionChanged)
  Q_PROPERTY(QString error READ error NOTIFY sessionChanged)

 public:
  // `startUpdater`: begin the scheduled checks at once.
  StandardUpdaterController(UpdateFramework::Configuration configuration, bool startUpdater);
  ~StandardUpdaterController() override;

  UpdateFramework& updater() { return updater_; }
  const UpdateFramework& updater() const { return updater_; }

  // A check the user asked for.
  Q_INVOKABLE void checkForUpdates();

  // The window showing the session, once there has been one.
  QQuickWindow* window() const { return window_; }

  int outcome() const { return static_cast<int>(updater_.session().outcome); }
  QString version() const;
  QString currentVersion() const;
  QUrl releaseNotes() const { return updater_.session().item.releaseNotes; }
  QUrl download() const { return updater_.session().item.download; }
  QString error() const { return updater_.session().error; }

 signals:
  void sessionChanged();

 private:
  void show();

  UpdateFramework updater_;
  std::unique_ptr<QQmlEngine> engine_;
  QPointer<QQuickWindow> window_;
};

}  // namespace iridane
