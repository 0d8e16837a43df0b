// Subsystem monitor: this processor's side of the application processor's
// restart protocol, over the port "sys_mon", point-to-point state and the
// shared state bits.
#pragma once

#include <cstdint>

#include "oru.h"

constexpr uint32_t SYS_M_MSG_LEN = 50;
constexpr uint32_t SYS_M_REASON_BYTES = 80;  // shared-memory item 422

// Outbound point-to-point bits ("slave-kernel").
constexpr uint32_t SYS_M_SMP2P_ERRFATAL = 0x1;
constexpr uint32_t SYS_M_SMP2P_READY = 0x2;
constexpr uint32_t SYS_M_SMP2P_SHUTDOWN_ACK = 0x8;
// Inbound bits ("master-kernel").
constexpr uint32_t SYS_M_SMP2P_FORCE_STOP = 0x1;
constexpr uint32_t SYS_M_SMP2P_GRACEFUL_SHUTDOWN = 0x2;

// Signals of the task "sys_m".
constexpr oru_sigs_type SYS_M_SMDL_READ_SIG = 0x02;
constexpr oru_sigs_type SYS_M_TASKS_COMPLETE_SIG = 0x04;
constexpr oru_sigs_type SYS_M_DOG_SIG = 0x20;

void sys_m_init(void);
void sys_m_task(oru_task_param_type param);
void sys_m_smsm_task(oru_task_param_type param);
// The shared-state watcher's start-up entry (group 0): nothing is set up before its task.
void sys_m_smsm_init(void);
void sys_m_initiate_shutdown(void);
void sys_m_initiate_poweroff(void);
void sys_m_shutdown_ack(void);
int32_t sys_m_smp2p_set_state(uint32_t bits);
void sys_m_err_cb_preflush(void);
void sys_m_err_cb_postflush(void);
// The failure-reason buffer shared with the application processor; null when
// the item cannot be had.
char* sys_m_reason_buffer(void);
// The fatal-error notification to the application processor.
void sys_m_fatal_notify(void);
