/*
 * Drives the worker pool through whole batches, a null job function, teardown without work, failed
 * thread creation, null arguments and memory filled with 0xFF. Jobs get a pointer to an atomic
 * counter, so its value after a batch tells how often they ran. Counters and worker states are
 * read straight after the batch call, which holds that call to finishing its jobs before it
 * returns. One test swaps the global g_vsdPthreadCreate and has to put it back itself.
 */
#include "vsd_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "mmem.h"
#include "vsd_types.h"
#include "vsd_workers_internal.h"

namespace {

void CountJob(void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); }
// Adds 2 where CountJob adds 1, so a batch that paired functions and arguments the wrong way round
// would give a = 2 and b = 1.
void DoubleJob(void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(2); }

struct Pool {
  vsdThreadPool* pool = nullptr;
  Pool() { EXPECT_EQ(0, vsdThread_Init(nullptr, &pool)); }
  ~Pool() { vsdThread_UnInit(pool); }
};

void ExpectAllIdle(const vsdThreadPool* pool) {
  ASSERT_EQ(4, pool->count);
  for (int i = 0; i < pool->count; ++i) EXPECT_EQ(VSD_WORKER_IDLE, pool->workers[i].state.load());
}

TEST(VsdWorkers, EveryJobOfABatchRunsExactlyOnce) {
  Pool p;
  ASSERT_NE(nullptr, p.pool);
  EXPECT_EQ(4, vsdThread_GetCounts());
  // No job, fewer jobs than the four workers, one each, and 17 = 4 x 4 + 1, all on the same pool.
  for (int count : {0, 3, 4, 17}) {
    // One counter more than the batch: the last is a guard that must stay 0, and with count 0 it
    // keeps the argument array non-empty.
    std::vector<std::atomic<int>> counters(count + 1);
    std::vector<void*> args(count + 1);
    for (int i = 0; i <= count; ++i) args[i] = &counters[i];
    vsdDoWork_Parallel(p.pool, CountJob, args.data(), count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(1, counters[i].load()) << count << " job " << i;
    EXPECT_EQ(0, counters[count].load()) << "ran past the batch";
    ExpectAllIdle(p.pool);
  }
  // One function per job.
  std::atomic<int> a{0}, b{0};
  void* args[2] = {&a, &b};
  vsdJobFunc funcs[2] = {CountJob, DoubleJob};
  vsdDoWorkEx_Parallel_Common(p.pool, funcs, args, 2);
  EXPECT_EQ(1, a.load());
  EXPECT_EQ(2, b.load());
}

TEST(VsdWorkers, NullJobFunctionLeavesEveryWorkerIdle) {
  Pool p;
  std::atomic<int> c{0};
  void* args[5] = {&c, &c, &c, &c, &c};
  vsdDoWork_Parallel(p.pool, nullptr, args, 5);
  ExpectAllIdle(p.pool);
  vsdDoWork_Parallel(p.pool, CountJob, args, 5);
  EXPECT_EQ(5, c.load());
}

TEST(VsdWorkers, TeardownRightAfterInitStopsAllFour) {
  vsdThreadPool* pool = nullptr;
  ASSERT_EQ(0, vsdThread_Init(nullptr, &pool));
  _Threads_Uninit(pool);
  EXPECT_EQ(nullptr, pool->workers);
  EXPECT_EQ(0, pool->count);
  vsdThread_UnInit(pool);  // the record only
  vsdThread_UnInit(nullptr);
}

int g_creations_left = 0;
// Lets g_creations_left calls through and fails the rest: with 1, the first call sees 1 and
// creates a thread, the second sees 0 and returns EAGAIN, pthread_create's own code for a lack of
// resources.
int FailingCreate(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) {
  if (g_creations_left-- <= 0) return EAGAIN;
  return pthread_create(t, attr, fn, arg);
}

TEST(VsdWorkers, ThreadCreationFailureStopsTheStartedWorkersAndReports) {
  for (int started : {0, 1, 3}) {
    g_creations_left = started;
    g_vsdPthreadCreate = FailingCreate;
    vsdThreadPool* pool = nullptr;
    EXPECT_EQ(VSD_ERR_NO_MEMORY, vsdThread_Init(nullptr, &pool)) << started;
    // Restored ahead of the ASSERT below, which returns from the test on failure and would leave
    // the hook set for later tests.
    g_vsdPthreadCreate = pthread_create;
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(nullptr, pool->workers);
    // A batch on the failed pool does nothing; releasing it is safe.
    vsdDoWork_Parallel(pool, CountJob, nullptr, 3);
    vsdThread_UnInit(pool);
  }
}

TEST(VsdWorkers, PrimitivesRefuseNullRecords) {
  EXPECT_EQ(VSD_ERR_PLANE, vsdMLock(nullptr));
  EXPECT_EQ(VSD_ERR_PLANE, vsdMUnLock(nullptr));
  EXPECT_EQ(VSD_ERR_PARAM, vsdMEventSignal(nullptr));
  EXPECT_EQ(VSD_ERR_PARAM, vsdMEventWait(nullptr, -1));
  EXPECT_EQ(VSD_ERR_PARAM, vsdMEventDestroy(nullptr, nullptr));
  EXPECT_EQ(0u, vsdMThreadCreate(nullptr, nullptr));
  EXPECT_EQ(VSD_ERR_PLANE, _Threads_Init(nullptr, nullptr));
  vsdMEvent* e = vsdMEventCreate(nullptr);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(0, vsdMEventSignal(e));
  EXPECT_EQ(0, vsdMEventWait(e, -1));  // flag set: returns at once and clears it
  EXPECT_EQ(0, e->signalled);
  EXPECT_EQ(0, vsdMEventWait(e, 0));  // no wait without the infinite timeout
  EXPECT_EQ(0, vsdMEventDestroy(nullptr, e));
}

// A memory manager hands out memory as it was left: the pool record, its lock and
// the events set up every field they use, also when a later allocation fails,
// and teardown gives all of it back.
TEST(VsdWorkers, PoolAndPrimitivesWorkOnMemoryThatWasNotCleared) {
  std::vector<uint8_t> heap(256 * 1024);
  // The sizes step up so that memory can run out at different points of the set-up; each has to
  // end in a working pool or in VSD_ERR_NO_MEMORY.
  for (uint32_t size : {64u, 96u, 128u, 160u, 192u, 256u, 320u, 384u, 512u, 768u, 1024u,
                        2048u, 256u * 1024u}) {
    SCOPED_TRACE(size);
    std::fill(heap.begin(), heap.end(), 0xFF);
    MMemMgr mem = MMemMgrCreate(heap.data(), size);
    ASSERT_NE(nullptr, mem);
    const uint32_t free_at_start = GetMaxAllocMemSize(mem);
    vsdThreadPool* pool = nullptr;
    const int32_t r = vsdThread_Init(mem, &pool);
    if (r == 0) {
      std::atomic<int> c{0};
      void* args[6] = {&c, &c, &c, &c, &c, &c};
      vsdDoWork_Parallel(pool, CountJob, args, 6);
      EXPECT_EQ(6, c.load());
    } else {
      EXPECT_EQ(VSD_ERR_NO_MEMORY, r);
    }
    // Runs after a failed init as well, when pool may still be null or may point to a record
    // without workers.
    vsdThread_UnInit(pool);
    EXPECT_EQ(free_at_start, GetMaxAllocMemSize(mem)) << "pool memory left allocated";
  }
  std::fill(heap.begin(), heap.end(), 0xFF);
  MMemMgr mem = MMemMgrCreate(heap.data(), static_cast<uint32_t>(heap.size()));
  vsdMEvent* e = vsdMEventCreate(mem);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(0, vsdMEventSignal(e));
  EXPECT_EQ(0, vsdMEventWait(e, -1));
  EXPECT_EQ(0, vsdMEventDestroy(mem, e));
}

}  // namespace
