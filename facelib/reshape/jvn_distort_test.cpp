// Model-based distortion and the slender-face kernels on small fixtures: the
// region's widening factor, the bubble's magnification and identity, the kernels'
// no-op cases, and the sharpening's vector rows against the scalar ones.
#include "jvn_distort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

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
  jvntest::Image out[2];
  for (int32_t mode = 1; mode <= 2; ++mode) {
    out[mode - 1] = jvntest::FaceFrame(0x601, jvntest::MiddleFace());
    ASSERT_EQ(jvntest::RunFeature(2, mode, 100, 0, &out[mode - 1].img, &face.input, nullptr).rc, 0);
  }
  const size_t lumaBytes = 640 * 480;
  int32_t lumaDiffer = 0;
  for (size_t i = 0; i < lumaBytes; ++i) lumaDiffer += out[0].bytes[i] != out[1].bytes[i];
  EXPECT_GT(lumaDiffer, 50);
  EXPECT_TRUE(std::equal(out[0].bytes.begin() + lumaBytes, out[0].bytes.end(), out[1].bytes.begin() + lumaBytes));
}
