// The scan jobs as the real scheduler starts them on the baseband (seen through a
// tap on the job-kind table), the page-scan stop hand-shake on virtual time, the
// activity mask's vote and the authenticated payload timeout sweep.
#include <gtest/gtest.h>

#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_air_test_support.h"
#include "llm_connmngr.h"
#include "llm_hci_cmd.h"
#include "llm_jobs.h"
#include "llm_lmp_test_support.h"
#include "llm_pending.h"
#include "llm_scan_jobs.h"
#include "llm_sync.h"
#include "llm_test_support.h"
#include "llm_test_task.h"
#include "oru.h"
#include "sys_db.h"

using namespace lmp_test;

namespace {
constexpr uint64_t kMs = llm_test::kMs;

void on_task(sim::Chip& chip, std::function<void()> work, uint64_t bound = 100 * kMs) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), bound));
}
std::vector<llm_air::StartedJob> started_of(uint8_t kind) { return llm_air::JobTap::of(kind); }

// Runs virtual time in 5 ms steps (the frame engine serves the main queue) until
// `done` or `bound`.
bool pump_until(sim::Chip& chip, const std::function<bool()>& done, uint64_t bound) {
  const uint64_t end = chip.clock().counter() + bound;
  while (!done() && chip.clock().counter() < end) chip.run_for(5 * kMs);
  return done();
}
// A baseband that never ends a page-scan stop: the job goes, the link manager's
// wait is never ended.
uint32_t stop_never_completes(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
  return 0;
}
bool has_complete(bt_test::Bt& bt, uint16_t opcode) {
  bt.host.collect();
  for (const bt_test::Bytes& e : bt.host.events)
    if (e.size() >= 5 && e[0] == 0x0E && (e[3] | e[4] << 8) == opcode) return true;
  return false;
}
}  // namespace

FW_TEST(LlmScanJobs, InquiryScanWindowsAreStartedOnTheirGridByTheScheduler) {
  bt_test::Bt bt(chip);
  llm_air::JobTap tap({LLM_JOB_INQUIRY_SCAN});
  struct Row {
    const char* what;
    uint16_t interval, window;
    uint16_t offset;
  };
  static const Row kRows[] = {
      {"window = interval - 4 gives offset 0", 0x800, 0x7FC, 0},
      {"an interval of 4096 slots clears bit 12 of the first window", 4096, 18, 4074},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    static const Row* row;
    static uint32_t first, again;
    static SLC_DispatchJob* job;
    row = &r;
    on_task(chip, [] {
      SYS_DB_inquiryScan.interval = row->interval;
      SYS_DB_inquiryScan.window = row->window;
      LLM_startInquiryScanJob();
      job = LLM_inquiryScanRec.job;
      first = LLM_inquiryScanRec.next_window;
      LLM_startInquiryScanJob();  // running: nothing changes
      again = LLM_inquiryScanRec.next_window;
    });
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(LLM_inquiryScanRec.window_offset, r.offset);
    EXPECT_EQ(again, first);
    if (r.interval == 4096) {
      EXPECT_EQ(first & (1u << 12), 0u);
    }
    EXPECT_EQ(LLM_coexScanWords.inquiry_window, r.window);
    // The frame engine starts it once its instant has come, from the main queue.
    ASSERT_TRUE(pump_until(chip, [] { return !started_of(LLM_JOB_INQUIRY_SCAN).empty(); }, 6000 * kMs));
    const auto got = started_of(LLM_JOB_INQUIRY_SCAN);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].start, first);
    EXPECT_EQ(got[0].duration, 4);
    EXPECT_EQ(got[0].priority, 3);
    EXPECT_EQ(got[0].queue, -1);
    on_task(chip, [] { LLM_stopInquiryScan(); });
    EXPECT_EQ(LLM_coexScanWords.inquiry_window, 0);
    llm_air::JobTap::started().clear();
  }
}

