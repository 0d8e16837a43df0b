/*
 * Manages a caller-supplied memory region as a chain of blocks laid end to end, each starting with
 * a header that holds its size, flags, padding count and a guard derived from random magics. Small
 * heaps are searched next-fit from a rover. Heaps at or above a size threshold keep their free
 * blocks in 32 size-sorted bins. Allocation takes a free block and splits off the surplus; freeing
 * merges with free neighbours on both sides, the one in front being found through a footer at its
 * end. Module state shared by all heaps holds the magics, the hooks and the log of null frees. A
 * heap must go through mem_init_heap or the shared set-up helpers first, and each operation that
 * changes the chain does so between the heap's own lock and unlock functions.
 */
#include "memheap.h"

#include <string.h>

#include "err.h"
#include "memheap_internal.h"
#include "msg_const.h"

// The kernel services the heap stands on: its default lock, the interrupt lock,
// the interrupt-mode test, the current task and the random magics.
#include "memheap_os.h"

namespace {

const char kFile[] = "memheap";

// The flags byte is split into two nibbles: the low one marks a free block, the high one marks the
// last block of the heap. Each setter rewrites its own nibble and keeps the other.
constexpr uint8_t kFreeFlag = 0x01;
constexpr uint8_t kLastFlag = 0x10;
constexpr uint32_t kFreeRingSize = 20;

// Upper bounds of bins 0 to 30; bin 31 holds everything larger.
const uint32_t kBinBounds[MEM_HEAP_NUM_BINS - 1] = {
    16,   32,   48,   80,   96,    128,   144,   192,   224,   256,   288,
    336,  384,  512,  592,  768,   1024,  1536,  2048,  3072,  4096,  6144,
    8192, 12288, 16384, 24576, 32768, 49152, 65536, 98304, 131072};

// One instance serves all heaps, so the null-free ring, the interrupt state and the assert hook
// are common to them.
struct ModuleState {
  uint16_t heaps_alive = 0;
  mem_heap_assert_hook_type assert_hook = nullptr;
  mem_allocator_failed_proc_type alloc_fail_hook = nullptr;  // none installed here
  // Next ring slot to write. It wraps at kFreeRingSize, so the ring holds the latest entries while
  // free_null_count keeps the running total.
  uint32_t free_null_pos = 0;
  uint32_t free_null_count = 0;
  void* free_null_tasks[kFreeRingSize] = {};
  uint32_t int_state = 0;
  // A heap is accepted only while its own magic equals the entry at its slot here.
  uint32_t magic_num[MAX_HEAP_INIT] = {};
  // Used as a stack: entries from index heaps_alive upwards are the slot numbers still free.
  uint16_t free_slots[MAX_HEAP_INIT];
  // Fills the stack with 0, 1, 2 and so on. It has to run before the first heap is set up, since
  // zeroed memory would give every heap slot 0.
  ModuleState() {
    for (int i = 0; i < MAX_HEAP_INIT; ++i) free_slots[i] = static_cast<uint16_t>(i);
  }
};
ModuleState g_mem;

// --- Header fields and guards ----------------------------------------------------

uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }
// Tests the whole low nibble, although SetFree writes only bit 0 of it.
bool IsFree(const mem_block_header_type* b) { return (b->flags & 0x0F) != 0; }
bool IsLast(const mem_block_header_type* b) { return (b->flags & 0xF0) != 0; }
void SetFree(mem_block_header_type* b, bool on) {
  b->flags = static_cast<uint8_t>((b->flags & 0xF0) | (on ? kFreeFlag : 0));
}
void SetLast(mem_block_header_type* b, bool on) {
  b->flags = static_cast<uint8_t>((b->flags & 0x0F) | (on ? kLastFlag : 0));
}
// The cast relies on the header being the first member of freeBlockList, so both views of a block
// share one address.
freeBlockList* AsFree(mem_block_header_type* b) { return reinterpret_cast<freeBlockList*>(b); }
mem_block_header_type* AsHeader(freeBlockList* f) { return &f->header; }

// Folds padding, flags and both halves of the size into 16 bits. With extra 4, flags 0 and size
// 0x20 the result is 0x0004 ^ 0x0020 = 0x0024. Changing one of these fields makes the stored guard
// stale until it is written again.
uint16_t UsedXor(const mem_block_header_type* b) {
  uint16_t h1 = static_cast<uint16_t>(b->extra | (b->flags << 8));
  return static_cast<uint16_t>(h1 ^ (b->forw_offset & 0xFFFF) ^ (b->forw_offset >> 16));
}
// A free block's guard also covers its list link, so relinking a block needs a new guard even when
// its size stays the same.
uint16_t FreeXor(const freeBlockList* f) {
  return static_cast<uint16_t>(UsedXor(&f->header) ^ (f->nextPtr & 0xFFFF) ^ (f->nextPtr >> 16));
}
// Call after the last change to flags, extra or forw_offset; the used and free guards use
// different magics, so a block that changes state must be guarded anew.
void GuardUsed(mem_heap_type* heap, mem_block_header_type* b) {
  b->header_guard = static_cast<uint16_t>(UsedXor(b) ^ heap->magic_num_used);
}
void GuardFree(mem_heap_type* heap, freeBlockList* f) {
  f->header.header_guard = static_cast<uint16_t>(FreeXor(f) ^ heap->magic_num_free);
}
// Non-zero when the header does not check out.
bool IntegrityBadUsed(uint16_t magic, const mem_block_header_type* b) {
  return static_cast<uint16_t>(b->header_guard ^ UsedXor(b)) != magic;
}
bool IntegrityBadFree(uint16_t magic, const freeBlockList* f) {
  return static_cast<uint16_t>(f->header.header_guard ^ FreeXor(f)) != magic;
}
// The free flag is itself part of the guarded data and decides here which of the two magics
// applies.
bool IntegrityBad(const mem_heap_type* heap, mem_block_header_type* b) {
  return IsFree(b) ? IntegrityBadFree(heap->magic_num_free, AsFree(b))
                   : IntegrityBadUsed(heap->magic_num_used, b);
}

// One past the last byte of the chain; total_bytes excludes the lock record and the alignment loss
// in front of first_block.
uint8_t* HeapEnd(const mem_heap_type* heap) {
  return reinterpret_cast<uint8_t*>(heap->first_block) + heap->total_bytes;
}
bool BoundaryOk(const mem_heap_type* heap, const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return b >= reinterpret_cast<const uint8_t*>(heap->first_block) && b < HeapEnd(heap);
}
// A size equal to the distance to the heap's end is accepted, because that is what the last block
// has. The comparison is done in 64 bits so neither side is cut short.
bool ForwOffsetOk(const mem_heap_type* heap, const mem_block_header_type* b) {
  return static_cast<uint64_t>(b->forw_offset) <=
         static_cast<uint64_t>(HeapEnd(heap) - reinterpret_cast<const uint8_t*>(b));
}

// Free-list links are 32-bit: the block's offset in the heap plus one chunk, so 0
// stays the list's end.
uint32_t EncodeLink(const mem_heap_type* heap, const freeBlockList* f) {
  if (f == nullptr) return 0;
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(f) -
                               reinterpret_cast<const uint8_t*>(heap->first_block)) +
         kMinChunkSize;
}
// Undoes EncodeLink without a range check; the list walks test the result with BoundaryOk.
freeBlockList* DecodeLink(const mem_heap_type* heap, uint32_t link) {
  if (link == 0) return nullptr;
  return reinterpret_cast<freeBlockList*>(reinterpret_cast<uint8_t*>(heap->first_block) +
                                          (link - kMinChunkSize));
}

