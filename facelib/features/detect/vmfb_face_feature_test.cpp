// DetectFaceAndFeature through liblumerine.so: arguments, the default layout, small
// images, the astronaut photo against OpenCV's detector, and running out of memory.
#include "vmfb_feature.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fot_alloc_fixture.h"
#include "synth_face_renderer.h"
#include "vmfb_test_support.h"

namespace {

using vmfbtest::Lumerine;

const VmfbFeatureModels kModels = {vfFaceModel, nullptr, vfNoseModel, vfMouthModel};

std::vector<uint8_t> Rows(const synthface::Frame& f, int32_t bytes) {
  const int32_t step = (f.width * bytes + 3) & ~3;
  std::vector<uint8_t> out(size_t(step) * f.height);
  for (int32_t y = 0; y < f.height; ++y)
    std::copy(f.bytes.begin() + size_t(y) * f.width * 3, f.bytes.begin() + size_t(y + 1) * f.width * 3,
              out.begin() + size_t(y) * step);
  return out;
}

TEST(FaceAndFeature, ArgumentsAndTheDefaultLayout) {
  Lumerine lib;
  ASSERT_NE(lib.whole, nullptr);
  std::vector<uint8_t> flat(640 * 480 * 3, 120);
  int32_t rect[4] = {-1, -1, -1, -1}, pts[8] = {};
  EXPECT_EQ(lib.whole(nullptr, &kModels, flat.data(), 640, 480, 8, rect, pts), 2);
  EXPECT_EQ(lib.whole(nullptr, &kModels, flat.data(), 0, 480, 24, rect, pts), 2);
  EXPECT_EQ(lib.whole(nullptr, nullptr, flat.data(), 640, 480, 24, rect, pts), 2);
  EXPECT_EQ(lib.whole(nullptr, &kModels, nullptr, 640, 480, 24, rect, pts), 2);
  EXPECT_EQ(lib.whole(nullptr, &kModels, flat.data(), 640, 480, 24, nullptr, pts), 2);
  EXPECT_EQ(lib.whole(nullptr, &kModels, flat.data(), 640, 480, 24, rect, nullptr), 2);
  EXPECT_EQ(pts[0], 0);
  for (const int32_t bits : {16, 24}) {
    ASSERT_EQ(lib.whole(nullptr, &kModels, flat.data(), 640, 480, bits, rect, pts), 0);
    EXPECT_EQ(std::vector<int32_t>(pts, pts + 8), (std::vector<int32_t>{160, 120, 480, 120, 240, 300, 400, 300}));
    EXPECT_EQ(rect[0], -1) << "no face: the rectangle is not written";
  }
  // Reduced to a single row or column, an image has room for no face window: the
  // default layout, whichever side is the long one.
  struct Thin {
    int32_t W, H;
    std::vector<int32_t> pts;
  };
  const Thin thin[] = {{300, 1, {75, 0, 225, 0, 112, 0, 187, 0}}, {1, 300, {0, 75, 1, 75, 0, 187, 0, 187}}};
  for (const Thin& t : thin) {
    ASSERT_EQ(lib.whole(nullptr, &kModels, flat.data(), t.W, t.H, 24, rect, pts), 0) << t.W << "x" << t.H;
    EXPECT_EQ(std::vector<int32_t>(pts, pts + 8), t.pts) << t.W << "x" << t.H;
  }
  // Without a face cascade no face is searched.
  const VmfbFeatureModels none = {nullptr, nullptr, vfNoseModel, vfMouthModel};
  EXPECT_EQ(lib.whole(nullptr, &none, flat.data(), 64, 40, 24, rect, pts), 0);
  EXPECT_EQ(pts[0], 16);
}

TEST(FaceAndFeature, RenderedFacesAtFullAndReducedSize) {
  Lumerine lib;
  ASSERT_NE(lib.whole, nullptr);
  struct Case {
    int32_t W, H;
    float size;
  };
  for (const Case c : {Case{100, 80, 60}, Case{640, 480, 240}}) {
    const auto shape = synthface::FrontalShape(c.W / 2.0f, c.H / 2.0f, c.size);
    synthface::RenderOptions o;
    o.format = synthface::kBgr;
    o.width = c.W;
    o.height = c.H;
    o.noise = 2.0f;
    // A warm skin tone, so that the skin mask keeps the face.
    synthface::Frame f = synthface::Render(shape, o);
    for (size_t i = 0; i + 2 < f.bytes.size(); i += 3) {
      f.bytes[i] = uint8_t(f.bytes[i] * 3 / 4);
      f.bytes[i + 2] = uint8_t(std::min(255, f.bytes[i + 2] + 30));
    }
    const std::vector<uint8_t> rows = Rows(f, 3);
    // The same picture as 5-6-5 pixels, little-endian.
    const int32_t step16 = (2 * c.W + 3) & ~3;
    std::vector<uint8_t> rows16(size_t(step16) * c.H);
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        const uint8_t* q = f.bytes.data() + (size_t(y) * c.W + x) * 3;  // B, G, R
        const uint32_t v = uint32_t(q[2] >> 3) << 11 | uint32_t(q[1] >> 2) << 5 | uint32_t(q[0] >> 3);
        rows16[size_t(y) * step16 + 2 * x] = uint8_t(v);
        rows16[size_t(y) * step16 + 2 * x + 1] = uint8_t(v >> 8);
      }
    for (const int32_t bits : {24, 16}) {
      int32_t rect[4] = {-1, -1, -1, -1}, pts[8] = {};
      ASSERT_EQ(lib.whole(nullptr, &kModels, bits == 24 ? rows.data() : rows16.data(), c.W, c.H, bits, rect, pts), 0)
          << c.W << " bits " << bits;
      const vmfbtest::Box b = vmfbtest::FaceBox(shape);
      // The face is found (not the default layout), over the rendered one, with the
      // eyes inside it.
      EXPECT_LT(rect[0], b.r);
      EXPECT_GT(rect[2], b.l);
      EXPECT_GT(rect[3], b.t + (b.b - b.t) / 2);
      // The top is written too, above the eyes and inside the picture.
      EXPECT_GE(rect[1], 0);
      EXPECT_LT(rect[1], pts[1]);
      EXPECT_LT(rect[1], pts[3]);
      // The face cascade's window is 20 x 20, so the rectangle is square once scaled by s
      // and truncated.
      EXPECT_NEAR(rect[3] - rect[1], rect[2] - rect[0], 2 * c.W / 160 + 1);
      EXPECT_GT(pts[0], rect[0]);
      EXPECT_LT(pts[2], rect[2]);
      EXPECT_LT(pts[0], pts[2]);
      // A frontal face is found centred across: its box and its eyes about the middle.
      EXPECT_NEAR((rect[0] + rect[2]) / 2.0, c.W / 2.0, c.size / 8) << c.W << " bits " << bits;
      EXPECT_NEAR((pts[0] + pts[2]) / 2.0, c.W / 2.0, c.size / 8) << c.W << " bits " << bits;
    }
  }
}

