// Deblemish through the shared library: the entry's refusals, the working-grid
// zoom by face size, a dark spot painted on a rendered cheek cloned away with
// nothing changed far from it, and the 16-point key points matching the 95-point ones.
#include "vfs_deblemish.h"

#include <random>

#include "rt31_image.h"
#include "vfs_blemish_ops.h"
#include "vfs_test_support.h"
#include "vsmc_clone.h"

namespace {

using vfstest::Engine;

// A dark round spot of radius 4 on the first cheek of a rendered face.
struct Spotted {
  vfstest::Face f{640, 480, synthface::kNv21, 260};
  Point c{};
  Spotted() {
    const Point* p = f.outline.data();
    c = {p[39].x + 4, (p[39].y + p[75].y) / 2 + 4};
    for (int32_t y = -4; y <= 4; ++y)
      for (int32_t x = -4; x <= 4; ++x)
        if (x * x + y * y <= 16) *f.frame.Y(c.x + x, c.y + y) = static_cast<uint8_t>(*f.frame.Y(c.x + x, c.y + y) - 60);
  }
  double Mean(int32_t r0, int32_t r1) {
    double s = 0;
    int n = 0;
    for (int32_t y = -r1; y <= r1; ++y)
      for (int32_t x = -r1; x <= r1; ++x)
        if (x * x + y * y <= r1 * r1 && x * x + y * y >= r0 * r0) s += *f.frame.Y(c.x + x, c.y + y), ++n;
    return s / n;
  }
};

TEST(VfsDeblemish, RefusalsAndZoomByFaceSize) {
  vfstest::Face f(640, 480, synthface::kNv21, 220);
  Engine en(0x100000);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
  EXPECT_EQ(LIB(VFS_Deblemish)(nullptr, &f.frame.img, &f.frame.img, 0, 0), -101);
  EXPECT_EQ(LIB(VFS_Deblemish)(en.e, nullptr, &f.frame.img, 0, 0), -100);
  EXPECT_STREQ(LIB(VFS_GetDeblemishVersion)()->Version, "Velmora_Deblemish_3.1.0.1");
  EXPECT_STREQ(LIB(VFS_GetDeblemishVersion)()->BuildDate, "09/11/2014");
  const ModuleVersion* v = LIB(VFS_GetDeblemishVersion)();
  EXPECT_EQ((std::vector<int32_t>{v->lMajor, v->lMinor, v->lRevision, v->lBuild}), (std::vector<int32_t>{3, 1, 0, 1}));
  VFS_OUTLINE o20 = {f.outline.data(), 20};
  VFS_FACEINFO t = f.info;
  t.pFaceOutline = &o20;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &t), 0);
  EXPECT_EQ(LIB(VFS_Deblemish)(en.e, &f.frame.img, &f.frame.img, 0, 0), -1302);
  // A 150 x 150 face is skipped; 150 x 151, 151 x 150 and 150 x 200 work at zoom 1; 600
  // wide at zoom 2; a face 360 high with no width, or a negative one, is skipped.
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
  VFS_OFFSCREEN out{};
  ASSERT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, nullptr, &out), 0);
  ImgMask fm{out.pData, out.lPitch, out.lWidth, out.lHeight, {0, 0, out.lWidth, out.lHeight}};
  VFS_OFFSCREEN img{};
  VFS_TransToInteriorImgFmt(&img, &f.frame.img);
  const struct {
    Rect face;
    int32_t zoom;
  } cases[] = {{{200, 150, 350, 300}, 0},      {{200, 150, 350, 301}, 65536}, {{200, 150, 351, 300}, 65536},
               {{200, 150, 350, 350}, 65536}, {{20, 20, 620, 460}, 131072},
               {{200, 100, 200, 460}, 0},      {{350, 100, 200, 460}, 0},  // no width: nothing to clean
               // 250 wide and 301 high: the height asks for the zoom, which the width sets (250 / 300).
               {{200, 100, 450, 401}, 250 * 65536 / 300}};
  for (const auto& c : cases) {
    std::vector<Point> keys(16);
    std::vector<Point> k95(f.outline.begin(), f.outline.end());
    VFS_OUTLINE src = {k95.data(), 95};
    // Key points of the rendered face (they must lie on the grid).
    static const int32_t idx[16] = {39, 45, 51, 57, 19, 24, 29, 34, 75, 78, 81, 84, 67, 3, 15, 9};
    for (int i = 0; i < 16; ++i) keys[i] = src.pPoint[idx[i]];
    VFS_OUTLINE ko = {keys.data(), 16};
    RT31BlemishMask b{};
    const int32_t r = LIB(RT31CreateBlemishMask)(nullptr, &img, &fm, &c.face, &ko, 1, &b);
    EXPECT_TRUE(r == 0 || r == -701) << r;
    EXPECT_EQ(b.lZoom, c.zoom) << c.face.right - c.face.left;
    LIB(RT31ReleaseBlemishMask)(nullptr, &b);
  }
}

