// Model-based distortion and the slender-face kernels on small fixtures: the
// region's widening factor, the bubble's magnification and identity, the kernels'
// no-op cases, and the sharpening's vector rows against the scalar ones.
#include "jvn_distort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "jvn_coords.h"
#include "jvn_math.h"
#include "jvn_simd.h"
#include "jvn_slimface.h"
#include "jvn_test_support.h"

TEST(JvnDistort, WideningFactorPieces) {
  struct Case {
    int32_t intensity;
    float factor;
  } cases[] = {{65, 0.910f}, {66, 0.918f}, {85, 1.070f}, {86, 1.073f}, {0, 0.0f}};
  for (const Case& c : cases) EXPECT_NEAR(jvnSlenderWidthFactor(c.intensity), c.factor, 0.0005f) << c.intensity;
}

TEST(JvnDistort, RegionIsCutAtTheFrameAndAlignedToFour) {
  JvnDistortCtx ctx{};
  ctx.regionLeft = 500, ctx.regionTop = 300, ctx.regionRight = 630, ctx.regionBottom = 470;
  int32_t out[12], done = 0;
  jvnGetDistortRegion(640, 480, 100, 0, &ctx, out, &done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(ctx.symmetry, 1u);
  EXPECT_LE(out[2], 640);
  EXPECT_LE(out[3], 480);
  EXPECT_EQ((out[2] - out[0]) % 4, 0);
  EXPECT_EQ((out[3] - out[1]) % 4, 0);
  EXPECT_EQ(out[0] % 2, 0);
}

namespace {

// A gray ramp image in 0x601 with a destination of the same size.
struct Bubble {
  jvntest::Image src = jvntest::Blank(0x601, 64, 64), dst = jvntest::Blank(0x601, 64, 64);
  Bubble() {
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 64; ++x) src.Y(x, y) = static_cast<uint8_t>(x * 4);
    }
  }
  void Run(int32_t intensity) {
    JvnDistortCtx ctx{};
    jvnInitBubble(intensity, &ctx);
    ctx.update = jvnUpdateValueBubble;
    const Rect r{0, 0, 64, 64};
    ASSERT_EQ(jvnCallForModel(nullptr, &ctx, &r, &src.img, &dst.img, JVN_MODEL_BUBBLE, 2, 0x601), 0);
  }
};

}  // namespace

TEST(JvnDistort, BubbleWithoutStrengthCopiesTheDisc) {
  Bubble b;
  b.Run(0);
  for (int32_t y = 1; y < 63; ++y) {
    for (int32_t x = 2; x < 63; ++x) {
      // Positions come out a hair short of whole pixels (the Q15 step is rounded
      // up, its reciprocal approximated), so the ramp may read one step lower.
      if (b.dst.Y(x, y) != 0) {
        ASSERT_NEAR(b.dst.Y(x, y), b.src.Y(x, y), 1) << x << "," << y;
      }
    }
  }
  // Columns 0, 1 and the last, and row 0, are never written.
  for (int32_t y = 0; y < 64; ++y) EXPECT_EQ(b.dst.Y(0, y) | b.dst.Y(1, y) | b.dst.Y(63, y), 0);
  for (int32_t x = 0; x < 64; ++x) EXPECT_EQ(b.dst.Y(x, 0), 0);
}

TEST(JvnDistort, FullStrengthBubbleMagnifiesTheMiddle) {
  Bubble b;
  b.Run(100);
  // A ramp of 4 per pixel read through 1 / (1 - 0.6 * 0.3) = 1.22 magnification.
  const double slope = (b.dst.Y(38, 32) - b.dst.Y(26, 32)) / 12.0;
  EXPECT_NEAR(4.0 / slope, 1.22, 0.04);
}

TEST(JvnDistort, SlenderKernelsLeaveOddOrientationsAndFlatRegionsAlone) {
  for (uint32_t fmt : jvntest::kLayouts) {
    jvntest::Image img = jvntest::FaceFrame(fmt, jvntest::MiddleFace(), 64, 48);
    const jvntest::Image before = img;
    JvnDistortCtx ctx{};
    ctx.orientation = 5;
    jvnInitSharpChin(100, &ctx);
    const Rect r{0, 0, 64, 48};
    ASSERT_EQ(jvnCallForModel(nullptr, &ctx, &r, &img.img, nullptr, JVN_MODEL_SHARP_CHIN, 2, fmt), 0);
    EXPECT_EQ(img.bytes, before.bytes);
    // A region of height 2 processes no row.
    ctx.orientation = 1;
    jvntest::Image thin = jvntest::FaceFrame(fmt, jvntest::MiddleFace(), 64, 2);
    const jvntest::Image thinBefore = thin;
    ASSERT_EQ(jvnCallForModel(nullptr, &ctx, &r, &thin.img, nullptr, JVN_MODEL_SHARP_CHIN, 2, fmt), 0);
    EXPECT_EQ(thin.bytes, thinBefore.bytes);
  }
}

TEST(JvnDistort, SharpeningRowsVectorEqualsScalarAndFlatStaysFlat) {
  const int32_t w = 83, h = 40;
  std::vector<uint8_t> src(w * h), vec(w * h), scalar(w * h);
  std::mt19937 rng(9);
  for (uint8_t& b : src) b = static_cast<uint8_t>(rng() % 64 + ((rng() & 1) ? 150 : 0));
  JvnSetSimdMode(JvnSimdMode::kOn);
  jvnSharpenEdge_YUVPlanar(src.data(), w, h, w, vec.data(), w, 0.5f);
  JvnSetSimdMode(JvnSimdMode::kOff);
  jvnSharpenEdge_YUVPlanar(src.data(), w, h, w, scalar.data(), w, 0.5f);
  JvnSetSimdMode(JvnSimdMode::kAuto);
  EXPECT_EQ(vec, scalar);
  EXPECT_NE(vec, src);
  // Gradients of at most 5 leave every pixel as it was.
  std::vector<uint8_t> soft(w * h), out(w * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) soft[y * w + x] = static_cast<uint8_t>(100 + (x + y) % 3);
  }
  jvnSharpenEdge_YUVPlanar(soft.data(), w, h, w, out.data(), w, 0.5f);
  EXPECT_EQ(out, soft);
  // Packed: only luma bytes are written.
  std::vector<uint8_t> packed(2 * w * h, 0), packedOut(2 * w * h, 7);
  for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint8_t>(rng());
  jvnSharpenEdge_YVYU(packed.data(), w - 1, h, 2 * w, packedOut.data(), 2 * w, 0.5f);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 1; x < 2 * (w - 1); x += 2) ASSERT_EQ(packedOut[y * 2 * w + x], 7);
  }
}

