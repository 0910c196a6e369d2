#pragma once
// iridanectl's command line on CLI11, in French: the help layout, the parser's errors put into
// French, and the function of each command's file that adds it to the program.

#include "CommandSupport.hpp"

#include <CLI/CLI.hpp>

#include <string>

namespace iridane::cli {

// Help in French and within 80 columns: usage, summary, arguments, options, commands, then
// the command's footer (its longer explanation).
class FrenchFormatter final : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
};

// "iridanectl bluesky login": the command the parser reached.
const CLI::App* deepestCommand(const CLI::App& app);
std::string commandPath(const CLI::App& command);

// The French text of a parsing error of CLI11's.
std::string frenchMessage(const CLI::ParseError& error, const CLI::App& reached);

// A command or sub-command whose `run` becomes the program's runner when it is chosen.
CLI::App* addCommand(CLI::App& parent, const std::string& name, const std::string& summary, Runner& selected,
                     Runner run);

// Each command, in its own file.
void addNormalizeCommand(CLI::App& app, Runner& selected);
void addAnalyzeCommand(CLI::App& app, Runner& selected);
void addEvaluateCommand(CLI::App& app, Runner& selected);
void addTrainCommand(CLI::App& app, Runner& selected);
void addResearchCommand(CLI::App& app, Runner& selected);
void addBlueskyCommand(CLI::App& app, Runner& selected);

}  // namespace iridane::cli
