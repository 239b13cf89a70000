#include "frontend/BatchDriver.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <QTreeWidgetItem>
#include <cstring>
#include <mutex>
#include <utility>

#include "settings/Settings.h"
#include "settings/UiServices.h"
#include "engine/convert/Converter.h"
#include "frontend/JobList.h"
#include "frontend/JobListView.h"
#include "frontend/ProgressTexts.h"
#include "frontend/ProgressWindow.h"
#include "frontend/logic/BatchFailures.h"
#include "frontend/logic/JobFrameHook.h"
#include "frontend/logic/OutputNaming.h"
#include "profiles/ProfileStore.h"

namespace vemaro {

TBatchDriver::TBatchDriver(TJobListView& view, TJobList& jobs, TConverter& converter, const TGlobalObject& global,
                           QWidget* mainWindow)
    : view_(view), jobs_(jobs), converter_(converter), global_(global), mainWindow_(mainWindow) {
  converter_.SetPreview(true);
  converter_.SetPreviewBitmap(true);
  AttachHandlers();
}

TBatchDriver::~TBatchDriver() { ShutDown(); }

void TBatchDriver::AttachHandlers() {
  converter_.SetOnProgress([this](TCustomConverter*, PProgressInfo info) { ConverterProgress(*info); });
  converter_.SetOnPreviewBitmap([this](TCustomConverter*, const TPreviewInfo& info) { ConverterPreviewBitmap(info); });
  // The plan changes only between batches, while no task runs.
  AttachJobFrameHook(converter_, plan_);
  converter_.SetOnTerminate([this](TCustomConverter*, const TTerminateInfo& info) { ConverterTerminate(info); });
}

void TBatchDriver::DetachHandlers() {
  converter_.SetOnProgress(nullptr);
  converter_.SetOnPreviewBitmap(nullptr);
  converter_.SetOnHookPlan(nullptr);
  converter_.SetOnCustomHook(nullptr);
  converter_.SetOnTerminate(nullptr);
}

void TBatchDriver::WindowShown() {
  if (!previewBitmap_) previewBitmap_ = std::make_unique<TBitmap>();
}

void TBatchDriver::ShutDown() {
  DetachHandlers();
  StopAndWait();
  if (progress_) progress_->SetPreviewSource(nullptr);
  previewBitmap_.reset();
  taskToItem_.clear();
}

int TBatchDriver::RowOfTask(int taskIndex) const {
  if (taskIndex < 0 || taskIndex >= int(taskToItem_.size())) return -1;
  return taskToItem_[size_t(taskIndex)];
}

void TBatchDriver::SetButtonsEnabled(bool enabled) {
  if (!mainWindow_) return;
  for (const char* name : {"btnAdd", "btnRemove", "btnClear", "btnStart", "btnStartBelow"})
    if (auto* w = mainWindow_->findChild<QWidget*>(QString::fromLatin1(name))) w->setEnabled(enabled);
}

void TBatchDriver::StopAndWait() {
  // While the stop waits, the batch's own final notification may arrive; it leaves
  // clearing the tasks to the end of the stop.
  if (stopping_) return;
  stopping_ = true;
  stopRequested_ = true;
  converter_.Stop(true);
  stopping_ = false;
  if (clearAfterStop_) {
    clearAfterStop_ = false;
    converter_.ClearTasks();
  }
}

void TBatchDriver::Start() {
  const TSettings settings(global_.SettingsFileName());
  if (auto priority = ThreadPriorityFromSetting(settings.Priority())) converter_.SetThreadPriority(*priority);

  std::vector<TBatchJob> checked = jobs_.Records().CheckedJobs();
  if (checked.empty()) {
    ShowWarning("Please select a file by clicking the check box!");
    return;
  }
  // What an earlier batch said of these jobs no longer holds.
  for (const TBatchJob& job : checked) {
    if (QTreeWidgetItem* item = view_.topLevelItem(job.ListIndex)) {
      item->setText(TJobListView::colProgress, {});
      item->setToolTip(TJobListView::colProgress, {});
    }
  }
  converter_.SetPreview(true);
  TOutputNamer namer(settings);
  formatCode_ = settings.FormatCode();
  plan_ = PlanBatch(converter_, TProfileStore(global_), formatCode_, std::move(checked), namer, AskQuestion);
  converted_ = failed_ = stopped_ = 0;
  fullStorageReason_.clear();
  stopForFullStorage_ = false;
  stopRequested_ = false;
  AdoptPlan();

  if (!progress_) {
    progress_ = new TfrmProgress(settings, mainWindow_);
    progress_->SetControl({
        [this] { converter_.StartTask(1); },
        [this] { converter_.Pause(); },
        [this] { converter_.Resume(); },
        [this] { StopAndWait(); },
    });
  }
  progress_->SetPreviewSource(previewBitmap_.get());
  if (previewBitmap_) {
    std::lock_guard lock(previewBitmap_->CanvasLock());
    previewBitmap_->SetSize(0, 0);
  }
  running_ = true;
  finalReceived_ = false;
  SetButtonsEnabled(false);  // the batch's final notification enables them again
  emit BatchStarting();
  progress_->exec();
  // A window closed by Cancel returns before the batch's final notification has been
  // handled; the batch ends only with it (buttons, tasks cleared), which quits this
  // loop. The deadline only guards against a notification that never comes.
  if (!finalReceived_) {
    QEventLoop untilFinal;
    finalLoop_ = &untilFinal;
    QTimer::singleShot(kFinalNotificationDeadlineMs, &untilFinal, &QEventLoop::quit);
    untilFinal.exec();
    finalLoop_ = nullptr;
  }
  running_ = false;
  // Said once for the whole batch, not once per stopped job.
  if (!fullStorageReason_.empty()) {
    emit LogLine(QString::fromStdString(RemainingJobsStoppedText(fullStorageReason_)));
    ShowWarning(RemainingJobsStoppedText(fullStorageReason_));
  }
  jobs_.RefreshDestinations();  // the files just written take the names they showed
  emit BatchFinished();
}

bool TBatchDriver::AskQuestion(const std::string& question) {
  return UiServices().Message("Warning", question, TMsgIcon::Question, {TMsgButton::Yes, TMsgButton::No}) ==
         TMsgButton::Yes;
}

void TBatchDriver::AdoptPlan() {
  taskToItem_.assign(size_t(plan_.TaskCount()), -1);
  lastProgress_.assign(size_t(plan_.TaskCount()), std::nullopt);
  jobEnds_ = TJobEnds();
  retries_.clear();
  for (const TPlannedJob& job : plan_.Jobs()) {
    // The list's records take the zoom mode the conversion uses.
    if (TlvFilesRecord* record = jobs_.Record(job.ListIndex)) record->ZoomMode = job.Record.ZoomMode;
    if (job.Task < 0 || job.Task >= int(taskToItem_.size())) {
      jobs_.SetStatus(job.ListIndex, {TJobState::Failed, job.OutputFile, false, job.Error});
      MarkFailed(job.ListIndex, job.Error);
      continue;
    }
    taskToItem_[size_t(job.Task)] = job.ListIndex;
    if (job.FirstPassTask >= 0) taskToItem_[size_t(job.FirstPassTask)] = job.ListIndex;
    jobs_.SetStatus(job.ListIndex, {TJobState::Converting, job.OutputFile, job.OutputCreated, {}});
  }
}

void TBatchDriver::ConverterProgress(const TProgressInfo& info) {
  if (info.TaskIndex >= 0 && info.TaskIndex < int(lastProgress_.size())) lastProgress_[size_t(info.TaskIndex)] = info;
  const int row = RowOfTask(info.TaskIndex);
  QTreeWidgetItem* item = row >= 0 ? view_.topLevelItem(row) : nullptr;
  const int percent = ProgressPercent(info.CurrentDuration, info.TotalDuration);
  // With an unknown length the time is shown without a percentage.
  if (percent >= 0) {
    if (progress_) progress_->SetPosition(percent);
    if (item) item->setText(TJobListView::colProgress, QString::number(percent) + QLatin1Char('%'));
  }
  if (!progress_) return;
  const std::string source = item ? item->text(TJobListView::colSource).toStdString() : std::string();
  const TProgressTexts t = MakeProgressTexts(info.CurrentDuration, info.TotalDuration, info.CurrentSize,
                                             info.TaskIndex, converter_.TaskCount(), source);
  progress_->SetTexts(QString::fromStdString(t.time), QString::fromStdString(t.length),
                      QString::fromStdString(t.size), QString::fromStdString(t.progress),
                      QString::fromStdString(t.file));
}

void TBatchDriver::ConverterPreviewBitmap(const TPreviewInfo& info) {
  if (!info.Bitmap || !previewBitmap_) return;
  const TBitmap& from = *info.Bitmap;
  if (from.Width() <= 0 || from.Height() <= 0) return;
  std::lock_guard lock(previewBitmap_->CanvasLock());
  previewBitmap_->SetSize(from.Width(), from.Height());
  const int rowBytes = from.Width() * 3;
  for (int y = 0; y < from.Height(); ++y) std::memcpy(previewBitmap_->Row(y), from.Row(y), size_t(rowBytes));
}

void TBatchDriver::ConverterTerminate(const TTerminateInfo& info) {
  // A full output folder stops the jobs after this one before they start: the stop is
  // asked for here, on the notification thread, before the next task gets far.
  if (info.TaskIndex >= 0 && info.Exception && FailureStopsBatch(info.ExceptionMsg) &&
      !stopForFullStorage_.exchange(true))
    converter_.Stop(false);
  // Delivered on a notification thread: the updates are handed to the main thread in
  // their order, without making this thread wait for it.
  QMetaObject::invokeMethod(
      this,
      [this, info] {
        if (info.TaskIndex < 0) BatchTerminated();
        else TaskTerminated(info);
      },
      Qt::QueuedConnection);
}

void TBatchDriver::TaskTerminated(const TTerminateInfo& info) {
  const int row = RowOfTask(info.TaskIndex);
  QTreeWidgetItem* item = row >= 0 ? view_.topLevelItem(row) : nullptr;
  const std::optional<TJobEnd> end =
      jobEnds_.TaskEnded(plan_, info.TaskIndex, info.Finished, info.Exception, info.ExceptionMsg);
  if (!end) return;
  const QString source = item ? item->text(TJobListView::colSource) : QString();
  if (end->Retry) {
    // Converted again once this batch is over.
    retries_.push_back(*end->Retry);
    emit LogLine(source + QStringLiteral(": ") + QString::fromStdString(end->RetryText));
    return;
  }
  SetJobStatus(info.TaskIndex, end->State, end->Error);
  if (end->State == TJobState::Finished) {
    ++converted_;
    if (item) item->setText(TJobListView::colProgress, QStringLiteral("100%"));
    if (progress_) progress_->SetPosition(100);
    // What the size mode stepped down to fit is said with the result.
    if (const TPlannedJob* job = plan_.JobOfTask(info.TaskIndex); job && !job->SizeNote.empty()) {
      if (item) item->setToolTip(TJobListView::colProgress, QString::fromStdString(job->SizeNote));
      emit LogLine(source + QStringLiteral(": ") + QString::fromStdString(job->SizeNote));
    }
    // The last task of the plan has finished: the last pass of the last job that could be
    // planned. Jobs that could not be planned have no task and do not hold back the
    // after-batch actions, wherever they stand in the list; two-pass jobs have two tasks.
    // Jobs still to be converted again hold them back until their own batch ends.
    if (info.TaskIndex + 1 == plan_.TaskCount() && retries_.empty() && progress_) {
      progress_->CloseQuestion();
      if (progress_->OpenFolderAfterConversion()) {
        const TSettings settings(global_.SettingsFileName());
        OpenFolderOrShowPath(settings.OutPutDir());
      }
      if (progress_->ShutDownAfterConversion()) UiServices().PowerOff();
    }
    return;
  }
  // A task that ended with an error says why; a stopped one how much its output holds.
  if (end->State == TJobState::Failed) {
    MarkFailed(row, end->Error);
    if (fullStorageReason_.empty() && FailureStopsBatch(end->Error)) fullStorageReason_ = end->Error;
  } else {
    MarkStopped(info.TaskIndex);
  }
}

void TBatchDriver::SetJobStatus(int taskIndex, TJobState state, const std::string& reason) {
  if (const TPlannedJob* job = plan_.JobOfTask(taskIndex))
    jobs_.SetStatus(job->ListIndex, {state, job->OutputFile, job->OutputCreated, reason});
}

void TBatchDriver::MarkFailed(int row, const std::string& reason) {
  ++failed_;
  QTreeWidgetItem* item = view_.topLevelItem(row);
  if (!item) return;
  item->setText(TJobListView::colProgress, QStringLiteral("Failed"));
  item->setToolTip(TJobListView::colProgress, QString::fromStdString(reason));
  emit LogLine(item->text(TJobListView::colSource) + QStringLiteral(": conversion failed: ") +
               QString::fromStdString(reason));
}

void TBatchDriver::MarkStopped(int taskIndex) {
  ++stopped_;
  QTreeWidgetItem* item = view_.topLevelItem(RowOfTask(taskIndex));
  if (!item || taskIndex >= int(lastProgress_.size())) return;
  const std::optional<TProgressInfo>& last = lastProgress_[size_t(taskIndex)];
  item->setText(TJobListView::colProgress, QStringLiteral("Stopped"));
  item->setToolTip(TJobListView::colProgress,
                   QString::fromStdString(!fullStorageReason_.empty()
                                              ? RemainingJobsStoppedText(fullStorageReason_)
                                              : StoppedJobText(last.has_value(), last ? last->CurrentDuration : 0,
                                                               last ? last->TotalDuration : -1)));
}

std::string TBatchDriver::SummaryText() const { return BatchSummaryText(converted_, failed_, stopped_); }

bool TBatchDriver::StartRetries() {
  if (retries_.empty()) return false;
  std::vector<TBatchJob> retries = std::move(retries_);
  if (stopRequested_ || stopping_ || stopForFullStorage_) {
    // The batch was stopped: the jobs whose file was removed stop with it.
    for (const TBatchJob& job : retries) {
      jobs_.SetStatus(job.ListIndex, {TJobState::Stopped, {}, false, {}});
      ++stopped_;
      if (QTreeWidgetItem* item = view_.topLevelItem(job.ListIndex))
        item->setText(TJobListView::colProgress, QStringLiteral("Stopped"));
    }
    return false;
  }
  converter_.ClearTasks();
  const TSettings settings(global_.SettingsFileName());
  TOutputNamer namer(settings);
  plan_ = PlanBatch(converter_, TProfileStore(global_), formatCode_, std::move(retries), namer, AskQuestion);
  AdoptPlan();
  if (converter_.TaskCount() == 0) return false;
  converter_.StartTask(1);
  return true;
}

void TBatchDriver::BatchTerminated() {
  plan_.RemovePassLogs();
  // Size jobs whose file came out too large are converted again, in a batch of their own.
  if (StartRetries()) return;
  finalReceived_ = true;
  if (finalLoop_) finalLoop_->quit();
  SetButtonsEnabled(true);
  if (stopping_) {
    clearAfterStop_ = true;
  } else {
    converter_.ClearTasks();
  }
  if (progress_ && progress_->isVisible()) progress_->CloseAtBatchEnd();
}

}  // namespace vemaro
