#pragma once
// Subcommands of vemaro-cli. Each lives in a file of its own and registers itself with
// a static TCommandRegistration; TCommandLine (CommandLine.h) gives every registered
// command a CLI11 subcommand and parses the command line once; main() runs the chosen
// command.
//
// Exit status: what Run() returns; kUsageError for a command line that the parser or
// the command's own checks refuse (then nothing was opened or written).
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vemaro::cli {

inline constexpr int kUsageError = 2;

class TCliCommand {
 public:
  virtual ~TCliCommand() = default;
  // Adds the subcommand's options, positionals and help texts to its parser; the
  // parser writes the parsed values into this object.
  virtual void Define(CLI::App& app) = 0;
  // Called once after a successful parse. Returns the exit status.
  virtual int Run() = 0;
};

struct TCommandInfo {
  std::string name;     // "probe"
  std::string summary;  // one line for vemaro-cli --help
  std::function<std::unique_ptr<TCliCommand>()> make;
};

const std::vector<TCommandInfo>& Commands();

struct TCommandRegistration {
  explicit TCommandRegistration(TCommandInfo info);
};

// Reports a usage error that a command found after parsing ("vemaro-cli NAME: TEXT",
// its usage line and where the help is) on stderr and returns kUsageError.
int UsageError(const CLI::App& app, const std::string& text);

}  // namespace vemaro::cli
