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

namespace {

// A table of `words` words at pa as host memory, when one RAM region holds it all
// (nullptr otherwise: the caller then reads it word by word through table_word).
const uint8_t* table_host(const AddressSpace& memory, uint32_t pa, uint32_t words) {
  const AddressSpace::Ram* ram = memory.find_ram(pa);
  if (!ram || (pa & 3) || uint64_t{pa - ram->base} + uint64_t{4} * words > ram->size) return nullptr;
  return ram->host + (pa - ram->base);
}

}  // namespace

bool Mmu::reverse(uint32_t pa, uint32_t* va) const {
  // The search reads the first-level table, and each coarse table it meets, in one
  // piece when it lies in RAM: a search visits thousands of entries.
  const uint32_t l1_base = ttbr_ & 0xffffc000u;
  const uint8_t* l1_host = table_host(memory_, l1_base, 4096);
  for (uint32_t slot = 0; slot < 4096; ++slot) {
    uint32_t l1;
    if (l1_host)
      std::memcpy(&l1, l1_host + 4 * slot, 4);
    else if (!table_word(l1_base + slot * 4, &l1))
      return false;
    uint32_t base = slot << 20;
    if ((l1 & 3u) == 2) {
      if ((l1 & 0xfff00000u) == (pa & 0xfff00000u)) {
        *va = base | (pa & 0x000fffffu);
        return true;
      }
    } else if ((l1 & 3u) == 1) {
      const uint8_t* l2_host = table_host(memory_, l1 & 0xfffffc00u, 256);
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t page_va = base | (i << 12);
        uint32_t page_pa;
        bool mapped;
        if (l2_host) {
          // As walk() reads a coarse entry: large page, small page, or nothing.
          uint32_t l2;
          std::memcpy(&l2, l2_host + 4 * i, 4);
          mapped = (l2 & 3u) == 1 || (l2 & 2u);
          page_pa = (l2 & 3u) == 1 ? (l2 & 0xffff0000u) | (page_va & 0xffffu) : (l2 & 0xfffff000u);
        } else {
          mapped = walk(page_va, &page_pa);
        }
        if (mapped && (page_pa & 0xfffff000u) == (pa & 0xfffff000u)) {
          *va = page_va | (pa & 0xfffu);
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace sim
