// The page scan's planning at job level: a window on the next anchor past the
// clock by whole intervals, a window a protected job shortened going on at once,
// and an interlaced window (configuration item 95 byte 2 and interlaced scanning)
// on the anchor lasting both halves: 2 x (window + 17) ticks, 2 more for a
// window of one slot.
#include <gtest/gtest.h>

#include <vector>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "pfal_lc_regs.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scan.h"
#include "sys_db.h"

namespace {
constexpr uint64_t kMs = 19200;

// Ends a test's page-scan response job: out of its queue, off the response
// state, freed; the buffer lock taken by the test is released.
void release_response_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  SLC_pageScan.response_job = nullptr;
  SLC_pageScanCoex.response_state = 0;
  BT_BufFree(SLC_JobBuf(job));
  BT_BufUnlock();
}
}  // namespace

FW_TEST(SlcPageScan, PlanningPutsTheWindowOnTheAnchorAndAnInterlacedOneLastsBothHalves) {
  bt_test::Bt bt(chip);
  struct Case {
    uint32_t anchor, clock;
    uint16_t interval, used, maximum, window;
    bool interlaced;
    uint32_t want_instant;
    uint16_t want_duration;
  };
  const Case cases[] = {
      {0x1000, 0x0F00, 0x800, 0, 18, 18, false, 0x1000, 4},          // anchor still ahead
      {0x1000, 0x1001, 0x800, 0, 18, 18, false, 0x2000, 4},          // one interval on
      {0x0FFFF000, 0x00000010, 0x800, 0, 18, 18, false, 0x1000, 4},  // across the wrap
      {0x1000, 0x1235, 0x800, 6, 18, 18, false, 0x1238, 4},          // a shortened window goes on
      {0x1000, 0x1001, 0x800, 0, 18, 1, true, 0x2000, 38},           // 2 x 18 + 2
      {0x1000, 0x1001, 0x800, 0, 18, 18, true, 0x2000, 70},          // 2 x 35
  };
  static std::vector<std::pair<uint32_t, uint16_t>> got;
  static uint32_t wrong_fields;
  got.clear();
  wrong_fields = 0;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [&cases] {
    BT_BufLock();
    uint8_t* i95 = BT_CFG_ItemForWrite(95);
    const uint8_t saved = i95 ? i95[2] : 0;
    SLC_DispatchJob job{};
    for (const Case& c : cases) {
      if (i95) i95[2] = c.interlaced ? 1 : 0;
      SLC_pageScanAct = SLC_ScanActivity{};
      SLC_pageScanAct.anchor = c.anchor;
      SLC_pageScanAct.interval = c.interval;
      SLC_pageScanAct.interlaced = c.interlaced ? 1 : 0;
      SLC_pageScanAct.w.used = c.used;
      SLC_pageScanAct.w.maximum = c.maximum;
      SYS_DB_pageScan.window = c.window;
      SLC_pageScanCoex.response_state = 131;
      SLC_PlanPageScan(&job, c.clock);
      got.emplace_back(job.instant, job.duration);
      if (job.kind != 14 || job.priority != 4 || SLC_pageScanCoex.response_state != 0) ++wrong_fields;
      if (c.interlaced != (SLC_pageScanAct.w.mode == 1)) ++wrong_fields;
    }
    if (i95) i95[2] = saved;
    SLC_pageScanAct = SLC_ScanActivity{};
    BT_BufUnlock();
  }, 100 * kMs));
  EXPECT_EQ(wrong_fields, 0u);
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, cases[i].want_instant) << i;
    EXPECT_EQ(got[i].second, cases[i].want_duration) << i;
  }
}

// A page-scan window job that is not the one its response state serves is dropped
// (result 0, the job back in the pool): a second response job (a fault), a job
// other than the response job while repeating or completing, or a job that is not
// the scan job once the connection is formed or while idle. The response job
// repeating its first frames counts down and comes back 4 ticks on.
FW_TEST(SlcPageScan, JobsTheResponseStateDoesNotServeAreDropped) {
  bt_test::Bt bt(chip);
  struct Row {
    const char* what;
    uint8_t state;
    bool other_response_job;
    uint32_t faults;
  };
  static const Row rows[] = {
      {"second response job", 131, true, 1}, {"repeating, not the response job", 132, true, 0},
      {"completing, not the response job", 133, true, 0}, {"connected, not the scan job", 6, false, 0},
      {"idle, not the scan job", 0, false, 0},
  };
  static size_t at;
  static uint32_t result[std::size(rows)], returned[std::size(rows)], faults[std::size(rows)];
  static uint32_t repeat_result, repeat_countdown, repeat_descriptor, repeat_instant_ok;
  for (at = 0; at < std::size(rows); ++at) {
    ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
      BT_BufLock();
      BT_BufPool& pool = BT_StaticPools[BT_POOL_DISPATCH_JOB];
      SLC_DispatchJob* other = nullptr;
      SLC_GetDispatchBuffer(&other);
      SLC_DispatchJob* job = nullptr;
      SLC_GetDispatchBuffer(&job);
      if (!other || !job) return BT_BufUnlock();
      SLC_pageScanCoex.response_state = rows[at].state;
      SLC_pageScan.response_job = rows[at].other_response_job ? other : nullptr;
      const uint32_t before = pool.free_count;
      const uint32_t fault_count = PFAL_DBG_GetFaultRecord()->count;
      result[at] = SLC_PageScanWindow(job);
      returned[at] = pool.free_count - before;
      faults[at] = PFAL_DBG_GetFaultRecord()->count - fault_count;
      SLC_pageScan.response_job = nullptr;
      SLC_pageScanCoex.response_state = 0;
      BT_BufFree(SLC_JobBuf(other));
      BT_BufUnlock();
    }, 100 * kMs));
  }
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    BT_BufLock();
    SLC_DispatchJob* job = nullptr;
    SLC_GetDispatchBuffer(&job);
    if (!job) return BT_BufUnlock();
    SLC_pageScanCoex.response_state = 132;
    SLC_pageScan.response_job = job;
    SLC_pageScan.countdown = 2;
    SLC_dispatcher.current_piconet = SYS_DB_piconets[3];
    // A clock in the last tick of its frame: clock + 4 falls in the next frame.
    const uint32_t clock = SLC_currentClock;
    SLC_currentClock = (clock & ~3u) | 3u;
    repeat_result = SLC_PageScanWindow(job);
    repeat_instant_ok = job->instant == (((clock & ~3u) + 4) & BT_CLOCK_MASK);
    SLC_currentClock = clock;
    repeat_countdown = SLC_pageScan.countdown;
    repeat_descriptor = static_cast<uint32_t>(SLC_activity.descriptor - SLC_ActivityDescTable);
    release_response_job(job);
  }, 100 * kMs));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(result[i], 0u);
    EXPECT_EQ(returned[i], 1u);
    EXPECT_EQ(faults[i], rows[i].faults);
  }
  EXPECT_EQ(repeat_result, 1u);
  EXPECT_EQ(repeat_countdown, 1u);
  EXPECT_EQ(repeat_descriptor, 18u);
  EXPECT_EQ(repeat_instant_ok, 1u);
}

