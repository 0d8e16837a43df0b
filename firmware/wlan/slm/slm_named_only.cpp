// Entries the system names for the link manager without saying how they work; each
// does the least its callers need.
#include "slm_named_only.h"

#include "hal_context.h"
#include "hal_life.h"

// Control frames go at the rate the HAL sends management frames: a basic rate every
// peer of the BSS receives, whatever data rate adaptation settled on.
uint32_t slmRaGetCtrlRate(uint8_t) { return halGetDefaultMgmtRateIndex(halGetMacContext()); }
