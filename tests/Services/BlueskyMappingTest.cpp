/*
 * Tests how BlueskyMapping turns raw JSON views into FeedPost and Author values: text filtering,
 * creation dates, counts, images, link cards, links, notification reasons, and rejection of a
 * whole answer when one item is bad. A second group runs BlueskyClient's timeline, interactions,
 * profiles, unblock and reply through the scripted XrpcServer, using answers recorded from a
 * reference server and read from the IRIDANE_TEST_DATA directory. Small helpers build a minimal
 * profile and a post view that each test changes only where it needs to.
 */
#include "Sources/Services/BlueskyMapping.hpp"

#include "Platform/JsonCoding.hpp"
#include "Sources/Services/BlueskyClient.hpp"
#include "support/XrpcServer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace iridane {
namespace {

using nlohmann::json;
using namespace BlueskyMapping;

// Only DID and handle, so every optional profile field is absent.
json profile() { return json::parse(R"({"did":"did:plc:bob","handle":"bob.test"})"); }

// Keys in extra are added to, or replace, the view's top-level fields, so a test can add counts,
// viewer state or embeds without rebuilding the view.
json postView(json record, json extra = json::object()) {
  json view = {{"uri", "at://did:plc:bob/app.bsky.feed.post/1"},
               {"cid", "bafy1"},
               {"author", profile()},
               {"record", std::move(record)},
               {"indexedAt", "2024-05-02T00:00:00.000Z"}};
  for (auto& [key, value] : extra.items()) view[key] = value;
  return view;
}

std::string fixture(const char* name) {
  // Fixture files live under the bluesky folder of the test data directory.
  std::ifstream in(std::string(IRIDANE_TEST_DATA) + "/bluesky/" + name);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A record without text, or with empty text, yields no post; any non-empty text is enough.
TEST(BlueskyMappingTest, PostsWithoutTextAreNotAnalysed) {
  EXPECT_FALSE(toFeedPost(postView(json::object()), FeedPost::Source::timeline));
  EXPECT_FALSE(toFeedPost(postView({{"text", ""}}), FeedPost::Source::timeline));
  EXPECT_TRUE(toFeedPost(postView({{"text", "x"}}), FeedPost::Source::timeline));
}

// The record's createdAt is used when valid, the view's indexedAt is used only when createdAt is
// absent, and an unreadable createdAt falls back to the current time.
TEST(BlueskyMappingTest, CreationDateTriesOneTextOnly) {
  const auto read = [](json record) {
    return toFeedPost(postView(std::move(record)), FeedPost::Source::timeline)->createdAt;
  };
  EXPECT_EQ(read({{"text", "x"}, {"createdAt", "2024-05-01T12:34:56.789Z"}}),
            *BlueskyDates::parseIfValid("2024-05-01T12:34:56.789Z"));
  EXPECT_EQ(read({{"text", "x"}}), *BlueskyDates::parseIfValid("2024-05-02T00:00:00.000Z"));
  const Date before = now();
  // An unreadable createdAt gives a time at or after this moment, not the 2024 indexedAt.
  EXPECT_GE(read({{"text", "x"}, {"createdAt", "hier"}}), before);
}

// Checks defaults on a bare post, then how counts, viewer state, reply root, images and link card
// are read.
TEST(BlueskyMappingTest, CountsViewerReplyImagesAndCard) {
  const auto bare = *toFeedPost(postView({{"text", "x"}}), FeedPost::Source::reply);
  EXPECT_EQ(bare.source, FeedPost::Source::reply);
  EXPECT_EQ(bare.replyCount + bare.repostCount + bare.likeCount, 0);
  EXPECT_TRUE(bare.images.empty());
  EXPECT_FALSE(bare.linkCard || bare.myLikeURI || bare.myRepostURI || bare.rootURI);

  // The thread root comes from the record's reply.root, the like URI from viewer.like, and the
  // embed holds both top-level images and media images.
  const auto full = *toFeedPost(postView({{"text", "x"},
                                          {"reply",
                                           {{"root", {{"uri", "at://root"}, {"cid", "rootcid"}}},
                                            {"parent", {{"uri", "at://parent"}, {"cid", "p"}}}}}},
                                         {{"likeCount", 3},
                                          {"viewer", {{"like", "at://like"}}},
                                          {"embed",
                                           {{"images", {{{"thumb", "https://img/1"}}}},
                                            {"media",
                                             {{"images", {{{"thumb", "https://img/2"}, {"alt", "b"}}}},
                                              {"external", {{"uri", "https://carte.fr"}}}}}}}}),
                                FeedPost::Source::timeline);
  EXPECT_EQ(full.likeCount, 3);
  EXPECT_EQ(full.myLikeURI, "at://like");
  EXPECT_FALSE(full.myRepostURI);
  EXPECT_EQ(full.rootURI, "at://root");
  EXPECT_EQ(full.rootCID, "rootcid");
  // Only the top-level images are kept when they exist; the media images are ignored, and a
  // missing alt becomes an empty string.
  EXPECT_EQ(full.images, (std::vector<FeedPost::PostImage>{{"https://img/1", ""}}));
  ASSERT_TRUE(full.linkCard);
  // The card comes from media.external; its other fields are empty or absent because the answer
  // lacks them.
  EXPECT_EQ(*full.linkCard, (FeedPost::LinkCard{"https://carte.fr", "", "", std::nullopt}));

  // With no top-level images, the images inside media are used.
  const auto mediaOnly =
      *toFeedPost(postView({{"text", "x"}}, {{"embed", {{"media", {{"images", {{{"thumb", "t"}}}}}}}}}),
                  FeedPost::Source::timeline);
  EXPECT_EQ(mediaOnly.images.size(), 1u);
}

// Links are gathered from facet features carrying a uri, from the external embed and from the
// text, with duplicates removed.
TEST(BlueskyMappingTest, LinksFromFacetsEmbedAndTextDeduplicated) {
  const json record = json::parse(R"({"text": "voir https://a.fr/page et https://a.fr/page.",
      "facets": [{"features": [{"uri": "https://a.fr/page"}, {"did": "did:plc:x"}]}],
      "embed": {"external": {"uri": "https://b.fr"}}})");
  const auto found = links(record);
  // The facet link and the text's first URL are one entry; the text's URL with a final period is
  // kept as a separate link, so there are 3.
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
            (std::set<std::string>{"https://a.fr/page", "https://a.fr/page.", "https://b.fr"}));
  EXPECT_EQ(found.size(), 3u);
  // An empty record yields no links.
  EXPECT_TRUE(links(json::object()).empty());
}

