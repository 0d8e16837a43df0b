// Entries of WLAN components that the hardware units call and that are not built
// yet, with their final names and signatures; each records its calls.
#pragma once

#include <cstdint>

struct tHalMacContext;


// --- Neighbours of the transmit engine, the rate tables and the BMU's U-APSD set-up ---------
// The PHY's dBm of a power index (built in firmware/wlan/phy/phy_tx_power.cpp).
uint32_t halPhyGetScpcPowerForRate(tHalMacContext* pMac, uint32_t rate, uint32_t powerIdx, int8_t* dBm);



// --- BSS fields of the receive and timing units that the BSS table entry does not
// carry yet (BSS configuration issue): the stand-ins read the records below, which
// a test fills for the BSSs it made valid through the table operations. The
// station fields, channel, flags, BSSID, self station and default keys come from
// the table itself.
struct tHalBssUnitInfo {
  uint8_t band;          // 2: 5 GHz
  uint32_t nwType;       // 1: 11b
  uint8_t edcaValid;     // the BSS carries EDCA parameters (the HAL context's block)
  uint8_t operMode;      // the operating-mode byte
  uint8_t tsfMode;       // RXP TSF mode (0 none)
  uint32_t rxpModeWord;  // the stored receive mode (the modes reach past the table's RXP-mode byte)
};
extern tHalBssUnitInfo pending_units_b_bss[2];
uint32_t halTable_GetBssUnitInfo(tHalMacContext* pMac, uint8_t bssIdx, tHalBssUnitInfo* info);
uint32_t halTable_SetBssUnitInfo(tHalMacContext* pMac, uint8_t bssIdx, const tHalBssUnitInfo* info);
void pending_units_b_reset(void);

// --- Neighbours of the receive processor and the encryption unit ----------------------
// Power save (the HAL's power-save side, hal_ps.cpp).
uint32_t halPS_SetHostBusy(tHalMacContext* pMac, uint32_t hold);
uint32_t halPS_ReleaseHostBusy(tHalMacContext* pMac, uint32_t hold);
uint8_t halPS_GetPsState(tHalMacContext* pMac);
