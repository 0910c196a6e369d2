#pragma once
// A small Messages API server on 127.0.0.1 for the research client's tests: it records every
// request and answers with the scripted responses, in order (the last one repeats).

#include "support/LoopbackServer.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace iridane::testing {

class MessagesServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
  };
  struct Received {
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };

  explicit MessagesServer(std::vector<Response> script)
      : script_(std::move(script)), server_([this](httplib::Server& server) {
          server.Post("/v1/messages", [this](const auto& request, auto& response) { answer(request, response); });
        }) {}

  std::string endpoint() const { return server_.address(); }
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // A successful response with these content blocks and stop reason.
  static Response reply(nlohmann::json content, const std::string& stopReason = "end_turn") {
    return Response{200, nlohmann::json{{"id", "msg_test"},
                                        {"type", "message"},
                                        {"role", "assistant"},
                                        {"model", "claude-test"},
                                        {"content", std::move(content)},
                                        {"stop_reason", stopReason}}
                             .dump()};
  }

 private:
  void answer(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    Received received{request.path, {}, request.body};
    for (const auto& [name, value] : request.headers) {
      std::string lower = name;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      received.headers[lower] = value;
    }
    received_.push_back(std::move(received));
    const auto& scripted = script_[std::min(received_.size(), script_.size()) - 1];
    response.status = scripted.status;
    response.set_content(scripted.body, "application/json");
  }

  std::vector<Response> script_;
  std::mutex mutex_;
  std::vector<Received> received_;
  LoopbackServer server_;
};

}  // namespace iridane::testing
