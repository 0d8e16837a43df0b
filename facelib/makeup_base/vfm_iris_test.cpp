#include "vfm_iris.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_iris_refine.h"
#include "vfm_math.h"
#include "vfm_resample.h"
#include "vfm_mask.h"
#include "vfm_fill.h"

namespace {

constexpr VfmEyeTransform kIdentity{0, 65536, 65536, 65536};

// Eye centres 101 pixels apart: eye rectangles (34, 37, 68, 62) and (132, 37, 166, 62),
// both starting at an even column.
constexpr Point kCentreA{50, 50}, kCentreB{151, 50};
constexpr int kIrisR = 8;

uint32_t yuv(int y, int u, int v) { return static_cast<uint32_t>(y << 16 | u << 8 | v); }

// Synthetic eyes: white sclera with a faint ramp, a dark blue iris disc of radius 8
// round each centre (luma per pixel, chroma constant over each 2 x 2 block).
uint32_t eyePixel(int x, int y) {
  auto inIris = [](int px, int py) {
    for (const Point& c : {kCentreA, kCentreB}) {
      const int dx = px - c.x, dy = py - c.y;
      if (dx * dx + dy * dy <= kIrisR * kIrisR) return true;
    }
    return false;
  };
  const int bx = x / 2 * 2, by = y / 2 * 2;
  const bool blockIris = inIris(bx, by) || inIris(bx + 1, by + 1);
  const int u = blockIris ? 160 : 128 + (bx % 6), v = blockIris ? 110 : 128 - (by % 6);
  return yuv(inIris(x, y) ? 50 : 210 + (x + y) % 20, u, v);
}

struct Picture {
  InteriorImg img{};
  Picture(uint32_t format, int w, int h, const std::function<uint32_t(int, int)>& px = eyePixel) {
    EXPECT_EQ(vfmImgCreate(nullptr, &img, format, w, h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) vfmImgSetPixel(&img, x, y, px(x, y));
  }
  ~Picture() { vfmImgRelease(nullptr, &img); }
};

struct EyeData {
  VfmEyeData d[2]{};
  MMemMgr mem = nullptr;
  ~EyeData() { ReleaseBothEyeData(mem, d); }
};
struct IrisMasks {
  VfmIrisMask m[2]{};
  MMemMgr mem = nullptr;
  ~IrisMasks() { ReleaseBothIrisMask(mem, m); }
  uint8_t at(int i, int x, int y) const {
    const int pitch = (m[i].rc.right - m[i].rc.left + 3) & ~3;
    return m[i].pData[(y - m[i].rc.top) * pitch + (x - m[i].rc.left)];
  }
};

std::vector<int32_t> v(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

TEST(VfmIris, SyntheticEyeFromDataToSolidDisc) {
  Picture pic(VFM_IMG_YUYV, 200, 100);
  EyeData eye;
  ASSERT_EQ(vfmCreateBothEyeData(nullptr, eye.d, &pic.img, nullptr, nullptr, &kCentreA, &kCentreB, &kIdentity), 0);
  EXPECT_EQ(v(eye.d[0].rcEye), (std::vector<int32_t>{34, 37, 68, 62}));
  EXPECT_EQ(v(eye.d[1].rcEye), (std::vector<int32_t>{132, 37, 166, 62}));
  EXPECT_EQ(eye.d[0].pEyeMask, nullptr);
  // The stretch spreads every channel over the whole byte range.
  uint32_t lo = 0xFFFFFF, hi = 0;
  for (int i = 0; i < 34 * 25; ++i) {
    lo = std::min(lo, eye.d[0].pRGB[i] & 0xFF);
    hi = std::max(hi, eye.d[0].pRGB[i] & 0xFF);
  }
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(hi, 255u);

  // Circles off by (3, -2) and one pixel too large.
  VfmIrisCircle circles[2] = {{53, 48, 9}, {154, 48, 9}};
  IrisMasks masks;
  ASSERT_EQ(CreateBothIrisMask(nullptr, &pic.img, eye.d, circles, masks.m, &kIdentity), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(v(masks.m[i].rc), (std::vector<int32_t>{circles[i].x - 9, 39, circles[i].x + 10, 58}));
    // The iris scores high and the sclera low in the kept candidate.
    EXPECT_GT(masks.at(i, circles[i].x - 3, 50), 200) << i;
    EXPECT_LT(masks.at(i, circles[i].x + 8, 42), 30) << i;
  }
  // The sclera luma is 210..229; the iris is left out by its mask weight.
  const int32_t white = ComputeLumWhiteBoth(&pic.img, masks.m, &kIdentity);
  EXPECT_GE(white, 210);
  EXPECT_LE(white, 229);

  ASSERT_EQ(UpdateBothIrisAndMask(nullptr, masks.m, circles), 0);
  const Point want[2] = {kCentreA, kCentreB};
  for (int i = 0; i < 2; ++i) {
    // The centre comes within a pixel of the disc's (it lands on (x, 50 - 1)); the
    // radius, one too large on entry, cannot shrink.
    EXPECT_EQ(circles[i].x, want[i].x) << i;
    EXPECT_LE(std::abs(circles[i].y - want[i].y), 1) << i;
    EXPECT_EQ(circles[i].r, kIrisR + 1) << i;
    EXPECT_EQ(masks.m[i].flag, 0) << i;  // the darkness measure is the stronger
    // Re-cropped with the margin (9 + 9) / 32 + 1 = 1.
    const int n = 2 * (circles[i].r + 1) + 1;
    EXPECT_EQ(v(masks.m[i].rc), (std::vector<int32_t>{circles[i].x - circles[i].r - 1, circles[i].y - circles[i].r - 1,
                                                      circles[i].x - circles[i].r - 1 + n,
                                                      circles[i].y - circles[i].r - 1 + n}));
  }

  ASSERT_EQ(PostProcessMask(nullptr, circles, masks.m), 0);
  for (int i = 0; i < 2; ++i) {
    const VfmIrisCircle& c = circles[i];
    int edge = 0;
    for (int y = masks.m[i].rc.top; y < masks.m[i].rc.bottom; ++y) {
      for (int x = masks.m[i].rc.left; x < masks.m[i].rc.right; ++x) {
        const int d2 = (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y);
        const uint8_t m = masks.at(i, x, y);
        if (d2 <= (c.r - 2) * (c.r - 2)) {
          EXPECT_GT(m, 100) << i << " " << x << "," << y;  // solid inside
        } else if (d2 > (c.r + 2) * (c.r + 2)) {
          EXPECT_EQ(m, 0) << i << " " << x << "," << y;  // nothing outside
        }
        if (m > 0 && m < 100) ++edge;
      }
    }
    EXPECT_GT(edge, 8) << i;  // a soft rim, not a hard step
  }
}

// The same picture through each layout's sampler equals the pixel-by-pixel route of
// the full-chroma layouts. Zoom 1 makes both position formulas the identity, and the
// chroma is constant over 2 x 2 blocks, so the pair averaging of the samplers and the
// 4:2:0 rows read the same values.
//
// The Y1VY0U sampler reads the luma of pixel X at byte 2X of the row (memory order),
// where the pixel access of the image layer puts the even pixel's luma at byte 2 of
// the pair: its reference is the picture with the two lumas of each pair swapped.
TEST(VfmIris, LayoutSamplersMatchTheGenericRoute) {
  Picture ref(VFM_IMG_YUV444PLANAR, 200, 100);
  Picture swapped(VFM_IMG_YUV444PLANAR, 200, 100, [](int x, int y) { return eyePixel(x ^ 1, y); });
  EyeData wantPlain, wantSwapped;
  ASSERT_EQ(
      vfmCreateBothEyeData(nullptr, wantPlain.d, &ref.img, nullptr, nullptr, &kCentreA, &kCentreB, &kIdentity), 0);
  ASSERT_EQ(vfmCreateBothEyeData(nullptr, wantSwapped.d, &swapped.img, nullptr, nullptr, &kCentreA, &kCentreB,
                                 &kIdentity),
            0);
  const size_t n = 34 * 25;
  for (uint32_t format : {VFM_IMG_YUYV, VFM_IMG_Y1VY0U, VFM_IMG_YUV422PLANAR, VFM_IMG_YUV422LP, VFM_IMG_YUV420PLANAR,
                          VFM_IMG_YUV420LP, VFM_IMG_YUV420VU, VFM_IMG_UYVY, VFM_IMG_YUV}) {
    Picture pic(format, 200, 100);
    EyeData got;
    ASSERT_EQ(vfmCreateBothEyeData(nullptr, got.d, &pic.img, nullptr, nullptr, &kCentreA, &kCentreB, &kIdentity), 0)
        << std::hex << format;
    const EyeData& want = format == VFM_IMG_Y1VY0U ? wantSwapped : wantPlain;
    for (int e = 0; e < 2; ++e) {
      EXPECT_EQ(v(got.d[e].rcEye), v(want.d[e].rcEye));
      EXPECT_EQ(std::vector<uint32_t>(got.d[e].pRGB, got.d[e].pRGB + n),
                std::vector<uint32_t>(want.d[e].pRGB, want.d[e].pRGB + n))
          << std::hex << format << " eye " << e;
    }
  }
}

TEST(VfmIris, EyeDataEdgeCases) {
  Picture pic(VFM_IMG_YUV420LP, 200, 100);
  for (int32_t zoom : {0, -65536}) {
    EyeData eye;
    const VfmEyeTransform xf{0, 65536, zoom, 65536};
    EXPECT_EQ(vfmCreateBothEyeData(nullptr, eye.d, &pic.img, nullptr, nullptr, &kCentreA, &kCentreB, &xf), 0);
    EXPECT_EQ(v(eye.d[0].rcEye), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(eye.d[0].pRGB, nullptr);
  }
  {
    EyeData eye;  // the smallest zoom that is not below 1 does the work
    const VfmEyeTransform xf{0, 65536, 1, 65536};
    EXPECT_EQ(vfmCreateBothEyeData(nullptr, eye.d, &pic.img, nullptr, nullptr, &kCentreA, &kCentreB, &xf), 0);
    EXPECT_EQ(v(eye.d[0].rcEye), (std::vector<int32_t>{34, 37, 68, 62}));
    EXPECT_NE(eye.d[1].pRGB, nullptr);
  }
  // Eye B ends at (166, 62): a frame of exactly that size is accepted, one less is not.
  struct Case {
    int w, h;
    uint32_t format;
    int flat;  // luma of a flat picture, 0 for the eyes
    int32_t want;
  } cases[] = {
      {166, 62, VFM_IMG_YUV420LP, 0, 0},
      {165, 62, VFM_IMG_YUV420LP, 0, VFM_ERR_EYE_REGION},
      {166, 61, VFM_IMG_YUV420LP, 0, VFM_ERR_EYE_REGION},
      // A flat eye: its level holds every sample, so the 90 % level is not found and
      // stays 255; the blue and green spreads (255 - (level - 1)) are below 16 only
      // for a bright level.
      {200, 100, VFM_IMG_YUYV, 250, VFM_ERR_EYE_LEVELS},
      {200, 100, VFM_IMG_YUYV, 120, 0},
      // No sampler: empty histograms have no spread.
      {200, 100, VFM_IMG_BGR, 0, VFM_ERR_EYE_LEVELS},
      {200, 100, VFM_IMG_GRAY, 0, VFM_ERR_EYE_LEVELS},
  };
  for (const Case& c : cases) {
    const int flat = c.flat;
    Picture p(c.format, c.w, c.h, [&](int x, int y) { return flat ? yuv(flat, 128, 128) : eyePixel(x, y); });
    EyeData eye;
    EXPECT_EQ(vfmCreateBothEyeData(nullptr, eye.d, &p.img, nullptr, nullptr, &kCentreA, &kCentreB, &kIdentity),
              c.want)
        << c.w << "x" << c.h << " " << std::hex << c.format;
  }

  // Eye masks limit the regions; a mask wholly off the eye leaves it empty.
  std::vector<uint8_t> maskBytes(40 * 30, 255);
  AreaMask maskA{maskBytes.data(), 40, Rect{40, 40, 60, 55}};
  AreaMask maskB{maskBytes.data(), 40, Rect{0, 0, 20, 20}};
  EyeData eye;
  EXPECT_EQ(vfmCreateBothEyeData(nullptr, eye.d, &pic.img, &maskA, &maskB, &kCentreA, &kCentreB, &kIdentity),
            VFM_ERR_EYE_REGION);
  EXPECT_EQ(v(eye.d[0].rcEye), (std::vector<int32_t>{40, 40, 60, 55}));
  ASSERT_NE(eye.d[0].pEyeMask, nullptr);
  EXPECT_EQ(eye.d[0].pEyeMask[0], 255);
  // A mask that only touches eye A's right edge (x = 68) leaves a region of no width.
  AreaMask touching{maskBytes.data(), 40, Rect{68, 40, 100, 55}};
  EyeData none;
  EXPECT_EQ(vfmCreateBothEyeData(nullptr, none.d, &pic.img, &touching, &maskA, &kCentreA, &kCentreB, &kIdentity),
            VFM_ERR_EYE_REGION);
  EXPECT_EQ(none.d[0].pEyeMask, nullptr);
}

// Levels of one channel: low the last level below 10 % of n samples, high the last
// level from 10 % up to below 90 % (255 when none).
std::pair<int, int> levelsOf(const std::vector<uint32_t>& hist, int64_t n) {
  int low = 0, high = 255;
  int64_t count = 0;
  for (int i = 0; i < 256; ++i) {
    count += hist[i];
    if (10 * count < n) low = i;
    if (n <= 10 * count && 10 * count < 9 * n) high = i;
  }
  return {low, high};
}

TEST(VfmIris, EyeSamplesAreStretchedToTheirMiddleBandLevels) {
  const auto colourful = [](int x, int y) {
    return yuv(40 + (x * 7 + y * 13) % 180, 90 + (x * 5) % 80, 100 + (y * 9) % 70);
  };
  // Grey 100 with one grey-200 row: in the 20 x 10 middle band that an eye mask cuts
  // out of eye A, exactly 90 % of the samples lie at 100, which is not below 90 %.
  const auto twoLevels = [](int, int y) { return yuv(y == 51 ? 200 : 100, 128, 128); };
  std::vector<uint8_t> full(20 * 14, 255);
  const AreaMask cut{full.data(), 20, Rect{40, 40, 60, 54}};
  struct Case {
    std::function<uint32_t(int, int)> px;
    uint32_t format;
    const AreaMask* maskA;
  } cases[] = {{colourful, VFM_IMG_YUV422PLANAR, nullptr}, {colourful, VFM_IMG_YUV444PLANAR, nullptr},
               {twoLevels, VFM_IMG_YUV444PLANAR, &cut}};
  for (const Case& k : cases) {
    const uint32_t format = k.format;
    Picture pic(format, 200, 100, k.px);
    EyeData eye;
    ASSERT_EQ(vfmCreateBothEyeData(nullptr, eye.d, &pic.img, k.maskA, nullptr, &kCentreA, &kCentreB, &kIdentity), 0);
    for (int e = 0; e < 2; ++e) {
      const Rect R = eye.d[e].rcEye;
      const int w = R.right - R.left, h = R.bottom - R.top, b = 6 * h / 32;
      // The samples as the eye samplers give them (identity transform: the pixel itself).
      std::vector<uint32_t> raw(w * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t px = vfmImgGetPixel(&pic.img, R.left + x, R.top + y);
          if (format == VFM_IMG_YUV422PLANAR) {  // the pair's chroma, averaged over its two positions
            const int x0 = R.left + (x & ~1), x1 = x0 + 1;
            const uint32_t a = vfmImgGetPixel(&pic.img, x0, R.top + y), c = vfmImgGetPixel(&pic.img, x1, R.top + y);
            px = (px & 0xFF0000) | ((((a >> 8) & 0xFF) + ((c >> 8) & 0xFF)) >> 1) << 8 | (((a & 0xFF) + (c & 0xFF)) >> 1);
          }
          raw[y * w + x] = vfmYUV2RGB(px);
        }
      std::vector<uint32_t> hist[3] = {std::vector<uint32_t>(256), std::vector<uint32_t>(256), std::vector<uint32_t>(256)};
      for (int y = b; y < h - b; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) ++hist[c][(raw[y * w + x] >> (8 * c)) & 0xFF];
      const int64_t n = static_cast<int64_t>(w) * (h - 2 * b);
      uint8_t lut[3][256];
      for (int c = 0; c < 3; ++c) {
        const auto [low, high] = levelsOf(hist[c], n);
        ASSERT_GT(high, low) << c;
        const int gain = 0x3FC00 / (high - low);
        for (int i = 0; i < 256; ++i) lut[c][i] = static_cast<uint8_t>(std::min(255, std::max(0, ((i - low) * gain) >> 10)));
      }
      for (int i = 0; i < w * h; ++i) {
        const uint32_t p = raw[i];
        const uint32_t want = static_cast<uint32_t>(lut[2][(p >> 16) & 0xFF]) << 16 |
                              static_cast<uint32_t>(lut[1][(p >> 8) & 0xFF]) << 8 | lut[0][p & 0xFF];
        ASSERT_EQ(eye.d[e].pRGB[i], want) << std::hex << format << std::dec << " eye " << e << " pixel " << i;
      }
    }
  }
}

// One eye's iris mask as the rules state it, from the eye data and the frame (read
// through the pixel reader: every layout used here keeps the covering chroma pair).
struct RefIris {
  std::vector<uint8_t> mask;  // rc's size, rows of the width
  int flag = 0;
};

RefIris referenceIris(const InteriorImg& img, const VfmEyeData& eye, const VfmIrisCircle& c) {
  const Rect rc{c.x - c.r, c.y - c.r, c.x + c.r + 1, c.y + c.r + 1};
  const Rect R{std::max(rc.left, eye.rcEye.left), std::max(rc.top, eye.rcEye.top), std::min(rc.right, eye.rcEye.right),
               std::min(rc.bottom, eye.rcEye.bottom)};
  const int W = rc.right - rc.left, H = rc.bottom - rc.top, eyeW = eye.rcEye.right - eye.rcEye.left;
  std::vector<uint8_t> A(W * H, 0), B(W * H, 0);
  std::vector<uint32_t> hA(256, 0), hB(256, 0);
  int64_t n = 0;
  for (int y = R.top; y < R.bottom; ++y)
    for (int x = R.left; x < R.right; ++x) {
      const int ex = x - eye.rcEye.left, ey = y - eye.rcEye.top;
      if (eye.pEyeMask != nullptr && eye.pEyeMask[ey * ((eyeW + 3) & ~3) + ex] < 21) continue;
      // Identity transform: the mask pixel is the image pixel.
      if (x < 0 || y < 0 || x >= img.i32Width || y >= img.i32Height) continue;
      ++n;
      const uint32_t px = vfmImgGetPixel(&img, x, y);
      const int luma = (px >> 16) & 0xFF, u = (px >> 8) & 0xFF, v = px & 0xFF;
      const int chroma = std::max(std::abs(u - 128), std::abs(v - 128));
      int32_t bright = 0, col = 0;
      vfmIrisPixelScore(eye.pRGB[ey * eyeW + ex], luma, chroma, &bright, &col);
      A[(y - rc.top) * W + (x - rc.left)] = static_cast<uint8_t>(bright);
      B[(y - rc.top) * W + (x - rc.left)] = static_cast<uint8_t>(col);
      ++hA[bright];
      ++hB[col];
    }
  auto [lowB, highB] = levelsOf(hB, n);
  auto [lowA, highA] = levelsOf(hA, n);
  if (highB < 80) highB = (highB + 80) >> 1;
  if (lowA < 60) lowA = (lowA + 60) >> 1;
  if (highA <= lowA) highA = (highA + 60) >> 1;
  if (lowB < highB && lowA < highA) {
    uint8_t lutA[256], lutB[256];
    for (int i = 0; i < 256; ++i) {
      lutB[i] = static_cast<uint8_t>(std::min(255, std::max(0, ((i - lowB) * (0x50000 / (highB - lowB))) >> 10)));
      lutA[i] = static_cast<uint8_t>(255 - std::min(255, std::max(0, ((i - lowA) * (0xB0000 / (highA - lowA))) >> 10)));
    }
    lutA[0] = lutB[0] = 0;
    for (int y = R.top; y < R.bottom; ++y)
      for (int x = R.left; x < R.right; ++x) {
        uint8_t& a = A[(y - rc.top) * W + (x - rc.left)];
        uint8_t& b = B[(y - rc.top) * W + (x - rc.left)];
        a = lutA[a];
        b = lutB[b];
      }
  }
  const int wR = R.right - R.left, hR = R.bottom - R.top, half = wR / 2;
  int64_t sumA = 0, sumB = 0;
  for (int j = 7 * hR / 32; j < hR; ++j)
    for (int i = 0; i < wR; ++i) {
      if ((i - half) * (i - half) + (j - hR / 2) * (j - hR / 2) >= half * half) continue;
      sumA += A[(R.top + j - rc.top) * W + (R.left + i - rc.left)];
      sumB += B[(R.top + j - rc.top) * W + (R.left + i - rc.left)];
    }
  RefIris out;
  out.flag = sumB > sumA ? 1 : 0;
  out.mask = out.flag ? B : A;
  return out;
}

TEST(VfmIris, IrisMasksFollowTheScoringRules) {
  // Circles inside the eyes, one cut by the eye rectangle's edge, one off-centre; with
  // and without eye masks (left half of eye A below 21); blue and brown irises.
  const auto brownEyes = [](int x, int y) {
    const uint32_t p = eyePixel(x, y);
    return (p >> 16) == 50 ? yuv(70 + (x * 3 + y) % 30, 100, 160 + (x + y) % 20) : p;
  };
  const auto greenEyes = [](int x, int y) {
    const uint32_t p = eyePixel(x, y);
    return (p >> 16) == 50 ? yuv(183 + (x + y) % 10, 79 + (x % 3), 65) : p;
  };
  // Dark, faintly blue irises: low brightness and colour levels, which the level
  // rules raise.
  const auto darkEyes = [](int x, int y) {
    const uint32_t p = eyePixel(x, y);
    return (p >> 16) == 50 ? yuv(15 + (x + 2 * y) % 11, 133 + (x % 4), 123 - (y % 3)) : p;
  };
  struct Case {
    std::function<uint32_t(int, int)> px;
    uint32_t format;
    bool masks;
    VfmIrisCircle circles[2];
  } cases[] = {
      {eyePixel, VFM_IMG_YUV422PLANAR, false, {{50, 50, 8}, {151, 50, 8}}},
      {eyePixel, VFM_IMG_YUV444PLANAR, true, {{52, 48, 7}, {160, 58, 9}}},
      {brownEyes, VFM_IMG_YUV420PLANAR, false, {{50, 50, 8}, {148, 52, 10}}},
      {brownEyes, VFM_IMG_YUYV, true, {{36, 40, 6}, {151, 50, 8}}},
      {greenEyes, VFM_IMG_YUV422LP, false, {{50, 50, 8}, {151, 50, 8}}},
      {greenEyes, VFM_IMG_YUV420VU, true, {{50, 51, 9}, {150, 50, 7}}},
      {greenEyes, VFM_IMG_YUV422PLANAR, false, {{50, 50, 5}, {151, 50, 5}}},  // boxes wholly inside the irises
      {darkEyes, VFM_IMG_YUV422PLANAR, false, {{50, 50, 5}, {151, 50, 8}}},
      {darkEyes, VFM_IMG_YUV420LP, true, {{50, 50, 4}, {151, 51, 6}}},
  };
  int flags[2] = {0, 0};
  for (const Case& c : cases) {
    Picture pic(c.format, 200, 100, c.px);
    std::vector<uint8_t> maskBytes(200 * 100);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) maskBytes[y * 200 + x] = static_cast<uint8_t>(x < 50 ? 20 : 21 + (x + y) % 200);
    const AreaMask whole{maskBytes.data(), 200, Rect{0, 0, 200, 100}};
    EyeData eye;
    ASSERT_EQ(vfmCreateBothEyeData(nullptr, eye.d, &pic.img, c.masks ? &whole : nullptr, c.masks ? &whole : nullptr,
                                   &kCentreA, &kCentreB, &kIdentity),
              0);
    IrisMasks got;
    ASSERT_EQ(CreateBothIrisMask(nullptr, &pic.img, eye.d, c.circles, got.m, &kIdentity), 0);
    for (int e = 0; e < 2; ++e) {
      const RefIris want = referenceIris(pic.img, eye.d[e], c.circles[e]);
      const Rect& rc = got.m[e].rc;
      EXPECT_EQ(v(rc), (std::vector<int32_t>{c.circles[e].x - c.circles[e].r, c.circles[e].y - c.circles[e].r,
                                             c.circles[e].x + c.circles[e].r + 1, c.circles[e].y + c.circles[e].r + 1}));
      EXPECT_EQ(got.m[e].flag, want.flag) << std::hex << c.format << std::dec << " eye " << e;
      ++flags[want.flag];
      const int W = rc.right - rc.left;
      for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x)
          ASSERT_EQ(got.at(e, x, y), want.mask[(y - rc.top) * W + (x - rc.left)])
              << std::hex << c.format << std::dec << " eye " << e << " at " << x << "," << y;
    }
  }
  EXPECT_GT(flags[0], 0);  // both candidates win somewhere
  EXPECT_GT(flags[1], 0);
}

TEST(VfmIris, IrisMaskEdgeCases) {
  Picture pic(VFM_IMG_YUV420VU, 200, 100);
  // The eye mask of eye A is 20 on the left half of the eye and 21 on the right.
  std::vector<uint8_t> maskBytes(200 * 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) maskBytes[y * 200 + x] = x < 50 ? 20 : 21;
  AreaMask eyeMask{maskBytes.data(), 200, Rect{0, 0, 200, 100}};
  EyeData eye;
  ASSERT_EQ(vfmCreateBothEyeData(nullptr, eye.d, &pic.img, &eyeMask, &eyeMask, &kCentreA, &kCentreB, &kIdentity), 0);
  const VfmIrisCircle circles[2] = {{50, 50, 8}, {151, 50, 8}};
  {
    IrisMasks masks;
    ASSERT_EQ(CreateBothIrisMask(nullptr, &pic.img, eye.d, circles, masks.m, &kIdentity), 0);
    int leftNonZero = 0, rightNonZero = 0;
    for (int y = 42; y <= 58; ++y)
      for (int x = 42; x <= 58; ++x) (x < 50 ? leftNonZero : rightNonZero) += masks.at(0, x, y) != 0;
    EXPECT_EQ(leftNonZero, 0);
    EXPECT_GT(rightNonZero, 40);
  }
  // Nothing counted in either eye: equal (zero) sums keep the darkness mask.
  std::fill(maskBytes.begin(), maskBytes.end(), 20);
  EyeData blind;
  ASSERT_EQ(vfmCreateBothEyeData(nullptr, blind.d, &pic.img, &eyeMask, &eyeMask, &kCentreA, &kCentreB, &kIdentity),
            0);
  {
    IrisMasks masks;
    masks.m[0].flag = masks.m[1].flag = 7;
    ASSERT_EQ(CreateBothIrisMask(nullptr, &pic.img, blind.d, circles, masks.m, &kIdentity), 0);
    EXPECT_EQ(masks.m[0].flag, 0);
    EXPECT_EQ(masks.m[1].flag, 0);
    EXPECT_EQ(masks.at(0, 50, 50), 0);
  }
  // A box off the eye region, and an image format without YUV.
  {
    IrisMasks masks;
    const VfmIrisCircle off[2] = {{50, 50, 8}, {151, 90, 8}};
    EXPECT_EQ(CreateBothIrisMask(nullptr, &pic.img, eye.d, off, masks.m, &kIdentity), VFM_ERR_IRIS_BOX);
    EXPECT_NE(masks.m[0].pData, nullptr);  // the first eye is done
    EXPECT_EQ(masks.m[1].pData, nullptr);
    // A box that only touches eye A's right edge (x = 68) meets nothing either.
    IrisMasks edge;
    const VfmIrisCircle touching[2] = {{75, 50, 7}, {151, 50, 8}};
    EXPECT_EQ(CreateBothIrisMask(nullptr, &pic.img, eye.d, touching, edge.m, &kIdentity), VFM_ERR_IRIS_BOX);
    EXPECT_EQ(edge.m[0].pData, nullptr);
    // Nor one that touches its bottom edge (y = 62).
    IrisMasks below;
    const VfmIrisCircle underneath[2] = {{50, 69, 7}, {151, 50, 8}};
    EXPECT_EQ(CreateBothIrisMask(nullptr, &pic.img, eye.d, underneath, below.m, &kIdentity), VFM_ERR_IRIS_BOX);
    EXPECT_EQ(below.m[0].pData, nullptr);
  }
  {
    Picture bgr(VFM_IMG_BGR, 200, 100);
    IrisMasks masks;
    EXPECT_EQ(CreateBothIrisMask(nullptr, &bgr.img, eye.d, circles, masks.m, &kIdentity), VFM_ERR_FORMAT);
  }
}

TEST(VfmIris, PixelScores) {
  struct Case {
    uint32_t rgb;
    int luma, chroma, bright, colour;
  } cases[] = {
      {0x808080, 90, 12, 90, 0},     // no spread
      {0xC86432, 90, 12, 90, 0},     // red hue (14) is not iris
      {0x3264C8, 100, 30, 130, 104}, // blue, bright maximum folded: v = 175, S = 153
      {0x858E64, 90, 10, 95, 13},    // hue 52: weight 2
      {0xF0FAFF, 90, 10, 100, 2},    // lightness folded: s = 15, S = 255, v = 3
      {0x3264C8, 250, 20, 255, 104}, // brightness clamped
  };
  for (const Case& c : cases) {
    int32_t b, col;
    vfmIrisPixelScore(c.rgb, c.luma, c.chroma, &b, &col);
    EXPECT_EQ(b, c.bright) << std::hex << c.rgb;
    EXPECT_EQ(col, c.colour) << std::hex << c.rgb;
  }
  // Every rule over a grid of colours: hue sectors and their edges, the folded
  // lightness and the bright maximum.
  auto reference = [](int R, int G, int B, int Y, int c, int* bright, int* colour) {
    const int mx = std::max({R, G, B}), mn = std::min({R, G, B}), d = mx - mn;
    *bright = Y;
    *colour = 0;
    if (d == 0) return;
    const int s = mx + mn > 253 ? 510 - (mx + mn) : mx + mn;
    int H = R == mx ? (G - B) * 42 / d : G == mx ? (B - R) * 42 / d + 85 : (R - G) * 42 / d + 170;
    if (H > 255) H -= 255;
    if (H < 51 || H > 194) return;
    const int v = mx < 192 ? mx + c : (mx * (64 - (mx & 63))) >> 6;
    const int k = H >= 54 && H <= 191 ? 4 : H <= 53 ? H - 50 : 195 - H;
    const int S = (255 * d + s / 2) / s;
    *colour = std::min(255, (S * ((v * k) / 4)) >> 8);
    *bright = std::min(255, std::max(0, Y + (c * k) / 4));
  };
  const struct {
    int luma, chroma;
  } lc[] = {{90, 12}, {240, 40}, {3, 0}};
  int checked = 0;
  for (int R = 0; R < 256; R += 3)
    for (int G = 1; G < 256; G += 3)
      for (int B = 2; B < 256; B += 3)
        for (const auto& q : lc) {
          int wantB, wantC;
          reference(R, G, B, q.luma, q.chroma, &wantB, &wantC);
          int32_t b, col;
          vfmIrisPixelScore(static_cast<uint32_t>(R << 16 | G << 8 | B), q.luma, q.chroma, &b, &col);
          if (b != wantB || col != wantC) {
            ADD_FAILURE() << R << "," << G << "," << B << " luma " << q.luma << ": " << b << "/" << col << " want "
                          << wantB << "/" << wantC;
            if (++checked > 10) return;
          }
        }
}

TEST(VfmIris, EyeWhiteLuminance) {
  // Luma 50 on rows 10..13, 250 from row 14 on.
  Picture pic(VFM_IMG_YUV422PLANAR, 60, 40, [](int, int y) { return yuv(y < 14 ? 50 : 250, 128, 128); });
  std::vector<uint8_t> zeros(8 * 5);
  VfmIrisMask flat[2] = {{0, zeros.data(), Rect{20, 10, 28, 15}}, {0, zeros.data(), Rect{20, 10, 28, 15}}};
  // An all-zero mask measures its widened box except the last row.
  EXPECT_EQ(ComputeLumWhiteBoth(&pic.img, flat, &kIdentity), 50);
  VfmIrisMask thin[2] = {{0, zeros.data(), Rect{20, 10, 28, 11}}, {0, zeros.data(), Rect{20, 10, 28, 15}}};
  EXPECT_EQ(ComputeLumWhiteBoth(&pic.img, thin, &kIdentity), (100 + 50) / 2);
  pic.img.u32PixelFormat = VFM_IMG_YUV444PLANAR;
  EXPECT_EQ(ComputeLumWhiteBoth(&pic.img, flat, &kIdentity), 200);
  // Iris pixels above 63 do not count; a box partly off the image counts its inside.
  pic.img.u32PixelFormat = VFM_IMG_YUV422PLANAR;
  std::vector<uint8_t> iris(8 * 5, 0);
  for (int x = 0; x < 8 * 3; ++x) iris[8 + x] = 200;  // rows 1..3: the band is rows 1 and 2
  VfmIrisMask edge[2] = {{0, iris.data(), Rect{-2, 12, 6, 17}}, {0, iris.data(), Rect{-2, 12, 6, 17}}};
  EXPECT_EQ(ComputeLumWhiteBoth(&pic.img, edge, &kIdentity), (50 + 250) / 2);  // rows 13 and 14
  // A box over the top edge: only image row 0 of its band is measured.
  VfmIrisMask top[2] = {{0, zeros.data(), Rect{20, -2, 28, 3}}, {0, zeros.data(), Rect{20, -2, 28, 3}}};
  EXPECT_EQ(ComputeLumWhiteBoth(&pic.img, top, &kIdentity), 50);
  // Columns outside the box weigh 64 like iris values of 0: luma 0 in the box and 255
  // beside it give (8 x 64 x 255) / (16 x 64) = 127.
  Picture split(VFM_IMG_YUV420PLANAR, 60, 40, [](int x, int) { return yuv(x >= 20 && x < 28 ? 0 : 255, 128, 128); });
  EXPECT_EQ(ComputeLumWhiteBoth(&split.img, flat, &kIdentity), 127);
}

TEST(VfmIris, EyeWhiteLuminanceWeighsByTheIrisValue) {
  // Luma varying per column and row; masks of mixed values, one box over the left edge.
  const auto ramp = [](int x, int y) { return yuv(20 + 7 * x + 3 * y, 128, 128); };
  for (uint32_t format : {VFM_IMG_YUV422PLANAR, VFM_IMG_YUYV}) {
    Picture pic(format, 40, 30, ramp);
    std::vector<uint8_t> bytes[2];
    VfmIrisMask masks[2];
    const Rect rects[2] = {{-3, 8, 5, 16}, {18, 5, 28, 14}};
    for (int e = 0; e < 2; ++e) {
      const int w = rects[e].right - rects[e].left, h = rects[e].bottom - rects[e].top;
      bytes[e].resize(((w + 3) & ~3) * h);
      for (size_t i = 0; i < bytes[e].size(); ++i) bytes[e][i] = static_cast<uint8_t>((i * 37 + 11 * e) % 90);
      masks[e] = VfmIrisMask{0, bytes[e].data(), rects[e]};
    }
    int want[2];
    for (int e = 0; e < 2; ++e) {
      const Rect& rc = rects[e];
      const int w = rc.right - rc.left, h = rc.bottom - rc.top, pitch = (w + 3) & ~3;
      auto mu = [&](int x, int y) { return bytes[e][(y - rc.top) * pitch + (x - rc.left)]; };
      int64_t S = 0;
      std::vector<int64_t> rowSum(h, 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rowSum[y] += mu(rc.left + x, rc.top + y);
      for (int y = 0; y < h; ++y) S += rowSum[y];
      int t = h, b = 0;
      int64_t run = 0;
      for (int y = 0; y < h; ++y)
        if (28 * (run += rowSum[y]) >= S) {
          t = y;
          break;
        }
      run = 0;
      for (int y = h - 1; y >= 0; --y)
        if (28 * (run += rowSum[y]) >= S) {
          b = y;
          break;
        }
      ASSERT_LT(t, b) << e;
      int64_t ws = 0, ls = 0;
      for (int y = rc.top + t; y < rc.top + b; ++y)
        for (int x = rc.left - w / 2; x < rc.right + w / 2; ++x) {
          const int m = (x >= rc.left && x < rc.right) ? mu(x, y) : 0;
          if (m > 63 || x < 0 || y < 0 || x >= 40 || y >= 30) continue;
          ws += 64 - m;
          ls += static_cast<int64_t>((vfmImgGetPixel(&pic.img, x, y) >> 16) & 0xFF) * (64 - m);
        }
      want[e] = ws == 0 ? 100 : static_cast<int>(ls / ws);
    }
    EXPECT_EQ(ComputeLumWhiteBoth(&pic.img, masks, &kIdentity), (want[0] + want[1]) / 2) << std::hex << format;
  }
}

// Refinement on hand-made masks.
struct OwnedIris {
  VfmIrisMask m{};
  int w, h;
  OwnedIris(Rect rc, const std::function<uint8_t(int, int)>& px) : w(rc.right - rc.left), h(rc.bottom - rc.top) {
    m.rc = rc;
    m.pData = static_cast<uint8_t*>(MMemAlloc(nullptr, ((w + 3) & ~3) * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x, y) = px(x, y);
  }
  ~OwnedIris() { MMemFree(nullptr, m.pData); }
  uint8_t& at(int x, int y) { return m.pData[y * ((m.rc.right - m.rc.left + 3) & ~3) + x]; }
};

uint8_t disc(int x, int y, int cx, int cy, int r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r ? 220 : 0; }

TEST(VfmIrisRefine, CircleRefit) {
  // Radius 0: only a re-crop of side 2 m + 1 round the box centre.
  {
    OwnedIris a(Rect{10, 10, 31, 31}, [](int x, int y) { return disc(x, y, 13, 10, 4); });
    OwnedIris b(Rect{0, 0, 9, 9}, [](int, int) { return 0; });
    VfmIrisMask masks[2] = {a.m, b.m};
    VfmIrisCircle circles[2] = {{20, 20, 0}, {4, 4, 32}};  // margin (0 + 32) / 32 + 1 = 2
    ASSERT_EQ(UpdateBothIrisAndMask(nullptr, masks, circles), 0);
    EXPECT_EQ(circles[0].x, 20);
    EXPECT_EQ(circles[0].y, 20);
    EXPECT_EQ(circles[0].r, 0);
    EXPECT_EQ(v(masks[0].rc), (std::vector<int32_t>{18, 18, 23, 23}));
    // The all-zero mask keeps its zeros (no fade); its radius does not shrink.
    EXPECT_EQ(circles[1].r, 32);
    for (int i = 0; i < 2; ++i) {
      const int n = masks[i].rc.right - masks[i].rc.left;
      const int pitch = (n + 3) & ~3;
      if (i == 1) {
        for (int k = 0; k < n * pitch; ++k) ASSERT_EQ(masks[1].pData[k], 0);
      }
      MMemFree(nullptr, masks[i].pData);
    }
    a.m.pData = b.m.pData = nullptr;
  }
  // A small disc off-centre: the centre climbs to it, the radius only grows.
  {
    OwnedIris a(Rect{0, 0, 25, 25}, [](int x, int y) { return disc(x, y, 15, 13, 3); });
    OwnedIris b(Rect{0, 0, 25, 25}, [](int x, int y) { return disc(x, y, 12, 12, 9); });
    VfmIrisMask masks[2] = {a.m, b.m};
    VfmIrisCircle circles[2] = {{12, 12, 6}, {12, 12, 5}};
    ASSERT_EQ(UpdateBothIrisAndMask(nullptr, masks, circles), 0);
    EXPECT_EQ(circles[0].r, 6);
    EXPECT_GT(circles[0].x, 12);
    // Inside a uniform disc the score (mass / r^2) rises from r 5 to 6 and falls at 7.
    EXPECT_EQ(circles[1].r, 6);
    for (VfmIrisMask& m : masks) MMemFree(nullptr, m.pData);
    a.m.pData = b.m.pData = nullptr;
  }
  // Negative radii would make a negative box: it keeps the centre pixel.
  {
    OwnedIris a(Rect{0, 0, 9, 9}, [](int x, int y) { return x == 4 && y == 4 ? 77 : 0; });
    OwnedIris b(Rect{0, 0, 9, 9}, [](int, int) { return 0; });
    VfmIrisMask masks[2] = {a.m, b.m};
    a.m.pData = b.m.pData = nullptr;
    VfmIrisCircle circles[2] = {{4, 4, -5}, {4, 4, -40}};
    ASSERT_EQ(UpdateBothIrisAndMask(nullptr, masks, circles), 0);
    EXPECT_EQ(v(masks[0].rc), (std::vector<int32_t>{4, 4, 5, 5}));
    EXPECT_EQ(masks[0].pData[0], 77);
    EXPECT_EQ(circles[0].r, -5);
    ReleaseBothIrisMask(nullptr, masks);
  }
  // The re-crop cannot be allocated: -201, mask and circle as on entry.
  {
    std::vector<uint8_t> arena(4096);
    MMemMgr pool = MMemMgrCreate(arena.data(), 64);
    OwnedIris a(Rect{0, 0, 25, 25}, [](int x, int y) { return disc(x, y, 15, 13, 6); });
    VfmIrisMask masks[2] = {a.m, a.m};
    VfmIrisCircle circles[2] = {{40, 41, 6}, {40, 41, 6}};
    EXPECT_EQ(UpdateBothIrisAndMask(pool, masks, circles), VFM_ERR_NOMEM);
    EXPECT_EQ(masks[0].pData, a.m.pData);
    EXPECT_EQ(v(masks[0].rc), (std::vector<int32_t>{0, 0, 25, 25}));
    EXPECT_EQ(circles[0].x, 40);
    EXPECT_EQ(circles[0].y, 41);
    EXPECT_EQ(circles[0].r, 6);
    MMemMgrDestroy(pool);
  }
}

// The refit as stated: top fade, then one-pixel hill climbs of the centre and growth
// of the radius while the score (mass strictly inside / rho^2) strictly rises.
struct RefFit {
  int cx, cy, rho;
  std::vector<uint8_t> mask;  // after the top fade, w x h
};
RefFit referenceRefit(std::vector<uint8_t> m, int w, int h, int r) {
  int64_t S = 0;
  for (uint8_t b : m) S += b;
  auto rowSum = [&](int y) {
    int64_t t = 0;
    for (int x = 0; x < w; ++x) t += m[y * w + x];
    return t;
  };
  if (h > 0 && S > 0) {
    int64_t run = 0;
    int t1 = -1;
    for (int y = 0; y < h && t1 < 0; ++y)
      if (88 * (run += rowSum(y)) >= S) t1 = y;
    if (t1 >= 0) {
      int t2 = h;
      for (int y = t1; y < h; ++y)
        if (11 * (run += rowSum(y)) >= S) {
          t2 = y;
          break;
        }
      if (t2 > t1)
        for (int k = 0; k < t2; ++k)
          for (int x = 0; x < w; ++x) m[k * w + x] = std::min<int>(m[k * w + x], std::max(0, (k - t1) * 255 / (t2 - t1)));
    }
  }
  RefFit f{w / 2, h / 2, r, m};
  if (r <= 0) return f;
  auto score = [&](int cx, int cy, int rho) {
    int64_t sum = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < rho * rho) sum += m[y * w + x];
    return sum / (static_cast<int64_t>(rho) * rho);
  };
  int64_t best = score(f.cx, f.cy, f.rho);
  for (bool any = true; any;) {
    any = false;
    for (int dir = 0; dir < 5; ++dir) {
      int* v = dir < 2 ? &f.cx : dir < 4 ? &f.cy : &f.rho;
      const int step = dir == 0 || dir == 2 ? -1 : 1;
      for (;;) {
        *v += step;
        const int64_t sc = score(f.cx, f.cy, f.rho);
        if (sc <= best) {
          *v -= step;
          break;
        }
        best = sc;
        any = true;
      }
    }
  }
  return f;
}

TEST(VfmIrisRefine, RefitAndReCropFollowTheClimb) {
  struct Case {
    Rect rc;
    std::function<uint8_t(int, int)> px;
    int r, otherR;  // otherR sets the margin with r
  } cases[] = {
      {{0, 0, 25, 25}, [](int x, int y) { return disc(x, y, 15, 13, 3); }, 6, 0},
      {{3, 2, 30, 24}, [](int x, int y) { return disc(x, y, 8, 15, 5); }, 4, 0},
      {{0, 0, 21, 17}, [](int x, int y) { return static_cast<uint8_t>(disc(x, y, 13, 6, 4) / 2 + (x * 7 + y * 3) % 40); }, 3, 0},
      {{-5, 1, 18, 22}, [](int x, int y) { return static_cast<uint8_t>(x < 6 && y > 12 ? 250 : 20); }, 5, 0},
      // Top fades on the edges of their shares, re-cropped whole (margin 8): 88 x 8 = S.
      {{0, 0, 8, 4}, [](int, int y) { return static_cast<uint8_t>(y == 0 ? 1 : 29); }, 0, 224},
      // 88 x 8 < S = 710 <= 89 x 8: the 1/88 row is row 1 and nothing fades.
      {{0, 0, 8, 4}, [](int x, int y) { return static_cast<uint8_t>(y == 0 ? 1 : x == 7 ? 24 : 30); }, 0, 224},
      // 11 x (40 + 40 + 200) = S = 3080: the 1/11 row is row 1, so only row 0 is capped.
      {{0, 0, 8, 4},
       [](int x, int y) { return static_cast<uint8_t>(y == 0 ? 5 : y == 1 ? (x == 0 ? 200 : 0) : x < 4 ? 178 : 177); }, 0,
       224},
      // A slow climb of one pixel of 80 a row: the 1/88 row is 2 and the 1/11 row 8, so
      // rows 3..7 ramp up and cap the 80s at (k - 2) 255 / 6.
      {{0, 0, 8, 16}, [](int x, int y) { return static_cast<uint8_t>(y == 0 ? 0 : y < 10 ? (x == 3 ? 80 : 0) : 132); }, 0,
       224},
  };
  for (const Case& c : cases) {
    const int w = c.rc.right - c.rc.left, h = c.rc.bottom - c.rc.top;
    OwnedIris a(c.rc, c.px);
    OwnedIris b(Rect{0, 0, 4, 4}, [](int, int) { return 0; });
    std::vector<uint8_t> flat(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) flat[y * w + x] = a.at(x, y);
    const RefFit want = referenceRefit(flat, w, h, c.r);
    VfmIrisMask masks[2] = {a.m, b.m};
    a.m.pData = b.m.pData = nullptr;
    VfmIrisCircle circles[2] = {{0, 0, c.r}, {0, 0, c.otherR}};
    ASSERT_EQ(UpdateBothIrisAndMask(nullptr, masks, circles), 0);
    EXPECT_EQ(circles[0].x, c.rc.left + want.cx) << c.r;
    EXPECT_EQ(circles[0].y, c.rc.top + want.cy) << c.r;
    EXPECT_EQ(circles[0].r, want.rho) << c.r;
    const int margin = std::min((c.r + c.otherR) / 32 + 1, 8);
    const int e = want.rho + margin, n = 2 * e + 1, pitch = (n + 3) & ~3;
    const Rect box{c.rc.left + want.cx - e, c.rc.top + want.cy - e, c.rc.left + want.cx + e + 1, c.rc.top + want.cy + e + 1};
    ASSERT_EQ(v(masks[0].rc), v(box)) << c.r;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const int ox = want.cx - e + x, oy = want.cy - e + y;  // in the old box
        const int expect = ox >= 0 && oy >= 0 && ox < w && oy < h ? want.mask[oy * w + ox] : 0;
        ASSERT_EQ(masks[0].pData[y * pitch + x], expect) << c.r << " at " << x << "," << y;
      }
    ReleaseBothIrisMask(nullptr, masks);
  }
}

TEST(VfmIrisRefine, TopFadeOfTheRefit) {
  // Rows 0..2 hold 10, the rest 200: the 1/88 row is row 2 and the 1/11 row (row 2
  // counted twice) row 3, so rows 0..2 are capped at 0. The second circle makes the
  // margin 8, so the re-crop round (4, 6) shows the whole old mask.
  OwnedIris a(Rect{0, 0, 8, 12}, [](int, int y) { return y < 3 ? 10 : 200; });
  OwnedIris b(Rect{0, 0, 4, 4}, [](int, int) { return 0; });
  VfmIrisMask masks[2] = {a.m, b.m};
  a.m.pData = b.m.pData = nullptr;  // owned by the records from here on
  VfmIrisCircle circles[2] = {{0, 0, 0}, {0, 0, 224}};
  ASSERT_EQ(UpdateBothIrisAndMask(nullptr, masks, circles), 0);
  ASSERT_EQ(v(masks[0].rc), (std::vector<int32_t>{-4, -2, 13, 15}));
  const int pitch = 20;
  for (int y = 0; y < 12; ++y) EXPECT_EQ(masks[0].pData[(y + 2) * pitch + 4], y < 3 ? 0 : 200) << y;
  ReleaseBothIrisMask(nullptr, masks);

  // When the 1/88 row is row 0 (800 of 18400) the ramp starts there: row 0 counted
  // twice reaches 1/11 at row 1, so row 0 is capped at 0. Radii of 300 still give
  // the margin 8.
  OwnedIris c(Rect{0, 0, 8, 12}, [](int, int y) { return y == 0 ? 100 : 200; });
  OwnedIris d(Rect{0, 0, 4, 4}, [](int, int) { return 0; });
  VfmIrisMask again[2] = {c.m, d.m};
  c.m.pData = d.m.pData = nullptr;
  VfmIrisCircle big[2] = {{0, 0, 0}, {0, 0, 300}};
  ASSERT_EQ(UpdateBothIrisAndMask(nullptr, again, big), 0);
  ASSERT_EQ(v(again[0].rc), (std::vector<int32_t>{-4, -2, 13, 15}));
  for (int y = 0; y < 12; ++y) EXPECT_EQ(again[0].pData[(y + 2) * pitch + 4], y == 0 ? 0 : 200) << y;
  ReleaseBothIrisMask(nullptr, again);
}

TEST(VfmIrisRefine, StatisticsAndEdgeFades) {
  // Rows 4..15 of a 16 x 20 mask at 100: total 19200.
  OwnedIris a(Rect{0, 0, 16, 20}, [](int, int y) { return y >= 4 && y < 16 ? 100 : 0; });
  VfmIrisMaskStats st;
  vfmIrisMaskStat(&a.m, &st);
  EXPECT_EQ(st.total, 19200);
  EXPECT_EQ(st.top, 4);      // 28 x 1600 > 19200 at the first full row
  EXPECT_EQ(st.bottom, 15);  // 112 x 1600 > 19200 at the last full row
  EXPECT_EQ(st.half, 5);
  // Outside the inscribed circle (centre (8, 10), radius 8) in rows 4..8 and 10..14.
  int64_t up = 0, low = 0;
  for (int y = 4; y < 9; ++y)
    for (int x = 0; x < 16; ++x) up += ((x - 8) * (x - 8) + (y - 10) * (y - 10) > 64) * 100;
  for (int y = 10; y < 15; ++y)
    for (int x = 0; x < 16; ++x) low += ((x - 8) * (x - 8) + (y - 10) * (y - 10) > 64) * 100;
  EXPECT_EQ(st.upOut, up);
  EXPECT_EQ(st.lowOut, low);
  // The shares are strict: 28 x 4 = 112 and 112 x 1 = 112 do not pass a total of 112.
  const uint8_t rows3[3][4] = {{4, 0, 0, 0}, {50, 50, 7, 0}, {1, 0, 0, 0}};
  OwnedIris exact(Rect{0, 0, 4, 3}, [&](int x, int y) { return rows3[y][x]; });
  vfmIrisMaskStat(&exact.m, &st);
  EXPECT_EQ(st.total, 112);
  EXPECT_EQ(st.top, 1);
  EXPECT_EQ(st.bottom, 1);
  EXPECT_EQ(st.half, 0);
  OwnedIris empty(Rect{0, 0, 4, 4}, [](int, int) { return 0; });
  vfmIrisMaskStat(&empty.m, &st);
  EXPECT_EQ(st.top + st.bottom + st.total + st.half, 0);

  // Top fade without a threshold: e = top + extent; pixels with d > h - e from the
  // bottom centre are capped at (h - top - d) 255 / (e - top).
  OwnedIris f(Rect{0, 0, 16, 20}, [](int, int) { return 255; });
  _SmoothEdgeTop(&f.m, 2, 0, 6);
  EXPECT_EQ(f.at(8, 0), 0);                                  // d = 20: capped at 0
  EXPECT_EQ(f.at(8, 4), (20 - 2 - 16) * 255 / 6);            // d = 16 > 12
  EXPECT_EQ(f.at(8, 9), 255);                                // d = 11: untouched
  // Bottom fade: pixels with d > e from the top centre capped at (bottom - d) 255 / (bottom - e).
  OwnedIris g(Rect{0, 0, 16, 20}, [](int, int) { return 255; });
  _SmoothEdgeBottom(&g.m, 0, 18, 6);
  EXPECT_EQ(g.at(8, 11), 255);
  EXPECT_EQ(g.at(8, 15), (18 - 15) * 255 / 6);
  EXPECT_EQ(g.at(8, 19), 0);
  // No extent: nothing changes.
  OwnedIris k(Rect{0, 0, 16, 20}, [](int, int) { return 255; });
  _SmoothEdgeTop(&k.m, 3, 0, 0);
  _SmoothEdgeBottom(&k.m, 0, 17, 0);
  for (int y = 0; y < 20; ++y) EXPECT_EQ(k.at(0, y), 255);
}

TEST(VfmIrisRefine, PostProcessingOfAnEmptyMask) {
  // An all-zero mask is only smoothed and stays zero; the other eye still gets its disc.
  OwnedIris zero(Rect{0, 0, 12, 12}, [](int, int) { return 0; });
  OwnedIris iris(Rect{0, 0, 15, 15}, [](int x, int y) { return disc(x, y, 7, 7, 5); });
  VfmIrisMask masks[2] = {zero.m, iris.m};
  const VfmIrisCircle circles[2] = {{6, 6, 5}, {7, 7, 6}};
  ASSERT_EQ(PostProcessMask(nullptr, circles, masks), 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(zero.at(x, y), 0);
  EXPECT_GT(iris.at(7, 7), 100);
  EXPECT_EQ(iris.at(0, 0), 0);
}

// Post-processing as stated: edge fades chosen from both masks' statistics, then per
// eye the inside of the circle, its outline points, the closed outline, the hollow
// fill and the smoothing. The library's fades, convex outline, line, fill and
// smoothing primitives are used as the building blocks.
struct FlatMask {
  int w, h, pitch;
  std::vector<uint8_t> px;
  uint8_t* row(int y) { return px.data() + y * pitch; }
};

FlatMask flatOf(const VfmIrisMask& m) {
  FlatMask f;
  f.w = m.rc.right - m.rc.left;
  f.h = m.rc.bottom - m.rc.top;
  f.pitch = (f.w + 3) & ~3;
  f.px.assign(m.pData, m.pData + f.pitch * f.h);
  return f;
}

struct RefSide {
  int upRow = 0, upBest = 0, upCol = 0, lowRow = 0, lowBest = 0, lowCol = 0;
};

void referenceShape(FlatMask& m, int r, int margin) {
  int64_t S = 0, C = 0;
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      S += m.row(y)[x];
      C += m.row(y)[x] != 0;
    }
  if (m.h >= 1 && C > 0) {
    const int cx = m.w / 2, cy = m.h / 2;
    const int64_t r2 = static_cast<int64_t>(r) * r;
    int t = m.h, b = 0;
    int64_t run = 0;
    for (int y = 0; y < m.h; ++y) {
      for (int x = 0; x < m.w; ++x) run += m.row(y)[x];
      if (28 * run >= S) {
        t = y;
        break;
      }
    }
    run = 0;
    for (int y = m.h - 1; y >= 0; --y) {
      for (int x = 0; x < m.w; ++x) run += m.row(y)[x];
      if (28 * run >= S) {
        b = y;
        break;
      }
    }
    const int mu = static_cast<int>(S / C), tau = std::min(mu, 64);
    const int far = static_cast<int>((10 * r2) / 16);
    ImgMask im{m.px.data(), m.pitch, m.w, m.h};
    vfmMaskConvex(&im, vfmfunIsMore, static_cast<uint32_t>(tau), nullptr, static_cast<uint32_t>(mu));
    RefSide side[2];
    auto d2of = [&](int x, int y) { return static_cast<int64_t>(x - cx) * (x - cx) + static_cast<int64_t>(y - cy) * (y - cy); };
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x) {
        const int64_t d2 = d2of(x, y);
        if (d2 > r2) {
          m.row(y)[x] = 0;
        } else if (y >= t && y <= b && m.row(y)[x] >= tau) {
          RefSide& s = side[x < cx ? 0 : 1];
          const int d = static_cast<int>(d2);
          if (s.upBest < (7 * d) / 8) {
            s.upRow = y;
            s.upBest = d;
          }
          if (d > far || d >= s.lowBest) {
            s.lowRow = y;
            s.lowBest = d;
          }
        }
      }
    for (RefSide& s : side) {
      if (s.upBest > far && s.lowBest > far) continue;
      if (s.upBest >= s.lowBest)
        s.lowRow = s.upRow;
      else
        s.upRow = s.lowRow;
    }
    const int v = mu;
    for (int y = 0; y < m.h; ++y) {
      auto above = [&](int x) { return y > 0 ? m.row(y - 1)[x] : 0; };
      int xL = -1;
      for (int x = 0; x < m.w && xL < 0; ++x)
        if (d2of(x, y) <= r2) xL = x;
      if (xL < 0) continue;
      int xR = xL + 1;
      while (xR < m.w - 1 && d2of(xR + 1, y) <= r2) ++xR;
      if (xR > m.w - 1) xR = m.w - 1;
      for (int k = 0; k < 2; ++k) {
        RefSide& s = side[k];
        const int xe = k == 0 ? xL : xR, out = k == 0 ? -1 : 1;
        if (y >= std::min(s.upRow, s.lowRow) && y <= std::max(s.upRow, s.lowRow)) {
          m.row(y)[xe] = static_cast<uint8_t>(v);
          if (y == s.lowRow) s.lowCol = xe;
          if (y == s.upRow) {
            s.upCol = xe;
            continue;
          }
        }
        if (y > cy) {
          // Outward (left for the left side, right for the right) until the row above holds the value.
          for (int x = xe; x >= 0 && x < m.w; x += out) {
            m.row(y)[x] = static_cast<uint8_t>(v);
            if (above(x) >= v) break;
          }
        } else if ((k == 0 ? xe <= cx : xe >= cx) && above(xe) < v) {
          // Inward towards the centre column while the row above stays below the value.
          for (int x = xe;; x -= out) {
            m.row(y)[x] = static_cast<uint8_t>(v);
            const int next = x - out;
            if ((k == 0 ? next > cx : next < cx) || above(next) >= v) break;
          }
        }
      }
    }
    const Point top{cx, t}, bottom{cx, b};
    const Point lu{side[0].upCol, side[0].upRow}, ru{side[1].upCol, side[1].upRow};
    const Point ll{side[0].lowCol, side[0].lowRow}, rl{side[1].lowCol, side[1].lowRow};
    vfmDrawLineInGray(m.px.data(), m.pitch, m.w, m.h, &lu, &top, static_cast<uint32_t>(v), 0);
    vfmDrawLineInGray(m.px.data(), m.pitch, m.w, m.h, &ru, &top, static_cast<uint32_t>(v), 0);
    vfmDrawLineInGray(m.px.data(), m.pitch, m.w, m.h, &ll, &bottom, static_cast<uint32_t>(v), 0);
    vfmDrawLineInGray(m.px.data(), m.pitch, m.w, m.h, &rl, &bottom, static_cast<uint32_t>(v), 0);
    ASSERT_EQ(vfmFillHollowInGray(nullptr, m.px.data(), m.pitch, m.w, m.h, vfmfunIsLess, static_cast<uint32_t>(v),
                                  static_cast<uint32_t>(v)),
              0);
  }
  ASSERT_EQ(vfmSmoothBlock(nullptr, m.px.data(), m.pitch, VFM_SAMPLE_U8, m.px.data(), m.pitch, 16, m.w, m.h, 2 * margin),
            0);
}

// The fades of both masks as the post-processing picks them, on copies.
void referenceFades(VfmIrisMask* copies, const VfmIrisMaskStats* st, const int* h) {
  const int64_t T = static_cast<int64_t>(st[0].total) + st[1].total;
  const int64_t U = static_cast<int64_t>(st[0].upOut) + st[1].upOut;
  const int64_t L = static_cast<int64_t>(st[0].lowOut) + st[1].lowOut;
  for (int i = 0; i < 2; ++i) {
    if (T < 128 * U)
      _SmoothEdgeTop(&copies[i], st[i].top, st[i].upOut, st[i].half);
    else if (T < 1024 * U && 5 * (st[0].half + st[1].half) <= 8 * (st[0].top + st[1].top))
      _SmoothEdgeTop(&copies[i], st[i].top, 0, st[i].half);
    else
      _SmoothEdgeTop(&copies[i], std::max(st[i].top - h[i] / 16, 0), 0, st[i].half / 4);
  }
  for (int i = 0; i < 2; ++i) {
    if (T >= 24 * L)
      _SmoothEdgeBottom(&copies[i], 0, std::min(st[i].bottom + h[i] / 16, h[i]), st[i].half / 4);
    else
      _SmoothEdgeBottom(&copies[i], st[i].lowOut, st[i].bottom, st[i].half);
  }
}

TEST(VfmIrisRefine, PostProcessingFollowsTheStatedSteps) {
  struct Case {
    const char* name;
    Rect rc[2];
    std::function<uint8_t(int, int)> px[2];
    VfmIrisCircle circles[2];
  } cases[] = {
      // Discs inside their boxes: little mass outside, the gentle fades.
      {"discs",
       {{0, 0, 21, 21}, {30, 2, 49, 21}},
       {[](int x, int y) { return disc(x, y, 10, 11, 6); }, [](int x, int y) { return disc(x, y, 9, 9, 5); }},
       {{10, 10, 7}, {39, 11, 6}}},
      // Full boxes with a darker top: much mass outside the inscribed circle.
      {"boxes",
       {{0, 0, 20, 18}, {0, 0, 17, 17}},
       {[](int x, int y) { return static_cast<uint8_t>(y < 5 ? 60 : 150 + (x * 3) % 40); },
        [](int x, int y) { return static_cast<uint8_t>(90 + ((x + y) % 7) * 10); }},
       {{10, 9, 8}, {8, 8, 7}}},
      // Ring-like masks with a bright crescent low on the left and high on the right.
      {"crescents",
       {{0, 0, 25, 23}, {0, 0, 23, 23}},
       {[](int x, int y) { return static_cast<uint8_t>(disc(x, y, 12, 11, 9) && !disc(x, y, 15, 8, 7) ? 200 : 20); },
        [](int x, int y) { return static_cast<uint8_t>(disc(x, y, 11, 11, 8) && !disc(x, y, 8, 14, 6) ? 180 : 0); }},
       {{12, 11, 10}, {11, 11, 9}}},
      // A thin band across the middle and a mask of one column of values.
      {"band",
       {{0, 0, 19, 19}, {0, 0, 15, 12}},
       {[](int, int y) { return static_cast<uint8_t>(y >= 7 && y <= 11 ? 240 : 0); },
        [](int x, int) { return static_cast<uint8_t>(x == 7 ? 250 : 0); }},
       {{9, 9, 9}, {7, 6, 40}}},
  };
  for (Case& c : cases) {
    OwnedIris a(c.rc[0], c.px[0]), b(c.rc[1], c.px[1]);
    VfmIrisMask masks[2] = {a.m, b.m};
    FlatMask want[2];
    {
      OwnedIris ca(c.rc[0], c.px[0]), cb(c.rc[1], c.px[1]);
      VfmIrisMask copies[2] = {ca.m, cb.m};
      VfmIrisMaskStats st[2];
      int h[2];
      for (int i = 0; i < 2; ++i) {
        vfmIrisMaskStat(&copies[i], &st[i]);
        h[i] = copies[i].rc.bottom - copies[i].rc.top;
      }
      referenceFades(copies, st, h);
      const int margin = std::min((c.circles[0].r + c.circles[1].r) / 32 + 1, 8);
      for (int i = 0; i < 2; ++i) {
        want[i] = flatOf(copies[i]);
        referenceShape(want[i], c.circles[i].r, margin);
      }
    }
    ASSERT_EQ(PostProcessMask(nullptr, c.circles, masks), 0) << c.name;
    for (int i = 0; i < 2; ++i) {
      const FlatMask got = flatOf(masks[i]);
      int bad = 0;
      for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x)
          if (got.px[y * got.pitch + x] != want[i].px[y * want[i].pitch + x] && ++bad <= 4)
            ADD_FAILURE() << c.name << " eye " << i << " at " << x << "," << y << ": "
                          << int(got.px[y * got.pitch + x]) << ", want " << int(want[i].px[y * want[i].pitch + x]);
      EXPECT_EQ(bad, 0) << c.name << " eye " << i;
    }
  }
}