// Lets mem_free step back from a block to the free one in front of it. The last four bytes hold
// the size and the four before them the heap's magic. A block of the smallest size carries no
// magic, and mem_free accepts that size without one.
void WriteFooter(mem_heap_type* heap, mem_block_header_type* b) {
  uint8_t* end = Bytes(b) + b->forw_offset;
  uint32_t size = b->forw_offset;
  if (size > kMinChunkSize) memcpy(end - 8, &heap->magic_num, 4);
  memcpy(end - 4, &size, 4);
}
// Finds the footer through forw_offset, so it must run before the block's size changes.
void ClearFooter(mem_block_header_type* b) { memset(Bytes(b) + b->forw_offset - 8, 0, 8); }
// Wipes the full free record, link included, so a header swallowed by a merge no longer looks like
// a block.
void ClearHeader(mem_block_header_type* b) { memset(b, 0, sizeof(freeBlockList)); }

bool UsesBins(const mem_heap_type* heap) { return (heap->heap_flags & MEM_HEAP_FLAG_BINS) != 0; }

// Bounds are inclusive: 80 bytes falls in bin 3, 96 in bin 4, 100 in bin 5, and anything above
// 131072 in bin 31.
int BinIndex(uint32_t size) {
  for (int i = 0; i < MEM_HEAP_NUM_BINS - 1; ++i) {
    if (size <= kBinBounds[i]) return i;
  }
  return MEM_HEAP_NUM_BINS - 1;
}

// A null lock function means the heap runs without locking. Unlock treats its own pointer the same
// way, which is why the two are set as a pair.
void Lock(mem_heap_type* heap) {
  if (heap->lock_fnc_ptr != nullptr) heap->lock_fnc_ptr(heap);
}
void Unlock(mem_heap_type* heap) {
  if (heap->free_fnc_ptr != nullptr) heap->free_fnc_ptr(heap);
}

// The index is tested first so that a damaged heap record cannot read beyond the table.
bool MagicOk(const mem_heap_type* heap) {
  return heap->magic_num_index < MAX_HEAP_INIT &&
         heap->magic_num == g_mem.magic_num[heap->magic_num_index];
}

}  // namespace

// A failed check: the hook may make the operation give up (true); otherwise the
// firmware stops with the condition's text.
#define HEAP_CHECK(cond, text, ...)                                                      \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      if (g_mem.assert_hook != nullptr && g_mem.assert_hook(text) != 0) {                \
        __VA_ARGS__;                                                                     \
      }                                                                                  \
      ERR_FATAL_FILE(kFile, "In task 0x%x, Assertion " text " failed", memheap_os_task(), \
                     0, 0);                                                              \
    }                                                                                    \
  } while (0)

