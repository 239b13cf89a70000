#pragma once
// The GUI program's command line: `vemaro [OPTION]... [FILE]...`. --help and --version
// are answered before any window system is opened, so they work without a display
// (the manual page is made from them at build time); the FILEs go to the job list.
#include <QStringList>
#include <optional>

namespace vemaro {

// When the command line asks for --help or --version, prints the answer on stdout and
// returns the exit status; otherwise returns nothing and the program starts. Call
// before the application object exists.
std::optional<int> AnswerInformationOptions(int argc, char** argv);

// The files named on the command line, from the application's arguments (the window
// system's own options already taken out). An unknown option is reported on stderr
// and gives nothing.
std::optional<QStringList> FilesFromArguments(const QStringList& arguments);

}  // namespace vemaro
