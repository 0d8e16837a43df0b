// Skin-mask detection: mask geometry and scale, the build's reuse, the chin
// fade and the caller-supplied mask.
#include <string.h>

#include <numeric>

#include "vfs_engine.h"
#include "vfs_skinmask.h"
#include "vfs_test_support.h"

namespace {

using vfstest::Engine;

// A gray frame of the size (mask geometry only depends on it).
struct Gray {
  std::vector<uint8_t> px;
  VFS_OFFSCREEN img{};
  Gray(int32_t w, int32_t h, uint8_t v = 128) : px(static_cast<size_t>(w) * h, v) {
    img.lWidth = w, img.lHeight = h, img.u32Format = vfstest::kIdxGray, img.lPitch = w, img.pData = px.data();
  }
};

TEST(VfsSkinMask, ScaleKeepsTheMaskWithin32768Pixels) {
  const struct {
    int32_t w, h, s, mw, mh;
  } cases[] = {{1920, 1080, 8, 240, 135}, {640, 480, 4, 160, 120}, {320, 240, 2, 160, 120},
               {3264, 2448, 16, 204, 153}, {258, 256, 2, 129, 128}, {364, 364, 4, 91, 91},
               {512, 256, 2, 256, 128}};
  for (const auto& c : cases) {
    EXPECT_EQ(vfs::MaskScale(c.w, c.h), c.s) << c.w << "x" << c.h;
    Gray g(c.w, c.h);
    Engine en(0x100000);  // no faces: the mask is built empty and not smoothed
    VFS_FACEINFO none{};
    ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &g.img, &none), 0);
    VFS_OFFSCREEN out{};
    LIB(VFS_SkinMaskDetect)(en.e, 0, nullptr, &out);
    EXPECT_EQ(en.e->lMaskScale, c.s);
    EXPECT_EQ(out.lWidth, c.mw);
    EXPECT_EQ(out.lHeight, c.mh);
    EXPECT_EQ(out.u32Format, 0u);
    EXPECT_EQ(out.lPitch % 4, 0);
    EXPECT_EQ(out.pData, en.e->mskSkin.pData);
    const Rect& rc = en.e->mskSkin.rcMask;
    EXPECT_EQ(rc.left, 0);
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.right, c.mw);
    EXPECT_EQ(rc.bottom, c.mh);
  }
}

TEST(VfsSkinMask, ColourRefinementKeepsItsHistogramBlock) {
  // Flag 0x10 refines the face mask by colour: the skin histogram block is created on the
  // first build and survives the next face reset.
  vfstest::Face f(320, 240, synthface::kNv12, 150);
  Engine en(0x10);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
  EXPECT_EQ(en.e->plSkinHisto, nullptr);
  ASSERT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, nullptr, nullptr), 0);
  ASSERT_NE(en.e->plSkinHisto, nullptr);
  const uint32_t* first = en.e->plSkinHisto;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
  ASSERT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, nullptr, nullptr), 0);
  EXPECT_EQ(en.e->plSkinHisto, first);
}

TEST(VfsSkinMask, NoFacesWithoutMaskFlagsGivesMinus905AndNoOutput) {
  Gray g(320, 240);
  Engine en(0);
  VFS_FACEINFO none{};
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &g.img, &none), 0);
  VFS_OFFSCREEN out{};
  out.lWidth = 77;
  EXPECT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, nullptr, &out), -905);
  EXPECT_EQ(out.lWidth, 77);
  EXPECT_EQ(en.e->mskSkin.pData, nullptr);
}

TEST(VfsSkinMask, FaceMaskIsBuiltOnceAndHandedOutUntilTheNextReset) {
  vfstest::Face f(320, 240, synthface::kNv21, 150);
  Engine en(0x100000);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
  VFS_OFFSCREEN first{}, second{};
  ASSERT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0x1234, nullptr, &first), 0);
  EXPECT_EQ(en.e->u32Tag, 0x1234u);
  EXPECT_EQ(first.lWidth, 160);
  const ImgMask& m = en.e->mskSkin;
  EXPECT_EQ(m.rcMask.right, 160);
  EXPECT_EQ(m.rcMask.bottom, 120);
  EXPECT_GT(m.pData[60 * m.lPitch + 80], 128);  // face centre is skin
  EXPECT_EQ(m.pData[5 * m.lPitch + 5], 0);      // corner is not
  // The per-face histogram block is allocated with the mask (3 x 256 words a face).
  EXPECT_NE(en.e->plFaceHisto, nullptr);
  std::vector<uint8_t> before(m.pData, m.pData + m.lPitch * m.lHeight);
  ASSERT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, nullptr, &second), 0);
  EXPECT_EQ(second.pData, first.pData);
  EXPECT_EQ(std::vector<uint8_t>(m.pData, m.pData + m.lPitch * m.lHeight), before);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
  EXPECT_EQ(en.e->mskSkin.pData, nullptr);
}

