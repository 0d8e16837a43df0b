// The region computation of upright faces against its rules worked out here: the face
// box from the four key points, the twelve synthetic points, their clamp and the
// slots' order, the slender-face and eye regions; and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "jvn_api.h"
#include "jvn_distort.h"
#include "jvn_expression.h"
#include "jvn_test_support.h"

namespace {

struct Engine {
  JvnEngine* e = nullptr;
  Engine(int32_t feature, int32_t i1, int32_t i2) {
    EXPECT_EQ(JVN_Init(nullptr, feature, 1, &e), 0);
    int32_t in[2] = {i1, i2};
    JVN_SetIntensity(e, in);
  }
  ~Engine() { JVN_UnInit(e); }
};

VSVL_OFFSCREEN Frame(uint32_t fmt, int32_t w, int32_t h) {
  VSVL_OFFSCREEN img{};
  img.u32PixelFormat = fmt, img.i32Width = w, img.i32Height = h;
  static uint8_t plane[4];
  for (int32_t p = 0; p < 3; ++p) img.ppu8Plane[p] = plane, img.pi32Pitch[p] = 2 * w;
  return img;
}

// Face box, synthetic points S0..S11 (clamped) and the slots in their order.
struct Geometry {
  Rect box;
  Point s[12];
  Point slots[12];
};

Geometry Work(const Point k[4], int32_t W, int32_t H) {
  Geometry g{};
  int32_t minX = k[0].x, maxX = k[0].x, minY = k[0].y, maxY = k[0].y;
  for (int32_t i = 1; i < 4; ++i) {
    minX = std::min(minX, k[i].x), maxX = std::max(maxX, k[i].x);
    minY = std::min(minY, k[i].y), maxY = std::max(maxY, k[i].y);
  }
  minX = std::max(minX, 0), minY = std::max(minY, 0), maxX = std::min(maxX, W), maxY = std::min(maxY, H);
  const int32_t wF = maxX - minX, hF = maxY - minY;
  Rect b{(minX - 2 * wF / 5 + 1) & ~1, (minY - 3 * hF / 5 + 1) & ~1, (maxX + 2 * wF / 5) & ~1, (maxY + 2 * hF / 5) & ~1};
  if (b.right <= b.left) b.right = b.left + 2;
  if (b.bottom <= b.top) b.bottom = b.top + 2;
  b.left = std::max(b.left, 0), b.top = std::max(b.top, 0);
  if (b.right > W) b.right = W - (W & 1);
  if (b.bottom > H) b.bottom = H - (H & 1);
  g.box = b;
  Point k2 = k[1];
  if (k[0].x - k2.x >= -5 && k[0].x - k2.x <= 5) k2.x = k[0].x + 6;
  const int32_t x0 = k[0].x, y0 = k[0].y, x7 = k2.x, y7 = k2.y, dx = x7 - x0, dy = y7 - y0;
  const int32_t D = (k[2].y + k[3].y) - (y0 + y7), E = 3 * D / 20, M = (k[2].y + k[3].y) / 2;
  Point* s = g.s;
  s[0] = k[0], s[7] = k2, s[8] = k[2], s[10] = k[3];
  s[3] = {x0 + 3 * dx / 10, y0 + 3 * dy / 10};
  s[4] = {x7 - 3 * dx / 10, y7 - 3 * dy / 10};
  // Offsets of a tenth of the eye point's height in the face box.
  s[1] = {x0 - (y0 - b.top) / 10, s[3].y - 10 * E / 9};
  s[2] = {s[3].x + (y0 - b.top) / 10, s[3].y - 9 * E / 10};
  s[5] = {s[4].x - (s[4].y - b.top) / 10, s[4].y - 9 * E / 10};
  s[6] = {x7 + (y7 - b.top) / 10, s[4].y - 10 * E / 9};
  s[9] = {(k[2].x + k[3].x) / 2, M - E / 3};
  s[11] = {(k[2].x + k[3].x) / 2, M + 2 * (E / 3)};
  for (Point& p : g.s) p.x = std::clamp(p.x, 0, W - 1), p.y = std::clamp(p.y, 0, H - 1);
  const int32_t order[12] = {0, 7, 8, 10, 1, 2, 3, 4, 6, 5, 9, 11};
  for (int32_t i = 0; i < 12; ++i) g.slots[i] = s[order[i]];
  return g;
}

}  // namespace

