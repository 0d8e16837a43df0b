#include "vfm_irisdetect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "vfm_eyespace.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Planar;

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
  const auto* e = static_cast<const MakeupEngine*>(face.h);
  VfmIrisCircle c[2];
  ASSERT_EQ(VFM(VFM_IrisDetect)(face.h, &c[0], &c[1]), 0);
  ASSERT_NE(e->pBothIrisMask, nullptr);  // detection builds the masks itself
  ASSERT_EQ(VFM(VFM_IrisMaskDetect)(face.h, &m[0], &m[1]), 0);
  EXPECT_EQ(m[0].pData, e->pBothIrisMask[0].pData);
  EXPECT_EQ(m[1].rc.left, e->pBothIrisMask[1].rc.left);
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
  // Luma weighs red, green and blue (words 0x00RRGGBB): a red-brown iris of luma 146
  // is not darker than an eye of 100, though its green and blue alone would be.
  rgb[0] = 0xFF6464;
  rgb[7] = 0xFF6464;
  m.rc = {17, 5, 18, 6};
  EXPECT_EQ(0, vfmIrisDarkCheck(&eye, &one, &m));
}

// A 4:4:4 YUV frame seen through the unit transform: a mask pixel counts as skin by its
// luma and chroma bounds, and the mask lies on skin when more than 8 / 9 of it does.
TEST(VfmIrisDetect, SkinCheckBoundsAndShare) {
  const int W = 12, H = 2;
  Planar picture(W, H);
  auto& p = picture.p;
  InteriorImg& img = picture.img;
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

// In-place rotation about the centre, nearest neighbour: the unit turn keeps every
// pixel, a half turn maps (x, y) to (w - x, h - y) with the fill word where that is
// outside, a quarter turn takes (w/2 + y - h/2, h/2 + w/2 - x).
TEST(VfmIrisDetect, ImageRotationTakesTheSourcePixelOrTheFill) {
  const int32_t w = 6, h = 4;
  auto make = [&](std::vector<uint8_t>& px) {
    px.resize(w * h);
    for (int i = 0; i < w * h; ++i) px[i] = static_cast<uint8_t>(10 + i);
    InteriorImg img{};
    img.u32PixelFormat = VFM_IMG_GRAY;
    img.i32Width = w;
    img.i32Height = h;
    img.ppu8Plane[0] = px.data();
    img.pi32Pitch[0] = w;
    return img;
  };
  const struct {
    const char* what;
    int32_t sn, cs;
  } turns[] = {{"unit", 0, 65536}, {"half", 0, -65536}, {"quarter", 65536, 0}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.what);
    std::vector<uint8_t> px;
    InteriorImg img = make(px);
    const std::vector<uint8_t> src = px;
    ASSERT_EQ(vfmRotateImg(nullptr, &img, t.sn, t.cs, 0xEE0000), 0);  // a gray pixel word holds Y in bits 16..23
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        int32_t sx = x, sy = y;
        if (t.cs < 0) {
          sx = w - x;
          sy = h - y;
        } else if (t.sn > 0) {
          sx = w / 2 + y - h / 2;
          sy = h / 2 + w / 2 - x;
        }
        const bool in = sx >= 0 && sy >= 0 && sx < w && sy < h;
        EXPECT_EQ(px[y * w + x], in ? src[sy * w + sx] : 0xEE) << x << "," << y;
      }
  }
}