// The edge fades and the mask statistics as stated, over a grid of their parameters.
int64_t refOutside(const FlatMask& m, int y) {
  const int rho = m.w / 2;
  int64_t s = 0;
  for (int x = 0; x < m.w; ++x)
    if ((x - rho) * (x - rho) + (y - m.h / 2) * (y - m.h / 2) > rho * rho) s += m.px[y * m.pitch + x];
  return s;
}

void refCap(FlatMask& m, int cx, int cy, const std::function<bool(int)>& fade, const std::function<int(int)>& cap) {
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      const int d = vfmLSQRT(static_cast<uint32_t>((x - cx) * (x - cx) + (y - cy) * (y - cy)));
      if (!fade(d)) continue;
      uint8_t& p = m.px[y * m.pitch + x];
      p = static_cast<uint8_t>(std::min<int>(p, std::max(0, cap(d))));
    }
}

void refFadeTop(FlatMask& m, int top, int threshold, int extent) {
  int e = top + extent;
  if (threshold >= 1) {
    int64_t sum = 0;
    for (int y = std::min(m.h, top + extent) - 1; y >= top + 1; --y) {
      sum += refOutside(m, y);
      if (32 * sum > threshold) {
        e = y;
        break;
      }
    }
    e += extent;
  }
  if (e <= top || m.h < 1) return;
  const int h = m.h;
  refCap(m, m.w / 2, h, [&](int d) { return d > h - e; }, [&](int d) { return (h - top - d) * 255 / (e - top); });
}

