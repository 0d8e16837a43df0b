// Face parameters and the smile, cheek-lift and T-zone regions against their rules,
// worked out here from the points: rectangles (clamped to the face and made even),
// point pairs (the list holds the last created first) and line pairs.
#include "jvn_expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

int32_t Min(std::initializer_list<int32_t> v) { return std::min(v); }
int32_t Max(std::initializer_list<int32_t> v) { return std::max(v); }

// 24 points of a face about 200 pixels wide with some jitter; slots as the regions read them.
std::vector<Point> FacePoints(std::mt19937& rng) {
  // Gives a value from v - spread to v + spread: j(250, 6) lies in 244 to 256. The remainder is
  // cast to signed before spread is taken off, so the offset can go negative. Braced lists
  // evaluate left to right, so a seed yields the same face each time.
  auto j = [&](int32_t v, int32_t spread) { return v + static_cast<int32_t>(rng() % (2 * spread + 1)) - spread; };
  std::vector<Point> p(24);
  p[0] = {j(250, 6), j(200, 5)}, p[1] = {j(390, 6), j(200, 5)};   // eyes, outer
  p[6] = {j(290, 5), j(202, 5)}, p[7] = {j(350, 5), j(202, 5)};   // eyes, inner
  p[2] = {j(280, 6), j(330, 6)}, p[3] = {j(360, 6), j(330, 6)};   // mouth corners
  p[4] = {j(300, 4), j(180, 4)}, p[5] = {j(320, 4), j(175, 4)};   // brows, inner
  p[8] = {j(340, 4), j(180, 4)}, p[9] = {j(320, 3), j(185, 4)};
  p[10] = {j(320, 5), j(318, 4)}, p[11] = {j(320, 5), j(345, 4)};  // lips
  p[12] = {j(300, 4), j(280, 4)}, p[13] = {j(340, 4), j(280, 4)};  // nose wings
  p[14] = {j(270, 5), j(300, 6)}, p[15] = {j(370, 5), j(300, 6)};  // cheeks, inner
  p[16] = {j(225, 6), j(290, 8)}, p[17] = {j(415, 6), j(290, 8)};  // contour
  // The region rules read neither slots 18 and 19 nor 21 and 22; they are filled so that the array
  // has its full 24 entries.
  p[18] = {j(320, 4), j(230, 4)}, p[19] = {j(320, 4), j(250, 4)};
  p[20] = {j(310, 3), j(240, 4)}, p[21] = {j(320, 3), j(255, 4)};
  p[22] = {j(320, 3), j(262, 4)}, p[23] = {j(330, 3), j(240, 4)};  // nose bridge
  return p;
}

// (2 x intensity) x 2^15 divided by 3276800 in Q15: times the reciprocal 2^30 / 3276800,
// whole (327), >> 15.
int32_t Strength(int32_t intensity) { return static_cast<int32_t>((int64_t{2 * intensity} * 32768 * 327) >> 15); }

int32_t SpanFraction(int32_t d) { return (d * 9830 + 16384) >> 15; }
int32_t EyeMouth(const std::vector<Point>& p) { return ((p[2].y + p[3].y + 1) >> 1) - ((p[0].y + p[1].y + 1) >> 1); }

// Expected form of ClampAndRound. The steps must run in this order: the reversed-side repair can
// produce an odd edge or one beyond the clip, which the clamp and the rounding then settle. The
// clip passed in must not be inverted, as std::clamp requires.
Rect Finish(Rect rc, const Rect& clip) {
  if (rc.right < rc.left) rc.right = rc.left + 1;
  if (rc.bottom < rc.top) rc.bottom = rc.top + 1;
  rc.left = std::clamp(rc.left, clip.left, clip.right), rc.right = std::clamp(rc.right, clip.left, clip.right);
  rc.top = std::clamp(rc.top, clip.top, clip.bottom), rc.bottom = std::clamp(rc.bottom, clip.top, clip.bottom);
  return Rect{(rc.left + 1) & ~1, (rc.top + 1) & ~1, rc.right & ~1, rc.bottom & ~1};
}

struct Pair {
  int32_t sx, sy, tx, ty;
  bool operator==(const Pair& o) const { return sx == o.sx && sy == o.sy && tx == o.tx && ty == o.ty; }
};
// A plain copy of one linked region, so that expected and built regions can be compared by value.
struct Region {
  Rect rect;
  std::vector<Pair> points;                 // list order
  std::vector<std::vector<int32_t>> lines;  // list order, source then target
};

