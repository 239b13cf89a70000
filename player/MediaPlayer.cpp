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
#include "player/AVProbe.h"
#include "player/Playback.h"
#include "player/PlayerNotifications.h"

namespace vemaro {

namespace {

const char* AudioDriverName(TAudioDriver driver) {
  switch (driver) {
    case adDirectSound: return "pulseaudio";
    case adWaveOut: return "alsa";
    default: return "";
  }
}

// Converts between a 4:2:0 picture and a BGR bitmap of the same size (bicubic).
bool PictureToBitmap(SwsPtr& context, const AVFrame* picture, TBitmap& bitmap) {
  SwsContext* c = sws_getCachedContext(context.release(), picture->width, picture->height,
                                       AVPixelFormat(picture->format), picture->width, picture->height,
                                       AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  context.reset(c);
  if (!c) return false;
  bitmap.SetSize(picture->width, picture->height);
  uint8_t* dst[4] = {bitmap.Bits(), nullptr, nullptr, nullptr};
  int stride[4] = {bitmap.Stride(), 0, 0, 0};
  sws_scale(c, picture->data, picture->linesize, 0, picture->height, dst, stride);
  return true;
}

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

struct TCustomPlayer::Impl : TPlaybackHost {
  explicit Impl(TCustomPlayer* owner) : self(owner) {}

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
  int32_t frameWidth = 0, frameHeight = 0;
  bool triggerInMainThread = true;
  std::string fileName;
  TVideoOutput* output = nullptr;
  std::string lastErrMsg;
  int64_t startPosition = AV_NOPTS_VALUE;
  int64_t playLength = AV_NOPTS_VALUE;
  int32_t endAction = 1;
  int32_t syncMaster = 0;
  std::atomic<float> aspectRatio{0};
  std::atomic<int> volume{128};
  std::atomic<bool> mute{false};
  std::atomic<bool> hook{false};
  std::atomic<int32_t> screenWidth{0}, screenHeight{0};
  std::atomic<int64_t> position{0};

  // Playback: created and destroyed by the caller's thread; the play thread uses it
  // until playFinished is set.
  std::unique_ptr<TPlayback> playback;
  bool audioInitialised = false;  // the caller's thread
  std::jthread playThread;
  TSignal playFinished{true};
  std::atomic<bool> quitPosted{false};
  TPlaybackStats lastStats;  // the caller's thread: figures of the closed playback

  // Play thread: position reporting.
  int64_t lastReported = AV_NOPTS_VALUE;
  bool rangeSeekPending = false;

  // Notifications and the event thread.
  TPlayerNotifications notifications;
  std::jthread eventThread;
  std::atomic<bool> eventThreadDone{true};

  // Probe: attached by the reader, read by the caller's thread.
  TAVProbe probe;
  std::mutex probeLock;

  // CurrentFrame's bitmap (caller's thread) and the hook's (video thread).
  TBitmap currentFrame;
  SwsPtr currentFrameSws;
  TBitmap hookBitmap;
  SwsPtr toRgb, fromRgb;

  bool IsOpen() const { return playback && !playFinished.IsSet(); }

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
    return hook && onHook;
  }
  int Volume() const override { return volume; }
  bool Muted() const override { return mute; }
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

  void ReportState(TPlayState state) override {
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
    if (p.IsImageSequence()) return;
    // With pictures the position is the time of the picture on screen: the video
    // clock runs on while the picture is drawn, so reading it here would put each
    // report a drawing time late and let the next one step back.
    const double clock = p.HasVideo() ? p.PictureTime() : p.AudioClock();
    int64_t pos = int64_t(std::llround(clock * 1e6)) - p.StartTimeUs();
    const int64_t duration = p.DurationUs();
    const bool ended = !p.IsLive() && p.InputDrained();
    // Sound-only files end at the container's duration even when the sound stops short.
    if (!p.HasVideo() && duration > 0 &&
        (ended || (p.AudioDurationUs() > 0 && pos >= p.AudioDurationUs() && pos < duration)))
      pos = duration;
    if (duration > 0 && pos >= duration) {
      pos = duration;
      lastReported = AV_NOPTS_VALUE;
    }
    position = pos;
    bool hasPositionHandler;
    int64_t rangeStart, rangeLength;
    int32_t action;
    {
      std::lock_guard guard(lock);
      hasPositionHandler = bool(onPosition);
      rangeStart = startPosition;
      rangeLength = playLength;
      action = endAction;
    }
    if (lastReported == AV_NOPTS_VALUE || std::llabs(pos - lastReported) > 10000) {
      lastReported = pos;
      if (hasPositionHandler) notifications.Post({nkPosition, psPlay, pos});
    }
    if (ended && !p.EndReported().exchange(true)) ReportState(psEnd);
    if (rangeLength != AV_NOPTS_VALUE) {
      const int64_t rangeEnd = (rangeStart != AV_NOPTS_VALUE ? rangeStart : 0) + rangeLength;
      if (pos < rangeEnd) {
        rangeSeekPending = false;
      } else if (action == 2) {
        if (!rangeSeekPending) {
          rangeSeekPending = true;
          // The range plays again from its start exactly, pictures and sound alike.
          if (rangeStart != AV_NOPTS_VALUE)
            SeekRequest(AVSEEK_FLAG_ANY, rangeStart);
          else
            SeekRequest(AVSEEK_FLAG_ANY, 0);
        }
      } else if (!quitPosted.exchange(true)) {
        p.SetPaused(false);
        p.PostQuit();
      }
    }
  }

  // Asks the engine to seek; false when nothing is open or a seek is pending.
  bool SeekRequest(uint8_t flags, int64_t target) {
    TPlayback& p = *playback;
    if (!(flags & AVSEEK_FLAG_BYTE)) {
      if (p.DurationUs() > 0) target = std::min(target, p.DurationUs());
      const int64_t rel = target <= 0 ? 1 : 0;
      target += p.StartTimeUs();
      return p.RequestSeek(target, rel, flags);
    }
    return p.RequestSeek(target, 0, flags);
  }

  // Waits, running the main thread's pending calls, until signal is set or the
  // playback has ended.
  void WaitPumping(TSignal& signal) {
    vemaro::WaitPumping([&] { return signal.IsSet() || playFinished.IsSet(); });
  }

  // The waits before pausing or resuming, then the change.
  void SetPaused(bool pause) {
    TPlayback& p = *playback;
    if (!p.SeekDone().WaitFor(std::chrono::milliseconds(250))) p.SeekDone().Set();
    if (pause && p.HasVideo() && !p.FrameReady().WaitFor(std::chrono::milliseconds(250)))
      p.FrameReady().Set();
    p.SetPaused(pause);
  }

  void Deliver(const TNotification& note) {
    std::function<void()> call;
    {
      std::lock_guard guard(lock);
      if (note.Kind == nkPosition && onPosition) {
        auto handler = onPosition;
        call = [this, handler, note] { handler(self, note.Time); };
      } else if (note.Kind == nkState && onState) {
        auto handler = onState;
        call = [this, handler, note] { handler(self, note.State); };
      }
      if (call && triggerInMainThread) {
        auto direct = std::move(call);
        call = [direct] { RunInMainThread(direct); };
      }
    }
    if (call) call();
  }

  void EventThread(std::stop_token stop) {
    for (;;) {
      const auto note = notifications.Take(std::chrono::milliseconds(100));
      if (!note) {
        if (stop.stop_requested()) break;
        continue;
      }
      if (note->Kind == nkEndThread) break;
      Deliver(*note);
      if (note->Kind == nkState && note->State == psStop) break;
    }
    eventThreadDone = true;
    WakeWaiters();
  }

  // Waits for the previous event thread to deliver its last notification.
  void JoinEventThread() {
    vemaro::WaitPumping([this] { return eventThreadDone.load(); });
    if (eventThread.joinable()) eventThread.join();
  }

  // Joins the ended play thread and frees the playback (caller's thread).
  void FreePlayback() {
    if (playThread.joinable()) playThread.join();
    if (playback) {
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
VEMARO_LOCKED_PROPERTY(TAudioDriver, AudioDriver, audioDriver)
VEMARO_LOCKED_PROPERTY(bool, DisableAudio, disableAudio)
VEMARO_LOCKED_PROPERTY(bool, DisableVideo, disableVideo)
VEMARO_LOCKED_PROPERTY(bool, DisableDisplay, disableDisplay)
VEMARO_LOCKED_PROPERTY(int32_t, FrameWidth, frameWidth)
VEMARO_LOCKED_PROPERTY(int32_t, FrameHeight, frameHeight)
VEMARO_LOCKED_PROPERTY(bool, TriggerEventInMainThread, triggerInMainThread)
VEMARO_LOCKED_PROPERTY(TVideoDriver, VideoDriver, videoDriver)
VEMARO_LOCKED_PROPERTY(int64_t, StartPosition, startPosition)
VEMARO_LOCKED_PROPERTY(int64_t, PlayLength, playLength)
VEMARO_LOCKED_PROPERTY(int32_t, EndAction, endAction)
VEMARO_LOCKED_PROPERTY(int32_t, SyncMaster, syncMaster)
#undef VEMARO_LOCKED_PROPERTY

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
  if (impl_->aspectRatio.exchange(value) != value && impl_->IsOpen()) impl_->playback->PostEvent({peRelayout});
}
TAudioVolume TCustomPlayer::AudioVolume() const { return impl_->volume; }
void TCustomPlayer::SetAudioVolume(TAudioVolume value) { impl_->volume = std::clamp(value, 0, 128); }
bool TCustomPlayer::Mute() const { return impl_->mute; }
void TCustomPlayer::SetMute(bool value) { impl_->mute = value; }
bool TCustomPlayer::Hook() const { return impl_->hook; }
void TCustomPlayer::SetHook(bool value) { impl_->hook = value; }
int32_t TCustomPlayer::ScreenWidth() const { return impl_->screenWidth; }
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
  return impl_->playback ? impl_->playback->Stats() : impl_->lastStats;
}

// ---- operations ----

bool TCustomPlayer::LoadLibraries(const std::string& path) {
  TMediaLoader& loader = TMediaLoader::Instance();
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
  Stop(true);
  d.JoinEventThread();

  TPlaybackSettings settings;
  TFileOpenEvent onFileOpen;
  {
    std::lock_guard guard(d.lock);
    settings.FileName = fileName;
    settings.StartPaused = StartPaused;
    settings.DisableAudio = d.disableAudio;
    settings.DisableVideo = d.disableVideo || d.disableDisplay || !output;
    settings.Output = d.disableDisplay ? nullptr : output;
    settings.FrameWidth = d.frameWidth;
    settings.FrameHeight = d.frameHeight;
    settings.SyncMaster = d.syncMaster;
    settings.StartPosition = d.startPosition;
    onFileOpen = d.onFileOpen;
    if (d.audioDriver != adDefault) setenv("SDL_AUDIODRIVER", AudioDriverName(d.audioDriver), 1);
  }
  // No sound device (a headless machine): the file plays without its sound.
  if (!settings.DisableAudio) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      d.audioInitialised = true;
      TEngineLogger::Instance().LogFormat(this, llDebug, "using audio driver: %s\n", SDL_GetCurrentAudioDriver());
    } else {
      d.Log(llWarning, std::string("no sound device, playing without sound: ") + SDL_GetError());
      settings.DisableAudio = true;
    }
  }

