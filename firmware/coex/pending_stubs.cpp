// Minimal bodies of the interval scheduler, the multi-channel handling and the
// LTE side until their components land: each records its call; the interval
// state reads 0 and LTE messages change nothing.
#include "cxm_pending_stubs.h"

#include "cxm_state.h"

CxM_IntervalInfo CxM_IntervalRecord;
CxM_PendingCalls cxm_pending_calls;

void CXM_INTERVAL_Init(uint8_t btc) {
  ++cxm_pending_calls.interval_start;
  cxm_pending_calls.last_started = btc;
}
void CXM_INTERVAL_Stop(void) { ++cxm_pending_calls.interval_stop; }
void CxM_INTERVAL_Reschedule(void) { ++cxm_pending_calls.reschedule; }
void CxM_INTERVAL_SetDurations(uint32_t selector) {
  ++cxm_pending_calls.set_durations;
  cxm_pending_calls.last_selector = selector;
}
void CxM_INTERVAL_setup(const CxM_IntervalDescriptor*, uint32_t) { ++cxm_pending_calls.setup; }
uint32_t CxM_INTERVAL_ScoBlankingThreshold(uint32_t duration_us) { return duration_us; }
void CxM_INTERVAL_PowerOff(void) { ++cxm_pending_calls.power_off; }
void CxM_INTERVAL_Resume(uint8_t) { ++cxm_pending_calls.resume; }
void CxM_INTERVAL_StopEarlyReleaseHandlers(void) { ++cxm_pending_calls.early_release_stops; }

void CxM_MCC_Start(void) { ++cxm_pending_calls.mcc_start; }
void CxM_MCC_Stop(void) { ++cxm_pending_calls.mcc_stop; }
void CxM_MCC_Set3Wire(uint32_t) { ++cxm_pending_calls.mcc_3wire; }
void CxM_MCC_HandlePhase(uint32_t) { ++cxm_pending_calls.mcc_phase; }
void CxM_DP_wlanMccRestart(void) { ++cxm_pending_calls.mcc_restart; }

uint32_t CxM_CP_ProcLteMessage(const uint32_t*) { return ++cxm_pending_calls.lte_messages, 0; }
void CxM_LTE_PostMessageHooks(void) { ++cxm_pending_calls.lte_hooks; }
void lte_ml1_cxm_hxp_decode_header(const uint8_t*, uint32_t length) {
  ++cxm_pending_calls.decoded_packets;
  cxm_pending_calls.decoded_bytes += length;
}
// The registration makes no client calls yet: the task only keeps the
// in-progress rule (set by the trigger, cleared here at its end).
void hxp_client_register_thread(uint32_t) { CxM_HXP_Client_RegisterDone(); }
