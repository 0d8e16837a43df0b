// Tuning against the simulated FM block: the model decodes the synthesizer word,
// the injection side and the intermediate frequency from the registers alone, so
// a wrong tune listens on the wrong frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "fm_ctrl.h"
#include "fm_state_queue.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "pf_cfg.h"
#include "pfal_fm_core.h"
#include "pfal_fm_tune.h"

using fm_test::Rig;
using sim::FmChip;

namespace {

constexpr uint32_t kRotationWord = PFAL_FM_ROTATION_BASE + 0x14;
constexpr uint32_t kDcOffsetWord = PFAL_FM_ROTATION_BASE + 0x20;

// Channels counted from 76 MHz (no custom band, band start bit set) and the
// receiver on with the side chosen by hand.
void raw_channels(uint8_t mode = FM_MODE_RX) {
  std::memset(PF_CFG_Item(CFG_FM_BAND), 0, 4);
  FM_CTRL_SetReg(3, static_cast<uint8_t>(FM_CTRL_GetReg(3) | 0x04));
  FM_CtrlVars.ucRxHlsi = 1;
  FM_SetMode(mode);
}

// Range 0 over the whole band with the given kind (or no range for kind -1).
void whole_band_range(int kind) {
  for (uint32_t r = 48; r < 63; ++r) FM_CTRL_SetReg(r, 0);
  if (kind < 0) return;
  FM_CTRL_SetReg(48, static_cast<uint8_t>(2u << 6 | static_cast<uint32_t>(kind) << 1 | 1));
  FM_CTRL_SetReg(50, 0x80);  // high edge 640
}

uint32_t rotation_of(uint32_t word) { return word >> 7 & 0xFF; }

}  // namespace

// Every raw channel, both synthesizer paths, each injection side and each range
// kind: the receiver listens on the channel's frequency.
FW_TEST(FmTune, EveryChannelIsHeardOnItsFrequency) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  struct Setup {
    int kind;
    uint8_t side;
  };
  const Setup setups[] = {{-1, 1}, {-1, 2}, {1, 1}, {2, 2}, {3, 1}};
  for (uint32_t crystal : {1u, 3u}) {
    fm.set_crystal_code(crystal);
    for (const Setup& s : setups) {
      double worst = 0;
      uint32_t worst_raw = 0;
      rig.on_core([&] {
        raw_channels();
        whole_band_range(s.kind);
        PFAL_FM_CORE_SetSide(s.side);
        for (uint16_t raw = 0; raw <= 640; ++raw) {
          PFAL_FM_CORE_Tune(raw);
          double err = std::fabs(fm.listened_khz() - (76000.0 + 50.0 * raw));
          if (err > worst) worst = err, worst_raw = raw;
        }
      });
      EXPECT_LT(worst, 0.001) << "crystal " << crystal << " kind " << s.kind << " side " << int(s.side)
                              << " worst at raw " << worst_raw;
    }
  }
}

// The divider band changes at LO 950 and 2171; the model reads back the word the
// synthesizer computes at each edge, on both paths. LO 3600 lies past the band's
// top, where the fixed-point products no longer fit 32 bits.
FW_TEST(FmTune, DividerBandsAtTheirEdges) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  const std::pair<int16_t, uint8_t> cases[] = {{949, 2}, {950, 1}, {2170, 1}, {2171, 0}, {3600, 0}};
  for (uint32_t crystal : {1u, 3u}) {
    fm.set_crystal_code(crystal);
    for (const auto& [lo, band] : cases) {
      PFAL_FM_SynthWord w{};
      rig.on_core([&] {
        FM_SetMode(FM_MODE_RX);
        if (crystal == 3) PFAL_FM_CORE_CalcSynth48(&w, lo);
        else PFAL_FM_CORE_CalcSynth(&w, lo);
      });
      EXPECT_EQ(w.band, band) << lo;
      EXPECT_EQ(PFAL_FM_BandFactor(band), band == 2 ? 36u : band == 1 ? 32u : 28u);
      fm.set_reg(0x155, w.band);
      fm.set_reg(0x151, static_cast<uint8_t>(w.fraction));
      fm.set_reg(0x152, static_cast<uint8_t>(w.fraction >> 8));
      fm.set_reg(0x153, static_cast<uint8_t>(w.fraction >> 16));
      fm.set_reg(0x154, static_cast<uint8_t>((w.low & 7) | w.high << 3));
      EXPECT_NEAR(fm.lo_khz(), 10.0 * lo + 76000, 0.001) << "crystal " << crystal << " LO " << lo;
    }
  }
}