// The receive set-ups of the scan window (15) and of the response frames (16):
// register 0x0F4 is 3 for the window and 0 for the response, both listen 625 us
// a window slot (one slot for an empty window); the slave response listens on the
// response channel.
FW_TEST(SlcPageScan, TheRxSetupsProgramTheirRegister0F4AndTheWindowAndTheResponseItsChannel) {
  bt_test::Bt bt(chip);
  struct Row {
    bool response;
    uint16_t slots;
    uint32_t reg_0f4, window;
  };
  static const Row kRows[] = {{false, 0, 3, 625}, {false, 18, 3, 11250}, {true, 0, 0, 625}, {true, 2, 0, 1250}};
  static uint32_t got_0f4[std::size(kRows)], got_window[std::size(kRows)], channels[2];
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    BT_BufLock();
    const SLC_ScanActivity saved = SLC_pageScanAct;
    for (size_t i = 0; i < std::size(kRows); ++i) {
      pfal_bb_out(BB_REG_0F4, 7);
      SLC_pageScanAct.w.length = kRows[i].slots;
      (void)(kRows[i].response ? SLC_PageScanResponseRxSetup(nullptr) : SLC_PageScanWindowRxSetup(nullptr));
      got_0f4[i] = pfal_bb_in(BB_REG_0F4);
      got_window[i] = pfal_bb_in(BB_RX_WINDOW);
    }
    SLC_pageScanAct = saved;
    const uint8_t keep = SLC_pageScan.response_channel;
    for (uint32_t k = 0; k < 2; ++k) {
      SLC_pageScan.response_channel = static_cast<uint8_t>(k ? 40 : 5);
      SLC_SlaveResponseChannelSetup();
      channels[k] = pfal_bb_in(BB_CURRENT_CHANNEL);
    }
    SLC_pageScan.response_channel = keep;
    BT_BufUnlock();
  }, 100 * kMs));
  for (size_t i = 0; i < std::size(kRows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got_0f4[i], kRows[i].reg_0f4);
    EXPECT_EQ(got_window[i], kRows[i].window);
  }
  EXPECT_EQ(channels[1] - channels[0], 35u);
}

// A response frame without a usable FHS counts the page-response countdown down:
// only when it reaches 0 does the response fail (state 133, one failure counted);
// each frame re-posts the response job at the current clock + 3 rounded down to 4.
FW_TEST(SlcPageScan, AMissedFhsFailsTheResponseOnlyWhenTheCountdownRunsOut) {
  bt_test::Bt bt(chip);
  static uint8_t states[4];
  static uint16_t countdowns[4];
  static uint32_t failures[4], instants_ok;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    BT_BufLock();
    SLC_DispatchJob* job = nullptr;
    SLC_GetDispatchBuffer(&job);
    if (!job) return BT_BufUnlock();
    SLC_dispatcher.current_piconet = SYS_DB_piconets[3];
    SLC_pageScan.response_job = job;
    SLC_pageScan.countdown = 4;
    SLC_pageScanCoex.response_state = 132;
    SLC_frame.rx_type = 1;  // a POLL, not the FHS
    const uint32_t failed = SLC_pageScan.failed_responses;
    const uint32_t clock = SLC_currentClock;
    instants_ok = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      SLC_currentClock = ((clock & ~3u) + 4 * i) & BT_CLOCK_MASK;  // + 3 stays in the frame
      (void)SLC_SlaveFhsRx(nullptr);
      states[i] = SLC_pageScanCoex.response_state;
      countdowns[i] = SLC_pageScan.countdown;
      failures[i] = SLC_pageScan.failed_responses - failed;
      if (job->instant == (((clock & ~3u) + 4 * i) & BT_CLOCK_MASK)) ++instants_ok;
    }
    SLC_currentClock = clock;
    release_response_job(job);
  }, 100 * kMs));
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(states[i], 132u);
    EXPECT_EQ(countdowns[i], 3 - i);
    EXPECT_EQ(failures[i], 0u);
  }
  EXPECT_EQ(states[3], 133u);
  EXPECT_EQ(countdowns[3], 0u);
  EXPECT_EQ(failures[3], 1u);
  EXPECT_EQ(instants_ok, 4u);
}
