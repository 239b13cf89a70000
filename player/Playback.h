#pragma once
// The playback engine under the player component: one TPlayback per open file.
//
// Control has one owner, the play loop (PlayLoop.cpp), which runs on the player's play
// thread. Every request of the player (pause, resume, step, seek, volume, mute, the
// output's resize/expose/re-layout, quit) is a TCommand in one queue; the loop takes
// them in order, keeps the one state (TLoopState) and sleeps until the next picture is
// due or a command arrives. A seek raises the serial number; the reader stamps the
// packets it reads after executing the seek with it, the decoders stamp their
// pictures and sound with the serial of the last flush marker they took, and the loop
// drops any picture, and the sound ring any block, of an older serial.
//
// Thread map (one playback):
//   reader   - the demuxer context after opening; executes the seek the loop hands it;
//              sleeps on readerWake_ while the packet queues hold enough (decoders
//              poke it after each packet they take) or the input has ended.
//   video    - the video decoder, the video clock (videoClock_), the frame timer (under
//              the picture queue's mutex); queues serial-stamped pictures and pokes
//              the loop.
//   subtitle - the subtitle decoder; adds text subtitles to libass (text_), looking
//              back with a second demuxer (lookBack_) after a seek.
//   audio    - the audio decoder and resampler: fills the sound ring (ringLock_),
//              sleeping on audioWake_ until there is room or the loop changes state.
//   sound    - SDL's callback: copies from the ring at the mixing volume, under a
//              try-lock only; no decoding, allocation, logging or waiting.
//   play     - the play loop: the state, the serial, the current picture and the
//              output area; the only caller of the video output.
// The player (MediaPlayer.cpp) adds its event thread, which hands notifications to
// the main thread in order. Each wait is on its own object: a queue's, readerWake_,
// audioWake_, a command's reply; the caller's thread waits for open, seek-with-wait
// and stop through WaitPumping, which keeps the main thread's calls running.
#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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

namespace vemaro {

class TTextSubtitles;

// Queue limits and thresholds of the reader and the display.
constexpr int kPictureQueueSize = 2;
constexpr int kSubtitleQueueSize = 4;
constexpr size_t kMaxQueueBytes = 15 * 1024 * 1024;
constexpr size_t kMinAudioQueueBytes = 327680;
constexpr size_t kMinPackets = 5;
constexpr size_t kPacketOverhead = 72;  // bytes each queued packet counts beyond its data
constexpr int kMaxVideoThreads = 4;     // decoding threads of the video decoder
constexpr int64_t kSubtitleLookBackUs = 10'000'000;  // text subtitles still showing after a seek began this early
// Clock constants.
constexpr int kDeviceSamples = 1024;
constexpr int kRingDeviceBuffers = 24;  // the sound ring holds this many device buffers (about 0.5 s)
constexpr double kSyncThreshold = 0.01;
constexpr double kNoSyncThreshold = 10.0;
constexpr int kSampleCorrectionPercent = 10;
constexpr int kAudioDiffAverageCount = 20;
constexpr double kAudioDiffAverageCoef = 0.904837;  // exp(log10(0.01) / 20)
constexpr double kFrameSkipFactor = 0.05;
constexpr double kShowEarlySeconds = 0.002;  // a picture may be shown this much before its time
constexpr int kRefreshVisualisationMs = 20;  // sound-only files: waveform and position
constexpr int kVisualisationSamples = 131072;

// A wake-up mark that one thread sleeps on and others set: it stays set until the
// sleeper takes it, so a poke between the sleeper's check and its sleep is not lost.
class TWakeup {
 public:
  void Poke() {
    {
      std::lock_guard lock(mutex_);
      poked_ = true;
    }
    changed_.notify_all();
  }
  // Sleeps until poked, the deadline or stop; clears the mark.
  void Wait(std::stop_token stop,
            std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, stop, deadline, [&] { return poked_; });
    poked_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool poked_ = false;
};

// Packets of one stream, stamped with the serial they were read under. A flush marker
// starts the stretch of a new serial (after a seek) and says before which time the
// decoded pictures and sound are not played (for subtitles: where the seek went); a
// drain packet (no packet, not a flush)
// asks the decoder for its delayed output at the end of the input.
struct TQueuedPacket {
  PacketPtr Packet;
  bool Flush = false;
  int Serial = 0;
  int64_t DropBeforeUs = AV_NOPTS_VALUE;
};
using TPacketQueue = BoundedQueue<TQueuedPacket>;

// A decoded picture, 4:2:0 at even size, upright, ready to show.
struct TPicture {
  FramePtr Frame;
  double Pts = 0;     // seconds
  double Target = 0;  // wall-clock time to show it, seconds
  int64_t Pos = -1;   // byte position in the file
  int Serial = 0;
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

// The play loop's state. Playing runs the clocks and the sound; the others hold them.
// StartPaused: opened paused, the first pictures are still to be shown, then Paused
// with psPause. Stepping: step mode, paused between steps.
enum class TLoopState { StartPaused, Playing, Paused, Stepping };

// One-shot answer to a command, waited for by the caller.
class TReply {
 public:
  void Set(int64_t value) {
    {
      std::lock_guard lock(mutex_);
      value_ = value;
    }
    changed_.notify_all();
  }
  // The loop answers every command it takes, and Close every command still queued,
  // so this wait always ends.
  int64_t Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return value_.has_value(); });
    return *value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<int64_t> value_;
};

