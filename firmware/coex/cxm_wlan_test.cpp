// WLAN messages and entry points through the WLAN double: session state bits,
// the DHCP timer, the band rule of the 3-wire arbitration, NoA status, TDLS
// peers, beacon timing and the beacon guard on the coexistence timers.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "chip_io.h"
#include "cxm_test_support.h"
#include "firmware_test.h"

using namespace cxm_test;

namespace {
constexpr uint64_t kMs = 19200;
constexpr uint32_t kBase = 0xfb208000;
}  // namespace

FW_TEST(CxmWlan, EventsSetAndClearTheSessionBits) {
  Rig rig(chip);
  rig.register_both();
  struct { uint32_t event; uint32_t state; } steps[] = {
      {0, W_CONNECTING},
      {1, W_CONNECTING | W_POST_CONN},
      {2, W_STA | W_DHCP},
      {15, W_STA | W_DHCP_DONE},
      {8, W_STA | W_DHCP_DONE | W_EV8A},
      {9, W_STA | W_DHCP_DONE | W_EV8B},
      {10, W_STA | W_DHCP_DONE},
      {13, W_STA | W_DHCP_DONE | W_P2P_CLIENT},
      {17, W_STA | W_DHCP_DONE | W_P2P_CLIENT | W_P2P_SETUP},
      {3, W_P2P_SETUP},  // bit 12 stays: no GO
      {11, W_P2P_SETUP | W_GO},
      {12, 0},
      {6, W_SOFTAP},
      {16, W_SOFTAP | W_DHCP},
      {7, 0},
      {28, W_IBSS},
      {29, 0},
      {4, W_SCAN},
      {5, W_POST_SCAN},
  };
  for (const auto& s : steps) {
    rig.run([&] { EXPECT_EQ(CxM_MSG_WLAN2CP_Event(s.event, 0), 0); });
    EXPECT_EQ(CxM_WlanSession.state[0], s.state) << "event " << s.event;
  }
  EXPECT_EQ(CxM_WlanSession.state[1], static_cast<uint32_t>(W_POST_SCAN));  // scans are on both sessions
  rig.run([] { (void)CxM_MSG_WLAN2CP_Event(0, 2); });  // session 2: nothing
  EXPECT_EQ(CxM_WlanSession.state[0], static_cast<uint32_t>(W_POST_SCAN));
}

// The P2P and DHCP events one after another: 14 clears the client and set-up bits, 18
// sets set-up only for a GO or client, 20 ends set-up and starts DHCP, 24 and 15 end DHCP
// as done, 16 starts it, 21 without a pending GO connection ends set-up, 19 does nothing,
// 12 clears GO and set-up; 11 and 12 set the NoA disable reason to 0 and 1.
FW_TEST(CxmWlan, P2pAndDhcpEventsFollowTheirBits) {
  Rig rig(chip);
  rig.register_both();
  struct {
    uint32_t event, state;
    int reason;  // the NoA disable reason after, or -1
  } steps[] = {
      {13, W_P2P_CLIENT, -1},
      {17, W_P2P_CLIENT | W_P2P_SETUP, -1},
      {14, 0, -1},
      {18, 0, -1},
      {11, W_GO, 0},
      {18, W_GO | W_P2P_SETUP, -1},
      {20, W_GO | W_DHCP, -1},
      {24, W_GO | W_DHCP_DONE, -1},
      {16, W_GO | W_DHCP_DONE | W_DHCP, -1},
      {15, W_GO | W_DHCP_DONE, -1},
      {17, W_GO | W_DHCP_DONE | W_P2P_SETUP, -1},
      {21, W_GO | W_DHCP_DONE, -1},
      {19, W_GO | W_DHCP_DONE, -1},
      {12, W_DHCP_DONE, 1},
  };
  rig.run([] { CxM_State.noa.disableReason = 7; });
  for (const auto& s : steps) {
    rig.run([&] { EXPECT_EQ(CxM_MSG_WLAN2CP_Event(s.event, 0), 0); });
    EXPECT_EQ(CxM_WlanSession.state[0], s.state) << "event " << s.event;
    if (s.reason >= 0) {
      EXPECT_EQ(CxM_State.noa.disableReason, s.reason) << "event " << s.event;
    }
  }
  EXPECT_TRUE(logged("CxM - P2p GO Client Connection Terminated!"));
  // Event 16 runs DHCP for 10 s and event 20 for 5 s before the timer ends it as done.
  for (const auto& t : {std::pair<uint32_t, uint64_t>{16, 10000}, std::pair<uint32_t, uint64_t>{20, 5000}}) {
    SCOPED_TRACE(t.first);
    const uint32_t event = t.first;
    rig.run_for_us([event] { (void)CxM_MSG_WLAN2CP_Event(event, 0); }, 1000);
    chip.run_for((t.second - 500) * kMs);
    EXPECT_NE(CxM_WlanSession.state[0] & W_DHCP, 0u);
    chip.run_for(1000 * kMs);
    EXPECT_EQ(CxM_WlanSession.state[0] & W_DHCP, 0u);
    EXPECT_NE(CxM_WlanSession.state[0] & W_DHCP_DONE, 0u);
  }
}

