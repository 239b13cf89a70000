// The smaller windows: preferences (coupling rules, Default, Ok, Cancel), the folder
// choice rules and the optical-disc test, the progress window's picture fitting,
// texts and snapshots, and the file information texts.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTreeWidget>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/CoverWindow.h"
#include "app/QtUiServices.h"
#include "settings/Settings.h"
#include "frontend/FileInfoTexts.h"
#include "frontend/FileInfoWindow.h"
#include "frontend/FolderChoice.h"
#include "frontend/JpegWriter.h"
#include "frontend/OpticalMedia.h"
#include "frontend/PathLabel.h"
#include "frontend/PreferencesDialog.h"
#include "frontend/ProgressTexts.h"
#include "frontend/ProgressWindow.h"
#include "frontend/Snapshot.h"
#include "frontend/TracksDialog.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vemaro;
using namespace vemaro::test;

namespace {
// Returns the whole file as raw bytes, or an empty string when it cannot be opened, since a failed
// stream yields no characters; used to compare settings and snapshot files before and after an
// action.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

// Each private slot is one test that QTest runs in the order declared. Most slots build their own
// TScratchConfig, which points the config, home and XDG variables at a fresh temporary folder, so
// settings written by one test never reach the next. Widgets are reached by object name through
// Find, and messages are read back from TFakeUiServices.
class TestDialogs : public QObject {
  Q_OBJECT

 private slots:
  // The dialog must start from what is stored (the snapshot folder, quality 30, all four boxes
  // checked), keep its coupling rules while clicked, and write every control back under "settings"
  // on Ok.
  void preferencesCouplingAndOk() {
    TScratchConfig config;
    TFakeUiServices ui;
    TSettings settings(config.SettingsFile());
    settings.SetSnapOutPutDir(config.OutDir());
    TfrmPreference dialog(settings);
    dialog.show();
    auto* full = Find<QCheckBox>(&dialog, "chkFullSize");
    auto* small = Find<QCheckBox>(&dialog, "chkSmallSize");
    auto* bmp = Find<QCheckBox>(&dialog, "chkBmp");
    auto* jpg = Find<QCheckBox>(&dialog, "chkJpg");
    auto* spin = Find<QSpinBox>(&dialog, "spedJpgCmp");
    auto* slider = Find<QSlider>(&dialog, "trcJpgCmp");
    // Find returns null for a renamed widget, so this check fails the test before any later click
    // dereferences a null pointer.
    QVERIFY(full && small && bmp && jpg && spin && slider);
    QCOMPARE(Find<QLineEdit>(&dialog, "edtSnapDirectory")->text().toStdString(), config.OutDir());
    QCOMPARE(spin->value(), 30);
    QVERIFY(full->isChecked() && small->isChecked() && bmp->isChecked() && jpg->isChecked());

    // At least one of each pair stays checked.
    QTest::mouseClick(small, Qt::LeftButton);
    // With Small now off, Full is the only checked size, so the click on Full is refused and Full
    // stays checked.
    QVERIFY(!small->isChecked());
    QTest::mouseClick(full, Qt::LeftButton);
    QVERIFY(full->isChecked());
    // JPG off disables the quality controls; the last format cannot be unchecked.
    QTest::mouseClick(jpg, Qt::LeftButton);
    // With JPG off, BMP is the last checked format, so the next click on BMP must leave it
    // checked.
    QVERIFY(!jpg->isChecked());
    QVERIFY(!spin->isEnabled() && !slider->isEnabled());
    QTest::mouseClick(bmp, Qt::LeftButton);
    QVERIFY(bmp->isChecked());
    QTest::mouseClick(jpg, Qt::LeftButton);
    QVERIFY(spin->isEnabled());
    // The slider and the spin box follow each other.
    slider->setValue(77);
    // Both directions are tested, because a one-way link would pass a check from only one side.
    QCOMPARE(spin->value(), 77);
    spin->setValue(12);
    QCOMPARE(slider->value(), 12);

    // Lowest priority is expected to be stored as 3 under "Priority".
    Find<QRadioButton>(&dialog, "rbPriorityLowest")->setChecked(true);
    QTest::mouseClick(Find<QPushButton>(&dialog, "btnOk"), Qt::LeftButton);
    // Read back through the same TSettings; -1 as the fallback tells a missing key apart from a
    // stored 0.
    const TIniFile& ini = settings.Ini();
    QCOMPARE(ini.ReadInteger("settings", "snapSmallSize", -1), 0);
    QCOMPARE(ini.ReadInteger("settings", "snapFullSize", -1), 1);
    QCOMPARE(ini.ReadInteger("settings", "snapBmp", -1), 1);
    QCOMPARE(ini.ReadInteger("settings", "snapJpg", -1), 1);
    QCOMPARE(ini.ReadInteger("settings", "jpgCmp", -1), 12);
    QCOMPARE(ini.ReadInteger("settings", "Priority", -1), 3);
    QCOMPARE(ini.ReadString("settings", "SnapOutPutDir", ""), config.OutDir());
  }

