// The system heap after a whole boot: every component's start-up takes its share,
// and what is left must still hold the largest messages of the protocols (a
// message-protocol echo of 65000 bytes is read and answered through it).
#include <gtest/gtest.h>

#include "diag_test_support.h"
#include "firmware_test.h"
#include "memheap.h"
#include "sys_heap.h"

namespace {

FW_TEST(BootHeap, LeavesRoomForTheLargestMessages) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static mem_heap_totals_type totals{};
  host.component([] { mem_heap_get_totals(&sys_mem_heap, &totals); });
  // Figures after this session's components: about 480 KB in use, 300 KB free in one
  // block. The bounds leave room for growth but catch a large static area put on the heap.
  EXPECT_GE(totals.free_bytes, 200u * 1024) << "used " << totals.used_bytes;
  EXPECT_GE(totals.largest_free_block, 192u * 1024);
}

}  // namespace
