// The controller's entries that a description names without giving their hardware
// or behaviour, kept here in one place: each says what it stands for, carries the
// stand-in marker the link-time check reads, and records its calls in
// bt_standin_calls. The reason each stays is the comment above its marker (the
// Bluetooth README lists the names by group).
#include "bt_services.h"

bt_standin_counts bt_standin_calls;

// The audio command mailbox belongs to the FM library, which sits above the
// controller: its registration (the mailbox, the ten queue nodes, the interrupt)
// runs in the FM start-up (AudioMailbox_Start). Bluetooth's own start-up step
// only records that it came.
// stand-in: PFAL_AUDIO_RegisterMailbox
void PFAL_AUDIO_RegisterMailbox(void) { ++bt_standin_calls.audio_mailbox; }

// The host interface's ACL flow step for a link at each frame end: not described
// beyond its name; the controller-to-host flow control runs in the receive path.
// stand-in: bt_hif_AclFlowStep
void bt_hif_AclFlowStep(LLM_LinkRecord*) { ++bt_standin_calls.acl_flow_steps; }

// The cipher-mode byte of an encrypted link for register 0x048, from the link
// controller's cipher-mode table by the link's mode index: the table's contents are
// not given and nothing sets a link's index, so the byte is the index itself (0).
// stand-in: PFAL_LC_CipherMode
uint32_t PFAL_LC_CipherMode(uint8_t index) { return index; }

// The early hand-over of a multi-slot payload at the continuation's last slot. The
// receive judgement (SEQN, CRC, MIC) and the delivery run at the frame's end in the
// receive-post callback, so this step only records that such a payload was there:
// taking it here as well would hand it to the host before it is judged.
// stand-in: SLC_ContinuationRxPayload
void SLC_ContinuationRxPayload(SLC_ActivityCtx*) { ++bt_standin_calls.continuation_payloads; }

// The radio's modulation for the next packet (0 GFSK, 1 pi/4-DQPSK, 2 8DPSK): the
// radio register that takes it is not given, so the setting is kept here, where the
// tests read it.
uint32_t pfal_rm_rate;
// stand-in: PFAL_RM_HW_SetRate
void PFAL_RM_HW_SetRate(uint32_t rate) {
  ++bt_standin_calls.rm_set_rate;
  pfal_rm_rate = rate;
}

// The RF manager's WLAN update after a WLAN notification, and the flag that asks for
// it: neither what the update does nor who sets the flag is described.
// The flag: nothing described sets it.
// stand-in: PFAL_RM_wlan_notify
uint8_t PFAL_RM_wlan_notify;
// The update: what it does is not described; the call is recorded.
// stand-in: PFAL_RM_WlanUpdate
void PFAL_RM_WlanUpdate(void) { ++bt_standin_calls.rm_wlan_update; }

// The WLAN HAL's coexistence flag that gates the chip fix-ups, and its debug bus of
// 255 words that the configuration sequence snapshots: the WLAN HAL's services do not
// include them, so the flag reads 0 (no fix-ups) and the bus reads its word index.
// Not a WLAN HAL service: 0, no chip fix-ups.
// stand-in: halGetCoexFlag
uint32_t halGetCoexFlag(void) { return 0; }
// Not a WLAN HAL service: the switch is recorded.
// stand-in: halDebugBusEnable
void halDebugBusEnable(uint32_t on) { bt_standin_calls.debug_bus = on; }
// Not a WLAN HAL service: word i reads i.
// stand-in: halDebugBusRead
uint32_t halDebugBusRead(uint32_t index) { return index; }

// The link manager's sleep bookkeeping that the power client copies into its status
// record; the link manager's sleep planning that would fill it is not described.
// stand-in: LLM_sleepState
LLM_SleepState LLM_sleepState;

// The firmware restart the vendor debug command asks for after recording its crash
// reason: the system services' restart itself is not described, so the request is
// only recorded.
// stand-in: PFAL_SYS_RequestRestart
void PFAL_SYS_RequestRestart(void) { ++bt_standin_calls.restarts; }

// The platform's power-management state after power collapse: which state is
// re-initialised is not described; the call is recorded.
// stand-in: PFAL_SYS_PowerReinit
void PFAL_SYS_PowerReinit(void) { ++bt_standin_calls.power_reinits; }

// The AFH sample steps that the master frame start and the slave transmit wait run
// during an assessment window or the voice override: the assessment's steps are
// descriptor 30's callbacks (program, start, collect), which run in the window's own
// slots; no function or order is named for these two states, collecting here again
// would count each window twice, and nothing described sets the voice override.
// stand-in: SLC_AFH_SampleSteps
void SLC_AFH_SampleSteps(void) { ++bt_standin_calls.afh_samples; }

// RSSI-driven power control at the frame end: when a sample is fresh, when a power
// step is due and what the link manager's event 24 then does are not described; the
// link manager's own power control keeps the peer inside the golden range.
// stand-in: SLC_RssiPowerStep
void SLC_RssiPowerStep(LLM_LinkRecord*) { ++bt_standin_calls.rssi_steps; }

// The scheduler's notice that a slave piconet's drift tracking stopped: what the
// scheduler does with it is not described; the notice is recorded.
// stand-in: SLC_SchedulerDriftStopped
void SLC_SchedulerDriftStopped(SYS_DB_PiconetRecord*) { ++bt_standin_calls.drift_stops; }

// The channel the BR/EDR test mode uses, handed over by the link manager: no
// description says which of the test-mode context's frequencies it sets or who
// reads it, so it is recorded.
// stand-in: SLC_SetTestModeChannel
void SLC_SetTestModeChannel(uint8_t channel) { bt_standin_calls.test_mode_channel = channel; }
