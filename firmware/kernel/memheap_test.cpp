/*
 * Exercises the heap's allocate, free, realloc and walk paths and checks block sizes, byte counts
 * and the exact text of each failed check. Most scenarios are plain functions that RunScenario
 * calls inside a booted kernel, with GiveUp installed so that a failed check lands in g_failed and
 * the operation returns. The fatal cases install no hook and expect the chip to halt with the
 * condition's message. Globals carry the chosen scenario or case into the kernel body, so they
 * must be set before the boot. g_failed is shared by all hooked scenarios and has to be cleared
 * before a new run counts from zero.
 */
#include "memheap.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "memheap_internal.h"
#include "msg_capture.h"
#include "firmware_test.h"
#include "kernel_test_support.h"

namespace {

std::vector<std::string> g_failed;  // conditions seen by the assertion hook

// The non-zero answer makes the heap operation give up instead of stopping the core, so one
// scenario can trip several checks in a row.
int GiveUp(const char* condition) {
  g_failed.push_back(condition);
  return 1;
}

// Steps back over the 8-byte block header, so it is meaningful only for pointers the heap handed
// out.
mem_block_header_type* HeaderOf(void* p) {
  return reinterpret_cast<mem_block_header_type*>(static_cast<uint8_t*>(p) - 8);
}

// One heap over a host buffer; the assertion hook records failed checks instead
// of stopping, so a test sees which condition a corruption trips.
class Heap {
 public:
  // The 64 spare bytes leave room for the 3-byte offset below, so the heap never reaches past the
  // vector's end.
  explicit Heap(size_t bytes) : mem_(bytes + 64) {
    // mem_init_heap leaves a heap that is already set up unchanged, so magic_num must be 0 before
    // the call; stack garbage could pass for a live heap.
    memset(&heap_, 0, sizeof heap_);
    mem_init_heap(&heap_, mem_.data() + 3, bytes, nullptr);  // deliberately misaligned
  }
  // A heap whose callers still hold bytes is left without mem_deinit_heap. The vector is destroyed
  // only after this body, so the heap memory still exists during the call.
  ~Heap() {
    if (heap_.used_bytes == 0) mem_deinit_heap(&heap_);
  }
  mem_heap_type* get() { return &heap_; }
  mem_heap_totals_type Totals() {
    mem_heap_totals_type t;
    mem_heap_get_totals(&heap_, &t);
    return t;
  }

