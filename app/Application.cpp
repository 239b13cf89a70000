#include "app/Application.h"

#include <QIcon>
#include <QStyleFactory>
#include <cstdio>

#include "settings/ErrorDisplay.h"
#include "settings/GlobalObject.h"
#include "engine/core/EngineLogger.h"
#include "frontend/DataFiles.h"

namespace vemaro {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  setApplicationName(QStringLiteral("vemaro"));
  setApplicationDisplayName(QString::fromLatin1(kProductName));
  setApplicationVersion(QString::fromStdString(ProgramVersion()));
  // The desktop entry that starts the program, and its icon (the installed theme's, else
  // the copy beside the program) for the windows.
  setDesktopFileName(QStringLiteral("org.vemaro.Converter"));
  setWindowIcon(QIcon::fromTheme(QStringLiteral("vemaro"), QIcon(DataFilePath(QStringLiteral("vemaro.png")))));
}

TApplication* TApplication::Instance() { return qobject_cast<TApplication*>(QCoreApplication::instance()); }

void TApplication::InstallErrorDisplay(const std::string& caption) {
  caption_ = caption;
  displayInstalled_ = true;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ReportException(&e);
  } catch (...) {
    ReportException(nullptr);
  }
  return false;
}

void TApplication::ReportException(const std::exception* error) {
  const std::string text = error ? error->what() : "unknown exception";
  TEngineLogger::Instance().Log(this, llError, "Unhandled exception: " + text);
  // Before the display is installed, and for exceptions that carry no message (the
  // counterpart of a memory access fault), nothing is shown.
  if (!displayInstalled_ || !error) return;
  ShowApplicationError(*error, caption_);
}

}  // namespace vemaro
