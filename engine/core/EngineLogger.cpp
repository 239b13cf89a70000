/*
 * Routes engine and FFmpeg log lines to one handler. The registered instance in g_instance
 * receives FFmpeg's callback once Install has run. The callback filters by FFmpeg's level, joins
 * partial writes per thread into whole lines and passes each to Deliver. Engine code calls Log or
 * LogFormat, which WillDeliver filters. Deliver runs the handler, on the main thread when
 * TriggerEventInMainThread is set.
 */
#include "engine/core/EngineLogger.h"

#include "engine/core/MainThread.h"
#include "engine/core/TextFormat.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace vemaro {

namespace {
// The instance FFmpegCallback forwards to; the constructor sets it and that same instance's
// destructor clears it, both under g_instanceLock.
std::atomic<TEngineLogger*> g_instance{nullptr};
std::mutex g_instanceLock;

// Pending text of lines FFmpeg writes in several calls, one entry per thread, so
// partial lines of different threads never mix.
struct TLogList {
  std::mutex lock;
  std::unordered_map<uint32_t, std::string> pending;
};
TLogList& PendingLines() {
  static TLogList list;
  return list;
}
}  // namespace

uint32_t CurrentThreadId() { return uint32_t(::syscall(SYS_gettid)); }

// llQuiet (0) gives -8, which is AV_LOG_QUIET; llError (3) gives 16; llDebug (7) gives 48.
int LogLevelToFFmpeg(TLogLevel level) { return (int(level) - 1) * 8; }

TLogLevel FFmpegToLogLevel(int v) {
  // Raising by 7 turns -8 into -1, which floors to -1 and clamps to llQuiet, while -7..-1 become
  // 0..6 and map to llPanic; inputs of -16 and below return at the next test.
  if (v < 0) v += 7;
  if (v < -8) return llQuiet;
  if (v < 48) {
    // Floor division: -1 .. -7 are below 0 and map to llQuiet.
    int q = v >= 0 ? v / 8 : -((-v + 7) / 8);
    return TLogLevel(std::clamp(q + 1, int(llQuiet), int(llDebug)));
  }
  return llDebug;
}

TEngineLogger::TEngineLogger() : logLevel_(FFmpegToLogLevel(av_log_get_level())) {
  std::lock_guard lk(g_instanceLock);
  if (g_instance.load()) throw std::logic_error("Allow creating only one instance of TEngineLogger.");
  g_instance.store(this);
}

// Only the registered instance unregisters itself, and it restores FFmpeg's default callback only
// if Install had bound ours.
TEngineLogger::~TEngineLogger() {
  std::lock_guard lk(g_instanceLock);
  if (g_instance.load() == this) {
    if (installed_) av_log_set_callback(av_log_default_callback);
    g_instance.store(nullptr);
  }
}

// Prefers any registered instance, including one a caller constructed; the process-lifetime one is
// created only when none is registered.
TEngineLogger& TEngineLogger::Instance() {
  if (auto* p = g_instance.load()) return *p;
  // Created once, lives until the process ends (never destroyed so that FFmpeg
  // threads logging during exit still find it).
  static TEngineLogger* logger = new TEngineLogger();
  return *logger;
}

TLogLevel TEngineLogger::LogLevel() const {
  std::lock_guard lk(stateLock_);
  return logLevel_;
}

void TEngineLogger::SetLogLevel(TLogLevel level) {
  std::lock_guard lk(stateLock_);
  if (level == logLevel_) return;
  logLevel_ = level;
  av_log_set_level(LogLevelToFFmpeg(level));
}

bool TEngineLogger::TriggerEventInMainThread() const {
  std::lock_guard lk(stateLock_);
  return triggerInMainThread_;
}

void TEngineLogger::SetTriggerEventInMainThread(bool value) {
  std::lock_guard lk(stateLock_);
  triggerInMainThread_ = value;
}

void TEngineLogger::SetOnLog(TLogEvent handler) {
  std::lock_guard lk(stateLock_);
  onLog_ = std::move(handler);
}

bool TEngineLogger::HasOnLog() const {
  std::lock_guard lk(stateLock_);
  return bool(onLog_);
}