// Features 0, 1 and 2 on upright faces of 4 and 16 points, some near the frame's edges
// (clamped boxes and points, an odd height), against the worked geometry.
TEST(JvnRegion, UprightFacesGetTheWorkedBoxPointsAndRegions) {
  struct Case {
    uint32_t fmt;
    int32_t w, h, count;
    Point k[4];
  } cases[] = {
      {0x801, 640, 480, 4, {{260, 200}, {380, 204}, {290, 330}, {352, 331}}},
      {0x801, 640, 480, 16, {{250, 210}, {392, 196}, {276, 320}, {360, 338}}},
      {0x603, 320, 239, 4, {{230, 150}, {300, 148}, {240, 236}, {290, 238}}},  // near the right and the odd bottom
      {0x603, 320, 240, 4, {{4, 30}, {60, 28}, {10, 90}, {50, 92}}},           // near the left and top
      {0x603, 320, 240, 4, {{-3, 30}, {60, 28}, {10, 90}, {50, 92}}},          // K1 outside: S0 clamped
      {0x801, 640, 480, 4, {{300, 200}, {304, 205}, {290, 330}, {352, 331}}},  // K2 within 5 of K1
      {0x801, 640, 480, 4, {{301, 200}, {301, 212}, {301, 330}, {301, 342}}},  // one column: box 2 wide
      {0x603, 322, 240, 4, {{270, 150}, {340, 148}, {280, 236}, {330, 238}}},  // past the right of a width of 4n + 2
      {0x603, 320, 240, 4, {{100, -3}, {160, 28}, {110, 88}, {150, 90}}},      // K1 above the top
      {0x603, 320, 240, 4, {{100, 6}, {160, 4}, {110, 40}, {150, 42}}},        // points above the face cut at the top
  };
  for (const Case& c : cases) {
    for (int32_t feature : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.fmt << std::dec << " " << c.w << "x" << c.h << " K1 " << c.k[0].x
                                      << " feature " << feature);
      std::vector<Point> pts(c.count, Point{-100, -100});
      const int32_t idx[4] = {0, c.count == 16 ? 7 : 1, c.count == 16 ? 8 : 2, c.count == 16 ? 10 : 3};
      for (int32_t i = 0; i < 4; ++i) pts[idx[i]] = c.k[i];
      const Geometry g = Work(c.k, c.w, c.h);
      Engine e(feature, 60, 40);
      const VSVL_OFFSCREEN img = Frame(c.fmt, c.w, c.h);
      const Rect face{0, 0, 1, 1};  // not used
      int32_t in[2] = {60, 40};
      JvnRegionList* list = nullptr;
      ASSERT_EQ(JVN_GetTransformRegion(e.e, &img, &face, 1, pts.data(), c.count, feature, in, &list), 0);
      ASSERT_EQ(list, e.e->regions);
      EXPECT_EQ(e.e->imageWidth, c.w);
      EXPECT_EQ(e.e->imageHeight, c.h);
      EXPECT_EQ(e.e->rotatedWidth, c.w);
      EXPECT_EQ(e.e->rotatedHeight, c.h);
      EXPECT_EQ(e.e->rotation, 0);
      EXPECT_EQ(e.e->distort->orientation, 1);
      // The distortion context got the box and the slots, then the region rules widened it.
      JvnDistortCtx ctx{};
      ctx.regionLeft = g.box.left, ctx.regionTop = g.box.top, ctx.regionRight = g.box.right,
      ctx.regionBottom = g.box.bottom;
      std::copy(g.slots, g.slots + 12, ctx.points);
      int32_t out[12] = {}, done = 0;
      const int32_t slender = feature == 2 ? 0 : 60, eyes = feature == 1 ? 0 : feature == 2 ? 60 : 40;
      jvnGetDistortRegion(c.w, c.h, slender, eyes, &ctx, out, &done);
      for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(e.e->distort->points[i].x, g.slots[i].x) << "slot " << i;
        EXPECT_EQ(e.e->distort->points[i].y, g.slots[i].y) << "slot " << i;
      }
      EXPECT_EQ(e.e->distort->regionLeft, ctx.regionLeft);
      EXPECT_EQ(e.e->distort->regionTop, ctx.regionTop);
      EXPECT_EQ(e.e->distort->regionRight, ctx.regionRight);
      EXPECT_EQ(e.e->distort->regionBottom, ctx.regionBottom);
      EXPECT_EQ(list->count, 1);
      for (int32_t r = 0; r < (eyes ? 3 : 1); ++r) {
        EXPECT_EQ(list->rects[r].left, out[4 * r]) << "rect " << r;
        EXPECT_EQ(list->rects[r].top, out[4 * r + 1]) << "rect " << r;
        EXPECT_EQ(list->rects[r].right, out[4 * r + 2]) << "rect " << r;
        EXPECT_EQ(list->rects[r].bottom, out[4 * r + 3]) << "rect " << r;
      }
    }
  }
}

