// The policy engine through the radios' doubles: the settings WLAN is asked to
// enter, the pair applied on acknowledgement, the time-outs, the fallbacks; and
// the decision rules over a table of states.
#include <gtest/gtest.h>

#include <cstring>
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
    {"HDC sniff", [] { CxM_State.btState = BT_SNIFF | BT_HDC; CxM_WlanSession.state[0] = W_STA; }, 15},
    {"BLE connection", [] { CxM_State.noa.bleFlags = BLE_CONN; CxM_WlanSession.state[0] = W_STA; }, 16},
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
  });
  EXPECT_EQ(wlan_only, 5);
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
