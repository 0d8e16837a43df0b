#include "vfm_eyemask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "vfm_curve.h"
#include "vfm_default_models.h"
#include "vfm_engine.h"
#include "vfm_image.h"
#include "vfm_mask.h"
#include "vfm_test_support.h"
#include "vfm_resample.h"

namespace {

using vfmtest::Mask;



TEST(VfmEyeMask, ModelChecksComeBeforeAnyWork) {
  vfmtest::EyeModel e;
  const Point eye[4] = {{100, 100}, {140, 88}, {180, 100}, {140, 110}};
  Mask out;
  EXPECT_EQ(vfmCreateLeftEyeMask(nullptr, eye, &out.m, nullptr), -1504);
  EXPECT_EQ(vfmCreateRightEyeMask(nullptr, eye, &out.m, nullptr), -1504);
  ModelImage m = e.m;
  m.lKeyPtsNum = 3;
  EXPECT_EQ(vfmCreateLeftEyeMask(nullptr, eye, &out.m, &m), -1202);
  m = e.m;
  m.img.u32PixelFormat = VFM_IMG_BGR;
  EXPECT_EQ(vfmCreateRightEyeMask(nullptr, eye, &out.m, &m), -1502);
  m.img.u32PixelFormat = 0;
  EXPECT_EQ(vfmCreateRightEyeMask(nullptr, eye, &out.m, &m), -1504);
  EXPECT_EQ(out.m.pData, nullptr);
  // A model without pixels is refused as well.
  for (int side = 0; side < 2; ++side) {
    m = e.m;
    (side ? m.img.i32Height : m.img.i32Width) = 0;
    EXPECT_NE(vfmCreateLeftEyeMask(nullptr, eye, &out.m, &m), 0) << side;
    EXPECT_EQ(out.m.pData, nullptr) << side;
  }
}

TEST(VfmEyeMask, NormalEyeFillsBothLidsAndSwappedLidsGiveNothing) {
  vfmtest::EyeModel e;
  const Point eye[4] = {{100, 100}, {140, 86}, {180, 100}, {140, 114}};
  Mask out;
  ASSERT_EQ(vfmCreateLeftEyeMask(nullptr, eye, &out.m, &e.m), 0);
  EXPECT_GT(out.at(140, 94), 200);   // upper lid half
  EXPECT_GT(out.at(140, 106), 200);  // lower lid half
  EXPECT_EQ(out.at(100, 80), 0);
  const Point swapped[4] = {eye[0], eye[3], eye[2], eye[1]};
  Mask none;
  ASSERT_EQ(vfmCreateLeftEyeMask(nullptr, swapped, &none.m, &e.m), 0);
  ASSERT_NE(none.m.pData, nullptr);
  EXPECT_EQ(none.sum(), 0);
  // A rectangle wholly above-left of the image: 0 and no mask.
  const Point off[4] = {{-300, -300}, {-260, -310}, {-220, -300}, {-260, -290}};
  Mask empty;
  EXPECT_EQ(vfmCreateLeftEyeMask(nullptr, off, &empty.m, &e.m), 0);
  EXPECT_EQ(empty.m.pData, nullptr);
  // An eye over the top edge: the mask's rectangle starts at row 0 and still holds the
  // lids below it.
  const Point top[4] = {{100, 4}, {140, -10}, {180, 4}, {140, 18}};
  Mask clipped;
  ASSERT_EQ(vfmCreateLeftEyeMask(nullptr, top, &clipped.m, &e.m), 0);
  ASSERT_NE(clipped.m.pData, nullptr);
  EXPECT_EQ(clipped.m.rcMask.top, 0);
  EXPECT_GT(clipped.at(140, 8), 200);
  // A model one pixel wide is a model: its column is warped between the lid points.
  std::vector<uint8_t> column(12, 255);
  Point pts[4] = {{-10, 6}, {0, 0}, {10, 6}, {0, 12}};
  const ModelImage thin = vfmtest::GrayModel(column, 1, 12, pts, 4);
  Mask narrow;
  EXPECT_EQ(vfmCreateLeftEyeMask(nullptr, eye, &narrow.m, &thin), 0);
  // So is a model one pixel high.
  std::vector<uint8_t> row(12, 255);
  Point rowPts[4] = {{0, 0}, {6, -6}, {11, 0}, {6, 6}};
  const ModelImage flat = vfmtest::GrayModel(row, 12, 1, rowPts, 4);
  Mask low;
  EXPECT_EQ(vfmCreateLeftEyeMask(nullptr, eye, &low.m, &flat), 0);
  // A lower lid twice as deep as the upper one: the lower warp's rectangle reaches 32
  // rows above the corner line, the upper one's about 19. Above the corner line the
  // mask is the upper warp's, so the rows above it hold 0.
  const Point deep[4] = {{100, 100}, {140, 86}, {180, 100}, {140, 124}};
  Mask d;
  ASSERT_EQ(vfmCreateLeftEyeMask(nullptr, deep, &d.m, &e.m), 0);
  ASSERT_LE(d.m.rcMask.top, 70);
  int lit = 0;
  for (int y = d.m.rcMask.top; y < 80; ++y)
    for (int x = d.m.rcMask.left; x < d.m.rcMask.right; ++x) lit += d.at(x, y) != 0;
  EXPECT_EQ(lit, 0);
  EXPECT_GT(d.at(140, 110), 200);
}

// Both lid points on one side of the corner line E0-E2 (row 100). Upper lid below it:
// above the line is cleared, below it the lower warp shows where the upper one is empty
// and both cancel where they overlap. Lower lid above it: below the line is cleared and
// above it the upper warp loses the part the lower one covers.
TEST(VfmEyeMask, LidsOnOneSideOfTheCornerLine) {
  vfmtest::EyeModel e;
  // The slanted corner line runs to (180, 120): at column 140 it lies on row 110.
  struct Case {
    const char* what;
    Point corner, upper, lower;
    int32_t fullY, cancelledY, clearedY;
  } cases[] = {
      {"both below", {180, 100}, {140, 108}, {140, 120}, 114, 104, 94},
      {"both above", {180, 100}, {140, 80}, {140, 92}, 86, 96, 106},
      {"both below a slanted line", {180, 120}, {140, 118}, {140, 130}, 124, 114, 104},
      {"both above a slanted line", {180, 120}, {140, 90}, {140, 102}, 96, 106, 116},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Point eye[4] = {{100, 100}, c.upper, c.corner, c.lower};
    Mask out;
    ASSERT_EQ(vfmCreateLeftEyeMask(nullptr, eye, &out.m, &e.m), 0);
    EXPECT_GT(out.at(140, c.fullY), 200);
    EXPECT_EQ(out.at(140, c.cancelledY), 0);  // 255 - 255 where both warps are full
    EXPECT_EQ(out.at(140, c.clearedY), 0);
  }
}

// The default eye model's mask ends at the lids: at most a faint weight on the lid line
// through the lid points, none a pixel beyond, full inside (the iris colour is clipped to
// it and would tint the lids).
TEST(VfmEyeMask, DefaultEyeModelEndsAtTheLids) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  ASSERT_EQ(VFM(VFM_SetModelData)(h, vfmDefaultModelData, vfmDefaultModelSize), 0);
  const Point eye[4] = {{100, 100}, {140, 86}, {180, 100}, {140, 114}};
  Mask out;
  ASSERT_EQ(vfmCreateLeftEyeMask(nullptr, eye, &out.m, &static_cast<const MakeupEngine*>(h)->eyeMaskModel), 0);
  EXPECT_LE(out.at(140, 86), 64);  // on the upper lid point
  EXPECT_LE(out.at(140, 114), 64);  // on the lower one
  EXPECT_LE(out.at(140, 85), 16);
  EXPECT_LE(out.at(140, 115), 16);
  for (int x : {130, 140, 150}) EXPECT_EQ(out.at(x, 100), 255) << x;
  VFM(VFM_UnInitialEngine)(h);
}