TEST(VfsDeblemish, DarkSpotOnTheCheekIsClonedAway) {
  Spotted s;
  Engine en(0x100000);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &s.f.frame.img, &s.f.info), 0);
  const double spot0 = s.Mean(0, 3), ring0 = s.Mean(7, 10);
  vfstest::Frame before = s.f.frame;
  ASSERT_EQ(LIB(VFS_Deblemish)(en.e, &s.f.frame.img, &s.f.frame.img, 0, 0), 0);
  const double spot1 = s.Mean(0, 3), ring1 = s.Mean(7, 10);
  printf("spot mean %.1f -> %.1f, surround %.1f -> %.1f\n", spot0, spot1, ring0, ring1);
  EXPECT_LT(std::abs(spot1 - ring1), 8.0);
  // Far from the spot nothing changes.
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x)
      if (std::abs(x - s.c.x) > 40 || std::abs(y - s.c.y) > 40) {
        ASSERT_EQ(*s.f.frame.Y(x, y), *before.Y(x, y)) << x << "," << y;
      }
  // A 16-point outline with the corresponding points gives the same bytes.
  Spotted t;
  const Point* p = t.f.outline.data();
  std::vector<Point> o16 = {p[39], p[19], p[24], p[45], p[51], p[29], p[34], p[57],
                            p[75], p[78], p[81], p[84], p[3],  p[15], p[9],
                            {(p[67].x + p[70].x + 1) / 2, (p[67].y + p[70].y + 1) / 2}};
  VFS_OUTLINE ol = {o16.data(), 16};
  VFS_FACEINFO info = t.f.info;
  info.pFaceOutline = &ol;
  Engine e2(0x100000);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(e2.e, &t.f.frame.img, &info), 0);
  // The skin mask must be the same as the 95-point one: set it from the first engine's mask.
  VFS_OFFSCREEN m{};
  Engine e3(0x100000);
  Spotted u;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(e3.e, &u.f.frame.img, &u.f.info), 0);
  ASSERT_EQ(LIB(VFS_SkinMaskDetect)(e3.e, 0, nullptr, &m), 0);
  ASSERT_EQ(LIB(VFS_SkinMaskSet)(e2.e, &m), 0);
  ASSERT_EQ(LIB(VFS_Deblemish)(e2.e, &t.f.frame.img, &t.f.frame.img, 0, 0), 0);
  EXPECT_EQ(t.f.frame.bytes, s.f.frame.bytes);
}

// ---- Spot cloning on a given blemish map ----------------------------------------------

constexpr uint8_t kSpot = 100;

// An interior image of any code over its own buffer, filled with seeded noise.
struct Img {
  RT31_OFFSCREEN img{};
  Img(uint32_t code, int32_t w, int32_t h, uint32_t seed) {
    EXPECT_EQ(RT31ImgCreate(nullptr, &img, code, w, h), 0);
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) RT31ImgSetPixel(&img, x, y, rng() & 0xffffff);
  }
  Img(const Img& o) : Img(o.img.u32Format, o.img.lWidth, o.img.lHeight, 0) {
    EXPECT_EQ(RT31ImgCpy(&o.img, &img), 0);
  }
  Img& operator=(const Img&) = delete;
  ~Img() { RT31ImgRelease(nullptr, &img); }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < img.lHeight; ++y)
      for (int32_t x = 0; x < img.lWidth; ++x) v.push_back(RT31ImgGetPixel(&img, x, y));
    return v;
  }
};

