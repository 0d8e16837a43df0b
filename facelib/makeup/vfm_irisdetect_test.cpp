#include "vfm_irisdetect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "vfm_eyespace.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Frame;

TEST(VfmIrisDetect, EyeSpaceRectanglesZoomAndRoll) {
  const Point a{100, 200}, b{200, 200};
  Rect ra, rb;
  vfmGetBothEyeRect(&a, &b, &ra, &rb);
  EXPECT_EQ(ra.right - ra.left, 34);
  EXPECT_EQ(ra.bottom - ra.top, 25);
  EXPECT_EQ(vfmGetEyeZoom(&a, &b), 0x10000);
  const Point far{500, 200};
  vfmGetBothEyeRect(&a, &far, &ra, &rb);
  EXPECT_EQ(ra.right - ra.left, 137);
  EXPECT_EQ(ra.bottom - ra.top, 100);
  const int64_t z = vfmGetEyeZoom(&a, &far);
  auto fits = [](int64_t zz) { return ((137 * zz + 32768) >> 16) * ((100 * zz + 32768) >> 16) <= 8192; };
  EXPECT_TRUE(fits(z));
  EXPECT_FALSE(fits(z + 1));
  const Point below{100, 300}, above{100, 100};
  EXPECT_NEAR(vfmGetEyeRoll(&a, &below), 3.14159265 / 2, 1e-5);
  EXPECT_NEAR(vfmGetEyeRoll(&a, &above), 3 * 3.14159265 / 2, 1e-5);
  EXPECT_NEAR(vfmGetEyeRoll(&b, &a), 3.14159265, 1e-5);
}

struct Face {
  void* h = nullptr;
  vfmtest::EyeModel eye;
  Face() {
    EXPECT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    static_cast<MakeupEngine*>(h)->eyeMaskModel = eye.m;
  }
  ~Face() { VFM(VFM_UnInitialEngine)(h); }
};

synthface::Frame BigFace(const synthface::Shape39& s, bool flat) {
  synthface::RenderOptions o;
  o.format = synthface::kBgr;
  o.noise = 2.0f;
  o.lighting = 0.0f;
  o.flat = flat;
  return synthface::Render(s, o);
}

// The big rendered face on a VU 4:2:0 frame, handed to a fresh engine (no outline yet).
struct BigFaceFrame {
  synthface::Shape39 s = synthface::FrontalShape(320, 240, 300);
  synthface::Frame bgr;
  synthface::Outline95 outline = synthface::Outline95FromShape39(s);
  Face face;
  Frame f;
  explicit BigFaceFrame(bool flat) : bgr(BigFace(s, flat)), f(bgr, 0x323) {
    EXPECT_EQ(VFM(VFM_SetInputImage)(face.h, f.pub()), 0);
  }
};

