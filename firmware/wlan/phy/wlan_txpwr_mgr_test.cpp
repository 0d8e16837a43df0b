// The TX power constraint manager on the core, driven as the HAL's handlers and the
// coexistence interface drive it: the prevailing constraint, its application to the
// BSS word, the control-response powers, the descriptor rates, the beacon template
// in device memory and the software-template messages, the refusals and the
// rate-to-power table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../hal/hal_callees.h"
#include "firmware_test.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_rate_table.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "phy_test_support.h"
#include "phy_tx_power.h"
#include "rf_channel.h"
#include "txpwr_test_support.h"
#include "slm_links.h"
#include "wlan_txpwr_mgr.h"

namespace {

using phy_test::Booted;

// Two valid BSSs (0 on channel 6, 1 on channel 36), each with a self and a peer
// station, the HAL on channel 6, closed-loop power (index = (dBm - 6) x 2) and every
// rate's rate-to-power index at 31, so that a cap shows as itself.
struct Bss2 {
  explicit Bss2(sim::Chip& c) : B(c) {
    B.run([&] {
      pMac = halGetMacContext();
      phyRfConfig.isSCPC = 0;
      pMac->hphy.curChannel = 6;
      const uint8_t bssid[2][6] = {{2, 0, 0, 0, 7, 0}, {2, 0, 0, 0, 7, 1}};
      const uint16_t channel[2] = {6, 36};
      for (uint8_t b = 0; b < 2; ++b) {
        uint8_t idx = 9, self = 0, peer = 0;
        halTable_GetBssIndex(pMac, bssid[b], &idx);
        halTable_SetBssTimingPair(pMac, idx, channel[b], 0);
        const uint8_t selfMac[6] = {2, 0, 0, 0, 8, b}, peerMac[6] = {2, 0, 0, 0, 9, b};
        halTable_GetStaId(pMac, 0, bssid[b], selfMac, &self, 0);
        halTable_GetStaId(pMac, 1, bssid[b], peerMac, &peer, 0);
        halTable_SetBssSelfStaIdx(pMac, idx, self);
        halTable_SetStaIndexForBss(pMac, idx, peer);
        sta[b][0] = self;
        sta[b][1] = peer;
      }
      wlanTxPwrMgr_ResetAllConstraints(pMac);
      txpwr_test::set_rate_powers(31);
      for (uint8_t b = 0; b < 2; ++b)
        for (uint32_t k = 0; k < 2; ++k) write_word1(b, k, HAL_RATE_NONE | 9u << 15);
    });
  }
  // Word 1 (rate, power) of BSS b's PS-Poll (k 0) or CTS (k 1) template in the link
  // manager's template memory; the writer runs on the core.
  static void write_word1(uint8_t b, uint32_t k, uint32_t w) {
    ASSERT_NE(slmPsPollCtsTemplates(b, k), 0u);
    halWriteDeviceMemory(slmPsPollCtsTemplates(b, k) + 4, &w, 4);
  }
  uint32_t word1(uint8_t b, uint32_t k) {
    uint32_t w = 0;
    run([&] { halReadDeviceMemory(slmPsPollCtsTemplates(b, k) + 4, &w, 4); });
    return w;
  }
  template <typename F>
  void run(F f) {
    B.run(f);
  }
  tTxPwrPrevailing prevailing(uint8_t bss) {
    tTxPwrPrevailing p = {0, 0};
    run([&] {
      wlanTxPwrMgr_IdentifyPrevailingConstraint(pMac, bss, nullptr);
      int8_t* blk = halBssTableGetBssInfo(bss)->txPwrBlock;
      p = {blk[TXPWR_PREVAILING_VALUE], blk[TXPWR_PREVAILING_SOURCE]};
    });
    return p;
  }
  uint32_t ra_power(uint8_t bss) {
    uint32_t flags = 0;
    run([&] { halTable_GetBssOperFlagsWord(pMac, bss, &flags); });
    return flags >> 27;
  }
  uint32_t beacon_power(uint8_t bss) {
    uint8_t h[24] = {};
    run([&] { halReadDeviceMemory(halMemMap_Get(pMac, MEMMAP_BEACON_TEMPLATE) + 384 * bss, h, 24); });
    return hal_bytes::ld32(h + 4) >> 15 & 0x1f;
  }
  uint32_t bd_power(uint8_t staIdx) {
    uint32_t w = 0;
    run([&] {
      const uint8_t* g = halTpe_GetStaDescRateInfo(pMac, staIdx, HAL_TPE_RATE_BD);
      if (g) w = hal_bytes::ld32(g);
    });
    return w >> 14 & 0x1f;
  }
  // The power fields of the control-response rows of response rates 0..136 and 210..225.
  std::vector<uint32_t> ctrl_rsp_powers() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < HAL_TPE_RATES; ++i) {
      const uint32_t w = halCtrlRspPwrTable[i].word, second = (w >> 10 & 0xf) | (w >> 23 & 0x1f) << 4;
      if (second <= 136 || (second >= 210 && second <= 225)) out.push_back(w >> 5 & 0x1f);
    }
    return out;
  }
  Booted B;
  tHalMacContext* pMac = nullptr;
  uint8_t sta[2][2] = {};
};