// Copies the lists without reordering them: regions come out in build order, while the pairs
// inside a region come out newest first. The record keeps ownership and still has to be released.
std::vector<Region> Read(const JvnFaceParams& rec) {
  std::vector<Region> out;
  for (const JvnExpRegion* r = rec.regions; r; r = r->next) {
    Region g{{r->left, r->top, r->right, r->bottom}, {}, {}};
    for (const JvnRegionPointPair* q = r->points; q; q = q->next) g.points.push_back({q->sx, q->sy, q->tx, q->ty});
    for (const JvnRegionLinePair* l = r->lines; l; l = l->next) {
      // Eight numbers a line: source x, y, x, y at indexes 0 to 3, then the target in the same
      // layout at 4 to 7.
      g.lines.push_back({l->s[0], l->s[1], l->s[2], l->s[3], l->t[0], l->t[1], l->t[2], l->t[3]});
    }
    out.push_back(g);
  }
  return out;
}

void ExpectRegion(const Region& want, const Region& got, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(want.rect.left, got.rect.left);
  EXPECT_EQ(want.rect.top, got.rect.top);
  EXPECT_EQ(want.rect.right, got.rect.right);
  EXPECT_EQ(want.rect.bottom, got.rect.bottom);
  // A failed ASSERT returns from this helper only, which stops the loop from indexing past the
  // shorter list; the calling test carries on.
  ASSERT_EQ(want.points.size(), got.points.size());
  for (size_t i = 0; i < want.points.size(); ++i) {
    EXPECT_TRUE(want.points[i] == got.points[i])
        << "pair " << i << ": want " << want.points[i].sx << "," << want.points[i].sy << " -> " << want.points[i].tx
        << "," << want.points[i].ty << " got " << got.points[i].sx << "," << got.points[i].sy << " -> "
        << got.points[i].tx << "," << got.points[i].ty;
  }
  EXPECT_EQ(want.lines, got.lines);
}

}  // namespace

TEST(JvnExpression, FaceParametersFollowThePoints) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::vector<Point> p = FacePoints(rng);
    // Intensity is drawn from 0 to 100, after the points, so adding a draw to FacePoints would
    // change the intensity each seed tests.
    const int32_t intensity = static_cast<int32_t>(rng() % 101);
    const Rect clip{200, 150, 440, 380};
    JvnFaceParams rec{};
    // The count is 12 although the array has 24 points, which shows that it is stored as given and
    // not taken from the data.
    jvnInitFaceParams(&rec, 12, p.data(), intensity, &clip);
    const int32_t d = EyeMouth(p);
    EXPECT_EQ(rec.points, p.data());
    EXPECT_EQ(rec.pointCount, 12);
    EXPECT_EQ(rec.eyeMouthSpan, d);
    EXPECT_EQ(rec.spanFraction1, SpanFraction(d));
    EXPECT_EQ(rec.spanFraction2, SpanFraction(d));
    EXPECT_EQ(rec.mouthWidth, p[3].x - p[2].x);
    EXPECT_EQ(rec.span06, p[6].x - p[0].x);
    EXPECT_EQ(rec.span71, p[1].x - p[7].x);
    EXPECT_EQ(rec.span45, p[5].x - p[4].x);
    EXPECT_EQ(rec.span98, p[8].x - p[9].x);
    EXPECT_EQ(rec.clipLeft, 200);
    EXPECT_EQ(rec.clipTop, 150);
    EXPECT_EQ(rec.clipRight, 440);
    EXPECT_EQ(rec.clipBottom, 380);
    EXPECT_EQ(rec.strength, Strength(intensity)) << intensity;
  }
  // About intensity / 50 in Q15: 100 gives 2.0 less the reciprocal's truncation.
  std::vector<Point> p(24, Point{0, 0});
  const Rect clip{0, 0, 10, 10};
  // The points are all zero here because strength depends on the intensity alone. An intensity of
  // 1 already gives 654, so small settings do not vanish.
  for (auto [intensity, strength] : {std::pair{100, 65400}, {50, 32700}, {1, 654}, {0, 0}}) {
    JvnFaceParams rec{};
    jvnInitFaceParams(&rec, 12, p.data(), intensity, &clip);
    EXPECT_EQ(rec.strength, strength) << intensity;
  }
}