 private:
  std::vector<uint8_t> mem_;
  mem_heap_type heap_;
};

void RequestSizesGiveBlockSizesAndPadding(size_t param) {
  Heap h(param);
  // 0x20000 is 131072: the 65536-byte run must come up without bins and the 262144-byte run with
  // them.
  EXPECT_EQ((h.get()->heap_flags & MEM_HEAP_FLAG_BINS) != 0, param >= 0x20000);
  // A block is the request plus the 8-byte header, rounded up to 16, and extra is what remains.
  // For 9 bytes: 17 rounds up to 32, and 32 - 8 - 9 = 15. For 100 bytes: 108 rounds up to 112,
  // which leaves 4.
  const struct {
    size_t request;
    uint32_t block;
    uint8_t extra;
  } table[] = {{1, 16, 7}, {8, 16, 0}, {9, 32, 15}, {24, 32, 0}, {25, 48, 15}, {100, 112, 4},
               {1000, 1008, 0}, {4096, 4112, 8}};
  std::vector<void*> live;
  for (const auto& row : table) {
    void* p = mem_malloc(h.get(), row.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(HeaderOf(p)->forw_offset, row.block) << row.request;
    EXPECT_EQ(HeaderOf(p)->extra, row.extra) << row.request;
    EXPECT_EQ(mem_get_block_logical_size(HeaderOf(p)), row.request);
    live.push_back(p);
  }
  // The one block beyond the live ones is the free rest of the heap.
  EXPECT_EQ(h.get()->total_blocks, live.size() + 1);
  for (void* p : live) mem_free(h.get(), p);
  EXPECT_TRUE(g_failed.empty());
}

void FreeingTheLastBlockLeavesOneFreeBlock(size_t param) {
  Heap h(param);
  const uint32_t total = h.get()->total_bytes;
  EXPECT_EQ(total % 16, 0u);
  void* a = mem_malloc(h.get(), 100);
  void* b = mem_malloc(h.get(), 200);
  void* c = mem_malloc(h.get(), 300);
  // Freeing the outer two first leaves b as the only used block, with free memory on both sides
  // that must join up once b goes.
  mem_free(h.get(), a);
  mem_free(h.get(), c);
  mem_heap_totals_type t = h.Totals();
  EXPECT_EQ(t.used_bytes, 200u);
  EXPECT_EQ(t.total_physical_bytes, total);
  mem_free(h.get(), b);
  t = h.Totals();
  EXPECT_EQ(t.current_block_count, 1u);
  EXPECT_EQ(h.get()->total_blocks, 1u);
  EXPECT_EQ(h.get()->first_block->forw_offset, total);
  // Free bytes leave out the single remaining block's header. The peaks below survive the frees:
  // 100 + 200 + 300 = 600 held at once, and 300 as the largest single request.
  EXPECT_EQ(t.free_bytes, total - 8);
  EXPECT_EQ(t.max_logical_used, 600u);
  EXPECT_EQ(t.max_logical_request, 300u);
  EXPECT_TRUE(g_failed.empty());
}

// Each step adds exactly one entry to g_failed, so the indexes follow the order of the
// corruptions; a step inserted in the middle shifts all later ones.
void CorruptionTripsTheNamedCheck(size_t param) {
  Heap h(param);
  void* a = mem_malloc(h.get(), 40);
  void* b = mem_malloc(h.get(), 40);
  ASSERT_NE(b, nullptr);

  mem_free(h.get(), a);
  mem_free(h.get(), a);
  ASSERT_EQ(g_failed.size(), 1u);
  EXPECT_EQ(g_failed[0], "!theBlock->free_flag");

  // Passing outside + 8 puts the supposed header at outside + 0, so a read of it stays within this
  // array even though the address is not in the heap.
  uint8_t outside[32];
  mem_free(h.get(), outside + 8);
  ASSERT_EQ(g_failed.size(), 2u);
  EXPECT_EQ(g_failed[1], "BOUNDARY_CHECK(theBlock, heap_ptr)");

  HeaderOf(b)->extra ^= 0x01;  // one changed byte in a used header
  mem_free(h.get(), b);
  ASSERT_EQ(g_failed.size(), 3u);
  EXPECT_EQ(g_failed[2], "!INTEGRITY_CHECK_ON_USED_HEADER(heap_ptr->magic_num_used, pblk)");
  // realloc reports the same kind of damage under its own condition text, with an extra pair of
  // parentheses, which tells the two call sites apart.
  EXPECT_EQ(mem_realloc(h.get(), b, 80), nullptr);
  ASSERT_EQ(g_failed.size(), 4u);
  EXPECT_EQ(g_failed[3], "!(INTEGRITY_CHECK_ON_USED_HEADER(heap_ptr->magic_num_used, pblk))");
  mem_heap_block_iterator_type it;
  mem_heap_block_iterator_init(&it, h.get());
  mem_block_header_type copy;
  // The walk must end by itself at the damaged header: the iterator answers 0 after the failed
  // check, and only one failure is recorded.
  while (mem_heap_get_next_block(&it, &copy, 0)) {
  }
  ASSERT_EQ(g_failed.size(), 5u);
  EXPECT_EQ(g_failed[4], "!INTEGRITY_CHECK_ON_USED_HEADER(heap_ptr->magic_num_used, pblk)");
  // The same XOR restores the header, so b can be freed normally. Reaching zero used bytes shows
  // that the refused frees did not touch the count.
  HeaderOf(b)->extra ^= 0x01;
  mem_free(h.get(), b);
  EXPECT_EQ(g_failed.size(), 5u);
  EXPECT_EQ(h.get()->used_bytes, 0u);
}

// Sets its own heap size instead of taking one, because only a heap below 128 KB uses the next-fit
// walk tested here.
void BrokenChainIsCaughtByTheWalk() {
  g_failed.clear();
  mem_heap_set_assert_hook(GiveUp);
  {
    Heap h(8192);
    void* a = mem_malloc(h.get(), 64);
    void* b = mem_malloc(h.get(), 64);
    // A block size that runs past the end of the heap breaks the chain.
    mem_block_header_type* hb = HeaderOf(b);
    hb->forw_offset = 0x100000;
    hb->header_guard = 0;  // and the guard no longer matches either
    // Too big for the free rest: the next-fit walk must step over b.
    EXPECT_EQ(mem_malloc(h.get(), h.get()->total_bytes - 16), nullptr);
    ASSERT_FALSE(g_failed.empty());
    g_failed.clear();
    mem_heap_totals_type t;
    mem_heap_get_totals(h.get(), &t);
    ASSERT_FALSE(g_failed.empty());
    EXPECT_EQ(g_failed[0], "!INTEGRITY_CHECK_ON_USED_HEADER(heap_ptr->magic_num_used, pblk)");
    // 80 is the block's true size: 64 + 8 = 72, rounded up to 16. It lets the chain be followed
    // again, while the guard stays wrong.
    hb->forw_offset = 80;
    mem_free(h.get(), b);  // guard still wrong: refused
    g_failed.clear();
    // b was refused and still counts as used, so used_bytes stays above zero and the Heap
    // destructor skips mem_deinit_heap.
    mem_free(h.get(), a);
    EXPECT_TRUE(g_failed.empty());
  }
  mem_heap_clear_assert_hook();
}

void ReallocKeepsGrowsInPlaceAndMoves(size_t param) {
  Heap h(param);
  char* a = static_cast<char*>(mem_malloc(h.get(), 40));
  memset(a, 'a', 40);
  EXPECT_EQ(mem_realloc(h.get(), a, 40), a);
  char* b = static_cast<char*>(mem_malloc(h.get(), 40));
  char* c = static_cast<char*>(mem_malloc(h.get(), 40));
  mem_free(h.get(), b);
  // The free neighbour b covers the growth: the pointer stays.
  EXPECT_EQ(mem_realloc(h.get(), a, 80), a);
  // 80 + 8 = 88 rounds up to 96, exactly the two 48-byte blocks of a and b together, so nothing is
  // left to split off. The used bytes are then 80 for a plus 40 for c.
  EXPECT_EQ(HeaderOf(a)->forw_offset, 96u);
  EXPECT_EQ(h.get()->used_bytes, 120u);
  // c is in the way now: the block moves and keeps its contents.
  char* moved = static_cast<char*>(mem_realloc(h.get(), a, 200));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  EXPECT_EQ(std::string(moved, 40), std::string(40, 'a'));
  // Shrinking splits the tail off as a free block.
  const uint32_t blocks = h.get()->total_blocks;
  // 20 + 8 = 28 rounds up to 32, so the 208-byte block gives back 176 bytes as a new free block.
  // The used bytes drop to 20 + 40 = 60.
  EXPECT_EQ(mem_realloc(h.get(), moved, 20), moved);
  EXPECT_EQ(HeaderOf(moved)->forw_offset, 32u);
  EXPECT_EQ(h.get()->total_blocks, blocks + 1);
  EXPECT_EQ(h.get()->used_bytes, 60u);
  // Size 0 releases the block and returns null, and a null pointer makes realloc allocate. The
  // single block at the end confirms that nothing stayed held.
  EXPECT_EQ(mem_realloc(h.get(), moved, 0), nullptr);
  void* fresh = mem_realloc(h.get(), nullptr, 10);
  EXPECT_NE(fresh, nullptr);
  mem_free(h.get(), fresh);
  mem_free(h.get(), c);
  EXPECT_TRUE(g_failed.empty());
  EXPECT_EQ(h.Totals().current_block_count, 1u);
}

void ReallocBoundDoesNotWrapWhenTheHeapIsNearlyFull() {
  g_failed.clear();
  mem_heap_set_assert_hook(GiveUp);
  {
    Heap h(4096);
    const uint32_t total = h.get()->total_bytes;
    // The request plus its 8-byte header equals total_bytes, so no free block remains.
    void* p = mem_malloc(h.get(), total - 8);  // the whole heap in one block
    ASSERT_NE(p, nullptr);
    // Exactly one header's room is left: the bound is 0, not a wrapped value.
    EXPECT_EQ(h.get()->total_bytes - h.get()->used_bytes, 8u);
    EXPECT_EQ(mem_realloc(h.get(), p, total), nullptr);
    EXPECT_EQ(HeaderOf(p)->forw_offset, total);
    mem_free(h.get(), p);
    EXPECT_TRUE(g_failed.empty());
  }
  mem_heap_clear_assert_hook();
}

// Runs random operations against a simple model: each live block has a fill byte that must survive
// until it is freed or resized, and expect_used mirrors the requested sizes, not the rounded block
// sizes. The fixed seed makes a failing step repeatable.
void RandomWorkloadKeepsTheHeapConsistent(size_t param) {
  Heap h(param);
  std::mt19937 rng(7);
  struct Live {
    uint8_t* p;
    size_t n;
    uint8_t fill;
  };
  std::vector<Live> live;
  size_t expect_used = 0;
  for (int step = 0; step < 4000; ++step) {
    int op = static_cast<int>(rng() % 3);
    if (op == 0 || live.empty()) {
      // About one request in eight may be as large as 5000 bytes; the others stay at 300 or less,
      // which mixes small holes with large demands.
      size_t n = 1 + rng() % (rng() % 8 == 0 ? 5000 : 300);
      uint8_t* p = static_cast<uint8_t*>(mem_malloc(h.get(), n));
      if (p == nullptr) continue;
      uint8_t fill = static_cast<uint8_t>(rng());
      memset(p, fill, n);
      live.push_back({p, n, fill});
      expect_used += n;
    } else if (op == 1) {
      size_t i = rng() % live.size();
      for (size_t k = 0; k < live[i].n; ++k) ASSERT_EQ(live[i].p[k], live[i].fill);
      mem_free(h.get(), live[i].p);
      expect_used -= live[i].n;
      live.erase(live.begin() + static_cast<long>(i));
    } else {
      size_t i = rng() % live.size();
      size_t n = 1 + rng() % 600;
      uint8_t* p = static_cast<uint8_t*>(mem_realloc(h.get(), live[i].p, n));
      // A failed realloc leaves the old block valid, so the model keeps its entry and its byte
      // count unchanged.
      if (p == nullptr) continue;
      size_t keep = n < live[i].n ? n : live[i].n;
      for (size_t k = 0; k < keep; ++k) ASSERT_EQ(p[k], live[i].fill);
      memset(p, live[i].fill, n);
      expect_used = expect_used - live[i].n + n;
      live[i].p = p;
      live[i].n = n;
    }
    ASSERT_EQ(h.get()->used_bytes, expect_used);
    // The totals walk visits the block chain and reports damage that the allocation calls have not
    // run into yet. g_failed[0] is evaluated only when the assertion fails, so an empty list is
    // not indexed.
    if (step % 50 == 0) {
      h.Totals();
      ASSERT_TRUE(g_failed.empty()) << g_failed[0] << " at step " << step;
    }
  }
  for (auto& l : live) mem_free(h.get(), l.p);
  EXPECT_TRUE(g_failed.empty());
  EXPECT_EQ(h.Totals().current_block_count, 1u);
}

void FreeBlockInfoListsTheLargest(size_t param) {
  Heap h(param);
  std::vector<void*> p;
  // The requests of 100 to 800 bytes become blocks of 112, 208, 320, 416, 512, 608, 720 and 816
  // bytes, the sum used for the tail below.
  for (int i = 0; i < 8; ++i) p.push_back(mem_malloc(h.get(), 100 * (i + 1)));
  mem_free(h.get(), p[1]);  // 208-byte block, 200 usable
  mem_free(h.get(), p[4]);  // 512-byte block
  mem_free(h.get(), p[6]);  // 720-byte block
  unsigned int sizes[2];
  mem_heap_get_freeblock_info(h.get(), 2, sizes);
  // The buffer holds two sizes although four blocks are free, so the 200- and 504-byte ones must
  // drop out. Sizes exclude the header (720 - 8 = 712), and either order is accepted.
  const uint32_t tail = h.get()->total_bytes - (112 + 208 + 320 + 416 + 512 + 608 + 720 + 816) - 8;
  EXPECT_TRUE((sizes[0] == tail && sizes[1] == 712) || (sizes[1] == tail && sizes[0] == 712))
      << sizes[0] << " " << sizes[1] << " tail " << tail;
  for (void* q : p) {
    if (q != p[1] && q != p[4] && q != p[6]) mem_free(h.get(), q);
  }
  EXPECT_TRUE(g_failed.empty());
}

void FailureCallbackGetsOneChance() {
  // Statics, because a member function of a local struct cannot use the enclosing function's
  // automatic variables. spare only carries an address; no vector exists there.
  static int calls = 0;
  static std::vector<uint8_t>* spare = nullptr;
  struct Cb {
    static void Fail(mem_heap_type* heap, size_t size) {
      ++calls;
      EXPECT_EQ(size, 3000u);
      EXPECT_EQ(heap->fail_fnc_ptr, nullptr);  // taken out while it runs
      mem_free(heap, spare);
    }
  };
  std::vector<uint8_t> mem(4096);
  mem_heap_type heap;
  memset(&heap, 0, sizeof heap);
  mem_init_heap(&heap, mem.data(), mem.size(), Cb::Fail);
  // This takes a 2016-byte block of at most 4096, so the 3008 bytes needed next fit only after the
  // callback has freed it.
  void* big = mem_malloc(&heap, 2000);
  spare = static_cast<std::vector<uint8_t>*>(big);
  EXPECT_NE(mem_malloc(&heap, 3000), nullptr);  // the callback freed room
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(heap.fail_fnc_ptr, Cb::Fail);
  mem_heap_set_nolock(&heap);
  EXPECT_EQ(mem_heap_callable_by_isr(&heap), 1);
  // The 3000-byte block is still held, so the count is zeroed by hand before the heap is taken
  // down.
  heap.used_bytes = 0;
  mem_deinit_heap(&heap);
}

void CallocChecksOverflowAndZeroes() {
  Heap h(8192);
  uint8_t* p = static_cast<uint8_t*>(mem_malloc(h.get(), 64));
  // Leaves non-zero bytes in freed memory, so a calloc that reuses the block without clearing it
  // would show.
  memset(p, 0xAB, 64);
  mem_free(h.get(), p);
  uint8_t* z = static_cast<uint8_t*>(mem_calloc(h.get(), 8, 8));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(z[i], 0);
  mem_free(h.get(), z);
  msg_capture_start();
  // The product is 0x100010000, which cut to 32 bits is 0x10000. That would not fit this heap
  // either, so the logged text is what proves the overflow check caused the null.
  EXPECT_EQ(mem_calloc(h.get(), 0x10000, 0x10001), nullptr);
  ASSERT_GE(msg_capture_count(), 1u);
  EXPECT_STREQ(msg_capture_recent(0).text, " mem_calloc_debug() Integer overflow elt_count = 65536 elt_size =65537");
}

void NullFreeIsRecordedAndLoggedWithItsCount() {
  Heap h(8192);
  msg_capture_start();
  mem_free(h.get(), nullptr);
  ASSERT_GE(msg_capture_count(), 1u);
  std::string a = msg_capture_recent(0).text;
  mem_free(h.get(), nullptr);
  std::string b = msg_capture_recent(0).text;
  EXPECT_EQ(a.rfind(" NULL ptr occurenaces in mem_free() ", 0), 0u);
  EXPECT_NE(a, b);  // the count is printed
  // Compares the two printed counts with each other, not with fixed numbers, because earlier null
  // frees may already have been counted.
  EXPECT_EQ(std::stoul(b.substr(b.rfind(' ') + 1)), std::stoul(a.substr(a.rfind(' ') + 1)) + 1);
}

void AtMost31HeapsAndReinitChangesNothing() {
  g_failed.clear();
  mem_heap_set_assert_hook(GiveUp);
  {
    Heap live(2048);
    void* q = mem_malloc(live.get(), 10);
    mem_heap_type before = *live.get();
    // Null memory and size 0 would wreck the heap if they were used, so the byte-for-byte
    // comparison shows the call returned early.
    mem_init_heap(live.get(), nullptr, 0, nullptr);  // already set up: nothing changes
    EXPECT_EQ(memcmp(&before, live.get(), sizeof before), 0);
    EXPECT_TRUE(g_failed.empty());

    // Heaps that already hold a slot, live included, reduce what can still be created: with 1
    // alive, 30 succeed and the next one trips the check.
    const int alive = memheap_heaps_alive();
    std::vector<std::vector<uint8_t>> mems(MAX_HEAP_INIT);
    std::vector<mem_heap_type> heaps(MAX_HEAP_INIT);
    int made = 0;
    for (int i = 0; i < MAX_HEAP_INIT && g_failed.empty(); ++i) {
      memset(&heaps[i], 0, sizeof heaps[i]);
      mems[i].resize(1024);
      mem_init_heap(&heaps[i], mems[i].data(), 1024, nullptr);
      if (g_failed.empty()) ++made;
    }
    EXPECT_EQ(made, MAX_HEAP_INIT - alive);
    ASSERT_EQ(g_failed.size(), 1u);
    EXPECT_EQ(g_failed[0], "magic_num_index < MAX_HEAP_INIT");
    // Gives the slots back for later heaps; the heap whose set-up was refused is not among them.
    for (int i = 0; i < made; ++i) mem_deinit_heap(&heaps[i]);
    mem_free(live.get(), q);
  }
  mem_heap_clear_assert_hook();
}


// Runs a heap scenario as Main Task's body on the kernel, with the assertion hook
// recording failed checks; parametrised scenarios run on a 64 KB heap (next-fit)
// and on a 256 KB heap (size bins).
void (*g_scenario)(size_t) = nullptr;
// For scenarios that pick their own heap sizes and run once. If both pointers are set, the sized
// scenario runs first.
void (*g_plain)() = nullptr;

void RunScenario(sim::Chip& chip) {
  kernel_test::boot_kernel(chip, [] {
    g_failed.clear();
    mem_heap_set_assert_hook(GiveUp);
    if (g_scenario) {
      g_scenario(64 * 1024);
      // Scenarios index g_failed from 0, so what the 64 KB run recorded must be gone before the
      // 256 KB run.
      g_failed.clear();
      g_scenario(256 * 1024);
    }
    if (g_plain) g_plain();
    mem_heap_clear_assert_hook();
  });
  chip.run_until_idle();
}

FW_TEST(MemHeap, RequestSizesGiveBlockSizesAndPadding) {
  g_scenario = RequestSizesGiveBlockSizesAndPadding;
  RunScenario(chip);
}

FW_TEST(MemHeap, FreeingTheLastBlockLeavesOneFreeBlock) {
  g_scenario = FreeingTheLastBlockLeavesOneFreeBlock;
  RunScenario(chip);
}

FW_TEST(MemHeap, CorruptionTripsTheNamedCheck) {
  g_scenario = CorruptionTripsTheNamedCheck;
  RunScenario(chip);
}

FW_TEST(MemHeap, ReallocKeepsGrowsInPlaceAndMoves) {
  g_scenario = ReallocKeepsGrowsInPlaceAndMoves;
  RunScenario(chip);
}

FW_TEST(MemHeap, RandomWorkloadKeepsTheHeapConsistent) {
  g_scenario = RandomWorkloadKeepsTheHeapConsistent;
  RunScenario(chip);
}

FW_TEST(MemHeap, FreeBlockInfoListsTheLargest) {
  g_scenario = FreeBlockInfoListsTheLargest;
  RunScenario(chip);
}

FW_TEST(MemHeap, BrokenChainIsCaughtByTheWalk) {
  g_plain = BrokenChainIsCaughtByTheWalk;
  RunScenario(chip);
}

FW_TEST(MemHeap, ReallocBoundDoesNotWrapWhenTheHeapIsNearlyFull) {
  g_plain = ReallocBoundDoesNotWrapWhenTheHeapIsNearlyFull;
  RunScenario(chip);
}

FW_TEST(MemHeap, FailureCallbackGetsOneChance) {
  g_plain = FailureCallbackGetsOneChance;
  RunScenario(chip);
}

FW_TEST(MemHeap, CallocChecksOverflowAndZeroes) {
  g_plain = CallocChecksOverflowAndZeroes;
  RunScenario(chip);
}

FW_TEST(MemHeap, NullFreeIsRecordedAndLoggedWithItsCount) {
  g_plain = NullFreeIsRecordedAndLoggedWithItsCount;
  RunScenario(chip);
}

FW_TEST(MemHeap, AtMost31HeapsAndReinitChangesNothing) {
  g_plain = AtMost31HeapsAndReinitChangesNothing;
  RunScenario(chip);
}

// The lock setters answer 1 for a heap and 0 for none.
TEST(MemHeap, LockSettersAnswerOneForAHeapAndZeroForNone) {
  // Zeroed and never passed to mem_init_heap: the setters need only the structure, so this test
  // runs without a booted kernel.
  mem_heap_type heap{};
  EXPECT_EQ(mem_heap_set_int_lock(&heap), 1);
  EXPECT_EQ(mem_heap_set_task_lock(&heap), 1);
  EXPECT_EQ(mem_heap_set_noop_lock(&heap), 1);
  EXPECT_EQ(mem_heap_set_nolock(&heap), 1);
  EXPECT_EQ(mem_heap_set_int_lock(nullptr), 0);
  EXPECT_EQ(mem_heap_set_task_lock(nullptr), 0);
  EXPECT_EQ(mem_heap_set_noop_lock(nullptr), 0);
  EXPECT_EQ(mem_heap_set_nolock(nullptr), 0);
}

// Without a hook, every failed check stops the core with the condition's text.
struct FatalCase {
  // Must end in a failed check and not return; RunFatalCase reports a return as a test failure.
  // The expected message keeps its raw %x, since the task value is compared separately.
  void (*corrupt)(mem_heap_type* heap);
  const char* message;
};

alignas(16) uint8_t g_fatal_mem[8192];
mem_heap_type g_fatal_heap;
// The kernel body is a lambda without captures, so the case, the heap and its memory reach it
// through globals.
const FatalCase* g_fatal_case = nullptr;

const FatalCase kFatalCases[] = {
    {[](mem_heap_type* h) {
       void* p = mem_malloc(h, 32);
       // A second block stays in use, so the first free does not leave the heap entirely empty
       // before the second free of p.
       mem_malloc(h, 32);
       mem_free(h, p);
       mem_free(h, p);
     },
     "In task 0x%x, Assertion !theBlock->free_flag failed"},
    {[](mem_heap_type* h) {
       void* p = mem_malloc(h, 32);
       mem_malloc(h, 32);
       HeaderOf(p)->header_guard ^= 0x0100;
       mem_free(h, p);
     },
     "In task 0x%x, Assertion !INTEGRITY_CHECK_ON_USED_HEADER(heap_ptr->magic_num_used, pblk) "
     "failed"},
    {[](mem_heap_type* h) {
       mem_malloc(h, 32);
       void* b = mem_malloc(h, 32);
       // 0x40000 is far beyond the 8192-byte buffer. The guard is left as it was and no longer
       // fits the header, so the walk stops here before following the size.
       HeaderOf(b)->forw_offset = 0x40000;  // runs past the heap's end
       mem_malloc(h, h->total_bytes - 16);   // the next-fit walk steps onto it
     },
     "In task 0x%x, Assertion !INTEGRITY_CHECK_ON_USED_HEADER(heap_ptr->magic_num_used, pblk) "
     "failed"},
};

void RunFatalCase(sim::Chip& chip, const FatalCase& c) {
  g_fatal_case = &c;
  kernel_test::boot_kernel(chip, [] {
    mem_init_heap(&g_fatal_heap, g_fatal_mem, sizeof g_fatal_mem, nullptr);
    g_fatal_case->corrupt(&g_fatal_heap);
    ADD_FAILURE() << "the corruption went unnoticed";
  });
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, c.message);
  EXPECT_EQ(chip.halt().file, "memheap");
  // The fatal message carries the low 32 bits of the running task's address, which is Main Task's
  // control block here.
  EXPECT_EQ(chip.halt().args[0],
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kernel_test::main_tcb())));
}

// The indexes follow the order of kFatalCases, so a reordered table needs these tests changed with
// it.
FW_TEST(MemHeap, DoubleFreeIsFatal) { RunFatalCase(chip, kFatalCases[0]); }
FW_TEST(MemHeap, CorruptGuardIsFatal) { RunFatalCase(chip, kFatalCases[1]); }
FW_TEST(MemHeap, BrokenChainIsFatal) { RunFatalCase(chip, kFatalCases[2]); }

}  // namespace
