#include "rt31_nlfilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// An edge-extended 8-bit block with margins m on every side, filled by fn(x, y)
// in valid-part coordinates (margins included).
struct TestBlock {
  RT31BlockExt b = {};
  TestBlock(uint32_t format, int w, int h, int m) {
    const Rect e = {m, m, m, m};
    EXPECT_EQ(RT31BE_Init_Ex(nullptr, &b, format, &e, w, h), RT31_OK);
  }
  ~TestBlock() { RT31BE_Release(nullptr, &b); }
  uint8_t& at(int x, int y) {
    return static_cast<uint8_t*>(b.block.pData)[(b.ext.top + y) * b.block.lPitch + b.ext.left + x];
  }
  template <typename Fn>
  void Fill(Fn fn) {
    for (int y = -b.ext.top; y < b.block.lHeight - b.ext.top; ++y)
      for (int x = -b.ext.left; x < b.block.lWidth - b.ext.left; ++x) at(x, y) = fn(x, y);
  }
  std::vector<uint8_t> Bytes() const {
    const auto* p = static_cast<const uint8_t*>(b.block.pData);
    return std::vector<uint8_t>(p, p + b.block.lPitch * b.block.lHeight);
  }
};

// Map of one value per 8 x 8 cell with 4 margin cells on every side.
struct TestMap {
  std::vector<uint8_t> cells;
  RT31NLMaskMap map = {};
  TestMap(int w, int h, uint8_t value) : cells(static_cast<size_t>(w + 8) * (h + 8), value) {
    map = {cells.data(), w + 8, h + 8, w + 8, {4, 4, 4, 4}, 8, 8};
  }
};

double Variance(TestBlock& t, int x0, int y0, int n) {
  double s = 0, s2 = 0;
  for (int y = y0; y < y0 + n; ++y)
    for (int x = x0; x < x0 + n; ++x) {
      s += t.at(x, y);
      s2 += t.at(x, y) * t.at(x, y);
    }
  const double c = n * n;
  return s2 / c - (s / c) * (s / c);
}

TEST(Rt31NlFilter, OptionsThatDoNothingOrAreRefused) {
  TestBlock t(RT31_TYPE_U8, 16, 16, 8);
  std::mt19937 rng(1);
  t.Fill([&](int, int) { return static_cast<uint8_t>(rng()); });
  TestMap m(2, 2, 255);
  const auto before = t.Bytes();
  RT31FltBlockOpt opt = {256, 0, 0, 0x17, nullptr};
  EXPECT_EQ(RT31Flt_Block(nullptr, &t.b, &m.map, &opt, &t.b), 0);
  opt = {0, 0, 0, 0, nullptr};
  EXPECT_EQ(RT31Flt_Block(nullptr, &t.b, &m.map, &opt, &t.b), 0);
  opt = {0, 0, 0, 0x01, nullptr};
  EXPECT_EQ(RT31Flt_Block(nullptr, &t.b, &m.map, &opt, &t.b), RT31_ERR_FILTER_MODE);
  EXPECT_EQ(t.Bytes(), before);
}

TEST(Rt31NlFilter, Mode17SmoothsNoisyFlatBlocksAndSkipsMapZero) {
  TestBlock t(RT31_TYPE_U8, 32, 16, 8);
  std::mt19937 rng(5);
  t.Fill([&](int, int) { return static_cast<uint8_t>(120 + rng() % 17); });
  TestMap m(4, 2, 200);
  // Cells of block column 3 (valid columns 28 .. 31 plus the block past them)
  // are 0: that block stays as it was.
  for (int y = 0; y < m.map.lHeight; ++y) m.cells[y * m.map.lPitch + 4 + 3] = 0;
  TestBlock ref(RT31_TYPE_U8, 32, 16, 8);
  std::vector<uint8_t> before = t.Bytes();
  const double v0 = Variance(t, 4, 4, 8);
  RT31FltBlockOpt opt = {0, 0, 0, 0x17, nullptr};
  ASSERT_EQ(RT31Flt_Block(nullptr, &t.b, &m.map, &opt, &t.b), 0);
  EXPECT_LT(Variance(t, 4, 4, 8), v0 / 4);
  // Blocks start at -4 (valid width 32: 32 mod 8 < 4), so the block at 20 reads
  // map column (20 + 4) >> 3 = 3.
  const auto after = t.Bytes();
  const int pitch = t.b.block.lPitch;
  for (int y = 0; y < 16; ++y)
    for (int x = 20; x < 28; ++x) {
      const int i = (y + 8) * pitch + x + 8;
      EXPECT_EQ(after[i], before[i]) << x << "," << y;
    }
}

