// Data buffer pools: pool set-up, item allocation and release, free-level
// callbacks and verification.
//
// Item data areas lie in the caller's pool memory at the firmware's layout (each
// item costs its data, its meta data and DSM_ITEM_OVERHEAD bytes), so a pool
// holds exactly the items the firmware's memory budget gives. The item records
// themselves are host records; they are kept in one shared store, a contiguous
// range per pool.
#include <cstring>

#include "dsm.h"
#include "dsm_internal.h"
#include "err.h"
#include "msg_const.h"
#include "oru.h"

namespace {

// All pools share these records, so the item counts of the pools that exist at one time can add up
// to at most 1024. The value also serves as the "no room" result of FindHeaderRange, since no
// valid range starts there.
constexpr uint32_t kHeaderStore = 1024;
dsm_item_type g_headers[kHeaderStore];
dsm_item_type* g_free_stacks[kHeaderStore];
dsm_pool_mgmt_table_type* g_pool_list = nullptr;

constexpr uint32_t kChipHeader = 48;  // the item header's bytes in pool memory

// Nothing records which headers are taken; the answer comes from the pool list, so a pool gives
// its range back simply by leaving that list. Call with the lock held.
bool RangeFree(uint32_t start, uint32_t count) {
  if (start + count > kHeaderStore) return false;
  for (dsm_pool_mgmt_table_type* p = g_pool_list; p; p = p->next) {
    uint32_t s = static_cast<uint32_t>(p->headers - g_headers);
    // Half-open overlap test. With a pool on records 0 to 99, a request at 100 for 50 records
    // passes because 100 < 100 is false, while one at 99 is refused.
    if (start < s + p->item_count && s < start + count) return false;
  }
  return true;
}

// First gap of the header store that holds count records; kHeaderStore if none.
uint32_t FindHeaderRange(uint32_t count) {
  // Trying 0 and then the end of each pool is enough, because a gap can only begin at the store's
  // start or right behind a pool.
  if (RangeFree(0, count)) return 0;
  for (dsm_pool_mgmt_table_type* p = g_pool_list; p; p = p->next) {
    uint32_t end = static_cast<uint32_t>(p->headers - g_headers) + p->item_count;
    if (RangeFree(end, count)) return end;
  }
  return kHeaderStore;
}

// Puts a record back to an empty item with its whole data area ahead of it. The fields references,
// pool_id and data_area are left alone, as they belong to the allocator and not to the user of the
// item.
void ResetItem(dsm_item_type* item) {
  dsm_pool_mgmt_table_type* pool = item->pool_id;
  item->link.next_ptr = nullptr;
  item->link.prev_ptr = nullptr;
  item->pkt_ptr = nullptr;
  item->dup_ptr = nullptr;
  item->data_ptr = item->data_area;
  item->size = pool->pool_item_size;
  item->used = 0;
  item->app_field = 0;
  item->app_ptr = nullptr;
  item->kind = 0;
  item->priority = 0;
}

void CheckPool(const dsm_pool_mgmt_table_type* pool) {
  // Null and very low addresses are caught here, before the cookie is read through the pointer.
  if (reinterpret_cast<uintptr_t>(pool) <= 256)
    ERR_FATAL_FILE("dsm_pool", "Assertion (unsigned int)pool_id > 256 failed", 0, 0, 0);
  if (pool->cookie != DSM_POOL_MGMT_TABLE_COOKIE)
    ERR_FATAL_FILE("dsm_pool", "Assertion table->cookie == DSM_POOL_MGMT_TABLE_COOKIE failed",
                   0, 0, 0);
}

// The current level index after the thresholds or the free count changed: the
// last slot whose threshold does not exceed the free count.
void SetLevelIndex(dsm_pool_mgmt_table_type* pool) {
  // An index of -1 means the free count is below every registered threshold, or that none is
  // registered.
  pool->mem_event_index = -1;
  for (int i = 0; i < DSM_MEM_LEVEL_MAX; ++i) {
    const dsm_mem_event_entry& e = pool->mem_event_cb_list[i];
    // The list is sorted by threshold with unused slots last, so the first slot that fails ends
    // the search.
    if (e.level == DSM_MEM_LEVEL_UNUSED || e.avail_item_count > pool->free_count) break;
    pool->mem_event_index = i;
  }
}

}  // namespace

