#pragma once
// TCustomTranscoder: one conversion of one or more input files into one or more output
// files. Set-up (reset, options, OpenInput, OpenOutput) happens in the owner's thread;
// Run() then prepares the streams, runs the packet loop, flushes, writes the trailers
// and cleans up in the calling thread (the converter component calls it on its worker
// thread, vemaro-cli in its main thread). With more than one thread (CodecThreads),
// reading and decoding run ahead on a thread of their own that Run() starts and joins;
// every handler below is still called on the calling thread.
//
// Interface for the owner, all optional and set before Run():
//  - SetProgressHandler: TProgressInfo reports at most once per progress interval
//    (SetProgressInterval, microseconds, default 500000) and once after the loop.
//  - SetFrameHook: every decoded video frame, before filtering and encoding (as the
//    decoder gave it: a hook that paints makes it writable first).
//  - SetEncodedFrameObserver: every video frame handed to an encoder (for previews).
//  - SetPauseGate: called between packets; blocking there pauses the conversion.
//  - SetTerminateHandler: called once when the conversion has ended (also when it
//    failed before starting), after the outputs were closed.
//  - RequestStop (any thread): the loop ends at the next packet; decoders and
//    encoders are still flushed and the trailers written, so the outputs are valid.
// The result afterwards: Result() (Finished / Stopped / Failed) and ExceptionText().
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/options/OptionState.h"
#include "engine/transcode/DecodedQueue.h"
#include "engine/transcode/TranscoderEvents.h"
#include "engine/transcode/TranscoderStreams.h"
#include "engine/transcode/VHookModule.h"

namespace vemaro {

class TCustomTranscoder : public IOptionHost {
 public:
  TCustomTranscoder();
  ~TCustomTranscoder() override;
  TCustomTranscoder(const TCustomTranscoder&) = delete;
  TCustomTranscoder& operator=(const TCustomTranscoder&) = delete;

  // ---- set-up (owner's thread) ----
  // Releases everything of a previous run, restores every option default, clears the
  // flags; TotalDuration() becomes -1.
  void Reset();
  TOptionState& Options() { return options_; }
  const TOptionState& Options() const { return options_; }
  // Opens an input with the current options. False with ErrorText() set on failure;
  // throws MediaException for "Unknown input format: ..." and similar set-up faults.
  bool OpenInput(const std::string& fileName);
  // Opens an output and creates its streams. Returns the output count, or -1 with
  // ErrorText() set.
  int OpenOutput(const std::string& fileName, bool join);

  // ---- running ----
  // Runs the whole conversion in the calling thread and then the terminate step.
  // Nothing happens when it is running or has terminated already.
  void Run();
  // The terminate step alone, for a transcoder stopped before it ran.
  void TerminateWithoutRunning();
  // Thread-safe. The loop ends at its next packet.
  void RequestStop() { stopRequested_.store(true, std::memory_order_relaxed); }
  bool StopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }

  void SetProgressInterval(int64_t microseconds) { progressInterval_ = microseconds; }
  int64_t ProgressInterval() const { return progressInterval_; }
  void SetProgressHandler(TProgressHandler handler) { onProgress_ = std::move(handler); }
  void SetFrameHook(TFrameHook hook) { frameHook_ = std::move(hook); }
  bool HasFrameHook() const { return bool(frameHook_); }
  void SetEncodedFrameObserver(TEncodedFrameObserver observer) { onEncodedFrame_ = std::move(observer); }
  bool HasEncodedFrameObserver() const { return bool(onEncodedFrame_); }
  void SetPauseGate(TPauseGate gate) { pauseGate_ = std::move(gate); }
  // Threads of the codecs and filters when the options do not say ("threads"): N, or
  // 0 for as many as suit the machine. More than one also reads and decodes on a
  // thread of its own, ahead of the output side. Default 1; kept by Reset.
  void SetDefaultThreadCount(int threads) { defaultThreads_ = threads; }
  // The thread count in effect: the option's when given, else the default.
  int CodecThreads() const { return options_.ThreadCountGiven ? options_.ThreadCount : defaultThreads_; }
  void SetTerminateHandler(std::function<void()> handler) { onTerminate_ = std::move(handler); }

