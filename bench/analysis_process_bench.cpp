// Whole-process figures of the real IridaneAnalyse on one connection, as the extension keeps it:
// batches of 200 posts sent one after the other, each timed from its frame written to its reply
// read, and the host's peak resident memory. Targets: under 20 ms a batch, under 64 MB.

#include "support/Subprocess.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;
using namespace iridane::testing;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

int main() {
  // mkdtemp fills in the XXXXXX in place, hence the mutable copy. HOME and XDG_DATA_HOME start the
  // host in this fresh directory.
  std::string pattern = (fs::temp_directory_path() / "iridane-bench-XXXXXX").string();
  const fs::path home = ::mkdtemp(pattern.data());
  const std::map<std::string, std::string> environment{{"HOME", home.string()},
                                                       {"XDG_DATA_HOME", (home / "share").string()}};
  std::ifstream in(IRIDANE_CORPUS);
  std::vector<std::string> texts;
  std::string line;
  // Corpus lines are a label, a tab, then the text. Comment lines and lines without a tab are
  // skipped, and only the text after the first tab is kept.
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (!line.starts_with("#") && tab != std::string::npos) texts.push_back(line.substr(tab + 1));
  }

  Subprocess host({IRIDANE_ANALYSE_EXECUTABLE}, environment);
  // The reply is read as a 4-byte length in host byte order, then that many bytes of JSON. A
  // failed write or short read returns nullopt, which marks the run as not ok.
  const auto exchange = [&](const json& message) -> std::optional<json> {
    if (!host.write(frame(message.dump()))) return std::nullopt;
    const auto header = host.read(4);
    if (!header) return std::nullopt;
    std::uint32_t length;
    std::memcpy(&length, header->data(), 4);
    const auto body = host.read(length);
    if (!body) return std::nullopt;
    return json::parse(*body);
  };

  constexpr int batches = 50;
  bool ok = true;
  std::vector<double> times;
  // b runs from 0 to 50 inclusive, so 51 batches. Batch 0 builds the classifier and is printed
  // apart; the other 50 are timed. The texts cycle through the corpus: batch 3 takes texts 600 to
  // 799, modulo the corpus size.
  for (int b = 0; b <= batches; ++b) {
    json batch = json::array();
    for (std::size_t i = 0; i < 200; ++i) batch.push_back(texts[(b * 200 + i) % texts.size()]);
    const auto start = Clock::now();
    const auto reply = exchange({{"id", b}, {"type", "analyze"}, {"texts", batch}});
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // A batch counts as ok only if its reply has ok set to true and exactly 200 results.
    ok = ok && reply && (*reply)["ok"] == true && (*reply)["results"].size() == 200;
    if (b == 0) {
      std::cout << "first batch of 200 posts (classifier built): " << ms << " ms\n";
    } else {
      times.push_back(ms);
    }
  }
  // Closing the host's input lets it finish, so wait() can return its exit status and peak memory.
  host.closeInput();
  const auto exit = host.wait();
  ok = ok && exit.status == 0;
  std::sort(times.begin(), times.end());
  // With 50 sorted times, the median is index 25, the upper middle. The worst time is printed but
  // is not part of the targets.
  const double median = times[times.size() / 2];
  const double worst = times.back();
  std::cout << "batch of 200 posts, round trip through the host: median " << median << " ms, worst " << worst
            << " ms over " << batches << " batches (target < 20 ms)\n"
            << "peak resident memory of the host: " << exit.peakMemoryKb / 1024.0 << " MB (target < 64 MB)\n";
  fs::remove_all(home);
  // Targets met means every exchange succeeded, the host exited 0, the median is under 20 ms, and
  // the peak is under 65536 KB.
  const bool met = ok && median < 20 && exit.peakMemoryKb < 64 * 1024;
  std::cout << (met ? "targets met" : "TARGETS MISSED") << "\n";
  return met ? 0 : 1;
}
