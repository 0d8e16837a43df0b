// Boot on the simulated chip, checked from outside: the progress register, the
// boot debug record, CMEM and the reset base register.
#include <cstring>
#include <vector>

#include "boot.h"
#include "boot_debug.h"
#include "boot_harness.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "mem_regions.h"
#include "rcinit.h"
#include "timer_test_support.h"
#include "ubsp_layout.h"

namespace {

constexpr uint32_t kRelocated = 0x0d300000;
constexpr uint32_t kOffset = kRelocated - BOOT_LINK_BASE;

std::vector<uint32_t>& progress_codes() {
  static std::vector<uint32_t> codes;
  return codes;
}

void record_progress(sim::Chip& chip) {
  chip.memory().reg(sim::kBootProgress).on_write = [](uint32_t, uint32_t written) {
    progress_codes().push_back(written >> 1 & 0xff);
  };
}

uint32_t phys_word(sim::Chip& chip, uint32_t address) { return chip.memory().read(address, 4); }

uint32_t image_checksum() {
  uint32_t sum = 0;
  for (uint32_t a = 0; a < UBSP_RO_END - UBSP_CMEM_BASE; a += 4) {
    uint32_t w;
    std::memcpy(&w, ubsp_image + a, 4);
    sum += w;
  }
  return ~sum;
}

// Runs once start-up is complete, on "Main Task": what a test does inside the
// running firmware.
void (*after_startup)() = nullptr;
void on_initgroups() {
  if (after_startup) after_startup();
}
const rcinit_observer kObserver = {nullptr, nullptr, nullptr, nullptr, on_initgroups};

void boot(sim::Chip& chip, uint32_t load_base, void (*body)() = nullptr) {
  after_startup = body;
  rcinit_observer_hook = &kObserver;
  timer_test::install_interrupt_controller();
  boot_harness::power_on(chip, load_base);
}

// The power-collapse code's part, as the sleep code will do it: save the running
// context and take the reset that brings the processor back.
void power_collapse_and_wake() {
  sim::Core& core = sim::Chip::current().core();
  boot_saved_context = core.running();
  sim::Chip::current().mmu().set_control(0);  // the reset clears the system control register
  core.switch_to(core.context_create(boot_harness::reset_entry, nullptr, sim::kPsrReset));
}

}  // namespace

FW_TEST(Boot, RelocatedImageBootsAndPointsTheResetBaseAtCmem) {
  record_progress(chip);
  // The boot's register settings: {register, value before the boot, value after} (bit 31
  // of 0xfb21b034 does not latch writes).
  const uint32_t kRegs[][3] = {{0xfb21b034, 0x7fffffff, 0x000f1ff3}, {0xfb21c130, 0xabcd12f0, 0xf1},
                               {0xfb21c08c, 0xffffffff, 0x001f0002}, {0xfc401880, 0, 0x13198},
                               {0xfb21b1e0, 0, 0x11}};
  for (const auto& r : kRegs) chip.memory().write(r[0], 4, r[1]);
  boot(chip, kRelocated);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  for (const auto& r : kRegs) EXPECT_EQ(phys_word(chip, r[0]), r[2]) << std::hex << r[0];

  EXPECT_EQ(phys_word(chip, BOOT_DEBUG_RECORD_ADDR + kOffset + BOOT_DEBUG_RELOC_OFFSET), kOffset);
  EXPECT_EQ(phys_word(chip, BOOT_DEBUG_RECORD_ADDR + kOffset + BOOT_DEBUG_STACK_POINTER),
            0x0d7b4660 + kOffset);
  EXPECT_EQ(phys_word(chip, BOOT_DEBUG_RECORD_ADDR + kOffset + BOOT_DEBUG_PROGRESS), 0x37u);

  // The boot clock set-up writes 25, 28, 29, 30 and 32 (decimal) between 0x30 and 0x33.
  const std::vector<uint32_t> init_codes = {0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2d, 0x32, 0x2e, 0x2f,
                                            0x30, 25,   28,   29,   30,   32,   0x33, 0x34, 0x35, 0x36, 0x37, 0x15,
                                            0x15};  // the sleep start-up sets the register's enable bit 0
  const std::vector<uint32_t>& codes = progress_codes();
  auto first = std::find(codes.begin(), codes.end(), 0x24u);
  ASSERT_NE(first, codes.end());
  EXPECT_EQ(std::vector<uint32_t>(first, codes.end()), init_codes);
  EXPECT_EQ(std::vector<uint32_t>(codes.begin(), first),
            (std::vector<uint32_t>{0x6, 0x9, 0xa, 0xb, 0x7, 0x8, 0xc, 0xd, 0xe, 0xf, 0x10, 0x12,
                                   0x13, 0x14}));

  // Code and read-only data as carried by the image (the data part is live).
  EXPECT_EQ(std::memcmp(chip.memory().to_host(UBSP_CMEM_BASE, UBSP_RO_END - UBSP_CMEM_BASE + 1),
                        ubsp_image, UBSP_RO_END - UBSP_CMEM_BASE + 1),
            0);
  EXPECT_EQ(phys_word(chip, BOOT_CMEM_STATE + kOffset + BOOT_CMEM_RING), image_checksum());
  EXPECT_EQ(phys_word(chip, BOOT_CMEM_STATE + kOffset + BOOT_CMEM_INDEX), 1u);
  EXPECT_EQ(phys_word(chip, sim::kResetBase), 0xfb28u);
  EXPECT_EQ(phys_word(chip, sim::kBootStatus) & 1u, 1u);

  // The boot record for the low-power image and the offset saved for warm boots.
  uint32_t boot_entry = UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_ID_BOOT * UBSP_CMEM_ENTRY_SIZE;
  uint32_t record = phys_word(chip, boot_entry + UBSP_CMEM_ENTRY_ADDRESS);
  EXPECT_EQ(record, UBSP_CMEM_POOL_ADDR);
  EXPECT_EQ(phys_word(chip, record), kOffset);
  EXPECT_EQ(phys_word(chip, record + 4), BOOT_UBSP_LINK);
  EXPECT_EQ(phys_word(chip, record + 8), BOOT_SAVE_AREA);
  EXPECT_EQ(phys_word(chip, UBSP_RELOC_OFFSET_ADDR), kOffset);
  // DDR vectors: reset at the image's physical address.
  EXPECT_EQ(phys_word(chip, UBSP_RAM_VECTORS_ADDR), kRelocated);
  EXPECT_EQ(phys_word(chip, UBSP_RAM_VECTORS_ADDR + 4), BOOT_LINK_BASE + 4);
}

