// WLAN messages and entry points through the WLAN double: session state bits,
// the DHCP timer, the band rule of the 3-wire arbitration, NoA status, TDLS
// peers, beacon timing and the beacon guard on the coexistence timers.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "chip_io.h"
#include "cxm_test_support.h"
#include "firmware_test.h"
#include "wlan_util_io.h"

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
    // The words taken as they are: the two scheduler limits, the connection
    // preference, the two DHCP lengths and the last word.
    p.intervalLimits[0] = 11;
    p.intervalLimits[1] = 17;
    p.btcFastWlanConnPreffered = 0;
    p.extraDurations[0] = 41000;
    p.extraDurations[1] = 43000;
    p.lastWord = 0x5a5a;
  };
  Rig rig(chip);
  rig.register_both();
  for (int i = 0; i < 11; ++i) EXPECT_EQ(CxM_State.durations[i], c.want[i]) << "duration " << i;
  const uint32_t sel[4] = {2, 1, 1, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(CxM_State.profile.selectors[i], sel[i]) << "selector " << i;
  EXPECT_EQ(CxM_State.profile.selector, 2u);
  EXPECT_EQ(CxM_IntervalInfo.limits[0], 11u);
  EXPECT_EQ(CxM_IntervalInfo.limits[1], 17u);
  EXPECT_EQ(CxM_State.profile.btcFastWlanConnPreffered, 0u);
  EXPECT_EQ(CxM_State.profile.extraDurations[0], 41000u);
  EXPECT_EQ(CxM_State.profile.extraDurations[1], 43000u);
  EXPECT_EQ(CxM_IntervalInfo.dynLongBtExtAllowedDHCP, 41000u);
  EXPECT_EQ(CxM_IntervalInfo.scoBlankingThresholdDHCP, 43000u);
  EXPECT_EQ(CxM_State.profile.lastWord, 0x5a5au);
  EXPECT_TRUE(logged("CxM - pProfile:2. dynLongBtExtAllowedDHCP:41000. scoBlankingThresholdDHCP:43000"));
  const std::string bt = "CxM - static BT params: inquiry (" + std::to_string(c.want[4]) + ") paging (" +
                         std::to_string(c.want[5]) + ") connection setup (" + std::to_string(c.want[6]) +
                         ") LE (" + std::to_string(c.want[7]) + ")";
  EXPECT_TRUE(logged(bt.c_str())) << bt;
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
  // The status line tells the concurrency and whether the governing session is a GO.
  EXPECT_TRUE(logged("[CxM] CxM_CP_ResolveNoAPolicy: WLAN_Concurency:(0) GO_ON(1) CxM_Policy:(7) "));
  EXPECT_TRUE(logged("[CxM] CxM_CP_ResolveNoAPolicy: WLAN_Concurency:(1) GO_ON(0) CxM_Policy:(5) "));
  EXPECT_TRUE(logged("[CxM] CxM_CP_ResolveNoAPolicy: NoA Status: Enabled(0) Active(0) DisReason:("));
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
      {"reason 1 set for a GO", W_GO, 0, false, 1, 0, 0, 1, 0, 1, 0},
      {"restart with no reason", W_GO, 0, false, 0, 0, 1, 0, 1, 1, 0},
      {"restart with a reason", W_GO, 0, false, 2, 2, 1, 1, 0, 1, 0},
      {"nothing new", W_GO, 0, false, 2, 2, 0, 1, 1, 0, 0},
      {"a new reason, no GO", W_STA, 0, false, 0, 1, 1, 0, 0, 0, 0},
      {"a new nonzero reason, no GO", W_STA, 0, false, 3, 0, 0, 1, 1, 0, 0},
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
  EXPECT_TRUE(logged("No NoaStatus Change in Single Session"));  // the rows that change nothing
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

// The hardware block of WLAN by LTE: blocking writes 0 to the block's first word,
// clears the WLAN-allowed bit and sets the latch, and raises feature bit 0x400;
// unblocking sets both control bits and clears bit 0x400 alone.
FW_TEST(CxmWlan, TheLteBlockSwitchesTheAllowedBitAndFeatureBit0x400Only) {
  Rig rig(chip);
  rig.register_both();
  static uint32_t word0, control[3];
  static uint16_t feature[2];
  rig.run([] {
    out_dword(kBase, 0x1234);
    out_dword(kBase + 8, 0xc);  // the two upper bits of the nibble are kept
    CxM_State.wwanFeature = 0xfbff;
    CxM_DP_lte_Wlan_Block();
    word0 = in_dword(kBase);
    control[0] = in_dword(kBase + 8);
    feature[0] = CxM_State.wwanFeature;
    CxM_DP_lte_Wlan_UnBlock();
    control[1] = in_dword(kBase + 8);
    feature[1] = CxM_State.wwanFeature;
    out_dword(kBase + 8, 0);
    CxM_DP_lte_Wlan_UnBlock();
    control[2] = in_dword(kBase + 8);
  });
  EXPECT_EQ(control[2] & 0xf, 0x3u);
  EXPECT_EQ(word0, 0u);
  EXPECT_EQ(control[0] & 0xf, 0xdu);
  EXPECT_EQ(feature[0], 0xffff);
  EXPECT_EQ(control[1] & 0xf, 0xfu);
  EXPECT_EQ(feature[1], 0xfbff);
}

// A GO or SoftAP session in DHCP posts DHCP event 15 only while bit 12 of WLAN's
// status register is set; the event ends the session's DHCP as done.
FW_TEST(CxmWlan, ClientStatusEndsDhcpOnlyWithStatusBit12) {
  Rig rig(chip);
  rig.register_both();
  for (uint32_t status : {1u << 13 | 1u << 11, 1u << 12}) {
    SCOPED_TRACE(testing::Message() << "status 0x" << std::hex << status);
    rig.run([status] {
      CxM_WlanSession.state[1] = W_GO | W_DHCP;
      CxM_State.policy.curBtc = 3;
      WLAN_Util_RegWrite(0xfb080178, status);
      EXPECT_EQ(CxM_DP_wlanClientStatus(0, 1), 0);
    });
    chip.run_for(kMs);
    const bool done = status & (1u << 12);
    EXPECT_EQ((CxM_WlanSession.state[1] & W_DHCP) != 0, !done);
    EXPECT_EQ((CxM_WlanSession.state[1] & W_DHCP_DONE) != 0, done);
  }
}

// The beacon-receive window closes by itself when its timer runs out: after 50 ms
// in settings 7 and 5, after 10 ms in the others.
FW_TEST(CxmWlan, TheBeaconWindowTimerIsFiftyMillisecondsInSettings7And5) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] { (void)CxM_MSG_WLAN2CP_WlanChannel(6); });
  for (uint8_t btc : {7, 5, 4, 12}) {
    SCOPED_TRACE(testing::Message() << "btc " << int{btc});
    const uint64_t length_ms = (btc == 7 || btc == 5) ? 50 : 10;
    rig.run_for_us([btc] {
      CxM_WlanAux.power = AUX_POWERED_OFF;
      CxM_WlanSession.channel = 6;
      CxM_State.policy.curBtc = btc;
      CxM_DP_wlanPowerEvent(2);
    }, 1000);
    chip.run_for((length_ms - 2) * kMs);
    EXPECT_NE(CxM_WlanAux.power & AUX_BEACON_WINDOW, 0);
    chip.run_for(2 * kMs);
    EXPECT_EQ(CxM_WlanAux.power & AUX_BEACON_WINDOW, 0);
    EXPECT_NE(CxM_WlanAux.power & AUX_POWERED_OFF, 0);
  }
}

