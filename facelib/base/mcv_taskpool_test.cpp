/*
 * Exercises the task pool through its public calls and, where timing or state matters, through the
 * fields of its record. Gates hold workers at a known point so that full-ring and shutdown cases
 * do not depend on scheduling, while counters show how many tasks really ran. Processor counts,
 * thread creation and the per-core files are replaced by test hooks, which lets the sizing,
 * failure and core-switching paths run alike on any machine.
 */
#include "mcv_taskpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "mcv_platform.h"
#include "mcv_taskpool_internal.h"
#include "mcv_test_support.h"

namespace {

// A task that blocks until opened, so tests can hold a worker busy.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  bool started = false;
  // Returns once a worker is inside GateTask, which also means that the task has left the ring.
  void WaitStarted() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return started; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
};

// The wait gives up the gate's mutex while blocked, so Open can get in; a gate opened beforehand
// lets the task straight through.
void* GateTask(void* arg) {
  auto* gate = static_cast<Gate*>(arg);
  std::unique_lock<std::mutex> lock(gate->m);
  gate->started = true;
  gate->cv.notify_all();
  gate->cv.wait(lock, [&] { return gate->open; });
  return nullptr;
}

// The counter is atomic because several workers may run this at once.
void* CountTask(void* arg) {
  static_cast<std::atomic<int>*>(arg)->fetch_add(1);
  return nullptr;
}

class TaskPoolTest : public ::testing::Test {
 protected:
  // The hooks outlive a single test, so they are reset here to keep one test's settings from
  // reaching the next.
  void TearDown() override {
    mcvPlatformSetProcessorCounts(-1, -1);
    mcvPlatformSetThreadCreate(nullptr);
  }
};

TEST_F(TaskPoolTest, IdsStartAtZeroRiseAndWrapAfterLargest) {
  mcvParallelEngine* pool = mcvParallelInit(nullptr, 2);
  ASSERT_NE(pool, nullptr);
  std::atomic<int> runs{0};
  for (int expected = 0; expected < 3; ++expected) {
    const int32_t id = mcvAddTask(pool, CountTask, &runs);
    EXPECT_EQ(id, expected);
    EXPECT_EQ(mcvWaitTask(pool, id), 0);
  }
  // The next add hands out this largest id and leaves the counter at 0x7FFFFFFF, which is above
  // the limit, so the add after it starts again at 0.
  pool->next_task_id = 0x7FFFFFFE;  // no task is queued, so the id may be moved on
  const int32_t last = mcvAddTask(pool, CountTask, &runs);
  const int32_t wrapped = mcvAddTask(pool, CountTask, &runs);
  EXPECT_EQ(last, 0x7FFFFFFE);
  EXPECT_EQ(wrapped, 0);
  EXPECT_EQ(mcvWaitTask(pool, last), 0);
  EXPECT_EQ(mcvWaitTask(pool, wrapped), 0);
  EXPECT_EQ(runs.load(), 5);
  EXPECT_EQ(mcvParallelUninit(pool), 0);
}

TEST_F(TaskPoolTest, FullRingRefusesTaskUntilWorkerTakesOne) {
  mcvPlatformSetProcessorCounts(4, 4);
  mcvParallelEngine* pool = mcvParallelInit(nullptr, 1);
  ASSERT_NE(pool, nullptr);
  Gate busy;
  const int32_t first = mcvAddTask(pool, GateTask, &busy);
  busy.WaitStarted();  // the only worker is now busy
  Gate second;
  std::atomic<int> runs{0};
  // This gate and the 31 counters below fill all 32 slots; the running task no longer occupies
  // one.
  std::vector<int32_t> ids{mcvAddTask(pool, GateTask, &second)};
  for (int i = 1; i < 32; ++i) ids.push_back(mcvAddTask(pool, CountTask, &runs));
  for (int32_t id : ids) EXPECT_GE(id, 0);
  EXPECT_EQ(mcvAddTask(pool, CountTask, &runs), MCV_TASK_RING_FULL);

  busy.Open();
  second.WaitStarted();  // the worker took a queued task: one slot is free
  // Claiming this id empties the finished ring, leaving exactly enough room for the 32 ids still
  // to come.
  EXPECT_EQ(mcvWaitTask(pool, first), 0);
  // The last task is a gate too, so no more than 32 finished ids ever pile up.
  Gate third;
  const int32_t again = mcvAddTask(pool, GateTask, &third);
  EXPECT_GE(again, 0);
  second.Open();
  for (int32_t id : ids) EXPECT_EQ(mcvWaitTask(pool, id), 0);
  third.Open();
  EXPECT_EQ(mcvWaitTask(pool, again), 0);
  // Only the 31 accepted counters ran; the refused one left no trace.
  EXPECT_EQ(runs.load(), 31);
  EXPECT_EQ(mcvParallelUninit(pool), 0);
}

