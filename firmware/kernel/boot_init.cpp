// Boot initialisation: the warm path back into the saved context, and the cold
// path that copies the low-power image into CMEM, builds the memory map, starts
// the system heap and the boot-time drivers and checks the low-power image.
#include <cstring>

#include "boot.h"
#include "boot_debug.h"
#include "chip.h"
#include "chip_io.h"
#include "chip_ram_fill.h"
#include "dalsys.h"
#include "dog.h"
#include "err.h"
#include "mem_regions.h"
#include "sys_heap.h"
#include "ubsp_layout.h"

sim::CoreContext* boot_saved_context;

namespace {

void (*warm_init_table[BOOT_WARM_INIT_MAX])(void);
uint32_t warm_init_count;
uint32_t cached_reloc_offset;
bool reloc_offset_known;
const boot_ubsp_entries_type* ubsp_entries;

const boot_ubsp_entries_type& Ubsp() {
  if (!ubsp_entries) ERR_FATAL_FILE("boot_init", "no low-power image entries", 0, 0, 0);
  return *ubsp_entries;
}

void boot_ubsp_shared_init(uint32_t offset) {
  boot_memzero(UBSP_ZI_BASE, UBSP_ZI_SIZE);
  Ubsp().cmem_init(0x600);
  uint32_t record = Ubsp().cmem_alloc(UBSP_BOOT_RECORD_SIZE, UBSP_CMEM_ID_BOOT);
  out_dword(record + UBSP_BOOT_RELOC_OFFSET, offset);
  out_dword(record + UBSP_BOOT_IMAGE_COPY, BOOT_UBSP_LINK);
  out_dword(record + UBSP_BOOT_SAVE_AREA, BOOT_SAVE_AREA);
  out_dword(UBSP_RELOC_OFFSET_ADDR, offset);
}

void boot_set_warm_flag() { out_dword_masked(BOOT_STATUS_REG, BOOT_STATUS_WARM, BOOT_STATUS_WARM); }

// Back into the context that the power-collapse code saved; on the simulated
// core that context is a suspended coroutine, and this reset's own one ends.
[[noreturn]] void boot_resume_saved_context() {
  out_dword_masked(0xfb20c000, 1, 1);
  boot_progress(0x17, true);
  sim::Core& core = sim::Chip::current().core();
  if (!boot_saved_context) ERR_FATAL_FILE("boot_init", "no context to resume", 0, 0, 0);
  sim::CoreContext* resume = boot_saved_context;
  boot_saved_context = nullptr;
  core.context_retire(core.running());
  core.switch_to(resume);
  __builtin_unreachable();
}

}  // namespace

void boot_install_ubsp_entries(const boot_ubsp_entries_type* entries) { ubsp_entries = entries; }

void boot_ubsp_err_signal(void) {
  if (ubsp_entries && ubsp_entries->err_signal) ubsp_entries->err_signal();
  ERR_FATAL_FILE("boot_init", "no low-power image entries", 0, 0, 0);
}

void boot_progress(uint32_t code, bool debug_record) {
  out_dword_masked(BOOT_PROGRESS_REG, 0x1fe, code << 1);
  if (debug_record) out_dword(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_PROGRESS, code);
}

void boot_register_warm_init(void (*fn)(void)) {
  // The table has ten slots; an eleventh registration is refused.
  if (warm_init_count >= BOOT_WARM_INIT_MAX)
    ERR_FATAL_FILE("boot_init", "Too many warm boot init functions: %d", warm_init_count + 1, 0, 0);
  warm_init_table[warm_init_count++] = fn;
}

uint32_t boot_get_reloc_offset(void) {
  if (!reloc_offset_known) {
    cached_reloc_offset = (in_dword(BOOT_RESET_BASE_REG) << 16) - BOOT_LINK_BASE;
    reloc_offset_known = true;
  }
  return cached_reloc_offset;
}

