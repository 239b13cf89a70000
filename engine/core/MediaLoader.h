#pragma once
// The media library binding. FFmpeg and SDL are linked at build time; the loader
// keeps the contract the rest of the layer relies on: the table of library rows, one
// place that initialises the media layer once per process, installs the engine
// logger, and owns the process-wide codec lock. A row "fails to load" when the
// run-time library's major version differs from the headers the program was built
// against ("Load library %s error: %s").
#include <cstdint>
#include <mutex>
#include <string>

namespace vemaro {

enum TLibraryIndex {
  liAVCodec = 0,
  liAVDevice = 1,
  liAVFilter = 2,
  liAVFormat = 3,
  liAVUtil = 4,
  liSwScale = 5,
  liCRT = 6,  // the C run-time ("msvcrt" of the original table)
  liSDL = 7,
};

// A set of rows as a bit mask: bit i stands for row i.
using TLibrarySet = uint32_t;
constexpr TLibrarySet LibBit(TLibraryIndex i) { return TLibrarySet(1) << unsigned(i); }
// The rows the converter and the probe load: 0, 2, 3, 4, 5, 6.
constexpr TLibrarySet kConverterLibraries = LibBit(liAVCodec) | LibBit(liAVFilter) | LibBit(liAVFormat) |
                                            LibBit(liAVUtil) | LibBit(liSwScale) | LibBit(liCRT);
constexpr TLibrarySet kAllLibraries = 0xFF;

// The process-wide codec lock: serialises every codec open and close and every
// stream-information read across transcoders, probes and players.
std::recursive_mutex& CodecLock();

class TMediaLoader {
 public:
  static TMediaLoader& Instance();

  bool LoadLibraries(TLibrarySet rows);
  bool IsLoaded(TLibrarySet rows) const;
  bool IsLibraryLoaded(TLibraryIndex row) const;
  void UnloadLibraries(TLibrarySet rows);

  std::string LibraryPath() const;
  void SetLibraryPath(const std::string& folder);
  std::string LastError() const;
  bool InstallLogger() const;
  void SetInstallLogger(bool value);

  // The library file of a row: the custom name when one is set (it replaces the
  // built name "lib<name>.so.<major>"), else the built name.
  std::string LibraryFileName(TLibraryIndex row) const;
  // Sets (or, with "", clears) a row's custom file name; takes effect at its next load.
  void SetCustomFileName(TLibraryIndex row, const std::string& fileName);

  // The error detail of a version check: empty when the run-time major version
  // matches the one the program was built against.
  static std::string VersionMismatchText(int runtimeMajor, int compiledMajor);

 private:
  TMediaLoader();
  struct Impl;
  Impl* impl_;
};

// Names handed to FFmpeg. On Linux names are UTF-8 already: a plain name passes on
// unchanged and "unicode:utf8:" + UTF-8 name remains a valid way to name a file.
// A name that FFmpeg would read as a URL of some other protocol (a ":" whose prefix
// is not one of the known network protocols, such as "clip:1.mp4") is handed over in
// the "unicode:utf8:" form so it still names the file.
std::string ToFFmpegName(const std::string& name);
// "unicode:utf8:NAME" -> NAME; any other text unchanged.
std::string FromFFmpegName(const std::string& text);
// True when text has the "unicode:utf8:" form.
bool IsUnicodeName(const std::string& text);

}  // namespace vemaro
