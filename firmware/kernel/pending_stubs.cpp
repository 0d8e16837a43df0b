#include "pending_stubs.h"

#include <stdarg.h>
#include <string.h>

#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "txt.h"

#include "dal_device.h"
#include "err.h"
#include "rcinit.h"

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
void timer_set(timer_type* timer, uint32_t time, uint32_t reload, timer_unit_type unit) {
  ++pending_stub_calls.timer_set;
  pending_stub_calls.last_timer_set = timer;
  pending_stub_calls.last_set_time = time;
  pending_stub_calls.last_set_reload = reload;
  pending_stub_calls.last_set_unit = unit;
}
uint32_t timer_clr(timer_type*, timer_unit_type) { return ++pending_stub_calls.timer_clr, 0; }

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
int oru_tls_create(uint32_t* key, oru_tls_destructor_type) {
  if (key) *key = 0;
  return 0;
}
int oru_tls_set(uint32_t, uint32_t) { return 0; }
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

pending_dal_counts pending_dal_calls;

DALResult DalClock_GetClockId(DalDeviceHandle*, const char*, ClockIdType* id) {
  ++pending_dal_calls.get_clock_id;
  *id = 1;
  return 0;
}
DALResult DalClock_EnableClock(DalDeviceHandle*, ClockIdType) {
  return ++pending_dal_calls.enable_clock, 0;
}
DALResult DalClock_DisableClock(DalDeviceHandle*, ClockIdType) {
  return ++pending_dal_calls.disable_clock, 0;
}

pending_err_counts pending_err_calls;

char* sys_m_reason_buffer(void) {
  ++pending_err_calls.reason_buffer;
  return static_cast<char*>(chip_to_host(SYS_M_REASON_STANDIN_ADDR, 80));
}
void sys_m_fatal_notify(void) { ++pending_err_calls.fatal_notify; }
void err_crash_log_record(void) { ++pending_err_calls.crash_log_record; }
// The system timer reads the 19.2 MHz counter.
DALResult DalTimetick_GetTimetick64(DalDeviceHandle*, uint64_t* ticks) {
  uint32_t hi;
  uint32_t lo;
  do {
    hi = in_dword(0xfb212004);
    lo = in_dword(0xfb212000);
  } while (hi != in_dword(0xfb212004));
  *ticks = (uint64_t{hi & 0xffffffu} << 32) | lo;
  return 0;
}
DALResult DalTimetick_GetTimetickSafe(DalDeviceHandle*, uint32_t* ticks) {
  *ticks = in_dword(0xfb212000);
  return 0;
}
void dog_kick(void) { ++pending_err_calls.dog_kick; }
// A busy wait spends virtual time on the core: 19.2 counter ticks per microsecond.
void busywait(uint32_t microseconds) {
  pending_err_calls.busywait_us += microseconds;
  sim::Chip::current().core().consume(uint64_t{microseconds} * 192 / 10);
}

pending_dalsys_log_type pending_dalsys_log;

void DALSYS_LogEvent(uint32_t, uint32_t level, const char* format, ...) {
  pending_dalsys_log_entry& e = pending_dalsys_log.ring[pending_dalsys_log.count++ % PENDING_DALSYS_LOG_RING];
  e.level = level;
  e.format = format;
  va_list ap;
  va_start(ap, format);
  txt_vsnprintf(e.text, sizeof e.text, format, ap);
  va_end(ap);
}

const pending_dalsys_log_entry* pending_dalsys_log_recent(uint32_t age) {
  if (age >= pending_dalsys_log.count || age >= PENDING_DALSYS_LOG_RING) return nullptr;
  return &pending_dalsys_log.ring[(pending_dalsys_log.count - 1 - age) % PENDING_DALSYS_LOG_RING];
}

pending_standin_counts pending_standin_calls;