// Below level 3 channel 0 weighs with 40 x L - 80 and the other channels with 40. The
// weight factor is scale x 256 / mask, so channel 0 under mask M filters as another
// channel under mask M x 40 / (40 x L - 80).
TEST(Rt31NlFilter, DeepLevelsOfChannelZeroWeighFortyPerLevelLessEighty) {
  struct Row {
    int32_t level;
    uint8_t mask0, mask_other;
  } rows[] = {{4, 240, 120}, {5, 240, 80}, {6, 240, 60}};
  for (const Row& r : rows) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      TestBlock a(RT31_TYPE_U8, 32, 16, 16), b(RT31_TYPE_U8, 32, 16, 16);
      std::mt19937 rng(seed);
      a.Fill([&](int x, int y) { return static_cast<uint8_t>(90 + x + y + rng() % 25); });
      const auto before = a.Bytes();
      b.Fill([&](int x, int y) { return a.at(x, y); });
      TestMap m0(4, 2, r.mask0), m1(4, 2, r.mask_other);
      RT31FltBlockOpt first = {0, 0, r.level, 0x10, nullptr}, other = {0, 1, r.level, 0x10, nullptr};
      ASSERT_EQ(RT31Flt_Block(nullptr, &a.b, &m0.map, &first, &a.b), 0);
      ASSERT_EQ(RT31Flt_Block(nullptr, &b.b, &m1.map, &other, &b.b), 0);
      EXPECT_NE(a.Bytes(), before) << "level " << r.level << " seed " << seed;
      EXPECT_EQ(a.Bytes(), b.Bytes()) << "level " << r.level << " seed " << seed;
    }
  }
}

// Reference of one block for radius r without steps, 32-bit path (more than 16
// candidates kept): the plain per-sample formulas.
template <typename T>
void ReferenceBlock(const T* src, int pitch, int r, int keep, int mask, int ws, T* out) {
  RT31NLTable table;
  RT31CreateNLTable(nullptr, &table);
  auto dist = [&](int dx, int dy) {
    int64_t s = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) s += std::abs(src[y * pitch + x] - src[(y + dy) * pitch + x + dx]);
    return static_cast<uint32_t>((s * s) >> 6);
  };
  const uint32_t f = (ws * 256u + mask / 2u) / mask;
  int64_t sum[64] = {};
  int64_t total = 0;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const int q = static_cast<int32_t>(dist(dx, dy) * f + 8192u) >> 14;
      if (q < 0 || q >= 64 || table.pu8Weight[q] == 0) continue;
      const int w = table.pu8Weight[q];
      total += w;
      for (int i = 0; i < 64; ++i) sum[i] += w * src[(i / 8 + dy) * pitch + i % 8 + dx];
    }
  for (int i = 0; i < 64; ++i) {
    const int s = src[(i / 8) * pitch + i % 8];
    int64_t g;
    if (sizeof(T) == 1 && static_cast<T>(-1) > 0) {
      g = (total / 2 + sum[i]) / total;
    } else {
      g = (total / 2 + sum[i]) / total;  // toward zero, as the signed writer
    }
    const int64_t v = ((g << 8) | 128) + keep * (s - g);
    int64_t o = v >> 8;
    if (static_cast<T>(-1) > 0) {
      o = std::min<int64_t>(255, std::max<int64_t>(0, o));
    } else if (o < -128 || o > 127) {
      o = v < 0 ? -128 : 127;
    }
    out[i] = static_cast<T>(o);
  }
}