FW_TEST(Boot, HeapViewsAreRandomAndApartOverTheHeapMemory) {
  boot(chip, kRelocated);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  uint32_t cached = boot_heap_vaddr;
  uint32_t uncached = cached + static_cast<uint32_t>(sys_heap_uncached_offset);
  EXPECT_GE(cached, 0x30000000u);
  EXPECT_LE(cached + BOOT_HEAP_SIZE - 1, 0x3ff3ffffu + BOOT_HEAP_SIZE);
  EXPECT_GE(uncached, 0x40000000u);
  EXPECT_LT(uncached, 0x4ff40000u);
  EXPECT_EQ(cached & 0xfffu, 0u);
  for (uint32_t off : {0u, 0x1000u, BOOT_HEAP_SIZE - 4}) {
    uint32_t pa_cached = 0, pa_uncached = 0;
    ASSERT_TRUE(chip.mmu().walk(cached + off, &pa_cached));
    ASSERT_TRUE(chip.mmu().walk(uncached + off, &pa_uncached));
    EXPECT_EQ(pa_cached, BOOT_HEAP_PHYS + kOffset + off);
    EXPECT_EQ(pa_uncached, pa_cached);
  }
  // The image and its debug page run at their link addresses.
  uint32_t pa = 0;
  ASSERT_TRUE(chip.mmu().walk(BOOT_DEBUG_RECORD_ADDR, &pa));
  EXPECT_EQ(pa, BOOT_DEBUG_RECORD_ADDR + kOffset);
  ASSERT_TRUE(chip.mmu().walk(0x0d7b1954, &pa));
  EXPECT_EQ(pa, 0x0d7b1954 + kOffset);
  // Both views are stamped in the debug record.
  uint32_t dbg = BOOT_DEBUG_RECORD_ADDR + kOffset;
  EXPECT_LE(phys_word(chip, dbg + BOOT_DEBUG_CACHED_MAP_TIME),
            phys_word(chip, dbg + BOOT_DEBUG_CACHED_MAP_TIME + 8));
}

FW_TEST(Boot, AtTheLinkAddressTheOffsetIsZero) {
  boot(chip, BOOT_LINK_BASE);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  EXPECT_EQ(phys_word(chip, BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_RELOC_OFFSET), 0u);
  EXPECT_EQ(phys_word(chip, UBSP_RAM_VECTORS_ADDR), BOOT_LINK_BASE);
  uint32_t pa = 0;
  ASSERT_TRUE(chip.mmu().walk(0x0d250000, &pa));
  EXPECT_EQ(pa, 0x0d250000u);
}

FW_TEST(Boot, DebuggerHoldWordStopsTheBootUntilCleared) {
  chip.memory().hw_set(sim::kDebugHoldWord, BOOT_DEBUG_HOLD_MAGIC);
  chip.clock().schedule_in(sim::Clock::kTicksPerSecond / 1000,
                           [&] { chip.memory().hw_set(sim::kDebugHoldWord, 0); });
  record_progress(chip);
  boot(chip, BOOT_LINK_BASE);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  EXPECT_GE(chip.clock().now(), sim::Clock::kTicksPerSecond / 1000);
  EXPECT_GT(std::count(progress_codes().begin(), progress_codes().end(), 0x8u), 1);
}

