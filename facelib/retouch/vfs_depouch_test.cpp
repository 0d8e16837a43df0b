// Under-eye bag removal through the shared library: the copy into a separate
// destination, the quiet cases, the helpers (blob removal, fade, warp) and a
// rendered face whose skin below the eyes alone changes and gets brighter.
#include "vfs_depouch.h"

#include <math.h>

#include <random>
#include <sstream>
#include <string>
#include <utility>

#include "fmask_regions.h"
#include "rt31_image.h"
#include "rt31_mask.h"
#include "rt31_pyr_transfer.h"
#include "rt31_pyramid.h"
#include "rt31_types.h"
#include "vfs_test_support.h"

namespace {

using vfstest::Engine;

TEST(VfsDepouch, HelpersRemoveFadeAndWarp) {
  // 8-connected blobs: 4 pixels go, 5 stay.
  std::vector<uint8_t> px(12 * 6, 0);
  for (int i = 0; i < 4; ++i) px[1 * 12 + 1 + i] = 255;
  for (int i = 0; i < 5; ++i) px[(1 + i) * 12 + 7 + i % 2] = 255;
  ImgMask m{px.data(), 12, 12, 6, {0, 0, 12, 6}};
  ASSERT_EQ(LIB(_RemoveSmallBlobs_U8)(nullptr, &m), 0);
  EXPECT_EQ(px[1 * 12 + 1], 0);
  EXPECT_EQ(px[1 * 12 + 7], 128);
  // Fade at level 75 (k 192): v -40 under weight 255 -> ((((-10240 + 128) + 10200) >> 8) * 192 + 128 - 2560) >> 8.
  int8_t band[2] = {-40, 30};
  std::vector<uint8_t> w(2, 255), sel = {255, 0};
  ImgMask wm{w.data(), 2, 2, 1, {0, 0, 2, 1}}, sm{sel.data(), 2, 2, 1, {0, 0, 2, 1}};
  LIB(_FadeDetail_S8)(reinterpret_cast<uint8_t*>(band), 2, 75, &wm, &sm);
  EXPECT_EQ(band[0], (((((256 * -40 + 128) - (-40 * 255)) >> 8) * 192) + 128 + -40 * 64) >> 8);
  EXPECT_EQ(band[1], 30);
  // A warp by a pure shift of (3, 2) keeps the larger value.
  std::vector<uint8_t> a(10 * 10, 0), b(10 * 10, 7);
  a[4 * 10 + 4] = 200;
  ImgMask am{a.data(), 10, 10, 10, {0, 0, 10, 10}}, bm{b.data(), 10, 10, 10, {0, 0, 10, 10}};
  const Point sp[3] = {{0, 0}, {5, 0}, {0, 5}}, dp[3] = {{3, 2}, {8, 2}, {3, 7}};
  LIB(_SetMaskByThreePts_Arm)(&am, sp, dp, &bm);
  EXPECT_EQ(b[6 * 10 + 7], 200);
  EXPECT_EQ(b[0], 7);
  // Collinear destination points leave the destination as it was.
  const Point line[3] = {{0, 0}, {1, 1}, {2, 2}};
  std::vector<uint8_t> c(b);
  LIB(_SetMaskByThreePts_Arm)(&am, sp, line, &bm);
  EXPECT_EQ(b, c);
}

// The pouch rectangle: the kite's box and a = the mean of S1's three distances
// around S1, widened by the margin onto multiples of 16 and kept in the image.
TEST(VfsDepouch, PouchRectangleOfTheKite) {
  const struct {
    Point kite[4];  // Q0, S1, Q1, S2
    int32_t w, h, margin;
    Rect out;
  } cases[] = {
      // Distances 27, 31, 32: a = 30. S1.x - a = 111 - 2 -> 96 (Q0.x alone would give 112); the y box
      // 120 - 2 -> 112 and 182 + 17 -> 192; the right 171 + 17 -> 176.
      {{{115, 140}, {141, 150}, {171, 140}, {141, 182}}, 400, 300, 2, {96, 112, 176, 192}},
      // Near the image's far corner: distances 22, 19, 18 (a = 19); right 99 + 16 -> 112 and bottom
      // 89 + 16 -> 96 are cut to the image's 100 x 90.
      {{{60, 60}, {80, 70}, {98, 62}, {80, 88}}, 100, 90, 1, {48, 48, 100, 90}},
      // A kite above and left of the image, all four points at (-31, -31): a = 0, the left and top
      // -31 -> -32 are cut to 0, the right and bottom -31 + 15 = -16 stay -16 (already a multiple of 16).
      {{{-31, -31}, {-31, -31}, {-31, -31}, {-31, -31}}, 100, 90, 0, {0, 0, -16, -16}},
  };
  for (const auto& c : cases) {
    Rect r{};
    LIB(_PouchRect)(&r, c.kite, c.w, c.h, c.margin);
    EXPECT_EQ(r.left, c.out.left) << c.w;
    EXPECT_EQ(r.top, c.out.top) << c.w;
    EXPECT_EQ(r.right, c.out.right) << c.w;
    EXPECT_EQ(r.bottom, c.out.bottom) << c.w;
  }
}

// The list of a fill holds half the rectangle's pixels: a blob larger than that is
// cut into parts, each judged on its own size.
TEST(VfsDepouch, SmallBlobFillIsCutAtHalfTheRectangle) {
  for (int top : {0, 3}) {
    for (int wide : {4, 5}) {
      // The rectangle's two rows start at row `top`: the list is sized by its height, not by its bottom.
      std::vector<uint8_t> px(wide * (top + 2), 255);
      ImgMask m{px.data(), wide, wide, top + 2, {0, top, wide, top + 2}};
      ASSERT_EQ(LIB(_RemoveSmallBlobs_U8)(nullptr, &m), 0);
      // 4 x 2: two parts of 4 (the list holds 4), both removed; 5 x 2: two parts of 5, both kept.
      for (size_t i = top * wide; i < px.size(); ++i) EXPECT_EQ(px[i], wide == 4 ? 0 : 128) << wide << " at " << i;
    }
  }
  // Diagonal neighbours join a blob; pixels outside the rectangle or below 255 are left alone.
  std::vector<uint8_t> px(8 * 6, 0);
  for (int i = 0; i < 5; ++i) px[i * 8 + i] = 255;  // a diagonal of 5: kept
  px[0 * 8 + 6] = 255;                              // a lone pixel: removed
  px[5 * 8 + 7] = 255;                              // outside the rectangle: kept as it is
  px[3 * 8 + 6] = 100;
  ImgMask m{px.data(), 8, 8, 6, {0, 0, 7, 5}};
  ASSERT_EQ(LIB(_RemoveSmallBlobs_U8)(nullptr, &m), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(px[i * 8 + i], 128) << i;
  EXPECT_EQ(px[0 * 8 + 6], 0);
  EXPECT_EQ(px[5 * 8 + 7], 255);
  EXPECT_EQ(px[3 * 8 + 6], 100);
  // A blob of 4 inside with a fifth pixel just right of the rectangle: the fill stays inside, the 4 go.
  {
    std::vector<uint8_t> q(6 * 3, 0);
    for (int x = 1; x < 5; ++x) q[1 * 6 + x] = 255;
    q[1 * 6 + 5] = 255;
    ImgMask qm{q.data(), 6, 6, 3, {0, 0, 5, 3}};
    ASSERT_EQ(LIB(_RemoveSmallBlobs_U8)(nullptr, &qm), 0);
    for (int x = 1; x < 5; ++x) EXPECT_EQ(q[1 * 6 + x], 0) << x;
    EXPECT_EQ(q[1 * 6 + 5], 255);
  }
  // Five pixels joined through an up-left step of the fill: (3, 0), (3, 1), (2, 2), then (1, 1) up-left of
  // (2, 2) and (0, 2) below-left of it.
  std::vector<uint8_t> v(4 * 3, 0);
  for (const auto& q : {std::pair<int, int>{3, 0}, {3, 1}, {2, 2}, {1, 1}, {0, 2}}) v[q.second * 4 + q.first] = 255;
  ImgMask vm{v.data(), 4, 4, 3, {0, 0, 4, 3}};
  ASSERT_EQ(LIB(_RemoveSmallBlobs_U8)(nullptr, &vm), 0);
  for (const auto& q : {std::pair<int, int>{3, 0}, {3, 1}, {2, 2}, {1, 1}, {0, 2}})
    EXPECT_EQ(v[q.second * 4 + q.first], 128) << q.first << "," << q.second;
}

// A warp that halves: the source is sampled bilinearly in 16.16 (fractions of one
// half, floored), only where the whole 2 x 2 neighbourhood lies in the source's
// rectangle, and only inside the destination's rectangle; the larger value stays.
TEST(VfsDepouch, WarpSamplesBilinearlyInsideBothRectangles) {
  std::vector<uint8_t> a(8 * 8), b(16 * 16, 100);
  auto src = [](int x, int y) { return 150 + 10 * x - 15 * y; };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) a[y * 8 + x] = static_cast<uint8_t>(src(x, y));
  ImgMask am{a.data(), 8, 8, 8, {0, 0, 8, 8}}, bm{b.data(), 16, 16, 16, {1, 1, 15, 15}};
  const Point sp[3] = {{0, 0}, {5, 0}, {0, 5}}, dp[3] = {{0, 0}, {10, 0}, {0, 10}};
  LIB(_SetMaskByThreePts_Arm)(&am, sp, dp, &bm);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int ix = x / 2, iy = y / 2;
      int want = 100;
      if (x >= 1 && y >= 1 && x < 15 && y < 15 && ix < 7 && iy < 7) {
        const int64_t fx = (x & 1) * 0x8000, fy = (y & 1) * 0x8000;
        const int64_t u = src(ix, iy) + ((fx * (src(ix + 1, iy) - src(ix, iy))) >> 16);
        const int64_t w = src(ix, iy + 1) + ((fx * (src(ix + 1, iy + 1) - src(ix, iy + 1))) >> 16);
        const int v = static_cast<int>(u + ((fy * (w - u)) >> 16));
        want = v > 100 ? v : 100;
      }
      EXPECT_EQ(b[y * 16 + x], want) << x << "," << y;
    }
  }
}

