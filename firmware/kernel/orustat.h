// Kernel statistics: per-task CPU time, the periodic task and stack profile log
// packets, and the interrupt-lock profiler (switched by boot debug feature 1).
#pragma once

#include <cstdint>

#include "oru.h"

constexpr uint16_t ORUSTAT_STACK_LOG_CODE = 0x1156;
constexpr uint16_t ORUSTAT_TASK_LOG_CODE = 0x1157;
constexpr uint32_t ORUSTAT_STACK_LOG_SIZE = 52;
constexpr uint32_t ORUSTAT_TASK_LOG_SIZE = 41;
constexpr uint32_t ORUSTAT_INTLOCK_RECORDS = 50;
constexpr uint32_t ORUSTAT_INTLOCK_REPORT_TICKS = 384;  // 20 us of the 19.2 MHz counter

struct orustat_intlock_record {
  uint32_t lock_caller;
  uint32_t free_caller;
  ORU_TCB* lock_task;
  ORU_TCB* free_task;
  uint32_t ticks;
  uint8_t in_interrupt;
};

struct orustat_intlock_state {
  uint8_t timing;
  uint64_t start;
  ORU_TCB* task;
  uint32_t caller;
  orustat_intlock_record ring[ORUSTAT_INTLOCK_RECORDS];
  uint32_t index;
  orustat_intlock_record longest;
};

struct orustat_profile_state {
  uint8_t enabled;
  uint32_t stack_period_ms;
  uint32_t task_period_ms;
  uint32_t per_period;
  ORU_TCB* stack_cursor;
  ORU_TCB* task_cursor;
};

void orustat_reset(void);
void orustat_enable(uint32_t stack_period_ms, uint32_t task_period_ms, uint32_t count);
void orustat_disable(void);
void orustat_dump(void);
void orustat_task_removed(ORU_TCB* tcb);
void orustat_intlock_hook(uint32_t caller);
void orustat_intfree_hook(uint32_t caller);
// Adds the subsystem-12 command table (called by oru_init).
void orudiag_init(void);

// What a subsystem-12 request asks: a pure function of its bytes. Returns 0 when it may
// be served (action and, for an enable, the three settings filled in), else the diag
// error code (20 bad parameter, 21 bad length).
enum class orudiag_action : uint8_t { none, enable, disable, dump, lock_switch, echo };
struct orudiag_request {
  orudiag_action action;
  uint32_t stack_period_ms, task_period_ms, count;
};
uint8_t orudiag_check(const uint8_t* request, uint32_t length, orudiag_request* out);

const orustat_profile_state* orustat_profile(void);
const orustat_intlock_state* orustat_intlock(void);
