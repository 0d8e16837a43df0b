#include "vfm_blush.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vfm_deform.h"
#include "vfm_paint.h"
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

// Face-mask fading: cells of c = W / fw pixels, a bilinear weight of the cell's four
// corner values per pixel, O = (O x weight) >> 8 on the whole cells inside O only.
TEST(VfmBlush, WeightByMapFadesWholeCellsBilinearly) {
  uint8_t f[6] = {0, 128, 255, 255, 64, 32};  // 3 x 2 face mask
  const ImgMask F{f, 3, 3, 2};
  const int c = 4;  // an image 12 wide over 3 columns
  auto weight = [&](int x, int y) {
    const int i = x / c, j = y / c, dx = x - i * c, dy = y - j * c;
    const int a = f[j * 3 + i], p = f[j * 3 + i + 1], q = f[(j + 1) * 3 + i], e = f[(j + 1) * 3 + i + 1];
    return (a * (c - dx) * (c - dy) + p * dx * (c - dy) + q * (c - dx) * dy + e * dx * dy) / (c * c);
  };
  for (int left : {0, 1}) {
    SCOPED_TRACE(left);
    // O over [left, 13) x [0, 9), all 200 but one pixel 0: whole cells are the columns from
    // ceil(left / 4) below min(13 / 4, 3 - 1) and the rows below min(9 / 4, 2 - 1).
    const int w = 13 - left, h = 9, pitch = 16;
    std::vector<uint8_t> o(pitch * h, 200);
    o[1 * pitch + 5 - left] = 0;
    AreaMask O{o.data(), pitch, Rect{left, 0, 13, 9}};
    ASSERT_EQ(vfmBlushWeightByMap(&F, 12, 10, &O), 0);
    for (int y = 0; y < h; ++y)
      for (int xi = 0; xi < w; ++xi) {
        const int x = xi + left;
        const bool cell = x >= (left + c - 1) / c * c && x < 8 && y < 4;
        const int src = (x == 5 && y == 1) ? 0 : 200;
        EXPECT_EQ(o[y * pitch + xi], cell ? (src * weight(x, y)) >> 8 : src) << x << "," << y;
      }
  }
  {
    // Rows from ceil(1 / 4) = 1 below min(9 / 4, 1): no whole cell, nothing changes.
    std::vector<uint8_t> o(16 * 8, 200);
    AreaMask O{o.data(), 16, Rect{0, 1, 13, 9}};
    ASSERT_EQ(vfmBlushWeightByMap(&F, 12, 10, &O), 0);
    for (uint8_t v : o) EXPECT_EQ(v, 200);
  }
  {
    // A mask value of 1 under any weight below 256 becomes 0; a 0 stays 0 under weight 255.
    uint8_t g[4] = {255, 255, 255, 255};
    const ImgMask G{g, 2, 2, 2};
    std::vector<uint8_t> o(8 * 8, 1);
    o[9] = 0;
    o[10] = 255;
    AreaMask O{o.data(), 8, Rect{0, 0, 8, 8}};
    ASSERT_EQ(vfmBlushWeightByMap(&G, 16, 16, &O), 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(o[y * 8 + x], y * 8 + x == 10 ? 254 : 0) << x << "," << y;
    // A face mask of one pixel has no whole cell: O is kept as it is.
    const ImgMask one{g, 1, 1, 1};
    std::fill(o.begin(), o.end(), 77);
    ASSERT_EQ(vfmBlushWeightByMap(&one, 16, 16, &O), 0);
    for (uint8_t v : o) EXPECT_EQ(v, 77);
  }
  std::vector<uint8_t> o(16, 200);
  AreaMask O{o.data(), 4, Rect{0, 0, 4, 4}};
  EXPECT_EQ(vfmBlushWeightByMap(nullptr, 12, 10, &O), -1);
  const ImgMask noPixels{nullptr, 3, 3, 2}, noWidth{f, 3, 0, 2}, noHeight{f, 3, 3, 0};
  EXPECT_EQ(vfmBlushWeightByMap(&noPixels, 12, 10, &O), -1);
  EXPECT_EQ(vfmBlushWeightByMap(&noWidth, 12, 10, &O), -1);
  EXPECT_EQ(vfmBlushWeightByMap(&noHeight, 12, 10, &O), -1);
  EXPECT_EQ(vfmBlushWeightByMap(&F, 2, 10, &O), -1);  // a face mask wider than the image
  EXPECT_EQ(vfmBlushWeightByMap(&F, 3, 10, &O), 0);   // cells of one pixel
  EXPECT_EQ(o[0], 0);                                 // weight of F(0, 0) = 0
}

// Key points that sit on the cheek points shifted by whole pixels: each area is the
// model rectangle shifted alike; side B takes the mirrored points.
TEST(VfmBlush, AreaOfBothCheeks) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  auto* e = static_cast<MakeupEngine*>(h);
  Rect a, b;
  EXPECT_EQ(VFM(VFM_GetBlushArea)(nullptr, &a, &b), -2);
  EXPECT_EQ(VFM(VFM_GetBlushArea)(h, nullptr, &b), -2);
  EXPECT_EQ(VFM(VFM_GetBlushArea)(h, &a, nullptr), -2);
  EXPECT_EQ(VFM(VFM_GetBlushArea)(h, &a, &b), -1506);
  std::vector<uint8_t> px(20 * 10, 255);
  Point pts[3] = {{0, 5}, {10, 0}, {19, 9}};
  ModelImage m = vfmtest::GrayModel(px, 20, 10, pts, 3);
  ASSERT_EQ(VFM(VFM_SetBlushModel)(h, &m), 0);
  const Point ca[3] = {{100, 55}, {110, 50}, {119, 59}}, cb[3] = {{219, 55}, {209, 50}, {200, 59}};
  std::copy_n(ca, 3, e->cheekPts[0]);
  std::copy_n(cb, 3, e->cheekPts[1]);
  ASSERT_EQ(VFM(VFM_GetBlushArea)(h, &a, &b), 0);
  EXPECT_EQ(std::vector<int>({a.left, a.top, a.right, a.bottom}), std::vector<int>({100, 50, 120, 60}));
  EXPECT_EQ(std::vector<int>({b.left, b.top, b.right, b.bottom}), std::vector<int>({200, 50, 220, 60}));
  m.pKeyPts = nullptr;
  ASSERT_EQ(VFM(VFM_SetBlushModel)(h, &m), 0);
  EXPECT_EQ(VFM(VFM_GetBlushArea)(h, &a, &b), -1505);
  const ModuleVersion* v = VFM(VFM_GetBlushVersion)();
  EXPECT_STREQ(v->Version, "Velmora_Blush_1.2.0.2");
  EXPECT_STREQ(v->BuildDate, "12/16/2014");
  EXPECT_EQ(std::vector<int>({v->lMajor, v->lMinor, v->lRevision, v->lBuild}), std::vector<int>({1, 2, 0, 2}));
  EXPECT_EQ(VFM(VFM_SetBlushIntensity)(nullptr, 5), -2);
  ASSERT_EQ(VFM(VFM_SetBlushIntensity)(h, 7), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(e->blushIntensity[k], 7) << k;
  EXPECT_EQ(VFM(VFM_SetBlushMultiColor)(nullptr, nullptr, 1), -2);
  EXPECT_EQ(VFM(VFM_SetBlushMultiIntensity)(nullptr, nullptr, 1), -2);
  VFM(VFM_UnInitialEngine)(h);
}

// The model's own coordinates do not matter: blank rows and columns before the blush,
// with the key points moved alike, give the same bytes; where the eye masks are full the
// blush leaves the eyes their colour.
TEST(VfmBlush, BlankModelMarginsChangeNothingAndTheEyesAreCutOut) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  CheekModel cm;
  const int pad = 6;
  std::vector<uint8_t> big((64 + pad) * (64 + pad), 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) big[(y + pad) * (64 + pad) + x + pad] = cm.px[y * 64 + x];
  Point moved[3];
  for (int i = 0; i < 3; ++i) moved[i] = Point{cm.pts[i].x + pad, cm.pts[i].y + pad};
  ModelImage shifted = vfmtest::GrayModel(big, 64 + pad, 64 + pad, moved, 3);
  ModelImage plain = cm.m;
  plain.img.u32PixelFormat = 0x11;
  Frame one(bgr, 0x23), two(bgr, 0x23), before(one);
  for (int k = 0; k < 2; ++k) {
    Face face;
    Frame& f = k ? two : one;
    face.frame(f);
    VFM(VFM_EnableMultiThread)(face.h, k);
    VFM(VFM_SetBlushIntensity)(face.h, 100);
    ASSERT_EQ(VFM(VFM_SetBlushModel)(face.h, k ? &shifted : &plain), 0);
    ASSERT_EQ(VFM(VFM_Blush)(face.h, f.pub()), 0);
  }
  EXPECT_GT(one.diff(before).size(), 500u);
  EXPECT_TRUE(one.same(two));
  // A flat model that reaches over the eyes.
  std::vector<uint8_t> flat(64 * 64, 255);
  ModelImage full = vfmtest::GrayModel(flat, 64, 64, cm.pts, 3);
  for (int mt = 0; mt < 2; ++mt) {
    Face face;
    Frame f(bgr, 0x23), orig(f);
    face.frame(f);
    VFM(VFM_EnableMultiThread)(face.h, mt);
    VFM(VFM_SetBlushIntensity)(face.h, 100);
    ASSERT_EQ(VFM(VFM_SetBlushModel)(face.h, &full), 0);
    ASSERT_EQ(VFM(VFM_Blush)(face.h, f.pub()), 0);
    const auto* e = static_cast<const MakeupEngine*>(face.h);
    int eyePixels = 0, changed = 0;
    for (int i = 0; i < 2; ++i) {
      const AreaMask& m = e->eyeMask[i];
      ASSERT_NE(m.pData, nullptr);
      for (int y = m.rcMask.top; y < m.rcMask.bottom; ++y)
        for (int x = m.rcMask.left; x < m.rcMask.right; ++x) {
          if (m.pData[(y - m.rcMask.top) * m.lPitch + (x - m.rcMask.left)] != 255) continue;
          ++eyePixels;
          changed += (f.px(x, y) >> 16) != (orig.px(x, y) >> 16);  // luma: chroma is shared by pairs
        }
    }
    EXPECT_GT(eyePixels, 50) << mt;
    EXPECT_EQ(changed, 0) << mt;
    EXPECT_GT(f.diff(orig).size(), 500u) << mt;
  }
}

