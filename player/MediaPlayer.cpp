/*
 * Implements the player component. Properties live in Impl, either under one mutex or as atomics,
 * and Open copies them into the playback's settings before it starts two threads. The play thread
 * runs the playback loop, which calls back into Impl as its TPlaybackHost for hooked pictures,
 * positions, errors and range ends. Positions and states go into a notification ring that the
 * event thread drains into the host's handlers. Later operations become commands posted or called
 * on the playback, and Stop(true) waits for the play thread to end before FreePlayback releases
 * the playback.
 */
#include "player/MediaPlayer.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "engine/core/AvHandles.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MainThread.h"
#include "engine/core/MediaLoader.h"
#include "engine/probe/AVProbe.h"
#include "player/Playback.h"
#include "player/PlayerNotifications.h"

namespace vemaro {

namespace {

// Open writes this name into SDL_AUDIODRIVER only for drivers other than adDefault, so the empty
// default is never put in the environment.
const char* AudioDriverName(TAudioDriver driver) {
  switch (driver) {
    case adDirectSound: return "pulseaudio";
    case adWaveOut: return "alsa";
    default: return "";
  }
}

// Converts between a 4:2:0 picture and a BGR bitmap of the same size (bicubic).
bool PictureToBitmap(SwsPtr& context, const AVFrame* picture, TBitmap& bitmap) {
  // The cached context is released into sws_getCachedContext and the context it returns is owned
  // again, so context is empty when that call fails. Only the pixel format changes, not the size.
  SwsContext* c = sws_getCachedContext(context.release(), picture->width, picture->height,
                                       AVPixelFormat(picture->format), picture->width, picture->height,
                                       AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  context.reset(c);
  if (!c) return false;
  bitmap.SetSize(picture->width, picture->height);
  // BGR24 is one packed plane, so only the first pointer and stride are filled.
  uint8_t* dst[4] = {bitmap.Bits(), nullptr, nullptr, nullptr};
  int stride[4] = {bitmap.Stride(), 0, 0, 0};
  sws_scale(c, picture->data, picture->linesize, 0, picture->height, dst, stride);
  return true;
}

// Scales the bitmap back into the picture's own size and format, so painting done by the hook
// lands in the frame. HookPicture keeps one context for each direction, so both stay cached.
bool BitmapToPicture(SwsPtr& context, const TBitmap& bitmap, AVFrame* picture) {
  SwsContext* c = sws_getCachedContext(context.release(), bitmap.Width(), bitmap.Height(), AV_PIX_FMT_BGR24,
                                       picture->width, picture->height, AVPixelFormat(picture->format),
                                       SWS_BICUBIC, nullptr, nullptr, nullptr);
  context.reset(c);
  if (!c) return false;
  const uint8_t* src[4] = {bitmap.Bits(), nullptr, nullptr, nullptr};
  int stride[4] = {bitmap.Stride(), 0, 0, 0};
  sws_scale(c, src, stride, 0, bitmap.Height(), picture->data, picture->linesize);
  return true;
}

}  // namespace

// All of the player's state, and the host that the playback calls from its threads. The field
// comments say which thread owns what.
struct TCustomPlayer::Impl : TPlaybackHost {
  explicit Impl(TCustomPlayer* owner) : self(owner) {}

  // Passed as Sender to every handler and to the logger.
  TCustomPlayer* self;

