/*
 * Gives CLI11 a French help layout and turns its parse errors into French sentences. make_help
 * sorts an app's options into positionals, options and named sub-commands, and prints each list
 * through writeEntry, which aligns descriptions at one column. deepestCommand and commandPath find
 * and name the command the parser reached. frenchMessage uses that command to tell an unknown
 * command from an extra argument. addCommand wires each sub-command so that parsing it stores its
 * runner in a shared Runner variable.
 */
#include "CommandLine.hpp"

#include <sstream>

namespace iridane::cli {

namespace {

// Column where descriptions start, counting the two-space indent.
constexpr std::size_t kNameColumn = 24;

// One entry of a list: the name, then the description in the second column, each of its
// lines aligned there.
void writeEntry(std::ostringstream& out, const std::string& name, const std::string& description) {
  out << "  " << name;
  // Width in characters, not bytes: names may hold accented letters.
  std::size_t width = 2;
  // Counts only the bytes that are not UTF-8 continuation bytes (10xxxxxx), so « é », two bytes,
  // counts once. The count starts at 2 for the indent.
  for (const unsigned char c : name) width += (c & 0xC0) != 0x80;
  std::istringstream lines(description);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    // The description shares the name's line only if two spaces remain. A 17-character name gives
    // width 19 and is padded with 5 spaces to column 24, while a 21-character name gives 23 and
    // its text moves to the next line.
    if (first && width + 2 <= kNameColumn) {
      out << std::string(kNameColumn - width, ' ') << line << "\n";
    } else {
      if (first) out << "\n";
      out << std::string(kNameColumn, ' ') << line << "\n";
    }
    first = false;
  }
  // An empty description still ends the name's line.
  if (first) out << "\n";
}

std::string optionName(const CLI::Option* option) {
  std::string name;
  // Short names come before long ones, comma-separated, as in -h, --help.
  for (const auto& shortName : option->get_snames()) name += (name.empty() ? "-" : ", -") + shortName;
  for (const auto& longName : option->get_lnames()) name += (name.empty() ? "--" : ", --") + longName;
  // The type name is shown only for options that take values; flags have a type size of 0.
  if (option->get_type_size() != 0 && !option->get_type_name().empty()) name += " " + option->get_type_name();
  return name;
}

std::string positionalName(const CLI::Option* option) {
  std::string name = option->get_name();
  if (option->get_items_expected_max() > 1) name += "...";
  // The ellipsis is added before the brackets, so an optional positional taking several values
  // reads [NAME...].
  return option->get_required() ? name : "[" + name + "]";
}

}  // namespace

std::string FrenchFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
  std::ostringstream out;
  const auto options = app->get_options([](const CLI::Option* option) { return option->nonpositional(); });
  const auto positionals = app->get_options([](const CLI::Option* option) { return !option->nonpositional(); });
  // Sub-apps without a name are left out of the commands list.
  const auto commands = app->get_subcommands([](const CLI::App* command) { return !command->get_name().empty(); });

  out << "Utilisation : " << commandPath(*app);
  if (!commands.empty()) out << " COMMANDE";
  if (!options.empty()) out << " [options]";
  for (const auto* positional : positionals) out << " " << positionalName(positional);
  out << "\n";
  if (!app->get_description().empty()) out << "\n" << app->get_description() << "\n";
  if (!positionals.empty()) {
    out << "\nArguments :\n";
    for (const auto* positional : positionals) writeEntry(out, positional->get_name(), positional->get_description());
  }
  if (!commands.empty()) {
    out << "\nCommandes :\n";
    for (const auto* command : commands) writeEntry(out, command->get_name(), command->get_description());
  }
  if (!options.empty()) {
    out << "\nOptions :\n";
    for (const auto* option : options) writeEntry(out, optionName(option), option->get_description());
  }
  if (!app->get_footer().empty()) out << "\n" << app->get_footer() << "\n";
  return out.str();
}

const CLI::App* deepestCommand(const CLI::App& app) {
  const CLI::App* reached = &app;
  while (true) {
    // Follows the first parsed sub-command at each level, and returns the root itself when no
    // command was given.
    const auto chosen = reached->get_subcommands();
    if (chosen.empty()) return reached;
    reached = chosen.front();
  }
}

std::string commandPath(const CLI::App& command) {
  std::string path = command.get_name();
  // Walks up to the root, prepending each name, so the root's own name starts the path.
  for (const CLI::App* parent = command.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    path = parent->get_name() + " " + path;
  }
  return path;
}

std::string frenchMessage(const CLI::ParseError& error, const CLI::App& reached) {
  const std::string text = error.what();
  const auto afterColon = [&text] {
    const auto colon = text.find(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
  };
  const auto beforeColon = [&text] { return text.substr(0, text.find(':')); };
  // "--lexicon=x" is named "--lexicon".
  const auto unknownOption = [](const std::string& word) {
    return "option inconnue : " + word.substr(0, word.find('='));
  };

  // Only the first leftover word is named, and a lone "-" counts as an argument. Whether the
  // reached command has sub-commands decides between an extra argument and an unknown command.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    std::istringstream extras(afterColon());
    std::string first;
    extras >> first;
    if (first.starts_with("-") && first != "-") return unknownOption(first);
    if (reached.get_subcommands({}).empty()) return "argument en trop : « " + first + " »";
    return "commande inconnue : " + first;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // A message holding both words is read as an option left without its value, named by the text
    // before the first colon.
    if (text.find("required") != std::string::npos && text.find("missing") != std::string::npos) {
      return beforeColon() + " attend une valeur.";
    }
    return "nombre de valeurs incorrect : " + text;
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    if (text.find("subcommand") != std::string::npos) {
      // What was left over says more than the missing command.
      const auto left = reached.remaining();
      if (!left.empty()) {
        const auto& first = left.front();
        return first.starts_with("-") && first != "-" ? unknownOption(first) : "commande inconnue : " + first;
      }
      return commandPath(reached) + " attend une commande.";
    }
    // The missing item is named by the first word of CLI11's message.
    return text.substr(0, text.find(' ')) + " est obligatoire.";
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    return "valeur invalide (" + text + ").";
  }
  return "ligne de commande incorrecte (" + text + ").";
}

CLI::App* addCommand(CLI::App& parent, const std::string& name, const std::string& summary, Runner& selected,
                     Runner run) {
  // selected is captured by reference, so it must outlive parsing; the callback runs when CLI11
  // parses this command.
  CLI::App* command = parent.add_subcommand(name, summary);
  // A group (bluesky, research) has no runner of its own: it keeps the one its sub-command chose.
  if (run) command->callback([&selected, run = std::move(run)] { selected = run; });
  return command;
}

}  // namespace iridane::cli
