// Entries of the HAL that the system names without saying how they work; each does
// the least its callers need (the HAL README lists them with their reasons).
#include "hal_named_only.h"

// The low-power image's exit hands back two HAL context words, but which HAL state
// they hold is given nowhere: the HAL restores nothing from them.
// stand-in: halRestoreLowPowerWords
void halRestoreLowPowerWords(tHalMacContext*) {}
// The BMPS power-down writes 1 and 15 to two platform clock registers whose addresses
// the platform never gives: nothing is written.
// stand-in: halPlatformClkRegsWrite
void halPlatformClkRegsWrite(uint32_t, uint32_t) {}
// The TPE coexistence value outside modes 1 and 7 is "the HAL configuration's default
// word", which no configuration item or start-up value fills: 0, no coexistence
// hold-off in the TPE.
// stand-in: halCfg_GetTpeCoexDefault
uint32_t halCfg_GetTpeCoexDefault(void) { return 0; }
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

