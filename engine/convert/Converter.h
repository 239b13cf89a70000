#pragma once
// The converter component: the only door through which the front end converts files.
// It keeps a list of tasks (one transcoder each, one input, one or more outputs), runs
// them on worker threads (StartTask(n), n > 0: at most n at once, in list order) or in
// the calling thread (n <= 0), and reports progress, preview bitmaps, a frame hook and
// one terminate notification per task followed by a final one with TaskIndex -1.
//
// Threads: every operation but OpenTask is called from the main thread. OnHookPlan and
// OnCustomHook run in the task's worker, which waits for them. In background mode progress reports
// and terminate notifications queue on the converter's one notifier thread in the
// order they were sent, and the worker goes on without waiting; a report replaces its
// task's report still waiting there. OnTerminate runs on the notifier thread,
// OnProgress in the main thread when TriggerEventInMainThread is set (through the dispatcher of
// engine/core/MainThread.h, the notifier waiting for it), else on the notifier thread.
// OnPreviewBitmap runs in the main thread when TriggerEventInMainThread is set, the
// worker waiting for it (its bitmap is the worker's). In foreground mode every handler
// is called directly. Pause is a request the workers honour between packets.
//
// Each task's state (TTaskState) and the list's are changed under the state lock in
// one place each. Every event's record is built by the thread that sends it, so the
// handlers of concurrent tasks never wait for each other; a record is valid only
// during its call. Waits of the main thread (Stop with wait, ClearTasks, freeing the
// component) sleep until the awaited thread is done, and run the calls that workers
// and the notifier hand to the main thread with RunInMainThread.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/convert/ConverterEvents.h"
#include "engine/convert/SerialNotifier.h"
#include "engine/convert/ThreadPriority.h"
#include "engine/convert/TranscodeTask.h"
#include "engine/options/OptionRecords.h"

namespace vemaro {

class TAVProbe;

// Where a task is in its life. The converter changes it in one place (Transition):
// Created -> Running (started) or Withdrawn (stopped before it ran), and either of
// those -> Terminated once its terminate notification has been handed on.
enum class TTaskState { Created, Running, Withdrawn, Terminated };

// A task with what the converter keeps about its run.
struct TTaskEntry {
  std::unique_ptr<TTranscodeTask> task;
  TTaskState state = TTaskState::Created;
  std::thread worker;  // background mode; joined once the task is Terminated
  // A progress report queued on the notifier and not yet delivered: later reports
  // replace it instead of queueing behind it.
  std::optional<TProgressInfo> pendingProgress;
};

// A task whose input is open, made ahead of adding it to the list (OpenTask), or why
// its input could not be opened.
struct TOpenedTask {
  std::unique_ptr<TTranscodeTask> Task;  // null when the input could not be opened
  std::string Error;                     // the text AddTask would leave in LastErrMsg
};

// Owns its tasks; indexes are list positions and shift down when a task is removed.
class TTaskList {
 public:
  int Count() const { return int(items_.size()); }
  TTranscodeTask* operator[](int index) const { return items_[size_t(index)].task.get(); }
  TTaskEntry& Entry(int index) { return items_[size_t(index)]; }
  const TTaskEntry& Entry(int index) const { return items_[size_t(index)]; }
  int Add(std::unique_ptr<TTranscodeTask> task);
  void Delete(int index);
  void Clear();
  int IndexOf(const TTranscodeTask* task) const;

 private:
  std::vector<TTaskEntry> items_;
};

class TCustomConverter : private ITaskOwner {
 public:
  TCustomConverter();
  virtual ~TCustomConverter();
  TCustomConverter(const TCustomConverter&) = delete;
  TCustomConverter& operator=(const TCustomConverter&) = delete;

  // ---- component properties ----
  std::string Name;
  intptr_t Tag = 0;
  std::string About;
  std::string Version() const { return "1.0"; }
  bool Preview() const;
  void SetPreview(bool value);
  bool PreviewBitmap() const;
  void SetPreviewBitmap(bool value);
  int32_t ProgressInterval() const;
  // Values of 100 or less are stored as 100 (milliseconds).
  void SetProgressInterval(int32_t value);
  TThreadPriority ThreadPriority() const;
  void SetThreadPriority(TThreadPriority value);
  bool TriggerEventInMainThread() const;
  void SetTriggerEventInMainThread(bool value);
  int32_t VerboseLevel() const;
  void SetVerboseLevel(int32_t value);
  std::string LastErrMsg() const;

  // Handlers; set them while no task runs.
  void SetOnCustomHook(TCustomHookEvent handler);
  void SetOnHookPlan(THookPlanEvent handler);
  void SetOnPreviewBitmap(TPreviewBitmapEvent handler);
  void SetOnProgress(TProgressEvent handler);
  void SetOnTerminate(TTerminateEvent handler);

