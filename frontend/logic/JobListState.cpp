/*
 * Turns the job list into JSON text and back, and keeps that text in a state file guarded by a
 * lock. Field walks such as RecordFields list each key once and take either a TWriter or a
 * TReader, so writing and reading use the same names. The reader checks every value and turns any
 * mismatch into TJobListStateError through Damaged. TJobListStateFile takes an exclusive lock on a
 * file beside the list. It writes each new list to a ".part" file, syncs it and renames it over
 * the old one, and moves a file that cannot be read aside.
 */
#include "frontend/logic/JobListState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace vemaro {

namespace {

// The parser refuses a file whose "format" differs from this text or whose "version" is not
// exactly 1.
constexpr const char* kFormat = "vemaro job list";
constexpr int kVersion = 1;
constexpr const char* kFileName = "joblist.json";

// Strings are file names and texts: bytes that are not UTF-8 (a file name may hold
// any) are kept as {"hex": "..."} so nothing is lost on the way through JSON.
bool IsUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the number of continuation bytes: 0xxxxxxx gives 0, 110xxxxx gives 1,
    // 1110xxxx gives 2 and 11110xxx gives 3. A stray continuation byte or 11111xxx gives -1. For
    // example, 0xC3 >> 5 is 6, so one byte follows.
    const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    // The lead and its continuations need extra + 1 bytes. A lone "\xC3" at the end has size - i =
    // 1 <= 1, so it is rejected.
    if (extra < 0 || s.size() - i <= size_t(extra)) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + size_t(k)]) & 0xC0) != 0x80) return false;
    // Overlong forms and surrogates are not UTF-8 either.
    if (extra == 1 && c < 0xC2) return false;
    if (extra == 2) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      // After E0, a second byte below A0 encodes a value under U+0800 (overlong). After ED, a
      // second byte of A0 or more encodes a surrogate, U+D800 to U+DFFF.
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return false;
    }
    if (extra == 3) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      // F0 with a second byte below 90 is overlong. F4 with 90 or more, or any lead above F4, is
      // past U+10FFFF.
      if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90) || c > 0xF4) return false;
    }
    i += size_t(extra) + 1;
  }
  return true;
}

Json StringToJson(const std::string& s) {
  if (IsUtf8(s)) return s;
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // Each byte becomes two lowercase digits, high nibble first: 0xC3 gives "c3". Valid UTF-8 stays
  // a plain JSON string.
  for (unsigned char c : s) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return Json{{"hex", hex}};
}

[[noreturn]] void Damaged(const std::string& what) { throw TJobListStateError(what); }

std::string StringFromJson(const Json& j, const char* key) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_object() && j.size() == 1 && j.contains("hex") && j["hex"].is_string()) {
    const std::string& hex = j["hex"].get_ref<const std::string&>();
    // An odd digit count cannot make whole bytes.
    if (hex.size() % 2) Damaged(std::string("\"") + key + "\" is not a name");
    std::string s;
    for (size_t i = 0; i < hex.size(); i += 2) {
      // Only lowercase digits are accepted, as the writer emits. Damaged never returns, so the
      // lambda's only result is the digit value.
      auto nibble = [&](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        Damaged(std::string("\"") + key + "\" is not a name");
      };
      // For example, "c3" gives 12 * 16 + 3 = 195, the byte 0xC3.
      s += char(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
    }
    return s;
  }
  // Numbers, lists, or objects with any key besides "hex" are damage.
  Damaged(std::string("\"") + key + "\" is not a text");
}

// One walk over the fields of a record serves both directions: the writer puts each
// value into an object, the reader takes each one out of it, checked.
struct TWriter {
  // The object being filled. It must outlive the writer.
  Json& j;
  void Field(const char* key, const std::string& v) { j[key] = StringToJson(v); }
  void Field(const char* key, bool v) { j[key] = v; }
  template <class T>
  void Field(const char* key, const T& v) {
    j[key] = v;
  }
};

