// The WLAN MAC as the low-power image meets it during a stay: the TSF save/restore
// handshake and the RSSI byte, the readable sides of the event pairs, and the scripted
// beacon engine serving each TBTT (events, frames in receive buffers, drops).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_bmu.h"
#include "chip_wlan_lpmac.h"
#include "chip_wlan_mtu.h"
#include "clock_test_support.h"

namespace {

using Beacon = sim::LpMacModel::Beacon;
constexpr uint64_t kTu = 1024;
uint64_t ticks(uint64_t us) { return us * 96 / 5; }  // 19.2 MHz

struct Buffer {
  uint32_t next;
  uint16_t length;
  std::vector<uint8_t> data;
};

Buffer buffer(sim::Chip& chip, uint32_t b) {
  auto* p = static_cast<const uint8_t*>(
      chip.memory().to_host(sim::kLpMacRxBufBase + b * sim::kLpMacRxBufBytes, sim::kLpMacRxBufBytes));
  Buffer out{};
  if (!p) return out;
  std::memcpy(&out.next, p, 4);
  std::memcpy(&out.length, p + 4, 2);
  out.data.assign(p + 8, p + 128);
  return out;
}

TEST(ChipWlanLpMac, TsfHandshakeAndRssiByte) {
  sim::Chip chip;
  sim::LpMacModel mac(chip, sim::kMtuTsfLow[0], 100);
  sim::AddressSpace& m = chip.memory();
  auto run = [&](uint64_t t) { sim_test::run_events_for(chip.clock(), t); };
  EXPECT_EQ(m.read(sim::kLpMacTsfCtrl, 4), 40u << 16) << "idle, the RSSI byte of -60 dBm";
  mac.set_rssi_dbm(-73);
  // The done bit and the RSSI byte are read-only; other bits keep what is written.
  m.write(sim::kLpMacTsfCtrl, 4, 1u << 9 | 1u << 10 | 0xffu << 16 | 1u << 24 | 1u);
  EXPECT_EQ(m.read(sim::kLpMacTsfCtrl, 4), 1u << 24 | 27u << 16 | 1u << 9 | 1u);
  EXPECT_EQ(mac.tsf_requests(), 1u);
  run(19);
  EXPECT_EQ(m.read(sim::kLpMacTsfCtrl, 4) & 1u << 10, 0u) << "before 1 us";
  run(1);
  EXPECT_EQ(m.read(sim::kLpMacTsfCtrl, 4), 1u << 24 | 27u << 16 | 1u << 10 | 1u << 9 | 1u);
  m.write(sim::kLpMacTsfCtrl, 4, 1u << 9);  // the request held: not a new one
  EXPECT_EQ(mac.tsf_requests(), 1u);
  run(20);
  EXPECT_EQ(m.read(sim::kLpMacTsfCtrl, 4) & 0x600u, 0x600u);
  m.write(sim::kLpMacTsfCtrl, 4, 0);
  EXPECT_EQ(mac.tsf_requests(), 2u) << "the request's fall counts too";
  EXPECT_EQ(m.read(sim::kLpMacTsfCtrl, 4) & 1u << 10, 1u << 10) << "done follows 1 us later";
  run(20);
  EXPECT_EQ(m.read(sim::kLpMacTsfCtrl, 4), 27u << 16);
}

TEST(ChipWlanLpMac, PairStatusRegistersReadTheirGroupsEnabledStatus) {
  sim::Chip chip;
  sim::LpMacModel mac(chip, sim::kMtuTsfLow[0], 100);
  sim::AddressSpace& m = chip.memory();
  struct Row {
    uint32_t source, first, enable, status, pair;
  };
  const Row rows[] = {
      {59, 47, 0xfb080b20, 0xfb080b1c, 0xfb080b24},  // bits above the low byte: whole words read
      {150, 141, 0xfb080bb4, 0xfb080bb0, 0xfb080bb8},
      {113, 103, 0xfb080e78, 0xfb080e80, 0xfb080e7c},
  };
  for (const Row& r : rows) {
    const uint32_t bit = 1u << (r.source - r.first);
    chip.wlan().raise_source(r.source);
    chip.wlan().raise_source(r.source + 1);
    m.write(r.enable, 4, bit);  // the other source is not enabled
    EXPECT_EQ(m.read(r.status, 4), bit) << r.source;
    EXPECT_EQ(m.read(r.pair, 4), bit) << r.source;
  }
  // The work-queue pair clears through the group's clear register.
  m.write(0xfb080e7c, 4, 1u << 10);
  EXPECT_FALSE(chip.wlan().source_pending(113));
  EXPECT_TRUE(chip.wlan().source_pending(114));
  EXPECT_EQ(m.read(0xfb080e7c, 4), 0u);
}

// Each decoding start serves the next TBTT (a multiple of the beacon interval on the
// model's TSF pair) at the reception offset after it: the script's outcomes in order,
// then the default; a delivery after the core was switched off is dropped.
TEST(ChipWlanLpMac, ServesEachTbttWithTheScriptedOutcome) {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  chip.wlan().mtu().set_tsf(0, 7);  // another pair: not the model's
  chip.wlan().mtu().set_tsf(2, 5 * 100 * kTu - 1000);
  sim::LpMacModel mac(chip, sim::kMtuTsfLow[2], 100);
  EXPECT_EQ(mac.tsf(), 5 * 100 * kTu - 1000);
  m.hw_set(sim::kLpMacPower, 1);
  mac.push(Beacon::ForHost);
  mac.push(Beacon::Missed);
  mac.set_default(Beacon::Missed);
  mac.set_rx_offset_us(250);
  const uint64_t t0 = chip.clock().now();
  m.write(sim::kLpMacDecodeStart, 4, 2);  // bit 0 clear: no start
  EXPECT_EQ(mac.decode_starts(), 0u);
  m.write(sim::kLpMacDecodeStart, 4, 1);
  EXPECT_EQ(mac.decode_starts(), 1u);
  EXPECT_EQ(mac.scripted_left(), 1u);
  sim_test::run_events_to(chip.clock(), t0 + ticks(1250) - 1);
  EXPECT_TRUE(mac.served().empty());
  EXPECT_FALSE(chip.wlan().source_pending(0x36));
  sim_test::run_events_to(chip.clock(), t0 + ticks(1250));
  ASSERT_EQ(mac.served().size(), 1u);
  EXPECT_EQ(mac.served()[0].tbtt, 5 * 100 * kTu);
  EXPECT_EQ(mac.served()[0].tick, t0 + ticks(1250));
  EXPECT_EQ(mac.served()[0].kind, Beacon::ForHost);
  EXPECT_FALSE(mac.served()[0].dropped);
  EXPECT_TRUE(chip.wlan().source_pending(0x36));
  EXPECT_FALSE(chip.wlan().source_pending(0x37));
  EXPECT_EQ(m.read(sim::kLpMacRxOffset, 4), 250u);

  // On a TBTT exactly: that TBTT. The script's "missed" raises nothing.
  chip.wlan().mtu().set_tsf(2, 7 * 100 * kTu);
  mac.set_rx_offset_us(400);
  m.write(sim::kLpMacDecodeStart, 4, 1);
  sim_test::run_events_for(chip.clock(), ticks(400));
  ASSERT_EQ(mac.served().size(), 2u);
  EXPECT_EQ(mac.served()[1].tbtt, 7 * 100 * kTu);
  EXPECT_EQ(mac.served()[1].kind, Beacon::Missed);
  EXPECT_EQ(m.read(sim::kLpMacRxOffset, 4), 400u);
  // The default once the script is used up; switched off by the delivery: dropped,
  // the offset register keeps the last delivered one.
  mac.set_default(Beacon::Handled);
  mac.set_rx_offset_us(100);
  m.write(sim::kLpMacDecodeStart, 4, 1);
  m.hw_set(sim::kLpMacPower, 0);
  sim_test::run_events_for(chip.clock(), ticks(100 * kTu + 100));
  ASSERT_EQ(mac.served().size(), 3u);
  EXPECT_EQ(mac.served()[2].tbtt, 8 * 100 * kTu);
  EXPECT_EQ(mac.served()[2].kind, Beacon::Handled);
  EXPECT_TRUE(mac.served()[2].dropped);
  EXPECT_FALSE(chip.wlan().source_pending(0x37));
  EXPECT_EQ(m.read(sim::kLpMacRxOffset, 4), 400u);
  m.hw_set(sim::kLpMacPower, 1);
  m.write(sim::kLpMacDecodeStart, 4, 1);
  sim_test::run_events_for(chip.clock(), ticks(100 * kTu + 100));
  ASSERT_EQ(mac.served().size(), 4u);
  EXPECT_FALSE(mac.served()[3].dropped);
  EXPECT_TRUE(chip.wlan().source_pending(0x37));
  EXPECT_EQ(mac.decode_starts(), 4u);
}

// A frame goes into receive buffers of 120 data bytes each, chained by their first word
// (0 ends), the length in the first one, and its first buffer to work queue 7; the
// buffers are taken in turn from 1 to 127 and then from 1 again. A scripted beacon
// frame carries its TBTT as timestamp unless told not to.
TEST(ChipWlanLpMac, FramesFillChainedReceiveBuffers) {
  sim::Chip chip;
  sim::BmuModel& bmu = chip.wlan().bmu();
  sim::LpMacModel mac(chip, sim::kMtuTsfLow[0], 100);
  std::vector<uint8_t> big(250);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + 1);
  mac.inject(big);
  EXPECT_EQ(bmu.hw_pop(7), 1u);
  const Buffer b1 = buffer(chip, 1), b2 = buffer(chip, 2), b3 = buffer(chip, 3);
  EXPECT_EQ(b1.next, 2u);
  EXPECT_EQ(b1.length, 250u);
  EXPECT_EQ(b2.next, 3u);
  EXPECT_EQ(b2.length, 0u) << "only the first buffer holds the length";
  EXPECT_EQ(b3.next, 0u);
  EXPECT_EQ(b1.data, std::vector<uint8_t>(big.begin(), big.begin() + 120));
  EXPECT_EQ(b2.data, std::vector<uint8_t>(big.begin() + 120, big.begin() + 240));
  std::vector<uint8_t> tail(big.begin() + 240, big.end());
  tail.resize(120, 0);
  EXPECT_EQ(b3.data, tail);

