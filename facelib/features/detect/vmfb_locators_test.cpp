// First stage and the nose, mouth, eye-corner, eyebrow and lip locators on grey
// crops.
#include <float.h>
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ecl_eye_centre.h"
#include "fot_alloc_fixture.h"
#include "synth_face_renderer.h"
#include "vf_imgproc.h"
#include "vmfb_locate.h"
#include "vmfb_test_support.h"

namespace {

struct Crop {
  std::vector<uint8_t> bytes;
  VfImage img{};
  Crop(int32_t w, int32_t h, uint8_t fill) : bytes(size_t((w + 3) & ~3) * h, fill) {
    img = {VF_IMAGE_TAG, w, h, 8, 1, (w + 3) & ~3, bytes.data()};
  }
};

// The never-firing nose and mouth cascades: the exact values below are those of the
// locator's fall-backs.
const VmfbFeatureModels kModels = {nullptr, nullptr, vmfbtest::NeverFiringNose(), vmfbtest::NeverFiringMouth()};

TEST(FirstStage, CropPointsMapBackByOrientation) {
  const int32_t R[4] = {100, 50, 300, 250};
  struct Case {
    int32_t code, x, y;
    float s;
    int32_t ex, ey;
  };
  const Case cases[] = {
      {4, 0, 0, 1.0f, 300, 250},   {1, 10, 0, 2.0f, 120, 50},  {1, 0, 0, 1.0f, 100, 50},
      {2, 10, 20, 1.0f, 120, 240}, {3, 10, 20, 1.0f, 280, 60}, {1, 900, -60, 1.0f, 639, 0},
      // Clamped into the image on every side: -200 and 550 past the edges, 640 and 480
      // one past the last column and row.
      {1, -300, 0, 1.0f, 0, 50},   {1, 0, 500, 1.0f, 100, 479}, {1, 540, 430, 1.0f, 639, 479},
      {1, 539, 429, 1.0f, 639, 479},
      // Rounding by the scale in 1/1024 steps: 511/1024 of 1 is below one half.
      {1, 1, 1, 511.0f / 1024.0f, 100, 50}, {1, 1, 1, 512.0f / 1024.0f, 101, 51},
  };
  for (const Case& c : cases) {
    const VmfbPoint p = vmfb_CropPointToImage({c.x, c.y}, c.s, R, c.code, 640, 480);
    EXPECT_EQ(p.x, c.ex) << c.code << " " << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.ey) << c.code << " " << c.x << "," << c.y;
  }
}

struct Calls {
  std::vector<int32_t> values, seconds;
  int32_t answer = 0;
  static int32_t Cb(int32_t v, int32_t second, void* d) {
    Calls* c = static_cast<Calls*>(d);
    c->values.push_back(v);
    c->seconds.push_back(second);
    return c->answer;
  }
};

