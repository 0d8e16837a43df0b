#include "vfm_catchlight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vfm_eyespace.h"
#include "vfm_irisdetect.h"
#include "vfm_settings.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Frame;

// A 16 x 16 light shape: 255 on the square [lo, hi) of both axes, 0 elsewhere.
struct SquareSpot {
  std::vector<uint8_t> px = std::vector<uint8_t>(16 * 16, 0);
  ModelImage model{};
  SquareSpot(int lo, int hi) {
    for (int y = lo; y < hi; ++y)
      for (int x = lo; x < hi; ++x) px[y * 16 + x] = 255;
    model.img = VSVL_OFFSCREEN{0x11, 16, 16, {px.data()}, {16}};
  }
};

// An engine with the test eye model; Open sets a frame of the frontal face and its
// outline and takes the detected circles as the known ones.
struct EyesEngine {
  void* h = nullptr;
  vfmtest::EyeModel eye;
  VfmIrisCircle c[2];
  EyesEngine() {
    EXPECT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    if (h) engine()->eyeMaskModel = eye.m;
  }
  ~EyesEngine() {
    if (h) VFM(VFM_UnInitialEngine)(h);
  }
  MakeupEngine* engine() const { return static_cast<MakeupEngine*>(h); }
  void Open(Frame& f, const vfmtest::FrontalFace& face39) {
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, face39.outline.data(), 95), 0);
    VFM(VFM_IrisDetect)(h, &c[0], &c[1]);
    ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(h, &c[0], &c[1]), 0);
  }
};

// The luma rise of a pixel from `before` to `f`.
int LumaRise(const Frame& f, const Frame& before, const Point& p) {
  return static_cast<int>((f.px(p.x, p.y) >> 16) & 0xFF) - static_cast<int>((before.px(p.x, p.y) >> 16) & 0xFF);
}

// The painted spot in one iris: the sums of the coordinates of the changed pixels within
// the circle (plus one) whose luma rose by 20 or more (not a blend at its rim), and their count.
struct SpotSums {
  double x = 0, y = 0, n = 0;
};
SpotSums PaintedSpot(const Frame& f, const Frame& before, const VfmIrisCircle& c) {
  SpotSums s;
  for (const Point& p : f.diff(before)) {
    if (std::hypot(p.x - c.x, p.y - c.y) > c.r + 1) continue;
    if (LumaRise(f, before, p) < 20) continue;
    s.x += p.x;
    s.y += p.y;
    ++s.n;
  }
  return s;
}

// The catch light of the square [3, 13) painted on the YUYV frontal face `f` (`before`
// its copy): Paint detects the iris masks into `m`, starts each eye's spot at
// `start_of(mask rectangle, eye)` into `start`, and paints.
struct PaintedFromStarts {
  vfmtest::FrontalFace face39;
  SquareSpot spot{3, 13};
  EyesEngine eyes;
  Frame f, before;
  VfmIrisMask m[2];
  Point start[2];
  PaintedFromStarts() : f(face39.bgr, 0x23), before(f) {}
  template <class StartOf>
  void Paint(StartOf start_of) {
    ASSERT_NO_FATAL_FAILURE(eyes.Open(f, face39));
    ASSERT_EQ(VFM(VFM_IrisMaskDetect)(eyes.h, &m[0], &m[1]), 0);
    for (int i = 0; i < 2; ++i) start[i] = start_of(m[i].rc, i);
    ASSERT_EQ(VFM(VFM_SetCatchLightPos)(eyes.h, &start[0], &start[1]), 0);
    ASSERT_EQ(VFM(VFM_SetLightShape)(eyes.h, &spot.model), 0);
    ASSERT_EQ(VFM(VFM_CatchLight)(eyes.h, f.pub()), 0);
  }
};

