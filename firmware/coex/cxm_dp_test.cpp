// The Bluetooth data plane answered in the Bluetooth double's interrupt context,
// the TDD frame-sync capture, and the multi-channel contexts.
#include <gtest/gtest.h>

#include "cxm_test_support.h"
#include "firmware_test.h"

using namespace cxm_test;

namespace {

constexpr uint64_t kMs = 19200;

// Both radios registered, an ACL link (handle 1) in sniff with a 50 ms interval (not HDC).
void link_in_sniff(Rig& rig) {
  rig.register_both();
  rig.bt_post([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 1, 2, 3); });
  rig.bt_post([] { CxM_MSG_BT2CP_Sniff(1, 160, 4, 1, 0); });
}

}  // namespace

FW_TEST(CxmDataPlane, TheChecksFollowTheSettingTheIntervalStateAndTheThreshold) {
  Rig rig(chip);
  link_in_sniff(rig);
  struct Case {
    const char* what;
    uint8_t btc, state, threshold;
    uint32_t bt_extra;
    uint8_t guard;
    uint32_t priority, type, handle, rx, allowed;
  };
  const Case cases[] = {
      {"type 23 passes any threshold (priority test)", 3, 0, 8, 0, 0, 0, 23, 1, 2, 1},
      {"below the threshold", 3, 0, 8, 0, 0, 2, 1, 1, 0, 0},
      {"at the threshold", 3, 0, 8, 0, 0, 8, 1, 1, 0, 1},
      {"beacon guard", 3, 0, 0, 0, 1, 8, 1, 1, 0, 0},
      {"beacon guard, receive side", 3, 0, 0, 0, 1, 8, 1, 1, 1, 0},
      {"BTC 5, state 1, non-HDC sniff link, type 3", 5, 1, 3, 0, 0, 0, 3, 1, 0, 1},
      {"BTC 7, state 1, non-HDC sniff link, type 3", 7, 1, 8, 0, 0, 0, 3, 1, 1, 1},
      {"BTC 5, state 1, type 3 of a link not in sniff", 5, 1, 3, 0, 0, 0, 3, 9, 0, 0},
      {"BTC 5, state 0, type 3", 5, 0, 3, 0, 0, 0, 3, 1, 0, 0},
      {"BTC 16, state 1, type 16", 16, 1, 3, 0, 0, 0, 16, 1, 0, 1},
      {"BTC 16, state 1, type 18", 16, 1, 3, 0, 0, 0, 18, 1, 1, 1},
      {"BTC 16, state 1, type 10", 16, 1, 3, 0, 0, 0, 10, 1, 0, 1},
      {"BTC 16, state 1, type 12", 16, 1, 3, 0, 0, 0, 12, 1, 0, 1},
      {"BTC 16, state 1, type 13", 16, 1, 3, 0, 0, 0, 13, 1, 0, 0},
      {"BTC 16, state 0, type 16", 16, 0, 3, 0, 0, 0, 16, 1, 0, 0},
      {"HDC sniff, state 1, type 4", 5, 1, 3, BT_HDC, 0, 8, 4, 1, 0, 0},
      {"HDC sniff, state 1, type 4, receive side", 5, 1, 3, BT_HDC, 0, 8, 4, 1, 1, 0},
      {"HDC sniff, state 0, type 4", 5, 0, 0, BT_HDC, 0, 8, 4, 1, 0, 1},
      {"HDC sniff, state 1, type 5", 5, 1, 3, BT_HDC, 0, 8, 5, 1, 0, 1},
  };
  const uint32_t base_bt = CxM_State.btState;
  for (const Case& k : cases) {
    uint32_t got = 9;
    rig.bt_isr_within([&] {
      CxM_State.policy.curBtc = k.btc;
      CxM_IntervalInfo.state = k.state;
      CxM_State.policy.threshold = k.threshold;
      CxM_State.btState = base_bt | k.bt_extra;
      CxM_WlanAux.beaconGuard = k.guard;
      if (k.rx == 2) got = CxM_DP_btCheckPriority(k.handle, k.priority, k.type);
      else if (k.rx == 1) got = CxM_DP_btCheckRxActivityAllowed(k.priority, k.type, k.handle);
      else got = CxM_DP_btCheckActivityAllowed(k.priority, k.type, 0, k.handle);
    }, 10);
    EXPECT_EQ(got, k.allowed) << k.what;
  }
}

FW_TEST(CxmDataPlane, LinkCriticalActivityCountsInTheSettingsOwnShare) {
  Rig rig(chip);
  link_in_sniff(rig);
  bt().critical = 1;
  struct Case {
    uint8_t btc, state;
    uint32_t recovery, in_wlan, in_bt;
  };
  // BTC 5 counts inside WLAN's share (state 1) outside recovery; BTC 7 inside
  // Bluetooth's (state 0) in recovery; the other combinations count nothing.
  const Case cases[] = {{5, 1, 0, 1, 0}, {5, 1, BT_RECOVERY, 0, 0}, {5, 0, 0, 0, 0},
                        {7, 0, BT_RECOVERY, 0, 1}, {7, 0, 0, 0, 0},  {7, 1, BT_RECOVERY, 0, 0}};
  for (const Case& k : cases) {
    rig.bt_isr_within([&] {
      CxM_IntervalStats.usageInWlan = CxM_IntervalStats.usageInBt = 0;
      CxM_State.policy.curBtc = k.btc;
      CxM_IntervalInfo.state = k.state;
      CxM_State.policy.threshold = 0;
      CxM_State.btState = (CxM_State.btState & ~BT_RECOVERY) | k.recovery;
      (void)CxM_DP_btCheckActivityAllowed(4, 1, 0, 1);
    }, 10);
    EXPECT_EQ(CxM_IntervalStats.usageInWlan, k.in_wlan) << int(k.btc) << " " << int(k.state);
    EXPECT_EQ(CxM_IntervalStats.usageInBt, k.in_bt) << int(k.btc) << " " << int(k.state);
  }
}

FW_TEST(CxmDataPlane, WithARadioUnregisteredEverythingIsAllowed) {
  Rig rig(chip);
  rig.register_bt();
  uint32_t tx = 0, rx = 0;
  rig.bt_isr_within([&] {
    CxM_State.policy.threshold = 8;
    CxM_WlanAux.beaconGuard = 1;
    tx = CxM_DP_btCheckActivityAllowed(0, 1, 10, 1);
    rx = CxM_DP_btCheckRxActivityAllowed(0, 1, 1);
  }, 10);
  EXPECT_EQ(tx, 1u);
  EXPECT_EQ(rx, 1u);
}

FW_TEST(CxmDataPlane, EventCountersAndTheScanStartGuard) {
  Rig rig(chip);
  rig.register_both();
  chip.run_for(60 * kMs);
  rig.bt_isr_within([] {
    for (uint32_t i : {0u, 15u, 16u, 20u, 1000u}) CxM_DP_btCountEvent(i);
  }, 10);
  EXPECT_EQ(CxM_State.counters[0], 1u);
  EXPECT_EQ(CxM_State.counters[15], 1u);
  EXPECT_EQ(CxM_State.counters[16], 3u);  // 16, 20 and 1000 all count in the seventeenth

  auto scan = [&](uint32_t on) { rig.bt_isr_within([on] { CxM_MSG_BT2CP_Event(0x10000, on, 0, 16, 0); }, 10); };
  scan(1);
  const uint32_t first = CxM_BtScanTiming.nextEnd;
  EXPECT_NE(first, 0u);
  EXPECT_TRUE(CxM_State.btState & BT_SCAN);
  scan(0);
  chip.run_for(14 * kMs);
  scan(1);  // 14 ms after the end: within the post-scan guard, not recorded
  EXPECT_EQ(CxM_BtScanTiming.nextEnd, first);
  scan(0);
  chip.run_for(16 * kMs);
  scan(1);  // 16 ms after: a new scan
  EXPECT_NE(CxM_BtScanTiming.nextEnd, first);
  EXPECT_EQ(CxM_BtScanTiming.preStart, CxM_BtScanTiming.nextEnd - 0xea600u / 2);
  EXPECT_TRUE(logged("[BT scan] CxM_MSG_BT2CP_Event() BT scan starting"));
}

// BTC 17 is never produced by the policy: the test sets it.
FW_TEST(CxmDataPlane, AnEnhancedA2dpBurstGivesWlanOrBluetoothTheTimeBeforeIt) {
  Rig rig(chip);
  rig.register_both();
  bt().link_offset[1] = 1000;
  bt().frozen = true;
  rig.bt_post([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 1, 2, 3); });
  struct Case {
    uint32_t half_slots;
    uint8_t type, owner;
    uint32_t duration;
  };
  // 16 half slots are 5000 us: WLAN's part without end; 32 are 10000: a Bluetooth
  // part of 10000 - 1500.
  for (Case k : {Case{16, 21, CXM_OWNER_WLAN, 0}, Case{32, 20, CXM_OWNER_BT, 8500}}) {
    rig.bt_isr_within([&] {
      CxM_State.policy.curBtc = 17;
      CxM_DP_btEnhA2dpSchedule(1, 1000 + k.half_slots, 4);
    }, 10);
    EXPECT_EQ(CxM_IntervalInfo.d.type, k.type) << k.half_slots;
    EXPECT_EQ(CxM_IntervalInfo.d.owner, k.owner) << k.half_slots;
    EXPECT_EQ(CxM_IntervalInfo.d.duration, k.duration) << k.half_slots;
  }
  EXPECT_EQ(CxM_IntervalInfo.d.grant, 1);
}