TEST(FirstStage, ProgressAndCancellation) {
  const auto shape = synthface::FrontalShape(160, 140, 120);
  synthface::RenderOptions o;
  o.format = synthface::kGrey;
  o.width = 320;
  o.height = 280;
  synthface::Frame f = synthface::Render(shape, o);
  const vmfbtest::Box b = vmfbtest::FaceBox(shape);
  const int32_t R[4] = {b.l, b.t, b.r, b.b};
  VmfbFeaturePoints pts{};
  Calls go;
  EXPECT_EQ(vmfb_FeatureFirstStage(nullptr, &kModels, f.plane0(), 320, 280, 8, f.pitch0(), 0x701, R, 1,
                                   &pts, Calls::Cb, &go, 100),
            0);
  EXPECT_EQ(go.values, (std::vector<int32_t>{50, 75, 100}));
  EXPECT_LT(pts.pt[0].x, pts.pt[7].x);
  // A callback that never lets go is asked once more, then the stage ends with 6.
  Calls stop;
  stop.answer = 1;
  VmfbFeaturePoints untouched{};
  EXPECT_EQ(vmfb_FeatureFirstStage(nullptr, &kModels, f.plane0(), 320, 280, 8, f.pitch0(), 0x701, R, 1,
                                   &untouched, Calls::Cb, &stop, 85),
            6);
  EXPECT_EQ(stop.values, (std::vector<int32_t>{42, 85}));
  EXPECT_EQ(untouched.pt[0].x, 0);
  EXPECT_EQ(go.seconds, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(stop.seconds, (std::vector<int32_t>{0, 0}));
}

// The eye centres are the centres of the eye-centre engine's two rectangles for the
// face (0, 0, w - 1, min(w, h) - 1) of the crop, the one further left first.
TEST(FirstStage, EyeCentresAreTheEngineRectangleCentres) {
  const auto shape = synthface::FrontalShape(100, 110, 150);
  synthface::RenderOptions o;
  o.format = synthface::kGrey;
  o.width = 200;
  o.height = 230;
  synthface::Frame f = synthface::Render(shape, o);
  VfImage crop = {VF_IMAGE_TAG, 200, 230, 8, 1, f.pitch0(), f.plane0()};
  VmfbFeaturePoints pts{};
  ASSERT_EQ(vmfb_LocateEyeCentres(nullptr, &crop, &pts), 0);

  EyeCenterEngine* e = nullptr;
  ASSERT_EQ(VS_TWISTKIT_InitialEngine(nullptr, &e), 0);
  VSVL_OFFSCREEN grey = {};
  grey.u32PixelFormat = 0x701;
  grey.i32Width = 200;
  grey.i32Height = 230;
  grey.ppu8Plane[0] = f.plane0();
  grey.pi32Pitch[0] = f.pitch0();
  const int32_t face[4] = {0, 0, 199, 199}, upright = 1;
  const EyeCenterFaces faces = {face, &upright, 1};
  EyeCenterResult res = {};
  ASSERT_EQ(VS_TWISTKIT_EyeCenterLocation(e, &grey, &faces, &res), 0);
  VmfbPoint c[2];
  for (int k = 0; k < 2; ++k) {
    const int32_t* r = res.results[0].eye[k];
    c[k] = {r[0] + r[2] / 2, r[1] + r[3] / 2};
  }
  VS_TWISTKIT_UnInitialEngine(e);
  const int first = c[1].x < c[0].x ? 1 : 0;
  EXPECT_EQ(pts.pt[0].x, c[first].x);
  EXPECT_EQ(pts.pt[0].y, c[first].y);
  EXPECT_EQ(pts.pt[7].x, c[1 - first].x);
  EXPECT_EQ(pts.pt[7].y, c[1 - first].y);
  EXPECT_LT(pts.pt[0].x, pts.pt[7].x);
}

// The nose and mouth search regions from the two eye centres: eye distance
// D = trunc(|P7 - P0|), midpoint (mx, my) by integer halves, and round(v) = v + 0.5
// truncated. The nose box lies on the perpendicular below the midpoint, 0.2 D to
// 1.1 D along it and 0.5 D across each way, cut to the crop, resized to 36 pixels
// wide; the mouth box spans 3/20 to 17/20 of the width from my + D / 2 (Hc / 2 once
// that reaches 75 % of the height) down to the lower of 1.8 D below the eyes and the
// reference-width rule, cut to the crop, resized to 54 pixels wide.
TEST(NoseMouth, SearchRegionsFromTheEyeCentres) {
  auto rnd = [](double v) { return int32_t(std::trunc(v + 0.5)); };
  struct Case {
    int32_t x0, y0, x7, y7, Wc, Hc, d;
  };
  const Case cases[] = {
      {30, 40, 70, 40, 100, 120, 20},   // level eyes
      {30, 70, 70, 70, 100, 120, 20},   // mouth top exactly at 75 %: moved to Hc / 2
      {30, 69, 70, 69, 100, 120, 20},   // one row above it: kept
      {40, 30, 60, 30, 100, 120, 20},   // close eyes: the bottom from the reference width
      {40, 30, 60, 30, 100, 120, 40},   // a reference width below the crop's
      {30, 40, 70, 52, 100, 140, 40},   // right eye lower
      {30, 52, 70, 40, 100, 140, 40},   // right eye higher
      {5, 10, 95, 10, 100, 60, 40},     // wide eyes: both boxes cut to the crop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x7 << "," << c.y7 << " crop " << c.Wc << "x"
                                    << c.Hc << " d " << c.d);
    VmfbFeaturePoints p = {};
    p.pt[0] = {c.x0, c.y0};
    p.pt[7] = {c.x7, c.y7};
    const int32_t dx = c.x7 - c.x0, dy = c.y7 - c.y0;
    const double D = int32_t(std::sqrt(double(dx) * dx + double(dy) * dy));
    const int32_t mx = (c.x0 + c.x7) / 2, my = (c.y0 + c.y7) / 2;

    const double th = dy == 0 ? M_PI / 2 : std::atan(std::abs(double(dx)) / std::abs(double(dy)));
    const double cs = std::cos(th), sn = std::sin(th);
    const int32_t xa = rnd(dy < 0 ? mx + 0.2 * cs * D : mx - 0.2 * cs * D);
    const int32_t xb = rnd(dy < 0 ? mx + 1.1 * cs * D : mx - 1.1 * cs * D);
    const int32_t ya = rnd(my + 0.2 * sn * D), yb = rnd(my + 1.1 * sn * D);
    int32_t nose[4] = {rnd(std::min(xa, xb) - 0.5 * sn * D), rnd(ya - 0.5 * cs * D),
                       rnd(std::max(xa, xb) + 0.5 * sn * D), rnd(yb + 0.5 * cs * D)};
    nose[0] = std::max(nose[0], 0);
    nose[1] = std::max(nose[1], 0);
    nose[2] = std::min(nose[2], c.Wc - 1);
    nose[3] = std::min(nose[3], c.Hc - 1);
    int32_t got[4] = {-1, -1, -1, -1};
    double k = 0;
    vmfb_NoseRegion(&p, c.Wc, c.Hc, got, &k);
    EXPECT_EQ(std::vector<int32_t>(got, got + 4), std::vector<int32_t>(nose, nose + 4)) << "nose";
    EXPECT_DOUBLE_EQ(k, (nose[2] - nose[0] + 1) / 36.0);

    const int32_t Wr = c.Hc - c.d;
    int32_t mouth[4] = {3 * c.Wc / 20, my + int32_t(D) / 2, 17 * c.Wc / 20, 0};
    if (mouth[1] >= 75 * c.Hc / 100) mouth[1] = c.Hc / 2;
    const int32_t ref = rnd(0.806 * Wr) + rnd(0.875 * (rnd(0.3 * c.Wc) / 2)) + rnd(0.1 * Wr);
    mouth[3] = std::min(std::max(18 * int32_t(D) / 10 + my, ref), c.Hc - 1);
    vmfb_MouthRegion(&p, c.Wc, c.Hc, c.d, got, &k);
    EXPECT_EQ(std::vector<int32_t>(got, got + 4), std::vector<int32_t>(mouth, mouth + 4)) << "mouth";
    EXPECT_DOUBLE_EQ(k, (mouth[2] - mouth[0] + 1) / 54.0);
  }
}

