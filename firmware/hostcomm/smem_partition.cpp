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

struct smem_partition_info_type {
  uint8_t* header;
  uint32_t size;  // 0: no partition with that host
  uint32_t cacheline;
  uint32_t offset_free_uncached;
  uint32_t offset_free_cached;
  uint32_t uncached_page_limit;
  uint32_t cached_page_limit;
  uint32_t uncached_count;
  uint32_t cached_count;
};
smem_partition_info_type g_part[SMEM_NUM_HOSTS];

constexpr uint32_t kPage = 4096;
uint32_t page_up(uint32_t v) { return (v + kPage - 1) & ~(kPage - 1); }
uint32_t page_down(uint32_t v) { return v & ~(kPage - 1); }
uint32_t round8(uint32_t v) { return (v + 7) & ~7u; }
uint32_t round_to(uint32_t v, uint32_t unit) { return (v + unit - 1) / unit * unit; }
uint32_t cached_header_slot(uint32_t line) {
  return line * ((smem_part_item::kBytes + line - 1) / line);
}

bool legacy_host(uint32_t host) {
  return host == SMEM_INVALID_HOST || host == SMEM_PYXA || g_part[host].size == 0;
}

int32_t legacy_lookup(smem_alloc_params_type* p) {
  uint32_t size = 0;
  void* a = smem_get_item(p->smem_type, &size);
  if (!a) return SMEM_STATUS_NOT_FOUND;
  p->buffer = a;
  p->size = size;
  return SMEM_STATUS_SUCCESS;
}


[[noreturn]] void bad_padding(const uint8_t* ih, uint32_t isz) {
  spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
  ERR_FATAL_FILE("smem_partition", "Invalid SMEM item padding 0x%X of size 0x%X at location 0x%X",
                 ld16(ih, smem_part_item::kPaddingData), isz, smem_chip_address(ih));
}

// Walks the partition under spinlock 3 (held by the caller). Every header the
// walk reads lies inside the partition, and every item it returns too.
int32_t partition_find(smem_partition_info_type* pi, smem_alloc_params_type* p) {
  uint8_t* hdr = pi->header;
  pi->offset_free_uncached = ld32(hdr, smem_part_hdr::kOffsetFreeUncached);
  pi->offset_free_cached = ld32(hdr, smem_part_hdr::kOffsetFreeCached);
  if (!(pi->offset_free_uncached <= pi->offset_free_cached && pi->offset_free_cached <= pi->size)) {
    spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
    ERR_FATAL_FILE("smem_partition", "Invalid SMEM heap pointers. Uncached: 0x%X, cached: 0x%X",
                   pi->offset_free_uncached, pi->offset_free_cached, 0);
  }
  if (page_up(pi->offset_free_uncached) > pi->uncached_page_limit)
    pi->uncached_page_limit = page_up(pi->offset_free_uncached);
  uint32_t off = smem_part_hdr::kBytes;
  while (off < pi->offset_free_uncached) {
    uint8_t* ih = hdr + off;
    if (ld16(ih, smem_part_item::kCanary) != SMEM_ALLOCATION_CANARY) {
      spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
      ERR_FATAL_FILE("smem_partition", "Invalid SMEM canary 0x%X at location 0x%X",
                     ld16(ih, smem_part_item::kCanary), smem_chip_address(ih), 0);
    }
    uint32_t isz = ld32(ih, smem_part_item::kSize);
    uint32_t remaining = pi->offset_free_uncached - off - smem_part_item::kBytes;
    if (off + smem_part_item::kBytes > pi->offset_free_uncached || isz > remaining) {
      spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
      ERR_FATAL_FILE("smem_partition", "Invalid SMEM item size. Total size: %d, remaining: %d", isz,
                     remaining, 0);
    }
    if (ld16(ih, smem_part_item::kItem) == p->smem_type) {
      if (ld16(ih, smem_part_item::kPaddingData) > isz) bad_padding(ih, isz);
      p->buffer = ih + smem_part_item::kBytes;
      p->size = round8(isz - ld16(ih, smem_part_item::kPaddingData));
      p->flags &= ~SMEM_ALLOC_FLAG_CACHED;
      return SMEM_STATUS_SUCCESS;
    }
    off += smem_part_item::kBytes + isz;
  }
  if (page_down(pi->offset_free_cached) < pi->cached_page_limit)
    pi->cached_page_limit = page_down(pi->offset_free_cached);
  uint32_t slot = cached_header_slot(pi->cacheline);
  uint32_t top = pi->size;  // the cached items' region runs from offset_free_cached to size
  while (top > pi->offset_free_cached) {
    if (top < slot || top - slot < pi->offset_free_cached) break;
    uint8_t* ih = hdr + top - slot;
    if (ld16(ih, smem_part_item::kCanary) != SMEM_ALLOCATION_CANARY) {
      spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
      ERR_FATAL_FILE("smem_partition", "Invalid SMEM canary 0x%X at location 0x%X",
                     ld16(ih, smem_part_item::kCanary), smem_chip_address(ih), 0);
    }
    uint32_t isz = ld32(ih, smem_part_item::kSize);
    uint32_t remaining = top - slot - pi->offset_free_cached;
    if (isz > remaining) {
      spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
      ERR_FATAL_FILE("smem_partition", "Invalid SMEM item size. Total size: %d, remaining: %d", isz,
                     remaining, 0);
    }
    if (ld16(ih, smem_part_item::kItem) == p->smem_type) {
      if (ld16(ih, smem_part_item::kPaddingData) > isz) bad_padding(ih, isz);
      p->buffer = ih - isz;
      p->size = round8(isz - ld16(ih, smem_part_item::kPaddingData));
      p->flags |= SMEM_ALLOC_FLAG_CACHED;
      return SMEM_STATUS_SUCCESS;
    }
    top -= slot + isz;
  }
  return SMEM_STATUS_NOT_FOUND;
}

}  // namespace

