#include "engine/core/ThreadScheduling.h"

namespace vemaro {

TThreadSchedulingKept::TThreadSchedulingKept() {
  known_ = pthread_getschedparam(pthread_self(), &policy_, &param_) == 0;
}

TThreadSchedulingKept::~TThreadSchedulingKept() {
  int policy = 0;
  sched_param param{};
  if (!known_ || pthread_getschedparam(pthread_self(), &policy, &param) != 0) return;
  // Going back to an ordinary policy needs no privilege; should it fail, the thread
  // keeps running as the library left it.
  if (policy != policy_ || param.sched_priority != param_.sched_priority)
    pthread_setschedparam(pthread_self(), policy_, &param_);
}

}  // namespace vemaro