FW_TEST(CxmWlan, TheDhcpTimerPostsEvent15AtSixtySecondsAndThirtyUnderMcc) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] { (void)CxM_MSG_WLAN2CP_WlanChannel(6); (void)CxM_MSG_WLAN2CP_Event(0, 0); });
  rig.run_for_us([] { (void)CxM_MSG_WLAN2CP_Event(2, 0); }, 1000);
  chip.run_for(59998 * kMs);
  EXPECT_NE(CxM_WlanSession.state[0] & W_DHCP, 0u);
  chip.run_for(2 * kMs);
  EXPECT_EQ(CxM_WlanSession.state[0] & W_DHCP, 0u);
  EXPECT_NE(CxM_WlanSession.state[0] & W_DHCP_DONE, 0u);
  EXPECT_TRUE(logged("CxM_CP_DHCPTimer_handler() - DHCP timed out"));
  // A GO on another channel makes it MCC: the next connection gets 30 s.
  rig.run([] {
    (void)CxM_MSG_WLAN2CP_WlanChannel(36);
    (void)CxM_MSG_WLAN2CP_Event(11, 1);
    (void)CxM_MSG_WLAN2CP_Event(3, 0);
    (void)CxM_MSG_WLAN2CP_WlanChannel(6);
    (void)CxM_MSG_WLAN2CP_Event(0, 0);
  });
  ASSERT_TRUE(CxM_CP_IsMcc());
  rig.run_for_us([] { (void)CxM_MSG_WLAN2CP_Event(2, 0); }, 1000);
  chip.run_for(29998 * kMs);
  EXPECT_NE(CxM_WlanSession.state[0] & W_DHCP, 0u);
  chip.run_for(2 * kMs);
  EXPECT_EQ(CxM_WlanSession.state[0] & W_DHCP, 0u);
}

FW_TEST(CxmWlan, Event23NeedsCompletedDhcpOnTheGoverningSession) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] { (void)CxM_MSG_WLAN2CP_Event(0, 0); (void)CxM_MSG_WLAN2CP_Event(23, 0); });
  EXPECT_EQ(CxM_WlanSession.state[0] & W_DHCP, 0u);
  rig.run([] { (void)CxM_MSG_WLAN2CP_Event(15, 0); (void)CxM_MSG_WLAN2CP_Event(23, 0); });
  EXPECT_NE(CxM_WlanSession.state[0] & W_DHCP, 0u);
}

FW_TEST(CxmWlan, OnlyABandChangeSwitchesTheThreeWireArbitration) {
  Rig rig(chip);
  rig.register_both();
  struct { uint32_t channel; const char* call; } steps[] = {
      {6, nullptr}, {36, "ConfigCoex_helper(1)"}, {40, nullptr}, {1, "ConfigCoex_helper(0)"}, {11, nullptr}};
  for (const auto& s : steps) {
    bt_calls().clear();
    rig.run([&] { (void)CxM_MSG_WLAN2CP_WlanChannel(s.channel); });
    EXPECT_EQ(count(bt_calls(), "ConfigCoex_helper"), s.call ? 1u : 0u) << s.channel;
    if (s.call) {
      EXPECT_TRUE(called(bt_calls(), s.call)) << s.channel;
    }
  }
  EXPECT_EQ(CxM_State.noa.chanMask2g, 1u << 10);
}

FW_TEST(CxmWlan, NoaStatus4WhileEnabledChangesNothing) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] {
    CxM_State.noa.enabled = 1;
    CxM_State.noa.goConnPending = 1;
    CxM_State.noa.disableReason = 0x6;
    (void)CxM_MSG_WLAN2CP_SetNoaStatus(4);
  });
  EXPECT_EQ(CxM_State.noa.goConnPending, 1);
  EXPECT_EQ(CxM_State.noa.disableReason & 0x6, 0x6);
  rig.run([] {
    CxM_State.noa.enabled = 0;
    (void)CxM_MSG_WLAN2CP_SetNoaStatus(4);
  });
  EXPECT_EQ(CxM_State.noa.goConnPending, 0);
  EXPECT_EQ(CxM_State.noa.disableReason & 0x6, 0);
}

