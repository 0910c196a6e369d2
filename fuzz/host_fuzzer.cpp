// Feeds arbitrary bytes to the host's framing and message handler, over a shared directory
// of its own that starts empty for every input.

#include "Extension/SafariWebExtensionHandler.hpp"
#include "Platform/FileManager.hpp"
#include "Platform/NativeMessagingHost.hpp"
#include "Shared/SharedStore.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace iridane;

// Serves the fuzzer's bytes in order. Each read copies up to the buffer's size and returns 0 once
// every byte has been handed out.
class MemoryInput final : public ByteInput {
 public:
  MemoryInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t read(std::span<char> buffer) override {
    // `position_` never passes `size_`, so the remaining count cannot underflow.
    const std::size_t count = std::min(buffer.size(), size_ - position_);
    std::memcpy(buffer.data(), data_ + position_, count);
    position_ += count;
    return count;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Drops everything written. It reports success only for non-empty writes.
class DiscardingOutput final : public ByteOutput {
 public:
  bool write(std::string_view bytes) override { return !bytes.empty(); }
};

// Made once per process in `LLVMFuzzerInitialize` and removed with its contents at exit.
fs::path root;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory-backed when possible: the handler flushes every file it writes.
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  // `mkdtemp` replaces the XXXXXX in place, so it needs the string's own writable buffer.
  std::string pattern = (base / "iridane-fuzz-XXXXXX").string();
  root = ::mkdtemp(pattern.data());
  // Installed before any input runs, so every `FileManager` use during fuzzing is rooted in the
  // private directory.
  FileManager::setCurrentForTesting(FileManager(root));
  std::atexit([] { fs::remove_all(root); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ignored;
  // Empties the shared directory so files left by one input cannot change how the next is handled.
  // The error_code overloads turn a missing directory into an empty loop instead of a throw.
  for (const auto& entry : fs::directory_iterator(SharedStore::dir(), ignored)) fs::remove_all(entry.path(), ignored);
  MemoryInput input(data, size);
  DiscardingOutput output;
  // A fresh handler for each input, so no handler state carries over between inputs.
  SafariWebExtensionHandler handler;
  NativeMessagingHost::serve(input, output, [&](ExtensionContext& context) { handler.beginRequest(context); });
  return 0;
}
