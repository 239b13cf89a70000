/*
 * Scales a player picture into a packed BGR24 bitmap of the requested size using swscale. One
 * context lives in the hidden Impl across calls: sws_getCachedContext keeps it while sizes and
 * formats match, replaces it otherwise, and the destructor frees whichever is current.
 */
#include "player/PictureScaler.h"

#include "engine/core/AvHandles.h"

namespace vemaro {

struct TPictureScaler::Impl {
  SwsContext* context = nullptr;  // cached by sws_getCachedContext, freed in the destructor
};

TPictureScaler::TPictureScaler() : impl_(std::make_unique<Impl>()) {}
TPictureScaler::~TPictureScaler() { sws_freeContext(impl_->context); }

bool TPictureScaler::Scale(const TVideoPicture& picture, int width, int height, TBitmap& target) {
  if (width <= 0 || height <= 0 || picture.Width <= 0 || picture.Height <= 0) {
    target.SetSize(0, 0);
    return false;
  }
  // Any format other than pfBGR24 is read as planar YUV 4:2:0.
  const AVPixelFormat source = picture.Format == pfBGR24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
  // Bilinear is what a window's own stretch would give; same-size copies need no filter.
  impl_->context = sws_getCachedContext(impl_->context, picture.Width, picture.Height, source, width,
                                        height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  // Empties target here too, so both failure paths leave a 0x0 bitmap.
  if (!impl_->context) {
    target.SetSize(0, 0);
    return false;
  }
  target.SetSize(width, height);
  // BGR24 output is one packed plane, so only the first pointer and stride are set.
  uint8_t* dst[4] = {target.Bits(), nullptr, nullptr, nullptr};
  int dstStride[4] = {target.Stride(), 0, 0, 0};
  // Slice from row 0 spanning the full source height converts the whole picture in one call.
  sws_scale(impl_->context, picture.Planes, picture.Strides, 0, picture.Height, dst, dstStride);
  return true;
}

}  // namespace vemaro
