#pragma once
// Driving real browsers from the tests, on this machine only: Chromium through the DevTools
// protocol on a pipe (--remote-debugging-pipe), Firefox through Marionette on a loopback port,
// and an HTTPS CONNECT tunnel that lets Firefox reach a fixture server under a site's name.

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/Subprocess.hpp"

namespace iridane::testing {

// A port of 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

// Polls `check` every 100 ms until it is true or `limit` has passed; returns its last answer.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit);

// Chromium's DevTools protocol over the pipe the browser reads on fd 3 and writes on fd 4
// (messages ended by a NUL byte). The browser is started through a shell that maps them onto
// the subprocess's standard input and output.
class DevToolsPipe {
 public:
  // `arguments` without the program; --remote-debugging-pipe is added. `log` receives stderr.
  DevToolsPipe(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
               const std::string& log);
  ~DevToolsPipe();

  // Sends a command (to a page's session when `session` is not empty) and returns its result;
  // throws std::runtime_error with the browser's error, or when the browser went away.
  nlohmann::json call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                      const std::string& session = {});

  // Attaches to the first page target (or opens `url` in a new one) and returns the session.
  std::string attachToPage();
  std::string openPage(const std::string& url);
  // The value of a JavaScript expression in a page (promises awaited).
  nlohmann::json evaluate(const std::string& session, const std::string& expression);

  void stop();

 private:
  Subprocess browser_;
  int nextId_ = 1;
};

// Firefox's Marionette protocol: frames "LENGTH:JSON", commands [0, id, name, params], replies
// [1, id, error, result].
class Marionette {
 public:
  // Connects to 127.0.0.1:port, retrying until `limit`; throws when it cannot.
  Marionette(int port, std::chrono::milliseconds limit);
  ~Marionette();

  nlohmann::json call(const std::string& name, const nlohmann::json& params = nlohmann::json::object());
  // The value of a script body (it must `return`), run in the current page.
  nlohmann::json execute(const std::string& body);

 private:
  std::string readFrame();
  int socket_ = -1;
  int nextId_ = 1;
};

// Accepts "CONNECT host:443" for one host name and splices the connection to a local port;
// anything else is refused. Firefox, told to use it as its HTTPS proxy, reaches the fixture
// server under the site's real name.
class ConnectTunnel {
 public:
  ConnectTunnel(std::string host, int targetPort);
  ~ConnectTunnel();
  int port() const { return port_; }

 private:
  void serve(int client);
  std::string host_;
  int targetPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

}  // namespace iridane::testing
