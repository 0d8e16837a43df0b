// The board's RF configuration, derived from the NV image: one flat record of
// configuration bytes `phyRfConfig` that the PHY reads everywhere, the two words of
// the production-test PHY record it fills, the PHY state byte it reads, and the RF
// transceiver's version (read once).
#pragma once

#include <cstddef>
#include <cstdint>

struct tHalMacContext;

// Fields in the PHY's record order; the calibration code reads some by byte number
// (asserted below). Bytes 29 and 31 belong to the calibration code (its 5 GHz register
// step and its platform-table skip); no NV field sets them.
struct tPhyRfConfig {
  uint8_t oneToneCal;             // 0
  uint8_t hw_sku_id;              // 1
  uint8_t isSCPC;                 // 2
  uint8_t scpcUser2G;             // 3
  uint8_t scpcUser5G;             // 4
  uint8_t extPA2G;                // 5
  uint8_t extPA5G;                // 6
  uint8_t extLNA2G;               // 7
  uint8_t extLNA5G;               // 8
  uint8_t rfDovaULTvariant;       // 9: RF-13 sub-variant
  uint8_t scpcTempCmpEnableNV;    // 10
  uint8_t clpcTempCmpEnableNV;    // 11
  uint8_t agcTuningProfileID;     // 12
  uint8_t scpcEnhancementEnable;  // 13
  uint8_t clpc_ext_coupler;       // 14
  uint8_t clpc_bypass_dpd;        // 15: 5 GHz
  uint8_t clpc_bypass_dpd_2G;     // 16
  uint8_t invert_I_or_Q;          // 17
  uint8_t scpcTempCmpActive;      // 18
  uint8_t TFuseEnableRaw;         // 19
  uint8_t tempCmpTFuseEnable;     // 20
  uint8_t tempCmpTFuseEnableCLPC; // 21
  uint8_t xcustom_rf_gain_2_4G;   // 22: overrides the 2.4 GHz TX gain code
  uint8_t xcustom_rf_gain_5G;     // 23: overrides the 5 GHz TX gain code
  uint8_t custom_rf_gain_2_4G;    // 24
  uint8_t custom_rf_gain_5G;      // 25
  uint8_t hdetcal2GEnable;        // 26
  uint8_t clpcSlopeID;            // 27
  uint8_t rfCustomizeID;          // 28
  uint8_t set5gRegEnable;         // 29
  uint8_t bypassDovaWA;           // 30
  uint8_t skipPlatformTable;      // 31
  uint8_t cbBandwidth;
  uint8_t setBandwidth;
  int8_t tx_pwr_adjust_2G;
  int8_t tx_pwr_adjust_5G_low;
  int8_t tx_pwr_adjust_5G_mid;
  int8_t tx_pwr_adjust_5G_high;
  // NV-derived bytes of the board configuration.
  uint8_t clpc_ext_det_2_4G;
  uint8_t clpc_ext_det_5Ge;
  uint8_t custom_clpc_range_select;
  uint8_t override_2G_CLPC_Mode3;
  uint8_t override_5G_CLPC_Mode3;
  uint8_t tsmc_pa_bias_select;
  uint8_t gf_pa_bias_select;
  uint8_t wlan11bTXfilterID;
  int8_t clpc_3_2G_tcp_lut_initial_offset;
  int8_t clpc_3_5G_tcp_lut_initial_offset;
  int8_t scpc_11b_vs_ofdm_offset;
  int8_t scpc_2G_Pout_Adjust;
  int8_t scpc_5G_Pout_Adjust;
  uint8_t nv_TxBBFSel9MHz;
  uint8_t override20TxBW;
  int8_t rateClassPwrOffset1;
  int8_t rateClassPwrOffset2;
  uint8_t ftmRegulatorSourceAltEval;
  // powerControlOffset, in this order.
  uint8_t scpc_2G_xdB_downAt70C;
  uint8_t scpc_2G_xdB_downAt_minus30C;
  uint8_t scpc_5G_xdB_downAt70C;
  uint8_t scpc_5G_xdB_downAt_minus30C;
  uint8_t clpc_2G_xdB_downAt70C;
  uint8_t clpc_2G_xdB_downAt_minus30C;
  uint8_t clpc_5G_xdB_downAt70C;
  uint8_t clpc_5G_xdB_downAt_minus30C;
  uint16_t tiaProfileID;
  uint16_t d_tx_settles[3];
  uint32_t scpcTempRef;
};
static_assert(offsetof(tPhyRfConfig, oneToneCal) == 0, "read by byte number");
static_assert(offsetof(tPhyRfConfig, scpcUser2G) == 3 && offsetof(tPhyRfConfig, scpcUser5G) == 4, "read by byte number");
static_assert(offsetof(tPhyRfConfig, extPA2G) == 5 && offsetof(tPhyRfConfig, extPA5G) == 6, "read by byte number");
static_assert(offsetof(tPhyRfConfig, extLNA2G) == 7 && offsetof(tPhyRfConfig, extLNA5G) == 8, "read by byte number");
static_assert(offsetof(tPhyRfConfig, rfDovaULTvariant) == 9, "read by byte number");
static_assert(offsetof(tPhyRfConfig, invert_I_or_Q) == 17, "read by byte number");
static_assert(offsetof(tPhyRfConfig, xcustom_rf_gain_2_4G) == 22 && offsetof(tPhyRfConfig, xcustom_rf_gain_5G) == 23,
              "read by byte number");
static_assert(offsetof(tPhyRfConfig, hdetcal2GEnable) == 26, "read by byte number");
static_assert(offsetof(tPhyRfConfig, set5gRegEnable) == 29, "read by byte number");
static_assert(offsetof(tPhyRfConfig, skipPlatformTable) == 31, "read by byte number");

extern tPhyRfConfig phyRfConfig;
// The TCXO words the PHY programs (27 and 255 unless the NV says otherwise).
extern uint8_t custom_tcxo_reg8;
extern uint8_t custom_tcxo_reg9;

// The production-test PHY record: the words the board configuration fills.
struct tPttPhyRecord {
  uint32_t tpc_rc_delay;  // 1150
  uint32_t th_edet_val;   // 0
};
extern tPttPhyRecord pttPhyRecord;

// The PHY's state: the byte the board configuration reads.
struct tHalPhyState {
  uint8_t powerOnCal;  // 1
};
extern tHalPhyState halPhyState;
// The production-test power mode (3 when the NV asks for the alternative regulator).
extern uint32_t halPttPowerMode;

// The RF transceiver's version: register 0xfb000010, read once and cached.
uint32_t rfGetChipVersion(void);
// Fills phyRfConfig from the NV cache: nvVersion 0 through the coupler type, any
// other through the firmware configuration and the hardware calibration values.
void pttGetRfConfig(tHalMacContext* pMac);
void pttGetConfigFromFwConfig(tHalMacContext* pMac);
void pttGetConfigFromCouplerType(tHalMacContext* pMac);
