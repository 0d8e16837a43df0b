// Test support for host communication: the kernel and system layer started on
// the simulated chip, with the application processor peer that laid out the
// shared memory before the firmware runs.
#pragma once

#include <functional>
#include <memory>

#include "chip.h"
#include "dal_interrupt.h"
#include "dalsys_test_support.h"
#include "kernel_test_support.h"
#include "peer_smem.h"
#include "power_drivers.h"

namespace hostcomm_test {

// The peers of a test (owned by the chip).
inline sim::SmemPeer*& apps_peer() {
  static sim::SmemPeer* p = nullptr;
  return p;
}

inline std::function<void()>& scenario() {
  static std::function<void()> f;
  return f;
}

// Work the harness hands to the Main Task: queued, then announced on a line
// that no block of the chip drives.
constexpr uint32_t kWorkLine = 40;
constexpr oru_sigs_type kWorkSig = 0x1;
inline std::vector<std::function<void()>>& work() {
  static std::vector<std::function<void()>> w;
  return w;
}
// The work being run: held here, not on the Main Task's stack, so that work which
// stops the firmware (a fatal error) leaves nothing a dead stack still owns.
inline std::vector<std::function<void()>>& running_work() {
  static std::vector<std::function<void()>> w;
  return w;
}
inline void work_isr(void*) { oru_set_sigs(kernel_test::main_tcb(), kWorkSig); }

inline void run_scenario() {
  dalsys_test::start_system_layer();
  if (scenario()) scenario()();
  DalDeviceHandle* intc = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &intc) != DAL_SUCCESS ||
      DalInterruptController_RegisterISR(intc, kWorkLine, work_isr, nullptr,
                                         DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) != DAL_SUCCESS)
    kernel_test::note("work line not registered");
  for (;;) {
    oru_wait(kWorkSig);
    oru_clr_sigs(kernel_test::main_tcb(), kWorkSig);
    running_work() = std::move(work());
    work().clear();
    for (size_t i = 0; i < running_work().size(); ++i) running_work()[i]();
    running_work().clear();
  }
}

// Runs fn in the Main Task, then lets the chip run until every task waits.
inline void on_core(sim::Chip& chip, std::function<void()> fn) {
  work().push_back(std::move(fn));
  chip.interrupts().pulse(kWorkLine);
  chip.run_until_idle();
}

// Boots the kernel with the platform drivers; the Main Task starts the system
// layer, runs the scenario, then serves the work of on_core. The kernel alone
// arms no timer, so the chip goes idle between pieces of work.
inline void boot_kernel(sim::Chip& chip) {
  power_register_drivers();
  kernel_test::boot_kernel(chip, run_scenario, 100);
}

// Adds the application processor, lays out the shared memory and boots the
// kernel, whose Main Task runs `body` (on the core).
inline sim::SmemPeer& boot(sim::Chip& chip, std::function<void()> body, bool partitions = true) {
  auto peer = std::make_unique<sim::SmemPeer>(0);
  sim::SmemPeer* p = peer.get();
  chip.add_peer(std::move(peer));
  p->lay_out(partitions);
  p->set_version(107, 0x20000);
  apps_peer() = p;
  scenario() = std::move(body);
  boot_kernel(chip);
  return *p;
}

}  // namespace hostcomm_test
