/*
 * Tests for TProfileStore, which reads profile option lists from one INI file and the user's
 * choices from another. Choices come from several layers: an override set at run time, keys in the
 * profile's section of the settings file, and "delivered" choices built from the default positions
 * in the profile file. Labels are mapped to encoder, channel, volume and zoom values through fixed
 * tables. The dialog state is written back through OkWrites, which returns the keys in the order
 * they are written.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "profiles/ProfileStore.h"
#include "support/TestSupport.h"

using namespace vemaro;

TEST(ProfileStore, SectionsAndListSplitting) {
  // Section names are "formatInfo" followed by the decimal profile code.
  EXPECT_EQ(ProfileSection(0), "formatInfo0");
  EXPECT_EQ(ProfileSection(1405), "formatInfo1405");
  EXPECT_EQ(ProfileSection(2806), "formatInfo2806");
  // The literal "null" means the list is absent, while an empty string is a present list with no
  // entries.
  EXPECT_FALSE(SplitOptionList("null"));
  EXPECT_EQ(SplitOptionList("")->size(), 0u);
  EXPECT_EQ(*SplitOptionList("a"), TOptionList{"a"});
  EXPECT_EQ(*SplitOptionList("mono 1 channel,stereo 2 channels"),
            (TOptionList{"mono 1 channel", "stereo 2 channels"}));
  // Splitting keeps empty fields, so a trailing comma adds an empty last entry and ",," gives
  // three.
  EXPECT_EQ(*SplitOptionList("a,b,"), (TOptionList{"a", "b", ""}));
  EXPECT_EQ(*SplitOptionList(",,"), (TOptionList{"", "", ""}));
}

TEST(ProfileStore, LabelTables) {
  // Each table lookup is exact and case-sensitive; labels that are not in a table produce no
  // value.
  EXPECT_EQ(MapVideoEncoderLabel("MPEG-4"), "mpeg4");
  EXPECT_EQ(MapVideoEncoderLabel("Xvid"), "libxvid");
  EXPECT_EQ(MapVideoEncoderLabel("H264"), "libx264");
  EXPECT_EQ(MapVideoEncoderLabel("WMV2"), "wmv2");
  EXPECT_FALSE(MapVideoEncoderLabel("vp8"));
  EXPECT_EQ(MapAudioEncoderLabel("MP3"), "libmp3lame");
  EXPECT_EQ(MapAudioEncoderLabel("AAC"), "libfaac");
  EXPECT_EQ(MapAudioEncoderLabel("Ogg"), "vorbis");
  EXPECT_EQ(MapAudioEncoderLabel("AC-3"), "ac3");
  EXPECT_EQ(MapAudioEncoderLabel("WMA2"), "wmav2");
  // The trailing space is part of the table key, so "pcm_mulaw" without it is unknown.
  EXPECT_EQ(MapAudioEncoderLabel("pcm_mulaw "), "pcm_mulaw");
  EXPECT_FALSE(MapAudioEncoderLabel("pcm_mulaw"));
  EXPECT_EQ(MapChannelLabel("mono 1 channel"), "1");
  EXPECT_FALSE(MapChannelLabel("Mono 1 channel"));
  EXPECT_EQ(MapChannelLabel("as source"), "as source");
  // Volume labels are table entries, not a computed percentage: 90% has no value even though 25,
  // 100 and 400 do.
  EXPECT_EQ(MapVolumeLabel("100%"), "256");
  EXPECT_EQ(MapVolumeLabel("25%"), "64");
  EXPECT_EQ(MapVolumeLabel("400%"), "1024");
  EXPECT_FALSE(MapVolumeLabel("90%"));
  EXPECT_FALSE(MapVolumeLabel(""));
  EXPECT_FALSE(MapVolumeLabel("%"));
  EXPECT_EQ(MapZoomPosition(1), "lbox");
  EXPECT_EQ(MapZoomPosition(3), "center");
  EXPECT_FALSE(MapZoomPosition(4));
  EXPECT_EQ(ZoomPositionOf("pan"), 2);
  EXPECT_FALSE(ZoomPositionOf("Pan"));
}

namespace {
// Holds a scratch directory, a store over s.ini and p.ini, and profile 1 plus audio profile 2800.
struct TStoreFixture {
  std::filesystem::path dir = test::ScratchDir("ps");
  TProfileStore store{(dir / "s.ini").string(), (dir / "p.ini").string()};
  // The member initialisers run first, so p.ini is written after the store is built; the tests
  // rely on the store reading the profile file after construction.
  TStoreFixture() {
    std::ofstream(dir / "p.ini") << "[formatInfo1]\nFormat=ipod\nFileExt=mp4\n"
                                    "VideoSize=320x240,640x480\niVideoSize=1\n"
                                    "VideoBitRate=as source,384,768\niVideoBitRate=2\n"
                                    "FrameRate=25,29.97\niFrameRate=1\n"
                                    "VideoEncoder=MPEG-4,H264\niVideoEncoder=1\n"
                                    "paraLevel=30\nparaGop=0\nparaCoder=0\nparaBitExact=TRUE\nparaQscale=x\n"
                                    "SampleRate=22050,44100\niSampleRate=1\n"
                                    "AudioBitRate=96,128\niAudioBitRate=9\n"
                                    "AudioEncoder=aac,gsm\n"
                                    "Channel=mono 1 channel,stereo 2 channels\niChannel=1\n"
                                    "Volume=100%,150%\n"
                                    "[formatInfo2800]\nFileExt=mp3\nVideoSize=null\n"
                                    "AudioEncoder=mp3\nSampleRate=44100\nChannel=stereo 2 channels\n";
  }
};
}  // namespace

TEST(ProfileStore, DeliveredChoicesAreDefaultThenOk) {
  TStoreFixture f;
  auto& s = f.store;
  EXPECT_EQ(s.Format(1), "ipod");
  EXPECT_EQ(s.FileExt(2800), "mp3");
  // An unknown code falls back to the "mp4" extension.
  EXPECT_EQ(s.FileExt(5), "mp4");
  // The key is matched regardless of case, and the position is the stored iVideoSize index, here
  // the second size.
  EXPECT_EQ(s.ReadDefaultPosition(1, "IVIDEOSIZE"), 1);
  EXPECT_FALSE(s.ReadOptionList(2800, "VideoSize"));
  EXPECT_FALSE(s.HasUserChoices(1));

  auto d = s.DeliveredChoices(1);
  EXPECT_EQ(d["Description"], "iPod Video H.264 (*.mp4)");
  EXPECT_EQ(d["paraVideoSize"], "640x480");
  EXPECT_EQ(d["paraVideoBitRate"], "768");
  EXPECT_EQ(d["paraFrameRate"], "29.97");
  EXPECT_EQ(d["paraVideoEncoder"], "libx264");
  EXPECT_EQ(d["paraZoom"], "lbox");  // letterbox keeps the picture's shape
  EXPECT_EQ(s.DefaultDialogState(1).zoomPosition, 0);  // while the Default button picks full screen
  EXPECT_EQ(d["paraLevel"], "30");
  EXPECT_EQ(d["paraCoder"], "0");
  EXPECT_EQ(d["paraBitExact"], "TRUE");
  EXPECT_FALSE(d.count("paraGop") || d.count("paraQscale"));
  // iAudioBitRate=9 points past the two-entry list, so the position becomes -1 and the value is
  // left empty.
  EXPECT_EQ(d["iAudioBitRate"], "-1");  // a stored position beyond the list
  EXPECT_EQ(d["paraAudioBitRate"], "");
  EXPECT_EQ(d["paraAudioEncoder"], "libfaac");
  EXPECT_EQ(d["paraChannel"], "2");
  EXPECT_EQ(d["paraVolume"], "256");

  // Readers of a profile without a settings section get those choices.
  EXPECT_EQ(s.ReadChoice(1, "paravideoencoder", ""), "libx264");
  EXPECT_EQ(s.ReadChoice(1, "paraNothing", "dflt"), "dflt");
  // An audio profile stays audio-only.
  EXPECT_EQ(s.ReadChoice(2800, "paraVideoEncoder", ""), "");
  EXPECT_EQ(s.ReadChoice(2800, "paraAudioEncoder", "x"), "libmp3lame");
  // Profile 2800 has no Volume list, so the caller's "3" comes back.
  EXPECT_EQ(s.ReadChoice(2800, "paraVolume", "3"), "3");

  // A section holding some keys: those keys count, every other key reads the delivered choice.
  s.WriteChoice(1, "paraZoom", "pan");
  EXPECT_TRUE(s.HasUserChoices(1));
  EXPECT_EQ(s.ReadChoice(1, "PARAZOOM", "lbox"), "pan");
  EXPECT_EQ(s.ReadChoice(1, "paraVideoEncoder", ""), "libx264");
  EXPECT_EQ(s.ReadChoice(1, "paraVideoSize", "null"), "640x480");
  EXPECT_EQ(s.ReadChoice(1, "paraNothing", "dflt"), "dflt");
  // A key present with an empty value is the user's choice (an audio-only output).
  s.WriteChoice(1, "paraVideoEncoder", "");
  EXPECT_EQ(s.ReadChoice(1, "paraVideoEncoder", "x"), "");
  // A user section on the audio profile still gives no video encoder.
  s.WriteChoice(2800, "paraSampleRate", "22050");
  EXPECT_EQ(s.ReadChoice(2800, "paraVideoEncoder", ""), "");
  EXPECT_EQ(s.ReadChoice(2800, "paraAudioEncoder", "x"), "libmp3lame");
  // An override wins and writes nothing.
  s.SetOverride("paraVideoEncoder", "mpeg4");
  EXPECT_EQ(s.ReadChoice(1, "paravideoencoder", ""), "mpeg4");
  EXPECT_EQ(s.SettingsFile().ReadString("formatInfo1", "paraVideoEncoder", "none"), "");
}

// The gsm encoder forces its own encoder name, an 8000 Hz sample rate and one channel, whatever
// the other boxes hold.
TEST(ProfileStore, OkWritesInOrderWithGsmOverrideAndUnmappedLabelsLeftAlone) {
  TStoreFixture f;
  auto& s = f.store;
  TProfileDialogState st = s.DefaultDialogState(1);
  st.box["AudioEncoder"] = {1, "gsm"};
  // "90%" and "Mono 1 channel" have no table value, so the previously written paraVolume 512
  // stays.
  st.box["Volume"] = {-1, "90%"};
  st.box["Channel"] = {-1, "Mono 1 channel"};
  // Zoom position 3 maps to "center", which the dialog never writes, so the stored "lbox" remains.
  st.zoomPosition = 3;  // "center" is never written by the dialog
  s.WriteChoice(1, "paraVolume", "512");
  s.WriteChoice(1, "paraZoom", "lbox");
  ASSERT_TRUE(s.WriteDialogState(1, st));
  auto w = s.OkWrites(1, st);
  // OkWrites lists keys in write order: the description first, then position keys such as
  // iVideoEncoder at index 3 and iAudioEncoder at index 9.
  EXPECT_EQ(w[0].first, "Description");
  EXPECT_EQ(w[1].first, "iVideoSize");
  EXPECT_EQ(w[3].first, "iVideoEncoder");
  EXPECT_EQ(w[9].first, "iAudioEncoder");
  auto& ini = s.SettingsFile();
  EXPECT_EQ(ini.ReadString("formatInfo1", "paraAudioEncoder", ""), "libgsm");
  EXPECT_EQ(ini.ReadString("formatInfo1", "paraSampleRate", ""), "8000");
  EXPECT_EQ(ini.ReadString("formatInfo1", "paraChannel", ""), "1");
  EXPECT_EQ(ini.ReadString("formatInfo1", "paraVolume", ""), "512");
  EXPECT_EQ(ini.ReadString("formatInfo1", "paraZoom", ""), "lbox");
  EXPECT_EQ(ini.ReadString("formatInfo1", "iAudioEncoder", ""), "1");
  // The unmatched volume label's position is written as -1, like the out-of-range position in the
  // delivered choices.
  EXPECT_EQ(ini.ReadString("formatInfo1", "iVolume", ""), "-1");
}
