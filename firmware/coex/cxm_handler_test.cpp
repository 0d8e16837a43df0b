// The interval scheduler's core rules and the handlers' decisions, one case at a
// time on the component task (as a handler would be entered), plus the mended
// faults: a chain without a free timer, sniff links beyond the first entries.
#include <gtest/gtest.h>

#include "cxm_test_support.h"
#include "firmware_test.h"

using namespace cxm_test;

namespace {

constexpr uint64_t kMs = 19200;
constexpr uint32_t kBase = 0xfb208000;

uint32_t enabled_timers() { return in_dword(kBase + 0x24) & 0x7; }

CxM_IntervalDescriptor descriptor(uint8_t type, uint8_t owner, uint32_t duration) {
  CxM_IntervalDescriptor d = {};
  d.type = type;
  d.owner = owner;
  d.duration = duration;
  return d;
}

// Both radios, ACL links with handles 1..n, the last one in sniff (50 ms interval).
CxM_SniffRecord* last_link_in_sniff(Rig& rig, uint32_t n) {
  rig.register_both();
  for (uint32_t h = 1; h <= n; ++h) rig.bt_post([h] { CxM_MSG_BT2CP_ACLConnection(h, 0, 0, h, 2, 3); });
  rig.bt_post([n] { CxM_MSG_BT2CP_Sniff(n, 160, 4, 1, 0); });
  uint8_t i = CxM_CP_FindAclEntry(n);
  return i == 0xff ? nullptr : CxM_State.acl[i].sniff;
}

void dummy(uint32_t) {}

}  // namespace

FW_TEST(CxmHandlers, TheSetupStoresTheTypeAndArmsOnlyForADuration) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] {
    CxM_INTERVAL_Stop();
    CxM_State.policy.curBtc = 17;
    CxM_IntervalDescriptor d = descriptor(30, CXM_OWNER_WLAN, 0);
    CxM_INTERVAL_setup(&d, 0);
    EXPECT_EQ(CxM_IntervalInfo.d.type, 21);  // larger types run as 21
    EXPECT_EQ(CxM_IntervalInfo.d.endHandler, &CxM_INTERVAL_static_long_enh_a2dp_bt_hlr);
    EXPECT_EQ(enabled_timers(), 0u);  // duration 0: no end timer
    d = descriptor(30, CXM_OWNER_WLAN, 2000);
    CxM_INTERVAL_setup(&d, 0);
    EXPECT_EQ(enabled_timers(), 1u);
  });
  chip.run_for(3 * kMs);  // the type-21 handler ends a WLAN part with another, without end
  EXPECT_EQ(CxM_IntervalInfo.d.type, 21);
  EXPECT_EQ(CxM_IntervalInfo.d.duration, 0u);
  EXPECT_EQ(enabled_timers(), 0u);
}

FW_TEST(CxmHandlers, AScoAnchorMoreThan101IntervalsStaleIsRebasedToNow) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] {
    auto& st = CxM_State;
    st.btState |= BT_SCO;
    st.profile.scoIntervalTicks = 72000;  // 3750 us
    uint32_t now = CxM_CLOCK_Get();
    st.scoWindow.start = now - 200 * 72000;
    st.scoWindow.end = st.scoWindow.start + 24000;
    CxM_IntervalInfo.d.owner = CXM_OWNER_BT;
    CxM_INTERVAL_dyn_short_wlan_hlr(0);
    EXPECT_LT(st.scoWindow.start - now, 200u);  // now, not 101 steps on
    EXPECT_EQ(st.scoWindow.end - st.scoWindow.start, 72000u);
    EXPECT_EQ(CxM_IntervalInfo.d.type, 1);  // the anchor is less than 1 ms ahead: WLAN
    EXPECT_NEAR(CxM_IntervalInfo.d.duration, 3750 + 175, 10);
  });
}

