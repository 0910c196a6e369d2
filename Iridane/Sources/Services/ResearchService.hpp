#pragma once
// Asks Claude, through the Messages API with web search, to check a public figure or to find
// published lists of accounts, and decodes the structured record it returns. The API key is
// read from the user's keychain (service "Iridane.claude", account "apiKey") and is sent only
// in the "x-api-key" header.

#include "Platform/HttpClient.hpp"
#include "Platform/Keychain.hpp"
#include "ResearchResults.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace iridane {

// The Claude model the research operations use unless told otherwise.
inline constexpr const char* kDefaultResearchModel = "claude-sonnet-4-5";

namespace APIKeyStore {
inline constexpr const char* kService = "Iridane.claude";
inline constexpr const char* kAccount = "apiKey";
// The key, or nothing on any failure.
std::optional<std::string> load(Keychain& keychain = *Keychain::standard());
}  // namespace APIKeyStore

// The errors the research client raises itself; what() is the French description.
class ResearchError : public std::runtime_error {
 public:
  enum class Kind { http, badAnswer, noKey };

  static ResearchError http(int status, const std::string& message);
  static ResearchError badAnswer(const std::string& detail);
  static ResearchError noKey();

  Kind kind() const { return kind_; }
  int status() const { return status_; }
  const std::string& detail() const { return detail_; }  // the message or the detail

 private:
  ResearchError(Kind kind, int status, std::string detail, const std::string& description)
      : std::runtime_error(description), kind_(kind), status_(status), detail_(std::move(detail)) {}
  Kind kind_;
  int status_;
  std::string detail_;
};

class ResearchService {
 public:
  struct Configuration {
    // The Messages API's host; anything but this machine must be https.
    std::string endpoint = "https://api.anthropic.com";
    std::shared_ptr<HttpClient> http = HttpClient::standard();
    std::shared_ptr<Keychain> keychain = Keychain::standard();
    // Told before each request of an exchange (1 to 4), for progress displays.
    std::function<void(int)> onRequest;
  };

  static constexpr int kMaximumTokens = 4096;
  static constexpr int kMaximumSearches = 8;
  static constexpr int kMaximumRequests = 4;
  static constexpr std::chrono::seconds kTimeout{180};

  // Throws std::invalid_argument when the endpoint is neither https nor this machine.
  explicit ResearchService(Configuration configuration);
  ResearchService();

  VerificationResult verify(const std::string& name, const std::string& model) const;
  DiscoveryResult discover(const std::string& theme, const std::string& platform, const std::string& model) const;

  // One exchange: the answer (the result tool's input when it was called, else the text) and
  // the addresses the model searched or cited.
  std::pair<std::string, std::set<std::string>> run(const std::string& prompt, const std::string& model) const;

  static std::string verificationPrompt(const std::string& name);
  static std::string discoveryPrompt(const std::string& theme, const std::string& platform);

  // The brace-balanced JSON objects in a text, outermost only, in order.
  static std::vector<std::string> jsonObjects(std::string_view text);
  // Whether `url` is among `sources` once scheme, "www.", "m.", case, query, fragment and
  // trailing slashes are set aside.
  static bool matches(const std::string& url, const std::set<std::string>& sources);

 private:
  Configuration configuration_;
};

}  // namespace iridane
