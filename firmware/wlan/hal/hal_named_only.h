// Entries the system names for the HAL without saying how they work
// (hal_named_only.cpp).
#pragma once

#include <cstdint>

struct tHalMacContext;

// The search of a probe-response template's elements for those the firmware needs:
// the status answers the host (0: go on), `found` the search's result.
uint32_t halFW_FindIe(tHalMacContext* pMac, const uint8_t* elements, uint32_t length, uint32_t* found);
// The HAL's handling of a probe response that came in on the default-push queue (the
// caller returns the buffer to the free pool).
void halMsg_HandleProbeRsp(tHalMacContext* pMac, uint32_t bdIdx);
