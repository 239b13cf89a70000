/*
 * Keeps a list of transcode tasks and runs them, either one after another in the caller's thread
 * or on worker threads, a given number at a time. The list and its state are read and written
 * under stateLock_; user handlers are copied out under the lock and called after it is released.
 * Each entry goes from Created to Running or Withdrawn, then to Terminated. TaskTerminated counts
 * endings, starts the next background task and sends the final notification. In background mode
 * notifications pass in order through notifier_, and progress reports are merged per task.
 */
#include "engine/convert/Converter.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "engine/core/EngineLogger.h"
#include "engine/core/MainThread.h"
#include "engine/core/MediaException.h"
#include "engine/core/MediaLoader.h"
#include "engine/core/TextFormat.h"
#include "engine/probe/AVProbe.h"

namespace vemaro {

// ---- TTaskList ----

int TTaskList::Add(std::unique_ptr<TTranscodeTask> task) {
  // Returns the new entry's index, the last one. Entries after a deleted one move down by one, so
  // the dispatchers find a task's current index with IndexOf rather than keeping it.
  items_.push_back(TTaskEntry{std::move(task)});
  return int(items_.size()) - 1;
}

void TTaskList::Delete(int index) { items_.erase(items_.begin() + index); }

void TTaskList::Clear() { items_.clear(); }

// Linear search by pointer; -1 once the task has been removed or cleared from the list.
int TTaskList::IndexOf(const TTranscodeTask* task) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].task.get() == task) return int(i);
  return -1;
}

// ---- TCustomConverter ----

TCustomConverter::TCustomConverter() : probe_(std::make_unique<TAVProbe>()) {}

TCustomConverter::~TCustomConverter() {
  {
    std::lock_guard lock(stateLock_);
    onCustomHook_ = nullptr;
    onHookPlan_ = nullptr;
    onPreviewBitmap_ = nullptr;
    onProgress_ = nullptr;
    onTerminate_ = nullptr;
  }
  Stop(true);
  // Notifications already queued still reach the handlers they were sent to.
  if (!notifier_.OnNotifierThread()) notifier_.WaitIdle();
  FreeTasks();
}

void TCustomConverter::Refuse(const char* operation) const {
  char text[96];
  std::snprintf(text, sizeof text, "Cannot %s while working.", operation);
  // Thrown while callers still hold stateLock_; the lock_guard releases it during unwinding. The
  // text reads, for example, "Cannot AddTask while working."
  throw MediaException(text);
}

// ---- properties ----

bool TCustomConverter::Preview() const {
  std::lock_guard lock(stateLock_);
  return preview_;
}

void TCustomConverter::SetPreview(bool value) {
  // Task pointers are copied under the lock, and each task's flag is set after the lock is
  // released.
  std::vector<TTranscodeTask*> tasks;
  {
    std::lock_guard lock(stateLock_);
    preview_ = value;
    for (int i = 0; i < tasks_.Count(); ++i) tasks.push_back(tasks_[i]);
  }
  for (TTranscodeTask* task : tasks) task->SetPreviewFlag(kPreviewWindowFlag, value);
}

bool TCustomConverter::PreviewBitmap() const {
  std::lock_guard lock(stateLock_);
  return previewBitmap_;
}

void TCustomConverter::SetPreviewBitmap(bool value) {
  std::lock_guard lock(stateLock_);
  previewBitmap_ = value;
  for (int i = 0; i < tasks_.Count(); ++i) tasks_[i]->SetPreviewFlag(kPreviewBitmapFlag, value);
}

int32_t TCustomConverter::ProgressInterval() const {
  std::lock_guard lock(stateLock_);
  return progressInterval_;
}

void TCustomConverter::SetProgressInterval(int32_t value) {
  std::lock_guard lock(stateLock_);
  // Values up to 100 become 100, so 50 gives 100 while 250 stays. StartNextTask scales the value
  // by 1000 for each task.
  progressInterval_ = value <= 100 ? 100 : value;
}

TThreadPriority TCustomConverter::ThreadPriority() const {
  std::lock_guard lock(stateLock_);
  return threadPriority_;
}

void TCustomConverter::SetThreadPriority(TThreadPriority value) {
  std::lock_guard lock(stateLock_);
  threadPriority_ = value;
}

bool TCustomConverter::TriggerEventInMainThread() const {
  std::lock_guard lock(stateLock_);
  return triggerInMainThread_;
}

