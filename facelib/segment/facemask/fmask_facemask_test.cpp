// Face masks from face rectangles in seed mode and through the skin
// extractor, on a painted face, driven through the shared library.
#include <algorithm>
#include <random>
#include <utility>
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
  // On success the rectangle is the whole mask.
  EXPECT_EQ(mask.m.rcMask.left, 0);
  EXPECT_EQ(mask.m.rcMask.top, 0);
  EXPECT_EQ(mask.m.rcMask.right, kW / 2);
  EXPECT_EQ(mask.m.rcMask.bottom, kH / 2);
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
  EXPECT_EQ(mask.m.rcMask.bottom, kH / 2 - 1);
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
  // A mask of half the frame at scale 1 covers its top left quarter: a face
  // whose window passes the mask's edge adds nothing, and is no failure.
  OwnedMask part(kW / 2, kH / 2, 7);
  const Rect beyond{200, 150, 260, 210};
  EXPECT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &f.img, &beyond, 1, nullptr, nullptr, 1, 1, &part.m,
                                            nullptr, 0),
            0);
  EXPECT_EQ(part.bytes, std::vector<uint8_t>(part.bytes.size(), 0));
  EXPECT_EQ(part.m.rcMask.right, kW / 2);
}

// Each face's histograms go to its own 3 x 256 counters, face after face.
TEST(FmaskFaceMask, SeedModeHistogramsTakeOneSlotPerFace) {
  PaintedFrame f;
  OwnedMask mask(kW / 2, kH / 2);
  const Rect faces[2] = {{120, 68, 200, 172}, {120, 68, 200, 172}};
  std::vector<uint32_t> counters(4 * 768, 0);  // a slot of guard on either side
  ASSERT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &f.img, faces, 2, nullptr, nullptr, 2, 2, &mask.m,
                                            counters.data() + 768, 0),
            0);
  const std::vector<uint32_t> guardBefore(counters.begin(), counters.begin() + 768),
      first(counters.begin() + 768, counters.begin() + 2 * 768), second(counters.begin() + 2 * 768, counters.begin() + 3 * 768),
      guardAfter(counters.begin() + 3 * 768, counters.end());
  // Cumulative counts over the inner half of the face at scale 2: 20 x 26 pixels.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(first[size_t(256 * c + 255)], 20u * 26u) << c;
  EXPECT_EQ(second, first);
  EXPECT_EQ(guardBefore, std::vector<uint32_t>(768, 0));
  EXPECT_EQ(guardAfter, std::vector<uint32_t>(768, 0));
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
// A 64 x 64 YUYV frame of the face's colours (Y 150, U 100; V 144 left of
// column 32, V 156 right of it) with the pixels where inB holds in colour B
// (U 107, V 150).
struct TwoColourFrame {
  static constexpr int W = 64, H = 64;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(2 * W * H);
  RT31_OFFSCREEN img{};
  template <typename F>
  explicit TwoColourFrame(F inB) {
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; x += 2) {
        const bool b = inB(x, y);
        uint8_t* p = &bytes[size_t(2 * (y * W + x))];
        p[0] = p[2] = 150;
        p[1] = b ? 107 : 100;
        p[3] = b ? 150 : (x < 32 ? 144 : 156);
      }
    }
    img.lWidth = W;
    img.lHeight = H;
    img.u32Format = RT31_FMT_YUYV;
    img.lPitch = 2 * W;
    img.pData = bytes.data();
  }
  TwoColourFrame(const TwoColourFrame&) = delete;
};