// The returned interrupt state must be handed to the matching dsm_unlock. It lets locked sections
// nest, as when a callback that runs under the lock allocates or frees an item.
uint32_t dsm_lock(void) {
  uint32_t s = oru_int_lock();
  oru_task_lock();
  return s;
}

void dsm_unlock(uint32_t saved) {
  oru_task_free();
  // Interrupts are released only if the saved state was zero. An inner section got a nonzero state
  // and leaves them locked for the outer one.
  if (!saved) oru_int_free();
}

// Returns the number of items carved out, which is 0 for null memory or memory too small for one
// item. A pool has either its own data areas (item_size) or meta data for external buffers
// (meta_size), not both.
uint32_t dsm_init_pool(dsm_mempool_id_type pool, uint8_t* memory, uint32_t size,
                       uint16_t item_size, uint16_t meta_size, const char* file, uint32_t line) {
  if (item_size != 0 && meta_size != 0)
    ERR_FATAL_FILE("dsm_pool", "Assertion item_size == 0 || meta_size == 0 failed", 0, 0, 0);
  // The cookie is read before the table is cleared, so the table needs defined contents, such as
  // static storage, on its first use. A second call changes nothing and returns the existing
  // count.
  if (pool->cookie == DSM_POOL_MGMT_TABLE_COOKIE) {
    MSG_SEND_1("dsm_pool", MSG_LEGACY_ERROR, "DSM Pool %d already initialized",
               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pool)));
    return pool->item_count;
  }
  // Rounds up to a multiple of 32: 100 becomes 128, and 0 stays 0.
  uint32_t isize = (static_cast<uint32_t>(item_size) + 31u) & ~31u;
  // A size near 0xFFFF would round up to 0x10000, which the 16-bit size fields cannot hold; 0xFFE0
  // is the largest multiple of 32 that fits.
  if (isize > 0xFFE0) isize = 0xFFE0;
  uint32_t msize = meta_size;
  // Makes the meta size plus 16 a multiple of 32: 20 gives 64 - 16 = 48.
  if (msize != 0) msize = ((msize + 16 + 31) & ~31u) - 16;
  uintptr_t base = reinterpret_cast<uintptr_t>(memory);
  uintptr_t first = ((base + 31) & ~uintptr_t{31}) + msize;
  uint32_t cost = isize + msize + DSM_ITEM_OVERHEAD;
  uint32_t count = 0;
  // Bytes lost to alignment and the first meta area come off the budget first. With aligned memory
  // of 2048 bytes and item_size 100, an item costs 128 + 52 = 180 bytes, so the pool gets 11
  // items.
  if (memory && first - base < size) count = static_cast<uint32_t>((size - (first - base)) / cost);
  if (count > 0xFFFF) count = 0xFFFF;

  uint32_t s = dsm_lock();
  // The search and the linking into g_pool_list share one locked section; otherwise two pools
  // could be given the same records.
  uint32_t start = FindHeaderRange(count);
  if (start == kHeaderStore) {
    dsm_unlock(s);
    ERR_FATAL_FILE("dsm_pool", "Assertion dsm item store exhausted failed", count, 0, 0);
  }
  std::memset(pool, 0, sizeof *pool);
  pool->item_array = reinterpret_cast<uint8_t*>(first);
  pool->headers = &g_headers[start];
  pool->free_stack = &g_free_stacks[start];
  pool->item_count = static_cast<uint16_t>(count);
  pool->pool_item_size = static_cast<uint16_t>(isize);
  pool->pad_size = static_cast<uint16_t>(msize);
  pool->file = file;
  pool->line = line;
  for (uint32_t i = 0; i < count; ++i) {
    dsm_item_type* item = &pool->headers[i];
    std::memset(item, 0, sizeof *item);
    item->pool_id = pool;
    // The stride counts the 48 header bytes but not the free-stack slot. For 128-byte items the
    // data areas start at first + 48, first + 224 and so on. Pools for external buffers get null,
    // which dsm_verify_buffer uses to recognise them.
    item->data_area = isize ? reinterpret_cast<uint8_t*>(first) + i * (isize + msize + kChipHeader) +
                                  kChipHeader
                            : nullptr;
    ResetItem(item);
    pool->free_stack[i] = item;
  }
  pool->free_count = static_cast<uint16_t>(count);
  // Zero is a valid level, so the cleared table would look fully registered; each slot must be
  // marked unused explicitly.
  for (dsm_mem_event_entry& e : pool->mem_event_cb_list) e = {DSM_MEM_LEVEL_UNUSED, 0, nullptr, nullptr};
  pool->mem_event_index = -1;
  // Set once the fields are filled in, since CheckPool accepts a table on the strength of this
  // value.
  pool->cookie = DSM_POOL_MGMT_TABLE_COOKIE;
  pool->next = g_pool_list;
  g_pool_list = pool;
  dsm_unlock(s);
  return count;
}

