#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/convert/Converter.h"
#include "engine/convert/PreviewWindow.h"
#include "engine/ConverterTestSupport.h"
#include "engine/core/EngineLogger.h"
#include "support/TestSupport.h"

using namespace vemaro;
using namespace vemaro::test;

namespace {

// Mean brightness of the middle of the frame at a time position of a file.
double MiddleLevel(const std::string& file, double seconds) {
  int w = 0, h = 0;
  const std::string rgb = DecodeFrameRgb(file, seconds, w, h);
  if (rgb.empty()) return -1;
  return (MeanChannel(rgb, w, w / 4, h / 4, w / 2, h / 2, 0) +
          MeanChannel(rgb, w, w / 4, h / 4, w / 2, h / 2, 1) +
          MeanChannel(rgb, w, w / 4, h / 4, w / 2, h / 2, 2)) / 3;
}

void PaintBlack(TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) std::memset(b.Row(y), 0, size_t(b.Width()) * 3);
}

}  // namespace

// Task 0 paints and keeps Update; task 1 paints and clears it; task 2 paints and throws;
// task 3 paints once and switches the hook off.
TEST(ConverterHook, UpdateExceptionsAndStopHook) {
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  std::mutex logLock;
  std::vector<std::string> errors;
  TEngineLogger::Instance().SetOnLog([&](const void*, uint32_t, TLogLevel level, const std::string& m) {
    std::lock_guard lock(logLock);
    if (level <= llError) errors.push_back(m);
  });
  // The handler refers to this test's locals: it goes with them, also when an assertion
  // ends the test early.
  struct LogHandlerReset {
    ~LogHandlerReset() { TEngineLogger::Instance().SetOnLog(nullptr); }
  } logHandlerReset;
  std::atomic<int> calls[4] = {0, 0, 0, 0};
  std::atomic<bool> countsGrow{true};
  std::atomic<int> lastFrame{0};
  c.SetOnCustomHook([&](TCustomConverter*, PHookInfo info) {
    EXPECT_TRUE(info->Update);
    EXPECT_FALSE(info->StopHook);
    if (info->FrameNumber != lastFrame.load() + 1 && info->TaskIndex == 0) countsGrow = false;
    if (info->TaskIndex == 0) lastFrame = info->FrameNumber;
    ++calls[info->TaskIndex];
    ASSERT_EQ(info->Bitmap->Width(), 320);
    PaintBlack(*info->Bitmap);
    if (info->TaskIndex == 1) info->Update = false;
    if (info->TaskIndex == 2) throw std::runtime_error("painting failed");
    if (info->TaskIndex == 3) info->StopHook = true;
  });
  TerminateLog log;
  log.Attach(c);
  const auto dir = ScratchDir("hook");
  for (int i = 0; i < 4; ++i) {
    const int t = c.AddTask(Fixture("mpeg4_aac.mp4").string());
    ASSERT_EQ(t, i) << c.LastErrMsg();
    const auto o = HookedOutput();
    ASSERT_TRUE(c.SetOutputFile(t, (dir / ("h" + std::to_string(i) + ".mp4")).string(), &o));
  }
  c.StartTask(1);
  ASSERT_TRUE(log.WaitForFinal());
  TEngineLogger::Instance().SetOnLog(nullptr);
  for (const auto& info : log.Infos()) EXPECT_TRUE(info.Finished) << info.ExceptionMsg;
  c.ClearTasks();

  EXPECT_EQ(calls[0].load(), 50);
  EXPECT_TRUE(countsGrow.load()) << "FrameNumber counts decoded frames from 1";
  EXPECT_EQ(calls[1].load(), 50);
  EXPECT_EQ(calls[2].load(), 50) << "a handler that throws is called again";
  EXPECT_EQ(calls[3].load(), 1) << "StopHook switches the hook off";
  const auto file = [&](int i) { return (dir / ("h" + std::to_string(i) + ".mp4")).string(); };
  EXPECT_LT(MiddleLevel(file(0), 1.0), 10) << "Update True writes the painting back";
  EXPECT_GT(MiddleLevel(file(1), 1.0), 40) << "Update False leaves the frame";
  EXPECT_GT(MiddleLevel(file(2), 1.0), 40) << "the frame of an exception is unchanged";
  EXPECT_LT(MiddleLevel(file(3), 0.0), 10) << "the one hooked frame is painted";
  EXPECT_GT(MiddleLevel(file(3), 1.0), 40);
  std::lock_guard lock(logLock);
  int hookErrors = 0;
  for (const auto& e : errors) hookErrors += e == "Error occurs OnCustomHook: painting failed";
  EXPECT_EQ(hookErrors, 50);
}

