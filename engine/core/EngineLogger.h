#pragma once
// One logger per process: collects the engine's own lines and every line the FFmpeg
// libraries write through their log callback, and raises OnLog once per whole line.
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vemaro {

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// TLogLevel -> FFmpeg level: (ordinal - 1) * 8.
int LogLevelToFFmpeg(TLogLevel level);
// FFmpeg level -> TLogLevel (values below 0 are first raised by 7).
TLogLevel FFmpegToLogLevel(int ffmpegLevel);

// Sender, producing thread's id, level, text of one line.
using TLogEvent = std::function<void(const void* sender, uint32_t threadId, TLogLevel level,
                                     const std::string& message)>;

// What the logger fills before each event; copied into the handler's arguments.
struct TLogInfo {
  const void* Sender = nullptr;
  uint32_t ThreadID = 0;
  TLogLevel LogLevel = llInfo;
  std::string LogMsg;
};

class TEngineLogger {
 public:
  // Creating a second instance while one exists throws
  // "Allow creating only one instance of TEngineLogger.".
  TEngineLogger();
  ~TEngineLogger();
  TEngineLogger(const TEngineLogger&) = delete;
  TEngineLogger& operator=(const TEngineLogger&) = delete;

  // The process's logger, created on first use.
  static TEngineLogger& Instance();

  TLogLevel LogLevel() const;
  // Also sets FFmpeg's level when it changes.
  void SetLogLevel(TLogLevel level);
  bool TriggerEventInMainThread() const;
  void SetTriggerEventInMainThread(bool value);
  void SetOnLog(TLogEvent handler);
  bool HasOnLog() const;

  // Delivers one line when a handler is set and LogLevel >= level (llVerbose lines
  // are delivered at every level but llQuiet).
  void Log(const void* sender, TLogLevel level, const std::string& message);
  // The same with printf formatting, done only when the line will be delivered.
  void LogFormat(const void* sender, TLogLevel level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // True when a line of this level would be delivered.
  bool WillDeliver(TLogLevel level) const;

  // "quiet".."debug" (any case) or an FFmpeg level number; other text throws
  // std::invalid_argument with the number-conversion message.
  void SetLogLevelText(const std::string& text);

  // Binds FFmpeg's log callback to this logger and applies LogLevel to FFmpeg.
  void Install();

  // FFmpeg's log callback: assembles whole lines per thread.
  static void FFmpegCallback(void* avcl, int level, const char* fmt, va_list args);

 private:
  void Deliver(const void* sender, TLogLevel level, const std::string& message);
  void CallbackLine(int ffLevel, void* avcl, const char* fmt, va_list args);

  mutable std::mutex stateLock_;
  TLogLevel logLevel_;
  bool triggerInMainThread_ = true;
  TLogEvent onLog_;
  bool installed_ = false;
};

// The id of the calling thread as the logger reports it (the kernel's thread id).
uint32_t CurrentThreadId();

}  // namespace vemaro
