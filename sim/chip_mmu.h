// The core's memory-management unit: the system control register's enable bit,
// the translation table base and a walk of ARMv7 short-descriptor tables (1 MB
// sections, coarse tables with 64 KB large and 4 KB small pages) that the firmware
// writes into RAM. Firmware accesses through chip_io.h are translated while the
// MMU is on; the harness and the peers see physical addresses.
//
// An address that the tables leave unmapped passes through unchanged: drivers of
// the simulated chip reach register blocks and shared memory at their physical
// addresses before they map them.
#pragma once

#include <cstdint>

namespace sim {

class AddressSpace;

class Mmu {
 public:
  explicit Mmu(AddressSpace& memory) : memory_(memory) {}

  uint32_t control() const { return control_; }
  void set_control(uint32_t value) { control_ = value; }
  uint32_t ttbr() const { return ttbr_; }
  void set_ttbr(uint32_t value) { ttbr_ = value; }
  // The instruction TCM region register (c9, c1, 1): base in bits 31..12, enable in
  // bit 0. A power collapse clears it with the control register.
  uint32_t itcm_region() const { return itcm_region_; }
  void set_itcm_region(uint32_t value) { itcm_region_ = value; }
  bool enabled() const { return control_ & 1u; }
  // TLB maintenance: the walk reads the tables on every access, so these only count.
  void tlb_invalidate() { ++tlb_invalidations_; }
  uint64_t tlb_invalidations() const { return tlb_invalidations_; }

  // The tables' translation of va; false when they map nothing there.
  bool walk(uint32_t va, uint32_t* pa) const;
  // What a firmware access to va reaches.
  uint32_t translate(uint32_t va) const {
    uint32_t pa;
    return enabled() && walk(va, &pa) ? pa : va;
  }
  // The lowest virtual address the tables map onto pa; false when none does.
  bool reverse(uint32_t pa, uint32_t* va) const;

 private:
  bool table_word(uint32_t pa, uint32_t* word) const;

  AddressSpace& memory_;
  uint32_t control_ = 0;
  uint32_t ttbr_ = 0;
  uint32_t itcm_region_ = 0;
  uint64_t tlb_invalidations_ = 0;
};

}  // namespace sim