void boot_timestamp(uint32_t record_address) {
  uint32_t hi, lo;
  do {
    hi = in_dword(BOOT_COUNTER_HIGH);
    lo = in_dword(BOOT_COUNTER_LOW);
  } while (in_dword(BOOT_COUNTER_HIGH) != hi);
  out_dword(record_address, lo);
  out_dword(record_address + 4, hi);
}

void boot_copy_words(uint32_t dst, uint32_t src, uint32_t bytes) {
  uint32_t words = bytes / 4;
  if (((dst | src) & 3) == 0 && words) {
    // Both ranges are plain memory: one copy of the mapped words.
    void* to = chip_to_host(dst, 4 * words);
    const void* from = to ? chip_to_host(src, 4 * words) : nullptr;
    if (!from) return;  // the access fault is recorded
    std::memmove(to, from, 4 * size_t{words});
  } else {
    for (uint32_t i = 0; i < words; ++i) out_dword(dst + 4 * i, in_dword(src + 4 * i));
  }
  for (uint32_t i = words * 4; i < bytes; ++i) out_byte(dst + i, in_byte(src + i));
}

void boot_memzero(uint32_t dst, uint32_t bytes) {
  uint32_t i = 0;
  if ((dst & 3) == 0 && bytes >= 32) {
    // The 32-byte blocks are plain memory: one bulk fill.
    i = bytes & ~31u;
    chip_zero(dst, i);
  }
  for (; i < bytes; ++i) out_byte(dst + i, 0);
}

void boot_init(uint32_t offset, uint32_t boot_status) {
  boot_progress(0x24, true);
  if (boot_status & BOOT_STATUS_WARM) {
    Ubsp().trace_resume();
    uint32_t index;
    boot_cmem_check(&index);
    for (uint32_t i = 0; i < BOOT_WARM_INIT_MAX && warm_init_table[i]; ++i) warm_init_table[i]();
    uint32_t count = BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_WARM_BOOT_COUNT;
    out_dword(count, in_dword(count) + 1);
    boot_resume_saved_context();
  }
  boot_progress(0x25, true);
  boot_copy_words(BOOT_CMEM_BASE, BOOT_UBSP_LINK, BOOT_UBSP_SIZE);
  boot_progress(0x26, true);
  vmm_init(offset);
  boot_progress(0x27, true);
  boot_mem_map_init(offset);
  boot_progress(0x2d, true);
  uint8_t* heap_host = static_cast<uint8_t*>(chip_to_host(boot_heap_vaddr, BOOT_HEAP_SIZE));
  sys_heap_init(heap_host, heap_host + BOOT_HEAP_SIZE - 1);
  boot_ubsp_shared_init(offset);
  boot_progress(0x32, true);
  DALSYS_InitMod(nullptr);
  boot_progress(0x2e, true);
  Ubsp().stack_protect_init();
  boot_progress(0x2f, true);
  boot_set_warm_flag();
  boot_progress(0x30, true);
  clock_boot_init();
  boot_progress(0x33, true);
  uint32_t index;
  boot_cmem_check(&index);
  boot_progress(0x34, false);
  uint32_t v = in_dword(0xfb21b034) & 0x800f3ff3u;
  out_dword(0xfb21b034, v & ~0x7ff0a00cu);
  out_dword(0xfb21c130, (in_dword(0xfb21c130) & 0xff) | 1);
  boot_progress(0x35, true);
  out_dword(0xfc401880, 0x13198);
  out_dword(0xfb21b1e0, 0x11);
  out_dword(0xfb21c08c, (in_dword(0xfb21c08c) & 0x1f0000u) | 2);
  boot_progress(0x36, true);
  dog_hw_start();
  boot_progress(0x37, true);
  boot_reset_req_init();
  boot_bus_error_init();
  boot_debug_diag_init();
  Ubsp().set_vector_mode(1);
  // The load offset is read from the reset base, which from here on names the
  // warm-boot entry in CMEM instead of the image's load address: latch it first.
  boot_get_reloc_offset();
  out_dword(BOOT_RESET_BASE_REG, BOOT_RESET_BASE_CMEM);
}
