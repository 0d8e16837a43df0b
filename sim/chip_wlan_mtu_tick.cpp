// The timing unit's periodic tick (see chip_wlan_mtu_tick.h).
#include "chip_wlan_mtu_tick.h"

#include "chip.h"
#include "chip_wlan.h"

namespace sim {

bool MtuTick::enabled() const {
  const uint32_t control = chip_.memory().reg(kMtuTickControl).value;
  return (control & 0x80000080u) == 0x80000080u;
}

void MtuTick::arm() {
  uint32_t clocks = chip_.memory().reg(kMtuTickReload).value & 0xffffff;
  if (clocks == 0) clocks = 1000;
  armed_ = true;
  chip_.clock().schedule_in(uint64_t{clocks} * Clock::kTicksPerSecond / 1000000, [this] {
    armed_ = false;
    if (!enabled()) return;
    ++raised_;
    chip_.wlan().raise_source(kMtuTickSource);
    arm();
  }, Clock::Kind::Timer);
}

void MtuTick::build() {
  Register& control = chip_.memory().reg(kMtuTickControl);
  control.on_write = [this](uint32_t, uint32_t) {
    if (enabled() && !armed_) arm();
  };
}

}  // namespace sim
