/*
 * Wraps the update framework and relays each session change as sessionChanged, which drives every
 * session property the QML reads. It opens the update window whenever a session ends with an
 * outcome other than none. The window and its QML engine are built on the first such session and
 * reused after that.
 */
#include "StandardUpdaterController.hpp"

#include "Views/ViewSupport.hpp"

#include <QQmlComponent>
#include <QQmlContext>

namespace iridane {

StandardUpdaterController::StandardUpdaterController(UpdateFramework::Configuration configuration, bool startUpdater)
    : updater_(std::move(configuration)) {
  connect(&updater_, &UpdateFramework::sessionChanged, this, [this] {
    emit sessionChanged();
    if (updater_.session().outcome != UpdateFramework::Outcome::none) show();
  });
  if (startUpdater) updater_.startUpdater();
}

// The window has no parent, so it is deleted here; the QPointer is null if the window is already
// gone, and deleting null does nothing.
StandardUpdaterController::~StandardUpdaterController() { delete window_.data(); }

void StandardUpdaterController::checkForUpdates() { updater_.checkForUpdates(); }

QString StandardUpdaterController::version() const {
  const auto item = updater_.session().item;
  return item.shortVersion.isEmpty() ? item.version : item.shortVersion;
}

QString StandardUpdaterController::currentVersion() const {
  const auto& configuration = updater_.configuration();
  return configuration.currentShortVersion.isEmpty() ? configuration.currentVersion : configuration.currentShortVersion;
}

void StandardUpdaterController::show() {
  if (!window_) {
    if (!engine_) {
      engine_ = std::make_unique<QQmlEngine>();
      registerViews(*engine_);
      // Set before any component is created, so the window's bindings to `controller` resolve as
      // it loads.
      engine_->rootContext()->setContextProperty(QStringLiteral("controller"), this);
    }
    QQmlComponent component(engine_.get(), QUrl(QStringLiteral("qrc:/Iridane/Updates/UpdateWindow.qml")));
    window_ = qobject_cast<QQuickWindow*>(component.create());
    if (!window_) {
      // On failure window_ stays null, so the next session tries again.
      qWarning() << component.errors();
      return;
    }
  }
  window_->show();
  window_->raise();
  window_->requestActivate();
}

}  // namespace iridane
