// vemaro-cli convert: converts files as one batch the way the main window's Start does:
// the same option builder, output naming, converter component and frame hook.
#include <signal.h>
#include <unistd.h>

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "settings/GlobalObject.h"
#include "settings/Settings.h"
#include "cli/Commands.h"
#include "cli/ConvertArgs.h"
#include "engine/convert/Converter.h"
#include "frontend/logic/BatchPlanner.h"
#include "frontend/logic/JobFrameHook.h"
#include "frontend/logic/OutputNaming.h"
#include "profiles/Catalogue.h"
#include "profiles/ProfileStore.h"

namespace fs = std::filesystem;

namespace vemaro::cli {
namespace {

std::atomic<bool> g_interrupted{false};

void OnSigint(int) { g_interrupted.store(true); }

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// One job of the batch: its record, names and how it ended.
struct TCliJob {
  TlvFilesRecord record;
  std::string output;
  int task = -1;  // converter task index
  std::string state = "pending";
  std::string error;
};

// Shows progress and results; called from worker and notification threads.
class TReporter {
 public:
  TReporter(TProgressMode mode, int taskCount) : mode_(mode), taskCount_(taskCount) {}

  void Progress(const TCliJob& job, const TProgressInfo& p) {
    std::lock_guard lk(m_);
    if (mode_ == TProgressMode::Json) {
      std::printf("%s\n", JsonLine(job, p, "running").c_str());
      std::fflush(stdout);
    } else if (mode_ == TProgressMode::Bar) {
      int percent = Percent(p);
      const int width = 30;
      int filled = percent < 0 ? 0 : percent * width / 100;
      std::string bar(static_cast<size_t>(filled), '#');
      bar.resize(width, '-');
      std::fprintf(stderr, "\r[%d/%d] [%s] %s %s  %lld kb %d fps ", p.TaskIndex + 1, taskCount_, bar.c_str(),
                   percent < 0 ? "  ?%" : (std::to_string(percent) + "%").c_str(),
                   TimeText(p.CurrentDuration).c_str(), static_cast<long long>(p.CurrentSize / 1000),
                   p.FPS < 0 ? 0 : p.FPS);
      std::fflush(stderr);
      barShown_ = true;
    }
  }

  void Result(const TCliJob& job, const TProgressInfo* last) {
    std::lock_guard lk(m_);
    if (barShown_) {
      std::fprintf(stderr, "\r%80s\r", "");
      barShown_ = false;
    }
    if (mode_ == TProgressMode::Json) {
      TProgressInfo p = last ? *last : TProgressInfo{};
      p.TaskIndex = job.task;
      std::printf("%s\n", JsonLine(job, p, job.state, job.error).c_str());
    }
    std::string line = job.record.SourceFile + " -> " + (job.output.empty() ? "(none)" : job.output) + " ";
    line += job.state == "failed" ? "failed: " + job.error : job.state;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

 private:
  static int Percent(const TProgressInfo& p) {
    if (p.TotalDuration <= 0 || p.CurrentDuration < 0) return -1;  // unknown length: no percentage
    long long v = p.CurrentDuration * 100 / p.TotalDuration;
    return static_cast<int>(v > 100 ? 100 : v);
  }
  static std::string TimeText(int64_t us) {
    if (us < 0) us = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1fs", static_cast<double>(us) / 1e6);
    return buf;
  }
  std::string JsonLine(const TCliJob& job, const TProgressInfo& p, const std::string& state,
                       const std::string& error = "") const {
    std::string s = "{\"task\":" + std::to_string(p.TaskIndex) + ",\"tasks\":" + std::to_string(taskCount_) +
                    ",\"source\":" + JsonString(job.record.SourceFile) + ",\"output\":" + JsonString(job.output);
    int percent = Percent(p);
    s += ",\"percent\":" + (percent < 0 ? std::string("null") : std::to_string(percent));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(p.CurrentDuration) / 1e6);
    s += ",\"current\":" + std::string(buf);
    if (p.TotalDuration > 0) {
      std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(p.TotalDuration) / 1e6);
      s += ",\"total\":" + std::string(buf);
    } else {
      s += ",\"total\":null";
    }
    s += ",\"size\":" + std::to_string(p.CurrentSize) + ",\"fps\":" + std::to_string(p.FPS < 0 ? 0 : p.FPS);
    s += ",\"state\":" + JsonString(state);
    if (!error.empty()) s += ",\"error\":" + JsonString(error);
    return s + "}";
  }