TEST(VfmEyeMask, SecondEyeOfAMirroredFaceIsTheMirrorImage) {
  vfmtest::EyeModel e;
  const int W = 400;
  const Point a[4] = {{100, 100}, {140, 86}, {180, 100}, {140, 114}};
  auto mir = [&](Point p) { return Point{W - 1 - p.x, p.y}; };
  const Point b[4] = {mir(a[2]), mir(a[1]), mir(a[0]), mir(a[3])};
  Mask ma, mb;
  ASSERT_EQ(vfmCreateLeftEyeMask(nullptr, a, &ma.m, &e.m), 0);
  ASSERT_EQ(vfmCreateRightEyeMask(nullptr, b, &mb.m, &e.m), 0);
  // The box smoothing of an even side and the rounding of the affine maps place the
  // mirrored mask up to one column off; at the best of those shifts it matches.
  long best = -1, total = 0;
  for (int shift = -1; shift <= 1; ++shift) {
    long diff = 0;
    total = 0;
    for (int y = 60; y < 140; ++y)
      for (int x = 80; x < 200; ++x) {
        diff += std::abs(ma.at(x, y) - mb.at(W - 1 - x + shift, y));
        total += ma.at(x, y);
      }
    if (best < 0 || diff < best) best = diff;
  }
  EXPECT_LT(best, total / 50);
}

