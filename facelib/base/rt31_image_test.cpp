/*
 * Exercises the interior image record with GoogleTest: creation, plane spreading, pixel access,
 * copying, offsetting, alignment, gain and the readability check. Expected results are literal
 * pitches, byte counts, offsets and pixel values worked out per layout, so a change to padding or
 * byte order shows up here. Tests that measure memory build a pool over a static buffer and
 * compare its largest free block before and after. Others use a small owner class that creates an
 * image with a null memory manager and releases it at scope end.
 */
#include "rt31_image.h"
#include "rt31_image_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Owns one image for the length of a test. Records copied out of get() share its pixel buffer, so
// they are views: they must not be released, nor used after this object is gone.
class Image {
 public:
  Image(uint32_t format, int32_t w, int32_t h) {
    result_ = RT31ImgCreate(nullptr, &img_, format, w, h);
  }
  ~Image() { RT31ImgRelease(nullptr, &img_); }
  RT31_OFFSCREEN* get() { return &img_; }
  int32_t result() const { return result_; }

 private:
  RT31_OFFSCREEN img_{};
  int32_t result_;
};

TEST(Rt31Image, Yuv420PlanarSizesAndPlaneOffsets) {
  alignas(8) static uint8_t buffer[464640 + 64];
  MMemMgr pool = MMemMgrCreate(buffer, sizeof buffer);
  ASSERT_EQ(GetMaxAllocMemSize(pool), 464640u + 64 - 16);
  RT31_OFFSCREEN img{};
  // Width 642 is padded to a luma pitch of 644 and the chroma width 321 to 324, so the block takes
  // 644 x 480 + 2 x 324 x 240 = 464640 bytes.
  ASSERT_EQ(RT31ImgCreate(pool, &img, RT31_FMT_YUV420PLANAR, 642, 480), 0);
  EXPECT_EQ(img.lPitch, 644);
  // The whole pool went to one block of exactly the image's size.
  EXPECT_EQ(GetMaxAllocMemSize(pool), 40u);  // 48 spare bytes split off
  uint8_t* base = img.pData;
  ASSERT_EQ(RT31ImgChunky2Plannar(&img), 0);
  EXPECT_EQ(img.ppu8Plane[0], base);
  EXPECT_EQ(img.ppu8Plane[1], base + 480 * 644);
  EXPECT_EQ(img.ppu8Plane[2], base + 480 * 644 + 240 * 324);
  EXPECT_EQ(img.pi32Pitch[0], 644);
  EXPECT_EQ(img.pi32Pitch[1], 324);
  EXPECT_EQ(img.pi32Pitch[2], 324);
  RT31ImgRelease(pool, &img);
  EXPECT_EQ(img.pData, nullptr);
  EXPECT_EQ(GetMaxAllocMemSize(pool), 464640u + 64 - 16);
}

TEST(Rt31Image, CreateSizesPerFamily) {
  struct Case {
    uint32_t format;
    int32_t w, h;
    int32_t pitch;
    uint32_t bytes;
  };
  // Pitch and total follow the layout. BGR 5 wide needs 15 bytes a row, padded to 16, times 3 rows
  // = 48; YUV444 planar 6 x 2 needs three planes of 8 x 2 = 48; YUV422 planar 8 x 2 needs 16 luma
  // bytes and two chroma planes of 2 rows of 4.
  const Case cases[] = {
      {RT31_FMT_BGR, 5, 3, 16, 48},
      {RT31_FMT_RGB565, 5, 3, 12, 36},
      {RT31_FMT_YUYV, 6, 2, 12, 24},
      {RT31_FMT_Y, 5, 2, 8, 16},
      {RT31_FMT_YUV444PLANAR, 6, 2, 8, 48},
      {RT31_FMT_YUV422PLANAR, 8, 2, 8, 16 + 2 * 2 * 4},
      {RT31_FMT_YUV422LP, 8, 3, 8, 24 + 2 * 3 * 4},  // holds the interleaved plane of pitch 8
      {RT31_FMT_YUV422LP, 9, 2, 12, 24 + 2 * 2 * 8},  // odd width: chroma rounded up
      {RT31_FMT_YUV420LP, 8, 4, 8, 32 + 2 * 8},
      {RT31_FMT_YUV420VU, 8, 5, 8, 40 + 3 * 8},       // odd height: a chroma row for the last
  };
  for (const Case& c : cases) {
    alignas(8) static uint8_t buffer[1024];
    MMemMgr pool = MMemMgrCreate(buffer, sizeof buffer);
    const uint32_t before = GetMaxAllocMemSize(pool);
    RT31_OFFSCREEN img{};
    ASSERT_EQ(RT31ImgCreate(pool, &img, c.format, c.w, c.h), 0) << std::hex << c.format;
    EXPECT_EQ(img.lPitch, c.pitch) << std::hex << c.format;
    // The pool hands out whole granules and 8 more bytes go with each block, so the largest free
    // block shrinks by more than the image's own bytes.
    const uint32_t block = (c.bytes + MMEM_POOL_GRANULE - 1) / MMEM_POOL_GRANULE * MMEM_POOL_GRANULE;
    EXPECT_EQ(before - GetMaxAllocMemSize(pool), block + 8) << std::hex << c.format;
  }
}

