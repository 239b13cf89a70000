#pragma once
// The option builder's part for the modern profiles (codes from 3000 on): today's
// containers and encoders, with defaults for today's sources.
//
// - The picture is bounded by the profile's size (a bound for either orientation, so a
//   vertical phone clip fits a 1080p profile at 1080x1920), never upscaled, its display
//   shape kept: no bars, no stretching. Profiles with a fixed frame ("Fit": social video)
//   fill the rest of it with a blurred copy of the picture or with bars.
// - The frame rate is kept up to the profile's "MaxFrameRate".
// - Delivery profiles write 8-bit 4:2:0 ("PixelFormat"); the engine maps HDR to SDR, except
//   for a profile with "KeepHdr" given an HDR source: 10 bits, colour tags and the HDR10
//   metadata then go on.
// - MP4, M4A and MOV files get their index first (fast start).
// - Sound is mixed to the profile's channels, or kept up to "MaxChannels".
// - Rate control and speed: RateControl.h; the size mode's plan: SizeTarget.h.
#include "engine/options/OptionRecords.h"
#include "frontend/logic/JobRecord.h"
#include "frontend/logic/SizeTarget.h"
#include "profiles/ProfileStore.h"

namespace vemaro {

struct TSourceFacts;

// What the size mode decided for a job; MaxBytes is -1 in the other modes.
struct TSizeDecision {
  int64_t MaxBytes = -1;
  TSizePlan Plan;
};

// Fills the records for one job of a modern profile, as BuildConversionOptions does for
// a classic one. The caller has set the file names, start, recording time and crop
// fields. In the size mode the budget is cut by `sizeBudgetScale` (below 1 for a new
// try after a file came out too large) and the plan goes into `size` when given.
// Throws TProfileChoiceError for a setting no conversion can use, and for a size that
// cannot hold the job.
void BuildModernOptions(const TProfileStore& store, int formatCode, const TlvFilesRecord& job,
                        const TSourceFacts& source, TInputOptions& input, TOutputOptions& output,
                        double sizeBudgetScale = 1.0, TSizeDecision* size = nullptr);

// The number of passes the job's conversion takes: 2 for the bitrate mode with two
// passes and for the size mode with an encoder that makes two, else 1.
int ModernPasses(const TProfileStore& store, int formatCode, const TSourceFacts& source);

}  // namespace vemaro
