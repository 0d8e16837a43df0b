// The link manager's entries that the controller platform calls (server start,
// reset, events, timers, host events) and the state it shares with it.
#pragma once

#include <cstdint>

#include "bt_pending_stubs.h"

// The host-transport interface that the transport init stored; null before it.
extern const PFAL_SMDL_If* pf_txp_interface;
void PF_TXP_Init(void);

void LLM_serverEarlyInit(void);
void LLM_serverInit(void);
void LLM_serverPreReset(void);
void LLM_serverDrainDeferredQueue(void);
void LLM_serverStart(void);
// The LLM workloop's events that the link manager handles (all but 0 to 3, 18, 34, 36).
void LLM_serverHandleEvent(uint32_t event);
void LLM_serverSchedulerMessage(uint8_t* msg);

void LLM_timerExpired(uint16_t index);  // timers 31..44, index 0..13
void LLM_timer45(void);
void LLM_timer46(void);
void LLM_timer52(void);
void LLM_timer53(void);
void LLM_periodicWork(void);  // every second, from timer 47

// Appends an event to the HCI event queue (1) and triggers HIF event 8.
void LLM_HCI_SendEvent(uint8_t* event);

uint32_t CxM_MSG_CP2BT_IsBTLinkCritical(uint32_t handle);
extern const CxM_BT_EntryPoints LLM_CxmEntryPoints;

// What the stand-in saw, in order.
struct llm_standin_record {
  uint32_t early_inits, inits, pre_resets, drains, starts, txp_inits, sched_msgs, periodic;
  uint32_t events[38];
  uint32_t index_timers[14];
  uint8_t timer_log[16];  // indexes of the per-index timers in the order they ran
  uint32_t timer_log_count;
  uint32_t timer45, timer46, timer52, timer53;
  uint32_t sent_events;
  bool cxm_slot9_missing;
  char order[64];  // one letter per server call: E early init, I init, P pre-reset, D drain, S start
};
extern llm_standin_record llm_standin;
