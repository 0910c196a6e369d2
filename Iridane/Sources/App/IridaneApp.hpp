#pragma once
// The host application's shell: the main window (the onboarding view with the appearance button),
// the settings window, the menus, and what happens at launch.

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QString>

#include <memory>

class QQuickWindow;

namespace iridane {

class SingleInstance;

class IridaneApp : public QObject {
  Q_OBJECT
  // The update model (the shared one unless replaced); the update command and the settings'
  // updates section appear only while it is available.
  Q_PROPERTY(QObject* updates READ updates NOTIFY updatesChanged)
  Q_PROPERTY(QString version READ version CONSTANT)

 public:
  struct Options {
    bool singleInstance = true;  // a second launch brings the running window to the front
    QString instanceName = QStringLiteral("fr.iridane.app");
  };

  // Connects the shared update model to a new UpdaterBackend, once per process whatever the
  // number of calls. True when this call did it.
  static bool connectUpdatesOnce();

  IridaneApp();
  explicit IridaneApp(Options options);
  ~IridaneApp() override;

  enum class Start { shown, handedOver, failed };
  // Loads the main window, unless another process already shows it: that one is asked to come
  // to the front instead.
  Start start();

  QQmlApplicationEngine& engine() { return engine_; }
  QQuickWindow* mainWindow() const;

  QObject* updates() const { return updates_; }
  void setUpdates(QObject* updates);
  QString version() const;

  // The launch task: applies the appearance stored under "appearance".
  Q_INVOKABLE void applyStoredAppearance();
  Q_INVOKABLE void bringToFront();

 signals:
  void updatesChanged();

 private:
  Options options_;
  QQmlApplicationEngine engine_;
  std::unique_ptr<SingleInstance> instance_;
  QPointer<QObject> updates_;
};

}  // namespace iridane
