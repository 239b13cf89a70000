#pragma once
// Size targets of the modern profiles: the user gives the largest file they accept
// ("10 MB", "8 MiB") and the conversion spends its bits to fill it without going over.
//
// The budget is the size less what the container adds around the media data, less a
// margin for the encoders' own inaccuracy. The sound takes its bit rate from the budget
// (lower steps for small budgets, never above the profile's choice); the picture takes
// the rest as an average bit rate. When that leaves too few bits per pixel for a
// watchable picture, the frame rate is capped at 30 and the picture steps down
// (2160, 1080, 720, 540, 360 lines on its short side, its shape kept). A budget that
// does not reach the smallest picture is refused before anything is encoded, naming the
// smallest size that can work. The batch planner checks each finished file against its
// size and tries again with a smaller budget when it is over (BatchPlanner.h).
#include <cstdint>
#include <optional>
#include <string>

#include "profiles/SizeText.h"

namespace vemaro {

// What the size plan needs to know of a job.
struct TSizeRequest {
  int64_t MaxBytes = 0;
  double Seconds = 0;        // the length written: the trimmed one
  std::string Format;        // the muxer
  std::string VideoEncoder;  // empty: no picture
  int Width = 0, Height = 0; // the picture the profile writes, square pixels
  double FrameRate = 0;      // its frame rate
  std::string AudioEncoder;  // empty: no sound
  int MaxAudioKbit = -1;     // the profile's or user's sound bit rate, -1: none chosen
  // Below 1 after a file came out over its size: the budget is cut by this factor.
  double BudgetScale = 1.0;
};

struct TSizePlan {
  int VideoKbit = -1;           // -1 without a picture
  int AudioKbit = -1;           // -1 without sound
  int Width = 0, Height = 0;    // the picture, after any step down
  double FrameRate = 0;         // its frame rate, after any cap
  bool Reduced = false;         // the picture or its rate was stepped down
  std::string Note;             // says what was stepped down, empty when nothing was
};

// Whether an encoder can aim at a size (lossless and palette encoders cannot).
bool EncoderTakesSizeTarget(const std::string& encoder);

// The plan for one job. Throws TProfileChoiceError (ConversionOptions.h) for a size that
// cannot hold the job, naming the smallest size that can, and for an encoder that
// cannot aim at a size.
TSizePlan PlanSize(const TSizeRequest& request);

}  // namespace vemaro