// Write Scan Enable drives the page scan on the link-manager workloop; a stop
// of a scan the baseband runs waits for its stop handler, at most one second.
FW_TEST(LlmScanJobs, APageScanStopWaitsForTheBasebandAtMostOneSecond) {
  bt_test::Bt bt(chip);
  llm_air::JobTap tap({LLM_JOB_PAGE_SCAN, LLM_JOB_PAGE_SCAN_STOP});
  // No page-scan job: only the published window word is cleared.
  static uint8_t queued_before, queued_after;
  on_task(chip, [] {
    LLM_coexScanWords.page_window = 9;
    queued_before = SLC_dispatcher.generic.count;
    LLM_stopPageScan();
    queued_after = SLC_dispatcher.generic.count;
  });
  EXPECT_EQ(LLM_coexScanWords.page_window, 0);
  EXPECT_EQ(queued_after, queued_before);
  EXPECT_EQ(bt_test::exchange(bt, {0x1C, 0x0C, 4, 0x00, 0x08, 0x12, 0x00})[0][5], 0);  // interval 0x800, window 0x12

  struct Row {
    const char* what;
    bool completes;
    uint64_t min_wait, max_wait;
    uint32_t new_faults;
  };
  const Row kRows[] = {{"the baseband ends the stop", true, 0, 100 * kMs, 0},
                       {"the baseband never ends it", false, 1000 * kMs, 1100 * kMs, 1}};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    llm_air::JobTap::started().clear();
    llm_air::JobTap::replaced(LLM_JOB_PAGE_SCAN_STOP) = r.completes ? nullptr : stop_never_completes;
    const uint32_t before = llm_test::fault_count();
    bt.host.events.clear();
    EXPECT_EQ(bt_test::exchange(bt, {0x1A, 0x0C, 1, 0x02})[0][5], 0);
    EXPECT_EQ(LLM_coexScanWords.page_window, 0x11);
    ASSERT_TRUE(pump_until(chip, [] { return !started_of(LLM_JOB_PAGE_SCAN).empty(); }, 3000 * kMs));
    EXPECT_EQ(started_of(LLM_JOB_PAGE_SCAN)[0].priority, 4);
    // The scan is on the baseband; the host switches it off.
    bt.host.events.clear();
    const uint64_t asked = chip.clock().counter();
    ASSERT_TRUE(bt.host.command({0x1A, 0x0C, 1, 0x00}));
    ASSERT_TRUE(pump_until(chip, [&] { return has_complete(bt, 0x0C1A); }, 2000 * kMs));
    const uint64_t waited = chip.clock().counter() - asked;
    EXPECT_GE(waited, r.min_wait);
    EXPECT_LT(waited, r.max_wait);
    EXPECT_EQ(llm_test::fault_count() - before, r.new_faults);
    if (r.new_faults) {
      EXPECT_NE(llm_test::first_fault().find("llm_rmcdCommand"), std::string::npos) << llm_test::first_fault();
    }
    ASSERT_EQ(started_of(LLM_JOB_PAGE_SCAN_STOP).size(), 1u);
    EXPECT_EQ(started_of(LLM_JOB_PAGE_SCAN_STOP)[0].priority, 10);
    EXPECT_EQ(LLM_pageScanRec.job, nullptr);
    EXPECT_EQ(LLM_coexScanWords.page_window, 0);
    LLM_pageScanRec.state = 0;
  }
  // The trace decodes cleanly: Write Page Scan Activity and four Write Scan Enables.
  EXPECT_EQ(bt_test::decoded_completes(bt.host).size(), 5u);
}

FW_TEST(LlmScanJobs, TheActivityMaskVotesOnceWhenItTurnsNonZero) {
  auto host = llm_test::boot(chip);
  llm_test::on_task(host, [] {
    BT_CFG_ItemForWrite(27)[0] |= 1;  // the radio is not always active
    LLM_hciSettings.scan_enable = 0;
    LLM_updateActivityMask();
    const uint32_t votes = LLM_activityVotes;
    EXPECT_EQ(LLM_activityMaskBits, 0u);
    EXPECT_EQ(LLM_pageScanRec.interlace_allowed, 1);
    LLM_hciSettings.scan_enable = 2;  // page scan, not interlaced
    LLM_updateActivityMask();
    EXPECT_EQ(LLM_activityMaskBits & 0x002, 0x002u);
    EXPECT_EQ(LLM_activityVotes, votes + 1);
    EXPECT_EQ(LLM_pageScanRec.interlace_allowed, 0);
    LLM_updateActivityMask();  // still non-zero: no second vote
    EXPECT_EQ(LLM_activityVotes, votes + 1);
    // A connected link not in sniff counts as active; the scans off keep it so.
    LLM_hciSettings.scan_enable = 0;
    ASSERT_NE(make_link(true, 1), nullptr);
    LLM_updateActivityMask();
    EXPECT_EQ(LLM_activityMaskBits, 0x060u);
    EXPECT_EQ(LLM_activityVotes, votes + 1);
  });
}

