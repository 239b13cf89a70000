#include "engine/core/MediaIO.h"

#include "engine/core/MediaLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavutil/mem.h>
}

namespace vemaro {

namespace {

constexpr int kBufferSize = 64 * 1024;

// The file behind a "unicode:utf8:" name: a descriptor served to FFmpeg through an
// AVIOContext of our own.
struct TFileHandle {
  int fd = -1;
};

int FileRead(void* opaque, uint8_t* buf, int size) {
  auto* f = static_cast<TFileHandle*>(opaque);
  for (;;) {
    ssize_t n = ::read(f->fd, buf, size_t(size));
    if (n > 0) return int(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int FileWrite(void* opaque, uint8_t* buf, int size) {
  auto* f = static_cast<TFileHandle*>(opaque);
  int done = 0;
  while (done < size) {
    ssize_t n = ::write(f->fd, buf + done, size_t(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    done += int(n);
  }
  return done;
}

int64_t FileSeek(void* opaque, int64_t offset, int whence) {
  auto* f = static_cast<TFileHandle*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st;
    if (::fstat(f->fd, &st) != 0) return AVERROR(errno);
    return int64_t(st.st_size);
  }
  off_t pos = ::lseek(f->fd, off_t(offset), whence & ~AVSEEK_FORCE);
  return pos < 0 ? AVERROR(errno) : int64_t(pos);
}

bool IsOwnIO(const AVIOContext* pb) {
  return pb && (pb->read_packet == &FileRead || pb->write_packet == &FileWrite);
}

// Opens the file a "unicode:utf8:" name stands for. Reading needs an existing file
// that is not a folder; writing creates or truncates it.
int OpenFileIO(const std::string& name, bool forWriting, AVIOContext** pb) {
  *pb = nullptr;
  const std::string path = FromFFmpegName(name);
  int flags = forWriting ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return AVERROR(errno);
  struct stat st;
  int statError = ::fstat(fd, &st) != 0 ? AVERROR(errno) : S_ISDIR(st.st_mode) ? AVERROR(EISDIR) : 0;
  if (statError < 0) {
    ::close(fd);
    return statError;
  }
  auto* handle = new TFileHandle{fd};
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferSize, forWriting ? 1 : 0, handle,
                                                forWriting ? nullptr : &FileRead,
                                                forWriting ? &FileWrite : nullptr, &FileSeek)
                           : nullptr;
  if (!io) {
    av_free(buffer);
    ::close(fd);
    delete handle;
    return AVERROR(ENOMEM);
  }
  *pb = io;
  return 0;
}

// Frees an AVIOContext made by OpenFileIO and closes its file. Returns 0 or the
// error of the last write or of closing the file.
int CloseFileIO(AVIOContext** pb) {
  if (!*pb) return 0;
  AVIOContext* io = *pb;
  if (io->write_flag) avio_flush(io);
  int err = io->error;
  auto* handle = static_cast<TFileHandle*>(io->opaque);
  if (::close(handle->fd) != 0 && err == 0) err = AVERROR(errno);
  delete handle;
  av_freep(&io->buffer);
  avio_context_free(pb);
  return err;
}

}  // namespace

int OpenMediaInput(AVFormatContext** ctx, const std::string& name, const AVInputFormat* format,
                   AVDictionary** options) {
  if (!IsUnicodeName(name)) return avformat_open_input(ctx, name.c_str(), format, options);

  AVIOContext* pb = nullptr;
  int err = OpenFileIO(name, false, &pb);
  if (err < 0) {
    avformat_free_context(*ctx);  // as avformat_open_input does with a context it was given
    *ctx = nullptr;
    return err;
  }
  if (!*ctx) *ctx = avformat_alloc_context();
  if (!*ctx) {
    CloseFileIO(&pb);
    return AVERROR(ENOMEM);
  }
  (*ctx)->pb = pb;
  (*ctx)->flags |= AVFMT_FLAG_CUSTOM_IO;
  err = avformat_open_input(ctx, name.c_str(), format, options);
  if (err < 0) CloseFileIO(&pb);  // the context is gone, the custom I/O is ours to free
  return err;
}

void CloseMediaInput(AVFormatContext** ctx) {
  if (!ctx || !*ctx) return;
  AVIOContext* pb = IsOwnIO((*ctx)->pb) ? (*ctx)->pb : nullptr;
  avformat_close_input(ctx);
  CloseFileIO(&pb);
}

int OpenMediaOutput(AVFormatContext* ctx, const std::string& name, AVDictionary** options) {
  if (!IsUnicodeName(name))
    return avio_open2(&ctx->pb, name.c_str(), AVIO_FLAG_WRITE, &ctx->interrupt_callback, options);
  return OpenFileIO(name, true, &ctx->pb);
}

int CloseMediaOutput(AVFormatContext* ctx) {
  if (!ctx || !ctx->pb) return 0;
  if (IsOwnIO(ctx->pb)) return CloseFileIO(&ctx->pb);
  return avio_closep(&ctx->pb);
}

int64_t MediaFileSize(const std::string& name) {
  struct stat st;
  if (::stat(FromFFmpegName(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

}  // namespace vemaro
