/*
 * Answers the first host's messages: "config" returns the blocked channels with both settings,
 * "log" merges incoming events into the event log, and "blockChannel" adds a channel and records a
 * blocking event. beginRequest holds SharedStore::lock() while it records the extension contact
 * and handles the message, so each handler's load-modify-save runs under that lock. Every reply
 * then gets the sharing keys. Before a new channel is saved, the config reply it would produce is
 * measured against NativeMessagingHost::kMaximumReplySize.
 */
#include "SafariWebExtensionHandler.hpp"

#include "Platform/NativeMessagingHost.hpp"
#include "Shared/SharedStore.hpp"
#include "Shared/YouTubeEventLog.hpp"
#include "Shared/YouTubeShared.hpp"

#include <unordered_set>

namespace iridane {

namespace {

using nlohmann::json;

// The message of the first input item, or nullptr when there is none that is an object.
const json* messageOf(const ExtensionContext& context) {
  const auto& items = context.inputItems();
  if (items.empty() || !items.front().userInfo.is_object()) return nullptr;
  const auto& userInfo = items.front().userInfo;
  const auto found = userInfo.find(kExtensionMessageKey);
  // A message that is not an object gives nullptr, which beginRequest replaces with an empty
  // object, answered as unknown.
  if (found == userInfo.end() || !found->is_object()) return nullptr;
  return &*found;
}

// The text under `key`; a value of another type counts as absent.
const std::string* textOf(const json& message, std::string_view key) {
  const auto found = message.find(key);
  if (found == message.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

// Unlike the unknown-message reply, these failures carry no error text.
json failure() { return json{{"ok", false}}; }

std::vector<BlockedChannel> loadChannels() {
  return SharedStore::load<std::vector<BlockedChannel>>(kBlockedChannelsFile, decodeBlockedChannels)
      .value_or(std::vector<BlockedChannel>{});
}

std::vector<YouTubeEvent> loadEvents() {
  const auto bytes = SharedStore::loadBytes(kYouTubeEventsFile);
  if (!bytes) return {};
  return YouTubeEventLog::read(*bytes).value_or(std::vector<YouTubeEvent>{});
}

void saveEvents(const std::vector<YouTubeEvent>& events) {
  // The event log is written as bytes, with no read-back check.
  SharedStore::saveBytes(YouTubeEventLog::write(events), kYouTubeEventsFile);
}

// A record as a reply dictionary; an empty one when it cannot be encoded.
template <typename T>
json dictionaryOf(const T& value) {
  try {
    return json(value);
  } catch (const std::exception&) {
    // An encoding failure gives an empty object instead of failing the whole reply.
    return json::object();
  }
}

// The keys every reply gets last, added to `reply`.
void addSharing(json& reply) {
  reply["groupID"] = SharedStore::groupID();
  reply["shared"] = SharedStore::isShared();
}

// The length of `reply` as the host writes it, sharing keys included.
std::size_t replySize(json reply) {
  addSharing(reply);
  // The reply is a copy, so the caller's is unchanged; it is measured compact, with invalid UTF-8
  // replaced rather than thrown on.
  return reply.dump(-1, ' ', false, json::error_handler_t::replace).size();
}

}  // namespace

void SafariWebExtensionHandler::beginRequest(ExtensionContext& context) {
  static const json emptyMessage = json::object();
  const json* message = messageOf(context);

  json reply;
  {
    const auto lock = SharedStore::lock();
    // The contact is saved on every request, including unknown messages.
    SharedStore::save(ExtensionContact::current(), kExtensionContactFile);
    reply = handle(message != nullptr ? *message : emptyMessage);
  }
  // The sharing keys are added after the lock is released, to every reply, including failures.
  addSharing(reply);

  json userInfo = json::object();
  userInfo.emplace(std::string(kExtensionMessageKey), std::move(reply));
  std::vector<ExtensionItem> items;
  items.push_back(ExtensionItem{std::move(userInfo)});
  context.completeRequest(std::move(items));
}

json SafariWebExtensionHandler::handle(const json& message) {
  // A non-string type counts as absent and gets the unknown-message reply.
  const std::string* type = textOf(message, "type");
  if (type != nullptr) {
    if (*type == "config") return config();
    if (*type == "log") return log(message);
    if (*type == "blockChannel") return blockChannel(message);
  }
  return json{{"ok", false}, {"error", kUnknownMessage}};
}

json SafariWebExtensionHandler::config() { return configWith(loadChannels()); }

json SafariWebExtensionHandler::configWith(const std::vector<BlockedChannel>& channels) {
  const auto settings =
      SharedStore::load<YouTubeSettings>(kYouTubeSettingsFile, decodeYouTubeSettings).value_or(YouTubeSettings{});
  const auto web = SharedStore::load<WebSettings>(kWebSettingsFile, decodeWebSettings).value_or(WebSettings{});

  json list = json::array();
  for (const auto& channel : channels) {
    list.push_back({{"key", BlockedChannel::key(channel.handle)}, {"handle", channel.handle}, {"name", channel.name}});
  }
  return json{
      {"ok", true}, {"channels", std::move(list)}, {"settings", dictionaryOf(settings)}, {"web", dictionaryOf(web)}};
}

json SafariWebExtensionHandler::log(const json& message) {
  const auto found = message.find("events");
  // A missing "events" key and any decoding failure both refuse the whole batch, and nothing is
  // stored.
  if (found == message.end()) return failure();
  std::vector<YouTubeEvent> received;
  try {
    received = decodeYouTubeEvents(*found);
  } catch (const std::exception&) {
    return failure();
  }

  auto stored = loadEvents();
  std::unordered_set<Uuid> storedIds;
  storedIds.reserve(stored.size());
  for (const auto& event : stored) storedIds.insert(event.id);
  // The set stays as it was while filtering: two new events with one new id are both kept.
  for (auto& event : received) {
    if (!storedIds.contains(event.id)) stored.push_back(std::move(event));
  }
  if (stored.size() > kMaximumLoggedEvents) {
    // Keeps the newest kMaximumLoggedEvents at the end: with three too many, the three oldest at
    // the front are dropped.
    stored.erase(stored.begin(), stored.end() - static_cast<std::ptrdiff_t>(kMaximumLoggedEvents));
  }
  saveEvents(stored);
  return json{{"ok", true}};
}

json SafariWebExtensionHandler::blockChannel(const json& message) {
  const std::string* handle = textOf(message, "handle");
  if (handle == nullptr) return failure();
  const std::string key = BlockedChannel::key(*handle);
  if (key.empty()) return failure();
  const std::string* nameText = textOf(message, "name");
  const std::string name = nameText != nullptr ? *nameText : std::string();

  auto channels = loadChannels();
  for (const auto& channel : channels) {
    // An already blocked channel gets the current config back, and no event is logged.
    if (BlockedChannel::key(channel.handle) == key) return config();
  }

  const std::string* reasonText = textOf(message, "reason");
  // An empty reason counts as none and takes kDefaultBlockReason.
  const bool hasReason = reasonText != nullptr && !reasonText->empty();
  const auto now = iridane::now();
  channels.push_back(
      BlockedChannel{Uuid::random(), *handle, name, hasReason ? *reasonText : std::string(kDefaultBlockReason), now});
  // Every later "config" reply carries the whole list; one the browser would refuse is never stored.
  if (replySize(configWith(channels)) > NativeMessagingHost::kMaximumReplySize) {
    return json{{"ok", false}, {"error", kTooManyChannels}};
  }
  // The channel is saved before the event is logged; the reply is then reloaded from disk by
  // config().
  SharedStore::save(channels, kBlockedChannelsFile);

  auto events = loadEvents();
  YouTubeEvent event;
  event.id = Uuid::random();
  event.date = now;
  event.kind = YouTubeEvent::Kind::channel;
  event.action = YouTubeEvent::Action::blocage;
  event.channelHandle = *handle;
  event.channelName = name;
  event.text = name.empty() ? *handle : name;
  const std::string* url = textOf(message, "url");
  // Without a url in the message, one is built from the site host and the raw handle.
  event.url = url != nullptr ? *url : "https://www." + std::string(kVideoSiteHost) + "/" + *handle;
  // The reason text follows kBlockEventReason after " : "; without one, a full stop ends it.
  event.reasons = {std::string(kBlockEventReason) + (hasReason ? " : " + *reasonText : std::string("."))};
  events.push_back(std::move(event));
  saveEvents(events);

  return config();
}

}  // namespace iridane
