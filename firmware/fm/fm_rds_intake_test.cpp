// The RDS intake end to end: the chip model's demodulator delivers the tuned
// station's blocks, the intake synchronises and gathers them into groups, and the
// decoders' events reach the host. The schedule the model sends is checked with an
// independent RDS decoder.
#include <gtest/gtest.h>

#include <libv4l2rds.h>
#include <linux/videodev2.h>

#include <string>

#include "chip.h"
#include "chip_io.h"
#include "fm_ctrl.h"
#include "fm_rx_rds.h"
#include "fm_rx_state.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "peer_audio.h"
#include "pf_cfg.h"
#include "pfal_fm_rds.h"

using fm_test::Bytes;
using fm_test::command;
using fm_test::reply_to;
using fm_test::Rig;
using fm_test::status_of;
using fm_test::u32;
using fm_test::rds_station;
using sim::AudioPeer;
using sim::FmStation;

namespace {

constexpr uint8_t kEvtRdsSync = 0x02, kEvtPs = 0x09, kEvtRt = 0x0A, kEvtAf = 0x0B;

std::vector<Bytes> of(const std::vector<Bytes>& all, uint8_t code) {
  std::vector<Bytes> out;
  for (const Bytes& e : all)
    if (e[0] == code) out.push_back(e);
  return out;
}

// Enable, set the items (SetItem packets' parameters), tune to the station, let
// `ms` of RDS run; every event the host got.
std::vector<Bytes> listen(Rig& rig, uint64_t ms, const std::vector<Bytes>& items = {}) {
  rig.bounded_ms = 20;
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C01))), 0);
  for (const Bytes& item : items) EXPECT_EQ(status_of(reply_to(rig, command(0x5403, item))), 0);
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C13, u32(0xFB)))), 0);
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C16, {0xFF}))), 0);
  rig.post(command(0x5401, u32(98100)));
  std::vector<Bytes> all;
  for (uint64_t t = 0; t < ms; t += 100) {
    rig.run_ms(100);
    for (Bytes& e : rig.read()) all.push_back(std::move(e));
  }
  return all;
}

std::vector<Bytes> run(Rig& rig, uint64_t ms) {
  std::vector<Bytes> all;
  for (uint64_t t = 0; t < ms; t += 100) {
    rig.run_ms(100);
    for (Bytes& e : rig.read()) all.push_back(std::move(e));
  }
  return all;
}

// Item 48 or 57 with bytes changed: {id, length, bytes}.
Bytes item_with(uint8_t id, std::initializer_list<std::pair<size_t, uint8_t>> changes) {
  const uint8_t* item = PF_CFG_Item(id);
  Bytes p = {id, static_cast<uint8_t>(PF_CFG_ItemLength(id))};
  p.insert(p.end(), item, item + PF_CFG_ItemLength(id));
  for (auto [at, value] : changes) p[2 + at] = value;
  return p;
}

// What the independent decoder found equals the station's content; the decoder
// is destroyed.
void expect_decoded(v4l2_rds* ref, const FmStation& st) {
  EXPECT_EQ(ref->pi, st.pi);
  EXPECT_EQ(ref->pty, st.pty);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ref->ps)), st.ps);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ref->rt)), st.radiotext);
  EXPECT_EQ(ref->rds_af.size, st.af_khz.size());
  for (size_t k = 0; k < st.af_khz.size() && k < ref->rds_af.size; ++k)
    EXPECT_EQ(ref->rds_af.af[k], st.af_khz[k] * 1000);
  v4l2_rds_destroy(ref);
}

}  // namespace

