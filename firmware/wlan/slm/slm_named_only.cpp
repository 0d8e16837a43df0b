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

// Slot 8 of the coexistence scheme's operations must answer 1 for a missed beacon to
// count, but no scheme defines the slot: every missed beacon counts.
// Read: the link-manager interface summary, the coexistence state and manager-interface descriptions and the BMPS beacon-miss test; none gives a body.
// stand-in: slmCoexBcnMissCheck
uint32_t slmCoexBcnMissCheck(uint8_t) { return 1; }
// The BSS add clears the BSS's word in "the coexistence NoA table", which no
// coexistence description keeps (the sessions' NoA records are the mode code's):
// there is no word to clear.
// Read: the link-manager BSS record and the coexistence state descriptions; none gives a body.
// stand-in: slmCoexClearNoaEntry
uint32_t slmCoexClearNoaEntry(uint8_t) { return 0; }
// A SoftAP or group owner's start gives the coexistence manager's TBTT interface
// three words, but the manager offers no entry that takes them: nothing is told.
// Read: the link-manager BSS record and the coexistence manager-interface descriptions; none gives a body.
// stand-in: slmCoexTbttUpdate
uint32_t slmCoexTbttUpdate(uint32_t, uint32_t, uint32_t) { return 0; }
// The PM frames read a "BSS-coexistence flag byte" of the HAL BSS entry that the
// entry does not carry: 0, the frames of every BSS are treated alike.
// Read: the PM-frame sender and the HAL interface summary; none gives a body.
// stand-in: slmPmBssCoexFlag
uint8_t slmPmBssCoexFlag(uint8_t) { return 0; }
// MCC keeps no mode byte of its own: 0, the PM1 backoff workaround uses contention
// window 16.
// Read: the link-manager interface summary, the MCC context and the PM-frame sender; none gives a body.
// stand-in: mcc_GetMode
uint32_t mcc_GetMode(void) { return 0; }
// Named as the two periodic SoftAP timers the BSS add starts (the second unless bit 21 of
// the SoftAP flag word is set) and the deletion stops: what they run is given nowhere,
// so none is started (and a periodic timer of period 0, all the HAL entry holds, would
// fire at every tick).
// Read: the link-manager BSS record, the SoftAP beacon clean-up ("periodic", no period or timer named) and the corex timer descriptions; none gives a body.
// stand-in: ApSoftAp_StartTimer
uint32_t ApSoftAp_StartTimer(uint8_t, uint32_t, uint32_t) { return 0; }
// stand-in: ApSoftAp_StopTimer
uint32_t ApSoftAp_StopTimer(uint8_t, uint32_t) { return 0; }
// Named as a TDLS peer's virtual station, added last by the station add, updated on the
// HAL's update of the peer and removed by the station delete: no virtual station is
// described for a TDLS peer (the SoftAP's are its clients beyond the hardware
// stations), so the peer keeps its hardware queues and nothing changes.
// Read: the link-manager BSS and station records, the SoftAP virtual-station and the TDLS descriptions; none gives a body.
// stand-in: ApVstaMgmt_AddTdlsVsta
uint32_t ApVstaMgmt_AddTdlsVsta(uint8_t) { return 0; }
// stand-in: ApVstaMgmt_UpdateTdlsVsta
uint32_t ApVstaMgmt_UpdateTdlsVsta(uint8_t) { return 0; }
// stand-in: ApVstaMgmt_DelTdlsVsta
uint32_t ApVstaMgmt_DelTdlsVsta(uint8_t) { return 0; }
// The MCC policy maker's debug entry "inject channel switch" (slot, a2) is named with the
// other debug entries and given no contents: no switch is injected.
// Read: the link-manager interface summary, the dump commands and the MCC policy maker; none gives a body.
// stand-in: mcc_PolicyMakerInjectChannelSwitch
void mcc_PolicyMakerInjectChannelSwitch(uint8_t, uint32_t) {}
// The start-up's SLM utility service of the transmit state, named in the init order
// between the interrupt services and the RXP interrupts; nothing says what state it
// resets, so it does nothing.
// Read: the link-manager interface summary and the SLM start-up order; none gives a body.
// stand-in: slmUtilTxState_Reset
uint32_t slmUtilTxState_Reset(void) { return 0; }
