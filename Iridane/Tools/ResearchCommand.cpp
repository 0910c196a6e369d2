// iridanectl research: checks a public figure or finds published lists of accounts with Claude.

#include "CommandLine.hpp"
#include "Platform/Keychain.hpp"
#include "Sources/Services/ResearchService.hpp"

#include <unistd.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

namespace iridane::cli {

namespace {

using nlohmann::json;

// "Recherche en cours : requête 2, 37 s" on stderr while an exchange runs: updated every second
// on a terminal, one line per request otherwise.
class ResearchProgress {
 public:
  // Whether stderr is a terminal is decided once. Only then is a ticker thread started to redraw
  // the line. Otherwise `request` prints one plain line per request.
  ResearchProgress() : terminal_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {
    if (terminal_) ticker_ = std::thread([this] { tick(); });
  }
  // `done_` is set under the lock, then the ticker is woken so it stops at once instead of
  // finishing its one-second wait. Joining comes before "\r\033[K" (carriage return, erase to end
  // of line), so no redraw can land after the line is cleared.
  ~ResearchProgress() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    if (terminal_) std::cerr << "\r\033[K" << std::flush;
  }
  // The lock keeps `request_` consistent with the ticker thread, which reads it while drawing.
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
  // The lock is held while writing and released only inside `wait_for`, so a redraw never
  // interleaves with `request`. A spurious or early wake-up just redraws the line.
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

// An absent verification flag is shown as unverified, the same as false.
const char* mark(const std::optional<bool>& verified) {
  return verified.value_or(false) ? "source vérifiée" : "source non vérifiée";
}

// Optional fields are printed only when present. The facts header is always printed with its
// count, even "Faits (0)", and a fact without a URL shows "sans source".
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

// Without `--summary`, the result is written as JSON indented by two spaces. This relies on a JSON
// conversion existing for `Result`.
template <typename Result>
void printResult(const Result& result, bool summary) {
  if (summary) {
    printSummary(result);
  } else {
    std::cout << json(result).dump(2) << "\n";
  }
}

// The error of a missing key, with what to do about it on this system: the application's own
// words, then how to store the key from a terminal, or why it cannot be read at all.
std::string missingKeyMessage(const ResearchError& error) {
  // The secrets service is checked first, because advice on storing the key with secret-tool is of
  // no use when no keyring can be reached.
  if (!Keychain::standard()->isReachable()) {
    return "aucun service de secrets n'est joignable (GNOME Keyring, KWallet…) : la clé API Claude ne peut "
           "pas être lue. Ouvre une session de bureau ou démarre le trousseau, puis réessaie.";
  }
  return std::string(error.what()) +
         "\nEn ligne de commande, range-la dans le trousseau de ce système :\n"
         "  secret-tool store --label='Clé API Claude (Iridane)' service Iridane.claude account apiKey\n"
         "(la commande demande la clé sans l'afficher).";
}

// The request callback captures `progress` by reference. It reaches a ResearchProgress only while
// the inner scope below runs; before and after, the pointer is null and request numbers are
// ignored.
int researchCommand(const Options& options, const std::string& action) {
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
    // A configuration the service constructor rejects with invalid_argument is reported as a plain
    // failure (exit 1), not a usage error.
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
        // `texts` holds exactly one name here, since the NOM argument is required and expects one
        // value.
        verification = service->verify(options.texts.front(), model);
      } else {
        // Theme and platform were already checked by the discover runner before this call.
        discovery = service->discover(*options.theme, *options.platform, model);
      }
      progress = nullptr;
    }
    // Exactly one of the two results was filled, depending on the action.
    if (verification) {
      printResult(*verification, options.summary);
    } else {
      printResult(*discovery, options.summary);
    }
    return 0;
  } catch (const ResearchError& error) {
    // A missing key becomes a message with system-specific advice; every other research error
    // keeps its own text.
    if (error.kind() == ResearchError::Kind::noKey) throw Failure(missingKeyMessage(error));
    throw Failure(error.what());
  } catch (const HttpTransportError& error) {
    throw Failure(error.what());
  } catch (const json::parse_error&) {
    // The service's reply could not be parsed as JSON.
    throw Failure("réponse illisible du service : ce n'est pas du JSON.");
  }
}

// The options both actions take.
void addResearchOptions(CLI::App& command, Options& options) {
  // The option callbacks capture `options` by reference. They stay valid because each subcommand's
  // Options are held by a shared pointer that its runner also keeps.
  command
      .add_option_function<std::string>(
          "--model", [&options](const std::string& model) { options.model = model; },
          std::string("modèle Claude (") + kDefaultResearchModel + ")")
      ->type_name("MODELE");
  command
      .add_option_function<std::string>(
          "--endpoint", [&options](const std::string& url) { options.endpoint = url; },
          "adresse de l'API (https://api.anthropic.com)")
      ->type_name("URL");
  command.add_flag("--summary", options.summary, "un résumé lisible au lieu du JSON");
  command.footer(
      "La clé API est lue dans le trousseau (service « Iridane.claude », compte\n"
      "« apiKey »). Pour l'y ranger :\n"
      "  secret-tool store --label='Clé API Claude (Iridane)' \\\n"
      "      service Iridane.claude account apiKey");
}

}  // namespace

// `research` has no runner of its own. `require_subcommand(1)` forces exactly one of verify or
// discover to be chosen.
void addResearchCommand(CLI::App& app, Runner& selected) {
  auto* research = addCommand(app, "research", "vérifie une personnalité, cherche des listes avec Claude",
                              selected, nullptr);
  research->require_subcommand(1);

  // Each subcommand gets its own Options, so values given to one never reach the other.
  auto verifyOptions = std::make_shared<Options>();
  auto* verify = addCommand(*research, "verify", "vérifie une personnalité, une chaîne ou un compte", selected,
                            [verifyOptions] { return researchCommand(*verifyOptions, "verify"); });
  verify->add_option("NOM", verifyOptions->texts, "la personne, la chaîne ou le compte")->required()->expected(1);
  addResearchOptions(*verify, *verifyOptions);

  auto discoverOptions = std::make_shared<Options>();
  auto* discover = addCommand(*research, "discover", "cherche des listes publiées de comptes liés à un thème",
                              selected, [discoverOptions] {
                                // Theme and platform are checked when the command runs rather than
                                // marked required, so a missing one gives this French usage error.
                                if (!discoverOptions->theme || !discoverOptions->platform) {
                                  throw UsageError("research discover attend --theme THEME et --platform COMPTES.");
                                }
                                return researchCommand(*discoverOptions, "discover");
                              });
  discover
      ->add_option_function<std::string>(
          "--theme", [discoverOptions](const std::string& theme) { discoverOptions->theme = theme; },
          "le thème (par exemple « l'antisémitisme »)")
      ->type_name("THEME");
  discover
      ->add_option_function<std::string>(
          "--platform", [discoverOptions](const std::string& platform) { discoverOptions->platform = platform; },
          "les comptes cherchés (par exemple\n« chaînes YouTube »)")
      ->type_name("COMPTES");
  addResearchOptions(*discover, *discoverOptions);
}

}  // namespace iridane::cli
