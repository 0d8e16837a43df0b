/*
 * Tests the min and max filters, the edge ramp, the colour conversions and the matrix routines of
 * the library. Most tests restate the rule in plain loops or floating point and compare the
 * library with that, over seeded random or exhaustive input; the others use small cases worked by
 * hand. Image tests often make the pitch wider than the row, so that writes into the padding show
 * up. Allocation failures are provoked with a pool created over a small local buffer, while the
 * ordinary calls pass a null pool.
 */
#include "vfm_morph.h"

#include <gtest/gtest.h>

#include "vfm_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mmem.h"
#include "vfm_colorspace.h"
#include "vfm_matrix.h"

namespace {

// Square-footprint minimum or maximum with the window clipped at the borders, which
// is what edge replication ("nearest") gives for min and max.
std::vector<uint8_t> referenceMorph(const std::vector<uint8_t>& src, int w, int h, int pitch, int r, bool erode) {
  // Starting from a copy keeps the padding bytes equal to the source, so comparing whole vectors
  // also shows that the filter left the padding alone.
  std::vector<uint8_t> out = src;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t v = erode ? 255 : 0;
      for (int yy = std::max(y - r, 0); yy <= std::min(y + r, h - 1); ++yy)
        for (int xx = std::max(x - r, 0); xx <= std::min(x + r, w - 1); ++xx)
          v = erode ? std::min(v, src[yy * pitch + xx]) : std::max(v, src[yy * pitch + xx]);
      out[y * pitch + x] = v;
    }
  return out;
}

TEST(VfmMorph, ErosionAndDilationMatchSquareFootprints) {
  std::mt19937 rng(21);
  // Radius 3 matters most for erosion, which then takes the transposing path; the other radii and
  // every dilation use the two-pass path.
  for (int r : {1, 2, 3, 4}) {
    // One plane is wide and one is tall, which exposes swapped dimensions. At width 6 the 7-tap
    // window is wider than the row and gets clipped on both sides.
    for (auto [w, h] : {std::pair{13, 9}, std::pair{6, 17}}) {
      const int pitch = w + 3;
      std::vector<uint8_t> plane(pitch * h);
      for (uint8_t& v : plane) v = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
      for (bool erode : {true, false}) {
        std::vector<uint8_t> got = plane;
        const int32_t res = erode ? vfmErose_Gray(nullptr, got.data(), pitch, w, h, r)
                                  : vfmDilate_Gray(nullptr, got.data(), pitch, w, h, r);
        EXPECT_EQ(res, 0);
        EXPECT_EQ(got, referenceMorph(plane, w, h, pitch, r, erode)) << "r " << r << " w " << w << " erode " << erode;
      }
    }
  }
  // The work plane needs 64 x 64 = 4096 bytes, far more than this 256-byte pool can give. The
  // literal -201 pins the number that callers see.
  std::vector<uint8_t> arena(256);
  MMemMgr pool = MMemMgrCreate(arena.data(), 256);
  std::vector<uint8_t> plane(64 * 64, 9);
  EXPECT_EQ(vfmErose_Gray(pool, plane.data(), 64, 64, 64, 1), -201);
  EXPECT_EQ(vfmDilate_Gray(pool, plane.data(), 64, 64, 64, 1), -201);
  MMemMgrDestroy(pool);
}

TEST(VfmMorph, TransposedRowMinimum) {
  const uint8_t src[2 * 9] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint8_t dst[9 * 2] = {};
  Erose_Gray_H_3_EX(src, dst, 9, 9, 2);
  // Each pair is one output row: the minimum at that column in source row 0, then in source row 1.
  // At column 0 the window covers columns 0 to 3, so the values are min(9, 8, 7, 6) = 6 and min(1,
  // 2, 3, 4) = 1.
  const uint8_t expected[9 * 2] = {6, 1, 5, 1, 4, 1, 3, 1, 2, 2, 1, 3, 1, 4, 1, 5, 1, 6};
  EXPECT_EQ(0, std::memcmp(dst, expected, sizeof expected));
}