namespace {

// --- Size bins ---------------------------------------------------------------------

// Inserts a free block before the first block of its bin that is at least as
// large; false when a check made the operation give up.
bool BinInsert(mem_heap_type* heap, freeBlockList* blk) {
  const int b = BinIndex(blk->header.forw_offset);
  mem_bin_type* bin = &heap->bins[b];
  if (bin->head == nullptr) {
    blk->nextPtr = 0;
    bin->head = bin->tail = blk;
    bin->count = 1;
    // next_nonempty names the first bin at or above this one that has blocks. A bin that was empty
    // becomes that answer for itself and for the empty bins below it, down to the next filled one.
    // With bins 3 and 9 filled, a first block in bin 6 updates bins 6, 5 and 4 and stops at 3.
    for (int i = b; i >= 0; --i) {
      if (i < b && heap->bins[i].head != nullptr) break;
      heap->bins[i].next_nonempty = static_cast<uint16_t>(b);
    }
    GuardFree(heap, blk);
    return true;
  }
  freeBlockList* prev = nullptr;
  freeBlockList* cur = bin->head;
  while (cur != nullptr && cur->header.forw_offset < blk->header.forw_offset) {
    HEAP_CHECK(BoundaryOk(heap, cur), "BOUNDARY_CHECK((mem_block_header_type*)(temp->nextPtr), heap_ptr)",
               return false);
    prev = cur;
    cur = DecodeLink(heap, cur->nextPtr);
  }
  // The new block is linked and guarded before its predecessor points to it, so the list never
  // leads to a half-written record.
  blk->nextPtr = EncodeLink(heap, cur);
  GuardFree(heap, blk);
  if (prev != nullptr) {
    // The predecessor is verified before its link is changed; a fresh guard over a damaged header
    // would hide the damage.
    HEAP_CHECK(!IntegrityBadFree(heap->magic_num_free, prev),
               "!INTEGRITY_CHECK_ON_FREE_HEADER(heap_ptr->magic_num_free, pblk)", return false);
    prev->nextPtr = EncodeLink(heap, blk);
    GuardFree(heap, prev);
  } else {
    bin->head = blk;
  }
  // The tail must stay the largest block, because BinTakeSize judges the whole bin by it.
  if (cur == nullptr) bin->tail = blk;
  bin->count++;
  return true;
}

// Expects prev to be the block directly before blk in bin b, or null when blk is the head. The
// guard of blk is not refreshed although its link is cleared; callers either absorb the block or
// guard it again.
void Unlink(mem_heap_type* heap, int b, freeBlockList* prev, freeBlockList* blk) {
  mem_bin_type* bin = &heap->bins[b];
  freeBlockList* next = DecodeLink(heap, blk->nextPtr);
  if (prev != nullptr) {
    prev->nextPtr = blk->nextPtr;
    GuardFree(heap, prev);
  } else {
    bin->head = next;
  }
  // When blk was the only entry, prev is null and the tail becomes null together with the head.
  if (bin->tail == blk) bin->tail = prev;
  bin->count--;
  if (bin->head == nullptr) {
    // The bin has just run empty, so bins that pointed to it take over the answer of the bin
    // above. Bin 31 has none above and keeps its own number, which the search recognises by the
    // empty head.
    const uint16_t above =
        b == MEM_HEAP_NUM_BINS - 1 ? static_cast<uint16_t>(b) : heap->bins[b + 1].next_nonempty;
    for (int i = b; i >= 0; --i) {
      if (heap->bins[i].next_nonempty == b) heap->bins[i].next_nonempty = above;
    }
  }
  blk->nextPtr = 0;
}

// Takes the smallest fitting block of the first bin that can hold size bytes.
freeBlockList* BinTakeSize(mem_heap_type* heap, uint32_t size, bool* gave_up) {
  // The entry may name an empty bin or one below the request's own when nothing larger is free;
  // the head test and the size walk then end in null.
  int b = heap->bins[BinIndex(size)].next_nonempty;
  if (heap->bins[b].head == nullptr) return nullptr;
  freeBlockList* tail = heap->bins[b].tail;
  // The action assigns true to gave_up and then returns null through the comma operator. That lets
  // callers tell a failed check from a plain lack of memory, which also returns null.
  HEAP_CHECK(!IntegrityBadFree(heap->magic_num_free, tail),
             "!INTEGRITY_CHECK_ON_FREE_HEADER(heap_ptr->magic_num_free, pblk)",
             return *gave_up = true, nullptr);
  // Only a bin whose range includes the request can hold blocks that are too small. A request of
  // 128 bytes maps to bin 5; if the largest block there is 112, the search goes on at the first
  // filled bin from 6 upwards.
  if (tail->header.forw_offset < size && b < MEM_HEAP_NUM_BINS - 1) {
    b = heap->bins[b + 1].next_nonempty;
  }
  freeBlockList* prev = nullptr;
  freeBlockList* cur = heap->bins[b].head;
  // The list is in ascending order, so the first block that is large enough is also the tightest
  // fit.
  while (cur != nullptr && cur->header.forw_offset < size) {
    prev = cur;
    cur = DecodeLink(heap, cur->nextPtr);
    HEAP_CHECK(cur == nullptr || BoundaryOk(heap, cur),
               "BOUNDARY_CHECK((mem_block_header_type*)(temp->nextPtr), heap_ptr)",
               return *gave_up = true, nullptr);
  }
  if (cur == nullptr) return nullptr;
  HEAP_CHECK(!IntegrityBadFree(heap->magic_num_free, cur),
             "!INTEGRITY_CHECK_ON_FREE_HEADER(heap_ptr->magic_num_free, pblk)",
             return *gave_up = true, nullptr);
  Unlink(heap, b, prev, cur);
  return cur;
}

// Removes a given free block from its bin.
bool BinRemove(mem_heap_type* heap, freeBlockList* blk) {
  const int b = BinIndex(blk->header.forw_offset);
  freeBlockList* prev = nullptr;
  freeBlockList* cur = heap->bins[b].head;
  while (cur != nullptr && cur != blk) {
    prev = cur;
    cur = DecodeLink(heap, cur->nextPtr);
    HEAP_CHECK(cur == nullptr || BoundaryOk(heap, cur),
               "BOUNDARY_CHECK((mem_block_header_type*)(temp->nextPtr), heap_ptr)", return false);
  }
  // Reaching the end of the list means the header says free but the bin does not know the block.
  HEAP_CHECK(cur != nullptr, "0", return false);
  Unlink(heap, b, prev, cur);
  return true;
}

// --- Walking ------------------------------------------------------------------------

// The block after b (the first block after the last), checked.
mem_block_header_type* NextBlock(mem_heap_type* heap, mem_block_header_type* block_ptr,
                                 bool* gave_up) {
  HEAP_CHECK(block_ptr != NULL, "block_ptr != NULL", return *gave_up = true, nullptr);
  HEAP_CHECK(heap != NULL, "heap_ptr != NULL", return *gave_up = true, nullptr);
  // The size is checked for zero, range and chunk multiple before it is used to form the next
  // address. The guard of block_ptr itself is not tested here, only that of the block returned.
  HEAP_CHECK(block_ptr->forw_offset != 0, "block_ptr->forw_offset != 0",
             return *gave_up = true, nullptr);
  HEAP_CHECK(ForwOffsetOk(heap, block_ptr), "FRD_OFFSET_CHECK(block_ptr, heap_ptr)",
             return *gave_up = true, nullptr);
  HEAP_CHECK(!((block_ptr->forw_offset) % kMinChunkSize),
             "!((block_ptr->forw_offset)%kMinChunkSize)", return *gave_up = true, nullptr);
  mem_block_header_type* next =
      IsLast(block_ptr) ? heap->first_block
                        : reinterpret_cast<mem_block_header_type*>(Bytes(block_ptr) +
                                                                   block_ptr->forw_offset);
  if (IsFree(next)) {
    HEAP_CHECK(!IntegrityBadFree(heap->magic_num_free, AsFree(next)),
               "!INTEGRITY_CHECK_ON_FREE_HEADER(heap_ptr->magic_num_free, pblk)",
               return *gave_up = true, nullptr);
  } else {
    HEAP_CHECK(!IntegrityBadUsed(heap->magic_num_used, next),
               "!INTEGRITY_CHECK_ON_USED_HEADER(heap_ptr->magic_num_used, pblk)",
               return *gave_up = true, nullptr);
  }
  return next;
}

// Absorbs the free block directly behind b into b.
void Absorb(mem_block_header_type* b, mem_block_header_type* follower) {
  b->forw_offset += follower->forw_offset;
  SetLast(b, IsLast(follower));
  ClearHeader(follower);
}

// Next-fit search from the rover, merging free neighbours on the way.
mem_block_header_type* FindFreeBlock(mem_heap_type* heap, uint32_t size, bool* gave_up) {
  HEAP_CHECK(!IntegrityBad(heap, heap->next_block),
             "!INTEGRITY_CHECK_ON_FREE_HEADER(heap_ptr->magic_num_free, pblk)",
             return *gave_up = true, nullptr);
  // The block count is taken once at the start, so the search ends after at most one step per
  // block even though merging lowers total_blocks.
  for (uint32_t i = 0, n = heap->total_blocks; i < n; ++i) {
    mem_block_header_type* rover = heap->next_block;
    HEAP_CHECK(heap->next_block->forw_offset > 0, "heap_ptr->next_block->forw_offset > 0",
               return *gave_up = true, nullptr);
    mem_block_header_type* following = NextBlock(heap, rover, gave_up);
    if (*gave_up) return nullptr;
    HEAP_CHECK(following->forw_offset > 0, "followingBlock->forw_offset > 0",
               return *gave_up = true, nullptr);
    if (IsFree(rover)) {
      bool merged = false;
      // Merging stops as soon as the request fits. For 96 bytes, a free run of 32, 48 and 32 grows
      // to 80 and then 112, and the caller splits the surplus off again. The address comparison
      // keeps the last block from merging with the first one after the wrap.
      while (rover->forw_offset < size && IsFree(following) && following > rover) {
        Absorb(rover, following);
        heap->total_blocks--;
        merged = true;
        // Guard before stepping on: if the rover is the first block and has just become the last,
        // NextBlock returns the rover itself and checks this guard.
        GuardFree(heap, AsFree(rover));
        following = NextBlock(heap, rover, gave_up);
        if (*gave_up) return nullptr;
      }
      // One footer after the loop is enough, as only the final end of the merged block matters.
      if (merged) WriteFooter(heap, rover);
      if (rover->forw_offset >= size) return rover;
    }
    heap->next_block = following;
  }
  return nullptr;
}

// Turns the heap back into one free block covering everything.
void ResetToOneBlock(mem_heap_type* heap) {
  mem_block_header_type* first = heap->first_block;
  memset(first, 0, sizeof(freeBlockList));
  first->forw_offset = heap->total_bytes;
  SetFree(first, true);
  SetLast(first, true);
  heap->next_block = first;
  heap->total_blocks = 1;
  if (UsesBins(heap)) {
    // Old bin entries point to blocks that no longer exist, so the bins are emptied before the
    // single block is inserted.
    memset(heap->bins, 0, sizeof heap->bins);
    memheap_setup_bins(heap);
  }
  GuardFree(heap, AsFree(first));
  WriteFooter(heap, first);
}

// Splits the block at `keep` bytes; the rest becomes a free block that takes over
// the last flag. False when a check made the operation give up.
bool SplitOff(mem_heap_type* heap, mem_block_header_type* b, uint32_t keep) {
  mem_block_header_type* rest = reinterpret_cast<mem_block_header_type*>(Bytes(b) + keep);
  memset(rest, 0, sizeof(freeBlockList));
  // The rest takes its size and last flag from b before both are overwritten below.
  rest->forw_offset = b->forw_offset - keep;
  SetFree(rest, true);
  SetLast(rest, IsLast(b));
  SetLast(b, false);
  b->forw_offset = keep;
  heap->total_blocks++;
  GuardFree(heap, AsFree(rest));
  if (UsesBins(heap) && !BinInsert(heap, AsFree(rest))) return false;
  WriteFooter(heap, rest);
  return true;
}

// Call after used_bytes has been updated; both peaks only ever rise here.
void NoteUsage(mem_heap_type* heap, uint32_t size) {
  if (heap->used_bytes > heap->max_used) heap->max_used = heap->used_bytes;
  if (size > heap->max_request) heap->max_request = size;
}

// Adds the header and rounds up to a chunk multiple, which needs kMinChunkSize to be a power of
// two. Given an 8-byte header and 16-byte chunks, 20 bytes become 20 + 8 + 15 = 43, rounded down
// to 32.
uint32_t NeededBlockSize(size_t size) {
  return static_cast<uint32_t>((size + sizeBlockHeader + kMinChunkSize - 1) & ~size_t{kMinChunkSize - 1});
}

// In interrupt mode a heap may be used only if it has no lock function or the interrupt lock; a
// task lock could have to wait.
bool IsrRuleOk(mem_heap_type* heap) {
  return !memheap_os_in_irq() || mem_heap_callable_by_isr(heap);
}

// One allocation attempt under the lock.
void* TryAllocate(mem_heap_type* heap, size_t size, uint32_t needed) {
  Lock(heap);
  HEAP_CHECK(MagicOk(heap), "heap_ptr->magic_num == magic_num[heap_ptr->magic_num_index]",
             Unlock(heap); return nullptr);
  bool gave_up = false;
  mem_block_header_type* blk;
  if (UsesBins(heap)) {
    freeBlockList* f = BinTakeSize(heap, needed, &gave_up);
    blk = f ? AsHeader(f) : nullptr;
  } else {
    blk = FindFreeBlock(heap, needed, &gave_up);
  }
  if (gave_up || blk == nullptr) {
    Unlock(heap);
    return nullptr;
  }
  HEAP_CHECK(blk->forw_offset > 0, "freeBlock->forw_offset > 0", Unlock(heap); return nullptr);
  if (blk->forw_offset > needed && !SplitOff(heap, blk, needed)) {
    Unlock(heap);
    return nullptr;
  }
  SetFree(blk, false);
  // Records the padding so that the requested size can be recovered later. For 20 bytes in a
  // 32-byte block with an 8-byte header that is 4.
  blk->extra = static_cast<uint8_t>(needed - size - sizeBlockHeader);
  if (UsesBins(heap)) {
    // A binned heap does not search from the rover, so it only has to name a real block. Without
    // bins it moves past the new block, so the next search starts behind it.
    heap->next_block = blk;
  } else {
    heap->next_block = IsLast(blk) ? heap->first_block
                                   : reinterpret_cast<mem_block_header_type*>(Bytes(blk) + needed);
  }
  // Counts the bytes asked for, without header and padding; mem_free subtracts the same figure.
  heap->used_bytes += static_cast<uint32_t>(size);
  HEAP_CHECK(heap->total_bytes >= heap->used_bytes, "heap_ptr->total_bytes >= heap_ptr->used_bytes",
             Unlock(heap); return nullptr);
  NoteUsage(heap, static_cast<uint32_t>(size));
  // Removes the free block's footer, which would otherwise remain in the caller's memory and could
  // be read as a footer when the block behind is freed.
  memset(Bytes(blk) + blk->forw_offset - 8, 0, 8);
  // Comes last because flags, extra, size and last flag are all covered by the guard.
  GuardUsed(heap, blk);
  Unlock(heap);
  return Bytes(blk) + sizeBlockHeader;
}

}  // namespace

