// The P2P group owner peer: its beacons on the grid of its beacon interval, stamped
// with their TBTT, withheld during its Notice of Absence periods, and the queued data
// it takes from the transmit queue manager while its station is not disabled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_air_p2p.h"
#include "chip_wlan_bmu.h"
#include "chip_wlan_medium.h"
#include "chip_wlan_mtu.h"
#include "clock_test_support.h"

namespace {

uint64_t ticks(uint64_t us) { return us * 96 / 5; }  // 19.2 MHz

struct Rig {
  sim::Chip chip;
  sim::RxInjector rx{chip};
  sim::BmuModel& bmu = chip.wlan().bmu();
  Rig() {
    chip.memory().hw_set(sim::kBmuCmemBase, 0xfb29a000);  // the BDs in local packet memory
    for (uint32_t bd = 1; bd <= 40; ++bd) bmu.hw_push(0, bd);
  }
  uint64_t t0 = chip.clock().now();
  // Runs the events up to `us` after the rig's start.
  void run_us(uint64_t us) { sim_test::run_events_to(chip.clock(), t0 + ticks(us)); }
  uint32_t bd_word(uint32_t bd, uint32_t i) {
    uint32_t w = 0;
    std::memcpy(&w, bmu.bd_bytes(bd) + 4 * i, 4);
    return w;
  }
  std::vector<uint32_t> drain(uint32_t q) {
    std::vector<uint32_t> out;
    while (uint32_t bd = bmu.hw_pop(q)) out.push_back(bd);
    return out;
  }
};

// A beacon from 02:aa:00:00:00:09 of `size` bytes (at least 46): SSID "go", a rate
// and channel 6, padded with a vendor element; its timestamp is the peer's to stamp.
std::vector<uint8_t> beacon_frame(size_t size) {
  std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0xaa, 0, 0, 0, 9,
                            0x02, 0xaa, 0, 0, 0, 9, 0x10, 0};
  f.insert(f.end(), 8, 0xee);
  const std::vector<uint8_t> fixed = {0xe8, 0x03, 0x01, 0, 0, 2, 'g', 'o', 1, 1, 0x82, 3, 1, 6};
  f.insert(f.end(), fixed.begin(), fixed.end());
  if (size > f.size() + 2) {
    const size_t pad = size - f.size() - 2;
    f.push_back(221);
    f.push_back(static_cast<uint8_t>(pad));
    f.insert(f.end(), pad, 0);
  }
  return f;
}

// A 32-byte data frame (LLC/SNAP header only): the shortest frame with a timestamp's room.
std::vector<uint8_t> short_data() {
  return {0x08, 0, 0, 0, 0x02, 0x5b, 0, 0, 0, 7, 0x02, 0xaa, 0, 0, 0, 9, 0x02, 0xaa, 0, 0, 0, 9, 0x20, 0,
          0xaa, 0xaa, 3, 0, 0, 0, 0x88, 0xb5};
}

// A Notice of Absence: `count` absences of `duration` from `start`, one each
// `interval` (255 without end; a single absence ignores the interval).
TEST(P2pGoPeer, AbsentOnlyInsideItsNoticeOfAbsencePeriods) {
  sim::Chip chip;
  sim::RxInjector rx(chip);
  struct Row {
    sim::P2pAbsence a;
    uint64_t tsf;
    bool absent;
  };
  const sim::P2pAbsence three{3, 100, 1000, 5000}, ever{255, 100, 1000, 0}, once{1, 300, 50, 100},
      back_to_back{3, 100, 0, 0}, none{2, 0, 1000, 0};
  const Row rows[] = {
      {three, 4999, false}, {three, 5000, true},  {three, 5099, true},  {three, 5100, false},
      {three, 5999, false}, {three, 6000, true},  {three, 7099, true},  {three, 7100, false},
      {three, 8000, false}, {three, 8050, false},  // the fourth would start here
      {ever, 1000000050, true}, {ever, 1000000100, false},
      {once, 399, true},     {once, 400, false},  {once, 1150, false},
      {back_to_back, 299, true}, {back_to_back, 300, false},
      {none, 0, false},      {none, 1000, false},
  };
  for (const Row& r : rows) {
    sim::P2pGoPeer go(chip, rx, 0, 1000, {});
    go.set_beacon({}, {r.a});
    EXPECT_EQ(go.absent_at(r.tsf), r.absent)
        << "count " << int{r.a.count} << " duration " << r.a.duration << " interval " << r.a.interval << " start "
        << r.a.start << " at " << r.tsf;
  }
  // Several descriptors: absent inside any of them.
  sim::P2pGoPeer go(chip, rx, 0, 1000, {});
  go.set_beacon({}, {three, {1, 50, 0, 5500}});
  EXPECT_TRUE(go.absent_at(5520));
  EXPECT_TRUE(go.absent_at(6050));
  EXPECT_FALSE(go.absent_at(5550));
}

