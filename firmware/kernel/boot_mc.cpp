// The memory map of the running image: the image's own regions, the boot debug
// page, the low-power image's regions in CMEM and the two views of the system
// heap at random virtual addresses.
#include "boot.h"
#include "boot_debug.h"
#include "chip_io.h"
#include "err.h"
#include "mem_regions.h"
#include "prng.h"

// Virtual start of the cached heap view. boot_mem_map_init sets it, and boot_init needs it right
// afterwards to start the system heap.
uint32_t boot_heap_vaddr;

namespace {

// The image's static region table; every record is empty in this build.
const boot_mem_region kImageRegions[] = {
    {"selvarn_kwar_cached_section", 0, VMM_PAGE_SECTION, 0, 0, 0x301},
    {"selvarn_kwar_cached_large_page", 0, VMM_PAGE_LARGE, 0, 0, 0x301},
    {"selvarn_kwar_cached_small_page", 0, VMM_PAGE_SMALL, 0, 0, 0x301},
    {"selvarn_kwar_cached_small_page_2", 0, VMM_PAGE_SMALL, 0, 0, 0x301},
    {"selvarn_kwar_cached_large_page_2", 0, VMM_PAGE_LARGE, 0, 0, 0x301},
    {"selvarn_kwar_cached_section_2", 0, VMM_PAGE_SECTION, 0, 0, 0x301},
    {nullptr, 0, 0, 0, 0, 0},
};

// Splits the attributes into the request's two byte fields: 0x301 becomes 0x01 and then 0x03.
uint32_t map_region(const boot_mem_region& r) {
  vmm_region_request req = {r.name,
                            r.size_kb,
                            r.page_size,
                            r.paddr,
                            r.vaddr,
                            static_cast<uint8_t>(r.attributes & 0xff),
                            static_cast<uint8_t>(r.attributes >> 8 & 0xff),
                            0};
  return vmm_create_region(&req);
}

// Each fixed region's failure is fatal at its own line.
#define BOOT_MAP(region)                                                                     \
  do {                                                                                       \
    uint32_t status = map_region(region);                                                    \
    if (VMM_SUCCESS != status) ERR_FATAL_FILE("boot_mc", "Assertion VMM_SUCCESS == status failed", 0, 0, 0); \
  } while (0)

uint32_t random_word() {
  uint32_t word = 0;
  PrngML_getdata_lite(reinterpret_cast<uint8_t*>(&word), sizeof word);
  return word;
}

}  // namespace

// Maps the physical heap, moved by the load offset, at a random page in the window that starts at
// base, and returns the virtual address chosen. When every try fails it ends in a fatal error, so
// callers need no check.
uint32_t boot_map_heap_view(const char* name, uint32_t attributes, uint32_t base, uint32_t offset) {
  boot_mem_region heap = {name, BOOT_HEAP_SIZE / 1024, VMM_PAGE_SMALL,
                          (BOOT_HEAP_PHYS & ~0xfffu) + offset, 0, attributes};
  // A random address may collide with a mapping that exists; the tries are bounded
  // so that a map without room ends the boot instead of spinning for ever.
  for (uint32_t tries = 0; tries < BOOT_HEAP_MAP_TRIES; ++tries) {
    // The remainder keeps the start below base + 0xff40000, and the mask rounds it down to a 4 KB
    // page. With base 0x30000000 a random word of 0x12345678 leaves 0x02405678 and gives
    // 0x32405000.
    heap.vaddr = (base + random_word() % 0xff40000u) & ~0xfffu;
    // Any failure status, not only a collision, leads to another draw.
    if (map_region(heap) == VMM_SUCCESS) return heap.vaddr;
  }
  ERR_FATAL_FILE("boot_mc", "Assertion VMM_SUCCESS == status failed", 0, 0, 0);
}

