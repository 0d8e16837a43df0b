// The low-power image's service entries as the main image calls them.
#include <cstring>
#include <iterator>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "err.h"
#include "firmware_test.h"
#include "hw_wait.h"
#include "ubsp.h"
#include "ubsp_err.h"
#include "ubsp_runtime.h"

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

// The reset code's choice, a case per reset: the low-power flag and `exited` select
// uBSP mode (the image's reset stub) or DDR mode (the main image's reset entry), and
// DDR mode after a stay clears `exited`. Each probe records where the reset led and
// resets again with the next case.
struct ResetCase {
  uint32_t flag;
  uint8_t exited;
  uint32_t target;  // where RAM vector entry 0 led
  uint8_t exited_after;
};
ResetCase g_reset_cases[] = {
    {0, 0, 0x0d200000, 0}, {1, 1, 0x0d200000, 0}, {1, 0, 0xfb289a4c, 0}, {2, 0, 0x0d200000, 0}};
struct ResetSeen {
  uint32_t target;
  uint8_t exited;
  uint32_t progress;
  std::vector<uint32_t> codes;  // the progress register's codes on the way
};
std::vector<uint32_t> g_reset_codes;
std::vector<ResetSeen> g_reset_seen;
size_t g_reset_case;

void next_reset() {
  sim::Core& core = sim::Chip::current().core();
  if (g_reset_case == std::size(g_reset_cases)) core.halt("done", "test", 0);
  const ResetCase& c = g_reset_cases[g_reset_case++];
  out_dword(UBSP_LOW_POWER_FLAG_ADDR, c.flag);
  out_byte(UBSP_STATE_ADDR + UBSP_STATE_EXITED, c.exited);
  core.jump(0xffff0000);
}
template <uint32_t kTarget>
void reset_probe(void*) {
  g_reset_seen.push_back({kTarget, in_byte(UBSP_STATE_ADDR + UBSP_STATE_EXITED), in_dword(0xfb28b04c), g_reset_codes});
  g_reset_codes.clear();
  next_reset();
}

