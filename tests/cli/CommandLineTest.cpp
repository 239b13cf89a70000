// The command line as a whole: help texts per subcommand, usage errors.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace vemaro;

namespace {

// Puts the built binary's path in front, so each case lists only the arguments after the program
// name.
test::CommandResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), (test::BinDir() / "vemaro-cli").string());
  return test::RunCommand(args);
}

}  // namespace

TEST(CommandLine, HelpIsGivenPerSubcommandAndUsageErrorsExitTwo) {
  auto top = Cli({"--help"});
  EXPECT_EQ(top.exitCode, 0);
  // The top-level help must name each of the four subcommands.
  for (const char* command : {"convert", "probe", "profiles", "transcode"})
    EXPECT_NE(top.out.find(command), std::string::npos) << command << "\n" << top.out;

  struct THelp {
    std::string command;
    std::vector<std::string> texts;
  } helps[] = {
      {"transcode", {"usage: vemaro-cli transcode", "-y", "-q,--quiet", "-i NAME=VALUE", "INPUT", "OUTPUT"}},
      {"convert", {"usage: vemaro-cli convert", "Batch:", "Edits (every file):", "Text watermarks:",
                   "Image watermarks:", "--progress MODE", "--text-pos X,Y"}},
      {"probe", {"usage: vemaro-cli probe", "FILE"}},
  };
  for (const auto& h : helps) {
    auto r = Cli({h.command, "--help"});
    EXPECT_EQ(r.exitCode, 0) << h.command;
    for (const auto& text : h.texts) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }

  // Each must exit 2 and name the program on stderr: no arguments, an unknown subcommand, probe
  // without a file or with an unknown option, an extra argument to profiles, and -i without its
  // value.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"bogus"}, {"probe"}, {"probe", "--bogus", "x"},
                                                                 {"profiles", "extra"}, {"transcode", "-i"}}) {
    auto r = Cli(args);
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("vemaro-cli"), std::string::npos) << r.err;
  }
}