// The clone format code of each interior code the spot pass clones in.
const struct {
  uint32_t code;
  int32_t clone;
} kCloneCodes[] = {{0x30000013u, 9},  {0x20000013u, 6},  {0x10000013u, 14}, {0x21000013u, 7},  {0x24000013u, 13},
                   {0x50000013u, 10}, {0x35000013u, 11}, {0x51000013u, 12}, {0x52800013u, 15}};

// The spot pass's clone of one spot, worked from its rules: the grid box [L, R) x [T, Bt) of
// the spot, its image box, and the neighbour (ox, oy) the search is expected to pick.
void CloneOneSpot(RT31_OFFSCREEN* D, const std::vector<uint8_t>& M, int32_t w, int32_t h, int32_t L, int32_t T,
                  int32_t R, int32_t Bt, int32_t ox, int32_t oy, int32_t clone) {
  const int32_t W = D->lWidth, H = D->lHeight;
  const int64_t fx = int64_t{W} * 65536 / w, fy = int64_t{H} * 65536 / h;
  const int32_t iL = static_cast<int32_t>((L * fx + 32768) >> 16) & ~3;
  const int32_t iw = ((static_cast<int32_t>((R * fx + 32768) >> 16) + 3) & ~3) - iL;
  const int32_t iT = static_cast<int32_t>((T * fy + 32768) >> 16) & ~3;
  const int32_t ih = ((static_cast<int32_t>((Bt * fy + 32768) >> 16) + 3) & ~3) - iT;
  const int32_t dx = static_cast<int32_t>((fx / 2 + int64_t{iw} * 65536) / fx);
  const int32_t dy = static_cast<int32_t>((fy / 2 + int64_t{ih} * 65536) / fy);
  const int32_t sx = std::min(std::max(iw * ox + iL, 0), W - 1 - iw);
  const int32_t sy = std::min(std::max(ih * oy + iT, 0), H - 1 - ih);
  RT31_OFFSCREEN tmpl{}, mk{};
  ASSERT_EQ(RT31ImgCreate(nullptr, &tmpl, D->u32Format, iw, ih), 0);
  ASSERT_EQ(RT31ImgCreate(nullptr, &mk, 0x10000011, iw, ih), 0);
  RT31_OFFSCREEN win = *D;
  RT31ImgOffset(&win, sx, sy);
  win.lWidth = iw, win.lHeight = ih;
  ASSERT_EQ(RT31ImgCpy(&win, &tmpl), 0);
  for (int32_t y = 0; y < ih; ++y)
    for (int32_t x = 0; x < iw; ++x) {
      const int32_t gx = std::min(L + x * dx / iw, w - 1), gy = std::min(T + y * dy / ih, h - 1);
      mk.pData[y * mk.lPitch + x] = M[gy * w + gx] == kSpot ? 128 : 0;
    }
  RT31_OFFSCREEN tc = tmpl, mc = mk, dc = *D;
  tc.u32Format = static_cast<uint32_t>(clone), mc.u32Format = 1, dc.u32Format = static_cast<uint32_t>(clone);
  VsmcEngine* eng = nullptr;
  ASSERT_EQ(LIB(VSMC_Create)(nullptr, 1, &eng), 0);
  EXPECT_EQ(LIB(VSMC_SetImgTemplate)(eng, &tc), 0);
  EXPECT_EQ(LIB(VSMC_SetMskTemplate)(eng, &mc), 0);
  EXPECT_EQ(LIB(VSMC_Clone)(eng, &dc, iL, iT, &dc, 0, 0), 0);
  LIB(VSMC_Release)(eng);
  RT31ImgRelease(nullptr, &tmpl);
  RT31ImgRelease(nullptr, &mk);
}