// Edge sharpening against the rule worked out here: four border rows and columns kept,
// elsewhere a pixel whose cross gradient exceeds 5 moves by kq x the weighted
// Laplacian >> 12 (kq = strength x 4096 / 14 rounded), clamped; packed layouts write
// their luma bytes only.
TEST(JvnDistort, SharpeningFollowsTheWeightedLaplacianInEveryLayout) {
  const int32_t w = 45, h = 14;
  for (uint32_t seed = 21; seed < 25; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::vector<uint8_t> luma(w * h);
    for (uint8_t& b : luma) b = static_cast<uint8_t>((rng() & 1) ? 200 + rng() % 56 : rng() % 40);
    for (int32_t x = 10; x < 16; ++x) luma[7 * w + x] = static_cast<uint8_t>(120 + (x & 1) * 3);  // flat patch
    for (float strength : {0.5f, 1.0f}) {
      const int32_t kq = static_cast<int32_t>(strength * 4096 / 14 + 0.5f);
      std::vector<uint8_t> want(luma);
      auto at = [&](int32_t x, int32_t y) { return static_cast<int32_t>(luma[y * w + x]); };
      int32_t moved = 0;
      for (int32_t y = 4; y < h - 4; ++y)
        for (int32_t x = 4; x < w - 4; ++x) {
          const int32_t c = at(x, y), l1 = at(x - 1, y), r1 = at(x + 1, y), u1 = at(x, y - 1), d1 = at(x, y + 1);
          if ((std::abs(u1 - d1) | std::abs(l1 - r1)) <= 5) continue;
          const int32_t lap = 14 * c - 2 * (l1 + r1 + u1 + d1) -
                              (at(x - 2, y) + at(x + 2, y) + at(x, y - 2) + at(x, y + 2)) - (at(x - 3, y) + at(x + 3, y));
          want[y * w + x] = static_cast<uint8_t>(std::clamp(c + ((kq * lap) >> 12), 0, 255));
          moved += want[y * w + x] != c;
        }
      ASSERT_GT(moved, 50);
      for (JvnSimdMode mode : {JvnSimdMode::kOn, JvnSimdMode::kOff}) {
        JvnSetSimdMode(mode);
        std::vector<uint8_t> out(w * h, 0);
        jvnSharpenEdge_YUVPlanar(luma.data(), w, h, w, out.data(), w, strength);
        EXPECT_EQ(want, out) << "planar, strength " << strength;
        // Nine rows: the one row between the kept borders is sharpened.
        std::vector<uint8_t> nine(w * 9, 0);
        jvnSharpenEdge_YUVPlanar(luma.data(), w, 9, w, nine.data(), w, strength);
        for (int32_t y = 0; y < 9; ++y)
          for (int32_t x = 0; x < w; ++x) {
            ASSERT_EQ(nine[y * w + x], y == 4 ? want[y * w + x] : luma[y * w + x]) << "nine rows, " << x << "," << y;
          }
      }
      JvnSetSimdMode(JvnSimdMode::kAuto);
      // Packed: YUYV has pixel x's luma at byte 2x, Y1 V Y0 U the odd pixel first.
      for (bool yvyu : {false, true}) {
        const int32_t pw = w - 1;  // pixel pairs
        auto lumaByte = [&](int32_t x) { return yvyu ? (x & ~1) * 2 + ((x & 1) ? 0 : 2) : 2 * x; };
        std::vector<uint8_t> packed(2 * pw * h, 0x33), out(2 * pw * h, 0x77);
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < pw; ++x) packed[y * 2 * pw + lumaByte(x)] = luma[y * w + x];
        std::vector<uint8_t> ref(luma);  // the rule over the narrower picture
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < pw; ++x) {
            const bool inner = y >= 4 && y < h - 4 && x >= 4 && x < pw - 4;
            ref[y * w + x] = inner ? want[y * w + x] : luma[y * w + x];
          }
        if (yvyu) {
          jvnSharpenEdge_YVYU(packed.data(), pw, h, 2 * pw, out.data(), 2 * pw, strength);
        } else {
          jvnSharpenEdge_YUYV(packed.data(), pw, h, 2 * pw, out.data(), 2 * pw, strength);
        }
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < pw; ++x) {
            ASSERT_EQ(ref[y * w + x], out[y * 2 * pw + lumaByte(x)]) << (yvyu ? "YVYU" : "YUYV") << " " << x << "," << y;
            ASSERT_EQ(0x77, out[y * 2 * pw + (x & ~1) * 2 + 1 + 2 * (x & 1)]) << "chroma byte written";
          }
      }
    }
    // Nine pixels across: the one column between the kept borders is sharpened.
    {
      std::vector<uint8_t> out(w * h, 0);
      jvnSharpenEdge_YUVPlanar(luma.data(), 9, h, w, out.data(), w, 0.5f);
      const int32_t kq = static_cast<int32_t>(0.5f * 4096 / 14 + 0.5f);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < 9; ++x) {
          int32_t v = luma[y * w + x];
          if (x == 4 && y >= 4 && y < h - 4) {
            auto at = [&](int32_t i, int32_t j) { return static_cast<int32_t>(luma[j * w + i]); };
            const int32_t l1 = at(3, y), r1 = at(5, y), u1 = at(4, y - 1), d1 = at(4, y + 1);
            if ((std::abs(u1 - d1) | std::abs(l1 - r1)) > 5) {
              const int32_t lap = 14 * v - 2 * (l1 + r1 + u1 + d1) - (at(2, y) + at(6, y) + at(4, y - 2) + at(4, y + 2)) -
                                  (at(1, y) + at(7, y));
              v = std::clamp(v + ((kq * lap) >> 12), 0, 255);
            }
          }
          EXPECT_EQ(v, out[y * w + x]) << "nine wide, " << x << "," << y;
        }
    }
    // Regions of 8 or less on a side are left alone.
    std::vector<uint8_t> out(w * h, 9);
    jvnSharpenEdge_YUVPlanar(luma.data(), 8, h, w, out.data(), w, 0.5f);
    jvnSharpenEdge_YUVPlanar(luma.data(), w, 8, w, out.data(), w, 0.5f);
    EXPECT_EQ(std::vector<uint8_t>(w * h, 9), out);
  }
}

