// The station's frames on an air with rates and time, judged by tshark on the air
// capture: the retries the transmit engine makes when the access point stops
// acknowledging, against the retry thresholds, rates and limit the firmware programmed;
// the rate rate adaptation settles at under a saturating load on a good and on a worse
// link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "firmware_test.h"
#include "wlan_air_tshark.h"
#include "wlan_station_road_test_support.h"

using namespace station_road;

namespace {

// The data rate (Mb/s, as tshark prints it) of the transmit engine's rate rows 0-23:
// DSSS long and short preamble, OFDM, HT 20 MHz MCS 0-7 (the rate table's rows).
const char* const kRowRate[24] = {"1",  "2",  "5.5", "11", "1",  "2",  "5.5", "11", "6",    "9",  "12", "18",
                                  "24", "36", "48",  "54", "6.5", "13", "19.5", "26", "39", "52", "58.5", "65"};

uint32_t word_at(sim::Chip& chip, uint32_t address) { return chip.memory().read(address, 4); }

// An LLC/SNAP body carrying an IPv4 UDP datagram of `total` IP bytes from the station
// to the server behind the access point (discard port).
Bytes udp_body(size_t total, uint16_t id) {
  Bytes b = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x08, 0x00};
  const uint8_t ip[20] = {0x45, 0, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total),
                          static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x40, 0, 64, 17, 0, 0,
                          192, 168, 1, 31, 192, 168, 1, 1};
  uint32_t sum = 0;
  for (int i = 0; i < 20; i += 2) sum += static_cast<uint32_t>(ip[i] << 8 | ip[i + 1]);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  b.insert(b.end(), ip, ip + 20);
  b[8 + 10] = static_cast<uint8_t>(~sum >> 8);
  b[8 + 11] = static_cast<uint8_t>(~sum);
  const size_t udp = total - 20;
  b.insert(b.end(), {0xc0, 0x01, 0x00, 0x09, static_cast<uint8_t>(udp >> 8), static_cast<uint8_t>(udp), 0, 0});
  for (size_t i = 8; i < udp; ++i) b.push_back(static_cast<uint8_t>(id + i));
  return b;
}

// Associated with an access point whose link has `signal_dbm` (noise -91 dBm) and
// whose losses are drawn with `seed`, the host keeps its transmit ring full of
// 1,500-byte UDP datagrams for `ms`; the data rates (Mb/s, as tshark reads them from
// radiotap) of the station's first attempts on the air from `from_ms` after the load
// began, and how many went at each.
std::map<std::string, size_t> rates_under_load(sim::Chip& chip, double signal_dbm, uint32_t seed, uint32_t ms,
                                               uint32_t from_ms) {
  sim::AccessPointPeer::Config c = Road::ap_config(false);
  c.signal_dbm = signal_dbm;
  c.seed = seed;
  Road R(chip, c);
  R.tx.complete_on_air(true);
  R.tx.wait_for_air(true);
  const sim::WlanHostDriver::TxMeta ap = R.associate();
  const uint64_t start_us = chip.wlan().medium().now_ns() / 1000;
  uint16_t id = 0;
  for (uint32_t t = 0; t < ms; ++t) {
    while (R.host.tx_pending() < 8) EXPECT_TRUE(R.host.send(qos_data(0, udp_body(1500, id++)), ap, false));
    R.run_ms(1);
  }
  const std::string pcap = "/tmp/wlan-station-ra-" + std::to_string(getpid()) + ".pcap";
  EXPECT_TRUE(chip.wlan().medium().write_pcap(pcap));
  const auto rows = sim::tshark_fields(pcap,
                                       "udp.dstport == 9 && wlan.ta == 02:00:00:00:00:31 && wlan.fc.retry == 0 && "
                                       "radiotap.mactime >= " + std::to_string(start_us + 1000ull * from_ms),
                                       {"wlan_radio.data_rate"});
  std::remove(pcap.c_str());
  std::map<std::string, size_t> out;
  for (const auto& r : rows) ++out[r[0]];
  return out;
}

std::string listed(const std::map<std::string, size_t>& m) {
  std::string s;
  for (const auto& [rate, n] : m) s += rate + " Mb/s x " + std::to_string(n) + "; ";
  return s;
}

}  // namespace