TEST(VfmEyeMask, CurveMaskMarginsAndOutsideValue) {
  const struct {
    int width;
    int margin;
    int outside, inside;  // a full window of 1s and of 255s after the box mean
  } cases[] = {{40, 2, 1, 255}, {400, 8, 1, 255},
               // 96 >> 5 = 3, from the upper lid's ends. A side of 6 is no power of two:
               // the mean multiplies by the truncated 0x800000 / 36, so 36 x 1 gives 0 and
               // 36 x 255 gives 254.
               {96, 3, 0, 254}};
  for (const auto& c : cases) {
    const Point k[4] = {{10, 50}, {10 + c.width / 2, 40}, {10 + c.width, 50}, {10 + c.width / 2, 60}};
    FeatureCurve curve{};
    int32_t nU = 0;
    ASSERT_EQ(vfmCreateEyeCurve(nullptr, k, 4, &curve, &nU), 0);
    Mask out;
    ASSERT_EQ(vfmCreateEyeMask(nullptr, &curve, nU, &out.m), 0);
    EXPECT_EQ(out.m.rcMask.left, 10 - c.margin) << c.width;
    EXPECT_EQ(out.m.rcMask.right, 10 + c.width + c.margin + 1) << c.width;
    EXPECT_EQ(out.at(out.m.rcMask.left + c.margin, out.m.rcMask.top + c.margin), c.outside) << c.width;
    // The smoothing (side 2m) averages zeros in past the mask's edge: a quarter of the
    // corner's window holds the outside's 1s, which round down to 0.
    EXPECT_EQ(out.at(out.m.rcMask.left, out.m.rcMask.top), 0) << c.width;
    EXPECT_EQ(out.at(10 + c.width / 2, 50), c.inside) << c.width;
    vfmReleaseCurve(nullptr, &curve);
  }
  // A hand-made contour whose first point is its top: (20, 10), (40, 30), (0, 30), two
  // upper points 28 apart (margin 2). The box reaches from row 8 to row 33.
  {
    Point tri[3] = {{20, 10}, {40, 30}, {0, 30}};
    const FeatureCurve curve{tri, 3};
    Mask out;
    ASSERT_EQ(vfmCreateEyeMask(nullptr, &curve, 2, &out.m), 0);
    EXPECT_EQ(std::vector<int>({out.m.rcMask.left, out.m.rcMask.top, out.m.rcMask.right, out.m.rcMask.bottom}),
              std::vector<int>({-2, 8, 43, 33}));
  }
  FeatureCurve empty{};
  Mask none;
  EXPECT_EQ(vfmCreateEyeMask(nullptr, &empty, 0, &none.m), -1);
  Point one{10, 10};
  const FeatureCurve noCount{&one, 0}, noPoints{nullptr, 3};
  EXPECT_EQ(vfmCreateEyeMask(nullptr, &noCount, 0, &none.m), -1);
  EXPECT_EQ(vfmCreateEyeMask(nullptr, &noPoints, 0, &none.m), -1);
  EXPECT_EQ(none.m.pData, nullptr);
  // A single point is a curve: its box with the least margin, 2.
  const FeatureCurve single{&one, 1};
  Mask dot;
  ASSERT_EQ(vfmCreateEyeMask(nullptr, &single, 1, &dot.m), 0);
  EXPECT_EQ(std::vector<int>({dot.m.rcMask.left, dot.m.rcMask.top, dot.m.rcMask.right, dot.m.rcMask.bottom}),
            std::vector<int>({8, 8, 13, 13}));
}