void dsm_remove_pool(dsm_mempool_id_type pool) {
  CheckPool(pool);
  uint32_t s = dsm_lock();
  // Each item must be back first, because the records and the pool memory may be reused once the
  // pool is gone.
  if (pool->free_count != pool->item_count) {
    uint32_t in_use = static_cast<uint32_t>(pool->item_count - pool->free_count);
    dsm_unlock(s);
    ERR_FATAL_FILE("dsm_pool", "Memory pool has %d unfreed items still in use", in_use, 0, 0);
  }
  // Walks the links rather than the pools, so removing the head of the list needs no special case.
  dsm_pool_mgmt_table_type** p = &g_pool_list;
  while (*p && *p != pool) p = &(*p)->next;
  if (!*p) {
    dsm_unlock(s);
    ERR_FATAL_FILE("dsm_pool", "Memory pool could not be found in list of pools", 0, 0, 0);
  }
  *p = pool->next;
  // Clearing the cookie makes later calls on this pool fail in CheckPool and allows dsm_init_pool
  // to set it up again.
  std::memset(pool, 0, sizeof *pool);
  dsm_unlock(s);
}

// Returns an item with one reference, or null when the pool is empty, so callers must test the
// result. Falling callbacks run inside the call with the lock held.
dsm_item_type* dsm_new_buffer(dsm_mempool_id_type pool) {
  CheckPool(pool);
  uint32_t s = dsm_lock();
  if (pool->free_count == 0) {
    dsm_unlock(s);
    MSG_SEND_1("dsm_pool", MSG_LEGACY_HIGH, "Out of memory in pool %d",
               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pool)));
    return nullptr;
  }
  if (pool->free_count > pool->item_count) {
    dsm_unlock(s);
    ERR_FATAL_FILE("dsm_pool", "Assertion table->free_count <= table->item_count failed", 0, 0, 0);
  }
  // The stack is last in, first out: the item freed most recently is handed out next.
  dsm_item_type* item = pool->free_stack[--pool->free_count];
  if (item->references != 0) {
    dsm_unlock(s);
    ERR_FATAL_FILE("dsm_pool", "Assertion item_ptr->references == 0 failed", 0, 0, 0);
  }
  item->references = 1;
  // Fires once per threshold crossed. With thresholds 10 and 20, going from 20 to 19 free items
  // calls the callback for 20 and lowers the index from 1 to 0; going on to 18 calls nothing. The
  // index drops before the call, so a callback that itself allocates finds it up to date.
  while (pool->mem_event_index >= 0 &&
         pool->free_count < pool->mem_event_cb_list[pool->mem_event_index].avail_item_count) {
    const dsm_mem_event_entry& e = pool->mem_event_cb_list[pool->mem_event_index--];
    if (e.free_cb) e.free_cb(pool, e.level, DSM_MEM_OP_FREE);
  }
  ResetItem(item);
  dsm_unlock(s);
  return item;
}

// Leaves headroom in front of the data: offset 16 in a 128-byte item leaves a size of 112. An
// offset equal to the item size is allowed and leaves 0. The range check precedes the allocation,
// so a refused offset takes no item.
dsm_item_type* dsm_offset_new_buffer(dsm_mempool_id_type pool, uint16_t offset) {
  CheckPool(pool);
  if (offset > pool->pool_item_size) {
    MSG_SEND_0("dsm_pool", MSG_LEGACY_ERROR, "Offset larger than pool item size");
    return nullptr;
  }
  dsm_item_type* item = dsm_new_buffer(pool);
  if (!item) {
    MSG_SEND_0("dsm_pool", MSG_LEGACY_ERROR, "Unable to allocate offset item");
    return nullptr;
  }
  item->data_ptr += offset;
  item->size = static_cast<uint16_t>(item->size - offset);
  return item;
}