// Mask rotation: a unit turn keeps the size and copies every pixel whose source lies
// below width - 2 and height - 2 (the rest stay 0); a quarter turn swaps the sides.
TEST(VfmIrisDetect, MaskRotationSizesTheBoxAndReadsBelowTheLastTwoRows) {
  const int32_t w = 6, h = 5;
  std::vector<uint8_t> px(w * h);
  for (int i = 0; i < w * h; ++i) px[i] = static_cast<uint8_t>(20 + 3 * i);
  const ImgMask src{px.data(), w, w, h};
  const int32_t unit[2] = {0, 65536}, quarter[2] = {65536, 0};
  ImgMask out{};
  ASSERT_EQ(vfmRotateMask(nullptr, &src, unit, &out), 0);
  ASSERT_EQ(out.lWidth, 6);
  ASSERT_EQ(out.lHeight, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(out.pData[y * out.lPitch + x], x < 4 && y < 3 ? px[y * w + x] : 0) << "unit " << x << "," << y;
  vfmMaskRelease(nullptr, &out);
  ASSERT_EQ(vfmRotateMask(nullptr, &src, quarter, &out), 0);
  ASSERT_EQ(out.lWidth, 5);
  ASSERT_EQ(out.lHeight, 6);
  // Output (x, y) reads source (y, 5 - x).
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      const int32_t sx = y, sy = 5 - x;
      const bool in = sx < 4 && sy >= 0 && sy < 3;
      EXPECT_EQ(out.pData[y * out.lPitch + x], in ? px[sy * w + sx] : 0) << "quarter " << x << "," << y;
    }
  vfmMaskRelease(nullptr, &out);
  // A turn of sin 0.6, cos 0.8: the box of 6 x 5 turned is 7.8 x 7.6, so 8 x 8, and each
  // pixel blends the four source pixels about its source position in 8-bit weights.
  const int32_t tilt[2] = {39322, 52429};
  ASSERT_EQ(vfmRotateMask(nullptr, &src, tilt, &out), 0);
  ASSERT_EQ(out.lWidth, 8);
  ASSERT_EQ(out.lHeight, 8);
  int inside = 0;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const double sn = 39322 / 65536.0, cs = 52429 / 65536.0, dx = x - 4.0, dy = y - 4.0;
      const double X = 3.0 + dx * cs + dy * sn, Y = 2.5 - dx * sn + dy * cs;
      int want = 0;
      if (X >= 0 && Y >= 0 && X < 4 && Y < 3) {
        const int ix = static_cast<int>(X), iy = static_cast<int>(Y);
        const int fx = static_cast<int>((X - ix) * 256), fy = static_cast<int>((Y - iy) * 256);
        auto p = [&](int xx, int yy) { return static_cast<int>(px[yy * w + xx]); };
        want = ((256 - fy) * ((256 - fx) * p(ix, iy) + fx * p(ix + 1, iy)) +
                fy * ((256 - fx) * p(ix, iy + 1) + fx * p(ix + 1, iy + 1))) >> 16;
        ++inside;
      }
      EXPECT_EQ(out.pData[y * out.lPitch + x], want) << "tilt " << x << "," << y;
    }
  EXPECT_GT(inside, 6);
  vfmMaskRelease(nullptr, &out);
  // A source whose pitch is more than its width is read by its pitch.
  std::vector<uint8_t> ramp(8 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ramp[y * 8 + x] = static_cast<uint8_t>(16 * x + 2 * y);
  const ImgMask r{ramp.data(), 8, 7, 8};
  ASSERT_EQ(vfmRotateMask(nullptr, &r, unit, &out), 0);
  ASSERT_EQ(out.lWidth, 7);
  EXPECT_EQ(out.pData[2 * out.lPitch + 1], 16 * 1 + 2 * 2);
  vfmMaskRelease(nullptr, &out);
  // Rotating a mask onto itself replaces its pixels.
  ImgMask own{};
  ASSERT_EQ(vfmMaskCreate(nullptr, &own, w, h), 0);
  for (int32_t y = 0; y < h; ++y) std::copy_n(px.data() + y * w, w, own.pData + y * own.lPitch);
  ASSERT_EQ(vfmRotateMask(nullptr, &own, quarter, &own), 0);
  EXPECT_EQ(own.lWidth, 5);
  EXPECT_EQ(own.pData[0 * own.lPitch + 3], px[2 * w + 0]);
  vfmMaskRelease(nullptr, &own);
}