FW_TEST(CxmHandlers, BleDurationsOutside101To4000000BecomeTheDefault) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    uint32_t anchor_us, scan_end_us, force, expected;
  };
  // An anchor 4.1 s ahead (d = 4098000), a scan ending 50 us ahead (d = 50), and
  // an anchor 100 ms ahead (d = 98000, kept).
  const Case cases[] = {{4100000, 0, 0, 5000}, {100000, 50, 1, 5000}, {100000, 0, 0, 98000}};
  for (const Case& k : cases) {
    rig.run([&] {
      uint32_t now = CxM_CLOCK_Get();
      CxM_CP_ClearBleTable();
      CxM_State.ble[0].handle = 5;
      CxM_State.ble[0].intervalUs = 4000000;
      CxM_State.ble[0].nextAnchor = now + cxm_us_to_ticks(k.anchor_us);
      CxM_State.bleInterval.scanEnd = k.scan_end_us ? now + cxm_us_to_ticks(k.scan_end_us) : 0;
      CxM_IntervalDescriptor d = {};
      CxM_INTERVAL_StartBle(&d, 0, k.force);
      EXPECT_NEAR(d.duration, k.expected, 10) << k.anchor_us << " " << k.scan_end_us;
      if (!k.force) {
        EXPECT_EQ(d.type, 19);  // forced, it takes back the saved type
      }
    });
  }
}

FW_TEST(CxmHandlers, AntAndHidPartsSplitAtTheirBoundaries) {
  Rig rig(chip);
  CxM_SniffRecord* r = last_link_in_sniff(rig, 1);
  ASSERT_NE(r, nullptr);
  bt().native_frozen = true;
  // ANT: the next event 48 half slots (15000 us) ahead gives WLAN's part, 49
  // (15312.5 us, the next the Bluetooth clock can tell) the ANT part.
  for (auto [hs, type] : {std::pair<uint32_t, uint8_t>{48, 14}, {49, 15}}) {
    rig.run([&] {
      uint32_t clk = 0;
      CxM_BtCallbacks.getBtClkN(&clk);
      CxM_State.ant[0].id = 0;
      CxM_State.ant[0].state = 4;
      CxM_State.ant[0].phase = (clk + hs) & 0x0fffffff;
      CxM_State.antActivity = 1;
      CxM_INTERVAL_ant_hlr(0);
      EXPECT_EQ(CxM_IntervalInfo.d.type, type) << hs;
    });
  }
  // HID long: a sniff 3000 us ahead gives WLAN's part, 3001 us a Bluetooth part of 1501.
  struct Case {
    uint32_t ticks;
    uint8_t type;
    uint32_t duration;
  };
  for (Case k : {Case{57600, 13, 3000 + 1250}, Case{57620, 12, 1501}}) {
    rig.run([&] {
      uint32_t c0 = CxM_CLOCK_Get();
      r->nextSniff = c0 + 39 + k.ticks;  // the handler's own read comes 2 us later
      r->duration = cxm_us_to_ticks(1250);
      CxM_INTERVAL_dyn_hid_long_bt_hlr(0);
      EXPECT_EQ(CxM_IntervalInfo.d.type, k.type) << k.ticks;
      EXPECT_EQ(CxM_IntervalInfo.d.duration, k.duration) << k.ticks;
    });
  }
}

FW_TEST(CxmHandlers, StaticLongLengthsFollowTheBluetoothActivity) {
  Rig rig(chip);
  last_link_in_sniff(rig, 2);  // link 1 active without A2DP, link 2 in sniff
  struct Case {
    const char* what;
    uint32_t bt_state, wlan_state;
    uint32_t wlan, bt;
  };
  const Case cases[] = {
      {"connection set-up", BT_CONN_EST, 0, 10000, 30000},
      {"page", BT_PAGE, 0, 10000, 30000},
      {"recovery", BT_RECOVERY, 0, 60000, 60000},
      {"SCO", BT_SCO, 0, 25000, 25000},
      {"SCO in DHCP", BT_SCO, W_DHCP, 15000, 15000},
      {"an active link without A2DP", BT_ACL, 0, 45000, 40000},
  };
  for (const Case& k : cases) {
    rig.run([&] {
      CxM_State.btState = k.bt_state;
      CxM_WlanSession.state[0] = k.wlan_state;
      (void)CxM_Interval_resolveStaticLongParams();
      EXPECT_EQ(CxM_IntervalStats.staticWlanLen, k.wlan) << k.what;
      EXPECT_EQ(CxM_IntervalStats.staticBtLen, k.bt) << k.what;
    });
  }
  rig.run([] {
    CxM_State.acl[0].aclActive = 0;  // no active link left
    CxM_State.btState = 0;
    (void)CxM_Interval_resolveStaticLongParams();
    EXPECT_EQ(CxM_IntervalStats.staticWlanLen, 50000u);
    EXPECT_EQ(CxM_IntervalStats.staticBtLen, 50000u);
  });
}