  // Properties and handlers: the caller's thread writes them under lock; the engine
  // takes copies at Open or reads the atomics.
  mutable std::mutex lock;
  TFileOpenEvent onFileOpen;
  THookEvent onHook;
  TPositionEvent onPosition;
  TPlayStateEvent onState;
  TAudioDriver audioDriver = adDefault;
  TVideoDriver videoDriver = vdDefault;
  bool disableAudio = false, disableVideo = false, disableDisplay = false;
  bool showSpectrum = false;
  int32_t frameWidth = 0, frameHeight = 0;
  bool triggerInMainThread = true;
  std::string fileName;
  TVideoOutput* output = nullptr;
  std::string lastErrMsg;
  // Microseconds from the file's start. AV_NOPTS_VALUE means unset: no start offset, or no range
  // end in RangeEndUs.
  int64_t startPosition = AV_NOPTS_VALUE;
  int64_t playLength = AV_NOPTS_VALUE;
  // EndRange seeks back only for 2. Every other value quits the loop.
  int32_t endAction = 1;
  int32_t syncMaster = 0;
  int32_t audioStream = kStreamAuto, subtitleStream = kStreamAuto;
  std::string subtitleFile;
  // These atomics are read by the play loop without taking lock. Their setters post a command
  // while a file is open, so the loop picks the change up.
  std::atomic<float> aspectRatio{0};
  std::atomic<int> volume{128};
  std::atomic<bool> mute{false};
  std::atomic<bool> hook{false};
  std::atomic<int32_t> screenWidth{0}, screenHeight{0};
  std::atomic<int64_t> position{0};

  // Playback: created and destroyed by the caller's thread; the play thread runs its
  // loop until playFinished is set.
  std::unique_ptr<TPlayback> playback;
  // Set only when Open's SDL_InitSubSystem succeeded. FreePlayback quits the subsystem and clears
  // this flag, so every init is paired with one quit.
  bool audioInitialised = false;  // the caller's thread
  std::jthread playThread;
  // Starts true so IsOpen is false before the first Open. Open clears it, and the play thread sets
  // it as its last step.
  std::atomic<bool> playFinished{true};
  TPlaybackStats lastStats;  // the caller's thread: figures of the closed playback

  // The serial of the latest seek (play thread writes, event thread reads).
  std::atomic<int> currentSerial{0};
  // Play thread: position reporting.
  int64_t lastReported = AV_NOPTS_VALUE;
  // Keeps EndRange from seeking back a second time before the first range seek has brought the
  // position below the range end.
  bool rangeSeekPending = false;

  // Notifications and the event thread.
  TPlayerNotifications notifications;
  std::jthread eventThread;
  // True while no event thread runs, so JoinEventThread returns at once before the first Open.
  std::atomic<bool> eventThreadDone{true};

  // Probe: attached by the reader, read by the caller's thread.
  TAVProbe probe;
  // Serialises AttachProbe and DetachProbe. Probe() hands the probe out without taking this lock.
  std::mutex probeLock;

  // CurrentFrame's bitmap (caller's thread) and the hook's (video thread).
  TBitmap currentFrame;
  // CurrentFrame's own converter, separate from the hook's toRgb because the two run on different
  // threads.
  SwsPtr currentFrameSws;
  TBitmap hookBitmap;
  SwsPtr toRgb, fromRgb;

  // A playback that ended on its own stays allocated until Stop(true), Open or the destructor
  // frees it, and IsOpen is already false in the meantime.
  bool IsOpen() const { return playback && !playFinished; }

  void LogError(const std::string& text) { TEngineLogger::Instance().Log(self, llError, text); }
  void Fail(const std::string& text) {
    LogError(text);
    StoreError(text);
  }

  // ---- TPlaybackHost ----
  void StoreError(const std::string& text) override {
    std::lock_guard guard(lock);
    lastErrMsg = text;
  }
  void Log(TLogLevel level, const std::string& text) override {
    TEngineLogger::Instance().Log(self, level, text);
  }
  bool WantsHook() const override {
    std::lock_guard guard(lock);
    // Needs both the Hook property and an assigned handler. The atomic is read under lock only
    // because onHook needs it.
    return hook && onHook;
  }
  // Mute yields 0 without changing the stored volume, so unmuting restores the old level.
  int MixVolume() const { return mute ? 0 : volume.load(); }
  float Aspect() const override { return aspectRatio; }
  int ScreenWidth() const override { return screenWidth; }
  int ScreenHeight() const override { return screenHeight; }
  void SetScreenSize(int width, int height) override {
    screenWidth = width;
    screenHeight = height;
  }
  void AttachProbe(AVFormatContext* context) override {
    std::lock_guard guard(probeLock);
    probe.AttachContext(context);
  }
  void DetachProbe() override {
    std::lock_guard guard(probeLock);
    probe.CloseFile();
  }

