// The chip's identity and strap registers. The hardware revision register in the pin
// controller's space (part number in bits 27:12, version in 31:28) and the chip
// version register in the core's top-level block (major 15:8, minor 7:0) latch; a
// test changes them before the firmware's first read. The subsystem's internal
// registers are read through the reference control register (bit 5 opens the access,
// bit 9 starts a read, bit 10 busy) and the access register (address in 15:0, value
// in 31:16); the foundry strap register sits in the security-control block.
#pragma once

#include <cstdint>
#include <map>

namespace sim {

class AddressSpace;

constexpr uint32_t kChipHwRevision = 0xfd512028;
constexpr uint32_t kChipSocVersion = 0xfd4a8000;
constexpr uint32_t kChipPartNumber = 0x07e0;  // the part number this chip reports
constexpr uint32_t kChipHwRevisionDefault = 1u << 28 | kChipPartNumber << 12;
constexpr uint32_t kChipSocVersionDefault = 0x0202;  // version 2.2
constexpr uint32_t kSecurityCtlBase = 0xfc4b8000;
constexpr uint32_t kFoundryStrap = 0xfc4b80b4;        // foundry in bits 24:23
constexpr uint32_t kStrapControl = 0xfb21c004;       // the reference control register
constexpr uint32_t kStrapAccess = 0xfb21c134;

class ChipIdentity {
 public:
  explicit ChipIdentity(AddressSpace& memory) : memory_(memory) {}
  void build();
  // The value an internal register read returns (16 bits).
  void set_internal(uint16_t address, uint16_t value) { internal_[address] = value; }
  uint32_t internal_reads() const { return reads_; }

 private:
  AddressSpace& memory_;
  std::map<uint16_t, uint16_t> internal_;
  uint32_t reads_ = 0;
};

}  // namespace sim
