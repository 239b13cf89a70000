// The job list kept between runs, with the real program killed: a list with edits
// comes back after SIGKILL; a job killed while converting is waiting again and its
// partial output is gone while a finished job keeps its output; a damaged state file
// is set aside; after a normal exit the list comes back only when the preference
// says so. The killed program is this test program itself, started again in a child
// mode that builds the list and then waits to be killed.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/QtMainThreadDispatcher.h"
#include "frontend/JobList.h"
#include "frontend/JobListKeeper.h"
#include "frontend/JobListView.h"
#include "frontend/logic/JobListState.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vemaro;
using namespace vemaro::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProfileName = "MPEG-4 Video (*.mp4)";
constexpr int kProfileCode = 2702;

// The edits the child makes to its first job.
void Edit(TlvFilesRecord& r) {
  r.TrimStart = 500'000;
  r.TrimLength = 1'000'000;
  r.CropTop = r.CropBottom = 8;
  r.Brightness = 100;
  r.Exposure = 3;
  TWmRec mark;
  mark.Text = "kept";
  mark.TextLeft = 10;
  mark.EndSec = 5;
  r.Watermarks = {mark};
}

// The child: a window whose list is kept, built as `mode` says, then waiting to be killed.
int RunChild(const QString& mode, const QString& clip) {
  TFakeUiServices ui;
  TQtMainThreadDispatcher dispatcher;
  TfrmMain main;
  main.show();
  main.RestoreJobList();
  if (mode == QLatin1String("edits")) {
    ui.filesToOpen = {FixturePath("mpeg4_aac.mp4"), FixturePath("xvid_mp3.avi")};
    main.AddFiles();
    Edit(*main.Jobs().Record(0));
    main.Jobs().RecordEdited(0);
    main.JobListView()->topLevelItem(1)->setCheckState(TJobListView::colSource, Qt::Unchecked);
  } else {
    ui.filesToOpen = {FixturePath("mpeg4_aac.mp4"), clip.toStdString()};
    main.AddFiles();
    main.Start();
  }
  for (;;) QTest::qWait(50);
}

bool FileHas(const std::string& file, const std::string& text) {
  std::ifstream in(file);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all.find(text) != std::string::npos;
}

// Starts the child in `mode`, waits until `ready` holds and kills it with SIGKILL.
bool KillChildWhen(const QStringList& arguments, const std::function<bool()>& ready) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + arguments);
  if (!child.waitForStarted(10000)) return false;
  const bool reached = WaitUntil([&] { return ready() || child.state() == QProcess::NotRunning; }, 240000) &&
                       child.state() == QProcess::Running;
  ::kill(pid_t(child.processId()), SIGKILL);
  child.waitForFinished(10000);
  return reached;
}

struct TStart {
  TScratchConfig config;
  TFakeUiServices ui;
  TQtMainThreadDispatcher dispatcher;
  TStart() {
    TSettings settings(config.SettingsFile());
    settings.SetOutPutDir(config.OutDir());
    settings.SetCurrentProfile(kProfileName, kProfileCode);
  }
  // A window started as the program starts: shown, then its list restored.
  std::unique_ptr<TfrmMain> Open() {
    auto main = std::make_unique<TfrmMain>();
    main->show();
    main->RestoreJobList();
    return main;
  }
  void Close(std::unique_ptr<TfrmMain>& main) {
    ui.answers.push_back(TMsgButton::Yes);
    main->close();
    main.reset();
  }
};

}  // namespace

class TestJobList : public QObject {
  Q_OBJECT

