#pragma once
// The records that the extension host keeps in the shared directory and hands to the page
// scripts, with their JSON forms and the channel key that tells when two references name
// the same channel.

#include "Platform/Iso8601.hpp"
#include "Platform/Uuid.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iridane {

// The video site's bare host name, used by the channel key and the default event address.
inline constexpr std::string_view kVideoSiteHost = "youtube.com";

inline constexpr std::string_view kWebSettingsFile = "web-reglages.json";
inline constexpr std::string_view kYouTubeSettingsFile = "youtube-reglages.json";
inline constexpr std::string_view kBlockedChannelsFile = "youtube-chaines.json";
inline constexpr std::string_view kYouTubeEventsFile = "youtube-evenements.json";
inline constexpr std::string_view kExtensionContactFile = "extension-contact.json";

// Settings of the page scripts on ordinary web pages. Read leniently: a missing or null key
// takes its default, a key of the wrong type fails the read.
struct WebSettings {
  bool enabled = true;
  double maskThreshold = 0.5;  // score from which an item is masked
  bool logToJournal = true;    // web detections are logged

  friend bool operator==(const WebSettings&, const WebSettings&) = default;
};

// Settings of the page scripts on YouTube. Read strictly: all six keys are required.
struct YouTubeSettings {
  bool enabled = true;
  bool hideBlockedChannels = true;
  bool filterTitles = true;
  bool filterComments = true;
  bool hideShorts = false;
  double maskThreshold = 0.5;

  friend bool operator==(const YouTubeSettings&, const YouTubeSettings&) = default;
};

// A YouTube channel that the user blocked.
struct BlockedChannel {
  Uuid id;
  std::string handle;  // the reference exactly as received: handle, channel path or address
  std::string name;    // display name; may be empty
  std::string reason;
  Date addedAt;

  // The normalised reference: trimmed, lower-cased, scheme, "www.", "m.", the site's host,
  // "channel/", "c/" and "@" removed once each in that order, cut before "/" or "?".
  static std::string key(std::string_view reference);

  friend bool operator==(const BlockedChannel&, const BlockedChannel&) = default;
};

// A masking or blocking event reported by the page scripts, or recorded for a channel block.
struct YouTubeEvent {
  enum class Kind { video, comment, channel, web };
  enum class Action { masque, blocage };

  Uuid id;
  Date date;
  Kind kind = Kind::video;
  Action action = Action::masque;
  std::string channelHandle;
  std::string channelName;
  std::string text;  // what was judged; for a channel block, its name or reference
  std::string url;
  std::optional<std::string> category;  // any text the page scripts give
  std::optional<double> score;
  std::vector<std::string> reasons;

  friend bool operator==(const YouTubeEvent&, const YouTubeEvent&) = default;
};

// When the extension host last handled a message.
struct ExtensionContact {
  Date date;
  std::string groupID;
  std::string version;  // the host's short version, or "?"

  // Now, the shared store's group and the main bundle's short version.
  static ExtensionContact current();

  friend bool operator==(const ExtensionContact&, const ExtensionContact&) = default;
};

std::string_view toString(YouTubeEvent::Kind kind);
std::string_view toString(YouTubeEvent::Action action);
std::optional<YouTubeEvent::Kind> kindFromString(std::string_view text);
std::optional<YouTubeEvent::Action> actionFromString(std::string_view text);

void to_json(nlohmann::json& json, const WebSettings& value);
void to_json(nlohmann::json& json, const YouTubeSettings& value);
void to_json(nlohmann::json& json, const BlockedChannel& value);
void to_json(nlohmann::json& json, const YouTubeEvent& value);
void to_json(nlohmann::json& json, const ExtensionContact& value);

// Readers with the shared files' date rule; they throw DecodingError.
WebSettings decodeWebSettings(const nlohmann::json& json);
YouTubeSettings decodeYouTubeSettings(const nlohmann::json& json);
BlockedChannel decodeBlockedChannel(const nlohmann::json& json, const std::string& path = {});
YouTubeEvent decodeYouTubeEvent(const nlohmann::json& json, const std::string& path = {});
ExtensionContact decodeExtensionContact(const nlohmann::json& json);
std::vector<BlockedChannel> decodeBlockedChannels(const nlohmann::json& json);
std::vector<YouTubeEvent> decodeYouTubeEvents(const nlohmann::json& json);

}  // namespace iridane
