#include "engine/core/MediaLoader.h"

#include "engine/core/EngineLogger.h"

#include <dlfcn.h>

#include <SDL_version.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

namespace vemaro {

namespace {

// How a row's run-time version is read: FFmpeg libraries answer an unsigned with
// the major version in its top bits, SDL fills a version record, the C run-time
// has no version to compare.
enum class TVersionKind { FFmpeg, SDL, None };

struct TLibraryItem {
  const char* name;          // "avcodec"
  const char* builtName;     // the library file the program was linked against
  const char* entryPoint;    // bound by name; also answers the version
  TVersionKind versionKind;
  int compiledMajor;         // from the headers the program was built against
};

#define VEMARO_STR2(x) #x
#define VEMARO_STR(x) VEMARO_STR2(x)
#define FFMPEG_SONAME(lib, major) "lib" lib ".so." VEMARO_STR(major)

constexpr std::array<TLibraryItem, 8> kLibraries = {{
    {"avcodec", FFMPEG_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), "avcodec_version", TVersionKind::FFmpeg,
     LIBAVCODEC_VERSION_MAJOR},
    {"avdevice", FFMPEG_SONAME("avdevice", LIBAVDEVICE_VERSION_MAJOR), "avdevice_version", TVersionKind::FFmpeg,
     LIBAVDEVICE_VERSION_MAJOR},
    {"avfilter", FFMPEG_SONAME("avfilter", LIBAVFILTER_VERSION_MAJOR), "avfilter_version", TVersionKind::FFmpeg,
     LIBAVFILTER_VERSION_MAJOR},
    {"avformat", FFMPEG_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), "avformat_version", TVersionKind::FFmpeg,
     LIBAVFORMAT_VERSION_MAJOR},
    {"avutil", FFMPEG_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), "avutil_version", TVersionKind::FFmpeg,
     LIBAVUTIL_VERSION_MAJOR},
    {"swscale", FFMPEG_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR), "swscale_version", TVersionKind::FFmpeg,
     LIBSWSCALE_VERSION_MAJOR},
    {"c", "libc.so.6", "fopen", TVersionKind::None, 0},
    {"SDL2", "libSDL2-2.0.so.0", "SDL_GetVersion", TVersionKind::SDL, SDL_MAJOR_VERSION},
}};

struct TLibraryStatus {
  std::string customFileName;
  void* handle = nullptr;
  bool bound = false;
};

std::string Format(const char* fmt, const std::string& a, const std::string& b) {
  int n = std::snprintf(nullptr, 0, fmt, a.c_str(), b.c_str());
  std::string out(size_t(n > 0 ? n : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, fmt, a.c_str(), b.c_str());
  return out;
}

std::string DlError() {
  const char* e = dlerror();
  return e ? e : "unknown error";
}

}  // namespace

std::recursive_mutex& CodecLock() {
  // Never destroyed: threads of other components may still take it during exit.
  static auto* lock = new std::recursive_mutex();
  return *lock;
}

struct TMediaLoader::Impl {
  mutable std::mutex lock;
  std::string libraryPath;
  std::string lastError;
  bool installLogger = true;
  std::array<TLibraryStatus, 8> status;

  std::string FileName(size_t row) const {
    const auto& custom = status[row].customFileName;
    return custom.empty() ? kLibraries[row].builtName : custom;
  }

  bool LoadRow(size_t row);
  void UnloadRow(size_t row);
  bool Bind(size_t row);
};

TMediaLoader::TMediaLoader() : impl_(new Impl) {
  CodecLock();  // created once, before any component can need it
}

TMediaLoader& TMediaLoader::Instance() {
  // One loader per process, created at first use and kept until the process ends.
  static TMediaLoader* loader = new TMediaLoader();
  return *loader;
}

std::string TMediaLoader::VersionMismatchText(int runtimeMajor, int compiledMajor) {
  if (runtimeMajor == compiledMajor) return {};
  return "run-time major version " + std::to_string(runtimeMajor) + " differs from version " +
         std::to_string(compiledMajor) + " the program was built against";
}

bool TMediaLoader::Impl::Bind(size_t row) {
  const TLibraryItem& item = kLibraries[row];
  dlerror();
  void* entry = dlsym(status[row].handle, item.entryPoint);
  if (!entry) {
    std::string detail = DlError();
    lastError = std::string("Load function ") + item.entryPoint + "@" + item.name + " error: " + detail;
    return false;
  }
  int runtimeMajor = item.compiledMajor;
  if (item.versionKind == TVersionKind::FFmpeg) {
    auto version = reinterpret_cast<unsigned (*)()>(entry);
    runtimeMajor = int(version() >> 16);
  } else if (item.versionKind == TVersionKind::SDL) {
    SDL_version linked{};
    reinterpret_cast<void (*)(SDL_version*)>(entry)(&linked);
    runtimeMajor = linked.major;
  }
  std::string mismatch = VersionMismatchText(runtimeMajor, item.compiledMajor);
  if (!mismatch.empty()) {
    lastError = Format("Load library %s error: %s", FileName(row), mismatch);
    return false;
  }
  return true;
}

