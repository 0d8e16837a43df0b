// The advertising content-filter tables and the advertiser-tracking table
// (sys_le_store.h). The tables take their storage from the Bluetooth heap at
// their first add and keep it; a reset only empties them.
#include <cstring>
#include <initializer_list>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_timer.h"
#include "sys_le_store.h"

// Keeps the conditions of each advertising filter in ordered lists, and a table of tracked
// advertisers with deadlines. An add turns command bytes into a fixed-size entry and inserts it at
// its sorted place; a find builds its candidate the same way and compares it exactly or through
// the stored entry's mask. Entries stay contiguous, so a returned position holds only until the
// next insertion or removal. A list whose capacity is still 0 refuses adds, so SYS_AdvFiltersReset
// has to set the capacities first. Tracked entries hang in one chain per filter index, which the
// expiry pass unlinks from before it arms the timer for the nearest deadline.
SYS_AdvFilterTables SYS_advFilters;
// Its heads are indexed by filter index and hold positions in the entry array; 255 ends a chain,
// as entry_count is never above 255.
SYS_TrackTable SYS_trackTable;

namespace {

constexpr uint8_t kNone = SYS_LE_NONE;
constexpr uint32_t kClockMask = 0x0FFFFFFFu;
constexpr char kFile[] = "SYS_database";

// The Bluetooth Base UUID, least significant byte first.
constexpr uint8_t kBaseUuid[16] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                   0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Twice the filter count, held to a byte: 100 gives 200 and 128 gives 255. With at most 255
// entries the last position is 254, so a position cannot be mistaken for the 255 that means none.
uint8_t cap2(uint32_t f) { return static_cast<uint8_t>(2 * f > 255 ? 255 : 2 * f); }
// The usable capacity of a list: its set capacity, within what was allocated.
uint8_t usable(uint8_t capacity, uint8_t allocated) { return allocated && allocated < capacity ? allocated : capacity; }

// Entries (and the per-index counters, rounded up to 4 bytes) from the heap at the first add.
template <typename List, typename Entry>
bool ensure_entries(List* list) {
  if (list->entries) return true;
  if (!list->capacity) return false;
  auto* e = static_cast<Entry*>(BT_BufRawAlloc(list->capacity * sizeof(Entry)));
  if (!e) return false;
  std::memset(e, 0, list->capacity * sizeof(Entry));
  list->entries = e;
  // Remembered apart from the capacity, because a later reset may set a larger capacity while this
  // storage stays.
  list->allocated = list->capacity;
  return true;
}
// As ensure_entries, with one counter byte per filter index behind the entries in the same block.
// A filter count of 5 takes 8 counter bytes.
template <typename List, typename Entry>
bool ensure_with_counters(List* list) {
  if (list->entries) return true;
  const uint32_t f = SYS_AdvMaxFilters();
  const uint32_t counters = (f + 3u) & ~3u;
  if (!list->capacity) return false;
  auto* block = static_cast<uint8_t*>(BT_BufRawAlloc(list->capacity * sizeof(Entry) + counters));
  if (!block) return false;
  std::memset(block, 0, list->capacity * sizeof(Entry) + counters);
  list->entries = reinterpret_cast<Entry*>(block);
  // With no filters configured there are no counters, and count_add and SYS_AdvCount both accept
  // the null pointer.
  list->counters = counters ? block + list->capacity * sizeof(Entry) : nullptr;
  list->counter_count = static_cast<uint8_t>(f);
  list->allocated = list->capacity;
  return true;
}
// Stops at 0 and 255 instead of wrapping, and ignores an index that has no counter.
template <typename List>
void count_add(List* list, uint8_t filter_index, int delta) {
  if (!list->counters || filter_index >= list->counter_count) return;
  uint8_t& c = list->counters[filter_index];
  if (delta > 0 && c < 255) ++c;
  if (delta < 0 && c > 0) --c;
}
template <typename List>
void remove_at(List* list, uint32_t at) {
  BT_BufLock();
  if (at < list->count) {
    const uint32_t tail = list->count - at - 1u;
    if (tail) std::memmove(&list->entries[at], &list->entries[at + 1], tail * sizeof list->entries[0]);
    --list->count;
    // The slot freed at the end is cleared, so no stale copy of the last entry stays behind the
    // count.
    std::memset(&list->entries[list->count], 0, sizeof list->entries[0]);
  }
  BT_BufUnlock();
}
// The caller must have checked that a slot is free and that at is not above count; neither is
// checked here.
template <typename List, typename Entry>
void insert_at(List* list, uint32_t at, const Entry& e) {
  BT_BufLock();
  const uint32_t tail = list->count - at;
  if (tail) std::memmove(&list->entries[at + 1], &list->entries[at], tail * sizeof(Entry));
  list->entries[at] = e;
  ++list->count;
  BT_BufUnlock();
}

// Removes the entry equal to `e` (counter - 1); its position, or 255.
template <typename List, typename Entry, typename Cmp>
uint8_t remove_equal(List* list, const Entry& e, Cmp cmp) {
  // Stops at the first equal entry, so of several duplicates one goes per call.
  for (uint32_t i = 0; i < list->count; ++i) {
    if (cmp(list->entries[i], e) != 0) continue;
    remove_at(list, i);
    count_add(list, e.filter_index, -1);
    return static_cast<uint8_t>(i);
  }
  return kNone;
}
// Removes every entry of the filter index, its counter with each.
template <typename List>
void purge_counted(List* list, uint8_t filter_index) {
  // Walks from the end because remove_at moves the later entries down; walking upwards would skip
  // the entry that slides into the hole.
  for (uint32_t i = list->count; i-- > 0;) {
    if (list->entries[i].filter_index != filter_index) continue;
    remove_at(list, i);
    count_add(list, filter_index, -1);
  }
}

// Built byte by byte, so the pointer needs no alignment and the order is the same on any
// processor.
uint32_t word_at(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
// Address entries in the order of their two little-endian words.
int compare_addr(const SYS_AdvAddrEntry& a, const SYS_AdvAddrEntry& b) {
  const auto* pa = reinterpret_cast<const uint8_t*>(&a);
  const auto* pb = reinterpret_cast<const uint8_t*>(&b);
  for (uint32_t w = 0; w < 2; ++w) {
    const uint32_t x = word_at(pa + 4 * w), y = word_at(pb + 4 * w);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}
// Data entries in the order of their fifteen little-endian words.
int compare_data(const SYS_AdvDataEntry& a, const SYS_AdvDataEntry& b) {
  const auto* pa = reinterpret_cast<const uint8_t*>(&a);
  const auto* pb = reinterpret_cast<const uint8_t*>(&b);
  for (uint32_t w = 0; w < 15; ++w) {
    const uint32_t x = word_at(pa + 4 * w), y = word_at(pb + 4 * w);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}
int compare_uuid(const SYS_AdvUuidEntry& a, const SYS_AdvUuidEntry& b) { return std::memcmp(&a, &b, sizeof a); }

// Only bits set in the mask have to agree; a zero mask byte accepts any value at its place.
bool masked_equal(const uint8_t* a, const uint8_t* b, const uint8_t* mask, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if ((a[i] ^ b[i]) & mask[i]) return false;
  return true;
}

// The position of an entry equal to `key` in a sorted list (binary search), or 255.
template <typename Entry, typename Cmp>
uint8_t binary_find(const Entry* entries, uint32_t count, const Entry& key, Cmp cmp) {
  // The key lies in [low, high) if it is present at all. Among duplicates, whichever the halving
  // meets first is returned.
  uint32_t low = 0, high = count;
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    const int c = cmp(key, entries[mid]);
    if (c == 0) return static_cast<uint8_t>(mid);
    if (c < 0) high = mid;
    else low = mid + 1;
  }
  return kNone;
}

// The distance from expiry to now is taken modulo the 28-bit clock: expiry 0x0FFFFFF0 and now 0x10
// give 0x20, which is passed. A deadline still ahead gives a large distance, above the limit.
bool passed(uint32_t now, uint32_t expiry, uint32_t limit) { return ((now - expiry) & kClockMask) <= limit; }

}  // namespace

// Byte 26 of the LE configuration item holds the count, so the item must have at least 27 bytes; a
// missing or shorter item gives 0.
uint8_t SYS_AdvMaxFilters(void) {
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_LE);
  return item && BT_CFG_ItemLength(BT_CFG_ITEM_LE) > 26 ? item[26] : 0;
}

// --- Reset -----------------------------------------------------------------------------------

void SYS_AdvFiltersReset(void) {
  SYS_AdvFilterTables& t = SYS_advFilters;
  const uint8_t f = SYS_AdvMaxFilters();
  // Only the limits change here. Storage taken earlier keeps its size, and usable() holds a raised
  // capacity within it.
  t.filters.capacity = f;
  t.addresses.capacity = cap2(f);
  t.uuids.capacity = 128;
  t.service.capacity = t.solicitation.capacity = cap2(f);
  t.name.capacity = t.manufacturer.capacity = t.service_data.capacity = cap2(f);
  SYS_AdvFiltersClear();
}

void SYS_AdvFiltersClear(void) {
  SYS_AdvFilterTables& t = SYS_advFilters;
  // The counts and the per-index counters are cleared under one lock, so a holder of the lock does
  // not see one without the other.
  BT_BufLock();
  t.filters.count = t.filters.on_found = 0;
  t.addresses.count = 0;
  t.uuids.count = 0;
  for (SYS_AdvPatternList* l : {&t.uuids, &t.service, &t.solicitation}) {
    l->count = 0;
    if (l->counters) std::memset(l->counters, 0, l->counter_count);
  }
  for (SYS_AdvDataList* l : {&t.name, &t.manufacturer, &t.service_data}) {
    l->count = 0;
    if (l->counters) std::memset(l->counters, 0, l->counter_count);
  }
  BT_BufUnlock();
}

uint8_t SYS_AdvCount(const uint8_t* counters, uint8_t counter_count, uint8_t filter_index) {
  return counters && filter_index < counter_count ? counters[filter_index] : 0;
}

// --- Filter-index list ----------------------------------------------------------------------

uint8_t SYS_AdvFilterAdd(SYS_AdvFilterList* list, const uint8_t* cmd) {
  // Bytes up to cmd[18] are read, so the command must have at least 19.
  if (!list || !cmd || !ensure_entries<SYS_AdvFilterList, SYS_AdvFilterEntry>(list)) return kNone;
  if (list->count >= usable(list->capacity, list->allocated)) return kNone;
  SYS_AdvFilterEntry e{};
  // Byte 12 of 1 ranks first, 0 second and any other value last.
  e.rank = cmd[12] == 1 ? 0 : cmd[12] == 0 ? 1 : 2;
  e.filter_index = cmd[5];
  e.features = cmd[6];
  e.list_logic = cmd[8];
  e.logic = cmd[10];
  e.rssi_high = static_cast<int8_t>(cmd[11]);
  e.found_count = cmd[15];
  e.rssi_low = static_cast<int8_t>(cmd[16]);
  e.found_timeout_ms = static_cast<uint16_t>(cmd[13] | cmd[14] << 8);
  e.lost_timeout_ms = static_cast<uint16_t>(cmd[17] | cmd[18] << 8);
  // Goes behind entries of equal rank, keeping them in the order of their adding: with ranks 0, 0,
  // 1, 2 a new rank 1 lands at position 3.
  uint32_t at = 0;
  while (at < list->count && list->entries[at].rank <= e.rank) ++at;
  insert_at(list, at, e);
  // Rank 0 sorts first, so on_found is also the length of the leading run of such entries.
  if (e.rank == 0) ++list->on_found;
  return static_cast<uint8_t>(at);
}

uint8_t SYS_AdvFilterFind(const SYS_AdvFilterList* list, uint8_t filter_index) {
  if (!list || !list->entries) return kNone;
  // A linear search, because the list is ordered by rank and not by index.
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->entries[i].filter_index == filter_index) return static_cast<uint8_t>(i);
  return kNone;
}

