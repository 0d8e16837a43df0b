// Timer services: one-shot and periodic timers on the 64-bit system tick, in
// groups that can be disabled or marked deferrable, expiring through the task
// "timer" with a signal, a one-word callback or a callback that also gets the lateness.
#pragma once

#include <cstdint>

#include "oru.h"
#include "timetick.h"

typedef uintptr_t timer_cb_data_type;
typedef void (*timer_t1_cb_type)(timer_cb_data_type data);
typedef void (*timer_t2_cb_type)(int32_t time_ms, timer_cb_data_type data);

struct timer_internal_type;

struct timer_group_type {
  uint64_t zero;  // origin of the list's expiry comparisons (the counter wraps)
  timer_internal_type* first;
  timer_internal_type* last;
  uint8_t disabled;
  uint8_t deferrable;
  timer_group_type* next;  // every group is on one ring through the active list
};

// The client's timer, kept by the client.
struct timer_type {
  timer_group_type* group;
  ORU_TCB* task;
  oru_sigs_type sigs;
  timer_t1_cb_type func1;
  timer_t2_cb_type func2;
  timer_cb_data_type data;
  uint32_t handle;  // index | (index ^ 0xc3c3) << 16; TIMER_NO_HANDLE when none
  uint32_t state;
  uint8_t byte;
};

constexpr uint32_t TIMER_NO_HANDLE = 0xdeaddead;
constexpr uint32_t TIMER_DEF_FLAG = 0x0fedcba9;
constexpr uint32_t TIMER_SET_FLAG = 0x0fedcbaa;
constexpr uint32_t TIMER_EXPIRED_FLAG = 0x0fedcbab;
constexpr uint32_t TIMER_CLEARED_FLAG = 0x0fedcbac;
constexpr uint32_t TIMER_PAUSED_FLAG = 0x0fedcbad;
constexpr uint32_t TIMER_RESUMED_FLAG = 0x0fedcbae;
constexpr int TIMER_POOL_SIZE = 64;
constexpr int TIMER_BIN_COUNT = 64;
constexpr uint32_t TIMER_MATCH_INTERRUPT = 146;
constexpr oru_sigs_type TIMER_EXPIRY_SIG = 0x1;
constexpr oru_sigs_type TIMER_START_SIG = 0x2;

extern timer_group_type timer_null_group;  // the default group

void timer_def(timer_type* timer, timer_group_type* group, ORU_TCB* task, oru_sigs_type sigs,
               timer_t1_cb_type func1, timer_cb_data_type data);
void timer_def_in_group(timer_type* timer, timer_group_type* group);
void timer_reg_callback(timer_type* timer, timer_t2_cb_type func2, timer_cb_data_type data,
                        uint32_t time, timer_unit_type unit);
void timer_set_64(timer_type* timer, uint64_t time, uint64_t reload, timer_unit_type unit);
void timer_set(timer_type* timer, uint32_t time, uint32_t reload, timer_unit_type unit);
uint64_t timer_get_64(timer_type* timer, timer_unit_type unit);
uint32_t timer_get(timer_type* timer, timer_unit_type unit);
uint64_t timer_clr_64(timer_type* timer, timer_unit_type unit);
uint32_t timer_clr(timer_type* timer, timer_unit_type unit);
void timer_pause(timer_type* timer);
void timer_resume(timer_type* timer);
void timer_clr_task_timers(ORU_TCB* tcb);
void timer_group_disable(timer_group_type* group);
void timer_group_enable(timer_group_type* group);
void timer_group_set_deferrable(timer_group_type* group, uint8_t flag);

// Sleep hooks.
uint64_t timer_defer_match_interrupt(void);
void timer_undefer_match_interrupt(void);
uint32_t timer_get_sclk_till_expiry(void);
uint64_t timer_get_time_till_first_non_deferrable_timer(void);
// The same with one timer left out (a timer whose duty another party takes over
// while the processor sleeps).
uint64_t timer_get_time_till_first_non_deferrable_timer_except(const timer_type* left_out);

// Queries.
int timer_is_active(timer_type* timer);
uint64_t timer_get_expiry_64(timer_type* timer);
uint64_t timer_get_start_64(timer_type* timer);
uint32_t timer_get_expiry(timer_type* timer);  // slow-clock periods
uint32_t timer_get_start(timer_type* timer);

// Start-up entry "timer_init" and the entry of the task "timer".
void timer_init(void);
void timer_task(oru_task_param_type param);

// For diagnostics and tests: the value last programmed into the match register.
uint64_t timer_programmed_match(void);
