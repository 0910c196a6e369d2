/*
 * Holds the update values the interface binds to and keeps them in step with a backend. connect
 * installs the backend and refreshes. refresh copies the backend's values through the setters with
 * syncing_ set, so those assignments are not written back, while assignments from the interface go
 * straight through to the backend. Without a backend the setters change only the model.
 */
#include "MarvelisUpdates.hpp"

namespace iridane {

MarvelisUpdates& MarvelisUpdates::shared() {
  static MarvelisUpdates* instance = new MarvelisUpdates;  // lives as long as the process
  return *instance;
}

MarvelisUpdates::MarvelisUpdates() = default;
MarvelisUpdates::~MarvelisUpdates() = default;

void MarvelisUpdates::setAutomaticallyChecks(bool checks) {
  if (automaticallyChecks_ != checks) {
    automaticallyChecks_ = checks;
    emit automaticallyChecksChanged();
  }
  // Written through on every assignment outside a refresh, even unchanged.
  if (!syncing_ && backend_) backend_->setChecksAutomatically(automaticallyChecks_);
}

void MarvelisUpdates::setAutomaticallyDownloads(bool downloads) {
  if (automaticallyDownloads_ != downloads) {
    automaticallyDownloads_ = downloads;
    emit automaticallyDownloadsChanged();
  }
  if (!syncing_ && backend_) backend_->setDownloadsAutomatically(automaticallyDownloads_);
}

void MarvelisUpdates::setCanCheck(bool canCheck) {
  if (canCheck_ == canCheck) return;
  canCheck_ = canCheck;
  emit canCheckChanged();
}

void MarvelisUpdates::setLastCheck(std::optional<QDateTime> date) {
  // Comparing the optionals treats no date and a date as different and two empty values as equal,
  // so clearing an already empty date emits nothing.
  if (lastCheck_ == date) return;
  lastCheck_ = std::move(date);
  emit lastCheckChanged();
}

void MarvelisUpdates::connect(std::unique_ptr<MarvelisUpdatesBackend> backend) {
  backend_ = std::move(backend);
  if (!isAvailable_) {
    isAvailable_ = true;
    emit isAvailableChanged();
  }
  refresh();
}

void MarvelisUpdates::refresh() {
  if (!backend_) return;
  syncing_ = true;
  setAutomaticallyChecks(backend_->checksAutomatically());
  setAutomaticallyDownloads(backend_->downloadsAutomatically());
  setLastCheck(backend_->lastCheckDate());
  setCanCheck(backend_->canCheckNow());
  syncing_ = false;
  // Emitted even when no value changed.
  emit refreshed();
}

void MarvelisUpdates::checkNow() {
  if (backend_) backend_->checkNow();
}

}  // namespace iridane
