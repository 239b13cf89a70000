#pragma once
// The job list's records in row order, each with the check box that makes it a job of
// the next batch. Plain data owned by the front end's job list and used from the main
// thread only; the list widget shows it. A running batch never reads it: the batch
// planner hands each task a copy of its record.
#include <string>
#include <vector>

#include "frontend/logic/JobRecord.h"

namespace vemaro {

// Where a job stands with its batches. Waiting until a batch takes it; Converting
// from the start of the batch that took it until its task ends; then how it ended.
enum class TJobState { Waiting, Converting, Finished, Failed, Stopped };

struct TJobStatus {
  TJobState State = TJobState::Waiting;
  std::string Output;          // the file the last batch wrote or is writing
  bool OutputCreated = false;  // that batch created the file (it did not exist before)
  std::string Reason;          // why it failed

  bool operator==(const TJobStatus&) const = default;
};

// A record handed to a batch: its index in the list and a copy of the record.
struct TBatchJob {
  int ListIndex = -1;
  TlvFilesRecord Record;
  // A size job's try: the first, or a new one after its file came out too large, with
  // the budget cut by SizeBudgetScale.
  int SizeTry = 1;
  double SizeBudgetScale = 1.0;
};

class TJobRecordList {
 public:
  int Count() const { return int(entries_.size()); }
  // Null for an index that does not exist.
  TlvFilesRecord* Record(int index);
  const TlvFilesRecord* Record(int index) const;
  bool Checked(int index) const;
  void SetChecked(int index, bool checked);
  // Null for an index that does not exist.
  const TJobStatus* Status(int index) const;
  void SetStatus(int index, TJobStatus status);

  // A record with its check mark and status (a list read back).
  void Append(TlvFilesRecord record, bool checked, TJobStatus status);

  // New records are checked and waiting.
  void Append(TlvFilesRecord record);
  void Remove(int index);
  void Clear() { entries_.clear(); }

  // Whether a record's source is exactly this path (letter case counts).
  bool ContainsSource(const std::string& file) const;
  int CheckedCount() const;
  // Copies of the checked records, in list order.
  std::vector<TBatchJob> CheckedJobs() const;

 private:
  struct TEntry {
    TlvFilesRecord record;
    bool checked = true;
    TJobStatus status;
  };
  bool Valid(int index) const { return index >= 0 && index < Count(); }

  std::vector<TEntry> entries_;
};

}  // namespace vemaro
