// Line erasing, upright turns and the region filter of a face mask, driven
// through the shared library.
#include <random>
#include <vector>

#include "vmsk_facefilter.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedImg;

namespace {

void Fill(OwnedImg& m, int x0, int y0, int x1, int y1, uint8_t v = 255) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) m.at(x, y) = v;
  }
}

int Count(OwnedImg& m, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) n += m.at(x, y) == 255;
  }
  return n;
}

TEST(VmskLineErase, RunsByLengthAndZone) {
  struct Case {
    const char* what;
    int x0, y0, x1, y1;  // block of 255
    Rect zone;
    int maxLen;
    bool erase2, kept;
  };
  const Rect zone{20, 10, 30, 30};
  const Case cases[] = {
      {"single pixel inside the zone", 25, 15, 25, 15, zone, 5, false, false},
      {"4-wide block above the zone, maxLen 5", 5, 1, 8, 7, zone, 5, false, false},
      {"4-wide block above the zone, maxLen 4", 5, 1, 8, 7, zone, 4, false, true},
      {"4-wide block reaching the zone", 17, 12, 20, 18, zone, 5, false, true},
      {"3 x 3 block, Line_Erase maxLen 3", 5, 15, 7, 17, zone, 3, false, true},
      {"3 x 3 block, Line_Erase2 maxLen 3", 5, 15, 7, 17, zone, 3, true, false},
      {"4 x 4 block, Line_Erase2 maxLen 3", 5, 15, 8, 18, zone, 3, true, true},
  };
  for (const Case& c : cases) {
    OwnedImg m(40, 40);
    Fill(m, c.x0, c.y0, c.x1, c.y1);
    const int area = (c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1);
    const int32_t rc = c.erase2 ? LIB(vfvideomskd_Line_Erase2)(m.get(), c.maxLen)
                                : LIB(vfvideomskd_Line_Erase)(m.get(), &c.zone, c.maxLen);
    ASSERT_EQ(rc, 0) << c.what;
    EXPECT_EQ(Count(m, 0, 0, 39, 39), c.kept ? area : 0) << c.what;
  }
  // Runs that reach the end of their row or column are never erased.
  OwnedImg edge(10, 10);
  Fill(edge, 7, 0, 9, 9);
  LIB(vfvideomskd_Line_Erase2)(edge.get(), 5);
  EXPECT_EQ(Count(edge, 7, 0, 9, 9), 30);
  EXPECT_EQ(LIB(vfvideomskd_Line_Erase2)(nullptr, 3), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_Line_Erase)(edge.get(), nullptr, 3), VMSK_ERR_BAD_VALUE);
}

TEST(VmskLineErase, FeatureZonesNeedTheirPoints) {
  OwnedImg a(20, 20), b(20, 20), c(10, 20);
  const Rect r{2, 2, 10, 10};
  EXPECT_EQ(LIB(vfvideomskd_LineFilterByFeaturePts)(a.get(), &r, 1, nullptr, b.get()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_LineFilterByFeaturePts)(a.get(), &r, 0, nullptr, c.get()), VMSK_ERR_BAD_VALUE);
  // Mode 0 copies and erases with the rectangle's zone (maxLen 4).
  Fill(a, 14, 14, 16, 16);  // 3 x 3 outside the zone's columns: columns of 3 < 4 go
  Fill(a, 3, 4, 5, 6);      // inside the zone: kept
  ASSERT_EQ(LIB(vfvideomskd_LineFilterByFeaturePts)(a.get(), &r, 0, nullptr, b.get()), 0);
  EXPECT_EQ(Count(b, 14, 14, 16, 16), 0);
  EXPECT_EQ(Count(b, 3, 4, 5, 6), 9);
  EXPECT_EQ(Count(a, 14, 14, 16, 16), 9);  // the source is left alone
}

