/*
 * Keeps a process-wide list of commands, kept sorted by name, which static registrations fill
 * before main runs. TCommandLine turns each entry into a CLI11 subcommand and lets the command
 * define its options on it. Parse then runs CLI11 once. It either returns an exit status (help,
 * version or usage error) or records which command's subcommand was parsed, for the caller to run.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <iostream>

#include "settings/GlobalObject.h"

namespace vemaro::cli {

// The function-local static is built on first use, so registrations made from other files' static
// initialisers find it ready whatever order those files initialise in.
static std::vector<TCommandInfo>& Registry() {
  static std::vector<TCommandInfo> commands;
  return commands;
}

const std::vector<TCommandInfo>& Commands() { return Registry(); }

TCommandRegistration::TCommandRegistration(TCommandInfo info) {
  auto& r = Registry();
  r.push_back(std::move(info));
  // Sorting after every insertion keeps the list in name order regardless of registration order,
  // so subcommands are added, and listed in help, alphabetically.
  std::sort(r.begin(), r.end(), [](const TCommandInfo& a, const TCommandInfo& b) { return a.name < b.name; });
}

static std::string CommandPath(const CLI::App& app) {
  return app.get_parent() ? "vemaro-cli " + app.get_name() : "vemaro-cli";
}

int UsageError(const CLI::App& app, const std::string& text) {
  std::cerr << CommandPath(app) << ": " << text << "\n";
  if (auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(app.get_formatter()))
    std::cerr << formatter->make_usage(&app, CommandPath(app));
  std::cerr << "Run '" << CommandPath(app) << " --help' for more information.\n";
  return kUsageError;
}

TCommandLine::TCommandLine() {
  auto formatter = std::make_shared<CLI::Formatter>();
  formatter->label("Usage", "usage");
  formatter->column_width(34);
  app_.formatter(formatter);
  app_.set_version_flag("--version", "vemaro-cli " + vemaro::ProgramVersion(), "Show the program's version and exit");
  app_.require_subcommand(1);
  app_.footer("Run 'vemaro-cli COMMAND --help' for the options of a command.");
  for (const auto& info : Commands()) {
    CLI::App* sub = app_.add_subcommand(info.name, info.summary);
    auto command = info.make();
    command->Define(*sub);
    commands_.emplace_back(sub, std::move(command));
  }
}

int TCommandLine::Parse(std::vector<std::string> args) {
  chosen_ = nullptr;
  // "vemaro-cli help" is the same as "vemaro-cli --help".
  if (args.size() == 1 && args[0] == "help") args[0] = "--help";
  std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first
  try {
    app_.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return app_.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app_.exit(e);
  } catch (const CLI::ParseError& e) {
    // When the error arose inside a subcommand, it is reported with that subcommand's usage line;
    // otherwise the program's whole help follows the message.
    const auto chosen = app_.get_subcommands();
    if (chosen.empty()) {
      std::cerr << "vemaro-cli: " << e.what() << "\n\n" << app_.help();
      return kUsageError;
    }
    return UsageError(*chosen.front(), e.what());
  }
  for (auto& [sub, command] : commands_)
    if (sub->parsed()) chosen_ = command.get();
  return chosen_ ? -1 : kUsageError;  // require_subcommand(1) leaves no other way
}

}  // namespace vemaro::cli
