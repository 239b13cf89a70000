#pragma once
// Keeps the calling thread's scheduling policy and priority across calls into a library
// that changes them. The SVT-AV1 encoder switches the thread that opens it to a
// real-time policy whenever the process may (as root). Every thread started from that
// thread afterwards inherits the policy: the decoder's threads and the decoding side of
// a conversion. The kernel gives real-time threads at most 95% of each second, so a
// conversion made only of real-time threads leaves the cores idle for the rest, and an
// ordinary thread such as the window's waits behind them.
#include <pthread.h>

namespace vemaro {

class TThreadSchedulingKept {
 public:
  TThreadSchedulingKept();
  ~TThreadSchedulingKept();  // puts the policy and priority back when they changed
  TThreadSchedulingKept(const TThreadSchedulingKept&) = delete;
  TThreadSchedulingKept& operator=(const TThreadSchedulingKept&) = delete;

 private:
  bool known_ = false;
  int policy_ = SCHED_OTHER;
  sched_param param_{};
};

}  // namespace vemaro
