/*
 * Runs ffprobe as a child process and parses its sectioned key=value output into a TProbed, which
 * holds the container's format name and duration plus one field map per stream. Tests then pick
 * streams by codec_type through First and Count, and read fields as text or integers. MeanVolume
 * runs ffmpeg's volumedetect filter instead and reads the mean level from its error output.
 */
#pragma once
// Reading what a conversion wrote through ffprobe, the independent oracle of the
// transcoding tests.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace vemaro::test {

// A missing key reads as an empty string, so Int on it gives 0.
struct TProbedStream {
  std::map<std::string, std::string> fields;  // codec_type, codec_name, width, ...
  std::string Get(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  }
  // atoi turns text that is not a number, such as "N/A", into 0 rather than failing.
  int Int(const std::string& key) const { return std::atoi(Get(key).c_str()); }
};

struct TProbed {
  bool ok = false;
  std::string formatName;
  // Stays -1 when the format section has no duration line; a duration of "N/A" becomes 0 through
  // atof.
  double duration = -1;
  std::vector<TProbedStream> streams;
  // The pointer refers into streams, so it is only valid while that vector is unchanged; it is
  // nullptr when no stream has that type.
  const TProbedStream* First(const std::string& type) const {
    for (const auto& s : streams)
      if (s.Get("codec_type") == type) return &s;
    return nullptr;
  }
  int Count(const std::string& type) const {
    int n = 0;
    // The comparison adds 1 for each matching stream and 0 otherwise.
    for (const auto& s : streams) n += s.Get("codec_type") == type;
    return n;
  }
};

// Container and stream facts. countFrames adds nb_read_frames (decodes the file).
inline TProbed ProbeMedia(const std::filesystem::path& file, bool countFrames = false) {
  // The default writer with nw=0:nk=0 keeps the [SECTION] wrapper lines and the key= prefixes, and
  // the parser below depends on both.
  std::vector<std::string> argv = {"ffprobe", "-v", "error", "-show_entries",
                                   "format=format_name,duration:stream=codec_type,codec_name,width,height,"
                                   "sample_rate,channels,pix_fmt,duration,nb_read_frames,sample_aspect_ratio,"
                                   "avg_frame_rate",
                                   "-of", "default=nw=0:nk=0"};
  // -count_frames makes ffprobe decode every frame so that nb_read_frames is filled in, which is
  // slower.
  if (countFrames) argv.push_back("-count_frames");
  argv.push_back(file.string());
  CommandResult r = RunCommand(argv);
  TProbed p;
  // On a non-zero exit, ok stays false and every other field keeps its default.
  if (r.exitCode != 0) return p;
  p.ok = true;
  std::istringstream in(r.out);
  std::string line;
  TProbedStream* current = nullptr;
  bool inFormat = false;
  bool inProgram = false;  // streams of a program are listed twice
  while (std::getline(in, line)) {
    // The lines inside a program section are skipped, so each stream is stored once.
    if (line == "[PROGRAM]" || line == "[/PROGRAM]") {
      inProgram = line == "[PROGRAM]";
      continue;
    }
    if (inProgram) continue;
    if (line == "[STREAM]") {
      p.streams.emplace_back();
      current = &p.streams.back();
      continue;
    }
    if (line == "[/STREAM]") {
      current = nullptr;
      continue;
    }
    if (line == "[FORMAT]") {
      inFormat = true;
      continue;
    }
    if (line == "[/FORMAT]") {
      inFormat = false;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The split is at the first '=', so a value that contains '=' is kept whole.
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // A key=value line belongs to the open stream; in the format section only format_name and
    // duration are kept, and lines outside any section are dropped.
    if (current) {
      current->fields[key] = value;
    } else if (inFormat) {
      if (key == "format_name") p.formatName = value;
      if (key == "duration") p.duration = std::atof(value.c_str());
    }
  }
  return p;
}

// Mean volume in dB of the first audio stream (ffmpeg's volumedetect).
inline double MeanVolume(const std::filesystem::path& file) {
  CommandResult r = RunCommand({"ffmpeg", "-nostdin", "-hide_banner", "-i", file.string(), "-map", "0:a:0", "-af",
                                "volumedetect", "-f", "null", "-"});
  size_t at = r.err.find("mean_volume: ");
  // 13 is the length of "mean_volume: ". When that marker is missing, the function returns 0.0
  // rather than signalling an error.
  return at == std::string::npos ? 0.0 : std::atof(r.err.c_str() + at + 13);
}

}  // namespace vemaro::test