void TCustomConverter::SetTriggerEventInMainThread(bool value) {
  std::lock_guard lock(stateLock_);
  triggerInMainThread_ = value;
}

int32_t TCustomConverter::VerboseLevel() const {
  std::lock_guard lock(stateLock_);
  return verbose_;
}

void TCustomConverter::SetVerboseLevel(int32_t value) {
  std::lock_guard lock(stateLock_);
  verbose_ = value;
}

std::string TCustomConverter::LastErrMsg() const {
  std::lock_guard lock(stateLock_);
  return lastErrMsg_;
}

void TCustomConverter::SetOnCustomHook(TCustomHookEvent handler) {
  std::lock_guard lock(stateLock_);
  onCustomHook_ = std::move(handler);
}

void TCustomConverter::SetOnHookPlan(THookPlanEvent handler) {
  std::lock_guard lock(stateLock_);
  onHookPlan_ = std::move(handler);
}

void TCustomConverter::SetOnPreviewBitmap(TPreviewBitmapEvent handler) {
  std::lock_guard lock(stateLock_);
  onPreviewBitmap_ = std::move(handler);
}

void TCustomConverter::SetOnProgress(TProgressEvent handler) {
  std::lock_guard lock(stateLock_);
  onProgress_ = std::move(handler);
}

void TCustomConverter::SetOnTerminate(TTerminateEvent handler) {
  std::lock_guard lock(stateLock_);
  onTerminate_ = std::move(handler);
}

bool TCustomConverter::Working() const {
  std::lock_guard lock(stateLock_);
  // AllDone also counts as working: only ClearTasks returns the list to Idle, so the list must be
  // cleared before tasks can be added or started again.
  return listState_ != TListState::Idle;
}

bool TCustomConverter::Paused() const {
  std::lock_guard lock(stateLock_);
  return paused_;
}

int32_t TCustomConverter::TaskCount() const {
  std::lock_guard lock(stateLock_);
  return tasks_.Count();
}

TAVProbe* TCustomConverter::InputProbe(int taskIndex, int inputIndex) const {
  std::lock_guard lock(stateLock_);
  if (taskIndex < 0 || taskIndex >= tasks_.Count()) return nullptr;
  // The pointer is returned after the lock is released.
  return tasks_[taskIndex]->InputProbe(inputIndex);
}

TAVProbe& TCustomConverter::AVProbe() { return *probe_; }

// ---- operations ----

bool TCustomConverter::LoadAVLib(const std::string& libraryFolder) {
  TMediaLoader& loader = TMediaLoader::Instance();
  loader.SetLibraryPath(libraryFolder);
  const bool loaded = loader.LoadLibraries(kConverterLibraries);
  if (!loaded) {
    std::lock_guard lock(stateLock_);
    lastErrMsg_ = loader.LastError();
  }
  return loaded;
}

int TCustomConverter::AddTask(const std::string& fileName, const TInputOptions* options) {
  {
    std::lock_guard lock(stateLock_);
    // Checked before the file is opened; AddOpenedTask checks again because the state may change
    // while opening.
    if (listState_ != TListState::Idle) Refuse("AddTask");
  }
  return AddOpenedTask(OpenTask(fileName, options));
}

TOpenedTask TCustomConverter::OpenTask(const std::string& fileName, const TInputOptions* options) {
  int32_t verbose;
  {
    std::lock_guard lock(stateLock_);
    verbose = verbose_;
  }
  // On failure Task stays empty and Error holds the reason, including the text of any exception
  // thrown while opening.
  TOpenedTask opened;
  try {
    // The preview switches are set when the task joins the list.
    auto task = std::make_unique<TTranscodeTask>(static_cast<ITaskOwner&>(*this), verbose, 0);
    if (OpenTaskInput(*task, fileName, options, opened.Error) >= 0) opened.Task = std::move(task);
  } catch (const std::exception& e) {
    opened.Error = e.what();
  }
  return opened;
}

