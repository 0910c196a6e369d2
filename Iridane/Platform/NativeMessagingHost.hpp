#pragma once
// The browsers' native messaging transport: each message is a 4-byte length in native byte
// order followed by that many bytes of UTF-8 JSON, in both directions. The browser may send
// many messages on one connection (connectNative) or one and then close stdin
// (sendNativeMessage).

#include "ExtensionContext.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace iridane {

class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // Reads up to buffer.size() bytes; 0 at the end of input (or on a read error).
  virtual std::size_t read(std::span<char> buffer) = 0;
};

class ByteOutput {
 public:
  virtual ~ByteOutput() = default;
  // Writes every byte; false when that is not possible (the reader went away).
  virtual bool write(std::string_view bytes) = 0;
};

class FileDescriptorInput final : public ByteInput {
 public:
  explicit FileDescriptorInput(int fd) : fd_(fd) {}
  std::size_t read(std::span<char> buffer) override;

 private:
  int fd_;
};

class FileDescriptorOutput final : public ByteOutput {
 public:
  explicit FileDescriptorOutput(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) override;

 private:
  int fd_;
};

namespace NativeMessagingHost {

// Browsers send at most 4 GiB to a host in theory and a few MB in practice; anything larger
// than this is refused before a byte of it is stored.
inline constexpr std::uint32_t kMaximumMessageSize = 64u * 1024 * 1024;

// Browsers refuse a host's reply longer than 1 MiB and end the connection; a reply that long
// is replaced by kReplyTooLong, so the page scripts get an answer they can read.
inline constexpr std::size_t kMaximumReplySize = 1024 * 1024;
inline constexpr std::string_view kReplyTooLong =
    R"({"ok":false,"error":"réponse trop longue : un navigateur n'accepte pas plus de 1 Mio"})";

enum class Outcome {
  endOfInput,       // the input ended between two messages: the normal end
  truncatedInput,   // the input ended inside a length or a message
  messageTooLarge,  // a declared length above kMaximumMessageSize
  outputFailed,     // a reply could not be written
};

using Handler = std::function<void(ExtensionContext&)>;

// Serves messages until the input ends or fails. Each message becomes an extension context
// with one input item: its user info holds the parsed message under kExtensionMessageKey, or
// nothing when the bytes are not JSON. The reply item's entry under the same key is written
// back as one frame (kReplyTooLong when it is longer than kMaximumReplySize).
Outcome serve(ByteInput& input, ByteOutput& output, const Handler& handler);

// What a host's main does: serves standard input and output until the browser closes them,
// reports a broken stream on stderr in French under `program`'s name, and gives the exit status.
int serveStandardStreams(std::string_view program, const Handler& handler);

// One frame holding `json`, as the host writes it.
std::string frame(std::string_view json);

}  // namespace NativeMessagingHost
}  // namespace iridane
