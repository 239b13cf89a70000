/*
 * Sizes a queue item by adding its frame's data buffers, extended buffers included, to its
 * packet's payload; subtitles count as nothing.
 */
#include "engine/transcode/DecodedQueue.h"

namespace vemaro {

size_t DecodedItemBytes(const TDecodedItem& item) {
  size_t bytes = 0;
  if (item.frame) {
    for (const AVBufferRef* buf : item.frame->buf)
      if (buf) bytes += buf->size;
    for (int i = 0; i < item.frame->nb_extended_buf; i++) bytes += item.frame->extended_buf[i]->size;
  }
  if (item.packet) bytes += size_t(item.packet->size);
  return bytes;
}

}  // namespace vemaro
