#pragma once
// The local files behind the media names of a conversion, for the two rules that keep
// a user's files safe: an output is never the same file as one of the inputs (refused
// before the output is opened), and a failed output is removed only when this run
// created it (an existing file the run was asked to overwrite stays where it is).
// Names may be plain paths, "unicode:utf8:" names or URLs of other protocols; only
// names served by the local file system have a local file.
#include <optional>
#include <string>

namespace vemaro {

// The path in the local file system that a media name (as the user gave it) opens,
// or nothing for other protocols ("pipe:1", "http://...").
std::optional<std::string> LocalFilePath(const std::string& mediaName);

// True when both media names reach the same local file: the same path (made absolute
// and normal), or the same device and inode (hard links, symbolic links).
bool IsSameLocalFile(const std::string& a, const std::string& b);

// Creates the file at path when no file (or link) of that name exists yet, atomically,
// and reports whether this call created it. False also when it could not be created:
// opening it for writing then reports the reason.
bool CreateOutputFileIfNew(const std::string& path);

}  // namespace vemaro
