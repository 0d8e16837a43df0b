// The interval chains on the simulated coexistence timer block, driven through
// the radios' doubles and interrupt 130 on virtual time. Each latched clock read
// costs 2 us, so lengths computed from the clock come out a few us short.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "cxm_acl_test_support.h"
#include "cxm_test_support.h"
#include "firmware_test.h"

using namespace cxm_test;

namespace {

constexpr uint64_t kMs = 19200;
constexpr uint32_t kSlack = 12;  // us: the latched reads between the window and the decision

// WLAN station on channel 6 (session 0, DHCP done) and an active ACL link
// (handle 1) with the given profile bits.
void station_and_acl(Rig& rig, uint32_t profile = 0) {
  sim::Chip& chip = rig.chip;
  rig.register_both();
  rig.run([] { (void)CxM_MSG_WLAN2CP_WlanChannel(6); });
  for (uint32_t e : {0u, 2u, 15u}) rig.run([e] { (void)CxM_MSG_WLAN2CP_Event(e, 0); });
  rig.bt_post([] { CxM_MSG_BT2CP_ConnEstStart(); });
  rig.bt_post([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 1, 2, 3); });
  rig.bt_post([profile] { CxM_MSG_BT2CP_Profile(1, profile); });
  rig.bt_post([] { CxM_MSG_BT2CP_ConnEstEnd(); });
  chip.run_for(2 * kMs);
}

// Adds a SCO link (Tsco 6, window 2): BTC setting 6.
void sco_setting(Rig& rig) {
  station_and_acl(rig);
  rig.bt_post([] { CxM_MSG_BT2CP_xSCOStart(2, 0, 6, 2); });
  ASSERT_EQ(Rig::pair(), std::make_pair(6u, 6u));
}

// Runs virtual time in 50 us steps until `done` holds (at most `max_ms`).
bool run_until(sim::Chip& chip, const std::function<bool()>& done, uint32_t max_ms = 1000) {
  for (uint32_t i = 0; i < max_ms * 20; ++i) {
    if (done()) return true;
    chip.run_for(960);
  }
  return done();
}
bool type_is(uint8_t t) { return CxM_IntervalInfo.d.type == t; }

struct Start {
  uint64_t us;
  uint32_t nominal, max, prot;
};
std::vector<Start> starts_since(size_t from) {
  std::vector<Start> out;
  const auto& t = wlan().timed;
  for (size_t i = from; i < t.size(); ++i) {
    unsigned n, m, p, c, h, a;
    if (std::sscanf(t[i].second.c_str(), "coexWlanStartInterval(%u,%u,%u,%u,%u,%u)", &n, &m, &p, &c, &h, &a) == 6)
      out.push_back({t[i].first, n, m, p});
  }
  return out;
}

// The SCO chain's WLAN starts follow one pattern, every 3750 us: Bluetooth parts of
// T = 2325 - 450 = 1875 us, the one before a skipped gap with prot 1875 + 3750,
// then a gap WLAN gets with protection only (0, 0, 3750).
void expect_sco_pattern(const std::vector<Start>& s) {
  ASSERT_GE(s.size(), 12u);
  int skipped = 0;
  for (size_t i = 2; i < s.size(); ++i) {  // the first gap runs from the window given
    uint64_t period = s[i].us - s[i - 1].us;
    EXPECT_NEAR(static_cast<double>(period), 3750.0, kSlack) << i;
    if (s[i].nominal == 0) {
      ++skipped;
      EXPECT_EQ(s[i].max, 0u);
      EXPECT_NEAR(s[i].prot, 3750.0, kSlack) << i;
      if (s[i - 1].nominal) {
        EXPECT_EQ(s[i - 1].prot, 5625u) << i;
      }
      if (i >= 5) {
        EXPECT_EQ(s[i - 5].nominal, 0u) << "every fifth gap";
      }
    } else {
      EXPECT_NEAR(s[i].nominal, 1875.0, kSlack) << i;
      EXPECT_EQ(s[i].max, s[i].nominal);
      EXPECT_TRUE(s[i].prot == 1875 || s[i].prot == 5625) << s[i].prot;
    }
  }
  EXPECT_GE(skipped, 2);
}

}  // namespace

FW_TEST(CxmInterval, AScoWindowStartsAChainThatSharesEveryGapWithWlan) {
  Rig rig(chip);
  sco_setting(rig);
  chip.run_for(60 * kMs);  // clear of the pre-scan window around clock 0
  size_t from = wlan().timed.size();
  rig.bt_isr([] { CxM_DP_btComputeNextWindow(0, 9); });
  chip.run_for(80 * kMs);
  expect_sco_pattern(starts_since(from));
  EXPECT_GE(count(wlan_calls(), "coexWlanSendCommand(3)"), 16u);  // transmit allowed at each Bluetooth part

  // Inside a Bluetooth part (type 0) the threshold is 3, inside the WLAN part
  // (type 1, 1875 us) it is 0.
  uint32_t h = 1, in_bt = 9, in_wlan = 9;
  ASSERT_TRUE(run_until(chip, [] { return type_is(1); }));
  ASSERT_TRUE(run_until(chip, [] { return type_is(0) && CxM_IntervalInfo.d.owner == CXM_OWNER_BT; }));
  rig.bt_isr_within([&] { in_bt = CxM_DP_btCheckActivityAllowed(2, 1, 0, h); }, 20);
  EXPECT_EQ(CxM_State.policy.threshold, 3);
  ASSERT_TRUE(run_until(chip, [] { return type_is(1); }));
  EXPECT_NEAR(CxM_IntervalInfo.d.duration, 1875.0, kSlack);
  rig.bt_isr_within([&] { in_wlan = CxM_DP_btCheckActivityAllowed(2, 1, 0, h); }, 20);
  EXPECT_EQ(CxM_State.policy.threshold, 0);
  EXPECT_EQ(in_bt, 0u);
  EXPECT_EQ(in_wlan, 1u);
}

FW_TEST(CxmInterval, TheScoChainKeepsItsPatternAcrossTheClockWrap) {
  Rig rig(chip);
  sco_setting(rig);
  rig.run([] { CxM_BtScanTiming.preStart = 0x80000000u; });  // the pre-scan window away from the wrap
  chip.set_coex_clock(0xffff0000u);
  size_t from = wlan().timed.size();
  rig.bt_isr([] { CxM_DP_btComputeNextWindow(0, 9); });
  chip.run_for(60 * kMs);
  EXPECT_LT(CxM_CLOCK_GetLive(), 0x80000000u);  // wrapped
  expect_sco_pattern(starts_since(from));
}

