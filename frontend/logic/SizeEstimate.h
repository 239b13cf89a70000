#pragma once
// The size a job's file will have, before converting, for the job list's "Estimated
// Size" column: from the average bit rates and the trimmed length in the bitrate mode,
// from the size mode's plan in the size mode. The quality mode's size depends on the
// pictures themselves; it has no estimate here.
#include <cstdint>
#include <optional>
#include <string>

#include "frontend/logic/JobRecord.h"
#include "profiles/ProfileStore.h"

namespace vemaro {

// Bytes, or nothing: a classic profile, the quality mode, an unknown length or a choice
// no conversion can use.
std::optional<int64_t> EstimatedBytes(const TProfileStore& store, int formatCode, const TlvFilesRecord& job);

// "12.3 MB", "850 KB".
std::string EstimatedSizeText(int64_t bytes);

}  // namespace vemaro
