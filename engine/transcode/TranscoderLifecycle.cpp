// Creating, resetting, running and cleaning up a transcoder.
#include <cstdio>
#include <filesystem>

#include "engine/transcode/Transcoder.h"
#include "engine/transcode/TranscoderTexts.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaException.h"
#include "engine/core/MediaIO.h"
#include "engine/core/MediaLoader.h"

extern "C" {
#include <libavutil/time.h>
}

namespace vemaro {

TCustomTranscoder::TCustomTranscoder() : options_(this) {}

TCustomTranscoder::~TCustomTranscoder() {
  RequestStop();
  try {
    CloseOpenCodecs();
    CleanUp();
  } catch (...) {
  }
}

void TCustomTranscoder::Reset() {
  CloseOpenCodecs();
  CleanUp();
  options_.RestoreDefaults();
  join_ = false;
  running_ = false;
  stopRequested_ = false;
  finished_ = false;
  terminated_ = false;
  error_ = false;
  errorText_.clear();
  exceptionText_.clear();
  totalDuration_ = -1;
  inputFrameAspect_ = -1.0;
  inputFrameWidth_ = inputFrameHeight_ = 0;
}

TTranscodeResult TCustomTranscoder::Result() const {
  if (!terminated_) return TTranscodeResult::NotRun;
  if (error_) return TTranscodeResult::Failed;
  return finished_ ? TTranscodeResult::Finished : TTranscodeResult::Stopped;
}

AVFormatContext* TCustomTranscoder::InputContext(int index) const {
  return index >= 0 && index < int(inputs_.size()) ? inputs_[index].ctx : nullptr;
}

const AVFormatContext* TCustomTranscoder::InputFile(int index) const { return InputContext(index); }

void TCustomTranscoder::AddVideoHook(const std::string& args) { videoHooks_.Add(args); }

void TCustomTranscoder::Fail(const std::string& message) {
  TEngineLogger::Instance().Log(this, llQuiet, message);
  error_ = true;
  exceptionText_ = message;
}

void TCustomTranscoder::Run() {
  if (running_ || terminated_) return;
  const char* missing = nullptr;
  if (outputs_.empty())
    missing = "At least one output file must be specified";
  else if (inputs_.empty())
    missing = "At least one input file must be specified";
  if (missing) {
    try {
      CleanUp();
    } catch (const std::exception& e) {
      TEngineLogger::Instance().Log(this, llQuiet, e.what());
    }
    Fail(missing);
    TerminateStep();
    return;
  }
  running_ = true;
  stopRequested_ = stopRequested_.load();  // a stop requested before the start still counts
  finished_ = false;
  terminated_ = false;
  WorkerBody();
}

void TCustomTranscoder::WorkerBody() {
  finished_ = false;
  // Each step catches its own failure so the next one still runs.
  try {
    Prepare();
    Loop();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  try {
    CloseOpenCodecs();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  try {
    CleanUp();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  TerminateStep();
}

void TCustomTranscoder::TerminateWithoutRunning() {
  if (running_ || terminated_) return;
  TerminateStep();
}

void TCustomTranscoder::TerminateStep() {
  running_ = false;
  terminated_ = true;
  if (onTerminate_) {
    try {
      onTerminate_();
    } catch (const std::exception& e) {
      TEngineLogger::Instance().Log(this, llQuiet, e.what());
    }
  }
}

void TCustomTranscoder::CloseOpenCodecs() {
  std::lock_guard lock(CodecLock());
  for (auto& ost : ost_) {
    if (ost.enc) {
      av_freep(&ost.enc->stats_in);
      avcodec_free_context(&ost.enc);
    }
    ost.encoderOpen = false;
  }
  for (auto& ist : ist_)
    if (ist.dec) avcodec_free_context(&ist.dec);
}

void TCustomTranscoder::CleanUp() {
  videoHooks_.Clear();
  for (auto& ost : ost_) {
    ost.filter.reset();
    swr_free(&ost.swr);
    if (ost.fifo) av_audio_fifo_free(ost.fifo);
    ost.fifo = nullptr;
    av_frame_free(&ost.audioFrame);
    if (ost.convertBuffer) av_freep(&ost.convertBuffer[0]);
    av_freep(&ost.convertBuffer);
    for (auto*& bsf : ost.bitstreamFilters) av_bsf_free(&bsf);
    ost.bitstreamFilters.clear();
    if (ost.passLog) std::fclose(ost.passLog);
    ost.passLog = nullptr;
  }
  CloseOpenCodecs();
  ost_.clear();
  for (auto& of : outputs_) {
    if (of.joinSlot || !of.ctx) continue;
    if (of.fileOpened) CloseMediaOutput(of.ctx);
    avformat_free_context(of.ctx);
    of.ctx = nullptr;
    // An output nothing was written to, or only the headers of a run that converted
    // nothing, is removed.
    if (of.fileOpened && (discardOutputs_ || MediaFileSize(of.name) == 0)) {
      std::error_code ec;
      std::filesystem::remove(std::filesystem::u8path(FromFFmpegName(of.name)), ec);
    }
  }
  outputs_.clear();
  for (auto& in : inputs_) CloseMediaInput(&in.ctx);
  inputs_.clear();
  ist_.clear();
  if (vstats_) std::fclose(vstats_);
  vstats_ = nullptr;
  discardOutputs_ = false;
  lastDecodeError_.clear();
  av_frame_free(&decoded_);
  av_frame_free(&filtered_);
  av_packet_free(&encoded_);
}

}  // namespace vemaro
