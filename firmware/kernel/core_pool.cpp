// Fixed-size element pools: blocks cut into elements on a free list, a new
// block added when the list runs empty.
#include <cstring>

#include "core_work.h"
#include "err.h"

namespace {

// A free element holds the link to the next one, so on this host an element
// is at least a pointer wide.
constexpr uint32_t kMinElement = sizeof(void*) > 4 ? sizeof(void*) : 4;

uint32_t element_bytes(uint32_t size) {
  if (size < kMinElement) size = kMinElement;
  return (size + alignof(void*) - 1) & ~uint32_t{alignof(void*) - 1};
}

void add_block(CorePoolType* pool, void* mem, uint32_t bytes) {
  CorePoolBlock* block = static_cast<CorePoolBlock*>(mem);
  block->next = pool->blocks;
  block->size = bytes;
  pool->blocks = block;
  pool->num_blocks++;
  uint8_t* at = static_cast<uint8_t*>(mem) + sizeof(CorePoolBlock);
  for (uint32_t used = sizeof(CorePoolBlock); used + pool->element_size <= bytes;
       used += pool->element_size, at += pool->element_size) {
    *reinterpret_cast<void**>(at) = pool->free_list;
    pool->free_list = at;
    pool->num_elements++;
  }
}

void* take(CorePoolType* pool) {
  void* e = pool->free_list;
  if (e) pool->free_list = *static_cast<void**>(e);
  return e;
}

}  // namespace

void Core_PoolInit(CorePoolType* pool, const CorePoolConfigType* config) {
  std::memset(pool, 0, sizeof *pool);
  DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &pool->sync, nullptr);
  pool->element_size = element_bytes(config->size);
  pool->grow_size = config->subsequent ? config->subsequent * pool->element_size +
                                             static_cast<uint32_t>(sizeof(CorePoolBlock))
                                       : 0;
  if (config->initial) {
    const uint32_t bytes =
        config->initial * pool->element_size + static_cast<uint32_t>(sizeof(CorePoolBlock));
    void* mem = Core_Malloc(bytes);
    if (!mem) ERR_FATAL_FILE("CorePool", "", 0, 0, 0);
    add_block(pool, mem, bytes);
  }
  pool->alloc = Core_Malloc;
}

void* Core_PoolAlloc(CorePoolType* pool) {
  DALSYS_SyncEnter(pool->sync);
  void* e = take(pool);
  if (!e && pool->alloc && pool->grow_size) {
    if (void* mem = pool->alloc(pool->grow_size)) {
      add_block(pool, mem, pool->grow_size);
      e = take(pool);
    }
  }
  DALSYS_SyncLeave(pool->sync);
  return e;
}

void Core_PoolFree(CorePoolType* pool, void* element) {
  if (!element) return;
  DALSYS_SyncEnter(pool->sync);
  *static_cast<void**>(element) = pool->free_list;
  pool->free_list = element;
  DALSYS_SyncLeave(pool->sync);
}
