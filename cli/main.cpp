// vemaro-cli: parses the command line and runs the chosen command.
#include <string>
#include <vector>

#include "cli/CommandLine.h"

int main(int argc, char** argv) {
  vemaro::cli::TCommandLine commandLine;
  const int status = commandLine.Parse(std::vector<std::string>(argv + 1, argv + argc));
  return status >= 0 ? status : commandLine.Chosen()->Run();
}
