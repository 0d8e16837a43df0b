// Face-mask moves, smoothing and connected regions, driven through the shared
// library.
#include <algorithm>
#include <vector>

#include "fmask_regions.h"
#include "vmsk_test_support.h"

namespace {

struct Mask : vmsktest::OwnedMask {
  Mask(int w, int h) : OwnedMask(w, h) { m.rcMask = Rect{0, 0, 0, 0}; }
  void Fill(int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) at(x, y) = v;
    }
  }
  int Count(uint8_t v) const {
    int n = 0;
    for (uint8_t b : bytes) n += b == v;
    return n;
  }
};

TEST(FmaskRegions, MoveFaceMaskTakesRegionsReachingTheCentralEllipse) {
  Mask src(100, 100), dst(100, 100);
  const Rect face{30, 30, 70, 70};  // centre (50, 50), r = 20, central half-axes 10
  src.Fill(45, 45, 55, 80, 200);    // through the centre, on below the rectangle
  src.Fill(20, 48, 22, 52, 200);    // outside the central ellipse, not connected
  src.Fill(56, 45, 58, 50, 14);     // weak bytes touching the face region
  ASSERT_EQ(LIB(RT31MoveFaceMask)(nullptr, &src.m, &dst.m, &face), 0);
  EXPECT_EQ(dst.at(50, 50), 200);
  EXPECT_EQ(dst.at(50, 78), 200);   // inside the circle of radius r * sqrt(2) = 28
  EXPECT_EQ(dst.at(50, 79), 0);     // beyond it
  EXPECT_EQ(dst.at(21, 50), 0);     // the unconnected region stays behind
  EXPECT_EQ(dst.at(57, 47), 0);     // 14 or less never moves
  EXPECT_EQ(dst.m.rcMask.left, 45);
  EXPECT_EQ(dst.m.rcMask.top, 45);
  EXPECT_EQ(dst.m.rcMask.right, 56);
  EXPECT_EQ(dst.m.rcMask.bottom, 79);
  Mask none(100, 100), out(100, 100);
  none.Fill(20, 48, 22, 52, 200);
  EXPECT_EQ(LIB(RT31MoveFaceMask)(nullptr, &none.m, &out.m, &face), -1003);
  // Narrower than 4 pixels: result 0, nothing moved.
  const Rect thin{48, 30, 51, 70};
  Mask full(100, 100), got(100, 100);
  full.Fill(0, 0, 99, 99, 200);
  EXPECT_EQ(LIB(RT31MoveFaceMask)(nullptr, &full.m, &got.m, &thin), 0);
  EXPECT_EQ(got.Count(0), 100 * 100);
}

TEST(FmaskRegions, SmoothMaskSoftensAroundItsRectangle) {
  Mask src(40, 40), dst(40, 40);
  src.Fill(10, 10, 29, 29, 255);
  src.m.rcMask = Rect{10, 10, 30, 30};
  ASSERT_EQ(LIB(RT31SmoothMask)(nullptr, &src.m, &dst.m, 8), 0);
  EXPECT_EQ(dst.m.rcMask.left, 6);
  EXPECT_EQ(dst.m.rcMask.right, 34);
  EXPECT_EQ(dst.at(20, 20), 255);
  EXPECT_GT(dst.at(10, 20), 0);
  EXPECT_LT(dst.at(10, 20), 255);
  EXPECT_GT(dst.at(8, 20), 0);  // the edge spreads outward
  EXPECT_EQ(src.at(8, 20), 0);  // the source is left alone
}

TEST(FmaskRegions, CatchEachConnectedRegionInTurn) {
  Mask src(40, 30), dst(40, 30);
  src.Fill(5, 5, 9, 9, 100);     // 25 pixels
  src.Fill(20, 10, 24, 12, 200);  // 15 pixels, reaching 2 columns beyond rcMask
  src.m.rcMask = Rect{0, 0, 23, 30};
  int32_t row = 0, sum = 0;
  EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &src.m, &dst.m, &row, &sum), 25u);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(sum, 2500);
  EXPECT_EQ(dst.m.rcMask.left, 5);
  EXPECT_EQ(dst.m.rcMask.right, 10);
  EXPECT_EQ(src.at(7, 7), 101);  // caught flag
  EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &src.m, &dst.m, &row, &sum), 15u);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(dst.at(24, 11), 200);          // beyond rcMask by 2: caught
  EXPECT_EQ(dst.m.rcMask.right, 23);       // the rectangle stays within rcMask
  EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &src.m, &dst.m, &row, &sum), 0u);
  LIB(RT31ClearMaskFlag)(&src.m);
  EXPECT_EQ(src.at(7, 7), 100);
  EXPECT_EQ(src.at(24, 11), 200);
  // An empty rcMask: nothing cleared.
  src.at(7, 7) = 101;
  src.m.rcMask = Rect{5, 5, 5, 9};
  LIB(RT31ClearMaskFlag)(&src.m);
  EXPECT_EQ(src.at(7, 7), 101);
}

