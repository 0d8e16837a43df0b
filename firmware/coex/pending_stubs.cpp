// Minimal bodies of the LTE side until its component lands: each records its
// call; LTE messages and decoded modem messages change nothing and the LTE interval ends without a next one.
#include "cxm_interval.h"
#include "cxm_lte_link.h"
#include "cxm_pending_stubs.h"
#include "cxm_state.h"

CxM_PendingCalls cxm_pending_calls;

uint32_t CxM_CP_ProcLteMessage(const uint32_t*) { return ++cxm_pending_calls.lte_messages, 0; }
void CxM_LTE_PostMessageHooks(void) { ++cxm_pending_calls.lte_hooks; }
void CxM_LTE_FrameTimingHandler(const lte_ml1_cxm_frame_timing_ind_msg*) { ++cxm_pending_calls.frame_timings; }
void CxM_LTE_NotifyEventHandler(const lte_ml1_cxm_notify_event_ind_msg*) { ++cxm_pending_calls.notify_events; }
void CxM_MSG_LTE2CP_ReadResp(const lte_ml1_cxm_read_resp_type*) { ++cxm_pending_calls.read_responses; }
// The registration makes no client calls yet: the task only keeps the
// in-progress rule (set by the trigger, cleared here at its end).
void hxp_client_register_thread(uint32_t) { CxM_HXP_Client_RegisterDone(); }
void CxM_INTERVAL_lte_wlan_grant_hlr(uint32_t) { ++cxm_pending_calls.lte_grant_hlr; }
