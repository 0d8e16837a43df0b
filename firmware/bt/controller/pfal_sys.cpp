// The instruction TCM enable, the code patch windows and the power manager client.
#include "pfal_sys.h"

#include <cstring>

#include "bt_dbg.h"
#include "bt_services.h"
#include "cache_mmu.h"
#include "chip_io.h"
#include "kvt_pm_timer.h"
#include "pfal_coex.h"
#include "pfal_crypto_wake.h"
#include "ubsp.h"

namespace {

// The ten registers are consecutive words: two R from offset 0, four S from 0x08 and four E from
// 0x18. RestorePatchWindows relies on this to reach register i at 4 * i.
constexpr uint32_t kRegR0 = PFAL_SYS_PATCH_REGS;
constexpr uint32_t kRegS0 = PFAL_SYS_PATCH_REGS + 0x08;
constexpr uint32_t kRegE0 = PFAL_SYS_PATCH_REGS + 0x18;
constexpr uint32_t kRegCount = 10;
constexpr uint32_t kTcmEnable = PFAL_SYS_TCM_BASE | 1u;

// Shadows in register order: R0, R1, S0..S3, E0..E3.
uint32_t g_shadow[kRegCount];
// Stays word aligned, because PatchAlloc advances it in whole words.
uint32_t g_patch_next = PFAL_SYS_PATCH_RAM;

// The image carries no patches; a test may install its own table.
const PFAL_SYS_PatchDesc* g_table = nullptr;
// Zero whenever g_table is null, so InstallPatches can loop without a null check.
uint32_t g_table_count = 0;

// ORs bits into a window register and copies the register to its shadow.
void or_register(uint32_t index, uint32_t address, uint32_t bits) {
  // Several windows share one register, so the new bits are merged with those of the neighbours.
  // The shadow is read back from the hardware rather than computed.
  out_dword(address, in_dword(address) | bits);
  g_shadow[index] = in_dword(address);
}

// Extracts a window's 7-bit field from the R shadows, four fields to a register: window 5 is bits
// 7..13 of R1. The caller checks the range of the window.
uint32_t replacement_field(uint32_t window) {
  return (g_shadow[window / 4] >> (7 * (window % 4))) & 0x7F;
}

// The relocated word may sit at any byte offset of the replacement.
void relocate(uint32_t address, uint32_t by) {
  // The word is assembled and stored bytewise in little-endian order, so no aligned access is
  // needed. With a replacement at 0xFB2D0000, an image word of 0x10 becomes 0xFB2D0010.
  uint32_t w = 0;
  for (uint32_t i = 0; i < 4; ++i) w |= uint32_t{in_byte(address + i)} << (8 * i);
  w += by;
  for (uint32_t i = 0; i < 4; ++i) out_byte(address + i, static_cast<uint8_t>(w >> (8 * i)));
}

// The context is a 32-bit chip address carried in a pointer. It is accessed through in_byte and
// out_byte and must not be dereferenced on the host.
uint32_t chip_address(const void* context) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
}

}  // namespace

uint32_t PFAL_SYS_EnableTcm(void) {
  cp15_write_itcm_region(cp15_read_itcm_region() | kTcmEnable);
  return 1;
}

void PFAL_SYS_PatchInit(void) {
  g_patch_next = PFAL_SYS_PATCH_RAM;
  for (uint32_t i = 2; i < kRegCount; ++i) g_shadow[i] = 0;
}

uint32_t PFAL_SYS_PatchShadow(uint32_t i) { return i < kRegCount ? g_shadow[i] : 0; }

void PFAL_SYS_SetPatchTableForTest(const PFAL_SYS_PatchDesc* table, uint32_t count) {
  g_table = table;
  g_table_count = table ? count : 0;
}

// The range test comes first because replacement_field indexes the shadows without a check of its
// own.
bool PFAL_SYS_IsPatchWindowFree(uint32_t window) {
  return window < PFAL_SYS_PATCH_WINDOWS && replacement_field(window) == 0;
}

