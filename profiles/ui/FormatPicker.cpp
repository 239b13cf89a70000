/*
 * Builds a profile picker whose drop-down list groups profiles under categories that can be
 * collapsed. The list is opened from a read-only name box or an arrow button, and the list widget
 * is parented to the host window. TPickerList forwards row mouse events to the picker, which
 * applies what logic_ decides: rebuild the rows after a category toggle, or on a pick store the
 * name and code (in the settings for the main window, as pending in the dialog) and emit Picked.
 * While the list is shown, an application-wide event filter hides it on a left press outside the
 * picker's widgets or on deactivation.
 */
#include "profiles/ui/FormatPicker.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <algorithm>

namespace vemaro {

namespace {

const QColor kBackground(246, 247, 248);
const QColor kHighlightFill(185, 204, 236);
const QColor kHighlightFrame(122, 160, 218);
const QColor kProfileText(0, 0, 128);
// SyncRows sets these three roles on each item and the row delegate reads them. Any info value
// other than 1 is drawn as a profile row.
constexpr int kInfoRole = Qt::UserRole + 1;  // 1 category, 2 profile
constexpr int kCollapsedRole = Qt::UserRole + 2;
constexpr int kNumberRole = Qt::UserRole + 3;

// The picker's box: a profile name too long for the box is shown elided in the middle,
// with the whole name as its tooltip. The box's text stays the whole name.
class TElidingBox final : public QLineEdit {
 public:
  explicit TElidingBox(QWidget* parent) : QLineEdit(parent) {
    // The tooltip follows both text changes and resizes, so it shows the whole name exactly while
    // the name is elided.
    connect(this, &QLineEdit::textChanged, this, [this] { UpdateToolTip(); });
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // Text that fits gets the stock painting. Otherwise only the frame panel and the middle-elided
    // text are drawn.
    if (Fits()) {
      QLineEdit::paintEvent(event);
      return;
    }
    QStyleOptionFrame option;
    initStyleOption(&option);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect area = TextArea();
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
  }
  void resizeEvent(QResizeEvent* event) override {
    QLineEdit::resizeEvent(event);
    UpdateToolTip();
  }

 private:
  QRect TextArea() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The line edit's own text inset of 2 pixels on each side.
    return style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins())
        .adjusted(2, 0, -2, 0);
  }
  // Measured against the same area paintEvent draws into, so "fits" means the same thing for
  // painting and for the tooltip.
  bool Fits() const { return fontMetrics().horizontalAdvance(text()) <= TextArea().width(); }
  void UpdateToolTip() { setToolTip(Fits() ? QString() : text()); }
};

// A category's icon: a rounded tile in a colour of its own with its initial.
QPixmap CategoryIcon(int category, const QString& name) {
  QPixmap icon(20, 20);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The hue steps 47 degrees per category number, for example category 3 gets hue 141.
  p.setBrush(QColor::fromHsv((category * 47) % 360, 150, 200));
  p.drawRoundedRect(QRectF(1, 1, 18, 18), 4, 4);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  // Draws the name's first letter upper-cased. An empty name draws no letter.
  p.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, name.left(1).toUpper());
  return icon;
}

// The toggle glyph: a boxed "+" while collapsed (glyph 0), "-" while expanded (glyph 1).
void DrawToggleGlyph(QPainter* p, const QRect& cell, bool collapsed) {
  const QRect box(cell.left() + 4, cell.center().y() - 5, 10, 10);
  p->setPen(QColor(90, 110, 150));
  p->setBrush(Qt::white);
  p->drawRect(box);
  p->setPen(Qt::black);
  p->drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
  // The horizontal stroke is always drawn, and the vertical one only while collapsed, which turns
  // "-" into "+".
  if (collapsed) p->drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
}

class TPickerRowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Every row has the same height whatever its content, in line with setUniformItemSizes.
    return QSize(option.rect.width(), kPickerRowHeight);
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    const QRect r = option.rect;
    if (option.state & QStyle::State_Selected) {
      p->fillRect(r, kBackground);
      p->fillRect(r.adjusted(2, 2, -2, -2), kHighlightFill);
      p->setPen(kHighlightFrame);
      p->setBrush(Qt::NoBrush);
      p->drawRect(r.adjusted(1, 1, -2, -2));
    } else {
      p->fillRect(r, kBackground);
    }
    const int left = r.left() + 3;
    const QString text = index.data(Qt::DisplayRole).toString();
    QFont font = option.font;
    // Category rows put the toggle glyph, the icon and bold text at 1, 20 and 45 pixels in.
    // Profile rows start 25 pixels in and are elided on the right.
    if (index.data(kInfoRole).toInt() == 1) {
      DrawToggleGlyph(p, QRect(left + 1, r.top(), 18, r.height()), index.data(kCollapsedRole).toBool());
      const int category = index.data(kNumberRole).toInt();
      p->drawPixmap(left + 20, r.top() + (r.height() - 20) / 2, CategoryIcon(category, text));
      font.setBold(true);
      p->setFont(font);
      p->setPen(Qt::black);
      p->drawText(QRect(left + 45, r.top() + 2, r.width() - 48, r.height() - 2), Qt::AlignLeft | Qt::AlignVCenter,
                  text);
    } else {
      p->setFont(font);
      p->setPen(kProfileText);
      const QRect textRect(left + 25, r.top() + 2, r.width() - 28, r.height() - 2);
      p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
    }
    p->restore();
  }
};

}  // namespace

