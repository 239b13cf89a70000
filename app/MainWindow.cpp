/*
 * The converter's main window. Its constructor fills the shared global object, installs the
 * application's error display and creates the converter. It then builds the top bar, body and
 * menus, and finally creates the batch driver and the job-list keeper. Signals then tie the job
 * list view, the job list, the preview, the batch driver and the status label together.
 * Construction order matters: the job list needs the converter, the Edit button's handler needs
 * the body's button, and the batch driver needs the list. ShutDown runs once, from a confirmed
 * close or from the destructor, and the destructor frees the dialogs before the converter.
 */
#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AboutBox.h"
#include "app/Application.h"
#include "edit/ui/CropDialog.h"
#include "edit/ui/TrimDialog.h"
#include "edit/ui/WatermarkDialog.h"
#include "settings/FolderRules.h"
#include "settings/UiServices.h"
#include "engine/convert/Converter.h"
#include "engine/core/MediaLoader.h"
#include "frontend/BatchDriver.h"
#include "frontend/FileInfoWindow.h"
#include "frontend/FolderChoice.h"
#include "frontend/JobList.h"
#include "frontend/JobListKeeper.h"
#include "frontend/JobListView.h"
#include "frontend/TracksDialog.h"
#include "frontend/logic/ProbeFacts.h"
#include "frontend/PreferencesDialog.h"
#include "frontend/PreviewPanel.h"
#include "profiles/ui/FormatPicker.h"
#include "profiles/ui/SettingsDialog.h"
#include "player/ui/WidgetHelpers.h"

