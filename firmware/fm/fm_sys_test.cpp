// Signal quality on the simulated FM block's band model: the metrics of the
// listened frequency, the service indicator, blend and soft mute, the pilot and
// the injection-side check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "fm_ctrl.h"
#include "pfal_fm_rxtx.h"
#include "fm_rx_state.h"
#include "fm_state_queue.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "pf_cfg.h"
#include "pf_tmr.h"
#include "pfal_fm_core.h"
#include "pfal_fm_sys.h"
#include "pfal_fm_tune.h"

using fm_test::Rig;
using sim::FmChip;
using sim::FmStation;

namespace {

constexpr uint32_t kDemod = PFAL_FM_DEMOD_BASE;

FmStation station(uint32_t khz, int level, int sinr) {
  FmStation s;
  s.khz = khz;
  s.level_dbm = level;
  s.sinr_db = sinr;
  return s;
}

// Receiver powered up and started, channels counted from 76 MHz, side 2 by hand.
// From here on the rig runs bounded: a receiver in TUNED keeps its timers going.
void receiver_on(Rig& rig) {
  rig.bounded_ms = 20;
  rig.on_core([] {
    std::memset(PF_CFG_Item(CFG_FM_BAND), 0, 4);
    FM_CTRL_SetReg(3, static_cast<uint8_t>(FM_CTRL_GetReg(3) | 0x04));
    FM_CtrlVars.ucRxHlsi = 2;
    FM_SetMode(FM_MODE_RX);
    PFAL_FM_CORE_Init();
    PFAL_FM_RX_StartCore();
    FM_RX_STATE_SetState(5);
    PFAL_FM_CORE_SetSide(2);
  });
}

void tune_khz(Rig& rig, uint32_t khz) {
  rig.on_core([khz] { PFAL_FM_CORE_Tune(static_cast<uint16_t>((khz - 76000) / 50)); });
}

PFAL_FM_SYS_Metrics metrics(Rig& rig) {
  PFAL_FM_SYS_Metrics m{};
  rig.on_core([&m] { PFAL_FM_SYS_GetMetrics(&m); });
  return m;
}

void signal_task(Rig& rig) {
  rig.on_core([] {
    PFAL_FM_SYS_Metrics m;
    PFAL_FM_SYS_GetMetrics(&m);
    PFAL_FM_SYS_SignalTask(&m);
  });
}

}  // namespace

// The metrics read back what the model holds for the listened frequency: on a
// station its level, I/C and interference count and its SINR against the noise
// floor of -110 dBm (10 log10 of 1 / (1 / own + floor / level), linear); off it the
// level less the offset loss, the multiplex DC offset of the distance, and the
// floor far away.
FW_TEST(FmSys, MetricsFollowTheBandModel) {
  Rig rig(chip);
  chip.fm().set_stations({station(98100, -60, 30), station(90000, -80, 12), station(104000, -70, 45)});
  receiver_on(rig);
  struct Case {
    uint32_t khz;
    int rmssi;
    double sinr;  // within 1 dB
    int mpx;
    bool on_station;
  };
  // Side 2 puts the LO above: the offset's sign is inverted.
  const Case cases[] = {
      {98100, -60, 29.96, 0, true},   {90000, -80, 11.93, 0, true},  {104000, -70, 38.81, 0, true},
      {98150, -66, 0, 30000, false},  {98050, -66, 0, -30000, false}, {98200, -80, 0, 60000, false},
      {98250, -100, 0, 30000, false}, {95000, -110, 0, 0, false},
  };
  for (const Case& c : cases) {
    tune_khz(rig, c.khz);
    PFAL_FM_SYS_Metrics m = metrics(rig);
    EXPECT_EQ(static_cast<int8_t>(m.Rmssi), c.rmssi) << c.khz;
    EXPECT_NEAR(m.sinr, c.sinr, 1) << c.khz;
    EXPECT_EQ(m.lMpxDcc, c.mpx) << c.khz;
    EXPECT_EQ(static_cast<int8_t>(m.IoverC), c.on_station ? 20 : FmChip::kOffIoverC) << c.khz;
    EXPECT_EQ(m.ucIntfCnt, c.on_station ? 112 : FmChip::kOffInterference) << c.khz;
  }
}

