// Services the Bluetooth controller calls in its neighbours (the power manager, the
// coexistence manager, the WLAN HAL, the link manager) and its own platform entries
// whose hardware or behaviour no description gives. The latter are defined together
// in bt_named_only.cpp, each saying what it stands for, and record their calls
// in `bt_standin_calls`; the reason each stays is the comment above its marker there.
#pragma once

#include <cstdint>

#include "bt_dbg.h"
#include "bt_smdl.h"
// The radio manager's clock votes, which the link manager reaches through this header.
#include "pfal_rm_hw.h"

// --- The power manager's power-mode vote; the link manager's sleep bookkeeping that
// the power client copies into its status record ------------------------------------
// The power manager's (pm.h).
void pm_vote_power_mode(uint32_t word, uint32_t mask);
struct LLM_SleepTarget {
  uint32_t word;
  uint16_t half;
};
struct LLM_SleepRecord {
  uint16_t first, second;
  const LLM_SleepTarget* target;  // null: no sleep planned
  uint8_t flag;                   // cleared when the power manager marked the exit
};
struct LLM_SleepTableEntry {
  uint16_t value;
  uint8_t byte;
};
struct LLM_SleepState {
  LLM_SleepTableEntry table[32];
  uint8_t count;
  uint8_t lm_copy[18];
  uint8_t status;
  uint8_t pending_sleep;
  LLM_SleepRecord record;
};
extern LLM_SleepState LLM_sleepState;

// --- Coexistence notice of an HCI reset ------------------------------------------------
void CxM_BT_HciResetNotify(void);

// --- Vendor commands, link controller, voice ---------------------------------------
struct LLM_LinkRecord;
// The link controller's loopback flag, set while the host's loopback mode is local or
// remote (pfal_lc_states.cpp).
void PFAL_LC_SetLoopback(uint32_t on);
extern uint8_t PFAL_LC_loopback;
// The system services' restart request (bt_named_only.cpp).
void PFAL_SYS_RequestRestart(void);


// --- Radio manager, as the link controller uses it ----------------------------------------
// Modulation of the next packet: 0 GFSK, 1 pi/4-DQPSK, 2 8DPSK.
void PFAL_RM_HW_SetRate(uint32_t rate);
extern uint32_t pfal_rm_rate;

// --- RF manager's WLAN update, audio mailbox, the WLAN HAL's work queues -----------
void PFAL_RM_WlanUpdate(void);
extern uint8_t PFAL_RM_wlan_notify;
void PFAL_AUDIO_RegisterMailbox(void);
// The WLAN HAL's (wconn_util.h).
int WCONN_Util_PriorityMsgInit(void);
int WCONN_Util_CommandBufferInit(void);

// --- Frame interrupt: the receive path, the scheduler, the host interface's
// flow step, power control, the radio and the encryption engine ------------------
struct SLC_ActivityCtx;
struct SYS_AccessCode;
uint32_t PFAL_LC_CipherMode(uint8_t index);
// The scheduler's notice that a slave piconet's drift tracking stopped.
struct SYS_DB_PiconetRecord;
void SLC_SchedulerDriftStopped(SYS_DB_PiconetRecord* p);
void bt_hif_AclFlowStep(LLM_LinkRecord* link);
void SLC_RssiPowerStep(LLM_LinkRecord* link);
// The packet submitter (slc_acl.cpp): a packet without payload, NULL (type 0) or
// POLL (1), with the link's access code, header FLOW, LT_ADDR, TX SEQN and ARQN to
// send, counted in the transmit statistics.
void PF_TXP_SubmitPacket(LLM_LinkRecord* link, uint32_t type);
// The same with the SEQN and ARQN given (test mode, the role switch's answer).
void PF_TXP_SubmitPacket(LLM_LinkRecord* link, uint32_t type, uint32_t seqn, uint32_t arqn);
// The scheduler's sleep state (0 awake, 1 sleep planned, 2 asleep, 3 wake
// requested) and its wake request and exit from sleep (slc_scheduler.h).
extern uint8_t SLC_sleepState;
uint32_t SLC_WakeRequest(void);
uint32_t SLC_ExitSleep(void);
// Platform power state and radio configuration after power collapse.
void PFAL_SYS_PowerReinit(void);
// The power manager's hook for a client's activity (pm.h): client 1, 1 active, 0 idle.
void pm_pfal_event_hook(uint32_t client, uint32_t state);

// --- Frame scheduler and slot state machine: the parts of the link controller,
// the ACL path, AFH, role switch, test mode and voice they call -------------------
void SLC_AFH_SampleSteps(void);
// The channel the BR/EDR test mode uses (the test-mode packet context).
void SLC_SetTestModeChannel(uint8_t channel);
void SLC_ContinuationRxPayload(SLC_ActivityCtx* done);
// The coexistence manager's data plane the frame engine reports to.
#include "cxm.h"

// --- The link manager's cancel of a link's pending procedure (a role switch
// making the controller slave takes the link away from it): the procedure's
// clean-up runs under the lock and its record is cleared (llm_connmngr.cpp) -------
void LLM_procCancelPending(LLM_LinkRecord* link);

// --- The link manager's enhanced test mode (llm_eptm.h) ------------------------------------
#include "llm_eptm.h"
// --- WLAN HAL services of the radio manager -------------------------------------------------
// The WLAN channel data (the WLAN HAL's, hal_channel.h; 0 when given), the HAL's
// coexistence flag, and its debug bus: enabled, then read word by word (the last
// three in bt_named_only.cpp).
int halGetCoexChannelInfo(uint32_t* first, uint32_t* second);
uint32_t halGetCoexFlag(void);
void halDebugBusEnable(uint32_t on);
uint32_t halDebugBusRead(uint32_t index);

// The calls of the entries above that stand for what no description gives (bt_named_only.cpp).
struct bt_standin_counts {
  uint32_t debug_bus;
  uint32_t rm_wlan_update, audio_mailbox;
  uint32_t restarts;
  uint32_t rm_set_rate;
  uint32_t drift_stops;
  uint32_t acl_flow_steps, rssi_steps;
  uint32_t power_reinits;
  uint32_t afh_samples;
  uint8_t test_mode_channel;
  uint32_t continuation_payloads;
};
extern bt_standin_counts bt_standin_calls;
