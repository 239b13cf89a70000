// The three editors: driven offscreen with fixture files and the UI-services double,
// checked through the job fields they store, and once each through a converted file
// (ffprobe and decoded pixels) by way of the main window's menu and batch.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/QtMainThreadDispatcher.h"
#include "edit/ui/CropDialog.h"
#include "player/ui/PlaybackControls.h"
#include "edit/ui/FramePicture.h"
#include "edit/ui/TrimDialog.h"
#include "edit/ui/WatermarkDialog.h"
#include "edit/ui/WatermarkView.h"
#include "frontend/JobList.h"
#include "frontend/JobListView.h"
#include "frontend/PreviewPanel.h"
#include "player/ui/RectTracker.h"
#include "player/ui/TrackBar2.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vemaro;
using namespace vemaro::test;
namespace fs = std::filesystem;

namespace {

QByteArray Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
  return p.readAllStandardOutput();
}

// A clip of the given length from a lavfi video graph, with a tone; a key frame every
// gop pictures.
bool MakeClip(const std::string& file, const QString& video, int seconds, int gop = 12) {
  Run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", video, "-f", "lavfi", "-i",
                                 QStringLiteral("sine=frequency=440:sample_rate=44100"), "-t", QString::number(seconds),
                                 "-c:v", "mpeg4", "-g", QString::number(gop), "-q:v", "3", "-c:a", "aac", QString::fromStdString(file)});
  return fs::exists(file) && fs::file_size(file) > 0;
}

// The picture of a file at a time as RGB bytes (w x h), empty on failure.
QByteArray DecodeFrame(const std::string& file, double seconds, int& w, int& h) {
  const QString size = QString::fromUtf8(Run(QStringLiteral("ffprobe"),
                                             {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=width,height", "-of", "csv=p=0", QString::fromStdString(file)}))
                           .trimmed();
  const QStringList wh = size.split(QLatin1Char(','));
  if (wh.size() != 2) return {};
  w = wh[0].toInt(), h = wh[1].toInt();
  return Run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-ss", QString::number(seconds), "-i",
                                        QString::fromStdString(file), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                        "rgb24", "-"});
}

double VideoDuration(const std::string& file) {
  return Run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration",
                                         "-of", "csv=p=0", QString::fromStdString(file)})
      .trimmed()
      .toDouble();
}

// A dialog on a job of its own, with the settings of a scratch folder.
struct TEditorHost {
  TScratchConfig config;
  TFakeUiServices ui;
  TQtMainThreadDispatcher dispatcher;
  TlvFilesRecord job;
  explicit TEditorHost(const std::string& file) {
    job.SourceFile = file;
    job.DurationSeconds = 2;
  }
  TSettings Settings() const { return TSettings(config.SettingsFile()); }
};

template <class D>
bool WaitOpened(D& dialog) {
  return WaitUntil([&] { return dialog.Playback().Duration() > 0; }, 20000);
}

// A converting main window with one job.
struct TConvertingWindow {
  TScratchConfig config;
  TFakeUiServices ui;
  TQtMainThreadDispatcher dispatcher;
  std::unique_ptr<TfrmMain> main;
  explicit TConvertingWindow(const std::string& file) {
    TSettings settings(config.SettingsFile());
    settings.SetOutPutDir(config.OutDir());
    settings.SetCurrentProfile("MPEG-4 Video (*.mp4)", 2702);
    main = std::make_unique<TfrmMain>();
    main->show();
    ui.filesToOpen = {file};
    main->AddFiles();
  }
  ~TConvertingWindow() {
    ui.answers.push_back(TMsgButton::Yes);
    main->close();
  }
  // Opens an editor from the Edit menu and lets act work in it.
  void Edit(const char* entry, std::function<void(QWidget*)> act) {
    main->UpdateEditMenu();
    bool shown = false;
    WhenModalShows([&](QWidget* dialog) {
      shown = true;
      act(dialog);
    });
    for (QAction* a : main->EditMenu()->actions())
      if (a->objectName() == QLatin1String(entry)) a->trigger();
    QVERIFY(shown);
  }
  std::string Convert() {
    main->Start();
    for (const auto& e : fs::directory_iterator(config.OutDir())) return e.path().string();
    return {};
  }
};

}  // namespace