TEST(VfsSkinMask, ChinFadeEmptiesTheNeck) {
  // The same face with the fade (0x100000) and with one mask for all faces (0x100010), which has none.
  vfstest::Face f(320, 240, synthface::kNv21, 150);
  Engine fade(0x100000), keep(0x100010);
  for (Engine* en : {&fade, &keep}) {
    ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en->e, &f.frame.img, &f.info), 0);
    ASSERT_EQ(LIB(VFS_SkinMaskDetect)(en->e, 0, nullptr, nullptr), 0);
  }
  const ImgMask& a = fade.e->mskSkin;
  const ImgMask& b = keep.e->mskSkin;
  const int32_t chinRow = f.outline[9].y / 2;
  int64_t below[2] = {0, 0}, above[2] = {0, 0};
  for (int32_t y = 0; y < a.lHeight; ++y) {
    for (int32_t x = 0; x < a.lWidth; ++x) {
      const int k = y > chinRow + 4 ? 1 : (y < chinRow - 8 ? 0 : -1);
      if (k < 0) continue;
      (k ? below : above)[0] += a.pData[y * a.lPitch + x];
      (k ? below : above)[1] += b.pData[y * b.lPitch + x];
    }
  }
  printf("above the chin %lld / %lld, below %lld / %lld\n", (long long)above[0], (long long)above[1],
         (long long)below[0], (long long)below[1]);
  EXPECT_GT(above[0], above[1] / 2);
  EXPECT_LT(below[0], below[1] / 4);
}

// A build with faces ends with the 8 x 8 box over the mask: one step exchanges eight of the box's 64
// pixels (8 x 255 / 64, below 32; up to twice that where the box is cut to half its rows at the mask's
// edge), so no two neighbouring mask pixels differ by more than 64, where the face edges were hard.
TEST(VfsSkinMask, BuildWithFacesEndsSmoothedByTheEightBox) {
  for (const uint32_t flags : {0x100000u, 0x400000u}) {
    vfstest::Face f(320, 240, synthface::kNv21, 150);
    Engine en(flags);
    ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
    ASSERT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, nullptr, nullptr), 0);
    const ImgMask& m = en.e->mskSkin;
    int32_t step = 0, sum = 0;
    for (int32_t y = 0; y < m.lHeight; ++y) {
      for (int32_t x = 0; x < m.lWidth; ++x) {
        const int32_t v = m.pData[y * m.lPitch + x];
        sum += v;
        if (x > 0) step = std::max(step, std::abs(v - m.pData[y * m.lPitch + x - 1]));
        if (y > 0) step = std::max(step, std::abs(v - m.pData[(y - 1) * m.lPitch + x]));
      }
    }
    EXPECT_GT(sum, 255 * 200) << std::hex << flags;  // the face is there
    EXPECT_LE(step, 64) << std::hex << flags;
  }
}

// A mask holding `v` on rows r0..r1 - 1 and columns c0..c1 - 1.
struct Blob {
  std::vector<uint8_t> px;
  ImgMask m{};
  Blob(int32_t w, int32_t h) : px(static_cast<size_t>(w) * h, 0) {
    m.pData = px.data(), m.lPitch = w, m.lWidth = w, m.lHeight = h, m.rcMask = {0, 0, w, h};
  }
  void Fill(int32_t c0, int32_t r0, int32_t c1, int32_t r1, uint8_t v) {
    for (int32_t y = r0; y < r1; ++y) memset(&px[y * m.lPitch + c0], v, c1 - c0);
  }
  uint8_t at(int32_t x, int32_t y) const { return px[y * m.lPitch + x]; }
};

