#include "ModelTrainer.hpp"

#include "CoreMLClassifier.hpp"
#include "Sources/Models/Models.hpp"

#include <fasttext/fasttext.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace iridane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLabelPrefix = "__label__";

struct Line {
  std::vector<std::string> labels;
  std::string text;
};

// Splits "__label__a __label__b text" into its labels and its text, checking each label.
Line parseLine(const std::string& line, std::size_t number) {
  Line parsed;
  std::size_t position = 0;
  while (position < line.size()) {
    while (position < line.size() && (line[position] == ' ' || line[position] == '\t')) ++position;
    if (line.compare(position, kLabelPrefix.size(), kLabelPrefix) != 0) break;
    const auto end = line.find_first_of(" \t", position);
    const std::string label = line.substr(position + kLabelPrefix.size(),
                                          end == std::string::npos ? end : end - position - kLabelPrefix.size());
    if (label != "neutre" && !categoryFromString(label)) {
      throw TrainingError("ligne " + std::to_string(number) + " : étiquette inconnue « " + label +
                          " » (attendu : une des quinze catégories ou « neutre »)");
    }
    parsed.labels.push_back(label);
    position = end == std::string::npos ? line.size() : end;
  }
  if (parsed.labels.empty()) {
    throw TrainingError("ligne " + std::to_string(number) +
                        " : aucune étiquette (« __label__<catégorie> texte » attendu)");
  }
  parsed.text = line.substr(std::min(position, line.size()));
  return parsed;
}

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (fs::temp_directory_path() / "iridane-entrainement-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw TrainingError("impossible de créer un dossier temporaire.");
    path_ = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

TrainingReport trainModel(const fs::path& corpus, const fs::path& output, const TrainingOptions& options) {
  std::ifstream input(corpus);
  if (!input) throw TrainingError("impossible de lire le corpus « " + corpus.string() + " ».");

  TemporaryDirectory work;
  const fs::path trainingFile = work.path() / "entrainement.txt";
  std::ofstream training(trainingFile);
  std::vector<Line> heldOut;
  TrainingReport report;
  std::string line;
  std::size_t number = 0, texts = 0;
  while (std::getline(input, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    Line parsed = parseLine(line, number);
    if (texts++ % 10 == 9) {
      heldOut.push_back(std::move(parsed));
    } else {
      training << line << '\n';
      ++report.trainingTexts;
    }
  }
  training.close();
  report.heldOutTexts = heldOut.size();
  if (report.trainingTexts == 0) throw TrainingError("le corpus « " + corpus.string() + " » ne contient aucun texte.");

  fasttext::Args args;
  args.input = trainingFile.string();
  args.model = fasttext::model_name::sup;
  args.loss = fasttext::loss_name::softmax;
  args.dim = options.dimension;
  args.epoch = options.epochs;
  args.lr = options.learningRate;
  args.wordNgrams = options.wordNgrams;
  args.minn = options.minCharNgram;
  args.maxn = options.maxCharNgram;
  args.bucket = options.buckets;
  args.minCount = 1;
  args.thread =
      options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  args.verbose = 0;

  fasttext::FastText model;
  try {
    model.train(args, [&](float progress, float, double, double, int64_t) {
      if (options.progress) options.progress(static_cast<double>(progress));
    });
    if (options.quantize) {
      fasttext::Args quantization = args;
      quantization.qnorm = true;
      quantization.qout = false;
      quantization.retrain = false;
      quantization.cutoff = options.cutoff;
      quantization.dsub = 2;
      model.quantize(quantization);
    }
    model.saveModel(output.string());
  } catch (const std::exception& error) {
    throw TrainingError(std::string("l'entraînement a échoué : ") + error.what());
  }
  std::error_code sizeError;
  report.modelBytes = fs::file_size(output, sizeError);

  // Held-out scores with the model as the classifier will load it.
  const auto classifier = CoreMLClassifier::init(output);
  if (!classifier) throw TrainingError("le modèle écrit dans « " + output.string() + " » ne se relit pas.");
  std::map<std::string, LabelScore> scores;
  for (const auto& text : heldOut) {
    const auto best = classifier->labelHypotheses(text.text, 1);
    const std::string predicted = best.empty() ? std::string() : best.front().second;
    const std::string& expected = text.labels.front();
    ++scores[expected].heldOut;
    if (!predicted.empty()) ++scores[predicted].predicted;
    if (predicted == expected) ++scores[expected].correct;
  }
  for (const auto category : kAllCategories) {
    const std::string name(toString(category));
    if (scores.contains(name))
      report.labels.push_back(LabelScore{name, scores[name].heldOut, scores[name].predicted, scores[name].correct});
  }
  if (scores.contains("neutre")) {
    report.labels.push_back(
        LabelScore{"neutre", scores["neutre"].heldOut, scores["neutre"].predicted, scores["neutre"].correct});
  }
  return report;
}

}  // namespace iridane
