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

// The production-test PHY record, shared by the PHY and production test (its byte
// layout is what production-test messages read). The board configuration fills
// tpc_rc_delay and th_edet_val.
struct tPttPhyRecord {
  uint8_t wakeFlag;  // 1 while the wake-up restore runs
  uint8_t reserved0[11];
  uint16_t tpc_rc_delay;  // 1150
  uint16_t th_edet_val;   // 0: no detection threshold
  uint8_t txSettings[8];  // production test's TX-settings snapshot
  uint32_t clpcdpd_ofdmOffsetIdx;  // 29
  uint32_t clpcdpd_11bOffsetIdx;   // 29
  // Chain-control registers saved around sleep: 0xfb000044, 0xfb000120,
  // 0xfb000124 and the RF address table's slot-8 register.
  uint32_t saved044, saved120, saved124, savedExtra;
  uint32_t wakeCount;  // wake-up restores so far
  uint8_t reserved1[36];
  int32_t tone[32][2];  // the 32-sample calibration tone {I, Q}
};
static_assert(offsetof(tPttPhyRecord, tpc_rc_delay) == 12 && offsetof(tPttPhyRecord, th_edet_val) == 14,
              "production-test layout");
static_assert(offsetof(tPttPhyRecord, clpcdpd_ofdmOffsetIdx) == 24 && offsetof(tPttPhyRecord, saved044) == 32,
              "production-test layout");
static_assert(offsetof(tPttPhyRecord, wakeCount) == 48 && offsetof(tPttPhyRecord, tone) == 88,
              "production-test layout");
extern tPttPhyRecord pttPhyRecord;

// The PHY's state (the board configuration reads powerOnCal).
struct tHalPhyState {
  uint8_t powerOnCal;      // 1: the next start runs the power-on calibration
  uint8_t fastCal;         // later normal-driver starts set it
  uint8_t useCacheValues;  // likewise
  uint8_t setChannelBusy;  // 1 while halphy_SetChannel runs
  uint8_t curChannel, curCalFlag;    // the last halphy_SetChannel request (9, 2 at boot)
  uint8_t prevChannel, prevCalFlag;  // the one before it (9, 2)
  uint8_t driverType;      // low byte of gDriverType, copied at start
  uint32_t platformHandle; // the chip-information device, attached on first use
  uint32_t curCbState, prevCbState;
};
extern tHalPhyState halPhyState;
// The production-test power mode (3 when the NV asks for the alternative regulator).
extern uint32_t halPttPowerMode;

// The RF transceiver's version from register 0xfb000010, read once and cached:
// 13 when bit 14 is set (sub-variant 0) or bit 12 or 15 (sub-variant = bits 3..0,
// kept in rfDovaULTvariant), else bits 11..8. The foundry bit is bit 12.
uint32_t rfGetChipVersion(void);
uint32_t rfGetFoundryBit(void);
// Fills phyRfConfig from the NV cache: nvVersion 0 through the coupler type, any
// other through the firmware configuration and the hardware calibration values.
void pttGetRfConfig(tHalMacContext* pMac);
void pttGetConfigFromFwConfig(tHalMacContext* pMac);
void pttGetConfigFromCouplerType(tHalMacContext* pMac);
