// The system services' patch windows, the instruction TCM enable and the power
// manager client, on a booted firmware; the restore after a real power collapse.
#include <gtest/gtest.h>

#include <cstring>

#include "bt_services.h"
#include "cache_mmu.h"
#include "chip_bt_patch.h"
#include "chip_io.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_crypto_wake.h"
#include "pfal_sys.h"
#include "rpm_test_support.h"
#include "sleep_test_support.h"

namespace {

uint32_t reg(sim::Chip& chip, uint32_t i) { return chip.memory().hw_value(sim::kBtPatchRegBase + 4 * i); }

}  // namespace

// Window 5 sits in field 1 of R1 and the upper halves of S2 and E2; the shadows
// follow the registers; windows 8 and above are refused.
FW_TEST(PfalSysPatch, WindowFiveWritesFieldOneOfR1AndTheUpperHalvesOfS2AndE2) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static bool free_before, free_after, free_8;
  host.component([] {
    free_before = PFAL_SYS_IsPatchWindowFree(5);
    // Replacement word 3 of the patch RAM, target word 0x10 of the TCM, 10 bytes.
    PFAL_SYS_SetPatchWindow(5, PFAL_SYS_TCM_BASE + 0x40, PFAL_SYS_PATCH_RAM + 12, 10);
    PFAL_SYS_SetPatchWindow(8, PFAL_SYS_TCM_BASE, PFAL_SYS_PATCH_RAM, 4);
    free_after = PFAL_SYS_IsPatchWindowFree(5);
    free_8 = PFAL_SYS_IsPatchWindowFree(8);
  });
  EXPECT_TRUE(free_before);
  EXPECT_FALSE(free_after);
  EXPECT_FALSE(free_8);
  EXPECT_EQ(reg(chip, 0), 0u);
  EXPECT_EQ(reg(chip, 1), 3u << 7);
  EXPECT_EQ(reg(chip, 2 + 2), 0x10u << 16);
  EXPECT_EQ(reg(chip, 6 + 2), (0x10u + 3) << 16);  // 10 bytes take 3 words
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(PFAL_SYS_PatchShadow(i), reg(chip, i)) << i;
  EXPECT_STREQ(PFAL_DBG_GetFaultRecord()->first_file, "PFAL_SYS");
}

// The bump allocator: 0 bytes leave the next address, sizes round to words, the
// request that leaves 0 bytes succeeds and one byte more fails.
FW_TEST(PfalSysPatch, AllocationRoundsToWordsAndStopsExactlyAtTheEnd) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t a[6];
  host.component([] {
    PFAL_SYS_PatchInit();
    a[0] = PFAL_SYS_PatchAlloc(0);
    a[1] = PFAL_SYS_PatchAlloc(0);
    a[2] = PFAL_SYS_PatchAlloc(5);     // takes 8
    a[3] = PFAL_SYS_PatchAlloc(0x1F9);  // 0x1F8 left: one byte too many
    a[4] = PFAL_SYS_PatchAlloc(0x1F8);  // exactly full
    a[5] = PFAL_SYS_PatchAlloc(1);
  });
  EXPECT_EQ(a[0], PFAL_SYS_PATCH_RAM);
  EXPECT_EQ(a[1], PFAL_SYS_PATCH_RAM);
  EXPECT_EQ(a[2], PFAL_SYS_PATCH_RAM);
  EXPECT_EQ(a[3], 0u);
  EXPECT_EQ(a[4], PFAL_SYS_PATCH_RAM + 8);
  EXPECT_EQ(a[5], 0u);
}

