// The reset handler: the first code of the image, for the cold boot and for the
// return from power collapse. It runs before the MMU is on, so until step 12 every
// image address it uses is its link address plus the relocation offset.
#include "boot.h"
#include "boot_debug.h"
#include "boot_exception.h"
#include "cache_mmu.h"
#include "chip.h"
#include "chip_io.h"
#include "mem_regions.h"
#include "ubsp_layout.h"

// The sleep logs stand above the kernel; an image without them leaves the line out.
__attribute__((weak)) int sleep_log_printf(int log, int nargs, const char* format, ...);

namespace {

constexpr uint32_t kBootStack = 0x0d7b4660;

// Stack tops of the processor modes (bookkeeping on the simulated core).
struct mode_stacks_type {
  uint32_t irq, sys, fiq, abt, und;
};
mode_stacks_type mode_stacks;

void boot_zero_init(uint32_t offset) {
  boot_memzero(0x0d598d5c + offset, 0x21a3f8);
  boot_memzero(0x0d203738 + offset, 0x140);
}

void boot_init_mode_stacks() {
  mode_stacks = {0x0d7b3e60, 0x0d7b5d60, 0x0d7b3560, 0x0d7b4960, 0x0d7b6060};
}

}  // namespace

void boot_reset_handler(void) {
  sim::Core& core = sim::Chip::current().core();
  boot_exception_vectors_init();  // the vector table is part of the image
  out_dword(0xfb100400, 0x3fc);
  boot_progress(0x6, false);
  core.set_psr(sim::kPsrReset);
  boot_progress(0x9, false);

  uint32_t base = in_dword(BOOT_RESET_BASE_REG) << 16;
  boot_progress(0xa, false);
  bool warm = in_dword(BOOT_STATUS_REG) & BOOT_STATUS_WARM;
  uint32_t offset;
  if (warm) {
    offset = in_dword(UBSP_RELOC_OFFSET_ADDR);
  } else {
    offset = base - BOOT_LINK_BASE;
    boot_progress(0xb, false);
    out_dword(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_RELOC_OFFSET + offset, offset);
  }

  boot_progress(0x7, false);
  out_dword(0xfb100414, 5);
  do {
    boot_progress(0x8, false);
    if (in_dword(BOOT_DEBUG_HOLD_REG) != BOOT_DEBUG_HOLD_MAGIC) break;
    core.consume(sim::Clock::kTicksPerSecond / 100000);  // a debugger holds the boot here
  } while (true);

  uint32_t sp = kBootStack + offset;
  boot_progress(0xc, false);
  out_dword(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_STACK_POINTER + offset, sp);
  boot_progress(0xd, false);

  cp15_write_control((cp15_read_control() & ~0x200u) | 0x1102u);
  boot_progress(0xe, false);
  cp15_write_ttbr((VMM_L1_TABLE + offset) | 0x19);

  if (!warm) {
    boot_zero_init(offset);
    vmm_boot_map(offset);
    boot_progress(0xf, false);
  }
  boot_progress(0x10, false);
  cp15_write_fault_address(0);
  cp15_write_fault_status(0, 0);
  cp15_write_process_ids(0, 0);
  cp15_write_domain_access(0x10004001);
  cp15_write_control(cp15_read_control() & ~CP15_CTRL_ICACHE);
  cp15_caches_inval();
  cache_tlb_inval_all();

  boot_init_mode_stacks();

  // The MB that holds the running code is mapped onto itself while the MMU comes
  // on, so the next instruction is found at its physical address.
  uint32_t code_mb = (BOOT_LINK_BASE + offset) >> 20;
  uint32_t entry_addr = VMM_L1_TABLE + offset + code_mb * 4;
  uint32_t old_entry = in_dword(entry_addr);
  out_dword(entry_addr, (code_mb << 20) | 0xc0e);
  boot_progress(0x12, false);
  cp15_write_control(cp15_read_control() | 0x3007);
  // From here on addresses are virtual; the table is at its link address.
  out_dword(VMM_L1_TABLE + code_mb * 4, old_entry);
  cache_dcache_clean_region(VMM_L1_TABLE + code_mb * 4, 4);
  cp15_tlb_inval_entry(code_mb << 20);
  boot_progress(0x13, false);

  if (sleep_log_printf) sleep_log_printf(2, 0, "enter reset handler");

  boot_progress(0x14, false);
  boot_init(offset, in_dword(BOOT_STATUS_REG));
  boot_progress(0x15, false);
  boot_runtime_start();
}
