// vemaro-cli convert: converts files as one batch the way the main window's Start does:
// the same option builder, output naming, converter component and frame hook.
#include <CLI/CLI.hpp>
#include <signal.h>
#include <unistd.h>

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "settings/GlobalObject.h"
#include "settings/Settings.h"
#include "cli/Commands.h"
#include "cli/ConvertArgs.h"
#include "engine/convert/Converter.h"
#include "frontend/logic/BatchFailures.h"
#include "frontend/logic/BatchPlanner.h"
#include "frontend/logic/JobFrameHook.h"
#include "frontend/logic/OutputNaming.h"
#include "frontend/logic/ProbeFacts.h"
#include "frontend/logic/SampleEstimate.h"
#include "frontend/logic/SizeEstimate.h"
#include "profiles/Catalogue.h"
#include "profiles/ProfileStore.h"

namespace fs = std::filesystem;

namespace vemaro::cli {
namespace {

std::atomic<bool> g_interrupted{false};

void OnSigint(int) { g_interrupted.store(true); }

// JSON objects keep their keys in the order written.
using Json = nlohmann::ordered_json;

// One job of the batch: its record, names and how it ended.
struct TCliJob {
  TlvFilesRecord record;
  std::string output;
  int number = 0;  // position in the command line's file list, from 1: the job's number in every report
  int task = -1;   // converter task index
  std::string state = "pending";
  std::string error;
  int64_t maxBytes = -1;  // the size mode's largest file
  std::string note;       // what the size mode stepped down to fit
};

// Shows progress and results; called from worker and notification threads. JSON mode
// writes only JSON objects to stdout, one per line, and the result lines to stderr;
// the other modes write the result lines to stdout and the bar to stderr.
class TReporter {
 public:
  TReporter(TProgressMode mode, int jobCount) : mode_(mode), jobCount_(jobCount) {}

  void Progress(const TCliJob& job, const TProgressInfo& p) {
    std::lock_guard lk(m_);
    if (mode_ == TProgressMode::Json) {
      Emit(stdout, Dump(Record(job, p, Percent(p), "running")));
    } else if (mode_ == TProgressMode::Bar) {
      DrawBar(job, p, Percent(p));
      barShown_ = true;
    }
  }

  void Result(const TCliJob& job, const TProgressInfo* last) {
    std::lock_guard lk(m_);
    const TProgressInfo p = last ? *last : TProgressInfo{};
    const bool finished = job.state == "finished";
    const int percent = finished ? 100 : Percent(p);
    if (mode_ == TProgressMode::Bar && finished) {
      DrawBar(job, p, percent);
      std::fputs("\n", stderr);
      barShown_ = false;
    } else if (barShown_) {
      std::fprintf(stderr, "\r%100s\r", "");
      barShown_ = false;
    }
    std::string line = job.record.SourceFile + " -> " + (job.output.empty() ? "(none)" : job.output) + " ";
    line += job.state == "failed" ? "failed: " + job.error : job.state;
    if (!job.note.empty() && finished) line += " (" + job.note + ")";
    if (mode_ == TProgressMode::Json) {
      Json end = Record(job, p, percent, job.state);
      // A finished job's size is its file's.
      std::error_code ec;
      if (const auto bytes = fs::file_size(job.output, ec); finished && !ec) end["size"] = bytes;
      end["max_size"] = job.maxBytes > 0 ? Json(job.maxBytes) : Json(nullptr);
      if (!job.note.empty()) end["note"] = job.note;
      end["error"] = job.state == "failed" ? Json(job.error) : Json(nullptr);
      Emit(stdout, Dump(end));
      Emit(stderr, line);
    } else {
      Emit(stdout, line);
    }
  }

 private:
  static int Percent(const TProgressInfo& p) {
    if (p.TotalDuration <= 0 || p.CurrentDuration < 0) return -1;  // unknown length: no percentage
    long long v = p.CurrentDuration * 100 / p.TotalDuration;
    return static_cast<int>(v > 100 ? 100 : v);
  }
  static double Seconds(int64_t us) { return static_cast<double>(us < 0 ? 0 : us) / 1e6; }
  // File names are bytes, not always UTF-8: what is not UTF-8 becomes U+FFFD.
  static std::string Dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  static void Emit(FILE* to, const std::string& line) {
    std::fprintf(to, "%s\n", line.c_str());
    std::fflush(to);
  }

