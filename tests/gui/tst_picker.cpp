// The format picker on a host window (main window and settings dialog modes) and the
// profile settings dialog: rows and expansion, picking, sizes and directions, closing,
// the boxes' validations, Default, Ok and Cancel.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <fstream>

#include "settings/GlobalObject.h"
#include "settings/Settings.h"
#include "profiles/ProfileStore.h"
#include "profiles/ui/FormatPicker.h"
#include "profiles/ui/SettingsDialog.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vemaro;
using namespace vemaro::test;

namespace {

// A host window with a picker at its bottom (main window) or top (dialog).
struct THost {
  // The window owns the layout, the picker and the other button through Qt parenting, so all of
  // them go when the host is destroyed.
  QWidget window;
  TFormatPicker* picker;
  QPushButton* other;
  // Builds the window, shows it, waits until it is exposed, and only then fills the picker's list.
  // On failure QVERIFY returns from the constructor early: BuildCatalogue is skipped and the test
  // records the failure.
  THost(TFormatPicker::TMode mode, const TSettings& settings) {
    window.resize(500, 700);
    auto* layout = new QVBoxLayout(&window);
    picker = new TFormatPicker(mode, settings, &window);
    other = new QPushButton(QStringLiteral("other"), &window);
    // In main window mode the stretch comes first and pushes the picker to the bottom. In dialog
    // mode the stretch comes last and keeps the picker at the top. The drop-down tests rely on
    // this to have room above or below the box.
    if (mode == TFormatPicker::TMode::MainWindow) {
      layout->addStretch();
      layout->addWidget(other);
      layout->addWidget(picker);
    } else {
      layout->addWidget(picker);
      layout->addWidget(other);
      layout->addStretch();
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Fills the list from the settings. Tests call it again to rebuild after they change the
    // settings or set a pending pick.
    picker->BuildCatalogue();
  }
};

// Returns the first row whose text matches exactly, or -1 when no row matches, so a mistyped name
// fails the later checks instead of clicking somewhere.
int RowOf(QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == text) return i;
  return -1;
}

// x is measured from the item's left edge, at its vertical centre. The picker treats clicks by
// column: with the catalogue's rows, x up to 19 toggles a category and x 20 does not, so callers
// choose x with care.
void ClickRow(QListWidget* list, int row, int x) {
  // Scrolling first keeps visualItemRect inside the viewport; for a row scrolled out of view the
  // click would land on nothing.
  list->scrollToItem(list->item(row));
  const QRect r = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + x, r.center().y()));
}

// Reads the whole file as bytes so the settings file can be compared before and after. A file that
// cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Each private slot runs as its own test case, and each builds its own scratch configuration, so
// no settings carry over between cases.
class TestPicker : public QObject {
  Q_OBJECT

 private slots:
  void firstUseShowsCollapsedCategories() {
    TScratchConfig config;
    TSettings settings(config.SettingsFile());
    THost host(TFormatPicker::TMode::MainWindow, settings);
    QListWidget* list = host.picker->List();
    // The object names are checked because other code and tests find these widgets by name.
    QCOMPARE(list->objectName(), QStringLiteral("lst1"));
    QCOMPARE(host.picker->Box()->objectName(), QStringLiteral("edt1"));
    QCOMPARE(host.picker->ArrowButton()->objectName(), QStringLiteral("imgbtn1"));
    // The list is a drop-down that starts closed.
    QVERIFY(!list->isVisible());
    // The 7 modern categories, then the 29 classic ones; a first start's profile is the
    // modern MP4 H.264 one.
    QCOMPARE(list->count(), 36);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Web and Sharing"));
    QCOMPARE(host.picker->Box()->text(), QStringLiteral("MP4 H.264/AAC - Source Size (*.mp4)"));
    // No row is current, although the box shows the stored profile.
    QCOMPARE(list->currentRow(), -1);
  }