// The service indicator follows the filtered SINR and interference count; a
// filter length of 0 stops the task with the assertion line.
FW_TEST(FmSys, ServiceIndicatorFollowsTheFilters) {
  Rig rig(chip);
  chip.fm().set_stations({station(98100, -60, 30)});
  receiver_on(rig);
  rig.on_core([] {
    PF_CFG_Item(CFG_FM_RX_CONFIG)[23] = 1;
    PF_CFG_Item(CFG_FM_RX_CONFIG)[24] = 1;
  });
  // Each tune clears the indicator bit and asks for a fresh decision.
  auto tune_with_request = [&](uint32_t khz) {
    tune_khz(rig, khz);
    rig.on_core([] { FM_CTRL_SetRegBits(5, 1); });
    signal_task(rig);
    rig.on_core([] { FM_CTRL_ClearRegBits(5, 1); });
  };
  tune_with_request(98100);
  EXPECT_TRUE(FM_CTRL_GetReg(5) & 0x20);
  EXPECT_EQ(rig.messages("I: SIGNAL: TRUE"), 1u);
  EXPECT_EQ(FM_CTRL_GetReg(13), static_cast<uint8_t>(-60));
  tune_with_request(95000);
  EXPECT_FALSE(FM_CTRL_GetReg(5) & 0x20);
  EXPECT_EQ(rig.messages("I: SIGNAL: FALSE"), 1u);
  signal_task(rig);  // no change, no line
  EXPECT_EQ(rig.messages("I: SIGNAL:"), 2u);
  // Long filters: one bad reading on a good station does not drop it.
  rig.on_core([] {
    PF_CFG_Item(CFG_FM_RX_CONFIG)[23] = 8;
    PF_CFG_Item(CFG_FM_RX_CONFIG)[24] = 8;
  });
  tune_with_request(98100);
  EXPECT_TRUE(FM_CTRL_GetReg(5) & 0x20);
  chip.fm().set_stations({station(98100, -60, 0)});
  signal_task(rig);
  EXPECT_TRUE(FM_CTRL_GetReg(5) & 0x20);
  EXPECT_EQ(PFAL_FM_SYS_Filter.sinr, 26);  // 30 x 7/8
  rig.on_core([] { PF_CFG_Item(CFG_FM_RX_CONFIG)[24] = 0; });
  size_t asserts = rig.messages("Assert[");
  signal_task(rig);
  EXPECT_EQ(rig.messages("Assert["), asserts + 1);
}

// Blend type: 1 SINR, 2 RMSSI, 0 the smaller; another type logs and takes the
// smaller. A highest index past the table is clamped to its last entry.
FW_TEST(FmSys, BlendTargetByType) {
  Rig rig(chip);
  // 31 dB of the station's own with the noise floor 25 dB below it: 24 dB heard.
  chip.fm().set_stations({station(98100, -85, 31)});
  receiver_on(rig);
  tune_khz(rig, 98100);
  rig.on_core([] {
    FM_CTRL_SetReg(9, 0x10);
    PFAL_FM_SYS_PilotIrq(1u << 11);
    EXPECT_EQ(PFAL_FM_SYS_IsPilotPresent(), 1);
  });
  // Highest 19; SINR 24 below 25 by 1 at slope 2: 17; RMSSI -85 below -77 by 8: 11.
  const std::pair<uint8_t, int> cases[] = {{1, 17}, {2, 11}, {0, 11}, {3, 11}};
  for (const auto& [type, index] : cases) {
    rig.on_core([type] {
      PF_CFG_Item(44)[0] = type;
      PFAL_FM_SYS_Vars.scBlendIdx = 19;
    });
    signal_task(rig);
    EXPECT_EQ(PFAL_FM_SYS_Vars.scBlendIdx, index) << int(type);
    EXPECT_EQ(in_dword(kDemod + 0x10), PF_CFG_Item(44)[8 + index] * 3u) << int(type);
  }
  EXPECT_EQ(rig.messages("ERROR on CFG_FM_BLEND_BLENDTYPE"), 1u);
  // Forced mono: the weight of the highest index, whatever the metrics.
  rig.on_core([] {
    PF_CFG_Item(44)[7] = 200;  // clamped to 49
    PF_CFG_Item(44)[8 + 49] = 0x55;
    FM_CTRL_SetReg(9, 0x08);
  });
  signal_task(rig);
  EXPECT_EQ(in_dword(kDemod + 0x10), 0x55u * 3);
  EXPECT_EQ(in_dword(kDemod + 0x1C) & 1, 1u);
}

