#pragma once
// How the output and snapshot folders are tested, created and replaced.
#include <string>

#include "settings/Settings.h"

namespace vemaro {

// At window show, for OutPutDir or SnapOutPutDir: a folder that fails the write test
// is replaced by $HOME/videoconverter, written back to the key (neither created nor
// tested again). Returns the value now stored.
std::string ReplaceUnwritableFolder(const TSettings& settings, const std::string& key);

// Before a folder is used (first output name of a job, snapshots): when the stored
// folder does not exist and cannot be created, shows "Cannot create output directory:"
// + folder + ".It will create default directory " + default + "!" as a warning, creates
// the default folder and stores it under the key. The folder in use stays the stored
// one; it is returned with a trailing "/".
std::string ApplyDefaultFolderRule(const TSettings& settings, const std::string& key);

// The text of the default folder rule's warning for a folder.
std::string CannotCreateFolderMessage(const std::string& folder);

}  // namespace vemaro
