/*
 * Resolves media names to local paths through FFmpeg's protocol lookup, compares two names by
 * normalised path and then by device and inode, and creates an output with an exclusive open so
 * the caller learns whether this run made the file.
 */
#include "engine/transcode/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string_view>

#include "engine/core/MediaLoader.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace vemaro {

std::optional<std::string> LocalFilePath(const std::string& mediaName) {
  const std::string ffName = ToFFmpegName(mediaName);
  if (IsUnicodeName(ffName)) return FromFFmpegName(ffName);
  // A name that FFmpeg gives to another protocol, or to none, has no local file.
  const char* protocol = avio_find_protocol_name(ffName.c_str());
  if (!protocol || std::strcmp(protocol, "file") != 0) return std::nullopt;
  // FFmpeg's file protocol takes an optional "file:" in front of the path.
  constexpr std::string_view kFilePrefix = "file:";
  if (ffName.compare(0, kFilePrefix.size(), kFilePrefix) == 0) return ffName.substr(kFilePrefix.size());
  return ffName;
}

bool IsSameLocalFile(const std::string& a, const std::string& b) {
  const auto pathA = LocalFilePath(a), pathB = LocalFilePath(b);
  if (!pathA || !pathB) return false;
  std::error_code ec;
  const auto normalA = std::filesystem::absolute(*pathA, ec).lexically_normal();
  const auto normalB = std::filesystem::absolute(*pathB, ec).lexically_normal();
  // Equal normal paths settle it; otherwise stat compares device and inode, which fails for a file
  // not yet there.
  if (!ec && normalA == normalB) return true;
  struct stat statA, statB;
  return ::stat(pathA->c_str(), &statA) == 0 && ::stat(pathB->c_str(), &statB) == 0 &&
         statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
}

bool CreateOutputFileIfNew(const std::string& path) {
  // O_EXCL with O_CREAT fails when the name exists, a dangling link included, so true means this
  // call made it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace vemaro