namespace vemaro {

namespace {

const char* kHelpAddress = "https://vemaro.org/help/";
const char* kWebsiteAddress = "https://vemaro.org/";
const char* kSupportAddress = "https://vemaro.org/support/";
// The background colour of the read-only output-folder box.
const QColor kBoxBackground(246, 247, 248);

// Adds a menu entry; & in the caption marks its accelerator key, and the object name is what
// UpdateEditMenu compares.
QAction* AddEntry(QMenu* menu, const char* caption, const char* name) {
  QAction* a = menu->addAction(QString::fromLatin1(caption));
  a->setObjectName(QString::fromLatin1(name));
  return a;
}

}  // namespace

// global_ is created in the initialiser list because every later step reads it.
TfrmMain::TfrmMain() : QWidget(nullptr), global_(std::make_unique<TGlobalObject>()) {
  setObjectName(QStringLiteral("frmMain"));
  // Creation: the application object and its fields, the application title, the error
  // display, then the media libraries of the preview.
  global_->SetSettingsFileName(AppDataFolder() + "vemaroaviconverter.ini");
  global_->SetProfileFileName(DefaultProfileFileName());
  global_->SetAppName(kProductName);
  // This version text is replaced in showEvent by GetFileVersionText before the title label and
  // the About box use it.
  global_->SetAppVersion(" ver 1.90 ");
  global_->SetWebsiteAddress(kWebsiteAddress);
  global_->SetHelpAddress(kHelpAddress);
  // This replaces the display name that TApplication set, with the title held in global_.
  QApplication::setApplicationDisplayName(QString::fromStdString(global_->AppName()));
  // Instance gives null when the application object is not a TApplication; then no error display
  // is installed.
  if (auto* app = TApplication::Instance()) app->InstallErrorDisplay(global_->AppName());

  // The converter must exist before BuildBody, whose TJobList takes *converter_.
  converter_ = std::make_unique<TConverter>();
  setWindowTitle(QString::fromStdString(global_->AppName()));

  auto* layout = new QVBoxLayout(this);
  BuildTopBar(layout);
  BuildBody(layout);
  // BuildMenus comes after BuildBody because it connects btnEdit_; SizeForContent comes last so
  // the size hint counts every widget.
  BuildMenus();
  SizeForContent();

  // The batch driver and keeper hold references to the view, list and converter, so they follow
  // BuildBody.
  batch_ = std::make_unique<TBatchDriver>(*jobListView_, *jobs_, *converter_, *global_, this);
  keeper_ = std::make_unique<TJobListKeeper>(*jobs_, *global_);
  connect(keeper_.get(), &TJobListKeeper::LogLine, this, [this](const QString& line) { hiddenLog_ << line; });
  // The preview's media libraries; a failure only leaves a line in the hidden log.
  connect(preview_, &TPreviewPanel::LogLine, this, [this](const QString& line) { hiddenLog_ << line; });
  // The libraries load only after the LogLine connection, so their failure lines reach the hidden
  // log.
  preview_->LoadLibraries();
  // The job list's ties to the preview: a double-click plays the row, a click updates
  // Previous and Next, a batch frees the player first.
  connect(jobListView_, &QTreeWidget::itemDoubleClicked, preview_, &TPreviewPanel::PlayFocusedRow);
  connect(jobListView_, &QTreeWidget::itemClicked, preview_, &TPreviewPanel::UpdatePreviousNext);
  // Qt calls slots in connection order, so on BatchStarting the preview stops before estimates are
  // held and before the output folder is shown.
  connect(batch_.get(), &TBatchDriver::BatchStarting, preview_, &TPreviewPanel::Stop);
  // No sample encode for an estimate competes with a batch.
  connect(batch_.get(), &TBatchDriver::BatchStarting, this, [this] { jobs_->HoldEstimates(true); });
  connect(batch_.get(), &TBatchDriver::BatchFinished, this, [this] { jobs_->HoldEstimates(false); });
  connect(jobs_.get(), &TJobList::ListChanged, this, &TfrmMain::UpdateButtons);
  // UpdateButtons returns early while a batch runs, so BatchFinished calls it again to set the
  // buttons from the rows.
  connect(batch_.get(), &TBatchDriver::BatchFinished, this, &TfrmMain::UpdateButtons);
  // Naming outputs may have replaced an output folder that cannot be made: the box
  // shows the folder in use.
  connect(jobs_.get(), &TJobList::ListChanged, this, &TfrmMain::ShowOutputFolder);
  connect(batch_.get(), &TBatchDriver::BatchStarting, this, &TfrmMain::ShowOutputFolder);
  // The list's result text goes straight to the status line.
  connect(jobs_.get(), &TJobList::AddResult, lblStatus_, &QLabel::setText);
  connect(preview_, &TPreviewPanel::CannotPlay, lblStatus_, &QLabel::setText);
  connect(batch_.get(), &TBatchDriver::LogLine, this, [this](const QString& line) { hiddenLog_ << line; });
  connect(batch_.get(), &TBatchDriver::BatchFinished, this, &TfrmMain::ReportBatchEnd);
  // Dropped names are passed on as given, converted to std::string.
  connect(jobListView_, &TJobListView::FilesDropped, this, [this](const QStringList& files) {
    std::vector<std::string> names;
    for (const QString& f : files) names.push_back(f.toStdString());
    jobs_->AddFiles(names);
  });
  connect(jobListView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // The menu's entries are set from the focused row before it pops up at the click point.
    UpdateEditMenu();
    mnuEdit_->popup(jobListView_->viewport()->mapToGlobal(pos));
  });
}

// ShutDown does nothing if closeEvent already ran it.
TfrmMain::~TfrmMain() {
  ShutDown();
  // The windows that use the converter go before it.
  delete fileInfo_;
  // Child widgets would otherwise be deleted by ~QWidget, which runs after the unique_ptr members,
  // and so after the converter.
  delete settingsDialog_;
  delete preferences_;
  // The batch driver and keeper go first because they hold references to jobs_ and converter_;
  // jobs_ goes before converter_ for the same reason.
  batch_.reset();
  keeper_.reset();
  jobs_.reset();
  converter_.reset();
}