// The vector column coordinates against the scalar ones: every layout, orientation
// and model gives the same bytes.
TEST(JvnDistort, VectorCoordinatesGiveTheScalarBytes) {
  for (uint32_t fmt : jvntest::kLayouts) {
    for (int32_t orientation = 1; orientation <= 4; ++orientation) {
      for (int32_t model : {JVN_MODEL_SHARP_CHIN, JVN_MODEL_BUBBLE}) {
        for (int32_t mode : {1, 2}) {
          jvntest::Image out[2];
          for (int32_t pass = 0; pass < 2; ++pass) {
            jvntest::Image img = jvntest::FaceFrame(fmt, jvntest::MiddleFace(), 160, 120);
            jvntest::Image dst = img;
            JvnDistortCtx ctx{};
            ctx.orientation = orientation;
            if (model == JVN_MODEL_BUBBLE) {
              jvnInitBubble(100, &ctx);
            } else {
              jvnInitSharpChin(100, &ctx);
            }
            const Rect r{0, 0, 160, 120};
            JvnSetSimdMode(pass == 0 ? JvnSimdMode::kOn : JvnSimdMode::kOff);
            ASSERT_EQ(jvnCallForModel(nullptr, &ctx, &r, &img.img, &dst.img, model, mode, fmt), 0);
            out[pass] = dst;
          }
          JvnSetSimdMode(JvnSimdMode::kAuto);
          EXPECT_EQ(out[0].bytes, out[1].bytes) << std::hex << fmt << std::dec << " orientation " << orientation
                                                << " model " << model << " mode " << mode;
        }
      }
    }
  }
}

TEST(JvnDistort, ThreeByteBubbleNeedsADestinationAndMagnifiesSymmetrically) {
  const int32_t w = 64, h = 64;
  std::vector<uint8_t> src(w * h * 3), dst(w * h * 3, 0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t c = 0; c < 3; ++c) src[(y * w + x) * 3 + c] = static_cast<uint8_t>(x * 4);
    }
  }
  VSVL_OFFSCREEN s{}, d{};
  s.u32PixelFormat = d.u32PixelFormat = JVN_FMT_BGR24;
  s.i32Width = d.i32Width = w;
  s.i32Height = d.i32Height = h;
  s.ppu8Plane[0] = src.data(), d.ppu8Plane[0] = dst.data();
  s.pi32Pitch[0] = d.pi32Pitch[0] = w * 3;
  JvnDistortCtx ctx{};
  jvnInitBubble(100, &ctx);
  ctx.symmetry = 1;
  const Rect r{0, 0, w, h};
  EXPECT_EQ(jvnCallForModel(nullptr, &ctx, &r, &s, nullptr, JVN_MODEL_BUBBLE, 2, JVN_FMT_BGR24), 2);
  EXPECT_EQ(jvnCallForModel(nullptr, &ctx, &r, &s, &d, JVN_MODEL_BUBBLE, 2, JVN_FMT_BGR24), 2);  // no update set
  ctx.update = jvnUpdateValueBubble;
  ASSERT_EQ(jvnCallForModel(nullptr, &ctx, &r, &s, &d, JVN_MODEL_BUBBLE, 2, JVN_FMT_BGR24), 0);
  // The middle row's slope is flatter (magnified) and its two halves mirror.
  const auto at = [&](int32_t x) { return int32_t(dst[(32 * w + x) * 3]); };
  EXPECT_LT(at(40) - at(24), 16 * 4);
  EXPECT_GT(at(40) - at(24), 0);
  EXPECT_NEAR(at(32 + 8) - at(32), at(32) - at(32 - 8), 3);
}

namespace {
int32_t StopAtOnce(int32_t, int32_t, void* calls) {
  ++*static_cast<int32_t*>(calls);
  return 1;
}
int32_t KeepGoing(int32_t value, int32_t, void* last) {
  *static_cast<int32_t*>(last) = value;
  return 0;
}
}  // namespace

TEST(JvnDistort, ProgressCallbackCanStopTheSlenderDriver) {
  jvntest::Image img = jvntest::FaceFrame(0x601, jvntest::MiddleFace(), 160, 128);
  JvnDistortCtx ctx{};
  ctx.orientation = 1;
  jvnInitSharpChin(100, &ctx);
  ctx.stepX = 65536 / 160 + 1, ctx.stepY = 65536 / 128 + 1;
  ctx.halfWidth = JVN_Inverse(ctx.stepX), ctx.halfHeight = JVN_Inverse(ctx.stepY);
  const VSVL_OFFSCREEN& v = img.img;
  int32_t calls = 0;
  EXPECT_EQ(jvnDistortSlimface_YUVPlanar(nullptr, &ctx, v.ppu8Plane[0], v.pi32Pitch[0], v.ppu8Plane[1],
                                         v.ppu8Plane[2], v.pi32Pitch[1], 160, 128, 0x601, nullptr, 0, nullptr,
                                         nullptr, 0, 1, StopAtOnce, &calls, (100 << 16) | 0),
            6);
  EXPECT_EQ(calls, 1);
  // Without a stop the values climb within the packed range 0..100.
  int32_t last = -1;
  EXPECT_EQ(jvnDistortSlimface_YUVPlanar(nullptr, &ctx, v.ppu8Plane[0], v.pi32Pitch[0], v.ppu8Plane[1],
                                         v.ppu8Plane[2], v.pi32Pitch[1], 160, 128, 0x601, nullptr, 0, nullptr,
                                         nullptr, 0, 1, KeepGoing, &last, (100 << 16) | 0),
            0);
  EXPECT_GT(last, 80);
  EXPECT_LE(last, 100);
}

TEST(JvnDistort, EyeEnlargementSharpensLumaOnlyInModeTwo) {
  jvntest::FaceSet face(jvntest::MiddleFace(), 1);
  for (uint32_t fmt : jvntest::kLayouts) {
    jvntest::Image out[2];
    for (int32_t mode = 1; mode <= 2; ++mode) {
      out[mode - 1] = jvntest::FaceFrame(fmt, jvntest::MiddleFace());
      ASSERT_EQ(jvntest::RunFeature(2, mode, 100, 0, &out[mode - 1].img, &face.input, nullptr).rc, 0);
    }
    int32_t lumaDiffer = 0, chromaDiffer = 0;
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) lumaDiffer += out[0].Y(x, y) != out[1].Y(x, y);
    }
    if (out[0].Packed()) {
      for (size_t i = 1; i < out[0].bytes.size(); i += 2) chromaDiffer += out[0].bytes[i] != out[1].bytes[i];  // odd bytes
    } else {
      chromaDiffer = !std::equal(out[0].bytes.begin() + 640 * 480, out[0].bytes.end(), out[1].bytes.begin() + 640 * 480);
    }
    EXPECT_GT(lumaDiffer, 50) << std::hex << fmt;
    EXPECT_EQ(chromaDiffer, 0) << std::hex << fmt;
  }
}