// Redraw: a subtitle arrived that the picture held on screen may have to show.
enum class TCommandKind { Quit, Resize, Expose, Relayout, Pause, Resume, Step, Seek, Volume, Wake, Redraw };
struct TCommand {
  TCommandKind Kind = TCommandKind::Wake;
  int Width = 0, Height = 0;         // Resize
  int64_t Target = 0, Rel = 0;       // Seek: AV_TIME_BASE units (or bytes)
  int Flags = 0;                     // Seek: AVSEEK_FLAG_* bits
  int Value = 0;                     // Volume: the mixing volume 0..128 (0 when muted)
  std::shared_ptr<TReply> Reply;     // answered with the command's result when set
};
using TCommandQueue = BoundedQueue<TCommand>;

// Answers of the state commands (Pause, Resume, Step): what the player reports.
constexpr int64_t kNoStateChange = -1;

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
  int Volume = 128;
  bool Mute = false;
  bool Spectrum = false;  // sound only: the spectrum rather than the waveform
  // The streams to play (stream indexes), kStreamAuto for the player's own pick or
  // kStreamNone; a subtitle file, when set, is drawn instead of any subtitle stream.
  int AudioStream = kStreamAuto;
  int SubtitleStream = kStreamAuto;
  std::string SubtitleFile;
};

class TPlaybackHost {
 public:
  virtual ~TPlaybackHost() = default;
  virtual void ReportPosition() = 0;                     // play thread
  // Play thread: the end of the play range, µs from the file's start (INT64_MAX when
  // there is none), and what happens there: the range plays again or the playback quits.
  virtual int64_t RangeEndUs() const = 0;
  virtual void EndRange() = 0;
  virtual void ReportState(TPlayState state) = 0;        // play thread
  virtual void SeekStarted(int serial) = 0;              // play thread: positions of older serials are stale
  virtual void StoreError(const std::string& text) = 0;  // LastErrMsg only
  virtual void Log(TLogLevel level, const std::string& text) = 0;
  // Video thread: paints on the picture when the host hooks pictures.
  virtual void HookPicture(AVFrame* picture, int64_t ptsUs) = 0;
  virtual bool WantsHook() const = 0;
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
  // Play thread: the play loop, until quit; closes the playback then.
  void RunLoop(std::stop_token stop);
  // Any thread: queues a command; false when the loop has ended.
  bool Post(TCommand command);
  // Queues a command and waits for the loop's answer; nothing when the loop has ended.
  std::optional<int64_t> Call(TCommand command);
  // Stops and joins every thread and frees the streams; idempotent.
  void Close();

  // Play thread (the position report): the loop's own requests.
  void SeekFromLoop(int64_t target, int64_t rel, int flags) { StartSeek(target, rel, flags); }
  void QuitFromLoop() { quit_ = true; }
  // Play thread: psEnd was reported for the current stretch.
  bool TakeEndReport() { return !std::exchange(endReported_, true); }

  // Any thread.
  TLoopState State() const { return state_; }
  bool Paused() const { return state_ != TLoopState::Playing; }
  // The serial of the newest picture queued (or of the end of the pictures, or of a
  // seek without pictures): a seek of serial s has landed once this reaches s.
  int ReadySerial() const { return readySerial_; }
  int Serial() const { return serial_; }
  // A seek was asked for that the reader has not executed yet.
  bool SeekPending() const { return readerSerial_ != serial_; }
  // Play thread: the clock the position is read from (the picture on screen, or the
  // sound heard) belongs to the current serial.
  bool PositionCurrent() const;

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
  // True when the input of the current serial has ended, every packet queue is empty
  // and the decoders have given out their last pictures and sound.
  bool InputDrained() const;

  // Clocks, seconds.
  double AudioClock() const;
  double VideoClock() const;
  double ExternalClock() const;
  double MasterClock() const;
  double PictureTime() const { return curPts_; }
  // Play thread: the wall-clock time at which the picture of time pts is due, given
  // the schedule made when it was queued (target).
  double DueTime(double pts, double target, double now) const;

  // Any thread: the picture at the queue's read position (or the last shown).
  FramePtr CurrentPicture() const;
  TPlaybackStats Stats() const;

