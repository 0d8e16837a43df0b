// BLE connections and scans, ANT channels and the ANT checks, through the
// posting functions and the radios' doubles.
#include <gtest/gtest.h>

#include "cxm_test_support.h"
#include "firmware_test.h"

using namespace cxm_test;

FW_TEST(CxmBle, ConnectionIntervalsOutside6To3200AreRefused) {
  Rig rig(chip);
  rig.register_both();
  struct { uint32_t handle, interval; bool accepted; } cases[] = {
      {1, 5, false}, {2, 6, true}, {3, 3200, true}, {4, 3201, false}, {5, 0x40000000, false},
      {0xffffffffu, 100, false}};
  for (const auto& c : cases) {
    rig.run([&] { CxM_MSG_BT2CP_LEConnectStart(c.handle, c.interval, 0, 0); });
    EXPECT_EQ(CxM_BLE_FindLink(c.handle) != 255 && c.handle != CXM_BLE_FREE, c.accepted) << c.interval;
  }
  EXPECT_EQ(CxM_State.ble[CxM_BLE_FindLink(2)].intervalUs, 7500u);
  EXPECT_EQ(CxM_State.ble[CxM_BLE_FindLink(3)].intervalUs, 4000000u);
}

FW_TEST(CxmBle, AScanAbove20PercentIsHeavy) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] { CxM_MSG_BT2CP_LEScan(1, 100, 20); });
  EXPECT_EQ(CxM_State.noa.bleFlags & BLE_HEAVY_SCAN, 0);
  rig.run([] { CxM_MSG_BT2CP_LEScan(1, 100, 21); });
  EXPECT_EQ(CxM_State.noa.bleFlags & BLE_HEAVY_SCAN, BLE_HEAVY_SCAN);
  rig.run([] { CxM_MSG_BT2CP_LEScan(1, 0, 21); });  // no interval: duty 0, flag kept
  EXPECT_EQ(CxM_State.noa.bleFlags & BLE_HEAVY_SCAN, BLE_HEAVY_SCAN);
  rig.run([] { CxM_MSG_BT2CP_LEScan(0, 100, 21); });
  EXPECT_EQ(CxM_State.noa.bleFlags & BLE_HEAVY_SCAN, 0);
}

FW_TEST(CxmBle, RemovingTheLastLinkTellsWlanNoBluetoothConnectionIsLeft) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] {
    CxM_MSG_BT2CP_LEConnectStart(7, 80, 0, 0);
    CxM_MSG_BT2CP_LEConnectStart(8, 80, 0, 0);
  });
  EXPECT_TRUE(called(wlan_calls(), "coexWlanNotifyBTConnState(0)"));
  wlan_calls().clear();
  rig.run([] { CxM_MSG_BT2CP_LEDisconnect(7); });
  EXPECT_FALSE(called(wlan_calls(), "coexWlanNotifyBTConnState(1)"));
  EXPECT_EQ(CxM_State.noa.bleFlags & BLE_CONN, BLE_CONN);
  rig.run([] { CxM_MSG_BT2CP_LEDisconnect(8); });
  EXPECT_TRUE(called(wlan_calls(), "coexWlanNotifyBTConnState(1)"));
  EXPECT_EQ(CxM_State.noa.bleFlags & (BLE_CONN | BLE_CONN2), 0);
}

FW_TEST(CxmAnt, AnAntChannelNearTheWlanChannelGivesBtc14AndAFarOneBtc4) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] { (void)CxM_MSG_WLAN2CP_WlanChannel(6); (void)CxM_MSG_WLAN2CP_Event(0, 0); });
  for (uint32_t rf : {57u, 63u}) {
    rig.run([rf] { CxM_MSG_ANT2CP_Event(0x4000, 1, 100, 0, 0, rf); });
    EXPECT_EQ(CxM_State.policy.curBtc, rf == 57 ? 14 : 4) << rf;
    EXPECT_EQ(CxM_State.policy.curWlan, rf == 57 ? 5 : 4) << rf;
    rig.run([] { CxM_MSG_ANT2CP_Event(0x4001, 1, 0, 0, 0, 0); });  // closed again in between
    EXPECT_EQ(CxM_State.antActivity, 0);
  }
}