void refFadeBottom(FlatMask& m, int threshold, int bottom, int extent) {
  int e = bottom - extent;
  if (threshold >= 1) {
    int64_t sum = 0;
    for (int y = std::max(bottom - extent, 0); y <= bottom - 1 && y < m.h; ++y) {
      sum += refOutside(m, y);
      if (32 * sum >= threshold) {
        e = y;
        break;
      }
    }
    e -= extent;
  }
  if (e >= bottom || m.h < 1) return;
  refCap(m, m.w / 2, 0, [&](int d) { return d > e; }, [&](int d) { return (bottom - d) * 255 / (bottom - e); });
}

TEST(VfmIrisRefine, EdgeFadesFollowTheirScans) {
  const std::function<uint8_t(int, int)> shapes[] = {
      [](int x, int y) { return static_cast<uint8_t>(100 + (x * 13 + y * 7) % 150); },
      [](int x, int y) { return disc(x, y, 8, 10, 7); },
      [](int x, int y) { return static_cast<uint8_t>(y % 3 == 0 ? 0 : 40 + x * 9); },
  };
  int changed = 0, runs = 0;
  for (const Rect rc : {Rect{3, 4, 19, 24}, Rect{0, 0, 8, 1}})  // the second mask is one row
  for (const auto& shape : shapes)
    for (int top : {0, 2, 5, 9})
      for (int extent : {0, 1, 3, 6, 12})
        for (int threshold : {0, 1, 2, 31, 32, 33, 600, 4000, 30000, 1000000}) {
          for (int side = 0; side < 2; ++side) {
            OwnedIris got(rc, shape);
            OwnedIris ref(rc, shape);
            FlatMask want = flatOf(ref.m);
            const int bottom = rc.bottom - rc.top - top;
            if (side == 0) {
              _SmoothEdgeTop(&got.m, top, threshold, extent);
              refFadeTop(want, top, threshold, extent);
            } else {
              _SmoothEdgeBottom(&got.m, threshold, bottom, extent);
              refFadeBottom(want, threshold, bottom, extent);
            }
            const FlatMask g = flatOf(got.m), before = flatOf(ref.m);
            ASSERT_EQ(g.px, want.px) << (side ? "bottom" : "top") << " top " << top << " extent " << extent
                                     << " threshold " << threshold;
            changed += g.px != before.px;
            ++runs;
          }
        }
  EXPECT_GT(changed, runs / 3);
}