TEST(VfmCatchLight, WeightAndSpotSize) {
  EXPECT_EQ(vfmCatchLightWeight(200, 2 * 50), 384);
  EXPECT_EQ(vfmCatchLightWeight(201, 100), 384);  // (301 / 2) x 256 / 100
  EXPECT_EQ(vfmCatchLightWeight(0, 1), 0);
  EXPECT_EQ(vfmCatchLightWeight(50, 50), 128);
  const int cases[][3] = {{20, 64, 14}, {10, 64, 10}, {40, 32, 7}, {5, 0, 0}};
  for (const auto& c : cases) {
    const int s = vfmCatchLightSpot(c[0], c[1]);
    EXPECT_EQ(s, c[2]) << c[0] << " " << c[1];
    EXPECT_LE(32 * s, 7 * c[1]);
  }
}

TEST(VfmCatchLight, SpotLiesInsideTheIrisAndShineBrightens) {
  const vfmtest::FrontalFace face39;
  const synthface::Frame& bgr = face39.bgr;
  const auto& outline = face39.outline;
  std::vector<uint8_t> spot(16 * 16, 0);
  for (int y = 3; y < 13; ++y)
    for (int x = 3; x < 13; ++x) spot[y * 16 + x] = 255;
  ModelImage model{};
  model.img = VSVL_OFFSCREEN{0x11, 16, 16, {spot.data()}, {16}};
  for (uint32_t code : {0x23u, 0x323u, 0x523u}) {
    void* h = nullptr;
    ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    vfmtest::EyeModel eye;
    static_cast<MakeupEngine*>(h)->eyeMaskModel = eye.m;
    Frame f(bgr, code), before(f);
    ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
    EXPECT_EQ(VFM(VFM_IrisShine)(h, f.pub()), 0);  // intensity 0 by default
    VfmIrisCircle c[2];
    VFM(VFM_IrisDetect)(h, &c[0], &c[1]);
    ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(h, &c[0], &c[1]), 0);
    EXPECT_EQ(VFM(VFM_CatchLight)(h, f.pub()), -1506);
    ASSERT_EQ(VFM(VFM_SetLightShape)(h, &model), 0);
    ASSERT_EQ(VFM(VFM_CatchLight)(h, f.pub()), 0) << std::hex << code;
    const auto changed = f.diff(before);
    EXPECT_GT(changed.size(), 4u) << std::hex << code;
    for (const Point& p : changed) {
      const bool inA = std::hypot(p.x - c[0].x, p.y - c[0].y) <= c[0].r + 1;
      const bool inB = std::hypot(p.x - c[1].x, p.y - c[1].y) <= c[1].r + 1;
      ASSERT_TRUE(inA || inB) << std::hex << code << std::dec << " " << p.x << "," << p.y;
    }
    // The spot is bright: luma rises where it is painted.
    int brighter = 0, rise = 0;
    for (const Point& p : changed) {
      const int d = static_cast<int>((f.px(p.x, p.y) >> 16) & 0xFF) - static_cast<int>((before.px(p.x, p.y) >> 16) & 0xFF);
      brighter += d > 0;
      rise = std::max(rise, d);
    }
    EXPECT_GT(brighter, 4);
    EXPECT_GT(rise, 40) << std::hex << code;  // a white spot, painted at half strength or more
    // No positions were set: the call makes the block and fills it with the positions
    // found in the irises.
    auto* e = static_cast<MakeupEngine*>(h);
    ASSERT_EQ(e->pCatchLightPos, nullptr);
    Point a{-999, -999}, b{-999, -999};
    ASSERT_EQ(VFM(VFM_GetCatchLightPos)(h, &a, &b), 0);
    ASSERT_NE(e->pCatchLightPos, nullptr);
    EXPECT_EQ(std::vector<int>({a.x, a.y, b.x, b.y}), std::vector<int>({e->pCatchLightPos[0].x, e->pCatchLightPos[0].y,
                                                                      e->pCatchLightPos[1].x, e->pCatchLightPos[1].y}));
    const Rect& ra = e->pBothIrisMask[0].rc;
    EXPECT_TRUE(a.x >= ra.left && a.x < ra.right && a.y >= ra.top && a.y < ra.bottom) << a.x << "," << a.y;
    VFM(VFM_SetIrisShineIntensity)(h, 80);
    Frame g(before);
    EXPECT_EQ(VFM(VFM_IrisShine)(h, g.pub()), 0);
    if (code != 0x23) {
      EXPECT_TRUE(g.same(before)) << std::hex << code;  // YUYV only
    } else {
      // The shine lifts luma (a screen blend), keeps the chroma and stays in the irises.
      const auto shone = g.diff(before);
      EXPECT_GT(shone.size(), 4u);
      for (const Point& p : shone) {
        const uint32_t a = before.px(p.x, p.y), b = g.px(p.x, p.y);
        EXPECT_GT((b >> 16) & 0xFF, (a >> 16) & 0xFF) << p.x << "," << p.y;
        EXPECT_EQ(b & 0xFFFF, a & 0xFFFF) << p.x << "," << p.y;
        const bool inA = std::hypot(p.x - c[0].x, p.y - c[0].y) <= c[0].r + 1;
        const bool inB = std::hypot(p.x - c[1].x, p.y - c[1].y) <= c[1].r + 1;
        EXPECT_TRUE(inA || inB) << p.x << "," << p.y;
      }
    }
    VFM(VFM_UnInitialEngine)(h);
  }
}

