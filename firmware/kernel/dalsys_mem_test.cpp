// System-layer memory objects after a full boot: regions from the system heap
// seen through its two views, mapped physical ranges, and the cache commands.
#include <cstring>
#include <string>

#include "boot.h"
#include "boot_harness.h"
#include "cache_mmu.h"
#include "chip_io.h"
#include "dalsys.h"
#include "dalsys_log.h"
#include "firmware_test.h"
#include "mem_regions.h"
#include "rcinit.h"
#include "timer_test_support.h"

namespace {

void (*scenario)() = nullptr;

const rcinit_observer kObserver = {nullptr, nullptr, nullptr, nullptr, [] { scenario(); }};

// Boots the image and runs body on "Main Task" once start-up is complete.
void run(sim::Chip& chip, void (*body)()) {
  scenario = body;
  rcinit_observer_hook = &kObserver;
  timer_test::install_interrupt_controller();
  boot_harness::power_on(chip);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
}

uint32_t walk(uint32_t va) {
  uint32_t pa = 0;
  return sim::Chip::current().mmu().walk(va, &pa) ? pa : 0xffffffffu;
}

std::string last_log() {
  char text[200];
  dalsys_log_text(dalsys_log_recent(0), text, sizeof text);
  return text;
}

}  // namespace

FW_TEST(DalsysMem, HeapRegionsUseTheViewOfTheirCacheKind) {
  run(chip, [] {
    const struct {
      uint32_t props;
      bool uncached;
    } cases[] = {{0x280C40, true}, {0x10, true}, {0x0, true}, {0x80, true}, {0x20, false}};
    for (const auto& c : cases) {
      DALSYSMemHandle h = nullptr;
      ASSERT_EQ(DALSYS_MemRegionAlloc(c.props, DALSYS_MEM_ADDR_NOT_SPECIFIED,
                                      DALSYS_MEM_ADDR_NOT_SPECIFIED, 256, &h, nullptr),
                DAL_SUCCESS)
          << c.props;
      DALSYSMemInfo info;
      ASSERT_EQ(DALSYS_MemInfo(h, &info), DAL_SUCCESS);
      uint32_t heap_pa = BOOT_HEAP_PHYS;
      EXPECT_GE(info.PhysicalAddr, heap_pa) << c.props;
      EXPECT_LT(info.PhysicalAddr + 256, heap_pa + BOOT_HEAP_SIZE) << c.props;
      uint32_t cached_base = boot_heap_vaddr;
      uint32_t view = c.uncached ? cached_base + static_cast<uint32_t>(sys_heap_uncached_offset)
                                 : cached_base;
      EXPECT_GE(info.VirtualAddr, view) << c.props;
      EXPECT_LT(info.VirtualAddr, view + BOOT_HEAP_SIZE) << c.props;
      EXPECT_EQ(walk(info.VirtualAddr), info.PhysicalAddr) << c.props;
      EXPECT_EQ(info.AlignedVirtualAddr, info.VirtualAddr);
      EXPECT_EQ(info.dwLen, 256u);
      EXPECT_EQ(info.dwProps, c.props & 0xFFFF0u);
      // What the driver writes through the object's address is in the heap block.
      out_dword(info.VirtualAddr, 0x5a5a1234);
      EXPECT_EQ(*static_cast<uint32_t*>(chip_to_host(info.PhysicalAddr, 4)), 0x5a5a1234u);
    }
  });
}

