/*
 * Tests the noise configuration from creation to release, its byte form, and the operations on its
 * values. Most tests build a configuration through a small owning fixture, fill its curves with a
 * predictable pattern, run one operation and check both what changed and what had to stay. The
 * creation test instead uses memory pools of limited size, to reach failures partway through.
 * Trimming and filling work on plain byte lists and are checked against short tables of inputs and
 * results.
 */
#include "vsd_noisecfg.h"

#include <gtest/gtest.h>

#include <vector>

#include "rt31_mem.h"

namespace {

// Owns one created configuration and releases it on scope exit, also when an ASSERT leaves the
// test early. It must not be copied: both objects would then release the same buffers.
struct Config {
  ImgNoiseConfig cfg{};
  Config() { EXPECT_EQ(vsdCreateImgNoiseConfig(nullptr, &cfg), VSD_OK); }
  ~Config() { vsdReleaseImgNoiseConfig(nullptr, &cfg); }
  uint8_t* values(int c, int k) { return cfg.channels[c].curves[k].values; }
  // Fills all 256 bytes of all twelve curves whatever the current counts are, so curves outside
  // the counts can be checked too. The remainder modulo 250 keeps 255, the mark for a missing
  // value, out of the pattern.
  void FillPattern(uint32_t seed) {
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 256; ++i)
          values(c, k)[i] = static_cast<uint8_t>((seed + 31 * c + 7 * k + i * 13) % 250);
  }
};

TEST(VsdNoiseConfig, CreatedConfigurationHoldsThreeChannelsOfFourCurves) {
  Config a;
  ASSERT_EQ(a.cfg.channelCount, 3u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(a.cfg.channels[c].curveCount, 4);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(a.cfg.channels[c].curves[k].bits, 8u);
      EXPECT_EQ(a.cfg.channels[c].curves[k].level, static_cast<uint32_t>(k));
    }
  }
}

TEST(VsdNoiseConfig, FailedCreationReportsNoMemoryAndReleasesCleanly) {
  // Static pools of growing size fail the creation at every allocation in turn.
  std::vector<uint8_t> buffer(8192);
  int failures = 0;
  for (uint32_t size = 256; size <= 8192; size += 128) {
    // The pool uses the first size bytes of the buffer. The values alone need 12 * 256 = 3072
    // bytes, so the smaller pools must fail, at different points of the creation.
    MMemMgr mem = MMemMgrCreate(buffer.data(), size);
    ASSERT_NE(mem, nullptr);
    ImgNoiseConfig cfg{};
    const int32_t r = vsdCreateImgNoiseConfig(mem, &cfg);
    if (r != VSD_OK) {
      EXPECT_EQ(r, VSD_ERR_NO_MEMORY);
      ++failures;
    }
    vsdReleaseImgNoiseConfig(mem, &cfg);
    EXPECT_EQ(cfg.channels, nullptr);
    // Everything went back: the whole configuration fits once more.
    ImgNoiseConfig again{};
    // Repeating the creation with the same outcome shows that release returned the memory even
    // after a partial creation.
    EXPECT_EQ(vsdCreateImgNoiseConfig(mem, &again), r);
    vsdReleaseImgNoiseConfig(mem, &again);
    MMemMgrDestroy(mem);
  }
  EXPECT_GT(failures, 3);
  // A null configuration is accepted and ignored.
  vsdReleaseImgNoiseConfig(nullptr, nullptr);
}

TEST(VsdNoiseConfig, FullFormIs3184BytesAndReadsBackEqual) {
  Config a, b;
  a.FillPattern(5);
  // The filler byte exposes a write past the 3184 bytes of the form.
  std::vector<uint8_t> form(4096, 0xEE);
  EXPECT_EQ(vsdSaveMemFromImgNoiseConfig(form.data(), &a.cfg), VSD_NOISE_FORM_BYTES);
  EXPECT_EQ(form[VSD_NOISE_FORM_BYTES], 0xEE);
  // Little-endian words: channel count 3, level count 4, bits 8, level 0.
  EXPECT_EQ(std::vector<uint8_t>(form.begin(), form.begin() + 16),
            (std::vector<uint8_t>{3, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}));
  // The first value sits at offset 16, after four words: channel count, curve count, bits and
  // level.
  EXPECT_EQ(form[16], a.values(0, 0)[0]);
  // A different pattern in the target means that equality can come only from the read.
  b.FillPattern(77);
  ASSERT_EQ(vsdReadImgNoiseConfigFromMem(form.data(), &b.cfg), VSD_OK);
  ASSERT_EQ(b.cfg.channelCount, 3u);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(b.cfg.channels[c].curves[k].level, static_cast<uint32_t>(k));
      EXPECT_EQ(std::vector<uint8_t>(b.values(c, k), b.values(c, k) + 256),
                std::vector<uint8_t>(a.values(c, k), a.values(c, k) + 256));
    }
}

