// The air's rates and times: PPDU durations against Debian's tshark, the air's order on
// one channel (SIFS, DIFS, backoff, no overlap), and the transmit engine's attempts along
// a station descriptor's retry chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_air_phy.h"
#include "chip_wlan_bmu.h"
#include "chip_wlan_medium.h"
#include "wlan_air_tshark.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kMe[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint8_t kAp[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};

Bytes data_frame(const uint8_t* to, size_t body) {
  Bytes f(24 + body, 0x5a);
  f[0] = 0x08;
  f[1] = 0x01;
  f[2] = f[3] = 0;
  std::memcpy(&f[4], to, 6);
  std::memcpy(&f[10], kMe, 6);
  std::memcpy(&f[16], kAp, 6);
  f[22] = f[23] = 0;
  // An LLC/SNAP header of the local experimental EtherType opens the body.
  static constexpr uint8_t kLlc[8] = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x88, 0xb5};
  std::memcpy(&f[24], kLlc, std::min<size_t>(body, 8));
  return f;
}

std::string temp_pcap(const char* what) {
  return "/tmp/wlan-air-phy-" + std::to_string(getpid()) + "-" + what + ".pcap";
}

// DSSS, OFDM and HT 20 MHz long-GI rows at three lengths, on both bands: the time the air
// gives the frame is the duration tshark computes from the radiotap rate or MCS, the
// preamble and the length (802.11's TXTIME, computed outside this code). tshark
// leaves out ERP-OFDM's 6 us signal extension, times short-GI symbols at 3.6 us
// without the standard's rounding to whole 4 us, and does not follow a 40 MHz MCS:
// those rows are checked against hand-computed TXTIME values instead.
TEST(WlanAirPhy, AirtimeOfEveryRateAgreesWithTshark) {
  sim::Chip chip;
  sim::WlanMedium& air = chip.wlan().medium();
  std::vector<uint16_t> rows;
  for (uint16_t r = 0; r < 24; ++r) rows.push_back(r);
  const uint32_t bands[] = {6, 0x100 | 36};
  const size_t bodies[] = {8, 77, 1500};
  std::vector<uint64_t> ours;
  std::vector<uint32_t> extension;  // tshark leaves out ERP-OFDM's 6 us signal extension
  uint8_t group[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  for (uint32_t band : bands) {
    chip.memory().hw_set(sim::kRfSynth, band);
    for (uint16_t r : rows) {
      if (band != 6 && r < 8) continue;  // no DSSS at 5 GHz
      for (size_t body : bodies) {
        air.transmit(data_frame(group, body), nullptr, r);
        const sim::AirFrame& a = air.frames().back();
        ours.push_back((a.end_ns - a.start_ns) / 1000);
        extension.push_back(band == 6 && r >= 8 ? 6 : 0);
      }
    }
  }
  const std::string pcap = temp_pcap("airtime");
  ASSERT_TRUE(air.write_pcap(pcap));
  const auto got = sim::tshark_fields(pcap, "wlan", {"wlan_radio.duration", "frame.number"},
                                      "-o wlan_radio.tsf_at_end:FALSE");
  std::remove(pcap.c_str());
  ASSERT_EQ(got.size(), ours.size()) << "tshark read every frame";
  for (size_t i = 0; i < ours.size(); ++i)
    EXPECT_EQ(got[i][0], std::to_string(ours[i] - extension[i])) << "frame " << got[i][1];
  // Published anchors: an ACK at 1 Mb/s takes 304 us, at 11 Mb/s (long preamble) 203 us,
  // at 6 Mb/s 44 us at 5 GHz and 50 us with ERP's signal extension at 2.4 GHz.
  EXPECT_EQ(sim::wlan_airtime_us(0, 14, 2437), 304u);
  EXPECT_EQ(sim::wlan_airtime_us(3, 14, 2437), 203u);
  EXPECT_EQ(sim::wlan_airtime_us(8, 14, 5180), 44u);
  EXPECT_EQ(sim::wlan_airtime_us(8, 14, 2437), 50u);
  // 1528 bytes (12,246 bits with service and tail): HT20 MCS 7 takes 48 symbols, 228 us
  // (36 + 192) at 5 GHz; with the short GI ceil(48 x 3.6 / 4) x 4 = 176 us of them,
  // 212 us, 218 us at 2.4 GHz; HT40 MCS 7 (540 bits a symbol) 23 symbols, 128 us.
  EXPECT_EQ(sim::wlan_airtime_us(23, 1528, 5180), 228u);
  EXPECT_EQ(sim::wlan_airtime_us(31, 1528, 5180), 212u);
  EXPECT_EQ(sim::wlan_airtime_us(31, 1528, 2437), 218u);
  EXPECT_EQ(sim::wlan_airtime_us(47, 1528, 5180), 128u);
}

// On one channel: frames handed over in the same instant follow each other (DIFS and
// a backoff of at most 15 slots apart), the ACK of a frame starts SIFS after it at the
// chip's response rate, and nothing overlaps.
TEST(WlanAirPhy, FramesOnOneChannelTakeTurns) {
  sim::Chip chip;
  sim::WlanMedium& air = chip.wlan().medium();
  chip.memory().hw_set(sim::kRfSynth, 6);
  chip.clock().advance(sim::Clock::kTicksPerSecond / 1000);
  // An acknowledging peer: ACK SIFS after each unicast frame.
  const int id = air.listen([&](const Bytes& f, uint32_t mhz) {
    if ((f[0] & 0x0c) == 0x04 || (f[4] & 1)) return;
    Bytes ack = {0xd4, 0, 0, 0};
    ack.insert(ack.end(), f.begin() + 10, f.begin() + 16);
    air.heard(sim::WlanMedium::with_fcs(ack), true, sim::wlan_standard_response_rate(air.on_air_rate(), mhz));
  });
  for (uint16_t rate : {uint16_t{3}, uint16_t{12}, uint16_t{19}}) air.transmit(data_frame(kAp, 1500), nullptr, rate);
  air.unlisten(id);
  const auto& a = air.frames();
  ASSERT_EQ(a.size(), 6u) << "three frames, three ACKs";
  const uint16_t want_ack[] = {3, 12, 12};  // 11 Mb/s; 24 Mb/s; HT MCS 3 (26 Mb/s) -> 24 Mb/s
  const uint64_t now = chip.clock().now() * 625 / 12;
  EXPECT_EQ(a[0].start_ns, now) << "an idle air takes the first frame at once";
  for (size_t i = 0; i < 6; i += 2) {
    EXPECT_EQ(a[i + 1].start_ns, a[i].end_ns + 10'000) << "ACK SIFS after frame " << i;
    EXPECT_EQ(a[i + 1].tpe, want_ack[i / 2]) << "frame " << i;
    if (i) {
      const uint64_t gap = a[i].start_ns - a[i - 1].end_ns;
      EXPECT_GE(gap, 28'000u) << "DIFS before frame " << i;
      EXPECT_LE(gap, 28'000u + 15 * 9'000u) << "at most CWmin slots of backoff before frame " << i;
    }
  }
  // The Duration the engine wrote: SIFS + the ACK at the response rate.
  const uint16_t want_duration[] = {10 + 203, 10 + 34, 10 + 34};
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(a[2 * i].mpdu[2] | a[2 * i].mpdu[3] << 8, want_duration[i]) << "frame " << 2 * i;
}

// The station descriptor's chain: rate words at 0x18/0x1c/0x20, cumulative retry
// thresholds in word 0x0c; the MTU's short retry limit bounds the attempts.
struct DescriptorRig {
  static constexpr uint32_t kTable = 0xfb292800;  // wlan_mem
  static constexpr uint32_t kSta = 2;
  sim::Chip chip;
  sim::TxReader tx{chip};
  uint8_t* desc = nullptr;
  DescriptorRig() {
    auto& m = chip.memory();
    m.hw_set(sim::kBmuCmemBase, 0xfb29a000);
    m.hw_set(sim::kTpeStaDescBaseReg, kTable);
    m.hw_set(sim::kRfSynth, 6);
    desc = static_cast<uint8_t*>(m.to_host(kTable + 512 * kSta, 0x40));
  }
  void program(uint32_t thresholds, uint16_t r0, uint16_t r1, uint16_t r2, uint16_t bd_rate0 = 0) {
    auto st = [&](uint32_t off, uint32_t v) { std::memcpy(desc + off, &v, 4); };
    st(0x0c, thresholds);
    st(0x18, r0);
    st(0x1c, r1);
    st(0x20, r2);
    st(0x30, bd_rate0);
  }
  // A BD for the station with `frame` from byte 44, pushed to the transmit queue.
  void push(const Bytes& frame, uint32_t bd_rate = 0, uint32_t bd = 5) {
    sim::BmuModel& bmu = chip.wlan().bmu();
    uint8_t* b = bmu.bd_bytes(bd);
    std::memset(b, 0, 128);
    const Bytes w = sim::air_to_bd_order(frame);
    std::memcpy(b + 44, w.data(), std::min<size_t>(w.size(), 128 - 44));
    const uint32_t w3 = (44 + 24) << 7 | 44u << 16 | 24u << 24, w4 = static_cast<uint32_t>(frame.size()) << 16,
                   w5 = bd_rate << 12 | kSta << 16;
    std::memcpy(b + 12, &w3, 4);
    std::memcpy(b + 16, &w4, 4);
    std::memcpy(b + 20, &w5, 4);
    bmu.hw_push(sim::kTxWq, bd);
  }
};

TEST(WlanAirRetry, UnacknowledgedFrameGoesAlongTheRetryChain) {
  const struct {
    const char* what;
    uint32_t thresholds, mtu;
    uint32_t bd_rate;
    std::vector<uint16_t> rates;  // of the attempts, in order
  } rows[] = {
      {"the defaults 5/10/15 with the MTU limit 15", 5 | 10 << 4 | 15 << 8, 0xff, 0,
       {19, 19, 19, 19, 19, 12, 12, 12, 12, 12, 10, 10, 10, 10, 10}},
      {"MTU short limit 7 cuts the chain", 5 | 10 << 4 | 15 << 8, 0x77, 0, {19, 19, 19, 19, 19, 12, 12}},
      {"thresholds 1/3/4", 1 | 3 << 4 | 4 << 8, 0, 0, {19, 12, 12, 10}},
      {"a BD that carries the rate: class 1 for every attempt", 2 | 3 << 4 | 4 << 8, 0, 1, {0, 0, 0, 0}},
  };
  for (const auto& r : rows) {
    DescriptorRig rig;
    rig.program(r.thresholds, 19, 12, 10);
    rig.chip.memory().hw_set(sim::kMtuRetryLimits, r.mtu * 0x01010101u);
    rig.push(data_frame(kAp, 40), r.bd_rate);
    const auto& a = rig.chip.wlan().medium().frames();
    ASSERT_EQ(a.size(), r.rates.size()) << r.what;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].tpe, r.rates[i]) << r.what << ", attempt " << i + 1;
      EXPECT_EQ((a[i].mpdu[1] & 0x08) != 0, i > 0) << r.what << ": Retry on every attempt after the first";
      EXPECT_EQ(a[i].mpdu[22] | a[i].mpdu[23] << 8, a[0].mpdu[22] | a[0].mpdu[23] << 8) << r.what << ": one number";
      const uint16_t d = static_cast<uint16_t>(a[i].mpdu[2] | a[i].mpdu[3] << 8);
      EXPECT_EQ(d, sim::wlan_ack_duration_us(sim::wlan_standard_response_rate(r.rates[i], 2437), 2437))
          << r.what << ": the Duration of attempt " << i + 1 << "'s rate";
    }
    ASSERT_EQ(rig.tx.frames().size(), 1u);
    EXPECT_EQ(rig.tx.frames()[0].attempts, r.rates.size()) << r.what;
  }
}

