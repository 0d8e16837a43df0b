// The timing unit's beacon timing, on virtual time (TSF pair 0):
// - the TBTT 0xfb081598/0xfb08159c: while bit 5 of 0xfb080ee0 is set and the beacon
//   interval (bits 0-15 of 0xfb0815a8, TU) is not 0, each time the TSF reaches the
//   TBTT a beacon goes out: the TBTT advances by the interval, the DTIM count (bits
//   16-23 of 0xfb081590) counts down through the DTIM period a test sets (0 after
//   1, then period - 1) and the beacons-sent count (bits 16-23 of 0xfb082088) counts up,
//   and the transmit engine sends the beacon memory it holds; a TBTT not ahead of the
//   TSF when it is written has passed (no beacon for it: the register moves on by whole
//   intervals to the next TBTT, where the first goes out); a write of the TSF moves the next beacon with it;
// - the pre-beacon comparator 0xfb0814a0: a write arms source 18 for the moment the
//   low 24 bits of the TSF reach the value (a value equal to the TSF now is passed:
//   it fires one 2^24 us wrap later); a new write replaces it;
// - the overlapping-BSS counters 0xfb08248c and 0xfb081800 are latches a test sets.
#pragma once

#include <cstdint>

#include <vector>

#include "chip_clock.h"

namespace sim {

class Chip;

constexpr uint32_t kMtuTbtt = 0xfb081598, kMtuTbttHi = 0xfb08159c;
constexpr uint32_t kMtuBeaconCtrl = 0xfb0815a8;
constexpr uint32_t kMtuPreBeacon = 0xfb0814a0;
constexpr uint32_t kMtuDtim = 0xfb081590;
constexpr uint32_t kMtuBeaconsSent = 0xfb082088;
constexpr uint32_t kMtuBeaconEnable = 0xfb080ee0;  // bit 5
constexpr uint32_t kMtuObssA = 0xfb08248c, kMtuObssB = 0xfb081800;
constexpr uint32_t kMtuPreBeaconSource = 18;

class MtuBeacon {
 public:
  explicit MtuBeacon(Chip& chip) : chip_(chip) {}
  // After the P2P timers: the enable register's write is shared with them.
  void build();
  void set_dtim_period(uint32_t period) { dtim_period_ = period ? period : 1; }
  // Held: no beacon goes out and the TBTT stays (tests that drive the TBTT themselves).
  void hold(bool held) {
    held_ = held;
    arm_tbtt();
  }
  uint64_t beacons() const { return beacons_; }
  uint64_t pre_beacons() const { return pre_beacons_; }
  // The TSF (pair 0) at each pre-beacon interrupt raised.
  const std::vector<uint64_t>& pre_beacon_times() const { return pre_times_; }
  uint64_t tbtt() const;

 private:
  void arm_tbtt();
  void arm_pre(uint32_t compare);
  void beacon();
  Chip& chip_;
  Clock::EventId tbtt_event_ = 0, pre_event_ = 0;
  uint32_t dtim_period_ = 1;
  bool held_ = false;
  uint64_t beacons_ = 0, pre_beacons_ = 0;
  std::vector<uint64_t> pre_times_;
};

}  // namespace sim
