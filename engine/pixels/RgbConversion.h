#pragma once
// Converting decoded pictures to the 24-bit BGR bitmap handed to the front end and
// back. Each context keeps its bitmap, an aligned conversion buffer and cached scaling
// contexts. On CPUs with AVX2 or AVX-512, 4:2:0 pictures go to the bitmap through our
// own reader (Yuv420Reader), its row pairs shared out among the calling thread and its
// row helpers (ParallelRows); other conversions to the bitmap are split into
// horizontal slices run on the scaler's own threads. The way back is split into bands
// of rows, each converted with a margin of rows around it so that it comes out as the
// whole picture's conversion would make it, and the bands are shared out among the
// calling thread and its row helpers (ParallelRows). A steady stream of frames of one
// size allocates no picture memory.
#include <cstddef>
#include <cstdint>

#include <vector>

#include "engine/core/AvHandles.h"
#include "engine/core/Bitmap.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace vemaro {

class TBgrRowPass;

class TRgbConversion {
 public:
  // threads: how many threads share each conversion; 0 takes as many as ParallelRows
  // uses (one per CPU, capped). 1 converts in the calling thread only.
  explicit TRgbConversion(int threads = 0);
  ~TRgbConversion();
  TRgbConversion(const TRgbConversion&) = delete;
  TRgbConversion& operator=(const TRgbConversion&) = delete;

  // Converts the picture into Bitmap() (resized to the picture), then runs the pass
  // (when given) on every row. False when no scaling context exists for the picture's
  // format.
  bool ToBitmap(const AVFrame* picture, const TBgrRowPass* pass = nullptr);
  // Makes ready what FromBitmap needs for the picture. False when Bitmap() does not
  // have the picture's size or no scaling context exists for its format: the picture
  // is then best left as it is.
  bool ReadyToWrite(const AVFrame* picture);
  // Writes Bitmap() back into the picture, which must have the bitmap's size and be
  // writable. False when no scaling context exists for the picture's format.
  bool FromBitmap(AVFrame* picture);
  // True when FromBitmap sets every byte of every plane of a picture of this format
  // (within each plane's width and height), so a picture with fresh, unset buffers
  // comes out whole. False for formats with planes the conversion leaves alone,
  // such as a palette.
  static bool WritesWholePicture(AVPixelFormat format);

  TBitmap& Bitmap() { return bitmap_; }
  int Threads() const { return threads_; }
  // Frees the bitmap's pixels, the buffer and both scaling contexts.
  void Reset();

 private:
  // A scaling context and the conversion it was made for.
  struct TScaler {
    SwsPtr context;
    int width = 0;
    int height = 0;
    AVPixelFormat from = AV_PIX_FMT_NONE;
    AVPixelFormat to = AV_PIX_FMT_NONE;
  };

  // ToBitmap's conversion; passDone tells whether it ran the pass on the rows itself.
  bool ConvertToBitmap(const AVFrame* picture, const TBgrRowPass* pass, bool& passDone);
  SwsContext* Scaler(TScaler& scaler, int width, int height, AVPixelFormat from, AVPixelFormat to,
                     int threads);
  bool GrowBuffer(int width, int height);
  // swscale takes references to both frames of a conversion, so the bitmap and the
  // buffer are handed over as frames whose buffer reference does not own the memory.
  // Each is rebuilt only when its memory moves or changes layout.
  AVFrame* BitmapFrame();
  AVFrame* BufferFrame(int width, int height);
  // The picture itself when it is reference counted, else a view of its planes.
  AVFrame* Counted(AVFrame* picture);
  bool Convert(SwsContext* context, AVFrame* target, const AVFrame* source);
  // How many bands the way back to a picture of this height and format takes (1: the
  // whole picture at once), and the rows of each band but the last.
  int BandsFor(int height, AVPixelFormat format, int& bandRows) const;
  // Converts the BGR24 rows band by band into the picture; false when a band's context
  // or rows cannot be made (the picture is then partly written).
  bool FromRowsInBands(AVFrame* picture, const uint8_t* rows, int stride, int bands, int bandRows);

  int threads_;
  TBitmap bitmap_;
  AvMemoryPtr<uint8_t> buffer_;  // BGR24 rows of bufferStride_ bytes, with slack
  int bufferStride_ = 0;
  size_t bufferSize_ = 0;
  TScaler toRgb_;
  TScaler fromRgb_;
  // One band of the way back: its scaling context and its rows with their margins,
  // in the picture's format.
  struct TBand {
    TScaler scaler;
    FramePtr rows;
    bool converted = false;
  };
  std::vector<TBand> bands_;
  FramePtr bitmapFrame_;
  FramePtr bufferFrame_;
  FramePtr pictureView_;
};

}  // namespace vemaro
