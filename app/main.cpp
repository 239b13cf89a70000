// vemaro: the GUI program. --help and --version are answered without a display (see
// CommandLine.h). Start-up order: the application and its title, the desktop
// services and the main-thread dispatcher, the main window, the splash window (shown at
// once, closing itself on the first 2-second tick at which the main window shows), the
// job list kept from the last run, the files named on the command line added to the job
// list (`vemaro FILE...`, as a file manager's "Open with" starts it), then the message loop.
#include <QGuiApplication>
#include <QScreen>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/CoverWindow.h"
#include "app/MainWindow.h"
#include "app/QtMainThreadDispatcher.h"
#include "app/QtPreviewWindow.h"
#include "app/QtUiServices.h"
#include "frontend/DataFiles.h"

int main(int argc, char** argv) {
  if (std::optional<int> status = vemaro::AnswerInformationOptions(argc, argv)) return *status;
  vemaro::TApplication app(argc, argv);
  const std::optional<QStringList> files = vemaro::FilesFromArguments(vemaro::TApplication::arguments());
  if (!files) return 2;
  vemaro::TQtMainThreadDispatcher dispatcher;
  vemaro::TQtUiServices services;
  vemaro::InstallQtPreviewWindows();

  vemaro::TfrmMain mainWindow;
  if (QScreen* screen = QGuiApplication::primaryScreen())
    mainWindow.move(screen->availableGeometry().center() - mainWindow.rect().center());

  auto* cover = new vemaro::TfrmCover(&mainWindow, vemaro::DataFilePath(QStringLiteral("skin/avicover.jpg")));
  cover->show();
  cover->repaint();

  mainWindow.show();
  cover->raise();  // the splash stays in front until it closes
  mainWindow.RestoreJobList();
  mainWindow.AddFilesFromArguments(*files);
  return app.exec();
}
