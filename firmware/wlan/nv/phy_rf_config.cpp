// The board's RF configuration from the NV cache. Images of NV version 0 describe the
// board by the coupler-type byte (with an extended form in the manufacturing bytes of
// `mfgSN`); later images by the firmware-configuration table and the hardware
// calibration values. Every field set is logged as "+++++ <name>=<value>".
//
// Extended coupler-type layout (NV version 0 with `wlanNvRevId` 4 or `mfgSN` byte 35 =
// 0xff), bytes of `mfgSN`:
//   32: bits 0..3 custom_rf_gain_2_4G, bits 4..7 custom_rf_gain_5G (signed four-bit codes)
//   33: bits 0..3 clpc_3_2G_tcp_lut_initial_offset, bits 4..7 clpc_3_5G_... (signed codes)
//   34: bits 0..3 scpc_11b_vs_ofdm_offset, bits 4..7 scpc_2G_Pout_Adjust (2 x signed code)
//   36: bits 0..3 scpc_5G_Pout_Adjust (2 x signed code), bits 4..6 tsmc_pa_bias_select,
//       bit 7 gf_pa_bias_select
//   37: bits 0..1 external detectors (used when bit 2 is set), bit 3 / 4 the CLPC mode-3
//       overrides, bit 5 nv_TxBBFSel9MHz, bit 6 clpcTempCmpEnableNV, bit 7 scpcTempCmpEnableNV
//   38: the coupler type when the byte at 70 says 7 in its top three bits
//   39: custom_clpc_range_select
#include "phy_rf_config.h"

#include "hal_context.h"
#include "wlan_util_io.h"

// Declared weak, so its address is null when no definition is linked; RF_LOG tests for that before
// it calls.
void WLAN_Log(const char* file, uint32_t line, uint32_t module, uint32_t level, const char* format, ...)
    __attribute__((weak));

tPhyRfConfig phyRfConfig;
uint8_t custom_tcxo_reg8 = 27;
uint8_t custom_tcxo_reg9 = 255;
// The initializer is positional, so it depends on the field order of tPttPhyRecord: 1150 lands in
// tpc_rc_delay and the two 29s in the clpcdpd offset indexes. The tone table is one full turn in
// 32 steps of 11.25 degrees, from {510, 0} through {0, 510} at step 8 and back towards the start.
tPttPhyRecord pttPhyRecord = {0, {}, 1150, 0, {}, 29, 29, 0, 0, 0, 0, 0, {}, {
    {510, 0}, {500, 100}, {472, 196}, {424, 284}, {360, 360}, {284, 424}, {196, 472}, {100, 500},
    {0, 510}, {-98, 500}, {-194, 472}, {-282, 424}, {-358, 360}, {-422, 284}, {-470, 196}, {-498, 100},
    {-508, 0}, {-498, -98}, {-470, -194}, {-422, -282}, {-358, -358}, {-282, -422}, {-194, -470}, {-98, -498},
    {0, -508}, {100, -498}, {196, -470}, {284, -422}, {360, -358}, {424, -282}, {472, -194}, {500, -98}}};
// Also positional. powerOnCal starts at 1, so the first firmware-configuration pass copies the
// custom gains into the xcustom bytes.
tHalPhyState halPhyState = {1, 0, 0, 0, 9, 2, 9, 2, 0, 0, 0, 0};
uint32_t halPttPowerMode;