// Faces against the left edge of a picture searched at full size: the grouped
// window reaches column 0, and the rectangle starts there (kept inside the picture,
// not moved into it), covering the rendered face to its right.
TEST(FaceAndFeature, AFaceAtTheLeftEdgeStartsOnColumnZero) {
  Lumerine lib;
  ASSERT_NE(lib.whole, nullptr);
  struct Case {
    float cx, size;
  };
  for (const Case c : {Case{16, 30}, Case{18, 30}, Case{20, 40}}) {
    SCOPED_TRACE(testing::Message() << "face at " << c.cx << " size " << c.size);
    const auto shape = synthface::FrontalShape(c.cx, 40, c.size);
    synthface::RenderOptions o;
    o.format = synthface::kBgr;
    o.width = 100;
    o.height = 80;
    o.noise = 2.0f;
    const std::vector<uint8_t> rows = Rows(synthface::Render(shape, o), 3);
    int32_t rect[4] = {-1, -1, -1, -1}, pts[8] = {};
    ASSERT_EQ(lib.whole(nullptr, &kModels, rows.data(), 100, 80, 24, rect, pts), 0);
    EXPECT_EQ(rect[0], 0);
    EXPECT_GE(rect[2], vmfbtest::FaceBox(shape).r);
  }
}

TEST(FaceAndFeature, OutOfMemoryGivesFourAndLeaksNothing) {
  const auto shape = synthface::FrontalShape(320, 240, 240);
  synthface::RenderOptions o;
  o.format = synthface::kBgr;
  synthface::Frame f = synthface::Render(shape, o);
  const std::vector<uint8_t> rows = Rows(f, 3);
  int32_t rect[4], pts[8];
  fottest::FailAllocation(0);
  const int32_t full = DetectFaceAndFeature(nullptr, &kModels, rows.data(), 640, 480, 24, rect, pts);
  ASSERT_EQ(full, 0);
  const int64_t made = fottest::AllocationsMade();
  bool failed = false;
  for (int64_t k = 1; k <= made; ++k) {
    const int64_t live = fottest::LiveBlocks();
    fottest::FailAllocation(k);
    const int32_t rc = DetectFaceAndFeature(nullptr, &kModels, rows.data(), 640, 480, 24, rect, pts);
    fottest::FailAllocation(0);
    EXPECT_TRUE(rc == 0 || rc == 4) << "allocation " << k << " gives " << rc;
    failed |= rc == 4;
    EXPECT_EQ(fottest::LiveBlocks(), live) << "allocation " << k;
  }
  EXPECT_TRUE(failed);
}

