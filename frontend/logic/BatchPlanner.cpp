#include "frontend/logic/BatchPlanner.h"

#include <exception>
#include <filesystem>

#include "settings/FolderRules.h"
#include "engine/convert/Converter.h"
#include "engine/core/MediaLoader.h"
#include "frontend/logic/ConversionOptions.h"
#include "frontend/logic/OutputNaming.h"
#include "frontend/logic/ProbeFacts.h"
#include "player/AVProbe.h"

namespace fs = std::filesystem;

namespace vemaro {

const TPlannedJob* TBatchPlan::JobOfTask(int task) const {
  if (task < 0 || task >= TaskCount() || jobOfTask_[size_t(task)] < 0) return nullptr;
  return &jobs_[size_t(jobOfTask_[size_t(task)])];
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

namespace {

// Everything after a job's task has opened its source: the conversion's options, the
// generated silent input when the job needs one, and the output. The error that
// stops the job, or "" when its task is ready.
std::string PrepareTask(TConverter& converter, int task, const TProfileStore& store, int formatCode,
                        TPlannedJob& planned, TOutputNamer& namer, const TAskQuestion& ask) {
  const TSourceFacts facts = SourceFactsFromProbe(*converter.InputProbe(task, 0));
  TFrameSizeAnswer frameSize = TFrameSizeAnswer::KeepSourceSize;
  if (NeedsFrameSizeQuestion(store, formatCode, facts) && ask && ask(kInvalidFrameSizeQuestion))
    frameSize = TFrameSizeAnswer::UseDefaultSize;
  TPreparedConversion conversion;
  try {
    conversion = PrepareConversion(store, formatCode, planned.Record, facts, namer, frameSize);
    planned.OutputFile = conversion.Output.FileName;
  } catch (const TProfileChoiceError& e) {
    return e.what();  // a profile setting no conversion can use: the text says which
  }
  if (conversion.SilentSoundTrack) {
    // The silence comes from a generated input, which needs the device library; the
    // output's streams are chosen from the inputs, so it comes first.
    auto& loader = TMediaLoader::Instance();
    if (!loader.LoadLibraries(LibBit(liAVDevice))) return loader.LastError();
    const TInputOptions silence = SilentSoundInput();
    if (converter.AddInput(task, silence.FileName, &silence) < 0) return converter.LastErrMsg();
  }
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
  for (TBatchJob& job : jobs) {
    TPlannedJob planned;
    planned.ListIndex = job.ListIndex;
    planned.Record = std::move(job.Record);
    // The task opens its source once; the facts the profile needs come from that
    // opening, so no file is read twice before the batch starts.
    TInputOptions input = InputOptionsFor(planned.Record);
    const int task = converter.AddTask(input.FileName, &input);
    if (task < 0) {
      planned.Error = converter.LastErrMsg();
      if (planned.Error.empty()) planned.Error = "Cannot open file: " + planned.Record.SourceFile;
    } else {
      planned.Error = PrepareTask(converter, task, store, formatCode, planned, namer, ask);
      if (!planned.Error.empty()) {
        converter.RemoveTask(task);
      } else {
        planned.Task = task;
        if (size_t(task) >= plan.jobOfTask_.size()) plan.jobOfTask_.resize(size_t(task) + 1, -1);
        plan.jobOfTask_[size_t(task)] = int(plan.jobs_.size());
      }
    }
    plan.jobs_.push_back(std::move(planned));
  }
  return plan;
}

}  // namespace vemaro