TEST(NoseMouth, ValidMouthTable) {
  Crop c(200, 240, 100);
  VmfbFeaturePoints p{};
  p.pt[15] = {100, 120};
  p.pt[16] = {90, 120};
  p.pt[17] = {109, 120};  // n = 20, a = 34: expected box 87..113 x 126..143
  struct Case {
    int32_t box[4];
    int32_t nose;
    int32_t valid;
  };
  const Case cases[] = {
      {{87, 126, 113, 143}, 1, 1},
      {{0, 0, 1, 1}, 0, 1},                   // no nose: any box
      {{0, 0, 1, 1}, -1, 1},
      {{100, 126, 113, 143}, 1, 1},           // half the width: 14 / 27 of the area
      {{105, 126, 140, 143}, 1, 0},           // a third
      {{120, 150, 140, 170}, 1, 0},           // disjoint below and to the right
      {{10, 10, 40, 40}, 1, 0},               // disjoint above and to the left
      // The 40 % line (area 27 x 18 = 486, 194.4 needed): 11 of the 27 columns at
      // either end hold 198, 10 of them 180; 8 of the 18 rows 216, 7 of them 189.
      {{87, 126, 97, 143}, 1, 1},
      {{87, 126, 96, 143}, 1, 0},
      {{103, 126, 113, 143}, 1, 1},
      {{104, 126, 113, 143}, 1, 0},
      {{87, 126, 113, 133}, 1, 1},
      {{87, 126, 113, 132}, 1, 0},
      {{87, 136, 113, 143}, 1, 1},
      {{87, 137, 113, 143}, 1, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(isValidMouth(k.box, k.nose, &p, &c.img), k.valid) << k.box[0];
}

TEST(NoseMouth, DarkLineMapAndBrightestTenth) {
  Crop src(40, 20, 200), dst(40, 20, 0), bin(40, 20, 0);
  for (int32_t x = 0; x < 40; ++x) src.bytes[size_t(10) * src.img.widthStep + x] = 40;
  vmfb_DarkLineMap(&src.img, &dst.img, nullptr, 3);
  int32_t best_row = -1, best = -1;
  for (int32_t y = 0; y < 20; ++y)
    if (dst.bytes[size_t(y) * dst.img.widthStep + 20] > best) {
      best = dst.bytes[size_t(y) * dst.img.widthStep + 20];
      best_row = y;
    }
  EXPECT_EQ(best_row, 10);
  EXPECT_GT(best, 200);
  // Rows outside the band (above b, below H - b - 1) and the two columns at either
  // side have no response: written as 0 over whatever the destination held.
  Crop line(40, 20, 200), held(40, 20, 99);
  for (int32_t x = 0; x < 40; ++x) line.bytes[size_t(10) * line.img.widthStep + x] = 40;
  vmfb_DarkLineMap(&line.img, &held.img, nullptr, 3);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x)
      if (y < 3 || y > 16 || x < 2 || x > 37) {
        EXPECT_EQ(held.bytes[size_t(y) * held.img.widthStep + x], 0) << x << "," << y;
      } else {
        EXPECT_NE(held.bytes[size_t(y) * held.img.widthStep + x], 99) << x << "," << y;
      }
  // Without memory for the response or the integral image nothing is written and
  // nothing is left allocated.
  for (int64_t k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    Crop out(40, 20, 99);
    const int64_t live = fottest::LiveBlocks();
    fottest::FailAllocation(k);
    vmfb_DarkLineMap(&line.img, &out.img, nullptr, 3);
    fottest::FailAllocation(0);
    EXPECT_EQ(fottest::LiveBlocks(), live);
    EXPECT_EQ(out.bytes, std::vector<uint8_t>(out.bytes.size(), 99));
  }
  // Too few rows for the band: the middle half is marked.
  Crop small(8, 4, 0), sd(8, 4, 7);
  vmfb_DarkLineMap(&small.img, &sd.img, nullptr, 3);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(sd.bytes[size_t(y) * sd.img.widthStep + x], (y >= 1 && y < 3 && x >= 2 && x < 6) ? 255 : 0);
  // A ramp keeps its brightest tenth.
  Crop ramp(10, 10, 0), out(10, 10, 0);
  for (int32_t i = 0; i < 100; ++i) ramp.bytes[size_t(i / 10) * ramp.img.widthStep + i % 10] = uint8_t(i);
  vmfb_BinarizeBrightest(&ramp.img, &out.img, nullptr);
  int32_t marked = 0;
  for (int32_t i = 0; i < 100; ++i) {
    const uint8_t v = out.bytes[size_t(i / 10) * out.img.widthStep + i % 10];
    marked += v == 255;
    EXPECT_EQ(v, i >= 90 ? 255 : 0) << i;
  }
  EXPECT_EQ(marked, 10);
}

TEST(NoseMouth, WithoutHitsTheFallBacksPlaceNoseAndLips) {
  // Noise everywhere: every window fails the first stage of the never-firing nose
  // and mouth cascades, so both searches find nothing (no flat window for the
  // best-stage fallback either) and the nose takes its place below the eyes.
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    Crop c(200, 240, 0);
    std::mt19937 rng(seed);
    for (auto& b : c.bytes) b = uint8_t(rng());
    VmfbFeaturePoints p{};
    p.pt[0] = {60, 70};
    p.pt[7] = {140, 70};
    EXPECT_EQ(vmfb_LocateNoseMouth(nullptr, &kModels, &c.img, nullptr, &p, 40, nullptr, nullptr, 100), 0);
    EXPECT_EQ(p.pt[15].x, 100);
    EXPECT_EQ(p.pt[15].y, 70 + 64);
    EXPECT_EQ(p.pt[16].x, 92);
    EXPECT_EQ(p.pt[17].x, 108);
    EXPECT_EQ(p.pt[16].y, p.pt[15].y);
    EXPECT_EQ(p.pt[17].y, p.pt[15].y);
  }

  // A flat crop has no lip line: the corners keep their guesses, level and on both
  // sides of the mouth centre.
  Crop flat(200, 240, 128);
  VmfbFeaturePoints q{};
  q.pt[0] = {60, 70};
  q.pt[7] = {140, 70};
  EXPECT_EQ(vmfb_LocateNoseMouth(nullptr, &kModels, &flat.img, nullptr, &q, 40, nullptr, nullptr, 100), 0);
  EXPECT_EQ(q.pt[8].y, q.pt[10].y);
  EXPECT_LT(q.pt[8].x, q.pt[18].x);
  EXPECT_GT(q.pt[10].x, q.pt[18].x);

  // Cancelled before any work.
  Calls stop;
  stop.answer = 1;
  VmfbFeaturePoints r{};
  EXPECT_EQ(vmfb_LocateNoseMouth(nullptr, &kModels, &flat.img, nullptr, &r, 40, Calls::Cb, &stop, 100), 6);
  EXPECT_EQ(stop.values, (std::vector<int32_t>{75}));
  EXPECT_EQ(r.pt[15].y, 0);
}

