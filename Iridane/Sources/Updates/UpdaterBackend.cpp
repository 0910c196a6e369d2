/*
 * Implements the model's backend on the framework's standard controller, created with startUpdater
 * set so that scheduled checks begin at construction. Reads and writes go to the controller's
 * updater; checkNow goes through the controller. Four keys are observed, and each notification
 * queues one refresh of the shared model, whichever model holds this backend.
 */
#include "UpdaterBackend.hpp"

#include "Platform/Bundle.hpp"

#include <QCoreApplication>

namespace iridane {

// The default configuration is read from the main bundle.
UpdaterBackend::UpdaterBackend() : UpdaterBackend(UpdateFramework::configuration(Bundle::main())) {}

UpdaterBackend::UpdaterBackend(UpdateFramework::Configuration configuration)
    : controller_(std::make_unique<StandardUpdaterController>(std::move(configuration), true)) {
  using Key = UpdateFramework::Key;
  for (const Key key : {Key::canCheckForUpdates, Key::lastUpdateCheckDate, Key::automaticallyChecksForUpdates,
                        Key::automaticallyDownloadsUpdates}) {
    // Called on any thread: only schedules a refresh on the main thread.
    observations_.push_back(controller_->updater().observe(key, [] {
      // Queued on the application object, so refresh runs in the main thread's event loop. Several
      // quick notifications give several refreshes, and each one rereads all four values.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [] { MarvelisUpdates::shared().refresh(); }, Qt::QueuedConnection);
    }));
  }
}

bool UpdaterBackend::checksAutomatically() const { return controller_->updater().automaticallyChecksForUpdates(); }

void UpdaterBackend::setChecksAutomatically(bool checks) {
  controller_->updater().setAutomaticallyChecksForUpdates(checks);
}

bool UpdaterBackend::downloadsAutomatically() const { return controller_->updater().automaticallyDownloadsUpdates(); }

void UpdaterBackend::setDownloadsAutomatically(bool downloads) {
  controller_->updater().setAutomaticallyDownloadsUpdates(downloads);
}

bool UpdaterBackend::canCheckNow() const { return controller_->updater().canCheckForUpdates(); }

std::optional<QDateTime> UpdaterBackend::lastCheckDate() const { return controller_->updater().lastUpdateCheckDate(); }

void UpdaterBackend::checkNow() { controller_->checkForUpdates(); }

}  // namespace iridane
