// Seamless clone and its solver, through the shared library: the line solve
// against a double-precision solve of the same (-1, 2, -1) system, long runs,
// the two-level record, and the clone's regions, modes, refusals and in-place
// use; the whole clone against a double-precision five-point Poisson solve.
#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "clone_solver.h"
#include "retouch_lib.h"
#include "vsmc_clone.h"

namespace {

// An 8-bit view over a vector with a margin of one sample around w x h.
struct View {
  int32_t w, h;
  std::vector<uint8_t> px;
  RT31Block b{};
  View(int32_t width, int32_t height, uint8_t fill) : w(width), h(height), px((width + 2) * (height + 2), fill) {
    b.pData = px.data(), b.u32Format = 0x10, b.lWidth = w + 2, b.lHeight = h + 2, b.lPitch = w + 2;
  }
  uint8_t& at(int32_t x, int32_t y) { return px[(y + 1) * (w + 2) + x + 1]; }  // mask coordinates
};

struct Mask {
  std::vector<uint8_t> px;
  ImgMask m{};
  Mask(int32_t w, int32_t h, uint8_t fill) : px(w * h, fill) { m = {px.data(), w, w, h, {0, 0, w, h}}; }
  uint8_t& at(int32_t x, int32_t y) { return px[y * m.lPitch + x]; }
};

// u of -u[k-1] + 2 u[k] - u[k+1] = d[k], u[-1] = u[n] = 0, in double (tridiagonal elimination).
std::vector<double> SolveLine(const std::vector<double>& d) {
  const size_t n = d.size();
  std::vector<double> c(n), e(n), u(n);
  c[0] = -0.5, e[0] = d[0] / 2;
  for (size_t k = 1; k < n; ++k) {
    const double m = 2 + c[k - 1];
    c[k] = -1 / m, e[k] = (d[k] + e[k - 1]) / m;
  }
  u[n - 1] = e[n - 1];
  for (size_t k = n - 1; k-- > 0;) u[k] = e[k] - c[k] * u[k + 1];
  return u;
}

TEST(VsmcSolver, LineSolvesOfShortAndLongRuns) {
  // One unknown between known values: (a + b + 1) / 2 along each direction, then their rounded mean.
  View v(1, 1, 0);
  v.px = {0, 100, 0, 10, 55, 21, 0, 200, 0};
  Mask one(1, 1, 128);
  ASSERT_EQ(LIB(RT31Thomas)(nullptr, &v.b, &one.m, &v.b), 0);
  EXPECT_EQ(v.at(0, 0), ((100 + 200 + 1) / 2 + 1 + (10 + 21 + 1) / 2) >> 1);
  // A run whose template samples all equal g and whose ends equal e gives e everywhere.
  View flat(5, 1, 40);
  for (int x = 0; x < 5; ++x) flat.at(x, 0) = 77;
  Mask row(5, 1, 128);
  ASSERT_EQ(LIB(RT31Thomas)(nullptr, &flat.b, &row.m, &flat.b), 0);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(flat.at(x, 0), 40) << x;
  // Column runs alone (no row runs): each sample is the Q11 solution of its run,
  // within one step of the double-precision solve. 3000 samples overflow 32-bit sums.
  for (int32_t n : {2, 7, 64, 3000}) {
    View col(1, n, 0);
    std::mt19937 rng(n);
    for (int y = 0; y < n; ++y) col.at(0, y) = static_cast<uint8_t>(60 + 100.0 * y / n + rng() % 9);
    col.px[0 * 3 + 1] = 30, col.px[(n + 1) * 3 + 1] = 220;  // the known ends
    Mask cm(1, n, 128);
    RT31MskAnalyse cols{}, rows{};
    ASSERT_EQ(LIB(RT31CreateMskAnalyse)(nullptr, &cols, LIB(RT31ColSectNum)(&cm.m)), 0);
    LIB(RT31AnalyseMsk_Col)(&cm.m, &cols);
    ASSERT_EQ(cols.lCount, 1);
    std::vector<int16_t> rhs(n);
    LIB(RT31SetDirection_Col)(&col.b, &cols, 128, rhs.data());
    std::vector<double> d(rhs.begin(), rhs.end());
    const std::vector<double> u = SolveLine(d);
    ASSERT_EQ(LIB(RT31Thomas_I)(nullptr, &col.b, &rows, nullptr, &cols, rhs.data()), 0);
    int worst = 0;
    for (int y = 0; y < n; ++y) worst = std::max(worst, abs(col.at(0, y) - static_cast<int>(lround(std::clamp(u[y], 0.0, 255.0)))));
    EXPECT_LE(worst, 1) << n;
    LIB(RT31ReleaseMskAnalyse)(nullptr, &cols);
  }
}

TEST(VsmcSolver, TwoLevelRecordsAndCells) {
  Mask m(40, 40, 128);
  RT31SampleCloneMsk rec;
  ASSERT_EQ(LIB(RT31CreateSampleCloneMsk)(nullptr, &rec, &m.m, 1, 1), 0);
  EXPECT_EQ(rec.mskCell.pData, nullptr);  // one level
  LIB(RT31ReleaseSampleCloneMsk)(nullptr, &rec);
  // kx 1, ky 2: two levels; cells whose closed square touches a known pixel are not spread.
  m.at(9, 9) = 0;
  ASSERT_EQ(LIB(RT31CreateSampleCloneMsk)(nullptr, &rec, &m.m, 1, 2), 0);
  ASSERT_NE(rec.mskCell.pData, nullptr);
  EXPECT_EQ(rec.mskCoarse.lWidth, 40);
  EXPECT_EQ(rec.mskCoarse.lHeight, 20);
  auto cell = [&](int x, int y) { return rec.mskCell.pData[y * rec.mskCell.lPitch + x]; };
  auto ring = [&](int x, int y) { return rec.mskRing.pData[y * rec.mskRing.lPitch + x]; };
  EXPECT_EQ(cell(20, 10), 128);
  EXPECT_EQ(ring(20, 20), 0);
  EXPECT_EQ(cell(9, 4), 0);  // rows 8..10, columns 9..10 hold the known pixel
  EXPECT_EQ(cell(8, 4), 0);
  EXPECT_EQ(ring(8, 8), 128);
  EXPECT_EQ(cell(39, 10), 0);  // the last column's cells have no next column
  LIB(RT31ReleaseSampleCloneMsk)(nullptr, &rec);
  // No unknown pixel: nothing to solve.
  Mask none(8, 8, 255);
  EXPECT_EQ(LIB(RT31CreateSampleCloneMsk)(nullptr, &rec, &none.m, 1, 1), -1201);
  LIB(RT31ReleaseSampleCloneMsk)(nullptr, &rec);
}

// Gray images (clone code 1) over vectors.
struct Gray {
  int32_t w, h;
  std::vector<uint8_t> px;
  RT31_OFFSCREEN img{};
  Gray(int32_t width, int32_t height, uint8_t fill) : w(width), h(height), px(width * height, fill) {
    img.lWidth = w, img.lHeight = h, img.u32Format = 1, img.lPitch = w, img.pData = px.data();
  }
  uint8_t& at(int32_t x, int32_t y) { return px[y * w + x]; }
};

struct Clone {
  VsmcEngine* e = nullptr;
  explicit Clone(int32_t mode) { EXPECT_EQ(LIB(VSMC_Create)(nullptr, mode, &e), 0); }
  ~Clone() { LIB(VSMC_Release)(e); }
};

// Channel access of every layout on a 4 x 4 image whose bytes hold their own
// offsets: the byte each pixel's channel is read from, and what a save writes
// there; a chroma byte shared by a pair or a block takes the pair's common value.
// kx = 1 with ky = 2 solves on two levels: the fine input sampled down, solved, spread back
// into the cells whose square is all unknown, then solved at full resolution; kx = ky = 1 is
// the one full-resolution solve.
TEST(VsmcSolver, TwoLevelSolveIsItsFourSteps) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Mask m(20, 20, 128);
    for (int x = 0; x < 20; ++x) m.at(x, 0) = m.at(x, 19) = 0;
    View in(20, 20, 0);
    for (auto& v : in.px) v = static_cast<uint8_t>(rng() % 256);
    auto copy = [&](View& v) { v.px = in.px, v.b.pData = v.px.data(); };
    View two(20, 20, 0), one(20, 20, 0), steps(20, 20, 0);
    copy(two), copy(one), copy(steps);
    ASSERT_EQ(LIB(RT31SampleClone)(nullptr, &two.b, &in.b, &m.m, 1, 2, 1), 0);
    ASSERT_EQ(LIB(RT31SampleClone)(nullptr, &one.b, &in.b, &m.m, 1, 1, 1), 0);
    RT31SampleCloneMsk rec;
    ASSERT_EQ(LIB(RT31CreateSampleCloneMsk)(nullptr, &rec, &m.m, 1, 2), 0);
    View coarse(rec.mskCoarse.lWidth, rec.mskCoarse.lHeight, 0);
    LIB(RT31BlkDownSample)(&in.b, &coarse.b);
    ASSERT_EQ(LIB(RT31CGUsingThomas_I)(nullptr, &coarse.b, &rec.stCoarse, 1, &coarse.b), 0);
    LIB(RT31UpSampleInMask)(&coarse.b, &in.b, &rec.mskCell, &steps.b);
    ASSERT_EQ(LIB(RT31CGUsingThomas_I)(nullptr, &steps.b, &rec.stFine, 1, &steps.b), 0);
    LIB(RT31ReleaseSampleCloneMsk)(nullptr, &rec);
    EXPECT_EQ(two.px, steps.px);
    EXPECT_NE(two.px, one.px);
  }
}

