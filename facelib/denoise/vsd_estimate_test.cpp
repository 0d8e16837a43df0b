#include "vsd_estimate.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vsd_test_support.h"

namespace {

// A smooth horizontal luma ramp 16..240 with neutral chroma, plus seeded
// Gaussian noise of the given sigma on luma.
vsdtest::Picture Ramp(int32_t w, int32_t h, double sigma, uint32_t seed, int32_t flat = -1) {
  vsdtest::Picture p;
  p.w = w;
  p.h = h;
  p.y.resize(static_cast<size_t>(w) * h);
  p.u.assign(p.y.size(), 128);
  p.v.assign(p.y.size(), 128);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      double v = flat >= 0 ? flat : 16.0 + 224.0 * x / (w - 1);
      if (sigma > 0) v += noise(rng);
      p.y[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
    }
  return p;
}

struct Nv21 {
  vsdtest::TestImage t;
  vsdImg img{};
  explicit Nv21(const vsdtest::Picture& p) : t(vsdtest::MakeImage(0x802, p)) {
    LI_ImgData li;
    EXPECT_EQ(_VSDImgToLI(&t.desc, &li), VSD_OK);
    LI_TransToInterior(&img, &li);
  }
};

// One 8-bit plane.
struct Grey {
  std::vector<uint8_t> data;
  vsdImg img{};
  explicit Grey(const vsdtest::Picture& p) : data(p.y) {
    img.lWidth = p.w;
    img.lHeight = p.h;
    img.u32Format = 0x10000011;
    img.lPitch[0] = p.w;
    img.pPlane[0] = data.data();
  }
};

struct Config {
  ImgNoiseConfig cfg{};
  Config() {
    EXPECT_EQ(vsdCreateImgNoiseConfig(nullptr, &cfg), VSD_OK);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 256; ++i) cfg.channels[c].curves[k].values[i] = 0xAB;
  }
  ~Config() { vsdReleaseImgNoiseConfig(nullptr, &cfg); }
  const uint8_t* values(int c, int k) const { return cfg.channels[c].curves[k].values; }
};

TEST(VsdNoiseEstimate, FlatImageGivesZeroCurvesAndSaturatedCounters) {
  Nv21 flat(Ramp(640, 480, 0, 1, 128));
  Config a;
  const vsdNSParam param = {4, 3, 0};
  ASSERT_EQ(vsdNS_CreateFromImage(nullptr, &a.cfg, &flat.img, &param), VSD_OK);
  ASSERT_EQ(a.cfg.channelCount, 3u);
  EXPECT_EQ(a.cfg.channels[0].curveCount, 4);
  EXPECT_EQ(a.cfg.channels[1].curveCount, 3);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < a.cfg.channels[c].curveCount; ++k)
      for (int i = 0; i < 256; ++i) ASSERT_EQ(a.values(c, k)[i], 0) << c << " " << k << " " << i;

  // 307,200 positions of level 0 fall into one counter, which stops at 65535.
  MultiLVTable set{};
  ASSERT_EQ(vsdCreateMultiLVTable(&set, nullptr, 3, 4, 3, 8, 6), VSD_OK);
  const Rect all = {0, 0, 640, 480};
  ASSERT_EQ(vsdEstLVTableFromImg(nullptr, 0, &set, &all, &flat.img), VSD_OK);
  EXPECT_EQ(set.channels[0].tables[0].bins[128 << 6], 65535);
  EXPECT_EQ(set.channels[0].tables[0].bins[(128 << 6) + 1], 0);
  vsdReleaseMultiLVTable(nullptr, &set);
  EXPECT_EQ(set.channels, nullptr);
  EXPECT_EQ(set.channelCount, 0u);
}

