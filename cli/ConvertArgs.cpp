/*
 * Registers convert's options on a CLI11 subcommand so that parsing writes straight into a
 * TConvertArgs. Each option's callback checks its value and throws a CLI::ValidationError naming
 * the option, which TCommandLine::Parse catches as a parse error and reports as a usage error.
 * Watermark options run their callbacks as they are met, in command-line order. A --text or
 * --image appends an item, and each --text-* or --image-* setting edits the latest item of its
 * kind, refusing when there is none. Small helpers parse whole numbers, comma lists, pairs and
 * colours by returning empty results instead of throwing.
 */
#include "cli/ConvertArgs.h"

#include <CLI/CLI.hpp>
#include <strings.h>

#include <charconv>
#include <limits>

#include "profiles/SizeText.h"

namespace vemaro::cli {

namespace {

// An optional leading '+' is skipped, because from_chars does not take one; the rest must be a
// base-10 number filling the whole text and lying in [lo, hi]. "+42" with 0..100 gives 42, while
// "-1", "", "+", " 5", "12x" and overflowing digits all give nullopt.
std::optional<long long> ParseInteger(const std::string& text, long long lo, long long hi) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;
  long long v = 0;
  auto [p, err] = std::from_chars(b, e, v);
  if (err != std::errc() || p != e || b == e || v < lo || v > hi) return std::nullopt;
  return v;
}

// Splits at every comma and keeps empty parts, so there is always one part more than there are
// commas: "a,,b" gives three parts, "1," gives "1" and "", and "" gives one empty part.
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
  // Exactly one comma is allowed: "3,4" passes, while "3" and "3,4,5" fail.
  auto parts = SplitComma(text);
  if (parts.size() != 2) return false;
  auto x = ParseInteger(parts[0], lo, hi), y = ParseInteger(parts[1], lo, hi);
  if (!x || !y) return false;
  // a and b are written only after both parts have parsed, so a failed pair leaves them unchanged.
  // The callers' ranges (at most int32) fit in int.
  a = static_cast<int>(*x);
  b = static_cast<int>(*y);
  return true;
}

std::optional<TWmColor> ParseColor(const std::string& text) {
  // Needs '#' followed by exactly six hex digits in either case: "#00ff80" gives 0x00FF80, while
  // "#12345g" fails because parsing stops before the end.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  unsigned v = 0;
  auto [p, err] = std::from_chars(text.data() + 1, text.data() + 7, v, 16);
  if (err != std::errc() || p != text.data() + 7) return std::nullopt;
  return static_cast<TWmColor>(v);
}

// The keys --set accepts. A key given in any letter case is matched against this list and stored
// in this spelling.
constexpr const char* kSetKeys[] = {"paraVideoSize",    "paraVideoBitRate", "paraFrameRate", "paraVideoEncoder",
                                    "paraAudioEncoder", "paraSampleRate",   "paraAudioBitRate", "paraChannel",
                                    "paraVolume",       "paraZoom",         "paraRateControl", "paraQuality",
                                    "paraSpeed",        "paraPasses",       "paraFit",     "paraMaxSize"};

// Throwing from inside an option callback stops CLI11's parse; ValidationError is a
// CLI::ParseError, so the caller reports it as a usage error for this subcommand.
[[noreturn]] void Refuse(const std::string& option, const std::string& text) {
  throw CLI::ValidationError(option, text);
}

// The watermark item of that kind given last; settings of an item must follow it.
TWmRec& LastItem(TConvertArgs& args, int kind, const std::string& option) {
  // Searches from the back, so a setting goes to the latest item of its kind even when items of
  // the other kind came after it: in "--text A --image b.bmp --text-pos 1,2", the position goes to
  // text A.
  for (auto it = args.watermarks.rbegin(); it != args.watermarks.rend(); ++it)
    if (it->Kind == kind) return *it;
  // Refuse never returns, so no path leaves this function without a value.
  Refuse(option, kind == wkText ? "must follow --text" : "must follow --image");
}

// A new item is shown from second 0 to the largest int32 value, that is, for the whole output,
// until --text-time or --image-time narrows the window.
TWmRec NewItem(int kind) {
  TWmRec item;
  item.Kind = kind;
  item.StartSec = 0;
  item.EndSec = std::numeric_limits<int32_t>::max();
  return item;
}