TEST(JvnRegion, RefusesShapesCountsAndCollapsedFaces) {
  const Point k[4] = {{260, 200}, {380, 204}, {290, 330}, {352, 331}};
  struct Case {
    uint32_t fmt;
    int32_t w, h, count, feature;
    int32_t rc;
  } cases[] = {
      {0x501, 641, 480, 4, 1, 2},   {0x506, 641, 480, 4, 1, 2}, {0x603, 641, 480, 4, 1, 2},
      {0x803, 641, 480, 4, 1, 2},   {0x601, 640, 479, 4, 1, 2}, {0x601, 641, 480, 4, 1, 2},
      {0x605, 640, 479, 4, 1, 2},   {0x801, 640, 479, 4, 1, 2}, {0x802, 641, 480, 4, 1, 2},
      {0x801, 641, 480, 4, 1, 2},   {0x603, 640, 479, 4, 1, 0}, {0x803, 640, 479, 4, 1, 0},
      {0x501, 640, 479, 4, 1, 0},   {0x801, 640, 480, 16, 4, 2}, {0x801, 640, 480, 4, 5, 2},
      {0x801, 640, 480, 17, 1, 3},  {0x801, 640, 480, 5, 1, 3},  {0x801, 0, 480, 4, 1, 2},
      {0x801, 640, 0, 4, 1, 2},     {0x101, 640, 480, 4, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fmt << std::dec << " " << c.w << "x" << c.h << " count " << c.count
                                    << " feature " << c.feature);
    std::vector<Point> pts(std::max(c.count, 17), Point{300, 300});
    std::copy(k, k + 4, pts.begin());
    if (c.count == 16) pts[7] = k[1], pts[8] = k[2], pts[10] = k[3];
    Engine e(c.feature, 60, 40);
    const VSVL_OFFSCREEN img = Frame(c.fmt, c.w, c.h);
    const Rect face{0, 0, 1, 1};
    int32_t in[2] = {60, 40};
    JvnRegionList* list = nullptr;
    EXPECT_EQ(JVN_GetTransformRegion(e.e, &img, &face, 1, pts.data(), c.count, c.feature, in, &list), c.rc);
  }
  // All four key points on one spot: every scan finds a close pair.
  const Point same[4] = {{300, 300}, {300, 300}, {300, 300}, {300, 300}};
  Engine e(1, 60, 0);
  const VSVL_OFFSCREEN img = Frame(0x801, 640, 480);
  const Rect face{0, 0, 1, 1};
  int32_t in[2] = {60, 0};
  JvnRegionList* list = nullptr;
  EXPECT_EQ(JVN_GetTransformRegion(e.e, &img, &face, 1, same, 4, 1, in, &list), 2);
  EXPECT_EQ(JVN_GetTransformRegion(nullptr, &img, &face, 1, same, 4, 1, in, &list), 2);
  EXPECT_EQ(JVN_GetTransformRegion(e.e, nullptr, &face, 1, same, 4, 1, in, &list), 2);
  EXPECT_EQ(JVN_GetTransformRegion(e.e, &img, &face, 1, nullptr, 4, 1, in, &list), 2);
  EXPECT_EQ(JVN_GetTransformRegion(e.e, &img, &face, 1, same, 4, 1, in, nullptr), 2);
  EXPECT_EQ(JVN_GetTransformRegion(e.e, &img, &face, 1, same, 4, 1, nullptr, &list), 2);
}