// A ramp rate of -2 moves the soft-mute index one step every third run; a highest
// index past the table is clamped.
FW_TEST(FmSys, SoftMuteRampAndClamp) {
  Rig rig(chip);
  chip.fm().set_stations({station(98100, -60, 0)});
  receiver_on(rig);
  tune_khz(rig, 98100);
  rig.on_core([] {
    FM_CTRL_SetReg(9, 0x04);
    PF_CFG_Item(46)[5] = static_cast<uint8_t>(-2);
    PFAL_FM_SYS_Vars.scSmuteIdx = 8;
  });
  std::vector<int> got;
  for (int run = 0; run < 9; ++run) {
    signal_task(rig);
    got.push_back(PFAL_FM_SYS_Vars.scSmuteIdx);
  }
  EXPECT_EQ(got, (std::vector<int>{8, 8, 7, 7, 7, 6, 6, 6, 5}));
  EXPECT_EQ(in_dword(kDemod + 0x14), PF_CFG_Item(46)[9 + 5] * 2u);
  rig.on_core([] {
    PF_CFG_Item(46)[5] = 0;
    PF_CFG_Item(46)[6] = static_cast<uint8_t>(-128);  // every SINR above: the highest index
    PF_CFG_Item(46)[8] = 255;
    PF_CFG_Item(46)[9 + 49] = 0x77;
  });
  signal_task(rig);
  EXPECT_EQ(PFAL_FM_SYS_Vars.scSmuteIdx, 49);
  EXPECT_EQ(in_dword(kDemod + 0x14), 0x77u * 2);
}

// Tuning onto a stereo station raises the pilot source: the flag is set and, with
// RDS on, timer 12 starts (its expiry reaches the receive machine); losing the
// pilot before then stops it.
FW_TEST(FmSys, PilotInterruptSetsTheFlagAndTimer12) {
  Rig rig(chip);
  chip.fm().set_stations({station(98100, -60, 30)});
  receiver_on(rig);
  rig.on_core([] { FM_CtrlVars.ucRdsOn = 1; });
  tune_khz(rig, 98100);
  EXPECT_EQ(PFAL_FM_SYS_IsPilotPresent(), 1);
  rig.diag.pump();
  EXPECT_EQ(fm_test::Bytes(FM_RX_StateStats.last_event, FM_RX_StateStats.last_event + 3),
            (fm_test::Bytes{8, 12, 0}));
  tune_khz(rig, 95000);
  EXPECT_EQ(PFAL_FM_SYS_IsPilotPresent(), 0);
  // Gained and lost within the settle time: the timer never runs out.
  std::memset(FM_RX_StateStats.last_event, 0, 3);
  rig.on_core([] {
    PFAL_FM_CORE_Tune((98100 - 76000) / 50);
    PFAL_FM_CORE_Tune((95000 - 76000) / 50);
  });
  rig.diag.pump();
  EXPECT_EQ(PF_TMR_IsActive(12), 0);
  EXPECT_EQ(FM_RX_StateStats.last_event[1], 0);
}

// The injection-side check flips the side and retunes when the interference count
// falls into the configured table, but not below -101 dBm.
FW_TEST(FmSys, InjectionSideCheck) {
  Rig rig(chip);
  FmStation s = station(98100, -90, 30);
  s.interference = 0x68;  // inside item 39's first pair {0x65, 0x70}
  chip.fm().set_stations({s});
  receiver_on(rig);
  rig.on_core([] {
    FM_CtrlVars.ucRxHlsi = 0;
    PF_CFG_Item(38)[0] = 0;
    PFAL_FM_CORE_SetSide(1);
  });
  tune_khz(rig, 98100);
  auto changes = [&rig] { return rig.messages("RX_TUNING") + rig.messages("RX_AF_TUNING"); };
  size_t before = changes();
  rig.on_core([] { PFAL_FM_SYS_CheckInterference(); });
  EXPECT_EQ(changes(), before + 1);
  EXPECT_EQ(PFAL_FM_CORE_GetSide(), 2);
  rig.on_core([] { FM_RX_STATE_SetState(5); });
  s.level_dbm = -102;
  chip.fm().set_stations({s});
  rig.on_core([] { PFAL_FM_CORE_SetSide(1); });
  tune_khz(rig, 98100);
  rig.on_core([] { FM_CTRL_SetTunedChan(1); PFAL_FM_SYS_CheckInterference(); });
  EXPECT_EQ(changes(), before + 1);
  EXPECT_EQ(PFAL_FM_CORE_GetSide(), 1);
}

