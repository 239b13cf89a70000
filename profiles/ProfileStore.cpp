/*
 * Reads what a profile offers from the profile INI file and the user's choices from the settings
 * INI file, using the same section name for both. DefaultDialogState turns the profile's option
 * lists and default positions into box states. OkWrites maps such a state to the ordered key/value
 * pairs that Ok stores, translating encoder, channel, volume and zoom labels through the Map
 * tables, and WriteDialogState stores them. DeliveredChoices chains the two and forces a letterbox
 * zoom. ReadChoice falls back to those delivered choices, so a key the settings file lacks still
 * reads what Default followed by Ok would have written.
 */
#include "profiles/ProfileStore.h"

#include <algorithm>
#include <cctype>

#include "profiles/Catalogue.h"

namespace vemaro {

namespace {

// Each byte is cast to unsigned char before std::tolower, which needs a value representable as
// unsigned char. The case-insensitive key and label comparisons in this file all go through this
// function.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string ProfileSection(int code) { return "formatInfo" + std::to_string(code); }

std::optional<TOptionList> SplitOptionList(const std::string& value) {
  // Only the exact, case-sensitive text "null" means no list, while "" means a list with no
  // entries. DefaultDialogState leaves the box empty in both cases.
  if (value == "null") return std::nullopt;
  TOptionList out;
  if (value.empty()) return out;
  std::string current;
  // Nothing is trimmed, so "a,,b" gives {"a", "", "b"} and " a" keeps its leading space.
  for (char c : value) {
    if (c == ',') {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // The last entry is pushed after the loop, so a trailing comma adds a final empty entry: "a,"
  // gives {"a", ""}.
  out.push_back(current);
  return out;
}

std::optional<std::string> MapVideoEncoderLabel(const std::string& label) {
  const std::string l = Lower(label);
  // Only these three labels are renamed, for example "XviD" becomes "libxvid".
  if (l == "mpeg-4") return "mpeg4";
  if (l == "xvid") return "libxvid";
  if (l == "h264") return "libx264";
  // These labels are already encoder names and are returned lower-cased, for example "MJPEG" gives
  // "mjpeg".
  static const char* same[] = {"3gp",       "3g2",       "mov",        "flv",        "swf",     "wmv1",
                               "wmv2",      "wmv3",      "msmpeg4",    "msmpeg4v1",  "msmpeg4v2",
                               "mpeg1video", "mpeg2video", "h263",      "h263p",      "rawvideo", "rv10",
                               "rv20",      "dvvideo",   "huffyuv",    "ljpeg",      "mjpeg",   "svq1",
                               "zlib"};
  for (const char* s : same)
    if (l == s) return l;
  return std::nullopt;
}

std::optional<std::string> MapAudioEncoderLabel(const std::string& label) {
  static const std::pair<const char*, const char*> table[] = {
      {"mp3", "libmp3lame"},
      {"ogg", "vorbis"},
      {"mp2", "mp2"},
      {"aac", "libfaac"},
      {"ac-3", "ac3"},
      {"flac", "flac"},
      {"alac", "alac"},
      {"libamr_nb", "libopencore_amrnb"},
      {"adpcm_swf", "adpcm_swf"},
      {"adpcm_yamaha", "adpcm_yamaha"},
      {"adpcm_ms", "adpcm_ms"},
      {"adpcm_ima_wav", "adpcm_ima_wav"},
      {"pcm-8bit", "pcm_s8"},
      {"pcm-16bit", "pcm_s16be"},
      {"pcm-24bit", "pcm_s24be"},
      {"pcm-32bit", "pcm_s32be"},
      {"pcm-32bit float", "pcm_f32be"},
      {"pcm-64bit float", "pcm_f64be"},
      {"ccitt a-law(8-bit)", "pcm_alaw"},
      {"ccitt mu-law(8-bit)", "pcm_mulaw"},
      {"ima adpcm(4-bit)", "adpcm_ima_qt"},
      {"gsm", "libgsm"},
      {"pcm_s16", "pcm_s16le"},
      {"pcm_u16", "pcm_u16le"},
      {"pcm_alaw", "pcm_alaw"},
      {"pcm_mulaw ", "pcm_mulaw"},
      {"wma1", "wmav1"},
      {"wma2", "wmav2"},
  };
  const std::string l = Lower(label);
  // The label is lower-cased and the first equal key wins, for example "PCM-16bit" becomes
  // "pcm-16bit" and maps to "pcm_s16be".
  for (auto& [k, v] : table)
    if (l == k) return std::string(v);
  return std::nullopt;
}

// Unlike the encoder tables, this comparison is exact and case-sensitive, so "Mono 1 channel"
// gives nothing.
std::optional<std::string> MapChannelLabel(const std::string& label) {
  if (label == "as source") return "as source";
  if (label == "mono 1 channel") return "1";
  if (label == "stereo 2 channels") return "2";
  return std::nullopt;
}

std::optional<std::string> MapVolumeLabel(const std::string& label) {
  if (label.empty()) return std::nullopt;
  // The last character, such as the percent sign of "150%", is dropped without being checked, and
  // the rest must parse as an int.
  auto p = ParseInt32(label.substr(0, label.size() - 1));
  if (!p) return std::nullopt;
  static const int allowed[] = {25, 50, 75, 100, 125, 150, 175, 200, 250, 300, 350, 400};
  // Only the listed percentages pass, so "110%" gives nothing.
  if (std::find(std::begin(allowed), std::end(allowed), *p) == std::end(allowed)) return std::nullopt;
  // The percentage is scaled so that 100% is 256: "50%" gives "128", "175%" gives "448" and "400%"
  // gives "1024".
  return std::to_string(*p * 256 / 100);
}

// The zoom box has three entries, so position 3 ("center") has no entry in the box, and OkWrites
// does not write it.
std::optional<std::string> MapZoomPosition(int position) {
  switch (position) {
    case 0: return "full";
    case 1: return "lbox";
    case 2: return "pan";
    case 3: return "center";
    default: return std::nullopt;
  }
}

std::optional<int> ZoomPositionOf(const std::string& zoom) {
  // The dereference holds because MapZoomPosition answers every position from 0 to 3. The
  // comparison is case-sensitive, so "LBOX" gives nothing.
  for (int i = 0; i < 4; ++i)
    if (*MapZoomPosition(i) == zoom) return i;
  return std::nullopt;
}

const std::vector<std::string>& ZoomBoxEntries() {
  static const std::vector<std::string> entries = {"Full screen", "Letterbox", "Pan and Scan"};
  return entries;
}

const std::vector<TOptionBoxKeys>& OptionBoxes() {
  // The list key of each entry is also the key under which TProfileDialogState::box holds that
  // box's state.
  static const std::vector<TOptionBoxKeys> boxes = {
      {"VideoSize", "iVideoSize", "paraVideoSize"},
      {"VideoBitRate", "iVideoBitRate", "paraVideoBitRate"},
      {"VideoEncoder", "iVideoEncoder", "paraVideoEncoder"},
      {"FrameRate", "iFrameRate", "paraFrameRate"},
      {"SampleRate", "iSampleRate", "paraSampleRate"},
      {"AudioBitRate", "iAudioBitRate", "paraAudioBitRate"},
      {"Channel", "iChannel", "paraChannel"},
      {"Volume", "iVolume", "paraVolume"},
      {"AudioEncoder", "iAudioEncoder", "paraAudioEncoder"},
  };
  return boxes;
}

const std::vector<TOptionBoxKeys>& ModernOptionBoxes() {
  static const std::vector<TOptionBoxKeys> boxes = {
      {"RateControl", "iRateControl", "paraRateControl"},
      {"Quality", "iQuality", "paraQuality"},
      {"Speed", "iSpeed", "paraSpeed"},
      {"Passes", "iPasses", "paraPasses"},
      {"MaxSize", "iMaxSize", "paraMaxSize"},
      {"Fit", "iFit", "paraFit"},
  };
  return boxes;
}

std::vector<TOptionBoxKeys> TProfileStore::BoxesOf(int code) const {
  // Returns a copy: the nine boxes, followed for a modern code by the six modern boxes in their
  // own order.
  std::vector<TOptionBoxKeys> boxes = OptionBoxes();
  if (IsModernCode(code)) boxes.insert(boxes.end(), ModernOptionBoxes().begin(), ModernOptionBoxes().end());
  return boxes;
}

TProfileStore::TProfileStore(std::string settingsFileName, std::string profileFileName)
    : settings_(std::move(settingsFileName)), profile_(std::move(profileFileName)) {}

TProfileStore::TProfileStore(const TGlobalObject& app)
    : TProfileStore(app.SettingsFileName(), app.ProfileFileName()) {}

std::string TProfileStore::ReadProfileValue(int code, const std::string& key,
                                            const std::string& defaultValue) const {
  return profile_.ReadString(ProfileSection(code), key, defaultValue);
}

std::optional<TOptionList> TProfileStore::ReadOptionList(int code, const std::string& key) const {
  // A missing key gives nothing, just like a "null" value, while an empty value gives an empty
  // list.
  auto v = profile_.ReadValue(ProfileSection(code), key);
  if (!v) return std::nullopt;
  return SplitOptionList(*v);
}

int TProfileStore::ReadDefaultPosition(int code, const std::string& key) const {
  return profile_.ReadInteger(ProfileSection(code), key, 0);
}

bool TProfileStore::HasProfileSection(int code) const { return profile_.SectionExists(ProfileSection(code)); }

bool TProfileStore::HasUserChoices(int code) const { return settings_.SectionExists(ProfileSection(code)); }

// Keys are stored lower-cased, so ReadChoice finds the override whatever the case of either key.
// Setting the same key again replaces the earlier value.
void TProfileStore::SetOverride(const std::string& key, const std::string& value) { overrides_[Lower(key)] = value; }

std::string TProfileStore::ReadChoice(int code, const std::string& key, const std::string& defaultValue) const {
  // Precedence is: override, then the settings file's value, then the delivered choice, then the
  // caller's default.
  if (auto it = overrides_.find(Lower(key)); it != overrides_.end()) return it->second;
  // A value that is present counts as written, even when empty.
  if (auto stored = settings_.ReadValue(ProfileSection(code), key)) return *stored;
  // Each call that gets this far rebuilds the delivered choices from the profile file, with keys
  // compared case-insensitively. For example, "PARAZOOM" finds "paraZoom", which is "lbox" for a
  // non-modern profile.
  for (auto& [k, v] : DeliveredChoices(code))
    if (Lower(k) == Lower(key)) return v;
  return defaultValue;
}

bool TProfileStore::WriteChoice(int code, const std::string& key, const std::string& value) const {
  // Writes one key only and leaves overrides untouched. The result is whatever
  // TIniFile::WriteString returns.
  return settings_.WriteString(ProfileSection(code), key, value);
}

TProfileDialogState TProfileStore::DefaultDialogState(int code) const {
  TProfileDialogState state;
  // An unknown code leaves the description empty.
  if (auto p = FindProfileByCode(code)) state.description = p->name;
  // One read of the profile's section serves all nine boxes.
  std::map<std::string, std::string> section;
  // Keys are lower-cased so lookups ignore case. If two keys differ only in case, emplace keeps
  // the first one.
  for (auto& [k, v] : profile_.ReadSection(ProfileSection(code))) section.emplace(Lower(k), v);
  auto value = [&](const char* key) -> std::optional<std::string> {
    auto it = section.find(Lower(key));
    if (it == section.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& b : BoxesOf(code)) {
    TOptionBoxState box;
    auto raw = value(b.list);
    // A list that is missing, "null" or empty leaves the box at position -1 with empty text.
    auto list = raw ? SplitOptionList(*raw) : std::nullopt;
    if (list && !list->empty()) {
      auto posText = value(b.position);
      auto parsed = posText ? ParseInt32(*posText) : std::nullopt;
      // A missing or non-numeric position key counts as 0. For example, list "320x240,640x480"
      // with iVideoSize "1" gives position 1 and text "640x480".
      int pos = parsed ? *parsed : 0;
      // A position outside the list, such as 5 for two entries or -1, leaves the box empty rather
      // than being clamped.
      if (pos >= 0 && pos < static_cast<int>(list->size())) {
        box.position = pos;
        box.text = (*list)[static_cast<size_t>(pos)];
      }
    }
    // Every box of BoxesOf gets an entry, even an empty one.
    state.box[b.list] = box;
  }
  state.zoomPosition = 0;  // "Full screen"
  return state;
}

std::vector<std::pair<std::string, std::string>> TProfileStore::H264Extras(int code) const {
  std::vector<std::pair<std::string, std::string>> out;
  // The extras come from the profile file, not from the user's settings.
  auto read = [&](const char* key) { return profile_.ReadString(ProfileSection(code), key, ""); };
  // The flag is copied only when it reads "true" in any case, and the profile's own text is kept,
  // so "TRUE" is written as "TRUE".
  if (std::string v = read("paraBitExact"); !v.empty() && Lower(v) == "true") out.emplace_back("paraBitExact", v);
  for (const char* key : {"paraMaxBitrate", "paraBufferSize", "paraLevel", "paraQscale", "paraGop"}) {
    std::string v = read(key);
    // A value is copied only when it parses as a positive int, so "0", "-1" and "abc" are left
    // out.
    if (auto n = ParseInt32(v); n && *n > 0) out.emplace_back(key, v);
  }
  if (std::string v = read("paraCoder"); !v.empty()) {
    // Unlike the other numeric extras, paraCoder also admits 0.
    if (auto n = ParseInt32(v); n && *n >= 0) out.emplace_back("paraCoder", v);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> TProfileStore::OkWrites(int code,
                                                                         const TProfileDialogState& state) const {
  std::vector<std::pair<std::string, std::string>> w;
  auto box = [&](const char* list) -> TOptionBoxState {
    auto it = state.box.find(list);
    // A box absent from the state counts as typed or empty: position -1 and empty text.
    return it == state.box.end() ? TOptionBoxState{} : it->second;
  };
  w.emplace_back("Description", state.description);
  // A typed or empty box writes its position as "-1".
  for (const auto& b : OptionBoxes()) w.emplace_back(b.position, std::to_string(box(b.list).position));
  if (IsModernCode(code)) {
    // A modern profile's lists hold engine names and plain values: what is shown is
    // what is stored, and it has no zoom (its pictures are never stretched).
    for (const auto& b : ModernOptionBoxes()) w.emplace_back(b.position, std::to_string(box(b.list).position));
    // The value keys take the box text unmapped. Channel and volume are skipped here and written
    // mapped just below, or left out when their label is not in the table.
    for (const auto& b : OptionBoxes()) {
      const std::string key = b.value;
      if (key == "paraChannel" || key == "paraVolume") continue;
      w.emplace_back(key, box(b.list).text);
    }
    if (auto c = MapChannelLabel(box("Channel").text)) w.emplace_back("paraChannel", *c);
    if (auto v = MapVolumeLabel(box("Volume").text)) w.emplace_back("paraVolume", *v);
    for (const auto& b : ModernOptionBoxes()) w.emplace_back(b.value, box(b.list).text);
    return w;
  }
  // Legacy profiles: the size, bitrate and frame-rate texts are written as shown.
  w.emplace_back("paraVideoSize", box("VideoSize").text);
  w.emplace_back("paraVideoBitRate", box("VideoBitRate").text);
  w.emplace_back("paraFrameRate", box("FrameRate").text);
  // The zoom is written only for positions 0 to 2. No selection (-1) and position 3 write no
  // paraZoom.
  if (auto z = MapZoomPosition(state.zoomPosition); z && state.zoomPosition <= 2) w.emplace_back("paraZoom", *z);
  const std::string videoLabel = box("VideoEncoder").text;
  // A video label not in the table writes neither an encoder nor the H.264 extras.
  if (auto v = MapVideoEncoderLabel(videoLabel)) {
    w.emplace_back("paraVideoEncoder", *v);
    if (Lower(videoLabel) == "h264")
      for (auto& e : H264Extras(code)) w.push_back(e);
  }
  w.emplace_back("paraSampleRate", box("SampleRate").text);
  w.emplace_back("paraAudioBitRate", box("AudioBitRate").text);
  if (auto c = MapChannelLabel(box("Channel").text)) w.emplace_back("paraChannel", *c);
  if (auto v = MapVolumeLabel(box("Volume").text)) w.emplace_back("paraVolume", *v);
  const std::string audioLabel = box("AudioEncoder").text;
  if (auto a = MapAudioEncoderLabel(audioLabel)) {
    w.emplace_back("paraAudioEncoder", *a);
    // GSM writes sample rate 8000 and one channel after the box values. Because the later value
    // wins, these replace what the SampleRate and Channel boxes gave.
    if (Lower(audioLabel) == "gsm") {
      w.emplace_back("paraSampleRate", "8000");
      w.emplace_back("paraChannel", "1");
    }
  }
  return w;
}

bool TProfileStore::WriteDialogState(int code, const TProfileDialogState& state) const {
  return settings_.WriteStrings(ProfileSection(code), OkWrites(code, state));
}

std::map<std::string, std::string> TProfileStore::DeliveredChoices(int code) const {
  std::map<std::string, std::string> out;
  // Assigning in writing order lets a repeated key keep its later value, as it would in the
  // settings file.
  for (auto& [k, v] : OkWrites(code, DefaultDialogState(code))) out[k] = v;
  // Letterbox keeps the picture's shape in every frame size; the Default button's full
  // screen would stretch a wide source into a 4:3 frame.
  if (!IsModernCode(code)) out["paraZoom"] = "lbox";
  return out;
}

}  // namespace vemaro