TEST(VfmEyeMask, TrimClearsTheLeftOfTheDirection) {
  struct Case {
    Point a, b;
    int clearedX, keptX, clearedY, keptY;
  } cases[] = {
      {{10, 20}, {10, 0}, 9, 10, 5, 5},    // upward: columns left of 10 cleared
      {{0, 5}, {20, 5}, 3, 3, 4, 5},       // left to right: rows above 5 cleared
  };
  for (const Case& c : cases) {
    Mask m;
    const Rect r{0, 0, 20, 20};
    ASSERT_EQ(vfmAreaMaskCreate(nullptr, &m.m, &r), 0);
    vfmAreaMaskSet(&m.m, 200);
    vfmTrimMaskBy2Pt(&m.m, c.a, c.b, nullptr, 0);
    if (c.a.x == c.b.x) {
      EXPECT_EQ(m.at(c.clearedX, 10), 0);
      EXPECT_EQ(m.at(c.keptX, 10), 200);
    } else {
      EXPECT_EQ(m.at(10, c.clearedY), 0);
      EXPECT_EQ(m.at(10, c.keptY), 200);
    }
  }
  // Restore keeps the disc around the segment from the reference.
  Mask m, ref;
  const Rect r{0, 0, 20, 20};
  ASSERT_EQ(vfmAreaMaskCreate(nullptr, &m.m, &r), 0);
  ASSERT_EQ(vfmAreaMaskCreate(nullptr, &ref.m, &r), 0);
  vfmAreaMaskSet(&m.m, 200);
  vfmAreaMaskSet(&ref.m, 77);
  vfmTrimMaskBy2Pt(&m.m, Point{10, 14}, Point{10, 6}, &ref.m, 1);
  EXPECT_EQ(m.at(8, 10), 77);
  EXPECT_EQ(m.at(2, 10), 0);
  EXPECT_EQ(m.at(12, 10), 77);
  EXPECT_EQ(m.at(15, 10), 200);
  // A slanted cut from (4, 13) up to (12, 5): X(y) = 4 + (-8)(y - 13) / 8 = 17 - y, the
  // columns left of it cleared; the disc about (8, 9) through the ends (r^2 = 32, in the
  // square of half side R = 8) comes back from the reference.
  vfmAreaMaskSet(&m.m, 200);
  vfmTrimMaskBy2Pt(&m.m, Point{4, 13}, Point{12, 5}, &ref.m, 1);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool disc = (x - 8) * (x - 8) + (y - 9) * (y - 9) <= 32;
      EXPECT_EQ(m.at(x, y), disc ? 77 : (x < 17 - y ? 0 : 200)) << x << "," << y;
    }
}

// Every pixel of a trim by a slanted or level line against the side rule, on a mask
// whose rectangle does not start at the origin.
TEST(VfmEyeMask, TrimBySlantedAndLevelLinesClearsExactlyTheLeftSide) {
  const Rect r{5, 3, 25, 19};
  struct Case {
    Point a, b;
  } cases[] = {{{9, 17}, {21, 4}}, {{22, 2}, {8, 20}}, {{7, 10}, {30, 10}}, {{24, 8}, {6, 8}}, {{12, 40}, {14, -6}}};
  // The reference of a restore: a value of its own at every pixel.
  auto refAt = [](int32_t x, int32_t y) { return static_cast<uint8_t>(1 + (x * 7 + y * 3) % 250); };
  Mask ref;
  ASSERT_EQ(vfmAreaMaskCreate(nullptr, &ref.m, &r), 0);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) ref.m.pData[(y - r.top) * ref.m.lPitch + (x - r.left)] = refAt(x, y);
  for (const Case& c : cases)
    for (int restore = 0; restore < 2; ++restore) {
      SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y << " restore " << restore);
      Mask m;
      ASSERT_EQ(vfmAreaMaskCreate(nullptr, &m.m, &r), 0);
      vfmAreaMaskSet(&m.m, 200);
      vfmTrimMaskBy2Pt(&m.m, c.a, c.b, &ref.m, restore);
      // The disc about the segment's middle through its ends, within the square of half
      // side (|dy| + |dx|) / 2.
      const Point mid{(c.a.x + c.b.x) / 2, (c.a.y + c.b.y) / 2};
      const int R = (std::abs(c.a.y - c.b.y) + std::abs(c.a.x - c.b.x)) / 2;
      const int r2 = (c.a.x - mid.x) * (c.a.x - mid.x) + (c.a.y - mid.y) * (c.a.y - mid.y);
      for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
          bool cleared;
          if (c.a.y != c.b.y) {
            const int32_t X = c.a.x + ((c.a.x - c.b.x) * (y - c.a.y)) / (c.a.y - c.b.y);
            cleared = c.a.y > c.b.y ? x < X : x >= X;
          } else {
            cleared = c.a.x <= c.b.x ? y < c.a.y : y >= c.a.y;
          }
          const bool disc = restore && std::abs(x - mid.x) <= R && std::abs(y - mid.y) <= R &&
                            (x - mid.x) * (x - mid.x) + (y - mid.y) * (y - mid.y) <= r2;
          EXPECT_EQ(disc ? refAt(x, y) : (cleared ? 0 : 200), m.at(x, y)) << x << "," << y;
        }
    }
}