void refStats(const FlatMask& m, VfmIrisMaskStats* st) {
  *st = VfmIrisMaskStats{0, 0, 0, 0, 0, 0};
  int64_t total = 0;
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) total += m.px[y * m.pitch + x];
  if (m.h < 1 || total == 0) return;
  st->total = static_cast<int>(total);
  auto rowSum = [&](int y) {
    int64_t s = 0;
    for (int x = 0; x < m.w; ++x) s += m.px[y * m.pitch + x];
    return s;
  };
  int64_t run = 0;
  st->top = m.h;
  for (int y = 0; y < m.h; ++y)
    if (28 * (run += rowSum(y)) > total) {
      st->top = y;
      break;
    }
  run = 0;
  st->bottom = 0;
  for (int y = m.h - 1; y >= 0; --y)
    if (112 * (run += rowSum(y)) > total) {
      st->bottom = y;
      break;
    }
  if (st->bottom < st->top) return;
  st->half = (st->bottom - st->top) / 2;
  int64_t up = 0, low = 0;
  for (int y = st->top; y < std::min(st->top + st->half, m.h); ++y) up += refOutside(m, y);
  for (int y = std::max(st->bottom - st->half, 0); y < st->bottom; ++y) low += refOutside(m, y);
  st->upOut = static_cast<int>(up);
  st->lowOut = static_cast<int>(low);
}