TEST(VsdNoiseConfig, SmallFormReadsOnlyWhatItDescribes) {
  Config a;
  vsdInitImgNoiseConfig(&a.cfg, 3, 4, 8, 2, 6);
  a.FillPattern(1);
  std::vector<uint8_t> form(4096);
  const int32_t n = vsdSaveMemFromImgNoiseConfig(form.data(), &a.cfg);
  // The form takes 4 + 1060 + 2 * 148 = 1360 bytes, so shorter curves are packed without padding.
  EXPECT_EQ(n, 4 + (4 + 4 * (8 + 256)) + 2 * (4 + 2 * (8 + 64)));
  Config b;
  ASSERT_EQ(vsdReadImgNoiseConfigFromMem(form.data(), &b.cfg), VSD_OK);
  EXPECT_EQ(b.cfg.channels[1].curveCount, 2);
  EXPECT_EQ(b.cfg.channels[2].curves[1].bits, 6u);
  // Index 63 is the last value of a 6-bit curve, in the last curve of the form.
  EXPECT_EQ(b.values(2, 1)[63], a.values(2, 1)[63]);
}

TEST(VsdNoiseConfig, OversizedFormIsRefusedWholeAndChangesNothing) {
  struct Case {
    const char* what;
    uint32_t channels, levels, bits;
  };
  // The first three cases each exceed one capacity by one. The last has 0x20 in the low byte, a
  // length of 2^32 that a 32-bit shift cannot express.
  const Case cases[] = {{"four channels", 4, 1, 0}, {"five levels", 1, 5, 0}, {"nine bits", 1, 1, 9},
                        {"bits in the low byte", 1, 1, 0x20}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    std::vector<uint8_t> form(4096, 0);
    uint8_t* p = form.data();
    auto word = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
    };
    word(t.channels);
    for (uint32_t c = 0; c < t.channels && p + 8 < form.data() + 4096; ++c) {
      word(t.levels);
      for (uint32_t k = 0; k < t.levels && p + 8 < form.data() + 4096; ++k) {
        word(t.bits);
        word(k);
        // Leaves room for the curve's zero values. Bit counts above 8 add nothing, as their length
        // would overrun the buffer or could not be computed.
        p += (t.bits & 0xFF) <= 8 ? 1u << (t.bits & 0xFF) : 0;
      }
    }
    Config a;
    a.FillPattern(3);
    EXPECT_EQ(vsdReadImgNoiseConfigFromMem(form.data(), &a.cfg), VSD_ERR_PARAM);
    EXPECT_EQ(a.cfg.channelCount, 3u);
    EXPECT_EQ(a.cfg.channels[0].curveCount, 4);
    EXPECT_EQ(a.cfg.channels[0].curves[0].bits, 8u);
    // Pattern 3 puts 3 + 13 = 16 at index 1, so the old value survived. The forms hold zeros
    // there.
    EXPECT_EQ(a.values(0, 0)[1], (3 + 13) % 250);
  }
  Config a;
  EXPECT_EQ(vsdReadImgNoiseConfigFromMem(nullptr, &a.cfg), VSD_ERR_PARAM);
}

TEST(VsdNoiseConfig, CopyTakesCountsAndValues) {
  Config a, b;
  vsdInitImgNoiseConfig(&a.cfg, 3, 3, 8, 2, 8);
  a.FillPattern(9);
  b.FillPattern(0);
  vsdCpyImgNoiseConfig(&a.cfg, &b.cfg);
  EXPECT_EQ(b.cfg.channels[0].curveCount, 3);
  EXPECT_EQ(b.cfg.channels[2].curveCount, 2);
  EXPECT_EQ(b.values(1, 1)[200], a.values(1, 1)[200]);
  // Channel 0 of the source has three curves, so the target's fourth keeps pattern 0: 7 * 3 + 13 *
  // 10 = 151.
  EXPECT_EQ(b.values(0, 3)[10], (0 + 21 + 130) % 250);  // beyond the copied levels: untouched
}

TEST(VsdNoiseConfig, TuningScalesByGainIn256thsAndLiftsZerosForStrongGains) {
  struct Case {
    uint32_t gain;
    uint8_t in, out;
  };
  // Rounding decides the small cases: 128 * 3 + 128 is 512, giving 2, and 128 + 128 is 256, giving
  // 1. Gain 512 on 200 would reach 400 and is capped. For zeros, 300 gives 172 >> 8 = 0 and 640
  // gives 512 >> 8 = 2.
  const Case cases[] = {{256, 0, 0},   {256, 77, 77},   {256, 255, 255}, {512, 200, 255},
                        {512, 40, 80}, {300, 0, 0},     {384, 0, 1},     {640, 0, 2},
                        {128, 3, 2},   {128, 1, 1},     {0, 9, 0}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.gain);
    Config a;
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 4; ++k) a.values(c, k)[17] = t.in;
    const uint32_t gains[4] = {t.gain, t.gain, t.gain, t.gain}, unit[4] = {256, 256, 256, 256};
    // The tested gain goes to channel 0 first and to the others second, with 256 leaving the
    // opposite side unchanged. Channel 2 therefore still holds the input when the second call
    // scales it.
    vsdTuneNoiseConfig(&a.cfg, gains, unit);
    EXPECT_EQ(a.values(0, 2)[17], t.out);
    EXPECT_EQ(a.values(1, 2)[17], t.in);
    vsdTuneNoiseConfig(&a.cfg, unit, gains);
    EXPECT_EQ(a.values(2, 3)[17], t.out);
  }
}