void TfrmMain::BuildTopBar(QVBoxLayout* layout) {
  auto* bar = new QHBoxLayout;
  lblTitle_ = Named(new QLabel(this), "lblTitle");
  QFont f = lblTitle_->font();
  f.setBold(true);
  // For example, a 10-point default becomes a 12-point title.
  f.setPointSizeF(f.pointSizeF() * 1.2);
  lblTitle_->setFont(f);
  bar->addWidget(lblTitle_);
  bar->addStretch();
  btnMenuFile_ = Named(new QPushButton(QStringLiteral("File"), this), "btnMenuFile");
  btnMenuEdit_ = Named(new QPushButton(QStringLiteral("Edit"), this), "btnMenuEdit");
  btnMenuPreference_ = Named(new QPushButton(QStringLiteral("Preference"), this), "btnMenuPreference");
  btnMenuHelp_ = Named(new QPushButton(QStringLiteral("Help"), this), "btnMenuHelp");
  btnMenuWebsite_ = Named(new QPushButton(QStringLiteral("Website"), this), "btnMenuWebsite");
  for (QPushButton* b : {btnMenuFile_, btnMenuEdit_, btnMenuPreference_, btnMenuHelp_, btnMenuWebsite_}) {
    // Flat buttons make the row look like a menu bar.
    b->setFlat(true);
    bar->addWidget(b);
  }
  layout->addLayout(bar);
  connect(btnMenuPreference_, &QPushButton::clicked, this, &TfrmMain::OpenPreferences);
  connect(btnMenuWebsite_, &QPushButton::clicked, this,
          [this] { OpenUrlOrShowAddress(global_->WebsiteAddress()); });
}

void TfrmMain::BuildMenus() {
  // The pop-ups open below their buttons; a second press on the button closes them.
  mnuFile_ = Named(new QMenu(this), "mnuFile");
  connect(AddEntry(mnuFile_, "&Add", "mnuFileAdd"), &QAction::triggered, this, &TfrmMain::AddFiles);
  connect(AddEntry(mnuFile_, "&Remove", "mnuFileRemove"), &QAction::triggered, this, &TfrmMain::RemoveFile);
  connect(AddEntry(mnuFile_, "&Clear", "mnuFileClear"), &QAction::triggered, this, &TfrmMain::ClearFiles);
  connect(AddEntry(mnuFile_, "&Start", "mnuFileStart"), &QAction::triggered, this, &TfrmMain::Start);
  connect(AddEntry(mnuFile_, "Se&ttings", "mnuFileSettings"), &QAction::triggered, this,
          [this] { OpenSettingsDialog(false); });
  mnuFile_->addSeparator();
  // Exit closes the widget, so it passes through closeEvent and its confirmation.
  connect(AddEntry(mnuFile_, "&Exit", "mnuFileExit"), &QAction::triggered, this, &QWidget::close);
  btnMenuFile_->setMenu(mnuFile_);

  mnuEdit_ = Named(new QMenu(this), "mnuEdit");
  connect(AddEntry(mnuEdit_, "&Add", "mnuEditAdd"), &QAction::triggered, this, &TfrmMain::AddFiles);
  connect(AddEntry(mnuEdit_, "&Remove", "mnuEditRemove"), &QAction::triggered, this, &TfrmMain::RemoveFile);
  connect(AddEntry(mnuEdit_, "&Clear", "mnuEditClear"), &QAction::triggered, this, &TfrmMain::ClearFiles);
  mnuEdit_->addSeparator();
  connect(AddEntry(mnuEdit_, "&Crop", "mnuEditCrop"), &QAction::triggered, this, &TfrmMain::OpenCropEditor);
  connect(AddEntry(mnuEdit_, "&Trim", "mnuEditTrim"), &QAction::triggered, this, &TfrmMain::OpenTrimEditor);
  // && shows a literal ampersand rather than marking an accelerator.
  connect(AddEntry(mnuEdit_, "&Video Effect && Water Mark", "mnuEditEffect"), &QAction::triggered, this,
          &TfrmMain::OpenWatermarkEditor);
  connect(AddEntry(mnuEdit_, "Trac&ks", "mnuEditTracks"), &QAction::triggered, this, &TfrmMain::OpenTracksEditor);
  connect(AddEntry(mnuEdit_, "Video &Information", "mnuEditInformation"), &QAction::triggered, this,
          &TfrmMain::OpenFileInformation);
  mnuEdit_->addSeparator();
  connect(AddEntry(mnuEdit_, "&Start", "mnuEditStart"), &QAction::triggered, this, &TfrmMain::Start);
  // Opening the menu from the Edit button refreshes which entries are enabled, just as the other
  // pop-ups do.
  connect(mnuEdit_, &QMenu::aboutToShow, this, &TfrmMain::UpdateEditMenu);
  btnMenuEdit_->setMenu(mnuEdit_);

  mnuHelp_ = Named(new QMenu(this), "mnuHelp");
  connect(AddEntry(mnuHelp_, "&Help", "mnuHelpHelp"), &QAction::triggered, this,
          [this] { OpenUrlOrShowAddress(global_->HelpAddress()); });
  connect(AddEntry(mnuHelp_, "&Support and Contact", "mnuHelpSupport"), &QAction::triggered, this,
          [] { OpenUrlOrShowAddress(kSupportAddress); });
  connect(AddEntry(mnuHelp_, "&About", "mnuHelpAbout"), &QAction::triggered, this, &TfrmMain::OpenAbout);
  btnMenuHelp_->setMenu(mnuHelp_);
  // btnEdit opens the same Edit menu below itself.
  connect(btnEdit_, &QPushButton::clicked, this, [this] {
    UpdateEditMenu();
    mnuEdit_->popup(btnEdit_->mapToGlobal(QPoint(0, btnEdit_->height())));
  });
}