  void expandPickAndStoreOnMainWindow() {
    TScratchConfig config;
    TSettings settings(config.SettingsFile());
    THost host(TFormatPicker::TMode::MainWindow, settings);
    QListWidget* list = host.picker->List();
    // The arrow button opens the list.
    QTest::mouseClick(host.picker->ArrowButton(), Qt::LeftButton);
    QVERIFY(list->isVisible());
    // 36 rows would need 740 pixels: capped at 422, opening upwards from the box.
    QCOMPARE(list->height(), 422);
    const QPoint boxTop = host.picker->Box()->mapTo(&host.window, QPoint(0, 0));
    // Opening upwards means the list's last pixel row sits just above the box's first one, so
    // bottom + 1 equals the box's top.
    QCOMPARE(list->geometry().bottom() + 1, boxTop.y());

    const int general = RowOf(list, QStringLiteral("General Video Formats"));
    QVERIFY(general >= 0);
    // With x = 20 the click falls just outside the toggle column, so the row count stays at 36.
    ClickRow(list, general, 20);  // outside the toggle column: nothing
    QCOMPARE(list->count(), 36);
    ClickRow(list, general, 19);  // the toggle column: expands
    // 47 - 36 = 11 formats appear under General Video Formats, from MPEG-1 at general + 1 to DVD
    // at general + 11.
    QCOMPARE(list->count(), 47);
    QCOMPARE(list->item(general + 1)->text(), QStringLiteral("MPEG-1 Video (*.mpg)"));
    QCOMPARE(list->item(general + 11)->text(), QStringLiteral("DVD Video Format (*.vob)"));
    // Clicking the toggle column of an open category folds it back to 36 rows.
    ClickRow(list, general, 5);
    QCOMPARE(list->count(), 36);

    // Both Nokia profiles: the one with the blank is 1600, the other 1405.
    const int nokia = RowOf(list, QStringLiteral("Nokia"));
    ClickRow(list, nokia, 5);
    // The two Nokia names differ only by the blank before "(*.mp4)". Each maps to its own code,
    // 1600 here and 1405 later.
    const int row1600 = RowOf(list, QStringLiteral("Nokia N Series MPEG-4 Video (*.mp4)"));
    QVERIFY(row1600 > nokia);
    // x = 60 is outside the toggle column, so this picks the profile rather than toggling
    // anything.
    ClickRow(list, row1600, 60);
    // In main window mode a pick closes the list, writes FormatCode and FormatName to the settings
    // at once, and shows the name in the box.
    QVERIFY(!list->isVisible());
    QCOMPARE(settings.Ini().ReadString("settings", "FormatCode", ""), std::string("1600"));
    QCOMPARE(settings.FormatName(), std::string("Nokia N Series MPEG-4 Video (*.mp4)"));
    QCOMPARE(host.picker->Box()->text(), QStringLiteral("Nokia N Series MPEG-4 Video (*.mp4)"));

    // Reopens the list the way an arrow click would, without a mouse event.
    host.picker->ToggleDropDown(TFormatPicker::TToggleSource::ArrowClick);
    const int phone = RowOf(list, QStringLiteral("Mobile Phone"));
    list->scrollToItem(list->item(phone));
    ClickRow(list, phone, 5);
    const int row1405 = RowOf(list, QStringLiteral("Nokia N Series MPEG-4 Video(*.mp4)"));
    list->scrollToItem(list->item(row1405));
    ClickRow(list, row1405, 60);
    QCOMPARE(settings.Ini().ReadString("settings", "FormatCode", ""), std::string("1405"));

    // The expansion state is saved and a rebuilt list opens with the same categories.
    host.picker->SaveExpansionState();
    // The saved state has one value per category key under "lstformat". A later test writes "0"
    // under key "2" and that category opens, so "0" marks an open category here.
    QCOMPARE(settings.Ini().ReadString("lstformat", "16", ""), std::string("0"));
    QCOMPARE(settings.Ini().ReadString("lstformat", "27", ""), std::string("1"));
    host.picker->BuildCatalogue();
    // The rebuilt list keeps the saved open categories: 36 category rows plus 1 + 6 format rows.
    // The last pick becomes the current row again.
    QCOMPARE(list->count(), 36 + 1 + 6);
    QCOMPARE(list->currentRow(), RowOf(list, QStringLiteral("Nokia N Series MPEG-4 Video(*.mp4)")));
  }

