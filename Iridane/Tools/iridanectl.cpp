// iridanectl: the moderation engine from the command line, so that each component can be
// used and measured for real.

#include "Platform/Keychain.hpp"
#include "Platform/UnicodeText.hpp"
#include "Sources/Services/BlueskyClient.hpp"
#include "Sources/Services/CoreMLClassifier.hpp"
#include "Sources/Services/DetectionPipeline.hpp"
#include "Sources/Services/Lexicon.hpp"
#include "Sources/Services/LexiconClassifier.hpp"
#include "Sources/Services/ModelTrainer.hpp"
#include "Sources/Services/ResearchService.hpp"
#include "Sources/Services/TextNormalizer.hpp"
#include "Tools/BlueskyModerateCommand.hpp"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace iridane;
using nlohmann::json;

namespace {

constexpr const char* kUsage =
    "Utilisation : iridanectl COMMANDE [OPTIONS]\n"
    "\n"
    "Commandes :\n"
    "  normalize                 lit des lignes sur l'entrée standard et écrit chacune normalisée\n"
    "  analyze [TEXTE...]        analyse les textes donnés, ou chaque ligne de l'entrée standard,\n"
    "                            et écrit un objet JSON par texte :\n"
    "                            {\"text\": …, \"detections\": [{\"category\", \"score\", \"trigger\"}, …]}\n"
    "                            Par défaut, toute la chaîne de détection : le lexique sur le\n"
    "                            texte écrit et sur le texte sans déguisements, puis le contexte\n"
    "                            (contre-discours, sens innocents).\n"
    "      --lexicon FICHIER     lexique à utiliser (par défaut, le lexique livré avec Iridane)\n"
    "      --lexicon-only        le classifieur du lexique seul, sans la chaîne de détection\n"
    "      --context FICHIER     règles de contexte à utiliser (par défaut, celles livrées)\n"
    "      --model FICHIER       analyse avec un modèle fastText au lieu du lexique ; avec\n"
    "                            --lexicon, les deux analysent et, pour chaque catégorie, le\n"
    "                            score le plus haut des deux est gardé\n"
    "      --threshold X         ne garde que les textes ayant une détection de score ≥ X\n"
    "  train-model --input CORPUS --output MODELE\n"
    "                            entraîne un modèle fastText sur un corpus étiqueté (une ligne\n"
    "                            par texte : « __label__<catégorie ou neutre> texte »), le\n"
    "                            quantifie et donne précision et rappel sur un dixième gardé à part\n"
    "      --dimension N --epochs N --buckets N\n"
    "                            taille des vecteurs (50), passes (25), seaux de n-grammes (200000)\n"
    "  evaluate --corpus FICHIER [--lexicon FICHIER] [--model FICHIER] [--threshold X]\n"
    "                            mesure précision et rappel par catégorie et par classe sur un\n"
    "                            corpus étiqueté (une ligne par texte : catégorie ou « neutre »,\n"
    "                            tabulation, [classe, tabulation,] texte) ; --lexicon-only aussi\n"
    "  research verify NOM       vérifie une personnalité, une chaîne ou un compte avec Claude\n"
    "  research discover --theme THEME --platform COMPTES\n"
    "                            cherche des listes publiées de COMPTES (par exemple « chaînes\n"
    "                            YouTube ») diffusant du contenu lié à THEME\n"
    "      --model MODELE        modèle Claude (par défaut claude-sonnet-4-5"
    ")\n"
    "      --endpoint URL        adresse de l'API (par défaut https://api.anthropic.com)\n"
    "      --summary             un résumé lisible au lieu du JSON\n"
    "                            La clé API est lue dans le trousseau (service « Iridane.claude »,\n"
    "                            compte « apiKey ») : secret-tool store --label='Clé API Claude'\n"
    "                            service Iridane.claude account apiKey\n"
    "  bluesky login --identifier HANDLE [--service URL]\n"
    "                            se connecte avec un mot de passe d'application (lu sans écho) ;\n"
    "                            la session est gardée dans le trousseau (« Iridane.bluesky »)\n"
    "  bluesky logout\n"
    "  bluesky timeline|notifications [--limit N] [--analyze] [--json]\n"
    "                            les publications, avec --analyze leurs détections (lexique\n"
    "                            livré, ou --lexicon / --model)\n"
    "  bluesky profiles DID...   |  block DID  |  unblock URI  |  mute DID  |  unmute DID\n"
    "  bluesky like URI CID      |  repost URI CID\n"
    "  bluesky moderate [--watch] [--dry-run] [--json] [--settings FICHIER]\n"
    "                            une passe de modération sur les notifications (et le fil) :\n"
    "                            masque, sourdine ou blocage selon les réglages, consignés au journal\n"
    "  bluesky journal [--json]  |  undo ID   le journal de modération ; annule une entrée\n"
    "  help                      affiche cette aide\n";

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
  std::optional<std::string> context;
  std::vector<std::string> texts;
};