TEST(VfmMorph, EdgeRamp) {
  const int w = 8, h = 3;
  std::vector<uint8_t> plane = {0, 200, 200, 200, 0, 0, 200, 200,  //
                                0, 200, 200, 200, 0, 0, 200, 200,  //
                                0, 200, 200, 200, 0, 0, 200, 200};
  std::vector<uint8_t> same = plane;
  // Length 0 gives ramps of no pixels, so even a step of 255 changes nothing.
  EXPECT_EQ(vfmSmoothEdge_U8(nullptr, same.data(), w, w, h, 255, 0), 0);
  EXPECT_EQ(same, plane);
  // A step of 255 with length 1 clears an edge pixel whatever its value, which leaves a plain
  // pattern of kept and cleared pixels.
  EXPECT_EQ(vfmSmoothEdge_U8(nullptr, plane.data(), w, w, h, 255, 1), 0);
  // Rows: first and last pixel of the run that ends before the last column cleared;
  // the run reaching the last column loses its first pixel only. Columns: the first
  // row of every vertical run.
  const std::vector<uint8_t> row0 = {0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> row1 = {0, 0, 200, 0, 0, 0, 0, 200};
  EXPECT_EQ(std::vector<uint8_t>(plane.begin(), plane.begin() + 8), row0);
  EXPECT_EQ(std::vector<uint8_t>(plane.begin() + 8, plane.begin() + 16), row1);
  EXPECT_EQ(std::vector<uint8_t>(plane.begin() + 16, plane.end()), row1);
}

TEST(VfmMask, SmoothEdgeColumnRamps) {
  // One column (no row pass), step 50, length 2: a run's first pixels lose 100 and
  // 50, the pixel above a run's end loses (2 - 1) x 50; a run starting on the last
  // row stays inside the image (the byte below it is not the image's).
  std::vector<uint8_t> column = {0, 200, 200, 200, 200, 200, 0, 200, 255};
  ASSERT_EQ(vfmSmoothEdge_U8(nullptr, column.data(), 1, 1, 8, 50, 2), 0);
  EXPECT_EQ(column, (std::vector<uint8_t>{0, 100, 150, 200, 200, 150, 0, 100, 255}));
}

TEST(VfmColour, HsvOfPrimariesAndAgainstTheFloatFormula) {
  EXPECT_EQ(vfmRGB2HSV(0xFF0000), 0x00FFFFu);
  // The word holds hue, saturation and value from the high byte down, and a full turn is 256
  // steps: 120 degrees is 85.3, giving 85, and 240 degrees is 170.7, giving 171.
  EXPECT_EQ(vfmRGB2HSV(0x00FF00) >> 16, 85u);
  EXPECT_EQ(vfmRGB2HSV(0x0000FF) >> 16, 171u);
  EXPECT_EQ(vfmBGR2HSV(0x0000FF), 0x00FFFFu);
  EXPECT_EQ(vfmHSV2RGB(0x00FFFF), 0xFF0000u);
  EXPECT_EQ(vfmHSV2BGR(0x00FFFF), 0x0000FFu);
  EXPECT_EQ(vfmRGB2HSV(0x808080), 0x000080u);
  std::mt19937 rng(4);
  for (int n = 0; n < 20000; ++n) {
    const int r = rng() & 0xFF, g = rng() & 0xFF, b = rng() & 0xFF;
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const uint32_t hsv = vfmRGB2HSV(static_cast<uint32_t>(r << 16 | g << 8 | b));
    ASSERT_EQ(static_cast<int>(hsv & 0xFF), mx);
    // Greys have no hue, and the formula below would divide by zero.
    if (mx == mn) continue;
    const double d = mx - mn;
    double deg = mx == r ? 60 * (g - b) / d : (mx == g ? 120 + 60 * (b - r) / d : 240 + 60 * (r - g) / d);
    if (deg < 0) deg += 360;
    // The mask wraps the top of the circle: 359.5 degrees scales to 255.6, rounds to 256 and
    // becomes 0.
    const int refH = static_cast<int>(std::lround(deg * 256 / 360)) & 0xFF;
    const int refS = static_cast<int>(std::lround(255 * d / mx));
    const int dh = std::abs(static_cast<int>((hsv >> 16) & 0xFF) - refH);
    // Hue is compared around the circle, so 255 and 0 count as one step apart.
    ASSERT_LE(std::min(dh, 256 - dh), 1) << r << "," << g << "," << b;
    ASSERT_LE(std::abs(static_cast<int>((hsv >> 8) & 0xFF) - refS), 1) << r << "," << g << "," << b;
  }
}

TEST(VfmColour, HsvToRgbFollowsTheSectorFormulas) {
  // p = V(256 - S) >> 8, q = V(65536 - S f) >> 16, t = V(S (f - 256) + 65536) >> 16;
  // sectors of 60 degrees: (V t p) (q V p) (p V t) (p q V) (t p V) (V p q) as R G B.
  for (int H = 0; H < 256; ++H)
    for (int S : {0, 1, 77, 128, 200, 255})
      for (int V : {0, 1, 90, 255}) {
        // 360 x H is the angle in 1/256 degree. For H = 100 it is 36000, or 140 whole degrees:
        // sector 2, and f = 35840 / 60 - 512 = 85, a third of the way through. The largest H, 255,
        // gives 358 degrees, so the sector never exceeds 5.
        const int a = 360 * H, sector = (a >> 8) / 60, f = (a & ~0xFF) / 60 - 256 * sector;
        const int p = (V * (256 - S)) >> 8, q = (V * (65536 - S * f)) >> 16, t = (V * (S * (f - 256) + 65536)) >> 16;
        const int rgb[6][3] = {{V, t, p}, {q, V, p}, {p, V, t}, {p, q, V}, {t, p, V}, {V, p, q}};
        const int* c = rgb[sector];
        const uint32_t hsv = static_cast<uint32_t>(H << 16 | S << 8 | V);
        ASSERT_EQ(vfmHSV2RGB(hsv), static_cast<uint32_t>(c[0] << 16 | c[1] << 8 | c[2])) << H << " " << S << " " << V;
        ASSERT_EQ(vfmHSV2BGR(hsv), static_cast<uint32_t>(c[2] << 16 | c[1] << 8 | c[0])) << H << " " << S << " " << V;
      }
}

TEST(VfmColour, HsiAgainstTheFloatFormula) {
  for (uint32_t seed = 9; seed < 13; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (int n = 0; n < 5000; ++n) {
      const int r = rng() & 0xFF, g = rng() & 0xFF, b = rng() & 0xFF;
      const uint32_t hsi = vfmRGB2HSI(static_cast<uint32_t>(r << 16 | g << 8 | b));
      // The same colour with its red and blue bytes exchanged must give the identical word, not
      // just a close one.
      EXPECT_EQ(vfmBGR2HSI(static_cast<uint32_t>(b << 16 | g << 8 | r)), hsi) << r << "," << g << "," << b;
      const int sum = r + g + b, mn = std::min({r, g, b});
      if (sum == 0) continue;
      // Adding 1 before the division rounds the mean to nearest: a sum of 254 gives 85 and a sum
      // of 256 also gives 85.
      EXPECT_EQ(static_cast<int>(hsi & 0xFF), (sum + 1) / 3);
      EXPECT_EQ(static_cast<int>((hsi >> 8) & 0xFF), std::min(255, (sum - 3 * mn) * 255 / sum));
      // With equal components the square root below is 0 and the angle is undefined.
      if (r == g && g == b) continue;
      const double den = 2 * std::sqrt(static_cast<double>((r - g) * (r - g) + (r - b) * (g - b)));
      // Rounding can push the ratio slightly past 1 or -1, where acos returns NaN, hence the
      // clamp.
      const double theta = std::acos(std::max(-1.0, std::min(1.0, (2 * r - g - b) / den)));
      int H = static_cast<int>(theta * 127.5 / M_PI);
      // The arc cosine covers only half the circle, 0 to 127; more blue than green selects the
      // other half by mirroring.
      if (b > g) H = 255 - H;
      const int dh = std::abs(static_cast<int>(hsi >> 16) - std::min(255, std::max(0, H)));
      // A turn is 255 steps in this format, not 256 as in the HSV test, so the wrapped distance
      // uses 255.
      EXPECT_LE(std::min(dh, 255 - dh), 2) << r << "," << g << "," << b;
    }
  }
}

TEST(VfmColour, RedRatioHueImages) {
  auto hue = [](int y, int u, int v) {
    auto c = [](int x) { return x < 0 ? 0 : x > 255 ? 255 : x; };
    // Luma is scaled by 2^15 and 0x4000 adds one half, so the shifts below round to nearest.
    const int yf = (y << 15) | 0x4000;
    const int R = c((yf + 45941 * (v - 128)) >> 15), G = c((yf - 11277 * (u - 128) - 23401 * (v - 128)) >> 15);
    // Red 0 would divide by zero and shares the answer 255 with pixels whose green reaches red.
    // Otherwise G < R keeps 256 x G / R below 256, so it fits a byte.
    return R == 0 || G >= R ? 255 : 256 * G / R;
  };
  // Two rows of three pixels as Y U V triples, rows 12 bytes apart; output rows 5 apart.
  uint8_t src[24];
  for (int i = 0; i < 24; ++i) src[i] = static_cast<uint8_t>(i % 3 == 0 ? 60 + 9 * i : i % 3 == 1 ? 100 + i : 150 + 3 * i);
  uint8_t dst[10];
  std::memset(dst, 7, sizeof dst);
  vfmYUVIMG2Hue(src, 12, dst, 5, 3, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const uint8_t* p = src + 12 * y + 3 * x;
      EXPECT_EQ(dst[5 * y + x], hue(p[0], p[1], p[2])) << x << "," << y;
      EXPECT_EQ(vfmYUV2Hue(p[0], p[1], p[2]), hue(p[0], p[1], p[2]));
    }
    // Column 3 is the first padding byte of the output row and must keep its fill value.
    EXPECT_EQ(dst[5 * y + 3], 7);
  }
  // Packed 4:2:2 pairs over two rows.
  uint8_t pairs[16];
  for (int i = 0; i < 16; ++i) pairs[i] = static_cast<uint8_t>(i % 2 == 0 ? 70 + 11 * i : 120 + 5 * i);
  uint8_t out[8];
  vfmYUYVIMG2Hue(pairs, 8, out, 4, 4, 2);
  for (int y = 0; y < 2; ++y)
    for (int k = 0; k < 2; ++k) {
      // A group is Y0 U Y1 V, so both pixels share bytes 1 and 3 as chroma and differ only in
      // luma.
      const uint8_t* g = pairs + 8 * y + 4 * k;
      EXPECT_EQ(out[4 * y + 2 * k], hue(g[0], g[1], g[3]));
      EXPECT_EQ(out[4 * y + 2 * k + 1], hue(g[2], g[1], g[3]));
    }
  vfmY1VY0UIMG2Hue(pairs, 8, out, 4, 4, 2);
  for (int y = 0; y < 2; ++y)
    for (int k = 0; k < 2; ++k) {
      const uint8_t* g = pairs + 8 * y + 4 * k;
      EXPECT_EQ(out[4 * y + 2 * k], hue(g[2], g[3], g[1]));
      EXPECT_EQ(out[4 * y + 2 * k + 1], hue(g[0], g[3], g[1]));
    }
}

