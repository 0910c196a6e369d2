// Throughput of the text normaliser and of the lexicon classifier, with the shipped lexicon
// and with generated lexicons of 100, 1000 and 5000 entries; the prefiltered search side by
// side with the reference search that runs every entry.

#include "Sources/Services/LexiconClassifier.hpp"
#include "Sources/Services/TextNormalizer.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <random>

namespace {

using namespace iridane;

// Social posts: the texts of the evaluation corpus (French, short to medium, some disguised).
const std::vector<std::string>& posts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> result;
    std::ifstream corpus(IRIDANE_CORPUS);
    std::string line;
    while (std::getline(corpus, line)) {
      if (!line.empty() && line[0] != '#') result.push_back(line.substr(line.find('\t') + 1));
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

void analyzeAll(benchmark::State& state, const LexiconClassifier& classifier, LexiconClassifier::Search search) {
  std::size_t texts = 0;
  for (auto _ : state) {
    for (const auto& text : posts()) benchmark::DoNotOptimize(classifier.analyze(text, search));
    texts += posts().size();
  }
  state.counters["texts/s"] = benchmark::Counter(static_cast<double>(texts), benchmark::Counter::kIsRate);
}

void BM_ShippedLexicon(benchmark::State& state) {
  static const LexiconClassifier classifier(Lexicon::shipped());
  analyzeAll(state, classifier, static_cast<LexiconClassifier::Search>(state.range(0)));
}
BENCHMARK(BM_ShippedLexicon)->Arg(0)->Arg(1)->ArgName("reference")->Unit(benchmark::kMillisecond);

void BM_GeneratedLexicon(benchmark::State& state) {
  static std::map<std::size_t, std::unique_ptr<LexiconClassifier>> classifiers;
  const auto size = static_cast<std::size_t>(state.range(0));
  auto& classifier = classifiers[size];
  if (!classifier) classifier = std::make_unique<LexiconClassifier>(generatedLexicon(size));
  analyzeAll(state, *classifier, static_cast<LexiconClassifier::Search>(state.range(1)));
}
BENCHMARK(BM_GeneratedLexicon)
    ->ArgsProduct({{100, 1000, 5000}, {0}})
    ->ArgsProduct({{100, 1000, 5000}, {1}})
    ->ArgNames({"entries", "reference"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
