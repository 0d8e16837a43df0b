// Shared-memory items: the block every processor maps, its numbered items in the
// legacy heap and in the partitions shared with one other processor, and the
// version agreement between processors.
#pragma once

#include <cstdint>

#include "smem_layout.h"

void smem_init(void);
// The item's address, allocating it when it does not exist; NULL for a fixed
// item asked with another size than its own.
void* smem_alloc(uint32_t item, uint32_t size);
// An existing item's address and size; NULL and 0 when it does not exist.
void* smem_get_item(uint32_t item, uint32_t* size);
// 1 when every processor that filled its slot of version array `item` agrees.
uint32_t smem_version_set(uint32_t item, uint32_t version, uint32_t mask);
// Publishes in the allocation table an item another layer placed (in a partition).
void smem_set_item_address(uint32_t item, void* address, uint32_t size);
uint8_t* smem_get_base_addr(void);
uint32_t smem_get_size(void);
// Bytes the shared heap has left for new items.
uint32_t smem_heap_remaining(void);
// Chip address of a host pointer into the block (0 outside it).
uint32_t smem_chip_address(const void* p);
// Size of the partition shared with `host`, 0 when there is none.
uint32_t smem_get_partition_sz(uint32_t host);

// Status codes of the partition operations.
constexpr int32_t SMEM_STATUS_SUCCESS = 0;
constexpr int32_t SMEM_STATUS_FAILURE = -1;
constexpr int32_t SMEM_STATUS_INVALID_PARAM = -2;
constexpr int32_t SMEM_STATUS_OUT_OF_RESOURCES = -3;
constexpr int32_t SMEM_STATUS_NOT_FOUND = -4;
constexpr int32_t SMEM_STATUS_SIZE_MISMATCH = -6;

constexpr uint32_t SMEM_ALLOC_FLAG_CACHED = 0x80000000u;
constexpr uint32_t SMEM_ALLOC_FLAG_PARTITION_ONLY = 0x40000000u;

struct smem_alloc_params_type {
  uint8_t remote_host;
  uint16_t smem_type;
  uint32_t size;   // in for allocation, out for lookup
  void* buffer;    // out
  uint32_t flags;
};
int32_t smem_get_addr_ex(smem_alloc_params_type* params);
int32_t smem_alloc_ex(smem_alloc_params_type* params);
