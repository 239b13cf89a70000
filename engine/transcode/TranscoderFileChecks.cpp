// What the file system says while a conversion runs: files that went away since they
// were opened, and read, write and close errors, each said in words with its file.
#include <sys/stat.h>

#include <cerrno>

#include "engine/core/MediaErrors.h"
#include "engine/core/MediaException.h"
#include "engine/core/MediaIO.h"
#include "engine/transcode/OutputFiles.h"
#include "engine/transcode/Transcoder.h"

namespace vemaro {

namespace {

std::string ShownName(const std::string& mediaName) { return LocalFilePath(mediaName).value_or(mediaName); }

// Errors that come from the file or its storage rather than from the media data.
bool IsFileSystemError(int code) {
  for (int e : {ENOSPC, EDQUOT, EFBIG, EIO, EROFS, EACCES, EPERM, ENOENT, ENOTDIR, ESTALE, ENXIO, ENODEV})
    if (code == AVERROR(e)) return true;
  return false;
}

// The I/O error an AVIOContext holds, 0 when none (the end of a file is none).
int IoError(const AVIOContext* pb) { return pb && pb->error < 0 && pb->error != AVERROR_EOF ? pb->error : 0; }

// Throws when a local file is gone from its name.
void CheckExists(const std::string& mediaName) {
  const auto path = LocalFilePath(mediaName);
  struct stat st;
  if (path && ::stat(path->c_str(), &st) != 0) throw MediaException(FileErrorText(AVERROR(errno), *path));
}

}  // namespace

void TCustomTranscoder::CheckFilesInPlace() const {
  for (const TInputFile& in : inputs_) {
    // Generated sources and file patterns read no one file of that name.
    if (in.ctx && in.ctx->iformat && (in.ctx->iformat->flags & AVFMT_NOFILE)) continue;
    CheckExists(in.name);
  }
  for (const TOutputFile& of : outputs_)
    if (of.fileOpened) CheckExists(of.name);
}

void TCustomTranscoder::CloseOutputFiles() {
  for (TOutputFile& of : outputs_) {
    if (!of.ctx || !of.fileOpened) continue;
    const int ret = CloseMediaOutput(of.ctx.get());
    if (ret < 0) throw MediaException(FileErrorText(ret, ShownName(of.name)));
    // A file removed while it was written (or its folder) holds nothing now.
    CheckExists(of.name);
  }
}

std::string TCustomTranscoder::OutputWriteFailure(const TOutputFile& of, int code,
                                                  const std::string& otherwise) const {
  const int io = of.ctx ? IoError(of.ctx->pb) : 0;
  if (io < 0) return FileErrorText(io, ShownName(of.name));
  if (IsFileSystemError(code)) return FileErrorText(code, ShownName(of.name));
  return otherwise;
}

void TCustomTranscoder::CheckReadFailure(const TInputFile& file, int code) const {
  // Only the file's own I/O error counts: a code a demuxer returns for damaged data
  // (even an errno such as EIO) ends the input as before.
  const int io = code < 0 ? IoError(file.ctx ? file.ctx->pb : nullptr) : 0;
  if (io < 0) throw MediaException(FileErrorText(io, ShownName(file.name)));
}

}  // namespace vemaro
