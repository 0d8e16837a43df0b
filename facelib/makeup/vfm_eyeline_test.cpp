#include "vfm_eyeline.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "vfm_default_models.h"
#include "vfm_engine.h"
#include "vfm_paint.h"
#include "vfm_settings.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Frame;

// 64 x 24 stroke along the lid of a model eye: corners (4,16), (60,16), lid (32,8).
struct Stroke {
  std::vector<uint8_t> px = std::vector<uint8_t>(64 * 24, 255);
  std::vector<uint8_t> bgr = std::vector<uint8_t>(64 * 24 * 3, 0);
  Point pts[3] = {{4, 16}, {32, 8}, {60, 16}};
  ModelImage gray{}, colour{};
  Stroke() {
    for (int x = 4; x < 61; ++x) {
      const double t = (x - 4) / 56.0, yc = 16 - 8 * std::sin(t * 3.14159);
      for (int y = 0; y < 24; ++y)
        if (std::abs(y - yc) <= 1.5) px[y * 64 + x] = 30;
    }
    for (size_t i = 0; i < bgr.size(); i += 3) bgr[i] = 200;
    gray.img = VSVL_OFFSCREEN{0x11, 64, 24, {px.data()}, {64}};
    gray.pKeyPts = pts;
    gray.lKeyPtsNum = 3;
    colour = gray;
    colour.img = VSVL_OFFSCREEN{0x34, 64, 24, {px.data(), bgr.data()}, {64, 192}};
  }
};

struct Face {
  void* h = nullptr;
  synthface::Outline95 outline = synthface::Outline95FromShape39(vfmtest::FaceShape());
  Face() { EXPECT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0); }
  ~Face() { VFM(VFM_UnInitialEngine)(h); }
  void frame(Frame& f) {
    ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
  }
};

using Effect = int32_t (*)(void*, const VSVL_OFFSCREEN*);
using ModelSetter = int32_t (*)(void*, const ModelImage*);
using Level = int32_t (*)(void*, int32_t);

TEST(VfmStrokes, SharedRulesOfLinerAndLashes) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  Stroke s;
  const struct {
    const char* name;
    Effect run;
    Level level;
    ModelSetter upper;
  } effects[] = {{"liner", VFM(VFM_EyeLine), VFM(VFM_SetEyeLineIntensity), VFM(VFM_SetUpperEyeLineModel)},
                 {"lashes", VFM(VFM_EyeLash), VFM(VFM_SetLashIntensity), VFM(VFM_SetUpperEyeLashModel)}};
  for (const auto& fx : effects) {
    Face face;
    Frame f(bgr, 0x523), before(f);
    ASSERT_EQ(VFM(VFM_SetInputImage)(face.h, f.pub()), 0);
    fx.level(face.h, 0);
    EXPECT_EQ(fx.run(face.h, f.pub()), 0) << fx.name;  // before the eye points are checked
    fx.level(face.h, 60);
    EXPECT_EQ(fx.run(face.h, f.pub()), -1203) << fx.name;
    face.frame(f);
    EXPECT_EQ(fx.run(face.h, f.pub()), -1506) << fx.name;
    ModelImage m = s.gray;
    m.lKeyPtsNum = 2;
    fx.upper(face.h, &m);
    EXPECT_EQ(fx.run(face.h, f.pub()), -1202) << fx.name;
    m = s.gray;
    m.img.u32PixelFormat = 0x33;
    fx.upper(face.h, &m);
    EXPECT_EQ(fx.run(face.h, f.pub()), -1502) << fx.name;
    EXPECT_TRUE(f.same(before));
    fx.upper(face.h, &s.gray);
    ASSERT_EQ(fx.run(face.h, f.pub()), 0) << fx.name;
    EXPECT_GT(f.diff(before).size(), 40u) << fx.name;
  }
}