// Transmit mode: a fraction of exactly 0.25 or 0.75 keeps N and sets bit 3 of
// 0x15A; others take the half step off and leave it clear. The LO is heard
// unchanged either way.
FW_TEST(FmTune, TransmitHalfStepRule) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  fm.set_crystal_code(3);
  struct Case {
    uint16_t raw;  // LO = 5 x raw in transmit mode
    bool bit3;
  };
  // N = f x 36 / 24000: raw 30 gives 116.25, raw 10 114.75, raw 0 114.0, raw 20 115.5.
  const Case cases[] = {{30, true}, {10, true}, {0, false}, {20, true}};
  for (const Case& c : cases) {
    rig.on_core([&] {
      raw_channels(FM_MODE_TX);
      PFAL_FM_CORE_Tune(c.raw);
    });
    EXPECT_EQ((fm.reg(0x15A) & 0x08) != 0, c.bit3) << c.raw;
    EXPECT_NEAR(fm.lo_khz(), 76000.0 + 50.0 * c.raw, 0.001) << c.raw;
  }
}

// Automatic injection side: 76700 kHz is a spur frequency that asks for side 2.
FW_TEST(FmTune, SpurFrequencyChoosesTheSide) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  rig.on_core([] {
    raw_channels();
    whole_band_range(-1);
    FM_CtrlVars.ucRxHlsi = 0;
    PFAL_FM_CORE_SetSide(1);
    PFAL_FM_CORE_Tune(14);  // 76700 kHz
    EXPECT_EQ(PFAL_FM_CORE_GetSide(), 2);
  });
  EXPECT_NEAR(fm.lo_khz(), 76700 + 100, 0.001);  // LO = 5 x 14 + 10
  EXPECT_EQ(fm.reg(0x35B), 1);
  EXPECT_NEAR(fm.listened_khz(), 76700, 0.001);
  // The offsets of side 2 are items 34 bytes 8-15 and 35, in the register order.
  rig.on_core([] {
    EXPECT_EQ(PFAL_FM_CORE_GetSide(), 2);
    PF_CFG_Item(34)[8] = 0x5A;
    PF_CFG_Item(35)[15] = 0xA5;
    PFAL_FM_CORE_LoadSideOffsets();
  });
  EXPECT_EQ(fm.reg(0x311), 0x5A);
  EXPECT_EQ(fm.reg(0x324), 0xA5);
  // The other spur rows, each from the opposite side: 76900 -> 1, 95900 -> 2, 96100 -> 1.
  struct Row {
    uint16_t raw;
    uint8_t from, side;
  } rows[] = {{18, 2, 1}, {398, 1, 2}, {402, 2, 1}};
  for (const Row& r : rows) {
    uint8_t side = 0;
    rig.on_core([&] {
      PFAL_FM_CORE_SetSide(r.from);
      PFAL_FM_CORE_Tune(r.raw);
      side = PFAL_FM_CORE_GetSide();
    });
    EXPECT_EQ(side, r.side) << r.raw;
    EXPECT_NEAR(fm.lo_khz(), 76000 + 50 * r.raw + (r.side == 2 ? 100 : -100), 0.001) << r.raw;
  }
}

