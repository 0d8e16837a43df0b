#include "pending_stubs.h"

#include <stdarg.h>
#include <string.h>

#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "txt.h"

#include "dal_device.h"
#include "err.h"
#include "memheap.h"

pending_stub_counts pending_stub_calls;

void orustat_intlock_hook(uint32_t) { ++pending_stub_calls.orustat_intlock_hook; }
void orustat_intfree_hook(uint32_t) { ++pending_stub_calls.orustat_intfree_hook; }
void orustat_task_removed(ORU_TCB*) { ++pending_stub_calls.orustat_task_removed; }
void orustat_reset(void) { ++pending_stub_calls.orustat_reset; }
void orudiag_init(void) { ++pending_stub_calls.orudiag_init; }


// While the main image runs, the run-time abort ends here.
void ubsp_err_signal(void) {
  static const msg_const_record desc = {289, MSG_SSID_DFLT, MSG_LEGACY_FATAL,
                                        "Signal Raised!(DDR mode)", "ubsp_err"};
  err_fatal(&desc, 0, 0, 0);
}

pending_msg_log_type pending_msg_log;

namespace {

pending_msg_entry* NextEntry(const msg_const_record* desc, uint32_t nargs) {
  pending_msg_entry* e = &pending_msg_log.ring[pending_msg_log.sent % PENDING_MSG_RING];
  ++pending_msg_log.sent;
  memset(e, 0, sizeof *e);
  e->desc = desc;
  e->nargs = nargs;
  return e;
}

void Record(const msg_const_record* desc, uint32_t nargs, uint32_t a1, uint32_t a2, uint32_t a3) {
  pending_msg_entry* e = NextEntry(desc, nargs);
  e->args[0] = a1;
  e->args[1] = a2;
  e->args[2] = a3;
  // Word arguments cannot stand for strings: such formats are kept as they are.
  if (strstr(desc->fmt, "%s") != nullptr) {
    txt_strlcpy(e->text, desc->fmt, sizeof e->text);
  } else {
    txt_snprintf(e->text, sizeof e->text, desc->fmt, a1, a2, a3);
  }
}

}  // namespace

const pending_msg_entry* pending_msg_recent(uint32_t age) {
  if (age >= pending_msg_log.sent || age >= PENDING_MSG_RING) return nullptr;
  return &pending_msg_log.ring[(pending_msg_log.sent - 1 - age) % PENDING_MSG_RING];
}

void msg_send_plain(const msg_const_record* desc) { Record(desc, 0, 0, 0, 0); }
void msg_send_args_1(const msg_const_record* desc, uint32_t a1) { Record(desc, 1, a1, 0, 0); }
void msg_send_args_2(const msg_const_record* desc, uint32_t a1, uint32_t a2) {
  Record(desc, 2, a1, a2, 0);
}
void msg_send_args_3(const msg_const_record* desc, uint32_t a1, uint32_t a2, uint32_t a3) {
  Record(desc, 3, a1, a2, a3);
}

void msg_send_sprintf(const msg_const_record* desc, ...) {
  pending_msg_entry* e = NextEntry(desc, 0);
  va_list ap;
  va_start(ap, desc);
  txt_vsnprintf_fp(e->text, sizeof e->text, desc->fmt, ap);
  va_end(ap);
}

