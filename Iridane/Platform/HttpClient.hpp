#pragma once
// HTTP for the engine's remote clients: one request, one response. The interface lets tests and
// the command line point a client at any server; the real one is libcurl with TLS verification
// always on.

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace iridane {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{60000};
};

struct HttpResponse {
  int status = 0;                              // 0 when the answer was not HTTP
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// A failure of the transport itself (no connection, time-out, TLS): the request got no answer.
// Its description is French and never holds the request's headers or body.
class HttpTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and waits for the whole response; throws HttpTransportError.
  virtual HttpResponse send(const HttpRequest& request) = 0;

  // The libcurl client. Safe to use from several threads at once.
  static std::shared_ptr<HttpClient> standard();
};

// Whether `url` may carry secrets: https anywhere, plain http only to this machine
// (127.0.0.1, ::1 or localhost), for tests.
bool isAllowedServiceAddress(const std::string& url);

}  // namespace iridane