// Expression features on a 95-point face: the regions listed are those of the face
// parameters built from the worked slots (0..11 synthetic, 12..23 from the 95 points)
// with the face box as the clip; the T-zone's span is slot 23's x less slot 20's.
TEST(JvnRegion, ExpressionFeaturesListTheRegionsOfTheWorkedSlots) {
  // The middle face, and faces whose boxes pass the frame's left and top sides.
  const synthface::Shape39 shapes[3] = {jvntest::MiddleFace(), synthface::FrontalShape(70, 240, 200),
                                        synthface::FrontalShape(320, 100, 200)};
  for (int32_t which = 0; which < 3; ++which) {
    jvntest::FaceSet face(shapes[which], 1);
    const Point* p = face.input.points;
    const Point k[4] = {p[39], p[57], p[75], p[81]};
    for (int32_t feature : {3, 4, 5}) {
      SCOPED_TRACE(testing::Message() << "feature " << feature << " face at " << p[39].x << "," << p[39].y);
      const Geometry g = Work(k, 640, 480);
      if (which > 0) {
        EXPECT_LT(which == 1 ? g.box.left : g.box.top, 1);
      }
      std::vector<Point> slots(24, Point{0, 0});
      std::copy(g.slots, g.slots + 12, slots.begin());
      slots[12] = {p[45].x + (p[51].x - p[45].x) / 4, p[45].y + 2 * (p[67].y - p[45].y) / 3};
      slots[13] = {p[51].x - (p[51].x - p[45].x) / 4, p[51].y + 2 * (p[70].y - p[51].y) / 3};
      slots[14] = p[67], slots[15] = p[70], slots[16] = p[3], slots[17] = p[15];
      slots[20] = {slots[12].x, p[45].y - (p[67].y - p[45].y) / 6};
      slots[23] = {slots[13].x, p[51].y - (p[70].y - p[51].y) / 6};
      JvnFaceParams rec{};
      const Rect clip{std::clamp(g.box.left, 0, 640), std::clamp(g.box.top, 0, 480), std::clamp(g.box.right, 0, 640),
                      std::clamp(g.box.bottom, 0, 480)};
      jvnInitFaceParams(&rec, 12, slots.data(), 70, &clip);
      const int32_t on[3] = {1, 1, 1};
      ASSERT_EQ(jvnGetExpression(nullptr, &rec, feature, on), 0);
      std::vector<Rect> want;
      std::vector<int32_t> wantPairs;  // every point and line pair of every region, in list order
      auto pairsOf = [](const JvnExpRegion* regions) {
        std::vector<int32_t> out;
        for (const JvnExpRegion* r = regions; r; r = r->next) {
          for (const JvnRegionPointPair* q = r->points; q; q = q->next) out.insert(out.end(), {q->sx, q->sy, q->tx, q->ty});
          for (const JvnRegionLinePair* l = r->lines; l; l = l->next) {
            out.insert(out.end(), l->s, l->s + 4);
            out.insert(out.end(), l->t, l->t + 4);
          }
        }
        return out;
      };
      wantPairs = pairsOf(rec.regions);
      for (const JvnExpRegion* r = rec.regions; r; r = r->next) {
        want.push_back(Rect{std::clamp(r->left, 0, 640), std::clamp(r->top, 0, 480), std::clamp(r->right, 0, 640),
                            std::clamp(r->bottom, 0, 480)});
      }
      jvnReleaseExpRegion(nullptr, &rec);
      Engine e(feature, 70, 0);
      const VSVL_OFFSCREEN img = Frame(0x801, 640, 480);
      int32_t in[2] = {70, 0};
      JvnRegionList* list = nullptr;
      ASSERT_EQ(JVN_GetTransformRegion(e.e, &img, face.input.faceRects, 1, p, 95, feature, in, &list), 0);
      EXPECT_EQ(e.e->roll, 0);
      EXPECT_EQ(pairsOf(e.e->expression->regions), wantPairs);
      ASSERT_EQ(list->count, static_cast<int32_t>(want.size()));
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(list->rects[i].left, want[i].left) << "rect " << i;
        EXPECT_EQ(list->rects[i].top, want[i].top) << "rect " << i;
        EXPECT_EQ(list->rects[i].right, want[i].right) << "rect " << i;
        EXPECT_EQ(list->rects[i].bottom, want[i].bottom) << "rect " << i;
      }
      if (feature == 5) {
        EXPECT_EQ(e.e->transform->highlightIntensity, 70);
        EXPECT_EQ(e.e->transform->highlightSpan, slots[23].x - slots[20].x);
      }
    }
  }
}