// An ACK ends the chain; a group frame and a QoS frame with ack policy "no ACK" go once.
TEST(WlanAirRetry, AckGroupAndNoAckPolicyEndTheAttempts) {
  DescriptorRig rig;
  rig.program(5 | 10 << 4 | 15 << 8, 19, 12, 10);
  sim::WlanMedium& air = rig.chip.wlan().medium();
  int heard = 0;
  const int id = air.listen([&](const Bytes& f, uint32_t mhz) {
    if (++heard < 3) return;  // deaf to the first two attempts
    Bytes ack = {0xd4, 0, 0, 0};
    ack.insert(ack.end(), f.begin() + 10, f.begin() + 16);
    air.heard(sim::WlanMedium::with_fcs(ack), true, sim::wlan_standard_response_rate(air.on_air_rate(), mhz));
  });
  rig.push(data_frame(kAp, 40));
  EXPECT_EQ(rig.tx.frames().back().attempts, 3u) << "acknowledged on the third attempt";
  heard = -100;
  const uint8_t group[6] = {0x01, 0x00, 0x5e, 0, 0, 1};
  rig.push(data_frame(group, 40));
  EXPECT_EQ(rig.tx.frames().back().attempts, 1u) << "a group frame";
  Bytes qos = data_frame(kAp, 40);
  qos[0] = 0x88;
  qos.insert(qos.begin() + 24, {0x20, 0x00});  // TID 0, ack policy 1 (no ACK)
  rig.push(qos);
  EXPECT_EQ(rig.tx.frames().back().attempts, 1u) << "QoS ack policy no-ACK";
  air.unlisten(id);
}

