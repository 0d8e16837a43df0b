// Skin masks from face masks, colour histograms and small-area removal,
// driven through the shared library.
#include <utility>
#include <vector>

#include "fmask_skinmask.h"
#include "vmsk_test_support.h"

namespace {

using Mask = vmsktest::OwnedMask;

struct YuvImage {
  std::vector<uint8_t> bytes;
  RT31_OFFSCREEN img{};
  YuvImage(int w, int h) : bytes(static_cast<size_t>(3 * w * h)) {
    img.lWidth = w;
    img.lHeight = h;
    img.u32Format = RT31_FMT_YUV;
    img.lPitch = 3 * w;
    img.pData = bytes.data();
  }
  void Set(int x, int y, uint8_t Y, uint8_t U, uint8_t V) {
    uint8_t* p = &bytes[static_cast<size_t>(3 * (y * img.lWidth + x))];
    p[0] = Y, p[1] = U, p[2] = V;
  }
};

TEST(FmaskSkinMask, SplatFeedsOnlyTheBinsInsideTheRange) {
  struct Case {
    uint8_t Y;
    int bins;  // changed luma bins
  };
  for (const Case c : {Case{20, 1}, Case{230, 1}, Case{100, 2}}) {
    std::vector<int32_t> h(static_cast<size_t>(LIB(RT31SkinMaskHistoLen)()), 0);
    ASSERT_EQ(h.size(), 1024u);
    LIB(RT31SkinHistoSplat)(static_cast<uint32_t>(c.Y) << 16 | 120u << 8 | 150u, h.data(), 255);
    int lumaBins = 0;
    for (int y = 0; y < 4; ++y) {
      int64_t s = 0;
      for (int k = 0; k < 256; ++k) s += h[y * 256 + k];
      lumaBins += s > 0;
      if (c.Y < 32) {
        EXPECT_EQ(s > 0, y == 0);
      }
      if (c.Y >= 224) {
        EXPECT_EQ(s > 0, y == 3);
      }
    }
    EXPECT_EQ(lumaBins, c.bins) << int(c.Y);
  }
  // A colour at bin centres puts the whole weight in one bin.
  std::vector<int32_t> h(1024, 0);
  EXPECT_EQ(LIB(RT31SkinHistoSplat)(96u << 16 | 120u << 8 | 152u, h.data(), 200), 200);
  EXPECT_EQ(LIB(RT31SkinHistoSplat)(96u << 16 | 120u << 8 | 152u, nullptr, 200), 0);  // no bin changed
}

TEST(FmaskSkinMask, SmallRegionsGoByTheirWeight) {
  Mask m(30, 10);
  for (int x = 2; x < 10; ++x) m.at(x, 2) = 255;   // 8 x 255 = 2040: kept
  for (int x = 12; x < 20; ++x) m.at(x, 2) = 255;  // 7 x 255 + 254 = 2039: erased
  m.at(19, 2) = 254;
  for (int y = 1; y < 9; ++y) m.at(24, y) = 255, m.at(27, y) = 255;  // the same, upright
  m.at(27, 8) = 254;
  m.at(2, 5) = 255;  // above the left end of a run: 9 x 255 kept whole
  for (int x = 2; x < 10; ++x) m.at(x, 6) = 255;
  ASSERT_EQ(LIB(RT31RemoveSmallAreaMask)(nullptr, &m.m), 0);
  EXPECT_EQ(m.at(5, 2), 255);
  EXPECT_EQ(m.at(15, 2), 0);
  EXPECT_EQ(m.at(19, 2), 0);
  for (int y = 1; y < 9; ++y) {
    EXPECT_EQ(m.at(24, y), 255) << y;
    EXPECT_EQ(m.at(27, y), 0) << y;
  }
  EXPECT_EQ(m.at(2, 5), 255);
  EXPECT_EQ(m.at(9, 6), 255);
  // A working rectangle without columns or rows: nothing to do, 0, from the
  // system heap or from a pool (which has no zero-byte blocks to give).
  std::vector<uint8_t> buf(4096);
  MMemMgr pool = MMemMgrCreate(buf.data(), uint32_t(buf.size()));
  ASSERT_NE(pool, nullptr);
  for (MMemMgr mem : {MMemMgr{nullptr}, pool}) {
    for (const Rect r : {Rect{5, 0, 5, 10}, Rect{0, 4, 30, 4}, Rect{9, 0, 5, 10}}) {
      Mask speck(30, 10);
      speck.at(5, 4) = 255;
      speck.m.rcMask = r;
      EXPECT_EQ(LIB(RT31RemoveSmallAreaMask)(mem, &speck.m), 0) << r.left << "," << r.top;
      EXPECT_EQ(speck.at(5, 4), 255) << r.left << "," << r.top;
    }
  }
  MMemMgrDestroy(pool);
}

TEST(FmaskSkinMask, FaceMaskWidensOntoTheSameSkin) {
  // Skin colour in columns 10..29 all the way down (face and neck), grey elsewhere.
  YuvImage img(40, 40);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool skin = x >= 10 && x < 30;
      img.Set(x, y, skin ? 150 : 128, skin ? 110 : 128, skin ? 155 : 128);
    }
  }
  Mask face(40, 40), skin(40, 40);
  for (int y = 5; y < 20; ++y) {
    for (int x = 12; x < 28; ++x) face.at(x, y) = 255;
  }
  std::vector<int32_t> hist(1024, 0);
  ASSERT_EQ(LIB(RT31SkinMaskFromFaceMask)(nullptr, &img.img, &face.m, hist.data(), &skin.m, 1, 1), 0);
  EXPECT_GE(skin.at(20, 35), 64);  // the neck below the face
  EXPECT_EQ(skin.at(2, 35), 0);    // grey stays out
  int64_t total = 0;
  for (int32_t v : hist) total += v;
  EXPECT_GT(total, 0);
  // An all-zero face mask: the output is its copy.
  Mask none(40, 40), out(40, 40);
  out.at(3, 3) = 9;
  ASSERT_EQ(LIB(RT31SkinMaskFromFaceMask)(nullptr, &img.img, &none.m, nullptr, &out.m, 1, 1), 0);
  EXPECT_EQ(out.at(3, 3), 0);
  // V-first 4:2:0 is refused before anything is written.
  RT31_OFFSCREEN vu = img.img;
  vu.u32Format = RT31_FMT_YUV420VU;
  Mask keep(40, 40);
  keep.at(1, 1) = 77;
  EXPECT_EQ(LIB(RT31SkinMaskFromFaceMask)(nullptr, &vu, &face.m, nullptr, &keep.m, 1, 1), -101);
  EXPECT_EQ(keep.at(1, 1), 77);
  EXPECT_EQ(LIB(RT31SkinMaskFromFaceMask)(nullptr, &img.img, nullptr, nullptr, &keep.m, 1, 1), -2);
}

