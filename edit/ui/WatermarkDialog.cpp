/*
 * Edits the job's list of watermark items, text and images, over the playing file. list_ holds the
 * items and the selection, and lsbox_ rows and imageView_ layers are kept at the same indices as
 * list_, so every add, delete and move changes all three together. The property controls write
 * into the selected item and render its layer again. SyncControls writes the item back into the
 * controls with syncing_ set, and every handler checks that flag so programmatic changes do not
 * feed back into the item. Pictures from the player's frame copy become the view's base picture,
 * with each item shown or hidden by its time range, and Ok copies the items into the job.
 */
#include "edit/ui/WatermarkDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "edit/BitmapImage.h"
#include "edit/WatermarkText.h"
#include "edit/ui/DiscardingOutput.h"
#include "edit/ui/EditorControls.h"
#include "edit/ui/WatermarkRows.h"
#include "edit/ui/WatermarkView.h"
#include "player/ui/ClockText.h"
#include "player/ui/MediaBarLook.h"
#include "player/ui/TrackBar2.h"
#include "settings/UiServices.h"
#include "player/ui/WidgetHelpers.h"

namespace vemaro {

namespace {

// The preview size: the discarding output reports it to the player, and the view is fixed to it.
constexpr int kViewWidth = 592;
constexpr int kViewHeight = 427;
const char* kHelpAddress = "https://vemaro.org/help/watermark.html";
const QColor kCropOutline(0, 128, 0);

// The colour boxes' lists begin with the 16 standard colours.
const TWmColor kStandardColors[16] = {
    RgbColor(0, 0, 0),       RgbColor(128, 0, 0),   RgbColor(0, 128, 0),   RgbColor(128, 128, 0),
    RgbColor(0, 0, 128),     RgbColor(128, 0, 128), RgbColor(0, 128, 128), RgbColor(128, 128, 128),
    RgbColor(192, 192, 192), RgbColor(255, 0, 0),   RgbColor(0, 255, 0),   RgbColor(255, 255, 0),
    RgbColor(0, 0, 255),     RgbColor(255, 0, 255), RgbColor(0, 255, 255), RgbColor(255, 255, 255)};
// The names match kStandardColors by index.
const char* kColorNames[16] = {"Black", "Maroon", "Green",   "Olive", "Navy", "Purple",  "Teal", "Gray",
                               "Silver", "Red",   "Lime",    "Yellow", "Blue", "Fuchsia", "Aqua", "White"};
// Indices into the colour boxes and the font size list; that list starts at 7, so entry 19 is 7 +
// 19 = 26.
constexpr int kTextColorEntry = 12;       // blue
constexpr int kBackgroundColorEntry = 2;  // green
constexpr int kFontSizeEntry = 19;        // 26
// Also the transparency bar's starting position.
constexpr int kPresetTransparency = 125;

// Each entry carries its colour as its data, so BoxColor and SetBoxColor work on the colour value
// and not on the row.
QComboBox* ColorBox(QWidget* parent, const char* name) {
  auto* box = Named(new QComboBox(parent), name);
  for (int i = 0; i < 16; ++i) {
    QPixmap swatch(14, 14);
    swatch.fill(WatermarkColor(kStandardColors[i]));
    box->addItem(QIcon(swatch), QString::fromLatin1(kColorNames[i]), uint(kStandardColors[i]));
  }
  return box;
}

TWmColor BoxColor(const QComboBox* box) { return TWmColor(box->currentData().toUInt()); }

// A colour that is none of the 16 gets an entry of its own, labelled with the colour's "#rrggbb"
// name, and that entry stays in the box; a later request for the same colour finds it again.
void SetBoxColor(QComboBox* box, TWmColor color) {
  int index = box->findData(uint(color));
  if (index < 0) {
    QPixmap swatch(14, 14);
    swatch.fill(WatermarkColor(color));
    box->addItem(QIcon(swatch), WatermarkColor(color).name(), uint(color));
    index = box->count() - 1;
  }
  box->setCurrentIndex(index);
}

TTrackBar2* Bar(QWidget* parent, const char* name) {
  auto* bar = Named(new TTrackBar2(parent), name);
  bar->SetOrientation(TOrientation::Horizontal);
  ApplyMediaBarLook(*bar);
  bar->setFixedHeight(22);
  return bar;
}

// The value boxes only show numbers set by the bars; the user cannot type in them.
QLineEdit* ValueBox(QWidget* parent, const char* name) {
  auto* box = Named(new QLineEdit(parent), name);
  box->setReadOnly(true);
  box->setMaximumWidth(70);
  return box;
}

// The picture of an item's layer: a text item's overlay painted as the conversion
// paints it (transparent around the glyphs when it has no background), or the image
// at its own size.
QImage LayerPicture(const TWmRec& item) {
  // An image that loads is converted to 24-bit RGB, so any alpha channel of its own is dropped.
  // One that does not load becomes a fully transparent layer of the stored size, at least 1×1.
  if (item.Kind == wkImage) {
    QImage image(QString::fromStdString(item.ImageFile));
    if (!image.isNull()) return image.convertToFormat(QImage::Format_RGB888);
    QImage missing(std::max(1, item.ImageWidth), std::max(1, item.ImageHeight), QImage::Format_ARGB32_Premultiplied);
    missing.fill(Qt::transparent);
    return missing;
  }
  // The overlay is at least 1×1 even when the stored extents are zero, so the painter always has a
  // non-null image to paint on.
  QImage overlay(std::max(1, item.TextWidth), std::max(1, item.TextHeight), QImage::Format_ARGB32_Premultiplied);
  overlay.fill(Qt::transparent);
  QPainter painter(&overlay);
  PaintWatermarkText(painter, item);
  return overlay;
}

// Image and text items keep separate positions and alphas; these helpers read the fields of the
// item's kind.
QPoint LayerTopLeft(const TWmRec& item) {
  return item.Kind == wkImage ? QPoint(item.ImageLeft, item.ImageTop) : QPoint(item.TextLeft, item.TextTop);
}

int LayerAlpha(const TWmRec& item) { return item.Kind == wkImage ? item.ImageAlpha : item.TextAlpha; }

}  // namespace

TfrmWaterMark::TfrmWaterMark(const TSettings& settings, TlvFilesRecord& job, QWidget* parent)
    : QDialog(parent),
      job_(job),
      volumeStore_(settings),
      output_(std::make_unique<TDiscardingOutput>(kViewWidth, kViewHeight)),
      imageView_(new TWatermarkView(this)),
      playback_(NewEditorControls(volumeStore_, this)) {
  setObjectName(QStringLiteral("frmWaterMark"));
  setWindowTitle(QStringLiteral("Water Mark"));
  imageView_->setFixedSize(kViewWidth, kViewHeight);
  BuildControls();

  // Until the file is open the position bars run from 0 to 100; new items last as
  // long as the file the job list measured.
  durationSeconds_ = std::max(0, job_.DurationSeconds);
  trcRange_->SetRange(0, int(durationSeconds_));
  // Each job item becomes a list entry, a row and a layer, in the job's order.
  for (const TWmRec& item : job_.Watermarks) AppendRow(item);
  SelectRow(list_.Count() - 1);
  // With no items, every property control starts disabled.
  FormControlsEnabled(list_.Count() > 0);

  imageView_->OnLayerPressed = [this](int row) { SelectRow(row); };
  // Only text layers can be resized; an image keeps the size of its file.
  imageView_->CanResize = [this](int row) { return list_.Items()[size_t(row)].Kind == wkText; };
  // A drag in the view selects that row and writes the new corner into the fields of the item's
  // kind; SyncControls then moves the bars to match.
  imageView_->OnLayerMoved = [this](int row, const QPoint& topLeft) {
    list_.Select(row);
    TWmRec& item = *list_.SelectedItem();
    (item.Kind == wkImage ? item.ImageLeft : item.TextLeft) = topLeft.x();
    (item.Kind == wkImage ? item.ImageTop : item.TextTop) = topLeft.y();
    RenderLayer(row);
    SyncControls();
  };
  // Reached only for text layers, because of CanResize; the new rectangle becomes the overlay's
  // place and size, and RenderLayer paints the text into it.
  imageView_->OnLayerResized = [this](int row, const QRect& rect) {
    list_.Select(row);
    TWmRec& item = *list_.SelectedItem();
    item.TextLeft = rect.left(), item.TextTop = rect.top();
    item.TextWidth = rect.width(), item.TextHeight = rect.height();
    RenderLayer(row);
    SyncControls();
  };

  // The frame copy feeds FrameArrived; the discarding output itself shows nothing.
  playback_->SetFrameCopy(true);
  connect(playback_, &TPlaybackControls::FrameArrived, this, &TfrmWaterMark::FrameArrived);
  playback_->OnOpened = [this](int64_t duration, int w, int h) { Opened(duration, w, h); };
  playback_->Open(job_.SourceFile, output_.get());
}

// The player stops, and stops reporting, before the output and the handlers' members go.
TfrmWaterMark::~TfrmWaterMark() {
  // The player goes while every widget of the dialog still stands: its last
  // notifications are delivered by pumping the main thread's events, which must not
  // reach widgets that are half torn down.
  playback_->Shutdown();
  delete playback_;
  playback_ = nullptr;
}

void TfrmWaterMark::BuildControls() {
  lsbox_ = Named(new QListWidget(this), "lsbox");
  // Only a double click starts editing a row, and AppendRow makes only text rows editable.
  lsbox_->setEditTriggers(QAbstractItemView::DoubleClicked);
  lsbox_->setItemDelegate(new TWatermarkRowDelegate(lsbox_));
  btnAddText_ = Named(new QPushButton(QStringLiteral("Add Text"), this), "btnAddText");
  btnAddImage_ = Named(new QPushButton(QStringLiteral("Add Image"), this), "btnAddImage");
  btnDelete_ = Named(new QPushButton(QStringLiteral("Delete"), this), "btnDelete");
  btnUp_ = Named(new QPushButton(QStringLiteral("Up"), this), "btnUp");
  btnDown_ = Named(new QPushButton(QStringLiteral("Down"), this), "btnDown");
  trcTextHoriz_ = Bar(this, "trcTextHoriz");
  edtTextHoriz_ = ValueBox(this, "edtTextHoriz");
  trcTextVert_ = Bar(this, "trcTextVert");
  edtTextVert_ = ValueBox(this, "edtTextVert");
  trcTextTran_ = Bar(this, "trcTextTran");
  edtTextTran_ = ValueBox(this, "edtTextTran");
  trcRange_ = Bar(this, "trcRange");
  trcRange_->SetSecondThumb(true);
  edtStart_ = ValueBox(this, "edtStart");
  edtEnd_ = ValueBox(this, "edtEnd");
  // The arrow buttons nudge the time range thumbs by one second.
  auto arrow = [this](const char* name, Qt::ArrowType type) {
    auto* b = Named(new QToolButton(this), name);
    b->setArrowType(type);
    return b;
  };
  btnStartUp1_ = arrow("btnStartUp1", Qt::RightArrow);
  btnStartUpStartDown_ = arrow("btnStartUpStartDown", Qt::LeftArrow);
  btnStartUpEndUp_ = arrow("btnStartUpEndUp", Qt::RightArrow);
  btnStartUpEndDown_ = arrow("btnStartUpEndDown", Qt::LeftArrow);
  rbBackgroundColor_ = Named(new QRadioButton(QStringLiteral("Background color"), this), "rb1");
  rbTransparent_ = Named(new QRadioButton(QStringLiteral("Transparent"), this), "rb2");
  suiColorBoxbackground_ = ColorBox(this, "suiColorBoxbackground");
  suiColorBoxcmb_ = ColorBox(this, "suiColorBoxcmb");
  suiFontCmb_ = Named(new QFontComboBox(this), "suiFontCmb");
  suiFontSizeCmb_ = Named(new QComboBox(this), "suiFontSizeCmb");
  // One entry per size from 7 to 70, so entry i is size 7 + i.
  for (int size = 7; size <= 70; ++size) suiFontSizeCmb_->addItem(QString::number(size));
  suiChkBold_ = Named(new QCheckBox(QStringLiteral("Bold"), this), "suiChkBold");
  suiChkItalic_ = Named(new QCheckBox(QStringLiteral("Italic"), this), "suiChkItalic");
  suiChkUnderline_ = Named(new QCheckBox(QStringLiteral("Underline"), this), "suiChkUnderline");
  suiChkStrikeOut_ = Named(new QCheckBox(QStringLiteral("Strikeout"), this), "suiChkStrikeOut");
  btnOk_ = Named(new QPushButton(QStringLiteral("Ok"), this), "btnOk");
  btnCancel_ = Named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
  btnHelp_ = Named(new QPushButton(QStringLiteral("&Help"), this), "btnHelp");

  // Presets for a new item: blue text on green, 26 points, transparency 125.
  suiFontCmb_->setCurrentFont(WatermarkFont(TWmFont{}));
  suiFontSizeCmb_->setCurrentIndex(kFontSizeEntry);
  suiColorBoxcmb_->setCurrentIndex(kTextColorEntry);
  suiColorBoxbackground_->setCurrentIndex(kBackgroundColorEntry);
  rbBackgroundColor_->setChecked(true);
  // The position bars run 0..100 until Opened gives them the frame's width and height.
  for (TTrackBar2* bar : {trcTextHoriz_, trcTextVert_}) bar->SetRange(0, 100);
  // Transparency 0..255 is the value stored as the item's alpha.
  trcTextTran_->SetRange(0, 255);
  trcTextTran_->SetPositionL(kPresetTransparency);
  edtTextTran_->setText(QString::number(kPresetTransparency));

  // Layout: the picture and its play controls on the left, the items on the right.
  auto* left = new QVBoxLayout;
  left->addWidget(imageView_);
  left->addWidget(playback_);
  auto* right = new QVBoxLayout;
  auto* commands = new QHBoxLayout;
  for (QPushButton* b : {btnAddText_, btnAddImage_, btnDelete_, btnUp_, btnDown_}) commands->addWidget(b);
  right->addLayout(commands);
  right->addWidget(lsbox_, 1);
  auto* grid = new QGridLayout;
  int row = 0;
  // Each bar row has its caption in column 0, the bar across columns 1 to 3 and the value box in
  // column 4.
  auto addBar = [&](const char* caption, TTrackBar2* bar, QLineEdit* box) {
    grid->addWidget(new QLabel(QString::fromLatin1(caption), this), row, 0);
    grid->addWidget(bar, row, 1, 1, 3);
    grid->addWidget(box, row, 4);
    ++row;
  };
  addBar("Horizontal Position:", trcTextHoriz_, edtTextHoriz_);
  addBar("Vertical Position:", trcTextVert_, edtTextVert_);
  addBar("Transparency:", trcTextTran_, edtTextTran_);
  grid->addWidget(new QLabel(QStringLiteral("Set the period of time when a watermark will be \nshown in the video"), this),
                  row++, 0, 1, 5);
  grid->addWidget(trcRange_, row++, 0, 1, 5);
  grid->addWidget(new QLabel(QStringLiteral("Start time:"), this), row, 0);
  grid->addWidget(edtStart_, row, 1);
  grid->addWidget(btnStartUpStartDown_, row, 2);
  grid->addWidget(btnStartUp1_, row, 3);
  ++row;
  grid->addWidget(new QLabel(QStringLiteral("End Time:"), this), row, 0);
  grid->addWidget(edtEnd_, row, 1);
  grid->addWidget(btnStartUpEndDown_, row, 2);
  grid->addWidget(btnStartUpEndUp_, row, 3);
  ++row;
  right->addLayout(grid);
  auto* background = Named(new QGroupBox(QStringLiteral("Font background color"), this), "grpBackground");
  auto* bgLayout = new QHBoxLayout(background);
  bgLayout->addWidget(rbBackgroundColor_);
  bgLayout->addWidget(rbTransparent_);
  bgLayout->addWidget(suiColorBoxbackground_);
  right->addWidget(background);
  auto* font = new QGridLayout;
  font->addWidget(new QLabel(QStringLiteral("Font Color:"), this), 0, 0);
  font->addWidget(suiColorBoxcmb_, 0, 1);
  font->addWidget(new QLabel(QStringLiteral("Font:"), this), 1, 0);
  font->addWidget(suiFontCmb_, 1, 1);
  font->addWidget(new QLabel(QStringLiteral("Font Size:"), this), 2, 0);
  font->addWidget(suiFontSizeCmb_, 2, 1);
  auto* styles = new QHBoxLayout;
  for (QCheckBox* c : {suiChkBold_, suiChkItalic_, suiChkUnderline_, suiChkStrikeOut_}) styles->addWidget(c);
  font->addLayout(styles, 3, 0, 1, 2);
  right->addLayout(font);
  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addLayout(right, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnHelp_);
  buttons->addStretch();
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addLayout(buttons);

  connect(btnAddText_, &QPushButton::clicked, this, &TfrmWaterMark::AddText);
  connect(btnAddImage_, &QPushButton::clicked, this, [this] {
    // Only the first chosen file is used; a file that does not load adds nothing and shows a
    // warning.
    const auto files = UiServices().OpenFiles("Open", "Bitmap files (*.bmp)", "");
    if (!files.empty() && !AddImageFile(files.front()))
      ShowWarning("Cannot read the image " + files.front());
  });
  connect(btnDelete_, &QPushButton::clicked, this, &TfrmWaterMark::DeleteSelected);
  connect(btnUp_, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  connect(btnDown_, &QPushButton::clicked, this, [this] { MoveSelected(1); });
  connect(btnOk_, &QPushButton::clicked, this, &TfrmWaterMark::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &TfrmWaterMark::reject);
  connect(btnHelp_, &QPushButton::clicked, this, [] { OpenUrlOrShowAddress(kHelpAddress); });
  connect(lsbox_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Skips changes made by SelectRow itself (syncing_) and reselecting the row already selected,
    // so the two never call each other in a loop.
    if (!syncing_ && row != list_.Selected()) SelectRow(row);
  });
  // Inline editing of a text row renders the item anew with every keystroke.
  connect(lsbox_, &QListWidget::itemChanged, this, [this](QListWidgetItem* changed) {
    const int row = lsbox_->row(changed);
    // Changes made while rows are added, moved or removed are skipped, and image rows are never
    // renamed through editing.
    if (syncing_ || row < 0) return;
    list_.Select(row);
    TWmRec& item = *list_.SelectedItem();
    if (item.Kind != wkText) return;
    // The edited text replaces the item's text, and ReRenderText sizes the overlay to it.
    item.Text = changed->text().toStdString();
    ReRenderText();
  });

  trcTextHoriz_->OnChange = [this](TTrackBar2&) { PositionBarsChanged(); };
  trcTextVert_->OnChange = [this](TTrackBar2&) { PositionBarsChanged(); };
  trcTextTran_->OnChange = [this](TTrackBar2& bar) {
    // The value box follows the bar even while syncing_, but only a user change writes the alpha:
    // image items take ImageAlpha, text items TextAlpha.
    edtTextTran_->setText(QString::number(bar.PositionL()));
    TWmRec* item = list_.SelectedItem();
    if (syncing_ || !item) return;
    (item->Kind == wkImage ? item->ImageAlpha : item->TextAlpha) = bar.PositionL();
    RenderLayer(list_.Selected());
  };
  trcRange_->OnChange = [this](TTrackBar2&) { RangeChanged(); };
  connect(btnStartUp1_, &QToolButton::clicked, this, [this] { trcRange_->SetPositionL(trcRange_->PositionL() + 1); });
  connect(btnStartUpStartDown_, &QToolButton::clicked, this,
          [this] { trcRange_->SetPositionL(trcRange_->PositionL() - 1); });
  connect(btnStartUpEndUp_, &QToolButton::clicked, this, [this] { trcRange_->SetPositionU(trcRange_->PositionU() + 1); });
  connect(btnStartUpEndDown_, &QToolButton::clicked, this,
          [this] { trcRange_->SetPositionU(trcRange_->PositionU() - 1); });

  // Text properties: the selected text item takes the change and is rendered anew.
  auto textProperty = [this](auto apply) {
    return [this, apply] {
      TWmRec* item = list_.SelectedItem();
      if (syncing_ || !item || item->Kind != wkText) return;
      apply(*item);
      ReRenderText();
    };
  };
  connect(suiFontCmb_, &QFontComboBox::currentFontChanged, this,
          textProperty([this](TWmRec& i) { i.Font.Name = suiFontCmb_->currentFont().family().toStdString(); }));
  connect(suiFontSizeCmb_, &QComboBox::currentIndexChanged, this,
          textProperty([this](TWmRec& i) { i.Font.Size = suiFontSizeCmb_->currentText().toInt(); }));
  connect(suiColorBoxcmb_, &QComboBox::currentIndexChanged, this,
          textProperty([this](TWmRec& i) { i.Font.Color = BoxColor(suiColorBoxcmb_); }));
  connect(suiColorBoxbackground_, &QComboBox::currentIndexChanged, this,
          textProperty([this](TWmRec& i) { i.BackColor = BoxColor(suiColorBoxbackground_); }));
  connect(suiChkBold_, &QCheckBox::toggled, this, textProperty([this](TWmRec& i) { i.Font.Bold = suiChkBold_->isChecked(); }));
  connect(suiChkItalic_, &QCheckBox::toggled, this,
          textProperty([this](TWmRec& i) { i.Font.Italic = suiChkItalic_->isChecked(); }));
  connect(suiChkUnderline_, &QCheckBox::toggled, this,
          textProperty([this](TWmRec& i) { i.Font.Underline = suiChkUnderline_->isChecked(); }));
  connect(suiChkStrikeOut_, &QCheckBox::toggled, this,
          textProperty([this](TWmRec& i) { i.Font.StrikeOut = suiChkStrikeOut_->isChecked(); }));
  // Only this button is connected. Transparent shares its parent, so checking Transparent unchecks
  // this one, and the same handler records HasBackColor 0. The colour box is enabled only when
  // this button itself is enabled, so it stays off while an image item is selected.
  connect(rbBackgroundColor_, &QRadioButton::toggled, this, [this, textProperty](bool on) {
    suiColorBoxbackground_->setEnabled(on && rbBackgroundColor_->isEnabled());
    textProperty([on](TWmRec& i) { i.HasBackColor = on ? 1 : 0; })();
  });
}

void TfrmWaterMark::Opened(int64_t duration, int frameWidth, int frameHeight) {
  // Whole seconds, truncated: 90,900,000 µs gives 90. Without a positive duration, the job's value
  // stays.
  if (duration > 0) durationSeconds_ = duration / 1000000;
  // New ranges move the bars' thumbs; the items keep their values.
  syncing_ = true;
  trcRange_->SetRange(0, int(durationSeconds_));
  // Only with video do the position bars take the frame's size in pixels, so an item's position is
  // a pixel of the frame.
  if (frameWidth > 0 && frameHeight > 0) {
    trcTextHoriz_->SetRange(0, frameWidth);
    trcTextVert_->SetRange(0, frameHeight);
    imageView_->SetFrameSize(frameWidth, frameHeight);
  }
  syncing_ = false;
  // SyncControls then puts the selected item's values onto the new ranges.
  SyncControls();
}

void TfrmWaterMark::FrameArrived() {
  QImage picture;
  {
    const TBitmap& frame = playback_->Frame();
    std::lock_guard lock(frame.CanvasLock());
    if (frame.Empty()) return;
    picture = WrapBitmap(frame).copy();
  }
  // The job's crop, so items can be placed inside what the conversion keeps.
  if (HasCropMargin(job_)) {
    QPainter painter(&picture);
    painter.setPen(QPen(kCropOutline, 2));
    painter.setBrush(Qt::NoBrush);
    // The outline is 2 pixels wide, and its corners are the first and last kept pixels: a 640×360
    // picture with 10-pixel margins all round gets (10,10) to (629,349).
    painter.drawRect(QRect(QPoint(job_.CropLeft, job_.CropTop),
                           QPoint(picture.width() - job_.CropRight - 1, picture.height() - job_.CropBottom - 1)));
  }
  imageView_->SetBasePicture(picture);
  // Each layer shows only when list_ says its item is visible at this frame's time.
  ShowItemsAt(playback_->FramePts());
}

void TfrmWaterMark::ShowItemsAt(int64_t ptsMicroseconds) {
  // shown has one entry per item, in layer order.
  const std::vector<bool> shown = list_.VisibleAt(ptsMicroseconds);
  for (size_t i = 0; i < shown.size(); ++i) imageView_->SetLayerVisible(int(i), shown[i]);
}

TWmFont TfrmWaterMark::FontFromControls() const {
  // SyncControls leaves the text controls showing the last text item selected, so a new text item
  // takes that item's style.
  TWmFont font;
  font.Name = suiFontCmb_->currentFont().family().toStdString();
  font.Size = suiFontSizeCmb_->currentText().toInt();
  font.Bold = suiChkBold_->isChecked();
  font.Italic = suiChkItalic_->isChecked();
  font.Underline = suiChkUnderline_->isChecked();
  font.StrikeOut = suiChkStrikeOut_->isChecked();
  font.Color = BoxColor(suiColorBoxcmb_);
  return font;
}

QPoint TfrmWaterMark::NewItemTopLeft(const QSize& size) const {
  const QSize frame = imageView_->FrameSize();
  // Centres the item on the frame: a 200×40 item on a 640×360 frame goes to (220,160). An item
  // larger than the frame gets a negative corner.
  return {(frame.width() - size.width()) / 2, (frame.height() - size.height()) / 2};
}

void TfrmWaterMark::AppendRow(const TWmRec& item) {
  const int row = list_.Add(item);
  // Any row signal raised while the row is added is ignored by the handlers.
  syncing_ = true;
  auto* entry = new QListWidgetItem(QString::fromStdString(item.Kind == wkImage ? item.ImageFile : item.Text));
  entry->setData(kWatermarkKindRole, item.Kind);
  // Only text rows are edited in place; an image row keeps its file's path.
  if (item.Kind == wkText) entry->setFlags(entry->flags() | Qt::ItemIsEditable);
  lsbox_->addItem(entry);
  syncing_ = false;
  // The layer goes in at the index list_.Add returned, which keeps layers aligned with rows.
  imageView_->InsertLayer(row, LayerPicture(item), LayerTopLeft(item), LayerAlpha(item));
}

void TfrmWaterMark::AddText() {
  const TWmFont font = FontFromControls();
  // The new overlay is sized for the placeholder text "Add Text" in the controls' font, then
  // centred.
  const QSize size = WatermarkTextExtent(font, "Add Text");
  const QPoint at = NewItemTopLeft(size);
  AppendRow(NewTextItem(font, BoxColor(suiColorBoxbackground_), rbBackgroundColor_->isChecked(), trcTextTran_->PositionL(), at.x(),
                        at.y(), size.width(), size.height(), int32_t(durationSeconds_)));
  SelectRow(list_.Count() - 1);
  FormControlsEnabled(true);
  // Opens the inline editor on the new row, so the user types the item's text straight away.
  lsbox_->editItem(lsbox_->item(list_.Selected()));
}

bool TfrmWaterMark::AddImageFile(const std::string& file) {
  // Loaded here only to learn its size for centring; LayerPicture loads the file again for the
  // layer.
  const QImage image(QString::fromStdString(file));
  if (image.isNull()) return false;
  const QPoint at = NewItemTopLeft(image.size());
  AppendRow(NewImageItem(file, trcTextTran_->PositionL(), at.x(), at.y(), image.width(), image.height(),
                         int32_t(durationSeconds_)));
  SelectRow(list_.Count() - 1);
  FormControlsEnabled(true);
  return true;
}

void TfrmWaterMark::DeleteSelected() {
  const int removed = list_.DeleteSelected();
  // A negative index means nothing was deleted.
  if (removed < 0) return;
  syncing_ = true;
  delete lsbox_->takeItem(removed);
  syncing_ = false;
  imageView_->RemoveLayer(removed);
  // list_ has already chosen the next selection; the row, the layer and the controls follow it.
  SelectRow(list_.Selected());
  FormControlsEnabled(list_.Count() > 0);
  lsbox_->setFocus();
}

// Moves the selected item one layer up (step -1) or down (step 1).
void TfrmWaterMark::MoveSelected(int step) {
  const int row = list_.Selected();
  // list_ refuses a move past either end, and then nothing else moves. Otherwise the row and the
  // layer move by the same step: row 2 with step -1 ends at row 1.
  if (!(step < 0 ? list_.MoveUp() : list_.MoveDown())) return;
  syncing_ = true;
  lsbox_->insertItem(row + step, lsbox_->takeItem(row));
  syncing_ = false;
  imageView_->SwapLayers(row, row + step);
  SelectRow(row + step);
}

void TfrmWaterMark::SelectRow(int row) {
  list_.Select(row);
  syncing_ = true;
  // list_ may have corrected row, so its own selection, not row, is passed on.
  lsbox_->setCurrentRow(list_.Selected());
  syncing_ = false;
  imageView_->SelectLayer(list_.Selected());
  SyncControls();
}

// Builds the layer's picture again from the item, so any change to its text, size, position or
// alpha shows.
void TfrmWaterMark::RenderLayer(int row) {
  const TWmRec& item = list_.Items()[size_t(row)];
  imageView_->UpdateLayer(row, LayerPicture(item), LayerTopLeft(item), LayerAlpha(item));
}

void TfrmWaterMark::ReRenderText() {
  TWmRec* item = list_.SelectedItem();
  // Empty text keeps the previous overlay size, since there is nothing to measure.
  if (!item || item->Kind != wkText || item->Text.empty()) return;
  // The overlay takes the text's extent in its font; its top-left corner stays.
  const QSize size = WatermarkTextExtent(item->Font, item->Text);
  item->TextWidth = size.width();
  item->TextHeight = size.height();
  RenderLayer(list_.Selected());
}

void TfrmWaterMark::FormControlsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           trcTextHoriz_, edtTextHoriz_, trcTextVert_, edtTextVert_, trcTextTran_, edtTextTran_, trcRange_, edtStart_,
           edtEnd_, btnStartUp1_, btnStartUpStartDown_, btnStartUpEndUp_, btnStartUpEndDown_, rbBackgroundColor_, rbTransparent_,
           suiColorBoxbackground_, suiColorBoxcmb_, suiFontCmb_, suiFontSizeCmb_, suiChkBold_, suiChkItalic_,
           suiChkUnderline_, suiChkStrikeOut_})
    w->setEnabled(enabled);
  // Disabled controls keep showing the last values.
  if (enabled) SyncControls();
}

