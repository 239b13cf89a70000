// The job list kept on disk: everything a job holds comes back exactly, files that are
// not a job list of this program are refused with a reason, the file is replaced whole,
// one program at a time owns it, and a crashed batch's jobs are waiting again with
// only the partial outputs that batch created removed.
#include <gtest/gtest.h>

#include <fstream>

#include "frontend/logic/JobListState.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

// Every field is set away from its default, with non-ASCII text, a quote inside the text, the
// largest int as EndSec and a system colour, so a round trip must carry edge values. The refusal
// test edits the text this record produces, so values such as cropTop 2, hasBackColor 1, trimStart
// 1500000, zoomMode "pan", loudness -16 and audio "2,1" must stay as they are.
TlvFilesRecord EditedRecord(const std::string& source) {
  TlvFilesRecord r = NewJobRecord(3, source, "/out/a_(new)_ipod.mp4", 12'500'000, "pan");
  r.TrimStart = 1'500'000;
  r.TrimLength = 4'000'000;
  r.CropTop = 2, r.CropLeft = 4, r.CropBottom = 6, r.CropRight = 8;
  r.PreviewCropUp = 1, r.PreviewCropLeft = 2, r.PreviewCropDown = 3, r.PreviewCropRight = 4;
  r.Brightness = 100, r.Contrast = -20, r.Saturation = 300, r.Exposure = 7;
  r.ProcessText = true;
  TWmRec text;
  text.Text = "Größe \"quoted\"";
  text.Font = {"DejaVu Serif", 31, true, false, true, false, SystemColor(scHighlight)};
  text.TextLeft = -5, text.TextTop = 9, text.TextWidth = 120, text.TextHeight = 40, text.TextAlpha = 255;
  text.HasBackColor = 1;
  text.StartSec = 2, text.EndSec = 2147483647;
  TWmRec image;
  image.Kind = wkImage;
  // The refusal test expects this name to be written under a "hex" member, which it then corrupts.
  image.ImageFile = "/pictures/logo\xff.bmp";  // a name that is not UTF-8
  image.ImageLeft = 10, image.ImageTop = 20, image.ImageWidth = 30, image.ImageHeight = 40, image.ImageAlpha = 0;
  r.Watermarks = {text, image};
  // The audio choice "2,1" lists stream numbers, and -16 is one of the loudness targets the parser
  // accepts (-14, -16, -23).
  r.Tracks = {"2,1", "file:/subs/a:b.srt", -16, -250};
  return r;
}

// ASSERT_EQ on the counts ends the helper before Record(i) could index past the shorter list; the
// checked flag and the status are compared as well as the record fields.
void ExpectSameLists(const TJobRecordList& a, const TJobRecordList& b) {
  ASSERT_EQ(a.Count(), b.Count());
  for (int i = 0; i < a.Count(); ++i) {
    SCOPED_TRACE(i);
    const TlvFilesRecord &x = *a.Record(i), &y = *b.Record(i);
    EXPECT_EQ(x.SelectionIndex, y.SelectionIndex);
    EXPECT_EQ(x.SourceFile, y.SourceFile);
    EXPECT_EQ(x.DestinationFile, y.DestinationFile);
    EXPECT_EQ(x.DurationSeconds, y.DurationSeconds);
    EXPECT_EQ(x.TrimStart, y.TrimStart);
    EXPECT_EQ(x.TrimLength, y.TrimLength);
    EXPECT_EQ(x.ZoomMode, y.ZoomMode);
    EXPECT_EQ(std::tie(x.CropTop, x.CropLeft, x.CropBottom, x.CropRight),
              std::tie(y.CropTop, y.CropLeft, y.CropBottom, y.CropRight));
    EXPECT_EQ(std::tie(x.PreviewCropUp, x.PreviewCropLeft, x.PreviewCropDown, x.PreviewCropRight),
              std::tie(y.PreviewCropUp, y.PreviewCropLeft, y.PreviewCropDown, y.PreviewCropRight));
    EXPECT_EQ(x.Watermarks, y.Watermarks);
    EXPECT_EQ(std::tie(x.Brightness, x.Contrast, x.Saturation, x.Exposure),
              std::tie(y.Brightness, y.Contrast, y.Saturation, y.Exposure));
    EXPECT_EQ(std::tie(x.ProcessText, x.ProcessImage), std::tie(y.ProcessText, y.ProcessImage));
    EXPECT_EQ(x.Tracks, y.Tracks);
    EXPECT_EQ(a.Checked(i), b.Checked(i));
    EXPECT_EQ(*a.Status(i), *b.Status(i));
  }
}

}  // namespace