// The coarse view against its sampling rule, also where the coarse size does not divide the fine
// one: with sx = fine / coarse (margins left out), coarse sample 1 + i takes fine sample 1 + i sx
// while i sx <= fine - sx, the margin samples take the fine margins; likewise for rows.
TEST(VsmcSolver, CoarseViewSamplesTheFineViewByItsSteps) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int32_t fw = U(2, 30), fh = U(2, 30), cw = U(1, fw), ch = U(1, fh);
    View fine(fw, fh, 0), coarse(cw, ch, 7);
    for (auto& v : fine.px) v = static_cast<uint8_t>(U(0, 255));
    std::vector<uint8_t> want = coarse.px;
    const int32_t sx = fw / cw, sy = fh / ch;
    auto row = [&](int32_t fy, int32_t cy) {  // view rows, margins included
      uint8_t* d = want.data() + cy * (cw + 2);
      const uint8_t* f = fine.px.data() + fy * (fw + 2);
      d[0] = f[0], d[cw + 1] = f[fw + 1];
      for (int32_t i = 0; i < cw && i * sx <= fw - sx; ++i) d[1 + i] = f[1 + i * sx];
    };
    row(0, 0);
    row(fh + 1, ch + 1);
    for (int32_t j = 0; j < ch && j * sy <= fh - sy; ++j) row(1 + j * sy, 1 + j);
    LIB(RT31BlkDownSample)(&fine.b, &coarse.b);
    EXPECT_EQ(coarse.px, want) << fw << " x " << fh << " to " << cw << " x " << ch;
  }
}

