// The link controller's slot state machine: one current state handler, called
// by the baseband interrupt for every pending event, turns ticks, receive-window
// ends and transmission ends into the steps of a frame; the chain dispatcher
// picks the chain of the next activity's mode. Also the coexistence signalling
// words, the state and skip traces and the SCO/eSCO statistics.
#pragma once

#include <cstdint>

#include "pfal_lc.h"

struct PFAL_LC_StateCtx {
  uint32_t pending_word;  // a value for register 0x164 prepared for a later write
  uint8_t scan_flags;     // bit 0 extended inquiry response follows, bit 1 test transmission
  uint8_t pending_flag;   // a master receive word was prepared
  uint8_t retry_count;
  uint8_t event_end_request;
  uint8_t slave_commit;
  uint16_t scan_word;
  uint16_t le_deny_pending;
  PFAL_LC_StateHandler state;
  uint32_t saved_0c0, saved_1e4;
};
extern PFAL_LC_StateCtx PFAL_LC_state;
// Slots still to run in the current exchange; -1 while no count runs.
extern int16_t PFAL_LC_remainingSlots;
extern uint8_t PFAL_LC_coexMode;       // 1: the words carry no priority where the rule says so
extern uint8_t PFAL_LC_voiceOverride;  // written by the voice path
// Bit 1: every state entry traced as "State: 0x%x"; bit 2: skips and denials.
// Set by the vendor debug command 0xFFFF sub-command 12 (its first option byte).
extern uint8_t PFAL_LC_traceFlags;
extern uint8_t PFAL_LC_radioOption;  // the command's second option byte
// A slave transmission held back (the slave's transmit check plans none), and the
// transmit-pending byte that check clears when there is nothing to send.
extern uint8_t PFAL_LC_holdTx;
extern uint8_t PFAL_LC_txPending;

struct PFAL_LC_ScoStats {
  uint32_t instances, rx_deny, tx_deny, tx_abort, late_dispatch, mic_inter_miss, lpa_inter_miss, spkr_intr_miss;
};
extern PFAL_LC_ScoStats PFAL_LC_scoStats;

void PFAL_LC_StartStateMachine(void);
void PFAL_LC_StartNextActivity(void);
void PFAL_LC_EnterIdle(void);
void PFAL_LC_AbortLeScan(uint8_t mode);
void PFAL_LC_SetEventEndRequest(uint8_t v);
uint8_t PFAL_LC_GetEventEndRequest(void);
void PFAL_LC_ReportScoStats(void);
// Installs a state; with trace bit 1 its code is traced.
void PFAL_LC_Install(PFAL_LC_StateHandler state, uint32_t code);
// A trace line of the state code (trace bit 1).
void PFAL_LC_TraceState(uint32_t code);

// The chain entries of the modes whose states other parts of the link controller
// own (slave, scan, widened reception, LE, LE test, ANT), indexed by mode.
extern PFAL_LC_StateHandler PFAL_LC_chainEntry[11];
// The LE scan receive state (0x52), once the LE chains install it.
extern PFAL_LC_StateHandler PFAL_LC_leScanReceiveState;

// Coexistence signalling words (register 0x164) from configuration item 53's
// levels and a priority; `rule`: the priority counts as 0 while the coexistence
// mode byte is 1.
uint32_t PFAL_LC_CoexBase(uint8_t priority, bool rule);
uint32_t PFAL_LC_CoexLevel(uint32_t byte);  // item 53 byte 3, 4, 5 or 6
uint32_t PFAL_LC_IdleWord(void);            // byte 6 | 0x40 | byte 4
uint32_t PFAL_LC_TxRefusalWord(void);       // byte 6 | 0x4040 | byte 3

// Whether the next activity plans a transmission (composing and writing the
// transmit word of register 0x164).
uint32_t SLC_TxCheckMaster(void);
uint32_t SLC_TxCheckSlave(void);

// For the chains of other modes: the events pending and enabled, their
// acknowledgement, enabling and disabling, and whether the next activity stays in
// the running chain (same mode, same piconet).
uint32_t PFAL_LC_Pending(void);
void PFAL_LC_Ack(uint32_t bits);
void PFAL_LC_Enable(uint32_t bits);
void PFAL_LC_Disable(uint32_t bits);
bool PFAL_LC_SameModeAndPiconet(void);
// A chain that hands its frames over to another chain (the scan chain's new
// slave to the slave chain) makes that chain's mode the running one.
void PFAL_LC_SetChainMode(uint8_t mode);