// --- TDD frame sync ----------------------------------------------------------------------
FW_TEST(CxmTdd, TheCaptureDerivesTheFrameTimesAndRefusesAMisalignedFrame) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] {
    CxM_State.tddIndex = 0;
    CxM_LTE_FrameSyncCapture(100000, 0, 200000);
    const auto& r = CxM_TddFrameTiming;
    EXPECT_EQ(r.ulEnd, 100000u + 96000u);  // configuration 0: (4 + 1) subframes
    EXPECT_EQ(r.dlStart, 200000u + 96000u);
    EXPECT_EQ(r.midPoint, 196000u + 50000u);
    // The first capture after a reset takes c - DL.
    EXPECT_EQ(r.refToCxm, static_cast<int32_t>(r.capturedCount - r.dlTime));

    const CxM_TddFrameTimingType before = r;
    CxM_LTE_FrameSyncCapture(300000, 0, 200000);  // downlink start before the uplink end
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
  });
  EXPECT_TRUE(logged("Clock Alignment Error, DL_StartTime < UL_EndTime"));
  EXPECT_TRUE(called(bt_calls(), "LTE_SetFrameSyncCapture(1)"));
}

FW_TEST(CxmTdd, BandLevelsAreLookedUpInMegahertz) {
  const std::pair<uint32_t, int32_t> cases[] = {
      {2385000, -10}, {2380000, 0}, {2300000, 10}, {2300001, 10}, {2395000, -20}, {2450000, 10}, {2600000, 10},
      {0, 10}, {1000, 10}, {1999, 10}};
  for (auto [khz, level] : cases) EXPECT_EQ(CxM_DP_lteBandLevel(khz), level) << khz;
  (void)chip;
}

// The Bluetooth double drives the simulation every 10 ms across the 22-bit wrap
// of the LTE timeline; the reference offset stays exact through the frame whose
// captured count has wrapped while its downlink time has not.
FW_TEST(CxmTdd, TheSimulatedFrameSyncCorrectsARolloverExactly) {
  Rig rig(chip);
  rig.register_both();
  chip.set_coex_clock(0x400000 - 2 * 192000 + 1000);  // the third capture falls just past the wrap
  rig.bt_isr_within([] { CxM_LTE_SimFrameSync(1); }, 10000);
  EXPECT_EQ(CxM_State.tddIndex, 1);
  EXPECT_EQ(CxM_State.lteUlFreqKhz, 2380000u);
  // c - DL: the simulated downlink's 10 ticks and the 2 us read of the capture.
  EXPECT_EQ(CxM_TddFrameTiming.refToCxm, 76800 + 10 + 38);
  rig.bt_isr_within([] { CxM_LTE_SimFrameSync(0); }, 10000);
  // Without the simulation's own read the capture comes 2 us earlier in each frame.
  const int32_t ref = CxM_TddFrameTiming.refToCxm;
  EXPECT_EQ(ref, 76800 + 10);
  uint32_t corrected = 0;
  for (int i = 0; i < 30; ++i) {
    rig.bt_isr_within([] { CxM_LTE_SimFrameSync(0); }, 10000);
    corrected += CxM_TddFrameTiming.cxmRollFlag;
    EXPECT_EQ(CxM_TddFrameTiming.refToCxm, ref) << i;
  }
  EXPECT_GE(corrected, 1u);
  EXPECT_TRUE(logged("RollOver Mismatch detected"));
  EXPECT_FALSE(logged("RollOver Can't be corrected"));
}

// Configuration 6 with an SCO link of 3750 us takes both frame edges 9 subframes in;
// any other configuration, interval or a link that is not SCO keeps the row's edges.
FW_TEST(CxmTdd, ConfigurationSixWithA3750UsScoLinkMovesBothEdgesNineSubframesIn) {
  Rig rig(chip);
  rig.register_both();
  struct Row {
    uint8_t cfg;
    bool sco;
    uint32_t interval_us, ul_end, dl_start;  // offsets from UL and DL
  } rows[] = {
      {6, true, 3750, 172800, 172800}, {6, true, 7500, 96000, 96000}, {6, false, 3750, 96000, 96000},
      {1, true, 3750, 76800, 76800},   {2, false, 0, 57600, 57600},
  };
  for (const Row& w : rows) {
    CxM_TddFrameTimingType r{};
    rig.run([&] {
      CxM_TddFrameTiming = {};
      const uint32_t bt = CxM_State.btState, interval = CxM_State.sco.intervalUs;
      CxM_State.tddIndex = w.cfg;
      CxM_State.btState = w.sco ? (bt | BT_SCO) : (bt & ~BT_SCO);
      CxM_State.sco.intervalUs = w.interval_us;
      CxM_LTE_FrameSyncCapture(100000, 0, 200000);
      r = CxM_TddFrameTiming;
      CxM_State.btState = bt;
      CxM_State.sco.intervalUs = interval;
    });
    EXPECT_EQ(r.ulEnd, 100000u + w.ul_end) << int{w.cfg} << " " << w.sco << " " << w.interval_us;
    EXPECT_EQ(r.dlStart, 200000u + w.dl_start) << int{w.cfg} << " " << w.sco << " " << w.interval_us;
  }
}

// A captured count below the stored one is a rollover; an equal one is not.
FW_TEST(CxmTdd, OnlyACountBelowTheStoredOneIsARollover) {
  Rig rig(chip);
  rig.register_both();
  for (int32_t ahead : {-1, 0, 1}) {
    uint32_t rolls = 0;
    rig.run([&] {
      CxM_TddFrameTiming = {};
      CxM_State.tddIndex = 0;
      // The capture reads the clock once, one 2 us (38-tick) latched read after ours.
      const uint64_t c = (CxM_CLOCK_Get() + 38) & 0x3fffff;
      CxM_TddFrameTiming.capturedCount = static_cast<uint64_t>(static_cast<int64_t>(c) + ahead);
      CxM_TddFrameTiming.dlTime = 200000;
      CxM_TddFrameTiming.refToCxm = 5;
      CxM_LTE_FrameSyncCapture(100000, 0, 200000);
      rolls = CxM_TddFrameTiming.cxmRolls;
    });
    EXPECT_EQ(rolls, ahead > 0 ? 1u : 0u) << "stored count " << ahead << " from the captured one";
  }
}

// A simulated reset places the uplink 400 and the downlink 10 ticks before
// four subframes back (configuration 1); each later call moves both one frame on.
FW_TEST(CxmTdd, TheSimulatedFrameStartsTheUplink390TicksBeforeTheDownlink) {
  Rig rig(chip);
  rig.register_both();
  uint32_t ul = 0, dl = 0, ul2 = 0, dl2 = 0;
  rig.bt_isr_within([&] {
    CxM_LTE_SimFrameSync(1);
    ul = CxM_State.simUlTime;
    dl = CxM_State.simDlTime;
    CxM_LTE_SimFrameSync(0);
    ul2 = CxM_State.simUlTime;
    dl2 = CxM_State.simDlTime;
  }, 10000);
  EXPECT_EQ((dl - ul) & 0x3fffff, 390u);
  EXPECT_EQ((ul2 - ul) & 0x3fffff, 192000u);
  EXPECT_EQ((dl2 - dl) & 0x3fffff, 192000u);
}

// --- Multi-channel concurrency ----------------------------------------------------------
namespace {
// Session 0 a station on channel 6, session 1 a GO on channel 36, Bluetooth paging: BTC 13.
void mcc_setting(Rig& rig) {
  rig.register_both();
  rig.run([] { (void)CxM_MSG_WLAN2CP_WlanChannel(6); });
  for (uint32_t e : {0u, 2u, 15u}) rig.run([e] { (void)CxM_MSG_WLAN2CP_Event(e, 0); });
  rig.run([] { (void)CxM_MSG_WLAN2CP_WlanChannel(36); });
  rig.run([] { (void)CxM_MSG_WLAN2CP_Event(11, 1); });
  rig.bt_post([] { CxM_MSG_BT2CP_Page(1); });
  ASSERT_TRUE(CxM_CP_IsMcc());
  ASSERT_EQ(CxM_State.policy.curBtc, 13);
}
}  // namespace

FW_TEST(CxmMcc, ContextFiveAlternatesThe24GhzShareWhileBluetoothPages) {
  Rig rig(chip);
  mcc_setting(rig);
  std::vector<std::string> pm;
  for (int i = 0; i < 4; ++i) {
    size_t from = wlan_calls().size();
    rig.wlan_post([] { CxM_DP_wlanMccInd(0, 1, 0); });  // now on 36, the peer (session 0) on 6
    chip.run_for(1 * kMs);
    EXPECT_EQ(CxM_WlanSession.mccContext, 5);
    for (size_t j = from; j < wlan_calls().size(); ++j)
      if (wlan_calls()[j].rfind("coexWlanChangePmControlSetting", 0) == 0) pm.push_back(wlan_calls()[j]);
  }
  EXPECT_EQ(pm, (std::vector<std::string>{"coexWlanChangePmControlSetting(1,1)", "coexWlanChangePmControlSetting(0,1)",
                                          "coexWlanChangePmControlSetting(1,1)", "coexWlanChangePmControlSetting(0,1)"}));
  EXPECT_TRUE(called(wlan_calls(), "coexWlanChangeThreeWireSetting(1,1,0)"));
}

