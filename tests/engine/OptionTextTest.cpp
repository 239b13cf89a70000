/*
 * Tests the text form of options and the records that carry it. SplitOptionText turns a block of
 * lines into lowercase name and value pairs. ApplyOptionText applies those pairs, with a flag that
 * decides whether codec and size lines count. ApplyInputRecord and ApplyOutputRecord apply a
 * record's option text and then its own fields, so set fields win. FakeHost is registered with
 * SetHost so that stream creation and recording time, which TOptionState hands to its host, can be
 * observed; ApplyExtraStreamLines is called after ApplyOutputRecord to create the extra streams
 * the text asked for.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/options/OptionState.h"
#include "engine/core/MediaException.h"

using namespace vemaro;

namespace {

// Stands in for the transcoder: records what the options asked of it.
class FakeHost : public IOptionHost {
 public:
  // Keeps a reference to the state so that each NewOutputStream call can record the codec name and
  // filters current at that moment; the state must outlive the host.
  explicit FakeHost(TOptionState& state) : state_(state) {}
  int InputFileCount() const override { return inputs; }
  const AVFormatContext* InputFile(int) const override { return nullptr; }
  // Video entries are recorded as codec@filters so a test can see both settings each new stream
  // saw.
  void NewOutputStream(AVMediaType type) override {
    if (type == AVMEDIA_TYPE_VIDEO) newVideoCodecs.push_back(state_.VideoCodecName + "@" + state_.VideoFilters);
    if (type == AVMEDIA_TYPE_AUDIO) newAudioCodecs.push_back(state_.AudioCodecName);
  }
  // Throws for every argument, so a vhook option sent to this host fails.
  void AddVideoHook(const std::string& args) override { throw MediaException("cannot load " + args); }
  void RecordingTimeSet(int64_t t) override { recordingTime = t; }

  int inputs = 0;
  // -1 marks that RecordingTimeSet was never called.
  int64_t recordingTime = -1;
  std::vector<std::string> newVideoCodecs;
  std::vector<std::string> newAudioCodecs;

 private:
  TOptionState& state_;
};

}  // namespace

TEST(OptionText, LinesAreSplitNormalisedAndLowerCased) {
  // Lines are separated by the literal <CRLF> token, CR LF, a lone CR or LF, and the blank line is
  // dropped. Names are lowercased, and blanks around = and at the ends are trimmed. Only the first
  // = splits a line, so metadata keeps title=x y as its value.
  const auto lines = SplitOptionText("  VCodec=mpeg4<CRLF>b = 500000\r\n\r\ncopyts\rmetadata=title=x y  \n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::make_pair(std::string("vcodec"), std::string("mpeg4")));
  EXPECT_EQ(lines[1], std::make_pair(std::string("b"), std::string("500000")));
  EXPECT_EQ(lines[2], std::make_pair(std::string("copyts"), std::string()));
  EXPECT_EQ(lines[3], std::make_pair(std::string("metadata"), std::string("title=x y")));
}

TEST(OptionText, CodecAndSizeLinesApplyOnlyInTheInputsFirstPass) {
  const std::string text = "vcodec=h264<CRLF>s=320x240<CRLF>vf=scale=1:1<CRLF>vpre=fast<CRLF>an=1";
  TOptionState input;
  // With the flag true, vcodec and s are taken, vf leaves VideoFilters empty, and an disables
  // audio.
  input.ApplyOptionText(text, true);
  EXPECT_EQ(input.VideoCodecName, "h264");
  EXPECT_EQ(input.FrameWidth, 320);
  EXPECT_TRUE(input.VideoFilters.empty());
  EXPECT_TRUE(input.AudioDisable);

  TOptionState output;
  // With the flag false, the codec and size lines are skipped, but an is still applied.
  output.ApplyOptionText(text, false);
  EXPECT_TRUE(output.VideoCodecName.empty());
  EXPECT_EQ(output.FrameWidth, 0);
  EXPECT_TRUE(output.AudioDisable);
}

TEST(OptionText, InputRecordAppliesTextFormatStartAndProgram) {
  TOptionState s;
  TInputOptions in;
  // A default-constructed record changes nothing.
  s.ApplyInputRecord(in);  // the defaults leave everything alone
  EXPECT_EQ(s.StartTime, 0);
  EXPECT_EQ(s.ProgramId, 0);
  in.ExtOptions = "vn=1";
  in.FileFormat = "mpegts";
  in.StartTime = 1500000;
  // ProgramID 0 leaves ProgramId at its default of 0.
  in.ProgramID = 0;
  s.ApplyInputRecord(in);
  EXPECT_TRUE(s.VideoDisable);
  EXPECT_EQ(s.ForcedFormat, "mpegts");
  EXPECT_EQ(s.StartTime, 1500000);
  EXPECT_EQ(s.ProgramId, 0);
  s.ApplyOptionText("threads=2", true);
  EXPECT_EQ(s.ThreadCount, 2);
}

TEST(OptionText, ExtraStreamsTakePendingSettingsInOrder) {
  TOptionState s;
  FakeHost host(s);
  s.SetHost(&host);
  TOutputOptions out;
  // The text holds two newvideo lines and one newaudio line, with codec and filter lines between
  // them.
  out.ExtOptions = "vcodec=libx264\nnewvideo=1\nvcodec=mpeg4\nvf=hflip\nnewvideo=1\nnewaudio=1";
  out.AudioCodec = "mp2";
  s.ApplyOutputRecord(out);
  // The first video stream (created when the output opens) takes the defaults list.
  EXPECT_EQ(s.VideoCodecName, "libx264");
  // vf=hflip comes after the first newvideo in the text, yet it is already in VideoFilters once
  // the record is applied.
  EXPECT_EQ(s.VideoFilters, "hflip");
  EXPECT_EQ(s.AudioCodecName, "mp2");
  // Each newvideo and newaudio line now asks the host for a stream. FakeHost snapshots the state
  // at each request, so the two video entries show libx264 and then mpeg4, both with the hflip
  // filter.
  s.ApplyExtraStreamLines(out);
  EXPECT_EQ(host.newVideoCodecs, (std::vector<std::string>{"libx264@hflip", "mpeg4@hflip"}));
  EXPECT_EQ(host.newAudioCodecs, (std::vector<std::string>{"mp2"}));
}

TEST(OptionText, OutputRecordFieldsInOrderWithCropsBeforeTheSize) {
  TOptionState s;
  FakeHost host(s);
  s.SetHost(&host);
  s.FrameWidth = 640;  // as an opened 640x480 input leaves it
  s.FrameHeight = 480;
  TOutputOptions out;
  out.VideoCodec = "mpeg4";
  out.FrameSize = "320x240";
  // Crops of 60 rows at top and bottom fit inside the 480 rows the state holds, so they are
  // accepted before the frame size is applied.
  out.CropTop = 60;
  out.CropBottom = 60;
  out.VideoBitrate = 800000;
  out.AudioBitrate = 128000;
  out.AudioVolume = 0;
  out.AudioChannels = 1;
  // pal names a rate of 25 frames per second, which is checked through FrameRate.num.
  out.FrameRate = "pal";
  // Recording time is in microseconds (3 seconds here), and it is passed to the host as well as
  // stored.
  out.RecordingTime = 3000000;
  out.Info.Year = 2024;
  out.Info.Title = "T";
  out.Info.Genre = "G";
  out.ExtOptions = "s=640x360\ng=12";
  s.ApplyOutputRecord(out);
  EXPECT_EQ(s.CropTop, 60);
  EXPECT_EQ(s.CropBottom, 60);
  // The record's own frame size wins over the option text's, and is set after the crops.
  EXPECT_EQ(s.FrameWidth, 320);
  EXPECT_EQ(s.FrameHeight, 240);
  EXPECT_EQ(s.Generic.CodecOptions(AVMEDIA_TYPE_VIDEO)->bit_rate, 800000);
  EXPECT_EQ(s.Generic.CodecOptions(AVMEDIA_TYPE_VIDEO)->gop_size, 12);
  EXPECT_EQ(s.Generic.CodecOptions(AVMEDIA_TYPE_AUDIO)->bit_rate, 128000);
  EXPECT_EQ(s.AudioVolume, 0);
  EXPECT_EQ(s.AudioChannels, 1);
  EXPECT_EQ(s.FrameRate.num, 25);
  EXPECT_EQ(s.RecordingTime, 3000000);
  EXPECT_EQ(host.recordingTime, 3000000);
  const std::vector<std::pair<std::string, std::string>> meta{{"year", "2024"}, {"title", "T"}, {"genre", "G"}};
  EXPECT_EQ(s.Metadata, meta);

  TOptionState tooMuch;
  tooMuch.FrameHeight = 480;
  tooMuch.FrameWidth = 640;
  TOutputOptions crop;
  // A crop equal to the full height leaves no rows, so the record is rejected.
  crop.CropTop = 480;
  EXPECT_THROW(tooMuch.ApplyOutputRecord(crop), MediaException);
}

TEST(OptionText, UntouchedRecordFieldsKeepTheTextsSettings) {
  TOptionState s;
  TOutputOptions out;
  // Every record field here is left at its default, so the text's sync and language values stand.
  out.ExtOptions = "vsync=1<CRLF>async=1<CRLF>alang=eng<CRLF>isync=1";
  s.ApplyOutputRecord(out);
  EXPECT_EQ(s.VideoSyncMethod, 1);
  EXPECT_EQ(s.AudioSyncMethod, 1);
  EXPECT_EQ(s.AudioLanguage, "eng");
  EXPECT_TRUE(s.InputSync);
  out.VideoSyncMethod = 2;
  out.VideoLanguage = "fre";
  // The text is applied again, and then the record's set fields override it.
  s.ApplyOutputRecord(out);
  EXPECT_EQ(s.VideoSyncMethod, 2);  // the record's own value wins
  EXPECT_EQ(s.VideoLanguage, "fre");
}

TEST(OptionText, PresetPeakRateFollowsAHigherRequestedBitrate) {
  TOptionState hd;
  TOutputOptions out;
  out.VideoCodec = "libx264";
  out.VideoPreset = "libx264-mp4";  // caps the peak at 1.5 Mbit/s
  out.VideoBitrate = 8000000;
  hd.ApplyOutputRecord(out);
  // 8000000 exceeds the preset's cap, so the peak follows the bitrate: the expected 9600000 is 1.2
  // times the requested 8000000.
  EXPECT_EQ(hd.Generic.CodecOptions(AVMEDIA_TYPE_VIDEO)->rc_max_rate, 9600000);

  TOptionState small;  // below the cap, the device limit stays
  out.VideoBitrate = 768000;
  small.ApplyOutputRecord(out);
  EXPECT_EQ(small.Generic.CodecOptions(AVMEDIA_TYPE_VIDEO)->rc_max_rate, 1500000);

  TOptionState explicitPeak;  // a peak the record gives itself is kept
  out.VideoBitrate = 8000000;
  out.VideoMaxRate = 2000000;
  explicitPeak.ApplyOutputRecord(out);
  EXPECT_EQ(explicitPeak.Generic.CodecOptions(AVMEDIA_TYPE_VIDEO)->rc_max_rate, 2000000);
}

TEST(OptionText, TimeStampIsLocalDaysSince1899) {
  // TZ is saved and restored around the test because the conversion uses local time.
  const char* saved = getenv("TZ");
  const std::string savedTz = saved ? saved : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  TOptionState s;
  TOutputOptions out;
  out.Info.TimeStamp = 25569.5;  // 1970-01-01 12:00 local, 11:00 UTC in winter
  s.ApplyOutputRecord(out);
  // 25569 whole days is the Unix epoch day, and 11:00 UTC on it is 11 × 3600 = 39600 seconds.
  EXPECT_EQ(s.RecordingTimestamp, 39600);
  // A negative timestamp leaves RecordingTimestamp as it was.
  out.Info.TimeStamp = -1;
  s.RecordingTimestamp = 7;
  s.ApplyOutputRecord(out);
  EXPECT_EQ(s.RecordingTimestamp, 7);
  if (saved) setenv("TZ", savedTz.c_str(), 1); else unsetenv("TZ");
  tzset();
}
