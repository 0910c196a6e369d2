/*
 * Implements the Bluesky client. Every remote operation goes through call, which builds the URL
 * and query string, adds the bearer token from a snapshot of the session, sends the request
 * through the shared HttpClient, and returns the 2xx body or throws ClientError. When the access
 * token has expired, call renews the session once and repeats the request. The session and its
 * observer live under mutex_; login, refresh and logout change them only through replaceSession,
 * which notifies the observer outside the lock. Record writes go through createRecord and
 * deleteRecord, into the signed-in DID's repository.
 */
#include "BlueskyClient.hpp"

#include "BlueskyMapping.hpp"
#include "Platform/JsonCoding.hpp"
#include "Platform/UnicodeText.hpp"

#include <cctype>

namespace iridane {

using nlohmann::json;

namespace {

// Each NSID serves both as the collection name and as the record's "$type".
constexpr const char* kBlockCollection = "app.bsky.graph.block";
constexpr const char* kLikeCollection = "app.bsky.feed.like";
constexpr const char* kRepostCollection = "app.bsky.feed.repost";

// Keeps ASCII letters and digits plus - . _ ~ : @, so a DID such as "did:plc:x" passes unchanged.
// Every other byte becomes %XX in upper-case hex: "a b" gives "a%20b", and UTF-8 "é" (bytes C3 A9)
// gives "%C3%A9".
std::string percentEncoded(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string result;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':' || c == '@') {
      result.push_back(static_cast<char>(c));
    } else {
      result.push_back('%');
      // The high nibble comes first, then the low one: the space byte 0x20 yields '2', then '0'.
      result.push_back(hex[c >> 4]);
      result.push_back(hex[c & 0x0F]);
    }
  }
  return result;
}

// The message of a failed answer: the XRPC error's "message", else the body as text, else "".
std::string failureMessage(const std::string& body) {
  // With exceptions off, a body that is not JSON parses to a discarded value, which is not an
  // object, so control falls through to the plain-text case.
  const json error = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (error.is_object()) {
    const auto message = error.find("message");
    if (message != error.end() && message->is_string()) return message->get<std::string>();
  }
  // A body that is not valid UTF-8 gives an empty message.
  return UnicodeText::isValidUtf8(body) ? body : std::string();
}

std::string uriOf(const std::string& body) {
  // Unlike failureMessage, this parse throws on invalid JSON. A missing or non-string "uri" raises
  // a decoding error that names "uri".
  const json answer = json::parse(body);
  return decodeString(ObjectReader(answer).required("uri"), "uri");
}

}  // namespace

BlueskyClient::ClientError BlueskyClient::ClientError::http(int status, const std::string& message,
                                                           std::map<std::string, std::string> headers) {
  // message() keeps the server's text unchanged, while what() wraps it in the French description
  // with the status.
  return ClientError(Kind::http, status, message, "Erreur Bluesky " + std::to_string(status) + " : " + message,
                     std::move(headers));
}

BlueskyClient::ClientError BlueskyClient::ClientError::notLoggedIn() {
  return ClientError(Kind::notLoggedIn, 0, {}, "Non connecté à Bluesky.");
}

BlueskyClient::BlueskyClient(std::optional<Session> session, std::string base, std::shared_ptr<HttpClient> http)
    : base_(std::move(base)), http_(std::move(http)), session_(std::move(session)) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
  if (!isAllowedServiceAddress(base_)) {
    throw std::invalid_argument(
        "L'adresse du service Bluesky doit commencer par https:// (http:// n'est permis que vers cette machine).");
  }
}

std::optional<BlueskyClient::Session> BlueskyClient::session() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller keeps a stable snapshot after the lock is released.
  return session_;
}

