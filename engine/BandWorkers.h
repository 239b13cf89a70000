#pragma once
// Runs the bands of one picture job side by side: band 0 in the calling thread, every
// other band on a helper thread of its own. The helpers start on the first job (so
// they inherit the scheduling priority of the thread that asks, a conversion worker)
// and end with the object.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vemaro {

class TBandWorkers {
 public:
  // width: most bands of one job, the calling thread included.
  explicit TBandWorkers(int width);
  ~TBandWorkers();
  TBandWorkers(const TBandWorkers&) = delete;
  TBandWorkers& operator=(const TBandWorkers&) = delete;

  int Width() const { return width_; }
  // Calls job(band) for every band in [0, bands) (bands at most Width()) and returns
  // when all are done. The job must not throw.
  void Run(int bands, const std::function<void(int band)>& job);

 private:
  void HelperLoop(int band);

  const int width_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  bool stop_ = false;
  uint64_t generation_ = 0;  // counts jobs; a helper runs each new one once
  int bands_ = 0;
  int pending_ = 0;  // helper bands of the current job not yet finished
  const std::function<void(int)>* job_ = nullptr;
  std::vector<std::thread> helpers_;
};

}  // namespace vemaro