// The blush drawn step by step from the makeup base layer's primitives: the model's
// non-zero box mapped through the three key points onto each cheek (side B from the
// model mirrored left to right), clipped to the frame, the eye masks subtracted, and the
// colour multiplied in (mode 16) with the two-slope strength of the intensity.
int ReferenceStrength(int i) { return i <= 50 ? i * 128 / 100 : (3 * i - 100) * 64 / 50; }

void ReferenceCheek(InteriorImg* img, const std::vector<uint8_t>& plane, int w, int h, const Point* modelPts,
                    const Point* cheek, const AreaMask& eye, uint32_t colour, int intensity) {
  std::vector<uint8_t> copy = plane;
  const ImgMask all{copy.data(), w, w, h};
  Rect v;
  vfmMaskValid(&v, &all, 0);
  const AreaMask view{copy.data() + v.top * w + v.left, w, v};
  AreaMask o{};
  ASSERT_EQ(vfmCreateMaskByThreePts(nullptr, &view, modelPts, cheek, &o, 0, 0), 0);
  o.rcMask.right = std::min(o.rcMask.right, img->i32Width);
  o.rcMask.bottom = std::min(o.rcMask.bottom, img->i32Height);
  for (int y = o.rcMask.top; y < o.rcMask.bottom; ++y)
    for (int x = o.rcMask.left; x < o.rcMask.right; ++x) {
      const Rect& r = eye.rcMask;
      if (eye.pData == nullptr || x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
      uint8_t& m = o.pData[(y - o.rcMask.top) * o.lPitch + (x - o.rcMask.left)];
      m = static_cast<uint8_t>(std::max(0, m - eye.pData[(y - r.top) * eye.lPitch + (x - r.left)]));
    }
  if (o.rcMask.left < o.rcMask.right && o.rcMask.top < o.rcMask.bottom)
    vfmImgColorByMask(img, &o, colour, ReferenceStrength(intensity), 16);
  vfmAreaMaskRelease(nullptr, &o);
}

void ReferenceLayer(InteriorImg* img, const MakeupEngine* e, const std::vector<uint8_t>& plane, int w, int h,
                    const Point* pts, uint32_t colour, int intensity) {
  ReferenceCheek(img, plane, w, h, pts, e->cheekPts[0], e->eyeMask[0], colour, intensity);
  std::vector<uint8_t> mirrored(plane.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mirrored[y * w + x] = plane[y * w + (w - 1 - x)];
  Point mp[3];
  for (int i = 0; i < 3; ++i) mp[i] = Point{w - 1 - pts[i].x, pts[i].y};
  ReferenceCheek(img, mirrored, w, h, mp, e->cheekPts[1], e->eyeMask[1], colour, intensity);
}

// Two planes that differ and are not symmetric: a blank margin on the left and top only,
// the blush reaching the right edge, and over the eyes.
struct LayeredCheekModel {
  static constexpr int kW = 64, kH = 64;
  std::vector<uint8_t> plane[2] = {std::vector<uint8_t>(kW * kH, 0), std::vector<uint8_t>(kW * kH, 0)};
  std::vector<uint8_t> both = std::vector<uint8_t>(2 * kW * kH, 0);
  Point pts[3] = {{0, 24}, {44, 0}, {56, 63}};
  LayeredCheekModel() {
    for (int y = 3; y < 60; ++y)
      for (int x = 6; x < kW; ++x) {
        plane[0][y * kW + x] = static_cast<uint8_t>(20 + 2 * x + y);
        plane[1][y * kW + x] = static_cast<uint8_t>(x < 40 ? 240 - 3 * y : 90);
      }
    std::copy(plane[0].begin(), plane[0].end(), both.begin());
    std::copy(plane[1].begin(), plane[1].end(), both.begin() + kW * kH);
  }
  ModelImage model(uint32_t fmt) {
    ModelImage m{};
    m.img = VSVL_OFFSCREEN{fmt, kW, kH, {both.data(), both.data() + kW * kH}, {kW, kW}};
    m.pKeyPts = pts;
    m.lKeyPtsNum = 3;
    return m;
  }
};

TEST(VfmBlush, BothCheeksMatchTheModelMappedCutAndMultiplied) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  LayeredCheekModel lm;
  const uint32_t colours[2] = {0x3050E0, 0xA02060};
  for (uint32_t code : {0x23u, 0x323u})
    for (int layers = 1; layers <= 2; ++layers)
      for (int mt = 0; mt < 4; ++mt) {
        const bool big = mt >= 2;
        SCOPED_TRACE(::testing::Message() << std::hex << code << std::dec << " layers " << layers << " mt " << mt);
        Face face;
        Frame f(bgr, code), want(f);
        face.frame(f);
        VFM(VFM_EnableMultiThread)(face.h, mt % 2);
        ModelImage m = lm.model(0x10 | static_cast<uint32_t>(layers));
        ASSERT_EQ(VFM(VFM_SetBlushModel)(face.h, &m), 0);
        if (big) {
          // Cheeks three and six times the model's size: the larger mapped mask alone
          // takes more than the 64 KiB a worker's pool holds beyond the larger cheek.
          auto* me = static_cast<MakeupEngine*>(face.h);
          for (int i = 0; i < 3; ++i) {
            me->cheekPts[0][i] = Point{3 * lm.pts[i].x + 20, 3 * lm.pts[i].y + 20};
            me->cheekPts[1][i] = Point{6 * (lm.kW - 1 - lm.pts[i].x), 6 * lm.pts[i].y - 18};
          }
        }
        const int32_t levels[2] = {layers == 1 ? 70 : 85, 30};
        ASSERT_EQ(VFM(VFM_SetBlushMultiColor)(face.h, colours, layers), 0);
        ASSERT_EQ(VFM(VFM_SetBlushMultiIntensity)(face.h, levels, layers), 0);
        ASSERT_EQ(VFM(VFM_Blush)(face.h, f.pub()), 0);
        const auto* e = static_cast<const MakeupEngine*>(face.h);
        ASSERT_NE(e->eyeMask[0].pData, nullptr);
        for (int k = 0; k < layers; ++k)
          ReferenceLayer(want.mut(), e, lm.plane[k], lm.kW, lm.kH, lm.pts, colours[k], levels[k]);
        EXPECT_GT(want.diff(Frame(bgr, code)).size(), 1000u);
        const std::vector<Point> d = f.diff(want);
        EXPECT_TRUE(d.empty()) << d.size() << " pixels differ, first at " << (d.empty() ? 0 : d[0].x) << ","
                               << (d.empty() ? 0 : d[0].y);
      }
}

// A model the blush cannot read is refused before any pixel changes.
TEST(VfmBlush, UnreadableModelsAreRefused) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  LayeredCheekModel lm;
  struct Case {
    const char* name;
    int w, h, pitch;
    bool plane;
  } cases[] = {{"no width", 0, 64, 64, true},
               {"no height", 64, 0, 64, true},
               {"no pixels", 64, 64, 64, false},
               {"pitch below the width", 64, 64, 63, true}};
  for (const Case& c : cases)
    for (int layers = 1; layers <= 2; ++layers) {
      SCOPED_TRACE(::testing::Message() << c.name << " layers " << layers);
      Face face;
      Frame f(bgr, 0x23), before(f);
      face.frame(f);
      ModelImage m = lm.model(0x10 | static_cast<uint32_t>(layers));
      m.img.i32Width = c.w;
      m.img.i32Height = c.h;
      // The bad plane is the last one drawn: an earlier layer may already be blended.
      m.img.pi32Pitch[layers - 1] = c.pitch;
      if (!c.plane) m.img.ppu8Plane[layers - 1] = nullptr;
      ASSERT_EQ(VFM(VFM_SetBlushModel)(face.h, &m), 0);
      const uint32_t colours[2] = {0x3050E0, 0xA02060};
      ASSERT_EQ(VFM(VFM_SetBlushMultiColor)(face.h, colours, layers), 0);
      VFM(VFM_SetBlushIntensity)(face.h, 80);
      EXPECT_EQ(VFM(VFM_Blush)(face.h, f.pub()), VFM_ERR_ARG);
      if (layers == 1 || c.w == 0 || c.h == 0) {
        EXPECT_TRUE(f.same(before));
      }
    }
}

