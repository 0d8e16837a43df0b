/*
 * Exercises the system heap on the simulated chip. Each test gives boot_kernel a body that sets
 * the heap up over the chip's heap memory and checks it there, then runs the chip until it is
 * idle. All bodies use the same physical base, so each starts with its own sys_heap_init. Failure
 * messages are read back through the message capture, which has to be started before the call
 * under test.
 */
#include "sys_heap.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "msg_capture.h"
#include "msg_const.h"

namespace {

uint8_t* HeapMemory(uint32_t bytes) {
  return static_cast<uint8_t*>(chip_to_host(sim::kHeapPhysBase, bytes));
}

// Steps back over the 8-byte block header that precedes the caller's bytes.
mem_block_header_type* HeaderOf(void* p) {
  return reinterpret_cast<mem_block_header_type*>(static_cast<uint8_t*>(p) - 8);
}

bool InHeap(const void* p, const uint8_t* mem, uint32_t bytes) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return b >= mem && b < mem + bytes;
}

FW_TEST(SysHeap, SmallMisalignedRangeUsesBinsAndAnOutsideLock) {
  kernel_test::boot_kernel(chip, [] {
    constexpr uint32_t kBytes = 64 * 1024;  // below the bins threshold of mem_init_heap
    // The 16 extra bytes keep the range inside the mapped memory when it is shifted by 3.
    uint8_t* mem = HeapMemory(kBytes + 16);
    sys_heap_init(mem + 3, mem + 3 + kBytes);
    EXPECT_EQ(sys_heap_state.init_state, 2u);
    EXPECT_EQ(sys_mem_heap.heap_flags, MEM_HEAP_FLAG_BINS);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(sys_mem_heap.first_block), mem + 16);
    // From mem + 3 to the next 16-byte boundary is 13 bytes: 65536 - 13 = 65523, rounded down to
    // 65520.
    EXPECT_EQ(sys_mem_heap.total_bytes, (kBytes - 13) & ~15u);
    EXPECT_EQ(sys_mem_heap.total_blocks, 1u);
    EXPECT_EQ(sys_mem_heap.fail_fnc_ptr, &sys_heap_fail_record);
    EXPECT_FALSE(InHeap(sys_mem_heap.heap_lock, mem, kBytes + 16));
    EXPECT_EQ(sys_mem_heap.lock_fnc_ptr, &mem_heap_lock);
    EXPECT_NE(sys_mem_heap.magic_num, 0u);

    void* a = sys_malloc(100);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(InHeap(a, mem, kBytes + 16));
    // 100 bytes plus the 8-byte header make 108, rounded up to 112. used_bytes below counts the
    // 100 requested, not the 112.
    EXPECT_EQ(HeaderOf(a)->forw_offset, 112u);
    EXPECT_EQ(sys_mem_heap.used_bytes, 100u);

    auto* z = static_cast<uint8_t*>(sys_calloc(10, 30));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(z[i], 0) << i;
    memset(z, 0xab, 300);

    auto* g = static_cast<uint8_t*>(sys_realloc(z, 2000));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g[0], 0xab);
    EXPECT_EQ(g[299], 0xab);
    // The 300 bytes of the old block are no longer counted: 100 + 2000.
    EXPECT_EQ(sys_mem_heap.used_bytes, 2100u);

    sys_free(g);
    sys_free(a);
    EXPECT_EQ(sys_mem_heap.used_bytes, 0u);
    // Both blocks have merged back into the one free block the heap began with.
    EXPECT_EQ(sys_mem_heap.total_blocks, 1u);
    EXPECT_EQ(sys_heap_state.failure_count, 0u);
  });
  chip.run_until_idle();
}

FW_TEST(SysHeap, FirstTwoFailuresAreRecordedAndEveryOneIsCountedAndLogged) {
  kernel_test::boot_kernel(chip, [] {
    constexpr uint32_t kBytes = 8192;
    uint8_t* mem = HeapMemory(kBytes);
    sys_heap_init(mem, mem + kBytes);
    msg_capture_start();
    void* held = sys_malloc(5000);
    ASSERT_NE(held, nullptr);
    // With 5000 of 8192 bytes held, less than 3192 is left, so even the smallest request fails.
    const uint32_t requests[] = {4000, 6000, 7000, 8000};
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(sys_malloc(requests[i]), nullptr) << i;
      EXPECT_EQ(sys_heap_state.failure_count, i + 1);
      const msg_capture_entry log = msg_capture_recent(0);
      ASSERT_NE(log.desc, nullptr);
      EXPECT_STREQ(log.desc->fmt, "KWAR heap failed to allocate %d bytes (failure %d)");
      EXPECT_EQ(log.desc->ss_mask, MSG_LEGACY_ERROR);
      EXPECT_EQ(log.args[0], requests[i]);
      EXPECT_EQ(log.args[1], i + 1);
    }
    // Only 4000 and 6000 are on record; the later two failures must not have overwritten them.
    for (int r = 0; r < SYS_HEAP_FAILURE_RECORDS; ++r) {
      const sys_heap_failure_type& rec = sys_heap_failure[r];
      EXPECT_EQ(rec.heap_ptr, &sys_mem_heap);
      EXPECT_EQ(rec.size, requests[r]);
      EXPECT_EQ(rec.totals.used_bytes, 5000u);
      EXPECT_EQ(rec.totals.used_blocks, 1u);
      EXPECT_EQ(rec.totals.total_physical_bytes, kBytes);
      // The one free block after the held one, then nothing.
      EXPECT_EQ(rec.largest_free[0] + rec.largest_free[1], rec.totals.largest_free_block);
      EXPECT_EQ(rec.largest_free[63], 0u);
    }
    sys_free(held);
  });
  chip.run_until_idle();
}

FW_TEST(SysHeap, FreeOfNullIsTheHeapsLoggedNoOp) {
  kernel_test::boot_kernel(chip, [] {
    uint8_t* mem = HeapMemory(4096);
    sys_heap_init(mem, mem + 4096);
    msg_capture_start();
    // A bytewise snapshot, so a change to a field of the heap structure would show.
    const mem_heap_type before = sys_mem_heap;
    sys_free(nullptr);
    EXPECT_EQ(memcmp(&before, &sys_mem_heap, sizeof before), 0);
    ASSERT_GE(msg_capture_count(), 1u);
    EXPECT_STREQ(msg_capture_recent(0).text, " NULL ptr occurenaces in mem_free() 1");
  });
  chip.run_until_idle();
}

FW_TEST(SysHeap, EmptyRangeStopsTheProcessorForGood) {
  kernel_test::boot_kernel(chip, [] {
    uint8_t* mem = HeapMemory(16);
    sys_heap_init(mem, mem);
    // Reached only if sys_heap_init returns, which it must not do. The halt itself is checked
    // after the run.
    ADD_FAILURE() << "returned from an empty heap range";
  });
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().file, "sys_heap");
  EXPECT_EQ(sys_heap_state.init_state, 0u);
}

}  // namespace
