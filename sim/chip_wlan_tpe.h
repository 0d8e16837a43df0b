// The WLAN core's transmit protocol engine (sim/chip_wlan_tpe.cpp): the hardware
// rate table behind the command 0xfb082040 and data 0xfb082044 registers. Bit 31 of
// the command register reads 1 when the engine is ready; a command clears it for a
// short time, then writes or reads the row and sets it again.
#pragma once

#include <cstdint>

namespace sim {

class Chip;

constexpr uint32_t kTpeRateCmd = 0xfb082040;
constexpr uint32_t kTpeRateData = 0xfb082044;
constexpr uint32_t kTpeRateRows = 274;

class TpeModel {
 public:
  explicit TpeModel(Chip& chip) : chip_(chip) {}
  void build();
  // Test view: a row as its 28-bit hardware word (low 18 bits | high 10 bits << 18).
  uint32_t rate_row(uint32_t row) const { return row < kTpeRateRows ? rows_[row] : 0; }
  uint32_t rate_writes() const { return writes_; }
  // Held: bit 31 stays clear and commands are not taken.
  void hold_rate_table(bool held);

 private:
  void complete(uint32_t command);
  Chip& chip_;
  uint32_t rows_[kTpeRateRows] = {};
  uint32_t writes_ = 0;
  bool held_ = false;
};

}  // namespace sim
