// The policy engine through the radios' doubles: the settings WLAN is asked to
// enter, the pair applied on acknowledgement, the time-outs, the fallbacks; and
// the decision rules over a table of states.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cxm_test_support.h"
#include "firmware_test.h"

using namespace cxm_test;

namespace {

constexpr uint64_t kMs = 19200;

// WLAN on channel 6 connects and completes DHCP on session 0; Bluetooth sets up
// an ACL link to handle 1; everything acknowledged after 1 ms.
void station_and_acl(Rig& rig) {
  rig.register_both();
  rig.run([] { (void)CxM_MSG_WLAN2CP_WlanChannel(6); });
  for (uint32_t e : {0u, 2u, 15u}) rig.run([e] { (void)CxM_MSG_WLAN2CP_Event(e, 0); });
  rig.bt_post([] { CxM_MSG_BT2CP_ConnEstStart(); });
  rig.bt_post([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 1, 2, 3); });
  rig.bt_isr([] { CxM_MSG_BT2CP_ConnEstEnd(); });  // the baseband's interrupt path posts too
}

// What the WLAN logger's task ring took since it had written `from` bytes.
std::string logged_since(uint32_t from) {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  std::string out;
  if (!r.bytes || r.written - from > r.size) return out;
  for (uint32_t i = from; i != r.written; ++i) out += static_cast<char>(r.bytes[i & (r.size - 1)]);
  return out;
}

}  // namespace

FW_TEST(CxmPolicy, ScoRunAsksForEachSettingAndAppliesTheAcknowledgedPair) {
  Rig rig(chip);
  station_and_acl(rig);
  rig.bt_post([] { CxM_MSG_BT2CP_xSCOStart(2, 0, 6, 2); });
  // Mode re-entry on the first session, connection set-up, ACL without A2DP (BTC 7), SCO.
  EXPECT_EQ(wlan().enter_coex, (std::vector<uint32_t>{3, 1, 5, 6}));
  EXPECT_EQ(Rig::pair(), std::make_pair(6u, 6u));
  EXPECT_TRUE(called(wlan_calls(), "coexWlanSendProtection(1)"));
  EXPECT_TRUE(called(wlan_calls(), "coexWlanDisableBmps(1)"));
  EXPECT_EQ(CxM_State.policy.outstanding, 0);
  rig.run([] { EXPECT_EQ(CxM_MSG_WLAN2CP_Event(22, 0), -1); });
  EXPECT_TRUE(logged("CxM - MESSAGE ERROR - Unknown WLAN Event"));
  EXPECT_TRUE(logged("CxM Current State:  BT (0x"));
}

FW_TEST(CxmPolicy, AnUnansweredRequestSwapsBackAt120msAndFallsBackAt250ms) {
  Rig rig(chip);
  station_and_acl(rig);
  ASSERT_EQ(Rig::pair(), std::make_pair(5u, 7u));
  wlan().script = AckScript::NeverAck;
  rig.run_for_us([] { CxM_MSG_BT2CP_xSCOStart(2, 0, 6, 2); }, 1000);
  EXPECT_EQ(Rig::pair(), std::make_pair(2u, 2u));  // entered autonomously while waiting
  // A session is active and a SCO link runs: 3 with the scan window's mode 2, else 8.
  EXPECT_EQ(CxM_State.policy.threshold, CxM_State.btWindow.mode == 2 ? 3 : 8);
  chip.run_for(118 * kMs);
  EXPECT_EQ(Rig::pair(), std::make_pair(2u, 2u));
  chip.run_for(2 * kMs);
  EXPECT_EQ(Rig::pair(), std::make_pair(5u, 7u));
  EXPECT_TRUE(logged("CxM - Wait For Wlan Ack Mode timed out"));
  chip.run_for(127 * kMs);  // 248 ms after the request
  EXPECT_EQ(Rig::pair(), std::make_pair(5u, 7u));
  chip.run_for(3 * kMs);
  EXPECT_EQ(Rig::pair(), std::make_pair(3u, 3u));
  EXPECT_TRUE(logged("CxM - Coex Mode Request has timed out"));
}

FW_TEST(CxmPolicy, ANackOrARefusalFallsBackAtOnce) {
  Rig rig(chip);
  station_and_acl(rig);
  for (AckScript s : {AckScript::Nack, AckScript::Refuse}) {
    wlan().script = s;
    rig.run([] { CxM_MSG_BT2CP_xSCOStart(2, 0, 6, 2); });
    EXPECT_EQ(Rig::pair(), std::make_pair(3u, 3u)) << static_cast<int>(s);
    EXPECT_EQ(CxM_State.policy.outstanding, 0);
    EXPECT_TRUE(logged("CxM - Wlan Nack'd 0x6, forced PTA mode"));
    wlan().script = AckScript::AckAfterDelay;
    rig.run([] { CxM_MSG_BT2CP_Disconnect(2); });
    EXPECT_EQ(Rig::pair(), std::make_pair(5u, 7u));
  }
}

FW_TEST(CxmPolicy, WithoutWlanTheRequestFallsBackAndNoSlotIsCalled) {
  Rig rig(chip);
  rig.register_bt();
  rig.run([] {
    CxM_WlanSession.state[0] = W_STA;
    CxM_WlanSession.channel = 6;
    CxM_MSG_BT2CP_xSCOStart(2, 0, 6, 2);
  });
  EXPECT_EQ(Rig::pair(), std::make_pair(3u, 3u));
  EXPECT_TRUE(logged("CxM - Wlan Nack'd 0x6, forced PTA mode"));
  EXPECT_TRUE(wlan_calls().empty());
  uint32_t low = 1, high = 1;
  rig.run([&] {
    CxM_CP_WlanReadTsf(&low, &high);
    EXPECT_EQ(CxM_CP_WlanPolledDidStatus(), 0u);
    EXPECT_EQ(CxM_CP_WlanSetRxMonitoring(1), 1u);
    EXPECT_EQ(CxM_CP_WlanCommand6(), 1u);
  });
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(high, 0u);
  EXPECT_TRUE(wlan_calls().empty());
}

