#pragma once
// A per-pixel operation on rows of 24-bit BGR pixels (blue, green, red bytes), such as
// the picture adjustments. The frame hook's round trip runs one on each row while the
// row is still in cache, so a hook that is only such an operation costs one sweep over
// the picture instead of three. Apply is called from several threads at once, for
// different rows, and must not keep state between calls; a pixel's result may depend
// on that pixel alone.
#include <cstdint>

namespace vemaro {

class TBgrRowPass {
 public:
  virtual ~TBgrRowPass() = default;
  // Changes the first width pixels of the row in place.
  virtual void Apply(uint8_t* row, int width) const = 0;
};

}  // namespace vemaro
