// Batches end to end through the main window: Start, the progress window running the
// tasks, the rows' progress cells, the outputs read back with ffprobe; Cancel during the
// first of three jobs and the question before cancelling; pause and resume; what the
// rows and the status line say when jobs fail or stop, and the output-folder fallback.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/QtMainThreadDispatcher.h"
#include "engine/convert/Converter.h"
#include "frontend/BatchDriver.h"
#include "frontend/JobList.h"
#include "frontend/JobListView.h"
#include "frontend/ProgressWindow.h"
#include "frontend/logic/BatchFailures.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vemaro;
using namespace vemaro::test;
namespace fs = std::filesystem;

namespace {

// ffprobe's view of a file: "format,codec_type..." or empty when it cannot read it.
QString Probe(const std::string& file) {
  QProcess p;
  p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                      QStringLiteral("stream=codec_type:format=format_name"), QStringLiteral("-of"),
                                      QStringLiteral("csv=p=0"), QString::fromStdString(file)});
  p.waitForFinished(30000);
  if (p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

struct TBatchWindow {
  TScratchConfig config;
  TFakeUiServices ui;
  TQtMainThreadDispatcher dispatcher;
  std::unique_ptr<TfrmMain> main;
  explicit TBatchWindow(int formatCode, const char* formatName) {
    TSettings settings(config.SettingsFile());
    settings.SetOutPutDir(config.OutDir());
    settings.SetCurrentProfile(formatName, formatCode);
    main = std::make_unique<TfrmMain>();
    main->show();
  }
  ~TBatchWindow() {
    ui.answers.push_back(TMsgButton::Yes);
    main->close();
    main.reset();
  }
  TJobListView* List() { return main->JobListView(); }
  void Add(const std::vector<std::string>& files) {
    ui.filesToOpen = files;
    main->AddFiles();
  }
  QString Progress(int row) { return List()->topLevelItem(row)->text(TJobListView::colProgress); }
  QString ToolTip(int row) { return List()->topLevelItem(row)->toolTip(TJobListView::colProgress); }
};

}  // namespace

class TestBatch : public QObject {
  Q_OBJECT

 private slots:
  void twoFilesConvertAndTheOutputFolderOpens() {
    TBatchWindow w(2702, "MPEG-4 Video (*.mp4)");
    w.Add({FixturePath("mpeg4_aac.mp4"), FixturePath("xvid_mp3.avi")});
    QCOMPARE(w.List()->topLevelItemCount(), 2);
    bool sawWindow = false;
    WhenModalShows([&](QWidget* window) { sawWindow = window->windowTitle() == QStringLiteral("Progress"); });
    QTest::mouseClick(Find<QPushButton>(w.main.get(), "btnStart"), Qt::LeftButton);
    // Start returns when the batch's final notification closed the window.
    QVERIFY(sawWindow);
    QVERIFY(!w.main->Batch().ProgressWindow()->isVisible());
    QCOMPARE(w.Progress(0), QStringLiteral("100%"));
    QCOMPARE(w.Progress(1), QStringLiteral("100%"));
    const std::vector<std::string> outputs = FilesIn(w.config.OutDir());
    QCOMPARE(outputs.size(), size_t(2));
    QCOMPARE(fs::path(outputs[0]).filename().string(), std::string("mpeg4_aac_(new).mp4"));
    QCOMPARE(fs::path(outputs[1]).filename().string(), std::string("xvid_mp3_(new).mp4"));
    // The Destination column names what the next Start writes, and the saved record too.
    QCOMPARE(w.List()->topLevelItem(0)->text(TJobListView::colDestination), QStringLiteral("mpeg4_aac_(new_1).mp4"));
    QCOMPARE(w.List()->topLevelItem(1)->text(TJobListView::colDestination), QStringLiteral("xvid_mp3_(new_1).mp4"));
    QCOMPARE(w.main->Jobs().Record(1)->DestinationFile, w.config.OutDir() + "/xvid_mp3_(new_1).mp4");
    for (const std::string& out : outputs) {
      const QString facts = Probe(out);
      QVERIFY2(facts.contains(QStringLiteral("video")) && facts.contains(QStringLiteral("audio")),
               qPrintable(facts));
      QVERIFY2(facts.contains(QStringLiteral("mp4")), qPrintable(facts));
    }
    // The last job finished: the output folder was opened (checked at every show).
    QCOMPARE(w.ui.openedFolders.size(), size_t(1));
    QCOMPARE(w.ui.powerOffs, 0);
    QVERIFY(Find<QPushButton>(w.main.get(), "btnAdd")->isEnabled());
    QVERIFY(Find<QPushButton>(w.main.get(), "btnStart")->isEnabled());
    QCOMPARE(w.main->Converter().TaskCount(), 0);
    // The end of the batch is summed up in the status line.
    QCOMPARE(Find<QLabel>(w.main.get(), "lblStatus")->text(), QStringLiteral("2 converted"));
  }

