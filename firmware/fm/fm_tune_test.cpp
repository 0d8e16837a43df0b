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

// The front-end tables as shipped, read back segment by segment through item 62:
// receive table first (selector bit 7 clear), then the transmit table.
FW_TEST(FmTune, ShippedFrontEndTables) {
  Rig rig(chip);
  const uint8_t rx[161] = {
      96, 95, 94, 94, 93, 92, 92, 91, 90, 90, 89, 88, 88, 87, 87, 86, 85, 85, 84, 83, 83, 82, 82, 81, 80, 80, 79,
      78, 78, 77, 77, 76, 76, 75, 74, 74, 73, 73, 72, 71, 71, 70, 70, 69, 69, 68, 68, 67, 66, 66, 65, 65, 64, 64,
      63, 63, 62, 62, 61, 61, 60, 60, 59, 59, 58, 58, 57, 57, 56, 56, 55, 55, 54, 54, 53, 53, 52, 52, 51, 51, 50,
      50, 49, 49, 48, 48, 48, 47, 47, 46, 46, 45, 45, 44, 44, 43, 43, 43, 42, 42, 41, 41, 40, 40, 40, 39, 39, 38,
      38, 37, 37, 37, 36, 36, 35, 35, 35, 34, 34, 33, 33, 33, 32, 32, 31, 31, 31, 30, 30, 29, 29, 29, 28, 28, 28,
      27, 27, 26, 26, 26, 25, 25, 25, 24, 24, 24, 23, 23, 22, 22, 22, 21, 21, 21, 20, 20, 20, 19, 19, 19, 18};
  const uint8_t tx[161] = {
      150, 150, 149, 149, 149, 149, 148, 148, 148, 147, 147, 147, 146, 146, 146, 146, 145, 145, 145, 144, 144,
      144, 144, 143, 143, 143, 142, 142, 142, 142, 141, 141, 141, 140, 140, 140, 140, 139, 139, 139, 138, 138,
      138, 137, 137, 137, 137, 136, 136, 136, 135, 135, 135, 135, 134, 134, 134, 134, 133, 133, 133, 132, 132,
      132, 132, 131, 131, 131, 130, 130, 130, 130, 129, 129, 129, 128, 128, 128, 128, 127, 127, 127, 126, 126,
      126, 126, 125, 125, 125, 124, 124, 124, 124, 123, 123, 123, 123, 122, 122, 122, 121, 121, 121, 121, 120,
      120, 120, 119, 119, 119, 119, 118, 118, 118, 118, 117, 117, 117, 116, 116, 116, 116, 115, 115, 115, 115,
      114, 114, 114, 113, 113, 113, 113, 112, 112, 112, 112, 111, 111, 111, 110, 110, 110, 110, 109, 109, 109,
      109, 108, 108, 108, 107, 107, 107, 107, 106, 106, 106, 106, 105, 105};
  rig.on_core([&] {
    for (uint8_t table : {0x00, 0x80}) {
      const uint8_t* want = table ? tx : rx;
      for (uint8_t s = 0; s <= 10; ++s) {
        uint8_t buf[16] = {};
        FM_CTRL_GetItem(62, 16, buf, 1, static_cast<uint8_t>(table | s));
        const uint32_t n = s == 10 ? 11 : 15;
        for (uint32_t i = 0; i < n; ++i)
          EXPECT_EQ(buf[1 + i], want[15 * s + i]) << (table ? "transmit" : "receive") << " byte " << 15 * s + i;
      }
    }
  });
}

