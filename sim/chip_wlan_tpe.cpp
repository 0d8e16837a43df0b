// The TPE's rate-table command protocol. Command bit 0 starts a command, bit 1 makes
// it a write; the row is in bits 21-31 (bit 31 excluded), the low half in bits 3-20.
#include "chip_wlan_tpe.h"

#include "chip.h"
#include "chip_wlan.h"

namespace sim {

namespace {
constexpr uint32_t kReady = 1u << 31;
constexpr uint64_t kCommandTicks = 19;  // 1 us
constexpr uint32_t kBeaconRequest = 1u << 16;
constexpr uint32_t kBeaconAck = 1u << 17;
constexpr uint32_t kBeaconReady = 1u << 22;
}  // namespace

void TpeModel::build() {
  AddressSpace& m = chip_.memory();
  // The PHY's beamforming registers the TPE code programs.
  m.add_registers("wlan_phy_txbf", kPhyTxBfBase, kPhyTxBfSize);
  m.hw_set(kTpeRateCmd, kReady);
  m.reg(kTpeRateCmd).on_write = [this](uint32_t, uint32_t written) {
    chip_.memory().hw_set(kTpeRateCmd, written & ~kReady);
    if (!(written & 1)) return;
    chip_.clock().schedule_in(kCommandTicks, [this, written] { complete(written); });
  };
  m.reg(kTpeBeaconCtrl).on_write = [this](uint32_t, uint32_t written) {
    AddressSpace& mem = chip_.memory();
    if (written & kBeaconReady) {
      const uint32_t at = mem.hw_value(kTpeBeaconBase) + (written >> 18 & 3) * kTpeBeaconBytes;
      const auto* p = static_cast<const uint8_t*>(mem.to_host(at, kTpeBeaconBytes));
      beacons_.push_back(p ? std::vector<uint8_t>(p, p + kTpeBeaconBytes) : std::vector<uint8_t>());
      mem.hw_set(kTpeBeaconCtrl, written & ~(kBeaconReady | kBeaconAck));
      return;
    }
    mem.hw_set(kTpeBeaconCtrl, written & ~kBeaconAck);
    if (!(written & kBeaconRequest) || beacon_ack_held_) return;
    chip_.clock().schedule_in(kCommandTicks, [this] {
      chip_.memory().hw_set(kTpeBeaconCtrl, chip_.memory().hw_value(kTpeBeaconCtrl) | kBeaconAck);
    });
  };
}

void TpeModel::tx_complete(uint32_t feedback) {
  chip_.memory().hw_set(kTpeFeedback, feedback & 0xf);
  chip_.wlan().raise_source(kTpeTxCompleteSource);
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
