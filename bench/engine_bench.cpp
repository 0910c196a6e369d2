// Throughput of the text normaliser, of the lexicon classifier and of the whole detection
// pipeline, with the shipped lexicon and with generated lexicons of 100, 1000 and 5000 entries,
// on posts where the entries never occur and on posts where one in five carries one of them; the
// prefiltered search side by side with the reference search that runs every entry.

#include "Sources/Services/DetectionPipeline.hpp"
#include "Sources/Services/LexiconClassifier.hpp"
#include "Sources/Services/TextNormalizer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>

namespace {

using namespace iridane;

// Social posts: the texts of the development corpus that are 50 to 280 characters long (French,
// a quarter disguised, half of them hateful), the length of a post in a feed.
const std::vector<std::string>& posts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> result;
    std::ifstream corpus(IRIDANE_CORPUS);
    std::string line;
    while (std::getline(corpus, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::string text = line.substr(line.rfind('\t') + 1);
      const auto characters = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
      if (characters >= 50 && characters <= 280) result.push_back(std::move(text));
    }
    return result;
  }();
  return texts;
}

// A lexicon of `size` entries shaped like the real one: four in five plain words or phrases,
// one in five expressions with alternatives, over invented French-looking words.
Lexicon generatedLexicon(std::size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  const char* syllables[] = {"ra",  "bou", "gne", "tar", "lou", "che", "mi",  "fon", "dre", "pa",  "vi", "sol",
                             "cra", "mou", "tin", "gar", "pel", "zou", "bri", "que", "nar", "dos", "fu", "ble"};
  const auto wordOf = [&] {
    std::string word;
    const int count = 2 + static_cast<int>(random() % 3);
    for (int i = 0; i < count; ++i) word += syllables[random() % std::size(syllables)];
    return word;
  };
  Lexicon lexicon{"bench", "aujourd'hui", {}, {"on m'a dit", "je signale"}};
  for (std::size_t i = 0; i < size; ++i) {
    const auto category = kAllCategories[i % kAllCategories.size()];
    const double weight = 0.3 + static_cast<double>(random() % 60) / 100.0;
    if (i % 5 == 4) {
      lexicon.entries.push_back({"(?<![\\p{L}\\p{N}])(?:" + wordOf() + "|" + wordOf() + ") (?:les|des|ces) " +
                                     wordOf() + "s?(?![\\p{L}\\p{N}])",
                                 category, weight, true});
    } else {
      lexicon.entries.push_back({i % 3 == 0 ? wordOf() + " " + wordOf() : wordOf(), category, weight, std::nullopt});
    }
  }
  return lexicon;
}

// The posts again, one in five carrying a word or phrase of `lexicon` in the middle, as a feed
// where the entries really occur.
std::vector<std::string> postsMatching(const Lexicon& lexicon) {
  std::vector<std::string> result = posts();
  std::vector<std::string> plain;
  for (const auto& entry : lexicon.entries) {
    if (!entry.regex.value_or(false)) plain.push_back(entry.pattern);
  }
  for (std::size_t i = 0; i < result.size(); i += 5) {
    auto& text = result[i];
    const auto middle = text.find(' ', text.size() / 2);
    text.insert(middle == std::string::npos ? text.size() : middle, " " + plain[(i * 7919) % plain.size()] + " ");
  }
  return result;
}

void BM_Normalize(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& text : posts()) {
      benchmark::DoNotOptimize(TextNormalizer::normalize(text));
      bytes += text.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Normalize)->Unit(benchmark::kMillisecond);

void analyzeAll(benchmark::State& state, const LexiconClassifier& classifier, LexiconClassifier::Search search,
                const std::vector<std::string>& texts = posts()) {
  std::size_t count = 0;
  for (auto _ : state) {
    for (const auto& text : texts) benchmark::DoNotOptimize(classifier.analyze(text, search));
    count += texts.size();
  }
  state.counters["texts/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}

void pipelineAll(benchmark::State& state, const DetectionPipeline& pipeline, const std::vector<std::string>& texts) {
  // Expressions are compiled on first use: one pass first, so that the figure is the steady one
  // of a running host and not the start.
  for (const auto& text : texts) benchmark::DoNotOptimize(pipeline.analyze(text));
  std::size_t count = 0;
  for (auto _ : state) {
    for (const auto& text : texts) benchmark::DoNotOptimize(pipeline.analyze(text));
    count += texts.size();
  }
  state.counters["texts/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}

// The whole pipeline with the shipped lexicon: the figure users live with (aim: 20,000 posts/s).
void BM_ShippedPipeline(benchmark::State& state) { pipelineAll(state, DetectionPipeline::shipped(), posts()); }
BENCHMARK(BM_ShippedPipeline)->Unit(benchmark::kMillisecond);

// The pipeline over generated lexicons, on posts without their entries (0) and with them in one
// post in five (1): how the cost grows with the lexicon's size (aim: 5000 entries at most 4x 100).
void BM_GeneratedPipeline(benchmark::State& state) {
  static std::map<std::size_t, std::unique_ptr<DetectionPipeline>> pipelines;
  static std::map<std::size_t, std::vector<std::string>> matching;
  const auto size = static_cast<std::size_t>(state.range(0));
  auto& pipeline = pipelines[size];
  if (!pipeline) {
    const Lexicon lexicon = generatedLexicon(size);
    pipeline = std::make_unique<DetectionPipeline>(lexicon, ContextRules::shipped());
    matching[size] = postsMatching(lexicon);
  }
  pipelineAll(state, *pipeline, state.range(1) ? matching[size] : posts());
}
BENCHMARK(BM_GeneratedPipeline)
    ->ArgsProduct({{100, 1000, 5000}, {0, 1}})
    ->ArgNames({"entries", "matching"})
    ->Unit(benchmark::kMillisecond);

void BM_ShippedLexicon(benchmark::State& state) {
  static const LexiconClassifier classifier(Lexicon::shipped());
  analyzeAll(state, classifier, static_cast<LexiconClassifier::Search>(state.range(0)));
}
BENCHMARK(BM_ShippedLexicon)->Arg(0)->Arg(1)->ArgName("reference")->Unit(benchmark::kMillisecond);

void BM_GeneratedLexicon(benchmark::State& state) {
  static std::map<std::size_t, std::unique_ptr<LexiconClassifier>> classifiers;
  static std::map<std::size_t, std::vector<std::string>> matching;
  const auto size = static_cast<std::size_t>(state.range(0));
  auto& classifier = classifiers[size];
  if (!classifier) {
    const Lexicon lexicon = generatedLexicon(size);
    classifier = std::make_unique<LexiconClassifier>(lexicon);
    matching[size] = postsMatching(lexicon);
  }
  analyzeAll(state, *classifier, static_cast<LexiconClassifier::Search>(state.range(1)),
             state.range(2) ? matching[size] : posts());
}
BENCHMARK(BM_GeneratedLexicon)
    ->ArgsProduct({{100, 1000, 5000}, {0}, {0, 1}})
    ->ArgsProduct({{100, 1000, 5000}, {1}, {0, 1}})
    ->ArgNames({"entries", "reference", "matching"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
