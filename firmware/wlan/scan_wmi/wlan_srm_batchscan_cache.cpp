// The batch scan's list ring: one slot of the 4096-byte result buffer per list, the
// current list's RSSI index (strongest first) and its BSSID-sum bitmap, and the
// hand-over of the completed lists.
#include <cstring>

#include "wlan_log.h"
#include "wlan_srm_batchscan.h"

BatchScanStore gBatchScanStore;

namespace {
constexpr char kLogSource[] = "wlan_srm_batchscan_cache";
#define BS_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

constexpr uint32_t kRssiAt = 40;

uint32_t bssid_sum(const uint8_t* r) {
  uint32_t s = 0;
  for (uint32_t i = 0; i < 6; ++i) s += r[i];
  return s;
}
bool sum_bit(uint32_t s) { return gBatchScanStore.sumBits[s / 8] >> (s % 8) & 1; }
void set_sum_bit(uint32_t s) { gBatchScanStore.sumBits[s / 8] = static_cast<uint8_t>(gBatchScanStore.sumBits[s / 8] | 1u << (s % 8)); }

uint8_t key_of(const uint8_t* record) {
  const int32_t rssi = static_cast<int8_t>(record[kRssiAt]);
  return static_cast<uint8_t>(rssi < 0 ? -rssi : rssi);
}

// The kept record of `bssid` in the current list, or null.
uint8_t* find_kept(const BatchScanList* l, uint32_t best, const uint8_t* bssid) {
  for (uint32_t i = 0; i < l->nextFree && i < best; ++i) {
    uint8_t* r = l->slot + i * BATCHSCAN_RECORD_LEN;
    if (std::memcmp(r, bssid, 6) == 0) return r;
  }
  return nullptr;
}
// Clears the bit of `sum` unless another kept record (other than `except`) has it.
void release_sum(const BatchScanList* l, uint32_t best, uint32_t sum, const uint8_t* except) {
  for (uint32_t i = 0; i < l->nextFree && i < best; ++i) {
    const uint8_t* r = l->slot + i * BATCHSCAN_RECORD_LEN;
    if (r != except && bssid_sum(r) == sum) return;
  }
  gBatchScanStore.sumBits[sum / 8] = static_cast<uint8_t>(gBatchScanStore.sumBits[sum / 8] & ~(1u << (sum % 8)));
}

void index_insert(uint8_t* record) {
  BatchScanRssiIndex& x = gBatchScanStore.index;
  const uint8_t key = key_of(record);
  if (!x.valid) {
    std::memset(&x, 0, sizeof(x));
    x.valid = 1;
    x.last = -1;
  }
  if (x.last + 1 >= static_cast<int32_t>(BATCHSCAN_INDEX_ENTRIES)) return;
  // The first entry whose key is not smaller.
  int32_t lo = x.first, hi = x.last + 1;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (x.entries[mid].key < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (int32_t i = x.last; i >= lo; --i) x.entries[i + 1] = x.entries[i];
  ++x.last;
  x.entries[lo].key = key;
  x.entries[lo].record = record;
}
void index_remove_last() {
  BatchScanRssiIndex& x = gBatchScanStore.index;
  if (x.last < 0) return;
  x.entries[x.last] = {0, nullptr};
  --x.last;
}

void create_ring(BatchScanCtx* c) {
  BatchScanRing& r = gBatchScanStore.ring;
  BatchScanList* last = nullptr;
  for (uint32_t i = 0; i < c->scansToKeep; ++i) {
    auto* n = static_cast<BatchScanList*>(WLANSCAN_Alloc(sizeof(BatchScanList)));
    if (!n) {
      BS_LOG(1, "Failed to allocate pbatchScanList");
      break;
    }
    *n = BatchScanList{};
    n->slot = gBatchScanStore.buffer + i * BATCHSCAN_RECORD_LEN * c->bestCount;
    if (last)
      last->next = n;
    else
      r.head = n;
    last = n;
  }
  if (last) last->next = r.head;
  r.current = r.head;
  r.count = 0;
}
}  // namespace

void WLANSRM_BatchScanCacheReset(BatchScanCtx* c) {
  BatchScanRing& r = gBatchScanStore.ring;
  uint32_t freed = 0;
  BatchScanList* first = r.head;
  for (BatchScanList* n = first; n && freed < c->scansToKeep;) {
    BatchScanList* next = n->next;
    BS_LOG(4, "Node: 0x%08x Next Node: 0x%08x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n)),
           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(next)));
    WLANSCAN_Free(n);
    ++freed;
    if (next == first) break;
    n = next;
  }
  BS_LOG(3, "%s: Allocated Scan list: %d Freed scan List: %d", "WLANSRM_BatchScanCacheReset", c->scansToKeep, freed);
  std::memset(&gBatchScanStore, 0, sizeof(gBatchScanStore));
  gBatchScanStore.index.last = -1;
}

