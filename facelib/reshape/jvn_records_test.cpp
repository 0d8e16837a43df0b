// Geometry helpers: eye-bubble rectangles, rotations of regions and points, and the
// two distortion models' constants.
#include "jvn_records.h"

#include <gtest/gtest.h>

#include <initializer_list>

TEST(JvnRecords, BubbleRectOfHorizontalSegment) {
  const Point p{0, 0}, q{100, 0};
  Rect r;
  jvnBubbleRectFromSegment(&p, &q, &r);
  EXPECT_EQ(r.left, -10);
  EXPECT_EQ(r.top, -39);
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 40);
}

TEST(JvnRecords, OverlappingBubblesMeetAtTheMean) {
  Point a0{100, 100}, a1{140, 100}, b0{150, 100}, b1{190, 100};
  Rect out[2];
  jvnCalcBubbleRect(&a0, &a1, &b0, &b1, 100, out);
  // Widened by k * width / 16 = 2 * 40 / 16 = 5 on each side.
  EXPECT_EQ(a0.x, 95);
  EXPECT_EQ(a1.x, 145);
  EXPECT_EQ(out[0].right, out[1].left);
  Rect alone[2];
  Point c0{95, 100}, c1{145, 100}, d0{145, 100}, d1{195, 100};
  jvnBubbleRectFromSegment(&c0, &c1, &alone[0]);
  jvnBubbleRectFromSegment(&d0, &d1, &alone[1]);
  EXPECT_EQ(out[0].right, (alone[1].left + alone[0].right) >> 1);
}

TEST(JvnRecords, QuarterTurnsAreExactAndRoundTrip) {
  struct Case {
    int32_t degrees, w, h;
  } cases[] = {{90, 200, 120}, {180, 200, 120}, {270, 200, 120}};
  for (const Case& c : cases) {
    Rect r{10, 20, 50, 70};
    Point p[2] = {{3, 4}, {199, 119}};
    int32_t w, h;
    jvnRotateRegionsAndPoints(c.w, c.h, &r, 1, c.degrees, p, 2, &w, &h);
    EXPECT_EQ(w * h, c.w * c.h);
    EXPECT_EQ((r.right - r.left) * (r.bottom - r.top), 40 * 50);
    int32_t w2, h2;
    jvnRotateRegionsAndPoints(w, h, &r, 1, -c.degrees, p, 2, &w2, &h2);
    EXPECT_EQ(w2, c.w);
    EXPECT_EQ(h2, c.h);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 50);
    EXPECT_EQ(r.bottom, 70);
    EXPECT_EQ(p[0].x, 3);
    EXPECT_EQ(p[0].y, 4);
    EXPECT_EQ(p[1].x, 199);
  }
  // 90 degrees: (x, y) -> (h - y, x).
  Point q{3, 4};
  jvnRotateRegionsAndPoints(200, 120, nullptr, 0, 90, &q, 1, nullptr, nullptr);
  EXPECT_EQ(q.x, 116);
  EXPECT_EQ(q.y, 3);
}

TEST(JvnRecords, FlooringRotationBoundsAllFourCornersAndScalesTheShiftInQ15) {
  Rect r{10, 10, 30, 30};
  int32_t w, h;
  jvnRotateFaceFeaturesForNose(100, 100, &r, 1, 45, nullptr, 0, 0, &w, &h);
  EXPECT_GT(w, 140);
  EXPECT_LT(w, 143);
  // The bounding box of a square turned by 45 degrees is about sqrt(2) times wider.
  EXPECT_NEAR(r.right - r.left, 28, 1);
  // With the Q15 flag the canvas shift is scaled, the rotation itself is not.
  Point plain{40, 10}, q15{40 * 32768, 10 * 32768};
  jvnRotateFaceFeaturesForNose(100, 100, nullptr, 0, 20, &plain, 1, 0, nullptr, nullptr);
  jvnRotateFaceFeaturesForNose(100, 100, nullptr, 0, 20, &q15, 1, 1, nullptr, nullptr);
  Point noShift{40 * 32768, 10 * 32768}, base{0, 0};
  jvnRotateFaceFeaturesForNose(100, 100, nullptr, 0, 20, &noShift, 1, 0, nullptr, nullptr);
  jvnRotateFaceFeaturesForNose(100, 100, nullptr, 0, 20, &base, 1, 0, nullptr, nullptr);
  EXPECT_EQ(q15.x, noShift.x + (base.x * 32768 - base.x));
  EXPECT_EQ(q15.y, noShift.y + (base.y * 32768 - base.y));
  EXPECT_NEAR(plain.x * 32768, q15.x, 32768);
}

