// The FM radio block (chip_fm.cpp) and its debug-pin byte in the processor's register space: plain latches.
// Bits 1 and 2 of the byte at 0x9404 drive two debug pins an analyser watches.
#include "chip.h"

namespace sim {

void Chip::build_fm_debug() {
  memory_.add_registers("fm_debug", kFmDebugBase, kFmDebugSize);
  fm_ = std::make_unique<FmChip>(memory_, interrupts_);
  fm_->attach_clock(clock_);
  // The connectivity platform's status record: byte 4 is the crystal the chip is
  // fitted with (1 19.2 MHz, 2 38.4 MHz, 3 48 MHz), read-only.
  memory_.reg(kPlatformStatus).writable = 0;
  Register& crystal = memory_.reg(kPlatformStatus + 4);
  crystal.writable = 0;
  crystal.compute = [this] { return fm_->crystal_code() & 0xffu; };
}

uint8_t Chip::fm_debug_pins() { return static_cast<uint8_t>(memory_.hw_value(kFmDebugPinReg) >> 1 & 3); }

}  // namespace sim