// A face rectangle with corners anywhere (a caller's values) moves what lies
// in the mask without overflowing the ellipse sums.
TEST(FmaskRegions, MoveFaceMaskWithCornersAnywhere) {
  Mask src(60, 40), dst(60, 40);
  src.Fill(20, 10, 40, 30, 200);
  const Rect far{-2147483647, -2147483647, 2147483647, 2147483647};
  EXPECT_EQ(LIB(RT31MoveFaceMask)(nullptr, &src.m, &dst.m, &far), 0);
  EXPECT_EQ(dst.at(30, 20), 200);
  const Rect thin{30, -2000000000, 31, 2000000000};  // a 1-pixel wide face: no central ellipse
  EXPECT_EQ(LIB(RT31MoveFaceMask)(nullptr, &src.m, &dst.m, &thin), 0);
  EXPECT_EQ(dst.Count(0), 60 * 40);
}

// The neighbours looked at lie inside rcMask widened by 4 pixels and clipped to
// the mask; a region starting in column 0 is found like any other.
TEST(FmaskRegions, CatchReachesFourPixelsBeyondTheRectangleOnly) {
  struct Case {
    int rcLeft, x0, x1;  // rcMask left; the region's columns on row 5
    uint32_t count;
  };
  const Case cases[] = {
      {10, 4, 12, 7},  // columns 6 .. 12: two beyond the widening stay behind
      {2, 0, 5, 6},    // widened to -2, clipped to 0: all six
      {0, 0, 3, 4},    // found in column 0
  };
  for (const Case& c : cases) {
    Mask src(20, 10), dst(20, 10);
    src.Fill(c.x0, 5, c.x1, 5, 100);
    src.m.rcMask = Rect{c.rcLeft, 0, 20, 10};
    int32_t row = 0, sum = 0;
    EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &src.m, &dst.m, &row, &sum), c.count) << c.rcLeft;
    EXPECT_EQ(sum, static_cast<int32_t>(100 * c.count)) << c.rcLeft;
    EXPECT_EQ(row, 5) << c.rcLeft;
  }
}

// The central ellipse's weighted sums at their edge: half-axes 7 and 10 give
// wx = 256 * 100 / 49 = 522 and 522 * 25 + 256 * 49 = 25594, just below
// 256 * 100 at (dx, dy) = (5, 7); one row further is outside. The same turned
// for a wide face.
TEST(FmaskRegions, CentralEllipseEdgeOfTallAndWideFaces) {
  struct Case {
    Rect face;
    int x, y;
    bool moved;
  };
  const Case cases[] = {
      {{10, 5, 38, 45}, 29, 32, true},  {{10, 5, 38, 45}, 19, 18, true},  {{10, 5, 38, 45}, 29, 33, false},
      {{10, 5, 50, 33}, 37, 24, true},  {{10, 5, 50, 33}, 23, 14, true},  {{10, 5, 50, 33}, 38, 24, false},
  };
  for (const Case& c : cases) {
    Mask src(60, 50), dst(60, 50);
    src.at(c.x, c.y) = 60;
    EXPECT_EQ(LIB(RT31MoveFaceMask)(nullptr, &src.m, &dst.m, &c.face), c.moved ? 0 : -1003) << c.x << "," << c.y;
    EXPECT_EQ(dst.at(c.x, c.y), c.moved ? 60 : 0) << c.x << "," << c.y;
  }
  // Masks one pixel wide or high hold regions like any other.
  Mask column(1, 6), row(6, 1), out1(1, 6), out2(6, 1);
  column.Fill(0, 1, 0, 4, 50), row.Fill(2, 0, 5, 0, 50);
  column.m.rcMask = Rect{0, 0, 1, 6}, row.m.rcMask = Rect{0, 0, 6, 1};
  int32_t r = 0;
  EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &column.m, &out1.m, &r, nullptr), 4u);
  r = 0;
  EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &row.m, &out2.m, &r, nullptr), 4u);
}

