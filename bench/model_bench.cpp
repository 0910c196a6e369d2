// The model classifier's throughput on posts of about 50, 280 and 1000+ characters, its load
// time and peak memory, side by side with the lexicon classifier on the same texts and with
// fastText's own tool (`fasttext predict-prob MODEL - 4`) on the same model and texts.
//
// The model is trained at start from the evaluation corpus with the default training options
// (it is a yardstick for speed, not a useful model).

#include "Sources/Services/CoreMLClassifier.hpp"
#include "Sources/Services/LexiconClassifier.hpp"
#include "Sources/Services/ModelTrainer.hpp"
#include "support/Subprocess.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;
using namespace iridane;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::string> corpusTexts() {
  std::vector<std::string> texts;
  std::ifstream corpus(IRIDANE_CORPUS);
  std::string line;
  while (std::getline(corpus, line)) {
    if (!line.empty() && line[0] != '#') texts.push_back(line.substr(line.find('\t') + 1));
  }
  return texts;
}

// Posts of at least `length` bytes, made by joining consecutive corpus texts.
std::vector<std::string> postsOf(const std::vector<std::string>& texts, std::size_t length, std::size_t count) {
  std::vector<std::string> posts;
  std::size_t next = 0;
  while (posts.size() < count) {
    std::string post;
    while (post.size() < length) {
      if (!post.empty()) post += ' ';
      post += texts[next++ % texts.size()];
    }
    posts.push_back(std::move(post));
  }
  return posts;
}

template <typename Analyze>
double perSecond(const std::vector<std::string>& posts, Analyze analyze) {
  const auto start = Clock::now();
  std::size_t found = 0;
  for (const auto& post : posts) found += analyze(post).size();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (found == SIZE_MAX) std::cout << "";  // keep the results alive
  return static_cast<double>(posts.size()) / seconds;
}

// fastText's tool over the same posts, one per line; wall time including its model load.
double toolPerSecond(const fs::path& model, const std::vector<std::string>& posts, double& loadSeconds) {
  std::string input;
  for (const auto& post : posts) input += post + "\n";
  const auto start = Clock::now();
  const auto result = testing::run({"/usr/bin/fasttext", "predict-prob", model.string(), "-", "4"}, input);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The load alone: the same command on no input.
  const auto loadStart = Clock::now();
  testing::run({"/usr/bin/fasttext", "predict-prob", model.string(), "-", "4"}, "");
  loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
  if (result.status != 0) return 0;
  return static_cast<double>(posts.size()) / seconds;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "iridane-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const auto texts = corpusTexts();
  {
    std::ifstream corpus(IRIDANE_CORPUS);
    std::ofstream training(dir / "corpus.txt");
    std::string line;
    while (std::getline(corpus, line)) {
      if (line.empty() || line[0] == '#') continue;
      training << "__label__" << line.substr(0, line.find('\t')) << ' ' << line.substr(line.find('\t') + 1) << '\n';
    }
  }
  std::cout << "training the yardstick model (default options)…" << std::endl;
  const auto report = trainModel(dir / "corpus.txt", dir / "modele.ftz");

  const auto loadStart = Clock::now();
  const auto model = CoreMLClassifier::init(dir / "modele.ftz");
  const double loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
  if (!model) {
    std::cerr << "the model did not load\n";
    return 1;
  }
  const LexiconClassifier lexicon(Lexicon::shipped());

  std::cout << std::fixed << std::setprecision(0) << "\nmodel: " << report.modelBytes / 1024 << " KiB, loaded in "
            << std::setprecision(3) << loadSeconds << " s\n\n";
  std::cout << "| posts | model classifier (texts/s) | fasttext predict-prob (texts/s) | ratio | lexicon classifier "
               "(texts/s) |\n"
               "|---|---|---|---|---|\n";
  bool met = true;
  double toolLoad = 0;
  for (const std::size_t length : {50u, 280u, 1000u}) {
    const auto posts = postsOf(texts, length, length >= 1000 ? 5000 : 20000);
    const double ours = perSecond(posts, [&](const std::string& post) { return model->analyze(post); });
    const double tool = toolPerSecond(dir / "modele.ftz", posts, toolLoad);
    const double lexical = perSecond(posts, [&](const std::string& post) { return lexicon.analyze(post); });
    const double ratio = tool > 0 ? ours / tool : 0;
    met = met && ratio >= 0.9;
    std::cout << std::setprecision(0) << "| " << length << "+ characters | " << ours << " | " << tool << " | "
              << std::setprecision(2) << ratio << " | " << std::setprecision(0) << lexical << " |\n";
  }
  {
    // Peak memory of a process that only loads the model and analyses: iridanectl.
    testing::Subprocess process({IRIDANECTL_EXECUTABLE, "analyze", "--model", (dir / "modele.ftz").string()});
    std::thread writer([&] {
      for (const auto& text : texts) process.write(text + "\n");
      process.closeInput();
    });
    process.readAll();
    writer.join();
    const auto exit = process.wait();
    std::cout << "\npeak resident memory of iridanectl analyze --model over the corpus: " << exit.peakMemoryKb / 1024
              << " MB (fastText's dictionary reserves a 120 MB word table whatever the model's size)\n";
  }
  std::cout << std::setprecision(3) << "\nfasttext tool start and model load: " << toolLoad
            << " s (counted in its figures)\n";
  std::cout << (met ? "target met: at least 90 % of the tool's throughput\n"
                    : "TARGET MISSED: below 90 % of the tool's throughput\n");
  fs::remove_all(dir);
  return met ? 0 : 1;
}
