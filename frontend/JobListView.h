#pragma once
// The conversion list (lvFIles): one row per source file with a check box, drawn by
// the list itself in the program's colours. While it is empty it has no columns and
// shows the picture skin/lvBack.bmp at its top-left corner. Files dropped from a file
// manager are handed on through FilesDropped.
#include <QPixmap>
#include <QStringList>
#include <QTreeWidget>

namespace vemaro {

class TJobListView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TJobListView(QWidget* parent = nullptr);

  // Column indexes once the columns exist.
  enum Column {
    colSource = 0, colLength, colTrimmedLength, colDestination, colTracks, colProgress, colEstimatedSize, colCount
  };

  // Creates the columns and switches to report style (the first row was added).
  void CreateColumns();
  // Removes every column and goes back to the empty-list look.
  void RemoveColumns();
  bool HasColumns() const { return columnCount() == colCount && !isHeaderHidden(); }

  // The focused row's index, -1 when there is none.
  int FocusedIndex() const;
  // Makes row index the focused and selected row and scrolls it into view.
  void SelectRow(int index);

  const QPixmap& EmptyPicture() const { return emptyPicture_; }

  // Wide enough for every column with a source path and a destination name of a usual
  // length, and for a few rows.
  QSize sizeHint() const override;

 signals:
  void FilesDropped(const QStringList& files);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // The width of a column that keeps its size: its caption or its widest content.
  int FixedColumnWidth(int column) const;

  QPixmap emptyPicture_;
};

}  // namespace vemaro
