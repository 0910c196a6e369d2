/*
 * Exercises BlueskyClient against a local XrpcServer that answers each XRPC method name with the
 * responses queued by script and records every request it gets (method, target, authorization,
 * content type, body). Each test builds a server and a client on server.base(), drives the client,
 * then checks what the server received and what the client kept. The tests fix the rules for
 * sign-in, the single renewal after an ExpiredToken answer, the wording of ClientError, query
 * encoding, records written to the account's own repository, logout, and sharing one client
 * between threads. A session observer callback records or counts each session change the client
 * reports.
 */
#include "Sources/Services/BlueskyClient.hpp"

#include "Platform/JsonCoding.hpp"

#include "support/XrpcServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace iridane {
namespace {

using nlohmann::json;
using testing::XrpcServer;
using Session = BlueskyClient::Session;
using ClientError = BlueskyClient::ClientError;

// Shaped like the reference server's answers.
const Session kAlice{"eyJ.access-alice", "eyJ.refresh-alice", "did:plc:alice123", "alice.test"};
// Same DID and handle as the first session, so an equality check against this value proves that
// both tokens were replaced.
const Session kRenewed{"eyJ.access-renewed", "eyJ.refresh-renewed", "did:plc:alice123", "alice.test"};

// Builds a createSession or refreshSession answer from the Session's JSON form, with two extra
// keys the client must ignore when it decodes the session.
XrpcServer::Response sessionAnswer(const Session& session) {
  json body = session;
  body["email"] = "alice@exemple.fr";
  body["active"] = true;
  return {200, body.dump()};
}

// Only the ExpiredToken error code in the body marks an expiry; the status is a parameter because
// 400 and 401 count as expiry and 403 does not.
XrpcServer::Response expired(int status = 400) {
  return {status, R"({"error":"ExpiredToken","message":"Token has expired"})"};
}

// The first scripted answer signs in; the second, a 401, is served to the later attempt with a
// wrong password.
TEST(BlueskyClientTest, LoginStoresTheSessionAndTellsTheObserverOnce) {
  XrpcServer server;
  server.script("com.atproto.server.createSession",
                {sessionAnswer(kAlice),
                 {401, R"({"error":"AuthenticationRequired","message":"Invalid identifier or password"})"}});
  // No initial session, so a sign-in is the only way to get one.
  BlueskyClient client(std::nullopt, server.base());
  std::vector<std::optional<Session>> told;
  client.setSessionObserver([&](const std::optional<Session>& session) { told.push_back(session); });

  EXPECT_EQ(client.login("alice.test", "app-password"), kAlice);
  EXPECT_EQ(client.session(), kAlice);
  // Exactly one notification for one successful sign-in.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], kAlice);
  const auto sent = server.received().at(0);
  EXPECT_EQ(sent.method, "POST");
  // Sign-in is sent without any Bearer header.
  EXPECT_EQ(sent.authorization, "");
  EXPECT_EQ(sent.contentType, "application/json");
  EXPECT_EQ(json::parse(sent.body), json({{"identifier", "alice.test"}, {"password", "app-password"}}));

  // A refused sign-in must throw, keep the previous session and not notify the observer again.
  try {
    client.login("alice.test", "wrong");
    FAIL() << "a refused sign-in succeeded";
  } catch (const ClientError& error) {
    // The text is "Erreur Bluesky <status> : " followed by the server's message field.
    EXPECT_STREQ(error.what(), "Erreur Bluesky 401 : Invalid identifier or password");
    // The password must never appear in the error text.
    EXPECT_EQ(std::string(error.what()).find("wrong"), std::string::npos);
  }
  EXPECT_EQ(client.session(), kAlice);
  EXPECT_EQ(told.size(), 1u);
}

// Without a session, every authenticated call fails with notLoggedIn before any request is sent.
TEST(BlueskyClientTest, AuthenticatedCallsWithoutSessionSendNothing) {
  XrpcServer server;
  BlueskyClient client(std::nullopt, server.base());
  EXPECT_THROW(client.mute("did:plc:bob"), ClientError);
  try {
    client.block("did:plc:bob");
  } catch (const ClientError& error) {
    EXPECT_EQ(error.kind(), ClientError::Kind::notLoggedIn);
    EXPECT_STREQ(error.what(), "Non connecté à Bluesky.");
  }
  // This single check covers both the mute and the block attempt.
  EXPECT_TRUE(server.received().empty());
}

// Run once with a 400 expiry and once with a 401 expiry; both must give the same three requests:
// the original call, one refreshSession, and one repeat.
TEST(BlueskyClientTest, AnExpiredAccessTokenIsRenewedOnceAndTheCallRepeatedOnce) {
  for (const int status : {400, 401}) {
    XrpcServer server;
    // The first muteActor answer expires the token and the second one succeeds, which is what the
    // repeated call receives.
    server.script("app.bsky.graph.muteActor", {expired(status), {200, "{}"}});
    server.script("com.atproto.server.refreshSession", {sessionAnswer(kRenewed)});
    BlueskyClient client(kAlice, server.base());
    int told = 0;
    client.setSessionObserver([&](const std::optional<Session>&) { ++told; });
    client.mute("did:plc:bob");
    const auto sent = server.received();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].authorization, "Bearer eyJ.access-alice");
    EXPECT_EQ(sent[1].nsid, "com.atproto.server.refreshSession");
    // The renewal authenticates with the refresh token, not with the access token.
    EXPECT_EQ(sent[1].authorization, "Bearer eyJ.refresh-alice");
    // A request without a body has no content type.
    EXPECT_FALSE(sent[1].hasContentType);
    EXPECT_EQ(sent[1].body, "");
    // The repeat carries a JSON body again, identical to the first attempt, but with the new
    // access token.
    EXPECT_TRUE(sent[2].hasContentType);
    EXPECT_EQ(sent[2].authorization, "Bearer eyJ.access-renewed");
    EXPECT_EQ(sent[2].body, sent[0].body);
    EXPECT_EQ(client.session(), kRenewed);
    // The observer is told once, about the renewed session.
    EXPECT_EQ(told, 1);
  }
}

