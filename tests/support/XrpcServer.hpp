#pragma once
// A small XRPC server on 127.0.0.1 for the Bluesky client's tests: each method answers from its
// own queue of scripted responses (the last one repeats; an unscripted method answers 200 {}),
// and every request is recorded.

#include "support/LoopbackServer.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace iridane::testing {

class XrpcServer {
 public:
  struct Response {
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers = {};
  };
  struct Received {
    std::string method;
    std::string nsid;
    std::string target;  // path and query as sent
    std::multimap<std::string, std::string> query;
    std::string authorization;
    std::string contentType;
    std::string body;
    bool hasContentType = false;
  };

  XrpcServer()
      : server_([this](httplib::Server& server) {
          const auto handler = [this](const auto& request, auto& response) { answer(request, response); };
          server.Get(R"(/xrpc/([A-Za-z0-9.]+))", handler);
          server.Post(R"(/xrpc/([A-Za-z0-9.]+))", handler);
        }) {}

  std::string base() const { return server_.address() + "/xrpc"; }

  // Answers of one method, in order; the last one repeats.
  void script(const std::string& nsid, std::vector<Response> responses) {
    std::lock_guard lock(mutex_);
    script_[nsid] = std::deque<Response>(responses.begin(), responses.end());
  }

  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void answer(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    const std::string nsid = request.matches[1];
    Received received{request.method,
                      nsid,
                      request.target,
                      {},
                      request.get_header_value("Authorization"),
                      request.get_header_value("Content-Type"),
                      request.body,
                      request.has_header("Content-Type")};
    for (const auto& [name, value] : request.params) received.query.emplace(name, value);
    received_.push_back(std::move(received));
    Response scripted;
    auto& queue = script_[nsid];
    if (!queue.empty()) {
      scripted = queue.front();
      if (queue.size() > 1) queue.pop_front();
    }
    response.status = scripted.status;
    for (const auto& [name, value] : scripted.headers) response.set_header(name, value);
    response.set_content(scripted.body, scripted.contentType.c_str());
  }

  std::mutex mutex_;
  std::map<std::string, std::deque<Response>> script_;
  std::vector<Received> received_;
  LoopbackServer server_;
};

}  // namespace iridane::testing