namespace {

constexpr const char* kLogSource = "pttRfConfig";
constexpr uint32_t kLogModuleHal = 4;
constexpr uint32_t kRfChipVersionReg = 0xfb000010;
// Byte offsets into nvCache. mfgSN starts at 30, so its byte 35 is cache byte 65 and its byte 39
// is cache byte 69, just below the coupler type at 70 and the NV version at 71.
constexpr uint32_t kFields = 0, kMfgSN = 30, kFwConfig = 29064, kHwCal = 29752;

// The do/while wrapper makes the macro one statement, so it can stand in an unbraced if. __LINE__
// expands at the place of use, so the log carries the caller's line.
#define RF_LOG(fmt, ...) \
  do { \
    if (WLAN_Log) WLAN_Log(kLogSource, __LINE__, kLogModuleHal, 2, fmt, ##__VA_ARGS__); \
  } while (0)
// The name is joined to the format by literal concatenation, so it must be a string literal. The
// cast to int matches %d and keeps the sign of int8_t fields.
#define RF_FIELD(name, value) RF_LOG("+++++ " name "=%d", static_cast<int>(value))

// Builds a little-endian word byte by byte, so p needs no alignment: bytes 01 02 00 00 give
// 0x0201.
uint32_t word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// Both bounds are inclusive: bits(0xabcd, 4, 7) is 0xc. The field must be narrower than 32 bits,
// because the mask shifts 1u by its width.
uint32_t bits(uint32_t v, uint32_t lo, uint32_t hi) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }
// A trim code: 0..7 as is, 8..15 as 7 - code (-1..-8).
int8_t trim(uint32_t code) { return static_cast<int8_t>(code < 8 ? code : 7 - static_cast<int32_t>(code)); }
// A two's-complement four-bit value.
int8_t twos4(uint32_t code) { return static_cast<int8_t>(code < 8 ? code : static_cast<int32_t>(code) - 16); }

uint32_t gRfVersion, gRfFoundry;
// A separate flag is needed because 0 is a possible result of the version field and cannot mark
// "not read yet".
bool gRfVersionRead;

// Takes the identifying bytes raw from the NV image and the rest from phyRfConfig, so it has to
// run after the fields are set. Fields that the chosen path does not write are logged with the
// value they already had.
void log_common(const uint8_t* nv) {
  const tPhyRfConfig& c = phyRfConfig;
  RF_FIELD("productBands", nv[2]);
  RF_FIELD("wlanNvRevId", nv[3]);
  RF_FIELD("NVRevId", nv[71]);
  RF_FIELD("LocalManufacturingFiled[35]", nv[kMfgSN + 35]);
  RF_FIELD("hw_sku_id", c.hw_sku_id);
  RF_FIELD("clpc_ext_coupler", c.clpc_ext_coupler);
  RF_FIELD("extPA2G", c.extPA2G);
  RF_FIELD("extPA5G", c.extPA5G);
  RF_FIELD("extLNA2G", c.extLNA2G);
  RF_FIELD("extLNA5G", c.extLNA5G);
  RF_FIELD("clpc_bypass_dpd", c.clpc_bypass_dpd);
  RF_FIELD("clpc_bypass_dpd_2G", c.clpc_bypass_dpd_2G);
  RF_FIELD("scpcUser2G", c.scpcUser2G);
  RF_FIELD("scpcUser5G", c.scpcUser5G);
  RF_FIELD("clpc_ext_det_2_4G", c.clpc_ext_det_2_4G);
  RF_FIELD("clpc_ext_det_5Ge", c.clpc_ext_det_5Ge);
  RF_FIELD("custom_clpc_range_select", c.custom_clpc_range_select);
  RF_FIELD("override_2G_CLPC_Mode3", c.override_2G_CLPC_Mode3);
  RF_FIELD("override_5G_CLPC_Mode3", c.override_5G_CLPC_Mode3);
  RF_FIELD("tsmc_pa_bias_select", c.tsmc_pa_bias_select);
  RF_FIELD("gf_pa_bias_select", c.gf_pa_bias_select);
  RF_FIELD("scpcTempCmpEnableNV", c.scpcTempCmpEnableNV);
  RF_FIELD("clpcTempCmpEnableNV", c.clpcTempCmpEnableNV);
  RF_FIELD("clpcSlopeID", c.clpcSlopeID);
  RF_FIELD("custom_rf_gain_2_4G", c.custom_rf_gain_2_4G);
  RF_FIELD("custom_rf_gain_5G", c.custom_rf_gain_5G);
  RF_FIELD("xcustom_rf_gain_2_4G", c.xcustom_rf_gain_2_4G);
  RF_FIELD("xcustom_rf_gain_5G", c.xcustom_rf_gain_5G);
  RF_FIELD("clpc_3_2G_tcp_lut_initial_offset", c.clpc_3_2G_tcp_lut_initial_offset);
  RF_FIELD("clpc_3_5G_tcp_lut_initial_offset", c.clpc_3_5G_tcp_lut_initial_offset);
  RF_FIELD("scpc_11b_vs_ofdm_offset", c.scpc_11b_vs_ofdm_offset);
  RF_FIELD("scpc_2G_Pout_Adjust", c.scpc_2G_Pout_Adjust);
  RF_FIELD("scpc_5G_Pout_Adjust", c.scpc_5G_Pout_Adjust);
  RF_FIELD("nv_TxBBFSel9MHz", c.nv_TxBBFSel9MHz);
  RF_FIELD("override20TxBW", c.override20TxBW);
  RF_FIELD("bypassDovaWA", c.bypassDovaWA);
  RF_FIELD("rfDovaULTvariant", c.rfDovaULTvariant);
}

// Covers the values that only the firmware-configuration path fills, including those kept outside
// phyRfConfig.
void log_fw_config_only() {
  const tPhyRfConfig& c = phyRfConfig;
  RF_FIELD("hdetcal2GEnable", c.hdetcal2GEnable);
  RF_FIELD("tiaProfileID", c.tiaProfileID);
  RF_FIELD("agcTuningProfileID", c.agcTuningProfileID);
  RF_FIELD("wlan11bTXfilterID", c.wlan11bTXfilterID);
  RF_FIELD("scpcEnhancementEnable", c.scpcEnhancementEnable);
  RF_FIELD("tx_pwr_adjust_2G", c.tx_pwr_adjust_2G);
  RF_FIELD("tx_pwr_adjust_5G_low", c.tx_pwr_adjust_5G_low);
  RF_FIELD("tx_pwr_adjust_5G_mid", c.tx_pwr_adjust_5G_mid);
  RF_FIELD("tx_pwr_adjust_5G_high", c.tx_pwr_adjust_5G_high);
  RF_FIELD("th_edet_val", pttPhyRecord.th_edet_val);
  RF_FIELD("custom_tcxo_reg8", custom_tcxo_reg8);
  RF_FIELD("custom_tcxo_reg9", custom_tcxo_reg9);
  RF_FIELD("tpc_rc_delay", pttPhyRecord.tpc_rc_delay);
  RF_FIELD("d_tx_settles[0]", c.d_tx_settles[0]);
  RF_FIELD("d_tx_settles[1]", c.d_tx_settles[1]);
  RF_FIELD("d_tx_settles[2]", c.d_tx_settles[2]);
  RF_FIELD("scpc_2G_xdB_downAt70C", c.scpc_2G_xdB_downAt70C);
  RF_FIELD("scpc_2G_xdB_downAt_minus30C", c.scpc_2G_xdB_downAt_minus30C);
  RF_FIELD("scpc_5G_xdB_downAt70C", c.scpc_5G_xdB_downAt70C);
  RF_FIELD("scpc_5G_xdB_downAt_minus30C", c.scpc_5G_xdB_downAt_minus30C);
  RF_FIELD("clpc_2G_xdB_downAt70C", c.clpc_2G_xdB_downAt70C);
  RF_FIELD("clpc_2G_xdB_downAt_minus30C", c.clpc_2G_xdB_downAt_minus30C);
  RF_FIELD("clpc_5G_xdB_downAt70C", c.clpc_5G_xdB_downAt70C);
  RF_FIELD("clpc_5G_xdB_downAt_minus30C", c.clpc_5G_xdB_downAt_minus30C);
  RF_FIELD("invert_I_or_Q", c.invert_I_or_Q);
  RF_FIELD("rateClassPwrOffset1", c.rateClassPwrOffset1);
  RF_FIELD("rateClassPwrOffset2", c.rateClassPwrOffset2);
  RF_FIELD("rfCustomizeID", c.rfCustomizeID);
  RF_FIELD("ftmRegulatorSourceAltEval", c.ftmRegulatorSourceAltEval);
}

// The first word is a validity mask in which bit n vouches for parameter n. The caller must
// already have set scpcUser2G, scpcUser5G and clpcTempCmpEnableNV, since they decide where the
// temperature offsets go.
void hw_cal_values(const uint8_t* hw) {
  tPhyRfConfig& c = phyRfConfig;
  uint32_t valid = word(hw);
  if (valid & (1u << 3)) {
    c.nv_TxBBFSel9MHz = hw[10] & 1;
    if (c.nv_TxBBFSel9MHz) c.override20TxBW = 0;
  } else {
    c.nv_TxBBFSel9MHz = 0;
    c.override20TxBW = 1;
  }
  // A clear valid bit restores the boot default instead of keeping a value from an earlier image.
  custom_tcxo_reg8 = valid & (1u << 4) ? hw[12] : 27;
  custom_tcxo_reg9 = valid & (1u << 5) ? hw[14] : 255;
  // Parameters are 32-bit words counted from 3 at offset 16, so parameter 7 is at hw + 32 and
  // parameter 11 at hw + 48.
  auto param = [hw](uint32_t n) { return word(hw + 16 + 4 * (n - 3)); };
  // Thirteen bits, 0..8191. Without the valid bit the record keeps its present delay, 1150 from
  // boot.
  if (valid & (1u << 7)) pttPhyRecord.tpc_rc_delay = bits(param(7), 0, 12);
  // Three nine-bit settle values, each 0..511, are packed in one word; fixed values stand in when
  // it is not valid.
  if (valid & (1u << 11)) {
    uint32_t p11 = param(11);
    c.d_tx_settles[0] = static_cast<uint16_t>(bits(p11, 0, 8));
    c.d_tx_settles[1] = static_cast<uint16_t>(bits(p11, 9, 17));
    c.d_tx_settles[2] = static_cast<uint16_t>(bits(p11, 18, 26));
  } else {
    c.d_tx_settles[0] = 400;
    c.d_tx_settles[1] = 300;
    c.d_tx_settles[2] = 511;
  }
  uint32_t p8 = param(8);
  if (valid & (1u << 8)) {
    // All eight offsets are cleared first, so that after a reload a band has values in its SCPC
    // pair or its CLPC pair, not in both.
    uint8_t* offsets[8] = {&c.scpc_2G_xdB_downAt70C, &c.scpc_2G_xdB_downAt_minus30C, &c.scpc_5G_xdB_downAt70C,
                           &c.scpc_5G_xdB_downAt_minus30C, &c.clpc_2G_xdB_downAt70C, &c.clpc_2G_xdB_downAt_minus30C,
                           &c.clpc_5G_xdB_downAt70C, &c.clpc_5G_xdB_downAt_minus30C};
    for (uint8_t* o : offsets) *o = 0;
    // Each four-bit code is doubled, giving even values 0..30: code 5 is stored as 10.
    uint8_t lo2 = static_cast<uint8_t>(2 * bits(p8, 0, 3)), hi2 = static_cast<uint8_t>(2 * bits(p8, 4, 7));
    uint8_t lo5 = static_cast<uint8_t>(2 * bits(p8, 8, 11)), hi5 = static_cast<uint8_t>(2 * bits(p8, 12, 15));
    // The comma keeps both assignments under one condition. SCPC takes the offsets when it is in
    // use for the band; otherwise CLPC takes them only with its temperature compensation enabled,
    // and failing that both pairs stay 0.
    if (c.scpcUser2G) c.scpc_2G_xdB_downAt70C = lo2, c.scpc_2G_xdB_downAt_minus30C = hi2;
    else if (c.clpcTempCmpEnableNV) c.clpc_2G_xdB_downAt70C = lo2, c.clpc_2G_xdB_downAt_minus30C = hi2;
    if (c.scpcUser5G) c.scpc_5G_xdB_downAt70C = lo5, c.scpc_5G_xdB_downAt_minus30C = hi5;
    else if (c.clpcTempCmpEnableNV) c.clpc_5G_xdB_downAt70C = lo5, c.clpc_5G_xdB_downAt_minus30C = hi5;
  }
  if (valid & (1u << 10)) {
    uint32_t p10 = param(10);
    c.invert_I_or_Q = bits(p10, 4, 4);
    // These use two's complement, unlike the trim codes: 15 means -1 here, while trim(15) is -8.
    c.rateClassPwrOffset1 = twos4(bits(p10, 24, 27));
    c.rateClassPwrOffset2 = twos4(bits(p10, 28, 31));
  }
  // Bits 16..20 of parameter 8 are taken whether or not valid bit 8 is set, which is why p8 is
  // read ahead of that test.
  c.rfCustomizeID = static_cast<uint8_t>(bits(p8, 16, 19));
  c.ftmRegulatorSourceAltEval = static_cast<uint8_t>(bits(p8, 20, 20));
  // A clear bit leaves halPttPowerMode as it was.
  if (c.ftmRegulatorSourceAltEval) halPttPowerMode = 3;
}

// Touches the register once; later calls return at the flag. It also writes rfDovaULTvariant, so
// that byte holds the chip's sub-variant only after one of the two getters has run.
void read_rf_version() {
  if (gRfVersionRead) return;
  uint32_t word = WLAN_Util_RegRead(kRfChipVersionReg);
  gRfFoundry = (word >> 12) & 1;
  // Bit 14 is tested first and wins over bits 12 and 15. For example, 0x9003 has bit 14 clear and
  // bits 15 and 12 set, giving version 13, sub-variant 3 and foundry 1, while 0x0200 gives version
  // 2.
  if (word & (1u << 14)) {
    gRfVersion = 13;
    phyRfConfig.rfDovaULTvariant = 0;
  } else if (word & (1u << 12 | 1u << 15)) {
    gRfVersion = 13;
    phyRfConfig.rfDovaULTvariant = static_cast<uint8_t>(word & 0xf);
  } else {
    gRfVersion = (word >> 8) & 0xf;
  }
  gRfVersionRead = true;
}

}  // namespace

