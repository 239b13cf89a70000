#pragma once
// Priorities of the converter's worker threads and how they map to Linux: idle is
// SCHED_IDLE; lowest, lower and normal are nice 19, 10 and 0; the higher ones ask
// for negative nice values, which an unprivileged process is refused (the thread
// then keeps the priority it has).
namespace vemaro {

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Applies the priority to the calling thread. False when the system refused it.
bool ApplyThreadPriority(TThreadPriority priority);

}  // namespace vemaro