// The scan bits of the activity mask: bit 1 page scan with the interlace byte 0,
// bit 2 page scan of type 1, bit 3 page scan below the scan threshold (item 95,
// u16 at byte 8) or else inquiry scan below it; bit 7 a sniffing link (state 'J',
// 74) whose interval is below the sniff threshold (u16 at byte 6), with bit 6.
FW_TEST(LlmScanJobs, TheActivityMaskScanAndSniffBits) {
  auto host = llm_test::boot(chip);
  llm_test::on_task(host, [] {
    BT_CFG_ItemForWrite(27)[0] |= 1;
    uint8_t* c95 = BT_CFG_ItemForWrite(95);
    c95[6] = 0x20, c95[7] = 0x03;  // sniff threshold 800 slots
    c95[8] = 0x00, c95[9] = 0x08;  // scan threshold 2048 slots
    c95[10] = 0, c95[11] = 0;
    struct Row {
      uint8_t scans, interlace, type;
      uint16_t page, inquiry;
      uint32_t mask;
    };
    const Row rows[] = {
        {1, 0, 0, 4096, 4096, 0x000},  // inquiry scan only: no page-scan bit
        {2, 0, 0, 4096, 4096, 0x002},  {2, 1, 1, 4096, 4096, 0x004}, {2, 1, 0, 2047, 4096, 0x008},
        {2, 1, 0, 2048, 4096, 0x000},  {1, 1, 0, 100, 2047, 0x008},  {3, 1, 0, 4096, 2047, 0x008},
        {3, 1, 0, 4096, 2048, 0x000},  {0, 0, 1, 100, 100, 0x000},
    };
    for (const Row& r : rows) {
      LLM_hciSettings.scan_enable = r.scans;
      LLM_pageScanRec.interlace = r.interlace;
      LLM_hciSettings.page_scan_type = r.type;
      SYS_DB_pageScan.interval = r.page;
      SYS_DB_inquiryScan.interval = r.inquiry;
      LLM_updateActivityMask();
      EXPECT_EQ(LLM_activityMaskBits, r.mask) << int(r.scans) << " " << int(r.interlace) << " " << int(r.type) << " "
                                              << r.page << " " << r.inquiry;
    }
    LLM_hciSettings.scan_enable = 0;
    LLM_LmRecord* conn = make_link(true, 1);
    ASSERT_NE(conn, nullptr);
    conn->proc.cm_state = 74;
    for (const auto& [interval, mask] : {std::pair<uint16_t, uint32_t>{799, 0x0C0}, {800, 0x040}}) {
      conn->link->interval = interval;
      LLM_updateActivityMask();
      EXPECT_EQ(LLM_activityMaskBits, mask) << interval;
    }
    // An active synchronous link sets bit 4 (and takes the interlace away).
    conn->proc.cm_state = 0x47;
    LLM_ScoRecord* sco = LLM_escoAllocLink(conn->link, LLM_SYNC_EV3);
    ASSERT_NE(sco, nullptr);
    LLM_SyncParamBlock b = {};
    b.t = 12;
    b.tx_type = b.rx_type = 0x07;
    LLM_postEscoJob(sco, b, sco->voice);
    LLM_updateActivityMask();
    EXPECT_EQ(LLM_activityMaskBits, 0x070u);
    EXPECT_EQ(LLM_pageScanRec.interlace_allowed, 0);
  });
}

