#pragma once
// Shared by the window tests: the UI-services double (tests/support), a scratch
// configuration folder per test, fixtures, and helpers to find widgets by object name
// and to act on modal windows.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeUiServices.h"

namespace vemaro::test {

// A scratch folder used as the configuration folder and home folder of the test.
class TScratchConfig {
 public:
  TScratchConfig() {
    QDir(dir_.path()).mkpath(QStringLiteral("config"));
    QDir(dir_.path()).mkpath(QStringLiteral("home"));
    QDir(dir_.path()).mkpath(QStringLiteral("out"));
    qputenv("VEMARO_CONFIG_DIR", (dir_.path() + QStringLiteral("/config/")).toUtf8());
    qputenv("HOME", (dir_.path() + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/home/.config")).toUtf8());
    qputenv("XDG_STATE_HOME", (dir_.path() + QStringLiteral("/home/.local/state")).toUtf8());
  }
  QString Path() const { return dir_.path(); }
  std::string ConfigDir() const { return (dir_.path() + QStringLiteral("/config/")).toStdString(); }
  std::string SettingsFile() const { return ConfigDir() + "vemaroaviconverter.ini"; }
  std::string OutDir() const { return (dir_.path() + QStringLiteral("/out")).toStdString(); }
  std::string Home() const { return (dir_.path() + QStringLiteral("/home")).toStdString(); }
  // Where the window keeps its job list.
  std::string JobListFile() const { return Home() + "/.local/state/vemaro/joblist.json"; }

 private:
  QTemporaryDir dir_;
};

inline std::string FixturePath(const std::string& name) {
  const char* dir = std::getenv("VEMARO_FIXTURES");
  return std::string(dir && *dir ? dir : "fixtures") + "/" + name;
}

// A clip of 320x240 pictures with sound, `seconds` long; false when ffmpeg failed.
inline bool MakeClip(const std::string& file, int seconds) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"),
          {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
           QStringLiteral("testsrc2=size=320x240:rate=25:duration=%1").arg(seconds), "-f", "lavfi", "-i",
           QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds), "-c:v", "mpeg4", "-q:v",
           "5", "-c:a", "aac", "-shortest", QString::fromStdString(file)});
  return p.waitForFinished(60000) && p.exitCode() == 0;
}

template <class W = QWidget>
W* Find(QObject* root, const char* name) {
  return root->findChild<W*>(QString::fromLatin1(name));
}

// Runs action on the next modal window that shows up (within the given time).
inline void WhenModalShows(std::function<void(QWidget*)> action, int timeoutMs = 20000) {
  auto* timer = new QTimer(qApp);
  auto* clock = new QElapsedTimer;
  clock->start();
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, action, timeoutMs] {
    QWidget* w = QApplication::activeModalWidget();
    const bool found = w && w->isVisible();
    if (!found && clock->elapsed() < timeoutMs) return;
    timer->stop();
    timer->deleteLater();
    delete clock;
    if (found) action(w);
  });
  timer->start();
}

// Processes events until condition holds or the time runs out.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 60000) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
  return true;
}

}  // namespace vemaro::test
