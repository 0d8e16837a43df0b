// The ANT host interface and channel engine through the two ANT ports: the host
// writes ANT messages, the firmware answers on the command and data ports.
// Expected bytes come from the message tables of the ANT host interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ant.h"
#include "ant_baseband.h"
#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "llm_link_jobs.h"
#include "oru.h"
#include "bt_prbs9.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "ant_test_support.h"

using namespace ant_test;

namespace {

// A message of 36 bytes in all (length byte 34) on channel 0: one more than any
// message may have.
Bytes long_msg(uint8_t id) {
  Bytes m = {34, id, 0x00};
  m.resize(36, 0x11);
  return m;
}

}  // namespace

// One table of command bytes in and the messages that come back.
FW_TEST(AntHost, CommandsAnswerFromTheMessageTables) {
  Ant ant(chip);
  const struct {
    const char* what;
    Bytes in;
    std::vector<Bytes> out;
  } kCases[] = {
      {"reset answers with the start-up message only", {0x01, 0x4A, 0x00}, {{0x01, 0x6F, 0x20}}},
      {"advanced burst configuration after a reset: size 3, stall count 3210, 3 retries", {0x02, 0x4D, 0x01, 0x78},
       {{0x0A, 0x78, 3, 0, 0, 0, 0, 0, 0, 0x8A, 0x0C, 3}}},
      {"capabilities", {0x02, 0x4D, 0x00, 0x54}, {{0x07, 0x54, 0x08, 0x08, 0x00, 0xB2, 0x32, 0x00, 0x17}}},
      {"version", {0x02, 0x4D, 0x00, 0x3E},
       {{0x0B, 0x3E, 'A', 'V', 'N', '1', '.', '0', '1', 'B', '0', '4', 0x00}}},
      {"broadcast on channel 9", {0x09, 0x4E, 0x09, 1, 2, 3, 4, 5, 6, 7, 8}, {response(9, 0x4E, 0x28)}},
      {"unknown id", {0x01, 0x99, 0x00}, {response(0, 0x99, 0x28)}},
      {"unsupported 0xE1", {0x01, 0xE1, 0x00}, {response(0, 0xE1, 0x28)}},
      {"unknown request", {0x02, 0x4D, 0x00, 0x12}, {response(0, 0x4D, 0x28)}},
      {"buffering size 2000", {0x06, 0x74, 0x00, 0x00, 0xD0, 0x07, 0x00, 0x00}, {response(0, 0x74, 0)}},
      {"buffering stored 984", {0x02, 0x4D, 0x00, 0x74}, {{0x06, 0x74, 0x00, 0x00, 0xD8, 0x03, 0x00, 0x00}}},
      {"filter", {0x03, 0x79, 0x00, 0x02, 0x00}, {response(0, 0x79, 0)}},
      {"filter read", {0x02, 0x4D, 0x00, 0x79}, {{0x03, 0x79, 0x00, 0x02, 0x00}}},
      {"network key 8", {0x11, 0x76, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {response(8, 0x76, 0x28)}},
      {"advanced burst size 4", {0x09, 0x78, 0x01, 0x01, 0x04, 0, 0, 0, 0, 0, 0}, {response(1, 0x78, 0x33)}},
      {"advanced burst capabilities", {0x02, 0x4D, 0x00, 0x78}, {{0x04, 0x78, 3, 1, 0, 0}}},
      // Feature bytes: only bit 0 of the first of each three may be set.
      {"advanced burst, both features bit 0", {0x09, 0x78, 0x01, 0x01, 0x03, 1, 0, 0, 1, 0, 0}, {response(1, 0x78, 0)}},
      {"advanced burst, required 2", {0x09, 0x78, 0x01, 0x01, 0x03, 2, 0, 0, 0, 0, 0}, {response(1, 0x78, 0x33)}},
      {"advanced burst, required byte 2", {0x09, 0x78, 0x01, 0x01, 0x03, 0, 1, 0, 0, 0, 0}, {response(1, 0x78, 0x33)}},
      {"advanced burst, required byte 3", {0x09, 0x78, 0x01, 0x01, 0x03, 0, 0, 1, 0, 0, 0}, {response(1, 0x78, 0x33)}},
      {"advanced burst, optional 2", {0x09, 0x78, 0x01, 0x01, 0x03, 0, 0, 0, 2, 0, 0}, {response(1, 0x78, 0x33)}},
      {"advanced burst, optional byte 2", {0x09, 0x78, 0x01, 0x01, 0x03, 0, 0, 0, 0, 0x80, 0}, {response(1, 0x78, 0x33)}},
      {"advanced burst, optional byte 3", {0x09, 0x78, 0x01, 0x01, 0x03, 0, 0, 0, 0, 0, 1}, {response(1, 0x78, 0x33)}},
      {"extended flags with bit 2", {0x02, 0x6E, 0x00, 0x04}, {response(0, 0x6E, 0x33)}},
      {"a length byte past the packet is ignored", {0x05, 0x4D, 0x00, 0x54}, {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(ant.cmd(c.in), c.out) << c.what;
  // A command packet of 36 bytes (the port's buffers already refuse it) is
  // ignored by the interface too.
  ant.bt.host.ant_events.clear();
  ant.on_task([] {
    Bytes pkt = packet({long_msg(0x4D)});
    ant_transport_cmd_rx(pkt.data());
  });
  EXPECT_TRUE(ant.events().empty());
}

// The channel engine's checks, one table.
FW_TEST(AntEngine, ChannelCommandsCheckTheirStates) {
  Ant ant(chip);
  const struct {
    const char* what;
    Bytes in;
    Bytes out;
  } kCases[] = {
      {"assign network 8", {0x03, 0x42, 0x00, 0x00, 0x08}, response(0, 0x42, 0x29)},
      {"open unassigned", {0x01, 0x4B, 0x00}, response(0, 0x4B, 0x15)},
      {"assign slave", {0x03, 0x42, 0x00, 0x00, 0x00}, response(0, 0x42, 0)},
      {"close assigned, not open", {0x01, 0x4C, 0x00}, response(0, 0x4C, 0x15)},
      {"period 0 refused", {0x03, 0x43, 0x00, 0x00, 0x00}, response(0, 0x43, 0x28)},
      {"power 7", {0x02, 0x60, 0x00, 0x07}, response(0, 0x60, 0)},
      {"list index 4", {0x06, 0x59, 0x00, 1, 2, 3, 4, 4}, response(0, 0x59, 0x30)},
      {"list size 5", {0x03, 0x5A, 0x00, 5, 0}, response(0, 0x5A, 0x30)},
      {"broadcast of 9 bytes", {0x0A, 0x4E, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9}, response(0, 0x4E, 0x27)},
      {"acknowledged on a closed slave", {0x09, 0x4F, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, response(0, 0x4F, 0x15)},
      {"open", {0x01, 0x4B, 0x00}, response(0, 0x4B, 0)},
      {"assign an open channel", {0x03, 0x42, 0x00, 0x00, 0x00}, response(0, 0x42, 0x15)},
      {"unassign an open channel", {0x01, 0x41, 0x00}, response(0, 0x41, 0x15)},
      {"extended assignment 8", {0x04, 0x42, 0x01, 0x00, 0x00, 0x08}, response(1, 0x42, 0x33)},
      {"assign a receive-only slave", {0x03, 0x42, 0x02, 0x40, 0x00}, response(2, 0x42, 0)},
      {"broadcast on a receive-only slave", {0x09, 0x4E, 0x02, 1, 2, 3, 4, 5, 6, 7, 8}, response(2, 0x4E, 0x15)},
  };
  for (const auto& c : kCases) {
    std::vector<Bytes> got = ant.cmd(c.in);
    ASSERT_FALSE(got.empty()) << c.what;
    EXPECT_EQ(got.front(), c.out) << c.what;
  }
  EXPECT_EQ(ant_channels[0].power, 3) << "power 7 is stored as 3";
  EXPECT_EQ(ant_channels[0].period, 8192) << "period 0 keeps the period";
  EXPECT_EQ(ant_channels[0].status & 3, ANT_STATE_SEARCHING);
  EXPECT_EQ(ant_bb.active, 1) << "the first open starts the engine on its link";
  EXPECT_EQ(ANT_IsActive(), 1u);
  // Closing answers 0 and the channel-closed event follows; the engine stops.
  EXPECT_EQ(ant.cmd({0x01, 0x4C, 0x00}), (std::vector<Bytes>{response(0, 0x4C, 0), event(0, 7)}));
  EXPECT_EQ(ANT_IsActive(), 0u);
  EXPECT_EQ(ant.cmd({0x02, 0x4D, 0x00, 0x52}), (std::vector<Bytes>{{0x02, 0x52, 0x00, 0x01}}));
  // The close was served: a channel opened again stays open.
  EXPECT_EQ(ant.cmd({0x01, 0x4B, 0x00}), (std::vector<Bytes>{response(0, 0x4B, 0)}));
  ant.settle();
  EXPECT_EQ(ant_channels[0].status & 3, ANT_STATE_SEARCHING);
  EXPECT_EQ(ant.cmd({0x01, 0x4C, 0x00}), (std::vector<Bytes>{response(0, 0x4C, 0), event(0, 7)}));
}

// With nothing read, the eighth queued event is stored as 0x35 and the later ones
// are lost until the host has read one.
FW_TEST(AntEngine, EventQueueOverflowReportsOnce) {
  Ant ant(chip);
  ant.cmd({0x01, 0x4A, 0x00});
  ant.bt.host.ant_events.clear();
  uint8_t full = 0;
  ant.on_task([&] {
    for (uint8_t i = 0; i < 10; ++i) ant_engine_queue_event(1, 3);
    full = ant_engine.full;
  });
  EXPECT_EQ(full, 1);
  std::vector<Bytes> want(7, event(1, 3));
  want.push_back(event(1, 0x35));
  EXPECT_EQ(ant.events(), want);
  ant.bt.host.ant_events.clear();
  ant.on_task([] { ant_engine_queue_event(1, 9); });  // room again after the read
  EXPECT_EQ(ant.events(), (std::vector<Bytes>{event(1, 9)}));
}

// Event filter 0x0002 drops the receive-failed events only; buffering mode 1
// holds events until the ring reaches the buffering size.
FW_TEST(AntHost, EventFilterAndBuffering) {
  Ant ant(chip);
  ant.cmd({0x03, 0x79, 0x00, 0x02, 0x00});
  ant.bt.host.ant_events.clear();
  ant.on_task([] {
    for (uint8_t code : {2, 3, 2, 8, 9}) ant_engine_queue_event(2, code);
  });
  EXPECT_EQ(ant.events(), (std::vector<Bytes>{event(2, 3), event(2, 8), event(2, 9)}));

  // Mode 0, size 20: transmitted events (bufferable) wait until 20 bytes are queued.
  ant.cmd({0x03, 0x79, 0x00, 0x00, 0x00});
  ant.cmd({0x06, 0x74, 0x00, 0x00, 20, 0x00, 0x00, 0x00});
  ant.bt.host.ant_events.clear();
  ant.on_task([] { ant_engine_queue_event(2, 3); });
  EXPECT_TRUE(ant.events().empty()) << "a transmitted event waits in the ring";
  ant.on_task([] {
    for (int i = 0; i < 3; ++i) ant_engine_queue_event(2, 3);
  });
  EXPECT_EQ(ant.events().size(), 4u) << "20 bytes queued release them all";
  ant.bt.host.ant_events.clear();
  ant.on_task([] { ant_engine_queue_event(2, 3); });
  EXPECT_TRUE(ant.events().empty());
  ant.on_task([] { ant_engine_queue_event(2, 7); });  // not bufferable: releases
  EXPECT_EQ(ant.events(), (std::vector<Bytes>{event(2, 3), event(2, 7)}));
}

// A data packet of three broadcast messages runs all three and ends with 0xC9 {0};
// a packet whose first message is burst data is burst data throughout.
FW_TEST(AntHost, DataPortPacketsAndBurstMode) {
  Ant ant(chip);
  ant.cmd({0x03, 0x42, 0x00, 0x10, 0x00});  // master on network 0
  ant.bt.host.ant_events.clear();
  ant.data({{0x09, 0x4E, 0x00, 1, 1, 1, 1, 1, 1, 1, 1},
            {0x09, 0x4E, 0x00, 2, 2, 2, 2, 2, 2, 2, 2},
            {0x09, 0x4E, 0x09, 3, 3, 3, 3, 3, 3, 3, 3}});
  EXPECT_EQ(ant.events(), (std::vector<Bytes>{response(9, 0x4E, 0x28), kFlowGo})) << "the third ran too";
  EXPECT_EQ(ant_channels[0].data[1], 2) << "the second message's data is stored";

  ant.bt.host.ant_events.clear();
  ant.bt.host.ant_data_in.clear();
  // Burst on a channel that does not track: each message is burst data and answers 0x16.
  ant.data({burst_msg(0x00, 0x10), {0x09, 0x4E, 0x00, 4, 4, 4, 4, 4, 4, 4, 4}});
  EXPECT_EQ(ant.events(), (std::vector<Bytes>{response(0, 0x50, 0x16), response(0, 0x4E, 0x16), kFlowGo}));
  EXPECT_EQ(ant_channels[0].data[1], 2) << "the broadcast inside the burst packet was burst data";

  // A message whose length runs past the packet ends it.
  ant.bt.host.ant_events.clear();
  ant.bt.host.ant_data_in.clear();
  ant.data({{0x09, 0x4E, 0x00, 5, 5, 5, 5, 5, 5, 5, 5}, {0x20, 0x4E, 0x00}});
  EXPECT_EQ(ant.events(), (std::vector<Bytes>{kFlowGo}));
  EXPECT_EQ(ant_channels[0].data[1], 5);

  // A message of more than 35 bytes ends the packet: the broadcast after it is not run.
  ant.bt.host.ant_events.clear();
  ant.data({long_msg(0x4E), {0x09, 0x4E, 0x00, 6, 6, 6, 6, 6, 6, 6, 6}});
  EXPECT_EQ(ant.events(), (std::vector<Bytes>{kFlowGo}));
  EXPECT_EQ(ant_channels[0].data[1], 5);
}

// Bursts on a tracking channel: a sequence jump answers 0x20 and restarts; the
// 128th buffer entry answers 0x22 internally, stops the port with 0xC9 {0x80}, and
// the held packet resumes once the engine consumed entries.
FW_TEST(AntHost, BurstSequenceAndFullBuffer) {
  Ant ant(chip);
  ant.cmd({0x03, 0x42, 0x00, 0x10, 0x00});
  ant.on_task([] { ant_channels[0].status = ANT_TYPE_MASTER | ANT_STATE_TRACKING; });
  ant.bt.host.ant_events.clear();
  ant.data({burst_msg(0x00, 0), burst_msg(0x40, 8)});
  EXPECT_EQ(ant.events(), (std::vector<Bytes>{response(0, 0x50, 0x20), kFlowGo})) << "sequence 2 instead of 1";
  EXPECT_EQ(ant_engine.burst.expected, 0);

  // Start again: the first packet goes to the data block, the next ones to the
  // buffer (127 entries), and the 128th entry stops the port.
  ant.on_task([] {
    ant_channels[0].data[0] = 0x02;
    ant_burst_reset();
  });
  ant.bt.host.ant_events.clear();
  ant.bt.host.ant_data_in.clear();
  uint8_t seq = 0;
  std::vector<Bytes> msgs;
  for (int i = 0; i < 129; ++i) {
    msgs.push_back(burst_msg(static_cast<uint8_t>(seq << 5), static_cast<uint8_t>(i)));
    seq = seq == 0 ? 1 : (seq == 3 ? 1 : seq + 1);
    if (msgs.size() == 8 || i == 128) {
      ant.data(msgs);
      msgs.clear();
    }
  }
  std::vector<Bytes> flow = ant.events();
  flow.erase(std::remove(flow.begin(), flow.end(), kFlowGo), flow.end());
  EXPECT_EQ(flow, (std::vector<Bytes>{kFlowStop})) << "no response to accepted burst data";
  EXPECT_EQ(ant_burst_used(), 127u);
  EXPECT_TRUE(ant_host.held != nullptr);
  // The engine sends two packets' worth; the next engine event resubmits the held packet.
  ant.bt.host.ant_events.clear();
  ant.on_task([] {
    uint8_t e[8];
    ant_burst_take(e);
    ant_burst_take(e);
    ant_engine_queue_event(0, ANT_EV_TRANSFER_TX_START);
  });
  EXPECT_EQ(ant_host.held, nullptr);
  EXPECT_EQ(ant_burst_used(), 126u);
  std::vector<Bytes> after = ant.events();
  EXPECT_NE(std::find(after.begin(), after.end(), kFlowGo), after.end()) << "the flow resumes once consumed";
}

// Burst data longer than 8 bytes, and advanced burst data that is not whole 8-byte
// units, are refused with 0x27; either on a channel past 7 with 0x28.
FW_TEST(AntHost, OverlongBurstDataIsRefused) {
  Ant ant(chip);
  ant.cmd({0x03, 0x42, 0x00, 0x10, 0x00});
  ant.on_task([] { ant_channels[0].status = ANT_TYPE_MASTER | ANT_STATE_TRACKING; });
  const struct {
    const char* what;
    Bytes msg;
    Bytes out;
  } kCases[] = {
      {"burst of 9", {0x0A, 0x50, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9}, response(0, 0x50, 0x27)},
      {"advanced burst of 12", {0x0D, 0x72, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, response(0, 0x72, 0x27)},
      // Channels run 0 to 7: channel 8 is no channel.
      {"advanced burst on channel 8", {0x09, 0x72, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, response(8, 0x72, 0x28)},
      {"burst on channel 8", {0x09, 0x50, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, response(8, 0x50, 0x28)},
  };
  for (const auto& c : kCases) {
    ant.bt.host.ant_events.clear();
    ant.data({c.msg});
    std::vector<Bytes> got = ant.events();
    got.erase(std::remove(got.begin(), got.end(), kFlowGo), got.end());
    EXPECT_EQ(got, std::vector<Bytes>{c.out}) << c.what;
    EXPECT_EQ(ant_burst_used(), 0u) << c.what;
  }
  // A later packet of a running burst, whose bytes would go to the burst buffer.
  ant.on_task([] { ant_burst_reset(); });
  ant.data({burst_msg(0x00, 0)});
  ant.bt.host.ant_events.clear();
  ant.data({{0x0A, 0x50, 0x20, 1, 2, 3, 4, 5, 6, 7, 8, 9}});
  std::vector<Bytes> got = ant.events();
  got.erase(std::remove(got.begin(), got.end(), kFlowGo), got.end());
  EXPECT_EQ(got, std::vector<Bytes>{response(0, 0x50, 0x27)});
  EXPECT_EQ(ant_burst_used(), 0u);
  // A later packet that fits waits in the buffer, a short one padded with zeros; a
  // reset empties it.
  ant.data({{0x05, 0x50, 0x20, 1, 2, 3, 4}});
  EXPECT_EQ(ant_burst_used(), 1u);
  const AntBurst& b = ant_engine.burst;
  const uint8_t* entry = b.entries[(b.head + 127) % 128];
  EXPECT_EQ(Bytes(entry, entry + 8), (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
  // Behind a burst packet the port's next messages are burst messages too: an
  // advanced burst message on channel 8 is refused there as well.
  ant.bt.host.ant_events.clear();
  ant.data({burst_msg(0x40, 0x10), {0x09, 0x72, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}});
  got = ant.events();
  EXPECT_NE(std::find(got.begin(), got.end(), response(8, 0x72, 0x28)), got.end());
  ant.cmd({0x01, 0x4A, 0x00});
  EXPECT_EQ(ant_burst_used(), 0u) << "a reset empties the burst buffer";
  // and leaves the burst to no channel: channel 1 may start one.
  ant.cmd({0x03, 0x42, 0x01, 0x10, 0x00});
  ant.on_task([] { ant_channels[1].status = ANT_TYPE_MASTER | ANT_STATE_TRACKING; });
  ant.bt.host.ant_events.clear();
  ant.data({burst_msg(0x01, 0)});
  got = ant.events();
  EXPECT_EQ(std::find(got.begin(), got.end(), response(1, 0x50, 0x1F)), got.end()) << "no burst in progress";
  EXPECT_EQ(ant_engine.burst.owner, 1);
}

// With no buffer for the port the messages stay in the ring and go out after timer
// 54; a ring overflow ends with 0x34 and nothing before it is lost.
FW_TEST(AntHost, NoPortRoomAndRingOverflow) {
  Ant ant(chip);
  ant.bt.host.hold(true);
  size_t sent = 0;
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 8; ++i) {
      if (!ant.bt.host.ant_command(packet({{0x02, 0x4D, 0x00, 0x79}}))) break;
      ++sent;
    }
    chip.run_for(20 * kMs);
  }
  ant.bt.host.hold(false);
  chip.run_for(2000 * kMs);
  ant.bt.host.settle();
  std::vector<Bytes> got = ant.events();
  ASSERT_FALSE(got.empty());
  const Bytes reply = {0x03, 0x79, 0x00, 0x00, 0x00};
  size_t replies = static_cast<size_t>(std::count(got.begin(), got.end(), reply));
  EXPECT_EQ(got.back(), event(0, 0x34)) << "the overflow is the last message";
  EXPECT_EQ(replies + 1, got.size()) << "only replies before it";
  EXPECT_LT(replies, sent) << "the ring overflowed";
  EXPECT_GT(replies, 200u) << "the ring held its 1024 bytes before overflowing";
  // Afterwards the interface answers again.
  EXPECT_EQ(ant.cmd({0x02, 0x4D, 0x00, 0x79}), (std::vector<Bytes>{reply}));
}

// A message that finds no port buffer stays in the ring, and the retry 250 ms
// later (timer 54) sends it once a buffer is free again.
FW_TEST(AntHost, NoPortBufferRetriesAfterTimer54) {
  Ant ant(chip);
  static std::vector<uint8_t*> taken;
  taken.clear();
  ant.on_task([] {
    while (uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_ANT_EVT])) taken.push_back(b);
  });
  ASSERT_FALSE(taken.empty());
  ant.bt.host.ant_events.clear();
  ASSERT_TRUE(ant.bt.host.ant_command(packet({{0x02, 0x4D, 0x00, 0x79}})));
  chip.run_for(20 * kMs);
  llm_test::on_task(chip, [] {
    for (uint8_t* b : taken) BT_BufFree(b);
    taken.clear();
  });
  chip.run_for(200 * kMs);
  ant.bt.host.collect();
  EXPECT_TRUE(ant.events().empty()) << "the message waits for the retry";
  chip.run_for(60 * kMs);
  ant.bt.host.collect();
  EXPECT_EQ(ant.events(), (std::vector<Bytes>{{0x03, 0x79, 0x00, 0x00, 0x00}}));
}

// Received data for the host with the extended data the flags ask for.
FW_TEST(AntEngine, ReceivedDataCarriesTheExtendedData) {
  Ant ant(chip);
  ant.cmd({0x03, 0x42, 0x03, 0x00, 0x00});
  ant.cmd({0x02, 0x6E, 0x00, 0xE0});
  ant.bt.host.ant_data_in.clear();
  ant.on_task([] {
    AntChannel& c = ant_channels[3];
    const uint8_t rec[13] = {0x34, 0x12, 0x05, 0x01, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(c.received, rec, sizeof rec);
    c.last_rssi = -60;
    c.next_time = 0x2000;
    c.period = 0x1000;
    ant_engine_queue_event(3, ANT_EV_RX_DATA);
  });
  std::vector<Bytes> in = ant.data_in();
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0], (Bytes{0x13, 0x4E, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 0xE0, 0x34, 0x12, 0x05, 0x01, 0x20,
                          static_cast<uint8_t>(-60), 0x80, 0x15, 0x10}));
}

// The CRC is CRC-16/CCITT-FALSE; the key chain gives network 0's built-in value for
// the all-zero key, and the network-key message never reaches the diag log.
FW_TEST(AntEngine, CrcNetworkKeysAndNoKeyInTheLog) {
  Ant ant(chip);
  uint16_t crc = 0xFFFF;
  for (char ch : std::string("123456789")) crc = ant_crc16_update(crc, static_cast<uint8_t>(ch));
  EXPECT_EQ(crc, 0x29B1);
  const std::string py = run_tool(
      "python3 -c \"import binascii; print(binascii.crc_hqx(bytes(range(256))*3, 0xFFFF))\"", false);
  crc = 0xFFFF;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 256; ++i) crc = ant_crc16_update(crc, static_cast<uint8_t>(i));
  EXPECT_EQ(std::to_string(crc) + "\n", py);

  const uint8_t* item = BT_CFG_Item(ANT_CFG_ITEM);
  const uint16_t init = static_cast<uint16_t>(item[ANT_CFG_KEY_CHAIN_INIT] | item[ANT_CFG_KEY_CHAIN_INIT + 1] << 8);
  const uint8_t zero[16] = {};
  uint8_t k1[16], k2[16];
  for (int i = 0; i < 16; ++i) k1[i] = static_cast<uint8_t>(i + 1);
  std::memcpy(k2, "selvarn ant net2", 16);
  const uint16_t built_in[3] = {0x2F38, 0x9C2F, 0xE772};
  EXPECT_EQ(ant_network_from_key(zero, init), built_in[0]);
  EXPECT_EQ(ant_network_from_key(k1, init), built_in[1]);
  EXPECT_EQ(ant_network_from_key(k2, init), built_in[2]);

  diag_test::Host diag(chip);
  diag.connect();
  diag.enable_messages(0x1f);
  ant.cmd({0x01, 0x4A, 0x00});
  EXPECT_EQ(ant_engine.networks[1], built_in[1]);
  EXPECT_EQ(ant_engine.networks[5], built_in[0]) << "networks 3..7 take network 0's value";
  Bytes key = {0x11, 0x76, 0x02};
  const uint8_t kKey[16] = {0xC3, 0x5E, 0x91, 0x7A, 0x2D, 0xB8, 0x46, 0xF0,
                            0x1B, 0x8C, 0x63, 0xD4, 0x0E, 0xA9, 0x57, 0x3F};
  key.insert(key.end(), kKey, kKey + 16);
  EXPECT_EQ(ant.cmd(key), (std::vector<Bytes>{response(2, 0x76, 0)}));
  EXPECT_EQ(ant_engine.networks[2], ant_network_from_key(kKey, init));
  diag.pump();
  bool traced = false;
  for (const sim::DiagMessage& m : diag.decoder.messages) {
    if (m.text.find("ANT CMD_Rx:") != std::string::npos) traced = true;
    char hex[8];
    for (int i = 0; i + 1 < 16; ++i) {
      std::snprintf(hex, sizeof hex, "%.2x %.2x", kKey[i], kKey[i + 1]);
      EXPECT_EQ(m.text.find(hex), std::string::npos) << m.text;
    }
  }
  EXPECT_TRUE(traced) << "packets are traced";
}

// The whitening table is 30 bytes of a maximal-length LFSR: period 127, balanced.
TEST(AntBurst, WhiteningTableIsAnLfsrSequence) {
  std::vector<int> bits;
  for (uint8_t b : ant_whitening)
    for (int i = 7; i >= 0; --i) bits.push_back(b >> i & 1);
  // Period 127: the sequence repeats itself 127 bits later and at no shorter shift.
  for (size_t i = 0; i + 127 < bits.size(); ++i) ASSERT_EQ(bits[i], bits[i + 127]) << i;
  for (size_t shift = 1; shift < 127; ++shift) {
    bool same = true;
    for (size_t i = 0; i + shift < bits.size() && same; ++i) same = bits[i] == bits[i + shift];
    EXPECT_FALSE(same) << shift;
  }
  // Balance: one period holds 64 ones and 63 zeros.
  EXPECT_EQ(std::count(bits.begin(), bits.begin() + 127, 1), 64);
}

// Coexistence: a period of 8192 ticks is 250000 us; closing a master reports its
// activity end to the coexistence manager with that period.
FW_TEST(AntCoex, PeriodInMicrosecondsAndActivityEnd) {
  Ant ant(chip);
  EXPECT_EQ(ant_period_us(8192), 250000u);
  EXPECT_EQ(ant_period_us(0x8000), 1000000u);
  EXPECT_EQ(ant_period_us(1), 30u);
  ant.cmd({0x03, 0x42, 0x04, 0x10, 0x00});
  ant.cmd({0x01, 0x4B, 0x04});
  EXPECT_EQ(ant_cx_activity_period(4), 250000u);
  // The settings round-trip with their low four bits.
  ant.cmd({0x09, 0x73, 0x04, 0xF3, 0x13, 0x02, 0x06, 0x00, 0x40, 0x00, 0x30});
  EXPECT_EQ(ant.cmd({0x02, 0x4D, 0x04, 0x73}),
            (std::vector<Bytes>{{0x09, 0x73, 0x04, 0x03, 0x03, 0x02, 0x06, 0x00, 0x40, 0x00, 0x30}}));
}

// RF test: start while a test runs answers 0x0C; stop without a test answers 0 and
// changes nothing; an unknown sub-command answers 0x0C.
FW_TEST(AntRfTest, StartAndStop) {
  Ant ant(chip);
  const Bytes stop = {0x01, 0xF2, 0x1F};
  EXPECT_EQ(ant.cmd(stop), (std::vector<Bytes>{{0x02, 0xF2, 0x1F, 0x00}}));
  EXPECT_EQ(ant_bb.state, 0);
  EXPECT_EQ(ant_bb.window_job, nullptr) << "nothing changed";
  const Bytes start = {0x10, 0xF2, 0x1D, 0x00, 20, 10, 0, 100, 0, 4, 1, 2, 3, 4, 5, 6, 7, 3};
  EXPECT_EQ(ant.cmd(start), (std::vector<Bytes>{{0x02, 0xF2, 0x1D, 0x00}}));
  EXPECT_EQ(ant_bb.state, 2);
  EXPECT_EQ(ant_radio.rf_test, 1);
  EXPECT_EQ(ant_bb.rf, 20);
  EXPECT_EQ(ant_radio.count, 100);
  EXPECT_EQ(ant_radio.packet_length, 7 + 4 + 2);
  EXPECT_EQ(ant_radio.packet[7], 0xAA) << "pattern 3";
  EXPECT_EQ(ant_radio.power, 3) << "power level 3";
  EXPECT_EQ(ant_radio.rx_window_us, 1200) << "a test window listens 1.2 ms of its 1.25 ms frame";
  EXPECT_EQ(ant.cmd(start), (std::vector<Bytes>{{0x02, 0xF2, 0x1D, 0x0C}})) << "a test runs";
  EXPECT_EQ(ant.cmd({0x01, 0xF2, 0x30}), (std::vector<Bytes>{{0x02, 0xF2, 0x30, 0x0C}}));
  // Stop: the window job at the next frame ends the ANT mode, the state is idle
  // again and the test ends with 0x1B.
  EXPECT_EQ(ant.cmd(stop), (std::vector<Bytes>{{0x02, 0xF2, 0x1F, 0x00}, {0x02, 0xF2, 0x1B, 0x00}}));
  EXPECT_EQ(ant_bb.state, 0);
  EXPECT_EQ(ant_radio.rf_test, 0);
  EXPECT_EQ(ant_bb.link, nullptr);
}

// Missed packets of a tracking slave: period 8192 counts 32 a miss and the eighth
// miss returns to search; period 0x8000 returns at the fourth miss; both with event 8
// after the receive-failed events.
FW_TEST(AntEngine, MissedPacketsReturnToSearchByThePeriod) {
  Ant ant(chip);
  const struct {
    uint16_t period;
    int misses;
  } kCases[] = {{8192, 8}, {0x8000, 4}, {0x7000, 3}, {100, 256}, {0x745E, 4}, {0x745D, 3}};
  for (const auto& c : kCases) {
    std::vector<uint8_t> got;
    uint8_t counters[2] = {9, 9};
    ant.on_task([&] {
      AntChannel& ch = ant_channels[2];
      ch.status = ANT_STATE_TRACKING;
      ch.period = c.period;
      ch.search_quarters = 0;
      ch.search_units = 7;
      for (int i = 0; i < c.misses; ++i) got.push_back(ant_rx_failure(2));
      counters[0] = ch.search_quarters;
      counters[1] = ch.search_units;
    });
    EXPECT_EQ(counters[0], 0) << "the search counters start again from 0";
    EXPECT_EQ(counters[1], 0);
    std::vector<uint8_t> want(static_cast<size_t>(c.misses - 1), ANT_EV_RX_FAILED);
    want.push_back(ANT_EV_RX_FAIL_GO_TO_SEARCH);
    EXPECT_EQ(got, want) << c.period;
    EXPECT_EQ(ant_channels[2].status & 3, ANT_STATE_SEARCHING) << c.period;
  }
}

// Acquisition: the lowest-index matching searching slave without background
// scanning wins; wildcards, the pairing bit, the exclusion list and proximity decide
// who matches.
FW_TEST(AntEngine, AcquisitionPicksTheMatchingSearchChannel) {
  Ant ant(chip);
  for (uint8_t ch = 0; ch < 4; ++ch) ant.cmd({0x03, 0x42, ch, 0x00, 0x00});
  ant.cmd({0x05, 0x51, 0x01, 0x34, 0x12, 0x00, 0x00});  // device 0x1234, any type
  ant.cmd({0x05, 0x51, 0x02, 0x00, 0x00, 0x78, 0x00});  // any device of type 0x78
  ant.cmd({0x05, 0x51, 0x03, 0x34, 0x12, 0x00, 0x00});
  ant.cmd({0x04, 0x42, 0x03, 0x00, 0x00, 0x01});          // background scanning
  for (uint8_t ch = 1; ch < 4; ++ch) ant.cmd({0x01, 0x4B, ch});
  const uint8_t rx[13] = {0x34, 0x12, 0x78, 0x05, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t first = 0, second = 0, third = 0;
  ant.bt.host.ant_data_in.clear();
  ant.on_task([&] {
    ant_engine.search = 1;
    first = ant_acquire(rx, -50, 1000);
  });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(ant_channels[1].status & 3, ANT_STATE_TRACKING);
  EXPECT_EQ(ant_channels[1].next_time, 1000 + 8192 - 21);
  EXPECT_EQ(ant.data_in(), (std::vector<Bytes>{{0x09, 0x4E, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}}));
  // The same device again: a channel already tracks it, nothing is acquired.
  ant.on_task([&] { second = ant_acquire(rx, -50, 2000); });
  EXPECT_EQ(second, 0xFF);
  // Another device of type 0x78: channel 2 (a pairing-bit wildcard) takes it, unless
  // it is excluded or too far.
  const uint8_t other[13] = {0x99, 0x00, 0x78, 0x05, 0x08, 0, 0, 0, 0, 0, 0, 0, 0};
  ant.cmd({0x06, 0x59, 0x02, 0x99, 0x00, 0x00, 0x00, 0x00});
  ant.cmd({0x03, 0x5A, 0x02, 0x01, 0x01});
  ant.on_task([&] {
    ant_engine.search = 2;
    third = ant_acquire(other, -50, 3000);
  });
  EXPECT_EQ(third, 0xFF) << "excluded";
  ant.cmd({0x03, 0x5A, 0x02, 0x00, 0x00});
  ant.cmd({0x02, 0x71, 0x02, 0x08});  // proximity: -40 dBm at least
  ant.on_task([&] { third = ant_acquire(other, -50, 3000); });
  EXPECT_EQ(third, 0xFF) << "too far";
  ant.on_task([&] { third = ant_acquire(other, -30, 3000); });
  EXPECT_EQ(third, 2);
  EXPECT_EQ(ant_channels[2].id[0], 0x99) << "the wildcard takes the device's id";
}

// The search channel's search ends with the acquisition and its coexistence report
// says how: kind 3 (activity end 3) for a channel that never lost the search, kind
// 7 (activity end 4) for one that did.
FW_TEST(AntEngine, AcquisitionEndsTheSearchWithItsCoexistenceReport) {
  Ant ant(chip);
  diag_test::Host diag(chip);
  diag.connect();
  diag.enable_messages(0x1f);
  // The first coexistence report logged after the marker the acquisition's task
  // logs first.
  auto first_report = [&] {
    diag.pump();
    bool after_marker = false;
    std::string first;
    for (const sim::DiagMessage& m : diag.decoder.messages) {
      after_marker |= m.text.find("acquisition follows") != std::string::npos;
      if (after_marker && first.empty() && m.text.find("ANT2CP_EVENT") != std::string::npos) first = m.text;
    }
    diag.decoder.messages.clear();
    return first;
  };
  struct Case {
    uint8_t ch, lost;
    const char* report;
  };
  for (const Case& c : {Case{1, 0, "ANT2CP_EVENT: [3 1 "}, Case{2, 1, "ANT2CP_EVENT: [7 2 "}}) {
    SCOPED_TRACE(c.report);
    ant.cmd({0x03, 0x42, c.ch, 0x00, 0x00});
    ant.cmd({0x05, 0x51, c.ch, static_cast<uint8_t>(0x30 + c.ch), 0x12, 0x00, 0x00});
    ant.cmd({0x01, 0x4B, c.ch});
    const uint8_t rx[13] = {static_cast<uint8_t>(0x30 + c.ch), 0x12, 0x78, 0x05, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t won = 0;
    ant.on_task([&] {
      PFAL_DBG_LogString(0, 1, "acquisition follows");
      ant_engine.search = c.ch;
      if (c.lost) ant_channels[c.ch].search_priority |= 1;
      won = ant_acquire(rx, -50, 1000);
    });
    EXPECT_EQ(won, c.ch);
    EXPECT_EQ(ant_engine.search, 0xFF) << "the search ended";
    EXPECT_EQ(first_report().rfind(c.report, 0), 0u) << "the search's end comes first";
  }
}

// Engine time from the Bluetooth clock: 1/32768 s ticks of half-slots and fractions.
TEST(AntTime, TicksFromTheBluetoothClock) {
  EXPECT_EQ(ant_ticks_from_clock(3200, 0), 32768 % 65536);  // 1 s wraps to 0
  EXPECT_EQ(ant_ticks_from_clock(800, 0), 8192);             // 250 ms
  EXPECT_EQ(ant_ticks_from_clock(0, 16 * 31), 1);            // 31 us is one tick (30.5 us)
  EXPECT_EQ(ant_ticks_from_clock(0, 16 * 30), 0);
}

// Catch-up: two open channels whose next times fell behind while the radio was busy
// are both moved past now by whole periods and keep their phase; channels not
// behind stay.
FW_TEST(AntEngine, CatchUpMovesChannelsThatFellBehindByWholePeriods) {
  Ant ant(chip);
  bool moved = false, again = true;
  uint16_t a = 0, b = 0, c = 0;
  ant.on_task([&] {
    for (uint8_t ch = 0; ch < 3; ++ch) {
      AntChannel& x = ant_channels[ch];
      x.status = ANT_STATE_TRACKING;
      x.cx.level = 1;  // no coexistence wait
    }
    ant_channels[0].period = 8192;
    ant_channels[0].next_time = 65000;  // behind now (wrapped)
    ant_channels[1].period = 3277;
    ant_channels[1].next_time = 1000;   // behind
    ant_channels[2].period = 8192;
    ant_channels[2].next_time = 20000;  // ahead
    moved = ant_engine_catch_up(12000);
    a = ant_channels[0].next_time;
    b = ant_channels[1].next_time;
    c = ant_channels[2].next_time;
    again = ant_engine_catch_up(12000);
  });
  EXPECT_TRUE(moved);
  EXPECT_EQ(a, static_cast<uint16_t>(65000 + 2 * 8192)) << "past now + 9, phase kept";
  EXPECT_EQ(b, 1000 + 4 * 3277);
  EXPECT_EQ(c, 20000) << "a channel not behind stays";
  EXPECT_FALSE(again) << "nothing behind any more";
  EXPECT_EQ((a - 65000) % 8192, 0);
  EXPECT_EQ((b - 1000) % 3277, 0);
}

// The end job of a receive window that never got the radio: the window job is
// cancelled, the engine catches up (both open channels, fallen behind, move past
// now by whole periods) and its schedule step posts the next window.
FW_TEST(AntEngine, EndJobCatchesUpAndPostsTheNextWindow) {
  Ant ant(chip);
  ant.cmd({0x01, 0x4A, 0x00});
  bool posted_end = false, next = false;
  uint16_t now = 0, a = 0, b = 0, a0 = 0, b0 = 0;
  ant.on_task([&] {
    BT_BufLock();  // the frame interrupt stays out while the test plays its part
    ant_bb.link = LLM_connDbAllocAntLink();
    ant_engine.running = 1;
    ant_engine_resync();
    for (uint8_t ch = 0; ch < 2; ++ch) {
      AntChannel& x = ant_channels[ch];
      x.status = ANT_STATE_TRACKING;
      x.cx.level = 1;  // no coexistence wait
      x.period = ch ? 3277 : 8192;
      x.next_time = static_cast<uint16_t>(ant_step.now - (ch ? 5000 : 9000));
    }
    a0 = ant_channels[0].next_time;
    b0 = ant_channels[1].next_time;
    BT_Clock at{};
    PFAL_LC_GetNativeClockTime(&at);
    ant_bb_post_job(3, (at.clock + 40) & BT_CLOCK_MASK, 0, 10, 0x8001, 0);
    posted_end = ant_bb.end_job != nullptr;
    SLC_DispatchJob* window = ant_bb.window_job;
    ant_step.waiting = 1;
    (void)SLC_AntEndJob(ant_bb.end_job);
    now = ant_step.now;
    a = ant_channels[0].next_time;
    b = ant_channels[1].next_time;
    next = ant_bb.window_job != nullptr && ant_bb.window_job != window;  // the old one was cancelled
    ant_engine.running = 0;
    ant_bb_cancel_jobs();
    BT_BufUnlock();
  });
  EXPECT_TRUE(posted_end) << "a mode-0 receive window has an end job";
  EXPECT_LT(static_cast<uint16_t>(a - now), 8192 + 400) << "channel 0 is ahead of now again";
  EXPECT_LT(static_cast<uint16_t>(b - now), 3277 + 400) << "channel 1 is ahead of now again";
  EXPECT_EQ(static_cast<uint16_t>(a - a0) % 8192, 0) << "whole periods: the phase is kept";
  EXPECT_EQ(static_cast<uint16_t>(b - b0) % 3277, 0);
  EXPECT_TRUE(next) << "the schedule step posted the next window";
}

// The transfer analysis of received flags bytes, one table: not a transfer packet,
// a start, a sequence repeat, an acknowledgement the wrong way round, the last packet
// and the next one.
TEST(AntTransfer, AnalysisOfReceivedFlags) {
  const struct {
    const char* what;
    uint8_t state, t, r, result;
  } kCases[] = {
      {"broadcast", 0, 0x02, 0x0A, 0},
      {"a transfer starts", 0, 0x02, 0x82, 1},
      {"no transfer, sequence bit set", 0, 0x02, 0xC2, 7},
      {"same sequence again", 2, 0xC2, 0xD2, 5},
      {"acknowledgement the wrong way", 2, 0x82, 0xC2, 3},
      {"next packet", 2, 0x92, 0xC2, 2},
      {"last packet after our last", 2, 0xB2, 0xE2, 4},
  };
  for (const auto& c : kCases) {
    ant_engine.transfer_state = c.state;
    ant_transfer.tx_flags = c.t;
    EXPECT_EQ(ant_transfer_check(c.r), c.result) << c.what;
  }
}

// A sender's transfer ends with event 5 when completed and 6 when it failed; the
// channel's data flags come back.
FW_TEST(AntTransfer, EndReportsTheOutcome) {
  Ant ant(chip);
  ant.cmd({0x03, 0x42, 0x05, 0x10, 0x00});
  ant.bt.host.ant_events.clear();
  uint8_t while_unread = 0, after_read = 0, data0 = 0, state = 0xFF;
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ant.on_task([&] {
    ant_channels[5].status = ANT_TYPE_MASTER | ANT_STATE_TRACKING;
    ant_engine.burst.owner = 5;
    for (bool completed : {true, false}) {
      ant_engine.transfer_state = 0x5E;
      ant_transfer.tx_flags = 0x82;
      ant_transfer.saved_flags = 0x02;
      ant_transfer_end(5, completed);
    }
    data0 = ant_channels[5].data[0];
    state = ant_engine.transfer_state;
    while_unread = ant_burst_send(0x05, data, 8);
  });
  EXPECT_EQ(ant.events(), (std::vector<Bytes>{event(5, 5), event(5, 6)}));
  EXPECT_EQ(while_unread, ANT_TRANSFER_FAILED) << "a failed burst answers 0x21 until its event is read";
  ant.on_task([&] { after_read = ant_burst_send(0x05, data, 8); });
  EXPECT_EQ(after_read, ANT_NO_RESPONSE);
  EXPECT_EQ(data0, 0x02) << "the channel's data flags come back";
  EXPECT_EQ(state, 0);
}

// The hop list of six channels from the engine time and the RF channel, and the hop
// counter moving over them from 0xFE.
TEST(AntTransfer, HopListAndCounter) {
  uint8_t list[6];
  ant_hop_list(0x1235, 66, 0, list);  // t = 5, u = (2 ^ 5) = 7, v = (4 ^ 7) = 3
  EXPECT_EQ(std::vector<uint8_t>(list, list + 6), (std::vector<uint8_t>{8, 0x17, 0x20, 0x2F, 0x3E, 0x47}));
  ant_hop_list(0x000F, 0xFF, 0x42, list);  // every term capped at 12
  EXPECT_EQ(list[0], 12 + 3);
  EXPECT_EQ(list[3], 0x36);
  EXPECT_EQ(list[4], 0x37 + 3 - 2) << "the previous list's sixth entry was 0x42";
  std::vector<uint8_t> seen;
  uint8_t counter = 0xFE;
  for (int i = 0; i < 9; ++i) {
    seen.push_back(ant_hop_channel(list, counter, 66));
    counter = ant_hop_next(counter);
  }
  EXPECT_EQ(seen, (std::vector<uint8_t>{66, 66, list[0], list[1], list[2], list[3], list[4], list[5], list[0]}));
}

// Priority escalation: with flag bits 0 and 1 and A = 3 a tracking slave's every
// third window carries level 1; a master whose aborted windows add up to T1 gets
// level 2 once; a collision escalates the next window.
FW_TEST(AntCoex, EscalationRaisesTheLevelOfTheWindows) {
  Ant ant(chip);
  ant.cmd({0x03, 0x42, 0x00, 0x00, 0x00});
  ant.cmd({0x09, 0x73, 0x00, 0x03, 0x03, 0x02, 0x06, 0x00, 0x50, 0x00, 0x50});
  ant.cmd({0x03, 0x42, 0x01, 0x10, 0x00});
  ant.cmd({0x09, 0x73, 0x01, 0x01, 0x00, 0x02, 0x06, 0x00, 0x40, 0x00, 0x40});
  std::vector<uint8_t> slave, master;
  ant.on_task([&] {
    ant_channels[0].status = ANT_STATE_TRACKING;
    for (int i = 0; i < 9; ++i) slave.push_back(ant_cx_evaluate(0));
    AntChannel& m = ant_channels[1];
    m.status = ANT_TYPE_MASTER | ANT_STATE_TRACKING;
    m.period = 8192;
    for (int i = 0; i < 2; ++i) {
      master.push_back(ant_cx_evaluate(1));
      ant_cx_window_aborted(1, 9);  // 2 x 8192 reach T1 = 0x4000
    }
    master.push_back(ant_cx_evaluate(1));
    ant_cx_window_done(1, 4, true);  // a completed exchange
    master.push_back(ant_cx_evaluate(1));
  });
  EXPECT_EQ(slave, (std::vector<uint8_t>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(master, (std::vector<uint8_t>{0, 0, 2, 0})) << "the third window reaches T1; the time restarts";
  uint8_t after_collision = 0;
  ant.on_task([&] {
    ant_engine_queue_event(0, ANT_EV_CHANNEL_COLLISION);
    after_collision = ant_cx_evaluate(0);
  });
  EXPECT_EQ(after_collision, 1) << "a collision escalates the next window";
}

// Search time-outs: the low-priority time-out runs out first (no event), then the
// search time-out asks for the close with event 1; 0xFF never times out.
FW_TEST(AntEngine, SearchTimeoutsCountTwoAndAHalfSecondUnits) {
  Ant ant(chip);
  ant.cmd({0x03, 0x42, 0x06, 0x00, 0x00});
  ant.cmd({0x02, 0x63, 0x06, 0x02});  // low priority 5 s
  ant.cmd({0x02, 0x44, 0x06, 0x03});  // then 7.5 s
  ant.bt.host.ant_events.clear();
  std::vector<uint8_t> close_after;
  int windows = 0;
  ant.on_task([&] {
    AntChannel& c = ant_channels[6];
    c.status = ANT_STATE_SEARCHING;
    c.lp_search = 1;
    for (; windows < 60 && !c.close_request; ++windows) {
      c.search_quarters = static_cast<uint8_t>(c.search_quarters + 1);
      ant_search_timeouts(6);
      if (windows == 19) close_after.push_back(c.lp_search);
    }
    close_after.push_back(c.close_request);
    close_after.push_back(c.search_quarters);
  });
  EXPECT_EQ(close_after, (std::vector<uint8_t>{0, 1, 0})) << "low priority ended at 5 s, closed at 12.5 s";
  EXPECT_EQ(windows, 50) << "the high-priority units count from 0 after the low-priority search";
  EXPECT_EQ(ant.events(), (std::vector<Bytes>{event(6, 1)}));
  uint8_t never = 1;
  ant.on_task([&] {
    AntChannel& c = ant_channels[6];
    c.close_request = 0;
    c.search_timeout = 0xFF;
    c.search_units = 0;
    for (int i = 0; i < 100; ++i) {
      c.search_quarters = 10;
      ant_search_timeouts(6);
    }
    never = c.close_request;
  });
  EXPECT_EQ(never, 0);
}

// The advanced-burst negotiation between a sender and a receiver, each answering
// the other's transmit buffer: capabilities, offer, hop list and its
// acknowledgement; the sender ends with hopping on over the list it built, both
// with the negotiated length. A required feature the peer lacks refuses with 5.
TEST(AntTransfer, AdvancedBurstNegotiation) {
  const uint8_t id[4] = {0x34, 0x12, 0x05, 0x01};
  struct Side {
    AntTransfer x{};
    AntAdvBurstConfig cfg{};
  };
  // The two sides share the engine's records; each step swaps its own in.
  auto step = [&](Side& s, const uint8_t* rx, bool sender) {
    ant_transfer = s.x;
    ant_engine.adv = s.cfg;
    const uint8_t r = ant_adv_negotiate(rx, sender, 0x1235, 66);
    s.x = ant_transfer;
    return r;
  };
  Side snd, rcv;
  snd.cfg = {1, 3, 0, 1, 3210, 3};  // hopping optional
  rcv.cfg = {1, 2, 0, 0, 3210, 3};
  uint8_t first[13] = {};
  std::memcpy(first, id, 4);
  first[4] = 0x83;
  first[5] = 0x10;  // the sender's first packet: not a negotiation command
  // The receiver answers the burst's first packet with its capabilities.
  ant_transfer = rcv.x;
  ant_engine.adv = rcv.cfg;
  ant_adv_capabilities(first);
  rcv.x = ant_transfer;
  EXPECT_EQ(rcv.x.tx_buf[5], 0x22) << "capabilities";
  EXPECT_EQ(rcv.x.tx_buf[6], 2) << "the receiver's maximum size";
  ASSERT_EQ(step(snd, rcv.x.tx_buf, true), 0);
  EXPECT_EQ(snd.x.tx_buf[5], 0x20) << "offer";
  EXPECT_EQ(snd.x.tx_buf[6], 2) << "the smaller maximum";
  ASSERT_EQ(step(rcv, snd.x.tx_buf, false), 0);
  EXPECT_EQ(rcv.x.adv_length, 8 * 2 + 6);
  EXPECT_EQ(rcv.x.hopping, 1);
  ASSERT_EQ(step(snd, rcv.x.tx_buf, true), 0);
  EXPECT_EQ(snd.x.tx_buf[5], 0x23) << "hop list";
  EXPECT_EQ(snd.x.adv_length, 8 * 2 + 6);
  EXPECT_EQ(std::vector<uint8_t>(snd.x.tx_buf + 7, snd.x.tx_buf + 13),
            (std::vector<uint8_t>{8, 0x17, 0x20, 0x2F, 0x3E, 0x47}));
  ASSERT_EQ(step(rcv, snd.x.tx_buf, false), 0);
  EXPECT_EQ(rcv.x.tx_buf[5], 0x24);
  EXPECT_EQ(std::vector<uint8_t>(rcv.x.hop_list, rcv.x.hop_list + 6),
            std::vector<uint8_t>(snd.x.hop_list, snd.x.hop_list + 6));
  EXPECT_EQ(rcv.x.hop_counter, 0xFE);
  ASSERT_EQ(step(snd, rcv.x.tx_buf, true), 0);
  EXPECT_EQ(snd.x.hopping, 1);
  EXPECT_EQ(snd.x.hop_counter, 0xFE);
  EXPECT_EQ(snd.x.neg_state, 0) << "negotiation over";
  // Over the next exchanges the counter passes 0xFF and walks the six channels.
  uint8_t counter = snd.x.hop_counter;
  std::vector<uint8_t> channels;
  for (int i = 0; i < 8; ++i) {
    counter = ant_hop_next(counter);
    channels.push_back(ant_hop_channel(snd.x.hop_list, counter, 66));
  }
  EXPECT_EQ(channels, (std::vector<uint8_t>{66, 8, 0x17, 0x20, 0x2F, 0x3E, 0x47, 8}));

  Side strict;
  strict.cfg = {1, 3, 0x02, 0, 3210, 3};  // a required feature no receiver offers
  EXPECT_EQ(step(strict, first, true), 0) << "another command leaves the state";
  uint8_t caps[13] = {};
  std::memcpy(caps, id, 4);
  caps[4] = 0x83;
  caps[5] = 0x22;
  caps[6] = 3;
  caps[7] = 1;
  EXPECT_EQ(step(strict, caps, true), 5);
  ant_transfer = AntTransfer{};
}

// The receive test's counters: identical packets count no bit or CRC errors, one
// flipped payload bit adds 1 to the payload sum and the total, CRC bytes other than
// the expected packet's count a CRC error; the window limit stops the test once.
FW_TEST(AntRfTest, ReceiveCountersAndTheWindowLimit) {
  Ant ant(chip);
  // Receive test: 4 packets of 4 payload bytes 0xAA.
  const Bytes start = {0x10, 0xF2, 0x1D, 0x00, 20, 10, 0, 4, 0, 4, 1, 2, 3, 4, 5, 6, 7, 3};
  ASSERT_EQ(ant.cmd(start), (std::vector<Bytes>{{0x02, 0xF2, 0x1D, 0x00}}));
  std::vector<uint8_t> states;
  ant.on_task([&] {
    const std::vector<uint8_t> same(ant_radio.packet, ant_radio.packet + ant_radio.packet_length);
    std::vector<uint8_t> flipped = same, bad_crc = same;
    flipped[7 + 2] ^= 0x08;
    bad_crc.back() ^= 0x01;
    const std::vector<const std::vector<uint8_t>*> windows = {&same, &flipped, &bad_crc, nullptr};
    for (const std::vector<uint8_t>* p : windows) {
      if (p) ant_rf_test_rx(p->data(), static_cast<uint32_t>(p->size()));
      else ant_rf_test_rx(nullptr, 0);
      ant_rf_test_window_end();
      states.push_back(ant_bb.state);
    }
    ant_rf_test_window_end();
    states.push_back(ant_bb.state);
  });
  const AntTestCounters& t = ant_test_counters;
  EXPECT_EQ(t.windows, 4);
  EXPECT_EQ(t.received, 3);
  EXPECT_EQ(t.crc_errors, 1);
  EXPECT_EQ(t.payload_bits, 1u);
  EXPECT_EQ(t.total, 1u);
  EXPECT_EQ(t.header_bits + t.flag_bits + t.sync_bits, 0u);
  EXPECT_EQ(states, (std::vector<uint8_t>{2, 2, 2, 4, 4})) << "the fourth window stops the test, once";
}

// The Bluetooth instant of an engine time: ticks since the last sync in whole
// microseconds (the remainder carried to the next conversion), slots and the rest in
// 1/16 us; a time already passed is due at the reference itself.
TEST(AntTime, InstantOfAnEngineTime) {
  const AntStep saved = ant_step;
  ant_step.ref_clock = 1000;
  ant_step.ref_fraction = 0;
  ant_step.last_sync = 100;
  ant_step.acc = 0;
  uint32_t clock = 0, fraction = 0;
  ant_time_to_clock(132, &clock, &fraction);  // 32 ticks = 976.5625 us: 2 half-slots + 351 us
  EXPECT_EQ(clock, 1003u);
  EXPECT_EQ(fraction, 351u * 16 - 5000);
  EXPECT_EQ(ant_step.acc, 288u) << "32 x 15625 mod 512";
  ant_time_to_clock(90, &clock, &fraction);
  EXPECT_EQ(clock, 1000u);
  EXPECT_EQ(fraction, 0u);
  // Half the u16 range on from the last sync is as far behind as ahead: passed.
  ant_time_to_clock(100 + 0x8000, &clock, &fraction);
  EXPECT_EQ(clock, 1000u);
  EXPECT_EQ(fraction, 0u);
  ant_step = saved;
}

// A search window whose job runs late (its frame went to other activity) is stepped
// through without the radio; the scheduling option lets the search catch up in the
// same frame: up to 24 further search windows, stopping at the third raised level,
// the operand registers cleared before each; the frame option's bit 0 instead runs up
// to 20 while the level stays 0 and keeps the registers. Each search window moves the
// engine's time on by one waveform.
FW_TEST(AntEngine, ALateSearchWindowCatchesUpInItsFrame) {
  Ant ant(chip);
  ant.cmd({0x01, 0x4A, 0x00});
  const struct {
    const char* what;
    uint8_t sched, frame, escalate;  // escalate: every second search window raised
    uint32_t want_windows;           // stepped through in the late job's frame
    bool cleared;
  } kCases[] = {
      {"no option: the late window only", 0, 0, 0, 1, false},
      {"scheduling option, level 0 throughout: 24 more", 1, 0, 0, 25, true},
      // Raised: the windows after the late one, every second one (its count of 2 reached).
      {"scheduling option, every second window raised: up to the third raised one", 1, 0, 1, 5, true},
      {"frame option bit 0, level 0 throughout: 20 more", 0, 1, 0, 21, false},
      {"frame option bit 0, the next window raised: none more", 0, 1, 1, 1, false},
  };
  constexpr uint16_t kWaveform = 97;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    uint32_t op_a = 0;
    uint16_t elapsed = 0;
    uint8_t mode = 0xFF;
    ant.on_task([&] {
      BT_BufLock();  // the frame interrupt stays out while the test plays its part
      if (!ant_bb.link) ant_bb.link = LLM_connDbAllocAntLink();
      AntChannel& ch = ant_channels[0];
      ch.status = ANT_STATE_SEARCHING;
      ch.period = 8192;
      ch.waveform = kWaveform;
      ch.cx = AntCoexSettings{};
      ch.cx.flags = c.escalate ? 0x08 : 0;
      ch.cx.c = 2;
      ant_engine.running = 1;
      ant_engine_resync();
      ch.next_time = static_cast<uint16_t>(ant_step.now + 200);
      ant_step.state = ANT_STEP_SCHEDULE;
      ant_step.waiting = 0;
      ant_engine_step();  // posts the first search window
      mode = ant_bb.mode;
      ant_bb.sched_option = c.sched;
      ant_bb.frame_option = c.frame;
      pfal_bb_out(BB_OP_A, 0x5A);
      const uint16_t from = ant_step.target;
      ant_bb.instant = (PFAL_LC_GetNativeClock() - 40) & BT_CLOCK_MASK;  // long past
      if (ant_bb.window_job) (void)SLC_AntWindowJobLate(ant_bb.window_job);
      elapsed = static_cast<uint16_t>(ant_step.target - from);
      op_a = pfal_bb_in(BB_OP_A);
      ant_bb.sched_option = ant_bb.frame_option = 0;
      ch.cx = AntCoexSettings{};
      ch.status = ANT_STATE_ASSIGNED;
      ant_engine.running = 0;
      ant_bb_cancel_jobs();
      BT_BufUnlock();
    });
    EXPECT_EQ(mode, 1) << "a search window";
    EXPECT_EQ(elapsed, c.want_windows * kWaveform);
    EXPECT_EQ(op_a == 0, c.cleared);
  }
}

// Frequency agility as the host reads each event: a slave switches RF on a search
// time-out (counting a try) and on a return to search, received data clears the
// tries, a close reopens while fewer than 6 tries were counted; a master adds its
// period per failed transfer, 3 tries each time the sum wraps, and switches once
// the tries exceed its search time-out (3: reaching it is not enough). RF moves 3 -> 39 -> 75 -> 3.
FW_TEST(AntEngine, FrequencyAgilityFollowsTheEventsTheHostReads) {
  Ant ant(chip);
  struct Step {
    uint8_t code;
    uint8_t rf, tries;
    uint16_t acc;
  };
  static const Step slave[] = {
      {ANT_EV_SEARCH_TIMEOUT, 39, 1, 0}, {ANT_EV_SEARCH_TIMEOUT, 75, 2, 0}, {ANT_EV_RX_FAIL_GO_TO_SEARCH, 3, 2, 0},
      {ANT_EV_RX_FAILED, 3, 2, 0},       {ANT_EV_RX_DATA, 3, 0, 0},          {ANT_EV_RX_FAIL_GO_TO_SEARCH, 39, 0, 0},
  };
  static const Step master[] = {
      {ANT_EV_TRANSFER_TX_FAILED, 3, 0, 0x8000}, {ANT_EV_TRANSFER_TX_FAILED, 3, 3, 0},
      {ANT_EV_TRANSFER_TX_COMPLETED, 3, 3, 0},   {ANT_EV_TRANSFER_TX_FAILED, 3, 3, 0x8000},
      {ANT_EV_TRANSFER_TX_FAILED, 39, 0, 0},     {ANT_EV_TRANSFER_TX_FAILED, 39, 0, 0x8000},
      {ANT_EV_CHANNEL_CLOSED, 39, 0, 0},
  };
  static uint8_t rf[2][8], tries[2][8];
  static uint16_t acc[2][8];
  static uint8_t plain_rf, reopened_state, closed_state, closed_tries;
  ant.on_task([] {
    auto run = [](uint8_t ch, const Step* steps, size_t n, int side) {
      uint8_t out[64];
      for (size_t i = 0; i < n; ++i) {
        ant_engine_queue_event(ch, steps[i].code);
        ant_engine_next_message(out);
        rf[side][i] = ant_channels[ch].rf;
        tries[side][i] = ant_channels[ch].agility_tries;
        acc[side][i] = ant_channels[ch].agility_acc;
      }
    };
    (void)ant_assign(2, 0x00, 0);
    (void)ant_assign_extended(2, 4);
    run(2, slave, std::size(slave), 0);
    (void)ant_assign(3, ANT_TYPE_MASTER, 0);
    (void)ant_assign_extended(3, 4);
    ant_channels[3].period = 0x8000;
    ant_channels[3].search_timeout = 3;
    run(3, master, std::size(master), 1);
    // Without extended bit 2 nothing moves.
    uint8_t out[64];
    (void)ant_assign(4, 0x00, 0);
    ant_set_agility(4, 10, 20, 30);
    ant_engine_queue_event(4, ANT_EV_SEARCH_TIMEOUT);
    ant_engine_next_message(out);
    plain_rf = ant_channels[4].rf;
    // A close with fewer than 6 tries reopens the channel.
    ant_channels[2].agility_tries = 2;
    ant_engine_queue_event(2, ANT_EV_CHANNEL_CLOSED);
    ant_engine_next_message(out);
    reopened_state = ant_state(ant_channels[2]);
    // The host's close counts 6 tries: the channel stays closed and the count restarts.
    (void)ant_close(2);
    ant_engine_next_message(out);
    closed_state = ant_state(ant_channels[2]);
    closed_tries = ant_channels[2].agility_tries;
  });
  for (size_t i = 0; i < std::size(slave); ++i) {
    SCOPED_TRACE("slave step " + std::to_string(i));
    EXPECT_EQ(rf[0][i], slave[i].rf);
    EXPECT_EQ(tries[0][i], slave[i].tries);
  }
  for (size_t i = 0; i < std::size(master); ++i) {
    SCOPED_TRACE("master step " + std::to_string(i));
    EXPECT_EQ(rf[1][i], master[i].rf);
    EXPECT_EQ(tries[1][i], master[i].tries);
    EXPECT_EQ(acc[1][i], master[i].acc);
  }
  EXPECT_EQ(plain_rf, 10);
  EXPECT_EQ(reopened_state, ANT_STATE_SEARCHING);
  EXPECT_EQ(closed_state, ANT_STATE_ASSIGNED);
  EXPECT_EQ(closed_tries, 0);
}

// Requests (0x4D) and the settings they read back, through the host's command
// port: every reply's length, id and bytes as the message tables give them.
FW_TEST(AntHost, RequestsReadBackWhatTheSettingsStored) {
  Ant ant(chip);
  const Bytes version = {11, 0x3E, 'A', 'V', 'N', '1', '.', '0', '1', 'B', '0', '4', 0};
  const struct {
    const char* what;
    Bytes in;
    Bytes out;
  } kCases[] = {
      {"assign master", {0x03, 0x42, 0x01, 0x10, 0x00}, response(1, 0x42, 0)},
      {"channel id", {0x05, 0x51, 0x01, 0x34, 0x12, 0x85, 0x05}, response(1, 0x51, 0)},
      {"read channel id", {0x02, 0x4D, 0x01, 0x51}, {0x05, 0x51, 0x01, 0x34, 0x12, 0x05, 0x05}},
      {"read status", {0x02, 0x4D, 0x01, 0x52}, {0x02, 0x52, 0x01, 0x11}},
      {"version", {0x02, 0x4D, 0x00, 0x3E}, version},
      {"capabilities", {0x02, 0x4D, 0x00, 0x54}, {0x07, 0x54, 8, 8, 0x00, 0xB2, 0x32, 0x00, 0x17}},
      {"buffering, size capped", {0x06, 0x74, 0x00, 0x00, 0xE8, 0x03, 0x05, 0x00}, response(0, 0x74, 0)},
      {"read buffering", {0x02, 0x4D, 0x00, 0x74}, {0x06, 0x74, 0x00, 0x00, 0xD8, 0x03, 0x05, 0x00}},
      {"sharing cycles", {0x02, 0x81, 0x01, 0x07}, response(1, 0x81, 0)},
      {"read sharing cycles", {0x02, 0x4D, 0x01, 0x81}, {0x02, 0x81, 0x01, 0x07}},
      {"advanced burst capabilities", {0x02, 0x4D, 0x00, 0x78}, {0x04, 0x78, 3, 1, 0, 0}},
      {"unknown request", {0x02, 0x4D, 0x01, 0x99}, response(1, 0x4D, 0x28)},
      {"request on channel 8", {0x02, 0x4D, 0x08, 0x52}, response(8, 0x4D, 0x28)},
      {"0xE0 not supported", {0x01, 0xE0, 0x00}, response(0, 0xE0, 0x28)},
      {"0xAD accepted", {0x01, 0xAD, 0x00}, response(0, 0xAD, 0)},
      {"extended data flag bit 1", {0x02, 0x6E, 0x00, 0x02}, response(0, 0x6E, 0x33)},
      {"extended data flag bit 4", {0x02, 0x6E, 0x00, 0x10}, response(0, 0x6E, 0x33)},
      {"extended data flags 0xE0", {0x02, 0x6E, 0x00, 0xE0}, response(0, 0x6E, 0)},
      {"network key 8", {0x11, 0x76, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       response(8, 0x76, 0x28)},
      {"rf", {0x02, 0x45, 0x01, 66}, response(1, 0x45, 0)},
      {"search priority", {0x02, 0x75, 0x01, 0x1F}, response(1, 0x75, 0)},
      {"power of all", {0x02, 0x47, 0x00, 9}, response(0, 0x47, 0)},
      {"agility on channel 2", {0x04, 0x70, 0x02, 10, 20, 30}, response(2, 0x70, 0)},
      {"event filter", {0x03, 0x79, 0x00, 0x00, 0x02}, response(0, 0x79, 0)},
      {"read event filter", {0x02, 0x4D, 0x00, 0x79}, {0x03, 0x79, 0x00, 0x00, 0x02}},
      {"coexistence priorities", {0x09, 0x73, 0x01, 0x05, 0x01, 0x02, 0x03, 0x34, 0x12, 0x78, 0x56}, response(1, 0x73, 0)},
      {"read coexistence priorities", {0x02, 0x4D, 0x01, 0x73}, {0x09, 0x73, 0x01, 0x05, 0x01, 0x02, 0x03, 0x34, 0x12, 0x78, 0x56}},
      {"second coexistence block", {0x07, 0x82, 0x01, 0x01, 0xCD, 0xAB, 0x21, 0x43, 0x00}, response(1, 0x82, 0)},
      {"read second block", {0x02, 0x4D, 0x01, 0x82}, {0x08, 0x82, 0x01, 0x01, 0xCD, 0xAB, 0x21, 0x43, 0x00, 0x00}},
      {"assign slave", {0x03, 0x42, 0x03, 0x00, 0x00}, response(3, 0x42, 0)},
      {"open the slave", {0x01, 0x4B, 0x03}, response(3, 0x4B, 0)},
      {"read status searching", {0x02, 0x4D, 0x03, 0x52}, {0x02, 0x52, 0x03, 0x02}},
  };
  for (const auto& c : kCases) {
    std::vector<Bytes> got = ant.cmd(c.in);
    ASSERT_FALSE(got.empty()) << c.what;
    EXPECT_EQ(got.front(), c.out) << c.what;
  }
  EXPECT_EQ(ant_channels[1].rf, 66);
  EXPECT_EQ(ant_channels[1].search_priority, 0x1E) << "low 4 bits, stored doubled";
  for (const AntChannel& c : ant_channels) EXPECT_EQ(c.power, 3);
  EXPECT_EQ(ant_channels[2].rf, 10) << "agility: the RF channel becomes f1";
  EXPECT_EQ(ant_engine.ext_flags, 0xE1) << "bit 0 forced on";
}

// The packet-error-rate test on channel 0: start and stop answer 0; a receiver's
// results are 15 bytes {2, 0, received, missed, bit-error packets, bit errors,
// searches lost, armed}, a transmitter's 5 {2, 1, sent, armed}.
FW_TEST(AntHost, PacketErrorRateTestResults) {
  Ant ant(chip);
  ASSERT_EQ(ant.cmd({0x03, 0x42, 0x00, 0x00, 0x00}).front(), response(0, 0x42, 0));
  EXPECT_EQ(ant.cmd({0x03, 0xF1, 0x00, 0x0A, 0x00}).front(), response(0, 0xF1, 0));
  EXPECT_EQ(ant_state(ant_channels[0]), ANT_STATE_SEARCHING) << "the start opens channel 0";
  EXPECT_EQ(ant_engine.per.count, 10);
  EXPECT_EQ(ant.cmd({0x01, 0xF1, 0x02}).front(),
            (Bytes{15, 0xF1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  std::vector<Bytes> stopped = ant.cmd({0x01, 0xF1, 0x01});
  ASSERT_FALSE(stopped.empty());
  ASSERT_EQ(stopped.front().size(), 5u);
  EXPECT_EQ(stopped.front()[3], 0xF1);
  EXPECT_EQ(stopped.front()[4], 0);
  EXPECT_EQ(ant.cmd({0x01, 0xF1, 0x02}).front(),
            (Bytes{15, 0xF1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const Bytes unknown = ant.cmd({0x01, 0xF1, 0x07}).front();
  ASSERT_EQ(unknown.size(), 5u);
  EXPECT_EQ(unknown[4], 0x28) << "an unknown sub-command";
  // A master: the transmitter's form.
  ASSERT_EQ(ant.cmd({0x01, 0x41, 0x00}).front(), response(0, 0x41, 0));
  ASSERT_EQ(ant.cmd({0x03, 0x42, 0x00, 0x10, 0x00}).front(), response(0, 0x42, 0));
  EXPECT_EQ(ant.cmd({0x01, 0xF1, 0x02}).front(), (Bytes{5, 0xF1, 2, 1, 0, 0, 0}));
}

// Acquisition over a table of channel set-ups: the channel id's wildcards (device
// number 0 with the pairing bit, device type 0, transmission type 0 or not compared
// under extended assignment bit 1), the search channel or its RF channel and
// network, the inclusion/exclusion list, proximity, background scanning and the
// channels already tracking; the winner tracks with the received id, its next time
// a period less 21 on, its counters cleared, the 13 bytes stored and the message
// flagged, and the search ends when it was the search channel.
FW_TEST(AntEngine, AcquisitionRulesOverATableOfChannels) {
  Ant ant(chip);
  struct Chan {
    uint8_t ch;
    uint8_t id[4];
    uint8_t state = ANT_STATE_SEARCHING, type = 0, ext = 0, rf = 66, network = 0;
    uint8_t list_size = 0;
    uint8_t list[4][4] = {};
    int8_t proximity = 0;  // 0: proximity off
  };
  struct Row {
    const char* name;
    std::vector<Chan> chans;
    uint8_t search, current;
    int8_t rssi;
    uint8_t flags;  // the packet's flags byte
    uint8_t winner;
    bool tracks;    // the winner becomes tracking (not a background scan)
  };
  const uint8_t kNone = 0xFF;
  const std::vector<Row> rows = {
      {"exact id", {{1, {0x34, 0x12, 0x78, 0x05}}}, 1, 0, -50, 0x08, 1, true},
      {"channel 0 alone", {{0, {0x34, 0x12, 0x78, 0x05}}}, 0, 1, -50, 0x08, 0, true},
      {"channel 7 alone", {{7, {0x34, 0x12, 0x78, 0x05}}}, 7, 0, -50, 0x08, 7, true},
      {"transmission type differs", {{1, {0x34, 0x12, 0x78, 0x06}}}, 1, 0, -50, 0x08, kNone, false},
      {"transmission type not compared (current ext bit 1)",
       {{1, {0x34, 0x12, 0x78, 0x06}, ANT_STATE_SEARCHING, 0, 2}}, 1, 1, -50, 0x08, 1, true},
      {"device type differs", {{1, {0x34, 0x12, 0x79, 0x00}}}, 1, 0, -50, 0x08, kNone, false},
      {"type 0 with the pairing bit, device number equal", {{1, {0x34, 0x12, 0x80, 0x00}}}, 1, 0, -50, 0x08, 1, true},
      {"device 0, pairing bits agree", {{1, {0x00, 0x00, 0x00, 0x00}}}, 1, 0, -50, 0x08, 1, true},
      {"device 0, pairing bits differ", {{1, {0x00, 0x00, 0x80, 0x00}}}, 1, 0, -50, 0x08, kNone, false},
      {"device number low byte differs", {{1, {0x35, 0x12, 0x00, 0x00}}}, 1, 0, -50, 0x08, kNone, false},
      {"device number high byte differs", {{1, {0x34, 0x13, 0x00, 0x00}}}, 1, 0, -50, 0x08, kNone, false},
      {"same RF channel and network as the search channel",
       {{1, {0x99, 0x00, 0x00, 0x00}}, {2, {0x34, 0x12, 0x00, 0x00}}}, 1, 0, -50, 0x08, 2, true},
      {"another RF channel", {{1, {0x99, 0x00, 0x00, 0x00}}, {2, {0x34, 0x12, 0x00, 0x00}, 2, 0, 0, 57}}, 1, 0, -50,
       0x08, kNone, false},
      {"another network", {{1, {0x99, 0x00, 0x00, 0x00}}, {2, {0x34, 0x12, 0x00, 0x00}, 2, 0, 0, 66, 1}}, 1, 0, -50,
       0x08, kNone, false},
      {"no search channel", {{2, {0x34, 0x12, 0x00, 0x00}}}, 0xFF, 0, -50, 0x08, kNone, false},
      {"a master channel does not search", {{1, {0x34, 0x12, 0x00, 0x00}, ANT_STATE_SEARCHING, ANT_TYPE_MASTER}}, 1, 0,
       -50, 0x08, kNone, false},
      {"a tracking slave has the device", {{0, {0x34, 0x12, 0x00, 0x00}, ANT_STATE_TRACKING}, {1, {0x34, 0x12, 0, 0}}},
       1, 0, -50, 0x08, kNone, false},
      {"a tracking slave of another device", {{0, {0x35, 0x12, 0x00, 0x00}, ANT_STATE_TRACKING}, {1, {0x34, 0x12, 0, 0}}},
       1, 0, -50, 0x08, 1, true},
      {"a tracking master does not hold the device",
       {{0, {0x34, 0x12, 0x00, 0x00}, ANT_STATE_TRACKING, ANT_TYPE_MASTER}, {1, {0x34, 0x12, 0, 0}}}, 1, 0, -50, 0x08, 1,
       true},
      {"an assigned channel does not search", {{1, {0x34, 0x12, 0x00, 0x00}, ANT_STATE_ASSIGNED}}, 1, 0, -50, 0x08, kNone,
       false},
      // Lists: the first entry matches with wildcards; the second's first byte differs
      // from every byte after the id.
      {"include list, first entry", {{1, {0, 0, 0, 0}, 2, 0, 0, 66, 0, 2, {{0x34, 0x12, 0, 0}, {0x55, 0x01, 0, 0}}}}, 1, 0,
       -50, 0x08, 1, true},
      {"include list, second entry", {{1, {0, 0, 0, 0}, 2, 0, 0, 66, 0, 2, {{0x99, 0, 0, 0}, {0x34, 0x12, 0x78, 0x05}}}},
       1, 0, -50, 0x08, 1, true},
      {"include list of one, the second entry not counted",
       {{1, {0, 0, 0, 0}, 2, 0, 0, 66, 0, 1, {{0x99, 0, 0, 0}, {0x34, 0x12, 0x78, 0x05}}}}, 1, 0, -50, 0x08, kNone, false},
      {"include list, no entry", {{1, {0, 0, 0, 0}, 2, 0, 0, 66, 0, 2, {{0x34, 0x13, 0, 0}, {0, 0, 0x79, 0}}}}, 1, 0, -50,
       0x08, kNone, false},
      {"include list, device number low byte differs", {{1, {0, 0, 0, 0}, 2, 0, 0, 66, 0, 1, {{0x35, 0x12, 0, 0}}}}, 1, 0,
       -50, 0x08, kNone, false},
      {"include list, transmission type byte differs", {{1, {0, 0, 0, 0}, 2, 0, 0, 66, 0, 1, {{0, 0, 0, 0x06}}}}, 1, 0,
       -50, 0x08, kNone, false},
      {"exclude list, an entry matches", {{1, {0, 0, 0, 0}, 2, 0, 0, 66, 0, 0x82, {{0x99, 0, 0, 0}, {0x34, 0x12, 0, 0}}}},
       1, 0, -50, 0x08, kNone, false},
      {"exclude list, none matches", {{1, {0, 0, 0, 0}, 2, 0, 0, 66, 0, 0x81, {{0x99, 0, 0, 0}}}}, 1, 0, -50, 0x08, 1,
       true},
      {"proximity met at the threshold", {{1, {0x34, 0x12, 0, 0}, 2, 0, 0, 66, 0, 0, {}, -40}}, 1, 0, -40, 0x08, 1, true},
      {"proximity one below", {{1, {0x34, 0x12, 0, 0}, 2, 0, 0, 66, 0, 0, {}, -40}}, 1, 0, -41, 0x08, kNone, false},
      {"the lowest channel without background scanning wins",
       {{1, {0x34, 0x12, 0, 0}}, {2, {0x34, 0x12, 0, 0}}, {5, {0x34, 0x12, 0, 0}}, {0, {0x34, 0x12, 0, 0}, 2, 0, 1}}, 1,
       0, -50, 0x08, 1, true},
      {"the first background channel when there is no other",
       {{3, {0x34, 0x12, 0, 0}, 2, 0, 1}, {6, {0x34, 0x12, 0, 0}, 2, 0, 1}}, 3, 0, -50, 0x08, 6, false},
      {"a background search channel delivers and goes on searching", {{3, {0x34, 0x12, 0, 0}, 2, 0, 1}}, 3, 0, -50, 0x08,
       3, false},
      {"a transfer packet is left to the transfer logic", {{1, {0x34, 0x12, 0, 0}}}, 1, 0, -50, 0x88, 1, true},
      {"a shared channel stores nothing", {{1, {0x34, 0x12, 0, 0}, 2, ANT_TYPE_SHARED}}, 1, 0, -50, 0x08, 1, true},
  };
  const uint8_t rx[13] = {0x34, 0x12, 0x78, 0x05, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    struct Seen {
      uint8_t winner, status, id[4], data0, received[13], rx_burst, search, quarters, units;
      uint16_t next_time;
      uint32_t flags;
      int8_t rssi;
    } seen{};
    uint8_t packet[13];
    std::memcpy(packet, rx, 13);
    packet[4] = r.flags;
    ant.on_task([&] {
      AntChannel saved[ANT_CHANNELS];
      std::memcpy(saved, ant_channels, sizeof saved);
      const AntEngine engine = ant_engine;
      for (AntChannel& c : ant_channels) c = AntChannel{};
      for (const Chan& s : r.chans) {
        AntChannel& c = ant_channels[s.ch];
        c.status = static_cast<uint8_t>(s.type | s.state);
        c.ext_assign = s.ext;
        std::memcpy(c.id, s.id, 4);
        c.rf = s.rf;
        c.network = s.network;
        c.period = 8192;
        c.list_size = s.list_size;
        std::memcpy(c.list, s.list, sizeof c.list);
        if (s.proximity) c.flags |= ANT_CF_PROXIMITY, c.proximity = s.proximity;
        c.data[0] = 0xEE;
        c.rx_burst = 0xEE;
        c.search_quarters = 5;
        c.search_units = 6;
      }
      ant_engine.search = r.search;
      ant_engine.current = r.current;
      ant_engine.per.armed = 0;
      seen.winner = ant_acquire(packet, r.rssi, 1000);
      if (seen.winner < ANT_CHANNELS) {
        const AntChannel& w = ant_channels[seen.winner];
        seen.status = w.status;
        std::memcpy(seen.id, w.id, 4);
        seen.data0 = w.data[0];
        std::memcpy(seen.received, w.received, 13);
        seen.rx_burst = w.rx_burst;
        seen.next_time = w.next_time;
        seen.flags = w.flags;
        seen.rssi = w.last_rssi;
        seen.quarters = w.search_quarters;
        seen.units = w.search_units;
      }
      seen.search = ant_engine.search;
      std::memcpy(ant_channels, saved, sizeof saved);
      ant_engine = engine;
    });
    ASSERT_EQ(seen.winner, r.winner);
    if (r.winner == kNone) continue;
    const Chan* set = nullptr;
    for (const Chan& s : r.chans)
      if (s.ch == r.winner) set = &s;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(seen.data0, 0xEE) << "four id bytes copied, no more";
    EXPECT_EQ(seen.rx_burst, 0xEE) << "13 bytes stored, no more";
    EXPECT_EQ(seen.flags & ANT_CF_PROXIMITY, 0u) << "proximity mode ends";
    if (r.tracks) {
      EXPECT_EQ(seen.status, set->type | ANT_STATE_TRACKING);
      EXPECT_EQ(std::vector<uint8_t>(seen.id, seen.id + 4), std::vector<uint8_t>(rx, rx + 4));
      EXPECT_EQ(seen.next_time, 1000 + 8192 - 21);
      EXPECT_EQ(seen.quarters, 0);
      EXPECT_EQ(seen.units, 0);
      EXPECT_EQ(seen.search, r.winner == r.search ? 0xFF : r.search);
    } else {
      EXPECT_EQ(seen.status, set->type | ANT_STATE_SEARCHING);
      EXPECT_EQ(std::vector<uint8_t>(seen.id, seen.id + 4), std::vector<uint8_t>(set->id, set->id + 4));
      EXPECT_EQ(seen.quarters, 5);
      EXPECT_EQ(seen.search, r.search);
    }
    const bool stored = !(r.flags & ANT_PF_TRANSFER) && !(set->type & ANT_TYPE_SHARED);
    EXPECT_EQ(seen.flags & ANT_CF_MSG_WAITS, stored ? ANT_CF_MSG_WAITS : 0u);
    if (stored) {
      EXPECT_EQ(std::vector<uint8_t>(seen.received, seen.received + 13), std::vector<uint8_t>(packet, packet + 13));
      EXPECT_EQ(seen.rssi, r.rssi);
    }
  }
}

// Window priorities: mode 0 takes the running job count plus one with bit 15;
// otherwise the window level decides (1: 0x800A, 2: the count, else 0x8001) with
// bit 15 cleared in mode 1, unless a preemption credit remains: each job then
// spends one unit and takes the count with bit 15.
TEST(AntTime, WindowPrioritiesByModeLevelAndPreemptionCredit) {
  ant_preemption_credit = 0;
  uint16_t count = ant_bb_priority(0, 0);
  ASSERT_TRUE(count & 0x8000);
  count &= 0x7FFF;
  auto next = [&count] { return count = static_cast<uint16_t>((count + 1) & 0x7FFF); };
  constexpr int kCount = -1, kCountNoBit15 = -2;
  const struct {
    uint8_t mode, level;
    int want;
  } kRows[] = {{0, 1, kCount},  {0, 2, kCount},         {0, 0, kCount},  {1, 1, 0x000A}, {1, 2, kCountNoBit15},
               {1, 0, 0x0001},  {1, 3, 0x0001},         {2, 1, 0x800A},  {2, 2, kCount}, {2, 0, 0x8001},
               {2, 3, 0x8001}};
  for (const auto& r : kRows) {
    const uint16_t n = next();
    const int want = r.want == kCount ? (n | 0x8000) : r.want == kCountNoBit15 ? n : r.want;
    EXPECT_EQ(ant_bb_priority(r.mode, r.level), want) << int{r.mode} << " " << int{r.level};
  }
  ant_preemption_credit = 2;
  EXPECT_EQ(ant_bb_priority(1, 0), next() | 0x8000);
  EXPECT_EQ(ant_bb_priority(2, 1), next() | 0x8000);
  EXPECT_EQ(ant_preemption_credit, 0);
  next();
  EXPECT_EQ(ant_bb_priority(1, 1), 0x000A) << "the credit is spent";
}

// RF test starts over the patterns and both directions: the 7 header bytes with the
// first four bit-reversed, then L bytes of the pattern (1: 00, 2: FF, 3: AA, 4: F0,
// 5: 55, 6: 0F, others the test-mode pseudo-random bytes), the sync word from the
// first two, the option, interval and count as given (count 0 endless), power 3,
// state 2 for a receive test and 1 for a transmit test; a payload that leaves no
// room for the CRC in the 40-byte packet is refused with 0x0C.
FW_TEST(AntRfTest, TheTestPacketByPatternAndDirection) {
  Ant ant(chip);
  const uint8_t header[7] = {0x01, 0x80, 0x12, 0xC4, 0x11, 0x22, 0x33};
  const uint8_t reversed[4] = {0x80, 0x01, 0x48, 0x23};
  const struct {
    uint8_t sub, pattern, length;
    uint16_t interval, count;
    int fill;  // -1: the pseudo-random bytes
  } kRows[] = {
      {0x1D, 1, 4, 10, 100, 0x00},     {0x1E, 2, 5, 250, 0, 0xFF},    {0x1D, 3, 1, 0x0102, 1000, 0xAA},
      {0x1E, 4, 8, 100, 700, 0xF0},    {0x1D, 5, 3, 10, 0x0300, 0x55}, {0x1E, 6, 2, 100, 2000, 0x0F},
      {0x1E, 0, 9, 100, 3000, -1},     {0x1D, 7, 6, 10, 4000, -1},    {0x1E, 3, 31, 100, 5000, 0xAA},
  };
  const Bytes stop = {0x01, 0xF2, 0x1F};
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << "sub " << int{r.sub} << " pattern " << int{r.pattern});
    Bytes start = {0x10, 0xF2, r.sub, 0x03, 33, static_cast<uint8_t>(r.interval), static_cast<uint8_t>(r.interval >> 8),
                   static_cast<uint8_t>(r.count), static_cast<uint8_t>(r.count >> 8), r.length};
    start.insert(start.end(), header, header + 7);
    start.push_back(r.pattern);
    ASSERT_EQ(ant.cmd(start), (std::vector<Bytes>{{0x02, 0xF2, r.sub, 0x00}}));
    EXPECT_EQ(ant_bb.state, r.sub == 0x1D ? 2 : 1);
    EXPECT_EQ(ant_bb.rf, 33);
    EXPECT_EQ(ant_radio.option, 0x03);
    EXPECT_EQ(ant_radio.interval, r.interval);
    EXPECT_EQ(ant_radio.count, r.count);
    EXPECT_EQ(ant_radio.endless, r.count == 0 ? 1 : 0);
    EXPECT_EQ(ant_radio.payload_length, r.length);
    EXPECT_EQ(ant_radio.power, 3);
    EXPECT_EQ(ant_radio.packet_length, 7 + r.length + 2);
    Bytes want(reversed, reversed + 4);
    want.insert(want.end(), header + 4, header + 7);
    for (uint32_t i = 0; i < r.length; ++i)
      want.push_back(r.fill < 0 ? BT_Prbs9Byte(i) : static_cast<uint8_t>(r.fill));
    EXPECT_EQ(Bytes(ant_radio.packet, ant_radio.packet + 7 + r.length), want);
    EXPECT_EQ(Bytes(ant_radio.sync, ant_radio.sync + 2), Bytes(reversed, reversed + 2));
    ant.cmd(stop);
    ASSERT_EQ(ant_bb.state, 0);
  }
  Bytes too_long = {0x10, 0xF2, 0x1E, 0x00, 33, 10, 0, 1, 0, 32};
  too_long.insert(too_long.end(), header, header + 7);
  too_long.push_back(1);
  EXPECT_EQ(ant.cmd(too_long), (std::vector<Bytes>{{0x02, 0xF2, 0x1E, 0x0C}}));
  EXPECT_EQ(ant_bb.state, 0);
}

// Engine time from the native clock: the difference to the reference in
// half-slots and 1/16 us (a fraction below the reference's borrows a half-slot),
// half-slots x 625 / 2 + fraction / 16 microseconds, x 512 / 15625 ticks, added to
// the base, or taken off it when the reference lies ahead. A result past the u16
// range moves every searching or tracking channel's next time on by whole search
// waveforms or periods, and the tracking channels' coexistence time counters grow
// with the jump, saturating.
FW_TEST(AntTime, EngineTimeNowFromTheNativeClock) {
  Ant ant(chip);
  const struct {
    int32_t half, fraction;  // now minus the reference after the borrow; fraction 0..4999
    bool behind;
    uint16_t base;
  } kRows[] = {{3200, 0, false, 100},   {0, 4992, false, 7},   {6, 4000, false, 5}, {3200, 0, true, 40000},
               {6, 4000, true, 300},    {6399, 4999, false, 0}, {6400, 0, false, 0}, {9600, 0, false, 0}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.half << " " << r.fraction << (r.behind ? " behind" : ""));
    const uint64_t us = static_cast<uint64_t>(r.half) * 625 / 2 + static_cast<uint64_t>(r.fraction) / 16;
    const uint64_t ticks = us * 512 / 15625;
    const bool jump = !r.behind && ticks > 0xFFFF;
    uint16_t got = 0;
    uint16_t next[4] = {}, cx[2] = {};
    ant.on_task([&] {
      AntChannel saved[ANT_CHANNELS];
      std::memcpy(saved, ant_channels, sizeof saved);
      for (AntChannel& c : ant_channels) c = AntChannel{};
      ant_channels[1].status = ANT_STATE_TRACKING;
      ant_channels[1].period = 8192;
      ant_channels[1].next_time = 1000;
      ant_channels[1].cx.master_time = 100;
      ant_channels[1].cx.slave_time = 0xFFF0;
      ant_channels[2].status = ANT_STATE_SEARCHING;
      ant_channels[2].waveform = 83;
      ant_channels[2].next_time = 500;
      ant_channels[3].status = ANT_STATE_ASSIGNED;
      ant_channels[3].period = 8192;
      ant_channels[3].next_time = 7;
      ant_channels[4].status = ANT_STATE_TRACKING;
      ant_channels[4].next_time = 9;  // no period: not moved
      BT_Clock now{};
      PFAL_LC_GetNativeClockTime(&now);
      // A reference that lies `half` half-slots and `fraction` sixteenths before
      // (or after) now, written with a fraction in 0..4999.
      const int64_t sign = r.behind ? -1 : 1;
      int64_t ref16 = static_cast<int64_t>(now.clock) * 5000 + now.fraction -
                      sign * (static_cast<int64_t>(r.half) * 5000 + r.fraction);
      ref16 += int64_t{5000} << 28;  // one clock wrap later: positive for the split
      const uint32_t ref_clock = static_cast<uint32_t>(ref16 / 5000) & 0x0FFFFFFF;
      const uint32_t ref_fraction = static_cast<uint32_t>(ref16 % 5000);
      got = ant_time_now(ref_clock, ref_fraction, r.base);
      for (int i = 0; i < 4; ++i) next[i] = ant_channels[i + 1].next_time;
      cx[0] = ant_channels[1].cx.master_time;
      cx[1] = ant_channels[1].cx.slave_time;
      std::memcpy(ant_channels, saved, sizeof saved);
    });
    EXPECT_EQ(got, static_cast<uint16_t>(r.behind ? r.base - ticks : r.base + ticks));
    const uint16_t k1 = static_cast<uint16_t>(ticks / 8192 + 1), k2 = static_cast<uint16_t>(ticks / 83 + 1);
    EXPECT_EQ(next[0], jump ? static_cast<uint16_t>(1000 + k1 * 8192) : 1000);
    EXPECT_EQ(next[1], jump ? static_cast<uint16_t>(500 + k2 * 83) : 500);
    EXPECT_EQ(next[2], 7);
    EXPECT_EQ(next[3], 9);
    EXPECT_EQ(cx[0], jump ? 0xFFFF : 100);
    EXPECT_EQ(cx[1], jump ? 0xFFFF : 0xFFF0);
  }
}

// Radio windows by direction: a transmit window lasts 8 us a byte of the exchange
// plus 40, a receive window the step length in ticks x 61 / 2 - 120 us; the job
// lasts (us + 1) x 53773 / 2^24 + 1 half-slots; state 1 transmits, 3 receives.
FW_TEST(AntTime, WindowDurationsByDirection) {
  Ant ant(chip);
  ant.cmd({0x01, 0x4A, 0x00});
  const struct {
    uint8_t kind, packet_length;
    uint16_t step_length;
    uint32_t us;
    uint8_t state;
  } kRows[] = {{ANT_STEP_TX, 13, 0, 8 * 13 + 40, 1},       {ANT_STEP_MASTER, 40, 0, 8 * 40 + 40, 1},
               {2, 13, 100, 100 * 61 / 2 - 120, 3},         {3, 13, 41, 41 * 61 / 2 - 120, 3},
               {ANT_STEP_MASTER_SEARCH, 13, 300, 300 * 61 / 2 - 120, 3}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(int{r.kind});
    uint16_t duration = 0;
    uint8_t state = 0;
    bool posted = false;
    ant.on_task([&] {
      BT_BufLock();
      if (!ant_bb.link) ant_bb.link = LLM_connDbAllocAntLink();
      ant_engine.running = 1;
      ant_engine_resync();
      AntChannel& x = ant_channels[0];
      x.status = ANT_STATE_TRACKING;
      x.cx.level = 1;
      x.period = 8192;
      ant_engine.current = 0;
      ant_engine.packet_length = r.packet_length;
      ant_step.step_length = r.step_length;
      ant_step.target = static_cast<uint16_t>(ant_step.now + 300);
      ant_bb_window(r.kind);
      posted = ant_bb.window_job != nullptr;
      if (posted) duration = ant_bb.window_job->duration;
      state = ant_bb.state;
      ant_engine.running = 0;
      ant_bb_cancel_jobs();
      x = AntChannel{};
      BT_BufUnlock();
    });
    ASSERT_TRUE(posted);
    EXPECT_EQ(duration, (uint64_t{r.us} + 1) * 53773 / (1u << 24) + 1);
    EXPECT_EQ(state, r.state);
  }
}

// A receive test's judgement of what a window brought: every window counts (armed
// too); a packet of the expected length is a reception whose differing bits add
// up by part (the 2 sync bytes, the 4 header bytes, the flag byte, the payload)
// and all together into the total, a packet with any of them counts once among the
// errors, and CRC bytes other than the expected packet's count a CRC error; a
// packet of another length is only a window.
FW_TEST(AntRfTest, AReceiveTestCountsTheBitErrorsByPart) {
  Ant ant(chip);
  Bytes start = {0x10, 0xF2, 0x1D, 0x00, 33, 10, 0, 0xE8, 0x03, 5, 0x01, 0x80, 0x12, 0xC4, 0x11, 0x22, 0x33, 3};
  ASSERT_EQ(ant.cmd(start), (std::vector<Bytes>{{0x02, 0xF2, 0x1D, 0x00}}));
  AntTestCounters after_bits{}, after_clean{}, after_crc{}, after_short{};
  ant.on_task([&] {
    Bytes p(ant_radio.packet, ant_radio.packet + ant_radio.packet_length);
    ASSERT_EQ(p.size(), 14u);
    Bytes bad = p;
    bad[0] ^= 0x01;
    bad[1] ^= 0x03;  // sync: 3 bits
    bad[3] ^= 0x80;
    bad[5] ^= 0x01;  // header: 2 bits
    bad[6] ^= 0x07;  // flag: 3 bits
    bad[8] ^= 0x10;  // payload: 1 bit
    ant_rf_test_rx(bad.data(), static_cast<uint32_t>(bad.size()));
    after_bits = ant_test_counters;
    ant_rf_test_rx(p.data(), static_cast<uint32_t>(p.size()));
    after_clean = ant_test_counters;
    Bytes crc = p;
    crc[13] ^= 0x40;
    ant_rf_test_rx(crc.data(), static_cast<uint32_t>(crc.size()));
    after_crc = ant_test_counters;
    ant_rf_test_rx(p.data(), static_cast<uint32_t>(p.size() - 1));
    after_short = ant_test_counters;
  });
  EXPECT_EQ((std::vector<uint32_t>{after_bits.sync_bits, after_bits.header_bits, after_bits.flag_bits,
                                   after_bits.payload_bits, after_bits.total}),
            (std::vector<uint32_t>{3, 2, 3, 1, 9}));
  EXPECT_EQ((std::vector<int>{after_bits.received, after_bits.errors, after_bits.crc_errors}), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ((std::vector<int>{after_clean.received, after_clean.errors, static_cast<int>(after_clean.total)}),
            (std::vector<int>{2, 1, 9}));
  EXPECT_EQ((std::vector<int>{after_crc.received, after_crc.errors, after_crc.crc_errors, static_cast<int>(after_crc.total)}),
            (std::vector<int>{3, 1, 1, 9}));
  EXPECT_EQ((std::vector<int>{after_short.windows, after_short.armed, after_short.received}), (std::vector<int>{4, 4, 3}));
  ant.cmd({0x01, 0xF2, 0x1F});
}

// A window's job on the ANT link: the link's offset puts the instant on a frame
// boundary (3 - (half-slots mod 4) half-slots and 5000 - fraction ahead, a whole
// half-slot more when the fraction is 0); a late job whose instant is still two
// ticks ahead runs as on time and takes the radio with no mode flags, one tick
// ahead is stepped through without it. Posting keeps the caller's interrupt lock,
// and an engine start no longer lets a window on the radio drive the engine.
FW_TEST(AntEngine, AWindowJobOnTheLinkFrameAndItsLateBoundary) {
  Ant ant(chip);
  const struct {
    uint32_t low_bits;
    uint32_t fraction;
    BT_Clock offset;
  } kOffsets[] = {{0, 0, {4, 0}}, {1, 1234, {2, 3766}}, {3, 4999, {0, 1}}, {2, 1, {1, 4999}}};
  const struct {
    uint32_t ahead;  // ticks from the native clock to the window's instant
    uint32_t took_radio;
  } kLate[] = {{2, 1}, {1, 0}, {40, 1}};
  std::vector<BT_Clock> offsets;
  std::vector<uint32_t> took;
  std::vector<int> flags;
  uint32_t still_locked = 0;
  uint8_t live_after_start = 0xFF;
  ant.on_task([&] {
    BT_BufLock();  // the frame interrupt stays out while the test plays its part
    if (!ant_bb.link) ant_bb.link = LLM_connDbAllocAntLink();
    const LLM_LinkRecord* l = static_cast<LLM_LinkRecord*>(ant_bb.link);
    for (const auto& c : kOffsets) {
      const uint32_t at = ((PFAL_LC_GetNativeClock() + 40) & ~3u) | c.low_bits;
      ant_bb_post_job(1, at & BT_CLOCK_MASK, c.fraction, 10, 0x8001, 0);
      offsets.push_back(l->piconet->offset);
    }
    for (const auto& c : kLate) {
      ant_bb_post_job(3, (PFAL_LC_GetNativeClock() + 40) & BT_CLOCK_MASK, 0, 10, 0x8001, 1);
      ant_bb.instant = (PFAL_LC_GetNativeClock() + c.ahead) & BT_CLOCK_MASK;
      SLC_activity.mode_flags = 0xFF;
      took.push_back(ant_bb.window_job ? SLC_AntWindowJobLate(ant_bb.window_job) : 99);
      flags.push_back(SLC_activity.mode_flags);
    }
    ant_bb_post_window(0x8001, 4);
    still_locked = oru_int_lock();
    ant_bb_cancel_jobs();
    ant_bb_set_state(0);
    ant_bb.live = 1;
    ant_bb_start();
    live_after_start = ant_bb.live;
    ant_bb_cancel_jobs();
    BT_BufUnlock();
  });
  ASSERT_EQ(offsets.size(), std::size(kOffsets));
  for (size_t i = 0; i < offsets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(offsets[i].clock, kOffsets[i].offset.clock);
    EXPECT_EQ(offsets[i].fraction, kOffsets[i].offset.fraction);
  }
  for (size_t i = 0; i < took.size(); ++i) {
    SCOPED_TRACE(kLate[i].ahead);
    EXPECT_EQ(took[i], kLate[i].took_radio);
    if (took[i] == 1) {
      EXPECT_EQ(flags[i], 0) << "an ANT window carries no mode flags";
    }
  }
  EXPECT_NE(still_locked, 0u) << "the post left the caller's interrupt lock in place";
  EXPECT_EQ(live_after_start, 0);
}

// A slave's search announces itself with its first receive window: kind 2 (a
// low-priority search start) while a low-priority search timeout is set, kind 6
// (a high-priority search start) with the timeout 0.
FW_TEST(AntCoex, ASearchStartsWithItsPriorityReport) {
  Ant ant(chip);
  diag_test::Host diag(chip);
  diag.connect();
  diag.enable_messages(0x1f);
  struct Case {
    uint8_t lp_timeout;
    const char* report;
  };
  for (const Case& c : {Case{2, "ANT2CP_EVENT: [2 0 "}, Case{0, "ANT2CP_EVENT: [6 0 "}}) {
    SCOPED_TRACE(c.report);
    ant.cmd({0x01, 0x4A, 0x00});
    diag.pump();
    diag.decoder.messages.clear();
    ant.cmd({0x03, 0x42, 0x00, 0x00, 0x00});
    ant.cmd({0x05, 0x51, 0x00, 0x31, 0x12, 0x00, 0x00});
    ant.cmd({0x02, 0x63, 0x00, c.lp_timeout});
    ant.cmd({0x01, 0x4B, 0x00});
    ant.settle();
    diag.pump();
    std::vector<std::string> reports;
    for (const sim::DiagMessage& m : diag.decoder.messages)
      if (m.text.find("ANT2CP_EVENT") != std::string::npos) reports.push_back(m.text);
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [&](const std::string& r) { return r.rfind(c.report, 0) == 0; }))
        << (reports.empty() ? std::string("no report") : reports.front());
  }
  ant.cmd({0x01, 0x4A, 0x00});
}

// The coexistence reports of a run of activity changes and windows on channels 1
// and 2 (period 8192: 250000 us), each with its kind, channel, period, instant,
// flag and level: a channel activity's start with its first window only (kind 0),
// a burst's start then its repeated windows (4, 8) and its end (5), a second
// channel taking the burst over and handing it back on its end, the high- and
// low-priority searches' starts with their first receive window (6, 2) and ends
// (7, 3), a period refresh (kind 5) and the channel activity's end (1). The mode of each window: 2 while the
// channel owns the burst, 1 on the search channel's receive window, else 0.
FW_TEST(AntCoex, ActivityChangesAndWindowsReportInOrder) {
  Ant ant(chip);
  diag_test::Host diag(chip);
  diag.connect();
  diag.enable_messages(0x1f);
  ant.cmd({0x01, 0x4A, 0x00});
  static std::vector<uint8_t> modes;
  static uint8_t beyond_level;
  static uint16_t block2_kept, block2_reset;
  modes.clear();
  ant.on_task([] {
    for (uint8_t ch : {1, 2}) {
      ant_channels[ch].period = 8192;
      ant_cx_defaults(ch);
    }
    auto window = [](uint8_t ch, bool receive, uint32_t at) {
      uint8_t mode = 0xEE;
      (void)ant_cx_window(ch, receive, at, &mode);
      modes.push_back(mode);
    };
    PFAL_DBG_LogString(0, 1, "cx follows");
    ant_cx_activity(1, 0);
    window(1, false, 1000);
    window(1, false, 1100);  // no second start
    ant_cx_activity(1, 1);
    window(1, false, 2000);
    window(1, true, 2100);
    ant_cx_activity(2, 2);  // channel 2 takes the burst, channel 1 waits
    window(2, false, 3000);
    ant_cx_activity(2, 2);  // the owner again: nothing changes
    ant_cx_activity_end(2, 1);
    window(1, false, 4000);  // channel 1 owns the burst again
    ant_cx_activity_end(1, 2);
    ant_cx_activity_end(1, 2);  // no longer the owner: no report
    ant_engine.search = 1;
    ant_cx_activity(1, 4);
    window(1, false, 5000);  // a transmit window does not start the search
    window(1, true, 5100);
    ant_cx_activity_end(1, 4);
    ant_cx_activity(1, 3);
    window(1, true, 6000);
    ant_cx_activity_end(1, 3);
    ant_engine.search = 0xFF;
    window(1, true, 7000);
    ant_channels[1].period = 16384;
    ant_cx_activity(1, 5);  // the period again (500000 us), no report
    ant_channels[1].period = 32768;
    ant_cx_activity(1, 6);  // no such kind: the period stays
    ant_cx_activity_end(1, 0);
    // No channel past the last: nothing reported, no level.
    uint8_t mode = 0;
    beyond_level = ant_cx_window(ANT_CHANNELS, true, 8000, &mode);
    ant_cx_activity(ANT_CHANNELS, 0);
    ant_cx_activity_end(ANT_CHANNELS, 0);
    // Channel 0's defaults reset the shared values, another channel's do not.
    ant_cx_block2_global = 1234;
    ant_cx_defaults(1);
    block2_kept = ant_cx_block2_global;
    ant_cx_defaults(0);
    block2_reset = ant_cx_block2_global;
  });
  diag.pump();
  std::vector<std::string> reports;
  bool after = false;
  for (const sim::DiagMessage& m : diag.decoder.messages) {
    after |= m.text.find("cx follows") != std::string::npos;
    if (after && m.text.find("ANT2CP_EVENT") != std::string::npos) reports.push_back(m.text);
  }
  // Kind, channel, period; instant, flag, level (the RF channel after them is left out).
  const std::vector<std::string> expected = {
      "[0 1 250000l][1000 0 0 ", "[4 1 250000l][2000 1 0 ", "[8 1 250000l][2100 1 0 ", "[4 2 250000l][3000 1 0 ",
      "[5 2 250000l][0 0 0 ",    "[8 1 250000l][4000 1 0 ", "[5 1 250000l][0 0 0 ",    "[6 1 ",
      "[7 1 250000l][0 0 0 ",    "[2 1 ",                   "[3 1 250000l][0 0 0 ",    "[1 1 500000l][0 0 0 ",
  };
  ASSERT_EQ(reports.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(reports[i].rfind("ANT2CP_EVENT: " + expected[i], 0), 0u) << i << ": " << reports[i];
  EXPECT_EQ(modes, (std::vector<uint8_t>{0, 0, 2, 2, 2, 2, 0, 1, 1, 0}));
  EXPECT_EQ(beyond_level, 0);
  EXPECT_EQ(block2_kept, 1234);
  EXPECT_EQ(block2_reset, 4000);
}

// A tracking slave's receive failure (event 2) adds the channel period to its
// slave time, saturating at 0xFFFF so that a time that reached the top (after a
// collision, event 9) still escalates the next window; other events leave it.
FW_TEST(AntCoex, AReceiveFailureGrowsTheSlaveTimeSaturating) {
  Ant ant(chip);
  const struct {
    uint16_t before;
    uint8_t code;
    uint16_t after;
  } kRows[] = {{100, ANT_EV_RX_FAILED, 8292},
               {0xF000, ANT_EV_RX_FAILED, 0xFFFF},
               {0xFFFF, ANT_EV_RX_FAILED, 0xFFFF},
               {100, ANT_EV_CHANNEL_COLLISION, 0xFFFF},
               {100, 1, 100}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.before << " event " << int{r.code});
    uint16_t got = 0;
    ant.on_task([&] {
      AntChannel& c = ant_channels[3];
      const AntChannel saved = c;
      c.status = ANT_STATE_TRACKING;
      c.period = 8192;
      c.cx.slave_time = r.before;
      ant_engine_queue_event(3, r.code);
      got = c.cx.slave_time;
      c = saved;
    });
    EXPECT_EQ(got, r.after);
  }
  ant.cmd({0x01, 0x4A, 0x00});
}

// The packet trace shows a packet of up to 12 bytes whole and a longer one by its
// first nine bytes, in hex from the first byte.
FW_TEST(AntHost, TheTraceShowsAPacketsBytes) {
  Ant ant(chip);
  diag_test::Host diag(chip);
  diag.connect();
  diag.enable_messages(0x1f);
  ant.cmd({0x01, 0x99, 0x00});        // answered 03 40 00 99 28
  ant.cmd({0x02, 0x4D, 0x00, 0x3E});  // the version: 13 bytes
  diag.pump();
  std::vector<std::string> lines;
  for (const sim::DiagMessage& m : diag.decoder.messages)
    if (m.text.find("ANT EVENT_Tx:") != std::string::npos) lines.push_back(m.text);
  for (const char* want : {"ANT EVENT_Tx: [03 40 00 99 28]", "ANT EVENT_Tx: [0b 3e 41 56 4e 31 2e 30 31 ...]"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  }
}

// Assigning clears the first data byte, and the second unless the low two bits of
// the transmission type are 2 (a shared channel's address byte stays); the other
// data bytes stay.
FW_TEST(AntEngine, AssignClearsTheDataBytesByTransmissionType) {
  Ant ant(chip);
  const struct {
    uint8_t transmission_type;
    uint8_t second;  // data byte 1 after the assignment (0x66 before)
  } kRows[] = {{0x01, 0}, {0x02, 0x66}, {0x03, 0}, {0x06, 0x66}, {0x04, 0}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(int{r.transmission_type});
    Bytes data;
    uint8_t result = 0xFF;
    ant.on_task([&] {
      AntChannel& c = ant_channels[5];
      const AntChannel saved = c;
      c = AntChannel{};
      c.id[3] = r.transmission_type;
      for (uint8_t i = 1; i < 9; ++i) c.data[i] = static_cast<uint8_t>(0x44 + 0x11 * i);
      result = ant_assign(5, 0x00, 0);
      data.assign(c.data + 1, c.data + 4);
      c = saved;
    });
    EXPECT_EQ(result, ANT_OK);
    EXPECT_EQ(data, (Bytes{0, r.second, 0x77}));
  }
}

// A test start with no link record left for ANT answers status 9 and starts nothing.
FW_TEST(AntRfTest, NoLinkLeftAnswersStatus9) {
  Ant ant(chip);
  std::vector<LLM_LinkRecord*> held;
  ant.on_task([&] {
    for (int i = 0; i < 32; ++i) {
      LLM_LinkRecord* l = LLM_connDbAllocAntLink();
      if (!l) break;
      held.push_back(l);
    }
  });
  ASSERT_FALSE(held.empty());
  const Bytes start = {0x10, 0xF2, 0x1E, 0x00, 20, 10, 0, 4, 0, 4, 1, 2, 3, 4, 5, 6, 7, 3};
  EXPECT_EQ(ant.cmd(start), (std::vector<Bytes>{{0x02, 0xF2, 0x1E, 0x09}}));
  EXPECT_EQ(ant_radio.rf_test, 0);
  EXPECT_EQ(ant_bb.state, 0);
  ant.on_task([&] {
    for (LLM_LinkRecord* l : held) LLM_connDbReleaseAntLink(l);
  });
}