FW_TEST(CxmMcc, ContextsSevenToTenOnlyLog) {
  Rig rig(chip);
  mcc_setting(rig);
  size_t from = wlan_calls().size();
  uint8_t threshold = CxM_State.policy.threshold;
  rig.wlan_post([] { CxM_DP_wlanMccInd(2, 1, 5000); });
  chip.run_for(1 * kMs);
  EXPECT_EQ(CxM_WlanSession.mccContext, 9);  // type 2, current 5 GHz, peer 2.4 GHz
  EXPECT_TRUE(logged("CxM_Interval_Mcc_Interval_Setup: context (9)"));
  for (size_t j = from; j < wlan_calls().size(); ++j)
    EXPECT_EQ(wlan_calls()[j].find("coexWlanChange"), std::string::npos) << wlan_calls()[j];
  EXPECT_EQ(CxM_State.policy.threshold, threshold);
}

FW_TEST(CxmMcc, Channel14CountsAs24GhzAnd15As5Ghz) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    uint16_t type, current, peer, context;
  };
  const Case cases[] = {{0, 14, 6, 3}, {0, 15, 6, 5}, {0, 14, 15, 4}, {0, 15, 15, 6},
                        {2, 14, 14, 7}, {2, 15, 14, 9}, {1, 36, 14, 1}, {1, 36, 15, 2}};
  for (const Case& k : cases) {
    rig.run([&] {
      auto& ws = CxM_WlanSession;
      ws.mccType = k.type;
      ws.mccSession = 1;
      ws.channel = k.current;
      ws.sessionChannel[0] = k.peer;  // the peer of session 1
      ws.mccResolved = 0;
      CxM_INTERVAL_mcc_ResolveContext();
      EXPECT_EQ(ws.mccContext, k.context) << k.type << " " << k.current << " " << k.peer;
      ws.mccContext = 77;
      CxM_INTERVAL_mcc_ResolveContext();  // resolved once per indication
      EXPECT_EQ(ws.mccContext, 77);
    });
  }
}

FW_TEST(CxmMcc, TheGuidanceIsZeroDuringDhcpAndSentOnceAfter) {
  Rig rig(chip);
  mcc_setting(rig);
  rig.run([] { (void)CxM_MSG_WLAN2CP_Event(16, 1); });  // the GO's session in DHCP
  ASSERT_TRUE(CxM_WlanSession.state[1] & W_DHCP);
  auto context1 = [&] {
    rig.wlan_post([] { CxM_DP_wlanMccInd(1, 1, 0); });  // type 1, the peer on 2.4 GHz
    chip.run_for(1 * kMs);
    EXPECT_EQ(CxM_WlanSession.mccContext, 1);
  };
  auto sent = [] { return count(wlan_calls(), "coexWlanMccCoexSchedGuidance("); };
  uint32_t base = sent();
  context1();
  context1();
  EXPECT_EQ(sent(), base);  // all zero, as stored: nothing to send
  EXPECT_EQ(CxM_MccGuidance.flag, 0);
  rig.run([] { (void)CxM_MSG_WLAN2CP_Event(15, 1); });  // DHCP done
  context1();
  context1();
  EXPECT_EQ(sent(), base + 1);
  EXPECT_TRUE(called(wlan_calls(), "coexWlanMccCoexSchedGuidance(45000,135000,2,1)"));
}

// BTC 16 (a BLE connection, no other Bluetooth demand): the BLE chain runs, and
// the Bluetooth double's data start (through the type-22 priority test) and data
// done re-anchor the link.
FW_TEST(CxmDataPlane, BleDataStartAndDoneReanchorTheBleChain) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] { (void)CxM_MSG_WLAN2CP_WlanChannel(6); });
  for (uint32_t e : {0u, 2u, 15u}) rig.run([e] { (void)CxM_MSG_WLAN2CP_Event(e, 0); });
  rig.bt_post([] { CxM_MSG_BT2CP_LEConnectStart(7, 40, 0, 0); });  // 50 ms interval
  ASSERT_EQ(CxM_State.policy.curBtc, 16);
  chip.run_for(200 * kMs);
  EXPECT_EQ(CxM_IntervalInfo.d.type, 19);
  EXPECT_NE(in_dword(0xfb208024) & 0x7, 0u);  // the chain keeps a timer armed
  const uint32_t i = CxM_BLE_FindLink(7);
  ASSERT_LT(i, 7u);
  uint32_t before = CxM_State.ble[i].lastDataStart, allowed = 0;
  rig.bt_isr_within([&] {
    CXM_DP_bleDataDone(7);
    allowed = CxM_DP_btCheckPriorityEx(7, 8, 22);
  }, 10);
  EXPECT_EQ(allowed, 1u);
  EXPECT_NE(CxM_State.ble[i].lastDataStart, before);
  EXPECT_EQ(CxM_State.ble[i].nextAnchor - CxM_State.ble[i].lastDataStart, cxm_us_to_ticks(50000));
}

// The link parameters land in the link's own entry; an unknown handle or handle
// 0 keeps only the flag.
FW_TEST(CxmDataPlane, LinkParametersAreStoredForAKnownLinkOnly) {
  Rig rig(chip);
  rig.register_both();
  rig.bt_post([] { CxM_MSG_BT2CP_ACLConnection(3, 0, 0, 1, 2, 3); });
  uint8_t i = 0xff;
  rig.bt_isr_within([&] {
    i = CxM_CP_FindAclEntry(3);
    CxM_DP_btUpdateLinkParams(1, 0, 0, 22, 11, 3);
    CxM_DP_btUpdateLinkParams(2, 0, 0, 44, 33, 9);  // no such link
  }, 10);
  ASSERT_NE(i, 0xff);
  EXPECT_EQ(CxM_State.acl[i].linkParam[0], 11);
  EXPECT_EQ(CxM_State.acl[i].linkParam[1], 22);
  EXPECT_EQ(CxM_State.linkParamFlag, 2);
}

// The SCO protection covers the window plus one slot when the SCO link is
// protected (here: the configured flag, duration 17), else the fixed 1875 us.
FW_TEST(CxmDataPlane, TheScoProtectionLengthFollowsTheProtectionRule) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    uint32_t flag;
    uint16_t window;
    uint32_t expected;
  };
  for (const Case& c : {Case{1, 2500, 3125}, Case{1, 1250, 1875}, Case{0, 2500, 1875}, Case{2, 2500, 1875}}) {
    uint32_t got = 0;
    rig.run([&] {
      CxM_State.durations[17] = c.flag;
      CxM_State.sco.windowUs = c.window;
      got = CxM_DP_scoProtectLength();
    });
    EXPECT_EQ(got, c.expected) << "flag " << c.flag << " window " << c.window;
  }
}

// Context 4: threshold 0, the 3-wire mode 1 turned on (WLAN gets bytes 0, 0, 0),
// power-save control 0 with queue control 1.
FW_TEST(CxmMcc, ContextFourTurnsThreeWireModeOneOnAndOpensTheQueue) {
  Rig rig(chip);
  rig.register_both();
  wlan_calls().clear();
  bt_calls().clear();
  rig.run([] {
    CxM_State.policy.threshold = 5;
    CxM_WlanAux.mccState[0] = 0;
    CxM_INTERVAL_mcc_RunContextHandler(4, 0);
  });
  EXPECT_EQ(CxM_State.policy.threshold, 0);
  EXPECT_EQ(CxM_WlanAux.mccState[0], 1);
  EXPECT_TRUE(called(wlan_calls(), "coexWlanChangeThreeWireSetting(0,0,0)"));
  EXPECT_TRUE(called(bt_calls(), "ConfigCoex_helper(1)"));
  EXPECT_FALSE(called(bt_calls(), "ConfigCoex_helper(2)"));
  EXPECT_TRUE(called(wlan_calls(), "coexWlanChangeQueueControlSetting(1)"));
  size_t pm = 0;
  for (const std::string& c : wlan_calls()) pm += c.rfind("coexWlanChangePmControlSetting(0,", 0) == 0;
  EXPECT_EQ(pm, 1u);
}

