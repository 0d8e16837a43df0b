// The Bluetooth module: its radio-module entries, the init that builds the
// controller, the host-interface (HIF) and link-manager (LLM) workloops with their
// event tables, the reset handshake between them and the eleven critical sections.
#pragma once

#include <cstdint>

#include "dalsys.h"
#include "tmc.h"

constexpr uint32_t BT_HIF_EVENT_COUNT = 19;
constexpr uint32_t BT_LLM_EVENT_COUNT = 38;
constexpr uint32_t BT_LOCK_COUNT = 11;

struct BT_WorkloopRec {
  uint32_t timer_pending;  // one bit per expired timer not yet handled
  uint32_t reserved;
  DALSYSWorkLoopHandle workloop;
  DALSYSEventHandle* events;
  DALSYSEventHandle start_event;
};
struct BT_HifWorkloopRec : BT_WorkloopRec {
  DALSYSEventHandle handles[BT_HIF_EVENT_COUNT];
};
struct BT_LlmWorkloopRec : BT_WorkloopRec {
  DALSYSEventHandle handles[BT_LLM_EVENT_COUNT];
};
extern BT_HifWorkloopRec bt_hif_wl;
extern BT_LlmWorkloopRec bt_llm_wl;

// HIF events.
enum : uint32_t {
  BT_HIF_EV_START = 0,
  BT_HIF_EV_TIMER = 1,
  BT_HIF_EV_ACL_WRITE = 4,
  BT_HIF_EV_DATA_OVERFLOW = 5,
  BT_HIF_EV_WRITE = 8,
  BT_HIF_EV_CMD_READ = 9,
  BT_HIF_EV_ACL_READ = 10,
  BT_HIF_EV_TIMEOUT = 11,
  BT_HIF_EV_TRACE_FLUSH = 13,
  BT_HIF_EV_CMD_QUEUE = 14,
  BT_HIF_EV_ANT_CMD_READ = 15,
  BT_HIF_EV_ANT_CMD_WRITE = 16,
  BT_HIF_EV_ANT_DATA_READ = 17,
  BT_HIF_EV_ANT_DATA_WRITE = 18,
};
// LLM events named here; the others belong to the link manager.
enum : uint32_t {
  BT_LLM_EV_START = 0,
  BT_LLM_EV_TIMER = 1,
  BT_LLM_EV_PARK = 2,
  BT_LLM_EV_RESUME = 3,
  BT_LLM_EV_HCI_CMD = 4,
  BT_LLM_EV_SLEEP = 7,
  BT_LLM_EV_SCHED_QUEUE = 18,
  BT_LLM_EV_WAKE = 23,
  BT_LLM_EV_WLAN = 36,
};

int bt_core_GetModuleIf(radio_module_if* record);
int bt_core_Init(void);
int bt_core_Start(void);
int bt_core_Wake(void);
void bt_core_CreateWorkloops(void);
void bt_core_CreateEvents(void);
void bt_core_SignalInitEvents(void);

void bt_core_InitLocks(void);
void bt_core_Lock(uint32_t n);
void bt_core_Unlock(uint32_t n);

void bt_core_ParkLlmForReset(void);
void bt_core_ResumeLlmAfterReset(void);

void bt_hif_TriggerEvent(uint32_t n);
void bt_llm_TriggerEvent(uint32_t n);
void bt_llm_SignalWlanEvent(void);

uint32_t bt_core_LowestSetBit(uint32_t word);
void bt_core_SetBit(uint32_t* word, uint32_t bit);
uint32_t bt_core_TakeLowestBit(uint32_t* word);

// Vendor events (0xFF) from the 36-byte event pool; nothing is sent when it is empty.
void bt_SendVendorEvent(uint8_t status, uint8_t b0, uint8_t b1, const uint8_t* addr);
void bt_hif_SendBatchThresholdEvent(void);

// Run-time state the tests and the neighbours read.
extern uint32_t bt_llm_start_count;
extern uint32_t bt_llm_pending_work;
extern uint8_t bt_ant_pending;
extern uint8_t bt_llm_wlan_event_flag;