// The image is reduced so that its longer side is 160 pixels as soon as either side
// reaches 160, and the search has a smallest window: a rendered face of size 30 is
// found in a 150 x 120 picture (searched as it is) and lost in a 320 x 120 one
// (searched at half size, where it is 15), while a face twice as large is found in
// a 320 x 240 picture; the same holds for the tall pictures.
TEST(FaceAndFeature, TheLongerSideSetsTheReduction) {
  Lumerine lib;
  ASSERT_NE(lib.whole, nullptr);
  struct Case {
    int32_t W, H;
    float size;
    bool found;
  };
  for (const Case c : {Case{150, 120, 30, true}, Case{320, 120, 30, false}, Case{320, 240, 60, true},
                       Case{120, 320, 30, false}, Case{120, 150, 30, true}}) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " face " << c.size);
    const auto shape = synthface::FrontalShape(c.W / 2.0f, c.H / 2.0f, c.size);
    synthface::RenderOptions o;
    o.format = synthface::kBgr;
    o.width = c.W;
    o.height = c.H;
    o.noise = 2.0f;
    const synthface::Frame f = synthface::Render(shape, o);
    const std::vector<uint8_t> rows = Rows(f, 3);
    int32_t rect[4] = {-1, -1, -1, -1}, pts[8] = {};
    ASSERT_EQ(lib.whole(nullptr, &kModels, rows.data(), c.W, c.H, 24, rect, pts), 0);
    EXPECT_EQ(rect[0] != -1, c.found) << rect[0] << "," << rect[1] << "," << rect[2] << "," << rect[3];
  }
}