  // The handler is copied under lock and run without it, so a handler that sets properties does
  // not block on lock. The canvas lock holds the bitmap through conversion, painting and
  // conversion back. If the handler throws, the picture is left unconverted back, so the hook's
  // painting does not reach it.
  void HookPicture(AVFrame* picture, int64_t ptsUs) override {
    THookEvent handler;
    {
      std::lock_guard guard(lock);
      handler = onHook;
    }
    if (!handler) return;
    std::lock_guard canvas(hookBitmap.CanvasLock());
    if (!PictureToBitmap(toRgb, picture, hookBitmap)) {
      LogError("Cannot initialize the toRGB conversion context");
      return;
    }
    try {
      handler(self, hookBitmap, ptsUs);
    } catch (const std::exception& e) {
      LogError(std::string("Error occurs OnHook: ") + e.what());
      return;
    }
    if (!BitmapToPicture(fromRgb, hookBitmap, picture)) LogError("Cannot initialize the fromRGB conversion context");
  }

  // Play thread (and the caller's thread for a failed Open): through the ring to the
  // event thread, in order.
  void ReportState(TPlayState state) override {
    // Without a state handler, every state other than psStop is dropped. psStop still goes out as
    // nkEndThread so the event thread ends.
    bool assigned;
    {
      std::lock_guard guard(lock);
      assigned = bool(onState);
    }
    if (assigned)
      notifications.Post({nkState, state, 0});
    else if (state == psStop)
      notifications.Post({nkEndThread, state, 0});
  }

  void ReportPosition() override {
    TPlayback& p = *playback;
    // Image sequences report no position.
    if (p.IsImageSequence()) return;
    // With pictures the position is the time of the picture on screen: the video
    // clock runs on while the picture is drawn, so reading it here would put each
    // report a drawing time late and let the next one step back.
    const double clock = p.HasVideo() ? p.PictureTime() : p.AudioClock();
    // For example, a picture time of 12.5 s with a start time of 2,000,000 µs gives a pos of
    // 10,500,000.
    int64_t pos = int64_t(std::llround(clock * 1e6)) - p.StartTimeUs();
    const int64_t duration = p.DurationUs();
    const bool ended = !p.IsLive() && p.InputDrained();
    // Until the first picture (or sound) after a seek, the clock still tells the old
    // position: nothing is reported from it.
    if (!ended && !p.PositionCurrent()) return;
    // Sound-only files end at the container's duration even when the sound stops short.
    if (!p.HasVideo() && duration > 0 &&
        (ended || (p.AudioDurationUs() > 0 && pos >= p.AudioDurationUs() && pos < duration)))
      pos = duration;
    // At or past the duration the position is pinned there. Clearing lastReported forces this
    // final value out even when it is within 10 ms of the last report.
    if (duration > 0 && pos >= duration) {
      pos = duration;
      lastReported = AV_NOPTS_VALUE;
    }
    position = pos;
    bool hasPositionHandler;
    {
      std::lock_guard guard(lock);
      hasPositionHandler = bool(onPosition);
    }
    // Reports are thinned to moves of more than 10,000 µs in either direction. The seek serial
    // goes with each report, so Deliver can drop reports older than a newer seek.
    if (lastReported == AV_NOPTS_VALUE || std::llabs(pos - lastReported) > 10000) {
      lastReported = pos;
      if (hasPositionHandler) notifications.Post({nkPosition, psPlay, pos, p.Serial()});
    }
    if (ended && p.TakeEndReport()) ReportState(psEnd);
    // Back below the range end, a later EndRange may seek again. With no range, RangeEndUs is
    // INT64_MAX, so this branch never ends playback.
    if (pos < RangeEndUs())
      rangeSeekPending = false;
    else
      EndRange();
  }

  int64_t RangeEndUs() const override {
    std::lock_guard guard(lock);
    // For example, a start of 5,000,000 and a length of 2,000,000 end the range at 7,000,000.
    // Without a start the length counts from 0.
    if (playLength == AV_NOPTS_VALUE) return INT64_MAX;
    return (startPosition != AV_NOPTS_VALUE ? startPosition : 0) + playLength;
  }

