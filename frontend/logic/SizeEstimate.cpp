/*
 * Works out the job list's estimated size from the profile's rates and formats it for display.
 * EstimatedBytes multiplies the bit rates by the trimmed seconds in the bitrate mode and for sound
 * alone. In the size mode it uses the size plan for a fixed 640x360 picture at 30 fps, capped at
 * the target. In every other case, and for any refused choice, it gives nothing.
 */
#include "frontend/logic/SizeEstimate.h"

#include <algorithm>
#include <cstdio>

#include "frontend/logic/ConversionOptions.h"
#include "frontend/logic/RateControl.h"
#include "frontend/logic/SizeTarget.h"
#include "profiles/Catalogue.h"
#include "settings/IniFile.h"

namespace vemaro {

std::optional<int64_t> EstimatedBytes(const TProfileStore& store, int code, const TlvFilesRecord& job) {
  if (!IsModernCode(code)) return std::nullopt;
  // The trimmed length: a range without an end runs from its start to the end of the source.
  const double seconds =
      job.TrimLength > 0 ? double(job.TrimLength) / 1e6 : double(job.DurationSeconds) - double(job.TrimStart) / 1e6;
  // This also refuses a NaN length.
  if (!(seconds > 0)) return std::nullopt;
  const std::string videoEncoder = store.ReadChoice(code, "paraVideoEncoder", "");
  const std::string audioEncoder = store.ReadChoice(code, "paraAudioEncoder", "");
  const auto audioKbit = ParseInt32(store.ReadChoice(code, "paraAudioBitRate", ""));
  try {
    const TRateControl rc = ReadRateControl(store, code);
    if (rc.Mode == TRateMode::Bitrate || (rc.Mode == TRateMode::Quality && SoundAloneAtBitrate(videoEncoder, audioEncoder, rc.Quality))) {
      // Example: 2000 kbit/s of video plus an absent audio rate counted as 128 gives 2128 × 1000 /
      // 8 × 90 s = 23,940,000 bytes. Without a video encoder only the audio is counted.
      double kbit = videoEncoder.empty() ? 0 : rc.BitrateKbit;
      if (!audioEncoder.empty()) kbit += audioKbit.value_or(128);
      return static_cast<int64_t>(kbit * 1000 / 8 * seconds);
    }
    if (rc.Mode != TRateMode::Size) return std::nullopt;
    // The rates do not depend on the picture's size; the smallest step stands in for it.
    TSizeRequest r;
    r.MaxBytes = rc.MaxBytes;
    r.Seconds = seconds;
    r.Format = store.Format(code);
    r.VideoEncoder = videoEncoder;
    r.Width = 640, r.Height = 360, r.FrameRate = 30;
    r.AudioEncoder = audioEncoder;
    r.MaxAudioKbit = audioKbit.value_or(-1);
    const TSizePlan plan = PlanSize(r);
    const double kbit = std::max(plan.VideoKbit, 0) + std::max(plan.AudioKbit, 0);
    // The estimate never exceeds the target size.
    return std::min<int64_t>(rc.MaxBytes, static_cast<int64_t>(kbit * 1000 / 8 * seconds));
  } catch (const TProfileChoiceError&) {
    return std::nullopt;
  }
}

std::string EstimatedSizeText(int64_t bytes, bool fromSamples) {
  char text[32];
  const char* mark = fromSamples ? "~" : "";
  // 1,234,567 bytes shows as "1.2 MB". Below 1,000,000 bytes the size rounds up to whole KB, so
  // 850,001 bytes shows as "851 KB".
  if (bytes >= 1000000) std::snprintf(text, sizeof text, "%s%.1f MB", mark, double(bytes) / 1e6);
  else std::snprintf(text, sizeof text, "%s%lld KB", mark, static_cast<long long>((bytes + 999) / 1000));
  return text;
}

}  // namespace vemaro