TEST(VmskLineErase, TurnsIntoTheUprightFrame) {
  struct Case {
    int angle;
    Point p;
    Rect r;
  };
  // W = 100, H = 50; point (10, 20), rectangle {10, 20, 30, 40}.
  const Case cases[] = {
      {0, {10, 20}, {10, 20, 30, 40}},   {45, {10, 20}, {10, 20, 30, 40}},
      {90, {29, 10}, {9, 10, 29, 30}},   {180, {89, 29}, {69, 9, 89, 29}},
      {270, {20, 89}, {20, 69, 40, 89}}, {316, {10, 20}, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    Point p{10, 20};
    Rect r{10, 20, 30, 40};
    LIB(RotateRectByRoll)(c.angle, 100, 50, &r, &p);
    EXPECT_EQ(p.x, c.p.x) << c.angle;
    EXPECT_EQ(p.y, c.p.y) << c.angle;
    EXPECT_EQ(r.left, c.r.left) << c.angle;
    EXPECT_EQ(r.top, c.r.top) << c.angle;
    EXPECT_EQ(r.right, c.r.right) << c.angle;
    EXPECT_EQ(r.bottom, c.r.bottom) << c.angle;
    Point q{10, 20};
    ASSERT_EQ(LIB(vfvideomskd_RotatePts)(c.angle, 100, 50, &q, 1), 0);
    EXPECT_EQ(q.x, c.p.x) << c.angle;
  }
  EXPECT_EQ(LIB(vfvideomskd_RotatePts)(0, 10, 10, nullptr, 1), VMSK_ERR_NULL);
}

// Run erasing against a model of its rule on random masks of 255, 128 and 0:
// a run is a maximal row (column) sequence of 255 followed by a pixel below
// 255, runs reaching the end of their line are never erased; rows first, then
// columns (on the rows' result). The line filter's zones by point mode.
using RunRule = bool (*)(int line, int first, int len, const Rect& zone, int maxLen);

void EraseRunsModel(std::vector<uint8_t>& m, int W, int H, bool rows, RunRule erase, const Rect& zone, int maxLen) {
  const int lines = rows ? H : W, n = rows ? W : H;
  for (int line = 0; line < lines; ++line) {
    auto px = [&](int i) -> uint8_t& { return rows ? m[size_t(line * W + i)] : m[size_t(i * W + line)]; };
    int start = -1;
    for (int i = 0; i < n; ++i) {
      if (px(i) == 255) {
        if (start < 0) start = i;
        continue;
      }
      if (start >= 0 && erase(line, start, i - start, zone, maxLen))
        for (int k = start; k < i; ++k) px(k) = 0;
      start = -1;
    }
  }
}

TEST(VmskLineErase, RandomMasksFollowTheRunRules) {
  const RunRule upTo = [](int, int, int len, const Rect&, int maxLen) { return len <= maxLen; };
  const RunRule rowsOutside = [](int y, int first, int len, const Rect& z, int maxLen) {
    return len == 1 || (len < maxLen && !(first + len >= z.left && first <= z.right && y >= z.top));
  };
  const RunRule colsOutside = [](int x, int, int len, const Rect& z, int maxLen) {
    return len == 1 || (len < maxLen && !(x >= z.left && x <= z.right));
  };
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int W = uni(8, 40), H = uni(8, 40), fill = uni(40, 80);
    OwnedImg src(W, H);
    std::vector<uint8_t> start(size_t(W * H));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int r = uni(0, 99);
        start[size_t(y * W + x)] = src.at(x, y) = r < fill ? 255 : (r < fill + 5 ? 128 : 0);
      }
    auto plane = [&](OwnedImg& o) {
      std::vector<uint8_t> v;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) v.push_back(o.at(x, y));
      return v;
    };
    auto copyOf = [&](OwnedImg& o) {
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) o.at(x, y) = start[size_t(y * W + x)];
    };
    const int maxLen = uni(1, 6);
    const Rect zone{uni(-2, W), uni(-2, H), uni(-2, W + 2), uni(0, H)};
    {
      OwnedImg m(W, H);
      copyOf(m);
      ASSERT_EQ(LIB(vfvideomskd_Line_Erase2)(m.get(), maxLen), 0);
      std::vector<uint8_t> want = start;
      EraseRunsModel(want, W, H, true, upTo, zone, maxLen);
      EraseRunsModel(want, W, H, false, upTo, zone, maxLen);
      EXPECT_EQ(plane(m), want) << "Line_Erase2, maxLen " << maxLen;
    }
    {
      OwnedImg m(W, H);
      copyOf(m);
      ASSERT_EQ(LIB(vfvideomskd_Line_Erase)(m.get(), &zone, maxLen), 0);
      std::vector<uint8_t> want = start;
      EraseRunsModel(want, W, H, true, rowsOutside, zone, maxLen);
      EraseRunsModel(want, W, H, false, colsOutside, zone, maxLen);
      EXPECT_EQ(plane(m), want) << "Line_Erase, maxLen " << maxLen;
    }
    // The line filter: mode 0 from the rectangle (maxLen 4), 1 from 16 points and
    // 2 from 95 points (maxLen 5), negative tops at 0; other modes copy only.
    std::vector<Point> pts(95);
    for (Point& p : pts) p = Point{uni(0, W - 1), uni(0, H - 1)};
    const Rect face{uni(0, W / 2), uni(0, H / 2), uni(W / 2, W), uni(H / 2, H)};
    for (int mode : {0, 1, 2, 3}) {
      Rect z{};
      int len = 5;
      if (mode == 0) z = Rect{face.left, face.top - (face.bottom - face.top) / 5, face.right, face.bottom}, len = 4;
      if (mode == 1) z = Rect{pts[12].x, 2 * pts[2].y - pts[14].y, pts[13].x, pts[14].y};
      if (mode == 2) z = Rect{pts[1].x, 2 * pts[21].y - pts[9].y, pts[17].x, pts[9].y};
      if (z.top < 0) z.top = 0;
      std::vector<uint8_t> want = start;
      if (mode < 3) {
        EraseRunsModel(want, W, H, true, rowsOutside, z, len);
        EraseRunsModel(want, W, H, false, colsOutside, z, len);
      }
      OwnedImg dst(W, H);
      ASSERT_EQ(LIB(vfvideomskd_LineFilterByFeaturePts)(src.get(), &face, mode, pts.data(), dst.get()), 0);
      EXPECT_EQ(plane(dst), want) << "line filter, mode " << mode;
    }
  }
}