TEST(JobListState, EverythingAJobHoldsComesBack) {
  TJobRecordList jobs;
  // The source path mixes UTF-8 text with a raw 0xE9 byte, so both kinds of path must come back
  // unchanged.
  jobs.Append(EditedRecord("/videos/été \xe9.mkv"), false, {});
  // The status holds the state, the output file, whether this batch created that file, and a
  // failure reason.
  jobs.Append(NewJobRecord(0, "/videos/b.mp4", "/out/b.mp4", -1, "lbox"), true,
              {TJobState::Finished, "/out/b_(new).mp4", true, ""});
  jobs.Append(NewJobRecord(1, "/videos/c.mp4", "/out/c.mp4", 3'000'000, "full"), true,
              {TJobState::Failed, "/out/c_(new).mp4", true, "No space left on device (/out/c_(new).mp4)"});
  jobs.Append(NewJobRecord(2, "/videos/d.mp4", "/out/d.mp4", 0, "lbox"), true,
              {TJobState::Converting, "/out/d_(new).mp4", false, ""});
  // Both values of the running flag are written and read back, since it is stored apart from the
  // jobs.
  for (bool running : {true, false}) {
    const TJobListState back = ParseJobListState(JobListStateText(jobs, running));
    EXPECT_EQ(back.Running, running);
    ExpectSameLists(back.Jobs, jobs);
  }
  // An empty list must also round-trip, giving zero jobs rather than an error.
  EXPECT_EQ(ParseJobListState(JobListStateText({}, false)).Jobs.Count(), 0);
}

