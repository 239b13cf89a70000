#pragma once
// The job record: everything the user decided for one file of the job list (trim
// range, crop, zoom, picture adjustments, watermarks, tracks). Plain data, kept for each row
// by the job list (TJobRecordList); a running batch works on copies.
#include <cstdint>
#include <string>
#include <vector>

#include "edit/WatermarkItem.h"
#include "frontend/logic/TrackChoice.h"

namespace vemaro {

struct TlvFilesRecord {
  int32_t SelectionIndex = 0;   // position in the add dialog's selection
  std::string SourceFile;       // the file converted, played and edited
  std::string DestinationFile;  // the name shown in the list: the file the batch writes
  int32_t DurationSeconds = 0;  // container duration in whole seconds (unknown: 0)
  int64_t TrimStart = 0;        // microseconds
  int64_t TrimLength = 0;       // microseconds, 0 = to the end
  std::string ZoomMode = "lbox";  // "full", "lbox" or "pan"
  int32_t CropTop = 0;          // source pixels
  int32_t CropLeft = 0;
  int32_t CropBottom = 0;
  int32_t CropRight = 0;
  int32_t PreviewCropUp = 0;    // the same margins in the crop editor's preview pixels
  int32_t PreviewCropLeft = 0;
  int32_t PreviewCropDown = 0;
  int32_t PreviewCropRight = 0;
  std::vector<TWmRec> Watermarks;  // painting order
  int32_t Brightness = 255;
  int32_t Contrast = 0;
  int32_t Saturation = 255;
  int32_t Exposure = 0;
  bool ProcessText = false;
  bool ProcessImage = false;
  TTrackChoice Tracks;  // audio tracks, subtitles, loudness and sound delay
};

// Brightness 255, contrast 0, saturation 255 and exposure 0.
inline bool AdjustmentsAreNeutral(const TlvFilesRecord& job) {
  return job.Brightness == 255 && job.Contrast == 0 && job.Saturation == 255 && job.Exposure == 0;
}

inline bool HasCropMargin(const TlvFilesRecord& job) {
  return job.CropTop > 0 || job.CropLeft > 0 || job.CropBottom > 0 || job.CropRight > 0;
}

// Whether the conversion must call the frame hook for this job: adjustments that are
// not neutral, or a watermark item with a text or an image file to paint.
bool JobNeedsCustomHook(const TlvFilesRecord& job);

// The job record of a newly added file (Brightness 255 and so on), with its zoom mode
// from the current profile.
TlvFilesRecord NewJobRecord(int selectionIndex, const std::string& sourceFile, const std::string& destinationFile,
                            int64_t durationMicroseconds, const std::string& zoomMode);

}  // namespace vemaro
