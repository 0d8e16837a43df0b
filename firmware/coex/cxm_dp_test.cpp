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
      {2385000, -10}, {2380000, 0}, {2300000, 10}, {2300001, 10}, {2395000, -20}, {2450000, 10}, {2600000, 10}};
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