// The software-template messages sent since `from`: {BSS, rate, type, subtype}.
std::vector<std::vector<uint32_t>> template_msgs(uint32_t from) {
  std::vector<std::vector<uint32_t>> out;
  for (uint32_t i = from; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) {
    const pending_slm_msg& m = pending_hal_calls.slm[i];
    if (m.id != RWLANFW_HOST2FW_UPDATE_SW_TEMPLATE) continue;
    EXPECT_EQ(m.length, TXPWR_SW_TEMPLATE_MSG_BYTES);
    out.push_back({m.body[8], hal_bytes::ld32(m.body + 12), hal_bytes::ld32(m.body + 16), hal_bytes::ld32(m.body + 20)});
  }
  return out;
}

FW_TEST(WlanTxPwrMgr, CoexistenceLimitPrevailsAndApplies) {
  Bss2 S(chip);
  uint32_t st[4] = {9, 9, 9, 9};
  pending_hal_calls.slm_kept = 0;
  S.run([&] {
    st[0] = wlanTxPwrMgr_SetConstraintPerBss(S.pMac, TX_PWR_LIMIT_BSS, 0, 15);
    st[1] = wlanTxPwrMgr_SetConstraintGlobal(S.pMac, COEX_TX_PWR, 12);
    st[2] = wlanTxPwrMgr_ApplyConstraintsToAll(S.pMac);
  });
  EXPECT_EQ(std::vector<uint32_t>(st, st + 3), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(S.prevailing(0).value, 12);
  EXPECT_EQ(S.prevailing(0).source, 3);
  // 12 dBm is index 12 everywhere the power goes.
  EXPECT_EQ(S.ra_power(0), 12u);
  EXPECT_EQ(S.beacon_power(0), 12u);
  EXPECT_EQ(S.ra_power(1), 12u);  // the second BSS's record and its own beacon template
  EXPECT_EQ(S.beacon_power(1), 12u);
  EXPECT_EQ(S.bd_power(S.sta[0][0]), 12u);
  EXPECT_EQ(S.bd_power(S.sta[0][1]), 12u);
  const std::vector<uint32_t> rsp = S.ctrl_rsp_powers();
  ASSERT_FALSE(rsp.empty());
  for (uint32_t p : rsp) EXPECT_EQ(p, 12u);
  // Each BSS's PS-Poll then CTS template at the band's default rate (no rate in them),
  // which the link manager writes back with the capped power.
  EXPECT_EQ(template_msgs(0), (std::vector<std::vector<uint32_t>>{
                                  {0, 0, 1, 26}, {0, 0, 1, 28}, {1, 0, 1, 26}, {1, 0, 1, 28}}));
  for (uint8_t b = 0; b < 2; ++b)
    for (uint32_t k = 0; k < 2; ++k) EXPECT_EQ(S.word1(b, k) & 0xf81ff, 12u << 15) << int(b) << k;
  EXPECT_EQ(halBssTableGetBssInfo(0)->ctrlRatePwr >> 17 & 0x1f, 12u);
  // Without the coexistence limit the BSS's own 15 dBm (source 2: type 10) prevails.
  uint32_t applied = 9;
  S.run([&] {
    st[3] = wlanTxPwrMgr_ResetConstraintGlobal(S.pMac, COEX_TX_PWR);
    applied = wlanTxPwrMgr_ApplyConstraintsToBSS(S.pMac, 0);
  });
  EXPECT_EQ(st[3], 0u);
  EXPECT_EQ(applied, 0u);  // every step of the apply succeeded
  EXPECT_EQ(S.prevailing(0).value, 15);
  EXPECT_EQ(S.prevailing(0).source, 2);
  EXPECT_EQ(S.ra_power(0), 18u);
  EXPECT_EQ(S.beacon_power(0), 18u);
  EXPECT_EQ(S.bd_power(S.sta[0][0]), 18u);
}

FW_TEST(WlanTxPwrMgr, PrevailingConstraintCases) {
  Bss2 S(chip);
  struct Set {
    uint32_t type;
    int8_t dBm;
  };
  struct Case {
    const char* what;
    uint8_t bss;
    std::vector<Set> sets;
    int8_t value, source;
  } cases[] = {
      {"2.4 GHz maximum ignored on channel 36", 1, {{MAX_TX_PWR_2G, 0}, {LOCAL_PWR_CONSTRAINT_BSS, 10}}, 10, 1},
      {"5 GHz maximum ignored on channel 6", 0, {{MAX_TX_PWR_5G, 3}, {LOCAL_PWR_CONSTRAINT_BSS, 10}}, 10, 1},
      {"2.4 GHz maximum on channel 6", 0, {{MAX_TX_PWR_2G, 9}, {LOCAL_PWR_CONSTRAINT_BSS, 10}}, 9, 0},
      {"override 20 against a local 10", 0, {{LOCAL_PWR_CONSTRAINT_BSS, 10}, {OVERRIDE_TX_PWR_BSS, 20}}, 20, 8},
      {"a lower global still wins over the override", 0, {{OVERRIDE_TX_PWR_BSS, 20}, {THERMAL_TX_PWR, 13}}, 13, 4},
      {"the local set again clears the override", 0,
       {{OVERRIDE_TX_PWR_BSS, 20}, {LOCAL_PWR_CONSTRAINT_BSS, 10}}, 10, 1},
      {"tie among per-BSS: the later", 0, {{LOCAL_PWR_CONSTRAINT_BSS, 10}, {TX_PWR_LIMIT_BSS, 10}}, 10, 2},
      {"tie per-BSS against global: the global", 0, {{TX_PWR_LIMIT_BSS, 10}, {SAR_BACKOFF_TX_PWR, 10}}, 10, 2},
      {"negative against a set 10", 0, {{TX_PWR_LIMIT_BSS, 10}, {REG_DOMAIN_TX_PWR_BSS, -3}}, -3, 3},
      {"negative met first", 0, {{LOCAL_PWR_CONSTRAINT_BSS, -3}, {TX_PWR_LIMIT_BSS, 10}}, -3, 1},
      {"nothing set", 0, {}, -1, -1},
  };
  for (const Case& c : cases) {
    uint32_t status = 0;
    S.run([&] {
      wlanTxPwrMgr_ResetAllConstraints(S.pMac);
      for (const Set& s : c.sets)
        s.type >= OVERRIDE_TX_PWR_BSS ? wlanTxPwrMgr_SetConstraintPerBss(S.pMac, s.type, c.bss, s.dBm)
                                      : wlanTxPwrMgr_SetConstraintGlobal(S.pMac, s.type, s.dBm);
      status = wlanTxPwrMgr_IdentifyPrevailingConstraint(S.pMac, c.bss, nullptr);
    });
    const tTxPwrPrevailing p = S.prevailing(c.bss);
    EXPECT_EQ(p.value, c.value) << c.what;
    EXPECT_EQ(p.source, c.source) << c.what;
    EXPECT_EQ(status == 0, c.source != -1) << c.what;
  }
  // Without a valid BSS only the globals count, on the HAL's channel.
  tTxPwrPrevailing g = {0, 0};
  S.run([&] {
    wlanTxPwrMgr_ResetAllConstraints(S.pMac);
    wlanTxPwrMgr_SetConstraintGlobal(S.pMac, MAX_TX_PWR_5G, 9);
    wlanTxPwrMgr_SetConstraintGlobal(S.pMac, MAX_TX_PWR_2G, 11);
    wlanTxPwrMgr_IdentifyPrevailingConstraint(S.pMac, HAL_NUM_BSSID, &g);
  });
  EXPECT_EQ(g.value, 11);
  EXPECT_EQ(g.source, 0);
  // With neither a valid BSS nor an output the parameters are refused with 6.
  uint32_t status = 0;
  S.run([&] { status = wlanTxPwrMgr_IdentifyPrevailingConstraint(S.pMac, HAL_NUM_BSSID, nullptr); });
  EXPECT_EQ(status, 6u);
  EXPECT_TRUE(wlan_test::logged("IdentifyPrevailingConstraint: ERROR - Invalid parameter !"));
}

// Below 8 dBm the radio takes a fixed gain; the manufacturing driver refuses it, which
// stops the apply after the identification.
FW_TEST(WlanTxPwrMgr, FixedGainOverrideAndManufacturing) {
  Bss2 S(chip);
  uint8_t active[2] = {9, 9};
  S.run([&] {
    wlanTxPwrMgr_SetConstraintPerBss(S.pMac, TX_PWR_LIMIT_BSS, 0, 5);
    active[0] = phyTxPwrOverride.active;
    wlanTxPwrMgr_SetConstraintPerBss(S.pMac, TX_PWR_LIMIT_BSS, 0, 8);
    active[1] = phyTxPwrOverride.active;
  });
  EXPECT_EQ(active[0], 1);
  EXPECT_EQ(active[1], 0);
  uint32_t st[2] = {9, 9};
  const uint32_t before = S.ra_power(0);
  S.run([&] {
    const uint32_t driver = S.pMac->gDriverType;
    S.pMac->gDriverType = 1;
    st[0] = wlanTxPwrMgr_SetConstraintPerBss(S.pMac, TX_PWR_LIMIT_BSS, 0, 5);
    st[1] = wlanTxPwrMgr_ApplyConstraintsToBSS(S.pMac, 0);
    S.pMac->gDriverType = driver;
  });
  EXPECT_EQ(st[0], 5u);
  EXPECT_EQ(st[1], 5u);
  EXPECT_EQ(S.ra_power(0), before);
  EXPECT_TRUE(wlan_test::logged("ERROR - Failure at Line"));
}

FW_TEST(WlanTxPwrMgr, Refusals) {
  Bss2 S(chip);
  std::vector<uint32_t> got;
  int8_t kept = 0;
  S.run([&] {
    tHalMacContext* pMac = S.pMac;
    wlanTxPwrMgr_SetConstraintGlobal(pMac, THERMAL_TX_PWR, 13);
    got = {wlanTxPwrMgr_SetConstraintGlobal(pMac, THERMAL_TX_PWR, -1),
           wlanTxPwrMgr_SetConstraintGlobal(pMac, 6, 10),
           wlanTxPwrMgr_GetConstraintGlobal(pMac, 0, nullptr),
           wlanTxPwrMgr_SetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, 2, 10),
           wlanTxPwrMgr_SetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, 0, -1),
           wlanTxPwrMgr_SetConstraintPerBss(pMac, 7, 0, 10),
           wlanTxPwrMgr_GetConstraintPerBss(pMac, 12, 0, &kept),
           wlanTxPwrMgr_ResetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, 5),
           wlanTxPwrMgr_ResetAllConstraintsPerBSS(pMac, 2),
           wlanTxPwrMgr_ApplyConstraintsToBSS(pMac, 2),
           wlanTxPwrMgr_SetRegDomainLimitForChannel(pMac, 2, 6, 0),
           wlanTxPwrMgr_GetMaxTxPwrCap(pMac, 0, nullptr),
           wlanTxPwrMgr_GetCurrentTxPwrDbm(pMac, nullptr),
           wlanTxPwrMgr_SetSwCappedPwrCtrlReg(pMac, 0, -1)};
    wlanTxPwrMgr_GetConstraintGlobal(pMac, THERMAL_TX_PWR, &kept);
  });
  EXPECT_EQ(got, (std::vector<uint32_t>{6, 6, 6, 16, 6, 6, 6, 16, 16, 16, 16, 6, 6, 6}));
  EXPECT_EQ(kept, 13);
  EXPECT_TRUE(wlan_test::logged("SetConstraintGlobal ERROR - Invalid txPwrVal -1 dBM!"));
}