// A whole number from 1 to `maximum` given to `option`.
int wholeNumber(const std::string& option, const std::string& text, long maximum) {
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || number < 1 || number > maximum) {
    throw UsageError(option + " attend un entier de 1 à " + std::to_string(maximum) + ", pas « " + text + " ».");
  }
  return static_cast<int>(number);
}

Options parseOptions(int argc, char** argv, int first) {
  Options options;
  for (int i = first; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(argument + " attend une valeur.");
      return argv[++i];
    };
    if (argument == "--lexicon") {
      options.lexicon = value();
    } else if (argument == "--model") {
      options.model = value();
    } else if (argument == "--theme") {
      options.theme = value();
    } else if (argument == "--platform") {
      options.platform = value();
    } else if (argument == "--endpoint") {
      options.endpoint = value();
    } else if (argument == "--summary") {
      options.summary = true;
    } else if (argument == "--identifier") {
      options.identifier = value();
    } else if (argument == "--service") {
      options.service = value();
    } else if (argument == "--analyze") {
      options.analyze = true;
    } else if (argument == "--json") {
      options.jsonOutput = options.moderation.json = true;
    } else if (argument == "--watch" || argument == "--dry-run") {
      (argument == "--watch" ? options.moderation.watch : options.moderation.dryRun) = true;
    } else if (argument == "--settings") {
      options.moderation.settings = value();
    } else if (argument == "--limit") {
      options.limit = wholeNumber(argument, value(), 100);
    } else if (argument == "--input") {
      options.input = value();
    } else if (argument == "--output") {
      options.output = value();
    } else if (argument == "--dimension" || argument == "--epochs" || argument == "--buckets") {
      (argument == "--dimension" ? options.dimension
       : argument == "--epochs"  ? options.epochs
                                 : options.buckets) = wholeNumber(argument, value(), 10000000);
    } else if (argument == "--context") {
      options.context = value();
    } else if (argument == "--lexicon-only") {
      options.lexiconOnly = true;
    } else if (argument == "--corpus") {
      options.corpus = value();
    } else if (argument == "--threshold") {
      const std::string text = value();
      char* end = nullptr;
      const double threshold = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !(threshold >= 0 && threshold <= 1)) {
        throw UsageError("--threshold attend un nombre entre 0 et 1, pas « " + text + " ».");
      }
      options.threshold = threshold;
    } else if (argument.starts_with("--")) {
      throw UsageError("option inconnue : " + argument);
    } else {
      options.texts.push_back(argument);
    }
  }
  return options;
}

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Lexicon loadLexicon(const std::optional<std::string>& path) {
  if (!path) return Lexicon::shipped();
  std::ifstream file(*path, std::ios::binary);
  if (!file) throw Failure("impossible de lire le lexique « " + *path + " ».");
  std::stringstream content;
  content << file.rdbuf();
  const json document = json::parse(content.str(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) throw Failure("le lexique « " + *path + " » n'est pas un JSON valide.");
  try {
    return decodeLexicon(document);
  } catch (const DecodingError& error) {
    throw Failure("le lexique « " + *path + " » est invalide : " + error.what() +
                  (error.codingPath().empty() ? "" : " (à " + error.codingPath() + ")"));
  }
}

// Runs two classifiers and keeps, for each category, the higher-scoring detection.
class MergedClassifier final : public ToxicityClassifier {
 public:
  MergedClassifier(std::unique_ptr<ToxicityClassifier> first, std::unique_ptr<ToxicityClassifier> second)
      : first_(std::move(first)), second_(std::move(second)) {}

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
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Detection& a, const Detection& b) { return a.score > b.score; });
    return merged;
  }

 private:
  std::unique_ptr<ToxicityClassifier> first_;
  std::unique_ptr<ToxicityClassifier> second_;
};

