// The synchronization train and the connectionless slave broadcast on the
// simulated air, set up through the host's commands: three DM3 train packets one
// job duration apart on the train channels, then the next at the following
// interval boundary, each with the 28-byte payload a receiver decodes; the end of
// a train at its end instant (Synchronization Train Complete); the broadcast with
// and without data and with its encryption words; a broadcast job left behind by
// two intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "chip_bt_air_code.h"
#include "firmware_test.h"
#include "llm_csb.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "pfal_lc_regs.h"
#include "slc_csb.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_inquiry.h"
#include "slc_scan.h"
#include "sys_db.h"

using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
constexpr uint64_t kTick = 6000;  // chip counter ticks per Bluetooth clock tick
constexpr uint64_t kReceiverAddr = 0x0000A1B2C3D4E5F6ull;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}
uint64_t own_address(sim::Chip& chip) {
  static const uint8_t* a;
  on_task(chip, [] { a = BT_CFG_Item(BT_CFG_ITEM_BDADDR); });
  uint64_t v = 0;
  for (int i = 5; a && i >= 0; --i) v = v << 8 | a[i];
  return v;
}
Bytes command(uint16_t opcode, Bytes params) {
  Bytes b = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(params.size())};
  b.insert(b.end(), params.begin(), params.end());
  return b;
}
uint8_t status_of(bt_test::Bt& bt, uint16_t opcode, Bytes params) {
  for (const Bytes& e : bt_test::exchange(bt, command(opcode, std::move(params)))) {
    if (e[0] == 0x0E && (e[3] | e[4] << 8) == opcode) return e[5];
    if (e[0] == 0x0F && (e[4] | e[5] << 8) == opcode) return e[2];
  }
  return 0xFF;
}

// The broadcast on LT_ADDR 1 at 80 slots, with `data` as its payload, and a
// receiver of it on the air.
std::unique_ptr<sim::BtPeerDevice> broadcast(sim::Chip& chip, bt_test::Bt& bt, const Bytes& data) {
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = kReceiverAddr;
  cfg.master_addr = own_address(chip);
  cfg.lt_addr = 7;  // none of the chip's links
  auto rx = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), cfg);
  rx->start_broadcast_receiver(1);
  EXPECT_EQ(status_of(bt, 0x0C74, {1}), 0);
  Bytes fragment = {1, 3, static_cast<uint8_t>(data.size())};
  fragment.insert(fragment.end(), data.begin(), data.end());
  EXPECT_EQ(status_of(bt, 0x0C78, fragment), 0);
  EXPECT_EQ(status_of(bt, 0x0442, {1, 1, 0, 0x1E, 0xFF, 80, 80}), 0);
  return rx;
}

// Every packet the chip puts on the air with its own access code, as a receiver
// decodes it, with the radio's current-channel register at its start.
struct Sent {
  uint8_t lt_addr, type, llid, flow;
  size_t length;
  uint32_t channel, current_channel, clock, reg_1a0;
};
std::shared_ptr<std::vector<Sent>> listen_own(sim::Chip& chip) {
  auto sent = std::make_shared<std::vector<Sent>>();
  const uint64_t own = own_address(chip);
  const uint32_t lap = own & 0xFFFFFF;
  const uint8_t uap = static_cast<uint8_t>(own >> 24);
  sim::BtBaseband& bb = chip.bt_baseband();
  bb.add_peer(sim::btair::sync_word(lap), sim::BtBaseband::kAnyChannel,
              [sent, &bb, lap, uap](const sim::BtBaseband::SentPacket& p, sim::BtBaseband::Answer*) {
                if (p.id || p.air.empty()) return false;
                const sim::btair::Decoded d = sim::btair::decode_sync(p.air, bb.access_code_of(p), uap, p.activity_clock);
                if (!d.sync || !d.hec_ok) return false;
                sent->push_back({d.header.lt_addr, d.header.type, d.llid, d.payload_flow, d.payload.size(), p.channel,
                                 bb.latch(BB_CURRENT_CHANNEL), p.activity_clock & 0x0FFFFFFF, bb.latch(BB_REG_1A0)});
                return false;
              });
  return sent;
}
}  // namespace

