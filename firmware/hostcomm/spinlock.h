// Cross-processor spinlocks on the chip's hardware mutexes. Nestable on this
// processor; one local lock keeps this processor's tasks from spinning on
// each other.
#pragma once

#include <cstdint>

constexpr uint32_t SMEM_SPINLOCK_SMEM_LOG = 2;
constexpr uint32_t SMEM_SPINLOCK_SMEM_ALLOC = 3;
constexpr uint32_t SMEM_NUM_SPINLOCKS = 8;

void smem_spin_lock_init(uint32_t region_addr);
void spin_lock(uint32_t id);
void spin_unlock(uint32_t id);
// Low byte of the mutex register of `id`: its owner's tag, 0 when free.
uint32_t spin_lock_owner(uint32_t id);
