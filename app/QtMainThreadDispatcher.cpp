/*
 * Runs calls on the GUI thread through a QObject living there: RunBlocking queues a call and waits
 * for it, Pump drains pending events, and construction installs it.
 */
#include "app/QtMainThreadDispatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>

namespace vemaro {

TQtMainThreadDispatcher::TQtMainThreadDispatcher() : receiver_(new QObject) {
  // The receiver must belong to the GUI thread even when the dispatcher is made elsewhere.
  if (auto* app = QCoreApplication::instance()) receiver_->moveToThread(app->thread());
  InstallMainThreadDispatcher(this);
}

TQtMainThreadDispatcher::~TQtMainThreadDispatcher() {
  // Clears the global slot only if it still points here, leaving a dispatcher installed later in
  // place.
  if (MainThreadDispatcher() == this) InstallMainThreadDispatcher(nullptr);
  delete receiver_;
}

bool TQtMainThreadDispatcher::IsMainThread() const {
  return QThread::currentThread() == receiver_->thread();
}

void TQtMainThreadDispatcher::RunBlocking(const std::function<void()>& call) {
  // Runs directly on the main thread, where a blocking queued call to its own thread would
  // deadlock.
  if (IsMainThread()) {
    call();
    return;
  }
  std::exception_ptr failure;
  // Capturing by reference holds because the blocking connection returns only after the lambda
  // ran.
  QMetaObject::invokeMethod(
      receiver_,
      [&call, &failure] {
        try {
          call();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

void TQtMainThreadDispatcher::Pump() {
  if (!IsMainThread()) return;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace vemaro