FW_TEST(CxmPolicy, DeregistrationForcesTheFallbackWithThreeWireAndLpsReset) {
  Rig rig(chip);
  station_and_acl(rig);
  rig.run([] { CxM_MSG_BT2CP_ACLConnection(4, 1, 0, 0, 0, 0); });
  rig.run([] { CxM_MSG_BT2CP_xSCOStart(2, 0, 6, 2); });
  ASSERT_EQ(Rig::pair(), std::make_pair(6u, 6u));
  bt_calls().clear();
  size_t asked = wlan().enter_coex.size();
  rig.run([] { (void)CxM_CP_wlanDeregister(); });
  EXPECT_EQ(Rig::pair(), std::make_pair(3u, 3u));
  EXPECT_EQ(wlan().enter_coex.size(), asked);  // applied without asking WLAN
  EXPECT_TRUE(called(bt_calls(), "ConfigCoex_helper(1)"));
  EXPECT_TRUE(called(bt_calls(), "SetLocalLps(1,0)"));
  EXPECT_TRUE(called(bt_calls(), "SetLocalLps(4,0)"));
  EXPECT_EQ(CxM_WlanSession.state[0], 0u);
}

// --- Decision rules ----------------------------------------------------------------------
namespace {
struct PolicyCase {
  const char* name;
  void (*set)();
  uint8_t btc;
};
void base_state() {
  CxM_State.btState = 0;
  CxM_State.noa.bleFlags = 0;
  CxM_State.antActivity = 0;
  CxM_State.policy.forcedBtc = 0;
  CxM_State.profile.btcFastWlanConnPreffered = 1;
  CxM_State.profile.regFlags = REG_BT | REG_WLAN;
  for (CxM_AclEntry& e : CxM_State.acl) e = {};
  CxM_CP_ClearAntTable();
  CxM_WlanSession.state[0] = CxM_WlanSession.state[1] = 0;
  CxM_WlanSession.channel = 6;
  CxM_WlanSession.sessionChannel[0] = 6;
  CxM_WlanSession.sessionChannel[1] = 0;
  CxM_IntervalInfo.shortestBleIntervalUs = 0;
}
void acl(uint8_t profile) {
  CxM_State.btState |= BT_ACL;
  CxM_State.acl[0].handle = 1;
  CxM_State.acl[0].aclActive = 1;
  CxM_State.acl[0].profile = profile;
}
// The configured lengths of inquiry, page, connection set-up and LE scan.
void lengths(uint32_t inquiry, uint32_t page, uint32_t setup, uint32_t le_scan) {
  CxM_State.durations[4] = inquiry;
  CxM_State.durations[5] = page;
  CxM_State.durations[6] = setup;
  CxM_State.durations[7] = le_scan;
}
const PolicyCase kCases[] = {
    {"forced 1 beats SCO", [] { CxM_State.policy.forcedBtc = 1; CxM_State.btState = BT_SCO; CxM_WlanSession.state[0] = W_STA; }, 2},
    {"forced 2", [] { CxM_State.policy.forcedBtc = 2; CxM_WlanSession.state[0] = W_STA; }, 3},
    {"forced 2 beats SCO", [] { CxM_State.policy.forcedBtc = 2; CxM_State.btState = BT_SCO; CxM_WlanSession.state[0] = W_STA; }, 3},
    {"ANT with a busy session", [] {
       CxM_State.profile.regFlags |= REG_ANT; CxM_State.antActivity = 0x4; CxM_WlanSession.state[0] = W_STA | W_DHCP; }, 4},
    {"ANT bit 4, idle session", [] {
       CxM_State.profile.regFlags |= REG_ANT; CxM_State.antActivity = 0x10; CxM_WlanSession.state[0] = W_STA; }, 1},
    {"ANT overlapping WLAN", [] {
       CxM_State.profile.regFlags |= REG_ANT; CxM_State.antActivity = 0x4; CxM_State.ant[0].rf = 57;
       CxM_WlanSession.state[0] = W_STA | W_DHCP; }, 14},
    {"SCO while connecting, fast connection", [] { CxM_State.btState = BT_SCO; CxM_WlanSession.state[0] = W_CONNECTING; }, 7},
    {"SCO while connecting, no fast connection", [] {
       CxM_State.profile.btcFastWlanConnPreffered = 0; CxM_State.btState = BT_SCO; CxM_WlanSession.state[0] = W_CONNECTING; }, 6},
    {"SCO during a page", [] { CxM_State.btState = BT_SCO | BT_PAGE; CxM_WlanSession.state[0] = W_STA; }, 1},
    {"A2DP link", [] { acl(ACL_PROFILE_A2DP); CxM_WlanSession.state[0] = W_STA; }, 5},
    {"plain ACL link", [] { acl(0); CxM_WlanSession.state[0] = W_STA; }, 7},
    {"an A2DP link while a P2P client sets up", [] {
       acl(ACL_PROFILE_A2DP); CxM_WlanSession.state[0] = W_P2P_SETUP | W_P2P_CLIENT; }, 7},
    {"an A2DP link while P2P sets up", [] { acl(ACL_PROFILE_A2DP); CxM_WlanSession.state[0] = W_P2P_SETUP; }, 5},
    {"HDC sniff", [] { CxM_State.btState = BT_SNIFF | BT_HDC; CxM_WlanSession.state[0] = W_STA; }, 15},
    {"BLE connection", [] { CxM_State.noa.bleFlags = BLE_CONN; CxM_WlanSession.state[0] = W_STA; }, 16},
    // Connecting: 2 unless Bluetooth only sniffs or a BLE link's shortest interval is 50 ms or more.
    {"connecting, Bluetooth idle", [] { CxM_WlanSession.state[0] = W_CONNECTING; }, 2},
    {"connecting while sniffing alone", [] { CxM_State.btState = BT_SNIFF; CxM_WlanSession.state[0] = W_CONNECTING; }, 3},
    {"connecting while sniffing and scanning", [] {
       CxM_State.btState = BT_SNIFF | BT_SCAN; CxM_WlanSession.state[0] = W_CONNECTING; }, 2},
    {"connecting beside a BLE link of 49.999 ms", [] {
       CxM_State.noa.bleFlags = BLE_CONN; CxM_IntervalInfo.shortestBleIntervalUs = 49999; CxM_WlanSession.state[0] = W_CONNECTING; }, 2},
    {"connecting beside a BLE link of 50 ms", [] {
       CxM_State.noa.bleFlags = BLE_CONN2; CxM_IntervalInfo.shortestBleIntervalUs = 50000; CxM_WlanSession.state[0] = W_CONNECTING; }, 3},
    {"no 2.4 GHz session", [] { CxM_WlanSession.channel = 36; CxM_WlanSession.state[0] = W_STA; }, 0},
    {"tie on one channel: the later session", [] {
       CxM_WlanSession.state[0] = W_STA; CxM_WlanSession.state[1] = W_STA | W_EV8A; CxM_WlanSession.sessionChannel[1] = 6; }, 2},
    // Inquiry, page, connection set-up and LE scan (durations 4 to 7): without their
    // configured length the setting is 1, with it 7.
    {"a page without its length", [] { lengths(30000, 0, 30000, 30000); CxM_State.btState = BT_PAGE; CxM_WlanSession.state[0] = W_STA; }, 1},
    {"an inquiry without its length", [] { lengths(0, 30000, 30000, 30000); CxM_State.btState = BT_INQUIRY; CxM_WlanSession.state[0] = W_STA; }, 1},
    {"an LE scan without its length", [] { lengths(30000, 30000, 30000, 0); CxM_State.noa.bleFlags = BLE_HEAVY_SCAN; CxM_WlanSession.state[0] = W_STA; }, 1},
    {"a connection set-up without its length", [] { lengths(30000, 30000, 0, 30000); CxM_State.btState = BT_CONN_EST; CxM_WlanSession.state[0] = W_STA; }, 1},
    {"a page length with no page running", [] { lengths(0, 30000, 0, 0); CxM_WlanSession.state[0] = W_STA; }, 3},
    {"a page with its length", [] { lengths(0, 30000, 0, 0); CxM_State.btState = BT_PAGE; CxM_WlanSession.state[0] = W_STA; }, 7},
    {"an inquiry with its length", [] { lengths(30000, 0, 0, 0); CxM_State.btState = BT_INQUIRY; CxM_WlanSession.state[0] = W_STA; }, 7},
    {"an LE scan with its length", [] { lengths(0, 0, 0, 30000); CxM_State.noa.bleFlags = BLE_HEAVY_SCAN; CxM_WlanSession.state[0] = W_STA; }, 7},
    {"a connection set-up with its length", [] { lengths(0, 0, 30000, 0); CxM_State.btState = BT_CONN_EST; CxM_WlanSession.state[0] = W_STA; }, 7},
    // An A2DP link with ANT: bit 4 of the ANT word gives 1, other bits leave 5.
    {"A2DP link, ANT bit 4", [] { acl(ACL_PROFILE_A2DP); CxM_State.antActivity = 0x10; CxM_WlanSession.state[0] = W_STA; }, 1},
    {"an active link beside an A2DP link", [] {
       acl(0); CxM_State.acl[1].handle = 2; CxM_State.acl[1].profile = ACL_PROFILE_A2DP; CxM_WlanSession.state[0] = W_STA; }, 5},
    // Both sessions active on different bands (no station beside a P2P session): the 2.4 GHz one decides.
    {"a 2.4 GHz station beside a 5 GHz one with event 8", [] {
       CxM_WlanSession.state[0] = W_STA; CxM_WlanSession.state[1] = W_STA | W_EV8A; CxM_WlanSession.sessionChannel[1] = 36; }, 3},
    {"a 5 GHz station beside a 2.4 GHz one with event 8", [] {
       CxM_WlanSession.sessionChannel[0] = 36; CxM_WlanSession.state[0] = W_STA;
       CxM_WlanSession.state[1] = W_STA | W_EV8A; CxM_WlanSession.sessionChannel[1] = 6; }, 2},
    {"a 5 GHz station with event 8 beside a 2.4 GHz one", [] {
       CxM_WlanSession.state[0] = W_STA | W_EV8A; CxM_WlanSession.sessionChannel[0] = 36;
       CxM_WlanSession.state[1] = W_STA; CxM_WlanSession.sessionChannel[1] = 6; }, 3},
    {"a 2.4 GHz station with event 8 beside a 5 GHz one", [] {
       CxM_WlanSession.state[0] = W_STA | W_EV8A; CxM_WlanSession.state[1] = W_STA; CxM_WlanSession.sessionChannel[1] = 36; }, 2},
    {"A2DP link, ANT bit 0", [] { acl(ACL_PROFILE_A2DP); CxM_State.antActivity = 0x1; CxM_WlanSession.state[0] = W_STA; }, 5},
    // A 2.4 GHz station beside a 5 GHz P2P session.
    {"2.4 GHz station, 5 GHz GO, connection set-up", [] {
       CxM_State.btState = BT_CONN_EST; CxM_WlanSession.state[0] = W_STA; CxM_WlanSession.state[1] = W_GO;
       CxM_WlanSession.sessionChannel[1] = 36; }, 13},
    {"2.4 GHz station, 5 GHz GO, SCO", [] {
       CxM_State.btState = BT_SCO; CxM_WlanSession.state[0] = W_STA; CxM_WlanSession.state[1] = W_GO;
       CxM_WlanSession.sessionChannel[1] = 36; }, 6},
    {"2.4 GHz station, 5 GHz GO connecting, SCO", [] {
       CxM_State.btState = BT_SCO; CxM_WlanSession.state[0] = W_STA; CxM_WlanSession.state[1] = W_GO | W_CONNECTING;
       CxM_WlanSession.sessionChannel[1] = 36; }, 13},
    {"2.4 GHz station connecting, 5 GHz GO, SCO", [] {
       CxM_State.btState = BT_SCO; CxM_WlanSession.state[0] = W_STA | W_CONNECTING; CxM_WlanSession.state[1] = W_GO;
       CxM_WlanSession.sessionChannel[1] = 36; }, 13},
    {"2.4 GHz station, 5 GHz GO, ACL", [] {
       acl(0); CxM_WlanSession.state[0] = W_STA; CxM_WlanSession.state[1] = W_GO; CxM_WlanSession.sessionChannel[1] = 36; }, 13},
    {"2.4 GHz station, 5 GHz GO, nothing on Bluetooth", [] {
       CxM_WlanSession.state[0] = W_STA; CxM_WlanSession.state[1] = W_GO; CxM_WlanSession.sessionChannel[1] = 36; }, 3},
    // A P2P client is no plain station: the one 2.4 GHz session decides alone.
    {"2.4 GHz P2P client, 5 GHz GO, paging", [] {
       lengths(0, 30000, 0, 0); CxM_State.btState = BT_PAGE; CxM_WlanSession.state[0] = W_STA | W_P2P_CLIENT;
       CxM_WlanSession.state[1] = W_GO; CxM_WlanSession.sessionChannel[1] = 36; }, 7},
    {"2.4 GHz station, 5 GHz GO, paging", [] {
       CxM_State.btState = BT_PAGE; CxM_WlanSession.state[0] = W_STA; CxM_WlanSession.state[1] = W_GO;
       CxM_WlanSession.sessionChannel[1] = 36; }, 13},
};
}  // namespace