// With logLevel_ at llError (3), an llVerbose (6) line passes through the second clause, while an
// llDebug (7) line does not.
bool TEngineLogger::WillDeliver(TLogLevel level) const {
  std::lock_guard lk(stateLock_);
  if (!onLog_) return false;
  return logLevel_ >= level || (level == llVerbose && logLevel_ != llQuiet);
}

void TEngineLogger::Log(const void* sender, TLogLevel level, const std::string& message) {
  if (WillDeliver(level)) Deliver(sender, level, message);
}

void TEngineLogger::LogFormat(const void* sender, TLogLevel level, const char* format, ...) {
  if (!WillDeliver(level)) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  Deliver(sender, level, text);
}

// The handler runs after stateLock_ is released, so a handler that calls the logger's setters does
// not block on this non-recursive mutex.
void TEngineLogger::Deliver(const void* sender, TLogLevel level, const std::string& message) {
  TLogEvent handler;
  bool inMain;
  {
    std::lock_guard lk(stateLock_);
    handler = onLog_;
    inMain = triggerInMainThread_;
  }
  if (!handler) return;
  TLogInfo info{sender, CurrentThreadId(), level, message};
  // Capturing by reference relies on RunInMainThread returning only after the call has run.
  auto call = [&] { handler(info.Sender, info.ThreadID, info.LogLevel, info.LogMsg); };
  if (inMain && !IsMainThread())
    RunInMainThread(call);
  else
    call();
}

void TEngineLogger::SetLogLevelText(const std::string& text) {
  static const struct { const char* name; int level; } names[] = {
      {"quiet", AV_LOG_QUIET}, {"panic", AV_LOG_PANIC},     {"fatal", AV_LOG_FATAL},
      {"error", AV_LOG_ERROR}, {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
      {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG}};
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (auto& n : names) {
    if (lower == n.name) {
      SetLogLevel(FFmpegToLogLevel(n.level));
      return;
    }
  }
  // Numbers must use the whole text: "16" sets llError, while "16x" stops after two characters and
  // throws; a text stoi rejects or cannot hold throws the same message.
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size())
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  SetLogLevel(FFmpegToLogLevel(value));
}

// FFmpeg's level is set before the callback is bound, so the first lines it forwards already obey
// LogLevel.
void TEngineLogger::Install() {
  std::lock_guard lk(stateLock_);
  av_log_set_level(LogLevelToFFmpeg(logLevel_));
  av_log_set_callback(&TEngineLogger::FFmpegCallback);
  installed_ = true;
}

void TEngineLogger::FFmpegCallback(void* avcl, int level, const char* fmt, va_list args) {
  // FFmpeg's levels grow with verbosity, so anything above the set level is dropped before any
  // formatting; lines arriving while no instance is registered are dropped too.
  if (level > av_log_get_level()) return;
  TEngineLogger* self = g_instance.load();
  if (!self) return;
  self->CallbackLine(level, avcl, fmt, args);
}

void TEngineLogger::CallbackLine(int ffLevel, void* avcl, const char* fmt, va_list args) {
  char prefix[256] = "";
  if (avcl) {
    const AVClass* cls = *static_cast<const AVClass* const*>(avcl);
    if (cls) std::snprintf(prefix, sizeof prefix, "[%s @ %p]", cls->item_name(avcl), avcl);
  }
  char message[2048];
  std::vsnprintf(message, sizeof message, fmt, args);

  const uint32_t tid = CurrentThreadId();
  std::vector<std::string> lines;
  {
    TLogList& list = PendingLines();
    std::lock_guard lk(list.lock);
    std::string& pending = list.pending[tid];
    // The prefix is added only at the start of a line, so a line written in several calls carries
    // the prefix of its first piece.
    if (pending.empty()) pending = prefix;
    pending += message;
    size_t lf;
    // For example, the pieces "abc" and then "def\nxy" deliver the one line "abcdef" and leave
    // "xy" pending for a later call.
    while ((lf = pending.find('\n')) != std::string::npos) {
      lines.push_back(pending.substr(0, lf));
      pending.erase(0, lf + 1);
    }
  }
  // The callback's own level test already applied; deliver regardless of LogLevel.
  for (auto& line : lines) Deliver(this, FFmpegToLogLevel(ffLevel), line);
}

}  // namespace vemaro
