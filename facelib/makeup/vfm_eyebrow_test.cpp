#include "vfm_eyebrow.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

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

// The 3 x 3 mean of the maps: elements with 2 <= x <= w - 2 and 2 <= y <= h - 2 take the
// mean of the original block about them (integer division), the others keep theirs.
TEST(VfmEyebrow, BoxMeanOfTheInnerElements) {
  for (const auto& size : {std::pair<int, int>{7, 6}, {4, 4}, {5, 3}, {3, 5}}) {
    const int w = size.first, h = size.second;
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    std::vector<int32_t> a(w * h);
    for (int i = 0; i < w * h; ++i) a[i] = (i * i * 7 + 3 * i) % 101 - 20;
    const std::vector<int32_t> src = a;
    ASSERT_EQ(vfmBoxMean3x3(nullptr, a.data(), w, h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int32_t want = src[y * w + x];
        if (h >= 4 && x >= 2 && x <= w - 2 && y >= 2 && y <= h - 2) {
          int64_t s = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) s += src[(y + dy) * w + x + dx];
          want = static_cast<int32_t>(s / 9);
        }
        EXPECT_EQ(a[y * w + x], want) << x << "," << y;
      }
  }
}

// The standard brow: the model's plane copied with rows of its width, each byte
// inverted, over (0, 0, w, h), with its three key points.
TEST(VfmEyebrow, StandardBrowIsTheInvertedModel) {
  std::vector<uint8_t> px(8 * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 9);
  Point pts[3] = {{0, 1}, {3, 0}, {5, 2}};
  ModelImage m = vfmtest::GrayModel(px, 6, 3, pts, 3);
  m.img.pi32Pitch[0] = 8;
  AreaMask out{};
  Point s[3];
  ASSERT_EQ(vfmCreateStandLeftEyeBrow(nullptr, &out, s, &m), 0);
  EXPECT_EQ(out.lPitch, 6);
  EXPECT_EQ(std::vector<int>({out.rcMask.left, out.rcMask.top, out.rcMask.right, out.rcMask.bottom}),
            std::vector<int>({0, 0, 6, 3}));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(out.pData[y * 6 + x], 255 - px[y * 8 + x]) << x << "," << y;
  EXPECT_EQ(s[2].x, 5);
  EXPECT_EQ(s[1].y, 0);
  MMemFree(nullptr, out.pData);
  const struct {
    const char* what;
    uint32_t fmt;
    int n, w, h, pitch;
    bool plane, points;
    int rc;
  } bad[] = {{"no format", 0, 3, 6, 3, 8, true, true, -1506},    {"two points", VFM_IMG_GRAY, 2, 6, 3, 8, true, true, -1202},
             {"no points", VFM_IMG_GRAY, 3, 6, 3, 8, true, false, -1202}, {"colour", VFM_IMG_BGR, 3, 6, 3, 8, true, true, -1502},
             {"no width", VFM_IMG_GRAY, 3, 0, 3, 8, true, true, -2},     {"no height", VFM_IMG_GRAY, 3, 6, 0, 8, true, true, -2},
             {"short pitch", VFM_IMG_GRAY, 3, 6, 3, 5, true, true, -2},  {"no plane", VFM_IMG_GRAY, 3, 6, 3, 8, false, true, -2}};
  for (const auto& b : bad) {
    ModelImage n = m;
    n.img.u32PixelFormat = b.fmt;
    n.lKeyPtsNum = b.n;
    n.img.i32Width = b.w;
    n.img.i32Height = b.h;
    n.img.pi32Pitch[0] = b.pitch;
    if (!b.plane) n.img.ppu8Plane[0] = nullptr;
    if (!b.points) n.pKeyPts = nullptr;
    EXPECT_EQ(vfmCreateStandLeftEyeBrow(nullptr, &out, s, &n), b.rc) << b.what;
  }
  EXPECT_EQ(vfmCreateStandLeftEyeBrow(nullptr, &out, s, nullptr), -1506);
}

TEST(VfmEyebrow, BrowPointCallsNeedBrowPoints) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  Point a[3] = {{1, 2}, {3, 4}, {5, 6}}, b[3] = {{7, 8}, {9, 10}, {11, 12}};
  VfmPointList la{a, 3}, lb{b, 3}, none{nullptr, 3};
  EXPECT_EQ(VFM(VFM_GetInputEyebrowPts)(h, &la, &lb), -1203);
  EXPECT_EQ(VFM(VFM_GetInputEyebrowPts)(nullptr, &la, &lb), -2);
  EXPECT_EQ(VFM(VFM_GetInputEyebrowPts)(h, &none, &lb), -2);
  EXPECT_EQ(VFM(VFM_GetInputEyebrowPts)(h, &la, &none), -2);
  EXPECT_EQ(VFM(VFM_GetInputEyebrowPts)(h, nullptr, &lb), -2);
  AreaMask ma{}, mb{};
  EXPECT_EQ(VFM(VFM_GetEyebrowMask)(h, &ma, &mb), -1203);
  EXPECT_EQ(VFM(VFM_GetEyebrowMask)(nullptr, &ma, &mb), -2);
  EXPECT_EQ(VFM(VFM_SetInputEyebrowPts)(nullptr, &la, &lb), -2);
  EXPECT_EQ(VFM(VFM_SetInputEyebrowPts)(h, &none, &lb), -2);
  EXPECT_EQ(VFM(VFM_SetInputEyebrowPts)(h, &la, &none), -2);
  VfmPointList four{a, 4};
  EXPECT_EQ(VFM(VFM_SetInputEyebrowPts)(h, &four, &lb), -2);
  ASSERT_EQ(VFM(VFM_SetInputEyebrowPts)(h, &la, &lb), 0);
  const auto* e = static_cast<const MakeupEngine*>(h);
  EXPECT_EQ(e->browPts[1][2].x, 11);
  EXPECT_EQ(e->browPts[0][1].y, 4);
  EXPECT_EQ(VFM(VFM_Eyebrow)(nullptr, nullptr), -2);
  VFM(VFM_UnInitialEngine)(h);
}

}  // namespace
