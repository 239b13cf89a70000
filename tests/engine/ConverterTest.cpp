/*
 * Tests of the converter's task list and of running it: property defaults, adding and removing
 * tasks, refusals while working, one or two tasks at a time, stop, pause, progress delivery and
 * files that vanish mid-batch. Each test adds jobs with AddJob, starts them with StartTask, waits
 * for the final terminate notification (index -1) and then calls ClearTasks, because the converter
 * counts as working until then. StartTask(0) runs everything in the calling thread. The other
 * counts run tasks in workers, and notifications reach the test either through TerminateLog or
 * through a QueueDispatcher that the test pumps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>

#include "engine/convert/Converter.h"
#include "engine/ConverterTestSupport.h"
#include "engine/core/MediaException.h"
#include "engine/probe/AVProbe.h"
#include "support/TestSupport.h"

using namespace vemaro;
using namespace vemaro::test;
namespace fs = std::filesystem;

namespace {

// A quick video-only MPEG-4 conversion of a fixture.
TOutputOptions QuickOutput(bool hook = false) {
  // Audio is off, so the output holds only the video stream; with hook set, each decoded frame
  // goes through OnCustomHook.
  TOutputOptions o;
  o.VideoCodec = "mpeg4";
  o.DisableAudio = true;
  o.CustomHook = hook;
  return o;
}

// Returns the task index, or -1 when AddTask fails; SetOutputFile is then skipped, so a failed add
// shows up as one test failure and not as a call on index -1.
int AddJob(TCustomConverter& c, const std::string& source, const fs::path& out,
           const TOutputOptions& o) {
  const int index = c.AddTask(source);
  EXPECT_GE(index, 0) << c.LastErrMsg();
  if (index >= 0) {
    EXPECT_TRUE(c.SetOutputFile(index, out.string(), &o)) << c.LastErrMsg();
  }
  return index;
}

// Counts the frames actually decoded from the first video stream; csv=p=0 makes ffprobe print the
// bare number. A failed run gives -1, while output that cannot be parsed gives 0 from atoi.
int ProbeFrames(const fs::path& file) {
  const CommandResult r = RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                      "v:0", "-show_entries", "stream=nb_read_frames", "-of",
                                      "csv=p=0", file.string()});
  return r.exitCode == 0 ? std::atoi(r.out.c_str()) : -1;
}

}  // namespace

TEST(ConverterProperties, DefaultsAndSetterRules) {
  TConverter c;
  EXPECT_EQ(c.Version(), "1.0");
  EXPECT_FALSE(c.Preview());
  EXPECT_FALSE(c.PreviewBitmap());
  EXPECT_EQ(c.ProgressInterval(), 500);
  EXPECT_EQ(c.ThreadPriority(), tpNormal);
  EXPECT_TRUE(c.TriggerEventInMainThread());
  EXPECT_EQ(c.VerboseLevel(), 1);
  EXPECT_EQ(c.TaskCount(), 0);
  c.SetProgressInterval(50);
  // The interval is clamped to at least 100: a request of 50 reads back as 100, and 101 is kept as
  // it is.
  EXPECT_EQ(c.ProgressInterval(), 100);
  c.SetProgressInterval(100);
  EXPECT_EQ(c.ProgressInterval(), 100);
  c.SetProgressInterval(101);
  EXPECT_EQ(c.ProgressInterval(), 101);
  EXPECT_TRUE(c.LoadAVLib("LibAV")) << c.LastErrMsg();
  EXPECT_TRUE(c.LoadAVLib("LibAV")) << "loading twice is harmless";
}

TEST(ConverterTasks, AddTaskFailuresAndOutputLimit) {
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  const auto dir = ScratchDir("conv");
  const std::string missing = (dir / "x.mp4").string();
  // A missing source is refused at once with -1, the path followed by the system reason in
  // LastErrMsg, and no task added.
  EXPECT_EQ(c.AddTask(missing), -1);
  EXPECT_EQ(c.LastErrMsg(), missing + ": No such file or directory");
  EXPECT_EQ(c.TaskCount(), 0);

  TInputOptions in;
  const int t = c.AddTask(Fixture("mpeg4_aac.mp4").string(), &in);
  ASSERT_EQ(t, 0) << c.LastErrMsg();
  ASSERT_NE(c.InputProbe(0, 0), nullptr);
  // InputProbe(task, file) gives null for any file or task index that does not exist.
  EXPECT_EQ(c.InputProbe(0, 1), nullptr);
  EXPECT_EQ(c.InputProbe(1, 0), nullptr);
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(c.SetOutputFile(t, (dir / ("o" + std::to_string(i) + ".mp4")).string()))
        << i << ": " << c.LastErrMsg();
  // The twenty-first output of one task is refused; so is any output for a task index that is not
  // in the list.
  EXPECT_FALSE(c.SetOutputFile(t, (dir / "o20.mp4").string()));
  EXPECT_EQ(c.LastErrMsg(), "max output files 20 reached");
  EXPECT_FALSE(c.SetOutputFile(5, (dir / "p.mp4").string()));

  // Reading a file's facts the way the front end does: add, read the probe, remove.
  const int u = c.AddTask(Fixture("h264_aac.mp4").string());
  ASSERT_EQ(u, 1);
  TFileStreamInfo facts;
  ASSERT_TRUE(c.InputProbe(1, 0)->GetFileStreamInfo(facts));
  // Integer division makes this a range check: any Duration from 2,000,000 to 2,099,999 gives 20.
  EXPECT_EQ(facts.Duration / 100000, 20);
  c.RemoveTask(0);
  EXPECT_EQ(c.TaskCount(), 1);
  EXPECT_NE(c.InputProbe(0, 0), nullptr) << "indexes shift down";
  c.ClearTasks();
  EXPECT_EQ(c.TaskCount(), 0);
}

TEST(ConverterThreaded, SequentialTasksAndRefusalsWhileWorking) {
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  TerminateLog log;
  log.Attach(c);
  const auto dir = ScratchDir("conv");
  const auto o = QuickOutput();
  for (int i = 0; i < 3; ++i)
    AddJob(c, Fixture("mpeg4_aac.mp4").string(), dir / ("seq" + std::to_string(i) + ".mp4"), o);
  // One task at a time; every call that changes the list must now throw rather than act.
  c.StartTask(1);
  EXPECT_TRUE(c.Working());
  // A call that returns normally fails the test; an exception of another type is not caught and
  // fails it too.
  auto expectRefusal = [](const std::function<void()>& call, const std::string& text) {
    try {
      call();
      ADD_FAILURE() << "no refusal: " << text;
    } catch (const MediaException& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  };
  expectRefusal([&] { c.AddTask(Fixture("mpeg4_aac.mp4").string()); }, "Cannot AddTask while working.");
  expectRefusal([&] { c.SetOutputFile(0, (dir / "y.mp4").string()); },
                "Cannot SetOutputFile while working.");
  expectRefusal([&] { c.RemoveTask(0); }, "Cannot RemoveTask while working.");
  expectRefusal([&] { c.StartTask(1); }, "Cannot StartTask while working.");
  expectRefusal([&] { c.ClearTasks(); }, "Cannot ClearTasks while working.");

  ASSERT_TRUE(log.WaitForFinal());
  // Each task gets its own notification in list order, then one more with index -1 for the whole
  // run.
  EXPECT_EQ(log.Indexes(), (std::vector<int>{0, 1, 2, -1}));
  for (const auto& info : log.Infos()) {
    EXPECT_TRUE(info.Finished) << info.TaskIndex;
    EXPECT_FALSE(info.Exception) << info.ExceptionMsg;
  }
  // Ended, but still working until ClearTasks.
  expectRefusal([&] { c.AddTask(Fixture("mpeg4_aac.mp4").string()); }, "Cannot AddTask while working.");
  // Only ClearTasks after the final notification leaves the working state.
  c.ClearTasks();
  EXPECT_FALSE(c.Working());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ProbeFrames(dir / ("seq" + std::to_string(i) + ".mp4")), 50);
}

TEST(ConverterThreaded, TwoAtOnceStartTheThirdWhenOneEnds) {
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  std::mutex m;
  // A task's start is recorded on its first hooked frame, so seven events are expected in all:
  // three starts, three ends and end -1.
  std::vector<std::string> events;  // "start N" on the first hooked frame, "end N"
  std::map<int, bool> seen;
  c.SetOnCustomHook([&](TCustomConverter*, PHookInfo info) {
    {
      std::lock_guard lock(m);
      if (!seen[info->TaskIndex]) {
        seen[info->TaskIndex] = true;
        events.push_back("start " + std::to_string(info->TaskIndex));
      }
    }
    info->Update = false;
    // The sleep stretches each task to at least 250 ms, so the two running tasks overlap and the
    // third has to wait for a free slot.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // slow frames
  });
  c.SetOnTerminate([&](TCustomConverter*, const TTerminateInfo& info) {
    std::lock_guard lock(m);
    events.push_back("end " + std::to_string(info.TaskIndex));
  });
  const auto dir = ScratchDir("conv");
  for (int i = 0; i < 3; ++i)
    AddJob(c, Fixture("mpeg4_aac.mp4").string(), dir / ("par" + std::to_string(i) + ".mp4"),
           QuickOutput(true));
  c.StartTask(2);
  ASSERT_TRUE(PumpUntil(
      [&] {
        std::lock_guard lock(m);
        return !events.empty() && events.back() == "end -1";
      },
      std::chrono::seconds(120)));
  std::lock_guard lock(m);
  ASSERT_EQ(events.size(), 7u);
  // pos gives events.size() for an event that never came, which makes the comparisons below fail.
  const auto pos = [&](const std::string& e) {
    return std::find(events.begin(), events.end(), e) - events.begin();
  };
  // Both first tasks ran before either ended; the third started after one ended.
  EXPECT_LT(pos("start 0"), std::min(pos("end 0"), pos("end 1")));
  EXPECT_LT(pos("start 1"), std::min(pos("end 0"), pos("end 1")));
  // With two slots, task 2 can only start after the earlier of the first two ends.
  EXPECT_GT(pos("start 2"), std::min(pos("end 0"), pos("end 1")));
  EXPECT_EQ(events.back(), "end -1");
}

TEST(ConverterThreaded, StopDuringTheFirstOfThree) {
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  QueueDispatcher dispatcher;  // progress runs through the test thread's queue
  TerminateLog log;
  log.Attach(c);
  std::atomic<int> frames{0};
  std::atomic<int> progressCalls{0};
  c.SetProgressInterval(100);
  c.SetOnProgress([&](TCustomConverter*, PProgressInfo) {
    EXPECT_TRUE(dispatcher.IsMainThread());
    ++progressCalls;
  });
  c.SetOnCustomHook([&](TCustomConverter*, PHookInfo info) {
    ++frames;
    info->Update = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow task
  });
  const auto dir = ScratchDir("conv");
  for (int i = 0; i < 3; ++i)
    AddJob(c, Fixture("mpeg4_aac.mp4").string(), dir / ("stop" + std::to_string(i) + ".mp4"),
           QuickOutput(true));
  c.StartTask(1);
  // Pumping the dispatcher here lets progress calls reach this thread while the first task is
  // still running.
  ASSERT_TRUE(PumpUntil([&] { return frames.load() >= 10; }, std::chrono::seconds(60), &dispatcher));
  c.Stop(true);  // must keep pumping: the notifier may be waiting for a progress call
  ASSERT_TRUE(log.WaitForFinal(std::chrono::seconds(30)));
  const auto infos = log.Infos();
  // Stop still produces a notification for every task, including tasks 1 and 2 that never started,
  // and then the final one.
  ASSERT_EQ(log.Indexes(), (std::vector<int>{0, 1, 2, -1}));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // A stopped task is neither finished nor failed; the final notification, by contrast, reports
    // Finished.
    EXPECT_FALSE(infos[size_t(i)].Finished) << i;
    EXPECT_FALSE(infos[size_t(i)].Exception) << infos[size_t(i)].ExceptionMsg;
  }
  EXPECT_TRUE(infos[3].Finished);
  const int written = ProbeFrames(dir / "stop0.mp4");
  // The frames written before the stop must form a readable file with between 1 and 49 frames.
  EXPECT_GT(written, 0) << "a stopped output is a valid, shorter file";
  EXPECT_LT(written, 50);
  c.ClearTasks();
}

// A main thread that is busy holds no worker back: the reports of a task wait on the
// notifier, a newer one replacing the one still waiting, and reach the main thread
// before the task's terminate notification, the report after the loop last.
TEST(ConverterThreaded, ProgressWaitsForABusyMainThreadWithoutHoldingTheWorker) {
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  QueueDispatcher dispatcher;
  std::mutex m;
  std::vector<std::string> events;  // guarded by m
  std::atomic<int> frames{0};
  c.SetProgressInterval(100);
  c.SetOnProgress([&](TCustomConverter*, PProgressInfo info) {
    EXPECT_TRUE(dispatcher.IsMainThread());
    std::lock_guard lock(m);
    events.push_back("progress " + std::to_string(info->FileIndex));
  });
  c.SetOnTerminate([&](TCustomConverter*, const TTerminateInfo& info) {
    std::lock_guard lock(m);
    events.push_back("end " + std::to_string(info.TaskIndex));
  });
  c.SetOnCustomHook([&](TCustomConverter*, PHookInfo info) {
    ++frames;
    info->Update = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // reports fall due on the way
  });
  const auto dir = ScratchDir("conv");
  AddJob(c, Fixture("mpeg4_aac.mp4").string(), dir / "busy.mp4", QuickOutput(true));
  c.StartTask(1);
  // No pumping: the worker must get through every frame on its own.
  ASSERT_TRUE(PumpUntil([&] { return frames.load() >= 50; }, std::chrono::seconds(60)));
  ASSERT_TRUE(PumpUntil(
      [&] {
        std::lock_guard lock(m);
        return !events.empty() && events.back() == "end -1";
      },
      std::chrono::seconds(60), &dispatcher));
  std::lock_guard lock(m);
  // At least a first report, the after-loop report (-1), end 0 and end -1; at most one more
  // report, because queued reports replace each other.
  ASSERT_GE(events.size(), 4u);
  EXPECT_LE(events.size(), 5u) << "reports that waited were replaced by newer ones";
  // rfind with position 0 returns 0 only when the event starts with the prefix.
  EXPECT_EQ(events[0].rfind("progress ", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
            (std::vector<std::string>{"progress -1", "end 0", "end -1"}));
  c.ClearTasks();
}

// The hook holds the worker at its fifth frame until the test has paused; from then on
// the worker stops at the next packet, so no more than the frame in flight follows.
TEST(ConverterThreaded, PauseHoldsTheWorkerAndStopResumesIt) {
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  TerminateLog log;
  log.Attach(c);
  std::atomic<int> frames{0};
  std::promise<void> paused;
  std::shared_future<void> pausedSeen = paused.get_future().share();
  c.SetOnCustomHook([&](TCustomConverter*, PHookInfo info) {
    info->Update = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a task long enough to pause
    // The fifth frame blocks the worker until the promise is set, so Pause takes effect while that
    // frame is still in the hook.
    if (++frames == 5) {
      EXPECT_EQ(pausedSeen.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
  });
  const auto dir = ScratchDir("conv");
  AddJob(c, Fixture("mpeg4_aac.mp4").string(), dir / "pause.mp4", QuickOutput(true));
  c.StartTask(1);
  ASSERT_TRUE(PumpUntil([&] { return frames.load() >= 5; }, std::chrono::seconds(60)));
  c.Pause();
  EXPECT_TRUE(c.Paused());
  paused.set_value();
  // Within 400 ms at most the frame in flight may follow the fifth; a wait that succeeds means the
  // pause did not hold.
  EXPECT_FALSE(PumpUntil([&] { return frames.load() > 6; }, std::chrono::milliseconds(400)))
      << "a paused task decodes nothing";
  const int held = frames.load();
  // A paused task has not ended, so no terminate notification has arrived yet.
  EXPECT_TRUE(log.Infos().empty());
  c.Resume();
  // Resume lets decoding go on; three more frames prove that the worker runs again.
  ASSERT_TRUE(PumpUntil([&] { return frames.load() >= held + 3; }, std::chrono::seconds(60)));
  c.Pause();
  c.Stop(true);  // resumes the paused worker so it can end
  ASSERT_TRUE(log.WaitForFinal(std::chrono::seconds(30)));
  EXPECT_EQ(log.Indexes(), (std::vector<int>{0, -1}));
  EXPECT_FALSE(log.Infos()[0].Finished);
  c.ClearTasks();
}

TEST(ConverterThreaded, ForegroundEmptyListAndTasksWithoutOutput) {
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  TerminateLog log;
  log.Attach(c);
  // An empty list finishes at once.
  c.StartTask(1);
  ASSERT_TRUE(log.WaitForFinal(std::chrono::seconds(5)));
  // With no tasks, only the final notification comes.
  EXPECT_EQ(log.Indexes(), (std::vector<int>{-1}));
  c.ClearTasks();

  // Foreground: everything runs in this thread before StartTask returns.
  std::vector<std::thread::id> threads;
  const auto dir = ScratchDir("conv");
  AddJob(c, Fixture("mpeg4_aac.mp4").string(), dir / "fg.mp4", QuickOutput());
  // This task has no output file, so running it fails with an exception message, and the batch
  // carries on to the final notification.
  ASSERT_EQ(c.AddTask(Fixture("mpeg4_aac.mp4").string()), 1);  // no output file
  std::vector<TTerminateInfo> infos;
  c.SetOnTerminate([&](TCustomConverter* sender, const TTerminateInfo& info) {
    threads.push_back(std::this_thread::get_id());
    infos.push_back(info);
    if (info.TaskIndex == -1) sender->ClearTasks();  // allowed from the final notification
  });
  c.StartTask(0);
  // After a foreground run has returned there is no worker left, so Pause changes nothing.
  c.Pause();  // nothing to suspend
  EXPECT_FALSE(c.Paused());
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_TRUE(infos[0].Finished);
  EXPECT_FALSE(infos[1].Finished);
  EXPECT_TRUE(infos[1].Exception);
  // The reason is carried in the notification; it is not thrown out of StartTask.
  EXPECT_EQ(infos[1].ExceptionMsg, "At least one output file must be specified");
  EXPECT_EQ(infos[2].TaskIndex, -1);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_FALSE(c.Working()) << "the handler's ClearTasks ran once the tasks were off the stack";
  EXPECT_EQ(c.TaskCount(), 0);
  EXPECT_EQ(ProbeFrames(dir / "fg.mp4"), 50);
}

// Files that go away while a batch runs fail their own job with the reason in words;
// the jobs around them convert, and the failed jobs leave no output behind.
TEST(ConverterTasks, FilesGoneMidBatchFailTheirJobAlone) {
  TConverter c;
  ASSERT_TRUE(c.LoadAVLib("LibAV"));
  const auto dir = ScratchDir("gone");
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "removed");
  std::vector<fs::path> sources, outputs;
  for (int i = 0; i < 4; ++i) {
    sources.push_back(dir / ("src" + std::to_string(i) + ".mp4"));
    fs::copy_file(Fixture("mpeg4_aac.mp4"), sources.back());
    // Only job 2 writes into the folder that is removed later.
    outputs.push_back(dir / (i == 2 ? "removed" : "out") / ("o" + std::to_string(i) + ".mp4"));
    AddJob(c, sources.back().string(), outputs.back(), QuickOutput());
  }
  std::vector<TTerminateInfo> infos;
  c.SetOnTerminate([&](TCustomConverter*, const TTerminateInfo& info) {
    infos.push_back(info);
    if (info.TaskIndex != 0) return;
    // After the first job: the second job's source and the third job's output folder go.
    fs::remove(sources[1]);
    fs::remove_all(dir / "removed");
  });
  c.StartTask(0);  // foreground: each handler runs before the next task starts
  ASSERT_EQ(infos.size(), 5u);
  EXPECT_TRUE(infos[0].Finished && !infos[0].Exception) << infos[0].ExceptionMsg;
  EXPECT_TRUE(infos[1].Exception);
  // The message gives the reason first, then the missing path in parentheses: the source for job 1
  // and the output for job 2.
  EXPECT_EQ(infos[1].ExceptionMsg, "No such file or directory (" + sources[1].string() + ")");
  EXPECT_TRUE(infos[2].Exception);
  EXPECT_EQ(infos[2].ExceptionMsg, "No such file or directory (" + outputs[2].string() + ")");
  EXPECT_TRUE(infos[3].Finished && !infos[3].Exception) << infos[3].ExceptionMsg;
  c.ClearTasks();
  EXPECT_EQ(ProbeFrames(outputs[0]), 50);
  // The failed jobs leave no output file behind.
  EXPECT_FALSE(fs::exists(outputs[1]));
  // Job 3, queued after the failures, still converts all 50 frames.
  EXPECT_EQ(ProbeFrames(outputs[3]), 50);
}
