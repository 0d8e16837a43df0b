// Test support for the diag service: boots the kernel with the "diag" task and a
// test component task, and attaches the application processor's diag host to
// the diag ports. Included by tests only; each FW_TEST runs in its own process.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "chip.h"
#include "diag.h"
#include "diag_host.h"
#include "kernel_test_support.h"
#include "pending_stubs.h"

namespace diag_test {

constexpr uint32_t kComponentLine = 201;  // wakes the component task
constexpr oru_sigs_type kComponentSig = 0x1;

inline kernel_test::TaskSlot& diag_slot() {
  static kernel_test::TaskSlot slot;
  return slot;
}
inline kernel_test::TaskSlot& component_slot() {
  static kernel_test::TaskSlot slot;
  return slot;
}
// What the component task does each time the harness wakes it.
inline std::function<void()>& component_work() {
  static std::function<void()> work;
  return work;
}

inline void component_entry(oru_task_param_type) {
  for (;;) {
    oru_wait(kComponentSig);
    oru_clr_sigs(oru_self(), kComponentSig);
    if (component_work()) component_work()();
  }
}

// Boots the kernel with the diag task (133) and the component (priority pri).
inline void boot(sim::Chip& chip, uint32_t component_pri = 50) {
  static uint32_t pri;
  pri = component_pri;
  kernel_test::setup_interrupts(chip);
  kernel_test::use_line(chip, PENDING_SMDL_LINE, 0x80, pending_smdl_deliver);
  kernel_test::use_line(chip, kComponentLine, 0x80,
                        [] { oru_set_sigs(&component_slot().tcb, kComponentSig); });
  kernel_test::boot_kernel(chip, [] {
    oru_set_interrupt_handler(0, kernel_test::dispatch_irq);
    kernel_test::define(diag_slot(), 133, diag_task, "diag");
    kernel_test::define(component_slot(), pri, component_entry, "comp");
  });
  chip.run_until_idle();
}

// The host side of the diag ports.
class Host {
 public:
  explicit Host(sim::Chip& chip) : chip_(chip) {}

  // Delivers the host's notices and runs the firmware until idle; collects output.
  void pump() {
    for (int round = 0; round < 1000; ++round) {
      if (pending_smdl_notices_pending()) chip_.interrupts().pulse(PENDING_SMDL_LINE);
      chip_.run_until_idle();
      bool got = collect();
      if (!got && !pending_smdl_notices_pending()) return;
    }
  }
  // Opens both ports and configures the firmware: drain at every commit and no
  // transmit pauses (the firmware's timers are not needed to see its output).
  void connect() {
    pending_smdl_host_open("APPS_PYXA_CTRL");
    pending_smdl_host_open("APPS_PYXA_DATA");
    pump();
    ctrl(sim::DiagHost::Mode(0, 0xffffffffu, 10, 200, 1000));
  }
  void ctrl(const std::vector<uint8_t>& message) {
    pending_smdl_host_write("APPS_PYXA_CTRL", message.data(), static_cast<uint32_t>(message.size()));
    pump();
  }
  void request(const std::vector<uint8_t>& bytes) {
    pending_smdl_host_write("APPS_PYXA_DATA", bytes.data(), static_cast<uint32_t>(bytes.size()));
    pump();
  }
  void enable_messages(uint32_t mask = 0x1f) { ctrl(sim::DiagHost::MsgMaskAll(1, 0, 100, mask)); }
  // Wakes the component task to run `work`.
  void component(std::function<void()> work) {
    component_work() = std::move(work);
    chip_.interrupts().pulse(kComponentLine);
    pump();
  }
  bool collect() {
    bool got = false;
    uint8_t buf[16384];
    uint32_t n;
    while (pending_smdl_host_read("APPS_PYXA_DATA", buf, sizeof buf, &n)) {
      raw.insert(raw.end(), buf, buf + n);
      decoder.Feed(buf, n);
      got = true;
    }
    while (pending_smdl_host_read("APPS_PYXA_CTRL", buf, sizeof buf, &n)) {
      ctrl_packets.emplace_back(buf, buf + n);
      got = true;
    }
    return got;
  }

  sim::DiagHost decoder;
  std::vector<uint8_t> raw;
  std::vector<std::vector<uint8_t>> ctrl_packets;

 private:
  sim::Chip& chip_;
};

}  // namespace diag_test
