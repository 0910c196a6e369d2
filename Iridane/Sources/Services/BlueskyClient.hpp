#pragma once
// The moderation engine's connection to one Bluesky account over XRPC: sign-in, the request
// routine every remote call goes through (with one renewal and one repeat when the access token
// has expired), and the account's write operations. Safe to use from several threads: the
// session is read and written under a lock that is never held while waiting for the network.

#include "Platform/HttpClient.hpp"
#include "Platform/Iso8601.hpp"
#include "Sources/Models/Models.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace iridane {

class BlueskyClient {
 public:
  // The signed-in session as the server returns it.
  struct Session {
    std::string accessJwt;   // sent with ordinary calls
    std::string refreshJwt;  // sent only to renew the session
    std::string did;         // the repository the client's writes go to
    std::string handle;

    friend bool operator==(const Session&, const Session&) = default;
  };

  // Which token a call carries.
  enum class Auth { none, accessToken, refreshToken };

  // The client's own errors; what() is the French description.
  class ClientError : public std::runtime_error {
   public:
    enum class Kind { http, notLoggedIn };
    static ClientError http(int status, const std::string& message,
                            std::map<std::string, std::string> headers = {});
    static ClientError notLoggedIn();
    Kind kind() const { return kind_; }
    int status() const { return status_; }
    const std::string& message() const { return message_; }
    // The refusal's headers, names in lower case: a 429 says there when to come back.
    const std::map<std::string, std::string>& headers() const { return headers_; }

   private:
    ClientError(Kind kind, int status, std::string message, const std::string& description,
                std::map<std::string, std::string> headers = {})
        : std::runtime_error(description),
          kind_(kind),
          status_(status),
          message_(std::move(message)),
          headers_(std::move(headers)) {}
    Kind kind_;
    int status_;
    std::string message_;
    std::map<std::string, std::string> headers_;
  };

  using SessionObserver = std::function<void(const std::optional<Session>&)>;
  using Query = std::vector<std::pair<std::string, std::string>>;

  static constexpr const char* kDefaultBase = "https://bsky.social/xrpc";
  static constexpr std::chrono::seconds kTimeout{60};
  static constexpr std::size_t kProfilesPerRequest = 25;

  // `base` is the service's XRPC root; anything but https is refused (std::invalid_argument)
  // unless it points at this machine.
  explicit BlueskyClient(std::optional<Session> session = std::nullopt, std::string base = kDefaultBase,
                         std::shared_ptr<HttpClient> http = HttpClient::standard());

  std::optional<Session> session() const;
  // Told of every new session, and of its end (nothing) on logout; called from the thread of
  // the operation that changed it.
  void setSessionObserver(SessionObserver observer);

  Session login(const std::string& identifier, const std::string& appPassword);
  // Revokes the session on the server (best effort) and forgets it here in any case.
  void logout();

  // The home timeline's posts with a text, in the feed's order (one page).
  std::vector<FeedPost> timeline(int limit);
  // Replies, mentions and quotes among the notifications, in order (one page).
  std::vector<FeedPost> interactions(int limit);
  // Profiles by DID, asked 25 at a time, one request after another; no partial map on failure.
  std::map<std::string, Author> profiles(const std::vector<std::string>& dids);

  // Writes to the signed-in account's own repository; each returns the new record's AT URI.
  std::string block(const std::string& did);
  void unblock(const std::string& recordURI);
  std::string like(const std::string& uri, const std::string& cid);
  void unlike(const std::string& likeRecordURI);
  std::string repost(const std::string& uri, const std::string& cid);
  void unrepost(const std::string& repostRecordURI);
  // A reply to a post, in the thread whose root is given; returns the new post's AT URI.
  std::string reply(const std::string& text, const std::string& parentURI, const std::string& parentCID,
                    const std::string& rootURI, const std::string& rootCID);
  void mute(const std::string& did);
  void unmute(const std::string& did);

  // The request routine: the answer's body on a 2xx status. Throws ClientError, the
  // transport's HttpTransportError, or the JSON writer's error, unchanged.
  std::string call(const std::string& method, const std::string& nsid, const Query& query,
                   const std::optional<nlohmann::json>& body, Auth auth, bool retried = false);

  // The last non-empty piece of an AT URI cut at every "/".
  static std::string recordKey(const std::string& uri);

 private:
  void refresh();
  void replaceSession(std::optional<Session> session);
  std::string createRecord(const std::string& collection, const nlohmann::json& record);
  void deleteRecord(const std::string& collection, const std::string& uri);
  std::string signedInDid() const;

  std::string base_;
  std::shared_ptr<HttpClient> http_;
  mutable std::mutex mutex_;  // guards session_ and observer_
  std::optional<Session> session_;
  SessionObserver observer_;
};

void to_json(nlohmann::json& json, const BlueskyClient::Session& session);
// All four keys required; others are ignored. Throws DecodingError.
BlueskyClient::Session decodeSession(const nlohmann::json& json);

// The dates of the Bluesky subsystem.
namespace BlueskyDates {
// An internet date-time with fractional seconds, else without; nothing otherwise.
std::optional<Date> parseIfValid(std::string_view text);
// Now, with milliseconds and Z, as records' "createdAt" are written.
std::string timestamp();
}  // namespace BlueskyDates

}  // namespace iridane
