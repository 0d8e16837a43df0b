// Partitions: per processor pair areas that newer peers lay out at the end of
// the block, with uncached items growing up from the header and cached items
// growing down from the end.
#include <cstring>

#include "err.h"
#include "smem_check.h"
#include "smem_internal.h"
#include "spinlock.h"

using namespace smem_le;

namespace {

// This processor's view of one partition. The free offsets in the shared header are the authority,
// since the peer allocates too; the copies here are reloaded under the spinlock by partition_find.
// Free space lies between the two offsets.
struct smem_partition_info_type {
  uint8_t* header;
  uint32_t size;  // 0: no partition with that host
  uint32_t cacheline;
  uint32_t offset_free_uncached;
  uint32_t offset_free_cached;
  // End of the highest page that uncached items have reached. It only grows, and cached items must
  // stay at or above it, so no page holds both kinds.
  uint32_t uncached_page_limit;
  // Start of the lowest page that cached items have reached. It only shrinks, and uncached items
  // must end at or below it.
  uint32_t cached_page_limit;
  // The two counts cover items added by smem_alloc_ex on this processor, not those the peer wrote.
  uint32_t uncached_count;
  uint32_t cached_count;
};
smem_partition_info_type g_part[SMEM_NUM_HOSTS];

constexpr uint32_t kPage = 4096;
// An exact multiple stays as it is: 4096 gives 4096, 4097 gives 8192.
uint32_t page_up(uint32_t v) { return (v + kPage - 1) & ~(kPage - 1); }
uint32_t page_down(uint32_t v) { return v & ~(kPage - 1); }
uint32_t round8(uint32_t v) { return (v + 7) & ~7u; }
// Divides instead of masking, so the unit need not be a power of two, but it must not be 0.
uint32_t round_to(uint32_t v, uint32_t unit) { return (v + unit - 1) / unit * unit; }

// True when the host's items live in the common heap. Callers check the range first, and
// SMEM_INVALID_HOST must be tested before g_part is indexed. SMEM_PYXA counts as legacy whatever
// its partition size.
bool legacy_host(uint32_t host) {
  return host == SMEM_INVALID_HOST || host == SMEM_PYXA || g_part[host].size == 0;
}

// On a miss the caller's parameters stay unchanged; on a hit the flags do.
int32_t legacy_lookup(smem_alloc_params_type* p) {
  uint32_t size = 0;
  void* a = smem_get_item(p->smem_type, &size);
  if (!a) return SMEM_STATUS_NOT_FOUND;
  p->buffer = a;
  p->size = size;
  return SMEM_STATUS_SUCCESS;
}


// Looks `p`'s item up in the partition under spinlock 3 (held by the caller; it
// is released before a fatal error).
int32_t partition_find(smem_partition_info_type* pi, smem_alloc_params_type* p) {
  uint8_t* hdr = pi->header;
  // Reloaded on each lookup because the peer may have added items since the last one.
  pi->offset_free_uncached = ld32(hdr, smem_part_hdr::kOffsetFreeUncached);
  pi->offset_free_cached = ld32(hdr, smem_part_hdr::kOffsetFreeCached);
  smem_walk_result r = smem_part_walk(hdr, pi->size, pi->offset_free_uncached, pi->offset_free_cached,
                                      pi->cacheline, p->smem_type);
  if (r.verdict != SMEM_WALK_FOUND && r.verdict != SMEM_WALK_NOT_FOUND) spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
  // The fatal cases have no break; they rely on ERR_FATAL_FILE not returning.
  switch (r.verdict) {
    case SMEM_WALK_BAD_POINTERS:
      ERR_FATAL_FILE("smem_partition", "Invalid SMEM heap pointers. Uncached: 0x%X, cached: 0x%X",
                     pi->offset_free_uncached, pi->offset_free_cached, 0);
    case SMEM_WALK_BAD_CANARY:
      ERR_FATAL_FILE("smem_partition", "Invalid SMEM canary 0x%X at location 0x%X", r.value,
                     smem_chip_address(hdr + r.at), 0);
    case SMEM_WALK_BAD_SIZE:
      ERR_FATAL_FILE("smem_partition", "Invalid SMEM item size. Total size: %d, remaining: %d", r.value,
                     r.limit, 0);
    case SMEM_WALK_BAD_PADDING:
      ERR_FATAL_FILE("smem_partition", "Invalid SMEM item padding 0x%X of size 0x%X at location 0x%X",
                     r.value, r.limit, smem_chip_address(hdr + r.at));
    case SMEM_WALK_FOUND:
    case SMEM_WALK_NOT_FOUND:
      break;
  }
  // Extends the page limits over items the peer added: a free uncached offset of 0x1010 moves that
  // limit to 0x2000. This happens even when the item is not found, because smem_alloc_ex checks
  // for room against these limits right after a miss.
  if (page_up(pi->offset_free_uncached) > pi->uncached_page_limit)
    pi->uncached_page_limit = page_up(pi->offset_free_uncached);
  if (page_down(pi->offset_free_cached) < pi->cached_page_limit)
    pi->cached_page_limit = page_down(pi->offset_free_cached);
  if (r.verdict == SMEM_WALK_NOT_FOUND) return SMEM_STATUS_NOT_FOUND;
  p->buffer = hdr + r.at;
  p->size = r.size;
  // Tells the caller how the item is really held, whatever kind it asked for.
  if (r.cached)
    p->flags |= SMEM_ALLOC_FLAG_CACHED;
  else
    p->flags &= ~SMEM_ALLOC_FLAG_CACHED;
  return SMEM_STATUS_SUCCESS;
}

}  // namespace