namespace {

// The MCC context of each type by the current and the peer session's band (2.4 GHz
// below channel 15), computed once per indication; type 1 also names the governing
// session; another type or session leaves the context as it was.
FW_TEST(CxmMcc, TheContextOfEachTypeAndBandPair) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    uint16_t type, session, channel, peer_channel, resolved;
    uint16_t context, governing;
  } cases[] = {
      {0, 0, 6, 11, 0, 3, 9},   {0, 0, 14, 36, 0, 4, 9},  {0, 0, 36, 14, 0, 5, 9},  {0, 0, 15, 149, 0, 6, 9},
      {2, 0, 1, 6, 0, 7, 9},    {2, 1, 6, 36, 0, 8, 9},   {2, 0, 36, 6, 0, 9, 9},   {2, 1, 36, 40, 0, 10, 9},
      {1, 0, 36, 6, 0, 1, 0},   {1, 1, 6, 36, 0, 2, 1},   {3, 0, 6, 6, 0, 99, 9},   {0, 2, 6, 6, 0, 99, 9},
      {0, 0, 6, 6, 1, 99, 9},
  };
  for (const Case& c : cases) {
    rig.run([&] {
      auto& ws = CxM_WlanSession;
      ws.mccType = c.type;
      ws.mccSession = c.session;
      ws.channel = c.channel;
      ws.sessionChannel[0] = ws.sessionChannel[1] = 0;
      if (c.session < 2) ws.sessionChannel[1 - c.session] = c.peer_channel;
      ws.mccResolved = c.resolved;
      ws.mccContext = 99;
      ws.governing = 9;
      CxM_INTERVAL_mcc_ResolveContext();
    });
    SCOPED_TRACE(testing::Message() << "type " << c.type << " session " << c.session << " channels " << c.channel
                                    << "/" << c.peer_channel << " resolved " << c.resolved);
    EXPECT_EQ(CxM_WlanSession.mccContext, c.context);
    EXPECT_EQ(CxM_WlanSession.governing, c.governing);
    EXPECT_EQ(CxM_WlanSession.mccResolved, 1);
  }
}

// Stopping sends the all-zero guidance; the Bluetooth demand without set-up, page,
// inquiry or scan window is 2 for a link in sniff alone and 0 otherwise.
FW_TEST(CxmMcc, StopSendsZeroGuidanceAndTheDemandOfASniffLink) {
  Rig rig(chip);
  rig.register_both();
  wlan_calls().clear();
  uint32_t demand[3] = {9, 9, 9};
  rig.run([&] {
    CxM_MccGuidance.time24 = 45000;
    CxM_INTERVAL_mcc_Stop();
    CxM_State.btWindow.mode = 0;
    const uint32_t states[3] = {BT_SNIFF, BT_SNIFF | BT_ACL, 0};
    for (int i = 0; i < 3; ++i) {
      CxM_State.btState = states[i];
      demand[i] = CxM_INTERVAL_mcc_BtDemand();
    }
    CxM_State.btState = 0;
  });
  EXPECT_TRUE(called(wlan_calls(), "coexWlanMccCoexSchedGuidance(0,0,0,0)"));
  EXPECT_EQ(CxM_MccGuidance.time24, 0u);
  EXPECT_EQ(demand[0], 2u);
  EXPECT_EQ(demand[1], 0u);
  EXPECT_EQ(demand[2], 0u);
}

// Context 1 raises the threshold to 8 only while the 2.4 GHz policy byte is 0;
// context 2 lowers it to 0. Context 5 with a demand of 1 (paging, the alternation
// turning) closes the queue (power-save control 1, queue control 0); a demand of 2
// (a sniff link) opens it.
FW_TEST(CxmMcc, ContextsOneTwoAndFiveByThePolicyByte) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    uint32_t context;
    uint8_t policy;
    uint32_t threshold;
  } cases[] = {{1, 0, 8}, {1, 1, 0}, {1, 2, 0}, {2, 0, 0}, {11, 0, 5}, {3, 0, 5}};  // none past 10, none for 3
  for (const Case& c : cases) {
    rig.run([&] {
      CxM_State.policy.threshold = 5;
      CxM_MccAlternation.policy24 = c.policy;
      CxM_INTERVAL_mcc_RunContextHandler(c.context, 0);
    });
    EXPECT_EQ(CxM_State.policy.threshold, c.threshold) << c.context << " " << int(c.policy);
  }
  struct Demand {
    uint32_t btState;
    uint8_t policy;
    const char* queue;
  } demands[] = {{BT_PAGE, 1, "coexWlanChangeQueueControlSetting(0)"},
                 {BT_SNIFF, 2, "coexWlanChangeQueueControlSetting(1)"}};
  for (const Demand& d : demands) {
    wlan_calls().clear();
    rig.run([&] {
      CxM_INTERVAL_mcc_Init();  // state 0, both limits 1: the next turn gives 1
      CxM_State.btWindow.mode = 0;
      CxM_State.btState = d.btState;
      CxM_INTERVAL_mcc_RunContextHandler(5, 0);
      CxM_State.btState = 0;
    });
    EXPECT_EQ(CxM_MccAlternation.policy24, d.policy) << d.queue;
    EXPECT_TRUE(called(wlan_calls(), d.queue)) << d.queue;
  }
}

}  // namespace

FW_TEST(CxmTdd, BandTableEdgesAndTheDownlinkSubframesOfEachTddConfiguration) {
  Rig rig(chip);
  rig.register_both();
  // lower < f <= upper, in whole MHz; outside every band 10.
  const std::pair<uint32_t, int32_t> bands[] = {
      {2370999, 10}, {2371000, 0},    {2381000, -10}, {2390999, -10}, {2391000, -20}, {2400999, -20},
      {2401000, 10}, {2497000, 10},   {2690999, 10},  {1000, 10},     {0, 10},        {2691000, 10}};
  for (auto [khz, level] : bands) EXPECT_EQ(CxM_DP_lteBandLevel(khz), level) << khz;
  // Downlink subframes (the standard TDD uplink/downlink configurations 0-6) take the
  // band level, special and uplink subframes 10; an index past 6 reads configuration 0.
  const char* kConfigs[8] = {"DSUUUDSUUU", "DSUUDDSUUD", "DSUDDDSUDD", "DSUUUDDDDD",
                             "DSUUDDDDDD", "DSUDDDDDDD", "DSUUUDSUUD", "DSUUUDSUUU"};
  for (uint8_t cfg = 0; cfg < 8; ++cfg) {
    std::string got;
    rig.run([&] {
      CxM_State.lteUlFreqKhz = 2385000;  // -10
      CxM_State.wwanFeature = 0x1;
      CxM_State.tddIndex = cfg;
      for (uint32_t sub = 0; sub < 10; ++sub) got += CxM_DP_lteSubframeLevel(sub, 0) == -10 ? 'D' : '-';
    });
    std::string want = kConfigs[cfg];
    for (char& c : want) c = c == 'D' ? 'D' : '-';
    EXPECT_EQ(got, want) << "configuration " << int{cfg};
  }
  int32_t uplink = 0, past = 0, past10 = 0, flag = 0, no_flag = 0;
  rig.run([&] {
    CxM_State.lteUlFreqKhz = 2385000;
    CxM_State.wwanFeature = 0x1;
    CxM_State.tddIndex = 0;
    uplink = CxM_DP_lteSubframeLevel(2, 1);  // an uplink subframe, asked for uplink
    past = CxM_DP_lteSubframeLevel(10, 0);
    CxM_State.tddIndex = 2;
    past10 = CxM_DP_lteSubframeLevel(10, 0);  // no subframe 10 in any configuration
    CxM_State.wwanFeature = 0;
    CxM_State.lteFlags = 0x20;
    flag = CxM_DP_lteSubframeLevel(2, 0);
    CxM_State.lteFlags = 0;
    no_flag = CxM_DP_lteSubframeLevel(0, 0);
  });
  EXPECT_EQ(uplink, -10);
  EXPECT_EQ(past, 10);
  EXPECT_EQ(past10, 10);
  EXPECT_EQ(flag, -10);
  EXPECT_EQ(no_flag, 10);
}