// The luma pull's curve by the band's mean under the mask: exponent 0.92 below 106,
// 0.88 up to 160, 0.80 above. A flat band at level 100 lands on the curve's value.
TEST(VfsDepouch, LumaCurveFollowsTheBandMean) {
  struct Row {
    uint8_t level;
    double g;
  } rows[] = {{49, 0.92}, {80, 0.92}, {105, 0.92}, {106, 0.88}, {160, 0.88}, {161, 0.80}};
  for (const Row& r : rows) {
    std::vector<uint8_t> px(16 * 16, r.level), ones(16 * 16, 255);
    RT31BlockExt band{{px.data(), RT31_TYPE_U8, 16, 16, 16, 16 * 16}, {0, 0, 0, 0}};
    ImgMask m{ones.data(), 16, 16, 16, {0, 0, 16, 16}};
    ASSERT_EQ(LIB(_RegionFill_U8)(nullptr, &band, 100, &m, 1), 0);
    const int t = static_cast<int>(floor(255.0 * pow(r.level / 255.0, r.g) + 0.5));
    const int want = (128 + 256 * ((256 * r.level + 128 + 255 * (t - r.level)) >> 8)) >> 8;
    EXPECT_EQ(px[5 * 16 + 7], want) << int{r.level};
    // A mask of one pixel: its mean is that pixel's value, and that pixel alone is pulled.
    std::vector<uint8_t> one(16 * 16, r.level), dot(16 * 16, 0);
    dot[9 * 16 + 4] = 255;
    RT31BlockExt b1{{one.data(), RT31_TYPE_U8, 16, 16, 16, 16 * 16}, {0, 0, 0, 0}};
    ImgMask m1{dot.data(), 16, 16, 16, {0, 0, 16, 16}};
    ASSERT_EQ(LIB(_RegionFill_U8)(nullptr, &b1, 100, &m1, 1), 0);
    EXPECT_EQ(one[9 * 16 + 4], want) << int{r.level};
    EXPECT_EQ(one[9 * 16 + 5], r.level) << int{r.level};
  }
}