FW_TEST(CxmAnt, ClosingEveryChannelClearsTheActivityAndAnUnknownCloseChangesNothing) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] {
    CxM_MSG_ANT2CP_Event(0x4000, 1, 100, 0, 0, 20);
    CxM_MSG_ANT2CP_Event(0x4000, 2, 100, 0, 0, 30);
    CxM_MSG_ANT2CP_Event(0x4001, 1, 0, 0, 0, 0);
  });
  EXPECT_EQ(CxM_State.antActivity, 0x4);
  EXPECT_EQ(CxM_State.rxMon.openAnt, 1);
  rig.run([] { CxM_MSG_ANT2CP_Event(0x4001, 9, 0, 0, 0, 0); });  // not in the table
  EXPECT_EQ(CxM_State.antActivity, 0x4);
  EXPECT_EQ(CxM_State.rxMon.openAnt, 1);
  rig.run([] { CxM_MSG_ANT2CP_Event(0x4001, 2, 0, 0, 0, 0); });
  EXPECT_EQ(CxM_State.antActivity, 0);
  EXPECT_EQ(CxM_State.rxMon.openAnt, 0);
  // The free marker is no channel id.
  rig.run([] { CxM_MSG_ANT2CP_Event(0x4000, 0xff, 100, 0, 0, 20); });
  for (const CxM_AntEntry& e : CxM_State.ant) EXPECT_EQ(e.state, 2);
}

FW_TEST(CxmAnt, TheChecksFollowTheThresholdAtLevel8WhileARequestIsOutstanding) {
  Rig rig(chip);
  rig.register_both();
  struct { uint8_t threshold, outstanding; uint32_t q, p, allowed; } cases[] = {
      {3, 0, 0, 0, 1}, {3, 0, 2, 9, 1}, {3, 0, 1, 0, 0}, {3, 0, 1, 1, 1}, {3, 0, 1, 2, 1},
      {8, 0, 0, 0, 0}, {8, 0, 1, 2, 0}, {8, 1, 1, 0, 1}, {0, 0, 1, 0, 1},
      // Priority 1 gives level 3, any other priority level 7.
      {4, 0, 1, 1, 0}, {5, 0, 1, 2, 1}, {7, 0, 3, 2, 1}, {7, 0, 2, 0, 1}, {8, 0, 3, 1, 0}};
  for (const auto& c : cases) {
    uint32_t a = 2, b = 2;
    rig.run([&] {
      CxM_State.policy.threshold = c.threshold;
      CxM_State.policy.outstanding = c.outstanding;
      a = CxM_DP_antCheckActivity(0, c.q, c.p);
      b = CxM_DP_antCheckActivityEx(0, c.q, c.p);
    });
    EXPECT_EQ(a, c.allowed) << int{c.threshold} << " q" << c.q << " p" << c.p;
    EXPECT_EQ(b, c.allowed);
  }
}