FW_TEST(CxmPolicy, DecisionRulesTable) {
  Rig rig(chip);
  uint32_t configured[sizeof CxM_State.durations / sizeof CxM_State.durations[0]];
  rig.run([&] { std::memcpy(configured, CxM_State.durations, sizeof configured); });
  for (const PolicyCase& c : kCases) {
    uint8_t got = 0xff;
    rig.run([&] {
      std::memcpy(CxM_State.durations, configured, sizeof configured);
      base_state();
      c.set();
      got = CxM_CP_ResolveBtPolicy();
    });
    EXPECT_EQ(got, c.btc) << c.name;
  }
  uint8_t wlan_for[18];
  rig.run([&] {
    for (uint8_t b = 0; b < 18; ++b) wlan_for[b] = CxM_CP_WLAN_ResolvePolicy(b);
  });
  EXPECT_EQ(wlan_for[7], 5);
  EXPECT_EQ(wlan_for[15], 5);
  EXPECT_EQ(wlan_for[12], 3);
  EXPECT_EQ(wlan_for[6], 6);
}

// The Bluetooth priority threshold by setting and interval state, and 0 for the
// WLAN modes that take none.
FW_TEST(CxmPolicy, PriorityThresholdTable) {
  Rig rig(chip);
  struct Row {
    std::vector<uint8_t> settings;
    uint8_t by_state[4];
  } rows[] = {{{0, 1, 3, 8}, {0, 0, 0, 0}},          {{2}, {0, 8, 8, 8}},       {{4}, {3, 3, 3, 3}},
              {{5, 6, 14, 16, 17}, {0, 3, 8, 0}},    {{7, 15}, {0, 8, 8, 0}},   {{9}, {0, 0, 8, 0}},
              {{10, 11}, {0, 3, 8, 3}},              {{12, 13}, {0, 8, 3, 0}}};
  rig.run([&] {
    for (const Row& r : rows)
      for (uint8_t b : r.settings)
        for (uint8_t state = 0; state < 4; ++state)
          for (uint32_t mode = 0; mode < 10; ++mode) {
            const bool takes = mode == 0 || mode == 1 || mode == 3 || mode == 5 || mode == 7 || mode == 8;
            EXPECT_EQ(CxM_CP_GetPriorityThreshold(b, state, mode), takes ? r.by_state[state] : 0)
                << "setting " << int(b) << " state " << int(state) << " mode " << mode;
          }
    // No setting above 17 and no interval state above 3.
    EXPECT_EQ(CxM_CP_GetPriorityThreshold(2, 4, 0), 0u);
    EXPECT_EQ(CxM_CP_GetPriorityThreshold(5, 255, 0), 0u);
    EXPECT_EQ(CxM_CP_GetPriorityThreshold(18, 1, 0), 0u);
  });
}