// The spread covers cells j < (fine height - 3) / sy only, whatever the cell mask holds:
// a fine view of 9 rows over a coarse one of 4 (sy = 2) spreads rows 0..7, never row 8.
TEST(VsmcSolver, SpreadStopsBeforeTheLastFineRow) {
  View coarse(8, 4, 200), fine(8, 9, 100), out(8, 9, 7);
  Mask cells(8, 5, 128);
  LIB(RT31UpSampleInMask)(&coarse.b, &fine.b, &cells.m, &out.b);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(out.at(x, y), y < 8 ? 200 : 7) << x << "," << y;
  // A coarse solution of 0 under fine corners of 200: every corner difference is -200, so each pixel
  // drops by 200; the one fine pixel of 0 inside the first cell would go to -200 and stays at 0.
  View c0(4, 4, 0), f200(8, 8, 200), o(8, 8, 7);
  f200.at(1, 1) = 0;
  Mask all(4, 4, 128);
  LIB(RT31UpSampleInMask)(&c0.b, &f200.b, &all.m, &o.b);
  EXPECT_EQ(o.at(1, 1), 0);
  EXPECT_EQ(o.at(0, 0), 0);
  EXPECT_EQ(o.at(3, 2), 0);
}

TEST(VsmcClone, ChannelsLoadAndSaveByLayout) {
  constexpr int kPlane = 64, kPitch = 8, kPacked = 16;
  // Offset (into one buffer: planes at 0, 64 and 128) of channel c of pixel (x, y).
  const struct {
    uint32_t fmt;
    int channels;
  } formats[] = {{0x10000011u, 1}, {0x10000013u, 3}, {0x30000013u, 3}, {0x50000013u, 3},
                 {0x35000013u, 3}, {0x51000013u, 3}, {0x52800013u, 3}, {0x00000013u, 3},
                 {0x00500013u, 3}, {0x20000013u, 3}, {0x21000013u, 3}, {0x24000013u, 3}};
  auto where = [&](uint32_t f, int c, int x, int y) {
    const int pair = 4 * (x / 2);
    switch (f) {
      case 0x10000011u:
      case 0x10000013u: return c * kPlane + y * kPitch + x;
      case 0x30000013u: return c == 0 ? y * kPitch + x : c * kPlane + y * kPitch + x / 2;
      case 0x50000013u: return c == 0 ? y * kPitch + x : c * kPlane + (y / 2) * kPitch + x / 2;
      case 0x35000013u: return c == 0 ? y * kPitch + x : kPlane + y * kPitch + 2 * (x / 2) + c - 1;
      case 0x51000013u:
      case 0x52800013u: return c == 0 ? y * kPitch + x : kPlane + (y / 2) * kPitch + 2 * (x / 2) + c - 1;
      case 0x00000013u:
      case 0x00500013u: return y * kPacked + 3 * x + c;
      case 0x20000013u: return y * kPacked + (c == 0 ? 2 * x : pair + 2 * c - 1);
      case 0x21000013u: return y * kPacked + (c == 0 ? 2 * x + 1 : pair + 2 * (c - 1));
      default: return y * kPacked + (c == 0 ? pair + (x % 2 ? 0 : 2) : pair + (c == 1 ? 3 : 1));  // 0x24000013
    }
  };
  for (const auto& f : formats) {
    for (int c = 0; c < f.channels; ++c) {
      std::vector<uint8_t> buf(192);
      for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i);
      RT31_OFFSCREEN img{};
      img.lWidth = 4, img.lHeight = 4, img.u32Format = f.fmt;
      if (f.fmt & 0x10000000u) {
        for (int k = 0; k < 3; ++k) img.ppu8Plane[k] = buf.data() + k * kPlane, img.pi32Pitch[k] = kPitch;
      } else {
        img.pData = buf.data(), img.lPitch = kPacked;
      }
      std::vector<uint8_t> px(16, 0);
      RT31Block blk{};
      blk.pData = px.data(), blk.u32Format = 0x10, blk.lWidth = 4, blk.lHeight = 4, blk.lPitch = 4;
      ASSERT_EQ(LIB(RT31ImgLoadChannel)(&img, &blk, c), 0) << std::hex << f.fmt << " " << c;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          EXPECT_EQ(px[y * 4 + x], where(f.fmt, c, x, y)) << std::hex << f.fmt << std::dec << " c" << c << " " << x
                                                            << "," << y;
      // Save: the luma of each pixel its own value, a chroma channel one value (its bytes are shared).
      for (int i = 0; i < 16; ++i) px[i] = static_cast<uint8_t>(c == 0 ? 200 + i : 250);
      ASSERT_EQ(LIB(RT31ImgSaveChannel)(&img, &blk, c), 0) << std::hex << f.fmt << " " << c;
      std::vector<int> want(buf.size());
      for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<int>(i);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) want[where(f.fmt, c, x, y)] = c == 0 ? 200 + 4 * y + x : 250;
      for (size_t i = 0; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], want[i]) << std::hex << f.fmt << std::dec << " c" << c << " byte " << i;
    }
  }
  // Refusals: a block of another size, another sample type, a channel past the layout's, a layout without access.
  std::vector<uint8_t> buf(192), px(16);
  RT31_OFFSCREEN img{};
  img.lWidth = 4, img.lHeight = 4, img.u32Format = 0x13, img.pData = buf.data(), img.lPitch = kPacked;
  RT31Block blk{};
  blk.pData = px.data(), blk.u32Format = 0x10, blk.lWidth = 4, blk.lHeight = 3, blk.lPitch = 4;
  EXPECT_EQ(LIB(RT31ImgLoadChannel)(&img, &blk, 0), -102);
  EXPECT_EQ(LIB(RT31ImgSaveChannel)(&img, &blk, 0), -102);
  blk.lHeight = 4, blk.u32Format = 0x20;
  EXPECT_EQ(LIB(RT31ImgLoadChannel)(&img, &blk, 0), -701);
  blk.u32Format = 0x10;
  EXPECT_EQ(LIB(RT31ImgLoadChannel)(&img, &blk, 3), -101);
  EXPECT_EQ(LIB(RT31ImgLoadChannel)(&img, &blk, -1), -101);
  img.u32Format = 0x12;
  EXPECT_EQ(LIB(RT31ImgLoadChannel)(&img, &blk, 0), -101);
  EXPECT_EQ(LIB(RT31ImgLoadChannel)(nullptr, &blk, 0), -2);
  EXPECT_EQ(LIB(RT31ImgSaveChannel)(&img, nullptr, 0), -2);
}