int TCustomConverter::AddOpenedTask(TOpenedTask opened) {
  bool preview, previewBitmap;
  {
    std::lock_guard lock(stateLock_);
    if (listState_ != TListState::Idle) Refuse("AddTask");
    // A failed open is recorded only here, when the task would join the list, and yields -1.
    if (!opened.Task) {
      lastErrMsg_ = opened.Error;
      return -1;
    }
    preview = preview_;
    previewBitmap = previewBitmap_;
  }
  TTranscodeTask* task = opened.Task.get();
  if (preview) task->SetPreviewFlag(kPreviewWindowFlag, true);
  if (previewBitmap) task->SetPreviewFlag(kPreviewBitmapFlag, true);
  // The handlers capture the task pointer, not its index, because indexes move when entries are
  // deleted.
  task->SetProgressHandler([this, task](const TProgressInfo& info) { DispatchProgress(task, info); });
  task->SetTerminateHandler([this, task] { TaskTerminated(task); });
  task->SetPauseGate([this, task] { WaitWhilePaused(task); });
  std::lock_guard lock(stateLock_);
  return tasks_.Add(std::move(opened.Task));
}

int TCustomConverter::OpenTaskInput(TTranscodeTask& task, const std::string& fileName, const TInputOptions* options,
                                    std::string& error) {
  // The new input's index is the current count: with two inputs open, the next one is 2. It is
  // refused once the count reaches kMaxFiles.
  const int input = task.InputCount();
  if (input >= TTranscodeTask::kMaxFiles) {
    error = Format("max input files %d reached", TTranscodeTask::kMaxFiles);
    return -1;
  }
  if (!task.OpenInputWithRecord(fileName, options)) {
    error = task.ErrorText();
    return -1;
  }
  return input;
}

int TCustomConverter::AddInput(int taskIndex, const std::string& fileName, const TInputOptions* options) {
  TTranscodeTask* task;
  {
    std::lock_guard lock(stateLock_);
    if (listState_ != TListState::Idle) Refuse("AddInput");
    if (taskIndex < 0 || taskIndex >= tasks_.Count()) {
      lastErrMsg_ = Format("List index out of bounds (%d)", taskIndex);
      return -1;
    }
    task = tasks_[taskIndex];
  }
  std::string error;
  try {
    const int input = OpenTaskInput(*task, fileName, options, error);
    // Errors and exceptions from opening both end in lastErrMsg_ and a result of -1.
    if (input >= 0) return input;
  } catch (const std::exception& e) {
    error = e.what();
  }
  std::lock_guard lock(stateLock_);
  lastErrMsg_ = error;
  return -1;
}

