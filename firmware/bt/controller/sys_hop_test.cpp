// The hop kernel: the connection state against libbtbb (Debian's baseband
// library), which recovers a piconet's clock from the channels its packets were
// heard on only when they follow its own kernel; the segment and permutation
// properties; adapted hopping over a link's map and the AFH instant's effect.
#include <gtest/gtest.h>

#include <btbb.h>

#include <cstdio>
#include <random>
#include <set>
#include <vector>

#include "chip_bt_air_code.h"
#include "chip_bt_air_hop.h"
#include "sys_hop.h"

// libbtbb keeps the candidate clocks of its hop reversal in an allocation that
// nothing frees (the piconet's release leaves it); the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:btbb_init_hop_reversal\n"; }

namespace {

// libbtbb hears packets of the piconet on the channels our kernel gives at the
// master's clock, with its own clock `offset` ticks behind, and recovers the
// offset by hop reversal. The offset it gives, or -1.
int recovered_offset(uint32_t lap, uint8_t uap, uint32_t first_clock, int offset) {
  static const bool init = btbb_init(2) == 0;
  EXPECT_TRUE(init);
  const uint32_t address = (uint32_t{uap} & 0x0F) << 24 | lap;
  btbb_piconet* pn = btbb_piconet_new();
  btbb_init_piconet(pn, lap);
  btbb_piconet_set_uap(pn, uap);
  uint32_t clock = first_clock & ~3u;
  int result = -1;
  std::fflush(stdout);
  for (int i = 0; i < 3000 && result < 0; ++i) {
    clock = (clock + 4 * (1 + (i * 7919) % 13)) & 0x0FFFFFFF;  // master slots at uneven spacing
    sim::btair::Packet p;
    p.header = {1, 4, 1, 0, static_cast<uint8_t>(i & 1)};
    p.payload = {1, 2, 3};
    const sim::btair::Bits air = sim::btair::encode(p, lap, uap, clock);
    std::vector<char> stream(air.begin(), air.end());
    stream.resize(stream.size() + 200, 0);
    btbb_packet* pkt = nullptr;
    const int at = btbb_find_ac(stream.data(), 64, lap, 0, &pkt);
    if (at < 0 || !pkt) break;
    btbb_packet_set_data(pkt, stream.data() + at, static_cast<int>(air.size()) + 100,
                         SYS_HopConnectionChannel(address, clock, nullptr), (clock - offset) & 0x0FFFFFFF);
    (void)btbb_process_packet(pkt, pn);
    if (i > 0) (void)btbb_winnow(pn);
    if (btbb_piconet_get_flag(pn, BTBB_CLK27_VALID)) result = btbb_piconet_get_clk_offset(pn);
    btbb_packet_unref(pkt);
  }
  btbb_piconet_unref(pn);
  return result;
}

TEST(SysHop, TheReferenceRecoversThePiconetClockFromOurHops) {
  struct Case {
    uint32_t lap;
    uint8_t uap;
    uint32_t clock;
    int offset;
  };
  for (const Case& c : {Case{0x2A96EF, 0x25, 0x0123456, 4936}, Case{0x123456, 0x9A, 0x0ABCDEF, 1000000},
                        Case{0x6587CB, 0x47, 0x7FFFFF0, 8}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.lap);
    EXPECT_EQ(recovered_offset(c.lap, c.uap, c.clock, c.offset), c.offset);
  }
}

// For a fixed CLK27-7 and one half of the slot pair, X runs over 32 phases that
// give 32 different channels (the permutation is one to one); the permutation
// with no control bit set is the identity.
TEST(SysHop, ASegmentOf32PhasesGives32DifferentChannels) {
  std::mt19937 rng(5);
  for (int t = 0; t < 200; ++t) {
    const uint32_t address = rng() & 0x0FFFFFFF, base = (rng() & 0x0FFFFF80u) | (rng() & 2);
    std::set<uint8_t> channels;
    for (uint32_t x = 0; x < 32; ++x) {
      const uint8_t ch = SYS_HopConnectionChannel(address, base | x << 2, nullptr);
      ASSERT_LT(ch, 79);
      channels.insert(ch);
    }
    EXPECT_EQ(channels.size(), 32u);
  }
  for (uint8_t z = 0; z < 32; ++z) EXPECT_EQ(SYS_HopPerm5(z, 0), z);
  // P0 swaps Z0 and Z1; P13 swaps Z1 and Z2.
  EXPECT_EQ(SYS_HopPerm5(0x01, 1u << 0), 0x02);
  EXPECT_EQ(SYS_HopPerm5(0x02, 1u << 13), 0x04);
  const uint8_t addr[6] = {0xEF, 0x96, 0x2A, 0x25, 0x11, 0x22};
  EXPECT_EQ(SYS_HopAddress(addr), 0x52A96EFu);
}

// Adapted hopping: every slot on a used channel, the slave on the master's
// channel, a used channel of the basic sequence kept; one used channel takes
// every slot; no used channel hops over all 79.
TEST(SysHop, AdaptedHoppingStaysOnTheMapsChannels) {
  uint8_t map[10] = {};
  for (uint32_t c = 20; c < 60; ++c) map[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
  const uint32_t address = 0x52A96EF;
  std::set<uint8_t> seen;
  for (uint32_t clock = 0; clock < 40000; clock += 2) {
    const uint8_t ch = SYS_HopConnectionChannel(address, clock, map);
    ASSERT_GE(ch, 20);
    ASSERT_LT(ch, 60);
    seen.insert(ch);
    if (clock & 2) {
      EXPECT_EQ(ch, SYS_HopConnectionChannel(address, clock - 2, map));
    }
    const uint8_t basic = SYS_HopConnectionChannel(address, clock & ~2u, nullptr);
    if (basic >= 20 && basic < 60) {
      EXPECT_EQ(ch, basic);
    }
  }
  EXPECT_EQ(seen.size(), 40u);
  uint8_t one[10] = {};
  one[5] = 0x10;  // channel 44
  for (uint32_t clock = 0; clock < 2000; clock += 2) EXPECT_EQ(SYS_HopConnectionChannel(address, clock, one), 44);
  const uint8_t none[10] = {};
  std::set<uint8_t> all;
  for (uint32_t clock = 0; clock < 40000; clock += 4) all.insert(SYS_HopConnectionChannel(address, clock, none));
  EXPECT_EQ(all.size(), 79u);
  // The scan states listen on one channel per 1.28 s (CLKN16-12), 32 in a train.
  std::set<uint8_t> scan;
  for (uint32_t k = 0; k < 32; ++k) scan.insert(SYS_HopScanChannel(address, k << 12, 0));
  EXPECT_EQ(scan.size(), 32u);
  EXPECT_EQ(SYS_HopScanChannel(address, 0x1000, 0), SYS_HopScanChannel(address, 0x1FFF, 0));
  EXPECT_EQ(SYS_HopScanChannel(address, 0x3000, 0), SYS_HopScanChannel(address, 0x1000, 2));
}

// The simulated air's remote devices hop with their own kernel: it gives the
// firmware's channel for every slot, basic and adapted over random maps (20 used
// channels or more, and a single one), at random addresses and clocks.
TEST(SysHop, TheAirsOwnKernelHopsAsTheFirmware) {
  std::mt19937 rng(79);
  for (int t = 0; t < 300; ++t) {
    const uint32_t address = rng() & 0x0FFFFFFF;
    uint8_t map[10] = {};
    const int kind = t % 3;  // basic, a random map, one channel
    if (kind == 1) {
      for (uint32_t c = 0; c < 79; ++c)
        if (rng() % 3 || c < 20) map[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
    } else if (kind == 2) {
      const uint32_t c = rng() % 79;
      map[c / 8] = static_cast<uint8_t>(1u << (c % 8));
    }
    const uint8_t* m = kind ? map : nullptr;
    uint32_t clock = rng() & 0x0FFFFFFF;
    for (int i = 0; i < 400; ++i, clock = (clock + 2 + (rng() % 3) * 64) & 0x0FFFFFFF)
      ASSERT_EQ(sim::btair::hop_channel(address, clock, m), SYS_HopConnectionChannel(address, clock, m))
          << std::hex << address << " " << clock << " kind " << kind;
  }
  const uint8_t addr[6] = {0xEF, 0x96, 0x2A, 0x25, 0x11, 0x22};
  EXPECT_EQ(sim::btair::hop_address(0x2211252A96EFull), SYS_HopAddress(addr));
}

}  // namespace