 private:
  // Reader (PlaybackReader.cpp).
  struct TSeekRequest {
    int64_t Target = 0, Rel = 0;
    int Flags = 0;
    int Serial = 0;
  };
  void ReaderThread(std::stop_token stop);
  bool OpenInput();
  void OpenStreams();
  bool OpenStream(int index);
  void CloseStreams();
  void ReadLoop(std::stop_token stop);
  void ExecuteSeek(const TSeekRequest& request);
  void PushFlush(TPacketQueue& queue, int64_t dropBeforeUs);
  void RequestAbort();
  static int InterruptCallback(void* opaque);
  // Video (PlaybackVideo.cpp).
  void VideoThread(std::stop_token stop);
  void FlushVideo();
  bool QueuePicture(FramePtr frame, double pts, int64_t pos, int serial, std::stop_token stop);
  FramePtr UprightPicture(AVFrame* frame);
  double TargetTime(double pts);
  void PublishReady(int serial);
  // Subtitles (PlaybackSubtitles.cpp).
  void OpenTextSubtitles();
  void SubtitleThread(std::stop_token stop);
  void LookBackForSubtitles(int64_t targetUs, std::stop_token stop);
  void BlendSubtitle(AVFrame* picture, const AVSubtitle& sub) const;
  // Play thread: the picture with the subtitles due at pts (seconds) drawn on a copy,
  // or a new reference to it when none are due; nullptr when out of memory.
  FramePtr WithSubtitles(const AVFrame* raw, double pts);
  // Play thread: draws the held picture again with the subtitles that arrived for it.
  void RedrawSubtitles();
  // Sound (PlaybackAudio.cpp).
  bool OpenAudioDevice();
  void AudioThread(std::stop_token stop);
  bool Resample(AVFrame* f);
  int SynchronizeAudio(int size);
  bool WriteRing(int serial, double blockTime, int size, std::stop_token stop);
  void WaitUntilPlayedOut(int serial, std::stop_token stop);
  void ClearRing(int serial);
  static void AudioCallback(void* opaque, Uint8* stream, int len);
  void FillAudio(Uint8* stream, int len);
  // The play loop (PlayLoop.cpp).
  void Execute(TCommand& command);
  void SetState(TLoopState state);
  int64_t StartSeek(int64_t target, int64_t rel, int flags);
  void Poke();
  // Display (PlaybackDisplay.cpp).
  double Refresh();
  void ShowFront(double now, bool onTime);
  void DropFront();
  void Display();
  void ShowFrame(const AVFrame* frame, int64_t ptsUs);
  void DrawVisualisation();
  void DrawSpectrumColumn();
  void ShowVisualisation();
  // Play thread: the last n samples of every channel that the device plays now
  // (interleaved), taken from the visualisation ring.
  std::vector<int16_t> HeardSamples(int n) const;
  void SetupOutputArea(bool force);

  TPlaybackHost& host_;
  const TPlaybackSettings settings_;

  // Input: written by the reader before the open result, read-only afterwards.
  InputFormatPtr format_;
  int64_t startTimeUs_ = 0;
  int64_t durationUs_ = -1;
  int64_t audioDurationUs_ = -1;
  int64_t startDropUs_ = AV_NOPTS_VALUE;  // the start position: played from here exactly
  bool imageSequence_ = false;
  bool live_ = false;
  int codedWidth_ = -1, codedHeight_ = -1;
  int audioStream_ = -1, videoStream_ = -1, subtitleStream_ = -1;
  double rotation_ = 0;  // degrees clockwise the picture must be turned to stand upright
  CodecContextPtr audioCodec_, videoCodec_, subtitleCodec_;
  // Text subtitles of the chosen stream or file; null when none are drawn. Its own
  // lock guards it (the subtitle thread adds, the play loop draws).
  std::unique_ptr<TTextSubtitles> text_;
  InputFormatPtr lookBack_;  // subtitle thread: a second demuxer for LookBackForSubtitles

  // Queues (own locks).
  TPacketQueue audioQueue_, videoQueue_, subtitleQueue_;
  TPictureQueue pictures_;
  TSubtitleQueue subtitles_;
  TCommandQueue commands_;

  // Control: the play loop's. state_ and serial_ are atomics for the other threads to read.
  std::atomic<TLoopState> state_{TLoopState::Playing};
  std::atomic<int> serial_{0};
  int owed_ = 0;               // pictures to show while not Playing (start, step, paused seek)
  int shownSerial_ = -1;       // of the picture on screen (none yet)
  bool endReported_ = false;   // psEnd was reported since the last seek
  bool quit_ = false;
  bool readPaused_ = false;    // reader: the demuxer was asked to pause
  std::atomic<bool> wakePosted_{false};  // a Wake command is queued
  std::atomic<bool> readPauseUnsupported_{false};
  std::atomic<int> mixVolume_{128};  // the sound callback's volume, 0 when muted