  // ---- state ----
  // NotRun until the terminate step; then how the run ended. Read it in the
  // terminate handler or after Run() returned.
  TTranscodeResult Result() const;
  const std::string& ErrorText() const { return errorText_; }          // last set-up failure
  const std::string& ExceptionText() const { return exceptionText_; }  // what ended the run
  int InputCount() const { return int(inputs_.size()); }
  int OutputCount() const { return int(outputs_.size()); }
  AVFormatContext* InputContext(int index) const;
  int64_t TotalDuration() const { return totalDuration_; }
  // The status line of the last progress report ("frame=... size=... time=...").
  const std::string& LastStatusLine() const { return lastStatusLine_; }
  // Decoded video frames so far (the hook's frame counter).
  int DecodedVideoFrames() const { return decodedVideoFrames_; }

  // ---- IOptionHost ----
  int InputFileCount() const override { return int(inputs_.size()); }
  const AVFormatContext* InputFile(int index) const override;
  void NewOutputStream(AVMediaType type) override;
  void AddVideoHook(const std::string& args) override;
  void RecordingTimeSet(int64_t recordingTime) override { totalDuration_ = recordingTime; }

 protected:
  // True while previews of the encoded frames are asked for (the converter's task
  // answers from its preview flags). A video stream copy is refused then, as it has
  // no frames to show; an encoded-frame observer alone does not refuse it.
  virtual bool PreviewsWanted() const { return false; }
  // The verbose level of this transcoder ("v").
  int Verbose() const { return options_.Verbose; }

