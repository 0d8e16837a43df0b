// LTE-driven WLAN control through the modem's link and the WLAN double: the victim
// evaluation and the avoidance ranges WLAN gets, the activation the conflict
// starts, the LTE part of the WLAN policy, the static power and no-transmit
// decisions, the RX-monitor messages and LTE high-priority receive.
#include <gtest/gtest.h>

#include "chip_io.h"
#include "cxm_lte_test_support.h"
#include "cxm_wwan_client.h"
#include "firmware_test.h"

using namespace cxm_lte_test;
using cxm_test::call;
using cxm_test::called;
using cxm_test::logged;
using cxm_test::wlan_calls;

namespace {

struct PolicyRig : LinkRig {
  explicit PolicyRig(sim::Chip& c) : LinkRig(c) {
    register_wlan();
    run([] {
      (void)CxM_MSG_WLAN2CP_SetHostReady(1);
      (void)CxM_MSG_WLAN2CP_WlanChannel(6);
    });
  }
  // The WWAN state client's record of an LTE uplink, through the control plane.
  void lte_uplink(uint32_t khz) {
    run([khz] {
      CxM_WwanStateRecord r = {};
      r.lteUlFreq = khz;
      r.lteConnected = r.lteUlOn = 1;
      r.tech = CXM_WWAN_TECH_LTE;
      CxM_MSG_LTE2CP_HxpStateInd(&r);
    });
  }
  // A victim table of one entry for 2300-2400 MHz with WLAN channel word `chan`.
  void one_entry(uint32_t chan, uint32_t params = 0, uint32_t flags = 0) {
    run([=] {
      CxM_State.victims = {};
      CxM_State.victims.lteRange[0] = 2400u << 16 | 2300u;
      CxM_State.victims.wlanChan[0] = chan;
      CxM_State.victims.params[0] = params;
      CxM_State.victims.flags[0] = flags;
      CxM_State.victims.txActiveMode = 1;
      CxM_State.victimValid = 1;
    });
  }
  // The governing session is a station.
  void station() {
    run([] {
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = W_STA;
    });
  }
};

}  // namespace