FW_TEST(CxmHandlers, WlanPowerOffRestsTheChainAndPowerOnRestartsIt) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] { (void)CxM_MSG_WLAN2CP_WlanChannel(6); });
  for (uint32_t e : {0u, 2u, 15u}) rig.run([e] { (void)CxM_MSG_WLAN2CP_Event(e, 0); });
  rig.bt_post([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 1, 2, 3); });
  ASSERT_EQ(CxM_State.policy.curBtc, 7);  // static long
  ASSERT_NE(enabled_timers(), 0u);
  rig.wlan_post([] { CxM_DP_wlanPowerEvent(1); });
  EXPECT_EQ(CxM_IntervalInfo.d.owner, CXM_OWNER_WLAN);
  EXPECT_EQ(CxM_IntervalInfo.d.duration, 0u);
  EXPECT_EQ(enabled_timers(), 0u);
  chip.run_for(500 * kMs);
  EXPECT_EQ(CxM_IntervalInfo.d.duration, 0u);  // resting
  rig.wlan_post([] { CxM_DP_wlanPowerEvent(4); });
  chip.run_for(200 * kMs);
  EXPECT_NE(enabled_timers(), 0u);
  EXPECT_NE(CxM_IntervalInfo.d.duration, 0u);
  EXPECT_TRUE(CxM_IntervalInfo.d.type == 5 || CxM_IntervalInfo.d.type == 6);
}

// When no timer is free the chain logs it and stops; freeing a timer does not
// restart it, the next control-plane change does.
FW_TEST(CxmHandlers, WithoutAFreeTimerTheChainWaitsForTheNextControlPlaneChange) {
  Rig rig(chip);
  wlan().profile_selector = 0;  // durations for the dynamic long setting
  rig.register_both();
  rig.run([] { (void)CxM_MSG_WLAN2CP_WlanChannel(6); });
  for (uint32_t e : {0u, 2u, 15u}) rig.run([e] { (void)CxM_MSG_WLAN2CP_Event(e, 0); });
  rig.bt_post([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 1, 2, 3); });
  ASSERT_EQ(CxM_State.policy.curBtc, 7);
  rig.run_for_us([] {
    CxM_TIMER_StopByCallback(CxM_IntervalInfo.d.endHandler);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(CxM_TIMER_Assign(60000000, 0, dummy, 0, 0), 0u);
    CxM_INTERVAL_static_long_wlan_hlr(0);  // the next part finds no timer
  }, 100);
  EXPECT_TRUE(logged("CxM - ERROR - Unable to allocate timer, no free timers"));
  const uint8_t type = CxM_IntervalInfo.d.type;
  rig.run_for_us([] { CxM_TIMER_Free(0x1); }, 100);
  chip.run_for(300 * kMs);
  EXPECT_EQ(CxM_IntervalInfo.d.type, type);  // no next step
  EXPECT_EQ(enabled_timers(), 0x6u);          // only the two held timers
  rig.run([] { CxM_TIMER_StopByCallback(dummy); });
  // A2DP on the link: the control plane moves to the dynamic long setting.
  rig.bt_post([] { CxM_MSG_BT2CP_ConnEstStart(); });
  rig.bt_post([] { CxM_MSG_BT2CP_Profile(1, ACL_PROFILE_A2DP); });
  rig.bt_post([] { CxM_MSG_BT2CP_ConnEstEnd(); });
  chip.run_for(5 * kMs);
  EXPECT_EQ(CxM_State.policy.curBtc, 5);
  EXPECT_NE(enabled_timers(), 0u);
  EXPECT_TRUE(CxM_IntervalInfo.d.type == 3 || CxM_IntervalInfo.d.type == 4);
}

