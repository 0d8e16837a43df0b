#include "pending_stubs.h"

#include "err.h"

pending_stub_counts pending_stub_calls;

void timer_def(timer_type* timer, timer_group_type* group, ORU_TCB* task, oru_sigs_type sigs,
               timer_t1_cb_type func1, timer_cb_data_type data) {
  ++pending_stub_calls.timer_def;
  if (!timer) return;
  timer->group = group;
  timer->task = task;
  timer->sigs = sigs;
  timer->func1 = func1;
  timer->data = data;
}
void timer_clr_task_timers(ORU_TCB*) { ++pending_stub_calls.timer_clr_task_timers; }

void oru_def_timer(timer_type* timer, ORU_TCB* tcb, oru_sigs_type sigs) {
  ++pending_stub_calls.oru_def_timer;
  timer_def(timer, nullptr, tcb, sigs, nullptr, 0);
}
void oru_def_timer_ex(timer_type* timer, timer_t1_cb_type func, timer_cb_data_type data) {
  ++pending_stub_calls.oru_def_timer_ex;
  timer_def(timer, nullptr, oru_curr_task, 0, func, data);
}
uint32_t oru_set_timer(timer_type*, uint32_t) { return ++pending_stub_calls.oru_set_timer, 0; }
uint32_t oru_get_timer(timer_type*) { return ++pending_stub_calls.oru_get_timer, 0; }
uint32_t oru_clr_timer(timer_type*) { return ++pending_stub_calls.oru_clr_timer, 0; }
oru_sigs_type oru_timed_wait(oru_sigs_type sigs, timer_type*, uint32_t) {
  ++pending_stub_calls.oru_timed_wait;
  return oru_wait(sigs);
}
void oru_clr_task_timers(ORU_TCB* tcb) {
  ++pending_stub_calls.oru_clr_task_timers;
  timer_clr_task_timers(tcb);
}
void oru_tls_init(void) { ++pending_stub_calls.oru_tls_init; }
void oru_tls_run_destructors(ORU_TCB*) { ++pending_stub_calls.oru_tls_run_destructors; }

// The kernel reads these two fields when tasks block and wake, so the temporary
// versions already keep them.
uint32_t oru_autodog_enable(int32_t dog_id) {
  uint32_t old = oru_curr_task->autodog;
  oru_curr_task->dog_id = dog_id;
  oru_curr_task->autodog = 1;
  return old;
}
uint32_t oru_autodog_disable(void) {
  uint32_t old = oru_curr_task->autodog;
  oru_curr_task->autodog = 0;
  return old;
}

void orustat_intlock_hook(uint32_t) { ++pending_stub_calls.orustat_intlock_hook; }
void orustat_intfree_hook(uint32_t) { ++pending_stub_calls.orustat_intfree_hook; }
void orustat_task_removed(ORU_TCB*) { ++pending_stub_calls.orustat_task_removed; }
void orustat_reset(void) { ++pending_stub_calls.orustat_reset; }
void orudiag_init(void) { ++pending_stub_calls.orudiag_init; }

void dog_set_blocked(int32_t) { ++pending_stub_calls.dog_set_blocked; }
void dog_clear_blocked(int32_t) { ++pending_stub_calls.dog_clear_blocked; }

// While the main image runs, the run-time abort ends here.
void ubsp_err_signal(void) {
  static const msg_const_record desc = {289, MSG_SSID_DFLT, MSG_LEGACY_FATAL,
                                        "Signal Raised!(DDR mode)", "ubsp_err"};
  err_fatal(&desc, 0, 0, 0);
}
