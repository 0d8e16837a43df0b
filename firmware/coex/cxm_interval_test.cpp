// The interval chains on the simulated coexistence timer block, driven through
// the radios' doubles and interrupt 130 on virtual time. Each latched clock read
// costs 2 us, so lengths computed from the clock come out a few us short.
#include <gtest/gtest.h>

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
  };
  // Early by 12000: 2000 off instead of 12000 on. Late by 100000 in a WLAN part:
  // 5000 rather than a wrapped multi-minute length. Early by 3000: added.
  const Case cases[] = {{1, 12000, 30000, 28000}, {0, -100000, 10000, 5000}, {1, 3000, 30000, 33000}};
  for (const Case& k : cases) {
    rig.run([&] {
      CxM_IntervalInfo.d.owner = k.owner;
      CxM_IntervalInfo.dflt[0] = 0;
      uint32_t E[2] = {static_cast<uint32_t>(1000000 + k.end_minus_tsf), 0};
      uint32_t L = k.length;
      CxM_INTERVAL_driftCorrection(E, &L);
      EXPECT_EQ(L, k.expected) << k.end_minus_tsf;
      EXPECT_EQ(E[0], 1000000 + L);
    });
  }
}
