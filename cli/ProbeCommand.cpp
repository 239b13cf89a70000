// vemaro-cli probe FILE...: the probe's description of each file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "engine/core/MediaException.h"
#include "engine/core/MediaLoader.h"
#include "engine/probe/AVProbe.h"

namespace vemaro::cli {
namespace {

// The probe ends its lines with CR LF; a terminal wants LF.
std::string UnixLines(const std::string& text) {
  // Drops only a CR that is directly followed by an LF; a lone CR stays. For example, "a\r\nb\r"
  // becomes "a\nb\r".
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

class TProbeCommand : public TCliCommand {
 public:
  void Define(CLI::App& app) override {
    // Every remaining argument is collected as a file. The option is required, so a call with no
    // file is a usage error.
    app.add_option("FILE", files_, "media files to describe (after -- also names that begin with -)")
        ->type_name("")
        ->required();
    app.footer(
        "Prints each file's container, duration, bit rate, metadata and one line per stream.\n"
        "Exit status: 0 when every file was read, 1 when any could not be read (its error on\n"
        "stderr), 2 for a usage error.");
  }

  int Run() override {
    TMediaLoader& loader = TMediaLoader::Instance();
    // Loads the libraries once through the shared loader before any file is tried.
    if (!loader.LoadLibraries(kConverterLibraries)) {
      std::fprintf(stderr, "%s\n", loader.LastError().c_str());
      return 1;
    }
    int status = 0;
    bool first = true;
    for (const auto& file : files_) {
      TAVProbe probe;
      bool loaded = false;
      // A MediaException ends the whole command with status 1. A false result only marks this file
      // as failed and goes on to the next one.
      try {
        loaded = probe.LoadFile(file);
      } catch (const MediaException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
      }
      if (!loaded) {
        // Flushes stdout first, so the error appears after the descriptions already printed when
        // both streams share a terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", probe.LastErrMsg().c_str());
        status = 1;
        continue;
      }
      // Puts a blank line between descriptions; failed files add nothing.
      if (!first) std::fputs("\n", stdout);
      first = false;
      std::fputs(UnixLines(probe.GetInfoText()).c_str(), stdout);
    }
    return status;
  }

 private:
  std::vector<std::string> files_;
};

const TCommandRegistration registration({"probe", "Describes media files: container, duration, streams",
                                         [] { return std::make_unique<TProbeCommand>(); }});

}  // namespace
}  // namespace vemaro::cli
