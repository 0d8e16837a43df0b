// The standard allocation names in a firmware source mean the system heap.
#include <gtest/gtest.h>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "fw_malloc.h"

namespace {

FW_TEST(FwMalloc, StandardNamesAllocateOnTheSystemHeap) {
  kernel_test::boot_kernel(chip, [] {
    // The heap gets an explicit 16384-byte region, so the range check below can tell its blocks
    // from ones the C library would return.
    auto* mem = static_cast<uint8_t*>(chip_to_host(sim::kHeapPhysBase, 16384));
    sys_heap_init(mem, mem + 16384);
    auto* p = static_cast<uint8_t*>(malloc(40));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p >= mem && p < mem + 16384);
    EXPECT_EQ(sys_mem_heap.used_bytes, 40u);
    p = static_cast<uint8_t*>(realloc(p, 80));
    void* q = calloc(2, 8);
    // Usage follows the requested sizes: the resized block counts 80 in place of 40, and calloc
    // adds 2 * 8 = 16.
    EXPECT_EQ(sys_mem_heap.used_bytes, 96u);
    free(q);
    free(p);
    EXPECT_EQ(sys_mem_heap.used_bytes, 0u);
  });
  chip.run_until_idle();
}

}  // namespace
