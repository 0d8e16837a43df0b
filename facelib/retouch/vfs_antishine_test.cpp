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
  // skin: the part of the mask that holds skin, in mask units (the rest 0).
  ShineScene(uint8_t skinY, int32_t x0, int32_t y0, int32_t side, uint32_t index = 4, Rect skin = {0, 0, W / 4, H / 4})
      : px(W * H * 3 / 2, skinY), mask((W / 4) * (H / 4), 0) {
    for (int32_t y = skin.top; y < skin.bottom; ++y)
      for (int32_t x = skin.left; x < skin.right; ++x) mask[y * (W / 4) + x] = 200;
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
  // The middle of the patch, away from its detail: the coarse luma 240 under the weight 200 at
  // level 80 is pulled toward the reference 150 with a = ((200 * 52428) >> 16) * 240 >> 8 = 150,
  // (150 * 150 + 240 * 106) >> 8 = 187.
  for (int32_t y = 116; y < 120; ++y)
    for (int32_t x = 156; x < 160; ++x) EXPECT_NEAR(s.Y(x, y), 187, 4) << x << "," << y;
  for (int32_t y = 0; y < ShineScene::H; ++y) {
    for (int32_t x = 0; x < ShineScene::W; ++x) {
      if (x >= 150 - 24 && x < 166 + 24 && y >= 110 - 24 && y < 126 + 24) continue;
      ASSERT_EQ(s.Y(x, y), before.Y(x, y)) << x << "," << y;
    }
  }
  EXPECT_STREQ(LIB(VFS_GetAntishineVersion)()->Version, "Velmora_Antishine_3.1.0.1");
  EXPECT_STREQ(LIB(VFS_GetAntishineVersion)()->BuildDate, "09/11/2014");
}