// Every entry of the built-in rotation tables on side 1 with no host entries.
// Neighbourhood entries that share their channel with an exact entry are reached
// one channel off (r = rotation + 50 below the channel, - 50 above it).
FW_TEST(FmTune, BuiltInRotationEntries) {
  Rig rig(chip);
  const std::pair<uint16_t, int> cases[] = {
      // The exact table.
      {19, 150}, {64, 100}, {103, 150}, {128, 100}, {135, 150}, {147, 150}, {184, 100}, {243, 150},
      {248, 167}, {249, 117}, {250, 67}, {251, 17}, {265, 50}, {325, 50}, {352, 100}, {448, 100},
      {455, 150}, {457, 50}, {512, 100}, {531, 150}, {567, 150}, {608, 100}, {622, 200}, {632, 100},
      // The neighbourhood table at its channels.
      {16, 100}, {80, 20}, {83, 150}, {93, 90}, {112, 100}, {170, 80}, {208, 100}, {242, 80}, {247, 70},
      {256, 100}, {304, 100}, {324, 60}, {336, 100}, {400, 100}, {405, 50}, {472, 100}, {477, 90},
      {480, 180}, {496, 100}, {554, 80}, {560, 20}, {563, 150}, {592, 100}, {631, 70}, {640, 100},
      // ... and next to the channels the exact table takes.
      {127, 70}, {252, 60}, {511, 70}, {607, 150}, {621, 90},
      // Channels no entry reaches.
      {40, -1}, {500, -1}, {129, -1},
  };
  for (const auto& [raw, rotation] : cases) {
    uint32_t w = 0;
    rig.on_core([&, raw = raw] {
      raw_channels();
      whole_band_range(-1);
      std::memset(PF_CFG_Item(50), 0, PF_CFG_ItemLength(50));
      PFAL_FM_CORE_SetSide(1);
      PFAL_FM_CORE_SetRotation(raw);
      w = in_dword(kRotationWord);
    });
    if (rotation < 0) {
      EXPECT_EQ(w & 1u << 4, 0u) << raw;
    } else {
      EXPECT_TRUE(w & 1u << 4) << raw;
      EXPECT_EQ(rotation_of(w), static_cast<uint32_t>(rotation)) << raw;
    }
  }
  // Byte 120 of item 50 leaves only the host's entries.
  uint32_t w = 0;
  rig.on_core([&] {
    PF_CFG_Item(50)[120] = 1;
    PFAL_FM_CORE_SetRotation(19);
    w = in_dword(kRotationWord);
  });
  EXPECT_EQ(w & 1u << 4, 0u);
}

// Each side's 24 offset registers take the configuration bytes in the register
// order; any other side programs nothing.
FW_TEST(FmTune, SideOffsetRegisterOrder) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  const uint16_t regs[24] = {0x311, 0x310, 0x30F, 0x314, 0x313, 0x312, 0x317, 0x316, 0x315, 0x31A, 0x319, 0x318,
                             0x31D, 0x31C, 0x31B, 0x320, 0x31F, 0x31E, 0x323, 0x322, 0x321, 0x326, 0x325, 0x324};
  for (uint8_t side : {1, 2}) {
    for (bool dcc : {false, true}) {
      rig.on_core([&] {
        uint8_t* i33 = PF_CFG_Item(33);
        uint8_t* i34 = PF_CFG_Item(34);
        uint8_t* i35 = PF_CFG_Item(35);
        for (uint8_t i = 0; i < 16; ++i) {
          i33[i] = static_cast<uint8_t>(0x10 + i);
          i34[i] = static_cast<uint8_t>(0x40 + i);
          i35[i] = static_cast<uint8_t>(0x70 + i);
        }
        uint8_t* i21 = PF_CFG_Item(CFG_FM_RX_CONFIG);
        i21[14] = static_cast<uint8_t>(dcc ? i21[14] | 0x04 : i21[14] & ~0x04);
        PFAL_FM_CORE_SetSide(side);
        PFAL_FM_CORE_LoadSideOffsets();
      });
      for (uint32_t i = 0; i < 24; ++i) {
        uint8_t want = side == 1 ? static_cast<uint8_t>(i < 16 ? 0x10 + i : 0x40 + i - 16)
                                 : static_cast<uint8_t>(i < 8 ? 0x48 + i : 0x70 + i - 8);
        EXPECT_EQ(fm.reg(regs[i]), want) << "side " << int(side) << " register " << std::hex << regs[i];
      }
      EXPECT_EQ(fm.reg(0x35B), side == 1 ? 0 : 1);
      EXPECT_EQ((fm.reg(0x103) & 0x04) != 0, side == 1) << int(side);
      EXPECT_EQ((fm.reg(0x304) & 0x04) != 0, side == 1 ? dcc : !dcc) << int(side) << dcc;
    }
  }
  for (uint16_t r : regs) fm.set_reg(r, 0xEE);
  rig.on_core([] {
    PFAL_FM_CORE_SetSide(0);
    PFAL_FM_CORE_LoadSideOffsets();
  });
  for (uint16_t r : regs) EXPECT_EQ(fm.reg(r), 0xEE) << std::hex << r;
}