uint32_t smem_get_partition_sz(uint32_t host) { return host < SMEM_NUM_HOSTS ? g_part[host].size : 0; }

void smem_partition_init(void) {
  // Size 0 sends every host to the common heap, which is how things stay if no table of contents
  // is found.
  for (auto& p : g_part) p.size = 0;
  uint8_t* toc = smem_state.base + smem_state.size - SMEM_TOC_SIZE;
  if (ld32(toc, smem_toc::kIdentifier) != SMEM_TOC_IDENTIFIER) return;
  if (ld32(toc, smem_toc::kVersion) != 1)
    ERR_FATAL_FILE("smem_partition", "Assertion (*(uint32*)(&toc->version)) == 1 failed", 0, 0, 0);
  uint32_t n = ld32(toc, smem_toc::kNumEntries);
  // Checked before the loop, so the count read from shared memory cannot lead to entries beyond
  // the table.
  if (n > SMEM_TOC_MAX_EXCLUSIONS)
    ERR_FATAL_FILE("smem_partition", "Assertion (*(uint32*)(&toc->num_entries)) <= 7 failed", 0, 0, 0);
  for (uint32_t i = 0; i < n; i++) {
    smem_toc_partition part{};
    // Each entry is judged by smem_toc_entry_check, which also fills in part. A skipped entry
    // moves on to the next one; a malformed entry is fatal.
    switch (smem_toc_entry_check(smem_state.base, smem_state.size, i, &part)) {
      case SMEM_TOC_USE: break;
      case SMEM_TOC_SKIP: continue;
      case SMEM_TOC_BAD_HOST0:
        ERR_FATAL_FILE("smem_partition", "Assertion host0 < SMEM_NUM_HOSTS || host0 == SMEM_INVALID_HOST failed", 0, 0, 0);
      case SMEM_TOC_BAD_HOST1:
        ERR_FATAL_FILE("smem_partition", "Assertion host1 < SMEM_NUM_HOSTS || host1 == SMEM_INVALID_HOST failed", 0, 0, 0);
      case SMEM_TOC_BAD_ALIGNMENT:
        ERR_FATAL_FILE("smem_partition", "Assertion ((unsigned int)hdr & 0x00000FFF) == 0 failed", 0, 0, 0);
      case SMEM_TOC_BAD_ZERO_OFFSET:
        ERR_FATAL_FILE("smem_partition", "Assertion partition_offset > 0 failed", 0, 0, 0);
      case SMEM_TOC_BAD_OFFSET:
        ERR_FATAL_FILE("smem_partition", "Assertion partition_offset < smem_size - (4 * 1024) failed", 0, 0, 0);
      case SMEM_TOC_BAD_IDENTIFIER:
        ERR_FATAL_FILE("smem_partition", "Assertion hdr->identifier == 0x54525024 failed", 0, 0, 0);
      case SMEM_TOC_BAD_SIZE:
        ERR_FATAL_FILE("smem_partition", "Assertion (size & 0x00000FFF) == 0 failed", 0, 0, 0);
      case SMEM_TOC_BAD_CACHELINE:
        ERR_FATAL_FILE("smem_partition", "SMEM Partition %d init failed with status 0x%x", part.remote,
                       SMEM_STATUS_INVALID_PARAM, 0);
    }
    const uint32_t remote = part.remote;
    // Starts as an empty partition: uncached space begins after the header, cached space at the
    // end. The entry must be filled before the probe, since a size of 0 would send the lookup to
    // the common heap.
    g_part[remote] = {smem_state.base + part.offset, part.size, part.cacheline, smem_part_hdr::kBytes,
                      part.size, kPage, part.size, 0, 0};
    // Looks up item 0 only to make partition_find load the shared offsets and check the partition
    // at start-up, so not finding the item is fine.
    smem_alloc_params_type probe = {static_cast<uint8_t>(remote), 0, 0, nullptr, 0};
    int32_t st = smem_get_addr_ex(&probe);
    if (st != SMEM_STATUS_SUCCESS && st != SMEM_STATUS_NOT_FOUND)
      ERR_FATAL_FILE("smem_partition", "SMEM Partition %d init failed with status 0x%x", remote, st, 0);
  }
}