// The roll angle of a 95-point face from its eye line (points 39 and 57), rounded to a
// degree and taken as 0 within 15 degrees of level; a tilted T-zone takes its slots from
// the points turned back by the roll.
TEST(JvnRegion, RollAngleFollowsTheEyeLineAndTurnsTheTZoneBack) {
  for (int32_t tilt : {14, 15, 20, -20, 90, 160, 200, 270, 0, 180, 344, 345, 346}) {
    SCOPED_TRACE(testing::Message() << "tilt " << tilt);
    jvntest::FaceSet face(jvntest::MiddleFace(), 1);
    std::vector<Point> p(face.input.points, face.input.points + 95);
    const double a = tilt * 3.14159265358979 / 180.0;
    for (Point& q : p) {
      const double x = q.x - 320.0, y = q.y - 240.0;
      q = Point{static_cast<int32_t>(std::lround(320 + x * std::cos(a) - y * std::sin(a))),
                static_cast<int32_t>(std::lround(240 + x * std::sin(a) + y * std::cos(a)))};
    }
    const int32_t dx = p[57].x - p[39].x, dy = p[57].y - p[39].y;
    int32_t want;
    if (dx == 0) {
      want = dy > 0 ? 90 : 270;
    } else if (dy == 0) {
      want = dx > 0 ? 0 : 180;
    } else {
      double deg = std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 57.29578;
      if (deg < 0) deg += 360;
      want = static_cast<int32_t>(deg + 0.5) % 360;
    }
    if (want < 15 || want > 345) want = 0;
    for (int32_t feature : {1, 5}) {
      Engine e(feature, 50, 0);
      const VSVL_OFFSCREEN img = Frame(0x801, 640, 480);
      int32_t in[2] = {50, 0};
      JvnRegionList* list = nullptr;
      Rect faceRect = *face.input.faceRects;
      JVN_GetTransformRegion(e.e, &img, &faceRect, 1, p.data(), 95, feature, in, &list);
      EXPECT_EQ(e.e->roll, want) << "feature " << feature;
      if (feature == 1) {
        // Only the T-zone turns the points back by the roll: the slender face works in the frame.
        EXPECT_EQ(e.e->rotatedWidth, 640);
        EXPECT_EQ(e.e->rotatedHeight, 480);
      }
      if (feature == 5 && want != 0) {
        std::vector<Point> turned(p);
        Rect r = faceRect;
        int32_t rw = 0, rh = 0;
        jvnRotateFaceFeaturesForNose(640, 480, &r, 1, -want, turned.data(), 95, 0, &rw, &rh);
        const Point* q = turned.data();
        const int32_t s12x = q[45].x + (q[51].x - q[45].x) / 4, s13x = q[51].x - (q[51].x - q[45].x) / 4;
        EXPECT_EQ(e.e->transform->highlightSpan, s13x - s12x);
        EXPECT_EQ(e.e->rotatedWidth, rw);
        EXPECT_EQ(e.e->rotatedHeight, rh);
      }
    }
  }
}

