#include "vfm_workers.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vfm_workers_seam.h"

namespace {

struct Job {
  std::atomic<int> runs{0};
  std::thread::id thread;
  int order = -1;
  std::atomic<int>* sequence = nullptr;
};

int32_t countJob(void* arg) {
  auto* job = static_cast<Job*>(arg);
  job->runs.fetch_add(1);
  job->thread = std::this_thread::get_id();
  if (job->sequence) job->order = job->sequence->fetch_add(1);
  return 0;
}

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
  std::vector<Job> jobs(5);
  std::vector<void*> args;
  for (Job& j : jobs) args.push_back(&j);
  EXPECT_EQ(vfmDoWork_Parallel(pool_, countJob, args.data(), 5), 0);
  for (Job& j : jobs) {
    EXPECT_EQ(j.runs.load(), 1);
    EXPECT_NE(j.thread, std::this_thread::get_id());
  }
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
  for (int run = 0; run < 1000; ++run)
    ASSERT_EQ(vfmDoWork_Parallel(pool_, countJob, args.data(), 4), 0);
  for (Job& j : jobs) EXPECT_EQ(j.runs.load(), 1000);
}

TEST(VfmPoolCreation, FailedThreadCreationCleansUpAndReportsOutOfMemory) {
  for (int okCount : {0, 1}) {
    vfmWorkersFailThreadCreateAfter(okCount);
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

}  // namespace