// --- Set-up shared with the system heap ---------------------------------------------

bool memheap_take_slot(mem_heap_type* heap, const char* file) {
  const uint16_t slot = g_mem.free_slots[g_mem.heaps_alive];
  uint32_t magic = 0;
  uint16_t magic_free = 0;
  uint16_t magic_used = 0;
  if (memheap_os_random(&magic, sizeof magic) != 0 ||
      memheap_os_random(&magic_free, sizeof magic_free) != 0 ||
      memheap_os_random(&magic_used, sizeof magic_used) != 0) {
    static const msg_const_record desc_memheap = {__LINE__, MSG_SSID_DFLT, MSG_LEGACY_FATAL,
                                                  "Assertion 0 failed", kFile};
    static const msg_const_record desc_sysheap = {__LINE__, MSG_SSID_DFLT, MSG_LEGACY_FATAL,
                                                  "Assertion 0 failed", "sys_heap"};
    err_fatal(strcmp(file, "sys_heap") == 0 ? &desc_sysheap : &desc_memheap, 0, 0, 0);
  }
  g_mem.magic_num[slot] = magic;
  heap->magic_num = magic;
  heap->magic_num_index = slot;
  heap->magic_num_free = magic_free;
  heap->magic_num_used = magic_used;
  g_mem.heaps_alive++;
  return true;
}

// Expects empty bins and a first block that already has its final size and free flag. Afterwards
// each bin up to the block's own leads to it.
void memheap_setup_bins(mem_heap_type* heap) {
  mem_block_header_type* first = heap->first_block;
  for (int i = BinIndex(first->forw_offset); i >= 0; --i) {
    heap->bins[i].next_nonempty = static_cast<uint16_t>(i);
  }
  BinInsert(heap, AsFree(first));
}

// Call once size, flags and link are final.
void memheap_guard_and_footer(mem_heap_type* heap, mem_block_header_type* block) {
  GuardFree(heap, AsFree(block));
  WriteFooter(heap, block);
}

uint16_t memheap_heaps_alive(void) { return g_mem.heaps_alive; }

// --- Interface ------------------------------------------------------------------------

void mem_init_heap(mem_heap_type* heap_ptr, void* heap_mem_ptr, unsigned long heap_mem_size,
                   mem_allocator_failed_proc_type fail_fnc_ptr) {
  HEAP_CHECK(heap_ptr, "heap_ptr", return);
  HEAP_CHECK(g_mem.heaps_alive < MAX_HEAP_INIT, "magic_num_index < MAX_HEAP_INIT", return);
  // A heap that is already set up is left untouched, so a repeated call does not discard its live
  // blocks.
  if (heap_ptr->magic_num != 0 && MagicOk(heap_ptr)) return;
  memset(heap_ptr, 0, sizeof *heap_ptr);
  // The choice between bins and rover depends on the size passed in, before the lock record and
  // rounding are taken off.
  heap_ptr->heap_flags = heap_mem_size >= MEM_HEAP_BINS_THRESHOLD ? MEM_HEAP_FLAG_BINS : 0;
  HEAP_CHECK(heap_mem_ptr, "heap_mem_ptr", return);
  HEAP_CHECK(heap_mem_size, "heap_mem_size", return);
  HEAP_CHECK(heap_mem_size >= (2 * kMinChunkSize - 1), "heap_mem_size >= (2*kMinChunkSize-1)",
             return);
  const uintptr_t start = reinterpret_cast<uintptr_t>(heap_mem_ptr);
  const uintptr_t end = start + heap_mem_size;
  // The lock record sits at the front of the region and the first block follows at the next chunk
  // boundary. Given 16-byte chunks and a 20-byte lock, a region of 0x100 bytes at 0x1004 puts the
  // lock at 0x1010 and the first block at 0x1030.
  const uintptr_t lock_at = (start + kMinChunkSize - 1) & ~uintptr_t{kMinChunkSize - 1};
  const uintptr_t first =
      (lock_at + memheap_os_lock_bytes() + kMinChunkSize - 1) & ~uintptr_t{kMinChunkSize - 1};
  // The lock record and one smallest block must fit, or the block size would wrap.
  HEAP_CHECK(first < end && end - first >= kMinChunkSize, "heap_mem_size >= (2*kMinChunkSize-1)",
             return);
  heap_ptr->heap_lock = reinterpret_cast<void*>(lock_at);
  {
    int ret_value = memheap_os_lock_init(heap_ptr->heap_lock);
    HEAP_CHECK(ret_value == OSAL_SUCCESS, "ret_value == OSAL_SUCCESS", return);
  }
  heap_ptr->lock_fnc_ptr = mem_heap_lock;
  heap_ptr->free_fnc_ptr = mem_heap_unlock;
  heap_ptr->first_block = reinterpret_cast<mem_block_header_type*>(first);
  heap_ptr->next_block = heap_ptr->first_block;
  // The slot supplies the magics, so it is taken before the first block is binned, guarded and
  // given a footer.
  memheap_take_slot(heap_ptr, kFile);
  // Rounded down so that each block size can stay a chunk multiple; leftover bytes at the end are
  // not used. In the example above 0x1104 - 0x1030 = 0xD4 becomes 0xD0.
  heap_ptr->total_bytes = static_cast<uint32_t>((end - first) & ~uintptr_t{kMinChunkSize - 1});
  mem_block_header_type* blk = heap_ptr->first_block;
  memset(blk, 0, sizeof(freeBlockList));
  blk->forw_offset = heap_ptr->total_bytes;
  SetFree(blk, true);
  SetLast(blk, true);
  heap_ptr->total_blocks = 1;
  heap_ptr->fail_fnc_ptr = fail_fnc_ptr;
  if (UsesBins(heap_ptr)) memheap_setup_bins(heap_ptr);
  memheap_guard_and_footer(heap_ptr, blk);
}