  void EndRange() override {
    int64_t rangeStart;
    int32_t action;
    {
      std::lock_guard guard(lock);
      rangeStart = startPosition;
      action = endAction;
    }
    TPlayback& p = *playback;
    // Every action except 2 quits the loop. Action 2 seeks once, until rangeSeekPending is cleared
    // by ReportPosition.
    if (action != 2) {
      p.QuitFromLoop();
    } else if (!rangeSeekPending) {
      rangeSeekPending = true;
      // The range plays again from its start exactly, pictures and sound alike.
      const TSeekCommand seek = MakeSeek(AVSEEK_FLAG_ANY, rangeStart != AV_NOPTS_VALUE ? rangeStart : 0);
      p.SeekFromLoop(seek.target, seek.rel, seek.flags);
    }
  }

  // The engine's seek for a position in µs from the file's start (clamped to the
  // duration) or, with AVSEEK_FLAG_BYTE, a byte offset.
  struct TSeekCommand {
    int64_t target, rel;
    int flags;
  };
  // Byte offsets pass through unchanged. A time is clamped to the duration and shifted by the
  // container's start time, and rel is 1 for targets at or before 0. For example, with a 60 s
  // duration, a 1 s start and a target of 90 s, the target is clamped to 60,000,000 and sent as
  // 61,000,000 with rel 0.
  TSeekCommand MakeSeek(uint8_t flags, int64_t target) const {
    const TPlayback& p = *playback;
    if (flags & AVSEEK_FLAG_BYTE) return {target, 0, flags};
    if (p.DurationUs() > 0) target = std::min(target, p.DurationUs());
    return {target + p.StartTimeUs(), target <= 0 ? 1 : 0, flags};
  }

  // The serial that Deliver compares against when it filters positions.
  void SeekStarted(int serial) override { currentSerial = serial; }

  // The call is built under lock from copies of the handlers and run after the lock is released,
  // so handlers may call the player's setters without blocking on it.
  void Deliver(const TNotification& note) {
    std::function<void()> call;
    {
      std::lock_guard guard(lock);
      if (note.Kind == nkPosition && onPosition) {
        // A position read before the latest seek is stale: the host never sees it.
        // Checked where the handler runs, so a seek asked for while this call waited
        // for the main thread counts too.
        auto handler = onPosition;
        call = [this, handler, note] {
          if (note.Serial >= currentSerial) handler(self, note.Time);
        };
      } else if (note.Kind == nkState && onState) {
        auto handler = onState;
        call = [this, handler, note] { handler(self, note.State); };
      }
      // With TriggerEventInMainThread the call is wrapped for the main-thread dispatcher.
      // Otherwise it runs on this event thread.
      if (call && triggerInMainThread) {
        auto direct = std::move(call);
        call = [direct] { RunInMainThread(direct); };
      }
    }
    if (call) call();
  }

  // Stops when Take returns nothing, on nkEndThread, or after delivering psStop. It then marks
  // itself done and wakes anyone waiting in WaitPumping.
  void EventThread(std::stop_token stop) {
    for (;;) {
      const auto note = notifications.Take(stop);
      if (!note || note->Kind == nkEndThread) break;
      Deliver(*note);
      if (note->Kind == nkState && note->State == psStop) break;
    }
    eventThreadDone = true;
    WakeWaiters();  // the caller's thread may wait in JoinEventThread
  }

  // Waits for the previous event thread to deliver its last notification.
  void JoinEventThread() {
    // WaitPumping keeps running the main thread's pending calls while it waits, so a handler the
    // event thread queued there can finish and let that thread end before the join.
    vemaro::WaitPumping([this] { return eventThreadDone.load(); });
    if (eventThread.joinable()) eventThread.join();
  }