// The model's schedules decode, with the independent decoder, to the stations:
// PI, PTY, PS, RadioText (2A and 2B), AF, ECC, PTYN, the TP, TA, M/S and DI flags
// and the RadioText Plus announcement.
FW_TEST(FmRdsIntake, ModelScheduleDecodesToTheStation) {
  struct Case {
    bool rt_2b, tp, ta, music;
    uint8_t di, ecc;
    const char* ptyn;
    bool rtplus;
  } cases[] = {{false, false, false, true, 0, 0, "", false},
               {false, true, true, false, 0x9, 0xE2, "NEWSTALK", true},
               {true, true, false, true, 0x6, 0xE0, "JAZZ ALL", false}};
  for (const Case& c : cases) {
    FmStation st = rds_station();
    st.rt_2b = c.rt_2b;
    if (c.rt_2b) st.radiotext = "Short text in 2B";
    st.tp = c.tp, st.ta = c.ta, st.music = c.music, st.di = c.di;
    st.ecc = c.ecc;
    st.ptyn = c.ptyn;
    if (c.rtplus) st.rtplus = {{1, 0, 4}, {4, 11, 4}};
    v4l2_rds* ref = v4l2_rds_create(false);
    for (int round = 0; round < 2; ++round)
      for (const auto& g : sim::FmChip::rds_schedule(st))
        for (uint8_t i = 0; i < 4; ++i) {
          v4l2_rds_data d{static_cast<uint8_t>(g[i]), static_cast<uint8_t>(g[i] >> 8), i};
          v4l2_rds_add(ref, &d);
        }
    SCOPED_TRACE(st.radiotext + " " + std::to_string(c.di));
    EXPECT_EQ(ref->ecc, st.ecc);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ref->ptyn)), st.ptyn);
    EXPECT_EQ(ref->tp, c.tp);
    EXPECT_EQ(ref->ta, c.ta);
    EXPECT_EQ(ref->ms, c.music);
    EXPECT_EQ(ref->di, c.di);
    ASSERT_EQ(ref->rds_oda.size, c.rtplus ? 1 : 0);
    if (c.rtplus) {
      EXPECT_EQ(ref->rds_oda.oda[0].aid, 0x4BD7);
      EXPECT_EQ(ref->rds_oda.oda[0].group_id, 12);
      EXPECT_EQ(ref->rds_oda.oda[0].group_version, 'A');
    }
    expect_decoded(ref, st);
  }
}

// Tuned to the station: sync, then its PS, RadioText and AF list, each once.
FW_TEST(FmRdsIntake, TunedStationEndToEnd) {
  AudioPeer::add_to(chip);
  chip.fm().set_stations({rds_station()});
  Rig rig(chip);
  std::vector<Bytes> ev = listen(rig, 6000);
  ASSERT_FALSE(of(ev, kEvtRdsSync).empty());
  EXPECT_EQ(of(ev, kEvtRdsSync)[0][2], 1);
  std::vector<Bytes> ps = of(ev, kEvtPs);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(std::string(ps[0].begin() + 10, ps[0].begin() + 18), "TESTFM 1");
  std::vector<Bytes> rt = of(ev, kEvtRt);
  ASSERT_EQ(rt.size(), 1u);
  EXPECT_EQ(std::string(rt[0].begin() + 7, rt[0].begin() + 33), "Hello from the chip model\r");
  std::vector<Bytes> af = of(ev, kEvtAf);
  ASSERT_EQ(af.size(), 1u);
  EXPECT_EQ(fm_test::get32(af[0], 2), 98100u);
  EXPECT_EQ(af[0][8], 3);
  EXPECT_EQ(FM_RX_RDS_GetCurrentPi(), 0xC201);
  EXPECT_EQ(rig.messages("RDS: Sync"), 1u);
}