// Checks where renewal stops: at most one renewal per call, none for other statuses, none for
// sign-in or renewal itself.
TEST(BlueskyClientTest, RenewalLimitsAndExceptions) {
  {  // a second expiry ends in the error
    XrpcServer server;
    // The only scripted expiry is also served to the repeat, so the call fails after original,
    // refresh and repeat.
    server.script("app.bsky.graph.muteActor", {expired(401)});
    server.script("com.atproto.server.refreshSession", {sessionAnswer(kRenewed)});
    BlueskyClient client(kAlice, server.base());
    try {
      client.mute("did:plc:bob");
      FAIL();
    } catch (const ClientError& error) {
      // The repeat's 401 reaches the caller; a second renewal is not attempted.
      EXPECT_EQ(error.status(), 401);
      EXPECT_EQ(error.message(), "Token has expired");
    }
    EXPECT_EQ(server.received().size(), 3u);
  }
  {  // 403 is not an expiry
    XrpcServer server;
    // Same ExpiredToken body, but a 403 status: one request and an error, no renewal.
    server.script("app.bsky.graph.muteActor", {expired(403)});
    BlueskyClient client(kAlice, server.base());
    EXPECT_THROW(client.mute("did:plc:bob"), ClientError);
    EXPECT_EQ(server.received().size(), 1u);
  }
  {  // sign-in and renewal are never renewed; a failed renewal fails the call
    XrpcServer server;
    server.script("com.atproto.server.createSession", {expired(400)});
    server.script("app.bsky.graph.muteActor", {expired(400)});
    server.script("com.atproto.server.refreshSession",
                  {{400, R"({"error":"ExpiredToken","message":"Refresh expired"})"}});
    BlueskyClient client(kAlice, server.base());
    // A sign-in that gets an expiry answer is not renewed: one request only.
    EXPECT_THROW(client.login("alice.test", "x"), ClientError);
    EXPECT_EQ(server.received().size(), 1u);
    try {
      client.mute("did:plc:bob");
      FAIL();
    } catch (const ClientError& error) {
      // The renewal's own error is what the caller sees, not the original expiry.
      EXPECT_EQ(error.message(), "Refresh expired");
    }
    // Three requests in all: the sign-in, the mute and the failed refresh; the mute is not
    // repeated.
    EXPECT_EQ(server.received().size(), 3u);
    // A failed renewal and a refused sign-in both leave the stored session unchanged.
    EXPECT_EQ(client.session(), kAlice);
  }
}

