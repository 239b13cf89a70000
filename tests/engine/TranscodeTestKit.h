/*
 * Sets up a TCustomTranscoder in the same order the converter uses: it applies the input record,
 * opens the input, applies the output record, opens the output, then adds the extra stream lines.
 * ConvertFile then runs it and returns the result. Option lines are joined into the records'
 * ExtOptions text, and the media libraries are loaded once per process before any set-up.
 * TTranscodeLog captures the singleton engine logger's lines for the lifetime of one object.
 */
#pragma once
// Running one transcoder the way the converter component does (input record, open
// input, output record, open output, extra streams, run) for the transcoding tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/options/OptionRecords.h"
#include "engine/transcode/Transcoder.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaLoader.h"

namespace vemaro::test {

// call_once means the libraries are loaded by the first caller only; later calls do not try again.
inline void LoadMediaLayer() {
  static std::once_flag once;
  std::call_once(once, [] { ASSERT_TRUE(TMediaLoader::Instance().LoadLibraries(kConverterLibraries)); });
}

// Each line ends with a newline, e.g. {"a=1","b=2"} gives "a=1\nb=2\n"; an empty list gives "".
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// The engine log of one test (lines of every level).
class TTranscodeLog {
 public:
  // The log level is saved so it can be restored, and events are delivered on the thread that logs
  // them. Every line is then stored under the mutex, because the transcoder may log from its own
  // threads.
  TTranscodeLog() {
    auto& logger = TEngineLogger::Instance();
    saved_ = logger.LogLevel();
    logger.SetTriggerEventInMainThread(false);
    logger.SetLogLevel(llVerbose);
    logger.SetOnLog([this](const void*, uint32_t, TLogLevel level, const std::string& text) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, text});
    });
  }
  // This clears the handler before the object that the captured this points to goes away. Since
  // the logger is a single shared instance, only one of these should exist at a time.
  ~TTranscodeLog() {
    TEngineLogger::Instance().SetOnLog(nullptr);
    TEngineLogger::Instance().SetLogLevel(saved_);
  }
  // Has needs an exact line match; Find returns the first line that contains the part, or an empty
  // string, and HasContaining is built on it.
  bool Has(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
      if (l.second == text) return true;
    return false;
  }
  bool HasContaining(const std::string& part) const { return !Find(part).empty(); }
  std::string Find(const std::string& part) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
      if (l.second.find(part) != std::string::npos) return l.second;
    return {};
  }
  std::vector<std::string> All() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_) out.push_back(l.second);
    return out;
  }

 private:
  // It is mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<std::pair<TLogLevel, std::string>> lines_;
  TLogLevel saved_ = llInfo;
};

struct TSetUpResult {
  bool inputOpened = false;
  bool outputOpened = false;
  std::string error;
};

// Opens input and output with option lines; exceptions become the error text.
inline TSetUpResult OpenForTranscode(TCustomTranscoder& t, const std::string& input, const std::string& output,
                          const std::vector<std::string>& outputLines,
                          const std::vector<std::string>& inputLines = {}) {
  // The libraries must be loaded before any transcoder call.
  LoadMediaLayer();
  TSetUpResult r;
  // Reset clears what an earlier set-up left behind, so the same transcoder can be reused between
  // calls.
  t.Reset();
  try {
    TInputOptions in;
    in.FileName = input;
    in.ExtOptions = Lines(inputLines);
    // Each record must be applied before its own open, and the extra stream lines only after the
    // output is open; this order matches the converter's.
    t.Options().ApplyInputRecord(in);
    r.inputOpened = t.OpenInput(input);
    if (!r.inputOpened) {
      r.error = t.ErrorText();
      return r;
    }
    TOutputOptions out;
    out.FileName = output;
    out.ExtOptions = Lines(outputLines);
    t.Options().ApplyOutputRecord(out);
    // A positive return from OpenOutput counts as opened.
    r.outputOpened = t.OpenOutput(output, false) > 0;
    if (!r.outputOpened) {
      r.error = t.ErrorText();
      return r;
    }
    t.Options().ApplyExtraStreamLines(out);
  } catch (const std::exception& e) {
    r.error = e.what();
    r.outputOpened = false;
  }
  return r;
}

struct TConvertRun {
  TTranscodeResult result;
  std::string error;  // the set-up failure or the text that ended the run
};

// Opens and runs one conversion.
inline TConvertRun ConvertFile(TCustomTranscoder& t, const std::string& source, const std::string& output,
                               const std::vector<std::string>& lines,
                               const std::vector<std::string>& inputLines = {}) {
  auto setUp = OpenForTranscode(t, source, output, lines, inputLines);
  // A set-up failure is reported as Failed without calling Run.
  if (!setUp.outputOpened) return {TTranscodeResult::Failed, setUp.error};
  t.Run();
  // The result and the exception text are read after Run returns.
  return {t.Result(), t.ExceptionText()};
}

}  // namespace vemaro::test