void TfrmWaterMark::SyncControls() {
  TWmRec* item = list_.SelectedItem();
  if (!item) return;
  syncing_ = true;
  const QPoint at = LayerTopLeft(*item);
  trcTextHoriz_->SetPositionL(at.x());
  trcTextVert_->SetPositionL(at.y());
  edtTextHoriz_->setText(QString::number(at.x()));
  edtTextVert_->setText(QString::number(at.y()));
  trcTextTran_->SetPositionL(LayerAlpha(*item));
  edtTextTran_->setText(QString::number(LayerAlpha(*item)));
  // The upper thumb goes to the end first, so the lower thumb can reach any start; then the upper
  // thumb comes back to the end time. When an item at 30 to 40 replaces one at 10 to 20, setting
  // the start first would meet the old end at 20.
  trcRange_->SetPositionU(trcRange_->Max());
  trcRange_->SetPositionL(item->StartSec);
  trcRange_->SetPositionU(item->EndSec);
  edtStart_->setText(ClockText(item->StartSec));
  edtEnd_->setText(ClockText(item->EndSec));
  const bool text = item->Kind == wkText;
  if (text) {
    SetBoxColor(suiColorBoxbackground_, item->BackColor);
    SetBoxColor(suiColorBoxcmb_, item->Font.Color);
    suiFontCmb_->setCurrentFont(WatermarkFont(item->Font));
    // A size missing from the 7 to 70 list leaves the size box as it was.
    const int size = suiFontSizeCmb_->findText(QString::number(item->Font.Size));
    if (size >= 0) suiFontSizeCmb_->setCurrentIndex(size);
    suiChkBold_->setChecked(item->Font.Bold);
    suiChkItalic_->setChecked(item->Font.Italic);
    suiChkUnderline_->setChecked(item->Font.Underline);
    suiChkStrikeOut_->setChecked(item->Font.StrikeOut);
    (item->HasBackColor ? rbBackgroundColor_ : rbTransparent_)->setChecked(true);
  }
  // Image items disable every text control, and the background box also needs a text item that has
  // a background colour.
  for (QWidget* w : std::initializer_list<QWidget*>{rbBackgroundColor_, rbTransparent_, suiColorBoxcmb_, suiFontCmb_, suiFontSizeCmb_,
                                                   suiChkBold_, suiChkItalic_, suiChkUnderline_, suiChkStrikeOut_})
    w->setEnabled(text);
  suiColorBoxbackground_->setEnabled(text && item->HasBackColor);
  syncing_ = false;
}

