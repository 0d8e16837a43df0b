// Rate adaptation's global settings and control messages, and the two rate-table
// helpers that read the BSS and rate-adaptation state: the broadcast rates' power cap
// and the protection policy of a rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_ra.h"
#include "hal_rate_table.h"
#include "hal_table.h"
#include "hal_callees.h"
#include "txpwr_test_support.h"
#include "wlan_log.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

// The RA control messages the HAL sent since the trace was cleared: {type, data words}.
struct RaCtrl {
  uint16_t length, type;
  uint32_t w0, w1;
};
std::vector<RaCtrl> ra_ctrls() {
  std::vector<RaCtrl> out;
  for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) {
    const pending_slm_msg& m = pending_hal_calls.slm[i];
    if (m.id != RWLANFW_RA_CTRL_MSG) continue;
    out.push_back({hal_bytes::ld16(m.body + 8), hal_bytes::ld16(m.body + 10), hal_bytes::ld32(m.body + 12),
                   hal_bytes::ld32(m.body + 16)});
  }
  return out;
}

FW_TEST(HalRa, StartWritesEveryDefault) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  const tHalRaGlobalInfo& g = halGetMacContext()->hal.raGlobal;
  for (uint32_t i = 0; i < gHalRaSettingCount; ++i)
    EXPECT_EQ(halRa_SettingValue(g, gHalRaSettings[i]), gHalRaSettings[i].defaultValue) << i;
  const uint8_t per[HAL_RA_GOOD_PER_STEPS] = {10, 10, 9, 9, 8, 8, 7, 7, 6, 6, 0, 0};
  EXPECT_EQ(std::memcmp(g.goodPerThreshBySensitivity, per, sizeof per), 0);
  // Spot values by field, so a row of the table that names the wrong field shows.
  EXPECT_EQ(g.raPeriod, 50);
  EXPECT_EQ(g.rssiFloorOffThresh, -74);
  EXPECT_EQ(g.min11bRateIdx, 287);
  EXPECT_EQ(g.perBadLinkJumpRetryRateThreshold, 80);
  EXPECT_EQ(g.linkIdleSamples, 3000);
  // Every settable item names one field; 3, 13, 15, 16 and 41 up have none.
  std::vector<uint32_t> items;
  for (uint32_t i = 0; i < gHalRaSettingCount; ++i)
    if (gHalRaSettings[i].item) items.push_back(gHalRaSettings[i].item);
  std::sort(items.begin(), items.end());
  EXPECT_EQ(std::adjacent_find(items.begin(), items.end()), items.end());
  EXPECT_EQ(items.size(), 35u);  // with item 7, the sensitivity table: 36
}

// Every setting by field, in field order, from its own list: the default after the
// start, the item that sets it (0: none) and its help name (none: no help line).
constexpr int32_t kFromConfig = INT32_MIN;  // no default of its own: set from the configuration
struct SettingRow {
  const char* name;
  size_t offset, width;
  bool isSigned;
  int32_t value;  // the field as read after the start
  int32_t def;
  uint8_t item;
  const char* help;
};
#define ROW(field, def, item, help)                                                                        \
  SettingRow {                                                                                             \
    #field, offsetof(tHalRaGlobalInfo, field), sizeof(tHalRaGlobalInfo::field),                            \
        static_cast<decltype(tHalRaGlobalInfo::field)>(-1) < 0, static_cast<int32_t>(g.field), def, item, help \
  }

