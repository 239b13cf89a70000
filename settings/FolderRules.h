#pragma once
// How the output and snapshot folders are tested, created and replaced.
#include <string>

#include "settings/Settings.h"

namespace vemaro {

// At window show, for OutPutDir or SnapOutPutDir: the default folder (the XDG videos
// folder + "/videoconverter") is created when missing; a folder that then fails the
// write test is replaced by $HOME/videoconverter, written back to the key (neither
// created nor tested again). Returns the value now stored.
std::string ReplaceUnwritableFolder(const TSettings& settings, const std::string& key);

// Before a folder is used (first output name of a job, snapshots): when the stored
// folder does not exist and cannot be created, shows "Cannot create output directory: "
// + folder + ". It will create default directory " + default + "!" as a warning, creates
// the default folder and stores it under the key. The folder in use is returned with a
// trailing "/": the default folder after the warning (the stored one when the default
// folder cannot be made either).
std::string ApplyDefaultFolderRule(const TSettings& settings, const std::string& key);

// Why no file can be written in the folder, as the file system says it ("Permission
// denied: /path"); empty when a file can be written there.
std::string FolderWriteProblem(const std::string& folder);

// The text of the default folder rule's warning for a folder.
std::string CannotCreateFolderMessage(const std::string& folder);

}  // namespace vemaro