TEST_F(TaskPoolTest, WaitTakesFinishedIdAndKeepsTheOthers) {
  mcvParallelEngine* pool = mcvParallelInit(nullptr, 2);
  ASSERT_NE(pool, nullptr);
  std::atomic<int> runs{0};
  std::vector<int32_t> ids;
  // The ids are 0 to 4 and the two workers may finish them in any order.
  for (int i = 0; i < 5; ++i) ids.push_back(mcvAddTask(pool, CountTask, &runs));
  // Waiting out of order: each id is found among the finished ones.
  for (int i : {3, 0, 4, 1, 2}) EXPECT_EQ(mcvWaitTask(pool, ids[i]), 0);
  EXPECT_EQ(runs.load(), 5);
  // An id already claimed, and one never issued, return at once.
  EXPECT_EQ(mcvWaitTask(pool, ids[3]), MCV_TASK_UNKNOWN_ID);
  EXPECT_EQ(mcvWaitTask(pool, 12345), MCV_TASK_UNKNOWN_ID);
  EXPECT_EQ(mcvWaitTask(pool, -7), MCV_TASK_UNKNOWN_ID);
  EXPECT_EQ(mcvParallelUninit(pool), 0);
}

TEST_F(TaskPoolTest, NullPoolIsRefused) {
  std::atomic<int> runs{0};
  EXPECT_EQ(mcvAddTask(nullptr, CountTask, &runs), MCV_TASK_NULL_POOL);
  EXPECT_EQ(mcvWaitTask(nullptr, 0), MCV_TASK_NULL_POOL);
  EXPECT_EQ(mcvParallelUninit(nullptr), MCV_TASK_NULL_POOL);
}

TEST_F(TaskPoolTest, WorkerCountFollowsRequestAndProcessors) {
  struct Case {
    int32_t configured, online;
    uint32_t requested, workers;
  };
  // In order: no request takes the online count, a small request is kept, 20 is cut to 8
  // configured, 20 and then 24 online are cut to the limit of 16, and no request with 3 of 4
  // online gives 3.
  const Case cases[] = {
      {4, 4, 0, 4}, {8, 8, 2, 2}, {8, 8, 20, 8}, {32, 32, 20, 16}, {32, 24, 0, 16}, {4, 3, 0, 3},
  };
  for (const Case& c : cases) {
    mcvPlatformSetProcessorCounts(c.configured, c.online);
    mcvParallelEngine* pool = mcvParallelInit(nullptr, c.requested);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(mcvParallelEngineCores(pool), c.workers)
        << c.configured << "/" << c.online << " requested " << c.requested;
    EXPECT_EQ(mcvParallelUninit(pool), 0);
  }
}

TEST_F(TaskPoolTest, PoolLivesInsideGivenManagerAndGivesAllBack) {
  std::vector<uint32_t> buffer(64 * 1024 / 4);
  MMemMgr mgr = MMemMgrCreate(buffer.data(), 64 * 1024);
  // The same figure is taken while the pool lives, when it must be lower, and after release, when
  // it must be back; a block not returned would show as a difference.
  const uint32_t free_before = GetMaxAllocMemSize(mgr);
  mcvParallelEngine* pool = mcvParallelInit(mgr, 2);
  ASSERT_NE(pool, nullptr);
  EXPECT_LT(GetMaxAllocMemSize(mgr), free_before);
  std::atomic<int> runs{0};
  EXPECT_EQ(mcvWaitTask(pool, mcvAddTask(pool, CountTask, &runs)), 0);
  EXPECT_EQ(mcvParallelUninit(pool), 0);
  EXPECT_EQ(GetMaxAllocMemSize(mgr), free_before);

  // A manager too small for the record yields no pool.
  std::vector<uint32_t> tiny(64);
  // The finished ring (32 ids) and the outstanding set (48 ids) alone take 320 bytes, more than
  // the 256 given.
  EXPECT_EQ(mcvParallelInit(MMemMgrCreate(tiny.data(), 256), 2), nullptr);
}

