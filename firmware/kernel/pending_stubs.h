// Services of the kernel's neighbours that are not built yet (timers, task-local
// storage, statistics, watchdog, the low-power image's error hook, debug messages), with their
// final names and signatures. Each temporary version records the call.
#pragma once

#include <cstdint>

#include "msg_const.h"
#include "oru.h"

#include "dalsys_log.h"
#include "dog.h"
#include "oru_timer.h"
#include "timer.h"
#include "timetick.h"

// --- Kernel statistics ----------------------------------------------------------------
void orustat_intlock_hook(uint32_t caller);
void orustat_intfree_hook(uint32_t caller);
void orustat_task_removed(ORU_TCB* tcb);
void orustat_reset(void);
void orudiag_init(void);

// --- Low-power image: the run-time abort's signal hook ----------------------------------
[[noreturn]] void ubsp_err_signal(void);

// Calls recorded by the temporary versions.
struct pending_stub_counts {
  uint32_t orustat_intlock_hook;
  uint32_t orustat_intfree_hook;
  uint32_t orustat_task_removed;
  uint32_t orustat_reset;
  uint32_t orudiag_init;
};
extern pending_stub_counts pending_stub_calls;

// --- Debug messages -----------------------------------------------------------------
void msg_send_plain(const msg_const_record* desc);
void msg_send_args_1(const msg_const_record* desc, uint32_t a1);
void msg_send_args_2(const msg_const_record* desc, uint32_t a1, uint32_t a2);
void msg_send_args_3(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3);
// Formats on the target.
void msg_send_sprintf(const msg_const_record* desc, ...);
// Only the message RAM trace (the fatal-error path).
void msg_trace_args_3(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3);

// One message per call site: a descriptor in read-only data, then the send.
#define MSG_SEND_1(file, level, fmt, a1)                                                  \
  do {                                                                                    \
    static const msg_const_record msg_desc_ = {static_cast<uint16_t>(__LINE__),          \
                                               MSG_SSID_DFLT, level, fmt, file};          \
    msg_send_args_1(&msg_desc_, static_cast<uint32_t>(a1));                               \
  } while (0)
#define MSG_SEND_2(file, level, fmt, a1, a2)                                              \
  do {                                                                                    \
    static const msg_const_record msg_desc_ = {static_cast<uint16_t>(__LINE__),          \
                                               MSG_SSID_DFLT, level, fmt, file};          \
    msg_send_args_2(&msg_desc_, static_cast<uint32_t>(a1), static_cast<uint32_t>(a2));    \
  } while (0)
#define MSG_SEND_0(file, level, fmt)                                                      \
  do {                                                                                    \
    static const msg_const_record msg_desc_ = {static_cast<uint16_t>(__LINE__),          \
                                               MSG_SSID_DFLT, level, fmt, file};          \
    msg_send_plain(&msg_desc_);                                                           \
  } while (0)

// What the temporary message entries recorded: the newest messages, with their
// text formatted by the firmware's formatter.
struct pending_msg_entry {
  const msg_const_record* desc;
  uint32_t nargs;
  uint32_t args[3];
  char text[200];
};
constexpr int PENDING_MSG_RING = 32;
struct pending_msg_log_type {
  uint32_t sent;    // msg_send_* calls
  uint32_t traced;  // msg_trace_args_3 calls
  pending_msg_entry ring[PENDING_MSG_RING];
};
extern pending_msg_log_type pending_msg_log;
// The newest recorded message (age 0) or an older one; null when there is none.
const pending_msg_entry* pending_msg_recent(uint32_t age);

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
// Crash log record, processor cache.
void err_crash_log_record(void);
void cache_dcache_flush_all(void);
struct pending_err_counts {
  uint32_t reason_buffer;
  uint32_t fatal_notify;
  uint32_t crash_log_record;
  uint32_t timer_attach;
  uint32_t cache_clean;
};
extern pending_err_counts pending_err_calls;

// --- System heap ----------------------------------------------------------------------
struct mem_heap_type;
extern mem_heap_type sys_mem_heap;
void sys_heap_init(void* start, void* end);

// --- Memory regions: the system layer's memory objects --------------------------------
DALResult DALSYS_DestroyMemObject(void* hObj);

// --- Memory regions: the system layer's memory objects --------------------------------
// A region object over [paddr, paddr + len); the register space is mapped flat,
// so the virtual address is the physical one unless vaddr asks for another.
struct DALSYSMemInfo {
  uint32_t VirtualAddr;
  uint32_t PhysicalAddr;
  uint32_t dwLen;
};
typedef void* DALSYSMemHandle;
DALResult DALSYS_MemRegionAlloc(uint32_t props, uint32_t vaddr, uint32_t paddr, uint32_t len,
                                DALSYSMemHandle* phMem, void* obj);
DALResult DALSYS_MemInfo(DALSYSMemHandle hMem, DALSYSMemInfo* info);

// --- Drivers not built yet: the clock driver (0x02000145). A stand-in driver
// serves it: attach, detach and the common slots succeed, Info reports interface
// version 0x00010000.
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

// --- RAM logs (waiting for the RAM log service) ----------------------------------------
typedef void* ULogHandle;
int32_t ULogFront_RealTimePrintf(ULogHandle h, uint32_t nargs, const char* format, ...);
struct pending_ulog_type {
  uint32_t count;
  char last[160];
};
extern pending_ulog_type pending_ulog;

// --- Start-up sequencer and named events (waiting for the sequencer and the
// named-event service). The temporary sequencer spawns the tasks of the timer and
// the watchdog at their table priorities; the named events keep task-signal
// registrations and signal them.
struct rcinit_info;
rcinit_info* rcinit_lookup(const char* name);
ORU_TCB* rcinit_lookup_task(const char* name);
void rcinit_initfn_spawn_task(rcinit_info* info, oru_task_func_type entry);
void rcinit_handshake_ready(void);
typedef struct rcevt_event* RCEVT_HANDLE;
constexpr uint32_t RCEVT_SIGEX_TYPE_SIGORU = 1;
struct RCEVT_SIGEX_SIGORU {
  ORU_TCB* tcb;
  oru_sigs_type mask;
};
RCEVT_HANDLE rcevt_register_signal_name(const char* name, uint32_t type, void* data);
RCEVT_HANDLE rcevt_signal_name(const char* name);
uint32_t rcevt_get_count_name(const char* name);
