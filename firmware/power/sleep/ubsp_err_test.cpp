// The low-power image's fatal path in the booted firmware: the error record, the
// crash save into main memory, the notification of the application processor, the
// crash injection, and the error signal in either mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boot.h"
#include "cache_mmu.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "oru.h"
#include "rpm_test_support.h"
#include "sleep_test_support.h"
#include "smd.h"
#include "ubsp.h"
#include "ubsp_err.h"
#include "ubsp_runtime.h"
#include "ubsp_sleep.h"

namespace {

using sleep_test::component;

constexpr uint32_t kErrRecord = 0xfb28e7c8;

std::string text_at(sim::Chip& chip, uint32_t address, uint32_t max) {
  std::string s;
  for (uint32_t i = 0; i < max; ++i) {
    const char c = static_cast<char>(chip.memory().read(address + i, 1));
    if (!c) break;
    s += c;
  }
  return s;
}

void enter_ubsp_mode() {
  const uint32_t mode = ubsp_cmem_alloc(2, UBSP_CMEM_ID_MODE);
  out_byte(mode + UBSP_MODE_IN_UBSP, 1);
}

// A data abort in uBSP mode: the record holds the message and address, CMEM is saved
// into the image copy and the save area, the outbound point-to-point value gets its
// error bit and the application processor its interrupt (0x20 in 0xFB21C064).
FW_TEST(UbspErr, DataAbortFillsTheRecordSavesCmemAndNotifies) {
  rpm_test::boot(chip);
  static uint32_t outbound;
  component(chip, [] {
    smd_host_intr_disable(6);  // as during a stay: the restore's acknowledgements are the image's
    enter_ubsp_mode();
    const uint32_t smp2p = ubsp_cmem_alloc(8, UBSP_CMEM_ID_SMP2P);
    outbound = in_dword(smp2p + 4);
    out_dword(UBSP_CMEM_BASE + 0x100, 0x600dcafe);  // a word the save must carry
    ubsp_restore_ddr();  // waits on the peer while the kernel still runs
    // The image runs with interrupts masked and address translation off: main memory
    // at its physical addresses.
    oru_int_lock();
    cp15_write_control(cp15_read_control() & ~1u);
    ubsp_exception(0, 0x1008);
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Data Abort Exception at %x");
  EXPECT_EQ(chip.halt().args[0], 0x1000u);
  EXPECT_EQ(chip.halt().line, 255u);
  EXPECT_EQ(text_at(chip, kErrRecord + 0xd8, 40), "Data Abort Exception at %x");
  EXPECT_EQ(text_at(chip, kErrRecord + 0xb0, 40), "ubsp_err");
  EXPECT_EQ(chip.memory().read(kErrRecord + 0xa0, 4), 255u);
  // The image copy in main memory is the CMEM of the moment.
  const uint32_t boot = chip.memory().read(UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_ID_BOOT * 12 + 4, 4);
  const uint32_t offset = chip.memory().read(boot + UBSP_BOOT_RELOC_OFFSET, 4);
  const uint32_t copy = chip.memory().read(boot + UBSP_BOOT_IMAGE_COPY, 4) + offset;  // physical
  EXPECT_EQ(chip.memory().read(copy + 0x100, 4), 0x600dcafeu);
  if (outbound) {
    EXPECT_EQ(chip.memory().read(outbound, 4) & 1, 1u);
  }
  const auto& ipc = chip.outgoing_interrupts();
  ASSERT_FALSE(ipc.empty());
  EXPECT_EQ(ipc.back(), 0x20u);
}

// Crash injection: kind 0 stops the image at its next stay's error set-up; kinds 2
// and 3 do nothing; a word without bit 31 is ignored; an unknown kind is fatal.
FW_TEST(UbspErr, CrashInjectionByKind) {
  struct Case {
    uint32_t word;
    const char* message;  // null: no stop
  };
  static const Case cases[] = {{0x80000002, nullptr}, {0x80000003, nullptr}, {0x00000000, nullptr},
                               {0x80000007, "Unsupported crash type, %d"}, {0x80000000, "uBSP crash injected"}};
  rpm_test::boot(chip);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    static uint32_t word;
    word = c.word;
    component(chip, [] {
      out_dword(ubsp_cmem_alloc(4, UBSP_CMEM_ID_CRASH_INJECT), word);
      ubsp_irq_reset();
      ubsp_err_init();
    });
    if (!c.message) {
      EXPECT_FALSE(chip.core().halted()) << chip.halt().message;
      continue;
    }
    ASSERT_TRUE(chip.core().halted());
    EXPECT_EQ(chip.halt().message, c.message);
    EXPECT_EQ(chip.halt().file, "ubsp_err_inject_crash_handler");
    break;  // the chip has stopped
  }
}

FW_TEST(UbspErr, SignalInUbspModeUsesTheImagesFatalPath) {
  rpm_test::boot(chip);
  component(chip, [] {
    enter_ubsp_mode();
    ubsp_err_signal();
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Signal Raised!(uBSP mode)");
  EXPECT_EQ(chip.halt().line, 293u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(chip.halt().args[i], 0u) << i;
}

FW_TEST(UbspErr, SignalInDdrModeUsesTheMainImagesFatalPath) {
  rpm_test::boot(chip);
  component(chip, [] { boot_ubsp_err_signal(); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Signal Raised!(DDR mode)");
  EXPECT_EQ(chip.halt().line, 289u);
}

}  // namespace