FW_TEST(CsbAir, TheTrainGoesOutInThreesAtItsInterval) {
  bt_test::Bt bt(chip);
  auto rx = broadcast(chip, bt, {});
  // Interval 80 slots, no random delay, a timeout long enough for several trains.
  EXPECT_EQ(status_of(bt, 0x0C76, {80, 80, 0, 0x00, 0x10}), 0);
  EXPECT_EQ(status_of(bt, 0x0441, {}), 0);
  chip.run_for(160 * kMs);
  const auto& t = rx->trains_heard();
  ASSERT_GE(t.size(), 9u);
  const uint32_t channels[3] = {0, 24, 78};
  const uint64_t own = own_address(chip);
  static uint8_t map[10];
  static uint16_t interval;
  on_task(chip, [] {
    std::memcpy(map, LLM_csb.channel_map, 10);
    interval = LLM_csb.interval;
  });
  for (size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[i].channel, channels[i % 3]);
    EXPECT_TRUE(t[i].crc_ok);
    EXPECT_EQ(t[i].length, 28u);
    EXPECT_EQ(t[i].master_addr, own);
    EXPECT_EQ(t[i].interval, interval);
    EXPECT_EQ(t[i].lt_addr, 1);
    EXPECT_EQ(std::vector<uint8_t>(t[i].channel_map, t[i].channel_map + 10), std::vector<uint8_t>(map, map + 10));
    // The broadcast instant it announces lies on the broadcast's interval grid, after the packet.
    EXPECT_EQ((2 * t[i].instant - t[0].instant * 2) % (2u * interval), 0u);
    // It is the next one: after the packet's frame, at most one interval on.
    const uint32_t ahead = (2 * t[i].instant - t[i].clock) & 0x0FFFFFFF;
    EXPECT_GT(ahead, 0u);
    EXPECT_LE(ahead, 2u * interval);
    if (i % 3) {
      EXPECT_EQ(t[i].start - t[i - 1].start, 8 * kTick);  // one job duration
    }
    if (i >= 3) {
      EXPECT_EQ(t[i].start - t[i - 3].start, 160 * kTick);  // the next interval boundary
    }
  }
  // The clock word is that of the frame the packet goes out in.
  for (size_t i = 1; i < 9; ++i)
    EXPECT_EQ((t[i].clock - t[0].clock) & 0x0FFFFFFF, static_cast<uint32_t>((t[i].start - t[0].start) / kTick));
  EXPECT_EQ(t[0].clock % 4, 0u);
}

// With a random delay of 20 slots, each train after the first starts one interval
// after the one before plus up to 20 slots, on a frame boundary; the delay is used.
FW_TEST(CsbAir, ARandomDelayPutsEachTrainUpToItsRangeLater) {
  bt_test::Bt bt(chip);
  auto rx = broadcast(chip, bt, {});
  EXPECT_EQ(status_of(bt, 0x0C76, {80, 80, 20, 0x00, 0x10}), 0);
  EXPECT_EQ(status_of(bt, 0x0441, {}), 0);
  chip.run_for(400 * kMs);
  const auto& t = rx->trains_heard();
  ASSERT_GE(t.size(), 18u);
  uint64_t longest = 0;
  for (size_t i = 3; i + 2 < t.size(); i += 3) {
    SCOPED_TRACE(i);
    const uint64_t gap = (t[i].start - t[i - 3].start) / kTick;
    ASSERT_GE(gap, 160u);
    EXPECT_LE(gap - 160, 40u);
    EXPECT_EQ(gap % 4, 0u) << "a frame boundary";
    EXPECT_EQ(t[i + 1].start - t[i].start, 8 * kTick);
    longest = std::max(longest, gap - 160);
  }
  EXPECT_GT(longest, 0u) << "the delay is drawn";
}

// The train channel of the packet counter: counters 0-2 pick their channel, any
// other counter the first; a channel past 78 is channel 0.
FW_TEST(CsbAir, TheTrainChannelOfEachPacketCounter) {
  bt_test::Bt bt(chip);
  static const struct {
    uint8_t marker, expected;
  } rows[] = {{0, 78}, {1, 0}, {2, 5}, {3, 78}, {200, 78}};
  static uint8_t got[std::size(rows)];
  on_task(chip, [] {
    const LLM_SyncTrainParams saved = LLM_syncTrain;
    const uint8_t channels[3] = {78, 79, 5};
    std::memcpy(LLM_syncTrain.channels, channels, 3);
    for (size_t i = 0; i < std::size(rows); ++i) {
      LLM_syncTrain.marker = rows[i].marker;
      got[i] = SLC_SyncTrainChannel();
    }
    LLM_syncTrain = saved;
  });
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(got[i], rows[i].expected) << "counter " << int{rows[i].marker};
}

