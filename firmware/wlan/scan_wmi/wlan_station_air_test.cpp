// The station's frames on an air with rates and time, judged by tshark on the air
// capture: the retries the transmit engine makes when the access point stops
// acknowledging, against the retry thresholds, rates and limit the firmware programmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
