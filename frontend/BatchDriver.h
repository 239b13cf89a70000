#pragma once
// The batch driver: Start turns the checked rows into converter tasks and shows the
// progress window, which starts them one at a time. The converter's handlers update
// the list and the progress window, paint adjustments and watermarks onto every frame
// of a job that needs it, keep the last encoded frame for the preview, and at the end
// of the batch restore the main window, open the output folder or switch the computer
// off as the progress window's check boxes ask. The batch runs on the planner's copies
// of the checked jobs' records, so the tasks' threads never read the job list.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/GlobalObject.h"
#include "engine/convert/ConverterEvents.h"
#include "engine/core/Bitmap.h"
#include "frontend/ProgressWindow.h"
#include "frontend/logic/BatchPlanner.h"

class QEventLoop;
class QWidget;

namespace vemaro {

class TConverter;
class TJobList;
class TJobListView;

class TBatchDriver : public QObject {
  Q_OBJECT
 public:
  TBatchDriver(TJobListView& view, TJobList& jobs, TConverter& converter, const TGlobalObject& global,
               QWidget* mainWindow);
  ~TBatchDriver() override;

  // Creates the conversion preview bitmap when the main window is first shown.
  void WindowShown();
  // The Start button: returns when the progress window has closed.
  void Start();
  bool Running() const { return running_; }
  // At exit: handlers detached, converter stopped with wait, bitmap and map released.
  void ShutDown();

  const std::vector<int>& TaskToItem() const { return taskToItem_; }
  TfrmProgress* ProgressWindow() const { return progress_; }
  const TBitmap* PreviewBitmap() const { return previewBitmap_.get(); }
  // "3 converted, 1 failed, 1 stopped" for the last batch.
  std::string SummaryText() const;

  // The converter's handlers.
  void ConverterProgress(const TProgressInfo& info);
  void ConverterPreviewBitmap(const TPreviewInfo& info);
  void ConverterTerminate(const TTerminateInfo& info);

 signals:
  void BatchStarting();
  void BatchFinished();
  // A line for the main window's hidden log (why a job failed).
  void LogLine(const QString& line);

 private:
  void AttachHandlers();
  void DetachHandlers();
  void TaskTerminated(const TTerminateInfo& info);
  void BatchTerminated();
  // The builder's question, asked in a message box.
  static bool AskQuestion(const std::string& question);
  // Takes plan_'s jobs into the list and the task map; the jobs that could not start fail.
  void AdoptPlan();
  // Plans and starts the size jobs to be converted again; false when there are none (or
  // the batch was stopped, which stops them too).
  bool StartRetries();
  void StopAndWait();
  int RowOfTask(int taskIndex) const;
  // Where the job of a task stands, kept in the job list.
  void SetJobStatus(int taskIndex, TJobState state, const std::string& reason);
  // The row's progress cell says "Failed", its tooltip and the hidden log the reason.
  void MarkFailed(int row, const std::string& reason);
  // The row's progress cell says "Stopped", its tooltip how much the output holds.
  void MarkStopped(int taskIndex);
  void SetButtonsEnabled(bool enabled);

  TJobListView& view_;
  TJobList& jobs_;
  TConverter& converter_;
  const TGlobalObject& global_;
  QWidget* mainWindow_;
  QPointer<TfrmProgress> progress_;
  std::unique_ptr<TBitmap> previewBitmap_;
  // Replaced only at Start, while no task runs; the tasks' hooks read it.
  TBatchPlan plan_;
  std::vector<int> taskToItem_;
  int formatCode_ = -1;  // the batch's profile
  // Main thread: how the plan's jobs end, and the size jobs to convert again.
  TJobEnds jobEnds_;
  std::vector<TBatchJob> retries_;
  bool stopRequested_ = false;  // main thread: the user stopped this batch
  // The last progress report of each task (main thread).
  std::vector<std::optional<TProgressInfo>> lastProgress_;
  int converted_ = 0, failed_ = 0, stopped_ = 0;  // jobs of the last batch
  // The failure that stopped the rest of the batch (a full output folder), main thread;
  // the notification thread's note that it has asked the converter to stop for it.
  std::string fullStorageReason_;
  std::atomic<bool> stopForFullStorage_{false};
  bool running_ = false;
  bool stopping_ = false;
  bool clearAfterStop_ = false;
  bool finalReceived_ = false;
  // The loop Start waits in, after the progress window closed, for the final notification.
  QEventLoop* finalLoop_ = nullptr;
  static constexpr int kFinalNotificationDeadlineMs = 30000;
};

}  // namespace vemaro