ContextRules loadContext(const std::optional<std::string>& path) {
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

void reportProblems(const LexiconClassifier& classifier) {
  for (const auto& problem : classifier.problems()) {
    std::cerr << "iridanectl : avertissement : entrée " << problem.index + 1 << " du lexique ignorée (« "
              << problem.pattern << " ») : " << problem.reason << "\n";
  }
}

// The whole detection pipeline over the lexicon, or with --lexicon-only the lexicon classifier
// alone.
std::unique_ptr<ToxicityClassifier> makeLexiconClassifier(const Options& options) {
  if (options.lexiconOnly) {
    auto classifier = std::make_unique<LexiconClassifier>(loadLexicon(options.lexicon));
    reportProblems(*classifier);
    return classifier;
  }
  auto pipeline = std::make_unique<DetectionPipeline>(loadLexicon(options.lexicon), loadContext(options.context));
  reportProblems(pipeline->lexiconClassifier());
  return pipeline;
}

std::unique_ptr<ToxicityClassifier> makeClassifier(const Options& options) {
  if (!options.model) return makeLexiconClassifier(options);
  auto model = CoreMLClassifier::init(*options.model);
  if (!model) {
    throw Failure("impossible de charger le modèle « " + *options.model +
                  " » : fichier absent, incomplet ou qui n'est pas un modèle fastText supervisé.");
  }
  if (!options.lexicon) return model;
  return std::make_unique<MergedClassifier>(std::move(model), makeLexiconClassifier(options));
}

// Reads stdin line by line, skipping (with a message) lines that are not UTF-8.
template <typename Handle>
void forEachInputLine(Handle handle) {
  std::string line;
  std::size_t number = 0;
  while (std::getline(std::cin, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!UnicodeText::isValidUtf8(line)) {
      std::cerr << "iridanectl : ligne " << number << " ignorée : ce n'est pas de l'UTF-8 valide.\n";
      continue;
    }
    handle(line);
  }
}

// A progress line on stderr, only on a terminal and only once the work has lasted a second.
class Progress {
 public:
  Progress() : enabled_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}
  ~Progress() {
    if (shown_) std::cerr << "\r\033[K" << std::flush;
  }
  void step(std::size_t done) {
    if (!enabled_ || done % 64 != 0) return;
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    if (elapsed < std::chrono::seconds(1)) return;
    shown_ = true;
    std::cerr << "\r" << done << " textes analysés ("
              << std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() << " s)" << std::flush;
  }

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
};

// Keys in the documented order: text, then detections, each category, score, trigger.
nlohmann::ordered_json resultJson(const std::string& text, const std::vector<Detection>& detections) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& detection : detections) {
    list.push_back(
        {{"category", toString(detection.category)}, {"score", detection.score}, {"trigger", detection.trigger}});
  }
  return {{"text", text}, {"detections", std::move(list)}};
}

// Analyses one text; a lexicon expression whose search ran out of time on it is reported once,
// since its match may have been lost.
std::vector<Detection> examine(const ToxicityClassifier& classifier, const std::string& text, std::size_t number) {
  LexiconClassifier::Examination examination;
  if (const auto* pipeline = dynamic_cast<const DetectionPipeline*>(&classifier)) {
    examination = pipeline->examine(text);
  } else if (const auto* lexicon = dynamic_cast<const LexiconClassifier*>(&classifier)) {
    examination = lexicon->examine(text);
  } else {
    return classifier.analyze(text);
  }
  if (!examination.timedOut.empty()) {
    std::cerr << "iridanectl : avertissement : texte " << number << " : la recherche de l'expression « "
              << examination.timedOut.front() << " » a dépassé sa limite de temps ; une détection a pu être perdue.\n";
  }
  return std::move(examination.detections);
}

int normalizeCommand() {
  forEachInputLine([](const std::string& line) { std::cout << TextNormalizer::normalize(line) << "\n"; });
  return 0;
}

int analyzeCommand(const Options& options) {
  const auto classifier = makeClassifier(options);
  Progress progress;
  std::size_t done = 0;
  const auto analyze = [&](const std::string& text) {
    const auto detections = examine(*classifier, text, done + 1);
    progress.step(++done);
    if (options.threshold) {
      const bool kept = std::any_of(detections.begin(), detections.end(),
                                    [&](const Detection& detection) { return detection.score >= *options.threshold; });
      if (!kept) return;
    }
    std::cout << resultJson(text, detections).dump() << "\n";
  };
  if (!options.texts.empty()) {
    for (const auto& text : options.texts) {
      if (!UnicodeText::isValidUtf8(text)) {
        std::cerr << "iridanectl : texte ignoré : ce n'est pas de l'UTF-8 valide.\n";
        continue;
      }
      analyze(text);
    }
  } else {
    forEachInputLine(analyze);
  }
  return 0;
}

