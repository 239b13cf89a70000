#pragma once
// Shared helpers for the GoogleTest programs: where the fixtures and programs are,
// a scratch folder per test, and running a command to read its output.
#include <filesystem>
#include <string>
#include <vector>

namespace vemaro::test {

// The folder of generated media fixtures ($VEMARO_FIXTURES).
std::filesystem::path FixtureDir();
// One fixture by file name; fails the calling test when it is missing.
std::filesystem::path Fixture(const std::string& name);
// The folder holding vemaro and vemaro-cli ($VEMARO_BIN).
std::filesystem::path BinDir();
// A new empty folder under the system's temporary folder, removed at process exit.
std::filesystem::path ScratchDir(const std::string& hint = "t");

struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs argv (no shell) and collects its exit code, standard output and error.
CommandResult RunCommand(const std::vector<std::string>& argv);

}  // namespace vemaro::test