FW_TEST(CxmWlan, TheLastTdlsPeerClearsLinkUp) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] {
    (void)CxM_MSG_WLAN2CP_ExEvent(26, 0, 3);
    (void)CxM_MSG_WLAN2CP_ExEvent(26, 0, 5);
    (void)CxM_MSG_WLAN2CP_ExEvent(26, 0, 32);  // no such peer
    (void)CxM_MSG_WLAN2CP_ExEvent(27, 0, 3);
  });
  EXPECT_EQ(CxM_WlanSession.tdls[0].linkUp, 1);
  EXPECT_EQ(CxM_WlanSession.tdls[0].peer[3].flags, 0);
  rig.run([] { (void)CxM_MSG_WLAN2CP_ExEvent(27, 0, 5); });
  EXPECT_EQ(CxM_WlanSession.tdls[0].linkUp, 0);
  rig.run([] { EXPECT_EQ(CxM_MSG_WLAN2CP_ExEvent(24, 0, 0), -1); });
}

FW_TEST(CxmWlan, AnApBeaconBeforeTheTsfAdvancesToTheNextBeacon) {
  Rig rig(chip);
  rig.register_both();
  wlan().tsf_frozen = true;
  wlan().tsf_base[0] = 1000000;
  int result = -2;
  rig.run([&] {
    (void)CxM_MSG_WLAN2CP_Event(6, 0);
    result = CxM_DP_wlanBeaconNotice(900000, 102400, 900000, 1, 0, 0);
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(logged("CxM BEACON NOTICE RECEIVED - tsf - 1002400, period - 102400 us, dtim tsf - 1002400, "
                     "beacons until dtim - 0"));
  EXPECT_EQ(CxM_WlanSession.beacon[0].beaconTsf, 1002400u);
  rig.run([&] {
    EXPECT_EQ(CxM_DP_wlanClientStatus(0, 2), -1);
    EXPECT_EQ(CxM_DP_wlanIbssBeacon(1, 2), -1);
  });
}

FW_TEST(CxmWlan, TheBeaconGuardArmsOneThenFourMilliseconds) {
  Rig rig(chip);
  rig.register_both();
  wlan().tsf_frozen = true;
  wlan().tsf_base[0] = 10 * 0x19000 - 1000;  // 1000 us below the boundary: no subtraction
  uint32_t compare = 0, latched = 0;
  // The SoftAP's policy request is acknowledged first: leaving an interval
  // setting stops the coexistence timers.
  rig.run([] { (void)CxM_MSG_WLAN2CP_Event(6, 0); });
  chip.run_for(2 * kMs);
  rig.run_for_us([&] {
    CxM_State.policy.curBtc = 7;
    EXPECT_EQ(CxM_DP_wlanClientStatus(0, 0), 0);
    compare = in_dword(kBase + 0x98);
    latched = in_dword(kBase + 0x1c);
  }, 500);
  EXPECT_EQ(compare - latched, 19200u);
  EXPECT_EQ(CxM_WlanAux.beaconGuard, 0);
  chip.run_for(1 * kMs);
  EXPECT_EQ(CxM_WlanAux.beaconGuard, 1);
  EXPECT_EQ(chip.memory().hw_value(kBase + 0x98) - chip.memory().hw_value(kBase + 0x1c), 76800u);
  chip.run_for(4 * kMs);
  EXPECT_EQ(CxM_WlanAux.beaconGuard, 0);
}

// Channels 1 to 14 set their bit of the 2.4 GHz channel mask; any other channel
// leaves the mask as it was.
FW_TEST(CxmWlan, OnlyAChannelBelow15SetsThe24GhzChannelMask) {
  Rig rig(chip);
  rig.register_both();
  struct { uint32_t channel; uint16_t mask; } steps[] = {
      {11, 1u << 10}, {14, 1u << 13}, {15, 1u << 13}, {36, 1u << 13}, {1, 1u << 0}, {0, 1u << 0}};
  for (const auto& s : steps) {
    rig.run([&] { (void)CxM_MSG_WLAN2CP_WlanChannel(s.channel); });
    EXPECT_EQ(CxM_State.noa.chanMask2g, s.mask) << "channel " << s.channel;
  }
}

// Every WLAN event number posts its own identifier (the handler logs what it receives);
// 22, 25, 26, 27 and anything above 32 are refused before a buffer is posted.
FW_TEST(CxmWlan, EachWlanEventPostsItsIdentifierAndTheGapsAreRefused) {
  Rig rig(chip);
  rig.register_both();
  const uint16_t ids[33] = {0x3002, 0x3022, 0x300e, 0x3004, 0x3000, 0x3001, 0x300a, 0x300b, 0x3010, 0x300f, 0x300d,
                            0x3011, 0x3012, 0x3013, 0x3014, 0x3016, 0x3017, 0x3023, 0x3018, 0x3019, 0x3020, 0x3021,
                            0,      0x3025, 0x3026, 0,      0,      0,      0x3032, 0x3033, 0x3035, 0x3037, 0x3038};
  for (uint32_t event = 0; event <= 34; ++event) {
    const uint16_t id = event < 33 ? ids[event] : 0;
    int rc = 0;
    // A session index of 5 makes every session message a no-op, so the events do not
    // build on each other; the handler still logs what it received.
    rig.run([&] { rc = CxM_MSG_WLAN2CP_Event(event, 5); });
    char line[80];
    std::snprintf(line, sizeof line, "CXM Message Received (msgType) :0x%x, pMsg[1]: 0x5,", id);
    if (id) {
      EXPECT_EQ(rc, 0) << "event " << event;
      EXPECT_TRUE(logged(line)) << "event " << event << " as " << std::hex << id;
    } else {
      EXPECT_EQ(rc, -1) << "event " << event;
    }
  }
  EXPECT_TRUE(logged("CxM - MESSAGE ERROR - Unknown WLAN Event"));
  EXPECT_FALSE(logged("CxM - MESSAGE ERROR - Unknown WLAN Message Rx'd"));
}

// Events 31 and 32 set the event-31 byte (and ask for no policy check); the scan-end
// event clears it.
FW_TEST(CxmWlan, Events31And32SetTheEvent31ByteAndTheScanEndClearsIt) {
  Rig rig(chip);
  rig.register_both();
  for (uint32_t event : {31u, 32u}) {
    rig.run([] { (void)CxM_MSG_WLAN2CP_Event(5, 0); });
    EXPECT_EQ(CxM_WlanAux.event31, 0) << "event " << event;
    rig.run([event] { (void)CxM_MSG_WLAN2CP_Event(event, 0); });
    EXPECT_EQ(CxM_WlanAux.event31, 1) << "event " << event;
  }
}

// The scan-end event opens a 10 s post-scan period on both sessions; its timer's
// scan-end message closes it.
FW_TEST(CxmWlan, TheScanEndEventOpensATenSecondPostScanPeriod) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] { (void)CxM_MSG_WLAN2CP_Event(4, 0); });
  rig.run([] { (void)CxM_MSG_WLAN2CP_Event(5, 0); });
  EXPECT_EQ(CxM_WlanSession.state[0], static_cast<uint32_t>(W_POST_SCAN));
  // The event was handled within the posting run, so the period ends by 10 s from here.
  chip.run_for(9800 * kMs);
  EXPECT_EQ(CxM_WlanSession.state[1], static_cast<uint32_t>(W_POST_SCAN));
  chip.run_for(200 * kMs);
  EXPECT_TRUE(logged("CxM - Post SCAN has ended"));
  EXPECT_EQ(CxM_WlanSession.state[0], 0u);
  EXPECT_EQ(CxM_WlanSession.state[1], 0u);
}