TEST(VfsSkinMask, FadeRampsFromTheChinLineToTheRegionEnd) {
  Blob b(20, 20);
  b.Fill(4, 0, 16, 15, 200);
  b.Fill(17, 0, 20, 20, 200);  // not connected to the chin region
  ASSERT_EQ(vfs::FadeBelowChin(nullptr, b.m, 4, 5, 15, 5), 0);
  // D = 10 (rows 5..14 hold skin, row 15 does not): v = 256 - 25.6 k.
  const int expect[20] = {200, 200, 200, 200, 200, 200, 200, 200, 180, 154, 128, 103, 77, 52, 26, 0, 0, 0, 0, 0};
  for (int y = 0; y < 20; ++y) {
    EXPECT_EQ(b.at(10, y), expect[y]) << "row " << y;
    EXPECT_EQ(b.at(18, y), 200) << "row " << y;
  }
}

TEST(VfsSkinMask, TurnedFaceFadesAlongColumnsAndLineZeroIsKept) {
  // A chin line down column 6 (y2 < y1): the fade walks to the right.
  Blob b(16, 8);
  b.Fill(0, 0, 14, 8, 255);
  ASSERT_EQ(vfs::FadeBelowChin(nullptr, b.m, 6, 6, 6, 1), 0);
  const int cols[16] = {255, 255, 255, 255, 255, 255, 255, 224, 192, 160, 128, 96, 64, 32, 0, 0};
  for (int x = 0; x < 16; ++x) EXPECT_EQ(b.at(x, 3), cols[x]) << "column " << x;
  // A chin line that walks up to row 0: the walk ends there and row 0 keeps its values.
  Blob u(8, 8);
  u.Fill(0, 0, 8, 8, 255);
  ASSERT_EQ(vfs::FadeBelowChin(nullptr, u.m, 6, 4, 1, 4), 0);
  const int rows[8] = {255, 64, 128, 192, 255, 255, 255, 255};
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(u.at(3, y), rows[y]) << "row " << y;
    EXPECT_EQ(u.at(0, y), rows[y]) << "column 0, row " << y;
    EXPECT_EQ(u.at(7, y), rows[y]) << "column 7, row " << y;
  }
  // No skin anywhere near the chin: nothing changes.
  Blob empty(8, 8);
  ASSERT_EQ(vfs::FadeBelowChin(nullptr, empty.m, 2, 2, 5, 2), 0);
  EXPECT_EQ(empty.px, std::vector<uint8_t>(64, 0));
}

TEST(VfsSkinMask, SeedSearchTakesTheNearestRegionLeftFirstAndFadesOnlyIt) {
  // A level chin line (4, 10) - (16, 10): the search around (10, 10) tests rows 10 - k and
  // 10 + k over columns 10 - k .. 10 + k. Strips of skin at columns 2..7 and 13..18 are both
  // three columns away; the left one is met first. With only the right strip, that one is faded;
  // a right strip on the mask's last column does not reach a strip on column 0 of the next row.
  // D = 10 (rows 10..19 hold skin): v = 256 - (256 k) / 10 caps rows 13..19 of the faded strip.
  const int faded[20] = {200, 200, 200, 200, 200, 200, 200, 200, 200, 200,
                         200, 200, 200, 180, 154, 128, 103, 77, 52, 26};
  const struct {
    int32_t a0, a1, b0, b1;  // the two strips' columns (a0 = a1: none)
    bool firstFaded;
  } cases[] = {{2, 8, 13, 19, true}, {0, 0, 13, 19, false}, {0, 2, 13, 20, false},
               // Ring 8 ends at column 18 = W - 2; the last column is first tested in ring 9,
               // after column 1.
               {1, 2, 19, 20, true},
               // The fill moves one column at a time: a zero column keeps two strips apart.
               {2, 8, 9, 15, false}};
  for (const auto& c : cases) {
    Blob b(20, 20);
    if (c.a1 > c.a0) b.Fill(c.a0, 0, c.a1, 20, 200);
    b.Fill(c.b0, 0, c.b1, 20, 200);
    ASSERT_EQ(vfs::FadeBelowChin(nullptr, b.m, 4, 10, 16, 10), 0);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool inA = x >= c.a0 && x < c.a1, inB = x >= c.b0 && x < c.b1;
        const int want = !inA && !inB ? 0 : ((inA == c.firstFaded) ? faded[y] : 200);
        ASSERT_EQ(b.at(x, y), want) << c.a0 << "/" << c.b1 << " at " << x << "," << y;
      }
    }
  }
}