// Each ANT event's activity word and channel update: 0x4009 active (4), 0x4003 and
// 0x4007 state 8 (activity 8), 0x4005 state 0x10 with time = now + period ms (activity
// 0x10), 0x4006 on an open channel the burst status with flags byte 1 (activity 4),
// 0x4004 and 0x4008 close it (activity 0 once all are closed); 0x4006 on an unknown
// channel allocates nothing; an unknown identifier only logs.
FW_TEST(CxmAnt, EachEventSetsItsActivityAndChannelState) {
  struct Case {
    const char* what;
    bool opened_first;  // channel 3 opened with 0x4000 before the event
    uint32_t event;
    uint32_t period, phase, burst;
    uint8_t activity;
    int8_t id;  // the entry's channel id after (-1: no entry for channel 3)
    uint8_t state, burst_after, flags;
  } cases[] = {
      {"0x4000 opens", false, 0x4000, 100, 0, 0, 0x4, 3, 1, 1, 0},
      {"0x4009 allocates an active channel", false, 0x4009, 5000, 77, 0, 0x4, 3, 4, 1, 0},
      {"0x4003", false, 0x4003, 0, 0, 0, 0x8, 3, 8, 1, 0},
      {"0x4007", false, 0x4007, 0, 0, 0, 0x8, 3, 8, 1, 0},
      {"0x4005", false, 0x4005, 40, 9, 0, 0x10, 3, 0x10, 1, 0},
      {"0x4006 on an open channel", true, 0x4006, 0, 3, 5, 0x4, 3, 4, 5, 1},
      {"0x4006 on an unknown channel", false, 0x4006, 0, 3, 5, 0x4, -1, 0, 0, 0},
      {"0x4004 closes", true, 0x4004, 0, 0, 0, 0, -1, 0, 0, 0},
      {"0x4008 closes", true, 0x4008, 0, 0, 0, 0, -1, 0, 0, 0},
  };
  Rig rig(chip);
  rig.register_both();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.run([&] {
      CxM_CP_ClearAntTable();
      CxM_State.antFlags = 7;
      if (c.opened_first) CxM_MSG_ANT2CP_Event(0x4000, 3, 100, 0, 0, 20);
      CxM_MSG_ANT2CP_Event(c.event, 3, c.period, c.phase, c.burst, 40);
    });
    EXPECT_EQ(CxM_State.antActivity, c.activity);
    const CxM_AntEntry* e = nullptr;
    for (const CxM_AntEntry& a : CxM_State.ant)
      if (a.id == 3) e = &a;
    if (c.id < 0) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->state, c.state);
    EXPECT_EQ(e->phase, c.phase);
    EXPECT_EQ(e->burst, c.burst_after);
    EXPECT_EQ(e->rf, 40);
    if (c.event == 0x4005) {
      EXPECT_EQ(e->timeMs - e->time2Ms, c.period);
    }
    if (c.event == 0x4006) {
      EXPECT_EQ(e->time2Ms, 0u);
    }
    EXPECT_EQ(CxM_State.antFlags,
              c.event == 0x4006 ? 1 : (c.event == 0x4005 ? 0 : (c.opened_first || c.event == 0x4000 ? 0 : 7)));
  }
  rig.run([] { CxM_MSG_ANT2CP_Event(0x4002, 3, 0, 0, 0, 0); });
  EXPECT_TRUE(logged("CxM - MESSAGE ERROR - Unknown ANT Message Rx'd"));
}

// An active channel's time is now + its period, in milliseconds; closing one of two
// open channels leaves the activity at 4.
FW_TEST(CxmAnt, AnActiveChannelsTimeIsNowPlusItsPeriod) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] {
    CxM_CP_ClearAntTable();
    CxM_MSG_ANT2CP_Event(0x4009, 4, 0, 0, 0, 20);
    CxM_MSG_ANT2CP_Event(0x4009, 3, 500000, 0, 0, 20);
  });
  uint32_t t3 = 0, t4 = 0;
  for (const CxM_AntEntry& a : CxM_State.ant) {
    if (a.id == 3) t3 = a.timeMs;
    if (a.id == 4) t4 = a.timeMs;
  }
  EXPECT_GE(t3 - t4, 500u);
  EXPECT_LE(t3 - t4, 501u);
  rig.run([] { CxM_MSG_ANT2CP_Event(0x4004, 3, 0, 0, 0, 20); });
  EXPECT_EQ(CxM_State.antActivity, 0x4);
}

// A channel may sit in the table's first entry (the last free one once every
// other entry holds a channel): its events update it like any other.
FW_TEST(CxmAnt, AChannelInTheFirstEntryIsUpdatedLikeAnyOther) {
  Rig rig(chip);
  rig.register_both();
  for (uint32_t event : {0x4003u, 0x4005u, 0x4009u, 0x4000u}) {
    int first = -1;
    uint8_t state = 0;
    rig.run([&] {
      CxM_CP_ClearAntTable();
      for (uint32_t ch = 1; ch < CXM_ANT_ENTRIES; ++ch) CxM_MSG_ANT2CP_Event(0x4000, ch, 100, 0, 0, 20);
    });
    rig.run([&] { CxM_MSG_ANT2CP_Event(0x4000, 50, 100, 0, 0, 20); });
    rig.run([&] { CxM_MSG_ANT2CP_Event(event, 50, 40, 0, 0, 20); });
    for (int i = 0; i < CXM_ANT_ENTRIES; ++i)
      if (CxM_State.ant[i].id == 50) first = i, state = CxM_State.ant[i].state;
    EXPECT_EQ(first, 0) << std::hex << event;
    const uint8_t expected = event == 0x4003 ? 8 : event == 0x4005 ? 0x10 : event == 0x4009 ? 4 : 1;
    EXPECT_EQ(state, expected) << std::hex << event;
  }
}
