// Page-table manager. Descriptors are ARMv7 short-descriptor entries written into
// the tables in chip RAM, where the MMU walks them.
#include "mem_regions.h"

#include "cache_mmu.h"
#include "chip_io.h"
#include "oru_crit_sect.h"

int32_t sys_heap_uncached_offset;

namespace {

struct vmm_state_type {
  uint32_t l2_used;
  uint32_t regions;
  uint32_t cursor;         // next first-level slot the section search tries
  uint32_t table_offset;   // physical minus virtual address of the tables
  bool mmu_tables_virtual; // false at boot: tables reached at their physical address
  int16_t l2_owner[VMM_L2_COUNT];  // first-level index using each table
  bool lock_ready;
};
vmm_state_type vmm;
vmm_region_entry region_table[VMM_MAX_REGIONS];
oru_crit_sect_type vmm_lock;

const vmm_region_request kPlatformList[] = {
    {"selvarn boot", 64, VMM_PAGE_LARGE, 0xffff0000u, 0xffff0000u, 1, 3, 0},
    {"keltro ahb", 16 * 1024, VMM_PAGE_SECTION, 0xfb000000u, 0xfb000000u, 1, 1, 0},
};
// The image's DDR window; it is all 1 MB-aligned, so its large- and small-page
// parts are empty.
constexpr uint32_t kImageStart = 0x0d200000;
constexpr uint32_t kImageWindowEnd = 0x0da00000;

uint32_t l1_addr(uint32_t slot) {
  uint32_t base = vmm.mmu_tables_virtual ? VMM_L1_TABLE : VMM_L1_TABLE + vmm.table_offset;
  return base + slot * 4;
}
uint32_t l2_addr(uint32_t table, uint32_t index) {
  uint32_t base = VMM_L2_TABLES + table * 0x400;
  return (vmm.mmu_tables_virtual ? base : base + vmm.table_offset) + index * 4;
}
uint32_t l2_phys(uint32_t table) { return VMM_L2_TABLES + vmm.table_offset + table * 0x400; }

// Cache attribute into C (bit 3) and B (bit 2); the permission's low two bits at
// bit 10 (section) or 4 (page), its bit value 4 at bit 15 (section) or 9 (page).
uint32_t section_desc(uint32_t pa, uint8_t cache, uint8_t perm, uint8_t domain) {
  return (pa & 0xfff00000u) | (uint32_t{perm & 3u} << 10) | (uint32_t{(perm >> 2) & 1u} << 15) |
         (uint32_t{domain & 0xfu} << 5) | (uint32_t{cache & 3u} << 2) | 2u;
}
uint32_t page_desc(uint32_t pa, uint32_t page, uint8_t cache, uint8_t perm) {
  uint32_t ap = perm & 3u;
  uint32_t apx = (perm >> 2) & 1u;
  uint32_t cb = uint32_t{cache & 3u} << 2;
  if (page == VMM_PAGE_LARGE) return (pa & 0xffff0000u) | (apx << 9) | (ap << 4) | cb | 1u;
  return (pa & 0xfffff000u) | (apx << 9) | (ap << 4) | cb | 2u;
}
uint8_t page_shift(uint32_t page) {
  return page == VMM_PAGE_SMALL ? 12 : page == VMM_PAGE_LARGE ? 16 : page == VMM_PAGE_SECTION ? 20 : 0;
}

uint8_t normalise_cache(uint8_t cache) {
  if (cache == 4 || cache == 8) return 1;
  if (cache == 7) return 3;
  if (cache > 8) {  // an outer/inner pair
    uint8_t outer = cache >> 4, inner = cache & 0xf;
    if (outer == 1 || inner == 1) return 1;
    if (outer == 2 || inner == 2) return 2;
    return 3;
  }
  return cache;
}

int l2_table_of(uint32_t slot) {
  for (uint32_t t = 0; t < vmm.l2_used; ++t)
    if (vmm.l2_owner[t] == static_cast<int16_t>(slot)) return static_cast<int>(t);
  return -1;
}


// A page entry's translation, cache and permission, or false when it is free.
struct slot_view {
  uint32_t l1;
  int table;  // second-level table, -1 when the slot holds none
};
slot_view view_slot(uint32_t slot) {
  slot_view v{in_dword(l1_addr(slot)), -1};
  if ((v.l1 & 3u) == 1) v.table = l2_table_of(slot);
  return v;
}

// Checks [va, va + bytes) for a mapping at pa with these attributes: 1 when every
// page is already mapped so, 0 when every page is free, -1 when any part conflicts.
int check_range(uint32_t va, uint32_t pa, uint32_t bytes, uint32_t page, uint8_t cache,
                uint8_t perm, uint8_t domain) {
  bool all_same = true, all_free = true;
  for (uint64_t off = 0; off < bytes; off += page) {
    uint32_t v = static_cast<uint32_t>(va + off), p = static_cast<uint32_t>(pa + off);
    slot_view s = view_slot(v >> 20);
    if (page == VMM_PAGE_SECTION) {
      if ((s.l1 & 3u) == 0) {
        all_same = false;
        continue;
      }
      all_free = false;
      if (s.l1 != section_desc(p, cache, perm, domain)) return -1;
      continue;
    }
    if ((s.l1 & 3u) == 2) {
      // A section in the slot: the page mapping takes the slot over.
      all_same = false;
      continue;
    }
    if ((s.l1 & 3u) == 0 || s.table < 0) {
      all_same = false;
      continue;
    }
    uint32_t e = in_dword(l2_addr(static_cast<uint32_t>(s.table), (v >> 12) & 0xffu));
    if ((e & 3u) == 0) {
      all_same = false;
      continue;
    }
    all_free = false;
    if (e != page_desc(p, page, cache, perm)) return -1;
  }
  if (all_same) return 1;
  return all_free || page != VMM_PAGE_SECTION ? 0 : -1;
}

// True when nothing maps any page of [va, va + bytes).
bool range_free(uint32_t va, uint32_t bytes) {
  for (uint64_t off = 0; off < bytes; off += VMM_PAGE_SMALL) {
    uint32_t v = static_cast<uint32_t>(va + off);
    slot_view s = view_slot(v >> 20);
    if ((s.l1 & 3u) == 2) return false;
    if ((s.l1 & 3u) == 1 &&
        (s.table < 0 || (in_dword(l2_addr(static_cast<uint32_t>(s.table), (v >> 12) & 0xffu)) & 3u)))
      return false;
  }
  return true;
}

int take_l2_table(uint32_t slot, uint8_t domain) {
  if (vmm.l2_used >= VMM_L2_COUNT) return -1;
  uint32_t t = vmm.l2_used++;
  vmm.l2_owner[t] = static_cast<int16_t>(slot);
  for (uint32_t i = 0; i < 256; ++i) out_dword(l2_addr(t, i), 0);
  out_dword(l1_addr(slot), (l2_phys(t) & 0xfffffc00u) | (uint32_t{domain & 0xfu} << 5) | 1u);
  cache_dcache_clean_region(l1_addr(slot), 4);
  return static_cast<int>(t);
}

// Counts the second-level tables that mapping pages over [va, va + bytes) needs.
uint32_t tables_needed(uint32_t va, uint32_t bytes) {
  uint32_t n = 0;
  for (uint32_t slot = va >> 20; slot <= (va + bytes - 1) >> 20; ++slot)
    if (l2_table_of(slot) < 0) ++n;
  return n;
}

bool write_range(uint32_t va, uint32_t pa, uint32_t bytes, uint32_t page, uint8_t cache,
                 uint8_t perm, uint8_t domain) {
  if (page != VMM_PAGE_SECTION && vmm.l2_used + tables_needed(va, bytes) > VMM_L2_COUNT) return false;
  for (uint64_t off = 0; off < bytes; off += page) {
    uint32_t v = static_cast<uint32_t>(va + off), p = static_cast<uint32_t>(pa + off);
    uint32_t slot = v >> 20;
    if (page == VMM_PAGE_SECTION) {
      out_dword(l1_addr(slot), section_desc(p, cache, perm, domain));
      cache_dcache_clean_region(l1_addr(slot), 4);
    } else {
      int t = l2_table_of(slot);
      if (t < 0) t = take_l2_table(slot, domain);
      uint32_t first = (v >> 12) & 0xffu;
      uint32_t count = page == VMM_PAGE_LARGE ? 16 : 1;  // a large page fills 16 entries
      for (uint32_t i = 0; i < count; ++i)
        out_dword(l2_addr(static_cast<uint32_t>(t), first + i), page_desc(p, page, cache, perm));
      cache_dcache_clean_region(l2_addr(static_cast<uint32_t>(t), first), count * 4);
    }
    cp15_tlb_inval_entry(v);
  }
  return true;
}

bool record_region(uint32_t va, uint32_t pa, uint32_t bytes, uint32_t page, uint8_t cache,
                   uint8_t perm, uint8_t domain) {
  if (vmm.regions >= VMM_MAX_REGIONS) return false;
  region_table[vmm.regions++] = {pa, va, static_cast<uint16_t>(bytes / page), page_shift(page),
                                 cache, perm, domain};
  return true;
}

bool slot_free(uint32_t slot) { return (in_dword(l1_addr(slot)) & 3u) == 0; }

// A free virtual range for bytes of this page size, or VMM_ADDR_NONE.
uint32_t find_free_virtual(uint32_t bytes, uint32_t page) {
  uint32_t slots = (bytes + VMM_PAGE_SECTION - 1) >> 20;
  if (page != VMM_PAGE_SECTION) {
    uint32_t entries = bytes / VMM_PAGE_SMALL;
    uint32_t step = page / VMM_PAGE_SMALL;
    for (uint32_t t = 0; t < vmm.l2_used && entries <= 256; ++t) {
      uint32_t run = 0;
      for (uint32_t i = 0; i < 256; ++i) {
        if (run == 0 && i % step) continue;
        run = (in_dword(l2_addr(t, i)) & 3u) ? 0 : run + 1;
        if (run == entries)
          return (uint32_t(vmm.l2_owner[t]) << 20) | ((i + 1 - entries) << 12);
      }
    }
  }
  for (uint32_t tries = 0; tries < 4096; ++tries) {
    uint32_t first = (vmm.cursor + tries) % 4096;
    if (first + slots > 4096) continue;
    bool free = true;
    for (uint32_t s = first; s < first + slots && free; ++s) free = slot_free(s);
    if (!free) continue;
    vmm.cursor = (first + slots) % 4096;
    return first << 20;
  }
  return VMM_ADDR_NONE;
}

uint32_t map_locked(const vmm_region_request* req) {
  if (!req || req->size_kb == 0 || req->paddr == VMM_ADDR_NONE || req->page_size == VMM_PAGE_ANY ||
      !page_shift(req->page_size) || req->cache == VMM_CACHE_ANY || req->perm == VMM_PERM_ANY ||
      req->domain == VMM_DOMAIN_ANY)
    return 0;
  if (vmm.regions >= VMM_MAX_REGIONS) return 0;
  uint32_t page = req->page_size;
  uint8_t cache = page == VMM_PAGE_SMALL ? normalise_cache(req->cache) : req->cache;
  uint32_t pa = req->paddr & ~(page - 1);
  uint64_t end = (uint64_t{req->paddr} + uint64_t{req->size_kb} * 1024 + page - 1) & ~uint64_t{page - 1};
  uint32_t bytes = static_cast<uint32_t>(end - pa);
  uint32_t va = req->vaddr;
  if (va == VMM_ADDR_NONE) {
    for (uint32_t i = 0; i < vmm.regions; ++i) {
      const vmm_region_entry& r = region_table[i];
      uint64_t r_end = uint64_t{r.paddr} + (uint64_t{r.pages} << r.page_shift);
      if (r.page_shift == page_shift(page) && r.cache == cache && r.perm == req->perm &&
          r.domain == req->domain && pa >= r.paddr && end <= r_end)
        return 1;
    }
    int c = check_range(pa, pa, bytes, page, cache, req->perm, req->domain);
    if (c == 1) return 1;
    if (range_free(pa, bytes)) {
      va = pa;
    } else {
      va = find_free_virtual(bytes, page);
      if (va == VMM_ADDR_NONE) return 0;
    }
  } else {
    va &= ~(page - 1);
    int c = check_range(va, pa, bytes, page, cache, req->perm, req->domain);
    if (c == 1) return 1;
    if (c < 0) return 0;
  }
  if (!write_range(va, pa, bytes, page, cache, req->perm, req->domain)) return 0;
  return record_region(va, pa, bytes, page, cache, req->perm, req->domain) ? 1 : 0;
}

void lock() {
  if (vmm.lock_ready) oru_enter_crit_sect(&vmm_lock);
}
void unlock() {
  if (vmm.lock_ready) oru_leave_crit_sect(&vmm_lock);
}

}  // namespace

