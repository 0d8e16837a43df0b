// The Bluetooth sleep-clock calibration block.
#include "chip_btclk_cal.h"

#include "chip.h"

namespace sim {

void BtClockCal::build() {
  AddressSpace& m = chip_.memory();
  Clock& clock = chip_.clock();
  m.add_registers("bt_sys_counter", kSysCounter, 0x1000);
  Register& counter = m.reg(kSysCounter);
  counter.writable = 0;
  counter.compute = [&clock] { return static_cast<uint32_t>(clock.counter()); };

  Register& latch = m.reg(kLatch);
  latch.writable = 0x1;
  latch.on_write = [this](uint32_t old_value, uint32_t written) {
    // Only a 0 to 1 change of bit 0 starts a request; any other write, even 1 over 1, drops a
    // pending one and clears done.
    const bool rising = !(old_value & 1) && (written & 1);
    done_ = false;
    requested_ = rising;
    polls_ = 0;
    if (rising) ++requests_;
  };
  latch.on_read = [this, &m] {
    if (!requested_ || done_) return;
    // With the default of 3, the third read completes the latch. The clock and phase are copied at
    // that point, so values set after the request still count.
    if (latch_polls_ != kNever && ++polls_ >= latch_polls_) {
      done_ = true;
      m.reg(kLatchedClock).value = bt_clock_;
      m.reg(kLatchedPhase).value = bt_phase_;
    }
  };
  latch.compute = [this, &m] { return (m.hw_value(kLatch) & 1) | (done_ ? 0x2u : 0u); };
  m.reg(kLatchedClock).writable = 0;
  m.reg(kLatchedPhase).writable = 0;
}

}  // namespace sim