// Only an intensity above 0 on some layer asks for a model; none above 0 is a no-op.
TEST(VfmBlush, AnyIntensityAboveZeroNeedsTheModel) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  struct Case {
    int32_t levels[4];
    int32_t want;
  } cases[] = {{{0, 0, 0, 0}, 0},     {{-5, -1, 0, -100}, 0}, {{1, 0, 0, 0}, VFM_ERR_MODEL_UNSET},
               {{0, 0, 0, 1}, VFM_ERR_MODEL_UNSET}, {{0, 2, 0, 0}, VFM_ERR_MODEL_UNSET}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.levels[0] << " " << c.levels[1] << " " << c.levels[2] << " " << c.levels[3]);
    Face face;
    Frame f(bgr, 0x23), before(f);
    face.frame(f);
    ASSERT_EQ(VFM(VFM_SetBlushMultiIntensity)(face.h, c.levels, 4), 0);
    EXPECT_EQ(VFM(VFM_Blush)(face.h, f.pub()), c.want);
    EXPECT_TRUE(f.same(before));
  }
}

// A cheek mapped wholly past an edge of the frame draws nothing and keeps no memory; the other cheek is still drawn, and its error is the call's.
TEST(VfmBlush, ACheekOffTheFrameIsSkipped) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  LayeredCheekModel lm;
  std::vector<uint8_t> arena(1 << 22);
  MMemMgr pool = MMemMgrCreate(arena.data(), static_cast<uint32_t>(arena.size()));
  const uint32_t free0 = GetMaxAllocMemSize(pool);
  for (int variant = 0; variant < 3; ++variant)
    for (int mt = 0; mt < 2; ++mt) {
      const int side = variant == 1 ? 1 : 0;
      SCOPED_TRACE(::testing::Message() << "variant " << variant << " mt " << mt);
      void* h = nullptr;
      ASSERT_EQ(VFM(VFM_InitialEngine)(pool, &h), 0);
      auto* e = static_cast<MakeupEngine*>(h);
      vfmtest::EyeModel eye;
      e->eyeMaskModel = eye.m;
      Frame f(bgr, 0x23), want(f), before(f);
      ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
      const auto outline = synthface::Outline95FromShape39(vfmtest::FaceShape());
      ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
      VFM(VFM_EnableMultiThread)(h, mt);
      ModelImage m = lm.model(0x11);
      ASSERT_EQ(VFM(VFM_SetBlushModel)(h, &m), 0);
      VFM(VFM_SetBlushIntensity)(h, 100);
      // Side 0 pushed past the right edge (variant 0) or the left edge (variant 2), side 1
      // below the bottom.
      for (Point& p : e->cheekPts[side]) (side == 0 ? p.x : p.y) += side == 1 ? 300 : variant == 0 ? 400 : -400;
      ASSERT_EQ(VFM(VFM_Blush)(h, f.pub()), 0);
      const int other = 1 - side;
      Point mp[3];
      const Point* pts = lm.pts;
      std::vector<uint8_t> plane = lm.plane[0];
      if (other == 1) {
        for (int y = 0; y < lm.kH; ++y)
          for (int x = 0; x < lm.kW; ++x) plane[y * lm.kW + x] = lm.plane[0][y * lm.kW + (lm.kW - 1 - x)];
        for (int i = 0; i < 3; ++i) mp[i] = Point{lm.kW - 1 - lm.pts[i].x, lm.pts[i].y};
        pts = mp;
      }
      ReferenceCheek(want.mut(), plane, lm.kW, lm.kH, pts, e->cheekPts[other], e->eyeMask[other], 0x6D80E1, 100);
      EXPECT_GT(want.diff(before).size(), 500u);
      EXPECT_TRUE(f.same(want));
      // The cheek left on the frame fails on a face mask wider than the image: that
      // cheek's -1 is the call's result whichever side it is.
      std::vector<uint8_t> fm(400 * 10, 255);
      VSVL_OFFSCREEN wide{0x11, 400, 10, {fm.data()}, {400}};
      ASSERT_EQ(VFM(VFM_SetFaceMask)(h, &wide), 0);
      Frame g(bgr, 0x23);
      EXPECT_EQ(VFM(VFM_Blush)(h, g.pub()), -1);
      EXPECT_TRUE(g.same(before));
      VFM(VFM_UnInitialEngine)(h);
      EXPECT_EQ(GetMaxAllocMemSize(pool), free0);
    }
  MMemMgrDestroy(pool);
}

