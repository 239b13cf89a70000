#pragma once
// The trim editor's rules, without widgets: which whole seconds the dialog opens with
// for a job, and what its Ok stores. Inside the dialog times are whole seconds; the
// job record holds microseconds, with TrimLength 0 meaning "to the end".
#include <cstdint>

namespace vemaro {

struct TTrimSeconds {
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const TTrimSeconds&) const = default;
};

// The range shown when the dialog opens: the stored start, and its end or the whole
// duration when the job is not trimmed at the end.
TTrimSeconds InitialTrimRange(int64_t trimStartUs, int64_t trimLengthUs, int64_t durationSeconds);

// What Ok writes into the job.
struct TTrimResult {
  int64_t TrimStart = 0;     // microseconds
  int64_t TrimLength = 0;    // microseconds, 0 = to the end
  int64_t LengthSeconds = 0; // the "Trimmed Length" column
  bool operator==(const TTrimResult&) const = default;
};

// A range inside the file (0 <= start < end <= duration) keeps its part; the whole
// range stores 0 and 0. Anything else (an end at or before the start, or beyond the
// file) means the whole file: 0 and 0 with the whole duration shown.
TTrimResult TrimOk(const TTrimSeconds& range, int64_t durationSeconds);

}  // namespace vemaro
