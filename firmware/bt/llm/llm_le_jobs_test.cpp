// The LE jobs' own rules on the booted firmware: the scan stop's start behind a
// late dispatcher head, a stop with such a head from the host, and the
// reserved-connection count that stays at 0 when a release finds it empty.
#include <gtest/gtest.h>

#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_jobs.h"
#include "llm_le.h"
#include "llm_pending.h"
#include "llm_test_support.h"
#include "llm_test_task.h"
#include "slc_dispatcher.h"
#include "slc_le.h"

using namespace bt_test;

TEST(LlmLeJobs, AScanStopStartsBehindALateHeadElseNow) {
  struct Row {
    const char* what;
    bool head;
    uint32_t now, head_start, start;
  };
  const Row rows[] = {
      {"no head", false, 1000, 0, 1000},
      {"a head still ahead", true, 1000, 1040, 1000},
      {"a head due now", true, 1000, 1000, 1000},
      {"a late head", true, 1000, 992, 992},
      {"a late head across the clock wrap", true, 4, 0x0FFFFFF8, 0x0FFFFFF8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SLC_DispatchJob head{};
    head.instant = r.head_start;
    EXPECT_EQ(LLM_leStopStart(r.now, r.head ? &head : nullptr), r.start);
  }
}

FW_TEST(LlmLeJobs, AHostScanStopWithALateHeadEndsWithoutAFault) {
  Bt bt(chip);
  ASSERT_EQ(bt_test::exchange(bt, {0x0B, 0x20, 7, 0, 0x20, 0, 0x10, 0, 0, 0})[0][5], 0);
  ASSERT_EQ(bt_test::exchange(bt, {0x0C, 0x20, 2, 1, 0})[0][5], 0);
  chip.run_for(20 * kMs);
  static uint32_t faults;
  llm_test::on_task(chip, [] {
    faults = llm_test::fault_count();
    // A job of the own queue whose start has passed (an advertising stop of an
    // idle set, harmless when it runs).
    SLC_DispatchJob* late = LLM_takeJob();
    ASSERT_NE(late, nullptr);
    late->kind = LLM_JOB_LE_ADV_STOP;
    late->kind_byte = 3;
    late->duration = 4;
    late->priority = 10;
    BT_BufLock();
    late->instant = (LLM_localClock() - 8) & LLM_CLOCK_MASK;
    BT_BufQueuePutFront(SLC_JobBuf(late), LLM_ownQueue());
    late->queued_in = LLM_ownQueue();
    BT_BufUnlock();
  });
  const uint64_t asked = chip.clock().counter();
  ASSERT_EQ(bt_test::exchange(bt, {0x0C, 0x20, 2, 0, 0})[0][5], 0);
  EXPECT_LT(chip.clock().counter() - asked, 200 * kMs);
  llm_test::on_task(chip, [] {
    EXPECT_EQ(LLM_leScanner().job, nullptr);
    EXPECT_EQ(LLM_leScanner().run_state, 0);
    EXPECT_EQ(SLC_leScan[0].running, 0);
    EXPECT_EQ(LLM_leActivityFlags & 0x10, 0);
    EXPECT_EQ(llm_test::fault_count(), faults) << llm_test::first_fault();
  });
}

FW_TEST(LlmLeJobs, AReleaseWithNoReservationCountedKeepsTheCountAtZero) {
  Bt bt(chip);
  llm_test::on_task(chip, [] {
    const uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
    LLM_AdvLinkShare = {};
    LLM_LinkRecord* a = LLM_leCreateAdvLink(addr);
    LLM_LinkRecord* b = LLM_leCreateAdvLink(addr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(LLM_AdvLinkShare.count, 2);
    LLM_leReleaseReservedLink(a, true);
    EXPECT_EQ(LLM_AdvLinkShare.count, 1);
    LLM_AdvLinkShare.count = 0;  // a count that lost track
    const uint32_t before = llm_test::fault_count();
    LLM_leReleaseReservedLink(b, true);
    EXPECT_EQ(llm_test::fault_count(), before + 1);
    EXPECT_EQ(LLM_AdvLinkShare.count, 0) << "no wrap to 255";
  });
}

// Advertising by type: ADV_SCAN_IND (2) and ADV_NONCONN_IND (3) mark the set
// non-connectable, the others connectable; the frame engine's kind is 1 for the
// high-duty directed set, 3 for ADV_NONCONN_IND, 0 for the low-duty directed set,
// else 2. The stop clears the mark the start set.
FW_TEST(LlmLeJobs, AdvertisingTypesGiveTheirMarkAndFrameKind) {
  Bt bt(chip);
  const struct {
    uint8_t adv_type, mark, kind;
  } kRows[] = {{0, LLM_LE_ADV_CONN, 2},
               {1, LLM_LE_ADV_CONN, 1},
               {2, LLM_LE_ADV_NONCONN, 2},
               {3, LLM_LE_ADV_NONCONN, 3},
               {4, LLM_LE_ADV_CONN, 0}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(static_cast<int>(r.adv_type));
    static uint8_t type, flags_running, kind, frame_type, flags_after;
    static bool started, stopped, busy_running, busy_after;
    type = r.adv_type;
    llm_test::on_task(chip, [] {
      LLM_LeAdvSet& s = LLM_leAdvSets[0];
      s.adv_type = type;
      s.interval = 0x800;
      s.role_flags = 0;
      s.link = nullptr;
      LLM_leAdvStart(0);
      started = s.job != nullptr;
      flags_running = s.role_flags;
      kind = LLM_leFrameSets[0].type;
      frame_type = LLM_leFrameSets[0].adv_type;
      busy_running = LLM_advertisingOrInitiating();
      LLM_leAdvStop(0);
      stopped = s.job == nullptr;
      flags_after = s.role_flags;
      busy_after = LLM_advertisingOrInitiating();
    });
    EXPECT_TRUE(busy_running) << "advertising, no initiator";
    EXPECT_FALSE(busy_after);
    EXPECT_TRUE(started);
    EXPECT_EQ(flags_running, r.mark);
    EXPECT_EQ(kind, r.kind);
    EXPECT_EQ(frame_type, r.adv_type);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(flags_after, 0);
    chip.run_for(10 * kMs);
  }
}
