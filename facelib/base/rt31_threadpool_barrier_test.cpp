// The image kernels' pool runs the four jobs of a call at once: jobs that wait at
// a four-party barrier all meet there (a pool that ran them one by one would
// leave the first waiting until the barrier's limit).
#include <gtest/gtest.h>

#include "../testing/bounded_barrier.h"
#include "rt31_threadpool.h"

namespace {

TEST(Rt31ThreadPool, FourJobsWaitingAtOneBarrierRunAtOnce) {
  ThreadPool pool = nullptr;
  ASSERT_EQ(0, RT31Thread_Init(nullptr, &pool));
  ASSERT_EQ(4, RT31Thread_GetCounts());
  facelib_testing::ExpectFourJobsMeet(
      [&](void (*job)(void*), void** args, int n) { RT31DoWork_Parallel(pool, job, args, n); });
  RT31Thread_UnInit(pool);
}

}  // namespace
