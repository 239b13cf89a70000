#pragma once
// The UI-services double of every test: installs itself while it lives, records every
// message box and desktop action, and answers questions from a script (else with the
// first button offered).
#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "settings/UiServices.h"

namespace vemaro::test {

struct TRecordedMessage {
  std::string caption;
  std::string text;
  TMsgIcon icon;
  int under = 0;  // boxes still open beneath this one when it opened
};

class TFakeUiServices final : public TUiServices {
 public:
  TFakeUiServices() { InstallUiServices(this); }
  ~TFakeUiServices() override { InstallUiServices(nullptr); }
  TFakeUiServices(const TFakeUiServices&) = delete;
  TFakeUiServices& operator=(const TFakeUiServices&) = delete;

  std::vector<TRecordedMessage> messages;
  std::deque<TMsgButton> answers;  // next answers to questions; an answer not offered gives the first button
  std::vector<std::string> filesToOpen;
  std::string folderToChoose;
  std::vector<std::string> openedFolders;
  std::vector<std::string> openedUrls;
  bool openerAvailable = true;  // false: the desktop has no opener
  std::vector<TNotification> notifications;
  int powerOffs = 0;
  int openFileDialogs = 0;
  std::string lastFilter;

  // Runs once, while the next box opened with a closer is open, as the event loop would
  // meanwhile; when it closes the box through the closer, the box gives its last button.
  std::function<void()> whileBoxOpen;
  int closedByCaller = 0;  // boxes their opener closed
  int openBoxes = 0;

  TMsgButton Message(const std::string& caption, const std::string& text, TMsgIcon icon,
                     const std::vector<TMsgButton>& buttons, TMessageCloser* closer = nullptr) override {
    messages.push_back({caption, text, icon, openBoxes});
    ++openBoxes;
    bool closed = false;
    if (closer && whileBoxOpen) {
      closer->Attach([this, &closed] {
        if (closed) return;
        closed = true;
        --openBoxes;
        ++closedByCaller;
      });
      const std::function<void()> meanwhile = std::move(whileBoxOpen);
      whileBoxOpen = nullptr;
      meanwhile();
      closer->Detach();
    }
    if (closed) return buttons.empty() ? TMsgButton::Ok : buttons.back();
    --openBoxes;
    const TMsgButton first = buttons.empty() ? TMsgButton::Ok : buttons.front();
    if (answers.empty()) return first;
    const TMsgButton answer = answers.front();
    answers.pop_front();
    return std::find(buttons.begin(), buttons.end(), answer) != buttons.end() ? answer : first;
  }
  std::vector<std::string> OpenFiles(const std::string&, const std::string& filter, const std::string&) override {
    ++openFileDialogs;
    lastFilter = filter;
    return filesToOpen;
  }
  std::string ChooseFolder(const std::string&, const std::string&) override { return folderToChoose; }
  bool OpenFolder(const std::string& folder) override {
    openedFolders.push_back(folder);
    return openerAvailable;
  }
  bool OpenUrl(const std::string& url) override {
    openedUrls.push_back(url);
    return openerAvailable;
  }
  bool PowerOff() override {
    ++powerOffs;
    return true;
  }
  void Notify(const TNotification& notification) override { notifications.push_back(notification); }

  bool HasMessage(const std::string& text) const {
    return std::any_of(messages.begin(), messages.end(), [&](const TRecordedMessage& m) { return m.text == text; });
  }
};

}  // namespace vemaro::test
