// Temporary versions of the services the Bluetooth controller calls before their
// components land, grouped by the component that replaces them.
#include "bt_pending_stubs.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "sys_db.h"
#include "slc_coex.h"

#include "bt_buf.h"
#include "hif_server.h"
#include "bt_llm.h"
#include "msg_const.h"

bt_pending_counts bt_pending_calls;

// --- The link manager's sleep bookkeeping ----------------------------------------------
LLM_SleepState LLM_sleepState;

// --- Vendor commands, link controller, voice ---------------------------------------
void PFAL_LC_SetLoopback(uint32_t on) { bt_pending_calls.lc_loopback = on; }
void PFAL_SYS_RequestRestart(void) { ++bt_pending_calls.restarts; }

// --- Radio manager, as the link controller uses it ----------------------------------------
uint32_t pfal_rm_rate;
void PFAL_RM_HW_SetRate(uint32_t rate) {
  ++bt_pending_calls.rm_set_rate;
  pfal_rm_rate = rate;
}

// --- RF manager's WLAN update, audio mailbox ---
uint8_t PFAL_RM_wlan_notify;
void PFAL_RM_WlanUpdate(void) { ++bt_pending_calls.rm_wlan_update; }
void PFAL_AUDIO_RegisterMailbox(void) { ++bt_pending_calls.audio_mailbox; }

// --- Subsystem-4 work queues: weak, so the WLAN transport's definitions win -----------
__attribute__((weak)) int WCONN_Util_PriorityMsgInit(void) {
  return ++bt_pending_calls.wq_prio_init, 0;
}
__attribute__((weak)) int WCONN_Util_CommandBufferInit(void) {
  return ++bt_pending_calls.wq_cmd_init, 0;
}

// --- Frame interrupt ----------------------------------------------------------------------
uint32_t PFAL_LC_CipherMode(uint8_t index) { return index; }
void SLC_SchedulerDriftStopped(SYS_DB_PiconetRecord*) { ++bt_pending_calls.drift_stops; }
void bt_hif_AclFlowStep(LLM_LinkRecord*) { ++bt_pending_calls.acl_flow_steps; }
void SLC_RssiPowerStep(LLM_LinkRecord*) { ++bt_pending_calls.rssi_steps; }
void PF_TXP_SubmitPacket(LLM_LinkRecord* link, uint32_t type, uint32_t seqn, uint32_t arqn) {
  ++bt_pending_calls.null_poll_submits;
  if (!link || !link->piconet) return;
  const uint8_t* code = link->piconet->access_code.sync_word;
  for (uint32_t i = 0; i < 8; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i, code[i]);
  pfal_xm_out(BB_XM_TX_GATHER, pfal_bb_gather_entry(8, BB_XM_ACCESS_CODE));
  pfal_xm_out(BB_XM_TX_GATHER + 4, 0);
  PFAL_LC_ProgramTxPacket(type, 1, link->lt_addr, seqn, arqn);
}
void PFAL_SYS_PowerReinit(void) { ++bt_pending_calls.power_reinits; }
void PFAL_SYS_PowerClientActive(uint32_t active) { bt_pending_calls.power_active = active; }

// --- Frame scheduler and slot state machine ---------------------------------------------
void SLC_AFH_SampleSteps(void) { ++bt_pending_calls.afh_samples; }
void LLM_procCancelPending(LLM_LinkRecord*) { ++bt_pending_calls.proc_cancels; }
void SLC_SetTestModeChannel(uint8_t channel) { bt_pending_calls.test_mode_channel = channel; }
void SLC_ContinuationRxPayload(SLC_ActivityCtx*) { ++bt_pending_calls.continuation_payloads; }

// --- WLAN HAL services of the radio manager: the channel data (weak, so that the
// WLAN HAL's or another stand-in's definition wins), its coexistence flag and its
// debug bus ----------------------------------------------------------------------------------
__attribute__((weak)) int halGetCoexChannelInfo(uint32_t* first, uint32_t* second) {
  *first = *second = 0;
  return 1;
}
uint32_t halGetCoexFlag(void) { return 0; }
void halDebugBusEnable(uint32_t on) { bt_pending_calls.debug_bus = on; }
uint32_t halDebugBusRead(uint32_t index) { return index; }
