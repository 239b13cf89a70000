#pragma once
// Splits a pass over picture rows between the calling thread and a few helper threads,
// for pixel work the caller waits for anyway (the frame hook's adjustments run while the
// conversion's worker waits for them). Each calling thread has its own helpers, started
// on its first call: they inherit that thread's scheduling priority, so a conversion set
// to run at idle priority keeps its helpers there too. The helpers end with the thread.
#include <functional>

namespace vemaro {

// Calls body(first, last) for consecutive, non-overlapping row ranges that together
// cover [0, rows), at most one range per CPU and none shorter than minRows (except when
// rows itself is). Returns when every range is done. An exception thrown by body is
// rethrown here after the other ranges have finished. Calls made from inside body run
// their ranges inline.
void ParallelRows(int rows, int minRows, const std::function<void(int first, int last)>& body);

// How many ranges ParallelRows uses at most: the CPU count, capped.
int ParallelRowsWidth();

}  // namespace vemaro