// The rate-to-power table: rates 0..285 computed and sent to the BSS's table, rate 286
// skipped with its log line; a rate without a PHY rate takes the band's NV default.
// Before the host's start (a BSS entry can come from a pre-association link state) the
// templates are not laid out: the apply answers 5 and leaves the constraint for later.
FW_TEST(WlanTxPwrMgr, ApplyBeforeTheStartTouchesNothing) {
  Bss2 S(chip);
  uint32_t status = 0;
  int8_t kept = 0;
  S.run([&] {
    tHalMacContext* pMac = S.pMac;
    pMac->hal.flags &= ~1u;
    wlanTxPwrMgr_SetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, 0, 9);
    status = wlanTxPwrMgr_ApplyConstraintsToBSS(pMac, 0);
    wlanTxPwrMgr_GetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, 0, &kept);
    pMac->hal.flags |= 1u;
  });
  EXPECT_EQ(status, 5u);
  EXPECT_EQ(kept, 9);
  EXPECT_TRUE(wlan_test::logged("ApplyConstraintToBSS: BSS 0 before the HAL start"));
  EXPECT_FALSE(wlan_test::logged("UpdateBeaconTxPwrPerBss: BSSIDX = 0"));
}

FW_TEST(WlanTxPwrMgr, RateToPowerTable) {
  Bss2 S(chip);
  uint32_t noPhy = HAL_TPE_RATES;
  for (uint32_t r = 0; r < HAL_TPE_RATES && noPhy == HAL_TPE_RATES; ++r)
    if (halRate_HalRate2TpeRate(r) < HAL_TPE_RATES &&
        halRate_TpeRate2PhyRate(nullptr, halRate_HalRate2TpeRate(r)) == PHY_RATE_NONE)
      noPhy = r;
  ASSERT_LT(noPhy, HAL_TPE_RATES);
  uint8_t want[2] = {99, 99};
  S.run([&] {
    std::memset(halRate_GetBssR2pTable(0), 0xee, HAL_RATE_POWER_ROWS);
    wlanTxPwrMgr_CreateR2PTable(S.pMac, 0, 0, HAL_RATE_POWER_ROWS, 1, 6, 0);
    wlanTxPwrMgr_GetTxPwrForRate(S.pMac, 0, rfGetChannelIndex(6, 0), &want[0]);
    wlanTxPwrMgr_GetTxPwrForRate(S.pMac, 8, rfGetChannelIndex(6, 0), &want[1]);
  });
  EXPECT_EQ(std::memcmp(halRate_GetBssR2pTable(0), gRatePwrIdx, HAL_RATE_POWER_ROWS), 0);
  EXPECT_EQ(gRatePwrIdx[0], want[0]);
  EXPECT_EQ(gRatePwrIdx[8], want[1]);
  EXPECT_EQ(gRatePwrIdx[noPhy], want[0]);  // 2.4 GHz: the NV index of rate 0
  // A channel index of 82 (past the table) is the current channel, as INVALID_RF_CHANNEL is.
  uint8_t past = 99, current = 98;
  S.run([&] {
    wlanTxPwrMgr_GetTxPwrForRate(S.pMac, 0, PHY_RF_CHANNELS, &past);
    wlanTxPwrMgr_GetTxPwrForRate(S.pMac, 0, INVALID_RF_CHANNEL, &current);
  });
  EXPECT_EQ(past, current);
  EXPECT_FALSE(wlan_test::logged("rfChannel-82,"));
  EXPECT_FALSE(wlan_test::logged("ERROR - Invalid halrate:"));
  S.run([&] { wlanTxPwrMgr_CreateR2PTable(S.pMac, 0, 280, 288, 1, 6, 0); });
  EXPECT_TRUE(wlan_test::logged("ERROR - Invalid halrate:286 "));
}

