// Every profile of the catalogue, with the delivered choices and no settings file,
// converts a short source into a file that ffprobe reads: the container of its
// extension, a video stream for video profiles, an audio stream, and the profile's
// frame size. One test per category, so ctest can run categories side by side.
#include <gtest/gtest.h>

#include <map>

#include "profiles/Catalogue.h"
#include "profiles/ProfileStore.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

// What ffprobe calls the container of each extension the profiles use.
const std::map<std::string, std::string> kContainerOfExt = {
    {"mp4", "mov,mp4,m4a,3gp,3g2,mj2"}, {"m4a", "mov,mp4,m4a,3gp,3g2,mj2"}, {"mov", "mov,mp4,m4a,3gp,3g2,mj2"},
    {"3gp", "mov,mp4,m4a,3gp,3g2,mj2"}, {"avi", "avi"}, {"wmv", "asf"}, {"wma", "asf"}, {"flv", "flv"},
    {"swf", "swf"}, {"mpg", "mpeg"}, {"vob", "mpeg"}, {"ts", "mpegts"}, {"mkv", "matroska,webm"}, {"dv", "dv"},
    {"mp3", "mp3"}, {"aac", "aac"}, {"wav", "wav"}, {"ogg", "ogg"}, {"ac3", "ac3"}};

// With keys kept (default=nw=1), lines read like "width=320"; a failed run returns empty, so the
// comparisons below fail and print what came back.
std::string Probe(const fs::path& file, const std::string& entries) {
  auto r = test::RunCommand({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", file.string()});
  return r.exitCode == 0 ? r.out : std::string();
}

class AllProfiles : public ::testing::TestWithParam<int> {};

// The store reads the built profile file and a settings path in the scratch folder, and gives each
// profile's delivered choices and extension.
TEST_P(AllProfiles, ConvertWithDeliveredChoices) {
  const int category = GetParam();
  const fs::path config = test::ScratchDir("cfg");  // no settings file: delivered choices
  const fs::path outDir = test::ScratchDir("out");
  const std::string profileFile = (test::BinDir() / "vemaroaviformat.ini").string();
  TProfileStore store((config / "vemaroaviconverter.ini").string(), profileFile);
  const auto& cat = CatalogueCategories()[static_cast<size_t>(category)];
  for (size_t pos = 0; pos < cat.profiles.size(); ++pos) {
    const int code = FormatCode(category, static_cast<int>(pos));
    SCOPED_TRACE("profile " + std::to_string(code) + " " + cat.profiles[pos]);
    auto choices = store.DeliveredChoices(code);
    // An empty video encoder marks an audio profile: it gets the audio-only fixture and must
    // produce no video stream.
    const bool video = !choices["paraVideoEncoder"].empty();
    const fs::path source = test::Fixture(video ? "h264_aac.mp4" : "audio_only.mp3");
    const fs::path dir = outDir / std::to_string(code);
    auto r = test::RunCommand({(test::BinDir() / "vemaro-cli").string(), "convert", "--config-dir", config.string(),
                               "-p", std::to_string(code), "-o", dir.string(), "--length", "0.5", "--progress", "none",
                               source.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string ext = store.FileExt(code);
    // The expected name is the source's stem, "_(new)." and the profile's extension, e.g.
    // h264_aac_(new).mp4.
    const fs::path output = dir / (source.stem().string() + "_(new)." + ext);
    ASSERT_NE(r.out.find(" -> " + output.string() + " finished"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(output));
    EXPECT_FALSE(fs::exists(config / "vemaroaviconverter.ini")) << "nothing written to the settings";

    const std::string format = Probe(output, "format=format_name");
    // at() throws for an extension not in the table, so a profile with a new extension fails here
    // until it is added.
    EXPECT_EQ(format, "format_name=" + kContainerOfExt.at(ext) + "\n");
    const std::string streams = Probe(output, "stream=codec_type,width,height");
    EXPECT_NE(streams.find("codec_type=audio"), std::string::npos) << streams;
    if (video) {
      ASSERT_NE(streams.find("codec_type=video"), std::string::npos) << streams;
      // The size choice is split at its 'x': "320x240" must appear as "width=320\nheight=240".
      const std::string size = choices["paraVideoSize"];
      const size_t x = size.find('x');
      ASSERT_NE(x, std::string::npos) << size;
      EXPECT_NE(streams.find("width=" + size.substr(0, x) + "\nheight=" + size.substr(x + 1)), std::string::npos)
          << streams;
    } else {
      EXPECT_EQ(streams.find("codec_type=video"), std::string::npos) << streams;
    }
  }
}

// One instance per category index, 0 to kCatalogueCategoryCount - 1; test names allow only
// letters, digits and underscores, so index 2 named "A & B" becomes "2_AB".
INSTANTIATE_TEST_SUITE_P(Category, AllProfiles, ::testing::Range(0, kCatalogueCategoryCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name;
                           for (char c : CatalogueCategories()[static_cast<size_t>(info.param)].name)
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return std::to_string(info.param) + "_" + name;
                         });

}  // namespace
