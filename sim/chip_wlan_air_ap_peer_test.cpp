// The access point peer's answers on the air, judged by tshark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air_ap_peer.h"
#include "chip_wlan_medium.h"
#include "wlan_air_tshark.h"

namespace {

using Bytes = std::vector<uint8_t>;
const std::array<uint8_t, 6> kBssid = {0x02, 0xaa, 0, 0, 0, 6};
const uint8_t kMe[6] = {0x02, 0x5b, 0, 0, 0, 7};

// Fields not set here keep the Config's defaults; the link test changes signal_dbm and seed on the
// returned copy.
sim::AccessPointPeer::Config home(uint32_t mhz) {
  sim::AccessPointPeer::Config c;
  c.bssid = kBssid;
  c.ssid = "home";
  c.mhz = mhz;
  return c;
}

// Builds a 24-byte management header with `a1` as both address 1 and address 3 and kMe as the
// sender. The shift leaves the type bits zero (management), and Duration and Sequence Control stay
// zero. No FCS is appended, so lengths here are four bytes short of those on the air.
Bytes mgmt(uint8_t subtype, const uint8_t* a1, const Bytes& body) {
  Bytes f(24 + body.size(), 0);
  f[0] = static_cast<uint8_t>(subtype << 4);
  std::memcpy(&f[4], a1, 6);
  std::memcpy(&f[10], kMe, 6);
  std::memcpy(&f[16], a1, 6);
  std::copy(body.begin(), body.end(), f.begin() + 24);
  return f;
}

// Probe (on and off its channel), open authentication, association, data both ways.
TEST(AccessPointPeer, AnswersAStationOnItsChannel) {
  sim::Chip chip;
  sim::RxInjector rx(chip);
  sim::AccessPointPeer ap(chip, rx, home(2437));
  sim::WlanMedium& air = chip.wlan().medium();
  // Virtual time moves only when this runs: it steps the clock 1 ms, then fires what has come due.
  // Each exchange below gets one such step before the next request goes out.
  auto ms = [&] {
    chip.clock().advance(sim::Clock::kTicksPerSecond / 1000);
    chip.clock().fire_due();
  };
  const uint8_t all[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // SSID element (id 0, length 4), then Supported Rates (id 1) with the single entry 0x82, 1 Mb/s
  // marked basic.
  const Bytes probe = mgmt(4, all, {0, 4, 'h', 'o', 'm', 'e', 1, 1, 0x82});
  air.transmit(probe);  // channel 1: not heard
  // Channel 6 is 2407 + 5 x 6 = 2437 MHz, the frequency the peer was configured with.
  chip.memory().hw_set(sim::kRfSynth, 6);
  air.transmit(mgmt(4, all, {0, 5, 'o', 't', 'h', 'e', 'r'}));  // another SSID: no answer
  air.transmit(probe);
  ms();
  // Three little-endian 16-bit fields: algorithm 0, transaction sequence 1, status 0.
  air.transmit(mgmt(11, kBssid.data(), {0, 0, 1, 0, 0, 0}));
  ms();
  // Capabilities 0x0401 and listen interval 10 come before the SSID and rates elements.
  air.transmit(mgmt(0, kBssid.data(), {0x01, 0x04, 0x0a, 0x00, 0, 4, 'h', 'o', 'm', 'e', 1, 1, 0x82}));
  ms();
  // The management builder is reused for its address layout; the two writes below turn the frame
  // into a data frame (0x08) with To DS set (0x01), where address 1 is the BSSID.
  Bytes data = mgmt(0, kBssid.data(), {0xaa, 0xaa, 0x03, 0, 0, 0, 0x88, 0xb5, 1, 2, 3, 4});
  data[0] = 0x08;
  data[1] = 0x01;
  air.transmit(data);
  ap.send_data({kMe[0], kMe[1], kMe[2], kMe[3], kMe[4], kMe[5]}, {0xaa, 0xaa, 0x03, 0, 0, 0, 0x88, 0xb5, 5, 6});
  ms();
  // Three probes went out, but one was on the wrong channel and one named another SSID, so a
  // single answer is left.
  EXPECT_EQ(ap.probe_responses(), 1u);
  EXPECT_EQ(ap.last_aid(), 1u);
  EXPECT_EQ(ap.data().size(), 1u);
  EXPECT_EQ(ap.acks_sent(), 3u) << "authentication, association and data to it";
  // The probe for the other SSID counts as heard although it gets no answer; the one sent on
  // channel 1 does not. Both heard probes are broadcast, which is why they add nothing to the ACK
  // count.
  EXPECT_EQ(ap.heard().size(), 5u) << "two probes, authentication, association, data";

  const std::string pcap = testing::TempDir() + "ap_peer.pcap";
  ASSERT_TRUE(air.write_pcap(pcap));
  // The filter keeps the records without a radiotap TX flags field, which here must be exactly the
  // seven frames addressed to the station.
  const auto rows = sim::tshark_fields(pcap, "radiotap.present.txflags == 0",
                                       {"wlan.fc.type_subtype", "wlan.ra", "wlan.fixed.auth_seq", "wlan.fixed.status_code",
                                        "wlan.fixed.aid", "wlan.ds.current_channel", "wlan.ssid", "wlan.fcs.status",
                                        "_ws.malformed"});
  ASSERT_EQ(rows.size(), 7u);
  // In order: probe response, ACK, authentication, ACK, association response, ACK, data. Each ACK
  // has to precede the answer to the frame it acknowledges, so the order of the rows is part of
  // the check.
  const char* kinds[] = {"0x0005", "0x001d", "0x000b", "0x001d", "0x0001", "0x001d", "0x0020"};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i][0], kinds[i]);
    EXPECT_EQ(rows[i][1], "02:5b:00:00:00:07");
    EXPECT_EQ(rows[i][7], "1") << "good FCS";
    EXPECT_EQ(rows[i][8], "");
  }
  EXPECT_EQ(rows[0][5], "6") << "DS Parameter Set";
  EXPECT_EQ(rows[0][6], "686f6d65");
  EXPECT_EQ(rows[2][2], "0x0002");
  EXPECT_EQ(rows[2][3], "0x0000");
  EXPECT_EQ(rows[4][3], "0x0000");
  EXPECT_EQ(rows[4][4], "0x0001");
}