uint8_t SYS_AdvFilterDelete(SYS_AdvFilterList* list, uint8_t filter_index) {
  const uint8_t at = SYS_AdvFilterFind(list, filter_index);
  if (at == kNone) return kNone;
  // The rank has to be read before remove_at, which puts another entry or zeros in this slot.
  if (list->entries[at].rank == 0 && list->on_found) --list->on_found;
  remove_at(list, at);
  // The index's conditions go too, always from the global tables whichever list was passed in. An
  // index that is not found returns earlier and purges nothing.
  SYS_AdvFilterTables& t = SYS_advFilters;
  SYS_AdvAddrPurgeIndex(&t.addresses, filter_index);
  SYS_AdvUuidPurgeIndex(&t.service, filter_index);
  SYS_AdvUuidPurgeIndex(&t.solicitation, filter_index);
  SYS_AdvDataPurgeIndex(&t.name, filter_index);
  SYS_AdvDataPurgeIndex(&t.manufacturer, filter_index);
  SYS_AdvDataPurgeIndex(&t.service_data, filter_index);
  return at;
}

// --- Broadcaster addresses -------------------------------------------------------------------

uint8_t SYS_AdvAddrAdd(SYS_AdvAddrList* list, const uint8_t* bd_addr, uint8_t type, uint8_t filter_index) {
  if (!list || !bd_addr || !ensure_entries<SYS_AdvAddrList, SYS_AdvAddrEntry>(list)) return kNone;
  if (list->count >= usable(list->capacity, list->allocated)) return kNone;
  // Cleared first because the comparison covers eight raw bytes of the entry, and anything left
  // unset would upset the order.
  SYS_AdvAddrEntry e{};
  std::memcpy(e.address, bd_addr, 6);
  e.type = type;
  e.filter_index = filter_index;
  uint32_t at = 0;
  while (at < list->count && compare_addr(list->entries[at], e) <= 0) ++at;
  insert_at(list, at, e);
  return static_cast<uint8_t>(at);
}

