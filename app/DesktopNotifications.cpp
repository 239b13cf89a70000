/*
 * Shows notifications through the freedesktop notification service on the session D-Bus. On its
 * first use, Show subscribes to the service's ActionInvoked and NotificationClosed signals. It
 * then sends Notify asynchronously. When the reply arrives, the id it returns becomes the key that
 * stores the notification's action in actions_. ActionInvoked runs and removes a stored action,
 * and NotificationClosed removes one without running it, so each action runs at most once.
 */
#include "app/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>

#include "engine/core/EngineLogger.h"

namespace vemaro {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The key of the notification's button; "default" is a click on the notification itself.
const QString kActionKey = QStringLiteral("action");
const QString kDefaultKey = QStringLiteral("default");
}  // namespace

TDesktopNotifications::TDesktopNotifications(QObject* parent) : QObject(parent) {}

void TDesktopNotifications::Show(const TNotification& notification) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    TEngineLogger::Instance().Log(this, llInfo, "No desktop notification: there is no session bus");
    return;
  }
  // The subscription is made on the first call only; later notifications reuse the same
  // connections.
  if (!subscribed_) {
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(ActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(NotificationClosed(uint, uint)));
    subscribed_ = true;
  }
  QStringList actions;
  if (notification.action) {
    const QString label = QString::fromStdString(notification.actionLabel);
    // The list alternates key and label; a click on the notification body and a press on its
    // button map to the same action. Without an action, the list stays empty and no button is
    // shown.
    actions << kDefaultKey << label << kActionKey << label;
  }
  // The desktop entry lets the service show the program's name and icon.
  QVariantMap hints;
  if (!QGuiApplication::desktopFileName().isEmpty())
    hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // These are the Notify arguments in order: application name, a replaces-id of 0 for a new
  // notification, icon name, summary, body, actions, hints, and an expiry of -1 for the server's
  // default.
  call << QGuiApplication::applicationDisplayName() << uint(0) << QStringLiteral("vemaro")
       << QString::fromStdString(notification.title) << QString::fromStdString(notification.text) << actions
       << hints << int(-1);
  // The watcher is parented to this object and deleted by deleteLater in its own handler.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, action = notification.action](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<uint> reply = *finished;
            if (reply.isError()) {
              TEngineLogger::Instance().Log(this, llInfo,
                                            "No desktop notification: " + reply.error().message().toStdString());
              return;
            }
            // The action is stored only once the service has returned an id; a failed call stores
            // nothing.
            if (action) actions_[reply.value()] = action;
          });
}

void TDesktopNotifications::ActionInvoked(uint id, const QString& actionKey) {
  auto it = actions_.find(id);
  // Signals for other programs' notifications arrive too; ids not in the map and unknown action
  // keys are ignored.
  if (it == actions_.end() || (actionKey != kActionKey && actionKey != kDefaultKey)) return;
  // The action may show a message box; the notification is done with either way.
  const std::function<void()> action = it->second;
  actions_.erase(it);
  action();
}

// The close reason is not used; erasing an id that is not in the map does nothing.
void TDesktopNotifications::NotificationClosed(uint id, uint) { actions_.erase(id); }

}  // namespace vemaro
