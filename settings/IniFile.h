#pragma once
// One INI file on disk, opened anew for every read and write: nothing is cached, so
// several windows and the command line always see the same state. Section and key
// names are matched without regard to letter case. A missing, unreadable or damaged
// file reads as empty (every reader gets its own default). A write replaces the file
// through a temporary file renamed over it, so an interrupted write never loses it.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vemaro {

class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // The value when the key exists (even when empty), else nothing.
  std::optional<std::string> ReadValue(const std::string& section, const std::string& key) const;
  // Whole decimal number; a missing key or a value that is not a whole number gives the default.
  int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
  // "1"/"0" (also "true"/"false"); anything else gives the default.
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
  bool SectionExists(const std::string& section) const;
  // All keys of a section with their values (names as stored).
  std::vector<std::pair<std::string, std::string>> ReadSection(const std::string& section) const;

  // Each write returns false when the file could not be written.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value) const;
  bool WriteInteger(const std::string& section, const std::string& key, int value) const;
  bool WriteBool(const std::string& section, const std::string& key, bool value) const;
  // Several keys of one section in one replacement of the file, in the given order.
  bool WriteStrings(const std::string& section,
                    const std::vector<std::pair<std::string, std::string>>& values) const;

 private:
  std::string fileName_;
};

// Strict whole-number parse of a decimal text (optional sign, no blanks, fits 32 bits).
std::optional<int> ParseInt32(const std::string& text);

}  // namespace vemaro