TEST_F(TaskPoolTest, UninitRunsNoQueuedTaskButFinishesTheRunningOne) {
  mcvPlatformSetProcessorCounts(4, 4);
  mcvParallelEngine* pool = mcvParallelInit(nullptr, 1);
  ASSERT_NE(pool, nullptr);
  Gate busy;
  mcvAddTask(pool, GateTask, &busy);
  busy.WaitStarted();
  std::atomic<int> runs{0};
  for (int i = 0; i < 3; ++i) mcvAddTask(pool, CountTask, &runs);

  // Starts at 1, which mcvParallelUninit never returns, so the later check for 0 proves that the
  // call's result was stored.
  std::atomic<int32_t> result{1};
  // Runs on its own thread because the release blocks in the join until the gate opens.
  std::thread releaser([&] { result = mcvParallelUninit(pool); });
  // Wait until the release has raised the stop flag, then let the running task end.
  for (;;) {
    // The record cannot be freed during this polling, as the join still waits for the worker held
    // at the gate. Opening the gate before the flag is up could let that worker take a queued
    // counter.
    pthread_mutex_lock(&pool->task_mutex);
    const bool stopping = pool->stop != 0;
    pthread_mutex_unlock(&pool->task_mutex);
    if (stopping) break;
    std::this_thread::yield();
  }
  busy.Open();
  releaser.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(runs.load(), 0);
}

std::atomic<int> g_thread_starts{0};
// Stands in for pthread_create and fails the second call only: fetch_add returns the count before
// adding, so the first call sees 0 and the second sees 1.
int FailSecondThread(pthread_t* t, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
  if (g_thread_starts.fetch_add(1) == 1) return EAGAIN;
  return pthread_create(t, attr, body, arg);
}

TEST_F(TaskPoolTest, WorkerThatCannotStartFailsCreationAndReleasesTheRest) {
  std::vector<uint32_t> buffer(64 * 1024 / 4);
  MMemMgr mgr = MMemMgrCreate(buffer.data(), 64 * 1024);
  const uint32_t free_before = GetMaxAllocMemSize(mgr);
  // Four processors are needed for the request of 4 to stand; with one, no second thread would be
  // started.
  mcvPlatformSetProcessorCounts(4, 4);
  g_thread_starts = 0;
  mcvPlatformSetThreadCreate(FailSecondThread);
  EXPECT_EQ(mcvParallelInit(mgr, 4), nullptr);
  // Creation gave up at the first failure instead of trying the third and fourth threads.
  EXPECT_EQ(g_thread_starts.load(), 2);
  EXPECT_EQ(GetMaxAllocMemSize(mgr), free_before);
}

TEST_F(TaskPoolTest, FireWithAllCoresOnlineSavesStatesAndRestoreWritesNothing) {
  FakeCpus cpus({1, 1, 1, 1}, 4);
  mcvParallelEngine* pool = mcvParallelInit(nullptr, 2);
  ASSERT_NE(pool, nullptr);
  mcvTryFireCpu(pool);
  // With 4 configured and 4 online the call returns before raising the flag, though after saving
  // the states.
  EXPECT_EQ(pool->cores_fired, 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pool->saved_core_states[i], 1u);
  mcvTryRestoreCpu(pool);
  // The pool writes a bare digit, so the newline still being there shows that the file was not
  // rewritten.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cpus.Read(i), "1\n");  // untouched
  EXPECT_EQ(mcvParallelUninit(pool), 0);
}

TEST_F(TaskPoolTest, FireSwitchesOfflineCoreOnAndRestorePutsEveryStateBack) {
  FakeCpus cpus({1, 1, 0, 1}, 3);
  mcvParallelEngine* pool = mcvParallelInit(nullptr, 2);
  ASSERT_NE(pool, nullptr);
  mcvTryFireCpu(pool);
  EXPECT_EQ(pool->cores_fired, 1u);
  EXPECT_EQ(cpus.Read(0), "1\n");
  EXPECT_EQ(cpus.Read(1), "1\n");
  // One core is missing (4 - 3), so just the offline one is written, and it loses its newline.
  EXPECT_EQ(cpus.Read(2), "1");
  EXPECT_EQ(cpus.Read(3), "1\n");
  mcvTryRestoreCpu(pool);
  EXPECT_EQ(pool->cores_fired, 0u);
  // Restoring rewrites all four files, hence no newline in any of them.
  const char* expected[] = {"1", "1", "0", "1"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cpus.Read(i), expected[i]) << "cpu" << i;
  EXPECT_EQ(mcvParallelUninit(pool), 0);
}

TEST_F(TaskPoolTest, UnreadableCoreFileMakesFireChangeNothing) {
  FakeCpus cpus({1, 0, 0, 1}, 2);
  // Cores 1 and 2 are offline and would be switched on, but reading core 3 fails before the first
  // write.
  cpus.Remove(3);
  mcvParallelEngine* pool = mcvParallelInit(nullptr, 2);
  ASSERT_NE(pool, nullptr);
  mcvTryFireCpu(pool);
  EXPECT_EQ(pool->cores_fired, 0u);
  EXPECT_EQ(cpus.Read(1), "0\n");
  EXPECT_EQ(cpus.Read(2), "0\n");
  EXPECT_EQ(mcvParallelUninit(pool), 0);
}

}  // namespace