TEST(VfsSkinMask, PointChinWalksUpAndARowZeroStartFadesDown) {
  // A chin "line" of one point is level (|x2 - x1| >= |y2 - y1|) and not x2 > x1: the walk
  // goes up from row 10 and ends before row 0 (D = 10); row 0 keeps its values.
  Blob up(20, 20);
  up.Fill(2, 0, 18, 20, 200);
  ASSERT_EQ(vfs::FadeBelowChin(nullptr, up.m, 10, 10, 10, 10), 0);
  const int rows[20] = {200, 26, 52, 77, 103, 128, 154, 180, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200};
  for (int y = 0; y < 20; ++y) EXPECT_EQ(up.at(5, y), rows[y]) << "row " << y;
  // Up from row 1: the next line is row 0, where the walk ends (D = 1); row 0 is never faded, so
  // nothing changes.
  Blob one(20, 20);
  one.Fill(2, 0, 18, 20, 200);
  const std::vector<uint8_t> before = one.px;
  ASSERT_EQ(vfs::FadeBelowChin(nullptr, one.m, 10, 1, 10, 1), 0);
  EXPECT_EQ(one.px, before);
  // A chin line on row 0 walking down: the start line is row 0 itself, the fade still runs
  // (rows 0..9 hold skin: D = 10).
  Blob down(20, 20);
  down.Fill(2, 0, 18, 10, 200);
  ASSERT_EQ(vfs::FadeBelowChin(nullptr, down.m, 4, 0, 16, 0), 0);
  const int fromTop[20] = {200, 200, 200, 180, 154, 128, 103, 77, 52, 26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int y = 0; y < 20; ++y) EXPECT_EQ(down.at(5, y), fromTop[y]) << "row " << y;
}

TEST(VfsSkinMask, FadeLengthAndSeedReachAtTheirEdges) {
  // Rows 15..19 of the strip hold skin only in its last column: still skin lines, so D = 10.
  const int faded[20] = {200, 200, 200, 200, 200, 200, 200, 200, 200, 200,
                         200, 200, 200, 180, 154, 128, 103, 77, 52, 26};
  Blob b(20, 20);
  b.Fill(2, 0, 8, 15, 200);
  b.Fill(7, 15, 8, 20, 200);
  ASSERT_EQ(vfs::FadeBelowChin(nullptr, b.m, 4, 10, 16, 10), 0);
  for (int y = 0; y < 20; ++y) EXPECT_EQ(b.at(7, y), faded[y]) << "row " << y;
  // The seed search stops before ring W / 2 = 10: a strip on column 0 that only ring 10
  // would meet (rows 0 and 20) is not faded.
  Blob far(20, 21);
  far.Fill(0, 0, 1, 21, 200);
  ASSERT_EQ(vfs::FadeBelowChin(nullptr, far.m, 4, 10, 16, 10), 0);
  for (int y = 0; y < 21; ++y) EXPECT_EQ(far.at(0, y), 200) << "row " << y;
}