TEST(VfmStrokes, LowerStrokesAndAreas) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  Stroke s;
  Face face;
  Frame f(bgr, 0x23), upperOnly(f);
  face.frame(f);
  Rect a, b;
  EXPECT_EQ(VFM(VFM_GetEyeLineArea)(face.h, &a, &b), -1505);  // empty upper slot
  EXPECT_EQ(VFM(VFM_GetEyeLashArea)(face.h, &a, &b), -1202);
  VFM(VFM_SetUpperEyeLineModel)(face.h, &s.gray);
  VFM(VFM_SetUpperEyeLashModel)(face.h, &s.gray);
  EXPECT_EQ(VFM(VFM_GetEyeLineArea)(face.h, &a, &b), -1505);  // empty lower slot
  EXPECT_EQ(VFM(VFM_GetEyeLashArea)(face.h, &a, &b), -1505);
  VFM(VFM_SetLowerEyeLineModel)(face.h, &s.gray);
  ASSERT_EQ(VFM(VFM_GetEyeLineArea)(face.h, &a, &b), 0);
  EXPECT_LT(a.right, b.right);
  // Lower liner off: the lower model is not drawn.
  ASSERT_EQ(VFM(VFM_EyeLine)(face.h, upperOnly.pub()), 0);
  VFM(VFM_EnableLowerEyeLine)(face.h, 1);
  ASSERT_EQ(VFM(VFM_EyeLine)(face.h, f.pub()), 0);
  EXPECT_GT(f.diff(upperOnly).size(), 20u);
  // Lower lashes on with an empty lower slot: upper drawn, then -1506.
  Frame g(bgr, 0x23), before(g);
  VFM(VFM_EnableLowerEyeLash)(face.h, 1);
  EXPECT_EQ(VFM(VFM_EyeLash)(face.h, g.pub()), -1506);
  EXPECT_FALSE(g.same(before));
}

TEST(VfmStrokes, ColourLinerPaintsOnlyYuyvAndReportsNoModelFaults) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  Stroke s;
  for (uint32_t code : {0x23u, 0x423u}) {
    Face face;
    Frame f(bgr, code), before(f);
    face.frame(f);
    ModelImage two = s.colour;
    two.lKeyPtsNum = 2;
    VFM(VFM_SetUpperEyeLineModel)(face.h, &two);
    EXPECT_EQ(VFM(VFM_EyeLine)(face.h, f.pub()), 0);
    EXPECT_TRUE(f.same(before));
    // Key points on one line (no map: nothing to paint) and a model without its shape
    // plane: still 0, nothing painted.
    Point line[3] = {{4, 16}, {32, 16}, {60, 16}};
    ModelImage flat = s.colour, noShape = s.colour;
    flat.pKeyPts = line;
    noShape.img.ppu8Plane[0] = nullptr;
    for (const ModelImage* m : {&flat, &noShape}) {
      VFM(VFM_SetUpperEyeLineModel)(face.h, m);
      EXPECT_EQ(VFM(VFM_EyeLine)(face.h, f.pub()), 0) << std::hex << code;
      EXPECT_TRUE(f.same(before)) << std::hex << code;
    }
    VFM(VFM_SetUpperEyeLineModel)(face.h, &s.colour);
    EXPECT_EQ(VFM(VFM_EyeLine)(face.h, f.pub()), 0);
    EXPECT_EQ(f.same(before), code != 0x23) << std::hex << code;
  }
}

// The default upper liner on a large rendered face: a stroke on the lid, none of it below
// the line between the eye's corners (where the eye opening is), and its wide end with the
// wing at the outer corner, the one away from the other eye.
TEST(VfmStrokes, DefaultUpperLinerSitsOnTheLidAndWidensToTheOuterCorner) {
  const int width = 640, height = 480;
  const synthface::Shape39 shape = synthface::FrontalShape(320, 240, 300);
  const synthface::Frame bgr = vfmtest::RenderedFace(shape, width, height);
  Face face;
  face.outline = synthface::Outline95FromShape39(shape);
  Frame f(bgr, 0x23), before(f);
  face.frame(f);
  ASSERT_EQ(VFM(VFM_SetModelData)(face.h, vfmDefaultModelData, vfmDefaultModelSize), 0);
  VFM(VFM_SetEyeLineIntensity)(face.h, 100);
  VFM(VFM_SetEyeLineColor)(face.h, 0x1E2229);
  ASSERT_EQ(VFM(VFM_EyeLine)(face.h, f.pub()), 0);
  const std::vector<uint8_t> a = before.bgr(), b = f.bgr();
  const auto* e = static_cast<const MakeupEngine*>(face.h);
  for (int i = 0; i < 2; ++i) {
    const vfmtest::EyeChanges c = vfmtest::ChangesAboutEye(a, b, width, height, e->eyePts[i], e->eyePts[1 - i]);
    EXPECT_EQ(c.below, 0) << "eye " << i;
    EXPECT_GT(c.thirds[2], 0) << "eye " << i;
    EXPECT_GT(2 * c.thirds[0], 3 * c.thirds[2]) << "eye " << i;
  }
}

