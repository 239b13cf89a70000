#pragma once
// Output file names: the output folder (through the default folder rule), the source's
// stem, "_(new)" or "_(new_N)", and a suffix such as ".mp4".
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "settings/Settings.h"

namespace vemaro {

// The suffix of a converted file: "." + the profile's extension. The job list shows the
// name made with it, and the batch and `vemaro-cli convert` write that name.
std::string OutputFileSuffix(const std::string& fileExt);

// folder + stem + "_(new)" + suffix when no such file exists, else the first
// folder + stem + "_(new_N)" + suffix (N = 1, 2, ...) that does not exist and is not in
// `taken`. Runs the default folder rule on OutPutDir (it may warn and create folders).
std::string MakeOutputFileName(const TSettings& settings, const std::string& sourceFile, const std::string& suffix,
                               const std::set<std::string>* taken = nullptr);

// The same rule in a given folder (with or without a trailing "/").
std::string MakeOutputFileNameIn(const std::string& folder, const std::string& sourceFile, const std::string& suffix,
                                 const std::set<std::string>* taken = nullptr);

// What a name the user chose does when a file of that name exists already.
enum class TExistingOutput {
  Refuse,  // the job fails with TOutputNameError: nothing is ever overwritten
  Number,  // NAME_1.EXT, NAME_2.EXT... the first that is free
};

// A name the user gives instead of STEM_(new).EXT: a file name in the output folder, in
// which "{stem}" stands for the source's name without its extension and "{ext}" for the
// profile's extension (without the dot), unless Literal says the name is taken as it is.
struct TOutputNameRule {
  std::string Name;
  bool Literal = false;
  TExistingOutput IfExists = TExistingOutput::Refuse;
};

// The file name a rule gives for a source, before the check for existing files.
std::string ExpandOutputName(const TOutputNameRule& rule, const std::string& sourceFile, const std::string& suffix);

// A chosen output name that is taken, under TExistingOutput::Refuse.
class TOutputNameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Names of one batch: every name handed out counts as taken for the later jobs, so two
// sources with the same stem never write the same file.
class TOutputNamer {
 public:
  // Names in OutPutDir (through the default folder rule).
  explicit TOutputNamer(const TSettings& settings) : settings_(settings) {}
  // Names in a fixed folder instead of OutPutDir.
  TOutputNamer(const TSettings& settings, std::string folder) : settings_(settings), folder_(std::move(folder)) {}
  // Names from the user's rule instead of STEM_(new).
  void SetRule(TOutputNameRule rule) { rule_ = std::move(rule); }
  // Throws TOutputNameError when the rule refuses a name that is taken.
  std::string Make(const std::string& sourceFile, const std::string& suffix);
  const std::set<std::string>& Taken() const { return taken_; }

 private:
  std::string Folder() const;

  const TSettings& settings_;
  std::string folder_;
  std::optional<TOutputNameRule> rule_;
  std::set<std::string> taken_;
};

}  // namespace vemaro