// The train as DM3 on LT_ADDR 0 with a start payload header (LLID 2, FLOW 0) of
// 28 bytes, the radio on the train channel; the broadcast's data packets with the
// same payload header over the host's bytes.
FW_TEST(CsbAir, TrainAndBroadcastPacketsAsTheyLeave) {
  bt_test::Bt bt(chip);
  auto sent = listen_own(chip);
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  auto rx = broadcast(chip, bt, data);
  EXPECT_EQ(status_of(bt, 0x0C76, {80, 80, 0, 0x00, 0x10}), 0);
  EXPECT_EQ(status_of(bt, 0x0441, {}), 0);
  chip.run_for(100 * kMs);
  size_t trains = 0, broadcasts = 0;
  for (const Sent& s : *sent) {
    SCOPED_TRACE(s.clock);
    EXPECT_EQ(s.llid, 2);
    EXPECT_EQ(s.flow, 0);
    if (s.lt_addr == 0) {
      ++trains;
      EXPECT_EQ(s.type, 10);
      EXPECT_EQ(s.length, 28u);
      EXPECT_EQ(s.current_channel, s.channel + 2);
      EXPECT_EQ(s.reg_1a0 & 0x18, 0x18u);
    } else if (s.lt_addr == 1) {
      ++broadcasts;
      EXPECT_NE(s.type, 0);
      EXPECT_EQ(s.length, data.size());
    }
  }
  EXPECT_GE(trains, 6u);
  EXPECT_GE(broadcasts, 3u);
}

FW_TEST(CsbAir, ATrainEndsAtItsEndInstant) {
  bt_test::Bt bt(chip);
  auto rx = broadcast(chip, bt, {});
  // Synchronization Train Complete (page 2 bit 15) is reported.
  EXPECT_EQ(status_of(bt, 0x0C63, {0, 0x80, 0, 0, 0, 0, 0, 0}), 0);
  // Timeout 200 slots (400 ticks): whole trains until the next start would pass the
  // end, which is then the job's instant.
  EXPECT_EQ(status_of(bt, 0x0C76, {80, 80, 0, 200, 0}), 0);
  bt.host.events.clear();
  EXPECT_EQ(status_of(bt, 0x0441, {}), 0);
  static uint32_t end;
  on_task(chip, [] { end = LLM_syncTrain.end_instant; });
  chip.run_for(200 * kMs);
  const auto& t = rx->trains_heard();
  EXPECT_GE(t.size(), 6u);
  for (const auto& p : t) EXPECT_LT((end - p.clock) & 0x0FFFFFFF, 0x8000000u) << "every packet before the end";
  bool complete = false;
  bt.host.collect();
  for (const Bytes& e : bt.host.events) complete |= e.size() >= 3 && e[0] == 0x4F && e[2] == 0;
  EXPECT_TRUE(complete);
  static SLC_DispatchJob* job;
  on_task(chip, [] { job = LLM_syncTrain.job; });
  EXPECT_EQ(job, nullptr);
}

FW_TEST(CsbAir, TheBroadcastWithAndWithoutData) {
  bt_test::Bt bt(chip);
  // TYPE 0: the header only.
  auto rx = broadcast(chip, bt, {});
  chip.run_for(60 * kMs);
  ASSERT_GE(rx->broadcasts_heard().size(), 3u);
  for (const auto& b : rx->broadcasts_heard()) {
    EXPECT_EQ(b.header.type, 0);
    EXPECT_TRUE(b.payload.empty());
  }
  const auto& first = rx->broadcasts_heard();
  EXPECT_EQ(first[1].start - first[0].start, 160 * kTick);
  // With data and the broadcast's encryption words.
  on_task(chip, [] {
    SLC_csbCipherWords[0] = 0x11111111;
    SLC_csbCipherWords[1] = 0x22222222;
    SLC_csbCipherWords[2] = 0x33333333;
  });
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Bytes fragment = {1, 3, static_cast<uint8_t>(data.size())};
  fragment.insert(fragment.end(), data.begin(), data.end());
  EXPECT_EQ(status_of(bt, 0x0C78, fragment), 0);
  const size_t before = rx->broadcasts_heard().size();
  chip.run_for(120 * kMs);
  const auto& all = rx->broadcasts_heard();
  ASSERT_GT(all.size(), before + 1);
  const auto& b = all.back();
  EXPECT_NE(b.header.type, 0);
  EXPECT_TRUE(b.crc_ok);
  EXPECT_TRUE(b.encrypted);
  EXPECT_EQ(b.payload, data);
  EXPECT_EQ(chip.bt_baseband().latch(0x07C), 0x11111111u);
  EXPECT_EQ(chip.bt_baseband().latch(0x084), 0x33333333u);
}