  void storedNameMatchesIgnoringCaseAndBlanks() {
    TScratchConfig config;
    TSettings settings(config.SettingsFile());
    // The stored name has blanks around it and differs in case from the catalogue's text.
    settings.Ini().WriteString("settings", "FormatName", "  apple tv (640 x 480) mpeg-4 MINI (*.mp4) ");
    {
      THost host(TFormatPicker::TMode::MainWindow, settings);
      // The profile is found only among visible rows. With its category closed, no row is current
      // even though the name matches.
      QCOMPARE(host.picker->List()->currentRow(), -1);  // its category is collapsed
    }
    // Opening this category lets the second host find and select the profile by its loosely
    // matching name.
    settings.Ini().WriteString("lstformat", "2", "0");
    THost host(TFormatPicker::TMode::MainWindow, settings);
    QListWidget* list = host.picker->List();
    QVERIFY(list->currentRow() >= 0);
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Apple TV (640 x 480) MPEG-4 Mini (*.mp4)"));
  }

  void dropDownClosesOnClickElsewhere() {
    TScratchConfig config;
    TSettings settings(config.SettingsFile());
    THost host(TFormatPicker::TMode::MainWindow, settings);
    QTest::mouseClick(host.picker->Box(), Qt::LeftButton);
    QVERIFY(host.picker->DropDownVisible());
    // A click on the box toggles the list, just as the arrow does.
    QTest::mouseClick(host.picker->Box(), Qt::LeftButton);  // a second click closes it
    QVERIFY(!host.picker->DropDownVisible());
    QTest::mouseClick(host.picker->ArrowButton(), Qt::LeftButton);
    QVERIFY(host.picker->DropDownVisible());
    // Only a press is sent to the other button, and the list is checked before the release, so the
    // press alone closes it.
    QTest::mousePress(host.other, Qt::LeftButton);
    QVERIFY(!host.picker->DropDownVisible());
    QTest::mouseRelease(host.other, Qt::LeftButton);
  }

  void dialogModeOpensDownwardsAndHoldsThePick() {
    TScratchConfig config;
    TSettings settings(config.SettingsFile());
    THost host(TFormatPicker::TMode::SettingsDialog, settings);
    // Set before the rebuild so the catalogue is built around the pending pick rather than the
    // stored profile.
    host.picker->SetPendingPick("PSP Video (480P) (*.mp4)", 404);
    host.picker->BuildCatalogue();
    host.picker->ToggleDropDown(TFormatPicker::TToggleSource::ArrowClick);
    QListWidget* list = host.picker->List();
    // The dialog mode uses a shorter list, 247 pixels against 422 on the main window.
    QCOMPARE(list->height(), 247);
    const QRect box(host.picker->Box()->mapTo(&host.window, QPoint(0, 0)), host.picker->Box()->size());
    // Opening downwards, the list's top row equals the box's last pixel row (QRect::bottom is top
    // + height - 1), so the list overlaps the box by one row. This differs from the upward case.
    QCOMPARE(list->geometry().top(), box.bottom());
    const int audio = RowOf(list, QStringLiteral("General Audio Formats"));
    list->scrollToItem(list->item(audio));
    ClickRow(list, audio, 5);
    const int mp3 = RowOf(list, QStringLiteral("MP3 MPEG Layer-3 Audio (*.mp3)"));
    list->scrollToItem(list->item(mp3));
    ClickRow(list, mp3, 60);
    QCOMPARE(host.picker->PendingCode(), 2800);
    QCOMPARE(host.picker->PendingName(), std::string("MP3 MPEG Layer-3 Audio (*.mp3)"));
    QVERIFY(!settings.Ini().ReadValue("settings", "FormatCode").has_value());
  }