  std::mutex m_;
  TProgressMode mode_;
  int taskCount_;
  bool barShown_ = false;
};

int Usage(const std::string& error) {
  std::fprintf(stderr, "vemaro-cli convert: %s\n%s", error.c_str(), ConvertUsage());
  return 2;
}

int RunConvert(int argc, char** argv) {
  std::string error;
  auto parsed = ParseConvertArgs(argc, argv, error);
  if (!parsed) return Usage(error);
  TConvertArgs& args = *parsed;
  if (args.help) {
    std::printf("%s", ConvertUsage());
    return 0;
  }
  if (args.configDir) ::setenv("VEMARO_CONFIG_DIR", args.configDir->c_str(), 1);

  TGlobalObject app;
  TSettings settings(app.SettingsFileName());
  TProfileStore store(app);
  const int code = args.profile ? *args.profile : settings.FormatCode();
  auto profile = FindProfileByCode(code);
  if (!profile) return Usage("unknown profile code " + std::to_string(code) + " (see vemaro-cli profiles)");
  if (!store.HasProfileSection(code)) {
    std::fprintf(stderr, "vemaro-cli convert: the profile file %s has no section %s\n",
                 store.ProfileFile().FileName().c_str(), ProfileSection(code).c_str());
    return 1;
  }
  for (auto& [key, value] : args.overrides) store.SetOverride(key, value);
  if (args.zoom) store.SetOverride("paraZoom", *args.zoom);

  if (args.outputDir) {
    std::error_code ec;
    fs::create_directories(*args.outputDir, ec);
    if (!fs::is_directory(*args.outputDir, ec)) {
      std::fprintf(stderr, "vemaro-cli convert: cannot create output folder %s\n", args.outputDir->c_str());
      return 1;
    }
  }

  // Text watermarks are drawn with QPainter, which needs a QGuiApplication.
  std::unique_ptr<QGuiApplication> gui;
  bool needsText = false;
  for (auto& w : args.watermarks) needsText |= w.Kind == wkText;
  static int qtArgc = 1;
  static char qtName[] = "vemaro-cli";
  static char* qtArgv[] = {qtName, nullptr};
  if (needsText) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui = std::make_unique<QGuiApplication>(qtArgc, qtArgv);
    // The editor sizes a text item's box to its text; do the same here.
    for (auto& w : args.watermarks) {
      if (w.Kind != wkText) continue;
      QFont font(QString::fromStdString(w.Font.Name));
      font.setPointSize(w.Font.Size);
      QFontMetrics metrics(font);
      w.TextWidth = metrics.horizontalAdvance(QString::fromStdString(w.Text)) + 2;
      w.TextHeight = metrics.height();
    }
  }

  // Ctrl-C from here on stops the batch cleanly instead of killing the process.
  struct sigaction sa {};
  sa.sa_handler = OnSigint;
  sigemptyset(&sa.sa_mask);
  struct sigaction oldSa {};
  ::sigaction(SIGINT, &sa, &oldSa);

  TConverter converter;
  if (!converter.LoadAVLib(ProgramFolder() + "LibAV")) {
    std::fprintf(stderr, "vemaro-cli convert: %s\n", converter.LastErrMsg().c_str());
    ::sigaction(SIGINT, &oldSa, nullptr);
    return 1;
  }
  if (auto priority = ThreadPriorityFromSetting(settings.Priority())) converter.SetThreadPriority(*priority);

  // Every job is planned as the main window's Start plans it; jobs that cannot start
  // are reported now.
  std::vector<TBatchJob> batch;
  for (size_t i = 0; i < args.files.size(); ++i) {
    TlvFilesRecord r = NewJobRecord(static_cast<int>(i), args.files[i], "", -1, "lbox");
    if (args.start) r.TrimStart = static_cast<int64_t>(*args.start * 1e6);
    if (args.length) r.TrimLength = static_cast<int64_t>(*args.length * 1e6);
    r.CropTop = args.cropTop, r.CropLeft = args.cropLeft, r.CropBottom = args.cropBottom, r.CropRight = args.cropRight;
    r.Brightness = args.brightness, r.Contrast = args.contrast, r.Saturation = args.saturation;
    r.Exposure = args.exposure;
    r.Watermarks = args.watermarks;
    batch.push_back({static_cast<int>(i), std::move(r)});
  }
  // Nobody is there to answer the builder's question: the default size is taken.
  auto ask = [](const std::string& question) {
    std::fprintf(stderr, "Warning: %s\n", question.c_str());
    return true;
  };
  TOutputNamer namer = args.outputDir ? TOutputNamer(settings, *args.outputDir) : TOutputNamer(settings);
  const TBatchPlan plan = PlanBatch(converter, store, code, std::move(batch), namer, ask);
  std::vector<TCliJob> jobs;
  std::vector<int> jobOfTask(static_cast<size_t>(plan.TaskCount()), -1);
  int failures = 0;
  for (const TPlannedJob& planned : plan.Jobs()) {
    TCliJob job;
    job.record = planned.Record;
    job.output = planned.OutputFile;
    job.task = planned.Task;
    if (planned.Task < 0) {
      job.state = "failed";
      job.error = planned.Error;
      ++failures;
    } else {
      jobOfTask[static_cast<size_t>(planned.Task)] = static_cast<int>(jobs.size());
    }
    jobs.push_back(std::move(job));
  }

