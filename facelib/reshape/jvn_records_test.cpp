// Geometry helpers: eye-bubble rectangles, rotations of regions and points, and the
// two distortion models' constants.
#include "jvn_records.h"

#include <gtest/gtest.h>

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