struct TReader {
  const Json& j;
  // Every key the field walks name must be present. A missing one is damage, not a default.
  const Json& At(const char* key) const {
    const auto it = j.find(key);
    if (it == j.end()) Damaged(std::string("\"") + key + "\" is missing");
    return *it;
  }
  void Field(const char* key, std::string& v) { v = StringFromJson(At(key), key); }
  void Field(const char* key, bool& v) {
    // Rejects 0 and 1 given as numbers, which the template overload would otherwise take as whole
    // numbers.
    if (!At(key).is_boolean()) Damaged(std::string("\"") + key + "\" is not true or false");
    v = At(key).get<bool>();
  }
  template <class T>
  void Field(const char* key, T& v) {
    const Json& x = At(key);
    // Only whole numbers that fit: a conversion of anything else would not be exact.
    if (x.is_number_unsigned()) {
      const uint64_t u = x.get<uint64_t>();
      if (u > uint64_t(std::numeric_limits<T>::max())) Damaged(std::string("\"") + key + "\" is out of range");
      v = T(u);
    } else if (x.is_number_integer()) {
      const int64_t i = x.get<int64_t>();
      // The i > 0 test keeps a negative value from being cast to a huge unsigned number. For an
      // unsigned T the minimum is 0, so every negative value fails.
      if (i < int64_t(std::numeric_limits<T>::min()) ||
          (i > 0 && uint64_t(i) > uint64_t(std::numeric_limits<T>::max())))
        Damaged(std::string("\"") + key + "\" is out of range");
      v = T(i);
    } else {
      // Fractions such as 1.5, strings and null end here.
      Damaged(std::string("\"") + key + "\" is not a whole number");
    }
  }
};

// The same key list serves TWriter on const records and TReader on records being filled. A key
// added here is written and then demanded on read, so a file without it is refused.
template <class IO, class Font>
void FontFields(IO& io, Font& f) {
  io.Field("name", f.Name);
  io.Field("size", f.Size);
  io.Field("bold", f.Bold);
  io.Field("italic", f.Italic);
  io.Field("underline", f.Underline);
  io.Field("strikeOut", f.StrikeOut);
  io.Field("color", f.Color);
}

template <class IO, class Item>
void WatermarkFields(IO& io, Item& w) {
  io.Field("kind", w.Kind);
  io.Field("text", w.Text);
  io.Field("textLeft", w.TextLeft);
  io.Field("textTop", w.TextTop);
  io.Field("textWidth", w.TextWidth);
  io.Field("textHeight", w.TextHeight);
  io.Field("textAlpha", w.TextAlpha);
  io.Field("backColor", w.BackColor);
  io.Field("hasBackColor", w.HasBackColor);
  io.Field("imageFile", w.ImageFile);
  io.Field("imageLeft", w.ImageLeft);
  io.Field("imageTop", w.ImageTop);
  io.Field("imageWidth", w.ImageWidth);
  io.Field("imageHeight", w.ImageHeight);
  io.Field("imageAlpha", w.ImageAlpha);
  io.Field("startSec", w.StartSec);
  io.Field("endSec", w.EndSec);
}

// Watermarks and tracks are not part of this walk. The callers write and read them as a nested
// list and object.
template <class IO, class Record>
void RecordFields(IO& io, Record& r) {
  io.Field("selectionIndex", r.SelectionIndex);
  io.Field("sourceFile", r.SourceFile);
  io.Field("destinationFile", r.DestinationFile);
  io.Field("durationSeconds", r.DurationSeconds);
  io.Field("trimStart", r.TrimStart);
  io.Field("trimLength", r.TrimLength);
  io.Field("zoomMode", r.ZoomMode);
  io.Field("cropTop", r.CropTop);
  io.Field("cropLeft", r.CropLeft);
  io.Field("cropBottom", r.CropBottom);
  io.Field("cropRight", r.CropRight);
  io.Field("previewCropUp", r.PreviewCropUp);
  io.Field("previewCropLeft", r.PreviewCropLeft);
  io.Field("previewCropDown", r.PreviewCropDown);
  io.Field("previewCropRight", r.PreviewCropRight);
  io.Field("brightness", r.Brightness);
  io.Field("contrast", r.Contrast);
  io.Field("saturation", r.Saturation);
  io.Field("exposure", r.Exposure);
  io.Field("processText", r.ProcessText);
  io.Field("processImage", r.ProcessImage);
}

template <class IO, class Tracks>
void TrackFields(IO& io, Tracks& t) {
  io.Field("audio", t.Audio);
  io.Field("subtitles", t.Subtitles);
  io.Field("loudness", t.Loudness);
  io.Field("audioDelay", t.AudioDelay);
}

// A saved track choice is used as the command line's would be: one it would refuse is damage.
void CheckTracks(const TTrackChoice& t) {
  // Each check returns an empty text when its part of the choice is acceptable. The first
  // non-empty one becomes the damage message.
  for (const std::string& problem : {AudioChoiceProblem(t.Audio), SubtitleChoiceProblem(t.Subtitles),
                                     LoudnessProblem(t.Loudness), AudioDelayProblem(t.AudioDelay)})
    if (!problem.empty()) Damaged(problem);
}

