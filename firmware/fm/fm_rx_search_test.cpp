// The station search through "APPS_FM" against the simulated FM chip's band model,
// on bounded virtual time: seek, scan, the station lists, the spur filters, the
// detection algorithms and the AF jump without an AF list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "chip.h"
#include "fm_ctrl.h"
#include "fm_rx_search.h"
#include "fm_rx_state.h"
#include "fm_state_queue.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "peer_audio.h"
#include "pf_cfg.h"

using fm_test::Bytes;
using fm_test::command;
using fm_test::u32;
using fm_test::Rig;
using sim::AudioPeer;

namespace {


sim::FmStation station(uint32_t khz, int dbm) {
  sim::FmStation s;
  s.khz = khz;
  s.level_dbm = dbm;
  return s;
}

// One table for the group: 98400 kHz is on the hybrid list (raw channel 448),
// 99700 and 101300 are not, and 96000 is the fixed table's spur at -75 dBm.
std::vector<sim::FmStation> band() {
  return {station(96000, -75), station(98400, -55), station(99700, -62), station(101300, -48)};
}

constexpr uint8_t kTuneStatus = 0x01, kScanNext = 0x05, kSearchComplete = 0x12, kRdsSearchComplete = 0x13,
                  kStationList = 0x14;

// A receiver on through the port: 100 kHz spacing, RDS off unless asked.
struct Receiver {
  explicit Receiver(sim::Chip& chip, uint8_t rds_std = 2) : rig(chip) {
    AudioPeer::add_to(chip);
    rig.bounded_ms = 20;
    Bytes config = {0, 1, rds_std, 0};
    config.insert(config.end(), {0x2C, 0x56, 0x01, 0x00});  // 87500
    config.insert(config.end(), {0xE0, 0xA5, 0x01, 0x00});  // 108000
    rig.post(command(0x4C04, config));
    rig.post(command(0x4C01));
    EXPECT_TRUE(rig.run_until_reply(200));
    rig.run_ms(50);
    rig.read();
  }
  // The events of the next `ms` (and those that came with a command's reply),
  // Command Status and Complete left out.
  std::vector<Bytes> events(uint64_t ms) {
    rig.run_ms(ms);
    take(rig.read());
    return std::move(pending);
  }
  void tune(uint32_t khz) {
    rig.post(command(0x5401, u32(khz)));
    events(300);
  }
  // A command's status; the events that came with it are kept for events().
  uint8_t send(const Bytes& cmd) {
    rig.post(cmd);
    rig.run_ms(60);
    uint8_t status = 0xFF;
    for (Bytes& p : rig.read())
      if (fm_test::reply_opcode(p) == (cmd[0] | cmd[1] << 8)) status = p[0] == 0x10 ? p[2] : p[5];
      else take({p});
    return status;
  }
  void take(const std::vector<Bytes>& packets) {
    for (const Bytes& p : packets)
      if (p[0] != 0x0F && p[0] != 0x10) pending.push_back(p);
  }
  std::vector<Bytes> pending;
  Rig rig;
};

// The kinds of a list of events, and a tune status's frequency.
Bytes kinds(const std::vector<Bytes>& ev) {
  Bytes k;
  for (const Bytes& e : ev) k.push_back(e[0]);
  return k;
}
uint32_t khz(const Bytes& tune_status) { return fm_test::get32(tune_status, 3); }

// The stations of a StationList event: {u8 value, u8 count, count x {u32 kHz, ...}}.
std::vector<uint32_t> listed(const Bytes& e) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < e[3]; ++i) out.push_back(fm_test::get32(e, 4 + 8 * i));
  return out;
}

const Bytes kSeekUp = command(0x4C0E, {0, 0, 0});
const Bytes kSeekDown = command(0x4C0E, {0, 0, 1});

}  // namespace

