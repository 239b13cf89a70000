// The Qt main-thread dispatcher: calls from worker threads run in the GUI thread and
// the caller waits for them; exceptions come back to the caller; the pump serves calls
// while the main thread itself waits; the splash window closes once the main window shows.
#include <QTest>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "app/CoverWindow.h"
#include "app/QtPreviewWindow.h"
#include "app/QtMainThreadDispatcher.h"
#include "engine/core/MainThread.h"
#include "tests/gui/GuiTestSupport.h"

using namespace vemaro;

class TestDispatcher : public QObject {
  Q_OBJECT

 private slots:
  void callsRunInTheGuiThreadAndBlock() {
    TQtMainThreadDispatcher dispatcher;
    QVERIFY(MainThreadDispatcher() == &dispatcher);
    QVERIFY(IsMainThread());
    std::atomic<bool> workerSawMain{true};
    QThread* ranIn = nullptr;
    int value = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      workerSawMain = IsMainThread();
      RunInMainThread([&] {
        ranIn = QThread::currentThread();
        value = 42;
      });
      // The call has run when RunInMainThread returns.
      done = value == 42;
    });
    QTRY_VERIFY(done.load());
    worker.join();
    QVERIFY(!workerSawMain);
    QCOMPARE(ranIn, QThread::currentThread());
  }

  void exceptionsReturnToTheCaller() {
    TQtMainThreadDispatcher dispatcher;
    std::string caught;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      try {
        RunInMainThread([] { throw std::runtime_error("from the handler"); });
      } catch (const std::exception& e) {
        caught = e.what();
      }
      done = true;
    });
    QTRY_VERIFY(done.load());
    worker.join();
    QCOMPARE(caught, std::string("from the handler"));
  }

  void pumpServesCallsWhileTheMainThreadWaits() {
    TQtMainThreadDispatcher dispatcher;
    std::atomic<int> calls{0};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      for (int i = 0; i < 5; ++i) RunInMainThread([&] { ++calls; });
      finished = true;
    });
    // A main thread waiting without returning to its event loop, as Stop(true) does.
    while (!finished) {
      PumpMainThread();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    QCOMPARE(calls.load(), 5);
  }

  void dispatcherRemovesItself() {
    { TQtMainThreadDispatcher dispatcher; }
    QVERIFY(MainThreadDispatcher() == nullptr);
  }

  void conversionPreviewWindowShowsFramesUntilClosed() {
    InstallQtPreviewWindows();
    auto factory = PreviewWindowFactory();
    QVERIFY(bool(factory));
    std::unique_ptr<TPreviewWindow> window = factory();
    TBitmap frame(160, 90);
    QVERIFY(window->ShowFrame(frame, 1, 3723004000));
    TQtPreviewWidget* widget = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* p = qobject_cast<TQtPreviewWidget*>(w); p && p->isVisible()) widget = p;
    QVERIFY(widget);
    QCOMPARE(widget->size(), QSize(160, 90));
    QCOMPARE(widget->windowTitle(), QString::fromStdString(PreviewCaption(3723004000)));
    widget->close();
    QVERIFY(!window->ShowFrame(frame, 2, 3723044000));
    window.reset();
    InstallPreviewWindowFactory(nullptr);
  }

  void splashClosesOnceTheMainWindowShows() {
    QWidget mainWindow;
    auto* cover = new TfrmCover(&mainWindow, QStringLiteral("/no/such/avicover.jpg"));
    QPointer<TfrmCover> guard(cover);
    QVERIFY(!cover->HasPicture());
    QCOMPARE(cover->Timer()->interval(), 2000);
    cover->show();
    // The main window is not showing: the tick leaves the splash open.
    cover->TimerTick();
    QVERIFY(guard && guard->isVisible());
    mainWindow.show();
    cover->TimerTick();
    QTRY_VERIFY(!guard);  // closed and deleted
  }
};

QTEST_MAIN(TestDispatcher)
#include "tst_dispatcher.moc"