// Its beacon carries what a 2.4 GHz access point sends, TIM bits for the AIDs it buffers for.
TEST(AccessPointPeer, BeaconElements) {
  sim::Chip chip;
  sim::RxInjector rx(chip);
  sim::AccessPointPeer ap(chip, rx, home(2462));
  // The beacon is put on the medium directly, with DTIM count 0, DTIM period 3 and AIDs 1 and 9,
  // so no clock step is needed before the capture is written.
  chip.wlan().medium().heard(ap.beacon(0, 3, {1, 9}));
  const std::string pcap = testing::TempDir() + "ap_beacon.pcap";
  ASSERT_TRUE(chip.wlan().medium().write_pcap(pcap));
  const auto rows = sim::tshark_fields(pcap, "wlan.fc.type_subtype == 0x0008",
                                       {"wlan.ds.current_channel", "wlan.tim.dtim_count", "wlan.tim.dtim_period",
                                        "wlan.tim.partial_virtual_bitmap", "wlan.ht.capabilities", "wlan.ht.info.primarychannel",
                                        "wlan.extended_supported_rates", "_ws.malformed"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "11");
  EXPECT_EQ(rows[0][1], "0");
  EXPECT_EQ(rows[0][2], "3");
  // An AID's bit is AID mod 8 in byte AID / 8: AID 1 sets 0x02 in byte 0 and AID 9 sets 0x02 in
  // byte 1.
  EXPECT_EQ(rows[0][3], "0202") << "AIDs 1 and 9";
  EXPECT_FALSE(rows[0][4].empty());
  EXPECT_EQ(rows[0][5], "11");
  // Rates count in 500 kb/s units: 0x30 is 48, so 24 Mb/s, and the others are 36, 48 and 54 Mb/s.
  EXPECT_EQ(rows[0][6], "0x30,0x48,0x60,0x6c");
  EXPECT_EQ(rows[0][7], "");
}

// The link model: the frame error rate rises with the rate and the length at one SNR
// and falls with the SNR; over seeds 1 to 10 the frames the access point loses (and
// does not acknowledge) match it within four standard deviations.
TEST(AccessPointPeer, LinkLosesFramesByRateAndLength) {
  using AP = sim::AccessPointPeer;
  // Starts at row 9 so that the row below is never less than 8, the lowest OFDM row; DSSS rows are
  // not part of this ordering.
  for (uint16_t r = 9; r < 16; ++r)
    EXPECT_GT(AP::frame_error_rate(r, 1000, 20, 2437), AP::frame_error_rate(r - 1, 1000, 20, 2437)) << "row " << r;
  EXPECT_GT(AP::frame_error_rate(15, 1500, 25, 2437), AP::frame_error_rate(15, 100, 25, 2437));
  EXPECT_LT(AP::frame_error_rate(15, 1000, 30, 2437), AP::frame_error_rate(15, 1000, 25, 2437));
  EXPECT_NEAR(AP::frame_error_rate(8, 1000, 9, 2437), 0.1, 1e-9) << "10 % at the sensitivity of 6 Mb/s";
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    sim::Chip chip;
    sim::RxInjector rx(chip);
    AP::Config c = home(2437);
    // The SNR of 25 passed to frame_error_rate below has to follow this level if it changes.
    c.signal_dbm = -66;  // SNR 25 dB
    c.seed = seed;
    AP ap(chip, rx, c);
    sim::WlanMedium& air = chip.wlan().medium();
    chip.memory().hw_set(sim::kRfSynth, 6);
    // 24 header bytes and 1476 of body make 1500; with the 4-byte FCS that is the 1504 used for
    // the expected rate below.
    Bytes data = mgmt(0, kBssid.data(), Bytes(1476, 0x33));
    data[0] = 0x08;
    data[1] = 0x01;
    constexpr int kFrames = 2000;
    int acked = 0;
    for (int i = 0; i < kFrames; ++i) {
      air.transmit(data, nullptr, 14);  // 48 Mb/s
      // The outcome is read straight after transmit, before another frame can replace it; the
      // clock never advances in this loop.
      acked += air.acknowledged();
    }
    const double p = AP::frame_error_rate(14, 1504, 25, 2437);
    // Standard deviation of a binomial count. With p = 0.1, for instance, 2000 frames would give
    // about 13.4, so a tolerance of about 54 lost frames.
    const double sd = std::sqrt(kFrames * p * (1 - p));
    EXPECT_NEAR(kFrames - acked, kFrames * p, 4 * sd) << "seed " << seed;
    EXPECT_EQ(ap.frames_lost(), static_cast<uint32_t>(kFrames - acked)) << "seed " << seed;
  }
}

