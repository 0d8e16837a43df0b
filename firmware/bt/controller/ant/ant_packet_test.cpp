// The ANT air packet of the firmware against the simulated ANT device's own coding.
#include <gtest/gtest.h>

#include <vector>

#include "ant.h"
#include "peer_ant_device.h"

namespace {

sim::AntDevice device(uint16_t network) {
  sim::AntDevice::Config c;
  c.network = network;
  c.device_number = 0x1234;
  c.device_type = 0x78;
  c.transmission_type = 0x05;
  return sim::AntDevice(c);
}

}  // namespace

// Both sides agree on the sync word, the CRC and the bit order; a flipped bit fails
// the check.
TEST(AntPacket, FirmwareAndDeviceAgreeOnTheAirFormat) {
  for (uint16_t network : {0x2F38, 0x9C2F, 0x0000, 0xFFFF}) {
    sim::AntDevice dev = device(network);
    uint8_t sync[2];
    ant_sync_word(network, sync);
    EXPECT_EQ(std::vector<uint8_t>(sync, sync + 2), dev.sync_word());

    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> rec = dev.record(0x0A, data);
    uint8_t air[32];
    ASSERT_EQ(ant_air_build(rec.data(), 13, network, air), 15u);
    EXPECT_EQ(std::vector<uint8_t>(air, air + 15), dev.air(rec)) << network;
    EXPECT_EQ(dev.decode(std::vector<uint8_t>(air, air + 15), 13), rec);

    uint8_t payload[30];
    const std::vector<uint8_t> heard = dev.air(rec);
    EXPECT_TRUE(ant_air_check(heard.data(), 13, network, payload));
    EXPECT_EQ(std::vector<uint8_t>(payload, payload + 13), rec);
    for (uint32_t bit : {0u, 37u, 103u, 119u}) {
      std::vector<uint8_t> bad = heard;
      bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(ant_air_check(bad.data(), 13, network, payload)) << bit;
    }
    EXPECT_FALSE(ant_air_check(heard.data(), 13, static_cast<uint16_t>(network ^ 1), payload))
        << "another network's seed";
  }
  uint8_t out[40];
  EXPECT_EQ(ant_air_build(out, 31, 0, out), 0u) << "payloads stop at 30 bytes";
}

// Long payloads are whitened with the same table on both ends; without new data only
// the flags byte is flipped.
TEST(AntPacket, LongPayloadsAreWhitened) {
  EXPECT_EQ(std::vector<uint8_t>(ant_whitening, ant_whitening + 30), sim::AntDevice::whitening());
  sim::AntDevice dev = device(0x2F38);
  std::vector<uint8_t> p(30);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(0x40 + i);
  std::vector<uint8_t> mine = p;
  ant_whiten(mine.data(), 30, true);
  uint8_t air[32];
  ant_air_build(mine.data(), 30, 0x2F38, air);
  EXPECT_EQ(dev.decode(std::vector<uint8_t>(air, air + 32), 30), p);
  std::vector<uint8_t> flags_only = p;
  ant_whiten(flags_only.data(), 30, false);
  EXPECT_EQ(flags_only[4], p[4] ^ ant_whitening[4]) << "as the whole table whitens it";
  EXPECT_EQ(flags_only[5], p[5]);
  std::vector<uint8_t> short_one(13, 0x11);
  ant_whiten(short_one.data(), 13, true);
  EXPECT_EQ(short_one, std::vector<uint8_t>(13, 0x11));
}