// The lip passes on a crop that is noise down to row 123 (no nose window finds a
// stage to pass; the corner box below starts at row 124, so no noise reaches its
// map) and flat below with one dark lip line (rows 145 and 146), with level
// eyes (60, 70) and (140, 70): the nose falls back to (100, 134)
// with wings 92 and 108, so the lip box is 89..111 x 139..153 and the mouth centre
// lands on the line in the middle of that box. The corner box is then 56..142 x
// 124..173 (V = 72, k2 = 2.5, a 34 x 20 map) and the corner guesses are x 73 and 129,
// y 158 (map column 6 and 29, row 13). A corner is found by seeking the line from its
// guess and tracing it outward:
// a line running out of the box ends on the map's last responding column (2 or 31,
// x 61 or 133), a line ending inside the box at its end; with no line near a guess
// the corner keeps its guess. The seek takes the first mark in its order (columns
// gx, gx + 1, gx - 1, ...), not the longest line: a dash at x 60..63 on row 139 marks
// map columns up to 5, met one column left of the left guess, long before the line
// at column 12, and the left corner is traced from the dash to the map's border.
TEST(NoseMouth, LipLineGivesTheMouthCentreAndCorners) {
  // A map column x responds to the line when any of columns x - 2 .. x + 1 holds it,
  // so an end found on the map lies up to one map column (2.5 pixels) before a left
  // end and two after a right end, plus the map's own rounding; rows within one map
  // row of the line, thickened by the erosion.
  struct Case {
    int32_t from, to;  // columns of the dark line
    int32_t x8, x10;   // where the corners end on the map's columns
    bool dash;         // a dash at x 60..63 on row 139 besides the line
    int32_t y8;        // the left corner's row: the line's 145.5, or the dash's 139
  };
  const Case cases[] = {
      {40, 160, 61, 133, false, 146},  // through the whole box: traced out to the border columns
      {40, 118, 61, 118, false, 146},  // ends left of the right guess: sought inward, then traced
      {80, 160, 80, 133, false, 146},  // ends right of the left guess
      {88, 112, 88, 112, false, 146},  // short: both corners sought inward
      {88, 112, 61, 112, true, 139},   // the dash is met first on the left
  };
  for (uint32_t seed = 1; seed <= 10; ++seed)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " line " << c.from << ".." << c.to
                                      << (c.dash ? " with the dash" : ""));
      Crop crop(200, 240, 128);
      std::mt19937 rng(seed);
      for (size_t i = 0; i < size_t(124) * crop.img.widthStep; ++i) crop.bytes[i] = uint8_t(rng());
      for (int32_t y = 145; y <= 146; ++y)
        for (int32_t x = c.from; x <= c.to; ++x) crop.bytes[size_t(y) * crop.img.widthStep + x] = 40;
      if (c.dash)
        for (int32_t x = 60; x <= 63; ++x) crop.bytes[size_t(139) * crop.img.widthStep + x] = 40;
      VmfbFeaturePoints p{};
      p.pt[0] = {60, 70};
      p.pt[7] = {140, 70};
      ASSERT_EQ(vmfb_LocateNoseMouth(nullptr, &kModels, &crop.img, nullptr, &p, 40, nullptr, nullptr, 100), 0);
      ASSERT_EQ(p.pt[15].x, 100);
      ASSERT_EQ(p.pt[15].y, 134);
      EXPECT_NEAR(p.pt[18].x, 100, 2);
      EXPECT_NEAR(p.pt[18].y, 145.5, 2);
      EXPECT_GE(p.pt[8].x, c.x8 - 4);
      EXPECT_LE(p.pt[8].x, c.x8 + 3);
      EXPECT_GE(p.pt[10].x, c.x10 - 3);
      EXPECT_LE(p.pt[10].x, c.x10 + 6);
      EXPECT_GE(p.pt[8].y, c.y8 - 4);
      EXPECT_LE(p.pt[8].y, c.y8 + 4);
      EXPECT_GE(p.pt[10].y, 142);
      EXPECT_LE(p.pt[10].y, 150);
    }
}