TEST(Rt31Image, CreateRefusesUnknownPackedFamilyAndBadSizes) {
  RT31_OFFSCREEN img{};
  EXPECT_EQ(RT31ImgCreate(nullptr, &img, 0x05000013, 8, 8), RT31_ERR_FORMAT);
  EXPECT_EQ(img.lWidth, 8);
  EXPECT_EQ(img.lHeight, 8);
  EXPECT_EQ(img.u32Format, 0x05000013u);
  EXPECT_EQ(img.lPitch, 0);
  EXPECT_EQ(img.pData, nullptr);
  // The last two pairs are about overflow: 0x7FFFFFFF x 3 does not fit the pitch, and 70000 x 3 x
  // 70000 is 14.7e9 bytes, beyond 32 bits.
  const int32_t sizes[][2] = {{0, 4}, {4, 0}, {-2, 4}, {0x7FFFFFFF, 2}, {70000, 70000}};
  for (const auto& s : sizes) {
    RT31_OFFSCREEN bad{};
    EXPECT_EQ(RT31ImgCreate(nullptr, &bad, RT31_FMT_BGR, s[0], s[1]), RT31_ERR_PARAM) << s[0];
    EXPECT_EQ(bad.pData, nullptr);
    RT31ImgRelease(nullptr, &bad);  // a partly created record can be released
  }
  RT31ImgRelease(nullptr, nullptr);
  alignas(8) uint8_t small[64];
  MMemMgr pool = MMemMgrCreate(small, sizeof small);
  RT31_OFFSCREEN big{};
  EXPECT_EQ(RT31ImgCreate(pool, &big, RT31_FMT_BGR, 16, 16), RT31_ERR_NO_MEMORY);
  EXPECT_EQ(big.pData, nullptr);
}

TEST(Rt31Image, Chunky2PlannarLeavesPackedAndSpreadRecords) {
  RT31_OFFSCREEN packed{};
  packed.u32Format = RT31_FMT_YUYV;
  EXPECT_EQ(RT31ImgChunky2Plannar(&packed), 0);
  EXPECT_EQ(packed.ppu8Plane[0], nullptr);
  RT31_OFFSCREEN unknown{};
  uint8_t dummy[4];
  // The planar bit is set, but the subsampling field holds 3, which no planar code uses, so the
  // call must refuse it.
  unknown.u32Format = 0x70000013;
  unknown.pData = dummy;
  EXPECT_EQ(RT31ImgChunky2Plannar(&unknown), RT31_ERR_FORMAT);
  Image lp(RT31_FMT_YUV420LP, 8, 4);
  RT31_OFFSCREEN* r = lp.get();
  ASSERT_EQ(RT31ImgChunky2Plannar(r), 0);
  EXPECT_EQ(r->ppu8Plane[1], r->pData + 32);
  EXPECT_EQ(r->pi32Pitch[1], 8);
}

