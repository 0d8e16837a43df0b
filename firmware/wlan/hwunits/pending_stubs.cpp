// Temporary versions of the entries in pending_stubs.h.
#include "pending_stubs.h"


pending_hwunits_counts pending_hwunits_calls;

void halPhy_ClockChangeEnter(tHalMacContext*) { ++pending_hwunits_calls.clock_change_enters; }
void halPhy_ClockChangeExit(tHalMacContext*) { ++pending_hwunits_calls.clock_change_exits; }
uint32_t wlanTxPwrMgr_CreateR2PTable(tHalMacContext*, uint32_t, uint32_t, uint32_t rates, uint32_t, uint32_t, uint32_t) {
  ++pending_hwunits_calls.r2p_creates;
  pending_hwunits_calls.r2p_rates = rates;
  return pending_hwunits_calls.r2p_status;
}

// --- Transmit engine's neighbours -----------------------------------------------------------

pending_tpe_record pending_tpe;

void pending_tpe_reset(void) { pending_tpe = pending_tpe_record{}; }

uint32_t ApVstaMgmt_GetVstaIdx(uint8_t staIdx, uint8_t* slot) {
  ++pending_tpe.vsta_lookups;
  if (staIdx >= sizeof pending_tpe.vsta_slot || pending_tpe.vsta_slot[staIdx] == 0) return 0;
  *slot = static_cast<uint8_t>(pending_tpe.vsta_slot[staIdx] - 1);
  return 1;
}
uint32_t halGetBeaconRateIndex(tHalMacContext*, uint8_t) { return pending_tpe.beacon_rate; }
uint32_t halPhyGetScpcPowerForRate(tHalMacContext*, uint32_t rate, uint32_t powerIdx, int8_t* dBm) {
  pending_tpe.scpc_rate = rate;
  pending_tpe.scpc_power = powerIdx;
  *dBm = static_cast<int8_t>(powerIdx);  // the index as dBm
  return 0;
}
uint32_t halMTU_GetValidBssidCount(tHalMacContext*, uint8_t* count) {
  ++pending_tpe.mtu_calls;
  *count = pending_tpe.valid_bssids;
  return 0;
}
uint32_t halMTU_SetMultiBssBeaconValue(tHalMacContext*, uint32_t value) {
  ++pending_tpe.mtu_calls;
  pending_tpe.multi_bss_value = value;
  return 0;
}
uint32_t halMTU_SetBeaconCount(tHalMacContext*, uint32_t count) {
  ++pending_tpe.mtu_calls;
  pending_tpe.beacon_count = count;
  return 0;
}
uint32_t halMTU_SetBeaconInterval(tHalMacContext*, uint32_t interval) {
  ++pending_tpe.mtu_calls;
  pending_tpe.beacon_interval = interval;
  return 0;
}
void halRxp_EnableVhtcbAddr3workaround(tHalMacContext*, uint32_t add, uint8_t staIdx, uint8_t bssIdx) {
  ++pending_tpe.vht_addr3_calls;
  pending_tpe.vht_addr3_last[0] = add;
  pending_tpe.vht_addr3_last[1] = staIdx;
  pending_tpe.vht_addr3_last[2] = bssIdx;
}