TEST(Rt31NlFilter, OneBlockMatchesTheWeightedMeanFormula) {
  const int pitch = 32;
  std::mt19937 rng(9);
  for (uint32_t format : {RT31_TYPE_U8, RT31_TYPE_I8}) {
    std::vector<uint8_t> img(pitch * 32);
    // Smooth ramp plus small noise: many shifts stay similar, so far more than
    // 16 candidates are kept.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < pitch; ++x) {
        const int v = (format == RT31_TYPE_U8 ? 100 : 0) + x + y / 2 + static_cast<int>(rng() % 5);
        img[y * pitch + x] = static_cast<uint8_t>(v);
      }
    const uint8_t* blk = img.data() + 12 * pitch + 12;
    std::vector<uint8_t> work(RT31_NL_WORK_SIZE);
    RT31NLTable table;
    RT31CreateNLTable(nullptr, &table);
    uint8_t out[64], want[64];
    RT31NL_OneBlock(blk, pitch, out, 8, format, 8, 0, 3, 64, 200, 40, &table, work.data(),
                    static_cast<int32_t>(work.size()));
    if (format == RT31_TYPE_U8) {
      ReferenceBlock<uint8_t>(blk, pitch, 3, 64, 200, 40, want);
    } else {
      ReferenceBlock<int8_t>(reinterpret_cast<const int8_t*>(blk), pitch, 3, 64, 200, 40,
                             reinterpret_cast<int8_t*>(want));
    }
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], want[i]) << "format " << format << " i " << i;
    // A work area too small for the search is refused: nothing written.
    uint8_t untouched[64];
    std::fill(untouched, untouched + 64, 7);
    RT31NL_OneBlock(blk, pitch, untouched, 8, format, 8, 0, 3, 64, 200, 40, &table, work.data(),
                    RT31NL_WorkSize(3, 0) - 1);
    for (uint8_t v : untouched) EXPECT_EQ(v, 7);
  }
}

TEST(Rt31NlFilter, DissimilarNeighboursLeaveTheBlockAsItIs) {
  // A checkerboard of 0 / 255: every shifted patch differs strongly, only the
  // centre keeps a weight, so g = s for every sample.
  const int pitch = 32;
  std::vector<uint8_t> img(pitch * 32);
  std::mt19937 rng(4);
  for (auto& v : img) v = static_cast<uint8_t>(rng() & 1 ? 255 : 0);
  std::vector<uint8_t> work(RT31_NL_WORK_SIZE);
  RT31NLTable table;
  RT31CreateNLTable(nullptr, &table);
  uint8_t out[64];
  const uint8_t* blk = img.data() + 12 * pitch + 12;
  for (int radius : {1, 3}) {
    RT31NL_OneBlock(blk, pitch, out, 8, RT31_TYPE_U8, 8, 0, radius, 0, 255, 40, &table,
                    work.data(), static_cast<int32_t>(work.size()));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], blk[(i / 8) * pitch + i % 8]) << radius;
  }
}

