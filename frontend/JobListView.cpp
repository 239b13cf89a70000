/*
 * A QTreeWidget that paints its own rows. drawRow fills each row's stripe or focus background,
 * then has TJobCellDelegate draw every cell's check box and cut-off text. Columns exist only
 * between CreateColumns and RemoveColumns; with no items, paintEvent shows only a white area and
 * the picture. Drag events accept data with at least one local file, and a drop passes those paths
 * on through FilesDropped.
 */
#include "frontend/JobListView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QUrl>
#include <algorithm>

#include "frontend/DataFiles.h"
#include "frontend/PathLabel.h"
#include "player/ui/ClockText.h"

namespace vemaro {

namespace {

// The stripe of odd rows and the focused row's fill and frame; the inactive pair is used while the
// list lacks keyboard focus.
const QColor kOddRow(226, 230, 246);
const QColor kFocusFill(185, 204, 236);
const QColor kFocusFillInactive(229, 236, 248);
const QColor kFocusFrame(122, 160, 218);
const QColor kFocusFrameInactive(152, 181, 226);

struct TColumnSpec {
  const char* caption;
  Qt::Alignment alignment;
};
// One entry per Column in enum order; the delegate takes each column's alignment from here, so
// only Estimated Size is right-aligned.
const TColumnSpec kColumns[TJobListView::colCount] = {
    {"Source", Qt::AlignLeft},
    {"Length", Qt::AlignLeft},
    {"Trimmed Length", Qt::AlignLeft},
    {"Destination File", Qt::AlignLeft},
    {"Tracks", Qt::AlignLeft},
    {"Progress", Qt::AlignLeft},
    {"Estimated Size", Qt::AlignRight},
};

// The text a cell shows: lengths, stored as whole seconds, read as h:mm:ss.
QString ShownText(const QModelIndex& index) {
  const QString text = index.data(Qt::DisplayRole).toString();
  if (index.column() != TJobListView::colLength && index.column() != TJobListView::colTrimmedLength) return text;
  bool number = false;
  // Only text that parses as a whole integer is converted; an empty cell or other text is shown
  // unchanged.
  const qlonglong seconds = text.toLongLong(&number);
  return number ? ClockText(seconds) : text;
}

// Cells: one line, vertically centred, cut with an ellipsis (the source path in its
// folder, so the file name stays whole); the check box of the first column is a black
// square with a two-pixel pen and a tick when checked.
class TJobCellDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    // A 3-pixel margin on each side of the cell.
    QRect text = option.rect.adjusted(3, 0, -3, 0);
    if (index.column() == 0) {
      const int side = 11;
      // An 11-pixel square 4 pixels in from the cell's left edge, its top at the cell's centre
      // minus 5.
      QRect box(option.rect.left() + 4, option.rect.center().y() - side / 2, side, side);
      painter->setRenderHint(QPainter::Antialiasing, false);
      painter->setPen(QPen(Qt::black, 2));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(box);
      if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
        // The tick is two lines: from the box's left middle down to near its bottom, then up to
        // its top right, each kept 2 pixels inside the box.
        painter->drawLine(box.left() + 2, box.center().y(), box.left() + 4, box.bottom() - 2);
        painter->drawLine(box.left() + 4, box.bottom() - 2, box.right() - 2, box.top() + 2);
      }
      // The text then starts 6 pixels right of the box.
      text.setLeft(box.right() + 6);
    }
    const QString shown = index.column() == TJobListView::colSource
                              ? ElidePath(ShownText(index), option.fontMetrics, text.width())
                              : option.fontMetrics.elidedText(ShownText(index), Qt::ElideRight, text.width());
    painter->setPen(Qt::black);
    // The modulo keeps the lookup inside kColumns for any column index.
    painter->drawText(text, int(Qt::AlignVCenter) | int(kColumns[index.column() % TJobListView::colCount].alignment) |
                                Qt::TextSingleLine,
                      shown);
    painter->restore();
  }
};

}  // namespace

TJobListView::TJobListView(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("lvFIles"));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::CustomContextMenu);
  // The view is the delegate's parent and owns it.
  setItemDelegate(new TJobCellDelegate(this));
  setAcceptDrops(true);
  // A scroll area's drag events arrive at its viewport, so the viewport has to accept drops as
  // well.
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);
  setDragDropMode(QAbstractItemView::DropOnly);
  // When the picture does not load, the pixmap is null and the empty list is only white.
  emptyPicture_.load(DataFilePath(QStringLiteral("skin/lvBack.bmp")));
  // A new list starts with the empty look and no columns.
  RemoveColumns();
}

void TJobListView::CreateColumns() {
  setColumnCount(colCount);
  QStringList captions;
  for (const auto& c : kColumns) captions << QString::fromLatin1(c.caption);
  setHeaderLabels(captions);
  // Lengths, progress and sizes fit their captions and contents; the two file names share
  // what is left.
  header()->setStretchLastSection(false);
  for (int i = 0; i < colCount; ++i)
    header()->setSectionResizeMode(i, i == colSource || i == colDestination ? QHeaderView::Stretch
                                                                             : QHeaderView::Fixed);
  for (int i : {colLength, colTrimmedLength, colTracks, colProgress, colEstimatedSize})
    setColumnWidth(i, std::max(header()->sectionSizeHint(i), FixedColumnWidth(i)));
  setHeaderHidden(false);
}

