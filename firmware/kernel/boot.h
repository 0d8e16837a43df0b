// Boot entry and start of the run time: the reset handler, the boot
// initialisation, the memory map, the check of the low-power image in CMEM and
// the image's main.
#pragma once

#include <cstdint>

#include "boot_crash_debug.h"

namespace sim {
struct CoreContext;
}

// Registers.
constexpr uint32_t BOOT_RESET_BASE_REG = 0xfb21d004;
constexpr uint32_t BOOT_STATUS_REG = 0xfb21c004;  // bit 0: warm boot
constexpr uint32_t BOOT_STATUS_WARM = 0x1;
constexpr uint32_t BOOT_PROGRESS_REG = 0xfb21c088;  // code in bits 8:1
constexpr uint32_t BOOT_DEBUG_HOLD_REG = 0xfe805940;
constexpr uint32_t BOOT_DEBUG_HOLD_MAGIC = 0x92357984;
constexpr uint32_t BOOT_COUNTER_LOW = 0xfb212000;
constexpr uint32_t BOOT_COUNTER_HIGH = 0xfb212004;

// Boot constants (link addresses).
constexpr uint32_t BOOT_LINK_BASE = 0x0d200000;
constexpr uint32_t BOOT_CMEM_BASE = 0xfb280000;
constexpr uint32_t BOOT_UBSP_RO_END = 0xfb28a6ff;
constexpr uint32_t BOOT_UBSP_RW_BASE = 0xfb28b000;
constexpr uint32_t BOOT_UBSP_ZI_BASE = 0xfb28c080;
constexpr uint32_t BOOT_UBSP_ZI_SIZE = 0x3250;
constexpr uint32_t BOOT_UBSP_LINK = 0x0d881000;  // the image's copy of the low-power image
constexpr uint32_t BOOT_UBSP_SIZE = 0xb9e4;
constexpr uint32_t BOOT_IMAGE_END = 0x0d7c0000;
constexpr uint32_t BOOT_HEAP_PHYS = 0x0d7c1000;
constexpr uint32_t BOOT_HEAP_SIZE = 0xc0000;  // 768 KB
constexpr uint32_t BOOT_SAVE_AREA = 0x0d21b000;
constexpr uint32_t BOOT_RESET_BASE_CMEM = 0xfb28;
// Tries of the random heap mapping before the boot gives up.
constexpr uint32_t BOOT_HEAP_MAP_TRIES = 64;
constexpr uint32_t BOOT_WARM_INIT_MAX = 10;

// CMEM check state in the boot area's zero-initialised data (0x140 bytes at
// 0xd203738, zeroed at every cold boot): ring of 25 sums, its index, the
// first-sum flag, the timestamp index, and the start and end timestamp rings.
constexpr uint32_t BOOT_CMEM_STATE = 0x0d203738;
constexpr uint32_t BOOT_CMEM_RING = 0x00;  // 25 x u32
constexpr uint32_t BOOT_CMEM_RING_SIZE = 25;
constexpr uint32_t BOOT_CMEM_INDEX = 0x64;
constexpr uint32_t BOOT_CMEM_HAVE_FIRST = 0x68;
constexpr uint32_t BOOT_CMEM_TS_INDEX = 0x6c;
constexpr uint32_t BOOT_CMEM_TS_START = 0x70;  // 10 x u64
constexpr uint32_t BOOT_CMEM_TS_END = 0xc0;    // 10 x u64
constexpr uint32_t BOOT_CMEM_TS_RING = 10;

// One region of the memory map; a table ends with a null name, size 0 is skipped.
struct boot_mem_region {
  const char* name;
  uint32_t size_kb;
  uint32_t page_size;
  uint32_t paddr;
  uint32_t vaddr;
  uint32_t attributes;  // access permission << 8 | cache attribute
};


[[noreturn]] void boot_reset_handler(void);
void boot_init(uint32_t offset, uint32_t boot_status);

// Service entries of the low-power image that the boot calls (on the chip, at
// fixed CMEM addresses): the shared-record allocator, the stack guard, the
// vector-table mode and the trace unit's resume. The image installs them before
// reset; a boot without them stops on a fatal error.
struct boot_ubsp_entries_type {
  void (*cmem_init)(uint32_t size);
  uint32_t (*cmem_alloc)(uint32_t size, uint32_t id);
  void (*stack_protect_init)(void);
  void (*set_vector_mode)(uint32_t mode);
  void (*trace_resume)(void);
  void (*err_signal)(void);  // the run-time library's abort; does not return
};
void boot_install_ubsp_entries(const boot_ubsp_entries_type* entries);
// The run-time library's abort through the low-power image's error signal.
[[noreturn]] void boot_ubsp_err_signal(void);
void boot_register_warm_init(void (*fn)(void));
uint32_t boot_cmem_check(uint32_t* out_index);
uint32_t boot_cmem_checksum(uint32_t start, uint32_t end);
uint32_t boot_get_reloc_offset(void);
void boot_timestamp(uint32_t record_address);
void boot_copy_words(uint32_t dst, uint32_t src, uint32_t bytes);
void boot_memzero(uint32_t dst, uint32_t bytes);
void boot_mem_map_init(uint32_t offset);
// One view of the heap at a random virtual address above base; fatal after
// BOOT_HEAP_MAP_TRIES failed tries. Returns the virtual address.
uint32_t boot_map_heap_view(const char* name, uint32_t attributes, uint32_t base, uint32_t offset);
// Virtual address of the cached heap view, set by boot_mem_map_init.
extern uint32_t boot_heap_vaddr;
// Writes a progress code to the register, and to the debug record when asked.
void boot_progress(uint32_t code, bool debug_record);

// Boot clock set-up: locks the subsystem PLL and moves the CPU to 240 MHz.
void clock_boot_init(void);

// The image's main, called by the run-time start; never returns.
[[noreturn]] void boot_main(void);
[[noreturn]] void boot_runtime_start(void);

// The context that the power-collapse code saved; the warm boot resumes it.
extern sim::CoreContext* boot_saved_context;