// The pouch template below a first eye, 120 x 95, as its 255 column ranges per row.
const char kPouchText[] =
    "20: 102-105; 21: 100-109; 22: 24-30, 98-110; 23: 18-32, 95-110; 24: 16-35, 92-110; 25: 15-39, 89-110; "
    "26: 14-42, 85-110; 27: 14-47, 81-110; 28: 14-53, 75-111; 29: 14-111; 30: 13-109; 31: 12-108; 32: 12-107; "
    "33: 12-106; 34: 13-105; 35: 14-104; 36: 14-104; 37: 13-104; 38: 12-104; 39: 13-105, 112-113; "
    "40: 14-106, 110-112; 41: 14-112; 42: 18-112; 43: 19-111; 44: 20-111; 45: 20-108; 46: 21-107; 47: 21-106; "
    "48: 21-105; 49: 21-105; 50: 21-105; 51: 21-106; 52: 21-105; 53: 21-98; 54: 22-97; 55: 22-96; 56: 22-96; "
    "57: 22-96; 58: 27-96; 59: 28-97; 60: 31-98; 61: 32-99; 62: 33-100; 63: 34-97; 64: 34-96; 65: 35-95; "
    "66: 35-94; 67: 35-93; 68: 36-88; 69: 36-48, 52-87; 70: 37-47, 53-86; 71: 38-46, 54-86; 72: 54-76, 84-86; "
    "73: 55-67, 74-75; 74: 56-63; 75: 57-61";