uint32_t rfGetChipVersion(void) {
  read_rf_version();
  return gRfVersion;
}

// Either getter may be called first, since both go through the same cached read.
uint32_t rfGetFoundryBit(void) {
  read_rf_version();
  return gRfFoundry;
}

// Dispatches on cache byte 71, the NV version, so the cache must be loaded before this is called.
void pttGetRfConfig(tHalMacContext* pMac) {
  if (pMac->hphy.nvCache[kFields + 71] == 0) pttGetConfigFromCouplerType(pMac);
  else pttGetConfigFromFwConfig(pMac);
}

// Decodes single bytes first, then three packed words, then the hardware calibration values. Later
// steps read fields set by earlier ones, so the order matters.
void pttGetConfigFromFwConfig(tHalMacContext* pMac) {
  const uint8_t* nv = pMac->hphy.nvCache;
  const uint8_t* fw = nv + kFwConfig;
  tPhyRfConfig& c = phyRfConfig;
  // Stored ahead of the check, so a rejected SKU is still visible in hw_sku_id while every other
  // field keeps its previous value. Accepted values are 0..6 and 8.
  c.hw_sku_id = fw[0];
  if (fw[0] > 8 || fw[0] == 7) {
    RF_LOG("SKU type %d not supported\n", fw[0]);
    return;
  }
  c.clpc_ext_coupler = fw[10] || fw[11];
  c.extPA2G = fw[4];
  c.extPA5G = fw[5];
  c.extLNA2G = fw[8];
  c.extLNA5G = fw[9];
  // The sense is inverted: a zero byte in the table turns the bypass on.
  c.clpc_bypass_dpd = fw[15] == 0;
  c.clpc_bypass_dpd_2G = fw[14] == 0;
  // The same byte selects the band's power-control mode: 1 sets the SCPC flag here and 3 sets the
  // CLPC mode-3 override below.
  c.scpcUser2G = fw[1] == 1;
  c.scpcUser5G = fw[2] == 1;
  // An external PA counts only when the band's coupler byte is zero. This final value is what the
  // bypass rule below must see.
  c.extPA5G = fw[5] != 0 && fw[11] == 0;
  c.extPA2G = fw[4] != 0 && fw[10] == 0;
  c.clpc_ext_det_2_4G = fw[12];
  c.clpc_ext_det_5Ge = fw[13];
  // An external PA forces the DPD bypass for its band, whatever the table's own bypass byte said.
  if (c.extPA5G) c.clpc_bypass_dpd = 1;
  if (c.extPA2G) c.clpc_bypass_dpd_2G = 1;
  // Packs four two-bit selectors, lowest first: 1, 2, 3, 0 give 1 + 8 + 48 + 0 = 57.
  c.custom_clpc_range_select =
      static_cast<uint8_t>((fw[16] & 3) | (fw[17] & 3) << 2 | (fw[18] & 3) << 4 | (fw[19] & 3) << 6);
  c.override_2G_CLPC_Mode3 = fw[1] == 3;
  c.override_5G_CLPC_Mode3 = fw[2] == 3;
  c.tsmc_pa_bias_select = static_cast<uint8_t>(bits(fw[3], 0, 2));
  c.gf_pa_bias_select = static_cast<uint8_t>(bits(fw[3], 3, 5));
  uint32_t item2 = word(fw + 20), item3 = word(fw + 24), item4 = word(fw + 28);
  c.scpcTempCmpEnableNV = static_cast<uint8_t>(bits(item2, 0, 0));
  c.hdetcal2GEnable = static_cast<uint8_t>(bits(item2, 1, 1));
  c.tiaProfileID = static_cast<uint16_t>(bits(item2, 2, 7));
  c.agcTuningProfileID = static_cast<uint8_t>(bits(item2, 8, 15));
  c.clpcTempCmpEnableNV = static_cast<uint8_t>(bits(item2, 26, 26));
  c.scpcEnhancementEnable = static_cast<uint8_t>(bits(item2, 29, 29));
  c.wlan11bTXfilterID = static_cast<uint8_t>(bits(item2, 30, 31));
  c.clpcSlopeID = 0;
  c.custom_rf_gain_2_4G = static_cast<uint8_t>(bits(item3, 0, 7));
  // A zero gain on version 13 is replaced by 11. The version is asked for only when the gain is
  // zero, so this may be the call that first reads the chip register.
  if (c.custom_rf_gain_2_4G == 0 && rfGetChipVersion() == 13) c.custom_rf_gain_2_4G = 11;
  c.custom_rf_gain_5G = static_cast<uint8_t>(bits(item3, 8, 15));
  c.tx_pwr_adjust_2G = trim(bits(item3, 16, 19));
  c.tx_pwr_adjust_5G_low = trim(bits(item3, 20, 23));
  c.tx_pwr_adjust_5G_mid = trim(bits(item3, 24, 27));
  c.tx_pwr_adjust_5G_high = trim(bits(item3, 28, 31));
  // With regulatory domain index 0 the threshold keeps its present value.
  if (pMac->hphy.regDomainIdx != 0) {
    uint32_t r = bits(item2, 16, 25);
    int32_t a = static_cast<int32_t>(bits(r, 0, 4)), b = static_cast<int32_t>(bits(r, 5, 9));
    // Five-bit codes above 16 are negative: 17 is -1 and 31 is -15, so the range is -15..16.
    if (a > 16) a = 16 - a;
    if (b > 16) b = 16 - b;
    // Each half is centred on 0x26 and stays within 23..54, so the bytes cannot overlap and the OR
    // acts as an addition. With a code of 18 and b code of 3, a is -2 and gives 0x24, b gives
    // 0x2900, and the result is 0x2924.
    pttPhyRecord.th_edet_val = static_cast<uint16_t>((b * 256 + 0x2600) | (a + 0x26));
  }
  c.clpc_3_2G_tcp_lut_initial_offset = trim(bits(item4, 0, 3));
  c.clpc_3_5G_tcp_lut_initial_offset = trim(bits(item4, 4, 7));
  c.scpc_11b_vs_ofdm_offset = trim(bits(item4, 8, 11));
  // Doubling gives -16..14: code 9 trims to -2 and is stored as -4.
  c.scpc_2G_Pout_Adjust = static_cast<int8_t>(2 * trim(bits(item4, 12, 15)));
  c.scpc_5G_Pout_Adjust = static_cast<int8_t>(2 * trim(bits(item4, 16, 19)));
  // The overriding gains are refreshed only while power-on calibration is pending. The copy comes
  // after the version-13 default, so that 11 is carried over too.
  if (halPhyState.powerOnCal == 1) {
    c.xcustom_rf_gain_2_4G = c.custom_rf_gain_2_4G;
    c.xcustom_rf_gain_5G = c.custom_rf_gain_5G;
  }
  // Runs after the control modes and compensation flags are known and before logging, so the log
  // shows the final values.
  hw_cal_values(nv + kHwCal);
  log_common(nv);
  log_fw_config_only();
}

