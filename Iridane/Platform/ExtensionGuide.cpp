/*
 * Builds the French texts of the desktop's setup guide for one browser or for none, and finds the
 * folder holding the packaged extension. texts() fills the shared lines from the browser's name,
 * then picks one of three step lists: no browser, Firefox, or a Chromium-family browser whose
 * extensions page comes from BrowserLocations. extensionFolder() prefers an installed share folder
 * beside the program's folder and falls back to a build-time path.
 */
#include "ExtensionGuide.hpp"

namespace iridane::ExtensionGuide {

namespace fs = std::filesystem;
using HostRegistration::Browser;

namespace {

// Only names are read from the locations, so the root "/" and the missing config home do not
// matter; the first entry of the browser wins, and a browser with none gets the generic name.
std::string nameOf(Browser browser) {
  for (const auto& location : HostRegistration::locations("/", std::nullopt)) {
    if (location.browser == browser) return location.browserName;
  }
  return "ton navigateur";
}

}  // namespace

Texts texts(std::optional<Browser> browser, const fs::path& extensionFolder) {
  Texts texts;
  texts.browserName = browser ? nameOf(*browser) : "ton navigateur";
  const std::string& name = texts.browserName;
  texts.tagline = "La haine floutée, partout dans " + name + ".";
  texts.enabledSubtitle = "Iridane floute la haine dans " + name + ".";
  texts.afterwards = "Ensuite, tout se passe dans " + name +
                     " : clique sur l'icône Iridane à côté de la barre d'adresse pour voir le journal, les stats, "
                     "les réglages et apprendre de nouvelles expressions.";
  // Firefox installs the packaged file under extensionFolder/firefox, while a Chromium-family
  // browser loads the unpacked folder extensionFolder/chromium.
  const std::string firefoxAddon = (extensionFolder / "firefox" / "iridane.xpi").string();
  const std::string chromiumFolder = (extensionFolder / "chromium").string();

  // With no browser, the buttons stay generic and the steps cover both families.
  if (!browser) {
    texts.settingsButton = "Réglages du navigateur";
    texts.enableButton = "Activer dans le navigateur";
    texts.steps = {
        Step{"Installe Firefox ou Chromium",
             "Iridane fonctionne dans Firefox ESR ou Developer Edition, et dans Chromium, Google Chrome, Brave, "
             "Vivaldi et Edge."},
        Step{"Ajoute Iridane",
             "Firefox : « Installer un module depuis un fichier… » avec " + firefoxAddon +
                 ". Chromium : « Mode développeur », puis « Charger l'extension non empaquetée » avec " +
                 chromiumFolder + "."},
        Step{"Autorise-la sur tous les sites", "Dans la fiche d'Iridane, autorise l'accès à tous les sites web."},
    };
    return texts;
  }

  texts.settingsButton = "Réglages " + name;
  texts.enableButton = "Activer dans " + name;
  if (*browser == Browser::firefox) {
    texts.steps = {
        Step{"Ouvre les modules de Firefox", "Bouton ci-dessus, ou Firefox → menu ☰ → Extensions et thèmes."},
        Step{"Installe et active Iridane",
             "Roue dentée → « Installer un module depuis un fichier… » → " + firefoxAddon +
                 ". Firefox ESR ou Developer Edition : mets d'abord xpinstall.signatures.required à false dans "
                 "about:config. Sinon, about:debugging → « Ce Firefox » → « Charger un module complémentaire "
                 "temporaire… » (jusqu'à la fermeture de Firefox)."},
        Step{"Autorise-la sur tous les sites",
             "Dans Extensions et thèmes, Iridane → « Permissions » → « Accéder à vos données pour tous les sites "
             "web »."},
    };
  } else {
    const std::string page = BrowserLocations::extensionsPage(*browser);
    texts.steps = {
        Step{"Ouvre les extensions de " + name,
             "Bouton ci-dessus : " + name + " s'ouvre et l'adresse " + page +
                 " est copiée, colle-la dans la barre d'adresse. Ou tape-la toi-même."},
        Step{"Installe et active Iridane",
             "Active le « Mode développeur », puis « Charger l'extension non empaquetée » → " + chromiumFolder +
                 ". Vérifie que son interrupteur est activé."},
        Step{"Autorise-la sur tous les sites",
             "Dans Iridane → « Détails » → « Accès aux sites » → « Sur tous les sites »."},
    };
  }
  return texts;
}

// A program in /usr/bin looks for /usr/share/iridane/extension; a failed check counts as absent
// and gives the fallback.
fs::path extensionFolder(const fs::path& programFolder, const fs::path& fallback) {
  std::error_code error;
  const fs::path installed = programFolder.parent_path() / "share" / "iridane" / "extension";
  if (fs::is_directory(installed, error)) return fs::weakly_canonical(installed, error);
  return fallback;
}

fs::path extensionFolder() {
  std::error_code error;
  const fs::path program = fs::canonical("/proc/self/exe", error);
  // When the executable's path cannot be resolved, an empty program folder is passed, and the
  // build-time folder serves whenever no installed one is found.
  return extensionFolder(error ? fs::path() : program.parent_path(), IRIDANE_INSTALLED_EXTENSION);
}

}  // namespace iridane::ExtensionGuide