// An upright scene {x0, y0, x1, y1} placed in an 80 x 80 image so that the
// turn of `angle` brings it upright again.
Rect Place(int angle, Rect u) {
  const int N = 80;
  if (angle >= 46 && angle <= 135) return Rect{u.top, N - 1 - u.right, u.bottom, N - 1 - u.left};
  return u;
}

TEST(VmskRegionFilter, KeepsTheFaceAndItsNeckByRoll) {
  const Rect face{20, 10, 50, 50}, main{20, 10, 49, 45}, neck{30, 48, 39, 60}, island{60, 20, 69, 29};
  struct Case {
    int angle, mode;
    bool neckKept;
  };
  const Case cases[] = {
      {0, 1, true},    // neck below the face
      {0, 0, false},   // mode 0 keeps the main region only
      {90, 1, true},   // chin to the right: the neck right of the face is below it
      {46, 1, true},   // the first and last rolls of that quarter
      {135, 1, true},
      {0, 2, true},    // video mode: centre within the face's columns
  };
  for (const Case& c : cases) {
    OwnedImg m(80, 80);
    const Rect pm = Place(c.angle, main), pn = Place(c.angle, neck), pi = Place(c.angle, island);
    Fill(m, pm.left, pm.top, pm.right, pm.bottom);
    Fill(m, pn.left, pn.top, pn.right, pn.bottom);
    Fill(m, pi.left, pi.top, pi.right, pi.bottom);
    const Rect f = Place(c.angle, face);
    FaceRec rec{f, c.angle, 0, nullptr};
    ASSERT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), c.mode, 0, &rec), 0);
    EXPECT_EQ(Count(m, pm.left, pm.top, pm.right, pm.bottom),
              (pm.right - pm.left + 1) * (pm.bottom - pm.top + 1))
        << c.angle << " " << c.mode;
    EXPECT_EQ(Count(m, pn.left, pn.top, pn.right, pn.bottom) > 0, c.neckKept) << c.angle << " " << c.mode;
    EXPECT_EQ(Count(m, pi.left, pi.top, pi.right, pi.bottom), 0) << c.angle << " " << c.mode;
  }
  // The same neck placed right of an upright face is not below it.
  OwnedImg m(80, 80);
  const Rect side{53, 30, 65, 39};
  Fill(m, main.left, main.top, main.right, main.bottom);
  Fill(m, side.left, side.top, side.right, side.bottom);
  FaceRec rec{face, 0, 0, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), 1, 0, &rec), 0);
  EXPECT_EQ(Count(m, side.left, side.top, side.right, side.bottom), 0);
}