TEST(VsdNoiseEstimate, VarianceModeByEarlyPeakWindowOrFallback) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint16_t>> set;
    bool rising;
    int32_t bin;
    uint32_t count;
    int32_t n = 64;
  };
  const Case cases[] = {
      {"largest early counter at 3", {{3, 9}, {1, 4}, {20, 50}}, false, 3, 9},
      {"a tie among the early counters takes the earliest", {{1, 7}, {3, 7}}, false, 1, 7},
      {"counter 11 lies outside the early range", {{2, 5}, {11, 40}}, false, 2, 5},
      {"largest at 7: first window centred on its maximum", {{7, 10}, {9, 12}}, false, 9, 12},
      {"single late peak", {{30, 5}}, false, 30, 5},
      {"empty histogram", {}, false, 0, 0},
      {"no window qualifies", {}, true, 58, 59},
      {"the last window, s = n - 12, is centred on its maximum", {{57, 500}}, true, 57, 500},
      {"a window's last counter counts: 20 outweighs 15", {{15, 10}, {20, 20}}, false, 20, 20},
      // Counter 5, the short histogram's fallback, lies beyond five counters.
      {"five counters without a mode", {{5, 9}}, false, 0, 0, 5},
      {"one counter", {{0, 9}}, false, 0, 9, 1},
      {"no counters", {{0, 9}}, false, 0, 0, 0},
      // Rising counters: no window is centred on its maximum.
      {"eleven counters fall back to counter 5", {}, true, 5, 6, 11},
      {"twelve counters fall back to counter n - 6", {}, true, 6, 7, 12},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    std::vector<uint16_t> h(64, 0);
    if (t.rising)
      for (int i = 0; i < 64; ++i) h[i] = static_cast<uint16_t>(i + 1);
    for (const auto& s : t.set) h[s.first] = s.second;
    int32_t bin = -1;
    uint32_t count = 99;
    vsdFindVarianceMode(h.data(), t.n, &bin, &count);
    EXPECT_EQ(bin, t.bin);
    EXPECT_EQ(count, t.count);
  }
}

// One band counted against one guide: every position at least four samples (or the
// margin) inside the band, its 8 x 8 box variance shifted by 12 - k (signed) or
// 15 - k (unsigned), its intensity the guide sample under it.
TEST(VsdNoiseEstimate, BandCountingPositionsBinsAndGuide) {
  constexpr int32_t W = 32, H = 24;
  struct Case {
    const char* what;
    uint32_t type;
    int32_t level, a, b;          // columns alternate a, b
    int32_t left, top, right, bottom;
    uint32_t bin, positions;
  };
  // Alternating columns: 64·Q − S·S = 1024·(a − b)².
  const Case cases[] = {
      {"flat band, no margins", VSD_TYPE_U8, 0, 100, 100, 0, 0, 0, 0, 0, 24 * 16},
      {"margins of four or less keep four", VSD_TYPE_U8, 0, 100, 100, 4, 3, 2, 1, 0, 24 * 16},
      {"wider margins", VSD_TYPE_U8, 0, 100, 100, 6, 5, 7, 4, 0, 19 * 15},
      {"unsigned, level 0", VSD_TYPE_U8, 0, 100, 116, 0, 0, 0, 0, 8, 24 * 16},
      {"unsigned, level 2", VSD_TYPE_U8, 2, 100, 116, 0, 0, 0, 0, 32, 24 * 16},
      {"signed, level 0", VSD_TYPE_I8, 0, 0, -8, 0, 0, 0, 0, 16, 24 * 16},
      {"signed, level 1", VSD_TYPE_I8, 1, 0, -8, 0, 0, 0, 0, 32, 24 * 16},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    std::vector<uint8_t> band(W * H), guide(W * H, 200);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) band[y * W + x] = static_cast<uint8_t>(x % 2 ? t.b : t.a);
    const vsdBE be = {{band.data(), t.type, W, H, W}, t.left, t.top, t.right, t.bottom};
    const vsdBE ge = {{guide.data(), VSD_TYPE_U8, W, H, W}, 0, 0, 0, 0};
    std::vector<uint16_t> bins(1 << 14, 0);
    LVTable table = {bins.data(), 8, 6};
    ASSERT_EQ(vsdEstLVTableFromBlock(nullptr, &table, &be, &ge, t.level, 0, 0), VSD_OK);
    EXPECT_EQ(bins[(200 << 6) + t.bin], t.positions);
    uint32_t total = 0;
    for (uint16_t c : bins) total += c;
    EXPECT_EQ(total, t.positions);
  }

  // A guide of 6 x 5 (8 y + x, its buffer holding more rows and columns) under a band
  // with margins of 4: positions past the guide's last column or row read that column
  // or row. Rows 4..7 and columns 4..8 read guide rows and columns 0..4 one each; the
  // other 12 rows read row 4 and the other 19 columns column 5.
  {
    std::vector<uint8_t> flat(W * H, 50), small(W * H);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) small[y * W + x] = static_cast<uint8_t>(8 * y + x);
    const vsdBE be = {{flat.data(), VSD_TYPE_U8, W, H, W}, 4, 4, 0, 0};
    const vsdBE ge = {{small.data(), VSD_TYPE_U8, 6, 5, W}, 0, 0, 0, 0};
    std::vector<uint16_t> bins(1 << 14, 0);
    LVTable table = {bins.data(), 8, 6};
    ASSERT_EQ(vsdEstLVTableFromBlock(nullptr, &table, &be, &ge, 0, 0, 0), VSD_OK);
    for (int32_t i = 0; i < 256; ++i) {
      const int32_t gy = i / 8, gx = i % 8;
      const int32_t want = gy <= 4 && gx <= 5 ? (gy < 4 ? 1 : 12) * (gx < 5 ? 1 : 19) : 0;
      EXPECT_EQ(bins[i << 6], want) << i;
    }
  }

  // A guide shifted by one: position x reads guide column x >> 1, so intensities
  // 2..13 get two columns of 16 rows each.
  std::vector<uint8_t> band(W * H, 50), guide(W * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) guide[y * W + x] = static_cast<uint8_t>(x);
  const vsdBE be = {{band.data(), VSD_TYPE_U8, W, H, W}, 0, 0, 0, 0};
  const vsdBE ge = {{guide.data(), VSD_TYPE_U8, W, H, W}, 0, 0, 0, 0};
  std::vector<uint16_t> bins(1 << 14, 0);
  LVTable table = {bins.data(), 8, 6};
  ASSERT_EQ(vsdEstLVTableFromBlock(nullptr, &table, &be, &ge, 0, 1, 1), VSD_OK);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(bins[i << 6], i >= 2 && i <= 13 ? 32 : 0) << i;
}