// One unsigned comparison checks both ends: an address below the base wraps to a huge offset and
// fails, as does base + 0x10000.
bool PFAL_SYS_IsPatchable(uint32_t address) { return address - PFAL_SYS_TCM_BASE < PFAL_SYS_TCM_PATCHABLE; }

uint32_t PFAL_SYS_PatchAlloc(uint32_t n) {
  // Comparing against the space left avoids overflow in next + n. That space is a multiple of
  // four, so rounding n up cannot pass the end: with 8 bytes left, n = 5 takes all 8.
  if (PFAL_SYS_PATCH_RAM_END - g_patch_next < n) return 0;
  const uint32_t at = g_patch_next;
  g_patch_next += (n + 3) & ~3u;
  return at;
}

// The word indexes are offsets from the patch RAM and from the TCM; adding
// 0x04D30000 and 0x04D40000 modulo 2^32 subtracts the two bases.
void PFAL_SYS_SetPatchWindow(uint32_t window, uint32_t target, uint32_t replacement, uint32_t length) {
  if (window >= PFAL_SYS_PATCH_WINDOWS) return PFAL_DBG_Fault("PFAL_SYS", __LINE__);
  // Seven bits index the 128 words of the 512-byte patch RAM.
  const uint32_t r = ((replacement + 0x04D30000u) >> 2) & 0x7F;
  or_register(window / 4, kRegR0 + 4 * (window / 4), r << (7 * (window % 4)));
  const uint32_t s = ((target + 0x04D40000u) >> 2) & 0xFFFF;
  // The end index is exclusive and a partial word counts as whole: target offset 0x40 with 10
  // bytes gives start 0x10 and end 0x13.
  const uint32_t e = (s + (length + 3) / 4) & 0xFFFF;
  // Each S and E register serves two windows, the odd one in the upper half: window 5 uses the
  // upper halves of S2 and E2.
  const uint32_t shift = 16 * (window & 1);
  const uint32_t pair = window / 2;
  or_register(2 + pair, kRegS0 + 4 * pair, s << shift);
  or_register(6 + pair, kRegE0 + 4 * pair, e << shift);
}

// A descriptor's table index is also its window number, so a skipped descriptor leaves its window
// unused. The result counts the descriptors visited, including skipped ones.
uint32_t PFAL_SYS_InstallPatches(void) {
  uint32_t i = 0;
  for (; i < g_table_count; ++i) {
    const PFAL_SYS_PatchDesc& d = g_table[i];
    uint32_t r = d.replacement;
    if (r == 0 && PFAL_SYS_IsPatchWindowFree(i) && PFAL_SYS_IsPatchable(d.target)) {
      const uint32_t at = PFAL_SYS_PatchAlloc(d.image_length);
      // A full patch RAM skips just this descriptor; a later one with a smaller image may still
      // fit.
      if (at == 0) continue;
      for (uint32_t k = 0; d.image && k < d.image_length; ++k) out_byte(at + k, d.image[k]);
      r = at;
    }
    if (r == 0) continue;
    // The fix-up also applies to a replacement already in place, and is done before the window is
    // set so that the window opens on finished words.
    if (d.fixup & 0x80) relocate(r + (d.fixup & 63u), r);
    PFAL_SYS_SetPatchWindow(i, d.target, r, d.window_length);
  }
  return i;
}

void PFAL_SYS_RestoreCoex(void) { PFAL_COEX_RestoreHw(); }

// Writes the shadows outright instead of merging bits, so the result does not depend on what the
// registers held before.
void PFAL_SYS_RestorePatchWindows(void) {
  for (uint32_t i = 0; i < kRegCount; ++i) out_dword(kRegR0 + 4 * i, g_shadow[i]);
}

// --- Power manager client ---------------------------------------------------------

namespace {
// Registration passes this object's address, so it has static storage and outlives the call.
pm_ubsp_client_cb g_client;
}  // namespace

uint32_t PFAL_SYS_BootRomService(uint32_t size, uint32_t id) { return ubsp_cmem_alloc(size, id); }