  // ---- operations (main thread) ----
  // Binds the converter's libraries; the folder is kept as the loader's library
  // path (libraries are linked at build time). False with LastErrMsg on failure.
  bool LoadAVLib(const std::string& libraryFolder);
  // Creates a task and opens its input; the task's index, or -1 with LastErrMsg.
  // Throws MediaException "Cannot AddTask while working." while working.
  int AddTask(const std::string& fileName, const TInputOptions* options = nullptr);
  // AddTask in two steps, so that the slow part, opening the input, can run for several
  // tasks at once: OpenTask may be called from any thread (the list does not change),
  // AddOpenedTask then adds the task (main thread), or returns -1 with the opening's
  // error in LastErrMsg. AddOpenedTask throws like AddTask while working.
  TOpenedTask OpenTask(const std::string& fileName, const TInputOptions* options = nullptr);
  int AddOpenedTask(TOpenedTask opened);
  // Opens one more input for a task (its streams join the task's choice of streams);
  // the input's index, or -1 with LastErrMsg. Throws like AddTask while working.
  int AddInput(int taskIndex, const std::string& fileName, const TInputOptions* options = nullptr);
  // Adds an output to a task; false with LastErrMsg on failure.
  bool SetOutputFile(int taskIndex, const std::string& fileName,
                     const TOutputOptions* options = nullptr);
  void RemoveTask(int taskIndex);
  // Allowed while working only after the final notification.
  void ClearTasks();
  // count > 0: background, at most count tasks at once; count <= 0: every task in the
  // calling thread before returning. An empty list delivers the final notification at
  // once.
  void StartTask(int32_t count);
  void Pause();
  void Resume();
  // No further task starts; running tasks get a stop request (and are resumed when
  // paused), tasks that have not run deliver their notification with Finished false.
  // With wait the call returns when every task has terminated and the terminate steps
  // of the tasks that never ran are done; on the main thread the dispatcher's pending
  // calls run meanwhile.
  void Stop(bool wait);
  int32_t TaskCount() const;
  TAVProbe* InputProbe(int taskIndex, int inputIndex) const;
  TAVProbe& AVProbe();

  // True from StartTask until ClearTasks.
  bool Working() const;
  bool Paused() const;

 private:
  // The list as a whole: Idle until StartTask, Working until the final notification
  // was handed on, then AllDone until ClearTasks.
  enum class TListState { Idle, Working, AllDone };

  // ITaskOwner, from the tasks' workers.
  bool HasCustomHookHandler() const override;
  void PlanHook(const TTranscodeTask* task, THookPlan& plan) override;
  void DispatchHook(const TTranscodeTask* task, TBitmap& bitmap, int frameNumber, int64_t pts, bool& update,
                    bool& stopHook) override;
  bool HasPreviewBitmapHandler() const override;
  void DispatchPreview(const TTranscodeTask* task, const TBitmap& bitmap, int frameNumber, int64_t pts) override;
  // Handlers the converter sets on each task's transcoder.
  void DispatchProgress(const TTranscodeTask* task, const TProgressInfo& info);
  void DeliverQueuedProgress(const TTranscodeTask* task);
  void CallProgress(const TProgressEvent& handler, TProgressInfo& record, bool inMainThread);
  void TaskTerminated(TTranscodeTask* task);
  void WaitWhilePaused(const TTranscodeTask* task);

  // The one place a task's state changes, under stateLock_. False, with nothing
  // changed, when the step is not one of the task's life.
  static bool Transition(TTaskEntry& entry, TTaskState to);
  bool InState(const TTranscodeTask* task, TTaskState state) const;
  void Refuse(const char* operation) const;
  // Opens the task's next input with its record and probe; its index, or -1 with the
  // reason in error. Any thread: touches only the task.
  static int OpenTaskInput(TTranscodeTask& task, const std::string& fileName, const TInputOptions* options,
                           std::string& error);
  void StartNextTask();
  void DeliverTerminate(const TTerminateEvent& handler, const TTerminateInfo& info);
  void DeliverFinal(const TTerminateEvent& handler);
  // The terminate step of a task that never ran: queued on the notifier in background
  // mode, run in place in foreground mode; with wait it has run when this returns.
  void TerminateUnstarted(TTranscodeTask* task, bool wait);
  void FreeTasks();
  void WaitForWorker(int index);

  mutable std::mutex stateLock_;  // properties, counters, states and the task list
  TTaskList tasks_;
  bool preview_ = false;
  bool previewBitmap_ = false;
  int32_t progressInterval_ = 500;
  TThreadPriority threadPriority_ = tpNormal;
  bool triggerInMainThread_ = true;
  int32_t verbose_ = 1;
  std::string lastErrMsg_;
  std::unique_ptr<TAVProbe> probe_;

  TListState listState_ = TListState::Idle;
  int32_t terminatedCount_ = 0;
  int32_t nextTask_ = -1;
  int32_t remaining_ = 0;
  bool background_ = false;
  int threadsPerTask_ = 1;      // the cores shared among the tasks that run at once (0: each codec's own choice)
  bool inForeground_ = false;   // StartTask(<= 0) is running the tasks
  bool clearPending_ = false;   // ClearTasks was called from a foreground handler

  bool paused_ = false;  // a request the workers honour between packets
  std::condition_variable pauseChanged_;

  // Handlers, guarded by stateLock_; each dispatch calls a copy taken under the lock.
  TCustomHookEvent onCustomHook_;
  THookPlanEvent onHookPlan_;
  TPreviewBitmapEvent onPreviewBitmap_;
  TProgressEvent onProgress_;
  TTerminateEvent onTerminate_;

  // Runs the background terminate notifications one after another; declared last so
  // it goes first, while the state its queued calls use still exists.
  TSerialNotifier notifier_;
};

class TConverter : public TCustomConverter {};

}  // namespace vemaro
