// The transmit engine's fields on the air, the FCS and the ACKs of the WLAN medium.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_dpu.h"
#include "chip_wlan_medium.h"
#include "chip_wlan_rxp.h"

namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kAp[6] = {0x02, 0xaa, 0, 0, 0, 1};
const uint8_t kMe[6] = {0x02, 0x5b, 0, 0, 0, 7};
const uint8_t kAll[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

Bytes header(uint8_t fc0, uint8_t fc1, const uint8_t* a1, const uint8_t* a2, size_t length = 24) {
  Bytes f(length, 0);
  f[0] = fc0;
  f[1] = fc1;
  std::memcpy(&f[4], a1, 6);
  std::memcpy(&f[10], a2, 6);
  std::memcpy(&f[16], kAp, 6);
  return f;
}
// Bodies as peers send them: a beacon's or probe response's fixed fields with SSID
// "ab", rates and channel 1; LLC/SNAP with the local experimental EtherType; a public
// action's category and action.
const Bytes kBssBody = {0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0x64, 0, 0x01, 0x04,
                        0,    2,    'a',  'b',  1,    4, 0x82, 0x84, 0x8b, 0x96, 3, 1, 1};
const Bytes kLlcBody = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x88, 0xb5, 0x11, 0x22};
const Bytes kActionBody = {4, 0};
Bytes with(Bytes f, const Bytes& body) {
  f.insert(f.end(), body.begin(), body.end());
  return f;
}
uint16_t duration(const Bytes& f) { return static_cast<uint16_t>(f[2] | f[3] << 8); }
uint16_t seq(const Bytes& f) { return static_cast<uint16_t>((f[22] | f[23] << 8) >> 4); }

