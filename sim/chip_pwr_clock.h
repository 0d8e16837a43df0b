// The connectivity subsystem's clock controller in "boot_ctl" (root clock
// generators, branch clocks, the subsystem PLL) and the global clock controller's
// frequency-measurement counter. Registers latch unless given behaviour here:
// a generator's update bit 0 clears a few ticks after it is set (the WLAN roots'
// at once, as sim/chip_wlan.cpp has it), a branch's bit 31
// (clock off) follows its enable bit 0, the PLL reports lock in status bit 16 once
// enough status reads have passed with its reset released, and a measurement
// finishes at once with the count of the selected clock.
#pragma once

#include <cstdint>

namespace sim {

class AddressSpace;
class Clock;

constexpr uint32_t kClkRcgCommands[9] = {0xfb21b0a0, 0xfb21b0c0, 0xfb21b0e0, 0xfb21b100, 0xfb21b120,
                                         0xfb21b140, 0xfb21b160, 0xfb21b180, 0xfb21b1a0};
constexpr uint32_t kClkCpuRcg = 0xfb21b120;       // the CPU's generator; configuration at +4
constexpr uint32_t kClkBranchFirst = 0xfb21b008;  // branch control registers up to kClkBranchLast
constexpr uint32_t kClkBranchLast = 0xfb21b084;
constexpr uint32_t kClkPllMode = 0xfb21b1c0;  // L +4, M +8, N +0xc, user +0x10, config +0x14, status +0x1c
constexpr uint32_t kClkPllStatus = 0xfb21b1dc;
constexpr uint32_t kClkDebugMux = 0xfb21b1e0;
constexpr uint32_t kClkReference = 0xfb21c004;  // bits 2:1 not 0: the PLL runs from the 24 MHz reference
constexpr uint32_t kGccDebugCtl = 0xfc401880;
constexpr uint32_t kGccCountCtl = 0xfc401884;
constexpr uint32_t kGccCountStatus = 0xfc401888;  // bit 25 done, count in 24:0
constexpr uint64_t kClkRcgUpdateTicks = 3;

class ClockController {
 public:
  ClockController(AddressSpace& memory, Clock& clock) : memory_(memory), clock_(clock) {}
  void build();

  // Status reads (with the PLL's reset released) before the lock bit shows; 0 locks
  // at the first read. Counted across enables, so n × 25 makes the boot's lock
  // attempt n + 1 the first that sees the lock.
  void set_pll_lock_polls(uint32_t polls) { lock_polls_ = polls; }
  uint32_t pll_status_reads() const { return status_reads_; }
  // Holds the update bit of the non-WLAN generators set (they never update).
  void hold_rcg_update(bool on) { hold_update_ = on; }
  // The frequency in Hz a generator's configuration produces from the PLL
  // (L × reference), the crystal or the sleep oscillator (select 6, 32768 Hz).
  uint64_t domain_hz(uint32_t command_register) const;
  // Measurements started on the counter.
  uint32_t measurements() const { return measurements_; }
  // Hz added to every clock the counter measures (a miscounting counter).
  void set_measurement_offset_hz(int64_t hz) { measure_offset_hz_ = hz; }

 private:
  uint32_t count_for(uint32_t debug_select) const;

  AddressSpace& memory_;
  Clock& clock_;
  uint32_t lock_polls_ = 0;
  uint32_t status_reads_ = 0;
  bool hold_update_ = false;
  uint32_t measurements_ = 0;
  int64_t measure_offset_hz_ = 0;
};

}  // namespace sim