  void settingsDialogFrameSizeChecks() {
    TScratchConfig config;
    TFakeUiServices ui;
    TGlobalObject global;
    TSettings settings(global.SettingsFileName());
    // Profile code 1 is a classic one, so the dialog takes its smaller size of 475x370.
    settings.SetCurrentProfile("iPod Video H.264 (*.mp4)", 1);
    TfrmSettings dialog(settings, global.ProfileFileName());
    dialog.show();
    QCOMPARE(dialog.size(), QSize(475, 370));
    QComboBox* size = dialog.Box("VideoSize");
    QVERIFY(size && size->isEnabled() && size->isEditable());
    QCOMPARE(size->objectName(), QStringLiteral("cmbVideoSize"));

    // A null `after` means the typed text is refused and the box falls back to entry 1. A null
    // `message` means no message is expected.
    struct TCase {
      const char* typed;
      const char* after;
      const char* message;
    };
    const TCase cases[] = {
        {"321x240", "320x240", "Frame Size must be a multiple of 2.\nThe correct value:320x240"},
        {"0x0", nullptr, "Frame Size is not a valid value!"},
        {"-4x240", nullptr, "Frame Size is not a valid value!"},
        {"640x480", "640x480", nullptr},
        {"As Source", "As Source", nullptr},
        {"640x", nullptr, "Frame Size is not a valid value!"},
        {"x480", nullptr, "Frame Size is not a valid value!"},
    };
    for (const TCase& c : cases) {
      ui.messages.clear();
      size->setEditText(QString::fromLatin1(c.typed));
      // Runs the box's leave-the-field check directly instead of moving the focus.
      dialog.cmbVideoSizeExit();
      if (c.message) {
        QCOMPARE(ui.messages.size(), size_t(1));
        QCOMPARE(ui.messages[0].text, std::string(c.message));
      } else {
        QVERIFY2(ui.messages.empty(), c.typed);
      }
      if (c.after) QCOMPARE(size->currentText(), QString::fromLatin1(c.after));
      else QCOMPARE(size->currentIndex(), 1);  // the invalid text is replaced by entry 1
    }
    // Messages are cleared at the start of each pass, so this checks the single message left by
    // the last case, "x480".
    QCOMPARE(ui.messages.size(), size_t(1));

    // "as source" with a capital A: accepted for the size, refused for the bit rate.
    ui.messages.clear();
    // The size box accepted "As Source" with a capital A above. The bit rate box refuses "As
    // source" and takes only lower-case "as source", so the two checks differ in case handling.
    QComboBox* bitrate = dialog.Box("VideoBitRate");
    bitrate->setEditText(QStringLiteral("As source"));
    dialog.cmbVideoBitRateExit();
    QCOMPARE(ui.messages.back().text, std::string("Video BitRate is not a valid value!"));
    bitrate->setEditText(QStringLiteral("as source"));
    ui.messages.clear();
    dialog.cmbVideoBitRateExit();
    QVERIFY(ui.messages.empty());
    QComboBox* audioRate = dialog.Box("AudioBitRate");
    // A decimal audio bit rate passes, while a decimal sample rate below is refused.
    audioRate->setEditText(QStringLiteral("96.5"));
    dialog.cmbAudioBitRateExit();
    QVERIFY(ui.messages.empty());
    QComboBox* sampleRate = dialog.Box("SampleRate");
    sampleRate->setEditText(QStringLiteral("44.1"));
    dialog.cmbSamplerateExit();
    QCOMPARE(ui.messages.back().text, std::string("Audio SampleRate is not a valid value!"));
    dialog.reject();
  }

