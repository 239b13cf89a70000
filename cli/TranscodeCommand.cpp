// vemaro-cli transcode: one transcoder run in this thread, configured with option
// lines in the engine's vocabulary. Every line is checked and an existing output is
// refused (unless -y) before any file is opened.
#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/Commands.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaLoader.h"
#include "engine/options/OptionRecords.h"
#include "engine/options/OptionState.h"
#include "engine/transcode/OutputFiles.h"
#include "engine/transcode/Transcoder.h"

namespace vemaro::cli {
namespace {

// Non-null only while transcoder.Run executes, so the handler only ever reaches a transcoder that
// is alive.
TCustomTranscoder* gRunning = nullptr;
// Tells a stop caused by Ctrl-C (status 130) apart from any other stop (status 1).
volatile sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) {
  gInterrupted = 1;
  // Only an atomic store: safe inside a signal handler.
  if (gRunning) gRunning->RequestStop();
}

// NAME=VALUE with a name that cannot be a path ("./a=b.mp4" is a file name).
bool IsOptionLine(const std::string& arg) {
  // "vcodec=mpeg4" and "vf=scale=320:180" pass. "./a=b.mp4" fails because its '/' comes before the
  // first '='. "=x" and "-y=1" also fail. When there is no '/', find returns npos, which is always
  // beyond eq.
  const size_t eq = arg.find('=');
  return eq != std::string::npos && eq > 0 && arg.find('/') > eq && arg[0] != '-';
}

// Ends every line with '\n', the last one included; no lines give "".
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// CLI11 treats an empty return as acceptance and any text as the error message.
const CLI::Validator kFileName(
    [](std::string& arg) -> std::string {
      if (IsOptionLine(arg)) return "'" + arg + "' is an option line, not a file name (is a file missing?)";
      return {};
    },
    "", "file name");

class TTranscodeCommand : public TCliCommand {
 public:
  void Define(CLI::App& app) override {
    // Kept so that Run can report a usage error through UsageError.
    app_ = &app;
    // After the first positional, every argument counts as positional. So a -y placed after the
    // files lands among the option lines, where Run rejects it with a hint.
    app.positionals_at_end();
    app.add_flag("-y", overwrite_, "overwrite OUTPUT when it exists (given before the files)");
    app.add_flag("-q,--quiet", quiet_, "print nothing but the error text of a failure");
    app.add_option("-i", inputLines_, "one input option line, for INPUT (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app.add_option("INPUT", input_, "the file to convert")->type_name("")->required()->check(kFileName);
    app.add_option("OUTPUT", output_, "the file to write; its name picks the container unless f=...")
        ->type_name("")
        ->required()
        ->check(kFileName);
    // INPUT and OUTPUT take the first two positionals; everything after them lands here.
    app.add_option("NAME=VALUE", outputLines_, "output option lines")->type_name("");
    app.footer(
        "Option lines use the engine's vocabulary and FFmpeg's codec, format and scaling option\n"
        "names: vcodec=mpeg4 s=320x240 b=768000 acodec=aac ab=128000, target=pal-dvd,\n"
        "vf=scale=320:180,pad=320:240:0:30, t=3, vn=1, preset=fast (with vcodec=libx264).\n"
        "A name nothing knows is a usage error. A file name holding '=' is written with a\n"
        "folder, as ./a=b.mp4.\n"
        "Prints the engine's log and status lines on stderr. Exit status: 0 when the conversion\n"
        "finished, 1 with the error text when it failed or OUTPUT exists (without -y), 2 for a\n"
        "usage error, 130 after Ctrl-C (the output is finished with its trailer).");
  }

  int Run() override {
    // Checks every -i line and output line before any file is examined; the first bad one gives a
    // usage error.
    for (const auto* lines : {&inputLines_, &outputLines_})
      for (const std::string& line : *lines) {
        if (!IsOptionLine(line))
          return UsageError(*app_, "'" + line +
                                       "' is not a NAME=VALUE option line (options such as -y go before the files)");
        // The name is the text before the first '=', so "vf=scale=320:180" yields "vf".
        const std::string name = line.substr(0, line.find('='));
        if (!IsKnownOptionName(name)) return UsageError(*app_, "Unrecognized option '" + name + "'");
      }
    // Only a path that LocalFilePath resolves is checked. lstat also counts a symbolic link as
    // existing, even one whose target is missing.
    if (const auto path = LocalFilePath(output_); path && !overwrite_) {
      struct stat st;
      if (::lstat(path->c_str(), &st) == 0) {
        std::fprintf(stderr, "File '%s' already exists. Give -y before the files to overwrite it.\n",
                     output_.c_str());
        return 1;
      }
    }
    const int status = Convert();
    // The log callback captures this, so it is removed before the command object can go away.
    TEngineLogger::Instance().SetOnLog(nullptr);
    return status;
  }

 private:
  int Convert() {
    auto& logger = TEngineLogger::Instance();
    // Log events are passed straight to the callback rather than routed to a main thread.
    logger.SetTriggerEventInMainThread(false);
    // Error lines the log already showed are not printed a second time at the end.
    logger.SetOnLog([this](const void*, uint32_t, TLogLevel level, const std::string& message) {
      // Levels at or below llError are remembered so that fail does not print them twice.
      if (level <= llError) shownErrors_.insert(message);
      std::fprintf(stderr, "%s\n", message.c_str());
    });
    auto& loader = TMediaLoader::Instance();
    if (!loader.LoadLibraries(kConverterLibraries)) {
      std::fprintf(stderr, "%s\n", loader.LastError().c_str());
      return 1;
    }
    // The level is set only after the libraries have loaded, because a load failure returns
    // earlier.
    logger.SetLogLevel(quiet_ ? llQuiet : llInfo);
    logger.Install();
    // Prints the text unless the log already showed that exact line, and always yields 1.
    auto fail = [this](const std::string& text) {
      if (!shownErrors_.count(text)) std::fprintf(stderr, "%s\n", text.c_str());
      return 1;
    };

    TCustomTranscoder transcoder;
    // The transcoder is reset before anything is configured on it.
    transcoder.Reset();
    // One conversion: every core, unless "threads" says otherwise; with more than one
    // core each codec picks its own count, as for a batch that runs one task at a time.
    transcoder.SetDefaultThreadCount(std::thread::hardware_concurrency() > 1 ? 0 : 1);
    // Each record is applied before its file is opened. Extra stream lines come after the output
    // is open, because they need its streams. An exception from any step goes to fail.
    try {
      TInputOptions in;
      in.FileName = input_;
      in.ExtOptions = JoinLines(inputLines_);
      transcoder.Options().ApplyInputRecord(in);
      if (!transcoder.OpenInput(input_)) return fail(transcoder.ErrorText());
      TOutputOptions out;
      out.FileName = output_;
      out.ExtOptions = JoinLines(outputLines_);
      transcoder.Options().ApplyOutputRecord(out);
      // A negative result means the output could not be opened.
      if (transcoder.OpenOutput(output_, out.Join) < 0) return fail(transcoder.ErrorText());
      transcoder.Options().ApplyExtraStreamLines(out);
    } catch (const std::exception& e) {
      return fail(e.what());
    }

    // The pointer is set before the handler is installed and cleared after the old handler is
    // restored, so the handler never sees a stale transcoder.
    gRunning = &transcoder;
    // Installs the handler with an empty mask and no flags, keeping the previous action to restore
    // once Run returns.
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
        // A stop that did not come from Ctrl-C still counts as a failure.
        return gInterrupted ? 130 : 1;
      default:
        return fail(transcoder.ExceptionText());
    }
  }

  CLI::App* app_ = nullptr;
  std::set<std::string> shownErrors_;  // error lines the engine log printed
  bool overwrite_ = false;
  bool quiet_ = false;
  // Raw NAME=VALUE lines from -i and from the positionals after OUTPUT, joined later into
  // ExtOptions.
  std::vector<std::string> inputLines_, outputLines_;
  std::string input_, output_;
};

const TCommandRegistration registration({"transcode", "Converts one file with engine option lines",
                                         [] { return std::make_unique<TTranscodeCommand>(); }});

}  // namespace
}  // namespace vemaro::cli