// Regions along the first row and the first column are flooded whole: eight
// pixels of row 0 with one below the first (9 x 255) stay, and so do eight of
// column 0 with one right of the first; on their own each piece would weigh
// less than 2040.
TEST(FmaskSkinMask, RegionsOnTheFirstRowAndColumnAreWhole) {
  Mask m(20, 12);
  for (int x = 0; x < 8; ++x) m.at(x, 0) = 255;
  m.at(0, 1) = 255;
  for (int y = 3; y < 11; ++y) m.at(0, y) = 255;
  m.at(1, 3) = 255;
  ASSERT_EQ(LIB(RT31RemoveSmallAreaMask)(nullptr, &m.m), 0);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(m.at(x, 0), 255) << x;
  EXPECT_EQ(m.at(0, 1), 255);
  for (int y = 3; y < 11; ++y) EXPECT_EQ(m.at(0, y), 255) << y;
  EXPECT_EQ(m.at(1, 3), 255);
}

// A rectangle of under four columns and rows is its own central half, here
// from (0, 0) and up to the right and bottom edges: all 9 pixels of grey 128
// are counted.
TEST(FmaskSkinMask, RgbHistogramOfACornerRectangle) {
  YuvImage img(8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) img.Set(x, y, 128, 128, 128);
  }
  for (const Rect corner : {Rect{0, 0, 3, 3}, Rect{5, 5, 8, 8}}) {
    std::vector<uint32_t> h(768, 0);
    ASSERT_EQ(LIB(RT31RectRGBHisto)(nullptr, &img.img, &corner, h.data()), 0) << corner.left;
    EXPECT_EQ(h[255], 9u) << corner.left;
    EXPECT_EQ(h[511], 9u) << corner.left;
    EXPECT_EQ(h[767], 9u) << corner.left;
    EXPECT_EQ(h[127], 0u) << corner.left;
  }
}