// With more than one face each face is worked on its own part of the skin mask: a bright patch in
// each of two faces is toned down, and the frame away from both patches stays as it was.
TEST(VfsAntishine, EveryFaceOfSeveralIsWorkedOnItsPartOfTheMask) {
  ShineScene s(150, 70, 110, 16);
  for (int32_t y = 110; y < 126; ++y)
    for (int32_t x = 226; x < 242; ++x) s.px[y * ShineScene::W + x] = 240;
  Rect faces[2] = {{20, 20, 150, 220}, {170, 20, 300, 220}};
  s.info.prcFace = faces, s.info.lFaceNum = 2;
  Engine en(0x10);
  Prepare(en, s);
  const ShineScene before = s;
  ASSERT_EQ(LIB(VFS_Antishine)(en.e, &s.img, &s.img, 0), 0);
  for (const int32_t x0 : {70, 226}) {
    EXPECT_LT(s.Mean(x0, 110, 16), before.Mean(x0, 110, 16) - 20) << "patch at " << x0;
  }
  for (int32_t y = 0; y < ShineScene::H; ++y) {
    for (int32_t x = 0; x < ShineScene::W; ++x) {
      if (y >= 110 - 24 && y < 126 + 24 && ((x >= 70 - 24 && x < 86 + 24) || (x >= 226 - 24 && x < 242 + 24))) continue;
      ASSERT_EQ(s.Y(x, y), before.Y(x, y)) << x << "," << y;
    }
  }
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


// Whether the patch of the scene was toned down, with nothing changed beyond 24 pixels of it.
void ExpectPatchToned(const ShineScene& before, const ShineScene& after, bool toned, const char* what) {
  const double m0 = before.Mean(150, 110, 16), m1 = after.Mean(150, 110, 16);
  if (toned) {
    EXPECT_LT(m1, m0 - 20) << what;
  } else {
    EXPECT_EQ(after.px, before.px) << what;
  }
  for (int32_t y = 0; y < ShineScene::H; ++y) {
    for (int32_t x = 0; x < ShineScene::W; ++x) {
      if (x >= 150 - 24 && x < 166 + 24 && y >= 110 - 24 && y < 126 + 24) continue;
      ASSERT_EQ(after.Y(x, y), before.Y(x, y)) << what << " " << x << "," << y;
    }
  }
}

TEST(VfsAntishine, SkinRegionAwayFromTheFrameOriginAndTheMouth) {
  // Skin only in (10, 15) - (70, 55) of the 80 x 60 mask: the face region starts at (40, 60)
  // in the image and the analysis runs at half resolution from there.
  const struct {
    const char* what;
    int32_t count;  // 0: no outline
    int32_t first;  // index of the first of the four mouth points
    bool toned;
  } cases[] = {
      {"no outline", 0, 0, true},
      {"16 points, mouth over the patch", 16, 8, false},
      {"95 points, mouth over the patch", 95, 75, false},
      {"20 points: no mouth rule", 20, 8, true},
      {"95 points, mouth points elsewhere", 95, 8, true},
  };
  for (const auto& c : cases) {
    ShineScene s(150, 150, 110, 16, 4, Rect{10, 15, 70, 55});
    std::vector<Point> pts(std::max(c.count, 1), Point{0, 0});
    VFS_OUTLINE o = {pts.data(), c.count};
    if (c.count > 0) {
      // A diamond around the patch centre (158, 118), 38 pixels to each corner.
      const int32_t step = c.first == 75 ? 3 : 1;
      pts[c.first] = {120, 118}, pts[c.first + step] = {158, 80}, pts[c.first + 2 * step] = {196, 118},
      pts[c.first + 3 * step] = {158, 156};
      s.info.pFaceOutline = &o;
    }
    Engine en(0x10);
    Prepare(en, s);
    const ShineScene before = s;
    ASSERT_EQ(LIB(VFS_Antishine)(en.e, &s.img, &s.img, 0), 0) << c.what;
    ExpectPatchToned(before, s, c.toned, c.what);
  }
}

TEST(VfsAntishine, FaceDereflectLumaLayouts) {
  // A flat dark face (luma 90 at every byte): below the reference brightness, so every layout
  // with a luma rule ends with 0 and no change; another layout is refused before that.
  Engine en(0x10);
  ASSERT_EQ(en.init, 0);
  constexpr int32_t W = 64, H = 32;
  std::vector<uint8_t> px(2 * W * H * 2, 90), mask(16 * 8, 200), empty(16 * 8, 0);
  ImgMask M{mask.data(), 16, 16, 8, {0, 0, 16, 8}}, none{empty.data(), 16, 16, 8, {0, 0, 16, 8}};
  const struct {
    uint32_t fmt;
    int32_t result;
  } cases[] = {
      {0x21000013u, 0},   {0x24000013u, 0},   {0x20000013u, 0},   {0x30000013u, 0},
      {0x35000013u, 0},   {0x50000013u, 0},   {0x51000013u, 0},   {0x52800013u, 0},
      {0x22000013u, -101}, {0x30000014u, -101}, {0x10u, -101},
  };
  for (const auto& c : cases) {
    VFS_OFFSCREEN img{};
    img.lWidth = W, img.lHeight = H, img.u32Format = c.fmt;
    img.pData = px.data(), img.lPitch = 2 * W;
    img.ppu8Plane[0] = px.data(), img.pi32Pitch[0] = 2 * W;
    img.ppu8Plane[1] = px.data() + 2 * W * H, img.pi32Pitch[1] = 2 * W;
    const std::vector<uint8_t> orig = px;
    EXPECT_EQ(LIB(RT31FaceDereflect)(en.e->hMemMgr, &img, &M, 80, 50, nullptr, 0), c.result) << std::hex << c.fmt;
    EXPECT_EQ(px, orig) << std::hex << c.fmt;
    // A mask without skin, and the zero settings, before any format check.
    EXPECT_EQ(LIB(RT31FaceDereflect)(en.e->hMemMgr, &img, &none, 80, 50, nullptr, 0), -1003) << std::hex << c.fmt;
    EXPECT_EQ(LIB(RT31FaceDereflect)(en.e->hMemMgr, &img, &none, 0, 50, nullptr, 0), 0);
    EXPECT_EQ(LIB(RT31FaceDereflect)(en.e->hMemMgr, &img, &none, 80, 0, nullptr, 0), 0);
  }
}

TEST(VfsAntishine, FaceDereflectReadsTheLumaOfPackedPairs) {
  // Two bytes a pixel, the luma in the second byte of each pair for 0x21000013 and in the first
  // for 0x20000013 and 0x24000013; the other bytes hold 128. A bright 16 x 16 patch on flat
  // skin is toned down, and only the luma the layout names is read: a rule one byte off would
  // see flat 128 and change nothing.
  Engine en(0x10);
  ASSERT_EQ(en.init, 0);
  constexpr int32_t W = 256, H = 128, P = 2 * W;
  std::vector<uint8_t> mask(64 * 32, 200);
  ImgMask M{mask.data(), 64, 64, 32, {0, 0, 64, 32}};
  for (const uint32_t fmt : {0x21000013u, 0x20000013u, 0x24000013u}) {
    const int32_t off = fmt == 0x21000013u ? 1 : 0;
    std::vector<uint8_t> px(P * H, 128);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) px[y * P + 2 * x + off] = x >= 120 && x < 136 && y >= 56 && y < 72 ? 240 : 150;
    const std::vector<uint8_t> orig = px;
    VFS_OFFSCREEN img{};
    img.lWidth = W, img.lHeight = H, img.u32Format = fmt, img.pData = px.data(), img.lPitch = P;
    ASSERT_EQ(LIB(RT31FaceDereflect)(en.e->hMemMgr, &img, &M, 80, 50, nullptr, 0), 0) << std::hex << fmt;
    double m = 0;
    for (int32_t y = 56; y < 72; ++y)
      for (int32_t x = 120; x < 136; ++x) m += px[y * P + 2 * x + off];
    EXPECT_LT(m / 256, 220) << std::hex << fmt;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        if (x >= 96 && x < 160 && y >= 32 && y < 96) continue;
        ASSERT_EQ(px[y * P + 2 * x + off], orig[y * P + 2 * x + off]) << std::hex << fmt << " " << x << "," << y;
      }
  }
}

