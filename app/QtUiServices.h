#pragma once
// The desktop services of the GUI: Qt message boxes and file dialogs, the program's
// own folder chooser, xdg-open for folders and web pages, power-off through logind,
// and notifications through the freedesktop notification service.
#include <memory>

#include "settings/UiServices.h"

class QWidget;

namespace vemaro {

class TDesktopNotifications;
class TfmDirectory;

class TQtUiServices final : public TUiServices {
 public:
  // Installs itself as the process-wide services; removes itself when destroyed.
  TQtUiServices();
  ~TQtUiServices() override;
  TQtUiServices(const TQtUiServices&) = delete;
  TQtUiServices& operator=(const TQtUiServices&) = delete;

  TMsgButton Message(const std::string& caption, const std::string& text, TMsgIcon icon,
                     const std::vector<TMsgButton>& buttons, TMessageCloser* closer = nullptr) override;
  std::vector<std::string> OpenFiles(const std::string& title, const std::string& filter,
                                     const std::string& initialFolder) override;
  std::string ChooseFolder(const std::string& title, const std::string& initialFolder) override;
  bool OpenFolder(const std::string& folder) override;
  bool OpenUrl(const std::string& url) override;
  bool PowerOff() override;
  void Notify(const TNotification& notification) override;

 private:
  // The folder chooser, made on first use and reused.
  std::unique_ptr<TfmDirectory> chooser_;
  // The notifications' connection to the desktop, made on first use.
  std::unique_ptr<TDesktopNotifications> notifications_;
};

}  // namespace vemaro