TEST(FmaskSkinMask, RgbHistogramsOfTheFaceCentre) {
  YuvImage img(400, 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 400; ++x) img.Set(x, y, 128, 128, 128);
  }
  // Sampled on at most 128 columns and rows, then the central half of the
  // samples: n - 2 (n / 4) of n.
  struct Case {
    Rect face;
    uint32_t points;
  };
  const Case cases[] = {
      {{50, 50, 350, 150}, 64u * 50u},  // 300 x 100: 128 x 100 samples
      {{50, 50, 179, 90}, 64u * 20u},   // 129 x 40: one column past the limit, 128 samples
      {{50, 50, 178, 90}, 64u * 20u},   // 128 x 40: every column
      {{50, 50, 177, 90}, 65u * 20u},   // 127 x 40: 127 - 2 x 31
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> h(768, 0);
    ASSERT_EQ(LIB(RT31GetTheRGBHisto)(nullptr, &img.img, &c.face, h.data()), 0);
    EXPECT_EQ(h[255], c.points) << c.face.right;
    EXPECT_EQ(h[511], c.points) << c.face.right;
    EXPECT_EQ(h[767], c.points) << c.face.right;
    EXPECT_EQ(h[127], 0u) << c.face.right;
    EXPECT_EQ(h[128], c.points) << c.face.right;  // grey 128: cumulative from 128 on
  }
  // Samples outside the frame are black: 200 x 100 from column -100 gives 128
  // columns 1.5625 apart, of whose central 64 (32 .. 95) the first 32 fall left
  // of the frame; 50 central rows.
  std::vector<uint32_t> h(768, 0);
  const Rect across{-100, 50, 100, 150};
  ASSERT_EQ(LIB(RT31GetTheRGBHisto)(nullptr, &img.img, &across, h.data()), 0);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(h[256 * c], 32u * 50u) << c;
    EXPECT_EQ(h[256 * c + 127], 32u * 50u) << c;
    EXPECT_EQ(h[256 * c + 128], 64u * 50u) << c;
  }
}

// Only the mask's own rows are learned: below a 10-row mask that views the top
// of a taller buffer lie 255 bytes over a third colour, which must not enter
// the histogram, so an unmasked patch of that colour inside the mask stays 0.
TEST(FmaskSkinMask, LearnsOnlyTheMasksOwnRows) {
  YuvImage img(20, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool face = x >= 5 && x < 15 && y >= 2 && y < 8;
      const bool third = y >= 10 || (x >= 16 && y < 4);
      img.Set(x, y, face ? 96 : third ? 224 : 160, face ? 120 : third ? 72 : 136, face ? 152 : third ? 200 : 136);
    }
  }
  Mask face(20, 20), skin(20, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) face.at(x, y) = (y >= 10 || (x >= 5 && x < 15 && y >= 2 && y < 8)) ? 255 : 0;
  }
  face.m.lHeight = skin.m.lHeight = 10;
  ASSERT_EQ(LIB(RT31SkinMaskFromFaceMask)(nullptr, &img.img, &face.m, nullptr, &skin.m, 1, 1), 0);
  EXPECT_EQ(skin.at(10, 5), 255);
  EXPECT_EQ(skin.at(17, 1), 0);
  EXPECT_EQ(skin.at(2, 5), 0);
}

