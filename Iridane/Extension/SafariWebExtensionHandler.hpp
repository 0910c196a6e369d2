#pragma once
// The native side of the browser extension: answers one message with one reply, keeping all
// of its state in the shared directory. Messages: "config", "log", "blockChannel".

#include "Platform/ExtensionContext.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace iridane {

class SafariWebExtensionHandler {
 public:
  static constexpr std::string_view kUnknownMessage = "message inconnu";
  static constexpr std::string_view kDefaultBlockReason = "Bloquée depuis Safari";
  static constexpr std::string_view kBlockEventReason = "Chaîne bloquée par toi depuis Safari";
  // The event log keeps at most this many events after a "log" message.
  static constexpr std::size_t kMaximumLoggedEvents = 2000;

  // Takes the message out of the context, records the contact, answers, and completes the
  // request before returning. Host processes handling messages at the same time take turns
  // on the shared directory's lock, so no read-change-write is lost.
  void beginRequest(ExtensionContext& context);

 private:
  nlohmann::json handle(const nlohmann::json& message);
  nlohmann::json config();
  nlohmann::json log(const nlohmann::json& message);
  nlohmann::json blockChannel(const nlohmann::json& message);
};

}  // namespace iridane