  // Joins the ended play thread and frees the playback (caller's thread).
  void FreePlayback() {
    // Callers reach here after playFinished is set, or before any thread was started when Open
    // failed, so the join does not wait on a running loop.
    if (playThread.joinable()) playThread.join();
    if (playback) {
      // Stats are saved before the reset, so Stats() still returns the closed playback's figures.
      lastStats = playback->Stats();
      playback.reset();
    }
    if (audioInitialised) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      audioInitialised = false;
    }
  }
};

TCustomPlayer::TCustomPlayer() : impl_(std::make_unique<Impl>(this)) {}

// The handlers are cleared first so nothing reaches the host during teardown. With onState gone,
// the play thread's psStop is posted as nkEndThread. The extra nkEndThread ends an event thread
// still taking notifications, and the join then waits for it.
TCustomPlayer::~TCustomPlayer() {
  {
    std::lock_guard guard(impl_->lock);
    impl_->onPosition = nullptr;
    impl_->onState = nullptr;
    impl_->onHook = nullptr;
  }
  Stop(true);
  impl_->notifications.Post({nkEndThread, psStop, 0});
  impl_->JoinEventThread();
}

// ---- properties ----

#define VEMARO_LOCKED_PROPERTY(Type, Name, field)          \
  Type TCustomPlayer::Name() const {                       \
    std::lock_guard guard(impl_->lock);                    \
    return impl_->field;                                   \
  }                                                        \
  void TCustomPlayer::Set##Name(Type value) {              \
    std::lock_guard guard(impl_->lock);                    \
    impl_->field = value;                                  \
  }
// Each getter and setter takes lock. Open copies these values into the settings, so most of them
// matter only at the next Open. StartPosition, PlayLength and EndAction are also read under lock
// by the range logic while a file plays.
VEMARO_LOCKED_PROPERTY(TAudioDriver, AudioDriver, audioDriver)
VEMARO_LOCKED_PROPERTY(bool, DisableAudio, disableAudio)
VEMARO_LOCKED_PROPERTY(bool, DisableVideo, disableVideo)
VEMARO_LOCKED_PROPERTY(bool, DisableDisplay, disableDisplay)
VEMARO_LOCKED_PROPERTY(bool, ShowSpectrum, showSpectrum)
VEMARO_LOCKED_PROPERTY(int32_t, FrameWidth, frameWidth)
VEMARO_LOCKED_PROPERTY(int32_t, FrameHeight, frameHeight)
VEMARO_LOCKED_PROPERTY(bool, TriggerEventInMainThread, triggerInMainThread)
VEMARO_LOCKED_PROPERTY(TVideoDriver, VideoDriver, videoDriver)
VEMARO_LOCKED_PROPERTY(int64_t, StartPosition, startPosition)
VEMARO_LOCKED_PROPERTY(int64_t, PlayLength, playLength)
VEMARO_LOCKED_PROPERTY(int32_t, EndAction, endAction)
VEMARO_LOCKED_PROPERTY(int32_t, SyncMaster, syncMaster)
VEMARO_LOCKED_PROPERTY(int32_t, AudioStream, audioStream)
VEMARO_LOCKED_PROPERTY(int32_t, SubtitleStream, subtitleStream)
#undef VEMARO_LOCKED_PROPERTY

std::string TCustomPlayer::SubtitleFile() const {
  std::lock_guard guard(impl_->lock);
  return impl_->subtitleFile;
}
void TCustomPlayer::SetSubtitleFile(const std::string& value) {
  std::lock_guard guard(impl_->lock);
  impl_->subtitleFile = value;
}

void TCustomPlayer::SetOnFileOpen(TFileOpenEvent handler) {
  std::lock_guard guard(impl_->lock);
  impl_->onFileOpen = std::move(handler);
}
void TCustomPlayer::SetOnHook(THookEvent handler) {
  std::lock_guard guard(impl_->lock);
  impl_->onHook = std::move(handler);
}
void TCustomPlayer::SetOnPosition(TPositionEvent handler) {
  std::lock_guard guard(impl_->lock);
  impl_->onPosition = std::move(handler);
}
void TCustomPlayer::SetOnState(TPlayStateEvent handler) {
  std::lock_guard guard(impl_->lock);
  impl_->onState = std::move(handler);
}

