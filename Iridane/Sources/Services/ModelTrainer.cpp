/*
 * Trains a fastText supervised classifier from a labelled corpus and reports how it scores on
 * texts it did not learn from. trainModel checks the paths, then copies the corpus line by line
 * into an unnamed work file, setting every tenth non-blank text aside. parseLine rejects any line
 * without a known label before training starts. The model is trained, optionally quantised, saved
 * into an unnamed file in the output's folder, and reloaded through the classifier; only then does
 * publish give it its name. The held-out texts are then scored against each text's first label.
 */
#include "ModelTrainer.hpp"

#include "CoreMLClassifier.hpp"
#include "Sources/Models/Models.hpp"

#include <fasttext/fasttext.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    // When the label is the line's last token, find_first_of gives npos, so position jumps to the
    // end and the loop stops with an empty text.
    position = end == std::string::npos ? line.size() : end;
  }
  if (parsed.labels.empty()) {
    throw TrainingError("ligne " + std::to_string(number) +
                        " : aucune étiquette (« __label__<catégorie> texte » attendu)");
  }
  // After the last label, position stands past the white space that followed it. For example,
  // "__label__neutre  bonjour" gives labels {neutre} and text "bonjour". A line of labels only
  // gives an empty text.
  parsed.text = line.substr(std::min(position, line.size()));
  return parsed;
}

// A file with no name in `folder` (O_TMPFILE) until `publish` gives it one: a process killed
// at any point leaves nothing behind, neither the corpus's copy nor half a model.
class AnonymousFile {
 public:
  // error_ is declared after descriptor_, so errno is read just after open() runs. A failed open
  // leaves descriptor_ at -1, which isOpen() and the destructor test.
  explicit AnonymousFile(const fs::path& folder)
      : descriptor_(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644)), error_(errno) {}
  ~AnonymousFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  AnonymousFile(const AnonymousFile&) = delete;
  AnonymousFile& operator=(const AnonymousFile&) = delete;

  bool isOpen() const { return descriptor_ >= 0; }
  int error() const { return error_; }
  // A path that opens this very file, for libraries that want a path.
  std::string path() const { return "/proc/self/fd/" + std::to_string(descriptor_); }

  // Gives the file the name `target`, replacing what was there.
  bool publish(const fs::path& target) {
    const fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    // Following the descriptor's /proc path as a link names the unnamed file. The link is made in
    // the target's folder, which trainModel also opened the file in, because a link cannot cross
    // file systems. rename() then replaces any existing target in one step.
    if (::linkat(AT_FDCWD, path().c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
    return true;
  }

 private:
  int descriptor_;
  int error_;
};

// fastText's failures, in French.
std::string trainingFailure(const std::string& message) {
  // Entries are matched in order by substring, so "cannot be opened for saving" must stay before
  // "cannot be opened", which it contains. A message matching no entry is passed on in full.
  static const std::pair<std::string_view, std::string_view> known[] = {
      {"Empty vocabulary", "le corpus ne contient aucun mot à apprendre"},
      {"Matrix too small for quantization",
       "trop peu de mots pour quantifier le modèle : agrandis le corpus ou --buckets"},
      {"Encountered NaN", "l'apprentissage a divergé (valeurs non numériques) : baisse --dimension ou --epochs"},
      {"cannot be opened for saving", "le modèle n'a pas pu être écrit"},
      {"cannot be opened", "un fichier de travail n'a pas pu être ouvert"},
      {"Invalid model", "le modèle produit est invalide"},
  };
  for (const auto& [english, french] : known) {
    if (message.find(english) != std::string::npos) return "l'entraînement a échoué : " + std::string(french) + ".";
  }
  return "l'entraînement a échoué (fastText : " + message + ").";
}

}  // namespace