FW_TEST(CxmInterval, TheSniffChainGivesBluetoothTheTimeToTheNextInstantUpTo345ms) {
  Rig rig(chip);
  rig.register_both();
  bt().link_offset[1] = 0;
  rig.run([] { (void)CxM_MSG_WLAN2CP_WlanChannel(6); });
  rig.bt_post([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 1, 2, 3); });
  rig.bt_post([] { CxM_MSG_BT2CP_Sniff(1, 1600, 4, 1, 0); });  // 500 ms interval
  auto instant_in = [&](uint32_t hs) {
    rig.bt_isr_within([hs] {
      uint32_t clk = 0;
      CxM_BtCallbacks.getBtPiconetClkN(&clk, 1);
      CxM_MSG_BT2CP_Sniff(1, (clk + hs) & 0x0fffffff, 8, 3, 0);
    }, 200);
  };
  instant_in(64);  // 20 ms ahead
  rig.run([] { (void)CxM_MSG_WLAN2CP_Event(8, 0); });  // WLAN event 8: BTC 2
  ASSERT_EQ(Rig::pair(), std::make_pair(2u, 2u));
  struct Case {
    uint32_t half_slots;
    double part_us;
  };
  // Set at the start of WLAN's 30 ms: 100 ms ahead gives the 70 ms left less
  // 5000; 400 ms ahead (370 at the decision) gives 350000 less 5000.
  for (Case k : {Case{320, 65000}, Case{1280, 345000}}) {
    ASSERT_TRUE(run_until(chip, [] { return type_is(8); }));  // WLAN's 30 ms
    instant_in(k.half_slots);
    ASSERT_TRUE(run_until(chip, [] { return type_is(7); }));
    EXPECT_NEAR(CxM_IntervalInfo.d.duration, k.part_us, 250) << k.half_slots;
  }
  EXPECT_EQ(CxM_IntervalInfo.d.duration, 345000u);
}

// BTC 5: an A2DP link. Link-critical activity during the Bluetooth part counts
// as Bluetooth usage inside WLAN's share; its average decides recovery mode.
void critical_usage_in_dynamic_long(sim::Chip& chip, uint32_t selector) {
  Rig rig(chip);
  wlan().profile_selector = selector;
  station_and_acl(rig, ACL_PROFILE_A2DP);
  ASSERT_EQ(Rig::pair(), std::make_pair(5u, 5u));
  ASSERT_TRUE(run_until(chip, [] { return type_is(3) || CxM_IntervalInfo.d.duration == 0; }));
  if (CxM_IntervalInfo.d.duration) {
    ASSERT_TRUE(run_until(chip, [] { return type_is(4); }));
  } else {
    // With no WLAN default the chain rests after its first WLAN part: a Bluetooth part again.
    rig.run_for_us([] {
      CxM_IntervalDescriptor d = {};
      d.type = 4;
      d.owner = CXM_OWNER_BT;
      d.duration = 30000;
      CxM_INTERVAL_setup(&d, 0);
    }, 100);
  }
  bt().critical = 1;
  CxM_IntervalStats.usageInWlan = 0;
  for (int i = 0; i < 16; ++i) rig.bt_isr_within([] { (void)CxM_DP_btCheckActivityAllowed(8, 1, 0, 1); }, 10);
  EXPECT_EQ(CxM_IntervalStats.usageInWlan, 16u);
  bt().critical = 0;
  ASSERT_TRUE(run_until(chip, [] { return type_is(3); }));  // the part's end runs the detection
  EXPECT_EQ(CxM_IntervalStats.usageInWlan, 0u);
}

FW_TEST(CxmInterval, LinkCriticalUsageInDynamicLongPostsRecoveryMode) {
  critical_usage_in_dynamic_long(chip, 0);
  // 16 x 625 us of the 45000 us nominal is 22 %: the average becomes 2.
  EXPECT_EQ(CxM_IntervalStats.avgWlan, 2u);
  chip.run_for(2 * kMs);
  EXPECT_TRUE(logged("CxM - BT Recovery Mode Started"));
  EXPECT_TRUE(logged("CxM Entering Policy Setting - 0x05(0x07)"));
  EXPECT_TRUE(logged("CxM_Interval_checkBtRecoveryMode - Detect Recovery Mode in dynamic long policy"));
}

FW_TEST(CxmInterval, ANominalOfZeroCountsTheUsageAsZeroPercent) {
  critical_usage_in_dynamic_long(chip, 2);  // selector 2 writes no durations: nominal 0
  EXPECT_EQ(CxM_IntervalInfo.dynLongWlanNomLenUs, 0u);
  EXPECT_EQ(CxM_IntervalStats.avgWlan, 0u);
  chip.run_for(20 * kMs);
  EXPECT_FALSE(CxM_State.btState & BT_RECOVERY);
  EXPECT_EQ(CxM_State.policy.curBtc, 5);
}

