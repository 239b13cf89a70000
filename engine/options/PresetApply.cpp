// Applying a preset: the built-in table, the encoder-prefixed name, or a file.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/options/OptionState.h"
#include "engine/options/Presets.h"
#include "engine/core/MediaException.h"

namespace vemaro {

namespace {

// Builds an error message by replacing each "%s" in order with a, b, c, then d; any "%s" after the
// fourth, and any other '%', is copied as written.
std::string Message(const char* fmt, const std::string& a, const std::string& b = {},
                    const std::string& c = {}, const std::string& d = {}) {
  std::string out;
  const std::string* args[] = {&a, &b, &c, &d};
  int next = 0;
  for (const char* p = fmt; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && next < 4) {
      out += *args[next++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Throws the same "not found" message for an empty path, a path that is not a regular file, or a
// failed read; the error code keeps filesystem errors from throwing on their own.
std::string ReadPresetFile(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec))
    throw MediaException(Message("Preset \"%s\" not found", path));
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) throw MediaException(Message("Preset \"%s\" not found", path));
  return text.str();
}

// Compares case-insensitively against a lowercase six-letter name, so "VCodec" matches "vcodec"
// but "vcodecs" does not.
bool IsCodecName(const std::string& name, const char* codec) {
  if (name.size() != 6) return false;
  for (size_t i = 0; i < 6; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != codec[i]) return false;
  return true;
}

}  // namespace

void ApplyPresetText(TOptionState& state, const std::string& presetName, const std::string& text) {
  std::string body = TrimText(text);
  // Turns each "\r\n" and each lone "\r" into "\n", so "a\r\nb\rc" becomes three lines; the search
  // resumes at the inserted "\n".
  for (size_t p = body.find('\r'); p != std::string::npos; p = body.find('\r', p)) {
    const bool pair = p + 1 < body.size() && body[p + 1] == '\n';
    body.replace(p, pair ? 2 : 1, "\n");
  }
  std::istringstream lines(body);
  std::string raw;
  while (std::getline(lines, raw)) {
    const std::string line = TrimText(raw);
    if (line.empty()) continue;
    // Only the first '=' splits, so "x264opts=a=b" gives name "x264opts" and value "a=b"; a line
    // with no '=' has an empty value and is rejected.
    const size_t eq = line.find('=');
    const std::string name = eq == std::string::npos ? line : TrimText(line.substr(0, eq));
    const std::string value = eq == std::string::npos ? std::string() : TrimText(line.substr(eq + 1));
    if (name.empty() || value.empty()) throw MediaException(Message("%s: Invalid syntax: \"%s\"", presetName, line));
    if (IsCodecName(name, "acodec")) {
      state.SetCodecName(AVMEDIA_TYPE_AUDIO, value);
    } else if (IsCodecName(name, "vcodec")) {
      state.SetCodecName(AVMEDIA_TYPE_VIDEO, value);
    } else if (IsCodecName(name, "scodec")) {
      state.SetCodecName(AVMEDIA_TYPE_SUBTITLE, value);
    } else if (state.Generic.Set(name, value, state.VideoCodecName, state.AudioCodecName,
                                 state.SubtitleCodecName) != TGenericResult::Set) {
      throw MediaException(Message("%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"",
                                   presetName, line, name, value));
    }
  }
}

void TOptionState::ApplyPreset(const std::string& kind, const std::string& value) {
  if (kind == "fpre") return ApplyPresetText(*this, value, ReadPresetFile(value));
  // Lookup order is an exact built-in name, then the codec-prefixed name (vpre "slow" with video
  // codec "libx264" finds "libx264-slow"), then a file; kinds other than apre and vpre use the
  // subtitle codec.
  const std::string* text = FindBuiltInPreset(value);
  if (!text) {
    const std::string& codec = kind == "apre"   ? AudioCodecName
                               : kind == "vpre" ? VideoCodecName
                                                : SubtitleCodecName;
    if (!codec.empty()) text = FindBuiltInPreset(codec + "-" + value);
  }
  if (text) return ApplyPresetText(*this, value, *text);
  ApplyPresetText(*this, value, ReadPresetFile(value));
}

}  // namespace vemaro