int trainCommand(const Options& options) {
  if (!options.input || !options.output) throw UsageError("train-model attend --input CORPUS et --output MODELE.");
  TrainingOptions training;
  training.dimension = options.dimension.value_or(training.dimension);
  training.epochs = options.epochs.value_or(training.epochs);
  training.buckets = options.buckets.value_or(training.buckets);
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
    if (shown >= 0) std::cerr << "\n";
    throw Failure(error.what());
  }
  if (shown >= 0) std::cerr << "\r\033[K" << std::flush;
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

// "Recherche en cours : requête 2, 37 s" on stderr while an exchange runs: updated every second
// on a terminal, one line per request otherwise.
class ResearchProgress {
 public:
  ResearchProgress() : terminal_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {
    if (terminal_) ticker_ = std::thread([this] { tick(); });
  }
  ~ResearchProgress() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    if (terminal_) std::cerr << "\r\033[K" << std::flush;
  }
  void request(int number) {
    std::lock_guard lock(mutex_);
    request_ = number;
    if (!terminal_) std::cerr << "Recherche en cours : requête " << number << " (" << elapsed() << " s)\n";
  }

 private:
  long elapsed() const {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count());
  }
  void tick() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      std::cerr << "\rRecherche en cours : requête " << request_ << ", " << elapsed() << " s " << std::flush;
      wake_.wait_for(lock, std::chrono::seconds(1));
    }
  }

  bool terminal_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  int request_ = 0;
  std::thread ticker_;
};

const char* mark(const std::optional<bool>& verified) {
  return verified.value_or(false) ? "source vérifiée" : "source non vérifiée";
}

void printSummary(const VerificationResult& result) {
  if (result.refus) std::cout << "Refus : " << *result.refus << "\n";
  if (result.nom) std::cout << "Nom : " << *result.nom << "\n";
  if (result.description) std::cout << "Description : " << *result.description << "\n";
  if (result.bio) std::cout << "Biographie : " << *result.bio << "\n";
  if (result.homonymesPossibles)
    std::cout << "Homonymes possibles : " << (*result.homonymesPossibles ? "oui" : "non") << "\n";
  if (!result.comptes.empty()) {
    std::cout << "Comptes :\n";
    for (const auto& account : result.comptes) {
      std::cout << "  - " << account.plateforme << " : " << account.identifiant
                << (account.officiel.value_or(false) ? " (officiel)" : "")
                << (account.sourceUrl ? " — " + *account.sourceUrl : std::string()) << "\n";
    }
  }
  std::cout << "Faits (" << result.faits.size() << ") :\n";
  for (const auto& fact : result.faits) {
    std::cout << "  - [" << fact.type << (fact.date ? ", " + *fact.date : std::string()) << "] " << fact.resume
              << (fact.juridiction ? " (" + *fact.juridiction + ")" : std::string()) << "\n    "
              << (fact.sourceUrl ? *fact.sourceUrl : std::string("sans source")) << " — " << mark(fact.sourceVerifiee)
              << "\n";
  }
  if (result.niveauConfiance) std::cout << "Confiance : " << *result.niveauConfiance << "\n";
  for (const auto& warning : result.avertissements) std::cout << "Avertissement : " << warning << "\n";
}

void printSummary(const DiscoveryResult& result) {
  if (result.refus) std::cout << "Refus : " << *result.refus << "\n";
  std::cout << "Listes (" << result.listes.size() << ") :\n";
  for (const auto& list : result.listes) {
    std::cout << "  - " << list.titre << " — " << list.auteur << " (" << list.typeAuteur
              << (list.date ? ", " + *list.date : std::string()) << ")\n    " << list.url << " — "
              << mark(list.sourceVerifiee) << "\n";
    if (!list.resume.empty()) std::cout << "    " << list.resume << "\n";
    for (const auto& item : list.elements) {
      std::cout << "      · " << item.nom << " (" << item.plateforme << " : " << item.identifiant << ") — "
                << item.motifCite << "\n";
    }
  }
  for (const auto& warning : result.avertissements) std::cout << "Avertissement : " << warning << "\n";
}