// Without a nose hit the wings lie a tenth of the eye distance either side of the
// eye midpoint; a wing past the crop's left or right edge stops on it.
TEST(NoseMouth, FallBackWingsStopAtTheCropEdges) {
  struct Case {
    int32_t x0, x7, x16, x17;
  };
  const Case cases[] = {{-30, 30, 0, 6}, {170, 230, 194, 199}, {-1000, 1200, 0, 199}};
  for (uint32_t seed = 1; seed <= 10; ++seed)
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", eyes " << k.x0 << ".." << k.x7);
    Crop c(200, 240, 0);
    std::mt19937 rng(seed);
    for (auto& b : c.bytes) b = uint8_t(rng());
    VmfbFeaturePoints p{};
    p.pt[0] = {k.x0, 70};
    p.pt[7] = {k.x7, 70};
    ASSERT_EQ(vmfb_LocateNoseMouth(nullptr, &kModels, &c.img, nullptr, &p, 40, nullptr, nullptr, 100), 0);
    EXPECT_EQ(p.pt[15].x, (k.x0 + k.x7) / 2);
    EXPECT_EQ(p.pt[16].x, k.x16);
    EXPECT_EQ(p.pt[17].x, k.x17);
  }
}

// A float image of the test's own.
struct FCrop {
  std::vector<float> px;
  VfImage img{};
  FCrop(int32_t w, int32_t h) : px(size_t(w) * h, 0.0f) {
    img = {VF_IMAGE_TAG, w, h, 32, 1, 4 * w, reinterpret_cast<uint8_t*>(px.data())};
  }
  float& At(int32_t x, int32_t y) { return px[size_t(y) * img.width + x]; }
};

uint8_t& Px(Crop& c, int32_t x, int32_t y) { return c.bytes[size_t(y) * c.img.widthStep + x]; }