void BlueskyClient::setSessionObserver(SessionObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void BlueskyClient::replaceSession(std::optional<Session> session) {
  // The observer is copied under the lock and called after release. std::mutex is not recursive,
  // so an observer that calls session() would otherwise deadlock.
  SessionObserver observer;
  {
    std::lock_guard lock(mutex_);
    session_ = session;
    observer = observer_;
  }
  if (observer) observer(session);
}

std::string BlueskyClient::call(const std::string& method, const std::string& nsid, const Query& query,
                                const std::optional<json>& body, Auth auth, bool retried) {
  HttpRequest request;
  request.method = method;
  request.url = base_ + "/" + nsid;
  // Pairs are appended in order and repeated names are kept; profiles relies on this to send many
  // "actors" keys.
  for (std::size_t i = 0; i < query.size(); ++i) {
    request.url += (i == 0 ? "?" : "&") + percentEncoded(query[i].first) + "=" + percentEncoded(query[i].second);
  }
  request.timeout = kTimeout;
  request.headers.emplace_back("Accept", "application/json");
  if (auth != Auth::none) {
    // One snapshot supplies the token. Without a session, notLoggedIn is thrown before anything is
    // sent.
    const auto current = session();
    if (!current) throw ClientError::notLoggedIn();
    request.headers.emplace_back("Authorization",
                                 "Bearer " + (auth == Auth::accessToken ? current->accessJwt : current->refreshJwt));
  }
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body->dump();  // the writer's error, unchanged, before anything is sent
  }

  const HttpResponse response = http_->send(request);
  // A renewal happens only when all of these hold: status 400 or 401, the access token was used,
  // this is the first try, and the valid-UTF-8 body mentions "ExpiredToken". retried=true on the
  // repeat caps it at one renewal, so a server that keeps answering ExpiredToken cannot loop. If
  // refresh itself fails, its error propagates in place of the first.
  if ((response.status == 400 || response.status == 401) && auth == Auth::accessToken && !retried &&
      UnicodeText::isValidUtf8(response.body) && response.body.find("ExpiredToken") != std::string::npos) {
    refresh();
    // The repeat reads the session again, so it carries the access token that refresh just
    // installed.
    return call(method, nsid, query, body, Auth::accessToken, /*retried=*/true);
  }
  // Any 2xx body is returned, even an empty one. Every other status, 3xx included, throws.
  if (response.status >= 200 && response.status <= 299) return response.body;
  throw ClientError::http(response.status, failureMessage(response.body), response.headers);
}

BlueskyClient::Session BlueskyClient::login(const std::string& identifier, const std::string& appPassword) {
  // No token is sent, since no session exists yet.
  const std::string answer = call("POST", "com.atproto.server.createSession", {},
                                  json{{"identifier", identifier}, {"password", appPassword}}, Auth::none);
  // If any of the four keys is missing, decodeSession throws first, and the current session and
  // observer are left untouched.
  Session session = decodeSession(json::parse(answer));
  replaceSession(session);
  return session;
}

void BlueskyClient::refresh() {
  // Sends the refresh token and no body. The decoded answer replaces the whole session, which
  // notifies the observer.
  const std::string answer = call("POST", "com.atproto.server.refreshSession", {}, std::nullopt, Auth::refreshToken);
  replaceSession(decodeSession(json::parse(answer)));
}

void BlueskyClient::logout() {
  // Without a session nothing is sent and the observer is not called.
  if (!session()) return;
  try {
    call("POST", "com.atproto.server.deleteSession", {}, std::nullopt, Auth::refreshToken);
  } catch (const std::exception&) {
    // Forgotten here all the same: the user asked to be signed out.
  }
  // The observer is told nullopt, whether or not the server call succeeded.
  replaceSession(std::nullopt);
}

std::string BlueskyClient::signedInDid() const {
  const auto current = session();
  if (!current) throw ClientError::notLoggedIn();
  return current->did;
}

std::string BlueskyClient::createRecord(const std::string& collection, const json& record) {
  // signedInDid throws notLoggedIn before the body is built or anything is sent.
  const json body = {{"repo", signedInDid()}, {"collection", collection}, {"record", record}};
  return uriOf(call("POST", "com.atproto.repo.createRecord", {}, body, Auth::accessToken));
}

// Without a session, or for a URI without a record key, there is nothing to delete.
void BlueskyClient::deleteRecord(const std::string& collection, const std::string& uri) {
  const auto current = session();
  const std::string key = recordKey(uri);
  // This returns silently, without a request. So unlike and unrepost, which make no session check
  // of their own, do nothing when signed out.
  if (!current || key.empty()) return;
  const json body = {{"repo", current->did}, {"collection", collection}, {"rkey", key}};
  call("POST", "com.atproto.repo.deleteRecord", {}, body, Auth::accessToken);
}

std::vector<FeedPost> BlueskyClient::timeline(int limit) {
  return BlueskyMapping::readTimeline(json::parse(
      call("GET", "app.bsky.feed.getTimeline", {{"limit", std::to_string(limit)}}, std::nullopt, Auth::accessToken)));
}

std::vector<FeedPost> BlueskyClient::interactions(int limit) {
  return BlueskyMapping::readNotifications(
      json::parse(call("GET", "app.bsky.notification.listNotifications", {{"limit", std::to_string(limit)}},
                       std::nullopt, Auth::accessToken)));
}