// A w x h grid of clean skin (255) with a 3 x 3 spot whose top-left is (x, y), a pitch
// wider than the grid, and a gradient map (pitch w + 4) of one value.
struct Grid {
  int32_t w, h;
  std::vector<uint8_t> map;
  std::vector<uint16_t> grad;
  Grid(int32_t width, int32_t height, uint16_t g) : w(width), h(height), map((w + 8) * h, 255), grad((w + 4) * h, g) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = w; x < w + 8; ++x) map[y * (w + 8) + x] = kSpot;  // beyond the row: never read
  }
  void Spot(int32_t x, int32_t y) {
    for (int32_t j = 0; j < 3; ++j)
      for (int32_t i = 0; i < 3; ++i) map[(y + j) * (w + 8) + x + i] = kSpot;
  }
  void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t v) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) map[y * (w + 8) + x] = v;
  }
  void Cost(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t g) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) grad[y * (w + 4) + x] = g;
  }
  // The map with its spots grown by the pass's kernel (3 x 3 at five image pixels a grid
  // pixel or more on both axes, else 5 x 5).
  std::vector<uint8_t> Grown(int32_t k) const {
    std::vector<uint8_t> m(w * h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) m[y * w + x] = map[y * (w + 8) + x];
    EXPECT_EQ(LIB(RT31Dilate_KeepOthers)(nullptr, m.data(), w, w, h, k, k, kSpot), 0);
    return m;
  }
  int32_t Run(RT31_OFFSCREEN* D, bool withGrad = true) {
    return LIB(RT31InterPolateByMask)(nullptr, D, map.data(), w + 8, w, h, withGrad ? grad.data() : nullptr, w + 4);
  }
};

TEST(VfsDeblemish, SpotClonedFromTheCheapestCleanNeighbour) {
  // A 3 x 3 spot at (22, 22) on a 48 x 48 grid over a 48 x 48 image: 5 x 5 growth, margin
  // 2, box [20, 28) on both axes; each neighbour box is 8 x 8: above (20, 12), left (12, 20),
  // right (28, 20), below (20, 28). The gradient cost picks the neighbour; ties keep the
  // earlier one in the order above, left, right, below; a window that reaches the best cost
  // so far (65536 at first) is dropped.
  enum Pick { kAbove, kLeft, kRight, kBelow, kNone };
  struct Case {
    const char* what;
    uint16_t g;          // gradient everywhere
    int32_t costly;      // bit per neighbour (above 1, left 2, right 4, below 8) given 5000 a pixel
    bool withGrad;
    Pick pick;
  };
  const Case cases[] = {
      {"no gradient map: the first neighbour", 0, 0, false, kAbove},
      {"all equal: the first neighbour", 1, 0, true, kAbove},
      {"above costs more", 0, 1, true, kLeft},
      {"above and left cost more", 0, 3, true, kRight},
      {"only below is cheap", 0, 7, true, kBelow},
      {"1023 a pixel: 65472 is below the start", 1023, 0, true, kAbove},
      {"1024 a pixel: 65536 is not below the start", 1024, 0, true, kNone},
      {"every neighbour costly", 0, 15, true, kNone},
  };
  const int32_t windows[4][2] = {{20, 12}, {12, 20}, {28, 20}, {20, 28}};
  const int32_t offsets[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Grid g(48, 48, c.g);
      g.Spot(22, 22);
      for (int32_t k = 0; k < 4; ++k)
        if (c.costly & (1 << k)) g.Cost(windows[k][0], windows[k][1], windows[k][0] + 8, windows[k][1] + 8, 5000);
      Img got(0x10000013u, 48, 48, seed), want(got);
      ASSERT_EQ(g.Run(&got.img, c.withGrad), 0);
      if (c.pick != kNone)
        CloneOneSpot(&want.img, g.Grown(5), 48, 48, 20, 20, 28, 28, offsets[c.pick][0], offsets[c.pick][1], 14);
      EXPECT_EQ(got.Pixels(), want.Pixels());
      if (c.pick != kNone) {
        EXPECT_NE(got.Pixels(), Img(0x10000013u, 48, 48, seed).Pixels());
      }
    }
  }
}

