/*
 * Helpers shared by iridanectl's commands. They register options that write into Options, parse
 * whole numbers and fractions strictly, and load a lexicon or context rules from JSON. They build
 * the classifier the options describe: the lexicon alone, the detection pipeline, a model, or a
 * model merged with a lexicon. Input is read line by line, with invalid UTF-8 reported as a JSON
 * error object, and results are written as ordered JSON. checkOutput turns a vanished pipe reader
 * into SIGPIPE, and Progress draws a counter on stderr only where it cannot mix with results.
 */
#include "CommandSupport.hpp"

#include "CommandLine.hpp"
#include "Platform/UnicodeText.hpp"
#include "Sources/Services/CoreMLClassifier.hpp"
#include "Sources/Services/DetectionPipeline.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace iridane::cli {

using nlohmann::json;

void addClassifierOptions(CLI::App& command, Options& options) {
  // As option functions, these set the optional paths only when a value is given; left empty, the
  // loaders fall back to the shipped data.
  command
      .add_option_function<std::string>(
          "--lexicon", [&options](const std::string& path) { options.lexicon = path; },
          "lexique (par défaut, celui livré avec Iridane)")
      ->type_name("FICHIER");
  command
      .add_option_function<std::string>(
          "--model", [&options](const std::string& path) { options.model = path; },
          "modèle fastText ; avec --lexicon, les deux\nanalysent et le plus haut "
          "score de chaque\ncatégorie est gardé")
      ->type_name("FICHIER");
}

void addPipelineOptions(CLI::App& command, Options& options) {
  command.add_flag("--lexicon-only", options.lexiconOnly, "le lexique seul, sans la chaîne de détection");
  command
      .add_option_function<std::string>(
          "--context", [&options](const std::string& path) { options.context = path; },
          "règles de contexte (par défaut, celles livrées)")
      ->type_name("FICHIER");
}

void addThresholdOption(CLI::App& command, Options& options) {
  command
      .add_option_function<std::string>(
          "--threshold", [&options](const std::string& text) { options.threshold = fraction("--threshold", text); },
          "seuil de 0 à 1 (0.5 ou 0,5)")
      ->type_name("X");
}

int wholeNumber(const std::string& option, const std::string& text, long maximum) {
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text.c_str(), &end, 10);
  // Rejects empty text, any trailing character, a range error reported through errno, and values
  // outside 1..maximum. With maximum 100, "12" gives 12, "12x" stops at x and fails, and "0" and
  // "101" fail.
  if (text.empty() || *end != '\0' || errno != 0 || number < 1 || number > maximum) {
    throw UsageError(option + " attend un entier de 1 à " + std::to_string(maximum) + ", pas « " + text + " ».");
  }
  return static_cast<int>(number);
}

double fraction(const std::string& option, const std::string& text) {
  // French writes "0,5"; both forms are read, whatever the locale.
  std::string written = text;
  std::replace(written.begin(), written.end(), ',', '.');
  std::istringstream stream(written);
  // The classic locale makes "." the only decimal point, so the replacement above is what lets
  // "0,5" be read.
  stream.imbue(std::locale::classic());
  double number = 0;
  stream >> number;
  // The whole text must be consumed: in "0.5x" the x is still there to peek, so it fails.
  const bool whole = stream && stream.peek() == std::char_traits<char>::eof();
  // Spaces, tabs and '+' are refused even where the stream would accept them. "1,5" becomes 1.5
  // and fails the range check.
  if (text.empty() || text.find_first_of(" \t+") != std::string::npos || !whole || !(number >= 0 && number <= 1)) {
    throw UsageError(option + " attend un nombre entre 0 et 1 (par exemple 0.5 ou 0,5), pas « " + text + " ».");
  }
  return number;
}

