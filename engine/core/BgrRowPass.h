#pragma once
// A per-pixel operation on rows of 24-bit BGR pixels (blue, green, red bytes), such as
// the picture adjustments. The frame hook's round trip runs one on each row while the
// row is still in cache, so a hook that is only such an operation costs one sweep over
// the picture instead of three. Apply is called from several threads at once, for
// different rows, and must not keep state between calls; a pixel's result may depend
// on that pixel alone.
#include <cstdint>

namespace vemaro {

// A row of pixels held as one row of levels per channel, each level (0..255) in a
// 16-bit word: the vector kernels of the round trip compute in 16-bit lanes, so the
// levels go from the reader through the pass to the writer without being narrowed to
// bytes and widened again at each step.
struct TBgrPlanes {
  uint16_t* blue;
  uint16_t* green;
  uint16_t* red;
};

class TBgrRowPass {
 public:
  virtual ~TBgrRowPass() = default;
  // Changes the first width pixels of the row in place.
  virtual void Apply(uint8_t* row, int width) const = 0;
  // The same on pixels held as planes, which spares the round trip packing and
  // unpacking them. This form packs them into a row of the calling thread's own, runs
  // Apply and unpacks them; a pass with a faster form of its own overrides it. Every
  // level it writes is in 0..255.
  virtual void ApplyPlanes(const TBgrPlanes& row, int width) const;
};

}  // namespace vemaro