uint8_t SYS_AdvAddrFind(const SYS_AdvAddrList* list, const uint8_t* bd_addr, uint8_t type, uint8_t filter_index) {
  if (!list || !bd_addr || !list->entries || !list->count) return kNone;
  SYS_AdvAddrEntry key{};
  std::memcpy(key.address, bd_addr, 6);
  key.type = type;
  key.filter_index = filter_index;
  // Address, type and filter index must all be equal; one address may be stored under several
  // indices.
  return binary_find(list->entries, list->count, key, compare_addr);
}

uint8_t SYS_AdvAddrRemove(SYS_AdvAddrList* list, const uint8_t* bd_addr, uint8_t type, uint8_t filter_index) {
  const uint8_t at = SYS_AdvAddrFind(list, bd_addr, type, filter_index);
  if (at != kNone) remove_at(list, at);
  return at;
}

void SYS_AdvAddrPurgeIndex(SYS_AdvAddrList* list, uint8_t filter_index) {
  if (!list || !list->entries) return;
  // Runs backwards so that the shift in remove_at skips no entry.
  for (uint32_t i = list->count; i-- > 0;)
    if (list->entries[i].filter_index == filter_index) remove_at(list, i);
}

// --- UUIDs ---------------------------------------------------------------------------------------

uint8_t SYS_AdvUuidFromAd(uint8_t ad_type, SYS_AdvUuidEntry* out, const uint8_t* value, uint8_t filter_index) {
  if (!out || !value) return 0;
  uint32_t size = 0;
  uint8_t kind = 0;
  // Bit 7 is no part of the type; it says that a mask of the same size follows the value. Types
  // 0x14, 0x1F and 0x15 are solicitation UUIDs and get kind 1, the others kind 0.
  switch (ad_type & 0x7F) {
    case 0x02: case 0x03: size = 2; break;
    case 0x04: case 0x05: size = 4; break;
    case 0x06: case 0x07: size = 16; break;
    case 0x14: size = 2, kind = 1; break;
    case 0x1F: size = 4, kind = 1; break;
    case 0x15: size = 16, kind = 1; break;
    default: return 0;
  }
  *out = {};
  out->filter_index = filter_index;
  out->kind = kind;
  std::memcpy(out->uuid, kBaseUuid, 16);
  std::memset(out->mask, 0xFF, 16);
  // Short UUIDs go into the top bytes of the base, which is stored least significant byte first:
  // 0x180F arrives as 0F 18 and fills bytes 12 and 13. A full UUID replaces all 16.
  const uint32_t at = size == 16 ? 0 : 12;
  std::memcpy(out->uuid + at, value, size);
  // With the flag set, 2 * size bytes are read from value. Mask bytes outside the given ones stay
  // 0xFF, so the base part must still match.
  if (ad_type & 0x80) std::memcpy(out->mask + at, value + size, size);
  return 1;
}