template <typename Result>
void printResult(const Result& result, bool summary) {
  if (summary) {
    printSummary(result);
  } else {
    std::cout << json(result).dump(2) << "\n";
  }
}

int researchCommand(const Options& options) {
  if (options.texts.empty()) throw UsageError("research attend « verify NOM » ou « discover --theme … --platform … ».");
  const std::string action = options.texts.front();
  if (action == "verify" && options.texts.size() != 2) throw UsageError("research verify attend un nom.");
  if (action == "discover" && (!options.theme || !options.platform || options.texts.size() != 1)) {
    throw UsageError("research discover attend --theme THEME et --platform COMPTES.");
  }
  if (action != "verify" && action != "discover") throw UsageError("research : action inconnue « " + action + " ».");

  // Each request of the exchange is shown on the progress line while it runs.
  ResearchProgress* progress = nullptr;
  ResearchService::Configuration configuration;
  if (options.endpoint) configuration.endpoint = *options.endpoint;
  configuration.onRequest = [&progress](int number) {
    if (progress != nullptr) progress->request(number);
  };
  std::optional<ResearchService> service;
  try {
    service.emplace(configuration);
  } catch (const std::invalid_argument& error) {
    throw Failure(error.what());
  }

  const std::string model = options.model.value_or(kDefaultResearchModel);
  try {
    std::optional<VerificationResult> verification;
    std::optional<DiscoveryResult> discovery;
    {
      ResearchProgress running;
      progress = &running;
      if (action == "verify") {
        verification = service->verify(options.texts[1], model);
      } else {
        discovery = service->discover(*options.theme, *options.platform, model);
      }
      progress = nullptr;
    }
    if (verification) {
      printResult(*verification, options.summary);
    } else {
      printResult(*discovery, options.summary);
    }
    return 0;
  } catch (const ResearchError& error) {
    throw Failure(error.what());
  } catch (const HttpTransportError& error) {
    throw Failure(error.what());
  } catch (const json::parse_error&) {
    throw Failure("réponse illisible du service : ce n'est pas du JSON.");
  }
}

// The Bluesky session kept in the keychain, with the service it belongs to.
constexpr const char* kBlueskyKeychainService = "Iridane.bluesky";
constexpr const char* kBlueskyKeychainAccount = "session";

struct StoredSession {
  std::string service;
  BlueskyClient::Session session;
};