void mem_deinit_heap(mem_heap_type* heap_ptr) {
  HEAP_CHECK(heap_ptr != NULL, "heap_ptr != NULL", return);
  // Live allocations at this point stop the firmware, since their owners would be left with memory
  // the heap no longer tracks.
  if (heap_ptr->used_bytes != 0) {
    ERR_FATAL_FILE(kFile, "Heap 0x%x Deinit Unsuccessful, used bytes is %d",
                   reinterpret_cast<uintptr_t>(heap_ptr), heap_ptr->used_bytes, 0);
  }
  if (g_mem.heaps_alive > 0) g_mem.heaps_alive--;
  // Pushes the slot back on the stack. With three heaps alive, releasing slot 1 leaves two alive
  // and stores 1 at index 2, so the next heap set up gets slot 1.
  if (g_mem.heaps_alive < MAX_HEAP_INIT) g_mem.free_slots[g_mem.heaps_alive] = heap_ptr->magic_num_index;
  if (heap_ptr->heap_lock != nullptr) memheap_os_lock_delete(heap_ptr->heap_lock);
  // With a zero magic, mem_init_heap treats the record as not set up and will initialise it again.
  heap_ptr->magic_num = 0;
}

void* mem_malloc(mem_heap_type* heap_ptr, size_t size) {
  HEAP_CHECK(heap_ptr != NULL, "heap_ptr != NULL", return nullptr);
  HEAP_CHECK(IsrRuleOk(heap_ptr), "!os_is_in_irq_mode() || mem_heap_callable_by_isr(heap_ptr)",
             return nullptr);
  // These refusals return before the failure callback and the hook, so neither hears of a zero or
  // oversized request.
  if (size == 0 || size > heap_ptr->total_bytes || size > 0xFFFFFFE7u) return nullptr;
  const uint32_t needed = NeededBlockSize(size);
  void* result = TryAllocate(heap_ptr, size, needed);
  if (result == nullptr && heap_ptr->fail_fnc_ptr != nullptr) {
    // The callback runs unlocked and cannot recurse into itself.
    Lock(heap_ptr);
    // Read again under the lock, because another caller may have taken the pointer out since the
    // test above. While it is null, a failing allocation inside the callback returns null without
    // calling it again.
    mem_allocator_failed_proc_type callback = heap_ptr->fail_fnc_ptr;
    heap_ptr->fail_fnc_ptr = nullptr;
    Unlock(heap_ptr);
    if (callback != nullptr) {
      callback(heap_ptr, size);
      Lock(heap_ptr);
      heap_ptr->fail_fnc_ptr = callback;
      Unlock(heap_ptr);
      // Exactly one more attempt, for the case that the callback has released memory.
      result = TryAllocate(heap_ptr, size, needed);
    }
  }
  if (result == nullptr && g_mem.alloc_fail_hook != nullptr) g_mem.alloc_fail_hook(heap_ptr, size);
  return result;
}

void* mem_calloc(mem_heap_type* heap_ptr, size_t elt_count, size_t elt_size) {
  // The cheap comparison spares most calls the 64-bit product: 1023 * 4194303 is 4290771969, still
  // below 2^32. Beyond either limit the product is tested, so 65536 elements of 65536 bytes are
  // refused.
  if ((elt_count > 1023 || elt_size > 4194303) &&
      (static_cast<uint64_t>(elt_count) * elt_size) >> 32 != 0) {
    MSG_SEND_2(kFile, MSG_LEGACY_HIGH,
               " mem_calloc_debug() Integer overflow elt_count = %d elt_size =%d", elt_count,
               elt_size);
    return nullptr;
  }
  HEAP_CHECK(heap_ptr != NULL, "heap_ptr != NULL", return nullptr);
  HEAP_CHECK(IsrRuleOk(heap_ptr), "!os_is_in_irq_mode() || mem_heap_callable_by_isr(heap_ptr)",
             return nullptr);
  const size_t total = elt_count * elt_size;
  void* p = mem_malloc(heap_ptr, total);
  // Cleared without the lock, as the block already belongs to this caller.
  if (p != nullptr) memset(p, 0, total);
  return p;
}

