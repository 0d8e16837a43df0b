// The board RF configuration from NV caches of one table of cases, through both
// decoders, with the fields set and the "+++++" lines logged; the RF version read.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "firmware_test.h"
#include "hal_context.h"
#include "nv_defaults.h"
#include "phy_rf_config.h"
#include "wlan_test_support.h"

namespace {

constexpr uint32_t kFw = 29064, kHw = 29752, kMfg = 30;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The record's initialised data, before any board configuration or PHY start
// touches it (a plain test: no boot runs; keep it first in the program).
TEST(BoardRfConfig, ProductionTestRecordStartsAsInitialised) {
  EXPECT_EQ(pttPhyRecord.wakeFlag, 0);
  EXPECT_EQ(pttPhyRecord.tpc_rc_delay, 1150);
  EXPECT_EQ(pttPhyRecord.th_edet_val, 0);
  EXPECT_EQ(pttPhyRecord.clpcdpd_ofdmOffsetIdx, 29u);
  EXPECT_EQ(pttPhyRecord.clpcdpd_11bOffsetIdx, 29u);
  EXPECT_EQ(pttPhyRecord.saved044 | pttPhyRecord.saved120 | pttPhyRecord.saved124 | pttPhyRecord.savedExtra, 0u);
  EXPECT_EQ(pttPhyRecord.wakeCount, 0u);
  const int32_t i[32] = {510,  500,  472,  424,  360,  284,  196,  100,  0,   -98, -194, -282, -358, -422, -470, -498,
                         -508, -498, -470, -422, -358, -282, -194, -98, 0,   100, 196,  284,  360,  424,  472,  500};
  const int32_t q[32] = {0,    100,  196,  284,  360,  424,  472,  500,  510,  500,  472,  424,  360,  284,  196, 100,
                         0,    -98,  -194, -282, -358, -422, -470, -498, -508, -498, -470, -422, -358, -282, -194, -98};
  for (int n = 0; n < 32; ++n) {
    EXPECT_EQ(pttPhyRecord.tone[n][0], i[n]) << "I " << n;
    EXPECT_EQ(pttPhyRecord.tone[n][1], q[n]) << "Q " << n;
  }
  EXPECT_EQ(custom_tcxo_reg8, 27);
  EXPECT_EQ(custom_tcxo_reg9, 255);
  // The PHY state before the first start: power-on calibration due, channel 9 with flag 2.
  const tHalPhyState& st = halPhyState;
  const uint32_t state[] = {st.powerOnCal,  st.fastCal,     st.useCacheValues, st.setChannelBusy,
                            st.curChannel,  st.curCalFlag,  st.prevChannel,    st.prevCalFlag,
                            st.driverType,  st.platformHandle, st.curCbState,  st.prevCbState};
  const uint32_t initial[] = {1, 0, 0, 0, 9, 2, 9, 2, 0, 0, 0, 0};
  for (int n = 0; n < 12; ++n) EXPECT_EQ(state[n], initial[n]) << "halPhyState field " << n;
}

FW_TEST(BoardRfConfig, FieldsFromEachNvCase) {
  wlan_test::Rig rig(chip);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t* nv = pMac->hphy.nvCache;
  struct Case {
    const char* what;
    std::function<void()> set;                    // changes to the built-in image
    std::function<bool(const tPhyRfConfig&)> ok;  // the fields expected
    const char* line;                             // a line that must be logged
  };
  const Case cases[] = {
      {"built-in image", [] {},
       [](const tPhyRfConfig& c) {
         return c.clpc_bypass_dpd_2G == 1 && c.clpc_bypass_dpd == 0 && c.custom_clpc_range_select == 0x55 &&
                c.override20TxBW == 1 && c.d_tx_settles[0] == 400 && c.d_tx_settles[1] == 300 &&
                c.d_tx_settles[2] == 511 &&
                custom_tcxo_reg8 == 27 && custom_tcxo_reg9 == 255 && pttPhyRecord.th_edet_val == 0 &&
                pttPhyRecord.tpc_rc_delay == 1150;
       },
       "+++++ custom_clpc_range_select=85"},
      {"skuID 7", [&] { nv[kFw] = 7; },
       [](const tPhyRfConfig& c) { return c.hw_sku_id == 7 && c.clpc_bypass_dpd_2G == 0 && c.override20TxBW == 0; },
       "SKU type 7 not supported"},
      {"xPA5G 2 without a coupler", [&] { nv[kFw + 5] = 2; },
       [](const tPhyRfConfig& c) { return c.extPA5G == 1 && c.clpc_bypass_dpd == 1; }, "+++++ extPA5G=1"},
      {"xPA5G 2 with a 5 GHz coupler", [&] { nv[kFw + 5] = 2, nv[kFw + 11] = 1; },
       [](const tPhyRfConfig& c) { return c.extPA5G == 0 && c.clpc_ext_coupler == 1 && c.clpc_bypass_dpd == 0; },
       "+++++ clpc_ext_coupler=1"},
      {"tpcMode2G 3", [&] { nv[kFw + 1] = 3; },
       [](const tPhyRfConfig& c) { return c.override_2G_CLPC_Mode3 == 1 && c.scpcUser2G == 0; },
       "+++++ override_2G_CLPC_Mode3=1"},
      {"trim nibbles 9 and 7", [&] { put32(nv + kFw + 24, 0x7u << 20 | 0x9u << 16 | 0x0f00 | 0x21); },
       [](const tPhyRfConfig& c) {
         return c.tx_pwr_adjust_2G == -2 && c.tx_pwr_adjust_5G_low == 7 && c.custom_rf_gain_2_4G == 0x21 &&
                c.custom_rf_gain_5G == 0x0f && c.xcustom_rf_gain_2_4G == 0x21;
       },
       "+++++ tx_pwr_adjust_2G=-2"},
      {"validBmap with bits 3, 4, 5, 7, 11", [&] {
         put32(nv + kHw, 1u << 3 | 1u << 4 | 1u << 5 | 1u << 7 | 1u << 11);
         nv[kHw + 10] = 1;
         nv[kHw + 12] = 30, nv[kHw + 14] = 200;
         put32(nv + kHw + 32, 0xe000 | 1234);           // hwParam7
         put32(nv + kHw + 48, 5u << 18 | 6u << 9 | 7);  // hwParam11
       },
       [](const tPhyRfConfig& c) {
         return custom_tcxo_reg8 == 30 && custom_tcxo_reg9 == 200 && c.nv_TxBBFSel9MHz == 1 && c.override20TxBW == 0 &&
                pttPhyRecord.tpc_rc_delay == 1234 && c.d_tx_settles[0] == 7 && c.d_tx_settles[1] == 6 &&
                c.d_tx_settles[2] == 5;
       },
       "+++++ tpc_rc_delay=1234"},
      {"validBmap bit 4 alone: only the first TCXO register", [&] {
         put32(nv + kHw, 1u << 4);
         nv[kHw + 12] = 30, nv[kHw + 14] = 200;
       },
       [](const tPhyRfConfig&) { return custom_tcxo_reg8 == 30 && custom_tcxo_reg9 == 255; }, "+++++ custom_tcxo_reg8=30"},
      {"no 2.4 GHz PA and no coupler", [&] { nv[kFw + 4] = 0, nv[kFw + 10] = 0; },
       [](const tPhyRfConfig& c) { return c.extPA2G == 0; }, "+++++ extPA2G=0"},
      {"regulatory domain 2, code a above 16", [&] {
         pMac->hphy.regDomainIdx = 2;
         put32(nv + kFw + 20, (3u << 5 | 20u) << 16);  // a = 20 (16 - 20 = -4), b = 3
       },
       [](const tPhyRfConfig&) { return pttPhyRecord.th_edet_val == 0x2922u; }, "+++++ th_edet_val=10530"},
      {"nvVersion 0, coupler type 0x11: the coupler's detectors", [&] { nv[71] = 0, nv[70] = 0x11; },
       [](const tPhyRfConfig& c) {
         return c.clpc_ext_coupler == 1 && c.extPA5G == 0 && c.clpc_ext_det_2_4G == 1 && c.clpc_ext_det_5Ge == 1;
       },
       "+++++ clpc_ext_det_5Ge=1"},
      {"tpcMode5G 1", [&] { nv[kFw + 2] = 1; },
       [](const tPhyRfConfig& c) { return c.scpcUser5G == 1 && c.override_5G_CLPC_Mode3 == 0; }, "+++++ scpcUser5G=1"},
      {"configItem1 0x7f: two 3-bit bias selects", [&] { nv[kFw + 3] = 0x7f; },
       [](const tPhyRfConfig& c) { return c.tsmc_pa_bias_select == 7 && c.gf_pa_bias_select == 7; },
       "+++++ gf_pa_bias_select=7"},
      {"configItem4 2.4 GHz Pout nibble 3", [&] { put32(nv + kFw + 28, 3u << 12); },
       [](const tPhyRfConfig& c) { return c.scpc_2G_Pout_Adjust == 6; }, "+++++ scpc_2G_Pout_Adjust=6"},
      {"configItem2 bits 1 and 2: the HDET flag is bit 1 alone", [&] { put32(nv + kFw + 20, 0x6u); },
       [](const tPhyRfConfig& c) { return c.hdetcal2GEnable == 1 && c.tiaProfileID == 1 && c.scpcTempCmpEnableNV == 0; },
       "+++++ hdetcal2GEnable=1"},
      {"regulatory domain 0 keeps the threshold", [&] {
         pttPhyRecord.th_edet_val = 0x1234;
         put32(nv + kFw + 20, (20u << 5 | 3u) << 16);
       },
       [](const tPhyRfConfig&) { return pttPhyRecord.th_edet_val == 0x1234u; }, "+++++ th_edet_val=4660"},
      {"regulatory domain 2", [&] {
         pMac->hphy.regDomainIdx = 2;
         put32(nv + kFw + 20, (20u << 5 | 3u) << 16);  // a = 3, b = 20 (16 - 20 = -4)
       },
       [](const tPhyRfConfig&) { return pttPhyRecord.th_edet_val == 0x2229u; }, "+++++ th_edet_val=8745"},
      {"SCPC offsets at temperature", [&] {
         nv[kFw + 1] = 1;
         put32(nv + kHw, 1u << 8 | 1u << 10);
         put32(nv + kHw + 36, 1u << 20 | 5u << 16 | 0x4321);  // hwParam8
         put32(nv + kHw + 44, 0x9u << 28 | 0x7u << 24 | 1u << 4);  // hwParam10
       },
       [](const tPhyRfConfig& c) {
         return c.scpc_2G_xdB_downAt70C == 2 && c.scpc_2G_xdB_downAt_minus30C == 4 && c.clpc_5G_xdB_downAt70C == 0 &&
                c.rfCustomizeID == 5 && c.ftmRegulatorSourceAltEval == 1 && halPttPowerMode == 3 &&
                c.invert_I_or_Q == 1 && c.rateClassPwrOffset1 == 7 && c.rateClassPwrOffset2 == -7;
       },
       "+++++ ftmRegulatorSourceAltEval=1"},
      {"nvVersion 0, coupler type 0x13", [&] { nv[71] = 0, nv[70] = 0x13; },
       [](const tPhyRfConfig& c) {
         return c.clpc_ext_coupler == 1 && c.extPA5G == 1 && c.extPA2G == 0 && c.extLNA5G == 0 &&
                c.clpc_bypass_dpd == 1 && c.scpcUser2G == 1 &&
                c.scpcUser5G == 1 && c.hw_sku_id == 0 && c.clpc_ext_det_2_4G == 1 && c.clpc_ext_det_5Ge == 1 &&
                c.override20TxBW == 1;
       },
       "In function pttGetConfigFromCouplerType"},
      {"nvVersion 0, extended coupler type", [&] {
         nv[71] = 0, nv[3] = 4, nv[70] = 0xe0;
         nv[kMfg + 38] = 0x22;                       // type 1, 5 GHz PA bit with the 2 pattern
         nv[kMfg + 37] = 0x04 | 0x01 | 0x08 | 0x20;  // detectors given, 2.4 GHz mode-3, 9 MHz filter
         nv[kMfg + 39] = 0x1b;
         nv[kMfg + 32] = 0x9 << 4 | 0x3;
       },
       [](const tPhyRfConfig& c) {
         return c.hw_sku_id == 9 && c.extPA5G == 0 && c.clpc_ext_det_2_4G == 1 && c.clpc_ext_det_5Ge == 0 &&
                c.override_2G_CLPC_Mode3 == 1 && c.nv_TxBBFSel9MHz == 1 && c.override20TxBW == 0 &&
                c.custom_clpc_range_select == 0x1b && c.custom_rf_gain_2_4G == 3 &&
                static_cast<int8_t>(c.custom_rf_gain_5G) == -2;
       },
       "+++++ couplerType=0x22"},
      {"nvVersion 0, extended trims, biases and temperature flags", [&] {
         nv[71] = 0, nv[3] = 4, nv[70] = 0;
         nv[kMfg + 33] = 0xa2;            // 2.4 GHz offset 2, 5 GHz code 10 (-3)
         nv[kMfg + 34] = 0x9 << 4 | 0x5;  // 11b offset 5, 2.4 GHz Pout code 9 (2 x -2)
         nv[kMfg + 36] = 0xdc;            // 5 GHz Pout code 12 (2 x -5), TSMC bias 5, GF bias 1
         nv[kMfg + 37] = 0xd1;            // both temperature flags, 5 GHz mode-3, no 9 MHz filter; a
                                          // detector bit without bit 2 (detectors not given)
       },
       [](const tPhyRfConfig& c) {
         return c.clpc_3_2G_tcp_lut_initial_offset == 2 && c.clpc_3_5G_tcp_lut_initial_offset == -3 &&
                c.scpc_11b_vs_ofdm_offset == 5 && c.scpc_2G_Pout_Adjust == -4 && c.scpc_5G_Pout_Adjust == -10 &&
                c.tsmc_pa_bias_select == 5 && c.gf_pa_bias_select == 1 && c.scpcTempCmpEnableNV == 1 &&
                c.clpcTempCmpEnableNV == 1 && c.override_5G_CLPC_Mode3 == 1 && c.override_2G_CLPC_Mode3 == 0 &&
                c.nv_TxBBFSel9MHz == 0 && c.override20TxBW == 1 && c.hw_sku_id == 0 && c.clpc_ext_det_2_4G == 0;
       },
       "+++++ scpc_5G_Pout_Adjust=-10"},
      {"nvVersion 0, extended by mfgSN byte 35", [&] {
         nv[71] = 0, nv[70] = 0xe0;
         nv[kMfg + 35] = 0xff, nv[kMfg + 36] = 0;
         nv[kMfg + 38] = 0x21;  // type 1, coupler: SKU 1 + 8
       },
       [](const tPhyRfConfig& c) { return c.hw_sku_id == 9 && c.clpc_ext_coupler == 1; }, "+++++ couplerType=0x21"},
  };
  for (const Case& c : cases) {
    std::memcpy(nv, nvDefaults, NV_DEFAULTS_BYTES);
    pMac->hphy.regDomainIdx = 0;
    phyRfConfig = tPhyRfConfig{};
    phyRfConfig.override20TxBW = 0;
    custom_tcxo_reg8 = 27, custom_tcxo_reg9 = 255;
    pttPhyRecord.tpc_rc_delay = 1150, pttPhyRecord.th_edet_val = 0;
    halPttPowerMode = 0;
    halPhyState.powerOnCal = 1;  // as before the first PHY start (the boot ran one)
    c.set();
    rig.host.component([pMac] { pttGetRfConfig(pMac); });
    EXPECT_TRUE(c.ok(phyRfConfig)) << c.what;
    EXPECT_TRUE(wlan_test::logged(c.line)) << c.what;
  }
}

FW_TEST(BoardRfConfig, RfVersionIsReadOnceAndCached) {
  // The boot's PHY start reads it first.
  uint32_t reads = 0;
  chip.memory().hw_set(0xfb000010, 0x0d00);
  chip.memory().reg(0xfb000010).on_read = [&reads] { ++reads; };
  wlan_test::Rig rig(chip);
  uint32_t first = 0, second = 0;
  rig.host.component([&] { first = rfGetChipVersion(), second = rfGetChipVersion(); });
  chip.memory().hw_set(0xfb000010, 0x0e00);
  uint32_t third = 0;
  rig.host.component([&] { third = rfGetChipVersion(); });
  EXPECT_EQ(first, 13u);
  EXPECT_EQ(second, 13u);
  EXPECT_EQ(third, 13u);
  EXPECT_EQ(reads, 1u);
}

// Every field the firmware-configuration decoder sets is logged as "+++++ name=value",
// with the value the record holds (distinct values, so a line naming the wrong field shows).
FW_TEST(BoardRfConfig, EveryDecodedFieldIsLoggedWithItsValue) {
  wlan_test::Rig rig(chip);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t* nv = pMac->hphy.nvCache;
  std::memcpy(nv, nvDefaults, NV_DEFAULTS_BYTES);
  nv[2] = 3, nv[3] = 2, nv[kMfg + 35] = 0x41;
  uint8_t* fw = nv + kFw;
  const uint8_t bytes[20] = {2, 1, 3, 0x2b, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 2, 3, 0};
  std::memcpy(fw, bytes, sizeof bytes);
  put32(fw + 20, 1u | 1u << 1 | 5u << 2 | 0x37u << 8 | 1u << 26 | 1u << 29 | 2u << 30);
  put32(fw + 24, 0x0d | 0x17u << 8 | 0x2u << 16 | 0x9u << 20 | 0x3u << 24 | 0xdu << 28);
  put32(fw + 28, 0x1 | 0x2u << 4 | 0x3u << 8 | 0x4u << 12 | 0x5u << 16 | 1u << 20);  // bit 20 unused
  uint8_t* hw = nv + kHw;
  put32(hw, 1u << 3 | 1u << 4 | 1u << 5 | 1u << 7 | 1u << 8 | 1u << 10 | 1u << 11);
  hw[10] = 1, hw[12] = 31, hw[14] = 200;
  auto param = [hw](uint32_t n) { return hw + 16 + 4 * (n - 3); };
  put32(param(7), 777);
  put32(param(8), 0x1 | 0x2u << 4 | 0x3u << 8 | 0x4u << 12 | 0x6u << 16);
  put32(param(10), 1u << 4 | 0xau << 24 | 0x9u << 28);
  put32(param(11), 101 | 202u << 9 | 303u << 18);
  pMac->hphy.regDomainIdx = 1;
  phyRfConfig = tPhyRfConfig{};
  halPhyState.powerOnCal = 1;
  rig.host.component([pMac] { pttGetConfigFromFwConfig(pMac); });
  const tPhyRfConfig& c = phyRfConfig;
  struct Field {
    const char* name;
    int value;
  } fields[] = {
      // Worked out from the bytes above by the decoding rules: fw[0] the SKU; the PA flags
      // without a coupler; DPD bypassed where fw[14]/fw[15] is 0 or a PA is external;
      // the range select from the low two bits of fw[16..19]; the bias selects from bits
      // 0..2 and 3..5 of 0x2b; the trims 0..7 as is, 8..15 as 7 - code; with a regulatory
      // domain and zero codes the threshold is 0x2626; the temperature offsets 2 x the
      // nibbles of hwParam8, to the 2.4 GHz SCPC pair and (SCPC off, CLPC temperature
      // compensation on) the 5 GHz CLPC pair.
      {"productBands", 3}, {"wlanNvRevId", 2}, {"NVRevId", nv[71]},
      {"LocalManufacturingFiled[35]", 0x41}, {"hw_sku_id", 2},
      {"clpc_ext_coupler", 0}, {"extPA2G", 1}, {"extPA5G", 0},
      {"extLNA2G", 1}, {"extLNA5G", 0}, {"clpc_bypass_dpd", 0},
      {"clpc_bypass_dpd_2G", 1}, {"scpcUser2G", 1}, {"scpcUser5G", 0},
      {"clpc_ext_det_2_4G", 1}, {"clpc_ext_det_5Ge", 0},
      {"custom_clpc_range_select", 1 | 2 << 2 | 3 << 4},
      {"override_2G_CLPC_Mode3", 0}, {"override_5G_CLPC_Mode3", 1},
      {"tsmc_pa_bias_select", 3}, {"gf_pa_bias_select", 5},
      {"scpcTempCmpEnableNV", 1}, {"clpcTempCmpEnableNV", 1},
      {"clpcSlopeID", 0}, {"custom_rf_gain_2_4G", 0x0d},
      {"custom_rf_gain_5G", 0x17}, {"xcustom_rf_gain_2_4G", 0x0d},
      {"xcustom_rf_gain_5G", 0x17},
      {"clpc_3_2G_tcp_lut_initial_offset", 1},
      {"clpc_3_5G_tcp_lut_initial_offset", 2},
      {"scpc_11b_vs_ofdm_offset", 3}, {"scpc_2G_Pout_Adjust", 8},
      {"scpc_5G_Pout_Adjust", 10}, {"nv_TxBBFSel9MHz", 1},
      {"override20TxBW", 0}, {"bypassDovaWA", c.bypassDovaWA},
      {"rfDovaULTvariant", c.rfDovaULTvariant}, {"hdetcal2GEnable", 1},
      {"tiaProfileID", 5}, {"agcTuningProfileID", 0x37},
      {"wlan11bTXfilterID", 2}, {"scpcEnhancementEnable", 1},
      {"tx_pwr_adjust_2G", 2}, {"tx_pwr_adjust_5G_low", -2},
      {"tx_pwr_adjust_5G_mid", 3}, {"tx_pwr_adjust_5G_high", -6},
      {"th_edet_val", 0x2626}, {"custom_tcxo_reg8", 31},
      {"custom_tcxo_reg9", 200}, {"tpc_rc_delay", 777},
      {"d_tx_settles[0]", 101}, {"d_tx_settles[1]", 202},
      {"d_tx_settles[2]", 303}, {"scpc_2G_xdB_downAt70C", 2},
      {"scpc_2G_xdB_downAt_minus30C", 4},
      {"scpc_5G_xdB_downAt70C", 0},
      {"scpc_5G_xdB_downAt_minus30C", 0},
      {"clpc_2G_xdB_downAt70C", 0},
      {"clpc_2G_xdB_downAt_minus30C", 0},
      {"clpc_5G_xdB_downAt70C", 6},
      {"clpc_5G_xdB_downAt_minus30C", 8}, {"invert_I_or_Q", 1},
      {"rateClassPwrOffset1", -6}, {"rateClassPwrOffset2", -7},
      {"rfCustomizeID", 6}, {"ftmRegulatorSourceAltEval", 0},
  };
  // The image's values, so that the lines are not all zeros.
  EXPECT_EQ(c.d_tx_settles[1], 202);
  EXPECT_EQ(c.tiaProfileID, 5);
  EXPECT_EQ(c.rateClassPwrOffset2, -7);
  EXPECT_EQ(c.clpc_5G_xdB_downAt_minus30C, 8);  // 2 x 4: the 5 GHz band has no SCPC here
  EXPECT_EQ(c.scpc_2G_xdB_downAt70C, 2);
  const std::string log = wlan_test::log_ring_text(WLAN_LOG_RING_TASK);
  for (const Field& f : fields) {
    const std::string line = std::string("+++++ ") + f.name + "=" + std::to_string(f.value);
    const size_t at = log.find(line);
    EXPECT_TRUE(at != std::string::npos && !std::isdigit(static_cast<unsigned char>(log[at + line.size()])))
        << line;
  }
  // SCPC on 5 GHz only: the temperature offsets go to the 2.4 GHz CLPC and the 5 GHz SCPC pairs.
  fw[1] = 0, fw[2] = 1;
  rig.host.component([pMac] { pttGetConfigFromFwConfig(pMac); });
  const uint8_t offsets[8] = {c.scpc_2G_xdB_downAt70C, c.scpc_2G_xdB_downAt_minus30C, c.scpc_5G_xdB_downAt70C,
                              c.scpc_5G_xdB_downAt_minus30C, c.clpc_2G_xdB_downAt70C, c.clpc_2G_xdB_downAt_minus30C,
                              c.clpc_5G_xdB_downAt70C, c.clpc_5G_xdB_downAt_minus30C};
  const uint8_t want[8] = {0, 0, 6, 8, 2, 4, 0, 0};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(offsets[n], want[n]) << n;
  // The second decode's lines give the new pairs (the last line of each name).
  const std::string again = wlan_test::log_ring_text(WLAN_LOG_RING_TASK);
  const char* names[8] = {"scpc_2G_xdB_downAt70C", "scpc_2G_xdB_downAt_minus30C", "scpc_5G_xdB_downAt70C",
                          "scpc_5G_xdB_downAt_minus30C", "clpc_2G_xdB_downAt70C", "clpc_2G_xdB_downAt_minus30C",
                          "clpc_5G_xdB_downAt70C", "clpc_5G_xdB_downAt_minus30C"};
  for (int n = 0; n < 8; ++n) {
    const std::string head = std::string("+++++ ") + names[n] + "=";
    const size_t at = again.rfind(head);
    ASSERT_NE(at, std::string::npos) << names[n];
    EXPECT_EQ(std::atoi(again.c_str() + at + head.size()), want[n]) << names[n];
  }
}

// A zero 2.4 GHz RF gain in the firmware configuration means 11 on an RF chip of
// version 13 and stays 0 on others. Each in its own program (the version is read once).
void expect_zero_gain(sim::Chip& chip, uint32_t rf_word, uint8_t gain) {
  chip.memory().hw_set(0xfb000010, rf_word);
  wlan_test::Rig rig(chip);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t* nv = pMac->hphy.nvCache;
  std::memcpy(nv, nvDefaults, NV_DEFAULTS_BYTES);
  put32(nv + kFw + 24, 0x17u << 8);
  rig.host.component([pMac] { pttGetConfigFromFwConfig(pMac); });
  EXPECT_EQ(phyRfConfig.custom_rf_gain_2_4G, gain) << std::hex << rf_word;
  EXPECT_EQ(phyRfConfig.custom_rf_gain_5G, 0x17) << std::hex << rf_word;
}
FW_TEST(BoardRfConfig, ZeroGainOnVersion13IsEleven) { expect_zero_gain(chip, 0x0d00, 11); }
FW_TEST(BoardRfConfig, ZeroGainOnVersion12StaysZero) { expect_zero_gain(chip, 0x0c00, 0); }

// The RF version word: bit 14 gives 13 with sub-variant 0, bit 12 or 15 gives 13 with
// sub-variant bits 3..0, else bits 11..8; the foundry bit is bit 12. Each case is read
// once in its own program (the read is cached from the boot on).
struct RfWord {
  uint32_t word, version, variant, foundry;
};
void expect_rf_word(sim::Chip& chip, const RfWord& w) {
  chip.memory().hw_set(0xfb000010, w.word);
  wlan_test::Rig rig(chip);
  uint32_t version = 0, foundry = 0;
  rig.host.component([&] { version = rfGetChipVersion(), foundry = rfGetFoundryBit(); });
  EXPECT_EQ(version, w.version) << std::hex << w.word;
  EXPECT_EQ(phyRfConfig.rfDovaULTvariant, w.variant) << std::hex << w.word;
  EXPECT_EQ(foundry, w.foundry) << std::hex << w.word;
}
FW_TEST(BoardRfConfig, RfWordBit14) { expect_rf_word(chip, {0x4007, 13, 0, 0}); }
FW_TEST(BoardRfConfig, RfWordBit12) { expect_rf_word(chip, {0x1205, 13, 5, 1}); }
FW_TEST(BoardRfConfig, RfWordBit15) { expect_rf_word(chip, {0x8003, 13, 3, 0}); }
FW_TEST(BoardRfConfig, RfWordVersionBits) { expect_rf_word(chip, {0x0209, 2, 0, 0}); }