// The skin mask: a pixel stays 1 unless red is below blue or more than 10 below
// green, sampled at every second pixel of the small image. The rendered face's grey
// level v becomes a pixel that is skin (red = green = blue = v) or not (red v - r,
// green v + g, blue v + b), which leaves the grey image all but the same; the face is
// found only while the mask keeps the pixels under its centre.
TEST(FaceAndFeature, SkinMaskDecidesWhereTheFaceIsSearched) {
  Lumerine lib;
  ASSERT_NE(lib.whole, nullptr);
  const auto shape = synthface::FrontalShape(50.0f, 40.0f, 60.0f);
  synthface::RenderOptions o;
  o.format = synthface::kBgr;
  o.width = 100;
  o.height = 80;
  o.noise = 2.0f;
  const synthface::Frame f = synthface::Render(shape, o);
  const vmfbtest::Box box = vmfbtest::FaceBox(shape);
  const int32_t fx = (box.l + box.r) / 2, fy = (box.t + box.b) / 2;
  enum Skin { kAll, kNone, kPatchOnFace, kPatchAway };
  struct Case {
    Skin skin;
    int32_t r, g, b;  // of the pixels that are not skin
    bool found;
  };
  const Case cases[] = {
      {kAll, 0, 0, 0, true},         {kNone, 0, 0, 0, true},        {kNone, 0, 0, 1, false},
      {kNone, 1, 0, 1, false},       {kNone, 1, 9, -1, true},       {kNone, 1, 10, -1, false},
      {kNone, 0, 30, 0, false},      {kPatchOnFace, 1, 0, 1, true}, {kPatchAway, 1, 0, 1, false},
      {kPatchOnFace, 1, 10, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "skin " << c.skin << ": red -" << c.r << " green +" << c.g << " blue +"
                                    << c.b);
    synthface::Frame g = f;
    const int32_t px = c.skin == kPatchAway ? 15 : fx, py = c.skin == kPatchAway ? 15 : fy;
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        uint8_t* p = g.bytes.data() + (size_t(y) * 100 + x) * 3;  // B, G, R
        const int32_t v = 20 + p[1] * 200 / 255;
        const bool skin = c.skin == kAll || (c.skin != kNone && abs(x - px) <= 8 && abs(y - py) <= 8);
        p[2] = uint8_t(skin ? v : v - c.r);
        p[1] = uint8_t(skin ? v : v + c.g);
        p[0] = uint8_t(skin ? v : v + c.b);
      }
    const std::vector<uint8_t> rows = Rows(g, 3);
    int32_t rect[4] = {-1, -1, -1, -1}, pts[8] = {};
    ASSERT_EQ(lib.whole(nullptr, &kModels, rows.data(), 100, 80, 24, rect, pts), 0);
    if (c.found) {
      EXPECT_NE(rect[0], -1);
      EXPECT_NEAR((rect[0] + rect[2]) / 2.0, 50.0, 8.0);
    } else {
      EXPECT_EQ(rect[0], -1);
      EXPECT_EQ(std::vector<int32_t>(pts, pts + 8), (std::vector<int32_t>{25, 20, 75, 20, 37, 50, 62, 50}));
    }
  }
}

// The input header, the small grey image and the skin mask all fit the one manager
// sized for them: without a face cascade the call takes that single block and hands
// it back, whatever the size and pixel format.
TEST(FaceAndFeature, OneManagerHoldsTheSmallImages) {
  const VmfbFeatureModels none = {nullptr, nullptr, vfNoseModel, vfMouthModel};
  struct Case {
    int32_t W, H, bits;
  };
  for (const Case c : {Case{640, 480, 24}, Case{640, 480, 16}, Case{100, 80, 24}, Case{97, 61, 16},
                       Case{161, 333, 24}}) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " bits " << c.bits);
    std::vector<uint8_t> flat(size_t(c.W + 4) * c.H * 3, 120);
    int32_t rect[4] = {-1, -1, -1, -1}, pts[8] = {};
    const int64_t live = fottest::LiveBlocks();
    fottest::FailAllocation(0);
    ASSERT_EQ(DetectFaceAndFeature(nullptr, &none, flat.data(), c.W, c.H, c.bits, rect, pts), 0);
    EXPECT_EQ(fottest::AllocationsMade(), 1);
    EXPECT_EQ(fottest::LiveBlocks(), live);
  }
}