TrainingReport trainModel(const fs::path& corpus, const fs::path& output, const TrainingOptions& options) {
  std::ifstream input(corpus);
  if (!input) throw TrainingError("impossible de lire le corpus « " + corpus.string() + " ».");
  std::error_code same;
  // With an error code, equivalent() returns false instead of throwing when the model file does
  // not exist yet, which is the usual case.
  if (fs::equivalent(corpus, output, same)) {
    throw TrainingError("le modèle « " + output.string() +
                        " » remplacerait le corpus lui-même : choisis un autre fichier pour le modèle.");
  }
  if (fs::is_directory(output, same)) {
    throw TrainingError("« " + output.string() + " » est un dossier : donne le nom du fichier du modèle.");
  }
  // Checked before training, which may take long: the model's folder takes a new file.
  const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  AnonymousFile model(folder);
  if (!model.isOpen()) {
    throw TrainingError("impossible d'écrire le modèle dans « " + output.string() + " » : " +
                        std::strerror(model.error()) + ".");
  }

  // The training copy also has no name. fastText reads it through the /proc path that work.path()
  // builds.
  AnonymousFile work(fs::temp_directory_path());
  if (!work.isOpen()) {
    throw TrainingError("impossible de créer un fichier temporaire : " + std::string(std::strerror(work.error())) +
                        ".");
  }
  const std::string trainingFile = work.path();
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
    // texts counts parsed lines, so the 10th, 20th, and so on are held out. With 25 texts, indices
    // 9 and 19 are held out and 23 texts are trained on.
    if (texts++ % 10 == 9) {
      heldOut.push_back(std::move(parsed));
    } else {
      // The line is written as read, less a trailing carriage return and with its labels, since
      // fastText parses the labels itself.
      training << line << '\n';
      ++report.trainingTexts;
    }
  }
  training.close();
  report.heldOutTexts = heldOut.size();
  // A corpus whose only text is the one held out also ends here, because texts 0 to 8 always go to
  // training first.
  if (report.trainingTexts == 0) throw TrainingError("le corpus « " + corpus.string() + " » ne contient aucun texte.");

  fasttext::Args args;
  args.input = trainingFile;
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

  fasttext::FastText fastText;
  try {
    fastText.train(args, [&](float progress, float, double, double, int64_t) {
      if (options.progress) options.progress(static_cast<double>(progress));
    });
    // Quantisation works on the model just trained, with a copy of the training arguments changed
    // only where set here.
    if (options.quantize) {
      fasttext::Args quantization = args;
      quantization.qnorm = true;
      quantization.qout = false;
      quantization.retrain = false;
      quantization.cutoff = options.cutoff;
      quantization.dsub = 2;
      fastText.quantize(quantization);
    }
    fastText.saveModel(model.path());
  } catch (const std::exception& error) {
    throw TrainingError(trainingFailure(error.what()));
  }
  std::error_code sizeError;
  report.modelBytes = fs::file_size(model.path(), sizeError);

  // Held-out scores with the model as the classifier will load it.
  const auto classifier = CoreMLClassifier::init(model.path());
  if (!classifier) throw TrainingError("le modèle écrit dans « " + output.string() + " » ne se relit pas.");
  if (!model.publish(output)) {
    throw TrainingError("impossible d'écrire le modèle dans « " + output.string() + " » : " + std::strerror(errno) +
                        ".");
  }
  std::map<std::string, LabelScore> scores;
  for (const auto& text : heldOut) {
    const auto best = classifier->labelHypotheses(text.text, 1);
    const std::string predicted = best.empty() ? std::string() : best.front().second;
    // A text with several labels is scored against its first only. predicted counts the label
    // chosen, so a label can be reported with a zero held-out count.
    const std::string& expected = text.labels.front();
    ++scores[expected].heldOut;
    if (!predicted.empty()) ++scores[predicted].predicted;
    if (predicted == expected) ++scores[expected].correct;
  }
  // Labels are reported in kAllCategories order, then "neutre", and only those that were held out
  // or predicted at least once.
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