TEST(VfsSkinMask, CallerMaskIsCopiedOrTakenOverAndScaled) {
  Gray g(640, 480);
  Engine en(0x100000);
  VFS_FACEINFO none{};
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &g.img, &none), 0);
  EXPECT_EQ(LIB(VFS_SkinMaskSet)(en.e, nullptr), 0);
  std::vector<uint8_t> mine(160 * 120);
  std::iota(mine.begin(), mine.end(), 0);
  VFS_OFFSCREEN rec{};
  rec.lWidth = 160, rec.lHeight = 120, rec.lPitch = 160, rec.pData = mine.data();
  ASSERT_EQ(LIB(VFS_SkinMaskSet)(en.e, &rec), 0);
  EXPECT_NE(en.e->mskSkin.pData, mine.data());
  EXPECT_EQ(en.e->lMaskScale, 4);
  VFS_OFFSCREEN out{};
  ASSERT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, nullptr, &out), 0);
  ASSERT_EQ(out.lWidth, 160);
  for (int y = 0; y < 120; ++y) ASSERT_EQ(memcmp(out.pData + y * out.lPitch, &mine[y * 160], 160), 0) << y;
  // The engine's own buffer: a smaller geometry is taken over in place.
  VFS_OFFSCREEN own = out;
  own.lWidth = 80, own.lHeight = 60, own.lPitch = 80;
  ASSERT_EQ(LIB(VFS_SkinMaskSet)(en.e, &own), 0);
  EXPECT_EQ(en.e->mskSkin.pData, out.pData);
  EXPECT_EQ(en.e->lMaskScale, 8);
  EXPECT_EQ(en.e->mskSkin.rcMask.right, 80);
  // Refused: a geometry larger than the engine's buffer, a mask wider or taller
  // than the image, and records that do not describe their rows.
  VFS_OFFSCREEN big = out;
  big.lWidth = 320, big.lHeight = 240, big.lPitch = 320;
  EXPECT_EQ(LIB(VFS_SkinMaskSet)(en.e, &big), -2);
  std::vector<uint8_t> huge(641 * 10);
  VFS_OFFSCREEN wide{};
  wide.lWidth = 641, wide.lHeight = 10, wide.lPitch = 641, wide.pData = huge.data();
  EXPECT_EQ(LIB(VFS_SkinMaskSet)(en.e, &wide), -2);
  VFS_OFFSCREEN tall = rec;
  tall.lWidth = 320, tall.lHeight = 300, tall.lPitch = 320;  // scale 2, 600 rows > 480
  EXPECT_EQ(LIB(VFS_SkinMaskSet)(en.e, &tall), -2);
  VFS_OFFSCREEN pitch = rec;
  pitch.lPitch = 100;
  EXPECT_EQ(LIB(VFS_SkinMaskSet)(en.e, &pitch), -2);
  VFS_OFFSCREEN nul = rec;
  nul.pData = nullptr;
  EXPECT_EQ(LIB(VFS_SkinMaskSet)(en.e, &nul), -2);
  EXPECT_EQ(en.e->mskSkin.lWidth, 80);
  // One row, and (on a tall image) one column, are masks too.
  std::vector<uint8_t> row(160, 9);
  VFS_OFFSCREEN thin{};
  thin.lWidth = 160, thin.lHeight = 1, thin.lPitch = 160, thin.pData = row.data();
  EXPECT_EQ(LIB(VFS_SkinMaskSet)(en.e, &thin), 0);
  EXPECT_EQ(en.e->mskSkin.lHeight, 1);
  {
    Gray t(100, 400);
    Engine te(0x100000);
    ASSERT_EQ(LIB(VFS_ResetFacesInImage)(te.e, &t.img, &none), 0);
    VFS_OFFSCREEN col{};
    col.lWidth = 1, col.lHeight = 4, col.lPitch = 1, col.pData = row.data();
    EXPECT_EQ(LIB(VFS_SkinMaskSet)(te.e, &col), 0);
    EXPECT_EQ(te.e->lMaskScale, 100);
  }
}

TEST(VfsSkinMask, ImagesThatDoNotCoverTheirSizeAreRefusedBeforeTheBuild) {
  Gray g(320, 240);
  Engine en(0x100000);
  VFS_FACEINFO none{};
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &g.img, &none), 0);
  VFS_OFFSCREEN bad = g.img;
  bad.lPitch = 100;
  EXPECT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, &bad, nullptr), -2);
  EXPECT_EQ(en.e->mskSkin.pData, nullptr);
  VFS_OFFSCREEN noLayout = g.img;
  noLayout.u32Format = 11;
  EXPECT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, &noLayout, nullptr), -101);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &bad, &none), 0);
  EXPECT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, nullptr, nullptr), -2);
}

}  // namespace

namespace {

// The skin mask of the rendered face with the given roll angle, built with an outline table of
// `count` copies of the face's points (count < 0: no outline at all, so no neck fade).
std::vector<uint8_t> BuiltMask(int32_t angle, int32_t count, Rect* rectOut = nullptr, int32_t* pitch = nullptr) {
  vfstest::Face f(320, 240, synthface::kNv21, 150);
  f.angle = angle;
  if (count < 0) {
    f.info.pFaceOutline = nullptr;
  } else {
    f.vo.lPointNum = count;
  }
  Engine en(0x100000);
  EXPECT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
  EXPECT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, nullptr, nullptr), 0);
  const ImgMask& m = en.e->mskSkin;
  if (rectOut) *rectOut = f.rect;
  if (pitch) *pitch = m.lPitch;
  return std::vector<uint8_t>(m.pData, m.pData + m.lPitch * m.lHeight);
}

