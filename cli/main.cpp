#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/Commands.h"
#include "settings/GlobalObject.h"

namespace vemaro::cli {

static std::vector<TCommandInfo>& Registry() {
  static std::vector<TCommandInfo> commands;
  return commands;
}

const std::vector<TCommandInfo>& Commands() { return Registry(); }

TCommandRegistration::TCommandRegistration(TCommandInfo info) {
  auto& r = Registry();
  r.push_back(std::move(info));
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

}  // namespace vemaro::cli

using namespace vemaro::cli;

int main(int argc, char** argv) {
  CLI::App app{"Converts and inspects media files with the engine of the Vemaro AVI Converter.", "vemaro-cli"};
  auto formatter = std::make_shared<CLI::Formatter>();
  formatter->label("Usage", "usage");
  formatter->column_width(34);
  app.formatter(formatter);
  app.set_version_flag("--version", "vemaro-cli " + vemaro::ProgramVersion(), "Show the program's version and exit");
  app.require_subcommand(1);
  app.footer("Run 'vemaro-cli COMMAND --help' for the options of a command.");

  std::vector<std::pair<CLI::App*, std::unique_ptr<TCliCommand>>> commands;
  for (const auto& info : Commands()) {
    CLI::App* sub = app.add_subcommand(info.name, info.summary);
    auto command = info.make();
    command->Define(*sub);
    commands.emplace_back(sub, std::move(command));
  }

  // "vemaro-cli help" is the same as "vemaro-cli --help".
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "help") args[0] = "--help";
  std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    const auto chosen = app.get_subcommands();
    if (chosen.empty()) {
      std::cerr << "vemaro-cli: " << e.what() << "\n\n" << app.help();
      return kUsageError;
    }
    return UsageError(*chosen.front(), e.what());
  }
  for (auto& [sub, command] : commands)
    if (sub->parsed()) return command->Run();
  return kUsageError;  // require_subcommand(1) leaves no other way here
}