FW_TEST(CsbAir, ABroadcastJobTwoIntervalsLateCarriesNoActivity) {
  bt_test::Bt bt(chip);
  static uint32_t result, instant, clock;
  static const SLC_ActivityDesc* descriptor;
  static bool queued;
  on_task(chip, [] {
    SLC_DispatchJob* job = nullptr;
    SLC_GetDispatchBuffer(&job);
    ASSERT_NE(job, nullptr);
    BT_BufLock();
    clock = (PFAL_LC_GetNativeClock() & ~3u) + 2;
    SLC_currentClock = clock;
    LLM_csb.job = job;
    LLM_csb.interval = 80;
    LLM_csb.next_instant = clock - 2 * 160 - 2;  // two intervals and a bit behind
    job->kind = 63;
    SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_IDLE];
    result = SLC_CsbTransmit(job);
    descriptor = SLC_activity.descriptor;
    instant = job->instant;
    queued = job->queued_in == &SYS_DB_piconets[SYS_DB_PICONETS - 1]->jobs;
    SLC_CancelJob(job);
    LLM_csb.job = nullptr;
    BT_BufUnlock();
  });
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(descriptor, &SLC_ActivityDescTable[SLC_DESC_IDLE]);
  EXPECT_EQ(instant, clock - 2 + 160);  // the first boundary after the clock
  EXPECT_TRUE(queued);
}

// With timing reports asked for, each broadcast frame reports its instant less one
// interval (notification 158), which reaches the host as event 0x52 with the
// 28-bit value: one an interval apart, each one interval before a broadcast heard.
FW_TEST(CsbAir, TimingReportsReachTheHostOneIntervalBeforeEachBroadcast) {
  bt_test::Bt bt(chip);
  auto rx = broadcast(chip, bt, {});
  on_task(chip, [] { SLC_csbFlags |= SLC_CSB_TIMING_REPORTS; });
  bt.host.events.clear();
  const size_t heard_before = rx->broadcasts_heard().size();
  chip.run_for(60 * kMs);
  bt.host.settle();
  on_task(chip, [] { SLC_csbFlags &= static_cast<uint8_t>(~SLC_CSB_TIMING_REPORTS); });
  std::vector<uint32_t> values;
  for (const Bytes& e : bt.host.events)
    if (e[0] == 0x52 && e.size() == 6) values.push_back(e[2] | e[3] << 8 | e[4] << 16 | uint32_t{e[5]} << 24);
  ASSERT_GE(values.size(), 3u);
  for (size_t i = 1; i < values.size(); ++i) EXPECT_EQ((values[i] - values[i - 1]) & 0x0FFFFFFF, 160u) << i;
  for (uint32_t v : values) EXPECT_LE(v, 0x0FFFFFFFu);
  // The broadcasts heard after the reports began came 160 ticks apart as well.
  const auto& b = rx->broadcasts_heard();
  ASSERT_GT(b.size(), heard_before + 2);
  EXPECT_EQ(b.back().start - b[b.size() - 2].start, 160 * kTick);
  EXPECT_GE(b.size() - heard_before + 1, values.size()) << "no report without its broadcast frame";
}

// The broadcast frame's receive set-up reports the frame's own instant: the
// record's next instant (already one interval on) less one interval, on the
// 28-bit clock; without timing reports asked for it reports nothing.
FW_TEST(CsbAir, TheBroadcastFrameReportsItsOwnInstant) {
  bt_test::Bt bt(chip);
  struct Row {
    uint32_t next_instant;
    uint16_t interval;
    bool reports;
  };
  static const Row rows[] = {{0x1000, 80, true}, {0x40, 0x40, true}, {0x1000, 80, false}};
  for (const Row& row : rows) {
    static const Row* r;
    r = &row;
    bt.host.events.clear();
    on_task(chip, [] {
      const LLM_CsbRecord saved = LLM_csb;
      const uint8_t flags = SLC_csbFlags;
      LLM_csb.next_instant = r->next_instant;
      LLM_csb.interval = r->interval;
      SLC_csbFlags = r->reports ? SLC_CSB_TIMING_REPORTS : 0;
      EXPECT_EQ(SLC_CsbRxSetup(nullptr), 0u);
      LLM_csb = saved;
      SLC_csbFlags = flags;
    });
    bt.host.settle();
    std::vector<uint32_t> values;
    for (const Bytes& e : bt.host.events)
      if (e[0] == 0x52 && e.size() == 6) values.push_back(e[2] | e[3] << 8 | e[4] << 16 | uint32_t{e[5]} << 24);
    const uint32_t own = (row.next_instant - 2u * row.interval) & 0x0FFFFFFF;
    EXPECT_EQ(values, row.reports ? std::vector<uint32_t>{own} : std::vector<uint32_t>{}) << row.next_instant;
  }
}