TEST(FmaskFaceMask, SeedModeDropsTheSeedsOfEyesAndMouth) {
  constexpr int W = TwoColourFrame::W, H = TwoColourFrame::H;
  // Two patches of B outside every box and inside the oval keep their seeds:
  // a box that took another point as a corner would cover one of them.
  // The third, just below the first eye's box, is left to a box whose corner
  // across the eye's line is not a quarter of the line away.
  auto inPatch = [](int x, int y) {
    return (y >= 46 && y < 49 && x >= 38 && x < 42) || (y >= 37 && y < 40 && x >= 16 && x < 20) ||
           (y >= 31 && y < 35 && x >= 22 && x < 28);
  };
  auto inB = [&inPatch](int x, int y) {
    return (y >= 18 && y < 30 && x >= 22 && x < 28) || (y >= 21 && y < 27 && x >= 36 && x < 48) ||
           (y >= 46 && y < 50 && x >= 28 && x < 36) || inPatch(x, y);
  };
  const TwoColourFrame frame(inB);
  const RT31_OFFSCREEN& img = frame.img;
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
  // The point buffer holds 95 points: a longer count is read as 95.
  RT31FaceOutline over = ninetyFive;
  over.count = 96;
  struct Case {
    const RT31FaceOutline* outline;
    bool excluded;
  };
  const Case cases[] = {{&none, false}, {&sixteen, true}, {&ninetyFive, true}, {&over, true}};
  for (const Case& c : cases) {
    OwnedMask mask(W, H, 7);
    ASSERT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &img, &face, 1, nullptr, c.outline, 1, 1, &mask.m,
                                              nullptr, 0),
              0);
    int bMarked = 0, bPixels = 0, faceMarked = 0, patchMarked = 0, patchPixels = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        if (inPatch(x, y)) {
          ++patchPixels;
          patchMarked += mask.at(x, y) != 0;
        } else if (inB(x, y)) {
          ++bPixels;
          bMarked += mask.at(x, y) != 0;
        } else if (abs(x - 32) < 10 && abs(y - 38) < 4) {
          faceMarked += mask.at(x, y) >= 64;
        }
      }
    }
    EXPECT_EQ(faceMarked, 19 * 7) << c.outline->count;
    EXPECT_EQ(bMarked, c.excluded ? 0 : bPixels) << c.outline->count;
    EXPECT_EQ(patchMarked, patchPixels) << c.outline->count;
  }
}

// The pixels of a band of the two-colour frame, and how many of them the mask marks.
template <typename InBand>
std::pair<int, int> BandMarks(OwnedMask& mask, InBand inBand) {
  int band = 0, marked = 0;
  for (int y = 0; y < TwoColourFrame::H; ++y) {
    for (int x = 0; x < TwoColourFrame::W; ++x) {
      if (!inBand(x, y)) continue;
      ++band;
      marked += mask.at(x, y) != 0;
    }
  }
  return {band, marked};
}

// The face oval of the exclusion: with r^2 the smaller of |A - C|^2 and |B - C|^2,
// seeds where 384 dx^2 + 256 dy^2 > 256 (3 r^2 / 2) are dropped, an ellipse r wide
// and r sqrt(1.5) high. A band of colour B (its seeds survive the trim, the face's
// growth cannot reach it) lies on row 53, 21 below the oval's centre, where the
// seed grid has seeds at x = 29, 32 and 35: past an oval of r = 16 (19.6 high),
// inside one of r = 26.
TEST(FmaskFaceMask, SeedModeDropsTheSeedsOutsideTheFaceOval) {
  auto inBand = [](int x, int y) { return y >= 52 && y < 55 && x >= 28 && x < 37; };
  const TwoColourFrame frame(inBand);
  const Rect face{8, 8, 56, 56};
  struct Case {
    Point a, b;
    bool bandKept;
  };
  const Case cases[] = {
      {{6, 32}, {58, 32}, true},    // r = 26
      {{16, 32}, {48, 32}, false},  // r = 16
      {{16, 32}, {58, 32}, false},  // the smaller of 16 and 26
      {{6, 32}, {32, 48}, false},   // B below C at 16
      {{32, 32}, {58, 32}, true},   // A on C: r = 0 draws no oval
      {{33, 32}, {58, 32}, false},  // r = 1: only C's own neighbourhood stays
  };
  for (const Case& c : cases) {
    RT31FaceOutline o{};
    for (Point& p : o.points) p = Point{60, 60};  // eyes and mouth: empty boxes
    o.count = 16;
    o.points[1] = Point{0, 0};  // the points' box holds the whole face
    o.points[12] = c.a;
    o.points[13] = c.b;
    o.points[15] = Point{32, 32};
    OwnedMask mask(TwoColourFrame::W, TwoColourFrame::H, 7);
    ASSERT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &frame.img, &face, 1, nullptr, &o, 1, 1, &mask.m,
                                              nullptr, 0),
              0);
    const auto [band, bandMarked] = BandMarks(mask, inBand);
    EXPECT_EQ(bandMarked, c.bandKept ? band : 0) << "A " << c.a.x << "," << c.a.y << " B " << c.b.x << "," << c.b.y;
    EXPECT_GE(mask.at(32, 38), 64);  // the face itself grows either way
  }
}

