// The chip's identity registers: the hardware revision register in the pin
// controller's space (part number in bits 27:12, version in 31:28) and the chip
// version register in the core's top-level block (major 15:8, minor 7:0). Both latch;
// a test changes them before the firmware's first read.
#pragma once

#include <cstdint>

namespace sim {

class AddressSpace;

constexpr uint32_t kChipHwRevision = 0xfd512028;
constexpr uint32_t kChipSocVersion = 0xfd4a8000;
constexpr uint32_t kChipPartNumber = 0x07e0;  // the part number this chip reports
constexpr uint32_t kChipHwRevisionDefault = 1u << 28 | kChipPartNumber << 12;
constexpr uint32_t kChipSocVersionDefault = 0x0202;  // version 2.2

void build_chip_identity(AddressSpace& memory);

}  // namespace sim
