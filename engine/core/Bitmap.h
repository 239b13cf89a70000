#pragma once
// The 24-bit picture handed between the media layer and the front end: rows of blue,
// green, red bytes, each row padded to a multiple of 4 bytes. CanvasLock stands for
// the drawing canvas's lock: whoever reads or paints the pixels of a bitmap another
// thread may touch holds it. The front end wraps the bytes as a QImage
// (Format_BGR888 with this stride) without copying.
#include <cstdint>
#include <mutex>
#include <vector>

namespace vemaro {

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int width, int height) { SetSize(width, height); }
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Resizes the pixel store; keeps its capacity so a steady size never reallocates.
  void SetSize(int width, int height) {
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    stride_ = (width_ * 3 + 3) & ~3;
    bytes_.resize(size_t(stride_) * size_t(height_));
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  uint8_t* Bits() { return bytes_.data(); }
  const uint8_t* Bits() const { return bytes_.data(); }
  uint8_t* Row(int y) { return bytes_.data() + size_t(y) * size_t(stride_); }
  const uint8_t* Row(int y) const { return bytes_.data() + size_t(y) * size_t(stride_); }
  std::mutex& CanvasLock() const { return canvasLock_; }

 private:
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  std::vector<uint8_t> bytes_;
  mutable std::mutex canvasLock_;
};

}  // namespace vemaro