// Models of the region moves and catches written from their rules, over plain
// byte vectors; the masks under test have a pitch wider than their width.
namespace regionmodel {

struct Plane {
  int w, h;
  std::vector<uint8_t> px;
  Rect rc{};
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y * w + x)]; }
};

struct Moved {
  Plane dst;
  int32_t rc;
};

Moved Move(const Plane& src, const Rect& f) {
  const int W = src.w, H = src.h;
  const int64_t hw = (f.right - f.left) / 2, hh = (f.bottom - f.top) / 2, r = std::max(hw, hh);
  const int64_t cx = (f.left + f.right) / 2, cy = (f.top + f.bottom) / 2;
  Plane copy = src;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > 2 * r * r || copy.at(x, y) <= 14) copy.at(x, y) = 0;
  Moved out{Plane{W, H, std::vector<uint8_t>(static_cast<size_t>(W * H), 0)}, 0};
  Rect& u = out.dst.rc;
  u = Rect{static_cast<int32_t>(cx), static_cast<int32_t>(cy), static_cast<int32_t>(cx), static_cast<int32_t>(cy)};
  const int64_t a2 = (hw / 2) * (hw / 2), b2 = (hh / 2) * (hh / 2);
  if (a2 == 0 || b2 == 0) return out;
  const int64_t wx = a2 < b2 ? 256 * b2 / a2 : 256, wy = a2 < b2 ? 256 : 256 * a2 / b2;
  const int64_t limit = a2 < b2 ? 256 * b2 : 256 * a2;
  const int64_t cap = static_cast<int64_t>(W) * H / 4;
  for (int y = std::max(f.top, 0); y < std::min(f.bottom, H); ++y) {
    for (int x = std::max(f.left, 0); x < std::min(f.right, W); ++x) {
      if (wx * (x - cx) * (x - cx) + wy * (y - cy) * (y - cy) >= limit) continue;
      if (copy.at(x, y) == 0 || out.dst.at(x, y) != 0) continue;
      int l = x, t = y, rr = x, b = y;
      std::vector<std::pair<int, int>> stack{{x, y}};
      while (!stack.empty()) {
        const auto p = stack.back();
        stack.pop_back();
        if (copy.at(p.first, p.second) == 0) continue;
        out.dst.at(p.first, p.second) = copy.at(p.first, p.second);
        copy.at(p.first, p.second) = 0;
        l = std::min(l, p.first), t = std::min(t, p.second), rr = std::max(rr, p.first), b = std::max(b, p.second);
        const std::pair<int, int> next[4] = {{p.first - 1, p.second}, {p.first + 1, p.second},
                                             {p.first, p.second - 1}, {p.first, p.second + 1}};
        for (const auto& q : next) {
          if (static_cast<int64_t>(stack.size()) >= cap - 4) break;
          if (q.first < 0 || q.second < 0 || q.first >= W || q.second >= H || copy.at(q.first, q.second) == 0) continue;
          stack.push_back(q);
        }
      }
      u = Rect{std::min(u.left, l), std::min(u.top, t), std::max(u.right, rr + 1), std::max(u.bottom, b + 1)};
    }
  }
  out.rc = (u.right <= u.left || u.bottom <= u.top) ? -1003 : 0;
  return out;
}

