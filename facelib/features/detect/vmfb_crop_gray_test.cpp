// Grey face crops: extents and reduction, the traversal of each orientation, and
// the luma of every layout.
#include <stdint.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "rt31_tuned_test_support.h"
#include "vmfb_locate.h"

namespace {

// Owns the pixel bytes, zeroed at first, and an image header that points into them. A step of 0
// means tightly packed rows of W * bpp bytes. Copying a Src would leave the copy's header pointing
// at the first object's bytes, so each test builds its own in place.
struct Src {
  std::vector<uint8_t> bytes;
  VfImage img{};
  Src(int32_t W, int32_t H, int32_t bpp, int32_t step = 0) {
    const int32_t s = step ? step : W * bpp;
    bytes.assign(size_t(s) * H, 0);
    img = {VF_IMAGE_TAG, W, H, 8, bpp, s, bytes.data()};
  }
};

// Reads one byte per pixel, so it suits the grey crops but not a multi-byte source. The row offset
// is taken in 64 bits and follows widthStep, as a crop's rows may be longer than its width.
uint8_t At(const VfImage* g, int32_t x, int32_t y) { return g->imageData[int64_t(y) * g->widthStep + x]; }

TEST(CropToGray, ExtentsAndReduction) {
  struct Case {
    VfImage* (*fn)(MMemMgr, const VfImage*, const int32_t*, int32_t, int32_t, int32_t*, float*);
    int32_t W, H, l, t, r, b;
    int32_t gw, gh;
    float s;
  };
  // With no limit in the way, the crop's height is 1.2 times the rectangle's extent along the
  // face: 300 gives 360. In the second case 500 x 600 pixels are reduced by 1.5 to 333 x 400. For
  // the quarter turns the two extents change places: the 200 x 300 rectangle under CropToGray_270
  // gives a crop 300 wide and 240 high.
  const Case cases[] = {
      {CropToGray_0, 800, 800, 100, 100, 400, 400, 300, 360, 1.0f},
      {CropToGray_0, 800, 800, 100, 100, 600, 600, 333, 400, 1.5f},
      // Face at the image bottom: along = H - 1 - t.
      {CropToGray_0, 800, 500, 100, 200, 400, 480, 300, 299, 1.0f},
      // Upside down with too little room above: along = b.
      {CropToGray_180, 800, 800, 100, 50, 400, 300, 300, 300, 1.0f},
      {CropToGray_90, 800, 800, 100, 100, 400, 400, 300, 360, 1.0f},
      {CropToGray_90, 500, 800, 200, 100, 480, 400, 300, 299, 1.0f},
      {CropToGray_270, 800, 800, 100, 100, 300, 400, 300, 240, 1.0f},
      {CropToGray_270, 800, 800, 10, 100, 100, 150, 50, 100, 1.0f},
      // A bottom past the image: across = H - 1 - t.
      {CropToGray_270, 800, 400, 100, 100, 300, 450, 299, 240, 1.0f},
  };
  for (const Case& c : cases) {
    Src src(c.W, c.H, 1);
    const int32_t rect[4] = {c.l, c.t, c.r, c.b};
    int32_t out1 = -99;
    float s = 0;
    VfImage* g = c.fn(nullptr, &src.img, rect, 1, 0x701, &out1, &s);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, c.gw) << c.l << "," << c.t << "," << c.r << "," << c.b;
    EXPECT_EQ(g->height, c.gh) << c.l << "," << c.t << "," << c.r << "," << c.b;
    // The difference is signed: the 300 x 299 crops must give -1.
    EXPECT_EQ(out1, c.gh - c.gw);
    EXPECT_FLOAT_EQ(s, c.s);
    vfReleaseImage(&g, nullptr);
  }
}

TEST(CropToGray, ReducedCropSamplesNearestWithHalfStep) {
  Src src(800, 800, 1);
  // Neighbours differ by 3 along a row and by 7 down a column, so a sample taken one pixel off in
  // either direction shows up as a different value.
  for (int32_t y = 0; y < 800; ++y)
    for (int32_t x = 0; x < 800; ++x) src.bytes[size_t(y) * 800 + x] = uint8_t((x * 3 + y * 7) & 255);
  const int32_t rect[4] = {100, 100, 600, 600};
  int32_t d;
  float s;
  VfImage* g = CropToGray_0(nullptr, &src.img, rect, 1, 0x701, &d, &s);
  ASSERT_NE(g, nullptr);
  // The reduction of 1.5 in units of 1/1024: the 500 x 600 pixel region becomes 333 x 400.
  const int32_t k = 1536;
  for (const int32_t X : {0, 1, 100, 332})
    for (const int32_t Y : {0, 7, 399}) {
      // Adding 512 before the shift rounds halves upwards: X = 1 gives 2048 >> 10 = 2, so source
      // column 102. The last column, X = 332, gives 498 and so column 598, still inside the
      // rectangle.
      const int32_t x = 100 + ((512 + X * k) >> 10), y = 100 + ((512 + Y * k) >> 10);
      EXPECT_EQ(At(g, X, Y), src.bytes[size_t(y) * 800 + x]) << X << "," << Y;
    }
  vfReleaseImage(&g, nullptr);
}

