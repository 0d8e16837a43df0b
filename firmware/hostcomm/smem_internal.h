// State shared by the shared-memory modules of this folder.
#pragma once

#include <cstdint>

#include "smem.h"

struct smem_state_type {
  bool initialized;
  uint32_t phys_base;  // chip address
  uint32_t size;
  uint8_t* base;       // host view of the block
  uint8_t* alloc_table;
  uint8_t* heap_info;
  uint8_t* item8;
  uint32_t hw_mutex_base;
  // The secondary region: items another processor placed in it are resolved.
  uint32_t sec_phys;
  uint8_t* sec_virt;
  uint32_t sec_free;
  uint32_t sec_remaining;
  uint32_t sec_size;
};
extern smem_state_type smem_state;

void smem_partition_init(void);
// Translates a host pointer into the block to its chip address.
inline uint32_t smem_offset_of(const void* p) {
  return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - smem_state.base);
}
void smem_barrier(void);
