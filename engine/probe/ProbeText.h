#pragma once
// The texts of the probe's file description: times, sizes, frame rates, metadata
// blocks and stream lines.
#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVDictionary;

namespace vemaro {

// "%.2d:%.2d:%.2d.%.3d" of a time in microseconds; "N/A" for AV_NOPTS_VALUE.
std::string MediaTimeText(int64_t microseconds);
// "1.50 GB", "3.20 MB", "1.00 KB" or "1024 Byte".
std::string MediaSizeText(int64_t bytes);
// ", 29.97 fps", ", 25 tbr", ", 90k tbn".
std::string MediaRateText(double rate, const char* unit);
// Leading and trailing white space removed.
std::string Trim(const std::string& text);
// The "Metadata:" block of a dictionary with the given indent ("" when there is
// nothing to show).
std::string MetadataBlock(const AVDictionary* metadata, const std::string& indent);

// The whole description of an open input, lines ended by CR LF. fileName, fileSize
// and timeStamp (seconds since 1970, shown when > 0) come from the probe.
std::string DescribeMediaFile(AVFormatContext* ctx, const std::string& fileName, int64_t fileSize,
                              int64_t timeStamp);

}  // namespace vemaro
