/*
 * Runs the application shell. The constructor connects the shared update model to its backend,
 * once per process, and points `updates` at it. `start()` then claims the single instance, watches
 * the desktop theme, registers views and updates with the QML engine, exposes the shell to QML as
 * "app" and loads the main QML file. A launch that finds another instance returns `handedOver`
 * before any of that. The instance that keeps running raises its window whenever the
 * single-instance guard reports an activation request.
 */
#include "IridaneApp.hpp"

#include "App/SingleInstance.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/ThemeController.hpp"
#include "Updates/MarvelisUpdates.hpp"
#include "Updates/UpdaterBackend.hpp"
#include "Updates/UpdatesText.hpp"
#include "Views/ThemeToggle.hpp"
#include "Views/ViewSupport.hpp"

#include <QQmlContext>
#include <QQuickWindow>

namespace iridane {

IridaneApp::IridaneApp() : IridaneApp(Options{}) {}

IridaneApp::IridaneApp(Options options) : options_(std::move(options)) {
  connectUpdatesOnce();
  updates_ = &MarvelisUpdates::shared();
}

// Every call after the first returns false, so building several shells never connects a second
// backend.
bool IridaneApp::connectUpdatesOnce() {
  // Always on the main thread, so the flag needs no lock.
  if (UpdaterBackend::started) return false;
  UpdaterBackend::started = true;
  MarvelisUpdates::shared().connect(std::make_unique<UpdaterBackend>());
  return true;
}

IridaneApp::~IridaneApp() = default;

IridaneApp::Start IridaneApp::start() {
  if (options_.singleInstance) {
    instance_ = std::make_unique<SingleInstance>(options_.instanceName);
    if (!instance_->claim()) return Start::handedOver;
    connect(instance_.get(), &SingleInstance::activationRequested, this, &IridaneApp::bringToFront);
  }
  ThemeController::shared().watchDesktop();
  registerViews(engine_);
  registerUpdates(engine_);
  engine_.rootContext()->setContextProperty(QStringLiteral("app"), this);
  engine_.load(QUrl(QStringLiteral("qrc:/Iridane/App/Main.qml")));
  // Loading counts as failed when the first root object of the QML is missing or is not a window.
  return mainWindow() ? Start::shown : Start::failed;
}

QQuickWindow* IridaneApp::mainWindow() const {
  const auto roots = engine_.rootObjects();
  return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
}

void IridaneApp::setUpdates(QObject* updates) {
  // An unchanged pointer emits nothing, so QML bindings on `updates` are not re-evaluated.
  if (updates_ == updates) return;
  updates_ = updates;
  emit updatesChanged();
}

QString IridaneApp::version() const { return UpdatesText::versionText(Bundle::main()); }

void IridaneApp::applyStoredAppearance() {
  ThemeToggleButtonModel::applyStored(QStringLiteral("appearance"), QStringLiteral("light"), QStringLiteral("dark"));
}

void IridaneApp::bringToFront() {
  if (QQuickWindow* window = mainWindow()) {
    window->show();
    window->raise();
    window->requestActivate();
  }
}

}  // namespace iridane
