#pragma once
// The size a job's file will have, before converting, for the job list's "Estimated
// Size" column: from the average bit rates and the trimmed length in the bitrate mode,
// from the size mode's plan in the size mode, and for sound alone at a bit rate in the
// quality mode. Otherwise the quality mode's size depends on the pictures (or the
// sound) themselves: it comes from a sample encode (SampleEstimate.h).
#include <cstdint>
#include <optional>
#include <string>

#include "frontend/logic/JobRecord.h"
#include "profiles/ProfileStore.h"

namespace vemaro {

// Bytes, or nothing: a classic profile, the quality mode of pictures or of sound at a
// quality, an unknown length or a choice no conversion can use.
std::optional<int64_t> EstimatedBytes(const TProfileStore& store, int formatCode, const TlvFilesRecord& job);

// "12.3 MB", "850 KB"; a sample's estimate is marked: "~12.3 MB".
std::string EstimatedSizeText(int64_t bytes, bool fromSamples = false);

}  // namespace vemaro