FW_TEST(CxmDataPlane, CoexModeAndTheNextScanEndOfTheTwoScanActivities) {
  Rig rig(chip);
  rig.register_both();
  struct Mode {
    uint32_t w, bt, mode;
  } modes[] = {
      {W_CONNECTING | W_SCAN, 0, 0}, {W_POST_CONN, 0, 0}, {W_SCAN | W_DHCP, 0, 1}, {W_DHCP, BT_SCO, 1},
      {W_DHCP_DONE, BT_ACL, 1},      {W_DHCP, BT_ACTIVITY13, 1}, {W_DHCP, BT_SNIFF, 2}, {W_STA, BT_SCO, 2},
      {0, 0, 2},
  };
  for (const Mode& m : modes) {
    uint32_t got = 9;
    rig.run([&] {
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = m.w;
      CxM_State.btState = m.bt;
      got = CxM_DP_getBtCoexMode();
    });
    EXPECT_EQ(got, m.mode) << std::hex << m.w << " " << m.bt;
  }
  // The earlier of the two kept scan ends while it lies ahead, else the later.
  constexpr uint32_t kNow = 0x40000000;
  struct Next {
    uint32_t activity;
    uint32_t other_end;  // the other activity's kept end, from now
    uint32_t d;
    uint32_t next;  // from now
    bool stored;
  } next[] = {
      {0x10000, 5000, 9000, 5000, true},
      {0x10000, 20000, 9000, 9000, true},
      {0x20000, 5000, 9000, 5000, true},
      {0x20000, static_cast<uint32_t>(-100), 9000, 9000, true},  // the other ended
      {0x20000, 0, 9000, 9000, true},                            // ends now: not ahead
      {0x4, 5000, 9000, 9000, false},                            // not a scan activity
  };
  for (const Next& n : next) {
    uint32_t got = 0, kept = 0;
    rig.run([&] {
      auto& t = CxM_BtScanTiming;
      t.end10000 = t.end20000 = 0;
      (n.activity == 0x20000 ? t.end10000 : t.end20000) = kNow + n.other_end;
      got = CxM_DP_btNextScanEnd(n.activity, kNow, n.d);
      kept = n.activity == 0x10000 ? t.end10000 : t.end20000;
    });
    EXPECT_EQ(got, kNow + n.next) << std::hex << n.activity << std::dec << " other " << n.other_end;
    if (n.stored) {
      EXPECT_EQ(kept, kNow + n.d) << std::hex << n.activity;
    }
  }
  // The pre-scan window is open strictly after its start and before start + 50 ms; the
  // post-scan window strictly after the scan end and before it + 15 ms.
  struct Win {
    int64_t start_us;  // from now
    uint32_t pre, post;
  } wins[] = {{-100, 1, 1}, {-14000, 1, 1}, {-16000, 1, 0}, {-49000, 1, 0}, {-51000, 0, 0}, {1000, 0, 0}};
  for (const Win& w : wins) {
    uint32_t pre = 9, post = 9;
    rig.run([&] {
      const uint32_t now = CxM_CLOCK_Get();
      auto& t = CxM_BtScanTiming;
      t.preStart = t.scanEnd = now + static_cast<uint32_t>(w.start_us * 96 / 5);
      pre = CxM_inBtPreScanWindow();
      post = CxM_inBtPostScanWindow();
      t.preStart = t.scanEnd = now - 0x10000000;
    });
    EXPECT_EQ(pre, w.pre) << w.start_us;
    EXPECT_EQ(post, w.post) << w.start_us;
  }
}

namespace {
// A SCO window 5 ms ahead beside a station: nothing busy, k = 4, no scan windows.
struct ScoWin {
  uint32_t bt = BT_SCO;
  uint32_t state = W_STA, state1 = 0;
  uint16_t ch1 = 6;
  uint8_t noa = 0;
  uint8_t acl_count = 1, sniff_count = 0;
  uint16_t between_us = 2500;
  int64_t start_us = 5000;
  uint32_t force = 0;
  uint8_t activity = 0;
  int64_t sniff_us = -1, ble_us = -1;
  uint32_t accumulated = 0;
  uint16_t ctx = 0;
  uint8_t short_prefer = 0;
  uint32_t flag17 = 0;
  bool plain_active = false;  // an ACL entry in use, active, without A2DP
};
struct ScoDecision {
  CxM_IntervalDescriptor d;
  uint32_t now, start, end;
  uint16_t counter;
  uint32_t window_end;
};
ScoDecision schedule(Rig& rig, const ScoWin& in) {
  static CxM_SniffRecord rec;
  ScoDecision out{};
  rig.run([&] {
    auto& st = CxM_State;
    st.policy.curBtc = 2;
    st.btState = in.bt;
    for (CxM_AclEntry& e : st.acl) e = {};
    if (in.plain_active) {
      st.acl[2].handle = 3;
      st.acl[2].aclActive = 1;
    }
    st.profile.aclActiveCount = in.acl_count;
    st.profile.sniffCount = in.sniff_count;
    st.sco.betweenUs = in.between_us;
    st.sco.windowUs = 2500;
    st.sco.intervalUs = 3750;
    st.profile.scoWindowTicks = 24000 + 9600;
    st.durations[17] = in.flag17;
    st.noa.active = in.noa;
    CxM_WlanSession.governing = 0;
    CxM_WlanSession.state[0] = in.state;
    CxM_WlanSession.state[1] = in.state1;
    CxM_WlanSession.sessionChannel[0] = 6;
    CxM_WlanSession.sessionChannel[1] = in.ch1;
    CxM_WlanSession.mccContext = in.ctx;
    CxM_WlanSession.shortPrefer[0] = CxM_WlanSession.shortPrefer[1] = in.short_prefer;
    CxM_WlanAux.activity = in.activity;
    CxM_IntervalInfo.btAccumulatedTime = in.accumulated;
    CxM_CP_ClearBleTable();
    const uint32_t now = CxM_CLOCK_Get();
    auto& t = CxM_BtScanTiming;
    t.preStart = t.scanEnd = now - 0x10000000;
    if (in.ble_us >= 0) {
      st.ble[0].handle = 1;
      st.ble[0].intervalUs = 1000000;
      st.ble[0].nextAnchor = now + static_cast<uint32_t>(in.ble_us * 96 / 5);
    }
    if (in.sniff_us >= 0) {
      st.btState |= BT_SNIFF;
      st.profile.sniffCount = 1;
      rec = {};
      rec.nextSniff = now + static_cast<uint32_t>(in.sniff_us * 96 / 5);
      rec.duration = 100;
      rec.interval = 19200000;
      st.acl[0].handle = 1;
      st.acl[0].sniff = &rec;
    }
    st.scoWindow.start = now + static_cast<uint32_t>(in.start_us * 96 / 5);
    st.scoWindow.end = st.scoWindow.start + 24000;
    st.scoWindow.counter = 0;
    CxM_DP_scoScheduleWindow(in.force);
    out.d = CxM_IntervalInfo.d;
    out.now = now;
    out.start = st.scoWindow.start;
    out.end = st.scoWindow.end;
    out.counter = st.scoWindow.counter;
    out.window_end = CxM_DP_scoWindowEnd();
  });
  return out;
}
}  // namespace

FW_TEST(CxmDataPlane, TheScoWindowDecisionGivesBluetoothTheSlotUnlessSomethingNeedsTheAir) {
  Rig rig(chip);
  rig.register_both();
  struct Row {
    const char* what;
    void (*apply)(ScoWin&);
    bool bt;
    double duration;  // the Bluetooth part's T
  } rows[] = {
      {"nothing in the way", [](ScoWin&) {}, true, 5000 - 450},
      {"a window now passed: the time between windows", [](ScoWin& s) { s.start_us = -100; }, true, 2500 - 450},
      {"a window 400 us ahead: not shortened", [](ScoWin& s) { s.start_us = 400; }, true, 400},
      {"forced: a scan", [](ScoWin& s) { s.force = 1; }, false, 0},
      {"forced, WLAN busy: no scan", [](ScoWin& s) { s.force = 1, s.activity = 1; }, true, 4550},
      {"forced, WLAN scanning: no scan", [](ScoWin& s) { s.force = 1, s.state = W_STA | W_SCAN; }, true, 4550},
      {"an inquiry", [](ScoWin& s) { s.bt |= BT_INQUIRY; }, false, 0},
      {"a low-priority page", [](ScoWin& s) { s.bt |= BT_PAGE_LOW; }, false, 0},
      {"a page", [](ScoWin& s) { s.bt |= BT_PAGE; }, true, 4550},
      {"a sniff instant before the window", [](ScoWin& s) { s.sniff_us = 2000; }, false, 0},
      {"a sniff instant after the window", [](ScoWin& s) { s.sniff_us = 9000; }, true, 4550},
      {"a BLE anchor before the window", [](ScoWin& s) { s.ble_us = 2000; }, false, 0},
      {"a BLE anchor after the window", [](ScoWin& s) { s.ble_us = 9000; }, true, 4550},
      // Protection needed: Bluetooth's part whatever is in the way.
      {"SCC above 14 ms", [](ScoWin& s) { s.bt |= BT_INQUIRY, s.state1 = W_STA, s.accumulated = 14001; }, true, 4550},
      {"SCC at 14 ms", [](ScoWin& s) { s.bt |= BT_INQUIRY, s.state1 = W_STA, s.accumulated = 14000; }, false, 0},
      {"an IBSS above 14 ms", [](ScoWin& s) { s.bt |= BT_INQUIRY, s.state = W_IBSS, s.accumulated = 14001; }, true,
       4550},
      {"an IBSS at 14 ms", [](ScoWin& s) { s.bt |= BT_INQUIRY, s.state = W_IBSS2, s.accumulated = 14000; }, false, 0},
      {"a GO above 28 ms", [](ScoWin& s) { s.bt |= BT_INQUIRY, s.state = W_GO, s.accumulated = 28001; }, true, 4550},
      {"a GO at 28 ms", [](ScoWin& s) { s.bt |= BT_INQUIRY, s.state = W_GO, s.accumulated = 28000; }, false, 0},
      {"a P2P client on session 1 above 28 ms",
       [](ScoWin& s) { s.bt |= BT_INQUIRY, s.state1 = W_P2P_CLIENT, s.ch1 = 11, s.accumulated = 28001; }, true, 4550},
      {"a station above 28 ms", [](ScoWin& s) { s.bt |= BT_INQUIRY, s.accumulated = 28001; }, false, 0},
      {"a GO on channel 15 above 28 ms",
       [](ScoWin& s) { s.bt |= BT_INQUIRY, s.state1 = W_GO, s.ch1 = 15, s.accumulated = 28001; }, true, 4550},
      {"a GO on channel 16 above 28 ms",
       [](ScoWin& s) { s.bt |= BT_INQUIRY, s.state1 = W_GO, s.ch1 = 16, s.accumulated = 28001; }, false, 0},
  };
  for (const Row& r : rows) {
    ScoWin in;
    r.apply(in);
    const ScoDecision o = schedule(rig, in);
    const CxM_IntervalDescriptor& d = o.d;
    EXPECT_EQ(d.firstWlan, 0u) << r.what;
    if (r.bt) {
      EXPECT_EQ(d.type, 0u) << r.what;
      EXPECT_EQ(d.owner, CXM_OWNER_BT) << r.what;
      EXPECT_NEAR(d.duration, r.duration, 10) << r.what;
      EXPECT_EQ(d.max, d.duration) << r.what;
      EXPECT_EQ(d.nominal, d.duration) << r.what;
      EXPECT_EQ(o.counter, 0u) << r.what;
    } else {
      EXPECT_EQ(d.type, 1u) << r.what;
      EXPECT_EQ(d.owner, CXM_OWNER_WLAN) << r.what;
      // To the window's end + 175 us.
      EXPECT_NEAR(d.duration, (o.end - o.now) / 19.2 + 175, 10) << r.what;
      EXPECT_EQ(o.counter, 1u) << r.what;
    }
  }
}