// A curve of no intensity bits takes the most frequent variance bin of the
// first intensity row, leaving out the last bin (it holds the louder boxes),
// and at least 1.
TEST(VsdNoiseEstimate, SingleValueCurveIsTheModeBelowTheLastBin) {
  struct Case {
    const char* what;
    uint16_t bins[8];
    uint8_t value;
  };
  const Case cases[] = {
      {"mode in the last bin but one", {5, 3, 0, 0, 0, 0, 9, 20}, 6},
      {"mode in bin 0 reads 1", {9, 3, 0, 0, 0, 0, 2, 20}, 1},
      {"mode in bin 3", {1, 3, 0, 7, 0, 0, 2, 0}, 3},
      {"mode in bin 1 over a smaller later one", {1, 9, 5, 0, 0, 0, 0, 0}, 1},
      {"a tie goes to the earlier bin", {1, 2, 5, 0, 5, 0, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> bins(c.bins, c.bins + 8);
    LVTable table = {bins.data(), 0, 3};
    uint8_t value = 0;
    NoiseCurve curve = {0, 0, &value};
    vsdNoiseConfigFromLVTable(&curve, &table, nullptr);
    EXPECT_EQ(value, c.value);
  }
  // A table of one variance bin reads 1.
  uint16_t one[4] = {7, 7, 7, 7};
  LVTable single = {one, 0, 0};
  uint8_t value = 0;
  NoiseCurve curve = {0, 0, &value};
  vsdNoiseConfigFromLVTable(&curve, &single, nullptr);
  EXPECT_EQ(value, 1);
}

// With no box inside the table and more than 260 above it, every value of
// the curve is the table's top, 63; with 260 or fewer it stays 0.
TEST(VsdNoiseEstimate, NoiseBeyondTheTableGivesTheTopValue) {
  for (const int32_t loud : {200, 260, 261, 480}) {
    SCOPED_TRACE(loud);
    std::vector<uint16_t> bins(256 * 64, 0);
    // The loud boxes at intensities 16 and 255, the first counted from 16 on.
    bins[(16 << 6) + 63] = static_cast<uint16_t>(loud - 100);
    bins[(255 << 6) + 63] = 100;
    bins[(15 << 6) + 63] = 300;  // below intensity 16: not counted
    LVTable table = {bins.data(), 8, 6};
    std::vector<uint8_t> values(256, 9);
    NoiseCurve curve = {8, 0, values.data()};
    vsdNoiseConfigFromLVTable(&curve, &table, nullptr);
    EXPECT_EQ(values, std::vector<uint8_t>(256, loud > 260 ? 63 : 0));
  }
}

TEST(VsdNoiseEstimate, SizeClassBoundaries) {
  EXPECT_EQ(vsdNoiseSizeClass(614399), 0);
  EXPECT_EQ(vsdNoiseSizeClass(614400), 1);
  EXPECT_EQ(vsdNoiseSizeClass(2457599), 1);
  EXPECT_EQ(vsdNoiseSizeClass(2457600), 2);
}

TEST(VsdNoiseEstimate, ReferenceScalingUsesRatioAndFallsBackToOneAboveFive) {
  struct Case {
    uint8_t reference;
    int32_t mode;
    uint8_t expect;
  };
  // Ratios 2, 2.5, 10, 0.5, then 5 exactly (kept) and 5.5 (above 5: 1).
  const Case cases[] = {{3, 6, 6}, {2, 5, 5}, {1, 10, 1}, {4, 2, 2}, {1, 5, 5}, {2, 11, 2}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.mode);
    std::vector<uint16_t> bins(1 << 14, 0);
    for (int i = 0; i < 256; ++i) bins[(i << 6) + t.mode] = 10;
    const LVTable table = {bins.data(), 8, 6};
    std::vector<uint8_t> ref(256, t.reference), out(256, 0xAB);
    NoiseCurve r = {8, 0, ref.data()}, c = {8, 1, out.data()};
    vsdNoiseConfigFromLVTable(&c, &table, &r);
    EXPECT_EQ(out, std::vector<uint8_t>(256, t.expect));
  }
  // Too few counted positions: zeros; 260 are enough (ratio 4 / 2).
  for (auto [positions, expect] : {std::pair{259, 0}, {260, 4}}) {
    std::vector<uint16_t> bins(1 << 14, 0);
    bins[(100 << 6) + 4] = static_cast<uint16_t>(positions);
    const LVTable table = {bins.data(), 8, 6};
    std::vector<uint8_t> ref(256, 2), out(256, 0xAB);
    NoiseCurve r = {8, 0, ref.data()}, c = {8, 1, out.data()};
    vsdNoiseConfigFromLVTable(&c, &table, &r);
    EXPECT_EQ(out, std::vector<uint8_t>(256, static_cast<uint8_t>(expect))) << positions;
  }

  struct Rows {
    const char* what;
    uint32_t variance_bits;
    int32_t bin_a, count_a, bin_b, count_b;
    uint8_t expect;
  };
  const Rows rows[] = {
      // Three variance bits: the last bin (7) holds the louder boxes and is no mode; the
      // mode is bin 2 (ratio 2 on a reference of 1).
      {"louder boxes in the last bin", 3, 2, 10, 7, 50, 2},
      // Bin 57 is no window's largest centre (bin 62 is louder in the last window), and
      // the fallback bin 58 is empty: nothing counts.
      {"louder bin at the last window's edge", 6, 57, 10, 62, 20, 0},
  };
  for (const Rows& t : rows) {
    SCOPED_TRACE(t.what);
    std::vector<uint16_t> bins(size_t{256} << t.variance_bits, 0);
    for (int i = 0; i < 256; ++i) {
      bins[(static_cast<size_t>(i) << t.variance_bits) + t.bin_a] = static_cast<uint16_t>(t.count_a);
      bins[(static_cast<size_t>(i) << t.variance_bits) + t.bin_b] = static_cast<uint16_t>(t.count_b);
    }
    const LVTable table = {bins.data(), 8, t.variance_bits};
    std::vector<uint8_t> ref(256, 1), out(256, 0xAB);
    NoiseCurve r = {8, 0, ref.data()}, c = {8, 1, out.data()};
    vsdNoiseConfigFromLVTable(&c, &table, &r);
    // A zero curve has no first nonzero value to lift its start to.
    EXPECT_EQ(out, std::vector<uint8_t>(256, t.expect));
  }

  // Ratio 4 (every intensity but 0 and 2 at mode 4 on a reference of 1): a reference of
  // 64 at the uncounted intensity 0 gives 256, held at 255; 63 at intensity 2 gives 252.
  {
    std::vector<uint16_t> bins(1 << 14, 0);
    for (int i = 1; i < 256; ++i)
      if (i != 2) bins[(i << 6) + 4] = 10;
    const LVTable table = {bins.data(), 8, 6};
    std::vector<uint8_t> ref(256, 1), out(256, 0xAB);
    ref[0] = 64;
    ref[2] = 63;
    NoiseCurve r = {8, 0, ref.data()}, c = {8, 1, out.data()};
    vsdNoiseConfigFromLVTable(&c, &table, &r);
    std::vector<uint8_t> expect(256, 4);
    expect[0] = 255;
    expect[2] = 252;
    EXPECT_EQ(out, expect);
  }

  // Ratio 0.5 on a reference of 4 that is 0 at intensities 0 and 100: the leading zero
  // becomes 1, the later one stays.
  std::vector<uint16_t> modes(1 << 14, 0);
  for (int i = 0; i < 256; ++i) modes[(i << 6) + 2] = 10;
  const LVTable scaled = {modes.data(), 8, 6};
  std::vector<uint8_t> gaps(256, 4), curve(256, 0xAB);
  gaps[0] = gaps[100] = 0;
  NoiseCurve g = {8, 0, gaps.data()}, d = {8, 1, curve.data()};
  vsdNoiseConfigFromLVTable(&d, &scaled, &g);
  std::vector<uint8_t> expect(256, 2);
  expect[0] = 1;
  expect[100] = 0;
  EXPECT_EQ(curve, expect);
}

// Scaled luma levels from level 2 on are held at or below the level beneath them; level 1
// may exceed level 0 (noise spread over a few pixels), and a quieter coarse level keeps its own.
TEST(VsdNoiseEstimate, CoarseScaledLumaLevelsNeverExceedTheFinerLevel) {
  MultiLVTable set = {};
  ASSERT_EQ(vsdCreateMultiLVTable(&set, nullptr, 1, 4, 0, 8, 6), VSD_OK);
  // One variance mode per level for every intensity: 20, then 30 (louder than level 0),
  // 50 (louder than level 1: texture), 10.
  const int32_t modes[4] = {20, 30, 50, 10};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 256; ++i) set.channels[0].tables[k].bins[(i << 6) + modes[k]] = 10;
  Config a;
  vsdInitImgNoiseConfig(&a.cfg, 1, 4, 8, 0, 8);
  vsdImgNoiseConfigFromLVTable(&a.cfg, &set, 640 * 480);
  // Level 2 as the reference scaling alone gives it.
  std::vector<uint8_t> plain(256, 0);
  NoiseCurve unbounded = {8, 2, plain.data()};
  vsdNoiseConfigFromLVTable(&unbounded, &set.channels[0].tables[2], &a.cfg.channels[0].curves[0]);
  vsdReleaseMultiLVTable(nullptr, &set);
  const uint8_t *l0 = a.values(0, 0), *l1 = a.values(0, 1), *l2 = a.values(0, 2), *l3 = a.values(0, 3);
  EXPECT_GT(l1[128], l0[128]);
  EXPECT_GT(plain[128], l1[128]);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(l2[i], plain[i] < l1[i] ? plain[i] : l1[i]);
    EXPECT_LE(l3[i], l2[i]);
  }
  EXPECT_GT(l3[128], 0);
  EXPECT_LT(l3[128], l2[128]);
}

