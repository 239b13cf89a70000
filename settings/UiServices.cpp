/*
 * Chooses the desktop services the program talks to: the implementation installed with
 * InstallUiServices, else a console fallback that never shows a window. The helpers below look the
 * services up on every call, so installing or removing them takes effect at once.
 */
#include "settings/UiServices.h"

#include <atomic>
#include <cstdio>

namespace vemaro {

namespace {
// Headless behaviour: messages go to stderr, questions take their first button,
// dialogs are cancelled and desktop actions are refused.
class TConsoleUiServices final : public TUiServices {
 public:
  TMsgButton Message(const std::string& caption, const std::string& text, TMsgIcon,
                     const std::vector<TMsgButton>& buttons, TMessageCloser*) override {
    // The closer is ignored: the answer comes back before a box could be closed.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return buttons.empty() ? TMsgButton::Ok : buttons.front();
  }
  std::vector<std::string> OpenFiles(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  std::string ChooseFolder(const std::string&, const std::string&) override { return {}; }
  bool OpenFolder(const std::string&) override { return false; }
  bool OpenUrl(const std::string&) override { return false; }
  bool PowerOff() override { return false; }
};

// Atomic so installing and looking up may happen on different threads; the pointer is not owned.
std::atomic<TUiServices*> g_services{nullptr};
}  // namespace

void InstallUiServices(TUiServices* services) { g_services.store(services); }

TUiServices& UiServices() {
  static TConsoleUiServices console;
  TUiServices* s = g_services.load();
  return s ? *s : console;
}

void ShowWarning(const std::string& text) {
  UiServices().Message("Warning", text, TMsgIcon::Warning, {TMsgButton::Ok});
}

void OpenFolderOrShowPath(const std::string& folder) {
  // With the console services this always fails, so a headless run prints the path on stderr.
  if (!UiServices().OpenFolder(folder))
    UiServices().Message("Warning", "No program could be started to open the folder. Its path is:\n" + folder,
                         TMsgIcon::Information, {TMsgButton::Ok});
}

void OpenUrlOrShowAddress(const std::string& url) {
  if (!UiServices().OpenUrl(url))
    UiServices().Message("Warning", "No web browser could be started. The address is:\n" + url,
                         TMsgIcon::Information, {TMsgButton::Ok});
}

TNotification FolderNotification(const std::string& title, const std::string& text, const std::string& folder) {
  // The folder is captured by value, so the action still works after the caller's string is gone.
  return {title, text, "Open Folder", [folder] { OpenFolderOrShowPath(folder); }};
}

}  // namespace vemaro