TEST(Rt31NlFilter, PreFilterFlattensTowardsMeanOrReference) {
  uint8_t blk[8 * 8];
  for (int i = 0; i < 64; ++i) blk[i] = static_cast<uint8_t>(100 + (i % 3));
  int sum = 0;
  for (uint8_t v : blk) sum += v;
  // Flat (spread below threshold x 4096), no reference, keep 0: the rounded mean.
  uint8_t dst[64];
  std::copy(blk, blk + 64, dst);
  EXPECT_EQ(RT31PreFilter(dst, 8, blk, 8, 8, nullptr, 0, 0, RT31_TYPE_U8, 16), 1);
  for (uint8_t v : dst) EXPECT_EQ(v, (sum + 32) >> 6);
  // Not flat under a zero threshold: untouched.
  std::copy(blk, blk + 64, dst);
  EXPECT_EQ(RT31PreFilter(dst, 8, blk, 8, 8, nullptr, 0, 0, RT31_TYPE_U8, 0), 0);
  EXPECT_TRUE(std::equal(dst, dst + 64, blk));
  // Block 4 with a reference: blend with the 2x upsampling, keep 64.
  uint8_t ref[4 * 4];
  for (int i = 0; i < 16; ++i) ref[i] = static_cast<uint8_t>(40 + 10 * i);
  uint8_t big[12 * 12];
  for (int i = 0; i < 144; ++i) big[i] = 100;
  uint8_t* b4 = big + 2 * 12 + 2;
  EXPECT_EQ(RT31PreFilter(b4, 12, b4, 12, 4, ref, 4, 64, RT31_TYPE_U8, 1), 1);
  const int a = ref[0], b = ref[1], c = ref[4], e = ref[5];
  const int u11 = (a + b + c + e + 2) >> 2;
  EXPECT_EQ(b4[0], (64 * 100 + 192 * a + 128) >> 8);
  EXPECT_EQ(b4[12 + 1], (64 * 100 + 192 * u11 + 128) >> 8);
  // A signed flat block with a reference is left as it is.
  int8_t s8[64];
  for (int i = 0; i < 64; ++i) s8[i] = static_cast<int8_t>(-3 + i % 2);
  int8_t d8[64];
  std::copy(s8, s8 + 64, d8);
  EXPECT_EQ(RT31PreFilter(d8, 8, s8, 8, 8, ref, 4, 0, RT31_TYPE_I8, 16), 1);
  EXPECT_TRUE(std::equal(d8, d8 + 64, s8));
}

TEST(Rt31NlFilter, WalksThatWouldLeaveTheBlockAreRefused) {
  TestMap m(8, 8, 255);
  RT31NLParam p = {0, 40, 4, 0, 3, 0, nullptr};
  // Block 4 reaches 10 columns right of and 9 rows below the valid part when the
  // valid size is a multiple of 4.
  {
    TestBlock t(RT31_TYPE_U8, 16, 16, 8);
    t.Fill([](int x, int y) { return static_cast<uint8_t>(x * 3 + y); });
    const auto before = t.Bytes();
    EXPECT_EQ(RT31FLT_NL(nullptr, &t.b, &m.map, &p, &t.b), RT31_ERR_PARAM);
    EXPECT_EQ(t.Bytes(), before);
  }
  {
    TestBlock t(RT31_TYPE_U8, 16, 16, 10);
    t.Fill([](int x, int y) { return static_cast<uint8_t>(x * 3 + y); });
    EXPECT_EQ(RT31FLT_NL(nullptr, &t.b, &m.map, &p, &t.b), 0);
  }
  // Block 8 stays within an 8-sample border; a search radius the work area
  // cannot hold is refused.
  TestBlock t(RT31_TYPE_U8, 16, 16, 8);
  t.Fill([](int x, int y) { return static_cast<uint8_t>(x * 3 + y); });
  p = {0, 40, 8, 0, 3, 0, nullptr};
  EXPECT_EQ(RT31FLT_NL(nullptr, &t.b, &m.map, &p, &t.b), 0);
  p.lRadius = 6;
  EXPECT_EQ(RT31FLT_NL(nullptr, &t.b, &m.map, &p, &t.b), RT31_ERR_PARAM);
  // Out of place: the destination receives the valid part and its border.
  TestBlock d(RT31_TYPE_U8, 16, 16, 8);
  d.Fill([](int, int) { return 0; });
  p = {256, 40, 8, 0, 3, 0, nullptr};
  EXPECT_EQ(RT31FLT_NL(nullptr, &t.b, &m.map, &p, &d.b), 0);
  EXPECT_EQ(d.Bytes(), t.Bytes());
}

}  // namespace