TEST(VfmStrokes, TargetTrianglesOfBothEyesAndLids) {
  const Point e[4] = {{10, 20}, {30, 12}, {50, 21}, {31, 28}};
  const struct {
    int lower, eyeB;
    Point want[3];
  } cases[] = {{0, 0, {{10, 20}, {30, 12}, {50, 21}}},
               {1, 0, {{10, 20}, {31, 28}, {50, 21}}},
               {0, 1, {{50, 21}, {30, 12}, {10, 20}}},
               {1, 1, {{50, 21}, {31, 28}, {10, 20}}}};
  for (const auto& c : cases) {
    Point t[3];
    vfmStrokeTargets(e, c.lower, c.eyeB, t);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(t[i].x, c.want[i].x) << c.lower << c.eyeB << i;
      EXPECT_EQ(t[i].y, c.want[i].y) << c.lower << c.eyeB << i;
    }
  }
}

// A 6 x 4 model whose dark pixels span columns 1..3 and rows 1..2: the copy has pitch 8,
// white (255) padding, the inside of the valid box inverted and the outside untouched.
TEST(VfmStrokes, StrokeCopyInvertsInsideTheValidBoxAndMirrorsIt) {
  std::vector<uint8_t> px = {255, 255, 255, 255, 255, 255, 0, 0,  //
                             255, 10,  255, 255, 255, 255, 0, 0,  //
                             255, 255, 255, 40,  255, 255, 0, 0,  //
                             255, 255, 255, 255, 255, 255, 0, 0};
  Point pts[3] = {{0, 1}, {2, 0}, {5, 2}};
  ModelImage m{};
  m.img = VSVL_OFFSCREEN{VFM_IMG_GRAY, 6, 4, {px.data()}, {8}};
  m.pKeyPts = pts;
  m.lKeyPtsNum = 3;
  for (int invert = 0; invert < 2; ++invert) {
    VfmStroke s;
    ASSERT_EQ(vfmStrokeCopy(nullptr, &m, invert, &s), 0);
    EXPECT_EQ(s.pitch, 8);
    EXPECT_EQ(s.width, 6);
    EXPECT_EQ(s.valid.left, 1);
    EXPECT_EQ(s.valid.top, 1);
    EXPECT_EQ(s.valid.right, 4);
    EXPECT_EQ(s.valid.bottom, 3);
    EXPECT_EQ(s.originX, 1);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
        const int src = x < 6 ? px[y * 8 + x] : 255;
        EXPECT_EQ(s.data[y * 8 + x], invert && inside ? 255 - src : src) << invert << " " << x << "," << y;
      }
    EXPECT_EQ(s.pts[2].x, 5);
    EXPECT_EQ(s.pts[2].y, 2);
    AreaMask a = vfmStrokeMask(&s);
    EXPECT_EQ(a.pData, s.data + 8 + 1);
    EXPECT_EQ(a.lPitch, 8);
    if (invert) {
      // Mirrored: row 1 holds 0 at column 3 (was column 1), row 2 holds 0 at column 1.
      vfmStrokeMirror(&s);
      EXPECT_EQ(s.data[8 + 3], 255 - 10);
      EXPECT_EQ(s.data[8 + 1], 0);
      EXPECT_EQ(s.data[16 + 1], 255 - 40);
      EXPECT_EQ(s.data[16 + 3], 0);
      EXPECT_EQ(s.data[8 + 4], 255);  // outside the box
      EXPECT_EQ(s.valid.left, 2);
      EXPECT_EQ(s.valid.right, 5);
      EXPECT_EQ(s.valid.top, 1);
      EXPECT_EQ(s.valid.bottom, 3);
      EXPECT_EQ(s.pts[0].x, 5);
      EXPECT_EQ(s.pts[1].x, 3);
      EXPECT_EQ(s.pts[2].x, 0);
      EXPECT_EQ(s.pts[1].y, 0);
      a = vfmStrokeMask(&s);
      EXPECT_EQ(a.pData, s.data + 8 + 1);  // the pixels stay, the rectangle moved
      EXPECT_EQ(a.rcMask.left, 2);
    }
    MMemFree(nullptr, s.data);
  }
  const struct {
    int w, h, pitch;
    bool plane;
  } bad[] = {{0, 4, 8, true}, {6, 0, 8, true}, {6, 4, 5, true}, {6, 4, 8, false}, {-1, 4, 8, true}};
  for (const auto& b : bad) {
    ModelImage n = m;
    n.img.i32Width = b.w;
    n.img.i32Height = b.h;
    n.img.pi32Pitch[0] = b.pitch;
    if (!b.plane) n.img.ppu8Plane[0] = nullptr;
    VfmStroke s;
    EXPECT_EQ(vfmStrokeCopy(nullptr, &n, 1, &s), -2) << b.w << "x" << b.h << " pitch " << b.pitch;
  }
  m.img.pi32Pitch[0] = 6;  // a pitch equal to the width is enough
  VfmStroke s;
  ASSERT_EQ(vfmStrokeCopy(nullptr, &m, 0, &s), 0);
  MMemFree(nullptr, s.data);
  // One column or one row is a model too.
  for (const auto& wh : {std::pair<int, int>{1, 4}, std::pair<int, int>{6, 1}}) {
    ModelImage n = m;
    n.img.i32Width = wh.first;
    n.img.i32Height = wh.second;
    VfmStroke t;
    ASSERT_EQ(vfmStrokeCopy(nullptr, &n, 1, &t), 0) << wh.first << "x" << wh.second;
    EXPECT_EQ(t.pitch, 4 * ((wh.first + 3) / 4));
    MMemFree(nullptr, t.data);
  }
}