  // Default changes only the controls (quality 20, JPG and Small off, Normal priority); Cancel
  // must leave the settings file byte for byte as it was.
  void preferencesDefaultThenCancelWritesNothing() {
    TScratchConfig config;
    TFakeUiServices ui;
    TSettings settings(config.SettingsFile());
    settings.SetSnapOutPutDir(config.OutDir());
    settings.SetJpgCmp(55);
    // Taken after both setters, so only what the dialog does afterwards can make the comparison
    // fail.
    const std::string before = ReadFile(config.SettingsFile());
    TfrmPreference dialog(settings);
    dialog.show();
    QTest::mouseClick(Find<QPushButton>(&dialog, "btnDefault"), Qt::LeftButton);
    QCOMPARE(Find<QSpinBox>(&dialog, "spedJpgCmp")->value(), 20);
    QVERIFY(!Find<QCheckBox>(&dialog, "chkJpg")->isChecked());
    QVERIFY(!Find<QCheckBox>(&dialog, "chkSmallSize")->isChecked());
    QVERIFY(Find<QRadioButton>(&dialog, "rbPriorityNormal")->isChecked());
    QTest::mouseClick(Find<QPushButton>(&dialog, "btnCancel"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(ReadFile(config.SettingsFile()), before);
  }

  // The language typed as "FRA" is expected back lowercased, as "fra".
  void preferredAudioLanguageIsKept() {
    TScratchConfig config;
    TFakeUiServices ui;
    TSettings settings(config.SettingsFile());
    settings.SetSnapOutPutDir(config.OutDir());
    TfrmPreference dialog(settings);
    dialog.show();
    Find<QLineEdit>(&dialog, "edtAudioLanguage")->setText(QStringLiteral("FRA"));
    QTest::mouseClick(Find<QPushButton>(&dialog, "btnOk"), Qt::LeftButton);
    QCOMPARE(settings.PreferredAudioLanguage(), std::string("fra"));
  }

  // Checked audio rows, the subtitle list, loudness and delay become the job's choice on
  // Ok; Cancel leaves the job as it was.
  void tracksEditorOkAndCancel() {
    // Builds one source track with the comma operator chaining the assignments; only subtitle
    // tracks are marked as text subtitles.
    auto track = [](int index, TTrackKind kind, const char* codec, const char* language, bool isDefault = false) {
      TSourceTrack t;
      t.Index = index, t.Kind = kind, t.Codec = codec, t.Language = language, t.Default = isDefault;
      t.TextSubtitle = kind == TTrackKind::Subtitle;
      return t;
    };
    // The tree rows follow this order, so row 1 is the default English audio and row 2 the French
    // one.
    const std::vector<TSourceTrack> tracks = {track(0, TTrackKind::Video, "h264", ""),
                                              track(1, TTrackKind::Audio, "aac", "eng", true),
                                              track(2, TTrackKind::Audio, "aac", "fra"),
                                              track(3, TTrackKind::Subtitle, "subrip", "eng")};
    // The same job is handed to all three dialogs below, and the checks after each block read what
    // Ok or Cancel left in it.
    TlvFilesRecord job;
    {
      TfrmTracks dialog(job, tracks, "");
      dialog.show();
      auto* streams = Find<QTreeWidget>(&dialog, "lvStreams");
      // The default audio track starts checked, the other audio track unchecked.
      QCOMPARE(streams->topLevelItem(1)->checkState(0), Qt::Checked);
      QCOMPARE(streams->topLevelItem(2)->checkState(0), Qt::Unchecked);
      streams->topLevelItem(2)->setCheckState(0, Qt::Checked);
      // The summary counts the checked audio rows and the chosen subtitle: two audio tracks and
      // one subtitle.
      QCOMPARE(Find<QLabel>(&dialog, "lblSummary")->text(), QStringLiteral("2 audio, 1 sub"));
      auto* subs = Find<QComboBox>(&dialog, "cbSubtitles");
      // Combo entries carry data strings such as "burn:3" (track index 3) and "none"; findData
      // selects by that data, not by the visible text.
      subs->setCurrentIndex(subs->findData(QStringLiteral("burn:3")));
      Find<QCheckBox>(&dialog, "chkLoudness")->setChecked(true);
      Find<QSpinBox>(&dialog, "seDelay")->setValue(-120);
      QTest::mouseClick(Find<QPushButton>(&dialog, "btnOk"), Qt::LeftButton);
    }
    // Both audio tracks checked is stored as "all"; checking loudness is expected to store -16
    // beside the -120 delay.
    QCOMPARE(job.Tracks, (TTrackChoice{"all", "burn:3", -16, -120}));
    {
      // The second dialog must open showing the stored choice; its edits are then dropped by
      // Cancel.
      TfrmTracks dialog(job, tracks, "");
      dialog.show();
      Find<QTreeWidget>(&dialog, "lvStreams")->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
      auto* subs = Find<QComboBox>(&dialog, "cbSubtitles");
      QCOMPARE(subs->currentData().toString(), QStringLiteral("burn:3"));
      subs->setCurrentIndex(subs->findData(QStringLiteral("none")));
      QTest::mouseClick(Find<QPushButton>(&dialog, "btnCancel"), Qt::LeftButton);
    }
    QCOMPARE(job.Tracks, (TTrackChoice{"all", "burn:3", -16, -120}));
    {
      // A subtitle file must be named before Ok takes the choice.
      TfrmTracks dialog(job, tracks, "");
      dialog.show();
      auto* subs = Find<QComboBox>(&dialog, "cbSubtitles");
      // Choosing "file:" with no file named makes Ok refuse and keep the dialog open; once a path
      // is entered, Ok stores "file:" followed by that path.
      subs->setCurrentIndex(subs->findData(QStringLiteral("file:")));
      QTest::mouseClick(Find<QPushButton>(&dialog, "btnOk"), Qt::LeftButton);
      QVERIFY(dialog.isVisible());
      Find<QLineEdit>(&dialog, "edtSubtitleFile")->setText(QStringLiteral("/subs/film.srt"));
      QTest::mouseClick(Find<QPushButton>(&dialog, "btnOk"), Qt::LeftButton);
      QVERIFY(!dialog.isVisible());
    }
    QCOMPARE(job.Tracks.Subtitles, std::string("file:/subs/film.srt"));
  }

  // The at-least-one-format rule acts on clicks only: two formats stored as off are loaded as they
  // are, and Ok writes both back as 0.
  void preferencesBothFormatsOffStayAsLeft() {
    TScratchConfig config;
    TFakeUiServices ui;
    TSettings settings(config.SettingsFile());
    settings.SetSnapOutPutDir(config.OutDir());
    settings.SetSnapBmp(false);
    settings.SetSnapJpg(false);
    TfrmPreference dialog(settings);
    dialog.show();
    // Never checked before: both boxes stay unchecked, and Ok writes both as 0.
    QVERIFY(!Find<QCheckBox>(&dialog, "chkBmp")->isChecked());
    QVERIFY(!Find<QCheckBox>(&dialog, "chkJpg")->isChecked());
    QTest::mouseClick(Find<QPushButton>(&dialog, "btnOk"), Qt::LeftButton);
    QCOMPARE(settings.Ini().ReadInteger("settings", "snapBmp", -1), 0);
    QCOMPARE(settings.Ini().ReadInteger("settings", "snapJpg", -1), 0);
  }

  // An unwritable snapshot folder is replaced as soon as the dialog opens, both in its box and in
  // the ini, before any Ok.
  void preferencesUnwritableSnapshotFolderIsReplaced() {
    TScratchConfig config;
    TFakeUiServices ui;
    TSettings settings(config.SettingsFile());
    settings.SetSnapOutPutDir("/proc/vemaro-no-such-folder");
    TfrmPreference dialog(settings);
    dialog.show();
    const std::string expected = UserProfileVideoConverterFolder();
    QCOMPARE(Find<QLineEdit>(&dialog, "edtSnapDirectory")->text().toStdString(), expected);
    QCOMPARE(settings.Ini().ReadString("settings", "SnapOutPutDir", ""), expected);
  }

  // ApplyChosenFolder returns the folder to show, or no value when nothing is stored.
  void folderChoiceRules() {
    TScratchConfig config;
    TFakeUiServices ui;
    TSettings settings(config.SettingsFile());
    // Nothing chosen, or the folder already shown: nothing happens.
    QVERIFY(!ApplyChosenFolder(settings, "OutPutDir", "", "/x").has_value());
    QVERIFY(!ApplyChosenFolder(settings, "OutPutDir", config.OutDir(), config.OutDir()).has_value());
    QVERIFY(ui.messages.empty());
    // A path of fewer than 4 characters is refused with its message; nothing stored.
    QVERIFY(!ApplyChosenFolder(settings, "OutPutDir", "/tm", "/x").has_value());
    QCOMPARE(ui.messages.back().text, std::string("The path /tm is not a valid directory."));
    QCOMPARE(ui.messages.back().caption, std::string("Warning"));
    QVERIFY(!settings.Ini().ReadValue("settings", "OutPutDir").has_value());
    // A writable folder is stored as it is.
    auto shown = ApplyChosenFolder(settings, "OutPutDir", config.OutDir(), "/x");
    QVERIFY(shown.has_value());
    QCOMPARE(*shown, config.OutDir());
    QCOMPARE(settings.Ini().ReadString("settings", "OutPutDir", ""), config.OutDir());
    // An unwritable one: the permission message and the user's own folder instead.
    shown = ApplyChosenFolder(settings, "SnapOutPutDir", "/proc/vemaro", "/x");
    QVERIFY(shown.has_value());
    QCOMPARE(*shown, UserProfileVideoConverterFolder());
    QVERIFY(ui.messages.back().text.find(". You don't have permission to write to directory: /proc/vemaro") !=
            std::string::npos);
    QVERIFY(ui.messages.back().text.rfind("You are logged in as ", 0) == 0);
    QCOMPARE(settings.Ini().ReadString("settings", "SnapOutPutDir", ""), UserProfileVideoConverterFolder());
  }

  // Lines follow the mount-table layout: the mount point is the fifth field, and the filesystem
  // type and device come after " - ". The ext2 line on /dev/sr2 must count while the read-only
  // vfat line must not, so being read-only is not enough.
  void opticalMediaFromMountTable() {
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 11:0 / /media/cdrom ro,relatime shared:9 - iso9660 /dev/sr0 ro\n"
        "41 22 11:1 / /media/disc\\040two ro,relatime - udf /dev/sr1 ro\n"
        "42 22 11:2 / /media/ro-optical ro,relatime - ext2 /dev/sr2 ro\n"
        "43 22 8:2 / /media/usb ro,relatime - vfat /dev/sdb1 ro\n";
    QVERIFY(IsOnOpticalMedia("/media/cdrom/video", table));
    QVERIFY(IsOnOpticalMedia("/media/cdrom", table));
    // "\040" is the table's octal escape for a space, so the stored point is "/media/disc two".
    QVERIFY(IsOnOpticalMedia("/media/disc two/a", table));
    QVERIFY(IsOnOpticalMedia("/media/ro-optical/x", table));
    QVERIFY(!IsOnOpticalMedia("/media/usb/x", table));
    // "/media/cdromx" must not match "/media/cdrom": a prefix counts only at a path boundary.
    QVERIFY(!IsOnOpticalMedia("/media/cdromx", table));
    QVERIFY(!IsOnOpticalMedia("/home/user", table));
  }

  void progressPictureFitting() {
    // 640 x 480 in 372 x 210: full height, 46 pixels each side.
    QCOMPARE(TfrmProgress::FitRect(640, 480, 372, 210), QRect(46, 0, 280, 210));
    // A wide picture takes the full width.
    const QRect wide = TfrmProgress::FitRect(1920, 800, 372, 210);
    QCOMPARE(wide.left(), 0);
    QCOMPARE(wide.width(), 372);
    QCOMPARE(wide.top(), 28);  // (210 - 155) / 2 = 27.5, ties to even
    // A picture the size of the area fills it exactly.
    QCOMPARE(TfrmProgress::FitRect(372, 210, 372, 210), QRect(0, 0, 372, 210));
  }

  void progressTexts() {
    // Truncated, not rounded: 1/3 gives 33.
    QCOMPARE(ProgressPercent(5000000, 10000000), 50);
    QCOMPARE(ProgressPercent(1, 3), 33);
    QCOMPARE(ProgressPercent(5000000, -1), -1);  // unknown length: no percentage
    QCOMPARE(ProgressPercent(5000000, 0), -1);
    // Times are in microseconds and shown as whole seconds, truncated: 12,900,000 gives 12.
    // 345,678 bytes gives "345 kB", and index 0 of 3 gives "[1/3]".
    const TProgressTexts t = MakeProgressTexts(12900000, 60000000, 345678, 0, 3, "/v/a.avi");
    QCOMPARE(t.time, std::string("12 Seconds"));
    QCOMPARE(t.length, std::string("60 Seconds"));
    QCOMPARE(t.size, std::string("345 kB"));
    QCOMPARE(t.progress, std::string("[1/3]"));
    QCOMPARE(t.file, std::string("/v/a.avi"));
    QCOMPARE(SecondsText(0), std::string("0 Seconds"));
    // Only exactly 1 takes the singular; 0 is plural.
    QCOMPARE(SecondsText(1), std::string("1 Second"));
  }

  // A long path with letters beyond ASCII (one outside the Basic Multilingual Plane, two
  // UTF-16 units) gives way in its folder, whole characters at a time; the name stays.
  void pathsElideInTheirFolder() {
    // The same font metrics are passed to ElidePath and used for the width checks, so their widths
    // compare directly.
    const QFontMetrics fm(QApplication::font());
    const QString folder = QStringLiteral("/home/user/Vid\u00E9os/\U0001F3AC Rushes \u65E5\u672C\u8A9E ") +
                           QString(30, QChar(0x00E9)) + QLatin1Char('/');
    const QString name = QStringLiteral("Cl\u00EFp \u00DCn\u00EFc\u00F8d\u00E9.mp4");
    const QString path = folder + name;
    // When the room equals the full path's width, nothing is cut.
    QCOMPARE(ElidePath(path, fm, fm.horizontalAdvance(path)), path);
    // A cut through a surrogate pair leaves a lone surrogate, which the UTF-8 round trip replaces,
    // so the string no longer equals itself.
    auto wholeCharacters = [](const QString& text) { return QString::fromUtf8(text.toUtf8()) == text; };
    // Two rooms are tried: the name plus a third of the folder, and the name plus "/h…/", the
    // tightest folder cut.
    for (int room : {fm.horizontalAdvance(name) + fm.horizontalAdvance(folder) / 3,
                     fm.horizontalAdvance(name) + fm.horizontalAdvance(QStringLiteral("/h\u2026/"))}) {
      const QString shown = ElidePath(path, fm, room);
      QVERIFY2(shown.endsWith(QLatin1Char('/') + name), qPrintable(shown));
      QVERIFY(shown.contains(QChar(0x2026)) && shown.startsWith(QLatin1Char('/')));
      QVERIFY(fm.horizontalAdvance(shown) <= room);
      QVERIFY(wholeCharacters(shown));
    }
    // Too narrow for the name: the name itself is cut in its middle, its extension kept.
    const QString narrow = ElidePath(path, fm, fm.horizontalAdvance(name) * 2 / 3);
    QVERIFY2(narrow.endsWith(QStringLiteral(".mp4")) && narrow.contains(QChar(0x2026)), qPrintable(narrow));
    QVERIFY(!narrow.contains(QLatin1Char('/')) && wholeCharacters(narrow));

    // The progress window's file label shows what fits and keeps the whole path as its tooltip.
    TScratchConfig config;
    TfrmProgress window{TSettings(config.SettingsFile())};
    window.show();
    window.SetTexts({}, {}, {}, {}, path);
    auto* label = Find<QLabel>(&window, "lblFile");
    // The window is 420 pixels wide, and that bounds the label's room, which decides what is
    // elided.
    QCOMPARE(window.width(), 420);
    QVERIFY2(label->text().endsWith(name) && label->text() != path, qPrintable(label->text()));
    QCOMPARE(label->toolTip(), path);
    // contentsRect excludes the label's margins, so the shown text must fit inside them.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    window.done(QDialog::Rejected);
  }

  void progressWindowLayoutAndSnapshot() {
    TScratchConfig config;
    TFakeUiServices ui;
    TSettings settings(config.SettingsFile());
    settings.SetSnapOutPutDir(config.OutDir());
    settings.SetSnapSmallSize(false);
    settings.SetJpgCmp(90);
    TfrmProgress window(settings);
    // Three bytes per pixel, written row by row through Row(y).
    TBitmap frame(64, 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        uint8_t* p = frame.Row(y) + x * 3;
        p[0] = 255;  // blue
        p[1] = 0;
        p[2] = 0;
      }
    window.SetPreviewSource(&frame);
    int started = 0;
    // Four callbacks are given, and only the first is set; the test expects it to be called once
    // after show.
    window.SetControl({[&] { ++started; }, {}, {}, {}});
    window.show();
    // QTRY_COMPARE keeps processing events until its timeout, because the start callback arrives
    // after show returns.
    QTRY_COMPARE(started, 1);
    QCOMPARE(window.size(), QSize(420, 460));
    QCOMPARE(window.windowTitle(), QStringLiteral("Progress"));
    QVERIFY(Find<QCheckBox>(&window, "chkOpenFolder")->isChecked());
    QVERIFY(Find<QPushButton>(&window, "btnPause")->isEnabled());
    QVERIFY(!Find<QPushButton>(&window, "btnResume")->isEnabled());
    // Draws the preview once, without waiting for the window's own timer.
    window.TimerTick();
    // 64 x 48 fits 280 x 210 at x = 46: the margin keeps the background colour.
    QCOMPARE(window.PreviewCanvas().pixelColor(10, 100), QColor(166, 202, 240));
    QCOMPARE(window.PreviewCanvas().pixelColor(186, 105), QColor(0, 0, 255));
    // Small size is off, so only full-size files appear; BMP and JPG are both written.
    window.SnapshotClick();
    const std::string dir = config.OutDir() + "/";
    QVERIFY(std::filesystem::exists(dir + "Snapshot_full.bmp"));
    QVERIFY(std::filesystem::exists(dir + "Snapshot_full.jpg"));
    QVERIFY(!std::filesystem::exists(dir + "Snapshot_small.bmp"));
    QVERIFY(!std::filesystem::exists(dir + "Snapshot_small.jpg"));
    QImage bmp(QString::fromStdString(dir + "Snapshot_full.bmp"));
    // The full snapshot keeps the source's 64 x 48 size.
    QCOMPARE(bmp.size(), QSize(64, 48));
    QCOMPARE(bmp.pixelColor(5, 5), QColor(0, 0, 255));
    QImage jpg(QString::fromStdString(dir + "Snapshot_full.jpg"));
    QCOMPARE(jpg.size(), QSize(64, 48));
    // JPEG is lossy, so its colour is checked within bounds, not exactly.
    QVERIFY(jpg.pixelColor(30, 30).blue() > 200 && jpg.pixelColor(30, 30).red() < 40);
    // A second snapshot takes the next free names; the first pictures stay as they were.
    const auto firstBmpBytes = ReadFile(dir + "Snapshot_full.bmp");
    // With Snapshot_full_1.jpg taken, the BMP still gets _1 while the JPG moves on to _2: each
    // format finds its own free name.
    std::ofstream(dir + "Snapshot_full_1.jpg") << "taken";
    window.SnapshotClick();
    QVERIFY(std::filesystem::exists(dir + "Snapshot_full_1.bmp"));
    QVERIFY(std::filesystem::exists(dir + "Snapshot_full_2.jpg"));
    QCOMPARE(ReadFile(dir + "Snapshot_full.bmp"), firstBmpBytes);
    QCOMPARE(ReadFile(dir + "Snapshot_full_1.jpg"), std::string("taken"));
    // The callbacks capture this test's locals by reference, so an empty set is installed before
    // the window closes.
    window.SetControl({});
    window.close();
  }

  // After close and show, the shutdown choice stays checked while open-folder is checked again.
  void shutdownChoiceCarriesOverOpenFolderIsReset() {
    TScratchConfig config;
    TSettings settings(config.SettingsFile());
    TfrmProgress window(settings);
    window.show();
    Find<QCheckBox>(&window, "chkShutdown")->setChecked(true);
    Find<QCheckBox>(&window, "chkOpenFolder")->setChecked(false);
    window.close();
    window.show();
    QVERIFY(window.ShutDownAfterConversion());
    QVERIFY(window.OpenFolderAfterConversion());
    window.close();
  }

  void jpegQualityChangesSize() {
    QTemporaryDir dir;
    QImage picture(200, 150, QImage::Format_RGB888);
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) picture.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, (x * y) % 256));
    QVERIFY(SaveJpeg(picture, dir.filePath("low.jpg"), 5));
    QVERIFY(SaveJpeg(picture, dir.filePath("high.jpg"), 100));
    QVERIFY(QFileInfo(dir.filePath("low.jpg")).size() < QFileInfo(dir.filePath("high.jpg")).size());
    // A folder that cannot exist makes SaveJpeg return false rather than throw.
    QVERIFY(!SaveJpeg(picture, QStringLiteral("/proc/no/such/dir/x.jpg"), 50));
  }