void TfrmMain::SizeForContent() {
  // At least 900 x 600, more when the list's columns, the preview and the status line
  // ask for it, but never more than the screen's free area.
  const QSize screen = this->screen()->availableSize();
  // For example, on a free area of 1280 x 720 the least size is 900 x 600, and a hint of 1400 x
  // 700 becomes 1280 x 700; on 800 x 600 the least size is 800 x 600.
  const QSize least = QSize(900, 600).boundedTo(screen);
  setMinimumSize(least);
  resize(layout()->sizeHint().expandedTo(least).boundedTo(screen));
}

void TfrmMain::BuildBody(QVBoxLayout* layout) {
  auto* body = new QHBoxLayout;
  auto* left = new QVBoxLayout;

  auto* tools = new QHBoxLayout;
  btnAdd_ = Named(new QPushButton(QStringLiteral("Add"), this), "btnAdd");
  btnRemove_ = Named(new QPushButton(QStringLiteral("Remove"), this), "btnRemove");
  btnClear_ = Named(new QPushButton(QStringLiteral("Clear"), this), "btnClear");
  btnEdit_ = Named(new QPushButton(QStringLiteral("Edit"), this), "btnEdit");
  btnSettings_ = Named(new QToolButton(this), "btnSettings");
  btnSettings_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  btnSettings_->setToolTip(QStringLiteral("Settings"));
  btnStart_ = Named(new QPushButton(QStringLiteral("Start"), this), "btnStart");
  btnAdd_->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  btnRemove_->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
  btnStart_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  // An explicit initializer_list is needed because QPushButton* and QToolButton* have no common
  // type for a braced list.
  for (QWidget* w : std::initializer_list<QWidget*>{btnAdd_, btnRemove_, btnClear_, btnEdit_, btnSettings_})
    tools->addWidget(w);
  // The stretch pushes Start to the right end of the row.
  tools->addStretch();
  tools->addWidget(btnStart_);
  left->addLayout(tools);

  jobListView_ = new TJobListView(this);
  // Stretch factor 1 gives the list the spare height of the left column.
  left->addWidget(jobListView_, 1);
  // The job list references the view and the converter, so it is created after both.
  jobs_ = std::make_unique<TJobList>(*jobListView_, *converter_, *global_);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Output Format:"), this), 0, 0);
  picker_ = new TFormatPicker(TFormatPicker::TMode::MainWindow, Settings(), this);
  connect(picker_, &TFormatPicker::Picked, this, [this] {
    // A new format changes the expected output sizes, so the estimates are recomputed.
    if (jobs_) jobs_->RefreshEstimates();
  });
  grid->addWidget(picker_, 0, 1);
  btnOptions_ = Named(new QPushButton(QStringLiteral("Settings"), this), "btnOptions");
  grid->addWidget(btnOptions_, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Output Folder:"), this), 1, 0);
  edtOutput_ = Named(new QLineEdit(this), "edtOutput");
  edtOutput_->setReadOnly(true);
  QPalette pal = edtOutput_->palette();
  pal.setColor(QPalette::Base, kBoxBackground);
  edtOutput_->setPalette(pal);
  grid->addWidget(edtOutput_, 1, 1);
  auto* folderButtons = new QHBoxLayout;
  btnBrows_ = Named(new QPushButton(QStringLiteral("Browse"), this), "btnBrows");
  btnOpen_ = Named(new QPushButton(QStringLiteral("Open"), this), "btnOpen");
  folderButtons->addWidget(btnBrows_);
  folderButtons->addWidget(btnOpen_);
  grid->addLayout(folderButtons, 1, 2);
  // Column 1 takes the spare width, widening the picker and the folder box.
  grid->setColumnStretch(1, 1);
  left->addLayout(grid);

  auto* right = new QVBoxLayout;
  // The preview uses the job list and its view, so it is created after them.
  preview_ = new TPreviewPanel(Settings(), *jobs_, *jobListView_, this);
  right->addWidget(preview_, 1);
  btnStartBelow_ = Named(new QPushButton(QStringLiteral("Start"), this), "btnStartBelow");
  btnStartBelow_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  btnStartBelow_->setMinimumHeight(40);
  right->addWidget(btnStartBelow_);

  // The spare width is split 3 to 2; for example, 1000 spare pixels give about 600 to the list
  // side and 400 to the preview.
  body->addLayout(left, 3);
  body->addLayout(right, 2);
  layout->addLayout(body, 1);
  lblStatus_ = Named(new QLabel(this), "lblStatus");
  lblStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblStatus_->setWordWrap(true);  // a long line takes more lines, not a wider window
  layout->addWidget(lblStatus_);

  connect(btnAdd_, &QPushButton::clicked, this, &TfrmMain::AddFiles);
  connect(btnRemove_, &QPushButton::clicked, this, &TfrmMain::RemoveFile);
  connect(btnClear_, &QPushButton::clicked, this, &TfrmMain::ClearFiles);
  connect(btnStart_, &QPushButton::clicked, this, &TfrmMain::Start);
  connect(btnStartBelow_, &QPushButton::clicked, this, &TfrmMain::Start);
  connect(btnSettings_, &QToolButton::clicked, this, [this] { OpenSettingsDialog(false); });
  connect(btnOptions_, &QPushButton::clicked, this, [this] { OpenSettingsDialog(true); });
  connect(btnBrows_, &QPushButton::clicked, this, &TfrmMain::BrowseOutputFolder);
  connect(btnOpen_, &QPushButton::clicked, this, &TfrmMain::OpenOutputFolder);
}

void TfrmMain::showEvent(QShowEvent* event) {
  const TSettings settings = Settings();
  // This runs on every show, before ShowOutputFolder, so the box shows any folder that was
  // replaced.
  ReplaceUnwritableFolder(settings, settings_key::OutPutDir);
  ReplaceUnwritableFolder(settings, settings_key::SnapOutPutDir);
  ShowOutputFolder();
  global_->SetAppVersion(TGlobalObject::GetFileVersionText());
  lblTitle_->setText(QString::fromStdString(global_->AppName() + global_->AppVersion()));
  picker_->BuildCatalogue();
  // A window restored from the task bar shows again too; the preview keeps playing then.
  if (!event->spontaneous()) preview_->ApplyWindowShowState();
  // The buttons are set from the rows, which may have been restored before the window showed.
  UpdateButtons();
  batch_->WindowShown();
  QWidget::showEvent(event);
}

void TfrmMain::ShowOutputFolder() { edtOutput_->setText(QString::fromStdString(Settings().OutPutDir())); }

void TfrmMain::ReportBatchEnd() {
  const std::string summary = batch_->SummaryText();
  lblStatus_->setText(QString::fromStdString(summary));
  // The user is elsewhere: the desktop tells them, and offers the output folder.
  if (!isActiveWindow()) UiServices().Notify(FolderNotification(global_->AppName(), summary, Settings().OutPutDir()));
}

void TfrmMain::UpdateButtons() {
  // While a batch runs, the buttons are left unchanged; BatchFinished calls this again.
  if (batch_ && batch_->Running()) return;
  const bool rows = jobListView_->topLevelItemCount() > 0;
  btnAdd_->setEnabled(true);
  btnRemove_->setEnabled(rows);
  btnClear_->setEnabled(rows);
  btnStart_->setEnabled(rows);
  btnStartBelow_->setEnabled(rows);
}

void TfrmMain::UpdateEditMenu() {
  // A row counts as selected only when the list has rows and some row has focus.
  const bool rowSelected = jobListView_->topLevelItemCount() > 0 && jobListView_->FocusedIndex() >= 0;
  for (QAction* a : mnuEdit_->actions()) {
    const QString name = a->objectName();
    // Add is always enabled and separators are skipped; every other entry, Start included, follows
    // rowSelected.
    if (name == QLatin1String("mnuEditAdd")) a->setEnabled(true);
    else if (!a->isSeparator())
      a->setEnabled(rowSelected);
  }
}

// The job an editor works on: the focused row's, or the first row's after selecting it.
TlvFilesRecord* TfrmMain::JobToEdit() {
  if (jobListView_->topLevelItemCount() == 0) return nullptr;
  // When no row has focus, row 0 is selected before the focused index is read.
  if (jobListView_->FocusedIndex() < 0) jobListView_->SelectRow(0);
  return jobs_->Record(jobListView_->FocusedIndex());
}

// Runs an editor on the job JobToEdit picks. The editor plays the file itself, so the
// preview stops first; every editor may change the shared volume and mute.
void TfrmMain::RunEditor(const std::function<void(TlvFilesRecord& job, int row)>& edit) {
  TlvFilesRecord* job = JobToEdit();
  if (!job) return;
  preview_->Stop();
  // The row is read after JobToEdit, which may have just selected row 0.
  const int row = jobListView_->FocusedIndex();
  edit(*job, row);
  // The row is refreshed after every editor, whether it was accepted or cancelled.
  jobs_->RecordEdited(row);
  preview_->ReadVolumeAndMute();
}

void TfrmMain::OpenTrimEditor() {
  RunEditor([this](TlvFilesRecord& job, int row) {
    TfrmTrim trim(Settings(), job, this);
    // The trimmed-length column changes only on OK and with a length above zero; a zero length
    // leaves the column as it was.
    if (trim.exec() == QDialog::Accepted && trim.Result().LengthSeconds > 0)
      jobListView_->topLevelItem(row)->setText(TJobListView::colTrimmedLength,
                                               QString::number(trim.Result().LengthSeconds));
  });
}

void TfrmMain::OpenCropEditor() {
  RunEditor([this](TlvFilesRecord& job, int) { TfrmCrop(Settings(), job, this).exec(); });
}

void TfrmMain::OpenWatermarkEditor() {
  RunEditor([this](TlvFilesRecord& job, int) { TfrmWaterMark(Settings(), job, this).exec(); });
}

void TfrmMain::OpenTracksEditor() {
  RunEditor([this](TlvFilesRecord& job, int row) {
    // A source that cannot be read (or a list restored before any file was opened
    // here) shows no streams; the choice can still be made.
    std::vector<TSourceTrack> tracks;
    // When the libraries fail to load or the file cannot be probed, tracks stays empty and the
    // dialog still opens.
    if (TMediaLoader::Instance().LoadLibraries(kConverterLibraries)) {
      TCustomAVProbe probe;
      if (probe.LoadFile(job.SourceFile)) tracks = SourceTracks(probe);
    }
    const std::string preferred = Settings().PreferredAudioLanguage();
    if (TfrmTracks(job, tracks, preferred, this).exec() == QDialog::Accepted)
      jobs_->ShowTracks(row, TrackSummary(job.Tracks, tracks, preferred));
  });
}

void TfrmMain::AddFiles() { jobs_->AddFilesWithDialog(); }

void TfrmMain::RestoreJobList() {
  keeper_->Start();
  UpdateButtons();
}

void TfrmMain::AddFilesFromArguments(const QStringList& arguments) {
  // Rows hold full paths, so names relative to the current folder are resolved first.
  std::vector<std::string> files;
  // For example, clip.mp4 given while in /work becomes /work/clip.mp4.
  for (const QString& argument : arguments) files.push_back(QFileInfo(argument).absoluteFilePath().toStdString());
  jobs_->AddFiles(files);
}

void TfrmMain::RemoveFile() {
  // The preview lets go of the file before its row goes.
  if (jobListView_->FocusedIndex() >= 0) preview_->Stop();
  jobs_->RemoveSelected();
}

void TfrmMain::ClearFiles() {
  // An empty list has nothing for the preview to let go of.
  if (jobListView_->topLevelItemCount() > 0) preview_->Stop();
  jobs_->Clear();
}

void TfrmMain::Start() { batch_->Start(); }

void TfrmMain::OpenSettingsDialog(bool saveExpansionFirst) {
  // The Settings button beside the picker saves the picker's expansion state first; the tool-bar
  // button and the menu entry do not.
  if (saveExpansionFirst) picker_->SaveExpansionState();
  // The dialog is created on first use, kept for later calls and deleted in the destructor.
  if (!settingsDialog_) settingsDialog_ = new TfrmSettings(Settings(), global_->ProfileFileName(), this);
  if (settingsDialog_->exec() == QDialog::Accepted) {
    // The catalogue and the estimates are refreshed only when the dialog is accepted.
    picker_->BuildCatalogue();
    jobs_->RefreshEstimates();
  }
}

void TfrmMain::OpenPreferences() {
  if (!preferences_) preferences_ = new TfrmPreference(Settings(), this);
  preferences_->exec();
}

void TfrmMain::OpenFileInformation() {
  // The information window is created once and reused for each selected source.
  if (!fileInfo_) fileInfo_ = new TfrmFileInfo(this);
  fileInfo_->ShowFor(jobs_->SelectedSource());
}

void TfrmMain::OpenAbout() {
  // A new About box is built on the stack for each showing, with the version text current at that
  // moment.
  TfrmAbout about(QString::fromStdString(global_->AppName()), QString::fromStdString(global_->AppVersion()),
                  QString::fromStdString(global_->WebsiteAddress()), this);
  about.exec();
}

void TfrmMain::BrowseOutputFolder() {
  const std::string box = edtOutput_->text().toStdString();
  const std::string chosen = UiServices().ChooseFolder("Browse", box);
  // When ApplyChosenFolder returns a value, the box shows it; otherwise the box keeps its text.
  if (auto shown = ApplyChosenFolder(Settings(), settings_key::OutPutDir, chosen, box))
    edtOutput_->setText(QString::fromStdString(*shown));
}

void TfrmMain::OpenOutputFolder() {
  // A box holding two characters or fewer opens nothing.
  if (edtOutput_->text().size() <= 2) return;
  OpenFolderOrShowPath(Settings().OutPutDir());
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Once ShutDown has run, a close is accepted without asking again.
  if (shutDown_) {
    event->accept();
    return;
  }
  const TMsgButton answer = UiServices().Message("Warning", "Do you really want to exit?", TMsgIcon::Question,
                                                 {TMsgButton::Yes, TMsgButton::No});
  if (answer != TMsgButton::Yes) {
    event->ignore();
    return;
  }
  // The picker's expansion state is saved only on a confirmed exit.
  picker_->SaveExpansionState();
  ShutDown();
  event->accept();
}

void TfrmMain::ShutDown() {
  // The flag makes a second call, from the destructor after closeEvent, a no-op.
  if (shutDown_) return;
  shutDown_ = true;
  // Handlers detached, the converter stopped with wait, the preview bitmap and the
  // task-to-item map released; then the preview's player stopped with wait.
  if (batch_) batch_->ShutDown();
  if (keeper_) keeper_->Close();
  if (preview_) preview_->ShutDown();
  // The error display is removed after the other shutdown steps.
  if (auto* app = TApplication::Instance()) app->RemoveErrorDisplay();
}

}  // namespace vemaro
