// The low-power image's service entries as the main image calls them.
#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "pending_stubs.h"
#include "ubsp.h"

namespace {

void (*scenario)() = nullptr;

void run(sim::Chip& chip, void (*body)()) {
  scenario = body;
  std::memcpy(chip.memory().to_host(UBSP_CMEM_BASE, UBSP_IMAGE_SIZE), ubsp_image, UBSP_IMAGE_SIZE);
  chip.boot([](void*) {
    ubsp_cmem_init(0x600);
    scenario();
  });
}

}  // namespace

FW_TEST(UbspCmem, AnIdIsAllocatedOnceAndSizesRoundToWords) {
  run(chip, [] {
    uint32_t first = ubsp_cmem_alloc(4, UBSP_CMEM_ID_SMP2P);
    EXPECT_EQ(first, UBSP_CMEM_POOL_ADDR);
    EXPECT_EQ(ubsp_cmem_alloc(8, UBSP_CMEM_ID_SMP2P), first);
    uint32_t second = ubsp_cmem_alloc(5, UBSP_CMEM_ID_CRASH_INJECT);
    EXPECT_EQ(second, first + 4);
    EXPECT_EQ(ubsp_cmem_alloc(4, UBSP_CMEM_ID_MODE), second + 8);  // 5 bytes took 8
    EXPECT_EQ(in_dword(UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_REMAINING), 0x600u - 16);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
  // The control record as the low-power image reads it.
  uint32_t entry = UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_ID_CRASH_INJECT * UBSP_CMEM_ENTRY_SIZE;
  EXPECT_EQ(chip.memory().read(entry, 1), 1u);
  EXPECT_EQ(chip.memory().read(entry + UBSP_CMEM_ENTRY_BYTES, 4), 8u);
}

FW_TEST(UbspCmem, ExhaustedPoolIsFatalWithTheRoundedSize) {
  run(chip, [] {
    ubsp_cmem_alloc(0x5f0, UBSP_CMEM_ID_WLAN);
    ubsp_cmem_alloc(0x11, UBSP_CMEM_ID_BT);  // 0x14 bytes, 4 more than are left
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "CMEM buffer exhausted! %d bytes requested");
  EXPECT_EQ(chip.halt().file, "ubsp_cmem");
  EXPECT_EQ(chip.halt().line, 79u);
  EXPECT_EQ(chip.halt().args[0], 0x14u);
}

FW_TEST(UbspCmem, IdOutsideTheTableIsRefused) {
  run(chip, [] { ubsp_cmem_alloc(4, UBSP_CMEM_IDS); });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "Invalid CMEM id %d");
  EXPECT_EQ(chip.halt().args[0], UBSP_CMEM_IDS);
}

FW_TEST(UbspVectors, FirstCallBuildsAndTheSameModeChangesNothing) {
  run(chip, [] {
    uint32_t boot = ubsp_cmem_alloc(UBSP_BOOT_RECORD_SIZE, UBSP_CMEM_ID_BOOT);
    out_dword(boot + UBSP_BOOT_RELOC_OFFSET, 0x200000);
    ubsp_set_vector_mode(1);
    EXPECT_EQ(in_dword(UBSP_RAM_VECTORS_ADDR), 0x0d400000u);
    EXPECT_EQ(in_dword(UBSP_RAM_VECTORS_ADDR + 7 * 4), 0x0d20001cu);
    out_dword(UBSP_RAM_VECTORS_ADDR, 0);
    ubsp_set_vector_mode(1);
    EXPECT_EQ(in_dword(UBSP_RAM_VECTORS_ADDR), 0u);
    ubsp_set_vector_mode(0);
    EXPECT_EQ(in_dword(UBSP_RAM_VECTORS_ADDR + 4), 0xfb289a50u);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
}

FW_TEST(UbspStackGuard, InitReplacesThePlaceholderWithARandomWord) {
  run(chip, [] {
    EXPECT_EQ(in_dword(UBSP_STACK_GUARD_ADDR), UBSP_STACK_GUARD_PLACEHOLDER);
    stack_protect_init();
    uint32_t guard = in_dword(UBSP_STACK_GUARD_ADDR);
    EXPECT_NE(guard, UBSP_STACK_GUARD_PLACEHOLDER);
    EXPECT_NE(guard, 0xdeadd00du);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
}

FW_TEST(UbspStackGuard, GeneratorReturningThePresetIsFatal) {
  chip.memory().reg(sim::kPrngData).compute = [] { return 0xdeadd00du; };
  run(chip, [] { stack_protect_init(); });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "PRNG cannot get random number");
  EXPECT_EQ(chip.halt().file, "stack_protect");
}

FW_TEST(UbspTrace, ResumeReprogramsOnlyWhenTraceWasOn) {
  run(chip, [] {
    out_dword(UBSP_TRACE_ON_ADDR, 0);
    ubsp_trace_resume();
    EXPECT_EQ(in_dword(0xfc34c200), 0u);
    EXPECT_EQ(ubsp_trace_start(), 1u);
    out_dword(0xfc34c200, 0);  // power collapse lost the unit's settings
    ubsp_trace_resume();
    EXPECT_EQ(in_dword(0xfc34c200), 0x2cu);
    EXPECT_EQ(in_dword(0xfc34c020), 0x37efu);
    EXPECT_EQ(in_dword(0xfc34cfb0), 0u);  // locked again
    EXPECT_EQ(ubsp_trace_stop(), 0u);
    EXPECT_EQ(in_dword(0xfc34c020), 0x77efu);
    EXPECT_EQ(in_dword(UBSP_TRACE_ON_ADDR), 0u);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
}
