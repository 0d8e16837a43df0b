// Feature detection gives the same points with the tuned kernels as with the
// portable ones: every mode's locators on rendered faces in each layout and
// orientation, small faces and large ones whose crops are reduced, and the
// whole-image face and feature detector.
#include <gtest/gtest.h>

#include <vector>

#include "rt31_tuned_test_support.h"
#include "synth_face_renderer.h"
#include "vmfb_feature.h"
#include "vmfb_haar.h"
#include "vmfb_locate.h"
#include "vmfb_test_support.h"

namespace {

// Starts as a failure with zeroed points, so a call that writes nothing still compares equal in
// both forms. Equality takes in the points even when rc reports an error, so whatever a failing
// call leaves behind must match as well.
struct Points {
  int32_t rc = -1;
  std::vector<int32_t> pts = std::vector<int32_t>(2 * VMFB_POINT_COUNT, 0);
  bool operator==(const Points& o) const { return rc == o.rc && pts == o.pts; }
};

using CropFn = VfImage* (*)(MMemMgr, const VfImage*, const int32_t*, int32_t, int32_t, int32_t*, float*);

// Every turn and layout, face widths 1 to 67 (every vector tail of the reversed
// rows), reduced crops of large faces, a pitch beyond the row and an odd start.
TEST(FeatureTunedKernels, GreyCropsEqualThePortableForm) {
  const CropFn turns[] = {CropToGray_0, CropToGray_90, CropToGray_180, CropToGray_270};
  const int32_t formats[] = {0x501, 0x503, 0x505, 0x506, 0x601, 0x701, 0x801, 0x802, 0x201, 0x204, 0x101, 0x105};
  uint32_t seed = 5;
  for (const int32_t format : formats) {
    // Bytes a pixel takes in plane 0, by format family: two for 0x5xx and 0x1xx, three for 0x2xx,
    // one for the rest. The shift binds tighter than the comparison, so format 0x503 is tested as
    // 5 == 5.
    const int32_t bpp = format >> 8 == 5 || format >> 8 == 1 ? 2 : format >> 8 == 2 ? 3 : 1;
    for (int32_t turn = 0; turn < 4; ++turn)
      for (int32_t size = 1; size <= 67; size += format == 0x701 || format == 0x801 ? 1 : 11) {
        for (const bool large : {false, true}) {
          const int32_t face = large ? 430 + size : size;
          // Room around the face on every side: face 1 at one byte a pixel gives W = 59, H = 59
          // and step = 72. The 13 extra bytes keep the step different from the row length, so code
          // that takes one for the other reads wrong pixels.
          const int32_t W = face + 2 * 9 + 40, H = face + face / 3 + 2 * 9 + 40, step = W * bpp + 13;
          const std::vector<uint8_t> bytes = ExtremeBytes(size_t(step) * H + 1, seed++);
          // The plane starts one byte into the buffer, which is why the buffer was made one byte
          // longer than step * H.
          const VfImage src = {VF_IMAGE_TAG, W, H, 8, bpp, step, const_cast<uint8_t*>(bytes.data()) + 1};
          // The seed has already moved on here, so the left edge wanders over columns 9 to 15 from
          // case to case and the alignment of the first pixel varies with it.
          const int32_t l = 9 + int32_t(seed % 7), rect[4] = {l, 9, l + face, 9 + face};
          struct Crop {
            int32_t w = 0, h = 0, out1 = 0;
            float s = 0;
            std::vector<uint8_t> px;
            bool operator==(const Crop& o) const { return w == o.w && h == o.h && out1 == o.out1 && s == o.s && px == o.px; }
          };
          // A failed ASSERT_NE inside the lambda leaves only the lambda, before the null crop is
          // touched. The failure is recorded, and the comparison below then works on whatever was
          // filled in so far.
          const auto both = BothForms(Crop{}, [&](Crop& c) {
            VfImage* g = turns[turn](nullptr, &src, rect, 1, format, &c.out1, &c.s);
            ASSERT_NE(g, nullptr) << face;
            c.w = g->width;
            c.h = g->height;
            // Copies g->width bytes of each row and skips the padding up to widthStep, whose
            // contents are not part of the comparison.
            for (int32_t y = 0; y < g->height; ++y)
              c.px.insert(c.px.end(), g->imageData + int64_t(y) * g->widthStep,
                          g->imageData + int64_t(y) * g->widthStep + g->width);
            vfReleaseImage(&g, nullptr);
          });
          ASSERT_TRUE(both.first == both.second) << "format " << format << " turn " << turn << " face " << face;
        }
      }
  }
}

// Pair-swapped crops that reach the last column of an odd-width image, whose lone
// last pixel has no partner, in every turn.
TEST(FeatureTunedKernels, PairSwappedCropsAtTheOddLastColumnEqualThePortableForm) {
  const CropFn turns[] = {CropToGray_0, CropToGray_90, CropToGray_180, CropToGray_270};
  uint32_t seed = 41;
  for (const int32_t format : {0x505, 0x506})
    for (int32_t turn = 0; turn < 4; ++turn)
      for (const int32_t face : {7, 24, 33}) {
        // W is odd for every face. Face 7 gives W = 25, H = 23, step = 53 and the rectangle {17,
        // 3, 24, 10}, whose right edge is column 24, the last one and the first half of a pair
        // that has no second half.
        const int32_t W = 2 * face + 11, H = 2 * face + 9, step = 2 * W + 3;
        const std::vector<uint8_t> bytes = ExtremeBytes(size_t(step) * H, seed++);
        const VfImage src = {VF_IMAGE_TAG, W, H, 8, 2, step, const_cast<uint8_t*>(bytes.data())};
        const int32_t rect[4] = {W - 1 - face, 3, W - 1, 3 + face};
        const auto both = BothForms(std::vector<uint8_t>{}, [&](std::vector<uint8_t>& px) {
          int32_t d = 0;
          float sc = 0;
          VfImage* g = turns[turn](nullptr, &src, rect, 1, format, &d, &sc);
          ASSERT_NE(g, nullptr);
          for (int32_t y = 0; y < g->height; ++y)
            px.insert(px.end(), g->imageData + int64_t(y) * g->widthStep,
                      g->imageData + int64_t(y) * g->widthStep + g->width);
          vfReleaseImage(&g, nullptr);
        });
        ASSERT_EQ(both.first, both.second) << "format " << format << " turn " << turn << " face " << face;
      }
}

// Tiled crops in every turn: face widths 1 to 67 and reduced large faces, from an
// odd start, with faces inside and reaching the columns past the last full tile
// (which repeat its last column).
TEST(FeatureTunedKernels, TiledCropsEqualThePortableForm) {
  const CropFn turns[] = {CropToGray_0, CropToGray_90, CropToGray_180, CropToGray_270};
  uint32_t seed = 71;
  for (int32_t turn = 0; turn < 4; ++turn)
    for (int32_t size = 1; size <= 67; size += 3)
      for (const bool large : {false, true}) {
        const int32_t face = large ? 430 + size : size;
        // The seed term varies W modulo 16, and with it the number of columns left over after the
        // last full tile.
        const int32_t W = face + 2 * 9 + 40 + int32_t(seed % 16), H = face + face / 3 + 2 * 9 + 40;
        const int32_t tile_cols = W >> 4;
        // Storage is 512 bytes per tile, with tile rows rounded up and tile columns rounded down.
        // The first case has W = 66 and H = 59, so 4 x 4 tiles and 8193 bytes with the offset
        // byte; columns 64 and 65 have no tile of their own.
        const std::vector<uint8_t> bytes = ExtremeBytes(size_t((H + 15) / 16) * tile_cols * 512 + 1, seed++);
        const VfImage src = {VF_IMAGE_TAG, W, H, 8, 1, W, const_cast<uint8_t*>(bytes.data()) + 1};
        // An even seed puts the right edge at W - 2, an odd one puts the face near the left. The
        // seed advances once per case, so the small faces get the even seeds and the large ones
        // the odd. In the first case the rectangle is {63, 9, 64, 10}.
        const int32_t l = seed % 2 ? 9 + int32_t(seed % 7) : W - 2 - face, rect[4] = {l, 9, l + face, 9 + face};
        const auto both = BothForms(std::vector<uint8_t>{}, [&](std::vector<uint8_t>& px) {
          int32_t d = 0;
          float sc = 0;
          VfImage* g = turns[turn](nullptr, &src, rect, 1, 0xC01, &d, &sc);
          ASSERT_NE(g, nullptr) << face;
          // The size goes in front of the pixels, so two crops with the same bytes but another
          // shape differ. Only the low eight bits of each are kept.
          px.push_back(uint8_t(g->width));
          px.push_back(uint8_t(g->height));
          for (int32_t y = 0; y < g->height; ++y)
            px.insert(px.end(), g->imageData + int64_t(y) * g->widthStep,
                      g->imageData + int64_t(y) * g->widthStep + g->width);
          vfReleaseImage(&g, nullptr);
        });
        ASSERT_EQ(both.first, both.second) << "turn " << turn << " face " << face << " width " << W;
      }
}

// The working-window resampler of every layout and orientation (and the values
// beside them, taken as upright): working widths 1 to 67, reductions and
// enlargements, windows at the image edges, pitches beyond the rows and an odd
// plane start.
TEST(FeatureTunedKernels, WorkingWindowEqualsThePortableForm) {
  uint32_t seed = 8;
  // Orientations 0 and 5 are outside the four named codes and take the sampler's default mapping.
  for (const uint32_t f : {0x701u, 0x801u, 0x802u, 0x803u, 0x501u, 0x502u, 0x503u, 0x504u, 0x201u, 0x101u})
    for (int32_t orientation = 0; orientation <= 5; ++orientation)
      for (int32_t dw = 1; dw <= 67; dw += f == 0x801 || f == 0x701 ? 1 : 9) {
        const int32_t W = 97, H = 75, bpp = f == 0x201 ? 3 : f >> 8 == 5 || f == 0x101 ? 2 : 1;
        const int32_t pitch0 = W * bpp + 5, pitch1 = W + 3;
        const std::vector<uint8_t> p0 = ExtremeBytes(size_t(pitch0) * H + 1, seed++);
        const std::vector<uint8_t> p1 = ExtremeBytes(size_t(pitch1) * H + 1, seed++);
        VSVL_OFFSCREEN img = {};
        img.u32PixelFormat = f;
        img.i32Width = W;
        img.i32Height = H;
        img.ppu8Plane[0] = const_cast<uint8_t*>(p0.data()) + 1;
        img.ppu8Plane[1] = const_cast<uint8_t*>(p1.data()) + 1;
        img.pi32Pitch[0] = pitch0;
        img.pi32Pitch[1] = pitch1;
        // Windows inside and on the image's last rows and columns.
        const int32_t L = int32_t(seed % 20), T = int32_t(seed % 13);
        // Corners are inclusive. An odd dw ends the window on column 96, and a dw that is no
        // multiple of 3 ends it on row 74; otherwise it is 41 columns wide or 31 rows high and
        // lies inside the image.
        const int32_t win[4] = {L, T, dw % 2 ? W - 1 : L + 40, dw % 3 ? H - 1 : T + 30};
        // The first case has the window {10, 10, 96, 74} and dw = 1, so step = 87 * 65536 + 10.
        // Its second row then falls on source row 97, far below the window, and must be held at
        // row 74.
        const int32_t step = int32_t((int64_t(win[2] - win[0] + 1) << 16) / dw) + int32_t(seed % 500);
        const int32_t dh = 1 + int32_t(seed % 37), row = 3 * dw + 7;
        // Each row has at least 7 bytes beyond its pixels, and the buffer is filled with 0x77 and
        // compared whole, so a form that alone writes past the end of a row is caught.
        const auto both = BothForms(std::vector<uint8_t>(size_t(row) * dh, 0x77), [&](std::vector<uint8_t>& out) {
          vmfb_ResampleWindow(&img, win, step, dw, dh, orientation, out.data(), row);
        });
        ASSERT_EQ(both.first, both.second) << std::hex << f << std::dec << " orientation " << orientation << " dw " << dw;
      }
}

TEST(FeatureTunedKernels, FeatureDetectGivesThePortablePoints) {
  struct Case {
    uint32_t format;
    float size;
    int32_t orientation;
  };
  const Case cases[] = {{synthface::kNv12, 200, 1}, {synthface::kNv21, 420, 1}, {synthface::kYuyv, 260, 2},
                        {synthface::kGrey, 180, 3}, {synthface::kBgr, 240, 4},  {synthface::kNv12, 440, 3}};
  int32_t found = 0;
  for (const Case& k : cases) {
    synthface::RenderOptions o;
    o.format = k.format;
    o.width = 960;
    o.height = 720;
    // The noise seed follows the face size, so a case renders the same way on every run.
    o.seed = uint32_t(k.size);
    const auto shape = synthface::FrontalShape(480, 370, k.size);
    const synthface::Frame f = synthface::Render(shape, o);
    const vmfbtest::Box b = vmfbtest::FaceBox(shape);
    for (const int32_t mode : {1, 8}) {
      const auto both = BothForms(Points{}, [&](Points& p) {
        VmfbFeatureRequest q = {b.l, b.t, b.r, b.b, k.orientation, p.pts.data(), mode};
        p.rc = VMFB_FeatureDetect(nullptr, &f.offscreen, &q, nullptr, nullptr);
      });
      EXPECT_TRUE(both.first == both.second) << "format " << k.format << " size " << k.size << " mode " << mode;
      // Counts the cases in which the detector succeeded, since two equal failures also pass the
      // comparison.
      found += both.first.rc == 0;
    }
  }
  // Without this the test would pass if every one of the 12 calls failed alike in both forms.
  EXPECT_GT(found, 0);
}

TEST(FeatureTunedKernels, FaceAndFeatureGivesThePortableResult) {
  const VmfbFeatureModels models = {vfFaceModel, nullptr, vfNoseModel, vfMouthModel};
  for (const float size : {160.0f, 240.0f}) {
    const auto shape = synthface::FrontalShape(320, 240, size);
    synthface::RenderOptions o;
    // The options set the format alone, while the call below passes 640 x 480 and 24 bits by hand;
    // the rendered frame has to agree with those numbers.
    o.format = synthface::kBgr;
    const synthface::Frame f = synthface::Render(shape, o);
    struct Result {
      int32_t rc = -1, rect[4] = {}, pts[8] = {};
      // Compares the rectangle and points whatever rc is, so leftovers of a failed call must match
      // too.
      bool operator==(const Result& r) const {
        return rc == r.rc && std::equal(rect, rect + 4, r.rect) && std::equal(pts, pts + 8, r.pts);
      }
    };
    const auto both = BothForms(Result{}, [&](Result& r) {
      r.rc = DetectFaceAndFeature(nullptr, &models, f.bytes.data(), 640, 480, 24, r.rect, r.pts);
    });
    EXPECT_TRUE(both.first == both.second) << "size " << size;
  }
}

}  // namespace
