/*
 * Exercises the worker pool and its lock, event and thread wrappers through their C interface.
 * Jobs mark records passed as opaque arguments, and a test reads these after the run call returns,
 * relying on that return as the point where the jobs are finished. The run tests share a fixture
 * that builds and releases a pool around each test, while the creation tests make their own under
 * forced thread failures or in small buffers. The thread failure seam is global, so a test that
 * sets it has to turn it off before a later pool can be built.
 */
#include "vfm_workers.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "mmem.h"
#include "vfm_workers_seam.h"

namespace {

struct Job {
  std::atomic<int> runs{0};
  // Not atomic, like order: one run hands each record to one job, and the test looks only after
  // the run has returned.
  std::thread::id thread;
  int order = -1;
  // Shared by all jobs of a run to number them; left null, order keeps its -1.
  std::atomic<int>* sequence = nullptr;
};

int32_t countJob(void* arg) {
  auto* job = static_cast<Job*>(arg);
  job->runs.fetch_add(1);
  job->thread = std::this_thread::get_id();
  if (job->sequence) job->order = job->sequence->fetch_add(1);
  return 0;
}

// Adds 10 instead of 1, so the total tells which function ran: 1 means countJob, 10 means this
// one.
int32_t otherJob(void* arg) {
  static_cast<Job*>(arg)->runs.fetch_add(10);
  return 0;
}

class VfmPool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vfmThread_Init(nullptr, &pool_), 0); }
  void TearDown() override { EXPECT_EQ(vfmThread_UnInit(pool_), 0); }
  void* pool_ = nullptr;
};

TEST_F(VfmPool, EveryJobRunsExactlyOnceOnTheWorkers) {
  ASSERT_NE(pool_, nullptr);
  EXPECT_EQ(vfmThread_GetCounts(), 2);
  // Sized once and never grown: Job holds an atomic and can't be moved, and args keeps the
  // addresses of the elements.
  std::vector<Job> jobs(5);
  std::vector<void*> args;
  for (Job& j : jobs) args.push_back(&j);
  EXPECT_EQ(vfmDoWork_Parallel(pool_, countJob, args.data(), 5), 0);
  for (Job& j : jobs) {
    EXPECT_EQ(j.runs.load(), 1);
    EXPECT_NE(j.thread, std::this_thread::get_id());
  }
  // A count of 0 succeeds and runs nothing, so the counters stay at 1.
  EXPECT_EQ(vfmDoWork_Parallel(pool_, countJob, args.data(), 0), 0);
  for (Job& j : jobs) EXPECT_EQ(j.runs.load(), 1);
}

TEST_F(VfmPool, FunctionTableGivesEachJobItsOwnFunction) {
  std::vector<Job> jobs(3);
  void* args[3] = {&jobs[0], &jobs[1], &jobs[2]};
  const VfmJobFunc funcs[3] = {countJob, otherJob, countJob};
  EXPECT_EQ(vfmDoWorkEx_Parallel_Common(pool_, funcs, args, 3), 0);
  EXPECT_EQ(jobs[0].runs.load(), 1);
  EXPECT_EQ(jobs[1].runs.load(), 10);
  EXPECT_EQ(jobs[2].runs.load(), 1);
}

TEST_F(VfmPool, AThousandRunsBackToBack) {
  std::vector<Job> jobs(4);
  std::vector<void*> args;
  for (Job& j : jobs) args.push_back(&j);
  // A wake-up lost or left over between two runs would show as a hang or as a total other than
  // 1000.
  for (int run = 0; run < 1000; ++run)
    ASSERT_EQ(vfmDoWork_Parallel(pool_, countJob, args.data(), 4), 0);
  for (Job& j : jobs) EXPECT_EQ(j.runs.load(), 1000);
}

TEST(VfmPoolCreation, FailedThreadCreationCleansUpAndReportsOutOfMemory) {
  // With 0 the first worker's thread fails; with 1 the second fails while the first already exists
  // and has to be ended.
  for (int okCount : {0, 1}) {
    vfmWorkersFailThreadCreateAfter(okCount);
    // Starts non-null so that the null check below proves the failed call wrote the handle.
    void* pool = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(vfmThread_Init(nullptr, &pool), -201) << okCount;
    EXPECT_EQ(pool, nullptr);
  }
  vfmWorkersFailThreadCreateAfter(-1);
  void* pool = nullptr;
  ASSERT_EQ(vfmThread_Init(nullptr, &pool), 0);
  EXPECT_EQ(vfmThread_UnInit(pool), 0);
}

TEST(VfmPoolCreation, NullPoolRunsTheJobsOnTheCallerInOrder) {
  // Hands out 0, 1, 2, 3 as jobs start, so order equals the index only if they ran in array order.
  std::atomic<int> sequence{0};
  std::vector<Job> jobs(4);
  std::vector<void*> args;
  for (Job& j : jobs) {
    j.sequence = &sequence;
    args.push_back(&j);
  }
  EXPECT_EQ(vfmDoWork_Parallel(nullptr, countJob, args.data(), 4), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(jobs[i].runs.load(), 1);
    EXPECT_EQ(jobs[i].order, i);
    EXPECT_EQ(jobs[i].thread, std::this_thread::get_id());
  }
}