TEST(JvnExpression, RegionsFollowTheirRulesFromThePoints) {
  // Seeds 1 to 8 use a narrow clip, and most of them get a hand-made edge case below; seeds 9 to
  // 16 use shuffled slots and a wide clip, so the extremes show up uncut.
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::vector<Point> p = FacePoints(rng);
    if (seed > 8) {
      // Coordinates traded within the slot groups that a rectangle takes its extremes
      // over, so that each slot is the extreme one on some seed.
      for (const std::vector<int32_t>& group : {std::vector<int32_t>{2, 3, 10, 11}, {2, 16, 14}, {3, 17, 15}}) {
        // Walks down from the last slot and swaps it with a random one at or before it. x and y
        // draw their partners separately, so a slot can end up with the x of one point and the y
        // of another. Slots 2 and 3 sit in two groups and may move twice.
        for (size_t i = group.size() - 1; i > 0; --i) {
          std::swap(p[group[i]].x, p[group[rng() % (i + 1)]].x);
          std::swap(p[group[i]].y, p[group[rng() % (i + 1)]].y);
        }
      }
    }
    if (seed == 7) p[15].x = p[14].x - 3, p[14].y = p[12].y - 2;  // W and H floored at 1
    if (seed == 6) std::swap(p[2].x, p[3].x);                     // the "left" mouth corner rightmost
    if (seed == 4) p[10].x = std::max(p[2].x, p[3].x) + 5;        // the upper lip rightmost
    // The eye line becomes (281 + 284) / 2 = 282. With the unjittered heights the cheek would
    // start at 290 - 40 = 250, so the eye line decides its top.
    if (seed == 3) p[1].y = 281, p[7].y = 284;                     // right eye low: its line bounds the cheek
    if (seed == 2) p[0].y = 283, p[6].y = 286;                     // the same on the left
    // Without the nose line the left cheek would reach x 311: it spans 230 to 300, and its margin
    // is (71 / 2) / 3 = 11.
    if (seed == 5) {
      // The nose line (280 + 262 + 270 + 369 + 2) / 4 = 295 cuts the left cheek's right side.
      p[2].x = 300, p[16].x = 230, p[14].x = 280, p[12].x = 262, p[13].x = 270, p[15].x = 369;
    }
    // Seed 8 fixes the intensity at 0, which exercises the smile that does not move and the cheek
    // lift that still does.
    const int32_t intensity = seed == 8 ? 0 : static_cast<int32_t>(rng() % 101);
    // A face rectangle that cuts some regions on some seeds.
    const Rect clip = seed > 8 ? Rect{0, 0, 640, 480}
                               : Rect{static_cast<int32_t>(215 + rng() % 30), static_cast<int32_t>(160 + rng() % 30),
                                      static_cast<int32_t>(405 + rng() % 30), static_cast<int32_t>(325 + rng() % 30)};
    // The record's strength (intensity / 50 in Q15, checked on its own above) drives the pairs.
    JvnFaceParams probe{};
    // Strength is taken from the code under test on purpose: a mismatch below then points at the
    // region rules and not at the division.
    jvnInitFaceParams(&probe, 12, p.data(), intensity, &clip);
    const int32_t strength = probe.strength;
    const int32_t d = EyeMouth(p), sf = SpanFraction(d);

    // Smile.
    {
      const int32_t xmin = Min({p[2].x, p[3].x, p[10].x, p[11].x}), xmax = Max({p[2].x, p[3].x, p[10].x, p[11].x});
      // A quarter of the width is added on each side: mouth slots from 280 to 360 give 81 >> 2 =
      // 20.
      const int32_t m = (xmax - xmin + 1) >> 2;
      Region want{Finish({xmin - m, Min({p[2].y, p[3].y, p[10].y, p[11].y}) - sf, xmax + m,
                          Max({p[2].y, p[3].y, p[10].y, p[11].y}) + sf},
                         clip),
                  {},
                  {}};
      const int32_t s = static_cast<int32_t>((((int64_t{sf} * 10922 * strength) >> 15) + 16384) >> 15) / 2;
      // Slot 3 comes first because its pair is added last and new pairs go to the front.
      want.points = {{p[3].x, p[3].y, p[3].x + s, p[3].y - s}, {p[2].x, p[2].y, p[2].x - s, p[2].y - s}};
      if (intensity == 0) {
        EXPECT_EQ(s, 0);
      }
      // Each block works on its own copy of the points, since the record keeps a pointer to them
      // and the cheek code writes to the array for a while.
      std::vector<Point> q = p;
      JvnFaceParams rec{};
      jvnInitFaceParams(&rec, 12, q.data(), intensity, &clip);
      // The off case sets the other two switches, so it also shows that index 2 alone enables the
      // smile.
      const int32_t off[3] = {1, 1, 0}, on[3] = {0, 0, 1};
      ASSERT_EQ(jvnGetExpression(nullptr, &rec, 3, off), 0);
      EXPECT_EQ(rec.regions, nullptr) << "smile built with its switch off";
      ASSERT_EQ(jvnGetExpression(nullptr, &rec, 3, on), 0);
      const std::vector<Region> got = Read(rec);
      // The count is asserted before got[0] is read, as an empty vector has no such element.
      ASSERT_EQ(got.size(), 1u);
      ExpectRegion(want, got[0], "smile");
      // A second call appends behind the first.
      ASSERT_EQ(jvnGetExpression(nullptr, &rec, 3, on), 0);
      EXPECT_EQ(Read(rec).size(), 2u);
      jvnReleaseExpRegion(nullptr, &rec);
      EXPECT_EQ(rec.regions, nullptr);
    }

    // Cheek lift: the left region, then the right; the clip grows to hold them.
    {
      // At intensity 100 and a span of 130 this is 65400 x 130 / 655360 = 12; at intensity 0 the
      // floor of 2 takes over.
      const int32_t h = std::max(static_cast<int32_t>(static_cast<uint32_t>(strength) * static_cast<uint32_t>(d)) /
                                     655360,
                                 2);
      // Captured by reference and widened by each call of the lambda below, just as the record's
      // clip is, so the right cheek starts from what the left one left behind.
      Rect grown = clip;
      auto cheek = [&](bool left) {
        const int32_t corner = left ? 2 : 3, low = left ? 16 : 17, mid = left ? 14 : 15;
        const int32_t sign = left ? 1 : -1;
        const int32_t w = sign * (p[mid].x - p[low].x);
        const int32_t yc = (left ? p[12].y + p[14].y : p[13].y + p[15].y) / 2;
        const int32_t lowY = yc;  // the contour point taken at yc for the rectangle
        const int32_t xmin = Min({p[corner].x, p[low].x, p[mid].x}), xmax = Max({p[corner].x, p[low].x, p[mid].x});
        // The margin is about a sixth of the width, cut twice: a width of 55 gives 56 / 2 = 28,
        // then 28 / 3 = 9. e uses the borrowed height yc, not the contour slot's own y.
        const int32_t m = ((xmax - xmin + 1) / 2) / 3, e = p[corner].y - lowY;
        const int32_t noseX = (p[mid].x + p[12].x + p[13].x + p[left ? 15 : 14].x + 2) / 4;
        const int32_t eyeY = left ? (p[0].y + p[6].y) / 2 : (p[1].y + p[7].y) / 2;
        Rect rc{left ? xmin - m : std::max(xmin - m, noseX), std::max(eyeY, Min({p[corner].y, lowY, p[mid].y}) - e),
                left ? std::min(xmax + m, noseX) : xmax + m, std::min(p[corner].y, Max({p[corner].y, lowY, p[mid].y}) + e / 3)};
        // The clip must grow before Finish runs; clamping to the old clip would cut off the part
        // of the cheek that the widening is there to keep.
        grown = Rect{std::min(grown.left, rc.left), std::min(grown.top, rc.top), std::max(grown.right, rc.right),
                     std::max(grown.bottom, rc.bottom)};
        Region g{Finish(rc, grown), {}, {}};
        const int32_t yl = yc + (p[corner].y - yc) / 3, x0 = p[low].x;
        // The ends lie a quarter and three quarters of the way in from the contour: x0 = 225 and w
        // = 45 give 225 + 11 = 236 and 225 + 33 = 258.
        g.lines = {{x0 + sign * (w / 4), yl, x0 + sign * (3 * w / 4), yl, x0 + sign * (w / 4), yl - h,
                    x0 + sign * (3 * w / 4), yl - h}};
        const int32_t xi = p[mid].x - sign * (w / 8);
        // The inner pair is listed first because it is added second. Both points rise by h / 2,
        // half the lift of the line.
        g.points = {{xi, yc, xi, yc - h / 2}, {x0 + sign * (w / 8), yc, x0 + sign * (w / 8), yc - h / 2}};
        return g;
      };
      // The left call has to stay first, because both calls update grown.
      const Region wantLeft = cheek(true), wantRight = cheek(false);
      std::vector<Point> q = p;
      JvnFaceParams rec{};
      jvnInitFaceParams(&rec, 12, q.data(), intensity, &clip);
      const int32_t sw[3] = {1, 1, 1};
      ASSERT_EQ(jvnGetExpression(nullptr, &rec, 4, sw), 0);
      const std::vector<Region> got = Read(rec);
      ASSERT_EQ(got.size(), 2u);
      ExpectRegion(wantLeft, got[0], "left cheek");
      ExpectRegion(wantRight, got[1], "right cheek");
      // The record must hold the union of the face rectangle and both cheeks, taken before they
      // are rounded to even.
      EXPECT_EQ(rec.clipLeft, grown.left);
      EXPECT_EQ(rec.clipTop, grown.top);
      EXPECT_EQ(rec.clipRight, grown.right);
      EXPECT_EQ(rec.clipBottom, grown.bottom);
      // Checks the whole array, so a contour height left at yc or a stray write to another slot is
      // caught.
      for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(q[i].x, p[i].x) << "slot " << i << " not restored";
        EXPECT_EQ(q[i].y, p[i].y) << "slot " << i << " not restored";
      }
      if (intensity == 0) {
        // Index 5 is the target height of the first end and index 1 its source height.
        EXPECT_EQ(got[0].lines[0][5], got[0].lines[0][1] - 2) << "the lift's floor of 2 pixels";
      }
      jvnReleaseExpRegion(nullptr, &rec);
    }

    // T-zone.
    {
      const int32_t W = std::max(1, p[15].x - p[14].x), H = std::max(1, p[14].y - p[12].y);
      // Makes sure that the points set for seed 7 really do reach both floors.
      if (seed == 7) {
        EXPECT_TRUE(W == 1 && H == 1);
      }
      // Uses the plain clip and not grown, because this block starts from a fresh record that no
      // cheek has widened.
      Region want{Finish({std::min(p[6].x, p[14].x) - W / 2, std::min(p[5].y, p[9].y) - W / 2,
                          std::max(p[7].x, p[15].x) + W / 2, std::min(std::max(p[14].y, p[15].y) + W / 2, p[10].y)},
                         clip),
                  {},
                  {}};
      // For slots 12 and 13 forty pixels apart, a = 5 and c = 280 / 16 = 17. The multiplication
      // comes before the division; 7 * (40 / 16) would give only 14.
      const int32_t a = (p[13].x - p[12].x) / 8, b = (p[23].x - p[20].x) / 8, c = 7 * (p[13].x - p[12].x) / 16;
      const int32_t g = ((p[23].x - p[20].x) / 6) / 2, k = (p[23].x - p[20].x) / 12;
      const Point v[24] = {
          {p[9].x + (p[8].x - p[9].x) / 3, (3 * p[9].y + p[7].y) / 4},
          {(3 * p[23].x + p[9].x) / 4, (p[7].y + p[9].y) / 2},
          {p[23].x - b, p[23].y},
          {(p[23].x + p[13].x) / 2 - a, (p[13].y + p[23].y) / 2},
          {p[13].x - a, p[13].y},
          {p[13].x, (3 * p[13].y + p[15].y) / 4},
          {(p[15].x + p[13].x) / 2, (p[15].y + p[13].y) / 2},
          {(3 * p[13].x + p[23].x) / 4, (3 * p[13].y + p[23].y) / 4},
          {p[13].x + g, (p[13].y + 15 * p[23].y) / 16},
          {p[5].x - (p[6].x - p[4].x) / 3, (p[6].y + 3 * p[5].y) / 4},
          {p[12].x - k, (15 * p[20].y + p[12].y) / 16},
          {(3 * p[12].x + p[20].x) / 4, (3 * p[12].y + p[20].y) / 4},
          {(p[14].x + p[12].x) / 2, (p[14].y + p[12].y) / 2},
          {p[12].x, (3 * p[12].y + p[14].y) / 4},
          {p[12].x + a, p[12].y},
          {(p[12].x + p[20].x) / 2 + a, (p[12].y + p[20].y) / 2},
          {p[20].x + b, p[20].y},
          {(3 * p[20].x + p[5].x) / 4, (p[6].y + p[5].y) / 2},
          {(p[20].x + p[23].x) / 2 - 1, p[20].y},
          {p[12].x + c, p[12].y},
          {p[12].x + c, p[14].y - H / 5},
          {p[13].x - c, p[15].y - H / 5},
          {p[13].x - c, p[13].y},
          {(p[20].x + p[23].x) / 2 + 1, p[23].y},
      };
      // v is in creation order and the list reads newest first, so the expected pairs are filled
      // from index 23 down. Source and target are equal in each.
      for (int32_t i = 23; i >= 0; --i) want.points.push_back({v[i].x, v[i].y, v[i].x, v[i].y});
      std::vector<Point> q = p;
      JvnFaceParams rec{};
      jvnInitFaceParams(&rec, 12, q.data(), intensity, &clip);
      const int32_t sw[3] = {1, 1, 1};
      ASSERT_EQ(jvnGetExpression(nullptr, &rec, 5, sw), 0);
      const std::vector<Region> got = Read(rec);
      ASSERT_EQ(got.size(), 1u);
      ExpectRegion(want, got[0], "T-zone");
      // Codes on either side of the supported range 3 to 5 return 3, and the count below confirms
      // that they add no region.
      EXPECT_EQ(jvnGetExpression(nullptr, &rec, 6, sw), 3);
      EXPECT_EQ(jvnGetExpression(nullptr, &rec, 2, sw), 3);
      EXPECT_EQ(Read(rec).size(), 1u);
      jvnReleaseExpRegion(nullptr, &rec);
    }
  }
}