// Leaving an IBSS (event 29) clears that session's IBSS beacon record, not the other's.
FW_TEST(CxmWlan, LeavingAnIbssClearsItsIbssRecord) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] {
    (void)CxM_MSG_WLAN2CP_Event(28, 0);
    (void)CxM_MSG_WLAN2CP_Event(28, 1);
  });
  rig.run([] {
    for (auto& r : CxM_WlanSession.ibss) {
      r.word = 0x1234;
      r.byte = 7;
    }
    (void)CxM_MSG_WLAN2CP_Event(29, 1);
  });
  EXPECT_EQ(CxM_WlanSession.ibss[1].word, 0u);
  EXPECT_EQ(CxM_WlanSession.ibss[1].byte, 0);
  EXPECT_EQ(CxM_WlanSession.ibss[0].word, 0x1234u);
  EXPECT_EQ(CxM_WlanSession.state[1] & W_IBSS, 0u);
}

// Host ready sends the buffered avoidance list to a registered WLAN; only a refused
// send is logged as an error, and the host-ready byte is set either way.
FW_TEST(CxmWlan, HostReadySendsTheAvoidanceListAndLogsOnlyARefusal) {
  Rig rig(chip);
  rig.register_both();
  const char* kError = "Coex -- Error in coexWlanSendCommand for Freq Avoid after HOST_READY";
  wlan_calls().clear();
  rig.run([] { (void)CxM_MSG_WLAN2CP_SetHostReady(1); });
  EXPECT_TRUE(called(wlan_calls(), "coexWlanSendCommand(4)"));
  EXPECT_FALSE(logged(kError));
  EXPECT_EQ(CxM_State.hostReady, 1);
  wlan().send_result = 1;
  rig.run([] { (void)CxM_MSG_WLAN2CP_SetHostReady(1); });
  wlan().send_result = 0;
  EXPECT_TRUE(logged(kError));
}