FW_TEST(HalRa, EverySettingsRowByField) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  const tHalRaGlobalInfo& g = halGetMacContext()->hal.raGlobal;
  const SettingRow rows[] = {
      ROW(rMode, 4, 0, nullptr),
      ROW(sRate, 0, 0, nullptr),
      ROW(tRate, 0, 0, nullptr),
      ROW(raPerAlgoSelection, 2, 9, "RA_PER_ALGO_SELECTION"),
      ROW(rtsThreshold, kFromConfig, 0, nullptr),
      ROW(protPolicy, kFromConfig, 0, nullptr),
      ROW(txFailExceptionThresh, 3, 29, "TX_FAIL_EXCEPTION_THRESH"),
      ROW(perIgnoreThreshold, 7, 28, "PER_LOW_IGNORE_THRESH"),
      ROW(extraStayIncThreshold, 2, 27, "GOOD_SAMPLE_EXTRA_STAY_INC"),
      ROW(consecFailThreshold, 3, 11, "SAMPLE_FAILURES_THRESHOLD"),
      ROW(failThreshold, 7, 10, "TOTAL_FAILURES_THRESHOLD"),
      ROW(perBadLinkJumpRetryRateThreshold, 80, 25, "BADLINK_RETRYJMP_THRESH"),
      ROW(perBadLinkJumpThreshold, 25, 1, "PER_BADLINK_JMPTHRESH"),
      ROW(perGoodLinkSampleThreshold, 10, 4, "PER_GOODLINK_SAMPLETHRESH"),
      ROW(perGoodLinkJumpThreshold, 5, 2, "PER_GOODLINK_JMPTHRESH"),
      ROW(goodLinkPersistencyThresh, 2, 6, "GOODLINK_PERSIST_THRESH"),
      ROW(badLinkPersistencyThresh, 2, 5, "BADLINK_PERSIST_THRESH"),
      ROW(minTxPerSample, 10, 17, "SAMPLE_MIN_PKTS"),
      ROW(minPeriodsPerSample, 50, 18, nullptr),
      ROW(linkIdleSamples, 3000, 26, "LINK_IDLE_SAMPLES"),
      ROW(sampleAllPeriod, 40, 12, "STAY_SAMPLE_ALL_PERIODS"),
      ROW(quickSamplePeriod, 5, 14, "QUICK_SAMPLE_PERIOD"),
      ROW(lowerSensSampleRates, 11, 21, nullptr),
      ROW(higherSensSampleRates, 12, 22, "HIGHER_SENS_SAMPLE_RATES"),
      ROW(raPeriod, 50, 8, "RA_PERIOD"),
      ROW(retry1SensitivityDiff, 20, 19, "RETRY1_SENSITIVITY_DIFF"),
      ROW(retry2SensitivityDiff, 70, 20, "RETRY2_SENSITIVITY_DIFF"),
      ROW(betterRateMaxSensDiff, 70, 23, "BETTER_TPUT_MAX_SENS_DIFF"),
      ROW(lowerRateMinSensDiff, 15, 24, "LOWER_TPUT_MIN_SENS_DIFF"),
      ROW(agcFalseDetectCountThresh, 100, 33, "AGC_FALSE_DETECT_COUNT_THR"),
      ROW(boostRateMaxSensDiff, 50, 30, "BOOST_RATE_MAX_SENSDIFF"),
      ROW(addr1DropCountThresh, 100, 32, "ADDR1_DROP_COUNT_THRES"),
      ROW(perDiscountFactor, 12, 36, "PER_DISCOUNT_FACTOR"),
      ROW(maxPerCheckMediumBusyThresh, 90, 35, "MAX_PER_CHECK_MEDIUM_BUSY_THRES"),
      ROW(minPerCheckMediumBusyThresh, 30, 34, "MIN_PER_CHECK_MEDIUM_BUSY_THRES"),
      ROW(ccaBusyPercentThresh, 50, 31, "RA_GLOBCFG_CCA_BUSY_PERCENT_THRES"),
      ROW(turnOffAggrPerThresh, 99, 38, "TURN_OFF_AGGREGATION_PER_THRESH"),
      ROW(turnOffAggrCcaThresh, 99, 39, "TURN_OFF_AGGREGATION_CCA_THRESH"),
      ROW(enoughSamplesWaitDisableAggr, 2, 40, "NUM_ENOUGH_SAMPLES_WAIT_DISABLE_AGGREGATION"),
      ROW(turnOnProtectionCcaThresh, 60, 37, "TURN_ON_PROTECTION_CCA_THRESH"),
      ROW(min11gRateIdx, 287, 0, nullptr),
      ROW(min11nRateIdx, 287, 0, nullptr),
      ROW(tryAgainBeforeJumpCount, 3, 0, nullptr),
      ROW(min11bRateIdx, 287, 0, nullptr),
      ROW(rssiFloorOffThresh, -74, 0, nullptr),
      ROW(rssiFloorOnThresh, -65, 0, nullptr),
      ROW(weakLinkFailThresh, 0, 0, nullptr),
  };
  ASSERT_EQ(gHalRaSettingCount, sizeof rows / sizeof rows[0]);
  for (uint32_t i = 0; i < gHalRaSettingCount; ++i) {
    const SettingRow& want = rows[i];
    const tHalRaSetting& got = gHalRaSettings[i];
    SCOPED_TRACE(want.name);
    EXPECT_STREQ(got.name, want.name);
    EXPECT_EQ(got.offset, want.offset);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.isSigned, want.isSigned);
    if (want.def != kFromConfig) {
      EXPECT_EQ(want.value, want.def);
      EXPECT_EQ(got.defaultValue, want.def);
    }
    EXPECT_EQ(got.item, want.item);
    if (want.help)
      EXPECT_STREQ(got.help, want.help);
    else
      EXPECT_EQ(got.help, nullptr);
  }
}
#undef ROW

