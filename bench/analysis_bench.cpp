// The analysis host's handler on batches of 200 posts from the evaluation corpus, with the
// shipped lexicon (target: a batch answered in under 20 ms).

#include "Extension/AnalysisClassifier.hpp"
#include "Extension/AnalysisHandler.hpp"
#include "Platform/FileManager.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using nlohmann::json;

json corpusBatch(std::size_t size) {
  std::ifstream in(IRIDANE_CORPUS);
  std::vector<std::string> texts;
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (line.starts_with("#") || tab == std::string::npos) continue;
    texts.push_back(line.substr(tab + 1));
  }
  json batch = json::array();
  for (std::size_t i = 0; i < size; ++i) batch.push_back(texts[i % texts.size()]);
  return batch;
}

void AnalyseBatchOf200Posts(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "iridane-bench-XXXXXX").string();
  const std::filesystem::path home = ::mkdtemp(pattern.data());
  iridane::FileManager::setCurrentForTesting(iridane::FileManager(home));
  iridane::AnalysisHandler handler(iridane::makeAnalysisClassifier);
  const json message = {{"id", 1}, {"type", "analyze"}, {"texts", corpusBatch(200)}};
  handler.handle(message);  // builds the classifier once, as the first batch of a session does
  for (auto _ : state) benchmark::DoNotOptimize(handler.handle(message));
  iridane::FileManager::setCurrentForTesting(std::nullopt);
  std::filesystem::remove_all(home);
}
BENCHMARK(AnalyseBatchOf200Posts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