TEST(VsdNoiseEstimate, GreyImageEstimatesChannelZeroOnly) {
  Grey grey(Ramp(320, 240, 4.0, 7));
  Config a;
  const vsdNSParam param = {3, 2, 0};
  ASSERT_EQ(vsdNS_CreateFromImage(nullptr, &a.cfg, &grey.img, &param), VSD_OK);
  EXPECT_EQ(a.cfg.channelCount, 1u);
  EXPECT_GT(a.values(0, 0)[128], 0);
  EXPECT_EQ(a.values(1, 0)[128], 0xAB);
  EXPECT_EQ(a.values(2, 1)[7], 0xAB);
}

// Mean of the level-0 luma curve over mid tones, and its spread there.
void LevelZeroMidTones(double sigma, double* mean, int32_t* lo, int32_t* hi) {
  Nv21 noisy(Ramp(640, 480, sigma, 11));
  Config a;
  const vsdNSParam param = {4, 3, 0};
  ASSERT_EQ(vsdNS_CreateFromImage(nullptr, &a.cfg, &noisy.img, &param), VSD_OK);
  double sum = 0;
  *lo = 255;
  *hi = 0;
  for (int i = 64; i <= 192; ++i) {
    const int32_t v = a.values(0, 0)[i];
    sum += v;
    *lo = v < *lo ? v : *lo;
    *hi = v > *hi ? v : *hi;
  }
  *mean = sum / 129;
}

