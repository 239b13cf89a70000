#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/TestSupport.h"

namespace vemaro::test {

std::filesystem::path FlashBeepClip(int seconds) {
  static std::mutex made;
  std::lock_guard lock(made);
  const auto path = std::filesystem::path(FixtureDir()) / ("flash_beep_" + std::to_string(seconds) + ".mp4");
  if (std::filesystem::exists(path)) return path;
  const std::string d = std::to_string(seconds);
  // Test programs run side by side: each writes its own hidden part file (tests that
  // walk the fixtures pass over hidden names) and the rename that publishes the clip is
  // atomic, whoever comes last.
  const std::string part =
      (path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + ".part.mp4"))
          .string();
  // The first 40 ms of every second are white, the first 100 ms of every second beep.
  const CommandResult r = RunCommand(
      {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
       "color=c=black:s=320x240:r=25:d=" + d + ",geq=lum='if(lt(mod(T\\,1)\\,0.04)\\,235\\,16)':cb=128:cr=128",
       "-f", "lavfi", "-i", "sine=f=1000:r=48000:d=" + d + ",volume='if(lt(mod(t\\,1)\\,0.1)\\,1\\,0)':eval=frame",
       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
       "-shortest", part});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::filesystem::rename(part, path);
  return path;
}

}  // namespace vemaro::test
