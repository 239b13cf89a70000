#pragma once
// The job list's operations: adding files (file dialog or dropped files, probed through
// the converter; folders, duplicates and unreadable files left out), removing the
// selected row and clearing the list. Each row owns its job record.
#include <QObject>
#include <QTreeWidgetItem>
#include <string>
#include <vector>

#include "settings/GlobalObject.h"
#include "frontend/logic/JobRecord.h"

namespace vemaro {

class TConverter;
class TJobListView;

// A list row and the job record it owns.
class TJobItem : public QTreeWidgetItem {
 public:
  explicit TJobItem(TlvFilesRecord record) : record_(std::move(record)) {}
  TlvFilesRecord& Record() { return record_; }

 private:
  TlvFilesRecord record_;
};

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

  int Count() const;
  // The job record of a row, null for a row that does not exist.
  TlvFilesRecord* Record(int row) const;
  TJobItem* Item(int row) const;
  // The focused row's source file, empty when there is none.
  std::string SelectedSource() const;

 signals:
  void ListChanged();

 private:
  bool LoadLibraries();

  TJobListView& view_;
  TConverter& converter_;
  const TGlobalObject& global_;
};

}  // namespace vemaro
