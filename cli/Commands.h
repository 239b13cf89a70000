#pragma once
// Subcommands of vemaro-cli. Each lives in a file of its own and registers itself
// with a static TCommandRegistration, so main() only dispatches.
#include <string>
#include <vector>

namespace vemaro::cli {

struct TCliCommand {
  std::string name;     // "probe"
  std::string usage;    // "probe FILE..."
  std::string summary;  // one or more lines for --help
  // argv[0] is the subcommand's name. Returns the process exit status.
  int (*run)(int argc, char** argv);
};

const std::vector<TCliCommand>& Commands();

struct TCommandRegistration {
  explicit TCommandRegistration(TCliCommand command);
};

}  // namespace vemaro::cli
