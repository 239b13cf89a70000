#pragma once
// What the decoding side of a conversion hands to its encoding side when the two run
// on their own threads: decoded frames, packets to copy and subtitles, each with the
// time of its input stream at the moment it was made (the time the encoding side
// works with). They cross through one bounded queue; the decoding side runs ahead of
// filtering, the frame hook and encoding by at most its limits.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/AvHandles.h"
#include "engine/core/BoundedQueue.h"

namespace vemaro {

struct TSubtitleFree {
  void operator()(AVSubtitle* sub) const {
    avsubtitle_free(sub);
    delete sub;
  }
};
using TSubtitlePtr = std::unique_ptr<AVSubtitle, TSubtitleFree>;

enum class TDecodedKind { Video, Audio, Subtitle, Copy };

struct TDecodedItem {
  TDecodedKind kind = TDecodedKind::Video;
  int stream = 0;       // input stream record
  int64_t pts = 0;      // the stream's time when the item was made, microseconds
  FramePtr frame;       // Video, Audio
  PacketPtr packet;     // Copy
  TSubtitlePtr subtitle;  // Subtitle
  int subtitleWidth = 0, subtitleHeight = 0;  // Subtitle: its decoder's frame size then
};

// The memory an item holds, for the queue's byte limit.
size_t DecodedItemBytes(const TDecodedItem& item);

// At most this many items and bytes wait between the two sides: enough to keep both
// busy across a slow frame, little next to what the codecs hold themselves.
constexpr size_t kDecodedQueueItems = 8;
constexpr size_t kDecodedQueueBytes = size_t(48) << 20;

using TDecodedQueue = BoundedQueue<TDecodedItem>;

}  // namespace vemaro
