/*
 * Provides helpers for browser tests: a free loopback port, a polling wait and three drivers.
 * DevToolsPipe launches chromium with remote debugging over a pipe and exchanges NUL-terminated
 * JSON messages, matching replies to requests by id and skipping events. Marionette connects over
 * TCP and exchanges length-prefixed JSON frames, also matched by id. ConnectTunnel is a local HTTP
 * CONNECT proxy that accepts only tunnels to one host on port 443 and relays them to a loopback
 * port. It runs one thread per connection until its destructor sets stopping_.
 */
#include "BrowserDrivers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace iridane::testing {

using nlohmann::json;

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// send may write only part of the buffer, so this loops until every byte is out. MSG_NOSIGNAL
// turns a closed peer into a false result instead of a SIGPIPE.
bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

// Binds to port 0 so the kernel assigns a free port, and reads that port back with getsockname.
// The socket is then closed, and only the number is returned for a browser or server to bind.
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  auto address = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Calls check at once and then every 100 ms until it returns true. The deadline is tested only
// after a failed check, so a zero limit still runs check once.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (check()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// ---- DevTools ----

namespace {

// The shell's exec replaces the shell with chromium: "$0" is the binary path and "$@" holds the
// remote-debugging flag followed by the caller's arguments. Standard error goes to the log file.
std::vector<std::string> devToolsCommand(const std::vector<std::string>& arguments, const std::string& log) {
  // fd 3 reads what we write on its standard input, fd 4 writes to its standard output.
  std::vector<std::string> command = {"/bin/sh", "-c",
                                      "exec \"$0\" \"$@\" 3<&0 4>&1 </dev/null >/dev/null 2>\"" + log + "\"",
                                      "/usr/bin/chromium", "--remote-debugging-pipe"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

}  // namespace

DevToolsPipe::DevToolsPipe(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, const std::string& log)
    : browser_(devToolsCommand(arguments, log), environment, /*processGroup=*/true) {}

DevToolsPipe::~DevToolsPipe() { stop(); }

// Passes a two-second limit to the process's stop. The destructor also calls stop.
void DevToolsPipe::stop() { browser_.stop(std::chrono::milliseconds(2000)); }

json DevToolsPipe::call(const std::string& method, const json& params, const std::string& session) {
  // Ids increase with each call, so every reply can be matched to its request.
  const int id = nextId_++;
  json message = {{"id", id}, {"method", method}, {"params", params}};
  if (!session.empty()) message["sessionId"] = session;
  std::string bytes = message.dump();
  // The pipe protocol ends each message with a NUL byte.
  bytes.push_back('\0');
  if (!browser_.write(bytes)) throw std::runtime_error("the browser closed its DevTools pipe");
  std::string pending;
  for (;;) {
    // Reading one byte at a time consumes nothing past the terminating NUL, so the next message
    // stays intact.
    const auto byte = browser_.read(1);
    if (!byte) throw std::runtime_error("the browser closed its DevTools pipe during " + method);
    if ((*byte)[0] != '\0') {
      pending += *byte;
      continue;
    }
    const json reply = json::parse(pending, nullptr, false);
    pending.clear();
    // Messages that fail to parse, carry no id or answer another id, such as events, are dropped,
    // and reading continues.
    if (reply.is_discarded() || !reply.contains("id") || reply["id"] != id) continue;  // events
    if (reply.contains("error")) throw std::runtime_error(method + ": " + reply["error"].dump());
    // A reply without a result field gives an empty object.
    return reply.value("result", json::object());
  }
}

// Attaches to the first target of type page. With flatten set, later calls reach that page by
// passing the returned session id.
std::string DevToolsPipe::attachToPage() {
  const json targets = call("Target.getTargets");
  for (const auto& target : targets["targetInfos"]) {
    if (target["type"] == "page") {
      return call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}})["sessionId"];
    }
  }
  throw std::runtime_error("no page target");
}

std::string DevToolsPipe::openPage(const std::string& url) {
  const json created = call("Target.createTarget", {{"url", url}});
  return call("Target.attachToTarget", {{"targetId", created["targetId"]}, {"flatten", true}})["sessionId"];
}

json DevToolsPipe::evaluate(const std::string& session, const std::string& expression) {
  const json result =
      call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, session);
  if (result.contains("exceptionDetails"))
    throw std::runtime_error("script failed: " + result["exceptionDetails"].dump());
  // A result without a value field, such as undefined, gives null.
  return result["result"].value("value", json());
}

// ---- Marionette ----

