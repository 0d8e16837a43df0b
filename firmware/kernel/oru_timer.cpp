// Kernel timers on the timer services, task sleep and automatic watchdog reports.
#include "oru_timer.h"

timer_group_type oru_timer_group;
timer_group_type oru_cb_timer_group;

void oru_def_timer(timer_type* timer, ORU_TCB* tcb, oru_sigs_type sigs) {
  timer_def(timer, &oru_timer_group, tcb, sigs, nullptr, 0);
}

void oru_def_timer_ex(timer_type* timer, timer_t1_cb_type func, timer_cb_data_type data) {
  timer_def(timer, &oru_cb_timer_group, oru_self(), 0, func, data);
}

uint32_t oru_set_timer(timer_type* timer, uint32_t ms) {
  uint32_t was = oru_int_lock();
  uint32_t remaining = timer_clr(timer, T_MSEC);
  if (timer->task && timer->sigs) oru_clr_sigs(timer->task, timer->sigs);
  timer_set(timer, ms, 0, T_MSEC);
  if (!was) oru_int_free();
  return remaining;
}

uint32_t oru_get_timer(timer_type* timer) { return timer_get(timer, T_MSEC); }
uint32_t oru_clr_timer(timer_type* timer) { return timer_clr(timer, T_MSEC); }
void oru_pause_timer(timer_type* timer) { timer_pause(timer); }
void oru_resume_timer(timer_type* timer) { timer_resume(timer); }

oru_sigs_type oru_timed_wait(oru_sigs_type sigs, timer_type* timer, uint32_t ms) {
  oru_set_timer(timer, ms);
  return oru_wait(sigs);
}

void oru_clr_task_timers(ORU_TCB* tcb) { timer_clr_task_timers(tcb); }

void oru_sleep(uint32_t ms) {
  timer_type timer;
  oru_def_timer(&timer, oru_self(), ORU_SLEEP_SIG);
  uint32_t remaining = ms;
  bool early = false;
  for (;;) {
    oru_timed_wait(ORU_SLEEP_SIG, &timer, remaining);
    uint32_t was = oru_int_lock();
    remaining = timer_clr(&timer, T_MSEC);
    oru_clr_sigs(oru_self(), ORU_SLEEP_SIG);
    if (!was) oru_int_free();
    if (remaining == 0) break;
    early = true;  // somebody else's signal: keep sleeping for the rest
  }
  if (early) oru_set_sigs(oru_self(), ORU_SLEEP_SIG);
}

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