// One catch: the count, with src flagged, dst, row and sum updated.
uint32_t Catch(Plane& src, Plane& dst, int32_t* row, int32_t* sum) {
  const int W = src.w, H = src.h;
  const Rect s = src.rc;
  int fx = -1, fy = -1;
  for (int y = std::max(*row, 0); y < std::min(s.bottom, H) && fx < 0; ++y) {
    for (int x = std::max(s.left, 0); x < std::min(s.right, W); ++x) {
      if (src.at(x, y) != 0 && !(src.at(x, y) & 1)) {
        fx = x, fy = y;
        break;
      }
    }
  }
  if (fx < 0) return 0;
  std::fill(dst.px.begin(), dst.px.end(), 0);
  Rect d{fx, fy, fx, fy};
  const int gx0 = std::max(s.left - 4, 0), gy0 = std::max(s.top - 4, 0);
  const int gx1 = std::min(s.right + 4, W), gy1 = std::min(s.bottom + 4, H);
  auto open = [&](int x, int y) {
    return x >= gx0 && y >= gy0 && x < gx1 && y < gy1 && src.at(x, y) != 0 && !(src.at(x, y) & 1);
  };
  uint32_t count = 0;
  int64_t total = 0;
  const int64_t cap = static_cast<int64_t>(W + 8) * (H + 8);
  std::vector<std::pair<int, int>> stack{{fx, fy}};
  while (!stack.empty()) {
    const auto p = stack.back();
    stack.pop_back();
    uint8_t& v = src.at(p.first, p.second);
    if (v == 0 || (v & 1)) continue;
    total += v, ++count;
    dst.at(p.first, p.second) = v;
    v |= 1;
    d = Rect{std::min(d.left, p.first), std::min(d.top, p.second), std::max(d.right, p.first),
             std::max(d.bottom, p.second)};
    const std::pair<int, int> next[4] = {{p.first, p.second + 1}, {p.first - 1, p.second},
                                         {p.first + 1, p.second}, {p.first, p.second - 1}};
    for (const auto& q : next) {
      if (static_cast<int64_t>(stack.size()) >= cap - 4) break;
      if (open(q.first, q.second)) stack.push_back(q);
    }
  }
  dst.rc = Rect{std::max(d.left, s.left), std::max(d.top, s.top), std::min(d.right + 1, s.right),
                std::min(d.bottom + 1, s.bottom)};
  *row = fy;
  if (sum) *sum = static_cast<int32_t>(total);
  return count;
}

// Random skin: rectangles and single pixels of weights around the 14 cut, on
// even values for the catches.
Plane RandomPlane(std::mt19937& rng, int w, int h, bool even) {
  Plane p{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h), 0)};
  const uint8_t values[] = {7, 14, 15, 16, 100, 200, 254, 255};
  std::uniform_int_distribution<int> vx(0, w - 1), vy(0, h - 1), side(1, 6), val(0, 7);
  for (int k = 0; k < 14; ++k) {
    const int x0 = vx(rng), y0 = vy(rng), x1 = std::min(w - 1, x0 + side(rng)), y1 = std::min(h - 1, y0 + side(rng));
    const uint8_t v = values[val(rng)];
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) p.at(x, y) = even ? static_cast<uint8_t>(v & 0xFE) : v;
  }
  for (int k = 0; k < 25; ++k) p.at(vx(rng), vy(rng)) = even ? 0 : static_cast<uint8_t>(values[val(rng)]);
  return p;
}

struct Padded : vmsktest::OwnedMask {
  explicit Padded(const Plane& p) : OwnedMask(p.w, p.h, 0, p.w + 5) {
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) at(x, y) = p.px[static_cast<size_t>(y * p.w + x)];
    for (int y = 0; y < p.h; ++y)
      for (int x = p.w; x < m.lPitch; ++x) at(x, y) = 0x5B;  // the pitch's slack: never read or written
    m.rcMask = p.rc;
  }
  std::string Diff(const Plane& want) {
    std::ostringstream o;
    int n = 0;
    for (int y = 0; y < want.h; ++y) {
      for (int x = 0; x < m.lPitch; ++x) {
        const int v = x < want.w ? want.px[static_cast<size_t>(y * want.w + x)] : 0x5B;
        if (at(x, y) != v && n++ < 4) o << " (" << x << "," << y << ") " << int(at(x, y)) << " not " << v;
      }
    }
    return o.str();
  }
};

std::vector<int> R(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace regionmodel

TEST(FmaskRegions, MovesEqualAModelOfTheRuleOverRandomMasks) {
  using namespace regionmodel;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const int W = 37, H = 29;
    const Plane src = RandomPlane(rng, W, H, false);
    // Face rectangles of every shape, some reaching past the mask or beyond
    // three mask sides (inside four).
    std::uniform_int_distribution<int> lx(-12, W), ly(-10, H), len(4, 40);
    Rect f{lx(rng), ly(rng), 0, 0};
    f.right = f.left + len(rng), f.bottom = f.top + len(rng);
    if (seed % 8 == 0) f = Rect{-120, -2, 60, H + 2};  // left beyond three widths: the ellipse ends in column 15
    if (seed % 8 == 1) f = Rect{-1, -100, W - 3, 40};  // top beyond three heights: the ellipse ends in row 5
    Padded in(src), out(Plane{W, H, std::vector<uint8_t>(static_cast<size_t>(W * H), 9)});
    out.m.rcMask = Rect{1, 2, 3, 4};
    const Moved want = Move(src, f);
    EXPECT_EQ(LIB(RT31MoveFaceMask)(nullptr, &in.m, &out.m, &f), want.rc)
        << "face " << f.left << "," << f.top << "," << f.right << "," << f.bottom;
    EXPECT_EQ(out.Diff(want.dst), "");
    EXPECT_EQ(R(out.m.rcMask), R(want.dst.rc));
    EXPECT_EQ(in.Diff(src), "") << "the source is left alone";
  }
}