// The slender-face region worked by hand from the widening, the sharp chin's downward
// shift of a tenth and the alignment, in each piece of the widening factor and at both
// frame edges.
TEST(JvnDistort, RegionWidensShiftsAndAlignsAsWorkedByHand) {
  struct Case {
    Rect box;
    int32_t intensity;
    Rect want;
  } cases[] = {
      {{100, 100, 300, 350}, 0, {100, 124, 300, 372}},   // no widening; the shifted top 125 made even
      {{100, 100, 300, 340}, 50, {82, 108, 314, 396}},   // first piece: dx 17, top 79 - 21, bottom + 28
      {{200, 100, 400, 300}, 70, {176, 102, 420, 358}},  // second piece: dx 23
      {{500, 300, 630, 470}, 100, {482, 292, 638, 480}}, // third piece; cut at the right and bottom edges
      {{5, 3, 105, 150}, 100, {0, 18, 116, 202}},        // raised to 0 at the left and top
  };
  for (const Case& c : cases) {
    JvnDistortCtx ctx{};
    ctx.regionLeft = c.box.left, ctx.regionTop = c.box.top, ctx.regionRight = c.box.right,
    ctx.regionBottom = c.box.bottom;
    int32_t out[12], done = 0;
    std::fill(out, out + 12, -7);
    jvnGetDistortRegion(640, 480, c.intensity, 0, &ctx, out, &done);
    SCOPED_TRACE(testing::Message() << "box " << c.box.left << "," << c.box.top << " intensity " << c.intensity);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(ctx.symmetry, 1u);
    const int32_t want[4] = {c.want.left, c.want.top, c.want.right, c.want.bottom};
    const int32_t got[4] = {ctx.regionLeft, ctx.regionTop, ctx.regionRight, ctx.regionBottom};
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(out[i], want[i]) << "out " << i;
      EXPECT_EQ(got[i], want[i]) << "ctx " << i;
    }
    for (int32_t i = 4; i < 12; ++i) EXPECT_EQ(out[i], -7) << "eye slot written without eyes";
  }
}

