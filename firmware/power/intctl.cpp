// Interrupt controller driver: programs the distributor and CPU interface from the
// configuration, keeps one record per interrupt and dispatches every IRQ and FIQ.
#include "intctl.h"

#include <cstring>

#include "chip_io.h"
#include "dal_props.h"
#include "driver_slots.h"
#include "dalsys.h"
#include "dalsys_log.h"
#include "hwio.h"
#include "oru.h"
#include "timetick.h"

namespace {

// Distributor and CPU-interface offsets.
constexpr uint32_t kDistCtl = 0x000;
constexpr uint32_t kDistGroup = 0x080;
constexpr uint32_t kDistSetEnable = 0x100;
constexpr uint32_t kDistClrEnable = 0x180;
constexpr uint32_t kDistSetPending = 0x200;
constexpr uint32_t kDistClrPending = 0x280;
constexpr uint32_t kDistPriority = 0x400;
constexpr uint32_t kDistTarget = 0x800;
constexpr uint32_t kDistConfig = 0xC00;
constexpr uint32_t kDistSgi = 0xF00;
constexpr uint32_t kCpuCtl = 0x00;
constexpr uint32_t kCpuPriorityMask = 0x04;
constexpr uint32_t kCpuAck = 0x0C;
constexpr uint32_t kCpuEnd = 0x10;
constexpr uint32_t kCpuHighestPending = 0x18;

constexpr uint32_t kMaxLines = 192;
constexpr uint32_t kLogEntries = 200;
constexpr uint32_t kSpurious = 1023;

constexpr uint8_t kRegistered = 0x08;
constexpr uint8_t kInService = 0x10;
constexpr uint8_t kDeferred = 0x20;

struct Record {
  DALISR isr;
  DALISRCtx ctx;
  uint8_t trigger;
  uint8_t flags;
  uint32_t count;
  uint64_t last_time;
  uint8_t priority;
  uint32_t group;
  const char* name;
};

struct SaveArea {
  uint32_t config[kMaxLines / 16];
  uint32_t priority[kMaxLines / 4];
  uint32_t enable[kMaxLines / 32];
  uint32_t target[kMaxLines / 4];
  uint32_t group[kMaxLines / 32];
  uint32_t dist_ctl;
  uint32_t cpu_ctl;
};

struct State {
  DALSYSSyncHandle sync;
  const intctl_config* cfg;
  Record rec[kMaxLines];
  intctl_log_entry log[kLogEntries];
  uint32_t log_next;
  uint32_t log_count;
  uint32_t dist;
  uint32_t cpu;
  uint32_t lines;
  DalDeviceHandle* timetick;
  SaveArea save;
  bool ready;
};
State g;

uint64_t Now() {
  uint64_t t = 0;
  if (g.timetick) DalTimetick_GetTimetick64(g.timetick, &t);
  return t;
}

void Log(uint32_t event, uint32_t id, uint32_t arg) {
  g.log[g.log_next] = {event, id, arg, Now()};
  g.log_next = (g.log_next + 1) % kLogEntries;
  ++g.log_count;
}

bool Valid(DALInterruptID id) { return id != DALINTERRUPT_INVALID_ID && id < g.lines; }
void Refuse(const char* message) { DALSYS_LogEvent(DALDEVICEID_INTERRUPTCONTROLLER, DALSYS_LOGEVENT_WARNING, message); }

uint32_t Bit(uint32_t id) { return 1u << (id % 32); }
uint32_t Word(uint32_t base, uint32_t id) { return g.dist + base + 4 * (id / 32); }

void Enable(uint32_t id) { out_dword(Word(kDistSetEnable, id), Bit(id)); }
void Disable(uint32_t id) { out_dword(Word(kDistClrEnable, id), Bit(id)); }
void ClearPending(uint32_t id) { out_dword(Word(kDistClrPending, id), Bit(id)); }
bool IsEnabled(uint32_t id) { return (in_dword(Word(kDistSetEnable, id)) & Bit(id)) != 0; }
bool IsPending(uint32_t id) { return (in_dword(Word(kDistSetPending, id)) & Bit(id)) != 0; }

void WriteByteField(uint32_t base, uint32_t id, uint8_t value) {
  uint32_t addr = g.dist + base + 4 * (id / 4);
  uint32_t shift = 8 * (id % 4);
  out_dword_masked(addr, 0xFFu << shift, uint32_t{value} << shift);
}
void WriteEdge(uint32_t id, bool edge) {
  uint32_t addr = g.dist + kDistConfig + 4 * (id / 16);
  uint32_t bit = 1u << (2 * (id % 16) + 1);
  out_dword_masked(addr, bit, edge ? bit : 0);
}
bool ReadEdge(uint32_t id) { return (in_dword(g.dist + kDistConfig + 4 * (id / 16)) >> (2 * (id % 16) + 1)) & 1; }
void WriteGroup(uint32_t id, uint32_t group) {
  // The group bit is set for group 0 (IRQ) and clear for group 1 (FIQ).
  out_dword_masked(Word(kDistGroup, id), Bit(id), group == 1 ? 0 : Bit(id));
}

bool IsEdge(uint32_t trigger) { return trigger == DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER || trigger == DALINTRCTRL_ENABLE_FALLING_EDGE_TRIGGER; }

// --- Dispatch ------------------------------------------------------------------
void Dispatch() {
  uint32_t ack = in_dword(g.cpu + kCpuAck);
  uint32_t id = ack & 0x3FF;
  uint32_t cpu = (ack >> 10) & 7;
  oru_int_enable(0);
  if (id == kSpurious || id >= g.lines) {
    if (id == kSpurious) {
      Log(INTCTL_EVENT_UNCLAIMED, id, 0);
    } else {
      // An id outside the configured lines has no record: it is ended at once.
      Log(INTCTL_EVENT_UNCLAIMED, id, 0);
      out_dword(g.cpu + kCpuEnd, id | cpu << 10);
    }
    oru_int_disable(0);
    return;
  }
  Record& r = g.rec[id];
  DALSYS_SyncEnter(g.sync);
  if (r.flags & kInService) {
    Refuse("Interrupt Controller: Interrupt is already being serviced.");
    Disable(id);
    r.flags |= kDeferred;
    Log(INTCTL_EVENT_REENTRY, id, 0);
    DALSYS_SyncLeave(g.sync);
    oru_int_disable(0);
    return;
  }
  Log(INTCTL_EVENT_ENTER, id, 0);
  if (!(r.flags & kRegistered) || !r.isr) {
    DALSYS_LogEvent(DALDEVICEID_INTERRUPTCONTROLLER, DALSYS_LOGEVENT_WARNING,
                    "Interrupt Controller: Interrupt does not have a client registered", id);
    Log(INTCTL_EVENT_UNCLAIMED, id, 0);
    Disable(id);
    // Always ended: an unclaimed interrupt left active would keep the running
    // priority raised and block every interrupt of its priority and below.
    out_dword(g.cpu + kCpuEnd, id | cpu << 10);
    DALSYS_SyncLeave(g.sync);
    oru_int_disable(0);
    return;
  }
  r.flags |= kInService;
  DALISR isr = r.isr;
  DALISRCtx ctx = r.ctx;
  DALSYS_SyncLeave(g.sync);
  isr(ctx);
  DALSYS_SyncEnter(g.sync);
  r.flags &= static_cast<uint8_t>(~kInService);
  ++r.count;
  r.last_time = Now();
  if ((r.flags & kDeferred) && (r.flags & kRegistered)) {
    r.flags &= static_cast<uint8_t>(~kDeferred);
    Enable(id);
  }
  Log(INTCTL_EVENT_EXIT, id, 0);
  out_dword(g.cpu + kCpuEnd, id | cpu << 10);
  DALSYS_SyncLeave(g.sync);
  oru_int_disable(0);
}

// --- Interface -------------------------------------------------------------------
DALResult Register(DalDeviceHandle*, DALInterruptID id, DALISR isr, DALISRCtx ctx, uint32_t word) {
  if (!Valid(id) || !isr) {
    Refuse("Interrupt Controller: Invalid interrupt. Could not Register Interrupt");
    return DAL_ERROR;
  }
  DALSYS_SyncEnter(g.sync);
  Record& r = g.rec[id];
  uint8_t priority = static_cast<uint8_t>(word >> 24);
  uint32_t trigger = word & 7;
  if (trigger < 2) trigger = r.trigger;
  if (trigger < 2) {
    DALSYS_SyncLeave(g.sync);
    return DAL_ERROR;
  }
  r.trigger = static_cast<uint8_t>(trigger);
  WriteEdge(id, IsEdge(trigger));
  if (!(r.flags & kRegistered)) {
    if (priority) r.priority = priority;
    WriteGroup(id, r.group);
    WriteByteField(kDistPriority, id, r.priority);
  }
  WriteByteField(kDistTarget, id, 1);  // CPU 0
  r.isr = isr;
  r.ctx = ctx;
  r.flags |= kRegistered;
  ClearPending(id);
  Enable(id);
  DALSYS_SyncLeave(g.sync);
  return DAL_SUCCESS;
}
DALResult RegisterIST(DalDeviceHandle* h, DALInterruptID id, DALISR isr, DALISRCtx ctx, uint32_t word, char*) {
  return Register(h, id, isr, ctx, word);
}
DALResult RegisterEvent(DalDeviceHandle*, DALInterruptID, DALSYSEventHandle, uint32_t) { return DAL_ERROR; }
DALResult Unregister(DalDeviceHandle*, DALInterruptID id) {
  if (!Valid(id)) {
    Refuse("Interrupt Controller: Invalid interrupt data. Could not Unregister Interrupt");
    return DAL_ERROR;
  }
  DALSYS_SyncEnter(g.sync);
  Record& r = g.rec[id];
  ClearPending(id);
  Disable(id);
  r.isr = nullptr;
  r.ctx = nullptr;
  r.trigger = 0;
  r.flags &= static_cast<uint8_t>(~kRegistered);
  DALSYS_SyncLeave(g.sync);
  return DAL_SUCCESS;
}

template <void (*Op)(uint32_t)>
DALResult Locked(DALInterruptID id, const char* refusal) {
  if (!Valid(id)) {
    Refuse(refusal);
    return DAL_ERROR;
  }
  DALSYS_SyncEnter(g.sync);
  Op(id);
  DALSYS_SyncLeave(g.sync);
  return DAL_SUCCESS;
}
DALResult Clear(DalDeviceHandle*, DALInterruptID id) {
  return Locked<ClearPending>(id, "Interrupt Controller: Invalid interrupt. Could not clear it.");
}
DALResult EnableSlot(DalDeviceHandle*, DALInterruptID id) {
  return Locked<Enable>(id, "Interrupt Controller: Invalid interrupt. Could not Enable it");
}
DALResult DisableSlot(DalDeviceHandle*, DALInterruptID id) {
  return Locked<Disable>(id, "Interrupt Controller: Invalid interrupt. Could not Disable it");
}
void RaiseLine(uint32_t id) {
  if (id < 16)
    out_dword(g.dist + kDistSgi, (2u << 24) | id);  // to the requesting processor only
  else
    out_dword(Word(kDistSetPending, id), Bit(id));
}
DALResult Trigger(DalDeviceHandle*, DALInterruptID id) {
  return Locked<RaiseLine>(id, "Interrupt Controller: Invalid interrupt. Could not Disable it.");
}
DALResult Status(DalDeviceHandle*, DALInterruptID id) {
  if (!Valid(id)) {
    Refuse("Interrupt Controller: Invalid interrupt. Could not get its status.");
    return DAL_ERROR;
  }
  return IsPending(id) ? DAL_SUCCESS : DAL_ERROR;
}
DALResult Unsupported(DalDeviceHandle*) { return DAL_ERROR; }
DALResult Nothing(DalDeviceHandle*) { return DAL_SUCCESS; }
DALResult SetTrigger(DalDeviceHandle*, DALInterruptID id, uint32_t trigger) {
  if (!Valid(id)) {
    Refuse("Interrupt Controller: Invalid interrupt. Could not set the trigger for it");
    return DAL_ERROR;
  }
  if (trigger < 2 || trigger > 5) return DAL_ERROR;
  DALSYS_SyncEnter(g.sync);
  Disable(id);
  WriteEdge(id, IsEdge(trigger));
  g.rec[id].trigger = static_cast<uint8_t>(trigger);
  ClearPending(id);
  Enable(id);
  DALSYS_SyncLeave(g.sync);
  return DAL_SUCCESS;
}
DALResult Pending(DalDeviceHandle*, DALInterruptID id, uint32_t* state) {
  if (!Valid(id) || !state) {
    Refuse("Interrupt Controller: Invalid interrupt. Could not get its pending status.");
    return DAL_ERROR;
  }
  *state = IsPending(id) && IsEnabled(id);
  return DAL_SUCCESS;
}
DALResult Enabled(DalDeviceHandle*, DALInterruptID id, uint32_t* state) {
  if (!Valid(id) || !state) {
    Refuse("Interrupt Controller: Invalid interrupt. Could not get its enabled status.");
    return DAL_ERROR;
  }
  *state = IsEnabled(id);
  return DAL_SUCCESS;
}
DALResult AnyPending(DalDeviceHandle*, uint32_t* state) {
  if (!state) return DAL_ERROR;
  uint32_t id = in_dword(g.cpu + kCpuHighestPending) & 0x3FF;
  *state = id != 1022 && id != 1023;
  return DAL_SUCCESS;
}

// Every configured line is saved and restored: the timer (146) and wake (148)
// lines lie beyond the first 140 and must keep their priority and target.
DALResult Sleep(DalDeviceHandle*, uint32_t flag) {
  if (flag != 1) return DAL_SUCCESS;
  SaveArea& s = g.save;
  for (uint32_t i = 0; i < (g.lines + 15) / 16; ++i) s.config[i] = in_dword(g.dist + kDistConfig + 4 * i);
  for (uint32_t i = 0; i < (g.lines + 3) / 4; ++i) s.priority[i] = in_dword(g.dist + kDistPriority + 4 * i);
  for (uint32_t i = 0; i < (g.lines + 31) / 32; ++i) s.enable[i] = in_dword(g.dist + kDistSetEnable + 4 * i);
  for (uint32_t i = 0; i < (g.lines + 3) / 4; ++i) s.target[i] = in_dword(g.dist + kDistTarget + 4 * i);
  for (uint32_t i = 0; i < (g.lines + 31) / 32; ++i) s.group[i] = in_dword(g.dist + kDistGroup + 4 * i);
  s.dist_ctl = in_dword(g.dist + kDistCtl);
  s.cpu_ctl = in_dword(g.cpu + kCpuCtl);
  Log(INTCTL_EVENT_SLEEP, 0, flag);
  return DAL_SUCCESS;
}
DALResult Wakeup(DalDeviceHandle*, uint32_t flag) {
  if (flag != 1) return DAL_SUCCESS;
  const SaveArea& s = g.save;
  for (uint32_t i = 0; i < (g.lines + 15) / 16; ++i) out_dword(g.dist + kDistConfig + 4 * i, s.config[i]);
  for (uint32_t i = 0; i < (g.lines + 3) / 4; ++i) out_dword(g.dist + kDistPriority + 4 * i, s.priority[i]);
  for (uint32_t i = 0; i < (g.lines + 31) / 32; ++i) out_dword(g.dist + kDistSetEnable + 4 * i, s.enable[i]);
  for (uint32_t i = 0; i < (g.lines + 3) / 4; ++i) out_dword(g.dist + kDistTarget + 4 * i, s.target[i]);
  for (uint32_t i = 0; i < (g.lines + 31) / 32; ++i) out_dword(g.dist + kDistGroup + 4 * i, s.group[i]);
  out_dword(g.dist + kDistCtl, s.dist_ctl);
  out_dword(g.cpu + kCpuCtl, s.cpu_ctl);
  out_dword(g.cpu + kCpuPriorityMask, 255);
  Log(INTCTL_EVENT_WAKE, 0, flag);
  return DAL_SUCCESS;
}
DALResult GetTrigger(DalDeviceHandle*, DALInterruptID id, uint32_t* trigger) {
  if (!Valid(id) || !trigger) {
    Refuse("Interrupt Controller: Invalid interrupt data Could not get the trigger");
    return DAL_ERROR;
  }
  *trigger = ReadEdge(id) ? DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER : DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER;
  return DAL_SUCCESS;
}
DALResult GetId(DalDeviceHandle*, const char* name, DALInterruptID* id) {
  if (!name || !id) return DAL_ERROR;
  for (uint32_t i = 0; i < g.lines; ++i)
    if (g.rec[i].name && std::strcmp(g.rec[i].name, name) == 0) {
      *id = i;
      return DAL_SUCCESS;
    }
  *id = DALINTERRUPT_INVALID_ID;
  return DAL_ERROR;
}
DALResult LogState(DalDeviceHandle*, void*) {
  DALSYS_LogEvent(DALDEVICEID_INTERRUPTCONTROLLER, DALSYS_LOGEVENT_WARNING, "Interrupt State log ");
  DALSYS_LogEvent(DALDEVICEID_INTERRUPTCONTROLLER, DALSYS_LOGEVENT_WARNING,
                  "This log contains Interrupt state of those interrupts that are either fired (i.e. Raw hw "
                  "status shows the interrupt has fired) or enabled");
  for (uint32_t id = 0; id < g.lines; ++id) {
    bool en = IsEnabled(id), fired = IsPending(id);
    if (en || fired)
      DALSYS_LogEvent(DALDEVICEID_INTERRUPTCONTROLLER, DALSYS_LOGEVENT_WARNING,
                      "Interrupt: %d Enabled:%d Fired: %d Trigger: %d ", id, en, fired, g.rec[id].trigger);
  }
  return DAL_SUCCESS;
}

// --- Device start ------------------------------------------------------------------
void Fatal(const char* message) {
  DALSYS_LogEvent(DALDEVICEID_INTERRUPTCONTROLLER, DALSYS_LOGEVENT_FATAL_ERROR, message);
}

DALResult Init(DalDeviceHandle*) {
  if (g.ready) return DAL_SUCCESS;
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE_INTERRUPT, &g.sync, nullptr) != DAL_SUCCESS) return DAL_ERROR;
  g.cfg = &intctl_target_config;
  if (g.cfg->count > kMaxLines) {
    Fatal("Interrupt Controller: Target Config data is corrupt.");
    return DAL_ERROR;
  }
  g.lines = g.cfg->count;
  uint32_t base = hwio_map_base(g.cfg->phys_base);
  if (base == 0) {
    Fatal("Interrupt Controller: Error in mapping hwio addresses. ");
    return DAL_ERROR;
  }
  g.dist = base + g.cfg->dist_offset;
  g.cpu = base + g.cfg->cpu_offset;
  for (uint32_t i = 0; i < g.lines; ++i) g.rec[i] = {nullptr, nullptr, 0, 0, 0, 0, 0x78, 0, nullptr};
  for (const intctl_config_entry* e = g.cfg->list; e->id != DALINTERRUPT_INVALID_ID; ++e) {
    if (e->id >= g.lines) continue;
    g.rec[e->id].priority = e->priority;
    g.rec[e->id].group = e->group;
    g.rec[e->id].name = e->name;
  }
  DALSYSPropertyHandle props;
  DALSYSPropertyVar var;
  if (DALSYS_GetDALPropertyHandle(0x0200009b, &props) == DAL_SUCCESS &&
      DALSYS_GetPropertyValue(&props, "SystemTimer", 0, &var) == DAL_SUCCESS)
    DAL_DeviceAttach(var.Val.dwVal, &g.timetick);
  uint32_t cpu_ctl = 1;  // group 0
  uint32_t dist_ctl = 1;
  if (g.cfg->fiq_support) {
    cpu_ctl |= 0x2 | 0x4 | 0x8;  // group 1, acknowledge control, FIQ enable
    dist_ctl |= 0x2;
  }
  out_dword(g.dist + kDistCtl, dist_ctl);
  out_dword(g.cpu + kCpuCtl, cpu_ctl);
  out_dword(g.cpu + kCpuPriorityMask, 255);
  g.ready = true;
  oru_set_interrupt_handler(0, Dispatch);
  oru_set_interrupt_handler(1, Dispatch);
  oru_int_enable(0);
  oru_int_enable(1);
  return DAL_SUCCESS;
}