void TfrmWaterMark::PositionBarsChanged() {
  // The value boxes follow the bars even while syncing_.
  edtTextHoriz_->setText(QString::number(trcTextHoriz_->PositionL()));
  edtTextVert_->setText(QString::number(trcTextVert_->PositionL()));
  TWmRec* item = list_.SelectedItem();
  if (syncing_ || !item) return;
  int& left = item->Kind == wkImage ? item->ImageLeft : item->TextLeft;
  int& top = item->Kind == wkImage ? item->ImageTop : item->TextTop;
  // A layer lying outside a bar's range stays where it is on that axis.
  if (left >= trcTextHoriz_->Min() && left <= trcTextHoriz_->Max()) left = trcTextHoriz_->PositionL();
  if (top >= trcTextVert_->Min() && top <= trcTextVert_->Max()) top = trcTextVert_->PositionL();
  RenderLayer(list_.Selected());
}

void TfrmWaterMark::RangeChanged() {
  TWmRec* item = list_.SelectedItem();
  if (syncing_ || !item) return;
  // Start and end come straight from the two thumbs, in whole seconds.
  item->StartSec = trcRange_->PositionL();
  item->EndSec = trcRange_->PositionU();
  edtStart_->setText(ClockText(item->StartSec));
  edtEnd_->setText(ClockText(item->EndSec));
}

void TfrmWaterMark::accept() {
  // Only Ok writes back: the job gets a copy of the list's items, order included.
  job_.Watermarks = list_.Items();
  QDialog::accept();
}

void TfrmWaterMark::done(int result) {
  // Every close, by Ok, Cancel or the close button, stops the preview first.
  playback_->Stop();
  QDialog::done(result);
}

}  // namespace vemaro
