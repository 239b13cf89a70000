/*
 * Tests the process-wide TMediaLoader, which loads FFmpeg's shared libraries as rows of
 * TLibraryIndex chosen by bit masks. Each test unloads everything, changes file names or the
 * folder, and checks what gets loaded and the text of LastError. TearDown puts back the default
 * names and folder, turns logger installation back on, and reloads all rows, so later tests find
 * the libraries loaded.
 */
#include "engine/core/MediaLoader.h"

#include "engine/core/EngineLogger.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <vector>

using namespace vemaro;

namespace {
// Leaves the process's loader as it found it: default names and folder, all rows loaded.
class MediaLoaderTest : public ::testing::Test {
 protected:
  TMediaLoader& loader = TMediaLoader::Instance();
  void TearDown() override {
    // The loop covers rows 0 to 7, and an empty name restores a row's default file.
    for (int row = 0; row < 8; ++row) loader.SetCustomFileName(TLibraryIndex(row), "");
    loader.SetLibraryPath("");
    loader.SetInstallLogger(true);
    EXPECT_TRUE(loader.LoadLibraries(kAllLibraries)) << loader.LastError();
  }
};
}  // namespace

TEST_F(MediaLoaderTest, LoadsEveryRowAndInstallsTheLogger) {
  // After unloading everything, the converter set loads without the device and SDL rows, and those
  // two can then be added with their own bits.
  loader.UnloadLibraries(kAllLibraries);
  EXPECT_FALSE(loader.IsLibraryLoaded(liAVUtil));
  ASSERT_TRUE(loader.LoadLibraries(kConverterLibraries)) << loader.LastError();
  EXPECT_TRUE(loader.IsLoaded(kConverterLibraries));
  EXPECT_FALSE(loader.IsLibraryLoaded(liAVDevice));
  EXPECT_FALSE(loader.IsLibraryLoaded(liSDL));
  ASSERT_TRUE(loader.LoadLibraries(LibBit(liAVDevice) | LibBit(liSDL))) << loader.LastError();
  EXPECT_TRUE(loader.IsLoaded(kAllLibraries));
  // The default file name is the soname carrying the major version from the headers that were
  // compiled in.
  EXPECT_EQ(loader.LibraryFileName(liAVCodec), "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));

  // Loading the utility row bound FFmpeg's log callback to the engine logger.
  std::vector<std::string> lines;
  auto& logger = TEngineLogger::Instance();
  logger.SetOnLog([&](const void*, uint32_t, TLogLevel, const std::string& m) { lines.push_back(m); });
  // The loader installed the engine logger when it loaded the utility row, so this av_log call
  // reaches the handler as one line without its newline.
  av_log(nullptr, AV_LOG_ERROR, "through the loader\n");
  logger.SetOnLog(nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{"through the loader"});
}

TEST_F(MediaLoaderTest, MissingFolderFallsBackToTheSystemSearch) {
  loader.UnloadLibraries(kAllLibraries);
  loader.SetLibraryPath("/nonexistent/LibAV");
  // A folder that does not exist does not stop loading, since the system search still finds the
  // libraries; the setting itself is kept.
  EXPECT_TRUE(loader.LoadLibraries(kConverterLibraries)) << loader.LastError();
  EXPECT_EQ(loader.LibraryPath(), "/nonexistent/LibAV");
}

TEST_F(MediaLoaderTest, FailureUnloadsTheWholeSetAndNamesTheFile) {
  loader.UnloadLibraries(kAllLibraries);
  loader.SetCustomFileName(liAVFilter, "libavfilter-missing.so.1");
  EXPECT_FALSE(loader.LoadLibraries(kConverterLibraries));
  EXPECT_EQ(loader.LastError().rfind("Load library libavfilter-missing.so.1 error: ", 0), 0u) << loader.LastError();
  // Loading is all or nothing: rows loaded before the failing one are unloaded again, and the
  // error names the file that could not be loaded.
  EXPECT_FALSE(loader.IsLibraryLoaded(liAVCodec));  // loaded before it, unloaded again
  EXPECT_FALSE(loader.IsLoaded(kConverterLibraries));
}

TEST_F(MediaLoaderTest, MissingEntryPointIsALoadFunctionError) {
  loader.UnloadLibraries(kAllLibraries);
  // libz.so.1 loads as a library but lacks the entry point, so the error has the form "Load
  // function name@row error: ".
  loader.SetCustomFileName(liSwScale, "libz.so.1");
  EXPECT_FALSE(loader.LoadLibraries(LibBit(liSwScale)));
  EXPECT_EQ(loader.LastError().rfind("Load function swscale_version@swscale error: ", 0), 0u) << loader.LastError();
}

TEST_F(MediaLoaderTest, RunTimeMajorVersionMustMatchTheHeaders) {
  loader.UnloadLibraries(kAllLibraries);
  loader.SetCustomFileName(liAVCodec, VEMARO_FAKE_OLD_AVCODEC);
  EXPECT_FALSE(loader.LoadLibraries(kConverterLibraries));
  // The expected text shows that the loader read major 58 from this library and refused it against
  // the headers' major. VersionMismatchText gives an empty string when the two match.
  EXPECT_EQ(loader.LastError(), std::string("Load library ") + VEMARO_FAKE_OLD_AVCODEC + " error: " +
                                    TMediaLoader::VersionMismatchText(58, LIBAVCODEC_VERSION_MAJOR));
  EXPECT_EQ(TMediaLoader::VersionMismatchText(59, 59), "");
  EXPECT_FALSE(loader.IsLibraryLoaded(liAVCodec));
}

TEST(MediaLoader, CodecLockIsOneRecursiveLock) {
  std::recursive_mutex& lock = CodecLock();
  EXPECT_EQ(&lock, &CodecLock());
  std::lock_guard outer(lock);
  // try_lock succeeds while this thread already holds the lock only because the mutex is
  // recursive. The unlock balances it, and lock_guard releases the outer hold.
  EXPECT_TRUE(lock.try_lock());  // the same thread may enter again
  lock.unlock();
}