  mac.inject({});  // an empty frame still takes one buffer
  EXPECT_EQ(bmu.hw_pop(7), 4u);
  EXPECT_EQ(buffer(chip, 4).next, 0u);
  EXPECT_EQ(buffer(chip, 4).length, 0u);
  mac.inject(std::vector<uint8_t>(120, 0x5a));  // exactly one buffer
  EXPECT_EQ(bmu.hw_pop(7), 5u);
  EXPECT_EQ(buffer(chip, 5).next, 0u);
  EXPECT_EQ(buffer(chip, 5).data, std::vector<uint8_t>(120, 0x5a));
  for (uint32_t b = 6; b <= 127; ++b) {
    mac.inject({1});
    EXPECT_EQ(bmu.hw_pop(7), b);
  }
  mac.inject(std::vector<uint8_t>(121, 3));  // from 1 again, across the wrap
  EXPECT_EQ(bmu.hw_pop(7), 1u);
  EXPECT_EQ(buffer(chip, 1).next, 2u);
  EXPECT_EQ(buffer(chip, 1).data, std::vector<uint8_t>(120, 3)) << "the old contents are cleared";
  EXPECT_EQ(buffer(chip, 2).next, 0u);
  EXPECT_EQ(buffer(chip, 2).data[0], 3u);
  EXPECT_EQ(buffer(chip, 2).data[1], 0u);

