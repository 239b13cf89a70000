#include "settings/IniFile.h"

// Only the narrow-character INI class is used: no Unicode conversion library.
// CSimpleIniA compares section and key names without regard to letter case
// (CSimpleIniCaseA would compare them exactly).
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace vemaro {

namespace {

// Read-modify-write of one file must not interleave with another inside this process.
std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}

// Loads the file into `ini`; a missing or unreadable file leaves it empty.
void LoadInto(CSimpleIniA& ini, const std::string& fileName) {
  ini.SetUnicode(false);
  ini.SetMultiKey(false);
  ini.SetMultiLine(false);
  ini.SetSpaces(false);
  std::error_code ec;
  if (fileName.empty() || !fs::is_regular_file(fileName, ec)) return;
  if (ini.LoadFile(fileName.c_str()) < 0) ini.Reset();
}

// What identifies one version of a file on disk: a write here replaces the file by a
// rename, and an edit in place changes its change time.
struct TFileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  timespec changed{};

  bool operator==(const TFileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

bool RecentlyWritten(const TFileStamp& stamp) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - stamp.modified.tv_sec < 2;
}

std::optional<TFileStamp> StampOf(const std::string& fileName) {
  struct stat st {};
  if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return TFileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The parsed files of this process, each with the stamp it was parsed at. A profile
// file is read key by key while a batch is planned; parsing it once per version
// instead of once per key keeps that out of every conversion's start-up.
// Any thread; guarded by its own mutex. A parsed file is never changed once cached, so
// readers share it without the lock.
class TParsedFiles {
 public:
  std::shared_ptr<const CSimpleIniA> Get(const std::string& fileName) {
    const auto stamp = StampOf(fileName);
    {
      std::lock_guard lk(m_);
      if (auto it = files_.find(fileName); it != files_.end() && stamp && it->second.stamp == *stamp)
        return it->second.ini;
    }
    auto ini = std::make_shared<CSimpleIniA>();
    LoadInto(*ini, fileName);
    // A file that changed while it was read is parsed again next time, and so is one
    // written in the last second: file times move in clock ticks of a few milliseconds,
    // so a second write within the same tick could leave the same stamp.
    std::lock_guard lk(m_);
    if (stamp && StampOf(fileName) == stamp && !RecentlyWritten(*stamp))
      files_[fileName] = {*stamp, ini};
    else
      files_.erase(fileName);
    return ini;
  }

 private:
  struct TEntry {
    TFileStamp stamp;
    std::shared_ptr<const CSimpleIniA> ini;
  };
  std::mutex m_;
  std::map<std::string, TEntry> files_;
};

std::shared_ptr<const CSimpleIniA> Parsed(const std::string& fileName) {
  static TParsedFiles files;
  return files.Get(fileName);
}

bool SaveAtomically(CSimpleIniA& ini, const std::string& fileName) {
  if (fileName.empty()) return false;
  fs::path target(fileName);
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  std::string data;
  if (ini.Save(data) < 0) return false;
  std::string tmp = fileName + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  const char* p = data.data();
  size_t left = data.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  // Keep the permissions of the file being replaced, else the usual rw-r--r--.
  struct stat st {};
  ::fchmod(fd, ::stat(fileName.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), fileName.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

std::optional<int> ParseInt32(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') ++b;
  int v = 0;
  auto [ptr, err] = std::from_chars(b, e, v);
  if (err != std::errc() || ptr != e || b == e) return std::nullopt;
  return v;
}

std::optional<std::string> TIniFile::ReadValue(const std::string& section, const std::string& key) const {
  const auto parsed = Parsed(fileName_);  // holds the text `v` points into
  const char* v = parsed->GetValue(section.c_str(), key.c_str(), nullptr);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  auto v = ReadValue(section, key);
  return v ? *v : defaultValue;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const {
  auto v = ReadValue(section, key);
  if (!v) return defaultValue;
  auto n = ParseInt32(*v);
  return n ? *n : defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
  auto v = ReadValue(section, key);
  if (!v) return defaultValue;
  if (*v == "1" || *v == "true" || *v == "True" || *v == "TRUE") return true;
  if (*v == "0" || *v == "false" || *v == "False" || *v == "FALSE") return false;
  auto n = ParseInt32(*v);
  return n ? *n != 0 : defaultValue;
}

bool TIniFile::SectionExists(const std::string& section) const {
  return Parsed(fileName_)->GetSection(section.c_str()) != nullptr;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSection(const std::string& section) const {
  const auto parsed = Parsed(fileName_);
  const CSimpleIniA& ini = *parsed;
  std::vector<std::pair<std::string, std::string>> out;
  CSimpleIniA::TNamesDepend keys;
  if (!ini.GetAllKeys(section.c_str(), keys)) return out;
  keys.sort(CSimpleIniA::Entry::LoadOrder());
  for (const auto& k : keys) {
    const char* v = ini.GetValue(section.c_str(), k.pItem, "");
    out.emplace_back(k.pItem, v ? v : "");
  }
  return out;
}

bool TIniFile::WriteStrings(const std::string& section,
                            const std::vector<std::pair<std::string, std::string>>& values) const {
  std::lock_guard lk(WriteMutex());
  CSimpleIniA ini;
  LoadInto(ini, fileName_);
  for (const auto& [k, v] : values)
    if (ini.SetValue(section.c_str(), k.c_str(), v.c_str()) < 0) return false;
  return SaveAtomically(ini, fileName_);
}

bool TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) const {
  return WriteStrings(section, {{key, value}});
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) const {
  return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) const {
  return WriteString(section, key, value ? "1" : "0");
}

}  // namespace vemaro