FW_TEST(CxmInterval, DriftCorrectionShortensCapsAndClampsTheNextPart) {
  Rig rig(chip);
  rig.register_both();
  wlan().tsf_frozen = true;
  wlan().tsf_base[0] = 1000000;
  struct Case {
    uint8_t owner;
    int64_t end_minus_tsf;
    uint32_t length, expected;
    uint32_t accumulated;  // Bluetooth's accumulated time after, from 50000
  };
  // Early by 12000: 2000 off instead of 12000 on. Late by 100000 in a WLAN part:
  // 5000 rather than a wrapped multi-minute length. Early by 3000: added.
  // Late by the whole length: nothing left. Early by exactly 10000: still added.
  // Late by 8000 in a WLAN part: 10000 + 3000 + 4000 - 8000 (the statistics'
  // first default and the WLAN default length). Late by 2^32: capped at 2^32 - 1.
  // A drift taken off raises the accumulated time by d, an added one lowers it.
  const Case cases[] = {{1, 12000, 30000, 28000, 52000},       {0, -100000, 10000, 5000, 150000},
                        {1, 3000, 30000, 33000, 47000},        {1, -30000, 30000, 0, 80000},
                        {1, 10000, 30000, 40000, 40000},       {1, 10001, 30000, 28000, 52000},
                        {0, -8000, 10000, 9000, 58000},        {1, -7000, 30000, 23000, 57000},
                        {1, -(int64_t{1} << 32), 30000, 0, 49999}};
  for (const Case& k : cases) {
    rig.run([&] {
      const uint64_t tsf = (k.end_minus_tsf < -1000000 ? uint64_t{2} << 32 : 0) + 1000000;
      wlan().tsf_base[0] = static_cast<uint32_t>(tsf);
      wlan().tsf_high = static_cast<uint32_t>(tsf >> 32);
      CxM_IntervalInfo.d.owner = k.owner;
      CxM_IntervalInfo.dflt[0] = 0;
      CxM_IntervalInfo.wlanDefaultLen = 4000;
      CxM_IntervalStats.dflt[0] = 3000;
      CxM_IntervalInfo.btAccumulatedTime = 50000;
      const uint64_t end = tsf + static_cast<uint64_t>(k.end_minus_tsf);
      uint32_t E[2] = {static_cast<uint32_t>(end), static_cast<uint32_t>(end >> 32)};
      uint32_t L = k.length;
      CxM_INTERVAL_driftCorrection(E, &L);
      EXPECT_EQ(L, k.expected) << k.end_minus_tsf;
      const uint64_t new_end = tsf + L;
      EXPECT_EQ(E[0], static_cast<uint32_t>(new_end)) << k.end_minus_tsf;
      EXPECT_EQ(E[1], static_cast<uint32_t>(new_end >> 32)) << k.end_minus_tsf;
      EXPECT_EQ(CxM_IntervalInfo.btAccumulatedTime, k.accumulated) << k.end_minus_tsf;
    });
  }
  // An added drift larger than the accumulated time leaves it.
  rig.run([] {
    wlan().tsf_base[0] = 1000000;
    wlan().tsf_high = 0;
    CxM_IntervalInfo.d.owner = 1;
    CxM_IntervalInfo.btAccumulatedTime = 2999;
    uint32_t E[2] = {1003000, 0};
    uint32_t L = 30000;
    CxM_INTERVAL_driftCorrection(E, &L);
    EXPECT_EQ(L, 33000u);
    EXPECT_EQ(CxM_IntervalInfo.btAccumulatedTime, 2999u);
  });
  EXPECT_TRUE(logged("CxM_INTERVAL_driftCorrection: drift can't be corrected."));
}

namespace {

// The rows of the default-duration table: WLAN default, extension step, dynamic long
// WLAN nominal, then the five further defaults.
struct DurationRow {
  uint32_t profile;
  bool writes;
  uint32_t v[8];
};
constexpr DurationRow kDurationTable[] = {
    {0, true, {25000, 15000, 45000, 60000, 100, 10, 130000, 120000}},
    {1, false, {}},
    {2, false, {}},
    {3, true, {25000, 15000, 45000, 120000, 20, 10, 130000, 120000}},
    {4, true, {30000, 15000, 25000, 60000, 100, 10, 130000, 120000}},
    {5, true, {30000, 15000, 35000, 50000, 100, 15, 130000, 120000}},
    {6, false, {}},
};

}  // namespace

// Profiles 0, 3, 4 and 5 write their row; others leave the values. Either way the
// dynamic long nominal becomes both default durations of the statistics.
FW_TEST(CxmInterval, SetDurationsWritesTheRowOfItsProfile) {
  Rig rig(chip);
  for (const DurationRow& row : kDurationTable) {
    rig.run([&] {
      auto& iv = CxM_IntervalInfo;
      iv.wlanDefaultLen = 1, iv.extStep = 2, iv.dynLongWlanNomLenUs = 3;
      for (uint32_t i = 0; i < 5; ++i) iv.dflt[i] = 4 + i;
      CxM_IntervalStats.dflt[0] = CxM_IntervalStats.dflt[1] = 99;
      CxM_INTERVAL_SetDurations(row.profile);
      const uint32_t got[8] = {iv.wlanDefaultLen, iv.extStep, iv.dynLongWlanNomLenUs, iv.dflt[0],
                               iv.dflt[1],        iv.dflt[2], iv.dflt[3],            iv.dflt[4]};
      const uint32_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], row.writes ? row.v[i] : untouched[i]) << row.profile << " " << i;
      EXPECT_EQ(CxM_IntervalStats.dflt[0], iv.dynLongWlanNomLenUs) << row.profile;
      EXPECT_EQ(CxM_IntervalStats.dflt[1], iv.dynLongWlanNomLenUs) << row.profile;
    });
  }
}

// (t - WLAN default) / step when t exceeds the default and the step is not 0.
FW_TEST(CxmInterval, ExtensionCountOfALength) {
  Rig rig(chip);
  struct Case {
    uint32_t wlan_default, step, t, count;
  } cases[] = {{25000, 15000, 25000, 0}, {25000, 15000, 24000, 0}, {25000, 15000, 39999, 0},
               {25000, 15000, 40000, 1}, {25000, 15000, 250000, 15}, {25000, 0, 250000, 0}};
  for (const Case& c : cases) {
    rig.run([&] {
      CxM_IntervalInfo.wlanDefaultLen = c.wlan_default;
      CxM_IntervalInfo.extStep = c.step;
      EXPECT_EQ(CxM_INTERVAL_ExtCount(c.t), c.count) << c.t << " step " << c.step;
    });
  }
}

// The first interval of the settings whose start depends on nothing but the setting.
FW_TEST(CxmInterval, FirstIntervalOfEachSetting) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    uint8_t setting, type, owner;
    uint32_t duration, max, nominal;
    uint8_t grant;
  } cases[] = {
      {15, 16, CXM_OWNER_BT, 5000, 5000, 4000, 1},
      {17, 21, CXM_OWNER_WLAN, 0, 0, 0, 0},
      {6, 1, CXM_OWNER_WLAN, 0, 0, 0, 0},
      {12, 12, CXM_OWNER_BT, 15000, 15000, 0, 1},  // no sniff instant ahead
      {5, 4, CXM_OWNER_BT, 30000, 30000, 20000, 1},  // no A2DP stream, no active link
  };
  for (const Case& c : cases) {
    rig.run([&] {
      CxM_State.policy.curBtc = c.setting;
      CxM_IntervalInfo.wlanDefaultLen = 25000;
      CXM_INTERVAL_Init(c.setting);
      const CxM_IntervalDescriptor& d = CxM_IntervalInfo.d;
      EXPECT_EQ(d.type, c.type) << int(c.setting);
      EXPECT_EQ(d.owner, c.owner) << int(c.setting);
      EXPECT_EQ(d.duration, c.duration) << int(c.setting);
      EXPECT_EQ(d.max, c.max) << int(c.setting);
      EXPECT_EQ(d.nominal, c.nominal) << int(c.setting);
      EXPECT_EQ(d.grant, c.grant) << int(c.setting);
      if (c.setting == 5) {
        EXPECT_EQ(d.prot, 25000u);
      }
      CxM_INTERVAL_Stop();
    });
  }
}