void mem_free(mem_heap_type* heap_ptr, void* ptr) {
  HEAP_CHECK(heap_ptr != NULL, "heap_ptr != NULL", return);
  HEAP_CHECK(MagicOk(heap_ptr), "heap_ptr->magic_num == magic_num[heap_ptr->magic_num_index]",
             return);
  HEAP_CHECK(IsrRuleOk(heap_ptr), "!os_is_in_irq_mode() || mem_heap_callable_by_isr(heap_ptr)",
             return);
  // A null pointer is not an error that stops the firmware. The calling task is noted in the ring
  // for mem_heap_free_error_log, under the lock of whichever heap was passed.
  if (ptr == nullptr) {
    Lock(heap_ptr);
    g_mem.free_null_tasks[g_mem.free_null_pos] = memheap_os_current_task();
    g_mem.free_null_pos = (g_mem.free_null_pos + 1) % kFreeRingSize;
    // Copied while locked so the message can be sent after unlocking.
    const uint32_t count = ++g_mem.free_null_count;
    Unlock(heap_ptr);
    MSG_SEND_1(kFile, MSG_LEGACY_ERROR, " NULL ptr occurenaces in mem_free() %d", count);
    return;
  }
  HEAP_CHECK(heap_ptr->first_block, "heap_ptr->first_block", return);
  Lock(heap_ptr);
  mem_block_header_type* theBlock =
      reinterpret_cast<mem_block_header_type*>(Bytes(ptr) - sizeBlockHeader);
  // The address is checked first, before a single header field is read through it; the later
  // checks build on each other in the same way.
  HEAP_CHECK(BoundaryOk(heap_ptr, theBlock), "BOUNDARY_CHECK(theBlock, heap_ptr)",
             Unlock(heap_ptr); return);
  // Catches a block that is freed twice, as long as its header still stands.
  HEAP_CHECK(!IsFree(theBlock), "!theBlock->free_flag", Unlock(heap_ptr); return);
  HEAP_CHECK(!IntegrityBadUsed(heap_ptr->magic_num_used, theBlock),
             "!INTEGRITY_CHECK_ON_USED_HEADER(heap_ptr->magic_num_used, pblk)",
             Unlock(heap_ptr); return);
  // The free record is about to be written over the block, so it must have room for one.
  HEAP_CHECK(theBlock->forw_offset >= sizeof(freeBlockList),
             "theBlock->forw_offset >= sizeof(freeBlockList)", Unlock(heap_ptr); return);
  HEAP_CHECK(theBlock->extra < kMinChunkSize, "theBlock->extra < kMinChunkSize",
             Unlock(heap_ptr); return);
  HEAP_CHECK(ForwOffsetOk(heap_ptr, theBlock), "FRD_OFFSET_CHECK(theBlock, heap_ptr)",
             Unlock(heap_ptr); return);
  // Gives back the size originally requested: a 32-byte block with an 8-byte header and extra 4
  // yields 20.
  const uint32_t usable = theBlock->forw_offset - sizeBlockHeader - theBlock->extra;
  HEAP_CHECK(usable <= heap_ptr->used_bytes,
             "(theBlock->forw_offset - sizeBlockHeader - theBlock->extra) <= heap_ptr->used_bytes",
             Unlock(heap_ptr); return);
  heap_ptr->used_bytes -= usable;
  HEAP_CHECK(heap_ptr->total_bytes >= heap_ptr->used_bytes,
             "heap_ptr->total_bytes >= heap_ptr->used_bytes", Unlock(heap_ptr); return);
  SetFree(theBlock, true);
  theBlock->extra = 0;
  AsFree(theBlock)->nextPtr = 0;

  // Merge with a free block in front, found through its footer.
  if (theBlock != heap_ptr->first_block) {
    uint32_t p;
    // The word in front of the header is a footer only if the previous block is free; otherwise it
    // may be any data of that block's owner. It is therefore tested for chunk multiple, magic and
    // distance to the heap's start before it is used as a step back, and the header found there
    // must agree with it.
    memcpy(&p, Bytes(theBlock) - 4, 4);
    uint32_t magic_word = 0;
    if (p == kMinChunkSize || p > kMinChunkSize) memcpy(&magic_word, Bytes(theBlock) - 8, 4);
    if (p != 0 && p % kMinChunkSize == 0 && (p == kMinChunkSize || magic_word == heap_ptr->magic_num) &&
        static_cast<uintptr_t>(Bytes(theBlock) - Bytes(heap_ptr->first_block)) >= p) {
      mem_block_header_type* cand = reinterpret_cast<mem_block_header_type*>(Bytes(theBlock) - p);
      if (cand->forw_offset == p && IsFree(cand) &&
          !IntegrityBadFree(heap_ptr->magic_num_free, AsFree(cand))) {
        // The candidate leaves its bin while its old size still leads to the right one.
        if (UsesBins(heap_ptr) && !BinRemove(heap_ptr, AsFree(cand))) {
          Unlock(heap_ptr);
          return;
        }
        // The old footer would end up in the middle of the merged block, so it is wiped before
        // Absorb moves the end.
        ClearFooter(cand);
        heap_ptr->total_blocks--;
        Absorb(cand, theBlock);
        // From here on the merged block is the one being freed; its header already carries the
        // free flag.
        theBlock = cand;
      }
    }
  }
  // Merge with a free block behind.
  if (!IsLast(theBlock)) {
    mem_block_header_type* next =
        reinterpret_cast<mem_block_header_type*>(Bytes(theBlock) + theBlock->forw_offset);
    // The footer of this neighbour needs no wiping: it lies at the end of the merged block, where
    // WriteFooter replaces it below.
    if (BoundaryOk(heap_ptr, next) && IsFree(next)) {
      HEAP_CHECK(!IntegrityBadFree(heap_ptr->magic_num_free, AsFree(next)),
                 "!INTEGRITY_CHECK_ON_FREE_HEADER(heap_ptr->magic_num_free, pblk)",
                 Unlock(heap_ptr); return);
      if (UsesBins(heap_ptr) && !BinRemove(heap_ptr, AsFree(next))) {
        Unlock(heap_ptr);
        return;
      }
      Absorb(theBlock, next);
      heap_ptr->total_blocks--;
    }
  }
  // Absorbed headers lie above theBlock, so this also rescues a rover that pointed at one of them.
  // It makes the next search without bins start at the lower address as well.
  if (theBlock < heap_ptr->next_block) heap_ptr->next_block = theBlock;
  GuardFree(heap_ptr, AsFree(theBlock));
  // Inserted only now that the size is final, as the size decides both bin and position.
  if (UsesBins(heap_ptr) && !BinInsert(heap_ptr, AsFree(theBlock))) {
    Unlock(heap_ptr);
    return;
  }
  WriteFooter(heap_ptr, theBlock);
  // With nothing in use the chain is rebuilt as one block, which removes any fragments merging had
  // left.
  if (heap_ptr->used_bytes == 0) ResetToOneBlock(heap_ptr);
  Unlock(heap_ptr);
}

