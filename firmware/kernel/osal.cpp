#include "osal.h"

#include "oru_timer.h"

namespace {
// The layer's own timer group (diag and callback timers).
timer_group_type osal_timer_group;
}  // namespace

int osal_init(void) { return OSAL_SUCCESS; }

int osal_init_crit_sect(osal_crit_sect_t* cs) {
  if (!cs) return OSAL_NULL_PTR_RECVD;
  oru_init_crit_sect(cs);
  return OSAL_SUCCESS;
}

int osal_enter_crit_sect(osal_crit_sect_t* cs) {
  if (!cs) return OSAL_NULL_PTR_RECVD;
  oru_enter_crit_sect(cs);
  return OSAL_SUCCESS;
}

int osal_exit_crit_sect(osal_crit_sect_t* cs) {
  if (!cs) return OSAL_NULL_PTR_RECVD;
  oru_leave_crit_sect(cs);
  return OSAL_SUCCESS;
}

int osal_delete_crit_sect(osal_crit_sect_t*) { return OSAL_SUCCESS; }

int osal_atomic_compare_and_set(uint32_t* word, uint32_t old_value, uint32_t new_value) {
  uint32_t s = oru_int_lock();
  int done = *word == old_value;
  if (done) *word = new_value;
  if (!s) oru_int_free();
  return done;
}

void osal_atomic_set_bit(uint32_t* word, uint32_t bit) {
  uint32_t s = oru_int_lock();
  *word |= 1u << (bit & 31);
  if (!s) oru_int_free();
}

void osal_atomic_clear_bit(uint32_t* word, uint32_t bit) {
  uint32_t s = oru_int_lock();
  *word &= ~(1u << (bit & 31));
  if (!s) oru_int_free();
}

void osal_atomic_add(uint32_t* word, uint32_t value) {
  uint32_t s = oru_int_lock();
  *word += value;
  if (!s) oru_int_free();
}

int osal_set_sigs(osal_tcb_t* thread, osal_sigs_t sigs, osal_sigs_t* prev) {
  if (!thread || !prev) return OSAL_NULL_PTR_RECVD;
  *prev = oru_set_sigs(thread, sigs);
  return OSAL_SUCCESS;
}

int osal_reset_sigs(osal_tcb_t* thread, osal_sigs_t sigs, osal_sigs_t* prev) {
  if (!thread || !prev) return OSAL_NULL_PTR_RECVD;
  *prev = oru_clr_sigs(thread, sigs);
  return OSAL_SUCCESS;
}

int osal_get_sigs(osal_tcb_t* thread, osal_sigs_t* sigs) {
  if (!thread || !sigs) return OSAL_NULL_PTR_RECVD;
  *sigs = oru_get_sigs(thread);
  return OSAL_SUCCESS;
}

int osal_create_timer(osal_timer_t* timer, osal_tcb_t* thread, osal_sigs_t sigs) {
  if (!timer || !thread) return OSAL_NULL_PTR_RECVD;
  oru_def_timer(timer, thread, sigs);
  return OSAL_SUCCESS;
}

int osal_create_timer_ex(osal_timer_t* timer, osal_tcb_t* thread, osal_timer_cb_type func,
                         osal_timer_param_type data) {
  if (!timer || !thread) return OSAL_NULL_PTR_RECVD;
  oru_def_timer_ex(timer, func, data);
  return OSAL_SUCCESS;
}

int osal_create_diag_timer(osal_timer_t* timer, osal_tcb_t* thread, osal_sigs_t sigs) {
  timer_def(timer, &osal_timer_group, thread, sigs, nullptr, 0);
  return OSAL_SUCCESS;
}

int osal_create_cb_timer(osal_timer_t* timer, osal_tcb_t* thread, osal_timer_cb_type func,
                         osal_timer_param_type data) {
  timer_def(timer, &osal_timer_group, thread, 0, func, data);
  return OSAL_SUCCESS;
}

int osal_set_timer(osal_timer_t* timer, uint32_t ms) {
  if (!timer) return OSAL_NULL_PTR_RECVD;
  oru_set_timer(timer, ms);
  return OSAL_SUCCESS;
}

uint32_t osal_get_remaining_time(osal_timer_t* timer) {
  if (!timer) return OSAL_NULL_PTR_RECVD;
  return oru_get_timer(timer);
}

uint32_t osal_reset_timer(osal_timer_t* timer) { return oru_clr_timer(timer); }

int osal_delete_timer(osal_timer_t*) { return OSAL_SUCCESS; }

osal_sigs_t osal_timed_wait(osal_tcb_t* thread, osal_sigs_t sigs, osal_timer_t* timer,
                            uint32_t ms) {
  if (!thread || !timer) return 0;
  return oru_timed_wait(sigs, timer, ms);
}

osal_sigs_t osal_wait(osal_tcb_t* thread, osal_sigs_t sigs) {
  if (!thread) return 0;
  return oru_wait(sigs);
}

int osal_create_thread(osal_tcb_t* thread, osal_thread_attr_t* attr) {
  if (!thread || !attr) return OSAL_NULL_PTR_RECVD;
  oru_def_task_ext(thread, attr->stack_address, attr->stack_size, attr->priority,
                   attr->start_func, attr->arg, attr->name, attr->suspended,
                   attr->dog_report_val);
  return OSAL_SUCCESS;
}

void osal_delete_thread(osal_tcb_t*) {}
void osal_thread_exit(int) {}
osal_tcb_t* osal_thread_self(void) { return oru_self(); }
uint32_t osal_get_thread_pri(void) { return oru_get_curr_pri(); }
uint32_t osal_set_thread_pri(uint32_t pri) { return oru_set_curr_pri(pri); }
uint32_t osal_autodog_enable(int32_t dog_id) { return oru_autodog_enable(dog_id); }
uint32_t osal_autodog_disable(void) { return oru_autodog_disable(); }
uint32_t osal_ints_are_locked(void) { return oru_ints_are_locked(); }
int os_is_in_irq_mode(void) { return oru_is_in_irq_mode(); }