Lexicon loadLexicon(const std::optional<std::string>& path) {
  // Decoded afresh rather than copied from Lexicon::shipped(), whose copy would stay in memory
  // beside the classifier's for the whole run.
  if (!path) return Lexicon::decodeShipped();
  std::ifstream file(*path, std::ios::binary);
  if (!file) throw Failure("impossible de lire le lexique « " + *path + " ».");
  std::stringstream content;
  content << file.rdbuf();
  // Parsed without exceptions, so a syntax error is caught by is_discarded and becomes a French
  // message.
  const json document = json::parse(content.str(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) throw Failure("le lexique « " + *path + " » n'est pas un JSON valide.");
  try {
    return decodeLexicon(document);
  } catch (const DecodingError& error) {
    // The coding path, when there is one, locates the faulty field in the file.
    throw Failure("le lexique « " + *path + " » est invalide : " + error.what() +
                  (error.codingPath().empty() ? "" : " (à " + error.codingPath() + ")"));
  }
}

namespace {

// Runs two classifiers and keeps, for each category, the higher-scoring detection.
class MergedClassifier final : public ToxicityClassifier {
 public:
  MergedClassifier(std::unique_ptr<ToxicityClassifier> first, std::unique_ptr<ToxicityClassifier> second)
      : first_(std::move(first)), second_(std::move(second)) {}

  // One map entry per category. A later detection replaces the kept one only with a strictly
  // higher score, so on a tie the first classifier's detection stays; a category scored 0.4 by the
  // first and 0.7 by the second keeps 0.7.
  std::vector<Detection> analyze(std::string_view text) const override {
    std::map<Category, Detection> best;
    for (const auto* classifier : {first_.get(), second_.get()}) {
      for (auto& detection : classifier->analyze(text)) {
        auto [found, inserted] = best.emplace(detection.category, detection);
        if (!inserted && found->second.score < detection.score) found->second = std::move(detection);
      }
    }
    std::vector<Detection> merged;
    for (auto& [category, detection] : best) merged.push_back(std::move(detection));
    // Highest score first. The sort is stable, so equal scores keep the map's category order.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Detection& a, const Detection& b) { return a.score > b.score; });
    return merged;
  }

 private:
  std::unique_ptr<ToxicityClassifier> first_;
  std::unique_ptr<ToxicityClassifier> second_;
};

}  // namespace

ContextRules loadContext(const std::optional<std::string>& path) {
  // Without a path the shipped rules are returned directly, whereas loadLexicon decodes its
  // shipped data afresh.
  if (!path) return ContextRules::shipped();
  std::ifstream file(*path, std::ios::binary);
  if (!file) throw Failure("impossible de lire les règles de contexte « " + *path + " ».");
  std::stringstream content;
  content << file.rdbuf();
  const json document = json::parse(content.str(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) throw Failure("les règles de contexte « " + *path + " » ne sont pas un JSON valide.");
  try {
    return decodeContextRules(document);
  } catch (const DecodingError& error) {
    throw Failure("les règles de contexte « " + *path + " » sont invalides : " + error.what());
  }
}

namespace {

// Only for a lexicon given by the user: the shipped one is checked when it is generated, and
// checking compiles every expression, which a short run would not need.
void reportProblems(const LexiconClassifier& classifier, const Options& options) {
  if (!options.lexicon) return;
  for (const auto& problem : classifier.problems()) {
    // problem.index is zero-based, so the user sees entry numbers counted from 1.
    std::cerr << "iridanectl : avertissement : entrée " << problem.index + 1 << " du lexique ignorée (« "
              << problem.pattern << " ») : " << problem.reason << "\n";
  }
}

}  // namespace

std::unique_ptr<ToxicityClassifier> makeLexiconClassifier(const Options& options) {
  // --lexicon-only builds no pipeline, so the context rules are not read.
  if (options.lexiconOnly) {
    auto classifier = std::make_unique<LexiconClassifier>(loadLexicon(options.lexicon));
    reportProblems(*classifier, options);
    return classifier;
  }
  auto pipeline = std::make_unique<DetectionPipeline>(loadLexicon(options.lexicon), loadContext(options.context));
  // Problems come from the lexicon classifier held inside the pipeline.
  reportProblems(pipeline->lexiconClassifier(), options);
  return pipeline;
}

std::unique_ptr<ToxicityClassifier> makeClassifier(const Options& options) {
  if (!options.model) return makeLexiconClassifier(options);
  auto model = CoreMLClassifier::init(*options.model);
  if (!model) {
    throw Failure("impossible de charger le modèle « " + *options.model +
                  " » : fichier absent, incomplet ou qui n'est pas un modèle fastText supervisé.");
  }
  // A model alone builds no lexicon classifier, so --lexicon-only and --context have no effect
  // here.
  if (!options.lexicon) return model;
  // The model goes first, so on equal scores its detections are the ones kept.
  return std::make_unique<MergedClassifier>(std::move(model), makeLexiconClassifier(options));
}

std::vector<Detection> examine(const ToxicityClassifier& classifier, const std::string& text, std::size_t number) {
  LexiconClassifier::Examination examination;
  // The pipeline is tested before the lexicon classifier. Any other classifier has no examination
  // and is simply analysed, with no timeout report.
  if (const auto* pipeline = dynamic_cast<const DetectionPipeline*>(&classifier)) {
    examination = pipeline->examine(text);
  } else if (const auto* lexicon = dynamic_cast<const LexiconClassifier*>(&classifier)) {
    examination = lexicon->examine(text);
  } else {
    return classifier.analyze(text);
  }
  // Only the first expression that timed out is named; number identifies the text in the warning.
  if (!examination.timedOut.empty()) {
    std::cerr << "iridanectl : avertissement : texte " << number << " : la recherche de l'expression « "
              << examination.timedOut.front() << " » a dépassé sa limite de temps ; une détection a pu être perdue.\n";
  }
  return std::move(examination.detections);
}

std::string invalidUtf8Reason(std::size_t line) {
  return (line == 0 ? std::string("texte") : "ligne " + std::to_string(line)) +
         " ignorée : ce n'est pas de l'UTF-8 valide";
}

void writeInvalidInputObject(std::size_t line) {
  // Static, so the iconv hint is printed once per process however many lines are invalid.
  static bool hinted = false;
  std::cerr << "iridanectl : " << invalidUtf8Reason(line) << ".\n";
  if (!hinted) {
    hinted = true;
    std::cerr << "iridanectl : pour convertir un fichier Latin-1 : iconv -f latin1 -t utf-8 FICHIER\n";
  }
  nlohmann::ordered_json object = {{"error", invalidUtf8Reason(line) + " (essaie iconv -f latin1 -t utf-8)"}};
  if (line != 0) object["line"] = line;
  std::cout << object.dump() << "\n";
}

void forEachInputLine(const std::function<void(const std::string&)>& handle,
                      const std::function<void(std::size_t)>& invalid, std::istream* input) {
  std::istream& in = input != nullptr ? *input : std::cin;
  std::string line;
  std::size_t number = 0;
  // Stops once cout has failed, so a closed reader ends the reading early. number counts every
  // line from 1, invalid ones included.
  while (std::cout && std::getline(in, line)) {
    ++number;
    // A UTF-8 byte order mark is dropped from the first line only, and a trailing CR is dropped so
    // that CRLF files read like LF ones.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!UnicodeText::isValidUtf8(line)) {
      invalid(number);
      continue;
    }
    handle(line);
  }
}

namespace {

// Whether stdout is a pipe or socket whose reader has gone (`| head`).
bool readerGone() {
  struct stat output {};
  // Only pipes and sockets can lose their reader; a regular file or a terminal gives false.
  if (::fstat(STDOUT_FILENO, &output) != 0 || !(S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode))) return false;
  pollfd descriptor{STDOUT_FILENO, 0, 0};
  // No events are requested and the timeout is zero, so poll returns at once; POLLERR is reported
  // in revents whatever events were asked for.
  return ::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLERR) != 0;
}

}  // namespace

