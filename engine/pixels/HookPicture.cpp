#include "engine/pixels/HookPicture.h"

namespace vemaro {

bool THookPicture::Read(const AVFrame* picture) { return rgb_.ToBitmap(picture); }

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

}  // namespace vemaro