int32_t ClampI(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

// Weighted centre of the responses above 0.2 of the box's range, from the box's corner.
void ModelPeak(FCrop& E, int32_t l, int32_t t, int32_t r, int32_t b, int32_t* out) {
  double m = FLT_MAX, M = -FLT_MAX;
  for (int32_t y = t; y <= b; ++y)
    for (int32_t x = l; x <= r; ++x) m = std::min(m, double(E.At(x, y))), M = std::max(M, double(E.At(x, y)));
  float range = float(M - m);
  if (range == 0) range = 1.0f;
  double sx = 0, sy = 0, sn = 0;
  for (int32_t y = t; y <= b; ++y)
    for (int32_t x = l; x <= r; ++x) {
      const double n = (E.At(x, y) - m) / range;
      if (n > 0.2) sx += x * n, sy += y * n, sn += n;
    }
  if (sn < 0.2) sn = 1.0;
  out[0] = int32_t(sx / sn - l);
  out[1] = int32_t(sy / sn - t);
}

// The corner search of one eye, step by step from the locator's rules: the window
// resized to 32 columns, log-normalised and stretched with 1 % clipped at each end;
// the dark blob grown from the centre (or the nearest dark ring pixel) over the
// pixels at or below the 30 % level and the corner pixels above the response median;
// the corners as weighted response peaks round the blob's two ends.
struct EyePair {
  VmfbPoint a, b;
};
EyePair ModelEye(const VfImage& crop, int32_t x0, int32_t y0, int32_t wn, int32_t hn, bool first) {
  const double sc = wn * 0.03125;
  const int32_t H = int32_t(hn / sc), size = 32 * H;
  Crop win(wn, hn, 0), img(32, H, 0);
  for (int32_t y = 0; y < hn; ++y)
    for (int32_t x = 0; x < wn; ++x) Px(win, x, y) = crop.imageData[size_t(y0 + y) * crop.widthStep + x0 + x];
  vfResize(nullptr, &win.img, &img.img, 0);
  int32_t lm = INT32_MAX, lM = INT32_MIN;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const int32_t v = int32_t(log(Px(img, x, y) + 1.0) * 1048576.0);
      lm = std::min(lm, v), lM = std::max(lM, v);
    }
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const int64_t v = int32_t(log(Px(img, x, y) + 1.0) * 1048576.0);
      Px(img, x, y) = uint8_t(ClampI(int32_t((v - lm) * 255 / (lM == lm ? 1 : int64_t(lM) - lm)), 0, 255));
    }
  auto histogram = [&](Crop& c, std::vector<int32_t>& h) {
    h.assign(256, 0);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < 32; ++x) ++h[Px(c, x, y)];
  };
  std::vector<int32_t> hist;
  histogram(img, hist);
  const int32_t n = int32_t(0.01 * 32 * H);
  int32_t lo = 255, hi = -1;
  for (int32_t l = 0, cum = 0; l < 256; ++l)
    if ((cum += hist[l]) > n) {
      lo = l;
      break;
    }
  for (int32_t l = 255, cum = 0; l >= 0; --l)
    if ((cum += hist[l]) > n) {
      hi = l - 1;
      break;
    }
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const int32_t l = Px(img, x, y);
      Px(img, x, y) = l <= lo ? 0 : l <= hi ? uint8_t(ClampI((l - lo) * 255 / (hi + 1 - lo), 0, 255)) : 255;
    }
  FCrop E(32, H);
  TWISTKIT_vfCornerMinEigenVal(nullptr, &img.img, &E.img, 3, 3);
  TWISTKIT_vfSmooth(nullptr, &E.img, &E.img, VF_SMOOTH_GAUSSIAN, 3, 3);
  double m = FLT_MAX, M = -FLT_MAX;
  for (const float v : E.px) m = std::min(m, double(v)), M = std::max(M, double(v));
  const double range = M == m ? 1.0 : M - m;
  Crop C(32, H, 0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < 32; ++x) Px(C, x, y) = uint8_t(ClampI(int32_t((E.At(x, y) - m) * 255 / range), 0, 255));
  auto reaching = [](const std::vector<int32_t>& h, int32_t target) {
    for (int32_t l = 0, cum = 0; l < 256; ++l)
      if ((cum += h[l]) >= target) return l;
    return 255;
  };
  histogram(C, hist);
  const int32_t median = reaching(hist, int32_t(0.5 * size));
  histogram(img, hist);
  const int32_t darkLevel = reaching(hist, int32_t(0.3 * size));
  auto dark = [&](int32_t x, int32_t y) { return Px(img, x, y) <= darkLevel || Px(C, x, y) > median; };

  int32_t cx = 15, cy = (H - 1) / 2;
  if (!dark(cx, cy)) {
    bool found = false;
    for (int32_t r = 1; r <= 32 + H && !found; ++r)
      for (int32_t y = cy - r; y <= cy + r && !found; ++y)
        for (int32_t x = cx - r; x <= cx + r && !found; ++x) {
          const bool ring = y == cy - r || y == cy + r || x == cx - r || x == cx + r;
          if (ring && x >= 0 && x < 32 && y >= 0 && y < H && dark(x, y)) cx = x, cy = y, found = true;
        }
  }
  // The blob: the seed, and the dark 8-neighbours of blob pixels off the border.
  std::vector<char> in(size_t(size), 0);
  in[size_t(cy) * 32 + cx] = 1;
  if (H >= 3) {
    std::vector<std::pair<int32_t, int32_t>> todo = {{cx, cy}};
    while (!todo.empty()) {
      const auto [x, y] = todo.back();
      todo.pop_back();
      if (x < 1 || x > 30 || y < 1 || y > H - 2) continue;
      for (int32_t v = -1; v <= 1; ++v)
        for (int32_t u = -1; u <= 1; ++u) {
          char& q = in[size_t(y + v) * 32 + x + u];
          if (!q && dark(x + u, y + v)) q = 1, todo.push_back({x + u, y + v});
        }
    }
  }
  auto column = [&](int32_t x) {
    for (int32_t y = 0; y < H; ++y)
      if (in[size_t(y) * 32 + x]) return true;
    return false;
  };
  int32_t el = cx, er = cx;
  for (int32_t x = 0; x < cx && el == cx; ++x)
    if (column(x)) el = x;
  for (int32_t x = 31; x > cx && er == cx; --x)
    if (column(x)) er = x;
  auto corner = [&](int32_t col, int32_t half) {
    const int32_t l = ClampI(col - half, 0, 31), r = ClampI(col + half, 0, 31);
    int32_t wp[2];
    ModelPeak(E, l, 0, r, H - 1, wp);
    return VmfbPoint{x0 + int32_t((l + wp[0]) * sc), y0 + int32_t(wp[1] * sc)};
  };
  return {corner(el, first ? 5 : 3), corner(er, first ? 3 : 5)};
}

TEST(EyeBrowLip, ProportionsAndTheSkippedCornerSearch) {
  // Eye distance 3 (< 4): the corner search is skipped; h = 3 (300 - 100) / 20 = 30.
  Crop c(200, 240, 128);
  VmfbFeaturePoints p{};
  p.pt[0] = {60, 50};
  p.pt[7] = {63, 50};
  p.pt[3] = {80, 52};
  p.pt[4] = {120, 54};
  p.pt[8] = {70, 150};
  p.pt[10] = {130, 150};
  vmfb_LocateEyeBrowLip(nullptr, &p, &c.img);
  EXPECT_EQ(p.pt[0].x, 60);
  EXPECT_EQ(p.pt[7].x, 63);
  EXPECT_EQ(p.pt[3].x, 80);
  EXPECT_EQ(p.pt[4].x, 120);
  EXPECT_EQ(p.pt[1].y, 52 - 33);
  EXPECT_EQ(p.pt[2].y, 52 - 27);
  EXPECT_EQ(p.pt[5].y, 54 - 27);
  EXPECT_EQ(p.pt[6].y, 54 - 33);
  EXPECT_EQ(p.pt[1].x, 60 - 5);
  EXPECT_EQ(p.pt[2].x, 80 + 5);
  EXPECT_EQ(p.pt[5].x, 120 - 5);
  EXPECT_EQ(p.pt[6].x, 63 + 5);
  EXPECT_EQ(p.pt[9].x, 100);
  EXPECT_EQ(p.pt[9].y, 140);
  EXPECT_EQ(p.pt[11].y, 170);
}