FW_TEST(WlanTxPwrMgr, TemplatesAndMaximumIndex) {
  Bss2 S(chip);
  uint32_t rate[3] = {99, 99, 99}, st[3] = {9, 9, 9};
  uint8_t power = 0;
  S.run([&] {
    st[0] = wlanTxPwrMgr_GetSwTemplateRateIndex(S.pMac, 0, 1, 26, &rate[0]);
    S.pMac->hphy.curChannel = 36;
    st[1] = wlanTxPwrMgr_GetSwTemplateRateIndex(S.pMac, 0, 1, 28, &rate[1]);
    Bss2::write_word1(0, 1, 11 | 7u << 15);
    wlanTxPwrMgr_GetSwTemplateRateIndex(S.pMac, 0, 1, 28, &rate[2]);
    st[2] = wlanTxPwrMgr_GetSwTemplateTxPower(S.pMac, 0, 1, 28, &power);
    S.pMac->hphy.curChannel = 6;
  });
  EXPECT_EQ(std::vector<uint32_t>(rate, rate + 3), (std::vector<uint32_t>{0, 8, 11}));
  EXPECT_EQ(std::vector<uint32_t>(st, st + 3), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(power, 7);
  // The BSS count as index stands for the first valid BSS: its R2P index under its cap.
  uint8_t idx[2] = {0, 0};
  S.run([&] {
    halRate_GetBssR2pTable(0)[40] = 20;
    wlanTxPwrMgr_GetMaxTxPwrIdxForRate(S.pMac, HAL_NUM_BSSID, 40, &idx[0]);
    wlanTxPwrMgr_SetConstraintPerBss(S.pMac, LOCAL_PWR_CONSTRAINT_BSS, 0, 10);  // index 8
    wlanTxPwrMgr_GetMaxTxPwrIdxForRate(S.pMac, HAL_NUM_BSSID, 40, &idx[1]);
  });
  EXPECT_EQ(idx[0], 20);
  EXPECT_EQ(idx[1], 8);
  // The template message carries the BSS, rate, type and subtype.
  pending_hal_calls.slm_kept = 0;
  uint32_t sent = 9;
  S.run([&] { sent = wlanTxPwrMgr_UpdateSwTemplateTxPwrPerBss(S.pMac, 1, 44, 1, 28); });
  EXPECT_EQ(sent, 0u);
  EXPECT_EQ(template_msgs(0), (std::vector<std::vector<uint32_t>>{{1, 44, 1, 28}}));
}

}  // namespace