// Pixel (x, y) values written through SetPixel must land at the tabled bytes
// and read back through GetPixel.
TEST(Rt31Image, PixelAccessPerLayout) {
  struct Probe {
    uint32_t format;
    int32_t x, y;
    uint32_t value;
    // Differs from value where the layout keeps less: gray drops the two lower components, and
    // RGB565 keeps 5, 6 and 5 bits, so 0xFF returns as 0xF8, 0xFC and 0xF8.
    uint32_t readBack;
  };
  const Probe probes[] = {
      {RT31_FMT_YUV, 3, 1, 0x102030, 0x102030},
      {RT31_FMT_BGR, 2, 2, 0x405060, 0x405060},
      {RT31_FMT_YUYV, 3, 1, 0x112233, 0x112233},
      {RT31_FMT_UYVY, 2, 0, 0x112233, 0x112233},
      {RT31_FMT_Y8U4V4, 13, 1, 0x445566, 0x445566},
      {RT31_FMT_YYUV, 5, 1, 0x778899, 0x778899},
      {RT31_FMT_Y1VY0U, 6, 1, 0xAABBCC, 0xAABBCC},
      {RT31_FMT_Y, 7, 2, 0x5A6677, 0x5A0000},
      {RT31_FMT_YUV444PLANAR, 1, 1, 0x010203, 0x010203},
      {RT31_FMT_YUV422PLANAR, 5, 2, 0x0A0B0C, 0x0A0B0C},
      {RT31_FMT_YUV420PLANAR, 5, 3, 0x0D0E0F, 0x0D0E0F},
      {RT31_FMT_YUV422LP, 5, 2, 0x212223, 0x212223},
      {RT31_FMT_YUV420LP, 5, 3, 0x313233, 0x313233},
      {RT31_FMT_YUV420VU, 3, 5, 0x414243, 0x414243},
      {RT31_FMT_RGB565, 1, 1, 0xFFFFFF, 0xF8FCF8},
  };
  for (const Probe& p : probes) {
    Image img(p.format, 16, 6);
    ASSERT_EQ(img.result(), 0);
    RT31ImgSetPixel(img.get(), p.x, p.y, p.value);
    EXPECT_EQ(RT31ImgGetPixel(img.get(), p.x, p.y), p.readBack) << std::hex << p.format;
    EXPECT_EQ(RT31ImgGetY(img.get(), p.x, p.y), static_cast<int32_t>(p.readBack >> 16))
        << std::hex << p.format;
  }
}

