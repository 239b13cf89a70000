#pragma once
// The playback engine under the player component: one TPlayback per open file. A
// reader thread fills three packet queues (audio, video, subtitle); a video thread
// decodes pictures into the two-slot picture queue, timing each one against the
// master clock; a subtitle thread decodes bitmap subtitles into a four-slot queue;
// the sound device's callback decodes and plays the audio; a refresh thread asks the
// play thread, through the playback's own event queue, to show each picture at its
// time. The play thread (owned by the player) serves that event queue and does all
// display work: refresh, redisplay, re-layout, quit.
//
// Threads and what they own:
//   reader   - the demuxer context after opening; the seek request's execution
//   video    - the video decoder, the video clock (videoClock_), frame timing inputs
//   subtitle - the subtitle decoder
//   audio    - (SDL's callback) the audio decoder, resampler and sample buffers
//   play     - the display fields (current picture, drift, output area) under playLock
//   refresh  - nothing but the refresh-pending flag
// Fields read across threads are atomics; the frame timer and the previous-picture
// fields are changed only under the picture queue's mutex (PushPrepared / Visit).
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/AvHandles.h"
#include "engine/core/Bitmap.h"
#include "engine/core/BoundedQueue.h"
#include "engine/core/EngineLogger.h"
#include "player/MediaPlayer.h"
#include "player/PictureScaler.h"
#include "player/Signal.h"

namespace vemaro {

// Queue limits and thresholds of the reader and the display.
constexpr int kPictureQueueSize = 2;
constexpr int kSubtitleQueueSize = 4;
constexpr size_t kMaxQueueBytes = 15 * 1024 * 1024;
constexpr size_t kMinAudioQueueBytes = 327680;
constexpr size_t kMinPackets = 5;
constexpr size_t kPacketOverhead = 72;  // bytes each queued packet counts beyond its data
// Clock constants.
constexpr int kDeviceSamples = 1024;
constexpr double kSyncThreshold = 0.01;
constexpr double kNoSyncThreshold = 10.0;
constexpr int kSampleCorrectionPercent = 10;
constexpr int kAudioDiffAverageCount = 20;
constexpr double kAudioDiffAverageCoef = 0.904837;  // exp(log10(0.01) / 20)
constexpr double kFrameSkipFactor = 0.05;
constexpr int kRefreshMs = 5;
constexpr int kRefreshVisualisationMs = 20;
constexpr int kVisualisationSamples = 131072;

// Packets of one stream. A flush marker starts a fresh stretch after a seek; a drain
// packet (no packet, not a flush) asks the decoder for its delayed pictures.
struct TQueuedPacket {
  PacketPtr Packet;
  bool Flush = false;
};
using TPacketQueue = BoundedQueue<TQueuedPacket>;

// A decoded picture, 4:2:0 at even size, upright, ready to show.
struct TPicture {
  FramePtr Frame;
  double Pts = 0;     // seconds
  double Target = 0;  // wall-clock time to show it, seconds
  int64_t Pos = -1;   // byte position in the file
};
using TPictureQueue = BoundedQueue<TPicture>;

// A decoded subtitle with its regions converted to YUVA palettes.
struct TSubtitle {
  double Pts = 0;  // seconds
  AVSubtitle Sub{};
  bool Valid = false;
  TSubtitle() = default;
  TSubtitle(TSubtitle&& other) noexcept { *this = std::move(other); }
  TSubtitle& operator=(TSubtitle&& other) noexcept;
  ~TSubtitle();
};
using TSubtitleQueue = BoundedQueue<TSubtitle>;

// Events of the play thread.
enum TPlayEventKind { peQuit, peResize, peExpose, peRefresh, peRelayout };
struct TPlayEvent {
  TPlayEventKind Kind = peQuit;
  int Width = 0, Height = 0;
};
using TPlayEventQueue = BoundedQueue<TPlayEvent>;

// What the engine needs of the player: settings taken at Open and the callbacks.
struct TPlaybackSettings {
  std::string FileName;
  TVideoOutput* Output = nullptr;
  bool StartPaused = false;
  bool DisableAudio = false;
  bool DisableVideo = false;
  int FrameWidth = 0, FrameHeight = 0;
  int SyncMaster = 0;
  int64_t StartPosition = AV_NOPTS_VALUE;  // µs from the file start
};

class TPlaybackHost {
 public:
  virtual ~TPlaybackHost() = default;
  virtual void ReportPosition() = 0;                   // play thread
  virtual void ReportState(TPlayState state) = 0;      // any thread
  virtual void StoreError(const std::string& text) = 0;  // LastErrMsg only
  virtual void Log(TLogLevel level, const std::string& text) = 0;
  // Video thread: paints on the picture when the host hooks pictures.
  virtual void HookPicture(AVFrame* picture, int64_t ptsUs) = 0;
  virtual bool WantsHook() const = 0;
  virtual int Volume() const = 0;  // 0..128
  virtual bool Muted() const = 0;
  virtual float Aspect() const = 0;
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
  virtual void SetScreenSize(int width, int height) = 0;
  // The player's probe is attached on the reader before reading starts and detached
  // before the demuxer context is closed.
  virtual void AttachProbe(AVFormatContext* context) = 0;
  virtual void DetachProbe() = 0;
};

class TPlayback {
 public:
  TPlayback(TPlaybackHost& host, TPlaybackSettings settings);
  ~TPlayback();
  TPlayback(const TPlayback&) = delete;
  TPlayback& operator=(const TPlayback&) = delete;