// Odd frame sizes go through the conversion buffer, for YUV and for BGR24 sources;
// the painting still lands.
TEST(ConverterHook, OddFrameSizes) {
  const auto dir = ScratchDir("hook");
  for (const std::string format : {"yuv444p", "bgr24"}) {
    const auto source = dir / ("odd_" + format + ".nut");
    const CommandResult made = RunCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
         "testsrc=size=177x99:rate=25:duration=2", "-c:v", format == "bgr24" ? "rawvideo" : "ffv1",
         "-pix_fmt", format, source.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    TConverter c;
    ASSERT_TRUE(c.LoadAVLib("LibAV"));
    std::atomic<int> calls{0};
    c.SetOnCustomHook([&](TCustomConverter*, PHookInfo info) {
      EXPECT_EQ(info->Bitmap->Width(), 177);
      EXPECT_EQ(info->Bitmap->Height(), 99);
      PaintBlack(*info->Bitmap);
      ++calls;
    });
    TerminateLog log;
    log.Attach(c);
    const auto out = dir / ("odd_" + format + ".mkv");
    TOutputOptions o = HookedOutput();
    o.VideoCodec = "ffv1";
    const int t = c.AddTask(source.string());
    ASSERT_GE(t, 0) << c.LastErrMsg();
    ASSERT_TRUE(c.SetOutputFile(t, out.string(), &o)) << c.LastErrMsg();
    c.StartTask(1);
    ASSERT_TRUE(log.WaitForFinal());
    EXPECT_TRUE(log.Infos()[0].Finished) << log.Infos()[0].ExceptionMsg;
    c.ClearTasks();
    EXPECT_EQ(calls.load(), 50) << format;
    EXPECT_LT(MiddleLevel(out.string(), 1.0), 3) << format;
  }
}

// Every second frame of an H.264 source (whose decoder keeps its frames as references)
// is painted black, the others are painted too but handed back with Update False.
// Those come out byte for byte as in a conversion without a hook: nothing is written
// back for them, and painting a frame never reaches the pictures the decoder predicts
// the next ones from.
TEST(ConverterHook, UnchangedFramesKeepTheDecodersPixels) {
  const auto dir = ScratchDir("hookref");
  const auto convert = [&](bool hooked, const std::string& name) {
    TConverter c;
    EXPECT_TRUE(c.LoadAVLib("LibAV"));
    std::atomic<int> painted{0};
    c.SetOnCustomHook([&](TCustomConverter*, PHookInfo info) {
      PaintBlack(*info->Bitmap);
      info->Update = info->FrameNumber % 2 == 0;
      painted += info->Update;
    });
    TerminateLog log;
    log.Attach(c);
    TOutputOptions o = HookedOutput();
    o.VideoCodec = "ffv1";
    o.CustomHook = hooked;
    const auto out = dir / name;
    const int t = c.AddTask(Fixture("video_only.mp4").string());
    EXPECT_GE(t, 0) << c.LastErrMsg();
    EXPECT_TRUE(c.SetOutputFile(t, out.string(), &o)) << c.LastErrMsg();
    c.StartTask(1);
    EXPECT_TRUE(log.WaitForFinal());
    EXPECT_TRUE(log.Infos()[0].Finished) << log.Infos()[0].ExceptionMsg;
    c.ClearTasks();
    EXPECT_EQ(painted.load(), hooked ? 15 : 0);
    const CommandResult raw = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", out.string(), "-f",
                                          "rawvideo", "-pix_fmt", "yuv420p", "-"});
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    return raw.out;
  };
  const std::string plain = convert(false, "plain.mkv");
  const std::string hooked = convert(true, "hooked.mkv");
  const size_t frameBytes = 320 * 240 * 3 / 2;
  ASSERT_EQ(plain.size(), 30 * frameBytes);
  ASSERT_EQ(hooked.size(), plain.size());
  for (size_t i = 0; i < 30; ++i) {
    const std::string a = plain.substr(i * frameBytes, frameBytes), b = hooked.substr(i * frameBytes, frameBytes);
    if ((i + 1) % 2 == 1) {
      EXPECT_TRUE(a == b) << "frame " << i + 1 << " was handed back unchanged";
    } else {
      double luma = 0;
      for (size_t k = 0; k < 320 * 240; ++k) luma += uint8_t(b[k]);
      EXPECT_NEAR(luma / (320 * 240), 16, 2) << "frame " << i + 1 << " was painted";
    }
  }
}