// Turned faces: codes 2, 3 and 4 turn by 90, 270 and 180 degrees, and the regions turned
// back are clamped to the frame with even left and top, top at least 2, and sides in
// multiples of 4.
TEST(JvnRegion, TurnedFacesGetTheirAngleAndAlignedRegions) {
  // A face lying on its side, in the middle and by the frame's top and bottom.
  const Point faces[3][4] = {{{200, 160}, {204, 280}, {330, 180}, {332, 262}},
                             {{200, 4}, {204, 124}, {330, 24}, {332, 106}},
                             {{200, 520}, {204, 636}, {330, 540}, {332, 622}}};
  for (const auto& k : faces) {
    for (auto [code, angle] : {std::pair{2, 90}, {3, 270}, {4, 180}}) {
      for (int32_t feature : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "code " << code << " feature " << feature);
        Engine e(feature, 60, 40);
        const VSVL_OFFSCREEN img = Frame(0x801, 480, 640);
        const Rect face{0, 0, 1, 1};
        int32_t in[2] = {60, 40};
        JvnRegionList* list = nullptr;
        ASSERT_EQ(JVN_GetTransformRegion(e.e, &img, &face, code, k, 4, feature, in, &list), 0);
        EXPECT_EQ(e.e->rotation, angle);
        EXPECT_EQ(e.e->distort->orientation, code);
        EXPECT_EQ(e.e->rotatedWidth, angle == 180 ? 480 : 640);
        EXPECT_EQ(e.e->rotatedHeight, angle == 180 ? 640 : 480);
        for (int32_t r = 0; r < (feature == 1 ? 1 : 3); ++r) {
          const Rect& q = list->rects[r];
          EXPECT_EQ(q.left % 2, 0) << r;
          EXPECT_EQ(q.top % 2, 0) << r;
          EXPECT_GE(q.top, 2) << r;
          EXPECT_GE(q.left, 0) << r;
          EXPECT_LE(q.right, 480) << r;
          EXPECT_LE(q.bottom, 638) << r;
          EXPECT_EQ((q.right - q.left) % 4, 0) << r;
          EXPECT_EQ((q.bottom - q.top) % 4, 0) << r;
          EXPECT_GT(q.right - q.left, 0) << r;
        }
      }
    }
  }
}

