// A tour of every window: each is opened with the size and caption it must have and,
// when VEMARO_SCREENSHOT_DIR names a folder (scripts/screenshots.sh under Xvfb), saved
// there as a PNG: the main window empty, with jobs and the catalogue open and with the
// preview playing, the progress window during a conversion, each dialog, and the three
// editors playing.
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/QtMainThreadDispatcher.h"
#include "edit/ui/TrimDialog.h"
#include "edit/ui/WatermarkDialog.h"
#include "frontend/BatchDriver.h"
#include "frontend/DirectoryChooser.h"
#include "frontend/FileInfoWindow.h"
#include "frontend/JobListView.h"
#include "frontend/PreferencesDialog.h"
#include "frontend/PreviewPanel.h"
#include "player/MediaPlayer.h"
#include "profiles/ui/FormatPicker.h"
#include "profiles/ui/SettingsDialog.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vemaro;
using namespace vemaro::test;

namespace {

void Save(QWidget* window, const char* name) {
  const QByteArray dir = qgetenv("VEMARO_SCREENSHOT_DIR");
  QTest::qWait(150);
  QVERIFY(!window->grab().isNull());
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromUtf8(dir));
  window->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
}

// Saves the modal window that shows next and closes it with the named button.
void SaveModal(const char* name, QSize size, const char* closeButton) {
  WhenModalShows([=](QWidget* w) {
    const QSize shown = w->size();
    Save(w, name);
    // Closed before the size is checked, so a wrong size fails the test instead of
    // leaving the window open until the time limit.
    QTest::mouseClick(w->findChild<QPushButton*>(QString::fromLatin1(closeButton)), Qt::LeftButton);
    QCOMPARE(shown, size);
  });
}

bool MakeClip(const QString& file) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"),
          {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=30", "-f",
           "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=30", "-c:v", "mpeg4", "-q:v", "5", "-c:a",
           "aac", "-shortest", file});
  return p.waitForFinished(60000) && p.exitCode() == 0;
}

}  // namespace

class TestScreenshots : public QObject {
  Q_OBJECT

 private slots:
  void tour() {
    TScratchConfig config;
    TFakeUiServices ui;
    TQtMainThreadDispatcher dispatcher;
    TSettings settings(config.SettingsFile());
    settings.SetOutPutDir(config.OutDir());
    settings.SetSnapOutPutDir(config.OutDir());
    TfrmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    Save(&main, "main-empty");

    // A long path beyond ASCII, as the list, the progress window and Video Information show it.
    const QString folder =
        config.Path() + QStringLiteral("/Vid\u00E9os de l'\u00E9t\u00E9 \u00E0 Z\u00FCrich et au bord de la mer");
    QVERIFY(QDir().mkpath(folder));
    const QString clip = folder + QStringLiteral("/Holiday clip \u2013 \u00DCn\u00EFc\u00F8d\u00E9 Stra\u00DFe.mp4");
    QVERIFY(MakeClip(clip));
    ui.filesToOpen = {clip.toStdString(), FixturePath("xvid_mp3.avi"), FixturePath("h264_aac.mp4"),
                      FixturePath("audio_only.mp3")};
    main.AddFiles();
    QCOMPARE(main.JobListView()->topLevelItemCount(), 4);
    settings.Ini().WriteString("lstformat", "0", "0");
    settings.Ini().WriteString("lstformat", "21", "0");
    main.Picker()->BuildCatalogue();
    main.Picker()->ToggleDropDown(TFormatPicker::TToggleSource::ArrowClick);
    Save(&main, "main-jobs-catalogue");
    main.Picker()->HideDropDown();

    // The preview playing the first job.
    main.JobListView()->SelectRow(0);
    main.Preview()->Play();
    QVERIFY(WaitUntil([&] { return main.Preview()->Player().Position() > 1500000; }, 20000));
    Save(&main, "main-playing");
    main.Preview()->Stop();

    // The first start's profile is a modern one: its dialog holds the quality and speed group.
    SaveModal("settings", QSize(475, 500), "btnCancel");
    main.OpenSettingsDialog(true);
    SaveModal("preferences", QSize(480, 420), "btnCancel");
    main.OpenPreferences();
    main.JobListView()->SelectRow(0);
    SaveModal("file-information", QSize(420, 460), "btnOk");
    main.OpenFileInformation();
    WhenModalShows([](QWidget* w) {
      Save(w, "editor-tracks");
      QTest::mouseClick(Find<QPushButton>(w, "btnCancel"), Qt::LeftButton);
    });
    main.OpenTracksEditor();
    SaveModal("about", QSize(340, 187), "btnOk");
    main.OpenAbout();
    // The editors, each with the first job's file playing.
    struct Editor {
      const char* name;
      void (TfrmMain::*open)();
      std::function<void(QWidget*)> prepare;
    } editors[] = {
        {"editor-trim", &TfrmMain::OpenTrimEditor,
         [](QWidget* w) { static_cast<TfrmTrim*>(w)->SetRange(6, 21); }},
        {"editor-crop", &TfrmMain::OpenCropEditor,
         [](QWidget* w) {
           Find<QSpinBox>(w, "spedLeft")->setValue(40);
           Find<QSpinBox>(w, "spedUp")->setValue(25);
         }},
        {"editor-watermark", &TfrmMain::OpenWatermarkEditor,
         [](QWidget* w) {
           auto* wm = static_cast<TfrmWaterMark*>(w);
           wm->AddText();
           Find<QListWidget>(wm, "lsbox")->item(0)->setText(QStringLiteral("Holiday 2026"));
           wm->SelectRow(0);
         }},
    };
    for (const Editor& e : editors) {
      WhenModalShows([&](QWidget* w) {
        QVERIFY(WaitUntil([&] { return Find<QLabel>(w, "lblPTS")->text() != QStringLiteral("0:00:00"); }));
        e.prepare(w);
        QTest::qWait(1500);
        Save(w, e.name);
        QTest::mouseClick(Find<QPushButton>(w, "btnCancel"), Qt::LeftButton);
      });
      (main.*e.open)();
    }
    {
      TfmDirectory chooser;
      SaveModal("folder-chooser", QSize(322, 351), "btnCancel");
      chooser.Execute(config.OutDir());
    }

    // The progress window during a conversion of the first job only.
    for (int i = 1; i < 4; ++i) main.JobListView()->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    WhenModalShows([&](QWidget* w) {
      QCOMPARE(w->size(), QSize(420, 460));
      QVERIFY(WaitUntil([&] { return !Find<QLabel>(w, "lblTime")->text().isEmpty(); }));
      QTest::qWait(1500);
      Save(w, "progress");
      Save(&main, "main-converting");
      QTest::mouseClick(Find<QPushButton>(w, "btnCancel"), Qt::LeftButton);
    });
    main.Start();
    ui.answers.push_back(TMsgButton::Yes);
    main.close();
  }
};

int main(int argc, char** argv) {
  vemaro::TApplication app(argc, argv);
  TestScreenshots test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_screenshots.moc"
