// The soften's task pool (four workers, as VEG_SkinSoften_Init makes it) runs
// four tasks at once: tasks that wait at a four-party barrier all meet there
// (a pool that ran them one by one would leave the first waiting until the
// barrier's limit).
#include <gtest/gtest.h>

#include "bounded_barrier.h"
#include "mcv_taskpool.h"

namespace {

void (*g_job)(void*) = nullptr;

void* RunJob(void* arg) {
  g_job(arg);
  return nullptr;
}

TEST(VegSoftenPool, FourTasksWaitingAtOneBarrierRunAtOnce) {
  mcvParallelEngine* pool = mcvParallelInit(nullptr, 4);
  ASSERT_NE(nullptr, pool);
  // The pool makes no more workers than the machine has processors.
  if (mcvParallelEngineCores(pool) < 4) {
    mcvParallelUninit(pool);
    GTEST_SKIP() << "fewer than four processors";
  }
  facelib_testing::ExpectFourJobsMeet([&](void (*job)(void*), void** args, int n) {
    g_job = job;
    int32_t ids[4];
    for (int j = 0; j < n; j++) ASSERT_GE(ids[j] = mcvAddTask(pool, RunJob, args[j]), 0);
    for (int j = 0; j < n; j++) EXPECT_EQ(0, mcvWaitTask(pool, ids[j]));
  });
  mcvParallelUninit(pool);
}

}  // namespace
