#pragma once
// Captures the engine logger's lines during one test and restores the logger after it.
#include <string>
#include <vector>

#include "engine/core/EngineLogger.h"

namespace vemaro::test {

class CapturedLog {
 public:
  CapturedLog() {
    auto& logger = TEngineLogger::Instance();
    savedLevel_ = logger.LogLevel();
    logger.SetLogLevel(llDebug);
    logger.SetOnLog([this](const void*, uint32_t, TLogLevel level, const std::string& text) {
      lines.push_back({level, text});
    });
  }
  ~CapturedLog() {
    auto& logger = TEngineLogger::Instance();
    logger.SetOnLog(nullptr);
    logger.SetLogLevel(savedLevel_);
  }
  // True when a line with exactly this text was logged at this level.
  bool Has(TLogLevel level, const std::string& text) const {
    for (const auto& l : lines)
      if (l.level == level && l.text == text) return true;
    return false;
  }
  struct Line {
    TLogLevel level;
    std::string text;
  };
  std::vector<Line> lines;

 private:
  TLogLevel savedLevel_ = llInfo;
};

}  // namespace vemaro::test
