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
