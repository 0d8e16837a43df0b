// Heaps laid over memory that their owner supplies. Every block carries an 8-byte
// header with a 16-bit guard keyed by per-heap random magics, every free block a
// footer; heaps of 128 KB and more find free blocks through 32 size bins, smaller
// ones by a next-fit walk that merges free neighbours lazily. Any inconsistency is
// a fatal error naming the failed condition (or, with an assertion hook that
// answers non-zero, makes the operation give up).
#ifndef FIRMWARE_KERNEL_MEMHEAP_H
#define FIRMWARE_KERNEL_MEMHEAP_H

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kMinChunkSize = 16;
constexpr uint32_t sizeBlockHeader = 8;
constexpr int MAX_HEAP_INIT = 31;
constexpr uint32_t MEM_HEAP_BINS_THRESHOLD = 0x20000;
constexpr uint32_t MEM_HEAP_FLAG_BINS = 2;
constexpr int MEM_HEAP_NUM_BINS = 32;

// In front of every block, used or free.
struct mem_block_header_type {
  uint16_t header_guard;
  uint8_t extra;  // used block: padding between the caller's size and the block end
  uint8_t flags;  // low 4 bits free_flag, high 4 bits last_flag
  uint32_t forw_offset;  // whole block in bytes, header included
};
static_assert(sizeof(mem_block_header_type) == 8, "block header is 8 bytes");

// A free block adds the link to the next free block of its size bin. The link is
// kept as a 32-bit block reference (0 at a list's end).
struct freeBlockList {
  mem_block_header_type header;
  uint32_t nextPtr;
};
static_assert(sizeof(freeBlockList) == 12, "free block header is 12 bytes");

struct mem_heap_type;
typedef void (*mem_allocator_failed_proc_type)(mem_heap_type* heap_ptr, size_t size);
typedef void (*mem_lock_fnc_type)(mem_heap_type* heap_ptr);
typedef int (*mem_heap_assert_hook_type)(const char* condition);

struct mem_bin_type {
  freeBlockList* head;
  freeBlockList* tail;  // the largest block of the bin
  uint16_t next_nonempty;  // lowest non-empty bin at or above this one
  uint32_t count;
};

struct mem_heap_type {
  uint32_t magic_num;  // 0 when not initialised
  mem_block_header_type* first_block;
  mem_block_header_type* next_block;  // rover of the next-fit search
  uint32_t total_blocks;
  uint32_t total_bytes;
  uint32_t used_bytes;  // sizes the callers asked for and still hold
  uint32_t max_used;
  uint32_t max_request;
  mem_allocator_failed_proc_type fail_fnc_ptr;
  mem_lock_fnc_type lock_fnc_ptr;
  mem_lock_fnc_type free_fnc_ptr;
  void* heap_lock;  // the default lock's critical section
  mem_bin_type bins[MEM_HEAP_NUM_BINS];
  uint32_t heap_flags;
  uint16_t magic_num_free;
  uint16_t magic_num_used;
  uint16_t magic_num_index;
};

struct mem_heap_totals_type {
  uint32_t total_physical_bytes;
  uint32_t current_block_count;
  uint32_t used_blocks;
  uint32_t header_bytes;
  uint32_t used_bytes;
  uint32_t free_bytes;
  uint32_t wasted_bytes;
  uint32_t largest_free_block;
  uint32_t max_logical_used;
  uint32_t max_logical_request;
};

struct mem_heap_block_iterator_type {
  mem_heap_type* mAllocator;
  mem_block_header_type* mBlock;  // NULL before the first step
};

void mem_init_heap(mem_heap_type* heap_ptr, void* heap_mem_ptr, unsigned long heap_mem_size,
                   mem_allocator_failed_proc_type fail_fnc_ptr);
void mem_deinit_heap(mem_heap_type* heap_ptr);
void* mem_malloc(mem_heap_type* heap_ptr, size_t size);
void* mem_calloc(mem_heap_type* heap_ptr, size_t elt_count, size_t elt_size);
void* mem_realloc(mem_heap_type* heap_ptr, void* ptr, size_t size);
void mem_free(mem_heap_type* heap_ptr, void* ptr);

unsigned long mem_get_block_logical_size(const mem_block_header_type* block);
void mem_heap_get_totals(mem_heap_type* heap_ptr, mem_heap_totals_type* totals);
void mem_heap_get_freeblock_info(mem_heap_type* heap_ptr, unsigned int num_blocks,
                                 unsigned int* buf);
unsigned long mem_heap_get_chunk_size(void);

void mem_heap_block_iterator_init(mem_heap_block_iterator_type* it, mem_heap_type* heap_ptr);
void mem_heap_block_iterator_reset(mem_heap_block_iterator_type* it);
// Copies the next block's header; with fMergeFree a free block's copy includes the
// free blocks right behind it. 1 while a block was produced, 0 at the end.
int mem_heap_get_next_block(mem_heap_block_iterator_type* it, mem_block_header_type* out,
                            int fMergeFree);

int mem_heap_set_int_lock(mem_heap_type* heap_ptr);
int mem_heap_set_task_lock(mem_heap_type* heap_ptr);
void mem_heap_use_task_lock(mem_heap_type* heap_ptr);
int mem_heap_set_noop_lock(mem_heap_type* heap_ptr);
int mem_heap_set_nolock(mem_heap_type* heap_ptr);
int mem_heap_callable_by_isr(mem_heap_type* heap_ptr);

// Lock functions of the task lock and the interrupt lock.
void mem_heap_lock(mem_heap_type* heap_ptr);
void mem_heap_unlock(mem_heap_type* heap_ptr);
void mem_heap_int_lock(mem_heap_type* heap_ptr);
void mem_heap_int_unlock(mem_heap_type* heap_ptr);

void mem_heap_set_assert_hook(mem_heap_assert_hook_type hook);
void mem_heap_clear_assert_hook(void);

void mem_heap_free_error_log(void);
void mem_malloc_failed_log(mem_heap_type* heap_ptr, size_t size);

#endif