TEST(VfmColour, HsiAndRedRatioHue) {
  EXPECT_EQ(vfmRGB2HSI(0x000000), 0u);
  EXPECT_EQ(vfmRGB2HSI(0x808080), 0x000080u);  // grey: hue 0, saturation 0
  const uint32_t red = vfmRGB2HSI(0xFF0000);
  EXPECT_EQ(red >> 16, 0u);
  EXPECT_EQ((red >> 8) & 0xFF, 255u);
  EXPECT_EQ(red & 0xFF, 85u);
  EXPECT_EQ(vfmBGR2HSI(0x0000FF), red);
  // Full saturation at hue 0 and intensity 85: blue is 85 x (1 - 1) = 0, red is about 85 x (1 + 1
  // / 0.5) = 255 and green takes the remainder, near 0.
  const uint32_t back = vfmHSI2RGB(0x00FF55);
  EXPECT_NEAR(static_cast<int>(back >> 16), 255, 2);
  EXPECT_LE((back >> 8) & 0xFF, 2u);  // table cosines: within two steps
  EXPECT_EQ(back & 0xFF, 0u);

  // Neutral chroma makes red equal to green, which falls under the 255 case.
  EXPECT_EQ(vfmYUV2Hue(100, 128, 128), 255);
  EXPECT_EQ(vfmYUV2Hue(0, 128, 0), 255);  // red clamps to 0
  const int32_t reddish = vfmYUV2Hue(100, 110, 180);
  EXPECT_LT(reddish, 255);
  const uint8_t yuyv[8] = {100, 110, 100, 180, 50, 128, 60, 128};
  uint8_t hue[4] = {};
  vfmYUYVIMG2Hue(yuyv, 8, hue, 4, 4, 1);
  EXPECT_EQ(hue[0], reddish);
  EXPECT_EQ(hue[1], reddish);
  EXPECT_EQ(hue[2], 255);
  // Two rows of Y1 V Y0 U groups: pixel 0 takes Y0 (byte 2), pixel 1 takes Y1.
  // Y 100, U 110, V 180: R = 173, G = 69, 256 x 69 / 173 = 102; Y 50: R 123, G 19, 39.
  EXPECT_EQ(reddish, 102);
  const uint8_t y1vy0u[8] = {50, 180, 100, 110, 100, 180, 100, 110};
  uint8_t hue2[8] = {};
  vfmY1VY0UIMG2Hue(y1vy0u, 4, hue2, 4, 2, 2);
  EXPECT_EQ(hue2[0], 102);
  EXPECT_EQ(hue2[1], 39);
  EXPECT_EQ(hue2[4], reddish);
  EXPECT_EQ(hue2[5], reddish);
  // Byte 2 lies past the two pixels of the first output row and must stay 0.
  EXPECT_EQ(hue2[2], 0);
  // Pure green: theta = acos(-1/2) = 2 pi / 3, H = 85; S 255, I 85.
  const uint32_t green = vfmRGB2HSI(0x00FF00);
  EXPECT_NEAR(static_cast<int>(green >> 16), 85, 1);
  EXPECT_EQ((green >> 8) & 0xFF, 255u);
  EXPECT_EQ(green & 0xFF, 85u);
  const uint8_t yuv[3] = {100, 110, 180};
  vfmYUVIMG2Hue(yuv, 3, hue, 4, 1, 1);
  EXPECT_EQ(hue[0], reddish);
}