bool TCustomConverter::SetOutputFile(int taskIndex, const std::string& fileName,
                                     const TOutputOptions* options) {
  TTranscodeTask* task;
  {
    std::lock_guard lock(stateLock_);
    if (listState_ != TListState::Idle) Refuse("SetOutputFile");
    if (taskIndex < 0 || taskIndex >= tasks_.Count()) {
      char text[64];
      std::snprintf(text, sizeof text, "List index out of bounds (%d)", taskIndex);
      lastErrMsg_ = text;
      return false;
    }
    task = tasks_[taskIndex];
  }
  // Each failure path records its text under the lock and returns false.
  auto fail = [this](const std::string& text) {
    std::lock_guard lock(stateLock_);
    lastErrMsg_ = text;
    return false;
  };
  try {
    if (task->OutputCount() >= TTranscodeTask::kMaxFiles)
      return fail(Format("max output files %d reached", TTranscodeTask::kMaxFiles));
    if (task->OpenOutputWithRecord(fileName, options) < 0) return fail(task->ErrorText());
    return true;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

void TCustomConverter::RemoveTask(int taskIndex) {
  std::lock_guard lock(stateLock_);
  if (listState_ != TListState::Idle) Refuse("RemoveTask");
  // An out-of-range index is ignored. While Idle, every worker has already been joined by
  // FreeTasks or was never started, so erasing the entry does not destroy a running thread.
  if (taskIndex < 0 || taskIndex >= tasks_.Count()) return;
  tasks_.Delete(taskIndex);
}

void TCustomConverter::FreeTasks() {
  int count;
  {
    std::lock_guard lock(stateLock_);
    count = tasks_.Count();
  }
  // Joins run outside the lock because workers take stateLock_ while they finish.
  for (int i = 0; i < count; ++i) WaitForWorker(i);
  std::lock_guard lock(stateLock_);
  tasks_.Clear();
}

// The list does not change meanwhile: only the main thread (or a handler of the final
// notification, in its place) adds or removes tasks.
void TCustomConverter::WaitForWorker(int index) {
  std::thread worker;
  const TTranscodeTask* task;
  {
    std::lock_guard lock(stateLock_);
    // Moving the thread out leaves the entry empty, so a second call for the same index finds
    // nothing joinable.
    worker = std::move(tasks_.Entry(index).worker);
    task = tasks_[index];
  }
  if (!worker.joinable()) return;
  // std::thread::join on its own thread throws, so a worker that frees its own task detaches
  // instead.
  if (worker.get_id() == std::this_thread::get_id()) {
    worker.detach();  // freeing its own task: nothing of it runs after this
    return;
  }
  // Once its task is Terminated a worker only hands on notifications or starts the
  // next task: joining it waits for nothing that needs this thread.
  WaitPumping([this, task] { return InState(task, TTaskState::Terminated); });
  worker.join();
}

bool TCustomConverter::InState(const TTranscodeTask* task, TTaskState state) const {
  std::lock_guard lock(stateLock_);
  const int index = tasks_.IndexOf(task);
  return index >= 0 && tasks_.Entry(index).state == state;
}

// Created may become any state other than Created or Terminated; only Running or Withdrawn may
// become Terminated. A refused move leaves the state unchanged, so Stop's attempt to withdraw a
// Running task fails and falls through to its stop request.
bool TCustomConverter::Transition(TTaskEntry& entry, TTaskState to) {
  const TTaskState from = entry.state;
  const bool allowed = to == TTaskState::Terminated
                           ? from == TTaskState::Running || from == TTaskState::Withdrawn
                           : from == TTaskState::Created && to != TTaskState::Created;
  if (allowed) entry.state = to;
  return allowed;
}

void TCustomConverter::ClearTasks() {
  {
    std::lock_guard lock(stateLock_);
    // Refused only while Working; AllDone and Idle may be cleared.
    if (listState_ == TListState::Working) throw MediaException("Cannot ClearTasks while working.");
    if (inForeground_) {
      // Called from a handler of a foreground run whose task is still on the stack.
      clearPending_ = true;
      return;
    }
  }
  // Workers are joined before the entries are destroyed, outside the lock, which the workers still
  // take.
  FreeTasks();
  std::lock_guard lock(stateLock_);
  lastErrMsg_.clear();
  terminatedCount_ = 0;
  nextTask_ = -1;
  remaining_ = 0;
  // With the counters reset and the list back to Idle, AddTask, RemoveTask and StartTask are
  // accepted again.
  listState_ = TListState::Idle;
  background_ = paused_ = false;
}

void TCustomConverter::StartTask(int32_t count) {
  // A count above zero runs up to that many tasks at once on worker threads; zero or less runs
  // every task in this thread.
  int taskCount;
  {
    std::lock_guard lock(stateLock_);
    if (listState_ != TListState::Idle) Refuse("StartTask");
    terminatedCount_ = 0;
    nextTask_ = 0;
    remaining_ = tasks_.Count();
    listState_ = TListState::Working;
    background_ = count > 0;
    paused_ = false;
    taskCount = tasks_.Count();
    // Every core is used: shared among the tasks that run at once (a task whose
    // options set "threads" keeps its own count). One task at a time on a machine with
    // more than one core lets each codec pick its own count (0): frame-threaded
    // encoders such as x264 keep more frames in flight than there are cores, which
    // keeps every core busy where an exact core count leaves them waiting.
    const int atOnce = count > 0 ? std::clamp<int>(count, 1, std::max(1, taskCount)) : 1;
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    threadsPerTask_ = atOnce == 1 && cores > 1 ? 0 : std::max(1, cores / atOnce);
  }
  if (taskCount == 0) {
    // Nothing to run: the list is done at once (a component left working for ever
    // could never be cleared).
    TTerminateEvent handler;
    {
      std::lock_guard lock(stateLock_);
      listState_ = TListState::AllDone;
      handler = onTerminate_;
    }
    DeliverFinal(handler);
    return;
  }
  // Only the first tasks start here; each later one is started by TaskTerminated when a background
  // task ends.
  if (count > 0) {
    for (; count > 0; --count) {
      {
        std::lock_guard lock(stateLock_);
        // remaining_ may already have been lowered by a task that ended and started its successor,
        // or by Stop.
        if (remaining_ <= 0) break;
      }
      StartNextTask();
    }
    return;
  }
  {
    std::lock_guard lock(stateLock_);
    // Marks that tasks run on this call's stack, so a ClearTasks from a handler is deferred.
    inForeground_ = true;
  }
  // Each StartNextTask runs one task to its end; Stop sets remaining_ to 0, which ends the loop.
  for (;;) {
    {
      std::lock_guard lock(stateLock_);
      if (remaining_ <= 0) break;
    }
    StartNextTask();
  }
  bool clear;
  {
    std::lock_guard lock(stateLock_);
    inForeground_ = false;
    clear = clearPending_;
    clearPending_ = false;
  }
  // The deferred clear runs now that no task is on the stack and inForeground_ is false.
  if (clear) ClearTasks();
}

void TCustomConverter::StartNextTask() {
  TTranscodeTask* task;
  {
    std::lock_guard lock(stateLock_);
    if (remaining_ <= 0 || nextTask_ < 0 || nextTask_ >= tasks_.Count()) return;
    // remaining_ and nextTask_ advance before the state check, so an entry that cannot become
    // Running is skipped, not retried.
    --remaining_;
    TTaskEntry& entry = tasks_.Entry(nextTask_++);
    if (!Transition(entry, TTaskState::Running)) return;
    task = entry.task.get();
    // Interval and thread count are copied when the task starts; later changes do not reach it.
    task->SetProgressInterval(int64_t(progressInterval_) * 1000);
    task->SetDefaultThreadCount(threadsPerTask_);
    if (background_) {
      const TThreadPriority priority = threadPriority_;
      // The thread is kept in the entry for WaitForWorker to join. The priority is copied, so the
      // new thread reads no shared field while setting it.
      entry.worker = std::thread([task, priority] {
        ApplyThreadPriority(priority);
        task->Run();
      });
      return;
    }
  }
  // The foreground task runs without the lock, since its handlers take stateLock_.
  task->Run();
}

void TCustomConverter::Pause() {
  std::lock_guard lock(stateLock_);
  // Only a background list that is working can pause; foreground runs ignore the call.
  if (listState_ == TListState::Working && background_) paused_ = true;
}

void TCustomConverter::Resume() {
  {
    std::lock_guard lock(stateLock_);
    paused_ = false;
  }
  pauseChanged_.notify_all();
}

void TCustomConverter::WaitWhilePaused(const TTranscodeTask* task) {
  std::unique_lock lock(stateLock_);
  // Blocks the task's own thread until Resume, or Stop, clears paused_, or until a stop is
  // requested for this task.
  pauseChanged_.wait(lock, [&] { return !paused_ || task->StopRequested(); });
}

void TCustomConverter::Stop(bool wait) {
  struct Step {
    TTranscodeTask* task;
    bool running;  // on a worker of its own, else withdrawn
  };
  std::vector<Step> steps;
  {
    std::lock_guard lock(stateLock_);
    // AllDone passes this check, but all its entries are Terminated, so only remaining_ changes.
    if (listState_ == TListState::Idle) return;
    remaining_ = 0;
    paused_ = false;  // a paused task is resumed first
    for (int i = 0; i < tasks_.Count(); ++i) {
      TTaskEntry& entry = tasks_.Entry(i);
      // Succeeds only for entries still Created.
      if (Transition(entry, TTaskState::Withdrawn)) {
        // Never to run: it terminates on the notifier.
        steps.push_back({entry.task.get(), false});
      } else if (entry.state == TTaskState::Running) {
        entry.task->RequestStop();
        // A foreground task, or a worker that stops from its own handler, runs in this
        // very thread: it ends when control returns to it.
        if (entry.worker.joinable() && entry.worker.get_id() != std::this_thread::get_id())
          steps.push_back({entry.task.get(), true});
      }
    }
  }
  // Notified after the lock is released, so paused tasks wake and see their stop request.
  pauseChanged_.notify_all();
  for (const Step& step : steps) {
    if (step.running) {
      // With wait false, running tasks are only asked to stop; Stop returns at once.
      if (wait) WaitPumping([this, t = step.task] { return InState(t, TTaskState::Terminated); });
      continue;
    }
    TerminateUnstarted(step.task, wait);
  }
}

void TCustomConverter::TerminateUnstarted(TTranscodeTask* task, bool wait) {
  bool background;
  {
    std::lock_guard lock(stateLock_);
    background = background_;
  }
  // In foreground mode the tasks and their handlers run in the caller's thread, so the
  // step does too; on the notifier thread (a terminate handler that stops) it runs in
  // place, since that thread cannot wait for a call queued behind the running one.
  if (!background || notifier_.OnNotifierThread()) {
    task->TerminateWithoutRunning();
    return;
  }
  // With wait set, Stop returns only after the notifier has terminated the task; any notification
  // that termination queues comes after it.
  const uint64_t ticket = notifier_.Post([task] { task->TerminateWithoutRunning(); });
  if (wait) notifier_.WaitFor(ticket);
}

// ---- dispatchers (tasks' threads) ----

void TCustomConverter::DispatchProgress(const TTranscodeTask* task, const TProgressInfo& info) {
  TProgressEvent handler;
  TProgressInfo record = info;
  bool inMainThread, background;
  {
    std::lock_guard lock(stateLock_);
    handler = onProgress_;
    inMainThread = triggerInMainThread_;
    background = background_;
    // The report is dropped when there is no handler or the task is no longer in the list.
    record.TaskIndex = tasks_.IndexOf(task);
    if (!handler || record.TaskIndex < 0) return;
    if (background) {
      // Reports are merged per task: if A, B and C arrive before the notifier runs, one delivery
      // is posted and it carries C.
      std::optional<TProgressInfo>& pending = tasks_.Entry(record.TaskIndex).pendingProgress;
      const bool queued = pending.has_value();
      pending = record;
      if (queued) return;  // the queued delivery takes this newer report
    }
  }
  if (background)
    notifier_.Post([this, task] { DeliverQueuedProgress(task); });
  else
    CallProgress(handler, record, inMainThread);
}

void TCustomConverter::DeliverQueuedProgress(const TTranscodeTask* task) {
  TProgressEvent handler;
  TProgressInfo record;
  bool inMainThread;
  {
    std::lock_guard lock(stateLock_);
    const int index = tasks_.IndexOf(task);
    if (index < 0) return;
    std::optional<TProgressInfo>& pending = tasks_.Entry(index).pendingProgress;
    // The entry may be gone, or its report already taken; clearing pending lets the next report
    // post again.
    if (!pending) return;
    record = *pending;
    pending.reset();
    handler = onProgress_;
    inMainThread = triggerInMainThread_;
  }
  if (handler) CallProgress(handler, record, inMainThread);
}

// Handler exceptions are logged, not passed on; the call moves to the main thread only when asked
// and not already there.
void TCustomConverter::CallProgress(const TProgressEvent& handler, TProgressInfo& record, bool inMainThread) {
  auto call = [&] {
    try {
      handler(this, &record);
    } catch (const std::exception& e) {
      TEngineLogger::Instance().Log(this, llError, std::string("Error occurs OnProgress: ") + e.what());
    }
  };
  if (inMainThread && !IsMainThread())
    RunInMainThread(call);
  else
    call();
}

bool TCustomConverter::HasCustomHookHandler() const {
  std::lock_guard lock(stateLock_);
  return bool(onCustomHook_);
}

void TCustomConverter::PlanHook(const TTranscodeTask* task, THookPlan& plan) {
  THookPlanEvent handler;
  {
    std::lock_guard lock(stateLock_);
    handler = onHookPlan_;
    plan.TaskIndex = tasks_.IndexOf(task);
  }
  if (!handler) return;
  try {
    handler(this, plan);
  } catch (const std::exception& e) {
    // The frame then goes the whole way: the bitmap and OnCustomHook.
    TEngineLogger::Instance().Log(this, llError, std::string("Error occurs OnHookPlan: ") + e.what());
    // Only TaskIndex, FrameNumber and PTS survive the reset.
    plan = THookPlan{plan.TaskIndex, plan.FrameNumber, plan.PTS};
  }
}

void TCustomConverter::DispatchHook(const TTranscodeTask* task, TBitmap& bitmap, int frameNumber, int64_t pts,
                                    bool& update, bool& stopHook) {
  TCustomHookEvent handler;
  THookInfo record;
  {
    std::lock_guard lock(stateLock_);
    handler = onCustomHook_;
    record.TaskIndex = tasks_.IndexOf(task);
  }
  // Without a handler, update and stopHook keep the values the caller passed in.
  if (!handler) return;
  record.Bitmap = &bitmap;
  record.FrameNumber = frameNumber;
  record.PTS = pts;
  {
    std::lock_guard canvas(bitmap.CanvasLock());
    try {
      handler(this, &record);
    } catch (const std::exception& e) {
      TEngineLogger::Instance().Log(this, llError, std::string("Error occurs OnCustomHook: ") + e.what());
      // A failed handler reports no update, whatever it set before throwing.
      record.Update = false;
    } catch (...) {
      TEngineLogger::Instance().Log(this, llError, "Error occurs OnCustomHook: unknown exception");
      record.Update = false;
    }
  }
  update = record.Update;
  stopHook = record.StopHook;
}

bool TCustomConverter::HasPreviewBitmapHandler() const {
  std::lock_guard lock(stateLock_);
  return bool(onPreviewBitmap_);
}

void TCustomConverter::DispatchPreview(const TTranscodeTask* task, const TBitmap& bitmap, int frameNumber,
                                       int64_t pts) {
  TPreviewBitmapEvent handler;
  TPreviewInfo record;
  bool inMainThread;
  {
    std::lock_guard lock(stateLock_);
    handler = onPreviewBitmap_;
    inMainThread = triggerInMainThread_;
    record.TaskIndex = tasks_.IndexOf(task);
  }
  if (!handler) return;
  // The record points at the caller's bitmap, which is valid only during this call.
  record.Bitmap = &bitmap;
  record.FrameNumber = frameNumber;
  record.PTS = pts;
  auto call = [&] {
    try {
      handler(this, record);
    } catch (const std::exception& e) {
      TEngineLogger::Instance().Log(this, llError,
                                    std::string("Error occurs OnPreviewBitmap: ") + e.what());
    }
  };
  if (inMainThread && !IsMainThread())
    RunInMainThread(call);
  else
    call();
}

// ---- terminate accounting ----

// Runs in the thread that ended the task. The notification is handed on before the
// task counts as Terminated, and the final one when the last task counted, so the
// final notification always follows every task's (progress reports queued before
// them are delivered first).
void TCustomConverter::TaskTerminated(TTranscodeTask* task) {
  TTerminateEvent handler;
  TTerminateInfo info;
  {
    std::lock_guard lock(stateLock_);
    handler = onTerminate_;
    info.TaskIndex = tasks_.IndexOf(task);
  }
  if (handler) {
    const TTranscodeResult result = task->Result();
    info.Finished = result == TTranscodeResult::Finished;
    info.Exception = result == TTranscodeResult::Failed;
    if (info.Exception)
      info.ExceptionMsg = task->ExceptionText().empty() ? task->ErrorText() : task->ExceptionText();
    DeliverTerminate(handler, info);
  }
  bool final = false, startNext = false;
  {
    std::lock_guard lock(stateLock_);
    // A task already removed from the list still counts toward the total.
    if (info.TaskIndex >= 0) Transition(tasks_.Entry(info.TaskIndex), TTaskState::Terminated);
    ++terminatedCount_;
    // With three tasks and remaining_ at 0 after the third start, the third ending brings
    // terminatedCount_ to 3 and is final. Withdrawn tasks count as they terminate.
    if (remaining_ < 1) {
      final = terminatedCount_ >= tasks_.Count();
      // Set with the task's state, so a handler of the final notification, or a caller
      // that waited for this task, may call ClearTasks.
      if (final) listState_ = TListState::AllDone;
      handler = onTerminate_;
    } else {
      // In background mode each ending task starts the next, keeping the same number running.
      startNext = background_;
    }
  }
  // Called after the state change, so a waiter that rechecks InState sees Terminated.
  WakeWaiters();
  if (final)
    DeliverFinal(handler);
  else if (startNext)
    StartNextTask();
}

void TCustomConverter::DeliverFinal(const TTerminateEvent& handler) {
  if (!handler) return;
  TTerminateInfo info;
  // Index -1 with Finished marks the end of the whole list, even after Stop.
  info.TaskIndex = -1;
  info.Finished = true;
  DeliverTerminate(handler, info);
}

void TCustomConverter::DeliverTerminate(const TTerminateEvent& handler, const TTerminateInfo& info) {
  bool background;
  {
    std::lock_guard lock(stateLock_);
    background = background_;
  }
  if (!background) {
    // In foreground mode the handler runs directly, and its exceptions propagate to the caller.
    handler(this, info);
    return;
  }
  // Background notifications queue up on the one notifier thread, which calls the
  // handler with them in the order they were sent, without the sender waiting.
  notifier_.Post([this, handler, info] {
    try {
      handler(this, info);
    } catch (const std::exception& e) {
      TEngineLogger::Instance().Log(this, llError, std::string("Error occurs OnTerminate: ") + e.what());
    }
  });
}

}  // namespace vemaro
