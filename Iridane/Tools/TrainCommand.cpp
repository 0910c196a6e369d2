// iridanectl train-model: a fastText model trained on a labelled corpus, and its scores on the
// texts held out.

#include "CommandLine.hpp"
#include "Sources/Services/ModelTrainer.hpp"

#include <unistd.h>

#include <iomanip>
#include <iostream>

namespace iridane::cli {

namespace {

int trainCommand(const Options& options) {
  // Both paths are needed. The other three numbers fall back to the defaults of TrainingOptions
  // when not given.
  if (!options.input || !options.output) throw UsageError("train-model attend --input CORPUS et --output MODELE.");
  TrainingOptions training;
  training.dimension = options.dimension.value_or(training.dimension);
  training.epochs = options.epochs.value_or(training.epochs);
  training.buckets = options.buckets.value_or(training.buckets);
  // `shown` is -1 until something is drawn. Progress is drawn only on a terminal and only when the
  // whole percentage changes. For example, 0.374 and 0.379 both truncate to 37, so the second does
  // not redraw.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  int shown = -1;
  training.progress = [&](double progress) {
    const int percent = static_cast<int>(progress * 100);
    if (terminal && percent != shown) {
      shown = percent;
      std::cerr << "\rEntraînement : " << percent << " %" << std::flush;
    }
  };
  TrainingReport report;
  try {
    report = trainModel(*options.input, *options.output, training);
  } catch (const TrainingError& error) {
    // If a progress line was drawn, a newline is written so the error message starts on a fresh
    // line.
    if (shown >= 0) std::cerr << "\n";
    throw Failure(error.what());
  }
  // On success the progress line is erased before the report goes to stdout.
  if (shown >= 0) std::cerr << "\r\033[K" << std::flush;
  // The model size is rounded to the nearest kibibyte. 1535 bytes gives 2047 / 1024 = 1 Kio, and
  // 1536 bytes gives 2048 / 1024 = 2 Kio.
  std::cout << "Modèle écrit dans " << *options.output << " (" << (report.modelBytes + 512) / 1024 << " Kio), "
            << report.trainingTexts << " textes d'entraînement, " << report.heldOutTexts << " gardés à part.\n\n";
  std::cout << std::fixed << std::setprecision(2)
            << "| étiquette | textes gardés à part | précision | rappel |\n|---|---|---|---|\n";
  for (const auto& label : report.labels) {
    std::cout << "| " << label.label << " | " << label.heldOut << " | " << label.precision() << " | " << label.recall()
              << " |\n";
  }
  return 0;
}

}  // namespace

void addTrainCommand(CLI::App& app, Runner& selected) {
  auto options = std::make_shared<Options>();
  auto* command = addCommand(app, "train-model", "entraîne un modèle fastText sur un corpus étiqueté", selected,
                             [options] { return trainCommand(*options); });
  command
      ->add_option_function<std::string>(
          "--input", [options](const std::string& path) { options->input = path; }, "corpus étiqueté")
      ->type_name("CORPUS");
  command
      ->add_option_function<std::string>(
          "--output", [options](const std::string& path) { options->output = path; }, "fichier du modèle à écrire")
      ->type_name("MODELE");
  // Each call registers one numeric option that `wholeNumber` parses into the given member, from 1
  // to 10,000,000. `name` is a string literal, so the parse callback can keep the pointer.
  const auto number = [&](const char* name, std::optional<int> Options::*field, const char* description) {
    command
        ->add_option_function<std::string>(
            name,
            [options, name, field](const std::string& text) {
              (*options).*field = wholeNumber(name, text, 10000000);
            },
            description)
        ->type_name("N");
  };
  number("--dimension", &Options::dimension, "taille des vecteurs (50)");
  number("--epochs", &Options::epochs, "passes sur le corpus (25)");
  number("--buckets", &Options::buckets, "seaux de n-grammes (200000)");
  command->footer(
      "Une ligne par texte : « __label__<catégorie ou neutre> texte ». Un texte sur\n"
      "dix est gardé à part ; le modèle est quantifié, puis la précision et le rappel\n"
      "de chaque étiquette sur les textes gardés à part sont affichés.");
}

}  // namespace iridane::cli
