#pragma once
// Opening media files by name, including the "unicode:utf8:" form, which FFmpeg's
// own protocols do not know: such names are served by a file-backed AVIOContext.
// Every input and output of the engine, the probe and the player opens through here.
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vemaro {

// avformat_open_input for name; *ctx is allocated here. Returns 0 or an AVERROR.
// On failure *ctx is freed and null.
int OpenMediaInput(AVFormatContext** ctx, const std::string& name, const AVInputFormat* format,
                   AVDictionary** options);
// Closes an input opened by OpenMediaInput (and its custom I/O, if any); sets *ctx null.
void CloseMediaInput(AVFormatContext** ctx);

// An input opened by OpenMediaInput, closed by CloseMediaInput when the handle goes.
struct MediaInputCloser {
  void operator()(AVFormatContext* ctx) const { CloseMediaInput(&ctx); }
};
using MediaInputPtr = std::unique_ptr<AVFormatContext, MediaInputCloser>;

// Opens ctx->pb for writing to name (avio_open2 or the custom I/O). Returns 0 or an AVERROR.
int OpenMediaOutput(AVFormatContext* ctx, const std::string& name, AVDictionary** options);
// Closes ctx->pb opened by OpenMediaOutput (flushing what is buffered) and sets it
// null. Returns 0 or the error of the last write or of closing the file.
int CloseMediaOutput(AVFormatContext* ctx);
// An output context whose file (when one was opened) is closed and which is then
// freed when the handle goes.
struct MediaOutputCloser {
  void operator()(AVFormatContext* ctx) const {
    CloseMediaOutput(ctx);
    avformat_free_context(ctx);
  }
};
using MediaOutputPtr = std::unique_ptr<AVFormatContext, MediaOutputCloser>;

// The file size for a name in either form; -1 when it cannot be read.
int64_t MediaFileSize(const std::string& name);

}  // namespace vemaro
