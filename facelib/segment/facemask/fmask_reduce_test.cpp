// Frame reduction for the mask searches, driven through the shared library.
#include <vector>

#include "fmask_reduce.h"
#include "rt31_colour.h"
#include "vmsk_test_support.h"

namespace {

struct Img {
  std::vector<uint8_t> bytes;
  RT31_OFFSCREEN img{};
  Img(uint32_t format, int w, int h, int bytesPerPixel) : bytes(static_cast<size_t>(bytesPerPixel * w * h)) {
    img.lWidth = w;
    img.lHeight = h;
    img.u32Format = format;
    img.lPitch = bytesPerPixel * w;
    img.pData = bytes.data();
  }
  uint8_t* px(int x, int y, int bpp) { return bytes.data() + y * img.lPitch + bpp * x; }
};

TEST(FmaskReduce, PackedSourcesByFactor) {
  // YUYV 4 x 2: pairs (Y0 U Y1 V).
  Img yuyv(RT31_FMT_YUYV, 4, 2, 2);
  const uint8_t rows[2][8] = {{10, 100, 20, 150, 30, 110, 40, 160}, {50, 120, 60, 170, 70, 130, 80, 180}};
  for (int y = 0; y < 2; ++y) {
    for (int k = 0; k < 8; ++k) yuyv.bytes[y * 8 + k] = rows[y][k];
  }
  // 1 x 1 into YUYV: an exact copy.
  Img copy(RT31_FMT_YUYV, 4, 2, 2);
  LIB(RT31ReduceImage)(&yuyv.img, &copy.img, 1, 1);
  EXPECT_EQ(copy.bytes, yuyv.bytes);
  // 1 x 1 into 4:4:4: every chroma pair on both pixels of its pair.
  Img full(RT31_FMT_YUV, 4, 2, 3);
  LIB(RT31ReduceImage)(&yuyv.img, &full.img, 1, 1);
  const std::vector<uint8_t> expected = {10, 100, 150, 20, 100, 150, 30, 110, 160, 40, 110, 160,
                                         50, 120, 170, 60, 120, 170, 70, 130, 180, 80, 130, 180};
  EXPECT_EQ(full.bytes, expected);
  // 2 x 2 into YUYV: box means (luma of each half, chroma of both pairs).
  Img half(RT31_FMT_YUYV, 2, 1, 2);
  LIB(RT31ReduceImage)(&yuyv.img, &half.img, 2, 2);
  const std::vector<uint8_t> boxed = {(10 + 20 + 50 + 60) / 4, (100 + 110 + 120 + 130) / 4,
                                      (30 + 40 + 70 + 80) / 4, (150 + 160 + 170 + 180) / 4};
  EXPECT_EQ(half.bytes, boxed);
  // RGB565 white widens to (248, 252, 248) before the conversion.
  Img white(RT31_FMT_RGB565, 2, 1, 2);
  white.bytes = {0xFF, 0xFF, 0xFF, 0xFF};
  white.img.pData = white.bytes.data();
  Img out(RT31_FMT_YUV, 2, 1, 3);
  LIB(RT31ReduceImage)(&white.img, &out.img, 1, 1);
  uint32_t ref = 0;
  RT31RGB2YUV(248u << 16 | 252u << 8 | 248u, &ref);  // the imaging base's own conversion
  EXPECT_EQ(out.bytes[0], ref >> 16);
  EXPECT_EQ(out.bytes[1], (ref >> 8) & 0xFF);
  EXPECT_EQ(out.bytes[2], ref & 0xFF);
  // A source smaller than destination x factor is left alone.
  Img untouched(RT31_FMT_YUV, 4, 2, 3);
  LIB(RT31ReduceImage)(&yuyv.img, &untouched.img, 2, 1);
  EXPECT_EQ(untouched.bytes, std::vector<uint8_t>(24, 0));
}

TEST(FmaskReduce, SemiPlanarVFirstAndOddFactors) {
  // 4:2:0 semi-planar, V first, 6 x 4: luma x + 10 y, chroma pairs (V, U) = (200 + c, 100 + c).
  std::vector<uint8_t> luma(24), chroma(12);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) luma[y * 6 + x] = static_cast<uint8_t>(x + 10 * y);
  }
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      chroma[r * 6 + 2 * c] = static_cast<uint8_t>(200 + c + 10 * r);
      chroma[r * 6 + 2 * c + 1] = static_cast<uint8_t>(100 + c + 10 * r);
    }
  }
  RT31_OFFSCREEN src{};
  src.lWidth = 6;
  src.lHeight = 4;
  src.u32Format = RT31_FMT_YUV420VU;
  src.ppu8Plane[0] = luma.data();
  src.ppu8Plane[1] = chroma.data();
  src.pi32Pitch[0] = 6;
  src.pi32Pitch[1] = 6;
  // Factor 3 x 3 (odd): output (1, 1) samples luma (3, 3) and the chroma at or
  // before it: pair 1 of chroma row 1.
  Img out(RT31_FMT_YUV, 2, 1, 3);
  LIB(RT31ReduceImage)(&src, &out.img, 3, 3);
  EXPECT_EQ(out.bytes[3], 3);
  EXPECT_EQ(out.bytes[4], 101);  // U
  EXPECT_EQ(out.bytes[5], 201);  // V
  Img two(RT31_FMT_YUV, 3, 2, 3);
  LIB(RT31ReduceImage)(&src, &two.img, 2, 2);
  EXPECT_EQ(two.px(2, 1, 3)[0], 4 + 20);
  EXPECT_EQ(two.px(2, 1, 3)[1], 112);
  EXPECT_EQ(two.px(2, 1, 3)[2], 212);
}

}  // namespace
