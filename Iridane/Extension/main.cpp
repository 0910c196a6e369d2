// IridaneSafari: the native messaging host that browsers start for the Iridane extension,
// and the command that registers it with them.

#include "Extension/HostRegistration.hpp"
#include "Extension/SafariWebExtensionHandler.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/NativeMessagingHost.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace iridane;

namespace {

// Printed on --help and after every usage error.
constexpr std::string_view kUsage =
    "Utilisation :\n"
    "  IridaneSafari --register [--firefox-extension-id ID]\n"
    "                           [--chromium-extension-id ID]\n"
    "      enregistre l'hôte, et l'hôte d'analyse IridaneAnalyse installé à côté,\n"
    "      auprès de Firefox et des navigateurs de la famille Chromium (Chromium,\n"
    "      Google Chrome, Brave, Vivaldi, Edge) pour l'utilisateur courant. Seuls\n"
    "      les navigateurs installés ou ayant un profil sont enregistrés.\n"
    "  IridaneSafari --unregister\n"
    "      supprime ces enregistrements et les dossiers créés pour eux.\n"
    "  IridaneSafari --version\n"
    "Lancé par un navigateur, l'hôte lit ses messages sur l'entrée standard et répond\n"
    "sur la sortie standard.\n";

// Shown when the host is started with a terminal on standard input.
constexpr std::string_view kByHand =
    "IridaneSafari est l'hôte natif de l'extension Iridane :\n"
    "c'est le navigateur qui le lance et lui parle, pas une commande à utiliser dans\n"
    "un terminal.\n"
    "\n"
    "Pour que Firefox, Chromium et les autres navigateurs le trouvent :\n"
    "  IridaneSafari --register\n"
    "puis installe l'extension Iridane dans le navigateur. « IridaneSafari --help »\n"
    "donne toutes les options.\n";

// Exit status 2 marks a bad command line, apart from 1 for a failure while doing the work.
int usageError(const std::string& message) {
  std::cerr << "IridaneSafari : " << message << "\n\n" << kUsage;
  return 2;
}

// Only an absolute HOME counts; an unset, empty or relative one gives nothing, and registration
// stops.
std::optional<fs::path> homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return fs::path(home);
}

// An unset or relative XDG_CONFIG_HOME is passed on as nothing.
std::optional<fs::path> configHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config == nullptr || config[0] != '/') return std::nullopt;
  return fs::path(config);
}

// Done paths go to standard output, skipped browsers on one comma-separated line ("Firefox (Snap),
// Brave"), errors to standard error; any error gives 1. When registering, nothing done and no
// error means no browser was found, which is also 1.
int printReport(const HostRegistration::Report& report, std::string_view verb) {
  for (const auto& path : report.done) std::cout << verb << " : " << path.string() << "\n";
  if (!report.skipped.empty()) {
    std::string names;
    for (const auto& name : report.skipped) names += (names.empty() ? "" : ", ") + name;
    std::cout << "Non enregistré (ni installé ni profil trouvé) : " << names << ".\n";
  }
  if (verb == "Enregistré" && report.done.empty() && report.errors.empty()) {
    std::cerr << "IridaneSafari : aucun navigateur trouvé (Firefox ou un de la famille Chromium).\n"
                 "Installe-en un, lance-le une fois, puis relance « IridaneSafari --register ».\n";
    return 1;
  }
  for (const auto& error : report.errors) std::cerr << "IridaneSafari : " << error << "\n";
  return report.errors.empty() ? 0 : 1;
}

// Extension ids start from the info dictionary's values (empty when absent), and the command-line
// options replace them.
int registration(const std::vector<std::string_view>& arguments) {
  bool registering = false;
  bool unregistering = false;
  HostRegistration::Options options;
  options.firefoxExtensionId = Bundle::main().string(HostRegistration::kFirefoxIdInfoKey).value_or("");
  options.chromiumExtensionId = Bundle::main().string(HostRegistration::kChromiumIdInfoKey).value_or("");
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto argument = arguments[i];
    // Consumes the next argument by advancing i, so "--firefox-extension-id X" takes X and the
    // loop resumes after it; at the end of the list it gives nothing.
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return std::string(arguments[++i]);
    };
    if (argument == "--register") {
      registering = true;
    } else if (argument == "--unregister") {
      unregistering = true;
    } else if (argument == "--firefox-extension-id") {
      auto id = value();
      if (!id) return usageError("--firefox-extension-id attend un identifiant.");
      options.firefoxExtensionId = *id;
    } else if (argument == "--chromium-extension-id") {
      auto id = value();
      if (!id) return usageError("--chromium-extension-id attend un identifiant.");
      options.chromiumExtensionId = *id;
    } else {
      return usageError("option inconnue : " + std::string(argument));
    }
  }
  // Neither flag or both flags are refused.
  if (registering == unregistering) return usageError("choisis --register ou --unregister.");

  const auto home = homeDirectory();
  if (!home) {
    std::cerr << "IridaneSafari : le dossier personnel est introuvable (HOME n'est pas défini).\n";
    return 1;
  }
  // Unregistering needs neither the ids nor the executable's path, so it returns before they are
  // checked.
  if (unregistering) return printReport(HostRegistration::unregisterHost(*home, configHome()), "Supprimé");

  // Checks the final id, whether it came from the dictionary or the command line.
  if (!HostRegistration::isValidFirefoxId(options.firefoxExtensionId)) {
    return usageError("identifiant d'extension Firefox invalide : « " + options.firefoxExtensionId + " ».");
  }
  if (!HostRegistration::isValidChromiumId(options.chromiumExtensionId)) {
    return usageError("identifiant d'extension Chromium invalide : « " + options.chromiumExtensionId +
                      " » (32 lettres de a à p).");
  }
  std::error_code error;
  // Resolving /proc/self/exe gives the real path of the running binary with links followed, and
  // the analysis host's path is derived from its folder.
  options.executable = fs::canonical("/proc/self/exe", error);
  if (error) {
    std::cerr << "IridaneSafari : impossible de trouver le chemin de l'exécutable.\n";
    return 1;
  }
  // The analysis host is installed next to this one.
  options.analysisExecutable = options.executable.parent_path() / HostRegistration::kAnalysisExecutableName;
  options.home = *home;
  options.configHome = configHome();
  const char* path = std::getenv("PATH");
  // An unset PATH is searched as an empty one.
  options.searchPath = HostRegistration::searchPath(path != nullptr ? path : "");
  return printReport(HostRegistration::registerHost(options), "Enregistré");
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is left out, so front() is the first option.
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  // --help and --version are answered before any other check.
  if (!arguments.empty() && (arguments.front() == "--help" || arguments.front() == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (!arguments.empty() && arguments.front() == "--version") {
    std::cout << "IridaneSafari " << Bundle::main().string("CFBundleShortVersionString").value_or("?") << "\n";
    return 0;
  }
  // A browser always talks through pipes: a terminal means someone ran the host by hand.
  if (::isatty(STDIN_FILENO) == 1) {
    std::cerr << kByHand;
    return 2;
  }
  // Browsers pass the manifest path and the add-on id (Firefox) or the caller's origin
  // (Chromium); neither begins with "--", and the host needs neither.
  if (!arguments.empty() && arguments.front().starts_with("--")) return registration(arguments);

  // One handler serves every request for the life of the process; each request goes to
  // beginRequest.
  SafariWebExtensionHandler handler;
  return NativeMessagingHost::serveStandardStreams("IridaneSafari",
                                                   [&](ExtensionContext& context) { handler.beginRequest(context); });
}