// Runs the locator on the eye centres e0 and e7 and the mouth corners m8 and m10,
// and checks points 0, 3, 4 and 7 against the model: the corners found, or the eye
// line's reference corners where the found ones tilt more than 25 degrees from it.
// Returns how many of the two eyes kept the corners found.
int32_t ExpectModelCorners(const VfImage& crop, VmfbPoint e0, VmfbPoint e7, VmfbPoint m8, VmfbPoint m10) {
  VmfbFeaturePoints p{};
  p.pt[0] = e0, p.pt[7] = e7, p.pt[8] = m8, p.pt[10] = m10;
  vmfb_LocateEyeBrowLip(nullptr, &p, &crop);
  const int32_t dx = e7.x - e0.x, dy = e7.y - e0.y;
  const int32_t D = int32_t(sqrt(double(dx * dx + dy * dy)));
  const int32_t q = (dx + 2) / 4, r = (dy + 2) / 4;
  const int32_t xL = e0.x - q, xR = e7.x + q, span = xR - xL, yA = e0.y - r, yB = e7.y + r;
  const int32_t ym = (yA + yB) / 2;
  const EyePair ref[2] = {{{xL, yA}, {xL + 3 * span / 10, ym}}, {{xL + 7 * span / 10, ym}, {xR, yB}}};
  const double beta = atan(double(ym - yA) / (3 * span / 10));
  const int32_t Wn = int32_t(1.2 * (D / 2)), Hn = int32_t(1.2 * ((D / 2) / 2));
  int32_t kept = 0;
  for (int32_t e = 0; e < 2; ++e) {
    const VmfbPoint c = e == 0 ? e0 : e7;
    const int32_t x0 = std::max(c.x - (e == 0 ? 5 : 4) * Wn / 9, 0), y0 = std::max(c.y - 4 * Hn / 9, 0);
    EyePair k = ModelEye(crop, x0, y0, std::min(Wn, crop.width - x0), std::min(Hn, crop.height - y0), e == 0);
    if (fabs(atan(double(k.b.y - k.a.y) / (k.b.x - k.a.x)) - beta) > 0.436332)
      k = ref[e];
    else
      ++kept;
    const VmfbPoint& a = p.pt[e == 0 ? 0 : 4];
    const VmfbPoint& b = p.pt[e == 0 ? 3 : 7];
    EXPECT_EQ(a.x, k.a.x) << "eye " << e;
    EXPECT_EQ(a.y, k.a.y) << "eye " << e;
    EXPECT_EQ(b.x, k.b.x) << "eye " << e;
    EXPECT_EQ(b.y, k.b.y) << "eye " << e;
  }
  return kept;
}

TEST(EyeBrowLip, CornersFollowTheWindowRules) {
  // Rendered faces of three sizes, their eye centres given exactly or a few pixels
  // off: every corner is the model's, found or fallen back to the reference.
  int32_t kept = 0, eyes = 0;
  for (uint32_t seed = 1; seed <= 10; ++seed)
    for (const float size : {110.0f, 150.0f, 190.0f})
      for (const int32_t off : {0, 5, -7}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " size " << size << " offset " << off);
        const auto shape = synthface::FrontalShape(120, 125, size);
        synthface::RenderOptions o;
        o.format = synthface::kGrey;
        o.width = 240;
        o.height = 260;
        o.seed = seed;
        synthface::Frame f = synthface::Render(shape, o);
        const VfImage crop = {VF_IMAGE_TAG, 240, 260, 8, 1, f.pitch0(), f.plane0()};
        const auto five = synthface::To5(shape);
        kept += ExpectModelCorners(crop, {int32_t(five[0]) + off, int32_t(five[1]) - off},
                                   {int32_t(five[2]) - off, int32_t(five[3]) + off / 2},
                                   {int32_t(shape[50]), int32_t(shape[51])}, {int32_t(shape[58]), int32_t(shape[59])});
        eyes += 2;
      }
  // Most eyes keep the corners found: the comparison reads the search, not the
  // reference.
  EXPECT_GT(kept, eyes * 2 / 3);
}

TEST(EyeBrowLip, BrightWindowCentreSeedsOnTheNearestDarkRing) {
  // Eye windows of 48 x 24 crop pixels (32 x 16 resized) on bright skin, a dark
  // block in the lower part of each, its top two or three resized rows below the
  // window's centre row: the seed moves down to the block on the smallest ring that
  // reaches it, and the blob runs between the block's two lower corners.
  struct Case {
    int32_t top, l0, r0, l1, r1;
  };
  for (const Case k : {Case{63, 39, 77, 124, 161}, Case{64, 38, 78, 123, 162}}) {
    SCOPED_TRACE(k.top);
    Crop c(200, 120, 200);
    for (int32_t y = k.top; y < 120; ++y)
      for (int32_t x = 0; x < 200; ++x)
        if ((x >= k.l0 && x <= k.r0) || (x >= k.l1 && x <= k.r1)) Px(c, x, y) = 40;
    EXPECT_EQ(ExpectModelCorners(c.img, {60, 60}, {140, 60}, {80, 100}, {120, 100}), 2);
  }
}

TEST(EyeBrowLip, ThreeRowWindowsGrowTheBlobAlongTheirMiddleRow) {
  // A crop of 5 rows cuts both eye windows to 48 x 5 pixels, 32 x 3 once resized:
  // the blob still grows over the middle row.
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    Crop c(200, 5, 0);
    std::mt19937 rng(seed);
    for (auto& b : c.bytes) b = uint8_t(rng() % 3 == 0 ? 30 : 160 + rng() % 60);
    ExpectModelCorners(c.img, {60, 2}, {140, 2}, {80, 4}, {120, 4});
  }
}

