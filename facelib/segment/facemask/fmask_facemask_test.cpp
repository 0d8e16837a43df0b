// Face masks from face rectangles in seed mode and through the skin
// extractor, on a painted face, driven through the shared library.
#include <random>
#include <vector>

#include "fmask_facemask.h"
#include "vmsk_engine.h"
#include "vmsk_resample.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;
using vmsktest::OwnedMask;

namespace {

constexpr int kW = 320, kH = 240;

// A skin ellipse (semi-axes 40 x 52 at (160, 120)) on a textured background.
struct PaintedFrame {
  OwnedFrame yuyv{VMSK_YUYV, kW, kH};
  RT31_OFFSCREEN img{};
  PaintedFrame() {
    OwnedFrame bgr(VMSK_BGR, kW, kH);
    vmsktest::PaintFaceBgr(bgr, 160, 120, 40, 52, 10, 4, 4);
    EXPECT_EQ(LIB(vfvideomskd_ImgTrans)(bgr.get(), yuyv.get()), 0);
    img.lWidth = kW;
    img.lHeight = kH;
    img.u32Format = RT31_FMT_YUYV;
    img.lPitch = yuyv.img.pi32Pitch[0];
    img.pData = yuyv.img.ppu8Plane[0];
  }
};

// Shares of the mask (factor 2) at 64..255 inside the inner face ellipse and
// at 0 outside the face box enlarged by half its size.
void Shares(OwnedMask& m, double* inner, double* outside) {
  int in = 0, inHit = 0, out = 0, outZero = 0;
  for (int y = 0; y < m.m.lHeight; ++y) {
    for (int x = 0; x < m.m.lWidth; ++x) {
      const double ex = (2 * x - 160) / 30.0, ey = (2 * y - 120) / 40.0;
      const uint8_t v = m.at(x, y);
      if (ex * ex + ey * ey <= 1.0) ++in, inHit += v >= 64;
      if (abs(2 * x - 160) > 80 || abs(2 * y - 120) > 90) ++out, outZero += v == 0;
    }
  }
  *inner = static_cast<double>(inHit) / in;
  *outside = static_cast<double>(outZero) / out;
}

// First run: seed mode inner 0.998 / outside 1.000; extractor without a
// handle 1.000 / 1.000, with a handle 1.000 / 1.000.
constexpr double kInnerShare = 0.9, kOutsideShare = 0.97;

TEST(FmaskFaceMask, SeedModeMarksThePaintedFace) {
  PaintedFrame f;
  // 320 x 240: k = 2 is the smallest power of two with (w/k)(h/k) <= 32768.
  OwnedMask mask(kW / 2, kH / 2, 7);
  const Rect face{125, 80, 195, 160};
  std::vector<uint32_t> hist(768, 0);
  ASSERT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &f.img, &face, 1, nullptr, nullptr, 2, 2, &mask.m,
                                            hist.data(), 0),
            0);
  double inner, outside;
  Shares(mask, &inner, &outside);
  printf("seed mode: inner %.3f outside %.3f\n", inner, outside);
  EXPECT_GE(inner, kInnerShare);
  EXPECT_GE(outside, kOutsideShare);
  EXPECT_EQ(mask.m.rcMask.right, kW / 2);
  for (int c = 0; c < 3; ++c) {
    for (int k = 1; k < 256; ++k) ASSERT_GE(hist[256 * c + k], hist[256 * c + k - 1]);
    EXPECT_EQ(hist[256 * c + 255], hist[255]);  // every range ends at the sampled count
  }
  EXPECT_GT(hist[255], 0u);
  for (int y = 0; y < mask.m.lHeight; ++y) {
    for (int x = 0; x < mask.m.lWidth; ++x) ASSERT_TRUE(mask.at(x, y) == 0 || mask.at(x, y) >= 64);
  }
}

