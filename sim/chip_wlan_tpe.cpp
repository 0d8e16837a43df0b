// The TPE's rate-table command protocol. Command bit 0 starts a command, bit 1 makes
// it a write; the row is in bits 21-31 (bit 31 excluded), the low half in bits 3-20.
#include "chip_wlan_tpe.h"

#include "chip.h"

namespace sim {

namespace {
constexpr uint32_t kReady = 1u << 31;
constexpr uint64_t kCommandTicks = 19;  // 1 us
}  // namespace

void TpeModel::build() {
  AddressSpace& m = chip_.memory();
  m.hw_set(kTpeRateCmd, kReady);
  m.reg(kTpeRateCmd).on_write = [this](uint32_t, uint32_t written) {
    chip_.memory().hw_set(kTpeRateCmd, written & ~kReady);
    if (!(written & 1)) return;
    chip_.clock().schedule_in(kCommandTicks, [this, written] { complete(written); });
  };
}

void TpeModel::complete(uint32_t command) {
  if (held_) return;
  AddressSpace& m = chip_.memory();
  const uint32_t row = command >> 21 & 0x3ff;
  if (command & 2) {
    if (row < kTpeRateRows) rows_[row] = (command >> 3 & 0x3ffff) | (m.hw_value(kTpeRateData) & 0x3ff) << 18;
    ++writes_;
    m.hw_set(kTpeRateCmd, command | kReady);
    return;
  }
  const uint32_t w = rate_row(row);
  m.hw_set(kTpeRateData, w >> 18);
  m.hw_set(kTpeRateCmd, (command & 0xffe00007) | (w & 0x3ffff) << 3 | kReady);
}

void TpeModel::hold_rate_table(bool held) {
  held_ = held;
  AddressSpace& m = chip_.memory();
  m.hw_set(kTpeRateCmd, held ? m.hw_value(kTpeRateCmd) & ~kReady : m.hw_value(kTpeRateCmd) | kReady);
}

}  // namespace sim
