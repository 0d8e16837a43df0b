// LTE frame timing, subframe notices, duty cycle, SINR blackouts and the power
// back-off, driven on the component task with decoded records (the link test
// covers the bytes), the WLAN double and virtual time.
#include <gtest/gtest.h>

#include "chip_io.h"
#include "cxm_lte_test_support.h"
#include "firmware_test.h"

using namespace cxm_test;
using namespace cxm_lte_test;
using cxm_lte_test::count;

namespace {
constexpr uint32_t kBlockControl = 0xfb208008u;  // bit 1 clear: WLAN blocked

lte_ml1_cxm_notify_event_ind_msg notice(uint8_t sf, uint8_t victim = 0, uint8_t len1 = 1, uint8_t len2 = 1,
                                        uint8_t level1 = 0) {
  lte_ml1_cxm_notify_event_ind_msg n = {};
  n.notice_valid = 1;
  n.notice.subframe = sf;
  n.notice.victim = victim;
  n.notice.values[1] = level1;
  n.notice.values[2] = 3;
  n.notice.values[3] = static_cast<uint8_t>(3 + len1 - 1);
  n.notice.values[5] = 20;
  n.notice.values[6] = static_cast<uint8_t>(20 + len2 - 1);
  return n;
}

struct LteRig : LinkRig {
  explicit LteRig(sim::Chip& c) : LinkRig(c) {
    register_wlan();
    run([] {
      CxM_State.lteFlags |= CXM_LTE_TIMING_IN_USE;
      CxM_LTE_ResetFrameTiming();
    });
  }
  // Frame timing with both frame starts `ahead` ticks after now (a run of the
  // component task lets virtual time pass: steps that depend on the distance to
  // a subframe take their timing in the same run).
  static void establish(int32_t ahead) {
    lte_ml1_cxm_frame_timing_ind_msg r = {};
    r.count = 1;
    uint32_t t = (CxM_CLOCK_GetLive() + static_cast<uint32_t>(ahead)) & CXM_LTE_TIME_MASK;
    r.entries[0] = {1, 0, t, 0, t};
    CxM_LTE_FrameTimingHandler(&r);
  }
  void timing(int32_t ahead = 1000) {
    run([ahead] { establish(ahead); });
  }
  // A frame's ten notices, `victims` of them victims (lengths 10 keep the flag).
  void frames(uint32_t n, uint32_t victims) {
    run([n, victims] {
      for (uint32_t i = 0; i < n; ++i) {
        auto rec = notice(static_cast<uint8_t>(i % 10), i < victims, 10, 10);
        CxM_LTE_NotifyEventHandler(&rec);
      }
    });
  }
};
}  // namespace