// The oval from the outline's own points: 16 points take A, B and C from points
// 12, 13 and 15, 95 points from 3, 15 and the midpoint of 67 and 70. A two-column
// band of colour B holds one seed of the grid (columns 14, 17 ... and rows 8,
// 11 ...); it survives exactly when that seed lies in the oval. A seed right on
// the oval's edge (384 dx^2 = 256 (3 r^2 / 2)) is inside; a box of outline points
// one column wide still drops the seeds of that column.
TEST(FmaskFaceMask, SeedModeOvalFromTheOutlinePoints) {
  struct Case {
    int32_t count;
    Point a, b, c1, c2;  // c2 only for 95 points (C is c1 for 16)
    int32_t bandX, bandW, bandY;  // the band's columns and its seed row
    bool kept;
    Point aside, corner;  // the unused points and the one that sets the box
    Point stretch{0, 0};  // when given, a further point that makes the box taller
  };
  const Point far{60, 60}, origin{0, 0};
  const Case cases[] = {
      {95, {16, 32}, {58, 32}, {30, 30}, {34, 34}, 32, 2, 53, false, far, origin},  // r 16 from A
      {95, {6, 32}, {48, 32}, {30, 30}, {34, 34}, 32, 2, 53, false, far, origin},   // r 16 from B
      {95, {16, 32}, {48, 32}, {30, 30}, {34, 34}, 32, 2, 50, true, far, origin},   // 18 below C in r 16
      {95, {16, 32}, {48, 32}, {30, 30}, {34, 34}, 32, 2, 14, true, far, origin},   // 18 above C
      {16, {20, 32}, {58, 32}, {32, 32}, {}, 44, 2, 32, true, far, origin},         // on the edge, r 12
      {16, {32, 24}, {32, 60}, {32, 32}, {}, 30, 4, 53, false, {32, 60}, {32, 0}},  // one column (seeds at 29 and 35 stay outside the band), r 8
      // Right across the oval's top and bottom: r^2 = 485 gives 256 * 727 < 256 * 27^2 (out),
      // r^2 = 601 gives 256 * 901 >= 256 * 30^2 (in).
      {16, {54, 27}, {32, 60}, {32, 26}, {}, 32, 2, 53, false, far, origin},
      {16, {56, 28}, {32, 60}, {32, 23}, {}, 32, 2, 53, true, far, origin},
      // The box's first row (the corner point at row 11) is tested like the others.
      {16, {16, 32}, {48, 32}, {32, 32}, {}, 32, 2, 11, false, far, {0, 11}},
      // A box up to 32767 rows high is drawn, a taller one is skipped (no exclusion at all).
      {16, {32, 24}, {32, 60}, {32, 32}, {}, 30, 4, 53, false, {32, 60}, {32, 0}, {32, 32766}},
      {16, {32, 24}, {32, 60}, {32, 32}, {}, 30, 4, 53, true, {32, 60}, {32, 0}, {32, 32767}},
      // A box of one row, and again the widest drawn and the first skipped width.
      {16, {24, 47}, {60, 47}, {32, 47}, {}, 44, 2, 47, false, {60, 47}, {0, 47}},
      {16, {24, 47}, {60, 47}, {32, 47}, {}, 44, 2, 47, false, {60, 47}, {0, 47}, {32766, 47}},
      {16, {24, 47}, {60, 47}, {32, 47}, {}, 44, 2, 47, true, {60, 47}, {0, 47}, {32767, 47}},
  };
  for (const Case& c : cases) {
    auto inBand = [&c](int x, int y) { return y >= c.bandY - 1 && y <= c.bandY + 1 && x >= c.bandX && x < c.bandX + c.bandW;
    };
    const TwoColourFrame frame(inBand);
    const Rect face{8, 8, 56, 56};
    RT31FaceOutline o{};
    for (Point& p : o.points) p = c.aside;
    o.count = c.count;
    o.points[1] = c.corner;
    if (c.stretch.y != 0) o.points[2] = c.stretch;
    if (c.count == 16) {
      o.points[12] = c.a, o.points[13] = c.b, o.points[15] = c.c1;
    } else {
      o.points[3] = c.a, o.points[15] = c.b, o.points[67] = c.c1, o.points[70] = c.c2;
    }
    OwnedMask mask(TwoColourFrame::W, TwoColourFrame::H, 7);
    ASSERT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &frame.img, &face, 1, nullptr, &o, 1, 1, &mask.m,
                                              nullptr, 0),
              0);
    const auto [band, bandMarked] = BandMarks(mask, inBand);
    EXPECT_EQ(bandMarked, c.kept ? band : 0)
        << c.count << " points, A " << c.a.x << "," << c.a.y << " band " << c.bandX << "," << c.bandY;
    EXPECT_GE(mask.at(32, 38), 64);
  }
}