// A turned face's cheek lift, moved back onto the turned frame: each line is lifted
// straight up in the upright face, so both ends of a line move by the same vector, and
// so does each point pair's target; the vector lies along the turned frame's rows for a
// quarter turn and along its columns for a half turn.
TEST(JvnRegion, TurnedCheekLiftMovesBothEndsOfALineAlike) {
  jvntest::FaceSet face(jvntest::MiddleFace(), 1);
  for (auto [code, angle] : {std::pair{2, 90}, {3, 270}, {4, 180}}) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    const int32_t w = angle == 180 ? 640 : 480, h = angle == 180 ? 480 : 640;
    std::vector<Point> pts(face.input.points, face.input.points + 95);
    Rect rect = face.rect;
    jvnRotateRegionsAndPoints(640, 480, &rect, 1, -angle, pts.data(), 95, nullptr, nullptr);
    Engine e(4, 80, 0);
    const VSVL_OFFSCREEN img = Frame(0x801, w, h);
    int32_t in[2] = {80, 0};
    JvnRegionList* list = nullptr;
    ASSERT_EQ(JVN_GetTransformRegion(e.e, &img, &rect, code, pts.data(), 95, 4, in, &list), 0);
    int32_t lines = 0, points = 0;
    // The cheeks lie well inside the turned frame.
    auto inside = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < w && y < h; };
    for (const JvnExpRegion* r = e.e->expression->regions; r; r = r->next) {
      for (const JvnRegionLinePair* l = r->lines; l; l = l->next, ++lines) {
        const int32_t mx = l->t[0] - l->s[0], my = l->t[1] - l->s[1];
        EXPECT_EQ(l->t[2] - l->s[2], mx);
        EXPECT_EQ(l->t[3] - l->s[3], my);
        EXPECT_NE(mx != 0, my != 0) << "a lift along one axis";
        EXPECT_EQ(mx != 0, angle != 180);
        EXPECT_NE(l->s[0] == l->s[2] && l->s[1] == l->s[3], true) << "a line of two ends";
        for (int32_t i = 0; i < 4; i += 2) {
          EXPECT_TRUE(inside(l->s[i], l->s[i + 1]) && inside(l->t[i], l->t[i + 1])) << l->s[i] << "," << l->s[i + 1];
        }
      }
      for (const JvnRegionPointPair* q = r->points; q; q = q->next, ++points) {
        EXPECT_EQ(q->tx != q->sx, angle != 180);
        EXPECT_EQ(q->ty != q->sy, angle == 180);
        EXPECT_TRUE(inside(q->sx, q->sy) && inside(q->tx, q->ty)) << q->sx << "," << q->sy;
      }
    }
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(points, 4);
  }
}

// The T-zone is never turned by the detector's orientation: a face lying on its side
// is brought upright by its roll instead, and gets the upright face's region.
TEST(JvnRegion, TZoneOfAFaceOnItsSideIsTurnedByItsRollAlone) {
  jvntest::FaceSet face(jvntest::MiddleFace(), 1);
  Engine upright(5, 80, 0);
  const VSVL_OFFSCREEN wide = Frame(0x801, 640, 480), tall = Frame(0x801, 480, 640);
  int32_t in[2] = {80, 0};
  JvnRegionList* list = nullptr;
  ASSERT_EQ(JVN_GetTransformRegion(upright.e, &wide, &face.rect, 1, face.input.points, 95, 5, in, &list), 0);
  ASSERT_EQ(list->count, 1);
  const Rect want = list->rects[0];
  for (auto [code, angle] : {std::pair{2, 90}, {3, 270}}) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    std::vector<Point> pts(face.input.points, face.input.points + 95);
    Rect rect = face.rect;
    jvnRotateRegionsAndPoints(640, 480, &rect, 1, -angle, pts.data(), 95, nullptr, nullptr);
    Engine e(5, 80, 0);
    ASSERT_EQ(JVN_GetTransformRegion(e.e, &tall, &rect, code, pts.data(), 95, 5, in, &list), 0);
    EXPECT_EQ(e.e->roll, angle == 90 ? 270 : 90);
    // A turn by -270 degrees lands on whole pixels; one by -90 may land a pixel off.
    const int32_t slack = angle == 90 ? 0 : 2;
    EXPECT_NEAR(e.e->rotatedWidth, 640, slack / 2);
    EXPECT_NEAR(e.e->rotatedHeight, 480, slack / 2);
    ASSERT_EQ(list->count, 1);
    EXPECT_NEAR(list->rects[0].left, want.left, slack);
    EXPECT_NEAR(list->rects[0].top, want.top, slack);
    EXPECT_NEAR(list->rects[0].right, want.right, slack);
    EXPECT_NEAR(list->rects[0].bottom, want.bottom, slack);
  }
}
