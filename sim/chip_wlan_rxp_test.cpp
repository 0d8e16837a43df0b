// The receive processor's routing of the frames it takes, and the channel field of
// their BDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_bmu.h"
#include "chip_wlan_rxp.h"
#include "clock_test_support.h"

namespace {

std::vector<uint8_t> frame(uint8_t fc0) {
  std::vector<uint8_t> f(40, 0);
  f[0] = fc0;
  f[4] = 0x02;
  return f;
}

// The routing register of the frame's kind sends it to the RPE queue; otherwise bit
// 19 of its filter to the firmware's receive queue, or else to the host.
TEST(ChipWlanRxp, RoutingByFilterThenRoutingRegister) {
  sim::Chip chip;
  auto& mem = chip.memory();
  const auto filter = [&](uint32_t index, uint32_t v) { mem.hw_set(sim::kRxpFilterBase + 4 * index, v); };
  const struct {
    const char* what;
    uint8_t fc0;
    uint32_t probe_rsp_filter, data_filter, rxp_route, rpe_route;
    uint32_t queue;
  } rows[] = {
      {"probe response, scan filter", 0x50, 0xf200 | 1u << 19, 0, 3, 3, 7},
      {"probe response, no bit 19, host route", 0x50, 0xf200, 0, 3, 16, 3},
      {"probe response, no bit 19, RPE route", 0x50, 0xf200, 0, 0x00ffff10, 3, 16},
      {"probe response, bit 19, RPE route", 0x50, 0xf200 | 1u << 19, 0, 0x10, 3, 16},
      {"authentication: its own filter (clear)", 0xb0, 0xf200 | 1u << 19, 0, 3, 3, 3},
      {"data, inspection on", 0x08, 0, 0x6d600 | 1u << 19, 0x10, 3, 7},
      {"data, inspection on, RPE route", 0x08, 0, 0x6d600 | 1u << 19, 3, 16, 16},
      {"data, RPE route", 0x08, 0, 0x6d600, 0x10, 16, 16},
      {"data, host route", 0x08, 0, 0x6d600, 0x10, 0x00ffff03, 3},
  };
  for (const auto& r : rows) {
    filter(5, r.probe_rsp_filter);
    filter(32, r.data_filter);
    mem.hw_set(sim::kRxpRouteReg, r.rxp_route);
    mem.hw_set(sim::kRpeRouteReg, r.rpe_route);
    EXPECT_EQ(chip.wlan().rxp().route(frame(r.fc0)), r.queue) << r.what;
  }
}

// A frame taken in carries the channel the receive processor was set to; one whose
// caller gave a channel keeps that.
TEST(ChipWlanRxp, TheBdCarriesTheChannelItCameInOn) {
  sim::Chip chip;
  chip.memory().hw_set(sim::kBmuCmemBase, 0xfb29a000);  // the BDs in local packet memory
  sim::RxInjector rx(chip);
  auto& bmu = chip.wlan().bmu();
  chip.memory().hw_set(sim::kRxpFilterBase + 4 * 5, 1u << 19);
  // Channel 144's index 25: bits 13-16 = 9, bit 11 set.
  chip.memory().hw_set(sim::kRxpChannelCtrl, 9u << 13 | 0x800 | 1u << 12);
  const struct {
    const char* what;
    uint32_t given, word0;
  } rows[] = {{"from the channel control", 0, 9u << 13 | 0x800}, {"given by the caller", 6u << 13, 6u << 13}};
  uint32_t bd = 5;
  for (const auto& r : rows) {
    bmu.hw_push(0, bd);
    sim::RxFields f;
    f.word0_bits = r.given;
    ASSERT_EQ(rx.inject_routed(frame(0x50), f), bd) << r.what;
    ASSERT_EQ(bmu.hw_pop(sim::kRxpFwRxWq), bd) << r.what;
    uint32_t w0 = 0;
    std::memcpy(&w0, bmu.bd_bytes(bd), 4);
    EXPECT_EQ(w0 & (0x1e000u | 0x800u), r.word0) << r.what;
    ++bd;
  }
}

// The address search table: slots written and read back through the command register
// (bit 9 busy about 1 us), and a list searched by binary search in the hardware's order
// (MAC bytes 2-5 as a little-endian word, then bytes 0-1): a slot's valid bit (27 of the
// second word) counts, a disabled list or another list number finds nothing, and an
// unsorted list misses.
TEST(ChipWlanRxp, AddressSearchFindsSortedValidSlots) {
  sim::Chip chip;
  auto& m = chip.memory();
  auto& rxp = chip.wlan().rxp();
  using Mac = std::array<uint8_t, 6>;
  auto order = [](const Mac& a) {
    return (uint64_t{a[2]} | uint64_t{a[3]} << 8 | uint64_t{a[4]} << 16 | uint64_t{a[5]} << 24) << 16 |
           (a[0] | a[1] << 8);
  };
  std::vector<Mac> macs = {{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, {0xff, 0xff, 0x22, 0x33, 0x44, 0x55},
                           {0x00, 0x00, 0x23, 0x33, 0x44, 0x55}, {0x10, 0x00, 0x00, 0x00, 0x00, 0x01},
                           {0x00, 0x01, 0x00, 0x00, 0x00, 0x00}};
  std::sort(macs.begin(), macs.end(), [&](const Mac& a, const Mac& b) { return order(a) < order(b); });
  auto write_slot = [&](uint32_t slot, const Mac& a, bool valid, uint8_t sta) {
    m.write(sim::kRxpSearchData0, 4, a[0] | a[1] << 8 | a[2] << 16 | static_cast<uint32_t>(a[3]) << 24);
    m.write(sim::kRxpSearchData1, 4, (a[4] | a[5] << 8) | uint32_t{sta} << 16 | (valid ? 1u << 27 : 0));
    m.write(sim::kRxpSearchData2, 4, 0x00abcdef);
    m.write(sim::kRxpSearchCmd, 4, 0x100 | slot);
  };
  for (uint32_t i = 0; i < macs.size(); ++i) write_slot(10 + i, macs[i], true, static_cast<uint8_t>(i + 1));
  EXPECT_EQ(rxp.slot_writes(), 5u);
  EXPECT_EQ(m.read(sim::kRxpSearchCmd, 4), 0x100u | 14 | 0x200) << "busy";
  sim_test::run_events_for(chip.clock(), 19);
  EXPECT_EQ(m.read(sim::kRxpSearchCmd, 4), 0x100u | 14);
  m.write(sim::kRxpSearchBounds[1], 4, 10 | 14 << 8);  // list 2, not yet enabled
  EXPECT_EQ(rxp.lookup(2, macs[0].data()), -1);
  m.write(sim::kRxpSearchBounds[1], 4, 10 | 14 << 8 | 1u << 16);
  for (uint32_t i = 0; i < macs.size(); ++i) {
    EXPECT_EQ(rxp.lookup(2, macs[i].data()), static_cast<int>(10 + i)) << i;
    EXPECT_EQ(rxp.slot(10 + i).staid(), i + 1) << i;
  }
  const Mac absent = {0x02, 0x11, 0x22, 0x33, 0x44, 0x56};
  EXPECT_EQ(rxp.lookup(2, absent.data()), -1);
  EXPECT_EQ(rxp.lookup(1, macs[0].data()), -1) << "list 1 is off";
  EXPECT_EQ(rxp.lookup(0, macs[0].data()), -1);
  EXPECT_EQ(rxp.lookup(4, macs[0].data()), -1);
  m.write(sim::kRxpSearchBounds[1], 4, 11 | 13 << 8 | 1u << 16);
  EXPECT_EQ(rxp.lookup(2, macs[0].data()), -1) << "outside the list's bounds";
  EXPECT_EQ(rxp.lookup(2, macs[4].data()), -1);
  EXPECT_EQ(rxp.lookup(2, macs[2].data()), 12);
  m.write(sim::kRxpSearchBounds[1], 4, 10 | 14 << 8 | 1u << 16);
  write_slot(12, macs[2], false, 3);
  EXPECT_EQ(rxp.lookup(2, macs[2].data()), -1) << "not valid";
  write_slot(12, macs[2], true, 3);
  write_slot(10, macs[4], true, 5);  // the largest first: the list is no longer sorted
  write_slot(14, macs[0], true, 1);
  EXPECT_EQ(rxp.lookup(2, macs[0].data()), -1);

  // A command without bit 8 reads the slot into the data registers.
  m.write(sim::kRxpSearchData0, 4, 0);
  m.write(sim::kRxpSearchCmd, 4, 13);
  EXPECT_EQ(m.read(sim::kRxpSearchData0, 4),
            macs[3][0] | macs[3][1] << 8 | macs[3][2] << 16 | static_cast<uint32_t>(macs[3][3]) << 24);
  EXPECT_EQ(m.read(sim::kRxpSearchData1, 4) >> 16 & 0xff, 4u);
  EXPECT_EQ(m.read(sim::kRxpSearchData2, 4), 0x00abcdefu);
  EXPECT_EQ(rxp.slot_writes(), 9u);
}

}  // namespace
