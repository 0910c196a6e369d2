/*
 * Turns XRPC JSON answers into Author and FeedPost values. readTimeline, readNotifications and
 * readProfiles walk the answer's array and hand each element to toFeedPost, notificationToFeedPost
 * or toAuthor. All reads go through ObjectReader with a path that grows per element, such as
 * "feed[3]", so a DecodingError points at the offending place. Malformed JSON throws and fails the
 * whole page. Posts with no text, and notifications whose reason maps to no usable Source, are
 * dropped instead. links collects addresses from facets, the embed and the text, using an ICU
 * pattern compiled once.
 */
#include "BlueskyMapping.hpp"

#include "BlueskyClient.hpp"
#include "Platform/JsonCoding.hpp"

#include <unicode/regex.h>

#include <memory>
#include <set>

namespace iridane::BlueskyMapping {

using nlohmann::json;

namespace {

// An optional member that must be an object when present.
const json* optionalObject(const ObjectReader& reader, std::string_view key) {
  const json* value = reader.optional(key);
  // The temporary reader exists only for its check. Its constructor throws with the member's path
  // when the value is not an object.
  if (value != nullptr) ObjectReader(*value, reader.pathTo(key));  // throws unless an object
  return value;
}

template <typename Each>
void forEachElement(const json& array, const std::string& path, Each each) {
  // Element paths take the form path[i], for example "profiles[0]", for any error raised inside
  // each.
  if (!array.is_array()) throw DecodingError("Un tableau était attendu.", path);
  for (std::size_t i = 0; i < array.size(); ++i) each(array[i], path + "[" + std::to_string(i) + "]");
}

// One text tried: the record's createdAt when present, else indexedAt; now when unreadable.
Date creationDate(const std::optional<std::string>& createdAt, const std::string& indexedAt) {
  // Since only one text is tried, a present but unreadable createdAt gives now(), even when
  // indexedAt holds a valid date.
  return BlueskyDates::parseIfValid(createdAt ? *createdAt : indexedAt).value_or(now());
}

struct Record {
  std::optional<std::string> text;
  std::optional<std::string> createdAt;
  std::vector<std::string> links;
  // The uri and cid of the thread's root, present only on replies.
  std::optional<std::pair<std::string, std::string>> root;  // uri, cid
};

Record readRecord(const json& value, const std::string& path) {
  const ObjectReader reader(value, path);
  Record record;
  record.text = reader.optionalString("text");
  record.createdAt = reader.optionalString("createdAt");
  // Links are read from the whole record object: facets, embed and text.
  record.links = links(value, path);
  if (const json* reply = optionalObject(reader, "reply")) {
    const ObjectReader replyReader(*reply, reader.pathTo("reply"));
    // Both "root" and "parent" must be objects with string uri and cid, although only the root is
    // kept. A reply missing its parent fails the post.
    for (const char* key : {"root", "parent"}) {
      const ObjectReader ref(replyReader.required(key), replyReader.pathTo(key));
      const std::string uri = ref.string("uri");
      const std::string cid = ref.string("cid");
      if (std::string_view(key) == "root") record.root = std::pair{uri, cid};
    }
  }
  return record;
}

std::vector<FeedPost::PostImage> readImages(const json& images, const std::string& path) {
  std::vector<FeedPost::PostImage> result;
  forEachElement(images, path, [&](const json& image, const std::string& imagePath) {
    const ObjectReader reader(image, imagePath);
    // thumb is required; a missing alt becomes "".
    result.push_back({reader.string("thumb"), reader.optionalString("alt").value_or("")});
  });
  return result;
}

FeedPost::LinkCard readExternal(const json& external, const std::string& path) {
  const ObjectReader reader(external, path);
  // Only uri is required; title and description default to "", and thumb stays optional.
  return FeedPost::LinkCard{reader.string("uri"), reader.optionalString("title").value_or(""),
                            reader.optionalString("description").value_or(""), reader.optionalString("thumb")};
}

// The embed view's pictures and card: its own, else its media's.
void readEmbedView(const json& embed, const std::string& path, FeedPost& post) {
  const ObjectReader reader(embed, path);
  std::optional<std::vector<FeedPost::PostImage>> images;
  std::optional<FeedPost::LinkCard> card;
  // An "images" member that is not an array throws through forEachElement.
  if (const json* own = reader.optional("images")) images = readImages(*own, reader.pathTo("images"));
  if (const json* own = optionalObject(reader, "external")) card = readExternal(*own, reader.pathTo("external"));
  if (const json* media = optionalObject(reader, "media")) {
    const ObjectReader mediaReader(*media, reader.pathTo("media"));
    std::optional<std::vector<FeedPost::PostImage>> mediaImages;
    std::optional<FeedPost::LinkCard> mediaCard;
    if (const json* value = mediaReader.optional("images"))
      mediaImages = readImages(*value, mediaReader.pathTo("images"));
    if (const json* value = optionalObject(mediaReader, "external"))
      mediaCard = readExternal(*value, mediaReader.pathTo("external"));
    // Each kind is chosen separately, and the embed's own value wins. An embed with its own card
    // and media carrying images yields that card plus the media's images.
    if (!images) images = mediaImages;
    if (!card) card = mediaCard;
  }
  // With no images anywhere the post gets an empty list, and with no card its card is cleared,
  // overwriting any earlier values.
  post.images = images.value_or(std::vector<FeedPost::PostImage>{});
  post.linkCard = card;
}

const icu::RegexPattern* addressPattern() {
  // The static initializer runs once and thread-safely. If compilation fails the pointer is null,
  // and links then skips the text scan.
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UParseError error;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(UNICODE_STRING_SIMPLE("https?://[^\\s]+"), 0, error, status));
    return U_FAILURE(status) ? nullptr : std::move(compiled);
  }();
  return pattern.get();
}

}  // namespace

