// Shine removal through the shared library: a bright patch on flat skin under
// a caller-set mask is toned down inside its box and nowhere else; tiny spots,
// dark skin, zero settings and the mouth stay; layouts without a luma rule are
// refused; the spot helpers on small masks.
#include "vfs_antishine.h"
#include "vfs_test_support.h"

namespace {

using vfstest::Engine;

// NV21 (index 4) frame of flat skin with a bright square, the whole frame skin (mask scale 4).
struct ShineScene {
  static constexpr int32_t W = 320, H = 240;
  std::vector<uint8_t> px, mask;
  VFS_OFFSCREEN img{}, m{};
  Rect face = {40, 20, 280, 220};
  VFS_FACEINFO info{};
  ShineScene(uint8_t skinY, int32_t x0, int32_t y0, int32_t side, uint32_t index = 4)
      : px(W * H * 3 / 2, skinY), mask((W / 4) * (H / 4), 200) {
    for (int32_t i = W * H; i < W * H * 3 / 2; i += 2) px[i] = 150, px[i + 1] = 110;  // V, U of skin
    for (int32_t y = y0; y < y0 + side; ++y)
      for (int32_t x = x0; x < x0 + side; ++x) px[y * W + x] = 240;
    img.lWidth = W, img.lHeight = H, img.u32Format = index;
    img.ppu8Plane[0] = px.data(), img.pi32Pitch[0] = W;
    img.ppu8Plane[1] = px.data() + W * H, img.pi32Pitch[1] = W;
    m.lWidth = W / 4, m.lHeight = H / 4, m.lPitch = W / 4, m.pData = mask.data();
    info.prcFace = &face, info.lFaceNum = 1;
  }
  uint8_t Y(int32_t x, int32_t y) const { return px[y * W + x]; }
  double Mean(int32_t x0, int32_t y0, int32_t side) const {
    double s = 0;
    for (int32_t y = y0; y < y0 + side; ++y)
      for (int32_t x = x0; x < x0 + side; ++x) s += Y(x, y);
    return s / (side * side);
  }
};

void Prepare(Engine& en, ShineScene& s, int32_t level = 80, int32_t area = 50) {
  ASSERT_EQ(en.init, 0);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &s.img, &s.info), 0);
  ASSERT_EQ(LIB(VFS_SkinMaskSet)(en.e, &s.m), 0);
  ASSERT_EQ(LIB(VFS_SetAntishineLevel)(en.e, level), 0);
  ASSERT_EQ(LIB(VFS_SetAntishineArea)(en.e, area), 0);
}

TEST(VfsAntishine, BrightPatchIsToneDownInsideItsBoxOnly) {
  ShineScene s(150, 150, 110, 16);
  Engine en(0x10);
  Prepare(en, s);
  const ShineScene before = s;
  ASSERT_EQ(LIB(VFS_Antishine)(en.e, &s.img, &s.img, 0), 0);
  const double m0 = before.Mean(150, 110, 16), m1 = s.Mean(150, 110, 16);
  printf("patch mean %.1f -> %.1f\n", m0, m1);
  EXPECT_LT(m1, m0 - 20);
  for (int32_t y = 0; y < ShineScene::H; ++y) {
    for (int32_t x = 0; x < ShineScene::W; ++x) {
      if (x >= 150 - 24 && x < 166 + 24 && y >= 110 - 24 && y < 126 + 24) continue;
      ASSERT_EQ(s.Y(x, y), before.Y(x, y)) << x << "," << y;
    }
  }
  EXPECT_STREQ(LIB(VFS_GetAntishineVersion)()->Version, "Velmora_Antishine_3.1.0.1");
  EXPECT_STREQ(LIB(VFS_GetAntishineVersion)()->BuildDate, "09/11/2014");
}

