// Kernel statistics: CPU-time counters, the two profile timers with their log
// packets, and the interrupt-lock profiler.
#include "orustat.h"

#include <cstring>

#include "boot.h"
#include "diag_route.h"
#include "msg_const.h"
#include "oru_internal.h"
#include "oru_timer.h"
#include "timer.h"

namespace {

orustat_profile_state g_profile;
orustat_intlock_state g_lock;
timer_type g_stack_timer;
timer_type g_task_timer;
bool g_timers_defined;

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t word_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

ORU_TCB* first_task(void) { return oru_list_head.next; }

void task_packet(ORU_TCB* t) {
  uint8_t* rec = static_cast<uint8_t*>(diag_route_log_alloc(ORUSTAT_TASK_LOG_CODE, ORUSTAT_TASK_LOG_SIZE));
  if (!rec) return;
  uint8_t* p = rec + 12;
  put32(p, t->debug_word ? t->debug_word : word_of(t));
  put32(p + 4, word_of(t->sp));
  put32(p + 8, t->sigs);
  put32(p + 12, t->wait);
  put32(p + 16, t->pri);
  put32(p + 20, t->cpu_time);
  put32(p + 24, oru_kernel.total_time);
  p[28] = static_cast<uint8_t>(0x4 | (t->suspended ? 0x2 : 0));
  diag_route_log_commit(rec);
}

void stack_packet(ORU_TCB* t) {
  uint8_t* rec = static_cast<uint8_t*>(diag_route_log_alloc(ORUSTAT_STACK_LOG_CODE, ORUSTAT_STACK_LOG_SIZE));
  if (!rec) return;
  uint8_t* p = rec + 12;
  std::memset(p, 0, ORUSTAT_STACK_LOG_SIZE - 12);
  put32(p, oru_kernel.task_count);
  put32(p + 4, t->debug_word ? t->debug_word : word_of(t));
  put32(p + 8, t->stack_size);
  put32(p + 12, word_of(t->stack_limit));
  std::strncpy(reinterpret_cast<char*>(p + 24), t->task_name, 12);
  diag_route_log_commit(rec);
}

// count packets from the cursor on (the list head when it is empty), advancing it.
void profile_step(ORU_TCB** cursor, void (*packet)(ORU_TCB*)) {
  for (uint32_t i = 0; i < g_profile.per_period; ++i) {
    if (!*cursor) *cursor = first_task();
    if (!*cursor) return;
    packet(*cursor);
    *cursor = (*cursor)->next;
  }
}

void stack_timer_cb(timer_cb_data_type) {
  if (!g_profile.enabled) return;
  profile_step(&g_profile.stack_cursor, stack_packet);  // the timer reloads itself
}
void task_timer_cb(timer_cb_data_type) {
  if (!g_profile.enabled) return;
  profile_step(&g_profile.task_cursor, task_packet);
}

}  // namespace

void orustat_reset(void) {
  const uint32_t s = oru_int_lock();
  for (ORU_TCB* t = first_task(); t; t = t->next) t->cpu_time = 0;
  oru_kernel.total_time = 0;
  if (!s) oru_int_free();
}

void orustat_enable(uint32_t stack_period_ms, uint32_t task_period_ms, uint32_t count) {
  if (g_profile.enabled) return;
  g_profile.stack_period_ms = stack_period_ms;
  g_profile.task_period_ms = task_period_ms;
  g_profile.per_period = count;
  orustat_reset();
  oru_cpu_time_enable();
  g_profile.enabled = 1;
  if (!g_timers_defined) {
    oru_def_timer_ex(&g_stack_timer, stack_timer_cb, 0);
    oru_def_timer_ex(&g_task_timer, task_timer_cb, 0);
    g_timers_defined = true;
  }
  timer_set(&g_stack_timer, stack_period_ms, stack_period_ms, T_MSEC);
  timer_set(&g_task_timer, task_period_ms, task_period_ms, T_MSEC);
}

void orustat_disable(void) {
  if (!g_profile.enabled) return;
  oru_cpu_time_disable();
  g_profile.enabled = 0;
  timer_clr(&g_stack_timer, T_MSEC);
  timer_clr(&g_task_timer, T_MSEC);
}

void orustat_dump(void) {
  const uint32_t s = oru_int_lock();
  for (ORU_TCB* t = first_task(); t; t = t->next) task_packet(t);
  if (!s) oru_int_free();
}

void orustat_task_removed(ORU_TCB* tcb) {
  if (!tcb) return;
  if (g_profile.stack_cursor == tcb) g_profile.stack_cursor = tcb->next;
  if (g_profile.task_cursor == tcb) g_profile.task_cursor = tcb->next;
}

void orustat_intlock_hook(uint32_t caller) {
  if (!boot_debug_features[1]) return;
  if (g_lock.timing) MSG_SEND_1("orustat", MSG_LEGACY_HIGH, "Unexpected intlock from 0x%08X!", caller);
  g_lock.start = oru_read_counter64();
  g_lock.task = oru_curr_task;
  g_lock.caller = caller;
  g_lock.timing = 1;
}

void orustat_intfree_hook(uint32_t caller) {
  if (!g_lock.timing) return;
  g_lock.timing = 0;
  const uint32_t ticks = static_cast<uint32_t>(oru_read_counter64() - g_lock.start);
  const bool in_irq = oru_kernel.int_nest_level > 0;
  const orustat_intlock_record r = {g_lock.caller, caller, g_lock.task, oru_curr_task, ticks,
                                    static_cast<uint8_t>(in_irq)};
  g_lock.ring[g_lock.index] = r;
  g_lock.index = (g_lock.index + 1) % ORUSTAT_INTLOCK_RECORDS;
  if (ticks > g_lock.longest.ticks) g_lock.longest = r;
  if (ticks < ORUSTAT_INTLOCK_REPORT_TICKS) return;
  const uint32_t us = static_cast<uint32_t>(uint64_t{ticks} * 1000000u / 19200000u);
  if (in_irq) {
    MSG_SEND_1("orustat", MSG_LEGACY_HIGH, "Ints locked for %luus in IRQ mode", us);
  } else {
    MSG_SEND_3("orustat", MSG_LEGACY_HIGH, "Ints locked for %luus by 0x%08x, freed by 0x%08x", us,
               word_of(r.lock_task), word_of(r.free_task));
  }
  MSG_SEND_2("orustat", MSG_LEGACY_HIGH, "  LockLR=0x%08x  FreeLR=0x%08x", r.lock_caller, r.free_caller);
}

const orustat_profile_state* orustat_profile(void) { return &g_profile; }
const orustat_intlock_state* orustat_intlock(void) { return &g_lock; }
