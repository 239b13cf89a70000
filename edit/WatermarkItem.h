#pragma once
// One watermark item of a job: a single line of text or a BMP image placed at a pixel
// position of the frame, drawn with its own opacity during a window of whole seconds.
// Plain data: the job record keeps a list of these (drawing order = list order), the
// watermark editor writes them and the conversion's frame hook composites them.
#include <cstdint>
#include <string>

namespace vemaro {

// A colour as the editor's colour boxes produce it: 0x00RRGGBB for an RGB colour, or
// kSystemColorFlag | role for one of the desktop's named colours, resolved to RGB only
// when drawn (see TSystemColor).
using TWmColor = uint32_t;
constexpr TWmColor kSystemColorFlag = 0x80000000u;

// The desktop's named colours an item may refer to.
enum TSystemColor : uint32_t {
  scWindow = 0,
  scWindowText = 1,
  scButtonFace = 2,
  scButtonText = 3,
  scHighlight = 4,
  scHighlightText = 5,
};

constexpr TWmColor RgbColor(uint8_t r, uint8_t g, uint8_t b) {
  return (TWmColor(r) << 16) | (TWmColor(g) << 8) | TWmColor(b);
}
constexpr TWmColor SystemColor(TSystemColor c) { return kSystemColorFlag | uint32_t(c); }
constexpr bool IsSystemColor(TWmColor c) { return (c & kSystemColorFlag) != 0; }

// The text's font: face name, size in points, style set and colour.
struct TWmFont {
  std::string Name = "DejaVu Sans";
  int Size = 26;  // points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  TWmColor Color = RgbColor(0, 0, 255);  // blue, the editor's preset text colour

  bool operator==(const TWmFont&) const = default;
};

enum TWmKind : int32_t { wkText = 0, wkImage = 1 };

struct TWmRec {
  // Text item (Kind 0).
  std::string Text;
  TWmFont Font;
  int32_t TextLeft = 0;
  int32_t TextTop = 0;
  int32_t TextWidth = 0;
  int32_t TextHeight = 0;
  int32_t TextAlpha = 125;  // 0..255
  TWmColor BackColor = RgbColor(0, 128, 0);  // green, the editor's preset background
  uint8_t HasBackColor = 0;  // set: the text sits on a box filled with BackColor
  // Image item (Kind 1).
  std::string ImageFile;
  int32_t ImageLeft = 0;
  int32_t ImageTop = 0;
  int32_t ImageWidth = 0;   // as placed in the editor; compositing uses the file's size
  int32_t ImageHeight = 0;
  int32_t ImageAlpha = 125;  // 0..255
  // Both.
  int32_t Kind = wkText;  // other values: the item is ignored
  int32_t StartSec = 0;   // first second shown, inclusive
  int32_t EndSec = 0;     // last second shown, inclusive

  bool operator==(const TWmRec&) const = default;
};

// True when an item with this window is drawn on frames of the given whole second.
inline bool IsShownAt(const TWmRec& item, int64_t second) {
  return item.StartSec <= second && second <= item.EndSec;
}

// The whole second a presentation time in microseconds belongs to (truncating toward
// zero, so -0.5 s is second 0).
constexpr int64_t SecondOfPts(int64_t ptsMicroseconds) { return ptsMicroseconds / 1000000; }

}  // namespace vemaro