FW_TEST(Boot, WarmBootChecksCmemRunsWarmInitsAndResumes) {
  static std::vector<int> order;
  boot(chip, kRelocated, [] {
    boot_register_warm_init([] { order.push_back(1); });
    boot_register_warm_init([] { order.push_back(2); });
    power_collapse_and_wake();
    order.push_back(3);  // back in the saved context
  });
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  uint32_t dbg = BOOT_DEBUG_RECORD_ADDR + kOffset;
  EXPECT_EQ(phys_word(chip, dbg + BOOT_DEBUG_WARM_BOOT_COUNT), 1u);
  EXPECT_EQ(phys_word(chip, dbg + BOOT_DEBUG_PROGRESS), 0x17u);
  // The warm boot's sum went into ring entry 1 and matched entry 0.
  uint32_t st = BOOT_CMEM_STATE + kOffset;
  EXPECT_EQ(phys_word(chip, st + BOOT_CMEM_INDEX), 2u);
  EXPECT_EQ(phys_word(chip, st + BOOT_CMEM_RING + 4), phys_word(chip, st + BOOT_CMEM_RING));
  // The warm path takes the offset from CMEM: the reset base now points there.
  EXPECT_EQ(phys_word(chip, sim::kResetBase), 0xfb28u);
}

FW_TEST(Boot, ChangedCmemByteBetweenTwoChecksIsFatal) {
  boot(chip, BOOT_LINK_BASE, [] {
    // CMEM loses a bit while the processor sleeps.
    static_cast<uint8_t*>(sim::Chip::current().memory().to_host(UBSP_CMEM_BASE + 0x123, 1))[0] ^= 0x10;
    power_collapse_and_wake();
  });
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Halted);
  const sim::HaltInfo& h = chip.halt();
  EXPECT_EQ(h.message, "CMEM CRC mismatch! crc1=%d, crc2=%d");
  EXPECT_EQ(h.file, "boot_crash_debug");
  EXPECT_EQ(h.args[1], image_checksum());
  uint32_t delta = h.args[1] - h.args[0];
  EXPECT_TRUE(delta == 0x10000000u || delta == 0xf0000000u) << delta;  // bit 4 of byte 3
}

FW_TEST(Boot, CmemCheckDisabledRecordsNothing) {
  boot(chip, BOOT_LINK_BASE, [] {
    boot_debug_features[0] = 0;
    uint32_t index = 99;
    EXPECT_EQ(boot_cmem_check(&index), 0u);
    EXPECT_EQ(index, 99u);
    boot_debug_features[0] = 1;
  });
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  EXPECT_EQ(phys_word(chip, BOOT_CMEM_STATE + BOOT_CMEM_INDEX), 1u);
}

FW_TEST(Boot, CmemRingWrapsAndComparesWithEntry24) {
  boot(chip, BOOT_LINK_BASE, [] {
    uint32_t index = 0;
    for (int i = 0; i < 25; ++i) ASSERT_EQ(boot_cmem_check(&index), 1u);
    EXPECT_EQ(index, 0u);  // the 26th sum of the boot lands in entry 0 again
  });
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  EXPECT_EQ(phys_word(chip, BOOT_CMEM_STATE + BOOT_CMEM_INDEX), 1u);
}

FW_TEST(Boot, EleventhWarmInitRegistrationIsRefused) {
  boot(chip, BOOT_LINK_BASE, [] {
    for (int i = 0; i < 11; ++i) boot_register_warm_init([] {});
  });
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "Too many warm boot init functions: %d");
  EXPECT_EQ(chip.halt().args[0], 11u);
}

FW_TEST(Boot, HeapMappingGivesUpAfterBoundedTries) {
  static uint32_t draws = 0;
  boot(chip, BOOT_LINK_BASE, [] {
    sim::Register& data = sim::Chip::current().memory().reg(sim::kPrngData);
    data.compute = [] { return ++draws, 0x00123456u; };
    // The first view takes the only address the generator gives; a view with other
    // attributes can never map there.
    boot_map_heap_view("first", 0x301, 0x30000000, 0);
    draws = 0;
    boot_map_heap_view("second", 0x101, 0x30000000, 0);
  });
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "Assertion VMM_SUCCESS == status failed");
  EXPECT_EQ(chip.halt().file, "boot_mc");
  EXPECT_EQ(draws, BOOT_HEAP_MAP_TRIES);
}

// The heap views start at 0x30000000 (cached) and 0x40000000 (uncached) plus the draw
// modulo 0xFF40000, rounded down to a page: a draw of 0xFFF puts each at its base.
FW_TEST(Boot, AHeapViewIsItsBasePlusTheDrawRoundedDownToAPage) {
  chip.memory().reg(sim::kPrngData).compute = [] { return 0x00000fffu; };
  boot(chip, BOOT_LINK_BASE);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  EXPECT_EQ(boot_heap_vaddr, 0x30000000u);
  EXPECT_EQ(boot_heap_vaddr + static_cast<uint32_t>(sys_heap_uncached_offset), 0x40000000u);
}

// The image's static region table is empty in this build: nothing is mapped at its
// records' address 0.
FW_TEST(Boot, TheEmptyStaticRegionTableMapsNothing) {
  boot(chip, kRelocated);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  uint32_t pa = 0;
  EXPECT_FALSE(chip.mmu().walk(0, &pa)) << std::hex << pa;
}