TEST(BlueskyMappingTest, NotificationsKeepRepliesMentionsAndQuotes) {
  // Every notification built here is a reply with a text, so only its reason and text change
  // between cases.
  const auto notification = [](const char* reason, const char* text) {
    return json{{"uri", "at://n"},
                {"cid", "c"},
                {"author", profile()},
                {"reason", reason},
                {"record",
                 {{"text", text},
                  {"reply", {{"root", {{"uri", "r"}, {"cid", "c"}}}, {"parent", {{"uri", "p"}, {"cid", "c"}}}}}}},
                {"indexedAt", "2024-05-02T00:00:00Z"}};
  };
  // These reasons are dropped whatever the text.
  for (const char* dropped : {"like", "repost", "follow", "timeline", "starterpack-joined"}) {
    EXPECT_FALSE(notificationToFeedPost(notification(dropped, "texte"))) << dropped;
  }
  // A reply with empty text is dropped too.
  EXPECT_FALSE(notificationToFeedPost(notification("reply", "")));
  const auto post = *notificationToFeedPost(notification("reply", "réponse"));
  EXPECT_EQ(post.source, FeedPost::Source::reply);
  // The root is left empty even though the record names one, and counts start at zero.
  EXPECT_FALSE(post.rootURI) << "a notification carries no thread";
  EXPECT_EQ(post.likeCount, 0);
}

