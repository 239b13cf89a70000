#pragma once
// The About box: the application's name and version and the web site address.
#include <QDialog>

namespace vemaro {

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  TfrmAbout(const QString& appName, const QString& appVersion, const QString& website,
            QWidget* parent = nullptr);
};

}  // namespace vemaro