TEST(EyeBrowLip, PointsPastTheCropEdgesAreClamped) {
  // Eyes 20 rows from the top with h = 30: the outer brow points would lie at row
  // 22 - 33 and the inner ones at 22 - 27, above the crop; the left brow point at
  // column 1 - 2. They stop at row 0 and column 0, and the lower lip at the last row.
  Crop c(100, 120, 128);
  VmfbFeaturePoints p{};
  p.pt[0] = {1, 20};
  p.pt[7] = {3, 20};
  p.pt[3] = {30, 22};
  p.pt[4] = {60, 22};
  p.pt[8] = {20, 118};
  p.pt[10] = {80, 122};
  vmfb_LocateEyeBrowLip(nullptr, &p, &c.img);
  EXPECT_EQ(p.pt[1].x, 0);
  EXPECT_EQ(p.pt[1].y, 0);
  EXPECT_EQ(p.pt[2].y, 0);
  EXPECT_EQ(p.pt[5].y, 0);
  EXPECT_EQ(p.pt[6].y, 0);
  EXPECT_EQ(p.pt[10].y, 119);
  EXPECT_EQ(p.pt[11].y, 119);
  EXPECT_EQ(p.pt[9].y, 120 - 10);
}

TEST(EyeBrowLip, TiltedCornersFallBackToTheReference) {
  // Eyes 30 degrees off level on a flat crop: the corners found lie level, so both
  // eyes take the reference corners of the eye line. The quarters of dx and dy are
  // rounded by + 2: 87 and 50 round down, 85 and 49 up.
  struct Case {
    int32_t x7, y7;
  };
  for (const Case e : {Case{147, 110}, Case{145, 109}}) {
    SCOPED_TRACE(testing::Message() << e.x7 << "," << e.y7);
    Crop c(240, 260, 128);
    VmfbFeaturePoints p{};
    p.pt[0] = {60, 60};
    p.pt[7] = {e.x7, e.y7};
    p.pt[8] = {80, 200};
    p.pt[10] = {160, 200};
    vmfb_LocateEyeBrowLip(nullptr, &p, &c.img);
    const int32_t q = (e.x7 - 60 + 2) / 4, r = (e.y7 - 60 + 2) / 4;
    const int32_t xL = 60 - q, xR = e.x7 + q, span = xR - xL, yA = 60 - r, yB = e.y7 + r, ym = (yA + yB) / 2;
    EXPECT_EQ(p.pt[0].x, xL);
    EXPECT_EQ(p.pt[0].y, yA);
    EXPECT_EQ(p.pt[3].x, xL + 3 * span / 10);
    EXPECT_EQ(p.pt[3].y, ym);
    EXPECT_EQ(p.pt[4].x, xL + 7 * span / 10);
    EXPECT_EQ(p.pt[7].x, xR);
    EXPECT_EQ(p.pt[7].y, yB);
  }
}

TEST(EyeBrowLip, CornersOfRenderedEyesAndTheirHelpers) {
  const auto shape = synthface::FrontalShape(100, 100, 160);
  synthface::RenderOptions o;
  o.format = synthface::kGrey;
  o.width = 200;
  o.height = 220;
  synthface::Frame f = synthface::Render(shape, o);
  VfImage crop = {VF_IMAGE_TAG, 200, 220, 8, 1, f.pitch0(), f.plane0()};
  VmfbFeaturePoints p{};
  const auto five = synthface::To5(shape);
  p.pt[0] = {int32_t(five[0]), int32_t(five[1])};
  p.pt[7] = {int32_t(five[2]), int32_t(five[3])};
  p.pt[8] = {int32_t(shape[50]), int32_t(shape[51])};
  p.pt[10] = {int32_t(shape[58]), int32_t(shape[59])};
  vmfb_LocateEyeBrowLip(nullptr, &p, &crop);
  const int from[4] = {7, 11, 15, 19};
  const int to[4] = {0, 3, 4, 7};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(p.pt[to[i]].x, shape[2 * from[i]], 5) << to[i];
    EXPECT_NEAR(p.pt[to[i]].y, shape[2 * from[i] + 1], 5) << to[i];
  }
  // Min, max and weighted peak of a float map.
  std::vector<float> px(16 * 8, 0.0f);
  VfImage E = {VF_IMAGE_TAG, 16, 8, 32, 1, 64, reinterpret_cast<uint8_t*>(px.data())};
  px[3 * 16 + 5] = 2.0f;
  px[3 * 16 + 7] = 2.0f;
  double mn, mx;
  vmfb_MinMax32f(&E, nullptr, &mn, &mx);
  EXPECT_EQ(mn, 0.0);
  EXPECT_EQ(mx, 2.0);
  const int32_t empty[4] = {5, 5, 4, 4};
  vmfb_MinMax32f(&E, empty, &mn, &mx);
  EXPECT_GT(mn, 1e30);
  EXPECT_LT(mx, -1e30);
  const int32_t box[4] = {4, 1, 9, 6};
  int32_t wp[2];
  vmfb_WeightedPeak(&E, box, wp);
  EXPECT_EQ(wp[0], 2);
  EXPECT_EQ(wp[1], 2);
  EXPECT_EQ(vfLogTab[0], 0);
  EXPECT_EQ(vfLogTab[255], 5814539);
  EXPECT_EQ(vfLogTab[1], int32_t(log(2.0) * 1048576));
  for (int k = 0; k < 256; ++k) EXPECT_EQ(vfLogTab[k], int32_t(log(k + 1.0) * 1048576.0)) << k;
}

}  // namespace