FW_TEST(CxmDataPlane, TheScoWindowDecisionsProtectionCtsGrantAndSkips) {
  Rig rig(chip);
  rig.register_both();
  // The Bluetooth part: prot is the SCO protection length (window + 625 under
  // protection, else 1875); cts2s for a GO without NoA running; grant in contexts 0, 1.
  struct Bt {
    const char* what;
    uint32_t state;
    uint8_t noa;
    uint16_t ctx;
    uint32_t prot, cts2s, grant;
  } bts[] = {
      {"a station", W_STA, 0, 0, 1875, 0, 1},        {"a GO", W_GO, 0, 1, 2500 + 625, 1, 1},
      {"a GO with NoA", W_GO, 1, 0, 2500 + 625, 0, 1}, {"context 2", W_STA, 0, 2, 1875, 0, 0},
      {"context 7", W_STA, 0, 7, 1875, 0, 0},
  };
  for (const Bt& b : bts) {
    ScoWin in;
    in.state = b.state;
    in.noa = b.noa;
    in.ctx = b.ctx;
    const ScoDecision o = schedule(rig, in);
    EXPECT_EQ(o.d.owner, CXM_OWNER_BT) << b.what;
    EXPECT_EQ(o.d.prot, b.prot) << b.what;
    EXPECT_EQ(o.d.cts2s, b.cts2s) << b.what;
    EXPECT_EQ(o.d.grant, b.grant) << b.what;
  }
  // The WLAN part: a station that needs protection gets no max or nominal and prot up
  // to the later of its end and the protected window's end + 175; grant in contexts 0,
  // 1, 7 and 8. A P2P client or short-prefer station needs none: no grant.
  struct Wl {
    const char* what;
    uint32_t state;
    uint8_t short_prefer;
    uint32_t flag17;
    uint16_t ctx;
    bool protect;
    uint32_t grant;
  } wls[] = {
      {"a station", W_STA, 0, 0, 0, true, 1},
      {"a station, context 8", W_STA, 0, 0, 8, true, 1},
      {"a station, context 7", W_STA, 0, 0, 7, true, 1},
      {"a station, context 2", W_STA, 0, 0, 2, true, 0},
      {"a short-prefer station", W_STA, 1, 0, 0, false, 0},
      {"a P2P client", W_P2P_CLIENT, 0, 0, 0, false, 0},
      {"word 17 set", W_STA, 0, 1, 1, false, 0},
      {"a GO", W_GO, 0, 0, 1, true, 1},
  };
  for (const Wl& w : wls) {
    ScoWin in;
    in.bt |= BT_INQUIRY;
    in.state = w.state;
    in.short_prefer = w.short_prefer;
    in.flag17 = w.flag17;
    in.ctx = w.ctx;
    const ScoDecision o = schedule(rig, in);
    EXPECT_EQ(o.d.owner, CXM_OWNER_WLAN) << w.what;
    EXPECT_EQ(o.d.grant, w.grant) << w.what;
    if (w.protect) {
      const double to_end = (o.end - o.now) / 19.2 + 175, to_window = (o.window_end - o.now) / 19.2 + 175;
      EXPECT_EQ(o.d.max, 0u) << w.what;
      EXPECT_EQ(o.d.nominal, 0u) << w.what;
      EXPECT_NEAR(o.d.prot, std::max(to_end, to_window), 10) << w.what;
    } else {
      EXPECT_EQ(o.d.prot, 0u) << w.what;
    }
  }
  // With an ACL link active the skip counter runs 1, 2, 3, 4, 0, 1: a slot at a count
  // of k or more goes to WLAN, and the one at k - 1 adds the SCO interval to prot.
  // k = 3 with two links (none active without A2DP) or 1250 us between windows.
  struct Skip {
    const char* what;
    uint8_t acl_count, sniff_count;
    uint16_t between;
    bool plain_active;
    std::string owners;  // B: Bluetooth, W: WLAN, P: Bluetooth with the interval added
  } skips[] = {
      {"k = 4", 1, 0, 2500, false, "BBPWBB"},
      {"k = 3 with two links", 1, 1, 2500, false, "BPWWBB"},
      {"k = 3 with 1250 us between", 1, 0, 1250, false, "BPWWBB"},
      {"k = 4 with 1251 us between", 1, 0, 1251, false, "BBPWBB"},
      {"k = 4: a link active without A2DP", 1, 1, 2500, true, "BBPWBB"},
  };
  for (const Skip& k : skips) {
    ScoWin reset;  // no ACL activity: the counter restarts at 0
    (void)schedule(rig, reset);
    std::string owners;
    for (int i = 0; i < 6; ++i) {
      ScoWin in;
      in.bt = BT_SCO | BT_ACL;
      in.acl_count = k.acl_count;
      in.sniff_count = k.sniff_count;
      in.between_us = k.between;
      in.plain_active = k.plain_active;
      const ScoDecision o = schedule(rig, in);
      if (o.d.owner == CXM_OWNER_WLAN) owners += 'W';
      else owners += o.d.prot == 1875u + 3750u ? 'P' : (o.d.prot == 1875u ? 'B' : '?');
    }
    EXPECT_EQ(owners, k.owners) << k.what;
  }
}

FW_TEST(CxmDataPlane, TheTransmitCheckTestsTheLteLevelOnlyUnderATddPatternAndSamplesTheClockOnce) {
  Rig rig(chip);
  rig.register_both();
  // Nothing else denies: threshold 0, no beacon guard, interval state 0. Outside every
  // band the subframe level is 10.
  struct Row {
    const char* what;
    uint32_t lte_flags;
    uint16_t feature;
    uint32_t type, level;
    uint32_t allowed;
  } rows[] = {
      {"TDD pattern, level above the subframe's", 0x400, 0x1, 1, 11, 0},
      {"TDD pattern, type 2", 0x400, 0x1, 2, 11, 0},
      {"TDD pattern, level at the subframe's", 0x400, 0x1, 1, 10, 1},
      {"TDD pattern, type 3", 0x400, 0x1, 3, 11, 1},
      {"no TDD pattern", 0x1, 0x1, 1, 11, 1},
      {"TDD pattern, feature bit 0 clear", 0x400, 0x2, 1, 11, 1},
  };
  for (const Row& r : rows) {
    uint32_t allowed = 9;
    rig.run([&] {
      CxM_State.lteUlFreqKhz = 0;
      CxM_State.lteFlags = r.lte_flags;
      CxM_State.wwanFeature = r.feature;
      CxM_State.tddIndex = 0;
      CxM_State.policy.threshold = 0;
      CxM_WlanAux.beaconGuard = 0;
      CxM_IntervalInfo.state = 0;
      allowed = CxM_DP_btCheckActivityAllowed(5, r.type, r.level, 0);
    });
    EXPECT_EQ(allowed, r.allowed) << r.what;
  }
  CxM_State.lteFlags = 0;
  CxM_State.wwanFeature = 0;
  // The transmit sample takes the Bluetooth clock once, until the flag is cleared.
  bt().native_frozen = true;
  bt().native_offset = 0x1234;
  uint32_t first = 0, kept = 0;
  uint8_t flag = 0;
  rig.run([&] {
    auto& s = CxM_BtSamples;
    s.txFlag = 0;
    s.tx = 0;
    (void)CxM_DP_btCheckActivityAllowed(5, 1, 0, 0);
    first = s.tx;
    flag = s.txFlag;
    s.tx = 7;
    (void)CxM_DP_btCheckActivityAllowed(5, 1, 0, 0);
    kept = s.tx;
  });
  // The receive check samples the receive side: its first sample once (the latest
  // moving to the previous one, the transmit flag cleared), its latest every time; the
  // transmit check leaves the receive samples alone.
  CxM_BtSamplesType a{}, b{}, c{};
  rig.run([&] {
    auto& s = CxM_BtSamples;
    s = {};
    s.txFlag = 1;
    s.rxLatest = 55;
    (void)CxM_DP_btCheckActivityAllowed(5, 1, 0, 0);
    a = s;
    bt().native_offset = 0x2000;
    (void)CxM_DP_btCheckRxActivityAllowed(5, 1, 0);
    b = s;
    bt().native_offset = 0x3000;
    (void)CxM_DP_btCheckRxActivityAllowed(5, 1, 0);
    c = s;
  });
  bt().native_frozen = false;
  bt().native_offset = 0;
  EXPECT_EQ(first, 0x1234u);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(kept, 7u);
  EXPECT_EQ(a.rxFlag, 0u);
  EXPECT_EQ(a.rxLatest, 55u);
  EXPECT_EQ(a.rxFirst, 0u);
  EXPECT_EQ(b.rxFlag, 1u);
  EXPECT_EQ(b.txFlag, 0u);
  EXPECT_EQ(b.rxFirst, 0x2000u);
  EXPECT_EQ(b.rxPrev, 55u);
  EXPECT_EQ(b.rxLatest, 0x2000u);
  EXPECT_EQ(c.rxFirst, 0x2000u);
  EXPECT_EQ(c.rxPrev, 55u);
  EXPECT_EQ(c.rxLatest, 0x3000u);
}