  // A message box is at least as wide as its title bar's text, so that a window manager
  // need not cut "Warning \u2014 Vemaro Video Converter" down to "Warnin... nverter".
  void messageBoxesFitTheirTitle() {
    // The real services show a real modal box, which WhenModalShows answers by pressing its first
    // button.
    TQtUiServices services;
    int shownWidth = 0;
    // Must be set up before Message, because Message blocks until the box is answered.
    WhenModalShows([&](QWidget* box) {
      shownWidth = box->width();
      QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
    });
    QCOMPARE(services.Message("Warning", "Done.", TMsgIcon::Warning, {TMsgButton::Ok}), TMsgButton::Ok);
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QString title = QStringLiteral("Warning \u2014 ") + QGuiApplication::applicationDisplayName();
    // The box must be wider than the bold title text by more than 100 pixels.
    QVERIFY2(shownWidth > QFontMetrics(bold).horizontalAdvance(title) + 100, qPrintable(QString::number(shownWidth)));
  }

  // Closing the splash while a question is open must neither close nor lose the question: it still
  // returns Yes.
  void aQuestionAskedOverTheSplashOutlivesIt() {
    QWidget main;
    main.show();
    // QPointer turns null once the cover is deleted, which QTRY_VERIFY waits for after the box is
    // answered.
    QPointer<TfrmCover> cover = new TfrmCover(&main, QString());
    cover->show();
    cover->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(cover));
    TQtUiServices services;
    WhenModalShows([&](QWidget* box) {
      cover->close();  // the splash's timer closes it while the question waits
      QTest::qWait(100);
      QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
    });
    // The first push button found in the box is expected to be Yes.
    QCOMPARE(services.Message("Warning", "Restore the list?", TMsgIcon::Question, {TMsgButton::Yes, TMsgButton::No}),
             TMsgButton::Yes);
    QTRY_VERIFY(!cover);
  }

  void fileInformationWindow() {
    TfrmFileInfo window;
    QCOMPARE(window.size(), QSize(420, 460));
    QCOMPARE(window.windowTitle(), QStringLiteral("File information"));
    window.Load(FixturePath("mpeg4_aac.mp4"));
    QCOMPARE(Find<QLineEdit>(&window, "edtResolution")->text(), QStringLiteral("320x240"));
    QCOMPARE(Find<QLineEdit>(&window, "edtFrameRate")->text(), QStringLiteral("25"));
    // 25 frames per second over 2 seconds gives 50 frames, matching the duration text that starts
    // with "2.0".
    QCOMPARE(Find<QLineEdit>(&window, "edtTotalFrame")->text(), QStringLiteral("50"));
    // The video box names the codec, not the container.
    QVERIFY(Find<QLineEdit>(&window, "edtVideoFormat")->text().startsWith(QStringLiteral("mpeg4")));
    QVERIFY(Find<QLineEdit>(&window, "edtAudioFormat")->text().startsWith(QStringLiteral("aac")));
    QCOMPARE(Find<QLineEdit>(&window, "edtSampleRate")->text(), QStringLiteral("44100"));
    QCOMPARE(Find<QLineEdit>(&window, "edtChannel")->text(), QStringLiteral("2"));
    QVERIFY(Find<QLabel>(&window, "lblDuration")->text().startsWith(QStringLiteral("2.0")));
    QVERIFY(Find<QLabel>(&window, "lblDuration")->text().endsWith(QStringLiteral(" Seconds")));
    // A long name beyond ASCII: the label shows what fits, the name whole, the path in its tooltip.
    window.show();
    // Non-ASCII letters and both kinds of quote; the tooltip must give back the path exactly as
    // passed in.
    const std::string unicode = FixturePath("\u00DCn\u00EFc\u00F8d\u00E9 clip 'quoted' \"double\".mp4");
    window.Load(unicode);
    auto* name = Find<QLabel>(&window, "lblFileName");
    QCOMPARE(name->toolTip().toStdString(), unicode);
    QVERIFY(name->text().endsWith(QStringLiteral("clip 'quoted' \"double\".mp4")));
    QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->contentsRect().width());
    // An audio-only file shows nothing; a video without audio leaves the audio boxes empty.
    window.Load(FixturePath("audio_only.mp3"));
    QVERIFY(Find<QLabel>(&window, "lblFileName")->text().isEmpty());
    QVERIFY(Find<QLineEdit>(&window, "edtSampleRate")->text().isEmpty());
    window.Load(FixturePath("video_only.mp4"));
    QCOMPARE(Find<QLineEdit>(&window, "edtResolution")->text(), QStringLiteral("320x240"));
    QVERIFY(Find<QLineEdit>(&window, "edtAudioFormat")->text().isEmpty());
    window.done(QDialog::Accepted);
  }

  void fileInformationTexts() {
    // Microseconds are shown as seconds with three decimals: 125,040,000 gives 125.040 and 2,000
    // gives 0.002.
    QCOMPARE(FileInfoDurationText(125040000), std::string("125.040 Seconds"));
    QCOMPARE(FileInfoDurationText(2000), std::string("0.002 Seconds"));
    // Takes the text after "Audio: " up to the next comma, so "(LC)" stays, being before the
    // comma; without an audio line the result is empty.
    QCOMPARE(AudioFormatFromInfoText("  Stream #0:1: Audio: mp3, 44100 Hz, stereo"), std::string("mp3"));
    QCOMPARE(AudioFormatFromInfoText("Video: h264, 320x240\nStream #0:1(und): Audio: aac (LC), 48000 Hz"),
             std::string("aac (LC)"));
    QCOMPARE(AudioFormatFromInfoText("no audio here"), std::string());
  }
};

// QTEST_MAIN supplies main here, while the batch tests build a TApplication in their own main.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