// Each orientation's crop of the turned picture equals the upright crop.
TEST(CropToGray, TurnedPicturesGiveTheUprightCrop) {
  // Unequal sides make a crop that mixes up rows and columns fail. The 50 x 48 crop stays clear of
  // the picture's edges, so no turn's extent is cut short and all four crops can have the same
  // size.
  const int32_t W = 120, H = 90;
  Src up(W, H, 1);
  std::mt19937 rng(3);
  for (auto& b : up.bytes) b = uint8_t(rng());
  const int32_t rect[4] = {20, 10, 70, 50};
  int32_t d;
  float s;
  VfImage* ref = CropToGray_0(nullptr, &up.img, rect, 1, 0x701, &d, &s);
  ASSERT_NE(ref, nullptr);
  for (const int32_t code : {2, 3, 4}) {
    const bool turned = code != 4;
    // A quarter turn exchanges the picture's width and height; the half turn, code 4, keeps them.
    Src t(turned ? H : W, turned ? W : H, 1);
    // Gives the place in the turned picture of upright pixel (x, y). Under code 2 the upright
    // corner (20, 10) goes to (10, 99), the bottom left of the turned rectangle, which is where
    // that crop has to start reading.
    auto map = [&](int32_t x, int32_t y, int32_t* X, int32_t* Y) {
      switch (code) {
        case 2: *X = y; *Y = W - 1 - x; break;
        case 3: *X = H - 1 - y; *Y = x; break;
        default: *X = W - 1 - x; *Y = H - 1 - y; break;
      }
    };
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        int32_t X, Y;
        map(x, y, &X, &Y);
        t.bytes[size_t(Y) * t.img.width + X] = up.bytes[size_t(y) * W + x];
      }
    int32_t a[2], b[2];
    map(rect[0], rect[1], &a[0], &a[1]);
    map(rect[2], rect[3], &b[0], &b[1]);
    // A turn can reverse the order of the two corners, so left, top, right and bottom are sorted
    // out again. Code 2 maps them to (10, 99) and (50, 49), giving the rectangle 10, 49, 50, 99.
    const int32_t r2[4] = {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]),
                           std::max(a[1], b[1])};
    auto fn = code == 2 ? CropToGray_90 : code == 3 ? CropToGray_270 : CropToGray_180;
    VfImage* g = fn(nullptr, &t.img, r2, code, 0x701, &d, &s);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->width, ref->width) << code;
    ASSERT_EQ(g->height, ref->height) << code;
    for (int32_t y = 0; y < g->height; ++y)
      for (int32_t x = 0; x < g->width; ++x) ASSERT_EQ(At(g, x, y), At(ref, x, y)) << code << " " << x << "," << y;
    vfReleaseImage(&g, nullptr);
  }
  vfReleaseImage(&ref, nullptr);
}