TEST(VfmEyeMask, MultiMaskTint) {
  uint8_t planes[4][4] = {{0, 255, 255, 0}, {0, 0, 255, 255}, {0}, {0}};
  InteriorImg masks{};
  masks.u32PixelFormat = 0x10100011;
  masks.i32Width = 4;
  masks.i32Height = 1;
  for (int i = 0; i < 4; ++i) {
    masks.ppu8Plane[i] = planes[i];
    masks.pi32Pitch[i] = 4;
  }
  uint8_t bgr[12];
  InteriorImg target{};
  target.u32PixelFormat = VFM_IMG_BGR;
  target.i32Width = 4;
  target.i32Height = 1;
  target.ppu8Plane[0] = bgr;
  target.pi32Pitch[0] = 12;
  const uint32_t colours[4] = {0xFF8000, 0x0000FF, 0, 0};  // BBGGRR
  ASSERT_EQ(vfmMixBGRbyMultiMask(&masks, colours, &target), 0);
  EXPECT_EQ((std::vector<int>(bgr, bgr + 3)), (std::vector<int>{255, 255, 255}));  // mask 0: white
  EXPECT_EQ((std::vector<int>(bgr + 3, bgr + 6)), (std::vector<int>{255, 128, 1}));
  for (uint32_t code : {0x10100015u, 0x10200011u, 0x00100011u, 0x10100010u}) {
    masks.u32PixelFormat = code;
    EXPECT_EQ(vfmMixBGRbyMultiMask(&masks, colours, &target), -101) << std::hex << code;
  }
  masks.u32PixelFormat = 0x10100012;
  ASSERT_EQ(vfmMixBGRbyMultiMask(&masks, colours, &target), 0);
  // Two planes multiply: pixel 2 has both masks full.
  EXPECT_LE(bgr[6], 2);
}

TEST(VfmEyeMask, SkinFixDarkensOnlyLumaAlongTheLid) {
  const int W = 160, H = 80;
  const Point k[4] = {{20, 40}, {80, 25}, {140, 40}, {80, 55}};
  FeatureCurve curve{};
  int32_t nU = 0;
  ASSERT_EQ(vfmCreateEyeCurve(nullptr, k, 4, &curve, &nU), 0);
  for (uint32_t code : {uint32_t{VFM_IMG_YUYV}, uint32_t{VFM_IMG_GRAY}}) {
    InteriorImg img{};
    ASSERT_EQ(vfmImgCreate(nullptr, &img, code, W, H), 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) vfmImgSetPixel(&img, x, y, ((y == 28 ? 40u : 180u) << 16) | 0x7090);
    std::vector<uint32_t> before;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) before.push_back(vfmImgGetPixel(&img, x, y));
    ASSERT_EQ(vfmFixEyeLineSkin(nullptr, &img, curve.pPoints, nU), 0);
    int darker = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint32_t now = vfmImgGetPixel(&img, x, y), was = before[y * W + x];
        EXPECT_LE(now >> 16, was >> 16);
        if (code == VFM_IMG_YUYV) {
          EXPECT_EQ(now & 0xFFFF, was & 0xFFFF);
        }
        darker += (now >> 16) < (was >> 16);
      }
    EXPECT_GT(darker, 50) << std::hex << code;
    vfmImgRelease(nullptr, &img);
  }
  // A band clipped by the image border: -1202, image unchanged.
  InteriorImg small{};
  ASSERT_EQ(vfmImgCreate(nullptr, &small, VFM_IMG_GRAY, 100, 30), 0);
  vfmImgSet(&small, 90);
  EXPECT_EQ(vfmFixEyeLineSkin(nullptr, &small, curve.pPoints, nU), -1202);
  EXPECT_EQ(vfmImgGetY(&small, 50, 25), 90);
  vfmImgRelease(nullptr, &small);
  vfmReleaseCurve(nullptr, &curve);
}