FW_TEST(UbspReset, FlagAndExitedChooseTheMode) {
  g_reset_seen.clear();
  g_reset_codes.clear();
  g_reset_case = 0;
  chip.memory().reg(sim::kBootProgress).on_write = [](uint32_t, uint32_t) {
    g_reset_codes.push_back(sim::Chip::current().memory().hw_value(sim::kBootProgress) >> 1 & 0xff);
  };
  run(chip, [] {
    sim::Core& core = sim::Chip::current().core();
    ubsp_place_code();
    core.place_code(0xfb289a4c, reset_probe<0xfb289a4c>);  // instead of the main loop
    core.place_code(0x0d200000, reset_probe<0x0d200000>);
    out_dword(0xfb21d004, 0xfb28);  // the reset base at CMEM, as after the cold boot
    next_reset();
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "done");
  ASSERT_EQ(g_reset_seen.size(), std::size(g_reset_cases));
  for (size_t i = 0; i < g_reset_seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_reset_seen[i].target, g_reset_cases[i].target);
    EXPECT_EQ(g_reset_seen[i].exited, g_reset_cases[i].exited_after);
    EXPECT_EQ(g_reset_seen[i].progress, 0x9Fu);  // the reset code's last step, in its word
    // The fixed start, the mode's codes (uBSP: 0x9B; DDR: 0x9D, after 0x9C when a stay
    // was left), then the vector table and the jump.
    std::vector<uint32_t> want = {0x96, 0x97, 0x98};
    if (g_reset_cases[i].target == 0xfb289a4c) {
      want.push_back(0x9B);
    } else {
      if (g_reset_cases[i].flag == 1) want.push_back(0x9C);
      want.push_back(0x9D);
    }
    want.push_back(0x9E);
    want.push_back(0x9F);
    EXPECT_EQ(g_reset_seen[i].codes, want);
  }
  EXPECT_EQ(chip.memory().read(UBSP_STATE_ADDR + UBSP_STATE_VECTOR_MODE, 1), 1u);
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

// A trace unit that never raises its programming status: the wait for it ends at its
// bound and the trace sequence goes on.
FW_TEST(UbspTrace, ASilentTraceUnitCostsOneBoundedWait) {
  chip.memory().reg(0xfc34c010).compute = [] { return 0u; };
  run(chip, [] {
    const uint64_t before = sim::Chip::current().clock().now();
    EXPECT_EQ(ubsp_trace_start(), 1u);
    EXPECT_EQ(in_dword(0xfc34c200), 0x2cu);
    const uint64_t spent = sim::Chip::current().clock().now() - before;
    EXPECT_GE(spent, hw_wait_ticks(HW_WAIT_BOUND_US));
    EXPECT_LT(spent, 2 * hw_wait_ticks(HW_WAIT_BOUND_US));
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
}

namespace {
uint32_t g_bridge_control, g_bridge_config, g_state_progress;
void fixed_registers_probe(void*) {
  g_bridge_control = in_dword(0xfb100400);
  g_bridge_config = in_dword(0xfb100414);
  g_state_progress = in_dword(UBSP_STATE_ADDR + UBSP_STATE_PROGRESS);
  sim::Chip::current().core().halt("done", "test", 0);
}
}  // namespace

// The reset code writes its two fixed registers, and its first progress codes go to
// the progress register only: the state record's progress word keeps its code.
FW_TEST(UbspReset, TheResetCodeWritesItsFixedRegistersAndLeavesTheStoredProgress) {
  run(chip, [] {
    sim::Core& core = sim::Chip::current().core();
    ubsp_place_code();
    core.place_code(0x0d200000, fixed_registers_probe);
    out_dword(0xfb21d004, 0xfb28);
    out_dword(UBSP_STATE_ADDR + UBSP_STATE_PROGRESS, 0x55);
    out_dword(UBSP_LOW_POWER_FLAG_ADDR, 0);
    core.jump(0xffff0000);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  ASSERT_EQ(chip.halt().message, "done");
  EXPECT_EQ(g_bridge_control, 0x3fcu);
  EXPECT_EQ(g_bridge_config, 5u);
  EXPECT_EQ(g_state_progress, 0x55u);
}

// uBSP mode points the 8 RAM vector entries at the image's own stubs, one word apart,
// and writes nothing past the table.
FW_TEST(UbspReset, UbspModeBuildsExactlyTheEightRamVectors) {
  run(chip, [] {
    out_byte(UBSP_STATE_ADDR + UBSP_STATE_VECTOR_MODE, 2);
    out_dword(UBSP_RAM_VECTORS_ADDR + 32, 0x5a5a5a5a);
    ubsp_set_vector_mode(0);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(in_dword(UBSP_RAM_VECTORS_ADDR + 4 * i), 0xfb289a4cu + 4 * i) << i;
    EXPECT_EQ(in_dword(UBSP_RAM_VECTORS_ADDR + 32), 0x5a5a5a5au);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
}

// Starting the trace writes each of its fixed settings, also over what the unit held.
FW_TEST(UbspTrace, StartWritesEveryFixedSetting) {
  run(chip, [] {
    for (uint32_t r : {0x018u, 0x01cu, 0x020u, 0x024u, 0x200u}) out_dword(0xfc34c000 + r, 0xffffffff);
    EXPECT_EQ(ubsp_trace_start(), 1u);
    EXPECT_EQ(in_dword(0xfc34c000), 0xc4cu & ~(1u << 10));  // main control, its programming bit cleared at the end
    EXPECT_EQ(in_dword(0xfc34c018), 0xa0004u);
    EXPECT_EQ(in_dword(0xfc34c01c), 0u);
    EXPECT_EQ(in_dword(0xfc34c024), 0x3000000u);
    EXPECT_EQ(in_dword(0xfc34c020), 0x37efu);
    EXPECT_EQ(in_dword(0xfc34c200), 0x2cu);
    EXPECT_EQ(in_dword(UBSP_TRACE_ON_ADDR), 1u);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
}

namespace {
struct ExceptionCase {
  sim::Exception kind;
  const char* message;
  uint32_t line;
  uint32_t back;  // from the return address to the faulting instruction
};
// In vector-table order; a data abort's return address is 8 past the instruction,
// every other one's 4.
const ExceptionCase kExceptions[] = {
    {sim::Exception::Undefined, "Undef Abort Exception at %x", 263, 4},
    {sim::Exception::SoftwareInterrupt, "SWI Exception at %x", 271, 4},
    {sim::Exception::PrefetchAbort, "Prefetch Abort Exception at %x", 259, 4},
    {sim::Exception::DataAbort, "Data Abort Exception at %x", 255, 8},
    {sim::Exception::Reserved, "Reserved Exception at %x", 267, 4},
};
const ExceptionCase* g_exception;
constexpr uint32_t kLink = 0xfb281230;
}  // namespace

// In uBSP mode each processor exception enters the image's own stub, which stops with
// its fatal error and the faulting instruction's address.
TEST(UbspVectors, EachExceptionInUbspModeIsFatalWithItsAddress) {
  for (const ExceptionCase& c : kExceptions) {
    SCOPED_TRACE(c.message);
    g_exception = &c;
    sim::testing::run_isolated([](sim::Chip& chip) {
      run(chip, [] {
        out_byte(UBSP_STATE_ADDR + UBSP_STATE_VECTOR_MODE, 1);
        ubsp_set_vector_mode(0);
        sim::Chip::current().core().raise_exception(g_exception->kind, kLink);
      });
      ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
      EXPECT_EQ(chip.halt().message, g_exception->message);
      EXPECT_EQ(chip.halt().file, "ubsp_err");
      EXPECT_EQ(chip.halt().line, g_exception->line);
      EXPECT_EQ(chip.halt().args[0], kLink - g_exception->back);
    });
  }
}

namespace {
void main_image_exception(uint32_t) {}
bool g_own_in_place, g_main_back;
}  // namespace

// uBSP mode puts the image's own exception stubs in place of all five of the main
// image's, and DDR mode puts the main image's back.
FW_TEST(UbspVectors, DdrModePutsTheMainImagesVectorsBack) {
  g_own_in_place = g_main_back = false;
  run(chip, [] {
    sim::Core& core = sim::Chip::current().core();
    for (unsigned k = 0; k < sim::kExceptionKinds; ++k)
      core.set_exception_vector(static_cast<sim::Exception>(k), main_image_exception);
    out_byte(UBSP_STATE_ADDR + UBSP_STATE_VECTOR_MODE, 1);
    ubsp_set_vector_mode(0);
    g_own_in_place = g_main_back = true;
    for (unsigned k = 0; k < sim::kExceptionKinds; ++k)
      g_own_in_place &= core.exception_vector(static_cast<sim::Exception>(k)) != main_image_exception;
    ubsp_set_vector_mode(1);
    for (unsigned k = 0; k < sim::kExceptionKinds; ++k)
      g_main_back &= core.exception_vector(static_cast<sim::Exception>(k)) == main_image_exception;
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
  EXPECT_TRUE(g_own_in_place);
  EXPECT_TRUE(g_main_back);
}

// The trace start's address comparators: comparator 1 on the error path's context save,
// comparator 3 on the main image's context capture, each an ARM-state address (bit 0
// clear) with access type 0x19; with a unit that answers at once, neither of the two
// programming waits runs to its bound.
FW_TEST(UbspTrace, StartSetsTheErrorPathsComparatorsWithoutWaiting) {
  static uint64_t spent;
  static uint32_t address[4], type[4];
  run(chip, [] {
    const uint64_t before = sim::Chip::current().clock().now();
    EXPECT_EQ(ubsp_trace_start(), 1u);
    spent = sim::Chip::current().clock().now() - before;
    for (uint32_t n = 0; n < 4; ++n) {
      address[n] = in_dword(0xfc34c040 + 4 * n);
      type[n] = in_dword(0xfc34c080 + 4 * n);
    }
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
  EXPECT_LT(spent, hw_wait_ticks(HW_WAIT_BOUND_US));
  const auto low = [](uintptr_t p) { return static_cast<uint32_t>(p); };
  if (!(low(reinterpret_cast<uintptr_t>(&ubsp_err_context_save)) & 1u)) {
    EXPECT_EQ(address[1], low(reinterpret_cast<uintptr_t>(&ubsp_err_context_save)));
    EXPECT_EQ(type[1], 0x19u);
  }
  if (!(low(reinterpret_cast<uintptr_t>(&err_capture_context)) & 1u)) {
    EXPECT_EQ(address[3], low(reinterpret_cast<uintptr_t>(&err_capture_context)));
    EXPECT_EQ(type[3], 0x19u);
  }
  EXPECT_EQ(address[2] & 1u, 0u) << "the caller's return address, bit 0 cleared";
  EXPECT_TRUE(type[2] == 0x19u || type[2] == 9u);
  EXPECT_EQ(address[0], 0u);
  EXPECT_EQ(type[0], 0u);
}

// The reset stub of uBSP mode: it records 0x64 and then 0x66 in the reset code's word
// and the progress register, masks IRQs and takes FIQs from then on, and runs the main
// loop (here up to its wait for an interrupt).
FW_TEST(UbspReset, TheOwnResetStubMasksIrqsTakesFiqsAndRunsTheLoop) {
  static std::vector<uint32_t> codes;
  codes.clear();
  chip.memory().reg(sim::kBootProgress).on_write = [](uint32_t, uint32_t) {
    codes.push_back(sim::Chip::current().memory().hw_value(sim::kBootProgress) >> 1 & 0xff);
  };
  run(chip, [] {
    sim::Core& core = sim::Chip::current().core();
    ubsp_place_code();
    out_dword(UBSP_REQUEST_COUNT_ADDR, 0);
    out_byte(UBSP_STATE_ADDR + UBSP_STATE_INITIALISED, 0);
    const uint32_t shared = ubsp_cmem_alloc(48, UBSP_CMEM_ID_PM_TIMERS);
    const uint64_t deadline = ubsp_now() + 19200ull * 10000;  // 10 s away
    out_dword(shared, static_cast<uint32_t>(deadline));
    out_dword(shared + 4, static_cast<uint32_t>(deadline >> 32));
    core.set_psr(sim::kPsrModeSvc | sim::kPsrF);  // FIQs masked, IRQs taken
    codes.clear();
    core.jump(0xfb289a4c);
  });
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle) << chip.halt().message;
  EXPECT_EQ(chip.core().psr() & (sim::kPsrI | sim::kPsrF), sim::kPsrI);
  EXPECT_EQ(chip.memory().read(0xfb28b04c, 4), 0x66u);
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes[0], 0x64u);
  EXPECT_EQ(codes[1], 0x66u);
  EXPECT_EQ(codes[2], 0x67u) << "the main loop's first code";
}
