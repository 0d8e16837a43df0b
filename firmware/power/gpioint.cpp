// GPIO interrupt driver: pin records, the summary handler that demultiplexes the
// pin controller's summary interrupt, and the direct-connect lines that hand a pin
// to the main interrupt controller.
#include "gpioint.h"

#include "busywait.h"
#include "chip_io.h"
#include "dal_interrupt.h"
#include "dal_props.h"
#include "driver_slots.h"
#include "dalsys.h"
#include "dalsys_log.h"
#include "hwio.h"
#include "timetick.h"

namespace {

constexpr uint32_t kPins = 146;
// Marks a pin served through the summary interrupt. Nearly every operation branches on it: a real
// line goes to the main interrupt controller, this value to the pin's own registers.
constexpr uint32_t kNoLine = 0x7FFFFFFF;
constexpr uint32_t kMaxLines = 4;
constexpr uint32_t kLogEntries = 100;
constexpr uint16_t kFlagMpm = 0x02;
constexpr uint16_t kFlagRegistered = 0x08;

// Pin controller registers.
constexpr uint32_t kCfg = 0x11008;
constexpr uint32_t kStatus = 0x1100C;
constexpr uint32_t kDirect = 0x12100;
constexpr uint32_t kCfgEnable = 0x1;
constexpr uint32_t kCfgPolarity = 0x2;
// Detection field: 0 is level, 1 rising edge, 2 falling edge, 3 both edges.
constexpr uint32_t kCfgDetect = 0xC;
constexpr uint32_t kCfgRawStatus = 0x10;
constexpr uint32_t kCfgTarget = 0xE0;
// Set while the pin is handed to a direct-connect line instead of the summary interrupt.
constexpr uint32_t kCfgDirect = 0x100;

// At most one of isr and event is set, since Register refuses to mix them. The dispatch counters
// move only in Summary, so interrupts on a direct line are not counted.
struct Pin {
  GPIOINTISR isr;
  uint32_t arg;
  DALSYSEventHandle event;
  uint32_t dispatches;
  uint32_t last_time;
  uint32_t unclaimed;
  uint32_t line;
  uint8_t trigger;
  uint32_t mpm;
  uint16_t flags;
};
// One direct-connect line: the pin it serves, its number in the pin controller and its interrupt
// id at the main controller. A pin of 0xFFFF marks a line that Register may give to any pin.
struct MapEntry {
  uint32_t pin;
  uint32_t line;
  uint32_t id;
};
struct State {
  uint8_t initialised;
  // Ring of the latest summary dispatches. log_next is the slot written next, which holds the
  // oldest entry once the ring has filled.
  struct {
    uint32_t pin;
    uint64_t time;
  } log[kLogEntries];
  uint32_t log_next;
  uint32_t pins;
  uint32_t lines;
  uint8_t processor;
  uint32_t summary_id;
  MapEntry map[kMaxLines];
  uint32_t phys;
  uint32_t base;
  uint8_t platform;
  Pin pin[kPins];
  DALSYSSyncHandle sync;
  DalDeviceHandle* intr;
  DalDeviceHandle* timetick;
  bool device_ready;
  DalDeviceHandle* handle;
};
State g;

// Each pin has a 16-byte group of registers: the configuration of pin 2 is at base + 0x11028.
uint32_t CfgAddr(uint32_t pin) { return g.base + kCfg + 16 * pin; }
uint32_t StatusAddr(uint32_t pin) { return g.base + kStatus + 16 * pin; }
uint32_t DirectAddr(uint32_t line) { return g.base + kDirect + 4 * line; }

void Warn(const char* m) { DALSYS_LogEvent(DALDEVICEID_GPIOINT, DALSYS_LOGEVENT_WARNING, m); }
// g.pins is 0 until Configure sets it, so every pin is refused before the device has started.
bool Valid(uint32_t pin, const char* message) {
  if (pin < g.pins) return true;
  Warn(message);
  return false;
}

// Turns a processor number into the target field; kProc in TargetOf is the inverse and must change
// with it. Processor 0 is written as 5 and read back as 0. Numbers above 5 give 7, which reads
// back as 7.
uint32_t TargetField(uint32_t p) {
  static const uint8_t kField[] = {5, 1, 2, 3, 4, 0};
  return p < 6 ? kField[p] : 7;
}
uint32_t TargetOf(uint32_t pin) {
  uint32_t cfg = in_dword(CfgAddr(pin));
  // The direct bit overrides the target field, so on a processor other than 5 the summary scan
  // passes over direct-connect pins.
  if (cfg & kCfgDirect) return 5;
  static const uint8_t kProc[] = {5, 1, 2, 3, 4, 0, 7, 7};
  return kProc[(cfg & kCfgTarget) >> 5];
}

// Both single-edge cases set the polarity bit, and the detection field tells them apart: rising
// gives 0x6, falling 0xA. Levels leave that field 0 and differ in polarity alone.
void ProgramDetection(uint32_t pin, uint32_t trigger) {
  uint32_t bits = 0;
  switch (trigger) {
    case GPIOINT_TRIGGER_HIGH: bits = kCfgPolarity; break;
    case GPIOINT_TRIGGER_LOW: bits = 0; break;
    case GPIOINT_TRIGGER_RISING: bits = (1u << 2) | kCfgPolarity; break;
    case GPIOINT_TRIGGER_FALLING: bits = (2u << 2) | kCfgPolarity; break;
    default: bits = 3u << 2; break;
  }
  out_dword_masked(CfgAddr(pin), kCfgPolarity | kCfgDetect, bits);
}

// Trigger for the main controller's side of a direct line. On platforms 1 and 2 low and falling
// are passed on as high and rising, so there only the polarity bit from SetLinePolarity tells them
// apart. The two functions must therefore be given the same trigger.
uint32_t MainTrigger(uint32_t trigger) {
  bool plat = g.platform == 1 || g.platform == 2;
  switch (trigger) {
    case GPIOINT_TRIGGER_HIGH: return DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER;
    case GPIOINT_TRIGGER_LOW: return plat ? DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER : DALINTRCTRL_ENABLE_LEVEL_LOW_TRIGGER;
    case GPIOINT_TRIGGER_RISING: return DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER;
    case GPIOINT_TRIGGER_FALLING: return plat ? DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER : DALINTRCTRL_ENABLE_FALLING_EDGE_TRIGGER;
    default: return DALINTRCTRL_ENABLE_DEFAULT_SETTINGS;
  }
}
void SetLinePolarity(uint32_t line, uint32_t trigger) {
  bool high = trigger == GPIOINT_TRIGGER_HIGH || trigger == GPIOINT_TRIGGER_RISING;
  out_dword_masked(DirectAddr(line), 0x100, high ? 0x100 : 0);
}
uint32_t LineId(uint32_t line) {
  for (uint32_t i = 0; i < g.lines; ++i)
    if (g.map[i].line == line) return g.map[i].id;
  return DALINTERRUPT_INVALID_ID;
}

// --- Summary handler -------------------------------------------------------------------
bool Ready(uint32_t pin) {
  // The status alone is not enough: a pin that is disabled or aimed at another processor must not
  // be dispatched here.
  return in_dword(StatusAddr(pin)) != 0 && (in_dword(CfgAddr(pin)) & kCfgEnable) && TargetOf(pin) == g.processor;
}
// Serves one pin per pass and then scans again from pin 0, so lower pins go first and a pin that
// becomes ready meanwhile is found before the handler returns. The sync is held for the scan and
// the bookkeeping, but not while the client runs.
void Summary(void*) {
  DALSYS_SyncEnter(g.sync);
  for (;;) {
    uint32_t pin = 0;
    while (pin < g.pins && !Ready(pin)) ++pin;
    if (pin == g.pins) break;
    Pin& p = g.pin[pin];
    uint64_t now = 0;
    if (g.timetick) DalTimetick_GetTimetick64(g.timetick, &now);
    g.log[g.log_next] = {pin, now};
    g.log_next = (g.log_next + 1) % kLogEntries;
    ++p.dispatches;
    // Keeps the low 32 bits only; the full time is in the log. Without a timer handle both are 0.
    p.last_time = static_cast<uint32_t>(now);
    DALSYS_SyncLeave(g.sync);
    if (p.event) {
      DALSYS_EventCtrl(p.event, DALSYS_EVENT_CTRL_TRIGGER);
    } else if (p.isr) {
      p.isr(p.arg);
    } else {
      // Registering a client later enables the pin again.
      ++p.unclaimed;
      DALSYS_SyncEnter(g.sync);
      out_dword_masked(CfgAddr(pin), kCfgEnable, 0);  // no client: it must not storm
      DALSYS_SyncLeave(g.sync);
    }
    DALSYS_SyncEnter(g.sync);
    // Without this the next scan would find the same pin ready and the loop would not end.
    out_dword(StatusAddr(pin), 0);
  }
  DALSYS_SyncLeave(g.sync);
}

// A direct-connect line's handler at the main controller calls the pin's client.
void LineIsr(void* ctx) {
  // The context is the pin's record, not a client pointer, so the current isr and argument are
  // used. After Deregister has cleared isr, a late call does nothing. Event clients do not pass
  // here: the main controller gets their event directly.
  Pin* p = static_cast<Pin*>(ctx);
  if (p->isr) p->isr(p->arg);
}

// --- Registration --------------------------------------------------------------------
DALResult Register(uint32_t pin, uint32_t trigger, GPIOINTISR isr, uint32_t arg, DALSYSEventHandle ev) {
  Pin& p = g.pin[pin];
  // The same isr or event may register again, for instance with another trigger. A different one,
  // or the other kind of client, is refused before anything is changed. Callers hold g.sync.
  bool conflict = ev ? (p.isr || (p.event && p.event != ev)) : (p.event || (p.isr && p.isr != isr));
  if (conflict) {
    Warn(ev ? "GPIOIntr_RegisterEvent : This GPIO is already assigned" : "GPIOIntr_RegisterIsr:This GPIO is already assigned");
    return DAL_ERROR;
  }
  if (ev) {
    p.event = ev;
  } else {
    p.isr = isr;
    p.arg = arg;
  }
  MapEntry* entry = nullptr;
  // Dual edge always takes the summary path, because a line's polarity is a single bit and
  // MainTrigger has no both-edges case.
  if (trigger != GPIOINT_TRIGGER_DUAL_EDGE) {
    // A line already mapped to this pin wins over a free one. With entries for pins 0xFFFF and 24,
    // pin 24 takes the second although the first is free. A claimed entry keeps its pin after
    // Deregister, so registering again finds the same line.
    for (uint32_t i = 0; i < g.lines && !entry; ++i)
      if (g.map[i].pin == pin) entry = &g.map[i];
    for (uint32_t i = 0; i < g.lines && !entry; ++i)
      if (g.map[i].pin == 0xFFFF) {
        entry = &g.map[i];
        entry->pin = pin;
      }
  }
  if (entry) {
    p.line = entry->line;
    // The low byte of the line's register selects the pin; the highest pin, 145, fits. The direct
    // bit then switches the pin over to the line.
    out_dword_masked(DirectAddr(p.line), 0xFF, pin);
    out_dword_masked(CfgAddr(pin), kCfgDirect, kCfgDirect);
    SetLinePolarity(p.line, trigger);
    DALResult r = ev ? DalInterruptController_RegisterEvent(g.intr, entry->id, ev, MainTrigger(trigger))
                     : DalInterruptController_RegisterISR(g.intr, entry->id, LineIsr, &p, MainTrigger(trigger));
    if (r != DAL_SUCCESS) return DAL_ERROR;
    p.trigger = static_cast<uint8_t>(trigger);
  } else {
    p.line = kNoLine;
    // Processor 0 has target field 5, so the bits written are 0xA0 | 0x10 = 0xB0.
    out_dword_masked(CfgAddr(pin), kCfgTarget | kCfgRawStatus, TargetField(g.processor) << 5 | kCfgRawStatus);
    ProgramDetection(pin, trigger);
    p.trigger = static_cast<uint8_t>(trigger);
    busywait(5);
    // Changing the detection may have left a status behind. It is cleared after the short wait and
    // before the enable, so that the client is not called for it.
    out_dword(StatusAddr(pin), 0);
    out_dword_masked(CfgAddr(pin), kCfgEnable, kCfgEnable);
  }
  p.flags |= kFlagRegistered;
  return DAL_SUCCESS;
}

DALResult RegisterIsr(DalDeviceHandle*, uint32_t pin, uint32_t trigger, GPIOINTISR isr, uint32_t arg) {
  // A null isr has to be refused here, because Register would store it and still mark the pin as
  // registered.
  if (!Valid(pin, "GPIOIntr_RegisterIsr : This GPIO is not supported") || !isr || trigger > 4) return DAL_ERROR;
  DALSYS_SyncEnter(g.sync);
  DALResult r = Register(pin, trigger, isr, arg, nullptr);
  DALSYS_SyncLeave(g.sync);
  return r;
}
DALResult RegisterEvent(DalDeviceHandle*, uint32_t pin, uint32_t trigger, DALSYSEventHandle ev) {
  // Register tells the two kinds of client apart by ev alone, so a null event would be handled as
  // an isr registration.
  if (!Valid(pin, "GPIOIntr_RegisterEvent : This GPIO is not supported") || !ev || trigger > 4) return DAL_ERROR;
  DALSYS_SyncEnter(g.sync);
  DALResult r = Register(pin, trigger, nullptr, 0, ev);
  DALSYS_SyncLeave(g.sync);
  return r;
}

void Deregister(uint32_t pin) {
  Pin& p = g.pin[pin];
  p.isr = nullptr;
  p.arg = 0;
  p.event = nullptr;
  // The id is looked up from p.line, so this must come before the line is reset below.
  if (p.line != kNoLine) DalInterruptController_Unregister(g.intr, LineId(p.line));
  out_dword_masked(CfgAddr(pin), kCfgEnable, 0);
  p.line = kNoLine;
  p.flags &= static_cast<uint16_t>(~kFlagRegistered);
}
DALResult DeRegisterEvent(DalDeviceHandle*, uint32_t pin, DALSYSEventHandle ev) {
  if (!Valid(pin, "GPIOIntr_DeRegisterEvent : invalid GPIO")) return DAL_ERROR;
  DALSYS_SyncEnter(g.sync);
  DALResult r = DAL_ERROR;
  if (!g.pin[pin].event || g.pin[pin].event == ev) {
    Deregister(pin);
    r = DAL_SUCCESS;
  }
  DALSYS_SyncLeave(g.sync);
  return r;
}
DALResult DeregisterIsr(DalDeviceHandle*, uint32_t pin, GPIOINTISR isr) {
  if (!Valid(pin, "GPIOIntr_DeregisterIsr : invalid GPIO")) return DAL_ERROR;
  DALSYS_SyncEnter(g.sync);
  DALResult r = DAL_ERROR;
  // Only the isr on record can be removed, and a pin without one is refused with a warning.
  if (g.pin[pin].isr && g.pin[pin].isr == isr) {
    Deregister(pin);
    r = DAL_SUCCESS;
  } else {
    Warn("GPIO Interrupt Controller: : invalid GPIO");
  }
  DALSYS_SyncLeave(g.sync);
  return r;
}

DALResult SetTrigger(DalDeviceHandle*, uint32_t pin, uint32_t trigger) {
  if (!Valid(pin, "GPIOIntr_SetTrigger : This GPIO is invalid") || trigger > 4) return DAL_ERROR;
  DALSYS_SyncEnter(g.sync);
  Pin& p = g.pin[pin];
  if (p.line != kNoLine) {
    uint32_t id = LineId(p.line);
    // The line is disabled while polarity and trigger change, and whatever the change raised is
    // cleared before it is enabled again. Otherwise the switch itself could reach the client as an
    // interrupt.
    DalInterruptController_InterruptDisable(g.intr, id);
    SetLinePolarity(p.line, trigger);
    DalInterruptController_SetTrigger(g.intr, id, MainTrigger(trigger));
    DalInterruptController_InterruptClear(g.intr, id);
    DalInterruptController_InterruptEnable(g.intr, id);
  } else {
    ProgramDetection(pin, trigger);
  }
  p.trigger = static_cast<uint8_t>(trigger);
  DALSYS_SyncLeave(g.sync);
  return DAL_SUCCESS;
}

DALResult EnableInterrupt(DalDeviceHandle*, uint32_t pin) {
  if (!Valid(pin, "GPIO Interrupt Controller: This GPIO to be triggered is not supported")) return DAL_ERROR;
  DALSYS_SyncEnter(g.sync);
  Pin& p = g.pin[pin];
  if (p.line != kNoLine) {
    // Puts back the pin selection and the direct bit, both of which DisableInterrupt takes away.
    out_dword_masked(DirectAddr(p.line), 0xFF, pin);
    out_dword_masked(CfgAddr(pin), kCfgDirect, kCfgDirect);
    DalInterruptController_InterruptEnable(g.intr, LineId(p.line));
  } else {
    out_dword_masked(CfgAddr(pin), kCfgEnable, kCfgEnable);
  }
  DALSYS_SyncLeave(g.sync);
  return DAL_SUCCESS;
}
DALResult DisableInterrupt(DalDeviceHandle*, uint32_t pin) {
  if (!Valid(pin, "GPIOIntr_DisableInterrupt :This GPIO to be triggered is not supported")) return DAL_ERROR;
  DALSYS_SyncEnter(g.sync);
  Pin& p = g.pin[pin];
  // The pin is disconnected from its line as well as disabled at the main controller. p.line is
  // kept, so EnableInterrupt still knows which line to restore.
  if (p.line != kNoLine) {
    out_dword_masked(DirectAddr(p.line), 0xFF, 0);
    out_dword_masked(CfgAddr(pin), kCfgDirect | kCfgEnable, 0);
    DalInterruptController_InterruptDisable(g.intr, LineId(p.line));
  } else {
    out_dword_masked(CfgAddr(pin), kCfgEnable, 0);
  }
  DALSYS_SyncLeave(g.sync);
  return DAL_SUCCESS;
}

DALResult TriggerInterrupt(DalDeviceHandle*, uint32_t pin) {
  if (!Valid(pin, "GPIO Interrupt Controller: This GPIO is not supported")) return DAL_ERROR;
  DALSYS_SyncEnter(g.sync);
  DALResult r = DAL_SUCCESS;
  Pin& p = g.pin[pin];
  // Without a client the summary handler would count the pin as unclaimed and disable it, so the
  // request is refused.
  if (!p.isr && !p.event) {
    Warn("GPIOIntr_TriggerInterrupt:This GPIO does not have a client ");
    r = DAL_ERROR;
  } else if (p.line != kNoLine) {
    r = DalInterruptController_InterruptTrigger(g.intr, LineId(p.line));
  } else {
    // Sets the status as the hardware would. Summary then dispatches the pin if it is enabled and
    // aimed at this processor.
    out_dword(StatusAddr(pin), 1);
  }
  DALSYS_SyncLeave(g.sync);
  return r;
}
DALResult ClearInterrupt(DalDeviceHandle*, uint32_t pin) {
  if (!Valid(pin, "GPIOIntr_ClearInterrupt : This GPIO is not supported")) return DAL_ERROR;
  DALSYS_SyncEnter(g.sync);
  if (g.pin[pin].line != kNoLine)
    DalInterruptController_InterruptClear(g.intr, LineId(g.pin[pin].line));
  else
    out_dword(StatusAddr(pin), 0);
  DALSYS_SyncLeave(g.sync);
  return DAL_SUCCESS;
}

// For a summary pin, enabled means enabled for this processor: a pin aimed at another one reads 0
// even with its enable bit set.
DALResult IsEnabled(DalDeviceHandle*, uint32_t pin, uint32_t* state) {
  if (!Valid(pin, "GPIOIntr_IsInterruptEnabled : invalid GPIO") || !state) return DAL_ERROR;
  DALSYS_SyncEnter(g.sync);
  if (g.pin[pin].line != kNoLine)
    DalInterruptController_IsInterruptEnabled(g.intr, LineId(g.pin[pin].line), state);
  else
    *state = (in_dword(CfgAddr(pin)) & kCfgEnable) && TargetOf(pin) == g.processor;
  DALSYS_SyncLeave(g.sync);
  return DAL_SUCCESS;
}
DALResult IsPending(DalDeviceHandle*, uint32_t pin, uint32_t* state) {
  if (!Valid(pin, "GPIOIntr_IsInterruptPending : invalid GPIO") || !state) return DAL_ERROR;
  DALSYS_SyncEnter(g.sync);
  if (g.pin[pin].line != kNoLine)
    DalInterruptController_IsInterruptPending(g.intr, LineId(g.pin[pin].line), state);
  else
    *state = Ready(pin);
  DALSYS_SyncLeave(g.sync);
  return DAL_SUCCESS;
}
// Looks at the bare status, where IsPending also needs the enable bit and the target. A disabled
// summary pin with status 1 is set but not pending.
DALResult IsSet(DalDeviceHandle*, uint32_t pin, uint32_t* state) {
  if (!Valid(pin, "GPIOIntr_IsInterruptPending : invalid GPIO") || !state) return DAL_ERROR;
  DALSYS_SyncEnter(g.sync);
  if (g.pin[pin].line != kNoLine)
    *state = DalInterruptController_InterruptStatus(g.intr, LineId(g.pin[pin].line)) == DAL_SUCCESS;
  else
    *state = in_dword(StatusAddr(pin)) != 0;
  DALSYS_SyncLeave(g.sync);
  return DAL_SUCCESS;
}
// Only records the number and the flag; no register is touched.
DALResult MapMpm(DalDeviceHandle*, uint32_t pin, uint32_t mpm) {
  if (!Valid(pin, "GPIOIntr_MapMPMInterrupts: This GPIO is not supported")) return DAL_ERROR;
  g.pin[pin].mpm = mpm;
  g.pin[pin].flags |= kFlagMpm;
  return DAL_SUCCESS;
}
DALResult Unsupported(DalDeviceHandle*) { return DAL_ERROR; }
DALResult Nothing(DalDeviceHandle*) { return DAL_SUCCESS; }

// --- Device start ------------------------------------------------------------------
bool ReadU32(DALSYSPropertyHandle* props, const char* name, uint32_t* out) {
  DALSYSPropertyVar var;
  // On failure *out is left alone, so the caller decides whether the property is required or has a
  // default.
  if (DALSYS_GetPropertyValue(props, name, 0, &var) != DAL_SUCCESS) return false;
  *out = var.Val.dwVal;
  return true;
}

// Runs from Init with g.sync held and g.intr attached. Each failure returns before the summary
// handler is registered, so the handler does not run on a half-read configuration.
DALResult Configure() {
  DALSYSPropertyHandle props;
  DALSYSPropertyVar var;
  uint32_t v = 0;
  if (DALSYS_GetDALPropertyHandle(DALDEVICEID_GPIOINT, &props) != DAL_SUCCESS) return DAL_ERROR;
  // XO_SHUTDOWN_RSRC only has to exist; its value is not used.
  if (!ReadU32(&props, "PROCESSOR", &v) || DALSYS_GetPropertyValue(&props, "XO_SHUTDOWN_RSRC", 0, &var) != DAL_SUCCESS) {
    Warn("GPIO Interrupt Controller: Target Data is corrupt");
    return DAL_ERROR;
  }
  g.processor = static_cast<uint8_t>(v);
  if (!ReadU32(&props, "GPIOINT_PHYSICAL_ADDRESS", &g.phys)) {
    Warn("GPIO Interrupt Controller: could not get a base address for GPIOInt");
    return DAL_ERROR;
  }
  g.base = hwio_map_base(g.phys);
  if (g.base == 0) return DAL_ERROR;
  if (!ReadU32(&props, "INTERRUPT_PLATFORM", &v)) {
    Warn("GPIO Interrupt Controller: could not the main interrupt controller for GPIOInt");
    return DAL_ERROR;
  }
  g.platform = static_cast<uint8_t>(v);
  g.pins = kPins;
  // The count is optional: without it there are no direct lines and every pin uses the summary
  // interrupt.
  if (!ReadU32(&props, "NUMBER_OF_DIRECT_CONNECT_INTERRUPTS", &g.lines)) g.lines = 0;
  // Must precede the copy below, because g.map has room for 4 entries.
  if (g.lines > g.pins || g.lines > kMaxLines) {
    Warn("GPIO Interrupt Controller: Invalid Config Data ");
    return DAL_ERROR;
  }
  if (!ReadU32(&props, "SUMMARY_INTR_ID", &g.summary_id)) {
    Warn("GPIO Interrupt Controller: summary intr id is corrupt");
    return DAL_ERROR;
  }
  if (g.lines) {
    // Each line takes three words, in the order pin, line, id. Two lines need a length of at least
    // 6, and the second is read from words 3 to 5.
    if (DALSYS_GetPropertyValue(&props, "DIRECT_CONNECT_CONFIG_MAP", 0, &var) != DAL_SUCCESS ||
        var.dwLen < 3 * g.lines) {
      Warn("GPIO Interrupt Controller: gpioint_config_map is corrupt");
      return DAL_ERROR;
    }
    for (uint32_t i = 0; i < g.lines; ++i)
      g.map[i] = {var.Val.pdwVal[3 * i], var.Val.pdwVal[3 * i + 1], var.Val.pdwVal[3 * i + 2]};
  }
  for (Pin& p : g.pin) p.line = kNoLine;
  // Last, because the handler may run as soon as it is registered and needs the base address, the
  // pin count and the processor number.
  return DalInterruptController_RegisterISR(g.intr, g.summary_id, Summary, &g, DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER);
}

DALResult Init(DalDeviceHandle*) {
  // Later calls end here. After a failed start device_ready stays false, so the next call tries
  // again and reuses the sync object.
  if (g.device_ready) return DAL_SUCCESS;
  if (g.initialised != 1) {
    Warn("GPIO Interrupt Controller: Client cannot attach before GPIOInt_Init ");
    return DAL_ERROR;
  }
  if (!g.sync && DALSYS_SyncCreate(DALSYS_SYNC_ATTR_NO_PREEMPTION, &g.sync, nullptr) != DAL_SUCCESS) {
    Warn("GPIO Interrupt Controller: Device could not create a sync object");
    return DAL_ERROR;
  }
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &g.intr) != DAL_SUCCESS) return DAL_ERROR;
  // The timer is first attached by its name. If that fails, its device id is read from a property
  // and used instead.
  if (DAL_StringDeviceAttach("SystemTimer", &g.timetick) != DAL_SUCCESS) {
    DALSYSPropertyHandle props;
    uint32_t id = 0;
    if (DALSYS_GetDALPropertyHandle(0x0200009b, &props) != DAL_SUCCESS || !ReadU32(&props, "SystemTimer", &id) ||
        DAL_DeviceAttach(id, &g.timetick) != DAL_SUCCESS)
      return DAL_ERROR;
  }
  DALSYS_SyncEnter(g.sync);
  DALResult r = Configure();
  DALSYS_SyncLeave(g.sync);
  g.device_ready = r == DAL_SUCCESS;
  return r == DAL_SUCCESS ? DAL_SUCCESS : DAL_ERROR;
}

