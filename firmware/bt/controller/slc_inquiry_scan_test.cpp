// The inquiry scan's planning at job level: a fresh window on the next anchor past
// the clock by whole periods of the interval (split by the sub-window divisor), a
// window a protected job shortened going on at once, and the backoff after a
// response (0 to 1023 slots from the scheduler's LFSR, on a frame boundary).
#include <gtest/gtest.h>

#include <set>

#include "bt_buf.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_scan_jobs.h"
#include "llm_test_task.h"
#include "slc_dispatcher.h"
#include "slc_scan.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_wake.h"

namespace {
constexpr uint64_t kMs = 19200;
}

FW_TEST(SlcInquiryScan, PlanningPutsTheWindowOnTheNextAnchorOrGoesOnWithAShortenedOne) {
  bt_test::Bt bt(chip);
  struct Case {
    uint32_t anchor, clock;
    uint16_t interval, used, maximum;
    uint8_t divisor;
    uint32_t want;
  };
  const Case cases[] = {
      {0x1000, 0x0F00, 0x800, 0, 18, 1, 0x1000},          // anchor still ahead: kept
      {0x1000, 0x1001, 0x800, 0, 18, 1, 0x2000},          // just past: one period (2 x interval)
      {0x1000, 0x3FFF, 0x800, 0, 18, 1, 0x4000},          // several periods
      {0x1000, 0x1001, 0x800, 0, 18, 2, 0x1800},          // two sub-windows: half the period
      {0x0FFFF000, 0x00000010, 0x800, 0, 18, 1, 0x1000},  // across the clock's wrap
      {0x1000, 0x1235, 0x800, 6, 18, 1, 0x1238},          // a shortened window goes on at clock + 4
      {0x1000, 0x1001, 0x800, 18, 18, 1, 0x2000},         // a finished window starts over
      {0x1000, 0x1001, 0x800, 0, 18, 0, 0x2000},          // divisor 0 counts as 1
      {0x1000, 0x1235, 0, 0, 18, 1, 0x1238},              // no interval: the next frame
  };
  static std::vector<uint32_t> got;
  static uint32_t wrong_fields;
  got.clear();
  wrong_fields = 0;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [&cases] {
    BT_BufLock();
    SLC_DispatchJob job{};
    for (const Case& c : cases) {
      SLC_inquiryScanAct = SLC_ScanActivity{};
      SLC_inquiryScanAct.anchor = c.anchor;
      SLC_inquiryScanAct.interval = c.interval;
      SLC_inquiryScanAct.w.used = c.used;
      SLC_inquiryScanAct.w.maximum = c.maximum;
      SLC_inquiryScanCoex = SLC_ScanCoex{};
      SLC_inquiryScanCoex.divisor = c.divisor;
      SLC_PlanInquiryScan(&job, c.clock);
      got.push_back(job.instant);
      if (job.kind != 13 || job.priority != 3 || job.duration != 4) ++wrong_fields;
      if (!c.used && SLC_inquiryScanCoex.gating_state != 1) ++wrong_fields;
    }
    SLC_inquiryScanAct = SLC_ScanActivity{};
    SLC_inquiryScanCoex = SLC_ScanCoex{};
    BT_BufUnlock();
  }, 100 * kMs));
  EXPECT_EQ(wrong_fields, 0u);
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].want) << i;
}

// 100 backoffs from differently seeded LFSRs: each re-posts the scan job into the
// generic queue 0 to 1023 slots after the clock, on a multiple of 4 ticks, with the
// gating state 2 (a window after a response is not counted as a new one).
FW_TEST(SlcInquiryScan, TheBackoffNeverExceeds1023Slots) {
  bt_test::Bt bt(chip);
  static std::set<uint32_t> drawn;
  static uint32_t bad;
  drawn.clear();
  bad = 0;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    BT_BufLock();
    SLC_DispatchJob* job = nullptr;
    SLC_GetDispatchBuffer(&job);
    if (!job) {
      ++bad;
      BT_BufUnlock();
      return;
    }
    *job = SLC_DispatchJob{};
    job->kind = 13;
    SLC_DispatchJob* saved = LLM_inquiryScanRec.job;
    LLM_inquiryScanRec.job = job;
    for (uint32_t seed = 1; seed <= 100; ++seed) {
      SLC_scheduler.lfsr = seed * 0x9E37u | 0x4000;
      SLC_inquiryScanAct.job = job;
      const uint32_t clock = 0x0FFFF800u + seed * 3;
      SLC_InquiryScanBackoff(clock);
      const uint32_t ahead = (job->instant - (clock & ~3u)) & 0x0FFFFFFF;
      if (ahead > 2 * 1023 || (job->instant & 3) || job->queued_in != &SLC_dispatcher.generic ||
          SLC_inquiryScanCoex.gating_state != 2 || SLC_inquiryScanStats.last_backoff_slots > 1023)
        ++bad;
      drawn.insert(SLC_inquiryScanStats.last_backoff_slots);
    }
    (void)BT_BufQueueRemove(&SLC_dispatcher.generic, SLC_JobBuf(job));
    BT_BufFree(SLC_JobBuf(job));
    LLM_inquiryScanRec.job = saved;
    SLC_inquiryScanAct = SLC_ScanActivity{};
    BT_BufUnlock();
  }, 100 * kMs));
  EXPECT_EQ(bad, 0u);
  EXPECT_GT(drawn.size(), 50u);  // the draws spread over the range
}

// The page scan's stop (kind 43) in the generic queue: the baseband runs it at its
// instant (a generic job alone wakes the baseband), frees it, clears the page
// scan's response state and ends the link manager's wait (its scanning bit).
FW_TEST(SlcInquiryScan, APageScanStopEndsTheLinkManagersWait) {
  bt_test::Bt bt(chip);
  static uint32_t free_before;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    BT_BufLock();
    free_before = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count;
    SLC_DispatchJob* job = nullptr;
    SLC_GetDispatchBuffer(&job);
    if (job) {
      *job = SLC_DispatchJob{};
      job->kind = 43;
      job->duration = 4;
      job->priority = 10;
      job->instant = (SYS_DB_GetNativeClock() + 40) & ~3u & 0x0FFFFFFF;
      SLC_DispatcherPost(job, &SLC_dispatcher.generic);
    }
    LLM_pageScanRec.state |= 0x80;
    SLC_pageScanCoex.response_state = 130;
    BT_BufUnlock();
    SYS_DB_KickWakeWorkloop();
  }, 100 * kMs));
  chip.run_for(100 * kMs);
  static uint32_t free_after, state, response, queued;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    BT_BufLock();
    free_after = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count;
    state = LLM_pageScanRec.state;
    response = SLC_pageScanCoex.response_state;
    queued = SLC_dispatcher.generic.count;
    BT_BufUnlock();
  }, 100 * kMs));
  EXPECT_EQ(state & 0x80, 0u);
  EXPECT_EQ(response, 0u);
  EXPECT_EQ(queued, 0u);
  EXPECT_EQ(free_after, free_before);
}