TEST(VfsSkinMask, SixteenPointOutlineFadesFromItsChinPointDown) {
  // Point 14 is the chin, points 8 and 10 the ends of the chin line, which is moved to run
  // through the chin. Put high, at the mouth, it fades the lower face away. The reference build
  // moves the chin point far below the frame: clamped to the last row, its fade changes nothing
  // (the seed-grown face mask only takes the outline's box from that point).
  vfstest::Face f(320, 240, synthface::kNv21, 150);
  std::vector<Point> pts(f.outline.begin(), f.outline.begin() + 16);
  pts[14] = f.outline[9], pts[8] = f.outline[75], pts[10] = f.outline[81];
  // With two faces the 16-point one comes second, after a 4-point one (no chin line).
  auto build = [&](int32_t chinY, std::vector<uint8_t>* out, int32_t* pitch, int32_t faces) {
    std::vector<Point> p = pts;
    p[14].y = chinY;
    VFS_OUTLINE o[2] = {{p.data(), 16}, {p.data(), 16}};
    if (faces == 2) o[0].lPointNum = 4;
    Rect rects[2] = {f.rect, f.rect};
    int32_t angles[2] = {0, 0};
    VFS_FACEINFO info = f.info;
    info.pFaceOutline = faces == 2 ? o : o + 1;
    info.prcFace = rects, info.plFaceOrient = angles, info.lFaceNum = faces;
    Engine en(0);  // the seed-grown face mask: the outline's points only place its exclusions
    ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &info), 0);
    ASSERT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, nullptr, nullptr), 0);
    const ImgMask& m = en.e->mskSkin;
    *pitch = m.lPitch;
    out->assign(m.pData, m.pData + m.lPitch * m.lHeight);
  };
  for (const int32_t faces : {1, 2}) {
    std::vector<uint8_t> faded, plain;
    int32_t p = 0;
    pts[14].y = (pts[8].y + pts[10].y) / 2 + 14;  // a chin line 14 pixels below the mouth corners
    build(pts[14].y, &faded, &p, faces);
    build(2000, &plain, &p, faces);
    ASSERT_EQ(faded.size(), plain.size());
    // The chin line runs through the chin point, level with it: row chin.y / 2 of the mask.
    const int32_t chinRow = pts[14].y / 2;
    int64_t below = 0;
    for (size_t i = 0; i < faded.size(); ++i) {
      const int32_t y = static_cast<int32_t>(i) / p;
      ASSERT_LE(faded[i], plain[i]) << i % p << "," << y;
      if (y < chinRow - 10) {
        ASSERT_EQ(faded[i], plain[i]) << i % p << "," << y;
      }
      if (y > chinRow + 10) below += plain[i] - faded[i];
    }
    EXPECT_GT(below, 1000) << faces;
  }
}

TEST(VfsSkinMask, OutlineWithoutKnownLayoutFadesFromTheRectangleSideTheRollAngleNames) {
  // Point count 0 takes the chin line from the face rectangle: its bottom for angles below 45
  // (and negative ones) and from 315 on, its right side for 45..134, its top for 135..224 and its
  // left side for 225..314. The mask without any outline (no fade) is the same build otherwise,
  // so every pixel the fade changed lies beyond that side, give or take the smoothing radius.
  enum Side { kBottom, kRight, kTop, kLeft };
  const struct {
    int32_t angle;
    Side side;
  } cases[] = {{-10, kBottom}, {0, kBottom},   {44, kBottom}, {45, kRight}, {90, kRight},  {134, kRight},
               {135, kTop},    {180, kTop},    {224, kTop},   {225, kLeft}, {270, kLeft},  {314, kLeft},
               {315, kBottom}};
  int32_t changed = 0;
  for (const auto& c : cases) {
    Rect r{};
    int32_t p = 0;
    const auto faded = BuiltMask(c.angle, 0, &r, &p), plain = BuiltMask(c.angle, -1);
    ASSERT_EQ(faded.size(), plain.size());
    const int32_t s = 2, margin = 10;
    bool any = false;
    for (size_t i = 0; i < faded.size(); ++i) {
      if (faded[i] == plain[i]) continue;
      any = true;
      const int32_t x = static_cast<int32_t>(i) % p, y = static_cast<int32_t>(i) / p;
      EXPECT_LE(faded[i], plain[i]) << c.angle;
      bool beyond = false;
      switch (c.side) {
        case kBottom: beyond = y >= r.bottom / s - margin; break;
        case kRight: beyond = x >= r.right / s - margin; break;
        case kTop: beyond = y <= r.top / s + margin; break;
        case kLeft: beyond = x <= r.left / s + margin; break;
      }
      ASSERT_TRUE(beyond) << "angle " << c.angle << " changed " << x << "," << y;
    }
    changed += any;
  }
  EXPECT_GE(changed, 6);  // most of the angles find skin on their side
}

}  // namespace