uint8_t SYS_AdvUuidAdd(SYS_AdvPatternList* list, uint8_t ad_type, const uint8_t* value, uint8_t filter_index) {
  SYS_AdvUuidEntry e;
  // The type is checked before storage is taken, so an unknown one does not allocate anything.
  if (!list || !SYS_AdvUuidFromAd(ad_type, &e, value, filter_index)) return kNone;
  if (!ensure_with_counters<SYS_AdvPatternList, SYS_AdvUuidEntry>(list)) return kNone;
  if (list->count >= usable(list->capacity, list->allocated)) return kNone;
  uint32_t at = 0;
  while (at < list->count && compare_uuid(list->entries[at], e) <= 0) ++at;
  insert_at(list, at, e);
  count_add(list, filter_index, +1);
  return static_cast<uint8_t>(at);
}

uint8_t SYS_AdvUuidFind(const SYS_AdvPatternList* list, uint8_t ad_type, const uint8_t* value, uint8_t filter_index) {
  SYS_AdvUuidEntry c;
  if (!list || !list->entries || !list->count) return kNone;
  // The flag is taken off, so only the value is read here and not a mask behind it.
  if (!SYS_AdvUuidFromAd(static_cast<uint8_t>(ad_type & 0x7F), &c, value, filter_index)) return kNone;
  const bool mask_bit = ad_type & 0x80;
  // The service and solicitation lists are searched in full, because entries of one filter index
  // are not grouped and each may have its own mask.
  if (list != &SYS_advFilters.uuids) {
    for (uint32_t i = 0; i < list->count; ++i) {
      const SYS_AdvUuidEntry& e = list->entries[i];
      if (e.filter_index != c.filter_index) continue;
      // With the flag set the UUIDs must be equal in all 16 bytes whatever the stored mask;
      // without it only the bits of the entry's mask count.
      if (mask_bit ? std::memcmp(e.uuid, c.uuid, 16) == 0 : masked_equal(e.uuid, c.uuid, e.mask, 16))
        return static_cast<uint8_t>(i);
    }
    return kNone;
  }
  // The general list: a binary search comparing the candidate, seen through the
  // middle entry's mask, with that entry.
  uint32_t low = 0, high = list->count;
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    const SYS_AdvUuidEntry& e = list->entries[mid];
    SYS_AdvUuidEntry k = c;
    if (!mask_bit) {
      // A candidate byte 0x5A under mask 0xF0 becomes 0x50 before the comparison. The entry's mask
      // is copied as well, so that a difference in masks cannot decide the order.
      for (uint32_t i = 0; i < 16; ++i) k.uuid[i] = static_cast<uint8_t>(c.uuid[i] & e.mask[i]);
      std::memcpy(k.mask, e.mask, 16);
    }
    const int r = compare_uuid(k, e);
    if (r == 0) return static_cast<uint8_t>(mid);
    if (r < 0) high = mid;
    else low = mid + 1;
  }
  return kNone;
}