// Associated, then the access point goes deaf to the station: one QoS data frame goes
// out as often as the descriptor's retry thresholds and the timing unit's short retry
// limit allow, each attempt after the first with the Retry bit and the same sequence
// number, at the descriptor's three rates in turn.
FW_TEST(WlanStationAir, UnacknowledgedDataIsRetriedToTheProgrammedLimit) {
  Road R(chip);
  R.tx.complete_on_air(true);
  R.tx.wait_for_air(true);
  const sim::WlanHostDriver::TxMeta ap = R.associate();
  R.run_ms(20);
  // What the firmware programmed: the station's descriptor and the MTU's limits.
  const uint32_t slot = word_at(chip, sim::kTpeStaDescBaseReg) + 512 * ap.sta;
  const uint32_t thresholds = word_at(chip, slot + 0x0c);
  const uint32_t short_limit = word_at(chip, sim::kMtuRetryLimits) & 0xf;
  uint32_t rows[3];
  for (uint32_t p = 0; p < 3; ++p) rows[p] = word_at(chip, slot + 0x18 + 4 * p) & 0x1ff;
  const uint32_t t0 = thresholds & 0xf, t1 = std::max(t0, thresholds >> 4 & 0xf),
                 t2 = std::max(t1, thresholds >> 8 & 0xf);
  const uint32_t limit = short_limit ? std::min(t2, short_limit) : t2;
  ASSERT_GE(limit, 2u) << "the firmware programs retries";
  for (uint32_t row : rows) ASSERT_LT(row, 24u) << "a rate row of the table above";

  R.ap.set_acknowledging(false);
  const size_t heard_before = R.ap.heard().size();
  ASSERT_TRUE(R.host.send(qos_data(0, payload(200, 0x40)), ap, false));
  R.run_ms(100);
  EXPECT_EQ(R.host.tx_pending(), 0u);
  EXPECT_EQ(R.ap.heard().size() - heard_before, limit) << "the access point heard every attempt";

  const std::string pcap = "/tmp/wlan-station-air-" + std::to_string(getpid()) + ".pcap";
  ASSERT_TRUE(chip.wlan().medium().write_pcap(pcap));
  const auto rows_seen = sim::tshark_fields(
      pcap, "wlan.fc.type_subtype == 0x28 && wlan.ta == 02:00:00:00:00:31 && frame.len > 250",
      {"wlan.seq", "wlan.fc.retry", "wlan_radio.data_rate"});
  std::remove(pcap.c_str());
  ASSERT_EQ(rows_seen.size(), limit) << "attempts on the air";
  for (size_t i = 0; i < rows_seen.size(); ++i) {
    EXPECT_EQ(rows_seen[i][0], rows_seen[0][0]) << "one sequence number, attempt " << i + 1;
    EXPECT_EQ(rows_seen[i][1] == "1" || rows_seen[i][1] == "True", i > 0) << "Retry bit, attempt " << i + 1;
    const uint32_t n = static_cast<uint32_t>(i + 1);
    const uint32_t pos = n <= t0 ? 0 : n <= t1 ? 1 : 2;
    EXPECT_EQ(rows_seen[i][2], kRowRate[rows[pos]]) << "attempt " << n << " at the descriptor's rate " << pos;
  }
}

// Rate adaptation with its default settings under a saturating UDP load. The highest
// rate both rate sets hold is 54 Mb/s, and each sampling candidate list steps up one
// OFDM rate: 1 -> 6 -> 9 -> ... -> 54 Mb/s, eight steps. A step is two measurement
// windows (the new rate's own, then the next candidate's), and a window closes at the
// first 50 ms period (raPeriod) that brings it 10 transmissions (minTxPerSample). At
// 1 Mb/s a 1,500-byte frame holds the air for about 13 ms, 3 a period, so the one
// window there closes within 4 periods, 5 with a partial first period; at 6 Mb/s and
// up 20 or more go out a period, so each of the other 15 windows takes 1 period, 2 at
// most. With the first period that starts the station: at most 1 + 5 + 15 x 2 = 36
// periods, 1.8 s. A good link (-50 dBm against a -91 dBm floor) then carries every
// first attempt at 54 Mb/s; a worse one (-72 dBm, where 24 Mb/s and faster lose
// frames) settles below it but above the 1 Mb/s start. Judged by tshark's reading of
// the radiotap rate of the datagrams; one test per seed of the link's losses, 1 to 5.
void good_link_settles_at_the_top(sim::Chip& chip, uint32_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  constexpr uint32_t kSettleMs = 36 * 50;
  const std::map<std::string, size_t> got = rates_under_load(chip, -50, seed, 3000, kSettleMs);
  std::printf("good link, seed %u, from %u ms: %s\n", seed, kSettleMs, listed(got).c_str());
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.size(), 1u) << listed(got);
  EXPECT_EQ(got.begin()->first, "54") << listed(got);
  EXPECT_GE(got.begin()->second, 500u) << "the air is saturated: " << listed(got);
}

void worse_link_settles_lower(sim::Chip& chip, uint32_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  const std::map<std::string, size_t> got = rates_under_load(chip, -72, seed, 4000, 3000);
  std::printf("worse link, seed %u, from 3000 ms: %s\n", seed, listed(got).c_str());
  size_t total = 0, most = 0;
  std::string mode;
  for (const auto& [rate, n] : got) {
    total += n;
    if (n > most) most = n, mode = rate;
  }
  ASSERT_GT(total, 0u);
  const double rate = std::stod(mode);
  EXPECT_LT(rate, 54.0) << listed(got);
  EXPECT_GT(rate, 1.0) << listed(got);
  EXPECT_LE(got.count("54") ? got.at("54") : 0u, total / 10) << "rarely sampled at the top: " << listed(got);
}

#define RA_SEED_TESTS(seed)                                                                           \
  FW_TEST(WlanStationAir, RateAdaptationGoodLinkSeed##seed) { good_link_settles_at_the_top(chip, seed); } \
  FW_TEST(WlanStationAir, RateAdaptationWorseLinkSeed##seed) { worse_link_settles_lower(chip, seed); }
RA_SEED_TESTS(1)
RA_SEED_TESTS(2)
RA_SEED_TESTS(3)
RA_SEED_TESTS(4)
RA_SEED_TESTS(5)