VfmIrisMask IrisAt(const Rect& rc) {
  VfmIrisMask m{};
  m.rc = rc;
  return m;
}

TEST(VfmCatchLight, PairOfPositionsIsCorrectedFromTheNearerOne) {
  // Two 20 x 20 iris rectangles, centres (10, 10) and (50, 10): W = 20, W^2 = 400.
  const VfmIrisMask masks[2] = {IrisAt({0, 0, 20, 20}), IrisAt({40, 0, 60, 20})};
  struct Case {
    const char* what;
    Point a, b, wantA, wantB;
  } cases[] = {
      // 8 W^2 = 3200 < 64 x 64: both go to 6/16 across and half-way down.
      {"both far: defaults", {18, 10}, {50, 18}, {7, 10}, {47, 10}},
      // dmin 50: 64 x 50 is not above 3200. B is the farther (a tie picks B); 2 x 50
      // is below W^2, the rows differ by 4 (128 x 4 > 160), the columns by 2 (32 < 160).
      {"at the default bound: the row follows", {17, 11}, {55, 15}, {17, 11}, {55, 11}},
      // dB = 205: 2 x 205 > 400, B takes A's offset whole.
      {"far point takes the near offset", {11, 10}, {64, 13}, {11, 10}, {51, 10}},
      // dB = 121: the columns differ by 11 (16 x 11 = 176 > 160), the rows not at all.
      {"the column follows", {10, 10}, {61, 10}, {10, 10}, {50, 10}},
      {"A farther: A is corrected", {21, 10}, {50, 10}, {10, 10}, {50, 10}},
      // Offsets within 1 of each other (columns by 0, rows by 1: 128 < 160): kept.
      {"close pair kept", {12, 10}, {52, 11}, {12, 10}, {52, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Point pts[2] = {c.a, c.b};
    vfmFixCatchLightPos(masks, pts);
    EXPECT_EQ(c.wantA.x, pts[0].x);
    EXPECT_EQ(c.wantA.y, pts[0].y);
    EXPECT_EQ(c.wantB.x, pts[1].x);
    EXPECT_EQ(c.wantB.y, pts[1].y);
  }
  {
    // dB = 10^2 + 10^2 = 200: W^2 = 400 is not below 2 x 200, so B is corrected by
    // coordinate: the rows differ by 10 (1280 > 160) and follow, the columns by 9
    // (144, not above 160) stay.
    Point pts[2] = {{11, 10}, {60, 20}};
    vfmFixCatchLightPos(masks, pts);
    EXPECT_EQ(std::vector<int>({pts[0].x, pts[0].y, pts[1].x, pts[1].y}), std::vector<int>({11, 10, 60, 10}));
  }
  {
    // A wider eye A (24, centre (12, 10)) sets W = 24: dmin = 58 is not above
    // 8 x 576 / 64 = 72, so no defaults; B (dB = 64) takes A's row (128 x 3 > 192) and
    // column (16 x 15 > 192) offsets.
    const VfmIrisMask wideA[2] = {IrisAt({0, 0, 24, 20}), IrisAt({40, 0, 60, 20})};
    Point pts[2] = {{19, 13}, {42, 10}};
    vfmFixCatchLightPos(wideA, pts);
    EXPECT_EQ(std::vector<int>({pts[0].x, pts[0].y, pts[1].x, pts[1].y}), std::vector<int>({19, 13, 57, 13}));
  }
}

TEST(VfmCatchLight, SpotPixelCountOfAWindowClippedToTheRectangle) {
  // A 5 x 4 rectangle at (10, 20): rows of 8 bytes. Every pixel is 81 (counted)
  // except (1, 1) at 80 (not counted); the padding columns hold 255.
  const Rect rc = {10, 20, 15, 24};
  std::vector<uint8_t> mask(8 * 4, 255);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) mask[y * 8 + x] = 81;
  mask[1 * 8 + 1] = 80;
  struct Case {
    Point pos;
    int32_t w, h, want;
  } cases[] = {
      {{12, 22}, 3, 2, 5},   // columns 1..3, rows 1..2
      {{10, 20}, 4, 4, 3},   // columns 0..1, rows 0..1 (clipped at the corner)
      {{14, 23}, 5, 3, 6},   // columns 2..4, rows 2..3 (clipped at the far sides)
      {{12, 21}, 1, 1, 1},   // the single pixel (2, 1)
      {{11, 21}, 1, 1, 0},   // (1, 1) holds 80
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, vfmCountSpotPixels(mask.data(), &rc, c.pos, c.w, c.h)) << c.pos.x << "," << c.pos.y << " " << c.w << "x" << c.h;
  EXPECT_EQ(0, vfmCountSpotPixels(nullptr, &rc, {12, 22}, 3, 2));
}

// A start at the top edge of both irises: the window there is not full, so both spots
// slide down together until they lie inside the irises; they end well below the start.
TEST(VfmCatchLight, StartsAtTheIrisTopSlideDown) {
  PaintedFromStarts run;
  ASSERT_NO_FATAL_FAILURE(run.Paint([](const Rect& r, int) { return Point{(r.left + r.right) / 2, r.top + 1}; }));
  for (int i = 0; i < 2; ++i) {
    Point from;
    vfmPos_Mask2Img(&from, run.start[i].x, run.start[i].y, &run.eyes.engine()->eyeXform);
    const SpotSums s = PaintedSpot(run.f, run.before, run.eyes.c[i]);
    ASSERT_GT(s.n, 4) << i;
    EXPECT_GT(s.y / s.n, from.y + 2.0) << i;
  }
}

using vfmtest::Planar;

TEST(VfmCatchLight, RunsArePaintedOverFromThePixelsBesideThem) {
  {
    // Row run 2..4: the pixels between 1 and 5 blend them by distance.
    Planar im(8, 1);
    for (int32_t x = 0; x < 8; ++x) im.set(x, 0, 99, 99, 99);
    im.set(1, 0, 10, 200, 7);
    im.set(5, 0, 50, 100, 8);
    vfmInterpolateRowRun(&im.img, 0, 2, 4);
    const int want[3][8] = {{99, 10, 20, 30, 40, 50, 99, 99},
                            {99, 200, 175, 150, 125, 100, 99, 99},
                            {99, 7, 7, 7, 7, 8, 99, 99}};  // (8 x 1 + 7 x 3) / 4 = 7 ...
    for (int i = 0; i < 3; ++i)
      for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(want[i][x], im.at(i, x, 0)) << "row, channel " << i << " at " << x;
  }
  {
    // A run over the whole row ends at the first and last pixels, which stay.
    Planar im(5, 1);
    for (int32_t x = 0; x < 5; ++x) im.set(x, 0, 99, 99, 99);
    im.set(0, 0, 0, 0, 0);
    im.set(4, 0, 40, 80, 120);
    vfmInterpolateRowRun(&im.img, 0, 0, 4);
    const int want[5] = {0, 10, 20, 30, 40};
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(want[x], im.at(0, x, 0)) << "whole row at " << x;
    EXPECT_EQ(60, im.at(2, 2, 0));
    // One pixel wide: nothing between.
    Planar one(1, 1);
    one.set(0, 0, 5, 6, 7);
    vfmInterpolateRowRun(&one.img, 0, 0, 0);
    EXPECT_EQ(5, one.at(0, 0, 0));
  }
  {
    // Column run 1..2 in a column of 4: interpolated between rows 0 and 3, then
    // averaged with the pixel there, rounding up.
    Planar im(2, 4);
    im.set(1, 0, 0, 30, 255);
    im.set(1, 1, 101, 0, 0);
    im.set(1, 2, 100, 0, 0);
    im.set(1, 3, 90, 60, 0);
    im.set(0, 1, 77, 77, 77);
    vfmInterpolateColumnRun(&im.img, 1, 1, 2);
    // Row 1: t = (90 + 0 x 2) / 3 = 30, (30 + 101 + 1) / 2 = 66; row 2: t = 60, (60 + 100 + 1) / 2 = 80.
    EXPECT_EQ(66, im.at(0, 1, 1));
    EXPECT_EQ(80, im.at(0, 1, 2));
    // Second channel: t = (60 + 60) / 3 = 40 and (120 + 30) / 3 = 50, halved with 0.
    EXPECT_EQ(20, im.at(1, 1, 1));
    EXPECT_EQ(25, im.at(1, 1, 2));
    // Third: t = 170 and 85, halved with 0 rounding up.
    EXPECT_EQ(85, im.at(2, 1, 1));
    EXPECT_EQ(43, im.at(2, 1, 2));
    EXPECT_EQ(0, im.at(0, 1, 0));
    EXPECT_EQ(90, im.at(0, 1, 3));
    EXPECT_EQ(77, im.at(0, 0, 1));
  }
}

// The brightest iris point: square rings about the iris centre, rows no lower than a
// quarter radius under it, mask values above 79, the first luma above the best (from
// 120) wins; (0, 0) when nothing is brighter than 120.
TEST(VfmCatchLight, BrightestIrisPointScansRingsFromTheCentre) {
  const VfmEyeTransform unit{0, 65536, 65536, 65536};
  // Iris rectangle (10, 20)-(20, 30): centre (15, 25), radius 5, a quarter radius of 1.
  struct Spot {
    int32_t x, y, luma;
  };
  struct Case {
    const char* what;
    std::vector<Spot> spots;
    int maskValue;
    Point want;
  } cases[] = {
      {"nothing above 120", {{17, 24, 120}}, 255, {0, 0}},
      {"one bright pixel", {{17, 24, 121}}, 255, {17, 24}},
      {"the inner ring first on a tie", {{13, 25, 200}, {16, 25, 200}}, 255, {16, 25}},
      {"a brighter outer ring wins", {{13, 25, 210}, {16, 25, 200}}, 255, {13, 25}},
      {"within a quarter radius below", {{15, 26, 200}}, 255, {15, 26}},
      {"farther below is not searched", {{15, 27, 200}}, 255, {0, 0}},
      {"the top of the outer ring", {{19, 21, 200}}, 255, {19, 21}},
      {"the top edge of the outer ring off its corners", {{16, 21, 200}}, 255, {16, 21}},
      {"outside the rings", {{20, 25, 200}}, 255, {0, 0}},
      {"mask value 80 counts", {{17, 24, 200}}, 80, {17, 24}},
      {"mask value 79 does not", {{17, 24, 200}}, 79, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Planar im(40, 40);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 40; ++x) im.set(x, y, 100, 128, 128);
    for (const Spot& s : c.spots) im.set(s.x, s.y, s.luma, 128, 128);
    std::vector<uint8_t> mask(12 * 10, static_cast<uint8_t>(c.maskValue));
    VfmIrisMask m{};
    m.pData = mask.data();
    m.rc = {10, 20, 20, 30};
    const Point p = vfmBrightestIrisPoint(&im.img, &m, &unit);
    EXPECT_EQ(c.want.x, p.x);
    EXPECT_EQ(c.want.y, p.y);
  }
  // A rectangle three rows high has radius 1: only its centre is looked at.
  Planar im(40, 40);
  im.set(15, 21, 200, 128, 128);
  im.set(16, 21, 250, 128, 128);
  std::vector<uint8_t> mask(12 * 3, 255);
  VfmIrisMask thin{};
  thin.pData = mask.data();
  thin.rc = {10, 20, 20, 23};
  Point p = vfmBrightestIrisPoint(&im.img, &thin, &unit);
  EXPECT_EQ(p.x, 15);
  EXPECT_EQ(p.y, 21);
  thin.rc = {10, 20, 20, 21};  // one row: radius 0
  p = vfmBrightestIrisPoint(&im.img, &thin, &unit);
  EXPECT_EQ(p.x + p.y, 0);
  thin.rc = {10, 20, 20, 23};
  thin.pData = nullptr;
  p = vfmBrightestIrisPoint(&im.img, &thin, &unit);
  EXPECT_EQ(p.x + p.y, 0);
}

// Positions set by the caller are where the spot starts: one inside the iris, off its
// middle, keeps the spot there (its window is full), it does not go to the middle.
TEST(VfmCatchLight, SetPositionsPlaceTheSpot) {
  PaintedFromStarts run;
  ASSERT_NO_FATAL_FAILURE(run.Paint([](const Rect& r, int i) {
    return Point{(r.left + r.right) / 2 + (r.right - r.left) / 4 * (i == 0 ? 1 : -1), (r.top + r.bottom) / 2};
  }));
  const MakeupEngine* const e = run.eyes.engine();
  const Point* const start = run.start;
  const VfmIrisMask* const m = run.m;
  for (int i = 0; i < 2; ++i) {
    Point want, mid;
    vfmPos_Mask2Img(&want, start[i].x, start[i].y, &e->eyeXform);
    vfmPos_Mask2Img(&mid, (m[i].rc.left + m[i].rc.right) / 2, (m[i].rc.top + m[i].rc.bottom) / 2, &e->eyeXform);
    ASSERT_GT(std::abs(want.x - mid.x), 3) << i;
    const SpotSums s = PaintedSpot(run.f, run.before, run.eyes.c[i]);
    ASSERT_GT(s.n, 4) << i;
    EXPECT_LE(std::abs(s.x / s.n - want.x), 2.0) << i;
    EXPECT_LE(std::abs(s.y / s.n - want.y), 2.0) << i;
  }
}

}  // namespace