TEST(VfsAntishine, QuietCases) {
  const struct {
    const char* what;
    uint8_t skinY;
    int32_t side, level, area;
  } cases[] = {
      {"3 x 3 spot", 150, 3, 80, 50},
      {"level 0", 150, 16, 0, 50},
      {"area 0", 150, 16, 80, 0},
      {"dark skin", 90, 16, 80, 50},
  };
  for (const auto& c : cases) {
    ShineScene s(c.skinY, 150, 110, c.side);
    if (c.skinY < 100) {
      // No pixel above luma 100 at all: the reference brightness is 0.
      for (int32_t y = 110; y < 126; ++y)
        for (int32_t x = 150; x < 166; ++x) s.px[y * ShineScene::W + x] = 95;
    }
    Engine en(0x10);
    Prepare(en, s, c.level, c.area);
    const std::vector<uint8_t> orig = s.px;
    ASSERT_EQ(LIB(VFS_Antishine)(en.e, &s.img, &s.img, 0), 0) << c.what;
    EXPECT_EQ(s.px, orig) << c.what;
  }
  // The mouth quadrilateral of a 16-point outline around the patch keeps it.
  ShineScene s(150, 150, 110, 16);
  std::vector<Point> pts(16, Point{0, 0});
  pts[8] = {120, 118}, pts[9] = {158, 80}, pts[10] = {196, 118}, pts[11] = {158, 156};
  VFS_OUTLINE o = {pts.data(), 16};
  s.info.pFaceOutline = &o;
  Engine en(0x10);
  Prepare(en, s);
  const std::vector<uint8_t> orig = s.px;
  ASSERT_EQ(LIB(VFS_Antishine)(en.e, &s.img, &s.img, 0), 0);
  EXPECT_EQ(s.px, orig);
  // A layout without a luma rule (gray, index 0).
  ShineScene g(150, 150, 110, 16, 0);
  g.img.lPitch = ShineScene::W, g.img.pData = g.px.data(), g.img.ppu8Plane[0] = nullptr, g.img.ppu8Plane[1] = nullptr;
  Engine eg(0x10);
  Prepare(eg, g);
  EXPECT_EQ(LIB(VFS_Antishine)(eg.e, &g.img, &g.img, 0), -101);
  EXPECT_EQ(LIB(VFS_Antishine)(nullptr, &g.img, &g.img, 0), -2);
  EXPECT_EQ(LIB(VFS_SetAntishineLevel)(nullptr, 1), -2);
}

TEST(VfsAntishine, SpotHelpers) {
  // A 3 x 3 spot (label 201) inside skin (128): shine; at the mask's edge with few skin contacts: not.
  std::vector<uint8_t> px(8 * 8, 128);
  for (int y = 2; y < 5; ++y)
    for (int x = 2; x < 5; ++x) px[y * 8 + x] = 201;
  ImgMask m{px.data(), 8, 8, 8, {0, 0, 8, 8}};
  EXPECT_EQ(LIB(RT31IsReflectArea)(&m, 128, 201), 1);
  for (int y = 0; y < 8; ++y) px[y * 8 + 5] = 0;  // the right side touches non-skin
  EXPECT_EQ(LIB(RT31IsReflectArea)(&m, 128, 201), 0);
  // Threshold to skin values; the mean of bright pixels.
  std::vector<uint8_t> sk = {0, 15, 16, 200, 255, 3};
  ImgMask sm{sk.data(), 6, 6, 1, {0, 0, 6, 1}};
  EXPECT_EQ(LIB(RT31Trans2SkinVal)(&sm, 16), 3u);
  EXPECT_EQ(sk[1], 0);
  EXPECT_EQ(sk[2], 128);
  std::vector<uint8_t> luma = {90, 120, 140, 255, 101, 100};
  ImgMask lm{luma.data(), 6, 6, 1, {0, 0, 6, 1}};
  std::vector<uint8_t> lab(6, 128);
  ImgMask labm{lab.data(), 6, 6, 1, {0, 0, 6, 1}};
  EXPECT_EQ(LIB(RT31MidBrightByMask)(&lm, &labm, 128), (120 + 140 + 255 + 101) / 4);
  LIB(RT31ReflectMaskBySkin_Spec)(&lm, &labm, 128, 202, 130, 64);
  EXPECT_EQ(lab, (std::vector<uint8_t>{64, 64, 202, 202, 64, 64}));
}

}  // namespace