// Setting 5 with an active link (profiles not both 2) and a WLAN run that began less
// than 300 ms ago starts with WLAN for the default length; an older run, or both
// profiles 2, starts with Bluetooth.
FW_TEST(CxmInterval, DynamicLongStartsWithWlanOnlyAfterARecentRun) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    uint32_t run_age, profile0, profile1;
    uint8_t active, type;
  } cases[] = {{19200, 0, 0, 1, 3}, {0x57e400 + 19200, 0, 0, 1, 4}, {19200, 2, 2, 1, 4}, {19200, 0, 0, 0, 4}};
  // Every Bluetooth start of the chain is granted.
  for (const Case& c : cases) {
    rig.run([&] {
      auto& st = CxM_State;
      st.policy.curBtc = 5;
      st.acl[0] = CxM_AclEntry{};
      st.acl[1] = CxM_AclEntry{};
      st.acl[0].handle = 1, st.acl[0].aclActive = c.active, st.acl[0].profile = static_cast<uint8_t>(c.profile0);
      st.acl[1].handle = 2, st.acl[1].profile = static_cast<uint8_t>(c.profile1);
      CxM_IntervalInfo.wlanDefaultLen = 25000;
      CxM_IntervalInfo.wlanRunStart = CxM_CLOCK_GetLive() - c.run_age;
      CXM_INTERVAL_Init(5);
      const CxM_IntervalDescriptor& d = CxM_IntervalInfo.d;
      EXPECT_EQ(d.type, c.type) << c.run_age << " " << c.profile0;
      if (c.type == 3) {
        EXPECT_EQ(d.owner, CXM_OWNER_WLAN);
        EXPECT_EQ(d.duration, 25000u);
        EXPECT_EQ(d.nominal, 25000u);
        EXPECT_EQ(d.prot, 25000u);
      } else {
        EXPECT_EQ(d.owner, CXM_OWNER_BT);
        EXPECT_EQ(d.grant, 1u);
      }
      CxM_INTERVAL_Stop();
      st.acl[0] = CxM_AclEntry{};
      st.acl[1] = CxM_AclEntry{};
    });
  }
  // An A2DP link that streams starts with Bluetooth (type 4, granted) for the
  // configured A2DP nominal, even after a recent WLAN run.
  rig.run([&] {
    auto& st = CxM_State;
    st.policy.curBtc = 5;
    acl_links({ACL_PROFILE_A2DP});
    st.a2dp.streaming = 1;
    CxM_IntervalInfo.wlanRunStart = CxM_CLOCK_GetLive() - 19200;
    CXM_INTERVAL_Init(5);
    const CxM_IntervalDescriptor& d = CxM_IntervalInfo.d;
    EXPECT_EQ(d.type, 4);
    EXPECT_EQ(d.owner, CXM_OWNER_BT);
    EXPECT_EQ(d.grant, 1u);
    EXPECT_EQ(d.nominal, CxM_INTERVAL_Configured(CXM_CFG_A2DP_NOMINAL));
    EXPECT_EQ(d.max, d.duration);
    CxM_INTERVAL_Stop();
    st.a2dp.streaming = 0;
    acl_links({});
  });
}