uint8_t SYS_AdvUuidRemove(SYS_AdvPatternList* list, uint8_t ad_type, const uint8_t* value, uint8_t filter_index) {
  // The entry removed is the one equal to the given UUID and mask.
  SYS_AdvUuidEntry e;
  if (!list || !list->entries || !SYS_AdvUuidFromAd(ad_type, &e, value, filter_index)) return kNone;
  // Needs the same type, value, mask and filter index as the add; the comparison covers the whole
  // entry.
  return remove_equal(list, e, compare_uuid);
}

void SYS_AdvUuidPurgeIndex(SYS_AdvPatternList* list, uint8_t filter_index) {
  if (!list || !list->entries) return;
  // The general list is emptied as a whole, whatever the index.
  if (list == &SYS_advFilters.uuids) list->count = 0;
  else purge_counted(list, filter_index);
}

// --- Data patterns ----------------------------------------------------------------------------

uint8_t SYS_AdvDataBuild(uint8_t kind, SYS_AdvDataEntry* out, const uint8_t* data, uint32_t length,
                         uint8_t filter_index) {
  if (!out || (!data && length)) return 0;
  const uint8_t k = kind & 0x7F;
  // Kinds 5, 6 and 7 are accepted and stored as 0, 1 and 2.
  if (k < 5 || k > 7) return 0;
  *out = {};
  out->filter_index = filter_index;
  out->kind = static_cast<uint8_t>(k - 5);
  const bool mask = kind & 0x80;
  // With a mask the input is two halves, the pattern and then its mask: 10 bytes give a 5-byte
  // pattern with its mask from offset 5. An odd last byte is ignored.
  uint32_t n = mask ? length / 2 : length;
  if (n > 29) n = 29;
  if (n) std::memcpy(out->data, data, n);
  // Without a mask the pattern's own bytes are compared.
  if (mask) {
    // The mask starts at half the given length, not at the shortened n: for 60 bytes n is 29 but
    // the mask still begins at offset 30.
    if (n) std::memcpy(out->mask, data + length / 2, n);
  } else {
    // Mask bytes beyond the pattern stay 0, so a masked comparison ignores whatever follows the
    // pattern in longer data.
    std::memset(out->mask, 0xFF, n);
  }
  return 1;
}