// A seed on the window's first row counts: a frame of one colour that fails the
// seed test except on row 0, a face from row 0 whose widened top lies above the
// frame, so that the window starts at row 0 and the face's top edge is the
// grid's first row. Its seed at the face's centre column (dy = -b, on the
// ellipse) is the only one.
TEST(FmaskFaceMask, SeedModeTakesASeedOnTheWindowsFirstRow) {
  constexpr int W = 64, H = 64;
  std::vector<uint8_t> bytes(2 * W * H);
  for (int i = 0; i < W * H / 2; ++i) {
    bytes[size_t(4 * i)] = bytes[size_t(4 * i + 2)] = 150;
    bytes[size_t(4 * i + 1)] = 100;
    bytes[size_t(4 * i + 3)] = i < W / 2 ? 150 : 100;  // V 100 fails the seed test
  }
  RT31_OFFSCREEN img{};
  img.lWidth = W;
  img.lHeight = H;
  img.u32Format = RT31_FMT_YUYV;
  img.lPitch = 2 * W;
  img.pData = bytes.data();
  const Rect face{16, 0, 48, 32};
  OwnedMask mask(W, H, 7);
  ASSERT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &img, &face, 1, nullptr, nullptr, 1, 1, &mask.m,
                                            nullptr, 0),
            0);
  EXPECT_GE(mask.at(32, 0), 64);
  EXPECT_EQ(mask.at(32, 1), 0);
}

// On a frame of one skin colour every seed has the same colour and scores 255
// everywhere, so the mask is exactly the growth ellipse of the face clipped to
// its window: the widening, the window's rounding, the centre and the
// half-axes by the face angle all show in it.
struct GeometryCase {
  Rect face;
  uint32_t angle;
  int32_t factor;
};

std::vector<uint8_t> ExpectedSeedMask(const GeometryCase& c, int32_t fw, int32_t fh) {
  const int32_t s = c.factor, mw = fw / s, mh = fh / s;
  const int32_t angle = static_cast<int32_t>(c.angle % 360);
  int32_t L = c.face.left, T = c.face.top, R = c.face.right, B = c.face.bottom;
  const int32_t w = R - L, h = B - T;
  if (angle == 90 || angle == 270) {
    L -= 10 * w / 32, R += 10 * w / 32, T -= h / 8, B += h / 8;
  } else {
    L -= w / 8, R += w / 8, T -= 10 * h / 32, B += 10 * h / 32;
  }
  auto up = [s](int32_t v) { v = (std::max(v, 0) + s - 1) / s * s; return v + (v & 1); };
  auto down = [s](int32_t v, int32_t lim) { v = std::min(v, lim) / s * s; return v - (v & 1); };
  const int32_t x0 = up(L), y0 = up(T), x1 = down(R, fw), y1 = down(B, fh);
  const int32_t vx = x0 / s, vy = y0 / s, vw = (x1 - x0) / s, vh = (y1 - y0) / s;
  const int32_t fl = (c.face.left - x0) / s, ft = (c.face.top - y0) / s, fr = (c.face.right - x0) / s,
                fb = (c.face.bottom - y0) / s;
  const int32_t cx = (fl + fr) / 2, cy = (ft + fb) / 2;
  const int64_t ex = fr - cx, ey = fb - cy;
  const bool side = (angle >= 46 && angle <= 135) || (angle >= 226 && angle <= 315);
  const int64_t hx2 = side ? 2 * ex * ex : ex * ex, hy2 = side ? ey * ey : 2 * ey * ey;
  int64_t wx, wy, limit;
  if (hx2 > hy2) {
    wx = 64, wy = 64 * hx2 / hy2, limit = 64 * hx2;
  } else {
    wx = 64 * hy2 / hx2, wy = 64, limit = 64 * hy2;
  }
  std::vector<uint8_t> m(size_t(mw * mh), 0);
  for (int32_t y = 0; y < vh; ++y) {
    for (int32_t x = 0; x < vw; ++x) {
      const int64_t dx = x - cx, dy = y - cy;
      if (wx * dx * dx + wy * dy * dy < limit) m[size_t((vy + y) * mw + vx + x)] = 255;
    }
  }
  return m;
}