// Short prefer flips a session's flag and re-sends the protection only while SCO runs.
FW_TEST(CxmWlan, ShortPreferActsOnlyWhileScoRuns) {
  Rig rig(chip);
  rig.register_both();
  for (bool sco : {false, true}) {
    wlan_calls().clear();
    rig.run([sco] {
      CxM_WlanSession.shortPrefer[0] = 0;
      if (sco) CxM_State.btState |= BT_SCO;
      (void)CxM_MSG_WLAN2CP_ShortPreferPspoll(1, 0);
    });
    EXPECT_EQ(CxM_WlanSession.shortPrefer[0], sco ? 1 : 0) << "sco " << sco;
    EXPECT_EQ(count(wlan_calls(), "coexWlanSendProtection"), sco ? 1u : 0u) << "sco " << sco;
  }
}

FW_TEST(CxmWlan, AProfileWithoutVictimsTakesTheBuiltInTable) {
  Rig rig(chip);
  rig.register_both();  // the double's profile leaves the first LTE range 0
  struct Entry {
    uint32_t lower, upper, chan, params, flags;
  } table[CXM_VICTIM_ENTRIES] = {
      {2299, 2350, 0xf, 0, 0},
      {2350, 2370, 0x3f, 0, 0},
      {2370, 2400, 0x1fff, 0, 0},
      {2495, 2520, 0x1e00, 0x20000000, 0x100000},
      {2499, 2524, 0x1e1f, 0x20000000, 0x204000},
      {2524, 2561, 0x3ff, 0, 0x204000},
      {2561, 2567, 0xffe, 0, 0x200000},
      {2567, 2569, 0x1ffc, 0, 0x200000},
      {1900, 1920, 0x80000000u | 5805u << 16 | 5745u, 0, 0},  // a 5 GHz range 5745-5805
      {0, 0, 0, 0, 0},
  };
  const CxM_VictimConfig& v = CxM_State.victims;
  for (int i = 0; i < CXM_VICTIM_ENTRIES; ++i) {
    EXPECT_EQ(v.lteRange[i], table[i].upper << 16 | table[i].lower) << i;
    EXPECT_EQ(v.wlanChan[i], table[i].chan) << i;
    EXPECT_EQ(v.params[i], table[i].params) << i;
    EXPECT_EQ(v.flags[i], table[i].flags) << i;
  }
  // Unset words of a configuration take their defaults: TX-active mode 1, the time
  // division window 2380-2390 MHz with RSSI limit 25.
  EXPECT_EQ(v.txActiveMode, 1u);
  EXPECT_EQ(v.tdmWindow, 2390u << 13 | 2380u | 25u << 26);
}

// The small direct entry points: the heartbeat monitor answers 1 unless the BTC setting
// is 1; Bluetooth counts as connected with an ACL or a BLE entry in use; the scan state
// is 1 only for on = 1 and clears its two sub-bytes.
FW_TEST(CxmWlan, DirectEntriesHeartbeatConnectionAndScanState) {
  Rig rig(chip);
  rig.register_both();
  static uint32_t hb[3], connected[3];
  rig.run([] {
    const uint8_t btc[] = {1, 0, 7};
    for (int i = 0; i < 3; ++i) {
      CxM_State.policy.curBtc = btc[i];
      hb[i] = CxM_DP_getHBMonStatus();
    }
  });
  EXPECT_EQ(hb[0], 0u);
  EXPECT_EQ(hb[1], 1u);
  EXPECT_EQ(hb[2], 1u);
  rig.run([] { connected[0] = CxM_DP_isBtConnected(); });
  rig.bt_post([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 0, 0, 0); });
  rig.run([] { connected[1] = CxM_DP_isBtConnected(); });
  rig.bt_post([] { CxM_MSG_BT2CP_Disconnect(1); });
  rig.run([] { CxM_MSG_BT2CP_LEConnectStart(7, 80, 0, 0); });
  rig.run([] { connected[2] = CxM_DP_isBtConnected(); });
  EXPECT_EQ(connected[0], 0u);
  EXPECT_EQ(connected[1], 1u);
  EXPECT_EQ(connected[2], 1u);
  for (uint32_t on : {1u, 2u, 0u}) {
    rig.run([on] {
      CxM_WlanAux.scanSub[0] = CxM_WlanAux.scanSub[1] = 9;
      CxM_DP_wlanScanState(on);
    });
    EXPECT_EQ(CxM_WlanAux.scan, on == 1 ? 1 : 0) << on;
    EXPECT_EQ(CxM_WlanAux.scanSub[0], 0) << on;
    EXPECT_EQ(CxM_WlanAux.scanSub[1], 0) << on;
  }
}