// A region filling the whole mask overflows the move's stack of W * H / 4
// points: what the last pushes leave behind follows the push order.
TEST(FmaskRegions, MoveOfAFullMaskFollowsTheStackLimit) {
  using namespace regionmodel;
  struct Case {
    int w, h;
    Rect face;
  };
  for (const Case& c : {Case{12, 10, {2, 2, 10, 8}}, Case{9, 14, {0, 1, 9, 13}}, Case{16, 16, {4, 4, 12, 12}},
                        Case{2, 2, {-4, -4, 6, 6}}, Case{3, 3, {-4, -4, 7, 7}}}) {
    Plane src{c.w, c.h, std::vector<uint8_t>(static_cast<size_t>(c.w * c.h), 180)};
    for (int x = 0; x < c.w; ++x) src.at(x, c.h / 2) = static_cast<uint8_t>(40 + x);
    Padded in(src), out(Plane{c.w, c.h, std::vector<uint8_t>(static_cast<size_t>(c.w * c.h), 0)});
    const Moved want = Move(src, c.face);
    EXPECT_EQ(LIB(RT31MoveFaceMask)(nullptr, &in.m, &out.m, &c.face), want.rc) << c.w << "x" << c.h;
    EXPECT_EQ(out.Diff(want.dst), "") << c.w << "x" << c.h;
    EXPECT_EQ(R(out.m.rcMask), R(want.dst.rc)) << c.w << "x" << c.h;
  }
}

TEST(FmaskRegions, CatchesEqualAModelOfTheRuleOverRandomMasks) {
  using namespace regionmodel;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed + 100);
    const int W = 31, H = 23;
    Plane src = RandomPlane(rng, W, H, true);
    std::uniform_int_distribution<int> lx(-3, W - 2), ly(-3, H - 2), len(1, 30);
    src.rc.left = lx(rng), src.rc.top = ly(rng);
    src.rc.right = std::min(src.rc.left + len(rng), W + 3), src.rc.bottom = std::min(src.rc.top + len(rng), H + 3);
    if (seed % 5 == 0) src.rc = Rect{0, 0, W, H};
    Plane dst{W, H, std::vector<uint8_t>(static_cast<size_t>(W * H), 0)};
    Padded in(src), out(dst);
    int32_t row = seed % 3 == 0 ? 4 : 0, wantRow = row, sum = -1, wantSum = -1;
    for (int k = 0; k < 60; ++k) {
      const uint32_t want = Catch(src, dst, &wantRow, &wantSum);
      ASSERT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &in.m, &out.m, &row, &sum), want) << "catch " << k;
      ASSERT_EQ(row, wantRow) << "catch " << k;
      ASSERT_EQ(sum, wantSum) << "catch " << k;
      ASSERT_EQ(in.Diff(src), "") << "caught flags, catch " << k;
      if (want == 0) break;
      ASSERT_EQ(out.Diff(dst), "") << "catch " << k;
      ASSERT_EQ(R(out.m.rcMask), R(dst.rc)) << "catch " << k;
    }
    // Clearing the flag: bit 0 goes within rcMask widened by 4, clipped.
    LIB(RT31ClearMaskFlag)(&in.m);
    const Rect s = src.rc;
    if (s.right > s.left && s.bottom > s.top) {
      for (int y = std::max(s.top - 4, 0); y < std::min(s.bottom + 4, H); ++y)
        for (int x = std::max(s.left - 4, 0); x < std::min(s.right + 4, W); ++x) src.at(x, y) &= 0xFE;
    }
    EXPECT_EQ(in.Diff(src), "") << "after clearing";
  }
}