TPickerList::TPickerList(TFormatPicker* picker, QWidget* host) : QListWidget(host), picker_(picker) {
  setObjectName(QStringLiteral("lst1"));
  // Mouse tracking delivers move events without a button held, and these drive the hover
  // selection.
  setMouseTracking(true);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::Box);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setItemDelegate(new TPickerRowDelegate(this));
  QPalette pal = palette();
  pal.setColor(QPalette::Base, kBackground);
  setPalette(pal);
}

void TPickerList::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) return;
  // The base press handler is not called, so the list's own selection does not run. The picker
  // receives x measured from the row's left edge.
  picker_->RowMouseDown(index.row(), pos.x() - visualRect(index).left());
}

void TPickerList::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) picker_->RowDoubleClick(index.row());
}

void TPickerList::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) picker_->RowHover(index.row());
}

// Left empty so the base list's release handling never runs.
void TPickerList::mouseReleaseEvent(QMouseEvent*) {}

TFormatPicker::TFormatPicker(TMode mode, const TSettings& settings, QWidget* host)
    : QWidget(host),
      mode_(mode),
      settings_(settings),
      host_(host),
      nameBox_(new TElidingBox(this)),
      arrowButton_(new QToolButton(this)),
      dropDown_(new TPickerList(this, host)) {
  setObjectName(QStringLiteral("FormatPicker"));
  nameBox_->setObjectName(QStringLiteral("edt1"));
  nameBox_->setReadOnly(true);
  nameBox_->setTextMargins(4, 2, 0, 0);
  nameBox_->setCursor(Qt::ArrowCursor);
  nameBox_->setFocusPolicy(Qt::NoFocus);
  QPalette pal = nameBox_->palette();
  pal.setColor(QPalette::Base, kBackground);
  nameBox_->setPalette(pal);
  // The filter lets eventFilter turn presses on the read-only box into toggles.
  nameBox_->installEventFilter(this);
  arrowButton_->setObjectName(QStringLiteral("imgbtn1"));
  // The arrow points the way the list opens: above the box in the main window, below it in the
  // dialog.
  arrowButton_->setArrowType(mode == TMode::MainWindow ? Qt::UpArrow : Qt::DownArrow);
  arrowButton_->setFocusPolicy(Qt::NoFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(nameBox_, 1);
  layout->addWidget(arrowButton_);
  dropDown_->hide();
  connect(arrowButton_, &QToolButton::clicked, this, [this] { ToggleDropDown(TToggleSource::ArrowClick); });
}

TFormatPicker::~TFormatPicker() {
  // Without this, the application would keep calling into a destroyed filter.
  if (filterInstalled_) qApp->removeEventFilter(this);
}

void TFormatPicker::BuildCatalogue() {
  // Hidden first because the rows are about to be rebuilt.
  HideDropDown();
  if (mode_ == TMode::MainWindow) logic_.Build(settings_);
  else logic_.Build(settings_, pendingName_);
  SetBoxText(logic_.BoxText());
  SyncRows();
}

void TFormatPicker::SaveExpansionState() const { logic_.SaveExpansionState(settings_); }

void TFormatPicker::SetPendingPick(const std::string& name, int code) {
  // Only the box and logic_ change here; the settings are not written.
  pendingName_ = ResolveStoredName(name, code);
  pendingCode_ = code;
  logic_.SetBoxText(pendingName_);
  SetBoxText(pendingName_);
}

void TFormatPicker::SetBoxText(const std::string& text) {
  const QString t = QString::fromStdString(text);
  // Skipping unchanged text means BoxTextChanged fires only on a real change. Cursor position 0
  // keeps the start of the name visible.
  if (nameBox_->text() == t) return;
  nameBox_->setText(t);
  nameBox_->setCursorPosition(0);
  emit BoxTextChanged(t);
}

void TFormatPicker::SyncRows() {
  dropDown_->clear();
  for (const TCatalogueRow& row : logic_.Rows()) {
    auto* item = new QListWidgetItem(QString::fromStdString(row.Text), dropDown_);
    item->setData(kInfoRole, row.Info.IsCategory ? 1 : 2);
    item->setData(kCollapsedRole, row.Info.Collapsed);
    item->setData(kNumberRole, row.Info.Number);
    item->setSizeHint(QSize(0, kPickerRowHeight));
  }
  const int selected = logic_.SelectedRow();
  // The selection is restored only when its index is within the rebuilt list, otherwise it is
  // cleared.
  if (selected >= 0 && selected < dropDown_->count()) dropDown_->setCurrentRow(selected);
  else dropDown_->clearSelection();
}

bool TFormatPicker::DropDownVisible() const { return dropDown_->isVisible(); }

void TFormatPicker::HideDropDown() {
  dropDown_->hide();
  if (filterInstalled_) {
    qApp->removeEventFilter(this);
    filterInstalled_ = false;
  }
}

void TFormatPicker::ToggleDropDown(TToggleSource source) {
  if (dropDown_->isVisible()) {
    HideDropDown();
    return;
  }
  std::string name;
  if (mode_ == TMode::MainWindow) {
    // In the main window the selection follows the profile currently in the settings. A box click
    // leaves the box text as it is.
    name = ResolveStoredName(settings_.FormatName(), settings_.FormatCode());
    if (source != TToggleSource::BoxClick) SetBoxText(name);
  } else {
    name = pendingName_;
  }
  logic_.SelectByName(name);
  SyncRows();
  // A box double-click, or a picker without a host, leaves the list's geometry unchanged.
  if (source != TToggleSource::BoxDoubleClick && host_) {
    const int maxHeight = mode_ == TMode::MainWindow ? kMainPickerMaxHeight : kDialogPickerMaxHeight;
    const int height = PickerDropDownHeight(dropDown_->count(), maxHeight);
    const QPoint boxTopLeft = nameBox_->mapTo(host_, QPoint(0, 0));
    // As wide as the picker, and wide enough for the longest display names.
    const int width = std::max(this->width(), 380);
    // The main-window list ends at the box's top, so a box at y 500 with a 300-pixel list gives
    // top 200. The dialog's list starts on the box's last pixel row.
    const int top = mode_ == TMode::MainWindow ? boxTopLeft.y() - height : boxTopLeft.y() + nameBox_->height() - 1;
    dropDown_->setGeometry(boxTopLeft.x(), top, width, height);
  }
  dropDown_->show();
  dropDown_->raise();
  dropDown_->setFocus();
  if (logic_.SelectedRow() >= 0) dropDown_->scrollToItem(dropDown_->item(logic_.SelectedRow()));
  if (!filterInstalled_) {
    qApp->installEventFilter(this);
    filterInstalled_ = true;
  }
  // Moves the pointer onto the selected row's centre, so the first hover reports that same row and
  // RowHover leaves the selection alone.
  if (mode_ == TMode::MainWindow && source == TToggleSource::BoxClick && logic_.SelectedRow() >= 0) {
    const QRect r = dropDown_->visualItemRect(dropDown_->item(logic_.SelectedRow()));
    QCursor::setPos(dropDown_->viewport()->mapToGlobal(r.center()));
  }
}

void TFormatPicker::RowMouseDown(int row, int x) {
  switch (logic_.MouseDown(row, x)) {
    // A plain press selects the row without picking it.
    case TPickerAction::paNone:
      logic_.SetSelectedRow(row);
      dropDown_->setCurrentRow(row);
      return;
    case TPickerAction::paToggled:
      // A category was expanded or collapsed, so the rows are rebuilt and the current row is kept.
      SyncRows();
      dropDown_->setCurrentRow(row);
      return;
    case TPickerAction::paPicked: break;
  }
  // The name and code are read before the list is hidden.
  const std::string name = logic_.PickedName();
  const int code = logic_.PickedCode();
  HideDropDown();
  if (mode_ == TMode::MainWindow) {
    // The main window stores the pick at once, while the dialog only keeps it as pending.
    settings_.SetCurrentProfile(name, code);
  } else {
    pendingName_ = name;
    pendingCode_ = code;
  }
  SetBoxText(logic_.BoxText());
  emit Picked(QString::fromStdString(name), code);
}

void TFormatPicker::RowDoubleClick(int row) {
  // The rows are rebuilt only when logic_ reports a change.
  if (logic_.DoubleClick(row)) {
    SyncRows();
    dropDown_->setCurrentRow(row);
  }
}

void TFormatPicker::RowHover(int row) {
  // Repeated move events over one row do not reset the current row.
  if (row == logic_.SelectedRow()) return;
  logic_.SetSelectedRow(row);
  dropDown_->setCurrentRow(row);
}

bool TFormatPicker::IsPickerWidget(QObject* object) const {
  // Walks up the parent chain so that children such as the list's viewport and scroll bars count
  // as part of the picker.
  for (QObject* o = object; o; o = o->parent())
    if (o == dropDown_ || o == arrowButton_ || o == nameBox_) return true;
  return false;
}

bool TFormatPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == nameBox_) {
    if (event->type() == QEvent::MouseButtonPress) {
      ToggleDropDown(TToggleSource::BoxClick);
      // Consumed so the read-only line edit does not handle the press itself.
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
      ToggleDropDown(TToggleSource::BoxDoubleClick);
      return true;
    }
    return false;
  }
  // When the list is hidden, every event outside the box passes untouched.
  if (!dropDown_->isVisible()) return false;
  if (event->type() == QEvent::ApplicationDeactivate) {
    HideDropDown();
  } else if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Only left presses outside the picker close the list; right and middle presses do not.
    if (mouse->button() == Qt::LeftButton && !IsPickerWidget(watched)) HideDropDown();
  }
  // Never consumes the event, so the click that closes the list still reaches the widget under the
  // pointer.
  return false;
}

}  // namespace vemaro