TEST(VfmIrisDetect, RenderedIrisesAreFoundWithinTwoPixels) {
  const synthface::Shape39 s = synthface::FrontalShape(320, 240, 300);
  const synthface::Frame bgr = BigFace(s, false);
  const auto outline = synthface::Outline95FromShape39(s);
  for (uint32_t code : vfmtest::SevenLayouts()) {
    Face face;
    Frame f(bgr, code);
    ASSERT_EQ(VFM(VFM_SetInputImage)(face.h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(face.h, outline.data(), 95), 0);
    VfmIrisCircle c[2];
    const int32_t rc = VFM(VFM_IrisDetect)(face.h, &c[0], &c[1]);
    EXPECT_TRUE(rc == 0 || rc == -1404) << std::hex << code << " " << std::dec << rc;
    for (int e = 0; e < 2; ++e) {
      const int b = 7 + 8 * e;
      const float ex = (s[2 * b] + s[2 * (b + 4)]) / 2, ey = (s[2 * (b + 2) + 1] + s[2 * (b + 6) + 1]) / 2;
      const float rx = std::fabs(s[2 * (b + 4)] - s[2 * b]) * 0.22f;
      EXPECT_NEAR(c[e].x, ex, 2.0) << std::hex << code << " eye " << e;
      EXPECT_NEAR(c[e].y, ey, 2.0) << std::hex << code << " eye " << e;
      EXPECT_NEAR(c[e].r, rx, 2.0) << std::hex << code << " eye " << e;
    }
  }
}

TEST(VfmIrisDetect, FlatEyesFallBackAndCallerCirclesStay) {
  BigFaceFrame big(true);
  Face& face = big.face;
  const auto& outline = big.outline;
  VfmIrisCircle c[2];
  EXPECT_EQ(VFM(VFM_IrisDetect)(face.h, &c[0], &c[1]), -1401);  // no eye rectangles yet
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(face.h, outline.data(), 95), 0);
  EXPECT_EQ(VFM(VFM_IrisDetect)(face.h, &c[0], &c[1]), -1405);
  const auto* e = static_cast<MakeupEngine*>(face.h);
  int32_t minR, maxR;
  vfmSetMinMaxRadius(&e->eyeRect[0], &e->eyeRect[1], &minR, &maxR);
  EXPECT_EQ(c[0].x, (e->eyeRect[0].left + e->eyeRect[0].right) / 2);
  EXPECT_EQ(c[1].r, (minR + maxR) / 2 + 1);
  const VfmIrisCircle mine[2] = {{150, 200, 9}, {300, 201, 10}};
  ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(face.h, &mine[0], &mine[1]), 0);
  ASSERT_EQ(VFM(VFM_IrisDetect)(face.h, &c[0], &c[1]), 0);
  EXPECT_EQ(c[0].x, 150);
  EXPECT_EQ(c[1].r, 10);
  EXPECT_EQ(e->pBothIrisMask, nullptr);  // caller circles build no masks here
  VfmIrisMask ma{}, mb{};
  // On a flat eye the mask builder finds no iris either; nothing is kept.
  EXPECT_EQ(VFM(VFM_IrisMaskDetect)(face.h, &ma, &mb), -1405);
  EXPECT_EQ(e->pBothIrisMask, nullptr);
  EXPECT_EQ(c[0].x, e->pIrisCircles[0].x);
  ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(face.h, nullptr, nullptr), 0);
  EXPECT_EQ(e->irisCirclesFromCaller, 0);
}

TEST(VfmIrisDetect, VoteLineSaturates) {
  std::vector<uint8_t> acc(16 * 8, 250);
  vfmVoteLine(acc.data(), 16, Point{1, 1}, Point{10, 4}, 9);
  EXPECT_EQ(acc[1 * 16 + 1], 255);
  EXPECT_EQ(acc[4 * 16 + 10], 255);
  EXPECT_EQ(acc[7 * 16 + 0], 250);
  std::vector<uint8_t> none(16 * 8, 3);
  vfmVoteLine(none.data(), 16, Point{1, 1}, Point{10, 4}, 0);
  EXPECT_EQ(none[1 * 16 + 1], 3);
}