// One grey picture (R = G = B = Y) in every layout the crop reads.
TEST(CropToGray, EveryLayoutGivesTheSameGreyCrop) {
  const int32_t W = 64, H = 48;
  std::vector<uint8_t> grey(W * H);
  // The fixed seed gives the same picture on each run, so a failing pixel can be reproduced.
  std::mt19937 rng(5);
  for (auto& v : grey) v = uint8_t(rng());
  const int32_t rect[4] = {5, 3, 40, 30};
  struct Layout {
    int32_t format, bpp;
    int32_t tolerance;  // the luma rule of 16-bit RGB drops the low bits
  };
  const Layout layouts[] = {{0x101, 2, 8}, {0x105, 2, 8}, {0x201, 3, 0}, {0x204, 3, 0},
                            {0x501, 2, 0}, {0x502, 2, 0}, {0x503, 2, 0}, {0x504, 2, 0},
                            {0x505, 2, 0}, {0x506, 2, 0}, {0x601, 1, 0}, {0x701, 1, 0},
                            {0x801, 1, 0}, {0x803, 1, 0}, {0xC01, 1, 0}};
  for (const Layout& L : layouts) {
    Src src(W, H, L.bpp);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t v = grey[y * W + x];
        uint8_t* p = &src.bytes[size_t(y) * W * L.bpp];
        switch (L.format) {
          case 0x101: case 0x105: {
            // Grey 7 packs to the fields 0, 1 and 0 and comes back as (732 * 4 + 512) >> 10 = 3.
            // Losses of this kind are what the tolerance of 8 is for.
            const uint16_t q = uint16_t(((v >> 3) << 11) | ((v >> 2) << 5) | (v >> 3));
            p[2 * x] = uint8_t(q);
            p[2 * x + 1] = uint8_t(q >> 8);
            break;
          }
          case 0x201: case 0x204: p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = v; break;
          case 0x501: case 0x502: p[2 * x] = v; p[2 * x + 1] = 128; break;
          case 0x503: case 0x504: p[2 * x + 1] = v; p[2 * x] = 128; break;
          // The luma of column x lies at its pair partner's place: column 5 is stored at byte 8. W
          // is even, so each column has a partner.
          case 0x505: case 0x506: p[2 * (x ^ 1)] = v; p[2 * x + 1] = 128; break;
          case 0xC01: break;  // tiled below
          default: p[x] = v; break;
        }
      }
    if (L.format == 0xC01) {
      // Three rows of four tiles, 512 bytes each. Only the first 256 bytes of a tile are filled
      // with luma; the rest stay 0, so a read beyond them would stand out against most greys.
      std::vector<uint8_t> tiled(size_t(W / 16) * ((H + 15) / 16) * 512);
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
          tiled[size_t(y & 15) * 16 + (x & 15) + size_t(x >> 4) * 512 + size_t(y >> 4) * (W / 16) * 512] =
              grey[y * W + x];
      src.bytes = tiled;
      // The assignment may have moved the vector's storage, so the header has to be pointed at it
      // again.
      src.img.imageData = src.bytes.data();
    }
    int32_t d;
    float s;
    VfImage* g = CropToGray_0(nullptr, &src.img, rect, 1, L.format, &d, &s);
    ASSERT_NE(g, nullptr);
    // Comparing with the grey picture shifted by the rectangle's corner relies on an unreduced
    // crop, which this small rectangle gives.
    for (int32_t y = 0; y < g->height; ++y)
      for (int32_t x = 0; x < g->width; ++x)
        ASSERT_NEAR(At(g, x, y), grey[(rect[1] + y) * W + rect[0] + x], L.tolerance)
            << std::hex << L.format << std::dec << " " << x << "," << y;
    vfReleaseImage(&g, nullptr);
  }
}

// Every 16-bit pixel value once (p = 256 y + x): the luma of both 5-6-5 layouts by
// their Q10 weights, rounded by + 512, in both kernel forms.
TEST(CropToGray, SixteenBitLumaOfEveryPixelValue) {
  Src src(256, 256, 2);
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      // The low byte comes first in memory, matching p = 256 y + x in the check below.
      src.bytes[size_t(y) * 512 + 2 * x] = uint8_t(x);
      src.bytes[size_t(y) * 512 + 2 * x + 1] = uint8_t(y);
    }
  const int32_t rect[4] = {0, 0, 255, 255};
  for (const bool portable : {true, false})
  for (const int32_t format : {0x101, 0x105}) {
    SCOPED_TRACE(testing::Message() << (portable ? "portable " : "tuned ") << std::hex << format);
    // Made afresh in the loop body, so it stands while this pass's crop is computed and ends with
    // the pass.
    KernelForm form(portable);
    int32_t d;
    float s;
    VfImage* g = CropToGray_0(nullptr, &src.img, rect, 1, format, &d, &s);
    ASSERT_NE(g, nullptr);
    // At any other scale, crop pixel (x, y) would no longer be source pixel (x, y) and the
    // expected values below would not apply.
    ASSERT_EQ(s, 1.0f);
    int32_t wrong = 0;
    for (int32_t y = 0; y < g->height; ++y)
      for (int32_t x = 0; x < g->width; ++x) {
        const uint32_t p = uint32_t(y) * 256 + uint32_t(x);
        const uint32_t hi = (p >> 8) & 0xF8, mid = (p >> 3) & 0xFC, lo = p & 0x1F;
        // The layouts differ in which end of the word takes which weight. For p = 0x001F only the
        // low field is set: 0x101 gives (1744 * 31 + 512) >> 10 = 53, and 0x105 gives (592 * 31 +
        // 512) >> 10 = 18.
        const uint32_t want = format == 0x101 ? (732 * mid + 74 * hi + 1744 * lo + 512) >> 10
                                              : (732 * mid + 218 * hi + 592 * lo + 512) >> 10;
        // Counts each wrong pixel but prints only the first five, so a bad weight does not flood
        // the log.
        if (At(g, x, y) != want && ++wrong <= 5) ADD_FAILURE() << "pixel 0x" << std::hex << p << std::dec << ": " << int(At(g, x, y)) << " not " << want;
      }
    EXPECT_EQ(wrong, 0);
    vfReleaseImage(&g, nullptr);
  }
}