// Models whose key points sit on the eyes' points shifted by whole pixels: each rectangle
// is the model's rectangle moved by that shift, and the area is the union of both lids.
TEST(VfmStrokes, AreaIsTheUnionOfUpperAndLowerRectangles) {
  std::vector<uint8_t> px(20 * 14, 255);
  Point up[3] = {{2, 5}, {10, 1}, {17, 5}}, low[3] = {{2, 1}, {10, 5}, {17, 1}};
  ModelImage upper = vfmtest::GrayModel(px, 20, 10, up, 3), lower = vfmtest::GrayModel(px, 20, 10, low, 3);
  const Point a[4] = {{102, 55}, {110, 51}, {117, 55}, {110, 59}};
  const Point b[4] = {{202, 55}, {209, 51}, {217, 55}, {209, 59}};
  Rect ra, rb;
  ASSERT_EQ(vfmStrokeArea(a, b, &upper, &lower, -77, &ra, &rb), 0);
  const Rect wantA{100, 50, 120, 64}, wantB{200, 50, 220, 64};
  EXPECT_EQ(std::vector<int>({ra.left, ra.top, ra.right, ra.bottom}),
            std::vector<int>({wantA.left, wantA.top, wantA.right, wantA.bottom}));
  EXPECT_EQ(std::vector<int>({rb.left, rb.top, rb.right, rb.bottom}),
            std::vector<int>({wantB.left, wantB.top, wantB.right, wantB.bottom}));
  // The upper one alone (a lower model over the same place) keeps the upper rectangle.
  lower.pKeyPts = up;
  Point lowAtUpper[4] = {a[0], a[1], a[2], a[1]}, lowAtUpperB[4] = {b[0], b[1], b[2], b[1]};
  ASSERT_EQ(vfmStrokeArea(lowAtUpper, lowAtUpperB, &upper, &lower, -77, &ra, &rb), 0);
  EXPECT_EQ(std::vector<int>({ra.left, ra.top, ra.right, ra.bottom}), std::vector<int>({100, 50, 120, 60}));
  EXPECT_EQ(std::vector<int>({rb.left, rb.top, rb.right, rb.bottom}), std::vector<int>({200, 50, 220, 60}));
  lower.pKeyPts = low;
  ModelImage two = upper;
  two.lKeyPtsNum = 2;
  EXPECT_EQ(vfmStrokeArea(a, b, &two, &lower, -77, &ra, &rb), -77);
  EXPECT_EQ(vfmStrokeArea(a, b, &upper, &two, -77, &ra, &rb), -1505);
  two = upper;
  two.pKeyPts = nullptr;
  EXPECT_EQ(vfmStrokeArea(a, b, &two, &lower, -77, &ra, &rb), -77);
  EXPECT_EQ(vfmStrokeArea(a, b, &upper, &two, -77, &ra, &rb), -1505);
  EXPECT_EQ(vfmStrokeArea(a, b, nullptr, &lower, -77, &ra, &rb), -1506);
  EXPECT_EQ(vfmStrokeArea(a, b, &upper, nullptr, -77, &ra, &rb), -1506);
}