// The smoothing against the box rule: rcMask widened by k / 2 and clipped,
// then each byte of that block the mean of its k x k window (columns x - k/2
// to x + k - k/2 - 1), truncated for power-of-two windows in the interior
// (columns k/2 .. width - (k - k/2) - 1, rows likewise), rounded otherwise
// and on the border, where the window is clipped to the block.
TEST(FmaskRegions, SmoothMaskEqualsTheBoxRuleOverItsWidenedRectangle) {
  using namespace regionmodel;
  struct Case {
    Rect rc;
    int k;
  };
  const Case cases[] = {{{8, 6, 24, 18}, 8}, {{8, 6, 24, 18}, 6}, {{1, 0, 30, 21}, 4},  {{3, 3, 9, 19}, 10},
                        {{5, 5, 15, 12}, 3}, {{6, 4, 26, 14}, 1}, {{10, 8, 14, 11}, 8}, {{0, 0, 30, 22}, 29}};
  const int W = 30, H = 22;
  Plane src;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    std::mt19937 rng(seed);
    src = RandomPlane(rng, W, H, false);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " k " << c.k << " rect " << c.rc.left << "," << c.rc.top);
      src.rc = c.rc;
      Plane want = src;
      const int h2 = c.k / 2;
      Rect r{std::max(c.rc.left - h2, 0), std::max(c.rc.top - h2, 0), std::min(c.rc.right + h2, W),
             std::min(c.rc.bottom + h2, H)};
      want.rc = r;
      const int bw = r.right - r.left, bh = r.bottom - r.top;
      if (c.k >= 1 && c.k < bw && c.k < bh) {
        const bool pow2 = (c.k & (c.k - 1)) == 0;
        for (int y = 0; y < bh; ++y) {
          for (int x = 0; x < bw; ++x) {
            const int x0 = x - h2, x1 = x + c.k - h2 - 1, y0 = y - h2, y1 = y + c.k - h2 - 1;
            const bool inside = x >= h2 && y >= h2 && x <= bw - (c.k - h2) - 1 && y <= bh - (c.k - h2) - 1;
            uint32_t sum = 0, area = 0;
            for (int v = std::max(y0, 0); v <= std::min(y1, bh - 1); ++v)
              for (int u = std::max(x0, 0); u <= std::min(x1, bw - 1); ++u)
                sum += src.at(r.left + u, r.top + v), ++area;
            want.at(r.left + x, r.top + y) =
                static_cast<uint8_t>(inside && pow2 ? sum / area : (sum + area / 2) / area);
          }
        }
      }
      Padded in(src), out(Plane{W, H, std::vector<uint8_t>(static_cast<size_t>(W * H), 0)});
      ASSERT_EQ(LIB(RT31SmoothMask)(nullptr, &in.m, &out.m, c.k), 0);
      EXPECT_EQ(out.Diff(want), "");
      EXPECT_EQ(R(out.m.rcMask), R(r));
      EXPECT_EQ(in.Diff(src), "") << "the source is left alone";
      // In place: the same result.
      ASSERT_EQ(LIB(RT31SmoothMask)(nullptr, &in.m, &in.m, c.k), 0);
      EXPECT_EQ(in.Diff(want), "");
    }
  }
  // Masks of other sizes or unusable records are refused.
  Padded a(src), b(Plane{W, H - 1, std::vector<uint8_t>(static_cast<size_t>(W * (H - 1)), 0)});
  EXPECT_NE(LIB(RT31SmoothMask)(nullptr, &a.m, &b.m, 4), 0);
  EXPECT_NE(LIB(RT31SmoothMask)(nullptr, &a.m, nullptr, 4), 0);
  EXPECT_NE(LIB(RT31SmoothMask)(nullptr, nullptr, &a.m, 4), 0);
  EXPECT_EQ(a.Diff(src), "");
}