uint32_t smem_get_partition_sz(uint32_t host) { return host < SMEM_NUM_HOSTS ? g_part[host].size : 0; }

void smem_partition_init(void) {
  for (auto& p : g_part) p.size = 0;
  uint8_t* toc = smem_state.base + smem_state.size - SMEM_TOC_SIZE;
  if (ld32(toc, smem_toc::kIdentifier) != SMEM_TOC_IDENTIFIER) return;
  if (ld32(toc, smem_toc::kVersion) != 1)
    ERR_FATAL_FILE("smem_partition", "Assertion (*(uint32*)(&toc->version)) == 1 failed", 0, 0, 0);
  uint32_t n = ld32(toc, smem_toc::kNumEntries);
  if (n > SMEM_TOC_MAX_EXCLUSIONS)
    ERR_FATAL_FILE("smem_partition", "Assertion (*(uint32*)(&toc->num_entries)) <= 7 failed", 0, 0, 0);
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t* e = toc + smem_toc::kEntries + i * smem_toc::kEntryBytes;
    uint32_t host0 = ld16(e, smem_toc::kHost0) & 0xFF;
    uint32_t host1 = ld16(e, smem_toc::kHost1) & 0xFF;
    if (!(host0 < SMEM_NUM_HOSTS || host0 == SMEM_INVALID_HOST))
      ERR_FATAL_FILE("smem_partition", "Assertion host0 < SMEM_NUM_HOSTS || host0 == SMEM_INVALID_HOST failed", 0, 0, 0);
    if (!(host1 < SMEM_NUM_HOSTS || host1 == SMEM_INVALID_HOST))
      ERR_FATAL_FILE("smem_partition", "Assertion host1 < SMEM_NUM_HOSTS || host1 == SMEM_INVALID_HOST failed", 0, 0, 0);
    uint32_t offset = ld32(e, smem_toc::kOffset);
    uint32_t psize = ld32(e, smem_toc::kSize);
    if (psize == 0 || (host0 != SMEM_PYXA && host1 != SMEM_PYXA)) continue;
    uint32_t remote = host0 == SMEM_PYXA ? host1 : host0;
    if (remote >= SMEM_NUM_HOSTS) continue;
    if (offset & 0xFFF) ERR_FATAL_FILE("smem_partition", "Assertion ((unsigned int)hdr & 0x00000FFF) == 0 failed", 0, 0, 0);
    if (offset == 0) ERR_FATAL_FILE("smem_partition", "Assertion partition_offset > 0 failed", 0, 0, 0);
    if (offset >= smem_state.size - SMEM_TOC_SIZE)
      ERR_FATAL_FILE("smem_partition", "Assertion partition_offset < smem_size - (4 * 1024) failed", 0, 0, 0);
    uint8_t* hdr = smem_state.base + offset;
    if (ld32(hdr, smem_part_hdr::kIdentifier) != SMEM_PARTITION_IDENTIFIER)
      ERR_FATAL_FILE("smem_partition", "Assertion hdr->identifier == 0x54525024 failed", 0, 0, 0);
    uint32_t hsize = ld32(hdr, smem_part_hdr::kSize);
    if (hsize & 0xFFF) ERR_FATAL_FILE("smem_partition", "Assertion (size & 0x00000FFF) == 0 failed", 0, 0, 0);
    // A partition must lie inside the block, below the table of contents.
    if (hsize == 0 || hsize > smem_state.size - SMEM_TOC_SIZE - offset) continue;
    smem_partition_info_type& pi = g_part[remote];
    uint32_t line = ld32(e, smem_toc::kCacheLine);
    if (!smem_cacheline_valid(line))
      ERR_FATAL_FILE("smem_partition", "SMEM Partition %d init failed with status 0x%x", remote,
                     SMEM_STATUS_INVALID_PARAM, 0);
    pi = {hdr, hsize, line ? line : 32, smem_part_hdr::kBytes, hsize, kPage, hsize, 0, 0};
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
  if (st == SMEM_STATUS_NOT_FOUND && host == SMEM_APPS && !(p->flags & SMEM_ALLOC_FLAG_PARTITION_ONLY))
    return legacy_lookup(p);
  return st;
}

int32_t smem_alloc_ex(smem_alloc_params_type* p) {
  uint32_t host = p->remote_host;
  if (host >= SMEM_NUM_HOSTS && host != SMEM_INVALID_HOST) return SMEM_STATUS_INVALID_PARAM;
  if (p->smem_type >= SMEM_NUM_ITEMS || p->size == 0 || p->size > smem_get_size())
    return SMEM_STATUS_INVALID_PARAM;
  smem_init();
  bool cached = (p->flags & SMEM_ALLOC_FLAG_CACHED) != 0;
  uint32_t want = round8(p->size);
  spin_lock(SMEM_SPINLOCK_SMEM_ALLOC);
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
    smem_barrier();
    st32(hdr, smem_part_hdr::kOffsetFreeUncached, pi.offset_free_uncached);
    pi.uncached_count++;
  } else {
    uint32_t data = round_to(p->size, pi.cacheline);
    uint32_t slot = cached_header_slot(pi.cacheline);
    uint32_t total = data + slot;
    if (pi.offset_free_cached < pi.uncached_page_limit || pi.offset_free_cached - pi.uncached_page_limit < total) {
      spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
      return SMEM_STATUS_OUT_OF_RESOURCES;
    }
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
  p->size = want;
  smem_barrier();
  spin_unlock(SMEM_SPINLOCK_SMEM_ALLOC);
  return SMEM_STATUS_SUCCESS;
}
