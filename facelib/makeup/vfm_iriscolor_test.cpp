#include "vfm_iriscolor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vfm_eyespace.h"
#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_iris.h"
#include "vfm_irisdetect.h"
#include "vfm_resample.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Frame;

using vfmtest::Planar;

struct Face {
  void* h = nullptr;
  vfmtest::EyeModel eye;
  std::vector<uint8_t> tex = std::vector<uint8_t>(32 * 32), lensPx = std::vector<uint8_t>(32 * 32 * 3, 0);
  ModelImage iris{}, lens{};
  Face() {
    EXPECT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    static_cast<MakeupEngine*>(h)->eyeMaskModel = eye.m;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        tex[y * 32 + x] = static_cast<uint8_t>(std::min(255.0, std::hypot(x - 15.5, y - 15.5) * 14));
        uint8_t* p = &lensPx[(y * 32 + x) * 3];
        p[0] = 200, p[1] = 120, p[2] = 40;
      }
    iris.img = VSVL_OFFSCREEN{0x11, 32, 32, {tex.data()}, {32}};
    lens.img = VSVL_OFFSCREEN{0x33, 32, 32, {lensPx.data()}, {96}};
  }
  ~Face() { VFM(VFM_UnInitialEngine)(h); }
};

TEST(VfmIrisColor, StrengthsStayBounded) {
  const int cases[][4] = {{50, 200, 114, 84}, {100, 255, 180, 191}, {1000, 255, 180, 256}, {1, 200, 2, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(vfmIrisColorStrength(c[0], c[1]), c[2]) << c[0];
    EXPECT_EQ(vfmContactLensStrength(c[0], c[1]), c[3]) << c[0];
  }
}

TEST(VfmIrisColor, RecoloursIrisesAndRefusesANonGrayModelAfterTheToneCurve) {
  const vfmtest::FrontalFace face39;
  const synthface::Frame& bgr = face39.bgr;
  const auto& outline = face39.outline;
  for (uint32_t code : vfmtest::SevenLayouts()) {
    Face face;
    Frame f(bgr, code), before(f);
    ASSERT_EQ(VFM(VFM_SetInputImage)(face.h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(face.h, outline.data(), 95), 0);
    VFM(VFM_SetIrisIntensity)(face.h, 0);
    VFM(VFM_SetContactLenIntensity)(face.h, 1);
    EXPECT_EQ(VFM(VFM_IrisColor)(face.h, f.pub()), 0);
    EXPECT_EQ(static_cast<const MakeupEngine*>(face.h)->pIrisCircles, nullptr);  // colour at 0: no detection
    EXPECT_EQ(VFM(VFM_ContactLen)(face.h, f.pub()), 0);  // strength 0 after detection
    EXPECT_NE(static_cast<const MakeupEngine*>(face.h)->pIrisCircles, nullptr);
    EXPECT_TRUE(f.same(before));
    // Known circles keep the validation out of the way.
    VfmIrisCircle c[2];
    VFM(VFM_IrisDetect)(face.h, &c[0], &c[1]);
    ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(face.h, &c[0], &c[1]), 0);
    VFM(VFM_SetIrisIntensity)(face.h, 80);
    VFM(VFM_SetIrisColor)(face.h, 0x20A040);
    EXPECT_EQ(VFM(VFM_IrisColor)(face.h, f.pub()), -1506);
    ModelImage bad = face.iris;
    bad.img.u32PixelFormat = 0x33;
    VFM(VFM_SetIrisModel)(face.h, &bad);
    Frame g(before);
    EXPECT_EQ(VFM(VFM_IrisColor)(face.h, g.pub()), -1501) << std::hex << code;
    EXPECT_FALSE(g.same(before)) << std::hex << code;  // the tone curves were applied
    VFM(VFM_SetIrisModel)(face.h, &face.iris);
    ASSERT_EQ(VFM(VFM_IrisColor)(face.h, f.pub()), 0) << std::hex << code;
    const auto changed = f.diff(before);
    EXPECT_GT(changed.size(), 30u) << std::hex << code;
    for (const Point& p : changed) {
      const bool nearA = std::hypot(p.x - c[0].x, p.y - c[0].y) <= c[0].r + 3;
      const bool nearB = std::hypot(p.x - c[1].x, p.y - c[1].y) <= c[1].r + 3;
      ASSERT_TRUE(nearA || nearB) << std::hex << code << std::dec << " " << p.x << "," << p.y;
    }
    VFM(VFM_SetContactLenIntensity)(face.h, 80);
    EXPECT_EQ(VFM(VFM_ContactLen)(face.h, f.pub()), -1506);
    ModelImage grayLens = face.iris;
    VFM(VFM_SetLenModel)(face.h, &grayLens, 1);
    EXPECT_EQ(VFM(VFM_ContactLen)(face.h, f.pub()), -1501);
    VFM(VFM_SetLenModel)(face.h, &face.lens, 0);
    Frame lensed(before);
    ASSERT_EQ(VFM(VFM_ContactLen)(face.h, lensed.pub()), 0);
    EXPECT_GT(lensed.diff(before).size(), 30u) << std::hex << code;
  }
}

// The tone curve of one iris, built from the histogram of the disc of radius 7w/20 as
// the knots, slopes and smoothing of the curve are defined, and applied to every pixel
// under a non-zero mask value: Y' = (Y (256 - m) + C(Y) m) / 256.
std::vector<int64_t> ToneCurve(const int64_t* hist) {
  int64_t n = 0, sum = 0;
  for (int i = 0; i < 256; ++i) {
    n += hist[i];
    sum += i * hist[i];
  }
  const int64_t mu = sum / n, t = (931 * mu + 1024) >> 11, h1 = (1567 * mu) >> 10;
  int64_t lo, h2;
  if (mu <= 25) {
    lo = std::min<int64_t>(t, 10);
    h2 = mu + 15;
  } else {
    lo = std::min<int64_t>(t, mu - 15);
    h2 = mu > 104 ? 120 : mu + 15;
  }
  const int64_t hi = std::min<int64_t>(std::max(h1, h2), 512);
  auto clamp255 = [](int64_t v) { return std::clamp<int64_t>(v, 0, 255); };
  auto mean = [&](int64_t a, int64_t b, int64_t otherwise) {
    int64_t c = 0, s = 0;
    for (int64_t i = std::max<int64_t>(a, 0); i < std::min<int64_t>(b, 256); ++i) {
      c += hist[i];
      s += i * hist[i];
    }
    return c > 0 ? s / c : otherwise;
  };
  const int64_t D = lo <= 0 ? clamp255(lo - 15) : mean(0, lo, clamp255(lo - 15));
  const int64_t M = std::max<int64_t>(mean(lo, hi, mu), 100);
  const int64_t B = std::max<int64_t>(clamp255((1178 * mean(hi, 256, clamp255(hi + 20))) >> 10), 120);
  const int64_t X4 = std::max<int64_t>((B + 200) >> 1, 150), Y4 = (X4 + 220) >> 1;
  const int64_t kx[8] = {0, D, M, B, X4, Y4, 245, 255}, ky[8] = {0, D >> 1, (M + (D >> 1)) >> 1, B, Y4, 220, 250, 255};
  auto slope = [&](int a, int b) { return (ky[b] - ky[a]) * 1024 / std::max<int64_t>(kx[b] - kx[a], 1); };
  int64_t s[8];
  s[0] = slope(0, 1);
  s[7] = slope(6, 7);
  for (int k = 1; k <= 6; ++k) s[k] = slope(k - 1, k + 1);
  std::vector<int64_t> C(256, 0);
  for (int64_t i = 1; i < 256; ++i) {
    int j = 0;
    while (kx[j] < i) ++j;
    int64_t inc;
    if (kx[j] == i) {
      inc = s[j];
    } else {
      const int64_t span = kx[j] - kx[j - 1];
      inc = span > 0 ? (s[j - 1] * (kx[j] - i) + s[j] * (i - kx[j - 1])) / span : s[j - 1];
    }
    C[i] = C[i - 1] + inc;
  }
  std::vector<int64_t> r(256);
  for (int i = 0; i < 256; ++i) r[i] = clamp255((C[i] + 512) >> 10);
  std::vector<int64_t> out(256);
  for (int i = 0; i < 255; ++i) out[i] = (r[i == 0 ? 0 : i - 1] + 2 * r[i] + r[i + 1]) >> 2;
  out[255] = 254;
  return out;
}

TEST(VfmIrisColor, ToneCurveOfTheIrisDisc) {
  const VfmEyeTransform unit{0, 65536, 65536, 65536};
  const int32_t W = 40, H = 40;
  const struct {
    const char* what;
    int (*luma)(int x, int y);
  } images[] = {
      {"dark, mean 20", [](int, int) { return 20; }},
      {"mid, mean 60", [](int, int) { return 60; }},
      {"bright, mean 150", [](int, int) { return 150; }},
      {"mean 105, just above 104", [](int, int) { return 105; }},
      {"dark with black", [](int x, int y) { return (x + y) % 3 == 0 ? 0 : ((x + y) % 3 == 1 ? 8 : 52); }},
      {"bright ramp", [](int x, int y) { return 60 + (x * 7 + y * 3) % 196; }},
      {"ramp", [](int x, int y) { return 5 + 6 * x + (y % 3); }},
      {"dark and bright", [](int x, int y) { return (x + y) % 3 == 0 ? 230 : 30; }},
      {"three levels", [](int x, int y) { return x < 17 ? 8 : (y < 20 ? 90 : 250); }},
      // 69 samples of 10 and 76 of 42: mean 26, t = 12 and lo = 26 - 15 = 11, so the
      // dark mean takes in the 10s.
      {"10 and 42, mean 26", [](int x, int y) { return (x + y) % 2 ? 10 : 42; }},
      // Mean about 53, lo = 24: only the black pixels lie below lo, so the dark mean is
      // theirs (0), not the fallback lo - 15.
      {"black, 40 and 120", [](int x, int y) { return (x + y) % 3 == 0 ? 0 : ((x + y) % 3 == 1 ? 40 : 120); }},
      // Pixels at 254 and 255 take the curve's last two entries (the one at 254 is the
      // mean about it, which holds the slope into 255).
      {"120, 254 and 255", [](int x, int y) { return (x + y) % 3 == 0 ? 254 : ((x + y) % 3 == 1 ? 255 : 120); }},
      // One flat level: no sample at or above the bright bound 153, whose mean falls back
      // to 173; then a single sample there (the disc's centre), whose mean is its own.
      {"flat 100", [](int, int) { return 100; }},
      // Black: mean 0, so t = lo = 0 and the dark knot is lo - 15 held at 0.
      {"black", [](int, int) { return 0; }},
      {"flat 100, one 250", [](int x, int y) { return x == 20 && y == 21 ? 250 : 100; }},
      // 70 samples of 12 and 75 of 42: mean 27, t = 12 = mu - 15, so lo = 12 and the dark
      // mean takes none of the 12s (they lie at lo, not below it).
      {"12 and 42, mean 27", [](int x, int y) { return (x + 2 * y) % 2 ? 12 : 42; }},
  };
  for (const auto& im : images) {
    SCOPED_TRACE(im.what);
    Planar picture(W, H, 100, 101, 102);
    auto& p = picture.p;
    InteriorImg& img = picture.img;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) p[0][y * W + x] = static_cast<uint8_t>(im.luma(x, y));
    // Iris rectangle (10, 12)-(30, 30): w = 20, h = 18, r = 7 about (20, 21).
    std::vector<uint8_t> mask(20 * 18);
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 20; ++x) mask[y * 20 + x] = static_cast<uint8_t>((x * 37 + y * 11) % 7 == 0 ? 0 : (x * 29 + y * 13) % 256);
    VfmIrisMask m{};
    m.pData = mask.data();
    m.rc = {10, 12, 30, 30};
    int64_t hist[256] = {0};
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 20; ++x)
        if ((x - 10) * (x - 10) + (y - 9) * (y - 9) < 49) ++hist[p[0][(y + 12) * W + x + 10]];
    const std::vector<int64_t> C = ToneCurve(hist);
    const std::vector<uint8_t> before = p[0];
    ASSERT_EQ(IrisToneMap(nullptr, &img, &m, &unit), 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool inside = x >= 10 && x < 30 && y >= 12 && y < 30;
        const int mv = inside ? mask[(y - 12) * 20 + (x - 10)] : 0;
        const int Y = before[y * W + x];
        const int want = mv == 0 ? Y : static_cast<int>((Y * (256 - mv) + C[Y] * mv) / 256);
        ASSERT_EQ(p[0][y * W + x], want) << x << "," << y << " m " << mv;
        ASSERT_EQ(p[1][y * W + x], 101);
      }
  }
  {
    // A wide, low rectangle (5, 8)-(35, 20): w = 30, h = 12, r = 10 about (20, 14). Only
    // the disc is sampled: it holds 105, everything else (the rectangle's corners, the
    // rows below it) 240, so a sample off the disc would move the curve.
    Planar picture(W, H, 128, 128, 128);
    auto& p = picture.p;
    InteriorImg& img = picture.img;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) p[0][y * W + x] = (x - 20) * (x - 20) + (y - 14) * (y - 14) < 100 ? 105 : 240;
    std::vector<uint8_t> mask(32 * 12, 255);
    VfmIrisMask m{};
    m.pData = mask.data();
    m.rc = {5, 8, 35, 20};
    int64_t hist[256] = {0};
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 30; ++x)
        if ((x - 15) * (x - 15) + (y - 6) * (y - 6) < 100) ++hist[p[0][(y + 8) * W + x + 5]];
    ASSERT_EQ(hist[240], 0);
    const std::vector<int64_t> C = ToneCurve(hist);
    ASSERT_EQ(IrisToneMap(nullptr, &img, &m, &unit), 0);
    EXPECT_EQ(p[0][14 * W + 20], (105 * 1 + C[105] * 255) / 256);
    EXPECT_EQ(p[0][8 * W + 5], (240 * 1 + C[240] * 255) / 256);
    EXPECT_EQ(p[0][25 * W + 20], 240);  // below the rectangle: untouched
  }
  {
    // An iris over the right edge: only the columns inside the frame are sampled (the
    // next row's black first pixel is not).
    Planar picture(W, H, 105, 105, 105);
    auto& p = picture.p;
    InteriorImg& img = picture.img;
    for (int y = 0; y < H; ++y) p[0][y * W] = 0;
    std::vector<uint8_t> mask(20 * 20, 255);
    VfmIrisMask m{};
    m.pData = mask.data();
    m.rc = {30, 10, 50, 30};
    int64_t hist[256] = {0};
    hist[105] = 1;
    const std::vector<int64_t> C = ToneCurve(hist);
    ASSERT_EQ(IrisToneMap(nullptr, &img, &m, &unit), 0);
    EXPECT_EQ(p[0][20 * W + 35], (105 * 1 + C[105] * 255) / 256);
    EXPECT_EQ(p[0][20 * W + 0], 0);
  }
  {
    // An iris over the left edge: the frame's first column is sampled.
    Planar picture(W, H, 105, 105, 105);
    auto& p = picture.p;
    InteriorImg& img = picture.img;
    for (int y = 0; y < H; ++y) p[0][y * W] = 200;
    std::vector<uint8_t> mask(20 * 20, 255);
    VfmIrisMask m{};
    m.pData = mask.data();
    m.rc = {-10, 10, 10, 30};
    int64_t hist[256] = {0};
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        if ((x - 10) * (x - 10) + (y - 10) * (y - 10) < 49 && x - 10 >= 0) ++hist[p[0][(y + 10) * W + (x - 10)]];
    ASSERT_GT(hist[200], 0);
    const std::vector<int64_t> C = ToneCurve(hist);
    ASSERT_EQ(IrisToneMap(nullptr, &img, &m, &unit), 0);
    EXPECT_EQ(p[0][20 * W + 5], (105 * 1 + C[105] * 255) / 256);
    EXPECT_EQ(p[0][20 * W + 0], (200 * 1 + C[200] * 255) / 256);
  }
  // A frame outside the YUV family is refused; an iris off the image changes nothing.
  std::vector<uint8_t> bgr(8 * 8 * 3, 50);
  InteriorImg b{};
  b.u32PixelFormat = VFM_IMG_BGR;
  b.i32Width = b.i32Height = 8;
  b.ppu8Plane[0] = bgr.data();
  b.pi32Pitch[0] = 24;
  std::vector<uint8_t> mask(4 * 4, 255);
  VfmIrisMask m{};
  m.pData = mask.data();
  m.rc = {2, 2, 6, 6};
  EXPECT_EQ(IrisToneMap(nullptr, &b, &m, &unit), -101);
  std::vector<uint8_t> y8(64, 77), u8(64, 128), v8(64, 128);
  InteriorImg yuv{};
  yuv.u32PixelFormat = VFM_IMG_YUV444PLANAR;
  yuv.i32Width = yuv.i32Height = 8;
  yuv.ppu8Plane[0] = y8.data();
  yuv.ppu8Plane[1] = u8.data();
  yuv.ppu8Plane[2] = v8.data();
  yuv.pi32Pitch[0] = yuv.pi32Pitch[1] = yuv.pi32Pitch[2] = 8;
  m.rc = {20, 20, 24, 24};
  EXPECT_EQ(IrisToneMap(nullptr, &yuv, &m, &unit), 0);
  for (uint8_t v : y8) EXPECT_EQ(v, 77);
}

