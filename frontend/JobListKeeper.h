#pragma once
// Keeps the main window's job list on disk while the program runs (TJobListStateFile)
// and brings it back at the next start: after a crash, a kill or a power cut it offers
// to restore the list; after a normal exit the list comes back only when the
// preference "Keep the job list between runs" is on. Every change of the list is
// written, the changes of one pass of the event loop together. A state file that
// cannot be read is set aside with a message. While another running program holds
// the file, this one keeps nothing. Main thread only.
#include <QObject>
#include <string>

#include "frontend/logic/JobListState.h"
#include "settings/GlobalObject.h"

namespace vemaro {

class TJobList;

class TJobListKeeper : public QObject {
  Q_OBJECT
 public:
  // The state file in `folder` (the user's state folder when empty).
  TJobListKeeper(TJobList& jobs, const TGlobalObject& global, std::string folder = {});
  ~TJobListKeeper() override;

  // At start-up, once the window shows: restores the list as the rules say, then
  // keeps every change.
  void Start();
  // At a normal exit: the list is written as closed when it is to be kept, else the
  // file goes. Jobs a batch still held count as stopped.
  void Close();
  // Writes the list now.
  void Save();
  const TJobListStateFile& File() const { return file_; }

 signals:
  // A line for the main window's hidden log (a write that failed).
  void LogLine(const QString& line);

 private:
  void ScheduleSave();

  TJobList& jobs_;
  const TGlobalObject& global_;
  TJobListStateFile file_;
  bool keeping_ = false;
  bool savePending_ = false;
  std::string lastWriteError_;
};

}  // namespace vemaro