// A vote line covers one pixel per step of its longer axis, both ends included, the
// other coordinate rounded to the nearest pixel (halves up).
TEST(VfmIrisDetect, VoteLineCoversOnePixelPerStepOfItsLongerAxis) {
  struct Case {
    const char* what;
    Point s, t;
    int32_t weight;
  } cases[] = {
      {"leftward and down", {12, 2}, {4, 6}, 7},
      {"rightward and up", {2, 6}, {10, 2}, 3},
      {"upward, steep", {3, 9}, {5, 1}, 4},
      {"one step right", {3, 3}, {4, 3}, 1},
      {"one step down", {6, 2}, {6, 3}, 1},
      {"a single point", {7, 7}, {7, 7}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> acc(16 * 10, 0);
    vfmVoteLine(acc.data(), 16, c.s, c.t, c.weight);
    std::vector<uint8_t> want(16 * 10, 0);
    const int32_t dx = c.t.x - c.s.x, dy = c.t.y - c.s.y, n = std::max(std::abs(dx), std::abs(dy));
    for (int32_t k = 0; k <= n; ++k) {
      const double f = n == 0 ? 0.0 : static_cast<double>(k) / n;
      const int32_t x = static_cast<int32_t>(std::floor(c.s.x + dx * f + 0.5));
      const int32_t y = static_cast<int32_t>(std::floor(c.s.y + dy * f + 0.5));
      want[y * 16 + x] = static_cast<uint8_t>(c.weight);
    }
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(want[y * 16 + x], acc[y * 16 + x]) << x << "," << y;
  }
}

// An eye of white with a black band under a 4-pixel-wide iris mask (rows of 4 bytes):
// the iris is darker than its eye only when the mask is read with its own pitch.
TEST(VfmIrisDetect, DarkCheckReadsTheMaskWithItsOwnPitch) {
  std::vector<uint32_t> rgb(12 * 8, 0xFFFFFF);
  for (int32_t y = 4; y < 6; ++y)
    for (int32_t x = 4; x < 8; ++x) rgb[y * 12 + x] = 0;
  VfmEyeData eye{};
  eye.rcEye = {0, 0, 12, 8};
  eye.pRGB = rgb.data();
  std::vector<uint8_t> mask(32, 0);
  for (int i = 8; i < 16; ++i) mask[i] = 255;  // mask rows 2 and 3: eye rows 4 and 5
  VfmIrisMask m{};
  m.pData = mask.data();
  m.rc = {4, 2, 8, 6};
  const VfmIrisCircle dark{6, 5, 1}, bright{2, 1, 1};
  EXPECT_EQ(1, vfmIrisDarkCheck(&eye, &dark, &m));
  EXPECT_EQ(0, vfmIrisDarkCheck(&eye, &bright, &m));
  // The mask moved up onto white: not darker.
  m.rc = {4, 0, 8, 4};
  EXPECT_EQ(0, vfmIrisDarkCheck(&eye, &dark, &m));
}

// The iris masks, closed to solid discs by the post-processing, are weighed by the eye
// masks: no mask pixel lies where its eye's mask is 0 (over a lid that hides part of the
// iris), so the iris effects leave the lids their colour.
TEST(VfmIrisDetect, IrisMasksStayWithinTheEyeMasks) {
  BigFaceFrame big(false);
  Face& face = big.face;
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(face.h, big.outline.data(), 95), 0);
  VfmIrisMask m[2] = {};
  ASSERT_EQ(VFM(VFM_IrisMaskDetect)(face.h, &m[0], &m[1]), 0);
  const auto* e = static_cast<const MakeupEngine*>(face.h);
  ASSERT_NE(e->pBothEyeData, nullptr);
  for (int i = 0; i < 2; ++i) {
    const VfmEyeData& d = e->pBothEyeData[i];
    ASSERT_NE(d.pEyeMask, nullptr);
    const int32_t mw = m[i].rc.right - m[i].rc.left, mp = (mw + 3) & ~3;
    const int32_t ew = d.rcEye.right - d.rcEye.left, ep = (ew + 3) & ~3;
    int outside = 0, inside = 0;
    for (int32_t y = m[i].rc.top; y < m[i].rc.bottom; ++y)
      for (int32_t x = m[i].rc.left; x < m[i].rc.right; ++x) {
        if (m[i].pData[(y - m[i].rc.top) * mp + (x - m[i].rc.left)] == 0) continue;
        const bool in = x >= d.rcEye.left && x < d.rcEye.right && y >= d.rcEye.top && y < d.rcEye.bottom &&
                        d.pEyeMask[(y - d.rcEye.top) * ep + (x - d.rcEye.left)] > 0;
        (in ? inside : outside)++;
      }
    EXPECT_EQ(outside, 0) << "eye " << i;
    EXPECT_GT(inside, 20) << "eye " << i;
  }
}