TEST(VsmcClone, VersionRefusalsAndQuietCases) {
  const ModuleVersion* v = LIB(VSMC_GetVersion)();
  EXPECT_STREQ(v->Version, "Dupliva - 2.0.0.4");
  EXPECT_STREQ(v->BuildDate, "08/09/2011");
  EXPECT_EQ(v->lBuild, 4);
  Gray src(64, 48, 90), dst(64, 48, 0), mask(20, 20, 0), tmpl(20, 20, 200);
  for (int i = 0; i < 64 * 48; ++i) src.px[i] = static_cast<uint8_t>(i * 7);
  Clone c(1);
  ASSERT_EQ(LIB(VSMC_SetMskTemplate)(c.e, &mask.img), 0);
  ASSERT_EQ(LIB(VSMC_SetImgTemplate)(c.e, &tmpl.img), 0);
  EXPECT_EQ(LIB(VSMC_SetMskTemplate)(nullptr, &mask.img), -200);
  EXPECT_EQ(LIB(VSMC_Clone)(c.e, nullptr, 0, 0, &dst.img, 0, 0), -200);
  Gray other(64, 40, 0);
  EXPECT_EQ(LIB(VSMC_Clone)(c.e, &src.img, 0, 0, &other.img, 0, 0), -102);
  // An all-0 mask: the destination is the source copy.
  EXPECT_EQ(LIB(VSMC_Clone)(c.e, &src.img, 10, 10, &dst.img, 0, 0), 0);
  EXPECT_EQ(dst.px, src.px);
  // A region of 255 only has no unknown.
  for (int y = 4; y < 10; ++y)
    for (int x = 4; x < 10; ++x) mask.at(x, y) = 255;
  std::fill(dst.px.begin(), dst.px.end(), 0);
  EXPECT_EQ(LIB(VSMC_Clone)(c.e, &src.img, 10, 10, &dst.img, 0, 0), -1201);
  // An image template smaller than the mask template: refused before any write.
  Gray small(10, 20, 0);
  ASSERT_EQ(LIB(VSMC_SetImgTemplate)(c.e, &small.img), 0);
  std::fill(dst.px.begin(), dst.px.end(), 3);
  EXPECT_EQ(LIB(VSMC_Clone)(c.e, &src.img, 10, 10, &dst.img, 0, 0), -102);
  EXPECT_EQ(dst.px, std::vector<uint8_t>(64 * 48, 3));
}