// Open System authentication (algorithm 0) answers only the first frame of the
// exchange: transaction sequence number 1, a 16-bit little-endian field; the answer
// carries sequence number 2.
TEST(AccessPointPeer, AnswersOnlyTheFirstFrameOfAnOpenSystemAuthentication) {
  struct Row {
    const char* what;
    Bytes body;
    bool answered;
  };
  // Sequence 0x0201 and algorithm 0x0100 have the low byte of a valid request, so a peer that
  // compared only that byte would wrongly answer them.
  for (const Row& r : {Row{"open system, sequence 1", {0, 0, 1, 0, 0, 0}, true},
                       Row{"sequence 0x0201", {0, 0, 1, 2, 0, 0}, false},
                       Row{"sequence 2, the answer's", {0, 0, 2, 0, 0, 0}, false},
                       Row{"shared key", {1, 0, 1, 0, 0, 0}, false},
                       Row{"algorithm 0x0100", {0, 1, 1, 0, 0, 0}, false}}) {
    // A new chip for each row keeps the frames of earlier rows out of the count.
    sim::Chip chip;
    sim::RxInjector rx(chip);
    sim::AccessPointPeer ap(chip, rx, home(2437));
    sim::WlanMedium& air = chip.wlan().medium();
    chip.memory().hw_set(sim::kRfSynth, 6);
    air.transmit(mgmt(11, kBssid.data(), r.body));
    chip.clock().advance(sim::Clock::kTicksPerSecond / 1000);
    chip.clock().fire_due();
    size_t answers = 0;
    // The request is also an authentication frame, but it carries kMe as address 2, so matching
    // address 1 counts only answers. The 30-byte minimum covers the header and the three fields
    // read below.
    for (const sim::AirFrame& f : air.frames())
      if (f.mpdu.size() >= 30 && f.mpdu[0] == 0xb0 && std::equal(kMe, kMe + 6, f.mpdu.begin() + 4)) {
        ++answers;
        EXPECT_EQ(2, f.mpdu[26] | f.mpdu[27] << 8) << r.what;
        EXPECT_EQ(0, f.mpdu[28] | f.mpdu[29] << 8) << r.what;
      }
    EXPECT_EQ(r.answered ? 1u : 0u, answers) << r.what;
  }
}

}  // namespace