void* mem_realloc(mem_heap_type* heap_ptr, void* ptr, size_t size) {
  HEAP_CHECK(heap_ptr != NULL, "heap_ptr != NULL", return nullptr);
  HEAP_CHECK(IsrRuleOk(heap_ptr), "!os_is_in_irq_mode() || mem_heap_callable_by_isr(heap_ptr)",
             return nullptr);
  // Room left beside the used bytes and one header; 0 when less than that is left.
  const uint32_t room = heap_ptr->total_bytes - heap_ptr->used_bytes >= sizeBlockHeader
                            ? heap_ptr->total_bytes - heap_ptr->used_bytes - sizeBlockHeader
                            : 0;
  if (heap_ptr->used_bytes > heap_ptr->total_bytes || size > room) return nullptr;
  if (ptr == nullptr) return mem_malloc(heap_ptr, size);
  // A size of zero frees the block; the null returned is then not a failure.
  if (size == 0) {
    mem_free(heap_ptr, ptr);
    return nullptr;
  }
  HEAP_CHECK(heap_ptr->first_block, "heap_ptr->first_block", return nullptr);
  mem_block_header_type* theBlock =
      reinterpret_cast<mem_block_header_type*>(Bytes(ptr) - sizeBlockHeader);
  HEAP_CHECK(BoundaryOk(heap_ptr, theBlock), "BOUNDARY_CHECK(theBlock, heap_ptr)", return nullptr);
  HEAP_CHECK(!IsFree(theBlock), "!theBlock->free_flag", return nullptr);
  HEAP_CHECK(!(IntegrityBadUsed(heap_ptr->magic_num_used, theBlock)),
             "!(INTEGRITY_CHECK_ON_USED_HEADER(heap_ptr->magic_num_used, pblk))", return nullptr);
  // The size last requested for this block, needed for the accounting and as the length to copy if
  // the data has to move.
  const uint32_t old_usable = theBlock->forw_offset - sizeBlockHeader - theBlock->extra;
  if (size == old_usable) return ptr;
  const uint32_t actualSize = NeededBlockSize(size);

  Lock(heap_ptr);
  if (actualSize > theBlock->forw_offset) {
    // Growing in place comes first, since it needs no copy and keeps the pointer. It works only
    // with free space directly behind the block.
    mem_block_header_type* nb =
        IsLast(theBlock) ? nullptr
                         : reinterpret_cast<mem_block_header_type*>(Bytes(theBlock) +
                                                                    theBlock->forw_offset);
    if (nb != nullptr && BoundaryOk(heap_ptr, nb) && IsFree(nb)) {
      HEAP_CHECK(!IntegrityBadFree(heap_ptr->magic_num_free, AsFree(nb)),
                 "!INTEGRITY_CHECK_ON_FREE_HEADER(heap_ptr->magic_num_free, pblk)",
                 Unlock(heap_ptr); return nullptr);
      // Out of the bin before the neighbour's size changes in the loop below.
      if (UsesBins(heap_ptr) && !BinRemove(heap_ptr, AsFree(nb))) {
        Unlock(heap_ptr);
        return nullptr;
      }
      // Gather the free blocks behind the neighbour until the shortfall is covered.
      while (theBlock->forw_offset + nb->forw_offset < actualSize && !IsLast(nb)) {
        mem_block_header_type* f =
            reinterpret_cast<mem_block_header_type*>(Bytes(nb) + nb->forw_offset);
        if (!BoundaryOk(heap_ptr, f) || !IsFree(f)) break;
        HEAP_CHECK(!IntegrityBadFree(heap_ptr->magic_num_free, AsFree(f)),
                   "!INTEGRITY_CHECK_ON_FREE_HEADER(heap_ptr->magic_num_free, pblk)",
                   Unlock(heap_ptr); return nullptr);
        if (UsesBins(heap_ptr) && !BinRemove(heap_ptr, AsFree(f))) {
          Unlock(heap_ptr);
          return nullptr;
        }
        Absorb(nb, f);
        heap_ptr->total_blocks--;
      }
      // Taken before the split shortens nb. A rover between theBlock and this end may point at a
      // header that is being wiped, so it has to be moved.
      uint8_t* region_end = Bytes(nb) + nb->forw_offset;
      const bool rover_inside = Bytes(heap_ptr->next_block) > Bytes(theBlock) &&
                                Bytes(heap_ptr->next_block) < region_end;
      if (theBlock->forw_offset + nb->forw_offset >= actualSize) {
        // The part of the neighbour that is missing. In the example 128 - 48 = 80 is kept and the
        // remaining 16 become a free block again.
        const uint32_t keep = actualSize - theBlock->forw_offset;
        if (nb->forw_offset > keep && !SplitOff(heap_ptr, nb, keep)) {
          Unlock(heap_ptr);
          return nullptr;
        }
        // Also hands on the last flag if the neighbour reached the heap's end and nothing was
        // split off.
        Absorb(theBlock, nb);
        heap_ptr->total_blocks--;
        heap_ptr->used_bytes += static_cast<uint32_t>(size) - old_usable;
        HEAP_CHECK(heap_ptr->total_bytes >= heap_ptr->used_bytes,
                   "heap_ptr->total_bytes >= heap_ptr->used_bytes", Unlock(heap_ptr); return nullptr);
        theBlock->extra = static_cast<uint8_t>(actualSize - size - sizeBlockHeader);
        NoteUsage(heap_ptr, static_cast<uint32_t>(size));
        if (rover_inside || UsesBins(heap_ptr)) heap_ptr->next_block = theBlock;
        HEAP_CHECK(theBlock->forw_offset == actualSize, "theBlock->forw_offset == actualSize",
                   Unlock(heap_ptr); return nullptr);
        // The grown part held free-block records; a used block has no footer.
        memset(Bytes(theBlock) + actualSize - 8, 0, 8);
        GuardUsed(heap_ptr, theBlock);
        Unlock(heap_ptr);
        return ptr;
      }
      // Not enough: the gathered neighbour goes back as one free block.
      if (rover_inside) heap_ptr->next_block = nb;
      GuardFree(heap_ptr, AsFree(nb));
      if (UsesBins(heap_ptr) && !BinInsert(heap_ptr, AsFree(nb))) {
        Unlock(heap_ptr);
        return nullptr;
      }
      WriteFooter(heap_ptr, nb);
    }
    // mem_malloc and mem_free take the lock themselves, so it is given up before they are called.
    Unlock(heap_ptr);
    void* moved = mem_malloc(heap_ptr, size);
    // The old block has not been touched, so the caller keeps it and its contents when the move
    // fails.
    if (moved == nullptr) return nullptr;
    // This path is taken only when growing, so the old length fits the new block. The old block is
    // freed after the copy, because freeing overwrites part of its data.
    memcpy(moved, ptr, old_usable);
    mem_free(heap_ptr, ptr);
    return moved;
  }

  // When the rounded size is unchanged only the padding differs. Given an 8-byte header, going
  // from 20 to 24 bytes keeps the 32-byte block and lowers extra from 4 to 0.
  if (actualSize < theBlock->forw_offset) {
    // The tail becomes a free block of its own, not merged with a free block behind.
    if (!SplitOff(heap_ptr, theBlock, actualSize)) {
      Unlock(heap_ptr);
      return nullptr;
    }
  }
  heap_ptr->used_bytes = heap_ptr->used_bytes - old_usable + static_cast<uint32_t>(size);
  HEAP_CHECK(heap_ptr->total_bytes >= heap_ptr->used_bytes,
             "heap_ptr->total_bytes >= heap_ptr->used_bytes", Unlock(heap_ptr); return nullptr);
  theBlock->extra = static_cast<uint8_t>(actualSize - size - sizeBlockHeader);
  NoteUsage(heap_ptr, static_cast<uint32_t>(size));
  // The split and the new padding have both changed guarded fields.
  GuardUsed(heap_ptr, theBlock);
  Unlock(heap_ptr);
  return ptr;
}

// For a used block this is the size its owner asked for; for a free one, all the space behind the
// header.
unsigned long mem_get_block_logical_size(const mem_block_header_type* block) {
  return block->forw_offset - sizeBlockHeader - (IsFree(block) ? 0u : block->extra);
}

unsigned long mem_heap_get_chunk_size(void) { return kMinChunkSize; }

// A null mBlock stands for the position before the first block. The iterator takes no lock, so the
// caller must hold the heap's lock for the whole walk if others may change the chain.
void mem_heap_block_iterator_init(mem_heap_block_iterator_type* it, mem_heap_type* heap_ptr) {
  it->mAllocator = heap_ptr;
  it->mBlock = nullptr;
}

void mem_heap_block_iterator_reset(mem_heap_block_iterator_type* it) { it->mBlock = nullptr; }

int mem_heap_get_next_block(mem_heap_block_iterator_type* it, mem_block_header_type* out,
                            int fMergeFree) {
  mem_heap_type* heap = it->mAllocator;
  bool gave_up = false;
  mem_block_header_type* blk;
  if (it->mBlock == nullptr) {
    blk = heap->first_block;
    HEAP_CHECK(!IntegrityBad(heap, blk),
               "!INTEGRITY_CHECK_ON_USED_HEADER(heap_ptr->magic_num_used, pblk)", return 0);
  } else {
    // Ends the walk here, as NextBlock would wrap around and start over.
    if (IsLast(it->mBlock)) return 0;
    blk = NextBlock(heap, it->mBlock, &gave_up);
    if (gave_up) return 0;
  }
  *out = *blk;
  it->mBlock = blk;
  // Neighbouring free blocks are added up in the caller's copy only; the heap's own headers stay
  // as they are. Free blocks of 32, 48 and 64 are reported once as 144.
  if (fMergeFree && IsFree(blk)) {
    while (!IsLast(it->mBlock)) {
      mem_block_header_type* next = NextBlock(heap, it->mBlock, &gave_up);
      if (gave_up) return 0;
      if (!IsFree(next)) break;
      out->forw_offset += next->forw_offset;
      out->flags = static_cast<uint8_t>((out->flags & 0x0F) | (next->flags & 0xF0));
      // Moves to the last block of the run, so the next call continues behind it.
      it->mBlock = next;
    }
  }
  return 1;
}