// Registration with a record whose profile slot answers 0 and whose other slots are
// empty: the empty slots take their defaults, the failure is logged, and the call
// still returns 0. The double's profile (result 1) logs the selector.
namespace {
uint32_t refused_profile(CxM_WlanProfileConfig*, CxM_VictimConfig*) { return 0; }
}  // namespace
FW_TEST(CxmWlan, RegistrationLogsWhetherTheProfileWasRetrieved) {
  Rig rig(chip);
  rig.register_bt();
  static int result = -1;
  static CxM_WlanCallbacks record = {};
  record.coexWlanGetProfileConfig = refused_profile;
  static uint32_t unregistered = 9, word0 = 9;
  rig.run([] { unregistered = CxM_DP_wlanCallback_getProfileConfig(); });
  EXPECT_EQ(unregistered, 0u);  // not registered: the slot is not asked
  bt_calls().clear();
  rig.run([] {
    out_dword(kBase, 0x77);
    CxM_State.bufferedRange = 0;
    result = CxM_CP_wlanRegister(&record);
    word0 = in_dword(kBase);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(word0, 0u);  // the WWAN coexistence start
  EXPECT_TRUE(called(bt_calls(), "ConfigCoex_helper(0)"));  // 3-wire arbitration off
  EXPECT_TRUE(logged("CxM ERROR - Profile Setting Could Not be Retrieved"));
  EXPECT_FALSE(logged("Profile Setting 0x"));
  static uint32_t polled = 9;
  rig.run([] { polled = CxM_CP_WlanPolledDidStatus(); });  // the empty slot's default
  EXPECT_EQ(polled, 0u);
  EXPECT_TRUE(logged("coexWlanGetPolledDIDStatus_stub"));
  rig.run([] { (void)CxM_CP_wlanDeregister(); });
  rig.run([] { result = CxM_CP_wlanRegister(&kWlanRecord); });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(logged("CxM - Profile Setting 0x02 Retrieved"));
}

// Deregistration clears the session words, the scan bytes, the stomp count and the
// beacon guard, forgets the last setting sent (8) and marks a range list as buffered
// (1): the next registration sends it.
FW_TEST(CxmWlan, DeregistrationClearsTheWlanStateAndBuffersTheRangeList) {
  Rig rig(chip);
  rig.register_both();
  static int result = -1;
  static std::pair<uint32_t, uint32_t> fallback;
  rig.run([] {
    CxM_WlanAux.scan = CxM_WlanAux.scanSub[0] = CxM_WlanAux.scanSub[1] = 5;
    CxM_WlanSession.btStomp = 3;
    CxM_WlanAux.beaconGuard = 1;
    CxM_State.lastSentWlan = 2;
    CxM_State.lastSentCompanion = 7;
    CxM_State.bufferedRange = 0;
    result = CxM_CP_wlanDeregister();
    fallback = {CxM_State.policy.curWlan, CxM_State.policy.curBtc};
  });
  EXPECT_EQ(fallback.second, 3u);  // entered at once, without asking WLAN
  EXPECT_EQ(result, 0);
  EXPECT_EQ(CxM_WlanAux.scan, 0);
  EXPECT_EQ(CxM_WlanAux.scanSub[0], 0);
  EXPECT_EQ(CxM_WlanAux.scanSub[1], 0);
  EXPECT_EQ(CxM_WlanSession.btStomp, 0u);
  EXPECT_EQ(CxM_WlanAux.beaconGuard, 0);
  EXPECT_EQ(CxM_State.lastSentWlan, 8);
  EXPECT_EQ(CxM_State.lastSentCompanion, 0);
  EXPECT_EQ(CxM_State.bufferedRange, 1);
  EXPECT_TRUE(called(bt_calls(), "ForcePTALowPriority(0)"));
  EXPECT_TRUE(logged("CxM WLAN Deregistered"));
}

// The command wrappers send their command numbers through slot 15 and hand back its
// result; the polled status is the slot's answer.
FW_TEST(CxmWlan, TheCommandWrappersSendTheirNumbers) {
  Rig rig(chip);
  rig.register_both();
  wlan_calls().clear();
  wlan().send_result = 5;
  wlan().polled_status = 0x1234;
  static uint32_t r[5];
  rig.run([] {
    r[0] = CxM_CP_WlanSetRxMonitoring(1);
    r[1] = CxM_CP_WlanSetRxMonitoring(0);
    r[2] = CxM_CP_WlanTxAllowed(1);
    r[3] = CxM_CP_WlanCommand6();
    r[4] = CxM_CP_WlanPolledDidStatus();
    (void)CxM_CP_WlanTxAllowed(0);
  });
  wlan().send_result = 0;
  wlan().polled_status = 0;
  EXPECT_EQ(r[0], 5u);
  EXPECT_EQ(r[1], 5u);
  EXPECT_EQ(r[2], 5u);
  EXPECT_EQ(r[3], 5u);
  EXPECT_EQ(r[4], 0x1234u);
  const std::vector<std::string> want = {"coexWlanSendCommand(1)", "coexWlanSendCommand(0)",
                                         "coexWlanSendCommand(3)", "coexWlanSendCommand(6)",
                                         "coexWlanGetPolledDIDStatus()", "coexWlanSendCommand(2)"};
  EXPECT_EQ(wlan_calls(), want);
}

// An early grant release ends the running interval in settings 6, 14, 15 and 17, and in
// 5 and 7 unless early release is inhibited or a BLE connection runs; never in others,
// nor without a running chain.
namespace {
uint32_t g_ended;
void count_end(uint32_t) { ++g_ended; }
}  // namespace
FW_TEST(CxmWlan, AnEarlyGrantReleaseEndsTheIntervalOnlyInItsSettings) {
  Rig rig(chip);
  rig.register_both();
  struct Row {
    uint8_t btc, inhibit, ble, running;
    bool ends;
  } rows[] = {
      {0, 0, 0, 1, false},  {1, 0, 0, 1, false},  {2, 0, 0, 1, false},  {3, 0, 0, 1, false},
      {4, 0, 0, 1, false},  {5, 0, 0, 1, true},   {6, 0, 0, 1, true},   {7, 0, 0, 1, true},
      {8, 0, 0, 1, false},  {9, 0, 0, 1, false},  {10, 0, 0, 1, false}, {11, 0, 0, 1, false},
      {12, 0, 0, 1, false}, {13, 0, 0, 1, false}, {14, 0, 0, 1, true},  {15, 0, 0, 1, true},
      {16, 0, 0, 1, false}, {17, 0, 0, 1, true},
      {5, 1, 0, 1, false},  {7, 0, BLE_CONN, 1, false}, {5, 0, BLE_CONN2, 1, false},
      {7, 0, BLE_HEAVY_SCAN, 1, true},  {6, 1, BLE_CONN, 1, true}, {14, 1, BLE_CONN, 1, true},
      {6, 0, 0, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "btc " << int{r.btc} << " inhibit " << int{r.inhibit} << " ble "
                                    << int{r.ble} << " running " << int{r.running});
    g_ended = 0;
    rig.run([&] {
      CxM_TIMER_Reset();
      CxM_State.policy.curBtc = r.btc;
      CxM_IntervalInfo.earlyReleaseInhibit = r.inhibit;
      CxM_State.noa.bleFlags = r.ble;
      CxM_IntervalInfo.d.endHandler = count_end;
      CxM_IntervalInfo.running = r.running;
      CxM_DP_wlanEarlyGrantRelease();
    });
    rig.run([] {
      CxM_IntervalInfo.d.endHandler = nullptr;
      CxM_IntervalInfo.running = 0;
    });
    EXPECT_EQ(g_ended, r.ends ? 1u : 0u);
  }
  EXPECT_TRUE(logged("CxM - Received WLAN Early Grant Release"));
}

// WLAN powering off: the interval scheduler's power-off step runs in settings 2, 5 to 7
// and 9 to 17 only; 3-wire arbitration is switched on afterwards unless SCO runs; the
// current WLAN setting is remembered as the last sent.
FW_TEST(CxmWlan, PoweringOffRunsThePowerOffStepInItsSettingsAndTurnsTheThreeWireOn) {
  Rig rig(chip);
  rig.register_both();
  for (uint8_t btc = 0; btc <= 17; ++btc) {
    for (uint32_t sco : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "btc " << int{btc} << " sco " << sco);
      static uint32_t off_at;
      static uint8_t last_sent;
      rig.run([&] {
        CxM_WlanAux.power = 0;
        CxM_IntervalInfo.powerOffAt = 0x5a5a5a5a;
        CxM_State.policy.curBtc = btc;
        CxM_State.policy.curWlan = 4;
        CxM_State.btState = sco ? BT_SCO : 0;
        bt_calls().clear();
        CxM_DP_wlanPowerEvent(1);
        off_at = CxM_IntervalInfo.powerOffAt;
        last_sent = CxM_State.lastSentWlan;
      });
      const bool steps = btc == 2 || (btc >= 5 && btc <= 7) || btc >= 9;
      EXPECT_EQ(off_at != 0x5a5a5a5au, steps);
      EXPECT_EQ(last_sent, 4);
      EXPECT_NE(CxM_WlanAux.power & AUX_POWERED_OFF, 0);
      EXPECT_EQ(called(bt_calls(), "ConfigCoex_helper(1)"), sco == 0);
      EXPECT_EQ(count(bt_calls(), "ConfigCoex_helper(1)"), sco == 0 ? 1u : 0u);
      rig.run([] {
        CxM_State.btState = 0;
        CxM_DP_wlanPowerEvent(0);
      });
    }
  }
  // A second power-off while powered off changes nothing and switches nothing.
  rig.run([] {
    CxM_WlanAux.power = AUX_POWERED_OFF;
    CxM_State.lastSentWlan = 1;
    bt_calls().clear();
    CxM_DP_wlanPowerEvent(1);
  });
  EXPECT_EQ(CxM_State.lastSentWlan, 1);
  EXPECT_EQ(count(bt_calls(), "ConfigCoex_helper("), 0u);
}

// The MCC 3-wire switch is called unless both of its state words already hold the
// phase's value: a WLAN phase start (type 2) switches on unless both are 1, its end
// (type 1) switches off unless both are 0.
FW_TEST(CxmWlan, AnMccPhaseSwitchesTheThreeWireUnlessBothStateWordsAgree) {
  Rig rig(chip);
  rig.register_both();
  struct Row {
    uint32_t type;
    uint8_t state0, state1;
    bool switches;
  } rows[] = {{2, 1, 1, false}, {2, 1, 0, true}, {2, 0, 1, true}, {2, 0, 0, true},
              {1, 0, 0, false}, {1, 0, 1, true}, {1, 1, 0, true}, {1, 1, 1, true}};
  static uint8_t threshold, now;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "type " << r.type << " state " << int{r.state0} << "," << int{r.state1});
    wlan_calls().clear();
    rig.run([&] {
      noa_sessions(W_STA, W_STA, true);
      CxM_State.policy.curBtc = 3;
      CxM_WlanAux.mccState[0] = r.state0;
      CxM_WlanAux.mccState[1] = r.state1;
      CxM_State.policy.threshold = 0x42;
      CxM_DP_wlanMccInd(r.type, 1, 0);
      threshold = CxM_State.policy.threshold;
      now = CxM_CP_ThresholdNow();
    });
    EXPECT_EQ(count(wlan_calls(), "coexWlanChangeThreeWireSetting("), r.switches ? 1u : 0u);
    EXPECT_EQ(threshold, now);  // recomputed at every phase change
    EXPECT_NE(threshold, 0x42);
  }
  EXPECT_TRUE(logged("[MCC] CxM_DP_wlanMccInd() Tx (0) 3 wire (1, 1)"));
}

