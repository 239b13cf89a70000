#pragma once
// The builder's source facts read from a probe that has the job's file loaded.
#include "frontend/logic/ConversionOptions.h"
#include "engine/probe/AVProbe.h"

namespace vemaro {

// Video facts from the first video stream, audio facts from the first audio stream;
// whatever the file lacks stays -1 (VideoStreamCount 0 without video).
TSourceFacts SourceFactsFromProbe(TCustomAVProbe& probe);

// Every stream of the loaded file as the track choice sees it; empty when none is loaded.
std::vector<TSourceTrack> SourceTracks(const TCustomAVProbe& probe);

}  // namespace vemaro