// Splits one type byte into flags, then either clears the finer settings or takes them from the
// manufacturing bytes.
void pttGetConfigFromCouplerType(tHalMacContext* pMac) {
  const uint8_t* nv = pMac->hphy.nvCache;
  const uint8_t* mfg = nv + kMfgSN;
  tPhyRfConfig& c = phyRfConfig;
  RF_LOG("In function pttGetConfigFromCouplerType\n");
  bool extended = nv[3] == 4 || mfg[35] == 0xff;
  uint32_t t = nv[70], sku_offset = 0;
  // A top field of 7 acts as an escape to mfgSN byte 38, whose SKUs are numbered from 8. If that
  // byte is 0x32, the SKU is 1 + 8 = 9, bit 4 selects SCPC for both bands and bit 0 leaves the
  // external coupler off.
  if (extended && (t >> 5) == 7) {
    t = mfg[38];
    sku_offset = 8;
  }
  RF_LOG("+++++ couplerType=0x%x", t);
  c.clpc_ext_coupler = t & 1;
  c.extPA5G = (t >> 1) & 1;
  c.extPA2G = 0;
  c.extLNA5G = 0;
  c.clpc_bypass_dpd = (t >> 3) & 1;
  c.scpcUser2G = c.scpcUser5G = (t >> 4) & 1;
  c.hw_sku_id = static_cast<uint8_t>((t >> 5) + sku_offset);
  // Bit 1 counts only together with bit 0: low bits of 3 keep extPA5G set, low bits of 2 clear it.
  // This must precede the detector and bypass steps, which read the result.
  if ((t & 3) == 2) c.extPA5G = 0;
  // Explicit detector bits win when bit 2 marks them as present. Otherwise they are derived from
  // the type only if mfgSN byte 35 is 0; in the remaining case both keep their earlier values.
  if (extended && (mfg[37] & 4)) {
    c.clpc_ext_det_2_4G = mfg[37] & 1;
    c.clpc_ext_det_5Ge = (mfg[37] >> 1) & 1;
  } else if (mfg[35] == 0) {
    c.clpc_ext_det_2_4G = c.clpc_ext_det_5Ge = (t & 1) ? 1 : c.extPA5G;
  }
  if (c.extPA5G) c.clpc_bypass_dpd = 1;
  // A plain image has no finer settings, so they are reset explicitly and nothing remains from an
  // earlier load.
  if (!extended) {
    c.custom_clpc_range_select = 0;
    c.override_2G_CLPC_Mode3 = c.override_5G_CLPC_Mode3 = 0;
    c.nv_TxBBFSel9MHz = 0;
    c.scpcTempCmpEnableNV = c.clpcTempCmpEnableNV = 0;
    c.custom_rf_gain_2_4G = c.custom_rf_gain_5G = 0;
    c.clpc_3_2G_tcp_lut_initial_offset = c.clpc_3_5G_tcp_lut_initial_offset = 0;
    c.scpc_11b_vs_ofdm_offset = 0;
    c.scpc_2G_Pout_Adjust = c.scpc_5G_Pout_Adjust = 0;
    c.tsmc_pa_bias_select = c.gf_pa_bias_select = 0;
    c.override20TxBW = 1;
  } else {
    c.custom_clpc_range_select = mfg[39];
    c.override_2G_CLPC_Mode3 = (mfg[37] >> 3) & 1;
    c.override_5G_CLPC_Mode3 = (mfg[37] >> 4) & 1;
    c.nv_TxBBFSel9MHz = (mfg[37] >> 5) & 1;
    c.override20TxBW = c.nv_TxBBFSel9MHz ? 0 : 1;
    c.clpcTempCmpEnableNV = (mfg[37] >> 6) & 1;
    c.scpcTempCmpEnableNV = (mfg[37] >> 7) & 1;
    // The field is unsigned, so a negative trim wraps: code 8 is -1 and is stored, and logged, as
    // 255.
    c.custom_rf_gain_2_4G = static_cast<uint8_t>(trim(bits(mfg[32], 0, 3)));
    c.custom_rf_gain_5G = static_cast<uint8_t>(trim(bits(mfg[32], 4, 7)));
    c.clpc_3_2G_tcp_lut_initial_offset = trim(bits(mfg[33], 0, 3));
    c.clpc_3_5G_tcp_lut_initial_offset = trim(bits(mfg[33], 4, 7));
    c.scpc_11b_vs_ofdm_offset = trim(bits(mfg[34], 0, 3));
    c.scpc_2G_Pout_Adjust = static_cast<int8_t>(2 * trim(bits(mfg[34], 4, 7)));
    c.scpc_5G_Pout_Adjust = static_cast<int8_t>(2 * trim(bits(mfg[36], 0, 3)));
    c.tsmc_pa_bias_select = static_cast<uint8_t>(bits(mfg[36], 4, 6));
    // One bit wide here, against three bits in the firmware-configuration table.
    c.gf_pa_bias_select = static_cast<uint8_t>(bits(mfg[36], 7, 7));
  }
  log_common(nv);
}
