// The RDS intake end to end: the chip model's demodulator delivers the tuned
// station's blocks, the intake synchronises and gathers them into groups, and the
// decoders' events reach the host. The schedule the model sends is checked with an
// independent RDS decoder.
#include <gtest/gtest.h>

#include <libv4l2rds.h>
#include <linux/videodev2.h>

#include <string>

#include "chip.h"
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

// Enable, tune to the station, let `ms` of RDS run; every event the host got.
std::vector<Bytes> listen(Rig& rig, uint64_t ms) {
  rig.bounded_ms = 20;
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C01))), 0);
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

}  // namespace

// The model's schedule decodes, with the independent decoder, to the station.
FW_TEST(FmRdsIntake, ModelScheduleDecodesToTheStation) {
  FmStation st = rds_station();
  v4l2_rds* ref = v4l2_rds_create(false);
  for (int round = 0; round < 2; ++round)
    for (const auto& g : sim::FmChip::rds_schedule(st))
      for (uint8_t i = 0; i < 4; ++i) {
        v4l2_rds_data d{static_cast<uint8_t>(g[i]), static_cast<uint8_t>(g[i] >> 8), i};
        v4l2_rds_add(ref, &d);
      }
  EXPECT_EQ(ref->pi, st.pi);
  EXPECT_EQ(ref->pty, st.pty);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ref->ps)), st.ps);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ref->rt)), st.radiotext);
  ASSERT_EQ(ref->rds_af.size, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ref->rds_af.af[k], st.af_khz[k] * 1000);
  v4l2_rds_destroy(ref);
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