 private slots:
  void aKilledProgramsListComesBackWithItsEdits() {
    TStart start;
    const std::string state = start.config.JobListFile();
    QVERIFY(KillChildWhen({QStringLiteral("edits")}, [&] {
      return FileHas(state, "\"brightness\": 100") && FileHas(state, "\"checked\": false");
    }));
    start.ui.answers.push_back(TMsgButton::Yes);
    auto main = start.Open();
    QVERIFY(start.ui.HasMessage(RestoreQuestionText(2)));
    QCOMPARE(main->Jobs().Count(), 2);
    TlvFilesRecord expected = NewJobRecord(0, FixturePath("mpeg4_aac.mp4"), "", 2'000'000, "lbox");
    Edit(expected);
    const TlvFilesRecord& back = *main->Jobs().Record(0);
    QCOMPARE(back.SourceFile, expected.SourceFile);
    QCOMPARE(back.TrimStart, expected.TrimStart);
    QCOMPARE(back.TrimLength, expected.TrimLength);
    QCOMPARE(back.CropTop + back.CropBottom, 16);
    QCOMPARE(back.Brightness, 100);
    QCOMPARE(back.Exposure, 3);
    QVERIFY(back.Watermarks == expected.Watermarks);
    QCOMPARE(main->Jobs().Record(1)->SourceFile, FixturePath("xvid_mp3.avi"));
    QVERIFY(main->Jobs().Records().Checked(0));
    QVERIFY(!main->Jobs().Records().Checked(1));
    QCOMPARE(main->JobListView()->topLevelItem(1)->checkState(TJobListView::colSource), Qt::Unchecked);
    QCOMPARE(main->JobListView()->topLevelItem(0)->text(TJobListView::colTrimmedLength), QStringLiteral("1"));
    // Restored, the list is kept again at once: the file says the program runs.
    QVERIFY(main->JobListKeeper().File().Read().Running);
    start.Close(main);
  }

  void aJobKilledWhileConvertingWaitsAgainWithoutItsPartialOutput() {
    TStart start;
    const std::string clip = start.config.Path().toStdString() + "/long.mp4";
    QVERIFY(MakeClip(clip, 30));
    const std::string finished = start.config.OutDir() + "/mpeg4_aac_(new).mp4";
    const std::string partial = start.config.OutDir() + "/long_(new).mp4";
    QVERIFY(KillChildWhen({QStringLiteral("convert"), QString::fromStdString(clip)}, [&] {
      std::error_code ec;
      return FileHas(start.config.JobListFile(), "\"state\": \"finished\"") && fs::file_size(partial, ec) > 100000;
    }));
    QVERIFY(fs::exists(partial));
    start.ui.answers.push_back(TMsgButton::Yes);
    auto main = start.Open();
    QCOMPARE(main->Jobs().Count(), 2);
    QVERIFY(main->Jobs().Records().Status(0)->State == TJobState::Finished);
    QCOMPARE(main->Jobs().Records().Status(0)->Output, finished);
    QCOMPARE(main->JobListView()->topLevelItem(0)->text(TJobListView::colProgress), QStringLiteral("100%"));
    QVERIFY(fs::file_size(finished) > 0);
    QVERIFY(*main->Jobs().Records().Status(1) == TJobStatus{});
    QCOMPARE(main->JobListView()->topLevelItem(1)->text(TJobListView::colProgress), QString());
    QVERIFY(!fs::exists(partial));
    start.Close(main);
  }

  void aDamagedStateFileIsSetAside() {
    TStart start;
    const std::string state = start.config.JobListFile();
    fs::create_directories(fs::path(state).parent_path());
    std::ofstream(state) << "{\"format\": \"vemaro job list\", \"version\": 1, \"running\": tr";
    auto main = start.Open();
    QVERIFY(start.ui.HasMessage(SetAsideText("it is not JSON", state + ".damaged")));
    QCOMPARE(main->Jobs().Count(), 0);
    QVERIFY(fs::exists(state + ".damaged"));
    QVERIFY(main->JobListKeeper().File().Read().Running);
    start.Close(main);
  }

  void afterANormalExitTheListComesBackOnlyWhenKept() {
    TStart start;
    auto main = start.Open();
    start.ui.filesToOpen = {FixturePath("mpeg4_aac.mp4")};
    main->AddFiles();
    start.Close(main);
    QVERIFY(!fs::exists(start.config.JobListFile()));
    main = start.Open();
    QCOMPARE(main->Jobs().Count(), 0);

    TSettings(start.config.SettingsFile()).SetKeepJobList(true);
    main->AddFiles();
    start.Close(main);
    QVERIFY(!JobListStateFile(start).Read().Running);
    const size_t messages = start.ui.messages.size();
    main = start.Open();
    QCOMPARE(main->Jobs().Count(), 1);
    QCOMPARE(start.ui.messages.size(), messages);  // no question after a normal exit
    start.Close(main);
  }

 private:
  static TJobListStateFile JobListStateFile(const TStart& start) {
    return TJobListStateFile(fs::path(start.config.JobListFile()).parent_path().string());
  }
};

int main(int argc, char** argv) {
  vemaro::TApplication app(argc, argv);
  if (argc >= 3 && QLatin1String(argv[1]) == QLatin1String("--child"))
    return RunChild(QString::fromLocal8Bit(argv[2]), argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString());
  TestJobList test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_joblist.moc"