// Multi-mask tint for one to four planes: per channel the product of
// f = ((256 - m) 255 + 128 + c m) >> 8 over the planes, then ((prod + half) >> s) + k - 1
// with s = 8 (k - 1) and half = 2^s / 2, at most 255. Two rows: the second holds the
// first's values turned over (255 - m), and the target's rows have a pitch of their own.
TEST(VfmEyeMask, MultiMaskTintOfEachPlaneCount) {
  const uint8_t vals[4][3] = {{255, 40, 0}, {200, 255, 90}, {128, 7, 255}, {255, 255, 33}};
  const uint32_t colours[4] = {0x1080F0, 0x30C020, 0x808080, 0xFF00FF};
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    uint8_t planes[4][12];
    InteriorImg masks{};
    masks.u32PixelFormat = 0x10100010u + static_cast<uint32_t>(k);
    masks.i32Width = 3;
    masks.i32Height = 2;
    for (int i = 0; i < 4; ++i) {
      for (int x = 0; x < 3; ++x) {
        planes[i][x] = vals[i][x];
        planes[i][4 + x] = static_cast<uint8_t>(255 - vals[i][x]);
        planes[i][8 + x] = 99;  // a row past the masks' height
      }
      masks.ppu8Plane[i] = planes[i];
      masks.pi32Pitch[i] = 4;
    }
    uint8_t bgr[3 * 12] = {};
    std::fill(bgr + 24, bgr + 36, 0x5A);  // the row past the target's height
    InteriorImg target{};
    target.u32PixelFormat = VFM_IMG_BGR;
    target.i32Width = 3;
    target.i32Height = 2;
    target.ppu8Plane[0] = bgr;
    target.pi32Pitch[0] = 12;
    ASSERT_EQ(vfmMixBGRbyMultiMask(&masks, colours, &target), 0);
    const uint32_t s = 8u * static_cast<uint32_t>(k - 1), half = k == 1 ? 0 : (1u << s) / 2;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          const int shift = ch == 0 ? 16 : (ch == 1 ? 8 : 0);
          uint32_t prod = 1;
          for (int i = 0; i < k; ++i) {
            const uint32_t m = y ? 255u - vals[i][x] : vals[i][x], c = (colours[i] >> shift) & 0xFF;
            prod *= ((256 - m) * 255 + 128 + c * m) >> 8;
          }
          EXPECT_EQ(bgr[12 * y + 3 * x + ch], std::min<uint32_t>(((prod + half) >> s) + k - 1, 255)) << x << "," << y << " " << ch;
        }
    for (int x = 9; x < 12; ++x) EXPECT_EQ(bgr[x], 0) << "past the first row's pixels";
    for (int x = 24; x < 36; ++x) EXPECT_EQ(bgr[x], 0x5A) << "below the target";
  }
  EXPECT_EQ(vfmMixBGRbyMultiMask(nullptr, colours, nullptr), -2);
}

TEST(VfmEyeMask, StandEyePointsComeFromASetModel) {
  Point pts[5] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
  std::vector<uint8_t> px(4);
  ModelImage m = vfmtest::GrayModel(px, 2, 2, pts, 5);
  Point out[4] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  EXPECT_EQ(vfmGetStandEye4Pts(out, &m), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].x, pts[i].x);
    EXPECT_EQ(out[i].y, pts[i].y);
  }
  Point kept[4] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  m.img.u32PixelFormat = 0;
  EXPECT_EQ(vfmGetStandEye4Pts(kept, &m), 0);
  m.img.u32PixelFormat = VFM_IMG_GRAY;
  m.pKeyPts = nullptr;
  EXPECT_EQ(vfmGetStandEye4Pts(kept, &m), 0);
  EXPECT_EQ(vfmGetStandEye4Pts(kept, nullptr), 0);
  EXPECT_EQ(vfmGetStandEye4Pts(nullptr, &m), 0);
  for (const Point& p : kept) EXPECT_EQ(p.x + p.y, -2);
}