// Seek up and down stop at the next station, on and off the hybrid list, and
// past the band's edge wrap to the other end (the weak 96000 kHz spur filtered):
// the SearchComplete comes first, then the tune status of the station (status 2).
FW_TEST(FmSearch, SeekStopsAtTheNextStation) {
  chip.fm().set_stations(band());
  Receiver r(chip);
  r.tune(97000);
  struct Step {
    const Bytes& cmd;
    uint32_t found, ms;
  };
  const Step steps[] = {{kSeekUp, 98400, 5000},     {kSeekUp, 99700, 5000},    {kSeekUp, 101300, 5000},
                        {kSeekDown, 99700, 5000},   {kSeekDown, 98400, 5000},  {kSeekDown, 101300, 20000},
                        {kSeekUp, 98400, 20000}};
  for (const Step& s : steps) {
    ASSERT_EQ(r.send(s.cmd), 0);
    std::vector<Bytes> ev = r.events(s.ms);
    ASSERT_EQ(kinds(ev), (Bytes{kSearchComplete, kTuneStatus})) << s.found;
    EXPECT_EQ(ev[0][2], 0);
    EXPECT_EQ(ev[1][2], 2);
    EXPECT_EQ(khz(ev[1]), s.found);
    EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED);
  }
  EXPECT_GE(r.rig.messages("Change search algorithm to FM_SEARCH_SINR_MPXDCC"), 1u);
}

// A seek down reaches a station on the band's lowest channel, and from there wraps
// to the top and comes down to the next one.
FW_TEST(FmSearch, SeekDownReachesTheBandsLowEdgeAndWraps) {
  chip.fm().set_stations({station(87500, -50), station(100000, -50)});
  Receiver r(chip);
  r.tune(88300);
  for (uint32_t found : {87500u, 100000u, 87500u}) {
    ASSERT_EQ(r.send(kSeekDown), 0);
    std::vector<Bytes> ev = r.events(20000);
    ASSERT_EQ(kinds(ev), (Bytes{kSearchComplete, kTuneStatus})) << found;
    EXPECT_EQ(khz(ev[1]), found);
  }
}

// A weak station is found by its SINR against the noise floor and its neighbours,
// not by its level: at 98.5 MHz between neighbours of -80 dBm 100 kHz above and
// 200 kHz below, its RMSSI reads the upper neighbour's -100 dBm at either level,
// while the SINR the model gives (its level over the -110 dBm floor and the
// neighbours less 30 and 55 dB of channel filter, with its own 30 dB) lies 3 dB
// above or below the SINR threshold of item 21 byte 19 (3 dB). A seek up from
// 98.4 MHz stops on it in each of ten seeds of the SINR estimate when above, and
// passes it for the upper neighbour in each when below.
FW_TEST(FmSearch, WeakStationIsFoundByItsSinr) {
  const double kFloorMw = 1e-11, kNeighbourDbm = -80;
  const double interference_mw =
      kFloorMw + std::pow(10.0, (kNeighbourDbm - 30) / 10) + std::pow(10.0, (kNeighbourDbm - 55) / 10);
  auto sinr_db = [&](int level) {
    return -10 * std::log10(std::pow(10.0, -3.0) + interference_mw / std::pow(10.0, level / 10.0));
  };
  const struct {
    int level;
    uint32_t found;
  } cases[] = {{-101, 98500}, {-107, 98600}};
  ASSERT_NEAR(sinr_db(-101), 6, 0.1);
  ASSERT_NEAR(sinr_db(-107), 0, 0.1);
  Receiver r(chip);
  EXPECT_EQ(PF_CFG_Item(CFG_FM_RX_CONFIG)[19], 3);
  for (const auto& c : cases)
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      chip.fm().set_reception_seed(seed);
      chip.fm().set_stations({station(98300, -80), station(98500, c.level), station(98600, -80)});
      r.tune(98400);
      ASSERT_EQ(r.send(kSeekUp), 0);
      std::vector<Bytes> ev = r.events(3000);
      ASSERT_EQ(kinds(ev), (Bytes{kSearchComplete, kTuneStatus})) << c.level << " " << seed;
      EXPECT_EQ(khz(ev[1]), c.found) << c.level << " " << seed;
    }
  // Tuned to the weak station, either level reads as the neighbour's leak.
  for (const auto& c : cases) {
    chip.fm().set_stations({station(98300, -80), station(98500, c.level), station(98600, -80)});
    r.tune(98500);
    EXPECT_EQ(chip.fm().rmssi_dbm(), -100) << c.level;
  }
}