TEST(FmaskFaceMask, SeedModeOnOneColourGrowsTheFaceEllipseInItsWindow) {
  constexpr int W = 64, H = 64;
  std::vector<uint8_t> bytes(2 * W * H);
  for (int i = 0; i < W * H / 2; ++i) {
    bytes[size_t(4 * i)] = bytes[size_t(4 * i + 2)] = 150;  // Y
    bytes[size_t(4 * i + 1)] = 100;                          // U
    bytes[size_t(4 * i + 3)] = 150;                          // V
  }
  RT31_OFFSCREEN img{};
  img.lWidth = W;
  img.lHeight = H;
  img.u32Format = RT31_FMT_YUYV;
  img.lPitch = 2 * W;
  img.pData = bytes.data();
  const Rect centred{20, 16, 44, 48}, wide{14, 22, 50, 42};
  const GeometryCase cases[] = {
      {centred, 0, 1},   {centred, 45, 1},  {centred, 46, 1},  {centred, 90, 1},  {centred, 135, 1},
      {centred, 136, 1}, {centred, 225, 1}, {centred, 226, 1}, {centred, 270, 1}, {centred, 315, 1},
      {centred, 316, 1}, {centred, 405, 1}, {wide, 0, 1},      {wide, 90, 1},     {wide, 270, 2},
      {centred, 0, 2},   {{-9, -7, 21, 27}, 0, 1}, {{41, 37, 71, 69}, 90, 1}, {{-9, -7, 21, 27}, 0, 2},
  };
  for (const GeometryCase& c : cases) {
    const int mw = W / c.factor, mh = H / c.factor;
    OwnedMask mask(mw, mh, 7, mw + 4);
    const uint32_t angle = c.angle;
    ASSERT_EQ(LIB(RT31FaceMaskFromFaceRectEx)(nullptr, nullptr, &img, &c.face, 1, &angle, nullptr, c.factor, c.factor,
                                              &mask.m, nullptr, 0),
              0)
        << c.face.left << " angle " << c.angle;
    const std::vector<uint8_t> want = ExpectedSeedMask(c, W, H);
    int wrong = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < mh; ++y) {
      for (int x = 0; x < mw; ++x) {
        if (mask.at(x, y) != want[size_t(y * mw + x)] && wrong++ == 0) firstX = x, firstY = y;
      }
      for (int x = mw; x < mw + 4; ++x) ASSERT_EQ(mask.bytes[size_t(y * (mw + 4) + x)], 7) << "padding";
    }
    EXPECT_EQ(wrong, 0) << "face " << c.face.left << "," << c.face.top << " angle " << c.angle << " factor "
                        << c.factor << ": first at " << firstX << "," << firstY;
    EXPECT_EQ(mask.m.rcMask.right, mw);
    EXPECT_EQ(mask.m.rcMask.bottom, mh);
  }
}

// Region growing on small packed Y, U, V rows, one seed colour (100, 100, 150)
// unless a case says otherwise. Rows of 8 keep the stack limit out of the way.
struct GrowRow {
  std::vector<uint8_t> pixels;  // 3 bytes a pixel
  RT31_OFFSCREEN img{};
  GrowRow(int w, int h = 1) : pixels(size_t(3 * w * h)) {
    for (int i = 0; i < w * h; ++i) Set(i, 100, 100, 150);
    img.lWidth = w;
    img.lHeight = h;
    img.lPitch = 3 * w;
    img.pData = pixels.data();
  }
  void Set(int i, int y, int u, int v) {
    pixels[size_t(3 * i)] = uint8_t(y), pixels[size_t(3 * i + 1)] = uint8_t(u), pixels[size_t(3 * i + 2)] = uint8_t(v);
  }
};

struct Seeds {
  int16_t positions[16];
  uint32_t colours[8];
  RT31SeedList list{positions, colours, 0};
  void Add(int x, int y, uint32_t colour = 100u << 16 | 100u << 8 | 150u) {
    positions[2 * list.count] = int16_t(x), positions[2 * list.count + 1] = int16_t(y);
    colours[list.count++] = colour;
  }
};

std::vector<uint8_t> Row(const OwnedMask& m, int y = 0) {
  return std::vector<uint8_t>(m.bytes.begin() + y * m.m.lPitch, m.bytes.begin() + y * m.m.lPitch + m.m.lWidth);
}