std::map<std::string, Author> BlueskyClient::profiles(const std::vector<std::string>& dids) {
  std::map<std::string, Author> found;
  // The DIDs go out in consecutive batches: 60 DIDs make three requests, of 25, 25 and 10.
  for (std::size_t start = 0; start < dids.size(); start += kProfilesPerRequest) {
    Query query;
    for (std::size_t i = start; i < std::min(dids.size(), start + kProfilesPerRequest); ++i)
      query.emplace_back("actors", dids[i]);
    // A failing batch throws out of the loop, and the profiles gathered from earlier batches are
    // dropped with the local map.
    for (auto& author : BlueskyMapping::readProfiles(
             json::parse(call("GET", "app.bsky.actor.getProfiles", query, std::nullopt, Auth::accessToken)))) {
      const std::string did = author.did;
      found.insert_or_assign(did, std::move(author));  // a later entry for the same DID wins
    }
  }
  return found;
}

std::string BlueskyClient::reply(const std::string& text, const std::string& parentURI, const std::string& parentCID,
                                 const std::string& rootURI, const std::string& rootCID) {
  // Both root and parent references are written. createdAt is stamped when this call is made.
  return createRecord(
      "app.bsky.feed.post",
      {{"$type", "app.bsky.feed.post"},
       {"text", text},
       {"createdAt", BlueskyDates::timestamp()},
       {"reply",
        {{"root", {{"uri", rootURI}, {"cid", rootCID}}}, {"parent", {{"uri", parentURI}, {"cid", parentCID}}}}}});
}

std::string BlueskyClient::block(const std::string& did) {
  return createRecord(kBlockCollection,
                      {{"$type", kBlockCollection}, {"subject", did}, {"createdAt", BlueskyDates::timestamp()}});
}

void BlueskyClient::unblock(const std::string& recordURI) {
  signedInDid();  // unblocking needs a session even when the URI names no record
  deleteRecord(kBlockCollection, recordURI);
}

std::string BlueskyClient::like(const std::string& uri, const std::string& cid) {
  return createRecord(kLikeCollection, {{"$type", kLikeCollection},
                                        {"subject", {{"uri", uri}, {"cid", cid}}},
                                        {"createdAt", BlueskyDates::timestamp()}});
}

void BlueskyClient::unlike(const std::string& likeRecordURI) { deleteRecord(kLikeCollection, likeRecordURI); }

std::string BlueskyClient::repost(const std::string& uri, const std::string& cid) {
  return createRecord(kRepostCollection, {{"$type", kRepostCollection},
                                          {"subject", {{"uri", uri}, {"cid", cid}}},
                                          {"createdAt", BlueskyDates::timestamp()}});
}

void BlueskyClient::unrepost(const std::string& repostRecordURI) { deleteRecord(kRepostCollection, repostRecordURI); }

void BlueskyClient::mute(const std::string& did) {
  // Muting is a graph procedure, not a record in the repository, so there is no URI to return.
  call("POST", "app.bsky.graph.muteActor", {}, json{{"actor", did}}, Auth::accessToken);
}

void BlueskyClient::unmute(const std::string& did) {
  call("POST", "app.bsky.graph.unmuteActor", {}, json{{"actor", did}}, Auth::accessToken);
}

std::string BlueskyClient::recordKey(const std::string& uri) {
  std::string last;
  std::size_t start = 0;
  while (start <= uri.size()) {
    const auto end = uri.find('/', start);
    const std::string piece = uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) last = piece;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return last;
}

void to_json(json& out, const BlueskyClient::Session& session) {
  // Writes exactly the four keys that decodeSession requires, so a stored session reads back.
  out = {{"accessJwt", session.accessJwt},
         {"refreshJwt", session.refreshJwt},
         {"did", session.did},
         {"handle", session.handle}};
}

BlueskyClient::Session decodeSession(const json& value) {
  const ObjectReader reader(value);
  // Aggregate initialization follows Session's field order: accessJwt, refreshJwt, did, handle.
  // Reordering the fields would swap values silently.
  return BlueskyClient::Session{reader.string("accessJwt"), reader.string("refreshJwt"), reader.string("did"),
                                reader.string("handle")};
}

namespace BlueskyDates {
std::optional<Date> parseIfValid(std::string_view text) {
  // The form with fractional seconds is tried first. Only if it fails is the form without a
  // fraction tried.
  if (auto date = Iso8601::parse(text, Iso8601::Fraction::milliseconds)) return date;
  return Iso8601::parse(text, Iso8601::Fraction::none);
}

std::string timestamp() { return Iso8601::format(now(), Iso8601::Fraction::milliseconds); }
}  // namespace BlueskyDates

}  // namespace iridane