// Sync at block positions 1-5 assembles the same groups (C' like C): the decoders
// get the station's name and text each time.
FW_TEST(FmRdsIntake, SyncAtEveryBlockPosition) {
  AudioPeer::add_to(chip);
  chip.fm().set_stations({rds_station()});
  Rig rig(chip);
  (void)listen(rig, 2000);
  for (uint8_t p = 1; p <= 5; ++p) {
    FmStation st = rds_station();
    st.rds_position = p;
    chip.fm().set_stations({st});
    ASSERT_EQ(status_of(reply_to(rig, command(0x4C13, u32(0xFB)))), 0);  // PS and RadioText afresh
    rig.on_core([] { PFAL_FM_RDS_Start(); });
    std::vector<Bytes> ev;
    for (int t = 0; t < 30; ++t) {
      rig.run_ms(100);
      for (Bytes& e : rig.read()) ev.push_back(std::move(e));
    }
    std::vector<Bytes> ps = of(ev, kEvtPs), rt = of(ev, kEvtRt);
    // A sync past block B of the first group loses that group's PS segment: the
    // three segments of the first cycle may be published before the whole name.
    ASSERT_FALSE(ps.empty()) << int(p);
    EXPECT_LE(ps.size(), p >= 3 ? 2u : 1u) << int(p);
    const Bytes& last = ps.back();
    EXPECT_EQ(std::string(last.end() - 9, last.end() - 1), "TESTFM 1") << int(p);
    ASSERT_EQ(rt.size(), 1u) << int(p);
    EXPECT_EQ(std::string(rt[0].begin() + 7, rt[0].begin() + 33), "Hello from the chip model\r") << int(p);
    EXPECT_EQ(PFAL_FM_RDS.types[0], p == 4 ? 3 : p) << int(p);
  }
}

// A station lost after sync: "RDS: Sync Lost", eight re-attempts after item 48
// byte 10's delay each, then one of a minute; a sync in between starts the count
// again.
FW_TEST(FmRdsIntake, ReattemptsAfterTheStationIsLost) {
  AudioPeer::add_to(chip);
  chip.fm().set_stations({rds_station()});
  Rig rig(chip);
  (void)listen(rig, 1500);
  ASSERT_EQ(PFAL_FM_RDS.state, PFAL_FM_RDS_SYNC);
  const uint32_t delay_ms = PF_CFG_Item(48)[10] * 100u;
  ASSERT_GT(delay_ms, 0u);
  FmStation silent = rds_station();
  silent.pi = 0;  // the station stays, its RDS is gone
  chip.fm().set_stations({silent});
  rig.run_ms(100);
  EXPECT_EQ(rig.messages("RDS: Sync Lost"), 1u);
  rig.run_ms(9 * (delay_ms + 100));
  EXPECT_EQ(rig.messages("RDS: Long Reattempt"), 1u);
  EXPECT_EQ(rig.messages("RDS: bReattempt"), 9u);
  // The station's RDS is back before the minute is over: nothing happens until then.
  chip.fm().set_stations({rds_station()});
  rig.run_ms(30000);
  EXPECT_EQ(rig.messages("RDS: Reattempt Timeout"), 8u);
  rig.run_ms(31000);
  EXPECT_EQ(rig.messages("RDS: Reattempt Timeout"), 9u);
  EXPECT_EQ(rig.messages("RDS: Sync") - rig.messages("RDS: Sync Lost") - rig.messages("RDS: Sync Timeout"), 2u);
  EXPECT_EQ(PFAL_FM_RDS_ReattemptCount, 0);
}

