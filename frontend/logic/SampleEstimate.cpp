/*
 * Guesses a quality-mode job's size by converting a few short stretches of its trimmed range and
 * scaling their bytes. SampleSpans chooses the stretches. SampleEstimatedBytes turns each one into
 * a copy of the job with its own trim, plans them all as one batch, runs the converter in the
 * calling thread, then sums the sample files' sizes and deletes the files. A stop token is checked
 * from the progress and frame callbacks, so a stop ends the conversion early; a stop, a task that
 * was not planned or failed, or an unreadable output gives nothing.
 */
#include "frontend/logic/SampleEstimate.h"

#include <algorithm>
#include <filesystem>

#include "engine/convert/Converter.h"
#include "engine/core/MediaLoader.h"
#include "frontend/logic/BatchPlanner.h"
#include "frontend/logic/ConversionOptions.h"
#include "frontend/logic/JobFrameHook.h"
#include "frontend/logic/OutputNaming.h"
#include "frontend/logic/ProbeFacts.h"
#include "frontend/logic/RateControl.h"
#include "profiles/Catalogue.h"
#include "settings/Settings.h"

namespace fs = std::filesystem;

namespace vemaro {

std::vector<TSampleSpan> SampleSpans(int64_t start, int64_t length) {
  if (length <= 0) return {};
  // A range of up to 6 s is converted whole: a length of 5,000,000 gives the single span {start,
  // 5,000,000}.
  if (length <= kSampleSpanCount * kSampleSpanLength) return {{start, length}};
  std::vector<TSampleSpan> spans;
  for (int i = 0; i < kSampleSpanCount; ++i) {
    // For start 0 and a 60 s range, the middles are 10 s, 30 s and 50 s, so the spans start at 9
    // s, 29 s and 49 s.
    const int64_t middle = start + length * (2 * i + 1) / (2 * kSampleSpanCount);
    spans.push_back({middle - kSampleSpanLength / 2, kSampleSpanLength});
  }
  return spans;
}

bool UsesSampleEstimate(const TProfileStore& store, int code) {
  if (!IsModernCode(code)) return false;
  try {
    // This may throw for an unusable choice, which is caught below.
    const TRateControl rc = ReadRateControl(store, code);
    // Sound alone at a bit rate is estimated from that rate.
    return rc.Mode == TRateMode::Quality &&
           !SoundAloneAtBitrate(store.ReadChoice(code, "paraVideoEncoder", ""),
                                store.ReadChoice(code, "paraAudioEncoder", ""), rc.Quality);
  } catch (const TProfileChoiceError&) {
    return false;  // the conversion itself will say what is wrong
  }
}

namespace {

// The length the job writes in microseconds: its trimmed range, within the source's
// length. -1 when it is unknown.
int64_t TrimmedLength(TConverter& converter, const TlvFilesRecord& job) {
  const int64_t duration = SourceDuration(converter, job.SourceFile);
  // Example: a 100 s source trimmed from 30 s leaves 70 s, so a trim length of 90 s is cut to 70
  // s. With an unknown duration the trim length is used as given, or -1 if there is none.
  const int64_t rest = duration > 0 ? duration - std::max<int64_t>(0, job.TrimStart) : -1;
  if (job.TrimLength <= 0) return rest;
  return rest > 0 ? std::min(job.TrimLength, rest) : job.TrimLength;
}

}  // namespace

std::optional<int64_t> SampleEstimatedBytes(const TProfileStore& store, int code, const TlvFilesRecord& job,
                                            const std::string& folder, std::stop_token stop) {
  if (!TMediaLoader::Instance().LoadLibraries(kConverterLibraries)) return std::nullopt;
  TConverter converter;
  // Nothing of this conversion reaches the main thread or the log's user-facing lines.
  converter.SetTriggerEventInMainThread(false);
  converter.SetVerboseLevel(-1);
  converter.SetProgressInterval(100);  // how soon a stop request is seen

  const int64_t length = TrimmedLength(converter, job);
  // A length of -1 gives no spans, so an unknown length ends here with nothing.
  const std::vector<TSampleSpan> spans = SampleSpans(job.TrimStart, length);
  if (spans.empty() || stop.stop_requested()) return std::nullopt;
  std::vector<TBatchJob> jobs;
  int64_t sampled = 0;
  for (const TSampleSpan& span : spans) {
    TBatchJob sample{int(jobs.size()), job};
    sample.Record.TrimStart = span.Start;
    sample.Record.TrimLength = span.Length;
    // The total sampled time is the divisor of the final scaling.
    sampled += span.Length;
    jobs.push_back(std::move(sample));
  }

  const TSettings settings(store.SettingsFile().FileName());
  TOutputNamer namer(settings, folder);
  const TBatchPlan plan = PlanBatch(converter, store, code, std::move(jobs), namer, nullptr);
  bool ok = true;
  // A sample whose task could not be made fails the whole estimate.
  for (const TPlannedJob& planned : plan.Jobs()) ok = ok && planned.Task >= 0;
  // Handlers run in this thread: the converter runs its tasks here.
  converter.SetOnProgress([&](TCustomConverter*, PProgressInfo) {
    if (stop.stop_requested()) converter.Stop(false);
  });
  AttachJobFrameHook(converter, plan, [&] {
    if (stop.stop_requested()) converter.Stop(false);
  });
  converter.SetOnTerminate([&](TCustomConverter*, const TTerminateInfo& info) {
    if (info.TaskIndex >= 0 && (!info.Finished || info.Exception)) ok = false;
  });
  // When planning failed or a stop came, nothing is converted, but the tasks are still cleared and
  // any planned output files are still removed below.
  if (ok && !stop.stop_requested()) converter.StartTask(0);
  converter.ClearTasks();

  int64_t bytes = 0;
  for (const TPlannedJob& planned : plan.Jobs()) {
    if (planned.OutputFile.empty()) continue;
    std::error_code ec;
    const auto size = fs::file_size(planned.OutputFile, ec);
    // A sample whose size cannot be read fails the estimate, and its file is removed either way.
    if (ec) ok = false;
    else bytes += int64_t(size);
    fs::remove(planned.OutputFile, ec);
  }
  if (!ok || stop.stop_requested() || bytes <= 0) return std::nullopt;
  // This is computed in double because bytes times microseconds can pass the int64 range. Example:
  // 3,000,000 bytes from 6 s of samples over a 60 s range gives 30,000,000.
  return int64_t(double(bytes) * double(length) / double(sampled));
}

}  // namespace vemaro