FW_TEST(CxmLtePolicy, UplinkNearWlanGivesTheVictimTheRangeAndTheActivation) {
  PolicyRig rig(chip);
  wlan_calls().clear();
  rig.lte_uplink(2380000);
  // Built-in entry 2 (2370-2400 MHz, channels 1-13) meets channel 6; the list of
  // channels 1-13 becomes channels 1-9: one range.
  EXPECT_EQ(CxM_Lte.victim.bits & (CXM_VICTIM_UNSAFE | CXM_VICTIM_CONFLICT), CXM_VICTIM_UNSAFE | CXM_VICTIM_CONFLICT);
  EXPECT_EQ(CxM_Lte.victim.unsafe2g, 0x1fff);
  ASSERT_EQ(CxM_State.avoid.count, 1u);
  EXPECT_EQ(CxM_State.avoid.range[0].start_mhz, 2412u);
  EXPECT_EQ(CxM_State.avoid.range[0].end_mhz, 2452u);
  EXPECT_TRUE(called(wlan_calls(), call("coexWlanSendCommand", {4})));
  EXPECT_EQ(CxM_State.bufferedRange, 0);
  EXPECT_TRUE(logged("[CA] Range 0: 2412 -> 2452"));
  // The conflict activates the modem's link.
  chip.run_for(19200);
  EXPECT_EQ(rig.modem->read_packets(rig.port),
            (std::vector<bytes>{{0x00, 0x00, 0x00, 0x20, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0x01}}));
  rig.receive(packet(1, 37, {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(rig.modem->read_packets(rig.port), (std::vector<bytes>{{0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00}}));
  EXPECT_TRUE(CxM_State.lteFlags & CXM_LTE_TIMING_IN_USE);
}

FW_TEST(CxmLtePolicy, AvoidanceRangesStopAtFourAndChannel14StandsAlone) {
  PolicyRig rig(chip);
  struct Case {
    uint32_t chan;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
  } cases[] = {
      {0x525, {{2412, 2412}, {2422, 2422}, {2437, 2437}, {2452, 2452}}},  // five runs
      {0x3020, {{2437, 2437}, {2472, 2472}, {2484, 2484}}},               // channels 13 and 14
      {0x0e3e, {{2417, 2437}, {2457, 2467}}},
      {0x4020, {{2437, 2437}}},  // bit 14 names no channel
      {0x80000000u | 5805u << 16 | 5745u, {{5745, 5805}}},  // a 5 GHz entry: its one range
  };
  uint32_t f = 2350000;
  for (const Case& c : cases) {
    rig.one_entry(c.chan);  // each list holds channel 6, WLAN's
    rig.lte_uplink(f++);           // a new frequency builds the ranges
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (uint32_t i = 0; i < CxM_State.avoid.count; i++)
      got.push_back({CxM_State.avoid.range[i].start_mhz, CxM_State.avoid.range[i].end_mhz});
    EXPECT_EQ(got, c.ranges) << std::hex << c.chan;
  }
  EXPECT_EQ(count("Exceed the max num of ranges!!! Stop processing"), 1u);
}

// Bits 28, 29 and 30 of an entry's parameters turn on the TX-active limits, the
// LTE back-off and the receive protection, each with its field of the flags.
FW_TEST(CxmLtePolicy, TheEntrysParameterBitsChooseItsProtections) {
  PolicyRig rig(chip);
  struct Case {
    uint32_t params, flags, bits;
    uint8_t lte_max, wlan_max;
  } cases[] = {
      {1u << 30, 7u << 15, CXM_VICTIM_RX_PROTECT, 0, 7},
      {1u << 29, 9u << 10, CXM_VICTIM_LTE_BACKOFF, 9, 0},
      {1u << 31, 7u << 15 | 9u << 10, 0, 0, 0},
  };
  uint32_t f = 2350000;
  const uint32_t kinds = CXM_VICTIM_RX_PROTECT | CXM_VICTIM_LTE_BACKOFF;
  for (const Case& c : cases) {
    rig.one_entry(0x20, c.params, c.flags);
    rig.lte_uplink(f++);
    EXPECT_EQ(CxM_Lte.victim.bits & kinds, c.bits) << std::hex << c.params;
    if (c.bits & CXM_VICTIM_RX_PROTECT) {
      EXPECT_EQ(CxM_Lte.victim.wlanMaxPower, c.wlan_max);
    }
    if (c.bits & CXM_VICTIM_LTE_BACKOFF) {
      EXPECT_EQ(CxM_Lte.victim.lteMaxPower, c.lte_max);
    }
  }
}

FW_TEST(CxmLtePolicy, WithoutWlanRegisteredOrHostReadyTheRangesWait) {
  LinkRig rig(chip);
  rig.run([] {
    CxM_State.victims = {};
    CxM_State.victims.lteRange[0] = 2400u << 16 | 2300u;
    CxM_State.victims.wlanChan[0] = 0x3f;
    CxM_State.noa.chanMask2g = 0x20;
    CxM_State.lteUlFreqKhz = 2350000;
    CxM_CP_LTE_EvaluateVictims();
  });
  EXPECT_EQ(CxM_State.bufferedRange, 1);
  EXPECT_TRUE(logged("[CA] Buffering Range 0: 2412 -> 2437"));
}

FW_TEST(CxmLtePolicy, TimeDivisionResultsAndWhatTheConflictsEndUndoes) {
  PolicyRig rig(chip);
  rig.station();
  rig.one_entry(0x3f);
  rig.lte_uplink(2350000);
  uint8_t r3 = 0, r4 = 0, r1 = 0;
  rig.run([&] {
    CxM_State.lteFlags |= CXM_LTE_TIMING_IN_USE;
    CxM_State.victims.config = 0x8;  // time division whenever a role is busy
    r3 = CxM_CP_WLAN_ResolvePolicy(3);
    r1 = CxM_CP_WLAN_ResolvePolicy(1);
    r4 = CxM_CP_WLAN_ResolvePolicy(4);
  });
  EXPECT_EQ(r3, 9);
  EXPECT_EQ(r1, 1);  // never for BTC 1
  EXPECT_EQ(r4, 9);
  EXPECT_TRUE(CxM_State.lteFlags & 0x40);     // the TDM came from BTC 4-7
  EXPECT_TRUE(CxM_State.wwanFeature & 0x80);  // LTE-timed grants running
  EXPECT_TRUE(CxM_State.wwanFeature & 0x20);  // RX monitoring on (WLAN busy)
  EXPECT_TRUE(called(wlan_calls(), call("coexWlanSendCommand", {1})));
  // The uplink moves away: no conflict, and every measure ends.
  wlan_calls().clear();
  rig.lte_uplink(2450000);
  uint8_t after = 0;
  rig.run([&] { after = CxM_CP_WLAN_ResolvePolicy(3); });
  EXPECT_EQ(after, 3);
  EXPECT_EQ(CxM_Lte.victim.bits, 0u);
  EXPECT_EQ(CxM_State.wwanFeature & (0x80 | 0x20 | 0x2), 0);
  EXPECT_TRUE(called(wlan_calls(), call("coexWlanSendCommand", {0})));
  EXPECT_TRUE(logged("CxM_CP_WLAN_ResolvePolicy(): WWANCoexFeature = 0x"));
}

FW_TEST(CxmLtePolicy, RxMonitorRssiEntersAndLeavesNoTransmit) {
  PolicyRig rig(chip);
  rig.station();
  // RX protection present, WLAN maximum power 19.
  rig.one_entry(0x3f, 1u << 30, 19u << 15);
  rig.lte_uplink(2350000);
  ASSERT_TRUE(CxM_Lte.victim.bits & CXM_VICTIM_RX_PROTECT);
  ASSERT_EQ(CxM_Lte.victim.wlanMaxPower, 19);
  wlan_calls().clear();
  rig.wlan_post([] { (void)CxM_MSG_WLAN2CP_RxMonitor(30, 0, 0, 0, 0); });
  EXPECT_TRUE(CxM_State.wwanFeature & 0x200);
  EXPECT_TRUE(logged("[LTE Coex] RSSI = 30 + tx Pwr = 19 is too low, enter WLAN no TX."));
  EXPECT_TRUE(called(wlan_calls(), call("coexWlanSetResetWlanTxPowerGlobalConstraint", {0, 0})));
  wlan_calls().clear();
  rig.wlan_post([] { (void)CxM_MSG_WLAN2CP_RxMonitor(36, 0, 0, 0, 0); });
  EXPECT_FALSE(CxM_State.wwanFeature & 0x200);
  EXPECT_TRUE(called(wlan_calls(), call("coexWlanSetResetWlanTxPowerGlobalConstraint", {19, 1})));
  EXPECT_TRUE(called(wlan_calls(), call("coexWlanSendCommand", {3})));
  // Each message is counted before it is posted, so the manager's workloop, which
  // takes it before the poster resumes, leaves no count behind.
  EXPECT_EQ(CxM_State.rxMon.pending, 0);
  EXPECT_FALSE(logged("Rx Monitor ERROR FATAL Messages Pending -ve"));
}

FW_TEST(CxmLtePolicy, RxMonitorBacklogDropsLikeReportsAndCountsPastTen) {
  PolicyRig rig(chip);
  // The handler runs at once on the manager's workloop, so a backlog is set up.
  int dropped = -1, kept = -1, like_dropped = -1, pending = -1;
  rig.run([&] {
    CxM_State.rxMon.pending = 10;
    (void)CxM_MSG_WLAN2CP_RxMonitor(10, 0, 0, 0, 0);
    (void)CxM_MSG_WLAN2CP_RxMonitor(20, 1, 0, 0, 0);
    dropped = CxM_State.rxMon.dropped;
    kept = CxM_State.rxMon.pending;
    CxM_State.rxMon.pending = 5;
    CxM_State.rxMon.lastRssi = 55;
    CxM_State.rxMon.lastState = 0;
    (void)CxM_MSG_WLAN2CP_RxMonitor(57, 0, 0, 0, 0);  // like the last: dropped
    like_dropped = CxM_State.rxMon.pending == 5 ? 1 : 0;
    (void)CxM_MSG_WLAN2CP_RxMonitor(58, 0, 0, 0, 0);  // 3 away: posted
    pending = CxM_State.rxMon.pending;
  });
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(kept, 10);
  EXPECT_TRUE(logged("CxM - Rx Monitor - WARN - Messages Pending 10 Dropped 2"));
  EXPECT_EQ(like_dropped, 1);
  EXPECT_TRUE(logged("Msg Can be Dropped Old State 0 -> New State 0 Last RSSI 55 New RSSI 57"));
  EXPECT_EQ(pending, 5);  // counted, then taken at once by the manager's workloop
  EXPECT_EQ(CxM_State.rxMon.dropped, 0);
  EXPECT_EQ(CxM_State.rxMon.lastRssi, 58);
}

FW_TEST(CxmLtePolicy, HighPriorityReceiveBlocksWlanInHardware) {
  PolicyRig rig(chip);
  rig.run([] { CxM_DP_lteHighPriorityRx(1); });
  EXPECT_TRUE(CxM_State.wwanFeature & 0x400);
  EXPECT_EQ(in_dword(0xfb208008) & 0x2, 0u);
  EXPECT_TRUE(logged("[LTE Coex] LTE high priority rx"));
  rig.run([] {
    CxM_DP_lteHighPriorityRx(1);  // already: nothing
    CxM_DP_lteHighPriorityRx(0);
  });
  EXPECT_FALSE(CxM_State.wwanFeature & 0x400);
  EXPECT_EQ(in_dword(0xfb208008) & 0x2, 0x2u);
  EXPECT_EQ(count("[LTE Coex] LTE high priority rx"), 1u);
  wlan_calls().clear();
  rig.run([] {
    CxM_Lte.victim.wlanMaxPower = 12;
    CxM_CP_WlanTxPowerConstraint(1);
    CxM_CP_WlanTxPowerConstraint(0);
  });
  EXPECT_EQ(wlan_calls(), (std::vector<std::string>{call("coexWlanSetResetWlanTxPowerGlobalConstraint", {12, 1}),
                                                    call("coexWlanSetResetWlanTxPowerGlobalConstraint", {0, 0})}));
  EXPECT_TRUE(logged("[LTE Coex] Static WLAN power back off is turned ON. WLANMaxPwr = 12"));
}

// An entry's LTE range holds frequencies above its lower and up to its upper bound:
// 2300 MHz is outside 2300-2400, 2300.001 and 2400 MHz are inside, 2400.001 outside.
FW_TEST(CxmLtePolicy, TheEntrysRangeExcludesItsLowerBoundAndHoldsItsUpper) {
  PolicyRig rig(chip);
  rig.station();
  struct Row {
    uint32_t khz;
    bool victim;
  } rows[] = {{2350000, true}, {2300000, false}, {2300001, true}, {2400000, true}, {2400001, false}};
  for (const Row& r : rows) {
    rig.one_entry(0x3f);  // channels 1-6: WLAN is on 6
    rig.lte_uplink(r.khz);
    EXPECT_EQ((CxM_Lte.victim.bits & CXM_VICTIM_CONFLICT) != 0, r.victim) << r.khz << " kHz";
  }
}

// Bit 28 with the TX-active mode 0x100 copies the two resource-block ranges of
// the parameters (7 bits each from bit 0, 7, 14, 21) and the two thresholds of
// the flags (5 bits from bit 0 and 5); another mode copies nothing.
FW_TEST(CxmLtePolicy, TxActiveLimitsAreCopiedFieldByField) {
  PolicyRig rig(chip);
  const uint32_t params = 1u << 28 | 101u << 21 | 77u << 14 | 33u << 7 | 5u, flags = 19u << 5 | 11u;
  for (uint32_t mode : {0x100u, 0x1u}) {
    rig.one_entry(0x20, params, flags);
    rig.run([mode] { CxM_State.victims.txActiveMode = mode; });
    rig.lte_uplink(mode == 0x100 ? 2350000 : 2351000);
    const auto& v = CxM_Lte.victim;
    if (mode == 0x100) {
      EXPECT_TRUE(v.bits & CXM_VICTIM_TX_ACTIVE);
      EXPECT_EQ(v.min1, 5);
      EXPECT_EQ(v.max1, 33);
      EXPECT_EQ(v.min2, 77);
      EXPECT_EQ(v.max2, 101);
      EXPECT_EQ(v.thr1, 11);
      EXPECT_EQ(v.thr2, 19);
    } else {
      EXPECT_FALSE(v.bits & CXM_VICTIM_TX_ACTIVE);
      EXPECT_EQ(v.max2, 0);
    }
  }
}

// An entry for LTE TDD only (flag bit 20) or FDD only (bit 21) applies when the
// LTE duplex matches and the WWAN connected bits are exactly 1 (LTE alone).
FW_TEST(CxmLtePolicy, DuplexOnlyEntriesNeedTheirDuplexAndLteAlone) {
  PolicyRig rig(chip);
  struct Case {
    uint32_t flags;
    bool tdd;
    uint8_t connected;
    bool applies;
  } cases[] = {{1u << 20, true, 1, true},   {1u << 20, false, 1, false}, {1u << 20, true, 3, false},
               {1u << 21, false, 1, true},  {1u << 21, true, 1, false},  {1u << 21, false, 2, false},
               {0, true, 3, true}};
  for (const Case& c : cases) {
    rig.one_entry(0x20, 0, c.flags);
    rig.lte_uplink(2350000);
    uint32_t bits = 0;
    rig.run([&] {
      auto& st = CxM_State;
      if (c.tdd)
        st.lteFlags |= CXM_LTE_TDD;
      else
        st.lteFlags &= ~CXM_LTE_TDD;
      st.wwanConnected = c.connected;
      st.victimValid = 1;
      CxM_CP_LTE_EvaluateVictims();
      bits = CxM_Lte.victim.bits;
      st.lteFlags &= ~CXM_LTE_TDD;
    });
    EXPECT_EQ((bits & CXM_VICTIM_UNSAFE) != 0, c.applies)
        << std::hex << "flags 0x" << c.flags << " tdd " << c.tdd << " connected " << int(c.connected);
  }
}

// Connection protection: a connecting or DHCP station with an LTE back-off
// entry asks the modem for the entry's maximum power; once the station is
// connected (or the entry has no back-off) it asks for 23 dBm again; C0 bit 2
// turns the rule off.
FW_TEST(CxmLtePolicy, ConnectionProtectionAsksForTheEntrysPowerUntilConnected) {
  PolicyRig rig(chip);
  rig.one_entry(0x20, 1u << 29, 9u << 10);
  rig.lte_uplink(2350000);
  struct Step {
    uint32_t state, config;
    bool on;
    const char* log;
  } steps[] = {
      {W_STA | W_CONNECTING, 0, true, "[LTE Coex] connection/scanning protection on: LTE tx pwr = 9 dBm"},
      {W_STA | W_CONNECTING, 0, true, nullptr},
      {W_STA, 0, false, "[LTE Coex] connection/scanning protection off"},
      {W_STA | W_DHCP, 0, true, "[LTE Coex] connection/scanning protection on: LTE tx pwr = 9 dBm"},
      {W_STA, 0x4, true, nullptr},
  };
  for (const Step& s : steps) {
    uint16_t feature = 0;
    size_t on_before = 0, off_before = 0, on_after = 0, off_after = 0;
    rig.run([&] {
      on_before = count("connection/scanning protection on");
      off_before = count("connection/scanning protection off");
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = s.state;
      CxM_State.lteFlags |= CXM_LTE_TIMING_IN_USE;
      CxM_State.victims.config = s.config;
      (void)CxM_CP_WLAN_ResolvePolicy(3);
      feature = CxM_State.wwanFeature;
      on_after = count("connection/scanning protection on");
      off_after = count("connection/scanning protection off");
    });
    EXPECT_EQ((feature & 0x4) != 0, s.on) << std::hex << "state 0x" << s.state;
    const bool said_on = on_after > on_before, said_off = off_after > off_before;
    EXPECT_EQ(said_on, s.log && s.on) << std::hex << "state 0x" << s.state;
    EXPECT_EQ(said_off, s.log && !s.on) << std::hex << "state 0x" << s.state;
    if (s.log) {
      EXPECT_TRUE(logged(s.log)) << s.log;
    }
  }
}

// With LTE-timed grants at a high duty cycle, a busy station keeps time division
// while the time-division window (here the default 0x652ac94c: 2380 to 2390 MHz,
// RSSI limit 25) holds the LTE frequency or the RX-monitor RSSI is below its limit.
FW_TEST(CxmLtePolicy, TheStickyWindowKeepsTimeDivisionByFrequencyOrRssi) {
  PolicyRig rig(chip);
  rig.station();
  rig.one_entry(0x20);
  struct Case {
    uint32_t khz;
    uint8_t rssi;
    uint8_t wlan;
  } cases[] = {{2385000, 60, 9}, {2380000, 60, 9}, {2379999, 60, 3}, {2390000, 60, 9}, {2390999, 60, 3},
               {2350000, 24, 9}, {2350001, 25, 3}, {2350002, 20, 9}};
  for (const Case& c : cases) {
    rig.lte_uplink(c.khz);
    uint8_t wlan = 0;
    rig.run([&] {
      auto& st = CxM_State;
      st.victims.tdmWindow = 0x652ac94c;
      st.victims.config = 0;
      st.lteFlags |= CXM_LTE_TIMING_IN_USE | CXM_LTE_HIGH_DUTY;
      st.wwanFeature |= 0x2;  // LTE-timed grants
      st.rxMon.rssi = c.rssi;
      wlan = CxM_CP_WLAN_ResolvePolicy(3);
    });
    EXPECT_EQ(wlan, c.wlan) << c.khz << " kHz, RSSI " << int(c.rssi);
  }
}

// A station's RX-monitor report asks for forced time division when its RSSI plus
// the WLAN transmit power is below 50 (below 55 once forced), with that power
// below 18; each change marks an LTE update. A session that is no client sets the
// RSSI to 55.
FW_TEST(CxmLtePolicy, TheRxMonitorForcesTimeDivisionBelowItsRssiSum) {
  PolicyRig rig(chip);
  struct Case {
    uint32_t state;
    bool active;
    uint16_t rssi;
    uint32_t power;
    bool forced_after, update;
    uint16_t rssi_after;
  } cases[] = {
      {W_STA, false, 39, 10, true, true, 39},    {W_STA, false, 40, 10, false, false, 40},
      {W_STA, false, 20, 29, false, false, 20},  // power 18 or more: no rule
      {W_STA, false, 20, 18, false, false, 20},
      {W_STA, false, 30, 17, true, true, 30},    {W_STA, true, 44, 10, true, false, 44},
      {W_STA, true, 45, 10, false, true, 45},    {W_P2P_CLIENT, false, 39, 10, true, true, 39},
      {W_GO, false, 20, 10, false, false, 55},
  };
  for (const Case& c : cases) {
    bool forced = false;
    uint8_t update = 9;
    uint16_t rssi = 0;
    rig.run([&] {
      auto& st = CxM_State;
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = c.state;
      st.lteTdm = static_cast<uint8_t>(c.active ? 0x2 : 0);  // the forced-TDM-RSSI bit
      if (c.active)
        st.lteFlags |= 0x100;
      else
        st.lteFlags &= ~0x100u;
      st.lteFlags &= ~CXM_LTE_MODE_FORCED_TDM;
      st.lteUpdate = 0;
      CxM_Lte.sinr.newPower = c.power;
      st.rxMon.pending = 1;
      const uint32_t msg[4] = {0x3028, c.rssi, 0, 0};
      (void)CxM_CP_LTE_RxMonitor(msg);
      forced = (st.lteTdm & 0x2) != 0;
      update = st.lteUpdate;
      rssi = st.rxMon.rssi;
      st.lteTdm = 0;
      st.lteFlags &= ~0x100u;
    });
    EXPECT_EQ(forced, c.forced_after) << "RSSI " << c.rssi << " power " << c.power << " active " << c.active;
    EXPECT_EQ(update, c.update ? 1 : 0) << "RSSI " << c.rssi << " power " << c.power << " active " << c.active;
    EXPECT_EQ(rssi, c.rssi_after) << "RSSI " << c.rssi;
  }
}

// The report's state word: 1 marks the bad state, 0 clears it; each change marks
// an LTE update and answers 1.
FW_TEST(CxmLtePolicy, TheRxMonitorStateSetsAndClearsTheBadState) {
  PolicyRig rig(chip);
  struct Case {
    uint16_t state;
    bool bad_before, bad_after;
  } cases[] = {{1, false, true}, {1, true, true}, {0, true, false}, {0, false, false}, {2, true, true},
               {2, false, false}};
  for (const Case& c : cases) {
    bool bad = false;
    uint32_t answer = 9;
    uint8_t update = 9;
    rig.run([&] {
      auto& st = CxM_State;
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = W_GO;  // no client: the forced rule stays out
      st.lteTdm = c.bad_before ? 0x1 : 0;
      st.lteUpdate = 0;
      st.rxMon.pending = 1;
      const uint32_t msg[4] = {0x3028, uint32_t{c.state} << 16 | 40, 0, 0};
      answer = CxM_CP_LTE_RxMonitor(msg);
      bad = (st.lteTdm & 0x1) != 0;
      update = st.lteUpdate;
      st.lteTdm = 0;
    });
    const bool changed = c.bad_before != c.bad_after;
    EXPECT_EQ(bad, c.bad_after) << "state " << c.state << " bad " << c.bad_before;
    EXPECT_EQ(answer, changed ? 1u : 0u) << "state " << c.state << " bad " << c.bad_before;
    EXPECT_EQ(update, changed ? 1 : 0) << "state " << c.state << " bad " << c.bad_before;
  }
}
