#include "engine/pixels/HookPicture.h"

#include <cstdint>
#include <vector>

#include "engine/core/ParallelRows.h"
#include "engine/pixels/Yuv420Reader.h"
#include "engine/pixels/Yuv420Writer.h"

namespace vemaro {
namespace {

// Row pairs below this are not worth handing to another thread.
constexpr int kMinRowPairs = 16;

}  // namespace

THookPicture::THookPicture() : source_(MakeFrame()) {}

bool THookPicture::Read(const AVFrame* picture, const TBgrRowPass* pass) { return rgb_.ToBitmap(picture, pass); }

bool THookPicture::MakeWritable(AVFrame* picture) {
  if (av_frame_is_writable(picture)) return true;
  if (TRgbConversion::WritesWholePicture(AVPixelFormat(picture->format))) return buffers_.Renew(picture);
  return av_frame_make_writable(picture) >= 0;
}

THookPicture::TWriteBack THookPicture::WriteBack(AVFrame* picture) {
  // Checked before the picture gets new buffers, so a picture that cannot be written
  // keeps its own pixels.
  if (!rgb_.ReadyToWrite(picture)) return TWriteBack::NoConversion;
  if (!MakeWritable(picture)) return TWriteBack::NoBuffer;
  return rgb_.FromBitmap(picture) ? TWriteBack::Written : TWriteBack::NoConversion;
}

bool THookPicture::PaintsInRows(const AVFrame* picture) {
  // The pair kernels are written for AVX-512 VBMI only; elsewhere the bitmap path with
  // the AVX2 reader is the faster one.
  return Yuv420ReaderFits(picture) && Yuv420WriterFits(picture) && BestYuvReadKernel() == TYuvReadKernel::Avx512Vbmi;
}

THookPicture::TWriteBack THookPicture::Paint(AVFrame* picture, const TBgrRowPass& pass) {
  if (!PaintsInRows(picture)) {
    if (!Read(picture, &pass)) return TWriteBack::NoReading;
    return WriteBack(picture);
  }
  // A picture the decoder still holds is read through a reference of its own while
  // the picture itself gets fresh buffers; a writable one is rewritten in place (each
  // row pair is read whole before it is written).
  const AVFrame* source = picture;
  if (!av_frame_is_writable(picture)) {
    if (!source_ || av_frame_ref(source_.get(), picture) < 0) return TWriteBack::NoBuffer;
    if (!buffers_.Renew(picture)) {
      av_frame_unref(source_.get());
      return TWriteBack::NoBuffer;
    }
    source = source_.get();
  }
  const int width = picture->width;
  ParallelRows(picture->height / 2, kMinRowPairs, [&](int first, int last) {
    // Two rows per thread, each channel in a row of 16-bit levels of its own (no packing
    // and unpacking of pixels on the way), kept between frames.
    thread_local std::vector<uint16_t> rows;
    if (rows.size() < 6 * size_t(width)) rows.resize(6 * size_t(width));
    uint16_t* p = rows.data();
    const TBgrPlanes top{p, p + width, p + 2 * width}, bottom{p + 3 * width, p + 4 * width, p + 5 * width};
    for (int pair = first; pair < last; ++pair) {
      const int y = 2 * pair;
      ReadYuv420PairPlanes(source, y, top, bottom);
      pass.ApplyPlanes(top, width);
      pass.ApplyPlanes(bottom, width);
      WriteYuv420PairPlanes(top, bottom, picture, y);
    }
  });
  if (source != picture) av_frame_unref(source_.get());
  return TWriteBack::Written;
}

}  // namespace vemaro
