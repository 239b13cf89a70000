#include "engine/convert/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vemaro {

bool ApplyThreadPriority(TThreadPriority priority) {
  const auto tid = id_t(::syscall(SYS_gettid));
  sched_param param{};
  if (priority == tpIdle)
    return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
  // Leave SCHED_IDLE when a thread is reused at another priority.
  int policy = SCHED_OTHER;
  if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy != SCHED_OTHER) {
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  }
  int nice = 0;
  switch (priority) {
    case tpLowest: nice = 19; break;
    case tpLower: nice = 10; break;
    case tpNormal: nice = 0; break;
    case tpHigher: nice = -5; break;
    case tpHighest: nice = -10; break;
    case tpTimeCritical: nice = -20; break;
    case tpIdle: break;
  }
  // On Linux the nice value of a thread id is the thread's own.
  return ::setpriority(PRIO_PROCESS, tid, nice) == 0;
}

}  // namespace vemaro