struct Drv {
  DALDrvCtxt base;
  DALDevCtxt dev[2];
};
// The count of 2 has to agree with the size of dev, and DALGPIOInt_DriverInfo repeats it for the
// two ids in kIds.
Drv g_drv = {{nullptr, nullptr, 2, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_client;
// Declared ahead because kInterface holds Attach and Attach hands out kInterface.
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph);
// Entries are matched to the interface by position. Several share a signature, such as
// DisableInterrupt and EnableInterrupt, so the compiler would not notice a swap.
const DalGPIOIntInterface kInterface = {
    {Attach, driver_slots::Detach, Init, driver_slots::Zero, driver_slots::Open, driver_slots::Zero,
     driver_slots::Info<0x10000>, driver_slots::Power, driver_slots::SysRequest},
    SetTrigger, RegisterIsr, RegisterEvent, DeRegisterEvent, DeregisterIsr, IsEnabled, IsPending, Unsupported,
    Nothing, DisableInterrupt, EnableInterrupt, Unsupported, Unsupported, MapMpm, Unsupported, TriggerInterrupt,
    ClearInterrupt, IsSet};
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  return driver_slots::AttachShared(id, &g_drv.base, &g_client, &kInterface.common, ph);
}
const DALDEVICEID kIds[] = {DALDEVICEID_GPIOINT, DALDEVICEID_GPIOINT_ALT};

}  // namespace

const DALREG_DriverInfo DALGPIOInt_DriverInfo = {Attach, 2, kIds};

void GPIOInt_Init(void) {
  // Set before attaching, because Init refuses to start the device until this flag is 1.
  g.initialised = 1;
  if (!g.handle) DAL_DeviceAttach(DALDEVICEID_GPIOINT, &g.handle);
}

gpioint_pin_stats gpioint_stats(uint32_t pin) {
  // Checked against kPins, the size of the array, and not g.pins, so the counters can be read
  // before the device has started.
  if (pin >= kPins) return {0, 0, kNoLine};
  return {g.pin[pin].dispatches, g.pin[pin].unclaimed, g.pin[pin].line};
}