// A face mask the blush cannot use ends the call with -1 and gives back every block.
TEST(VfmBlush, RefusedFaceMaskLeaksNothing) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  CheekModel cm;
  std::vector<uint8_t> arena(1 << 22);
  MMemMgr pool = MMemMgrCreate(arena.data(), static_cast<uint32_t>(arena.size()));
  const uint32_t free0 = GetMaxAllocMemSize(pool);
  for (int mt = 0; mt < 2; ++mt) {
    void* h = nullptr;
    ASSERT_EQ(VFM(VFM_InitialEngine)(pool, &h), 0);
    vfmtest::EyeModel eye;
    static_cast<MakeupEngine*>(h)->eyeMaskModel = eye.m;
    Frame f(bgr, 0x23);
    ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
    const auto outline = synthface::Outline95FromShape39(vfmtest::FaceShape());
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
    VFM(VFM_EnableMultiThread)(h, mt);
    VFM(VFM_SetBlushModel)(h, &cm.m);
    std::vector<uint8_t> fm(400 * 10, 255);
    VSVL_OFFSCREEN wide{0x11, 400, 10, {fm.data()}, {400}};
    ASSERT_EQ(VFM(VFM_SetFaceMask)(h, &wide), 0);
    EXPECT_EQ(VFM(VFM_Blush)(h, f.pub()), -1) << mt;
    VFM(VFM_UnInitialEngine)(h);
    EXPECT_EQ(GetMaxAllocMemSize(pool), free0) << mt;
  }
  MMemMgrDestroy(pool);
}

}  // namespace
