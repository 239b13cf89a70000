#pragma once
// Loudness normalisation after EBU R128: the sound of a stream is measured first (a
// decoding pass of its own through FFmpeg's "ebur128" filter), then the conversion
// sends it through a gain that brings it to the target. When that gain would lift the
// true peak over -1 dBTP, a limiter on four times oversampled sound holds the peaks
// down; as limiting lowers the loudness a little, the limited sound is measured again
// and the gain corrected (at most twice).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vemaro {

struct TLoudness {
  double Integrated = 0.0;  // LUFS
  double Range = 0.0;       // loudness range, LU
  double TruePeak = 0.0;    // dBTP, the loudest channel
};

inline constexpr double kLoudnessTruePeak = -1.0;  // dBTP

// The part of one stream of a file to measure: FFmpeg's form of the file name, the
// stream, and [Start, Start + Length) on the file's own timeline in microseconds
// (Length < 0: to the end).
struct TLoudnessSource {
  std::string FileName;
  int Stream = 0;
  int64_t Start = 0;
  int64_t Length = -1;
};

// Measures the source after the filter chain (may be empty). Nothing when the stream
// cannot be read or decoded, holds nothing loud enough to measure (silence), or
// `stopRequested` said yes between packets.
std::optional<TLoudness> MeasureLoudness(const TLoudnessSource& source, const std::string& chain,
                                         const std::function<bool()>& stopRequested);

struct TLoudnessPlan {
  TLoudness Measured;  // the source as it is
  std::string Chain;   // the filters that bring it to the target
  bool Limited = false;
};

// Measures the source and plans its normalisation to `target` LUFS.
std::optional<TLoudnessPlan> PlanLoudness(const TLoudnessSource& source, double target,
                                          const std::function<bool()>& stopRequested);

}  // namespace vemaro