// An 8 x 1 eye region at (10, 5) of gray 100 whose pixel 1 lies under the circle and
// pixel 6 under the mask: darker means 7 x the eye's mean above 8 x the part's mean.
TEST(VfmIrisDetect, DarkCheckStandsOnItsBounds) {
  struct Case {
    const char* what;
    int circleGray, maskGray, maskValue, want;
  } cases[] = {
      {"both at 83: 7 x 95 > 8 x 83", 83, 83, 255, 1},
      {"both at 84: 7 x 96 = 8 x 84", 84, 84, 255, 0},
      {"mask part not dark enough", 83, 84, 255, 0},
      {"circle part not dark enough", 84, 83, 255, 0},
      {"mask value 21 counts", 60, 60, 21, 1},
      {"mask value 20 does not: no mask pixel", 60, 60, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> rgb(8, 0x646464);
    rgb[1] = static_cast<uint32_t>(c.circleGray) * 0x010101u;
    rgb[6] = static_cast<uint32_t>(c.maskGray) * 0x010101u;
    VfmEyeData eye{};
    eye.rcEye = {10, 5, 18, 6};
    eye.pRGB = rgb.data();
    std::vector<uint8_t> mask(4, 0);
    mask[0] = static_cast<uint8_t>(c.maskValue);
    VfmIrisMask m{};
    m.pData = mask.data();
    m.rc = {16, 5, 17, 6};
    const VfmIrisCircle circle{11, 5, 1};
    EXPECT_EQ(c.want, vfmIrisDarkCheck(&eye, &circle, &m));
  }
  // A circle of radius 0 holds no pixel.
  std::vector<uint32_t> rgb(8, 0x646464);
  VfmEyeData eye{};
  eye.rcEye = {10, 5, 18, 6};
  eye.pRGB = rgb.data();
  uint8_t mask[4] = {255, 0, 0, 0};
  VfmIrisMask m{};
  m.pData = mask;
  m.rc = {10, 5, 11, 6};
  rgb[0] = 0;
  const VfmIrisCircle none{10, 5, 0}, one{10, 5, 1};
  EXPECT_EQ(0, vfmIrisDarkCheck(&eye, &none, &m));
  EXPECT_EQ(1, vfmIrisDarkCheck(&eye, &one, &m));
}

// A 4:4:4 YUV frame seen through the unit transform: a mask pixel counts as skin by its
// luma and chroma bounds, and the mask lies on skin when more than 8 / 9 of it does.
TEST(VfmIrisDetect, SkinCheckBoundsAndShare) {
  const int W = 12, H = 2;
  std::vector<uint8_t> p[3];
  InteriorImg img{};
  img.u32PixelFormat = VFM_IMG_YUV444PLANAR;
  img.i32Width = W;
  img.i32Height = H;
  for (int i = 0; i < 3; ++i) {
    p[i].assign(W * H, 0);
    img.ppu8Plane[i] = p[i].data();
    img.pi32Pitch[i] = W;
  }
  auto fill = [&](int Y, int U, int V) {
    std::fill(p[0].begin(), p[0].end(), static_cast<uint8_t>(Y));
    std::fill(p[1].begin(), p[1].end(), static_cast<uint8_t>(U));
    std::fill(p[2].begin(), p[2].end(), static_cast<uint8_t>(V));
  };
  const VfmEyeTransform unit{0, 65536, 65536, 65536};
  std::vector<uint8_t> mask(4, 255);  // one row of 3 pixels (pitch 4), the padding ignored
  VfmIrisMask m{};
  m.pData = mask.data();
  m.rc = {2, 1, 5, 2};
  const struct {
    int Y, U, V, want;
  } colours[] = {{150, 110, 150, 1}, {101, 110, 150, 1}, {100, 110, 150, 0}, {150, 85, 150, 1},
                 {150, 84, 150, 0},  {150, 134, 150, 1}, {150, 135, 150, 0}, {150, 120, 135, 1},
                 {150, 120, 134, 0}, {150, 120, 179, 1}, {150, 120, 180, 0}, {150, 110, 135, 0},
                 {150, 130, 150, 1}, {150, 134, 136, 1}, {150, 134, 135, 0}};
  for (const auto& c : colours) {
    fill(c.Y, c.U, c.V);
    EXPECT_EQ(c.want, vfmIrisSkinCheck(&img, &m, &unit)) << c.Y << " " << c.U << " " << c.V;
  }
  // The mask's pixels are read where the mask lies: skin only under it.
  fill(150, 110, 150);
  for (int x = 0; x < W; ++x) p[0][W + x] = (x >= 2 && x < 5) ? 150 : 20;
  p[0][2] = p[0][3] = p[0][4] = 20;  // row 0 is not under the mask
  EXPECT_EQ(1, vfmIrisSkinCheck(&img, &m, &unit));
  // Share: 8 of 9 is not enough, 9 of 10 is.
  std::vector<uint8_t> wide(12, 255);
  VfmIrisMask w{};
  w.pData = wide.data();
  w.rc = {0, 0, 9, 1};
  fill(150, 110, 150);
  p[0][8] = 20;
  EXPECT_EQ(0, vfmIrisSkinCheck(&img, &w, &unit));
  w.rc = {0, 0, 10, 1};
  EXPECT_EQ(1, vfmIrisSkinCheck(&img, &w, &unit));
  wide[9] = 0;  // a zero mask pixel is not counted: 8 of 9 again
  EXPECT_EQ(0, vfmIrisSkinCheck(&img, &w, &unit));
  // Not a YUV frame, no mask pixels or no zoom: 0.
  wide[9] = 255;
  const VfmEyeTransform noZoom{0, 65536, 0, 65536};
  EXPECT_EQ(0, vfmIrisSkinCheck(&img, &w, &noZoom));
  VfmIrisMask empty = w;
  empty.pData = nullptr;
  EXPECT_EQ(0, vfmIrisSkinCheck(&img, &empty, &unit));
  InteriorImg bgr = img;
  bgr.u32PixelFormat = VFM_IMG_BGR;
  EXPECT_EQ(0, vfmIrisSkinCheck(&bgr, &w, &unit));
}

}  // namespace
