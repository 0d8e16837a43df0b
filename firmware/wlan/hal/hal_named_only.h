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
// The search of a probe-response template's elements for those the firmware needs:
// the status answers the host (0: go on), `found` the search's result.
uint32_t halFW_FindIe(tHalMacContext* pMac, const uint8_t* elements, uint32_t length, uint32_t* found);
// The HAL's handling of a probe response that came in on the default-push queue (the
// caller returns the buffer to the free pool).
void halMsg_HandleProbeRsp(tHalMacContext* pMac, uint32_t bdIdx);
