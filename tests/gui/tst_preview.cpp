// The main window's preview panel with the real player: the buttons' states through
// play, pause, resume, stop, previous, next and the end of a file; the job list's ties
// (double-click, Play on an empty list, Remove, Clear, a batch); volume and mute from
// the settings file; the keys; the job's subtitles on the picture; snapshots as the
// settings ask; files that cannot be played; the files named on the command line.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/QtMainThreadDispatcher.h"
#include "frontend/JobList.h"
#include "frontend/JobListView.h"
#include "frontend/PreviewPanel.h"
#include "player/MediaPlayer.h"
#include "player/ui/ClockText.h"
#include "player/ui/TrackBar2.h"
#include "player/ui/VideoView.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vemaro;
using namespace vemaro::test;
namespace fs = std::filesystem;

namespace {

// A 320x240 25 fps clip with a tone; a key frame every gop pictures.
bool MakeClip(const QString& file, int seconds, int gop = 25) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"),
          {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
           QStringLiteral("testsrc2=size=320x240:rate=25:duration=%1").arg(seconds), "-f", "lavfi", "-i",
           QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds), "-c:v", "mpeg4", "-g",
           QString::number(gop), "-q:v", "5", "-c:a", "aac", "-shortest", file});
  return p.waitForFinished(60000) && p.exitCode() == 0;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The main window on a scratch configuration, with the preview's controls at hand.
struct TWindow {
  TScratchConfig config;
  TFakeUiServices ui;
  TQtMainThreadDispatcher dispatcher;
  std::unique_ptr<TfrmMain> main;

  // settingsLines: "key=value" lines of section "settings" written before the window
  // is created.
  explicit TWindow(const QStringList& settingsLines = {}) {
    TSettings settings(config.SettingsFile());
    settings.SetOutPutDir(config.OutDir());
    QDir(config.Path()).mkpath(QStringLiteral("snap"));  // a missing folder is replaced at window show
    settings.SetSnapOutPutDir(config.Path().toStdString() + "/snap");
    for (const QString& line : settingsLines) {
      const QStringList kv = line.split(QLatin1Char('='));
      settings.Ini().WriteString(kSettingsSection, kv[0].toStdString(), kv[1].toStdString());
    }
    main = std::make_unique<TfrmMain>();
    main->show();
    main->activateWindow();
    (void)QTest::qWaitForWindowActive(main.get(), 2000);
  }
  ~TWindow() {
    ui.answers.push_back(TMsgButton::Yes);
    main->close();
    main.reset();
  }
  TfrmMain& Main() { return *main; }
  TPreviewPanel& Panel() { return *main->Preview(); }
  TMediaPlayer& Player() { return Panel().Player(); }
  QToolButton* Button(const char* name) { return Find<QToolButton>(main.get(), name); }
  TTrackBar2* Bar(const char* name) { return Find<TTrackBar2>(main.get(), name); }
  QString Label(const char* name) { return Find<QLabel>(main.get(), name)->text(); }
  void Add(const std::vector<std::string>& files) {
    ui.filesToOpen = files;
    main->AddFiles();
  }
  // Enabled states of Play, Pause, Stop, Snapshot, the seek bar, Previous and Next as
  // seven 0/1 digits.
  QString States() {
    QString s;
    for (QWidget* w : std::initializer_list<QWidget*>{Button("imgbtnPlay"), Button("imgbtnPause"),
                                                      Button("imgbtnStop"), Button("imgbtnSnap"), Bar("trcPreview"),
                                                      Button("imgbtnPre"), Button("imgbtnNext")})
      s += w->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
  }
  bool Playing() { return !Player().FileName().empty() && !Player().Paused(); }
  // Waits until the player reported a position past the given microseconds.
  bool PlaysPast(int64_t us, int timeoutMs = 20000) {
    return WaitUntil([&] { return Player().Position() > us; }, timeoutMs);
  }
};

}  // namespace