// Entering a setting: the WLAN half alone changing is applied too; setting 15
// starts its Bluetooth interval of 5 ms (nominal 4 ms, granted).
FW_TEST(CxmPolicy, EnteringASettingAppliesEitherHalfAndStartsItsInterval) {
  Rig rig(chip);
  rig.register_both();
  uint8_t wlan_only = 0xff;
  CxM_IntervalDescriptor d15 = {};
  rig.run([&] {
    auto& p = CxM_State.policy;
    p.curWlan = 3;
    p.curBtc = 3;
    p.pendWlan = 5;
    p.pendBtc = 3;
    CxM_CP_EnterPolicySetting();
    wlan_only = p.curWlan;
    p.pendWlan = 5;
    p.pendBtc = 15;
    CxM_CP_EnterPolicySetting();
    d15 = CxM_IntervalInfo.d;
    // With nothing pending there is nothing to enter.
    p.pendWlan = p.pendBtc = CXM_SETTING_NONE;
    CxM_CP_EnterPolicySetting();
  });
  EXPECT_EQ(wlan_only, 5);
  EXPECT_EQ(CxM_State.policy.curWlan, 5);
  EXPECT_EQ(CxM_State.policy.curBtc, 15);
  EXPECT_EQ(d15.type, 16);
  EXPECT_EQ(d15.owner, CXM_OWNER_BT);
  EXPECT_EQ(d15.duration, 5000u);
  EXPECT_EQ(d15.nominal, 4000u);
}

// The interval scheduler belongs to the BTC settings 2, 5, 6, 7 and 9 to 17:
// leaving one of them for setting 3 stops the running intervals; leaving any
// other setting leaves the scheduler alone.
FW_TEST(CxmPolicy, LeavingAnIntervalSettingStopsTheIntervals) {
  Rig rig(chip);
  rig.register_both();
  const bool interval[18] = {false, false, true, false, false, true, true, true, false,
                             true,  true,  true, true,  true,  true, true, true, true};
  for (uint8_t b = 0; b < 18; ++b) {
    uint8_t left = 0xff;
    rig.run([&] {
      auto& p = CxM_State.policy;
      p.curWlan = 3;
      p.curBtc = b;
      CxM_IntervalInfo.running = 1;
      p.pendWlan = 3;
      p.pendBtc = 3;
      CxM_CP_EnterPolicySetting();
      left = CxM_IntervalInfo.running;
      CxM_IntervalInfo.running = 0;
    });
    EXPECT_EQ(left, interval[b] ? 0 : 1) << "BTC setting " << int(b);
  }
}

