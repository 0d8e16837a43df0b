#include "vfm_blush.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vfm_settings.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Frame;

// A 64 x 64 cheek: a soft ellipse, with outline point, eye corner and mouth corner.
struct CheekModel {
  std::vector<uint8_t> px = std::vector<uint8_t>(64 * 64 * 2, 0);
  Point pts[3] = {{0, 24}, {44, 0}, {56, 63}};
  ModelImage m{};
  CheekModel() {
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const double u = (x - 30) / 20.0, v = (y - 30) / 14.0;
        px[y * 64 + x] = static_cast<uint8_t>(255 * std::exp(-(u * u + v * v)));
        px[64 * 64 + y * 64 + x] = static_cast<uint8_t>(x < 32 ? 200 : 0);
      }
    m.img = VSVL_OFFSCREEN{0x11, 64, 64, {px.data(), px.data() + 64 * 64}, {64, 64}};
    m.pKeyPts = pts;
    m.lKeyPtsNum = 3;
  }
};

struct Face {
  void* h = nullptr;
  synthface::Outline95 outline = synthface::Outline95FromShape39(vfmtest::FaceShape());
  vfmtest::EyeModel eye;
  Face() {
    EXPECT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    VFM(VFM_SetModelData)(h, nullptr, 0);
    static_cast<MakeupEngine*>(h)->eyeMaskModel = eye.m;  // the blob's eye slot
  }
  ~Face() { VFM(VFM_UnInitialEngine)(h); }
  void frame(Frame& f) {
    ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
  }
};

TEST(VfmBlush, StrengthCurve) {
  const int cases[][2] = {{0, 0}, {25, 32}, {50, 64}, {51, 67}, {75, 160}, {100, 256}};
  for (const auto& c : cases) EXPECT_EQ(vfmBlushStrength(c[0]), c[1]) << c[0];
}

TEST(VfmBlush, RulesAndSetters) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  Face face;
  Frame f(bgr, 0x223), before(f);
  face.frame(f);
  auto* e = static_cast<MakeupEngine*>(face.h);
  VFM(VFM_SetBlushIntensity)(face.h, 0);
  EXPECT_EQ(VFM(VFM_Blush)(face.h, f.pub()), 0);  // no model needed
  VFM(VFM_SetBlushIntensity)(face.h, 60);
  EXPECT_EQ(VFM(VFM_Blush)(face.h, f.pub()), -1506);
  CheekModel cm;
  ModelImage two = cm.m;
  two.img.u32PixelFormat = 0x12;
  ASSERT_EQ(VFM(VFM_SetBlushModel)(face.h, &two), 0);
  EXPECT_EQ(VFM(VFM_Blush)(face.h, f.pub()), -1507);
  EXPECT_TRUE(f.same(before));
  const uint32_t colours[6] = {0x2020E0, 0xE02020, 1, 2, 3, 4};
  const int32_t levels[6] = {80, 40, 1, 2, 3, 4};
  EXPECT_EQ(VFM(VFM_SetBlushMultiColor)(face.h, colours, 0), -1507);
  EXPECT_EQ(VFM(VFM_SetBlushMultiColor)(face.h, colours, -3), -1507);
  ASSERT_EQ(VFM(VFM_SetBlushMultiColor)(face.h, colours, 6), 0);
  EXPECT_EQ(e->blushColorCount, 4);
  EXPECT_EQ(e->blushColor[3], 2u);
  ASSERT_EQ(VFM(VFM_SetBlushMultiIntensity)(face.h, levels, 2), 0);
  EXPECT_EQ(e->blushColorCount, 2);
  EXPECT_EQ(VFM(VFM_SetBlushModel)(face.h, nullptr), -2);
  ASSERT_EQ(VFM(VFM_Blush)(face.h, f.pub()), 0);
  EXPECT_FALSE(f.same(before));
  Rect a, b;
  ASSERT_EQ(VFM(VFM_GetBlushArea)(face.h, &a, &b), 0);
  EXPECT_LT(a.right, b.right);
  ModelImage twoPts = cm.m;
  twoPts.lKeyPtsNum = 2;
  VFM(VFM_SetBlushModel)(face.h, &twoPts);
  VFM(VFM_SetBlushMultiColor)(face.h, colours, 1);
  EXPECT_EQ(VFM(VFM_GetBlushArea)(face.h, &a, &b), -1505);
  EXPECT_EQ(VFM(VFM_Blush)(face.h, f.pub()), -1202);
}

TEST(VfmBlush, FaceMaskFadesAndAWideOneIsRefused) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  CheekModel cm;
  Frame plain(bgr, 0x23), faded(bgr, 0x23), wide(bgr, 0x23), before(plain);
  for (int mode = 0; mode < 3; ++mode) {
    Face face;
    Frame& f = mode == 0 ? plain : (mode == 1 ? faded : wide);
    face.frame(f);
    VFM(VFM_SetBlushModel)(face.h, &cm.m);
    VFM(VFM_SetBlushIntensity)(face.h, 100);
    std::vector<uint8_t> fm(mode == 2 ? 400 * 10 : 80 * 60, 0);
    for (int y = 0; y < 60 && mode == 1; ++y)
      for (int x = 0; x < 80; ++x) fm[y * 80 + x] = x < 40 ? 255 : 0;  // side A kept, side B faded away
    VSVL_OFFSCREEN m{0x11, mode == 2 ? 400 : 80, mode == 2 ? 10 : 60, {fm.data()}, {mode == 2 ? 400 : 80}};
    if (mode > 0) {
      ASSERT_EQ(VFM(VFM_SetFaceMask)(face.h, &m), 0);
    }
    EXPECT_EQ(VFM(VFM_Blush)(face.h, f.pub()), mode == 2 ? -1 : 0);
  }
  EXPECT_TRUE(wide.same(before));
  auto changedRight = [&](const Frame& f) {
    int n = 0;
    for (const Point& p : f.diff(before)) n += p.x >= 164;
    return n;
  };
  EXPECT_GT(changedRight(plain), 100);
  // Only the rim of O outside whole face-mask cells keeps its value.
  EXPECT_LT(changedRight(faded), changedRight(plain) / 10);
  EXPECT_GT(faded.diff(before).size(), 100u);
}

TEST(VfmBlush, TwoWorkersGiveTheSameBytesInEveryLayout) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  CheekModel cm;
  for (uint32_t code : vfmtest::SevenLayouts()) {
    Frame one(bgr, code), two(bgr, code), before(one);
    for (int mt = 0; mt < 2; ++mt) {
      Face face;
      Frame& f = mt ? two : one;
      face.frame(f);
      VFM(VFM_EnableMultiThread)(face.h, mt);
      VFM(VFM_SetBlushModel)(face.h, &cm.m);
      ASSERT_EQ(VFM(VFM_Blush)(face.h, f.pub()), 0);
    }
    EXPECT_TRUE(one.same(two)) << std::hex << code;
    EXPECT_FALSE(one.same(before)) << std::hex << code;
  }
}

}  // namespace
