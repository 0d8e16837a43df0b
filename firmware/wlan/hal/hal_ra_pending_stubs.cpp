// Temporary versions of rate adaptation's and the transmit-power messages' callees
// (see hal_ra_pending_stubs.h).
#include "hal_ra_pending_stubs.h"

pending_ra_record pending_ra_calls;
pending_ra_controls pending_ra_steer = {0, 0, 0, 0, 10, false, 0};
volatile uint32_t gWlanSubsysShutdown;

uint32_t wlanTxPwrMgr_SetConstraintGlobal(tHalMacContext*, uint32_t kind, int8_t dBm) {
  ++pending_ra_calls.global_constraints;
  if (kind >= 6) return 6;
  pending_ra_calls.global_dBm[kind] = dBm;
  return 0;
}
uint32_t wlanTxPwrMgr_ApplyConstraintsToAll(tHalMacContext*) {
  ++pending_ra_calls.applies_to_all;
  return pending_ra_steer.apply_all_status;
}
uint32_t halPhy_TxPowerMwToIndex(tHalMacContext*, uint32_t mW, uint8_t* index) {
  ++pending_ra_calls.mw_to_index_calls;
  pending_ra_calls.last_mw = mW;
  *index = pending_ra_steer.mw_index;
  return pending_ra_steer.mw_to_index_status;
}
uint32_t halPhy_TxPowerIndexToMw(tHalMacContext*, uint8_t index, uint32_t* mW) {
  ++pending_ra_calls.index_to_mw_calls;
  pending_ra_calls.last_index = index;
  *mW = index * pending_ra_steer.mw_per_index;
  return pending_ra_steer.index_to_mw_status;
}
bool ra_PhyTempCompFlagsSet(void) { return pending_ra_steer.temp_comp_flags; }
uint32_t slmCreateRmcastAckTemplate(uint8_t xmitterStaIdx, uint8_t rateSelector, uint8_t slot) {
  ++pending_ra_calls.ack_templates;
  const uint32_t a[3] = {xmitterStaIdx, rateSelector, slot};
  for (int i = 0; i < 3; ++i) pending_ra_calls.ack_template[i] = a[i];
  return pending_ra_steer.ack_template_status;
}
