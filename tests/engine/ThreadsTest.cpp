// Threads of a conversion: the "threads" option, the decoding thread that runs ahead
// of the output side, and the promise that threading changes no picture.
#include <gtest/gtest.h>

#include <pthread.h>

#include <filesystem>
#include <thread>

#include "engine/TranscodeProbe.h"
#include "engine/TranscodeTestKit.h"

using namespace vemaro;
using namespace vemaro::test;
namespace fs = std::filesystem;

namespace {

TConvertRun Convert(TCustomTranscoder& t, const fs::path& source, const fs::path& out,
                    const std::vector<std::string>& lines, const std::vector<std::string>& inputLines = {}) {
  return ConvertFile(t, source.string(), out.string(), lines, inputLines);
}

// The MD5 of every decoded frame of every stream, one line each (ffmpeg's framemd5).
std::string FrameHashes(const fs::path& file) {
  CommandResult r = RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "framemd5", "-"});
  return r.exitCode == 0 ? r.out : std::string();
}

}  // namespace

TEST(Threads, TheOptionTakesACountOrAuto) {
  struct TCase {
    const char* value;
    int count;
  } cases[] = {{"1", 1}, {"4", 4}, {"0", 0}, {"auto", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TOptionState s;
    s.ApplyOptionText(std::string("threads=") + c.value, false);
    EXPECT_EQ(s.ThreadCount, c.count);
    EXPECT_TRUE(s.ThreadCountGiven);
  }
  TCustomTranscoder t;
  EXPECT_EQ(t.CodecThreads(), 1);  // nothing said: one thread
  t.SetDefaultThreadCount(3);
  EXPECT_EQ(t.CodecThreads(), 3);
  t.Options().ApplyOptionText("threads=2", false);
  EXPECT_EQ(t.CodecThreads(), 2);  // the option wins
}

// Lossless output of an H.264 and an MPEG-2 source: one thread and automatic threads
// (codec threads and the decoding thread) decode to the very same frames.
TEST(Threads, ThreadingChangesNoPicture) {
  LoadMediaLayer();
  auto dir = ScratchDir("thr");
  for (const char* name : {"h264_aac.mp4", "mpeg2_mp2.mpg"}) {
    SCOPED_TRACE(name);
    const fs::path one = dir / (std::string("one_") + name + ".mkv");
    const fs::path many = dir / (std::string("many_") + name + ".mkv");
    TCustomTranscoder single, automatic;
    auto run = Convert(single, Fixture(name), one, {"vcodec=ffv1", "acodec=pcm_s16le", "threads=1"});
    ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
    run = Convert(automatic, Fixture(name), many, {"vcodec=ffv1", "acodec=pcm_s16le", "threads=auto"});
    ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
    const std::string hashes = FrameHashes(one);
    ASSERT_FALSE(hashes.empty());
    EXPECT_EQ(FrameHashes(many), hashes);
  }
}

// The behaviours the loop owns come out the same with the decoding thread: trims,
// frame limits, stream copies, the frame hook and a stop.
TEST(Threads, TheDecodingThreadKeepsWhatTheLoopPromises) {
  LoadMediaLayer();
  auto dir = ScratchDir("thrloop");
  struct TCase {
    const char* name;
    std::vector<std::string> lines, inputLines;
  } cases[] = {
      {"plain", {"vcodec=mpeg4"}, {}},
      {"trim", {"vcodec=mpeg4", "t=1"}, {"ss=0.5"}},
      {"frames", {"vcodec=mpeg4", "vframes=7"}, {}},
      {"copy", {"vcodec=copy", "acodec=copy"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TProbed probed[2];
    for (int threads : {1, 2}) {
      const fs::path out = dir / (std::string(c.name) + std::to_string(threads) + ".mkv");
      std::vector<std::string> lines = c.lines;
      lines.push_back("threads=" + std::to_string(threads));
      TCustomTranscoder t;
      auto run = Convert(t, Fixture("h264_aac.mp4"), out, lines, c.inputLines);
      ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
      probed[threads - 1] = ProbeMedia(out, true);
      ASSERT_TRUE(probed[threads - 1].ok);
    }
    for (const std::string type : {"video", "audio"}) {
      ASSERT_NE(probed[0].First(type), nullptr) << type;
      ASSERT_NE(probed[1].First(type), nullptr) << type;
      // A frame limit is seen after each decoded frame rather than before each packet
      // read: the audio beside the last picture may differ by one frame.
      const int slack = std::string(c.name) == "frames" && type == "audio" ? 1 : 0;
      EXPECT_NEAR(probed[1].First(type)->Int("nb_read_frames"), probed[0].First(type)->Int("nb_read_frames"), slack)
          << type;
    }
    EXPECT_NEAR(probed[1].duration, probed[0].duration, 0.05);
  }

  // The hook sees every frame in order on the output side; a stop still ends in a
  // playable file.
  TCustomTranscoder hooked;
  int calls = 0, lastNumber = 0;
  bool inOrder = true;
  hooked.SetFrameHook([&](AVFrame*, int64_t, int number) {
    inOrder = inOrder && number == lastNumber + 1;
    lastNumber = number;
    if (++calls == 10) hooked.RequestStop();
    return true;
  });
  auto run = Convert(hooked, Fixture("h264_aac.mp4"), dir / "stopped.mkv", {"vcodec=mpeg4", "threads=2"});
  EXPECT_EQ(run.result, TTranscodeResult::Stopped) << run.error;
  EXPECT_TRUE(inOrder);
  EXPECT_GE(calls, 10);
  EXPECT_TRUE(ProbeMedia(dir / "stopped.mkv").ok);
}

// An encoder that switches the thread opening it to a real-time policy (SVT-AV1 does
// when the process may) does not keep it: the conversion's threads, and every thread
// they start, stay ordinary threads.
TEST(Threads, AnEncoderLeavesTheConversionsThreadsOrdinary) {
  int allowed = -1;
  std::thread([&] {
    sched_param fifo{1};
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
  }).join();
  if (allowed != 0) GTEST_SKIP() << "real-time threads are not permitted here, so no encoder can switch to one";
  LoadMediaLayer();
  auto dir = ScratchDir("thrsched");
  int policyWhileEncoding = -1, policyAfter = -1;
  TConvertRun run;
  std::thread([&] {
    TCustomTranscoder t;
    t.SetFrameHook([&](AVFrame*, int64_t, int number) {
      sched_param param;
      if (number == 3) pthread_getschedparam(pthread_self(), &policyWhileEncoding, &param);
      return true;
    });
    run = Convert(t, Fixture("h264_aac.mp4"), dir / "av1.webm", {"vcodec=libsvtav1", "acodec=libopus", "threads=auto"});
    sched_param param;
    pthread_getschedparam(pthread_self(), &policyAfter, &param);
  }).join();
  ASSERT_EQ(run.result, TTranscodeResult::Finished) << run.error;
  EXPECT_EQ(policyWhileEncoding, SCHED_OTHER);
  EXPECT_EQ(policyAfter, SCHED_OTHER);
}