FW_TEST(CxmDataPlane, BelowTheThresholdOnlyAKnownNonHdcSniffLinkPassesInSettings5And7) {
  Rig rig(chip);
  link_in_sniff(rig);  // handle 1 in sniff, not HDC
  struct Row {
    uint32_t handle;
    uint8_t hdc;
    uint32_t allowed;
  } rows[] = {{1, 0, 1}, {1, 1, 0}, {0, 0, 0}, {9, 0, 0}};
  for (const Row& r : rows) {
    uint32_t allowed = 7;
    rig.run([&] {
      const uint8_t i = CxM_CP_FindAclEntry(1);
      CxM_State.acl[i].sniff->hdc = r.hdc;
      CxM_State.policy.curBtc = 5;
      CxM_State.policy.threshold = 8;
      CxM_IntervalInfo.state = 1;
      CxM_WlanAux.beaconGuard = 0;
      CxM_State.lteFlags = 0;
      allowed = CxM_DP_btCheckRxActivityAllowed(2, 3, r.handle);
    });
    EXPECT_EQ(allowed, r.allowed) << "handle " << r.handle << " hdc " << int{r.hdc};
  }
}

FW_TEST(CxmDataPlane, ActivityBitsAreSetAndClearedAndBothScanActivitiesUseTheScanBit) {
  Rig rig(chip);
  rig.register_both();
  uint32_t set = 0, cleared = 0;
  rig.run([&] {
    CxM_State.btState = BT_SCO;
    CxM_DP_btActivityUpdate(BT_ACL | BT_SNIFF, 1);
    set = CxM_State.btState;
    CxM_DP_btActivityUpdate(BT_SCO | BT_SNIFF, 0);
    cleared = CxM_State.btState;
  });
  EXPECT_EQ(set, BT_SCO | BT_ACL | BT_SNIFF);
  EXPECT_EQ(cleared, BT_ACL);
  for (uint32_t activity : {0x10000u, 0x20000u}) {
    uint32_t on = 0, off = 0;
    rig.run([&] {
      CxM_State.btState = 0;
      CxM_MSG_BT2CP_Event(activity, 1, 0, 16, 0);
      on = CxM_State.btState;
      CxM_MSG_BT2CP_Event(activity, 0, 0, 16, 0);
      off = CxM_State.btState;
    });
    EXPECT_EQ(on, BT_SCAN) << std::hex << activity;
    EXPECT_EQ(off, 0u) << std::hex << activity;
  }
  // A scan start while the scan bit is already set is no new scan: the next end stays.
  uint32_t first = 0, second = 0;
  chip.run_for(20 * kMs);
  rig.run([&] {
    CxM_State.btState = 0;
    CxM_BtScanTiming.scanEnd = CxM_CLOCK_Get() - 0x10000000;
    CxM_MSG_BT2CP_Event(0x10000, 1, 0, 16, 0);
    first = CxM_BtScanTiming.nextEnd;
    CxM_MSG_BT2CP_Event(0x20000, 1, 0, 8, 0);
    second = CxM_BtScanTiming.nextEnd;
  });
  EXPECT_EQ(second, first);
  // Only the scan's end marks the scan end; other activity leaves it.
  uint32_t end = 0, later = 0;
  rig.run([&] {
    CxM_State.btState = 0;
    CxM_MSG_BT2CP_Event(0x10000, 1, 0, 16, 0);
    CxM_MSG_BT2CP_Event(0x10000, 0, 0, 16, 0);
    end = CxM_BtScanTiming.scanEnd;
  });
  chip.run_for(5 * kMs);
  rig.run([&] {
    CxM_MSG_BT2CP_Event(BT_PAGE, 1, 0, 16, 0);
    CxM_MSG_BT2CP_Event(BT_PAGE, 0, 0, 16, 0);
    later = CxM_BtScanTiming.scanEnd;
  });
  EXPECT_EQ(later, end);
  // Any other activity is its own bit.
  uint32_t page = 0;
  rig.run([&] {
    CxM_State.btState = 0;
    CxM_MSG_BT2CP_Event(BT_PAGE, 1, 0, 16, 0);
    page = CxM_State.btState;
  });
  EXPECT_EQ(page, BT_PAGE);
}

FW_TEST(CxmDataPlane, AScanIsNotifiedToWlanOnceUntilItEnds) {
  Rig rig(chip);
  rig.register_both();
  const std::string notice = "coexWlanTriggerWlanActivityChangeStatus(1280)";
  ScoWin idle;
  (void)schedule(rig, idle);  // no scan: the notice is re-armed
  wlan_calls().clear();
  ScoWin forced;
  forced.force = 1;
  for (int i = 0; i < 3; ++i) (void)schedule(rig, forced);
  EXPECT_EQ(count(wlan_calls(), notice), 1u);
  (void)schedule(rig, idle);
  (void)schedule(rig, forced);
  EXPECT_EQ(count(wlan_calls(), notice), 2u);
}

FW_TEST(CxmDataPlane, AnEnhancedA2dpBurstProtectsAGoOrSoftApBluetoothPart) {
  Rig rig(chip);
  rig.register_both();
  bt().link_offset[1] = 1000;
  bt().frozen = true;
  rig.bt_post([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 1, 2, 3); });
  struct Row {
    const char* what;
    uint32_t state;
    uint8_t enabled, active;
    uint8_t btc;
    uint16_t power;
    bool built;
    uint32_t prot, cts2s;
  } rows[] = {
      {"a GO with NoA enabled", W_GO, 1, 0, 17, 0, true, 0, 1},
      {"a GO with NoA running", W_GO, 1, 1, 17, 0, true, 0, 0},
      {"a GO without NoA", W_GO, 0, 0, 17, 0, true, 0, 0},
      {"a GO that is a soft AP too, without NoA", W_GO | W_SOFTAP, 0, 0, 17, 0, true, 4 * 625 + 1675, 1},
      {"a soft AP", W_SOFTAP, 0, 0, 17, 0, true, 4 * 625 + 1675, 1},
      {"a station", W_STA, 0, 0, 17, 0, true, 0, 0},
      {"setting 5", W_SOFTAP, 0, 0, 5, 0, false, 0, 0},
      {"WLAN powered off", W_SOFTAP, 0, 0, 17, AUX_POWERED_OFF, false, 0, 0},
  };
  for (const Row& r : rows) {
    CxM_IntervalDescriptor d{};
    rig.run([&] {
      CxM_IntervalInfo.d.type = 99;
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = r.state;
      CxM_State.noa.enabled = r.enabled;
      CxM_State.noa.active = r.active;
      CxM_State.policy.curBtc = r.btc;
      CxM_WlanAux.power = r.power;
      CxM_DP_btEnhA2dpSchedule(1, 1000 + 32, 4);
      d = CxM_IntervalInfo.d;
    });
    CxM_WlanAux.power = 0;
    if (!r.built) {
      EXPECT_EQ(d.type, 99u) << r.what;
      continue;
    }
    EXPECT_EQ(d.type, 20u) << r.what;
    EXPECT_EQ(d.prot, r.prot) << r.what;
    EXPECT_EQ(d.cts2s, r.cts2s) << r.what;
    EXPECT_EQ(d.grant, 1u) << r.what;
  }
}

// The alternation steps count 0 up to limit 0 in state 0 and count 1 up to limit 1 in
// state 1, each count starting again from 0 at its switch.
FW_TEST(CxmMcc, TheAlternationCountsEachStateUpToItsOwnLimit) {
  Rig rig(chip);
  rig.register_both();
  static std::vector<uint32_t> states;
  rig.run([] {
    CxM_INTERVAL_mcc_Init();
    CxM_MccAlternation.limit[0] = 2;
    CxM_MccAlternation.limit[1] = 3;
    for (int i = 0; i < 10; ++i) states.push_back(CxM_INTERVAL_mcc_Alternate());
  });
  EXPECT_EQ(states, (std::vector<uint32_t>{0, 1, 1, 1, 0, 0, 1, 1, 1, 0}));
}

