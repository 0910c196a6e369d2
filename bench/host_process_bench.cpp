// Whole-process figures of the real IridaneSafari: a process per message, as
// sendNativeMessage uses it, and 1000 messages through one process, as connectNative does;
// with the peak resident memory of the host.

#include "support/Subprocess.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;
using namespace iridane::testing;
using Clock = std::chrono::steady_clock;

int main() {
  // mkdtemp needs a mutable pattern. Every host below runs with its HOME and XDG_DATA_HOME in this
  // fresh directory.
  std::string pattern = (fs::temp_directory_path() / "iridane-bench-XXXXXX").string();
  const fs::path home = ::mkdtemp(pattern.data());
  const std::map<std::string, std::string> environment{{"HOME", home.string()},
                                                       {"XDG_DATA_HOME", (home / "share").string()}};
  // One framed config message is reused for every short-lived process and repeated to form the
  // thousand-message stream.
  const std::string config = frame(R"({"type":"config"})");
  bool ok = true;

  constexpr int processes = 200;
  long peakKb = 0;
  auto start = Clock::now();
  // Each process gets one message, then end of input, and its whole output is read before wait(),
  // as a one-message native host. The time is averaged over the 200 runs.
  for (int i = 0; i < processes; ++i) {
    Subprocess host({IRIDANE_SAFARI_EXECUTABLE}, environment);
    host.write(config);
    host.closeInput();
    host.readAll();
    const auto exit = host.wait();
    ok = ok && exit.status == 0;
    peakKb = std::max(peakKb, exit.peakMemoryKb);
  }
  const double perProcessMs =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count() / processes;

  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += config;
  start = Clock::now();
  Subprocess host({IRIDANE_SAFARI_EXECUTABLE}, environment);
  // The thousand messages are written from a second thread while this one drains the output. If
  // all of them were written first, both pipes could fill while the host waits to write its
  // replies.
  std::thread writer([&] {
    host.write(thousand);
    host.closeInput();
  });
  const std::string output = host.readAll();
  writer.join();
  const auto exit = host.wait();
  const double thousandMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Each reply carries at least a 4-byte length header, so more than 4000 bytes of output is a
  // loose sign that the replies came back.
  ok = ok && exit.status == 0 && output.size() > 1000 * 4;
  peakKb = std::max(peakKb, exit.peakMemoryKb);

  std::cout << "one \"config\" message per process: " << perProcessMs << " ms per process (" << processes
            << " processes)\n"
            << "1000 \"config\" messages through one process: " << thousandMs << " ms (target < 1000 ms)\n"
            << "peak resident memory of the host: " << peakKb / 1024.0 << " MB (target < 16 MB)\n";
  fs::remove_all(home);
  // Only the stream time and peak memory have targets; the per-process time is reported but does
  // not count.
  const bool met = ok && thousandMs < 1000 && peakKb < 16 * 1024;
  std::cout << (met ? "targets met" : "TARGETS MISSED") << "\n";
  return met ? 0 : 1;
}
