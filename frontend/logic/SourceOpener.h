#pragma once
// Opens the sources of a batch's jobs ahead of planning them, a few at once: opening a
// file (reading its header and its streams' parameters) is the slow part of adding a
// converter task, and the jobs would otherwise wait for one another. The planner takes
// the opened tasks in job order with Take, planning each job while later sources are
// still being opened. The opening threads touch only the tasks they open; Take and the
// destructor belong to the thread that made the opener (the main thread), and wait
// pumping the main thread's calls (an opening may log, and the log may be delivered
// in the main thread). Tasks opened but never taken are closed with the opener.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/convert/Converter.h"

namespace vemaro {

class TSourceOpener {
 public:
  // A source to open: its file and the input record to open it with.
  struct TSource {
    std::string FileName;
    TInputOptions Input;
  };

  // Starts opening; at most `threads` files are opened at once (at least one).
  TSourceOpener(TConverter& converter, std::vector<TSource> sources, int threads);
  // Opens no further source, waits for the openings under way (an opening is not
  // interrupted) and closes what was not taken.
  ~TSourceOpener();
  TSourceOpener(const TSourceOpener&) = delete;
  TSourceOpener& operator=(const TSourceOpener&) = delete;

  // The opened task of source `index` (or why it could not be opened), once its opening
  // is done. Each index is taken once.
  TOpenedTask Take(int index);

 private:
  void OpenLoop(std::stop_token stop);

  TConverter& converter_;
  const std::vector<TSource> sources_;
  std::mutex lock_;  // guards what follows
  int next_ = 0;     // the next source to open
  int running_ = 0;  // opening threads not yet ended
  std::vector<TOpenedTask> results_;
  std::vector<bool> done_;
  std::vector<std::jthread> threads_;  // last: they stop and join before the rest goes
};

}  // namespace vemaro