struct Drv {
  DALDrvCtxt base;
  DALDevCtxt dev;
};
Drv g_drv = {{nullptr, nullptr, 1, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_client;
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph);

const DalInterruptControllerInterface kInterface = {
    {Attach, driver_slots::Detach, Init, driver_slots::Zero, driver_slots::Open, driver_slots::Zero,
     driver_slots::Info<DALINTERRUPTCONTROLLER_INTERFACE_VERSION>, driver_slots::Power, driver_slots::SysRequest},
    Register, RegisterIST, RegisterEvent, Unregister, Clear, EnableSlot, DisableSlot, Trigger, Clear, Status,
    Unsupported, SetTrigger, Pending, Enabled, Nothing, AnyPending, Sleep, Wakeup, GetTrigger, GetId, LogState};

DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  return driver_slots::AttachShared(id, &g_drv.base, &g_client, &kInterface.common, ph);
}
const DALDEVICEID kIds[] = {DALDEVICEID_INTERRUPTCONTROLLER};

}  // namespace

const DALREG_DriverInfo DALIntCtl_DriverInfo = {Attach, 1, kIds};

const intctl_log_entry* intctl_log_recent(uint32_t age) {
  if (age >= g.log_count || age >= kLogEntries) return nullptr;
  return &g.log[(g.log_next + kLogEntries - 1 - age) % kLogEntries];
}
uint32_t intctl_dispatch_count(uint32_t id) { return id < g.lines ? g.rec[id].count : 0; }
