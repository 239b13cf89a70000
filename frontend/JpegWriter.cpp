/*
 * Saves a QImage as a JPEG file through libjpeg. The picture is converted to 24-bit RGB and
 * compressed into a memory buffer that libjpeg allocates. The file is opened and written only
 * after compression has finished. Any libjpeg error reaches OnJpegError, which jumps back to the
 * setjmp in SaveJpeg so it returns false. TJpegJob's destructor frees the compressor and the
 * buffer on every return.
 */
#include "frontend/JpegWriter.h"

#include <jpeglib.h>

#include <QFile>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

namespace vemaro {

namespace {

// base comes first, so libjpeg's pointer to it can be cast to the whole struct.
struct TJpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
  auto* err = reinterpret_cast<TJpegError*>(info->err);
  // libjpeg's default error_exit ends the process; this handler jumps back to SaveJpeg instead.
  std::longjmp(err->jump, 1);
}

// Everything that must be released whatever way the compression ends.
struct TJpegJob {
  jpeg_compress_struct cinfo{};
  TJpegError error{};
  std::FILE* file = nullptr;
  unsigned char* buffer = nullptr;
  unsigned long bufferSize = 0;
  ~TJpegJob() {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

}  // namespace

bool SaveJpeg(const QImage& image, const QString& fileName, int quality) {
  if (image.isNull()) return false;
  // RGB888 gives three bytes per pixel, matching input_components 3 and JCS_RGB.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  // The picture is compressed into memory first, so a failure leaves no half file.
  TJpegJob job;
  job.cinfo.err = jpeg_std_error(&job.error.base);
  job.error.base.error_exit = OnJpegError;
  // setjmp returns 0 when first called; after a libjpeg error it returns 1 and the job is released
  // as the function returns.
  if (setjmp(job.error.jump)) return false;
  jpeg_create_compress(&job.cinfo);
  jpeg_mem_dest(&job.cinfo, &job.buffer, &job.bufferSize);
  job.cinfo.image_width = JDIMENSION(rgb.width());
  job.cinfo.image_height = JDIMENSION(rgb.height());
  job.cinfo.input_components = 3;
  job.cinfo.in_color_space = JCS_RGB;
  // libjpeg needs in_color_space set before it fills in defaults.
  jpeg_set_defaults(&job.cinfo);
  // A quality of 0 becomes 1, and 150 becomes 100; TRUE keeps the tables within baseline limits.
  jpeg_set_quality(&job.cinfo, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&job.cinfo, TRUE);
  while (job.cinfo.next_scanline < job.cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(job.cinfo.next_scanline)));
    jpeg_write_scanlines(&job.cinfo, &row, 1);
  }
  jpeg_finish_compress(&job.cinfo);

  QFile out(fileName);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // True only when the whole buffer was written.
  return out.write(reinterpret_cast<const char*>(job.buffer), qint64(job.bufferSize)) == qint64(job.bufferSize);
}

}  // namespace vemaro