float TCustomPlayer::AspectRatio() const { return impl_->aspectRatio; }
void TCustomPlayer::SetAspectRatio(float value) {
  // exchange returns the old value, so a Relayout is posted only on a real change and only while a
  // file is open. The loop reads the new value through Aspect().
  if (impl_->aspectRatio.exchange(value) != value && impl_->IsOpen())
    impl_->playback->Post({.Kind = TCommandKind::Relayout});
}
TAudioVolume TCustomPlayer::AudioVolume() const { return impl_->volume; }
void TCustomPlayer::SetAudioVolume(TAudioVolume value) {
  // For example, 200 is stored as 128. The loop gets MixVolume, which is 0 while muted.
  impl_->volume = std::clamp(value, 0, 128);
  if (impl_->IsOpen()) impl_->playback->Post({.Kind = TCommandKind::Volume, .Value = impl_->MixVolume()});
}
bool TCustomPlayer::Mute() const { return impl_->mute; }
void TCustomPlayer::SetMute(bool value) {
  impl_->mute = value;
  if (impl_->IsOpen()) impl_->playback->Post({.Kind = TCommandKind::Volume, .Value = impl_->MixVolume()});
}
bool TCustomPlayer::Hook() const { return impl_->hook; }
void TCustomPlayer::SetHook(bool value) { impl_->hook = value; }
int32_t TCustomPlayer::ScreenWidth() const { return impl_->screenWidth; }
// No command is posted. Open fills any zero size from the output, and the loop reads these through
// ScreenWidth and ScreenHeight.
void TCustomPlayer::SetScreenWidth(int32_t value) { impl_->screenWidth = value; }
int32_t TCustomPlayer::ScreenHeight() const { return impl_->screenHeight; }
void TCustomPlayer::SetScreenHeight(int32_t value) { impl_->screenHeight = value; }

std::string TCustomPlayer::FileName() const {
  std::lock_guard guard(impl_->lock);
  return impl_->fileName;
}
TVideoOutput* TCustomPlayer::Output() const {
  std::lock_guard guard(impl_->lock);
  return impl_->output;
}
TAVProbe& TCustomPlayer::Probe() { return impl_->probe; }
std::string TCustomPlayer::LastErrMsg() const {
  std::lock_guard guard(impl_->lock);
  return impl_->lastErrMsg;
}
int64_t TCustomPlayer::Position() const { return impl_->position; }
TPlaybackStats TCustomPlayer::Stats() const {
  // Gives the live playback's figures, or else the saved ones, which are all zero before any
  // playback.
  return impl_->playback ? impl_->playback->Stats() : impl_->lastStats;
}

// ---- operations ----

bool TCustomPlayer::LoadLibraries(const std::string& path) {
  TMediaLoader& loader = TMediaLoader::Instance();
  // An empty path keeps the loader's current library path.
  if (!path.empty()) loader.SetLibraryPath(path);
  if (loader.LoadLibraries(kAllLibraries)) return true;
  impl_->StoreError(loader.LastError());
  return false;
}

bool TCustomPlayer::LibrariesLoaded() const { return TMediaLoader::Instance().IsLoaded(kAllLibraries); }