  void aQualityJobsEstimateComesFromSamplesAndWaitsForTheBatch() {
    TBatchWindow w(3000, "MP4 H.264/AAC - Source Size (*.mp4)");
    auto cell = [&] { return w.List()->topLevelItem(0)->text(TJobListView::colEstimatedSize); };
    auto setMode = [&](const char* mode) {
      TSettings(w.config.SettingsFile()).Ini().WriteString("formatInfo3000", "paraRateControl", mode);
      w.main->Jobs().RefreshEstimates();
    };
    w.Add({FixturePath("scenes_12s.mp4")});
    QCOMPARE(cell(), QString());  // its samples are being converted
    // The bitrate mode before the samples are done: the rates give the size at once, and
    // the samples, no longer wanted, change nothing.
    setMode("Bitrate");
    const QString fromRates = cell();
    QVERIFY2(fromRates.endsWith(QStringLiteral(" MB")) || fromRates.endsWith(QStringLiteral(" KB")), qPrintable(fromRates));
    QTest::qWait(3000);
    QCOMPARE(cell(), fromRates);
    // Back to the quality mode, and a batch at once: the estimate waits for its end.
    setMode("Quality");
    QCOMPARE(cell(), QString());
    w.main->Start();
    QCOMPARE(w.Progress(0), QStringLiteral("100%"));
    QTRY_VERIFY_WITH_TIMEOUT(cell().startsWith(QLatin1Char('~')), 60000);
  }

