// Test support for the kernel's timer services without the platform drivers: a
// small interrupt controller device (0x02000004) that registers handlers straight
// on the chip's interrupt model, and a full firmware boot with it, whose start-up
// runs timer_init, the "timer" task and the watchdog.
#pragma once

#include "boot_harness.h"
#include "chip.h"
#include "dal_interrupt.h"
#include "dalsys.h"
#include "rcinit.h"

namespace timer_test {

struct Handler {
  DALISR isr;
  void* ctx;
};
inline Handler handlers[sim::InterruptController::kLines];
inline DALDrvCtxt* drv() {
  static struct {
    DALDrvCtxt base;
    DALDevCtxt dev;
  } d = {{nullptr, nullptr, 1, sizeof(DALDevCtxt), 0, 0}, {}};
  return &d.base;
}
inline DALClientCtxt client;

inline void dispatch() {
  sim::InterruptController& ic = sim::Chip::current().interrupts();
  uint32_t id = ic.acknowledge(sim::InterruptController::kIrq);
  if (id == sim::InterruptController::kSpurious) return;
  oru_int_enable(0);
  if (handlers[id].isr) handlers[id].isr(handlers[id].ctx);
  oru_int_disable(0);
  ic.end_of_interrupt(id);
}

inline DALResult ok(DalDeviceHandle*) { return DAL_SUCCESS; }
inline DALResult init(DalDeviceHandle*) {
  sim::InterruptController& ic = sim::Chip::current().interrupts();
  ic.set_group_enabled(sim::InterruptController::kIrq, true);
  oru_set_interrupt_handler(0, dispatch);
  return DAL_SUCCESS;
}
inline DALResult open(DalDeviceHandle*, uint32_t) { return DAL_SUCCESS; }
inline DALResult info(DalDeviceHandle*, DalDeviceInfo* i, uint32_t) {
  i->Version = DALINTERRUPTCONTROLLER_INTERFACE_VERSION;
  return DAL_SUCCESS;
}
inline DALResult power(DalDeviceHandle*, uint32_t, uint32_t) { return DAL_SUCCESS; }
inline DALResult sysreq(DalDeviceHandle*, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) {
  return DAL_ERROR;
}
inline uint32_t detach(DalDeviceHandle* h) { return DALFW_Release(static_cast<DALClientCtxt*>(h->pClientCtxt)); }
inline DALResult reg(DalDeviceHandle*, DALInterruptID id, DALISR isr, DALISRCtx ctx, uint32_t word) {
  if (id >= sim::InterruptController::kLines || !isr) return DAL_ERROR;
  handlers[id] = {isr, ctx};
  sim::InterruptController& ic = sim::Chip::current().interrupts();
  ic.set_edge(id, (word & 7) >= 4);
  ic.set_priority(id, 0x60);
  ic.set_group(id, sim::InterruptController::kIrq);
  ic.set_enabled(id, true);
  return DAL_SUCCESS;
}
DALResult attach(const char*, DALDEVICEID id, DalDeviceHandle** ph);
inline const DalInterruptControllerInterface& vtbl() {
  static DalInterruptControllerInterface v = {};
  v.common = {attach, detach, init, ok, open, ok, info, power, sysreq};
  v.RegisterISR = reg;
  return v;
}
inline DALResult attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  if (DALFW_AttachToDevice(id, drv(), &client) != DAL_SUCCESS) return DAL_ERROR;
  DALFW_AddRef(&client);
  client.DalDevHandle = {DALDEVICE_HANDLE_MAGIC, &vtbl().common, &client};
  *ph = &client.DalDevHandle;
  return DAL_SUCCESS;
}
inline const DALDEVICEID kIds[] = {DALDEVICEID_INTERRUPTCONTROLLER};
inline const DALREG_DriverInfo kDriver = {attach, 1, kIds};

// Joins the test controller to the driver list; call before the boot.
inline void install_interrupt_controller() { dal_register_driver(&kDriver); }

// Boots the firmware with the test controller; once the start-up is complete,
// body runs on "Main Task" (priority 187), with the timers and the watchdog up.
inline void (*&scenario())() {
  static void (*body)() = nullptr;
  return body;
}
// Virtual time at which the body started: the start-up (the radios' chip set-up
// among it) takes time of its own, and the tests count from here.
inline uint64_t& scenario_origin() {
  static uint64_t origin = 0;
  return origin;
}
inline void run_scenario() {
  scenario_origin() = sim::Chip::current().clock().now();
  if (scenario()) scenario()();
}
inline const rcinit_observer kObserver = {nullptr, nullptr, nullptr, nullptr, run_scenario};
inline void boot_firmware(sim::Chip& chip, void (*body)()) {
  install_interrupt_controller();
  scenario() = body;
  rcinit_observer_hook = &kObserver;
  boot_harness::power_on(chip);
}

}  // namespace timer_test
