// The denoiser end to end through its exported API, driven as the capture
// framework drives it: one handle on the system heap, the API type, the three
// levels at 50, a noise configuration estimated from the capture, then
// denoising in place.
#include "vsd_api.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vsd_capture_fixture.h"
#include "vsd_noisecfg.h"

#ifdef VSD_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>
#endif

namespace {

using vsdtest::CleanCapture;
using vsdtest::FrameworkDenoiser;
using vsdtest::Noise;
using vsdtest::ProgressLog;

constexpr const char* kFixtureHint =
    "the NV21 fixture is made by ffmpeg at build time (scripts/install-deps.sh installs it)";

#ifdef VSD_HAVE_OPENCV
// OpenCV's non-local means on the same noisy luma, for scale only.
double OpenCvLumaPsnr(const vsdtest::TestImage& noisy, const vsdtest::Picture& clean, float h) {
  cv::Mat src(clean.h, clean.w, CV_8UC1, const_cast<uint8_t*>(noisy.plane[0].data()),
              static_cast<size_t>(noisy.desc.pi32Pitch[0]));
  cv::Mat dst;
  cv::fastNlMeansDenoising(src, dst, h, 7, 21);
  vsdtest::TestImage out = noisy;
  for (int32_t y = 0; y < clean.h; ++y)
    memcpy(&out.plane[0][static_cast<size_t>(y) * out.desc.pi32Pitch[0]], dst.ptr(y),
           static_cast<size_t>(clean.w));
  return vsdtest::LumaPsnr(out, clean);
}
#endif

struct PsnrCase {
  const char* name;
  int32_t type;
  Noise noise;
  double sigma_y, sigma_c;
  double min_luma_gain_db;
};

TEST(VsdEndToEnd, FrameworkRunEstimatesNoiseAndRaisesLumaPsnr) {
  const vsdtest::Picture& clean = CleanCapture();
  ASSERT_EQ(clean.w, vsdtest::kCaptureW) << kFixtureHint;
  // Thresholds: about 2/3 of the gains the first working build measured
  // (type 0 on white sigma 10: 28.16 -> 33.49 dB, +5.33; type 1 on correlated
  // sigma 8: 30.04 -> 31.33 dB, +1.29, its finest luma level being left
  // alone), so losing a third of the effect fails while rounding changes pass.
  const PsnrCase cases[] = {
      {"type0_white", 0, Noise::kWhite, 10.0, 4.0, 3.5},
      {"type1_correlated", 1, Noise::kCorrelated, 8.0, 4.0, 0.85},
  };
  for (const PsnrCase& c : cases) {
    SCOPED_TRACE(c.name);
    vsdtest::TestImage img = vsdtest::NoisyNv21(clean, c.noise, c.sigma_y, c.sigma_c, 19);
    const vsdtest::TestImage noisy = img;
    FrameworkDenoiser d(c.type);
    ASSERT_EQ(d.created, 0);

    std::vector<uint8_t> form(VSD_NOISE_CONFIG_BYTES, 0xEE);
    ASSERT_EQ(VSD_NoiseAutoEst(d.h, &img.desc, form.data()), 0);
    // The whole buffer is written: the used part, then zeros.
    EXPECT_EQ(std::count(form.begin() + VSD_NOISE_FORM_BYTES, form.end(), 0),
              VSD_NOISE_CONFIG_BYTES - VSD_NOISE_FORM_BYTES);
    ImgNoiseConfig cfg{};
    ASSERT_EQ(vsdCreateImgNoiseConfig(nullptr, &cfg), 0);
    ASSERT_EQ(vsdReadImgNoiseConfigFromMem(form.data(), &cfg), 0);
    EXPECT_EQ(cfg.channelCount, 3u);
    EXPECT_EQ(cfg.channels[0].curveCount, 4);  // 640 x 480 has four levels
    // Levels 0 to 2 carry the noise at this size (the coarsest, 80 x 60,
    // estimates none here).
    for (int32_t k = 0; k < 3; ++k) {
      const NoiseCurve& curve = cfg.channels[0].curves[k];
      uint32_t peak = 0;
      for (uint32_t i = 0; i < vsdNoiseCurveLength(&curve); ++i) peak = std::max<uint32_t>(peak, curve.values[i]);
      EXPECT_GT(peak, 0u) << "luma level " << k;
    }
    vsdReleaseImgNoiseConfig(nullptr, &cfg);
    // The handle keeps what it handed out.
    EXPECT_EQ(memcmp(VSD_AccessNoiseConfig(d.h), form.data(), VSD_NOISE_FORM_BYTES), 0);

    ASSERT_EQ(VSD_Denoise(d.h, &img.desc, &img.desc, nullptr, nullptr), 0);
    const double before = vsdtest::LumaPsnr(noisy, clean), after = vsdtest::LumaPsnr(img, clean);
    const double c_before = vsdtest::ChromaPsnr(noisy, clean), c_after = vsdtest::ChromaPsnr(img, clean);
    printf("[ %s ] luma PSNR %.2f -> %.2f dB (gain %.2f), chroma %.2f -> %.2f dB\n", c.name, before,
           after, after - before, c_before, c_after);
    ::testing::Test::RecordProperty(std::string(c.name) + "_luma_psnr_noisy", std::to_string(before));
    ::testing::Test::RecordProperty(std::string(c.name) + "_luma_psnr_denoised", std::to_string(after));
    EXPECT_GT(after - before, c.min_luma_gain_db);
    EXPECT_GT(c_after, c_before);
#ifdef VSD_HAVE_OPENCV
    const double cv_after = OpenCvLumaPsnr(noisy, clean, static_cast<float>(c.sigma_y));
    printf("[ %s ] OpenCV fastNlMeansDenoising luma PSNR %.2f dB (gain %.2f)\n", c.name, cv_after,
           cv_after - before);
    ::testing::Test::RecordProperty(std::string(c.name) + "_luma_psnr_opencv", std::to_string(cv_after));
    EXPECT_GT(cv_after, before);  // sanity of the comparison only
#endif
  }
}

TEST(VsdEndToEnd, ProgressRisesToHundredAndAnAnswerStopsTheRun) {
  const vsdtest::Picture& clean = CleanCapture();
  ASSERT_EQ(clean.w, vsdtest::kCaptureW) << kFixtureHint;
  vsdtest::TestImage img = vsdtest::NoisyNv21(clean, Noise::kCorrelated, 8.0, 4.0, 20);
  FrameworkDenoiser d(1);
  ASSERT_EQ(d.created, 0);
  ASSERT_EQ(VSD_NoiseAutoEst(d.h, &img.desc, nullptr), 0);

  ProgressLog full;
  ASSERT_EQ(VSD_Denoise(d.h, &img.desc, &img.desc, ProgressLog::Call, &full), 0);
  // At least one wave of four blocks before the final call.
  ASSERT_GE(full.heard.size(), 2u);
  EXPECT_GT(full.heard.front(), 0);
  for (size_t i = 1; i < full.heard.size(); ++i) EXPECT_LE(full.heard[i - 1], full.heard[i]);
  EXPECT_EQ(full.heard.back(), 100);

  ProgressLog stopped;
  stopped.stop_answer = 7;
  EXPECT_EQ(VSD_Denoise(d.h, &img.desc, &img.desc, ProgressLog::Call, &stopped), 7);
  // The stopping wave, then the final call.
  EXPECT_EQ(stopped.heard, (std::vector<int32_t>{full.heard.front(), 100}));

  // The handle goes on denoising.
  ProgressLog again;
  EXPECT_EQ(VSD_Denoise(d.h, &img.desc, &img.desc, ProgressLog::Call, &again), 0);
  EXPECT_EQ(again.heard, full.heard);
}

}  // namespace