std::vector<uint8_t> PouchTemplate() {
  std::vector<uint8_t> t(120 * 95, 0);
  std::istringstream in(kPouchText);
  std::string row;
  while (std::getline(in, row, ';')) {
    const size_t colon = row.find(':');
    const int y = std::stoi(row.substr(0, colon));
    std::istringstream runs(row.substr(colon + 1));
    std::string run;
    while (std::getline(runs, run, ',')) {
      const size_t dash = run.find('-');
      for (int x = std::stoi(run.substr(0, dash)); x <= std::stoi(run.substr(dash + 1)); ++x) t[y * 120 + x] = 255;
    }
  }
  return t;
}

uint8_t* MaskAt(const ImgMask& m, int x, int y) { return m.pData + y * m.lPitch + x; }

// One luma detail level: the mask resampled at the nearest point, its box on multiples
// of 4, then the dark and the bright details faded where blobs of 5 pixels or more lie.
void RefFadeLevel(RT31BlockExt& band, int32_t level, const ImgMask& M2) {
  const int W = band.block.lWidth - band.ext.left - band.ext.right, H = band.block.lHeight - band.ext.top - band.ext.bottom;
  if (W < 1 || H < 1) return;
  uint8_t* base = static_cast<uint8_t*>(band.block.pData) + band.ext.top * band.block.lPitch + band.ext.left;
  std::vector<uint8_t> a(W * H), b(W * H);
  ImgMask MA{a.data(), W, W, H, {0, 0, W, H}}, MB{b.data(), W, W, H, {0, 0, W, H}};
  const int64_t fx = (int64_t{M2.lWidth} << 16) / W, fy = (int64_t{M2.lHeight} << 16) / H;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) a[y * W + x] = *MaskAt(M2, static_cast<int>((x * fx) >> 16), static_cast<int>((y * fy) >> 16));
  RT31MaskRange(&MA);
  Rect r = MA.rcMask;
  r = {r.left / 4 * 4, r.top / 4 * 4, std::min((r.right + 3) / 4 * 4, W), std::min((r.bottom + 3) / 4 * 4, H)};
  if (r.right <= r.left || r.bottom <= r.top) return;
  MA.rcMask = r;
  for (int pass = 0; pass < 2; ++pass) {
    std::fill(b.begin(), b.end(), 0);
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const int v = static_cast<int8_t>(base[y * band.block.lPitch + x]);
        if (a[y * W + x] && (pass == 0 ? v <= -2 : v >= 3)) b[y * W + x] = 255;
      }
    MB.rcMask = r;
    ASSERT_EQ(LIB(_RemoveSmallBlobs_U8)(nullptr, &MB), 0);
    LIB(_FadeDetail_S8)(base, band.block.lPitch, level, &MA, &MB);
  }
}

