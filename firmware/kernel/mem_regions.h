// Memory regions and page mapping: the manager of the first-level translation
// table (4096 entries of 1 MB) and of 16 second-level tables (256 entries of 4 KB).
#pragma once

#include <cstdint>

constexpr uint32_t VMM_PAGE_SMALL = 0x1000;
constexpr uint32_t VMM_PAGE_LARGE = 0x10000;
constexpr uint32_t VMM_PAGE_SECTION = 0x100000;
constexpr uint32_t VMM_PAGE_ANY = 1;
constexpr uint32_t VMM_ADDR_NONE = 0xffffffffu;
constexpr uint8_t VMM_CACHE_ANY = 5;
constexpr uint8_t VMM_PERM_ANY = 0xf;
constexpr uint8_t VMM_DOMAIN_ANY = 0x11;
constexpr uint32_t VMM_SUCCESS = 1;

// Where the image keeps its tables (link addresses).
constexpr uint32_t VMM_L1_TABLE = 0x0d204000;  // 16 KB
constexpr uint32_t VMM_L2_TABLES = 0x0d208000;  // 16 x 1 KB
constexpr int VMM_L2_COUNT = 16;
constexpr int VMM_MAX_REGIONS = 64;
constexpr uint32_t VMM_UNCACHED_ALIAS = 0x20000000;  // uncached view of the image

struct vmm_region_request {
  const char* name;
  uint32_t size_kb;
  uint32_t page_size;
  uint32_t paddr;
  uint32_t vaddr;
  uint8_t cache;
  uint8_t perm;
  uint8_t domain;
};

struct vmm_region_entry {
  uint32_t paddr;
  uint32_t vaddr;
  uint16_t pages;
  uint8_t page_shift;  // 12, 16 or 20
  uint8_t cache;
  uint8_t perm;
  uint8_t domain;
};

// Boot: fills the first-level table (at its physical address) from the image
// lists and the platform list, sections only.
void vmm_boot_map(uint32_t offset);
// Clears the second-level tables and maps the uncached image list and the
// remaining platform regions. Runs with the MMU on.
void vmm_init(uint32_t offset);
uint32_t vmm_create_region(const vmm_region_request* req);
uint32_t vmm_get_property(const vmm_region_request* req, vmm_region_request* out);
void vmm_get_paddr(uint32_t* out, uint32_t vaddr);
void vmm_get_vaddr(uint32_t* out, uint32_t paddr);

uint32_t vmm_region_count(void);
uint32_t vmm_l2_tables_used(void);
const vmm_region_entry* vmm_region(uint32_t index);

// Uncached view minus cached view of the system heap, set by the boot.
extern int32_t sys_heap_uncached_offset;
