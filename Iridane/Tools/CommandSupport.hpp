#pragma once
// What iridanectl's commands share: their options, their two kinds of error, loading the
// lexicon and the classifiers, reading input lines, the progress line and the output checks.

#include "Sources/Services/ContextRules.hpp"
#include "Sources/Services/Lexicon.hpp"
#include "Sources/Services/LexiconClassifier.hpp"
#include "Sources/Services/ToxicityClassifier.hpp"
#include "Tools/BlueskyModerateCommand.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace iridane::cli {

// A command line that cannot be understood: the message, then where to find the help (exit 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command that could not do its work: the message alone (exit 1).
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every option of every command; each command reads the ones it declares.
struct Options {
  std::optional<std::string> lexicon;
  std::optional<std::string> model;
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::optional<int> dimension, epochs, buckets;
  std::optional<std::string> theme, platform, endpoint;
  bool summary = false;
  std::optional<std::string> identifier, service;
  std::optional<int> limit;
  bool analyze = false;
  bool jsonOutput = false;
  ModerationCommandOptions moderation;
  std::optional<double> threshold;
  std::optional<std::string> corpus;
  bool lexiconOnly = false;
  bool undisguised = false;
  std::optional<std::string> context;
  std::vector<std::string> texts;
};

// The command chosen on the command line, run once parsing is over.
using Runner = std::function<int()>;

// Adds `--lexicon` and `--model` (the classifier options shared by several commands).
void addClassifierOptions(CLI::App& command, Options& options);
// Adds `--lexicon-only` and `--context` (the detection pipeline's options).
void addPipelineOptions(CLI::App& command, Options& options);
// Adds `--threshold X`: a number from 0 to 1, written "0.5" or "0,5".
void addThresholdOption(CLI::App& command, Options& options);
// A whole number from 1 to `maximum`, or a French usage error naming `option`.
int wholeNumber(const std::string& option, const std::string& text, long maximum);
// A number from 0 to 1 written "0.5" or the French way "0,5", or a usage error.
double fraction(const std::string& option, const std::string& text);

Lexicon loadLexicon(const std::optional<std::string>& path);
ContextRules loadContext(const std::optional<std::string>& path);
// The whole detection pipeline over the lexicon, or with --lexicon-only the lexicon classifier
// alone; the lexicon's ignored entries are reported on stderr.
std::unique_ptr<ToxicityClassifier> makeLexiconClassifier(const Options& options);
std::unique_ptr<ToxicityClassifier> makeClassifier(const Options& options);
// Analyses one text; a lexicon expression whose search ran out of time on it is reported once
// on stderr, since its match may have been lost. `number` counts texts from 1.
std::vector<Detection> examine(const ToxicityClassifier& classifier, const std::string& text, std::size_t number);

// The text every report of a line that is not UTF-8 carries.
std::string invalidUtf8Reason(std::size_t line);
// Writes on stdout the object that stands for an input that is not UTF-8 (line 0: an argument),
// so that outputs stay aligned with inputs, and says it on stderr.
void writeInvalidInputObject(std::size_t line);

// Reads `input` line by line (standard input by default): a byte-order mark at the start is
// dropped, "\r\n" ends a line as "\n" does, and each line that is not UTF-8 goes to `invalid`
// with its number. Stops when the output can no longer be written.
void forEachInputLine(const std::function<void(const std::string&)>& handle,
                      const std::function<void(std::size_t)>& invalid = writeInvalidInputObject,
                      std::istream* input = nullptr);

// Throws a Failure when standard output could not be written (full disk, closed pipe…).
void checkOutput();

// Whether a progress line may be drawn on stderr: a terminal, and not the one stdout writes to,
// where it would land inside the output.
bool progressAllowed();

// A progress line on stderr, only where allowed and only once the work has lasted a second.
class Progress {
 public:
  Progress();
  ~Progress();
  void step(std::size_t done);

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
};

// Keys in the documented order: text, then detections, each category, score, trigger.
nlohmann::ordered_json resultJson(const std::string& text, const std::vector<Detection>& detections);

}  // namespace iridane::cli
