#pragma once
// The moderation engine's records: the posts and authors it analyses, the classifiers' hits,
// the fifteen hate and abuse categories, and the journal, public figures and flagged domains
// it keeps. Stored records have strict JSON forms; enumerations travel as their raw text.

#include "Platform/Iso8601.hpp"
#include "Platform/JsonCoding.hpp"
#include "Platform/Uuid.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iridane {

enum class Category {
  racisme,
  antisemitisme,
  islamophobie,
  sexisme,
  homophobie,
  harcelementSexuel,
  validisme,
  grossophobie,
  insulte,
  haine,
  menace,
  arnaque,
  desinformation,
  climatoscepticisme,
  hostilitePolitique,
};

enum class FilterPolicy { bloquer, masquer, demander };
enum class ActionKind { masque, sourdine, blocage };

inline constexpr std::array kAllCategories{
    Category::racisme,        Category::antisemitisme,     Category::islamophobie, Category::sexisme,
    Category::homophobie,     Category::harcelementSexuel, Category::validisme,    Category::grossophobie,
    Category::insulte,        Category::haine,             Category::menace,       Category::arnaque,
    Category::desinformation, Category::climatoscepticisme, Category::hostilitePolitique,
};
inline constexpr std::array kAllFilterPolicies{FilterPolicy::bloquer, FilterPolicy::masquer, FilterPolicy::demander};

std::string_view toString(Category value);
std::string_view toString(FilterPolicy value);
std::string_view toString(ActionKind value);
std::optional<Category> categoryFromString(std::string_view text);
std::optional<FilterPolicy> filterPolicyFromString(std::string_view text);
std::optional<ActionKind> actionKindFromString(std::string_view text);

// A social-network account as the engine sees it. Absent optionals mean "not known".
struct Author {
  std::string did;
  std::string handle;
  std::optional<std::string> displayName;
  std::optional<Date> accountCreatedAt;
  std::optional<bool> followsMe;
  std::optional<bool> iFollow;
  std::optional<bool> hasAvatar;
  std::optional<std::int64_t> followersCount;
  std::optional<std::string> avatarURL;

  friend bool operator==(const Author&, const Author&) = default;
};

// One post (or piece of content) to analyse. No JSON form.
struct FeedPost {
  enum class Source { timeline, reply, mention, quote, youtubeVideo, youtubeComment, youtubeChannel, web };

  struct PostImage {
    std::string thumb;
    std::string alt;
    friend bool operator==(const PostImage&, const PostImage&) = default;
  };

  struct LinkCard {
    std::string uri;
    std::string title;
    std::string description;
    std::optional<std::string> thumb;
    friend bool operator==(const LinkCard&, const LinkCard&) = default;
  };

  std::string id;  // the post's record URI
  std::string cid;
  Author author;
  std::string text;
  Date createdAt;
  Source source = Source::timeline;
  std::vector<std::string> links;
  std::vector<PostImage> images;
  std::optional<LinkCard> linkCard;
  std::int64_t replyCount = 0;
  std::int64_t repostCount = 0;
  std::int64_t likeCount = 0;
  std::optional<std::string> myLikeURI;
  std::optional<std::string> myRepostURI;
  std::optional<std::string> rootURI;
  std::optional<std::string> rootCID;

  friend bool operator==(const FeedPost&, const FeedPost&) = default;
};

std::string_view toString(FeedPost::Source value);
std::optional<FeedPost::Source> sourceFromString(std::string_view text);

// One classifier hit.
struct Detection {
  Category category = Category::insulte;
  double score = 0;     // 0 to 1 whenever the lexicon weights and the model ceiling are
  std::string trigger;  // what set it off: the matched words, or the model's sentence

  friend bool operator==(const Detection&, const Detection&) = default;
};

// One moderation action recorded in the journal.
struct JournalEntry {
  enum class Status { actif, annule, confirme };

  Uuid id = Uuid::random();
  Date date = now();
  Author author;
  std::string postURI;
  std::string postText;
  FeedPost::Source postSource = FeedPost::Source::timeline;
  ActionKind action = ActionKind::masque;
  std::vector<Detection> detections;
  std::vector<std::string> reasons;
  std::optional<std::string> blockRecordURI;  // so that the block can be undone
  bool isStrike = false;
  std::optional<bool> needsReview;
  Status status = Status::actif;

  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

std::string_view toString(JournalEntry::Status value);

// A documented fact about a public figure.
struct Fact {
  enum class Kind { condamnationDefinitive, affaireEnCours, declarationPublique };

  Uuid id = Uuid::random();
  Kind kind = Kind::declarationPublique;
  std::string summary;
  Date date;
  std::string juridiction;  // empty when none
  std::string sourceURL;
  bool validated = false;

  friend bool operator==(const Fact&, const Fact&) = default;
};

inline constexpr std::array kAllFactKinds{Fact::Kind::condamnationDefinitive, Fact::Kind::affaireEnCours,
                                          Fact::Kind::declarationPublique};
std::string_view toString(Fact::Kind value);
std::optional<Fact::Kind> factKindFromString(std::string_view text);

// A public person, channel or organisation the user watches.
struct PublicFigure {
  enum class Policy { aucune, vigilance, blocageAuPremierPropos };

  Uuid id = Uuid::random();
  std::string name;
  std::vector<std::string> handles;
  std::vector<Fact> facts;
  Policy policy = Policy::aucune;
  std::string notes;

  friend bool operator==(const PublicFigure&, const PublicFigure&) = default;
};

inline constexpr std::array kAllFigurePolicies{PublicFigure::Policy::aucune, PublicFigure::Policy::vigilance,
                                               PublicFigure::Policy::blocageAuPremierPropos};
std::string_view toString(PublicFigure::Policy value);

// A web domain flagged for a category.
struct FlaggedDomain {
  Uuid id = Uuid::random();
  std::string domain;
  Category category = Category::desinformation;
  std::string note;
  std::string sourceURL;
  bool validated = false;

  friend bool operator==(const FlaggedDomain&, const FlaggedDomain&) = default;
};

// Strict JSON forms: every non-optional key required, optional keys left out when empty.
// Dates are ISO 8601 internet date-times (read with or without fractional seconds, written
// with milliseconds).
void to_json(nlohmann::json& json, const Author& value);
void to_json(nlohmann::json& json, const Detection& value);
void to_json(nlohmann::json& json, const JournalEntry& value);
void to_json(nlohmann::json& json, const Fact& value);
void to_json(nlohmann::json& json, const PublicFigure& value);
void to_json(nlohmann::json& json, const FlaggedDomain& value);

Category decodeCategory(const nlohmann::json& json, const std::string& path = {});
Author decodeAuthor(const nlohmann::json& json, const std::string& path = {});
Detection decodeDetection(const nlohmann::json& json, const std::string& path = {});
JournalEntry decodeJournalEntry(const nlohmann::json& json, const std::string& path = {});
Fact decodeFact(const nlohmann::json& json, const std::string& path = {});
PublicFigure decodePublicFigure(const nlohmann::json& json, const std::string& path = {});
FlaggedDomain decodeFlaggedDomain(const nlohmann::json& json, const std::string& path = {});

}  // namespace iridane
