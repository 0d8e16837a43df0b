// The turned slender-face kernels against the upright ones: a face rendered upright
// and the same frame turned by 90 degrees (orientation code 2), reshaped and turned
// back.
#include <gtest/gtest.h>

#include "jvn_test_support.h"

namespace {

// T(x, y) = U(W - 1 - y, x): the upright frame turned a quarter counter-clockwise;
// turning T by 90 degrees clockwise gives U back.
jvntest::Image TurnLuma(const jvntest::Image& u) {
  const int32_t w = u.img.i32Width, h = u.img.i32Height;
  jvntest::Image t = jvntest::Blank(u.img.u32PixelFormat, h, w);
  for (int32_t y = 0; y < w; ++y) {
    for (int32_t x = 0; x < h; ++x) t.Y(x, y) = u.Y(w - 1 - y, x);
  }
  std::fill(t.bytes.begin() + t.offsets[1], t.bytes.end(), 128);
  return t;
}

}  // namespace

TEST(JvnTurned, QuarterTurnedFaceMatchesTheUprightOne) {
  // The semi-planar kernels share one falloff (1 - t) in both orientations; the
  // planar and packed families floor t at 0.6 upright only, so they differ by design.
  for (uint32_t fmt : {0x801u, 0x803u}) {
    const synthface::Shape39 shape = jvntest::MiddleFace();
    jvntest::Image upright = jvntest::FaceFrame(fmt, shape);
    std::fill(upright.bytes.begin() + upright.offsets[1], upright.bytes.end(), 128);
    jvntest::Image turned = TurnLuma(upright);
    const jvntest::Image before = upright;
    jvntest::FaceSet face(shape, 1);
    jvntest::FaceSet turnedFace(shape, 2);
    for (int32_t i = 0; i < 95; ++i) {
      const synthface::OutlinePoint p = face.outline[i];
      turnedFace.outline[i] = synthface::OutlinePoint{p.y, 639 - p.x};
    }
    turnedFace.rect = Rect{face.rect.top, 639 - face.rect.right, face.rect.bottom, 639 - face.rect.left};
    const jvntest::Outcome ou = jvntest::RunFeature(1, 2, 100, 0, &upright.img, &face.input, nullptr);
    const jvntest::Outcome ot = jvntest::RunFeature(1, 2, 100, 0, &turned.img, &turnedFace.input, nullptr);
    ASSERT_EQ(ou.rc, 0);
    ASSERT_EQ(ot.rc, 0);
    // The turned region is the upright one turned (to a pixel: quarter turns map
    // x to height - y, pixel centres to height - 1 - y).
    EXPECT_NEAR(ot.rects[0].top, 639 - ou.rects[0].right, 1);
    EXPECT_NEAR(ot.rects[0].left, ou.rects[0].top, 1);
    // Regions rotated back are aligned: even corner, sides in multiples of 4, top >= 2.
    const Rect& tr = ot.rects[0];
    EXPECT_EQ(tr.left % 2, 0);
    EXPECT_EQ(tr.top % 2, 0);
    EXPECT_EQ((tr.right - tr.left) % 4, 0);
    EXPECT_EQ((tr.bottom - tr.top) % 4, 0);
    EXPECT_GE(tr.top, 2);
    int32_t worst = 0, beyondOne = 0, changed = 0;
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) {
        const int32_t a = upright.Y(x, y), b = turned.Y(y, 639 - x);
        changed += a != before.Y(x, y);
        worst = std::max(worst, std::abs(a - b));
        beyondOne += std::abs(a - b) > 1;
      }
    }
    RecordProperty("worst_" + std::to_string(fmt), worst);
    RecordProperty("beyond_one_" + std::to_string(fmt), beyondOne);
    // Measured: 48061 luma changed, 2843 beyond +-1, worst 27 (both semi-planar
    // layouts). The columns mirror about width / 2 and the rows about
    // (height - 1) / 2, so the turned pass sits half a pixel off the upright one
    // on one side of the face; the strong edges of the synthetic face show it.
    EXPECT_GT(changed, 40000);
    EXPECT_LE(beyondOne, changed / 15);
    EXPECT_LE(worst, 32);
  }
}

TEST(JvnTurned, ExpressionFeaturesReachATurnedFace) {
  const synthface::Shape39 shape = jvntest::MiddleFace();
  jvntest::Image upright = jvntest::FaceFrame(0x801, shape);
  jvntest::FaceSet face(shape, 1);
  jvntest::FaceSet turnedFace(shape, 2);
  for (int32_t i = 0; i < 95; ++i) {
    const synthface::OutlinePoint p = face.outline[i];
    turnedFace.outline[i] = synthface::OutlinePoint{p.y, 639 - p.x};
  }
  turnedFace.rect = Rect{face.rect.top, 639 - face.rect.right, face.rect.bottom, 639 - face.rect.left};
  for (int32_t feature : {3, 4}) {
    jvntest::Image turned = TurnLuma(upright);
    const jvntest::Image before = turned;
    ASSERT_EQ(jvntest::RunFeature(feature, 2, 100, 0, &turned.img, &turnedFace.input, &turned.img).rc, 0);
    int32_t changed = 0;
    for (size_t i = 0; i < turned.bytes.size(); ++i) changed += turned.bytes[i] != before.bytes[i];
    EXPECT_GT(changed, 100) << feature;
  }
}
