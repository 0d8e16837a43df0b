// Test support for the diag service: boots the kernel with the ports, the "diag"
// task and a test component task, and attaches the diag host to the diag ports
// through the application processor peer. Included by tests only; each FW_TEST
// runs in its own process.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "chip.h"
#include "diag.h"
#include "diag_host.h"
#include "diagcomm.h"
#include "hostcomm_test_support.h"
#include "kernel_test_support.h"
#include "pending_stubs.h"
#include "peer_smem.h"
#include "smd.h"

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

inline void component_isr(void*) { oru_set_sigs(&component_slot().tcb, kComponentSig); }

// Boots the kernel with the ports, the diag task (133) and the component
// (priority pri); the application processor laid out the shared memory first.
inline sim::SmemPeer& boot(sim::Chip& chip, uint32_t component_pri = 50) {
  static uint32_t pri;
  pri = component_pri;
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    smd_init();
    DalInterruptController_RegisterISR(nullptr, kComponentLine, component_isr, nullptr,
                                       DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER);
    kernel_test::define(diag_slot(), 133, diag_task, "diag");
    kernel_test::define(component_slot(), pri, component_entry, "comp");
  });
  chip.run_until_idle();
  return apps;
}

// The host side of the diag ports: the application processor's end of
// "APPS_PYXA_DATA" and "APPS_PYXA_CTRL".
class Host {
 public:
  explicit Host(sim::Chip& chip) : chip_(chip), apps_(*hostcomm_test::apps_peer()) {}

  // Runs the firmware until idle and collects what it wrote, until nothing more comes.
  void pump() {
    for (int round = 0; round < 1000; ++round) {
      chip_.run_until_idle();
      if (!collect()) return;
    }
  }
  // Opens both ports and configures the firmware: drain at every commit and no
  // transmit pauses (the firmware's timers are not needed to see its output).
  void connect() {
    ctrl_port_ = apps_.open_port("APPS_PYXA_CTRL", DIAGCOMM_EDGE, DIAGCOMM_FIFO_SIZE);
    data_port_ = apps_.open_port("APPS_PYXA_DATA", DIAGCOMM_EDGE, DIAGCOMM_FIFO_SIZE);
    pump();
    ctrl(sim::DiagHost::Mode(0, 0xffffffffu, 10, 200, 1000));
  }
  void ctrl(const std::vector<uint8_t>& message) { send(ctrl_port_, message); }
  void request(const std::vector<uint8_t>& bytes) { send(data_port_, bytes); }
  void enable_messages(uint32_t mask = 0x1f) { ctrl(sim::DiagHost::MsgMaskAll(1, 0, 100, mask)); }
  // Wakes the component task to run `work`.
  void component(std::function<void()> work) {
    component_work() = std::move(work);
    chip_.interrupts().pulse(kComponentLine);
    pump();
  }
  // Reads both ports (nothing before connect()); true when anything came.
  bool collect() {
    bool got = false;
    if (data_port_ < 0) return false;
    for (const auto& pkt : apps_.read_packets(data_port_)) {
      raw.insert(raw.end(), pkt.begin(), pkt.end());
      decoder.Feed(pkt.data(), static_cast<uint32_t>(pkt.size()));
      got = true;
    }
    for (auto& pkt : apps_.read_packets(ctrl_port_)) {
      ctrl_packets.push_back(std::move(pkt));
      got = true;
    }
    return got;
  }

  sim::DiagHost decoder;
  std::vector<uint8_t> raw;
  std::vector<std::vector<uint8_t>> ctrl_packets;

 private:
  // Writes one packet, letting the firmware empty the FIFO first when it is full.
  void send(int port, const std::vector<uint8_t>& bytes) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    for (int tries = 0; tries < 100 && !apps_.write_packet(port, bytes.data(), n); ++tries) pump();
    pump();
  }

  sim::Chip& chip_;
  sim::SmemPeer& apps_;
  int ctrl_port_ = -1;
  int data_port_ = -1;
};

}  // namespace diag_test
