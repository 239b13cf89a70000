/*
 * Gives passes without a plane form of their own a fallback that packs planes into one BGR row per
 * thread, runs Apply, and unpacks the result.
 */
#include "engine/core/BgrRowPass.h"

#include <cstddef>
#include <vector>

namespace vemaro {

void TBgrRowPass::ApplyPlanes(const TBgrPlanes& row, int width) const {
  // thread_local, so rows passed on different threads at once never share the buffer.
  thread_local std::vector<uint8_t> packed;  // kept between calls
  packed.resize(size_t(width) * 3);
  uint8_t* p = packed.data();
  for (int x = 0; x < width; ++x, p += 3) p[0] = uint8_t(row.blue[x]), p[1] = uint8_t(row.green[x]), p[2] = uint8_t(row.red[x]);
  Apply(packed.data(), width);
  p = packed.data();
  for (int x = 0; x < width; ++x, p += 3) row.blue[x] = p[0], row.green[x] = p[1], row.red[x] = p[2];
}

}  // namespace vemaro
