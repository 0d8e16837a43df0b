/*
 * Turns a raw memory range into one heap and forwards the sys_ allocation calls to it.
 * sys_heap_init clears the heap, lets sys_heap_setup lay out a single free block with its bins and
 * guard, then creates the lock and switches the heap to task locking. The allocation calls need
 * all of that done first. When an allocation fails, the heap calls back into sys_heap_fail_record,
 * which shares its counter and records with readers through the globals.
 */
#include "sys_heap.h"

#include <string.h>

#include "chip.h"
#include "memheap_internal.h"
#include "memheap_os.h"
#include "msg_const.h"

mem_heap_type sys_mem_heap;
sys_heap_state_type sys_heap_state;
sys_heap_failure_type sys_heap_failure[SYS_HEAP_FAILURE_RECORDS];

namespace {

const char kFile[] = "sys_heap";

// The heap's critical section lives outside the heap memory.
oru_crit_sect_type g_sys_heap_lock;

constexpr uint8_t kFreeAndLast = 0x11;  // free_flag 1 in the low nibble, last_flag 1 in the high

// Without its heap the firmware cannot run: the processor stays where it is for good.
[[noreturn]] void SpinInPlace() {
  sim::Chip::current().core().halt("sys_heap_init: no heap memory", kFile, __LINE__);
}

}  // namespace

void sys_heap_setup(void* start, uint32_t size) {
  mem_heap_type* heap = &sys_mem_heap;
  const uintptr_t raw = reinterpret_cast<uintptr_t>(start);
  // Rounds the start up and the size down to whole chunks. With 16-byte chunks, a start ending in
  // 3 and 65536 bytes, 13 bytes are skipped and 65523 becomes 65520.
  const uintptr_t first = (raw + kMinChunkSize - 1) & ~uintptr_t{kMinChunkSize - 1};
  const uint32_t skipped = static_cast<uint32_t>(first - raw);
  heap->first_block = reinterpret_cast<mem_block_header_type*>(first);
  heap->next_block = heap->first_block;
  // A range no longer than the skipped part gives 0 instead of wrapping to a huge size.
  heap->total_bytes = size > skipped ? (size - skipped) & ~(kMinChunkSize - 1) : 0;
  heap->total_blocks = 1;
  heap->used_bytes = 0;
  heap->max_used = 0;
  heap->max_request = 0;
  heap->fail_fnc_ptr = sys_heap_fail_record;
  heap->heap_lock = &g_sys_heap_lock;
  heap->heap_flags = MEM_HEAP_FLAG_BINS;

  freeBlockList* blk = reinterpret_cast<freeBlockList*>(heap->first_block);
  memset(blk, 0, sizeof *blk);
  blk->header.flags = kFreeAndLast;
  // The only block spans the whole heap, so its forward offset is the heap's size.
  blk->header.forw_offset = heap->total_bytes;
  blk->header.extra = 0;
  blk->nextPtr = 0;

  memheap_take_slot(heap, kFile);
  memheap_setup_bins(heap);
  memheap_guard_and_footer(heap, heap->first_block);
}

void sys_heap_init(void* start, void* end) {
  memset(&sys_mem_heap, 0, sizeof sys_mem_heap);
  // Checked before init_state changes, so a stop here leaves it at 0.
  if (start == nullptr || end == start) SpinInPlace();
  sys_heap_state.init_state = 1;
  sys_heap_setup(start, static_cast<uint32_t>(static_cast<uint8_t*>(end) -
                                              static_cast<uint8_t*>(start)));
  const int ret_value = memheap_os_lock_init(&g_sys_heap_lock);
  if (ret_value == OSAL_SUCCESS) {
    sys_heap_state.init_state = 2;
  } else {
    // Without the lock init_state stays at 1, which is how a reader can tell this case from a
    // finished setup.
    MSG_SEND_1(kFile, MSG_LEGACY_HIGH, " Failed:osal_init_crit_sect ret_value = %d ", ret_value);
  }
  mem_heap_use_task_lock(&sys_mem_heap);
}

void sys_heap_fail_record(mem_heap_type* heap_ptr, size_t size) {
  if (sys_heap_state.failure_count < SYS_HEAP_FAILURE_RECORDS) {
    // The count before this failure is the slot: 0, then 1, then no more records.
    sys_heap_failure_type* rec = &sys_heap_failure[sys_heap_state.failure_count];
    rec->heap_ptr = heap_ptr;
    rec->size = static_cast<uint32_t>(size);
    mem_heap_get_totals(heap_ptr, &rec->totals);
    mem_heap_get_freeblock_info(heap_ptr, SYS_HEAP_FAILURE_BLOCKS, rec->largest_free);
  }
  // Raised before the message, so the first failure is logged as number 1.
  ++sys_heap_state.failure_count;
  MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "KWAR heap failed to allocate %d bytes (failure %d)", size,
             sys_heap_state.failure_count);
}

extern "C" {

void* sys_malloc(size_t size) { return mem_malloc(&sys_mem_heap, size); }

void* sys_calloc(size_t elt_count, size_t elt_size) {
  return mem_calloc(&sys_mem_heap, elt_count, elt_size);
}

void* sys_realloc(void* ptr, size_t size) { return mem_realloc(&sys_mem_heap, ptr, size); }

void sys_free(void* ptr) { mem_free(&sys_mem_heap, ptr); }

}  // extern "C"
