// The baseband's test operations: the transmitter test's start (0x2A) and the
// channel power samples (0x04), which act when written rather than in a slot.
#include "chip_bt_baseband.h"

namespace sim {

namespace {
constexpr uint32_t kFixedChannel = 0x070;
constexpr uint32_t kLevel = 0x200, kLevel1 = 0x204;
constexpr uint32_t kEnergyFloor = 0x10;
constexpr uint32_t kXmTestHeader = 0x414;
}  // namespace

bool BtBaseband::test_operation(uint32_t offset, uint32_t value) {
  if (value != kOpTestTransmit && value != kOpChannelPower) return false;
  regs_[offset >> 2] = 0;
  const uint32_t channel = regs_[kFixedChannel >> 2] - 2;
  if (offset != kOpA) return true;  // op B of these operations adds nothing
  if (value == kOpTestTransmit) {
    const uint8_t* x = exchange(kBtExchangeBase + kXmTestHeader, 8);
    auto word = [x](uint32_t at) {
      return x ? x[at] | x[at + 1] << 8 | x[at + 2] << 16 | static_cast<uint32_t>(x[at + 3]) << 24 : 0u;
    };
    test_starts_.push_back({channel, word(0), word(4)});
    return true;
  }
  power_channels_.push_back(channel);
  const uint32_t w = channel < 79 ? (energy_[channel] ? energy_[channel] : kEnergyFloor) : 0;
  regs_[kLevel >> 2] = regs_[kLevel1 >> 2] = w;
  return true;
}

}  // namespace sim