 private:
  // lifecycle (TranscoderLifecycle.cpp)
  void WorkerBody();
  void TerminateStep();
  void CleanUp();
  void CloseOpenCodecs();
  void Fail(const std::string& message);
  // output streams (TranscoderOutputStreams.cpp)
  void CreateOutputStream(int fileIndex, AVMediaType type, int listedSource = -1);
  // The streams of the options' stream list, in order (TOutputOptions::Streams); video
  // and audio only when the output takes that kind.
  void CreateListedStreams(int fileIndex, bool takesVideo, bool takesAudio);
  // A subtitle stream for input stream record `source`, kept, converted or left out
  // (logged) as the container allows.
  void CreateSubtitleFor(int fileIndex, int source);
  // The input stream record of picture subtitles to burn in; throws MediaException when
  // the stream is missing or holds no picture subtitles.
  int BurnSourceRecord(const TSourceStream& s) const;
  void CreateVideoStream(TOutputStream& ost, AVFormatContext* oc);
  void CreateAudioStream(TOutputStream& ost, AVFormatContext* oc);
  void CreateSubtitleStream(TOutputStream& ost, AVFormatContext* oc);
  // preparation (TranscoderPrepare.cpp, TranscoderStreamMapping.cpp)
  void Prepare();
  void MapStreams();
  void SetCopyParameters(TOutputStream& ost);
  void SetEncodeParameters(TOutputStream& ost);
  void SetUpTwoPass(TOutputStream& ost, int globalIndex);
  // Measures the sound of every audio stream to be normalised and sets its filter chain.
  void PlanLoudness();
  void OpenEncoders();
  void OpenBitstreamFilters(TOutputStream& ost);
  void OpenDecoders();
  void OpenDecoder(TInputStream& ist);
  void CopyMetadataMaps();
  void CopyChapters();
  void WriteHeaders();
  void LogStreamMapping();
  // files on disk (TranscoderFileChecks.cpp)
  // Fails when a local input or output no longer exists under its name (removed, or
  // its folder removed, since it was opened).
  void CheckFilesInPlace() const;
  // Closes every output file, failing with the first write or close error in words.
  void CloseOutputFiles();
  // The text of a failed write to an output: its I/O error in words with the file when
  // the file system refused, else `otherwise`.
  std::string OutputWriteFailure(const TOutputFile& of, int code, const std::string& otherwise) const;
  // Fails with the input's read error in words when its file system refused (a read
  // that ended the file or met bad data is no such failure).
  void CheckReadFailure(const TInputFile& file, int code) const;
  void BuildVideoFilter(TOutputStream& ost, int width, int height, AVPixelFormat format);
  void CopyDisplayMatrix(const TInputStream& ist, TOutputStream& ost);
  // loop (TranscodeLoop.cpp)
  void Loop();
  void RunPipelined();
  void ReadAndDecode();
  int ChooseInputFile(bool& leave);
  bool ProcessPacket(TInputStream& ist, AVPacket* pkt);
  // A decoded frame, a packet to copy or a subtitle: handled at once, or queued for
  // the output side of a pipelined run.
  void Emit(TDecodedKind kind, TInputStream& ist, AVFrame* frame, const AVPacket* pkt, AVSubtitle* sub);
  void HandleDecoded(TDecodedItem& item);
  void Handle(TDecodedKind kind, TInputStream& ist, AVFrame* frame, const AVPacket* pkt, AVSubtitle* sub);
  void DrainEncoders();
  bool OutputLimitReached() const;
  void ReportWhenDue(int fileIndex);
  bool WithinStartTime(int64_t pts) const;
  bool AnythingConverted() const;
  void NoteDecodeError(const TInputStream& ist, int code);
  // paths (TranscoderVideoPath.cpp, TranscoderAudioPath.cpp, TranscoderStreamCopy.cpp)
  void HandleVideoFrame(TInputStream& ist, AVFrame* frame);
  void FilterAndEncodeVideo(TOutputStream& ost, TInputStream& ist, AVFrame* frame);
  void DoVideoOut(TOutputStream& ost, TInputStream& ist, AVFrame* frame, int64_t framePts);
  void EncodeVideoFrame(TOutputStream& ost, AVFrame* frame);
  void DrainVideo(TOutputStream& ost, TInputStream& ist);
  void CallFrameHook(AVFrame* frame, int64_t pts);
  void HandleAudioFrame(TInputStream& ist, AVFrame* frame);
  // Through the stream's audio filters (when it has any) to DoAudioOut; null flushes them.
  void FilterAudio(TOutputStream& ost, TInputStream& ist, AVFrame* frame, int64_t framePts);
  void DoAudioOut(TOutputStream& ost, TInputStream& ist, AVFrame* frame, int64_t framePts);
  void EncodeAudioFromFifo(TOutputStream& ost, bool flush);
  void DrainAudio(TOutputStream& ost);
  void HandleSubtitle(TInputStream& ist, AVSubtitle* sub);
  void CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket* pkt);
  void ReceiveEncodedPackets(TOutputStream& ost);
  // muxing and reports (TranscoderMuxing.cpp, TranscoderProgress.cpp)
  void WritePacket(TOutputStream& ost, AVPacket* pkt);
  void Report(bool isLast, int fileIndex);
  void WriteVstats(TOutputStream& ost, int frameSize);
  int64_t FirstOutputSize() const;

  TOptionState options_;
  std::vector<TInputFile> inputs_;
  std::vector<TInputStream> ist_;
  std::vector<TOutputFile> outputs_;
  std::vector<TOutputStream> ost_;

  // Where the run is, and how it ended: written by the thread that runs it (the
  // owner's before Run()), read by others only once it has ended.
  enum class TRunPhase { Ready, Running, Ended };
  std::atomic<TRunPhase> phase_{TRunPhase::Ready};
  TTranscodeResult outcome_ = TTranscodeResult::NotRun;
  std::atomic<bool> stopRequested_{false};  // a request from any thread
  bool join_ = false;
  std::string errorText_;
  std::string exceptionText_;

  int64_t totalDuration_ = -1;
  int defaultThreads_ = 1;
  // A pipelined run: the queue between the decoding thread and the output side (null
  // otherwise), the decoding thread's stop token, and the decoding side's note that
  // the output side wants no more (decoding thread only).
  TDecodedQueue* decodedQueue_ = nullptr;
  std::stop_token decodingStop_;
  bool outputsClosed_ = false;
  int64_t progressInterval_ = 500000;
  // Values an input opening left in the options, so explicit settings can be told
  // from them when streams are created.
  double inputFrameAspect_ = -1.0;
  int inputFrameWidth_ = 0, inputFrameHeight_ = 0;

  // loop state and statistics
  int64_t loopStart_ = 0;
  int64_t lastReport_ = 0;
  int64_t videoBytes_ = 0, audioBytes_ = 0, headerBytes_ = 0;
  int dupFrames_ = 0, dropFrames_ = 0;
  int64_t qpHistogram_[52] = {};
  bool dupDropFlag_ = false;
  int decodedVideoFrames_ = 0;
  TFilePtr vstats_;
  std::string lastStatusLine_;
  std::string lastDecodeError_;  // the decoders' last error text, for a run that converted nothing
  bool discardOutputs_ = false;  // the run converted nothing: clean-up removes the files it created
  FramePtr decoded_;
  FramePtr filtered_;
  PacketPtr encoded_;

  // owner's interface
  TProgressHandler onProgress_;
  TFrameHook frameHook_;
  TVideoHookChain videoHooks_;  // "vhook" modules, used when there is no frame hook
  TEncodedFrameObserver onEncodedFrame_;
  TPauseGate pauseGate_;
  std::function<void()> onTerminate_;
};

}  // namespace vemaro