namespace {

// Drops one reference; at none the item goes back to its pool.
void Release(dsm_item_type* item) {
  // A count of 0 means the item is already free; releasing it again would put it on the stack
  // twice.
  if (item->references == 0)
    ERR_FATAL_FILE("dsm_pool", "Assertion item_ptr->references > 0 failed", 0, 0, 0);
  if (--item->references != 0) return;
  dsm_pool_mgmt_table_type* pool = item->pool_id;
  ResetItem(item);
  if (pool->free_count >= pool->item_count)
    ERR_FATAL_FILE("dsm_pool", "Assertion table->free_count < table->item_count failed", 0, 0, 0);
  pool->free_stack[pool->free_count++] = item;
  // The callback sees the item after it was reset and put on the free stack, so app_ptr and the
  // other user fields are already cleared.
  if (pool->free_cb) pool->free_cb(pool->free_cb_data, item);
  // Mirror of the loop in dsm_new_buffer. With thresholds 10 and 20, the release that takes the
  // free count from 19 to 20 moves the index to 1 and calls the rising callback of that level.
  while (pool->mem_event_index + 1 < DSM_MEM_LEVEL_MAX) {
    const dsm_mem_event_entry& e = pool->mem_event_cb_list[pool->mem_event_index + 1];
    if (e.level == DSM_MEM_LEVEL_UNUSED || e.avail_item_count > pool->free_count) break;
    ++pool->mem_event_index;
    if (e.new_cb) e.new_cb(pool, e.level, DSM_MEM_OP_NEW);
  }
}

}  // namespace

// Drops one reference on the item and, for a duplicate, one on the item that owns the data, so
// shared data stays until its last user is gone. Null is accepted and gives null.
dsm_item_type* dsm_free_buffer(dsm_item_type* item) {
  if (!item) return nullptr;
  uint32_t s = dsm_lock();
  // Both links must be read before the release, which clears them when the last reference goes.
  dsm_item_type* next = item->pkt_ptr;
  dsm_item_type* original = item->dup_ptr;
  if (original) Release(original);
  Release(item);
  dsm_unlock(s);
  return next;
}

void dsm_free_packet(dsm_item_type** packet) {
  if (!packet) return;
  dsm_item_type* item = *packet;
  while (item) item = dsm_free_buffer(item);
  *packet = nullptr;
}

// Registers a level or changes its threshold; callbacks already set for the level are kept. It
// must come before dsm_reg_mem_event_cb for the same level.
void dsm_reg_mem_event_level(dsm_mempool_id_type pool, int level, uint16_t threshold) {
  CheckPool(pool);
  if (level < 0 || level >= DSM_MEM_LEVEL_MAX)
    ERR_FATAL_FILE("dsm_pool", "dsm: Invalid Mem Level = %d", level, 0, 0);
  uint32_t s = dsm_lock();
  dsm_mem_event_entry* slot = nullptr;
  for (dsm_mem_event_entry& e : pool->mem_event_cb_list)
    if (e.level == level) slot = &e;
  if (!slot)
    for (dsm_mem_event_entry& e : pool->mem_event_cb_list)
      if (!slot && e.level == DSM_MEM_LEVEL_UNUSED) slot = &e;
  if (!slot) {
    dsm_unlock(s);
    ERR_FATAL_FILE("dsm_pool", "Unable to find unused slot in pool callback table", 0, 0, 0);
  }
  slot->level = static_cast<int8_t>(level);
  slot->avail_item_count = threshold;
  // Insertion sort by ascending threshold, unused slots last.
  dsm_mem_event_entry* list = pool->mem_event_cb_list;
  for (int i = 1; i < DSM_MEM_LEVEL_MAX; ++i) {
    dsm_mem_event_entry e = list[i];
    // Unused slots sort as 0x10000, above any 16-bit threshold.
    auto key = [](const dsm_mem_event_entry& x) {
      return x.level == DSM_MEM_LEVEL_UNUSED ? 0x10000u : x.avail_item_count;
    };
    int j = i - 1;
    while (j >= 0 && key(list[j]) > key(e)) {
      list[j + 1] = list[j];
      --j;
    }
    list[j + 1] = e;
  }
  // Sorting may have moved the entries, so the index is worked out afresh. No callback fires here,
  // even if the new threshold already lies above the free count.
  SetLevelIndex(pool);
  dsm_unlock(s);
}