TEST(JvnRecords, ModelConstants) {
  JvnDistortCtx ctx{};
  jvnInitBubble(100, &ctx);
  EXPECT_EQ(ctx.strength, 19660);
  ctx.orientation = 1;
  jvnInitSharpChin(100, &ctx);
  EXPECT_EQ(ctx.strength, 13107);
  EXPECT_EQ(ctx.strength2, 26214);
  ctx.orientation = 2;
  jvnInitSharpChin(100, &ctx);
  EXPECT_EQ(ctx.strength, 26214);
  EXPECT_EQ(ctx.strength2, 13107);
  int32_t cx, cy;
  jvnGetCenterSharpChin(&cx, &cy);
  EXPECT_EQ(cy, 6554);
  // Bubble: the update scales by 1 - s + s t; at t = 1 nothing moves.
  jvnInitBubble(100, &ctx);
  int32_t dx = 16384, dy = -16384;
  jvnUpdateValueBubble(32768, &dx, &dy, &ctx);
  EXPECT_EQ(dx, 16384);
  EXPECT_EQ(dy, -16384);
  dx = 16384;
  jvnUpdateValueBubble(0, &dx, &dy, &ctx);
  EXPECT_EQ(dx, (16384 * (32768 - 19660)) >> 15);
  // Sharp chin at t = 1: dy unchanged, dx unchanged.
  ctx.orientation = 1;
  jvnInitSharpChin(100, &ctx);
  dx = 10000, dy = 10000;
  jvnUpdateValueSharpChin(32768, &dx, &dy, &ctx);
  EXPECT_EQ(dy, 10000);
  EXPECT_EQ(dx, 10000);
}

TEST(JvnRecords, FormatFamiliesAndChromaRows) {
  struct Case {
    uint32_t format;
    int accepted, planar, semiPlanar;
    int32_t chromaRowsOf7;
  } cases[] = {
      {VSVL_PAF_YUYV, 1, 0, 0, 3},          {VSVL_PAF_Y1VY0U, 1, 0, 0, 3},
      {VSVL_PAF_YUV420PLANAR, 1, 1, 0, 3},  {VSVL_PAF_YUV422PLANAR, 1, 1, 0, 7},
      {JVN_FMT_YUV420PLANAR_B, 1, 1, 0, 3}, {VSVL_PAF_YUV420LP, 1, 0, 1, 3},
      {VSVL_PAF_YUV420VU, 1, 0, 1, 3},      {VSVL_PAF_YUV422LP, 1, 0, 1, 7},
      {VSVL_PAF_YUV444PLANAR, 0, 0, 0, 3},  {JVN_FMT_RGB565, 0, 0, 0, 3},
      {JVN_FMT_RGB24, 0, 0, 0, 3},          {0, 0, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format);
    EXPECT_EQ(jvnIsAcceptedFormat(c.format) != 0, c.accepted != 0);
    EXPECT_EQ(jvnIsPlanarFormat(c.format) != 0, c.planar != 0);
    EXPECT_EQ(jvnIsSemiPlanarFormat(c.format) != 0, c.semiPlanar != 0);
    EXPECT_EQ(jvnChromaRows(c.format, 7), c.chromaRowsOf7);
  }
  const int32_t order[12] = {0, 7, 8, 10, 1, 2, 3, 4, 6, 5, 9, 11};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(nJvnPtMap[k], order[k]) << k;
}

