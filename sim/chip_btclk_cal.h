// The Bluetooth sleep-clock calibration block: its control and count registers, the
// clock latch (request bit 0 pulsed low then high; done bit 1 after a set number of
// polls, or never), the latched Bluetooth clock and phase, and the free-running
// system counter at 0xFC4A3000. The compensation block (0xFB3FF02C..3C) lies in the
// baseband's register file, which records its writes.
#pragma once

#include <cstdint>

namespace sim {

class Chip;

class BtClockCal {
 public:
  static constexpr uint32_t kControl = 0xfb440100;
  static constexpr uint32_t kCount = 0xfb440070;
  static constexpr uint32_t kLatch = 0xfb440120;
  static constexpr uint32_t kLatchedClock = 0xfb440124;
  static constexpr uint32_t kLatchedPhase = 0xfb440128;
  static constexpr uint32_t kSysCounter = 0xfc4a3000;
  static constexpr uint32_t kNever = 0xffffffffu;

  explicit BtClockCal(Chip& chip) : chip_(chip) {}
  void build();

  // The latch completes on the n-th read of the latch register after a request
  // (kNever: it never does).
  void set_latch_polls(uint32_t n) { latch_polls_ = n; }
  // What the next latch captures.
  void set_bt_clock(uint32_t clock, uint16_t phase) {
    bt_clock_ = clock;
    bt_phase_ = phase;
  }
  uint32_t latch_requests() const { return requests_; }

 private:
  Chip& chip_;
  uint32_t latch_polls_ = 3;
  uint32_t bt_clock_ = 0;
  uint16_t bt_phase_ = 0;
  uint32_t requests_ = 0;
  uint32_t polls_ = 0;
  bool requested_ = false;
  bool done_ = false;
};

}  // namespace sim
