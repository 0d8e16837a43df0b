#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "bt_smdl.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "hif_server.h"
#include "slc_acl_rx.h"

using namespace bt_test;


FW_TEST(BtHci, ResetWaitsForTheChannelAssessmentOnlyTheFirstTime) {
  Bt bt(chip);
  ASSERT_TRUE(bt.host.ports_open());
  static const Bytes kReset = {0x03, 0x0C, 0x00};
  static const Bytes kComplete = {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
  for (int round = 0; round < 2; ++round) {
    bt.host.events.clear();
    uint64_t sent = chip.clock().counter();
    ASSERT_TRUE(bt.host.command(kReset));
    ASSERT_TRUE(bt.host.wait_events(1, kBound)) << round;
    uint64_t waited = chip.clock().counter() - sent;
    EXPECT_EQ(bt.host.events[0], kComplete);
    if (round == 0) {
      // The assessment run: 66 measurement windows of one frame (1.25 ms) each,
      // well before the 1 s fallback.
      EXPECT_GE(waited, 66 * 5 * kMs / 4);
      EXPECT_LT(waited, 120 * kMs);
    } else {
      EXPECT_LT(waited, 10 * kMs);
    }
  }
  EXPECT_STREQ(LLM_serverStats.order, "ESIPDIPDI");
  EXPECT_EQ(decoded_completes(bt.host), (std::vector<std::string>{"0x0c03,0x00,1", "0x0c03,0x00,1"}));
}


FW_TEST(BtHci, LoopbackModesAndLocalLoopback) {
  Bt bt(chip);
  const Bytes kConnComplete = {0x03, 0x0B, 0x00, kLoopHandle, 0x00, 0x56, 0x34,
                               0x12, 0x00, 0x5A, 0x00,        0x01, 0x00};
  auto kScoComplete = [](uint8_t handle) {
    return Bytes{0x03, 0x0B, 0x00, handle, 0x00, 0x56, 0x34, 0x12, 0x00, 0x5A, 0x00, 0x00, 0x00};
  };
  const struct {
    Bytes cmd;
    std::vector<Bytes> events;
  } kSteps[] = {
      {{0x02, 0x18, 0x01, 0x03}, {cc(0x1802, {0x11})}},
      // The ACL link, then an SCO link in each free synchronous slot.
      {{0x02, 0x18, 0x01, 0x01}, {kConnComplete, kScoComplete(2), kScoComplete(3), cc(0x1802, {0x00})}},
      {{0x02, 0x18, 0x01, 0x02}, {cc(0x1802, {0x0C})}},  // a connection exists
      {{0x01, 0x18, 0x00}, {cc(0x1801, {0x00, 0x01})}},
      {{0x14, 0x0C, 0x00}, {{0x19, 0x03, 0x14, 0x0C, 0x00}}},  // looped back
  };
  for (const auto& step : kSteps)
    EXPECT_EQ(exchange(bt, step.cmd, step.events.size()), step.events) << int(step.cmd[0]);
  EXPECT_EQ(PFAL_LC_loopback, 1) << "the link controller's loopback flag";
  // Still the link manager's, as in local loopback: Read Buffer Size is not looped back.
  auto sizes = exchange(bt, {0x05, 0x10, 0x00});
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(Bytes(sizes[0].begin(), sizes[0].begin() + 6), (Bytes{0x0E, 11, 0x01, 0x05, 0x10, 0x00}));

  // Three packets written in one pass come back byte for byte, then one count.
  bt.host.events.clear();
  std::vector<Bytes> sent = {acl_packet(kLoopHandle, 0x10, 27), acl_packet(kLoopHandle, 0x40, 5),
                             acl_packet(kLoopHandle, 0x80, 100)};
  for (const Bytes& p : sent) ASSERT_TRUE(bt.host.acl(p));
  ASSERT_TRUE(bt.host.wait_acl(3, kBound));
  bt.host.wait_events(1, kBound);
  EXPECT_EQ(bt.host.acl_in, sent);
  EXPECT_EQ(bt.host.events, (std::vector<Bytes>{{0x13, 0x05, 0x01, kLoopHandle, 0x00, 0x03, 0x00}}));
  // Handle 30 has no link: dropped.
  bt.host.acl_in.clear();
  ASSERT_TRUE(bt.host.acl(acl_packet(30, 0, 4)));
  bt.host.settle();
  EXPECT_TRUE(bt.host.acl_in.empty());
  EXPECT_EQ(decoded_completes(bt.host),
            (std::vector<std::string>{"0x1802,0x11,1", "0x1802,0x00,1", "0x1802,0x0c,1",
                                      "0x1801,0x00,1", "0x1005,0x00,1"}));
}

// HCI Reset ends local loopback: the mode reads 0, commands are answered again
// rather than looped back, and local loopback can be entered afresh.
FW_TEST(BtHci, ResetEndsLocalLoopback) {
  Bt bt(chip);
  ASSERT_EQ(exchange(bt, {0x02, 0x18, 0x01, 0x01}, 4).back(), cc(0x1802, {0x00}));
  EXPECT_EQ(exchange(bt, {0x03, 0x0C, 0x00}), (std::vector<Bytes>{cc(0x0C03, {0x00})}));
  EXPECT_EQ(exchange(bt, {0x01, 0x18, 0x00}), (std::vector<Bytes>{cc(0x1801, {0x00, 0x00})}));
  EXPECT_EQ(PFAL_LC_loopback, 0) << "the link controller's loopback flag";
  EXPECT_EQ(exchange(bt, {0x14, 0x0C, 0x00}).front()[0], 0x0E) << "Read Local Name answered, not looped back";
  // No link is left behind: entering local loopback again makes a new one.
  const std::vector<Bytes> again = exchange(bt, {0x02, 0x18, 0x01, 0x01}, 4);
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again.front()[0], 0x03) << "Connection Complete";
  EXPECT_EQ(again.back(), cc(0x1802, {0x00}));
}

