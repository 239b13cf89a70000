/*
 * Builds output paths that clash neither with files on disk nor with names already handed out. The
 * default scheme tries STEM_(new)SUFFIX and then STEM_(new_N)SUFFIX. A user rule expands {stem}
 * and {ext} and, when its name is taken, either throws or inserts _N before the file's extension.
 * TOutputNamer adds each name it returns to taken_, so later calls on the same namer avoid it.
 */
#include "frontend/logic/OutputNaming.h"

#include <filesystem>

#include "settings/FolderRules.h"

namespace fs = std::filesystem;

namespace vemaro {

namespace {

// Keeps the text after the last '/' and cuts at the last '.' unless that dot comes first. So
// "/a/b.tar.gz" gives "b.tar", and ".bashrc" stays ".bashrc". Only '/' is treated as a separator.
std::string StemOf(const std::string& file) {
  std::string name = file;
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

bool Free(const std::string& name, const std::set<std::string>* taken) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling symbolic link still makes the name
  // occupied.
  if (fs::exists(fs::symlink_status(name, ec))) return false;
  // With a null set, only the disk is checked.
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
  // The loop has no bound and stops at the first free number. For example, if "clip_(new).mp4"
  // exists and "clip_(new_1).mp4" is in taken, the result is "clip_(new_2).mp4".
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

std::string ExpandOutputName(const TOutputNameRule& rule, const std::string& sourceFile, const std::string& suffix) {
  if (rule.Literal) return rule.Name;
  // Only one leading dot is removed, so ".mp4" becomes "mp4".
  const std::string ext = suffix.empty() || suffix[0] != '.' ? suffix : suffix.substr(1);
  std::string name;
  for (size_t i = 0; i < rule.Name.size();) {
    // compare clamps the length near the end of the string, so a short tail simply fails to match.
    // For example, "{stem}.{ext}" with "/v/clip.mov" and ".mp4" gives "clip.mp4". Any other brace
    // text is copied unchanged.
    if (rule.Name.compare(i, 6, "{stem}") == 0) {
      name += StemOf(sourceFile);
      i += 6;
    } else if (rule.Name.compare(i, 5, "{ext}") == 0) {
      name += ext;
      i += 5;
    } else {
      name += rule.Name[i++];
    }
  }
  return name;
}

std::string TOutputNamer::Folder() const {
  // The default folder rule runs again on every call unless a folder was fixed in the constructor.
  std::string dir = folder_.empty() ? ApplyDefaultFolderRule(settings_, settings_key::OutPutDir) : folder_;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string TOutputNamer::Make(const std::string& sourceFile, const std::string& suffix) {
  std::string name;
  if (!rule_) {
    name = folder_.empty() ? MakeOutputFileName(settings_, sourceFile, suffix, &taken_)
                           : MakeOutputFileNameIn(folder_, sourceFile, suffix, &taken_);
  } else {
    const std::string chosen = ExpandOutputName(*rule_, sourceFile, suffix);
    // A chosen name that starts with '/' is used as given; any other name goes into Folder().
    name = !chosen.empty() && chosen[0] == '/' ? chosen : Folder() + chosen;
    if (!Free(name, &taken_)) {
      if (rule_->IfExists == TExistingOutput::Refuse) throw TOutputNameError("Output file exists: " + name);
      // NAME_N.EXT: the number goes before the extension of the file name, not of a folder.
      const size_t slash = name.find_last_of('/');
      size_t dot = name.find_last_of('.');
      // A dot counts only if it lies in the file name and is not its first character.
      // "/out/clip.mp4" becomes "/out/clip_1.mp4", "/out/.hidden" becomes "/out/.hidden_1" and
      // "/out.d/clip" becomes "/out.d/clip_1".
      if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2)) dot = name.size();
      const std::string head = name.substr(0, dot), tail = name.substr(dot);
      for (long n = 1;; ++n) {
        name = head + "_" + std::to_string(n) + tail;
        if (Free(name, &taken_)) break;
      }
    }
  }
  // Both branches record the name, so a later Make on this namer never returns it again.
  taken_.insert(name);
  return name;
}

}  // namespace vemaro