void vmm_boot_map(uint32_t offset) {
  vmm = vmm_state_type{};
  vmm.table_offset = offset;
  for (uint32_t slot = 0; slot < 4096; ++slot) out_dword(l1_addr(slot), 0);
  // The cached image list: one section part, virtual at the link address.
  for (uint32_t a = kImageStart; a < kImageWindowEnd; a += VMM_PAGE_SECTION)
    out_dword(l1_addr(a >> 20), section_desc(a + offset, 1, 3, 0));
  record_region(kImageStart, kImageStart + offset, kImageWindowEnd - kImageStart, VMM_PAGE_SECTION,
                1, 3, 0);
  for (const vmm_region_request& r : kPlatformList) {
    if (r.page_size != VMM_PAGE_SECTION) continue;
    for (uint32_t off = 0; off < r.size_kb * 1024; off += VMM_PAGE_SECTION)
      out_dword(l1_addr((r.vaddr + off) >> 20), section_desc(r.paddr + off, r.cache, r.perm, r.domain));
    record_region(r.vaddr, r.paddr, r.size_kb * 1024, r.page_size, r.cache, r.perm, r.domain);
  }
}

void vmm_init(uint32_t offset) {
  vmm.table_offset = offset;
  vmm.mmu_tables_virtual = true;
  for (uint32_t t = 0; t < VMM_L2_COUNT; ++t)
    for (uint32_t i = 0; i < 256; ++i) out_dword(l2_addr(t, i), 0);
  oru_init_crit_sect(&vmm_lock);
  vmm.lock_ready = true;
  // The uncached image list, then what the platform list maps in pages.
  vmm_region_request uncached = {"selvarn_kwar_uncached_section",
                                 (kImageWindowEnd - kImageStart) / 1024, VMM_PAGE_SECTION,
                                 kImageStart + offset, kImageStart + VMM_UNCACHED_ALIAS, 1, 1, 0};
  vmm_create_region(&uncached);
  for (const vmm_region_request& r : kPlatformList)
    if (r.page_size != VMM_PAGE_SECTION) vmm_create_region(&r);
}