  // Published by the workers for the loop and the player.
  std::atomic<int> openResult_{0};      // 0 pending, 1 open, -1 failed
  std::atomic<bool> readerGo_{false};   // caller: the probe is attached, read on
  std::atomic<bool> abort_{false};
  std::atomic<int> readerSerial_{0};     // reader: the serial of the last seek executed
  std::atomic<int> inputEndedSerial_{-1};  // reader: the input ended during this serial
  std::atomic<int> videoDrainedSerial_{-1};  // video: the decoder gave out its last picture
  std::atomic<int> audioIdleSerial_{-1};     // audio: the last sound was played
  std::atomic<int> readySerial_{0};
  std::atomic<bool> firstPictureQueued_{false};
  std::atomic<double> skipFactor_{1.0};

  // The seek the loop hands the reader: under seekLock_.
  std::mutex seekLock_;
  std::optional<TSeekRequest> seekRequest_;
  TWakeup readerWake_;

  // Clocks. The picture time and the drift are the loop's, read by the video and audio
  // threads; clockLock_ guards the external clock. Taken after the picture queue's
  // mutex (the video thread reads the master clock while it queues a picture).
  mutable std::mutex clockLock_;
  std::atomic<double> videoClock_{0};        // video thread: time of the next picture
  std::atomic<double> curPts_{0};            // play loop
  std::atomic<double> drift_{0};             // play loop
  std::atomic<bool> pictureShown_{false};    // play loop
  double externalClock_ = 0, externalClockTime_ = 0;  // under clockLock_
  // Frame timing: under the picture queue's mutex.
  double frameTimer_ = 0;
  double frameLastPts_ = 0;
  bool frameLastPtsValid_ = false;
  double frameLastDelay_ = 0;

  // Sound. The device and the format are set at open; the decoder, the resampler and
  // the block buffer are the audio thread's.
  SDL_AudioDeviceID audioDevice_ = 0;
  std::atomic<bool> audioOpen_{false};
  int audioChannels_ = 0, audioRate_ = 0, audioBytesPerSecond_ = 0;
  SwrPtr resampler_;
  int resamplerFormat_ = -1, resamplerRate_ = 0;
  AVChannelLayout resamplerLayout_{};
  std::vector<uint8_t> audioBuffer_;
  double audioClock_ = 0;  // audio thread: the time just after the last decoded block
  double audioDiffCum_ = 0;
  int audioDiffCount_ = 0;
  double audioDiffThreshold_ = 0;
  TWakeup audioWake_;
  // The sound ring: under ringLock_ (the callback only try-locks it).
  mutable std::mutex ringLock_;
  std::vector<uint8_t> ring_;
  size_t ringRead_ = 0, ringFill_ = 0;
  int ringSerial_ = 0;
  double ringEndClock_ = 0;        // the time of the sound just after the newest byte
  // What is heard, as the callback last saw it: under heardLock_ (the callback only
  // try-locks it and skips an update it cannot make), so reading the clock never
  // holds up the ring.
  mutable std::mutex heardLock_;
  double heardClock_ = 0;          // the time of the sound the device plays now
  double heardTime_ = 0;           // ... at this wall-clock time; 0 while held
  bool heardFlowing_ = false;      // the callback's last call had sound to play
  bool heardAny_ = false;          // sound of heardSerial_ was played
  int heardSerial_ = 0;
  // Visualisation ring: under visLock_.
  mutable std::mutex visLock_;
  std::vector<int16_t> visSamples_;
  int visIndex_ = 0;
  std::atomic<int> visMode_{0};  // reader, before the sound starts: 0 none, 1 waveforms, 2 spectrum

  // Display: the play loop's (curPicture_ also read by CurrentFrame under shownLock_).
  mutable std::mutex shownLock_;
  FramePtr curPicture_;  // the last picture shown, subtitles drawn
  FramePtr curRaw_;      // the same picture as decoded
  int areaWidth_ = 0, areaHeight_ = 0;
  TBitmap visBitmap_;
  // The spectrum (PlaybackSpectrum.cpp): its transform, its buffers and the next column.
  TxPtr spectrumTx_;
  av_tx_fn spectrumFn_ = nullptr;
  int spectrumSize_ = 0;
  std::vector<float> spectrumIn_;
  std::vector<AVComplexFloat> spectrumOut_;
  int spectrumColumn_ = 0;

  // Figures.
  mutable std::mutex statsLock_;
  TPlaybackStats stats_;

  // Joined by Close.
  std::jthread reader_;
  std::jthread video_, subtitle_, audio_;
  std::once_flag closed_;
};

double NowSeconds();

}  // namespace vemaro