void mem_heap_get_totals(mem_heap_type* heap_ptr, mem_heap_totals_type* totals) {
  memset(totals, 0, sizeof *totals);
  Lock(heap_ptr);
  mem_heap_block_iterator_type it;
  mem_heap_block_iterator_init(&it, heap_ptr);
  mem_block_header_type hdr;
  // Free runs are counted as one block with one header, so their inner headers count as free
  // bytes. Each entry still adds up to its full size, and that is why the sum can be compared with
  // total_bytes below.
  while (mem_heap_get_next_block(&it, &hdr, 1)) {
    totals->current_block_count++;
    totals->header_bytes += sizeBlockHeader;
    if (IsFree(&hdr)) {
      uint32_t usable = hdr.forw_offset - sizeBlockHeader;
      totals->free_bytes += usable;
      if (usable > totals->largest_free_block) totals->largest_free_block = usable;
    } else {
      totals->used_blocks++;
      totals->used_bytes += hdr.forw_offset - sizeBlockHeader - hdr.extra;
      totals->wasted_bytes += hdr.extra;
    }
  }
  totals->total_physical_bytes =
      totals->free_bytes + totals->used_bytes + totals->wasted_bytes + totals->header_bytes;
  totals->max_logical_used = heap_ptr->max_used;
  totals->max_logical_request = heap_ptr->max_request;
  Unlock(heap_ptr);
  HEAP_CHECK(totals->used_bytes == heap_ptr->used_bytes,
             "totals->used_bytes == heap_ptr->used_bytes", return);
  HEAP_CHECK(totals->current_block_count >= 1, "totals->current_block_count >= 1", return);
  // The count can be lower than total_blocks, because adjoining free blocks are reported together.
  HEAP_CHECK(totals->current_block_count <= heap_ptr->total_blocks,
             "totals->current_block_count <= heap_ptr->total_blocks", return);
  HEAP_CHECK(totals->total_physical_bytes == heap_ptr->total_bytes,
             "totals->total_physical_bytes == heap_ptr->total_bytes", return);
}

// Fills buf with the sizes of the largest free runs, in no particular order. Entries stay 0 when
// there are fewer runs than num_blocks.
void mem_heap_get_freeblock_info(mem_heap_type* heap_ptr, unsigned int num_blocks,
                                 unsigned int* buf) {
  HEAP_CHECK(heap_ptr, "heap_ptr", return);
  HEAP_CHECK(buf, "buf", return);
  HEAP_CHECK(num_blocks >= 1, "num_blocks >= 1", return);
  memset(buf, 0, num_blocks * sizeof *buf);
  Lock(heap_ptr);
  mem_heap_block_iterator_type it;
  mem_heap_block_iterator_init(&it, heap_ptr);
  mem_block_header_type hdr;
  while (mem_heap_get_next_block(&it, &hdr, 1)) {
    if (!IsFree(&hdr)) continue;
    const unsigned int usable = hdr.forw_offset - sizeBlockHeader;
    // The smallest entry so far is the one to give up. With two entries and runs of 40, 100 and
    // 72, the buffer goes from 40, 0 to 40, 100 and then to 72, 100.
    unsigned int min_at = 0;
    for (unsigned int i = 1; i < num_blocks; ++i) {
      if (buf[i] < buf[min_at]) min_at = i;
    }
    if (usable > buf[min_at]) buf[min_at] = usable;
  }
  Unlock(heap_ptr);
}

// Uses the lock record that mem_init_heap placed at the front of the region, so it must have been
// initialised before.
void mem_heap_lock(mem_heap_type* heap_ptr) {
  int ret_value = memheap_os_lock_enter(heap_ptr->heap_lock);
  HEAP_CHECK(ret_value == OSAL_SUCCESS, "ret_value == OSAL_SUCCESS", return);
}

void mem_heap_unlock(mem_heap_type* heap_ptr) {
  int ret_value = memheap_os_lock_leave(heap_ptr->heap_lock);
  HEAP_CHECK(ret_value == OSAL_SUCCESS, "ret_value == OSAL_SUCCESS", return);
}

// The state is kept in module data rather than in the heap. The unlock releases interrupts only if
// the value saved here was 0.
void mem_heap_int_lock(mem_heap_type*) { g_mem.int_state = memheap_os_int_lock(); }

void mem_heap_int_unlock(mem_heap_type*) {
  if (g_mem.int_state == 0) memheap_os_int_free();
}

namespace {
// Gives a heap non-null lock functions that do nothing. Unlike a heap with null pointers, such a
// heap is still refused in interrupt mode.
void NoopLock(mem_heap_type*) {}
}  // namespace

// Like the other lock setters, it replaces both functions together. Switch only while the heap is
// not locked, or the unlock would not match the lock that was taken.
int mem_heap_set_int_lock(mem_heap_type* heap_ptr) {
  if (heap_ptr == nullptr) return 0;
  heap_ptr->lock_fnc_ptr = mem_heap_int_lock;
  heap_ptr->free_fnc_ptr = mem_heap_int_unlock;
  return 1;
}

int mem_heap_set_task_lock(mem_heap_type* heap_ptr) {
  if (heap_ptr == nullptr) return 0;
  heap_ptr->lock_fnc_ptr = mem_heap_lock;
  heap_ptr->free_fnc_ptr = mem_heap_unlock;
  return 1;
}

void mem_heap_use_task_lock(mem_heap_type* heap_ptr) {
  HEAP_CHECK(heap_ptr != NULL, "heap_ptr != NULL", return);
  mem_heap_set_task_lock(heap_ptr);
}

int mem_heap_set_noop_lock(mem_heap_type* heap_ptr) {
  if (heap_ptr == nullptr) return 0;
  heap_ptr->lock_fnc_ptr = NoopLock;
  heap_ptr->free_fnc_ptr = NoopLock;
  return 1;
}

int mem_heap_set_nolock(mem_heap_type* heap_ptr) {
  if (heap_ptr == nullptr) return 0;
  heap_ptr->lock_fnc_ptr = nullptr;
  heap_ptr->free_fnc_ptr = nullptr;
  return 1;
}

// Decided purely by the lock function in place, so changing the lock also changes where the heap
// may be used.
int mem_heap_callable_by_isr(mem_heap_type* heap_ptr) {
  return heap_ptr->lock_fnc_ptr == nullptr || heap_ptr->lock_fnc_ptr == mem_heap_int_lock;
}

// Applies to all heaps. A hook that returns non-zero makes the failing operation give up instead
// of stopping the firmware.
void mem_heap_set_assert_hook(mem_heap_assert_hook_type hook) { g_mem.assert_hook = hook; }

void mem_heap_clear_assert_hook(void) { g_mem.assert_hook = nullptr; }

void mem_heap_free_error_log(void) {
  MSG_SEND_0(kFile, MSG_LEGACY_HIGH, "memheap2-Free Error Log");
  // Goes through the ring in slot order, which is not the order in time once it has wrapped. A
  // task appears once for each entry it left.
  for (void* task : g_mem.free_null_tasks) {
    if (task == nullptr) continue;
    MSG_SEND_1(kFile, MSG_LEGACY_HIGH, "Memheap_free:tcb = 0x%x",
               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(task)));
    static const msg_const_record name_desc = {__LINE__, MSG_SSID_DFLT, MSG_LEGACY_HIGH,
                                               " Memheap_free: TaskName %s", kFile};
    msg_send_sprintf(&name_desc, memheap_os_task_name(task));
  }
}

// Takes the arguments a failure callback is called with, but only reports and frees nothing.
void mem_malloc_failed_log(mem_heap_type* heap_ptr, size_t size) {
  MSG_SEND_2(kFile, MSG_LEGACY_ERROR, "mem_malloc heap 0x%x failed to allocate %d bytes",
             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(heap_ptr)), size);
}
