// The timing unit's two P2P timers, on virtual time:
// - the group-owner compare timer: a write to 0xfb081498 (low 24 bits of a TSF time
//   of TSF pair 0) raises WLAN source 35 when that pair's TSF reaches the time
//   (modulo 2^24), while bit 3 of 0xfb080ee0 is set; a new write replaces it;
// - the client count-up timer: a write of 0xfb081440 with bit 21 set starts it, and
//   it raises source 34 once when the counter 0xfb081428 (zeroed by the firmware
//   before it arms; a zeroed counter restarts the count at the next start) reaches
//   the duration in 0xfb081494 (us); bit 21 clear stops it.
#pragma once

#include <cstdint>

#include "chip_clock.h"

namespace sim {

class Chip;

constexpr uint32_t kMtuP2pClientCounter = 0xfb081428;
constexpr uint32_t kMtuP2pClientDuration = 0xfb081494;
constexpr uint32_t kMtuP2pGoCompare = 0xfb081498;
constexpr uint32_t kMtuP2pGoEnable = 0xfb080ee0;  // bit 3
constexpr uint32_t kMtuP2pClientSource = 34, kMtuP2pGoSource = 35;

class MtuP2pTimers {
 public:
  explicit MtuP2pTimers(Chip& chip) : chip_(chip) {}
  // After the tick model: the control register's write is shared with it.
  void build();
  bool client_armed() const { return client_event_ != 0; }
  bool go_armed() const { return go_event_ != 0; }
  uint64_t client_fired() const { return client_fired_; }
  uint64_t go_fired() const { return go_fired_; }

 private:
  void arm_client();
  void arm_go(uint32_t compare);
  Chip& chip_;
  Clock::EventId client_event_ = 0, go_event_ = 0;
  bool restart_ = false;
  uint64_t client_fired_ = 0, go_fired_ = 0;
};

}  // namespace sim