bool TCustomPlayer::Open(const std::string& fileName, TVideoOutput* output, bool StartPaused) {
  Impl& d = *impl_;
  if (!LibrariesLoaded()) {
    d.Fail("libav or libsdl not loaded.");
    return false;
  }
  // Ends any current file and waits for its event thread, so its notifications are delivered
  // before the ring is cleared below.
  Stop(true);
  d.JoinEventThread();

  TPlaybackSettings settings;
  TFileOpenEvent onFileOpen;
  {
    std::lock_guard guard(d.lock);
    settings.FileName = fileName;
    settings.StartPaused = StartPaused;
    settings.DisableAudio = d.disableAudio;
    // Video is off when it is disabled, when the display is off, or when there is no output. With
    // DisableDisplay the output is not passed on either.
    settings.DisableVideo = d.disableVideo || d.disableDisplay || !output;
    settings.Output = d.disableDisplay ? nullptr : output;
    settings.Spectrum = d.showSpectrum;
    settings.FrameWidth = d.frameWidth;
    settings.FrameHeight = d.frameHeight;
    settings.SyncMaster = d.syncMaster;
    settings.StartPosition = d.startPosition;
    settings.Volume = d.volume;
    settings.Mute = d.mute;
    settings.AudioStream = d.audioStream;
    settings.SubtitleStream = d.subtitleStream;
    settings.SubtitleFile = d.subtitleFile;
    onFileOpen = d.onFileOpen;
    // setenv with overwrite replaces any SDL_AUDIODRIVER already set. adDefault leaves the
    // environment untouched.
    if (d.audioDriver != adDefault) setenv("SDL_AUDIODRIVER", AudioDriverName(d.audioDriver), 1);
  }
  // No sound device (a headless machine): the file plays without its sound.
  if (!settings.DisableAudio) {
    // Stops SDL from installing its own signal handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      d.audioInitialised = true;
      TEngineLogger::Instance().LogFormat(this, llDebug, "using audio driver: %s\n", SDL_GetCurrentAudioDriver());
    } else {
      d.Log(llWarning, std::string("no sound device, playing without sound: ") + SDL_GetError());
      settings.DisableAudio = true;
    }
  }

  // Per-playback state is reset before the playback exists because ReportPosition and Deliver read
  // it. Clear drops notifications left over from the previous file.
  d.playFinished = false;
  d.lastReported = AV_NOPTS_VALUE;
  d.rangeSeekPending = false;
  d.position = 0;
  d.currentSerial = 0;
  d.notifications.Clear();
  d.playback = std::make_unique<TPlayback>(d, settings);
  // No thread has started yet. playFinished is set back so IsOpen stays false, and FreePlayback
  // quits the audio subsystem initialised above.
  if (!d.playback->Open()) {
    d.playFinished = true;
    d.FreePlayback();
    return false;
  }
  {
    std::lock_guard guard(d.lock);
    d.fileName = fileName;
    d.output = output;
  }
  TPlayback& p = *d.playback;
  if (onFileOpen) {
    // The handler gets the screen size by reference and may change it. The copies are written back
    // into the atomics after the call. It receives 0 as the duration for image sequences and -1 as
    // the sizes without video.
    int32_t w = d.screenWidth, h = d.screenHeight;
    const int64_t duration = p.IsImageSequence() ? 0 : p.DurationUs();
    auto call = [&] { onFileOpen(this, duration, p.HasVideo() ? p.CodedWidth() : -1,
                                 p.HasVideo() ? p.CodedHeight() : -1, w, h); };
    if (TriggerEventInMainThread())
      RunInMainThread(call);
    else
      call();
    d.screenWidth = w;
    d.screenHeight = h;
  }
  // A size that is still zero after the handler is taken from the output.
  if (output && (d.screenWidth == 0 || d.screenHeight == 0)) {
    d.screenWidth = output->ScreenWidth();
    d.screenHeight = output->ScreenHeight();
  }
  // Cleared before the thread starts, so a JoinEventThread that follows waits for this thread.
  d.eventThreadDone = false;
  d.eventThread = std::jthread([&d](std::stop_token stop) { d.EventThread(stop); });
  // Reports psPlay and runs the loop until it quits or a stop is requested. An exception is logged
  // and the playback closed. Every path then reports psStop and sets playFinished.
  d.playThread = std::jthread([&d, &p](std::stop_token stop) {
    d.ReportState(psPlay);
    try {
      p.RunLoop(stop);
    } catch (const std::exception& e) {
      TEngineLogger::Instance().Log(d.self, llFatal, std::string("PlayThread Exception: ") + e.what());
      p.Close();
    }
    d.ReportState(psStop);
    d.playFinished = true;
    WakeWaiters();  // the caller's thread may wait in Stop or Seek
  });
  return true;
}

void TCustomPlayer::Stop(bool WaitForStop) {
  Impl& d = *impl_;
  // Quit is only posted. Without WaitForStop the playback object remains until a later Stop(true),
  // Open or the destructor.
  if (d.IsOpen()) d.playback->Post({.Kind = TCommandKind::Quit});
  if (!WaitForStop || !d.playback) return;
  // The loop ends at its quit and closes every thread of the playback; meanwhile the
  // main thread's pending calls run, so handlers being delivered there complete.
  WaitPumping([&d] { return d.playFinished.load(); });
  d.FreePlayback();
}