// The demodulation mode at the RDS start: coherent with a pilot, non-coherent with
// the free-running PLL without; item 57 byte 2 = 3 and 4 choose non-coherent with
// the PLL off and on; a station that synchronises only in non-coherent mode is
// never found coherently (the sync time-out) but is with byte 2 = 3.
FW_TEST(FmRdsIntake, ModeSelectionTable) {
  AudioPeer::add_to(chip);
  FmStation stereo = rds_station(), mono = rds_station(), only = rds_station();
  mono.khz = 99100;
  mono.stereo = false;
  only.khz = 100100;
  only.rds_noncoherent_only = true;
  chip.fm().set_stations({stereo, mono, only});
  Rig rig(chip);
  (void)listen(rig, 1000);
  struct Case {
    uint32_t khz;
    uint8_t selection;
    uint32_t mode, pll;
    bool synchronises;
  };
  const Case cases[] = {
      {98100, 2, 0, 0, true},  {99100, 2, 1, 1, true},  {98100, 3, 1, 0, true},
      {98100, 4, 1, 1, true},  {100100, 2, 0, 0, false}, {100100, 3, 1, 0, true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(status_of(reply_to(rig, command(0x5403, item_with(57, {{2, c.selection}})))), 0);
    size_t timeouts = rig.messages("RDS: Sync Timeout"), syncs = chip.fm().rds_counts().syncs;
    rig.post(command(0x5401, u32(c.khz)));
    (void)run(rig, 1500);
    ASSERT_FALSE(chip.fm().rds_starts().empty());
    EXPECT_EQ(chip.fm().rds_starts().back().mode, c.mode) << c.khz << " " << int(c.selection);
    EXPECT_EQ(chip.fm().rds_starts().back().pll, c.pll) << c.khz << " " << int(c.selection);
    EXPECT_EQ(chip.fm().rds_counts().syncs > syncs, c.synchronises) << c.khz << " " << int(c.selection);
    EXPECT_EQ(PFAL_FM_RDS.state == PFAL_FM_RDS_SYNC, c.synchronises) << c.khz << " " << int(c.selection);
    EXPECT_EQ(rig.messages("RDS: Sync Timeout") > timeouts, !c.synchronises) << c.khz << " " << int(c.selection);
  }
}

// The coherence check: synchronised coherently, item 57 byte 2 = 0 switches to
// non-coherent when the sync word changes, 1 when the quality ratio falls below
// item 48's threshold (24), and neither on the other's cause.
FW_TEST(FmRdsIntake, CoherenceCheckSwitchesToNonCoherent) {
  AudioPeer::add_to(chip);
  chip.fm().set_stations({rds_station()});
  Rig rig(chip);
  (void)listen(rig, 1000);
  struct Case {
    uint8_t selection;
    bool new_word;
    uint16_t quality;
    bool switches;
  };
  const Case cases[] = {{0, true, 48, true}, {0, false, 16, false}, {1, false, 16, true}, {1, true, 48, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(status_of(reply_to(rig, command(0x5403, item_with(57, {{2, c.selection}})))), 0);
    FmStation st = rds_station();
    chip.fm().set_stations({st});
    rig.post(command(0x5401, u32(98100)));
    (void)run(rig, 1000);
    ASSERT_EQ(PFAL_FM_RDS.state, PFAL_FM_RDS_SYNC) << int(c.selection);
    ASSERT_EQ(chip.fm().rds_starts().back().mode, 0u);
    if (c.new_word) st.sync_word = 0x1357;
    st.rds_quality = c.quality;
    chip.fm().set_stations({st});
    (void)run(rig, 3000);
    EXPECT_EQ(chip.fm().rds_starts().back().mode, c.switches ? 1u : 0u) << int(c.selection) << c.new_word;
    EXPECT_EQ(PFAL_FM_RDS.state, PFAL_FM_RDS_SYNC) << int(c.selection) << c.new_word;
  }
}

// The block checks' settings: a minimum quality of 16 (item 57 byte 3) rejects
// every block, so no name reaches the host and the BRE test gives up; a RISQM
// threshold of 0 fails at the first sample; a RISQM window of 0 turns the test off
// (nothing divides by it) and the name comes.
FW_TEST(FmRdsIntake, BlockCheckSettings) {
  AudioPeer::add_to(chip);
  chip.fm().set_stations({rds_station()});
  Rig rig(chip);
  (void)listen(rig, 500);
  struct Case {
    Bytes item;
    const char* failure;  // the line the check gives, or null
    bool name;
  };
  const Case cases[] = {
      {item_with(57, {{3, 16}}), "RDS: BRE Fail", false},
      {item_with(48, {{12, 0x11}, {13, 0}}), "RDS: RISQM Fail", false},
      {item_with(48, {{12, 0x01}, {13, 0}}), nullptr, true},
  };
  for (const Case& c : cases) {
    Bytes defaults = c.item;
    std::copy(PF_CFG_Item(c.item[0]), PF_CFG_Item(c.item[0]) + c.item[1], defaults.begin() + 2);
    ASSERT_EQ(status_of(reply_to(rig, command(0x5403, c.item))), 0);
    ASSERT_EQ(status_of(reply_to(rig, command(0x4C13, u32(0xFB)))), 0);  // PS afresh
    size_t bre = rig.messages("RDS: BRE Fail"), risqm = rig.messages("RDS: RISQM Fail");
    const size_t retries = rig.messages("RDS: Reattempt Timeout");
    rig.post(command(0x5401, u32(98100)));
    std::vector<Bytes> ev = run(rig, 3000);
    EXPECT_EQ(!of(ev, kEvtPs).empty(), c.name) << c.item[0];
    EXPECT_EQ(rig.messages("RDS: BRE Fail") > bre, c.failure && std::string(c.failure) == "RDS: BRE Fail");
    EXPECT_EQ(rig.messages("RDS: RISQM Fail") > risqm, c.failure && std::string(c.failure) == "RDS: RISQM Fail");
    if (c.item[0] == 57) {
      EXPECT_EQ(PFAL_FM_RDS.rejected, PFAL_FM_RDS.taken);
      // The BRE failure starts a new attempt after its wait (item 48 byte 10 x 20 ticks).
      EXPECT_GT(rig.messages("RDS: Reattempt Timeout"), retries);
    }
    ASSERT_EQ(status_of(reply_to(rig, command(0x5403, defaults))), 0);
  }
}

// With the BRE fail limit off (item 57 byte 4 = 0), eight uncorrectable blocks in
// a row lose the sync in the model: the intake logs "RDS: Sync Lost" and
// re-attempts.
FW_TEST(FmRdsIntake, UncorrectableBlocksLoseTheSync) {
  AudioPeer::add_to(chip);
  chip.fm().set_stations({rds_station()});
  Rig rig(chip);
  (void)listen(rig, 1000, {item_with(57, {{4, 0}})});
  ASSERT_EQ(PFAL_FM_RDS.state, PFAL_FM_RDS_SYNC);
  FmStation noisy = rds_station();
  noisy.rds_bit_error_rate = 0.5;
  chip.fm().set_stations({noisy});
  (void)run(rig, 3000);
  EXPECT_GE(chip.fm().rds_counts().losses, 1u);
  EXPECT_GE(rig.messages("RDS: Sync Lost"), 1u);
  EXPECT_GE(rig.messages("RDS: bReattempt"), 1u);
}

// The searches by RDS identity against the model's stations: a PTY seek and a PI
// seek stop on the matching station; an AF jump to an alternative frequency with
// the same PI stays there, to one with another PI returns to the start.
FW_TEST(FmRdsIntake, RdsSearchesAndAfJump) {
  AudioPeer::add_to(chip);
  auto at = [](uint32_t khz, uint16_t pi, uint8_t pty, std::vector<uint32_t> af) {
    FmStation s = rds_station();
    s.khz = khz;
    s.pi = pi;
    s.pty = pty;
    s.af_khz = std::move(af);
    return s;
  };
  const std::vector<FmStation> band = {at(92100, 0x1111, 3, {}), at(96500, 0x2222, 5, {}),
                                       at(98100, 0xC201, 10, {101300}), at(101300, 0x3333, 10, {}),
                                       at(104700, 0xC201, 10, {})};
  chip.fm().set_stations(band);
  Rig rig(chip);
  (void)listen(rig, 500);
  auto tuned_khz = [] { return FM_CTRL_ChanToFreq(FM_CTRL_GetTunedChan()); };
  struct Search {
    uint32_t from;
    Bytes params;  // kind, dwell, direction, PTY, PI
    uint32_t found;
  };
  const Search searches[] = {
      {90100, {0, 0, 0, 5, 0, 0}, 96500},      // PTY 5 upwards (on the 200 kHz grid)
      {90100, {0, 0, 0, 10, 0, 0}, 98100},     // PTY 10 upwards: the first of three
      {105900, {2, 0, 1, 0, 0x11, 0x11}, 92100},  // PI 0x1111 downwards, past four others
  };
  for (const Search& s : searches) {
    rig.post(command(0x5401, u32(s.from)));
    (void)run(rig, 300);
    ASSERT_EQ(status_of(reply_to(rig, command(0x4C0F, s.params))), 0) << s.found;
    std::vector<Bytes> ev = run(rig, 30000);
    EXPECT_FALSE(of(ev, 0x13).empty()) << s.found;  // RdsSearchComplete
    EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED) << s.found;
    EXPECT_EQ(tuned_khz(), s.found);
  }
  // Station lists with RDS: every station with the PI and PTY its RDS gave, and
  // those of PTY 10 only. An entry: u32 kHz, u8 RDS identified, u8 PTY, u16 PI.
  struct Listed {
    uint32_t khz;
    uint8_t pty;
    uint16_t pi;
    bool operator==(const Listed& o) const { return khz == o.khz && pty == o.pty && pi == o.pi; }
  };
  const struct {
    uint8_t kind, pty;
    std::vector<Listed> want;
  } lists[] = {{2, 0, {{92100, 3, 0x1111}, {96500, 5, 0x2222}, {98100, 10, 0xC201}, {101300, 10, 0x3333},
                       {104700, 10, 0xC201}}},
               {4, 10, {{98100, 10, 0xC201}, {101300, 10, 0x3333}, {104700, 10, 0xC201}}}};
  for (const auto& l : lists) {
    rig.post(command(0x5401, u32(88100)));
    (void)run(rig, 300);
    Bytes params = {l.kind, 0, 0, 0, 0, 0, l.pty};
    ASSERT_EQ(status_of(reply_to(rig, command(0x4C10, params))), 0) << int(l.kind);
    std::vector<Bytes> ev = of(run(rig, 60000), 0x14);
    ASSERT_EQ(ev.size(), 1u) << int(l.kind);
    std::vector<Listed> got;
    for (size_t i = 0; i < ev[0][3] && ev[0].size() >= 12 + 8 * i; ++i) {
      const uint8_t* e = &ev[0][4 + 8 * i];
      EXPECT_EQ(e[4], 1) << int(l.kind) << " " << i;  // identified by its RDS
      got.push_back({fm_test::get32(ev[0], 4 + 8 * i), e[5], static_cast<uint16_t>(e[6] | e[7] << 8)});
    }
    EXPECT_EQ(got, l.want) << int(l.kind);
  }
  // The AF jump: from 98.1 MHz its one AF, 101.3 MHz, carries another PI.
  rig.post(command(0x5401, u32(98100)));
  std::vector<Bytes> ev = run(rig, 3000);
  ASSERT_EQ(of(ev, kEvtAf).size(), 1u);
  ASSERT_EQ(status_of(reply_to(rig, command(0x4C0F, {3, 0, 0, 0, 0, 0}))), 0);
  (void)run(rig, 5000);
  EXPECT_EQ(tuned_khz(), 98100u);
  EXPECT_EQ(rig.messages("@@@@ Return to starting frequency"), 1u);
  // Now its AF is 104.7 MHz, with the same PI.
  std::vector<FmStation> moved = band;
  moved[2].af_khz = {104700};
  chip.fm().set_stations(moved);
  ev = run(rig, 3000);
  ASSERT_EQ(of(ev, kEvtAf).size(), 1u);
  ASSERT_EQ(status_of(reply_to(rig, command(0x4C0F, {3, 0, 0, 0, 0, 0}))), 0);
  (void)run(rig, 5000);
  EXPECT_EQ(tuned_khz(), 104700u);
  EXPECT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED);
  EXPECT_EQ(rig.messages("@@@@ Return to starting frequency"), 1u);
  EXPECT_EQ(FM_RX_RDS_GetCurrentPi(), 0xC201);
}