// Without a station the seek sweeps the band, returns to its start and reports 0.
FW_TEST(FmSearch, SeekWithoutAStationReturnsToTheStart) {
  chip.fm().set_stations({station(76000, -120)});  // the band model on, nothing in the band
  Receiver r(chip);
  r.tune(97000);
  for (const Bytes* cmd : {&kSeekUp, &kSeekDown}) {
    ASSERT_EQ(r.send(*cmd), 0);
    std::vector<Bytes> ev = r.events(20000);
    ASSERT_EQ(kinds(ev), (Bytes{kSearchComplete, kTuneStatus}));
    EXPECT_EQ(ev[0][2], 0);
    EXPECT_EQ(khz(ev[1]), 97000u);
    EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED);
  }
}

// The fixed spur table filters 96000 kHz below -70 dBm only.
FW_TEST(FmSearch, SpurAt96MHzIsFilteredWhenWeak) {
  chip.fm().set_stations(band());
  Receiver r(chip);
  for (int dbm : {-75, -65}) {
    std::vector<sim::FmStation> stations = band();
    stations[0].level_dbm = dbm;
    chip.fm().set_stations(stations);
    r.tune(95500);
    size_t filtered = r.rig.messages("Filtered out by search spur filter table, usFreq: 0x17700");
    ASSERT_EQ(r.send(kSeekUp), 0);
    std::vector<Bytes> ev = r.events(5000);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(khz(ev[1]), dbm == -75 ? 98400u : 96000u) << dbm;
    EXPECT_EQ(r.rig.messages("Filtered out by search spur filter table, usFreq: 0x17700") - filtered,
              dbm == -75 ? 1u : 0u);
  }
  // The host's spur table (item 59): an enabled entry for 99700 kHz (raw channel
  // 0x1DA) filters the -62 dBm station below its limit only.
  chip.fm().set_stations(band());
  for (const auto& c : {std::pair<uint8_t, uint32_t>{0xC4, 101300u}, {0xBF, 99700u}}) {  // -60, -65 dBm
    ASSERT_EQ(r.send(command(0x5403, {59, 5, 0, 0xDA, 0x01, 0x01, c.first})), 0);  // page 0, entry 0
    r.tune(99000);
    ASSERT_EQ(r.send(kSeekUp), 0);
    std::vector<Bytes> ev = r.events(5000);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(khz(ev[1]), c.second) << int(c.first);
  }
}

// With 100 kHz spacing the INTDET check never takes two adjacent channels: a list
// of every station over 99700 and 99800 holds only the first.
FW_TEST(FmSearch, AdjacentChannelsAreNeverBothAccepted) {
  chip.fm().set_stations({station(99700, -50), station(99800, -50)});
  Receiver r(chip);
  r.tune(99000);
  ASSERT_EQ(r.send(command(0x4C10, {2, 0, 0, 0, 0, 0, 0})), 0);  // kind 2: every station, no count
  std::vector<Bytes> ev = r.events(20000);
  ASSERT_GE(ev.size(), 1u);
  ASSERT_EQ(ev[0][0], kStationList);
  EXPECT_EQ(listed(ev[0]), std::vector<uint32_t>{99700});
}

