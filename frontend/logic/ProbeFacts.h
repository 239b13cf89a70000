#pragma once
// The builder's source facts read from a probe that has the job's file loaded.
#include <cstdint>
#include <string>

#include "frontend/logic/ConversionOptions.h"
#include "engine/convert/Converter.h"
#include "engine/probe/AVProbe.h"

namespace vemaro {

// Video facts from the first video stream, audio facts from the first audio stream;
// whatever the file lacks stays -1 (VideoStreamCount 0 without video).
TSourceFacts SourceFactsFromProbe(TCustomAVProbe& probe);

// Every stream of the loaded file as the track choice sees it; empty when none is loaded.
std::vector<TSourceTrack> SourceTracks(const TCustomAVProbe& probe);

// A file's length in microseconds, read by opening it as a task of the converter, whose
// tasks are cleared again; -1 when it cannot be read or says no length.
int64_t SourceDuration(TConverter& converter, const std::string& file);

}  // namespace vemaro