// Rotation from the built-in neighbourhood table, mirrored on side 2, and from a
// host entry; the DC offset follows the rotation.
FW_TEST(FmTune, RotationTables) {
  Rig rig(chip);
  struct Case {
    uint16_t raw;
    uint8_t side;
    bool host_entry;  // item 50 entry 0 = {raw, valid, 50}
    uint32_t rotation;
  };
  const Case cases[] = {
      {16, 1, false, 100}, {18, 1, false, 0}, {14, 1, false, 200}, {19, 1, false, 150},  // 19: exact table
      {16, 2, false, 100}, {18, 2, false, 200}, {300, 2, true, 150}, {300, 1, true, 50},
  };
  for (const Case& c : cases) {
    rig.on_core([&] {
      raw_channels();
      whole_band_range(-1);
      uint8_t* i50 = PF_CFG_Item(50);
      std::memset(i50, 0, 4);
      if (c.host_entry) {
        i50[0] = static_cast<uint8_t>(c.raw);
        i50[1] = static_cast<uint8_t>(c.raw >> 8);
        i50[2] = 1;
        i50[3] = 50;
      }
      PFAL_FM_CORE_SetSide(c.side);
      PFAL_FM_CORE_Tune(c.raw);
    });
    uint32_t w = in_dword(kRotationWord);
    EXPECT_EQ(rotation_of(w), c.rotation) << c.raw << "/" << int(c.side);
    EXPECT_TRUE(w & 1u << 4) << c.raw;
    int16_t offset = static_cast<int16_t>((100 - static_cast<int32_t>(c.rotation)) * 429 / 4);
    EXPECT_EQ(in_dword(kDcOffsetWord), static_cast<uint16_t>(offset)) << c.raw;
  }
  // A channel no table holds: no rotation, offset 100 x 429 / 4.
  rig.on_core([] {
    PFAL_FM_CORE_SetSide(1);
    PFAL_FM_CORE_Tune(500);
  });
  EXPECT_EQ(in_dword(kRotationWord) & (0xFFu << 7 | 1u << 4), 0u);
  EXPECT_EQ(in_dword(kDcOffsetWord), 10725u);
  EXPECT_EQ(rig.messages("usFreq: 0x1F4, ucRotation: 0x0, sDmodDcOffset: 0x29E5"), 1u);
}

// The oscillator gain code after a tune equals the formula applied to the model's
// counters; an oscillator that never reports done is waited for 255 reads.
FW_TEST(FmTune, OscillatorGainCodeFromTheCounters) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  auto expected = [&](double lo, uint32_t crystal) {
    float f = static_cast<float>(lo) * 0.01f + 76.0f;
    uint16_t c = fm.vco_count();
    uint32_t m = lo < 950 ? 36 : lo < 2171 ? 32 : 28;
    float ref = crystal == 3 ? 24.0f : 19.2f;
    float a = 240.0f / ref;
    double b = (4096.0 / ref) * 17.6 / 16;
    double p = static_cast<float>(a * b / c * (m * f));
    double t = (p / 3126.72 - 3.125) / 3.125;
    long code = std::lround(std::floor(t + 0.5));
    return static_cast<uint8_t>((code < 0 ? 0 : code > 63 ? 63 : code) * 4 + 1);
  };
  uint32_t distinct = 0;
  uint8_t last = 0;
  for (uint32_t crystal : {1u, 3u}) {
    fm.set_crystal_code(crystal);
    for (uint16_t raw : {0, 180, 190, 420, 440, 640}) {
      rig.on_core([&] {
        raw_channels();
        whole_band_range(-1);
        PFAL_FM_CORE_SetSide(2);
        PFAL_FM_CORE_Tune(raw);
      });
      EXPECT_EQ(fm.reg(0x176), expected(5.0 * raw + 10, crystal)) << crystal << "/" << raw;
      distinct += fm.reg(0x176) != last;
      last = fm.reg(0x176);
    }
  }
  EXPECT_GE(distinct, 4u);  // the code follows the band, not a constant
  fm.set_vco_stuck(true);
  fm.clear_bus_log();
  rig.on_core([] { EXPECT_EQ(PFAL_FM_CORE_WaitVcoDone(), 0); });
  size_t reads = 0;
  for (const FmChip::BusStep& s : fm.bus_log()) reads += !s.write && s.address == 0x16B;
  EXPECT_EQ(reads, 255u);
}