// Rectangles and working rectangles with corners anywhere in the 32-bit range
// (a caller's values) are handled without overflow: the parts inside the frame
// or mask are used, and nothing outside is looked at.
TEST(FmaskSkinMask, CornersAnywhereAreHandledWithoutOverflow) {
  YuvImage img(40, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) img.Set(x, y, 128, 128, 128);
  }
  struct Case {
    Rect r;
    int32_t inner;  // RT31RectRGBHisto: its central half beyond the frame, or empty
  };
  const Case wide[] = {{{-2000000000, -2000000000, 2000000000, 2000000000}, -2},
                       {{1500000000, 10, -1600000000, 20}, 0},
                       {{-2147483647, 0, 2147483647, 30}, -2}};
  for (const auto& [r, inner] : wide) {
    std::vector<uint32_t> h(768, 0);
    EXPECT_EQ(LIB(RT31RectRGBHisto)(nullptr, &img.img, &r, h.data()), inner) << r.left;
    const int32_t rc = LIB(RT31GetTheRGBHisto)(nullptr, &img.img, &r, h.data());
    EXPECT_EQ(rc, 0) << r.left;
    Mask m(40, 30);
    m.at(5, 5) = 255;
    m.m.rcMask = r;
    EXPECT_EQ(LIB(RT31RemoveSmallAreaMask)(nullptr, &m.m), 0) << r.left;
    EXPECT_EQ(m.at(5, 5), r.right > r.left ? 0 : 255) << r.left;  // a lone speck goes where looked at
  }
  // A frame the histograms cannot read is refused.
  RT31_OFFSCREEN narrow = img.img;
  narrow.lPitch = 3 * 40 - 1;
  std::vector<uint32_t> h(768, 0);
  const Rect face{5, 5, 35, 25};
  EXPECT_EQ(LIB(RT31GetTheRGBHisto)(nullptr, &narrow, &face, h.data()), -2);
  EXPECT_EQ(LIB(RT31RectRGBHisto)(nullptr, &narrow, &face, h.data()), -2);
}

