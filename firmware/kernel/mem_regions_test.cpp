// Page-table manager on the simulated chip: the tables it writes are the ones the
// chip's MMU walks.
#include "cache_mmu.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "mem_regions.h"

namespace {

void (*scenario)() = nullptr;

// A chip with the boot's first map and the MMU on, at the link address.
void run(sim::Chip& chip, void (*body)()) {
  scenario = body;
  chip.boot([](void*) {
    vmm_boot_map(0);
    cp15_write_ttbr(VMM_L1_TABLE | 0x19);
    cp15_write_control(cp15_read_control() | CP15_CTRL_MMU);
    vmm_init(0);
    scenario();
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
}

vmm_region_request pages(uint32_t kb, uint32_t pa, uint32_t va = VMM_ADDR_NONE,
                         uint32_t page = VMM_PAGE_SMALL, uint8_t cache = 1, uint8_t perm = 3) {
  return {"test", kb, page, pa, va, cache, perm, 0};
}

uint32_t walk(uint32_t va) {
  uint32_t pa = 0;
  return sim::Chip::current().mmu().walk(va, &pa) ? pa : 0xffffffffu;
}

}  // namespace

FW_TEST(VmmRegions, TwoHundredKbOfSmallPagesFillFiftyEntriesOfOneTable) {
  run(chip, [] {
    uint32_t tables = vmm_l2_tables_used();
    vmm_region_request req = pages(200, 0x40000000, 0x50000000);
    ASSERT_EQ(vmm_create_region(&req), 1u);
    EXPECT_EQ(vmm_l2_tables_used(), tables + 1);
    EXPECT_EQ(walk(0x50000000), 0x40000000u);
    EXPECT_EQ(walk(0x50000000 + 49 * 0x1000 + 0x123), 0x40031123u);
    uint32_t pa = 0;
    EXPECT_FALSE(sim::Chip::current().mmu().walk(0x50000000 + 50 * 0x1000, &pa));
    // The same region again succeeds without new entries or regions.
    uint32_t regions = vmm_region_count();
    ASSERT_EQ(vmm_create_region(&req), 1u);
    EXPECT_EQ(vmm_region_count(), regions);
    EXPECT_EQ(vmm_l2_tables_used(), tables + 1);
    // Other attributes over the same pages are refused.
    vmm_region_request other = pages(200, 0x40000000, 0x50000000, VMM_PAGE_SMALL, 1, 1);
    EXPECT_EQ(vmm_create_region(&other), 0u);
  });
}

FW_TEST(VmmRegions, BadRequestsAndTheSixtyFifthRegionAreRefused) {
  run(chip, [] {
    vmm_region_request bad[] = {pages(0, 0x40000000), pages(4, VMM_ADDR_NONE),
                                pages(4, 0x40000000, VMM_ADDR_NONE, VMM_PAGE_ANY),
                                pages(4, 0x40000000, VMM_ADDR_NONE, VMM_PAGE_SMALL, VMM_CACHE_ANY)};
    for (const vmm_region_request& r : bad) EXPECT_EQ(vmm_create_region(&r), 0u);
    EXPECT_EQ(vmm_create_region(nullptr), 0u);
    uint32_t made = vmm_region_count();
    for (uint32_t i = made; i < VMM_MAX_REGIONS; ++i) {
      vmm_region_request r = pages(1024, 0x60000000 + i * 0x100000, 0x60000000 + i * 0x100000,
                                   VMM_PAGE_SECTION);
      ASSERT_EQ(vmm_create_region(&r), 1u) << i;
    }
    vmm_region_request one_more = pages(1024, 0x70000000, 0x70000000, VMM_PAGE_SECTION);
    EXPECT_EQ(vmm_create_region(&one_more), 0u);
  });
}

FW_TEST(VmmRegions, UncachedAliasTranslatesToTheCachedImage) {
  run(chip, [] {
    uint32_t pa = 0;
    vmm_get_paddr(&pa, 0x0d200000 + VMM_UNCACHED_ALIAS + 0x1234);
    EXPECT_EQ(pa, 0x0d201234u);
    uint32_t va = 0;
    vmm_get_vaddr(&va, 0x0d201234);
    EXPECT_EQ(va, 0x0d201234u);  // the cached view is found first
    uint32_t untouched = 77;
    vmm_get_paddr(&untouched, 0x90000000);
    EXPECT_EQ(untouched, 77u);
    EXPECT_EQ(walk(0x2d300010), 0x0d300010u);
  });
}

FW_TEST(VmmRegions, RegionWithoutVirtualAddressFindsFreeSpace) {
  run(chip, [] {
    // Identity when the range is free; another virtual range when it is taken.
    vmm_region_request first = pages(1024, 0x80000000, VMM_ADDR_NONE, VMM_PAGE_SECTION);
    ASSERT_EQ(vmm_create_region(&first), 1u);
    EXPECT_EQ(walk(0x80000000), 0x80000000u);
    vmm_region_request small = pages(8, 0x81000000);
    ASSERT_EQ(vmm_create_region(&small), 1u);
    EXPECT_EQ(walk(0x81001000), 0x81001000u);
    vmm_region_request taken = pages(8, 0x82000000, 0x83000000);
    ASSERT_EQ(vmm_create_region(&taken), 1u);
    vmm_region_request behind = pages(8, 0x83000000);  // its identity range is taken
    ASSERT_EQ(vmm_create_region(&behind), 1u);
    uint32_t va = 0;
    vmm_get_vaddr(&va, 0x83001000);
    EXPECT_NE(va, 0x83001000u);
    EXPECT_EQ(walk(va), 0x83001000u);
    // A free range that ends where a mapping begins is still taken as it is.
    vmm_region_request next_door = pages(8, 0x90000000, 0x84002000);
    ASSERT_EQ(vmm_create_region(&next_door), 1u);
    vmm_region_request before = pages(8, 0x84000000);
    ASSERT_EQ(vmm_create_region(&before), 1u);
    vmm_get_vaddr(&va, 0x84001000);
    EXPECT_EQ(va, 0x84001000u);
    EXPECT_EQ(walk(0x84001ffc), 0x84001ffcu);
    EXPECT_EQ(walk(0x84002000), 0x90000000u);
    // A page mapping over a section takes the slot over with a second-level table.
    uint32_t tables = vmm_l2_tables_used();
    vmm_region_request over = pages(4, 0xfb280000, 0xfb280000, VMM_PAGE_SMALL, 0, 1);
    ASSERT_EQ(vmm_create_region(&over), 1u);
    EXPECT_EQ(vmm_l2_tables_used(), tables + 1);
    EXPECT_EQ(walk(0xfb280010), 0xfb280010u);
  });
}

// The boot clears every first-level entry before it builds the map: whatever the
// table held before (here a section at slot 0 and one at slot 0x123) is gone.
FW_TEST(VmmRegions, BootMapClearsTheWholeFirstLevelTable) {
  chip.memory().write(VMM_L1_TABLE, 4, 0x00000c02);
  chip.memory().write(VMM_L1_TABLE + 0x123 * 4, 4, 0x12300c02);
  run(chip, [] {
    uint32_t pa = 0;
    EXPECT_FALSE(sim::Chip::current().mmu().walk(0x00000100, &pa));
    EXPECT_FALSE(sim::Chip::current().mmu().walk(0x12300100, &pa));
    EXPECT_EQ(in_dword(VMM_L1_TABLE), 0u);
  });
}