uint32_t vmm_create_region(const vmm_region_request* req) {
  lock();
  uint32_t result = map_locked(req);
  unlock();
  return result;
}

uint32_t vmm_get_property(const vmm_region_request* req, vmm_region_request* out) {
  if (!req || !out) return 0;
  bool by_va = req->vaddr != VMM_ADDR_NONE;
  uint32_t key = by_va ? req->vaddr : req->paddr;
  lock();
  uint32_t found = 0;
  for (uint32_t i = 0; i < vmm.regions && !found; ++i) {
    const vmm_region_entry& r = region_table[i];
    uint64_t bytes = uint64_t{r.pages} << r.page_shift;
    uint32_t base = by_va ? r.vaddr : r.paddr;
    if (key < base || key >= base + bytes) continue;
    uint32_t delta = key - base;
    *out = {nullptr, static_cast<uint32_t>(bytes / 1024), 1u << r.page_shift, r.paddr + delta,
            r.vaddr + delta, r.cache, r.perm, r.domain};
    found = 1;
  }
  unlock();
  return found;
}

void vmm_get_paddr(uint32_t* out, uint32_t vaddr) {
  vmm_region_request req = {nullptr, 0, VMM_PAGE_ANY, VMM_ADDR_NONE, vaddr, VMM_CACHE_ANY,
                            VMM_PERM_ANY, VMM_DOMAIN_ANY};
  vmm_region_request prop;
  if (out && vmm_get_property(&req, &prop)) *out = prop.paddr;
}

void vmm_get_vaddr(uint32_t* out, uint32_t paddr) {
  vmm_region_request req = {nullptr, 0, VMM_PAGE_ANY, paddr, VMM_ADDR_NONE, VMM_CACHE_ANY,
                            VMM_PERM_ANY, VMM_DOMAIN_ANY};
  vmm_region_request prop;
  if (out && vmm_get_property(&req, &prop)) *out = prop.vaddr;
}

uint32_t vmm_region_count(void) { return vmm.regions; }
uint32_t vmm_l2_tables_used(void) { return vmm.l2_used; }
const vmm_region_entry* vmm_region(uint32_t index) {
  return index < vmm.regions ? &region_table[index] : nullptr;
}
