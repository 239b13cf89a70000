#pragma once
// The command line of `vemaro-cli convert`: its options on a CLI11 parser, and the
// values a successful parse leaves.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit/WatermarkItem.h"
#include "frontend/logic/TrackChoice.h"

namespace CLI {
class App;
}

namespace vemaro::cli {

enum class TProgressMode { Auto, Bar, Json, None };

struct TConvertArgs {
  std::optional<int> profile;        // -p: format code (else the settings file's)
  std::optional<std::string> outputDir;  // -o
  std::optional<std::string> outputFile;  // --output: the one source's output, named exactly
  std::optional<std::string> nameTemplate;  // --name: {stem} and {ext} in the output folder
  bool numberExisting = false;       // --if-exists number (else refuse) for --output and --name
  int jobs = 1;                      // -j: tasks at once
  std::optional<std::string> configDir;  // --config-dir
  std::optional<double> start;       // --start, seconds
  std::optional<double> length;      // --length, seconds
  int cropTop = 0, cropLeft = 0, cropBottom = 0, cropRight = 0;
  std::optional<std::string> zoom;   // full | lbox | pan
  int brightness = 255, contrast = 0, saturation = 255, exposure = 0;
  std::vector<TWmRec> watermarks;    // in the order given
  TTrackChoice tracks;               // --audio, --subs, --loudnorm, --audio-delay
  std::vector<std::pair<std::string, std::string>> overrides;  // --set KEY=VALUE
  std::optional<std::string> maxSize;  // --max-size: the size mode with this size
  bool estimate = false;             // --estimate: the sizes the files would have, nothing converted
  TProgressMode progress = TProgressMode::Auto;
  std::vector<std::string> files;
};

// Adds convert's options, grouped for the help text, to app; parsing fills args.
// A --text-* or --image-* setting applies to the --text or --image given last before
// it; a value out of range or in the wrong form is a parse error naming the option.
void DefineConvertOptions(CLI::App& app, TConvertArgs& args);

}  // namespace vemaro::cli