FW_TEST(LlmPayloadTimeout, AnEncryptedLinkGetsOneExpiryPerPeriodAndItsPingBeforeIt) {
  bt_test::Bt bt(chip);
  static LLM_LmRecord* conn;
  on_task(chip, [] {
    // No qualifying link: the flag is cleared and no warning is kept.
    LLM_payloadTimerFlag = 1;
    LLM_checkPayloadTimeouts(SYS_DB_GetNativeClock());
    EXPECT_EQ(LLM_payloadTimerFlag, 0);
    EXPECT_EQ(LLM_pingWarningInstant, 0xFFFFFFFFu);
    conn = make_link(true, 1);
    ASSERT_NE(conn, nullptr);
    SYS_DB_masks[1][2] |= 0x80;  // page 2 bit 23: Authenticated Payload Timeout Expired
    LLM_LinkRecord* link = conn->link;
    link->lc_flags[0] = 1;  // encryption on
    link->auth_payload_timeout = 100;  // 1 s
    link->option_byte = 0x02;  // ping wanted
    conn->proc.poll_interval = 40;
    link->last_auth_payload = SYS_DB_GetNativeClock();
    LLM_checkPayloadTimeouts(SYS_DB_GetNativeClock());
    EXPECT_EQ(LLM_payloadTimerFlag, 1);
    EXPECT_NE(LLM_pingWarningInstant, 0xFFFFFFFFu);
  });
  static std::vector<lmp_test::Pdu> pdus;
  on_task(chip, [] { pdus = lmp_test::sent(conn); });
  EXPECT_TRUE(pdus.empty()) << "no ping yet";
  // A sweep within six polls (75 ms) of the deadline starts the ping, once: the
  // master's LMP_ping_req (escape 127, extended opcode 33, transaction 0).
  chip.run_for(950 * kMs);
  on_task(chip, [] {
    LLM_checkPayloadTimeouts(SYS_DB_GetNativeClock());
    pdus = lmp_test::sent(conn);
  });
  EXPECT_EQ(pdus, (std::vector<lmp_test::Pdu>{{127 << 1 | 0, 33}}));
  EXPECT_EQ(conn->proc.ping_pending, 1);
  EXPECT_EQ(LLM_pingWarningInstant, 0xFFFFFFFFu);
  chip.run_for(2550 * kMs);
  bt.host.collect();
  uint32_t expired = 0;
  for (const bt_test::Bytes& e : bt.host.events)
    if (e[0] == 0x57) {
      ++expired;
      EXPECT_EQ(e, (bt_test::Bytes{0x57, 0x02, 0x01, 0x00}));
    }
  EXPECT_EQ(expired, 3u);
  on_task(chip, [] { pdus = lmp_test::sent(conn); });
  EXPECT_TRUE(pdus.empty()) << "one ping only";
  // A disabled link is skipped: no more expiries.
  on_task(chip, [] { conn->link->lc_flags[0] = 0; });
  bt.host.events.clear();
  chip.run_for(1500 * kMs);
  bt.host.collect();
  for (const bt_test::Bytes& e : bt.host.events) EXPECT_NE(e[0], 0x57);
  EXPECT_TRUE(bt_test::decoded_completes(bt.host).empty());
}

// A main-queue job whose handler only frees it (kind 58) must leave the queue
// first, or the next post into the queue walks a freed job for ever.
FW_TEST(LlmScanJobs, AMainQueueJobWithoutItsHandlerLeavesTheQueueWhenFreed) {
  bt_test::Bt bt(chip);
  static uint8_t queued;
  on_task(chip, [] {
    SYS_DB_pageScan.interval = 0x12;
    SYS_DB_pageScan.window = 0x11;
    if (SLC_DispatchJob* job = LLM_takeJob()) {
      job->kind = 58;
      job->duration = 4;
      job->priority = 3;
      job->instant = LLM_alignInstant(LLM_localClock());
      LLM_postToDispatcher(job, &SLC_dispatcher.generic);
    }
  });
  ASSERT_TRUE(pump_until(chip, [] { return SLC_dispatcher.generic.head == nullptr; }, 100 * kMs));
  on_task(chip, [] {
    LLM_startPageScanJob();
    LLM_startInquiryScanJob();
    queued = SLC_dispatcher.generic.count;
  });
  EXPECT_EQ(queued, 2);
}

// The first inquiry-scan window follows the clock's timing initialisation: with
// bit 27 of the base set the grid is laid on the clock with bit 27 inverted. An
// interval of 3000 slots (P = 6000 ticks) does not divide 2^27, so the two grids
// differ: T ^ bit27 = 2 x offset mod P against T = 2 x offset mod P.
FW_TEST(LlmScanJobs, TheFirstInquiryScanWindowFollowsClockBit27) {
  bt_test::Bt bt(chip);
  constexpr uint32_t kBit27 = 1u << 27, kInterval = 3000, kWindow = 18, kP = 2 * kInterval;
  constexpr uint32_t kOffset = kInterval - kWindow - 4;  // (interval - window - 4) mod interval
  static uint32_t lifted;
  static uint32_t before, next, after;
  for (const uint32_t lift : {0u, kBit27}) {
    SCOPED_TRACE(lift);
    lifted = lift;
    on_task(chip, [] {
      const BT_Clock saved = SYS_DB_piconets[3]->offset;
      SYS_DB_piconets[3]->offset.clock = (saved.clock + lifted) & BT_CLOCK_MASK;
      SYS_DB_inquiryScan.interval = kInterval;
      SYS_DB_inquiryScan.window = kWindow;
      before = LLM_localClock();
      LLM_startInquiryScanJob();
      next = LLM_inquiryScanRec.next_window;
      after = (LLM_localClock() + LLM_jobLeadTime()) & BT_CLOCK_MASK;
      LLM_stopInquiryScan();
      SYS_DB_piconets[3]->offset = saved;
    });
    EXPECT_EQ(LLM_inquiryScanRec.window_offset, kOffset);
    // The base lies between the two clock reads; the window is less than one
    // period after it; the base's bit 27 decides the grid.
    const uint32_t flip = before & kBit27;
    ASSERT_EQ(flip, after & kBit27) << "the clock crossed bit 27";
    EXPECT_EQ(flip, lift);
    EXPECT_EQ((next ^ flip) % kP, 2 * kOffset % kP) << next;
    EXPECT_GT(((next - before) & BT_CLOCK_MASK), 0u);
    EXPECT_LE(((next - after) & BT_CLOCK_MASK), kP);
  }
}