  void DrawBar(const TCliJob& job, const TProgressInfo& p, int percent) {
    const int width = 30;
    std::string bar(static_cast<size_t>(percent < 0 ? 0 : percent * width / 100), '#');
    bar.resize(width, '-');
    std::fprintf(stderr, "\r[%d/%d] [%s] %s %.1fs  %lld kb %d fps ", job.number, jobCount_, bar.c_str(),
                 percent < 0 ? "  ?%" : (std::to_string(percent) + "%").c_str(), Seconds(p.CurrentDuration),
                 static_cast<long long>(p.CurrentSize / 1000), p.FPS < 0 ? 0 : p.FPS);
    std::fflush(stderr);
  }

  Json Record(const TCliJob& job, const TProgressInfo& p, int percent, const std::string& state) const {
    return {{"task", job.number},
            {"tasks", jobCount_},
            {"source", job.record.SourceFile},
            {"output", job.output},
            {"state", state},
            {"percent", percent < 0 ? Json(nullptr) : Json(percent)},
            {"current", Seconds(p.CurrentDuration)},
            {"total", p.TotalDuration > 0 ? Json(Seconds(p.TotalDuration)) : Json(nullptr)},
            {"size", p.CurrentSize},
            {"fps", p.FPS < 0 ? 0 : p.FPS}};
  }