ImgMask MaskOf(std::vector<uint8_t>& v, int32_t w, int32_t h, int32_t pitch) {
  return ImgMask{v.data(), pitch, w, h, {0, 0, w, h}};
}

TEST(VfsAntishine, ReflectAreaCountsContactsAtTheMaskEdges) {
  // 12 x 10 skin (128) with one spot (201) and some other pixels (0); one padding row of skin
  // below the mask and a padding column of skin on its right, outside the mask.
  const struct {
    const char* what;
    Rect spot;
    std::vector<Point> others;
    int32_t result;
  } cases[] = {
      // Right edge: 8 outside contacts against 14 skin contacts.
      {"right edge", {9, 1, 12, 9}, {}, 0},
      // Bottom edge: 10 outside against 16 skin.
      {"bottom edge", {1, 7, 11, 10}, {}, 0},
      // Column 0 and row 0 are skin inside the mask: 22 and 26 skin contacts, none outside.
      {"next to the left edge", {1, 1, 4, 9}, {}, 1},
      {"next to the top edge", {1, 1, 11, 4}, {}, 1},
      // 5 x 4 spot: 18 contacts; one other pixel leaves 17 skin (17 / 8 = 2), two leave 16.
      {"one other contact", {2, 2, 7, 6}, {{1, 2}}, 1},
      {"two other contacts", {2, 2, 7, 6}, {{1, 2}, {1, 3}}, 0},
      {"all skin", {2, 2, 7, 6}, {}, 1},
  };
  for (const auto& c : cases) {
    constexpr int32_t W = 12, H = 10, P = 13;
    std::vector<uint8_t> px(P * (H + 1), 128);
    for (int32_t y = c.spot.top; y < c.spot.bottom; ++y)
      for (int32_t x = c.spot.left; x < c.spot.right; ++x) px[y * P + x] = 201;
    for (const Point& q : c.others) px[q.y * P + q.x] = 0;
    ImgMask m = MaskOf(px, W, H, P);
    EXPECT_EQ(LIB(RT31IsReflectArea)(&m, 128, 201), c.result) << c.what;
  }
  // Only the spot pixels inside the rectangle count: the spot at the right edge, with the
  // rectangle ending before it, has no contact at all (0 < 0 / 8 fails).
  std::vector<uint8_t> px(13 * 11, 128);
  for (int32_t y = 1; y < 9; ++y)
    for (int32_t x = 9; x < 12; ++x) px[y * 13 + x] = 201;
  ImgMask m = MaskOf(px, 12, 10, 13);
  m.rcMask = {0, 0, 9, 10};
  EXPECT_EQ(LIB(RT31IsReflectArea)(&m, 128, 201), 0);
  // Rectangle on the spot's left column only: 8 left skin contacts, 2 top/bottom, 0 outside.
  m.rcMask = {9, 0, 10, 10};
  EXPECT_EQ(LIB(RT31IsReflectArea)(&m, 128, 201), 1);
}