// A page-scan stop with the stop in no progress gives back the link a page scan
// had half set up: the link, its index, its piconet slot (role 0), and the
// reservation; the stop leaves the buffer lock as it found it.
FW_TEST(LlmScanJobs, APageScanStopReleasesTheHalfSetUpLink) {
  bt_test::Bt bt(chip);
  for (const uint8_t slots_taken : {0, 2}) {
    SCOPED_TRACE(int(slots_taken));
    static uint8_t taken;
    static uint8_t slot, index;
    static bool locked, slot_in_use, index_in_use;
    static SYS_DB_PiconetRecord* piconet;
    taken = slots_taken;
    on_task(
        chip,
        [] {
          for (uint8_t i = 0; i < taken; ++i) ASSERT_EQ(LLM_indexSetTakeFirst(&LLM_piconetSlots), i);
          SYS_DB_pageScan.interval = 0x800;
          SYS_DB_pageScan.window = 0x12;
          LLM_hciSettings.scan_enable = 2;
          LLM_cmScanUpdate();
          ASSERT_NE(LLM_pageScanRec.setup_link, nullptr);
          ASSERT_NE(LLM_pageScanRec.job, nullptr);
          piconet = LLM_pageScanRec.reserved_piconet;
          ASSERT_NE(piconet, nullptr);
          slot = piconet->link_index;
          index = LLM_pageScanRec.setup_link->link_index;
          LLM_hciSettings.scan_enable = 0;
          LLM_stopPageScan();
          locked = oru_ints_are_locked() != 0;
          slot_in_use = LLM_indexSetTest(&LLM_piconetSlots, slot);
          index_in_use = LLM_indexSetTest(&LLM_linkIndexes, index);
          for (uint8_t i = 0; i < taken; ++i) LLM_indexSetRelease(&LLM_piconetSlots, i);
        },
        2000 * kMs);
    EXPECT_EQ(slot, slots_taken);
    EXPECT_FALSE(locked);
    EXPECT_EQ(LLM_pageScanRec.job, nullptr);
    EXPECT_EQ(LLM_pageScanRec.setup_link, nullptr);
    EXPECT_EQ(LLM_pageScanRec.reserved_piconet, nullptr);
    EXPECT_FALSE(slot_in_use) << "the piconet slot goes back";
    EXPECT_EQ(piconet->role, 0);
    EXPECT_FALSE(index_in_use) << "the link index goes back";
  }
}

// The page-scan job's length: with interlaced page scan configured (item 95, byte
// 2) and allowed by the activity mask, (window + 17) x 2 ticks, 2 more for a
// one-slot window; otherwise 4.
FW_TEST(LlmScanJobs, ThePageScanJobLengthFollowsTheInterlace) {
  auto host = llm_test::boot(chip);
  llm_test::on_task(host, [] {
    uint8_t* c95 = BT_CFG_ItemForWrite(95);
    ASSERT_NE(c95, nullptr);
    struct Row {
      uint8_t byte2, byte3, allowed;
      uint16_t window, duration;
    };
    const Row rows[] = {
        {1, 0, 1, 0x12, (0x12 + 17) * 2}, {1, 0, 1, 1, (1 + 17) * 2 + 2}, {2, 0, 1, 2, (2 + 17) * 2},
        {1, 0, 0, 0x12, 4},               {0, 0, 1, 0x12, 4},             {0, 1, 1, 0x12, 4},
    };
    for (const Row& r : rows) {
      c95[2] = r.byte2;
      c95[3] = r.byte3;
      LLM_pageScanRec.interlace_allowed = r.allowed;
      SYS_DB_pageScan.window = r.window;
      SLC_DispatchJob job = {};
      SLC_FillPageScanJob(&job, 0);
      EXPECT_EQ(job.kind, LLM_JOB_PAGE_SCAN);
      EXPECT_EQ(job.priority, 4);
      EXPECT_EQ(job.duration, r.duration) << int(r.byte2) << " " << int(r.byte3) << " " << int(r.allowed) << " "
                                          << r.window;
    }
  });
}