FW_TEST(DalsysMem, PhysicalRangesAreMappedAndTheCallersObjectIsUsed) {
  run(chip, [] {
    // Registers inside the bus window that the boot maps one to one.
    DALSYSMemObj obj;
    DALSYSMemHandle h = nullptr;
    ASSERT_EQ(DALSYS_MemRegionAlloc(0x80C80, DALSYS_MEM_ADDR_NOT_SPECIFIED, 0xfc401000, 0x1000, &h,
                                    &obj),
              DAL_SUCCESS);
    EXPECT_EQ(h, &obj);
    EXPECT_EQ(obj.dwObjInfo & DALSYS_OBJ_TYPE_MASK, DALSYS_OBJ_TYPE_MEM);
    EXPECT_EQ(obj.VirtualAddr, 0xfc401000u);
    EXPECT_EQ(obj.PhysicalAddr, 0xfc401000u);

    // An unmapped range gets a mapping of its own; a given virtual address is kept.
    // Pages of 4 KB under 64 KB, of 64 KB under 1 MB, else sections; kind 0x80 maps
    // with cache attribute 1, and both access bits give permission 1.
    // Kind 0x40 maps with cache attribute 1 too; other kinds with property bits 4-8.
    const struct {
      uint32_t va, pa, len;
      uint8_t page_shift;
      uint32_t props = 0x80C80;
      uint8_t cache = 1, perm = 1;
    } ranges[] = {{DALSYS_MEM_ADDR_NOT_SPECIFIED, 0x60000000, 0x2000, 12},
                  {0x70000000, 0x61000000, 0x20000, 16},
                  {DALSYS_MEM_ADDR_NOT_SPECIFIED, 0x62000000, 0x200000, 20},
                  {DALSYS_MEM_ADDR_NOT_SPECIFIED, 0x63000000, 0xFFFF, 12},
                  {DALSYS_MEM_ADDR_NOT_SPECIFIED, 0x64000000, 0x10000, 16},
                  {DALSYS_MEM_ADDR_NOT_SPECIFIED, 0x65000000, 0xFFFFF, 16},
                  {DALSYS_MEM_ADDR_NOT_SPECIFIED, 0x66000000, 0x100000, 20},
                  {DALSYS_MEM_ADDR_NOT_SPECIFIED, 0x67000000, 0x1000, 12, 0x80C40, 1, 1},
                  {DALSYS_MEM_ADDR_NOT_SPECIFIED, 0x68000000, 0x1000, 12, 0x80830, 3, 0}};
    for (const auto& r : ranges) {
      uint32_t regions = vmm_region_count();
      ASSERT_EQ(DALSYS_MemRegionAlloc(r.props, r.va, r.pa, r.len, &h, nullptr), DAL_SUCCESS) << r.pa;
      DALSYSMemInfo info;
      ASSERT_EQ(DALSYS_MemInfo(h, &info), DAL_SUCCESS);
      EXPECT_EQ(info.PhysicalAddr, r.pa);
      if (r.va != DALSYS_MEM_ADDR_NOT_SPECIFIED) {
        EXPECT_EQ(info.VirtualAddr, r.va);
      }
      EXPECT_EQ(walk(info.VirtualAddr), r.pa) << r.pa;
      EXPECT_EQ(walk(info.VirtualAddr + r.len - 4), r.pa + r.len - 4) << r.pa;
      ASSERT_EQ(vmm_region_count(), regions + 1) << r.pa;
      const vmm_region_entry* e = vmm_region(regions);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->page_shift, r.page_shift) << r.pa;
      EXPECT_EQ(e->paddr, r.pa) << r.pa;
      EXPECT_EQ(e->cache, r.cache) << r.pa;
      EXPECT_EQ(e->perm, r.perm) << r.pa;
      EXPECT_EQ(e->domain, 0u) << r.pa;
    }
  });
}

FW_TEST(DalsysMem, RefusedRequestsAndCacheCommands) {
  run(chip, [] {
    EXPECT_EQ(DALSYS_MemRegionAlloc(0, DALSYS_MEM_ADDR_NOT_SPECIFIED, DALSYS_MEM_ADDR_NOT_SPECIFIED,
                                    64, nullptr, nullptr),
              DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_MemRegionAlloc: phMem is NULL");
    DALSYSMemHandle h = reinterpret_cast<DALSYSMemHandle>(1);
    // A virtual address alone, and an empty physical range.
    EXPECT_EQ(DALSYS_MemRegionAlloc(0x80C80, 0x70000000, DALSYS_MEM_ADDR_NOT_SPECIFIED, 64, &h,
                                    nullptr),
              DAL_ERROR);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(DALSYS_MemRegionAlloc(0x80C80, DALSYS_MEM_ADDR_NOT_SPECIFIED, 0x60000000, 0, &h,
                                    nullptr),
              DAL_ERROR);
    DALSYSMemInfo info;
    EXPECT_EQ(DALSYS_MemInfo(nullptr, &info), DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_MemInfo: pMemObj is NULL");

    ASSERT_EQ(DALSYS_MemRegionAlloc(0x20, DALSYS_MEM_ADDR_NOT_SPECIFIED,
                                    DALSYS_MEM_ADDR_NOT_SPECIFIED, 128, &h, nullptr),
              DAL_SUCCESS);
    EXPECT_EQ(DALSYS_DestroyObject(h), DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_DestroyMemObject: unsupported");

    ASSERT_EQ(DALSYS_MemInfo(h, &info), DAL_SUCCESS);
    // 128 bytes from an address 8 bytes into a line touch five 32-byte lines.
    uint32_t start = (info.VirtualAddr & ~31u) + 8;
    for (uint32_t cmd : {DALSYS_CACHE_CMD_INVALIDATE, DALSYS_CACHE_CMD_CLEAN, DALSYS_CACHE_CMD_FLUSH}) {
      uint64_t lines = cache_lines_maintained();
      EXPECT_EQ(DALSYS_CacheCommand(cmd, start, 128), DAL_SUCCESS) << cmd;
      EXPECT_EQ(cache_lines_maintained() - lines, 5u) << cmd;
    }
    EXPECT_EQ(DALSYS_CacheCommand(4, info.VirtualAddr, 128), DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_CacheCommand: Unsupported command 0x4");
  });
}

// Copying a system object is not supported: refused, with the out handle cleared (and
// a null out handle left alone).
FW_TEST(DalsysObjects, CopyingAnObjectIsRefusedAndClearsTheOutHandle) {
  static DALSYSObjHandle out;
  static DALResult rc, rc_null;
  run(chip, [] {
    out = reinterpret_cast<DALSYSObjHandle>(0x1234);
    rc = DALSYS_CopyObject(nullptr, &out);
    rc_null = DALSYS_CopyObject(nullptr, nullptr);
  });
  EXPECT_EQ(rc, DAL_ERROR);
  EXPECT_EQ(rc_null, DAL_ERROR);
  EXPECT_EQ(out, nullptr);
}
