#include "chip_mmu.h"

#include <cstring>

#include "chip_memory.h"

namespace sim {

bool Mmu::table_word(uint32_t pa, uint32_t* word) const {
  const AddressSpace::Ram* ram = memory_.find_ram(pa);
  if (!ram || (pa & 3) || pa - ram->base + 4 > ram->size) return false;
  std::memcpy(word, ram->host + (pa - ram->base), 4);
  return true;
}

bool Mmu::walk(uint32_t va, uint32_t* pa) const {
  uint32_t l1;
  if (!table_word((ttbr_ & 0xffffc000u) + (va >> 20) * 4, &l1)) return false;
  switch (l1 & 3u) {
    case 2:  // section
      *pa = (l1 & 0xfff00000u) | (va & 0x000fffffu);
      return true;
    case 1: {  // coarse table
      uint32_t l2;
      if (!table_word((l1 & 0xfffffc00u) + ((va >> 12) & 0xffu) * 4, &l2)) return false;
      if ((l2 & 3u) == 1) {
        *pa = (l2 & 0xffff0000u) | (va & 0xffffu);
        return true;
      }
      if (l2 & 2u) {
        *pa = (l2 & 0xfffff000u) | (va & 0xfffu);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

bool Mmu::reverse(uint32_t pa, uint32_t* va) const {
  for (uint32_t slot = 0; slot < 4096; ++slot) {
    uint32_t l1;
    if (!table_word((ttbr_ & 0xffffc000u) + slot * 4, &l1)) return false;
    uint32_t base = slot << 20;
    if ((l1 & 3u) == 2) {
      if ((l1 & 0xfff00000u) == (pa & 0xfff00000u)) {
        *va = base | (pa & 0x000fffffu);
        return true;
      }
    } else if ((l1 & 3u) == 1) {
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t page_va = base | (i << 12);
        uint32_t page_pa;
        if (walk(page_va, &page_pa) && (page_pa & 0xfffff000u) == (pa & 0xfffff000u)) {
          *va = page_va | (pa & 0xfffu);
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace sim