// The rectangle of a code other than 3, 6 and 7 is the clip rectangle made even; a
// reversed rectangle gets a width and height of 1 before the clamp.
TEST(JvnExpression, OtherCodesTakeTheClipAndReversedSidesGetOne) {
  std::vector<Point> p(24, Point{100, 100});
  JvnFaceParams rec{};
  // All four sides are odd, so each must move inwards by one: 11 to 12, 21 to 22, 99 to 98 and 87
  // to 86.
  const Rect clip{11, 21, 99, 87};
  jvnInitFaceParams(&rec, 12, p.data(), 50, &clip);
  Rect out{};
  jvnGetExpRegionRect(&rec, p.data(), 5, &out);
  EXPECT_EQ(out.left, 12);
  EXPECT_EQ(out.top, 22);
  EXPECT_EQ(out.right, 98);
  EXPECT_EQ(out.bottom, 86);
  // T-zone with the brows below the cheeks: bottom < top becomes top + 1, then even.
  std::vector<Point> q(24, Point{50, 50});
  // The upper edge comes from the smaller of slots 5 and 9, the lower one from slots 14 and 15 but
  // no further than slot 10, so these heights put bottom above top.
  q[5].y = q[9].y = 70, q[10].y = 40, q[14].y = q[15].y = 30;
  q[6].x = q[14].x = 40, q[7].x = q[15].x = 60;
  JvnFaceParams tz{};
  // The clip is wide enough to leave the rectangle alone, so the result shows the repair and the
  // rounding only.
  const Rect wide{0, 0, 200, 200};
  jvnInitFaceParams(&tz, 12, q.data(), 50, &wide);
  const int32_t sw[3] = {1, 1, 1};
  ASSERT_EQ(jvnGetExpression(nullptr, &tz, 5, sw), 0);
  // W = 20: left 30, top 70 - 10 = 60, right 70, bottom min(30 + 10, 40) = 40 < 60 -> 61 -> 60.
  EXPECT_EQ(tz.regions->left, 30);
  EXPECT_EQ(tz.regions->top, 60);
  EXPECT_EQ(tz.regions->right, 70);
  EXPECT_EQ(tz.regions->bottom, 60);
  jvnReleaseExpRegion(nullptr, &tz);
}