// The skin fix along a straight lid, level or upright: lid points 16 apart over 128
// pixels (d = 128 >> 5 = 4) on line 70, whose band edges lie d to either side. The box
// is 136 x 16 from (16, 62) (transposed when upright). The band mask is 255 from edge to
// edge and end to end, box-smoothed with side 2d; then each weighted pixel takes the
// darkest luma within d along its row, the darkest of those within d along its column,
// and mixes it in by its weight. Luma varies over the picture so every window matters.
TEST(VfmEyeMask, SkinFixTakesTheDarkestLumaNearTheLid) {
  auto luma = [](int x, int y) { return 120 + (x * 7 + y * 13) % 61; };
  const int d = 4, bw = 136, bh = 16, left = 16, top = 62;
  // Band mask in box coordinates (a along the lid, b across), smoothed.
  auto band = [&](int a, int b) { return a >= 4 && a <= 132 && b >= 4 && b <= 12 ? 255 : 0; };
  std::vector<int> g(bw * bh), hmin(bw * bh), newY(bw * bh);
  for (int b = 0; b < bh; ++b)
    for (int a = 0; a < bw; ++a) {
      int sum = 0;
      for (int j = b - 4; j < b + 4; ++j)
        for (int i = a - 4; i < a + 4; ++i) sum += band(i, j);
      g[b * bw + a] = sum >> 6;
    }
  for (bool upright : {false, true}) {
    SCOPED_TRACE(upright ? "upright" : "level");
    const int W = upright ? 110 : 200, H = upright ? 200 : 110;
    auto imgX = [&](int a, int b) { return upright ? top + b : left + a; };
    auto imgY = [&](int a, int b) { return upright ? left + a : top + b; };
    auto Y = [&](int a, int b) { return luma(imgX(a, b), imgY(a, b)); };
    // Row pass along the image rows, column pass along the image columns: for a level
    // lid a runs along the rows, for an upright one b does.
    auto G = [&](int a, int b) { return g[b * bw + a]; };
    for (int b = 0; b < bh; ++b)
      for (int a = 0; a < bw; ++a) {
        int m = 0;
        if (G(a, b) > 0) {
          m = 255;
          for (int k = -d; k <= d; ++k) {
            const int i = upright ? a : a + k, j = upright ? b + k : b;
            if (i >= 0 && i < bw && j >= 0 && j < bh && G(i, j) != 0) m = std::min(m, Y(i, j));
          }
        }
        hmin[b * bw + a] = m;
      }
    for (int b = 0; b < bh; ++b)
      for (int a = 0; a < bw; ++a) {
        const int gv = G(a, b);
        int v = 0;
        if (gv > 0) {
          int m = 255;
          for (int k = -d; k <= d; ++k) {
            const int i = upright ? a + k : a, j = upright ? b : b + k;
            if (i >= 0 && i < bw && j >= 0 && j < bh && hmin[j * bw + i] != 0) m = std::min(m, hmin[j * bw + i]);
          }
          v = m != 255 ? (gv * m + Y(a, b) * (256 - gv)) >> 8 : 0;
        }
        newY[b * bw + a] = v;
      }
    std::vector<Point> lid;
    for (int t = 20; t <= 148; t += 16) lid.push_back(upright ? Point{70, t} : Point{t, 70});
    for (uint32_t code : {uint32_t{VFM_IMG_YUYV}, uint32_t{VFM_IMG_Y1VY0U}, uint32_t{VFM_IMG_YUV420PLANAR},
                          uint32_t{VFM_IMG_GRAY}}) {
      InteriorImg img{};
      ASSERT_EQ(vfmImgCreate(nullptr, &img, code, W, H), 0);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) vfmImgSetPixel(&img, x, y, (static_cast<uint32_t>(luma(x, y)) << 16) | 0x7090);
      std::vector<uint32_t> before;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) before.push_back(vfmImgGetPixel(&img, x, y));
      ASSERT_EQ(vfmFixEyeLineSkin(nullptr, &img, lid.data(), static_cast<int32_t>(lid.size())), 0);
      int moved = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const int a = upright ? y - left : x - left, b = upright ? x - top : y - top;
          const bool inBox = a >= 0 && a < bw && b >= 0 && b < bh;
          const int was = luma(x, y);
          const int want = inBox && newY[b * bw + a] != 0 ? newY[b * bw + a] : was;
          moved += want != was;
          ASSERT_EQ(want, static_cast<int>((vfmImgGetPixel(&img, x, y) >> 16) & 0xFF))
              << std::hex << code << std::dec << " at " << x << "," << y;
          if (code != VFM_IMG_GRAY) {
            ASSERT_EQ(before[y * W + x] & 0xFFFF, vfmImgGetPixel(&img, x, y) & 0xFFFF);
          }
        }
      EXPECT_GT(moved, 1000);
      vfmImgRelease(nullptr, &img);
    }
  }
}

}  // namespace