TEST(VfsDeblemish, SpotNeighboursMustBeCleanAndInsideTheGrid) {
  // Same spot as above with no gradient map (every clean neighbour costs 0: the first wins).
  struct Case {
    const char* what;
    int32_t w, h;        // grid (and image) size
    int32_t sx, sy;      // spot corner
    Rect fill;           // a map area set to a value
    uint8_t value;
    int32_t L, T, ox, oy;  // expected box corner (8 x 8) and neighbour; ox = oy = 0: nothing done
  };
  const Case cases[] = {
      {"an excluded pixel in the box above", 48, 48, 22, 22, {27, 19, 28, 20}, 0, 20, 20, -1, 0},
      {"above and left hold excluded pixels", 48, 48, 22, 22, {12, 19, 28, 21}, 0, 20, 20, 1, 0},
      {"all four hold excluded pixels", 48, 48, 22, 22, {12, 12, 36, 36}, 0, 20, 20, 0, 0},
      {"left window from column 0", 48, 48, 10, 22, {15, 19, 16, 20}, 0, 8, 20, -1, 0},
      // A window may end on the grid's last column or row; the image corner of its copy is
      // then held at W - 1 - 8 = 27 (resp. H - 1 - 8).
      {"right window up to the last column", 36, 48, 22, 22, {12, 19, 28, 21}, 0, 20, 20, 1, 0},
      {"below window down to the last row", 48, 36, 22, 22, {12, 19, 36, 21}, 0, 20, 20, 0, 1},
      {"above would leave the grid", 48, 48, 22, 6, {0, 0, 0, 0}, 255, 20, 4, -1, 0},
      {"box right edge on the grid edge: skipped", 28, 48, 22, 22, {0, 0, 0, 0}, 255, 20, 20, 0, 0},
      {"box left edge 0: skipped", 48, 48, 2, 22, {0, 0, 0, 0}, 255, 0, 20, 0, 0},
      {"box top edge 0: skipped", 48, 48, 22, 2, {0, 0, 0, 0}, 255, 20, 0, 0, 0},
      {"box bottom on the grid edge: skipped", 48, 28, 22, 22, {0, 0, 0, 0}, 255, 20, 20, 0, 0},
  };
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Grid g(c.w, c.h, 0);
      g.Fill(c.fill.left, c.fill.top, c.fill.right, c.fill.bottom, c.value);
      g.Spot(c.sx, c.sy);
      Img got(0x10000013u, c.w, c.h, seed), want(got);
      ASSERT_EQ(g.Run(&got.img, false), 0);
      if (c.ox != 0 || c.oy != 0)
        CloneOneSpot(&want.img, g.Grown(5), c.w, c.h, c.L, c.T, c.L + 8, c.T + 8, c.ox, c.oy, 14);
      EXPECT_EQ(got.Pixels(), want.Pixels());
    }
  }
}

TEST(VfsDeblemish, SpotPassScalesFormatsAndRefusals) {
  // Scales: five image pixels a grid pixel or more on both axes grow spots 3 x 3 with a
  // margin of 1, else 5 x 5 with a margin of 2; the 3 x 3 spot at (22, 22) keeps the box
  // [20, 28) either way. At 4/3 the image box's right and bottom round to nearest: 28 * 4/3
  // gives 37 and so 40, not 36.
  struct Scale {
    int32_t W, H, k;
  };
  // At 5/4 the image box is [24, 36) and its grid size 12 / 1.25 = 9.6 rounds to 10.
  for (const Scale& sc : {Scale{48, 48, 5}, Scale{240, 240, 3}, Scale{240, 96, 5}, Scale{96, 240, 5}, Scale{64, 64, 5},
                          Scale{60, 60, 5}}) {
    SCOPED_TRACE(testing::Message() << sc.W << " x " << sc.H);
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      SCOPED_TRACE(seed);
      Grid g(48, 48, 0);
      g.Spot(22, 22);
      Img got(0x10000013u, sc.W, sc.H, seed), want(got);
      ASSERT_EQ(g.Run(&got.img), 0);
      CloneOneSpot(&want.img, g.Grown(sc.k), 48, 48, 20, 20, 28, 28, 0, -1, 14);
      EXPECT_EQ(got.Pixels(), want.Pixels());
    }
  }
  // Each interior code clones under its own clone format code; others pass unchanged.
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    for (const auto& f : kCloneCodes) {
      SCOPED_TRACE(testing::Message() << std::hex << f.code << std::dec << " seed " << seed);
      Grid g(48, 48, 0);
      g.Spot(22, 22);
      Img got(f.code, 48, 48, seed), want(got);
      ASSERT_EQ(g.Run(&got.img), 0);
      CloneOneSpot(&want.img, g.Grown(5), 48, 48, 20, 20, 28, 28, 0, -1, f.clone);
      EXPECT_EQ(got.Pixels(), want.Pixels());
      EXPECT_NE(got.Pixels(), Img(f.code, 48, 48, seed).Pixels());
    }
    for (uint32_t code : {0x10000011u, 0x00400013u, 0x22000013u}) {
      SCOPED_TRACE(testing::Message() << std::hex << code << std::dec << " seed " << seed);
      Grid g(48, 48, 0);
      g.Spot(22, 22);
      Img got(code, 48, 48, seed);
      ASSERT_EQ(g.Run(&got.img), 0);
      EXPECT_EQ(got.Pixels(), Img(code, 48, 48, seed).Pixels());
    }
    // A map one pixel wide has no spot box inside it.
    SCOPED_TRACE(seed);
    Grid one(1, 48, 0);
    one.Spot(0, 22);
    Img img(0x10000013u, 48, 48, seed);
    EXPECT_EQ(one.Run(&img.img), 0);
    EXPECT_EQ(img.Pixels(), Img(0x10000013u, 48, 48, seed).Pixels());
  }
  // A map of no width or no height: -103.
  Grid g(48, 48, 0);
  Img img(0x10000013u, 48, 48, 1);
  EXPECT_EQ(LIB(RT31InterPolateByMask)(nullptr, &img.img, g.map.data(), 56, 0, 48, g.grad.data(), 52), -103);
  EXPECT_EQ(LIB(RT31InterPolateByMask)(nullptr, &img.img, g.map.data(), 56, 48, 0, g.grad.data(), 52), -103);
}

