// The WLAN core's medium-access timing unit (sim/chip_wlan_mtu.cpp): the four TSF
// register pairs (TSF modes 1, 2, 3 and 5), each a 64-bit microsecond counter that
// advances with virtual time and takes a write of either half; the CCA busy
// counter 0xfb0814cc, counting busy microseconds at a duty a test sets (0 by
// default) from a value a test may preset; the interrupt sources 43-45 behind 0xfb080e58/0xfb080e60.
#pragma once

#include <cstdint>

namespace sim {

class Chip;

constexpr uint32_t kMtuTsfLow[4] = {0xfb081418, 0xfb0815d8, 0xfb0815ec, 0xfb081658};  // TSF modes 1, 2, 3, 5
constexpr uint32_t kMtuCcaBusy = 0xfb0814cc;
constexpr uint32_t kMtuSifs = 0xfb0815e0;
constexpr uint32_t kMtuBkoffField = 0xfb081574;

class MtuModel {
 public:
  explicit MtuModel(Chip& chip) : chip_(chip) {}
  void build();
  // The TSF of pair p (0-3 for TSF modes 1, 2, 3, 5) now.
  uint64_t tsf(uint32_t pair) const;
  void set_tsf(uint32_t pair, uint64_t value);
  // The core powered down: the four TSF pairs keep their values until it comes up.
  void freeze(bool frozen);
  bool frozen() const { return frozen_; }
  // Percent of the time the medium reads busy (0-100).
  void set_cca_duty(uint32_t percent);
  // Presets the CCA busy counter (a test forces a wrap); it counts on from there.
  void set_cca_busy(uint32_t value);
  // Error injection: raises one of the sources 43-45.
  void raise_interrupt(uint32_t source);

 private:
  uint64_t now_us() const;
  Chip& chip_;
  uint64_t tsf_base_[4] = {}, tsf_at_[4] = {};
  uint64_t cca_base_ = 0, cca_at_ = 0;
  uint32_t cca_duty_ = 0;
  bool frozen_ = false;
};

}  // namespace sim