// The engine waits for the air: BDs pushed while a frame and its ACK are on the air
// stay in their queue, in order, and go out one after the other as the air frees.
TEST(WlanAirRetry, BdsWaitWhileTheAirIsBusy) {
  DescriptorRig rig;
  rig.tx.wait_for_air(true);
  rig.program(5 | 10 << 4 | 15 << 8, 0, 0, 0);  // 1 Mb/s: 1,504 us for a 154-byte frame
  sim::WlanMedium& air = rig.chip.wlan().medium();
  const int id = air.listen([&](const Bytes& f, uint32_t mhz) {
    Bytes ack = {0xd4, 0, 0, 0};
    ack.insert(ack.end(), f.begin() + 10, f.begin() + 16);
    air.heard(sim::WlanMedium::with_fcs(ack), true, sim::wlan_standard_response_rate(air.on_air_rate(), mhz));
  });
  for (uint32_t bd = 5; bd < 8; ++bd) rig.push(data_frame(kAp, 126), 0, bd);
  EXPECT_EQ(rig.tx.frames().size(), 1u) << "the first goes at once, the others wait";
  EXPECT_EQ(rig.chip.wlan().bmu().queue(sim::kTxWq), (std::vector<uint32_t>{6, 7}));
  for (int us = 0; us < 10'000; ++us) {
    rig.chip.clock().advance(sim::Clock::kTicksPerSecond / 1'000'000);
    rig.chip.clock().fire_due();
  }
  air.unlisten(id);
  ASSERT_EQ(rig.tx.frames().size(), 3u);
  const auto& a = air.frames();
  ASSERT_EQ(a.size(), 6u);
  for (size_t i = 2; i < 6; i += 2) {
    EXPECT_GE(a[i].at * 625 / 12, a[i - 1].end_ns) << "handed over once the ACK before it ended";
    EXPECT_GE(a[i].start_ns, a[i - 1].end_ns + 28'000) << "DIFS after the air freed";
  }
  EXPECT_EQ(rig.tx.frames()[1].bd, 6u);
  EXPECT_EQ(rig.tx.frames()[2].bd, 7u);
}

}  // namespace