TEST(VfmMatrix, InverseAndProduct) {
  // The second row is twice the first, and these small integers are exact in float, so the
  // determinant is exactly 0 and the early return is taken.
  float singular[9] = {1, 2, 3, 2, 4, 6, 1, 1, 1};
  float out[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  vfmMatrixInverse(singular, out, 3);
  EXPECT_EQ(out[0], 7.0f);
  vfmMatrixInverse(singular, singular, 3);
  EXPECT_EQ(singular[1], 2.0f);

  float m3[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
  const float copy[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
  vfmMatrixInverse(m3, m3, 3);  // aliasing
  float id[9];
  vfmMatrixMulti(copy, 3, 3, m3, 3, 3, id);
  // In a row-major 3 x 3 the diagonal sits at indices 0, 4 and 8, the multiples of 4.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(id[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-5f);

  float m2[4] = {4, 7, 2, 6};
  vfmMatrixInverse(m2, m2, 2);
  // The determinant is 4 x 6 - 7 x 2 = 10, so the first row of the inverse is 6 / 10 and -7 / 10.
  EXPECT_NEAR(m2[0], 0.6f, 1e-6f);
  EXPECT_NEAR(m2[1], -0.7f, 1e-6f);

  std::mt19937 rng(8);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  // Orders from 4 up go through the pivoting elimination; 2 and 3 have closed forms and are
  // covered above.
  for (int n = 4; n <= 8; ++n) {
    std::vector<float> a(n * n), inv(n * n), prod(n * n);
    for (float& v : a) v = dist(rng);
    for (int i = 0; i < n; ++i) a[i * n + i] += 0.5f;
    vfmMatrixInverse(a.data(), inv.data(), n);
    vfmMatrixMulti(a.data(), n, n, inv.data(), n, n, prod.data());
    for (int i = 0; i < n * n; ++i) EXPECT_NEAR(prod[i], i % (n + 1) == 0 ? 1.0f : 0.0f, 2e-4f) << n;
  }
  // Unequal dimensions catch a mix-up of m, n and p. The first entry is 1 x 1 + 2 x 0 + 3 x 1 = 4.
  const float a23[6] = {1, 2, 3, 4, 5, 6}, b32[6] = {1, 0, 0, 1, 1, 1};
  float c22[4];
  vfmMatrixMulti(a23, 2, 3, b32, 3, 2, c22);
  EXPECT_EQ((std::vector<float>(c22, c22 + 4)), (std::vector<float>{4, 5, 10, 11}));
}

// HSI to RGB in each third of the turn, the cosine term through the library cosine,
// each component clamped.
TEST(VfmColour, HsiToRgbFollowsTheThirds) {
  const float pi = 3.1415927f, third = 2.0f * pi / 3.0f;
  int clamped = 0;
  for (int H = 0; H < 256; H += 5)
    for (int S : {0, 60, 128, 200, 255})
      for (int I : {0, 1, 37, 100, 180, 255}) {
        float angle = 2.0f * H * pi / 255.0f;
        int sector = 0;
        // The last third is tested first, because an angle in it would also satisfy the second
        // condition.
        if (angle >= 2.0f * third) {
          sector = 2;
          angle -= 2.0f * third;
        } else if (angle >= third) {
          sector = 1;
          angle -= third;
        }
        const float s = S / 255.0f, i = static_cast<float>(I);
        const int low = static_cast<int>(i * (1.0f - s));
        // Using the library's own cosine here makes its table error the same on both sides, so the
        // results can be compared for equality.
        const int cosTerm = static_cast<int>(i * (1.0f + s * vfmFCOS(angle) / vfmFCOS(pi / 3.0f - angle)));
        const int rest = 3 * I - low - cosTerm;
        int rgb[3];  // r, g, b
        // The low component is blue, red or green in sectors 0, 1 and 2. The cosine term goes to
        // the next component in r, g, b order, wrapping round, and the remainder to the one after.
        const int lowAt = sector == 0 ? 2 : sector == 1 ? 0 : 1;
        rgb[lowAt] = low;
        rgb[(lowAt + 1) % 3] = cosTerm;
        rgb[(lowAt + 2) % 3] = rest;
        uint32_t want = 0;
        for (int k = 0; k < 3; ++k) {
          clamped += rgb[k] > 255 || rgb[k] < 0;
          want = want << 8 | static_cast<uint32_t>(std::min(255, std::max(0, rgb[k])));
        }
        EXPECT_EQ(vfmHSI2RGB(static_cast<uint32_t>(H << 16 | S << 8 | I)), want) << H << "," << S << "," << I;
      }
  // Makes sure the chosen grid really produces components outside 0 to 255; otherwise the clamp
  // would go untested.
  EXPECT_GT(clamped, 10);
}

// The edge ramp against its two passes written from the rule, on random masks with
// runs touching every border, a pitch wider than the rows and several steps and lengths.
TEST(VfmMorph, EdgeRampMatchesBothPassesOnRandomMasks) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    const int w = 5 + static_cast<int>(rng() % 9), h = 4 + static_cast<int>(rng() % 8), pitch = w + 3;
    // Steps run from 10 to 69 and lengths from 1 to 4, so the largest drop, 276, exceeds any pixel
    // value and reaches the floor at 0.
    const int step = 10 + static_cast<int>(rng() % 60), length = 1 + static_cast<int>(rng() % 4);
    std::vector<uint8_t> plane(pitch * h, 0x5C);  // padding: never read or written
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) plane[y * pitch + x] = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(60 + rng() % 196);
    const std::vector<uint8_t> copy = plane;
    std::vector<uint8_t> want = plane;
    // Drops are taken from the untouched copy and the minimum is kept, so the order of the two
    // passes below does not affect the result.
    auto lower = [&](int x, int y, int drop) {
      uint8_t& p = want[y * pitch + x];
      p = static_cast<uint8_t>(std::min<int>(p, std::max(copy[y * pitch + x] - drop, 0)));
    };
    for (int y = 0; y < h; ++y) {
      bool run = false;
      for (int x = 0; x <= w - 2; ++x) {
        const bool set = copy[y * pitch + x] != 0;
        if (set && !run)
          for (int k = 0; k < length && x + k < w; ++k) lower(x + k, y, (length - k) * step);
        // At a run's end the row rule takes length x step from the last pixel, and the column rule
        // below takes one step less. With step 20 and length 3 that is 60, 40, 20 along a row and
        // 40, 20, 0 along a column.
        if (!set && run)
          for (int j = 1; j <= length && x - j >= 0; ++j) lower(x - j, y, (length - j + 1) * step);
        run = set;
      }
    }
    for (int x = 0; x < w; ++x) {
      bool run = false;
      for (int y = 0; y <= h - 1; ++y) {
        const bool set = copy[y * pitch + x] != 0;
        if (set && !run)
          for (int k = 0; k < length && y + k < h; ++k) lower(x, y + k, (length - k) * step);
        if (!set && run)
          for (int j = 1; j <= length && y - j >= 0; ++j) lower(x, y - j, (length - j) * step);
        run = set;
      }
    }
    ASSERT_EQ(vfmSmoothEdge_U8(nullptr, plane.data(), pitch, w, h, step, length), 0);
    EXPECT_EQ(plane, want) << "seed " << seed;
  }
}

