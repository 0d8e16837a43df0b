// A P2P group owner on the air of the WLAN core, on virtual time (tests of a P2P
// client; sim/chip_wlan_air_p2p.cpp):
// - it beacons at its TBTT (its TSF, the TSF of a chip pair the client keeps in
//   step with it, on a grid of the beacon interval): the beacon a test gives (built
//   with scapy) with its timestamp (bytes 24-31) stamped, through the receive
//   injector to work queue 7 in a PDU chain, as the receive hardware hands it over;
// - it goes silent during the absences it announces (Notice of Absence
//   descriptors in its TSF): no beacon at a TBTT that falls in one;
// - the transmit queue manager's side of the link to it: while the firmware has its
//   station enabled in the BTQM (its last station command is not a disable, 5 or 6)
//   one queued data frame for it leaves every period through work queue 25, where
//   the transmit reader takes it; a disabled station sends nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "chip_clock.h"
#include "chip_wlan_air.h"

namespace sim {

class Chip;

struct P2pAbsence {
  uint8_t count;      // 255: continuous
  uint32_t duration;  // us
  uint32_t interval;  // us
  uint64_t start;     // the group owner's TSF
};

class P2pGoPeer {
 public:
  // The peer's TSF is TSF pair `pair` of the chip; its beacons carry `fields`.
  P2pGoPeer(Chip& chip, RxInjector& rx, uint32_t pair, uint32_t intervalUs, const RxFields& fields);
  ~P2pGoPeer();
  P2pGoPeer(const P2pGoPeer&) = delete;
  P2pGoPeer& operator=(const P2pGoPeer&) = delete;
  // What it sends from its next TBTT on, and the absences that beacon announces.
  void set_beacon(const std::vector<uint8_t>& frame, const std::vector<P2pAbsence>& absences);
  // Beacons from the next TBTT on; stopped, it sends nothing.
  void start();
  void stop();
  // The BTQM's data frames for station `sta` (`frame` in air order), one every `periodUs`.
  void start_traffic(uint32_t sta, const std::vector<uint8_t>& frame, uint32_t periodUs);
  bool absent_at(uint64_t tsf) const;
  uint64_t tsf() const;
  // The peer's TSF at a virtual clock tick (a TxFrame's `at`).
  uint64_t tsf_at(uint64_t ticks) const;
  uint32_t beacons_sent() const { return sent_; }
  uint32_t beacons_withheld() const { return withheld_; }
  const std::vector<uint64_t>& beacon_times() const { return beaconTsf_; }
  uint32_t frames_queued() const { return queued_; }

 private:
  void next_beacon();
  void beacon(uint64_t tbtt);
  void traffic();
  Chip& chip_;
  RxInjector& rx_;
  uint32_t pair_, interval_;
  RxFields fields_;
  std::vector<uint8_t> frame_;
  std::vector<P2pAbsence> absences_;
  Clock::EventId beaconEvent_ = 0, trafficEvent_ = 0;
  uint32_t trafficSta_ = 0, trafficPeriod_ = 0;
  std::vector<uint8_t> trafficFrame_;
  uint32_t sent_ = 0, withheld_ = 0, queued_ = 0;
  std::vector<uint64_t> beaconTsf_;
};

}  // namespace sim
