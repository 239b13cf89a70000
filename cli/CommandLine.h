#pragma once
// vemaro-cli's command line: one CLI11 parser holding every registered command as a
// subcommand. Parsing only fills the chosen command's values and checks them; nothing
// is opened or run until the caller runs the command.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/Commands.h"

namespace vemaro::cli {

class TCommandLine {
 public:
  TCommandLine();

  // Parses the arguments after the program name. Returns the exit status when the
  // command line ends here (help shown, usage error reported), else -1 and Chosen()
  // is the command to run.
  int Parse(std::vector<std::string> args);
  TCliCommand* Chosen() const { return chosen_; }

 private:
  CLI::App app_{"Converts and inspects media files with the engine of the Vemaro AVI Converter.", "vemaro-cli"};
  std::vector<std::pair<CLI::App*, std::unique_ptr<TCliCommand>>> commands_;
  TCliCommand* chosen_ = nullptr;
};

}  // namespace vemaro::cli
