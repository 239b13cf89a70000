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
  phase_ = TRunPhase::Ready;
  outcome_ = TTranscodeResult::NotRun;
  stopRequested_ = false;
  errorText_.clear();
  exceptionText_.clear();
  totalDuration_ = -1;
  inputFrameAspect_ = -1.0;
  inputFrameWidth_ = inputFrameHeight_ = 0;
}

TTranscodeResult TCustomTranscoder::Result() const {
  return phase_ == TRunPhase::Ended ? outcome_ : TTranscodeResult::NotRun;
}

AVFormatContext* TCustomTranscoder::InputContext(int index) const {
  return index >= 0 && index < int(inputs_.size()) ? inputs_[index].ctx.get() : nullptr;
}

const AVFormatContext* TCustomTranscoder::InputFile(int index) const { return InputContext(index); }

void TCustomTranscoder::AddVideoHook(const std::string& args) { videoHooks_.Add(args); }

void TCustomTranscoder::Fail(const std::string& message) {
  TEngineLogger::Instance().Log(this, llQuiet, message);
  outcome_ = TTranscodeResult::Failed;
  exceptionText_ = message;
}

void TCustomTranscoder::Run() {
  if (phase_ != TRunPhase::Ready) return;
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
  // A stop requested before the start still counts.
  phase_ = TRunPhase::Running;
  outcome_ = TTranscodeResult::Stopped;  // until the loop reaches the end
  WorkerBody();
}

void TCustomTranscoder::WorkerBody() {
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
  if (phase_ != TRunPhase::Ready) return;
  outcome_ = TTranscodeResult::Stopped;
  TerminateStep();
}

void TCustomTranscoder::TerminateStep() {
  phase_ = TRunPhase::Ended;
  if (onTerminate_) {
    try {
      onTerminate_();
    } catch (const std::exception& e) {
      TEngineLogger::Instance().Log(this, llQuiet, e.what());
    }
  }
}

// Codec contexts are opened and closed under the process-wide codec lock.
void TCustomTranscoder::CloseOpenCodecs() {
  std::lock_guard lock(CodecLock());
  for (auto& ost : ost_) {
    ost.enc.reset();
    ost.encoderOpen = false;
  }
  for (auto& ist : ist_) ist.dec.reset();
}

void TCustomTranscoder::CleanUp() {
  videoHooks_.Clear();
  CloseOpenCodecs();
  ost_.clear();
  for (auto& of : outputs_) {
    if (!of.ctx) continue;
    of.ctx.reset();  // closes the file
    // An output nothing was written to, only the headers of a run that converted
    // nothing, or the part written by a run that failed, is removed when this run
    // created it: a file that existed before (an overwrite the caller asked for) is
    // never deleted.
    if (of.fileOpened && of.createdHere && (discardOutputs_ || outcome_ == TTranscodeResult::Failed || MediaFileSize(of.name) == 0)) {
      std::error_code ec;
      std::filesystem::remove(std::filesystem::u8path(FromFFmpegName(of.name)), ec);
    }
  }
  outputs_.clear();
  inputs_.clear();
  ist_.clear();
  vstats_.reset();
  discardOutputs_ = false;
  lastDecodeError_.clear();
  decoded_.reset();
  filtered_.reset();
  encoded_.reset();
}

}  // namespace vemaro
