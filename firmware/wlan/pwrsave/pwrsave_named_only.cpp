// Entries the link manager calls by name whose working the system leaves open; each
// does the least that its callers' use needs.
#include "pwrsave_adu_table.h"
#include "pwrsave_route.h"
#include "pwrsave_timer.h"
#include "pwrsave_txptrn.h"

// The first TBTT after the TSF on the grid of the peer's beacon timestamps.
uint64_t PwrSave_CalcNextTbtt(uint64_t lastBeaconTimestamp, uint64_t tsf, uint32_t beaconIntervalTu) {
  const uint64_t bi = uint64_t{beaconIntervalTu} * 1024u;
  if (!bi) return tsf;
  if (tsf < lastBeaconTimestamp) return lastBeaconTimestamp;
  return lastBeaconTimestamp + ((tsf - lastBeaconTimestamp) / bi + 1) * bi;
}

// The P2P wake timer: a DAL timer armed for `durationUs`; the callback stops it, so it
// fires once. A timer still running is re-armed with the new duration and callback.
void PwrSave_StartWakeTimer(PwrSaveDalTimer* t, uint32_t durationUs, void (*callback)(void*), void* arg) {
  if (!t) return;
  if (t->bStarted) PwrSave_NtbttTimerUnregister(t);
  CorexDalPeriodicTimer_Start(t, durationUs, 0, 0, 0, callback, arg);
}

// Adding a BSS runs its TX-pattern set-up, which nothing describes: a BSS's pattern
// timing is filled when the host adds a pattern.
// Read: the link-manager BSS record and the periodic TX-pattern descriptions; none gives a body.
// stand-in: PwrSave_TxPtrnBssInit
uint32_t PwrSave_TxPtrnBssInit(uint8_t) { return 0; }
// The dynamic offload turns "the routing-offload helper" off and on with the data
// path; the routing offload keeps no switch of its own (its table's active flag is
// the host's): nothing changes.
// Read: the link-manager interface summary, the dynamic offload, the receive routing and the route-offload descriptions; none gives a body.
// stand-in: PwrSave_SetRoutingOffload
uint32_t PwrSave_SetRoutingOffload(uint32_t) { return 0; }
