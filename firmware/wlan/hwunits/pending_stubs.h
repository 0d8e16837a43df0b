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

struct pending_hwunits_counts {
  uint32_t clock_change_enters, clock_change_exits;
  uint32_t r2p_creates, r2p_rates;
  uint32_t r2p_status;  // answer of the R2P build
};
extern pending_hwunits_counts pending_hwunits_calls;