FW_TEST(BtHci, HostFlowControlSendsOnlyWhatTheHostHasCreditsFor) {
  Bt bt(chip);
  EXPECT_EQ(exchange(bt, {0x02, 0x18, 0x01, 0x01}, 2).back(), cc(0x1802, {0x00}));
  EXPECT_EQ(exchange(bt, {0x31, 0x0C, 0x01, 0x01}), (std::vector<Bytes>{cc(0x0C31, {0x00})}));
  // ACL 1021 bytes, SCO 60, 2 ACL and 4 SCO packets: buffers of 339 bytes.
  EXPECT_EQ(exchange(bt, {0x33, 0x0C, 0x07, 0xFD, 0x03, 0x3C, 0x02, 0x00, 0x04, 0x00}),
            (std::vector<Bytes>{cc(0x0C33, {0x00})}));
  EXPECT_EQ(SLC_rxUnits.unit, 335) << "the receive units fit the host's buffers";
  EXPECT_EQ(hif_host_acl_limit, 1021);

  for (uint8_t i = 0; i < 4; ++i) ASSERT_TRUE(bt.host.acl(acl_packet(kLoopHandle, i, 8)));
  bt.host.settle();
  EXPECT_EQ(bt.host.acl_in.size(), 2u);
  const struct {
    Bytes cmd;
    size_t acl_after;
    bool malformed;  // kept out of the trace
  } kCompletions[] = {
      {{0x35, 0x0C, 0x05, 0x01, 0x05, 0x00, 0x01, 0x00}, 2, false},  // unknown handle
      {{0x35, 0x0C, 0x05, 0x02, kLoopHandle, 0x00, 0x01, 0x00}, 2, true},  // 2 pairs in 5 bytes
      {{0x35, 0x0C, 0x05, 0x01, kLoopHandle, 0x00, 0x01, 0x00}, 3, false},
  };
  for (const auto& c : kCompletions) {
    bt.host.events.clear();
    ASSERT_TRUE(c.malformed ? bt.host.command_unrecorded(c.cmd) : bt.host.command(c.cmd));
    bt.host.settle();
    EXPECT_EQ(bt.host.acl_in.size(), c.acl_after);
  }
  EXPECT_EQ(bt.host.acl_in[2], acl_packet(kLoopHandle, 2, 8));
  // An ACL length that leaves no payload is refused.
  EXPECT_EQ(exchange(bt, {0x33, 0x0C, 0x07, 0x00, 0x00, 0x3C, 0x02, 0x00, 0x04, 0x00}),
            (std::vector<Bytes>{cc(0x0C33, {0x12})}));
  decoded_completes(bt.host);
}

FW_TEST(BtHci, EventsWaitInTheirQueueWhileTheHostIsNotReading) {
  Bt bt(chip);
  bt.host.hold(true);
  // Commands the link manager answers at once (Inquiry Cancel and LE Clear White List
  // with 0, Exit Periodic Inquiry Mode outside the mode and LE Create Connection Cancel
  // without an initiator with 0x0C, the others refused), each with its own opcode, until the port is full and Command
  // Completes wait in the event queue.
  // Commands without parameters whose Command Complete carries only a status.
  static const uint16_t kOpcodes[] = {0x0402, 0x0404, 0x200E, 0x2010, 0x2029, 0x203D, 0x2049};
  constexpr uint16_t kKinds = sizeof kOpcodes / sizeof kOpcodes[0];
  uint16_t sent = 0;
  while (BT_Queues[BT_Q_HCI_EVT].count < 5 && sent < 1000) {
    uint16_t opcode = kOpcodes[sent % kKinds];
    ASSERT_TRUE(bt.host.command({static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), 0}));
    ++sent;
    bt.host.settle();
  }
  ASSERT_EQ(BT_Queues[BT_Q_HCI_EVT].count, 5);
  EXPECT_EQ(pfal_smdl_write_blocked & 1u, 1u);
  bt.host.hold(false);
  ASSERT_TRUE(bt.host.wait_events(sent, kBound));
  bt.host.settle();
  ASSERT_EQ(bt.host.events.size(), sent);
  for (uint16_t i = 0; i < sent; ++i) {
    const uint16_t opcode = kOpcodes[i % kKinds];
    const uint8_t status =
        opcode == 0x0402 || opcode == 0x2010 ? 0x00 : opcode == 0x0404 || opcode == 0x200E ? 0x0C : 0x01;
    EXPECT_EQ(bt.host.events[i], cc(opcode, {status})) << i;
  }
  EXPECT_EQ(BT_Queues[BT_Q_HCI_EVT].count, 0);
  decoded_completes(bt.host);
}

