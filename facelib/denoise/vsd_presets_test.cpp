#include "vsd_presets.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <vector>

#include "vsd_api.h"
#include "vsd_noisecfg.h"
#include "vsd_synth.h"

namespace {

constexpr int kChannels = 3, kLevels = 4, kValues = 256;

uint32_t Word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A preset's curves decoded from its bytes, with the layout checked on the way.
struct Curves {
  uint8_t v[kChannels][kLevels][kValues] = {};
  bool layout_ok = false;
  size_t end = 0;  // bytes the form occupies
};

Curves Decode(const uint8_t* slot) {
  Curves c;
  size_t at = 0;
  if (Word(slot) != kChannels) return c;
  at += 4;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (Word(slot + at) != kLevels) return c;
    at += 4;
    for (int k = 0; k < kLevels; ++k) {
      if (Word(slot + at) != 8 || Word(slot + at + 4) != static_cast<uint32_t>(k)) return c;
      at += 8;
      for (int i = 0; i < kValues; ++i) c.v[ch][k][i] = slot[at + i];
      at += kValues;
    }
  }
  c.layout_ok = true;
  c.end = at;
  return c;
}

int32_t Max(const uint8_t* v) {
  int32_t m = 0;
  for (int i = 0; i < kValues; ++i) m = v[i] > m ? v[i] : m;
  return m;
}

int32_t FirstPeak(const uint8_t* v) {
  int32_t at = 0;
  for (int i = 1; i < kValues; ++i)
    if (v[i] > v[at]) at = i;
  return at;
}

TEST(VsdPresets, EveryPresetIsAFullConfigurationFollowedByZeros) {
  for (int p = 0; p < VSD_NOISE_PRESET_COUNT; ++p) {
    SCOPED_TRACE(p);
    const Curves c = Decode(vsdNoisePresets[p]);
    ASSERT_TRUE(c.layout_ok);
    EXPECT_EQ(c.end, static_cast<size_t>(VSD_NOISE_FORM_BYTES));
    for (int i = VSD_NOISE_FORM_BYTES; i < VSD_NOISE_PRESET_SLOT_BYTES; ++i)
      ASSERT_EQ(vsdNoisePresets[p][i], 0) << "byte " << i;
    // The denoiser reads it as it is and writes the same form back.
    ImgNoiseConfig cfg{};
    ASSERT_EQ(vsdCreateImgNoiseConfig(nullptr, &cfg), VSD_OK);
    EXPECT_EQ(vsdReadImgNoiseConfigFromMem(vsdNoisePresets[p], &cfg), VSD_OK);
    std::vector<uint8_t> back(VSD_NOISE_PRESET_SLOT_BYTES, 0);
    EXPECT_EQ(vsdSaveMemFromImgNoiseConfig(back.data(), &cfg), VSD_NOISE_FORM_BYTES);
    EXPECT_EQ(back, std::vector<uint8_t>(vsdNoisePresets[p], vsdNoisePresets[p] + VSD_NOISE_PRESET_SLOT_BYTES));
    vsdReleaseImgNoiseConfig(nullptr, &cfg);
  }
}

TEST(VsdPresets, ChromaFineLevelsAreOffAndLumaLevelZeroStaysLow) {
  for (int p = 0; p < VSD_NOISE_PRESET_COUNT; ++p) {
    SCOPED_TRACE(p);
    const Curves c = Decode(vsdNoisePresets[p]);
    ASSERT_TRUE(c.layout_ok);
    const bool c1_trace = p == 6 || p == 8;
    for (int ch = 1; ch < kChannels; ++ch) {
      EXPECT_EQ(Max(c.v[ch][0]), 0) << "channel " << ch;
      EXPECT_LE(Max(c.v[ch][1]), ch == 1 && c1_trace ? 1 : 0) << "channel " << ch;
    }
    EXPECT_LE(Max(c.v[0][0]), 7);
    EXPECT_GT(Max(c.v[0][0]), 0);
  }
}

TEST(VsdPresets, LumaLevelThreeMaximaRiseWithTheIsoBand) {
  // By ISO band, then 3264 x 1836, 2048 x 2048, 3264 x 2448.
  const int32_t expected[VSD_NOISE_PRESET_COUNT] = {8, 4, 6, 14, 7, 9, 21, 13, 21};
  for (int p = 0; p < VSD_NOISE_PRESET_COUNT; ++p) {
    const Curves c = Decode(vsdNoisePresets[p]);
    ASSERT_TRUE(c.layout_ok);
    EXPECT_EQ(Max(c.v[0][3]), expected[p]) << "preset " << p;
  }
}