// Border slivers: a 255 on the last row below a non-255 and one on the last
// column right of a non-255 becomes 0. Each case is one region whose body
// touches the border and whose run along it reaches past the body; runs that end
// at the last row or column are never line-erased, so only the trim takes the
// sliver.
TEST(VmskRegionFilter, BorderSliversOfTheMainRegionGo) {
  struct Case {
    Rect body, sliver;
  };
  const Case cases[] = {
      {{10, 20, 20, 39}, {21, 39, 30, 39}},  // last row
      {{30, 10, 39, 20}, {39, 21, 39, 30}},  // last column
  };
  for (const Case& c : cases) {
    OwnedImg m(40, 40);
    Fill(m, c.body.left, c.body.top, c.body.right, c.body.bottom);
    Fill(m, c.sliver.left, c.sliver.top, c.sliver.right, c.sliver.bottom);
    FaceRec rec{{0, 0, 40, 40}, 0, 0, nullptr};
    ASSERT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), 0, 0, &rec), 0);
    const Rect& b = c.body;
    EXPECT_EQ(Count(m, b.left, b.top, b.right, b.bottom), (b.right - b.left + 1) * (b.bottom - b.top + 1))
        << b.left << "," << b.top;
    EXPECT_EQ(Count(m, c.sliver.left, c.sliver.top, c.sliver.right, c.sliver.bottom), 0) << b.left << "," << b.top;
  }
}

// The main region is the one of the three largest meeting the face with the
// most pixels inside it, also when it is the first region: a 20 x 20 body at
// the top left and three 6 x 6 blocks below it, all inside the face. Mode 0
// keeps the main region only.
TEST(VmskRegionFilter, TheFirstRegionStaysACandidate) {
  OwnedImg m(60, 60);
  Fill(m, 5, 5, 24, 24);
  for (int x : {5, 20, 35}) Fill(m, x, 40, x + 5, 45);
  FaceRec rec{{0, 0, 60, 60}, 0, 0, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), 0, 0, &rec), 0);
  EXPECT_EQ(Count(m, 5, 5, 24, 24), 400);
  EXPECT_EQ(Count(m, 0, 30, 59, 59), 0);
}

TEST(VmskRegionFilter, OneRegionStaysWholeButBorderSliversGo) {
  OwnedImg m(40, 40);
  Fill(m, 0, 10, 25, 30);  // touches the left border with a thick edge
  Fill(m, 30, 0, 30, 0);   // a lone 255 in row 0: a sliver (and a one-pixel run)
  FaceRec rec{{5, 10, 25, 30}, 0, 0, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), 1, 0, &rec), 0);
  EXPECT_EQ(Count(m, 0, 10, 25, 30), 26 * 21);
  EXPECT_EQ(m.at(30, 0), 0);
  EXPECT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, nullptr, 1, 0, &rec), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), 1, 0, nullptr), VMSK_ERR_NULL);
  // An empty mask has no region and stays empty.
  OwnedImg empty(20, 20);
  EXPECT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, empty.get(), 1, 0, &rec), 0);
}

}  // namespace