class TestEditors : public QObject {
  Q_OBJECT

 private slots:
  void trimStoresWholeSecondsAndZeroForTheWholeFile() {
    TEditorHost host(FixturePath("h264_aac.mp4"));
    host.job.TrimStart = 123;  // changed below only by Ok
    {
      TfrmTrim trim(host.Settings(), host.job);
      QVERIFY(WaitOpened(trim));
      QCOMPARE(trim.Range().Start, 0);
      QCOMPARE(trim.Range().End, 2);
      QCOMPARE(Find<QLineEdit>(&trim, "edtTrimLength")->text(), QStringLiteral("0:00:02"));
      trim.SetRange(1, 2);
      trim.reject();
    }
    QCOMPARE(host.job.TrimStart, 123);  // Cancel changes nothing
    struct Case {
      int start, end;
      int64_t trimStart, trimLength, column;
    } cases[] = {{0, 2, 0, 0, 2}, {1, 2, 1000000, 1000000, 1}, {0, 1, 0, 1000000, 1}};
    for (const Case& c : cases) {
      TfrmTrim trim(host.Settings(), host.job);
      QVERIFY(WaitOpened(trim));
      trim.SetRange(c.start, c.end);
      QTest::mouseClick(Find<QPushButton>(&trim, "btnOk"), Qt::LeftButton);
      QCOMPARE(host.job.TrimStart, c.trimStart);
      QCOMPARE(host.job.TrimLength, c.trimLength);
      QCOMPARE(trim.Result().LengthSeconds, c.column);
    }
  }

