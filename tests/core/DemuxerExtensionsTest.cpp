#include "engine/core/DemuxerExtensions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vemaro;

// The linked libavformat's own extensions and the probed types both count; text and
// subtitle types do not; the list is lower case, sorted and without repeats.
TEST(DemuxerExtensions, ListsWhatTheEngineOpensAndNoText) {
  const std::vector<std::string> list = DemuxableExtensions();
  auto has = [&](const char* e) { return std::binary_search(list.begin(), list.end(), std::string(e)); };
  for (const char* e : {"webm", "mkv", "mp4", "mov", "avi", "flv", "mp3", "flac", "m4a", "ogv", "ogg", "opus",
                        "wav", "mpg", "vob", "ts", "m2ts", "wmv", "wma", "rmvb"})
    EXPECT_TRUE(has(e)) << e;
  for (const char* e : {"txt", "srt", "vtt", "sub", "ass", "idx", "nfo", "yuv", ""}) EXPECT_FALSE(has(e)) << e;
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  for (const std::string& e : list)
    EXPECT_TRUE(std::none_of(e.begin(), e.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << e;
}
