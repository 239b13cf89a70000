#pragma once
// The folder chooser (caption "Browse"): a tree of the file system's folders with Ok
// and Cancel. Ok refuses a folder on an optical disc and keeps the chooser open.
#include <QDialog>
#include <string>

class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace vemaro {

class TfmDirectory : public QDialog {
  Q_OBJECT
 public:
  explicit TfmDirectory(QWidget* parent = nullptr);

  // Shows the chooser modally with initialFolder selected (the home folder when it
  // does not exist); returns the chosen folder, empty when nothing was chosen.
  std::string Execute(const std::string& initialFolder);
  // The chosen folder after the chooser closed.
  const std::string& Result() const { return result_; }

  // Selects a folder in the tree (as a click would) and updates the Ok button.
  void SelectFolder(const QString& folder);
  QString SelectedFolder() const;

 private:
  void UpdateOkButton();
  void OkClick();
  void CancelClick();

  QFileSystemModel* model_;
  QTreeView* tree_;
  QPushButton* ok_;
  QPushButton* cancel_;
  std::string result_;
};

}  // namespace vemaro