  void trimMarkerShowsItsExactPicture() {
    // Key frames at 0 s and 10 s only: the end marker at 8 s shows the picture at 8 s.
    TScratchConfig scratch;
    const std::string clip = scratch.Path().toStdString() + "/gop10.mp4";
    QVERIFY(MakeClip(clip, QStringLiteral("testsrc2=size=320x240:rate=25"), 14, 250));
    TEditorHost host(clip);
    TfrmTrim trim(host.Settings(), host.job);
    QVERIFY(WaitOpened(trim));
    QTest::mouseClick(Find<QToolButton>(&trim, "imgbtnpause"), Qt::LeftButton);
    auto* bar = Find<TTrackBar2>(&trim, "trcPosition");
    int x = bar->width() - 1;
    while (x > 0 && bar->PositionAt(x) > 8) --x;
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(x, bar->height() / 2));
    QCOMPARE(trim.Range().End, 8);
    TMediaPlayer& player = trim.Playback().Player();
    QVERIFY2(WaitUntil([&] { return std::llabs(player.Position() - 8000000) <= 40000; }, 5000),
             qPrintable(QString::number(player.Position())));
  }

  void filesThatCannotPlayLeaveTheDialogsUsable() {
    for (const char* file : {"random.avi", "audio_only.mp3"}) {
      TEditorHost host(FixturePath(file));
      host.job.CropLeft = 8;
      host.job.PreviewCropLeft = 4;
      const bool audio = std::string(file) == "audio_only.mp3";
      {
        TfrmCrop crop(host.Settings(), host.job);
        if (audio) QVERIFY(WaitOpened(crop));
        QVERIFY(!crop.Tracker()->isVisible());
        QVERIFY(!Find<QSpinBox>(&crop, "spedLeft")->isEnabled());
        QCOMPARE(Find<QSpinBox>(&crop, "spedLeft")->value(), 0);
        QVERIFY(!Find<QToolButton>(&crop, "imgbtnPlay")->isEnabled());
        QCOMPARE(Find<QToolButton>(&crop, "imgbtnpause")->isEnabled(), audio);
        crop.accept();
      }
      // Sound only stores no crop; a file that cannot be opened keeps the job's.
      QCOMPARE(host.job.CropLeft, audio ? 0 : 8);
      {
        TfrmWaterMark wm(host.Settings(), host.job);
        wm.AddText();
        QCOMPARE(wm.Items().Count(), 1);
        wm.accept();
      }
      QCOMPARE(host.job.Watermarks.size(), size_t(1));
      TfrmTrim trim(host.Settings(), host.job);
      trim.accept();
    }
  }

  void cropFitsThePictureAndStoresEvenSourceMargins() {
    TEditorHost host(FixturePath("mpeg2_mp2.mpg"));  // 720 x 576
    host.job.ZoomMode = "pan";
    TfrmCrop crop(host.Settings(), host.job);
    QVERIFY(WaitOpened(crop));
    QCOMPARE(crop.PictureRect(), (TIntRect{21, 0, 378, 303}));
    QCOMPARE(crop.Tracker()->geometry(), QRect(21, 0, 378, 303));
    QCOMPARE(Find<QComboBox>(&crop, "cmbZoom")->currentIndex(), 0);  // pan shows as Full screen
    // The boxes count source pixels: 18 of 720 are 9 of the 378 shown.
    Find<QSpinBox>(&crop, "spedLeft")->setValue(18);
    QCOMPARE(crop.Tracker()->geometry(), QRect(30, 0, 369, 303));
    // Dragging the rectangle past the picture's left edge stops there.
    QTest::mousePress(crop.Tracker(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(crop.Tracker(), QPoint(40, 100));
    QCOMPARE(crop.Tracker()->geometry().left(), 21);
    QTest::mouseRelease(crop.Tracker(), Qt::LeftButton, {}, QPoint(40, 100));
    QCOMPARE(Find<QSpinBox>(&crop, "spedLeft")->value(), 0);
    QVERIFY(Find<QSpinBox>(&crop, "spedRight")->value() >= 0);
    Find<QSpinBox>(&crop, "spedRight")->setValue(0);
    // Dragging the left edge anywhere along it: 10 pixels shown are 19 of the source,
    // stored as the even 18.
    QTest::mousePress(crop.Tracker(), Qt::LeftButton, {}, QPoint(1, 200));
    QTest::mouseMove(crop.Tracker(), QPoint(11, 200));
    QTest::mouseRelease(crop.Tracker(), Qt::LeftButton, {}, QPoint(11, 200));
    QCOMPARE(crop.Tracker()->geometry().left(), 31);
    QCOMPARE(Find<QSpinBox>(&crop, "spedLeft")->value(), 18);
    // An odd source value is taken as the even one below.
    Find<QSpinBox>(&crop, "spedLeft")->setValue(19);
    QCOMPARE(Find<QSpinBox>(&crop, "spedLeft")->value(), 18);
    // The result beside the source: the cropped picture, from the player's pictures.
    auto* output = Find<TFramePicture>(&crop, "imgOutput");
    QVERIFY(WaitUntil([&] { return output->Picture().size() == QSize(702, 576); }, 20000));
    crop.accept();
    QCOMPARE(host.job.PreviewCropLeft, 9);
    QCOMPARE(host.job.CropLeft, 18);
    QCOMPARE(host.job.CropRight, 0);
    QCOMPARE(host.job.ZoomMode, std::string("full"));
  }

  void watermarkListRules() {
    TEditorHost host(FixturePath("mpeg4_aac.mp4"));
    TfrmWaterMark wm(host.Settings(), host.job);
    QVERIFY(WaitOpened(wm));
    auto* list = Find<QListWidget>(&wm, "lsbox");
    for (int i = 0; i < 3; ++i) QTest::mouseClick(Find<QPushButton>(&wm, "btnAddText"), Qt::LeftButton);
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Add Text"));
    QCOMPARE(list->visualItemRect(list->item(0)).height(), 24);
    // The last row's inline editor is open: each keystroke renders the item anew.
    const auto editors = list->findChildren<QLineEdit*>(QStringLiteral("edt1"));  // the closed ones go later
    QVERIFY(!editors.isEmpty());
    QLineEdit* editor = editors.last();
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("W"));
    QCOMPARE(list->item(2)->text(), QStringLiteral("W"));
    QCOMPARE(wm.Items().Items()[2].Text, std::string("W"));
    const int narrow = wm.View()->LayerRect(2).width();
    QTest::keyClicks(editor, QStringLiteral("ide"));
    QCOMPARE(wm.Items().Items()[2].Text, std::string("Wide"));
    QVERIFY(wm.View()->LayerRect(2).width() > narrow);
    const TWmRec& first = wm.Items().Items()[0];
    QCOMPARE(first.StartSec, 0);
    QCOMPARE(int64_t(first.EndSec), wm.DurationSeconds());
    QCOMPARE(int(first.HasBackColor), 1);  // drawn with the background it is shown with
    // The time window: thumbs 5 and 10 show the layer from 5.0 s to just before 11.0 s.
    wm.SelectRow(0);
    auto* range = Find<TTrackBar2>(&wm, "trcRange");
    range->SetRange(0, 20);
    range->SetPositionU(10);
    range->SetPositionL(5);
    QCOMPARE(wm.Items().Items()[0].StartSec, 5);
    for (auto [pts, shown] : {std::pair{4999999LL, false}, {5000000LL, true}, {10999999LL, true}, {11000000LL, false}}) {
      wm.ShowItemsAt(pts);
      QCOMPARE(wm.View()->LayerVisible(0), shown);
    }
    // Delete the first of three: the new first is selected; the second: the first.
    wm.SelectRow(0);
    QTest::mouseClick(Find<QPushButton>(&wm, "btnDelete"), Qt::LeftButton);
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(wm.View()->LayerCount(), 2);
    wm.SelectRow(1);
    QTest::mouseClick(Find<QPushButton>(&wm, "btnUp"), Qt::LeftButton);
    QCOMPARE(list->currentRow(), 0);
    QTest::mouseClick(Find<QPushButton>(&wm, "btnDelete"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(&wm, "btnDelete"), Qt::LeftButton);
    QCOMPARE(list->count(), 0);
    QVERIFY(!Find<QWidget>(&wm, "trcTextHoriz")->isEnabled());
    // A BMP item: its path is the row text, not editable; its layer has the file's size.
    const QString bmp = host.config.Path() + QStringLiteral("/logo.bmp");
    QImage logo(40, 30, QImage::Format_RGB888);
    logo.fill(Qt::red);
    QVERIFY(logo.save(bmp, "BMP"));
    host.ui.filesToOpen = {bmp.toStdString()};
    QTest::mouseClick(Find<QPushButton>(&wm, "btnAddImage"), Qt::LeftButton);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), bmp);
    QVERIFY(!(list->item(0)->flags() & Qt::ItemIsEditable));
    QCOMPARE(wm.Items().Items()[0].Kind, int32_t(wkImage));
    QCOMPARE(wm.View()->LayerRect(0).size(), QSize(40, 30));
    QVERIFY(Find<QWidget>(&wm, "trcTextHoriz")->isEnabled());
    QVERIFY(!Find<QWidget>(&wm, "suiFontCmb")->isEnabled());
    QTest::mouseClick(Find<QPushButton>(&wm, "btnDelete"), Qt::LeftButton);
    host.job.Watermarks.resize(2);
    wm.accept();
    QVERIFY(host.job.Watermarks.empty());  // Ok after removing every row
  }

  void trimmedConversionKeepsThatPart() {
    TScratchConfig scratch;
    const std::string clip = scratch.Path().toStdString() + "/ten.mp4";
    QVERIFY(MakeClip(clip, QStringLiteral("testsrc2=size=320x240:rate=25"), 10));
    TConvertingWindow w(clip);
    // The preview plays the file until an editor opens.
    w.main->Preview()->Play();
    auto* previewStop = Find<QToolButton>(w.main->Preview(), "imgbtnStop");
    QVERIFY(previewStop->isEnabled());
    w.Edit("mnuEditTrim", [&](QWidget* dialog) {
      QVERIFY(!previewStop->isEnabled());
      auto* trim = static_cast<TfrmTrim*>(dialog);
      QVERIFY(WaitOpened(*trim));
      trim->SetRange(3, 7);
      QTest::mouseClick(Find<QPushButton>(trim, "btnOk"), Qt::LeftButton);
    });
    QCOMPARE(w.main->JobListView()->topLevelItem(0)->text(TJobListView::colTrimmedLength), QStringLiteral("4"));
    const std::string out = w.Convert();
    QVERIFY(!out.empty());
    QVERIFY2(std::abs(VideoDuration(out) - 4.0) <= 0.04 + 1e-6, qPrintable(QString::number(VideoDuration(out))));
  }

  void croppedConversionLosesTheMargin() {
    // A blue picture with an 18-pixel red band on the left.
    TScratchConfig scratch;
    const std::string clip = scratch.Path().toStdString() + "/band.mp4";
    QVERIFY(MakeClip(clip, QStringLiteral("color=c=blue:size=720x576:rate=25,drawbox=x=0:y=0:w=18:h=576:c=red:t=fill"),
                     2));
    auto redPixels = [](const std::string& file) {
      int w = 0, h = 0;
      const QByteArray rgb = DecodeFrame(file, 1.0, w, h);
      int red = 0;
      for (int i = 0; i + 2 < rgb.size(); i += 3)
        red += uint8_t(rgb[i]) > 150 && uint8_t(rgb[i + 1]) < 90 && uint8_t(rgb[i + 2]) < 90;
      return red;
    };
    TConvertingWindow w(clip);
    w.Edit("mnuEditCrop", [](QWidget* dialog) {
      auto* crop = static_cast<TfrmCrop*>(dialog);
      QVERIFY(WaitOpened(*crop));
      Find<QSpinBox>(crop, "spedLeft")->setValue(18);
      QTest::mouseClick(Find<QPushButton>(crop, "btnOk"), Qt::LeftButton);
    });
    QCOMPARE(w.main->Jobs().Record(0)->CropLeft, 18);
    const std::string out = w.Convert();
    QVERIFY(!out.empty());
    QVERIFY(redPixels(clip) > 0);
    QCOMPARE(redPixels(out), 0);
  }

  void watermarkIsPaintedInsideItsTimeWindow() {
    TScratchConfig scratch;
    const std::string clip = scratch.Path().toStdString() + "/blue.mp4";
    QVERIFY(MakeClip(clip, QStringLiteral("color=c=blue:size=320x240:rate=25"), 4));
    TConvertingWindow w(clip);
    w.Edit("mnuEditEffect", [](QWidget* dialog) {
      auto* wm = static_cast<TfrmWaterMark*>(dialog);
      QVERIFY(WaitOpened(*wm));
      wm->AddText();  // a green box
      // Blanks only: the whole box is background, whatever the font draws.
      Find<QListWidget>(wm, "lsbox")->item(0)->setText(QStringLiteral("    "));
      Find<TTrackBar2>(wm, "trcTextTran")->SetPositionL(255);
      auto* range = Find<TTrackBar2>(wm, "trcRange");
      range->SetPositionL(1);
      range->SetPositionU(2);
      QTest::mouseClick(Find<QPushButton>(wm, "btnOk"), Qt::LeftButton);
    });
    QCOMPARE(w.main->Jobs().Record(0)->Watermarks.size(), size_t(1));
    const TWmRec item = w.main->Jobs().Record(0)->Watermarks[0];
    QCOMPARE(item.Text, std::string("    "));
    const std::string out = w.Convert();
    QVERIFY(!out.empty());
    // The box's centre, in the output's pixels.
    auto centre = [&](double seconds) {
      int width = 0, height = 0;
      const QByteArray rgb = DecodeFrame(out, seconds, width, height);
      const int x = (item.TextLeft + item.TextWidth / 2) * width / 320;
      const int y = (item.TextTop + item.TextHeight / 2) * height / 240;
      const int i = (y * width + x) * 3;
      return rgb.size() > i + 2 ? QColor(uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])) : QColor();
    };
    const QColor before = centre(0.5), during = centre(1.5), after = centre(3.5);
    QVERIFY2(before.blue() > 150 && before.green() < 80, qPrintable(before.name()));
    QVERIFY2(during.green() > 90 && during.blue() < 90, qPrintable(during.name()));
    QVERIFY2(after.blue() > 150 && after.green() < 80, qPrintable(after.name()));
  }
};

int main(int argc, char** argv) {
  vemaro::TApplication app(argc, argv);
  TestEditors test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_editors.moc"
