// The timing unit's periodic tick: while bits 7 and 31 of the control register
// 0xfb081440 are set, WLAN interrupt source 28 is raised every reload-register
// (0xfb0814a8, low 24 bits) timer clocks of 1 us, on virtual time. The link
// manager's millisecond timers count on it.
#pragma once

#include <cstdint>

namespace sim {

class Chip;

constexpr uint32_t kMtuTickControl = 0xfb081440;
constexpr uint32_t kMtuTickReload = 0xfb0814a8;
constexpr uint32_t kMtuTickSource = 28;

class MtuTick {
 public:
  explicit MtuTick(Chip& chip) : chip_(chip) {}
  void build();
  uint64_t ticks_raised() const { return raised_; }

 private:
  bool enabled() const;
  void arm();
  Chip& chip_;
  bool armed_ = false;
  uint64_t raised_ = 0;
};

}  // namespace sim