// Session ranking: connecting, then post-connection, P2P set-up, GO, a station
// that is no P2P client, anything else; on a tie the later session wins.
FW_TEST(CxmPolicy, TheHigherRankedSessionIsChosenAndATieGoesToSession1) {
  Rig rig(chip);
  const struct {
    uint32_t s0, s1;
    uint16_t chosen;
  } cases[] = {{W_STA, 0, 0},
               {0, W_STA, 1},
               {W_STA, W_STA, 1},
               {W_STA | W_P2P_CLIENT, 0, 1},
               {W_GO, W_STA, 0},
               {W_STA, W_GO, 1},
               {W_P2P_SETUP, W_GO, 0},
               {W_P2P_SETUP, W_POST_CONN, 1},
               {W_POST_CONN, W_P2P_SETUP, 0},
               {W_GO, W_P2P_SETUP, 1},
               {W_CONNECTING, W_POST_CONN, 0},
               {W_POST_CONN, W_CONNECTING, 1}};
  for (const auto& c : cases) {
    uint16_t chosen = 0xffff;
    rig.run([&] {
      CxM_WlanSession.state[0] = c.s0;
      CxM_WlanSession.state[1] = c.s1;
      chosen = CxM_CP_HighestPrioritySession();
    });
    EXPECT_EQ(chosen, c.chosen) << std::hex << "states 0x" << c.s0 << " 0x" << c.s1;
  }
}

// Applying a pair with no LTE queue pending ends a TDM-requested SAR back-off:
// bit 7 gives way to bit 1, and a back-off in force (bit 6) is reset in WLAN.
FW_TEST(CxmPolicy, ApplyingAPairEndsTheSarBackoffOnlyWithoutAnLteQueue) {
  Rig rig(chip);
  rig.register_both();
  const struct {
    uint16_t flags;
    uint8_t queue;
    uint16_t after;
    bool reset;
  } cases[] = {{0x80 | 0x40, CXM_SETTING_NONE, 0x02, true},
               {0x80, CXM_SETTING_NONE, 0x02, false},
               {0x80 | 0x40, 2, 0x80 | 0x40, false},
               {0x40, CXM_SETTING_NONE, 0x40, false},
               {0x01, CXM_SETTING_NONE, 0x01, false},
               {0x80 | 0x01, CXM_SETTING_NONE, 0x03, false},  // the other bits stay
               {0x80 | 0x40 | 0x01, CXM_SETTING_NONE, 0x03, true}};
  for (const auto& c : cases) {
    uint16_t after = 0;
    bool reset = false;
    rig.run([&] {
      wlan_calls().clear();
      auto& p = CxM_State.policy;
      CxM_State.pbFlags = c.flags;
      CxM_State.lteQueue = c.queue;
      p.curWlan = 3;
      p.curBtc = 4;  // a changed pair, so that it is applied
      p.pendWlan = 3;
      p.pendBtc = 3;
      CxM_CP_EnterPolicySetting();
      after = CxM_State.pbFlags;
      reset = called(wlan_calls(), "coexWlanSetResetSARBackoff(0)");
      CxM_State.lteQueue = CXM_SETTING_NONE;
      CxM_State.pbFlags = 0;
    });
    EXPECT_EQ(after, c.after) << std::hex << "flags 0x" << c.flags << " queue " << int(c.queue);
    EXPECT_EQ(reset, c.reset) << std::hex << "flags 0x" << c.flags << " queue " << int(c.queue);
  }
  // WLAN took every reset (result 0): no failure was reported.
  EXPECT_FALSE(logged("CxM - ERROR - coexWlanSetResetSARBackoff(0) failed. Cannot Set/Reset SAR backoff !"));
}

// An acknowledgement of WLAN setting 5 also answers a request whose BTC half is
// 15 or 17; for any other BTC half only the requested WLAN setting answers.
FW_TEST(CxmPolicy, AnAckOfSetting5AnswersBtc15And17) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    uint8_t pend_btc;
    bool answered;
  };
  for (const Case& c : {Case{15, true}, Case{17, true}, Case{7, false}}) {
    uint8_t outstanding = 0xff, btc = 0xff;
    rig.run([&] {
      auto& p = CxM_State.policy;
      p.curWlan = p.curBtc = 3;
      p.pendWlan = 6;
      p.pendBtc = c.pend_btc;
      p.outstanding = 1;
      CxM_CP_ProcModeAck(0, 5);
      outstanding = p.outstanding;
      btc = p.curBtc;
      p.outstanding = 0;
      p.pendWlan = p.pendBtc = CXM_SETTING_NONE;
    });
    EXPECT_EQ(outstanding, c.answered ? 0 : 1) << "BTC " << int{c.pend_btc};
    EXPECT_EQ(btc, c.answered ? c.pend_btc : 3) << "BTC " << int{c.pend_btc};
  }
}

// With WLAN powered off a policy check only tells a 2.4 GHz station whether U-APSD may
// stay off: while Bluetooth is idle or only scanning and no BLE link runs.
FW_TEST(CxmPolicy, APoweredOffCheckOnlyTellsAStationWhetherUapsdMayBeDisabled) {
  Rig rig(chip);
  rig.register_both();
  struct Row {
    const char* what;
    uint32_t state;
    uint16_t channel;
    uint32_t bt;
    uint8_t ble;
    int on;  // -1: no call
  } rows[] = {
      {"Bluetooth idle", W_STA, 6, 0, 0, 1},
      {"Bluetooth scanning", W_STA, 6, BT_SCAN, 0, 1},
      {"an inquiry", W_STA, 6, BT_INQUIRY, 0, 0},
      {"an ACL link", W_STA, 6, BT_ACL, 0, 0},
      {"scanning beside an ACL link", W_STA, 6, BT_SCAN | BT_ACL, 0, 0},
      {"a BLE link", W_STA, 6, 0, BLE_CONN, 0},
      {"a 5 GHz station", W_STA, 36, 0, 0, -1},
      {"no station", W_DHCP, 6, 0, 0, -1},
  };
  for (const Row& r : rows) {
    wlan_calls().clear();
    rig.run([&] {
      CxM_WlanAux.power |= AUX_POWERED_OFF;
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = r.state;
      CxM_WlanSession.channel = r.channel;
      CxM_State.btState = r.bt;
      CxM_State.noa.bleFlags = r.ble;
      CxM_State.antActivity = 0;
      CxM_CP_CheckPolicySetting();
      CxM_WlanAux.power &= static_cast<uint16_t>(~AUX_POWERED_OFF);
      CxM_State.btState = 0;
      CxM_State.noa.bleFlags = 0;
    });
    EXPECT_EQ(count(wlan_calls(), "coexWlanDisableUapsd("), r.on < 0 ? 0u : 1u) << r.what;
    if (r.on >= 0) {
      EXPECT_TRUE(called(wlan_calls(), "coexWlanDisableUapsd(" + std::to_string(r.on) + ")")) << r.what;
    }
  }
}

