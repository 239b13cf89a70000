// The end-of-batch notification on a real session bus (the test runs under
// dbus-run-session) against a notification service of its own: what the service is
// asked to show, that pressing the notification's button opens the output folder
// through the program's folder opener, and that a missing service fails nothing.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QTest>
#include <QUrl>
#include <QVariantMap>

#include "app/QtUiServices.h"
#include "frontend/ProgressTexts.h"
#include "settings/GlobalObject.h"

using namespace vemaro;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification service as a desktop provides it, on a bus connection of its own so
// that the program's calls really cross the bus.
class TFakeNotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct TShown {
    uint id;
    QString appName, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
  };
  std::vector<TShown> shown;

 public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
    const uint id = uint(shown.size()) + 1;
    shown.push_back({id, appName, appIcon, summary, body, actions, hints});
    return id;
  }
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
  void CloseNotification(uint id) { emit NotificationClosed(id, 3); }

 signals:
  void ActionInvoked(uint id, const QString& actionKey);
  void NotificationClosed(uint id, uint reason);
};

// Stands for the desktop's file manager: records the folders it is asked to open.
class TFolderOpener : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

}  // namespace

class TestNotifications : public QObject {
  Q_OBJECT

  QDBusConnection serviceBus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("service"));
  TFakeNotificationService service_;
  TFolderOpener opener_;

 private slots:
  void initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    QVERIFY(serviceBus_.registerObject(kPath, &service_,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(serviceBus_.registerService(kService));
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(kProductName));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vemaro.Converter"));
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener_, "open");
  }
  void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

  void theSummaryIsShownAndItsButtonOpensTheOutputFolder() {
    TQtUiServices services;
    const std::string folder = "/tmp/vemaro out/videos";
    services.Notify(FolderNotification(kProductName, BatchSummaryText(3, 1, 0), folder));
    QTRY_COMPARE_WITH_TIMEOUT(service_.shown.size(), size_t(1), 10000);
    const TFakeNotificationService::TShown& shown = service_.shown.back();
    QCOMPARE(shown.summary, QStringLiteral("Vemaro AVI Converter"));
    QCOMPARE(shown.body, QStringLiteral("3 converted, 1 failed"));
    QCOMPARE(shown.appName, QStringLiteral("Vemaro AVI Converter"));
    QCOMPARE(shown.icon, QStringLiteral("vemaro"));
    QCOMPARE(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.vemaro.Converter"));
    // Key and caption pairs: a click on the notification and its button do the same.
    QCOMPARE(shown.actions, QStringList({QStringLiteral("default"), QStringLiteral("Open Folder"),
                                         QStringLiteral("action"), QStringLiteral("Open Folder")}));
    QVERIFY(opener_.opened.isEmpty());

    emit service_.ActionInvoked(shown.id, QStringLiteral("action"));
    QTRY_COMPARE_WITH_TIMEOUT(opener_.opened.size(), 1, 10000);
    QCOMPARE(opener_.opened.front(), QUrl::fromLocalFile(QString::fromStdString(folder)));
    // The action is done once; a second press of the same notification does nothing.
    emit service_.ActionInvoked(shown.id, QStringLiteral("action"));
    QTest::qWait(300);
    QCOMPARE(opener_.opened.size(), 1);
    opener_.opened.clear();
  }

  void aClosedNotificationOrAnotherOnesActionOpensNothing() {
    TQtUiServices services;
    services.Notify(FolderNotification(kProductName, BatchSummaryText(1, 0, 0), "/tmp/first"));
    services.Notify(FolderNotification(kProductName, BatchSummaryText(0, 0, 2), "/tmp/second"));
    QTRY_COMPARE_WITH_TIMEOUT(service_.shown.size(), size_t(3), 10000);
    QCOMPARE(service_.shown[2].body, QStringLiteral("0 converted, 2 stopped"));
    // A signal of a notification the program never sent, a closed one, an unknown key.
    emit service_.ActionInvoked(99, QStringLiteral("action"));
    emit service_.NotificationClosed(service_.shown[1].id, 2);
    emit service_.ActionInvoked(service_.shown[1].id, QStringLiteral("action"));
    emit service_.ActionInvoked(service_.shown[2].id, QStringLiteral("other"));
    QTest::qWait(300);
    QVERIFY(opener_.opened.isEmpty());
    // A click on the notification itself opens its folder.
    emit service_.ActionInvoked(service_.shown[2].id, QStringLiteral("default"));
    QTRY_COMPARE_WITH_TIMEOUT(opener_.opened.size(), 1, 10000);
    QCOMPARE(opener_.opened.front(), QUrl::fromLocalFile(QStringLiteral("/tmp/second")));
    opener_.opened.clear();
  }

  void withoutANotificationServiceNothingFails() {
    QVERIFY(serviceBus_.unregisterService(kService));
    QTRY_VERIFY_WITH_TIMEOUT(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kService), 10000);
    const size_t before = service_.shown.size();
    {
      TQtUiServices services;
      services.Notify(FolderNotification(kProductName, BatchSummaryText(2, 0, 0), "/tmp/out"));
      // The call's error reply comes back and is dropped.
      QTest::qWait(500);
    }
    QCOMPARE(service_.shown.size(), before);
    QVERIFY(opener_.opened.isEmpty());
    QVERIFY(serviceBus_.registerService(kService));
  }
};

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