// Power events: the beacon-receive window (event 2) opens only while WLAN is powered off
// on 2.4 GHz, with threshold 8 for BTC 7, 14 or 12 and 3 otherwise; event 3 closes it;
// a power-on clears both power bits.
FW_TEST(CxmWlan, TheBeaconWindowOpensOnlyWhilePoweredOffWithItsThreshold) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] { (void)CxM_MSG_WLAN2CP_WlanChannel(6); });
  struct Case {
    uint8_t btc;
    bool powered_off;
    uint8_t threshold;  // after event 2 (0: the window stays closed)
  } cases[] = {{7, true, 8}, {14, true, 8}, {12, true, 8}, {4, true, 3}, {0, true, 3}, {7, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "btc " << int{c.btc} << (c.powered_off ? " off" : " on"));
    static uint16_t open, closed;
    static uint8_t threshold;
    rig.run([&] {  // read at once: the window's timer closes it later
      CxM_WlanAux.power = c.powered_off ? AUX_POWERED_OFF : 0;
      CxM_WlanSession.channel = 6;
      CxM_State.policy.curBtc = c.btc;
      CxM_State.policy.threshold = 0;
      CxM_DP_wlanPowerEvent(2);
      open = CxM_WlanAux.power;
      threshold = CxM_State.policy.threshold;
      CxM_DP_wlanPowerEvent(3);
      closed = CxM_WlanAux.power;
    });
    EXPECT_EQ((open & AUX_BEACON_WINDOW) != 0, c.threshold != 0);
    EXPECT_EQ(threshold, c.threshold);
    EXPECT_EQ(closed & AUX_BEACON_WINDOW, 0);
    EXPECT_EQ((closed & AUX_POWERED_OFF) != 0, c.powered_off);
  }
  rig.run([] {
    CxM_WlanAux.power = AUX_POWERED_OFF | AUX_BEACON_WINDOW;
    CxM_DP_wlanPowerEvent(4);
  });
  EXPECT_EQ(CxM_WlanAux.power & (AUX_POWERED_OFF | AUX_BEACON_WINDOW), 0);
}