int32_t smem_get_addr_ex(smem_alloc_params_type* p) {
  if (p->smem_type >= SMEM_NUM_ITEMS) return SMEM_STATUS_INVALID_PARAM;
  uint32_t host = p->remote_host;
  if (host >= SMEM_NUM_HOSTS && host != SMEM_INVALID_HOST) return SMEM_STATUS_INVALID_PARAM;
  if (legacy_host(host)) return legacy_lookup(p);
  spin_lock(SMEM_SPINLOCK_SMEM_ALLOC);
  int32_t st = partition_find(&g_part[host], p);
  spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
  // Only SMEM_APPS falls back to the common heap, and only if the caller did not ask for the
  // partition alone. The spinlock is already released here.
  if (st == SMEM_STATUS_NOT_FOUND && host == SMEM_APPS && !(p->flags & SMEM_ALLOC_FLAG_PARTITION_ONLY))
    return legacy_lookup(p);
  return st;
}

// Finds or creates an item. An existing one is returned as it is, with SMEM_STATUS_SIZE_MISMATCH
// and its real size when that differs from the rounded request.
int32_t smem_alloc_ex(smem_alloc_params_type* p) {
  uint32_t host = p->remote_host;
  if (host >= SMEM_NUM_HOSTS && host != SMEM_INVALID_HOST) return SMEM_STATUS_INVALID_PARAM;
  if (p->smem_type >= SMEM_NUM_ITEMS || p->size == 0 || p->size > smem_get_size())
    return SMEM_STATUS_INVALID_PARAM;
  smem_init();
  bool cached = (p->flags & SMEM_ALLOC_FLAG_CACHED) != 0;
  // A request for 13 bytes becomes 16; the 3 extra bytes are recorded as padding in the item
  // header.
  uint32_t want = round8(p->size);
  // One lock hold spans the lookup and the allocation, so two processors cannot both miss the item
  // and add it twice.
  spin_lock(SMEM_SPINLOCK_SMEM_ALLOC);
  // The lookup works on a copy, so the caller's size and flags survive a miss.
  smem_alloc_params_type look = *p;
  look.flags = p->flags | SMEM_ALLOC_FLAG_PARTITION_ONLY;
  int32_t st = legacy_host(host) ? legacy_lookup(&look) : partition_find(&g_part[host], &look);
  if (st == SMEM_STATUS_SUCCESS) {
    spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
    p->buffer = look.buffer;
    p->flags = look.flags;
    if (look.size != want) {
      p->size = look.size;
      return SMEM_STATUS_SIZE_MISMATCH;
    }
    p->size = look.size;
    return SMEM_STATUS_SUCCESS;
  }
  if (legacy_host(host)) {
    void* a = smem_alloc(p->smem_type, want);
    spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
    if (!a) return SMEM_STATUS_FAILURE;
    p->buffer = a;
    p->size = want;
    return SMEM_STATUS_SUCCESS;
  }
  smem_partition_info_type& pi = g_part[host];
  uint8_t* hdr = pi.header;
  if (!cached) {
    uint32_t total = want + smem_part_item::kBytes;
    // The first test keeps the unsigned subtraction from wrapping when the limits have already
    // crossed.
    if (pi.cached_page_limit < pi.offset_free_uncached || pi.cached_page_limit - pi.offset_free_uncached < total) {
      spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
      return SMEM_STATUS_OUT_OF_RESOURCES;
    }
    uint8_t* ih = hdr + pi.offset_free_uncached;
    std::memset(ih, 0, smem_part_item::kBytes);
    st16(ih, smem_part_item::kCanary, SMEM_ALLOCATION_CANARY);
    st16(ih, smem_part_item::kItem, p->smem_type);
    st32(ih, smem_part_item::kSize, want);
    st16(ih, smem_part_item::kPaddingData, static_cast<uint16_t>(want - p->size));
    p->buffer = ih + smem_part_item::kBytes;
    pi.offset_free_uncached += total;
    if (page_up(pi.offset_free_uncached) > pi.uncached_page_limit) pi.uncached_page_limit = page_up(pi.offset_free_uncached);
    // The item header must be visible before the new free offset, because a peer walks everything
    // up to that offset.
    smem_barrier();
    st32(hdr, smem_part_hdr::kOffsetFreeUncached, pi.offset_free_uncached);
    pi.uncached_count++;
  } else {
    // For 100 bytes and 64-byte cache lines, data is 128 with 28 bytes of padding. If the header
    // slot is also 64, total is 192.
    uint32_t data = round_to(p->size, pi.cacheline);
    uint32_t slot = smem_cached_header_slot(pi.cacheline);
    uint32_t total = data + slot;
    // Same guard as in the uncached case, measured down to the last page uncached items use.
    if (pi.offset_free_cached < pi.uncached_page_limit || pi.offset_free_cached - pi.uncached_page_limit < total) {
      spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
      return SMEM_STATUS_OUT_OF_RESOURCES;
    }
    // Cached items grow downwards with the header above its data. With the free offset at 0xC0000,
    // a 64-byte slot and 128 data bytes, the header sits at 0xBFFC0 and the data at 0xBFF40.
    uint8_t* ih = hdr + pi.offset_free_cached - slot;
    std::memset(ih, 0, smem_part_item::kBytes);
    st16(ih, smem_part_item::kCanary, SMEM_ALLOCATION_CANARY);
    st16(ih, smem_part_item::kItem, p->smem_type);
    st32(ih, smem_part_item::kSize, data);
    st16(ih, smem_part_item::kPaddingData, static_cast<uint16_t>(data - p->size));
    st16(ih, smem_part_item::kPaddingHeader, static_cast<uint16_t>(slot - smem_part_item::kBytes));
    pi.offset_free_cached -= total;
    p->buffer = hdr + pi.offset_free_cached;
    if (page_down(pi.offset_free_cached) < pi.cached_page_limit) pi.cached_page_limit = page_down(pi.offset_free_cached);
    smem_barrier();
    st32(hdr, smem_part_hdr::kOffsetFreeCached, pi.offset_free_cached);
    pi.cached_count++;
    want = data;
  }
  // The caller gets the rounded size, which may exceed what it asked for.
  p->size = want;
  // Makes the new free offset visible before the lock is, so the next holder does not allocate
  // over this item.
  smem_barrier();
  spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
  return SMEM_STATUS_SUCCESS;
}