TEST(FmaskFaceMask, SeedModeEdgeCases) {
  PaintedFrame f;
  OwnedMask mask(kW / 2, kH / 2, 7);
  ASSERT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &f.img, nullptr, 0, nullptr, nullptr, 2, 2, &mask.m,
                                            nullptr, 0),
            0);
  EXPECT_EQ(mask.bytes, std::vector<uint8_t>(mask.bytes.size(), 0));
  EXPECT_EQ(mask.m.rcMask.right, kW / 2);
  EXPECT_EQ(mask.m.rcMask.bottom, kH / 2);
  // A narrow rectangle: no grid, nothing added, no failure.
  const Rect narrow{158, 100, 162, 140};
  EXPECT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &f.img, &narrow, 1, nullptr, nullptr, 2, 2, &mask.m,
                                            nullptr, 0),
            0);
  // A face on the background only: no seed.
  const Rect green{10, 10, 60, 60};
  EXPECT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &f.img, &green, 1, nullptr, nullptr, 2, 2, &mask.m,
                                            nullptr, 0),
            -1001);
  EXPECT_EQ(mask.m.rcMask.right, kW / 2 - 1);
  // Outside the frame: an empty window adds nothing.
  const Rect away{1000, 1000, 1100, 1100};
  EXPECT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &f.img, &away, 1, nullptr, nullptr, 2, 2, &mask.m,
                                            nullptr, 0),
            0);
  // A one-pixel mask is a mask: no face, nothing marked, the whole rectangle.
  OwnedMask dot(1, 1, 7);
  EXPECT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &f.img, nullptr, 0, nullptr, nullptr, 2, 2, &dot.m,
                                            nullptr, 0),
            0);
  EXPECT_EQ(dot.at(0, 0), 0);
  EXPECT_EQ(dot.m.rcMask.right, 1);
  // Growth without a seed list has no seed.
  EXPECT_EQ(LIB(RT31GrowFaceMask)(nullptr, &f.img, &mask.m, nullptr, nullptr, 0, 0), -1001);
}

TEST(FmaskFaceMask, ExtractorModes) {
  PaintedFrame f;
  const Rect face{125, 80, 195, 160};
  uint32_t angle = 0;
  for (bool withHandle : {false, true}) {
    void* vse = nullptr;
    if (withHandle) {
      ASSERT_EQ(LIB(VSE_Create)(nullptr, &vse), 0);
    }
    OwnedMask mask(kW / 2, kH / 2);
    ASSERT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, vse, &f.img, &face, 1, &angle, nullptr, 2, 2, &mask.m,
                                              nullptr, RT31_FACEMASK_EXTRACTOR),
              0);
    double inner, outside;
    Shares(mask, &inner, &outside);
    printf("extractor %s handle: inner %.3f outside %.3f\n", withHandle ? "with" : "without", inner, outside);
    EXPECT_GE(inner, kInnerShare);
    EXPECT_GE(outside, kOutsideShare);
    EXPECT_EQ(mask.m.rcMask.right, kW / 2);
    if (withHandle) {
      // No face with a handle: the extractor resets and reports it; the mask stays.
      OwnedMask keep(kW / 2, kH / 2, 9);
      EXPECT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, vse, &f.img, nullptr, 0, nullptr, nullptr, 2, 2, &keep.m,
                                                nullptr, RT31_FACEMASK_EXTRACTOR),
                VMSK_ERR_NO_FACE);
      EXPECT_EQ(keep.at(5, 5), 9);
    }
    LIB(VSE_Release)(vse);
  }
  // Whole frame: the table mask over the frame (engine-sized 320 x 240 caller mask).
  OwnedMask whole(kW, kH, 0, kW);
  ASSERT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &f.img, nullptr, 0, nullptr, nullptr, 1, 1, &whole.m,
                                            nullptr, RT31_FACEMASK_EXTRACTOR | RT31_FACEMASK_WHOLE_FRAME),
            0);
  EXPECT_GT(whole.at(160, 120), 0);
  RT31_OFFSCREEN rgb = f.img;
  rgb.u32Format = RT31_FMT_BGR;
  rgb.lPitch = 3 * kW;  // readable as BGR (the extractor has no BGR code and reads nothing)
  EXPECT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &rgb, &face, 1, nullptr, nullptr, 2, 2, &whole.m,
                                            nullptr, RT31_FACEMASK_EXTRACTOR),
            -101);
}

// A frame the mask cannot be read from (a pitch below a row's bytes, a missing
// plane, a code without a layout) or a mask with a pitch below its width is
// refused in both modes before the caller's mask is written.
TEST(FmaskFaceMask, UnreadableFramesAndMasksAreRefusedUntouched) {
  PaintedFrame f;
  const Rect face{120, 68, 200, 172};
  struct Case {
    const char* what;
    int32_t pitch;
    bool noData;
    uint32_t format;
    int32_t maskPitch;
    int32_t result;
  };
  const Case cases[] = {
      {"pitch below the row", 2 * kW - 4, false, RT31_FMT_YUYV, kW / 2, -2},
      {"no pixels", 2 * kW, true, RT31_FMT_YUYV, kW / 2, -2},
      {"no layout", 2 * kW, false, 0x77000013u, kW / 2, -101},
      {"mask pitch below its width", 2 * kW, false, RT31_FMT_YUYV, kW / 2 - 1, -2},
  };
  for (const Case& c : cases) {
    for (uint32_t flags : {0u, uint32_t{RT31_FACEMASK_EXTRACTOR}}) {
      RT31_OFFSCREEN img = f.img;
      img.lPitch = c.pitch;
      img.u32Format = c.format;
      if (c.noData) img.pData = nullptr;
      OwnedMask m(kW / 2, kH / 2, 0x33, kW / 2 + 8);
      m.m.lPitch = c.maskPitch;
      EXPECT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &img, &face, 1, nullptr, nullptr, 2, 2, &m.m,
                                                nullptr, flags),
                c.result)
          << c.what << " flags " << flags;
      for (uint8_t b : m.bytes) ASSERT_EQ(b, 0x33) << c.what << " flags " << flags;
    }
  }
}

