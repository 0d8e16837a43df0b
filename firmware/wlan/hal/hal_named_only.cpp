// Entries the system names for the HAL without saying how they work, kept here in one
// place; each carries the stand-in marker the link-time check reads and does the
// least its callers need.
#include "hal_named_only.h"

// Named as the first step of the host's probe-response template update: which elements
// the firmware needs is given nowhere, so the search finds none and lets the update go
// on (status 0).
// stand-in: halFW_FindIe
uint32_t halFW_FindIe(tHalMacContext*, const uint8_t*, uint32_t, uint32_t* found) {
  *found = 0;
  return 0;
}
// Named as where the default-push queue's probe responses go: what the HAL does with
// one is given nowhere, so the frame is only returned to the free pool by its caller.
// stand-in: halMsg_HandleProbeRsp
void halMsg_HandleProbeRsp(tHalMacContext*, uint32_t) {}
