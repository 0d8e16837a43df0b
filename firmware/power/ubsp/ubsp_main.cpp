// The low-power image's RAM vector table and program-trace unit, as the main
// image uses them.
#include <cstdint>

#include "chip_io.h"
#include "err.h"
#include "pending_stubs.h"
#include "ubsp.h"

namespace {

constexpr uint32_t kOwnStubs = 0xfb289a4c;  // the image's exception stubs
constexpr uint32_t kMainVectors = 0x0d200000;

// Program-trace unit.
constexpr uint32_t kEtm = 0xfc34c000;
constexpr uint32_t kEtmControl = kEtm + 0x000;
constexpr uint32_t kEtmStatus = kEtm + 0x010;
constexpr uint32_t kEtmLock = kEtm + 0xfb0;
constexpr uint32_t kUnlock = 0xc5acce55;  // the architecture's lock-access key
constexpr uint32_t kProgramming = 1u << 10;

uint32_t low_word(const void* code) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code));
}

void etm_program_begin() {
  out_dword(kEtmLock, kUnlock);
  out_dword_masked(kEtmControl, kProgramming, kProgramming);
  while (!(in_dword(kEtmStatus) & 2u)) {
  }
}

void etm_program_end() {
  out_dword_masked(kEtmControl, kProgramming, 0);
  while (in_dword(kEtmStatus) & 2u) {
  }
  out_dword(kEtmLock, 0);
}

void etm_comparator(uint32_t n, uint32_t address) {
  bool thumb = address & 1u;
  out_dword(kEtm + 0x040 + 4 * n, address & ~1u);
  out_dword(kEtm + 0x080 + 4 * n, thumb ? 9u : 0x19u);
}

}  // namespace

void ubsp_set_vector_mode(uint32_t mode) {
  uint32_t mode_byte = UBSP_STATE_ADDR + UBSP_STATE_VECTOR_MODE;
  if (in_byte(mode_byte) == mode) return;
  out_byte(mode_byte, static_cast<uint8_t>(mode));
  if (mode == 0) {
    for (uint32_t i = 0; i < 8; ++i) out_dword(UBSP_RAM_VECTORS_ADDR + 4 * i, kOwnStubs + 4 * i);
    return;
  }
  // The processor leaves reset with translation off: the reset entry is the main
  // image's physical address; the other exceptions arrive with the MMU on.
  uint32_t boot = UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_ID_BOOT * UBSP_CMEM_ENTRY_SIZE;
  uint32_t reloc = in_byte(boot)
                       ? in_dword(in_dword(boot + UBSP_CMEM_ENTRY_ADDRESS) + UBSP_BOOT_RELOC_OFFSET)
                       : 0;
  out_dword(UBSP_RAM_VECTORS_ADDR, kMainVectors + reloc);
  for (uint32_t i = 1; i < 8; ++i) out_dword(UBSP_RAM_VECTORS_ADDR + 4 * i, kMainVectors + 4 * i);
}

uint32_t ubsp_trace_start(void) {
  etm_program_begin();
  out_dword(kEtmControl, 0xc4c | kProgramming);
  out_dword(kEtm + 0x018, 0xa0004);
  etm_comparator(2, low_word(__builtin_return_address(0)));
  etm_comparator(3, low_word(reinterpret_cast<const void*>(&err_capture_context)));
  etm_comparator(1, low_word(reinterpret_cast<const void*>(&ubsp_err_context_save)));
  out_dword(kEtm + 0x01c, 0);
  out_dword(kEtm + 0x024, 0x3000000);
  out_dword(kEtm + 0x020, 0x37ef);
  out_dword(kEtm + 0x200, 0x2c);
  etm_program_end();
  out_dword(UBSP_TRACE_ON_ADDR, 1);
  return 1;
}

uint32_t ubsp_trace_stop(void) {
  etm_program_begin();
  out_dword(kEtm + 0x020, 0x77ef);
  etm_program_end();
  out_dword(UBSP_TRACE_ON_ADDR, 0);
  return 0;
}

void ubsp_trace_resume(void) {
  if (in_dword(UBSP_TRACE_ON_ADDR)) ubsp_trace_start();
}
