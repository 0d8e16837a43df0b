// VMFB_FeatureDetect as the framework calls it: argument checks, the point sets of
// the modes on rendered faces in every orientation, a real photo, and running out
// of memory. The end-to-end cases go through liblumerine.so.
#include "vmfb_feature.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fot_alloc_fixture.h"
#include "guarded_plane.h"
#include "rt31_kernel_mode.h"
#include "synth_face_renderer.h"
#include "vmfb_test_support.h"

namespace {

using synthface::Frame;
using vmfbtest::Box;
using vmfbtest::Lumerine;

// Outer eye corners and mouth corners of the renderer's 39-point shape.
const int kTruth[4] = {7, 19, 25, 29};

struct Scene {
  synthface::Shape39 shape;
  Frame frame;
  Box box;
};

Scene Face(uint32_t format, float cx = 320, float cy = 240, float size = 200, int32_t W = 640,
           int32_t H = 480) {
  Scene s;
  s.shape = synthface::FrontalShape(cx, cy, size);
  synthface::RenderOptions o;
  o.format = format;
  o.width = W;
  o.height = H;
  s.frame = synthface::Render(s.shape, o);
  s.box = vmfbtest::FaceBox(s.shape);
  return s;
}

// A grey 0x801 frame of W x H over plane bytes (chroma neutral).
struct GreyFrame {
  std::vector<uint8_t> bytes;
  VSVL_OFFSCREEN img{};
  GreyFrame(int32_t W, int32_t H) : bytes(size_t(W) * H * 3 / 2, 128) {
    img.u32PixelFormat = 0x801;
    img.i32Width = W;
    img.i32Height = H;
    img.ppu8Plane[0] = bytes.data();
    img.ppu8Plane[1] = bytes.data() + size_t(W) * H;
    img.pi32Pitch[0] = img.pi32Pitch[1] = W;
  }
  uint8_t& at(int32_t x, int32_t y) { return bytes[size_t(y) * img.i32Width + x]; }
};

int32_t Detect(const Lumerine& lib, const VSVL_OFFSCREEN* img, Box b, int32_t code, int32_t mode,
            int32_t* pts) {
  VmfbFeatureRequest q = {b.l, b.t, b.r, b.b, code, pts, mode};
  return lib.detect(nullptr, img, &q, nullptr, nullptr);
}

TEST(FeatureDetect, ArgumentTable) {
  Lumerine lib;
  ASSERT_NE(lib.detect, nullptr);
  std::vector<uint8_t> plane(16385 * 21 * 3, 90);
  struct Case {
    const char* what;
    uint32_t format;
    int32_t W, H, l, t, r, b, code, mode;
    bool null_points, null_plane1;
    int32_t expect;
  };
  const Case cases[] = {
      {"width 19", 0x701, 200, 200, 10, 10, 29, 60, 1, 1, false, false, 2},
      {"width 20", 0x701, 200, 200, 10, 10, 30, 60, 1, 1, false, false, 0},
      {"height 19", 0x701, 200, 200, 10, 100, 60, 119, 1, 1, false, false, 2},
      {"height 20", 0x701, 200, 200, 10, 100, 60, 120, 1, 1, false, false, 0},
      {"top < 0", 0x701, 200, 200, 10, -1, 60, 60, 1, 1, false, false, 2},
      {"right = W", 0x701, 200, 200, 10, 10, 200, 60, 1, 1, false, false, 2},
      {"right = W - 1", 0x701, 200, 200, 10, 10, 199, 60, 1, 1, false, false, 0},
      {"bottom = H", 0x701, 200, 200, 10, 10, 60, 200, 1, 1, false, false, 2},
      {"left < 0", 0x701, 200, 200, -1, 10, 60, 60, 1, 1, false, false, 2},
      {"mode 0", 0x701, 200, 200, 10, 10, 60, 60, 1, 0, false, false, 2},
      {"mode 9", 0x701, 200, 200, 10, 10, 60, 60, 1, 9, false, false, 2},
      {"tiled 641 x 481", 0xC01, 641, 481, 10, 10, 60, 60, 1, 1, false, false, 2},
      {"tiled 640 x 481", 0xC01, 640, 481, 10, 10, 60, 60, 1, 1, false, false, 0},
      {"tiled 641 x 480", 0xC01, 641, 480, 10, 10, 60, 60, 1, 1, false, false, 0},
      {"unknown format", 0x702, 200, 200, 10, 10, 60, 60, 1, 1, false, false, 2},
      // A layout the frame check does not size (0x602) is held to sides of 16384.
      {"0x602 width 16384", 0x602, 16384, 21, 10, 0, 60, 20, 1, 1, false, false, 0},
      {"0x602 width 16385", 0x602, 16385, 21, 10, 0, 60, 20, 1, 1, false, false, 2},
      {"0x602 height 16385", 0x602, 21, 16385, 0, 10, 20, 60, 1, 1, false, false, 2},
      {"null output", 0x701, 200, 200, 10, 10, 60, 60, 1, 1, true, false, 2},
      {"orientation 0", 0x701, 200, 200, 10, 10, 60, 60, 0, 1, false, false, 2},
      {"orientation 5", 0x701, 200, 200, 10, 10, 60, 60, 5, 1, false, false, 2},
      {"mode 8 grey turned", 0x701, 200, 200, 10, 10, 60, 60, 3, 8, false, false, 2},
      {"mode 7 grey turned", 0x701, 200, 200, 10, 10, 60, 60, 3, 7, false, false, 2},
      {"mode 3 bgr turned", 0x201, 200, 200, 10, 10, 60, 60, 2, 3, false, false, 2},
      {"mode 4 rgb16 turned", 0x101, 200, 200, 10, 10, 60, 60, 4, 4, false, false, 2},
      {"mode 7 grey upright", 0x701, 200, 200, 10, 10, 60, 60, 1, 7, false, false, 0},
      {"mode 8 rgb16", 0x101, 200, 200, 10, 10, 60, 60, 1, 8, false, false, 2},
      {"mode 8 bgr turned", 0x201, 200, 200, 10, 10, 60, 60, 2, 8, false, false, 2},
      {"mode 8 bgr upright", 0x201, 200, 200, 10, 10, 60, 60, 1, 8, false, false, 0},
      // Every luma and semi-planar layout serves the modes without refinement, and
      // the semi-planar ones mode 8 as well (their chroma plane given).
      {"0x603 mode 1", 0x603, 200, 200, 10, 10, 60, 60, 1, 1, false, false, 0},
      {"0x105 mode 1", 0x105, 200, 200, 10, 10, 60, 60, 1, 1, false, false, 0},
      {"0x204 mode 2", 0x204, 200, 200, 10, 10, 60, 60, 1, 2, false, false, 0},
      {"0x504 mode 6", 0x504, 200, 200, 10, 10, 60, 60, 1, 6, false, false, 0},
      {"0x601 mode 5", 0x601, 200, 200, 10, 10, 60, 60, 1, 5, false, false, 0},
      {"0x803 mode 1", 0x803, 200, 200, 10, 10, 60, 60, 1, 1, false, false, 0},
      {"0x802 mode 8 upright", 0x802, 200, 200, 10, 10, 60, 60, 1, 8, false, false, 0},
      {"0x803 mode 8 turned", 0x803, 200, 200, 10, 10, 60, 60, 3, 8, false, false, 0},
      {"0x802 mode 3 without chroma", 0x802, 200, 200, 10, 10, 60, 60, 1, 3, false, true, 2},
      {"0x803 mode 7 without chroma", 0x803, 200, 200, 10, 10, 60, 60, 1, 7, false, true, 2},
  };
  for (const uint32_t f : {0x105u, 0x204u, 0x601u, 0x602u, 0x603u, 0xC01u}) {
    for (const int32_t mode : {3, 4, 7}) {
      int32_t pts[32];
      GreyFrame g(208, 208);
      g.img.u32PixelFormat = f;
      g.img.ppu8Plane[0] = plane.data();
      g.img.pi32Pitch[0] = 208 * 3;
      EXPECT_EQ(Detect(lib, &g.img, {10, 10, 60, 60}, 1, mode, pts), 2) << std::hex << f << " mode " << mode;
    }
  }
  for (const Case& c : cases) {
    VSVL_OFFSCREEN img = {};
    img.u32PixelFormat = c.format;
    img.i32Width = c.W;
    img.i32Height = c.H;
    img.ppu8Plane[0] = plane.data();
    img.ppu8Plane[1] = c.null_plane1 ? nullptr : plane.data();
    const bool three = c.format == 0x201 || c.format == 0x204;
    const bool two = c.format == 0x101 || c.format == 0x105 || (c.format >= 0x501 && c.format <= 0x504);
    img.pi32Pitch[0] = three ? 3 * c.W : two ? 2 * c.W : c.W;
    img.pi32Pitch[1] = c.W;
    img.ppu8Plane[2] = plane.data();  // the third plane of the planar layouts
    img.pi32Pitch[2] = c.W;
    int32_t pts[32];
    for (int32_t& v : pts) v = -7;
    VmfbFeatureRequest q = {c.l, c.t, c.r, c.b, c.code, c.null_points ? nullptr : pts, c.mode};
    EXPECT_EQ(lib.detect(nullptr, &img, &q, nullptr, nullptr), c.expect) << c.what;
    if (c.expect == 2) {
      EXPECT_EQ(pts[0], -7) << c.what;
    }
  }
  // Pitches shorter than a row of pixels, or negative, are refused before any read.
  struct PitchCase {
    uint32_t format;
    int32_t pitch0, pitch1, mode;
  };
  for (const PitchCase& c : {PitchCase{0x701, 199, 200, 1}, PitchCase{0x701, -200, 200, 1},
                             PitchCase{0x201, 599, 200, 1}, PitchCase{0x101, 399, 200, 1},
                             PitchCase{0x501, 399, 200, 1}, PitchCase{0x801, 200, 199, 3}}) {
    VSVL_OFFSCREEN img = {};
    img.u32PixelFormat = c.format;
    img.i32Width = img.i32Height = 200;
    img.ppu8Plane[0] = img.ppu8Plane[1] = plane.data();
    img.pi32Pitch[0] = c.pitch0;
    img.pi32Pitch[1] = c.pitch1;
    int32_t out[32];
    for (int32_t& v : out) v = -7;
    VmfbFeatureRequest q = {10, 10, 60, 60, 1, out, c.mode};
    EXPECT_EQ(lib.detect(nullptr, &img, &q, nullptr, nullptr), 2) << std::hex << c.format << std::dec << " " << c.pitch0;
    EXPECT_EQ(out[0], -7);
  }
  int32_t pts[8];
  EXPECT_EQ(lib.detect(nullptr, nullptr, nullptr, nullptr, nullptr), 2);
  VmfbFeatureRequest q = {10, 10, 60, 60, 1, pts, 1};
  EXPECT_EQ(lib.detect(nullptr, nullptr, &q, nullptr, nullptr), 2);
  GreyFrame g(200, 200);
  g.img.ppu8Plane[1] = nullptr;
  q.mode = 3;
  EXPECT_EQ(lib.detect(nullptr, &g.img, &q, nullptr, nullptr), 2) << "semi-planar without chroma";
}

// Odd-width packed 4:2:2 rows are whole four-byte groups: the refinement's window
// reads the last pixel's chroma at byte 2 w + 1, so a pitch of 2 w is refused and a
// plane of exactly 4 x ceil(w / 2) bytes a row (ending at an inaccessible page) is
// read without a fault, in both kernel forms. The planes' bytes are those of the
// fuzz input that first showed the over-read.
TEST(FeatureDetect, OddWidthPackedRowsAreWholeGroups) {
  static const uint8_t kFill[] = {3, 20, 20, 0, 0, 0, 0, 0, 0, 20, 0, 20, 0, 1, 3};
  for (const int32_t portable : {0, 1}) {
    const int32_t previous = RT31SetKernelsPortable(portable);
    for (const auto& size : {std::pair<int32_t, int32_t>{21, 21}, {65, 49}}) {
      const int32_t W = size.first, H = size.second;
      for (const int32_t pitch : {2 * W, 4 * ((W + 1) / 2)}) {
        facelib_test::GuardedPlane plane(size_t(pitch) * H);
        for (size_t i = 0; i < plane.size(); ++i) plane.data()[i] = kFill[i % sizeof kFill];
        VSVL_OFFSCREEN img = {};
        img.u32PixelFormat = 0x501;
        img.i32Width = W;
        img.i32Height = H;
        img.ppu8Plane[0] = plane.data();
        img.pi32Pitch[0] = pitch;
        for (const int32_t mode : {3, 4, 7, 8}) {
          int32_t pts[32];
          for (int32_t& v : pts) v = -7;
          VmfbFeatureRequest q = {0, 0, 20, 20, 1, pts, mode};
          const int32_t r = VMFB_FeatureDetect(nullptr, &img, &q, nullptr, nullptr);
          if (pitch == 2 * W) {
            EXPECT_EQ(r, 2) << W << " x " << H << " mode " << mode;
            EXPECT_EQ(pts[0], -7);
          }
        }
      }
    }
    RT31SetKernelsPortable(previous);
  }
}

// The refinement's window grows the face by 50 pixels a side and 100 below, then is
// cut to the image: a face whose grown window passes the right and bottom edges by a
// pixel or two reads nothing past the caller's plane (which ends at an inaccessible
// page), in both kernel forms, and its points stay inside the image.
TEST(FeatureDetect, RefinementWindowAtTheCornerStaysInsideThePlane) {
  const int32_t W = 200, H = 160;
  facelib_test::GuardedPlane plane(size_t(W) * H);
  for (size_t i = 0; i < plane.size(); ++i) plane.data()[i] = uint8_t(60 + (i * 7) % 97);
  VSVL_OFFSCREEN img = {};
  img.u32PixelFormat = 0x701;
  img.i32Width = W;
  img.i32Height = H;
  img.ppu8Plane[0] = plane.data();
  img.pi32Pitch[0] = W;
  for (const int32_t portable : {0, 1}) {
    const int32_t previous = RT31SetKernelsPortable(portable);
    for (const int32_t right : {W - 51, W - 50, W - 49}) {
      for (const int32_t bottom : {H - 101, H - 100, H - 1}) {
        SCOPED_TRACE(testing::Message() << "portable " << portable << " right " << right << " bottom " << bottom);
        int32_t pts[32];
        for (int32_t& v : pts) v = -7;
        VmfbFeatureRequest q = {right - 60, bottom - 50, right, bottom, 1, pts, 7};
        ASSERT_EQ(VMFB_FeatureDetect(nullptr, &img, &q, nullptr, nullptr), 0);
        for (int i = 0; i < 15; ++i) {
          EXPECT_GE(pts[2 * i], 0) << i;
          EXPECT_LT(pts[2 * i], W) << i;
          EXPECT_GE(pts[2 * i + 1], 0) << i;
          EXPECT_LT(pts[2 * i + 1], H) << i;
        }
      }
    }
    RT31SetKernelsPortable(previous);
  }
}

TEST(FeatureDetect, RenderedFaceGivesOuterEyeAndMouthCorners) {
  Lumerine lib;
  ASSERT_NE(lib.detect, nullptr);
  for (float size = 120; size <= 300; size += 20) {
    Scene s = Face(synthface::kNv12, 320, 230, size);
    int32_t pts[8] = {};
    ASSERT_EQ(Detect(lib, &s.frame.offscreen, s.box, 1, 1, pts), 0);
    // The chain's goals over the eye distance, in its measure of a face (the mean of
    // the two corners), on every render: outer eye corners within 0.08, mouth corners
    // within 0.15.
    const synthface::Shape5 t5 = synthface::To5(s.shape);
    const double iod = hypot(t5[2] - t5[0], t5[3] - t5[1]);
    double e[4];
    for (int i = 0; i < 4; ++i)
      e[i] = hypot(pts[2 * i] - s.shape[2 * kTruth[i]], pts[2 * i + 1] - s.shape[2 * kTruth[i] + 1]) / iod;
    EXPECT_LE((e[0] + e[1]) / 2, 0.08) << "size " << size << ", eye corners " << e[0] << " " << e[1];
    EXPECT_LE((e[2] + e[3]) / 2, 0.15) << "size " << size << ", mouth corners " << e[2] << " " << e[3];
  }
}

// The upright face turned into the orientation of each code; points map the same way.
struct Turned {
  GreyFrame frame;
  Box box;
  int32_t code;
  void Map(int32_t x, int32_t y, int32_t W, int32_t H, int32_t* ox, int32_t* oy) const {
    switch (code) {
      case 2: *ox = y; *oy = W - 1 - x; break;
      case 3: *ox = H - 1 - y; *oy = x; break;
      default: *ox = W - 1 - x; *oy = H - 1 - y; break;
    }
  }
};

TEST(FeatureDetect, TurnedFacesGiveTheSamePointsMappedBack) {
  Lumerine lib;
  ASSERT_NE(lib.detect, nullptr);
  Scene s = Face(synthface::kGrey);
  const int32_t W = 640, H = 480;
  GreyFrame up(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) up.at(x, y) = s.frame.plane0()[y * s.frame.pitch0() + x];
  int32_t ref[8];
  ASSERT_EQ(Detect(lib, &up.img, s.box, 1, 1, ref), 0);
  for (const int32_t code : {2, 3, 4}) {
    const bool turned = code != 4;
    Turned t{GreyFrame(turned ? H : W, turned ? W : H), {}, code};
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        int32_t X, Y;
        t.Map(x, y, W, H, &X, &Y);
        t.frame.at(X, Y) = up.at(x, y);
      }
    int32_t a[2], b[2];
    t.Map(s.box.l, s.box.t, W, H, &a[0], &a[1]);
    t.Map(s.box.r, s.box.b, W, H, &b[0], &b[1]);
    t.box = {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])};
    int32_t pts[8];
    ASSERT_EQ(Detect(lib, &t.frame.img, t.box, code, 1, pts), 0) << code;
    for (int i = 0; i < 4; ++i) {
      int32_t ex, ey;
      t.Map(ref[2 * i], ref[2 * i + 1], W, H, &ex, &ey);
      EXPECT_NEAR(pts[2 * i], ex, 3) << "code " << code << " point " << i;
      EXPECT_NEAR(pts[2 * i + 1], ey, 3) << "code " << code << " point " << i;
    }
  }
}