  // Opens the file on the reader thread and waits for the result (running the main
  // thread's pending calls meanwhile). False: the error is stored with the host.
  bool Open();
  // Play thread: serves events until quit; closes the playback then.
  void RunEventLoop(std::stop_token stop);
  // Any thread.
  void PostEvent(TPlayEvent event) { events_.TryPush(event); }
  void PostQuit() { PostEvent({peQuit}); }
  // Sets the abort request: blocking reads and waits of all threads return.
  void RequestAbort();
  // Stops and joins every thread and frees the streams; idempotent.
  void Close();

  // Pauses or resumes (nothing when already so); any thread.
  void SetPaused(bool pause);
  bool IsPaused() const { return paused_; }
  bool StepMode() const { return step_; }
  void SetStepMode(bool on) { step_ = on; }
  // Flags: AVSEEK_FLAG_* bits; target and rel in AV_TIME_BASE units (or bytes).
  // False when another seek is still pending.
  bool RequestSeek(int64_t target, int64_t rel, int flags);
  TSignal& SeekDone() { return seekDone_; }
  TSignal& FrameReady() { return frameReady_; }
  bool SeekPending() const { return seekRequest_; }

  // Facts (valid after Open).
  int64_t StartTimeUs() const { return startTimeUs_; }  // 0 when absent
  int64_t DurationUs() const { return durationUs_; }    // -1 when absent
  int64_t AudioDurationUs() const { return audioDurationUs_; }
  bool HasVideo() const { return videoStream_ >= 0; }
  bool HasAudio() const { return audioOpen_; }
  bool IsImageSequence() const { return imageSequence_; }
  bool IsLive() const { return live_; }
  int CodedWidth() const { return codedWidth_; }
  int CodedHeight() const { return codedHeight_; }
  AVFormatContext* FormatContext() const { return format_.get(); }
  bool ReaderBusy() const { return readerBusy_; }
  // True when the input has ended, every packet queue is empty and the decoders
  // have given out their last pictures.
  bool InputDrained() const;
  std::atomic<bool>& EndReported() { return endReported_; }

  // Clocks, seconds.
  double AudioClock() const;
  double VideoClock() const;
  double ExternalClock() const;
  double MasterClock() const;
  double PictureTime() const { return curPts_; }
  // Play thread: the wall-clock time at which the picture of time pts is due, given
  // the schedule made when it was queued (target).
  double DueTime(double pts, double target, double now) const;

  // Play thread / any: the picture at the queue's read position (or the last shown).
  FramePtr CurrentPicture() const;
  TPlaybackStats Stats() const;

 private:
  // Reader (PlaybackReader.cpp).
  void ReaderThread(std::stop_token stop);
  bool OpenInput();
  void OpenStreams();
  bool OpenStream(int index);
  void CloseStreams();
  void ReadLoop(std::stop_token stop);
  void ExecuteSeek();
  static int InterruptCallback(void* opaque);
  // Video and subtitles (PlaybackVideo.cpp).
  void VideoThread(std::stop_token stop);
  void FlushVideo();
  bool QueuePicture(FramePtr frame, double pts, int64_t pos, std::stop_token stop);
  FramePtr UprightPicture(AVFrame* frame);
  double TargetTime(double pts);
  void SubtitleThread(std::stop_token stop);
  void BlendSubtitle(AVFrame* picture, const AVSubtitle& sub) const;
  // Sound (PlaybackAudio.cpp).
  bool OpenAudioDevice();
  static void AudioCallback(void* opaque, Uint8* stream, int len);
  void FillAudio(Uint8* stream, int len);
  int DecodeAudioBlock(double& blockTime);
  int SynchronizeAudio(int size);
  // Display (PlaybackDisplay.cpp).
  void RefreshThread(std::stop_token stop);
  void Refresh();
  void Display();
  void ShowFrame(const AVFrame* frame, int64_t ptsUs);
  void DrawVisualisation();
  void SetupOutputArea(bool force);
  void HandleEvent(const TPlayEvent& event);

  TPlaybackHost& host_;
  const TPlaybackSettings settings_;

  // Input: written by the reader before the open result, read-only afterwards.
  InputFormatPtr format_;
  int64_t startTimeUs_ = 0;
  int64_t durationUs_ = -1;
  int64_t audioDurationUs_ = -1;
  bool imageSequence_ = false;
  bool live_ = false;
  int codedWidth_ = -1, codedHeight_ = -1;
  int audioStream_ = -1, videoStream_ = -1, subtitleStream_ = -1;
  double rotation_ = 0;  // degrees clockwise the picture must be turned to stand upright
  CodecContextPtr audioCodec_, videoCodec_, subtitleCodec_;