// Each entry records the Bluetooth half in the next slot of the history ring of 8;
// entering setting 0 turns the 3-wire arbitration on, leaving it turns it off.
FW_TEST(CxmPolicy, EnteringASettingRecordsItsHistoryAndSetting0TurnsTheThreeWireOn) {
  Rig rig(chip);
  rig.register_both();
  struct Step {
    uint8_t wlan, btc;
    uint16_t three_wire;
  } steps[] = {{3, 0, 1}, {3, 3, 0}, {5, 0, 1}, {0, 3, 0}};
  for (const Step& st : steps) {
    uint16_t index = 0, before = 0, three_wire = 9;
    uint16_t recorded = 0;
    rig.run([&] {
      auto& p = CxM_State.policy;
      CxM_WlanAux.power &= static_cast<uint16_t>(~AUX_POWERED_OFF);
      before = CxM_PolicyHistory.btcIndex;
      p.pendWlan = st.wlan;
      p.pendBtc = st.btc;
      CxM_CP_EnterPolicySetting();
      index = CxM_PolicyHistory.btcIndex;
      recorded = CxM_PolicyHistory.btc[index];
      three_wire = CxM_WlanAux.threeWire;
    });
    EXPECT_EQ(index, (before + 1) % 8) << int{st.wlan} << "/" << int{st.btc};
    EXPECT_EQ(recorded, st.btc) << int{st.wlan} << "/" << int{st.btc};
    EXPECT_EQ(three_wire, st.three_wire) << int{st.wlan} << "/" << int{st.btc};
  }
}

// WLAN is asked for its own view of a setting: 7 and 14 to 17 are 5 to it, 12 is 3,
// the others go as they are.
FW_TEST(CxmPolicy, TheWlanSettingAskedForEachBluetoothSetting) {
  Rig rig(chip);
  rig.register_both();
  const std::pair<uint8_t, uint32_t> rows[] = {{7, 5},  {14, 5}, {15, 5}, {16, 5}, {17, 5}, {12, 3},
                                               {5, 5},  {6, 6},  {13, 13}, {11, 11}, {18, 18}, {0, 0}};
  for (auto [setting, asked] : rows) {
    wlan().enter_coex.clear();
    rig.run([setting = setting] { (void)CxM_CP_RequestWlanMode(setting); });
    ASSERT_FALSE(wlan().enter_coex.empty()) << int{setting};
    EXPECT_EQ(wlan().enter_coex.front(), asked) << int{setting};
  }
}

// The concurrency class: 0 with no session active; else 1 or 2 when MCC holds
// with a 2.4 GHz channel, or no MCC and the governing session is on 2.4 GHz;
// 2 for SCC or a governing SoftAP, GO or IBSS without MCC; 0 otherwise. A class
// change asks for a mode re-entry, except 0 <-> 1 in BTC setting 5.
FW_TEST(CxmPolicy, TheConcurrencyClassAndTheModeReEntryItAsksFor) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    const char* name;
    uint32_t s0;
    uint16_t ch0;
    uint32_t s1;
    uint16_t ch1;
    uint16_t governing;
    uint8_t before, cur_btc, cls;
    bool reentry;
  } cases[] = {
      {"no session", 0, 6, 0, 6, 0, 1, 3, 0, true},
      {"a 2.4 GHz station", W_STA, 6, 0, 0, 0, 0, 3, 1, true},
      {"a 5 GHz station", W_STA, 36, 0, 0, 0, 0, 3, 0, false},
      {"a 5 GHz station after class 1", W_STA, 36, 0, 0, 0, 1, 3, 0, true},
      {"a 2.4 GHz SoftAP", W_SOFTAP, 6, 0, 0, 0, 0, 3, 2, true},
      {"a 2.4 GHz GO", W_GO, 1, 0, 0, 0, 2, 3, 2, false},
      {"a 2.4 GHz IBSS station", W_STA | W_IBSS, 11, 0, 0, 0, 0, 3, 2, true},
      {"a second IBSS bit", W_STA | W_IBSS2, 11, 0, 0, 0, 0, 3, 2, true},
      {"MCC on 5 GHz only", W_STA, 36, W_GO, 40, 0, 1, 3, 0, true},
      {"MCC with 2.4 GHz on the other session", W_STA, 36, W_GO, 6, 0, 0, 3, 1, true},
      {"MCC with a governing GO", W_GO, 6, W_STA, 36, 0, 0, 3, 1, true},
      {"SCC on 2.4 GHz", W_STA, 6, W_STA, 6, 0, 0, 3, 2, true},
      {"the governing session on 5 GHz, the other idle on 2.4", 0, 6, W_STA, 36, 1, 1, 3, 0, true},
      {"0 -> 1 in setting 5", W_STA, 6, 0, 0, 0, 0, 5, 1, false},
      {"1 -> 0 in setting 5", W_STA, 36, 0, 0, 0, 1, 5, 0, false},
      {"1 -> 2 in setting 5", W_SOFTAP, 6, 0, 0, 0, 1, 5, 2, true},
  };
  for (const Case& c : cases) {
    uint16_t cls = 0xff;
    std::string said;
    rig.run([&] {
      const uint32_t from = gWlanLogRings[WLAN_LOG_RING_TASK].written;
      CxM_WlanSession.state[0] = c.s0;
      CxM_WlanSession.state[1] = c.s1;
      CxM_WlanSession.sessionChannel[0] = c.ch0;
      CxM_WlanSession.sessionChannel[1] = c.ch1;
      CxM_WlanSession.channel = c.governing ? c.ch1 : c.ch0;
      CxM_WlanSession.governing = c.governing;
      CxM_WlanAux.concurrency = c.before;
      CxM_State.policy.curBtc = c.cur_btc;
      CxM_PolicySnapshot.btLow = 0xffff;  // an input changed
      CxM_CP_CheckPolicySetting();
      cls = CxM_WlanAux.concurrency;
      said = logged_since(from);
    });
    EXPECT_EQ(cls, c.cls) << c.name;
    char line[64];
    std::snprintf(line, sizeof line, "CxM_CP_assessModeReEntryNeeds() (%u %u)", c.cls, c.reentry ? 1u : 0u);
    EXPECT_NE(said.find(line), std::string::npos) << c.name << ": " << line;
  }
}