// The eye regions: the bubble rectangles of the eye segments (slots 0-6 and 7-1)
// relative to the region, their left and top raised to 0 and made even, their spans
// rounded down to four, or cut one short of the region's far side.
TEST(JvnDistort, EyeRegionsFollowTheBubbleRectanglesInsideTheRegion) {
  struct Case {
    Point a0, a1, b0, b1;  // frame pixels
    int32_t intensity;
  } cases[] = {
      {{170, 180}, {210, 182}, {230, 181}, {271, 179}, 50},  // both inside
      {{96, 170}, {140, 175}, {250, 175}, {330, 178}, 100},  // the second passes the right side
      {{60, 160}, {120, 164}, {200, 390}, {240, 392}, 100},  // the first left of it, the second below
      // The first wider than the region (left of it and past its right side), or taller.
      {{80, 200}, {330, 204}, {500, 200}, {540, 202}, 50},
      {{100, 250}, {430, 256}, {500, 200}, {540, 202}, 50},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The second eye moved right, then down, until its rectangle ends exactly on the
  // region's right or bottom side: not past it, so its span is only rounded down (a
  // span not one past a multiple of four, where cutting one short would agree).
  for (int32_t axis = 0; axis < 2; ++axis) {
    bool found = false;
    for (int32_t k = 0; k < 1040 && !found; ++k) {
      const int32_t shift = k % 260, longer = k / 260;
      Case c = cases[0];
      c.b1.x += longer;
      for (Point* p : {&c.b0, &c.b1}) (axis == 0 ? p->x : p->y) += shift;
      Point e[4] = {c.a0, c.a1, c.b0, c.b1};
      for (Point& p : e) p.x -= 100, p.y -= 124;
      Rect rects[2];
      jvnCalcBubbleRect(&e[0], &e[1], &e[2], &e[3], 0, rects);
      const Rect& r = rects[1];
      found = axis == 0 ? r.left >= 0 && r.right == 200 && (r.right - r.left) % 4 != 1
                        : r.top >= 0 && r.bottom == 248 && (r.bottom - r.top) % 4 != 1;
      if (found) all.push_back(c);
    }
    EXPECT_TRUE(found) << "no placement ends on side " << axis;
  }
  for (const Case& c : all) {
    JvnDistortCtx ctx{};
    ctx.regionLeft = 100, ctx.regionTop = 100, ctx.regionRight = 300, ctx.regionBottom = 350;
    ctx.points[0] = c.a0, ctx.points[6] = c.a1, ctx.points[7] = c.b0, ctx.points[1] = c.b1;
    int32_t out[12], done = 0;
    jvnGetDistortRegion(640, 480, 0, 1, &ctx, out, &done);
    ASSERT_EQ(out[0], 100);
    ASSERT_EQ(out[1], 124);
    const int32_t width = 200, height = 248;
    Point e[4] = {c.a0, c.a1, c.b0, c.b1};
    for (Point& p : e) p.x -= 100, p.y -= 124;
    Rect rects[2];
    jvnCalcBubbleRect(&e[0], &e[1], &e[2], &e[3], 0, rects);
    bool cut = false;
    for (int32_t i = 0; i < 2; ++i) {
      const Rect& r = rects[i];
      const int32_t x0 = std::max(0, r.left), y0 = std::max(0, r.top);
      const int32_t sx = r.right - r.left, sy = r.bottom - r.top;
      const int32_t ew = x0 + sx > width ? width - x0 - 1 : (sx & ~3);
      const int32_t eh = y0 + sy > height ? height - y0 - 1 : (sy & ~3);
      cut |= x0 + sx > width || y0 + sy > height || r.left < 0;
      const int32_t left = 100 + (x0 & ~1), top = 124 + (y0 & ~1);
      SCOPED_TRACE(testing::Message() << "eye " << i << " of case at " << c.a0.x);
      EXPECT_EQ(out[4 + 4 * i], left);
      EXPECT_EQ(out[5 + 4 * i], top);
      EXPECT_EQ(out[6 + 4 * i], left + ew);
      EXPECT_EQ(out[7 + 4 * i], top + eh);
    }
    if (&c != &all[0] && &c < &all[5]) {
      EXPECT_TRUE(cut) << "case " << c.a0.x << " does not stand on a cut";
    }
    if (&c == &all[3] || &c == &all[4]) {
      const bool wide = rects[0].left < 0 && rects[0].right > width, tall = rects[0].top < 0 && rects[0].bottom > height;
      EXPECT_TRUE(&c == &all[3] ? wide : tall) << rects[0].left << "," << rects[0].top << " - " << rects[0].right << ","
                                              << rects[0].bottom;
    }
  }
}

namespace {

int32_t Q15Mul(int64_t a, int64_t b) { return static_cast<int32_t>((a * b) >> 15); }

// Integer part and fraction of a Q15 position; positions past the image sample its
// last pixel exactly.
void ClampedQ15(int32_t pos, int32_t size, int32_t* i, int32_t* f) {
  const int64_t p = std::clamp<int64_t>(pos, 0, int64_t{size - 1} << 15);
  *i = std::min(static_cast<int32_t>(p >> 15), size - 2);
  *f = static_cast<int32_t>(p - (int64_t{*i} << 15));
}

// The eye bubble of the YUV layouts worked out pixel by pixel from its definition:
// s = 1 - k + k * max(r^2, 0.7) scales the position towards the middle, luma is the
// bilinear blend, chroma is taken by layout, the left half mirrors the right.
void BubbleReference(const VSVL_OFFSCREEN& src, VSVL_OFFSCREEN& dst, int32_t k) {
  const uint32_t fmt = src.u32PixelFormat;
  const int32_t w = src.i32Width, h = src.i32Height;
  const int32_t stepX = 65536 / w + 1, stepY = 65536 / h + 1;
  const int32_t hw = JVN_Inverse(stepX), hh = JVN_Inverse(stepY);
  const bool packed = fmt == 0x501 || fmt == 0x506;
  const bool full = fmt == 0x603 || fmt == 0x803;
  const bool planar = fmt == 0x601 || fmt == 0x603 || fmt == 0x605;
  auto lumaAt = [&](int32_t x) { return fmt == 0x506 ? ((x & 1) ? 2 * x - 2 : 2 * x + 2) : packed ? 2 * x : x; };
  auto luma = [&](int32_t x, int32_t y) { return int32_t(src.ppu8Plane[0][y * src.pi32Pitch[0] + lumaAt(x)]); };
  auto blend = [&](int32_t sx, int32_t sy, int32_t fx, int32_t fy) {
    const int32_t top = luma(sx, sy) * 32768 + (luma(sx + 1, sy) - luma(sx, sy)) * fx;
    const int32_t bottom = luma(sx, sy + 1) * 32768 + (luma(sx + 1, sy + 1) - luma(sx, sy + 1)) * fx;
    return (top + static_cast<int32_t>((int64_t{bottom - top} * fy) >> 15)) >> 15;
  };
  auto chroma = [&](int32_t c, int32_t r, int32_t sx, int32_t sy) {
    if (packed) {
      if (!(c & 1)) return;
      const uint8_t* s = src.ppu8Plane[0] + sy * src.pi32Pitch[0];
      uint8_t* d = dst.ppu8Plane[0] + r * dst.pi32Pitch[0] + (c & ~1) * 2;
      const int32_t pair = (sx & ~1) * 2, lastPair = ((w & ~1) - 2) * 2;
      if (sx & 1) {
        d[3] = s[pair + 3];  // the byte after the odd pixel's luma
        d[1] = s[std::min(pair + 4, lastPair) + 1];
      } else {
        d[1] = s[pair + 1], d[3] = s[pair + 3];
      }
      return;
    }
    if (!(r & 1)) return;
    const int32_t srow = full ? sy : sy >> 1;
    const int32_t rows[2] = {full ? r - 1 : r >> 1, full ? r : r >> 1};
    for (int32_t dr : rows) {
      if (planar) {
        for (int32_t p = 1; p <= 2; ++p) {
          dst.ppu8Plane[p][dr * dst.pi32Pitch[p] + (c >> 1)] = src.ppu8Plane[p][srow * src.pi32Pitch[p] + (sx >> 1)];
        }
      } else {
        for (int32_t b = 0; b < 2; ++b) {
          dst.ppu8Plane[1][dr * dst.pi32Pitch[1] + (c >> 1) * 2 + b] =
              src.ppu8Plane[1][srow * src.pi32Pitch[1] + (sx >> 1) * 2 + b];
        }
      }
    }
  };
  for (int32_t r = 0; r <= (packed ? h - 1 : h - 2); ++r) {
    const int32_t yn = -32768 + r * stepY;
    for (int32_t c = w / 2; c < w - 1; ++c) {
      const int32_t xn = stepX / 2 + (c - w / 2) * stepX;
      const int32_t r2 = Q15Mul(xn, xn) + Q15Mul(yn, yn);
      if (r2 >= 32768) break;
      const int32_t s = 32768 - k + Q15Mul(k, std::max(r2, 22938));
      const int32_t qx = (w / 2) * 32768 + Q15Mul(Q15Mul(xn, s) - stepX / 2, hw);
      const int32_t qy = Q15Mul(Q15Mul(yn, s) + 32768, hh);
      int32_t sx, fx, sy, fy, mx, mfx;
      ClampedQ15(qx, w, &sx, &fx);
      ClampedQ15(qy, h, &sy, &fy);
      ClampedQ15(w * 32768 - qx, w, &mx, &mfx);
      dst.ppu8Plane[0][r * dst.pi32Pitch[0] + lumaAt(c)] = static_cast<uint8_t>(blend(sx, sy, fx, fy));
      chroma(c, r, sx, sy);
      dst.ppu8Plane[0][r * dst.pi32Pitch[0] + lumaAt(w - c)] = static_cast<uint8_t>(blend(mx, sy, mfx, fy));
      chroma(w - c, r, mx, sy);
    }
  }
}

// A frame of the layout with every byte random; packed rows hold whole pairs.
jvntest::Image NoiseFrame(uint32_t fmt, int32_t w, int32_t h, std::mt19937& rng) {
  jvntest::Image m;
  if ((fmt == 0x501 || fmt == 0x506) && (w & 1)) {
    m.img.u32PixelFormat = fmt, m.img.i32Width = w, m.img.i32Height = h;
    m.img.pi32Pitch[0] = 2 * w + 2;
    m.bytes.assign(size_t(2 * w + 2) * h, 0);
    m.offsets = {0};
    m.Rebase();
  } else {
    m = jvntest::Blank(fmt, w, h);
  }
  for (uint8_t& b : m.bytes) b = static_cast<uint8_t>(rng());
  return m;
}

}  // namespace

// The bubble of every YUV layout against its per-pixel definition, in the vector and
// the scalar forms: strength 0.6 (intensity 100), no strength, and a negative strength
// that throws positions past the frame (clamped to its last pixels).
TEST(JvnDistort, YuvBubbleMatchesItsPerPixelDefinition) {
  struct Size {
    int32_t w, h;
  } sizes[] = {{40, 30}, {37, 23}, {190, 6}};  // 190 wide: row 0's middle pixel lies on r^2 = 1.0 exactly
  for (uint32_t fmt : jvntest::kLayouts) {
    for (const Size& sz : sizes) {
      const bool packed = fmt == 0x501 || fmt == 0x506;
      if ((sz.w & 1) && !packed) continue;  // odd widths: the packed rows of whole pairs
      for (int32_t k : {0, 117964, -98304}) {
        for (JvnSimdMode mode : {JvnSimdMode::kOn, JvnSimdMode::kOff}) {
          for (uint32_t seed = 1; seed < 5; ++seed) {
            SCOPED_TRACE(testing::Message() << "seed " << seed);
            std::mt19937 rng(fmt * 31 + sz.w + 1000 * seed);
            const jvntest::Image src = NoiseFrame(fmt, sz.w, sz.h, rng);
            jvntest::Image dst = NoiseFrame(fmt, sz.w, sz.h, rng), want = dst;
            BubbleReference(src.img, want.img, k);
            JvnDistortCtx ctx{};
            ctx.strength = k;
            const Rect r{0, 0, sz.w, sz.h};
            JvnSetSimdMode(mode);
            ASSERT_EQ(jvnCallForModel(nullptr, &ctx, &r, &src.img, &dst.img, JVN_MODEL_BUBBLE, 2, fmt), 0);
            JvnSetSimdMode(JvnSimdMode::kAuto);
            EXPECT_EQ(ctx.stepX, 65536 / sz.w + 1);
            EXPECT_EQ(ctx.stepY, 65536 / sz.h + 1);
            EXPECT_EQ(ctx.halfWidth, JVN_Inverse(ctx.stepX));
            EXPECT_EQ(ctx.halfHeight, JVN_Inverse(ctx.stepY));
            ASSERT_EQ(want.bytes, dst.bytes)
                << std::hex << fmt << std::dec << " " << sz.w << "x" << sz.h << " k " << k
                << (mode == JvnSimdMode::kOn ? " vector" : " scalar");
          }
        }
      }
    }
  }
}

namespace {

// An update that scales the position by ctx.strength (Q15), no further than -1.0, and
// records each r^2 it is given.
void ScaleAndRecord(int32_t t, int32_t* dx, int32_t* dy, const JvnDistortCtx* ctx) {
  static_cast<std::vector<int32_t>*>(ctx->work[0])->push_back(t);
  *dx = std::max(-32768, Q15Mul(*dx, ctx->strength)), *dy = std::max(-32768, Q15Mul(*dy, ctx->strength));
}

// The RGB model loop worked out from its definition, with the sampler of the RGB warps:
// bilinear one pixel in from the border, the nearest pixel on it.
std::vector<uint8_t> RgbModelReference(const std::vector<uint8_t>& src, std::vector<uint8_t> dst, uint32_t fmt,
                                       int32_t w, int32_t h, uint32_t symmetry, int32_t scale,
                                       std::vector<int32_t>* r2s) {
  const int32_t bpp = (fmt == 0x101 || fmt == 0x105) ? 2 : 3, pitch = w * bpp;
  const int32_t stepX = 65536 / w + 1, stepY = 65536 / h + 1;
  const int32_t hw = JVN_Inverse(stepX), hh = JVN_Inverse(stepY);
  auto channels = [&](int32_t x, int32_t y, int32_t c[3]) {
    const uint8_t* p = &src[y * pitch + x * bpp];
    if (bpp == 2) {
      const int32_t v = p[0] | (p[1] << 8);
      c[0] = (v << 3) & 0xF8, c[1] = (v >> 3) & 0xFC, c[2] = (v >> 8) & 0xF8;
    } else {
      c[0] = p[0], c[1] = p[1], c[2] = p[2];
    }
  };
  auto store = [&](const int32_t c[3], uint8_t* out) {
    if (bpp == 2) {
      const int32_t v = ((std::min(255, c[2] + 4) >> 3) << 11) | ((std::min(255, c[1] + 2) >> 2) << 5) |
                        (std::min(255, c[0] + 4) >> 3);
      out[0] = static_cast<uint8_t>(v), out[1] = static_cast<uint8_t>(v >> 8);
    } else {
      for (int32_t k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(c[k]);
    }
  };
  auto put = [&](int32_t x, int32_t y, int32_t qx, int32_t qy) {
    if (x < 0 || x >= w || y < 0 || y >= h) return;
    uint8_t* out = &dst[y * pitch + x * bpp];
    if (qx >= 32768 && qx < (w - 1) * 32768 && qy >= 32768 && qy < (h - 1) * 32768) {
      const int32_t ix = qx >> 15, iy = qy >> 15, fx = qx & 32767, fy = qy & 32767;
      const int32_t w11 = (fx * fy) >> 15, w10 = fx - w11, w01 = fy - w11, w00 = 32768 - fx - fy + w11;
      int32_t a[3], b[3], c[3], d[3], m[3];
      channels(ix, iy, a), channels(ix + 1, iy, b), channels(ix, iy + 1, c), channels(ix + 1, iy + 1, d);
      for (int32_t k = 0; k < 3; ++k) m[k] = (a[k] * w00 + b[k] * w10 + c[k] * w01 + d[k] * w11) >> 15;
      store(m, out);
    } else if (qx >= 0 && qx < w * 32768 && qy >= 0 && qy < h * 32768) {
      int32_t c[3];
      channels(qx >> 15, qy >> 15, c);
      store(c, out);
    }
  };
  const bool mx = symmetry == 1, my = !mx && (symmetry & 2);
  const int32_t c0 = mx ? w / 2 : 0, r0 = my ? h / 2 : 0;
  const int32_t xn0 = mx ? stepX / 2 : -32768, yn0 = my ? stepY / 2 : -32768;
  for (int32_t r = r0; r < h; ++r) {
    const int32_t yn = yn0 + (r - r0) * stepY;
    for (int32_t c = c0; c < w; ++c) {
      const int32_t xn = xn0 + (c - c0) * stepX;
      const int32_t xx = Q15Mul(xn, xn), yy = Q15Mul(yn, yn);
      if (xx + yy >= 32768) continue;
      int32_t r2 = std::max(xx + yy, 16384);
      if (yy < 1747 && xx >= 6555 && xx < 9830) r2 += Q15Mul(1747 - yy, 9830 - xx) >> 1;
      r2s->push_back(r2);
      const int32_t ux = std::max(-32768, Q15Mul(xn, scale)), uy = std::max(-32768, Q15Mul(yn, scale));
      const int32_t qx = c0 * 32768 + Q15Mul(ux - xn0, hw), qy = r0 * 32768 + Q15Mul(uy - yn0, hh);
      if (qx < 0 || qx >= (w - 1) * 32768 || qy < 0 || qy >= (h - 1) * 32768) continue;
      put(c, r, qx, qy);
      if (mx) put(w - c, r, w * 32768 - qx, qy);
      if (my) put(c, h - r, qx, h * 32768 - qy);
    }
  }
  return dst;
}

}  // namespace

// The RGB model loop against its definition: the three symmetries, the r^2 handed to
// the update (floored at 0.5, raised in the band beside the middle row), a shrinking
// and a growing update (positions on the top and left edges exactly), 5-6-5 and
// three-byte pixels.
TEST(JvnDistort, RgbModelLoopMatchesItsDefinition) {
  // 144 and 115 columns put a pixel on each end of the band (u^2 = 6555 and 9830); 26
  // rows one on its top and bottom (v^2 = 1747).
  for (auto [w, h] : {std::pair{34, 26}, {144, 26}, {115, 26}}) {
    for (uint32_t fmt : {0x101u, 0x201u}) {
      for (uint32_t seed = 1; seed < 5; ++seed) {
        SCOPED_TRACE(testing::Message() << w << " x " << h << " seed " << seed);
        const int32_t bpp = fmt == 0x101 ? 2 : 3;
        std::mt19937 rng(fmt + 1000 * seed);
        std::vector<uint8_t> src(w * h * bpp), init(w * h * bpp);
        for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
        for (uint8_t& b : init) b = static_cast<uint8_t>(rng());
        for (uint32_t symmetry : {1u, 2u, 0u, 5u}) {  // 5: neither mirror
          for (int32_t scale : {24576, 40960}) {
            SCOPED_TRACE(testing::Message() << std::hex << fmt << std::dec << " symmetry " << symmetry << " scale "
                                            << scale);
            std::vector<int32_t> wantR2, gotR2;
            const std::vector<uint8_t> want = RgbModelReference(src, init, fmt, w, h, symmetry, scale, &wantR2);
            std::vector<uint8_t> dst = init;
            VSVL_OFFSCREEN s{}, d{};
            s.u32PixelFormat = d.u32PixelFormat = fmt;
            s.i32Width = d.i32Width = w;
            s.i32Height = d.i32Height = h;
            s.ppu8Plane[0] = src.data(), d.ppu8Plane[0] = dst.data();
            s.pi32Pitch[0] = d.pi32Pitch[0] = w * bpp;
            JvnDistortCtx ctx{};
            ctx.symmetry = symmetry;
            ctx.strength = scale;
            ctx.update = ScaleAndRecord;
            ctx.work[0] = &gotR2;
            const Rect r{0, 0, w, h};
            ASSERT_EQ(jvnCallForModel(nullptr, &ctx, &r, &s, &d, JVN_MODEL_SHARP_CHIN, 2, fmt), 0);
            EXPECT_EQ(wantR2, gotR2);
            EXPECT_EQ(want, dst);
            EXPECT_NE(init, dst);
          }
        }
      }
    }
  }
}

namespace {

// A copy of an image whose planes are separate blocks, each row padded by its own
// count of 0xEE bytes.
struct Padded {
  VSVL_OFFSCREEN img{};
  std::vector<uint8_t> plane[3];
  int32_t planes = 0, rows[3] = {}, bytes[3] = {};

  Padded(const jvntest::Image& from, const int32_t (&pad)[3]) {
    img = from.img;
    const uint32_t fmt = img.u32PixelFormat;
    const int32_t w = img.i32Width, h = img.i32Height;
    const bool packed = fmt == 0x501 || fmt == 0x506, planar = fmt == 0x601 || fmt == 0x603;
    const int32_t chromaRows = (fmt == 0x603 || fmt == 0x803) ? h : h / 2;
    planes = packed ? 1 : planar ? 3 : 2;
    for (int32_t p = 0; p < planes; ++p) {
      rows[p] = p == 0 ? h : chromaRows;
      bytes[p] = packed ? 2 * w : (p == 0 || !planar) ? w : w / 2;
      img.pi32Pitch[p] = bytes[p] + pad[p];
      plane[p].assign(size_t(rows[p]) * img.pi32Pitch[p], 0xEE);
      for (int32_t r = 0; r < rows[p]; ++r) {
        std::copy_n(from.img.ppu8Plane[p] + r * from.img.pi32Pitch[p], bytes[p], &plane[p][size_t(r) * img.pi32Pitch[p]]);
      }
      img.ppu8Plane[p] = plane[p].data();
    }
  }
  // Every plane's pixels equal image m's, and the padding is untouched.
  bool SameAs(const jvntest::Image& m) const {
    for (int32_t p = 0; p < planes; ++p) {
      for (int32_t r = 0; r < rows[p]; ++r) {
        const uint8_t* row = &plane[p][size_t(r) * img.pi32Pitch[p]];
        if (!std::equal(row, row + bytes[p], m.img.ppu8Plane[p] + r * m.img.pi32Pitch[p])) return false;
        if (std::any_of(row + bytes[p], row + img.pi32Pitch[p], [](uint8_t b) { return b != 0xEE; })) return false;
      }
    }
    return true;
  }
};

}  // namespace

// Each plane is read and written at its own pitch by both models, in every layout and
// orientation, in place and into another frame: padded planes give the compact result.
TEST(JvnDistort, ModelRunsReadAndWriteEachPlaneAtItsOwnPitch) {
  for (uint32_t fmt : jvntest::kLayouts) {
    for (int32_t orientation = 1; orientation <= 4; ++orientation) {
      for (int32_t model : {JVN_MODEL_SHARP_CHIN, JVN_MODEL_BUBBLE}) {
        SCOPED_TRACE(testing::Message() << std::hex << fmt << std::dec << " orientation " << orientation << " model "
                                        << model);
        const jvntest::Image src = jvntest::FaceFrame(fmt, jvntest::MiddleFace(), 96, 72);
        auto ctxFor = [&] {
          JvnDistortCtx ctx{};
          ctx.orientation = orientation;
          if (model == JVN_MODEL_BUBBLE) {
            jvnInitBubble(100, &ctx);
          } else {
            jvnInitSharpChin(100, &ctx);
          }
          return ctx;
        };
        const Rect r{0, 0, 96, 72};
        jvntest::Image compactDst = jvntest::Blank(fmt, 96, 72), compactInPlace = src;
        JvnDistortCtx c1 = ctxFor(), c2 = ctxFor(), c3 = ctxFor(), c4 = ctxFor();
        ASSERT_EQ(jvnCallForModel(nullptr, &c1, &r, &src.img, &compactDst.img, model, 2, fmt), 0);
        Padded paddedSrc(src, {6, 2, 10}), paddedDst(jvntest::Blank(fmt, 96, 72), {2, 8, 4});
        ASSERT_EQ(jvnCallForModel(nullptr, &c2, &r, &paddedSrc.img, &paddedDst.img, model, 2, fmt), 0);
        EXPECT_TRUE(paddedDst.SameAs(compactDst)) << "into another frame";
        EXPECT_TRUE(paddedSrc.SameAs(src)) << "source written";
        if (model == JVN_MODEL_SHARP_CHIN) {
          ASSERT_EQ(jvnCallForModel(nullptr, &c3, &r, &compactInPlace.img, nullptr, model, 2, fmt), 0);
          Padded inPlace(src, {4, 12, 2});
          ASSERT_EQ(jvnCallForModel(nullptr, &c4, &r, &inPlace.img, nullptr, model, 2, fmt), 0);
          EXPECT_TRUE(inPlace.SameAs(compactInPlace)) << "in place";
          EXPECT_NE(compactInPlace.bytes, src.bytes);
        }
      }
    }
  }
}

// The slender-face column coordinates against the kernel's formulas, in the vector and
// scalar forms and in blocks that end on a partial vector: t floored at 0.6, the band
// of 6555 <= u^2 < 9830 beside the middle row (v^2 < 1747) raised by (9830 - u^2) / 2,
// and the turned kernels' two sides.
TEST(JvnDistort, SlenderColumnCoordinatesFollowTheKernelFormulas) {
  struct Block {
    int32_t first, stepX, vv;
  } blocks[] = {
      {14650, 1, 1746},  // u 14651..: u^2 crosses 6554 / 6555
      {17943, 1, 1746},  // u^2 crosses 9829 / 9830
      {17943, 1, 1747},  // the same columns one step off the middle row
      {14650, 1, 0},     {0, 1200, 900}, {3, 977, 20000},
  };
  const JvnCoordSpec specs[] = {
      {false, false, true, true}, {false, false, true, false}, {false, false, false, false},
      {true, true, false, false}, {true, false, false, false},
  };
  auto mul = [](int64_t a, int64_t b) { return static_cast<int32_t>((a * b) >> 15); };
  for (const Block& b : blocks) {
    JvnSlimRow row{};
    row.vv = b.vv, row.rowPos = -4100, row.yAmp = 5300, row.xAmp = 2900, row.gRow = 41000, row.gMirror = 23000;
    row.stepX = b.stepX, row.invX = 21000;
    for (const JvnCoordSpec& s : specs) {
      for (int32_t n : {8, 7, kJvnCoordBlock}) {
        int32_t raised = 0;
        JvnColumnCoords want{}, got[2];
        for (int32_t i = 0; i < n; ++i) {
          const int32_t u = (b.first + i + 1) * b.stepX, colPos = (b.first + i) * mul(b.stepX, row.invX);
          const int32_t uu = mul(u, u), t = uu + b.vv;
          want.t[i] = t;
          if (s.turned) {
            const int32_t k = 32768 - t, a = mul(u, k);
            want.x0[i] = want.x1[i] = colPos + mul(a, row.xAmp);
            const int32_t wide = row.rowPos + mul((u >> 1) + 19661, mul(k, row.yAmp)), narrow = wide - mul(a, row.yAmp);
            want.y0[i] = s.rightTakesOne ? wide : narrow;
            want.y1[i] = s.rightTakesOne ? narrow : wide;
            continue;
          }
          int32_t tc = s.floorT ? std::max(t, 19661) : t;
          if (s.floorT && s.band && uu >= 6555 && uu < 9830 && b.vv < 1747) tc += (9830 - uu) >> 1, ++raised;
          const int32_t a = mul(u, 32768 - tc);
          want.x0[i] = colPos + mul(a, row.gRow);
          want.x1[i] = colPos + mul(a, row.gMirror);
          want.y0[i] = want.y1[i] = row.rowPos + row.yAmp - mul(tc, row.yAmp);
        }
        if (s.band && b.first == 14650 && b.vv == 1746) {
          EXPECT_GT(raised, 0);
          EXPECT_LT(raised, n);
        }
        for (int32_t pass = 0; pass < 2; ++pass) {
          JvnSetSimdMode(pass == 0 ? JvnSimdMode::kOn : JvnSimdMode::kOff);
          JvnSlimCoords(s, row, b.first, n, &got[pass]);
          JvnSetSimdMode(JvnSimdMode::kAuto);
          for (int32_t i = 0; i < n; ++i) {
            SCOPED_TRACE(testing::Message() << "first " << b.first << " vv " << b.vv << " turned " << s.turned
                                            << " floor " << s.floorT << " band " << s.band << " n " << n << " column "
                                            << i << (pass == 0 ? " vector" : " scalar"));
            ASSERT_EQ(want.t[i], got[pass].t[i]);
            ASSERT_EQ(want.x0[i], got[pass].x0[i]);
            ASSERT_EQ(want.x1[i], got[pass].x1[i]);
            ASSERT_EQ(want.y0[i], got[pass].y0[i]);
            ASSERT_EQ(want.y1[i], got[pass].y1[i]);
          }
        }
      }
    }
  }
}
