// The full default look on a real face: astronaut.png with its hand annotation,
// every effect drawn with the generated default models.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "astronaut_annotation.h"
#include "vfm_default_models.h"
#include "vfm_irisdetect.h"
#include "vfm_settings.h"
#include "vfm_test_effects.h"

namespace {

// Scaling to 0..1 floats first makes cvtColor return true Lab units (L from 0 to 100); 8-bit input
// would give rescaled channels and distort the Delta E limits used below. An empty mask averages
// the whole image.
cv::Vec3d MeanLab(const cv::Mat& bgr, const cv::Mat& mask) {
  cv::Mat f, lab;
  bgr.convertTo(f, CV_32FC3, 1.0 / 255);
  cv::cvtColor(f, lab, cv::COLOR_BGR2Lab);
  const cv::Scalar m = cv::mean(lab, mask);
  return cv::Vec3d(m[0], m[1], m[2]);
}

TEST(VfmDefaultLook, AstronautGetsEveryEffectAndNothingElseChanges) {
  cv::Mat src = cv::imread(synthface::kAstronautPng, cv::IMREAD_COLOR);
  ASSERT_FALSE(src.empty()) << synthface::kAstronautPng;
  const synthface::Shape39 shape = synthface::AstronautShape();
  const synthface::Outline95 outline = synthface::Outline95FromShape39(shape);
  // The effects draw into f in place, so before has to be taken here, ahead of any engine call.
  vfmtest::Frame f(src.data, static_cast<int32_t>(src.step), src.cols, src.rows, 0x323), before(f);
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  ASSERT_EQ(VFM(VFM_SetModelData)(h, vfmDefaultModelData, vfmDefaultModelSize), 0);
  ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
  // Iris circles from the annotation when detection does not validate them.
  VfmIrisCircle c[2];
  if (VFM(VFM_IrisDetect)(h, &c[0], &c[1]) != 0) {
    for (int e = 0; e < 2; ++e) {
      // The shape is a flat x, y list, so point i sits at 2 * i and 2 * i + 1. For e = 0 the
      // centre x is the mean of points 7 and 11 and y that of 9 and 13; for e = 1 the points are
      // 15, 19, 17 and 21.
      const int b = 7 + 8 * e;
      c[e] = VfmIrisCircle{static_cast<int32_t>((shape[2 * b] + shape[2 * (b + 4)]) / 2),
                           static_cast<int32_t>((shape[2 * (b + 2) + 1] + shape[2 * (b + 6) + 1]) / 2), 4};
    }
  }
  ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(h, &c[0], &c[1]), 0);
  VFM(VFM_SetEyeBrowColor)(h, 0x4A3419);
  VFM(VFM_SetEyeLineColor)(h, 0x1E2229);
  VFM(VFM_SetEyeLashColor)(h, 0x30394A);
  VFM(VFM_SetIrisColor)(h, 0x808080);
  VFM(VFM_SetLipTattoosIntensity)(h, 40);
  VFM(VFM_SetIrisShineIntensity)(h, 40);
  VFM(VFM_SetLipStickIntensity)(h, 70);
  const std::vector<vfmtest::NamedEffect> effects = vfmtest::AllEffects();
  // Each effect draws over the result of the ones before it. EXPECT keeps the loop going after a
  // failure, so one run names every effect that fails.
  for (const auto& fx : effects) EXPECT_EQ(fx.run(h, f.pub()), 0) << fx.name;
  VFM(VFM_UnInitialEngine)(h);
  const std::vector<uint8_t> after = f.bgr(), was = before.bgr();
  // The Mat headers only borrow the vectors' bytes, so after and was must outlive a and b.
  cv::Mat a(src.rows, src.cols, CV_8UC3, const_cast<uint8_t*>(after.data()));
  cv::Mat b(src.rows, src.cols, CV_8UC3, const_cast<uint8_t*>(was.data()));
  cv::Mat pair;
  cv::hconcat(b, a, pair);
  cv::imwrite(std::string(VFM_MODELS_DIR) + "/astronaut_default_look.png", pair);
  // The lips move towards the lipstick colour.
  cv::Mat lips = cv::Mat::zeros(src.rows, src.cols, CV_8UC1);
  std::vector<cv::Point> outer, inner;
  for (int i = 25; i < 33; ++i) outer.emplace_back(static_cast<int>(shape[2 * i]), static_cast<int>(shape[2 * i + 1]));
  // Points 25 and 29 close both outlines. Filling the outer one with 255 and then the inner one
  // with 0 leaves the lips without the mouth opening, so teeth don't enter the mean.
  for (int i : {25, 33, 34, 35, 29, 36, 37, 38}) inner.emplace_back(static_cast<int>(shape[2 * i]), static_cast<int>(shape[2 * i + 1]));
  cv::fillPoly(lips, std::vector<std::vector<cv::Point>>{outer}, cv::Scalar(255));
  cv::fillPoly(lips, std::vector<std::vector<cv::Point>>{inner}, cv::Scalar(0));
  cv::Mat stick(1, 1, CV_8UC3, cv::Scalar(0x7D, 0x6E, 0xED));
  const cv::Vec3d target = MeanLab(stick, cv::Mat());
  const double before_dE = cv::norm(MeanLab(b, lips) - target), after_dE = cv::norm(MeanLab(a, lips) - target);
  // First run: 33.2 before, 16.5 after (CIELAB Delta E of the lip mean to the colour).
  EXPECT_LT(after_dE, 22.0);
  // The relative bound asks for a real shift, not just a low end value: with 33.2 before, the
  // result must be under 23.2.
  EXPECT_LT(after_dE, before_dE - 10.0) << before_dE << " -> " << after_dE;
  RecordProperty("lip_dE_before", std::to_string(before_dE));
  RecordProperty("lip_dE_after", std::to_string(after_dE));
  // Pixels farther than 40 px from every annotated feature keep their bytes.
  int far = 0;
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x) {
      bool nearAny = false;
      // Outline entries at (0, 0) are skipped; counted as features, they would exempt the image's
      // top left corner from the check.
      for (const Point& p : outline)
        if ((p.x != 0 || p.y != 0) && std::hypot(x - p.x, y - p.y) <= 40) {
          nearAny = true;
          break;
        }
      if (nearAny) continue;
      ++far;
      ASSERT_EQ(f.px(x, y), before.px(x, y)) << x << "," << y;
    }
  // Guards against an empty check: if nearly all pixels were near a feature, the loop would pass
  // while comparing almost nothing.
  EXPECT_GT(far, 100000);
}

}  // namespace