int PFAL_SYS_RegisterPowerClient(void) {
  g_client = {PFAL_SYS_PowerInit, nullptr, PFAL_SYS_PowerEnter, nullptr, PFAL_SYS_PowerExit, nullptr};
  pm_register_ubsp_client(1, &g_client);
  return 0;
}

void PFAL_SYS_PowerInit(void** word, void*) {
  if (!word) return;
  *word = reinterpret_cast<void*>(uintptr_t{PFAL_SYS_BootRomService(PFAL_SYS_STATUS_BYTES, 5)});
}

// Fills the record in little-endian byte order and leaves bytes 0..3, unused table entries and
// byte 97 as the caller had them. Without a sleep target it clears the whole record, byte 97
// included.
uint32_t PFAL_SYS_PowerEnterFill(uint8_t* record) {
  if (!record) return 0;
  const LLM_SleepState& lm = LLM_sleepState;
  if (!lm.record.target) {
    std::memset(record, 0, PFAL_SYS_STATUS_BYTES);
    return 0;
  }
  // Twenty entries fill bytes 4..63; the link-manager copy follows at 64.
  const uint32_t n = lm.count < PFAL_SYS_STATUS_TABLE_MAX ? lm.count : PFAL_SYS_STATUS_TABLE_MAX;
  for (uint32_t i = 0; i < n; ++i) {
    record[4 + 3 * i] = static_cast<uint8_t>(lm.table[i].value);
    record[5 + 3 * i] = static_cast<uint8_t>(lm.table[i].value >> 8);
    record[6 + 3 * i] = lm.table[i].byte;
  }
  std::memcpy(record + 64, lm.lm_copy, sizeof lm.lm_copy);
  const uint32_t handle = PFAL_CRYPTO_WakeTimerHandle();
  for (uint32_t k = 0; k < 4; ++k) record[82 + k] = static_cast<uint8_t>(handle >> (8 * k));
  record[86] = lm.status;
  record[87] = static_cast<uint8_t>(lm.record.first);
  record[88] = static_cast<uint8_t>(lm.record.first >> 8);
  record[89] = static_cast<uint8_t>(lm.record.second);
  record[90] = static_cast<uint8_t>(lm.record.second >> 8);
  for (uint32_t k = 0; k < 4; ++k) record[91 + k] = static_cast<uint8_t>(lm.record.target->word >> (8 * k));
  record[95] = static_cast<uint8_t>(lm.record.target->half);
  record[96] = static_cast<uint8_t>(lm.record.target->half >> 8);
  return n;
}

// The record lies in the low-power image's memory: filled in a local copy, then
// written out; byte 97 belongs to the power manager and is left alone.
void PFAL_SYS_PowerEnter(void* context, void*) {
  const uint32_t at = chip_address(context);
  if (!at) return PFAL_DBG_Fault("PFAL_SYS", __LINE__);
  uint8_t record[PFAL_SYS_STATUS_BYTES];
  // Reading the record first lets the bytes that the fill skips go back unchanged.
  for (uint32_t k = 0; k < PFAL_SYS_STATUS_BYTES; ++k) record[k] = in_byte(at + k);
  // Repeats the test PowerEnterFill makes, since its result of 0 could also mean an empty table.
  // It decides whether byte 97 is written too.
  const bool zeroed = !LLM_sleepState.record.target;
  (void)PFAL_SYS_PowerEnterFill(record);
  const uint32_t last = zeroed ? PFAL_SYS_STATUS_BYTES : PFAL_SYS_STATUS_BYTES - 1;
  for (uint32_t k = 0; k < last; ++k) out_byte(at + k, record[k]);
}

void PFAL_SYS_PowerExit(void* context, void* arg) {
  const uint32_t at = chip_address(context);
  // Byte 97 is consulted just for the flag; the pending sleep is cleared and the wake check runs
  // whatever it holds, even with a null context.
  if (at && in_byte(at + 97) != 0) LLM_sleepState.record.flag = 0;
  LLM_sleepState.pending_sleep = 0;
  PFAL_CRYPTO_WakeTimerExpired(arg);
}