TEST(P2pGoPeer, TsfAtAVirtualTick) {
  Rig r;
  r.run_us(1000000);
  const uint64_t t0 = r.chip.clock().now();
  r.chip.wlan().mtu().set_tsf(0, 100);
  sim::P2pGoPeer go(r.chip, r.rx, 0, 1000, {});
  EXPECT_EQ(go.tsf(), 100u);
  EXPECT_EQ(go.tsf_at(t0), 100u);
  EXPECT_EQ(go.tsf_at(t0 + ticks(2500)), 2600u);
  EXPECT_EQ(go.tsf_at(t0 - ticks(50)), 50u);
  EXPECT_EQ(go.tsf_at(t0 - ticks(100)), 0u);
  EXPECT_EQ(go.tsf_at(t0 - ticks(1000)), 0u) << "before the TSF's zero";
  r.chip.wlan().mtu().set_tsf(1, 9000);
  sim::P2pGoPeer other(r.chip, r.rx, 1, 1000, {});
  EXPECT_EQ(other.tsf_at(t0 + ticks(10)), 9010u) << "its own TSF pair";
}

// Beacons leave at each multiple of the interval on the peer's TSF, stamped with that
// TBTT, as a group-addressed PDU chain to work queue 7; one whose TBTT falls in an
// absence is withheld; a stopped peer and a frame too short for a timestamp send none.
TEST(P2pGoPeer, BeaconsAtEachTbttOutsideItsAbsences) {
  Rig r;
  r.chip.wlan().mtu().set_tsf(0, 10500);
  sim::RxFields from;
  from.tx_sta = 4;
  from.rx_sta = 3;
  from.a1_class = 7;  // a beacon is group addressed whatever the fields say
  sim::P2pGoPeer go(r.chip, r.rx, 0, 1000, from);
  go.set_beacon(beacon_frame(60), {{1, 500, 0, 12000}});
  go.start();
  r.run_us(499);
  EXPECT_EQ(go.beacons_sent(), 0u);
  r.run_us(500);
  EXPECT_EQ(go.beacons_sent(), 1u) << "the first TBTT after TSF 10,500 is 11,000";
  r.run_us(3600);  // TSF 14,100
  EXPECT_EQ(go.beacon_times(), (std::vector<uint64_t>{11000, 13000, 14000}));
  EXPECT_EQ(go.beacons_sent(), 3u);
  EXPECT_EQ(go.beacons_withheld(), 1u);

  const std::vector<uint32_t> bds = r.drain(7);
  ASSERT_EQ(bds.size(), 3u);
  for (uint32_t bd : bds) {
    EXPECT_EQ(r.bd_word(bd, 0) & 0x80u, 0x80u) << "group";
    EXPECT_EQ(r.bd_word(bd, 5), 3u | 4u << 8 | 252u << 16);
    EXPECT_NE(r.bd_word(bd, 2), 0u) << "the 60-byte beacon continues in a PDU";
    EXPECT_EQ(r.bd_word(bd, 4) >> 16, 60u);
  }
  std::vector<const sim::AirFrame*> heard;
  for (const sim::AirFrame& f : r.chip.wlan().medium().frames())
    if (!f.sent) heard.push_back(&f);
  ASSERT_EQ(heard.size(), 3u);
  const uint64_t tbtt[] = {11000, 13000, 14000};
  for (size_t i = 0; i < 3; ++i) {
    uint64_t stamp = 0;
    for (int b = 0; b < 8; ++b) stamp |= uint64_t{heard[i]->mpdu[24 + b]} << (8 * b);
    EXPECT_EQ(stamp, tbtt[i]) << i;
    std::vector<uint8_t> unstamped(heard[i]->mpdu.begin(), heard[i]->mpdu.begin() + 60);
    std::fill(unstamped.begin() + 24, unstamped.begin() + 32, 0xee);
    EXPECT_EQ(unstamped, beacon_frame(60)) << i << ": only the timestamp is the peer's";
    EXPECT_EQ(heard[i]->at, r.t0 + ticks(tbtt[i] - 10500)) << i;
  }

  go.stop();
  r.run_us(8600);
  EXPECT_EQ(go.beacons_sent(), 3u) << "stopped";
  std::vector<uint8_t> too_short = short_data();
  too_short.pop_back();
  go.set_beacon(too_short, {});
  go.start();
  r.run_us(13600);
  EXPECT_EQ(go.beacons_sent(), 3u) << "no room for the timestamp";
  EXPECT_EQ(go.beacons_withheld(), 1u);
  go.set_beacon(short_data(), {});
  r.run_us(14600);
  EXPECT_EQ(go.beacons_sent(), 4u);
}

