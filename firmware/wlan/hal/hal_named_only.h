// Entries of the HAL that the system names for power save and the link manager
// without saying how they work (hal_named_only.cpp).
#pragma once

#include <cstdint>

struct tHalMacContext;

// The HAL's restore of its state from the two context words the low-power image
// carried through its record.
void halRestoreLowPowerWords(tHalMacContext* pMac);
// The two platform clock registers the HAL provides, written before a BMPS collapse.
void halPlatformClkRegsWrite(uint32_t first, uint32_t second);
// The HAL configuration's TPE coexistence word for coexistence modes other than 1 and 7.
uint32_t halCfg_GetTpeCoexDefault(void);