// A check whose rule the option's help text states itself.
CLI::Validator Silent(CLI::Validator check) { return check.description(""); }

// An option whose callback runs as it is parsed, so settings meet the item before them.
CLI::Option* AddInOrder(CLI::App& app, const std::string& name, std::function<void(const std::string&)> apply,
                        const std::string& help, const std::string& typeName, const std::string& group) {
  // trigger_on_parse runs the callback as soon as CLI11 meets the option, instead of after the
  // whole command line has been read. Without it, a setting could run before the --text or --image
  // that it belongs to.
  return app.add_option_function<std::string>(name, std::move(apply), help)
      ->trigger_on_parse()
      ->type_name(typeName)
      ->group(group);
}

}  // namespace

void DefineConvertOptions(CLI::App& app, TConvertArgs& a) {
  // Headings under which the help text lists the options.
  const std::string batch = "Batch", edits = "Edits (every file)", text = "Text watermarks",
                    image = "Image watermarks";
  // Every argument that is not an option becomes a FILE; required() makes an empty list a usage
  // error.
  app.add_option("FILE", a.files, "media files to convert")->type_name("")->required();
  // A CLI11 validator passes on an empty returned string and fails with any other text as the
  // message; the empty description keeps it out of the help. It is shared by -o and --config-dir.
  const CLI::Validator folderName([](std::string& v) { return v.empty() ? "empty folder name" : ""; }, "");

  // The Range check runs before the callback, so profile stays empty unless a value in 0..1000000
  // was given.
  app.add_option_function<int>("-p,--profile", [&a](int code) { a.profile = code; },
                               "format code of the profile (vemaro-cli profiles; default: the settings' FormatCode)")
      ->type_name("CODE")
      ->check(Silent(CLI::Range(0, 1000000)))
      ->group(batch);
  app.add_option_function<std::string>("-o,--output-dir", [&a](const std::string& dir) { a.outputDir = dir; },
                                       "output folder, made when missing (default: the settings' OutPutDir)")
      ->type_name("DIR")
      ->check(folderName)
      ->group(batch);
  // The Option pointer is kept so that --name can exclude it. The check refuses an empty value or
  // one ending in '/', since it has to name a file.
  auto* output = app.add_option_function<std::string>(
                        "--output", [&a](const std::string& file) { a.outputFile = file; },
                        "the output file of the one FILE, named exactly; its folder is made when missing")
                    ->type_name("FILE")
                    ->check(Silent(CLI::Validator(
                        [](std::string& v) { return v.empty() || v.back() == '/' ? "needs a file name" : ""; }, "")))
                    ->group(batch);
  // excludes(output) makes giving both --name and --output a parse error. A '/' is refused so that
  // the template names only a file inside the output folder.
  app.add_option_function<std::string>("--name", [&a](const std::string& name) { a.nameTemplate = name; },
                                       "output file name in the output folder: {stem} is the source's name "
                                       "without its extension, {ext} the profile's extension")
      ->type_name("TEMPLATE")
      ->check(Silent(CLI::Validator(
          [](std::string& v) { return v.empty() || v.find('/') != std::string::npos ? "needs a file name" : ""; },
          "")))
      ->excludes(output)
      ->group(batch);
  // Only "number" sets the flag; IsMember has already refused anything other than refuse and
  // number.
  app.add_option_function<std::string>(
         "--if-exists", [&a](const std::string& mode) { a.numberExisting = mode == "number"; },
         "when the --output or --name file exists: refuse (the job fails; the default) or number "
         "(NAME_1.EXT, NAME_2.EXT...)")
      ->type_name("refuse|number")
      ->check(Silent(CLI::IsMember({"refuse", "number"})))
      ->group(batch);
  // Bound straight to the field, which keeps its default of 1 when -j is absent; values outside
  // 1..64 are refused.
  app.add_option("-j,--jobs", a.jobs, "conversions at once (default 1)")
      ->type_name("N")
      ->check(Silent(CLI::Range(1, 64)))
      ->group(batch);
  app.add_option_function<std::string>("--config-dir", [&a](const std::string& dir) { a.configDir = dir; },
                                       "settings folder (same as VEMARO_CONFIG_DIR)")
      ->type_name("DIR")
      ->check(folderName)
      ->group(batch);
  AddInOrder(
      app, "--set",
      [&a](const std::string& value) {
        // The text is split at the first '=', so "paraZoom=a=b" stores the value "a=b", and
        // "paraZoom=" stores an empty value.
        const size_t eq = value.find('=');
        if (eq == std::string::npos) Refuse("--set", "needs KEY=VALUE");
        std::string key = value.substr(0, eq);
        bool known = false;
        for (const char* k : kSetKeys)
          if (strcasecmp(k, key.c_str()) == 0) known = true, key = k;
        if (!known) Refuse("--set", "unknown key " + key);
        // Overrides keep command-line order, and a repeated key is kept each time.
        a.overrides.emplace_back(key, value.substr(eq + 1));
      },
      "overrides a profile choice for this run: paraVideoSize, paraVideoBitRate, paraFrameRate, "
      "paraVideoEncoder, paraAudioEncoder, paraSampleRate, paraAudioBitRate, paraChannel, paraVolume, paraZoom; "
      "for the modern profiles also paraRateControl (Quality, Bitrate or Size), paraQuality (CRF/CQ), "
      "paraSpeed (Faster, Balanced or Smaller), paraPasses (1 or 2, with Bitrate), paraMaxSize (with Size) and "
      "paraFit (Blurred picture or Bars)",
      "KEY=VALUE", batch);
  app.add_option_function<std::string>(
         "--max-size",
         [&a](const std::string& size) {
           // ParseSizeText only decides whether the text is a valid size; the text itself, not a
           // number, is stored.
           if (!ParseSizeText(size)) Refuse("--max-size", "needs a size such as 10MB or 8MiB");
           a.maxSize = size;
         },
         "a modern profile writes files no larger than SIZE: 10MB, 25 MB, 8MiB (MB = 10^6 bytes, "
         "MiB = 2^20 bytes; KB, GB, KiB and GiB alike); the size mode (paraRateControl=Size)")
      ->type_name("SIZE")
      ->group(batch);
  app.add_flag("--estimate", a.estimate,
               "converts nothing and prints the size each file would have: from the bit rates or the size "
               "(Bitrate and Size modes), or, marked ~, from three short samples converted (Quality mode)")
      ->group(batch);
  app.add_option_function<std::string>(
         "--progress",
         [&a](const std::string& mode) {
           // Anything other than bar, json or none maps to Auto, which here can only be "auto"
           // since IsMember limits the value to the four names.
           a.progress = mode == "bar"    ? TProgressMode::Bar
                        : mode == "json" ? TProgressMode::Json
                        : mode == "none" ? TProgressMode::None
                                         : TProgressMode::Auto;
         },
         "auto (a bar on a terminal), bar, json (JSON lines on stdout) or none")
      ->type_name("MODE")
      ->check(Silent(CLI::IsMember({"auto", "bar", "json", "none"})))
      ->group(batch);

  // Seconds as a double; the field stays empty when the option is absent, and negative values are
  // refused by the Range check.
  app.add_option_function<double>("--start", [&a](double s) { a.start = s; }, "start of the kept range")
      ->type_name("SECONDS")
      ->check(Silent(CLI::Range(0.0, 1e9)))
      ->group(edits);
  app.add_option_function<double>("--length", [&a](double s) { a.length = s; }, "length of the kept range")
      ->type_name("SECONDS")
      ->check(Silent(CLI::Range(0.0, 1e9)))
      ->group(edits);
  app.add_option_function<std::string>(
         "--crop",
         [&a](const std::string& value) {
           // Needs exactly four comma-separated margins of 0..100000: "10,0,10,0" gives top 10,
           // left 0, bottom 10, right 0.
           auto parts = SplitComma(value);
           int v[4];
           if (parts.size() != 4) Refuse("--crop", "needs TOP,LEFT,BOTTOM,RIGHT");
           for (int k = 0; k < 4; ++k) {
             auto n = ParseInteger(parts[static_cast<size_t>(k)], 0, 100000);
             if (!n) Refuse("--crop", "margins must be whole numbers of 0 or more: " + value);
             v[k] = static_cast<int>(*n);
           }
           // The fields are assigned only after all four margins have parsed, so a refused value
           // changes none of them.
           a.cropTop = v[0], a.cropLeft = v[1], a.cropBottom = v[2], a.cropRight = v[3];
         },
         "crop margins in source pixels")
      ->type_name("T,L,B,R")
      ->group(edits);
  app.add_option_function<std::string>("--zoom", [&a](const std::string& z) { a.zoom = z; },
                                       "fitting into the frame size, this run only")
      ->type_name("full|lbox|pan")
      ->check(Silent(CLI::IsMember({"full", "lbox", "pan"})))
      ->group(edits);
  const std::string tracks = "Tracks (every file)";
  // A track setting checked by the rule the job record's reader applies too.
  auto trackText = [&](const std::string& name, std::string TTrackChoice::*field, const std::string& help,
                       const std::string& typeName, std::string (*problem)(const std::string&)) {
    // The callback runs during parsing, after this function has returned, so it copies name, field
    // and problem; a is captured by reference and must outlive the parser.
    app.add_option_function<std::string>(
           name,
           [&a, name, field, problem](const std::string& v) {
             // problem returns an empty string for a valid value, or else the reason, which
             // becomes the option's error text; field is a member pointer, so one helper serves
             // both Audio and Subtitles.
             if (const std::string why = problem(v); !why.empty()) Refuse(name, why);
             a.tracks.*field = v;
           },
           help)
        ->type_name(typeName)
        ->group(tracks);
  };
  trackText("--audio", &TTrackChoice::Audio,
            "audio tracks: all, none, stream numbers (vemaro-cli probe) or a language code (default: the "
            "first track in the preferred audio language, else the source's default track)",
            "all|N[,N]|LANG", AudioChoiceProblem);
  trackText("--subs", &TTrackChoice::Subtitles,
            "subtitles: keep (the default; as the container allows), none, forced (the forced tracks; with none, "
            "the forced events of a DVD/PGS track drawn into the picture), burn:N (stream N drawn into the "
            "picture, text or DVD/PGS pictures) or file:PATH (a .srt, .ass or .vtt file added)",
            "keep|none|forced|burn:N|file:PATH", SubtitleChoiceProblem);
  app.add_option_function<int>(
         "--loudnorm",
         [&a](int lufs) {
           const std::string why = LoudnessProblem(lufs);
           // A 0, or any value that LoudnessProblem objects to, gets this fixed message rather
           // than LoudnessProblem's own text.
           if (lufs == 0 || !why.empty()) Refuse("--loudnorm", "the target must be -14, -16 or -23 LUFS");
           a.tracks.Loudness = lufs;
         },
         "normalises the loudness (EBU R128, measured first) to -14, -16 or -23 LUFS, true peak at most -1 dBTP")
      ->type_name("LUFS")
      ->group(tracks);
  app.add_option_function<int>(
         "--audio-delay",
         [&a](int ms) {
           // AudioDelayProblem's reason becomes the error text; on success the delay in
           // milliseconds is stored.
           if (const std::string why = AudioDelayProblem(ms); !why.empty()) Refuse("--audio-delay", why);
           a.tracks.AudioDelay = ms;
         },
         "moves the sound later (negative: earlier), -10000..10000")
      ->type_name("MS")
      ->group(tracks);

  // Four level options bound straight to int fields of a, each with its range and help. An absent
  // option leaves TConvertArgs's neutral default.
  const struct {
    const char* name;
    int* value;
    int lo, hi;
    const char* help;
  } levels[] = {{"--brightness", &a.brightness, 0, 512, "0..512 (neutral 255)"},
                {"--contrast", &a.contrast, -100, 100, "-100..100 (neutral 0)"},
                {"--saturation", &a.saturation, 0, 512, "0..512 (neutral 255)"},
                {"--exposure", &a.exposure, -255, 512, "-255..512 (neutral 0)"}};
  for (const auto& l : levels)
    app.add_option(l.name, *l.value, l.help)->type_name("N")->check(Silent(CLI::Range(l.lo, l.hi)))->group(edits);

  // Every --text appends a new item, so repeated options give several watermarks in the order
  // given; only an empty text is refused.
  AddInOrder(
      app, "--text",
      [&a](const std::string& value) {
        if (value.empty()) Refuse("--text", "needs a text");
        TWmRec item = NewItem(wkText);
        item.Text = value;
        a.watermarks.push_back(item);
      },
      "adds a text watermark; the --text-* options after it set it up", "TEXT", text);
  // A setting of the watermark item of that kind given last; `set` false refuses the value.
  auto setting = [&](int kind, const std::string& name, const std::string& help, const std::string& typeName,
                     const std::string& refusal, std::function<bool(TWmRec&, const std::string&)> set) {
    // Every setting is registered in order. Its callback finds the latest item of its kind (or
    // refuses), then calls set, and a false from set refuses with the given text.
    AddInOrder(
        app, name,
        [&a, kind, name, refusal, set](const std::string& v) {
          if (!set(LastItem(a, kind, name), v)) Refuse(name, refusal);
        },
        help, typeName, kind == wkText ? text : image);
  };
  // Returns a setter that writes an X,Y pair through two member pointers, so text and image items
  // share it. Negative positions down to -100000 are accepted.
  auto position = [](int TWmRec::*left, int TWmRec::*top) {
    return [left, top](TWmRec& item, const std::string& v) {
      return ParsePair(v, -100000, 100000, item.*left, item.*top);
    };
  };
  // The field is written only when the number parsed, so a refused value leaves the item
  // unchanged.
  auto alpha = [](int TWmRec::*field) {
    return [field](TWmRec& item, const std::string& v) {
      auto n = ParseInteger(v, 0, 255);
      if (n) item.*field = static_cast<int>(*n);
      return n.has_value();
    };
  };
  // Both parts are whole seconds from 0 to the largest int32 value, and START may equal END: "5,5"
  // passes, while "10,5" is refused.
  auto timeWindow = [](TWmRec& item, const std::string& v) {
    return ParsePair(v, 0, std::numeric_limits<int32_t>::max(), item.StartSec, item.EndSec) &&
           item.StartSec <= item.EndSec;
  };
  const std::string timeRefusal = "needs START,END in whole seconds with START <= END";

  setting(wkText, "--text-pos", "position in the output picture", "X,Y", "needs X,Y",
          position(&TWmRec::TextLeft, &TWmRec::TextTop));
  setting(wkText, "--text-font", "font face and point size", "FACE,SIZE", "needs FACE,SIZE with SIZE 1..1000",
          [](TWmRec& t, const std::string& v) {
            // The last comma separates the face from the size, so a face containing commas still
            // works: "Sans, Bold,24" gives the face "Sans, Bold" and the size 24. A missing comma,
            // or one at position 0 (no face), is refused.
            const size_t comma = v.rfind(',');
            auto size = comma == std::string::npos || comma == 0 ? std::nullopt
                                                                 : ParseInteger(v.substr(comma + 1), 1, 1000);
            if (!size) return false;
            t.Font.Name = v.substr(0, comma);
            t.Font.Size = static_cast<int>(*size);
            return true;
          });
  setting(wkText, "--text-color", "text colour", "#RRGGBB", "needs #RRGGBB", [](TWmRec& t, const std::string& v) {
    auto c = ParseColor(v);
    if (c) t.Font.Color = *c;
    return c.has_value();
  });
  setting(wkText, "--text-background", "box colour behind the text (default: none)", "#RRGGBB", "needs #RRGGBB",
          [](TWmRec& t, const std::string& v) {
            auto c = ParseColor(v);
            // Besides the colour, HasBackColor is set, so the box is drawn only when this option
            // was given.
            if (c) t.BackColor = *c, t.HasBackColor = 1;
            return c.has_value();
          });
  setting(wkText, "--text-alpha", "opacity, 0..255", "N", "must be 0..255", alpha(&TWmRec::TextAlpha));
  setting(wkText, "--text-time", "shown from START to END, in seconds", "START,END", timeRefusal, timeWindow);

  // An empty value is refused; otherwise the file name is stored as given, without being opened
  // here.
  AddInOrder(
      app, "--image",
      [&a](const std::string& value) {
        if (value.empty()) Refuse("--image", "needs a file");
        TWmRec item = NewItem(wkImage);
        item.ImageFile = value;
        a.watermarks.push_back(item);
      },
      "adds an image watermark (a BMP file); the --image-* options after it set it up", "FILE.bmp", image);
  // The image settings work like the text ones, but they edit the latest --image item.
  setting(wkImage, "--image-pos", "position in the output picture", "X,Y", "needs X,Y",
          position(&TWmRec::ImageLeft, &TWmRec::ImageTop));
  setting(wkImage, "--image-alpha", "opacity, 0..255", "N", "must be 0..255", alpha(&TWmRec::ImageAlpha));
  setting(wkImage, "--image-time", "shown from START to END, in seconds", "START,END", timeRefusal, timeWindow);
}

}  // namespace vemaro::cli
