#include "cli/Commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vemaro::cli {

static std::vector<TCliCommand>& Registry() {
  static std::vector<TCliCommand> commands;
  return commands;
}

const std::vector<TCliCommand>& Commands() { return Registry(); }

TCommandRegistration::TCommandRegistration(TCliCommand command) {
  auto& r = Registry();
  r.push_back(std::move(command));
  std::sort(r.begin(), r.end(), [](const TCliCommand& a, const TCliCommand& b) { return a.name < b.name; });
}

}  // namespace vemaro::cli

using namespace vemaro::cli;

static void PrintHelp(FILE* to) {
  std::fprintf(to, "usage: vemaro-cli COMMAND [ARGS...]\n       vemaro-cli --help\n\nCommands:\n");
  for (const auto& c : Commands()) {
    std::fprintf(to, "  vemaro-cli %s\n", c.usage.c_str());
    std::fprintf(to, "%s\n", c.summary.c_str());
  }
}

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    PrintHelp(stdout);
    return 0;
  }
  for (const auto& c : Commands())
    if (c.name == argv[1]) return c.run(argc - 1, argv + 1);
  std::fprintf(stderr, "vemaro-cli: unknown command '%s'\n\n", argv[1]);
  PrintHelp(stderr);
  return 2;
}