TEST(VsdNoiseConfig, MinimumRaisesOnlySmallerValues) {
  Config a;
  // The values cycle through 0, 1 and 2, so the list has entries below, at and above the minimum
  // of 1.
  for (int i = 0; i < 256; ++i) a.values(1, 2)[i] = static_cast<uint8_t>(i % 3);
  vsdSetMinNoiseConfig(&a.cfg, 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.values(1, 2)[i], i % 3 == 0 ? 1 : i % 3);
}

TEST(VsdNoiseConfig, TrimmingMarksOutliersWithAGrowingTolerance) {
  struct Case {
    std::vector<uint8_t> in;
    uint32_t anchor, step;
    std::vector<uint8_t> out;
  };
  // In the first case 30 is above 10 + 5 and is marked, then 11 is accepted. The second mirrors
  // this to the left of the anchor. In the third, the missing value widens the tolerance to 10, 30
  // still exceeds 20 and is marked, and 11 then passes. An anchor of 7 in a list of three leaves
  // the list alone.
  const Case cases[] = {
      {{10, 30, 11, 12}, 0, 5, {10, 255, 11, 12}},
      {{12, 11, 30, 10}, 3, 5, {12, 11, 255, 10}},
      {{40, 10, 255, 30, 11}, 1, 5, {255, 10, 255, 255, 11}},
      {{5, 6, 7}, 7, 1, {5, 6, 7}},
      // The band is inclusive: r + t and r - t are accepted, also at a grown tolerance.
      {{10, 15, 10, 5}, 0, 5, {10, 15, 10, 5}},
      {{20, 40, 30}, 0, 5, {20, 255, 30}},
      {{20, 40, 10}, 2, 5, {20, 255, 10}},
  };
  for (const Case& t : cases) {
    std::vector<uint8_t> v = t.in;
    vsdTrimNoiseList(v.data(), static_cast<uint32_t>(v.size()), t.anchor, t.step);
    EXPECT_EQ(v, t.out);
  }
}

TEST(VsdNoiseConfig, FillingTakesNeighboursAndInterpolates) {
  struct Case {
    std::vector<uint8_t> in, out;
  };
  // Leading and trailing gaps take the nearest known value, and inner gaps are interpolated.
  // Between 9 and 0 the result is 9 / 2 = 4, rounded down, with 0 counting as a known value.
  const Case cases[] = {
      {{255, 4, 255, 255, 10, 255}, {4, 4, 6, 8, 10, 10}},
      {{255, 255, 255}, {0, 0, 0}},
      {{9, 255, 0}, {9, 4, 0}},
      {{3}, {3}},
  };
  for (const Case& t : cases) {
    std::vector<uint8_t> v = t.in;
    vsdFillNoiseValue(v.data(), static_cast<int32_t>(v.size()));
    EXPECT_EQ(v, t.out);
  }
  // The trailing run is filled up to the list's end and not one byte past it.
  std::vector<uint8_t> guarded = {7, 255, 255, 0xEE};
  vsdFillNoiseValue(guarded.data(), 3);
  EXPECT_EQ(guarded, (std::vector<uint8_t>{7, 7, 7, 0xEE}));
  // A length of zero returns before the pointer is used.
  vsdFillNoiseValue(nullptr, 0);
}

TEST(VsdNoiseConfig, InitSetsCountsAndBitsButNotValues) {
  Config a;
  a.values(0, 1)[0] = 42;
  // With one channel in use, the settings for the other channels are not applied, so channel 1
  // keeps its created count.
  vsdInitImgNoiseConfig(&a.cfg, 1, 2, 8, 4, 6);
  EXPECT_EQ(a.cfg.channelCount, 1u);
  EXPECT_EQ(a.cfg.channels[0].curveCount, 2);
  EXPECT_EQ(a.cfg.channels[1].curveCount, 4);  // only channel 0 in use
  EXPECT_EQ(a.values(0, 1)[0], 42);
  // A channel count of zero returns before any curve is touched, so the nines, which exceed the
  // capacity, are never used.
  vsdInitImgNoiseConfig(&a.cfg, 0, 9, 9, 9, 9);
  EXPECT_EQ(a.cfg.channelCount, 0u);
  EXPECT_EQ(a.cfg.channels[0].curveCount, 2);
  ImgNoiseConfig empty{};
  vsdReadDefNoiseConfig(&empty);
  EXPECT_EQ(empty.channels, nullptr);
}

}  // namespace