// The pair of item 39 the injection-side check compares with is chosen by item 38
// bytes 0 and 1: offsets 0, 2, then 4, 6 or 10, then 8, 12 or 14.
FW_TEST(FmSys, InjectionSideCheckPairByItem38) {
  Rig rig(chip);
  FmStation s = station(98100, -90, 30);
  s.interference = 0x68;
  chip.fm().set_stations({s});
  receiver_on(rig);
  tune_khz(rig, 98100);
  struct Case {
    uint8_t byte0, byte1, offset;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 2}, {2, 0, 4}, {2, 1, 6}, {2, 2, 10}, {3, 1, 8}, {3, 2, 12}, {3, 0, 14}};
  for (const Case& c : cases) {
    uint8_t side = 0;
    rig.on_core([&] {
      FM_CtrlVars.ucRxHlsi = 0;
      uint8_t* i38 = PF_CFG_Item(38);
      i38[0] = c.byte0, i38[1] = c.byte1, i38[4] = 0x81;  // table 39 only; switch even when switched
      ASSERT_GE(PF_CFG_ItemLength(39), 16u);
      uint8_t* t = PF_CFG_Item(39);
      std::memset(t, 0, 16);
      t[c.offset] = 0x60, t[c.offset + 1] = 0x70;
      PFAL_FM_CORE_SetSide(1);
      PFAL_FM_SYS_CheckInterference();
      side = PFAL_FM_CORE_GetSide();
    });
    EXPECT_EQ(side, 2) << int(c.byte0) << "/" << int(c.byte1);
    tune_khz(rig, 98100);  // after the retune, tuned again
  }
}

// The AF check averages over item 15 byte 15 samples; a count of 0 turns it off.
FW_TEST(FmSys, AfCheckAndItsZeroSampleCount) {
  Rig rig(chip);
  chip.fm().set_stations({station(98100, -100, 30)});
  receiver_on(rig);
  tune_khz(rig, 98100);
  rig.on_core([] {
    FM_CTRL_SetReg(11, 0x40);
    uint8_t* i13 = PF_CFG_Item(13);
    i13[4] = 0x01, i13[6] = 1;  // an AF list of a station with PI 0x0001
    uint8_t* i15 = PF_CFG_Item(CFG_FM_RDS_CONFIG);
    i15[15] = 2;
    i15[10] = 100, i15[11] = 0;
  });
  auto changes = [&rig] { return rig.messages("RX_TUNING") + rig.messages("RX_AF_TUNING"); };
  size_t before = changes();
  signal_task(rig);
  EXPECT_EQ(changes(), before);
  rig.on_core([] {
    FM_SetMode(FM_MODE_OFF);  // hold the machine: the AF jump is its own test
    PFAL_FM_SYS_Metrics m;
    PFAL_FM_SYS_GetMetrics(&m);
    PFAL_FM_SYS_SignalTask(&m);
    EXPECT_EQ(FM_RX_STATE_GetState(), 4);  // -100 dBm: 65 < 100
    FM_SetMode(FM_MODE_RX);
  });
  EXPECT_GE(changes(), before + 1);
  EXPECT_GE(rig.messages("AF Check: usRmssiLinear[65] CFG_FM_RDS_CONFIG_AFTHRESH[100]"), 1u);
  rig.on_core([] {
    FM_SetMode(FM_MODE_OFF);
    PF_CFG_Item(CFG_FM_RDS_CONFIG)[15] = 0;
    FM_RX_STATE_SetState(5);
  });
  size_t checks = rig.messages("AF Check:");
  rig.on_core([] { FM_SetMode(FM_MODE_RX); });
  for (int i = 0; i < 3; ++i) signal_task(rig);
  EXPECT_EQ(rig.messages("AF Check:"), checks);
}

