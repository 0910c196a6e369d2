/*
 * Gives the shared records their JSON forms and readers, and the channel key. Enum names come from
 * two compile-time tables that serve both the string helpers and the decoders. Each to_json builds
 * a nlohmann object. Each decoder reads through ObjectReader and passes dates to SharedStore's
 * rule, so every file reads dates the same way. decodeYouTubeEvent() holds the rules that
 * YouTubeEventLog's quick reader repeats by hand, so a change to one must go into the other.
 */
#include "YouTubeShared.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/JsonCoding.hpp"
#include "Platform/UnicodeText.hpp"
#include "SharedStore.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>

namespace iridane {

namespace {

// The same table serves toString(), kindFromString() and kKinds.decode() below, so each name is
// spelled once.
constexpr auto kKinds =
    makeEnumNames<YouTubeEvent::Kind>(std::pair{YouTubeEvent::Kind::video, std::string_view("video")},
                                      std::pair{YouTubeEvent::Kind::comment, std::string_view("comment")},
                                      std::pair{YouTubeEvent::Kind::channel, std::string_view("channel")},
                                      std::pair{YouTubeEvent::Kind::web, std::string_view("web")});

constexpr auto kActions =
    makeEnumNames<YouTubeEvent::Action>(std::pair{YouTubeEvent::Action::masque, std::string_view("masque")},
                                        std::pair{YouTubeEvent::Action::blocage, std::string_view("blocage")});

}  // namespace

std::string_view toString(YouTubeEvent::Kind kind) { return kKinds.name(kind); }
std::string_view toString(YouTubeEvent::Action action) { return kActions.name(action); }
std::optional<YouTubeEvent::Kind> kindFromString(std::string_view text) { return kKinds.parse(text); }
std::optional<YouTubeEvent::Action> actionFromString(std::string_view text) { return kActions.parse(text); }

std::string BlockedChannel::key(std::string_view reference) {
  // Trimming comes before lower-casing; the root locale keeps the result independent of the user's
  // language.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(UnicodeText::trimmed(reference));
  text.toLower(icu::Locale::getRoot());

  std::string key;
  text.toUTF8String(key);
  const std::string hostPath = std::string(kVideoSiteHost) + "/";
  for (const std::string_view prefix :
       {std::string_view("https://"), std::string_view("http://"), std::string_view("www."), std::string_view("m."),
        std::string_view(hostPath), std::string_view("channel/"), std::string_view("c/"), std::string_view("@")}) {
    // starts_with compares bytes after lower-casing, so the prefixes must be written in lower
    // case.
    if (key.starts_with(prefix)) key.erase(0, prefix.size());
  }
  // Whatever follows the first "/" or "?" is dropped: "@Foo/videos?x=1" keys as "foo".
  const auto cut = key.find_first_of("/?");
  if (cut != std::string::npos) key.erase(cut);
  return key;
}

ExtensionContact ExtensionContact::current() {
  // The version falls back to "?" when the main bundle has no CFBundleShortVersionString.
  return ExtensionContact{now(), SharedStore::groupID(),
                          Bundle::main().string("CFBundleShortVersionString").value_or("?")};
}

void to_json(nlohmann::json& json, const WebSettings& value) {
  // nlohmann keeps object keys sorted, so dumped files list keys alphabetically, not in this
  // order.
  json = {{"enabled", value.enabled}, {"maskThreshold", value.maskThreshold}, {"logToJournal", value.logToJournal}};
}

void to_json(nlohmann::json& json, const YouTubeSettings& value) {
  json = {{"enabled", value.enabled},           {"hideBlockedChannels", value.hideBlockedChannels},
          {"filterTitles", value.filterTitles}, {"filterComments", value.filterComments},
          {"hideShorts", value.hideShorts},     {"maskThreshold", value.maskThreshold}};
}

void to_json(nlohmann::json& json, const BlockedChannel& value) {
  json = {{"id", value.id.string()},
          {"handle", value.handle},
          {"name", value.name},
          {"reason", value.reason},
          {"addedAt", SharedStore::encodeDate(value.addedAt)}};
}

void to_json(nlohmann::json& json, const YouTubeEvent& value) {
  json = {{"id", value.id.string()},
          {"date", SharedStore::encodeDate(value.date)},
          {"kind", toString(value.kind)},
          {"action", toString(value.action)},
          {"channelHandle", value.channelHandle},
          {"channelName", value.channelName},
          {"text", value.text},
          {"url", value.url},
          {"reasons", value.reasons}};
  // Absent optionals leave their keys out instead of writing null.
  if (value.category) json["category"] = *value.category;
  if (value.score) json["score"] = *value.score;
}

void to_json(nlohmann::json& json, const ExtensionContact& value) {
  json = {{"date", SharedStore::encodeDate(value.date)}, {"groupID", value.groupID}, {"version", value.version}};
}

WebSettings decodeWebSettings(const nlohmann::json& json) {
  const ObjectReader reader(json);
  WebSettings settings;
  // Each key falls back to the member's default from the struct, so a missing key keeps, for
  // example, maskThreshold at 0.5.
  settings.enabled = reader.optionalBoolean("enabled").value_or(settings.enabled);
  settings.maskThreshold = reader.optionalNumber("maskThreshold").value_or(settings.maskThreshold);
  settings.logToJournal = reader.optionalBoolean("logToJournal").value_or(settings.logToJournal);
  return settings;
}

YouTubeSettings decodeYouTubeSettings(const nlohmann::json& json) {
  const ObjectReader reader(json);
  // Braced initialisers run left to right, so keys are checked in declaration order and the first
  // bad one is the one reported.
  return YouTubeSettings{reader.boolean("enabled"),      reader.boolean("hideBlockedChannels"),
                         reader.boolean("filterTitles"), reader.boolean("filterComments"),
                         reader.boolean("hideShorts"),   reader.number("maskThreshold")};
}

BlockedChannel decodeBlockedChannel(const nlohmann::json& json, const std::string& path) {
  const ObjectReader reader(json, path);
  // Each reader is given its key's path for its DecodingError.
  return BlockedChannel{decodeUuid(reader.required("id"), reader.pathTo("id")), reader.string("handle"),
                        reader.string("name"), reader.string("reason"),
                        SharedStore::decodeDate(reader.required("addedAt"), reader.pathTo("addedAt"))};
}

YouTubeEvent decodeYouTubeEvent(const nlohmann::json& json, const std::string& path) {
  const ObjectReader reader(json, path);
  YouTubeEvent event;
  // The statements run in order, so the first failing field ends the read with its own path.
  event.id = decodeUuid(reader.required("id"), reader.pathTo("id"));
  event.date = SharedStore::decodeDate(reader.required("date"), reader.pathTo("date"));
  event.kind = kKinds.decode(reader.required("kind"), reader.pathTo("kind"));
  event.action = kActions.decode(reader.required("action"), reader.pathTo("action"));
  event.channelHandle = reader.string("channelHandle");
  event.channelName = reader.string("channelName");
  event.text = reader.string("text");
  event.url = reader.string("url");
  event.category = reader.optionalString("category");
  event.score = reader.optionalNumber("score");
  event.reasons = reader.strings("reasons");
  return event;
}

ExtensionContact decodeExtensionContact(const nlohmann::json& json) {
  const ObjectReader reader(json);
  return ExtensionContact{SharedStore::decodeDate(reader.required("date"), reader.pathTo("date")),
                          reader.string("groupID"), reader.string("version")};
}

std::vector<BlockedChannel> decodeBlockedChannels(const nlohmann::json& json) {
  // Each element is decoded with the path that decodeArray gives it.
  return decodeArray(json, {}, [](const nlohmann::json& element, const std::string& path) {
    return decodeBlockedChannel(element, path);
  });
}

std::vector<YouTubeEvent> decodeYouTubeEvents(const nlohmann::json& json) {
  return decodeArray(json, {}, [](const nlohmann::json& element, const std::string& path) {
    return decodeYouTubeEvent(element, path);
  });
}

}  // namespace iridane
