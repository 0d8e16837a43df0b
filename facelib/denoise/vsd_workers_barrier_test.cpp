// The denoiser's pool runs the four jobs of a batch at once: jobs that wait at a
// four-party barrier all meet there (a pool that ran them one by one would
// leave the first waiting until the barrier's limit).
#include <gtest/gtest.h>

#include "../testing/bounded_barrier.h"
#include "vsd_workers.h"

namespace {

TEST(VsdWorkers, FourJobsWaitingAtOneBarrierRunAtOnce) {
  vsdThreadPool* pool = nullptr;
  ASSERT_EQ(0, vsdThread_Init(nullptr, &pool));
  ASSERT_EQ(4, vsdThread_GetCounts());
  facelib_testing::ExpectFourJobsMeet(
      [&](void (*job)(void*), void** args, int n) { vsdDoWork_Parallel(pool, job, args, n); });
  vsdThread_UnInit(pool);
}

}  // namespace