  void theBatchEndIsNotifiedOnlyWhenTheWindowIsNotActive() {
    TBatchWindow w(2804, "WAV - Waveform Audio (*.wav)");
    const std::string missing = w.config.Path().toStdString() + "/gone.mp3";
    fs::copy_file(FixturePath("audio_only.mp3"), missing);
    w.Add({FixturePath("audio_only.wav"), missing});
    fs::remove(missing);
    w.main->Start();
    w.ui.notifications.clear();
    // The user looks at the window: the status line says it all.
    w.main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.main.get()));
    w.main->ReportBatchEnd();
    QVERIFY(w.ui.notifications.empty());
    // The user is elsewhere: a notification, whose action opens the output folder.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    w.main->ReportBatchEnd();
    QCOMPARE(w.ui.notifications.size(), size_t(1));
    const TNotification& n = w.ui.notifications.front();
    QCOMPARE(n.title, std::string("Vemaro AVI Converter"));
    QCOMPARE(n.text, std::string("1 converted, 1 failed"));
    QCOMPARE(n.actionLabel, std::string("Open Folder"));
    QVERIFY(n.action);
    w.ui.openedFolders.clear();
    n.action();
    QCOMPARE(w.ui.openedFolders, std::vector<std::string>({w.config.OutDir()}));
  }

  void uncheckedRowsAreLeftOut() {
    TBatchWindow w(2804, "WAV - Waveform Audio (*.wav)");
    w.Add({FixturePath("audio_only.mp3"), FixturePath("audio_only.wav"), FixturePath("audio_only.ogg")});
    QCOMPARE(w.List()->topLevelItemCount(), 3);
    w.List()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    w.main->Start();
    QCOMPARE(w.main->Batch().TaskToItem(), std::vector<int>({0, 2}));
    QCOMPARE(w.Progress(0), QStringLiteral("100%"));
    QCOMPARE(w.Progress(1), QString());
    QCOMPARE(w.Progress(2), QStringLiteral("100%"));
    QCOMPARE(FilesIn(w.config.OutDir()).size(), size_t(2));
  }

  void cancelDuringTheFirstOfThreeEndsAll() {
    TBatchWindow w(2702, "MPEG-4 Video (*.mp4)");
    std::vector<std::string> clips;
    for (int i = 0; i < 3; ++i) {
      clips.push_back(w.config.Path().toStdString() + "/long" + std::to_string(i) + ".mp4");
      QVERIFY(MakeClip(clips.back(), 40));
    }
    w.Add(clips);
    QCOMPARE(w.List()->topLevelItemCount(), 3);
    QString labelAtCancel;
    WhenModalShows([&](QWidget* window) {
      // Cancel once the first job reported progress.
      QVERIFY(WaitUntil([&] { return !Find<QLabel>(window, "lblTime")->text().isEmpty(); }));
      labelAtCancel = Find<QLabel>(window, "lblProgress")->text();
      QTest::mouseClick(Find<QPushButton>(window, "btnCancel"), Qt::LeftButton);
    });
    w.main->Start();
    QCOMPARE(labelAtCancel, QStringLiteral("[1/3]"));
    QVERIFY(!w.main->Batch().ProgressWindow()->isVisible());
    // Cancelled jobs say "Stopped", with how much of the source the output holds.
    for (int row = 0; row < 3; ++row) QCOMPARE(w.Progress(row), QStringLiteral("Stopped"));
    QVERIFY2(w.ToolTip(0).startsWith(QStringLiteral("Stopped: the output holds the first ")), qPrintable(w.ToolTip(0)));
    QCOMPARE(w.ToolTip(1), QStringLiteral("Stopped before any of the source was converted."));
    QCOMPARE(Find<QLabel>(w.main.get(), "lblStatus")->text(), QStringLiteral("0 converted, 3 stopped"));
    QVERIFY(w.ui.openedFolders.empty());
    QCOMPARE(w.main->Converter().TaskCount(), 0);
    QVERIFY(Find<QPushButton>(w.main.get(), "btnStart")->isEnabled());
  }

  void aDeletedSourceIsSkipped() {
    TBatchWindow w(2702, "MPEG-4 Video (*.mp4)");
    const std::string second = w.config.Path().toStdString() + "/second.mp4";
    fs::copy_file(FixturePath("mpeg4_aac.mp4"), second);
    w.Add({FixturePath("xvid_mp3.avi"), second});
    QCOMPARE(w.List()->topLevelItemCount(), 2);
    fs::remove(second);
    w.main->Start();
    QCOMPARE(w.Progress(0), QStringLiteral("100%"));
    // The job that could not start says why.
    QCOMPARE(w.Progress(1), QStringLiteral("Failed"));
    QVERIFY2(w.List()->topLevelItem(1)->toolTip(TJobListView::colProgress).contains(QStringLiteral("second.mp4")),
             qPrintable(w.List()->topLevelItem(1)->toolTip(TJobListView::colProgress)));
    QCOMPARE(FilesIn(w.config.OutDir()).size(), size_t(1));
    // The batch is over when its last task ends, though the last checked job never ran:
    // the output folder opens.
    QCOMPARE(w.ui.openedFolders.size(), size_t(1));
  }

  void aJobThatCannotStartFirstStillLetsTheBatchEndActionsRun() {
    TBatchWindow w(2702, "MPEG-4 Video (*.mp4)");
    const std::string first = w.config.Path().toStdString() + "/first.mp4";
    fs::copy_file(FixturePath("mpeg4_aac.mp4"), first);
    w.Add({first, FixturePath("xvid_mp3.avi")});
    fs::remove(first);
    // The second job is the batch's last and its only task: when it finishes, the
    // output folder opens.
    w.main->Start();
    QCOMPARE(w.Progress(0), QStringLiteral("Failed"));
    QCOMPARE(w.Progress(1), QStringLiteral("100%"));
    QCOMPARE(w.ui.openedFolders.size(), size_t(1));
    QCOMPARE(w.ui.powerOffs, 0);
    // The progress window is kept for the next batch; asked to shut down this time,
    // the same batch also switches the computer off.
    Find<QCheckBox>(w.main->Batch().ProgressWindow(), "chkShutdown")->setChecked(true);
    w.main->Start();
    QCOMPARE(w.Progress(1), QStringLiteral("100%"));
    QCOMPARE(w.ui.openedFolders.size(), size_t(2));
    QCOMPARE(w.ui.powerOffs, 1);
  }

  void aReadOnlyOutputFolderFailsTheJobWithTheReason() {
    TBatchWindow w(2702, "MPEG-4 Video (*.mp4)");
    w.Add({FixturePath("mpeg4_aac.mp4")});
    // A folder that exists but cannot be written: permissions stop a normal user, and
    // sysfs refuses new files even to root.
    std::string readOnly = w.config.Path().toStdString() + "/read-only";
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() == 0) readOnly = "/sys/kernel";
    TSettings(w.config.SettingsFile()).SetOutPutDir(readOnly);
    w.main->Start();
    QCOMPARE(w.Progress(0), QStringLiteral("Failed"));
    QCOMPARE(w.ToolTip(0).toStdString(), "Permission denied: " + readOnly);
    QVERIFY(w.main->HiddenLog().join(QLatin1Char('\n')).contains(QStringLiteral("Permission denied")));
    QCOMPARE(Find<QLabel>(w.main.get(), "lblStatus")->text(), QStringLiteral("0 converted, 1 failed"));
    QVERIFY(w.ui.openedFolders.empty());
  }

  // A full output folder (a small tmpfs, where the test may mount one): the job that
  // met it fails with the reason in words and leaves nothing; the jobs after it are
  // stopped, and that is said once.
  void aFullOutputFolderFailsOneJobAndStopsTheRest() {
    TBatchWindow w(2702, "MPEG-4 Video (*.mp4)");
    const std::string out = w.config.OutDir();
    if (::mount("tmpfs", out.c_str(), "tmpfs", 0, "size=160k") != 0) QSKIP("tmpfs cannot be mounted here");
    struct TUnmount {
      std::string dir;
      ~TUnmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{out};
    w.Add({FixturePath("mpeg4_aac.mp4"), FixturePath("h264_aac.mp4"), FixturePath("xvid_mp3.avi")});
    w.main->Start();
    QCOMPARE(w.Progress(0), QStringLiteral("Failed"));
    const std::string reason = w.ToolTip(0).toStdString();
    QVERIFY2(reason.rfind("No space left on device (" + out + "/mpeg4_aac_(new).mp4)", 0) == 0, reason.c_str());
    for (int row : {1, 2}) {
      QCOMPARE(w.Progress(row), QStringLiteral("Stopped"));
      QCOMPARE(w.ToolTip(row).toStdString(), RemainingJobsStoppedText(reason));
    }
    QCOMPARE(std::count_if(w.ui.messages.begin(), w.ui.messages.end(),
                           [&](const TRecordedMessage& m) { return m.text == RemainingJobsStoppedText(reason); }),
             1);
    QVERIFY(FilesIn(out).empty());
  }

  void anOutputFolderThatCannotBeMadeFallsBackToTheDefaultFolder() {
    TBatchWindow w(2702, "MPEG-4 Video (*.mp4)");
    w.Add({FixturePath("mpeg4_aac.mp4")});
    const std::string plainFile = w.config.Path().toStdString() + "/plain";
    QFile(QString::fromStdString(plainFile)).open(QIODevice::WriteOnly);
    TSettings(w.config.SettingsFile()).SetOutPutDir(plainFile + "/out");
    w.main->Start();
    QVERIFY(w.ui.HasMessage("Cannot create output directory: " + plainFile + "/out. It will create default directory " +
                            DefaultVideoConverterFolder() + "!"));
    // The box shows the folder used, and the job was converted into it.
    QCOMPARE(Find<QLineEdit>(w.main.get(), "edtOutput")->text().toStdString(), DefaultVideoConverterFolder());
    QCOMPARE(w.Progress(0), QStringLiteral("100%"));
    QVERIFY(fs::exists(DefaultVideoConverterFolder() + "/mpeg4_aac_(new).mp4"));
  }

  void escapeAndTheCloseButtonAskBeforeCancelling() {
    TBatchWindow w(2702, "MPEG-4 Video (*.mp4)");
    const std::string clip = w.config.Path().toStdString() + "/long.mp4";
    QVERIFY(MakeClip(clip, 30));
    w.Add({clip});
    bool wentOn = false, pausedWhileAsked = false;
    WhenModalShows([&](QWidget* window) {
      QVERIFY(WaitUntil([&] { return !Find<QLabel>(window, "lblTime")->text().isEmpty(); }));
      // No: the batch, paused while the question was open, goes on.
      w.ui.answers.push_back(TMsgButton::No);
      w.ui.whileBoxOpen = [&] { pausedWhileAsked = w.main->Converter().Paused(); };
      QTest::keyClick(window, Qt::Key_Escape);
      wentOn = window->isVisible() && w.ui.HasMessage("Cancel the conversion?") && !w.main->Converter().Paused();
      // Yes on the close button: the batch stops.
      w.ui.answers.push_back(TMsgButton::Yes);
      window->close();
    });
    w.main->Start();
    QVERIFY(pausedWhileAsked);
    QVERIFY(wentOn);
    QCOMPARE(std::count_if(w.ui.messages.begin(), w.ui.messages.end(),
                           [](const TRecordedMessage& m) { return m.text == "Cancel the conversion?"; }),
             2);
    QCOMPARE(w.Progress(0), QStringLiteral("Stopped"));
  }

  // The batch ends while the cancel question is open (here: it is let go on): the
  // question closes with it, before the after-batch actions show a box of their own.
  void aBatchEndingUnderTheCancelQuestionClosesIt() {
    TBatchWindow w(2702, "MPEG-4 Video (*.mp4)");
    const std::string clip = w.config.Path().toStdString() + "/asked.mp4";
    QVERIFY(MakeClip(clip, 8));
    w.Add({clip});
    w.ui.openerAvailable = false;  // opening the output folder then shows its path in a box
    bool pausedWhileAsked = false;
    WhenModalShows([&](QWidget* window) {
      QVERIFY(WaitUntil([&] { return !Find<QLabel>(window, "lblTime")->text().isEmpty(); }));
      w.ui.whileBoxOpen = [&] {
        pausedWhileAsked = w.main->Converter().Paused();
        w.main->Converter().Resume();
        QVERIFY(WaitUntil([&] { return !window->isVisible(); }));
      };
      QTest::keyClick(window, Qt::Key_Escape);
    });
    w.main->Start();
    QVERIFY(pausedWhileAsked);
    QCOMPARE(w.ui.closedByCaller, 1);
    QCOMPARE(w.Progress(0), QStringLiteral("100%"));
    QCOMPARE(w.ui.messages.size(), size_t(2));
    QCOMPARE(w.ui.messages[0].text, std::string("Cancel the conversion?"));
    QVERIFY(w.ui.messages[1].text.find("No program could be started to open the folder.") == 0);
    QCOMPARE(w.ui.messages[1].under, 0);
    QCOMPARE(w.ui.openBoxes, 0);
  }

  void pauseAndResume() {
    TBatchWindow w(2702, "MPEG-4 Video (*.mp4)");
    const std::string clip = w.config.Path().toStdString() + "/paused.mp4";
    QVERIFY(MakeClip(clip, 4));
    w.Add({clip, FixturePath("mpeg4_aac.mp4")});
    bool pausedOk = false;
    WhenModalShows([&](QWidget* window) {
      auto* pause = Find<QPushButton>(window, "btnPause");
      auto* resume = Find<QPushButton>(window, "btnResume");
      QTest::mouseClick(pause, Qt::LeftButton);
      pausedOk = !pause->isEnabled() && resume->isEnabled() && w.main->Converter().Paused();
      QTest::qWait(300);
      QTest::mouseClick(resume, Qt::LeftButton);
      pausedOk = pausedOk && pause->isEnabled() && !resume->isEnabled();
    });
    w.main->Start();
    QVERIFY(pausedOk);
    QCOMPARE(w.Progress(0), QStringLiteral("100%"));
    QCOMPARE(w.Progress(1), QStringLiteral("100%"));
  }
};

int main(int argc, char** argv) {
  vemaro::TApplication app(argc, argv);
  TestBatch test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_batch.moc"