int TJobListView::FixedColumnWidth(int column) const {
  // The caption with the header's margins (the header measures it once it has columns).
  // Digits share one width, so "0:00:00" measures every length below ten hours.
  const QString widest = column == colProgress        ? QStringLiteral("100%")
                         : column == colEstimatedSize ? QStringLiteral("~000.0 MB")
                         : column == colTracks        ? QStringLiteral("2 audio, 3 subs")
                                                      : QStringLiteral("0:00:00");
  const int caption = fontMetrics().horizontalAdvance(QString::fromLatin1(kColumns[column].caption)) +
                      4 * style()->pixelMetric(QStyle::PM_HeaderMargin);
  // The widest sample plus 16 pixels, or the caption, whichever is wider.
  return std::max(caption, fontMetrics().horizontalAdvance(widest) + 16);
}

QSize TJobListView::sizeHint() const {
  // A source path of about 50 characters and a destination name of about 30 (a usual
  // file name with "_(new)" and its extension).
  const int chars = fontMetrics().averageCharWidth();
  // Room for 80 average characters across the two file-name columns.
  int width = (50 + 30) * chars;
  for (int i : {colLength, colTrimmedLength, colTracks, colProgress, colEstimatedSize}) width += FixedColumnWidth(i);
  // Room for the frame on both sides and a vertical scroll bar.
  width += 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return {width, 12 * fontMetrics().height()};
}

void TJobListView::RemoveColumns() {
  setHeaderHidden(true);
  // HasColumns now returns false.
  setColumnCount(0);
}

int TJobListView::FocusedIndex() const {
  QTreeWidgetItem* item = currentItem();
  return item ? indexOfTopLevelItem(item) : -1;
}

void TJobListView::SelectRow(int index) {
  QTreeWidgetItem* item = topLevelItem(index);
  // An index out of range changes nothing.
  if (!item) return;
  setCurrentItem(item);
  item->setSelected(true);
  scrollToItem(item);
}

void TJobListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Row background: white and light blue stripes; the focused row is filled and framed.
  const bool focused = currentIndex().isValid() && currentIndex().row() == index.row();
  // The rectangle spans the whole viewport, so stripes run on past the last column.
  const QRect rowRect(0, option.rect.top(), viewport()->width(), option.rect.height());
  // Row 0 is white, row 1 light blue, row 2 white, and so on.
  painter->fillRect(rowRect, index.row() % 2 == 0 ? QColor(Qt::white) : kOddRow);
  if (focused) {
    const bool active = hasFocus();
    painter->fillRect(rowRect, active ? kFocusFill : kFocusFillInactive);
    painter->setPen(active ? kFocusFrame : kFocusFrameInactive);
    // The rectangle is shrunk by one pixel so its right and bottom edges fall inside the row.
    painter->drawRect(rowRect.adjusted(0, 0, -1, -1));
  }
  QStyleOptionViewItem plain = option;
  // With these states cleared, the delegate gets no selection, focus or hover states over the
  // background drawn above.
  plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
  for (int column = 0; column < columnCount(); ++column) {
    const QModelIndex cell = model()->index(index.row(), column, index.parent());
    QStyleOptionViewItem cellOption = plain;
    // Each cell's place comes from its column's viewport position, so horizontal scrolling moves
    // the cells with the header.
    cellOption.rect = QRect(columnViewportPosition(column), option.rect.top(), columnWidth(column),
                            option.rect.height());
    itemDelegateForIndex(cell)->paint(painter, cellOption, cell);
  }
}

void TJobListView::paintEvent(QPaintEvent* event) {
  // With no items the tree does not paint at all: only white and the picture at the top-left
  // corner.
  if (topLevelItemCount() == 0) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::white);
    if (!emptyPicture_.isNull()) painter.drawPixmap(0, 0, emptyPicture_);
    return;
  }
  QTreeWidget::paintEvent(event);
}

namespace {
QStringList LocalFiles(const QMimeData* data) {
  QStringList files;
  // Null data or data without URLs gives an empty list; URLs that are not local files are dropped.
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}
}  // namespace

void TJobListView::dragEnterEvent(QDragEnterEvent* event) {
  // Accepting here and in dragMoveEvent both require a local file, so other drags show as refused.
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
  else event->ignore();
}

void TJobListView::dragMoveEvent(QDragMoveEvent* event) {
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
  else event->ignore();
}

void TJobListView::dropEvent(QDropEvent* event) {
  const QStringList files = LocalFiles(event->mimeData());
  if (files.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The paths go out as given; nothing here checks them.
  emit FilesDropped(files);
}

}  // namespace vemaro
