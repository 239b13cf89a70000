/*
 * Builds a modal folder picker over a file-system model that lists only folders and drives, with
 * one visible name column. Execute clears the result, preselects the initial folder or the home
 * folder, and runs the dialog loop. Ok stores the current folder, Cancel empties it, and the Ok
 * button follows the tree's current index through the selection model's currentChanged signal.
 */
#include "frontend/DirectoryChooser.h"

#include <QDir>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "settings/UiServices.h"
#include "frontend/OpticalMedia.h"

namespace vemaro {

TfmDirectory::TfmDirectory(QWidget* parent)
    : QDialog(parent),
      model_(new QFileSystemModel(this)),
      tree_(new QTreeView(this)),
      ok_(new QPushButton(QStringLiteral("Ok"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
  setObjectName(QStringLiteral("fmDirectory"));
  setWindowTitle(QStringLiteral("Browse"));
  setFixedSize(322, 351);
  // NoDotAndDotDot keeps the . and .. entries out of each folder's children.
  model_->setFilter(QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot);
  model_->setRootPath(QDir::rootPath());
  tree_->setObjectName(QStringLiteral("tvFolders"));
  tree_->setModel(model_);
  // Column 0 is the name; the size, type and date columns the model adds are hidden.
  for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
  tree_->header()->hide();
  tree_->setRootIndex(model_->index(QDir::rootPath()));
  ok_->setObjectName(QStringLiteral("btnOk"));
  cancel_->setObjectName(QStringLiteral("btnCancel"));
  auto* label = new QLabel(QStringLiteral("Please select an output directory:"), this);
  label->setObjectName(QStringLiteral("lblPrompt"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(tree_, 1);
  layout->addLayout(buttons);
  // The tree has a selection model only after setModel, so this connection must come after it.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateOkButton(); });
  connect(ok_, &QPushButton::clicked, this, &TfmDirectory::OkClick);
  connect(cancel_, &QPushButton::clicked, this, &TfmDirectory::CancelClick);
}

std::string TfmDirectory::Execute(const std::string& initialFolder) {
  // Cleared first so a chooser reused after an earlier Ok returns empty when it is closed by the
  // title bar.
  result_.clear();
  QString start = QString::fromStdString(initialFolder);
  if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
  SelectFolder(start);
  exec();
  return result_;
}

void TfmDirectory::SelectFolder(const QString& folder) {
  // When the model gives no valid index for the folder, the tree's current entry is left
  // unchanged.
  const QModelIndex index = model_->index(QDir::cleanPath(folder));
  if (index.isValid()) {
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
  }
  UpdateOkButton();
}

QString TfmDirectory::SelectedFolder() const {
  const QModelIndex index = tree_->currentIndex();
  return index.isValid() ? model_->filePath(index) : QString();
}

void TfmDirectory::UpdateOkButton() {
  // Every entry of this tree is a folder: Ok needs only a selection.
  ok_->setEnabled(tree_->currentIndex().isValid());
}

void TfmDirectory::OkClick() {
  result_ = SelectedFolder().toStdString();
  // The result is emptied before the message so that, if the user then cancels or closes the
  // chooser, Execute returns nothing.
  if (!result_.empty() && IsOnOpticalMedia(result_)) {
    result_.clear();
    UiServices().Message(QGuiApplication::applicationDisplayName().toStdString(),
                         "Output folder cannot be located on a CD-ROM. Please select another folder.",
                         TMsgIcon::Information, {TMsgButton::Ok});
    return;
  }
  accept();
}

void TfmDirectory::CancelClick() {
  result_.clear();
  reject();
}

}  // namespace vemaro