  std::mutex m_;
  TProgressMode mode_;
  int jobCount_;
  bool barShown_ = false;
};

// Qt's own notes (platform plugin, runtime folder, fonts) are not the program's output:
// only its critical and fatal messages reach stderr.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// The job record of the command line's i-th file: its trim, crop, adjustments,
// watermarks and tracks.
TlvFilesRecord JobRecordOf(const TConvertArgs& args, size_t i) {
  TlvFilesRecord r = NewJobRecord(static_cast<int>(i), args.files[i], "", -1, "lbox");
  if (args.start) r.TrimStart = static_cast<int64_t>(*args.start * 1e6);
  if (args.length) r.TrimLength = static_cast<int64_t>(*args.length * 1e6);
  r.CropTop = args.cropTop, r.CropLeft = args.cropLeft, r.CropBottom = args.cropBottom, r.CropRight = args.cropRight;
  r.Brightness = args.brightness, r.Contrast = args.contrast, r.Saturation = args.saturation;
  r.Exposure = args.exposure;
  r.Watermarks = args.watermarks;
  r.Tracks = args.tracks;
  return r;
}

// --estimate: one line per job, "FILE: 12.3 MB" or "FILE: ~805 KB" from samples (JSON
// objects with --progress json); 1 when a job has no estimate.
int PrintEstimates(const TProfileStore& store, int code, const std::vector<TBatchJob>& batch, bool json) {
  TConverter reader;
  if (!reader.LoadAVLib(ProgramFolder() + "LibAV")) {
    std::fprintf(stderr, "vemaro-cli convert: %s\n", reader.LastErrMsg().c_str());
    return 1;
  }
  std::string folder = (fs::temp_directory_path() / "vemaro-estimate-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    std::fprintf(stderr, "vemaro-cli convert: cannot make a temporary folder for the samples\n");
    return 1;
  }
  bool all = true;
  for (const TBatchJob& job : batch) {
    TlvFilesRecord record = job.Record;
    // A sample estimate reads the source's length itself; the others need it here.
    const bool sampled = UsesSampleEstimate(store, code);
    std::optional<int64_t> bytes;
    if (sampled) {
      bytes = SampleEstimatedBytes(store, code, record, folder, {});
    } else {
      if (const int64_t duration = SourceDuration(reader, record.SourceFile); duration > 0)
        record.DurationSeconds = int32_t(duration / 1000000);
      bytes = EstimatedBytes(store, code, record);
    }
    all = all && bytes;
    if (json)
      std::printf("%s\n", Json{{"source", record.SourceFile},
                               {"estimate", bytes ? Json(*bytes) : Json(nullptr)},
                               {"sampled", sampled}}
                              .dump(-1, ' ', false, Json::error_handler_t::replace)
                              .c_str());
    else
      std::printf("%s: %s\n", record.SourceFile.c_str(), bytes ? EstimatedSizeText(*bytes, sampled).c_str() : "no estimate");
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return all ? 0 : 1;
}

int RunConvert(TConvertArgs& args, const CLI::App& command) {
  if (args.configDir) ::setenv("VEMARO_CONFIG_DIR", args.configDir->c_str(), 1);

  TGlobalObject app;
  TSettings settings(app.SettingsFileName());
  TProfileStore store(app);
  const int code = args.profile ? *args.profile : settings.FormatCode();
  auto profile = FindProfileByCode(code);
  if (!profile)
    return UsageError(command, "unknown profile code " + std::to_string(code) + " (see vemaro-cli profiles)");
  if (!store.HasProfileSection(code)) {
    std::fprintf(stderr, "vemaro-cli convert: the profile file %s has no section %s\n",
                 store.ProfileFile().FileName().c_str(), ProfileSection(code).c_str());
    return 1;
  }
  for (auto& [key, value] : args.overrides) store.SetOverride(key, value);
  if (args.maxSize) {
    if (!IsModernCode(code))
      return UsageError(command, "--max-size needs a modern profile (codes from " + std::to_string(kModernFirstCode) + " on)");
    store.SetOverride("paraRateControl", "Size");
    store.SetOverride("paraMaxSize", *args.maxSize);
  }
  if (args.zoom) store.SetOverride("paraZoom", *args.zoom);

  if (args.outputFile) {
    if (args.files.size() != 1) return UsageError(command, "--output names the output of one FILE");
    if (args.outputDir) return UsageError(command, "--output and --output-dir cannot be used together");
    const fs::path file(*args.outputFile);
    if (file.filename() == "." || file.filename() == "..") return UsageError(command, "--output needs a file name");
    args.outputDir = file.parent_path().empty() ? std::string(".") : file.parent_path().string();
  }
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
    qInstallMessageHandler(QuietQtMessages);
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

  if (args.estimate) {
    std::vector<TBatchJob> batch;
    for (size_t i = 0; i < args.files.size(); ++i) batch.push_back({int(i), JobRecordOf(args, i)});
    return PrintEstimates(store, code, batch, args.progress == TProgressMode::Json);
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
    batch.push_back({static_cast<int>(i), JobRecordOf(args, i)});
  }
  // Nobody is there to answer the builder's question: the default size is taken.
  auto ask = [](const std::string& question) {
    std::fprintf(stderr, "Warning: %s\n", question.c_str());
    return true;
  };
  TOutputNamer namer = args.outputDir ? TOutputNamer(settings, *args.outputDir) : TOutputNamer(settings);
  if (args.outputFile || args.nameTemplate) {
    const auto ifExists = args.numberExisting ? TExistingOutput::Number : TExistingOutput::Refuse;
    namer.SetRule(args.outputFile ? TOutputNameRule{fs::path(*args.outputFile).filename().string(), true, ifExists}
                                  : TOutputNameRule{*args.nameTemplate, false, ifExists});
  }
  TBatchPlan plan = PlanBatch(converter, store, code, std::move(batch), namer, ask);
  std::vector<TCliJob> jobs(args.files.size());
  std::vector<int> jobOfTask;  // converter task -> index into jobs (the job's ListIndex)

  TProgressMode mode = args.progress;
  if (mode == TProgressMode::Auto) mode = ::isatty(STDERR_FILENO) ? TProgressMode::Bar : TProgressMode::None;
  TReporter reporter(mode, static_cast<int>(jobs.size()));
  // Takes a plan's jobs and tasks; jobs that cannot start are reported now.
  auto adopt = [&] {
    jobOfTask.assign(static_cast<size_t>(plan.TaskCount()), -1);
    for (const TPlannedJob& planned : plan.Jobs()) {
      TCliJob& job = jobs[static_cast<size_t>(planned.ListIndex)];
      job.number = planned.ListIndex + 1;
      job.record = planned.Record;
      job.output = planned.OutputFile;
      job.task = planned.Task;
      job.maxBytes = planned.MaxBytes;
      job.note = planned.SizeNote;
      if (planned.Task < 0) {
        job.state = "failed";
        job.error = planned.Error;
        reporter.Result(job, nullptr);
        continue;
      }
      for (int t : {planned.Task, planned.FirstPassTask})
        if (t >= 0) jobOfTask[static_cast<size_t>(t)] = planned.ListIndex;
    }
  };
  adopt();

  std::mutex doneMutex;
  std::condition_variable doneCv;
  bool allDone = false;
  int terminated = 0;  // per-task notifications received
  std::vector<TProgressInfo> lastProgress;
  std::mutex progressMutex;
  std::atomic<bool> storageFull{false};  // the batch was stopped for a full output folder
  TJobEnds ends;
  std::vector<TBatchJob> retries;  // size jobs whose file came out too large, notifier thread

  converter.SetOnProgress([&](TCustomConverter*, PProgressInfo info) {
    if (info->TaskIndex < 0 || info->TaskIndex >= static_cast<int>(jobOfTask.size())) return;
    {
      std::lock_guard lk(progressMutex);
      lastProgress[static_cast<size_t>(info->TaskIndex)] = *info;
    }
    reporter.Progress(jobs[static_cast<size_t>(jobOfTask[static_cast<size_t>(info->TaskIndex)])], *info);
  });
  // The adjustments go to the converter as a row pass; the hook paints the watermarks.
  // The plan changes only between rounds, while no task runs.
  AttachJobFrameHook(converter, plan);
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
    const auto end = ends.TaskEnded(plan, t.TaskIndex, t.Finished, t.Exception, t.ExceptionMsg);
    if (!end) return;
    if (end->Retry) {
      std::fprintf(stderr, "%s: %s\n", job.record.SourceFile.c_str(), end->RetryText.c_str());
      retries.push_back(*end->Retry);
      return;
    }
    if (end->State == TJobState::Finished) {
      job.state = "finished";
    } else if (end->State == TJobState::Failed) {
      job.state = "failed";
      job.error = end->Error;
      // A full output folder fails every job after this one: they are stopped instead.
      if (FailureStopsBatch(end->Error) && !storageFull.exchange(true)) {
        std::fprintf(stderr, "vemaro-cli convert: %s\n", RemainingJobsStoppedText(end->Error).c_str());
        converter.Stop(false);
      }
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

  // Each round runs a plan; size jobs whose file came out too large make the next one.
  bool stopped = false;
  while (converter.TaskCount() > 0 && !g_interrupted.load()) {
    const int taskCount = converter.TaskCount();
    lastProgress.assign(static_cast<size_t>(taskCount), TProgressInfo{});
    allDone = false;
    terminated = 0;
    ends = TJobEnds();
    retries.clear();
    // The passes of a two-pass job run one after the other.
    converter.StartTask(plan.HasTwoPassJobs() ? 1 : args.jobs);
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
    converter.ClearTasks();
    if (retries.empty() || g_interrupted.load()) break;
    plan = PlanBatch(converter, store, code, std::move(retries), namer, ask);
    adopt();
  }
  ::sigaction(SIGINT, &oldSa, nullptr);

  if (g_interrupted.load()) return 130;
  return std::all_of(jobs.begin(), jobs.end(), [](const TCliJob& job) { return job.state == "finished"; }) ? 0 : 1;
}

class TConvertCommand : public TCliCommand {
 public:
  void Define(CLI::App& app) override {
    app_ = &app;
    DefineConvertOptions(app, args_);
    app.footer(
        "Converts the files as one batch the way the main window's Start does: the profile with\n"
        "the user's choices from the settings file (or the profile file's defaults), outputs named\n"
        "STEM_(new).EXT, STEM_(new_1).EXT... in the output folder, or as --output or --name say\n"
        "(an existing file is never overwritten). Each job ends with a line\n"
        "'SOURCE -> OUTPUT finished', 'stopped' or 'failed: ERROR' (on stderr with --progress json,\n"
        "whose stdout holds only JSON objects, one per line, the last of each job with its state,\n"
        "output and error). Exit status: 0 when every job finished, 1 when any failed, 2 for a\n"
        "usage error, 130 after Ctrl-C (running outputs are finished with their trailers).");
  }
  int Run() override { return RunConvert(args_, *app_); }

 private:
  TConvertArgs args_;
  CLI::App* app_ = nullptr;
};

const TCommandRegistration registration({"convert", "Converts files as one batch with an output profile",
                                         [] { return std::make_unique<TConvertCommand>(); }});

}  // namespace
}  // namespace vemaro::cli