// Re-evaluation has no unchanged-input shortcut: a new pair, or a WLAN setting
// other than the one last sent while WLAN is powered, is asked of WLAN; a new
// pair while WLAN is powered off is entered at once; nothing new does nothing.
FW_TEST(CxmPolicy, ReevaluationAsksOrEntersOnlyWhatChanged) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    const char* name;
    uint8_t cur, last_sent;
    bool off;
    bool asked;
    uint8_t cur_after;
  } cases[] = {
      // A quiet 2.4 GHz station decides BTC 3, WLAN 3.
      {"nothing new", 3, 3, false, false, 3},
      {"a new pair, 3 last sent", 6, 3, false, false, 3},
      {"a new pair, 6 last sent", 6, 6, false, true, 6},
      {"the same pair, 6 last sent", 3, 6, false, true, 3},
      {"a new pair while powered off", 6, 6, true, false, 3},
      {"nothing new while powered off, 6 last sent", 3, 6, true, false, 3},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> asked;
    uint8_t cur = 0xff;
    rig.run([&] {
      wlan().enter_coex.clear();
      CxM_WlanSession.state[0] = W_STA;
      CxM_WlanSession.state[1] = 0;
      CxM_WlanSession.sessionChannel[0] = CxM_WlanSession.channel = 6;
      auto& p = CxM_State.policy;
      p.curWlan = p.curBtc = c.cur;
      p.pendWlan = p.pendBtc = CXM_SETTING_NONE;
      p.outstanding = 0;
      CxM_State.lastSentWlan = c.last_sent;
      if (c.off)
        CxM_WlanAux.power |= AUX_POWERED_OFF;
      else
        CxM_WlanAux.power &= static_cast<uint16_t>(~AUX_POWERED_OFF);
      CxM_CP_ReevaluatePolicySetting();
      asked = wlan().enter_coex;
      cur = p.curBtc;
      CxM_WlanAux.power &= static_cast<uint16_t>(~AUX_POWERED_OFF);
    });
    EXPECT_EQ(asked, c.asked ? std::vector<uint32_t>{3} : std::vector<uint32_t>{}) << c.name;
    if (!c.asked) {
      EXPECT_EQ(cur, c.cur_after) << c.name;
    }
  }
}

// WLAN setting 9 (LTE time division) decided while another WLAN setting is
// pending is queued: the pending WLAN setting stays, the BTC half is written and
// WLAN is not asked yet.
FW_TEST(CxmPolicy, Setting9WhileAnotherIsPendingIsQueued) {
  Rig rig(chip);
  rig.register_both();
  uint8_t queue = 0, pend_wlan = 0, pend_btc = 0;
  std::vector<uint32_t> asked{99};
  rig.run([&] {
    wlan().enter_coex.clear();
    CxM_WlanSession.state[0] = W_STA;
    CxM_WlanSession.state[1] = 0;
    CxM_WlanSession.sessionChannel[0] = CxM_WlanSession.channel = 6;
    CxM_WlanSession.governing = 0;
    CxM_State.stickyTdm = 1;  // time division for a client session
    auto& p = CxM_State.policy;
    p.curWlan = p.curBtc = 3;
    p.pendWlan = 5;
    p.pendBtc = 7;
    p.outstanding = 1;
    CxM_PolicySnapshot.btLow = 0xffff;
    CxM_CP_CheckPolicySetting();
    queue = CxM_State.lteQueue;
    pend_wlan = p.pendWlan;
    pend_btc = p.pendBtc;
    asked = wlan().enter_coex;
  });
  EXPECT_EQ(queue, 9);
  EXPECT_EQ(pend_wlan, 5);
  EXPECT_EQ(pend_btc, 3);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(logged("[LTE Coex] Queue 9 policy request before the pending 5 is complete."));
  // Without time division a pending setting is replaced and asked for at once.
  rig.run([&] {
    auto& p = CxM_State.policy;
    CxM_State.stickyTdm = 0;
    CxM_State.lteQueue = CXM_SETTING_NONE;
    wlan().enter_coex.clear();
    p.pendWlan = 6;
    CxM_PolicySnapshot.btLow = 0xffff;
    CxM_CP_CheckPolicySetting();
    queue = CxM_State.lteQueue;
    asked = wlan().enter_coex;
    CxM_State.stickyTdm = 1;
    CxM_State.lteQueue = 9;
    p.pendWlan = 5;
    p.pendBtc = 3;
    p.outstanding = 1;
    wlan().enter_coex.clear();
  });
  EXPECT_EQ(queue, CXM_SETTING_NONE);
  EXPECT_EQ(asked, std::vector<uint32_t>{3});
  // The acknowledgement of 5 applies it and asks for the queued 9, whose own
  // acknowledgement (the double answers after 1 ms) applies 9.
  uint8_t applied = 0;
  rig.run([&] {
    CxM_CP_ProcModeAck(0, 5);
    applied = CxM_State.policy.prevWlan;
    queue = CxM_State.lteQueue;
  });
  EXPECT_EQ(applied, 5);
  EXPECT_EQ(queue, CXM_SETTING_NONE);
  EXPECT_EQ(wlan().enter_coex, std::vector<uint32_t>{9});
  EXPECT_TRUE(logged("[LTE Coex] enterCoexModem for queued 9"));
  EXPECT_EQ(CxM_State.policy.curWlan, 9);
}

// Entered autonomously while WLAN has not answered: the pair (2, 2) with the
// priority threshold 0 when no session is active.
FW_TEST(CxmPolicy, AnAutonomousEntryWithoutSessionsHasThreshold0) {
  Rig rig(chip);
  rig.register_both();
  wlan().script = AckScript::NeverAck;
  uint8_t threshold = 0xff;
  std::pair<uint32_t, uint32_t> entered;
  rig.run([&] {
    CxM_WlanSession.state[0] = CxM_WlanSession.state[1] = 0;
    CxM_State.policy.threshold = 0xff;
    (void)CxM_CP_RequestWlanMode(5);
    threshold = CxM_State.policy.threshold;
    entered = Rig::pair();
  });
  EXPECT_EQ(entered, std::make_pair(2u, 2u));
  EXPECT_EQ(threshold, 0);
}