// A registering WLAN resumes the role switches of the master links that have budget
// left, and receives a buffered range list at once: accepted, the buffered mark is
// cleared; refused, it stays and the refusal is logged.
FW_TEST(CxmWlan, RegistrationResumesRoleSwitchesAndSendsABufferedRangeList) {
  Rig rig(chip);
  rig.register_both();
  const char* kError = "Coex -- Error in coexWlanSendCommand for Freq Avoid after WLAN Register";
  for (int32_t refused : {0, 1}) {  // the log keeps what it holds: the refusal last
    SCOPED_TRACE(testing::Message() << "send result " << refused);
    rig.run([] { (void)CxM_CP_wlanDeregister(); });
    wlan_calls().clear();
    bt_calls().clear();
    wlan().send_result = refused;
    static uint8_t buffered;
    rig.run([] {
      CxM_State.btState |= BT_ACL;
      CxM_AclEntry& e = CxM_State.acl[0];
      e.handle = 3;
      e.role = 1;
      e.budget = 2;
      e.sniff = nullptr;
      (void)CxM_CP_wlanRegister(&kWlanRecord);
      buffered = CxM_State.bufferedRange;
    });
    wlan().send_result = 0;
    EXPECT_TRUE(called(wlan_calls(), "coexWlanSendCommand(4)"));
    EXPECT_EQ(buffered, refused ? 1 : 0);
    EXPECT_EQ(logged(kError), refused != 0);
    EXPECT_TRUE(called(bt_calls(), "RoleSwitch2M(3)"));
  }
}

// WLAN powered off with the beacon window open: a second power-off closes the window
// and takes the threshold back from the current state.
FW_TEST(CxmWlan, ASecondPowerOffClosesAnOpenBeaconWindow) {
  Rig rig(chip);
  rig.register_both();
  static uint16_t power;
  static uint8_t threshold, now;
  rig.run([] {
    CxM_WlanAux.power = AUX_POWERED_OFF | AUX_BEACON_WINDOW;
    CxM_State.policy.threshold = 0x42;
    CxM_DP_wlanPowerEvent(1);
    power = CxM_WlanAux.power;
    threshold = CxM_State.policy.threshold;
    now = CxM_CP_ThresholdNow();
  });
  EXPECT_EQ(power, AUX_POWERED_OFF);
  EXPECT_EQ(threshold, now);
  EXPECT_NE(threshold, 0x42);
}
