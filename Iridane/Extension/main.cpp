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

constexpr std::string_view kUsage =
    "Utilisation :\n"
    "  IridaneSafari --register [--firefox-extension-id ID] [--chromium-extension-id ID]\n"
    "      enregistre l'hôte, et l'hôte d'analyse IridaneAnalyse installé à côté, auprès de\n"
    "      Firefox et des navigateurs de la famille Chromium (Chromium, Google Chrome, Brave,\n"
    "      Vivaldi, Edge) pour l'utilisateur courant.\n"
    "  IridaneSafari --unregister\n"
    "      supprime ces enregistrements.\n"
    "Lancé par un navigateur, l'hôte lit ses messages sur l'entrée standard et répond sur\n"
    "la sortie standard.\n";

int usageError(const std::string& message) {
  std::cerr << "IridaneSafari : " << message << "\n\n" << kUsage;
  return 2;
}

std::optional<fs::path> homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return fs::path(home);
}

std::optional<fs::path> configHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config == nullptr || config[0] != '/') return std::nullopt;
  return fs::path(config);
}

int printReport(const HostRegistration::Report& report, std::string_view verb) {
  for (const auto& path : report.done) std::cout << verb << " : " << path.string() << "\n";
  for (const auto& error : report.errors) std::cerr << "IridaneSafari : " << error << "\n";
  return report.errors.empty() ? 0 : 1;
}

int registration(const std::vector<std::string_view>& arguments) {
  bool registering = false;
  bool unregistering = false;
  HostRegistration::Options options;
  options.firefoxExtensionId = Bundle::main().string(HostRegistration::kFirefoxIdInfoKey).value_or("");
  options.chromiumExtensionId = Bundle::main().string(HostRegistration::kChromiumIdInfoKey).value_or("");
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto argument = arguments[i];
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
  if (registering == unregistering) return usageError("choisis --register ou --unregister.");

  const auto home = homeDirectory();
  if (!home) {
    std::cerr << "IridaneSafari : le dossier personnel est introuvable (HOME n'est pas défini).\n";
    return 1;
  }
  if (unregistering) return printReport(HostRegistration::unregisterHost(*home, configHome()), "Supprimé");

  if (!HostRegistration::isValidFirefoxId(options.firefoxExtensionId)) {
    return usageError("identifiant d'extension Firefox invalide : « " + options.firefoxExtensionId + " ».");
  }
  if (!HostRegistration::isValidChromiumId(options.chromiumExtensionId)) {
    return usageError("identifiant d'extension Chromium invalide : « " + options.chromiumExtensionId +
                      " » (32 lettres de a à p).");
  }
  std::error_code error;
  options.executable = fs::canonical("/proc/self/exe", error);
  if (error) {
    std::cerr << "IridaneSafari : impossible de trouver le chemin de l'exécutable.\n";
    return 1;
  }
  // The analysis host is installed next to this one.
  options.analysisExecutable = options.executable.parent_path() / HostRegistration::kAnalysisExecutableName;
  options.home = *home;
  options.configHome = configHome();
  return printReport(HostRegistration::registerHost(options), "Enregistré");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && (arguments.front() == "--help" || arguments.front() == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  // Browsers pass the manifest path and the add-on id (Firefox) or the caller's origin
  // (Chromium); neither begins with "--", and the host needs neither.
  if (!arguments.empty() && arguments.front().starts_with("--")) return registration(arguments);

  // A browser that goes away closes our stdout; the write then fails instead of killing us.
  std::signal(SIGPIPE, SIG_IGN);

  SafariWebExtensionHandler handler;
  FileDescriptorInput input(STDIN_FILENO);
  FileDescriptorOutput output(STDOUT_FILENO);
  const auto outcome =
      NativeMessagingHost::serve(input, output, [&](ExtensionContext& context) { handler.beginRequest(context); });
  switch (outcome) {
    case NativeMessagingHost::Outcome::endOfInput:
      return 0;
    case NativeMessagingHost::Outcome::truncatedInput:
      std::cerr << "IridaneSafari : message incomplet, l'entrée s'est arrêtée au milieu.\n";
      return 1;
    case NativeMessagingHost::Outcome::messageTooLarge:
      std::cerr << "IridaneSafari : message trop long (plus de 64 Mio), refusé.\n";
      return 1;
    case NativeMessagingHost::Outcome::outputFailed:
      return 1;
  }
  return 1;
}