// Each mode writes its own points, in this order: 1 gives 0, 7, 8, 10; 2 adds 15;
// 5 gives 0 to 11 and 6 adds 15; with the refinement 3 gives 0, 7, 8, 10, 12, 13, 14,
// 4 adds 15, 7 gives 0 to 14 and 8 adds 15. The modes of each group share one pass,
// so the same face gives the same point wherever a mode names it.
TEST(FeatureDetect, EachModeWritesItsPointsInOrder) {
  Lumerine lib;
  ASSERT_NE(lib.detect, nullptr);
  Scene s = Face(synthface::kNv12, 320, 230, 200);
  int32_t out[9][34];
  for (int32_t mode = 1; mode <= 8; ++mode) {
    for (int32_t& v : out[mode]) v = -7;
    ASSERT_EQ(Detect(lib, &s.frame.offscreen, s.box, 1, mode, out[mode]), 0) << "mode " << mode;
  }
  const std::vector<std::vector<int32_t>> sets = {
      {}, {0, 7, 8, 10}, {0, 7, 8, 10, 15}, {0, 7, 8, 10, 12, 13, 14}, {0, 7, 8, 10, 12, 13, 14, 15},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
  // The points of each group, from modes 6 and 8 that name every one of them.
  for (const bool refined : {false, true}) {
    const int32_t full = refined ? 8 : 6;
    std::vector<std::pair<int32_t, int32_t>> point(16, {-1, -1});
    for (size_t i = 0; i < sets[full].size(); ++i) point[sets[full][i]] = {out[full][2 * i], out[full][2 * i + 1]};
    // Points 2 and 3 (and 11 and 15) are apart, so an exchanged entry shows.
    EXPECT_NE(point[2], point[3]);
    EXPECT_NE(point[11], point[15]);
    for (int32_t mode = 1; mode <= 8; ++mode) {
      const bool refines = mode == 3 || mode == 4 || mode == 7 || mode == 8;
      if (refines != refined) continue;
      const std::vector<int32_t>& set = sets[mode];
      for (size_t i = 0; i < set.size(); ++i) {
        EXPECT_EQ(out[mode][2 * i], point[set[i]].first) << "mode " << mode << " entry " << i;
        EXPECT_EQ(out[mode][2 * i + 1], point[set[i]].second) << "mode " << mode << " entry " << i;
      }
      EXPECT_EQ(out[mode][2 * set.size()], -7) << "mode " << mode << ": nothing past its points";
    }
  }
}

TEST(FeatureDetect, ModeEightGivesChinBelowAndContourOutsideTheMouth) {
  Lumerine lib;
  ASSERT_NE(lib.detect, nullptr);
  for (const uint32_t f : {synthface::kYuyv, synthface::kNv12, synthface::kBgr}) {
    Scene s = Face(f);
    int32_t pts[34];
    for (int32_t& v : pts) v = -1;
    ASSERT_EQ(Detect(lib, &s.frame.offscreen, s.box, 1, 8, pts), 0) << std::hex << f;
    EXPECT_EQ(pts[32], -1) << "only 16 points are written";
    const int32_t m8x = pts[16], m8y = pts[17], m10x = pts[20], m10y = pts[21];
    EXPECT_LT(pts[24], m8x) << "point 12 left of the left mouth corner";
    EXPECT_GT(pts[26], m10x) << "point 13 right of the right mouth corner";
    EXPECT_GT(pts[29], std::max(m8y, m10y)) << "chin below the mouth";
    // The chin lies near the rendered one (contour point 3).
    EXPECT_NEAR(pts[28], s.shape[6], 12);
    EXPECT_NEAR(pts[29], s.shape[7], 25);
    // The first stage's points come back through the working image within its step.
    int32_t four[8];
    ASSERT_EQ(Detect(lib, &s.frame.offscreen, s.box, 1, 1, four), 0);
    EXPECT_NEAR(four[0], pts[0], 3);
    EXPECT_NEAR(four[2], pts[14], 3);
    EXPECT_NEAR(four[5], pts[17], 3);
  }
}

TEST(FeatureDetect, RefinementOfTurnedFacesKeepsTheContourBesideTheMouth) {
  Lumerine lib;
  ASSERT_NE(lib.detect, nullptr);
  for (const int32_t code : {1, 2, 3, 4}) {
    // An upright face rendered with the frame turned, as 0x501, via a BGR picture.
    Scene s = Face(synthface::kYuyv, 240, 240, 200, 480, 480);
    Frame f = s.frame;
    const int32_t W = 480;
    Turned t{GreyFrame(1, 1), {}, code};
    std::vector<uint8_t> out(f.bytes.size());
    for (int32_t y = 0; y < W; ++y)
      for (int32_t x = 0; x < W; ++x) {
        int32_t X = x, Y = y;
        if (code != 1) t.Map(x, y, W, W, &X, &Y);
        out[size_t(Y) * 2 * W + 2 * X] = f.bytes[size_t(y) * 2 * W + 2 * x];
        out[size_t(Y) * 2 * W + 2 * X + 1] = 128;
      }
    VSVL_OFFSCREEN img = f.offscreen;
    img.ppu8Plane[0] = out.data();
    int32_t a[2] = {s.box.l, s.box.t}, b[2] = {s.box.r, s.box.b};
    if (code != 1) {
      t.Map(s.box.l, s.box.t, W, W, &a[0], &a[1]);
      t.Map(s.box.r, s.box.b, W, W, &b[0], &b[1]);
    }
    const Box box = {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])};
    int32_t pts[14];
    ASSERT_EQ(Detect(lib, &img, box, code, 3, pts), 0) << code;
    // Back into the upright frame: mouth corners, contour points and chin.
    int32_t u[14];
    for (int i = 0; i < 7; ++i) {
      u[2 * i] = pts[2 * i];
      u[2 * i + 1] = pts[2 * i + 1];
      if (code != 1)
        for (int k = 0; k < 3; ++k) t.Map(u[2 * i], u[2 * i + 1], W, W, &u[2 * i], &u[2 * i + 1]);
    }
    EXPECT_LT(u[8], u[4]) << code;
    EXPECT_GT(u[10], u[6]) << code;
    EXPECT_GT(u[13], std::max(u[5], u[7])) << code;
    EXPECT_NEAR(u[12], s.shape[6], 12) << code;
    // The first stage's points come back through the turned working image within its
    // step.
    int32_t four[8];
    ASSERT_EQ(Detect(lib, &img, box, code, 1, four), 0) << code;
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(pts[i], four[i], 3) << "code " << code << " value " << i;
  }
}