// Score 255 - 4 dV^2 - (dY^2 >> 5) - 2 dU^2, kept from 64 up and where it is not
// below the mask value; 220 and above is never rewritten and stops the growth.
TEST(FmaskGrowFaceMask, ScoresSpreadAndStopWhereTheRulesSay) {
  GrowRow row(8);
  row.Set(1, 100 + 22, 100 + 4, 150 - 6);  // 255 - 144 - 15 - 32 = 64: kept
  row.Set(2, 100, 100, 153);               // 219, equal to the mask there: written
  row.Set(4, 100, 100, 150);               // mask 220: left alone, blocks the rest
  OwnedMask mask(8, 1);
  mask.bytes[2] = 219;
  mask.bytes[4] = 220;
  Seeds s;
  s.Add(0, 0);
  ASSERT_EQ(LIB(RT31GrowFaceMask)(nullptr, &row.img, &mask.m, &s.list, nullptr, 0, 0), 0);
  EXPECT_EQ(Row(mask), (std::vector<uint8_t>{255, 64, 219, 255, 220, 0, 0, 0}));

  // One step below each bound: a score of 63, and a score under the mask value.
  GrowRow low(8);
  low.Set(1, 100 + 23, 100 + 4, 150 - 6);  // 255 - 144 - 16 - 32 = 63
  OwnedMask lm(8, 1);
  Seeds ls;
  ls.Add(0, 0);
  ASSERT_EQ(LIB(RT31GrowFaceMask)(nullptr, &low.img, &lm.m, &ls.list, nullptr, 0, 0), 0);
  EXPECT_EQ(Row(lm), (std::vector<uint8_t>{255, 0, 0, 0, 0, 0, 0, 0}));
  GrowRow under(8);
  under.Set(1, 100, 100, 154);  // 255 - 64 = 191
  OwnedMask um(8, 1);
  um.bytes[1] = 192;
  ASSERT_EQ(LIB(RT31GrowFaceMask)(nullptr, &under.img, &um.m, &ls.list, nullptr, 0, 0), 0);
  EXPECT_EQ(Row(um), (std::vector<uint8_t>{255, 192, 0, 0, 0, 0, 0, 0}));

  // Each term on its own: dY 40 -> 50, dU 7 -> 98, dV 5 -> 100.
  GrowRow terms(8);
  terms.Set(1, 140, 100, 150);
  terms.Set(2, 140, 93, 150);
  terms.Set(3, 140, 93, 145);
  OwnedMask tm(8, 1);
  ASSERT_EQ(LIB(RT31GrowFaceMask)(nullptr, &terms.img, &tm.m, &ls.list, nullptr, 0, 0), 0);
  EXPECT_EQ(Row(tm), (std::vector<uint8_t>{255, 205, 107, 0, 0, 0, 0, 0}));  // the fourth scores 7
}

// The ellipse: inside while wx dx^2 + wy dy^2 < limit, the longer axis weighted 64.
TEST(FmaskGrowFaceMask, EllipseBoundsTheGrowth) {
  struct Case {
    int32_t hx2, hy2;
    bool vertical;  // a column instead of a row
    std::vector<uint8_t> want;
  };
  const std::vector<uint8_t> all(9, 255);
  const Case cases[] = {
      {9, 4, false, {0, 0, 255, 255, 255, 255, 255, 0, 0}},  // wx 64, limit 576: dx^2 < 9
      {4, 9, false, {0, 0, 0, 255, 255, 255, 0, 0, 0}},      // wx 144: dx^2 < 4
      {4, 4, false, {0, 0, 0, 255, 255, 255, 0, 0, 0}},      // equal: wx 64, limit 256
      {9, 9, false, {0, 0, 255, 255, 255, 255, 255, 0, 0}},
      {4, 9, true, {0, 0, 255, 255, 255, 255, 255, 0, 0}},   // wy 64, limit 576: dy^2 < 9
      {9, 4, true, {0, 0, 0, 255, 255, 255, 0, 0, 0}},       // wy 144: dy^2 < 4
      {0, 9, false, all},                                     // no ellipse without both axes
      {9, 0, false, all},
  };
  for (const Case& c : cases) {
    const int w = c.vertical ? 1 : 9, h = c.vertical ? 9 : 1;
    GrowRow img(w, h);
    OwnedMask m(w, h);
    Seeds s;
    s.Add(c.vertical ? 0 : 4, c.vertical ? 4 : 0);
    const Point centre{c.vertical ? 0 : 4, c.vertical ? 4 : 0};
    ASSERT_EQ(LIB(RT31GrowFaceMask)(nullptr, &img.img, &m.m, &s.list, &centre, c.hx2, c.hy2), 0);
    std::vector<uint8_t> got;
    for (int i = 0; i < 9; ++i) got.push_back(m.bytes[size_t(i)]);
    EXPECT_EQ(got, c.want) << c.hx2 << " " << c.hy2 << (c.vertical ? " column" : " row");
  }
  // Weights 128 and 64 with the limit 64 * 130: |d| = 8 lies just inside
  // (8192 < 8320), on the shorter axis of either orientation.
  for (bool vertical : {false, true}) {
    const int w = vertical ? 1 : 19, h = vertical ? 19 : 1;
    GrowRow img(w, h);
    OwnedMask m(w, h);
    Seeds s;
    s.Add(vertical ? 0 : 9, vertical ? 9 : 0);
    const Point centre{vertical ? 0 : 9, vertical ? 9 : 0};
    ASSERT_EQ(LIB(RT31GrowFaceMask)(nullptr, &img.img, &m.m, &s.list, &centre, vertical ? 130 : 65,
                                    vertical ? 65 : 130),
              0);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(m.bytes[size_t(i)], i >= 1 && i <= 17 ? 255 : 0) << i << vertical;
  }
}

