// The system layer's memory objects on the page-table manager: regions from the
// system heap or mapped physical ranges, their information, and data-cache
// maintenance over a range.
#include "boot.h"
#include "cache_mmu.h"
#include "chip_io.h"
#include "dalsys_internal.h"
#include "mem_regions.h"
#include "sys_heap.h"

namespace {

// Kinds whose heap regions are used through the heap's uncached view.
bool uses_uncached_view(uint32_t props) {
  uint32_t kind = props & DALSYS_MEM_PROPS_CACHE_MASK;
  return kind == 0 || kind == 0x10 || kind == 0x40 || kind == 0x80;
}
// Kinds mapped with cache attribute 1 whatever their bits say.
bool is_device_kind(uint32_t props) {
  uint32_t kind = props & DALSYS_MEM_PROPS_CACHE_MASK;
  return kind == 0x40 || kind == 0x80;
}

// The firmware's address of a system-heap block: its place in the heap's cached
// view when the boot mapped one, else the chip address of its memory.
bool heap_block_vaddr(const void* block, uint32_t* va) {
  if (boot_heap_vaddr) {
    const uint8_t* base = static_cast<const uint8_t*>(chip_to_host(boot_heap_vaddr, BOOT_HEAP_SIZE));
    const uint8_t* p = static_cast<const uint8_t*>(block);
    if (p >= base && p < base + BOOT_HEAP_SIZE) {
      *va = boot_heap_vaddr + static_cast<uint32_t>(p - base);
      return true;
    }
  }
  return host_to_chip(block, va);
}

// The region from the system heap: false (nothing kept) when it cannot be had
// or has no physical address.
bool alloc_from_heap(uint32_t props, uint32_t len, DALSYSMemObj* obj) {
  void* block = nullptr;
  if (DALSYS_Malloc(len, &block) != DAL_SUCCESS) return false;
  uint32_t va = 0;
  uint32_t pa = VMM_ADDR_NONE;
  if (heap_block_vaddr(block, &va)) vmm_get_paddr(&pa, va);
  if (pa == VMM_ADDR_NONE) {
    DALSYS_Free(block);
    return false;
  }
  obj->VirtualAddr = uses_uncached_view(props) ? va + static_cast<uint32_t>(sys_heap_uncached_offset) : va;
  obj->PhysicalAddr = pa;
  return true;
}

// The physical range mapped with the properties' cache and access attributes.
bool map_physical(uint32_t props, uint32_t va, uint32_t pa, uint32_t len, DALSYSMemObj* obj) {
  uint32_t page = len < 0x10000 ? VMM_PAGE_SMALL : len < 0x100000 ? VMM_PAGE_LARGE : VMM_PAGE_SECTION;
  uint8_t cache = is_device_kind(props) ? 1 : static_cast<uint8_t>((props >> 4) & 0x1f);
  uint8_t perm = (props & DALSYS_MEM_PROPS_ACCESS_MASK) == DALSYS_MEM_PROPS_ACCESS_MASK ? 1 : 0;
  uint32_t size_kb = static_cast<uint32_t>((uint64_t{len} + 1023) / 1024);
  vmm_region_request req = {"dalsys_mem", size_kb, page, pa,
                            va == DALSYS_MEM_ADDR_NOT_SPECIFIED ? VMM_ADDR_NONE : va,
                            cache, perm, 0};
  if (vmm_create_region(&req) != VMM_SUCCESS) return false;
  uint32_t mapped = VMM_ADDR_NONE;
  if (va != DALSYS_MEM_ADDR_NOT_SPECIFIED)
    mapped = va;
  else
    vmm_get_vaddr(&mapped, pa);
  if (mapped == VMM_ADDR_NONE) return false;
  obj->VirtualAddr = mapped;
  obj->PhysicalAddr = pa;
  return true;
}

}  // namespace

DALResult DALSYS_MemRegionAlloc(uint32_t dwAttribs, uint32_t VirtualAddr, uint32_t PhysicalAddr,
                                uint32_t dwLen, DALSYSMemHandle* phMem, DALSYSMemObj* pObj) {
  if (!phMem) {
    DALSYS_LOG_ERROR("DALSYS_MemRegionAlloc", "%s: phMem is NULL");
    return DAL_ERROR;
  }
  *phMem = nullptr;
  bool no_va = VirtualAddr == DALSYS_MEM_ADDR_NOT_SPECIFIED;
  bool no_pa = PhysicalAddr == DALSYS_MEM_ADDR_NOT_SPECIFIED;
  // A virtual address alone names no memory.
  if (no_pa && !no_va) return DAL_ERROR;
  uint32_t dynamic = 0;
  auto* obj = static_cast<DALSYSMemObj*>(dalsys_obj_memory(pObj, sizeof(DALSYSMemObj), &dynamic));
  if (!obj) return DAL_ERROR;
  bool ok = no_pa ? alloc_from_heap(dwAttribs, dwLen, obj)
                  : map_physical(dwAttribs, VirtualAddr, PhysicalAddr, dwLen, obj);
  if (!ok) {
    if (dynamic) DALSYS_Free(obj);
    return DAL_ERROR;
  }
  // The type and the layer's own flags take the low nibble and the top bits.
  obj->dwObjInfo = (dwAttribs & ~(DALSYS_OBJ_TYPE_MASK | 0x40000000u | DALSYS_OBJ_DYNAMIC)) |
                   DALSYS_OBJ_TYPE_MEM | dynamic;
  obj->dwLen = dwLen;
  *phMem = obj;
  return DAL_SUCCESS;
}

DALResult DALSYS_MemInfo(DALSYSMemHandle hMem, DALSYSMemInfo* pMemInfo) {
  const auto* obj = dalsys_obj<const DALSYSMemObj>(hMem);
  if (!obj) {
    DALSYS_LOG_ERROR("DALSYS_MemInfo", "%s: pMemObj is NULL");
    return DAL_ERROR;
  }
  if (!pMemInfo) return DAL_ERROR;
  *pMemInfo = {obj->VirtualAddr, obj->PhysicalAddr, obj->dwLen, obj->VirtualAddr,
               obj->dwObjInfo & 0xFFFF0u};
  return DAL_SUCCESS;
}

DALResult DALSYS_CacheCommand(uint32_t CacheCmd, uint32_t VirtualAddr, uint32_t dwLen) {
  switch (CacheCmd) {
    case DALSYS_CACHE_CMD_INVALIDATE:
      cache_dcache_inval_region(VirtualAddr, dwLen);
      return DAL_SUCCESS;
    case DALSYS_CACHE_CMD_CLEAN:
      cache_dcache_clean_region(VirtualAddr, dwLen);
      return DAL_SUCCESS;
    case DALSYS_CACHE_CMD_FLUSH:
      cache_dcache_flush_region(VirtualAddr, dwLen);
      return DAL_SUCCESS;
    default:
      DALSYS_LOG_ERROR("DALSYS_CacheCommand", "%s: Unsupported command 0x%x", CacheCmd);
      return DAL_ERROR;
  }
}

DALResult DALSYS_DestroyMemObject(DALSYSMemHandle) {
  DALSYS_LOG_ERROR("DALSYS_DestroyMemObject", "%s: unsupported");
  return DAL_ERROR;
}
