#pragma once
// The job list's operations: adding files (file dialog or dropped files, probed through
// the converter; folders, duplicates and unreadable files left out), removing the
// selected row and clearing the list. The records live in a TJobRecordList, one per
// row of the list widget and in the same order; the rows' check boxes are copied into
// it as they change.
#include <QObject>
#include <string>
#include <vector>

#include "settings/GlobalObject.h"
#include "frontend/logic/JobRecordList.h"

namespace vemaro {

class TConverter;
class TJobListView;

// The file dialog's filter in Qt's form, built from the program's list of descriptions
// and patterns.
QString AddFilesDialogFilter();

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

  int Count() const { return records_.Count(); }
  // The job record of a row, null for a row that does not exist.
  TlvFilesRecord* Record(int row) { return records_.Record(row); }
  const TJobRecordList& Records() const { return records_; }
  // The focused row's source file, empty when there is none.
  std::string SelectedSource() const;

 signals:
  void ListChanged();

 private:
  bool LoadLibraries();
  void RowCheckChanged(int row);

  TJobListView& view_;
  TConverter& converter_;
  const TGlobalObject& global_;
  TJobRecordList records_;
};

}  // namespace vemaro