// A seed whose fill marked only its own pixel leaves the visited mask as it is
// for the next seed; a seed outside the view is skipped; a stack of
// width x height entries pushes only while the depth stays at most that less 4.
TEST(FmaskGrowFaceMask, VisitedMaskAndStackLimit) {
  GrowRow row(8);
  OwnedMask m(8, 1);
  Seeds s;
  s.Add(3, 0, 100u << 16 | 100u << 8 | 110u);  // scores below 64 at its own pixel: marks only it
  s.Add(8, 0);                                  // outside, as are the next two
  s.Add(0, 1);
  s.Add(-1, 0);
  s.Add(0, 0);  // the pixel the first seed visited stays visited
  ASSERT_EQ(LIB(RT31GrowFaceMask)(nullptr, &row.img, &m.m, &s.list, nullptr, 0, 0), 0);
  EXPECT_EQ(Row(m), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0, 0}));
  // A fill that marked two pixels clears the visited mask for the next seed.
  GrowRow two(8);
  two.Set(0, 100, 100, 145);
  two.Set(1, 100, 100, 155);
  OwnedMask m2(8, 1);
  Seeds s2;
  s2.Add(0, 0, 100u << 16 | 100u << 8 | 140u);  // 155 on pixel 0; pixel 1 marked and dropped
  s2.Add(1, 0);                                  // 155 on pixels 1 and 0, 255 on the rest
  ASSERT_EQ(LIB(RT31GrowFaceMask)(nullptr, &two.img, &m2.m, &s2.list, nullptr, 0, 0), 0);
  EXPECT_EQ(Row(m2), (std::vector<uint8_t>{155, 155, 255, 255, 255, 255, 255, 255}));

  // 5 x 1: a stack of 5 pushes one point at most; from the middle only the
  // left neighbours are reached. 6 x 1 pushes two and reaches everything.
  GrowRow five(5), six(6);
  OwnedMask m5(5, 1), m6(6, 1);
  Seeds mid;
  mid.Add(2, 0);
  ASSERT_EQ(LIB(RT31GrowFaceMask)(nullptr, &five.img, &m5.m, &mid.list, nullptr, 0, 0), 0);
  EXPECT_EQ(Row(m5), (std::vector<uint8_t>{255, 255, 255, 0, 0}));
  ASSERT_EQ(LIB(RT31GrowFaceMask)(nullptr, &six.img, &m6.m, &mid.list, nullptr, 0, 0), 0);
  EXPECT_EQ(Row(m6), (std::vector<uint8_t>(6, 255)));
  // 2 x 3 (stack 6): below first, then left, right, above.
  GrowRow block(2, 3);
  OwnedMask mb(2, 3);
  Seeds corner;
  corner.Add(1, 0);
  ASSERT_EQ(LIB(RT31GrowFaceMask)(nullptr, &block.img, &mb.m, &corner.list, nullptr, 0, 0), 0);
  EXPECT_EQ(mb.bytes, (std::vector<uint8_t>(6, 255)));
}