// The window PER and the rate fold, one table each.
TEST(HalRa, PerAndRateFold) {
  struct Per {
    uint32_t attempts, failures, cand, per;
  };
  const Per pers[] = {{10, 1, 0, 10}, {12, 0, 0, 0},  {3, 3, 0, 100}, {300, 30, 0, 10}, {0, 0, 0, 0},
                      {0, 0, 2, 100}, {8, 1, 0, 13},  {7, 1, 0, 14},  {3, 1, 0, 34},    {1000, 3, 0, 0}};
  for (const Per& p : pers)
    EXPECT_EQ(ra_ComputePer(p.attempts, p.failures, p.cand), p.per) << p.attempts << "/" << p.failures;
  const uint32_t folds[][2] = {{150, 78}, {250, 40}, {300, 300}, {137, 137}, {138, 66},
                               {208, 136}, {209, 209}, {226, 16}, {265, 55}, {266, 266}};
  for (const auto& f : folds) EXPECT_EQ(ra_MapRateIdx(f[0]), f[1]) << f[0];
  uint8_t buf[5] = {1, 2, 3, 4, 5};
  ra_MemZero(buf, 4);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{0, 0, 0, 0, 5}));
}

// The settings command: what each item stores and which control message announces it.
FW_TEST(HalRa, SettingsCommand) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const tHalRaGlobalInfo& g = pMac->hal.raGlobal;
  struct Case {
    uint32_t item, value, index;
    std::vector<uint16_t> types;  // control messages sent
    uint32_t w0, w1;              // the last one's first two data words
  };
  const Case cases[] = {
      {8, 100, 0, {HAL_RA_CTRL_TIMER}, HAL_RA_TIMER_PERIOD | 100u << 16, 0},  // period: a timer control
      {28, 9, 0, {HAL_RA_CTRL_PARAM}, HAL_RA_PARAM_GLOBAL, 28},
      {23, static_cast<uint32_t>(-5), 0, {HAL_RA_CTRL_PARAM}, HAL_RA_PARAM_GLOBAL, 23},
      {7, 2, 4, {HAL_RA_CTRL_PARAM}, HAL_RA_PARAM_GLOBAL, 7},
      {7, 12, 4, {}, 0, 0},  // past the sensitivity table: nothing stored
      {3, 1, 0, {}, 0, 0},  {13, 1, 0, {}, 0, 0}, {15, 1, 0, {}, 0, 0},
      {16, 1, 0, {}, 0, 0}, {41, 1, 0, {}, 0, 0}, {0, 1, 0, {}, 0, 0},
      {1, 30, 0, {HAL_RA_CTRL_PARAM}, HAL_RA_PARAM_GLOBAL, 1},  // after the help lines below
  };
  tHalRaGlobalInfo before{};
  rig.host.component([] { WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1); });
  for (const Case& c : cases) {
    before = g;
    pending_hal_calls.slm_kept = 0;
    rig.host.component([&] { halMacRaGlobalCfgCmd(pMac, c.item, c.value, c.index); });
    const std::vector<RaCtrl> sent = ra_ctrls();
    ASSERT_EQ(sent.size(), c.types.size()) << c.item;
    if (!sent.empty()) {
      EXPECT_EQ(sent[0].type, c.types[0]) << c.item;
      EXPECT_EQ(sent[0].length, c.item == 8 ? 4 : 8) << c.item;
      EXPECT_EQ(sent[0].w0, c.w0) << c.item;
      if (c.item != 8) {
        EXPECT_EQ(sent[0].w1, c.w1) << c.item;
      }
    } else {
      EXPECT_EQ(std::memcmp(&before, &g, sizeof g), 0) << c.item;
    }
  }
  EXPECT_EQ(g.raPeriod, 100);
  EXPECT_EQ(g.perIgnoreThreshold, 9);
  EXPECT_EQ(g.betterRateMaxSensDiff, -5);
  EXPECT_EQ(g.goodPerThreshBySensitivity[2], 4);
  EXPECT_EQ(g.perBadLinkJumpThreshold, 30);
  // The fixed rates: five words, 20 bytes.
  pending_hal_calls.slm_kept = 0;
  rig.host.component([&] { halMacRaSendFixedRates(pMac, 3, 1, 10, 11, 12); });
  const std::vector<RaCtrl> fixed = ra_ctrls();
  ASSERT_EQ(fixed.size(), 1u);
  EXPECT_EQ(fixed[0].type, HAL_RA_CTRL_FIXED);
  EXPECT_EQ(fixed[0].length, 20);
  EXPECT_EQ(fixed[0].w0, 3u);
  EXPECT_EQ(fixed[0].w1, 1u);
  for (uint32_t item : {3u, 13u, 41u}) {
    const std::string line = "Item " + std::to_string(item) + " value 1 ignored";
    EXPECT_TRUE(wlan_test::logged(line.c_str())) << item;
  }
  EXPECT_TRUE(wlan_test::logged("Item 7 value 12 ignored"));
  EXPECT_TRUE(wlan_test::logged("Set item 8 = 100 "));
  // The help lines carry the item numbers that set them, and the current values.
  EXPECT_TRUE(wlan_test::logged("28\tPER_LOW_IGNORE_THRESH       Current:9"));
  EXPECT_TRUE(wlan_test::logged("1\tPER_BADLINK_JMPTHRESH       Current:25"));
  EXPECT_TRUE(wlan_test::logged("40\tNUM_ENOUGH_SAMPLES_WAIT_DISABLE_AGGREGATION  Current:2"));
  EXPECT_TRUE(wlan_test::logged("\t  0:10 1:10 2:4 3:9 4:8 5:8 6:7 7:7"));
  EXPECT_TRUE(wlan_test::logged("0\tShow this help message"));
}