namespace {

// Setting, reading and resetting the constraints: each global and per-BSS type keeps its
// own value; a per-BSS constraint other than the override clears the override; the
// resets give "not set" (-1) back, one type, one BSS's or all; refusals as listed.
FW_TEST(WlanTxPwrMgr, ConstraintsSetGetAndReset) {
  Bss2 S(chip);
  std::vector<int32_t> globals, bss, after_reset, after_all;
  std::vector<uint32_t> refused;
  int8_t v = 0, override_after = 0;
  S.run([&] {
    tHalMacContext* pMac = S.pMac;
    for (uint32_t t = 0; t < TXPWR_GLOBAL_CONSTRAINTS; ++t) wlanTxPwrMgr_SetConstraintGlobal(pMac, t, 10 + t);
    for (uint32_t t = 0; t < TXPWR_GLOBAL_CONSTRAINTS; ++t) {
      wlanTxPwrMgr_GetConstraintGlobal(pMac, t, &v);
      globals.push_back(v);
    }
    wlanTxPwrMgr_ResetConstraintGlobal(pMac, SAR_BACKOFF_TX_PWR);
    wlanTxPwrMgr_GetConstraintGlobal(pMac, SAR_BACKOFF_TX_PWR, &v);
    after_reset.push_back(v);
    wlanTxPwrMgr_GetConstraintGlobal(pMac, COEX_TX_PWR, &v);
    after_reset.push_back(v);
    wlanTxPwrMgr_SetConstraintPerBss(pMac, OVERRIDE_TX_PWR_BSS, 1, 5);
    wlanTxPwrMgr_GetConstraintPerBss(pMac, OVERRIDE_TX_PWR_BSS, 1, &v);
    bss.push_back(v);
    for (uint32_t t = LOCAL_PWR_CONSTRAINT_BSS; t <= REG_DOMAIN_TX_PWR_BSS; ++t)
      wlanTxPwrMgr_SetConstraintPerBss(pMac, t, 1, static_cast<int8_t>(20 + t));
    wlanTxPwrMgr_GetConstraintPerBss(pMac, OVERRIDE_TX_PWR_BSS, 1, &override_after);
    for (uint32_t t = LOCAL_PWR_CONSTRAINT_BSS; t <= REG_DOMAIN_TX_PWR_BSS; ++t) {
      wlanTxPwrMgr_GetConstraintPerBss(pMac, t, 1, &v);
      bss.push_back(v);
    }
    wlanTxPwrMgr_ResetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, 1);
    wlanTxPwrMgr_GetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, 1, &v);
    after_reset.push_back(v);
    wlanTxPwrMgr_GetConstraintPerBss(pMac, REG_DOMAIN_TX_PWR_BSS, 1, &v);
    after_reset.push_back(v);
    wlanTxPwrMgr_ResetAllConstraintsPerBSS(pMac, 0);
    wlanTxPwrMgr_GetConstraintPerBss(pMac, REG_DOMAIN_TX_PWR_BSS, 1, &v);
    after_all.push_back(v);
    wlanTxPwrMgr_GetConstraintGlobal(pMac, THERMAL_TX_PWR, &v);
    after_all.push_back(v);
    wlanTxPwrMgr_ResetAllConstraintsGlobal(pMac);
    wlanTxPwrMgr_GetConstraintGlobal(pMac, THERMAL_TX_PWR, &v);
    after_all.push_back(v);
    wlanTxPwrMgr_SetConstraintGlobal(pMac, TEMP_TX_PWR, 9);
    wlanTxPwrMgr_SetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, 0, 8);
    wlanTxPwrMgr_ResetAllConstraints(pMac);
    wlanTxPwrMgr_GetConstraintGlobal(pMac, TEMP_TX_PWR, &v);
    after_all.push_back(v);
    wlanTxPwrMgr_GetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, 0, &v);
    after_all.push_back(v);
    refused = {wlanTxPwrMgr_GetConstraintGlobal(pMac, TXPWR_GLOBAL_CONSTRAINTS, &v),
               wlanTxPwrMgr_ResetConstraintGlobal(pMac, TXPWR_GLOBAL_CONSTRAINTS),
               wlanTxPwrMgr_GetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, 0, nullptr),
               wlanTxPwrMgr_GetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, 2, &v),
               wlanTxPwrMgr_GetConstraintPerBss(pMac, OVERRIDE_TX_PWR_BSS - 1, 0, &v),
               wlanTxPwrMgr_ResetConstraintPerBss(pMac, OVERRIDE_TX_PWR_BSS - 1, 0),
               wlanTxPwrMgr_ResetConstraintPerBss(pMac, REG_DOMAIN_TX_PWR_BSS + 1, 0),
               wlanTxPwrMgr_SetConstraintPerBss(pMac, REG_DOMAIN_TX_PWR_BSS + 1, 0, 10)};
  });
  EXPECT_EQ(globals, (std::vector<int32_t>{10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(bss, (std::vector<int32_t>{5, 29, 30, 31}));
  EXPECT_EQ(override_after, TXPWR_NOT_SET);
  EXPECT_EQ(after_reset, (std::vector<int32_t>{-1, 13, -1, 31}));
  EXPECT_EQ(after_all, (std::vector<int32_t>{-1, 14, -1, -1, -1}));
  EXPECT_EQ(refused, (std::vector<uint32_t>{6, 6, 6, 16, 6, 6, 6, 6}));
}

}  // namespace
