#include "frontend/logic/BatchPlanner.h"

#include <stdlib.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <thread>

#include "settings/FolderRules.h"
#include "engine/convert/Converter.h"
#include "engine/core/MediaLoader.h"
#include "frontend/logic/ConversionOptions.h"
#include "frontend/logic/JobFrameHook.h"
#include "frontend/logic/OutputNaming.h"
#include "frontend/logic/ProbeFacts.h"
#include "frontend/logic/RateControl.h"
#include "frontend/logic/SourceOpener.h"
#include "profiles/SizeText.h"
#include "engine/probe/AVProbe.h"

namespace fs = std::filesystem;

namespace vemaro {

const TPlannedJob* TBatchPlan::JobOfTask(int task) const {
  if (task < 0 || task >= TaskCount() || jobOfTask_[size_t(task)] < 0) return nullptr;
  return &jobs_[size_t(jobOfTask_[size_t(task)])];
}

std::optional<TJobEnd> TJobEnds::TaskEnded(const TBatchPlan& plan, int task, bool finished, bool failed,
                                           const std::string& error) {
  const TPlannedJob* job = plan.JobOfTask(task);
  if (!job) return std::nullopt;
  if (job->FirstPassTask >= 0) {
    if (task == job->FirstPassTask) {
      if (finished && !failed) return std::nullopt;
      endedFirstPasses_.push_back(task);
    } else if (std::find(endedFirstPasses_.begin(), endedFirstPasses_.end(), job->FirstPassTask) !=
               endedFirstPasses_.end()) {
      return std::nullopt;
    }
  }
  TJobEnd end;
  if (failed) {
    end.State = TJobState::Failed;
    end.Error = error;
    return end;
  }
  if (!finished) {
    end.State = TJobState::Stopped;
    return end;
  }
  if (job->MaxBytes <= 0 || task != job->Task) return end;
  std::error_code ec;
  const auto bytes = fs::file_size(job->OutputFile, ec);
  if (ec || int64_t(bytes) <= job->MaxBytes) return end;
  // Over its size: the file goes, so that no file larger than asked for is left.
  fs::remove(job->OutputFile, ec);
  const std::string over = "The file came out at " + MegabytesText(int64_t(bytes)) + ", larger than " +
                           MegabytesText(job->MaxBytes) + ", and was removed";
  if (job->SizeTry < kSizeTries) {
    TBatchJob retry{job->ListIndex, job->Record, job->SizeTry + 1, 1.0};
    // The overshoot, and a little more, comes off the next try's budget.
    retry.SizeBudgetScale = job->SizeBudgetScale * double(job->MaxBytes) / double(bytes) * 0.97;
    end.Retry = std::move(retry);
    end.RetryText = over + "; converting again with a smaller budget";
    return end;
  }
  end.State = TJobState::Failed;
  end.Error = over;
  return end;
}

std::optional<TThreadPriority> ThreadPriorityFromSetting(int value) {
  switch (value) {
    case 0: return tpIdle;
    case 1: return tpNormal;
    case 2: return tpLower;
    case 3: return tpLowest;
    default: return std::nullopt;
  }
}

// A temporary folder for the logs of two-pass jobs, removed with everything in it.
class TPassLogFolder {
 public:
  TPassLogFolder() {
    std::string pattern = (fs::temp_directory_path() / "vemaro-passes-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TPassLogFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TPassLogFolder(const TPassLogFolder&) = delete;
  TPassLogFolder& operator=(const TPassLogFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;  // empty when it could not be made
};

namespace {

// How many sources a plan opens at once: one per core, at least two (opening waits on
// the disk as much as on the processor).
int OpeningThreads() { return std::clamp(int(std::thread::hardware_concurrency()), 2, 8); }

// Makes firstTask the job's first pass and adds the task of its second pass, which writes
// the output. The first pass writes a throwaway file of the same container beside its
// log: the encoder must see the same settings in both passes, and some of them follow
// from the container (x264's open GOP does). The error that stops the job, or "".
std::string AddPassTasks(TConverter& converter, int firstTask, const TPreparedConversion& conversion,
                         const fs::path& logPrefix, int& secondTask) {
  TOutputOptions first = conversion.Output;
  first.FileName = logPrefix.string() + ".pass1" + fs::path(conversion.Output.FileName).extension().string();
  first.DisableAudio = true;
  first.DisableSubtitle = true;
  first.ExtOptions = AddPassOptions(first.ExtOptions, first.VideoCodec, 1, logPrefix.string());
  if (!converter.SetOutputFile(firstTask, first.FileName, &first)) return converter.LastErrMsg();
  TInputOptions input = conversion.Input;
  secondTask = converter.AddTask(input.FileName, &input);
  if (secondTask < 0) return converter.LastErrMsg();
  if (!conversion.SubtitleInput.FileName.empty() &&
      converter.AddInput(secondTask, conversion.SubtitleInput.FileName, &conversion.SubtitleInput) < 0)
    return converter.LastErrMsg();
  TOutputOptions second = conversion.Output;
  second.ExtOptions = AddPassOptions(second.ExtOptions, second.VideoCodec, 2, logPrefix.string());
  if (!converter.SetOutputFile(secondTask, second.FileName, &second)) return converter.LastErrMsg();
  return {};
}

// Everything after a job's task has opened its source: the conversion's options, the
// generated silent input when the job needs one, and the output. The error that
// stops the job, or "" when its task is ready.
std::string PrepareTask(TConverter& converter, int task, const TProfileStore& store, int formatCode,
                        TPlannedJob& planned, TOutputNamer& namer, const TAskQuestion& ask,
                        std::shared_ptr<TPassLogFolder>& passLogs, int& secondTask) {
  const TSourceFacts facts = SourceFactsFromProbe(*converter.InputProbe(task, 0));
  TFrameSizeAnswer frameSize = TFrameSizeAnswer::KeepSourceSize;
  if (NeedsFrameSizeQuestion(store, formatCode, facts) && ask && ask(kInvalidFrameSizeQuestion))
    frameSize = TFrameSizeAnswer::UseDefaultSize;
  TPreparedConversion conversion;
  try {
    conversion = PrepareConversion(store, formatCode, planned.Record, facts, namer, frameSize, planned.SizeBudgetScale);
    planned.OutputFile = conversion.Output.FileName;
    planned.MaxBytes = conversion.MaxBytes;
    planned.VideoKbit = conversion.VideoKbit;
    planned.SizeNote = conversion.SizeNote;
  } catch (const TProfileChoiceError& e) {
    return e.what();  // a profile setting no conversion can use: the text says which
  } catch (const TOutputNameError& e) {
    return e.what();  // the name the user chose is taken
  } catch (const TTrackChoiceError& e) {
    return e.what();  // the source lacks the tracks the job asks for
  }
  if (conversion.Passes == 2) {
    if (!passLogs) passLogs = std::make_shared<TPassLogFolder>();
    if (passLogs->Path().empty()) return "Cannot make a folder for the logs of the two passes";
    const fs::path prefix = passLogs->Path() / ("task" + std::to_string(task));
    return AddPassTasks(converter, task, conversion, prefix, secondTask);
  }
  if (conversion.SilentSoundTrack) {
    // The silence comes from a generated input, which needs the device library; the
    // output's streams are chosen from the inputs, so it comes first.
    auto& loader = TMediaLoader::Instance();
    if (!loader.LoadLibraries(LibBit(liAVDevice))) return loader.LastError();
    const TInputOptions silence = SilentSoundInput();
    if (converter.AddInput(task, silence.FileName, &silence) < 0) return converter.LastErrMsg();
  }
  if (!conversion.SubtitleInput.FileName.empty() &&
      converter.AddInput(task, conversion.SubtitleInput.FileName, &conversion.SubtitleInput) < 0)
    return converter.LastErrMsg();
  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(conversion.Output.FileName, ec));
  if (!converter.SetOutputFile(task, conversion.Output.FileName, &conversion.Output)) {
    // A folder that refuses files is said in the file system's words.
    const std::string folder = FolderWriteProblem(fs::path(conversion.Output.FileName).parent_path().string());
    return folder.empty() ? converter.LastErrMsg() : folder;
  }
  planned.OutputCreated = !existed;
  return {};
}

}  // namespace

TBatchPlan PlanBatch(TConverter& converter, const TProfileStore& store, int formatCode, std::vector<TBatchJob> jobs,
                     TOutputNamer& namer, const TAskQuestion& ask) {
  TBatchPlan plan;
  converter.ClearTasks();
  // Each task opens its source once; the facts the profile needs come from that
  // opening, so no file is read twice before the batch starts. The sources are opened
  // a few at once, ahead of the jobs planned in order below.
  std::vector<TSourceOpener::TSource> sources;
  sources.reserve(jobs.size());
  for (const TBatchJob& job : jobs) {
    TInputOptions input = InputOptionsFor(job.Record);
    sources.push_back({input.FileName, std::move(input)});
  }
  TSourceOpener opener(converter, std::move(sources), OpeningThreads());
  for (size_t i = 0; i < jobs.size(); ++i) {
    TBatchJob& job = jobs[i];
    TPlannedJob planned;
    planned.ListIndex = job.ListIndex;
    planned.Record = std::move(job.Record);
    planned.Adjustments = JobAdjustments(planned.Record);
    planned.SizeTry = job.SizeTry;
    planned.SizeBudgetScale = job.SizeBudgetScale;
    const int task = converter.AddOpenedTask(opener.Take(int(i)));
    if (task < 0) {
      planned.Error = converter.LastErrMsg();
      if (planned.Error.empty()) planned.Error = "Cannot open file: " + planned.Record.SourceFile;
    } else {
      int secondTask = -1;
      planned.Error =
          PrepareTask(converter, task, store, formatCode, planned, namer, ask, plan.passLogs_, secondTask);
      if (!planned.Error.empty()) {
        if (secondTask >= 0) converter.RemoveTask(secondTask);
        converter.RemoveTask(task);
      } else {
        // The job's own task is the one that writes its output.
        planned.Task = secondTask >= 0 ? secondTask : task;
        if (secondTask >= 0) planned.FirstPassTask = task;
        for (int t : {task, secondTask}) {
          if (t < 0) continue;
          if (size_t(t) >= plan.jobOfTask_.size()) plan.jobOfTask_.resize(size_t(t) + 1, -1);
          plan.jobOfTask_[size_t(t)] = int(plan.jobs_.size());
        }
      }
    }
    plan.jobs_.push_back(std::move(planned));
  }
  return plan;
}

}  // namespace vemaro