namespace {

// Also the chip information (0x0200006F), register mapping (0x02000070) and
// inter-processor interrupt (0x02000099) devices the shared-memory layer attaches.
constexpr uint32_t kStandInDevices = 7;
const DALDEVICEID kStandInIds[kStandInDevices] = {0x02000003, 0x02000004, 0x02000145, 0x02000151,
                                                  0x0200006F, 0x02000070, 0x02000099};

struct StandInDrv {
  DALDrvCtxt base;
  DALDevCtxt dev[kStandInDevices];
};
StandInDrv g_standin = {{nullptr, nullptr, kStandInDevices, sizeof(DALDevCtxt), 0, 0}, {}};
// One client context per device, shared by all its clients.
DALClientCtxt g_standin_clients[kStandInDevices];

uint32_t StandIn_Detach(DalDeviceHandle* h) {
  ++pending_standin_calls.detach;
  return DALFW_Release(static_cast<DALClientCtxt*>(h->pClientCtxt));
}
DALResult StandIn_Init(DalDeviceHandle*) { return ++pending_standin_calls.init, 0; }
DALResult StandIn_DeInit(DalDeviceHandle*) { return ++pending_standin_calls.deinit, 0; }
DALResult StandIn_Open(DalDeviceHandle*, uint32_t) { return 0; }
DALResult StandIn_Close(DalDeviceHandle*) { return 0; }
DALResult StandIn_Info(DalDeviceHandle*, DalDeviceInfo* info, uint32_t) {
  info->Version = 0x00010000;
  return 0;
}
DALResult StandIn_PowerEvent(DalDeviceHandle*, uint32_t, uint32_t) { return 0; }
DALResult StandIn_SysRequest(DalDeviceHandle*, uint32_t, const void*, uint32_t, void*, uint32_t,
                             uint32_t*) {
  return -1;
}
DALResult StandIn_Attach(const char* name, DALDEVICEID id, DalDeviceHandle** ph);
const DalDevice kStandInInterface = {StandIn_Attach, StandIn_Detach, StandIn_Init,
                                     StandIn_DeInit, StandIn_Open,   StandIn_Close,
                                     StandIn_Info,   StandIn_PowerEvent, StandIn_SysRequest};

DALResult StandIn_Attach(const char* name, DALDEVICEID id, DalDeviceHandle** ph) {
  ++pending_standin_calls.attach;
  if (name && std::strcmp(name, "SystemTimer") == 0) id = 0x02000151;
  pending_standin_calls.last_attach_id = id;
  uint32_t slot = 0;
  while (slot < kStandInDevices && kStandInIds[slot] != id) ++slot;
  if (slot == kStandInDevices) return -1;
  DALClientCtxt* client = &g_standin_clients[slot];
  if (DALFW_AttachToDevice(id, &g_standin.base, client) != 0) return -1;
  DALFW_AddRef(client);
  client->DalDevHandle = {DALDEVICE_HANDLE_MAGIC, &kStandInInterface, client};
  *ph = &client->DalDevHandle;
  return 0;
}

}  // namespace

const DALREG_DriverInfo DALStandIn_DriverInfo = {StandIn_Attach, kStandInDevices, kStandInIds};

// --- Boot-time neighbours ---------------------------------------------------------------
pending_boot_counts pending_boot_calls;
int sleep_log_printf(int, int, const char*, ...) { return ++pending_boot_calls.sleep_log, 0; }
void clock_boot_init(void) { ++pending_boot_calls.clock_boot_init; }
void dog_hw_start(void) { ++pending_boot_calls.dog_hw_start; }
void boot_reset_req_init(void) { ++pending_boot_calls.boot_reset_req_init; }
void boot_bus_error_init(void) { ++pending_boot_calls.boot_bus_error_init; }
void boot_debug_diag_init(void) { ++pending_boot_calls.boot_debug_diag_init; }

// --- Start-up table placeholders --------------------------------------------------------
void rcinit_placeholder_init(void) { ++pending_boot_calls.placeholder_inits; }
void rcinit_placeholder_task(oru_task_param_type) {
  ++pending_boot_calls.placeholder_tasks;
  rcinit_handshake_ready();
  for (;;) oru_wait(0x20000000);  // never signalled
}
void rcinit_placeholder_timer_init(void) {
  ++pending_boot_calls.placeholder_inits;
  rcinit_initfn_spawn_task(rcinit_lookup("timer"), rcinit_placeholder_task);
}

// --- Radio module interfaces ------------------------------------------------------------
int pm_get_module_if(radio_module_if*) { return ++pending_boot_calls.module_getters, 0; }
int cxm_get_module_if(radio_module_if*) { return ++pending_boot_calls.module_getters, 0; }
int bt_get_module_if(radio_module_if*) { return ++pending_boot_calls.module_getters, 0; }
int wlan_get_module_if(radio_module_if*) { return ++pending_boot_calls.module_getters, 0; }
int fm_get_module_if(radio_module_if*) { return ++pending_boot_calls.module_getters, 0; }
