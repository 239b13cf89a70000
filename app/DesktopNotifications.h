#pragma once
// Desktop notifications through the session's freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Nothing here blocks: the call
// that shows a notification is asynchronous, and a notification's action runs when the
// service reports that the user pressed it. Without a session bus or a service nothing
// is shown and nothing fails (a line goes to the engine log). Main thread only.
#include <QObject>
#include <functional>
#include <map>

#include "settings/UiServices.h"

namespace vemaro {

class TDesktopNotifications : public QObject {
  Q_OBJECT
 public:
  explicit TDesktopNotifications(QObject* parent = nullptr);

  void Show(const TNotification& notification);

 private slots:
  void ActionInvoked(uint id, const QString& actionKey);
  void NotificationClosed(uint id, uint reason);

 private:
  // The actions of the notifications on screen, by the service's notification id.
  std::map<uint, std::function<void()>> actions_;
  bool subscribed_ = false;  // to the service's signals
};

}  // namespace vemaro