  void settingsDialogOkRefusesInvalidValues() {
    TScratchConfig config;
    TFakeUiServices ui;
    TGlobalObject global;
    TSettings settings(global.SettingsFileName());
    settings.SetCurrentProfile("iPod Video H.264 (*.mp4)", 1);
    TfrmSettings dialog(settings, global.ProfileFileName());
    struct TCase {
      const char* listKey;
      const char* typed;
      const char* message;
    };
    const TCase cases[] = {
        {"VideoSize", "abc", "Frame Size is not a valid value!"},
        {"VideoSize", "0x240", "Frame Size is not a valid value!"},
        {"VideoBitRate", "-5", "Video BitRate is not a valid value!"},
        {"VideoBitRate", "0", "Video BitRate is not a valid value!"},
        {"SampleRate", "0", "Audio SampleRate is not a valid value!"},
        {"AudioBitRate", "-96.5", "Audio BitRate is not a valid value!"},
    };
    // Every refused Ok must leave the settings file the same byte for byte.
    const std::string before = ReadAll(global.SettingsFileName());
    for (const TCase& c : cases) {
      // Shown again on each pass, because reject at the end of the previous pass hides the dialog.
      dialog.show();
      ui.messages.clear();
      dialog.Box(c.listKey)->setEditText(QString::fromLatin1(c.typed));
      QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
      // A refused value keeps the dialog open, and the first message names the field.
      QVERIFY2(dialog.isVisible(), c.typed);
      QVERIFY2(!ui.messages.empty() && ui.messages.front().text == c.message, c.typed);
      QCOMPARE(ReadAll(global.SettingsFileName()), before);
      dialog.reject();
    }
  }

  void settingsDialogKeyFilters() {
    TScratchConfig config;
    TFakeUiServices ui;
    TGlobalObject global;
    TSettings settings(global.SettingsFileName());
    settings.SetCurrentProfile("iPod Video H.264 (*.mp4)", 1);
    TfrmSettings dialog(settings, global.ProfileFileName());
    dialog.show();
    QComboBox* size = dialog.Box("VideoSize");
    size->setEditText(QString());
    size->lineEdit()->setFocus();
    QTest::keyClicks(size->lineEdit(), QStringLiteral("a3x2xq4"));
    QCOMPARE(size->currentText(), QStringLiteral("3x24"));
    QVERIFY(ui.messages.empty());
    QComboBox* bitrate = dialog.Box("VideoBitRate");
    bitrate->setEditText(QString());
    QTest::keyClicks(bitrate->lineEdit(), QStringLiteral("1k2"));
    QCOMPARE(bitrate->currentText(), QStringLiteral("12"));
    QCOMPARE(ui.messages.size(), size_t(1));
    QCOMPARE(ui.messages[0].text, std::string("Please enter numerical."));
    dialog.reject();
  }