// Tunes into a range of kind 1-3 clear item 22 byte 9 (the interference check)
// and a kind-0 tune gives it back, also after two such tunes in a row.
FW_TEST(FmTune, InterferenceCheckByteRestoredAfterRangeTunes) {
  Rig rig(chip);
  rig.on_core([] {
    raw_channels();
    uint8_t* i22 = PF_CFG_Item(CFG_FM_RX_TIMING);
    const uint8_t original = i22[9];
    ASSERT_NE(original, 0);
    whole_band_range(2);
    PFAL_FM_CORE_Tune(100);
    EXPECT_EQ(i22[9], 0);
    PFAL_FM_CORE_Tune(120);
    EXPECT_EQ(i22[9], 0);
    whole_band_range(-1);
    PFAL_FM_CORE_Tune(140);
    EXPECT_EQ(i22[9], original);
  });
  EXPECT_EQ(chip.fm().reg(0x372), 0);
}

// The front-end code scales the receive table by the process ratios of the
// calibration; a nominal of 0 counts as ratio 1.
FW_TEST(FmTune, FrontEndCodesFromTheTableAndTheCalibration) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  struct Case {
    uint16_t raw;
    uint16_t m0, n0;
    uint8_t code;
  };
  const Case cases[] = {
      {0, 237, 237, 96}, {640, 237, 237, 18}, {3, 237, 237, 96}, {4, 237, 237, 95},
      {0, 474, 237, 48}, {640, 100, 0, 18}, {0, 316, 237, 72},
  };
  for (const Case& c : cases) {
    rig.on_core([&] {
      raw_channels();
      uint8_t* i32 = PF_CFG_Item(32);
      uint8_t* i37 = PF_CFG_Item(37);
      i32[0] = static_cast<uint8_t>(c.m0), i32[1] = static_cast<uint8_t>(c.m0 >> 8);
      i37[0] = static_cast<uint8_t>(c.n0), i37[1] = static_cast<uint8_t>(c.n0 >> 8);
      PFAL_FM_CORE_Tune(c.raw);
    });
    EXPECT_EQ(fm.reg(0x13D) & 0x7F, c.code) << c.raw << " " << c.m0 << "/" << c.n0;
  }
}

// Item 62 moves 15-byte segments of either table; the last segment has 11 bytes
// and a segment past it moves nothing.
FW_TEST(FmTune, TableSegmentsThroughItem62) {
  Rig rig(chip);
  rig.on_core([] {
    uint8_t buf[16] = {};
    FM_CTRL_GetItem(62, 16, buf, 1, 10);
    EXPECT_EQ(buf[1], 22);   // receive table byte 150
    EXPECT_EQ(buf[11], 18);  // byte 160
    EXPECT_EQ(buf[12], 0);   // nothing past the table
    FM_CTRL_GetItem(62, 16, buf, 1, 0x80);
    EXPECT_EQ(buf[1], 150);  // transmit table byte 0
    uint8_t write[16];
    std::memset(write, 0x77, sizeof write);
    write[0] = 0x8A;  // transmit, segment 10
    FM_CTRL_SetItem(62, 16, write);
    EXPECT_EQ(PFAL_FM_FreqTable[PFAL_FM_FREQ_TABLE_LEN + 150], 0x77);
    EXPECT_EQ(PFAL_FM_FreqTable[PFAL_FM_FREQ_TABLE_LEN + 160], 0x77);
    uint8_t before[sizeof PFAL_FM_FreqTable];
    std::memcpy(before, PFAL_FM_FreqTable, sizeof before);
    write[0] = 11;
    FM_CTRL_SetItem(62, 16, write);
    EXPECT_EQ(std::memcmp(before, PFAL_FM_FreqTable, sizeof before), 0);
  });
}
