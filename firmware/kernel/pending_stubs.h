// Services of the kernel's neighbours that are not built yet (timers, task-local
// storage, statistics, watchdog, the low-power image's error hook), with their
// final names and signatures. Each temporary version records the call.
#pragma once

#include <cstdint>

#include "msg_const.h"
#include "oru.h"

// --- Timer services ---------------------------------------------------------------
typedef uintptr_t timer_cb_data_type;
typedef void (*timer_t1_cb_type)(timer_cb_data_type data);
typedef void (*timer_t2_cb_type)(int32_t time_ms, timer_cb_data_type data);

struct timer_group_type {
  uint64_t zero;
  void* first;
  void* last;
  uint8_t disabled;
  uint8_t deferrable;
  timer_group_type* next;
};

struct timer_type {
  timer_group_type* group;
  ORU_TCB* task;
  oru_sigs_type sigs;
  timer_t1_cb_type func1;
  timer_t2_cb_type func2;
  timer_cb_data_type data;
  uint32_t handle;
  uint32_t state;
  uint8_t byte;
};

void timer_def(timer_type* timer, timer_group_type* group, ORU_TCB* task, oru_sigs_type sigs,
               timer_t1_cb_type func1, timer_cb_data_type data);
void timer_clr_task_timers(ORU_TCB* tcb);
// Units of the timer calls.
typedef enum { T_TICK = 0, T_USEC = 1, T_MSEC = 2, T_SEC = 3, T_MIN = 4, T_HOUR = 5 } timer_unit_type;
void timer_set(timer_type* timer, uint32_t time, uint32_t reload, timer_unit_type unit);
uint32_t timer_clr(timer_type* timer, timer_unit_type unit);

// --- Kernel timers and task-local storage -------------------------------------------
void oru_def_timer(timer_type* timer, ORU_TCB* tcb, oru_sigs_type sigs);
void oru_def_timer_ex(timer_type* timer, timer_t1_cb_type func, timer_cb_data_type data);
uint32_t oru_set_timer(timer_type* timer, uint32_t ms);
uint32_t oru_get_timer(timer_type* timer);
uint32_t oru_clr_timer(timer_type* timer);
oru_sigs_type oru_timed_wait(oru_sigs_type sigs, timer_type* timer, uint32_t ms);
void oru_clr_task_timers(ORU_TCB* tcb);
void oru_tls_init(void);
typedef void (*oru_tls_destructor_type)(uint32_t value);
int oru_tls_create(uint32_t* key, oru_tls_destructor_type destructor);
int oru_tls_set(uint32_t key, uint32_t value);
void oru_tls_run_destructors(ORU_TCB* tcb);
uint32_t oru_autodog_enable(int32_t dog_id);
uint32_t oru_autodog_disable(void);

// --- Kernel statistics ----------------------------------------------------------------
void orustat_intlock_hook(uint32_t caller);
void orustat_intfree_hook(uint32_t caller);
void orustat_task_removed(ORU_TCB* tcb);
void orustat_reset(void);
void orudiag_init(void);

// --- Watchdog ---------------------------------------------------------------------------
void dog_set_blocked(int32_t dog_id);
void dog_clear_blocked(int32_t dog_id);

// --- Low-power image: the run-time abort's signal hook ----------------------------------
[[noreturn]] void ubsp_err_signal(void);

// Calls recorded by the temporary versions.
struct pending_stub_counts {
  uint32_t timer_def;
  uint32_t timer_clr_task_timers;
  uint32_t timer_set;
  uint32_t timer_clr;
  timer_type* last_timer_set;  // with its time, reload and unit
  uint32_t last_set_time;
  uint32_t last_set_reload;
  timer_unit_type last_set_unit;
  uint32_t oru_def_timer;
  uint32_t oru_def_timer_ex;
  uint32_t oru_set_timer;
  uint32_t oru_get_timer;
  uint32_t oru_clr_timer;
  uint32_t oru_timed_wait;
  uint32_t oru_clr_task_timers;
  uint32_t oru_tls_init;
  uint32_t oru_tls_run_destructors;
  uint32_t orustat_intlock_hook;
  uint32_t orustat_intfree_hook;
  uint32_t orustat_task_removed;
  uint32_t orustat_reset;
  uint32_t orudiag_init;
  uint32_t dog_set_blocked;
  uint32_t dog_clear_blocked;
};
extern pending_stub_counts pending_stub_calls;

