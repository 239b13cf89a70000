#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "settings/GlobalObject.h"

namespace vemaro {

namespace {

const QCommandLineOption kHelp({QStringLiteral("h"), QStringLiteral("help")},
                               QStringLiteral("Show this help and exit."));
const QCommandLineOption kVersion({QStringLiteral("v"), QStringLiteral("version")},
                                  QStringLiteral("Show the program's version and exit."));

// Defines the options and parses the arguments; an unknown option is reported on stderr.
bool Parse(QCommandLineParser& parser, const QStringList& arguments) {
  parser.setApplicationDescription(
      QStringLiteral("Converts video and audio files for phones, players, consoles, DVD and the web.\n"
                     "Opens the main window of the %1, with the FILEs in its job list.")
          .arg(QLatin1String(kProductName)));
  parser.addOption(kHelp);
  parser.addOption(kVersion);
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Media files to add to the job list."),
                               QStringLiteral("[FILE]..."));
  if (parser.parse(arguments)) return true;
  std::fprintf(stderr, "vemaro: %s\nTry 'vemaro --help' for more information.\n", qPrintable(parser.errorText()));
  return false;
}

}  // namespace

std::optional<int> AnswerInformationOptions(int argc, char** argv) {
  bool asked = false;
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    for (const char* name : {"-h", "--help", "-v", "--version"})
      if (std::strcmp(argv[i], name) == 0) asked = true;
  if (!asked) return std::nullopt;

  // A core application only: it names the program in the usage line and opens nothing.
  QCoreApplication core(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("vemaro"));
  QCommandLineParser parser;
  if (!Parse(parser, QCoreApplication::arguments())) return 2;
  if (parser.isSet(kHelp)) {
    // The usage line names the program as it is started from PATH, not by its path.
    QString help = parser.helpText();
    help.replace(QStringLiteral("Usage: ") + QCoreApplication::arguments().constFirst(), QStringLiteral("Usage: vemaro"));
    std::fputs(qPrintable(help), stdout);
  } else std::printf("vemaro %s\n", ProgramVersion().c_str());
  return 0;
}

std::optional<QStringList> FilesFromArguments(const QStringList& arguments) {
  QCommandLineParser parser;
  if (!Parse(parser, arguments)) return std::nullopt;
  return parser.positionalArguments();
}

}  // namespace vemaro