TEST(VfmIrisColor, SettersAndVersions) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  auto* e = static_cast<MakeupEngine*>(h);
  EXPECT_EQ(VFM(VFM_SetIrisIntensity)(nullptr, 3), -2);
  EXPECT_EQ(VFM(VFM_SetIrisColor)(nullptr, 3), -2);
  EXPECT_EQ(VFM(VFM_SetContactLenIntensity)(nullptr, 3), -2);
  ASSERT_EQ(VFM(VFM_SetIrisIntensity)(h, 31), 0);
  ASSERT_EQ(VFM(VFM_SetIrisColor)(h, 0x123456), 0);
  ASSERT_EQ(VFM(VFM_SetContactLenIntensity)(h, 42), 0);
  EXPECT_EQ(e->irisIntensity, 31);
  EXPECT_EQ(e->irisColor, 0x123456u);
  EXPECT_EQ(e->contactLensIntensity, 42);
  std::vector<uint8_t> px(16);
  ModelImage m{};
  m.img = VSVL_OFFSCREEN{0x11, 4, 4, {px.data()}, {4}};
  EXPECT_EQ(VFM(VFM_SetIrisModel)(nullptr, &m), -2);
  EXPECT_EQ(VFM(VFM_SetIrisModel)(h, nullptr), -2);
  EXPECT_EQ(VFM(VFM_SetLenModel)(nullptr, &m, 1), -2);
  EXPECT_EQ(VFM(VFM_SetLenModel)(h, nullptr, 1), -2);
  ASSERT_EQ(VFM(VFM_SetIrisModel)(h, &m), 0);
  EXPECT_EQ(e->irisModel.img.u32PixelFormat, uint32_t{VFM_IMG_GRAY});
  m.img.i32Width = 3;
  ASSERT_EQ(VFM(VFM_SetLenModel)(h, &m, 1), 0);
  EXPECT_EQ(e->contactLensModel.img.i32Width, 3);
  EXPECT_EQ(e->contactLensFlag, 1);
  EXPECT_EQ(e->irisModel.img.i32Width, 4);
  const struct {
    const ModuleVersion* (*get)();
    const char* text;
  } versions[] = {{VFM(VFM_GetIrisColorVersion), "Velmora_EyeColor_1.2.0.1"},
                  {VFM(VFM_GetContactLenVersion), "Velmora_ContactLen_1.2.0.1"}};
  for (const auto& v : versions) {
    const ModuleVersion* r = v.get();
    EXPECT_STREQ(r->Version, v.text);
    EXPECT_STREQ(r->BuildDate, "09/11/2014");
    EXPECT_EQ(std::vector<int>({r->lMajor, r->lMinor, r->lRevision, r->lBuild}), std::vector<int>({1, 2, 0, 1}));
  }
  const VSVL_OFFSCREEN none{0x23, 16, 16, {}, {}};
  EXPECT_EQ(VFM(VFM_IrisColor)(h, &none), -2);
  EXPECT_EQ(VFM(VFM_ContactLen)(h, &none), -2);
  EXPECT_EQ(VFM(VFM_IrisColor)(nullptr, nullptr), -2);
  EXPECT_EQ(VFM(VFM_ContactLen)(h, nullptr), -2);
  VFM(VFM_UnInitialEngine)(h);
}

