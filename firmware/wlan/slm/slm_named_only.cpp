// Entries the system names for the link manager without saying how they work; each
// does the least its callers need.
#include "slm_named_only.h"

#include "hal_context.h"
#include "hal_life.h"

// Control frames go at the rate the HAL sends management frames: a basic rate every
// peer of the BSS receives, whatever data rate adaptation settled on.
uint32_t slmRaGetCtrlRate(uint8_t) { return halGetDefaultMgmtRateIndex(halGetMacContext()); }
// The HAL's news that the self station exists goes to the callback the link manager
// registered for it; no part of the link manager registers one, so there is nothing
// to tell.
void slmSelfStaAdded(void) {}
// A TDLS peer's key was installed: the TDLS code keeps no key state of its own (its
// peers' frames are protected by the HAL's station entry), so nothing changes.
void slmTdlsKeySet(uint8_t) {}
// The start-up's SLM utility service of the transmit state, named in the init order
// between the interrupt services and the RXP interrupts; nothing says what state it
// resets, so it does nothing.
// stand-in: slmUtilTxState_Reset
uint32_t slmUtilTxState_Reset(void) { return 0; }
