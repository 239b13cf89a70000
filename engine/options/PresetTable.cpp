// The built-in preset texts. The libx264 sets are written for today's libx264 wrapper:
// its speed presets ("preset"), profile restrictions ("profile"), and its own names for
// partitions, motion search and direct prediction; common settings keep FFmpeg's names.
#include <algorithm>
#include <cctype>

#include "engine/options/Presets.h"

namespace vemaro {

namespace {

std::string Speed(const char* preset) { return std::string("preset=") + preset + "\n"; }

// A first pass only gathers statistics: one reference, no sub-partitions, diamond search,
// no trellis or 8x8 transform, and libx264's own first-pass shortcuts.
std::string FirstPass(const char* preset, bool reduceSubpel) {
  std::string text = Speed(preset) + "fastfirstpass=1\nrefs=1\npartitions=none\nmotion-est=dia\n";
  if (reduceSubpel) text += "subq=2\n";
  return text + "trellis=0\n8x8dct=0\n";
}

// Mathematically lossless: constant quantiser 0 at the given speed.
std::string Lossless(const char* preset) { return Speed(preset) + "qp=0\n"; }

// The device sets: level 3.0 with umh search; psp, mp4 and ps3 use CABAC and B-frames,
// ipod neither. bitrate may be null (no "b" line).
std::string DeviceSet(const char* bitrate, const char* maxrate, bool cabac, bool bframes) {
  std::string t;
  // CAVLC sets are for Baseline players, which take no weighted prediction either.
  t += cabac ? "coder=1\n" : "coder=0\nweightp=0\n";
  t += "flags=+loop\n"
       "level=30\n"
       "cmp=+chroma\n";
  t += bframes ? "partitions=i4x4,i8x8,p8x8,b8x8\n" : "partitions=i4x4,i8x8,p8x8\n";
  t += "me_method=umh\n"
       "subq=7\n"
       "me_range=16\n"
       "g=250\n"
       "keyint_min=25\n"
       "sc_threshold=40\n"
       "i_qfactor=0.71\n"
       "b_strategy=1\n"
       "qcomp=0.6\n"
       "qmin=10\n"
       "qmax=51\n"
       "qdiff=4\n";
  // Without B-frame partitions the set is for players that take no B-frames at all; the
  // wrapper's default would otherwise add them.
  t += bframes ? "bf=3\n" : "bf=0\n";
  // The sets predate the 8x8 transform being on by default; without it the stream stays
  // in the Main (or, without CABAC and B-frames, Baseline) profile the devices play.
  t += "8x8dct=0\n"
       "refs=1\n"
       "direct-pred=spatial\n"
       "trellis=2\n";
  if (bitrate) t += std::string("b=") + bitrate + "\n";
  t += std::string("maxrate=") + maxrate + "\n";
  t += "bufsize=4000000\n"
       "bt=256000\n"
       "sc_threshold=40\n";
  return t;
}

std::vector<std::pair<std::string, std::string>> MakeTable() {
  const std::string baseline = "coder=0\nbf=0\n8x8dct=0\nweightp=0\nprofile=baseline\n";
  const std::string fastFirst = FirstPass("fast", true);
  const std::string slowFirst = FirstPass("slow", false);
  const std::string placebo = Speed("placebo");
  const std::string ultrafast = Speed("ultrafast");
  const std::string psp = DeviceSet("1250000", "1500000", true, true);
  return {
      {"libx264-baseline", baseline},
      {"libx264-default", Speed("medium")},
      {"libx264-fast", Speed("fast")},
      {"libx264-fast_firstpass", fastFirst},
      {"libx264-faster", Speed("faster")},
      {"libx264-faster_firstpass", FirstPass("faster", false)},
      {"libx264-fastfirstpass", FirstPass("medium", true)},
      {"libx264-hq", Speed("slow")},
      {"libx264-ipod320", baseline + "level=13\nmaxrate=768000\nbufsize=3000000\n"},
      {"libx264-ipod640", baseline + "refs=1\nlevel=30\nmaxrate=10000000\nbufsize=10000000\n"},
      {"libx264-lossless_fast", Lossless("fast")},
      {"libx264-lossless_max", Lossless("placebo")},
      {"libx264-lossless_medium", Lossless("medium")},
      {"libx264-lossless_slow", Lossless("slow")},
      {"libx264-lossless_slower", Lossless("slower")},
      {"libx264-lossless_ultrafast", Lossless("ultrafast")},
      {"libx264-main", "8x8dct=0\nprofile=main\n"},
      {"libx264-max", placebo},
      {"libx264-medium", Speed("medium")},
      {"libx264-medium_firstpass", fastFirst},
      {"libx264-normal", Speed("fast")},
      {"libx264-placebo", placebo},
      {"libx264-placebo_firstpass", placebo},
      {"libx264-slow", Speed("slow")},
      {"libx264-slow_firstpass", slowFirst},
      {"libx264-slower", Speed("slower")},
      {"libx264-slower_firstpass", slowFirst},
      {"libx264-slowfirstpass", Speed("medium") + "fastfirstpass=0\n"},
      {"libx264-superfast", Speed("superfast")},
      {"libx264-superfast_firstpass", FirstPass("superfast", false)},
      {"libx264-ultrafast", ultrafast},
      {"libx264-ultrafast_firstpass", ultrafast},
      {"libx264-veryfast", Speed("veryfast")},
      {"libx264-veryfast_firstpass", FirstPass("veryfast", false)},
      {"libx264-veryslow", Speed("veryslow")},
      {"libx264-veryslow_firstpass", FirstPass("veryslow", false)},
      {"libx264-psp", psp},
      {"libx264-ps3", DeviceSet(nullptr, "3500000", true, true)},
      {"libx264-ipod", DeviceSet("1000000", "1250000", false, false)},
      {"libx264-mp4", psp},
  };
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& BuiltInPresets() {
  static const auto table = MakeTable();
  return table;
}

const std::string* FindBuiltInPreset(const std::string& name) {
  for (const auto& [presetName, text] : BuiltInPresets())
    if (SameIgnoringCase(presetName, name)) return &text;
  return nullptr;
}

}  // namespace vemaro