namespace {

// A natural highlight in the iris of eye A: a bright streak one row high through the
// iris centre, or (large) a bright block over most of the iris. The streak covers far
// less than 1/32 of the iris rectangle and reaches well beyond a 4-pixel spot: its ends
// are painted over from the dark iris beside them. The block is left as it is.
TEST(VfmCatchLight, SmallNaturalHighlightIsPaintedOverALargeOneKept) {
  const vfmtest::FrontalFace face39;
  const SquareSpot spot(6, 10);
  const ModelImage& model = spot.model;
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "large" : "small");
    EyesEngine eyes;
    void* const h = eyes.h;
    const VfmIrisCircle* const c = eyes.c;
    Frame clean(face39.bgr, 0x23);
    ASSERT_NO_FATAL_FAILURE(eyes.Open(clean, face39));
    ASSERT_GE(c[0].r, 8);
    ASSERT_EQ(VFM(VFM_SetLightShape)(h, &model), 0);
    Frame f(clean);
    const uint32_t bright = (230u << 16) | (128u << 8) | 128u;
    const int half = c[0].r * 2 / 3;
    for (int dx = -half; dx <= half; ++dx) {
      if (large) {
        for (int dy = -half; dy <= half; ++dy)
          if (dx * dx + dy * dy <= half * half) vfmImgSetPixel(f.mut(), c[0].x + dx, c[0].y + dy, bright);
      } else {
        vfmImgSetPixel(f.mut(), c[0].x + dx, c[0].y, bright);
      }
    }
    ASSERT_EQ(VFM(VFM_CatchLight)(h, f.pub()), 0);
    // The streak's pixels more than 4 columns from the centre lie outside the spot.
    int far = 0, dark = 0;
    for (int dx = -half; dx <= half; ++dx) {
      if (std::abs(dx) <= 4) continue;
      const int y = static_cast<int>((f.px(c[0].x + dx, c[0].y) >> 16) & 0xFF);
      ++far;
      dark += y < 110;
      if (large) {
        EXPECT_EQ(230, y) << dx;
      }
    }
    ASSERT_GT(far, 2);
    if (!large) {
      EXPECT_EQ(far, dark);
    }
  }
}

}  // namespace

