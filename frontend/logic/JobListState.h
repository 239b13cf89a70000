#pragma once
// The main window's job list kept on disk, so that a crash, a kill or a power cut
// loses nothing: every record with its check mark, edits and status, written as JSON
// to a temporary file that then replaces the state file (a reader sees the old list
// or the new one, never a mix). The file also says whether the program that wrote it
// is still running: a file that says so at start-up was left by a program that ended
// without closing. One program at a time owns the file (a lock beside it).
// Plain logic, no widgets; used from the main thread only.
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/logic/JobRecordList.h"

namespace vemaro {

// A state file that is not a job list this program can read: damaged, cut short,
// from another program or a newer version. The text says what is wrong.
class TJobListStateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TJobListState {
  TJobRecordList Jobs;
  bool Running = false;  // written by a program that had not closed yet
};

// The list as the state file's text, and back. Reading throws TJobListStateError for
// anything but a whole job list of this program; values out of their range count.
std::string JobListStateText(const TJobRecordList& jobs, bool running);
TJobListState ParseJobListState(const std::string& text);

// After a program ended without closing: every job its batch had taken is waiting
// again, and the output file that batch had created for it (and only such a file) is
// removed. Returns the files removed.
std::vector<std::string> RecoverInterruptedJobs(TJobRecordList& jobs);

// "$XDG_STATE_HOME/vemaro/", else "$HOME/.local/state/vemaro/".
std::string JobListStateFolder();

class TJobListStateFile {
 public:
  // The file "joblist.json" in `folder` (JobListStateFolder() when empty).
  explicit TJobListStateFile(std::string folder = {});
  ~TJobListStateFile();
  TJobListStateFile(const TJobListStateFile&) = delete;
  TJobListStateFile& operator=(const TJobListStateFile&) = delete;

  const std::string& FileName() const { return file_; }
  // Takes the lock that makes this program the file's only user; false when another
  // running program holds it (then this one neither reads nor writes the list).
  bool Acquire();
  bool Acquired() const { return lockFd_ >= 0; }

  bool Exists() const;
  // The file's list; throws TJobListStateError when it cannot be read as one.
  TJobListState Read() const;
  // Replaces the file with this list, atomically. Returns "" or why it failed.
  std::string Write(const TJobRecordList& jobs, bool running) const;
  // Renames a file that could not be read out of the way ("joblist.json.damaged",
  // numbered when that exists) and returns its new name; "" when that failed.
  std::string SetAside() const;
  void Remove() const;

 private:
  std::string folder_;
  std::string file_;
  int lockFd_ = -1;
};

// What the window says about a state file it set aside.
std::string SetAsideText(const std::string& why, const std::string& newName);
// The question asked at start-up after the program ended without closing.
std::string RestoreQuestionText(int jobCount);

}  // namespace vemaro
