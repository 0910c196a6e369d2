#pragma once
// The native side of the browser extension: answers one message with one reply, keeping all
// of its state in the shared directory. Messages: "config", "log", "blockChannel".

#include "Platform/ExtensionContext.hpp"
#include "Shared/YouTubeShared.hpp"

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

namespace iridane {

class SafariWebExtensionHandler {
 public:
  static constexpr std::string_view kUnknownMessage = "message inconnu";
  static constexpr std::string_view kDefaultBlockReason = "Bloquée depuis Safari";
  static constexpr std::string_view kBlockEventReason = "Chaîne bloquée par toi depuis Safari";
  // The "error" of a refused channel block: one more channel would make the "config" reply
  // longer than a browser accepts from a host (NativeMessagingHost::kMaximumReplySize).
  static constexpr std::string_view kTooManyChannels =
      "trop de chaînes bloquées : le navigateur ne pourrait plus recevoir la liste. "
      "Débloque des chaînes avant d'en bloquer d'autres.";
  // The event log keeps at most this many events after a "log" message.
  static constexpr std::size_t kMaximumLoggedEvents = 2000;

  // Takes the message out of the context, records the contact, answers, and completes the
  // request before returning. Host processes handling messages at the same time take turns
  // on the shared directory's lock, so no read-change-write is lost.
  void beginRequest(ExtensionContext& context);

 private:
  nlohmann::json handle(const nlohmann::json& message);
  nlohmann::json config();
  nlohmann::json configWith(const std::vector<BlockedChannel>& channels);
  nlohmann::json log(const nlohmann::json& message);
  nlohmann::json blockChannel(const nlohmann::json& message);
};

}  // namespace iridane