// The colour liner takes its hue from the model's colour plane (blue, green, red bytes)
// and its weight from the shape plane: a red model reddens the lids, a blue one blues
// them, and a shape plane with no stroke (all white) paints nothing at all.
TEST(VfmStrokes, ColourLinerTakesTheModelsHueThroughItsShape) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  const struct {
    const char* what;
    uint8_t b, g, r;
    bool stroke;
    int redMinusBlue;  // sign of the change of R - B summed over the frame
  } cases[] = {{"red", 0, 0, 220, true, 1}, {"blue", 220, 0, 0, true, -1}, {"no stroke", 0, 0, 220, false, 0}};
  for (const auto& c : cases) {
    Stroke s;
    for (size_t i = 0; i < s.bgr.size(); i += 3) {
      s.bgr[i] = c.b;
      s.bgr[i + 1] = c.g;
      s.bgr[i + 2] = c.r;
    }
    if (!c.stroke) std::fill(s.px.begin(), s.px.end(), 255);
    Face face;
    Frame f(bgr, 0x23), before(f);
    face.frame(f);
    VFM(VFM_SetEyeLineIntensity)(face.h, 50);
    VFM(VFM_SetUpperEyeLineModel)(face.h, &s.colour);
    ASSERT_EQ(VFM(VFM_EyeLine)(face.h, f.pub()), 0) << c.what;
    const std::vector<uint8_t> a = before.bgr(), b = f.bgr();
    long shift = 0;
    for (size_t k = 0; k < a.size(); k += 3) shift += (b[k + 2] - b[k]) - (a[k + 2] - a[k]);
    if (c.redMinusBlue == 0) {
      EXPECT_TRUE(f.same(before)) << c.what;
    } else {
      EXPECT_GT(shift * c.redMinusBlue, 2000) << c.what;
    }
  }
}

// A colour stroke drawn only near the model's first corner lands near p0 on eye A and,
// mirrored, near p2 on eye B.
TEST(VfmStrokes, ColourLinerIsMirroredForEyeB) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  Stroke s;
  for (size_t i = 0; i < s.bgr.size(); i += 3) s.bgr[i + 2] = 220;
  for (int y = 0; y < 24; ++y)
    for (int x = 24; x < 64; ++x) s.px[y * 64 + x] = 255;
  for (int x = 4; x < 20; ++x) s.px[x] = 30;  // the first row is mirrored too
  Face face;
  Frame f(bgr, 0x23), before(f);
  face.frame(f);
  VFM(VFM_SetEyeLineIntensity)(face.h, 100);
  VFM(VFM_SetUpperEyeLineModel)(face.h, &s.colour);
  ASSERT_EQ(VFM(VFM_EyeLine)(face.h, f.pub()), 0);
  const auto* e = static_cast<const MakeupEngine*>(face.h);
  auto d2 = [](const Point& p, const Point& q) { return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y); };
  int nearP0[2] = {0, 0}, nearP2[2] = {0, 0};
  for (const Point& p : f.diff(before)) {
    const int eye = d2(p, e->eyePts[0][1]) < d2(p, e->eyePts[1][1]) ? 0 : 1;
    (d2(p, e->eyePts[eye][0]) < d2(p, e->eyePts[eye][2]) ? nearP0 : nearP2)[eye]++;
  }
  EXPECT_GT(nearP0[0], 10);
  EXPECT_EQ(nearP2[0], 0);
  EXPECT_GT(nearP2[1], 10);
  EXPECT_EQ(nearP0[1], 0);
}