// Erosion and dilation with no rows, no columns or radius 0 change nothing; with a
// pool too small for the work plane they fail and leave the pool as it was.
TEST(VfmMorph, EmptyInputsAndFailedWorkPlanes) {
  std::vector<uint8_t> plane(8 * 4);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> before = plane;
  // Both filters have the same signature, so one loop puts them through the same checks.
  for (auto* fn : {vfmErose_Gray, vfmDilate_Gray}) {
    EXPECT_EQ(fn(nullptr, plane.data(), 8, 8, 0, 2), 0);
    EXPECT_EQ(fn(nullptr, plane.data(), 8, 0, 4, 2), 0);
    EXPECT_EQ(fn(nullptr, plane.data(), 8, 8, 4, 0), 0);
    EXPECT_EQ(plane, before);
  }
  std::vector<uint8_t> arena(4096);
  // The work plane needs 40 x 40 = 1600 bytes: the 64-byte pool must fail and the 4096-byte pool
  // must succeed.
  for (uint32_t size : {64u, 4096u})
    for (auto* fn : {vfmErose_Gray, vfmDilate_Gray})
      for (int r : {1, 3}) {
        MMemMgr pool = MMemMgrCreate(arena.data(), size);
        // Taken before the call and compared afterwards, this shows a work block that was not
        // returned to the pool, on success as well as on failure.
        const uint32_t free0 = GetMaxAllocMemSize(pool);
        std::vector<uint8_t> big(40 * 40, 9);
        const int32_t res = fn(pool, big.data(), 40, 40, 40, r);
        EXPECT_EQ(res, size == 64u ? VFM_ERR_NOMEM : 0) << size << " r " << r;
        EXPECT_EQ(GetMaxAllocMemSize(pool), free0) << size << " r " << r;
        MMemMgrDestroy(pool);
      }
}

}  // namespace