// One eye by its rules: levels by the rectangle's area, the kite on the top level, the
// two template halves warped, the low-pass pull on every channel's top and the luma
// detail fades, then the rebuild.
void RefWipePouch(RT31_OFFSCREEN* img, int32_t level, const Rect& rc, const Point* kite, bool first) {
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  const int n = ((w + 4) / 8) * ((h + 4) / 8);
  const int L = n < 576 ? 3 : n < 2304 ? 4 : 5, L2 = n >= 2304 ? 4 : 3, s = L - 1, half = 1 << (L - 2);
  Point K[4];
  for (int i = 0; i < 4; ++i) K[i] = {(kite[i].x - rc.left + half) >> s, (kite[i].y - rc.top + half) >> s};
  const int mw = (w + half) >> s, mh = (h + half) >> s;
  std::vector<uint8_t> pouch(mw * mh, 0), t(120 * 95), m2(mw * mh);
  ImgMask P{pouch.data(), mw, mw, mh, {0, 0, mw, mh}}, T{t.data(), 120, 120, 95, {0, 0, 120, 95}};
  const std::vector<uint8_t> tmpl = PouchTemplate();
  const Point d013[3] = {K[0], K[1], K[3]}, d123[3] = {K[1], K[2], K[3]};
  for (int halfno = 0; halfno < 2; ++halfno) {
    for (int y = 0; y < 95; ++y) {
      for (int x = 0; x < 120; ++x) {
        bool cleared;
        if (first) cleared = halfno == 0 ? 51 * x + y > 3089 : 51 * x + y < 3089;
        else cleared = halfno == 0 ? 51 * (x - 59) - (y - 29) > 0 : (y - 80) - 51 * (x - 60) > 0;
        t[y * 120 + x] = cleared ? 0 : tmpl[y * 120 + (first ? x : 119 - x)];
      }
    }
    const Point f013[3] = {{0, 5}, {60, 29}, {59, 80}}, f123[3] = {{60, 29}, {119, 11}, {59, 80}};
    const Point s013[3] = {{0, 11}, {59, 29}, {60, 80}}, s123[3] = {{59, 29}, {119, 5}, {60, 80}};
    LIB(_SetMaskByThreePts_Arm)(&T, halfno == 0 ? (first ? f013 : s013) : (first ? f123 : s123), halfno == 0 ? d013 : d123, &P);
  }
  RT31_OFFSCREEN part = *img;
  ASSERT_EQ(RT31ImgOffset(&part, rc.left, rc.top), 0);
  part.lWidth = w, part.lHeight = h;
  RT31ImgBlockPyramid pyr = {};
  const RT31Size size = {w, h};
  const Rect none = {0, 0, 0, 0};
  ASSERT_EQ(RT31IPB_Create(nullptr, &pyr, part.u32Format, w, h, &size, &none, &none, L, L2, 1), 0);
  RT31IPB_SetPosEx(&pyr, 0, 0, w, h, w, h);
  RT31IPB_UpdateBlock(&pyr, &part, 1);
  ASSERT_EQ(RT31IPB_Analysis(nullptr, &pyr), 0);
  for (int c = 0; c < 3; ++c) {
    RT31BlockPyramid& p = pyr.pPyramids[c];
    const int nc = p.lLevels;
    ASSERT_EQ(nc, c == 0 ? L : L2);
    for (int l = nc - 1; l >= 0; --l) {
      const bool top = l == nc - 1;
      const bool fade = c == 0 && (L == 5 ? l == 2 || l == 3 : l >= 1 && l <= L - 2);
      if (!top && !fade) continue;
      m2 = pouch;
      ImgMask M2{m2.data(), mw, mw, mh, {0, 0, mw, mh}};
      if (top || nc > 3) {
        ASSERT_EQ(RT31SmoothMask(nullptr, &M2, &M2, top ? std::min(std::max((mw + mh) / 12, 2), 10) : 4), 0);
      }
      if (top) {
        ASSERT_EQ(LIB(_RegionFill_U8)(nullptr, &p.pGaussian[l].blk, level, &M2, c == 0), 0);
      } else {
        RefFadeLevel(p.pLaplacian[l].blk, level, M2);
      }
    }
  }
  for (int c = 0; c < 3; ++c) ASSERT_EQ(RT31PB_Synthesis(nullptr, &pyr.pPyramids[c]), 0);
  RT31IPB_UpdateBlock(&pyr, &part, 0);
  RT31IPB_Release(nullptr, &pyr);
}