TEST(VsdPresets, PresetSixLumaLevelOneRisesToNineteenAndFallsToZero) {
  const Curves c = Decode(vsdNoisePresets[6]);
  ASSERT_TRUE(c.layout_ok);
  const uint8_t* v = c.v[0][1];
  EXPECT_EQ(v[0], 1);
  for (int i = 1; i < 48; ++i) EXPECT_GE(v[i], v[i - 1]) << i;
  for (int i = 48; i <= 70; ++i) EXPECT_EQ(v[i], 19) << i;
  EXPECT_EQ(Max(v), 19);
  for (int i = 71; i < kValues; ++i) EXPECT_LE(v[i], v[i - 1]) << i;
  EXPECT_GT(v[250], 0);
  for (int i = 251; i < kValues; ++i) EXPECT_EQ(v[i], 0) << i;
}

TEST(VsdPresets, CurvesPeakInTheShadowsAndFallToZeroTowards255) {
  for (int p = 0; p < VSD_NOISE_PRESET_COUNT; ++p) {
    const Curves c = Decode(vsdNoisePresets[p]);
    ASSERT_TRUE(c.layout_ok);
    for (int ch = 0; ch < kChannels; ++ch)
      for (int k = 0; k < kLevels; ++k) {
        SCOPED_TRACE(testing::Message() << "preset " << p << " channel " << ch << " level " << k);
        const uint8_t* v = c.v[ch][k];
        const int32_t peak = FirstPeak(v);
        // A curve of 1s and 2s has no telling peak: its maximum spans a third of the range.
        if (Max(v) >= 3) {
          EXPECT_GE(peak, 24);
          EXPECT_LE(peak, 57);
        }
        for (int i = peak + 1; i < kValues; ++i) ASSERT_LE(v[i], v[i - 1]) << i;
        EXPECT_EQ(v[255], 0);
      }
  }
}

// The framework hands preset 5 to a 3264 x 2448 capture of ISO 851..1600
// instead of estimating its noise: on a capture of that band (the generator's
// camera model at the gain it calibrated preset 5 to, another scene) the preset
// must denoise about as well as the estimate from the capture itself.
TEST(VsdPresets, PresetFiveDenoisesItsBandAlmostAsWellAsEstimation) {
  vsdsynth::CameraModel camera;
  camera.gain = 5.0;
  vsdsynth::Capture noisy;
  vsdsynth::RenderCapture(3264, 2448, 0x7E57, camera, true, &noisy);
  const int64_t samples = static_cast<int64_t>(noisy.width) * noisy.height;

  VSD_HANDLE h = nullptr;
  ASSERT_EQ(VSD_CreateHandle(nullptr, &h), 0);
  ASSERT_EQ(VSD_SetDenoiserType(h, 1), 0);
  auto denoised_psnr = [&](const uint8_t* preset) {
    vsdsynth::Capture work = noisy;
    VSVL_OFFSCREEN d = work.Descriptor();
    EXPECT_EQ(VSD_NoiseConfigFromMemory(h, preset), 0);
    if (preset == nullptr) {
      EXPECT_EQ(VSD_NoiseAutoEst(h, &d, nullptr), 0);
    }
    EXPECT_EQ(VSD_Denoise(h, &d, &d, nullptr, nullptr), 0);
    return vsdsynth::LumaPsnr(work.luma.data(), noisy.clean_luma.data(), samples);
  };
  const double before = vsdsynth::LumaPsnr(noisy.luma.data(), noisy.clean_luma.data(), samples);
  const double with_preset = denoised_psnr(vsdNoisePresets[5]);
  const double estimated = denoised_psnr(nullptr);
  VSD_ReleaseHandle(h);
  printf("luma PSNR: noisy %.2f dB, preset 5 %.2f dB, estimated %.2f dB\n", before, with_preset,
         estimated);
  // Measured: noisy 35.22 dB, preset 5 38.58 dB, estimated 38.57 dB. The margin
  // allows for the scene differing from the generator's and for the preset's
  // fixed shape, yet fails a preset of the band below (preset 2 gives 37.94 dB)
  // or of the wrong size (preset 4 38.24 dB, preset 1 36.30 dB).
  constexpr double kMarginDb = 0.25;
  EXPECT_GT(estimated, before + 3.0);
  EXPECT_GE(with_preset, estimated - kMarginDb);
}

}  // namespace