void checkOutput() {
  // errno is cleared first, so a value left by an earlier call is not reported as this write's
  // error.
  errno = 0;
  std::cout.flush();
  if (std::cout) return;
  const int error = errno;
  // The reader quitting is no error: end as a filter does, even when SIGPIPE was ignored for us.
  if (readerGone()) {
    // The default action is restored before raising, so the process ends by SIGPIPE even if the
    // signal was ignored. The throw below is reached only if raise returns.
    std::signal(SIGPIPE, SIG_DFL);
    ::raise(SIGPIPE);
  }
  throw Failure(std::string("impossible d'écrire la sortie") +
                (error != 0 ? std::string(" : ") + std::strerror(error) : std::string()) + ".");
}

bool progressAllowed() {
  // The counter needs stderr on a terminal, and with stdout redirected it cannot mix with results.
  if (::isatty(STDERR_FILENO) != 1) return false;
  if (::isatty(STDOUT_FILENO) != 1) return true;
  struct stat output {};
  struct stat errors {};
  if (::fstat(STDOUT_FILENO, &output) != 0 || ::fstat(STDERR_FILENO, &errors) != 0) return false;
  // When both are terminals, the counter is allowed only if they are different devices, so it is
  // not drawn among results on the same screen.
  return output.st_rdev != errors.st_rdev;
}

Progress::Progress() : enabled_(progressAllowed()), start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
  // Clears the counter's line with a carriage return and an erase-to-end-of-line sequence, only if
  // a counter was drawn.
  if (shown_) std::cerr << "\r\033[K" << std::flush;
}

void Progress::step(std::size_t done) {
  // Checked every 64 texts and shown only after a second, so short runs print nothing. At 128
  // texts and 0.5 s nothing is shown; at 192 texts and 1.3 s it prints "192 textes analysés (1
  // s)".
  if (!enabled_ || done % 64 != 0) return;
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  if (elapsed < std::chrono::seconds(1)) return;
  shown_ = true;
  std::cerr << "\r" << done << " textes analysés (" << std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()
            << " s)" << std::flush;
}

nlohmann::ordered_json resultJson(const std::string& text, const std::vector<Detection>& detections) {
  // No detections still gives an empty array, and ordered_json keeps "text" ahead of "detections".
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& detection : detections) {
    list.push_back(
        {{"category", toString(detection.category)}, {"score", detection.score}, {"trigger", detection.trigger}});
  }
  return {{"text", text}, {"detections", std::move(list)}};
}

}  // namespace iridane::cli
