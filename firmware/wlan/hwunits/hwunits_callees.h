// Declarations of the neighbours the hardware units call (the PHY and the HAL
// power-save side); no stand-in is defined here.
#pragma once

#include <cstdint>

struct tHalMacContext;


// --- Neighbours of the transmit engine, the rate tables and the BMU's U-APSD set-up ---------
// The PHY's dBm of a power index (built in firmware/wlan/phy/phy_tx_power.cpp).
uint32_t halPhyGetScpcPowerForRate(tHalMacContext* pMac, uint32_t rate, uint32_t powerIdx, int8_t* dBm);



// --- Neighbours of the receive processor and the encryption unit ----------------------
// Power save (the HAL's power-save side, hal_ps.cpp).
uint32_t halPS_SetHostBusy(tHalMacContext* pMac, uint32_t hold);
uint32_t halPS_ReleaseHostBusy(tHalMacContext* pMac, uint32_t hold);
uint8_t halPS_GetPsState(tHalMacContext* pMac);
