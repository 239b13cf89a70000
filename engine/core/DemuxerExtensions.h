#pragma once
// The file types the media layer can open, as file-name extensions: those the linked
// libavformat's demuxers declare, and the common types of demuxers that find their
// files by probing the contents (they declare none: WAV, ASF, MPEG program and
// transport streams, Ogg...). Subtitle, caption and plain-text demuxers are left out,
// since such a file holds nothing to convert, and so are raw pictures, which cannot be
// opened without being told their size.
#include <string>
#include <vector>

namespace vemaro {

// Lower-case extensions without the dot, sorted, each once.
std::vector<std::string> DemuxableExtensions();

}  // namespace vemaro
