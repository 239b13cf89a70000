/*
 * Checks the engine logger: the two-way mapping between its levels and FFmpeg's numbers, which
 * lines get delivered, how av_log fragments become whole lines, setting the level from text, and
 * that only one instance can exist. The fixture installs a handler that records every delivered
 * line with its level. TearDown removes the handler and restores the saved level, because the
 * logger is shared by the whole process.
 */
#include "engine/core/EngineLogger.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <vector>

using namespace vemaro;

namespace {
struct Captured {
  TLogLevel level;
  std::string text;
};

// Installs a capturing handler on the process's logger and restores it afterwards.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& lg = TEngineLogger::Instance();
    saved_ = lg.LogLevel();
    // Install makes av_log calls reach this logger, which the fragment test depends on.
    lg.SetOnLog([this](const void*, uint32_t, TLogLevel l, const std::string& m) { lines.push_back({l, m}); });
    lg.Install();
  }
  void TearDown() override {
    auto& lg = TEngineLogger::Instance();
    lg.SetOnLog(nullptr);
    lg.SetLogLevel(saved_);
  }
  std::vector<Captured> lines;
  TLogLevel saved_ = llInfo;
};
}  // namespace

TEST(LoggerLevels, MapBothWays) {
  // Index i of this table is the FFmpeg number for TLogLevel(i). Numbers in between go to the
  // level at or below them: 20 lies between 16 and 24 and maps to llError, anything past 48 maps
  // to llDebug, anything below -8 to llQuiet.
  const int ff[] = {-8, 0, 8, 16, 24, 32, 40, 48};
  for (int i = 0; i <= int(llDebug); ++i) {
    EXPECT_EQ(LogLevelToFFmpeg(TLogLevel(i)), ff[i]);
    EXPECT_EQ(FFmpegToLogLevel(ff[i]), TLogLevel(i)) << ff[i];
  }
  EXPECT_EQ(FFmpegToLogLevel(56), llDebug);
  EXPECT_EQ(FFmpegToLogLevel(-100), llQuiet);
  EXPECT_EQ(FFmpegToLogLevel(20), llError);
}

// The expected lines show that at level error a verbose line still passes while an info line does
// not. Level quiet drops everything except a line logged at llQuiet itself.
TEST_F(LoggerTest, DeliveryFilter) {
  auto& lg = TEngineLogger::Instance();
  lg.SetLogLevel(llError);
  lg.Log(nullptr, llVerbose, "status");
  lg.Log(nullptr, llInfo, "info");
  lg.SetLogLevel(llQuiet);
  lg.Log(nullptr, llVerbose, "hidden");
  lg.Log(nullptr, llError, "hidden too");
  lg.LogFormat(nullptr, llQuiet, "caught %d", 7);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "status");
  EXPECT_EQ(lines[1].text, "caught 7");
}

// Text without a newline is held and joined with what comes next. The prefix is built from the
// first fragment's context, "def\nsecond" both ends the first line and starts the second, and the
// debug line is dropped at info level.
TEST_F(LoggerTest, FFmpegLinesAssembledPerThreadWithPrefix) {
  auto& lg = TEngineLogger::Instance();
  lg.SetLogLevel(llInfo);
  const AVClass cls = {"probe-test", av_default_item_name, nullptr, LIBAVUTIL_VERSION_INT};
  // The struct's first member is an AVClass pointer, which is what av_log reads from its context
  // to build the "[name @ address]" prefix.
  struct { const AVClass* c; } ctx{&cls};
  av_log(&ctx, AV_LOG_INFO, "abc");
  av_log(&ctx, AV_LOG_INFO, "def\nsecond");
  av_log(nullptr, AV_LOG_INFO, " line\n");
  av_log(nullptr, AV_LOG_DEBUG, "too detailed\n");
  ASSERT_EQ(lines.size(), 2u);
  char expected[128];
  std::snprintf(expected, sizeof expected, "[probe-test @ %p]abcdef", static_cast<void*>(&ctx));
  EXPECT_EQ(lines[0].text, expected);
  EXPECT_EQ(lines[0].level, llInfo);
  EXPECT_EQ(lines[1].text, "second line");
}

TEST_F(LoggerTest, LogLevelText) {
  auto& lg = TEngineLogger::Instance();
  // Names are accepted regardless of case and FFmpeg numbers are accepted as text. The level is
  // also passed on to av_log's own level, and an unknown word throws invalid_argument.
  lg.SetLogLevelText("Warning");
  EXPECT_EQ(lg.LogLevel(), llWarning);
  EXPECT_EQ(av_log_get_level(), AV_LOG_WARNING);
  lg.SetLogLevelText("40");
  EXPECT_EQ(lg.LogLevel(), llVerbose);
  lg.SetLogLevelText("24");
  EXPECT_EQ(lg.LogLevel(), llWarning);
  EXPECT_THROW(lg.SetLogLevelText("loud"), std::invalid_argument);
}

TEST(LoggerInstance, SecondInstanceRefused) {
  TEngineLogger::Instance();
  try {
    // The constructor itself refuses a second object, so code cannot bypass Instance.
    TEngineLogger second;
    FAIL() << "a second logger was created";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Allow creating only one instance of TEngineLogger.");
  }
}