// One eye against its rules, byte for byte on all three planes: on the pyramid's three
// sizes, both eyes, and kites that map the template's anchors onto the top level one to
// one (every template pixel lands on a mask pixel) or onto a skewed real eye.
TEST(VfsDepouch, OneEyeEqualsItsRulesOnNoisyPlanes) {
  struct Case {
    int W, H;
    Rect rc;
    Point kite[4];
    int first, level;
  } cases[] = {
      // 1920 x 1520: five luma levels, the mask 120 x 95 with the anchors at their own places.
      {1920, 1520, {0, 0, 1920, 1520}, {{0, 80}, {960, 464}, {1904, 176}, {944, 1280}}, 1, 75},
      {1920, 1520, {0, 0, 1920, 1520}, {{0, 176}, {944, 464}, {1904, 80}, {960, 1280}}, 0, 100},
      // Four levels (576 <= n < 2304) and three, the rectangle inside a larger image.
      {400, 300, {32, 16, 352, 256}, {{60, 70}, {190, 110}, {330, 60}, {185, 230}}, 1, 75},
      {400, 300, {48, 32, 208, 160}, {{60, 50}, {130, 80}, {200, 55}, {128, 150}}, 0, 60},
      // The smallest rectangle the eye is worked in: eight rows.
      {400, 300, {48, 32, 112, 40}, {{50, 33}, {80, 35}, {110, 33}, {80, 39}}, 1, 75},
  };
  for (uint32_t seed = 1; seed <= 3; ++seed)
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed * 7919 + c.W * 7 + c.rc.left + c.first);
    std::uniform_int_distribution<int> noise(-24, 24);
    std::vector<uint8_t> planes[2];
    planes[0].resize(static_cast<size_t>(3) * c.W * c.H);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < c.H; ++y)
        for (int x = 0; x < c.W; ++x) {
          const int base = p == 0 ? 70 + (110 * x) / c.W + (40 * y) / c.H : 128 + (p == 1 ? 10 : -12) * ((x / 37 + y / 29) % 3 - 1);
          planes[0][(p * c.H + y) * c.W + x] = static_cast<uint8_t>(std::min(std::max(base + noise(rng), 0), 255));
        }
    planes[1] = planes[0];
    const std::vector<uint8_t> orig = planes[0];
    RT31_OFFSCREEN img[2] = {};
    for (int k = 0; k < 2; ++k) {
      img[k].lWidth = c.W, img[k].lHeight = c.H, img[k].u32Format = RT31_FMT_YUV444PLANAR;
      for (int p = 0; p < 3; ++p) img[k].ppu8Plane[p] = planes[k].data() + p * c.W * c.H, img[k].pi32Pitch[p] = c.W;
    }
    ASSERT_EQ(LIB(_WipePouch)(nullptr, &img[0], c.level, &c.rc, c.kite, c.first), 0) << c.W;
    RefWipePouch(&img[1], c.level, c.rc, c.kite, c.first != 0);
    EXPECT_NE(planes[0], orig) << c.W;
    size_t diff = 0, at = 0;
    for (size_t i = 0; i < planes[0].size(); ++i)
      if (planes[0][i] != planes[1][i] && diff++ == 0) at = i;
    EXPECT_EQ(diff, 0u) << c.W << "x" << c.H << " first " << c.first << " at plane " << at / (c.W * c.H) << " pixel "
                        << at % c.W << "," << (at / c.W) % c.H;
  }
}