TEST(VsdNoiseEstimate, SignalIndependentNoiseGivesFlatCurveGrowingWithVariance) {
  double m1, m2;
  int32_t lo1, hi1, lo2, hi2;
  LevelZeroMidTones(2.5, &m1, &lo1, &hi1);
  LevelZeroMidTones(5.0, &m2, &lo2, &hi2);
  ASSERT_GT(m1, 1.0);
  EXPECT_LE(hi1 - lo1, 2 + m1 / 4);
  EXPECT_LE(hi2 - lo2, 2 + m2 / 4);
  EXPECT_GT(m2 / m1, 3.0);
  EXPECT_LT(m2 / m1, 5.0);
}

TEST(VsdNoiseEstimate, TileMemoryFigureAndItsClamp) {
  // 3 + 3 tables, 80 x 80 and 40 x 40 luma levels, twice that for full-size
  // chroma, and one 80 x 80 pair of integral images.
  EXPECT_EQ(vsdMemBytes_NoiseEst({64, 64}, 0x10000013, 1, 1, 8, 1),
            98304 + 6400 + 1600 + 2 * 8000 + 38400);
  // 4:2:0 chroma counts half.
  EXPECT_EQ(vsdMemBytes_NoiseEst({64, 64}, 0x42000013, 1, 1, 8, 1),
            98304 + 6400 + 1600 + 8000 / 2 + 38400);
  // Chroma by layout: half for 0x20000000 (bit 28 aside) and for top bits other than 0 and
  // 0x20000000, once for the other 0x20000000 layouts.
  struct Case {
    uint32_t format;
    int32_t margin;
    uint32_t workers;
    int32_t bytes;
  };
  const Case cases[] = {
      {0x20000013, 8, 1, 98304 + 8000 + 8000 / 2 + 38400},
      {0x30000013, 8, 1, 98304 + 8000 + 8000 / 2 + 38400},
      {0x21000013, 8, 1, 98304 + 8000 + 8000 + 38400},
      {0x60000013, 8, 1, 98304 + 8000 + 8000 / 2 + 38400},
      // The margin 4 << max(Lm, Cm) = 8 caps a larger limit; a limit of 4 makes level 0
      // 72 x 72 and leaves level 1 at the least margin of 8 (40 x 40).
      {0x10000013, 100, 1, 98304 + 8000 + 2 * 8000 + 38400},
      {0x10000013, 4, 1, 98304 + 6784 + 2 * 6784 + 38400},
      {0x10000013, 8, 2, 98304 + 8000 + 2 * 8000 + 2 * 38400},
      {0x10000013, 8, 0, 98304 + 8000 + 2 * 8000},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << t.format << std::dec << " margin " << t.margin
                                    << " workers " << t.workers);
    EXPECT_EQ(vsdMemBytes_NoiseEst({64, 64}, t.format, 1, 1, t.margin, t.workers), t.bytes);
  }
  // 62 x 30: rows of 78 and 39 samples rise to 80 and 40; no chroma level still counts
  // chroma level 0 (twice 80 x 46).
  EXPECT_EQ(vsdMemBytes_NoiseEst({62, 30}, 0x13, 1, 0, 8, 1), 32768 + 3680 + 920 + 2 * 3680 + 80 * 46 * 6);
  EXPECT_EQ(vsdMemBytes_NoiseEst({100000, 100000}, 0x42000013, 4, 3, 64, 4), INT32_MAX);
}