// toAuthor defaults to false and absent values, then reads viewer.followedBy, the avatar, the
// counts and the creation date.
TEST(BlueskyMappingTest, ProfilesBecomeAuthors) {
  const auto bare = toAuthor(profile());
  EXPECT_FALSE(bare.followsMe);
  EXPECT_FALSE(bare.iFollow);
  EXPECT_EQ(bare.hasAvatar, false);
  EXPECT_FALSE(bare.avatarURL);
  json rich = profile();
  rich["viewer"] = {{"followedBy", "at://follow"}};
  rich["avatar"] = "https://cdn/avatar.jpg";
  rich["createdAt"] = "2023-01-01T00:00:00.000Z";
  rich["followersCount"] = 12;
  const auto author = toAuthor(rich);
  // A followedBy URI sets followsMe; with no following URI, iFollow stays false.
  EXPECT_EQ(author.followsMe, true);
  EXPECT_EQ(author.iFollow, false);
  EXPECT_EQ(author.hasAvatar, true);
  EXPECT_EQ(author.avatarURL, "https://cdn/avatar.jpg");
  EXPECT_EQ(author.followersCount, 12);
  EXPECT_TRUE(author.accountCreatedAt);
}

// Reading is all or nothing: one bad item makes the whole answer throw instead of being skipped.
TEST(BlueskyMappingTest, OneBadItemSpoilsTheWholeAnswer) {
  json answer = json::parse(fixture("getTimeline.json"));
  EXPECT_EQ(readTimeline(answer).size(), 2u);
  // Removing the second post's indexedAt makes that post unreadable.
  answer["feed"][1]["post"].erase("indexedAt");
  EXPECT_THROW(readTimeline(answer), DecodingError);
  // A profile without a handle also spoils the whole profiles answer.
  EXPECT_THROW(readProfiles(json::parse(R"({"profiles":[{"did":"x"}]})")), DecodingError);
}

// The client against answers captured from a reference server.
TEST(BlueskyOperationsTest, TimelineNotificationsAndProfilesFromRealAnswers) {
  // The session DID matches the account in the recorded answers; the tokens are placeholders the
  // server does not check.
  testing::XrpcServer server;
  server.script("app.bsky.feed.getTimeline", {{200, fixture("getTimeline.json")}});
  server.script("app.bsky.notification.listNotifications", {{200, fixture("listNotifications.json")}});
  server.script("app.bsky.actor.getProfiles", {{200, fixture("getProfiles.json")}});
  BlueskyClient client(BlueskyClient::Session{"a", "r", "did:plc:k355l6ob46bbbgyeep6woic5", "alice.test"},
                       server.base());

  const auto timeline = client.timeline(30);
  ASSERT_EQ(timeline.size(), 2u);
  // The first post is a reply whose text and facets give one link, and whose root URI comes from
  // its reply field.
  EXPECT_EQ(timeline[0].text, "Replying to bob, see https://example.com/page for details");
  EXPECT_EQ(timeline[0].links, std::vector<std::string>{"https://example.com/page"});
  EXPECT_EQ(timeline[0].rootURI, "at://did:plc:tasyb4zwfmywnsnor4cptkfi/app.bsky.feed.post/3n4rhgcpmjc2l");
  EXPECT_EQ(timeline[1].likeCount, 1);
  // The requested count is sent as the limit parameter.
  EXPECT_EQ(server.received().at(0).target, "/xrpc/app.bsky.feed.getTimeline?limit=30");

  // The recorded notifications hold only reasons that are dropped.
  EXPECT_TRUE(client.interactions(50).empty()) << "likes and follows are not analysed";

  const auto profiles = client.profiles({"did:plc:k355l6ob46bbbgyeep6woic5", "did:plc:tasyb4zwfmywnsnor4cptkfi"});
  ASSERT_EQ(profiles.size(), 2u);
  // The result is a map keyed by DID.
  EXPECT_EQ(profiles.at("did:plc:tasyb4zwfmywnsnor4cptkfi").handle, "bob.test");
}