// The image's empty table touches nothing; a test table's image is copied into the
// patch RAM with its fix-up relocated, a descriptor with its replacement in place
// takes no RAM, and one outside the patchable region is skipped.
FW_TEST(PfalSysPatch, InstallCopiesRelocatesAndSkips) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t empty_count, count, words[2], next;
  static uint32_t shadows_empty[10];
  static const uint8_t kImage[8] = {0x10, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
  static const PFAL_SYS_PatchDesc kTable[3] = {
      {PFAL_SYS_TCM_BASE + 0x100, 0, 0x80 | 0, 8, 8, kImage},              // relocate word 0
      {PFAL_SYS_TCM_BASE + 0x200, PFAL_SYS_PATCH_RAM + 0x100, 0, 4, 4, nullptr},
      {PFAL_SYS_TCM_BASE + 0x10000, 0, 0, 4, 4, kImage},                    // not patchable
  };
  host.component([] {
    PFAL_SYS_PatchInit();
    empty_count = PFAL_SYS_InstallPatches();
    for (uint32_t i = 0; i < 10; ++i) shadows_empty[i] = PFAL_SYS_PatchShadow(i);
    PFAL_SYS_SetPatchTableForTest(kTable, 3);
    count = PFAL_SYS_InstallPatches();
    PFAL_SYS_SetPatchTableForTest(nullptr, 0);
    words[0] = in_dword(PFAL_SYS_PATCH_RAM);
    words[1] = in_dword(PFAL_SYS_PATCH_RAM + 4);
    next = PFAL_SYS_PatchAlloc(0);
  });
  EXPECT_EQ(empty_count, 0u);
  for (uint32_t v : shadows_empty) EXPECT_EQ(v, 0u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(words[0], PFAL_SYS_PATCH_RAM + 0x10);
  EXPECT_EQ(words[1], 0xDDCCBBAAu);
  EXPECT_EQ(next, PFAL_SYS_PATCH_RAM + 8);  // the skipped descriptor allocated nothing
  EXPECT_EQ(reg(chip, 0), 0u | (0x40u << 7));  // window 0 at word 0, window 1 at word 0x40
  EXPECT_EQ(reg(chip, 2), 0x40u | 0x80u << 16);
  EXPECT_EQ(reg(chip, 6), (0x40u + 2) | (0x80u + 1) << 16);
  EXPECT_EQ(reg(chip, 3), 0u);  // window 2 stayed free
}

// Registered as client 1 with its three callbacks: the init callback's word is
// the boot ROM's Bluetooth record; the enter callback writes at most 20 table
// entries (a 21st would reach the copy at 64), the wake-ahead handle at 82..85 and
// leaves byte 97 to the power manager; without a sleep target it zeroes all 98
// bytes; the exit callback clears the flag when byte 97 is set.
FW_TEST(PfalSysPower, EnterFillsTheStatusRecordAndExitReadsByte97) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint8_t rec[98], zeroed[98], in_memory[98];
  static uint32_t written, written_none, word;
  static uint8_t flag_after, pending_after;
  static const LLM_SleepTarget kTarget = {0x11223344, 0x5566};
  host.component([] {
    LLM_SleepState& s = LLM_sleepState;
    s.count = 25;
    for (uint32_t i = 0; i < 25; ++i) s.table[i] = {static_cast<uint16_t>(0x100 + i), static_cast<uint8_t>(i)};
    for (uint32_t i = 0; i < 18; ++i) s.lm_copy[i] = static_cast<uint8_t>(0xC0 + i);
    s.status = 0x5A;
    s.record = {0x0102, 0x0304, &kTarget, 1};
    pfal_crypto_wake_handle = 0xA1B2C3D4;
    std::memset(rec, 0xEE, sizeof rec);
    written = PFAL_SYS_PowerEnterFill(rec);
    s.record.target = nullptr;
    std::memset(zeroed, 0xEE, sizeof zeroed);
    written_none = PFAL_SYS_PowerEnterFill(zeroed);
    // The exit callback on a record in the low-power image's memory.
    void* context = nullptr;
    PFAL_SYS_PowerInit(&context, nullptr);
    word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
    // The enter callback writes the record there, all but byte 97.
    s.record.target = &kTarget;
    out_byte(word + 97, 0x77);
    PFAL_SYS_PowerEnter(context, nullptr);
    for (uint32_t k = 0; k < 98; ++k) in_memory[k] = in_byte(word + k);
    s.record.flag = 1;
    s.pending_sleep = 1;
    out_byte(word + 97, 1);
    PFAL_SYS_PowerExit(context, nullptr);
    flag_after = s.record.flag;
    pending_after = s.pending_sleep;
  });
  EXPECT_EQ(written, 20u);
  EXPECT_EQ(rec[0], 0xEE);
  EXPECT_EQ(rec[4], 0x00);
  EXPECT_EQ(rec[5], 0x01);
  EXPECT_EQ(rec[4 + 3 * 19], 0x13);
  EXPECT_EQ(rec[6 + 3 * 19], 19);
  for (uint32_t i = 0; i < 18; ++i) EXPECT_EQ(rec[64 + i], 0xC0 + i) << i;
  EXPECT_EQ(rec[82], 0xD4);
  EXPECT_EQ(rec[85], 0xA1);
  EXPECT_EQ(rec[86], 0x5A);
  EXPECT_EQ(rec[87], 0x02);
  EXPECT_EQ(rec[90], 0x03);
  EXPECT_EQ(rec[91], 0x44);
  EXPECT_EQ(rec[94], 0x11);
  EXPECT_EQ(rec[95], 0x66);
  EXPECT_EQ(rec[96], 0x55);
  EXPECT_EQ(rec[97], 0xEE);
  for (uint32_t k = 4; k < 97; ++k) EXPECT_EQ(in_memory[k], rec[k]) << k;
  EXPECT_EQ(in_memory[97], 0x77);
  EXPECT_EQ(written_none, 0u);
  for (uint8_t b : zeroed) EXPECT_EQ(b, 0);
  EXPECT_GE(word, 0xfb280000u);
  EXPECT_LT(word, 0xfb290000u);
  EXPECT_EQ(flag_after, 0);
  EXPECT_EQ(pending_after, 0);
}