TEST(FmaskGrowFaceMask, RefusesBadViewsAndEmptySeeds) {
  GrowRow row(4, 2);
  OwnedMask m(4, 2, 5);
  Seeds s;
  s.Add(0, 0);
  Seeds none;
  EXPECT_EQ(LIB(RT31GrowFaceMask)(nullptr, &row.img, &m.m, &none.list, nullptr, 0, 0), -1001);
  EXPECT_EQ(LIB(RT31GrowFaceMask)(nullptr, nullptr, &m.m, &s.list, nullptr, 0, 0), RT31_ERR_PARAM);
  EXPECT_EQ(LIB(RT31GrowFaceMask)(nullptr, &row.img, nullptr, &s.list, nullptr, 0, 0), RT31_ERR_PARAM);
  OwnedMask wide(5, 2), tall(4, 3), thin(0, 2), flat(4, 0);
  for (OwnedMask* bad : {&wide, &tall, &thin, &flat}) {
    EXPECT_EQ(LIB(RT31GrowFaceMask)(nullptr, &row.img, &bad->m, &s.list, nullptr, 0, 0), RT31_ERR_PARAM)
        << bad->m.lWidth << "x" << bad->m.lHeight;
  }
  ImgMask noData = m.m;
  noData.pData = nullptr;
  EXPECT_EQ(LIB(RT31GrowFaceMask)(nullptr, &row.img, &noData, &s.list, nullptr, 0, 0), RT31_ERR_PARAM);
  // Views up to 32767 on a side; the image record is only compared, never read here.
  RT31_OFFSCREEN huge = row.img;
  huge.lWidth = huge.lHeight = 40000;
  ImgMask longRow{m.bytes.data(), 40000, 32768, 1, {0, 0, 0, 0}};
  EXPECT_EQ(LIB(RT31GrowFaceMask)(nullptr, &huge, &longRow, &s.list, nullptr, 0, 0), RT31_ERR_PARAM);
  ImgMask longCol{m.bytes.data(), 1, 1, 32768, {0, 0, 0, 0}};
  EXPECT_EQ(LIB(RT31GrowFaceMask)(nullptr, &huge, &longCol, &s.list, nullptr, 0, 0), RT31_ERR_PARAM);
  for (uint8_t b : m.bytes) EXPECT_EQ(b, 5);
  // A pool too small for the stack and the visited mask.
  std::vector<uint8_t> buf(96);
  MMemMgr tiny = MMemMgrCreate(buf.data(), uint32_t(buf.size()));
  ASSERT_NE(tiny, nullptr);
  GrowRow big(16, 4);
  OwnedMask bm(16, 4);
  EXPECT_EQ(LIB(RT31GrowFaceMask)(tiny, &big.img, &bm.m, &s.list, nullptr, 0, 0), -201);
  const uint32_t whole = GetMaxAllocMemSize(tiny);
  GrowRow small(2, 2);
  OwnedMask sm(2, 2);
  EXPECT_EQ(LIB(RT31GrowFaceMask)(tiny, &small.img, &sm.m, &s.list, nullptr, 0, 0), 0);
  EXPECT_EQ(sm.bytes[0], 255);
  EXPECT_EQ(GetMaxAllocMemSize(tiny), whole);  // both released
}

// Boxes: min x <= x < max x, min y <= y < max y of the four corners, clipped.
TEST(FmaskGrowFaceMask, QuadBoxFillsTheCornersBoundingBox) {
  const Point diamond[4] = {{1, 1}, {4, 0}, {3, 3}, {0, 2}};
  const Point firstCorner[4] = {{4, 3}, {1, 1}, {2, 0}, {0, 2}};  // corner 0 alone right and low
  for (const Point* corners : {diamond, firstCorner}) {
    OwnedMask m(6, 4);
    LIB(RT31FillQuadBox)(&m.m, corners);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(m.at(x, y), x < 4 && y < 3 ? 255 : 0) << x << "," << y;
  }
  OwnedMask c(6, 4);
  const Point over[4] = {{-3, 2}, {9, 2}, {2, -5}, {2, 9}};
  LIB(RT31FillQuadBox)(&c.m, over);
  for (uint8_t b : c.bytes) EXPECT_EQ(b, 255);
  OwnedMask e(6, 4);
  const Point line[4] = {{1, 2}, {5, 2}, {3, 2}, {2, 2}};  // no height: nothing
  LIB(RT31FillQuadBox)(&e.m, line);
  for (uint8_t b : e.bytes) EXPECT_EQ(b, 0);
  LIB(RT31FillQuadBox)(nullptr, diamond);
  LIB(RT31FillQuadBox)(&e.m, nullptr);
  ImgMask noData = e.m;
  noData.pData = nullptr;
  LIB(RT31FillQuadBox)(&noData, diamond);
}

}  // namespace
