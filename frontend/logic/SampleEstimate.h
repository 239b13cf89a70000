#pragma once
// The size a quality-mode job will have, guessed from a short sample encode. The size of
// a constant-quality file follows from its pictures, so a few short stretches of the
// trimmed range are converted with the job's real options (profile, picture size, crop
// and zoom, frame rate, sound, frame hook) and their bytes are scaled to the trimmed
// length. A range of at most kSampleSpanCount spans is converted whole.
//
// SampleEstimatedBytes runs the conversions in the calling thread (a worker: see
// SampleEstimator.h) with a converter of its own that sends no event to the main thread.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "frontend/logic/JobRecord.h"
#include "profiles/ProfileStore.h"

namespace vemaro {

inline constexpr int kSampleSpanCount = 3;
inline constexpr int64_t kSampleSpanLength = 2000000;  // microseconds

// A stretch of the source to convert: start and length in microseconds.
struct TSampleSpan {
  int64_t Start = 0;
  int64_t Length = 0;
  bool operator==(const TSampleSpan&) const = default;
};

// The spans of a range [start, start + length): the whole range when it is no longer than
// kSampleSpanCount spans, else kSampleSpanCount spans spread evenly over it (the middle of
// each third). Nothing for an empty range.
std::vector<TSampleSpan> SampleSpans(int64_t start, int64_t length);

// Whether the job list's estimate for this profile comes from samples: a modern profile
// in the quality mode whose size the bit rates do not give (EstimatedBytes has none).
bool UsesSampleEstimate(const TProfileStore& store, int formatCode);

// Converts the job's samples into `folder` (they are removed again) and returns the
// bytes the whole trimmed range is likely to take; nothing when `stop` was requested,
// the source cannot be read or a sample failed.
std::optional<int64_t> SampleEstimatedBytes(const TProfileStore& store, int formatCode, const TlvFilesRecord& job,
                                            const std::string& folder, std::stop_token stop);

}  // namespace vemaro
