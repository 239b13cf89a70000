#pragma once
// What the program asks of the desktop: message boxes, file and folder dialogs,
// opening folders and web pages, switching the computer off. The GUI installs a Qt
// implementation; tests install a double; without either, the console implementation
// prints messages on stderr and answers every question with its first button.
#include <functional>
#include <string>
#include <vector>

namespace vemaro {

enum class TMsgIcon { None, Information, Warning, Error, Question };
enum class TMsgButton { Ok, Cancel, Yes, No, Abort, Retry, Ignore };

// A desktop notification: a title, a text and, when action is set, a button captioned
// actionLabel that runs it (in the main thread, when the user presses it).
struct TNotification {
  std::string title;
  std::string text;
  std::string actionLabel;
  std::function<void()> action;
};

// Lets the code that opened a message box close it when what the box asks about has
// gone away (a question about a batch that has ended meanwhile). A box closed this way
// returns its last button, as one the user closes does. Main thread only.
class TMessageCloser {
 public:
  // Closes the box now open with this closer; nothing when none is open.
  void Close() {
    if (close_) close_();
  }
  bool BoxOpen() const { return static_cast<bool>(close_); }

  // For the services: how to close the box, from when it opens until it has closed.
  void Attach(std::function<void()> close) { close_ = std::move(close); }
  void Detach() { close_ = nullptr; }

 private:
  std::function<void()> close_;
};

class TUiServices {
 public:
  virtual ~TUiServices() = default;
  // A modal message box; returns the button pressed. The first button is the default.
  // With a closer, the caller may close the box while it is open.
  virtual TMsgButton Message(const std::string& caption, const std::string& text, TMsgIcon icon,
                             const std::vector<TMsgButton>& buttons, TMessageCloser* closer = nullptr) = 0;
  // File-open dialog; filter in Qt's form ("Video (*.avi *.mp4);;All (*)"). Empty: cancelled.
  virtual std::vector<std::string> OpenFiles(const std::string& title, const std::string& filter,
                                             const std::string& initialFolder) = 0;
  // Folder chooser. Empty: cancelled.
  virtual std::string ChooseFolder(const std::string& title, const std::string& initialFolder) = 0;
  // The desktop's opener on a folder or a web address; false when none could be started.
  virtual bool OpenFolder(const std::string& folder) = 0;
  virtual bool OpenUrl(const std::string& url) = 0;
  // Switches the computer off; false when that was refused.
  virtual bool PowerOff() = 0;
  // Shows a desktop notification where the desktop offers one; nothing otherwise, and
  // never an error.
  virtual void Notify(const TNotification& notification) {}
};

// Installs (nullptr: removes) the process-wide services; not owned.
void InstallUiServices(TUiServices* services);
// The installed services, or the console implementation.
TUiServices& UiServices();

// Shorthands: a "Warning" box with OK.
void ShowWarning(const std::string& text);

// Opens the folder or the web address; when no opener could be started, shows the path
// or the address in a message the user can copy it from.
void OpenFolderOrShowPath(const std::string& folder);
void OpenUrlOrShowAddress(const std::string& url);

// A notification whose action opens the folder as OpenFolderOrShowPath does.
TNotification FolderNotification(const std::string& title, const std::string& text, const std::string& folder);

}  // namespace vemaro