// A range's edges carry their bits 8-9 in its control register: bits 4-5 for the
// low edge, 6-7 for the high one. Range 1 here covers raw 261-522 with kind 3.
FW_TEST(FmTune, RangeEdgesAboveOneByte) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  const std::pair<uint16_t, bool> cases[] = {{260, false}, {261, true}, {400, true}, {522, true}, {523, false}};
  for (const auto& [raw, inside] : cases) {
    uint8_t side = 0;
    rig.on_core([&, raw = raw] {
      raw_channels();
      whole_band_range(-1);
      FM_CTRL_SetReg(51, static_cast<uint8_t>(2u << 6 | 1u << 4 | 3u << 1 | 1));
      FM_CTRL_SetReg(52, 0x05);
      FM_CTRL_SetReg(53, 0x0A);
      PFAL_FM_CORE_SetSide(1);
      PFAL_FM_CORE_Tune(raw);
      side = PFAL_FM_CORE_GetSide();
    });
    EXPECT_EQ(fm.reg(0x372), inside ? 1 : 0) << raw;
    EXPECT_EQ(side, inside ? 2 : 1) << raw;
    EXPECT_EQ((fm.reg(0x120) & 0x02) != 0, inside) << raw;
    EXPECT_NEAR(fm.lo_khz(), 76000 + 50 * raw + (inside ? 280 : -100), 0.001) << raw;
  }
}

// The filter codes of item 32 for each mode, the transmit front end from its table
// or item 60, and the second front-end code from item 60 byte 3 unless 0x13F bit 4
// holds it.
FW_TEST(FmTune, FilterAndFrontEndCodes) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  rig.on_core([] {
    uint8_t* c = PF_CFG_Item(32);
    c[16] = 0x11, c[17] = 0x0C, c[18] = 0x0D, c[19] = 0x0A, c[20] = 0x06, c[21] = 0x05, c[22] = 0x1B, c[23] = 0x17;
    FM_SetMode(FM_MODE_RX);
    PFAL_FM_ApplyFilterCodes();
  });
  EXPECT_EQ(fm.reg(0x173), (0x11 << 3 | 5) & 0xFF);
  EXPECT_EQ(fm.reg(0x174), (0xB << 1 | 2 << 5) + 0x81);
  rig.on_core([] {
    FM_SetMode(FM_MODE_TX);
    PFAL_FM_ApplyFilterCodes();
  });
  EXPECT_EQ(fm.reg(0x173), 0x0C << 3 | 2);
  EXPECT_EQ(fm.reg(0x174), 0x7 << 1 | 1 << 5);

  rig.on_core([] {
    uint8_t* i60 = PF_CFG_Item(60);
    i60[13] |= 1;
    i60[14] = 0x33;
    PFAL_FM_CORE_SetTxFrontEnd(41 * 4);
  });
  EXPECT_EQ(fm.reg(0x13C), 138);  // transmit table entry 41
  rig.on_core([] {
    PF_CFG_Item(60)[13] &= ~1;
    PFAL_FM_CORE_SetTxFrontEnd(41 * 4);
  });
  EXPECT_EQ(fm.reg(0x13C), 0x33);

  // Nominal calibration (ratios 1): 0x13E low five bits := item 60 byte 3.
  fm.set_reg(0x13F, 0x00);
  fm.set_reg(0x13E, 0xE0);
  rig.on_core([] {
    uint8_t* i32 = PF_CFG_Item(32);
    uint8_t* i37 = PF_CFG_Item(37);
    std::memset(i37, 0, 8);
    i32[0] = i32[1] = i32[2] = i32[3] = 0;
    PF_CFG_Item(60)[3] = 0x2B;
    PFAL_FM_CORE_SetFrontEnd(0);
  });
  EXPECT_EQ(fm.reg(0x13E), 0xE0 | (0x2B & 0x1F));
  fm.set_reg(0x13F, 0x10);
  fm.set_reg(0x13E, 0x05);
  rig.on_core([] { PFAL_FM_CORE_SetFrontEnd(0); });
  EXPECT_EQ(fm.reg(0x13E), 0x05);
}