// ---- Exclusion zones of the blemish map -------------------------------------------------

// The blemish map of a flat face (no edge, no spot) is clean skin inside the skin mask less
// the exclusion zones, each drawn here from its rule with the (separately tested) drawing
// operators.
TEST(VfsDeblemish, FlatFaceMapIsSkinLessTheExclusionZones) {
  const int32_t W = 640, H = 480, s = 4;
  // Skin mask cells (160 x 120): above 50 inside the cell box [45, 115) x [25, 110).
  std::vector<uint8_t> cells(160 * 120, 0);
  for (int32_t y = 25; y < 110; ++y)
    for (int32_t x = 45; x < 115; ++x) cells[y * 160 + x] = (x + y) % 3 ? 200 : 51;
  ImgMask fm{cells.data(), 160, 160, 120, {0, 0, 160, 120}};
  struct Case {
    const char* what;
    Rect face;
    Point k[16];  // key points in image pixels
  };
  const Case cases[] = {
      {"zoom 1",
       {200, 120, 440, 400},
       {{250, 200}, {300, 204}, {340, 204}, {390, 200}, {245, 170}, {305, 166}, {335, 166}, {395, 170},
        {280, 330}, {320, 318}, {362, 332}, {320, 346}, {321, 268}, {212, 250}, {430, 256}, {322, 396}}},
      {"zoom 1.47: the grid is smaller than the window",
       {150, 30, 590, 470},
       {{250, 190}, {300, 196}, {340, 196}, {390, 190}, {245, 160}, {305, 156}, {335, 156}, {395, 160},
        {280, 330}, {320, 318}, {362, 332}, {320, 346}, {321, 268}, {200, 250}, {440, 260}, {322, 420}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RT31_OFFSCREEN img{};
    ASSERT_EQ(RT31ImgCreate(nullptr, &img, 0x50000013u, W, H), 0);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) RT31ImgSetPixel(&img, x, y, 0x968080);
    std::vector<Point> keys(c.k, c.k + 16);
    VFS_OUTLINE ko = {keys.data(), 16};
    RT31BlemishMask b{};
    ASSERT_EQ(LIB(RT31CreateBlemishMask)(nullptr, &img, &fm, &c.face, &ko, 1, &b), 0);
    // Window, zoom and grid.
    Rect win;
    LIB(RT31ExtendFaceRect)(&win, &c.face, W, H, s);
    EXPECT_EQ(b.rcWindow.left, win.left);
    EXPECT_EQ(b.rcWindow.top, win.top);
    EXPECT_EQ(b.rcWindow.right, win.right);
    EXPECT_EQ(b.rcWindow.bottom, win.bottom);
    const int32_t fw = c.face.right - c.face.left, fh = c.face.bottom - c.face.top;
    const int32_t zoom = fw >= 301 || fh >= 301 ? static_cast<int32_t>(int64_t{fw} * 65536 / 300) : 65536;
    ASSERT_EQ(b.lZoom, zoom);
    const int32_t ww = win.right - win.left, wh = win.bottom - win.top;
    const int32_t gw = static_cast<int32_t>(int64_t{ww} * 65536 / zoom), gh = static_cast<int32_t>(int64_t{wh} * 65536 / zoom);
    ASSERT_EQ(b.lPitch, gw);
    // Skin of the window at mask scale, then to the grid by nearest sampling.
    const int32_t tw = ww / s, th = wh / s;
    std::vector<uint8_t> T(tw * th), F(gw * gh);
    for (int32_t y = 0; y < th; ++y)
      for (int32_t x = 0; x < tw; ++x) T[y * tw + x] = cells[(win.top / s + y) * 160 + win.left / s + x] > 50 ? 255 : 0;
    LIB(RT31Resize)(T.data(), tw, tw, th, F.data(), gw, gw, gh, 0);
    // Key points on the grid: one factor (grid width / window width) for both axes.
    Point k[16];
    for (int32_t i = 0; i < 16; ++i)
      k[i] = {static_cast<int32_t>(int64_t{c.k[i].x - win.left} * gw / ww),
              static_cast<int32_t>(int64_t{c.k[i].y - win.top} * gw / ww)};
    for (int32_t i = 0; i < 16; ++i) {
      EXPECT_EQ(keys[i].x, k[i].x) << i;
      EXPECT_EQ(keys[i].y, k[i].y) << i;
    }
    auto l1 = [](Point a, Point b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); };
    for (int32_t e = 0; e < 2; ++e) {  // eyes: rhombus of the corners and their perpendicular points
      const Point a = k[2 * e], bb = k[2 * e + 1];
      Point P, Q;
      LIB(RT31vPerpendPoint)(a.x, a.y, bb.x, bb.y, &P, &Q, l1(a, bb) / 2);
      const Point poly[4] = {a, P, bb, Q};
      LIB(RT31vFillMultiPolygon)(F.data(), gw, gw, gh, poly, 4, 0);
    }
    for (int32_t e = 0; e < 2; ++e) {  // brows: the ends pushed out by a quarter, half a quarter thick
      const Point p = k[4 + 2 * e], q = k[5 + 2 * e];
      const Point A = {p.x - (q.x - p.x) / 4, p.y - (q.y - p.y) / 4}, B = {q.x + (q.x - p.x) / 4, q.y + (q.y - p.y) / 4};
      const int32_t hy = (B.y - A.y) / 4, hx = (B.x - A.x) / 4;
      const Point poly[4] = {{A.x + hy, A.y - hx}, {B.x + hy, B.y - hx}, {B.x - hy, B.y + hx}, {A.x - hy, A.y + hx}};
      LIB(RT31vFillMultiPolygon)(F.data(), gw, gw, gh, poly, 4, 0);
    }
    LIB(RT31vFillMultiPolygon)(F.data(), gw, gw, gh, k + 8, 4, 0);  // mouth
    const Point P = {(k[8].x - k[10].x) / 3 + k[12].x, (k[8].y - k[10].y) / 3 + k[12].y};
    const Point Q = {(k[10].x - k[8].x) / 3 + k[12].x, (k[10].y - k[8].y) / 3 + k[12].y};
    Point R, S;
    LIB(RT31vPerpendPoint)(P.x, P.y, Q.x, Q.y, &R, &S, l1(P, Q) / 2);
    const Point ell[4] = {P, R, Q, S};
    LIB(RT31vFillEllipse)(F.data(), gw, gw, gh, ell, 0);  // nose tip
    const Point C = {k[15].x - (k[13].y - Q.y) / 8, k[15].y - (Q.x - k[13].x) / 8};
    const Point A = {C.x - (k[13].x - k[14].x) / 2, C.y - (k[13].y - k[14].y) / 2};
    const Point B = {C.x + (k[13].x - k[14].x) / 2, C.y + (k[13].y - k[14].y) / 2};
    for (int32_t y = 0; y < gh; ++y)  // below the chin line
      for (int32_t x = 0; x < gw; ++x)
        if (int64_t{B.y - A.y} * x + int64_t{A.x - B.x} * y > int64_t{A.x} * B.y - int64_t{A.y} * B.x) F[y * gw + x] = 0;
    int32_t zeros = 0, mismatches = 0;
    for (int32_t i = 0; i < gw * gh; ++i) {
      zeros += F[i] == 0;
      if (b.pMap[i] != (F[i] == 0 ? 0 : 255) && mismatches++ < 10)
        ADD_FAILURE() << "grid pixel " << i % gw << "," << i / gw << ": " << int{b.pMap[i]};
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(zeros, gw * gh / 4);
    LIB(RT31ReleaseBlemishMask)(nullptr, &b);
    EXPECT_EQ(b.pMap, nullptr);
    RT31ImgRelease(nullptr, &img);
  }
}

// The eye zones' perpendicular points must lie on the grid: an eye 40 pixels long (L1) has them 10
// pixels off its middle, so an eye on grid row 9 or on row height - 10 (or, upright, on column 9 or
// width - 10) reaches exactly one pixel past the grid (-701), and one pixel further in keeps both on
// it. Zoom 1: grid pixels are window pixels.
TEST(VfsDeblemish, EyeZoneCornersMustLieOnTheGrid) {
  const int32_t W = 640, H = 480, s = 4;
  std::vector<uint8_t> cells(160 * 120, 200);
  ImgMask fm{cells.data(), 160, 160, 120, {0, 0, 160, 120}};
  const Rect face = {200, 120, 440, 400};
  const Point base[16] = {{250, 200}, {300, 204}, {340, 204}, {390, 200}, {245, 170}, {305, 166}, {335, 166}, {395, 170},
                          {280, 330}, {320, 318}, {362, 332}, {320, 346}, {321, 268}, {212, 250}, {430, 256}, {322, 396}};
  Rect win;
  LIB(RT31ExtendFaceRect)(&win, &face, W, H, s);
  const int32_t ww = win.right - win.left, wh = win.bottom - win.top;
  RT31_OFFSCREEN img{};
  ASSERT_EQ(RT31ImgCreate(nullptr, &img, 0x50000013u, W, H), 0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) RT31ImgSetPixel(&img, x, y, 0x968080);
  const struct {
    const char* what;
    int32_t eye;     // 0 or 1
    bool upright;    // a vertical segment: its points lie left and right of it
    int32_t x, y;    // the first corner in grid pixels; the second is 40 further along the segment
  } cases[] = {
      {"first eye on row 9", 0, false, 60, 9},
      {"second eye on row height - 10", 1, false, 140, wh - 10},
      {"first eye upright on column 9", 0, true, 9, 60},
      {"second eye upright on column width - 10", 1, true, ww - 10, 60},
  };
  for (const auto& c : cases) {
    for (int32_t in = 0; in < 2; ++in) {
      SCOPED_TRACE(::testing::Message() << c.what << (in ? ", one pixel further in" : ""));
      // One pixel further in: down from the top, up from the bottom, right from the left, left from the right.
      const int32_t sx = c.upright ? (c.x == 9 ? in : -in) : 0, sy = c.upright ? 0 : (c.y == 9 ? in : -in);
      std::vector<Point> keys(base, base + 16);
      const Point a = {win.left + c.x + sx, win.top + c.y + sy};
      keys[2 * c.eye] = a;
      keys[2 * c.eye + 1] = c.upright ? Point{a.x, a.y + 40} : Point{a.x + 40, a.y};
      VFS_OUTLINE ko = {keys.data(), 16};
      RT31BlemishMask b{};
      EXPECT_EQ(LIB(RT31CreateBlemishMask)(nullptr, &img, &fm, &face, &ko, 1, &b), in ? 0 : -701);
      LIB(RT31ReleaseBlemishMask)(nullptr, &b);
    }
  }
  RT31ImgRelease(nullptr, &img);
}

}  // namespace
