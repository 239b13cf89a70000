#pragma once
// The player component: plays one media file at a time into a host-provided video
// output (player/VideoOutput.h) with its sound on the sound device, with pause,
// resume, single-picture step, seek, volume and mute, and notifications of file
// opening, playing position and state changes. An optional per-picture hook lets the
// host paint on each picture before it is shown.
//
// Threads: every operation is called from one thread, normally the main thread.
// The operations become commands to the playback's play loop (player/Playback.h has
// the thread map); Pause, Resume, Step and Seek return once the loop has taken them.
// OnFileOpen runs inside Open on the caller's thread. OnPosition and OnState come
// from the player's event thread, in the order the loop raised them, through the
// main-thread dispatcher (engine/core/MainThread.h) when TriggerEventInMainThread is
// set; a newer position replaces an older one not yet delivered. OnHook runs on the
// player's video thread and must not wait for the main thread. Stop(true),
// Seek(..., true) and Open wait for the player's threads while running the main
// thread's pending calls, so a handler may be re-entered from inside them. Playing
// with no sound device gives the sound up and shows the pictures in real time on the
// video clock.
//
// States reported to OnState: psPlay when playback starts, psPause / psResume /
// psStep on Pause / Resume / the first Step, psPause after the second picture when
// opened paused (after the picture at the target when a seek comes first), psEnd
// when the end of the file was shown (playback stays open), psStop when playback
// has ended for any reason.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Bitmap.h"
#include "player/VideoOutput.h"

namespace vemaro {

class TAVProbe;

// Names and order are part of the interface (values 0..5).
enum TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };

// Sound output driver, put in SDL_AUDIODRIVER when a file is opened:
//   adDefault     -> "" (SDL picks: PipeWire, PulseAudio, ALSA, ...)
//   adDirectSound -> "pulseaudio" (the desktop's sound server)
//   adWaveOut     -> "alsa" (the kernel's sound devices directly)
// An SDL_AUDIODRIVER already set in the environment (tests use "dummy") is kept for
// adDefault.
enum TAudioDriver { adDefault, adDirectSound, adWaveOut };
// Kept for compatibility of stored settings; the host's output decides how pictures
// are drawn, so the value has no effect.
enum TVideoDriver { vdDefault, vdDirectDraw, vdGDI };
// Mixing volume 0..128; 128 leaves the sound unchanged.
using TAudioVolume = int;

// Flags of TCustomPlayer::Seek.
// kSeekKeyFrame: to the key frame at or before the position (fast: what is shown while
//   a seek bar is dragged).
// kSeekByte: the position is a byte offset (AVSEEK_FLAG_BYTE).
// kSeekAnyFrame: to the picture at the position itself (AVSEEK_FLAG_ANY); the player
//   decodes from the key frame before it and shows nothing earlier.
constexpr uint8_t kSeekKeyFrame = 0;
constexpr uint8_t kSeekByte = 2;
constexpr uint8_t kSeekAnyFrame = 4;

// Stream choices of TCustomPlayer::SetAudioStream / SetSubtitleStream, besides a
// stream index of the file.
constexpr int32_t kStreamAuto = -1;  // the player's own pick (the file's best stream)
constexpr int32_t kStreamNone = -2;  // none of that kind

class TCustomPlayer;

// ADuration: container duration in µs (-1 when absent, 0 for image sequences);
// AFrameWidth/AFrameHeight: coded picture size (-1, -1 without video);
// AScreenWidth/AScreenHeight: the player's ScreenWidth/ScreenHeight, which the
// handler may set.
using TFileOpenEvent =
    std::function<void(TCustomPlayer* Sender, int64_t ADuration, int32_t AFrameWidth,
                       int32_t AFrameHeight, int32_t& AScreenWidth, int32_t& AScreenHeight)>;
// APTS: playing position in µs from the container's start.
using TPositionEvent = std::function<void(TCustomPlayer* Sender, int64_t APTS)>;
using TPlayStateEvent = std::function<void(TCustomPlayer* Sender, TPlayState AState)>;
// ABitmap: the picture as 24-bit BGR, canvas locked; painting on it changes the shown
// picture. APTS: the picture's time in µs from the container's start.
using THookEvent = std::function<void(TCustomPlayer* Sender, TBitmap& ABitmap, int64_t APTS)>;

// Figures of the current (or last) playback, for `vemaro-cli play --stats` and the
// benchmarks. The differences are |picture time - master clock| at the moment each
// picture was shown, in seconds.
struct TPlaybackStats {
  int64_t Shown = 0;
  int64_t Dropped = 0;
  double AvDiffMax = 0;
  double AvDiffSum = 0;  // mean = AvDiffSum / Shown
};

// What a front end shows of the player: one consistent reading.
struct TPlayerStatus {
  bool Open = false;
  bool Paused = true;     // as Paused()
  int64_t Position = 0;   // as Position()
  int64_t Duration = -1;  // µs, -1 when unknown or nothing is open
  TAudioVolume Volume = 128;
  bool Mute = false;
  // A seek was asked for and the reader has not taken it yet: a Seek now is ignored.
  bool SeekPending = false;
};

class TCustomPlayer {
 public:
  TCustomPlayer();
  virtual ~TCustomPlayer();
  TCustomPlayer(const TCustomPlayer&) = delete;
  TCustomPlayer& operator=(const TCustomPlayer&) = delete;