TEST(Rt31Image, ComponentBytePositions) {
  // YUV420VU at (3, 5): Y from P0[5][3], U from P1[2][3], V from P1[2][2].
  Image vu(RT31_FMT_YUV420VU, 8, 8);
  // A spread copy used to place the bytes; vu itself keeps the single-buffer form, so GetPixel has
  // to find the same positions from pData alone.
  RT31_OFFSCREEN planes = *vu.get();
  RT31ImgChunky2Plannar(&planes);
  planes.ppu8Plane[0][5 * 8 + 3] = 0x11;
  planes.ppu8Plane[1][2 * 8 + 3] = 0x22;
  planes.ppu8Plane[1][2 * 8 + 2] = 0x33;
  EXPECT_EQ(RT31ImgGetPixel(vu.get(), 3, 5), 0x112233u);

  // Y1VY0U: x = 6 takes Y from byte 14 of the row, x = 7 from byte 12.
  Image yv(RT31_FMT_Y1VY0U, 8, 1);
  uint8_t* row = yv.get()->pData;
  // Each byte holds its own index, so the result names the bytes read: pixels 6 and 7 share the
  // group at bytes 12 to 15, with chroma at 15 and 13.
  for (int i = 0; i < 16; ++i) row[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(RT31ImgGetPixel(yv.get(), 6, 0), 0x0E0F0Du);
  EXPECT_EQ(RT31ImgGetPixel(yv.get(), 7, 0), 0x0C0F0Du);

  // RGB565: 0xFFFFFF stores 0xFFFF.
  Image rgb(RT31_FMT_RGB565, 2, 1);
  RT31ImgSetPixel(rgb.get(), 1, 0, 0xFFFFFF);
  EXPECT_EQ(rgb.get()->pData[2], 0xFF);
  EXPECT_EQ(rgb.get()->pData[3], 0xFF);

  // Codes without a layout read 0 and write nothing.
  RT31_OFFSCREEN odd{};
  uint8_t bytes[16] = {};
  odd.u32Format = 0x00000011;
  odd.lPitch = 16;
  odd.pData = bytes;
  RT31ImgSetPixel(&odd, 0, 0, 0xFFFFFF);
  EXPECT_EQ(RT31ImgGetPixel(&odd, 0, 0), 0u);
  EXPECT_EQ(bytes[0], 0);
}

TEST(Rt31Image, CopyChecksFormatsAndSizes) {
  Image bgr(RT31_FMT_BGR, 4, 2), yuv(RT31_FMT_YUV, 4, 2);
  std::memset(yuv.get()->pData, 0x5A, 12 * 2);
  EXPECT_EQ(RT31ImgCpy(bgr.get(), yuv.get()), RT31_ERR_FORMAT);
  EXPECT_EQ(yuv.get()->pData[0], 0x5A);
  EXPECT_EQ(RT31ImgCpy(bgr.get(), bgr.get()), 0);

  Image small(RT31_FMT_YUV420LP, 4, 2), large(RT31_FMT_YUV420LP, 8, 4);
  EXPECT_EQ(RT31ImgCpy(large.get(), small.get()), RT31_ERR_PARAM);

  // A planar copy moves every plane of the source's size into a larger image.
  Image src(RT31_FMT_YUV420PLANAR, 6, 4), dst(RT31_FMT_YUV420PLANAR, 10, 6);
  // Pixels that share a chroma sample get the same U and V, so later writes do not disturb earlier
  // ones; (5, 3) stores Y 23, U 2 and V 1.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      RT31ImgSetPixel(src.get(), x, y, static_cast<uint32_t>((y * 6 + x) << 16 | (x / 2) << 8 | y / 2));
  ASSERT_EQ(RT31ImgCpy(src.get(), dst.get()), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(RT31ImgGetPixel(dst.get(), x, y), RT31ImgGetPixel(src.get(), x, y)) << x << y;
}

TEST(Rt31Image, OffsetMovesEachPlaneByItsChromaOffset) {
  Image img(RT31_FMT_YUV420PLANAR, 16, 8);
  RT31_OFFSCREEN view = *img.get();
  uint8_t* base = view.pData;
  EXPECT_EQ(RT31ImgOffset(&view, 4, 2), 0);
  // Luma moves by 2 x 16 + 4 = 36 bytes, while each chroma plane moves by the halved offsets, 1 x
  // 8 + 2 = 10, from its own start.
  EXPECT_EQ(view.ppu8Plane[0], base + 2 * 16 + 4);
  EXPECT_EQ(view.ppu8Plane[1], base + 16 * 8 + 1 * 8 + 2);
  EXPECT_EQ(view.ppu8Plane[2], base + 16 * 8 + 8 * 4 + 1 * 8 + 2);

  // A pixel written at (6, 4) of the whole image must appear at (6 - 4, 4 - 2) of the view, whose
  // sides shrink by the offset to stay inside the buffer.
  RT31ImgSetPixel(img.get(), 6, 4, 0x123456);
  view.lWidth = 12;
  view.lHeight = 6;
  EXPECT_EQ(RT31ImgGetPixel(&view, 2, 2), 0x123456u);

  Image packed(RT31_FMT_YUYV, 8, 4);
  RT31_OFFSCREEN pv = *packed.get();
  RT31ImgOffset(&pv, 2, 1);
  EXPECT_EQ(pv.pData, packed.get()->pData + 16 + 4);
  Image gray(RT31_FMT_Y, 8, 4);
  RT31_OFFSCREEN gv = *gray.get();
  RT31ImgOffset(&gv, 3, 2);
  EXPECT_EQ(gv.pData, gray.get()->pData + 16 + 3);
}

TEST(Rt31Image, AlignSteps) {
  EXPECT_EQ(RT31ImgAlign(RT31_FMT_YUV, 13), 16);
  EXPECT_EQ(RT31ImgAlign(RT31_FMT_YUV420PLANAR, 13), 16);
  EXPECT_EQ(RT31ImgAlign(RT31_FMT_Y8U4V4, 13), 16);
  // Rounding 17 to 24 shows a step of 8: a step of 4 would give 20 and a step of 16 would give 32.
  EXPECT_EQ(RT31ImgAlign(RT31_FMT_Y8U4V4, 17), 24);
  EXPECT_EQ(RT31ImgAlign(RT31_FMT_YUYV, 13), 14);
  EXPECT_EQ(RT31ImgAlign(RT31_FMT_BGR, 13), 14);
  EXPECT_EQ(RT31ImgAlign(RT31_FMT_BGR, -1), 0);
}

TEST(Rt31Image, TuneGainOffsetAndTypes) {
  uint8_t u[2] = {200, 10};
  uint8_t out[2] = {7, 7};
  EXPECT_EQ(RT31ImgTune(u, 2, 0x10, out, 2, 0x110, 2, 1, 0, 512), 0);  // unsupported pair
  EXPECT_EQ(out[0], 7);
  // Gain 512 doubles: 200 becomes 400 and is held at 255, 10 becomes 20.
  RT31ImgTune(u, 2, 0x10, out, 2, 0x10, 2, 1, 0, 512);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 20);
  RT31ImgTune(u, 2, 0x10, out, 2, 0x10, 2, 1, -20, 256);
  EXPECT_EQ(out[0], 180);
  EXPECT_EQ(out[1], 0);
  int8_t s[3] = {-100, 50, 3};
  int8_t so[3] = {};
  RT31ImgTune(s, 3, 0x110, so, 3, 0x110, 3, 1, 0, 512);
  EXPECT_EQ(so[0], -128);
  EXPECT_EQ(so[1], 100);
  EXPECT_EQ(so[2], 6);
  uint16_t w[4] = {1, 2, 3, 4}, wo[4] = {};
  RT31ImgTune(w, 2, 0x20, wo, 2, 0x20, 2, 2, 0, 256);  // plain copy of 16-bit samples
  EXPECT_EQ(wo[3], 4);
}

// A planar image is readable only when every plane its layout reads is there with a
// pitch of at least that plane's row bytes.
TEST(Rt31Image, CheckImageReadsEveryPlaneOfThePlanarLayouts) {
  struct Case {
    uint32_t format;
    int32_t w, h;
    int32_t planes;
    // Smallest pitch each plane may have. At width 7, separate chroma rounds 3.5 up to 4 and
    // interleaved chroma takes whole pairs, 2 x 4 = 8; entries past the plane count are 0.
    int32_t row_bytes[3];
  };
  const Case cases[] = {
      {RT31_FMT_YUV444PLANAR, 6, 4, 3, {6, 6, 6}},
      {RT31_FMT_YUV420PLANAR, 7, 5, 3, {7, 4, 4}},
      {RT31_FMT_YUV420PLANAR, 1, 1, 3, {1, 1, 1}},
      {RT31_FMT_YUV420LP, 7, 5, 2, {7, 8, 0}},
      {RT31_FMT_YUV420VU, 6, 4, 2, {6, 6, 0}},
      {RT31_FMT_YUV422LP, 5, 3, 2, {5, 6, 0}},
  };
  for (const Case& c : cases) {
    Image image(c.format, c.w, c.h);
    ASSERT_EQ(image.result(), 0) << std::hex << c.format;
    // Spread first, so that each plane has a pointer and a pitch of its own to break.
    ASSERT_EQ(RT31ImgChunky2Plannar(image.get()), 0);
    const RT31_OFFSCREEN whole = *image.get();
    EXPECT_EQ(rt31::CheckImage(whole), RT31_OK) << std::hex << c.format << std::dec << " " << c.w;
    for (int32_t p = 0; p < c.planes; ++p) {
      RT31_OFFSCREEN broken = whole;
      broken.ppu8Plane[p] = nullptr;
      if (p == 0) broken.pData = nullptr;  // else the planes are spread again from pData
      EXPECT_EQ(rt31::CheckImage(broken), RT31_ERR_PARAM) << std::hex << c.format << " plane " << p;
      // Starting again from the whole record drops the null pointer set above; one byte short must
      // fail, the exact row width must pass.
      broken = whole;
      broken.pi32Pitch[p] = c.row_bytes[p] - 1;
      EXPECT_EQ(rt31::CheckImage(broken), RT31_ERR_PARAM) << std::hex << c.format << " pitch " << p;
      broken.pi32Pitch[p] = c.row_bytes[p];
      EXPECT_EQ(rt31::CheckImage(broken), RT31_OK) << std::hex << c.format << " pitch " << p;
    }
  }
}

}  // namespace
