// Filter lists: sorted 8-byte entries {BD_ADDR, type, 0} in a pool buffer. The
// frame interrupt adds advertisers while a task may search, so every access,
// searches included, holds the database lock.
#include <cstring>

#include "bt_buf.h"
#include "sys_db.h"

namespace {

constexpr uint8_t kNone = 255;
constexpr uint32_t kEntry = 8;

// Keys compare by w0 first, then w1. Address {1, 2, 3, 4, 5, 6} with type 1 gives w0 = 0x04030201
// and w1 = 0x00010605, so entries of one address with different types stand next to each other
// unless addresses sharing w0 come between.
struct Key {
  uint32_t w0, w1;
};
Key key_of(const uint8_t* addr, uint8_t type) {
  return {addr[0] | addr[1] << 8 | addr[2] << 16 | static_cast<uint32_t>(addr[3]) << 24,
          addr[4] | addr[5] << 8 | static_cast<uint32_t>(type) << 16};
}
Key key_at(const SYS_FilterList* l, uint32_t i) {
  const uint8_t* e = l->buffer + i * kEntry;
  return key_of(e, e[6]);
}
bool greater(Key a, Key b) { return a.w0 > b.w0 || (a.w0 == b.w0 && a.w1 > b.w1); }
bool equal(Key a, Key b) { return a.w0 == b.w0 && a.w1 == b.w1; }

// Index of an entry equal to k, or kNone; the caller holds the lock.
uint8_t find_locked(const SYS_FilterList* l, Key k) {
  // The find passes lists without a buffer through to here, so this check guards the reads below.
  if (!l->buffer || !l->count) return kNone;
  // Signed, because a key smaller than entry 0 takes high to -1, which ends the loop.
  int32_t low = 0, high = l->count - 1;
  int32_t mid = l->count / 2;
  while (low <= high) {
    Key m = key_at(l, static_cast<uint32_t>(mid));
    // Among duplicates this is whichever the halving meets first, not necessarily the first one.
    if (equal(m, k)) return static_cast<uint8_t>(mid);
    if (greater(m, k))
      high = mid - 1;
    else
      low = mid + 1;
    mid = (low + high) / 2;
  }
  return kNone;
}

BT_BufPool* largest_pool_with_room() {
  BT_BufPool* pools[3] = {SYS_DB_aclPool, SYS_DB_pool2, SYS_DB_pool1};
  BT_BufPool* best = nullptr;
  for (BT_BufPool* p : pools)
    if (p && p->free_count && (!best || p->payload_size > best->payload_size)) best = p;
  return best;
}

}  // namespace

uint32_t SYS_FilterListInit(SYS_FilterList* list, uint8_t n) {
  BT_BufPool* pool = largest_pool_with_room();
  uint8_t* buf = pool ? BT_BufGet(pool) : nullptr;
  if (!buf) return 0;
  // n only lowers the capacity; entries still stand 8 bytes apart.
  uint32_t capacity = pool->payload_size / (kEntry + n);
  BT_BufLock();
  list->buffer = buf;
  list->capacity = static_cast<uint8_t>(capacity > 254 ? 254 : capacity);  // 255 answers "none"
  list->count = 0;
  BT_BufUnlock();
  return 1;
}

uint8_t SYS_FilterListAdd(SYS_FilterList* list, const uint8_t* bd_addr, uint8_t type) {
  if (!list || !bd_addr) return kNone;
  Key k = key_of(bd_addr, type);
  // The buffer is taken on first use. The capacity is not set here, so the list must already carry
  // one that fits the block, and a capacity of 0 refuses everything.
  if (!list->buffer) {
    uint8_t* buf = BT_BufGet(&BT_StaticPools[BT_POOL_DB_BLOCK]);
    if (!buf) return kNone;
    BT_BufLock();
    list->buffer = buf;
    list->count = 0;
    BT_BufUnlock();
  }
  BT_BufLock();
  // This has to come before the move, which writes one entry beyond the current count.
  if (list->count >= list->capacity) {
    BT_BufUnlock();
    return kNone;
  }
  // The scan passes equal entries, so a duplicate lands behind them.
  uint32_t at = 0;
  while (at < list->count && !greater(key_at(list, at), k)) ++at;
  uint8_t* e = list->buffer + at * kEntry;
  std::memmove(e + kEntry, e, (list->count - at) * kEntry);
  std::memcpy(e, bd_addr, 6);
  e[6] = type;
  e[7] = 0;
  ++list->count;
  BT_BufUnlock();
  return static_cast<uint8_t>(at);
}

uint8_t SYS_FilterListFind(SYS_FilterList* list, const uint8_t* bd_addr, uint8_t type) {
  if (!list || !bd_addr) return kNone;
  BT_BufLock();
  uint8_t i = find_locked(list, key_of(bd_addr, type));
  BT_BufUnlock();
  return i;
}

uint8_t SYS_FilterListRemove(SYS_FilterList* list, const uint8_t* bd_addr, uint8_t type) {
  if (!list || !bd_addr || !list->buffer) return kNone;
  BT_BufLock();
  uint8_t i = find_locked(list, key_of(bd_addr, type));
  if (i != kNone) {
    uint8_t* e = list->buffer + i * kEntry;
    // For the last entry the length is 0 and only the count changes.
    std::memmove(e, e + kEntry, (list->count - i - 1u) * kEntry);
    --list->count;
  }
  BT_BufUnlock();
  return i;
}

// The buffer stays with the list, so the next add needs none from the pool.
void SYS_FilterListClear(SYS_FilterList* list) {
  if (!list || !list->buffer) return;
  BT_BufLock();
  list->count = 0;
  BT_BufUnlock();
}
