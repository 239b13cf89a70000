#pragma once
// The job list's operations: adding files (file dialog or dropped files, probed through
// the converter; folders, duplicates and unreadable files left out and named with their
// reason in a status line), removing the
// selected row and clearing the list. The records live in a TJobRecordList, one per
// row of the list widget and in the same order; the rows' check boxes are copied into
// it as they change.
#include <QObject>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "settings/GlobalObject.h"
#include "settings/Settings.h"
#include "frontend/logic/JobRecordList.h"
#include "frontend/logic/SampleEstimator.h"

namespace vemaro {

class TConverter;
class TJobListView;

// The file dialog's filter in Qt's form, built from the program's list of descriptions
// and patterns; the first entry, every supported media file, is the default.
QString AddFilesDialogFilter();

// The status line for files an Add left out, each with its reason ("2 files not added:
// a.mp4 cannot be read (...); b.mp4 is already in the list"); empty when none was.
std::string LeftOutText(const std::vector<std::string>& reasons);

class TJobList : public QObject {
  Q_OBJECT
 public:
  TJobList(TJobListView& view, TConverter& converter, const TGlobalObject& global);

  // Binds the converter's libraries, asks for files and adds them.
  void AddFilesWithDialog();
  // Adds files as the dialog's selection would (dropped files take this way too).
  void AddFiles(const std::vector<std::string>& files);
  void RemoveSelected();
  void Clear();
  // Replaces the rows with a list read back from disk: records, check marks and
  // where each job stands, without opening the files again.
  void Restore(const TJobRecordList& records);
  // The editors changed a row's record; a batch changed where a job stands.
  void RecordEdited(int row);
  void SetStatus(int row, TJobStatus status);
  // Names every row's destination again, as an Add would now (a run that wrote
  // STEM_(new).EXT makes the next one STEM_(new_1).EXT); called when a batch ends.
  void RefreshDestinations();
  // The "Estimated Size" column of every row, for the current profile and its choices
  // (the profile or its settings changed). A quality-mode job's estimate comes from a
  // sample encode on a worker (SampleEstimator.h) and shows, marked "~", when it is done.
  void RefreshEstimates();
  // While a batch converts no sample encode runs; the one running stops and starts again
  // afterwards.
  void HoldEstimates(bool held);
  // The Tracks cell of a row: what the track choice gives (TrackSummary).
  void ShowTracks(int row, const std::string& text);

  int Count() const { return records_.Count(); }
  // The job record of a row, null for a row that does not exist.
  TlvFilesRecord* Record(int row) { return records_.Record(row); }
  const TJobRecordList& Records() const { return records_; }
  // The focused row's source file, empty when there is none.
  std::string SelectedSource() const;

 signals:
  void ListChanged();
  // Rows added, removed or cleared, a check mark, an edit or a job's status changed.
  void JobsChanged();
  // After every Add: the files left out and why (LeftOutText), empty when none was.
  void AddResult(const QString& leftOut);

 private:
  bool LoadLibraries();
  void RowCheckChanged(int row);
  // A row showing the record; checked as given; `tracks` is its Tracks cell.
  void AppendRow(const TlvFilesRecord& record, bool checked, const std::string& tracks);
  // "." + the current profile's extension: the suffix of every destination name.
  std::string DestinationSuffix(const TSettings& settings) const;
  // The row's "Estimated Size" cell for the current profile.
  void ShowEstimate(int row);
  // Asks the worker for the row's sample estimate, replacing any earlier request.
  void RequestSample(int row, int formatCode);
  // A sample estimate is done (main thread): its row shows it unless it was replaced.
  void SampleDone(const TSampleResult& result);
  void CancelSample(const std::string& source);

  TJobListView& view_;
  TConverter& converter_;
  const TGlobalObject& global_;
  TJobRecordList records_;
  // Main thread: the stamp of each source's latest sample request, and the next stamp.
  std::map<std::string, uint64_t> sampleStamps_;
  uint64_t nextSampleStamp_ = 0;
  bool estimatesHeld_ = false;
  std::unique_ptr<TSampleEstimator> samples_;  // made at the first request
};

}  // namespace vemaro
