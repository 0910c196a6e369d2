// iridanectl evaluate: precision and recall per category, and the share masked per class, on a
// labelled corpus.

#include "CommandLine.hpp"

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>

namespace iridane::cli {

namespace {

int evaluateCommand(const Options& options) {
  if (!options.corpus) throw UsageError("evaluate attend --corpus FICHIER.");
  std::ifstream file;
  // The ifstream is opened only for a real path. With "-" it stays unopened and is never read, so
  // the check below tests whichever stream was actually chosen.
  if (*options.corpus != "-") file.open(*options.corpus);
  std::istream& corpus = *options.corpus == "-" ? std::cin : file;
  if (!corpus) throw Failure("impossible de lire le corpus « " + *options.corpus + " ».");
  const auto classifier = makeClassifier(options);
  // A detection counts as masked only when its score is at least the threshold. With the default
  // 0.5, a score of exactly 0.5 masks and 0.49 does not.
  const double threshold = options.threshold.value_or(0.5);

  // `texts` counts only lines labelled with that category. `falsePositive` counts lines with
  // another label, "neutre" included, where the category was masked anyway.
  struct Counts {
    int truePositive = 0, falsePositive = 0, falseNegative = 0, texts = 0;
  };
  std::map<std::string, Counts> perCategory;
  struct ClassCounts {
    int texts = 0, masked = 0;
  };
  // A class may hold hateful and harmless texts: each part has its own row.
  std::map<std::pair<std::string, bool>, ClassCounts> perClass;
  // These totals ignore which category fired. A hateful text counts as masked when any category
  // reaches the threshold, even one that is not its own label.
  int hateful = 0, hatefulMasked = 0, harmless = 0, harmlessMasked = 0;
  std::string line;
  std::size_t number = 0;
  while (std::getline(corpus, line)) {
    ++number;
    // The byte-order mark is stripped only from the first line.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    // Skipped lines still advance `number`, so error messages give the line's real position in the
    // file.
    if (line.empty() || line.front() == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) throw Failure("corpus, ligne " + std::to_string(number) + " : tabulation manquante.");
    const std::string label = line.substr(0, tab);
    if (label != "neutre" && !categoryFromString(label)) {
      throw Failure("corpus, ligne " + std::to_string(number) + " : étiquette inconnue « " + label + " ».");
    }
    std::string text = line.substr(tab + 1);
    std::string kind;
    // An optional middle column follows when the text itself holds a tab. For example,
    // "racisme\tcitation\tbonjour" gives the class "citation" and the text "bonjour".
    if (const auto second = text.find('\t'); second != std::string::npos) {
      kind = text.substr(0, second);
      text = text.substr(second + 1);
    }
    const auto detections = classifier->analyze(text);
    std::vector<std::string> masked;
    for (const auto& detection : detections) {
      if (detection.score >= threshold) masked.emplace_back(toString(detection.category));
    }
    if (label == "neutre") {
      ++harmless;
      if (!masked.empty()) ++harmlessMasked;
    } else {
      ++hateful;
      ++perCategory[label].texts;
      if (!masked.empty()) ++hatefulMasked;
      // A true positive needs the labelled category itself to be masked. Masking only some other
      // category leaves a false negative for the label.
      if (std::find(masked.begin(), masked.end(), label) != masked.end()) {
        ++perCategory[label].truePositive;
      } else {
        ++perCategory[label].falseNegative;
      }
    }
    // For a "neutre" line, every masked category is a false positive. For a hateful line, every
    // masked category other than its label is.
    for (const auto& category : masked) {
      if (category != label) ++perCategory[category].falsePositive;
    }
    if (!kind.empty()) {
      // The key pairs the class with hatefulness, so one class holding both kinds of text gets two
      // separate rows.
      auto& counts = perClass[{kind, label != "neutre"}];
      ++counts.texts;
      if (!masked.empty()) ++counts.masked;
    }
  }

  std::cout << std::fixed << std::setprecision(2);
  std::cout << "| catégorie | textes | précision | rappel |\n|---|---|---|---|\n";
  // Walking every known category prints a row even for categories with no texts, because
  // operator[] inserts zero counts. Both ratios then fall back to 0.00 instead of dividing by
  // zero.
  for (const auto category : kAllCategories) {
    const auto& counts = perCategory[std::string(toString(category))];
    const int predicted = counts.truePositive + counts.falsePositive;
    std::cout << "| " << toString(category) << " | " << counts.texts << " | "
              << (predicted ? static_cast<double>(counts.truePositive) / predicted : 0.0) << " | "
              << (counts.texts ? static_cast<double>(counts.truePositive) / counts.texts : 0.0) << " |\n";
  }
  if (!perClass.empty()) {
    std::cout << "\n| classe | textes | masqués | part masquée |\n|---|---|---|---|\n";
    // Two passes print all hateful classes first, then the harmless ones, each in the map's
    // alphabetical order of class. A row exists only after at least one text was counted, so
    // `counts.texts` is never zero here.
    for (const bool hatefulClasses : {true, false}) {
      for (const auto& [key, counts] : perClass) {
        const auto& [kind, hatefulClass] = key;
        if (hatefulClass != hatefulClasses) continue;
        std::cout << "| " << kind << (hatefulClass ? "" : " (inoffensif)") << " | " << counts.texts << " | "
                  << counts.masked << " | " << static_cast<double>(counts.masked) / counts.texts << " |\n";
      }
    }
  }
  // Hateful texts are reported as a recall from 0 to 1, while harmless texts masked are reported
  // as a percentage.
  std::cout << "\nseuil " << threshold << " : " << hatefulMasked << "/" << hateful << " textes haineux masqués (rappel "
            << (hateful ? static_cast<double>(hatefulMasked) / hateful : 0.0) << "), " << harmlessMasked << "/"
            << harmless << " textes inoffensifs masqués (" << (harmless ? 100.0 * harmlessMasked / harmless : 0.0)
            << " %)\n";
  return 0;
}

}  // namespace

void addEvaluateCommand(CLI::App& app, Runner& selected) {
  auto options = std::make_shared<Options>();
  auto* command = addCommand(app, "evaluate", "mesure précision et rappel sur un corpus étiqueté", selected,
                             [options] { return evaluateCommand(*options); });
  command
      ->add_option_function<std::string>(
          "--corpus", [options](const std::string& path) { options->corpus = path; },
          "corpus étiqueté (« - » : l'entrée standard)")
      ->type_name("FICHIER");
  addClassifierOptions(*command, *options);
  addPipelineOptions(*command, *options);
  addThresholdOption(*command, *options);
  command->footer(
      "Une ligne par texte : la catégorie ou « neutre », une tabulation, le texte ;\n"
      "une colonne du milieu facultative (catégorie, tabulation, classe,\n"
      "tabulation, texte) ajoute un tableau de la part masquée par classe.\n"
      "Les lignes vides et celles qui commencent par « # » sont sautées.\n"
      "Le seuil par défaut est 0,5, celui du masquage.");
}

}  // namespace iridane::cli
