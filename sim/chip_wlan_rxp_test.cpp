// The receive processor's routing of the frames it takes, and the channel field of
// their BDs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_bmu.h"
#include "chip_wlan_rxp.h"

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

}  // namespace
