// Kernel timers (signals to a task after a number of milliseconds), task sleep,
// task-local storage and automatic watchdog reports.
#pragma once

#include <cstdint>

#include "oru.h"
#include "timer.h"

constexpr oru_sigs_type ORU_SLEEP_SIG = 0x80000000u;

extern timer_group_type oru_timer_group;     // kernel timers
extern timer_group_type oru_cb_timer_group;  // kernel callback timers

void oru_def_timer(timer_type* timer, ORU_TCB* tcb, oru_sigs_type sigs);
void oru_def_timer_ex(timer_type* timer, timer_t1_cb_type func, timer_cb_data_type data);
uint32_t oru_set_timer(timer_type* timer, uint32_t ms);
uint32_t oru_get_timer(timer_type* timer);
uint32_t oru_clr_timer(timer_type* timer);
void oru_pause_timer(timer_type* timer);
void oru_resume_timer(timer_type* timer);
oru_sigs_type oru_timed_wait(oru_sigs_type sigs, timer_type* timer, uint32_t ms);
void oru_clr_task_timers(ORU_TCB* tcb);
void oru_sleep(uint32_t ms);

constexpr uint32_t ORU_TLS_MAX_KEYS = 16;
typedef void (*oru_tls_destructor_type)(uint32_t value);
void oru_tls_init(void);
int oru_tls_create(uint32_t* key, oru_tls_destructor_type destructor);
int oru_tls_set(uint32_t key, uint32_t value);
int oru_tls_get(uint32_t key, uint32_t* value);
int oru_tls_delete(uint32_t key);
void oru_tls_run_destructors(ORU_TCB* tcb);

uint32_t oru_autodog_enable(int32_t dog_id);
uint32_t oru_autodog_disable(void);
