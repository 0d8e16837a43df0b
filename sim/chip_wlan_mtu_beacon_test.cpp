// The timing unit's TBTTs and the transmit engine's beacons on the air.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_medium.h"
#include "chip_wlan_mtu.h"
#include "chip_wlan_mtu_beacon.h"
#include "chip_wlan_tpe.h"
#include "clock_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kBeaconMemory = 0xfb296eac;  // wlan_mem
constexpr uint64_t kTu = 1024;

// A beacon from 02:aa:00:00:00:01 (SSID "ab", rates, channel 1) with sequence number `seq`.
Bytes beacon(uint16_t seq) {
  Bytes f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0xaa, 0, 0, 0, 1, 0x02, 0xaa, 0, 0, 0, 1};
  f.push_back(static_cast<uint8_t>(seq << 4));
  f.push_back(static_cast<uint8_t>(seq >> 4));
  const Bytes body = {0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0, 0x01, 0x04, 0, 2, 'a', 'b', 1, 4, 0x82, 0x84, 0x8b, 0x96, 3, 1, 1};
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

// The beacon memory of BSS 0 as the firmware fills it (the length with the FCS in word
// 0 bits 13-24, the frame from byte 24 in big-endian words), handed to the engine.
void hand_over(sim::Chip& chip, const Bytes& f) {
  auto* mem = static_cast<uint8_t*>(chip.memory().to_host(kBeaconMemory, sim::kTpeBeaconBytes));
  ASSERT_NE(mem, nullptr);
  std::memset(mem, 0, sim::kTpeBeaconBytes);
  const uint32_t word0 = static_cast<uint32_t>(f.size() + 4) << 13;
  std::memcpy(mem, &word0, 4);
  for (size_t i = 0; i < f.size(); ++i) mem[24 + (i & ~size_t{3}) + 3 - (i & 3)] = f[i];
  chip.memory().hw_set(sim::kTpeBeaconBase, kBeaconMemory);
  chip.memory().write(sim::kTpeBeaconCtrl, 4, 1u << 22);
}

std::vector<uint16_t> beacon_numbers(sim::WlanMedium& air) {
  std::vector<uint16_t> seq;
  for (const sim::AirFrame& a : air.frames())
    if (a.sent && a.mpdu[0] == 0x80) seq.push_back(static_cast<uint16_t>((a.mpdu[22] | a.mpdu[23] << 8) >> 4));
  return seq;
}

// The firmware numbers its beacons in the beacon memory before each TBTT: the engine
// sends 0 as a number too, and its own counter (other frames') stays where it was.
TEST(ChipWlanMtuBeacon, BeaconsKeepTheFirmwaresNumbers) {
  sim::Chip chip;
  sim::WlanMedium& air = chip.wlan().medium();
  const uint8_t kAp[6] = {0x02, 0xbb, 0, 0, 0, 2};
  Bytes null = {0x48, 0x01, 0, 0};
  null.insert(null.end(), kAp, kAp + 6);
  null.insert(null.end(), 12, 0x02);
  null.resize(24, 0);
  air.transmit(null);  // takes the engine's number 0
  for (uint16_t seq : {0, 7}) {
    hand_over(chip, beacon(seq));
    chip.wlan().tpe().send_beacon();
  }
  EXPECT_EQ(beacon_numbers(air), (std::vector<uint16_t>{0, 7}));
  EXPECT_EQ(air.next_sequence(), 1u);
}

// A BSS's start writes TSF 0 and TBTT 0: that TBTT has passed, the register moves on
// to the next one, and the beacons go out at whole intervals after it, one a TBTT.
TEST(ChipWlanMtuBeacon, ATbttThatHasPassedSendsNoBeacon) {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  chip.wlan().mtu().set_tsf(0, 5000);
  hand_over(chip, beacon(3));
  m.write(sim::kMtuBeaconCtrl, 4, 100);
  m.write(sim::kMtuBeaconEnable, 4, m.read(sim::kMtuBeaconEnable, 4) | 1u << 5);
  m.write(sim::kMtuTsfLow[0], 4, 0);
  m.write(sim::kMtuTsfLow[0] + 4, 4, 0);
  m.write(sim::kMtuTbtt, 4, 0);
  m.write(sim::kMtuTbttHi, 4, 0);
  const uint64_t start = chip.clock().now();  // TSF 0
  EXPECT_EQ(chip.wlan().mtu_beacon().tbtt(), 100 * kTu) << "the register reads the next TBTT";
  // No firmware runs: the test moves time from event to event and, as the firmware
  // would, numbers the next beacon once one went out.
  const uint64_t end = start + sim::Clock::kTicksPerSecond * 250 / 1000;
  uint16_t seq = 3;
  for (uint64_t t = 0; chip.clock().next_event(&t) && t <= end;) {
    chip.clock().advance_to(t);
    const uint64_t sent = chip.wlan().mtu_beacon().beacons();
    chip.clock().fire_due();
    if (chip.wlan().mtu_beacon().beacons() != sent) hand_over(chip, beacon(++seq));
  }
  std::vector<uint64_t> us;
  for (const sim::AirFrame& a : chip.wlan().medium().frames())
    us.push_back((a.at - start) * 1000000 / sim::Clock::kTicksPerSecond);
  EXPECT_EQ(us, (std::vector<uint64_t>{100 * kTu, 200 * kTu}));
  EXPECT_EQ(chip.wlan().mtu_beacon().tbtt(), 300 * kTu);
}