// Seed-mode exclusion: seeds on the eyes, the mouth and outside the face oval
// are dropped before the growth. The eyes and the mouth are painted in a colour B that
// the growth from the face's seeds cannot reach (distance 242 > 255 - 64) but
// that sorts nearest the seeds' mean, so that a seed of B left in the list
// survives the trim and grows its region. Eye boxes: 16 points from points 0
// and 3 (4 and 7) with corners derived a quarter of their distance to either
// side (the first eye upright, so that those corners set its width); 95 points from 39, 42, 45, 48 (51, 54, 57, 60); the mouth's from points
// 8 .. 11 (75, 78, 81, 84), each box's corners a diamond. Frame coordinates,
// factor 1.
TEST(FmaskFaceMask, SeedModeDropsTheSeedsOfEyesAndMouth) {
  constexpr int W = 64, H = 64;
  std::vector<uint8_t> bytes(2 * W * H);
  auto inB = [](int x, int y) {
    return (y >= 18 && y < 30 && x >= 22 && x < 28) || (y >= 21 && y < 27 && x >= 36 && x < 48) ||
           (y >= 46 && y < 50 && x >= 28 && x < 36);
  };
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; x += 2) {
      // Left of column 32 V 144, right of it V 156 (U 100); eyes and mouth U 107, V 150.
      const bool eye = inB(x, y);
      uint8_t* p = &bytes[2 * (y * W + x)];
      p[0] = p[2] = 150;
      p[1] = eye ? 107 : 100;
      p[3] = eye ? 150 : (x < 32 ? 144 : 156);
    }
  }
  RT31_OFFSCREEN img{};
  img.lWidth = W;
  img.lHeight = H;
  img.u32Format = RT31_FMT_YUYV;
  img.lPitch = 2 * W;
  img.pData = bytes.data();
  const Rect face{8, 8, 56, 56};
  const Point aside{60, 60};  // the points no box uses
  RT31FaceOutline sixteen{}, ninetyFive{};
  for (Point& p : sixteen.points) p = aside;
  for (Point& p : ninetyFive.points) p = aside;
  sixteen.count = 16;
  const Point s16[][2] = {{{0, 0}, {25, 18}}, {{3, 0}, {25, 30}}, {{4, 0}, {36, 24}}, {{7, 0}, {48, 24}},
                          {{8, 0}, {28, 48}}, {{9, 0}, {32, 46}}, {{10, 0}, {36, 48}}, {{11, 0}, {32, 50}},
                          {{12, 0}, {6, 32}}, {{13, 0}, {58, 32}}, {{15, 0}, {32, 32}}};
  for (const auto& s : s16) sixteen.points[s[0].x] = s[1];
  ninetyFive.count = 95;
  const Point s95[][2] = {{{39, 0}, {22, 24}}, {{42, 0}, {25, 18}}, {{45, 0}, {28, 24}}, {{48, 0}, {25, 30}},
                          {{51, 0}, {36, 24}}, {{54, 0}, {42, 21}}, {{57, 0}, {48, 24}}, {{60, 0}, {42, 27}},
                          {{75, 0}, {28, 48}}, {{78, 0}, {32, 46}}, {{81, 0}, {36, 48}}, {{84, 0}, {32, 50}},
                          {{3, 0}, {6, 32}},   {{15, 0}, {58, 32}}, {{67, 0}, {30, 32}}, {{70, 0}, {34, 32}}};
  for (const auto& s : s95) ninetyFive.points[s[0].x] = s[1];
  RT31FaceOutline none = sixteen;
  none.count = 0;
  struct Case {
    const RT31FaceOutline* outline;
    bool excluded;
  };
  const Case cases[] = {{&none, false}, {&sixteen, true}, {&ninetyFive, true}};
  for (const Case& c : cases) {
    OwnedMask mask(W, H, 7);
    ASSERT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &img, &face, 1, nullptr, c.outline, 1, 1, &mask.m,
                                              nullptr, 0),
              0);
    int bMarked = 0, bPixels = 0, faceMarked = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        if (inB(x, y)) {
          ++bPixels;
          bMarked += mask.at(x, y) != 0;
        } else if (abs(x - 32) < 10 && abs(y - 38) < 4) {
          faceMarked += mask.at(x, y) >= 64;
        }
      }
    }
    EXPECT_EQ(faceMarked, 19 * 7) << c.outline->count;
    EXPECT_EQ(bMarked, c.excluded ? 0 : bPixels) << c.outline->count;
  }
}

}  // namespace