// Trilinear shares by hand: centres 64 k - 32 (luma) and 16 k - 8 (chroma) on
// either side of the colour, each corner (weight x wy x wu x wv) >> 14.
// (100, 120, 150): yl 96 (60 / 4), ul 120 (16 / 0), vl 136 (2 / 14);
// (40, 100, 140): yl 32 (56 / 8), ul 88 (4 / 12), vl 136 (12 / 4).
TEST(FmaskSkinMask, SplatSharesByCorner) {
  struct Case {
    uint8_t Y, U, V;
    int32_t weight, peak;
    std::vector<std::pair<int, int32_t>> bins;  // every non-zero bin
  };
  const Case cases[] = {
      {100, 120, 150, 255, 209, {{376, 29}, {377, 209}, {632, 1}, {633, 13}}},
      {40, 100, 140, 100, 49, {{88, 16}, {89, 5}, {104, 49}, {105, 16}, {344, 2}, {360, 7}, {361, 2}}},
      // Weight 1 off the centres: every share truncates to 0, so the largest new value is 0.
      {100, 120, 150, 1, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> h(1024, 0);
    const uint32_t colour = static_cast<uint32_t>(c.Y) << 16 | static_cast<uint32_t>(c.U) << 8 | c.V;
    EXPECT_EQ(LIB(RT31SkinHistoSplat)(colour, h.data(), c.weight), c.peak) << int(c.Y);
    std::vector<int32_t> expected(1024, 0);
    for (const auto& b : c.bins) expected[b.first] = b.second;
    EXPECT_EQ(h, expected) << int(c.Y);
  }
}

// A face taller or wider than 128: sampled on 128 rows (columns) 300 / 128 apart
// (step 2 x 300 = 600 in 1/256 pixel); samples 32 .. 95 form the central half, of
// which the samples s < 64 (50 + (600 s >> 8) < 200) read the first grey.
TEST(FmaskSkinMask, RgbHistogramsOfATallAndAWideFace) {
  const struct {
    bool tall;
    int w, h;
    Rect face;
    uint32_t across;  // the central half the other way
  } cases[] = {
      {true, 200, 400, {50, 50, 150, 350}, 50},  // 100 x 300: 100 columns, 128 rows
      {false, 400, 100, {50, 10, 350, 50}, 20},  // 300 x 40: 128 columns, 40 rows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tall ? "tall" : "wide");
    YuvImage img(c.w, c.h);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) img.Set(x, y, (c.tall ? y : x) < 200 ? 100 : 200, 128, 128);
    }
    std::vector<uint32_t> h(768, 0);
    ASSERT_EQ(LIB(RT31GetTheRGBHisto)(nullptr, &img.img, &c.face, h.data()), 0);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(h[256 * ch + 99], 0u) << ch;
      EXPECT_EQ(h[256 * ch + 100], 32u * c.across) << ch;
      EXPECT_EQ(h[256 * ch + 199], 32u * c.across) << ch;
      EXPECT_EQ(h[256 * ch + 200], 64u * c.across) << ch;
    }
  }
}

// The spreading covers every column from 0, and the learning only the mask's
// own columns: a 10-column mask over 12-byte rows has 255 in the two bytes
// past its width, over a third colour that must stay out of the histogram.
TEST(FmaskSkinMask, LearnsAndSpreadsOverTheMasksOwnColumns) {
  YuvImage img(12, 12);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) img.Set(x, y, x >= 10 ? 224 : 160, x >= 10 ? 72 : 136, x >= 10 ? 200 : 136);
  }
  img.Set(3, 3, 96, 120, 152);  // the face colour, bin 377
  img.Set(8, 8, 96, 120, 152);
  img.Set(0, 5, 96, 120, 152);  // outside the face mask, column 0
  img.Set(5, 0, 224, 72, 200);  // the third colour, inside the mask's width
  Mask face(10, 12, 0, 12), skin(10, 12, 0, 12);
  for (int y = 0; y < 12; ++y) face.at(10, y) = face.at(11, y) = 255;
  face.at(3, 3) = face.at(8, 8) = 255;
  ASSERT_EQ(LIB(RT31SkinMaskFromFaceMask)(nullptr, &img.img, &face.m, nullptr, &skin.m, 1, 1), 0);
  EXPECT_EQ(skin.at(0, 5), 255);
  EXPECT_EQ(skin.at(5, 0), 0);
  EXPECT_EQ(skin.at(6, 6), 0);
}

// A learned peak of 1 (one pixel of weight 1 at the bin centres) still
// spreads: its colour elsewhere becomes 1 x 255 / 1 = 255.
TEST(FmaskSkinMask, APeakOfOneSpreads) {
  YuvImage img(8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) img.Set(x, y, 160, 136, 136);
  }
  img.Set(2, 2, 96, 120, 152);
  img.Set(5, 5, 96, 120, 152);
  Mask face(8, 8), skin(8, 8);
  face.at(2, 2) = 1;
  ASSERT_EQ(LIB(RT31SkinMaskFromFaceMask)(nullptr, &img.img, &face.m, nullptr, &skin.m, 1, 1), 0);
  EXPECT_EQ(skin.at(5, 5), 255);
  EXPECT_EQ(skin.at(2, 2), 255);
  EXPECT_EQ(skin.at(0, 0), 0);
}