FW_TEST(CxmHandlers, ALinkInSniffBeyondTheFirstEntriesIsFound) {
  Rig rig(chip);
  CxM_SniffRecord* r = last_link_in_sniff(rig, 4);  // ACL entry 3, one sniff link
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(CxM_State.profile.sniffCount, 1);
  rig.run([r] {
    uint32_t now = CxM_CLOCK_Get();
    r->nextSniff = now + cxm_us_to_ticks(20000);
    r->duration = cxm_us_to_ticks(1250);
    EXPECT_EQ(CxM_INTERVAL_GetNextSniff(now), r);
    uint32_t found = 0;
    EXPECT_EQ(CxM_INTERVAL_FindSniffInWindow(now, cxm_us_to_ticks(50000), 0, &found), r);
    EXPECT_EQ(found, 1u);
  });
}

// WLAN polling status 2: SCO slots go to WLAN while the blocking credit lies below
// its limit (2 x 5368709); each block adds 1 << 22 and the credit decays by 1/256.
FW_TEST(CxmHandlers, ScoSlotsAreBlockedWhileTheCreditIsBelowItsLimit) {
  Rig rig(chip);
  rig.register_both();
  wlan().polled_status = 2;
  rig.run([] {
    auto& st = CxM_State;
    st.btState |= BT_SCO;
    st.profile.scoIntervalTicks = 72000;
    CxM_Interval_resolveDynamicShortParams();
    EXPECT_EQ(CxM_IntervalInfo.scoBlock[2], 2u * 5368709u);
    std::vector<uint32_t> owners;
    for (int i = 0; i < 5; ++i) {
      uint32_t now = CxM_CLOCK_Get();
      st.scoWindow.start = now + 50000;
      st.scoWindow.end = st.scoWindow.start + 24000;
      CxM_IntervalInfo.d.owner = CXM_OWNER_BT;
      CxM_INTERVAL_dyn_short_wlan_hlr(0);
      owners.push_back(CxM_IntervalInfo.d.owner);
      CxM_TIMER_Reset();
    }
    // Blocked: the next window itself goes by (owner 2, the window one interval on).
    EXPECT_EQ(owners, (std::vector<uint32_t>{2, 2, 2, 0, 0}));
    EXPECT_GT(st.scoSlots.credit, CxM_IntervalInfo.scoBlock[2]);
  });
}

// An early grant release stops each of its five handlers wherever it was armed.
FW_TEST(CxmHandlers, TheEarlyReleaseStopsEachOfItsFiveHandlers) {
  Rig rig(chip);
  rig.register_both();
  for (CxM_TimerCallback h : {CxM_INTERVAL_dyn_short_bt_hlr, CxM_INTERVAL_dyn_long_bt_hlr,
                              CxM_INTERVAL_static_long_bt_hlr, CxM_INTERVAL_hid_active_bt_hlr,
                              CxM_INTERVAL_static_long_enh_a2dp_bt_hlr}) {
    uint32_t armed = 0, after = 0;
    rig.run([&] {
      CxM_TIMER_Reset();
      ASSERT_EQ(CxM_TIMER_Assign(1000000, 0, h, 0, 0), 0u);
      armed = enabled_timers();
      CxM_INTERVAL_StopEarlyReleaseHandlers();
      after = enabled_timers();
    });
    EXPECT_EQ(armed, 1u);
    EXPECT_EQ(after, 0u);
  }
}

FW_TEST(CxmHandlers, AConfiguredValueBeyondTheTableIsZero) {
  Rig rig(chip);
  EXPECT_EQ(CxM_INTERVAL_Configured(CXM_CFG_COUNT), 0u);
  EXPECT_EQ(CxM_INTERVAL_Configured(CXM_CFG_DHCP_WLAN), 30000u);  // the last entry, fixed
}