// Maps the fixed regions first and then the two heap views. The offset moves only physical
// addresses: the image keeps running at its link addresses wherever it was loaded.
void boot_mem_map_init(uint32_t offset) {
  for (const boot_mem_region* r = kImageRegions; r->name; ++r) {
    if (r->size_kb == 0) continue;
    boot_mem_region moved = *r;
    moved.paddr += offset;
    BOOT_MAP(moved);
  }
  constexpr uint32_t E = BOOT_IMAGE_END;
  // The image end rounded down to 1 MB. Sections cover the image up to S and large pages cover the
  // rest: an end of 0x0d7c0000 would give S = 0x0d700000 and a tail of 768 KB.
  constexpr uint32_t S = E & ~0xfffffu;
  const boot_mem_region cached = {"selvarn_kwar_cached", (S - BOOT_LINK_BASE) / 1024,
                                  VMM_PAGE_SECTION, BOOT_LINK_BASE + offset, BOOT_LINK_BASE, 0x301};
  const boot_mem_region cached_page = {"selvarn_kwar_cached_page", (E - S) / 1024, VMM_PAGE_LARGE,
                                       S + offset, S, 0x301};
  const boot_mem_region debug = {"debug", 4, VMM_PAGE_SMALL, E + offset, E, 0x201};
  // Adds a page before rounding down, so an end already on a page boundary still gains one: 0x1000
  // and 0x1234 both give 0x2000.
  constexpr uint32_t ro_end = (BOOT_UBSP_RO_END + 0x1000) & ~0xfffu;
  // The CMEM regions are mapped onto themselves without the offset, since they do not move with
  // the image.
  const boot_mem_region ubsp_ro = {"ubsp_ro_mem_map", (ro_end - BOOT_CMEM_BASE) / 1024,
                                   VMM_PAGE_SMALL, BOOT_CMEM_BASE, BOOT_CMEM_BASE, 0x100};
  constexpr uint32_t above = BOOT_CMEM_BASE & ~0xfffffu;
  const boot_mem_region ubsp_above = {"ubsp_ahb_above_mem_map", (BOOT_CMEM_BASE - above) / 1024,
                                      VMM_PAGE_SMALL, above, above, 0x101};
  constexpr uint32_t rw_end = (BOOT_UBSP_RW_BASE + 0x100000) & ~0xfffffu;
  const boot_mem_region ubsp_rw = {"ubsp_rw_mem_map", (rw_end - BOOT_UBSP_RW_BASE) / 1024,
                                   VMM_PAGE_SMALL, BOOT_UBSP_RW_BASE, BOOT_UBSP_RW_BASE, 0x101};
  BOOT_MAP(cached);
  // An image that ends on a 1 MB boundary has no tail to map.
  if (cached_page.size_kb) BOOT_MAP(cached_page);
  BOOT_MAP(debug);
  BOOT_MAP(ubsp_ro);
  BOOT_MAP(ubsp_above);
  BOOT_MAP(ubsp_rw);

  boot_progress(0x28, true);
  // Each time record is two 8-byte stamps, the start at +0 and the end at +8, so the random
  // retries count in the measured time.
  boot_timestamp(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_CACHED_MAP_TIME);
  boot_heap_vaddr = boot_map_heap_view("selvarn_kwar_heap", 0x301, 0x30000000, offset);
  boot_timestamp(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_CACHED_MAP_TIME + 8);
  boot_progress(0x29, false);

  boot_progress(0x2a, true);
  boot_timestamp(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_UNCACHED_MAP_TIME);
  uint32_t uncached = boot_map_heap_view("selvarn_kwar_heap_uncached", 0x101, 0x40000000, offset);
  boot_timestamp(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_UNCACHED_MAP_TIME + 8);
  boot_progress(0x2b, true);
  // Both views show the same physical pages, so adding this to a cached heap address gives its
  // uncached alias. Views at 0x32405000 and 0x45000000 give 0x12bfb000.
  sys_heap_uncached_offset = static_cast<int32_t>(uncached - boot_heap_vaddr);
}