// WLAN's profile durations are clamped by position: the first four to
// 5000..500000, the four activity lengths likewise unless 0, the next two to
// 25000..500000 and 15000..500000, the one after to 0..100. The selectors are
// cut to 2, 1, 1 and 3. Two profiles, as each is read once, at registration.
struct ProfileCase {
  uint32_t in[11], want[11];
};
const ProfileCase kProfileCases[] = {
    {{4999, 500001, 5000, 500000, 0, 4999, 500001, 7000, 24999, 500001, 101},
     {5000, 500000, 5000, 500000, 0, 5000, 500000, 7000, 25000, 500000, 100}},
    {{5001, 499999, 0, 1, 500000, 0, 5000, 0, 500001, 14999, 100},
     {5001, 499999, 5000, 5000, 500000, 0, 5000, 0, 500000, 15000, 100}},
};
const ProfileCase* g_profile;
void ExpectProfileClamped(sim::Chip& chip, const ProfileCase& c) {
  g_profile = &c;
  wlan().profile_edit = [](CxM_WlanProfileConfig& p) {
    for (int i = 0; i < 11; ++i) p.durations[i] = g_profile->in[i];
    const uint32_t sel[4] = {3, 2, 2, 4};
    for (int i = 0; i < 4; ++i) p.selectors[i] = sel[i];
  };
  Rig rig(chip);
  rig.register_both();
  for (int i = 0; i < 11; ++i) EXPECT_EQ(CxM_State.durations[i], c.want[i]) << "duration " << i;
  const uint32_t sel[4] = {2, 1, 1, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(CxM_State.profile.selectors[i], sel[i]) << "selector " << i;
  EXPECT_EQ(CxM_State.profile.selector, 2u);
}
FW_TEST(CxmWlan, TheProfilesDurationsAreClampedBelow) { ExpectProfileClamped(chip, kProfileCases[0]); }
FW_TEST(CxmWlan, TheProfilesDurationsAreClampedAbove) { ExpectProfileClamped(chip, kProfileCases[1]); }

FW_TEST(CxmWlan, NoaOnMarksItActiveAndIbssBeaconsAreKeptPerSession) {
  Rig rig(chip);
  rig.register_both();
  int ok = -9, bad = -9;
  rig.run([&] {
    CxM_State.noa.active = 0;
    CxM_CP_WlanNoaOn(2500, 3750, 255);
    ok = CxM_DP_wlanIbssBeacon(0x1234, 1);
    bad = CxM_DP_wlanIbssBeacon(0x5678, CXM_SESSIONS);
  });
  EXPECT_EQ(CxM_State.noa.active, 1);
  EXPECT_TRUE(called(wlan_calls(), call("coexWlanMsgCp2WlanNoaOn", {2500, 3750, 255})));
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(bad, -1);
  EXPECT_EQ(CxM_WlanSession.ibss[1].beacon, 0x1234u);
}

namespace {
// Session 0 governs; `mcc` puts an active session 1 on another channel.
void noa_sessions(uint32_t s0, uint32_t s1, bool mcc) {
  CxM_WlanSession.governing = 0;
  CxM_WlanSession.state[0] = s0;
  CxM_WlanSession.state[1] = s1;
  CxM_WlanSession.sessionChannel[0] = 6;
  CxM_WlanSession.sessionChannel[1] = mcc ? 36 : 6;
}
}  // namespace

FW_TEST(CxmWlan, NoaPolicyTurnsNoaOnForAnEnabledGoInSettings5And6AndOffOtherwise) {
  Rig rig(chip);
  rig.register_both();
  // Setting 5 asks for the Bluetooth window in every Bluetooth + WLAN window, setting 6
  // for the SCO window in every SCO interval, both for 255 periods.
  const std::string on5 = "coexWlanMsgCp2WlanNoaOn(3000,10000,255)";
  const std::string on6 = "coexWlanMsgCp2WlanNoaOn(1250,3750,255)";
  const std::string off = "coexWlanMsgCp2WlanNoaOFF()";
  struct Row {
    const char* what;
    uint32_t s0, s1;
    bool mcc;
    uint8_t enabled, active, btc;
    std::string call;  // empty: neither on nor off
    uint8_t active_after;
  } rows[] = {
      {"enabled GO, setting 5", W_GO, 0, false, 1, 0, 5, on5, 1},
      {"enabled GO, setting 6", W_GO, 0, false, 1, 0, 6, on6, 1},
      {"enabled GO, already active", W_GO, 0, false, 1, 1, 5, "", 1},
      {"enabled GO, setting 7, active", W_GO, 0, false, 1, 1, 7, off, 0},
      {"enabled GO, setting 7, inactive", W_GO, 0, false, 1, 0, 7, "", 0},
      {"disabled GO, active", W_GO, 0, false, 0, 1, 5, off, 0},
      {"a station, active", W_STA, 0, false, 1, 1, 5, off, 0},
      {"a station, inactive", W_STA, 0, false, 1, 0, 5, "", 0},
      {"MCC with a GO on session 1, active", W_STA, W_GO, true, 1, 1, 5, off, 0},
      {"MCC with a GO, inactive", W_STA, W_GO, true, 1, 0, 5, "", 0},
      {"MCC without a GO, active", W_STA, W_STA, true, 1, 1, 5, "", 1},
      {"SCC with a GO, active", W_GO, W_STA, false, 1, 1, 5, off, 0},
  };
  for (const Row& r : rows) {
    uint8_t active = 9;
    wlan_calls().clear();
    rig.run([&] {
      noa_sessions(r.s0, r.s1, r.mcc);
      CxM_State.noa.enabled = r.enabled;
      CxM_State.noa.active = r.active;
      CxM_State.policy.curBtc = r.btc;
      CxM_IntervalInfo.btWindowUs = 3000;
      CxM_IntervalInfo.wlanWindowUs = 7000;
      CxM_State.sco.windowUs = 1250;
      CxM_State.sco.intervalUs = 3750;
      CxM_CP_ResolveNoAPolicy();
      active = CxM_State.noa.active;
    });
    const uint32_t ons = count(wlan_calls(), "coexWlanMsgCp2WlanNoaOn("), offs = count(wlan_calls(), off);
    EXPECT_EQ(ons + offs, r.call.empty() ? 0u : 1u) << r.what;
    if (!r.call.empty()) {
      EXPECT_TRUE(called(wlan_calls(), r.call)) << r.what;
    }
    EXPECT_EQ(active, r.active_after) << r.what;
  }
}

FW_TEST(CxmWlan, NoaStatusFollowsANewDisableReasonOfAGoAndIsDisabledUnderMcc) {
  Rig rig(chip);
  rig.register_both();
  struct Row {
    const char* what;
    uint32_t s0, s1;
    bool mcc;
    uint8_t reason, applied, restart, enabled;
    uint8_t enabled_after, changed_after, restart_after;
  } rows[] = {
      {"reason cleared for a GO", W_GO, 0, false, 0, 1, 0, 0, 1, 1, 0},
      {"reason set for a GO", W_GO, 0, false, 3, 0, 0, 1, 0, 1, 0},
      {"restart with no reason", W_GO, 0, false, 0, 0, 1, 0, 1, 1, 0},
      {"restart with a reason", W_GO, 0, false, 2, 2, 1, 1, 0, 1, 0},
      {"nothing new", W_GO, 0, false, 2, 2, 0, 1, 1, 0, 0},
      {"a new reason, no GO", W_STA, 0, false, 0, 1, 1, 0, 0, 0, 0},
      {"MCC with a GO, enabled", W_STA, W_GO, true, 0, 1, 1, 1, 0, 1, 1},
      {"MCC with a GO, disabled", W_STA, W_GO, true, 0, 1, 0, 0, 0, 0, 0},
      {"MCC without a GO, enabled", W_STA, W_STA, true, 0, 1, 0, 1, 1, 0, 0},
  };
  for (const Row& r : rows) {
    CxM_NoaRecord n{};
    rig.run([&] {
      noa_sessions(r.s0, r.s1, r.mcc);
      CxM_NoaRecord& s = CxM_State.noa;
      s.changed = 0;
      s.disableReason = r.reason;
      s.disableReasonApplied = r.applied;
      s.restartPending = r.restart;
      s.enabled = r.enabled;
      CxM_CP_ResolveNoaStatus();
      n = s;
    });
    EXPECT_EQ(n.enabled, r.enabled_after) << r.what;
    EXPECT_EQ(n.changed, r.changed_after) << r.what;
    EXPECT_EQ(n.restartPending, r.restart_after) << r.what;
  }
}

FW_TEST(CxmWlan, AnMccPhaseIndicationSetsTheThreeWireAndTheQueueByTheSetting) {
  Rig rig(chip);
  rig.register_both();
  // The end of a WLAN phase (types 1 and 5) turns the 3-wire off and holds the queue
  // open in settings 0, 2, 3 and 4, and in 5 and 7 while Bluetooth or SCO owns the
  // interval; otherwise the queue is closed.
  struct Row {
    uint32_t type;
    uint8_t btc, interval_state, queue_state;
    int queue;  // the queue control asked for; -1: none
    uint8_t queue_after, three_wire;
  } rows[] = {
      {1, 0, 0, 0, 1, 0, 0}, {1, 2, 0, 1, 1, 0, 0}, {5, 3, 0, 0, 1, 0, 0}, {1, 4, 0, 0, 1, 0, 0},
      {1, 1, 0, 0, 0, 1, 0}, {1, 6, 0, 0, 0, 1, 0}, {5, 5, 1, 0, 1, 0, 0}, {5, 5, 0, 1, 0, 1, 0},
      {1, 7, 2, 0, 1, 0, 0}, {1, 7, 3, 0, 0, 1, 0},
      // The start of a WLAN phase (types 2 and 4): 3-wire on; a closed queue is opened.
      {2, 1, 0, 1, 1, 0, 1}, {4, 1, 0, 0, -1, 0, 1},
      {3, 1, 0, 1, -1, 1, 9},  // other types change neither
  };
  for (const Row& r : rows) {
    uint8_t queue_after = 9, three_wire = 9;
    wlan_calls().clear();
    rig.run([&] {
      noa_sessions(W_STA, W_STA, true);
      CxM_State.policy.curBtc = r.btc;
      CxM_IntervalInfo.state = r.interval_state;
      auto& aux = CxM_WlanAux;
      aux.mccQueueState = r.queue_state;
      aux.mccState[0] = aux.mccState[1] = 9;
      CxM_DP_wlanMccInd(r.type, 1, 0);
      queue_after = aux.mccQueueState;
      three_wire = aux.mccState[0];
    });
    const std::string what = "type " + std::to_string(r.type) + " setting " + std::to_string(r.btc) + " state " +
                             std::to_string(r.interval_state);
    EXPECT_EQ(count(wlan_calls(), "coexWlanChangeQueueControlSetting("), r.queue < 0 ? 0u : 1u) << what;
    if (r.queue >= 0) {
      EXPECT_TRUE(called(wlan_calls(), "coexWlanChangeQueueControlSetting(" + std::to_string(r.queue) + ")")) << what;
    }
    EXPECT_EQ(queue_after, r.queue_after) << what;
    EXPECT_EQ(three_wire, r.three_wire) << what;
  }
  // The indication is kept whether or not MCC holds: type 2 ends `time` us later.
  uint32_t at = 0, end = 0, type = 9, session = 9, resolved = 9, phase = 9, value = 9;
  rig.run([&] {
    noa_sessions(W_STA, 0, false);
    CxM_WlanSession.mccResolved = 1;
    CxM_DP_wlanMccInd(2, 1, 1000);
    at = CxM_WlanAux.mccPhase.at;
    end = CxM_WlanAux.mccPhase.end;
    type = CxM_WlanSession.mccType;
    session = CxM_WlanSession.mccSession;
    resolved = CxM_WlanSession.mccResolved;
    phase = CxM_WlanAux.mccPhase.type;
    value = CxM_WlanAux.mccPhase.value;
  });
  EXPECT_EQ(phase, 2u);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(end - at, 19200u);
  EXPECT_EQ(type, 2u);
  EXPECT_EQ(session, 1u);
  EXPECT_EQ(resolved, 0u);
}
