// The system heap: the one heap behind the firmware's ordinary allocation calls.
// It is a mem_heap_type over the memory the run-time start reserves for it, with
// size bins whatever its size, its critical section outside the heap memory and a
// failure callback that keeps a record of the first two allocation failures.
//
// The firmware's entry points carry the sys_ prefix so that they never replace
// the host process's allocator; firmware sources reach them under the standard
// names through fw_malloc.h.
#ifndef FIRMWARE_KERNEL_SYS_HEAP_H
#define FIRMWARE_KERNEL_SYS_HEAP_H

#include <stddef.h>
#include <stdint.h>

#include "memheap.h"

constexpr int SYS_HEAP_FAILURE_RECORDS = 2;
constexpr int SYS_HEAP_FAILURE_BLOCKS = 64;

struct sys_heap_failure_type {
  mem_heap_type* heap_ptr;
  uint32_t size;
  mem_heap_totals_type totals;
  uint32_t largest_free[SYS_HEAP_FAILURE_BLOCKS];
};

// init_state: 0 not set up, 1 being set up or its lock could not be made, 2 ready.
// failure_count counts every failed allocation, recorded or not.
struct sys_heap_state_type {
  uint32_t init_state;
  uint32_t failure_count;
};

extern mem_heap_type sys_mem_heap;
extern sys_heap_state_type sys_heap_state;
extern sys_heap_failure_type sys_heap_failure[SYS_HEAP_FAILURE_RECORDS];

// Sets the heap up over [start, end) once, before any task runs. An empty range
// stops the processor for good.
void sys_heap_init(void* start, void* end);
void sys_heap_setup(void* start, uint32_t size);
// The heap's failure callback (mem_malloc calls it after a first failed attempt).
void sys_heap_fail_record(mem_heap_type* heap_ptr, size_t size);

extern "C" {
void* sys_malloc(size_t size);
void* sys_calloc(size_t elt_count, size_t elt_size);
void* sys_realloc(void* ptr, size_t size);
void sys_free(void* ptr);
}

#endif
