// Expands the lexicon's readable source into the files that ship: the lexicon (ordinary format)
// and the detection pipeline's context rules. Checks that every expression compiles and that the
// source's examples come out as they say; with --check, also that the files on disk are exactly
// what the source gives.
//   generate-lexicon [--check] GRAMMAIRE LEXIQUE.json CONTEXTE.json

#include "Sources/Services/DetectionPipeline.hpp"
#include "Sources/Services/LexiconGrammar.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

using namespace iridane;

namespace {

// Reads the file as raw bytes, so the --check comparison with freshly generated text is byte for
// byte with no newline translation. A missing or unreadable file throws, and main reports it with
// exit status 1.
std::string read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("impossible de lire « " + path + " »");
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// Truncating first means a shorter output leaves no tail of the old file. A failed flush throws,
// so main reports the error instead of the summary.
void write(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.flush()) throw std::runtime_error("impossible d'écrire « " + path + " »");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Only the first argument is taken as the flag. "--check" anywhere else counts as a path, which
  // makes four arguments and so the usage message with status 2.
  const bool check = !arguments.empty() && arguments.front() == "--check";
  if (check) arguments.erase(arguments.begin());
  if (arguments.size() != 3) {
    std::cerr << "usage : generate-lexicon [--check] GRAMMAIRE LEXIQUE.json CONTEXTE.json\n";
    return 2;
  }
  try {
    const CompiledGrammar grammar = compileGrammar(read(arguments[0]));
    // Failures are counted rather than stopping the run, so one run reports every bad entry, empty
    // category and misclassified example. Any count above zero gives exit status 1.
    int failures = 0;

    // The pipeline is built from the grammar's own lexicon and context rules, so the examples are
    // checked against what is about to be written, not against the files on disk.
    const DetectionPipeline pipeline(grammar.lexicon, grammar.context);
    for (const auto& problem : pipeline.lexiconClassifier().problems()) {
      std::cerr << arguments[0] << " : entrée « " << problem.pattern.substr(0, 120) << " » : " << problem.reason << "\n";
      ++failures;
    }
    // Every category in kAllCategories needs at least one entry. Each empty category adds one
    // failure.
    for (const auto& category : kAllCategories) {
      if (std::none_of(grammar.lexicon.entries.begin(), grammar.lexicon.entries.end(),
                       [&](const Lexicon::Entry& entry) { return entry.category == category; })) {
        std::cerr << arguments[0] << " : aucune entrée pour « " << toString(category) << " »\n";
        ++failures;
      }
    }
    for (const auto& example : grammar.examples) {
      const auto detections = pipeline.analyze(example.text);
      // Only the first detection decides whether a text counts as masked, with 0.5 as the
      // threshold. An example without a category passes only when this is false; for instance, a
      // first detection scoring 0.4 passes.
      const bool masked = !detections.empty() && detections.front().score >= 0.5;
      const bool right =
          example.category ? std::any_of(detections.begin(), detections.end(),
                                         [&](const Detection& d) { return d.category == *example.category && d.score >= 0.5; })
                           : !masked;
      if (!right) {
        std::cerr << arguments[0] << ":" << example.line << " : exemple mal classé (« " << example.text << " » : ";
        if (detections.empty()) std::cerr << "rien";
        for (const auto& d : detections) std::cerr << toString(d.category) << " " << d.score << " [" << d.trigger << "] ";
        std::cerr << ")\n";
        ++failures;
      }
    }

    // Both modes build the text the same way (one-space indent plus a final newline), so a file
    // written by one run compares equal under --check.
    const std::string lexicon = nlohmann::json(grammar.lexicon).dump(1) + "\n";
    const std::string context = nlohmann::json(grammar.context).dump(1) + "\n";
    if (check) {
      for (const auto& [path, text] : {std::pair{arguments[1], lexicon}, std::pair{arguments[2], context}}) {
        // Any difference counts as stale, whitespace included. A missing file throws inside read
        // and ends the run through the catch below, before the second file is compared.
        if (read(path) != text) {
          std::cerr << "« " << path << " » n'est pas à jour : relancez generate-lexicon.\n";
          ++failures;
        }
      }
    } else {
      // The files are written even when failures were counted; the exit status still reports those
      // failures.
      write(arguments[1], lexicon);
      write(arguments[2], context);
      std::cerr << grammar.lexicon.entries.size() << " entrées, " << grammar.lexicon.mitigators.size()
                << " atténuateurs, " << grammar.examples.size() << " exemples vérifiés.\n";
    }
    return failures == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "generate-lexicon : " << error.what() << "\n";
    return 1;
  }
}