// The pre-beacon compare (TSF bits 0-23): source 18 when TSF 0 reaches it, once per
// write; a new value replaces the armed one; the present value is 2^24 us away.
TEST(ChipWlanMtuBeacon, PreBeaconCompareRaisesItsSourceAtTheTsf) {
  sim::Chip chip;
  auto& wlan = chip.wlan();
  auto run_us = [&](uint64_t us) { sim_test::run_events_for(chip.clock(), us * 192 / 10); };
  wlan.mtu().set_tsf(1, 0x7777777);  // the other pairs are not the comparator's
  run_us(100);
  const uint64_t t0 = wlan.mtu().tsf(0);
  chip.memory().write(sim::kMtuPreBeacon, 4, static_cast<uint32_t>(t0 + 2000) & 0xffffff);
  chip.memory().write(sim::kMtuPreBeacon, 4, 0xff000000u | (static_cast<uint32_t>(t0 + 500) & 0xffffff));
  run_us(499);
  EXPECT_EQ(wlan.mtu_beacon().pre_beacons(), 0u);
  EXPECT_FALSE(wlan.source_pending(sim::kMtuPreBeaconSource));
  run_us(2);
  ASSERT_EQ(wlan.mtu_beacon().pre_beacons(), 1u);
  EXPECT_TRUE(wlan.source_pending(sim::kMtuPreBeaconSource));
  EXPECT_NEAR(static_cast<double>(wlan.mtu_beacon().pre_beacon_times()[0]), static_cast<double>(t0 + 500), 1.0);
  run_us(3000);
  EXPECT_EQ(wlan.mtu_beacon().pre_beacons(), 1u) << "the replaced compare does not fire";
  chip.memory().write(sim::kMtuPreBeacon, 4, static_cast<uint32_t>(wlan.mtu().tsf(0)) & 0xffffff);
  run_us(1000000);
  EXPECT_EQ(wlan.mtu_beacon().pre_beacons(), 1u) << "the present TSF is a full wrap away";
  run_us((uint64_t{1} << 24) - 1000000 - 2);
  EXPECT_EQ(wlan.mtu_beacon().pre_beacons(), 1u);
  run_us(4);
  EXPECT_EQ(wlan.mtu_beacon().pre_beacons(), 2u) << "2^24 us after the write";
}