// Expected values below are the rules worked by hand in single precision: a point
// maps to (x c - y s, x s + y c), rounded half away from zero (or floored), and the
// canvas minimum is taken off.
TEST(JvnRecords, RoundingRotationAtOddAngles) {
  struct Case {
    int32_t degrees;
    int32_t w, h;
    Rect rect;
    Point p0, p1;
  } cases[] = {
      // 30 degrees: canvas x from -50 to 87, y from 0 to 137.
      {30, 137, 137, {49, 22, 58, 86}, {59, 5}, {42, 89}},
      // 45 degrees: (1, 0) -> (0.71, 0.71) and (0, 1) -> (-0.71, 0.71) round away from 0.
      {45, 142, 141, {57, 21, 64, 85}, {72, 1}, {70, 1}},
      // 200 degrees: both canvas minima are negative.
      {200, 128, 128, {71, 45, 91, 106}, {85, 125}, {87, 39}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    Rect r[2] = {{10, 20, 50, 70}, {1, 2, 3, 4}};
    Point p[3] = {{10, 0}, {37, 81}, {5, 6}};
    if (c.degrees == 45) p[0] = {1, 0}, p[1] = {0, 1};
    int32_t w = -1, h = -1;
    jvnRotateRegionsAndPoints(100, 100, r, 1, c.degrees, p, 2, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(r[0].left, c.rect.left);
    EXPECT_EQ(r[0].top, c.rect.top);
    EXPECT_EQ(r[0].right, c.rect.right);
    EXPECT_EQ(r[0].bottom, c.rect.bottom);
    EXPECT_EQ(p[0].x, c.p0.x);
    EXPECT_EQ(p[0].y, c.p0.y);
    EXPECT_EQ(p[1].x, c.p1.x);
    EXPECT_EQ(p[1].y, c.p1.y);
    // Only the counted entries move.
    EXPECT_EQ(r[1].left, 1);
    EXPECT_EQ(r[1].bottom, 4);
    EXPECT_EQ(p[2].x, 5);
    EXPECT_EQ(p[2].y, 6);
  }
  // Either size pointer may be null; the other is still written.
  int32_t h = 0;
  jvnRotateRegionsAndPoints(100, 100, nullptr, 1, 30, nullptr, 1, nullptr, &h);
  EXPECT_EQ(h, 137);
  int32_t w = 0;
  jvnRotateRegionsAndPoints(100, 100, nullptr, 1, 30, nullptr, 1, &w, nullptr);
  EXPECT_EQ(w, 137);
}

TEST(JvnRecords, FlooringRotationAt200Degrees) {
  // 100 x 80 turned by 200 degrees: canvas x from -94 to 27, y from -110 to 0.
  for (int32_t q15 : {0, 1}) {
    SCOPED_TRACE(q15);
    const int32_t sx = q15 ? -94 * 32768 : -94, sy = q15 ? -110 * 32768 : -110;
    Rect r[2] = {{10, 20, 50, 70}, {1, 2, 3, 4}};
    Point p[3] = {{40, 10}, {3, 77}, {5, 6}};
    int32_t w = -1, h = -1;
    jvnRotateFaceFeaturesForNose(100, 80, r, 1, 200, p, 2, q15, &w, &h);
    EXPECT_EQ(w, 121);
    EXPECT_EQ(h, 110);
    // All four corners count: x from (10, 70) and (50, 70), y from (50, 70) and (10, 20).
    EXPECT_EQ(r[0].left, -41 - sx);
    EXPECT_EQ(r[0].top, -83 - sy);
    EXPECT_EQ(r[0].right, 14 - sx);
    EXPECT_EQ(r[0].bottom, -23 - sy);
    EXPECT_EQ(p[0].x, -35 - sx);
    EXPECT_EQ(p[0].y, -24 - sy);
    EXPECT_EQ(p[1].x, 23 - sx);
    EXPECT_EQ(p[1].y, -74 - sy);
    EXPECT_EQ(r[1].left, 1);
    EXPECT_EQ(r[1].bottom, 4);
    EXPECT_EQ(p[2].x, 5);
    EXPECT_EQ(p[2].y, 6);
  }
}

TEST(JvnRecords, BubbleRectsOfSegments) {
  struct Case {
    Point p, q;
    Rect r;
  } cases[] = {
      {{30, 40}, {60, 80}, {15, 41, 75, 80}},  // length 50: w 60, h 39
      {{3, 5}, {8, 5}, {3, 4, 9, 7}},          // Lq exactly 5120: w 6, h 3
      {{3, 5}, {6, 10}, {2, 6, 8, 10}},
      {{13, 7}, {50, 20}, {8, -2, 55, 29}},
      {{-7, 3}, {21, -30}, {-18, -30, 33, 4}},
      {{5, 5}, {5, 5}, {5, 5, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << " " << c.q.x << "," << c.q.y);
    Rect r{};
    jvnBubbleRectFromSegment(&c.p, &c.q, &r);
    EXPECT_EQ(r.left, c.r.left);
    EXPECT_EQ(r.top, c.r.top);
    EXPECT_EQ(r.right, c.r.right);
    EXPECT_EQ(r.bottom, c.r.bottom);
  }
}

TEST(JvnRecords, BubblePairWidensAndMeets) {
  struct Case {
    Point a0, a1, b0, b1;
    int32_t intensity;
    int32_t a0x, a1x, b0x, b1x;
    Rect r0, r1;
  } cases[] = {
      // Bubble 1 reaches to 150, bubble 2 starts at 140: both meet at 145.
      {{100, 100}, {140, 100}, {150, 100}, {190, 100}, 100, 95, 145, 145, 195,
       {90, 81, 145, 120}, {145, 81, 200, 120}},
      // Apart: untouched; k 1 widens a span of 30 by 1.
      {{10, 50}, {40, 56}, {120, 52}, {150, 50}, 50, 9, 41, 119, 151, {6, 40, 45, 66}, {116, 39, 154, 64}},
      // Spans of 0 and -20 count as 1: k 16 widens them by 1.
      {{10, 50}, {10, 60}, {120, 52}, {100, 50}, 800, 9, 11, 119, 101, {4, 51, 16, 59}, {100, 44, 121, 58}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.intensity);
    Point a0 = c.a0, a1 = c.a1, b0 = c.b0, b1 = c.b1;
    Rect out[2] = {};
    jvnCalcBubbleRect(&a0, &a1, &b0, &b1, c.intensity, out);
    EXPECT_EQ(a0.x, c.a0x);
    EXPECT_EQ(a1.x, c.a1x);
    EXPECT_EQ(b0.x, c.b0x);
    EXPECT_EQ(b1.x, c.b1x);
    EXPECT_EQ(a0.y, c.a0.y);
    const Rect* want[2] = {&c.r0, &c.r1};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out[i].left, want[i]->left);
      EXPECT_EQ(out[i].top, want[i]->top);
      EXPECT_EQ(out[i].right, want[i]->right);
      EXPECT_EQ(out[i].bottom, want[i]->bottom);
    }
  }
}

namespace {

// A displacement (dx, dy) at t and where the model's update must move it.
struct Move {
  int32_t t, dx, dy, ex, ey;
};
void ExpectMoves(void (*update)(int32_t, int32_t*, int32_t*, const JvnDistortCtx*), const JvnDistortCtx& ctx,
                 std::initializer_list<Move> moves) {
  for (const Move& c : moves) {
    SCOPED_TRACE(c.t);
    int32_t dx = c.dx, dy = c.dy;
    update(c.t, &dx, &dy, &ctx);
    EXPECT_EQ(dx, c.ex);
    EXPECT_EQ(dy, c.ey);
  }
}

}  // namespace

TEST(JvnRecords, ModelStrengthsAndUpdates) {
  JvnDistortCtx ctx{};
  jvnInitBubble(23, &ctx);  // 23 * 196608 / 1000 = 4521.98
  EXPECT_EQ(ctx.strength, 4521);
  EXPECT_EQ(ctx.strength2, 4521);
  int32_t cx = 7, cy = 7;
  jvnGetCenterBubble(&cx, &cy);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(cy, 0);
  cx = 7;
  jvnGetCenterSharpChin(&cx, &cy);
  EXPECT_EQ(cx, 0);

  // Orientations 1 and 4 halve the first strength, 2 and 3 the second.
  const struct {
    int32_t orientation, intensity, s0, s1;
  } inits[] = {{1, 100, 13107, 26214}, {2, 100, 26214, 13107}, {3, 37, 9699, 4849}, {4, 37, 4849, 9699}};
  for (const auto& c : inits) {
    SCOPED_TRACE(c.orientation);
    ctx.orientation = c.orientation;
    jvnInitSharpChin(c.intensity, &ctx);
    EXPECT_EQ(ctx.strength, c.s0);
    EXPECT_EQ(ctx.strength2, c.s1);
  }

  // Bubble of strength 19660: f = 32768 - s + (s t >> 15), dx' = f dx >> 15.
  jvnInitBubble(100, &ctx);
  ExpectMoves(jvnUpdateValueBubble, ctx, {{0, 32767, -32767, 13107, -13108}, {16384, 12345, -777, 8641, -544}});

  // Sharp chin with s0 13107, s1 26214 (orientation 1, intensity 100).
  ctx.orientation = 1;
  jvnInitSharpChin(100, &ctx);
  ExpectMoves(jvnUpdateValueSharpChin, ctx,
              {{0, 10000, 10000, 13009, 10249},
               {16384, -12345, 7777, -14120, 7874},
               {8192, 20001, -3001, 23326, -3058},
               {4096, 32000, 28000, 43504, 28611}});
}
