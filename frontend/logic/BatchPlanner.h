#pragma once
// The batch planner: turns the jobs of a batch into converter tasks, the same way for
// the main window's Start and for vemaro-cli convert. The jobs' sources are opened a
// few at once (TSourceOpener) ahead of the planning, which goes job by job in order:
// it adds the task whose source is open, prepares the option records from its probe
// (option builder, output naming) and gives the task its output. A source that cannot
// be opened fails its job in the same words and at the same place in the plan as if
// it had been opened there. Every task gets its own copy
// of the job's record; the frame hook reads only that copy, so the list the jobs came
// from can be neither read nor changed by a running batch.
//
// A job that spends its bits over two passes gets two tasks: the first pass analyses the
// source into a log (its own output is thrown away), the second reads the log and writes
// the output.
// The logs live in a temporary folder of the plan, removed with the plan (or at
// RemovePassLogs). The first pass's task comes first, so a converter that runs one task
// at a time runs the passes in order.
//
// The end of a job follows from its tasks' ends in one place, TJobEnds, for the main
// window and vemaro-cli alike; it also checks a size job's file against its size and,
// when it is over, removes it and hands back the job for a new try with a smaller
// budget, which the caller plans as a batch of its own once the batch is over.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/convert/ThreadPriority.h"
#include "engine/core/BgrRowPass.h"
#include "frontend/logic/JobRecordList.h"
#include "profiles/ProfileStore.h"

namespace vemaro {

class TConverter;
class TOutputNamer;

// Asks the user a Yes/No question (the option builder's kInvalidFrameSizeQuestion);
// true for Yes. Supplied by the front end: the window shows a question box.
using TAskQuestion = std::function<bool(const std::string& question)>;

// One job of a planned batch.
struct TPlannedJob {
  int ListIndex = -1;      // where the job came from in the caller's list
  TlvFilesRecord Record;   // the copy the task runs with (zoom mode from the profile)
  // Its picture adjustments as the row pass the frame hook's plan hands the converter;
  // null when they change nothing.
  std::shared_ptr<const TBgrRowPass> Adjustments;
  std::string OutputFile;  // empty when the job stopped before its name was made
  bool OutputCreated = false;  // the task created OutputFile (no file of that name existed)
  int Task = -1;           // converter task, -1 when the job could not start
  int FirstPassTask = -1;  // the task of its first pass, -1 for a job of one pass
  std::string Error;       // why it could not start
  // The size mode: the largest file (-1 in the other modes), the picture's average bit
  // rate (kbit/s), what was stepped down to fit, and which try this is with which budget.
  int64_t MaxBytes = -1;
  int VideoKbit = -1;
  std::string SizeNote;
  int SizeTry = 1;
  double SizeBudgetScale = 1.0;
};

// A planned batch. It does not change while the batch runs, so the tasks' threads
// read it without a lock; the caller replaces it only while no task runs.
class TBatchPlan {
 public:
  const std::vector<TPlannedJob>& Jobs() const { return jobs_; }
  // The job of a converter task; null for a task index the plan does not hold.
  const TPlannedJob* JobOfTask(int task) const;
  int TaskCount() const { return int(jobOfTask_.size()); }
  // A job of the plan has two passes: its tasks must run one after the other.
  bool HasTwoPassJobs() const { return bool(passLogs_); }
  // Removes the folder of the pass logs (when the batch is over).
  void RemovePassLogs() { passLogs_.reset(); }

 private:
  friend TBatchPlan PlanBatch(TConverter&, const TProfileStore&, int, std::vector<TBatchJob>, TOutputNamer&,
                              const TAskQuestion&);
  std::vector<TPlannedJob> jobs_;
  std::vector<int> jobOfTask_;  // task index -> index into jobs_
  std::shared_ptr<class TPassLogFolder> passLogs_;  // null until a job needs two passes
};

// How a job ended.
struct TJobEnd {
  TJobState State = TJobState::Finished;  // Finished, Failed or Stopped
  std::string Error;                      // Failed: why
  // The file came out over its size and was removed: the job to plan again, with a
  // budget cut by the overshoot, and what happened in words.
  std::optional<TBatchJob> Retry;
  std::string RetryText;
};

// Decides the end of the jobs of one plan from their tasks' terminate notifications.
// Called from one thread at a time (the one that receives the notifications).
class TJobEnds {
 public:
  // How many tries a size job gets before it fails for being too large.
  static constexpr int kSizeTries = 3;
  // The job's end, or nothing when this task's end does not end its job. A two-pass job
  // ends with its second pass, unless its first pass failed or was stopped: that ends
  // the job, and the second pass (which then cannot work) ends nothing. A size job's
  // finished file larger than its size is removed; the job is then tried again, or
  // after its last try fails, saying how large the file came out.
  std::optional<TJobEnd> TaskEnded(const TBatchPlan& plan, int task, bool finished, bool failed,
                                   const std::string& error);

 private:
  std::vector<int> endedFirstPasses_;  // first passes that failed or were stopped
};

// The worker priority of the settings value "priority": 0 idle, 1 normal, 2 lower,
// 3 lowest; nothing for any other value.
std::optional<TThreadPriority> ThreadPriorityFromSetting(int value);

// Clears the converter's tasks and plans the jobs with the profile of `formatCode`.
// A job whose source cannot be read or whose task or output cannot be made keeps
// Task -1 and the reason in Error; the other jobs go on. The builder's question is
// asked through `ask` for every job that needs it (the answer is not remembered).
// Main thread, converter idle.
TBatchPlan PlanBatch(TConverter& converter, const TProfileStore& store, int formatCode, std::vector<TBatchJob> jobs,
                     TOutputNamer& namer, const TAskQuestion& ask);

}  // namespace vemaro
