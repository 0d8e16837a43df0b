// The OS abstraction layer: threads, signals, timers, critical sections and
// atomic operations for portable components, over the kernel.
#pragma once

#include <cstdint>

#include "oru.h"
#include "oru_crit_sect.h"
#include "timer.h"

typedef ORU_TCB osal_tcb_t;
typedef oru_crit_sect_type osal_crit_sect_t;
typedef timer_type osal_timer_t;
typedef oru_sigs_type osal_sigs_t;
typedef timer_t1_cb_type osal_timer_cb_type;
typedef timer_cb_data_type osal_timer_param_type;

constexpr int OSAL_SUCCESS = 0;
constexpr int OSAL_NULL_PTR_RECVD = 2;

struct osal_thread_attr_t {
  uint32_t stack_size;  // bytes
  oru_task_func_type start_func;
  oru_task_param_type arg;
  uint32_t priority;
  void* stack_address;
  const char* name;
  uint8_t suspended;
  int32_t dog_report_val;
};

int osal_init(void);
int osal_init_crit_sect(osal_crit_sect_t* cs);
int osal_enter_crit_sect(osal_crit_sect_t* cs);
int osal_exit_crit_sect(osal_crit_sect_t* cs);
int osal_delete_crit_sect(osal_crit_sect_t* cs);

int osal_atomic_compare_and_set(uint32_t* word, uint32_t old_value, uint32_t new_value);
void osal_atomic_set_bit(uint32_t* word, uint32_t bit);
void osal_atomic_clear_bit(uint32_t* word, uint32_t bit);
void osal_atomic_add(uint32_t* word, uint32_t value);

int osal_set_sigs(osal_tcb_t* thread, osal_sigs_t sigs, osal_sigs_t* prev);
int osal_reset_sigs(osal_tcb_t* thread, osal_sigs_t sigs, osal_sigs_t* prev);
int osal_get_sigs(osal_tcb_t* thread, osal_sigs_t* sigs);

int osal_create_timer(osal_timer_t* timer, osal_tcb_t* thread, osal_sigs_t sigs);
int osal_create_timer_ex(osal_timer_t* timer, osal_tcb_t* thread, osal_timer_cb_type func,
                         osal_timer_param_type data);
int osal_create_diag_timer(osal_timer_t* timer, osal_tcb_t* thread, osal_sigs_t sigs);
int osal_create_cb_timer(osal_timer_t* timer, osal_tcb_t* thread, osal_timer_cb_type func,
                         osal_timer_param_type data);
int osal_set_timer(osal_timer_t* timer, uint32_t ms);
uint32_t osal_get_remaining_time(osal_timer_t* timer);
uint32_t osal_reset_timer(osal_timer_t* timer);
int osal_delete_timer(osal_timer_t* timer);
osal_sigs_t osal_timed_wait(osal_tcb_t* thread, osal_sigs_t sigs, osal_timer_t* timer,
                            uint32_t ms);
osal_sigs_t osal_wait(osal_tcb_t* thread, osal_sigs_t sigs);

int osal_create_thread(osal_tcb_t* thread, osal_thread_attr_t* attr);
void osal_delete_thread(osal_tcb_t* thread);
void osal_thread_exit(int status);
osal_tcb_t* osal_thread_self(void);
uint32_t osal_get_thread_pri(void);
uint32_t osal_set_thread_pri(uint32_t pri);
uint32_t osal_autodog_enable(int32_t dog_id);
uint32_t osal_autodog_disable(void);
uint32_t osal_ints_are_locked(void);
int os_is_in_irq_mode(void);