TEST(VfsAntishine, MaskHelpersOnScaledPlanesAndRectangles) {
  // Luma twice the mask's width: mask pixel (x, y) reads luma (2x, 2y).
  std::vector<uint8_t> luma(8 * 4, 0);
  const uint8_t row0[8] = {200, 0, 150, 0, 90, 0, 255, 0}, row2[8] = {110, 0, 101, 0, 100, 0, 130, 0};
  for (int32_t x = 0; x < 8; ++x) luma[x] = row0[x], luma[2 * 8 + x] = row2[x];
  ImgMask lm = MaskOf(luma, 8, 4, 8);
  std::vector<uint8_t> lab(5 * 2, 128);
  ImgMask labm = MaskOf(lab, 4, 2, 5);
  lab[1 * 5 + 3] = 7;  // (3, 1) holds another label: its luma 130 is left out
  EXPECT_EQ(LIB(RT31MidBrightByMask)(&lm, &labm, 128), (200 + 150 + 255 + 110 + 101) / 5);
  labm.rcMask = {1, 0, 3, 2};  // columns 1 and 2 only: 150, 101 (90 and 100 are not above 100)
  EXPECT_EQ(LIB(RT31MidBrightByMask)(&lm, &labm, 128), (150 + 101) / 2);
  labm.rcMask = {2, 0, 3, 2};  // only 90 and 100
  EXPECT_EQ(LIB(RT31MidBrightByMask)(&lm, &labm, 128), 0);
  labm.rcMask = {-3, -2, 9, 9};  // clipped to the mask
  EXPECT_EQ(LIB(RT31MidBrightByMask)(&lm, &labm, 128), (200 + 150 + 255 + 110 + 101) / 5);

  // Candidates above the threshold; the others keep their label. Returns the scale.
  labm.rcMask = {0, 0, 3, 2};
  EXPECT_EQ(LIB(RT31ReflectMaskBySkin)(&lm, &labm, 128, 200, 140), 2);
  EXPECT_EQ(lab, (std::vector<uint8_t>{200, 200, 128, 128, 128, 128, 128, 128, 7, 128}));
  labm.rcMask = {0, 0, 4, 2};
  EXPECT_EQ(LIB(RT31ReflectMaskBySkin_Spec)(&lm, &labm, 128, 202, 105, 64), 2);
  EXPECT_EQ(lab, (std::vector<uint8_t>{200, 200, 64, 202, 128, 202, 64, 64, 7, 128}));
  // One-pixel-wide mask: the luma width is the scale; a zero-width mask gives 1.
  ImgMask one = MaskOf(lab, 1, 1, 5), zero = MaskOf(lab, 0, 1, 5);
  EXPECT_EQ(LIB(RT31ReflectMaskBySkin)(&lm, &one, 99, 98, 0), 8);
  EXPECT_EQ(LIB(RT31ReflectMaskBySkin)(&lm, &zero, 99, 98, 0), 1);
  EXPECT_EQ(LIB(RT31ReflectMaskBySkin_Spec)(&lm, &zero, 99, 98, 0, 97), 1);
  EXPECT_EQ(LIB(RT31MidBrightByMask)(&lm, &zero, 99), 0);

  // Threshold inside the rectangle only.
  std::vector<uint8_t> sk = {0, 15, 16, 200, 255, 3};
  ImgMask sm = MaskOf(sk, 6, 1, 6);
  sm.rcMask = {1, 0, 4, 1};
  EXPECT_EQ(LIB(RT31Trans2SkinVal)(&sm, 16), 2u);
  EXPECT_EQ(sk, (std::vector<uint8_t>{0, 0, 128, 128, 255, 3}));
}

