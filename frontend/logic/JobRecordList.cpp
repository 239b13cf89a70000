/*
 * Index-checked access to a vector of entries, each pairing a record with its check mark and
 * status. An index outside 0..Count()-1 reads as null or false, and writes to it do nothing.
 * CheckedJobs turns the checked rows into batch jobs that carry their row index and a copy of the
 * record.
 */
#include "frontend/logic/JobRecordList.h"

#include <algorithm>

namespace vemaro {

TlvFilesRecord* TJobRecordList::Record(int index) { return Valid(index) ? &entries_[size_t(index)].record : nullptr; }

const TlvFilesRecord* TJobRecordList::Record(int index) const {
  return Valid(index) ? &entries_[size_t(index)].record : nullptr;
}

bool TJobRecordList::Checked(int index) const { return Valid(index) && entries_[size_t(index)].checked; }

void TJobRecordList::SetChecked(int index, bool checked) {
  if (Valid(index)) entries_[size_t(index)].checked = checked;
}

const TJobStatus* TJobRecordList::Status(int index) const {
  return Valid(index) ? &entries_[size_t(index)].status : nullptr;
}

void TJobRecordList::SetStatus(int index, TJobStatus status) {
  if (Valid(index)) entries_[size_t(index)].status = std::move(status);
}

// The one-argument form marks the record checked and gives it a default status, Waiting with no
// output.
void TJobRecordList::Append(TlvFilesRecord record) { Append(std::move(record), true, {}); }

void TJobRecordList::Append(TlvFilesRecord record, bool checked, TJobStatus status) {
  entries_.push_back({std::move(record), checked, std::move(status)});
}

void TJobRecordList::Remove(int index) {
  // Erasing shifts every later row down by one, so a ListIndex taken from an earlier CheckedJobs
  // points to a different row afterwards.
  if (Valid(index)) entries_.erase(entries_.begin() + index);
}

bool TJobRecordList::ContainsSource(const std::string& file) const {
  // The comparison is exact: "A.mp4" and "a.mp4" count as different sources.
  return std::any_of(entries_.begin(), entries_.end(), [&](const TEntry& e) { return e.record.SourceFile == file; });
}

int TJobRecordList::CheckedCount() const {
  return int(std::count_if(entries_.begin(), entries_.end(), [](const TEntry& e) { return e.checked; }));
}

std::vector<TBatchJob> TJobRecordList::CheckedJobs() const {
  std::vector<TBatchJob> jobs;
  // ListIndex is the row's position at the time of the call. For example, with rows 0 and 2
  // checked, the jobs are {0, copy} and {2, copy}.
  for (int i = 0; i < Count(); ++i)
    if (entries_[size_t(i)].checked) jobs.push_back({i, entries_[size_t(i)].record});
  return jobs;
}

}  // namespace vemaro
