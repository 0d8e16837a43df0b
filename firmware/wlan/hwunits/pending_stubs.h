// Entries of WLAN components that the hardware units call and that are not built
// yet, with their final names and signatures; each records its calls.
#pragma once

#include <cstdint>

struct tHalMacContext;

// --- PHY (PHY bring-up issue) ---------------------------------------------------------
void halPhy_ClockChangeEnter(tHalMacContext* pMac);
void halPhy_ClockChangeExit(tHalMacContext* pMac);

// --- TX power manager (TX-power issue) --------------------------------------------------
uint32_t wlanTxPwrMgr_CreateR2PTable(tHalMacContext* pMac, uint32_t a, uint32_t b, uint32_t rates, uint32_t c,
                                     uint32_t d, uint32_t e);

// --- Neighbours of the transmit engine, the rate tables and the BMU's U-APSD set-up ---------
// Link manager (SoftAP issue): the hardware slot of a virtual station; the test map
// below answers.
uint32_t ApVstaMgmt_GetVstaIdx(uint8_t staIdx, uint8_t* slot);
// Beacon rate of a BSS (PHY/TX-power issue) and the TX power manager's maximum index
// (the latter's stand-in is the HAL's, firmware/wlan/hal/pending_stubs.cpp, steered by
// `pending_halcore2_steer.max_pwr_idx`).
uint32_t halGetBeaconRateIndex(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t wlanTxPwrMgr_GetMaxTxPwrIdxForRate(tHalMacContext* pMac, uint8_t bssIdx, uint32_t rateIdx, uint8_t* powerIdx);
uint32_t halPhyGetScpcPowerForRate(tHalMacContext* pMac, uint32_t rate, uint32_t powerIdx, int8_t* dBm);
// MTU (hardware units B): beacon settings.
uint32_t halMTU_GetValidBssidCount(tHalMacContext* pMac, uint8_t* count);
uint32_t halMTU_SetMultiBssBeaconValue(tHalMacContext* pMac, uint32_t value);
uint32_t halMTU_SetBeaconCount(tHalMacContext* pMac, uint32_t count);
uint32_t halMTU_SetBeaconInterval(tHalMacContext* pMac, uint32_t interval);
// RXP (hardware units B): the VHT address-3 measure of a beamforming peer.
void halRxp_EnableVhtcbAddr3workaround(tHalMacContext* pMac, uint32_t add, uint8_t staIdx, uint8_t bssIdx);

struct pending_tpe_record {
  uint32_t vsta_lookups;
  uint8_t vsta_slot[41];    // slot + 1; 0: not mapped
  uint32_t beacon_rate;
  uint8_t valid_bssids;
  uint32_t multi_bss_value, beacon_count, beacon_interval, mtu_calls;
  uint32_t vht_addr3_calls, vht_addr3_last[4];
  uint32_t scpc_rate, scpc_power;
};
extern pending_tpe_record pending_tpe;
void pending_tpe_reset(void);

struct pending_hwunits_counts {
  uint32_t clock_change_enters, clock_change_exits;
  uint32_t r2p_creates, r2p_rates;
  uint32_t r2p_status;  // answer of the R2P build
};
extern pending_hwunits_counts pending_hwunits_calls;
