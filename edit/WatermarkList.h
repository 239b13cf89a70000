#pragma once
// The watermark editor's item list, without widgets: the items in drawing order, the
// selected row, and the rules of adding, deleting, reordering and of which items show
// at a playing time. The editor mirrors every change in its list box and its layers.
#include <cstdint>
#include <vector>

#include "edit/WatermarkItem.h"

namespace vemaro {

class TWatermarkList {
 public:
  TWatermarkList() = default;
  explicit TWatermarkList(std::vector<TWmRec> items);

  const std::vector<TWmRec>& Items() const { return items_; }
  int Count() const { return int(items_.size()); }
  // The selected row, -1 for none.
  int Selected() const { return selected_; }
  void Select(int row);
  // The selected item, null without a selection.
  TWmRec* SelectedItem();

  // Appends an item and selects it; returns its row.
  int Add(const TWmRec& item);
  // Removes the selected row and selects the row above it, or the new first row when
  // the first was removed; nothing without a selection. Returns the removed row or -1.
  int DeleteSelected();
  // Move the selected row one place up or down (drawing it one step lower or higher);
  // false when there is nothing to move.
  bool MoveUp();
  bool MoveDown();

  // Whether each item shows at a playing time: StartSec <= whole second <= EndSec.
  std::vector<bool> VisibleAt(int64_t ptsMicroseconds) const;

 private:
  std::vector<TWmRec> items_;
  int selected_ = -1;
};

// A text item as Add Text makes it: the editor's current font, colours, transparency
// and background choice, placed at rect, shown from 0 s to the end of a file of
// durationSeconds.
TWmRec NewTextItem(const TWmFont& font, TWmColor backColor, bool hasBackColor, int alpha, int left, int top,
                   int width, int height, int32_t durationSeconds);
// An image item for a BMP file of its natural size.
TWmRec NewImageItem(const std::string& file, int alpha, int left, int top, int width, int height,
                    int32_t durationSeconds);

}  // namespace vemaro