// One table serves both directions. StateName falls back to "waiting" for a state missing here,
// while StateFromName treats an unknown name as damage.
const std::pair<TJobState, const char*> kStateNames[] = {
    {TJobState::Waiting, "waiting"}, {TJobState::Converting, "converting"}, {TJobState::Finished, "finished"},
    {TJobState::Failed, "failed"},   {TJobState::Stopped, "stopped"},
};

const char* StateName(TJobState state) {
  for (const auto& [s, name] : kStateNames)
    if (s == state) return name;
  return "waiting";
}

TJobState StateFromName(const std::string& name) {
  for (const auto& [s, n] : kStateNames)
    if (name == n) return s;
  Damaged("\"" + name + "\" is not a job state");
}

// The key must exist and have exactly this JSON type. A number where a list is expected is damage.
const Json& Member(const Json& j, const char* key, Json::value_t type, const char* what) {
  const auto it = j.find(key);
  if (it == j.end() || it->type() != type) Damaged(std::string("\"") + key + "\" is not " + what);
  return *it;
}

}  // namespace

// Each job becomes an object with checked, state, output, outputCreated, reason and record. The
// record holds the RecordFields keys, a "watermarks" list with a nested "font" per item, and a
// "tracks" object.
std::string JobListStateText(const TJobRecordList& jobs, bool running) {
  Json list = Json::array();
  for (int i = 0; i < jobs.Count(); ++i) {
    const TlvFilesRecord& r = *jobs.Record(i);
    const TJobStatus& status = *jobs.Status(i);
    Json record = Json::object();
    TWriter writeRecord{record};
    RecordFields(writeRecord, r);
    Json marks = Json::array();
    for (const TWmRec& w : r.Watermarks) {
      Json item = Json::object(), font = Json::object();
      TWriter writeItem{item}, writeFont{font};
      WatermarkFields(writeItem, w);
      FontFields(writeFont, w.Font);
      item["font"] = std::move(font);
      marks.push_back(std::move(item));
    }
    record["watermarks"] = std::move(marks);
    Json tracks = Json::object();
    TWriter writeTracks{tracks};
    TrackFields(writeTracks, r.Tracks);
    record["tracks"] = std::move(tracks);
    Json job = Json::object();
    TWriter writeJob{job};
    writeJob.Field("checked", jobs.Checked(i));
    job["state"] = StateName(status.State);
    writeJob.Field("output", status.Output);
    writeJob.Field("outputCreated", status.OutputCreated);
    writeJob.Field("reason", status.Reason);
    job["record"] = std::move(record);
    list.push_back(std::move(job));
  }
  Json state = {{"format", kFormat}, {"version", kVersion}, {"running", running}, {"jobs", std::move(list)}};
  // One tab per nesting level, plus a final newline.
  return state.dump(1, '\t') + "\n";
}

TJobListState ParseJobListState(const std::string& text) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const Json::exception&) {
    Damaged("it is not JSON");
  }
  // contains is tested first, so indexing never meets a missing key.
  if (!j.is_object() || !j.contains("format") || j["format"] != kFormat) Damaged("it is not a job list");
  // A missing version yields null, which is unequal to 1, so it is reported as another version.
  if (j.value("version", Json()) != kVersion) Damaged("it is of another version");
  TJobListState state;
  state.Running = Member(j, "running", Json::value_t::boolean, "true or false").get<bool>();
  for (const Json& job : Member(j, "jobs", Json::value_t::array, "a list")) {
    if (!job.is_object()) Damaged("a job is not an object");
    const Json& record = Member(job, "record", Json::value_t::object, "an object");
    TlvFilesRecord r;
    TReader readRecord{record};
    RecordFields(readRecord, r);
    for (const Json& item : Member(record, "watermarks", Json::value_t::array, "a list")) {
      if (!item.is_object()) Damaged("a watermark is not an object");
      TWmRec w;
      TReader readItem{item};
      WatermarkFields(readItem, w);
      TReader readFont{Member(item, "font", Json::value_t::object, "an object")};
      FontFields(readFont, w.Font);
      r.Watermarks.push_back(std::move(w));
    }
    // Lists saved before jobs had a track choice keep the default one.
    if (record.contains("tracks")) {
      // Member checks again that "tracks" is an object before its four fields are read and
      // checked.
      TReader readTracks{Member(record, "tracks", Json::value_t::object, "an object")};
      TrackFields(readTracks, r.Tracks);
      CheckTracks(r.Tracks);
    }
    TJobStatus status;
    bool checked = true;
    TReader readJob{job};
    readJob.Field("checked", checked);
    std::string stateName;
    readJob.Field("state", stateName);
    status.State = StateFromName(stateName);
    readJob.Field("output", status.Output);
    readJob.Field("outputCreated", status.OutputCreated);
    readJob.Field("reason", status.Reason);
    // Jobs are appended in file order, so the rows come back in the order they were saved.
    state.Jobs.Append(std::move(r), checked, std::move(status));
  }
  return state;
}

