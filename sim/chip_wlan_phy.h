// The WLAN core's PHY, AGC and RF transceiver register blocks (sim/chip_wlan_phy.cpp):
// latches with an ordered log of every write the firmware makes to them, the RF
// transceiver's version register and the free-running microsecond counter.
#pragma once

#include <cstdint>
#include <vector>

#include "chip_wlan_phy_rf.h"

namespace sim {

class Chip;

constexpr uint32_t kPhyRfVersion = 0xfb000010;  // bits 11..8 version; bits 12, 14, 15 the RF-13 marks
constexpr uint32_t kPhyUsCounter = 0xfb0815d4;  // microseconds of the chip's counter

struct PhyWrite {
  uint32_t address;
  uint32_t value;  // as written
};

class PhyModel {
 public:
  explicit PhyModel(Chip& chip) : chip_(chip), rf_(chip) {}
  void build();
  // The RF version register's content (read by the firmware once per boot).
  void set_rf_version_word(uint32_t word);
  // The ordered write log since the last clear (the oldest half is dropped past 1M entries).
  const std::vector<PhyWrite>& writes() const { return log_; }
  void clear_writes() { log_.clear(); }
  // Writes to one register, in order; the last one (or `none`).
  std::vector<uint32_t> writes_to(uint32_t address) const;
  uint32_t last_write(uint32_t address, uint32_t none = 0xdeadbeef) const;
  // Writes to [first, last] (inclusive, 4-aligned).
  uint32_t count_in(uint32_t first, uint32_t last) const;
  // The RF front end the calibrations measure.
  RfModel& rf() { return rf_; }

 private:
  void log_range(uint32_t first, uint32_t end);
  Chip& chip_;
  std::vector<PhyWrite> log_;
  RfModel rf_;
};

}  // namespace sim