// The BRE test's modes on one block of quality 0x70 (bit 6 set, not perfect) in
// slot 0 of a synchronised intake: mode 0 rejects it (bit 6 cleared), mode 1 keeps
// it. The model's station has no RDS, so only this block reaches the intake.
FW_TEST(FmRdsIntake, BreModeZeroRejectsAGoodImperfectBlock) {
  AudioPeer::add_to(chip);
  FmStation silent = rds_station();
  silent.pi = 0;
  chip.fm().set_stations({silent});
  Rig rig(chip);
  (void)listen(rig, 300);
  ASSERT_EQ(FM_RX_STATE_GetState(), FM_RX_TUNED);
  ASSERT_TRUE(PF_CFG_Item(48)[11] & 1);  // the BRE test is on
  for (uint8_t mode : {0, 1}) {
    uint8_t stored = 0;
    rig.on_core([&] {
      PFAL_FM_RDS.state = PFAL_FM_RDS_SYNC;
      PFAL_FM_RDS.bre_mode = mode;
      out_dword(PFAL_FM_RDS_BASE + 0x28, 0x1234u << 16);
      out_dword(PFAL_FM_RDS_BASE + 0x30, 0x70u << 24);
      PFAL_FM_RDS_Isr(1);  // slot 0, not the group's last
      stored = PFAL_FM_RDS.group[0][2];
    });
    EXPECT_EQ(stored, mode == 0 ? 0x30 : 0x70) << int(mode);
    EXPECT_EQ(PFAL_FM_RDS.group[0][0] | PFAL_FM_RDS.group[0][1] << 8, 0x1234);
  }
}

