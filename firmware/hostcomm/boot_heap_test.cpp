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
  // Measured after the whole boot: 487,864 bytes in use, 279,720 free, all in one block
  // (the power manager's log, "PM TASK" with its 4 KB stack and its clients take about
  // 18 KB; the WLAN log rings are static data; the link manager's pools take their
  // 31 KB at creation; the interconnect arbiter's log and clients take about 2.6 KB; the
  // WLAN PHY's 4 KB work buffer and its state about 6.4 KB; the six sleep logs 21.25 KB
  // and the sleep framework's resources and clients about 3.4 KB). The 65000-byte echo needs
  // about 197 KB of it at its peak (three copies of the message), so the bound sits just
  // under the figure: a component that takes a few more KB at start-up shows here first.
  EXPECT_GE(totals.free_bytes, 270u * 1024) << "used " << totals.used_bytes;
  EXPECT_GE(totals.largest_free_block, 270u * 1024);
}

}  // namespace