TEST(VsmcClone, ModesLevelsAndPasting) {
  // A 120 x 30 region in mode 1 gets kx = 3, ky = 1; a 50 x 50 one a single level.
  const struct {
    int w, h, kx, ky;
  } sizes[] = {{120, 30, 3, 1}, {50, 50, 1, 1}, {51, 151, 2, 3}};
  for (const auto& t : sizes) {
    Gray src(200, 200, 100), dst(200, 200, 0), mask(t.w + 8, t.h + 8, 0), tmpl(t.w + 8, t.h + 8, 160);
    for (int y = 4; y < 4 + t.h; ++y)
      for (int x = 4; x < 4 + t.w; ++x) mask.at(x, y) = 128;
    Clone c(1);
    LIB(VSMC_SetMskTemplate)(c.e, &mask.img);
    LIB(VSMC_SetImgTemplate)(c.e, &tmpl.img);
    ASSERT_EQ(LIB(VSMC_Clone)(c.e, &src.img, 20, 20, &dst.img, 0, 0), 0) << t.w;
    EXPECT_EQ(c.e->lKx, t.kx) << t.w;
    EXPECT_EQ(c.e->lKy, t.ky) << t.w;
    // A flat template on a flat destination: the clone takes the destination's level.
    for (int y = 0; y < t.h; ++y)
      for (int x = 0; x < t.w; ++x) ASSERT_NEAR(dst.at(24 + x, 24 + y), 100, 1) << t.w << " " << x << "," << y;
  }
  // Mode 2 pastes without blending; values above 192 are pasted and kept in mode 1 too.
  for (int32_t mode : {2, 1}) {
    Gray src(64, 64, 50), dst(64, 64, 0), mask(16, 16, 0), tmpl(16, 16, 0);
    for (int i = 0; i < 256; ++i) tmpl.px[i] = static_cast<uint8_t>(150 + i % 7);
    for (int y = 2; y < 14; ++y)
      for (int x = 2; x < 14; ++x) mask.at(x, y) = x < 6 ? 255 : 128;
    Clone c(mode);
    LIB(VSMC_SetMskTemplate)(c.e, &mask.img);
    LIB(VSMC_SetImgTemplate)(c.e, &tmpl.img);
    ASSERT_EQ(LIB(VSMC_Clone)(c.e, &src.img, 8, 8, &dst.img, 0, 0), 0);
    for (int y = 2; y < 14; ++y) {
      for (int x = 2; x < 14; ++x) {
        if (mode == 2 || x < 6) {
          ASSERT_EQ(dst.at(8 + x, 8 + y), tmpl.at(x, y)) << mode << " " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(dst.at(8, 8), 50);
  }
}

// A boundary width d blends the solved region back toward the destination in a band d
// pixels deep along its rows and columns: inside the band the smooth mask is 255 and the
// solved value stays, outside the region it is 0 and the destination stays; in the band each
// sample lies between the two.
TEST(VsmcClone, BoundaryBandBlendsTheEdgeOfTheRegionOnly) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Gray src(64, 48, 0), mask(30, 24, 0), tmpl(30, 24, 0);
    for (auto& v : src.px) v = static_cast<uint8_t>(60 + rng() % 40);
    for (auto& v : tmpl.px) v = static_cast<uint8_t>(rng() % 256);
    const int32_t x0 = 3, y0 = 2, x1 = 27, y1 = 22;  // the region [3, 27) x [2, 22)
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) mask.at(x, y) = 128;
    for (int32_t d : {2, 3}) {
      SCOPED_TRACE(d);
      Gray plain(64, 48, 0), blended(64, 48, 0);
      for (int32_t width : {0, d}) {
        Clone c(1);
        LIB(VSMC_SetMskTemplate)(c.e, &mask.img);
        LIB(VSMC_SetImgTemplate)(c.e, &tmpl.img);
        ASSERT_EQ(LIB(VSMC_SetBoundary)(c.e, width), 0);
        ASSERT_EQ(LIB(VSMC_Clone)(c.e, &src.img, 10, 12, width ? &blended.img : &plain.img, 0, 0), 0);
      }
      int32_t changed = 0;
      for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
          const int u = x - 10, v = y - 12;
          const bool in = u >= x0 && u < x1 && v >= y0 && v < y1;
          const bool deep = u >= x0 + d && u < x1 - d && v >= y0 + d && v < y1 - d;
          const int o = src.at(x, y), p = plain.at(x, y), b = blended.at(x, y);
          if (!in) {
            ASSERT_EQ(b, o) << x << "," << y;
          } else if (deep) {
            ASSERT_EQ(b, p) << x << "," << y;
          } else {
            ASSERT_GE(b, std::min(o, p)) << x << "," << y;
            ASSERT_LE(b, std::max(o, p)) << x << "," << y;
            changed += b != p;
          }
        }
      }
      EXPECT_GT(changed, 2 * d * (x1 - x0));
    }
  }
}

