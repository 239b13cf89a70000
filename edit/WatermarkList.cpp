/*
 * Implements the editor's item list as a vector of watermark items in drawing order plus one
 * selected row. Adding selects the new item, deleting moves the selection to a neighbouring row,
 * and moving swaps the selected item with its neighbour while the selection follows it. Two free
 * functions build a fresh text or image item that shows from second 0 to the end of the file.
 */
#include "edit/WatermarkList.h"

#include <utility>

namespace vemaro {

TWatermarkList::TWatermarkList(std::vector<TWmRec> items) : items_(std::move(items)) {}

// An out-of-range row, such as 5 in a list of 3 or any negative row, clears the selection instead
// of keeping the old one.
void TWatermarkList::Select(int row) { selected_ = row >= 0 && row < Count() ? row : -1; }

// The pointer stays valid only until the next Add or DeleteSelected, because both change the
// vector it points into.
TWmRec* TWatermarkList::SelectedItem() { return selected_ >= 0 ? &items_[size_t(selected_)] : nullptr; }

int TWatermarkList::Add(const TWmRec& item) {
  items_.push_back(item);
  selected_ = Count() - 1;
  return selected_;
}

int TWatermarkList::DeleteSelected() {
  const int row = selected_;
  if (row < 0) return -1;
  items_.erase(items_.begin() + row);
  // Example: deleting row 2 of 4 selects row 1, deleting row 0 of 4 selects the new row 0, and
  // deleting the only item leaves no selection.
  selected_ = row > 0 ? row - 1 : (items_.empty() ? -1 : 0);
  return row;
}

bool TWatermarkList::MoveUp() {
  if (selected_ <= 0) return false;
  // Moving toward row 0 makes the item draw earlier, so later items cover it; the selection
  // follows the item.
  std::swap(items_[size_t(selected_)], items_[size_t(selected_ - 1)]);
  --selected_;
  return true;
}

bool TWatermarkList::MoveDown() {
  if (selected_ < 0 || selected_ + 1 >= Count()) return false;
  std::swap(items_[size_t(selected_)], items_[size_t(selected_ + 1)]);
  ++selected_;
  return true;
}

std::vector<bool> TWatermarkList::VisibleAt(int64_t ptsMicroseconds) const {
  std::vector<bool> shown;
  shown.reserve(items_.size());
  // Every item is tested against the same whole second, so a time of 2,999,999 µs counts as second
  // 2.
  for (const TWmRec& item : items_) shown.push_back(IsShownAt(item, SecondOfPts(ptsMicroseconds)));
  return shown;
}

TWmRec NewTextItem(const TWmFont& font, TWmColor backColor, bool hasBackColor, int alpha, int left, int top,
                   int width, int height, int32_t durationSeconds) {
  TWmRec item;
  item.Kind = wkText;
  item.Text = "Add Text";
  item.Font = font;
  item.BackColor = backColor;
  item.HasBackColor = hasBackColor ? 1 : 0;
  item.TextAlpha = alpha;
  item.TextLeft = left, item.TextTop = top, item.TextWidth = width, item.TextHeight = height;
  item.StartSec = 0;
  // EndSec is inclusive, so with a duration of 10 the item shows on seconds 0 through 10.
  item.EndSec = durationSeconds;
  return item;
}

TWmRec NewImageItem(const std::string& file, int alpha, int left, int top, int width, int height,
                    int32_t durationSeconds) {
  TWmRec item;
  item.Kind = wkImage;
  item.ImageFile = file;
  item.ImageAlpha = alpha;
  item.ImageLeft = left, item.ImageTop = top, item.ImageWidth = width, item.ImageHeight = height;
  item.StartSec = 0;
  item.EndSec = durationSeconds;
  return item;
}

}  // namespace vemaro
