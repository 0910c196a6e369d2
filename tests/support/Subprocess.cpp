/*
 * Starts a program with posix_spawnp, with three close-on-exec pipes duplicated onto its standard
 * input, output and error, and keeps the parent's ends in input_, output_ and errors_. write, read
 * and readAll talk to the program through those pipes. wait reaps the child and caches its Exit in
 * exit_, which stop and the destructor check, so the child is reaped only once. run drives all of
 * this from three threads so that no pipe can fill while another is being waited on, and frame
 * builds the length-prefixed messages the tests write.
 */
#include "Subprocess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace iridane::testing {

namespace {

// Resetting to -1 lets closeInput and the destructor both call this without closing the same
// descriptor twice.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Blocks until every holder of the pipe's write end has closed it, then returns what was read; an
// error other than EINTR ends it the same way as end of file.
std::string drain(int fd) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace

Subprocess::Subprocess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                       bool processGroup)
    : processGroup_(processGroup) {
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the parent's ends out of the child; the dup2 actions below give the child its
  // own ends as 0, 1 and 2 without that flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  // Copies the current environment into a sorted map; an entry with no '=' is dropped. For
  // example, {"HOME": ""} removes HOME and {"LANG": "C"} sets or replaces it.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::vector<std::string> envText;
  for (const auto& [name, value] : variables) envText.push_back(name + "=" + value);
  // These pointers point into envText and args, which must stay alive until posix_spawnp returns.
  std::vector<char*> envp;
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& text : args) argp.push_back(text.data());
  argp.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The test ignores SIGPIPE for its own writes; the program gets it back as a shell gives it.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (processGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // A group id of 0 makes the child's pid its group id, so -pid_ reaches the whole group.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);
  const int result = ::posix_spawnp(&pid_, argp[0], &actions, &attributes, argp.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's ends were closed above, so output_ and errors_ reach end of file once the program
  // and everything it started have closed them.
  input_ = in[1];
  output_ = out[0];
  errors_ = err[0];
  if (result != 0) {
    pid_ = -1;
    throw std::runtime_error("posix_spawn failed: " + std::string(std::strerror(result)));
  }
}

Subprocess::~Subprocess() {
  closeFd(input_);
  if (pid_ > 0 && !exit_) {
    ::kill(processGroup_ ? -pid_ : pid_, SIGKILL);
    wait();
  }
  if (pid_ > 0 && processGroup_) ::kill(-pid_, SIGKILL);  // helpers that outlived the leader
  closeFd(output_);
  closeFd(errors_);
}

bool Subprocess::write(std::string_view bytes) {
  // SIGPIPE is ignored for the whole test process, so writing to a program that has closed its
  // input fails with EPIPE and returns false instead of killing the test.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  while (!bytes.empty()) {
    const ssize_t written = ::write(input_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void Subprocess::closeInput() { closeFd(input_); }

// Bytes already read are dropped when the stream ends early.
std::optional<std::string> Subprocess::read(std::size_t size) {
  std::string content(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(output_, content.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return content;
}

std::string Subprocess::readAll() { return drain(output_); }
std::string Subprocess::readAllErrors() { return drain(errors_); }

Subprocess::Exit Subprocess::wait() {
  if (exit_) return *exit_;
  int status = 0;
  rusage usage{};
  // Retries only when interrupted; ru_maxrss is the child's peak resident size in kilobytes.
  while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  Exit exit;
  exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  exit.peakMemoryKb = usage.ru_maxrss;
  exit_ = exit;
  return exit;
}

// Sends SIGTERM, then polls with WNOHANG every 50 ms until the grace period ends. With 3000 ms
// that is about 60 polls. SIGKILL follows in every case to end the group's leftovers, and wait
// returns the cached exit once the child is reaped.
Subprocess::Exit Subprocess::stop(std::chrono::milliseconds grace) {
  if (exit_) {
    if (processGroup_) ::kill(-pid_, SIGKILL);
    return *exit_;
  }
  const pid_t target = processGroup_ ? -pid_ : pid_;
  ::kill(target, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  int status = 0;
  rusage usage{};
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      exit_ = Exit{WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(target, SIGKILL);
  return wait();
}

RunResult run(const std::vector<std::string>& argv, std::string_view input,
              const std::map<std::string, std::string>& environment) {
  Subprocess process(argv, environment);
  // Write from a thread so that a large input cannot dead-lock against a full output pipe.
  std::thread writer([&] {
    process.write(input);
    process.closeInput();
  });
  std::string errors;
  std::thread errorReader([&] { errors = process.readAllErrors(); });
  RunResult result;
  // Reads standard output on this thread while the other two threads feed standard input and drain
  // standard error.
  result.output = process.readAll();
  writer.join();
  errorReader.join();
  result.errors = std::move(errors);
  result.status = process.wait().status;
  return result;
}

// For "{}" the result is 6 bytes: the length 2 as a native-order uint32, then the two characters.
std::string frame(std::string_view json) {
  const auto length = static_cast<std::uint32_t>(json.size());
  std::string bytes(sizeof length, '\0');
  std::memcpy(bytes.data(), &length, sizeof length);
  bytes.append(json);
  return bytes;
}

}  // namespace iridane::testing