// WLAN powering off rests the chain of the time-sharing settings in the current type
// with WLAN as owner, no protection and no end; other settings keep their interval.
FW_TEST(CxmInterval, WlanPowerOffRestsTheChainOfTimeSharingSettings) {
  Rig rig(chip);
  rig.register_both();
  const std::set<int> resting = {2, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  for (int setting = 0; setting <= 17; ++setting) {
    rig.run([&] {
      CxM_State.policy.curBtc = static_cast<uint8_t>(setting);
      auto& d = CxM_IntervalInfo.d;
      d = CxM_IntervalDescriptor{};
      d.type = 7, d.owner = CXM_OWNER_BT, d.duration = 5000, d.prot = 33;
      ASSERT_EQ(CxM_TIMER_Assign(1000000, 0, CxM_INTERVAL_dyn_short_bt_hlr, 0, 0), 0u);
      CxM_INTERVAL_wlan_power_off_hlr();
      // Every coexistence timer is reset first; the resting interval has no end.
      EXPECT_EQ(in_dword(0xfb208000 + 0x24) & 0x7, 0u) << setting;
      EXPECT_EQ(CxM_IntervalInfo.powerOffAt, CxM_CLOCK_GetLive()) << setting;
      const bool rests = resting.count(setting) != 0;
      EXPECT_EQ(d.type, 7) << setting;
      EXPECT_EQ(d.owner, rests ? CXM_OWNER_WLAN : CXM_OWNER_BT) << setting;
      EXPECT_EQ(d.duration, rests ? 0u : 5000u) << setting;
      EXPECT_EQ(d.prot, rests ? 0u : 33u) << setting;
      CxM_INTERVAL_Stop();
    });
  }
}

// TSF arithmetic over the two words: the carry into the high word, the order, and
// a difference that would be negative.
FW_TEST(CxmInterval, TsfArithmeticCarriesAcrossTheWords) {
  Rig rig(chip);
  rig.run([] {
    const uint32_t a[2] = {0xFFFFFFF0u, 1}, b[2] = {0x20, 0};
    uint32_t s[2];
    CxM_TSF_Add(a, b, s);
    EXPECT_EQ(s[0], 0x10u);
    EXPECT_EQ(s[1], 2u);
    CxM_TSF_Add32(a, 0x10, s);
    EXPECT_EQ(s[0], 0u);
    EXPECT_EQ(s[1], 2u);
    const uint32_t both_high[2] = {1, 3};
    CxM_TSF_Add(a, both_high, s);
    EXPECT_EQ(s[0], 0xFFFFFFF1u);
    EXPECT_EQ(s[1], 4u);
    const uint32_t hi[2] = {0, 2}, lo[2] = {0xFFFFFFFFu, 1};
    EXPECT_EQ(CxM_TSF_Less(lo, hi), 1u);
    EXPECT_EQ(CxM_TSF_Less(hi, lo), 0u);
    EXPECT_EQ(CxM_TSF_Less(hi, hi), 0u);
    EXPECT_EQ(CxM_TSF_Sub(hi, lo), 1);
    EXPECT_EQ(CxM_TSF_Sub(lo, hi), -1);
    const uint32_t far[2] = {5, 3};
    EXPECT_EQ(CxM_TSF_Sub(far, lo), (int64_t{3} << 32 | 5) - (int64_t{1} << 32 | 0xFFFFFFFFu));
  });
}

FW_TEST(CxmInterval, DynamicParametersFollowTheLinksProfiles) {
  Rig rig(chip);
  rig.register_both();
  // W = 25000, step 15000: an extension count is (t - 25000) / 15000.
  constexpr uint8_t HID = ACL_PROFILE_RFCOMM_HEAVY, A2DP = ACL_PROFILE_A2DP;
  struct Row {
    const char* what;
    std::vector<uint8_t> profiles;
    uint8_t mode;
    uint32_t nominal, ext;
  } rows[] = {
      {"no link: the configured values", {}, 8, 61000, (250000 - 25000) / 15000},
      {"a HID link without A2DP, scan mode 0", {HID}, 0, 30000, (120000 - 25000) / 15000},
      {"a HID link without A2DP", {HID}, 8, 31000, (46000 - 25000) / 15000},
      {"a HID link beside A2DP", {HID, A2DP}, 8, 61000, 15},
      {"A2DP and HID on one link, entry 1", {0, A2DP | HID}, 8, 90000, (60000 - 25000) / 15000},
      {"A2DP and HID on one link, entry 2: not looked at", {0, 0, A2DP | HID}, 8, 61000, 15},
  };
  for (const Row& r : rows) {
    uint32_t nominal = 0, ext = 0, critical = 9;
    rig.run([&] {
      auto& st = CxM_State;
      st.durations[8] = 250000;   // extension maximum
      st.durations[11] = 0;       // link critical: the default 1
      st.durations[13] = 61000;   // A2DP nominal
      st.durations[15] = 31000;   // HID nominal
      st.durations[16] = 46000;   // HID extension target
      st.btWindow.mode = r.mode;
      for (CxM_AclEntry& e : st.acl) e = {};
      for (size_t i = 0; i < r.profiles.size(); ++i) {
        st.acl[i].handle = static_cast<uint8_t>(i + 1);
        st.acl[i].aclActive = 1;
        st.acl[i].profile = r.profiles[i];
      }
      CxM_IntervalInfo.wlanDefaultLen = 25000;
      CxM_IntervalInfo.extStep = 15000;
      CxM_IntervalStats.linkCritical = 0;
      CxM_Interval_resolveDynamicLongParams();
      nominal = CxM_IntervalInfo.a2dpNominal;
      ext = CxM_IntervalInfo.extCount;
      critical = CxM_IntervalStats.linkCritical;
    });
    EXPECT_EQ(nominal, r.nominal) << r.what;
    EXPECT_EQ(ext, r.ext) << r.what;
    EXPECT_EQ(critical, 1u) << r.what;
  }
  // The SCO parameters: 10 retries while link critical (the configured word, 1 by
  // default), else none; the block record's shift 8, exponent 30 and credit limit of
  // the SCO value (2) x 5368709; MCC marks 2-EV3 0xff.
  struct Sco {
    uint32_t word;
    bool mcc;
    uint32_t retries;
  } scos[] = {{0, false, 10}, {3, true, 10}};
  for (const Sco& c : scos) {
    uint32_t retries = 9, b0 = 0, b1 = 0, b2 = 0;
    uint8_t two_ev3 = 0;
    rig.run([&] {
      CxM_State.durations[11] = c.word;
      CxM_WlanSession.state[0] = CxM_WlanSession.state[1] = W_STA;
      CxM_WlanSession.sessionChannel[0] = 6;
      CxM_WlanSession.sessionChannel[1] = c.mcc ? 36 : 6;
      CxM_State.scoWindow.twoEv3 = 0;
      CxM_Interval_resolveDynamicShortParams();
      retries = CxM_IntervalInfo.scoRetryLimit;
      b0 = CxM_IntervalInfo.scoBlock[0];
      b1 = CxM_IntervalInfo.scoBlock[1];
      b2 = CxM_IntervalInfo.scoBlock[2];
      two_ev3 = CxM_State.scoWindow.twoEv3;
      CxM_WlanSession.state[1] = 0;
      CxM_State.durations[11] = 0;
    });
    EXPECT_EQ(retries, c.retries) << c.word;
    EXPECT_EQ(b0, 8u);
    EXPECT_EQ(b1, 30u);
    EXPECT_EQ(b2, 2u * 5368709u);
    EXPECT_EQ(two_ev3, c.mcc ? 0xffu : 0u) << c.word;
  }
}

FW_TEST(CxmInterval, TheFirstHidLongAndSniffIntervalsAndThoseAfterAWlanPowerOn) {
  Rig rig(chip);
  rig.register_both();
  static CxM_SniffRecord rec;
  struct Row {
    const char* what;
    uint8_t setting;
    bool power_on;
    int64_t sniff_us;  // -1: none
    uint32_t interval_us;
    uint8_t type, owner;
    double duration;
  } rows[] = {
      {"HID long, sniff 10 ms on", 12, false, 10000, 50000, 12, CXM_OWNER_BT, 8500},
      {"HID long, sniff 2 ms on", 12, false, 2000, 50000, 13, CXM_OWNER_WLAN, 2000 + 1000},
      {"HID long, sniff 60 ms on, interval 50 ms", 12, false, 60000, 50000, 12, CXM_OWNER_BT, 15000},
      {"HID long, sniff 250 ms on", 12, false, 250000, 1000000, 12, CXM_OWNER_BT, 248500},
      {"HID long, no sniff", 12, false, -1, 0, 12, CXM_OWNER_BT, 15000},
      {"after power-on, sniff 2 ms on", 12, true, 2000, 50000, 13, CXM_OWNER_WLAN, 2000 + 1000 + 500},
      {"after power-on, sniff 250 ms on", 12, true, 250000, 1000000, 12, CXM_OWNER_BT, 15000},
      {"after power-on, sniff 150 ms on", 12, true, 150000, 1000000, 12, CXM_OWNER_BT, 148500},
      {"sniff setting, sniff 100 ms on", 2, false, 100000, 1000000, 7, CXM_OWNER_BT, 100000},
      {"sniff setting, sniff 400 ms on", 2, false, 400000, 1000000, 7, CXM_OWNER_BT, 0},
  };
  for (const Row& r : rows) {
    CxM_IntervalDescriptor d{};
    rig.run([&] {
      CxM_State.policy.curBtc = r.setting;
      acl_links({ACL_PROFILE_RFCOMM_HEAVY});
      CxM_State.profile.sniffCount = 1;
      CxM_State.btState = r.sniff_us < 0 ? 0 : BT_SNIFF;
      const uint32_t now = CxM_CLOCK_Get();
      rec = {};
      rec.nextSniff = now + static_cast<uint32_t>(r.sniff_us * 96 / 5);
      rec.duration = 19200;  // 1000 us
      rec.interval = static_cast<uint32_t>(uint64_t{r.interval_us} * 96 / 5);
      CxM_State.acl[0].sniff = &rec;
      CxM_IntervalInfo.powerOffAt = CxM_CLOCK_GetLive();
      if (r.power_on) CxM_INTERVAL_wlan_power_on_hlr();
      else CXM_INTERVAL_Init(r.setting);
      d = CxM_IntervalInfo.d;
      CxM_INTERVAL_Stop();
    });
    EXPECT_EQ(d.type, r.type) << r.what;
    EXPECT_EQ(d.owner, r.owner) << r.what;
    EXPECT_NEAR(d.duration, r.duration, kSlack) << r.what;
  }
}

FW_TEST(CxmInterval, AWlanPowerOnResumesTheLongSettingsByHowLongWlanWasOff) {
  Rig rig(chip);
  rig.register_both();
  // Off for more than 30 ms (576000 ticks): Bluetooth's part first; less: WLAN's.
  struct Row {
    uint8_t setting;
    uint32_t off_ticks;
    uint8_t type, owner;
    uint32_t duration, nominal, max, prot, grant;
  } rows[] = {
      {5, 576000 + 19200, 4, CXM_OWNER_BT, 61000, 61000, 61000, 0, 1},
      {5, 576000 - 19200, 3, CXM_OWNER_WLAN, 44000, 44000, 0, 0, 0},
      {7, 576000 + 19200, 5, CXM_OWNER_BT, 60000 + 10000, 60000, 60000 + 10000, 60000, 1},
      {7, 576000 - 19200, 6, CXM_OWNER_WLAN, 60000, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    CxM_IntervalDescriptor d{};
    rig.run([&] {
      CxM_State.policy.curBtc = r.setting;
      acl_links({});
      CxM_State.durations[13] = 61000;
      CxM_State.btState = BT_RECOVERY;  // static long lengths 60000 / 60000
      CxM_State.btWindow.mode = 8;
      CxM_IntervalInfo.dynLongWlanNomLenUs = 44000;
      CxM_IntervalInfo.powerOffAt = CxM_CLOCK_GetLive() - r.off_ticks;
      CxM_INTERVAL_wlan_power_on_hlr();
      d = CxM_IntervalInfo.d;
      CxM_INTERVAL_Stop();
      CxM_State.btState = 0;
    });
    const std::string what = std::to_string(r.setting) + " off " + std::to_string(r.off_ticks);
    EXPECT_EQ(d.type, r.type) << what;
    EXPECT_EQ(d.owner, r.owner) << what;
    EXPECT_EQ(d.duration, r.duration) << what;
    EXPECT_EQ(d.nominal, r.nominal) << what;
    EXPECT_EQ(d.max, r.max) << what;
    EXPECT_EQ(d.prot, r.prot) << what;
    EXPECT_EQ(d.grant, r.grant) << what;
  }
  // A chain start marks that WLAN parts need CTS-to-self while an A2DP link exists.
  for (uint8_t profile : {uint8_t{0}, ACL_PROFILE_A2DP}) {
    uint8_t needed = 9;
    rig.run([&] {
      acl_links({profile});
      CxM_State.policy.curBtc = 17;
      CXM_INTERVAL_Init(17);
      needed = CxM_IntervalInfo.cts2sNeeded;
      CxM_INTERVAL_Stop();
    });
    EXPECT_EQ(needed, profile ? 1u : 0u);
  }
}

FW_TEST(CxmInterval, TheSetUpKeepsTheBluetoothTimeOfEachSettingAndRecordsTheFirstA2dpInterval) {
  Rig rig(chip);
  rig.register_both();
  // Settings 6, 15 and 17 add a WLAN part's duration and restart at a Bluetooth part;
  // 12 restarts at a Bluetooth part only; 5 adds a WLAN part and restarts at Bluetooth;
  // 2 keeps it.
  struct Row {
    uint8_t setting, owner;
    uint32_t after;  // from 1000 with a duration of 3000
  } rows[] = {{6, CXM_OWNER_WLAN, 4000}, {6, CXM_OWNER_BT, 0},  {15, CXM_OWNER_WLAN, 4000}, {17, CXM_OWNER_BT, 0},
              {12, CXM_OWNER_BT, 0},     {12, CXM_OWNER_WLAN, 1000}, {5, CXM_OWNER_WLAN, 4000}, {5, CXM_OWNER_BT, 0},
              {2, CXM_OWNER_BT, 1000}};
  for (const Row& r : rows) {
    uint32_t after = 9;
    rig.run([&] {
      acl_links({});
      CxM_State.policy.curBtc = r.setting;
      CxM_IntervalInfo.btAccumulatedTime = 1000;
      CxM_IntervalDescriptor d{};
      d.type = 3;
      d.owner = r.owner;
      d.duration = 3000;
      CxM_INTERVAL_setup(&d, 0);
      after = CxM_IntervalInfo.btAccumulatedTime;
      CxM_INTERVAL_Stop();
    });
    EXPECT_EQ(after, r.after) << int{r.setting} << " owner " << int{r.owner};
  }
  // In setting 5 the first Bluetooth part of a streaming A2DP link records the
  // expected end: the TSF + the nominal, and the first-interval flag clears.
  constexpr uint32_t kTsf = 0xFFFFF000u;
  wlan().tsf_frozen = true;
  wlan().tsf_base[0] = kTsf;
  struct Rec {
    uint8_t first, type, streaming;
    bool recorded;
  } recs[] = {{1, 4, 1, true}, {0, 4, 1, false}, {1, 19, 1, false}, {1, 4, 0, false}};
  for (const Rec& c : recs) {
    uint32_t end0 = 9, end1 = 9;
    uint8_t first = 9;
    rig.run([&] {
      acl_links({ACL_PROFILE_A2DP});
      CxM_State.a2dp.streaming = c.streaming;
      CxM_State.policy.curBtc = 5;
      auto& iv = CxM_IntervalInfo;
      iv.firstInterval = c.first;
      iv.d = {};
      CxM_IntervalDescriptor d{};
      d.type = c.type;
      d.owner = CXM_OWNER_BT;
      d.nominal = 0x2000;
      CxM_INTERVAL_setup(&d, 0);
      end0 = iv.d.endTime[0];
      end1 = iv.d.endTime[1];
      first = iv.firstInterval;
      CxM_INTERVAL_Stop();
      CxM_State.a2dp.streaming = 0;
    });
    const std::string what = std::to_string(c.first) + " type " + std::to_string(c.type);
    if (c.recorded) {
      EXPECT_EQ(end0, 0x1000u) << what;  // across the TSF's low word
      EXPECT_EQ(end1, 1u) << what;
      EXPECT_EQ(first, 0u) << what;
    } else {
      EXPECT_EQ(end0, 0u) << what;
      EXPECT_EQ(first, c.first) << what;
    }
  }
  wlan().tsf_frozen = false;
  wlan().tsf_base[0] = 0;
  // A granted part starts WLAN with the HDC flag when a link is in HDC sniff.
  for (uint32_t bt : {0u, uint32_t{BT_HDC}}) {
    wlan_calls().clear();
    rig.run([&] {
      CxM_State.policy.curBtc = 2;
      CxM_State.btState = bt;
      CxM_WlanSession.channel = 36;
      CxM_IntervalDescriptor d{};
      d.type = 7;
      d.owner = CXM_OWNER_BT;
      d.nominal = 100;
      d.max = 200;
      d.prot = 300;
      d.cts2s = 1;
      d.grant = 1;
      CxM_INTERVAL_setup(&d, 0);
      CxM_INTERVAL_Stop();
      CxM_State.btState = 0;
    });
    EXPECT_TRUE(called(wlan_calls(), "coexWlanStartInterval(100,200,300,1," + std::string(bt ? "1" : "0") + ",0)"))
        << bt;
  }
  // A chain start clears the four sample rings and their write positions.
  uint32_t sum = 1;
  rig.run([&] {
    auto& iv = CxM_IntervalInfo;
    for (auto& ring : iv.sampleRings)
      for (uint32_t& v : ring) v = 5;
    for (uint8_t& i : iv.sampleIndex) i = 3;
    CXM_INTERVAL_Init(17);
    sum = 0;
    for (auto& ring : iv.sampleRings)
      for (uint32_t v : ring) sum += v;
    for (uint8_t i : iv.sampleIndex) sum += i;
    CxM_INTERVAL_Stop();
  });
  EXPECT_EQ(sum, 0u);
}

// A setting without a chain of its own gets the LTE interval (type 11, owner
// LTE) while WLAN is in setting 9, and no interval otherwise. The cts2s flag
// follows an A2DP link, or ANT overlapping WLAN in setting 14.
FW_TEST(CxmInterval, TheLteIntervalAndTheCts2sFlagOfTheFirstInterval) {
  Rig rig(chip);
  rig.register_both();
  for (uint8_t b : {0, 3, 9, 10, 11}) {
    for (uint8_t wlan_setting : {9, 3}) {
      uint8_t type = 0xff, owner = 0xff;
      rig.run([&] {
        CxM_State.policy.curWlan = wlan_setting;
        CxM_State.policy.curBtc = b;
        CXM_INTERVAL_Init(b);
        type = CxM_IntervalInfo.d.type;
        owner = CxM_IntervalInfo.d.owner;
        CxM_INTERVAL_Stop();
      });
      EXPECT_EQ(type, wlan_setting == 9 ? 11 : 0) << "BTC " << int(b) << " WLAN " << int(wlan_setting);
      if (wlan_setting == 9) {
        EXPECT_EQ(owner, CXM_OWNER_LTE) << "BTC " << int(b);
      }
    }
  }
  struct Case {
    uint8_t b, rf, profile;
    uint8_t cts;
  } cases[] = {{14, 57, 0, 1}, {14, 0, 0, 0}, {14, 100, 0, 0}, {5, 57, 0, 0}, {5, 0, ACL_PROFILE_A2DP, 1},
               {3, 0, ACL_PROFILE_A2DP, 1}, {3, 57, 0, 0}};
  for (const Case& c : cases) {
    uint8_t cts = 0xff;
    rig.run([&] {
      auto& st = CxM_State;
      CxM_WlanSession.channel = 6;  // 2437 MHz
      st.ant[0].rf = c.rf;          // 2400 + rf +- 25 MHz
      st.acl[0] = CxM_AclEntry{};
      st.acl[0].handle = c.profile ? 1 : 0;
      st.acl[0].profile = c.profile;
      st.policy.curWlan = 3;
      st.policy.curBtc = c.b;
      CXM_INTERVAL_Init(c.b);
      cts = CxM_IntervalInfo.cts2sNeeded;
      CxM_INTERVAL_Stop();
      st.ant[0].rf = 0;
      st.acl[0] = CxM_AclEntry{};
    });
    EXPECT_EQ(cts, c.cts) << "BTC " << int(c.b) << " rf " << int(c.rf) << " profile " << int(c.profile);
  }
}

// A granted interval starts WLAN at once unless an armed sniff instant lies
// ahead whose instant plus length has not begun: then the sniff protection runs
// first and the instant is no longer armed. Settings 2, 6 and 15 start at once.
FW_TEST(CxmInterval, AGrantedIntervalWaitsForAnArmedSniffInstantAhead) {
  Rig rig(chip);
  rig.register_both();
  static CxM_SniffRecord rec;
  struct Case {
    const char* what;
    uint8_t setting;
    uint32_t ahead, length;
    uint8_t armed;
    bool sniffing, protect;
  } cases[] = {{"an instant 500 ticks ahead, 1000 long", 5, 500, 1000, 1, true, true},
               {"an instant 5000 ticks ahead", 5, 5000, 1000, 1, true, true},
               {"in setting 7", 7, 500, 1000, 1, true, true},
               {"not armed", 5, 500, 1000, 0, true, false},
               {"no sniff", 5, 500, 1000, 1, false, false},
               {"setting 6", 6, 500, 1000, 1, true, false},
               {"setting 15", 15, 500, 1000, 1, true, false},
               {"setting 2", 2, 500, 1000, 1, true, false}};
  for (const Case& c : cases) {
    uint8_t protecting = 0xff, armed = 0xff;
    rig.run([&] {
      auto& st = CxM_State;
      auto& iv = CxM_IntervalInfo;
      st.btState = c.sniffing ? BT_SNIFF : 0;
      st.profile.sniffCount = 1;
      st.acl[0] = CxM_AclEntry{};
      st.acl[0].handle = 1;
      st.acl[0].sniff = &rec;
      rec = {};
      rec.armed = c.armed;
      rec.nextSniff = CxM_CLOCK_Get() + c.ahead;
      rec.duration = c.length;
      rec.interval = 19200000;
      st.policy.curBtc = c.setting;
      iv.sniffProtectInProgress = 0;
      CxM_IntervalDescriptor d = {};
      CxM_INTERVAL_InitDescriptor(&d);
      d.type = 4, d.owner = CXM_OWNER_BT, d.duration = d.max = 30000, d.nominal = 20000, d.grant = 1;
      CxM_INTERVAL_setup(&d, 0);
      protecting = iv.sniffProtectInProgress;
      armed = rec.armed;
      CxM_INTERVAL_Stop();
      iv.sniffProtectInProgress = 0;
      st.acl[0] = CxM_AclEntry{};
      st.btState = 0;
      st.profile.sniffCount = 0;
    });
    EXPECT_EQ(protecting, c.protect ? 1 : 0) << c.what;
    EXPECT_EQ(armed, c.protect ? 0 : c.armed) << c.what;
  }
}

// The configured values: a group-8 word when it is not 0, else the default;
// the values without a source always take their default.
FW_TEST(CxmInterval, ConfiguredValuesTakeTheirWordOrTheirDefault) {
  Rig rig(chip);
  struct Row {
    CxM_Configured which;
    int word;  // group-8 index, -1 for none
    uint32_t fallback;
  } rows[] = {{CXM_CFG_A2DP_NOMINAL, 13, 60000},   {CXM_CFG_HID_NOMINAL, 15, 30000},
              {CXM_CFG_HID_EXT_TARGET, 16, 30000}, {CXM_CFG_EXT_MAXIMUM, 8, 250000},
              {CXM_CFG_SCO_VALUE, -1, 2},          {CXM_CFG_LINK_CRITICAL, 11, 1},
              {CXM_CFG_SETUP_WLAN, 2, 10000},      {CXM_CFG_SETUP_BT, 6, 30000},
              {CXM_CFG_PAGE_WLAN, 3, 10000},       {CXM_CFG_PAGE_BT, 5, 30000},
              {CXM_CFG_HID_PAIR_WLAN, 14, 90000},  {CXM_CFG_HID_PAIR_BT, 9, 45000},
              {CXM_CFG_ANT_LEN, -1, 40000},        {CXM_CFG_DHCP_BT, -1, 30000},
              {CXM_CFG_DHCP_WLAN, -1, 30000}};
  rig.run([&] {
    uint32_t saved[18];
    std::memcpy(saved, CxM_State.durations, sizeof saved);
    std::memset(CxM_State.durations, 0, sizeof saved);
    for (const Row& r : rows) EXPECT_EQ(CxM_INTERVAL_Configured(r.which), r.fallback) << int(r.which);
    for (uint32_t i = 0; i < 18; ++i) CxM_State.durations[i] = 1000 + i;
    for (const Row& r : rows)
      EXPECT_EQ(CxM_INTERVAL_Configured(r.which), r.word < 0 ? r.fallback : 1000u + r.word) << int(r.which);
    std::memcpy(CxM_State.durations, saved, sizeof saved);
  });
}

// The power-on timer acts only with both power-pending bits set: it recomputes
// the threshold; in setting 14 it clears both bits, builds the power-on interval,
// re-evaluates the policy and, on 2.4 GHz, switches the 3-wire off; in any other
// setting it only clears bit 0x1.
FW_TEST(CxmInterval, ThePowerOnTimerActsOnlyWithBothPendingBits) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    uint8_t setting, pending;
    uint16_t channel;
    uint8_t pending_after, threshold;
    uint16_t three_wire;
  } cases[] = {
      // Setting 5 in interval state 1 has the threshold 3.
      {5, 0x3, 6, 0x2, 3, 1},  {5, 0x1, 6, 0x1, 0xee, 1}, {5, 0x2, 6, 0x2, 0xee, 1},
      {14, 0x3, 6, 0x0, 3, 0}, {14, 0x3, 36, 0x0, 3, 1},  {14, 0x7, 6, 0x4, 3, 0},
  };
  for (const Case& c : cases) {
    uint8_t pending = 0, threshold = 0;
    uint16_t three_wire = 0;
    rig.run([&] {
      auto& st = CxM_State;
      st.policy.curBtc = c.setting;
      st.policy.curWlan = 3;
      st.policy.threshold = 0xee;
      CxM_IntervalInfo.state = 1;
      CxM_WlanAux.mode = 0;
      CxM_WlanAux.threeWire = 1;
      CxM_WlanSession.channel = c.channel;
      CxM_WlanAux.powerPending = c.pending;
      CxM_INTERVAL_WlanPowerOnTimerCb(0);
      pending = CxM_WlanAux.powerPending;
      threshold = st.policy.threshold;
      three_wire = CxM_WlanAux.threeWire;
      CxM_WlanAux.powerPending = 0;
      CxM_INTERVAL_Stop();
    });
    EXPECT_EQ(pending, c.pending_after) << int(c.setting) << " 0x" << std::hex << int(c.pending);
    // In setting 14 the power-on interval then sets the threshold of its own state.
    if (c.setting != 14) {
      EXPECT_EQ(threshold, c.threshold) << int(c.setting) << " 0x" << std::hex << int(c.pending);
    }
    EXPECT_EQ(three_wire, c.three_wire) << int(c.setting) << " channel " << c.channel;
  }
}