// Maps error answers to the status and message carried by ClientError: a plain-text body becomes
// the message as is, an empty body gives an empty message, a JSON body without a message field is
// kept whole, a message field is used alone, and an undecodable body gives an empty message.
TEST(BlueskyClientTest, FailureMessages) {
  const struct {
    XrpcServer::Response response;
    int status;
    std::string message;
  } cases[] = {
      {{500, "Internal Server Error", "text/plain"}, 500, "Internal Server Error"},
      {{502, "", "text/plain"}, 502, ""},
      {{400, R"({"error":"InvalidRequest"})"}, 400, R"({"error":"InvalidRequest"})"},
      {{401, R"({"error":"AuthenticationRequired","message":"Bad token"})"}, 401, "Bad token"},
      {{404, "\xFF\xFE", "text/plain"}, 404, ""},
  };
  for (const auto& c : cases) {
    XrpcServer server;
    server.script("app.bsky.graph.muteActor", {c.response});
    BlueskyClient client(kAlice, server.base());
    try {
      client.mute("did:plc:bob");
      ADD_FAILURE() << c.status;
    } catch (const ClientError& error) {
      EXPECT_EQ(error.status(), c.status);
      EXPECT_EQ(error.message(), c.message);
      // what() always joins status and message, so an empty message gives "Erreur Bluesky 502 : "
      // with the trailing space.
      EXPECT_EQ(std::string(error.what()), "Erreur Bluesky " + std::to_string(c.status) + " : " + c.message);
    }
  }
}

// Repeated parameter names are kept and sent in their given order.
TEST(BlueskyClientTest, QueriesKeepOrderAndRepeatedNames) {
  XrpcServer server;
  BlueskyClient client(kAlice, server.base());
  client.call("GET", "app.bsky.actor.getProfiles", {{"actors", "did:plc:a"}, {"actors", "did:plc:b c&d"}}, std::nullopt,
              BlueskyClient::Auth::accessToken);
  client.call("GET", "app.bsky.feed.getTimeline", {}, std::nullopt, BlueskyClient::Auth::accessToken);
  const auto sent = server.received();
  // Values are percent-encoded: space becomes %20 and & becomes %26, while the colons of a DID are
  // left as they are.
  EXPECT_EQ(sent[0].target, "/xrpc/app.bsky.actor.getProfiles?actors=did:plc:a&actors=did:plc:b%20c%26d");
  EXPECT_EQ(sent[0].query.count("actors"), 2u);
  // An empty query gives no trailing question mark.
  EXPECT_EQ(sent[1].target, "/xrpc/app.bsky.feed.getTimeline");
  // A GET without a body sends no content type and an empty body.
  EXPECT_EQ(sent[1].contentType, "");
  EXPECT_EQ(sent[1].body, "");
}

