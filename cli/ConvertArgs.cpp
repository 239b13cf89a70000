#include "cli/ConvertArgs.h"

#include <charconv>
#include <cmath>
#include <strings.h>

#include <cstring>
#include <limits>

namespace vemaro::cli {

namespace {

std::optional<long long> ParseInteger(const std::string& text, long long lo, long long hi) {
  if (text.empty()) return std::nullopt;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') ++b;
  long long v = 0;
  auto [p, err] = std::from_chars(b, e, v);
  if (err != std::errc() || p != e || b == e || v < lo || v > hi) return std::nullopt;
  return v;
}

std::optional<double> ParseSeconds(const std::string& text) {
  const char* b = text.data();
  const char* e = b + text.size();
  double v = 0;
  auto [p, err] = std::from_chars(b, e, v);
  if (err != std::errc() || p != e || b == e || !std::isfinite(v) || v < 0 || v > 1e9) return std::nullopt;
  return v;
}

std::vector<std::string> SplitComma(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// "X,Y" with each part a whole number in range.
bool ParsePair(const std::string& text, long long lo, long long hi, int& a, int& b) {
  auto parts = SplitComma(text);
  if (parts.size() != 2) return false;
  auto x = ParseInteger(parts[0], lo, hi), y = ParseInteger(parts[1], lo, hi);
  if (!x || !y) return false;
  a = static_cast<int>(*x);
  b = static_cast<int>(*y);
  return true;
}

std::optional<TWmColor> ParseColor(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  unsigned v = 0;
  auto [p, err] = std::from_chars(text.data() + 1, text.data() + 7, v, 16);
  if (err != std::errc() || p != text.data() + 7) return std::nullopt;
  return static_cast<TWmColor>(v);
}

constexpr const char* kSetKeys[] = {"paraVideoSize",    "paraVideoBitRate", "paraFrameRate", "paraVideoEncoder",
                                    "paraAudioEncoder", "paraSampleRate",   "paraAudioBitRate", "paraChannel",
                                    "paraVolume",       "paraZoom"};

}  // namespace

const char* ConvertUsage() {
  return "usage: vemaro-cli convert [OPTIONS] FILE...\n"
         "  -p, --profile CODE        format code of the profile (default: the settings' FormatCode)\n"
         "  -o, --output-dir DIR      output folder (default: the settings' OutPutDir)\n"
         "  -j, --jobs N              conversions at once (default 1)\n"
         "      --config-dir DIR      settings folder (same as VEMARO_CONFIG_DIR)\n"
         "      --start SECONDS       start of the kept range\n"
         "      --length SECONDS      length of the kept range\n"
         "      --crop T,L,B,R        crop margins in source pixels\n"
         "      --zoom full|lbox|pan  fitting into the frame size (this run only)\n"
         "      --brightness N        0..512 (neutral 255)\n"
         "      --contrast N          -100..100 (neutral 0)\n"
         "      --saturation N        0..512 (neutral 255)\n"
         "      --exposure N          -255..512 (neutral 0)\n"
         "      --text TEXT           adds a text watermark; then --text-pos X,Y, --text-font FACE,SIZE,\n"
         "                            --text-color #RRGGBB, --text-background #RRGGBB, --text-alpha 0..255,\n"
         "                            --text-time START,END (seconds)\n"
         "      --image FILE.bmp      adds an image watermark; then --image-pos X,Y, --image-alpha 0..255,\n"
         "                            --image-time START,END\n"
         "      --set KEY=VALUE       overrides a profile choice for this run (paraVideoSize, paraVideoBitRate,\n"
         "                            paraFrameRate, paraVideoEncoder, paraAudioEncoder, paraSampleRate,\n"
         "                            paraAudioBitRate, paraChannel, paraVolume, paraZoom)\n"
         "      --progress MODE       auto, bar, json or none\n";
}

std::optional<TConvertArgs> ParseConvertArgs(int argc, char** argv, std::string& error) {
  TConvertArgs a;
  auto fail = [&](const std::string& text) -> std::optional<TConvertArgs> {
    error = text;
    return std::nullopt;
  };
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      a.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      a.help = true;
      continue;
    }
    // Options with a value: "--name VALUE" or "--name=VALUE".
    std::string name = arg, value;
    bool inlineValue = false;
    if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    auto need = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    if (!need()) return fail("option " + name + " needs a value");
    auto intIn = [&](long long lo, long long hi, int& out) {
      auto v = ParseInteger(value, lo, hi);
      if (!v) return false;
      out = static_cast<int>(*v);
      return true;
    };
    auto timeWindow = [&](TWmRec& item) { return ParsePair(value, 0, std::numeric_limits<int32_t>::max(), item.StartSec, item.EndSec) && item.StartSec <= item.EndSec; };

