/*
 * Pins the rectangle helpers to exact results, including the cases they leave uncorrected:
 * disjoint and empty inputs.
 */
#include "rt31_rect.h"

#include <gtest/gtest.h>

#include "rt31_mask_test_support.h"

namespace {

TEST(Rt31Rect, TrimClipsEachSideInPlace) {
  Rect r = {-5, 2, 50, 40};
  RT31RectTrim(&r, 0, 4, 32, 48);
  // Only sides outside the bounds move: -5 rises to 0, 2 to 4 and 50 drops to 32, while 40 is
  // already within 48.
  EXPECT_TRUE((r == Rect{0, 4, 32, 40}));
}

TEST(Rt31Rect, UnionAndIntersectWithoutEmptyCases) {
  const Rect a = {0, 0, 4, 4}, b = {2, 3, 8, 5}, far = {10, 10, 12, 12};
  Rect out;
  RT31RectUnion(&out, &a, &b);
  EXPECT_TRUE((out == Rect{0, 0, 8, 5}));
  RT31RectIntersect(&out, &a, &b);
  EXPECT_TRUE((out == Rect{2, 3, 4, 4}));
  RT31RectIntersect(&out, &a, &far);  // disjoint: inverted, not corrected
  EXPECT_TRUE((out == Rect{10, 10, 4, 4}));
  const Rect empty = {0, 0, 0, 0};
  RT31RectUnion(&out, &empty, &far);  // an empty rectangle still takes part
  EXPECT_TRUE((out == Rect{0, 0, 12, 12}));
  RT31RectUnion(&out, &out, &a);  // output may alias an input
  EXPECT_TRUE((out == Rect{0, 0, 12, 12}));
}

}  // namespace