// One face through the entry against its rules: the corners taken by the outline's
// point count, each eye's kite and rectangle, and the eye by the rules above.
TEST(VfsDepouch, EntryEqualsItsRulesForEveryOutlineKind) {
  for (const uint32_t format : {synthface::kNv21, synthface::kYuyv}) {
    for (const int count : {95, 16, 24}) {
      vfstest::Face f(400, 320, format, 200);
      const Point* p = f.outline.data();
      // The eye corners at the places the point count names; the other points stay where they were.
      std::vector<Point> pts(p, p + 95);
      const int at[3][4] = {{39, 45, 51, 57}, {0, 3, 4, 7}, {0, 6, 12, 18}};
      const int* idx = at[count == 95 ? 0 : count == 16 ? 1 : 2];
      if (count != 95) {
        pts.assign(count, Point{f.rect.left + 3, f.rect.bottom - 3});
        const Point eyes[4] = {p[39], p[45], p[51], p[57]};
        for (int k = 0; k < 4; ++k) pts[idx[k]] = eyes[k];
      }
      VFS_OUTLINE o = {pts.data(), count};
      VFS_FACEINFO info = f.info;
      info.pFaceOutline = &o;
      Engine en(0x400000);
      ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &info), 0);
      ASSERT_EQ(LIB(VFS_SetDepouchLevel)(en.e, 75), 0);
      vfstest::Frame dst = f.frame, want = f.frame;
      std::fill(dst.bytes.begin(), dst.bytes.end(), 3);
      ASSERT_EQ(LIB(VFS_DePouch)(en.e, &f.frame.img, &dst.img, 0, 0), 0) << count;
      RT31_OFFSCREEN in{};
      LIB(VFS_TransToInteriorImgFmt)(&in, &want.img);
      ASSERT_EQ(RT31ImgChunky2Plannar(&in), 0);
      for (int eye = 0; eye < 2; ++eye) {
        const int x0 = pts[idx[2 * eye]].x, y0 = pts[idx[2 * eye]].y, x1 = pts[idx[2 * eye + 1]].x, y1 = pts[idx[2 * eye + 1]].y;
        const float d = static_cast<float>(sqrt(double(x0 - x1) * (x0 - x1) + double(y0 - y1) * (y0 - y1)));
        const double Mx = (x0 + x1 + 1) / 2, My = (y0 + y1 + 1) / 2, ex = x1 - x0, ey = y1 - y0, L = sqrt(ex * ex + ey * ey);
        const Point kite[4] = {
            {(100 * x0 - 20 * x1) / 80, (100 * y0 - 20 * y1) / 80},
            {static_cast<int>(Mx - 0.3 * d * ey / L + 0.5), static_cast<int>(My + 0.3 * d * ex / L + 0.5)},
            {(100 * x1 - 26 * x0) / 74, (100 * y1 - 26 * y0) / 74},
            {static_cast<int>(Mx - 0.9 * d * ey / L + 0.5), static_cast<int>(My + 0.9 * d * ex / L + 0.5)}};
        Rect rc{};
        LIB(_PouchRect)(&rc, kite, in.lWidth, in.lHeight, static_cast<int>(d) / 16);
        RefWipePouch(&in, 75, rc, kite, eye == 0);
      }
      EXPECT_NE(want.bytes, f.frame.bytes) << count;
      EXPECT_EQ(dst.bytes, want.bytes) << "format " << format << " points " << count;
    }
  }
}

