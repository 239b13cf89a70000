/*
 * Builds the profile settings dialog around a format picker: nine classic option boxes in the
 * video and audio groups, a zoom box, and a rate group shown only for modern profile codes, all
 * filled from the profile store. Each showing reads the stored profile name and code into a
 * pending pick, hands it to the picker, rebuilds the catalogue and loads the boxes. After that,
 * each text change in the picker reloads them through edt1Change. LoadBoxes fills every box and
 * restores its stored position, then ApplyGroupRule and ApplyModeRule decide which boxes are
 * enabled. Ok runs the typed-value checks, writes every box state and makes the pending profile
 * current.
 */
#include "profiles/ui/SettingsDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "settings/UiServices.h"
#include "profiles/Catalogue.h"
#include "profiles/SizeText.h"
#include "profiles/ui/FormatPicker.h"

namespace vemaro {

namespace {

// Fill and frame colours of a highlighted drop-down entry, used only by TBoxEntryDelegate.
const QColor kHighlightFill(185, 204, 236);
const QColor kHighlightFrame(122, 160, 218);

// Drop-down entries: the highlighted one filled and framed, the others white; text 3
// pixels in, one line, vertically centred, cut with an ellipsis.
class TBoxEntryDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Selection and mouse hover get the same highlight. The fill is inset 2 pixels and the frame 1
  // pixel, which leaves a white margin around both. The painter is saved and restored so the pen
  // changes do not carry over to the next entry.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    const QRect r = option.rect;
    p->fillRect(r, Qt::white);
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
      p->fillRect(r.adjusted(2, 2, -2, -2), kHighlightFill);
      p->setPen(kHighlightFrame);
      p->drawRect(r.adjusted(1, 1, -2, -2));
    }
    p->setPen(Qt::black);
    const QRect text = r.adjusted(3, 0, -3, 0);
    p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    p->restore();
  }
};

// listKey is both the key in boxes_ and the list's key in the profile store, and name becomes the
// widget's object name. video chooses the group only for the classic boxes, since the rate boxes
// always go into grpRate_. typedDefault is read only by LoadBoxes when the dialog opens.
struct TBoxSpec {
  const char* listKey;
  const char* name;
  const char* caption;
  bool editable;
  bool video;
  const char* typedDefault;  // value shown for a stored position below 0 (nullptr: none)
};

// The order matters: the constructor adds the form rows in this order and inserts the Zoom row
// right after the video encoder row.
const TBoxSpec kBoxes[] = {
    {"VideoSize", "cmbVideoSize", "Frame Size:", true, true, "320x240"},
    {"VideoBitRate", "cmbVideoBitRate", "BitRate (Kbps):", true, true, "800"},
    {"FrameRate", "cmbFrameRate", "FrameRate (Fps):", false, true, "25"},
    {"VideoEncoder", "cmbVideoEncoder", "Encoder:", false, true, nullptr},
    {"SampleRate", "cmbSamplerate", "SampleRate (Hz):", true, false, "44100"},
    {"AudioBitRate", "cmbAudioBitRate", "BitRate (Kbps):", true, false, "96"},
    {"AudioEncoder", "cmbAudioEncoder", "Encoder:", false, false, nullptr},
    {"Channel", "cmbChannel", "Channel:", false, false, nullptr},
    {"Volume", "cmbVolume", "Volume:", false, false, nullptr},
};

// The group only modern profiles show: how the encoder spends its bits.
const TBoxSpec kRateBoxes[] = {
    {"RateControl", "cmbRateControl", "Mode:", false, true, nullptr},
    {"Quality", "cmbQuality", "Quality (CRF):", false, true, nullptr},
    {"Speed", "cmbSpeed", "Speed:", false, true, nullptr},
    {"Passes", "cmbPasses", "Passes:", false, true, nullptr},
    {"MaxSize", "cmbMaxSize", "Max Size:", true, true, nullptr},
    {"Fit", "cmbFit", "Fill:", false, true, nullptr},
};
// The dialog's height with the classic boxes, and with the modern group below them.
constexpr int kDialogWidth = 475, kClassicHeight = 370, kModernHeight = 500;