uint8_t SYS_AdvDataAdd(SYS_AdvDataList* list, uint8_t kind, const uint8_t* data, uint32_t length,
                       uint8_t filter_index) {
  SYS_AdvDataEntry e;
  if (!list || !SYS_AdvDataBuild(kind, &e, data, length, filter_index)) return kNone;
  if (!ensure_with_counters<SYS_AdvDataList, SYS_AdvDataEntry>(list)) return kNone;
  // Storage may have been allocated by an earlier add with a smaller capacity, so both limits are
  // applied.
  if (list->count >= usable(list->capacity, list->allocated)) return kNone;
  uint32_t at = 0;
  while (at < list->count && compare_data(list->entries[at], e) <= 0) ++at;
  insert_at(list, at, e);
  count_add(list, filter_index, +1);
  return static_cast<uint8_t>(at);
}

uint8_t SYS_AdvDataFind(const SYS_AdvDataList* list, uint8_t kind, const uint8_t* data, uint32_t length,
                        uint8_t filter_index) {
  if (!list || !data || !list->entries || !list->count) return kNone;
  const bool mask_bit = kind & 0x80;
  SYS_AdvDataEntry c;
  // The candidate is built without the flag from the pattern half alone, and so gets a mask of
  // 0xFF over its length.
  if (!SYS_AdvDataBuild(static_cast<uint8_t>(kind & 0x7F), &c, data, mask_bit ? length / 2 : length, filter_index))
    return kNone;
  const uint8_t k = kind & 0x7F;
  // Kind 5 without a mask needs equality of the whole entry, so its length counts through the
  // mask, and the sorted order allows a binary search.
  if (!mask_bit && k == 5) return binary_find(list->entries, list->count, c, compare_data);
  for (uint32_t i = 0; i < list->count; ++i) {
    const SYS_AdvDataEntry& e = list->entries[i];
    if (e.filter_index != c.filter_index) continue;
    // With the flag set, all 29 pattern bytes must be equal. Without it a stored 3-byte pattern
    // with a full mask matches any data starting with those bytes.
    if (mask_bit ? std::memcmp(e.data, c.data, 29) == 0 : masked_equal(e.data, c.data, e.mask, 29))
      return static_cast<uint8_t>(i);
  }
  return kNone;
}

uint8_t SYS_AdvDataRemove(SYS_AdvDataList* list, uint8_t kind, const uint8_t* data, uint32_t length,
                          uint8_t filter_index) {
  SYS_AdvDataEntry e;
  if (!list || !list->entries || !SYS_AdvDataBuild(kind, &e, data, length, filter_index)) return kNone;
  // The mask is part of the comparison, so the pattern has to be given with the mask it was added
  // with.
  return remove_equal(list, e, compare_data);
}

void SYS_AdvDataPurgeIndex(SYS_AdvDataList* list, uint8_t filter_index) {
  if (list && list->entries) purge_counted(list, filter_index);
}

// --- Advertiser tracking ------------------------------------------------------------------------

void SYS_TrackCreate(void) {
  SYS_TrackTable& t = SYS_trackTable;
  // Both counts are set only when creation is complete, so a finished table is left alone and a
  // failed creation can be tried again.
  if (t.chain_count && t.entry_count) return;
  const uint8_t f = SYS_AdvMaxFilters();
  if (!f) return;
  const uint32_t heads_bytes = (f + 3u) & ~3u;
  // Two entries per filter index, held to 255: 100 filters give 200 entries, 200 give 255.
  const uint8_t e = f < 128 ? static_cast<uint8_t>(2 * f) : 255;
  // The storage of an earlier, failed creation is reused.
  if (!t.heads) t.heads = static_cast<uint8_t*>(BT_BufRawAlloc(heads_bytes));
  if (!t.heads) {
    t.chain_count = t.entry_count = 0;
    return;
  }
  if (!t.entries) t.entries = static_cast<SYS_TrackEntry*>(BT_BufRawAlloc(e * sizeof(SYS_TrackEntry)));
  if (!t.entries) {
    t.chain_count = t.entry_count = 0;
    return;
  }
  // Heads of 0xFF are empty chains, since 255 is never below entry_count.
  std::memset(t.heads, 0xFF, heads_bytes);
  std::memset(t.entries, 0, e * sizeof(SYS_TrackEntry));
  t.chain_count = f;
  t.entry_count = e;
}

