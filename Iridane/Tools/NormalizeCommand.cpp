// iridanectl normalize: each text in the normaliser's form, one line per line; with
// --undisguised, as the detection pipeline's second reading sees it (disguises undone, words
// repaired and split), which shows what a disguise turns into.

#include "CommandLine.hpp"
#include "Platform/UnicodeText.hpp"
#include "Sources/Services/DetectionPipeline.hpp"
#include "Sources/Services/TextNormalizer.hpp"

#include <iostream>

namespace iridane::cli {

namespace {

int normalizeCommand(const Options& options) {
  const DetectionPipeline* pipeline = options.undisguised ? &DetectionPipeline::shipped() : nullptr;
  const auto normalize = [pipeline](const std::string& line) {
    std::cout << (pipeline ? pipeline->undisguised(line) : TextNormalizer::normalize(line)) << "\n";
  };
  // An empty line stands for each input that is not UTF-8, so that lines stay aligned.
  const auto invalid = [](std::size_t line) {
    std::cerr << "iridanectl : " << invalidUtf8Reason(line) << " (essaie iconv -f latin1 -t utf-8).\n";
    std::cout << "\n";
  };
  if (options.texts.empty()) {
    forEachInputLine(normalize, invalid);
    return 0;
  }
  for (const auto& text : options.texts) {
    if (text == "-") {
      forEachInputLine(normalize, invalid);
    } else if (!UnicodeText::isValidUtf8(text)) {
      invalid(0);
    } else {
      normalize(text);
    }
  }
  return 0;
}

}  // namespace

void addNormalizeCommand(CLI::App& app, Runner& selected) {
  auto options = std::make_shared<Options>();
  auto* command = addCommand(app, "normalize", "écrit chaque texte sous sa forme normalisée", selected,
                             [options] { return normalizeCommand(*options); });
  command->add_option("TEXTE", options->texts, "textes à normaliser ; sans texte, ou avec « - »,\nchaque ligne de "
                                               "l'entrée standard");
  command->add_flag("--undisguised", options->undisguised,
                    "le texte tel que le relit la chaîne de détection,\ndéguisements défaits et mots réparés");
  command->footer("Exemple : iridanectl normalize < messages.txt");
}

}  // namespace iridane::cli