// The mode's front-end set-up at the end of a tune: bits of 0x103 and 0x17E, the
// antenna bits of 0x146 from the range flags, the oscillator restart on 0x16C and
// 0x307 back at 0x01 outside a search.
FW_TEST(FmTune, ModeRegistersOfATune) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  struct Case {
    uint8_t mode;
    uint8_t flag48, flag51;  // range flags (control bit 3 of ranges 0 and 1)
    uint8_t r103, r17e, r146;
  };
  const Case cases[] = {
      {FM_MODE_RX, 0, 0, 0xE3, 0x60, 0x15},
      {FM_MODE_RX, 1, 1, 0xE3, 0x60, 0x55},
      {FM_MODE_RX, 0, 1, 0xE3, 0x60, 0x95},
      {FM_MODE_TX, 0, 0, 0xD1, 0x00, 0x15},
  };
  for (const Case& c : cases) {
    fm.set_reg(0x103, 0x41);
    fm.set_reg(0x17E, 0xFF);
    fm.set_reg(0x146, 0xD5);
    fm.set_reg(0x307, 0x00);
    rig.on_core([&] {
      raw_channels(c.mode);
      whole_band_range(-1);
      FM_CTRL_SetRange0Flag(c.flag48);
      FM_CTRL_SetRange1Flag(c.flag51);
      PFAL_FM_CORE_SetSide(2);
      PFAL_FM_CORE_Tune(100);
      FM_SetMode(FM_MODE_RX);
    });
    EXPECT_EQ(fm.reg(0x103), c.r103) << int(c.mode) << int(c.flag48) << int(c.flag51);
    EXPECT_EQ(fm.reg(0x17E), c.r17e) << int(c.mode);
    EXPECT_EQ(fm.reg(0x146), c.r146) << int(c.flag48) << int(c.flag51);
    EXPECT_EQ(fm.reg(0x16C), 0x21);
    EXPECT_EQ(fm.reg(0x307), 0x01);
  }
}

// The periodic oscillator check restarts the oscillator only when 0x16C reports
// bit 3 or 4: the calibration pulse on 0x158 inside bit 5 of 0x16B, then 0x16C
// := 0x24 and 0x21.
FW_TEST(FmTune, PeriodicOscillatorCheck) {
  Rig rig(chip);
  FmChip& fm = chip.fm();
  using Step = FmChip::BusStep;
  for (uint8_t status : {0x00, 0x08, 0x10, 0x27}) {
    fm.set_reg(0x16C, status);
    fm.set_reg(0x16B, 0x10);  // done
    fm.clear_bus_log();
    rig.on_core([] { PFAL_FM_CORE_PeriodicVcoCheck(); });
    std::vector<Step> w;
    for (const Step& s : fm.bus_log())
      if (s.write && s.address >= 0x158 && s.address <= 0x16C) w.push_back(s);
    const bool restart = status & 0x18;
    const std::vector<Step> want =
        restart ? std::vector<Step>{{true, 0x16B, 0x30}, {true, 0x158, 0x80}, {true, 0x158, 0x00},
                                    {true, 0x16B, 0x10}, {true, 0x16C, 0x24}, {true, 0x16C, 0x21}}
                : std::vector<Step>{};
    ASSERT_EQ(w.size(), want.size()) << std::hex << int(status);
    EXPECT_TRUE(w == want) << std::hex << int(status);
  }
}