// Searches the classic key sets first, then the modern ones. PositionKey and ValueKey fall back to
// an empty key when no set matches.
const TOptionBoxKeys* KeysOf(const std::string& listKey) {
  for (const auto* boxes : {&OptionBoxes(), &ModernOptionBoxes()})
    for (const TOptionBoxKeys& k : *boxes)
      if (listKey == k.list) return &k;
  return nullptr;
}
const char* PositionKey(const std::string& listKey) { return KeysOf(listKey) ? KeysOf(listKey)->position : ""; }
const char* ValueKey(const std::string& listKey) { return KeysOf(listKey) ? KeysOf(listKey)->value : ""; }

// Every box spec of the dialog, the classic nine first.
std::vector<const TBoxSpec*> AllBoxSpecs() {
  std::vector<const TBoxSpec*> all;
  for (const TBoxSpec& s : kBoxes) all.push_back(&s);
  for (const TBoxSpec& s : kRateBoxes) all.push_back(&s);
  return all;
}

// A whole number above zero: sizes, bit rates and sample rates are never 0 or below.
bool IsPositiveWhole(const std::string& s) {
  // Passes only when ParseInt32 yields a value above 0: "800" passes, "0" fails.
  const std::optional<int> v = ParseInt32(s);
  return v && *v > 0;
}

// Takes an optional sign, then digits with at most one dot, and needs at least one digit. "96.5",
// ".5" and "5." pass; "1.2.3", "+" and "" fail.
bool IsDecimal(const std::string& s) {
  if (s.empty()) return false;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') digits = true;
    else if (s[i] == '.' && !dot) dot = true;
    else return false;
  }
  return digits;
}

// Both Text (an editable box's line) and ButtonText (a non-editable box's face) are set, so either
// kind of box turns grey. The grey is the application palette's disabled window-text colour.
void SetTextColour(QComboBox* box, bool enabled) {
  QPalette pal = box->palette();
  const QColor colour = enabled ? QColor(Qt::black) : QApplication::palette().color(QPalette::Disabled,
                                                                                     QPalette::WindowText);
  pal.setColor(QPalette::Text, colour);
  pal.setColor(QPalette::ButtonText, colour);
  box->setPalette(pal);
}

// Selects an entry and shows its text also when a typed text was in the box.
void SelectEntry(QComboBox* box, int position) {
  box->setCurrentIndex(position);
  if (box->isEditable()) box->setEditText(box->itemText(position));
}

// A plain OK-only message captioned with the application's display name; every check below uses it
// except the frame-size correction.
void Message(const std::string& text) {
  UiServices().Message(QApplication::applicationDisplayName().toStdString(), text, TMsgIcon::None,
                       {TMsgButton::Ok});
}

}  // namespace