TEST(VsdNoiseEstimate, ExhaustedMemoryReportsNoMemoryKeepsValuesAndLeaksNothing) {
  Nv21 noisy(Ramp(96, 64, 4.0, 3));
  std::vector<uint8_t> heap(1 << 20);
  int failures = 0, successes = 0;
  for (uint32_t size = 4096; size <= (1u << 20); size += 8192) {
    MMemMgr mem = MMemMgrCreate(heap.data(), size);
    ASSERT_NE(mem, nullptr);
    const uint32_t free_at_start = GetMaxAllocMemSize(mem);
    Config a;
    const vsdNSParam param = {3, 2, 0};
    const int32_t r = vsdNS_CreateFromImage(mem, &a.cfg, &noisy.img, &param);
    if (r == VSD_OK) {
      ++successes;
    } else {
      ASSERT_EQ(r, VSD_ERR_NO_MEMORY);
      EXPECT_EQ(a.values(0, 0)[100], 0xAB);
      EXPECT_EQ(a.cfg.channels[0].curveCount, 3);
      ++failures;
    }
    EXPECT_EQ(GetMaxAllocMemSize(mem), free_at_start);
    MMemMgrDestroy(mem);
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(successes, 0);
}

TEST(VsdNoiseEstimate, TilesOfALargeImageCountEveryPosition) {
  // Over the budget the rectangle is cut into tiles; each position is counted
  // once whatever the tiling, so two rectangles add up to the whole.
  Nv21 noisy(Ramp(1280, 960, 3.0, 5));
  auto total = [&](const std::vector<Rect>& rects) {
    MultiLVTable set{};
    EXPECT_EQ(vsdCreateMultiLVTable(&set, nullptr, 3, 2, 1, 8, 6), VSD_OK);
    for (const Rect& r : rects) EXPECT_EQ(vsdEstLVTableFromImg(nullptr, 0, &set, &r, &noisy.img), VSD_OK);
    uint64_t n = 0;
    for (int i = 0; i < (1 << 14); ++i) n += set.channels[0].tables[0].bins[i];
    vsdReleaseMultiLVTable(nullptr, &set);
    return n;
  };
  const uint64_t whole = total({{0, 0, 1280, 960}});
  const uint64_t halves = total({{0, 0, 1280, 480}, {0, 480, 1280, 960}});
  EXPECT_GT(whole, 1000000u);
  EXPECT_NEAR(static_cast<double>(halves), static_cast<double>(whole), whole * 0.001);
}

TEST(VsdNoiseEstimate, AddingATableSaturatesAndStopsAtItsLastCounter) {
  // Two levels of 4 x 4 counters each, in one block: adding into level 0 leaves level 1.
  MultiLVTable a{}, b{};
  ASSERT_EQ(vsdCreateMultiLVTable(&a, nullptr, 1, 2, 0, 2, 2), VSD_OK);
  ASSERT_EQ(vsdCreateMultiLVTable(&b, nullptr, 1, 2, 0, 2, 2), VSD_OK);
  LVTable& dst = a.channels[0].tables[0];
  const LVTable& src = b.channels[0].tables[0];
  for (int i = 0; i < 16; ++i) {
    src.bins[i] = static_cast<uint16_t>(i + 1);
    b.channels[0].tables[1].bins[i] = 500;
  }
  dst.bins[0] = 65530;
  dst.bins[1] = 65534;  // 65534 + 2 stops at 65535
  dst.bins[15] = 100;
  vsdAddLVTable(&dst, &src);
  EXPECT_EQ(65531, dst.bins[0]);
  EXPECT_EQ(65535, dst.bins[1]);
  for (int i = 2; i < 15; ++i) EXPECT_EQ(i + 1, dst.bins[i]) << i;
  EXPECT_EQ(116, dst.bins[15]);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0, a.channels[0].tables[1].bins[i]) << "level 1 counter " << i;
  vsdReleaseMultiLVTable(nullptr, &a);
  vsdReleaseMultiLVTable(nullptr, &b);
}

TEST(VsdNoiseEstimate, ColourImageCountsEveryChromaLevel) {
  Nv21 noisy(Ramp(320, 240, 4.0, 3));
  MultiLVTable set{};
  ASSERT_EQ(vsdCreateMultiLVTable(&set, nullptr, 3, 3, 2, 8, 6), VSD_OK);
  const Rect whole = {0, 0, 320, 240};
  ASSERT_EQ(vsdEstLVTableFromImg(nullptr, 0, &set, &whole, &noisy.img), VSD_OK);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t k = 0; k < set.channels[c].levelCount; ++k) {
      uint64_t n = 0;
      for (int i = 0; i < (1 << 14); ++i) n += set.channels[c].tables[k].bins[i];
      EXPECT_GT(n, 100u) << "channel " << c << " level " << k;
    }
  vsdReleaseMultiLVTable(nullptr, &set);
}

}  // namespace
