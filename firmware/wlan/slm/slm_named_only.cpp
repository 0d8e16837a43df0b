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
// Named as the two periodic SoftAP timers the BSS add starts (the second unless bit 21 of
// the SoftAP flag word is set) and the deletion stops: what they run is given nowhere,
// so none is started (and a periodic timer of period 0, all the HAL entry holds, would
// fire at every tick).
// stand-in: ApSoftAp_StartTimer
uint32_t ApSoftAp_StartTimer(uint8_t, uint32_t, uint32_t) { return 0; }
// stand-in: ApSoftAp_StopTimer
uint32_t ApSoftAp_StopTimer(uint8_t, uint32_t) { return 0; }
// Named as a TDLS peer's virtual station, added last by the station add, updated on the
// HAL's update of the peer and removed by the station delete: no virtual station is
// described for a TDLS peer (the SoftAP's are its clients beyond the hardware
// stations), so the peer keeps its hardware queues and nothing changes.
// stand-in: ApVstaMgmt_AddTdlsVsta
uint32_t ApVstaMgmt_AddTdlsVsta(uint8_t) { return 0; }
// stand-in: ApVstaMgmt_UpdateTdlsVsta
uint32_t ApVstaMgmt_UpdateTdlsVsta(uint8_t) { return 0; }
// stand-in: ApVstaMgmt_DelTdlsVsta
uint32_t ApVstaMgmt_DelTdlsVsta(uint8_t) { return 0; }
