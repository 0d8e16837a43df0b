// Test support for the diag service: boots the firmware with the ports, the
// "diag" task and a test component task, and attaches the diag host to the diag
// ports through the application processor peer. Included by tests only; each FW_TEST
// runs in its own process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "boot_harness.h"
#include "chip.h"
#include "dal_interrupt.h"
#include "diag.h"
#include "diag_host.h"
#include "diagcomm.h"
#include "dog.h"
#include "hostcomm_test_support.h"
#include "kernel_test_support.h"
#include "peer_smem.h"
#include "power_drivers.h"
#include "rcinit.h"
#include "smd.h"

namespace diag_test {

// Wakes the component task; no block of the chip drives it.
constexpr uint32_t kComponentLine = 41;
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

inline uint32_t& component_pri() {
  static uint32_t pri = 50;
  return pri;
}

// Once the start-up is complete the component task joins.
inline void start_component() {
  DalDeviceHandle* intc = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &intc) != DAL_SUCCESS ||
      DalInterruptController_RegisterISR(intc, kComponentLine, component_isr, nullptr,
                                         DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) != DAL_SUCCESS)
    kernel_test::note("component line not registered");
  kernel_test::define(component_slot(), component_pri(), component_entry, "comp");
}
inline const rcinit_observer kObserver = {nullptr, nullptr, nullptr, nullptr, start_component};

// A full firmware boot (start-up table with its "diag" task, timers and the
// watchdog, the platform drivers) after the application processor laid out the
// shared memory; then the component task (priority pri) joins. Timers keep
// running, so the chip never goes idle: every run is bounded in virtual time.
// The image is loaded at load_base (its link address unless a test relocates it).
inline sim::SmemPeer& boot(sim::Chip& chip, uint32_t pri = 50, uint32_t load_base = BOOT_LINK_BASE) {
  component_pri() = pri;
  rcinit_observer_hook = &kObserver;
  sim::SmemPeer& apps = boot_harness::power_on(chip, load_base);
  hostcomm_test::apps_peer() = &apps;
  boot_harness::run_boot(chip);
  return apps;
}

// The host side of the diag ports: the application processor's end of
// "APPS_PYXA_DATA" and "APPS_PYXA_CTRL".
class Host {
 public:
  explicit Host(sim::Chip& chip) : chip_(chip), apps_(*hostcomm_test::apps_peer()) {}

  // Runs the firmware until only its periodic timers are left and collects
  // what it wrote; again while that brings something (reading frees FIFO space
  // for more), at most kMaxRounds times.
  void pump() {
    for (int round = 0; round < kMaxRounds; ++round) {
      sim::Core::Stop stop = chip_.run_until_idle();
      if (!collect() || stop == sim::Core::Stop::Halted || stop == sim::Core::Stop::Off) return;
    }
  }
  // Opens both ports and configures the firmware: drain at every commit and no
  // transmit pauses, so each piece of output goes out at once.
  void connect() {
    open();
    ctrl(sim::DiagHost::Mode(0, 0xffffffffu, 10, 200, 1000));
  }
  // Opens both ports and leaves the firmware's start settings (commit threshold 1024,
  // drain timer 200 ms) as they are.
  void open() {
    ctrl_port_ = apps_.open_port("APPS_PYXA_CTRL", DIAGCOMM_EDGE, DIAGCOMM_FIFO_SIZE);
    data_port_ = apps_.open_port("APPS_PYXA_DATA", DIAGCOMM_EDGE, DIAGCOMM_FIFO_SIZE);
    pump();
  }
  void ctrl(const std::vector<uint8_t>& message) { send(ctrl_port_, message); }
  void request(const std::vector<uint8_t>& bytes) { send(data_port_, bytes); }
  // Requests written back to back, before the firmware runs again.
  void requests(const std::vector<std::vector<uint8_t>>& all) {
    for (const auto& r : all) apps_.write_packet(data_port_, r.data(), static_cast<uint32_t>(r.size()));
    pump();
  }
  void enable_messages(uint32_t mask = 0x1f) { ctrl(sim::DiagHost::MsgMaskAll(1, 0, 100, mask)); }
  // Wakes the component task to run `work`.
  void component(std::function<void()> work) {
    component_work() = std::move(work);
    chip_.interrupts().pulse(kComponentLine);
    pump();
  }
  // The host stops (true) or resumes (false) reading its ports.
  void hold(bool on) { hold_ = on; }
  // Bytes the firmware wrote on the data port that the host has not read yet.
  uint32_t data_waiting() { return apps_.bytes_available(data_port_); }
  // Reads both ports (nothing before connect() or while held); true when anything came.
  bool collect() {
    bool got = false;
    if (data_port_ < 0 || hold_) return false;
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

  static constexpr int kMaxRounds = 2000;

  sim::Chip& chip_;
  sim::SmemPeer& apps_;
  int ctrl_port_ = -1;
  int data_port_ = -1;
  bool hold_ = false;
};

}  // namespace diag_test
