#include "vfm_eyebrow.h"

#include <gtest/gtest.h>

#include "vfm_settings.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Frame;

// A 64 x 16 brow: a dark tapered stroke on white, ends and middle as key points.
struct BrowModel {
  std::vector<uint8_t> px = std::vector<uint8_t>(64 * 16, 255);
  Point pts[3] = {{2, 10}, {32, 5}, {61, 10}};
  ModelImage m{};
  BrowModel() {
    for (int x = 2; x < 62; ++x) {
      const double t = (x - 2) / 59.0, yc = 10 - 5 * std::sin(t * 3.14159), half = 1 + 3 * std::sin(t * 3.14159);
      for (int y = 0; y < 16; ++y)
        if (std::abs(y - yc) <= half) px[y * 64 + x] = 40;
    }
    m.img = VSVL_OFFSCREEN{0x11, 64, 16, {px.data()}, {64}};
    m.pKeyPts = pts;
    m.lKeyPtsNum = 3;
  }
};

struct Face {
  void* h = nullptr;
  synthface::Outline95 outline = synthface::Outline95FromShape39(vfmtest::FaceShape());
  BrowModel brow;
  Face() {
    EXPECT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    VFM(VFM_SetEyeBrowModel)(h, &brow.m);
  }
  ~Face() { VFM(VFM_UnInitialEngine)(h); }
  void frame(Frame& f) {
    ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
  }
};

// Dark brows drawn into the frame along the outline's brow points.
void darkBrows(Frame& f, const synthface::Outline95& o) {
  for (int first : {19, 29})
    for (int k = 0; k < 5; ++k) {
      const Point a = o[first + k], b = o[first + k + 1];
      for (int s = 0; s <= 8; ++s) {
        const int x = a.x + (b.x - a.x) * s / 8, y = a.y + (b.y - a.y) * s / 8;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const uint32_t p = vfmImgGetPixel(f.mut(), x + dx, y + dy);
            vfmImgSetPixel(f.mut(), x + dx, y + dy, (60u << 16) | (p & 0xFFFF));
          }
      }
    }
}

TEST(VfmEyebrow, Rules) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  Frame f(bgr, 0x23), before(f);
  Face face;
  ASSERT_EQ(VFM(VFM_SetInputImage)(face.h, f.pub()), 0);
  VFM(VFM_SetEyebrowIntensity)(face.h, 0);
  VFM(VFM_SetEyebrowThickness)(face.h, 0);
  EXPECT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), 0);  // even without brow points
  VFM(VFM_SetEyebrowThickness)(face.h, 50);
  EXPECT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), -1203);
  face.frame(f);
  ModelImage m = face.brow.m;
  m.lKeyPtsNum = 4;
  VFM(VFM_SetEyeBrowModel)(face.h, &m);
  EXPECT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), -1202);
  m.lKeyPtsNum = 3;
  m.img.u32PixelFormat = 0x33;
  VFM(VFM_SetEyeBrowModel)(face.h, &m);
  EXPECT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), -1502);
  m.img.u32PixelFormat = 0;
  VFM(VFM_SetEyeBrowModel)(face.h, &m);
  EXPECT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), -1506);
  EXPECT_TRUE(f.same(before));
  // Brow points in and out.
  Point a[3], b[3];
  VfmPointList la{a, 0}, lb{b, 0};
  ASSERT_EQ(VFM(VFM_GetInputEyebrowPts)(face.h, &la, &lb), 0);
  EXPECT_EQ(la.lPointNum, 3);
  EXPECT_EQ(a[0].x, face.outline[19].x);
  a[0].x -= 3;
  EXPECT_EQ(VFM(VFM_SetInputEyebrowPts)(face.h, &la, &lb), 0);
  EXPECT_EQ(static_cast<MakeupEngine*>(face.h)->browPts[0][0].x, face.outline[19].x - 3);
  lb.lPointNum = 2;
  EXPECT_EQ(VFM(VFM_SetInputEyebrowPts)(face.h, &la, &lb), -2);
}

TEST(VfmEyebrow, EraseOnlyBrightensAndThePaintFollowsTheModel) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  for (uint32_t code : vfmtest::SevenLayouts()) {
    Face face;
    Frame f(bgr, code);
    darkBrows(f, face.outline);
    Frame before(f);
    face.frame(f);
    VFM(VFM_SetEyebrowIntensity)(face.h, 50);
    VFM(VFM_SetEyebrowThickness)(face.h, 0);
    ASSERT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), 0) << std::hex << code;
    int brighter = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint32_t now = f.px(x, y) >> 16, was = before.px(x, y) >> 16;
        ASSERT_GE(now, was) << std::hex << code << " at " << x << "," << y;
        brighter += now > was;
      }
    EXPECT_GT(brighter, 20) << std::hex << code;
  }
  Face face;
  Frame f(bgr, 0x23), before(f);
  face.frame(f);
  VFM(VFM_SetEyebrowIntensity)(face.h, 0);
  VFM(VFM_SetEyebrowThickness)(face.h, 80);
  VFM(VFM_SetEyeBrowColor)(face.h, 0x203040);
  ASSERT_EQ(VFM(VFM_Eyebrow)(face.h, f.pub()), 0);
  AreaMask a{}, b{};
  ASSERT_EQ(VFM(VFM_GetEyebrowMask)(face.h, &a, &b), 0);
  ASSERT_NE(a.pData, nullptr);
  ASSERT_NE(b.pData, nullptr);
  EXPECT_LT(a.rcMask.right, b.rcMask.left + 10);
  for (const Point& p : f.diff(before)) {
    const bool inA = p.x >= a.rcMask.left - 2 && p.x < a.rcMask.right + 2 && p.y >= a.rcMask.top && p.y < a.rcMask.bottom;
    const bool inB = p.x >= b.rcMask.left - 2 && p.x < b.rcMask.right + 2 && p.y >= b.rcMask.top && p.y < b.rcMask.bottom;
    ASSERT_TRUE(inA || inB) << p.x << "," << p.y;
  }
  EXPECT_GT(f.diff(before).size(), 50u);
}

}  // namespace
