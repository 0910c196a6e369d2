/*
 * Maps every enumeration to the raw text used in stored JSON and back, and encodes and decodes the
 * stored records. Each decoder reads its object through an ObjectReader built with the value's
 * path. For a nested value (an entry's author, its detections, a figure's facts) it passes
 * `reader.pathTo(key)`, so the path grows with each level. Encoders write every required key and
 * add optional keys only when they hold a value, matching the optional reads of the decoders.
 */
#include "Models.hpp"

namespace iridane {

namespace {

using nlohmann::json;
using SV = std::string_view;

// Each raw text equals the enumerator's own spelling. Stored records are decoded by matching this
// text, so renaming an entry stops older stored data from decoding.
constexpr auto kCategories = makeEnumNames<Category>(
    std::pair{Category::racisme, SV("racisme")}, std::pair{Category::antisemitisme, SV("antisemitisme")},
    std::pair{Category::islamophobie, SV("islamophobie")}, std::pair{Category::sexisme, SV("sexisme")},
    std::pair{Category::homophobie, SV("homophobie")},
    std::pair{Category::harcelementSexuel, SV("harcelementSexuel")},
    std::pair{Category::validisme, SV("validisme")}, std::pair{Category::grossophobie, SV("grossophobie")},
    std::pair{Category::insulte, SV("insulte")}, std::pair{Category::haine, SV("haine")},
    std::pair{Category::menace, SV("menace")}, std::pair{Category::arnaque, SV("arnaque")},
    std::pair{Category::desinformation, SV("desinformation")},
    std::pair{Category::climatoscepticisme, SV("climatoscepticisme")},
    std::pair{Category::hostilitePolitique, SV("hostilitePolitique")});

// `toString` and `filterPolicyFromString` both use this table, so the two directions always agree.
constexpr auto kFilterPolicies = makeEnumNames<FilterPolicy>(std::pair{FilterPolicy::bloquer, SV("bloquer")},
                                                             std::pair{FilterPolicy::masquer, SV("masquer")},
                                                             std::pair{FilterPolicy::demander, SV("demander")});

// The journal's action names: an entry stores one of these three texts under "action".
constexpr auto kActionKinds = makeEnumNames<ActionKind>(std::pair{ActionKind::masque, SV("masque")},
                                                        std::pair{ActionKind::sourdine, SV("sourdine")},
                                                        std::pair{ActionKind::blocage, SV("blocage")});

// The journal entry status is written and read under "status" through this table.
constexpr auto kStatuses = makeEnumNames<JournalEntry::Status>(std::pair{JournalEntry::Status::actif, SV("actif")},
                                                               std::pair{JournalEntry::Status::annule, SV("annule")},
                                                               std::pair{JournalEntry::Status::confirme, SV("confirme")});

// The watch policy of a public figure, stored under "policy".
constexpr auto kFigurePolicies = makeEnumNames<PublicFigure::Policy>(
    std::pair{PublicFigure::Policy::aucune, SV("aucune")}, std::pair{PublicFigure::Policy::vigilance, SV("vigilance")},
    std::pair{PublicFigure::Policy::blocageAuPremierPropos, SV("blocageAuPremierPropos")});

// The kind of a documented fact, stored under "kind".
constexpr auto kFactKinds = makeEnumNames<Fact::Kind>(
    std::pair{Fact::Kind::condamnationDefinitive, SV("condamnationDefinitive")},
    std::pair{Fact::Kind::affaireEnCours, SV("affaireEnCours")},
    std::pair{Fact::Kind::declarationPublique, SV("declarationPublique")});

// A journal entry records where its post came from with this text under "postSource".
// `kSources.decode` returns a plain Source, whereas `sourceFromString` returns an optional.
constexpr auto kSources = makeEnumNames<FeedPost::Source>(
    std::pair{FeedPost::Source::timeline, SV("timeline")}, std::pair{FeedPost::Source::reply, SV("reply")},
    std::pair{FeedPost::Source::mention, SV("mention")}, std::pair{FeedPost::Source::quote, SV("quote")},
    std::pair{FeedPost::Source::youtubeVideo, SV("youtubeVideo")},
    std::pair{FeedPost::Source::youtubeComment, SV("youtubeComment")},
    std::pair{FeedPost::Source::youtubeChannel, SV("youtubeChannel")}, std::pair{FeedPost::Source::web, SV("web")});

// Writes the key only when the optional holds a value, so an empty field is left out rather than
// written as null.
template <typename T>
void putOptional(json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

// The array under `key` is required, even when it is empty. Each element is handed to `decode`
// together with a path that `decodeArray` derives from the key's path.
template <typename T, typename Decode>
std::vector<T> decodeList(const ObjectReader& reader, std::string_view key, Decode decode) {
  return decodeArray(reader.required(key), reader.pathTo(key),
                     [&](const json& element, const std::string& path) { return decode(element, path); });
}

}  // namespace

// Each enumeration has one table serving both `toString` and its `FromString` function. For
// example, `toString(Category::insulte)` gives "insulte", and `categoryFromString("insulte")`
// gives it back.
std::string_view toString(Category value) { return kCategories.name(value); }
std::string_view toString(FilterPolicy value) { return kFilterPolicies.name(value); }
std::string_view toString(ActionKind value) { return kActionKinds.name(value); }
std::string_view toString(JournalEntry::Status value) { return kStatuses.name(value); }
std::string_view toString(Fact::Kind value) { return kFactKinds.name(value); }
std::string_view toString(PublicFigure::Policy value) { return kFigurePolicies.name(value); }
std::string_view toString(FeedPost::Source value) { return kSources.name(value); }
std::optional<Category> categoryFromString(std::string_view text) { return kCategories.parse(text); }
std::optional<FilterPolicy> filterPolicyFromString(std::string_view text) { return kFilterPolicies.parse(text); }
std::optional<ActionKind> actionKindFromString(std::string_view text) { return kActionKinds.parse(text); }
std::optional<Fact::Kind> factKindFromString(std::string_view text) { return kFactKinds.parse(text); }
std::optional<FeedPost::Source> sourceFromString(std::string_view text) { return kSources.parse(text); }

// Unlike `categoryFromString`, this takes a JSON value and its path. The Detection and
// FlaggedDomain decoders use it.
Category decodeCategory(const json& value, const std::string& path) { return kCategories.decode(value, path); }

// `accountCreatedAt` goes through `encodeDate` to become ISO 8601 text, so it cannot use
// `putOptional`. An author with only did and handle is encoded as an object with exactly those two
// keys.
void to_json(json& out, const Author& value) {
  out = {{"did", value.did}, {"handle", value.handle}};
  putOptional(out, "displayName", value.displayName);
  if (value.accountCreatedAt) out["accountCreatedAt"] = encodeDate(*value.accountCreatedAt);
  putOptional(out, "followsMe", value.followsMe);
  putOptional(out, "iFollow", value.iFollow);
  putOptional(out, "hasAvatar", value.hasAvatar);
  putOptional(out, "followersCount", value.followersCount);
  putOptional(out, "avatarURL", value.avatarURL);
}

// did and handle are required strings. Every other key may be absent, which leaves its optional
// empty. `accountCreatedAt` is decoded as a date only when `optional` finds it.
Author decodeAuthor(const json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  Author author;
  author.did = reader.string("did");
  author.handle = reader.string("handle");
  author.displayName = reader.optionalString("displayName");
  if (const auto* date = reader.optional("accountCreatedAt")) {
    author.accountCreatedAt = decodeDate(*date, reader.pathTo("accountCreatedAt"));
  }
  author.followsMe = reader.optionalBoolean("followsMe");
  author.iFollow = reader.optionalBoolean("iFollow");
  author.hasAvatar = reader.optionalBoolean("hasAvatar");
  author.followersCount = reader.optionalInteger("followersCount");
  author.avatarURL = reader.optionalString("avatarURL");
  return author;
}

// The category goes out as its raw text, so insulte becomes "insulte". Score and trigger are
// written as they are.
void to_json(json& out, const Detection& value) {
  out = {{"category", toString(value.category)}, {"score", value.score}, {"trigger", value.trigger}};
}

// The elements of a braced initialiser are evaluated in order, so category, score and trigger are
// read in that sequence. All three keys are required.
Detection decodeDetection(const json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  return Detection{decodeCategory(reader.required("category"), reader.pathTo("category")), reader.number("score"),
                   reader.string("trigger")};
}

// id is written as the Uuid's string and date as ISO text. author and detections go through the
// encoders in this file, and each enumeration as its raw text. `blockRecordURI` and `needsReview`
// are added only when set.
void to_json(json& out, const JournalEntry& value) {
  out = {{"id", value.id.string()},
         {"date", encodeDate(value.date)},
         {"author", value.author},
         {"postURI", value.postURI},
         {"postText", value.postText},
         {"postSource", toString(value.postSource)},
         {"action", toString(value.action)},
         {"detections", value.detections},
         {"reasons", value.reasons},
         {"isStrike", value.isStrike},
         {"status", toString(value.status)}};
  putOptional(out, "blockRecordURI", value.blockRecordURI);
  putOptional(out, "needsReview", value.needsReview);
}

// Every key except `blockRecordURI` and `needsReview` is required. The random id and the current
// date that the struct starts with are overwritten by the stored values, so an entry read back
// keeps its identity and date.
JournalEntry decodeJournalEntry(const json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  JournalEntry entry;
  entry.id = decodeUuid(reader.required("id"), reader.pathTo("id"));
  entry.date = decodeDate(reader.required("date"), reader.pathTo("date"));
  entry.author = decodeAuthor(reader.required("author"), reader.pathTo("author"));
  entry.postURI = reader.string("postURI");
  entry.postText = reader.string("postText");
  entry.postSource = kSources.decode(reader.required("postSource"), reader.pathTo("postSource"));
  entry.action = kActionKinds.decode(reader.required("action"), reader.pathTo("action"));
  // Each detection is decoded with its own path under "detections".
  entry.detections = decodeList<Detection>(reader, "detections", decodeDetection);
  entry.reasons = reader.strings("reasons");
  entry.blockRecordURI = reader.optionalString("blockRecordURI");
  entry.isStrike = reader.boolean("isStrike");
  entry.needsReview = reader.optionalBoolean("needsReview");
  entry.status = kStatuses.decode(reader.required("status"), reader.pathTo("status"));
  return entry;
}

// juridiction is always written, as an empty string when there is none.
void to_json(json& out, const Fact& value) {
  out = {{"id", value.id.string()},         {"kind", toString(value.kind)},
         {"summary", value.summary},        {"date", encodeDate(value.date)},
         {"juridiction", value.juridiction}, {"sourceURL", value.sourceURL},
         {"validated", value.validated}};
}

// All seven keys are required, including `validated`.
Fact decodeFact(const json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  Fact fact;
  fact.id = decodeUuid(reader.required("id"), reader.pathTo("id"));
  fact.kind = kFactKinds.decode(reader.required("kind"), reader.pathTo("kind"));
  fact.summary = reader.string("summary");
  fact.date = decodeDate(reader.required("date"), reader.pathTo("date"));
  fact.juridiction = reader.string("juridiction");
  fact.sourceURL = reader.string("sourceURL");
  fact.validated = reader.boolean("validated");
  return fact;
}

// facts nest as a full array of Fact objects, each encoded with its own id and date.
void to_json(json& out, const PublicFigure& value) {
  out = {{"id", value.id.string()}, {"name", value.name},
         {"handles", value.handles}, {"facts", value.facts},
         {"policy", toString(value.policy)}, {"notes", value.notes}};
}

// handles is read as a string array, and facts are read one by one with `decodeFact`, each under
// its own path within "facts".
PublicFigure decodePublicFigure(const json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  PublicFigure figure;
  figure.id = decodeUuid(reader.required("id"), reader.pathTo("id"));
  figure.name = reader.string("name");
  figure.handles = reader.strings("handles");
  figure.facts = decodeList<Fact>(reader, "facts", decodeFact);
  figure.policy = kFigurePolicies.decode(reader.required("policy"), reader.pathTo("policy"));
  figure.notes = reader.string("notes");
  return figure;
}

// category is written with the same raw text as a detection's category.
void to_json(json& out, const FlaggedDomain& value) {
  out = {{"id", value.id.string()}, {"domain", value.domain},       {"category", toString(value.category)},
         {"note", value.note},      {"sourceURL", value.sourceURL}, {"validated", value.validated}};
}

// Every key is required, and category must be one of the category names.
FlaggedDomain decodeFlaggedDomain(const json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  FlaggedDomain domain;
  domain.id = decodeUuid(reader.required("id"), reader.pathTo("id"));
  domain.domain = reader.string("domain");
  domain.category = decodeCategory(reader.required("category"), reader.pathTo("category"));
  domain.note = reader.string("note");
  domain.sourceURL = reader.string("sourceURL");
  domain.validated = reader.boolean("validated");
  return domain;
}

}  // namespace iridane