uint8_t SYS_TrackAllocEntry(uint8_t preferred) {
  SYS_TrackTable& t = SYS_trackTable;
  if (!t.entries || !t.entry_count) return kNone;
  // The preferred slot is taken only if free; kind 0 marks a free entry.
  if (preferred < t.entry_count && t.entries[preferred].kind == 0) return preferred;
  // The search starts behind the first chain_count slots, so those are given out only through
  // preferred.
  uint32_t i = t.chain_count;
  while (i < t.entry_count && t.entries[i].kind != 0) ++i;
  // Event 35 is raised while no timer is armed and the search reached the last eighth: with 32
  // entries, from position 29 on, and also when none is free.
  if (!t.timer_armed && i > t.entry_count - t.entry_count / 8u) bt_llm_TriggerEvent(35);
  return i < t.entry_count ? static_cast<uint8_t>(i) : kNone;
}

void SYS_TrackClearChain(uint8_t filter_index) {
  SYS_TrackTable& t = SYS_trackTable;
  if (!t.heads || filter_index >= t.chain_count) return;
  uint8_t at = t.heads[filter_index];
  // A damaged chain ends after as many steps as the table has entries.
  for (uint32_t steps = 0; at < t.entry_count && steps < t.entry_count; ++steps) {
    // The link is read before the entry is cleared, or the rest of the chain would be lost.
    const uint8_t next = t.entries[at].next;
    t.entries[at] = {};
    at = next;
  }
  t.heads[filter_index] = kNone;
}

void SYS_TrackClearAll(void) {
  for (uint32_t f = 0; f < SYS_trackTable.chain_count; ++f) SYS_TrackClearChain(static_cast<uint8_t>(f));
  // From here SYS_TrackAllocEntry may raise its event again when the table runs short.
  SYS_trackTable.timer_armed = 0;
}

void SYS_DB_ExpireTimedEntries(uint32_t now) {
  SYS_TrackTable& t = SYS_trackTable;
  now &= kClockMask;
  // All ones means no deadline yet; a real remaining time fits in 28 bits and cannot equal it.
  uint32_t nearest = 0xFFFFFFFFu;
  for (uint32_t f = 0; t.heads && t.entries && f < t.chain_count; ++f) {
    // Points at the link that leads to the current entry, either the head or the next field of the
    // one before, so removal is the same in both places.
    uint8_t* link = &t.heads[f];
    for (uint32_t steps = 0; *link < t.entry_count && steps < t.entry_count; ++steps) {
      SYS_TrackEntry& e = t.entries[*link];
      bool expired = false;
      if (e.kind == 0) {
        PFAL_DBG_Fault(kFile, __LINE__);
      } else if (e.kind == 1) {
        // Entries of kind 1 expire without an event. While unexpired they do not count towards
        // nearest either, so they go in a pass that something else started.
        expired = passed(now, e.expiry, 0x08000000u);
      } else if (passed(now, e.expiry, 0x08000000u)) {
        // The event goes out before the entry is cleared, because it carries the address held
        // there.
        bt_SendVendorEvent(1, static_cast<uint8_t>(f), e.address_type, e.address);
        expired = true;
      } else {
        // The added bit 28 carries the difference over the clock's wrap: expiry 0x10 and now
        // 0x0FFFFFF0 leave 0x20, or 32 ticks.
        const uint32_t remaining = ((e.expiry | 0x10000000u) - now) & kClockMask;
        if (remaining < nearest) nearest = remaining;
      }
      if (!expired) {
        link = &e.next;
        continue;
      }
      // Saved before clearing. The link then leads to the following entry and stays where it is,
      // so that entry is examined next.
      const uint8_t next = e.next;
      e = {};
      *link = next;
    }
  }
  if (nearest == 0xFFFFFFFFu) {
    // With no deadline left the timer is not started again.
    t.timer_armed = 0;
    return;
  }
  // Half-slot ticks to slots; at least one slot.
  bt_core_timer_start(BT_TIMER_DB_TIMED, nearest / 2 ? nearest / 2 : 1, BT_TIMER_UNIT_SLOTS);
  t.timer_armed = 1;
}
