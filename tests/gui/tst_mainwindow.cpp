// The main window driven through its object names and the UI-services double: the
// controls and menus, adding files (dialog and drop; duplicates, folders and unreadable
// files left out), removing and clearing with the selection rules, the Edit menu's
// enabling, the output folder, the exit question and the application-wide error display.
#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <filesystem>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "edit/ui/WatermarkDialog.h"
#include "engine/core/MediaException.h"
#include "frontend/JobList.h"
#include "frontend/JobListView.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vemaro;
using namespace vemaro::test;
namespace fs = std::filesystem;

namespace {

// findChild returns null when no action under the menu carries that object name, so a renamed
// entry makes the caller dereference null rather than fail a comparison.
QAction* Entry(QMenu* menu, const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); }

// Collects the object names of the enabled, non-separator actions in the menu's own order, so the
// Edit menu comparisons check both which entries are on and their order.
QStringList EnabledEntries(QMenu* menu) {
  QStringList names;
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && a->isEnabled()) names << a->objectName();
  return names;
}

// Keeps the scratch config, the UI double and the window together; the output folder is written to
// the settings file before the window is built, which is why edtOutput shows config.OutDir().
struct TWindow {
  TScratchConfig config;
  TFakeUiServices ui;
  std::unique_ptr<TfrmMain> main;
  TWindow() {
    TSettings(config.SettingsFile()).SetOutPutDir(config.OutDir());
    main = std::make_unique<TfrmMain>();
    main->show();
  }
  // The window asks before exiting, so a Yes is queued first; without it the close would be
  // refused, as exitAsksFirst shows with No.
  ~TWindow() {
    ui.answers.push_back(TMsgButton::Yes);
    main->close();
  }
  TJobListView* List() { return main->JobListView(); }
  // Goes through the real Add button, so each call opens the fake file dialog once and returns
  // `files`, which is the count openFileDialogs checks.
  void Add(const std::vector<std::string>& files) {
    ui.filesToOpen = files;
    QTest::mouseClick(Find<QPushButton>(main.get(), "btnAdd"), Qt::LeftButton);
  }
  // The row must exist: topLevelItem returns null for a row past the end.
  QString Cell(int row, int column) { return List()->topLevelItem(row)->text(column); }
};

}  // namespace