TEST(VfsAntishine, EdgeMeanFlattening) {
  Engine en(0x10);
  ASSERT_EQ(en.init, 0);
  MMemMgr mem = en.e->hMemMgr;
  auto plane = [](std::vector<uint8_t>& v, int32_t w, int32_t h, int32_t pitch) {
    RT31Block b{};
    b.pData = v.data(), b.u32Format = 0x10, b.lWidth = w, b.lHeight = h, b.lPitch = pitch;
    return b;
  };
  {
    // Label 5 on x 1..4, y 1..3 of a 6 x 5 view; plane values 10x + y. The edge holds all of
    // them but (2, 2) and (3, 2): sum 270 over 10 pixels, E = 27.
    std::vector<uint8_t> a(7 * 5, 0), p(8 * 5, 0);
    for (int32_t y = 1; y <= 3; ++y)
      for (int32_t x = 1; x <= 4; ++x) a[y * 7 + x] = 5;
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 8; ++x) p[y * 8 + x] = static_cast<uint8_t>(10 * x + y);
    p[2 * 8 + 2] = 200, p[2 * 8 + 3] = 100;  // the inner pixels do not count
    const std::vector<uint8_t> p0 = p;
    ImgMask area = MaskOf(a, 6, 5, 7);
    RT31Block b = plane(p, 6, 5, 8);
    ASSERT_EQ(LIB(RT31FillByEdgeMean)(mem, &b, &area, 5), 0);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        const int32_t v = p0[y * 8 + x];
        const bool in = x >= 1 && x <= 4 && y >= 1 && y <= 3;
        EXPECT_EQ(p[y * 8 + x], in ? (3 * v + 5 * 27) >> 3 : v) << x << "," << y;
      }
    }
  }
  {
    // The whole 5 x 5 view labelled: the edge is the plane's border, sum 352 over 16, E = 22.
    std::vector<uint8_t> a(5 * 5, 9), p(6 * 5, 0);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x) p[y * 6 + x] = static_cast<uint8_t>(10 * x + y);
    p[2 * 6 + 2] = 250, p[1 * 6 + 3] = 0;  // inner pixels
    const std::vector<uint8_t> p0 = p;
    ImgMask area = MaskOf(a, 5, 5, 5);
    RT31Block b = plane(p, 5, 5, 6);
    ASSERT_EQ(LIB(RT31FillByEdgeMean)(mem, &b, &area, 9), 0);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        const int32_t v = p0[y * 6 + x];
        EXPECT_EQ(p[y * 6 + x], x < 5 ? (3 * v + 5 * 22) >> 3 : v) << x << "," << y;
      }
  }
  // Rectangles of 17 pixels and more are flattened (a 17 x 1 row 0 .. 16: E = 8); of 16 not.
  for (const int32_t n : {16, 17}) {
    std::vector<uint8_t> a(n, 3), p(n);
    for (int32_t x = 0; x < n; ++x) p[x] = static_cast<uint8_t>(x);
    ImgMask area = MaskOf(a, n, 1, n);
    RT31Block b = plane(p, n, 1, n);
    ASSERT_EQ(LIB(RT31FillByEdgeMean)(mem, &b, &area, 3), 0);
    for (int32_t x = 0; x < n; ++x) EXPECT_EQ(p[x], n == 16 ? x : (3 * x + 40) >> 3) << n << " " << x;
  }
  {
    // Only the rectangle counts: 16 of a 20-pixel row are left alone; 17 that hold no pixel
    // of the label have no edge to average.
    std::vector<uint8_t> a(20, 3), p(20, 50);
    ImgMask area = MaskOf(a, 20, 1, 20);
    area.rcMask = {2, 0, 18, 1};
    RT31Block b = plane(p, 20, 1, 20);
    ASSERT_EQ(LIB(RT31FillByEdgeMean)(mem, &b, &area, 3), 0);
    EXPECT_EQ(p, std::vector<uint8_t>(20, 50));
    area.rcMask = {2, 0, 19, 1};
    ASSERT_EQ(LIB(RT31FillByEdgeMean)(mem, &b, &area, 4), 0);
    EXPECT_EQ(p, std::vector<uint8_t>(20, 50));
  }
}

