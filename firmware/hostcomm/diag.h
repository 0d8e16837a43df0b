// The diag service's task and shared state: the "diag" task, its signals and
// internal work, the diag flags word, the sleep vote, idle callbacks and heaps.
#pragma once

#include <cstdint>

#include "oru.h"

// Signals of the diag task.
constexpr oru_sigs_type DIAG_RPT_TIMER_SIG = 0x1;
constexpr oru_sigs_type DIAG_RX_SIG = 0x2;
constexpr oru_sigs_type DIAG_DRAIN_SIG = 0x80;
constexpr oru_sigs_type DIAG_PAUSE_SIG = 0x100;
constexpr oru_sigs_type DIAG_RSP_SIG = 0x200;
constexpr oru_sigs_type DIAG_REOPEN_SIG = 0x800;
constexpr oru_sigs_type DIAG_CLOSE_SIG = 0x1000;
constexpr oru_sigs_type DIAG_EVENT_TIMER_SIG = 0x10000;
constexpr oru_sigs_type DIAG_INTERNAL_SIG = 0x20000;
constexpr oru_sigs_type DIAG_CTRL_RX_SIG = 0x80000;
constexpr oru_sigs_type DIAG_PORT_CLOSE_TIMER_SIG = 0x100000;
constexpr oru_sigs_type DIAG_DRAIN_TIMER_SIG = 0x200000;
constexpr oru_sigs_type DIAG_BLOCK_SIG = 0x400000;
constexpr oru_sigs_type DIAG_DISCONNECT_SIG = 0x1000000;
constexpr oru_sigs_type DIAG_EVENT_REPORT_SEC_SIG = 0x2000000;
constexpr oru_sigs_type DIAG_EVENT_REPORT_SIG = 0x4000000;
constexpr oru_sigs_type DIAG_EVENT_TIMER_SEC_SIG = 0x8000000;
constexpr oru_sigs_type DIAG_TX_SIG = 0x20000000;
constexpr oru_sigs_type DIAG_SERVICE_SIGS = 0x2f2b7a83;

// Internal work items (signal DIAG_INTERNAL_SIG).
constexpr uint32_t DIAG_INT_REG_TBL = 0x1;
constexpr uint32_t DIAG_INT_FEATURE_MASK = 0x4;
constexpr uint32_t DIAG_INT_REG_LISTING = 0x8;
constexpr uint32_t DIAG_INT_IDLE = 0x100;
constexpr uint32_t DIAG_INT_DRAIN_TIMER = 0x200;
constexpr uint32_t DIAG_INT_MASK_CHANGE = 0x400;
constexpr uint32_t DIAG_INT_READ = 0x800;
constexpr uint32_t DIAG_INT_FLUSH = 0x8000;

// Bits of the diag flags word.
constexpr uint32_t DIAG_FLAG_MASKS = 0x1;
constexpr uint32_t DIAG_FLAG_RSP_CB = 0x2;
constexpr uint32_t DIAG_FLAG_LOG_LISTENERS = 0x4;
constexpr uint32_t DIAG_FLAG_EVENT_LISTENERS = 0x8;
constexpr uint32_t DIAG_FLAG_FLUSH = 0x10;
extern volatile uint32_t diag_flags;

// The task entry of the start-up table's "diag" (priority 133, 16384 bytes).
void diag_task(oru_task_param_type param);
// The diag task once it runs; null before.
ORU_TCB* diag_task_tcb(void);
bool diag_services_initialised(void);

void diag_set_internal_sigs(uint32_t bits);
void diag_set_sigs(oru_sigs_type sigs);
int diag_idle_processing_register(void (*fn)(void*), void* data);
int diag_idle_processing_unregister(void (*fn)(void*), void* data);
void diag_pause(uint32_t ms);
oru_sigs_type diag_service_loop(oru_sigs_type mask);
void diag_sleep_vote(uint32_t voter, bool allow);
void diag_block(void);
void diag_release(void);

// A host request arrived (the sleep vote then may forbid sleep).
void diag_note_request_received(void);
// kind 0 events, 1 logs, 2 messages: tells local clients 60 ms later.
int diag_client_maskchange(int kind);

// The 64-bit system time in counter ticks.
uint64_t diag_time_get(void);

// Drain scheduling of the diag buffer (commit below / at the threshold).
void diag_request_drain(void);
// The same from a callback that runs with interrupts locked: signals at once.
void diag_request_drain_now(void);
void diag_arm_drain_timer(void);
void diag_set_drain_period(uint32_t ms);
void diag_sleep_voting_set(uint32_t enabled);

// Heaps: the command, response and event heaps with the free-block pre-check.
enum diag_heap_id { DIAG_HEAP_CMD = 0, DIAG_HEAP_RSP = 1, DIAG_HEAP_EVENT = 2, DIAG_HEAP_EVENT_SEC = 3 };
void* diag_heap_alloc(diag_heap_id heap, uint32_t size);
// Two allocations at once, both or neither.
bool diag_heap_alloc2(diag_heap_id heap, uint32_t size1, void** p1, uint32_t size2, void** p2);
void diag_heap_free(diag_heap_id heap, void* ptr);
void* diag_listener_alloc(uint32_t size);
void diag_listener_free(void* ptr);

// Statistics of the task for tests and commands.
struct diag_sleep_state_type {
  uint32_t vote_mask;
  uint8_t npa_state;  // 1 sleep allowed, 2 forbidden
  uint32_t sleep_voting;
  uint32_t requests_received;
};
const diag_sleep_state_type* diag_sleep_state(void);

// Brings up the diag buffer and the message service without the task, for
// components whose tests read their debug messages from the ring.
void diag_services_init_standalone(void);
