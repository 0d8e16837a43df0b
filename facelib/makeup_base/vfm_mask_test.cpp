/*
 * Checks the mask functions with GoogleTest, using small buffers whose expected bytes and
 * rectangles can be worked out by hand. Several cases wrap local arrays in mask records directly,
 * so no release is needed there; masks made by a create call are released at the end of their
 * test. Pitches wider than the mask expose any mix-up of width and pitch, and rectangles away from
 * the origin expose any mix-up of image and buffer coordinates.
 */
#include "vfm_mask.h"

#include <gtest/gtest.h>

#include <cstring>

#include <vector>

namespace {

// Turns a rectangle into a vector in left, top, right, bottom order, which gtest can compare and
// print.
std::vector<int32_t> v(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

TEST(VfmMask, CreateCopyAndViews) {
  ImgMask a{}, b{}, c{};
  ASSERT_EQ(vfmMaskCreate(nullptr, &a, 5, 3), 0);
  EXPECT_EQ(a.lPitch, 8);
  ASSERT_EQ(vfmMaskCreate(nullptr, &b, 5, 3), 0);
  ASSERT_EQ(vfmMaskCreate(nullptr, &c, 4, 3), 0);
  vfmMaskSet(&a, 0x1A7);
  // Row 2, column 4 is the last pixel of the 5x3 mask; the offset uses the pitch 8.
  EXPECT_EQ(a.pData[2 * 8 + 4], 0xA7);
  vfmMaskSet(&b, 0);
  // Widths 5 and 4 differ, so the copy is refused.
  EXPECT_EQ(vfmMaskCpy(&a, &c), -1);
  EXPECT_EQ(c.pData[0], c.pData[0]);
  EXPECT_EQ(vfmMaskCpy(&a, &b), 0);
  EXPECT_EQ(b.pData[2 * 8 + 4], 0xA7);
  EXPECT_EQ(vfmMaskCpy(&a, &a), 0);

  InteriorImg img{};
  vfmMask2Img(&a, &img);
  EXPECT_EQ(img.u32PixelFormat, static_cast<uint32_t>(VFM_IMG_GRAY));
  EXPECT_EQ(img.ppu8Plane[0], a.pData);
  ImgMask back{};
  vfmImg2Mask(&img, &back);
  EXPECT_EQ(back.pData, a.pData);
  EXPECT_EQ(back.lWidth, 5);
  // Changing the format alone must be enough to get an empty record back.
  img.u32PixelFormat = VFM_IMG_BGR;
  vfmImg2Mask(&img, &back);
  EXPECT_EQ(back.pData, nullptr);
  EXPECT_EQ(back.lWidth, 0);

  vfmMaskRelease(nullptr, &a);
  vfmMaskRelease(nullptr, &b);
  vfmMaskRelease(nullptr, &c);
  vfmMaskRelease(nullptr, nullptr);
  EXPECT_EQ(a.pData, nullptr);

  std::vector<uint8_t> arena(128);
  MMemMgr pool = MMemMgrCreate(arena.data(), 128);
  // The request needs 100 * 100 = 10000 bytes from a 128-byte arena. The preset 7s show that
  // failure clears the pointer but leaves the sizes alone.
  ImgMask big{nullptr, 7, 7, 7};
  EXPECT_EQ(vfmMaskCreate(pool, &big, 100, 100), -201);
  EXPECT_EQ(big.pData, nullptr);
  EXPECT_EQ(big.lWidth, 7);
  MMemMgrDestroy(pool);
}

TEST(VfmMask, ValidRectangles) {
  uint8_t data[4 * 3] = {};
  ImgMask m{data, 4, 4, 3};
  Rect r;
  vfmMaskValid(&r, &m, 0);
  // When nothing differs the rectangle comes back inverted, left 4 beyond right 1, so callers can
  // recognise it by right <= left.
  EXPECT_EQ(v(r), (std::vector<int32_t>{4, 3, 1, 3}));
  // Pixels (0, 1) and (2, 2) are set, which bounds to {0, 1, 3, 3} with exclusive ends.
  data[1 * 4 + 0] = 9;
  data[2 * 4 + 2] = 9;
  vfmMaskValid(&r, &m, 0);
  EXPECT_EQ(v(r), (std::vector<int32_t>{0, 1, 3, 3}));

  AreaMask am{data, 4, Rect{10, 20, 14, 23}};
  vfmAreaMaskValid(&r, &am, nullptr, 77);
  // No byte is 77, so the answer is the single corner pixel, unlike the inverted result of
  // vfmMaskValid.
  EXPECT_EQ(v(r), (std::vector<int32_t>{10, 20, 11, 21}));
  vfmAreaMaskValid(&r, &am, nullptr, 9);
  EXPECT_EQ(v(r), (std::vector<int32_t>{10, 21, 13, 23}));
  // Every pixel still 0 passes "less than 9", and these reach all four sides of the mask.
  vfmAreaMaskValid(&r, &am, vfmfunIsLess, 9);
  EXPECT_EQ(v(r), (std::vector<int32_t>{10, 20, 14, 23}));
}

TEST(VfmMask, AreaMasksWorkInImageCoordinates) {
  AreaMask a{}, b{};
  const Rect ra{0, 0, 6, 4}, rb{3, 2, 9, 7};
  ASSERT_EQ(vfmAreaMaskCreate(nullptr, &a, &ra), 0);
  ASSERT_EQ(vfmAreaMaskCreate(nullptr, &b, &rb), 0);
  EXPECT_EQ(a.lPitch, 8);
  vfmAreaMaskSet(&a, 1);
  vfmAreaMaskSet(&b, 0);
  a.pData[3 * 8 + 5] = 7;  // image point (5, 3)
  vfmAreaMaskCpy(&a, &b);
  ImgMask mb{};
  vfmAreaMask2Mask(&mb, &b);
  EXPECT_EQ(mb.lWidth, 6);
  EXPECT_EQ(mb.lHeight, 5);
  EXPECT_EQ(b.pData[1 * b.lPitch + 2], 7);  // (5, 3) in b
  EXPECT_EQ(b.pData[0], 1);                 // (3, 2)
  EXPECT_EQ(b.pData[2 * b.lPitch], 0);      // (3, 4): outside a

  // The cut reaches past the mask and is clipped to {4, 3, 6, 4}; byte 1 of the trimmed view is
  // then image point (5, 3), the 7 written above.
  const Rect cut{4, 3, 20, 20};
  AreaMask t = vfmAreaMaskTrim(&a, &cut);
  EXPECT_EQ(v(t.rcMask), (std::vector<int32_t>{4, 3, 6, 4}));
  EXPECT_EQ(t.pData[1], 7);
  AreaMask o = vfmAreaMaskOffset(&a, 2, -1);
  EXPECT_EQ(v(o.rcMask), (std::vector<int32_t>{2, -1, 8, 3}));
  EXPECT_EQ(o.pData, a.pData);

  // The null buffer would be dereferenced if the copy did not stop at the empty overlap.
  const AreaMask far{nullptr, 0, Rect{50, 50, 60, 60}};
  vfmAreaMaskCpy(&far, &b);  // no overlap: nothing read

  vfmAreaMaskRelease(nullptr, &a);
  vfmAreaMaskRelease(nullptr, &b);
  EXPECT_EQ(a.pData, nullptr);
  EXPECT_EQ(v(a.rcMask), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST(VfmMask, TrimmedViewStartsAtTheCut) {
  uint8_t bytes[6 * 8];
  for (int i = 0; i < 48; ++i) bytes[i] = static_cast<uint8_t>(i);
  const AreaMask m{bytes, 8, Rect{3, 5, 9, 11}};  // six columns, six rows, pitch 8
  const Rect cut{5, 7, 20, 9};
  const AreaMask t = vfmAreaMaskTrim(&m, &cut);
  EXPECT_EQ(t.rcMask.left, 5);
  EXPECT_EQ(t.rcMask.top, 7);
  EXPECT_EQ(t.rcMask.right, 9);
  EXPECT_EQ(t.rcMask.bottom, 9);
  // Two rows down and two columns right of the corner (3, 5) is byte 18.
  EXPECT_EQ(t.pData, bytes + 2 * 8 + 2);
  EXPECT_EQ(t.lPitch, 8);
}

TEST(VfmMask, ValidRectangleReadsOnlyTheMaskRows) {
  // The mask is the top three rows of a taller buffer, placed low in the image; the
  // rows below it hold the reference value further left.
  std::vector<uint8_t> buffer(8 * 30, 0);
  // Buffer pixel (4, 1) lies at image point (6, 21).
  buffer[1 * 8 + 4] = 5;
  // A scan that took the image coordinate 23 as its row count would run into these rows and pull
  // the left edge from 6 to 2.
  for (int y = 3; y < 30; ++y) buffer[y * 8 + 0] = 5;
  const AreaMask m{buffer.data(), 8, Rect{2, 20, 8, 23}};
  Rect r;
  vfmAreaMaskValid(&r, &m, nullptr, 5);
  EXPECT_EQ(v(r), (std::vector<int32_t>{6, 21, 7, 22}));
}

TEST(VfmMask, SetFillsEvenAOneColumnMask) {
  uint8_t bytes[12];
  // The 9s act as markers: any that vanish show a write into the padding.
  std::memset(bytes, 9, sizeof bytes);
  ImgMask column{bytes, 4, 1, 3};  // one column, three rows four bytes apart
  vfmMaskSet(&column, 0x1FE);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12),
            (std::vector<uint8_t>{0xFE, 9, 9, 9, 0xFE, 9, 9, 9, 0xFE, 9, 9, 9}));
  // With zero width the fill must write nothing, so the first byte keeps 0xFE from the earlier
  // call.
  ImgMask empty{bytes, 4, 0, 3};
  vfmMaskSet(&empty, 1);
  EXPECT_EQ(bytes[0], 0xFE);
}

TEST(VfmMask, Callbacks) {
  // Cast to unsigned, -1 is the largest value; the expected 1 pins down the signed comparison.
  EXPECT_EQ(vfmfunIsLess(static_cast<uint32_t>(-1), 0), 1u);
  EXPECT_EQ(vfmfunIsMore(static_cast<uint32_t>(-1), 0), 0u);
  EXPECT_EQ(vfmfunIsEqual(5, 5), 1u);
  EXPECT_EQ(vfmfunIsEqual(5, 6), 0u);
  EXPECT_EQ(vfmfunIsMore(5, 3), 1u);
  EXPECT_EQ(vfmfunIsMore(3, 3), 0u);
  EXPECT_EQ(vfmfunIsLess(2, 3), 1u);
  EXPECT_EQ(vfmfunIsLess(3, 3), 0u);
  EXPECT_EQ(vfmfunSetSrc(0x1234), 0x1234u);
  EXPECT_EQ(vfmfunSub(3, 5), 0u);
  EXPECT_EQ(vfmfunSub(200, 5), 195u);
  EXPECT_EQ(vfmfunSub(6, 5), 1u);
  EXPECT_EQ(vfmfunSub(5, 5), 0u);
  EXPECT_EQ(vfmfunMax(static_cast<uint32_t>(-3), 2), 2u);
  EXPECT_EQ(vfmfunMin(static_cast<uint32_t>(-3), 2), static_cast<uint32_t>(-3));
  // By byte, the minima are 10 of 10 and 20, 30 of A0 and 30, A0 of B0 and A0; the FF on top is
  // dropped.
  EXPECT_EQ(vfmfunMinColor(0xFF10A0B0, 0x2030A0), 0x1030A0u);
}

TEST(VfmMask, ViewsCopiesAndFillsAtTheirEdges) {
  // The gray view of a mask carries the mask's pitch in plane 0.
  std::vector<uint8_t> bytes(8 * 3, 0);
  bytes[8 + 2] = 9;
  const ImgMask m{bytes.data(), 8, 5, 3};
  InteriorImg img{};
  vfmMask2Img(&m, &img);
  EXPECT_EQ(img.ppu8Plane[0], bytes.data());
  EXPECT_EQ(img.pi32Pitch[0], 8);
  EXPECT_EQ(img.i32Width, 5);
  EXPECT_EQ(img.i32Height, 3);
  // A background above 0xFF matches no byte: the whole mask is valid, 0x100 included.
  Rect r{};
  // Were 0x100 cut to a byte, this call would give the same {2, 1, 3, 2} as background 0 below.
  vfmMaskValid(&r, &m, 0x100);
  EXPECT_EQ(v(r), (std::vector<int32_t>{0, 0, 5, 3}));
  vfmMaskValid(&r, &m, 0);
  EXPECT_EQ(v(r), (std::vector<int32_t>{2, 1, 3, 2}));

  // A one-row area mask is filled.
  std::vector<uint8_t> row(8, 0);
  AreaMask one{row.data(), 8, Rect{3, 7, 11, 8}};
  vfmAreaMaskSet(&one, 0x1C5);
  for (uint8_t b : row) EXPECT_EQ(b, 0xC5);

  // A copy whose overlap starts below and right of the destination's corner lands
  // at the overlap's own rows and columns.
  std::vector<uint8_t> src(4 * 3), dst(8 * 6, 0);
  for (int i = 0; i < 12; ++i) src[i] = static_cast<uint8_t>(10 + i);
  const AreaMask from{src.data(), 4, Rect{3, 2, 7, 5}};
  AreaMask to{dst.data(), 8, Rect{1, 0, 9, 6}};
  vfmAreaMaskCpy(&from, &to);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const int ix = x + 1, iy = y;  // image coordinates
      // Image point (4, 3) should hold 10 + 1*4 + 1 = 15, stored at dst[3*8 + 3]; points outside
      // the overlap must keep their 0.
      const int want = ix >= 3 && ix < 7 && iy >= 2 && iy < 5 ? 10 + (iy - 2) * 4 + (ix - 3) : 0;
      EXPECT_EQ(dst[y * 8 + x], want) << ix << "," << iy;
    }
}

}  // namespace