// The train, train listen and scan receive set-ups as register writes: from every bit of the
// receive control, mode and window registers set (or clear), each leaves the bits
// its row names and the operation codes it names.
FW_TEST(CsbAir, TrainAndScanSetUpsWriteTheirRegisters) {
  bt_test::Bt bt(chip);
  struct Row {
    const char* what;
    void (*setup)();
    uint32_t before;  // BB_RX_CTRL, BB_MODE, BB_RX_WINDOW, BB_OP_B and the train counter before
    uint32_t rx_ctrl, mode, window, op_b, train;
  };
  static const Row rows[] = {
      {"sync scan rx, from ones", PFAL_LC_SetupSyncScanRx, 0xFF, 0xBC, 0xFF, 0, 0x62, 0xFF},
      {"sync scan rx, from zeros", PFAL_LC_SetupSyncScanRx, 0x00, 0x08, 0x00, 0, 0x62, 0x00},
      {"sync train rx, from ones", PFAL_LC_SetupSyncTrainRx, 0xFF, 0xFC, 0xFF, 0xFF, 0x61, 0xFF},
      {"sync train rx, from zeros", PFAL_LC_SetupSyncTrainRx, 0x00, 0x40, 0x00, 0x00, 0x61, 0x00},
      {"scan wait, from ones", PFAL_LC_SetupScanWait, 0xFF, 0xBF, 0x32, 0xFF, 0x40, 0},
      {"scan wait, from zeros", PFAL_LC_SetupScanWait, 0x00, 0x03, 0x32, 0x00, 0x40, 0},
      {"scan wait inquiry", PFAL_LC_SetupScanWaitIq, 0xFF, 0xFF, 0x22, 0xFF, 0x40, 0},
      {"scan end, from ones", PFAL_LC_SetupScanEnd, 0xFF, 0xFF, 0x7F, 0, 0xFF, 0xFF},
      {"scan end, from zeros", PFAL_LC_SetupScanEnd, 0x00, 0x03, 0x00, 0, 0x00, 0x00},
      {"train listen, train A", [] { PFAL_LC_SetupTrainListen(0); }, 0xFF, 0xBC, 0x36, 0xFF, 0x40, 0},
      {"train listen, train B", [] { PFAL_LC_SetupTrainListen(1); }, 0x00, 0x00, 0x3E, 0x00, 0x40, 0},
  };
  static size_t at;
  static uint32_t got[std::size(rows)][5];
  for (at = 0; at < std::size(rows); ++at) {
    on_task(chip, [] {
      const uint32_t b = rows[at].before;
      pfal_bb_out(BB_RX_CTRL, b);
      pfal_bb_out(BB_MODE, b);
      pfal_bb_out(BB_RX_WINDOW, b);
      pfal_bb_out(BB_OP_B, b);
      pfal_bb_out(BB_TRAIN_COUNTER, b);
      rows[at].setup();
      got[at][0] = pfal_bb_in(BB_RX_CTRL) & 0xFF;
      got[at][1] = pfal_bb_in(BB_MODE) & 0xFF;
      got[at][2] = pfal_bb_in(BB_RX_WINDOW) & 0xFF;
      got[at][3] = pfal_bb_in(BB_OP_B) & 0xFF;
      got[at][4] = pfal_bb_in(BB_TRAIN_COUNTER) & 0xFF;
      pfal_bb_out(BB_OP_B, 0);
    });
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(got[i][0], rows[i].rx_ctrl) << "receive control";
    EXPECT_EQ(got[i][1], rows[i].mode) << "mode";
    EXPECT_EQ(got[i][2], rows[i].window) << "receive window";
    EXPECT_EQ(got[i][3], rows[i].op_b) << "operation B";
    EXPECT_EQ(got[i][4], rows[i].train) << "train counter";
  }
}