// --- Clock driver (random generator's clock) --------------------------------------------
struct DalDeviceHandle;
typedef uint32_t ClockIdType;
typedef int32_t DALResult;
DALResult DalClock_GetClockId(DalDeviceHandle* handle, const char* name, ClockIdType* id);
DALResult DalClock_EnableClock(DalDeviceHandle* handle, ClockIdType id);
DALResult DalClock_DisableClock(DalDeviceHandle* handle, ClockIdType id);
struct pending_dal_counts {
  uint32_t get_clock_id;
  uint32_t enable_clock;
  uint32_t disable_clock;
};
extern pending_dal_counts pending_dal_calls;

// --- Fatal-error path neighbours ----------------------------------------------------
// Subsystem monitor: the failure-reason buffer shared with the application
// processor (null when there is none) and the fatal notification.
constexpr uint32_t SYS_M_REASON_STANDIN_ADDR = 0x0d7b0800;  // 80 bytes of image RAM
char* sys_m_reason_buffer(void);
void sys_m_fatal_notify(void);
// Crash log record, system timer, watchdog, busy-wait.
void err_crash_log_record(void);
DALResult DalTimetick_GetTimetick64(DalDeviceHandle* handle, uint64_t* ticks);
DALResult DalTimetick_GetTimetickSafe(DalDeviceHandle* handle, uint32_t* ticks);
void dog_kick(void);
void busywait(uint32_t microseconds);
struct pending_err_counts {
  uint32_t reason_buffer;
  uint32_t fatal_notify;
  uint32_t crash_log_record;
  uint32_t timer_attach;
  uint32_t dog_kick;
  uint32_t busywait_us;
};
extern pending_err_counts pending_err_calls;

// --- System-layer event log ------------------------------------------------------------
// Arguments: u32 values, or strings for "%s".
void DALSYS_LogEvent(uint32_t device_id, uint32_t level, const char* format, ...);
constexpr int PENDING_DALSYS_LOG_RING = 32;
struct pending_dalsys_log_entry {
  uint32_t level;
  const char* format;
  char text[160];
};
struct pending_dalsys_log_type {
  uint32_t count;
  pending_dalsys_log_entry ring[PENDING_DALSYS_LOG_RING];
};
extern pending_dalsys_log_type pending_dalsys_log;
// The newest recorded log line (age 0) or an older one; null when there is none.
const pending_dalsys_log_entry* pending_dalsys_log_recent(uint32_t age);

// --- Drivers not built yet: the interrupt controller (0x02000004), the system-layer
// timer device (0x02000003), the clock driver (0x02000145), the system timer
// "SystemTimer" (0x02000151), chip information (0x0200006F), register mapping
// (0x02000070) and inter-processor interrupts (0x02000099). One stand-in driver serves them all: attach, detach
// and the common slots succeed, Info reports interface version 0x00010000.
struct DALREG_DriverInfo;
extern const DALREG_DriverInfo DALStandIn_DriverInfo;
struct pending_standin_counts {
  uint32_t attach;
  uint32_t detach;
  uint32_t init;
  uint32_t deinit;
  uint32_t last_attach_id;
};
extern pending_standin_counts pending_standin_calls;

// --- Boot-time neighbours of the boot code -------------------------------------------
int sleep_log_printf(int log, int nargs, const char* format, ...);  // sleep logs
void clock_boot_init(void);        // boot clock set-up
void dog_hw_start(void);           // hardware watchdog start
void boot_reset_req_init(void);    // boot crash debug: reset-request interrupt
void boot_bus_error_init(void);    // boot crash debug: bus-error interrupt
void boot_debug_diag_init(void);   // boot crash debug: diag command table

// --- Start-up table entries whose components are not built yet ---------------------
// Every entry of the start-up table that uses one of these is a placeholder.
void rcinit_placeholder_init(void);                       // does nothing yet
void rcinit_placeholder_task(oru_task_param_type param);  // handshake, then waits
void rcinit_placeholder_timer_init(void);                 // spawns "timer" as a placeholder

// --- Radio module interfaces (waiting for each radio module) -----------------------
struct radio_module_if;
int pm_get_module_if(radio_module_if* record);
int cxm_get_module_if(radio_module_if* record);
int bt_get_module_if(radio_module_if* record);
int wlan_get_module_if(radio_module_if* record);
int fm_get_module_if(radio_module_if* record);

struct pending_boot_counts {
  uint32_t sleep_log;
  uint32_t clock_boot_init;
  uint32_t dog_hw_start;
  uint32_t boot_reset_req_init;
  uint32_t boot_bus_error_init;
  uint32_t boot_debug_diag_init;
  uint32_t placeholder_inits;
  uint32_t placeholder_tasks;
  uint32_t module_getters;
};
extern pending_boot_counts pending_boot_calls;
