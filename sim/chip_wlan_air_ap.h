// An access point beaconing on the air of the WLAN core, on virtual time (tests and
// benchmarks of a station's power save; sim/chip_wlan_air_ap.cpp):
// - it keeps its own TSF (microseconds of virtual time from the value it starts with),
//   which runs on while the WLAN core is powered down;
// - at each TBTT (its TSF on a grid of the beacon interval) it sends the beacon a test
//   gives, its timestamp (bytes 24-31) stamped and the DTIM count of its TIM element
//   counted down from the DTIM period, to the RXP's beacon engine of the BSS context
//   (which raises the TIM and DTIM sources) and, when a work queue is named, through
//   the receive injector to that queue;
// - a beacon at a TBTT while the core is powered down is not received (counted apart).
#pragma once

#include <cstdint>
#include <vector>

#include "chip_clock.h"
#include "chip_wlan_air.h"

namespace sim {

class Chip;

class BeaconingAp {
 public:
  // `tsf0`: its TSF now; `dtimPeriod`: the TIM element's period (its count is set per
  // beacon); `queue`: the work queue its beacons are injected to (0: the RXP only).
  BeaconingAp(Chip& chip, RxInjector& rx, uint64_t tsf0, uint32_t intervalUs, uint8_t dtimPeriod,
              const RxFields& fields, uint32_t queue = 0);
  ~BeaconingAp();
  BeaconingAp(const BeaconingAp&) = delete;
  BeaconingAp& operator=(const BeaconingAp&) = delete;
  // The beacon it sends (the 802.11 frame from its frame control on, with a TIM element).
  void set_beacon(const std::vector<uint8_t>& frame, int rssiDbm = -50);
  // On the air of one channel: its beacons are heard (and recorded by the medium) only
  // while the chip's radio sits on `mhz` (0: everywhere, not recorded).
  void set_channel(uint32_t mhz) { mhz_ = mhz; }
  void start();
  void stop();
  uint64_t tsf() const;
  uint32_t beacons_heard() const { return heard_; }
  uint32_t beacons_missed() const { return missed_; }

 private:
  void next_beacon();
  void beacon(uint64_t tbtt);
  Chip& chip_;
  RxInjector& rx_;
  uint64_t tsf0_, start_ticks_;
  uint32_t interval_;
  uint8_t dtim_;
  RxFields fields_;
  uint32_t queue_;
  std::vector<uint8_t> frame_;
  int rssi_ = -50;
  Clock::EventId event_ = 0;
  uint32_t heard_ = 0, missed_ = 0;
  uint32_t mhz_ = 0;
};

}  // namespace sim