namespace {

// The shine of one luma Y under mask value m with the stretch threshold T and the
// strength (intensity x 256 / 100): a screen blend of Y with its stretched self, mixed
// by m, then by the strength.
int ShineOf(int Y, int m, int T, int strength) {
  const int f = std::min(256 * Y / T, 255);
  const int s = 255 - (255 - Y) * (255 - f) / 255;
  const int mixed = (m * s + Y * (255 - m)) / 255;
  return std::clamp((strength * mixed + Y * (256 - strength)) >> 8, 0, 255);
}

// Two synthetic irises on the YUYV frontal face: each disc (radius r + 1) painted an even
// dark luma, with a small bright square at its centre, and its part left of half the
// radius brighter still, as eye white reaching into the circle: that part touches the
// bright outside of the circle from the box's corner, so it is cut away and not shone. The mask keeps the bright square
// (the dark iris falls under the threshold), smoothed by a 3 x 3 box; the square holds
// so nearly all of the kept pixels that the stretch threshold is 256, so each pixel whose
// whole 3 x 3 window lies in the square and in a flat part of the eye mask gets the
// shine of its luma under the box mean of that window. Pixels two or more away from the
// square and everything outside the discs keep their luma; no chroma moves.
TEST(VfmCatchLight, IrisShineStretchesTheBrightCentreByItsRule) {
  const vfmtest::FrontalFace face39;
  constexpr int kDark = 60, kBright = 200, kWhite = 230;
  for (int intensity : {100, 50}) {
    SCOPED_TRACE(intensity);
    EyesEngine eyes;
    Frame f(face39.bgr, 0x23);
    ASSERT_NO_FATAL_FAILURE(eyes.Open(f, face39));
    MakeupEngine* const e = eyes.engine();
    ASSERT_EQ(VFM(VFM_SetIrisShineIntensity)(eyes.h, intensity), 0);
    // A first run builds the eye masks.
    {
      Frame scratch(f);
      ASSERT_EQ(VFM(VFM_IrisShine)(eyes.h, scratch.pub()), 0);
    }
    InteriorImg* img = f.mut();
    auto lumaRef = [&](int x, int y) -> uint8_t& {
      return img->ppu8Plane[0][static_cast<intptr_t>(y) * img->pi32Pitch[0] + 2 * x];
    };
    auto eyeMaskAt = [&](int i, int x, int y) {
      const AreaMask& m = e->eyeMask[i];
      if (x < m.rcMask.left || y < m.rcMask.top || x >= m.rcMask.right || y >= m.rcMask.bottom) return 0;
      return static_cast<int>(m.pData[static_cast<intptr_t>(y - m.rcMask.top) * m.lPitch + (x - m.rcMask.left)]);
    };
    const VfmIrisCircle c[2] = {e->pIrisCircles[0], e->pIrisCircles[1]};
    int half[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      ASSERT_NE(e->eyeMask[i].pData, nullptr) << i;
      ASSERT_GE(c[i].r, 6) << i;
      ASSERT_LT(c[i].r, 32) << i;  // smoothing window 3
      // n: the disc's pixels the eye mask covers. The square's share of the kept
      // pixels must lie in (1/32, 1/16] of n for the dark iris to be cut at its level.
      int n = 0;
      for (int y = c[i].y - c[i].r; y <= c[i].y + c[i].r; ++y)
        for (int x = c[i].x - c[i].r; x <= c[i].x + c[i].r; ++x)
          n += (x - c[i].x) * (x - c[i].x) + (y - c[i].y) * (y - c[i].y) <= c[i].r * c[i].r && eyeMaskAt(i, x, y) != 0;
      int side = 1;
      while (16 * (side + 1) * (side + 1) <= n) ++side;
      ASSERT_GT(32 * side * side, n) << i;
      ASSERT_GE(side, 3) << i;
      half[i] = side;
      for (int y = c[i].y - c[i].r - 1; y <= c[i].y + c[i].r + 1; ++y)
        for (int x = c[i].x - c[i].r - 1; x <= c[i].x + c[i].r + 1; ++x)
          if ((x - c[i].x) * (x - c[i].x) + (y - c[i].y) * (y - c[i].y) <= (c[i].r + 1) * (c[i].r + 1))
            lumaRef(x, y) = x <= c[i].x - c[i].r / 2 ? kWhite : kDark;
      for (int y = c[i].y - side / 2; y < c[i].y - side / 2 + side; ++y)
        for (int x = c[i].x - side / 2; x < c[i].x - side / 2 + side; ++x) lumaRef(x, y) = kBright;
    }
    Frame before(f);
    ASSERT_EQ(VFM(VFM_IrisShine)(eyes.h, f.pub()), 0);
    const int strength = intensity * 256 / 100;
    int checked = 0;
    for (int y = 0; y < img->i32Height; ++y)
      for (int x = 0; x < img->i32Width; ++x) {
        const uint32_t a = before.px(x, y), b = f.px(x, y);
        ASSERT_EQ(a & 0xFFFF, b & 0xFFFF) << x << "," << y;
        int inside = -1;
        for (int i = 0; i < 2; ++i)
          if (std::hypot(x - c[i].x, y - c[i].y) <= c[i].r + 1) inside = i;
        if (inside < 0) {
          ASSERT_EQ(a, b) << x << "," << y;
          continue;
        }
        const int i = inside, x0 = c[i].x - half[i] / 2, y0 = c[i].y - half[i] / 2;
        const int dx = std::max({x0 - x, x - (x0 + half[i] - 1), 0}), dy = std::max({y0 - y, y - (y0 + half[i] - 1), 0});
        if (std::max(dx, dy) >= 2) {
          EXPECT_EQ(a, b) << "away from the bright square " << x << "," << y;
          continue;
        }
        if (x <= x0 || x >= x0 + half[i] - 1 || y <= y0 || y >= y0 + half[i] - 1) continue;
        int sum = 0;
        for (int v = -1; v <= 1; ++v)
          for (int u = -1; u <= 1; ++u) sum += eyeMaskAt(i, x + u, y + v);
        const int m = static_cast<int>((static_cast<int64_t>(sum) * (0x800000 / 9)) >> 23);
        EXPECT_EQ(ShineOf(kBright, m, 256, strength), static_cast<int>((b >> 16) & 0xFF)) << x << "," << y << " m " << m;
        ++checked;
      }
    EXPECT_GE(checked, 2);
  }
}

}  // namespace
