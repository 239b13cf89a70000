// vemaro-cli probe FILE...: the probe's description of each file.
#include "cli/Commands.h"

#include "engine/core/MediaException.h"
#include "engine/core/MediaLoader.h"
#include "player/AVProbe.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vemaro::cli {
namespace {

const char kUsage[] = "usage: vemaro-cli probe FILE...\n";

// The probe ends its lines with CR LF; a terminal wants LF.
std::string UnixLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

int RunProbe(int argc, char** argv) {
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!optionsEnded && (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0)) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!optionsEnded && std::strcmp(a, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "vemaro-cli probe: unknown option '%s'\n%s", a, kUsage);
      return 2;
    }
    files.emplace_back(a);
  }
  if (files.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  TMediaLoader& loader = TMediaLoader::Instance();
  if (!loader.LoadLibraries(kConverterLibraries)) {
    std::fprintf(stderr, "%s\n", loader.LastError().c_str());
    return 1;
  }

  int status = 0;
  bool first = true;
  for (const auto& file : files) {
    TAVProbe probe;
    bool loaded = false;
    try {
      loaded = probe.LoadFile(file);
    } catch (const MediaException& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    if (!loaded) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", probe.LastErrMsg().c_str());
      status = 1;
      continue;
    }
    if (!first) std::fputs("\n", stdout);
    first = false;
    std::fputs(UnixLines(probe.GetInfoText()).c_str(), stdout);
  }
  return status;
}

TCommandRegistration registration({"probe", "probe FILE...",
                                   "      Describes each media file: container, duration, bit rate, metadata and\n"
                                   "      one line per stream. Exit status 0 when every file was read, 1 when\n"
                                   "      any could not be read (its error on stderr), 2 for a usage error.",
                                   &RunProbe});

}  // namespace
}  // namespace vemaro::cli
