/*
 * Drives the pool and its wrappers from outside and judges them by what the jobs leave behind.
 * RecordJob runs on the workers and counts in the Job passed as its argument; the test thread
 * reads those counts once the parallel call has returned. ThreadPoolTest gives its tests a running
 * pool, while the event, lock and creation tests build what they need themselves. FakeCreate is
 * steered by process-wide atomics and stays installed until reset, so a test that uses it must
 * restore the defaults before it ends.
 */
#include "rt31_threadpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "rt31_types.h"

namespace {

struct Job {
  // Atomic, so that a job taken by two workers at once would show as 2 instead of losing a count.
  std::atomic<int> runs{0};
  int order = -1;
};

std::mutex g_orderMutex;
std::vector<int> g_order;

void RecordJob(void* p) {
  auto* job = static_cast<Job*>(p);
  job->runs.fetch_add(1);
  // Workers get here concurrently; the size read and the push must be one step, or two jobs could
  // get the same number.
  std::lock_guard<std::mutex> lock(g_orderMutex);
  job->order = static_cast<int>(g_order.size());
  g_order.push_back(0);
}

class ThreadPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_order.clear();
    // A fatal failure here skips the test body but not TearDown, so RT31Thread_UnInit may be
    // handed a null pool.
    ASSERT_EQ(RT31Thread_Init(nullptr, &pool_), 0);
    ASSERT_NE(pool_, nullptr);
  }
  void TearDown() override { RT31Thread_UnInit(pool_); }
  ThreadPool pool_ = nullptr;
};

TEST_F(ThreadPoolTest, TenJobsOnFourWorkersEachRunOnceBeforeReturn) {
  EXPECT_EQ(RT31Thread_GetCounts(), 4);
  for (int round = 0; round < 3; ++round) {
    // Sized once and never grown, because args holds pointers into this vector.
    std::vector<Job> jobs(10);
    std::vector<void*> args;
    for (auto& j : jobs) args.push_back(&j);
    RT31DoWork_Parallel(pool_, RecordJob, args.data(), 10);
    for (auto& j : jobs) EXPECT_EQ(j.runs.load(), 1);
    g_order.clear();
  }
}

TEST_F(ThreadPoolTest, EmptyRunReturnsAndPoolStaysUsable) {
  RT31DoWork_Parallel(pool_, RecordJob, nullptr, 0);
  Job one;
  void* arg = &one;
  RT31DoWork_Parallel_Common(pool_, RecordJob, &arg, 1);
  EXPECT_EQ(one.runs.load(), 1);
}

TEST_F(ThreadPoolTest, PerJobFunctionsAndNullEndsThatWorkersRun) {
  std::vector<Job> jobs(6);
  std::vector<void*> args;
  for (auto& j : jobs) args.push_back(&j);
  const RT31WorkFunc all[6] = {RecordJob, RecordJob, RecordJob, RecordJob, RecordJob, RecordJob};
  RT31DoWorkEx_Parallel_Common(pool_, all, args.data(), 6);
  for (auto& j : jobs) EXPECT_EQ(j.runs.load(), 1);

  // Job 0 is null: the worker that takes it stops; the others still take 1 .. 5.
  for (auto& j : jobs) j.runs = 0;
  const RT31WorkFunc holed[6] = {nullptr, RecordJob, RecordJob, RecordJob, RecordJob, RecordJob};
  RT31DoWorkEx_Parallel_Common(pool_, holed, args.data(), 6);
  EXPECT_EQ(jobs[0].runs.load(), 0);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(jobs[i].runs.load(), 1) << i;
}

TEST(Rt31Event, WaitWithoutTimeoutReturnsAtOnceAndSignalIsKept) {
  RT31MEventHandle ev = RT31MEventCreate(nullptr);
  ASSERT_NE(ev, nullptr);
  // The result is 0 here just as after a signal, so it does not tell whether the flag was set.
  EXPECT_EQ(RT31MEventWait(ev, 0), 0);  // not signalled: no wait
  EXPECT_EQ(RT31MEventSignal(ev), 0);
  EXPECT_EQ(RT31MEventWait(ev, -1), 0);  // signal given before the wait is not lost
  EXPECT_EQ(RT31MEventSignal(ev), 0);
  EXPECT_EQ(RT31MEventWait(ev, 0), 0);  // consumes the flag
  EXPECT_EQ(RT31MEventDestroy(nullptr, ev), 0);
  EXPECT_EQ(RT31MEventSignal(nullptr), RT31_ERR_PARAM);
  EXPECT_EQ(RT31MEventWait(nullptr, -1), RT31_ERR_PARAM);
  EXPECT_EQ(RT31MEventDestroy(nullptr, nullptr), RT31_ERR_PARAM);
}