// A strongest-station list with count 3 ends at the third station, sorted
// strongest first; the count leaves out the untouched entries. Back at the
// start channel afterwards.
FW_TEST(FmSearch, StrongestStationListOfThree) {
  chip.fm().set_stations({station(98400, -55), station(99700, -62), station(101300, -48), station(104500, -40)});
  Receiver r(chip);
  r.tune(97000);
  ASSERT_EQ(r.send(command(0x4C10, {0, 0, 3, 0, 0, 0, 0})), 0);
  std::vector<Bytes> ev = r.events(20000);
  ASSERT_EQ(kinds(ev), (Bytes{kStationList, kTuneStatus}));
  EXPECT_EQ(ev[0][2], 0);
  EXPECT_EQ(listed(ev[0]), (std::vector<uint32_t>{101300, 98400, 99700}));
  EXPECT_EQ(PF_CFG_Item(23)[0], 3);
  EXPECT_EQ(khz(ev[1]), 97000u);
}

// The same list asked of a receiver that was never tuned (IDLE): the search takes
// its mode from the command as from TUNED.
FW_TEST(FmSearch, StrongestStationListFromIdle) {
  chip.fm().set_stations({station(98400, -55), station(99700, -62), station(101300, -48), station(104500, -40)});
  Receiver r(chip);
  ASSERT_EQ(FM_RX_STATE_GetState(), FM_RX_IDLE);
  ASSERT_EQ(r.send(command(0x4C10, {0, 0, 3, 0, 0, 0, 0})), 0);
  std::vector<Bytes> ev = r.events(20000);
  ASSERT_EQ(kinds(ev), (Bytes{kStationList, kTuneStatus}));
  EXPECT_EQ(listed(ev[0]), (std::vector<uint32_t>{101300, 98400, 99700}));
}

// A weak-channel list skips the transmit-blocked channels (87.6-89.0 MHz here).
FW_TEST(FmSearch, WeakChannelListSkipsTransmitBlockedChannels) {
  chip.fm().set_stations({station(88000, -50)});
  Receiver r(chip);
  r.rig.on_core([] {
    uint8_t* t = PF_CFG_Item(CFG_FM_TX_BLOCKED);
    t[0] = (87600 - 76000) / 100, t[1] = (89000 - 76000) / 100;
    t[14] &= 0xFE, t[15] &= 0xFE;
  });
  r.tune(87500);
  ASSERT_EQ(r.send(command(0x4C10, {1, 0, 20, 0, 0, 0, 0})), 0);
  std::vector<Bytes> ev = r.events(20000);
  ASSERT_GE(ev.size(), 1u);
  ASSERT_EQ(ev[0][0], kStationList);
  std::vector<uint32_t> got = listed(ev[0]);
  ASSERT_EQ(got.size(), 20u);
  for (uint32_t f : got) EXPECT_TRUE(f < 87600 || f > 89000) << f;
  EXPECT_EQ(got[0], 89100u);  // the first free channel past the range, weakest first, in band order
}

