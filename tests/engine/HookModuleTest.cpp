/*
 * Tests the video hook chain: splitting a hook's argument string, loading shared-library modules
 * compiled from C source during the test, running each module's Process on a frame in the order
 * added, and turning a load or configure failure into a MediaException. A transcoder test then
 * runs a hook on decoded frames and checks that stream copy with a hook is refused. These tests
 * need a C compiler and the ffmpeg command on the path.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/transcode/Transcoder.h"
#include "engine/transcode/VHookModule.h"
#include "TranscodeTestKit.h"
#include "engine/core/MediaException.h"
#include "support/TestSupport.h"

using namespace vemaro;
using namespace vemaro::test;

namespace {

// Builds a hook module from C source with the system compiler.
std::string BuildModule(const std::string& name, const std::string& source) {
  const auto dir = ScratchDir("vhook");
  const auto c = dir / (name + ".c");
  std::ofstream(c) << source;
  const auto so = dir / (name + ".so");
  // A failed build is recorded as a test failure, but the path is still returned, so the later
  // load fails as well.
  const CommandResult r = RunCommand({"cc", "-shared", "-fPIC", "-o", so.string(), c.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return so.string();
}

// Configure uses a numeric first argument as the value (1 when there is none) and returns -1 for
// "fail". Process writes the value, the low byte of the width and pts divided by 1000000 into the
// first three luma bytes.
const char* kModule = R"(
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
typedef struct { uint8_t* data[4]; int linesize[4]; } Picture;
typedef struct { int value; int released; } Ctx;
static Ctx* last;
int Configure(void** ctx, int argc, char* argv[]) {
  if (argc > 1 && strcmp(argv[1], "fail") == 0) return -1;
  Ctx* c = calloc(1, sizeof *c);
  c->value = argc > 1 ? atoi(argv[1]) : 1;
  *ctx = c;
  last = c;
  return 0;
}
void Process(void* ctx, Picture* p, int fmt, int w, int h, int64_t pts) {
  p->data[0][0] = (uint8_t)((Ctx*)ctx)->value;
  p->data[0][1] = (uint8_t)w;
  p->data[0][2] = (uint8_t)(pts / 1000000);
}
void Release(void* ctx) { free(ctx); }
)";

}  // namespace

TEST(HookModule, ArgumentsSplitAtBarOrSpaces) {
  using V = std::vector<std::string>;
  // Without a bar, spaces separate the arguments; with one, bars separate them and spaces stay
  // inside an argument.
  EXPECT_EQ(TVideoHookChain::SplitArguments("/a/b.so x y"), (V{"/a/b.so", "x", "y"}));
  EXPECT_EQ(TVideoHookChain::SplitArguments("/a b/c.so|-t|two words"),
            (V{"/a b/c.so", "-t", "two words"}));
  std::string many = "m.so";
  for (int i = 0; i < 300; ++i) many += " a";
  // The path plus 300 arguments makes 301 pieces, yet 254 come back, so the split caps the count.
  EXPECT_EQ(TVideoHookChain::SplitArguments(many).size(), 254u);
}

TEST(HookModule, ConfigureProcessAndFailures) {
  const std::string so = BuildModule("paint", kModule);
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 40;
  frame->height = 20;
  ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
  {
    TVideoHookChain chain;
    chain.Add(so + " 7");
    // Both contexts write the same three bytes, so the later one's value 9 replaces the 7.
    chain.Add(so + "|9");  // same library, a second context; runs after the first
    EXPECT_EQ(chain.Count(), 2u);
    // 3500000 / 1000000 truncates to 3 in the module, and the width 40 fits in a byte unchanged.
    chain.Process(frame, 3500000);
    EXPECT_EQ(frame->data[0][0], 9);
    EXPECT_EQ(frame->data[0][1], 40);
    EXPECT_EQ(frame->data[0][2], 3);
  }
  av_frame_free(&frame);

  // A failing Add must throw with the fixed prefix plus the reason and leave the chain with no
  // modules.
  auto expectFailure = [](const std::string& value, const std::string& reason) {
    TVideoHookChain chain;
    try {
      chain.Add(value);
      ADD_FAILURE() << value;
    } catch (const MediaException& e) {
      EXPECT_EQ(std::string(e.what()), "Failed to add video hook function: " + reason);
    }
    EXPECT_TRUE(chain.Empty());
  };
  expectFailure(so + " fail", "Invalid argument");
  expectFailure(ScratchDir("vhook").string() + "/missing.so", "No such file or directory");
  // This module has Configure but no Process, and loading it fails even with no arguments.
  const std::string noProcess = BuildModule("noprocess", "int Configure(void** c,int n,char** a){return 0;}\n");
  expectFailure(noProcess, "No such file or directory");
  const std::string noConfigure = BuildModule(
      "noconfigure", "#include <stdint.h>\nvoid Process(void* c, void* p, int f, int w, int h, int64_t t){}\n");
  expectFailure(noConfigure + " arg", "No such file or directory");
  TVideoHookChain plain;
  plain.Add(noConfigure);  // no arguments: Configure is not needed
  EXPECT_EQ(plain.Count(), 1u);
}

namespace {
// Paints the whole luma plane with the level given as the module's argument.
const char* kFillModule = R"(
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
typedef struct { uint8_t* data[4]; int linesize[4]; } Picture;
int Configure(void** ctx, int argc, char* argv[]) {
  *ctx = (void*)(intptr_t)(argc > 1 ? atoi(argv[1]) : 0);
  return 0;
}
void Process(void* ctx, Picture* p, int fmt, int w, int h, int64_t pts) {
  for (int y = 0; y < h; ++y) memset(p->data[0] + y * p->linesize[0], (int)(intptr_t)ctx, (size_t)w);
}
void Release(void* ctx) {}
)";
}  // namespace

TEST(HookModule, TranscoderRunsModulesOnDecodedFramesAndRefusesCopy) {
  const std::string so = BuildModule("fill", kFillModule);
  const auto dir = ScratchDir("vhookrun");
  const auto out = dir / "white.mp4";
  {
    TCustomTranscoder t;
    auto setUp = OpenForTranscode(t, Fixture("mpeg4_aac.mp4").string(), out.string(),
                                  {"vhook=" + so + " 235", "vcodec=mpeg4", "qscale=2", "t=0.5", "an=1"});
    ASSERT_TRUE(setUp.outputOpened) << setUp.error;
    t.Run();
    ASSERT_EQ(t.Result(), TTranscodeResult::Finished) << t.ExceptionText();
  }
  CommandResult r = RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", out.string(), "-frames:v", "1", "-f",
                                "rawvideo", "-pix_fmt", "gray", "-"});
  ASSERT_FALSE(r.out.empty()) << r.err;
  double sum = 0;
  for (unsigned char c : r.out) sum += c;
  // Video-range white (235) reads as full white once turned into full-range grey.
  EXPECT_NEAR(sum / double(r.out.size()), 255, 3);

  TCustomTranscoder copy;
  auto setUp = OpenForTranscode(copy, Fixture("mpeg4_aac.mp4").string(), (dir / "copy.mp4").string(),
                                {"vhook=" + so + " 16", "vcodec=copy", "an=1"});
  // Copy with a hook may be refused when the output opens or when the transcoder runs; either way
  // the message is the same.
  if (setUp.outputOpened) {
    copy.Run();
    EXPECT_EQ(copy.Result(), TTranscodeResult::Failed);
    EXPECT_EQ(copy.ExceptionText(), "-vcodec copy and -vhook are incompatible (frames are not decoded)");
  } else {
    EXPECT_EQ(setUp.error, "-vcodec copy and -vhook are incompatible (frames are not decoded)");
  }
}
