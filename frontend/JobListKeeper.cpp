/*
 * Restores the job list from a state file at start and writes every later change back. Start takes
 * the file, decides from the saved running flag and the preference whether to restore, and then
 * turns on keeping. JobsChanged calls ScheduleSave, which collects the changes of one event-loop
 * pass into one Save. Close ends keeping and writes the list a last time or removes the file.
 */
#include "frontend/JobListKeeper.h"

#include <QTimer>

#include "frontend/JobList.h"
#include "settings/Settings.h"
#include "settings/UiServices.h"

namespace vemaro {

TJobListKeeper::TJobListKeeper(TJobList& jobs, const TGlobalObject& global, std::string folder)
    : jobs_(jobs), global_(global), file_(std::move(folder)) {
  connect(&jobs_, &TJobList::JobsChanged, this, &TJobListKeeper::ScheduleSave);
}

TJobListKeeper::~TJobListKeeper() = default;

void TJobListKeeper::Start() {
  // When the file cannot be acquired, keeping_ stays false, so later changes, Save and Close do
  // nothing.
  if (keeping_ || !file_.Acquire()) return;
  if (file_.Exists()) {
    try {
      TJobListState state = file_.Read();
      const bool crashed = state.Running;
      const bool restore =
          state.Jobs.Count() > 0 &&
          (crashed ? UiServices().Message("Warning", RestoreQuestionText(state.Jobs.Count()), TMsgIcon::Question,
                                          {TMsgButton::Yes, TMsgButton::No}) == TMsgButton::Yes
                   : TSettings(global_.SettingsFileName()).KeepJobList());
      if (restore) {
        // Jobs the read state shows as interrupted are recovered before the list takes the
        // records.
        RecoverInterruptedJobs(state.Jobs);
        jobs_.Restore(state.Jobs);
      }
    } catch (const TJobListStateError& e) {
      const std::string newName = file_.SetAside();
      // An empty name from SetAside means the file stayed where it was, so the message names the
      // file itself.
      ShowWarning(SetAsideText(e.what(), newName.empty() ? file_.FileName() : newName));
    }
  }
  keeping_ = true;
  // The list is written at once, restored or not.
  Save();
}

void TJobListKeeper::ScheduleSave() {
  if (!keeping_ || savePending_) return;
  savePending_ = true;
  // With a zero delay the lambda runs after the current event-loop pass. Save and Close clear
  // savePending_, so a save that already happened is not repeated.
  QTimer::singleShot(0, this, [this] {
    if (savePending_) Save();
  });
}

void TJobListKeeper::Save() {
  savePending_ = false;
  if (!keeping_) return;
  const std::string error = file_.Write(jobs_.Records(), true);
  // A failing write is noted once, not at every change.
  if (!error.empty() && error != lastWriteError_)
    emit LogLine(QStringLiteral("The job list cannot be saved: ") + QString::fromStdString(error));
  // A successful write clears the error, so a later failure with the same text is logged again.
  lastWriteError_ = error;
}

void TJobListKeeper::Close() {
  if (!keeping_) return;
  keeping_ = false;
  savePending_ = false;
  if (!TSettings(global_.SettingsFileName()).KeepJobList()) {
    file_.Remove();
    return;
  }
  TJobRecordList jobs = jobs_.Records();
  for (int i = 0; i < jobs.Count(); ++i) {
    TJobStatus status = *jobs.Status(i);
    if (status.State != TJobState::Converting) continue;
    // A copy is changed, so the shown list keeps its statuses.
    status.State = TJobState::Stopped;
    jobs.SetStatus(i, status);
  }
  file_.Write(jobs, false);
}

}  // namespace vemaro