TEST(VfmIrisDetect, CallerRectanglesMasksAndCircles) {
  Face face;
  auto* e = static_cast<MakeupEngine*>(face.h);
  const Rect ra{10, 20, 30, 40}, rb{50, 21, 70, 41};
  EXPECT_EQ(VFM(VFM_SetInputEyeRect)(nullptr, &ra, &rb), -2);
  EXPECT_EQ(VFM(VFM_SetInputEyeRect)(face.h, nullptr, &rb), -2);
  EXPECT_EQ(VFM(VFM_SetInputEyeRect)(face.h, &ra, nullptr), -2);
  ASSERT_EQ(VFM(VFM_SetInputEyeRect)(face.h, &ra, &rb), 0);
  EXPECT_EQ(e->eyeRect[0].top, 20);
  EXPECT_EQ(e->eyeRect[1].right, 70);
  // An eye rectangle of no width or no height leaves nothing to search.
  const Rect flatA{10, 20, 30, 20}, thinB{50, 21, 50, 41};
  VfmIrisCircle none[2];
  ASSERT_EQ(VFM(VFM_SetInputEyeRect)(face.h, &flatA, &rb), 0);
  EXPECT_EQ(VFM(VFM_IrisDetect)(face.h, &none[0], &none[1]), -1401);
  ASSERT_EQ(VFM(VFM_SetInputEyeRect)(face.h, &ra, &thinB), 0);
  EXPECT_EQ(VFM(VFM_IrisDetect)(face.h, &none[0], &none[1]), -1401);
  ASSERT_EQ(VFM(VFM_SetInputEyeRect)(face.h, &ra, &rb), 0);
  // Masks: copied by rows of the width rounded to 4, with flag and rectangle; an empty
  // rectangle or no pixels keeps no pixels.
  std::vector<uint8_t> pa(8 * 2), pb(4 * 3, 9);
  for (size_t i = 0; i < pa.size(); ++i) pa[i] = static_cast<uint8_t>(i + 1);
  const VfmIrisMask ma{1, pa.data(), {0, 0, 5, 2}}, mb{0, pb.data(), {3, 3, 3, 6}};
  EXPECT_EQ(VFM(VFM_SetInputIrisMask)(nullptr, &ma, &mb), -2);
  EXPECT_EQ(VFM(VFM_SetInputIrisMask)(face.h, &ma, nullptr), -2);
  EXPECT_EQ(VFM(VFM_SetInputIrisMask)(face.h, nullptr, &mb), -2);
  ASSERT_EQ(VFM(VFM_SetInputIrisMask)(face.h, &ma, &mb), 0);
  ASSERT_NE(e->pBothIrisMask, nullptr);
  const VfmIrisMask& a = e->pBothIrisMask[0];
  ASSERT_NE(a.pData, nullptr);
  EXPECT_NE(a.pData, pa.data());
  EXPECT_EQ(a.flag, 1);
  EXPECT_EQ(a.rc.right, 5);
  EXPECT_EQ(a.rc.bottom, 2);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.pData[i], pa[i]) << i;
  EXPECT_EQ(e->pBothIrisMask[1].pData, nullptr);
  EXPECT_EQ(e->pBothIrisMask[1].rc.bottom, 6);
  const VfmIrisMask oneRow{0, pb.data(), {3, 3, 7, 4}};
  ASSERT_EQ(VFM(VFM_SetInputIrisMask)(face.h, &oneRow, &mb), 0);
  ASSERT_NE(e->pBothIrisMask[0].pData, nullptr);
  EXPECT_EQ(e->pBothIrisMask[0].pData[3], 9);
  EXPECT_EQ(e->pBothIrisMask[1].pData, nullptr);
  const VfmIrisMask noPixels{0, nullptr, {0, 0, 4, 3}};
  ASSERT_EQ(VFM(VFM_SetInputIrisMask)(face.h, &noPixels, &ma), 0);
  EXPECT_EQ(e->pBothIrisMask[0].pData, nullptr);
  ASSERT_NE(e->pBothIrisMask[1].pData, nullptr);
  EXPECT_EQ(e->pBothIrisMask[1].pData[9], 10);
  // Circles: the same circles keep the masks, a changed one drops them; a zero radius
  // or a missing circle clears the caller's circles.
  const VfmIrisCircle ca{20, 30, 8}, cb{60, 31, 9}, cb2{60, 31, 10}, zero{60, 31, 0};
  EXPECT_EQ(VFM(VFM_SetInputIrisCircle)(nullptr, &ca, &cb), -2);
  ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(face.h, &ca, &cb), 0);
  ASSERT_NE(e->pIrisCircles, nullptr);
  EXPECT_EQ(e->irisCirclesFromCaller, 1);
  EXPECT_EQ(e->pIrisCircles[1].r, 9);
  EXPECT_EQ(e->pIrisCircles[0].y, 30);
  ASSERT_EQ(VFM(VFM_SetInputIrisMask)(face.h, &ma, &ma), 0);
  ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(face.h, &ca, &cb), 0);
  EXPECT_NE(e->pBothIrisMask, nullptr);
  ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(face.h, &ca, &cb2), 0);
  EXPECT_EQ(e->pBothIrisMask, nullptr);
  EXPECT_EQ(e->pIrisCircles[1].r, 10);
  const VfmIrisCircle* first[2] = {&zero, &ca};
  const VfmIrisCircle* second[2] = {&ca, &zero};
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(face.h, &ca, &cb), 0);
    ASSERT_EQ(e->irisCirclesFromCaller, 1);
    const int32_t rc = k < 2 ? VFM(VFM_SetInputIrisCircle)(face.h, first[k], second[k])
                             : VFM(VFM_SetInputIrisCircle)(face.h, k == 2 ? nullptr : &ca, k == 2 ? &cb : nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(e->pIrisCircles, nullptr) << k;
    EXPECT_EQ(e->irisCirclesFromCaller, 0) << k;
  }
}