  // ---- component properties ----
  std::string Name;
  intptr_t Tag = 0;
  std::string About;
  std::string Version() const { return "1.0"; }

  // Handlers; set them while no file is open.
  void SetOnFileOpen(TFileOpenEvent handler);
  void SetOnHook(THookEvent handler);
  void SetOnPosition(TPositionEvent handler);
  void SetOnState(TPlayStateEvent handler);

  // > 0 forces that width/height; 0 the stream's own display aspect; < 0 fills the area.
  float AspectRatio() const;
  void SetAspectRatio(float value);
  TAudioDriver AudioDriver() const;
  void SetAudioDriver(TAudioDriver value);
  TAudioVolume AudioVolume() const;
  // Clamped to 0..128; takes effect at once.
  void SetAudioVolume(TAudioVolume value);
  bool DisableAudio() const;
  void SetDisableAudio(bool value);
  bool DisableVideo() const;
  void SetDisableVideo(bool value);
  // No output at all (implies DisableVideo for the next Open).
  bool DisableDisplay() const;
  void SetDisableDisplay(bool value);
  bool Mute() const;
  void SetMute(bool value);
  // Picture size hint for raw inputs, passed to the demuxer on Open.
  int32_t FrameWidth() const;
  void SetFrameWidth(int32_t value);
  int32_t FrameHeight() const;
  void SetFrameHeight(int32_t value);
  bool Hook() const;
  void SetHook(bool value);
  // A sound-only file is shown as its spectrum (one column per refresh, wrapping
  // across the output) instead of its waveform; taken at Open.
  bool ShowSpectrum() const;
  void SetShowSpectrum(bool value);
  // The sound played: an audio stream index of the file, kStreamAuto or kStreamNone;
  // taken at Open (a stream that is no audio stream plays the best one instead).
  int32_t AudioStream() const;
  void SetAudioStream(int32_t value);
  // The subtitles drawn on the pictures: a subtitle stream index (text or bitmap),
  // kStreamAuto or kStreamNone; taken at Open.
  int32_t SubtitleStream() const;
  void SetSubtitleStream(int32_t value);
  // A text subtitle file (.srt, .ass, .vtt...) drawn instead of any subtitle stream,
  // timed from the file's start; "" for none. Taken at Open; a file that cannot be
  // read is logged and the pictures play without it.
  std::string SubtitleFile() const;
  void SetSubtitleFile(const std::string& value);
  // Size of the output area; 0 takes it from the video output.
  int32_t ScreenWidth() const;
  void SetScreenWidth(int32_t value);
  int32_t ScreenHeight() const;
  void SetScreenHeight(int32_t value);
  bool TriggerEventInMainThread() const;
  void SetTriggerEventInMainThread(bool value);
  TVideoDriver VideoDriver() const;
  void SetVideoDriver(TVideoDriver value);

  // ---- public state ----
  std::string FileName() const;
  TVideoOutput* Output() const;
  TAVProbe& Probe();
  std::string LastErrMsg() const;
  // Last computed playing position, µs from the container's start.
  int64_t Position() const;
  // Where to start, µs; AV_NOPTS_VALUE (the default) for the file's start.
  int64_t StartPosition() const;
  void SetStartPosition(int64_t value);
  // Length of the play range from StartPosition, µs; AV_NOPTS_VALUE for no range.
  int64_t PlayLength() const;
  void SetPlayLength(int64_t value);
  // At the end of the play range: 1 stop (default), 2 seek back and continue.
  int32_t EndAction() const;
  void SetEndAction(int32_t value);
  // Master clock: 0 audio (default), 1 video, 2 external.
  int32_t SyncMaster() const;
  void SetSyncMaster(int32_t value);
  TPlaybackStats Stats() const;

  // ---- operations ----
  // Binds the player's libraries (FFmpeg and SDL); the folder is kept as the loader's
  // library path. False with LastErrMsg on failure.
  bool LoadLibraries(const std::string& path);
  bool LibrariesLoaded() const;
  // Stops any open file, opens FileName and starts playing it into output (nullptr:
  // no pictures are shown, as with DisableDisplay). False with LastErrMsg when the
  // file cannot be played; nothing is reported then.
  bool Open(const std::string& FileName, TVideoOutput* output, bool StartPaused);
  // Ends playback; with WaitForStop it returns when playback has ended.
  void Stop(bool WaitForStop);
  void Pause();
  void Resume();
  void Step();
  // Flags: kSeekKeyFrame, kSeekAnyFrame or kSeekByte (above). Position in
  // µs from the file's start, clamped to the duration. With Wait it returns when the
  // seek is done and the first picture after it is queued. Ignored while another
  // seek is pending. Paused, the picture at the new position is shown.
  void Seek(uint8_t Flags, bool Wait, int64_t Position);
  // True when no file is open or playback is paused.
  bool Paused() const;
  TPlayerStatus Status() const;
  // The picture at the picture queue's read position as 24-bit BGR at the coded
  // size (black when none is queued, empty without video); PTS := its time in µs
  // from the container start, -1 with no file open. The bitmap stays the player's.
  const TBitmap& CurrentFrame(int64_t& PTS);

  // ---- from the host's video output (the thread that calls the operations) ----
  // The output area now has this size: lay the picture out again and show it.
  void OutputResized(int width, int height);
  // The output area needs its picture again (the host lost it).
  void OutputExposed();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class TMediaPlayer : public TCustomPlayer {};

}  // namespace vemaro
