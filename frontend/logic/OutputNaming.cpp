#include "frontend/logic/OutputNaming.h"

#include <filesystem>

#include "settings/FolderRules.h"

namespace fs = std::filesystem;

namespace vemaro {

namespace {

std::string StemOf(const std::string& file) {
  std::string name = file;
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

bool Free(const std::string& name, const std::set<std::string>* taken) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(name, ec))) return false;
  return !taken || taken->count(name) == 0;
}

}  // namespace

std::string OutputFileSuffix(const std::string& fileExt) { return "." + fileExt; }

std::string MakeOutputFileNameIn(const std::string& folder, const std::string& sourceFile, const std::string& suffix,
                                 const std::set<std::string>* taken) {
  std::string dir = folder;
  if (dir.empty() || dir.back() != '/') dir += '/';
  const std::string base = dir + StemOf(sourceFile);
  std::string candidate = base + "_(new)" + suffix;
  if (Free(candidate, taken)) return candidate;
  for (long n = 1;; ++n) {
    candidate = base + "_(new_" + std::to_string(n) + ")" + suffix;
    if (Free(candidate, taken)) return candidate;
  }
}

std::string MakeOutputFileName(const TSettings& settings, const std::string& sourceFile, const std::string& suffix,
                               const std::set<std::string>* taken) {
  std::string folder = ApplyDefaultFolderRule(settings, settings_key::OutPutDir);
  return MakeOutputFileNameIn(folder, sourceFile, suffix, taken);
}

std::string TOutputNamer::Make(const std::string& sourceFile, const std::string& suffix) {
  std::string name = folder_.empty() ? MakeOutputFileName(settings_, sourceFile, suffix, &taken_)
                                     : MakeOutputFileNameIn(folder_, sourceFile, suffix, &taken_);
  taken_.insert(name);
  return name;
}

}  // namespace vemaro