  void settingsDialogDefaultOkAndCancel() {
    TScratchConfig config;
    TFakeUiServices ui;
    TGlobalObject global;
    TSettings settings(global.SettingsFileName());
    settings.SetCurrentProfile("iPod Video H.264 (*.mp4)", 1);
    // Used to read the profile's default list positions, against which the Default button is
    // compared.
    const TProfileStore store(global);
    {
      // Another pick and Cancel: nothing changes in the settings file.
      const std::string before = ReadAll(global.SettingsFileName());
      // Kept in its own scope, so this dialog is destroyed before the second one is built on the
      // same settings.
      TfrmSettings dialog(settings, global.ProfileFileName());
      dialog.show();
      dialog.Picker()->SetPendingPick("MP3 MPEG Layer-3 Audio (*.mp3)", 2800);
      dialog.Box("VideoSize")->setEditText(QStringLiteral("100x100"));
      QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
      // Cancel discards both the pending pick and the typed size.
      QCOMPARE(ReadAll(global.SettingsFileName()), before);
    }
    TfrmSettings dialog(settings, global.ProfileFileName());
    dialog.show();
    // The second dialog starts from profile 1, not the cancelled pick's 2800.
    QCOMPARE(dialog.PendingCode(), 1);
    // Default selects the profile's stored default positions and sets Zoom to "Full screen".
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnDefault")), Qt::LeftButton);
    const int defaultSize = store.ReadDefaultPosition(1, "iVideoSize");
    QCOMPARE(dialog.Box("VideoSize")->currentIndex(), defaultSize);
    QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("cmbZoom"))->currentText(), QStringLiteral("Full screen"));
    const QString sizeText = dialog.Box("VideoSize")->currentText();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    const TIniFile& ini = settings.Ini();
    // -9 as the fallback makes a missing key fail instead of matching a real position.
    QCOMPARE(ini.ReadInteger("formatInfo1", "iVideoSize", -9), defaultSize);
    QCOMPARE(QString::fromStdString(ini.ReadString("formatInfo1", "paraVideoSize", "")), sizeText);
    // The zoom is stored as "full", not as the shown text "Full screen".
    QCOMPARE(ini.ReadString("formatInfo1", "paraZoom", ""), std::string("full"));
    QCOMPARE(ini.ReadString("formatInfo1", "Description", ""), std::string("iPod Video H.264 (*.mp4)"));
    QCOMPARE(settings.FormatCode(), 1);

    // Opening again restores a typed value (position -1).
    dialog.show();
    dialog.Box("VideoSize")->setEditText(QStringLiteral("400x300"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    // A typed size is stored with position -1 and its text in paraVideoSize. Reopening the dialog
    // shows that text again.
    QCOMPARE(ini.ReadInteger("formatInfo1", "iVideoSize", 0), -1);
    dialog.show();
    QCOMPARE(dialog.Box("VideoSize")->currentText(), QStringLiteral("400x300"));
    dialog.reject();
  }

  void audioProfileDisablesVideoBoxes() {
    TScratchConfig config;
    TFakeUiServices ui;
    TGlobalObject global;
    TSettings settings(global.SettingsFileName());
    // Code 2800 is the audio-only profile, so the video boxes and Zoom are disabled while the
    // audio encoder box stays usable and filled.
    settings.SetCurrentProfile("MP3 MPEG Layer-3 Audio (*.mp3)", 2800);
    TfrmSettings dialog(settings, global.ProfileFileName());
    dialog.show();
    QVERIFY(!dialog.Box("VideoSize")->isEnabled());
    QVERIFY(!dialog.Box("VideoEncoder")->isEnabled());
    QVERIFY(!dialog.findChild<QComboBox*>(QStringLiteral("cmbZoom"))->isEnabled());
    QVERIFY(dialog.Box("AudioEncoder")->isEnabled());
    QVERIFY(dialog.Box("AudioEncoder")->count() > 0);
    dialog.reject();
  }

  // A first start's profile is modern: the dialog shows its mode and value, the mode
  // decides which value counts, and Ok stores the texts of the lists.
  void modernProfileShowsRateControl() {
    TScratchConfig config;
    TFakeUiServices ui;
    TGlobalObject global;
    TSettings settings(global.SettingsFileName());
    TfrmSettings dialog(settings, global.ProfileFileName());
    dialog.show();
    // With no profile stored, the dialog opens on code 3000 at the taller 475x500 size, with the
    // rate group shown.
    QCOMPARE(dialog.PendingCode(), 3000);
    QCOMPARE(dialog.size(), QSize(475, 500));
    QVERIFY(dialog.findChild<QGroupBox*>(QStringLiteral("grpRate"))->isVisible());
    QCOMPARE(dialog.Box("RateControl")->currentText(), QStringLiteral("Quality"));
    QCOMPARE(dialog.Box("Quality")->currentText(), QStringLiteral("22"));
    QCOMPARE(dialog.Box("Speed")->currentText(), QStringLiteral("Balanced"));
    QVERIFY(dialog.Box("Quality")->isEnabled());
    // In Quality mode the bit rate and passes boxes are disabled; only the quality value counts.
    QVERIFY(!dialog.Box("VideoBitRate")->isEnabled() && !dialog.Box("Passes")->isEnabled());
    QVERIFY(!dialog.findChild<QComboBox*>(QStringLiteral("cmbZoom"))->isEnabled());
    // Entry 1 of the mode box is Bitrate, as the stored "Bitrate" below shows, and selecting it
    // swaps which boxes are enabled.
    dialog.Box("RateControl")->setCurrentIndex(1);
    QVERIFY(!dialog.Box("Quality")->isEnabled());
    QVERIFY(dialog.Box("VideoBitRate")->isEnabled() && dialog.Box("Passes")->isEnabled());
    dialog.Box("Passes")->setCurrentIndex(1);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    const TIniFile& ini = settings.Ini();
    QCOMPARE(ini.ReadString("formatInfo3000", "paraRateControl", ""), std::string("Bitrate"));
    // Passes entry 1 is stored by its text, "2". The untouched bit rate keeps its shown "6000".
    QCOMPARE(ini.ReadString("formatInfo3000", "paraPasses", ""), std::string("2"));
    QCOMPARE(ini.ReadString("formatInfo3000", "paraVideoBitRate", ""), std::string("6000"));
    QCOMPARE(ini.ReadString("formatInfo3000", "paraVideoEncoder", ""), std::string("libx264"));
    QCOMPARE(ini.ReadString("formatInfo3000", "paraAudioEncoder", ""), std::string("aac"));
    QCOMPARE(settings.FormatCode(), 3000);
    // A classic profile hides the group and keeps its size.
    dialog.Picker()->SetPendingPick("iPod Video H.264 (*.mp4)", 1);
    QCOMPARE(dialog.size(), QSize(475, 370));
    QVERIFY(!dialog.findChild<QGroupBox*>(QStringLiteral("grpRate"))->isVisibleTo(&dialog));
    dialog.reject();
  }

  // The size mode: its size is chosen or typed, its units said beside it; a size without
  // a unit keeps the dialog open; Ok stores the mode and the size as typed.
  void sizeModeTakesATypedSize() {
    TScratchConfig config;
    TFakeUiServices ui;
    TGlobalObject global;
    TSettings settings(global.SettingsFileName());
    TfrmSettings dialog(settings, global.ProfileFileName());
    dialog.show();
    QComboBox* size = dialog.Box("MaxSize");
    // The size box is used only in Size mode and stays disabled in the other modes.
    QVERIFY(!size->isEnabled());
    dialog.Box("RateControl")->setCurrentText(QStringLiteral("Size"));
    QVERIFY(size->isEnabled() && size->isEditable());
    QVERIFY(!dialog.Box("Quality")->isEnabled() && !dialog.Box("VideoBitRate")->isEnabled());
    QCOMPARE(size->currentText(), QStringLiteral("10 MB"));
    const auto labels = dialog.findChild<QGroupBox*>(QStringLiteral("grpRate"))->findChildren<QLabel*>();
    // The group's labels explain the units next to the size box.
    QVERIFY(std::any_of(labels.begin(), labels.end(),
                        [](QLabel* l) { return l->text().contains(QStringLiteral("MiB = 2^20")); }));
    size->setEditText(QStringLiteral("12"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    // A size typed without a unit keeps the dialog open and gives a message naming Max Size.
    QVERIFY(dialog.isVisible());
    QVERIFY(!ui.messages.empty() && ui.messages.back().text.find("Max Size") != std::string::npos);
    size->setEditText(QStringLiteral("12.5 MB"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    const TIniFile& ini = settings.Ini();
    QCOMPARE(ini.ReadString("formatInfo3000", "paraRateControl", ""), std::string("Size"));
    // The size is stored exactly as typed, with its unit.
    QCOMPARE(ini.ReadString("formatInfo3000", "paraMaxSize", ""), std::string("12.5 MB"));
  }
};

// Creates the application, runs every private slot in order and generates main.
QTEST_MAIN(TestPicker)
#include "tst_picker.moc"