// The link manager's side of message 0x120: a 32-byte message becomes job 18, which
// runs the control (here: the period); any other length is refused.
FW_TEST(HalRa, ControlMessageBecomesJob18) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t msg[HAL_RA_CTRL_LEN] = {};
  uint32_t r[2] = {9, 9};
  rig.host.component([&] {
    r[0] = ra_HandleCtrlMsg(msg, HAL_RA_CTRL_LEN - 1, nullptr);
    r[1] = halMacRaSetPeriod(pMac, 70);
  });
  rig.chip.run_until_idle();
  EXPECT_EQ(r[0], 25u);
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(pMac->hal.raGlobal.raPeriod, 70);
}

// SET_TX_PER_TRACKING_REQ through "WLAN_CTRL": 155 with the status, and control type 4
// {context, enable, period, ratio, -, minimum} when the request is taken.
FW_TEST(HalRa, TxPerTrackingRequest) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  auto req = [](uint8_t enable, uint8_t period, uint8_t ratio, uint32_t minimum, uint32_t len = 15) {
    std::vector<uint8_t> m = wlan_test::hal_msg(154, len);
    const uint8_t body[7] = {enable, period, ratio, static_cast<uint8_t>(minimum), static_cast<uint8_t>(minimum >> 8),
                             static_cast<uint8_t>(minimum >> 16), static_cast<uint8_t>(minimum >> 24)};
    for (uint32_t i = 0; i < 7 && 8 + i < len; ++i) m[8 + i] = body[i];
    return m;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> m;
    uint32_t status;
    bool sent;
    uint8_t enable, period, ratio;
    uint32_t minimum;
  };
  const Case cases[] = {
      {"on", req(1, 1, 3, 10), 0, true, 1, 1, 3, 10},
      {"ratio 0 and minimum 0 become 5", req(1, 2, 0, 0), 0, true, 1, 2, 5, 5},
      {"ratio 11", req(1, 2, 11, 7), 0, true, 1, 2, 5, 7},
      {"enable 0 clears", req(0, 1, 3, 10), 0, true, 0, 1, 3, 10},
      {"enable 2 is off", req(2, 1, 3, 10), 0, true, 0, 1, 3, 10},
      {"period 0", req(1, 0, 3, 10), 5, false, 0, 0, 0, 0},
      {"short", req(1, 1, 3, 10, 14), 5, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    pending_hal_calls.slm_kept = 0;
    rig.send(c.m);
    auto rsp = rig.apps.read_packets(rig.wlan);
    rig.chip.run_until_idle();
    ASSERT_EQ(rsp.size(), 1u) << c.what;
    ASSERT_EQ(rsp[0].size(), 12u) << c.what;
    EXPECT_EQ(hal_bytes::ld16(rsp[0].data()), 155u) << c.what;
    EXPECT_EQ(hal_bytes::ld32(rsp[0].data() + 8), c.status) << c.what;
    const pending_slm_msg* sent = nullptr;
    for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i)
      if (pending_hal_calls.slm[i].id == RWLANFW_RA_CTRL_MSG) sent = &pending_hal_calls.slm[i];
    ASSERT_EQ(sent != nullptr, c.sent) << c.what;
    if (!sent) continue;
    const uint8_t* b = sent->body;
    EXPECT_EQ(hal_bytes::ld16(b + 8), 12u) << c.what;
    EXPECT_EQ(hal_bytes::ld16(b + 10), HAL_RA_CTRL_PER_TRACKING) << c.what;
    EXPECT_EQ(std::vector<uint32_t>({b[16], b[17], b[18], hal_bytes::ld32(b + 20)}),
              std::vector<uint32_t>({c.enable, c.period, c.ratio, c.minimum}))
        << c.what;
  }
  // The hit indication is the bare header.
  rig.host.component([] { halMsg_SendTxPerHitInd(halGetMacContext()); });
  auto ind = rig.apps.read_packets(rig.wlan);
  ASSERT_EQ(ind.size(), 1u);
  EXPECT_EQ(ind[0], (std::vector<uint8_t>{156, 0, 0, 0, 8, 0, 0, 0}));
}