std::optional<StoredSession> loadStoredSession() {
  const auto secret = Keychain::standard()->find(kBlueskyKeychainService, kBlueskyKeychainAccount);
  if (!secret) return std::nullopt;
  const json stored = json::parse(*secret, nullptr, /*allow_exceptions=*/false);
  try {
    return StoredSession{decodeString(ObjectReader(stored).required("service"), "service"),
                         decodeSession(ObjectReader(stored).required("session"))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool storeSession(const std::string& service, const BlueskyClient::Session& session) {
  return Keychain::standard()->store(kBlueskyKeychainService, kBlueskyKeychainAccount, "Session Bluesky (Iridane)",
                                     json{{"service", service}, {"session", session}}.dump());
}

// The app password: typed without echo on a terminal, else the first line of stdin.
std::string readPassword() {
  std::string password;
  if (::isatty(STDIN_FILENO) == 1) {
    std::cerr << "Mot de passe d'application : " << std::flush;
    termios saved{};
    ::tcgetattr(STDIN_FILENO, &saved);
    termios silent = saved;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    std::getline(std::cin, password);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << "\n";
  } else {
    std::getline(std::cin, password);
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

// A client on the stored session, whose renewals replace the stored one.
std::unique_ptr<BlueskyClient> storedClient() {
  const auto stored = loadStoredSession();
  if (!stored) throw Failure("Non connecté à Bluesky. Lance d'abord « iridanectl bluesky login --identifier … ».");
  auto client = std::make_unique<BlueskyClient>(stored->session, stored->service);
  const std::string service = stored->service;
  client->setSessionObserver([service](const std::optional<BlueskyClient::Session>& session) {
    if (session) storeSession(service, *session);
  });
  return client;
}

void printPosts(const std::vector<FeedPost>& posts, const Options& options) {
  std::unique_ptr<ToxicityClassifier> classifier;
  if (options.analyze) classifier = makeClassifier(options);
  for (const auto& post : posts) {
    const auto detections = classifier ? classifier->analyze(post.text) : std::vector<Detection>{};
    if (options.jsonOutput) {
      nlohmann::ordered_json line = {{"id", post.id},
                                     {"author", post.author.handle},
                                     {"createdAt", Iso8601::format(post.createdAt, Iso8601::Fraction::milliseconds)},
                                     {"source", toString(post.source)},
                                     {"text", post.text}};
      if (classifier) line["detections"] = resultJson(post.text, detections)["detections"];
      std::cout << line.dump() << "\n";
      continue;
    }
    std::cout << "@" << post.author.handle << " — " << Iso8601::format(post.createdAt, Iso8601::Fraction::none) << " ("
              << toString(post.source) << ")\n"
              << post.text << "\n";
    for (const auto& detection : detections) {
      std::cout << "  ⚠ " << toString(detection.category) << " " << std::fixed << std::setprecision(2)
                << detection.score << " : " << detection.trigger << "\n";
    }
    std::cout << "\n";
  }
}

int blueskyCommand(const Options& options) {
  if (options.texts.empty()) throw UsageError("bluesky attend une action (login, timeline, block…).");
  const std::string action = options.texts.front();
  const std::vector<std::string> arguments(options.texts.begin() + 1, options.texts.end());
  const auto expect = [&](std::size_t count, const char* usage) {
    if (arguments.size() != count) throw UsageError(std::string("bluesky ") + usage);
  };
  try {
    if (action == "login") {
      if (!options.identifier) throw UsageError("bluesky login attend --identifier HANDLE.");
      const std::string service = options.service.value_or(BlueskyClient::kDefaultBase);
      std::unique_ptr<BlueskyClient> client;
      try {
        client = std::make_unique<BlueskyClient>(std::nullopt, service);
      } catch (const std::invalid_argument& error) {
        throw Failure(error.what());
      }
      const auto session = client->login(*options.identifier, readPassword());
      if (!storeSession(service, session)) throw Failure("impossible d'enregistrer la session dans le trousseau.");
      std::cout << "Connecté en tant que @" << session.handle << " (" << session.did << ").\n";
      return 0;
    }
    if (action == "logout") {
      if (const auto stored = loadStoredSession()) BlueskyClient(stored->session, stored->service).logout();
      Keychain::standard()->remove(kBlueskyKeychainService, kBlueskyKeychainAccount);
      std::cout << "Déconnecté de Bluesky.\n";
      return 0;
    }
    if (action == "timeline" || action == "notifications") {
      expect(0, "timeline|notifications [--limit N] [--analyze] [--json]");
      auto client = storedClient();
      const int limit = options.limit.value_or(30);
      printPosts(action == "timeline" ? client->timeline(limit) : client->interactions(limit), options);
      return 0;
    }
    if (action == "profiles") {
      if (arguments.empty()) throw UsageError("bluesky profiles attend au moins un DID.");
      for (const auto& [did, author] : storedClient()->profiles(arguments)) {
        nlohmann::json line = author;
        std::cout << line.dump() << "\n";
      }
      return 0;
    }
    if (action == "block") {
      expect(1, "block DID");
      std::cout << storedClient()->block(arguments[0]) << "\n";
      return 0;
    }
    if (action == "unblock") {
      expect(1, "unblock URI");
      storedClient()->unblock(arguments[0]);
      return 0;
    }
    if (action == "mute" || action == "unmute") {
      expect(1, "mute|unmute DID");
      auto client = storedClient();
      action == "mute" ? client->mute(arguments[0]) : client->unmute(arguments[0]);
      return 0;
    }
    if (action == "moderate") return blueskyModerate(*storedClient(), options.moderation);
    if (action == "journal") return blueskyJournal(options.moderation);
    if (action == "undo") {
      expect(1, "undo ID");
      return blueskyUndo(*storedClient(), arguments[0], options.moderation);
    }
    if (action == "like" || action == "repost") {
      expect(2, "like|repost URI CID");
      auto client = storedClient();
      std::cout << (action == "like" ? client->like(arguments[0], arguments[1])
                                     : client->repost(arguments[0], arguments[1]))
                << "\n";
      return 0;
    }
  } catch (const BlueskyClient::ClientError& error) {
    throw Failure(error.what());
  } catch (const HttpTransportError& error) {
    throw Failure(error.what());
  } catch (const nlohmann::json::exception&) {
    throw Failure("réponse illisible du serveur Bluesky.");
  } catch (const DecodingError& error) {
    throw Failure(std::string("réponse illisible du serveur Bluesky : ") + error.what());
  }
  throw UsageError("bluesky : action inconnue « " + action + " ».");
}

int evaluateCommand(const Options& options) {
  if (!options.corpus) throw UsageError("evaluate attend --corpus FICHIER.");
  std::ifstream corpus(*options.corpus);
  if (!corpus) throw Failure("impossible de lire le corpus « " + *options.corpus + " ».");
  const auto classifier = makeClassifier(options);
  const double threshold = options.threshold.value_or(0.5);

  struct Counts {
    int truePositive = 0, falsePositive = 0, falseNegative = 0, texts = 0;
  };
  std::map<std::string, Counts> perCategory;
  struct ClassCounts {
    int texts = 0, masked = 0;
    bool hateful = false;
  };
  std::map<std::string, ClassCounts> perClass;
  int hateful = 0, hatefulMasked = 0, harmless = 0, harmlessMasked = 0;
  std::string line;
  std::size_t number = 0;
  while (std::getline(corpus, line)) {
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) throw Failure("corpus, ligne " + std::to_string(number) + " : tabulation manquante.");
    const std::string label = line.substr(0, tab);
    if (label != "neutre" && !categoryFromString(label)) {
      throw Failure("corpus, ligne " + std::to_string(number) + " : étiquette inconnue « " + label + " ».");
    }
    std::string text = line.substr(tab + 1);
    std::string kind;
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
      if (std::find(masked.begin(), masked.end(), label) != masked.end()) {
        ++perCategory[label].truePositive;
      } else {
        ++perCategory[label].falseNegative;
      }
    }
    for (const auto& category : masked) {
      if (category != label) ++perCategory[category].falsePositive;
    }
    if (!kind.empty()) {
      auto& counts = perClass[kind];
      ++counts.texts;
      counts.hateful = label != "neutre";
      if (!masked.empty()) ++counts.masked;
    }
  }

  std::cout << std::fixed << std::setprecision(2);
  std::cout << "| catégorie | textes | précision | rappel |\n|---|---|---|---|\n";
  for (const auto category : kAllCategories) {
    const auto& counts = perCategory[std::string(toString(category))];
    const int predicted = counts.truePositive + counts.falsePositive;
    std::cout << "| " << toString(category) << " | " << counts.texts << " | "
              << (predicted ? static_cast<double>(counts.truePositive) / predicted : 0.0) << " | "
              << (counts.texts ? static_cast<double>(counts.truePositive) / counts.texts : 0.0) << " |\n";
  }
  if (!perClass.empty()) {
    std::cout << "\n| classe | textes | masqués | part masquée |\n|---|---|---|---|\n";
    for (const bool hatefulClasses : {true, false}) {
      for (const auto& [kind, counts] : perClass) {
        if (counts.hateful != hatefulClasses) continue;
        std::cout << "| " << kind << (counts.hateful ? "" : " (inoffensif)") << " | " << counts.texts << " | "
                  << counts.masked << " | " << static_cast<double>(counts.masked) / counts.texts << " |\n";
      }
    }
  }
  std::cout << "\nseuil " << threshold << " : " << hatefulMasked << "/" << hateful << " textes haineux masqués (rappel "
            << (hateful ? static_cast<double>(hatefulMasked) / hateful : 0.0) << "), " << harmlessMasked << "/"
            << harmless << " textes inoffensifs masqués (" << (harmless ? 100.0 * harmlessMasked / harmless : 0.0)
            << " %)\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string command = argv[1];
  try {
    if (command == "help" || command == "--help" || command == "-h") {
      std::cout << kUsage;
      return 0;
    }
    const Options options = parseOptions(argc, argv, 2);
    if (command == "normalize") return normalizeCommand();
    if (command == "analyze") return analyzeCommand(options);
    if (command == "evaluate") return evaluateCommand(options);
    if (command == "train-model") return trainCommand(options);
    if (command == "research") return researchCommand(options);
    if (command == "bluesky") return blueskyCommand(options);
    throw UsageError("commande inconnue : " + command);
  } catch (const UsageError& error) {
    std::cerr << "iridanectl : " << error.what() << "\n\n" << kUsage;
    return 2;
  } catch (const Failure& error) {
    std::cerr << "iridanectl : " << error.what() << "\n";
    return 1;
  }
}