// The createRecord answer's uri is what block returns.
TEST(BlueskyClientTest, WritesGoToTheAccountsOwnRepository) {
  XrpcServer server;
  server.script("com.atproto.repo.createRecord",
                {{200, R"({"uri":"at://did:plc:alice123/app.bsky.graph.block/3kblock","cid":"bafy","commit":{}})"}});
  BlueskyClient client(kAlice, server.base());
  EXPECT_EQ(client.block("did:plc:bob"), "at://did:plc:alice123/app.bsky.graph.block/3kblock");
  client.unblock("at://did:plc:alice123/app.bsky.graph.block/3kblock/");
  client.like("at://did:plc:bob/app.bsky.feed.post/1", "bafypost");
  client.mute("did:plc:bob");
  const auto sent = server.received();
  const json block = json::parse(sent[0].body);
  // The repo is always the signed-in session's DID.
  EXPECT_EQ(block["repo"], "did:plc:alice123");
  EXPECT_EQ(block["collection"], "app.bsky.graph.block");
  EXPECT_EQ(block["record"]["$type"], "app.bsky.graph.block");
  EXPECT_EQ(block["record"]["subject"], "did:plc:bob");
  const std::string createdAt = block["record"]["createdAt"];
  // 24 characters ending in Z is UTC with milliseconds, e.g. 2024-05-01T12:34:56.789Z is 10 + 1 +
  // 8 + 4 + 1 = 24.
  EXPECT_EQ(createdAt.size(), 24u);
  EXPECT_EQ(createdAt.back(), 'Z');
  EXPECT_TRUE(BlueskyDates::parseIfValid(createdAt));
  // The record key is the last non-empty path segment, so the trailing slash passed to unblock
  // does not change it.
  EXPECT_EQ(json::parse(sent[1].body),
            json({{"repo", "did:plc:alice123"}, {"collection", "app.bsky.graph.block"}, {"rkey", "3kblock"}}));
  // A like's subject is a strong reference pairing the post URI with its CID.
  EXPECT_EQ(json::parse(sent[2].body)["record"]["subject"],
            json({{"uri", "at://did:plc:bob/app.bsky.feed.post/1"}, {"cid", "bafypost"}}));
  // A mute sends only the actor's DID.
  EXPECT_EQ(json::parse(sent[3].body), json({{"actor", "did:plc:bob"}}));
}

// Logout revokes the session with the refresh token and a bodyless request, then forgets it and
// tells the observer with an empty optional.
TEST(BlueskyClientTest, LogoutRevokesAndForgetsEvenWhenTheServerIsGone) {
  XrpcServer server;
  BlueskyClient client(kAlice, server.base());
  std::vector<std::optional<Session>> told;
  client.setSessionObserver([&](const std::optional<Session>& session) { told.push_back(session); });
  client.logout();
  EXPECT_EQ(server.received().at(0).nsid, "com.atproto.server.deleteSession");
  EXPECT_EQ(server.received().at(0).authorization, "Bearer eyJ.refresh-alice");
  EXPECT_FALSE(server.received().at(0).hasContentType);
  EXPECT_FALSE(client.session());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_FALSE(told[0]);

  // Nothing listens on this loopback port; logout must still clear the session and not throw.
  BlueskyClient unreachable(kAlice, "http://127.0.0.1:9/xrpc");
  unreachable.logout();
  EXPECT_FALSE(unreachable.session());
}

// A successful answer that cannot be read fails only the call that needs its content.
TEST(BlueskyClientTest, UnreadableSuccessfulAnswersAreTheReadersError) {
  XrpcServer server;
  // The two createRecord answers are served in order: first malformed JSON, then JSON without a
  // uri.
  server.script("com.atproto.repo.createRecord", {{200, "{pas du json"}, {200, R"({"cid":"sans uri"})"}});
  server.script("app.bsky.graph.muteActor", {{200, "{pas du json"}});
  BlueskyClient client(kAlice, server.base());
  // Malformed JSON raises the parser's own exception, not a ClientError.
  EXPECT_THROW(client.block("did:plc:bob"), json::parse_error);
  // Valid JSON that lacks the uri raises DecodingError.
  EXPECT_THROW(client.block("did:plc:bob"), DecodingError);
  EXPECT_NO_THROW(client.mute("did:plc:bob")) << "an answer nobody needs is not read";
}

// Four threads each call mute ten times on one client while the first muteActor answer is an
// expiry; every call must succeed and the client must end with the renewed session.
TEST(BlueskyClientTest, SeveralThreadsShareOneClient) {
  XrpcServer server;
  // Only one refreshSession answer is scripted.
  server.script("com.atproto.server.refreshSession", {sessionAnswer(kRenewed)});
  server.script("app.bsky.graph.muteActor", {expired(401), {200, "{}"}});
  BlueskyClient client(kAlice, server.base());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        try {
          client.mute("did:plc:bob");
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(client.session(), kRenewed);
}

// Unit rules that need no server.
TEST(BlueskyClientTest, SmallRules) {
  EXPECT_EQ(BlueskyClient::recordKey("at://did:plc:a/app.bsky.graph.block/3kabc"), "3kabc");
  // Trailing slashes are skipped when the key is taken, and an empty URI gives an empty key.
  EXPECT_EQ(BlueskyClient::recordKey("at://did:plc:a/app.bsky.graph.block/3kabc//"), "3kabc");
  EXPECT_EQ(BlueskyClient::recordKey(""), "");
  EXPECT_TRUE(BlueskyDates::parseIfValid("2024-05-01T12:34:56.789Z"));
  // Fractional seconds are optional, but a date without a time is rejected.
  EXPECT_TRUE(BlueskyDates::parseIfValid("2024-05-01T12:34:56Z"));
  EXPECT_FALSE(BlueskyDates::parseIfValid("2024-05-01"));
  EXPECT_FALSE(BlueskyDates::parseIfValid(""));
  // A plain http base URL is refused for this host, while the loopback http addresses used above
  // are accepted.
  EXPECT_THROW(BlueskyClient(std::nullopt, "http://bsky.social/xrpc"), std::invalid_argument);
  EXPECT_NO_THROW(BlueskyClient(std::nullopt, "https://bsky.social/xrpc"));
  // A session answer without a handle cannot be decoded.
  EXPECT_THROW(decodeSession(json{{"accessJwt", "a"}, {"refreshJwt", "r"}, {"did", "d"}}), DecodingError);
}

}  // namespace
}  // namespace iridane