TEST(FeatureDetect, CancelledRefinementStillWritesThePoints) {
  Scene s = Face(synthface::kNv12);
  std::vector<int32_t> seen;
  struct Ctx {
    std::vector<int32_t>* seen;
    int32_t stop_at;
  };
  auto cb = [](int32_t v, int32_t, void* d) -> int32_t {
    Ctx* c = static_cast<Ctx*>(d);
    c->seen->push_back(v);
    return v == c->stop_at ? 1 : 0;
  };
  int32_t full[14], cut[14];
  Ctx go{&seen, -1};
  VmfbFeatureRequest q = {s.box.l, s.box.t, s.box.r, s.box.b, 1, full, 3};
  ASSERT_EQ(VMFB_FeatureDetect(nullptr, &s.frame.offscreen, &q, cb, &go), 0);
  EXPECT_EQ(seen, (std::vector<int32_t>{42, 63, 85, 91, 95, 100}));
  seen.clear();
  Ctx stop{&seen, 91};
  int32_t first[14];
  q.points = first;
  q.mode = 3;
  // The first stage's points of 12 and 13 are the cleared ones, mapped through the
  // working image and back; the refined chin is kept.
  q.points = cut;
  EXPECT_EQ(VMFB_FeatureDetect(nullptr, &s.frame.offscreen, &q, cb, &stop), 6);
  EXPECT_EQ(seen, (std::vector<int32_t>{42, 63, 85, 91}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cut[2 * i], full[2 * i]);
  EXPECT_EQ(cut[12], full[12]);
  EXPECT_EQ(cut[13], full[13]);
  EXPECT_NE(cut[8], full[8]);
  (void)first;
}

TEST(FeatureDetect, OutOfMemoryGivesFourAndLeaksNothing) {
  Scene s = Face(synthface::kNv12, 320, 240, 160);
  bool failed = false;
  for (const int32_t mode : {1, 8}) {
    int32_t pts[32];
    VmfbFeatureRequest q = {s.box.l, s.box.t, s.box.r, s.box.b, 1, pts, mode};
    fottest::FailAllocation(0);
    ASSERT_EQ(VMFB_FeatureDetect(nullptr, &s.frame.offscreen, &q, nullptr, nullptr), 0);
    const int64_t made = fottest::AllocationsMade();
    for (int64_t k = 1; k <= made; ++k) {
      const int64_t live = fottest::LiveBlocks();
      fottest::FailAllocation(k);
      const int32_t rc = VMFB_FeatureDetect(nullptr, &s.frame.offscreen, &q, nullptr, nullptr);
      fottest::FailAllocation(0);
      EXPECT_TRUE(rc == 0 || rc == 4) << "allocation " << k << " gives " << rc;
      failed |= rc == 4;
      EXPECT_EQ(fottest::LiveBlocks(), live) << "mode " << mode << " allocation " << k;
    }
  }
  EXPECT_TRUE(failed);
}

// astronaut.png with OpenCV's face and eye boxes (Debian's python3-opencv and
// python3-skimage).
struct Photo {
  bool ok = false;
  int32_t W = 0, H = 0;
  std::vector<uint8_t> bgr;
  Box face{};
  std::vector<Box> eyes;
};

Photo LoadAstronaut() {
  Photo p;
  char dir[] = "/tmp/vmfb_photoXXXXXX";
  if (!mkdtemp(dir)) return p;
  const std::string cmd = std::string(VMFB_PYTHON3) + " " + VMFB_REFERENCE_SCRIPT + " astronaut " + dir;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return p;
  char word[16];
  while (fscanf(f, "%15s", word) == 1) {
    const std::string w = word;
    if (w == "size") {
      if (fscanf(f, "%d %d", &p.W, &p.H) != 2) break;
    } else {
      Box b;
      if (fscanf(f, "%d %d %d %d", &b.l, &b.t, &b.r, &b.b) != 4) break;
      if (w == "face") {
        p.face = b;
      } else {
        p.eyes.push_back(b);
      }
    }
  }
  const bool ran = pclose(f) == 0;
  const std::string raw = std::string(dir) + "/astronaut.bgr";
  FILE* r = fopen(raw.c_str(), "rb");
  if (r && ran && p.W > 0) {
    p.bgr.resize(size_t(p.W) * p.H * 3);
    p.ok = fread(p.bgr.data(), 1, p.bgr.size(), r) == p.bgr.size();
  }
  if (r) fclose(r);
  remove(raw.c_str());
  rmdir(dir);
  return p;
}

TEST(FeatureDetect, PhotoEyeCornersFallInsideTheEyeBoxes) {
  Lumerine lib;
  ASSERT_NE(lib.detect, nullptr);
  const Photo p = LoadAstronaut();
  if (!p.ok) GTEST_SKIP() << "python3 with OpenCV and scikit-image is not available";
  ASSERT_EQ(p.eyes.size(), 2u);
  // 0x201 as it is; 0x801 by full-range BT.601.
  std::vector<uint8_t> nv(size_t(p.W) * p.H * 3 / 2);
  for (int32_t y = 0; y < p.H; ++y)
    for (int32_t x = 0; x < p.W; ++x) {
      const uint8_t* c = &p.bgr[(size_t(y) * p.W + x) * 3];
      nv[size_t(y) * p.W + x] = uint8_t((9798 * c[2] + 19235 * c[1] + 3736 * c[0] + 16384) >> 15);
      if ((x | y) & 1) continue;
      const double Y = 0.299 * c[2] + 0.587 * c[1] + 0.114 * c[0];
      uint8_t* uv = &nv[size_t(p.W) * p.H + size_t(y / 2) * p.W + x];
      uv[0] = uint8_t(std::min(255.0, std::max(0.0, 0.564 * (c[0] - Y) + 128.5)));
      uv[1] = uint8_t(std::min(255.0, std::max(0.0, 0.713 * (c[2] - Y) + 128.5)));
    }
  VSVL_OFFSCREEN bgr = {0x201, p.W, p.H, {const_cast<uint8_t*>(p.bgr.data())}, {3 * p.W}};
  VSVL_OFFSCREEN yuv = {0x801, p.W, p.H, {nv.data(), nv.data() + size_t(p.W) * p.H}, {p.W, p.W}};
  const Box face = {p.face.l, p.face.t, p.face.r - 1, p.face.b - 1};
  for (const VSVL_OFFSCREEN* img : {&bgr, &yuv}) {
    int32_t pts[8];
    ASSERT_EQ(Detect(lib, img, face, 1, 1, pts), 0);
    for (int e = 0; e < 2; ++e) {
      const Box& b = p.eyes[e];
      const int32_t q = (b.r - b.l) / 4;
      const int32_t x = pts[2 * e], y = pts[2 * e + 1];
      EXPECT_TRUE(x >= b.l - q && x < b.r + q && y >= b.t - q && y < b.b + q)
          << std::hex << img->u32PixelFormat << std::dec << " eye " << e << " at " << x << "," << y;
    }
  }
}

}  // namespace