// Sets the frame and the outline, takes the detected circles as the known ones and
// detects the iris masks, as the reference checks below need them.
void PrepareIrisMasks(Face& face, Frame& f, const vfmtest::FrontalFace& face39) {
  ASSERT_EQ(VFM(VFM_SetInputImage)(face.h, f.pub()), 0);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(face.h, face39.outline.data(), 95), 0);
  VfmIrisCircle c[2];
  VFM(VFM_IrisDetect)(face.h, &c[0], &c[1]);
  ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(face.h, &c[0], &c[1]), 0);
  VfmIrisMask m[2];
  ASSERT_EQ(VFM(VFM_IrisMaskDetect)(face.h, &m[0], &m[1]), 0);
}

// The image-space box of one iris mask: its size resized by the eye zoom, its centre,
// and the squared half diagonal.
struct IrisBox {
  int32_t pitch, W, H, hw, hh;
  Point ctr;
  int64_t R2;
  IrisBox(const VfmIrisMask& im, const VfmEyeTransform& xf) {
    const int32_t rw = im.rc.right - im.rc.left, rh = im.rc.bottom - im.rc.top;
    pitch = (rw + 3) & ~3;
    W = static_cast<int32_t>((static_cast<int64_t>(xf.invZoom) * rw + 32768) >> 16);
    H = static_cast<int32_t>((static_cast<int64_t>(xf.invZoom) * rh + 32768) >> 16);
    vfmPos_Mask2Img(&ctr, (im.rc.left + im.rc.right) / 2, (im.rc.top + im.rc.bottom) / 2, &xf);
    hw = W / 2, hh = H / 2;
    R2 = static_cast<int64_t>(hw) * hw + static_cast<int64_t>(hh) * hh;
  }
};