// A dark disc of radius 10 on a white eye region is found at its centre with its radius;
// the region, the pixels and the radius range are checked first.
TEST(VfmIrisDetect, OneEyeFindsADrawnDisc) {
  const int32_t w = 64, h = 40;
  std::vector<uint32_t> rgb(w * h, 0xFFFFFF);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if ((x - 30) * (x - 30) + (y - 21) * (y - 21) <= 100) rgb[y * w + x] = 0x202020;
  VfmEyeData d{};
  d.rcEye = {100, 50, 100 + w, 50 + h};
  d.pRGB = rgb.data();
  VfmIrisCircle c{1, 1, 1};
  ASSERT_EQ(vfmDetectIrisOneEye(nullptr, &d, 7, 14, &c), 0);
  EXPECT_EQ(c.x, 130);
  EXPECT_EQ(c.y, 71);
  EXPECT_EQ(c.r, 10);
  // Discs off the middle of the eye, radii on the first and the last bin of the radius
  // range, and a range of one bin: found within a pixel (the votes and the radius
  // histogram are whole pixels).
  const struct {
    int32_t x, y, r, minR, maxR;
  } discs[] = {{30, 21, 10, 10, 14}, {30, 21, 10, 7, 11}, {22, 17, 9, 7, 14},
               {40, 23, 11, 8, 15},  {34, 19, 8, 6, 12},  {30, 21, 10, 10, 11}};
  for (const auto& k : discs) {
    SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " r " << k.r << " in " << k.minR << ".." << k.maxR);
    std::vector<uint32_t> px(w * h, 0xFFFFFF);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if ((x - k.x) * (x - k.x) + (y - k.y) * (y - k.y) <= k.r * k.r) px[y * w + x] = 0x202020;
    VfmEyeData e = d;
    e.pRGB = px.data();
    VfmIrisCircle got{1, 1, 1};
    ASSERT_EQ(vfmDetectIrisOneEye(nullptr, &e, k.minR, k.maxR, &got), 0);
    EXPECT_LE(std::abs(got.x - (100 + k.x)), 1) << got.x;
    EXPECT_LE(std::abs(got.y - (50 + k.y)), 1) << got.y;
    EXPECT_LE(std::abs(got.r - k.r), 1) << got.r;
    EXPECT_TRUE(got.r >= k.minR && got.r < k.maxR) << got.r;
  }
  const struct {
    const char* what;
    Rect rc;
    bool pixels;
    int32_t minR, maxR;
  } refused[] = {{"four columns", {0, 0, 4, 40}, true, 7, 14},
                 {"four rows", {0, 0, 64, 4}, true, 7, 14},
                 {"no pixels", {0, 0, 64, 40}, false, 7, 14},
                 {"empty radius range", {0, 0, 64, 40}, true, 9, 9}};
  for (const auto& r : refused) {
    VfmEyeData bad = d;
    bad.rcEye = r.rc;
    if (!r.pixels) bad.pRGB = nullptr;
    c = VfmIrisCircle{1, 1, 1};
    EXPECT_EQ(vfmDetectIrisOneEye(nullptr, &bad, r.minR, r.maxR, &c), -1405) << r.what;
    EXPECT_EQ(c.r, 0) << r.what;
  }
  std::fill(rgb.begin(), rgb.end(), 0xFFFFFF);
  EXPECT_EQ(vfmDetectIrisOneEye(nullptr, &d, 7, 14, &c), -1405);
}