  TProgressMode mode = args.progress;
  if (mode == TProgressMode::Auto) mode = ::isatty(STDERR_FILENO) ? TProgressMode::Bar : TProgressMode::None;
  TReporter reporter(mode, converter.TaskCount());
  for (auto& job : jobs)
    if (job.state == "failed") reporter.Result(job, nullptr);

  if (converter.TaskCount() == 0 || g_interrupted.load()) {
    ::sigaction(SIGINT, &oldSa, nullptr);
    if (g_interrupted.load()) return 130;
    return failures > 0 ? 1 : 0;
  }

  std::mutex doneMutex;
  std::condition_variable doneCv;
  bool allDone = false;
  int terminated = 0;  // per-task notifications received
  std::vector<TProgressInfo> lastProgress(static_cast<size_t>(converter.TaskCount()));
  std::mutex progressMutex;

  converter.SetOnProgress([&](TCustomConverter*, PProgressInfo info) {
    if (info->TaskIndex < 0 || info->TaskIndex >= static_cast<int>(jobOfTask.size())) return;
    {
      std::lock_guard lk(progressMutex);
      lastProgress[static_cast<size_t>(info->TaskIndex)] = *info;
    }
    reporter.Progress(jobs[static_cast<size_t>(jobOfTask[static_cast<size_t>(info->TaskIndex)])], *info);
  });
  converter.SetOnCustomHook([&](TCustomConverter*, PHookInfo hook) {
    if (hook->TaskIndex < 0 || hook->TaskIndex >= static_cast<int>(jobOfTask.size()) || !hook->Bitmap) return;
    const TCliJob& job = jobs[static_cast<size_t>(jobOfTask[static_cast<size_t>(hook->TaskIndex)])];
    PaintJobOnFrame(*hook->Bitmap, job.record, hook->PTS);
  });
  converter.SetOnTerminate([&](TCustomConverter*, const TTerminateInfo& t) {
    if (t.TaskIndex < 0) {
      std::lock_guard lk(doneMutex);
      allDone = true;
      doneCv.notify_all();
      return;
    }
    if (t.TaskIndex >= static_cast<int>(jobOfTask.size())) return;
    struct TCount {
      std::mutex& m;
      std::condition_variable& cv;
      int& n;
      ~TCount() {
        std::lock_guard lk(m);
        ++n;
        cv.notify_all();
      }
    } count{doneMutex, doneCv, terminated};
    TCliJob& job = jobs[static_cast<size_t>(jobOfTask[static_cast<size_t>(t.TaskIndex)])];
    if (t.Finished && !t.Exception) {
      job.state = "finished";
    } else if (t.Exception) {
      job.state = "failed";
      job.error = t.ExceptionMsg;
    } else {
      job.state = "stopped";
    }
    TProgressInfo last;
    {
      std::lock_guard lk(progressMutex);
      last = lastProgress[static_cast<size_t>(t.TaskIndex)];
    }
    reporter.Result(job, &last);
  });

  const int taskCount = converter.TaskCount();
  converter.StartTask(args.jobs);
  bool stopped = false;
  for (;;) {
    std::unique_lock lk(doneMutex);
    if (doneCv.wait_for(lk, std::chrono::milliseconds(50), [&] { return allDone && terminated >= taskCount; }))
      break;
    lk.unlock();
    if (g_interrupted.load() && !stopped) {
      stopped = true;
      converter.Stop(true);
    }
  }
  ::sigaction(SIGINT, &oldSa, nullptr);
  converter.ClearTasks();

  for (auto& job : jobs)
    if (job.state != "finished") ++failures;
  if (g_interrupted.load()) return 130;
  return failures > 0 ? 1 : 0;
}

const TCommandRegistration registration({
    "convert",
    "convert [OPTIONS] FILE...",
    "    Converts the files as one batch with an output profile, as the main window's\n"
    "    Start does (see vemaro-cli convert --help). Prints each job's source, \" -> \",\n"
    "    its output and finished, stopped or failed: with the error text.",
    RunConvert,
});

}  // namespace
}  // namespace vemaro::cli
