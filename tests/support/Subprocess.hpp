#pragma once
// Runs a program with pipes on its standard streams, for tests and benchmarks that drive a
// real executable.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iridane::testing {

class Subprocess {
 public:
  // Starts `argv[0]` (looked up in PATH when it has no slash) with the given arguments;
  // `environment` entries replace or add to the current environment (an empty value removes
  // the variable).
  // With `processGroup`, the program leads a process group of its own, and everything it starts
  // (a browser's helpers, the hosts it launches) is ended with it.
  Subprocess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
             bool processGroup = false);
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  bool write(std::string_view bytes);
  void closeInput();
  // Reads exactly `size` bytes of standard output; nothing when it ends first.
  std::optional<std::string> read(std::size_t size);
  // Everything left on standard output, until it closes.
  std::string readAll();
  std::string readAllErrors();

  struct Exit {
    int status = -1;        // exit status, or -1 when killed by a signal
    long peakMemoryKb = 0;  // maximum resident set size
  };
  Exit wait();

  // Asks the program (and its group) to stop, then kills whatever is left after `grace`.
  Exit stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool processGroup_ = false;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::optional<Exit> exit_;
};

struct RunResult {
  int status = -1;
  std::string output;
  std::string errors;
};

// Runs a program to its end with `input` on its standard input.
RunResult run(const std::vector<std::string>& argv, std::string_view input = {},
              const std::map<std::string, std::string>& environment = {});

// One native messaging frame (4-byte native-order length, then the bytes).
std::string frame(std::string_view json);

}  // namespace iridane::testing