// For each eye: its iris mask and box, and `model` resized to the box as an image of
// `format`, handed to `visit(eye, mask, box, image)`; the image is released after.
template <class Visit>
void OverEachIrisBox(const MakeupEngine& e, const VfmEyeTransform& xf, const InteriorImg& model, uint32_t format,
                     Visit visit) {
  for (int eye = 0; eye < 2; ++eye) {
    const VfmIrisMask& im = e.pBothIrisMask[eye];
    const IrisBox b(im, xf);
    InteriorImg img{};
    ASSERT_EQ(vfmImgCreate(nullptr, &img, format, b.W, b.H), 0);
    vfmImgResize(&model, &img, 0);
    visit(eye, im, b, img);
    vfmImgRelease(nullptr, &img);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

int32_t MixToward(int32_t v, int32_t a, int32_t t) { return std::clamp((v * (256 - a) + 128 + a * t) >> 8, 0, 255); }
// Mixes a pixel's YUV toward the targets by a.
bool MixYuvToward(int32_t& Y, int32_t& U, int32_t& V, int32_t a, int32_t tY, int32_t tU, int32_t tV) {
  Y = MixToward(Y, a, tY);
  U = MixToward(U, a, tU);
  V = MixToward(V, a, tV);
  return true;
}

// Walks the box of one iris in `want` by YUYV pairs or single pixels; for each pixel
// whose eye-space point lies in the mask rectangle, `step(x, y, mv, Y, U, V)` moves its
// YUV and returns whether it applied. A unit with any moved pixel is written back, a
// pair's chroma the mean of its two results. Returns the number of units written.
template <class Step>
int WalkIrisBox(Frame& want, const VfmIrisMask& im, const VfmEyeTransform& xf, const IrisBox& b, bool pairs,
                Step step) {
  int written = 0;
  const int32_t y0 = (b.ctr.y - b.hh) & ~1, x0 = (b.ctr.x - b.hw) & ~1;
  for (int32_t y = y0; y < y0 + b.H; ++y)
    for (int32_t x = x0; x < x0 + b.W - 1; x += pairs ? 2 : 1) {
      int32_t Y[2], U[2], V[2];
      bool any = false;
      for (int j = 0; j < (pairs ? 2 : 1); ++j) {
        const uint32_t w = want.px(x + j, y);
        Y[j] = (w >> 16) & 0xFF, U[j] = (w >> 8) & 0xFF, V[j] = w & 0xFF;
        Point p;
        vfmPos_Img2Mask(&p, x + j, y, &xf);
        if (p.x < im.rc.left || p.x >= im.rc.right || p.y < im.rc.top || p.y >= im.rc.bottom) continue;
        const int32_t mv = im.pData[(p.y - im.rc.top) * b.pitch + (p.x - im.rc.left)];
        if (step(x + j, y, mv, Y[j], U[j], V[j])) any = true;
      }
      if (!any) continue;
      ++written;
      for (int j = 0; j < (pairs ? 2 : 1); ++j)
        vfmImgSetPixel(want.mut(), x + j, y,
                       static_cast<uint32_t>(Y[j] << 16 | (pairs ? (U[0] + U[1]) / 2 : U[0]) << 8 | (pairs ? (V[0] + V[1]) / 2 : V[0])));
    }
  return written;
}

// Counts the pixels of `f` that differ from `want`, reporting the first few.
int WrongPixels(const Frame& f, const Frame& want) {
  int wrong = 0;
  for (int y = 0; y < f.img().i32Height; ++y)
    for (int x = 0; x < f.img().i32Width; ++x)
      if (f.px(x, y) != want.px(x, y) && ++wrong < 10)
        ADD_FAILURE() << x << "," << y << ": " << std::hex << f.px(x, y) << " not " << want.px(x, y);
  return wrong;
}

// After a reference that moved more than 50 units: the effect applied to `f` succeeds
// and leaves it equal to the reference.
template <class Effect>
void ExpectEffectGivesReference(int moved, Effect effect, void* h, Frame& f, const Frame& want) {
  ASSERT_GT(moved, 50);
  ASSERT_EQ(effect(h, f.pub()), 0);
  EXPECT_EQ(WrongPixels(f, want), 0);
}

// The tint of the iris colour pixel by pixel on a YUYV and a 4:4:4 frame, after the
// tone curves: each pixel of an iris box whose eye-space point lies in the iris
// rectangle moves to (Y (256 - a) + 128 + a T) >> 8 and likewise for its chroma, with T
// and the chroma targets from the resized model (rows reversed for eye B) and the
// colour, a from the strength, the mask value and the distance from the box centre; a
// YUYV pair's chroma is the mean of its two results. The texture is a slanted ramp, so the mirror of eye B
// and every row of it matter.
TEST(VfmIrisColor, TintOfEveryIrisPixel) {
  const vfmtest::FrontalFace face39;
  for (uint32_t code : {0x23u, 0xB23u}) {  // YUYV pairs, and 4:4:4 planar single pixels
    SCOPED_TRACE(code);
    const bool pairs = code == 0x23;
    Face face;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) face.tex[y * 32 + x] = static_cast<uint8_t>(x * 5 + y * 3);
    auto* e = static_cast<MakeupEngine*>(face.h);
    Frame f(face39.bgr, code);
    ASSERT_NO_FATAL_FAILURE(PrepareIrisMasks(face, f, face39));
    const int32_t intensity = 70;
    const uint32_t colour = 0x2050C0;
    VFM(VFM_SetIrisIntensity)(face.h, intensity);
    VFM(VFM_SetIrisColor)(face.h, colour);
    ASSERT_EQ(VFM(VFM_SetIrisModel)(face.h, &face.iris), 0);
    // The reference: the tone curves, then the tint.
    Frame want(f);
    const VfmEyeTransform xf = e->eyeXform;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(IrisToneMap(nullptr, want.mut(), &e->pBothIrisMask[i], &xf), 0);
    const int32_t L = ComputeLumWhiteBoth(&want.img(), e->pBothIrisMask, &xf);
    const int32_t k = std::min(180, intensity * (L / 2 + 128) / 100);
    const uint32_t cy = vfmBGR2YUV(colour);
    const int32_t Yc = (cy >> 16) & 0xFF, Uc = (cy >> 8) & 0xFF, Vc = cy & 0xFF;
    int tinted = 0;
    ASSERT_NO_FATAL_FAILURE(OverEachIrisBox(*e, xf, e->irisModel.img, VFM_IMG_GRAY, [&](int eye, const VfmIrisMask& im,
                                                                                       const IrisBox& b, InteriorImg& g) {
      const int32_t W = b.W, H = b.H;
      auto gAt = [&](int32_t bx, int32_t by) {
        if (bx < 0 || by < 0 || bx >= W || by >= H) return 255;
        return static_cast<int>(g.ppu8Plane[0][by * g.pi32Pitch[0] + (eye == 1 ? W - 1 - bx : bx)]);
      };
      tinted += WalkIrisBox(want, im, xf, b, pairs, [&](int32_t x, int32_t y, int32_t mv, int32_t& Y, int32_t& U, int32_t& V) {
        const int32_t gv = gAt(x - (b.ctr.x - b.hw), y - (b.ctr.y - b.hh));
        const int64_t dx = x - b.ctr.x, dy = y - b.ctr.y, d2 = dx * dx + dy * dy;
        const int32_t a = static_cast<int32_t>((k * ((b.R2 * mv) / (d2 + b.R2))) / 256);
        const int32_t T = std::min(255, (256 * Y + 128 + (256 - gv) * Yc) >> 8);
        return MixYuvToward(Y, U, V, a, T, (128 * gv + 128 + (256 - gv) * Uc) >> 8, (128 * gv + 128 + (256 - gv) * Vc) >> 8);
      });
    }));
    ASSERT_NO_FATAL_FAILURE(ExpectEffectGivesReference(tinted, VFM(VFM_IrisColor), face.h, f, want));
  }
}

// The contact lens pixel by pixel on a YUYV and a 4:4:4 frame, for both lens flags: the lens model
// resized to each iris box and turned with the eye, its pixels taken to YUV, and mixed
// in by min(2k, 256) times the mask value; with flag 0 the lens luma grows with the
// distance from the box centre and is quartered inside half the radius.
TEST(VfmIrisColor, LensOverEveryIrisPixel) {
  const vfmtest::FrontalFace face39;
  for (uint32_t code : {0x23u, 0xB23u}) {  // YUYV pairs, and 4:4:4 planar single pixels
    SCOPED_TRACE(code);
    const bool pairs = code == 0x23;
    for (int32_t flag : {0, 1}) {
      SCOPED_TRACE(flag);
      Face face;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
          uint8_t* p = &face.lensPx[(y * 32 + x) * 3];
          p[0] = static_cast<uint8_t>(x * 7), p[1] = static_cast<uint8_t>(y * 7), p[2] = 100;
        }
      auto* e = static_cast<MakeupEngine*>(face.h);
      Frame f(face39.bgr, code);
      ASSERT_NO_FATAL_FAILURE(PrepareIrisMasks(face, f, face39));
      const int32_t intensity = 90;
      VFM(VFM_SetContactLenIntensity)(face.h, intensity);
      ASSERT_EQ(VFM(VFM_SetLenModel)(face.h, &face.lens, flag), 0);
      Frame want(f);
      const VfmEyeTransform xf = e->eyeXform;
      const int32_t L = ComputeLumWhiteBoth(&want.img(), e->pBothIrisMask, &xf);
      const int32_t k = std::min(256, (intensity * 6 / 8) * (L / 2 + 128) / 100), a0 = std::min(2 * k, 256);
      int lensed = 0;
      ASSERT_NO_FATAL_FAILURE(OverEachIrisBox(*e, xf, e->contactLensModel.img, VFM_IMG_BGR, [&](int, const VfmIrisMask& im,
                                                                                             const IrisBox& b, InteriorImg& lens) {
        const int32_t W = b.W, H = b.H;
        ASSERT_EQ(vfmRotateImg(nullptr, &lens, xf.sin, xf.cos, 0xFFFFFF), 0);
        lensed += WalkIrisBox(want, im, xf, b, pairs, [&](int32_t x, int32_t y, int32_t mv, int32_t& Y, int32_t& U, int32_t& V) {
          const int32_t bx = x - (b.ctr.x - b.hw), by = y - (b.ctr.y - b.hh);
          if (bx < 0 || by < 0 || bx >= W || by >= H) return false;
          const uint8_t* l = lens.ppu8Plane[0] + by * lens.pi32Pitch[0] + 3 * bx;
          const uint32_t yuv = vfmBGR2YUV(static_cast<uint32_t>(l[0]) << 16 | static_cast<uint32_t>(l[1]) << 8 | l[2]);
          const int32_t Yl = (yuv >> 16) & 0xFF;
          const int64_t dx = x - b.ctr.x, dy = y - b.ctr.y, d2 = dx * dx + dy * dy;
          int64_t Yt = Yl;
          if (flag == 0) {
            Yt = b.R2 > 0 ? d2 * Yl / b.R2 : Yl;
            if (d2 < b.R2 / 4) Yt /= 4;
          }
          const int32_t a = a0 * mv / 256;
          return MixYuvToward(Y, U, V, a, static_cast<int32_t>(std::min<int64_t>(Yt, 255)), (yuv >> 8) & 0xFF, yuv & 0xFF);
        });
      }));
      ASSERT_NO_FATAL_FAILURE(ExpectEffectGivesReference(lensed, VFM(VFM_ContactLen), face.h, f, want));
    }
  }
}

// Iris colour from intensity 1: the tone curves and the faint tint still change the
// irises; at 0 nothing runs.
TEST(VfmIrisColor, RunsFromIntensityOne) {
  const vfmtest::FrontalFace face39;
  for (int32_t intensity : {0, 1}) {
    SCOPED_TRACE(intensity);
    Face face;
    Frame f(face39.bgr, 0x23), before(f);
    ASSERT_EQ(VFM(VFM_SetInputImage)(face.h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(face.h, face39.outline.data(), 95), 0);
    VfmIrisCircle c[2];
    VFM(VFM_IrisDetect)(face.h, &c[0], &c[1]);
    ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(face.h, &c[0], &c[1]), 0);
    VFM(VFM_SetIrisIntensity)(face.h, intensity);
    VFM(VFM_SetIrisColor)(face.h, 0x20A040);
    ASSERT_EQ(VFM(VFM_SetIrisModel)(face.h, &face.iris), 0);
    ASSERT_EQ(VFM(VFM_IrisColor)(face.h, f.pub()), 0);
    EXPECT_EQ(f.same(before), intensity == 0);
  }
}

}  // namespace
