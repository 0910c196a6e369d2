// iridanectl: the moderation engine from the command line, so that each component can be
// used and measured for real. Each command lives in its own file; this one builds the program.

#include "CommandLine.hpp"

#include <iostream>

using namespace iridane::cli;

namespace {

constexpr const char* kHelpHint = "Aide : « iridanectl help » ou « iridanectl COMMANDE --help ».";

// `help [COMMANDE...]`: the help of the program or of the command named.
void addHelpCommand(CLI::App& app, Runner& selected) {
  auto path = std::make_shared<std::vector<std::string>>();
  addCommand(app, "help", "affiche cette aide, ou celle d'une commande", selected, [&app, path] {
    const CLI::App* command = &app;
    for (const auto& name : *path) {
      try {
        command = command->get_subcommand(name);
      } catch (const CLI::OptionNotFound&) {
        throw UsageError("commande inconnue : " + name);
      }
    }
    // Not command->help(): on the program it would hand over to the chosen command, `help` itself.
    std::cout << command->get_formatter()->make_help(command, command->get_name(), CLI::AppFormatMode::Normal);
    return 0;
  })->add_option("COMMANDE", *path, "par exemple « analyze » ou « bluesky login »");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Le moteur de modération d'Iridane en ligne de commande.", "iridanectl");
  app.formatter(std::make_shared<FrenchFormatter>());
  app.set_help_flag("-h,--help", "affiche cette aide");
  app.set_version_flag("--version", "iridanectl " IRIDANE_VERSION, "affiche la version");
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.require_subcommand(1);
  app.footer("« iridanectl COMMANDE --help » décrit chaque commande.");

  Runner selected;
  addHelpCommand(app, selected);
  addNormalizeCommand(app, selected);
  addAnalyzeCommand(app, selected);
  addEvaluateCommand(app, selected);
  addTrainCommand(app, selected);
  addResearchCommand(app, selected);
  addBlueskyCommand(app, selected);
  if (argc < 2) {
    std::cerr << app.help();
    return 2;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion& version) {
    std::cout << version.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& error) {
    std::cerr << "iridanectl : " << frenchMessage(error, *deepestCommand(app)) << "\n" << kHelpHint << "\n";
    return 2;
  } catch (const UsageError& error) {
    std::cerr << "iridanectl : " << error.what() << "\n" << kHelpHint << "\n";
    return 2;
  }

  try {
    const int status = selected ? selected() : 0;
    checkOutput();
    return status;
  } catch (const UsageError& error) {
    std::cerr << "iridanectl : " << error.what() << "\n" << kHelpHint << "\n";
    return 2;
  } catch (const Failure& error) {
    std::cerr << "iridanectl : " << error.what() << "\n";
    return 1;
  }
}