void WLANSRM_BatchScanCacheOpenList(BatchScanCtx* c) {
  std::memset(gBatchScanStore.sumBits, 0, sizeof(gBatchScanStore.sumBits));
  std::memset(&gBatchScanStore.index, 0, sizeof(gBatchScanStore.index));
  gBatchScanStore.index.last = -1;
  BatchScanRing& r = gBatchScanStore.ring;
  if (!r.head) create_ring(c);
  if (!r.head) return;
  if (r.count >= c->scansToKeep)
    r.head = r.head->next;  // the oldest list is given up
  else
    ++r.count;
  BS_LOG(4, "START: %x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.current->slot)));
  r.current->nextFree = 0;
  r.current->apCount = 0;
  r.current->complete = 0;
}

void WLANSRM_BatchScanCacheCompleteList(BatchScanCtx*) {
  BatchScanRing& r = gBatchScanStore.ring;
  if (!r.current) return;
  r.current->complete = 1;
  BS_LOG(4, "COMPLETE: %x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.current->slot)));
  r.current = r.current->next;
}

void WLANSRM_BatchScanCacheAbortList(BatchScanCtx* c) {
  BatchScanRing& r = gBatchScanStore.ring;
  if (!r.current) return;
  BS_LOG(4, "Abort: %x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.current->slot)));
  std::memset(r.current->slot, 0, r.current->apCount * BATCHSCAN_RECORD_LEN);
  r.current->apCount = r.current->nextFree = 0;
  // The aborted list is no longer in use: the next open takes its slot again, and must
  // not count it a second time (that would give up a completed list the host has not read).
  if (r.count) --r.count;
  (void)c;
}

void WLANSRM_BatchScanCacheAdd(BatchScanCtx* c, const uint8_t* record) {
  BatchScanRing& r = gBatchScanStore.ring;
  BatchScanList* l = r.current;
  if (!r.head || !l || c->bestCount == 0) return;
  const uint32_t sum = bssid_sum(record);
  // The bitmap only says that a BSSID of this sum may be kept: the full BSSID decides.
  if (sum_bit(sum) && find_kept(l, c->bestCount, record)) return;
  set_sum_bit(sum);
  uint8_t* at = nullptr;
  if (l->apCount < c->bestCount) {
    at = l->slot + l->nextFree * BATCHSCAN_RECORD_LEN;
    ++l->nextFree;
    ++l->apCount;
  } else {
    BatchScanRssiIndex& x = gBatchScanStore.index;
    if (x.last < 0) return;
    uint8_t* weakest = x.entries[x.last].record;
    if (key_of(record) >= x.entries[x.last].key) {
      release_sum(l, c->bestCount, sum, nullptr);
      return;
    }
    BS_LOG(3, "replace: 0x%02x:0x%02x:0x%02x:0x%02x:0x%02x:0x%02x", weakest[0], weakest[1], weakest[2], weakest[3],
           weakest[4], weakest[5]);
    release_sum(l, c->bestCount, bssid_sum(weakest), weakest);
    set_sum_bit(sum);
    index_remove_last();
    at = weakest;
  }
  std::memcpy(at, record, BATCHSCAN_RECORD_LEN);
  BS_LOG(4, "ADDR: 0x%02x:0x%02x:0x%02x:0x%02x:0x%02x:0x%02x -> networkCount %d rssi %d: %x", at[0], at[1], at[2],
         at[3], at[4], at[5], l->apCount, static_cast<int8_t>(at[kRssiAt]),
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at)));
  index_insert(at);
}

uint32_t WLANSRM_BatchScanCacheTakeLists(BatchScanCtx* c, uint8_t* out, uint32_t size, uint32_t* written) {
  BatchScanRing& r = gBatchScanStore.ring;
  uint32_t lists = 0, at = 0;
  for (BatchScanList* n = r.head; n && n->complete && r.count != 0; n = r.head) {
    BS_LOG(4, "head %d(%x), tail %d APcount %d comp=%d", lists,
           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n->slot)), r.count, n->apCount, n->complete);
    const uint32_t bytes = n->apCount * BATCHSCAN_RECORD_LEN;
    if (n->apCount > c->bestCount || at + 8 + bytes > size) break;
    for (uint32_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(lists >> (8 * i));
    for (uint32_t i = 0; i < 4; ++i) out[at + 4 + i] = static_cast<uint8_t>(n->apCount >> (8 * i));
    std::memcpy(out + at + 8, n->slot, bytes);
    at += 8 + bytes;
    ++lists;
    std::memset(n->slot, 0, bytes);
    n->apCount = n->nextFree = 0;
    n->complete = 0;
    --r.count;
    r.head = n->next;
  }
  BS_LOG(4, "No More Scan list found");
  *written = at;
  return lists;
}
