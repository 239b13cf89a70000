/*
 * Builds the list of openable extensions from the linked libavformat. Each registered demuxer that
 * declares a comma-separated extension list and is not in kLeftOut adds its entries, lower-cased.
 * kProbedTypes then adds extensions for content-probing demuxers, each only when that demuxer is
 * in the build. A std::set gathers both, so the result is sorted and free of duplicates.
 */
#include "engine/core/DemuxerExtensions.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vemaro {

namespace {

// Demuxers whose files are left out: subtitles, captions and text shown as pictures,
// and raw pictures, which cannot be opened without being told their size.
constexpr std::string_view kLeftOut[] = {
    "aqtitle", "ass",   "jacosub", "lrc",  "mcc",      "microdvd", "mpl2",  "mpsub",     "pjs",
    "realtext", "sami", "scc",     "srt",  "stl",      "subviewer", "subviewer1", "sup", "tty",
    "vobsub",  "vplayer", "webvtt", "rawvideo", "bitpacked", "v210", "v210x",
};

// Common extensions of files that a demuxer recognises by their contents only.
struct TProbedType {
  const char* extension;
  const char* demuxer;
};
constexpr TProbedType kProbedTypes[] = {
    {"wav", "wav"},       {"w64", "w64"},       {"asf", "asf"},       {"wmv", "asf"},      {"wma", "asf"},
    {"mpg", "mpeg"},      {"mpeg", "mpeg"},     {"vob", "mpeg"},      {"dat", "mpeg"},     {"mpv", "mpegvideo"},
    {"m1v", "mpegvideo"}, {"m2v", "mpegvideo"}, {"ts", "mpegts"},     {"tp", "mpegts"},    {"mts", "mpegts"},
    {"m2ts", "mpegts"},   {"m2t", "mpegts"},    {"rm", "rm"},         {"rmvb", "rm"},      {"ra", "rm"},
    {"ogv", "ogg"},       {"oga", "ogg"},       {"ogm", "ogg"},       {"opus", "ogg"},     {"spx", "ogg"},
    {"qt", "mov"},        {"swf", "swf"},       {"nsv", "nsv"},       {"gif", "gif"},      {"wv", "wv"},
    {"aif", "aiff"},      {"aiff", "aiff"},     {"aifc", "aiff"},     {"amr", "amr"},      {"au", "au"},
    {"caf", "caf"},       {"ivf", "ivf"},       {"mxf", "mxf"},       {"bik", "bink"},     {"smk", "smk"},
};

// Linear search by exact, case-sensitive demuxer name.
bool LeftOut(const char* name) {
  return std::find(std::begin(kLeftOut), std::end(kLeftOut), std::string_view(name)) != std::end(kLeftOut);
}

}  // namespace

std::vector<std::string> DemuxableExtensions() {
  std::set<std::string> found;
  void* it = nullptr;
  while (const AVInputFormat* format = av_demuxer_iterate(&it)) {
    // Demuxers with no declared extensions are the probing ones; they are reached only through
    // kProbedTypes below.
    if (!format->extensions || LeftOut(format->name)) continue;
    const std::string_view list(format->extensions);
    // The test is <= so that the item after the last comma is read: for "mp4,m4a" start goes 0,
    // then 4, then 8, which is past size 7, and the loop ends.
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(',', start);
      if (end == std::string_view::npos) end = list.size();
      std::string extension(list.substr(start, end - start));
      std::transform(extension.begin(), extension.end(), extension.begin(),
                     [](unsigned char c) { return char(std::tolower(c)); });
      // Empty items from ",," or a trailing comma are dropped.
      if (!extension.empty()) found.insert(std::move(extension));
      start = end + 1;
    }
  }
  // av_find_input_format returns null for a demuxer not compiled in, so that demuxer's extensions
  // stay out.
  for (const TProbedType& type : kProbedTypes)
    if (av_find_input_format(type.demuxer)) found.insert(type.extension);
  return {found.begin(), found.end()};
}

}  // namespace vemaro