// The relearning needs sumS >> 8 above 0: two full-weight face pixels (sum
// 510) are enough, one (255) is not; only a relearning copies the histogram
// out and sets the output rectangle to the whole mask.
TEST(FmaskSkinMask, RelearningStartsAtTwoFullWeightPixels) {
  for (int faces = 1; faces <= 2; ++faces) {
    // Face colour (bin 377, at the bin centres) only under the face pixels, so
    // the spreading adds none.
    YuvImage img(12, 12);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) img.Set(x, y, 160, 136, 136);
    }
    img.Set(3, 3, 96, 120, 152);
    if (faces == 2) img.Set(8, 8, 96, 120, 152);
    Mask face(12, 12), skin(12, 12);
    face.at(3, 3) = 255;
    if (faces == 2) face.at(8, 8) = 255;
    face.m.rcMask = skin.m.rcMask = Rect{1, 2, 3, 4};
    std::vector<int32_t> hist(1024, -1);
    ASSERT_EQ(LIB(RT31SkinMaskFromFaceMask)(nullptr, &img.img, &face.m, hist.data(), &skin.m, 1, 1), 0);
    std::vector<int32_t> expected(1024, -1);
    if (faces == 2) {
      expected.assign(1024, 0);
      expected[377] = 2 * 255;
    }
    EXPECT_EQ(hist, expected) << faces;
    const Rect want = faces == 2 ? Rect{0, 0, 12, 12} : Rect{1, 2, 3, 4};
    EXPECT_EQ((std::vector<int>{skin.m.rcMask.left, skin.m.rcMask.top, skin.m.rcMask.right, skin.m.rcMask.bottom}),
              (std::vector<int>{want.left, want.top, want.right, want.bottom}))
        << faces;
    EXPECT_EQ(skin.at(3, 3), 255);
    EXPECT_EQ(skin.at(5, 5), 0);
  }
}

// Both histograms come from the caller's memory: a pool too small for the
// first, or for the second, gives -201.
TEST(FmaskSkinMask, HistogramsThatCannotBeAllocatedGive201) {
  YuvImage img(8, 8);
  Mask face(8, 8, 255), skin(8, 8);
  for (size_t size : {size_t{1024}, size_t{6144}}) {
    std::vector<uint8_t> buf(size);
    MMemMgr pool = MMemMgrCreate(buf.data(), uint32_t(buf.size()));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(LIB(RT31SkinMaskFromFaceMask)(pool, &img.img, &face.m, nullptr, &skin.m, 1, 1), -201) << size;
    MMemMgrDestroy(pool);
  }
}

// The relearned histogram starts from zero: two colours at bin centres (all of
// a pixel's weight in its own bin), the face block spread to 255 and the rest
// left at 0, so the skin histogram holds 255 for each face pixel in the face
// colour's bin and nothing else.
TEST(FmaskSkinMask, RelearnedHistogramIsTheWidenedMasksAlone) {
  YuvImage img(20, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool in = x >= 5 && x < 15 && y >= 5 && y < 15;
      img.Set(x, y, in ? 96 : 160, in ? 120 : 136, in ? 152 : 136);  // bins 377 and 648
    }
  }
  Mask face(20, 20), skin(20, 20);
  for (int y = 5; y < 15; ++y) {
    for (int x = 5; x < 15; ++x) face.at(x, y) = x < 10 ? 255 : 100;
  }
  std::vector<int32_t> hist(1024, 0);
  ASSERT_EQ(LIB(RT31SkinMaskFromFaceMask)(nullptr, &img.img, &face.m, hist.data(), &skin.m, 1, 1), 0);
  std::vector<int32_t> expected(1024, 0);
  expected[377] = 255 * 100;
  EXPECT_EQ(hist, expected);
  EXPECT_EQ(skin.at(12, 12), 255);
  EXPECT_EQ(skin.at(2, 2), 0);
}

}  // namespace