TEST(Rt31Lock, NullHandlesAndRoundTrip) {
  RT31MLockHandle lock = nullptr;
  ASSERT_EQ(RT31MLockInit(nullptr, &lock), 0);
  EXPECT_EQ(RT31MLock(lock), 0);
  EXPECT_EQ(RT31MUnLock(lock), 0);
  EXPECT_EQ(RT31MLockDestroy(lock), 0);
  EXPECT_EQ(RT31MLock(nullptr), RT31_ERR_SYNC);
  EXPECT_EQ(RT31MUnLock(nullptr), RT31_ERR_SYNC);
  EXPECT_EQ(RT31MLockDestroy(nullptr), 0);

  alignas(8) uint8_t tiny[24];
  MMemMgr full = MMemMgrCreate(tiny, sizeof tiny);  // 8 payload bytes: too small
  EXPECT_EQ(RT31MLockInit(full, &lock), RT31_ERR_NO_MEMORY);
  // The variable still held the destroyed lock's handle, so this shows that a failed init writes
  // null.
  EXPECT_EQ(lock, nullptr);
}

// Thread creation seam: the n-th call fails, or every call reports EPERM first.
std::atomic<int> g_creates{0};
std::atomic<int> g_failAt{-1};
std::atomic<bool> g_refuseRealtime{false};

// The count before the increment is the call's zero-based number, so g_failAt = -1 matches none.
// EPERM goes only to calls that bring attributes; a retry with null attributes reaches
// pthread_create.
int FakeCreate(pthread_t* t, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  const int n = g_creates.fetch_add(1);
  if (n == g_failAt.load()) return EAGAIN;
  if (g_refuseRealtime.load() && attr != nullptr) return EPERM;
  return pthread_create(t, attr, start, arg);
}

TEST(Rt31ThreadCreate, FallsBackToDefaultSchedulingWhenRealtimeRefused) {
  g_creates = 0;
  g_failAt = -1;
  g_refuseRealtime = true;
  RT31MThreadSetCreateFn(FakeCreate);
  ThreadPool pool = nullptr;
  EXPECT_EQ(RT31Thread_Init(nullptr, &pool), 0);
  EXPECT_EQ(g_creates.load(), 8);  // each worker: refused, then default attributes
  Job job;
  void* arg = &job;
  RT31DoWork_Parallel(pool, RecordJob, &arg, 1);
  EXPECT_EQ(job.runs.load(), 1);
  RT31Thread_UnInit(pool);
  RT31MThreadSetCreateFn(nullptr);
  g_refuseRealtime = false;
  EXPECT_EQ(RT31MThreadCreate(nullptr, nullptr), 0u);
}

TEST(Rt31ThreadCreate, FailedWorkerThreadFailsInitWithoutHanging) {
  // With failAt = 2 the first two calls go to pthread_create and the third returns EAGAIN, so init
  // has to fail while earlier workers may already be running.
  for (int failAt = 0; failAt < 4; ++failAt) {
    g_creates = 0;
    g_failAt = failAt;
    RT31MThreadSetCreateFn(FakeCreate);
    ThreadPool pool = nullptr;
    EXPECT_EQ(RT31Thread_Init(nullptr, &pool), RT31_ERR_NO_MEMORY) << failAt;
    // A failed init can still leave a pool handle behind, which the caller has to release.
    ASSERT_NE(pool, nullptr);
    // The pool has no workers left; a run does nothing and release is clean.
    RT31DoWork_Parallel(pool, RecordJob, nullptr, 0);
    RT31Thread_UnInit(pool);
  }
  RT31MThreadSetCreateFn(nullptr);
  g_failAt = -1;
}

TEST(Rt31ThreadPool, InitFailsCleanlyWhenPoolMemoryRunsOut) {
  // Room for the pool record and its lock but not for the worker array.
  for (uint32_t bytes : {40u, 200u}) {
    std::vector<uint64_t> storage(bytes / 8 + 1);
    MMemMgr mgr = MMemMgrCreate(storage.data(), bytes);
    ThreadPool pool = nullptr;
    EXPECT_EQ(RT31Thread_Init(mgr, &pool), RT31_ERR_NO_MEMORY);
    RT31Thread_UnInit(pool);
  }
  RT31Thread_UnInit(nullptr);
}

}  // namespace