// A model whose key points map onto each eye by a whole-pixel shift, on a flat gray
// YUYV frame: the painted pixel pairs are those of the model's dark pixels moved by
// that shift, mirrored for eye B. The warp reads neither the last column nor the last
// row of its source: for a gray model that is the valid box (after the mirror its
// first model column), for a colour model the model less its last row and column,
// whose mirror spans width - 1 columns (so eye B lands one column left of a true
// mirror). The gray painter takes whole pairs of columns and rows of the warped
// rectangle, the colour painter whole pairs of columns and every row.
TEST(VfmStrokes, LinerIsTheModelMovedOntoEachEye) {
  constexpr int W = 32, H = 16;
  // A bar over rows 4..6, columns 3..30, and a post on its left end down to row 14.
  auto dark = [](int x, int y) { return (y >= 4 && y <= 6 && x >= 3 && x <= 30) || (x >= 3 && x <= 5 && y >= 4 && y <= 14); };
  std::vector<uint8_t> px(W * H, 255), bgr(W * H * 3, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (dark(x, y)) px[y * W + x] = 0;
      bgr[(y * W + x) * 3 + 2] = 220;  // red
    }
  Point pts[3] = {{0, 0}, {16, 0}, {0, 8}};
  ModelImage gray = vfmtest::GrayModel(px, W, H, pts, 3), colour = gray;
  gray.img.u32PixelFormat = 0x11;
  colour.img = VSVL_OFFSCREEN{0x34, W, H, {px.data(), bgr.data()}, {W, 3 * W}};
  // Eye A: p0, p1, p2 = the key points moved by (97, 80). Eye B: its mirrored points
  // (31 - x, y) go m0' -> p2, m1' -> p1, m2' -> p0, moved by (161, 80).
  // The lower lids p3 sit on p1: the lower model's map is the same shift.
  const Point eyes[2][4] = {{{97, 80}, {113, 80}, {97, 88}, {113, 80}}, {{192, 88}, {176, 80}, {192, 80}, {176, 80}}};
  // Per model: the model columns drawn on eye A and eye B, and the rows.
  //   gray: valid box (3, 4)-(31, 15); on A columns 3..29 at x + 97 (the box's last
  //   column is not read); the mirrored box (1, 4)-(29, 15) lies at 162..190 on B,
  //   column c at 192 - c, model columns 4..30; rows: the box's rows 84..94 taken as
  //   84..93, model rows 4..13.
  //   colour: (0, 0)-(31, 15) at 97..128 on A, painted from 98: columns 1..29 at x + 97;
  //   on B column c at buffer column 30 - c, at 191 - c, painted 162..191: columns
  //   1..29; rows 0..13 (14 is the source's last row).
  struct Drawn {
    int aFrom, aTo, bFrom, bTo, bAt, rowTo;
  };
  const Drawn grayDrawn{3, 29, 4, 30, 192, 13}, colourDrawn{1, 29, 1, 29, 191, 13};
  for (bool isColour : {false, true}) {
    SCOPED_TRACE(isColour ? "colour" : "gray");
    std::vector<uint8_t> flat(320 * 240 * 3, 128);
    Frame f(flat.data(), 3 * 320, 320, 240, 0x23), before(f);
    // On a memory pool: the liner gives back all it takes.
    std::vector<uint8_t> arena(4u << 20);
    const MMemMgr pool = MMemMgrCreate(arena.data(), static_cast<uint32_t>(arena.size()));
    const uint32_t free0 = GetMaxAllocMemSize(pool);
    struct PoolFace {
      void* h = nullptr;
      MMemMgr pool;
      explicit PoolFace(MMemMgr p) : pool(p) { EXPECT_EQ(VFM(VFM_InitialEngine)(p, &h), 0); }
      ~PoolFace() {
        VFM(VFM_UnInitialEngine)(h);
        MMemMgrDestroy(pool);
      }
    } face(pool);
    ASSERT_NE(face.h, nullptr);
    ASSERT_EQ(VFM(VFM_SetInputImage)(face.h, f.pub()), 0);
    auto* e = static_cast<MakeupEngine*>(face.h);
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 4; ++k) e->eyePts[i][k] = eyes[i][k];
    e->eyePtsValid = 1;
    VFM(VFM_SetEyeLineIntensity)(face.h, 100);
    VFM(VFM_SetEyeLineColor)(face.h, 0x0000FF);
    ASSERT_EQ(VFM(VFM_SetUpperEyeLineModel)(face.h, isColour ? &colour : &gray), 0);
    const uint32_t freeBefore = GetMaxAllocMemSize(pool);
    ASSERT_EQ(VFM(VFM_EyeLine)(face.h, f.pub()), 0);
    EXPECT_EQ(GetMaxAllocMemSize(pool), freeBefore);
    EXPECT_LT(freeBefore, free0);
    // The area: the model's rectangle (0, 0)-(32, 16) moved onto each eye.
    ASSERT_EQ(VFM(VFM_SetLowerEyeLineModel)(face.h, isColour ? &colour : &gray), 0);
    Rect areaA{}, areaB{};
    ASSERT_EQ(VFM(VFM_GetEyeLineArea)(face.h, &areaA, &areaB), 0);
    EXPECT_EQ(std::vector<int>({areaA.left, areaA.top, areaA.right, areaA.bottom}), std::vector<int>({97, 80, 129, 96}));
    EXPECT_EQ(std::vector<int>({areaB.left, areaB.top, areaB.right, areaB.bottom}), std::vector<int>({161, 80, 193, 96}));
    const Drawn& k = isColour ? colourDrawn : grayDrawn;
    std::set<std::pair<int, int>> want, got;
    for (int y = 0; y <= k.rowTo; ++y)
      for (int x = 0; x < W; ++x) {
        if (!dark(x, y)) continue;
        if (x >= k.aFrom && x <= k.aTo) want.insert({(x + 97) / 2, y + 80});
        if (x >= k.bFrom && x <= k.bTo) want.insert({(k.bAt - x) / 2, y + 80});
      }
    for (const Point& p : f.diff(before)) got.insert({p.x / 2, p.y});
    EXPECT_EQ(want, got);
    // The values: the painter run here through the moved masks gives the same frame
    // (the gray liner tints with its colour at the full weight; the colour liner's
    // channel masks hold 255 minus the model's blue, green and red bytes).
    Frame ref(before);
    const int32_t weights[4] = {256, 256, 256, 256};
    for (int eye = 0; eye < 2; ++eye) {
      const Rect r = isColour ? (eye ? Rect{161, 80, 192, 95} : Rect{97, 80, 128, 95})
                              : (eye ? Rect{162, 84, 190, 95} : Rect{100, 84, 128, 95});
      const int mw = r.right - r.left, mh = r.bottom - r.top;
      std::vector<uint8_t> planes[4];
      AreaMask list[4];
      for (int c = 0; c < 4; ++c) {
        planes[c].assign(static_cast<size_t>(mw * mh), 0);
        list[c] = AreaMask{planes[c].data(), mw, r};
      }
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
          const int row = y - 80, col = eye ? k.bAt - x : x - 97;
          if (row > k.rowTo || col < (eye ? k.bFrom : k.aFrom) || col > (eye ? k.bTo : k.aTo)) continue;
          const size_t i = static_cast<size_t>((y - r.top) * mw + (x - r.left));
          planes[0][i] = 255;  // blue and green 0
          planes[1][i] = 255;
          planes[2][i] = 255 - 220;
          planes[3][i] = dark(col, row) ? 255 : 0;
        }
      if (isColour) {
        vfmImgClrBy_BGR_Mask(nullptr, ref.mut(), list, weights, 2);
      } else {
        vfmImgColorByMask(ref.mut(), &list[3], 0x0000FF, 256, 16);
      }
    }
    EXPECT_TRUE(f.same(ref));
  }
}

}  // namespace