TEST(VfsDepouch, CopiesAndQuietCases) {
  vfstest::Face f(640, 480, synthface::kNv21, 220);
  Engine en(0x100000);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
  vfstest::Frame dst = f.frame;
  std::fill(dst.bytes.begin(), dst.bytes.end(), 9);
  // Level 0: the destination is the source copy.
  ASSERT_EQ(LIB(VFS_SetDepouchLevel)(en.e, 0), 0);
  ASSERT_EQ(LIB(VFS_DePouch)(en.e, &f.frame.img, &dst.img, 0, 0), 0);
  EXPECT_EQ(dst.bytes, f.frame.bytes);
  // An unsupported outline: -1302, and the destination still receives the copy.
  VFS_OUTLINE o20 = {f.outline.data(), 20};
  VFS_FACEINFO t = f.info;
  t.pFaceOutline = &o20;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &t), 0);
  ASSERT_EQ(LIB(VFS_SetDepouchLevel)(en.e, 75), 0);
  std::fill(dst.bytes.begin(), dst.bytes.end(), 9);
  EXPECT_EQ(LIB(VFS_DePouch)(en.e, &f.frame.img, &dst.img, 0, 0), -1302);
  EXPECT_EQ(dst.bytes, f.frame.bytes);
  // Eye corners outside the face rectangle: the face is left as it is.
  Rect small = {f.rect.left, f.rect.bottom - 40, f.rect.right, f.rect.bottom};
  VFS_FACEINFO s = f.info;
  s.prcFace = &small;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &s), 0);
  const std::vector<uint8_t> orig = f.frame.bytes;
  EXPECT_EQ(LIB(VFS_DePouch)(en.e, &f.frame.img, &f.frame.img, 0, 0), 0);
  EXPECT_EQ(f.frame.bytes, orig);
  // A face rectangle that is exactly the box of the four eye corners holds them (its edges count as
  // inside): the eyes are worked as with the whole face's rectangle; one pixel less on any side, and the
  // face is left as it is.
  {
    ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
    vfstest::Frame whole = f.frame;
    ASSERT_EQ(LIB(VFS_DePouch)(en.e, &f.frame.img, &whole.img, 0, 0), 0);
    ASSERT_NE(whole.bytes, orig);
    const Point* p = f.outline.data();
    Rect box = {p[39].x, p[39].y, p[39].x, p[39].y};
    for (int k : {45, 51, 57})
      box = {std::min(box.left, p[k].x), std::min(box.top, p[k].y), std::max(box.right, p[k].x), std::max(box.bottom, p[k].y)};
    for (int side = -1; side < 4; ++side) {
      Rect r = box;
      if (side == 0) ++r.left;
      if (side == 1) ++r.top;
      if (side == 2) --r.right;
      if (side == 3) --r.bottom;
      VFS_FACEINFO b = f.info;
      b.prcFace = &r;
      ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &b), 0);
      vfstest::Frame out = f.frame;
      ASSERT_EQ(LIB(VFS_DePouch)(en.e, &f.frame.img, &out.img, 0, 0), 0);
      EXPECT_EQ(out.bytes, side < 0 ? whole.bytes : orig) << "side " << side;
    }
  }
  // Both corners of each eye at one point: the kites degenerate and nothing changes.
  synthface::Outline95 same = f.outline;
  same[45] = same[39], same[57] = same[51];
  VFS_OUTLINE os = {same.data(), 95};
  VFS_FACEINFO d = f.info;
  d.pFaceOutline = &os;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &d), 0);
  EXPECT_EQ(LIB(VFS_DePouch)(en.e, &f.frame.img, &f.frame.img, 0, 0), 0);
  EXPECT_EQ(LIB(VFS_DePouch)(nullptr, &f.frame.img, &f.frame.img, 0, 0), -2);
  EXPECT_STREQ(LIB(VFS_GetDepouchVersion)()->Version, "Velmora_Depouch_3.1.0.1");
  EXPECT_STREQ(LIB(VFS_GetDepouchVersion)()->BuildDate, "09/11/2014");
}

TEST(VfsDepouch, RenderedFaceBrightensBelowTheEyesOnly) {
  vfstest::Face f(640, 480, synthface::kNv21, 240);
  // A darker band below both eyes.
  const Point* p = f.outline.data();
  const int32_t band0 = std::max(p[39].y, p[51].y) + 8, band1 = band0 + 14;
  for (int32_t y = band0; y < band1; ++y)
    for (int32_t x = p[39].x; x <= p[57].x; ++x) *f.frame.Y(x, y) = static_cast<uint8_t>(*f.frame.Y(x, y) - 25);
  Engine en(0x100000);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
  ASSERT_EQ(LIB(VFS_SetDepouchLevel)(en.e, 75), 0);
  vfstest::Frame before = f.frame;
  ASSERT_EQ(LIB(VFS_DePouch)(en.e, &f.frame.img, &f.frame.img, 0, 0), 0);
  double m0 = 0, m1 = 0;
  int64_t n = 0, changed = 0;
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      const bool near = y >= p[39].y - 10 && y < f.rect.bottom && x >= f.rect.left && x < f.rect.right;
      if (!near) {
        ASSERT_EQ(*f.frame.Y(x, y), *before.Y(x, y)) << x << "," << y;
      }
      changed += *f.frame.Y(x, y) != *before.Y(x, y);
    }
  }
  for (int32_t y = band0; y < band1; ++y)
    for (int32_t x = p[39].x + 4; x <= p[45].x - 4; ++x) m0 += *before.Y(x, y), m1 += *f.frame.Y(x, y), ++n;
  printf("band below the first eye: mean Y %.1f -> %.1f (%lld pixels changed)\n", m0 / n, m1 / n,
         static_cast<long long>(changed));
  EXPECT_GT(changed, 100);
  EXPECT_GT(m1, m0);
}

}  // namespace
