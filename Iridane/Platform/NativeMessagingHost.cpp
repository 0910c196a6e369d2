#include "NativeMessagingHost.hpp"

#include "JsonCoding.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <cerrno>
#include <cstring>
#include <optional>

namespace iridane {

std::size_t FileDescriptorInput::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

bool FileDescriptorOutput::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

namespace NativeMessagingHost {

namespace {

// Reads until `buffer` is full or the input ends; returns how many bytes arrived.
std::size_t readFully(ByteInput& input, std::span<char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::size_t got = input.read(buffer.subspan(done));
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Reads a message body of `length` bytes. The buffer grows with what really arrives, so a
// large declared length followed by little data never allocates the declared size.
bool readBody(ByteInput& input, std::uint32_t length, std::string& body) {
  constexpr std::size_t chunk = 1 << 16;
  body.clear();
  while (body.size() < length) {
    const std::size_t want = std::min<std::size_t>(chunk, length - body.size());
    const std::size_t start = body.size();
    body.resize(start + want);
    const std::size_t got = readFully(input, std::span(body).subspan(start, want));
    body.resize(start + got);
    if (got < want) return false;
  }
  return true;
}

ExtensionItem itemFor(const std::string& body) {
  auto message = parseReplacingLoneSurrogates(body);
  if (message.is_discarded()) return ExtensionItem{nlohmann::json::object()};
  nlohmann::json userInfo = nlohmann::json::object();
  userInfo.emplace(std::string(kExtensionMessageKey), std::move(message));
  return ExtensionItem{std::move(userInfo)};
}

// The reply message of the first item, serialised; nothing when there is none.
std::optional<std::string> replyText(const std::vector<ExtensionItem>& items) {
  if (items.empty() || !items.front().userInfo.is_object()) return std::nullopt;
  const auto found = items.front().userInfo.find(kExtensionMessageKey);
  if (found == items.front().userInfo.end()) return std::nullopt;
  // Texts that came in as UTF-8 stay UTF-8; anything else is replaced rather than refused.
  return found->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string frame(std::string_view json) {
  const auto length = static_cast<std::uint32_t>(json.size());
  std::string bytes(sizeof length, '\0');
  std::memcpy(bytes.data(), &length, sizeof length);
  bytes.append(json);
  return bytes;
}

Outcome serve(ByteInput& input, ByteOutput& output, const Handler& handler) {
  std::string body;
  for (;;) {
    char header[4];
    const std::size_t got = readFully(input, header);
    if (got == 0) return Outcome::endOfInput;
    if (got < sizeof header) return Outcome::truncatedInput;
    std::uint32_t length;
    std::memcpy(&length, header, sizeof length);
    if (length > kMaximumMessageSize) return Outcome::messageTooLarge;
    if (!readBody(input, length, body)) return Outcome::truncatedInput;

    bool written = true;
    std::vector<ExtensionItem> items;
    items.push_back(itemFor(body));
    ExtensionContext context(std::move(items), [&](std::vector<ExtensionItem> replies) {
      if (auto reply = replyText(replies)) {
        written = output.write(frame(reply->size() <= kMaximumReplySize ? std::string_view(*reply) : kReplyTooLong));
      }
    });
    handler(context);
    if (!written) return Outcome::outputFailed;
  }
}

int serveStandardStreams(std::string_view program, const Handler& handler) {
  // A browser that goes away closes our stdout; the write then fails instead of killing us.
  std::signal(SIGPIPE, SIG_IGN);
  FileDescriptorInput input(STDIN_FILENO);
  FileDescriptorOutput output(STDOUT_FILENO);
  switch (serve(input, output, handler)) {
    case Outcome::endOfInput:
      return 0;
    case Outcome::truncatedInput:
      std::cerr << program << " : message incomplet, l'entrée s'est arrêtée au milieu.\n";
      return 1;
    case Outcome::messageTooLarge:
      std::cerr << program << " : message trop long (plus de 64 Mio), refusé.\n";
      return 1;
    case Outcome::outputFailed:
      return 1;
  }
  return 1;
}

}  // namespace NativeMessagingHost

}  // namespace iridane
