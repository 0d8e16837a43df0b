// The station search through "APPS_FM" against the simulated FM chip's band model,
// on bounded virtual time: seek, scan, the station lists, the spur filters, the
// detection algorithms and the AF jump without an AF list.
#include <gtest/gtest.h>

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
using fm_test::Rig;
using sim::AudioPeer;

namespace {

Bytes u32(uint32_t v) {
  Bytes b;
  fm_test::put32(b, v);
  return b;
}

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
  // The events of the next `ms`, Command Status and Complete left out.
  std::vector<Bytes> events(uint64_t ms) {
    std::vector<Bytes> out;
    rig.run_ms(ms);
    for (Bytes& p : rig.read())
      if (p[0] != 0x0F && p[0] != 0x10) out.push_back(p);
    return out;
  }
  void tune(uint32_t khz) {
    rig.post(command(0x5401, u32(khz)));
    events(300);
  }
  uint8_t send(const Bytes& cmd) {
    rig.post(cmd);
    rig.run_ms(60);
    for (Bytes& p : rig.read())
      if (fm_test::reply_opcode(p) == (cmd[0] | cmd[1] << 8)) return p[0] == 0x10 ? p[2] : p[5];
    return 0xFF;
  }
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

// Seek up and down stop at the next station, on and off the hybrid list: the
// SearchComplete comes first, then the tune status of the station (status 2).
FW_TEST(FmSearch, SeekStopsAtTheNextStation) {
  chip.fm().set_stations(band());
  Receiver r(chip);
  r.tune(97000);
  struct Step {
    const Bytes& cmd;
    uint32_t found;
  };
  const Step steps[] = {{kSeekUp, 98400}, {kSeekUp, 99700}, {kSeekUp, 101300}, {kSeekDown, 99700},
                        {kSeekDown, 98400}};
  for (const Step& s : steps) {
    ASSERT_EQ(r.send(s.cmd), 0);
    std::vector<Bytes> ev = r.events(5000);
    ASSERT_EQ(kinds(ev), (Bytes{kSearchComplete, kTuneStatus})) << s.found;
    EXPECT_EQ(ev[0][2], 0);
    EXPECT_EQ(ev[1][2], 2);
    EXPECT_EQ(khz(ev[1]), s.found);
    EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED);
  }
  EXPECT_GE(r.rig.messages("Change search algorithm to FM_SEARCH_SINR_MPXDCC"), 1u);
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
}