TEST(VsmcClone, InPlaceAtTheBorderAndOnSubsampledFormats) {
  // The same record as source and destination; a region reaching past the image edge.
  Gray img(40, 30, 80), mask(12, 12, 0), tmpl(12, 12, 140);
  for (int y = 1; y < 11; ++y)
    for (int x = 1; x < 11; ++x) mask.at(x, y) = 128;
  Clone c(0);
  LIB(VSMC_SetMskTemplate)(c.e, &mask.img);
  LIB(VSMC_SetImgTemplate)(c.e, &tmpl.img);
  ASSERT_EQ(LIB(VSMC_Clone)(c.e, &img.img, 10, 10, &img.img, 0, 0), 0);
  EXPECT_NEAR(img.at(15, 15), 80, 1);
  ASSERT_EQ(LIB(VSMC_Clone)(c.e, &img.img, 32, 22, &img.img, 0, 0), 0);  // clipped right and bottom
  EXPECT_NEAR(img.at(38, 28), 80, 1);
  // A region whose rectangle starts on the row or column just past the image has nothing to load:
  // refused, the image unchanged (the region's box starts at the mask's corner, its left and top
  // rounded down to multiples of 4, and its margin is one pixel).
  const std::vector<uint8_t> kept = img.px;
  EXPECT_EQ(LIB(VSMC_Clone)(c.e, &img.img, 10, 31, &img.img, 0, 0), -2);
  EXPECT_EQ(LIB(VSMC_Clone)(c.e, &img.img, 41, 10, &img.img, 0, 0), -2);
  EXPECT_EQ(img.px, kept);
  // NV12 (code 12) at odd x and y: the region lands one column right and one row down.
  const int w = 32, h = 32;
  std::vector<uint8_t> a(w * h * 3 / 2, 60), b;
  RT31_OFFSCREEN nv{};
  nv.lWidth = w, nv.lHeight = h, nv.u32Format = 12;
  nv.ppu8Plane[0] = a.data(), nv.pi32Pitch[0] = w, nv.ppu8Plane[1] = a.data() + w * h, nv.pi32Pitch[1] = w;
  std::vector<uint8_t> tm(8 * 8 * 3 / 2, 200), mk(8 * 8 * 3 / 2, 0);
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) mk[y * 8 + x] = 255;  // pasted and kept: shows where it lands
  mk[2 * 8 + 1] = 128;  // one unknown joined to the kept block
  RT31_OFFSCREEN t = nv, m = nv;
  t.lWidth = m.lWidth = t.lHeight = m.lHeight = 8;
  t.ppu8Plane[0] = tm.data(), t.ppu8Plane[1] = tm.data() + 64, t.pi32Pitch[0] = t.pi32Pitch[1] = 8;
  m.ppu8Plane[0] = mk.data(), m.ppu8Plane[1] = mk.data() + 64, m.pi32Pitch[0] = m.pi32Pitch[1] = 8;
  Clone k(1);
  LIB(VSMC_SetMskTemplate)(k.e, &m);
  LIB(VSMC_SetImgTemplate)(k.e, &t);
  ASSERT_EQ(LIB(VSMC_Clone)(k.e, &nv, 9, 9, &nv, 0, 0), 0);
  EXPECT_EQ(a[(10 + 2) * w + 10 + 2], 200);  // (9 + 2, 9 + 2) moved to (12, 12)
  EXPECT_EQ(a[(10 + 5) * w + 10 + 5], 200);
  EXPECT_EQ(a[(10 + 6) * w + 10 + 6], 60);
}