// 60 DIDs are sent in batches of at most 25: 25, 25 and 10.
TEST(BlueskyOperationsTest, ProfilesInBatchesOf25AndNoPartialMap) {
  testing::XrpcServer server;
  server.script("app.bsky.actor.getProfiles",
                {{200, R"({"profiles":[{"did":"did:plc:same","handle":"a"},{"did":"did:plc:same","handle":"b"}]})"},
                 {200, R"({"profiles":[]})"},
                 {500, "panne"}});
  BlueskyClient client(BlueskyClient::Session{"a", "r", "did:plc:me", "me"}, server.base());
  // An empty DID list returns empty without a request and without needing a session.
  EXPECT_TRUE(BlueskyClient(std::nullopt, server.base()).profiles({}).empty()) << "nothing sent without DIDs";
  std::vector<std::string> dids;
  for (int i = 0; i < 60; ++i) dids.push_back("did:plc:" + std::to_string(i));
  EXPECT_THROW(client.profiles(dids), BlueskyClient::ClientError) << "the third batch fails";
  const auto sent = server.received();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].query.count("actors"), 25u);
  EXPECT_EQ(sent[1].query.count("actors"), 25u);
  EXPECT_EQ(sent[2].query.count("actors"), 10u);
  // DIDs keep their order inside a batch.
  EXPECT_NE(sent[0].target.find("actors=did:plc:0&actors=did:plc:1&"), std::string::npos);

  // A separate server checks duplicates: repeated DIDs in the request are all sent, and duplicate
  // profiles in the answer collapse to one entry.
  testing::XrpcServer one;
  one.script("app.bsky.actor.getProfiles",
             {{200, R"({"profiles":[{"did":"did:plc:same","handle":"a"},{"did":"did:plc:same","handle":"b"}]})"}});
  BlueskyClient other(BlueskyClient::Session{"a", "r", "did:plc:me", "me"}, one.base());
  const auto found = other.profiles({"did:plc:same", "did:plc:same"});
  ASSERT_EQ(found.size(), 1u);
  // The last profile for a DID wins.
  EXPECT_EQ(found.at("did:plc:same").handle, "b");
  // The raw target: the test server's own query parser folds identical pairs.
  EXPECT_EQ(one.received().at(0).target, "/xrpc/app.bsky.actor.getProfiles?actors=did:plc:same&actors=did:plc:same");
}

// Signed out, unlike is a silent no-op while unblock throws; neither sends a request.
TEST(BlueskyOperationsTest, DeletingNeedsARecordKeyAndUnblockingASession) {
  testing::XrpcServer server;
  BlueskyClient signedOut(std::nullopt, server.base());
  EXPECT_NO_THROW(signedOut.unlike("at://did:plc:me/app.bsky.feed.like/1"));
  EXPECT_THROW(signedOut.unblock("at://did:plc:me/app.bsky.graph.block/1"), BlueskyClient::ClientError);
  BlueskyClient client(BlueskyClient::Session{"a", "r", "did:plc:me", "me"}, server.base());
  // An empty URI has no record key, so nothing is sent.
  client.unblock("");
  // This one check covers the signed-out unlike and unblock as well as the empty unblock.
  EXPECT_TRUE(server.received().empty());
  client.unblock("at://did:plc:other/app.bsky.graph.block/3kxyz");
  // A block URI naming another DID is still deleted from the signed-in account's repository, with
  // only its record key kept.
  EXPECT_EQ(json::parse(server.received().at(0).body),
            json({{"repo", "did:plc:me"}, {"collection", "app.bsky.graph.block"}, {"rkey", "3kxyz"}}));
  server.script("com.atproto.repo.createRecord",
                {{200, R"({"uri":"at://did:plc:me/app.bsky.feed.post/r1","cid":"c"})"}});
  EXPECT_EQ(client.reply("Merci", "at://parent", "pcid", "at://root", "rcid"), "at://did:plc:me/app.bsky.feed.post/r1");
  const json record = json::parse(server.received().back().body)["record"];
  // A reply record holds strong references to both the root and the parent post.
  EXPECT_EQ(record["reply"]["root"], json({{"uri", "at://root"}, {"cid", "rcid"}}));
  EXPECT_EQ(record["reply"]["parent"], json({{"uri", "at://parent"}, {"cid", "pcid"}}));
  EXPECT_EQ(record["text"], "Merci");
}

}  // namespace
}  // namespace iridane
