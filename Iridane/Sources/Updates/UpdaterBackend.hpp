#pragma once
// The one adapter between the update model and the update framework: it creates and starts the
// framework's standard controller, and turns each of the framework's change notifications into
// one refresh of the shared model on the main thread.

#include "Platform/UpdateFramework.hpp"
#include "Updates/MarvelisUpdates.hpp"
#include "Updates/StandardUpdaterController.hpp"

#include <memory>
#include <vector>

namespace iridane {

class UpdaterBackend final : public MarvelisUpdatesBackend {
 public:
  // Whether the shell has created the backend in this process.
  static inline bool started = false;

  UpdaterBackend();
  // With a framework configuration of one's own (tests).
  explicit UpdaterBackend(UpdateFramework::Configuration configuration);

  bool checksAutomatically() const override;
  void setChecksAutomatically(bool checks) override;
  bool downloadsAutomatically() const override;
  void setDownloadsAutomatically(bool downloads) override;
  bool canCheckNow() const override;
  std::optional<QDateTime> lastCheckDate() const override;
  void checkNow() override;

  StandardUpdaterController& controller() { return *controller_; }

 private:
  std::unique_ptr<StandardUpdaterController> controller_;
  std::vector<UpdateFramework::Observation> observations_;
};

}  // namespace iridane