// Masks built by the mask detection from a caller's circles lie about those circles.
TEST(VfmIrisDetect, MasksFromCallerCirclesLieAboutThem) {
  VfmIrisCircle c[2];
  {
    BigFaceFrame big(false);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(big.face.h, big.outline.data(), 95), 0);
    ASSERT_EQ(VFM(VFM_IrisDetect)(big.face.h, &c[0], &c[1]), 0);
  }
  BigFaceFrame big(false);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(big.face.h, big.outline.data(), 95), 0);
  ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(big.face.h, &c[0], &c[1]), 0);
  VfmIrisMask m[2] = {};
  ASSERT_EQ(VFM(VFM_IrisMaskDetect)(big.face.h, &m[0], &m[1]), 0);
  const auto* e = static_cast<const MakeupEngine*>(big.face.h);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(m[i].pData, nullptr) << i;
    Point p;
    vfmPos_Mask2Img(&p, (m[i].rc.left + m[i].rc.right) / 2, (m[i].rc.top + m[i].rc.bottom) / 2, &e->eyeXform);
    EXPECT_LE(std::hypot(p.x - c[i].x, p.y - c[i].y), c[i].r / 2.0) << i;
  }
}

// The eye data's eye mask has rows padded to a multiple of four bytes, as its pixels do
// not: on a 62-pixel-wide eye (rows of 64 mask bytes) a mask open over the columns about
// the drawn disc finds the same circle as no mask at all.
TEST(VfmIrisDetect, OneEyeReadsTheEyeMaskByItsPaddedRows) {
  const int32_t w = 62, h = 40, pitch = 64;
  std::vector<uint32_t> rgb(w * h, 0xFFFFFF);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if ((x - 30) * (x - 30) + (y - 21) * (y - 21) <= 100) rgb[y * w + x] = 0x202020;
  std::vector<uint8_t> mask(pitch * h, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 16; x < 46; ++x) mask[y * pitch + x] = 255;
  VfmEyeData d{};
  d.rcEye = {100, 50, 100 + w, 50 + h};
  d.pRGB = rgb.data();
  for (uint8_t* m : {static_cast<uint8_t*>(nullptr), mask.data()}) {
    d.pEyeMask = m;
    VfmIrisCircle c{1, 1, 1};
    ASSERT_EQ(vfmDetectIrisOneEye(nullptr, &d, 7, 14, &c), 0) << (m ? "mask" : "no mask");
    EXPECT_EQ(c.x, 130) << (m ? "mask" : "no mask");
    EXPECT_EQ(c.y, 71) << (m ? "mask" : "no mask");
    EXPECT_EQ(c.r, 10) << (m ? "mask" : "no mask");
  }
  // The disc drawn in one channel only (green, then red, then blue, the others white):
  // each channel's gradients find it alone, the centre taps read that channel.
  for (const uint32_t colour : {0xFF20FFu, 0x20FFFFu, 0xFFFF20u}) {
    std::vector<uint32_t> one(w * h, 0xFFFFFF);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if ((x - 30) * (x - 30) + (y - 21) * (y - 21) <= 100) one[y * w + x] = colour;
    VfmEyeData od{};
    od.rcEye = d.rcEye;
    od.pRGB = one.data();
    VfmIrisCircle c{1, 1, 1};
    ASSERT_EQ(vfmDetectIrisOneEye(nullptr, &od, 7, 14, &c), 0) << std::hex << colour;
    EXPECT_EQ(c.x, 130) << std::hex << colour;
    EXPECT_EQ(c.y, 71) << std::hex << colour;
    EXPECT_EQ(c.r, 10) << std::hex << colour;
  }
  // A small disc (radius 5) in a short eye, found by the near form (minimum radius below 7).
  {
    const int32_t sw = 40, sh = 15;
    std::vector<uint32_t> small(sw * sh, 0xFFFFFF);
    for (int32_t y = 0; y < sh; ++y)
      for (int32_t x = 0; x < sw; ++x)
        if ((x - 20) * (x - 20) + (y - 7) * (y - 7) <= 25) small[y * sw + x] = 0x202020;
    VfmEyeData sd{};
    sd.rcEye = {10, 20, 10 + sw, 20 + sh};
    sd.pRGB = small.data();
    VfmIrisCircle c{1, 1, 1};
    ASSERT_EQ(vfmDetectIrisOneEye(nullptr, &sd, 3, 8, &c), 0);
    EXPECT_EQ(c.x, 30);
    EXPECT_EQ(c.y, 27);
    EXPECT_EQ(c.r, 5);
  }
  // A closed mask leaves no pixel to vote: no iris.
  std::fill(mask.begin(), mask.end(), 0);
  d.pEyeMask = mask.data();
  VfmIrisCircle c{1, 1, 1};
  EXPECT_EQ(vfmDetectIrisOneEye(nullptr, &d, 7, 14, &c), -1405);
}

}  // namespace