// Previews of a 25 fps source converted at its own pace (rate emulation): one about
// every third frame, at most one per 100 ms. The handler runs in the worker here, so
// the times it sees are the worker's own and not those of a busy main thread (the
// delivery to the main thread is checked with two conversions at once).
TEST(ConverterThreadedPreview, BitmapsAtMostEvery100ms) {
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  c.SetTriggerEventInMainThread(false);
  c.SetPreview(true);
  c.SetPreviewBitmap(true);  // with a handler, bitmaps take the window's place
  std::vector<int> frames;
  std::vector<std::chrono::steady_clock::time_point> times;
  c.SetOnPreviewBitmap([&](TCustomConverter*, const TPreviewInfo& info) {
    std::lock_guard lock(info.Bitmap->CanvasLock());  // free while the handler reads it
    EXPECT_EQ(info.Bitmap->Width(), 160);
    EXPECT_EQ(info.Bitmap->Height(), 120);
    frames.push_back(info.FrameNumber);
    times.push_back(std::chrono::steady_clock::now());
  });
  TerminateLog log;
  log.Attach(c);
  TInputOptions in;
  in.ExtOptions = "re=1";
  TOutputOptions o;
  o.VideoCodec = "mpeg4";
  o.FrameSize = "160x120";
  o.DisableAudio = true;
  const int t = c.AddTask(Fixture("mpeg4_aac.mp4").string(), &in);
  ASSERT_GE(t, 0) << c.LastErrMsg();
  ASSERT_TRUE(c.SetOutputFile(t, (ScratchDir("prev") / "p.mp4").string(), &o)) << c.LastErrMsg();
  c.StartTask(1);
  ASSERT_TRUE(log.WaitForFinal(std::chrono::seconds(60)));
  EXPECT_TRUE(log.Infos()[0].Finished);
  c.ClearTasks();
  // 2 s at 25 fps: 50 frames, a preview every 120 ms of frames. Each call's time
  // includes the bitmap conversion before it, whose length varies on a busy machine,
  // and a worker that falls behind catches up in a burst; so single gaps are only
  // checked against the frame rate (40 ms), and the 100 ms over the whole run.
  ASSERT_GE(frames.size(), 6u);
  ASSERT_LE(frames.size(), 21u);
  for (size_t i = 1; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(frames[i] - frames[i - 1], 1);
    EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(40));
  }
  const auto meanGap = (times.back() - times.front()) / (frames.size() - 1);
  EXPECT_GE(meanGap, std::chrono::milliseconds(95));
  const double meanFrames = double(frames.back() - frames.front()) / double(frames.size() - 1);
  EXPECT_GE(meanFrames, 2.0);
}