TEST(ChipWlanMedium, FcsIsTheIeeeCrc32) {
  const std::string check = "123456789";  // the published check value of CRC-32
  EXPECT_EQ(sim::WlanMedium::fcs(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  Bytes f = sim::WlanMedium::with_fcs(header(0x40, 0, kAll, kMe));
  EXPECT_TRUE(sim::WlanMedium::fcs_ok(f));
  f[5] ^= 1;
  EXPECT_FALSE(sim::WlanMedium::fcs_ok(f));
}

// Duration/ID and the sequence number where the firmware left them 0, on 2.4 and 5 GHz.
TEST(ChipWlanMedium, DurationAndSequenceWhereTheFirmwareLeftThemZero) {
  sim::Chip chip;
  sim::WlanMedium& air = chip.wlan().medium();
  EXPECT_EQ(air.channel_mhz(), 2412u) << "before any tuning";
  const struct {
    const char* what;
    Bytes frame;
    uint16_t duration, seq;
  } rows[] = {
      {"probe request to all: no Duration, the engine's number", header(0x40, 0, kAll, kMe), 0, 0},
      {"authentication to one: SIFS + ACK at 1 Mb/s", header(0xb0, 0, kAp, kMe, 30), 314, 1},
      {"NULL to the AP", header(0x48, 0x01, kAp, kMe), 314, 2},
      {"a retry keeps its number", [] { Bytes f = header(0x48, 0x09, kAp, kMe); f[22] = 0; return f; }(), 314, 0},
      {"numbered by the firmware", [] { Bytes f = header(0x48, 0x11, kAp, kMe); f[22] = 0x70; f[23] = 0x02; return f; }(),
       314, 0x27},
      {"a Duration of its own", [] { Bytes f = with(header(0xd0, 0, kAp, kMe), kActionBody); f[2] = 0x2c; return f; }(),
       0x2c, 3},
  };
  for (const auto& r : rows) {
    const Bytes out = air.transmit(r.frame);
    EXPECT_EQ(duration(out), r.duration) << r.what;
    EXPECT_EQ(seq(out), r.seq) << r.what;
  }
  // Control frames keep what they carry: a PS-Poll's AID, a CTS's NAV.
  Bytes pspoll = {0xa4, 0x10, 0x07, 0xc0};
  pspoll.insert(pspoll.end(), kAp, kAp + 6);
  pspoll.insert(pspoll.end(), kMe, kMe + 6);
  EXPECT_EQ(air.transmit(pspoll), pspoll);
  Bytes cts = {0xc4, 0x00, 0x10, 0x27};
  cts.insert(cts.end(), kMe, kMe + 6);
  EXPECT_EQ(air.transmit(cts), cts);
  EXPECT_EQ(air.next_sequence(), 4u);
  // 5 GHz channel 36: SIFS + ACK at 6 Mb/s.
  chip.memory().hw_set(sim::kRfSynth, 0x100 | 36);
  EXPECT_EQ(air.channel_mhz(), 5180u);
  EXPECT_EQ(duration(air.transmit(header(0x48, 0x01, kAp, kMe))), 60u);
  // Every frame went out with a good FCS.
  for (const sim::AirFrame& a : air.frames()) {
    EXPECT_TRUE(a.sent);
    EXPECT_TRUE(sim::WlanMedium::fcs_ok(a.mpdu));
  }
}

// A QoS data frame takes its TID's number from the DPU descriptor its BD names and
// leaves the next one there (where the firmware reads it for block-ack agreements).
TEST(ChipWlanMedium, QosDataNumbersComeFromTheDpuDescriptor) {
  sim::Chip chip;
  constexpr uint32_t kDesc = 0xfb292800;  // wlan_mem
  chip.memory().hw_set(sim::kDpuDescBase, kDesc);
  auto* d = static_cast<uint8_t*>(chip.memory().to_host(kDesc + 96 * 2, 96));
  ASSERT_NE(d, nullptr);
  d[64 + 2 * 5] = 0xfe;  // TID 5 at 4094, top bits kept
  d[64 + 2 * 5 + 1] = 0x3f;
  uint8_t bd[128] = {};
  bd[17] = 5;  // TID in word 4 bits 8-11
  bd[23] = 2;  // DPU descriptor index
  Bytes qos = with(header(0x88, 0x01, kAp, kMe, 26), kLlcBody);
  qos[24] = 5;
  std::vector<uint16_t> got;
  for (int i = 0; i < 3; ++i) got.push_back(seq(chip.wlan().medium().transmit(qos, bd)));
  EXPECT_EQ(got, (std::vector<uint16_t>{4094, 4095, 0}));
  EXPECT_EQ(d[64 + 10] | d[64 + 11] << 8, 0x3001) << "the next number, top bits kept";
  EXPECT_EQ(chip.wlan().medium().next_sequence(), 0u) << "the engine's own counter untouched";
}

// The receive side: a bad FCS drops the frame; a unicast frame to an address the
// receive processor finds is acknowledged to its transmitter, others are not.
TEST(ChipWlanMedium, HeardFramesAreCheckedAndAcknowledged) {
  sim::Chip chip;
  sim::WlanMedium& air = chip.wlan().medium();
  std::vector<Bytes> peer;
  const int id = air.listen([&](const Bytes& f, uint32_t) { peer.push_back(f); });
  auto& mem = chip.memory();
  mem.write(sim::kRxpSearchData0, 4, kMe[0] | kMe[1] << 8 | kMe[2] << 16 | static_cast<uint32_t>(kMe[3]) << 24);
  mem.write(sim::kRxpSearchData1, 4, kMe[4] | kMe[5] << 8 | 1u << 27);
  mem.write(sim::kRxpSearchCmd, 4, 4 | 1u << 8);
  mem.write(sim::kRxpSearchBounds[0], 4, 4 | 4 << 8 | 1u << 16);
  chip.clock().advance(1000);
  Bytes bad = sim::WlanMedium::with_fcs(with(header(0x50, 0, kMe, kAp), kBssBody));
  bad[20] ^= 0x80;
  EXPECT_FALSE(air.heard(bad, true));
  EXPECT_EQ(air.fcs_errors(), 1u);
  EXPECT_TRUE(air.heard(with(header(0x50, 0, kMe, kAp), kBssBody)));    // a probe response to us
  EXPECT_TRUE(air.heard(with(header(0x80, 0, kAll, kAp), kBssBody)));   // a beacon
  EXPECT_TRUE(air.heard(with(header(0x08, 0x02, kAp, kMe), kLlcBody)));  // to another station
  ASSERT_EQ(peer.size(), 1u);
  EXPECT_EQ(air.acks_sent(), 1u);
  Bytes ack = {0xd4, 0, 0, 0};
  ack.insert(ack.end(), kAp, kAp + 6);
  EXPECT_EQ(peer[0], sim::WlanMedium::with_fcs(ack));
  air.unlisten(id);
}

}  // namespace