// The TBTT is a 64-bit register pair, and a write of the TSF's high word moves the next
// beacon with it. Each beacon counts the DTIM count down through the period (0 after 1,
// then period - 1) and the beacons-sent field (bits 16-23, 8 bits) up, leaving the
// registers' other bits alone. A write of the interval arms the first TBTT.
TEST(ChipWlanMtuBeacon, HighWordsDtimAndBeaconCounters) {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  sim::MtuBeacon& b = chip.wlan().mtu_beacon();
  // As the firmware would, the test numbers the next beacon once one went out.
  uint16_t seq = 1;
  auto run_us = [&](uint64_t us) {
    const uint64_t end = chip.clock().now() + us * 192 / 10;
    for (uint64_t at = 0; chip.clock().next_event(&at) && at <= end;) {
      chip.clock().advance_to(at);
      const uint64_t sent = b.beacons();
      chip.clock().fire_due();
      if (b.beacons() != sent) hand_over(chip, beacon(++seq));
    }
    chip.clock().advance_to(end);
  };
  hand_over(chip, beacon(seq));
  b.set_dtim_period(3);
  m.hw_set(sim::kMtuDtim, 0xa5010077);        // count 1
  m.hw_set(sim::kMtuBeaconsSent, 0xa5ff1234);  // sent 255
  chip.wlan().mtu().set_tsf(0, 5000);
  m.write(sim::kMtuBeaconEnable, 4, m.read(sim::kMtuBeaconEnable, 4) | 1u << 5);
  m.write(sim::kMtuTbtt, 4, 10 * kTu);
  m.write(sim::kMtuTbttHi, 4, 0);
  run_us(20000);
  EXPECT_EQ(b.beacons(), 0u) << "no interval yet";
  m.write(sim::kMtuBeaconCtrl, 4, 100);  // TSF 25,000: TBTT 10,240 has passed
  EXPECT_EQ(b.tbtt(), 10 * kTu + 100 * kTu);
  run_us(110 * kTu - 25000 + 5);
  EXPECT_EQ(b.beacons(), 1u);
  EXPECT_EQ(b.tbtt(), 210 * kTu);
  EXPECT_EQ(m.read(sim::kMtuDtim, 4), 0xa5000077u);
  EXPECT_EQ(m.read(sim::kMtuBeaconsSent, 4), 0xa5001234u) << "255 + 1 wraps in 8 bits";
  run_us(100 * kTu);
  EXPECT_EQ(b.beacons(), 2u);
  EXPECT_EQ(m.read(sim::kMtuDtim, 4), 0xa5020077u) << "after 0 the period less one";
  EXPECT_EQ(m.read(sim::kMtuBeaconsSent, 4), 0xa5011234u);
  run_us(100 * kTu);
  EXPECT_EQ(m.read(sim::kMtuDtim, 4), 0xa5010077u);

  // A TBTT 2^32 us ahead: nothing for as long as the test runs.
  m.write(sim::kMtuTbttHi, 4, 1);
  const uint64_t low = b.tbtt() & 0xffffffffu;
  EXPECT_EQ(b.tbtt(), uint64_t{1} << 32 | low);
  EXPECT_EQ(m.read(sim::kMtuTbttHi, 4), 1u);
  run_us(200000);
  EXPECT_EQ(b.beacons(), 3u);
  // The TSF's high word written to 1: that TBTT has now passed and the next one is the
  // first whole interval after the TSF, with the high word kept.
  const uint64_t tsf_low = chip.wlan().mtu().tsf(0);
  m.write(sim::kMtuTsfLow[0] + 4, 4, 1);
  const uint64_t next = low + ((tsf_low - low) / (100 * kTu) + 1) * (100 * kTu);
  EXPECT_EQ(b.tbtt(), uint64_t{1} << 32 | next);
  EXPECT_EQ(m.read(sim::kMtuTbttHi, 4), 1u);
  run_us(next - tsf_low + 5);
  EXPECT_EQ(b.beacons(), 4u);
  EXPECT_EQ(b.tbtt(), (uint64_t{1} << 32 | next) + 100 * kTu);
  EXPECT_EQ(m.read(sim::kMtuTbttHi, 4), 1u);

  // Bit 5 of the enable cleared: no beacon at the TBTTs that pass; set again, the next
  // TBTT after the TSF has one.
  const uint32_t enable = m.read(sim::kMtuBeaconEnable, 4);
  m.write(sim::kMtuBeaconEnable, 4, enable & ~(1u << 5));
  run_us(300 * kTu);
  EXPECT_EQ(b.beacons(), 4u) << "disabled";
  m.write(sim::kMtuBeaconEnable, 4, enable | 1u << 5);
  run_us(100 * kTu);
  EXPECT_EQ(b.beacons(), 5u);
}

// A beacon whose next TBTT crosses 2^32 us carries it into the high word.
TEST(ChipWlanMtuBeacon, NextTbttCarriesIntoTheHighWord) {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  sim::MtuBeacon& b = chip.wlan().mtu_beacon();
  hand_over(chip, beacon(1));
  const uint64_t first = (uint64_t{1} << 32) - 10;
  chip.wlan().mtu().set_tsf(0, first - 100);
  m.write(sim::kMtuBeaconCtrl, 4, 100);
  m.write(sim::kMtuTbtt, 4, static_cast<uint32_t>(first));
  m.write(sim::kMtuTbttHi, 4, 0);
  m.write(sim::kMtuBeaconEnable, 4, m.read(sim::kMtuBeaconEnable, 4) | 1u << 5);
  sim_test::run_events_for(chip.clock(), 101 * 192 / 10);
  EXPECT_EQ(b.beacons(), 1u);
  EXPECT_EQ(b.tbtt(), first + 100 * kTu);
  EXPECT_EQ(m.read(sim::kMtuTbttHi, 4), 1u);
  // A TBTT written below 2^32 that the TSF has passed moves on across it too.
  m.write(sim::kMtuTbtt, 4, static_cast<uint32_t>(first));  // 2^32 + first: ahead
  m.write(sim::kMtuTbttHi, 4, 0);                            // first: passed
  EXPECT_EQ(b.tbtt(), first + 100 * kTu);
  EXPECT_EQ(m.read(sim::kMtuTbttHi, 4), 1u);
}

}  // namespace
