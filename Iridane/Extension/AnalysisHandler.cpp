/*
 * Answers the analysis host's JSON messages. beginRequest takes the message from the first input
 * item, handle wraps dispatch so that a thrown std::exception becomes a French failure and an
 * integer "id" is echoed, and dispatch sends each "type" to its own method. Reads and writes of
 * the shared settings, channel list, event log and the user's lexicon happen under
 * SharedStore::lock(), and writes are held from load to save. The classifier is built lazily by
 * the factory and rebuilt when UserLexicon::stamp() changes. addExpression and removeExpression
 * also clear the stored stamp, so the next analysis always rebuilds it.
 */
#include "AnalysisHandler.hpp"

#include "Platform/JsonCoding.hpp"
#include "Platform/UnicodeText.hpp"
#include "Shared/SharedStore.hpp"
#include "Shared/YouTubeEventLog.hpp"
#include "Shared/YouTubeShared.hpp"
#include "Sources/Services/LexiconClassifier.hpp"

#include <ctime>
#include <map>

namespace iridane {

namespace {

using nlohmann::json;

// Upper bound for a learned expression, counted by UnicodeText::characterCount on the trimmed
// pattern rather than in bytes.
constexpr std::size_t kMaximumPatternCharacters = 200;

// Every refusal goes through here; handle adds the request's id afterwards, so failures carry it
// too.
json failure(std::string error) { return json{{"ok", false}, {"error", std::move(error)}}; }

// A JSON null counts as absent, so {"limit": null} takes integerOr's fallback just as a missing
// key does.
const json* memberOf(const json& message, std::string_view key) {
  const auto found = message.find(key);
  if (found == message.end() || found->is_null()) return nullptr;
  return &*found;
}

// The start of `text` that fits in `units` UTF-16 code units, cut between code points. The text
// is valid UTF-8 (the JSON reader refuses anything else).
std::string_view cutToUtf16Units(std::string_view text, std::size_t units) {
  std::size_t counted = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below 0xF0
    // three, otherwise four.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Only four-byte sequences lie outside the Basic Multilingual Plane and take a surrogate pair,
    // so they count as two units.
    const std::size_t width = length == 4 ? 2 : 1;
    // Stops before a character that would overflow, so a pair is never split: with units 2, "a😀b"
    // keeps only "a", since the emoji would bring the count to 3.
    if (counted + width > units) break;
    counted += width;
    i += length;
  }
  // The min caps the cut at the text's length, in case a last lead byte claims more bytes than
  // remain.
  return text.substr(0, std::min(i, text.size()));
}

// A whole number at `key`, `fallback` when absent; nothing when present but not a whole number.
std::optional<std::int64_t> integerOr(const json& message, std::string_view key, std::int64_t fallback) {
  const json* value = memberOf(message, key);
  if (value == nullptr) return fallback;
  try {
    // A value that is present but not a whole number reaches the catch and yields nothing, which
    // each caller turns into a failure reply.
    return decodeInteger(*value, std::string(key));
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

// Inclusive at both ends, so 0 and 1 pass; NaN fails both comparisons and is refused.
bool isThreshold(double value) { return value >= 0 && value <= 1; }

WebSettings loadWebSettings() {
  // When the load yields nothing, the reply and the callers use default-constructed settings
  // instead of an error.
  return SharedStore::load<WebSettings>(kWebSettingsFile, decodeWebSettings).value_or(WebSettings{});
}
YouTubeSettings loadYouTubeSettings() {
  return SharedStore::load<YouTubeSettings>(kYouTubeSettingsFile, decodeYouTubeSettings).value_or(YouTubeSettings{});
}
std::vector<BlockedChannel> loadChannels() {
  return SharedStore::load<std::vector<BlockedChannel>>(kBlockedChannelsFile, decodeBlockedChannels)
      .value_or(std::vector<BlockedChannel>{});
}
// No file and an unreadable log both give an empty list.
std::vector<YouTubeEvent> loadEvents() {
  const auto bytes = SharedStore::loadBytes(kYouTubeEventsFile);
  if (!bytes) return {};
  return YouTubeEventLog::read(*bytes).value_or(std::vector<YouTubeEvent>{});
}

// Saves and reads back: the shared store swallows write failures, the popup must not.
template <typename T, typename Decode>
bool saveAndCheck(const T& value, std::string_view name, Decode decode) {
  SharedStore::save(value, name);
  // Needs T to support ==; a false result means the file on disk does not hold what was just
  // written.
  return SharedStore::load<T>(name, decode) == value;
}

std::string savingError(std::string_view what) {
  // The message names the store's folder, so the user knows which permissions to check.
  return "Impossible d'enregistrer " + std::string(what) + " dans " + SharedStore::dir().string() +
         " : vérifie les droits de ce dossier.";
}

// The local calendar day of a moment, "YYYY-MM-DD".
std::string localDay(std::time_t moment) {
  std::tm local{};
  ::localtime_r(&moment, &local);
  // 16 bytes hold the ten characters of "YYYY-MM-DD" plus the terminator.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Local midnight `daysBack` days before today.
std::time_t localMidnight(std::time_t now, std::int64_t daysBack) {
  std::tm local{};
  ::localtime_r(&now, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // The day may go to zero or below; mktime normalizes it, so the 3rd minus 5 days lands at the
  // end of the previous month.
  local.tm_mday -= static_cast<int>(daysBack);
  // -1 lets mktime work out daylight saving for the target date, so a day on the other side of a
  // clock change still maps to local 00:00.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

json entriesJson(const Lexicon& lexicon) { return json(lexicon.entries); }

}  // namespace

AnalysisHandler::AnalysisHandler(ClassifierFactory factory) : factory_(std::move(factory)) {}

void AnalysisHandler::beginRequest(ExtensionContext& context) {
  static const json emptyMessage = json::object();
  const json* message = &emptyMessage;
  const auto& items = context.inputItems();
  // A missing item, a userInfo that is not an object or an absent key all leave the empty object,
  // which dispatch refuses as an unknown message.
  if (!items.empty() && items.front().userInfo.is_object()) {
    const auto found = items.front().userInfo.find(kExtensionMessageKey);
    if (found != items.front().userInfo.end()) message = &*found;
  }
  json userInfo = json::object();
  userInfo.emplace(std::string(kExtensionMessageKey), handle(*message));
  std::vector<ExtensionItem> replies;
  // Exactly one reply item is sent, with the reply under the same key the message came in.
  replies.push_back(ExtensionItem{std::move(userInfo)});
  context.completeRequest(std::move(replies));
}

json AnalysisHandler::handle(const json& message) {
  json reply;
  try {
    reply = message.is_object() ? dispatch(message) : failure(std::string(kUnknownMessage));
  } catch (const std::exception&) {
    reply = failure("Une erreur inattendue a empêché l'hôte d'analyse de répondre.");
  }
  if (message.is_object()) {
    const auto id = message.find("id");
    // Only an integer id, signed or unsigned, is echoed; a string or fractional id is dropped.
    if (id != message.end() && (id->is_number_integer() || id->is_number_unsigned())) reply["id"] = *id;
  }
  return reply;
}

json AnalysisHandler::dispatch(const json& message) {
  const json* typeValue = memberOf(message, "type");
  if (typeValue == nullptr || !typeValue->is_string()) return failure(std::string(kUnknownMessage));
  const auto& type = typeValue->get_ref<const std::string&>();
  if (type == "analyze") return analyze(message);
  if (type == "getSettings") return getSettings();
  if (type == "setWebSettings") return setWebSettings(message);
  if (type == "setYouTubeSettings") return setYouTubeSettings(message);
  if (type == "channels") return channels();
  if (type == "unblockChannel") return unblockChannel(message);
  if (type == "journal") return journal(message);
  if (type == "stats") return stats(message);
  if (type == "expressions") return expressions();
  if (type == "addExpression") return addExpression(message);
  if (type == "removeExpression") return removeExpression(message);
  return failure(std::string(kUnknownMessage));
}

const ToxicityClassifier& AnalysisHandler::classifier() {
  // The stamp is read before the file is loaded, so a change made during loading leaves an older
  // stamp and brings another rebuild next time.
  const auto stamp = UserLexicon::stamp();
  if (!classifier_ || classifierStamp_ != stamp) {
    Lexicon user;
    try {
      user = UserLexicon::load();
    } catch (const UserLexicon::Error&) {
      // A broken file of the user's is reported where it is edited; analysis goes on without it.
    }
    // After a load error, the factory receives a default-constructed Lexicon, and that classifier
    // is kept until the stamp changes.
    classifier_ = factory_(user);
    classifierStamp_ = stamp;
  }
  return *classifier_;
}

json AnalysisHandler::analyze(const json& message) {
  const json* texts = memberOf(message, "texts");
  if (texts == nullptr || !texts->is_array()) return failure("La demande d'analyse doit contenir une liste de textes.");
  if (texts->size() > kMaximumBatch) {
    return failure("Trop de textes dans une seule demande : " + std::to_string(kMaximumBatch) + " au plus.");
  }
  // Every element is checked before any is judged, so one non-string fails the whole batch and
  // nothing is analysed.
  for (const auto& text : *texts) {
    if (!text.is_string()) return failure("Chaque élément à analyser doit être un texte.");
  }
  const auto& judge = classifier();
  json results = json::array();
  for (const auto& text : *texts) {
    // Each text is cut at kMaximumTextUnits UTF-16 units before classification, so the caller's
    // offsets stay in step with the page scripts.
    const auto detections = judge.analyze(cutToUtf16Units(text.get_ref<const std::string&>(), kMaximumTextUnits));
    json list = json::array();
    for (const auto& detection : detections) {
      list.push_back(
          {{"category", toString(detection.category)}, {"score", detection.score}, {"trigger", detection.trigger}});
    }
    // One array per text, in the request's order; a text with no detection gets an empty array.
    results.push_back(std::move(list));
  }
  return json{{"ok", true}, {"results", std::move(results)}};
}

json AnalysisHandler::getSettings() {
  const auto lock = SharedStore::lock();
  // The lock keeps both files from changing between the two reads.
  return json{{"ok", true}, {"web", loadWebSettings()}, {"youtube", loadYouTubeSettings()}};
}

json AnalysisHandler::setWebSettings(const json& message) {
  const json* value = memberOf(message, "web");
  WebSettings settings;
  try {
    if (value == nullptr) throw DecodingError("les réglages manquent", "web");
    // The stored form is read leniently, but the popup always sends every key.
    const ObjectReader reader(*value, "web");
    // These keys are required here even though decodeWebSettings fills in missing ones, so a
    // partial update is refused rather than reset to defaults.
    for (const auto* key : {"enabled", "maskThreshold", "logToJournal"}) reader.required(key);
    settings = decodeWebSettings(*value);
  } catch (const DecodingError& error) {
    return failure("Réglages du web invalides : " + std::string(error.what()) + ".");
  }
  // The range is checked before the lock is taken, so an out-of-range threshold writes nothing.
  if (!isThreshold(settings.maskThreshold)) return failure("Le seuil de masquage doit être compris entre 0 et 1.");
  const auto lock = SharedStore::lock();
  if (!saveAndCheck(settings, kWebSettingsFile, decodeWebSettings)) return failure(savingError("les réglages du web"));
  // The reply carries the settings as read back from disk, not the request's copy.
  return json{{"ok", true}, {"web", loadWebSettings()}};
}

json AnalysisHandler::setYouTubeSettings(const json& message) {
  const json* value = memberOf(message, "youtube");
  YouTubeSettings settings;
  try {
    if (value == nullptr) throw DecodingError("les réglages manquent", "youtube");
    // Unlike the web settings, no keys are required here: missing ones are decoded as
    // decodeYouTubeSettings allows.
    settings = decodeYouTubeSettings(*value);
  } catch (const DecodingError& error) {
    return failure("Réglages YouTube invalides : " + std::string(error.what()) + ".");
  }
  if (!isThreshold(settings.maskThreshold)) return failure("Le seuil de masquage doit être compris entre 0 et 1.");
  const auto lock = SharedStore::lock();
  if (!saveAndCheck(settings, kYouTubeSettingsFile, decodeYouTubeSettings)) {
    return failure(savingError("les réglages YouTube"));
  }
  return json{{"ok", true}, {"youtube", loadYouTubeSettings()}};
}

json AnalysisHandler::channels() {
  const auto lock = SharedStore::lock();
  return json{{"ok", true}, {"channels", loadChannels()}};
}

json AnalysisHandler::unblockChannel(const json& message) {
  const json* value = memberOf(message, "key");
  if (value == nullptr || !value->is_string()) return failure("Indique la chaîne à débloquer.");
  // Both the request and the stored handles go through BlockedChannel::key, so two spellings with
  // the same key match.
  const std::string key = BlockedChannel::key(value->get_ref<const std::string&>());
  if (key.empty()) return failure("Indique la chaîne à débloquer.");

  const auto lock = SharedStore::lock();
  auto list = loadChannels();
  const auto removed =
      std::erase_if(list, [&](const BlockedChannel& channel) { return BlockedChannel::key(channel.handle) == key; });
  // When nothing matched, no file is written and the reply still succeeds, with the current list.
  if (removed > 0 && !saveAndCheck(list, kBlockedChannelsFile, decodeBlockedChannels)) {
    return failure(savingError("la liste des chaînes bloquées"));
  }
  return json{{"ok", true}, {"channels", list}};
}

json AnalysisHandler::journal(const json& message) {
  const auto limit = integerOr(message, "limit", kDefaultJournalLimit);
  // A limit of 0 passes and returns an empty list; a negative or non-integer limit fails.
  if (!limit || *limit < 0) return failure("Le nombre d'événements demandé doit être un entier positif.");
  std::vector<YouTubeEvent> events;
  {
    const auto lock = SharedStore::lock();
    // The lock covers only the read; the reply is built after it is released.
    events = loadEvents();
  }
  json list = json::array();
  // The log message appends new events at the end, so walking from the back lists newest first,
  // stopping at limit.
  for (auto event = events.rbegin(); event != events.rend() && static_cast<std::int64_t>(list.size()) < *limit;
       ++event) {
    list.push_back(*event);
  }
  return json{{"ok", true}, {"events", std::move(list)}};
}

json AnalysisHandler::stats(const json& message) {
  const auto days = integerOr(message, "days", kDefaultStatsDays);
  if (!days || *days < 1 || *days > kMaximumStatsDays) {
    return failure("La période des statistiques doit compter de 1 à " + std::to_string(kMaximumStatsDays) + " jours.");
  }
  std::vector<YouTubeEvent> events;
  {
    const auto lock = SharedStore::lock();
    events = loadEvents();
  }
  const std::time_t now = std::time(nullptr);
  // The period starts at local midnight days-1 days back: days = 1 starts today at 00:00.
  const std::time_t start = localMidnight(now, *days - 1);
  // Every day of the period, oldest first, so the popup draws empty days too.
  std::map<std::string, int> byDay;
  // byDay is prefilled with one zero per day; its "YYYY-MM-DD" keys sort chronologically in the
  // std::map.
  for (std::int64_t back = *days - 1; back >= 0; --back) byDay.emplace(localDay(localMidnight(now, back)), 0);
  std::map<std::string, int> byCategory;
  for (const auto& event : events) {
    const std::time_t moment = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(event.date));
    // Events up to one day after now still count; any older than the start or later than that are
    // skipped.
    if (moment < start || moment > now + 86400) continue;
    // Only masking and blocking actions are counted; other actions are ignored.
    if (event.action != YouTubeEvent::Action::masque && event.action != YouTubeEvent::Action::blocage) continue;
    const auto day = byDay.find(localDay(moment));
    // An event dated after today matches no prefilled day, so it adds nothing here but still
    // counts by category below.
    if (day != byDay.end()) ++day->second;
    // Channel blocks carry no category: they count by day only.
    if (event.category) ++byCategory[*event.category];
  }
  return json{{"ok", true}, {"byCategory", byCategory}, {"byDay", byDay}};
}

json AnalysisHandler::expressions() {
  try {
    const auto lock = SharedStore::lock();
    // The lock is held while the lexicon file is read; a load error returns the UserLexicon
    // message unchanged.
    return json{{"ok", true}, {"entries", entriesJson(UserLexicon::load())}};
  } catch (const UserLexicon::Error& error) {
    return failure(error.what());
  }
}

json AnalysisHandler::addExpression(const json& message) {
  const json* patternValue = memberOf(message, "pattern");
  if (patternValue == nullptr || !patternValue->is_string()) return failure("Écris l'expression à apprendre.");
  // The pattern is trimmed before the empty and length checks, so "   " counts as empty.
  const std::string pattern = UnicodeText::trimmed(patternValue->get_ref<const std::string&>());
  if (pattern.empty()) return failure("Écris l'expression à apprendre.");
  if (UnicodeText::characterCount(pattern) > kMaximumPatternCharacters) {
    return failure("L'expression est trop longue : " + std::to_string(kMaximumPatternCharacters) +
                   " caractères au plus.");
  }
  const json* categoryValue = memberOf(message, "category");
  const auto category = categoryValue != nullptr && categoryValue->is_string()
                            ? categoryFromString(categoryValue->get_ref<const std::string&>())
                            : std::nullopt;
  if (!category) return failure("Choisis une catégorie de la liste.");
  const json* weightValue = memberOf(message, "weight");
  // Only a JSON number in [0, 1] is accepted; a numeric string is refused.
  if (weightValue == nullptr || !weightValue->is_number() || !isThreshold(weightValue->get<double>())) {
    return failure("Le poids doit être un nombre entre 0 et 1.");
  }
  const Lexicon::Entry entry{pattern, *category, weightValue->get<double>(), std::nullopt};
  // The same construction as the classifier's tells whether the expression can ever match.
  const LexiconClassifier check(Lexicon{"1", "", {entry}, {}});
  if (!check.problems().empty()) {
    return failure("Cette expression ne peut pas être reconnue : " + check.problems().front().reason);
  }

  try {
    const auto lock = SharedStore::lock();
    auto lexicon = UserLexicon::load();
    // A duplicate is the same pattern and category in a non-regex entry; adding it again updates
    // the weight in place, so the list keeps one entry.
    const auto same = std::find_if(lexicon.entries.begin(), lexicon.entries.end(), [&](const Lexicon::Entry& existing) {
      return existing.pattern == entry.pattern && existing.category == entry.category &&
             !existing.regex.value_or(false);
    });
    if (same != lexicon.entries.end()) {
      same->weight = entry.weight;
    } else {
      lexicon.entries.push_back(entry);
    }
    // The lexicon's update date is refreshed on every save, including a weight-only change.
    lexicon.updatedAt = SharedStore::encodeDate(now());
    UserLexicon::save(lexicon);
    // Clearing the stamp forces a rebuild on the next analysis even if UserLexicon::stamp() does
    // not see the change.
    classifierStamp_.reset();
    return json{{"ok", true}, {"entries", entriesJson(lexicon)}};
  } catch (const UserLexicon::Error& error) {
    return failure(error.what());
  }
}

json AnalysisHandler::removeExpression(const json& message) {
  const auto index = integerOr(message, "index", -1);
  // The index is a position in the entries array sent in earlier replies; a missing or negative
  // one is refused.
  if (!index || *index < 0) return failure("Indique l'expression à retirer.");
  try {
    const auto lock = SharedStore::lock();
    auto lexicon = UserLexicon::load();
    // An index past the end means the file changed since the popup listed it, so nothing is
    // removed.
    if (*index >= static_cast<std::int64_t>(lexicon.entries.size())) {
      return failure("Cette expression n'existe plus : la liste a changé, rouvre-la.");
    }
    lexicon.entries.erase(lexicon.entries.begin() + *index);
    lexicon.updatedAt = SharedStore::encodeDate(now());
    UserLexicon::save(lexicon);
    classifierStamp_.reset();
    return json{{"ok", true}, {"entries", entriesJson(lexicon)}};
  } catch (const UserLexicon::Error& error) {
    return failure(error.what());
  }
}

}  // namespace iridane
