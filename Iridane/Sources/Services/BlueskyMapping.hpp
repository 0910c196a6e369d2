#pragma once
// How the personal data server's answers become the engine's records: which posts go on to
// analysis, where their text, date, links, pictures and card come from, and how a profile
// becomes an Author. Reading is strict for required keys (DecodingError, and one bad item
// spoils the whole answer); the mapping itself never fails.

#include "Sources/Models/Models.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace iridane::BlueskyMapping {

// An app.bsky.actor.defs profile view as an Author.
Author toAuthor(const nlohmann::json& profile, const std::string& path = {});

// A post view as a FeedPost; nothing when its record has no text.
std::optional<FeedPost> toFeedPost(const nlohmann::json& postView, FeedPost::Source source,
                                   const std::string& path = {});

// A notification as a FeedPost: only replies, mentions and quotes with a text.
std::optional<FeedPost> notificationToFeedPost(const nlohmann::json& notification, const std::string& path = {});

// The distinct addresses a post record links to (facets, external embed, addresses in its text),
// in no particular order.
std::vector<std::string> links(const nlohmann::json& record, const std::string& path = {});

// Whole answers.
std::vector<FeedPost> readTimeline(const nlohmann::json& answer);
std::vector<FeedPost> readNotifications(const nlohmann::json& answer);
std::vector<Author> readProfiles(const nlohmann::json& answer);

}  // namespace iridane::BlueskyMapping