void TCustomPlayer::Pause() {
  // Call returns only once the loop has taken the command, unlike Post.
  if (impl_->IsOpen()) impl_->playback->Call({.Kind = TCommandKind::Pause});
}

void TCustomPlayer::Resume() {
  if (impl_->IsOpen()) impl_->playback->Call({.Kind = TCommandKind::Resume});
}

void TCustomPlayer::Step() {
  if (impl_->IsOpen()) impl_->playback->Call({.Kind = TCommandKind::Step});
}

void TCustomPlayer::Seek(uint8_t Flags, bool Wait, int64_t Position) {
  Impl& d = *impl_;
  if (!d.IsOpen()) return;
  const Impl::TSeekCommand seek = d.MakeSeek(Flags, Position);
  const std::optional<int64_t> serial =
      d.playback->Call({.Kind = TCommandKind::Seek, .Target = seek.target, .Rel = seek.rel, .Flags = seek.flags});
  // Nothing is awaited when the loop returned no serial or a negative one, or when the caller did
  // not ask to wait.
  if (!serial || *serial < 0 || !Wait) return;
  // Done when the first picture after the seek is queued (or, without pictures, the
  // seek was executed; or nothing more is to come).
  TPlayback& p = *d.playback;
  // Also ends when playback finishes, so a seek that never completes cannot hold the caller.
  WaitPumping([&] { return p.ReadySerial() >= *serial || d.playFinished; });
}

bool TCustomPlayer::Paused() const { return !impl_->IsOpen() || impl_->playback->Paused(); }

TPlayerStatus TCustomPlayer::Status() const {
  const Impl& d = *impl_;
  TPlayerStatus status;
  status.Open = d.IsOpen();
  status.Paused = Paused();
  status.Position = d.position;
  // -1 whenever no file is open.
  status.Duration = status.Open ? d.playback->DurationUs() : -1;
  status.Volume = d.volume;
  status.Mute = d.mute;
  status.SeekPending = status.Open && d.playback->SeekPending();
  return status;
}

// PTS is relative to the container start. For example, a pts of 3,000,000 with a start of
// 1,000,000 gives 2,000,000. The bitmap is emptied without video and black at the coded size when
// no picture is queued.
const TBitmap& TCustomPlayer::CurrentFrame(int64_t& PTS) {
  Impl& d = *impl_;
  PTS = -1;
  if (!d.IsOpen()) return d.currentFrame;
  TPlayback& p = *d.playback;
  if (!p.HasVideo()) {
    d.currentFrame.SetSize(0, 0);
    return d.currentFrame;
  }
  // Held while the bitmap is resized, filled or converted, since the bitmap is returned by
  // reference.
  std::lock_guard canvas(d.currentFrame.CanvasLock());
  FramePtr picture = p.CurrentPicture();
  if (!picture) {
    d.currentFrame.SetSize(p.CodedWidth(), p.CodedHeight());
    // Zeroing every byte of every row, padding included, gives black in BGR24.
    std::fill(d.currentFrame.Bits(), d.currentFrame.Bits() + size_t(d.currentFrame.Stride()) * d.currentFrame.Height(), 0);
    return d.currentFrame;
  }
  PTS = picture->pts - p.StartTimeUs();
  // When the conversion fails the bitmap is emptied, but PTS still holds the picture's time.
  if (!PictureToBitmap(d.currentFrameSws, picture.get(), d.currentFrame)) d.currentFrame.SetSize(0, 0);
  return d.currentFrame;
}

// While a file is open the loop gets the new size as a Resize command. Otherwise the size is
// stored, and Open keeps a size that is not zero.
void TCustomPlayer::OutputResized(int width, int height) {
  if (impl_->IsOpen())
    impl_->playback->Post({.Kind = TCommandKind::Resize, .Width = width, .Height = height});
  else
    impl_->SetScreenSize(width, height);
}

void TCustomPlayer::OutputExposed() {
  if (impl_->IsOpen()) impl_->playback->Post({.Kind = TCommandKind::Expose});
}

}  // namespace vemaro