  d.playFinished.Reset();
  d.quitPosted = false;
  d.lastReported = AV_NOPTS_VALUE;
  d.rangeSeekPending = false;
  d.position = 0;
  d.notifications.Clear();
  d.playback = std::make_unique<TPlayback>(d, settings);
  if (!d.playback->Open()) {
    d.playFinished.Set();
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
  if (output && (d.screenWidth == 0 || d.screenHeight == 0)) {
    d.screenWidth = output->ScreenWidth();
    d.screenHeight = output->ScreenHeight();
  }
  d.eventThreadDone = false;
  d.eventThread = std::jthread([&d](std::stop_token stop) { d.EventThread(stop); });
  d.playThread = std::jthread([&d, &p](std::stop_token stop) {
    d.ReportState(psPlay);
    try {
      p.RunEventLoop(stop);
    } catch (const std::exception& e) {
      TEngineLogger::Instance().Log(d.self, llFatal, std::string("PlayThread Exception: ") + e.what());
      p.Close();
    }
    d.ReportState(psStop);
    d.playFinished.Set();
  });
  return true;
}

void TCustomPlayer::Stop(bool WaitForStop) {
  Impl& d = *impl_;
  if (d.IsOpen()) {
    d.playback->SetStepMode(false);
    if (d.playback->IsPaused()) d.SetPaused(false);
    d.playback->PostQuit();
  }
  if (!WaitForStop || !d.playback) return;
  // Waits in 100 ms passes that run the main thread's pending calls, so handlers that
  // are being delivered there complete; after 2 s every wait of the engine is cut short.
  for (int pass = 0; !d.playFinished.WaitFor(std::chrono::milliseconds(100)); ++pass) {
    PumpMainThread();
    if (pass == 20 && !d.playback->ReaderBusy()) d.playback->RequestAbort();
    if (pass >= 20) d.playback->PostQuit();
  }
  d.FreePlayback();
}

void TCustomPlayer::Pause() {
  Impl& d = *impl_;
  if (!d.IsOpen() || d.playback->IsPaused()) return;
  d.playback->SetStepMode(false);
  d.SetPaused(true);
  d.ReportState(psPause);
}

void TCustomPlayer::Resume() {
  Impl& d = *impl_;
  if (!d.IsOpen() || !d.playback->IsPaused()) return;
  d.playback->SetStepMode(false);
  d.SetPaused(false);
  d.ReportState(psResume);
}

void TCustomPlayer::Step() {
  Impl& d = *impl_;
  if (!d.IsOpen()) return;
  // Step mode goes on before resuming, so the video thread pauses after the very next
  // picture.
  const bool wasStepping = d.playback->StepMode();
  d.playback->SetStepMode(true);
  if (d.playback->IsPaused()) d.SetPaused(false);
  if (!wasStepping) d.ReportState(psStep);
}

void TCustomPlayer::Seek(uint8_t Flags, bool Wait, int64_t Position) {
  Impl& d = *impl_;
  if (!d.IsOpen()) return;
  if (!d.SeekRequest(Flags, Position) || !Wait) return;
  d.WaitPumping(d.playback->SeekDone());
  if (d.playback->HasVideo()) d.WaitPumping(d.playback->FrameReady());
}

bool TCustomPlayer::Paused() const { return !impl_->IsOpen() || impl_->playback->IsPaused(); }

const TBitmap& TCustomPlayer::CurrentFrame(int64_t& PTS) {
  Impl& d = *impl_;
  PTS = -1;
  if (!d.IsOpen()) return d.currentFrame;
  TPlayback& p = *d.playback;
  if (!p.HasVideo()) {
    d.currentFrame.SetSize(0, 0);
    return d.currentFrame;
  }
  std::lock_guard canvas(d.currentFrame.CanvasLock());
  FramePtr picture = p.CurrentPicture();
  if (!picture) {
    d.currentFrame.SetSize(p.CodedWidth(), p.CodedHeight());
    std::fill(d.currentFrame.Bits(), d.currentFrame.Bits() + size_t(d.currentFrame.Stride()) * d.currentFrame.Height(), 0);
    return d.currentFrame;
  }
  PTS = picture->pts - p.StartTimeUs();
  if (!PictureToBitmap(d.currentFrameSws, picture.get(), d.currentFrame)) d.currentFrame.SetSize(0, 0);
  return d.currentFrame;
}

void TCustomPlayer::OutputResized(int width, int height) {
  if (impl_->IsOpen()) impl_->playback->PostEvent({peResize, width, height});
  else impl_->SetScreenSize(width, height);
}

void TCustomPlayer::OutputExposed() {
  if (impl_->IsOpen()) impl_->playback->PostEvent({peExpose});
}

}  // namespace vemaro