Marionette::Marionette(int port, std::chrono::milliseconds limit) {
  // Retries until the server accepts the connection or the limit passes. Each failed attempt
  // closes its socket and leaves socket_ at -1.
  const bool connected = eventually(
      [&] {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        auto address = loopback(port);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
        ::close(socket_);
        socket_ = -1;
        return false;
      },
      limit);
  if (!connected) throw std::runtime_error("Marionette did not answer on port " + std::to_string(port));
  // The server sends a greeting frame first. Reading it here keeps it from being taken as the
  // reply to the first call.
  readFrame();  // the server's greeting
}

Marionette::~Marionette() {
  if (socket_ >= 0) ::close(socket_);
}

// A frame is the decimal body length, a colon, then that many bytes; for example, "5:[1,2]"
// carries the five bytes "[1,2]". The length is read byte by byte up to the colon, and the body is
// read until complete.
std::string Marionette::readFrame() {
  std::string length;
  for (;;) {
    char c;
    if (::recv(socket_, &c, 1, 0) != 1) throw std::runtime_error("Marionette closed the connection");
    if (c == ':') break;
    length.push_back(c);
  }
  // std::stoul throws if the prefix is not a number.
  std::string body(std::stoul(length), '\0');
  std::size_t done = 0;
  while (done < body.size()) {
    const ssize_t got = ::recv(socket_, body.data() + done, body.size() - done, 0);
    if (got <= 0) throw std::runtime_error("Marionette closed the connection");
    done += static_cast<std::size_t>(got);
  }
  return body;
}

json Marionette::call(const std::string& name, const json& params) {
  const int id = nextId_++;
  // A command is [0, id, name, params], and its reply is expected as a four-element array with the
  // id second, the error third and the result fourth.
  const std::string body = json::array({0, id, name, params}).dump();
  if (!sendAll(socket_, std::to_string(body.size()) + ":" + body)) throw std::runtime_error("Marionette went away");
  for (;;) {
    const json reply = json::parse(readFrame());
    // Frames that are not four-element arrays carrying this id are skipped.
    if (!reply.is_array() || reply.size() != 4 || reply[1] != id) continue;
    // A non-null error slot means the command failed, and the error is reported with the command
    // name.
    if (!reply[2].is_null()) throw std::runtime_error(name + ": " + reply[2].dump());
    return reply[3];
  }
}

json Marionette::execute(const std::string& body) {
  // Runs the script with no arguments and returns its value field, or null when that field is
  // absent.
  return call("WebDriver:ExecuteScript", {{"script", body}, {"args", json::array()}}).value("value", json());
}

// ---- CONNECT tunnel ----

ConnectTunnel::ConnectTunnel(std::string host, int targetPort) : host_(std::move(host)), targetPort_(targetPort) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  auto address = loopback(0);
  // Binding to port 0 picks a free port, which is read back into port_ so callers can point a
  // browser at the tunnel.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
    throw std::runtime_error("the tunnel cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The 100 ms poll timeout lets the loop notice stopping_ within about that time. Each accepted
  // client gets its own thread, added under mutex_.
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, client] { serve(client); });
    }
  });
}

// Setting stopping_ first lets the acceptor and every serve loop finish within a poll interval.
// The acceptor is joined before the connections, so no thread is added while they are being
// joined.
ConnectTunnel::~ConnectTunnel() {
  stopping_ = true;
  acceptor_.join();
  for (auto& connection : connections_) connection.join();
  ::close(listener_);
}

void ConnectTunnel::serve(int client) {
  std::string head;
  char buffer[16384];
  // Reads until the blank line that ends the request head, 8192 bytes, a closed peer or stopping.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && !stopping_) {
    pollfd waiting{client, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  // Only a request line beginning "CONNECT " + host_ + ":443 " is allowed. Any other request, or a
  // failed connection to targetPort_ on loopback, gets a 403 and the client is closed.
  const std::string expected = "CONNECT " + host_ + ":443 ";
  int target = -1;
  if (head.rfind(expected, 0) == 0) {
    target = ::socket(AF_INET, SOCK_STREAM, 0);
    auto address = loopback(targetPort_);
    if (::connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(target);
      target = -1;
    }
  }
  if (target < 0) {
    sendAll(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ::close(client);
    return;
  }
  sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
  // Relays in both directions: whichever end is readable is read, and its bytes are sent to the
  // other. A closed end, an error or a failed send ends the relay, and both sockets are then
  // closed.
  pollfd ends[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
  bool open = true;
  while (open && !stopping_) {
    if (::poll(ends, 2, 100) <= 0) continue;
    for (int i = 0; i < 2 && open; ++i) {
      if ((ends[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t got = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
      open = got > 0 && sendAll(ends[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(got)));
    }
  }
  ::close(target);
  ::close(client);
}

}  // namespace iridane::testing