TEST(VfmEvent, SignalBeforeWaitIsKeptAndReleasesOneWait) {
  VfmEventHandle ev = vfmMEventCreate(nullptr);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(vfmMEventSignal(ev), 0);
  EXPECT_EQ(vfmMEventSignal(ev), 0);  // auto-reset: still one pending signal
  EXPECT_EQ(vfmMEventWait(ev, -1), 0);
  std::atomic<bool> released{false};
  std::thread waiter([&] {
    vfmMEventWait(ev, -1);
    released = true;
  });
  EXPECT_FALSE(released.load());
  // Works whether or not the waiter has reached its wait, since an early signal is kept; the join
  // can't hang on that race.
  EXPECT_EQ(vfmMEventSignal(ev), 0);
  waiter.join();
  EXPECT_TRUE(released.load());
  EXPECT_EQ(vfmMEventDestroy(nullptr, ev), 0);
}

TEST(VfmEvent, NullHandlesAreRefused) {
  EXPECT_EQ(vfmMEventSignal(nullptr), -2);
  EXPECT_EQ(vfmMEventWait(nullptr, -1), -2);
  EXPECT_EQ(vfmMEventDestroy(nullptr, nullptr), -2);
  EXPECT_EQ(vfmMLock(nullptr), -1);
  EXPECT_EQ(vfmMUnLock(nullptr), -1);
  EXPECT_EQ(vfmMLockDestroy(nullptr), 0);
  EXPECT_EQ(vfmMThreadCreate(nullptr, nullptr), nullptr);
  EXPECT_EQ(vfmMThreadDestory(nullptr), 0);
  VfmLockHandle lock = nullptr;
  ASSERT_EQ(vfmMLockInit(nullptr, &lock), 0);
  EXPECT_EQ(vfmMLock(lock), 0);
  EXPECT_EQ(vfmMUnLock(lock), 0);
  EXPECT_EQ(vfmMLockDestroy(lock), 0);
}

std::atomic<int> g_slowDone{0};

int32_t slowJob(void* arg) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  static_cast<std::atomic<int>*>(arg)->store(1);
  g_slowDone.fetch_add(1);
  return 0;
}

// A run returns only when every worker is idle again: slow jobs spread over both
// workers are all finished when the call returns, whichever worker ran the last one.
TEST_F(VfmPool, ARunReturnsAfterTheLastJobOfEitherWorker) {
  for (int round = 0; round < 8; ++round) {
    // Alternates 5 and 6 jobs, so the two workers run out of work together in some rounds and
    // apart in others.
    std::vector<std::atomic<int>> done(5 + round % 2);
    std::vector<void*> args;
    for (auto& d : done) args.push_back(&d);
    g_slowDone.store(0);
    ASSERT_EQ(vfmDoWork_Parallel(pool_, slowJob, args.data(), static_cast<int32_t>(done.size())), 0);
    EXPECT_EQ(g_slowDone.load(), static_cast<int>(done.size())) << "round " << round;
    for (auto& d : done) EXPECT_EQ(d.load(), 1) << "round " << round;
  }
}

// A pool in a memory manager's buffer: after the release nothing is left; with too
// little room at any of its allocations the creation fails with -201, and after the
// release of whatever handle it wrote the buffer is as it was.
TEST(VfmPoolCreation, PoolsInAManagedBufferLeaveNothingBehind) {
  std::vector<uint8_t> arena(1 << 16);
  int failed = 0, made = 0;
  // Growing the buffer by 32 bytes a step moves the point of failure from one allocation to the
  // next until the pool fits.
  for (uint32_t size = 64; size < 8192; size += 32) {
    std::fill(arena.begin(), arena.end(), 0xA5);  // no record may rely on zeroed memory
    MMemMgr mem = MMemMgrCreate(arena.data(), size);
    if (mem == nullptr) continue;
    const uint32_t free0 = GetMaxAllocMemSize(mem);
    void* pool = reinterpret_cast<void*>(0x1);
    const int32_t r = vfmThread_Init(mem, &pool);
    if (r == 0) {
      ++made;
      Job job;
      void* arg = &job;
      EXPECT_EQ(vfmDoWork_Parallel(pool, countJob, &arg, 1), 0);
      EXPECT_EQ(job.runs.load(), 1);
      EXPECT_EQ(vfmThread_UnInit(pool), 0);
    } else {
      ++failed;
      EXPECT_EQ(r, -201) << size;
      // The handle is written: null, or a pool without workers for the caller to release.
      EXPECT_NE(pool, reinterpret_cast<void*>(0x1)) << size;
      if (pool != nullptr) {
        EXPECT_EQ(vfmThread_UnInit(pool), 0) << size;
      }
    }
    ASSERT_EQ(GetMaxAllocMemSize(mem), free0) << size;
    MMemMgrDestroy(mem);
  }
  // Keeps the loop from passing without having met both outcomes.
  EXPECT_GT(failed, 2);
  EXPECT_GT(made, 0);
  EXPECT_EQ(vfmMSleep(0), 0);
}

}  // namespace