// Preview without PreviewBitmap: frames go to the installed preview window, made in
// the main thread on the first frame; once the user closes it the task stops
// previewing and the conversion goes on.
TEST(ConverterThreadedPreview, ClosedWindowStopsPreviews) {
  EXPECT_EQ(PreviewCaption(3725123456), "01:02:05.123");
  EXPECT_EQ(PreviewCaption(AV_NOPTS_VALUE), "N/A");
  struct Window : TPreviewWindow {
    int* shown;
    explicit Window(int* s) : shown(s) {}
    bool ShowFrame(const TBitmap& frame, int, int64_t) override {
      std::lock_guard lock(frame.CanvasLock());  // free while the window reads it
      EXPECT_EQ(frame.Width(), 320);
      return ++*shown < 3;  // the user closes it at the third frame
    }
  };
  QueueDispatcher dispatcher;
  int made = 0, shown = 0;
  InstallPreviewWindowFactory([&]() -> std::unique_ptr<TPreviewWindow> {
    EXPECT_TRUE(dispatcher.IsMainThread());
    ++made;
    return std::make_unique<Window>(&shown);
  });
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  c.SetPreview(true);
  TerminateLog log;
  log.Attach(c);
  TInputOptions in;
  in.ExtOptions = "re=1";
  TOutputOptions o;
  o.VideoCodec = "mpeg4";
  o.DisableAudio = true;
  const int t = c.AddTask(Fixture("mpeg4_aac.mp4").string(), &in);
  ASSERT_GE(t, 0) << c.LastErrMsg();
  ASSERT_TRUE(c.SetOutputFile(t, (ScratchDir("prev") / "w.mp4").string(), &o)) << c.LastErrMsg();
  c.StartTask(1);
  ASSERT_TRUE(PumpUntil([&] { return log.WaitForFinal(std::chrono::seconds(0)); }, std::chrono::seconds(60),
                        &dispatcher));
  InstallPreviewWindowFactory(nullptr);
  EXPECT_TRUE(log.Infos()[0].Finished);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(shown, 3);
  c.ClearTasks();
}

namespace {

class TBlackRows : public TBgrRowPass {
 public:
  void Apply(uint8_t* row, int width) const override { std::memset(row, 0, size_t(width) * 3); }
};

}  // namespace

// The plan event: task 0 hands over a row pass and no bitmap (OnCustomHook is not
// called, the pass lands); task 1 asks for the bitmap too (OnCustomHook sees the pass's
// work and drops it with Update False); task 2 asks for nothing (the frames pass as
// they are).
TEST(ConverterHook, PlanRowPassAndBitmap) {
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  const auto black = std::make_shared<TBlackRows>();
  std::atomic<int> plans[3] = {0, 0, 0}, calls[3] = {0, 0, 0};
  std::atomic<int> blackBitmaps{0};
  c.SetOnHookPlan([&](TCustomConverter*, THookPlan& plan) {
    ++plans[plan.TaskIndex];
    EXPECT_TRUE(plan.NeedsBitmap);
    EXPECT_EQ(plan.RowPass, nullptr);
    if (plan.TaskIndex < 2) plan.RowPass = black;
    plan.NeedsBitmap = plan.TaskIndex == 1;
  });
  c.SetOnCustomHook([&](TCustomConverter*, PHookInfo info) {
    ++calls[info->TaskIndex];
    const TBitmap& b = *info->Bitmap;
    if (b.Row(b.Height() / 2)[b.Width() * 3 / 2] == 0) ++blackBitmaps;
    info->Update = false;
  });
  TerminateLog log;
  log.Attach(c);
  const auto dir = ScratchDir("hookplan");
  const auto file = [&](int i) { return (dir / ("p" + std::to_string(i) + ".mp4")).string(); };
  for (int i = 0; i < 3; ++i) {
    const int t = c.AddTask(Fixture("mpeg4_aac.mp4").string());
    ASSERT_EQ(t, i) << c.LastErrMsg();
    const auto o = HookedOutput();
    ASSERT_TRUE(c.SetOutputFile(t, file(i), &o));
  }
  c.StartTask(1);
  ASSERT_TRUE(log.WaitForFinal());
  for (const auto& info : log.Infos()) EXPECT_TRUE(info.Finished) << info.ExceptionMsg;
  c.ClearTasks();

  for (int i = 0; i < 3; ++i) EXPECT_EQ(plans[i].load(), 50) << "task " << i;
  EXPECT_EQ(calls[0].load(), 0);
  EXPECT_EQ(calls[1].load(), 50);
  EXPECT_EQ(blackBitmaps.load(), 50) << "the bitmap comes with the pass's work";
  EXPECT_EQ(calls[2].load(), 0);
  EXPECT_LT(MiddleLevel(file(0), 1.0), 10) << "the row pass alone lands";
  EXPECT_GT(MiddleLevel(file(1), 1.0), 40) << "Update False drops the pass's work too";
  EXPECT_GT(MiddleLevel(file(2), 1.0), 40);
}
