#pragma once
// The main window (TfrmMain): the top bar with its pop-up menus, the job list with its
// buttons, the format picker, the output folder, the preview panel and the batch
// driver. It owns the application object and the converter; closing it asks first
// and then shuts everything down in order.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "settings/GlobalObject.h"
#include "settings/Settings.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vemaro {

class TBatchDriver;
class TConverter;
class TFormatPicker;
class TJobList;
class TJobListKeeper;
class TJobListView;
class TPreviewPanel;
class TfrmFileInfo;
class TfrmPreference;
class TfrmSettings;
struct TlvFilesRecord;

class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  TfrmMain();
  ~TfrmMain() override;

  TGlobalObject& Global() { return *global_; }
  TSettings Settings() const { return TSettings(global_->SettingsFileName()); }
  // Lines that are never shown: library load errors, the player's file descriptions,
  // why a job failed.
  const QStringList& HiddenLog() const { return hiddenLog_; }

  TJobListView* JobListView() const { return jobListView_; }
  TJobList& Jobs() const { return *jobs_; }
  TBatchDriver& Batch() const { return *batch_; }
  TConverter& Converter() const { return *converter_; }
  TFormatPicker* Picker() const { return picker_; }
  TPreviewPanel* Preview() const { return preview_; }
  QMenu* FileMenu() const { return mnuFile_; }
  QMenu* EditMenu() const { return mnuEdit_; }
  QMenu* HelpMenu() const { return mnuHelp_; }

  // The operations behind the buttons and menu entries.
  void AddFiles();
  // At start-up, once shown: brings back the job list kept on disk (after a crash it
  // asks first) and keeps every change of the list from then on.
  void RestoreJobList();
  TJobListKeeper& JobListKeeper() const { return *keeper_; }
  // Adds the files named on the command line (relative to the current folder).
  void AddFilesFromArguments(const QStringList& arguments);
  void RemoveFile();
  void ClearFiles();
  void Start();
  void OpenSettingsDialog(bool saveExpansionFirst);
  void OpenPreferences();
  void OpenFileInformation();
  // The editors, for the selected row (the first when none is); each stops the preview.
  void OpenTrimEditor();
  void OpenCropEditor();
  void OpenTracksEditor();
  void OpenWatermarkEditor();
  void OpenAbout();
  void BrowseOutputFolder();
  void OpenOutputFolder();
  // After a batch: its summary in the status line, and, when the window is not the
  // active one, in a desktop notification that offers to open the output folder.
  void ReportBatchEnd();
  // Enables the Edit menu's entries for the list's state (done whenever it opens).
  void UpdateEditMenu();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildTopBar(QVBoxLayout* layout);
  void BuildMenus();
  void BuildBody(QVBoxLayout* layout);
  // Opens at the size the content asks for, within the screen.
  void SizeForContent();
  void UpdateButtons();
  TlvFilesRecord* JobToEdit();
  void RunEditor(const std::function<void(TlvFilesRecord& job, int row)>& edit);
  void ShowOutputFolder();
  void ShutDown();

  std::unique_ptr<TGlobalObject> global_;
  std::unique_ptr<TConverter> converter_;
  QStringList hiddenLog_;
  bool shutDown_ = false;

  QLabel* lblTitle_ = nullptr;
  QPushButton* btnMenuFile_ = nullptr;
  QPushButton* btnMenuEdit_ = nullptr;
  QPushButton* btnMenuPreference_ = nullptr;
  QPushButton* btnMenuHelp_ = nullptr;
  QPushButton* btnMenuWebsite_ = nullptr;
  QMenu* mnuFile_ = nullptr;
  QMenu* mnuEdit_ = nullptr;
  QMenu* mnuHelp_ = nullptr;

  TJobListView* jobListView_ = nullptr;  // the conversion list ("lvFIles")
  QPushButton* btnAdd_ = nullptr;
  QPushButton* btnRemove_ = nullptr;
  QPushButton* btnClear_ = nullptr;
  QPushButton* btnEdit_ = nullptr;
  QToolButton* btnSettings_ = nullptr;
  QPushButton* btnStart_ = nullptr;
  QPushButton* btnStartBelow_ = nullptr;
  TFormatPicker* picker_ = nullptr;
  QPushButton* btnOptions_ = nullptr;
  QLineEdit* edtOutput_ = nullptr;
  QPushButton* btnBrows_ = nullptr;
  QPushButton* btnOpen_ = nullptr;
  TPreviewPanel* preview_ = nullptr;
  QLabel* lblStatus_ = nullptr;  // what the last Add left out, the last batch's summary

  std::unique_ptr<TJobList> jobs_;
  std::unique_ptr<TJobListKeeper> keeper_;
  std::unique_ptr<TBatchDriver> batch_;
  QPointer<TfrmPreference> preferences_;
  QPointer<TfrmSettings> settingsDialog_;
  QPointer<TfrmFileInfo> fileInfo_;
};

}  // namespace vemaro