void dsm_reg_mem_event_cb(dsm_mempool_id_type pool, int level, int op, dsm_mem_event_cb cb) {
  CheckPool(pool);
  dsm_mem_event_entry* slot = nullptr;
  for (dsm_mem_event_entry& e : pool->mem_event_cb_list)
    if (e.level == level) slot = &e;
  if (!slot)
    ERR_FATAL_FILE("dsm_pool",
                   "Attempt to register a mem level CB for a non-configured mem level %d", level,
                   0, 0);
  if (op == DSM_MEM_OP_NEW) {
    slot->new_cb = cb;
  } else if (op == DSM_MEM_OP_FREE) {
    slot->free_cb = cb;
  } else {
    ERR_FATAL_FILE("dsm_pool", "dsm: Invalid Mem Operation = %d", op, 0, 0);
  }
}

// Returns 0 for a level that was not registered, which looks the same as a threshold of 0.
uint16_t dsm_get_mem_event_level(dsm_mempool_id_type pool, int level) {
  CheckPool(pool);
  for (const dsm_mem_event_entry& e : pool->mem_event_cb_list)
    if (e.level == level) return e.avail_item_count;
  return 0;
}

void dsm_reg_mem_free_cb(dsm_mempool_id_type pool, dsm_free_cb cb, void* data) {
  CheckPool(pool);
  pool->free_cb = cb;
  pool->free_cb_data = data;
}

uint16_t dsm_pool_free_cnt(dsm_mempool_id_type pool) {
  CheckPool(pool);
  return pool->free_count;
}

void dsm_verify_buffer(const dsm_item_type* item) {
  // The data_ptr of a duplicate points into another item's area, and external items have no area,
  // so there are no bounds of their own to test.
  if (!item || item->dup_ptr || !item->data_area) return;
  const uint8_t* end = item->data_area + item->pool_id->pool_item_size;
  if (item->data_ptr < item->data_area || item->data_ptr > end)
    ERR_FATAL_FILE("dsm_pool", "dsm_verify_buffer: DATA_PTR out of range: DATA_PTR 0x%x",
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item->data_ptr)), 0, 0);
  // An item of 128 bytes whose data starts 16 bytes in may use at most 112. A data_ptr right at
  // the end is valid with 0 bytes used.
  uint32_t room = static_cast<uint32_t>(end - item->data_ptr);
  if (item->used > room)
    ERR_FATAL_FILE("dsm_pool", "dsm_verify_buffer: USED field is out of range: USED %d:MAX %d",
                   item->used, room, 0);
}

// Checks each item and detects a chain that loops. The slow pointer moves on every second step
// only, so on a straight chain the fast one stays ahead; if they meet, the packet links back to
// itself.
void dsm_verify_packet(const dsm_item_type* packet) {
  const dsm_item_type* slow = packet;
  const dsm_item_type* fast = packet;
  bool step = false;
  while (fast) {
    dsm_verify_buffer(fast);
    fast = fast->pkt_ptr;
    if (step) slow = slow->pkt_ptr;
    step = !step;
    if (fast && fast == slow)
      ERR_FATAL_FILE("dsm_pool", "dsm_verify_packet: Packet Linked to Self", 0, 0, 0);
  }
}

void dsm_verify_pool(dsm_mempool_id_type pool) {
  CheckPool(pool);
  // Free items are checked too; they pass because a release resets data_ptr and used.
  for (uint32_t i = 0; i < pool->item_count; ++i) dsm_verify_buffer(&pool->headers[i]);
}

void dsm_verify_mem_all(void) {
  for (dsm_pool_mgmt_table_type* p = g_pool_list; p; p = p->next) dsm_verify_pool(p);
}
