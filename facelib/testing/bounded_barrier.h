// A barrier for worker-pool tests: each of `parties` callers waits until all
// have arrived, or until the time limit passes, so that a pool that runs its
// jobs one after another fails the test instead of hanging it.
#ifndef FACELIB_TESTING_BOUNDED_BARRIER_H
#define FACELIB_TESTING_BOUNDED_BARRIER_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace facelib_testing {

class BoundedBarrier {
 public:
  BoundedBarrier(int parties, std::chrono::milliseconds limit) : parties_(parties), limit_(limit) {}

  // Whether every party arrived within the limit.
  bool ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (++arrived_ == parties_) {
      all_.notify_all();
      return true;
    }
    return all_.wait_for(lock, limit_, [this] { return arrived_ >= parties_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int arrived_ = 0;
  const int parties_;
  const std::chrono::milliseconds limit_;
};

// One job's record: the barrier it waits at and whether all met there.
struct BarrierJob {
  BoundedBarrier* barrier;
  bool met = false;
};

inline void WaitAtBarrier(void* arg) {
  auto* job = static_cast<BarrierJob*>(arg);
  job->met = job->barrier->ArriveAndWait();
}

// Three batches of four jobs that wait at one four-party barrier (5 s limit),
// each handed to run(job, args, 4), which returns once they have all ended:
// every job must have met the others.
template <typename Run>
void ExpectFourJobsMeet(Run run) {
  for (int round = 0; round < 3; round++) {
    BoundedBarrier barrier(4, std::chrono::seconds(5));
    BarrierJob jobs[4] = {{&barrier}, {&barrier}, {&barrier}, {&barrier}};
    void* args[4] = {&jobs[0], &jobs[1], &jobs[2], &jobs[3]};
    run(WaitAtBarrier, args, 4);
    for (int j = 0; j < 4; j++) EXPECT_TRUE(jobs[j].met) << "round " << round << " job " << j;
  }
}

}  // namespace facelib_testing

#endif
