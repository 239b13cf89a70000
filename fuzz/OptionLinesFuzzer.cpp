// The engine's option lines (NAME=VALUE, one a line, presets and targets included) as
// an input record's and an output record's option text. Refusals are exceptions with
// the vocabulary's texts; anything else (a crash, a sanitizer report) is a fault.
#include <cstdint>
#include <stdexcept>

#include "engine/core/EngineLogger.h"
#include "engine/core/MediaLoader.h"
#include "engine/options/OptionRecords.h"
#include "engine/options/OptionState.h"

namespace {

// The transcoder side of the options: no input files, and neither new streams nor
// video hook modules (which load a library named by the text) are made here.
class TNoTranscoder : public vemaro::IOptionHost {
 public:
  int InputFileCount() const override { return 0; }
  const AVFormatContext* InputFile(int) const override { return nullptr; }
  void NewOutputStream(AVMediaType) override { throw std::runtime_error("no output file"); }
  void AddVideoHook(const std::string&) override { throw std::runtime_error("no hooks here"); }
  void RecordingTimeSet(int64_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vemaro;
  static const bool ready = [] {
    TEngineLogger::Instance().SetLogLevel(llQuiet);
    return TMediaLoader::Instance().LoadLibraries(kConverterLibraries);
  }();
  if (!ready) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Files the lines name ("fpre", "vstats_file", "passlogfile") are not to be read or
  // written from here: those lines are left out.
  std::string lines;
  for (const auto& [name, value] : SplitOptionText(text))
    if (name != "fpre" && name != "vstats_file" && name != "passlogfile" && name != "vhook")
      lines += name + "=" + value + "\n";
  TNoTranscoder host;
  for (const bool input : {true, false}) {
    TOptionState state(&host);
    try {
      if (input) {
        TInputOptions record;
        record.FileName = "in.mp4";
        record.ExtOptions = lines;
        state.ApplyInputRecord(record);
      } else {
        TOutputOptions record;
        record.FileName = "out.mp4";
        record.ExtOptions = lines;
        state.ApplyOutputRecord(record);
      }
    } catch (const std::exception&) {
    }
  }
  return 0;
}