// A face cascade that does not load is no face found: result 0 and the default
// layout, the rectangle not written.
TEST(FaceAndFeature, AFaceCascadeThatDoesNotLoadGivesTheDefaultLayout) {
  const uint8_t broken[64] = {};  // no stages
  const VmfbFeatureModels bad = {broken, nullptr, vfNoseModel, vfMouthModel};
  std::vector<uint8_t> flat(64 * 40 * 3, 120);
  int32_t rect[4] = {-1, -1, -1, -1}, pts[8] = {};
  EXPECT_EQ(DetectFaceAndFeature(nullptr, &bad, flat.data(), 64, 40, 24, rect, pts), 0);
  EXPECT_EQ(std::vector<int32_t>(pts, pts + 8), (std::vector<int32_t>{16, 10, 48, 10, 24, 25, 40, 25}));
  EXPECT_EQ(rect[0], -1);
}

TEST(FaceAndFeature, PhotoFaceOverlapsTheReferenceDetector) {
  Lumerine lib;
  ASSERT_NE(lib.whole, nullptr);
  char dir[] = "/tmp/vmfb_faceXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string cmd = std::string(VMFB_PYTHON3) + " " + VMFB_REFERENCE_SCRIPT + " astronaut " + dir;
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  int32_t W = 0, H = 0, ref[4] = {};
  char word[16];
  while (fscanf(f, "%15s", word) == 1) {
    const std::string w = word;
    int32_t v[4];
    if (w == "size" && fscanf(f, "%d %d", &W, &H) == 2) continue;
    if (fscanf(f, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]) != 4) break;
    if (w == "face") std::copy(v, v + 4, ref);
  }
  const bool ran = pclose(f) == 0;
  const std::string raw = std::string(dir) + "/astronaut.bgr";
  std::vector<uint8_t> bgr(size_t(W) * H * 3);
  FILE* r = fopen(raw.c_str(), "rb");
  const bool read = r && W > 0 && fread(bgr.data(), 1, bgr.size(), r) == bgr.size();
  if (r) fclose(r);
  remove(raw.c_str());
  rmdir(dir);
  if (!ran || !read) GTEST_SKIP() << "python3 with OpenCV and scikit-image is not available";
  // The search's smallest window is 40 pixels of the 160-pixel image, so the photo
  // is cut to the 256 x 256 pixels around its face (about 100 pixels wide).
  const int32_t X0 = (ref[0] + ref[2]) / 2 - 128, Y0 = std::max(0, (ref[1] + ref[3]) / 2 - 128);
  ASSERT_GE(X0, 0);
  ASSERT_LE(X0 + 256, W);
  std::vector<uint8_t> cut(256 * 256 * 3);
  for (int32_t y = 0; y < 256; ++y)
    std::copy(bgr.begin() + (size_t(Y0 + y) * W + X0) * 3, bgr.begin() + (size_t(Y0 + y) * W + X0 + 256) * 3,
              cut.begin() + size_t(y) * 256 * 3);
  for (int k = 0; k < 4; ++k) ref[k] -= k % 2 ? Y0 : X0;
  int32_t rect[4] = {}, pts[8] = {};
  ASSERT_EQ(lib.whole(nullptr, &kModels, cut.data(), 256, 256, 24, rect, pts), 0);
  const int32_t ix = std::min(rect[2], ref[2]) - std::max(rect[0], ref[0]);
  const int32_t iy = std::min(rect[3], ref[3]) - std::max(rect[1], ref[1]);
  const double inter = ix > 0 && iy > 0 ? double(ix) * iy : 0.0;
  const double uni = double(rect[2] - rect[0]) * (rect[3] - rect[1]) + double(ref[2] - ref[0]) * (ref[3] - ref[1]) - inter;
  EXPECT_GE(inter / uni, 0.5) << rect[0] << "," << rect[1] << "," << rect[2] << "," << rect[3];
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(pts[2 * i], rect[0]) << i;
    EXPECT_LT(pts[2 * i], rect[2]) << i;
    EXPECT_GE(pts[2 * i + 1], rect[1]) << i;
    EXPECT_LT(pts[2 * i + 1], rect[3]) << i;
  }
}

}  // namespace