FW_TEST(CxmLte, FrameAlignmentComparesModulo2To22) {
  struct Case {
    uint32_t a, b, want;
  };
  const Case cases[] = {
      {1000, 1000 + 19199, 1}, {1000, 1000 + 19200, 0}, {0x3fffff, 10, 1},           // across the wrap
      {1000, 1000 + 192000, 2}, {1000 + 192000, 1000, 3}, {100, 0x3fffff - 191000, 3},
      {1000, 1000 + 96000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CxM_LTE_CheckFrameAlignment(c.a, c.b), c.want) << c.a << " " << c.b;
}

FW_TEST(CxmLte, FrameTimingIsTakenOnceAndADisagreeingEntryResyncs) {
  LteRig rig(chip);
  // A subframe-0 notice before any timing: no swap, no count.
  rig.frames(1, 0);
  EXPECT_EQ(CxM_Lte.cur, 0u);
  EXPECT_EQ(CxM_Lte.notices, 0u);
  rig.timing();
  EXPECT_TRUE(logged("[LTE Coex] First frame timing message."));
  uint32_t ul = CxM_Lte.frame[CxM_Lte.cur].ul;
  EXPECT_NE(ul, 0u);
  rig.frames(1, 0);  // subframe 0: the other pair becomes the current one, a frame later
  EXPECT_EQ(CxM_Lte.cur, 1u);
  EXPECT_EQ(CxM_Lte.frame[1].ul, (ul + CXM_LTE_FRAME) & CXM_LTE_TIME_MASK);
  EXPECT_EQ(CxM_Lte.sf[0].start, CxM_Lte.frame[1].ul);
  // Two entries off by more than a subframe from the stored start.
  rig.run([] {
    lte_ml1_cxm_frame_timing_ind_msg r = {};
    r.count = 2;
    uint32_t t = CxM_Lte.frame[CxM_Lte.cur].ul;
    r.entries[0] = {1, 0, t, 0, t};
    r.entries[1] = {1, 0, t + 50000, 0, t + 50000};
    CxM_LTE_FrameTimingHandler(&r);
  });
  EXPECT_TRUE(logged("[LTE Coex] Invalid frame timing: Current UL start = "));
  EXPECT_TRUE(logged("RESYNC TO MODEM FRAME TIMING"));
  EXPECT_EQ(CxM_Lte.frame[0].ul, 0u);
  EXPECT_EQ(CxM_Lte.frame[1].ul, 0u);
}

// An entry whose start lies a frame before the stored one: for a subframe of the
// frame's second half (the last notice in its first half) it is the same frame
// and moves on by 10 ms; for a subframe of the first half it stays, logged.
FW_TEST(CxmLte, AStartOneFrameEarlyMovesOnOnlyForTheSecondHalf) {
  LteRig rig(chip);
  rig.timing();
  const uint32_t t = CxM_Lte.frame[CxM_Lte.cur].ul;
  auto entry = [t](uint8_t sf) {
    lte_ml1_cxm_frame_timing_ind_msg r = {};
    r.count = 1;
    uint32_t at = (t - CXM_LTE_FRAME + sf * uint32_t{CXM_LTE_SUBFRAME}) & CXM_LTE_TIME_MASK;
    r.entries[0] = {1, sf, at, sf, at};
    CxM_LTE_FrameTimingHandler(&r);
  };
  uint32_t ul7 = 0, dl7 = 0, ul2 = 0;
  rig.run([&] {
    entry(7);
    ul7 = CxM_Lte.frame[CxM_Lte.cur].ul;
    dl7 = CxM_Lte.frame[CxM_Lte.cur].dl;
    entry(2);
    ul2 = CxM_Lte.frame[CxM_Lte.cur].ul;
  });
  EXPECT_EQ(ul7, t);
  EXPECT_EQ(dl7, t);
  EXPECT_EQ(ul2, (t - CXM_LTE_FRAME) & CXM_LTE_TIME_MASK);
  EXPECT_TRUE(logged("[LTE Coex] (1)Frame timing is not aligned. FT sf = 2"));
  EXPECT_FALSE(logged("FT sf = 7"));
}

FW_TEST(CxmLte, DutyCycleSetsAndClearsHighDutyAndDropsAThirdPendingMessage) {
  LteRig rig(chip);
  rig.timing();
  rig.frames(1000, 155);
  EXPECT_TRUE(logged("[LTE Coex] LTE tx duty cycle = 16."));
  EXPECT_TRUE(logged("[LTE Coex] High duty cycle"));
  EXPECT_NE(CxM_State.lteFlags & CXM_LTE_HIGH_DUTY, 0u);
  rig.frames(1000, 100);
  EXPECT_TRUE(logged("[LTE Coex] LTE tx duty cycle = 10."));
  EXPECT_TRUE(logged("[LTE Coex] Low duty cycle"));
  EXPECT_EQ(CxM_State.lteFlags & CXM_LTE_HIGH_DUTY, 0u);
  EXPECT_EQ(CxM_Lte.dutyPending, 0);
  // With two messages waiting for the control plane a third is dropped.
  rig.run([] {
    CxM_Lte.dutyPending = 2;
    CxM_MSG_LTE2CP_DutyCycle(5);
    CxM_Lte.dutyPending = 0;
  });
  EXPECT_EQ(CxM_Lte.dutyDropped, 1u);
  EXPECT_TRUE(logged("CxM - MESSAGE ERROR - LTE Duty Cycle Msg Not sent, 2 pending 1 dropped so far"));
}

FW_TEST(CxmLte, VictimLimitsClearTheFlagForShortRangesBelowTheLevel) {
  LteRig rig(chip);
  rig.timing();
  struct Case {
    bool limits;
    uint8_t len1, len2, level;
    uint8_t victim;
  };
  const Case cases[] = {
      {true, 3, 1, 10, 0}, {true, 3, 1, 25, 1}, {true, 7, 1, 10, 1},  // set 0 = {2, 6, 20}
      {false, 9, 9, 0, 0}, {false, 10, 9, 0, 1}, {false, 9, 10, 0, 1},
  };
  for (const Case& c : cases) {
    rig.run([c] {
      CxM_Lte.limitsEnabled = c.limits;
      CxM_Lte.limits[0] = {2, 6, 20};
      CxM_Lte.limits[1] = {0, 0, 0};
      auto rec = notice(3, 1, c.len1, c.len2, c.level);
      CxM_LTE_NotifyEventHandler(&rec);
    });
    EXPECT_EQ(CxM_Lte.sf[3].victim, c.victim) << int(c.limits) << " " << int(c.len1) << " " << int(c.level);
  }
}

FW_TEST(CxmLte, NoticesHandTheirDecisionToTheGrantPathAndStretchOverTddSubframes) {
  LteRig rig(chip);
  CxM_LteGrantWindow block{}, grant{};
  uint32_t queued = 0, late_queued = 0, kept_queued = 9;
  rig.run([&] {
    LteRig::establish(CXM_LTE_FRAME / 2);
    CxM_State.wwanFeature |= CXM_FEATURE_GRANTS;
    uint8_t wr = CxM_Lte.grant.wr;
    auto victim = notice(2, 1, 10, 10);
    CxM_LTE_NotifyEventHandler(&victim);
    // TDD configuration 1: subframes 5 and 6 are flagged after 4.
    CxM_State.lteFlags |= CXM_LTE_TDD;
    CxM_State.tddIndex = 1;
    auto g = notice(4);
    CxM_LTE_NotifyEventHandler(&g);
    queued = (CxM_Lte.grant.wr + CXM_LTE_GRANT_WINDOWS - wr) % CXM_LTE_GRANT_WINDOWS;
    block = CxM_Lte.grant.e[wr];
    grant = CxM_Lte.grant.e[(wr + 1) % CXM_LTE_GRANT_WINDOWS];
    // Subframe 5 took its decision from the stretch: its own notice queues nothing,
    // nor lengthens the last window.
    uint8_t before = CxM_Lte.grant.wr;
    const uint8_t last = static_cast<uint8_t>((before + CXM_LTE_GRANT_WINDOWS - 1) % CXM_LTE_GRANT_WINDOWS);
    const uint32_t last_end = CxM_Lte.grant.e[last].end;
    auto kept = notice(5);
    CxM_LTE_NotifyEventHandler(&kept);
    kept_queued = (CxM_Lte.grant.wr + CXM_LTE_GRANT_WINDOWS - before) % CXM_LTE_GRANT_WINDOWS +
                  (CxM_Lte.grant.e[last].end != last_end ? 1 : 0);
    // A notice for a subframe that has started is late: nothing is queued.
    CxM_LTE_ResetFrameTiming();
    LteRig::establish(-40000);
    wr = CxM_Lte.grant.wr;
    auto late = notice(1);
    CxM_LTE_NotifyEventHandler(&late);
    late_queued = (CxM_Lte.grant.wr + CXM_LTE_GRANT_WINDOWS - wr) % CXM_LTE_GRANT_WINDOWS;
  });
  ASSERT_EQ(queued, 2u);
  EXPECT_EQ(block.kind, CXM_LTE_BLOCK);
  EXPECT_EQ(block.end - block.start, CXM_LTE_SUBFRAME);
  EXPECT_EQ(grant.kind, CXM_LTE_GRANT);
  EXPECT_EQ(grant.end - grant.start, 3 * CXM_LTE_SUBFRAME);  // 4, then the flagged 5 and 6
  EXPECT_EQ(grant.start - block.start, 2 * CXM_LTE_SUBFRAME);
  EXPECT_EQ(kept_queued, 0u);
  EXPECT_EQ(late_queued, 0u);
  EXPECT_TRUE(logged("### late notify event. Don't grant WLAN."));
}

FW_TEST(CxmLte, TheSinrAveragesSetTheWlanPowerOrForceTimeDivision) {
  LteRig rig(chip);
  wlan_calls().clear();
  rig.run([] {
    CxM_CP_LTE_WLAN_Power_Backoff_Init();
    auto& S = CxM_Lte.sinr;
    S.offAvg = 30;
    S.onAvg = 20;
    S.notices = static_cast<uint16_t>(S.period - 1);
    auto rec = notice(1);
    CxM_LTE_SinrPowerBackoff(&rec);
  });
  EXPECT_EQ(CxM_Lte.sinr.lastStep, 450);
  EXPECT_EQ(CxM_Lte.sinr.lastPower, 1650u);
  EXPECT_EQ(CxM_Lte.sinr.newPower, 16u);
  EXPECT_TRUE(logged("Set New LTE Coex Constraint::16 dBm"));
  EXPECT_TRUE(called(wlan_calls(), call("coexWlanSetResetWlanTxPowerGlobalConstraint", {16, 1})));
  // At the minimum power with a link of profile bit 0x4: forced time-division. (In
  // conflict with the modem, and with its activation outstanding, the resolution the
  // mode update brings keeps the forced mode.)
  rig.run([] {
    CxM_State.victimValid = 0;  // evaluated: the conflict below stands
    CxM_Lte.victim.bits = CXM_VICTIM_CONFLICT;
    CxM_State.lteFlags = (CxM_State.lteFlags | CXM_LTE_READ_PENDING) & ~CXM_LTE_TIMING_IN_USE;
    auto& S = CxM_Lte.sinr;
    S.lastPower = S.minPower;
    S.notices = static_cast<uint16_t>(S.period - 1);
    CxM_State.acl[0].handle = 1;
    CxM_State.acl[0].profile = 0x4;
    auto rec = notice(1);
    CxM_LTE_SinrPowerBackoff(&rec);
  });
  EXPECT_TRUE(logged("[PB]WLAN TX POWER UNCHANGED pLast = 100, pMin = 100, deltaN = 450"));
  EXPECT_TRUE(logged("[FORCED_TDM][SINR]TURN ON FORCED TDM"));
  EXPECT_EQ(CxM_State.lteFlags & CXM_LTE_MODE_MASK, CXM_LTE_MODE_FORCED_TDM);
  EXPECT_TRUE(called(wlan_calls(), call("coexWlanSetResetWlanTxPowerGlobalConstraint", {0, 0})));
  EXPECT_TRUE(logged("[LTE Coex] LTE state update: 512"));
}

FW_TEST(CxmLte, TheOffSampleIsTheLargestOfTheBlackoutRing) {
  LteRig rig(chip);
  rig.run([] {
    CxM_CP_LTE_WLAN_Power_Backoff_Init();
    auto& S = CxM_Lte.sinr;
    S.measuring = 1;
    for (int32_t v : {12, 40, 8}) {
      auto rec = notice(1);
      rec.sinr_valid = 1;
      rec.sinr = {1, 0, v};
      CxM_LTE_SinrPowerBackoff(&rec);
    }
    S.measuring = 0;
    S.offExpected = 1;
    S.tag = 0;
    auto rec = notice(1);
    rec.sinr_valid = 1;
    rec.sinr = {1, 0, 5};
    CxM_LTE_SinrPowerBackoff(&rec);
  });
  // (50 x 10 + 50 x 40) / 100
  EXPECT_EQ(CxM_Lte.sinr.offAvg, 25);
  EXPECT_EQ(CxM_Lte.sinr.offCount, 1u);
  EXPECT_EQ(CxM_Lte.sinr.offExpected, 0u);
  EXPECT_EQ(CxM_Lte.sinr.onCount, 0u);
}

namespace {
// Schedules the first blackout of a frame in `mode` and follows WLAN's block bit
// (the manager's mirror of the block register) across its edges.
void blackout(sim::Chip& chip, uint8_t mode, uint32_t block_at, uint32_t unblock) {
  LteRig rig(chip);
  auto blocked = [] { return (CxM_State.wwanFeature & 0x400) != 0; };
  uint32_t dl_ahead = 0;
  rig.run_for_us(
      [&dl_ahead, mode] {
        LteRig::establish(CXM_LTE_FRAME / 2);
        CxM_CP_LTE_WLAN_Power_Backoff_Init();
        CxM_Lte.sinr.blackoutMode = mode;
        dl_ahead = (CxM_Lte.frame[CxM_Lte.cur].dl - CxM_CLOCK_GetLive()) & CXM_LTE_TIME_MASK;
        CxM_MSG_WLAN_Block_SINR_Measurement(0);
      },
      10);
  ASSERT_GT(dl_ahead, 4000u);
  EXPECT_FALSE(blocked());
  chip.run_for(dl_ahead + block_at - 192 - 2000);
  EXPECT_FALSE(blocked());
  chip.run_for(4000);
  EXPECT_TRUE(blocked());
  EXPECT_TRUE(logged("**Blocked** CurTime="));
  EXPECT_EQ(in_dword(kBlockControl) & 0x2, 0u);
  EXPECT_TRUE(blocked());
  chip.run_for(unblock - 8000);
  EXPECT_TRUE(blocked());
  chip.run_for(8000);
  EXPECT_FALSE(blocked());
  EXPECT_NE(in_dword(kBlockControl) & 0x2, 0u);
  EXPECT_TRUE(logged("**Unblocked** CurTime="));
}
}  // namespace

// Long blackouts: subframe 1 of the frame, released 100 ms later.
FW_TEST(CxmLte, ALongBlackoutBlocksSubframeOneForAHundredMilliseconds) { blackout(chip, 1, 19200, 1920000); }
// Short blackouts: half a subframe into the frame, released 1 ms later.
FW_TEST(CxmLte, AShortBlackoutBlocksForOneMillisecond) { blackout(chip, 0, 9600, 19200); }

FW_TEST(CxmLte, TheTypeElevenHandlerGrantsUpToTheNextSubframeBoundary) {
  LteRig rig(chip);
  struct Case {
    const char* what;
    uint32_t start3, start4;  // ticks after now; 0: empty entry
    uint8_t victim4;
    const char* line;
    bool starts;
  };
  const Case cases[] = {
      {"empty table", 0, 0, 0, "LTE Coex Timer - Sanity Check Failed, nomLen=0,maxLen=0", false},
      {"single", 19200, 38400, 0, "Single Grant WLAN - 1000 us", true},
      {"double", 19200, 38400, 1, "Double Grant WLAN - 2000 us", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wlan_calls().clear();
    rig.run([c] {
      for (auto& e : CxM_Lte.sf) e = {};
      uint32_t now = CxM_CLOCK_GetLive();
      if (c.start3) CxM_Lte.sf[3].start = (now + c.start3) & CXM_LTE_TIME_MASK;
      if (c.start4) CxM_Lte.sf[4] = {c.victim4, 0, 0, (now + c.start4) & CXM_LTE_TIME_MASK};
      CxM_INTERVAL_lte_wlan_grant_hlr(3);
    });
    EXPECT_TRUE(logged(c.line));
    EXPECT_EQ(count(wlan_calls(), "coexWlanStartInterval"), c.starts ? 1u : 0u);
  }
}

FW_TEST(CxmLte, ASubframeJustPastTheTimelineWrapIsGranted) {
  LteRig rig(chip);
  // Let the 22-bit timeline come within 3000 ticks of its wrap.
  uint32_t now = CxM_CLOCK_GetLive() & CXM_LTE_TIME_MASK;
  chip.run_for(((CXM_LTE_TIME_MASK - 3000) - now) & CXM_LTE_TIME_MASK);
  wlan_calls().clear();
  uint32_t start = 0;
  rig.run([&start] {
    for (auto& e : CxM_Lte.sf) e = {};
    start = (CxM_CLOCK_GetLive() + 19200) & CXM_LTE_TIME_MASK;
    CxM_Lte.sf[5].start = start;
    CxM_INTERVAL_lte_wlan_grant_hlr(5);
  });
  EXPECT_LT(start, 19200u);  // past the wrap
  EXPECT_TRUE(logged("Single Grant WLAN - 1000 us"));
  EXPECT_EQ(count(wlan_calls(), "coexWlanStartInterval"), 1u);
}

namespace {
uint32_t pending(const CxM_LteGrantQueue& q) {
  return (q.wr + CXM_LTE_GRANT_WINDOWS - q.rd) % CXM_LTE_GRANT_WINDOWS;
}
void clear_queues() {
  CxM_TIMER_StopByCallback(CxM_LTE_GrantTimerCb);
  CxM_Lte.protect = {};
  CxM_Lte.grant = {};
  CxM_Lte.grantArmed = 0;
}
}  // namespace

FW_TEST(CxmLte, PruningDropsWindowsEndingWithin192Ticks) {
  LteRig rig(chip);
  uint32_t left = 0;
  rig.run([&left] {
    clear_queues();
    uint32_t now = CxM_CLOCK_GetLive();
    auto& q = CxM_Lte.grant;
    q.e[0] = {now - 1000, now + 192, 0x1};
    q.e[1] = {now - 1000, now + 193, 0x2};
    q.wr = 2;
    CxM_LTE_GrantQueuePrune(&q, now);
    left = pending(q);
  });
  EXPECT_EQ(left, 1u);
  EXPECT_EQ(CxM_Lte.grant.rd, 1u);
}

FW_TEST(CxmLte, TheGrantTimerMergesWithTheProtectWindowOrSplitsTheWindow) {
  LteRig rig(chip);
  struct Case {
    uint32_t h_start, h_end;  // ticks after the protect window's end a
    uint8_t kind_after;
    bool moved;
  };
  // Ends within 300 us of a: one grant to the window's own end. Ends later and
  // starts 300 us or more before a: the window starts at a and blocks from there.
  // Ends later but starts after a - 300 us: it blocks to its end, unchanged.
  // The 300 us (5760-tick) edges: an end 5759 after a still grants; a start 5760 before a merges, 5759 does not.
  for (const Case& c : {Case{20000, 5000, 0x19, false}, Case{20000, 10000, 0x2, true}, Case{0, 10000, 0x19, true},
                        Case{20000, 5759, 0x19, false}, Case{20000, 5760, 0x2, true}, Case{5760, 10000, 0x2, true},
                        Case{5759, 10000, 0x19, false}}) {
    CxM_LteGrantWindow h{};
    uint32_t a = 0;
    rig.run([&h, &a, c] {
      clear_queues();
      CxM_State.wwanFeature |= CXM_FEATURE_GRANTS;
      uint32_t now = CxM_CLOCK_GetLive();
      a = now + 30000;
      CxM_Lte.protect.e[0] = {now, a, 0x85};
      CxM_Lte.protect.wr = 1;
      CxM_Lte.grant.e[0] = {a - c.h_start, a + c.h_end, 0x19};
      CxM_Lte.grant.wr = 1;
      CxM_LTE_GrantTimerCb(0);
      h = CxM_Lte.grant.e[0];
    });
    EXPECT_EQ(h.kind, c.kind_after);
    EXPECT_EQ(h.start == a, c.moved);
  }
}

FW_TEST(CxmLte, AnEdgeUnder200TicksAwayIsLateAndRearmsFor200) {
  LteRig rig(chip);
  wlan_calls().clear();
  rig.run_for_us(
      [] {
        clear_queues();
        CxM_State.wwanFeature |= CXM_FEATURE_GRANTS;
        uint32_t now = CxM_CLOCK_GetLive();
        CxM_Lte.grant.e[0] = {now - 1000, now + 197, 0x89};
        CxM_Lte.grant.wr = 1;
        CxM_LTE_GrantTimerCb(0);
      },
      2);
  EXPECT_TRUE(logged("[LTE Coex] ### Too late. CurEnd = "));
  EXPECT_EQ(count(wlan_calls(), "coexWlanDynamicGrant"), 0u);
  chip.run_for(400);  // the re-armed timer finds the window over
  EXPECT_TRUE(logged("[LTE Coex] ### No more entry. timeAtCall = "));
}

FW_TEST(CxmLte, AWindowQueued300TicksAheadIsServedAfter200) {
  LteRig rig(chip);
  wlan_calls().clear();
  rig.run_for_us(
      [] {
        clear_queues();
        CxM_State.wwanFeature |= CXM_FEATURE_GRANTS;
        CxM_DP_lteQueueWlanGrant(300, 5 * CXM_LTE_SUBFRAME, CXM_LTE_GRANT);
      },
      5);  // 96 ticks
  EXPECT_EQ(count(wlan_calls(), "coexWlanDynamicGrant"), 0u);
  chip.run_for(150);
  EXPECT_EQ(count(wlan_calls(), "coexWlanDynamicGrant"), 1u);
}

FW_TEST(CxmLte, AFullGrantQueueDropsItsOldestWindow) {
  LteRig rig(chip);
  uint32_t left = 0, first_start = 0, oldest = 0;
  rig.run([&] {
    clear_queues();
    for (uint32_t i = 0; i < CXM_LTE_GRANT_WINDOWS; ++i)
      CxM_DP_lteQueueWlanGrant(1000000 + i * 40000, 19200, i % 2 ? 0x2 : 0x1);
    left = pending(CxM_Lte.grant);
    first_start = CxM_Lte.grant.e[CxM_Lte.grant.rd].start;
    oldest = CxM_Lte.grant.e[0].start;
    clear_queues();
  });
  EXPECT_EQ(left, CXM_LTE_GRANT_WINDOWS - 1);  // the queue holds 11: it does not read as empty
  EXPECT_NEAR(first_start - oldest, 40000u, 400u);  // the clock moves between the calls
  EXPECT_EQ(CxM_Lte.grantDropped, 1u);
  EXPECT_TRUE(logged("[LTE Coex] grant queue full: oldest window dropped (1 so far)"));
}

FW_TEST(CxmLte, WithLteGrantsAWlanIntervalBecomesAnImmediateProtectWindow) {
  LteRig rig(chip);
  wlan_calls().clear();
  CxM_LteGrantWindow w{};
  uint32_t protect = 0;
  rig.run([&] {
    clear_queues();
    CxM_State.wwanFeature |= CXM_FEATURE_GRANTS;
    (void)CxM_CP_WlanStartInterval(5000, 6000, 0, 0);
    protect = pending(CxM_Lte.protect);
    w = CxM_Lte.protect.e[0];
    clear_queues();
    CxM_State.wwanFeature &= static_cast<uint16_t>(~CXM_FEATURE_GRANTS);
    (void)CxM_CP_WlanStartInterval(5000, 6000, 0, 0);
  });
  EXPECT_EQ(protect, 1u);
  EXPECT_EQ(w.kind, 0x85);
  EXPECT_EQ(w.end - w.start, 96000u);  // 5000 us
  EXPECT_EQ(count(wlan_calls(), "coexWlanStartInterval"), 1u);  // only without LTE grants
}

// The TDD pattern table against the uplink-downlink configurations of 3GPP TS 36.211
// Table 4.2-2: each row's subframes, its switch-point periodicity (5 ms when subframe 6
// is special) and the last uplink subframe before the first downlink after it.
TEST(CxmLte, TheTddPatternTableIsTheStandardsUplinkDownlinkTable) {
  const char* const kConfigurations[7] = {"DSUUUDSUUU", "DSUUDDSUUD", "DSUDDDSUDD", "DSUUUDDDDD",
                                          "DSUUDDDDDD", "DSUDDDDDDD", "DSUUUDSUUD"};
  for (int cfg = 0; cfg < 7; ++cfg) {
    const char* p = kConfigurations[cfg];
    const uint8_t* row = CxM_TddPatternTable[cfg];
    int last_up = 2;
    while (p[last_up + 1] == 'U') ++last_up;
    EXPECT_EQ(row[0], p[6] == 'S' ? 0 : 1) << "configuration " << cfg;
    EXPECT_EQ(row[1], last_up) << "configuration " << cfg;
    EXPECT_EQ(row[2], last_up + 1) << "configuration " << cfg;
    for (int sf = 0; sf < 10; ++sf)
      EXPECT_EQ(row[3 + sf], p[sf] == 'D' ? 1 : p[sf] == 'S' ? 2 : 0) << "configuration " << cfg << " subframe " << sf;
  }
}

namespace {
constexpr uint32_t kTimerEnable = 0xfb208024u, kTimerCompare0 = 0xfb208098u;

// Ticks from `t0` to the expiry of the one coexistence timer that is enabled.
uint32_t armed_in(uint32_t t0) {
  const uint32_t on = in_dword(kTimerEnable);
  for (uint32_t t = 0; t < 3; ++t)
    if (on & 1u << t) return in_dword(kTimerCompare0 + 4 * t) - t0;
  return 0;
}
void governing(uint32_t state) {
  CxM_WlanSession.governing = 0;
  CxM_WlanSession.state[0] = state;
}
}  // namespace

// The grant timer is armed 200 ticks ahead below a delay of 392, else 192 before the delay;
// for a GO or IBSS a blocking head window moves earlier by up to 11520 ticks (600 us).
FW_TEST(CxmLte, GrantTimerDelayFloorAndTheGroupOwnersEarlyBlock) {
  LteRig rig(chip);
  struct Row {
    uint32_t session, delay;
    uint8_t flags;
    uint32_t armed, moved;  // ticks to the timer, ticks the head window's start moved earlier
  } rows[] = {
      {0, 0, CXM_LTE_GRANT, 200, 0},          {0, 391, CXM_LTE_GRANT, 200, 0},
      {0, 393, CXM_LTE_GRANT, 201, 0},        {0, 1000, CXM_LTE_GRANT, 808, 0},
      {0, 20000, CXM_LTE_BLOCK, 19808, 0},    {1u << 6, 1000, CXM_LTE_GRANT, 808, 0},
      {1u << 6, 1000, CXM_LTE_BLOCK, 200, 608}, {1u << 8, 20000, CXM_LTE_BLOCK, 19808 - 11520, 11520},
      {1u << 16, 11711, CXM_LTE_BLOCK, 200, 11319}, {1u << 17, 30000, CXM_LTE_BLOCK, 29808 - 11520, 11520},
      {1u << 2, 1000, CXM_LTE_BLOCK, 808, 0},
  };
  for (const Row& r : rows) {
    uint32_t armed = 0, start = 0, queued_start = 0;
    rig.run([&] {
      clear_queues();
      governing(r.session);
      const uint32_t t0 = CxM_CLOCK_Get();
      queued_start = CxM_CLOCK_GetLive() + r.delay;
      if (queued_start > 192) queued_start -= 192;
      CxM_DP_lteQueueWlanGrant(r.delay, 5 * CXM_LTE_SUBFRAME, r.flags);
      armed = armed_in(t0);
      start = CxM_Lte.grant.e[CxM_Lte.grant.rd].start;
      clear_queues();
      governing(0);
    });
    // t0 is our own latched reading: the timer's reading comes one 2 us (38-tick) latch wait later.
    EXPECT_EQ(armed, r.armed + 38) << std::hex << r.session << std::dec << " " << r.delay;
    EXPECT_EQ(queued_start - start, r.moved) << std::hex << r.session << std::dec << " " << r.delay;
  }
}

// At a grant edge a GO or IBSS moves a blocking next window 11520 ticks earlier and
// re-arms that much sooner; a station leaves both.
FW_TEST(CxmLte, AGroupOwnersGrantEndsEarlyBeforeABlockingWindow) {
  LteRig rig(chip);
  for (uint32_t session : {1u << 6, 1u << 2}) {
    uint32_t moved = 0, armed = 0, target = 0, t0 = 0;
    rig.run([&] {
      clear_queues();
      governing(session);
      CxM_State.wwanFeature |= CXM_FEATURE_GRANTS;
      const uint32_t now = CxM_CLOCK_GetLive();
      target = now + 60000;
      CxM_Lte.grant.e[0] = {now - 1000, target, 0x1};
      CxM_Lte.grant.e[1] = {target, target + 40000, 0x2};
      CxM_Lte.grant.wr = 2;
      t0 = CxM_CLOCK_Get();
      CxM_LTE_GrantTimerCb(0);
      armed = armed_in(t0);
      moved = target - CxM_Lte.grant.e[1].start;
      clear_queues();
      governing(0);
    });
    const bool go = session == 1u << 6;
    EXPECT_EQ(moved, go ? 11520u : 0u) << std::hex << session;
    EXPECT_NEAR(static_cast<double>(armed), static_cast<double>(target - t0) - (go ? 11520 : 0), 50)
        << std::hex << session;
  }
}

// Windows of equal merge-marked flags join (up to ten times); other flags queue apart.
FW_TEST(CxmLte, EqualMergeMarkedWindowsJoinUpToTenTimes) {
  LteRig rig(chip);
  struct Row {
    uint8_t first, second;
    uint32_t repeats, windows, head_length;
  } rows[] = {{CXM_LTE_GRANT, CXM_LTE_GRANT, 1, 1, 2000},   {0x1, 0x1, 1, 2, 1000},
              {CXM_LTE_GRANT, CXM_LTE_BLOCK, 1, 2, 1000},   {CXM_LTE_GRANT, CXM_LTE_GRANT, 10, 1, 11000},
              {CXM_LTE_GRANT, CXM_LTE_GRANT, 11, 2, 11000}};
  for (const Row& r : rows) {
    uint32_t windows = 0, length = 0;
    rig.run([&] {
      clear_queues();
      CxM_DP_lteQueueWlanGrant(1000000, 1000, r.first);
      for (uint32_t i = 0; i < r.repeats; ++i) CxM_DP_lteQueueWlanGrant(1000000, 1000, r.second);
      windows = pending(CxM_Lte.grant);
      const CxM_LteGrantWindow& w = CxM_Lte.grant.e[CxM_Lte.grant.rd];
      length = w.end - w.start;
      clear_queues();
    });
    EXPECT_EQ(windows, r.windows) << int{r.second} << " x" << r.repeats;
    EXPECT_EQ(length, r.head_length) << int{r.second} << " x" << r.repeats;
  }
}

// For a GO or IBSS the pruning looks 11520 ticks (600 us) further ahead.
FW_TEST(CxmLte, AGroupOwnersPruningLooks600UsAhead) {
  LteRig rig(chip);
  for (uint32_t session : {0u, 1u << 6, 1u << 8, 1u << 16, 1u << 17, 1u << 9}) {
    uint32_t left = 0;
    rig.run([&] {
      clear_queues();
      governing(session);
      const uint32_t now = CxM_CLOCK_GetLive();
      auto& q = CxM_Lte.grant;
      q.e[0] = {now - 1000, now + 11520 + 192, 0x1};
      q.e[1] = {now - 1000, now + 11520 + 193, 0x2};
      q.wr = 2;
      CxM_LTE_GrantQueuePrune(&q, now);
      left = pending(q);
      clear_queues();
      governing(0);
    });
    const bool go = session & ((1u << 6) | (1u << 8) | (1u << 16) | (1u << 17));
    EXPECT_EQ(left, go ? 1u : 2u) << std::hex << session;
  }
}

// What WLAN is told at a window's edge: by the window's kind, the feature bits (1: grants,
// 9: the other grant form, 3: no grant calls) and the session.
FW_TEST(CxmLte, TheGrantTimerTellsWlanByKindFeatureAndSession) {
  LteRig rig(chip);
  struct Row {
    const char* what;
    uint8_t kind;
    uint16_t feature;
    uint32_t session;
    bool powered_off;
    const char* call;  // the one WLAN call expected, or null
    const char* line;  // a log line expected, or null
  } rows[] = {
      {"grant, dynamic", 0x1, CXM_FEATURE_GRANTS, 0, false, "coexWlanDynamicGrant", nullptr},
      {"grant, bit 9 clear", 0x1, 0, 0, false, "coexWlanDynamicGrant", nullptr},
      {"grant, static", 0x1, CXM_FEATURE_GRANTS_ALT, 0, false, "coexWlanSendCommand(3)", nullptr},
      {"grant, bit 3", 0x1, CXM_FEATURE_GRANTS | 0x8, 0, false, nullptr, nullptr},
      {"block, static", 0x2, CXM_FEATURE_GRANTS_ALT, 0, false, "coexWlanSendCommand(2)", nullptr},
      {"block, dynamic, station", 0x2, CXM_FEATURE_GRANTS, 1u << 2, false, nullptr, nullptr},
      {"block, dynamic, GO", 0x2, CXM_FEATURE_GRANTS, 1u << 6, false, "coexWlanDynamicGrant", nullptr},
      {"block, dynamic, bit 3", 0x2, CXM_FEATURE_GRANTS | 0x8, 0, false, "coexWlanDynamicGrant", nullptr},
      {"neither", 0x8, CXM_FEATURE_GRANTS, 0, false, nullptr, "[LTE Coex] ### Invalid grant: 0x8"},
      {"powered off", 0x1, CXM_FEATURE_GRANTS, 0, true, nullptr, "[LTE Coex] WLAN is power off. No grant."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    wlan_calls().clear();
    rig.run([&] {
      clear_queues();
      governing(r.session);
      const uint16_t feature = CxM_State.wwanFeature, power = CxM_WlanAux.power;
      CxM_State.wwanFeature = r.feature;
      if (r.powered_off) CxM_WlanAux.power |= AUX_POWERED_OFF;
      const uint32_t now = CxM_CLOCK_GetLive();
      CxM_Lte.grant.e[0] = {now - 1000, now + 100000, r.kind};
      CxM_Lte.grant.wr = 1;
      CxM_LTE_GrantTimerCb(0);
      clear_queues();
      CxM_State.wwanFeature = feature;
      CxM_WlanAux.power = power;
      governing(0);
    });
    std::vector<std::string> grants;
    for (const std::string& c : wlan_calls())
      if (c.rfind("coexWlanDynamicGrant", 0) == 0 || c.rfind("coexWlanSendCommand", 0) == 0) grants.push_back(c);
    if (r.call) {
      ASSERT_EQ(grants.size(), 1u);
      EXPECT_EQ(grants[0].rfind(r.call, 0), 0u) << grants[0];
    } else {
      EXPECT_TRUE(grants.empty()) << grants.front();
    }
    if (r.line) {
      EXPECT_TRUE(logged(r.line));
    }
  }
}

// "Ahead" on the 22-bit timeline: a subframe 2^21 - 1 ticks on is granted, one 2^21
// ticks on lies behind.
FW_TEST(CxmLte, ASubframeHalfTheTimelineAwayLiesBehind) {
  LteRig rig(chip);
  for (uint32_t d : {(1u << 21) - 1, 1u << 21}) {
    wlan_calls().clear();
    rig.run([d] {
      for (auto& e : CxM_Lte.sf) e = {};
      CxM_Lte.sf[2].start = (CxM_CLOCK_GetLive() + d) & CXM_LTE_TIME_MASK;
      CxM_INTERVAL_lte_wlan_grant_hlr(2);
    });
    const bool ahead = d < (1u << 21);
    EXPECT_EQ(count(wlan_calls(), "coexWlanStartInterval"), ahead ? 1u : 0u) << d;
    if (ahead) {
      EXPECT_TRUE(logged("Single Grant WLAN - 109226 us"));  // (2^21 - 1) / 19.2
    }
  }
}

// A queued window that must be served at once stops the armed grant timer and re-arms
// it 200 ticks ahead: a protect window always, and for a GO or IBSS a merge-marked
// block queued right behind a granting head. A station's block waits for its edge.
FW_TEST(CxmLte, AnUrgentWindowRearmsTheGrantTimerFor200Ticks) {
  LteRig rig(chip);
  struct Row {
    const char* what;
    uint32_t session;
    uint8_t second;
    bool rearmed;
  } rows[] = {
      {"protect window", 0, 0x85, true},
      {"GO, block after a grant", 1u << 6, CXM_LTE_BLOCK, true},
      {"IBSS, block after a grant", 1u << 16, CXM_LTE_BLOCK, true},
      {"station, block after a grant", 1u << 2, CXM_LTE_BLOCK, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    uint32_t armed = 0;
    rig.run([&] {
      clear_queues();
      governing(r.session);
      CxM_DP_lteQueueWlanGrant(1000000, 19200, CXM_LTE_GRANT);
      const uint32_t t0 = CxM_CLOCK_Get();
      CxM_DP_lteQueueWlanGrant(1100000, 19200, r.second);
      armed = armed_in(t0);
      clear_queues();
      governing(0);
    });
    if (r.rearmed) {
      EXPECT_EQ(armed, 200u + 38u);  // our latched read comes one 2 us read before the timer's
    } else {
      EXPECT_GT(armed, 900000u);
    }
  }
}

// The LTE grant entry points run inside the coexistence timer interrupt: each takes and
// gives back the interrupt lock with its nesting, so a caller holding it still holds it.
FW_TEST(CxmLte, TheGrantEntryPointsKeepTheirCallersInterruptLock) {
  LteRig rig(chip);
  struct Entry {
    const char* what;
    void (*call)();
  } entries[] = {
      {"grant timer", [] { CxM_LTE_GrantTimerCb(0); }},
      {"queue a window", [] { CxM_DP_lteQueueWlanGrant(1000000, 19200, CXM_LTE_GRANT); }},
      {"type-11 handler", [] { CxM_INTERVAL_lte_wlan_grant_hlr(3); }},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.what);
    uint32_t locked = 0;
    rig.run([&] {
      clear_queues();
      const uint32_t now = CxM_CLOCK_GetLive();
      CxM_Lte.grant.e[0] = {now - 1000, now + 100000, 0x1};
      CxM_Lte.grant.wr = 1;
      DALSYS_SyncEnter(CxM_State.timingMutex);
      e.call();
      locked = oru_ints_are_locked();
      DALSYS_SyncLeave(CxM_State.timingMutex);
      clear_queues();
    });
    EXPECT_NE(locked, 0u);
  }
}

// The power step: gain x (off - on - epsilon) in hundredths, limited to the maximum step
// above and to -100 below; the power then kept between its minimum and maximum, and the
// new power in dBm as (p + 1) x 41943 >> 22.
FW_TEST(CxmLte, ThePowerStepIsLimitedAndThePowerKeptInItsRange) {
  LteRig rig(chip);
  struct Row {
    const char* what;
    uint16_t gain, epsilon, last, min, max;
    int32_t off, on;
    int32_t step;
    uint16_t power, dbm;
  } rows[] = {
      {"step -101 raised to -100", 1, 10100, 1000, 100, 2100, 0, 0, -100, 1100, 11},
      {"step -100 kept", 1, 10000, 1000, 100, 2100, 0, 0, -100, 1100, 11},
      {"step -99 kept", 1, 9900, 1000, 100, 2100, 0, 0, -99, 1099, 10},
      {"step above the maximum", 50, 100, 2100, 100, 2100, 30, 10, 700, 1400, 14},
      {"step below the maximum", 50, 100, 2100, 100, 2100, 24, 10, 650, 1450, 14},
      {"power below the minimum", 50, 100, 500, 100, 2100, 30, 20, 450, 100, 1},
      {"power above the maximum", 5, 0, 2100, 100, 2100, 10, 20, -50, 2100, 21},
      {"power at 1999", 1, 0, 2000, 100, 2100, 11, 10, 1, 1999, 19},
  };
  for (const Row& r : rows) {
    rig.run([&] {
      CxM_CP_LTE_WLAN_Power_Backoff_Init();
      auto& S = CxM_Lte.sinr;
      S.gain = r.gain;
      S.epsilon = r.epsilon;
      S.lastPower = r.last;
      S.minPower = r.min;
      S.maxPower = r.max;
      S.offAvg = r.off;
      S.onAvg = r.on;
      S.notices = static_cast<uint16_t>(S.period - 1);
      auto rec = notice(1);
      CxM_LTE_SinrPowerBackoff(&rec);
    });
    EXPECT_EQ(CxM_Lte.sinr.lastStep, r.step) << r.what;
    EXPECT_EQ(CxM_Lte.sinr.lastPower, r.power) << r.what;
    EXPECT_EQ(CxM_Lte.sinr.newPower, r.dbm) << r.what;
    EXPECT_EQ(CxM_Lte.sinr.notices, 0u) << r.what;
  }
}

// The start values of the back-off.
FW_TEST(CxmLte, TheBackoffStartsFromItsStatedValues) {
  LteRig rig(chip);
  rig.run([] {
    CxM_Lte.sinr = {};
    CxM_Lte.sinr.measuring = CxM_Lte.sinr.onRem = CxM_Lte.sinr.offRem = 7;
    CxM_CP_LTE_WLAN_Power_Backoff_Init();
  });
  const CxM_LteSinr& S = CxM_Lte.sinr;
  EXPECT_EQ(S.blackoutMode, 1);
  EXPECT_EQ(S.measuring, 0);
  EXPECT_EQ(S.frame, 0u);
  EXPECT_EQ(S.period, 2000u);
  EXPECT_EQ(S.onRem, 0);
  EXPECT_EQ(S.offRem, 0);
  EXPECT_EQ(S.onAvg, 10);
  EXPECT_EQ(S.offAvg, 10);
  EXPECT_EQ(S.wOff, 50u);
  EXPECT_EQ(S.wOn, 2u);
  EXPECT_EQ(S.gain, 50u);
  EXPECT_EQ(S.epsilon, 100u);
  EXPECT_EQ(S.maxStep, 700u);
  EXPECT_EQ(S.newPower, 21u);
  EXPECT_EQ(S.lastPower, 2100u);
  EXPECT_EQ(S.minPower, 100u);
  EXPECT_EQ(S.maxPower, 2100u);
}

// The blackout's frame counter: long blackouts pick subframe 1 at frame 0 and 6 at
// frame 200 and wrap at 400; short ones schedule at frames 0 and 2 and wrap at 4.
FW_TEST(CxmLte, TheBlackoutFrameCounterPicksItsFramesAndWraps) {
  LteRig rig(chip);
  struct Row {
    uint8_t mode;
    uint16_t frame;
    bool schedules;
    uint16_t frame_after;
    uint8_t tag;  // after a schedule
  } rows[] = {
      {1, 0, true, 1, 0},      {1, 200, true, 201, 5}, {1, 1, false, 2, 0},  {1, 199, false, 200, 0},
      {1, 399, false, 0, 0},   {1, 398, false, 399, 0}, {0, 0, true, 1, 0},  {0, 2, true, 3, 5},
      {0, 1, false, 2, 0},     {0, 3, false, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << int{r.mode} << " frame " << r.frame);
    static uint8_t tag, measuring, expected;
    static uint16_t frame;
    static bool armed;
    rig.run([&] {
      LteRig::establish(CXM_LTE_FRAME / 2);
      CxM_CP_LTE_WLAN_Power_Backoff_Init();
      auto& S = CxM_Lte.sinr;
      S.blackoutMode = r.mode;
      S.frame = r.frame;
      S.tag = 9;
      S.ringIdx = 3;
      S.offExpected = 0;
      CxM_TIMER_StopByCallback(CxM_LTE_SinrBlockTimerCb);
      CxM_MSG_WLAN_Block_SINR_Measurement(0);
      tag = S.tag;
      frame = S.frame;
      measuring = S.measuring;
      expected = S.offExpected;
      armed = (in_dword(0xfb208024) & 0x7) != 0;
      CxM_TIMER_StopByCallback(CxM_LTE_SinrBlockTimerCb);
    });
    EXPECT_EQ(frame, r.frame_after);
    EXPECT_EQ(tag, r.schedules ? r.tag : 9);
    EXPECT_EQ(measuring, r.schedules && r.mode == 1 ? 1 : 0);
    EXPECT_EQ(expected, r.schedules && r.mode == 0 ? 1 : 0);
    EXPECT_TRUE(armed || !r.schedules);
  }
}

// A short blackout's second schedule blocks at DL + 105600 ticks.
FW_TEST(CxmLte, TheSecondShortBlackoutBlocksAtSubframeFiveAndAHalf) {
  LteRig rig(chip);
  static uint32_t dl;
  rig.run([] {
    LteRig::establish(CXM_LTE_FRAME / 2);
    CxM_CP_LTE_WLAN_Power_Backoff_Init();
    CxM_Lte.sinr.blackoutMode = 0;
    CxM_Lte.sinr.frame = 2;
    dl = CxM_Lte.frame[CxM_Lte.cur].dl;
    CxM_MSG_WLAN_Block_SINR_Measurement(0);
  });
  const std::string line = "Schedule BLOCK SF=5, CurTime = ";
  const std::string at = ", Block at " + std::to_string((dl + 105600) & CXM_LTE_TIME_MASK) + " ";
  EXPECT_TRUE(logged(line.c_str()));
  EXPECT_TRUE(logged(at.c_str())) << at;
}

// The block timer: blocking in mode 1 expects an off measurement, in mode 0 leaves the
// expectation as it is; unblocking ends a mode-1 measurement only.
FW_TEST(CxmLte, TheBlockTimerSetsTheExpectationAndEndsMeasuringInLongMode) {
  LteRig rig(chip);
  for (uint8_t mode : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "mode " << int{mode});
    static uint8_t expected, measuring;
    rig.run([mode] {
      auto& S = CxM_Lte.sinr;
      S.blackoutMode = mode;
      S.offExpected = 0;
      S.measuring = 1;
      CxM_LTE_SinrBlockTimerCb(1);
      expected = S.offExpected;
      CxM_TIMER_StopByCallback(CxM_LTE_SinrBlockTimerCb);
      CxM_LTE_SinrBlockTimerCb(0);
      measuring = S.measuring;
    });
    EXPECT_EQ(expected, mode == 1 ? 1 : 0);
    EXPECT_EQ(measuring, mode == 1 ? 0 : 1);
  }
}

// The control plane's mode update marks an update and asks for a policy check; a
// refused power constraint is logged; frame timing not in use is not taken.
FW_TEST(CxmLte, ModeUpdatePowerRefusalAndTimingNotInUse) {
  LteRig rig(chip);
  static uint32_t r[2];
  rig.run([] {
    CxM_State.lteUpdate = 0;
    const uint32_t update[2] = {CXM_MSG_LTE2CP_MODE_UPDATE, 4};
    r[0] = CxM_CP_ProcLteMessage(update);
  });
  EXPECT_FALSE(logged("Failed 0x"));
  rig.run([] {
    const uint32_t power[2] = {CXM_MSG_LTE2CP_WLAN_TX_PWR, 12};
    wlan().constraint_result = 0;  // accepted: nothing logged
    (void)CxM_CP_ProcLteMessage(power);
  });
  EXPECT_FALSE(logged("Failed 0x"));
  rig.run([] {
    const uint32_t power[2] = {CXM_MSG_LTE2CP_WLAN_TX_PWR, 12};
    wlan().constraint_result = 3;
    r[1] = CxM_CP_ProcLteMessage(power);
    wlan().constraint_result = 0;
  });
  EXPECT_EQ(r[0], 1u);
  EXPECT_EQ(CxM_State.lteUpdate, 1);
  EXPECT_EQ(r[1], 0u);
  EXPECT_TRUE(logged("coexWlanSetResetWlanTxPowerGlobalConstraint Failed 0x3"));
  rig.run([] {
    CxM_State.lteFlags &= ~CXM_LTE_TIMING_IN_USE;
    CxM_LTE_ResetFrameTiming();
    LteRig::establish(1000);
  });
  EXPECT_EQ(CxM_Lte.frame[CxM_Lte.cur].ul, 0u);
  EXPECT_FALSE(logged("[LTE Coex] First frame timing message."));
}

// An entry a frame from the stored start: a frame early is the same frame for a
// subframe of the second half while the last notice was in the first (moved on by
// 10 ms); a frame late is the same frame for a first-half subframe after a
// second-half notice (moved back); otherwise an early start stays as given and a late
// one resynchronises.
FW_TEST(CxmLte, AStartAFrameAwayMovesByTheHalvesOfTheSubframes) {
  LteRig rig(chip);
  rig.timing();
  const uint32_t t = CxM_Lte.frame[CxM_Lte.cur].ul;
  struct Row {
    int frames;  // -1 early, +1 late
    uint8_t sf, last;
    int result;  // the stored start after: 0 t, -1 a frame early, 2 reset
  } rows[] = {{-1, 6, 5, 0}, {-1, 9, 0, 0}, {-1, 5, 5, -1}, {-1, 6, 6, -1},
              {1, 5, 6, 0},  {1, 0, 9, 0},  {1, 6, 6, 2},   {1, 5, 5, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.frames < 0 ? "early" : "late") << " sf " << int{r.sf} << " last "
                                    << int{r.last});
    static uint32_t ul, dl;
    rig.run([&] {
      CxM_Lte.frame[CxM_Lte.cur] = {t, t};
      CxM_Lte.lastSf = r.last;
      lte_ml1_cxm_frame_timing_ind_msg m = {};
      m.count = 1;
      uint32_t at = (t + static_cast<uint32_t>(r.frames) * CXM_LTE_FRAME + r.sf * uint32_t{CXM_LTE_SUBFRAME}) &
                    CXM_LTE_TIME_MASK;
      m.entries[0] = {1, r.sf, at, r.sf, at};
      CxM_LTE_FrameTimingHandler(&m);
      ul = CxM_Lte.frame[CxM_Lte.cur].ul;
      dl = CxM_Lte.frame[CxM_Lte.cur].dl;
    });
    const uint32_t want = r.result == 2 ? 0 : (t + static_cast<uint32_t>(r.result) * CXM_LTE_FRAME) & CXM_LTE_TIME_MASK;
    EXPECT_EQ(ul, want);
    EXPECT_EQ(dl, want);
  }
}

// The on average keeps hundredths: 98 x 10 + 2 x 60 + (98 x 50) / 100 = 1149, so
// 11 dB and 49 hundredths.
FW_TEST(CxmLte, TheOnAverageCarriesItsRemainder) {
  LteRig rig(chip);
  rig.run([] {
    CxM_CP_LTE_WLAN_Power_Backoff_Init();
    auto& S = CxM_Lte.sinr;
    S.onAvg = 10;
    S.onRem = 50;
    auto rec = notice(1);
    rec.sinr_valid = 1;
    rec.sinr = {1, 0, 60};
    CxM_LTE_SinrPowerBackoff(&rec);
  });
  EXPECT_EQ(CxM_Lte.sinr.onAvg, 11);
  EXPECT_EQ(CxM_Lte.sinr.onRem, 49);
  EXPECT_EQ(CxM_Lte.sinr.onCount, 1u);
}

// A subframe-0 notice schedules the next blackout only with the SINR feature in mode
// 0; a duty-cycle message takes one pending message off and logs the mode.
FW_TEST(CxmLte, ASubframeZeroNoticeSchedulesBlackoutsOnlyWithTheSinrFeature) {
  LteRig rig(chip);
  rig.timing(CXM_LTE_FRAME / 2);
  for (bool sinr : {false, true}) {
    SCOPED_TRACE(testing::Message() << "sinr " << sinr);
    static uint16_t frame;
    rig.run([sinr] {
      CxM_CP_LTE_WLAN_Power_Backoff_Init();
      CxM_Lte.sinr.blackoutMode = 1;
      CxM_Lte.sinr.frame = 5;
      if (sinr)
        CxM_State.wwanFeature |= CXM_FEATURE_SINR;
      else
        CxM_State.wwanFeature &= static_cast<uint16_t>(~CXM_FEATURE_SINR);
      auto rec = notice(0);
      CxM_LTE_NotifyEventHandler(&rec);
      frame = CxM_Lte.sinr.frame;
    });
    EXPECT_EQ(frame, sinr ? 6 : 5);
  }
  static uint8_t pending;
  rig.run([] {
    CxM_Lte.dutyPending = 2;
    const uint32_t duty[2] = {CXM_MSG_LTE2CP_DUTY_CYCLE, 12};
    (void)CxM_CP_ProcLteMessage(duty);
    pending = CxM_Lte.dutyPending;
  });
  EXPECT_EQ(pending, 1);
  EXPECT_TRUE(logged("[LTE Coex] LTE duty cycle = 12, high duty = 0, TDM = 0"));
}

// Forced time division from the SINR back-off: only at the minimum power, with the
// step above epsilon + 3 and a Bluetooth link of profile bit 0x200 or 0x4.
FW_TEST(CxmLte, ForcedTimeDivisionNeedsAStepAboveEpsilonPlusThreeAndAProfile) {
  LteRig rig(chip);
  struct Row {
    int32_t off;  // step = off - 1 (gain 1, epsilon 100, on 0)
    uint8_t profile;
    bool forced;
  } rows[] = {{105, 0x4, true}, {104, 0x4, false}, {105, 0x0, false}, {105, 0x1, false},
              {105, 0x2, false}, {200, 0x4, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "step " << r.off - 1 << " profile 0x" << std::hex << int{r.profile});
    static bool forced;
    rig.run([&] {
      // In conflict with the modem and its activation outstanding, so that the policy
      // check the mode update brings keeps the forced mode.
      CxM_State.victimValid = 0;
      CxM_Lte.victim.bits = CXM_VICTIM_CONFLICT;
      CxM_State.lteFlags = (CxM_State.lteFlags | CXM_LTE_READ_PENDING) & ~(CXM_LTE_TIMING_IN_USE | CXM_LTE_MODE_MASK);
      CxM_CP_LTE_WLAN_Power_Backoff_Init();
      auto& S = CxM_Lte.sinr;
      S.gain = 1;
      S.epsilon = 100;
      S.offAvg = r.off;
      S.onAvg = 0;
      S.lastPower = S.minPower;
      S.notices = static_cast<uint16_t>(S.period - 1);
      CxM_State.acl[0].handle = 1;
      CxM_State.acl[0].profile = r.profile;
      auto rec = notice(1);
      CxM_LTE_SinrPowerBackoff(&rec);
      forced = (CxM_State.lteFlags & CXM_LTE_MODE_MASK) == CXM_LTE_MODE_FORCED_TDM;
      CxM_State.lteFlags &= ~CXM_LTE_MODE_MASK;
    });
    EXPECT_EQ(forced, r.forced);
  }
  // The links' profile byte has no bit 0x200: the line never tells of one.
  EXPECT_TRUE(logged("epsilon = 100, p2pc = 0"));
  EXPECT_FALSE(logged("p2pc = 1"));
}