// The set-up callback of contexts 1 and 2 reads the TSF and logs the time spent since
// the other context began; other contexts read nothing. Its status line shows both
// 3-wire state words.
FW_TEST(CxmMcc, ContextsOneAndTwoLogTheTimeSinceTheOtherBegan) {
  Rig rig(chip);
  rig.register_both();
  wlan().tsf_frozen = true;
  struct Step {
    uint32_t context, tsf;
    bool reads;
  } steps[] = {{2, 100000, true}, {1, 130000, true}, {4, 150000, false}, {2, 175000, true}};
  for (const Step& s : steps) {
    wlan().tsf_base[0] = s.tsf;
    wlan_calls().clear();
    rig.run([&] {
      CxM_WlanSession.mccResolved = 1;  // the context as set
      CxM_WlanSession.mccContext = static_cast<uint16_t>(s.context);
      CxM_WlanAux.mccState[0] = 1;
      CxM_WlanAux.mccState[1] = 0;
      CxM_Interval_Mcc_Interval_Setup(0);
    });
    EXPECT_EQ(called(wlan_calls(), "coexWlanReadTsf()"), s.reads) << "context " << s.context;
  }
  EXPECT_TRUE(logged("CxM_Interval_Mcc_Interval_Setup (100000) 2.4 time (100000)"));
  EXPECT_TRUE(logged("CxM_Interval_Mcc_Interval_Setup (130000) 5 time (30000)"));
  EXPECT_TRUE(logged("CxM_Interval_Mcc_Interval_Setup (175000) 2.4 time (45000)"));
  EXPECT_FALSE(logged("(150000)"));
  EXPECT_TRUE(logged("CxM_Interval_Mcc_Interval_Setup: context (2) 2.4 policy ("));
  EXPECT_TRUE(logged(") 3 wire (1 0)"));
}

// The guidance is held at zero while either session connects or runs DHCP.
FW_TEST(CxmMcc, TheGuidanceIsZeroWhileEitherSessionConnects) {
  Rig rig(chip);
  rig.register_both();
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(testing::Message() << "session " << session);
    static CxM_MccGuidanceType g;
    rig.run([session] {
      CxM_MccGuidance = {45000, 135000, 2, 1, 0};
      CxM_WlanSession.state[0] = CxM_WlanSession.state[1] = W_STA;
      CxM_WlanSession.state[session] |= W_CONNECTING;
      CxM_INTERVAL_mcc_long_evaluateSchedule();
      g = CxM_MccGuidance;
    });
    EXPECT_EQ(g.time24, 0u);
    EXPECT_EQ(g.time5, 0u);
    EXPECT_EQ(g.flag, 0);
  }
}

// The alternation's reset sets both limits back to 1; context 5 turns the 3-wire
// arbitration off with MCC mode 0; the set-up callback runs 100 us after a restart.
FW_TEST(CxmMcc, TheResetLimitsContextFivesThreeWireAndTheRestartDelay) {
  Rig rig(chip);
  mcc_setting(rig);
  static std::vector<uint32_t> states;
  rig.run([] {
    CxM_MccAlternation.limit[0] = CxM_MccAlternation.limit[1] = 3;
    CxM_INTERVAL_mcc_Init();
    for (int i = 0; i < 4; ++i) states.push_back(CxM_INTERVAL_mcc_Alternate());
  });
  EXPECT_EQ(states, (std::vector<uint32_t>{1, 0, 1, 0}));
  bt_calls().clear();
  rig.run([] { CxM_INTERVAL_mcc_RunContextHandler(5, 0); });
  EXPECT_TRUE(called(bt_calls(), "ConfigCoex_helper(0)"));
  EXPECT_FALSE(called(bt_calls(), "ConfigCoex_helper(1)"));
  rig.run_for_us([] {
    CxM_WlanSession.mccResolved = 0;
    CxM_DP_wlanMccRestart();
  }, 60);
  EXPECT_EQ(CxM_WlanSession.mccResolved, 0);
  chip.run_for(80 * 96 / 5);
  EXPECT_EQ(CxM_WlanSession.mccResolved, 1);
}

// An activity event asks for a policy check only when it changes the activity
// bits: the same activity reported again asks for none.
FW_TEST(CxmDataPlane, AnActivityEventAsksForAPolicyCheckOnlyWhenTheBitsChange) {
  Rig rig(chip);
  rig.register_both();
  chip.run_for(10 * kMs);
  struct Step {
    uint32_t activity, on;
    bool checked;
  } steps[] = {{BT_PAGE, 1, true}, {BT_PAGE, 1, false}, {0x10000, 1, true}, {0x20000, 1, false},
               {0x20000, 0, true}, {BT_PAGE, 0, true},  {BT_PAGE, 0, false}};
  rig.run([] { CxM_State.btState = 0; });
  for (const Step& s : steps) {
    const uint16_t before = CxM_PolicyHistory.btIndex;
    rig.run([&] { CxM_MSG_BT2CP_Event(s.activity, s.on, 0, 16, 0); });
    chip.run_for(kMs);
    EXPECT_EQ(CxM_PolicyHistory.btIndex, s.checked ? (before + 1) % 8 : before)
        << std::hex << "activity 0x" << s.activity << " on " << s.on;
  }
}

// The SCO window: protected (SCC, MCC, a SoftAP, GO, P2P client or IBSS
// governing, or word 17 set) it lasts the profile's window and is protected for
// the SCO window + 625 us; otherwise it ends 24000 ticks after its start and is
// protected for 1875 us.
FW_TEST(CxmDataPlane, TheScoWindowsEndAndProtectionFollowTheSessions) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    const char* what;
    uint32_t s0, s1;
    uint16_t ch1;
    uint32_t word17;
    bool protect;
  } cases[] = {{"a station", W_STA, 0, 0, 0, false},
               {"a GO", W_GO, 0, 0, 0, true},
               {"a SoftAP", W_SOFTAP, 0, 0, 0, true},
               {"a P2P client", W_P2P_CLIENT, 0, 0, 0, true},
               {"an IBSS", W_STA | W_IBSS2, 0, 0, 0, true},
               {"a station, word 17", W_STA, 0, 0, 1, true},
               {"a station, word 17 at 2", W_STA, 0, 0, 2, false},
               {"SCC", W_STA, W_STA, 6, 0, true},
               {"MCC", W_STA, W_STA, 36, 0, true}};
  for (const Case& c : cases) {
    uint32_t end = 0, length = 0;
    rig.run([&] {
      auto& st = CxM_State;
      CxM_WlanSession.state[0] = c.s0;
      CxM_WlanSession.state[1] = c.s1;
      CxM_WlanSession.sessionChannel[0] = CxM_WlanSession.channel = 6;
      CxM_WlanSession.sessionChannel[1] = c.ch1;
      CxM_WlanSession.governing = 0;
      const uint32_t word17 = st.durations[17];
      st.durations[17] = c.word17;
      st.scoWindow.start = 1000000;
      st.profile.scoWindowTicks = 30000;
      st.sco.windowUs = 3750;
      end = CxM_DP_scoWindowEnd();
      length = CxM_DP_scoProtectLength();
      st.durations[17] = word17;
    });
    EXPECT_EQ(end, c.protect ? 1030000u : 1024000u) << c.what;
    EXPECT_EQ(length, c.protect ? 4375u : 1875u) << c.what;
  }
}

// The next SCO window is computed only in BTC setting 6, between intervals, with
// WLAN powered and neither suppression flag set; it starts n - 1 half slots ahead.
FW_TEST(CxmDataPlane, TheNextScoWindowIsComputedOnlyWhenNothingSuppressesIt) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    const char* what;
    uint8_t s0, s1, btc, state;
    bool off, computed;
  } cases[] = {{"free", 0, 0, 6, 0, false, true},
               {"the first flag", 1, 0, 6, 0, false, false},
               {"the second flag", 0, 1, 6, 0, false, false},
               {"setting 7", 0, 0, 7, 0, false, false},
               {"inside an interval", 0, 0, 6, 1, false, false},
               {"WLAN powered off", 0, 0, 6, 0, true, false}};
  for (const Case& c : cases) {
    uint32_t start = 0, now = 0, end = 0;
    rig.run([&] {
      auto& st = CxM_State;
      auto& w = st.scoWindow;
      w.suppress[0] = c.s0;
      w.suppress[1] = c.s1;
      st.policy.curBtc = c.btc;
      const uint8_t state = CxM_IntervalInfo.state;
      CxM_IntervalInfo.state = c.state;
      if (c.off) CxM_WlanAux.power |= AUX_POWERED_OFF;
      st.profile.scoWindowTicks = 30000;
      w.start = 7;
      now = CxM_CLOCK_Get();
      CxM_DP_btComputeNextWindow(0, 5);
      start = w.start;
      end = w.end;
      w.suppress[0] = w.suppress[1] = 0;
      CxM_IntervalInfo.state = state;
      CxM_WlanAux.power &= static_cast<uint16_t>(~AUX_POWERED_OFF);
    });
    if (c.computed) {
      EXPECT_NEAR(double(start - now), 24000.0, 200.0) << c.what;  // 4 x 312.5 us, read a little after`now`
      EXPECT_EQ(end - start, 30000u) << c.what;
    } else {
      EXPECT_EQ(start, 7u) << c.what;
    }
  }
}