// Five-point Poisson solve in double with the template's Laplacian as guidance
// and the destination around the unknowns as boundary (Gauss-Seidel with over-relaxation).
std::vector<double> Poisson(const Gray& dst, const Gray& tmpl, const Gray& mask, int ox, int oy) {
  std::vector<double> u(dst.px.begin(), dst.px.end());
  auto unknown = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < mask.w && y < mask.h && mask.px[y * mask.w + x] >= 65 && mask.px[y * mask.w + x] <= 192;
  };
  for (int y = 0; y < mask.h; ++y)
    for (int x = 0; x < mask.w; ++x)
      if (unknown(x, y)) u[(oy + y) * dst.w + ox + x] = tmpl.px[y * tmpl.w + x];
  for (int it = 0; it < 3000; ++it) {
    for (int y = 0; y < mask.h; ++y) {
      for (int x = 0; x < mask.w; ++x) {
        if (!unknown(x, y)) continue;
        const double t = tmpl.px[y * tmpl.w + x];
        double sum = 0;
        const int nb[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& q : nb) {
          const int qx = x + q[0], qy = y + q[1];
          sum += u[(oy + qy) * dst.w + ox + qx] + (t - tmpl.px[qy * tmpl.w + qx]);
        }
        double& p = u[(oy + y) * dst.w + ox + x];
        p += 1.8 * (sum / 4 - p);
      }
    }
  }
  return u;
}

