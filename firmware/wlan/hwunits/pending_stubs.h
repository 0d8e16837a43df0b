// Entries of WLAN components that the hardware units call and that are not built
// yet, with their final names and signatures; each records its calls.
#pragma once

#include <cstdint>

struct tHalMacContext;

// --- PHY (PHY bring-up issue) ---------------------------------------------------------
void halPhy_ClockChangeEnter(tHalMacContext* pMac);
void halPhy_ClockChangeExit(tHalMacContext* pMac);

struct pending_hwunits_counts {
  uint32_t clock_change_enters, clock_change_exits;
};
extern pending_hwunits_counts pending_hwunits_calls;
