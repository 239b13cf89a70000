// The job list's state file: any bytes are read as a list or refused with a reason;
// a list that is read is written again and reads back the same.
#include <cstdlib>

#include "frontend/logic/JobListState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vemaro;
  TJobListState state;
  try {
    state = ParseJobListState(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const TJobListStateError&) {
    return 0;
  }
  const std::string text = JobListStateText(state.Jobs, state.Running);
  const TJobListState again = ParseJobListState(text);
  if (JobListStateText(again.Jobs, again.Running) != text) std::abort();
  return 0;
}