TEST(JobListState, WhatIsNotAJobListIsRefusedWithAReason) {
  TJobRecordList one;
  one.Append(EditedRecord("/v/a.mp4"));
  const std::string good = JobListStateText(one, true);
  // A snippet missing from the text fails the test at once, and the unchanged text is returned so
  // the case then reports as accepted or with the wrong reason.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // 2147483648 is one past the int maximum and -2147483649 one below the minimum; 1e300 is a
  // number but not a whole one, and 256 lies outside hasBackColor's range.
  const struct {
    std::string text, reason;
  } cases[] = {
      {"", "it is not JSON"},
      {good.substr(0, good.size() / 2), "it is not JSON"},
      {"[1, 2]", "it is not a job list"},
      {R"({"format": "something else", "version": 1})", "it is not a job list"},
      {replaced("\"version\": 1", "\"version\": 2"), "it is of another version"},
      {replaced("\"running\": true", "\"running\": 1"), "\"running\" is not true or false"},
      {replaced("\"state\": \"waiting\"", "\"state\": \"lost\""), "\"lost\" is not a job state"},
      {replaced("\"cropTop\": 2", "\"cropTop\": 2147483648"), "\"cropTop\" is out of range"},
      {replaced("\"cropTop\": 2", "\"cropTop\": -2147483649"), "\"cropTop\" is out of range"},
      {replaced("\"cropTop\": 2", "\"cropTop\": 1e300"), "\"cropTop\" is not a whole number"},
      {replaced("\"hasBackColor\": 1", "\"hasBackColor\": 256"), "\"hasBackColor\" is out of range"},
      {replaced("\"trimStart\": 1500000", "\"trimStart\": \"1500000\""), "\"trimStart\" is not a whole number"},
      {replaced("\"zoomMode\": \"pan\",", ""), "\"zoomMode\" is missing"},
      {replaced("\"hex\": \"", "\"hex\": \"x"), "\"imageFile\" is not a name"},
      {replaced("\"watermarks\": [", "\"watermarks\": [7, "), "a watermark is not an object"},
      {replaced("\"loudness\": -16", "\"loudness\": -18"), "the loudness target -18 LUFS is none of -14, -16 and -23"},
      {replaced("\"audio\": \"2,1\"", "\"audio\": \"2;1\""),
       "\"2;1\" is no audio choice: all, none, stream numbers N[,N] or a language code"},
  };
  // Each text must throw TJobListStateError with exactly the listed message; reaching ADD_FAILURE
  // means the parser accepted it.
  for (const auto& c : cases) {
    try {
      ParseJobListState(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const TJobListStateError& e) {
      EXPECT_EQ(std::string(e.what()), c.reason) << c.text;
    }
  }
}

TEST(JobListState, FileIsReplacedWholeSetAsideAndOwnedByOneProgram) {
  const fs::path dir = test::ScratchDir("state");
  TJobListStateFile file((dir / "vemaro").string());
  // The directory given to the constructor is the folder, and joblist.json inside it is the file.
  EXPECT_EQ(file.FileName(), (dir / "vemaro" / "joblist.json").string());
  EXPECT_FALSE(file.Exists());
  ASSERT_TRUE(file.Acquire());
  TJobListStateFile other((dir / "vemaro").string());
  // While the first object holds the file, a second one on the same folder is refused.
  EXPECT_FALSE(other.Acquire()) << "a second program keeps nothing";

  TJobRecordList jobs;
  jobs.Append(EditedRecord("/v/a.mp4"));
  EXPECT_EQ(file.Write(jobs, true), "");
  ExpectSameLists(file.Read().Jobs, jobs);
  EXPECT_TRUE(file.Read().Running);
  // A successful write leaves no ".part" file behind.
  EXPECT_FALSE(fs::exists(file.FileName() + ".part"));

  // A file that cannot be read goes aside under a name of its own, numbered when taken.
  for (const std::string& suffix : {".damaged", ".damaged-1"}) {
    // The second pass finds ".damaged" already taken, so SetAside numbers the new name "-1".
    std::ofstream(file.FileName()) << "{ cut sho";
    EXPECT_THROW(file.Read(), TJobListStateError);
    EXPECT_EQ(file.SetAside(), file.FileName() + suffix);
    EXPECT_FALSE(file.Exists());
    EXPECT_TRUE(fs::exists(file.FileName() + suffix));
  }

  // A write that cannot replace the file says why and leaves the old one.
  EXPECT_EQ(file.Write(jobs, false), "");
  // A directory where the temporary ".part" file would go makes the write fail; the error text is
  // returned, and the file from the earlier write with running false remains.
  fs::create_directory(file.FileName() + ".part");
  EXPECT_NE(file.Write({}, true), "");
  EXPECT_FALSE(file.Read().Running);
}

TEST(JobListState, CrashedBatchJobsWaitAgainWithoutTheirPartialOutputs) {
  const fs::path dir = test::ScratchDir("crash");
  const auto make = [&](const char* name) {
    std::ofstream(dir / name) << "partial";
    return (dir / name).string();
  };
  // All three outputs exist on disk before recovery, so any deletion is visible.
  const std::string created = make("created.mp4"), existed = make("existed.mp4"), done = make("done.mp4");
  TJobRecordList jobs;
  // Only a converting job whose output this batch created may lose its file; job b was converting
  // into a file that already existed, c finished, and d failed.
  jobs.Append(NewJobRecord(0, "/v/a.mp4", "", 0, "lbox"), true, {TJobState::Converting, created, true, ""});
  jobs.Append(NewJobRecord(1, "/v/b.mp4", "", 0, "lbox"), true, {TJobState::Converting, existed, false, ""});
  jobs.Append(NewJobRecord(2, "/v/c.mp4", "", 0, "lbox"), true, {TJobState::Finished, done, true, ""});
  jobs.Append(NewJobRecord(3, "/v/d.mp4", "", 0, "lbox"), false, {TJobState::Failed, "", false, "why"});
  // The return value lists the files that were removed, here only the one the batch created.
  EXPECT_EQ(RecoverInterruptedJobs(jobs), std::vector<std::string>{created});
  EXPECT_FALSE(fs::exists(created));
  EXPECT_TRUE(fs::exists(existed)) << "a file the batch did not create stays";
  EXPECT_TRUE(fs::exists(done));
  // Both interrupted jobs go back to a default status, whether or not their file was removed.
  EXPECT_EQ(*jobs.Status(0), TJobStatus{});
  EXPECT_EQ(*jobs.Status(1), TJobStatus{});
  EXPECT_EQ(jobs.Status(2)->State, TJobState::Finished);
  EXPECT_EQ(jobs.Status(3)->Reason, "why");
}

TEST(JobListState, ListSavedBeforeTrackChoicesKeepsTheDefaultChoice) {
  TJobRecordList one;
  one.Append(NewJobRecord(0, "/v/a.mp4", "/out/a.mp4", 0, "lbox"));
  std::string text = JobListStateText(one, false);
  const size_t at = text.find("\"tracks\"");
  ASSERT_NE(at, std::string::npos);
  const size_t end = text.find('}', at);
  // The erase runs from the comma before "tracks" through the first closing brace after it, which
  // closes the tracks object, so the text stays valid JSON without that member.
  text.erase(text.rfind(',', at), end + 1 - text.rfind(',', at));  // the whole "tracks" member
  const TJobListState back = ParseJobListState(text);
  ASSERT_EQ(back.Jobs.Count(), 1);
  // A missing member reads as a default TTrackChoice instead of an error.
  EXPECT_EQ(back.Jobs.Record(0)->Tracks, TTrackChoice{});
}
