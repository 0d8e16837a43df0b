// Active-slave-broadcast data from the host while the controller masters no slave:
// nobody can hear it, so each packet must come back to the host as a completed
// packet of its handle at once; held, the host's few ACL credits would be gone for
// good and the ACL port would stop being read.
#include <gtest/gtest.h>

#include "bt_hci_fixture.h"
#include "firmware_test.h"

using bt_test::Bytes;

FW_TEST(HifBroadcast, WithoutASlaveEachPacketIsCompletedAtOnce) {
  bt_test::Bt bt(chip);
  const auto ev = bt_test::exchange(bt, {0x05, 0x10, 0x00});  // Read Buffer Size
  ASSERT_FALSE(ev.empty());
  ASSERT_GE(ev.back().size(), 13u);
  const unsigned credits = ev.back()[9] | ev.back()[10] << 8;
  ASSERT_GT(credits, 0u);
  // Twice the credits, each sent once the one before it came back, with both
  // broadcast flags and two handles.
  for (unsigned i = 0; i < 2 * credits; ++i) {
    const uint8_t handle = static_cast<uint8_t>(1 + i % 2), flags = (i / 2) % 2 ? 0x80 : 0x40;
    bt.host.events.clear();
    ASSERT_TRUE(bt.host.acl({handle, static_cast<uint8_t>(flags | 0x20), 3, 0, 7, 8, 9})) << "packet " << i;
    ASSERT_TRUE(bt.host.wait_events(1, 50 * bt_test::kMs)) << "packet " << i;
    const Bytes& e = bt.host.events[0];
    EXPECT_EQ(e, (Bytes{0x13, 5, 1, handle, 0, 1, 0})) << "packet " << i;
  }
}