std::vector<std::string> RecoverInterruptedJobs(TJobRecordList& jobs) {
  std::vector<std::string> removed;
  for (int i = 0; i < jobs.Count(); ++i) {
    // A copy, because SetStatus below replaces the stored status.
    TJobStatus status = *jobs.Status(i);
    if (status.State != TJobState::Converting) continue;
    std::error_code ec;
    // A name is returned only when the status says the batch created the output and the removal
    // succeeded. A failed removal is not reported, but the status is still reset.
    if (status.OutputCreated && !status.Output.empty() && fs::remove(status.Output, ec)) removed.push_back(status.Output);
    // Every job left converting gets a default TJobStatus.
    jobs.SetStatus(i, {});
  }
  return removed;
}

std::string JobListStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // Only an absolute XDG_STATE_HOME counts. A relative or empty one falls through to HOME.
  if (state && *state == '/') return std::string(state) + "/vemaro/";
  const char* home = std::getenv("HOME");
  // Without HOME, the result is "/.local/state/vemaro/".
  return std::string(home ? home : "") + "/.local/state/vemaro/";
}

TJobListStateFile::TJobListStateFile(std::string folder)
    : folder_(folder.empty() ? JobListStateFolder() : std::move(folder)) {
  // Ensures the file name below is always the folder plus "joblist.json".
  if (folder_.back() != '/') folder_ += '/';
  file_ = folder_ + kFileName;
}

TJobListStateFile::~TJobListStateFile() {
  if (lockFd_ >= 0) ::close(lockFd_);  // closing lets the lock go
}

bool TJobListStateFile::Acquire() {
  // A second call while the lock is held does nothing and reports success.
  if (lockFd_ >= 0) return true;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // The lock sits on its own file. The state file is replaced by rename, which would leave a lock
  // taken on it behind with the old file.
  const int fd = ::open((file_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // LOCK_NB makes the call fail at once when another process holds the lock, rather than wait. The
  // lock lasts as long as lockFd_ stays open.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
}

bool TJobListStateFile::Exists() const {
  std::error_code ec;
  return fs::exists(file_, ec);
}

TJobListState TJobListStateFile::Read() const {
  std::ifstream in(file_, std::ios::binary);
  // The open failure's system text, such as "No such file or directory", becomes the error
  // message.
  if (!in) Damaged(std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return ParseJobListState(text.str());
}

std::string TJobListStateFile::Write(const TJobRecordList& jobs, bool running) const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  std::string text;
  try {
    text = JobListStateText(jobs, running);
  } catch (const std::exception& e) {
    // Failures come back as text here and below, so the caller gets a message instead of an
    // exception.
    return e.what();
  }
  const std::string temporary = file_ + ".part";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno) + std::string(" (") + temporary + ")";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried. A zero or failed write stops the loop, and the shortfall is
    // reported below.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  // The data reaches the disk before the new name does, so a power cut leaves the
  // old file or the new one.
  const bool written = done == text.size() && ::fsync(fd) == 0;
  // errno is saved before close can change it.
  const int error = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), file_.c_str()) != 0) {
    // When the data was written, errno comes from rename; otherwise the saved error from write or
    // fsync is used.
    const std::string why = std::strerror(written ? errno : error) + std::string(" (") + file_ + ")";
    ::unlink(temporary.c_str());
    return why;
  }
  // Syncing the folder puts the rename itself on disk. The new file is already in place, so a
  // failure here is not reported.
  if (const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::string TJobListStateFile::SetAside() const {
  std::error_code ec;
  std::string name = file_ + ".damaged";
  // Tries "joblist.json.damaged", then "-1" up to "-999".
  for (int n = 1; fs::exists(name, ec) && n < 1000; ++n) name = file_ + ".damaged-" + std::to_string(n);
  fs::rename(file_, name, ec);
  // An empty name tells the caller the rename failed.
  return ec ? std::string() : name;
}

void TJobListStateFile::Remove() const {
  std::error_code ec;
  fs::remove(file_, ec);
}

std::string SetAsideText(const std::string& why, const std::string& newName) {
  return "The saved job list could not be read (" + why + "). It was set aside as " + newName + ".";
}

std::string RestoreQuestionText(int jobCount) {
  // The wording follows the count: 1 gives "(1 file)?", 3 gives "(3 files)?".
  return "The program ended without closing last time. Restore its job list (" + std::to_string(jobCount) +
         (jobCount == 1 ? " file)?" : " files)?");
}

}  // namespace vemaro