TEST(VfmIrisRefine, StatisticsFollowTheStatedRows) {
  struct Case {
    Rect rc;
    std::function<uint8_t(int, int)> px;
  } cases[] = {
      {{0, 0, 16, 1}, [](int x, int) { return static_cast<uint8_t>(x * 10); }},  // one row
      {{0, 0, 9, 2}, [](int x, int y) { return static_cast<uint8_t>(y == 1 ? 200 : x); }},
      {{2, 3, 18, 23}, [](int x, int y) { return static_cast<uint8_t>(100 + (x * 13 + y * 7) % 150); }},
      {{0, 0, 12, 14}, [](int x, int y) { return static_cast<uint8_t>(y < 2 ? 250 : y > 11 ? 90 : x % 2 * 30); }},
      {{0, 0, 10, 10}, [](int x, int y) { return static_cast<uint8_t>(y == 0 && x == 0 ? 9 : 0); }},
  };
  for (const Case& c : cases) {
    OwnedIris m(c.rc, c.px);
    VfmIrisMaskStats got, want;
    vfmIrisMaskStat(&m.m, &got);
    refStats(flatOf(m.m), &want);
    const int h = c.rc.bottom - c.rc.top;
    EXPECT_EQ(got.total, want.total) << h;
    EXPECT_EQ(got.top, want.top) << h;
    EXPECT_EQ(got.bottom, want.bottom) << h;
    EXPECT_EQ(got.half, want.half) << h;
    EXPECT_EQ(got.upOut, want.upOut) << h;
    EXPECT_EQ(got.lowOut, want.lowOut) << h;
  }
}

