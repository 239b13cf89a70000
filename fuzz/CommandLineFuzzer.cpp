// vemaro-cli's command line, parsed as the program parses it, without running the
// chosen command. The input is the argument list, arguments separated by NUL bytes.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) args.emplace_back();
    else args.back() += char(data[i]);
  }
  // Help and usage texts go nowhere (the sanitizers write to the descriptor itself).
  std::cout.rdbuf(nullptr);
  std::cerr.rdbuf(nullptr);
  vemaro::cli::TCommandLine commandLine;
  commandLine.Parse(args);
  return 0;
}
