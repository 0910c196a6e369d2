// iridanectl analyze: the detections of each text, one JSON object per text.

#include "CommandLine.hpp"
#include "Platform/UnicodeText.hpp"

#include <algorithm>
#include <iostream>

namespace iridane::cli {

namespace {

// One classifier serves every text, whether it comes from the arguments or from standard input.
int analyzeCommand(const Options& options) {
  const auto classifier = makeClassifier(options);
  Progress progress;
  std::size_t done = 0;
  const auto analyze = [&](const std::string& text) {
    // `done + 1` numbers the texts from 1 in the order they are examined.
    const auto detections = examine(*classifier, text, done + 1);
    // Progress counts every examined text, including those the threshold later drops.
    progress.step(++done);
    // With --threshold 0.8, detections scored 0.5 and 0.9 keep the text. A text with no detection
    // is never written once a threshold is set.
    if (options.threshold) {
      const bool kept = std::any_of(detections.begin(), detections.end(),
                                    [&](const Detection& detection) { return detection.score >= *options.threshold; });
      if (!kept) return;
    }
    std::cout << resultJson(text, detections).dump() << "\n";
  };
  if (!options.texts.empty()) {
    for (const auto& text : options.texts) {
      // "-" reads standard input in place, so the arguments "a - b" analyze a, then each input
      // line, then b.
      if (text == "-") {
        forEachInputLine(analyze);
        continue;
      }
      if (!UnicodeText::isValidUtf8(text)) {
        writeInvalidInputObject(0);
        continue;
      }
      analyze(text);
    }
  } else {
    // With no text argument, every line of standard input is a text.
    forEachInputLine(analyze);
  }
  return 0;
}

}  // namespace

void addAnalyzeCommand(CLI::App& app, Runner& selected) {
  auto options = std::make_shared<Options>();
  auto* command = addCommand(app, "analyze", "analyse des textes et écrit leurs détections en JSON", selected,
                             [options] { return analyzeCommand(*options); });
  command->add_option("TEXTE", options->texts,
                      "textes à analyser ; sans texte, ou avec « - »,\nchaque ligne de l'entrée standard");
  addClassifierOptions(*command, *options);
  addPipelineOptions(*command, *options);
  addThresholdOption(*command, *options);
  command->footer(
      "Un objet JSON par texte :\n"
      "  {\"text\": …, \"detections\": [{\"category\", \"score\", \"trigger\"}, …]}\n"
      "Par défaut, la chaîne de détection : lexique, puis contexte (contre-discours).\n"
      "Avec --threshold X, seuls les textes ayant une détection de score ≥ X sont\n"
      "écrits. Une ligne qui n'est pas de l'UTF-8 donne un objet {\"error\", \"line\"}.\n"
      "Un texte qui commence par « - » se donne après « -- ».");
}

}  // namespace iridane::cli