TEST(VfsAntishine, DereflectBlendByWeightAndLevel) {
  // Two rows of four, weight pitch 5, plane pitch 6, saved pitch 7.
  std::vector<uint8_t> w = {0, 100, 255, 128, 0, 255, 255, 0, 64, 0};
  std::vector<uint8_t> pv = {200, 200, 10, 250, 1, 1, 255, 0, 0, 100, 2, 2};
  std::vector<uint8_t> sv = {100, 50, 250, 0, 3, 3, 3, 0, 255, 255, 60, 4, 4, 4};
  ImgMask wm = MaskOf(w, 4, 2, 5);
  const std::vector<uint8_t> p0 = pv;
  auto run = [&](int32_t level) {
    pv = p0;
    RT31Block plane{}, saved{};
    plane.pData = pv.data(), plane.lWidth = 4, plane.lHeight = 2, plane.lPitch = 6;
    saved.pData = sv.data(), saved.lWidth = 4, saved.lHeight = 2, saved.lPitch = 7;
    EXPECT_EQ(LIB(RT31DereflectBlend)(&wm, &plane, &saved, level), 0);
    return std::vector<uint8_t>{pv[0], pv[1], pv[2], pv[3], pv[6], pv[7], pv[8], pv[9], pv[4], pv[10]};
  };
  // Level 80: lvl = 52428; a = 0, 79, 203, 102 on row 0 and 203, 203, 0, 51 on row 1.
  EXPECT_EQ(run(80), (std::vector<uint8_t>{100, 96, 59, 99, (255 * 203 + 0 * 53) >> 8, (255 * 53) >> 8, 255, (100 * 51 + 60 * 205) >> 8, 1, 2}));
  // Level 100: a is the weight.
  EXPECT_EQ(run(100), (std::vector<uint8_t>{100, (200 * 100 + 50 * 156) >> 8, (10 * 255 + 250) >> 8, (250 * 128) >> 8,
                                            (255 * 255) >> 8, 0, 255, (100 * 64 + 60 * 192) >> 8, 1, 2}));
  // Level 200 doubles a past 256: clamped to 0 .. 255.
  EXPECT_EQ(run(200), (std::vector<uint8_t>{100, (200 * 200 + 50 * 56) >> 8, 0, 250, 255, 0, 255, (100 * 128 + 60 * 128) >> 8, 1, 2}));
}


TEST(VfsAntishine, AreaSettingSplitsLargeSpotsAtItsBoundary) {
  // Skin on (10, 15) - (70, 55) of the mask: a 120 x 80 label plane from image (40, 60). A
  // 30 x 10 patch is a 15 x 5 spot (75 pixels) there: 75 * 4096 equals 32 * 120 * 80, so area 32
  // keeps the spot whole and corrects it, while area 31 splits it into the pixels above its own
  // (flat) brightness, i.e. none, and nothing changes.
  for (const int32_t area : {31, 32}) {
    ShineScene s(150, 150, 110, 10, 4, Rect{10, 15, 70, 55});
    for (int32_t y = 110; y < 120; ++y)
      for (int32_t x = 160; x < 180; ++x) s.px[y * ShineScene::W + x] = 240;
    Engine en(0x10);
    Prepare(en, s, 80, area);
    const ShineScene before = s;
    ASSERT_EQ(LIB(VFS_Antishine)(en.e, &s.img, &s.img, 0), 0) << area;
    double m1 = 0;
    for (int32_t y = 110; y < 120; ++y)
      for (int32_t x = 150; x < 180; ++x) m1 += s.Y(x, y);
    m1 /= 300;
    if (area == 31) {
      EXPECT_EQ(s.px, before.px) << area;
    } else {
      EXPECT_LT(m1, 240 - 20) << area;
    }
  }
}

}  // namespace