// A scan with a dwell of 1 s announces each station (tune status 1) and sends
// ScanNext 1 s later, until CancelSearch; a ManualTune meanwhile is refused by
// the search and leaves item 26 {2, 2, 0}. With no dwell the scan goes on at once
// and ends where it started.
FW_TEST(FmSearch, ScanDwellsOnEachStation) {
  chip.fm().set_stations(band());
  Receiver r(chip);
  r.tune(97000);
  ASSERT_EQ(r.send(command(0x4C0E, {1, 1, 0})), 0);
  std::vector<uint32_t> announced;
  std::vector<uint64_t> at, nexts;
  for (uint64_t ms = 0; ms < 3500 && nexts.size() < 2; ms += 5)
    for (const Bytes& e : r.events(5)) {
      if (e[0] == kTuneStatus) announced.push_back(khz(e)), at.push_back(r.rig.now_ms());
      if (e[0] == kScanNext) nexts.push_back(r.rig.now_ms());
    }
  ASSERT_EQ(nexts.size(), 2u);
  ASSERT_EQ(announced, (std::vector<uint32_t>{98400, 99700}));
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(nexts[i] - at[i], 1000u) << i;
  r.rig.post(command(0x5401, u32(104000)));
  r.rig.run_ms(60);
  r.rig.read();
  Bytes item26 = {};
  r.rig.post(command(0x5402, {26, 3, 0}));
  r.rig.run_ms(20);
  for (const Bytes& p : r.rig.read())
    if (fm_test::reply_opcode(p) == 0x5402) item26 = p;
  ASSERT_EQ(item26.size(), 10u);
  EXPECT_EQ(Bytes(item26.begin() + 7, item26.end()), (Bytes{2, 2, 0}));
  EXPECT_EQ(r.send(command(0x4C11)), 0);
  std::vector<Bytes> ev = r.events(500);
  ASSERT_GE(ev.size(), 1u);
  EXPECT_EQ(ev[0][0], kSearchComplete);
  EXPECT_NE(FM_RX_STATE_GetState(), FM_RX_SEARCHING);

  r.tune(97000);
  ASSERT_EQ(r.send(command(0x4C0E, {1, 0, 0})), 0);
  ev = r.events(20000);
  std::vector<uint32_t> scanned;
  size_t next_count = 0;
  for (const Bytes& e : ev) {
    if (e[0] == kTuneStatus) scanned.push_back(khz(e));
    next_count += e[0] == kScanNext;
  }
  EXPECT_EQ(next_count, 3u);
  EXPECT_EQ(scanned, (std::vector<uint32_t>{98400, 99700, 101300, 97000}));
  EXPECT_EQ(ev.back()[0], kTuneStatus);
  EXPECT_EQ(ev[ev.size() - 2][0], kSearchComplete);
}

// On FM core version 0x100 the RMSSI/I-over-C check finds the same stations.
FW_TEST(FmSearch, RmssiIoverCAlgorithmFindsTheSameStations) {
  chip.set_bt_chip_id(0x100);
  chip.fm().set_stations(band());
  Receiver r(chip);
  r.tune(97000);
  for (uint32_t found : {98400u, 99700u, 101300u}) {
    ASSERT_EQ(r.send(kSeekUp), 0);
    std::vector<Bytes> ev = r.events(5000);
    ASSERT_EQ(kinds(ev), (Bytes{kSearchComplete, kTuneStatus})) << found;
    EXPECT_EQ(khz(ev[1]), found);
  }
  EXPECT_GE(r.rig.messages("SrchFreq: "), 3u);
}

// An AF jump (SearchRdsStations kind 3) with an empty AF list reports
// RdsSearchComplete 0 and stays tuned; a cancelled PTY seek tunes back.
FW_TEST(FmSearch, AfJumpWithoutAnAfListStaysTuned) {
  chip.fm().set_stations(band());
  Receiver r(chip, 0);
  r.tune(98400);
  ASSERT_EQ(r.send(command(0x4C0F, {3, 0, 0, 0, 0, 0})), 0);
  std::vector<Bytes> ev = r.events(500);
  ASSERT_EQ(kinds(ev), Bytes{kRdsSearchComplete});
  EXPECT_EQ(ev[0][2], 0);
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED);
  EXPECT_EQ(FM_CTRL_ChanToFreq(FM_CTRL_GetTunedChan()), 98400u);
  // A PTY seek (kind 0) takes a dwell of 0; cancelled, it reports and tunes back.
  ASSERT_EQ(r.send(command(0x4C0F, {0, 0, 0, 5, 0, 0})), 0);
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_SEARCHING);
  ASSERT_EQ(r.send(command(0x4C11)), 0);
  ev = r.events(300);
  ASSERT_GE(ev.size(), 1u);
  EXPECT_EQ(ev[0][0], kRdsSearchComplete);
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED);
  EXPECT_EQ(FM_CTRL_ChanToFreq(FM_CTRL_GetTunedChan()), 98400u);
}