// After power collapses the warm boot's Bluetooth wake re-applies the TCM enable
// and the ten window registers from their shadows.
FW_TEST(PfalSysPatch, PowerCollapseLosesTheRegistersAndTheWakeRestoresThem) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t tcm_before;
  sleep_test::component(chip, [] {
    PFAL_SYS_SetPatchWindow(3, PFAL_SYS_TCM_BASE + 0x20, PFAL_SYS_PATCH_RAM + 4, 4);
    PFAL_SYS_SetPatchWindow(6, PFAL_SYS_TCM_BASE + 0x80, PFAL_SYS_PATCH_RAM + 8, 8);
    tcm_before = cp15_read_itcm_region();
    sleep_test::radios_idle();
  });
  uint32_t shadows[10];
  for (uint32_t i = 0; i < 10; ++i) shadows[i] = PFAL_SYS_PatchShadow(i);
  const uint32_t downs = chip.spm().power_downs();
  chip.run_for(19200 * 60);
  ASSERT_GT(chip.spm().power_downs(), downs);
  EXPECT_EQ(tcm_before & 0xFB2C0001u, 0xFB2C0001u);
  EXPECT_EQ(chip.mmu().itcm_region(), tcm_before);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(reg(chip, i), shadows[i]) << i;
  EXPECT_NE(reg(chip, 0), 0u);
  EXPECT_NE(reg(chip, 9), 0u);
}

// Each window has its own 7-bit replacement field (R0 for windows 0-3, R1 for
// 4-7, seven bits apart): setting windows 3, 4 and 6 leaves the others free. The
// patch RAM's last word gives field value 0x7F, its last byte too (the address
// is taken in words).
FW_TEST(PfalSysPatch, EveryWindowHasItsOwnReplacementField) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static bool free_after[8];
  host.component([] {
    PFAL_SYS_SetPatchWindow(3, PFAL_SYS_TCM_BASE + 0x40, PFAL_SYS_PATCH_RAM + 0x1FC, 4);
    PFAL_SYS_SetPatchWindow(4, PFAL_SYS_TCM_BASE + 0x80, PFAL_SYS_PATCH_RAM + 4, 4);
    PFAL_SYS_SetPatchWindow(6, PFAL_SYS_TCM_BASE + 0xC0, PFAL_SYS_PATCH_RAM + 0x1FF, 4);
    for (uint32_t w = 0; w < 8; ++w) free_after[w] = PFAL_SYS_IsPatchWindowFree(w);
  });
  const bool want[8] = {true, true, true, false, false, true, false, true};
  for (uint32_t w = 0; w < 8; ++w) EXPECT_EQ(free_after[w], want[w]) << w;
  EXPECT_EQ(reg(chip, 0), 0x7Fu << 21);
  EXPECT_EQ(reg(chip, 1), 1u | 0x7Fu << 14);
}

// A table set to none installs nothing, whatever count comes with it.
FW_TEST(PfalSysPatch, NoTableInstallsNothing) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t count;
  host.component([] {
    PFAL_SYS_SetPatchTableForTest(nullptr, 3);
    count = PFAL_SYS_InstallPatches();
  });
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(reg(chip, 0), 0u);
}