Author toAuthor(const json& profile, const std::string& path) {
  const ObjectReader reader(profile, path);
  Author author;
  author.did = reader.string("did");
  author.handle = reader.string("handle");
  author.displayName = reader.optionalString("displayName");
  const auto avatar = reader.optionalString("avatar");
  // An unreadable date makes parseIfValid return nothing, and that nothing is what gets assigned.
  if (const auto created = reader.optionalString("createdAt"))
    author.accountCreatedAt = BlueskyDates::parseIfValid(*created);
  if (const json* viewer = optionalObject(reader, "viewer")) {
    const ObjectReader viewerReader(*viewer, reader.pathTo("viewer"));
    // Only whether each key holds a string counts; its value is ignored. Without "viewer", both
    // flags keep their prior values.
    author.followsMe = viewerReader.optionalString("followedBy").has_value();
    author.iFollow = viewerReader.optionalString("following").has_value();
  }
  // One optional drives both hasAvatar and avatarURL, so the two always agree.
  author.hasAvatar = avatar.has_value();
  author.followersCount = reader.optionalInteger("followersCount");
  author.avatarURL = avatar;
  return author;
}

std::vector<std::string> links(const json& record, const std::string& path) {
  const ObjectReader reader(record, path);
  std::vector<std::string> found;
  // Every facet must hold a "features" array. Features without a string "uri" are skipped.
  if (const json* facets = reader.optional("facets")) {
    forEachElement(*facets, reader.pathTo("facets"), [&](const json& facet, const std::string& facetPath) {
      const ObjectReader facetReader(facet, facetPath);
      forEachElement(facetReader.required("features"), facetReader.pathTo("features"),
                     [&](const json& feature, const std::string& featurePath) {
                       if (auto uri = ObjectReader(feature, featurePath).optionalString("uri")) found.push_back(*uri);
                     });
    });
  }
  if (const json* embed = optionalObject(reader, "embed")) {
    const ObjectReader embedReader(*embed, reader.pathTo("embed"));
    if (const json* external = optionalObject(embedReader, "external")) {
      // An external embed must carry a string uri, or the record fails.
      found.push_back(ObjectReader(*external, embedReader.pathTo("external")).string("uri"));
    }
  }
  if (const auto text = reader.optionalString("text"); text && addressPattern() != nullptr) {
    const auto unicode = icu::UnicodeString::fromUTF8(*text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(addressPattern()->matcher(unicode, status));
    // The loop ends at the first failing status or when no match remains.
    while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status)) {
      std::string address;
      matcher->group(status).toUTF8String(address);
      found.push_back(std::move(address));
    }
  }
  // The set removes duplicates and sorts, so the result is in lexicographic order, not in the
  // order found. A link that is both a facet and in the text appears once.
  const std::set<std::string> distinct(found.begin(), found.end());
  return {distinct.begin(), distinct.end()};
}