// Entering setting (2, 2) autonomously: the previous pair is kept, a dynamic
// setting (5, 6, 7, 12, 14 to 17) is left with its intervals stopped; nothing is
// done when (2, 2) is current already. Its threshold: 0 without a session, 3 for
// SCO with the scan window's mode 2, else 8.
FW_TEST(CxmPolicy, TheAutonomousEntryLeavesDynamicSettingsAndSetsItsThreshold) {
  Rig rig(chip);
  rig.register_both();
  wlan().script = AckScript::NeverAck;
  const bool dynamic[18] = {false, false, false, false, false, true, true, true, false,
                            false, false, false, true,  false, true, true, true, true};
  for (uint8_t b = 0; b < 18; ++b) {
    std::string said;
    std::pair<uint32_t, uint32_t> prev, cur;
    rig.run([&] {
      const uint32_t from = gWlanLogRings[WLAN_LOG_RING_TASK].written;
      auto& p = CxM_State.policy;
      p.curWlan = 3;
      p.curBtc = b;
      (void)CxM_CP_RequestWlanMode(5);
      prev = {p.prevWlan, p.prevBtc};
      cur = Rig::pair();
      said = logged_since(from);
    });
    EXPECT_EQ(prev, std::make_pair(3u, uint32_t(b))) << "BTC setting " << int(b);
    EXPECT_EQ(cur, std::make_pair(2u, 2u)) << "BTC setting " << int(b);
    char line[64];
    std::snprintf(line, sizeof line, "CxM Exiting Dynamic Policy Setting 0x%02x", b);
    EXPECT_EQ(said.find(line) != std::string::npos, dynamic[b]) << "BTC setting " << int(b);
    EXPECT_NE(said.find("CxM CP - Autonomously entering policy setting 0x2"), std::string::npos) << int(b);
  }
  std::pair<uint32_t, uint32_t> prev;
  std::string said;
  rig.run([&] {
    const uint32_t from = gWlanLogRings[WLAN_LOG_RING_TASK].written;
    auto& p = CxM_State.policy;
    p.curWlan = p.curBtc = 2;
    p.prevWlan = p.prevBtc = 7;
    (void)CxM_CP_RequestWlanMode(5);
    prev = {p.prevWlan, p.prevBtc};
    said = logged_since(from);
  });
  EXPECT_EQ(prev, std::make_pair(7u, 7u));
  EXPECT_EQ(said.find("Autonomously entering"), std::string::npos);

  struct Case {
    uint32_t session, bt;
    uint8_t window_mode, threshold;
  } cases[] = {{0, BT_SCO, 2, 0}, {W_STA, BT_SCO, 2, 3}, {W_STA, BT_SCO, 3, 8}, {W_STA, BT_ACL, 2, 8}, {W_STA, 0, 8, 8}};
  for (const Case& c : cases) {
    uint8_t threshold = 0xff;
    rig.run([&] {
      CxM_WlanSession.state[0] = c.session;
      CxM_WlanSession.sessionChannel[0] = CxM_WlanSession.channel = 6;
      CxM_State.btState = c.bt;
      const uint8_t mode = CxM_State.btWindow.mode;
      CxM_State.btWindow.mode = c.window_mode;
      CxM_State.policy.curWlan = CxM_State.policy.curBtc = 3;
      (void)CxM_CP_RequestWlanMode(5);
      threshold = CxM_State.policy.threshold;
      CxM_State.btWindow.mode = mode;
      CxM_State.btState = 0;
    });
    EXPECT_EQ(threshold, c.threshold) << "session 0x" << std::hex << c.session << " BT 0x" << c.bt << " mode "
                                      << int(c.window_mode);
  }
}

// Leaving BTC setting 0 switches the 3-wire arbitration off; leaving another
// setting leaves it as it is.
FW_TEST(CxmPolicy, LeavingSetting0SwitchesTheThreeWireOff) {
  Rig rig(chip);
  rig.register_both();
  for (uint8_t b : {0, 1, 3}) {
    uint16_t three_wire = 0xff;
    rig.run([&] {
      auto& p = CxM_State.policy;
      CxM_WlanAux.threeWire = 1;
      p.curWlan = 3;
      p.curBtc = b;
      p.pendWlan = 3;
      p.pendBtc = 4;
      CxM_CP_EnterPolicySetting();
      three_wire = CxM_WlanAux.threeWire;
    });
    EXPECT_EQ(three_wire, b == 0 ? 0 : 1) << "left BTC setting " << int(b);
  }
}

// Setting 13 runs the MCC intervals: entering it starts them with fresh
// guidance, leaving it stops them and hands WLAN an empty guidance; re-entering
// setting 2 (its pair current) touches nothing of the 3-wire.
FW_TEST(CxmPolicy, Setting13StartsAndStopsTheMccIntervals) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    uint8_t from, to;
    bool fresh;
    uint32_t stopped;
  } cases[] = {{3, 13, true, 0}, {3, 12, false, 0}, {13, 3, false, 1}, {12, 3, false, 0}, {13, 14, false, 1}};
  for (const Case& c : cases) {
    uint32_t time24 = 0, stopped = 99;
    rig.run([&] {
      wlan_calls().clear();
      auto& p = CxM_State.policy;
      CxM_MccGuidance.time24 = 7;
      p.curWlan = 3;
      p.curBtc = c.from;
      p.pendWlan = 3;
      p.pendBtc = c.to;
      CxM_CP_EnterPolicySetting();
      time24 = CxM_MccGuidance.time24;
      stopped = count(wlan_calls(), "coexWlanMccCoexSchedGuidance");
    });
    EXPECT_EQ(time24, c.fresh || c.stopped ? 0u : 7u) << int(c.from) << " -> " << int(c.to);
    EXPECT_EQ(stopped, c.stopped) << int(c.from) << " -> " << int(c.to);
  }
  uint16_t three_wire = 0;
  rig.run([&] {
    auto& p = CxM_State.policy;
    CxM_State.btState = BT_SCO;
    CxM_WlanAux.threeWire = 1;
    p.curWlan = p.curBtc = p.pendWlan = p.pendBtc = 2;
    CxM_CP_EnterPolicySetting();
    three_wire = CxM_WlanAux.threeWire;
    CxM_State.btState = 0;
  });
  EXPECT_EQ(three_wire, 1);
}