TEST(CropToGray, TiledOffsetsAndTheLastColumns) {
  // Every byte of plane 0 holds a code of its offset.
  const int32_t W = 72, H = 40;  // 4 full tiles and 8 columns per tile row
  std::vector<uint8_t> plane(size_t(W >> 4) * 3 * 512);
  // The i >> 8 term is needed because 37 * 256 is a multiple of 256: without it, bytes 256 or 512
  // apart would hold the same code and a read from the wrong tile would pass.
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(i * 37 + (i >> 8));
  VfImage src = {VF_IMAGE_TAG, W, H, 8, 1, W, plane.data()};
  const int32_t rect[4] = {0, 0, 70, 30};
  int32_t d;
  float s;
  VfImage* g = CropToGray_0(nullptr, &src, rect, 1, 0xC01, &d, &s);
  ASSERT_NE(g, nullptr);
  auto byte = [&](size_t o) { return plane[o]; };
  // Column 17 is column 1 of the second tile, so the byte is 3 * 16 + 1 + 512 = 561.
  EXPECT_EQ(At(g, 17, 3), byte(3 * 16 + 1 + 512));
  // Row 16 opens the second tile row, which starts after four whole tiles, at byte 2048.
  EXPECT_EQ(At(g, 0, 16), byte(size_t(W >> 4) * 512));
  EXPECT_EQ(At(g, 33, 20), byte(4 * 16 + 1 + 2 * 512 + 4 * 512));
  // Columns 64 to 69 are past the last full tile: they read its last column.
  for (const int32_t x : {64, 66, 69}) EXPECT_EQ(At(g, x, 17), byte(16 + 15 + 3 * 512 + 4 * 512)) << x;
  vfReleaseImage(&g, nullptr);
}

TEST(CropToGray, NarrowPackedCropsGiveEachPixelItsOwnLuma) {
  Src src(16, 40, 2);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // The luma reaches at most 10 * 15 + 39 = 189, so it neither wraps nor equals the 200 in the
      // other byte; reading the wrong byte of a pixel cannot pass.
      src.bytes[size_t(y) * 32 + 2 * x] = uint8_t(10 * x + y);
      src.bytes[size_t(y) * 32 + 2 * x + 1] = 200;
    }
  // Widths of 1 to 3 are too short for any vector step, so these crops depend on the code that
  // handles single pixels.
  for (int32_t w = 1; w <= 3; ++w) {
    const int32_t rect[4] = {3, 2, 3 + w, 30};
    int32_t d;
    float s;
    VfImage* g = CropToGray_0(nullptr, &src.img, rect, 1, 0x501, &d, &s);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->width, w);
    for (int32_t y = 0; y < g->height; ++y)
      for (int32_t x = 0; x < w; ++x) EXPECT_EQ(At(g, x, y), 10 * (3 + x) + 2 + y);
    vfReleaseImage(&g, nullptr);
  }
}

TEST(CropToGray, UnknownFormatGivesAClearedCrop) {
  Src src(100, 100, 1);
  // A non-zero source tells a cleared crop from one copied out of the picture.
  src.bytes.assign(src.bytes.size(), 77);
  const int32_t rect[4] = {10, 10, 50, 50};
  int32_t d = -1;
  float s = 0;
  VfImage* g = CropToGray_0(nullptr, &src.img, rect, 1, 0x999, &d, &s);
  ASSERT_NE(g, nullptr);
  // The crop's extents and this difference do not depend on the format, so they must hold here
  // too.
  EXPECT_EQ(d, g->height - g->width);
  for (int32_t y = 0; y < g->height; ++y)
    for (int32_t x = 0; x < g->width; ++x) ASSERT_EQ(At(g, x, y), 0);
  vfReleaseImage(&g, nullptr);
}

}  // namespace
