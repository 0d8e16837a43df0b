// The command port against what a host may do to it: empty packets, commands
// that find no command buffer, commands rejected together. Expected events are
// the Bluetooth Core's Command Complete for the opcode.
#include <gtest/gtest.h>

#include "bt_buf.h"
#include "bt_hci_fixture.h"
#include "diag_test_support.h"
#include "firmware_test.h"

using namespace bt_test;

namespace {

const Bytes kReset = {0x03, 0x0C, 0x00};

Bytes local_name() {
  Bytes c(3 + 248, 0);
  c[0] = 0x13, c[1] = 0x0C, c[2] = 248;
  c[3] = 'x';
  return c;
}

}  // namespace

// An empty packet on the command and ANT ports is taken and passed over: what
// follows it is read. (The ACL port's empty packets are in the image's random-packet
// test, firmware/tests/image_ports_random_test.cpp.)
FW_TEST(BtCmdPort, EmptyPacketsHoldUpNothing) {
  Bt bt(chip);
  ASSERT_TRUE(bt.host.command(kReset));
  ASSERT_TRUE(bt.host.wait_events(1, kBound));
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command_unrecorded({}));
  ASSERT_TRUE(bt.host.ant_command({}));
  ASSERT_TRUE(bt.host.ant_data({}));
  ASSERT_TRUE(bt.host.command_unrecorded({}));
  ASSERT_TRUE(bt.host.command(kReset));
  ASSERT_TRUE(bt.host.wait_events(1, kBound));
  EXPECT_EQ(bt.host.events[0], cc(0x0C03, {0x00}));
  bt.host.settle();
  EXPECT_EQ(bt.host.room(), 8192u - 4 - 20) << "the command port still holds data";
  EXPECT_EQ(bt.host.room(true), 1024u - 4 - 20) << "the ANT command port still holds data";
}

// Commands rejected in one batch are each answered (Unknown HCI Command), and
// their buffers come back: none waits for a later command.
FW_TEST(BtCmdPort, CommandsRejectedTogetherAreEachAnswered) {
  Bt bt(chip);
  ASSERT_TRUE(bt.host.command(kReset));
  ASSERT_TRUE(bt.host.wait_events(1, kBound));
  bt.host.events.clear();
  const uint8_t free_before = BT_StaticPools[BT_POOL_HCI_CMD_LARGE].free_count;
  for (uint16_t op : {0x9001, 0x9402}) {
    Bytes c(3 + 40, 0);
    c[0] = static_cast<uint8_t>(op), c[1] = static_cast<uint8_t>(op >> 8), c[2] = 40;
    ASSERT_TRUE(bt.host.command_unrecorded(c));
  }
  bt.host.wait_events(2, kBound);
  ASSERT_EQ(bt.host.events.size(), 2u);
  EXPECT_EQ(bt.host.events[0], cc(0x9001, {0x01}));
  EXPECT_EQ(bt.host.events[1], cc(0x9402, {0x01}));
  bt.host.settle();
  EXPECT_EQ(BT_StaticPools[BT_POOL_HCI_CMD_LARGE].free_count, free_before);
}

// A command that finds no buffer waits in the port, and is read as soon as a
// buffer comes back, with nothing more from the host.
FW_TEST(BtCmdPort, ACommandWaitingForABufferIsReadWhenOneComesBack) {
  Bt bt(chip);
  ASSERT_TRUE(bt.host.command(kReset));
  ASSERT_TRUE(bt.host.wait_events(1, kBound));
  bt.host.events.clear();
  // The buffers are taken and given back on the firmware's own component task.
  diag_test::Host fw(chip);
  static std::vector<uint8_t*> held;
  fw.component([] {
    while (uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_HCI_CMD_LARGE])) held.push_back(b);
  });
  ASSERT_FALSE(held.empty());
  ASSERT_TRUE(bt.host.command(local_name()));
  EXPECT_FALSE(bt.host.wait_events(1, 200 * kMs)) << "answered without a buffer";
  fw.component([] {
    BT_BufFree(held.back());
    held.pop_back();
  });
  ASSERT_TRUE(bt.host.wait_events(1, 50 * kMs));
  EXPECT_EQ(bt.host.events[0], cc(0x0C13, {0x00}));
  fw.component([] {
    for (uint8_t* b : held) BT_BufFree(b);
    held.clear();
  });
}