class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  void controlsAndMenus() {
    TWindow w;
    // The name is passed as the failure message, so a missing control is reported by name.
    for (const char* name : {"btnAdd", "btnRemove", "btnClear", "btnEdit", "btnStart", "btnStartBelow", "btnOptions",
                             "btnBrows", "btnOpen", "btnMenuFile", "btnMenuEdit", "btnMenuPreference", "btnMenuHelp",
                             "btnMenuWebsite", "edtOutput", "lvFIles", "edt1", "imgbtn1", "lst1", "pan1",
                             "imgbtnPlay", "imgbtnPause", "imgbtnStop", "imgbtnPre", "imgbtnNext", "imgbtnSnap",
                             "imgbtnMute", "trcPreview", "trcVolume", "lblTime", "lblPTS", "btnSettings"})
      QVERIFY2(Find<QObject>(w.main.get(), name), name);
    QCOMPARE(Find<QLabel>(w.main.get(), "lblTitle")->text(),
             QString::fromStdString(w.main->Global().AppName() + TGlobalObject::GetFileVersionText()));
    QCOMPARE(Find<QLineEdit>(w.main.get(), "edtOutput")->text().toStdString(), w.config.OutDir());
    QStringList file;
    for (QAction* a : w.main->FileMenu()->actions())
      if (!a->isSeparator()) file << a->text();
    // Separators are skipped here, while the Help menu below takes every action, so an extra
    // separator there would add an empty entry and fail the comparison.
    QCOMPARE(file, QStringList({"&Add", "&Remove", "&Clear", "&Start", "Se&ttings", "&Exit"}));
    QStringList help;
    for (QAction* a : w.main->HelpMenu()->actions()) help << a->text();
    QCOMPARE(help, QStringList({"&Help", "&Support and Contact", "&About"}));
    // Help is triggered first and Website clicked second, so the double records the two addresses
    // in that order.
    Entry(w.main->HelpMenu(), "mnuHelpHelp")->trigger();
    QTest::mouseClick(Find<QPushButton>(w.main.get(), "btnMenuWebsite"), Qt::LeftButton);
    QCOMPARE(w.ui.openedUrls,
             std::vector<std::string>({w.main->Global().HelpAddress(), w.main->Global().WebsiteAddress()}));
    // Empty list: no columns, the picture, nothing to remove, clear or start.
    QCOMPARE(w.List()->columnCount(), 0);
    QVERIFY(!w.List()->EmptyPicture().isNull());
    QVERIFY(!Find<QPushButton>(w.main.get(), "btnRemove")->isEnabled());
    QVERIFY(!Find<QPushButton>(w.main.get(), "btnStart")->isEnabled());
    // The About box.
    WhenModalShows([](QWidget* about) {
      // The About box is modal, so this handler is set up before the trigger; it checks the fixed
      // size and closes the box with btnOk so the trigger can return.
      QCOMPARE(about->size(), QSize(340, 187));
      QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    });
    Entry(w.main->HelpMenu(), "mnuHelpAbout")->trigger();
  }

  void theWindowOpensForItsContentWithinTheScreen() {
    TWindow w;
    // availableSize leaves out areas the desktop reserves, such as panels, so the window must fit
    // in what is really usable.
    const QSize screen = w.main->screen()->availableSize();
    QVERIFY(w.main->width() <= screen.width() && w.main->height() <= screen.height());
    QVERIFY(w.main->minimumWidth() <= screen.width() && w.main->minimumHeight() <= screen.height());
    // The list has room for its columns, unless the window already takes the screen's width.
    QVERIFY(w.List()->width() >= w.List()->sizeHint().width() || w.main->width() == screen.width());
    // A long status line wraps instead of being cut or widening the window.
    auto* status = Find<QLabel>(w.main.get(), "lblStatus");
    const int width = w.main->width();
    // Forty spaces each replaced by "word " give a 200-character line with no breaks of its own.
    status->setText(QString(40, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("word ")));
    // Layout settles asynchronously, so this waits up to 5 s for a height above one and a half
    // lines, which means the label wrapped to at least two lines.
    QVERIFY(QTest::qWaitFor([&] { return status->height() > status->fontMetrics().height() * 3 / 2; }, 5000));
    QCOMPARE(w.main->width(), width);
  }

  void editMenuEnabling() {
    TWindow w;
    // Enabling is only recomputed by this call; on an empty list Add is the one entry left on.
    w.main->UpdateEditMenu();
    QCOMPARE(EnabledEntries(w.main->EditMenu()), QStringList({"mnuEditAdd"}));
    w.Add({FixturePath("mpeg4_aac.mp4")});
    w.main->UpdateEditMenu();
    QCOMPARE(EnabledEntries(w.main->EditMenu()),
             QStringList({"mnuEditAdd", "mnuEditRemove", "mnuEditClear", "mnuEditCrop", "mnuEditTrim",
                          "mnuEditEffect", "mnuEditTracks", "mnuEditInformation", "mnuEditStart"}));
    QCOMPARE(Entry(w.main->EditMenu(), "mnuEditEffect")->text(), QStringLiteral("&Video Effect && Water Mark"));
    // Right-clicking the list opens the same menu.
    bool shown = false;
    // The timer is started before the signal because the menu may run modally; 200 ms later it
    // records whether the menu is visible and closes it, letting the emit return.
    QTimer::singleShot(200, [&] {
      shown = w.main->EditMenu()->isVisible();
      w.main->EditMenu()->close();
    });
    emit w.List()->customContextMenuRequested(QPoint(10, 10));
    QTRY_VERIFY(shown);
  }

  void addFilesSkipsDuplicatesFoldersAndUnreadableFiles() {
    TWindow w;
    const std::string scratch = w.config.Path().toStdString();
    // Two copies whose names differ only in letter case; further down, the second is shown to
    // count as a separate row.
    fs::copy_file(FixturePath("mpeg4_aac.mp4"), scratch + "/clip.mp4");
    fs::copy_file(FixturePath("mpeg4_aac.mp4"), scratch + "/CLIP.mp4");
    // An output that already exists moves the shown name to the numbered form.
    const std::string taken = w.config.OutDir() + "/xvid_mp3_(new).mp4";
    // An empty file already takes xvid_mp3_(new).mp4, so that job's output becomes
    // xvid_mp3_(new_1).mp4 in row 1.
    QFile(QString::fromStdString(taken)).open(QIODevice::WriteOnly);
    // Six entries: clip.mp4, xvid_mp3.avi and audio_only.mp3 are added (three rows); random.avi,
    // the scratch folder and empty.mp4 are left out, giving "3 files not added".
    w.Add({scratch + "/clip.mp4", FixturePath("random.avi"), FixturePath("xvid_mp3.avi"), scratch,
           FixturePath("empty.mp4"), FixturePath("audio_only.mp3")});
    QCOMPARE(w.ui.openFileDialogs, 1);
    // The default filter takes every type the engine opens, audio too, and no subtitles;
    // "All files" is offered.
    QVERIFY(w.ui.lastFilter.find("All Supported Media Files (") == 0);
    // The first filter ends at the first ";;"; the added space lets each pattern be searched with
    // a space after it, so one extension does not match inside a longer one.
    const std::string everyMedia = w.ui.lastFilter.substr(0, w.ui.lastFilter.find(";;")) + " ";
    for (const char* pattern : {"*.mp3", "*.flac", "*.mts", "*.spx", "*.gif", "*.webm", "*.ogv", "*.mkv", "*.wav"})
      QVERIFY2(everyMedia.find(std::string(pattern) + " ") != std::string::npos, pattern);
    QVERIFY(everyMedia.find("*.srt") == std::string::npos);
    QVERIFY(w.ui.lastFilter.find(";;All Supported Video Formats (*.AVI *.AVM") != std::string::npos);
    QVERIFY(w.ui.lastFilter.find(";;iTunes Video files (*.m4v) (*.m4v)") != std::string::npos);
    QVERIFY(w.ui.lastFilter.find(";;All files (*)") != std::string::npos);
    QVERIFY(w.ui.lastFilter.find("Macromedia Flash files (*.swf)") != std::string::npos);
    QCOMPARE(w.List()->topLevelItemCount(), 3);
    // Columns only appear once the list has rows: zero before, seven now.
    QCOMPARE(w.List()->columnCount(), 7);
    QCOMPARE(w.List()->headerItem()->text(3), QStringLiteral("Destination File"));
    QCOMPARE(w.List()->headerItem()->text(6), QStringLiteral("Estimated Size"));
    // Every caption fits its column ("Trimmed Length" is not cut).
    for (int i = 0; i < TJobListView::colCount; ++i)
      QVERIFY2(w.List()->header()->sectionSizeHint(i) <= w.List()->columnWidth(i) ||
                   w.List()->header()->sectionResizeMode(i) == QHeaderView::Stretch,
               qPrintable(w.List()->headerItem()->text(i)));
    QCOMPARE(w.Cell(0, 0).toStdString(), scratch + "/clip.mp4");
    QCOMPARE(w.List()->topLevelItem(0)->toolTip(0).toStdString(), scratch + "/clip.mp4");
    QCOMPARE(w.Cell(0, 1), QStringLiteral("2"));
    QCOMPARE(w.Cell(0, 2), QStringLiteral("2"));
    QCOMPARE(w.Cell(0, 3), QStringLiteral("clip_(new).mp4"));
    QCOMPARE(w.Cell(0, TJobListView::colTracks), QStringLiteral("1 audio"));  // the clip's one sound track
    QCOMPARE(w.Cell(0, TJobListView::colProgress), QString());
    QCOMPARE(w.Cell(1, 3), QStringLiteral("xvid_mp3_(new_1).mp4"));
    QCOMPARE(w.Cell(2, 3), QStringLiteral("audio_only_(new).mp4"));
    for (int i = 0; i < 3; ++i) QCOMPARE(w.List()->topLevelItem(i)->checkState(0), Qt::Checked);
    const TlvFilesRecord* job = w.main->Jobs().Record(1);
    QVERIFY(job);
    QCOMPARE(job->SelectionIndex, 2);
    QCOMPARE(job->DurationSeconds, 2);
    QCOMPARE(job->Brightness, 255);
    // After adding, focus sits on the first row.
    QCOMPARE(w.List()->FocusedIndex(), 0);
    QVERIFY(w.ui.messages.empty());
    QVERIFY(Find<QPushButton>(w.main.get(), "btnStart")->isEnabled());
    // What was left out is named in the status line, without a message box.
    auto* status = Find<QLabel>(w.main.get(), "lblStatus");
    // The left-out files are listed after the count, separated by "; ", each by file name alone.
    QVERIFY2(status->text().startsWith(QStringLiteral("3 files not added: random.avi cannot be read (")),
             qPrintable(status->text()));
    QVERIFY2(status->text().contains(QStringLiteral("; empty.mp4 cannot be read (")), qPrintable(status->text()));
    const std::string folderName = fs::path(scratch).filename().string();
    QVERIFY(status->text().contains(QString::fromStdString("; " + folderName + " is a folder")));
    QVERIFY(!status->text().contains(QString::fromStdString(scratch + "/random.avi")));  // names, not paths

    // The same path again is left out; one differing in letter case is a new row.
    w.Add({scratch + "/clip.mp4", scratch + "/CLIP.mp4"});
    // clip.mp4 is the same path as row 0 and is left out; CLIP.mp4 becomes row 3, so 3 + 1 = 4
    // rows.
    QCOMPARE(w.List()->topLevelItemCount(), 4);
    QCOMPARE(w.Cell(3, 0).toStdString(), scratch + "/CLIP.mp4");
    // With one file the message uses the singular "file".
    QCOMPARE(status->text(), QStringLiteral("1 file not added: clip.mp4 is already in the list"));

    // Files dropped from a file manager take the same way.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(FixturePath("h264_aac.ts"))),
                  QUrl::fromLocalFile(QString::fromStdString(scratch + "/clip.mp4"))});
    // Item views take drags on their viewport, and the enter event must be accepted or the drop
    // that follows would not be taken.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.List()->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.List()->viewport(), &drop);
    // h264_aac.ts is added while clip.mp4 is again a duplicate, so 4 + 1 = 5 rows.
    QCOMPARE(w.List()->topLevelItemCount(), 5);
    QCOMPARE(w.Cell(4, 3), QStringLiteral("h264_aac_(new).mp4"));
  }

  void removeAndClearSelectionRules() {
    TWindow w;
    w.Add({FixturePath("mpeg4_aac.mp4"), FixturePath("xvid_mp3.avi"), FixturePath("h264_aac.mp4")});
    QCOMPARE(w.List()->topLevelItemCount(), 3);
    auto* remove = Find<QPushButton>(w.main.get(), "btnRemove");
    // The last row removed: the new last row is selected.
    w.List()->SelectRow(2);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(w.List()->topLevelItemCount(), 2);
    QCOMPARE(w.List()->FocusedIndex(), 1);
    // The middle row: the row that moved into its place.
    w.Add({FixturePath("h264_aac.mp4")});
    w.List()->SelectRow(1);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(w.List()->FocusedIndex(), 1);
    QVERIFY(w.Cell(1, 0).endsWith(QStringLiteral("h264_aac.mp4")));
    // Clear empties the list and the columns.
    QTest::mouseClick(Find<QPushButton>(w.main.get(), "btnClear"), Qt::LeftButton);
    // Clearing returns the list to its empty state: no rows and no columns.
    QCOMPARE(w.List()->topLevelItemCount(), 0);
    QCOMPARE(w.List()->columnCount(), 0);
    // Removing the only row does the same.
    w.Add({FixturePath("mpeg4_aac.mp4")});
    QCOMPARE(w.List()->columnCount(), 7);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(w.List()->topLevelItemCount(), 0);
    QCOMPARE(w.List()->columnCount(), 0);
    // Nothing selected: nothing happens.
    QTest::mouseClick(remove, Qt::LeftButton);
    w.main->ClearFiles();
    QVERIFY(w.ui.messages.empty());
  }

  void startWithoutCheckedRowsWarns() {
    TWindow w;
    w.Add({FixturePath("mpeg4_aac.mp4")});
    // The only row is unchecked, so Start has no checked job and warns instead of converting.
    w.List()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    QTest::mouseClick(Find<QPushButton>(w.main.get(), "btnStart"), Qt::LeftButton);
    QCOMPARE(w.ui.messages.size(), size_t(1));
    QCOMPARE(w.ui.messages[0].text, std::string("Please select a file by clicking the check box!"));
    QCOMPARE(w.ui.messages[0].caption, std::string("Warning"));
  }

  void outputFolderBrowseAndOpen() {
    TWindow w;
    const std::string chosen = w.config.Path().toStdString() + "/chosen";
    fs::create_directory(chosen);
    // The fake folder dialog returns this folder; Browse must write it both to the edit box and to
    // the settings.
    w.ui.folderToChoose = chosen;
    QTest::mouseClick(Find<QPushButton>(w.main.get(), "btnBrows"), Qt::LeftButton);
    QCOMPARE(Find<QLineEdit>(w.main.get(), "edtOutput")->text().toStdString(), chosen);
    QCOMPARE(w.main->Settings().OutPutDir(), chosen);
    QTest::mouseClick(Find<QPushButton>(w.main.get(), "btnOpen"), Qt::LeftButton);
    QCOMPARE(w.ui.openedFolders, std::vector<std::string>({chosen}));
  }

  void withoutAnOpenerThePathOrAddressIsShown() {
    TWindow w;
    // With no opener, each action must show one message whose text has the path or address on a
    // line of its own.
    w.ui.openerAvailable = false;
    struct TCase {
      std::function<void()> act;
      std::string shown;
    };
    const TCase cases[] = {
        {[&] { QTest::mouseClick(Find<QPushButton>(w.main.get(), "btnMenuWebsite"), Qt::LeftButton); },
         w.main->Global().WebsiteAddress()},
        {[&] { Entry(w.main->HelpMenu(), "mnuHelpHelp")->trigger(); }, w.main->Global().HelpAddress()},
        {[&] { QTest::mouseClick(Find<QPushButton>(w.main.get(), "btnOpen"), Qt::LeftButton); }, w.config.OutDir()},
        // The watermark editor's Help says so too.
        {[&] {
           TlvFilesRecord job;
           job.SourceFile = FixturePath("mpeg4_aac.mp4");
           // The editor lives on the stack only for this case and is destroyed when the lambda
           // returns.
           TfrmWaterMark editor(w.main->Settings(), job);
           QTest::mouseClick(Find<QPushButton>(&editor, "btnHelp"), Qt::LeftButton);
         },
         "https://vemaro.org/help/watermark.html"},
    };
    // Messages are cleared before each case, so the count of one belongs to that case alone.
    for (const TCase& c : cases) {
      w.ui.messages.clear();
      c.act();
      QCOMPARE(w.ui.messages.size(), size_t(1));
      QVERIFY2(w.ui.messages[0].text.find("\n" + c.shown) != std::string::npos, w.ui.messages[0].text.c_str());
    }
  }

  void unwritableFoldersAreReplacedAtShow() {
    TScratchConfig config;
    TFakeUiServices ui;
    TSettings settings(config.SettingsFile());
    // A folder under /proc cannot be written, so showing the window replaces it with
    // UserProfileVideoConverterFolder(), while the writable snapshot folder is kept.
    settings.SetOutPutDir("/proc/vemaro-out");
    settings.SetSnapOutPutDir(config.OutDir());
    TfrmMain main;
    main.show();
    QCOMPARE(settings.OutPutDir(), UserProfileVideoConverterFolder());
    QCOMPARE(settings.SnapOutPutDir(), config.OutDir());  // writable: kept
    ui.answers.push_back(TMsgButton::Yes);
    main.close();
  }

  void exitAsksFirst() {
    TScratchConfig config;
    TFakeUiServices ui;
    TSettings(config.SettingsFile()).SetOutPutDir(config.OutDir());
    TfrmMain main;
    main.show();
    // With No queued, the close is refused and the window stays visible; the message records the
    // question, its caption and icon.
    ui.answers.push_back(TMsgButton::No);
    main.close();
    QVERIFY(main.isVisible());
    QCOMPARE(ui.messages.back().text, std::string("Do you really want to exit?"));
    QCOMPARE(ui.messages.back().caption, std::string("Warning"));
    QCOMPARE(int(ui.messages.back().icon), int(TMsgIcon::Question));
    // Yes: the catalogue's expansion state is saved and the window closes.
    ui.answers.push_back(TMsgButton::Yes);
    main.close();
    QVERIFY(!main.isVisible());
    // A fresh TSettings reads the file written during close, and the key "0" of section
    // "lstformat" holds "1".
    QCOMPARE(TSettings(config.SettingsFile()).Ini().ReadString("lstformat", "0", ""), std::string("1"));
  }

  void errorDisplayShowsEscapedExceptions() {
    TScratchConfig config;
    TFakeUiServices ui;
    TSettings(config.SettingsFile()).SetOutPutDir(config.OutDir());
    TfrmMain main;  // installs the display
    // The throw happens inside the event loop, away from any test code; the display the window
    // installed catches it, and QTRY_COMPARE keeps the loop running until the message arrives.
    QTimer::singleShot(0, [] { throw MediaException("Cannot open the file"); });
    QTRY_COMPARE(ui.messages.size(), size_t(1));
    // A MediaException is shown with a full stop added, under the application name, with the
    // warning icon.
    QCOMPARE(ui.messages[0].text, std::string("Cannot open the file."));
    QCOMPARE(ui.messages[0].caption, main.Global().AppName());
    QCOMPARE(int(ui.messages[0].icon), int(TMsgIcon::Warning));
    QTimer::singleShot(0, [] { throw std::runtime_error("Stopped!"); });
    QTRY_COMPARE(ui.messages.size(), size_t(2));
    // A std::runtime_error's text is shown as it is, with the error icon.
    QCOMPARE(ui.messages[1].text, std::string("Stopped!"));
    QCOMPARE(int(ui.messages[1].icon), int(TMsgIcon::Error));
    ui.answers.push_back(TMsgButton::Yes);
    main.close();
  }
};

int main(int argc, char** argv) {
  // The application object is built before any widget, and qExec then runs the private slots in
  // the order they are declared.
  vemaro::TApplication app(argc, argv);
  TestMainWindow test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
