// vemaro-cli transcode: one transcoder run in this thread, configured with option
// lines in the engine's vocabulary.
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli/Commands.h"
#include "engine/options/OptionRecords.h"
#include "engine/transcode/Transcoder.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaLoader.h"

namespace vemaro::cli {
namespace {

const char kUsage[] = "usage: vemaro-cli transcode [-i NAME=VALUE]... INPUT OUTPUT [NAME=VALUE]...\n";

TCustomTranscoder* gRunning = nullptr;
volatile sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) {
  gInterrupted = 1;
  // Only an atomic store: safe inside a signal handler.
  if (gRunning) gRunning->RequestStop();
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

int RunTranscode(int argc, char** argv) {
  std::vector<std::string> inputLines, outputLines, files;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("%s", kUsage);
      return 0;
    }
    if (a == "-i") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
      }
      inputLines.push_back(argv[++i]);
    } else if (files.size() < 2 && a.find('=') == std::string::npos) {
      files.push_back(a);
    } else if (a.find('=') != std::string::npos) {
      outputLines.push_back(a);
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  // With one file name it is the output: the engine then reports the missing input.
  std::string input = files.size() == 2 ? files[0] : std::string();
  std::string output = files.back();

  auto& logger = TEngineLogger::Instance();
  logger.SetTriggerEventInMainThread(false);
  logger.SetOnLog([](const void*, uint32_t, TLogLevel, const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
  });
  auto& loader = TMediaLoader::Instance();
  if (!loader.LoadLibraries(kConverterLibraries)) {
    std::fprintf(stderr, "%s\n", loader.LastError().c_str());
    return 1;
  }
  logger.SetLogLevel(llInfo);
  logger.Install();

  TCustomTranscoder transcoder;
  transcoder.Reset();
  // One conversion: every core, unless "threads" says otherwise.
  transcoder.SetDefaultThreadCount(std::max(1, int(std::thread::hardware_concurrency())));
  try {
    if (!input.empty()) {
      TInputOptions in;
      in.FileName = input;
      in.ExtOptions = JoinLines(inputLines);
      transcoder.Options().ApplyInputRecord(in);
      if (!transcoder.OpenInput(input)) {
        std::fprintf(stderr, "%s\n", transcoder.ErrorText().c_str());
        return 1;
      }
    }
    TOutputOptions out;
    out.FileName = output;
    out.ExtOptions = JoinLines(outputLines);
    transcoder.Options().ApplyOutputRecord(out);
    if (transcoder.OpenOutput(output, out.Join) < 0) {
      std::fprintf(stderr, "%s\n", transcoder.ErrorText().c_str());
      return 1;
    }
    transcoder.Options().ApplyExtraStreamLines(out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  gRunning = &transcoder;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  sigaction(SIGINT, &action, &previous);
  transcoder.Run();
  sigaction(SIGINT, &previous, nullptr);
  gRunning = nullptr;

  switch (transcoder.Result()) {
    case TTranscodeResult::Finished:
      return 0;
    case TTranscodeResult::Stopped:
      return gInterrupted ? 130 : 1;
    default:
      std::fprintf(stderr, "%s\n", transcoder.ExceptionText().c_str());
      return 1;
  }
}

const TCommandRegistration registration({
    "transcode",
    "transcode [-i NAME=VALUE]... INPUT OUTPUT [NAME=VALUE]...",
    "    Converts INPUT into OUTPUT with one transcoder in this thread. Each -i gives\n"
    "    one input option line, each NAME=VALUE after the files one output option\n"
    "    line, in the engine's option vocabulary (vcodec=mpeg4 s=320x240 b=768000\n"
    "    acodec=aac ab=128000, target=pal-dvd, vf=scale=320:180,pad=320:240:0:30,\n"
    "    t=3, vn=1, ...). Prints the engine's log and status lines; exits 0 when the\n"
    "    conversion finished, 1 with the error text when it failed, 130 after Ctrl-C\n"
    "    (the output is finished with its trailer).",
    RunTranscode,
});

}  // namespace
}  // namespace vemaro::cli