  // Scripted frames: stamped with the TBTT, or as given.
  chip.memory().hw_set(sim::kLpMacPower, 1);
  chip.wlan().mtu().set_tsf(0, 3 * 100 * kTu - 10);
  std::vector<uint8_t> beacon(40, 0xcc);
  mac.push_frame(beacon);
  mac.push_frame(beacon, false);
  std::vector<uint8_t> short_frame(31, 0xcc);
  mac.push_frame(short_frame);  // too short for a timestamp
  for (int i = 0; i < 3; ++i) {
    chip.memory().write(sim::kLpMacDecodeStart, 4, 1);
    sim_test::run_events_for(chip.clock(), ticks(100 * kTu));
  }
  ASSERT_EQ(mac.served().size(), 3u);
  const uint32_t first = bmu.hw_pop(7);
  ASSERT_EQ(first, 3u);
  const Buffer s = buffer(chip, first);
  EXPECT_EQ(s.length, 40u);
  uint64_t stamp = 0;
  for (int i = 0; i < 8; ++i) stamp |= uint64_t{s.data[24 + i]} << (8 * i);
  EXPECT_EQ(stamp, mac.served()[0].tbtt);
  EXPECT_EQ(mac.served()[0].tbtt, 3 * 100 * kTu);
  EXPECT_EQ(std::vector<uint8_t>(s.data.begin(), s.data.begin() + 24), std::vector<uint8_t>(24, 0xcc));
  const Buffer second = buffer(chip, bmu.hw_pop(7));
  EXPECT_EQ(std::vector<uint8_t>(second.data.begin(), second.data.begin() + 40), beacon) << "not stamped";
  const Buffer third = buffer(chip, bmu.hw_pop(7));
  EXPECT_EQ(std::vector<uint8_t>(third.data.begin(), third.data.begin() + 31), short_frame);
}

}  // namespace