  // Queues (own locks).
  TPacketQueue audioQueue_, videoQueue_, subtitleQueue_;
  TPictureQueue pictures_;
  TSubtitleQueue subtitles_;
  TPlayEventQueue events_;

  // Control.
  std::atomic<bool> abort_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> step_{false};
  std::atomic<int> openResult_{0};      // 0 pending, 1 open, -1 failed
  std::atomic<bool> readerGo_{false};   // main thread: the probe is attached, read on
  std::atomic<bool> readerBusy_{false};
  std::atomic<bool> inputEnded_{false};
  std::atomic<bool> videoDrained_{false};
  std::atomic<bool> firstPictureQueued_{false};
  std::atomic<bool> endReported_{false};
  std::atomic<bool> seeked_{false};
  std::atomic<bool> seekWhilePaused_{false};
  std::atomic<bool> firstAfterFlush_{false};
  std::atomic<int> startPausedPhase_{0};
  std::atomic<bool> refreshPending_{false};
  std::atomic<bool> readPauseUnsupported_{false};
  std::atomic<double> skipFactor_{1.0};
  // An exact seek or a start position: pictures (video thread) and sound (audio
  // thread) before this time are decoded but not played.
  std::atomic<int64_t> dropBeforeUs_{AV_NOPTS_VALUE};
  std::atomic<int64_t> audioDropBeforeUs_{AV_NOPTS_VALUE};
  std::atomic<bool> audioIdle_{false};  // audio thread: the input ended and all sound was played
  std::atomic<bool> audioStarved_{true};  // audio thread: its last call had no sound to play
  // The seek request: main thread writes under seekLock_, the reader executes it.
  mutable std::mutex seekLock_;  // also guards the external clock
  std::atomic<bool> seekRequest_{false};
  int64_t seekTarget_ = 0, seekRel_ = 0;
  int seekFlags_ = 0;
  bool seekPaused_ = false;  // the playback was paused when the seek was asked for
  TSignal seekDone_{true};
  TSignal frameReady_{true};

  // Clocks. clockLock_ keeps the pause toggle and the refresh from interleaving their
  // updates of the picture time and the drift.
  std::mutex clockLock_;
  std::atomic<double> audioClock_{0};        // audio thread
  mutable std::mutex audioReadingLock_;      // guards the two fields below
  double audioReading_ = 0;                  // audio thread: the clock of what is heard
  double audioReadingTime_ = 0;              // ... at this wall-clock time
  int audioBytesPerSecond_ = 0;              // set at open
  std::atomic<double> videoClock_{0};        // video thread: time of the next picture
  std::atomic<double> curPts_{0};            // play thread (and pause toggle)
  std::atomic<double> drift_{0};             // play thread (and pause toggle)
  std::atomic<bool> pictureShown_{false};
  std::atomic<int64_t> curPos_{-1};
  // Frame timing: under the picture queue's mutex.
  double frameTimer_ = 0;
  double frameLastPts_ = 0;
  bool frameLastPtsValid_ = false;
  double frameLastDelay_ = 0;
  double externalClock_ = 0, externalClockTime_ = 0;

  // Sound: the audio thread's.
  SDL_AudioDeviceID audioDevice_ = 0;
  std::atomic<bool> audioOpen_{false};
  int audioChannels_ = 0, audioRate_ = 0;
  SwrPtr resampler_;
  int resamplerFormat_ = -1, resamplerRate_ = 0;
  AVChannelLayout resamplerLayout_{};
  FramePtr audioFrame_;
  std::vector<uint8_t> audioBuffer_;
  int audioBufferSize_ = 0, audioBufferIndex_ = 0;
  bool audioDecoderEnded_ = false;
  double audioDiffCum_ = 0;
  int audioDiffCount_ = 0;
  double audioDiffThreshold_ = 0;
  std::atomic<double> audioCallbackTime_{0};
  // Visualisation ring: under visLock_.
  mutable std::mutex visLock_;
  std::vector<int16_t> visSamples_;
  int visIndex_ = 0;
  std::atomic<int> visMode_{0};  // reader, before the sound starts: 0 none, 1 waveforms, 2 spectrum (drawn as waveforms)

  // Display: the play thread's (curPicture_ also read by CurrentFrame under shownLock_).
  mutable std::mutex shownLock_;
  FramePtr curPicture_;  // the last picture shown
  int areaWidth_ = 0, areaHeight_ = 0;
  TBitmap visBitmap_;

  // Figures.
  mutable std::mutex statsLock_;
  TPlaybackStats stats_;

  // Joined by Close.
  std::jthread reader_;
  std::jthread video_, subtitle_, refresh_;
  std::once_flag closed_;
};

double NowSeconds();

}  // namespace vemaro