// A flat template over a destination ramp (a harmonic boundary): the row and
// column solutions are both the ramp, so the clone meets the five-point solve.
// A template with detail: the mean of row and column solutions is not the 2-D
// solution. First run: flat template mean |ours - five-point solve| 0.50, largest
// 1.0 (bound 1, 2); detailed template mean 7.63, largest 18.1 over the 30 x 30
// region (bound 9, 24).
TEST(VsmcClone, AgainstTheFivePointPoissonSolution) {
  for (int detail = 0; detail <= 1; ++detail) {
    Gray dst(80, 80, 0), mask(40, 40, 0), tmpl(40, 40, 150);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x) dst.at(x, y) = static_cast<uint8_t>(60 + x + y / 2 * 2);
    std::mt19937 rng(4);
    if (detail) {
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) tmpl.at(x, y) = static_cast<uint8_t>(140 + 30 * sin(x / 4.0) * cos(y / 5.0) + rng() % 5);
    }
    for (int y = 5; y < 35; ++y)
      for (int x = 5; x < 35; ++x) mask.at(x, y) = 128;
    const std::vector<double> ref = Poisson(dst, tmpl, mask, 20, 20);
    Clone c(0);
    LIB(VSMC_SetMskTemplate)(c.e, &mask.img);
    LIB(VSMC_SetImgTemplate)(c.e, &tmpl.img);
    ASSERT_EQ(LIB(VSMC_Clone)(c.e, &dst.img, 20, 20, &dst.img, 0, 0), 0);
    double sum = 0, worst = 0;
    for (int y = 5; y < 35; ++y) {
      for (int x = 5; x < 35; ++x) {
        const double d = fabs(dst.at(20 + x, 20 + y) - ref[(20 + y) * 80 + 20 + x]);
        sum += d, worst = std::max(worst, d);
      }
    }
    printf("clone vs five-point solve (%s template): mean %.2f, largest %.1f\n", detail ? "detailed" : "flat",
           sum / 900, worst);
    EXPECT_LT(sum / 900, detail ? 9.0 : 1.0);
    EXPECT_LT(worst, detail ? 24.0 : 2.0);
  }
}

}  // namespace