// The decibel conversion against 10 log10 over the range the SINR uses.
TEST(FmSysDb, LinToDbTracksTenLog10) {
  for (uint32_t x : {1u, 2u, 10u, 100u, 6293u, 100000u, 1u << 20, 0xFFFFFFFFu}) {
    double want = 10 * std::log10(static_cast<double>(x));
    EXPECT_NEAR(FM_RX_STATE_SEARCHING_LinToDb(x), want, 0.7) << x;
  }
  EXPECT_EQ(FM_RX_STATE_SEARCHING_LinToDb(0), 0u);
}

// The signal task copies the demodulator's stereo bit (word +0x20 bit 0) into
// register 5 bit 6.
FW_TEST(FmSys, SignalTaskStereoBit) {
  Rig rig(chip);
  chip.fm().set_stations({station(98100, -60, 0)});
  receiver_on(rig);
  tune_khz(rig, 98100);
  for (uint32_t bit : {1u, 0u, 1u}) {
    out_dword(kDemod + 0x20, (in_dword(kDemod + 0x20) & ~1u) | bit);
    rig.on_core([] {
      PFAL_FM_SYS_Metrics m{};
      PFAL_FM_SYS_GetMetrics(&m);
      PFAL_FM_SYS_SignalTask(&m);
    });
    EXPECT_EQ((FM_CTRL_GetReg(5) & 0x40) != 0, bit == 1) << bit;
  }
}

// Without the immediate indicator (item 43 byte 11 bit 0 clear) the stereo status
// changes only after three runs the same way: three runs with a pilot report
// stereo once, three without it report mono once; register 30 follows every run.
FW_TEST(FmSys, StereoIndicatorNeedsThreeRunsEachWay) {
  Rig rig(chip);
  chip.fm().set_stations({station(98100, -60, 30)});
  receiver_on(rig);
  tune_khz(rig, 98100);
  rig.on_core([] {
    FM_CTRL_SetReg(9, 0);  // no blend, no automatic mono
    PF_CFG_Item(43)[11] &= 0xFE;
    PF_CFG_Item(CFG_FM_EVENT_MASKS)[0] |= 0x80;
    PFAL_FM_SYS_Vars.stereo_debounce = 0;
    PFAL_FM_SYS_Vars.last_flags = 0;
  });
  rig.read();
  auto runs = [&](uint32_t pilot_status, int n) {
    std::vector<int> reported;  // per run: the stereo status sent, or -1
    for (int i = 0; i < n; ++i) {
      rig.on_core([pilot_status] { PFAL_FM_SYS_PilotIrq(pilot_status); });
      signal_task(rig);
      rig.settle();
      int got = -1;
      for (const fm_test::Bytes& p : rig.read())
        if (p[0] == 0x03) got = p[2];
      reported.push_back(got);
      EXPECT_EQ(FM_CTRL_GetReg(30) & PFAL_FM_QF_STEREO, pilot_status & 1u << 11 ? 1 : 0) << i;
    }
    return reported;
  };
  const uint32_t gain = 1u << 11, loss = 1u << 12;
  EXPECT_EQ(runs(gain, 1), (std::vector<int>{-1}));                      // one step up
  EXPECT_EQ(runs(loss, 1), (std::vector<int>{-1}));                      // and down again
  EXPECT_EQ(runs(gain, 4), (std::vector<int>{-1, -1, 1, -1}));           // the count stops at 3
  EXPECT_EQ(runs(loss, 6), (std::vector<int>{-1, -1, 0, -1, -1, -1}));   // and at 0
  EXPECT_EQ(runs(gain, 3), (std::vector<int>{-1, -1, 1}));
  // Only bit 7 of the event mask asks for the event.
  rig.on_core([] { PF_CFG_Item(CFG_FM_EVENT_MASKS)[0] = 0x7F; });
  EXPECT_EQ(runs(loss, 3), (std::vector<int>{-1, -1, -1}));
}