// Protection at a rate: only while BSS 0 and the station's BSS both report 11b
// stations and the rate is not an 11b rate; the setting's code maps 0, 2, 3, 5 to
// themselves, 7 to 5.
FW_TEST(HalRa, ProtectionPolicyForRate) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  struct Case {
    const char* what;
    uint8_t setting;
    uint32_t bss0Flags, bss1Flags;
    bool onBss1;
    uint32_t rate, policy;
  };
  const Case cases[] = {
      {"setting 1", 1, 4, 4, false, 8, 5},      {"setting 2", 2, 4, 4, false, 8, 2},
      {"setting 3", 3, 4, 4, false, 17, 3},     {"setting 4", 4, 4, 4, false, 8, 2},
      {"setting 5: 7 -> 5", 5, 4, 4, false, 8, 5}, {"no setting", 0, 4, 4, false, 8, 0},
      {"11b rate", 1, 4, 4, false, 2, 0},       {"11b short preamble", 1, 4, 4, false, 6, 0},
      {"BSS 0 without 11b", 1, 0, 4, true, 8, 0}, {"station's BSS without 11b", 1, 4, 0, true, 8, 0},
      {"station on BSS 1", 1, 4, 4, true, 8, 5}, {"rate past the table", 1, 4, 4, false, 300, 5},
  };
  for (const Case& c : cases) {
    uint32_t policy = 99;
    rig.host.component([&] {
      const uint8_t b0[6] = {2, 0, 0, 0, 7, 0}, b1[6] = {2, 0, 0, 0, 7, 1};
      const uint8_t m0[6] = {2, 0, 0, 0, 6, 0}, m1[6] = {2, 0, 0, 0, 6, 1};
      uint8_t bss0 = 9, bss1 = 9, sta0 = 0, sta1 = 0;
      halTable_GetBssIndex(pMac, b0, &bss0);
      halTable_GetBssIndex(pMac, b1, &bss1);
      halTable_GetStaId(pMac, 1, b0, m0, &sta0, 0);
      halTable_GetStaId(pMac, 1, b1, m1, &sta1, 0);
      halTable_SetBssOperFlags(pMac, c.bss0Flags, bss0);
      halTable_SetBssOperFlags(pMac, c.bss1Flags, bss1);
      pMac->hal.protectionSetting = c.setting;
      halRate_GetProtPolicyForRate(pMac, c.onBss1 ? sta1 : sta0, 0, 0, c.rate, &policy);
    });
    EXPECT_EQ(policy, c.policy) << c.what;
  }
  // The setting's code and the RTS threshold are kept for rate adaptation.
  EXPECT_EQ(pMac->hal.raGlobal.protPolicy, 5);
  EXPECT_EQ(pMac->hal.raGlobal.rtsThreshold, halCfg_Value(pMac, WNI_CFG_RTS_THRESHOLD));
  EXPECT_EQ(pMac->hal.raGlobal.rtsThreshold, 2347);
}