namespace {

smdl_handle_type ant_port() { return PFAL_SMDL_Port(PFAL_SMDL_CH_ANT_CMD); }

// Writes one filler packet on the firmware's ANT command port so that the room
// left is `target` bytes (each packet takes its 20-byte port header as well).
void fill_ant_port_to(int32_t target) {
  constexpr int32_t kPacketHeader = 20;
  static uint8_t filler[1024];
  int32_t room = smdl_tx_peek(ant_port());
  int32_t n = target == 0 ? room : room - target - kPacketHeader;
  ASSERT_GT(n, 0);
  ASSERT_EQ(smdl_write(ant_port(), static_cast<uint32_t>(n), filler, 0), n);
}

void queue_ant_events(uint8_t first, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) {
    uint8_t* ev = BT_BufGet(&BT_StaticPools[BT_POOL_ANT_EVT]);
    ev[0] = 3;
    ev[1] = static_cast<uint8_t>(first + i);
    ev[2] = 0xA0;
    ev[3] = 0xA1;
    BT_BufQueuePut(ev, &BT_Queues[BT_Q_ANT_EVT]);
  }
  bt_hif_TriggerEvent(BT_HIF_EV_ANT_CMD_WRITE);
}

}  // namespace

FW_TEST(BtHci, AntEventsNeedRoomAndOneIsDroppedOnlyWhenThereIsNone) {
  Bt bt(chip);
  diag_test::Host core(chip);
  bt.host.hold(true);
  static uint8_t pool_free;
  core.component([] { queue_ant_events(1, 1); });  // plenty of room: goes out
  EXPECT_EQ(BT_Queues[BT_Q_ANT_EVT].count, 0);
  core.component([] {
    fill_ant_port_to(200);
    queue_ant_events(2, 1);  // exactly 200: goes out
  });
  EXPECT_EQ(BT_Queues[BT_Q_ANT_EVT].count, 0);
  core.component([] {
    fill_ant_port_to(150);
    EXPECT_EQ(smdl_tx_peek(ant_port()), 150);
    pool_free = BT_StaticPools[BT_POOL_ANT_EVT].free_count;
    queue_ant_events(3, 3);  // 150: all wait
  });
  EXPECT_EQ(BT_Queues[BT_Q_ANT_EVT].count, 3);
  EXPECT_EQ(BT_StaticPools[BT_POOL_ANT_EVT].free_count, pool_free - 3);
  core.component([] {
    fill_ant_port_to(0);
    EXPECT_EQ(smdl_tx_peek(ant_port()), 0);
    bt_hif_TriggerEvent(BT_HIF_EV_ANT_CMD_WRITE);  // none: one is dropped
  });
  EXPECT_EQ(BT_Queues[BT_Q_ANT_EVT].count, 2);
  EXPECT_EQ(BT_StaticPools[BT_POOL_ANT_EVT].free_count, pool_free - 2);
  bt.host.hold(false);
  bt.host.settle();
  std::vector<uint8_t> ids;
  for (const Bytes& e : bt.host.ant_events)
    if (e.size() == 4 && e[0] == 3 && e[2] == 0xA0) ids.push_back(e[1]);
  EXPECT_EQ(ids, (std::vector<uint8_t>{1, 2, 4, 5}));  // 3 was dropped
}

FW_TEST(BtHci, AHostCloseReachesTheCloseCallback) {
  Bt bt(chip);
  uint32_t before = pfal_smdl_port_closes;
  bt.host.close_command_port();
  bt.host.settle();
  EXPECT_EQ(pfal_smdl_port_closes, before + 1);
}

FW_TEST(BtHci, ResetAfterTheFirstChannelPassDoesNotWait) {
  Bt bt(chip);
  diag_test::Host core(chip);
  core.component([] { bt_hif_TriggerEvent(BT_HIF_EV_TIMEOUT); });
  uint64_t sent = chip.clock().counter();
  ASSERT_TRUE(bt.host.command({0x03, 0x0C, 0x00}));
  ASSERT_TRUE(bt.host.wait_events(1, kBound));
  EXPECT_LT(chip.clock().counter() - sent, 10 * kMs);
  EXPECT_EQ(bt.host.events[0], (Bytes{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));
}