// Every creating call with too small a pool: its error and nothing left allocated
// after the caller's release.
TEST(VfmIris, FailingAllocationsLeakNothing) {
  Picture pic(VFM_IMG_YUYV, 200, 100);
  std::vector<uint8_t> maskBytes(200 * 100, 200);
  AreaMask eyeMask{maskBytes.data(), 200, Rect{0, 0, 200, 100}};
  std::vector<uint8_t> arena(64 * 1024);
  int failures[4] = {0, 0, 0, 0}, successes = 0;
  for (uint32_t size = 64; size < 40000; size += 64) {
    MMemMgr pool = MMemMgrCreate(arena.data(), size);
    const uint32_t free0 = GetMaxAllocMemSize(pool);
    VfmEyeData eye[2]{};
    VfmIrisMask masks[2]{};
    VfmIrisCircle circles[2] = {{53, 48, 9}, {154, 48, 9}};
    int32_t r = vfmCreateBothEyeData(pool, eye, &pic.img, &eyeMask, &eyeMask, &kCentreA, &kCentreB, &kIdentity);
    int stage = 0;
    if (r == 0) {
      stage = 1;
      r = CreateBothIrisMask(pool, &pic.img, eye, circles, masks, &kIdentity);
    }
    if (r == 0) {
      stage = 2;
      r = UpdateBothIrisAndMask(pool, masks, circles);
    }
    if (r == 0) {
      stage = 3;
      r = PostProcessMask(pool, circles, masks);
    }
    if (r == 0) {
      ++successes;
    } else {
      EXPECT_EQ(r, VFM_ERR_NOMEM) << size << " stage " << stage;
      ++failures[stage];
    }
    ReleaseBothIrisMask(pool, masks);
    ReleaseBothEyeData(pool, eye);
    EXPECT_EQ(GetMaxAllocMemSize(pool), free0) << size;
    MMemMgrDestroy(pool);
  }
  // The re-crop of the refit always finds the room the candidate masks left; its
  // failure is checked on its own above.
  for (int stage : {0, 1, 3}) EXPECT_GT(failures[stage], 0) << stage;
  EXPECT_GT(successes, 0);
}

}  // namespace