void msg_trace_args_3(const msg_const_record*, uint32_t, uint32_t, uint32_t) {
  ++pending_msg_log.traced;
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
void cache_dcache_flush_all(void) { ++pending_err_calls.cache_clean; }

// Until the run-time start lays the system heap out, a plain heap over the range.
mem_heap_type sys_mem_heap;
void sys_heap_init(void* start, void* end) {
  mem_init_heap(&sys_mem_heap, start,
                static_cast<unsigned long>(static_cast<uint8_t*>(end) - static_cast<uint8_t*>(start)),
                nullptr);
}

DALResult DALSYS_DestroyMemObject(void*) { return 0; }

pending_standin_counts pending_standin_calls;

namespace {

constexpr uint32_t kStandInDevices = 1;
const DALDEVICEID kStandInIds[kStandInDevices] = {0x02000145};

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

DALResult StandIn_Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  ++pending_standin_calls.attach;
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

// Until the memory-region service: a flat mapping (virtual = physical unless asked).
namespace {
struct PendingMemObj {
  DALSYSMemInfo info;
};
PendingMemObj g_mem_objs[32];
uint32_t g_mem_obj_count;
}  // namespace

DALResult DALSYS_MemRegionAlloc(uint32_t, uint32_t vaddr, uint32_t paddr, uint32_t len,
                                DALSYSMemHandle* phMem, void*) {
  if (!phMem || g_mem_obj_count >= 32) return -1;
  PendingMemObj& o = g_mem_objs[g_mem_obj_count++];
  o.info = {vaddr == 0xffffffffu ? paddr : vaddr, paddr, len};
  *phMem = &o;
  return 0;
}
DALResult DALSYS_MemInfo(DALSYSMemHandle hMem, DALSYSMemInfo* info) {
  if (!hMem || !info) return -1;
  *info = static_cast<PendingMemObj*>(hMem)->info;
  return 0;
}

pending_ulog_type pending_ulog;

int32_t ULogFront_RealTimePrintf(ULogHandle, uint32_t, const char* format, ...) {
  ++pending_ulog.count;
  va_list ap;
  va_start(ap, format);
  txt_vsnprintf(pending_ulog.last, sizeof pending_ulog.last, format, ap);
  va_end(ap);
  return 0;
}

// Temporary start-up sequencer: the table's timer and watchdog tasks.
struct rcinit_info {
  const char* name;
  uint32_t priority;
  ORU_TCB tcb;
  uint32_t stack[1024];
  bool spawned;
};

namespace {
rcinit_info g_rcinit_tasks[] = {{"timer", 238, {}, {}, false}, {"dog", 240, {}, {}, false}};

struct PendingNotification {
  const char* name;
  ORU_TCB* tcb;
  oru_sigs_type mask;
};
PendingNotification g_rcevt_regs[16];
struct PendingEventCount {
  const char* name;
  uint32_t count;
};
PendingEventCount g_rcevt_counts[16];
}  // namespace

rcinit_info* rcinit_lookup(const char* name) {
  for (rcinit_info& i : g_rcinit_tasks)
    if (std::strcmp(i.name, name) == 0) return &i;
  return nullptr;
}
ORU_TCB* rcinit_lookup_task(const char* name) {
  rcinit_info* i = rcinit_lookup(name);
  return i && i->spawned ? &i->tcb : nullptr;
}
void rcinit_initfn_spawn_task(rcinit_info* info, oru_task_func_type entry) {
  if (!info || info->spawned) return;
  info->spawned = true;
  oru_def_task(&info->tcb, info->stack, sizeof info->stack, info->priority, entry, 0, info->name, 0);
}
void rcinit_handshake_ready(void) {}

RCEVT_HANDLE rcevt_register_signal_name(const char* name, uint32_t, void* data) {
  const RCEVT_SIGEX_SIGORU* sig = static_cast<const RCEVT_SIGEX_SIGORU*>(data);
  for (PendingNotification& n : g_rcevt_regs)
    if (!n.name) {
      n = {name, sig->tcb, sig->mask};
      break;
    }
  return reinterpret_cast<RCEVT_HANDLE>(1);
}
RCEVT_HANDLE rcevt_signal_name(const char* name) {
  for (PendingEventCount& c : g_rcevt_counts)
    if (!c.name || std::strcmp(c.name, name) == 0) {
      c.name = name;
      c.count++;
      break;
    }
  for (const PendingNotification& n : g_rcevt_regs)
    if (n.name && std::strcmp(n.name, name) == 0) oru_set_sigs(n.tcb, n.mask);
  return reinterpret_cast<RCEVT_HANDLE>(1);
}
uint32_t rcevt_get_count_name(const char* name) {
  for (const PendingEventCount& c : g_rcevt_counts)
    if (c.name && std::strcmp(c.name, name) == 0) return c.count;
  return 0;
}