// The broadcast rates' power: the power manager's index on the station's BSS, capped by
// the BSS's per-band power only while configuration item 80 is above 512; 0 for a
// station without a BSS.
FW_TEST(HalRa, BroadcastRatePowerIndex) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint32_t got[5] = {};
  rig.host.component([&] {
    const uint8_t b0[6] = {2, 0, 0, 0, 7, 0}, m0[6] = {2, 0, 0, 0, 6, 0};
    uint8_t bss0 = 9, sta = 0;
    txpwr_test::set_rate_powers(20);
    got[0] = halRate_GetMaxTxPwrIdxForBdRate(pMac, 1, 8, 5);  // no such station
    halTable_GetBssIndex(pMac, b0, &bss0);
    halTable_GetStaId(pMac, 1, b0, m0, &sta, 0);
    halTable_SetBssOperFlags(pMac, 12u << 27, bss0);  // the BSS's power index: 12
    got[1] = halRate_GetMaxTxPwrIdxForBdRate(pMac, 1, 8, sta);
    auto* item80 = const_cast<uint8_t*>(halCfg_Field(pMac, 80));
    ASSERT_NE(item80, nullptr);
    hal_bytes::st32(item80, 512);
    got[2] = halRate_GetMaxTxPwrIdxForBdRate(pMac, 1, 8, sta);
    hal_bytes::st32(item80, 513);
    got[3] = halRate_GetMaxTxPwrIdxForBdRate(pMac, 1, 8, sta);
    txpwr_test::set_rate_powers(7);  // below the BSS's: kept
    got[4] = halRate_GetMaxTxPwrIdxForBdRate(pMac, 1, 8, sta);
  });
  EXPECT_EQ(std::vector<uint32_t>(got, got + 5), (std::vector<uint32_t>{0, 20, 20, 12, 7}));
}

}  // namespace