// The fixed spur table holds the documented fourteen frequencies and limits.
TEST(FmSearch, FixedSpurTableIsTheDocumentedOne) {
  const std::pair<uint32_t, int> expected[FM_SRCH_FIXED_SPURS] = {
      {76750, -95},   {76800, -95}, {76850, -95},  {80150, -100},  {88150, -100},  {93400, -90},  {95950, -70},
      {96000, -70},   {96050, -70}, {100000, -105}, {100800, -90}, {104000, -90}, {104150, -100}, {106400, -106}};
  for (uint32_t i = 0; i < FM_SRCH_FIXED_SPURS; ++i) {
    EXPECT_EQ(FM_SRCH_FixedSpurs[i].khz, expected[i].first) << i;
    EXPECT_EQ(FM_SRCH_FixedSpurs[i].rmssi, expected[i].second) << i;
  }
}

// A measurement tune programs the thresholds, then after the settle time the offset
// estimators with the saved bytes and the thresholds from items 42 and 40; the
// report puts back item 49's.
FW_TEST(FmSearch, MeasurementTuneProgramsTheChip) {
  chip.fm().set_stations(band());
  Receiver r(chip);
  r.tune(95500);
  const uint8_t s[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  for (uint16_t i = 0; i < 6; ++i) chip.fm().set_reg(static_cast<uint16_t>(0x379 + i), s[i]);
  chip.fm().clear_bus_log();
  ASSERT_EQ(r.send(kSeekUp), 0);
  r.events(5000);
  using W = std::pair<uint16_t, uint8_t>;
  std::vector<W> writes;
  for (const auto& b : chip.fm().bus_log())
    if (b.write) writes.push_back({b.address, b.value});
  auto contains = [&](const std::vector<W>& run) {
    return std::search(writes.begin(), writes.end(), run.begin(), run.end()) != writes.end();
  };
  const std::vector<W> start = {{0x35D, 0x80}, {0x35E, 0x80}, {0x361, 0x80}, {0x35F, 0x7F}, {0x360, 0x7F},
                                {0x362, 0x7F}, {0x363, 0x7F}, {0x364, 0x7F}, {0x36D, 0x7F}, {0x36E, 0x7F},
                                {0x36F, 0x7F}, {0x370, 0x7F}, {0x330, 0x0D}, {0x32F, 0xC0}, {0x332, 0x02},
                                {0x331, 0x54}, {0x333, 0x00}, {0x33F, 0x0E}};
  EXPECT_TRUE(contains(start));
  const uint8_t* i40 = PF_CFG_Item(40);
  const uint8_t* i42 = PF_CFG_Item(42);
  std::vector<W> tuned = {
      {0x311, s[0]}, {0x314, s[0]}, {0x317, s[0]}, {0x31A, s[0]}, {0x310, s[1]}, {0x313, s[1]}, {0x316, s[1]},
      {0x319, s[1]}, {0x30F, s[2]}, {0x312, s[2]}, {0x315, s[2]}, {0x318, s[2]}, {0x31D, s[3]}, {0x320, s[3]},
      {0x323, s[3]}, {0x326, s[3]}, {0x31C, s[4]}, {0x31F, s[4]}, {0x322, s[4]}, {0x325, s[4]}, {0x31B, s[5]},
      {0x31E, s[5]}, {0x321, s[5]}, {0x324, s[5]}, {0x30E, 9},     {0x30E, 1}};
  for (uint16_t k = 0; k < 16; ++k) tuned.push_back({static_cast<uint16_t>(0x35D + k), i42[k]});
  for (uint16_t k = 0; k < 4; ++k) tuned.push_back({static_cast<uint16_t>(0x36D + k), i40[8 + k]});
  tuned.insert(tuned.end(), {{0x33F, i40[5]}, {0x307, 0x0B}, {0x307, 0x09}});
  EXPECT_TRUE(contains(tuned));
  // The report restores the thresholds from item 49.
  const uint8_t* i49 = PF_CFG_Item(49);
  EXPECT_TRUE(contains({{0x307, 1}, {0x330, i49[9]}, {0x32F, i49[8]}, {0x332, i49[11]}, {0x331, i49[10]},
                        {0x333, i49[12]}}));
}