// The picker runs in settings-dialog mode, so a pick is only held as pending here until Ok stores
// it.
TfrmSettings::TfrmSettings(const TSettings& settings, const std::string& profileFileName, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      store_(settings.Ini().FileName(), profileFileName),
      picker_(new TFormatPicker(TFormatPicker::TMode::SettingsDialog, settings, this)),
      cmbZoom_(new QComboBox(this)),
      btnDefault_(new QPushButton(QStringLiteral("&Default"), this)),
      btnOk_(new QPushButton(QStringLiteral("&Ok"), this)),
      btnCancel_(new QPushButton(QStringLiteral("&Cancel"), this)) {
  setObjectName(QStringLiteral("frmSettings"));
  setWindowTitle(QStringLiteral("Settings"));
  // The classic size; LoadBoxes switches to kModernHeight whenever the pending code is modern.
  setFixedSize(475, 370);
  btnDefault_->setObjectName(QStringLiteral("btnDefault"));
  btnOk_->setObjectName(QStringLiteral("btnOk"));
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  btnOk_->setAutoDefault(false);
  btnCancel_->setAutoDefault(false);
  btnDefault_->setAutoDefault(false);
  cmbZoom_->setObjectName(QStringLiteral("cmbZoom"));
  // LoadBoxes later maps the stored zoom word to one of these positions with ZoomPositionOf.
  for (const std::string& e : ZoomBoxEntries()) cmbZoom_->addItem(QString::fromStdString(e));
  cmbZoom_->setItemDelegate(new TBoxEntryDelegate(cmbZoom_));

  auto* video = new QGroupBox(QStringLiteral("Video Options"), this);
  video->setObjectName(QStringLiteral("grpVideo"));
  auto* audio = new QGroupBox(QStringLiteral("Audio Options"), this);
  audio->setObjectName(QStringLiteral("grpAudio"));
  auto* videoForm = new QFormLayout(video);
  auto* audioForm = new QFormLayout(audio);
  // For editable boxes, NoInsert keeps a typed value from being added as an entry. Both the box
  // and its line edit are filtered so that eventFilter can refuse keys and run the exit checks.
  for (const TBoxSpec& spec : kBoxes) {
    auto* box = new QComboBox(spec.video ? video : audio);
    box->setObjectName(QString::fromLatin1(spec.name));
    box->setEditable(spec.editable);
    box->setInsertPolicy(QComboBox::NoInsert);
    if (spec.editable) box->setCompleter(nullptr);  // typed text stays as typed
    box->setItemDelegate(new TBoxEntryDelegate(box));
    box->installEventFilter(this);
    if (box->lineEdit()) box->lineEdit()->installEventFilter(this);
    (spec.video ? videoForm : audioForm)->addRow(QString::fromLatin1(spec.caption), box);
    boxes_[spec.listKey] = box;
    // Zoom becomes the row right after Encoder in the video group.
    if (std::string(spec.listKey) == "VideoEncoder") videoForm->addRow(QStringLiteral("Zoom:"), cmbZoom_);
  }

  grpRate_ = new QGroupBox(QStringLiteral("Quality and Speed"), this);
  grpRate_->setObjectName(QStringLiteral("grpRate"));
  auto* rateForm = new QFormLayout(grpRate_);
  // The rate boxes get no event filter, so the typed max size is checked only by TypedValuesPass
  // when Ok is pressed.
  for (const TBoxSpec& spec : kRateBoxes) {
    auto* box = new QComboBox(grpRate_);
    box->setObjectName(QString::fromLatin1(spec.name));
    box->setItemDelegate(new TBoxEntryDelegate(box));
    boxes_[spec.listKey] = box;
    if (!spec.editable) {
      rateForm->addRow(QString::fromLatin1(spec.caption), box);
      continue;
    }
    // A size is typed as well as chosen; the units are said beside it.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    auto* row = new QHBoxLayout;
    row->addWidget(box, 1);
    row->addWidget(new QLabel(QStringLiteral("MB = 10^6 bytes, MiB = 2^20 bytes"), grpRate_));
    rateForm->addRow(QString::fromLatin1(spec.caption), row);
  }
  // The mode decides which value counts: the quality, the bit rate and its passes, or
  // the size.
  connect(boxes_["RateControl"], &QComboBox::currentTextChanged, this, [this] { ApplyModeRule(); });

  // The picker row sits on top, and the video and audio groups share the stretching middle. The
  // rate group and the button row come below, with Default on the left and Ok and Cancel on the
  // right.
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Output Format:"), this));
  top->addWidget(picker_, 1);
  auto* groups = new QHBoxLayout;
  groups->addWidget(video);
  groups->addWidget(audio);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDefault_);
  buttons->addStretch();
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(groups, 1);
  layout->addWidget(grpRate_);
  layout->addLayout(buttons);

  // loading_ is set around showEvent's SetPendingPick and BuildCatalogue, so text changes they
  // cause do not call edt1Change before showEvent loads the boxes itself.
  connect(picker_, &TFormatPicker::BoxTextChanged, this, [this] {
    if (!loading_) edt1Change();
  });
  connect(btnDefault_, &QPushButton::clicked, this, &TfrmSettings::btnDefaultClick);
  connect(btnOk_, &QPushButton::clicked, this, &TfrmSettings::btnOkClick);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Looks the key up without inserting it, so an unknown key gives nullptr.
QComboBox* TfrmSettings::Box(const std::string& listKey) const {
  auto it = boxes_.find(listKey);
  return it == boxes_.end() ? nullptr : it->second;
}

// Runs on every showing, so the dialog starts from the stored profile and not from a pick that an
// earlier Cancel dropped.
void TfrmSettings::showEvent(QShowEvent* event) {
  loading_ = true;
  const TIniFile& ini = settings_.Ini();
  // Without a stored profile (a first start) the first-start profile is pending.
  pendingCode_ = ParseInt32(ini.ReadString(kSettingsSection, settings_key::FormatCode,
                                           std::to_string(kFirstStartFormatCode)))
                     .value_or(1);
  // With a format code stored, a missing name falls back to a fixed profile name; without one, it
  // falls back to the first-start name.
  pendingName_ = ini.ReadString(kSettingsSection, settings_key::FormatName,
                                settings_.HasFormatCode() ? "iPod Video MPEG-4" : kFirstStartFormatName);
  picker_->SetPendingPick(pendingName_, pendingCode_);
  pendingName_ = picker_->PendingName();  // an older spelling resolved by its code
  picker_->BuildCatalogue();
  loading_ = false;
  // LoadBoxes sets and clears loading_ again itself; true brings back typed values stored with
  // position -1.
  LoadBoxes(true);
  QDialog::showEvent(event);
}

// A missing list disables the box. An empty list disables it too, except for frame size, video bit
// rate and frame rate. ApplyGroupRule may override either result. The visible-item count is at
// least 1, so a filled list shows without scrolling.
void TfrmSettings::FillBox(QComboBox* box, const std::string& listKey) {
  box->clear();
  const std::optional<TOptionList> list = store_.ReadOptionList(pendingCode_, listKey);
  const bool keepsEnabledWhenEmpty = listKey == "VideoSize" || listKey == "VideoBitRate" || listKey == "FrameRate";
  bool enabled = list.has_value() && (!list->empty() || keepsEnabledWhenEmpty);
  if (list)
    for (const std::string& e : *list) box->addItem(QString::fromStdString(e));
  box->setEnabled(enabled);
  box->setMaxVisibleItems(std::max(1, box->count()));
}

// If a box's stored position is below 0 while withStoredFallback is set and the spec has a
// typedDefault, nothing is selected and an editable box shows the stored typed value. Otherwise
// the stored position is selected; a missing or non-numeric position counts as 0, and one past the
// end selects nothing and clears the edit text. For example, VideoBitRate stored as -1 shows its
// stored value (default "800") on opening, but on a later pick it shows an empty text.
void TfrmSettings::LoadBoxes(bool withStoredFallback) {
  loading_ = true;
  const bool modern = IsModernCode(pendingCode_);
  grpRate_->setVisible(modern);
  setFixedSize(kDialogWidth, modern ? kModernHeight : kClassicHeight);
  for (const TBoxSpec* specPtr : AllBoxSpecs()) {
    const TBoxSpec& spec = *specPtr;
    QComboBox* box = boxes_[spec.listKey];
    FillBox(box, spec.listKey);
    const int stored =
        ParseInt32(store_.ReadChoice(pendingCode_, PositionKey(spec.listKey), "0")).value_or(0);
    if (stored < 0 && withStoredFallback && spec.typedDefault) {
      box->setCurrentIndex(-1);
      if (box->isEditable())
        box->setEditText(
            QString::fromStdString(store_.ReadChoice(pendingCode_, ValueKey(spec.listKey), spec.typedDefault)));
    } else {
      box->setCurrentIndex(stored < box->count() ? stored : -1);
      if (box->currentIndex() < 0 && box->isEditable()) box->setEditText(QString());
    }
  }
  // Zoom is stored as a word (default "full"), not as a position. An unknown word, or a position
  // past the end, selects nothing.
  const std::string zoom = store_.ReadChoice(pendingCode_, "paraZoom", "full");
  const int zoomPosition = ZoomPositionOf(zoom).value_or(-1);
  cmbZoom_->setCurrentIndex(zoomPosition < cmbZoom_->count() ? zoomPosition : -1);
  cmbZoom_->setMaxVisibleItems(cmbZoom_->count());
  // Runs after all boxes are filled, because the rules depend on the encoder boxes' entry counts
  // and on the rate mode text.
  ApplyGroupRule();
  loading_ = false;
}

// A group counts as present only when its encoder box has entries, and this overrides FillBox in
// both directions. An empty VideoEncoder greys frame size even though FillBox kept it enabled, and
// a present audio group re-enables boxes that FillBox disabled. That is why AudioBitRate is greyed
// again here when it is empty.
void TfrmSettings::ApplyGroupRule() {
  const bool video = boxes_["VideoEncoder"]->count() > 0;
  for (const char* key : {"VideoSize", "VideoBitRate", "FrameRate", "VideoEncoder"}) {
    boxes_[key]->setEnabled(video);
    SetTextColour(boxes_[key], video);
  }
  // A modern profile never stretches nor letterboxes: it has no zoom.
  const bool zoom = video && !IsModernCode(pendingCode_);
  cmbZoom_->setEnabled(zoom);
  SetTextColour(cmbZoom_, zoom);
  const bool audio = boxes_["AudioEncoder"]->count() > 0;
  for (const char* key : {"SampleRate", "Channel", "Volume", "AudioEncoder", "AudioBitRate"}) {
    boxes_[key]->setEnabled(audio);
    SetTextColour(boxes_[key], audio);
  }
  if (boxes_["AudioBitRate"]->count() == 0) {
    boxes_["AudioBitRate"]->setEnabled(false);
    SetTextColour(boxes_["AudioBitRate"], false);
  }
  ApplyModeRule();
}

// Classic codes return at once, since their rate group is hidden. Every box goes through the
// lambda, so a box without entries stays disabled in any mode. Any mode text other than "Bitrate"
// or "Size" counts as the quality mode: Quality is enabled, and VideoBitRate, Passes and MaxSize
// are disabled. This re-decides VideoBitRate after ApplyGroupRule and runs again whenever the mode
// box's text changes.
void TfrmSettings::ApplyModeRule() {
  if (!IsModernCode(pendingCode_)) return;
  const QString mode = boxes_["RateControl"]->currentText();
  const bool bitrate = mode == QStringLiteral("Bitrate");
  const bool size = mode == QStringLiteral("Size");
  const bool video = boxes_["VideoEncoder"]->count() > 0;
  auto enable = [](QComboBox* box, bool on) {
    on = on && box->count() > 0;
    box->setEnabled(on);
    SetTextColour(box, on);
  };
  enable(boxes_["Quality"], !bitrate && !size);
  enable(boxes_["VideoBitRate"], video && bitrate);
  enable(boxes_["Passes"], bitrate);
  enable(boxes_["MaxSize"], size);
  for (const char* key : {"RateControl", "Speed", "Fit"}) enable(boxes_[key], true);
}

// Adopts the picker's pending pick and reloads without the stored-typed fallback, so a typed value
// stored for the new profile is not shown.
void TfrmSettings::edt1Change() {
  pendingName_ = picker_->PendingName();
  pendingCode_ = picker_->PendingCode();
  LoadBoxes(false);
}

// Selects the store's default position in every box, with an out-of-range position selecting
// nothing, and puts zoom on its first entry. Nothing is written until Ok.
void TfrmSettings::btnDefaultClick() {
  for (const TBoxSpec* spec : AllBoxSpecs()) {
    QComboBox* box = boxes_[spec->listKey];
    const int position = store_.ReadDefaultPosition(pendingCode_, PositionKey(spec->listKey));
    box->setCurrentIndex(position >= 0 && position < box->count() ? position : -1);
  }
  cmbZoom_->setCurrentIndex(0);
}

// The checks run in a fixed order and stop at the first failure. That box then gets the focus, so
// the user sees which value was refused or corrected.
bool TfrmSettings::TypedValuesPass() {
  struct TCheck {
    const char* listKey;
    bool (TfrmSettings::*check)();
  };
  const TCheck checks[] = {{"VideoSize", &TfrmSettings::cmbVideoSizeExit},
                           {"VideoBitRate", &TfrmSettings::cmbVideoBitRateExit},
                           {"SampleRate", &TfrmSettings::cmbSamplerateExit},
                           {"AudioBitRate", &TfrmSettings::cmbAudioBitRateExit},
                           {"MaxSize", &TfrmSettings::cmbMaxSizeExit}};
  for (const TCheck& c : checks) {
    QComboBox* box = boxes_[c.listKey];
    // A box without choices (disabled or empty) has nothing to check.
    if (!box->isEnabled() || box->currentText().isEmpty()) continue;
    if (!(this->*c.check)()) {
      box->setFocus();
      return false;
    }
  }
  return true;
}

void TfrmSettings::btnOkClick() {
  // The checks of leaving a box run first: a value that is refused or had to be
  // corrected keeps the dialog open, so nothing invalid is stored.
  if (!TypedValuesPass()) return;
  // Every box is saved with its text and position, disabled and hidden ones included. After that
  // come the picker's expansion state and the current profile, and only then does the dialog
  // accept.
  TProfileDialogState state;
  state.description = pendingName_;
  for (const TBoxSpec* specPtr : AllBoxSpecs()) {
    const TBoxSpec& spec = *specPtr;
    QComboBox* box = boxes_[spec.listKey];
    TOptionBoxState s;
    s.text = box->currentText().toStdString();
    s.position = box->currentIndex();
    // A typed text that is not the entry at the current position counts as typed.
    if (s.position >= 0 && box->itemText(s.position) != box->currentText()) s.position = -1;
    state.box[spec.listKey] = s;
  }
  // Stored as it is, which is -1 when nothing is selected.
  state.zoomPosition = cmbZoom_->currentIndex();
  store_.WriteDialogState(pendingCode_, state);
  picker_->SaveExpansionState();
  settings_.SetCurrentProfile(pendingName_, pendingCode_);
  accept();
}

// Returning true swallows the key. Keys whose text is not one character, backspace, digits and
// control characters pass through. In the frame-size box one "x" may be typed while none is
// present ("640" + x passes, "640x4" + x beeps), and any other key there only beeps. In the other
// boxes every other key shows the numerical message and beeps.
bool TfrmSettings::FilterKey(QComboBox* box, QKeyEvent* event) {
  const QString text = event->text();
  if (text.size() != 1) return false;
  const QChar c = text.at(0);
  if (c == QChar(8) || c.isDigit()) return false;
  if (c.unicode() < 32 && c != QChar(8)) return false;  // Tab, Enter, Escape keep their roles
  if (box == boxes_["VideoSize"]) {
    if (c == QLatin1Char('x') && !box->currentText().contains(QLatin1Char('x'))) return false;
    QApplication::beep();
    return true;
  }
  Message("Please enter numerical.");
  QApplication::beep();
  return true;
}

// Only the four typed-value boxes are handled, each found by the combo itself or its line edit.
// Key presses go to FilterKey. Losing the focus runs that box's exit check, whose result is
// dropped because the check has already shown its message and set the text. The focus event still
// goes on to QDialog.
bool TfrmSettings::eventFilter(QObject* watched, QEvent* event) {
  QComboBox* box = nullptr;
  for (const char* key : {"VideoSize", "VideoBitRate", "SampleRate", "AudioBitRate"}) {
    QComboBox* b = boxes_[key];
    if (watched == b || watched == b->lineEdit()) box = b;
  }
  if (!box) return QDialog::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress && watched == box->lineEdit())
    return FilterKey(box, static_cast<QKeyEvent*>(event));
  if (event->type() == QEvent::FocusOut && watched == box->lineEdit()) {
    auto* focus = static_cast<QFocusEvent*>(event);
    // The drop-down taking the focus is not leaving the box.
    if (focus->reason() != Qt::PopupFocusReason) {
      if (box == boxes_["VideoSize"]) cmbVideoSizeExit();
      else if (box == boxes_["VideoBitRate"]) cmbVideoBitRateExit();
      else if (box == boxes_["SampleRate"]) cmbSamplerateExit();
      else cmbAudioBitRateExit();
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Text containing "as source" in any letter case passes. Otherwise the last lowercase "x" splits
// width and height, and both must parse as ints above zero; if not, the size is refused and entry
// 1 is selected when there are at least two entries. Odd values are rounded down to even, with 0
// becoming 2: "321x241" becomes "320x240" and "1x3" becomes "2x2". The corrected text is shown and
// false is returned, so Ok stops once and passes on the next press.
bool TfrmSettings::cmbVideoSizeExit() {
  QComboBox* box = boxes_["VideoSize"];
  const std::string text = box->currentText().toStdString();
  if (box->currentText().toLower().contains(QStringLiteral("as source"))) return true;
  const size_t x = text.rfind('x');
  std::optional<int> width, height;
  if (x != std::string::npos) {
    width = ParseInt32(text.substr(0, x));
    height = ParseInt32(text.substr(x + 1));
  }
  // A size of zero or below is no size at all.
  if (!width || !height || *width <= 0 || *height <= 0) {
    Message("Frame Size is not a valid value!");
    if (box->count() > 1) SelectEntry(box, 1);
    return false;
  }
  if (*width % 2 == 0 && *height % 2 == 0) return true;
  auto even = [](int v) {
    const int e = v - v % 2;  // towards zero
    return e == 0 ? 2 : e;
  };
  const std::string corrected = std::to_string(even(*width)) + "x" + std::to_string(even(*height));
  UiServices().Message("Input Error!", "Frame Size must be a multiple of 2.\nThe correct value:" + corrected,
                       TMsgIcon::None, {TMsgButton::Ok});
  box->setCurrentIndex(-1);
  box->setEditText(QString::fromStdString(corrected));
  return false;
}

// Accepts a whole number above zero, or exactly "as source" (case matters here). A refusal selects
// entry 1 when there are at least two entries.
bool TfrmSettings::cmbVideoBitRateExit() {
  QComboBox* box = boxes_["VideoBitRate"];
  const std::string text = box->currentText().toStdString();
  if (IsPositiveWhole(text) || text == "as source") return true;
  Message("Video BitRate is not a valid value!");
  if (box->count() > 1) SelectEntry(box, 1);
  return false;
}

// Accepts whatever ParseSizeText parses. On refusal no entry is selected, so the typed text stays
// for correcting.
bool TfrmSettings::cmbMaxSizeExit() {
  if (ParseSizeText(boxes_["MaxSize"]->currentText().toStdString())) return true;
  Message("Max Size is not a valid size! Write it as 10 MB or 8 MiB (MB = 10^6 bytes, MiB = 2^20 bytes).");
  return false;
}

// Decimals above zero pass as well, such as "96.5", while "0.0" and "-1" fail. strtod reads the
// whole text because IsDecimal has already checked its form.
bool TfrmSettings::cmbAudioBitRateExit() {
  QComboBox* box = boxes_["AudioBitRate"];
  const std::string text = box->currentText().toStdString();
  if (IsPositiveWhole(text) || (IsDecimal(text) && std::strtod(text.c_str(), nullptr) > 0) || text == "as source")
    return true;
  Message("Audio BitRate is not a valid value!");
  if (box->count() > 1) SelectEntry(box, 1);
  return false;
}

// The same rule as the video bit rate: a whole number above zero or exactly "as source".
bool TfrmSettings::cmbSamplerateExit() {
  QComboBox* box = boxes_["SampleRate"];
  const std::string text = box->currentText().toStdString();
  if (IsPositiveWhole(text) || text == "as source") return true;
  Message("Audio SampleRate is not a valid value!");
  if (box->count() > 1) SelectEntry(box, 1);
  return false;
}

}  // namespace vemaro