// Unusable records and masks of two sizes are refused before anything is
// read or written.
TEST(FmaskRegions, CatchAndMoveRefuseUnusableMasks) {
  using namespace regionmodel;
  std::mt19937 rng(11);
  Plane p = RandomPlane(rng, 20, 16, true);
  p.rc = Rect{0, 0, 20, 16};
  Padded src(p), dst(Plane{20, 16, std::vector<uint8_t>(320, 0)}), small(Plane{20, 15, std::vector<uint8_t>(300, 0)});
  int32_t row = 0, sum = 0;
  EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &src.m, nullptr, &row, &sum), 0u);
  EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, nullptr, &dst.m, &row, &sum), 0u);
  EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &src.m, &dst.m, nullptr, &sum), 0u);
  EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &src.m, &small.m, &row, &sum), 0u);
  const Rect face{2, 2, 18, 14};
  EXPECT_NE(LIB(RT31MoveFaceMask)(nullptr, &src.m, nullptr, &face), 0);
  EXPECT_NE(LIB(RT31MoveFaceMask)(nullptr, nullptr, &dst.m, &face), 0);
  EXPECT_NE(LIB(RT31MoveFaceMask)(nullptr, &src.m, &dst.m, nullptr), 0);
  EXPECT_NE(LIB(RT31MoveFaceMask)(nullptr, &src.m, &small.m, &face), 0);
  EXPECT_EQ(src.Diff(p), "");
  EXPECT_EQ(dst.Diff(Plane{20, 16, std::vector<uint8_t>(320, 0)}), "");
  // The sum pointer is optional.
  EXPECT_GT(LIB(RT31CatchEachConnectedMask)(nullptr, &src.m, &dst.m, &row, nullptr), 0u);
}

// A region whose walk reaches the move's stack limit (8 x 9 mask: 18 points,
// pushes stop once 14 are held): the moved pixels follow the limit exactly.
TEST(FmaskRegions, MoveOfARegionThatReachesTheStackLimit) {
  using namespace regionmodel;
  const char* rows[9] = {"###.####", "########", "##.###..", "####..##", "###.###.",
                         "###.####", "#.####.#", "##.####.", "########"};
  Plane src{8, 9, std::vector<uint8_t>(72, 0)};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 8; ++x) src.at(x, y) = rows[y][x] == '#' ? 200 : 0;
  const Rect face{-3, -1, 10, 12};
  Padded in(src), out(Plane{8, 9, std::vector<uint8_t>(72, 0)});
  const Moved want = Move(src, face);
  EXPECT_EQ(LIB(RT31MoveFaceMask)(nullptr, &in.m, &out.m, &face), want.rc);
  EXPECT_EQ(out.Diff(want.dst), "");
  EXPECT_EQ(R(out.m.rcMask), R(want.dst.rc));
}

// A large region with holes: only the open neighbours (non-zero, not yet
// caught) are pushed, so the stack of (W + 8) * (H + 8) points holds the whole
// walk and every non-zero pixel is caught at once.
TEST(FmaskRegions, CatchOfALargeRegionWithHolesTakesItWhole) {
  using namespace regionmodel;
  const int W = 100, H = 100;
  Plane src{W, H, std::vector<uint8_t>(static_cast<size_t>(W * H), 100)};
  for (int i = 0; i < W * H; i += 7) src.px[static_cast<size_t>(i)] = 0;
  src.rc = Rect{0, 0, W, H};
  Plane dst{W, H, std::vector<uint8_t>(static_cast<size_t>(W * H), 0)};
  Padded in(src), out(dst);
  int32_t row = 0, sum = 0, wantRow = 0, wantSum = 0;
  const uint32_t want = Catch(src, dst, &wantRow, &wantSum);
  EXPECT_EQ(want, static_cast<uint32_t>(W * H - (W * H + 6) / 7));
  EXPECT_EQ(LIB(RT31CatchEachConnectedMask)(nullptr, &in.m, &out.m, &row, &sum), want);
  EXPECT_EQ(sum, wantSum);
  EXPECT_EQ(out.Diff(dst), "");
}

// A face corner more than four mask sides away is brought in to four sides before the
// centre and half-axes are taken (the departure in the folder's README: the ellipse sums
// stay in range): the face (-10, -2, 166, 31) on a 37 x 29 mask moves as (-10, -2, 148, 31)
// does, not as the rule's own rectangle (centre column 78) would.
TEST(FmaskRegions, AFaceBeyondFourMaskSidesIsBroughtInToFour) {
  using namespace regionmodel;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const int W = 37, H = 29;
    const Plane src = RandomPlane(rng, W, H, false);
    const Rect f{-10, -2, 166, H + 2}, near{-10, -2, 4 * W, H + 2};
    Padded in(src), out(Plane{W, H, std::vector<uint8_t>(static_cast<size_t>(W * H), 0)});
    const Moved want = Move(src, near);
    EXPECT_EQ(LIB(RT31MoveFaceMask)(nullptr, &in.m, &out.m, &f), want.rc);
    EXPECT_EQ(out.Diff(want.dst), "");
    EXPECT_EQ(R(out.m.rcMask), R(want.dst.rc));
  }
}

}  // namespace

