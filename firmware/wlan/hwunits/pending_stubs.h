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
// Beacon rate of a BSS (PHY/TX-power issue) and the TX power manager's maximum index.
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
// Station and BSS tables (table issue): 7 when the BSS has no self station; the
// operating flags word (16 for an invalid BSS).
uint32_t halTable_GetBssSelfStaIdxForBss(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* staIdx);
uint32_t halTable_GetBssOperFlags(tHalMacContext* pMac, uint8_t bssIdx, uint32_t* flags);
// The station's type and BSS (7 for an invalid station) and the BSS record.
uint32_t halTable_GetStaType(tHalMacContext* pMac, uint8_t staIdx, uint8_t* type);
uint32_t halTable_GetBssIndexForSta(tHalMacContext* pMac, uint8_t* bssIdx, uint8_t staIdx);
void* halBssTableGetBssInfo(uint8_t bssIdx);
// Where the buffer manager's U-APSD set-up reads the BSS record.
constexpr uint32_t HAL_BSS_PS_FLAG_BYTE = 44;
constexpr uint32_t HAL_BSS_PS_CFG_WORD = 3012;

struct pending_tpe_record {
  uint32_t vsta_lookups;
  uint8_t vsta_slot[41];    // slot + 1; 0: not mapped
  uint8_t bss_self_sta[2];  // station + 1; 0: none
  uint32_t bss_oper_flags[2];
  uint32_t beacon_rate, max_power_idx;
  uint8_t valid_bssids;
  uint32_t multi_bss_value, beacon_count, beacon_interval, mtu_calls;
  uint32_t vht_addr3_calls, vht_addr3_last[4];
  uint32_t scpc_rate, scpc_power;
  uint8_t sta_type[41], sta_bss[41];  // bss + 1; 0: none
  uint8_t bss_record[2][4 * (HAL_BSS_PS_CFG_WORD + 1)];
};
extern pending_tpe_record pending_tpe;
void pending_tpe_reset(void);

struct pending_hwunits_counts {
  uint32_t clock_change_enters, clock_change_exits;
  uint32_t r2p_creates, r2p_rates;
  uint32_t r2p_status;  // answer of the R2P build
};
extern pending_hwunits_counts pending_hwunits_calls;