    if (name == "-p" || name == "--profile") {
      int code = 0;
      if (!intIn(0, 1000000, code)) return fail("invalid profile code: " + value);
      a.profile = code;
    } else if (name == "-o" || name == "--output-dir") {
      if (value.empty()) return fail("empty output folder");
      a.outputDir = value;
    } else if (name == "-j" || name == "--jobs") {
      if (!intIn(1, 64, a.jobs)) return fail("invalid job count: " + value);
    } else if (name == "--config-dir") {
      if (value.empty()) return fail("empty configuration folder");
      a.configDir = value;
    } else if (name == "--start" || name == "--length") {
      auto s = ParseSeconds(value);
      if (!s) return fail("invalid " + name.substr(2) + ": " + value);
      (name == "--start" ? a.start : a.length) = *s;
    } else if (name == "--crop") {
      auto parts = SplitComma(value);
      int v[4];
      if (parts.size() != 4) return fail("--crop needs TOP,LEFT,BOTTOM,RIGHT");
      for (int k = 0; k < 4; ++k) {
        auto n = ParseInteger(parts[k], 0, 100000);
        if (!n) return fail("crop margins must be whole numbers of 0 or more: " + value);
        v[k] = static_cast<int>(*n);
      }
      a.cropTop = v[0], a.cropLeft = v[1], a.cropBottom = v[2], a.cropRight = v[3];
    } else if (name == "--zoom") {
      if (value != "full" && value != "lbox" && value != "pan") return fail("--zoom must be full, lbox or pan");
      a.zoom = value;
    } else if (name == "--brightness") {
      if (!intIn(0, 512, a.brightness)) return fail("--brightness must be 0..512");
    } else if (name == "--contrast") {
      if (!intIn(-100, 100, a.contrast)) return fail("--contrast must be -100..100");
    } else if (name == "--saturation") {
      if (!intIn(0, 512, a.saturation)) return fail("--saturation must be 0..512");
    } else if (name == "--exposure") {
      if (!intIn(-255, 512, a.exposure)) return fail("--exposure must be -255..512");
    } else if (name == "--text") {
      if (value.empty()) return fail("--text needs a text");
      TWmRec item;
      item.Kind = wkText;
      item.Text = value;
      item.StartSec = 0;
      item.EndSec = std::numeric_limits<int32_t>::max();
      a.watermarks.push_back(item);
    } else if (name.rfind("--text-", 0) == 0) {
      // Applies to the text item given last.
      TWmRec* lastText = nullptr;
      for (auto it = a.watermarks.rbegin(); it != a.watermarks.rend(); ++it)
        if (it->Kind == wkText) {
          lastText = &*it;
          break;
        }
      if (!lastText) return fail(name + " must follow --text");
      TWmRec& t = *lastText;
      if (name == "--text-pos") {
        if (!ParsePair(value, -100000, 100000, t.TextLeft, t.TextTop)) return fail("--text-pos needs X,Y");
      } else if (name == "--text-font") {
        auto comma = value.rfind(',');
        if (comma == std::string::npos || comma == 0) return fail("--text-font needs FACE,SIZE");
        auto size = ParseInteger(value.substr(comma + 1), 1, 1000);
        if (!size) return fail("--text-font size must be 1..1000");
        t.Font.Name = value.substr(0, comma);
        t.Font.Size = static_cast<int>(*size);
      } else if (name == "--text-color") {
        auto c = ParseColor(value);
        if (!c) return fail("--text-color needs #RRGGBB");
        t.Font.Color = *c;
      } else if (name == "--text-background") {
        auto c = ParseColor(value);
        if (!c) return fail("--text-background needs #RRGGBB");
        t.BackColor = *c;
        t.HasBackColor = 1;
      } else if (name == "--text-alpha") {
        if (!intIn(0, 255, t.TextAlpha)) return fail("--text-alpha must be 0..255");
      } else if (name == "--text-time") {
        if (!timeWindow(t)) return fail("--text-time needs START,END with START <= END");
      } else {
        return fail("unknown option " + name);
      }
    } else if (name == "--image") {
      if (value.empty()) return fail("--image needs a file");
      TWmRec item;
      item.Kind = wkImage;
      item.ImageFile = value;
      item.StartSec = 0;
      item.EndSec = std::numeric_limits<int32_t>::max();
      a.watermarks.push_back(item);
    } else if (name.rfind("--image-", 0) == 0) {
      TWmRec* lastImage = nullptr;
      for (auto it = a.watermarks.rbegin(); it != a.watermarks.rend(); ++it)
        if (it->Kind == wkImage) {
          lastImage = &*it;
          break;
        }
      if (!lastImage) return fail(name + " must follow --image");
      TWmRec& m = *lastImage;
      if (name == "--image-pos") {
        if (!ParsePair(value, -100000, 100000, m.ImageLeft, m.ImageTop)) return fail("--image-pos needs X,Y");
      } else if (name == "--image-alpha") {
        if (!intIn(0, 255, m.ImageAlpha)) return fail("--image-alpha must be 0..255");
      } else if (name == "--image-time") {
        if (!timeWindow(m)) return fail("--image-time needs START,END with START <= END");
      } else {
        return fail("unknown option " + name);
      }
    } else if (name == "--set") {
      auto eq = value.find('=');
      if (eq == std::string::npos) return fail("--set needs KEY=VALUE");
      std::string key = value.substr(0, eq);
      bool known = false;
      for (const char* k : kSetKeys)
        if (strcasecmp(k, key.c_str()) == 0) known = true, key = k;
      if (!known) return fail("--set: unknown key " + key);
      a.overrides.emplace_back(key, value.substr(eq + 1));
    } else if (name == "--progress") {
      if (value == "auto") a.progress = TProgressMode::Auto;
      else if (value == "bar") a.progress = TProgressMode::Bar;
      else if (value == "json") a.progress = TProgressMode::Json;
      else if (value == "none") a.progress = TProgressMode::None;
      else return fail("--progress must be auto, bar, json or none");
    } else {
      return fail("unknown option " + name);
    }
  }
  if (!a.help && a.files.empty()) return fail("no input files");
  return a;
}

}  // namespace vemaro::cli
