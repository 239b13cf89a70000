#pragma once
// The program's QApplication: Fusion style, and the application-wide error display.
// An exception that escapes an event handler is caught here instead of unwinding
// through Qt; once the main window has installed the display it is shown to the user
// in a box captioned with the application title.
#include <QApplication>
#include <string>

namespace vemaro {

class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);

  // Turns the error display on; caption is the application title of the boxes.
  void InstallErrorDisplay(const std::string& caption);
  void RemoveErrorDisplay() { displayInstalled_ = false; }
  bool ErrorDisplayInstalled() const { return displayInstalled_; }

  bool notify(QObject* receiver, QEvent* event) override;

  static TApplication* Instance();

 private:
  void ReportException(const std::exception* error);

  bool displayInstalled_ = false;
  std::string caption_;
};

}  // namespace vemaro