bool TMediaLoader::Impl::LoadRow(size_t row) {
  TLibraryStatus& st = status[row];
  if (!st.handle) {
    namespace fs = std::filesystem;
    fs::path file = FileName(row);
    if (!file.has_parent_path() && !libraryPath.empty()) {
      std::error_code ec;
      fs::path inFolder = fs::path(libraryPath) / file;
      // A folder that does not hold the file (or does not exist) falls back to the
      // system's search, as for a name without folder.
      if (fs::is_regular_file(inFolder, ec)) file = inFolder;
    }
    st.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!st.handle) {
      lastError = Format("Load library %s error: %s", file.string(), DlError());
      return false;
    }
  }
  if (!st.bound) st.bound = Bind(row);
  if (!st.bound) {
    dlclose(st.handle);
    st.handle = nullptr;
    return false;
  }
  if (row == liAVUtil && installLogger) TEngineLogger::Instance().Install();
  if (row == liAVCodec) {
    // The SVT-AV1 library writes its notes straight to stderr, past the engine's log:
    // only its warnings and errors are let through, unless the user set SVT_LOG.
    ::setenv("SVT_LOG", "2", 0);
  }
  if (row == liAVDevice) {
    static std::once_flag devices;
    std::call_once(devices, [] { avdevice_register_all(); });
  }
  return true;
}

void TMediaLoader::Impl::UnloadRow(size_t row) {
  TLibraryStatus& st = status[row];
  st.bound = false;
  if (st.handle) {
    dlclose(st.handle);
    st.handle = nullptr;
  }
}

bool TMediaLoader::LoadLibraries(TLibrarySet rows) {
  std::lock_guard lk(impl_->lock);
  for (size_t row = 0; row < kLibraries.size(); ++row) {
    if (!(rows & LibBit(TLibraryIndex(row)))) continue;
    if (!impl_->LoadRow(row)) {
      for (size_t r = 0; r < kLibraries.size(); ++r)
        if (rows & LibBit(TLibraryIndex(r))) impl_->UnloadRow(r);
      return false;
    }
  }
  return true;
}

bool TMediaLoader::IsLoaded(TLibrarySet rows) const {
  std::lock_guard lk(impl_->lock);
  for (size_t row = 0; row < kLibraries.size(); ++row)
    if ((rows & LibBit(TLibraryIndex(row))) && !(impl_->status[row].handle && impl_->status[row].bound))
      return false;
  return true;
}

bool TMediaLoader::IsLibraryLoaded(TLibraryIndex row) const { return IsLoaded(LibBit(row)); }

void TMediaLoader::UnloadLibraries(TLibrarySet rows) {
  std::lock_guard lk(impl_->lock);
  for (size_t row = 0; row < kLibraries.size(); ++row)
    if (rows & LibBit(TLibraryIndex(row))) impl_->UnloadRow(row);
}

std::string TMediaLoader::LibraryPath() const {
  std::lock_guard lk(impl_->lock);
  return impl_->libraryPath;
}

void TMediaLoader::SetLibraryPath(const std::string& folder) {
  std::lock_guard lk(impl_->lock);
  impl_->libraryPath = folder;
}

std::string TMediaLoader::LastError() const {
  std::lock_guard lk(impl_->lock);
  return impl_->lastError;
}

bool TMediaLoader::InstallLogger() const {
  std::lock_guard lk(impl_->lock);
  return impl_->installLogger;
}

void TMediaLoader::SetInstallLogger(bool value) {
  std::lock_guard lk(impl_->lock);
  impl_->installLogger = value;
}

std::string TMediaLoader::LibraryFileName(TLibraryIndex row) const {
  std::lock_guard lk(impl_->lock);
  return impl_->FileName(size_t(row));
}

void TMediaLoader::SetCustomFileName(TLibraryIndex row, const std::string& fileName) {
  std::lock_guard lk(impl_->lock);
  impl_->status[size_t(row)].customFileName = fileName;
}

// ---- Names handed to FFmpeg ------------------------------------------------------

namespace {
constexpr const char kUnicodePrefix[] = "unicode:utf8:";
constexpr size_t kUnicodePrefixLen = sizeof kUnicodePrefix - 1;

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}
}  // namespace

bool IsUnicodeName(const std::string& text) {
  return text.size() > kUnicodePrefixLen && text.compare(0, kUnicodePrefixLen, kUnicodePrefix) == 0;
}

std::string ToFFmpegName(const std::string& name) {
  size_t colon = name.find(':');
  if (colon == std::string::npos || colon == 0) return name;
  std::string scheme = name.substr(0, colon);
  // Names of the network and stream protocols (and the unicode form itself) are URLs.
  static const std::string kUrlProtocols = ":unicode:stream:gopher:http:pipe:rtp:tcp:udp:";
  if (kUrlProtocols.find(":" + scheme + ":") != std::string::npos) return name;
  // "scheme://..." is a URL by its shape (https, rtmp, ...).
  if (name.compare(colon, 3, "://") == 0) return name;
  for (char c : scheme)
    if (!IsSchemeChar(c)) return name;  // FFmpeg takes the whole text as a file name
  // FFmpeg would read the text before the colon as a protocol name: hand the file
  // over in the form the media layer opens itself.
  return kUnicodePrefix + name;
}

std::string FromFFmpegName(const std::string& text) {
  if (!IsUnicodeName(text)) return text;
  // Everything up to and including the second ":" is the form's prefix.
  return text.substr(kUnicodePrefixLen);
}

}  // namespace vemaro