class TestPreview : public QObject {
  Q_OBJECT

 private slots:
  void buttonStates_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("states");  // Play Pause Stop Snapshot Seek Previous Next
    QTest::addColumn<bool>("playing");
    QTest::newRow("window show") << QStringList{} << "1000000" << false;
    QTest::newRow("play the first row") << QStringList{"play"} << "0111101" << true;
    QTest::newRow("pause") << QStringList{"play", "pause"} << "1011101" << false;
    QTest::newRow("play resumes") << QStringList{"play", "pause", "play"} << "0111101" << true;
    QTest::newRow("stop") << QStringList{"play", "stop"} << "1000001" << false;
    QTest::newRow("stop while paused") << QStringList{"play", "pause", "stop"} << "1000001" << false;
    QTest::newRow("next") << QStringList{"play", "next"} << "0111110" << true;
    QTest::newRow("next on the last row") << QStringList{"play", "next", "next"} << "0111110" << true;
    QTest::newRow("previous") << QStringList{"play", "next", "previous"} << "0111101" << true;
    QTest::newRow("previous on the first row") << QStringList{"play", "previous"} << "0111101" << true;
    QTest::newRow("space pauses") << QStringList{"play", "space"} << "1011101" << false;
    QTest::newRow("space plays") << QStringList{"play", "space", "space"} << "0111101" << true;
    QTest::newRow("end of the file") << QStringList{"play", "end"} << "1001001" << false;
    QTest::newRow("play after the end") << QStringList{"play", "end", "play"} << "0111101" << true;
  }
  void buttonStates() {
    QFETCH(QStringList, actions);
    TWindow w;
    w.Add({FixturePath("mpeg4_aac.mp4"), FixturePath("xvid_mp3.avi")});
    w.main->JobListView()->SelectRow(0);
    for (const QString& action : actions) {
      if (action == QLatin1String("play")) QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
      else if (action == QLatin1String("pause")) QTest::mouseClick(w.Button("imgbtnPause"), Qt::LeftButton);
      else if (action == QLatin1String("stop")) QTest::mouseClick(w.Button("imgbtnStop"), Qt::LeftButton);
      else if (action == QLatin1String("next")) QTest::mouseClick(w.Button("imgbtnNext"), Qt::LeftButton);
      else if (action == QLatin1String("previous")) w.Panel().Previous();
      else if (action == QLatin1String("space")) QTest::keyClick(w.Panel().VideoArea(), Qt::Key_Space);
      else if (action == QLatin1String("end")) QVERIFY(WaitUntil([&] { return w.Panel().Stopped(); }, 30000));
    }
    QTEST(w.States(), "states");
    QTEST(w.Playing(), "playing");
    // Stopped, both times read 0 (one format with the playing times); after the end
    // of the file the duration stays.
    const bool ended = !actions.isEmpty() && actions.last() == QLatin1String("end");
    if (w.Panel().Stopped()) QCOMPARE(w.Label("lblTime"), QStringLiteral("0:00:00"));
    QCOMPARE(w.Label("lblPTS"), w.Panel().Stopped() && !ended ? QStringLiteral("0:00:00") : QStringLiteral("0:00:02"));
  }

  void endOfFileRewindsAndPauses() {
    TWindow w;
    w.Add({FixturePath("mpeg4_aac.mp4")});
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    QVERIFY(w.PlaysPast(500000));
    QVERIFY(w.Bar("trcPreview")->PositionL() > 0);
    QVERIFY(WaitUntil([&] { return w.Panel().Stopped(); }, 30000));
    // The file stays open, paused at its start; the picture stays in the video area.
    QCOMPARE(w.Player().FileName(), FixturePath("mpeg4_aac.mp4"));
    QVERIFY(w.Player().Paused());
    QCOMPARE(w.Bar("trcPreview")->PositionL(), 0);
    QVERIFY(w.Panel().VideoArea()->HasPicture());
    // The held picture can be saved.
    QTest::mouseClick(w.Button("imgbtnSnap"), Qt::LeftButton);
    QCOMPARE(FilesIn(w.config.Path().toStdString() + "/snap").size(), size_t(4));
  }

  void playOnAnEmptyListAddsFilesThenPlays() {
    TWindow w;
    w.ui.filesToOpen = {FixturePath("mpeg4_aac.mp4")};
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    QCOMPARE(w.ui.openFileDialogs, 1);
    QCOMPARE(w.main->JobListView()->topLevelItemCount(), 1);
    QVERIFY(w.Playing());
    QCOMPARE(w.Player().FileName(), FixturePath("mpeg4_aac.mp4"));
    // Cancelled: nothing is added and nothing plays.
    w.Panel().Stop();
    w.main->ClearFiles();
    w.ui.filesToOpen = {};
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    QCOMPARE(w.ui.openFileDialogs, 2);
    QVERIFY(!w.Playing());
    QCOMPARE(w.States(), QStringLiteral("1000001"));  // Next counts an empty list as not at its end
  }

  void doubleClickPlaysThatRowEvenWhenPaused() {
    TWindow w;
    w.Add({FixturePath("mpeg4_aac.mp4"), FixturePath("xvid_mp3.avi")});
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    QTest::mouseClick(w.Button("imgbtnPause"), Qt::LeftButton);
    TJobListView* list = w.main->JobListView();
    const QRect row = list->visualItemRect(list->topLevelItem(1));
    // A double-click as the window system delivers it: press, release, double-click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QCOMPARE(list->FocusedIndex(), 1);
    QCOMPARE(w.Player().FileName(), FixturePath("xvid_mp3.avi"));
    QVERIFY(w.Playing());
    QCOMPARE(w.States(), QStringLiteral("0111110"));
  }

  void removeClearAndBatchStopThePreview() {
    TWindow w;
    w.Add({FixturePath("mpeg4_aac.mp4"), FixturePath("xvid_mp3.avi"), FixturePath("audio_only.wav")});
    auto playing = [&] { return w.Playing(); };
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    QVERIFY(playing());
    w.main->RemoveFile();
    QVERIFY(!playing());
    QCOMPARE(w.States().left(5), QStringLiteral("10000"));
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    QVERIFY(playing());
    w.main->ClearFiles();
    QVERIFY(!playing());
    QCOMPARE(w.States().left(5), QStringLiteral("10000"));

    // A batch frees the player before it converts.
    w.Add({FixturePath("audio_only.wav")});
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    QVERIFY(playing());
    bool stoppedWhenProgressShowed = false;
    WhenModalShows([&](QWidget*) { stoppedWhenProgressShowed = !playing() && w.Panel().Stopped(); });
    w.main->Start();
    QVERIFY(stoppedWhenProgressShowed);
  }

  void volumeAndMuteFromTheSettings_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("volume");
    QTest::addColumn<bool>("muted");
    QTest::newRow("first start") << QStringList{} << 64 << false;
    QTest::newRow("out of range") << QStringList{"volume=200"} << 64 << false;
    QTest::newRow("negative") << QStringList{"volume=-1"} << 64 << false;
    QTest::newRow("full") << QStringList{"volume=128"} << 128 << false;
    QTest::newRow("silent") << QStringList{"volume=0"} << 0 << false;
    QTest::newRow("muted") << QStringList{"volume=90", "mute=1"} << 90 << true;
    QTest::newRow("other mute value") << QStringList{"mute=7"} << 64 << false;
  }
  void volumeAndMuteFromTheSettings() {
    QFETCH(QStringList, lines);
    TWindow w(lines);
    QTEST(w.Bar("trcVolume")->PositionL(), "volume");
    QTEST(w.Panel().Muted(), "muted");
    // Showing the stored value writes nothing back.
    const TSettings settings(w.config.SettingsFile());
    const bool stored = !lines.filter(QStringLiteral("volume=")).isEmpty();
    QCOMPARE(settings.Ini().ReadString(kSettingsSection, settings_key::Volume, "none") != "none", stored);
    // The player gets them when a file opens.
    w.Add({FixturePath("audio_only.wav")});
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    QTEST(w.Player().AudioVolume(), "volume");
    QTEST(w.Player().Mute(), "muted");
  }

  void volumeBarAndMuteButtonWriteTheSettings() {
    TWindow w;
    w.Add({FixturePath("audio_only.wav")});
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    TTrackBar2* volume = w.Bar("trcVolume");
    // Dragging: x / (width - half the knob) x 128.
    const int span = volume->width() - volume->ThumbSize() / 2;
    const int x = span / 4;
    const int want = int(double(x) / span * 128);
    const int y = volume->height() / 2;
    QTest::mousePress(volume, Qt::LeftButton, Qt::NoModifier, QPoint(volume->width() / 2, y));
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), volume->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(volume, &move);
    QTest::mouseRelease(volume, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    QCOMPARE(volume->PositionL(), want);
    QCOMPARE(w.Player().AudioVolume(), want);
    const TSettings settings(w.config.SettingsFile());
    QCOMPARE(settings.Volume(), want);
    QTest::mousePress(w.Button("imgbtnMute"), Qt::LeftButton);
    QVERIFY(w.Panel().Muted() && w.Player().Mute() && settings.Mute());
    QCOMPARE(w.Player().AudioVolume(), want);
    QTest::mouseRelease(w.Button("imgbtnMute"), Qt::LeftButton);
    QTest::mousePress(w.Button("imgbtnMute"), Qt::LeftButton);
    QVERIFY(!w.Panel().Muted() && !w.Player().Mute() && !settings.Mute());
  }

  void keysAndSeekBarMoveThePosition() {
    TWindow w;
    const QString clip = w.config.Path() + QStringLiteral("/twelve.mp4");
    QVERIFY(MakeClip(clip, 12));
    w.Add({clip.toStdString()});
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    QCOMPARE(w.Label("lblPTS"), QStringLiteral("0:00:12"));
    QVERIFY(w.PlaysPast(200000));
    // The video area takes the focus on a click; the keys work anywhere in the panel.
    QTest::mouseClick(w.Panel().VideoArea(), Qt::LeftButton);
    QVERIFY(w.Panel().VideoArea()->hasFocus());
    QTest::keyClick(w.Panel().VideoArea(), Qt::Key_Right);
    QVERIFY(w.PlaysPast(5000000, 5000));
    QTest::keyClick(w.Panel().VideoArea(), Qt::Key_Left);
    QVERIFY(WaitUntil([&] { return w.Player().Position() < 4000000; }, 5000));

    // Seek bar: press, drag to three quarters, release.
    TTrackBar2* bar = w.Bar("trcPreview");
    QCOMPARE(bar->Max(), bar->width());
    const int y = bar->height() / 2;
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, y));
    QVERIFY(w.Panel().Seeking());
    const int x = (bar->width() - bar->ThumbSize() / 2) * 3 / 4;
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), bar->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    QVERIFY(WaitUntil([&] { return w.Player().Position() > 8000000; }, 5000));
    QVERIFY(WaitUntil([&] { return !w.Panel().Seeking(); }, 2000));
    // The time label follows (it reads 00:00:00 again once the file ended).
    auto shownSeconds = [&] {
      const QStringList parts = w.Label("lblTime").split(QLatin1Char(':'));
      return parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt();
    };
    QVERIFY(WaitUntil([&] { return shownSeconds() >= 8; }, 5000));
  }

  void seeksShowTheAskedPicture() {
    // Key frames at 0 s and 10 s only: a seek that lands on a key frame is seconds off.
    TWindow w;
    const QString clip = w.config.Path() + QStringLiteral("/gop10.mp4");
    QVERIFY(MakeClip(clip, 14, 250));
    w.Add({clip.toStdString()});
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    QVERIFY(w.PlaysPast(200000));
    QTest::mouseClick(w.Button("imgbtnPause"), Qt::LeftButton);
    TTrackBar2* bar = w.Bar("trcPreview");
    const int y = bar->height() / 2;
    auto barTime = [&] { return int64_t(double(bar->PositionL()) / bar->Max() * double(w.Panel().Duration())); };
    auto showsPictureAt = [&](int64_t target) {
      return WaitUntil([&] { return !w.Panel().Seeking() && std::llabs(w.Player().Position() - target) <= 40000; },
                       5000);
    };
    // Dragged to 60 % and let go: while dragging the key frames show, then the picture
    // under the thumb.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, y));
    for (int x : {bar->width() / 4, bar->width() / 2, (bar->width() - bar->ThumbSize() / 2) * 6 / 10}) {
      QMouseEvent move(QEvent::MouseMove, QPointF(x, y), bar->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(bar, &move);
      QTest::qWait(20);
    }
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint((bar->width() - bar->ThumbSize() / 2) * 6 / 10, y));
    int64_t target = barTime();
    QVERIFY(target > 7000000 && target < 9000000);
    QVERIFY2(showsPictureAt(target), qPrintable(QString::number(w.Player().Position())));
    QVERIFY(WaitUntil([&] { return w.Label("lblTime") == ClockText(NearestSeconds(target)); }, 2000));
    // A click on the track jumps there.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 10, y));
    target = barTime();
    QVERIFY(target > 500000 && target < 2500000);
    QVERIFY2(showsPictureAt(target), qPrintable(QString::number(w.Player().Position())));
    // Two Right presses in quick succession both count.
    QTest::keyClick(w.Panel().VideoArea(), Qt::Key_Right);
    QTest::keyClick(w.Panel().VideoArea(), Qt::Key_Right);
    QVERIFY2(showsPictureAt(target + 2 * TPreviewPanel::kKeySeekStep), qPrintable(QString::number(w.Player().Position())));
    QVERIFY(w.Player().Paused());
  }

  void previewShowsTheChosenTextSubtitleAtItsTime() {
    // Flat grey for 3 s with one SRT track: "SUBTITLE" from 1 s to 2 s.
    TWindow w;
    const QString srt = w.config.Path() + QStringLiteral("/sub.srt");
    const QString clip = w.config.Path() + QStringLiteral("/grey_sub.mkv");
    QFile text(srt);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("1\n00:00:01,000 --> 00:00:02,000\nSUBTITLE\n");
    text.close();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                            "color=c=gray:s=320x240:r=25:d=3", "-i", srt, "-c:v", "mpeg4", "-q:v",
                                            "2", "-c:s", "srt", clip});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    w.Add({clip.toStdString()});
    TVideoView* area = w.Panel().VideoArea();
    // Pixels of the picture's lower half that stand out from the grey: the glyphs.
    auto textPixels = [&] {
      const QImage shown = area->Snapshot();
      const QRect picture = area->PictureRect();
      const int grey = qGray(shown.pixel(picture.topLeft()));
      int count = 0;
      for (int y = picture.center().y(); y <= picture.bottom(); ++y)
        for (int x = picture.left(); x <= picture.right(); ++x)
          if (std::abs(qGray(shown.pixel(x, y)) - grey) > 40) ++count;
      return count;
    };
    const struct {
      const char* subtitles;  // the job's choice
      int64_t at;
      bool shown;
    } cases[] = {{"keep", 1500000, true}, {"keep", 2500000, false}, {"keep", 500000, false},
                 {"burn:1", 1200000, true}, {"none", 1500000, false}};
    std::string playing;  // the choice the preview was opened with
    for (const auto& c : cases) {
      const QByteArray what = QByteArray(c.subtitles) + " at " + QByteArray::number(qlonglong(c.at));
      if (playing != c.subtitles) {
        playing = c.subtitles;
        w.Main().Jobs().Record(0)->Tracks.Subtitles = c.subtitles;
        QTest::mouseClick(w.Button("imgbtnStop"), Qt::LeftButton);
        QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
        QVERIFY2(w.PlaysPast(100000), what);
        QTest::mouseClick(w.Button("imgbtnPause"), Qt::LeftButton);
      }
      w.Player().Seek(kSeekAnyFrame, true, c.at);
      QVERIFY2(WaitUntil([&] { return std::llabs(w.Player().Position() - c.at) <= 20000; }, 5000), what);
      if (c.shown) {
        QVERIFY2(WaitUntil([&] { return textPixels() > 50; }, 5000), what);
      } else {
        QTest::qWait(300);  // the time a subtitle read late would take to be drawn
        QVERIFY2(textPixels() == 0, what);
      }
    }
  }

  void snapshotsFollowTheKeys_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("files");
    const QStringList all{"Snapshot_full.bmp", "Snapshot_full.jpg", "Snapshot_small.bmp", "Snapshot_small.jpg"};
    QTest::newRow("defaults: all four") << QStringList{} << all;
    QTest::newRow("full bmp only")
        << QStringList{"snapBmp=1", "snapJpg=0", "snapFullSize=1", "snapSmallSize=0"}
        << QStringList{"Snapshot_full.bmp"};
    QTest::newRow("small jpg only")
        << QStringList{"snapBmp=0", "snapJpg=1", "snapFullSize=0", "snapSmallSize=1"}
        << QStringList{"Snapshot_small.jpg"};
    QTest::newRow("both sizes as bmp")
        << QStringList{"snapBmp=1", "snapJpg=0"} << QStringList{"Snapshot_full.bmp", "Snapshot_small.bmp"};
    QTest::newRow("a key other than 1 counts as off")
        << QStringList{"snapBmp=2", "snapFullSize=1", "snapSmallSize=0"} << QStringList{"Snapshot_full.jpg"};
  }
  void snapshotsFollowTheKeys() {
    QFETCH(QStringList, lines);
    QFETCH(QStringList, files);
    TWindow w(lines);
    w.Add({FixturePath("mpeg4_aac.mp4")});
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    QVERIFY(w.PlaysPast(300000));
    QTest::mouseClick(w.Button("imgbtnPause"), Qt::LeftButton);
    QTest::mouseClick(w.Button("imgbtnSnap"), Qt::LeftButton);
    const std::string folder = w.config.Path().toStdString() + "/snap";
    std::vector<std::string> want;
    for (const QString& f : files) want.push_back(f.toStdString());
    QCOMPARE(FilesIn(folder), want);
    QCOMPARE(w.ui.openedFolders, std::vector<std::string>{folder});
    // The full picture has the coded size; the small one is the picture as the video area
    // shows it: the 4:3 picture fitted into the area, not stretched to the area's shape.
    const QSize area = w.Panel().VideoArea()->size();
    QVERIFY(std::abs(area.width() * 3 - area.height() * 4) > 30);
    for (const QString& f : files) {
      const QImage image(QString::fromStdString(folder + "/") + f);
      if (f.contains(QLatin1String("full"))) {
        QCOMPARE(image.size(), QSize(320, 240));
        continue;
      }
      QVERIFY(image.width() <= area.width() && image.height() <= area.height());
      QVERIFY(image.width() >= area.width() - 2 || image.height() >= area.height() - 2);
      QVERIFY2(std::abs(image.width() * 3 - image.height() * 4) <= 8,
               qPrintable(QStringLiteral("%1x%2").arg(image.width()).arg(image.height())));
    }
    // A second snapshot keeps the first: its pictures take the next free names.
    QTest::mouseClick(w.Button("imgbtnSnap"), Qt::LeftButton);
    for (const QString& f : files) want.push_back(QString(f).replace(QLatin1Char('.'), QStringLiteral("_1.")).toStdString());
    std::sort(want.begin(), want.end());
    QCOMPARE(FilesIn(folder), want);
  }

  void audioOnlyShowsTheSpectrumAndTakesNoSnapshot() {
    TWindow w;
    w.Add({FixturePath("audio_only.mp3")});  // a 440 Hz tone on both channels
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    QVERIFY(w.Playing());
    QVERIFY(w.PlaysPast(800000));
    // The spectrum: each channel's band (the upper one here) brightest on a row near
    // its bottom (a low tone), dark in its upper half; a waveform would be brightest
    // around the band's middle.
    const QImage shown = w.Panel().VideoArea()->Snapshot();
    const int band = shown.height() / 2;
    std::vector<int> rowLight(size_t(band), 0);
    for (int y = 0; y < band; ++y)
      for (int x = 0; x < shown.width(); ++x) rowLight[size_t(y)] += qGray(shown.pixel(x, y));
    const auto brightest = std::max_element(rowLight.begin(), rowLight.end());
    QVERIFY(*brightest > 0);
    QVERIFY2(brightest - rowLight.begin() > band * 3 / 4, qPrintable(QString::number(brightest - rowLight.begin())));
    QVERIFY(*std::max_element(rowLight.begin(), rowLight.begin() + band / 2) < *brightest / 4);
    QVERIFY(w.PlaysPast(300000));
    QTest::mouseClick(w.Button("imgbtnSnap"), Qt::LeftButton);
    QVERIFY(FilesIn(w.config.Path().toStdString() + "/snap").empty());
    QVERIFY(w.ui.openedFolders.empty());
  }

  void aFileThatCannotBePlayedLeavesThePanelIdle() {
    TWindow w;
    const QString copy = w.config.Path() + QStringLiteral("/gone.mp4");
    QVERIFY(QFile::copy(QString::fromStdString(FixturePath("mpeg4_aac.mp4")), copy));
    w.Add({copy.toStdString()});
    // The file breaks after it was added.
    QFile broken(copy);
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(QByteArray(4096, '\x5a'));
    broken.close();
    const qsizetype logged = w.main->HiddenLog().size();
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    QCOMPARE(w.States().left(5), QStringLiteral("10000"));
    QVERIFY(w.Panel().Stopped());
    QVERIFY(w.main->HiddenLog().size() > logged);
    QCOMPARE(w.main->HiddenLog().last().toStdString(), w.Player().LastErrMsg());
    QVERIFY(!w.Player().LastErrMsg().empty());
    // The status line says why.
    QCOMPARE(Find<QLabel>(w.main.get(), "lblStatus")->text(),
             QStringLiteral("Cannot play: ") + QString::fromStdString(w.Player().LastErrMsg()));
  }

  void openingLogsTheFileDescription() {
    TWindow w;
    w.Add({FixturePath("mpeg4_aac.mp4")});
    QTest::mouseClick(w.Button("imgbtnPlay"), Qt::LeftButton);
    const QRegularExpression line(QStringLiteral("^duration: 2\\.\\d{6}, frame size: 320x240$"));
    QVERIFY(w.main->HiddenLog().indexOf(line) >= 0);
  }

  void filesNamedOnTheCommandLine() {
    TWindow w;
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(FixturePath("")));
    w.main->AddFilesFromArguments({QStringLiteral("mpeg4_aac.mp4"), QStringLiteral("no such file.mp4"),
                                   QString::fromStdString(FixturePath("audio_only.mp3"))});
    QDir::setCurrent(cwd);
    TJobListView* list = w.main->JobListView();
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(TJobListView::colSource),
             QFileInfo(QString::fromStdString(FixturePath("mpeg4_aac.mp4"))).absoluteFilePath());
    QVERIFY(Find<QPushButton>(w.main.get(), "btnStart")->isEnabled());
  }
};

int main(int argc, char** argv) {
  vemaro::TApplication app(argc, argv);
  TestPreview test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_preview.moc"