// The RDS demodulator settings from items 48 and 57, field by field.
FW_TEST(FmRdsIntake, ConfigurationWords) {
  Rig rig(chip);
  const uint32_t demod = 0xFB190040, rds = PFAL_FM_RDS_BASE;
  for (uint8_t standard : {0, 1}) {
    rig.on_core([standard] {
      uint8_t* c = PF_CFG_Item(48);
      c[0] = 0x34, c[1] = 0xD2;  // word 0 0xD234
      c[2] = 0x78, c[3] = 0x56;  // word 1 0x5678
      c[4] = 0xC9, c[5] = 0xB6, c[6] = 0x2D, c[7] = 0x9C, c[8] = 0x0D;
      uint8_t* m = PF_CFG_Item(57);
      m[0] = 0xF3, m[1] = 0xE5;
      FM_CtrlVars.ucRxRdsStd = standard;
      PFAL_FM_RDS_LoadConfig();
    });
    EXPECT_EQ(in_dword(demod + 0x34), 2u);
    EXPECT_EQ(in_dword(demod + 0x2C), 2u);
    EXPECT_EQ(in_dword(demod + 0x30), 1u);
    EXPECT_EQ(in_dword(demod + 0x38) & 0xFF, 0xDBu);
    EXPECT_EQ(in_dword(rds + 0x20), 0xCu);
    EXPECT_EQ(in_dword(rds + 0x24), 9u);
    EXPECT_EQ(in_dword(demod + 0x28) & 0x3FFFFF, (0x9u | (3u << 16 | 0x5678u) << 4) & 0x3FFFFF);
    EXPECT_EQ(in_dword(rds + 0x04), 0x1234u);
    EXPECT_EQ(in_dword(demod + 0x3C), 5u);
    EXPECT_EQ(in_dword(rds + 0x1C) & 5, standard ? 5u : 4u);
    EXPECT_EQ(in_dword(rds + 0x14) & 0x3FF, 5u << 5 | 0x13u);
  }
}

// The engine reset pulses 0x307 bit 1 and 0x305 bit 0 and leaves the demodulator's
// RDS word with bit 2 set and bit 0 cleared.
FW_TEST(FmRdsIntake, EngineReset) {
  Rig rig(chip);
  sim::FmChip& fm = chip.fm();
  const uint32_t word = 0xFB190040 + 0x24;
  out_dword(word, 0x3);
  fm.clear_bus_log();
  rig.on_core([] { PFAL_FM_RDS_ResetEngine(); });
  std::vector<sim::FmChip::BusStep> w;
  for (const auto& s : fm.bus_log())
    if (s.write && (s.address == 0x305 || s.address == 0x307)) w.push_back(s);
  const std::vector<sim::FmChip::BusStep> want = {{true, 0x307, 0x02}, {true, 0x307, 0x00}, {true, 0x305, 0x01},
                                                  {true, 0x305, 0x00}};
  EXPECT_TRUE(w == want);
  EXPECT_EQ(in_dword(word) & 7, 0x6u);
}