std::optional<FeedPost> toFeedPost(const json& view, FeedPost::Source source, const std::string& path) {
  const ObjectReader reader(view, path);
  FeedPost post;
  post.id = reader.string("uri");
  post.cid = reader.string("cid");
  post.author = toAuthor(reader.required("author"), reader.pathTo("author"));
  // The record, author and embed are decoded before the text check, so a malformed post throws
  // even when its text is empty.
  const Record record = readRecord(reader.required("record"), reader.pathTo("record"));
  const std::string indexedAt = reader.string("indexedAt");
  // Pictures and card come from the view's embed, not from the record's.
  if (const json* embed = optionalObject(reader, "embed")) readEmbedView(*embed, reader.pathTo("embed"), post);
  post.replyCount = reader.optionalInteger("replyCount").value_or(0);
  post.repostCount = reader.optionalInteger("repostCount").value_or(0);
  post.likeCount = reader.optionalInteger("likeCount").value_or(0);
  if (const json* viewer = optionalObject(reader, "viewer")) {
    const ObjectReader viewerReader(*viewer, reader.pathTo("viewer"));
    post.myLikeURI = viewerReader.optionalString("like");
    post.myRepostURI = viewerReader.optionalString("repost");
  }
  // Posts with missing or empty text are dropped here, after every field has passed validation.
  if (!record.text || record.text->empty()) return std::nullopt;
  post.text = *record.text;
  post.createdAt = creationDate(record.createdAt, indexedAt);
  post.source = source;
  post.links = record.links;
  if (record.root) {
    post.rootURI = record.root->first;
    post.rootCID = record.root->second;
  }
  return post;
}

std::optional<FeedPost> notificationToFeedPost(const json& notification, const std::string& path) {
  const ObjectReader reader(notification, path);
  FeedPost post;
  post.id = reader.string("uri");
  post.cid = reader.string("cid");
  post.author = toAuthor(reader.required("author"), reader.pathTo("author"));
  // The reason text goes through sourceFromString. A reason that maps to nothing, or to timeline,
  // drops the notification.
  const std::string reason = reader.string("reason");
  const Record record = readRecord(reader.required("record"), reader.pathTo("record"));
  const std::string indexedAt = reader.string("indexedAt");
  const auto source = sourceFromString(reason);
  if (!source || *source == FeedPost::Source::timeline) return std::nullopt;
  if (!record.text || record.text->empty()) return std::nullopt;
  post.text = *record.text;
  post.createdAt = creationDate(record.createdAt, indexedAt);
  post.source = *source;
  // Notifications get no images, card, counts, viewer URIs or root, and those fields keep
  // FeedPost's defaults.
  post.links = record.links;
  return post;
}

std::vector<FeedPost> readTimeline(const json& answer) {
  const ObjectReader reader(answer);
  std::vector<FeedPost> posts;
  // Each feed item must contain a "post" object; the post is read from there.
  forEachElement(reader.required("feed"), "feed", [&](const json& item, const std::string& itemPath) {
    const ObjectReader itemReader(item, itemPath);
    if (auto post = toFeedPost(itemReader.required("post"), FeedPost::Source::timeline, itemReader.pathTo("post"))) {
      posts.push_back(std::move(*post));
    }
  });
  return posts;
}

std::vector<FeedPost> readNotifications(const json& answer) {
  const ObjectReader reader(answer);
  std::vector<FeedPost> posts;
  forEachElement(reader.required("notifications"), "notifications", [&](const json& item, const std::string& itemPath) {
    if (auto post = notificationToFeedPost(item, itemPath)) posts.push_back(std::move(*post));
  });
  return posts;
}

std::vector<Author> readProfiles(const json& answer) {
  const ObjectReader reader(answer);
  std::vector<Author> authors;
  forEachElement(reader.required("profiles"), "profiles", [&](const json& profile, const std::string& profilePath) {
    // Every profile must decode, so one bad entry fails the whole answer.
    authors.push_back(toAuthor(profile, profilePath));
  });
  return authors;
}

}  // namespace iridane::BlueskyMapping