// One queued frame for the station each period through the transmit work queue while
// its last station command is not a disable (5 or 6).
TEST(P2pGoPeer, TrafficFlowsWhileItsStationIsNotDisabled) {
  Rig r;
  sim::P2pGoPeer go(r.chip, r.rx, 0, 100000, {});
  const std::vector<uint8_t> data(30, 0x08);
  auto command = [&](uint32_t sta, uint32_t cmd) { r.chip.memory().write(sim::kBtqmStaCommand, 4, sta | cmd << 8); };
  go.start_traffic(5, data, 2000);
  r.run_us(1999);
  EXPECT_EQ(go.frames_queued(), 0u);
  r.run_us(2000);
  EXPECT_EQ(go.frames_queued(), 1u);
  r.run_us(6000);
  EXPECT_EQ(go.frames_queued(), 3u);
  const std::vector<uint32_t> bds = r.drain(sim::kTxWq);
  ASSERT_EQ(bds.size(), 3u);
  for (uint32_t bd : bds) EXPECT_EQ(r.bd_word(bd, 5) & 0xff, 5u) << "the station's frame";
  for (uint32_t bd : bds) r.bmu.hw_push(0, bd);

  command(5, 6);
  r.run_us(10000);
  EXPECT_EQ(go.frames_queued(), 3u) << "disabled";
  command(5, 5);
  r.run_us(14000);
  EXPECT_EQ(go.frames_queued(), 3u) << "disabled by the SoftAP command";
  command(6, 1);
  r.run_us(18000);
  EXPECT_EQ(go.frames_queued(), 3u) << "another station's command";
  command(5, 1);
  r.run_us(22000);
  EXPECT_EQ(go.frames_queued(), 5u);

  go.start_traffic(5, data, 0);
  r.run_us(32000);
  EXPECT_EQ(go.frames_queued(), 5u) << "period 0: stopped";
  go.start_traffic(sim::kBtqmStations, data, 1000);
  r.run_us(42000);
  EXPECT_EQ(go.frames_queued(), 5u) << "no such station";
  go.start_traffic(15, data, 1000);
  r.run_us(43000);
  EXPECT_EQ(go.frames_queued(), 6u) << "the last station";
  go.start_traffic(15, data, 1000);  // restarting replaces the running period
  r.run_us(44000);
  EXPECT_EQ(go.frames_queued(), 7u);
}

// A peer destroyed while beaconing and sending leaves no event behind.
TEST(P2pGoPeer, DestroyedPeerLeavesNoEvents) {
  Rig r;
  {
    sim::P2pGoPeer go(r.chip, r.rx, 0, 1000, {});
    go.set_beacon(beacon_frame(46), {});
    go.start();
    go.start_traffic(1, std::vector<uint8_t>(30, 0x08), 500);
    r.run_us(1500);
    EXPECT_EQ(go.beacons_sent(), 1u);
  }
  uint64_t at = 0;
  EXPECT_FALSE(r.chip.clock().next_event(&at) && at < r.chip.clock().now() + ticks(10000));
}

}  // namespace
