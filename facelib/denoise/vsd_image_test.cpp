/*
 * Checks the image record functions, the plane arithmetic and the channel accessors against byte
 * positions and values worked out by hand. Engine records (LI_ImgData) carry a small type number
 * and interior records (vsdImg) a format code, and the LI_Trans functions turn one into the other.
 * Bit 0x10000000 of a code decides which fields a test fills: the pPlane pointers for planar
 * layouts, pData for the rest. Many buffers are larger than the pixels in them and hold known
 * values, so a write into padding or into the wrong plane shows up as a changed byte.
 */
#include "vsd_image.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "vsd_channel.h"
#include "vsd_kernels.h"

namespace {

// Each public format goes the whole way: public descriptor to engine type, engine type to interior
// code, and back to the engine type. The way back catches two codes falling on one type and a
// first pitch that is not restored to bytes.
TEST(VsdImage, PublicFormatsMapToEngineTypesAndInteriorCodes) {
  const struct {
    uint32_t pub, type, code;
  } cases[] = {{0x503, 2, 0x21000013}, {0x401, 4, 0x13},        {0x801, 8, 0x51000013},
               {0x601, 10, 0x50000013}, {0x501, 12, 0x20000013}, {0x802, 14, 0x52800013}};
  uint8_t buf[4][64];
  for (const auto& c : cases) {
    // buf[0] holds 64 bytes where six rows of 16 would need 96, so the test relies on the
    // conversions handling pointers and pitches without touching pixels.
    VSVL_OFFSCREEN d = {c.pub, 8, 6, {buf[0], buf[1], buf[2], buf[3]}, {16, 8, 4, 2}};
    LI_ImgData li;
    ASSERT_EQ(0, _VSDImgToLI(&d, &li));
    EXPECT_EQ(c.type, li.u32Type);
    vsdImg img;
    LI_TransToInterior(&img, &li);
    EXPECT_EQ(c.code, img.u32Format);
    LI_ImgData back;
    LI_TransToExterior(&back, &img);
    EXPECT_EQ(c.type, back.u32Type);
    EXPECT_EQ(16, back.lPitch[0]);
  }
  VSVL_OFFSCREEN bad = {0x603, 8, 6, {buf[0]}, {8}};
  LI_ImgData li;
  // A format outside the table has to give the format error rather than the type of a similar one.
  EXPECT_EQ(VSD_ERR_FORMAT, _VSDImgToLI(&bad, &li));
  vsdImg y8c44 = {};
  // The groups of eight are a valid interior layout without an engine type to return to. The
  // result is type 0, which callers have to read as "none".
  y8c44.u32Format = 0x22000013;
  LI_TransToExterior(&li, &y8c44);
  EXPECT_EQ(0u, li.u32Type);
}

// A refused create has to leave the record without data and the pool as it was. The largest free
// block is read once before the cases and again after each of them, so a block taken and not given
// back would lower it.
TEST(VsdImage, CreateRefusesBadSizesWithoutAllocating) {
  std::vector<uint8_t> heap(1 << 16);
  MMemMgr mgr = MMemMgrCreate(heap.data(), static_cast<uint32_t>(heap.size()));
  const uint32_t free0 = GetMaxAllocMemSize(mgr);
  // Zero, negative and oversized images share the no-memory code; unsuitable chroma widths and
  // unknown layouts have codes of their own. The case 1 << 30 pixels wide needs 2^31 bytes a row
  // and 2^33 in all, which is 0 in 32 bits, so a check made on the wrapped size would let it pass.
  // The last case needs 300 * 300 * 3 = 270000 bytes from a pool of 65536.
  const struct {
    uint32_t code;
    int32_t w, h, want;
  } cases[] = {
      {0x13, 0, 4, VSD_ERR_NO_MEMORY},          {0x13, 4, -1, VSD_ERR_NO_MEMORY},
      {0x13, 40000, 40000, VSD_ERR_NO_MEMORY},  // 4.8e9 bytes: past 32 bits
      {0x20000013, 1 << 30, 4, VSD_ERR_NO_MEMORY},
      {0x51000013, 10, 4, VSD_ERR_DESCRIPTOR},  // chroma plane 10 wide
      {0x50000013, 12, 4, VSD_ERR_DESCRIPTOR},  // chroma planes 6 wide
      {0x0F000013, 8, 8, VSD_ERR_FORMAT},
      {0x13, 300, 300, VSD_ERR_NO_MEMORY},      // does not fit the pool
  };
  for (const auto& c : cases) {
    vsdImg img = {};
    EXPECT_EQ(c.want, vsdImgCreate(mgr, &img, c.code, c.w, c.h)) << std::hex << c.code;
    EXPECT_EQ(nullptr, img.pData);
    EXPECT_EQ(free0, GetMaxAllocMemSize(mgr));
  }
  MMemMgrDestroy(mgr);
}

// For each engine type one image is painted pixel by pixel, copied to a second one and compared.
// Going through the pixel accessors instead of raw bytes lets the same loops serve packed and
// planar layouts.
TEST(VsdImage, OneBlockPlanarImagesSplitCopyAndAddressLikeTheirLayout) {
  const struct {
    int32_t type;
    int32_t w, h;
  } cases[] = {{8, 8, 5}, {10, 16, 6}, {14, 8, 4}, {9, 8, 4}, {12, 6, 3}, {2, 6, 3}, {4, 5, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    LI_ImgData a, b;
    ASSERT_EQ(0, LI_CreateImgData(nullptr, &a, c.type, c.w, c.h));
    ASSERT_EQ(0, LI_CreateImgData(nullptr, &b, c.type, c.w, c.h));
    vsdImg ia, ib;
    LI_TransToInterior(&ia, &a);
    LI_TransToInterior(&ib, &b);
    // Luma x + 10 y is at most 15 + 50 = 65, in the 16 x 6 case, and so fits its byte. Chroma is
    // built from x / 2 and y / 2 because pixels that share a chroma sample must write the same
    // value; otherwise the last of them would win and the earlier ones would read back changed.
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x)
        vsdImgSetPixel(&ia, x, y, (static_cast<uint32_t>(x + 10 * y) << 16) | ((x / 2) << 8) | (y / 2));
    // The source comes first and the destination second, as in vsdImgCpy.
    EXPECT_EQ(0, LI_ImgCpy(&a, &b));
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x)
        EXPECT_EQ(vsdImgGetPixel(&ia, x, y), vsdImgGetPixel(&ib, x, y)) << x << "," << y;
    // The comparison of the two images would also hold if both read 0 everywhere, so one luma is
    // checked against its number, 3 + 10 * 1 = 13. The mask leaves out the chroma.
    EXPECT_EQ(static_cast<uint32_t>(3 + 10 * 1) << 16, vsdImgGetPixel(&ia, 3, 1) & 0xFF0000u);
    // An offset record addresses the same pixels.
    LI_ImgData off;
    // The offset is even in both directions, because moving the pointer of a subsampled plane
    // cannot express half a chroma step.
    LI_ImgOffSet(&off, &a, 2, 2);
    vsdImg io;
    LI_TransToInterior(&io, &off);
    EXPECT_EQ(vsdImgGetPixel(&ia, 2, 2), vsdImgGetPixel(&io, 0, 0));
    // One record as both source and destination is accepted and reports success.
    EXPECT_EQ(0, vsdImgCpy(&ia, &ia));
    // Only the two created records are released; the offset record was never created with memory
    // of its own.
    LI_ReleaseImgData(nullptr, &a);
    LI_ReleaseImgData(nullptr, &b);
  }
}

// An 8 x 4 image takes 32 + 16 = 48 bytes both as type 8 and as type 10, so the refusal has to
// come from the format and not from a difference in size.
TEST(VsdImage, FormatTransferAcrossFormatsWritesNothing) {
  LI_ImgData a, b;
  ASSERT_EQ(0, LI_CreateImgData(nullptr, &a, 8, 8, 4));
  ASSERT_EQ(0, LI_CreateImgData(nullptr, &b, 10, 8, 4));
  memset(a.pData, 9, 8 * 4 + 8 * 2);
  memset(b.pData, 1, 8 * 4 + 8 * 2);
  EXPECT_EQ(VSD_ERR_FORMAT, LI_ImgFmtTrans(&a, &b));
  for (int i = 0; i < 48; ++i) ASSERT_EQ(1, b.pData[i]);
  LI_ImgData c;
  ASSERT_EQ(0, LI_CreateImgData(nullptr, &c, 8, 8, 4));
  EXPECT_EQ(0, LI_ImgFmtTrans(&a, &c));
  // Byte 47 is the last of the 48, so finding the 9 there shows that the transfer carried the
  // chroma along with the luma.
  EXPECT_EQ(9, c.pData[47]);
  // Type 3 has no interior code, and create refuses it with the same error as a transfer between
  // formats.
  EXPECT_EQ(VSD_ERR_FORMAT, LI_CreateImgData(nullptr, &c, 3, 8, 4));
  LI_ReleaseImgData(nullptr, &a);
  LI_ReleaseImgData(nullptr, &b);
  LI_ReleaseImgData(nullptr, &c);
}

// The chroma has to start right after all five luma rows, at 8 * 5 = 40, and not after a height
// evened to 4 or 6. A layout with interleaved chroma has no third plane, so that pointer ends up
// null.
TEST(VsdImage, OddHeightSemiPlanarHasHalfHeightChromaRoundedDown) {
  LI_ImgData a;
  ASSERT_EQ(0, LI_CreateImgData(nullptr, &a, 8, 8, 5));
  vsdImg s;
  LI_TransToInterior(&s, &a);
  ASSERT_EQ(0, vsdImgChunky2Plannar(&s));
  EXPECT_EQ(a.pData + 8 * 5, s.pPlane[1]);
  EXPECT_EQ(nullptr, s.pPlane[2]);
  LI_ReleaseImgData(nullptr, &a);
}

// One pixel written into each layout: the packed value 0x112233 lands as
// Y 0x11, C1 0x22 and C2 0x33 at the bytes the layout gives, nothing else is
// written, and reading the pixel gives the value back.
TEST(VsdImage, PixelAccessUsesEachLayoutsBytePositions) {
  // at counts bytes from the start of the plane: row times pitch plus the position within the row.
  struct Byte {
    int32_t plane, at;  // plane -1: not written
  };
  // The three-byte pixel (5, 2) starts at 2 * 40 + 5 * 3 = 95. In the pair layouts the even and
  // the odd pixel have their own luma byte but share both chroma bytes. Pixel (11, 1) is the
  // fourth of the second group of eight: luma at 40 + 16 + 3 = 59, C1 at 40 + 16 + 8 + 1 = 65 and
  // C2 four bytes on at 69. For 4:2:0 with interleaved chroma, (5, 3) falls on chroma row 1, pair
  // 2, so its bytes are 24 + 2 * 2 = 28 and 29.
  struct Case {
    const char* what;
    uint32_t code;
    int32_t x, y;
    Byte luma, c1, c2;
  };
  // One-plane images: 16 x 4 pixels, pitch 40 bytes. Planar ones: planes of pitch 24.
  const Case cases[] = {
      {"Y C1 C2 pixels", 0x13, 5, 2, {0, 95}, {0, 96}, {0, 97}},
      {"Y0 C1 Y1 C2, even pixel", 0x20000013, 4, 2, {0, 88}, {0, 89}, {0, 91}},
      {"Y0 C1 Y1 C2, odd pixel", 0x20000013, 5, 2, {0, 90}, {0, 89}, {0, 91}},
      {"C1 Y0 C2 Y1, even pixel", 0x21000013, 4, 2, {0, 89}, {0, 88}, {0, 90}},
      {"C1 Y0 C2 Y1, odd pixel", 0x21000013, 5, 2, {0, 91}, {0, 88}, {0, 90}},
      {"Y0 Y1 C1 C2, even pixel", 0x23000013, 4, 2, {0, 88}, {0, 90}, {0, 91}},
      {"Y0 Y1 C1 C2, odd pixel", 0x23000013, 5, 2, {0, 89}, {0, 90}, {0, 91}},
      {"Y1 C2 Y0 C1, even pixel", 0x24000013, 4, 2, {0, 90}, {0, 91}, {0, 89}},
      {"Y1 C2 Y0 C1, odd pixel", 0x24000013, 5, 2, {0, 88}, {0, 91}, {0, 89}},
      {"groups of eight, first group", 0x22000013, 2, 0, {0, 2}, {0, 9}, {0, 13}},
      {"groups of eight, second group", 0x22000013, 11, 1, {0, 59}, {0, 65}, {0, 69}},
      {"three planes 4:2:0", 0x50000013, 5, 3, {0, 77}, {1, 26}, {2, 26}},
      {"4:2:0, C1 first in the pairs", 0x51000013, 5, 3, {0, 77}, {1, 28}, {1, 29}},
      {"4:2:0, C2 first in the pairs", 0x52800013, 5, 3, {0, 77}, {1, 29}, {1, 28}},
      {"three full planes", 0x10000013, 5, 3, {0, 77}, {1, 77}, {2, 77}},
      {"one plane of one channel", 0x10000011, 5, 3, {0, 77}, {-1, 0}, {-1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> planes[3];
    vsdImg img = {};
    img.lWidth = 16;
    img.lHeight = 4;
    img.u32Format = c.code;
    const bool planar = (c.code & 0x10000000u) != 0;
    // The planes start at 0 while the three written bytes are non-zero, so a stray write of the
    // pixel's values is visible anywhere. Each planar buffer has four full rows, even where the
    // layout uses only two of them.
    for (int k = 0; k < 3; ++k) planes[k].assign(planar ? 24 * 4 : 40 * 4, 0);
    if (planar) {
      for (int k = 0; k < 3; ++k) {
        img.pPlane[k] = planes[k].data();
        img.lPitch[k] = 24;
      }
    } else {
      img.pData = planes[0].data();
      img.lPitch[0] = 40;
    }
    vsdImgSetPixel(&img, c.x, c.y, 0x112233);
    std::vector<uint8_t> want[3] = {std::vector<uint8_t>(planes[0].size(), 0),
                                    std::vector<uint8_t>(planes[1].size(), 0),
                                    std::vector<uint8_t>(planes[2].size(), 0)};
    want[c.luma.plane][c.luma.at] = 0x11;
    if (c.c1.plane >= 0) want[c.c1.plane][c.c1.at] = 0x22;
    if (c.c2.plane >= 0) want[c.c2.plane][c.c2.at] = 0x33;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(planes[k], want[k]) << "plane " << k;
    // A one-channel image has no place for chroma, so both chroma bytes read back as 0.
    EXPECT_EQ(vsdImgGetPixel(&img, c.x, c.y), c.c1.plane >= 0 ? 0x112233u : 0x110000u);
    // Pixels outside the image read 0 and are not written.
    for (const int32_t x : {-1, 16}) {
      vsdImgSetPixel(&img, x, c.y, 0x445566);
      EXPECT_EQ(vsdImgGetPixel(&img, x, c.y), 0u);
    }
    // Row 4 is the first one below the image, and the buffers end after row 3.
    vsdImgSetPixel(&img, c.x, 4, 0x445566);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(planes[k], want[k]) << "plane " << k << " after writes outside";
  }
}

// Copies move exactly the layout's plane sizes: the pitch padding and anything
// past the subsampled planes stay as they were; a missing plane stops the copy.
TEST(VsdImage, CopyMovesEachPlaneAtItsLayoutsSize) {
  // rowBytes and rows bound the bytes that have to change in each plane. With interleaved chroma,
  // an 8 pixel wide image has four pairs of two bytes, so its chroma rows are 8 bytes long and
  // there are two of them.
  struct Case {
    const char* what;
    uint32_t code;
    int32_t w, h;
    int32_t planes;            // written planes
    int32_t rowBytes[3], rows[3];  // copied per plane
  };
  const Case cases[] = {
      {"three planes 4:2:0", 0x50000013, 8, 4, 3, {8, 4, 4}, {4, 2, 2}},
      {"luma and interleaved chroma 4:2:0", 0x51000013, 8, 4, 2, {8, 8, 0}, {4, 2, 0}},
      {"Y C1 C2 pixels", 0x13, 3, 3, 1, {9, 0, 0}, {3, 0, 0}},
      {"pixel pairs", 0x20000013, 4, 3, 1, {8, 0, 0}, {3, 0, 0}},
      {"one channel", 0x10000011, 6, 3, 1, {6, 0, 0}, {3, 0, 0}},
  };
  // The pitch is larger than the longest row, 9 bytes, and there is one row more than the tallest
  // image has, which leaves padding to check at the right and below.
  constexpr int32_t kPitch = 12, kRows = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> sp[3], dp[3];
    vsdImg s = {}, d = {};
    s.lWidth = d.lWidth = c.w;
    s.lHeight = d.lHeight = c.h;
    s.u32Format = d.u32Format = c.code;
    const bool planar = (c.code & 0x10000000u) != 0;
    for (int k = 0; k < 3; ++k) {
      sp[k].resize(kPitch * kRows);
      // Planes 0, 1 and 2 hold 1 to 60, 61 to 120 and 121 to 180. None is 0, the mark of an
      // unwritten destination byte, and no value occurs in two planes, so a copy from the wrong
      // plane is noticed.
      for (size_t i = 0; i < sp[k].size(); ++i) sp[k][i] = static_cast<uint8_t>(1 + i + 60 * k);
      dp[k].assign(kPitch * kRows, 0);
    }
    if (planar) {
      for (int k = 0; k < 3; ++k) {
        s.pPlane[k] = sp[k].data();
        d.pPlane[k] = dp[k].data();
        s.lPitch[k] = d.lPitch[k] = kPitch;
      }
    } else {
      s.pData = sp[0].data();
      d.pData = dp[0].data();
      s.lPitch[0] = d.lPitch[0] = kPitch;
    }
    ASSERT_EQ(vsdImgCpy(&s, &d), VSD_OK);
    for (int k = 0; k < 3; ++k)
      for (int32_t y = 0; y < kRows; ++y)
        for (int32_t x = 0; x < kPitch; ++x) {
          const bool in = k < c.planes && y < c.rows[k] && x < c.rowBytes[k];
          EXPECT_EQ(dp[k][y * kPitch + x], in ? sp[k][y * kPitch + x] : 0) << k << ": " << x << "," << y;
        }
    if (planar) {
      // Only chroma planes that the layout needs are taken away, first from the destination and
      // then from the source. A one-channel image has none, so the loop does nothing for it.
      for (int k = 1; k < c.planes; ++k) {
        vsdImg broken = d;
        broken.pPlane[k] = nullptr;
        EXPECT_EQ(vsdImgCpy(&s, &broken), VSD_ERR_PLANE) << "no destination plane " << k;
        broken = s;
        broken.pPlane[k] = nullptr;
        EXPECT_EQ(vsdImgCpy(&broken, &d), VSD_ERR_PLANE) << "no source plane " << k;
      }
    }
    vsdImg other = d;
    // The code only has to differ from the source's. As 0x13 is itself one of the cases, that case
    // takes the pixel-pair code.
    other.u32Format = c.code == 0x13 ? 0x20000013 : 0x13;
    EXPECT_EQ(vsdImgCpy(&s, &other), VSD_ERR_FORMAT);
  }
}

// Offset and gain on 8-bit planes, unsigned and signed, with the clamps at
// both ends; the plain copy case, and type pairs that are left alone.
TEST(VsdImageArithmetic, TuneScalesOffsetSamplesAndClamps) {
  // The offset is added first, then the sum is multiplied by gain and shifted right by 8, so gain
  // 256 changes nothing. The shift rounds down: gain 128 turns 255 into 127 and 1 into 0.
  struct Case {
    const char* what;
    uint32_t srcType, dstType;
    int32_t offset, gain;
    uint8_t in[4];
    uint8_t out[4];  // as bytes (signed values as their two's complement)
  };
  const Case cases[] = {
      {"copy", VSD_TYPE_U8, VSD_TYPE_U8, 0, 256, {0, 7, 200, 255}, {0, 7, 200, 255}},
      {"signed copy", VSD_TYPE_I8, VSD_TYPE_I8, 0, 256, {0x80, 7, 0xF0, 127}, {0x80, 7, 0xF0, 127}},
      // (300 * (v + 10)) >> 8: 11, 49, 255 and 304, clamped to 255
      {"unsigned offset and gain", VSD_TYPE_U8, VSD_TYPE_U8, 10, 300, {0, 32, 208, 250}, {11, 49, 255, 255}},
      {"unsigned negative offset", VSD_TYPE_U8, VSD_TYPE_U8, -20, 256, {0, 19, 20, 255}, {0, 0, 0, 235}},
      {"unsigned gain only", VSD_TYPE_U8, VSD_TYPE_U8, 0, 128, {1, 2, 255, 100}, {0, 1, 127, 50}},
      {"unsigned offset only", VSD_TYPE_U8, VSD_TYPE_U8, 1, 256, {0, 254, 255, 9}, {1, 255, 255, 10}},
      // (128 * v) >> 8 with an arithmetic shift: -3 -> -2, 127 -> 63, -128 -> -64
      {"signed gain", VSD_TYPE_I8, VSD_TYPE_I8, 0, 128, {0xFD, 127, 0x80, 1}, {0xFE, 63, 0xC0, 0}},
      // 512 * (v + 1) >> 8 = 2 (v + 1): 63 -> 127, 64 -> 127 (clamped), -65 -> -128, -66 -> -128
      {"signed clamps", VSD_TYPE_I8, VSD_TYPE_I8, 1, 512, {62, 64, 0xBF, 0xBE}, {126, 127, 0x80, 0x80}},
      {"unsigned to signed", VSD_TYPE_U8, VSD_TYPE_I8, 0, 256, {1, 2, 3, 4}, {9, 9, 9, 9}},
      {"signed to unsigned", VSD_TYPE_I8, VSD_TYPE_U8, 5, 300, {1, 2, 3, 4}, {9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two rows of two samples, pitches 3 and 5: the samples between rows stay.
    const uint8_t src[6] = {c.in[0], c.in[1], 77, c.in[2], c.in[3], 77};
    uint8_t dst[10];
    memset(dst, 9, sizeof(dst));
    // Success is expected for the mixed type pairs too, although nothing is written. The status
    // does not tell a caller that a pair was left alone; only the unchanged 9s show it.
    EXPECT_EQ(vsdImgTune(src, 3, c.srcType, dst, 5, c.dstType, 2, 2, c.offset, c.gain), VSD_OK);
    const uint8_t want[10] = {c.out[0], c.out[1], 9, 9, 9, c.out[2], c.out[3], 9, 9, 9};
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 10), std::vector<uint8_t>(want, want + 10));
  }
  // In place with the plain copy parameters leaves the plane as it is.
  uint8_t same[4] = {1, 2, 3, 4};
  EXPECT_EQ(vsdImgTune(same, 2, VSD_TYPE_U8, same, 2, VSD_TYPE_U8, 2, 2, 0, 256), VSD_OK);
  EXPECT_EQ(std::vector<uint8_t>(same, same + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// A one-block planar record split into planes: each layout's plane starts and
// pitches; split records keep their planes and drop the ones their layout
// does not have; an unknown planar layout is refused and left as it was.
TEST(VsdImage, SplittingPlacesEachLayoutsPlanes) {
  // Layouts with three planes are packed tight: the luma of 12 x 6 takes 72 bytes and a 4:2:0
  // chroma plane 6 * 3 = 18, so the third plane starts at 72 + 18 = 90. Layouts with interleaved
  // chroma keep the pitch of the block, which puts the chroma at 16 * 6 = 96.
  struct Case {
    const char* what;
    uint32_t code;
    int32_t pitch0;                 // of the one-block record
    int64_t start[3];               // plane offsets from the data pointer (-1: null)
    int32_t pitch[3];
  };
  // 12 x 6 images; the one-block pitch 16 where the layout keeps it.
  const Case cases[] = {
      {"three full planes", 0x10000013, 16, {0, 72, 144}, {12, 12, 12}},
      {"three planes 4:2:0", 0x50000013, 16, {0, 72, 90}, {12, 6, 6}},
      {"luma and C1 C2 pairs", 0x51000013, 16, {0, 96, -1}, {16, 16, 0}},
      {"luma and C2 C1 pairs", 0x52800013, 16, {0, 96, -1}, {16, 16, 0}},
      {"one channel", 0x10000011, 16, {0, -1, -1}, {16, 0, 0}},
  };
  std::vector<uint8_t> data(512);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Zeroing leaves the plane pointers null, which is the state of a one-block record. The
    // records further down have pPlane[0] set and count as already split.
    vsdImg img = {};
    img.lWidth = 12;
    img.lHeight = 6;
    img.u32Format = c.code;
    img.lPitch[0] = c.pitch0;
    img.pData = data.data();
    ASSERT_EQ(vsdImgChunky2Plannar(&img), VSD_OK);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      // Where the layout lacks a plane, only the null pointer matters; the pitch is not checked.
      if (c.start[k] < 0) {
        EXPECT_EQ(img.pPlane[k], nullptr);
      } else {
        EXPECT_EQ(img.pPlane[k], data.data() + c.start[k]);
        EXPECT_EQ(img.lPitch[k], c.pitch[k]);
      }
    }
    EXPECT_EQ(img.pPlane[3], nullptr);
  }
  // Split records: the planes a layout lacks are cleared, the others kept.
  struct Split {
    // One channel differs from the other layouts here: its planes 1 and 2 are cleared but the
    // fourth pointer survives, while the others lose the fourth.
    uint32_t code;
    bool kept[4];
  };
  const Split splits[] = {
      {0x10000011, {true, false, false, true}},
      {0x10000013, {true, true, true, false}},
      {0x50000013, {true, true, true, false}},
      {0x51000013, {true, true, false, false}},
      {0x52800013, {true, true, false, false}},
  };
  for (const Split& s : splits) {
    SCOPED_TRACE(testing::Message() << std::hex << s.code);
    vsdImg img = {};
    img.lWidth = 12;
    img.lHeight = 6;
    img.u32Format = s.code;
    // Every plane gets its own address and pitch, so planes that changed places would be noticed.
    for (int k = 0; k < 4; ++k) {
      img.pPlane[k] = data.data() + 100 * k;
      img.lPitch[k] = 20 + k;
    }
    ASSERT_EQ(vsdImgChunky2Plannar(&img), VSD_OK);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(img.pPlane[k], s.kept[k] ? data.data() + 100 * k : nullptr) << k;
      // Pitches stay even where the pointer is cleared. Code that asks whether a plane exists has
      // to look at the pointer and not at the pitch.
      EXPECT_EQ(img.lPitch[k], 20 + k) << k;
    }
  }
  // A planar code of a layout with no planes of its own.
  vsdImg odd = {};
  odd.lWidth = 12;
  odd.lHeight = 6;
  odd.u32Format = 0x11000013;
  odd.lPitch[0] = 16;
  odd.pData = data.data();
  const vsdImg before = odd;
  EXPECT_EQ(vsdImgChunky2Plannar(&odd), VSD_ERR_FORMAT);
  // The whole record is compared, so a refusal may not leave a half-filled set of pointers or
  // pitches behind.
  EXPECT_EQ(0, memcmp(&odd, &before, sizeof(odd)));
  // Codes that are not planar are left alone.
  vsdImg packed = before;
  packed.u32Format = 0x20000013;
  // Success does not mean that there are planes: for a packed record pPlane[0] is still null
  // afterwards, and pixels have to be reached through pData.
  EXPECT_EQ(vsdImgChunky2Plannar(&packed), VSD_OK);
  EXPECT_EQ(packed.pPlane[0], nullptr);
}

// Moving the origin: plane 0 by x + y x pitch, the further planes by the
// layout's subsampled position, a one-plane record by its bytes per pixel.
TEST(VsdImage, OffsetMovesEachPlaneByItsLayoutsPosition) {
  // In 4:2:0 the offset (4, 2) is chroma position (2, 1), so plane 1 moves by 2 + 1 * 20 = 22.
  // With interleaved chroma each of those two columns takes two bytes, so the move is 4 + 1 * 20 =
  // 24.
  struct Case {
    const char* what;
    uint32_t code;
    // A 0 marks a plane whose pointer is not checked, not one that has to stay in place.
    int64_t moved[3];  // samples each plane pointer moves (one plane: data)
  };
  // Offset (4, 2) in a 16 x 8 image; plane pitches 40, 20 and 24.
  const Case cases[] = {
      {"three planes 4:2:0", 0x50000013, {4 + 2 * 40, 2 + 1 * 20, 2 + 1 * 24}},
      {"luma and pairs 4:2:0", 0x51000013, {4 + 2 * 40, 4 + 1 * 20, 0}},
      {"three full planes", 0x10000013, {4 + 2 * 40, 4 + 2 * 20, 4 + 2 * 24}},
      {"one channel", 0x10000011, {4 + 2 * 40, 0, 0}},
      {"Y C1 C2 pixels", 0x13, {3 * 4 + 2 * 40, 0, 0}},
      {"pixel pairs", 0x20000013, {2 * 4 + 2 * 40, 0, 0}},
      {"groups of eight", 0x22000013, {2 * 4 + 2 * 40, 0, 0}},
      {"two bytes a pixel", 0x01000013, {2 * 4 + 2 * 40, 0, 0}},
  };
  std::vector<uint8_t> planes[3];
  for (auto& p : planes) p.assign(400, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vsdImg img = {};
    img.lWidth = 16;
    img.lHeight = 8;
    img.u32Format = c.code;
    // Each plane has its own pitch, so moving a chroma plane by the luma pitch would give a wrong
    // address.
    const int32_t pitches[3] = {40, 20, 24};
    const bool planar = (c.code & 0x10000000u) != 0;
    if (planar) {
      for (int k = 0; k < 3; ++k) {
        img.pPlane[k] = planes[k].data();
        img.lPitch[k] = pitches[k];
      }
    } else {
      img.pData = planes[0].data();
      img.lPitch[0] = 40;
    }
    vsdImg moved = img;
    ASSERT_EQ(vsdImgOffset(&moved, 4, 2), VSD_OK);
    // Width and height stay those of the whole image. The record is not cut down to what lies
    // right of and below the new origin, so callers have to limit the area they use.
    EXPECT_EQ(moved.lWidth, 16);
    EXPECT_EQ(moved.lHeight, 8);
    if (planar) {
      EXPECT_EQ(moved.pPlane[0], planes[0].data() + c.moved[0]);
      if (img.pPlane[1] != nullptr && c.moved[1] != 0) {
        EXPECT_EQ(moved.pPlane[1], planes[1].data() + c.moved[1]);
      }
      if (c.moved[2] != 0) {
        EXPECT_EQ(moved.pPlane[2], planes[2].data() + c.moved[2]);
      }
    } else {
      EXPECT_EQ(moved.pData, planes[0].data() + c.moved[0]);
    }
  }
}

// Every engine type's interior code and back, with the pitches turned from
// bytes to samples and back: only the planes a split planar record has, and
// the first pitch of every other record.
TEST(VsdImage, EngineTypesAndInteriorCodesBothWays) {
  // Code 0 marks a type without an interior layout. Besides the gaps at 0, 3, 5 and 11, the list
  // goes past type 14 up to the largest 32-bit number, so the lookup has to cope with values
  // outside its range.
  const struct {
    uint32_t type, code;
  } types[] = {{0, 0},           {1, 0x00500013}, {2, 0x21000013},  {3, 0},           {4, 0x13},
               {5, 0},           {6, 0x2023},     {7, 0x200013},    {8, 0x51000013},  {9, 0x30000013},
               {10, 0x50000013}, {11, 0},         {12, 0x20000013}, {13, 0x22000013}, {14, 0x52800013},
               {15, 0},          {16, 0},         {0xFFFFFFFFu, 0}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    EXPECT_EQ(vsdEngineTypeToFormat(t.type), t.code);
    // Without an interior code there is nothing to turn back.
    if (t.code == 0) continue;
    vsdImg img = {};
    img.u32Format = t.code;
    LI_ImgData back;
    LI_TransToExterior(&back, &img);
    // 0x22000013 has no engine type to go back to.
    EXPECT_EQ(back.u32Type, t.code == 0x22000013 ? 0u : t.type);
  }
  // Other codes have no engine type either.
  for (const uint32_t code : {0x400013u, 0x600013u, 0x10000013u, 0x23000013u}) {
    vsdImg img = {};
    img.u32Format = code;
    LI_ImgData back;
    LI_TransToExterior(&back, &img);
    EXPECT_EQ(back.u32Type, 0u) << std::hex << code;
  }

  uint8_t some[4];
  // Type 6 has two-byte samples, so its first pitch of 40 bytes becomes 20 samples while 20, 12
  // and 8 stay as they are. Type 10 has one-byte samples, so its pitches are the same numbers in
  // both units.
  struct Pitches {
    const char* what;
    uint32_t type;
    bool plane0;
    int32_t interior[4];  // from the engine pitches {40, 20, 12, 8}
  };
  const Pitches cases[] = {
      {"two-byte samples, one plane", 6, false, {20, 20, 12, 8}},
      {"two-byte samples, a stray plane pointer", 6, true, {20, 20, 12, 8}},
      {"split planes", 10, true, {40, 20, 12, 8}},
  };
  for (const Pitches& c : cases) {
    SCOPED_TRACE(c.what);
    LI_ImgData li = {};
    li.u32Type = c.type;
    const int32_t pitches[4] = {40, 20, 12, 8};
    memcpy(li.lPitch, pitches, sizeof(pitches));
    // A plane pointer on a record that is not planar must not make the conversion scale all the
    // pitches. The array only lends a non-null address.
    li.pPlane[0] = c.plane0 ? some : nullptr;
    li.pData = some;
    vsdImg img;
    LI_TransToInterior(&img, &li);
    EXPECT_EQ(0, memcmp(img.lPitch, c.interior, sizeof(c.interior)));
    LI_ImgData back;
    LI_TransToExterior(&back, &img);
    EXPECT_EQ(back.u32Type, c.type);
    // The way back has to scale exactly the pitches that were scaled before: the first from 20 to
    // 40, the rest by nothing.
    EXPECT_EQ(0, memcmp(back.lPitch, pitches, sizeof(pitches)));
  }
}

// Samples in one row of each plane a record must hold: plane 0 at the given
// width, the further planes at the layout's width from the evened one.
TEST(VsdImage, RowSamplesOfEachPlane) {
  // Plane 0 uses the width 13 as given: 13 samples, or 13 * 2 = 26 and 13 * 3 = 39 for packed
  // layouts. The further planes start from 12, which gives 6 for half-width chroma and 12 where
  // two chroma samples alternate.
  struct Case {
    uint32_t code;
    int32_t count;
    int32_t rows[3];
  };
  // Widths 13 (plane 0) and 12 (evened).
  const Case cases[] = {
      {0x50000013, 3, {13, 6, 6}},  {0x51000013, 2, {13, 12, 0}}, {0x10000013, 3, {13, 12, 12}},
      {0x10000011, 1, {13, 0, 0}},  {0x13, 1, {39, 0, 0}},        {0x20000013, 1, {26, 0, 0}},
      {0x01000013, 1, {26, 0, 0}},  {0x11000013, 0, {0, 0, 0}},   {0x00000003, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    int32_t rows[4] = {};
    // The result is the number of planes, with 0 for a layout that is not known. Entries from that
    // number on are not checked.
    EXPECT_EQ(vsdImgRowSamples(c.code, 13, 12, rows), c.count);
    for (int32_t i = 0; i < c.count; ++i) EXPECT_EQ(rows[i], c.rows[i]) << i;
  }
}

// Each operation takes a fixed combination of sample types and refuses others before writing.
// Results outside the range of the destination type stop at its ends instead of wrapping.
TEST(VsdImageArithmetic, TypeChecksAndResults) {
  // The differences are 255 and -255, the extremes for unsigned bytes, and end as 127 and -128.
  uint8_t a[2] = {255, 0}, b[2] = {0, 255};
  int8_t d[2];
  EXPECT_EQ(0, vsdImgSubtract(a, 2, VSD_TYPE_U8, b, 2, VSD_TYPE_U8, d, 2, VSD_TYPE_I8, 2, 1));
  EXPECT_EQ(127, d[0]);
  EXPECT_EQ(-128, d[1]);
  // A marker to show that the refused call below leaves the output alone.
  d[0] = 5;
  EXPECT_EQ(VSD_ERR_TYPE, vsdImgSubtract(a, 2, VSD_TYPE_U8, b, 2, VSD_TYPE_I8, d, 2, VSD_TYPE_I8, 2, 1));
  EXPECT_EQ(5, d[0]);
  uint8_t s[2] = {250, 5}, o[2];
  const int8_t t[2] = {10, -10};
  // 250 + 10 and 5 - 10 end as 255 and 0; wrapping would give 4 and 251.
  EXPECT_EQ(0, vsdImgAdd(s, 2, VSD_TYPE_U8, t, 2, VSD_TYPE_I8, o, 2, VSD_TYPE_U8, 2, 1));
  EXPECT_EQ(255, o[0]);
  EXPECT_EQ(0, o[1]);
  EXPECT_EQ(VSD_ERR_TYPE, vsdImgAdd(s, 2, VSD_TYPE_U8, t, 2, VSD_TYPE_U8, o, 2, VSD_TYPE_U8, 2, 1));
  // Factor 256 leaves any plane; other factors need signed samples.
  uint8_t p[3] = {200, 100, 7};
  EXPECT_EQ(0, vsdImgMulti(p, 3, VSD_TYPE_U8, p, 3, VSD_TYPE_U8, 3, 1, 256));
  EXPECT_EQ(200, p[0]);
  EXPECT_EQ(VSD_ERR_TYPE, vsdImgMulti(p, 3, VSD_TYPE_U8, p, 3, VSD_TYPE_U8, 3, 1, 512));
  EXPECT_EQ(VSD_ERR_TYPE, vsdImgMulti(p, 3, VSD_TYPE_I8, p, 3, VSD_TYPE_U8, 3, 1, 512));
  int8_t q[3] = {100, -100, 3};
  // With a null destination the result goes back into the source plane. Factor 512 doubles, so 100
  // and -100 reach the clamps and 3 becomes 6.
  EXPECT_EQ(0, vsdImgMulti(reinterpret_cast<uint8_t*>(q), 3, VSD_TYPE_I8, nullptr, 0, VSD_TYPE_I8, 3, 1, 512));
  EXPECT_EQ(127, q[0]);
  EXPECT_EQ(-128, q[1]);
  EXPECT_EQ(6, q[2]);
}

TEST(VsdImageArithmetic, MultiConstScalesRowsOfEveryWidth) {
  // The widths lie around the groups of eight in the kernel, which leaves at least one sample to
  // the loop for single samples. Widths 1 to 8 use only that loop, 9 is one group and one sample,
  // and 17 is two groups and one sample.
  for (int32_t w : {1, 7, 8, 9, 17}) {
    std::vector<int8_t> p(w), want(w);
    for (int32_t i = 0; i < w; ++i) {
      p[i] = static_cast<int8_t>(i * 13 - 100);
      // This kernel has six fraction bits, so 96 means 1.5 and the 32 rounds to nearest. The first
      // sample, -100, gives -150 and is clamped to -128; at width 17 the last one, 108, gives 162
      // and is clamped to 127.
      const int32_t v = (p[i] * 96 + 32) >> 6;
      want[i] = static_cast<int8_t>(v < -128 ? -128 : v > 127 ? 127 : v);
    }
    ImgMultiConst_I8_NEON(p.data(), w, w, 1, 96);
    EXPECT_EQ(want, p) << w;
  }
  std::vector<int8_t> m(5 * 3, -128);
  // Each row has a fifth sample of -128 that belongs to the padding and must not be counted. The
  // magnitude of -128 has to come out as 128, which a signed byte cannot hold.
  EXPECT_EQ(128u * 4 * 3, vsdImgABS(reinterpret_cast<uint8_t*>(m.data()), 5, VSD_TYPE_I8, 4, 3));
  EXPECT_EQ(0u, vsdImgABS_I8_Arm(m.data(), 5, 4, 0));
}

// Every interleaved layout split into planes and merged back, byte by byte: where each
// pixel's luma and each pair's (or group's) chroma lie.
TEST(VsdChannel, InterleavedLayoutsSplitAndMergeByTheirByteOrder) {
  enum Kind { kLuma, kFull };
  // The byte lists are relative to the start of a group. In the first layout pixel 0 has its luma
  // at byte 2 and pixel 1 at byte 0. Empty chroma lists mean that the accessor handles luma only.
  struct Layout {
    const char* name;
    Kind kind;
    int32_t unit;                // bytes of one group
    int32_t pixels;              // pixels of one group
    std::vector<int32_t> y, c1;  // byte of each pixel's luma; of each chroma-1 sample
    std::vector<int32_t> c2;
  };
  const Layout layouts[] = {
      {"Y1 V Y0 U luma", kLuma, 4, 2, {2, 0}, {}, {}},
      {"Y0 Y1 C1 C2 luma", kLuma, 4, 2, {0, 1}, {}, {}},
      {"Y8 C4 C4 luma", kLuma, 16, 8, {0, 1, 2, 3, 4, 5, 6, 7}, {}, {}},
      {"Y8 C4 C4", kFull, 16, 8, {0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}},
      {"Y C1 Y C2", kFull, 4, 2, {0, 2}, {1}, {3}},
      {"C1 Y C2 Y", kFull, 4, 2, {1, 3}, {0}, {2}},
      {"Y C1 C2", kFull, 3, 1, {0}, {1}, {2}},
  };
  // The longest rows are those with three bytes a pixel, 16 * 3 = 48, so a pitch of 52 leaves
  // padding in the image as well.
  const int32_t W = 16, H = 2, P = 52, YP = W + 8;  // plane rows end in 8 bytes of padding
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    std::vector<uint8_t> img(P * H);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> y(YP * H, 0), c1(YP * H, 0), c2(YP * H, 0);
    // dir 1 moves samples from the image to the planes and 0 moves them back. The accessor is
    // chosen by the name of the layout, so a new row in the table also needs a line here.
    auto run = [&](uint8_t* im, uint32_t dir) {
      const std::string n = l.name;
      if (n == "Y1 V Y0 U luma") vsdAccessLuminChannel_Y1VY0U(im, P, y.data(), YP, W, H, dir);
      if (n == "Y0 Y1 C1 C2 luma") vsdAccessLuminChannel_Y2C11(im, P, y.data(), YP, W, H, dir);
      if (n == "Y8 C4 C4 luma") vsdAccessLuminChannel_Y8C44(im, P, y.data(), YP, W, H, dir);
      if (n == "Y8 C4 C4") vsdAccessChannel_Y8C44(im, P, y.data(), YP, c1.data(), YP, c2.data(), YP, W, H, dir);
      if (n == "Y C1 Y C2") vsdAccessChannel_YC1YC2_Arm(im, P, y.data(), YP, c1.data(), YP, c2.data(), YP, W, H, dir);
      if (n == "C1 Y C2 Y") vsdAccessChannel_C1YC2Y(im, P, y.data(), YP, c1.data(), YP, c2.data(), YP, W, H, dir);
      if (n == "Y C1 C2")
        vsdAccessChannel_YC1C2(im, P, 0x13, y.data(), YP, c1.data(), YP, c2.data(), YP, W, H, VSD_TYPE_U8, dir);
    };
    run(img.data(), 1);
    // wantBack gathers just the bytes that belong to a channel under test. Padding stays 0 in it,
    // and so does the chroma of the layouts that are read for luma only.
    std::vector<uint8_t> back(P * H, 0), wantBack(P * H, 0);
    // chroma is the number of samples of each chroma channel in one group: 0, 1 or 4.
    const int32_t groups = W / l.pixels, chroma = static_cast<int32_t>(l.c1.size());
    for (int32_t r = 0; r < H; ++r)
      for (int32_t g = 0; g < groups; ++g) {
        for (int32_t i = 0; i < l.pixels; ++i) {
          const int32_t at = r * P + g * l.unit + l.y[i];
          EXPECT_EQ(img[at], y[r * YP + g * l.pixels + i]) << "luma of pixel " << g * l.pixels + i << " row " << r;
          wantBack[at] = img[at];
        }
        for (int32_t i = 0; i < chroma; ++i) {
          const int32_t a1 = r * P + g * l.unit + l.c1[i], a2 = r * P + g * l.unit + l.c2[i];
          EXPECT_EQ(img[a1], c1[r * YP + g * chroma + i]) << "chroma 1, group " << g << " row " << r;
          EXPECT_EQ(img[a2], c2[r * YP + g * chroma + i]) << "chroma 2, group " << g << " row " << r;
          wantBack[a1] = img[a1];
          wantBack[a2] = img[a2];
        }
      }
    // Nothing is written past a row's samples.
    for (int32_t r = 0; r < H; ++r) {
      for (int32_t x = W; x < YP; ++x) EXPECT_EQ(y[r * YP + x], 0) << "luma padding " << x << " row " << r;
      // For the luma-only layouts this starts at 0, so both chroma planes have to be untouched
      // altogether.
      for (int32_t x = groups * chroma; x < YP; ++x) {
        EXPECT_EQ(c1[r * YP + x], 0) << "chroma 1 padding " << x << " row " << r;
        EXPECT_EQ(c2[r * YP + x], 0) << "chroma 2 padding " << x << " row " << r;
      }
    }
    // The merge goes into a zeroed image, so a byte written outside the channels differs from
    // wantBack.
    run(back.data(), 0);
    EXPECT_EQ(wantBack, back);
  }
}

// Rows are taken in pairs that share one chroma row, so with three rows the last has no partner
// and is skipped in both directions.
TEST(VsdChannel, ReducedPairAccessOfThreeRowsTouchesRowsZeroAndOne) {
  std::vector<uint8_t> img(8 * 3);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i);
  uint8_t y[3 * 4], u[2], v[2];
  memset(y, 0xEE, sizeof(y));
  vsdAccessChannel_YC1YC2_Reduced_Arm(img.data(), 8, y, 4, u, 1, v, 1, 4, 3, 1);
  EXPECT_EQ(0, y[0]);
  EXPECT_EQ(8 + 2, y[4 + 1]);
  EXPECT_EQ(0xEE, y[8]);
  // Each image byte holds its own index, so 1 and 3 show that the chroma is taken from row 0. Row
  // 1 would give 9 and 11, and an average 5 and 7.
  EXPECT_EQ(1, u[0]);
  EXPECT_EQ(3, v[0]);
  std::vector<uint8_t> out(img.size(), 0x55);
  vsdAccessChannel_YC1YC2_Reduced_Arm(out.data(), 8, y, 4, u, 1, v, 1, 4, 3, 0);
  for (int i = 16; i < 24; ++i) EXPECT_EQ(0x55, out[i]);
  EXPECT_EQ(1, out[8 + 1]);  // row 1 carries row 0's chroma
}

// Three bytes a pixel move only between 8-bit images and 8-bit blocks.
TEST(VsdChannel, ThreeBytePixelsNeedEightBitImageAndBlock) {
  struct Case {
    uint32_t img_type, block_type;
    bool moves;
  };
  for (const Case& t : {Case{0x13, VSD_TYPE_U8, true}, Case{0x10000013, VSD_TYPE_U8, true},
                        Case{0x1013, VSD_TYPE_U8, false}, Case{0x23, VSD_TYPE_U8, false},
                        Case{0x13, VSD_TYPE_I8, false}}) {
    SCOPED_TRACE(testing::Message() << std::hex << t.img_type << " " << t.block_type);
    uint8_t img[6] = {1, 2, 3, 4, 5, 6}, y[2] = {0, 0}, u[2] = {0, 0}, v[2] = {0, 0};
    vsdAccessChannel_YC1C2(img, 6, t.img_type, y, 2, u, 2, v, 2, 2, 1, t.block_type, 1);
    // A refused pair of types is seen only in the planes, which keep their zeros. In the accepted
    // cases the second pixel is 4, 5, 6 and the first ends in 3.
    EXPECT_EQ(y[1], t.moves ? 4 : 0);
    EXPECT_EQ(u[1], t.moves ? 5 : 0);
    EXPECT_EQ(v[0], t.moves ? 3 : 0);
  }
}

// The general accessor moves every step-th sample from the offset on, one or two bytes a
// sample, both ways; pitches count samples.
TEST(VsdChannel, GeneralAccessorMovesEveryStepthSample) {
  struct Case {
    uint32_t step, offset, type;
  };
  for (const Case& t : {Case{3, 1, VSD_TYPE_U8}, Case{2, 1, VSD_TYPE_U8}, Case{2, 0, VSD_TYPE_U8},
                        Case{3, 0, VSD_TYPE_U8}, Case{2, 1, VSD_TYPE_U16}, Case{2, 0, VSD_TYPE_U16},
                        Case{1, 0, VSD_TYPE_U16}, Case{3, 2, VSD_TYPE_I8}}) {
    SCOPED_TRACE(testing::Message() << t.step << " " << t.offset << " " << std::hex << t.type);
    // The widest reach within a row is 3 * 3 + 2 = 11, below the image pitch of 16, and the plane
    // pitch of 6 leaves two samples of padding after the four used.
    const int32_t W = 4, H = 2, P = 16, Q = 6, bytes = vsdTypeBytes(t.type);
    std::vector<uint8_t> img(static_cast<size_t>(P * H * bytes));
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> plane(static_cast<size_t>(Q * H * bytes), 0), want_plane = plane;
    std::vector<uint8_t> back(img.size(), 0), want_back = back;
    for (int32_t r = 0; r < H; ++r)
      for (int32_t x = 0; x < W; ++x)
        for (int32_t b = 0; b < bytes; ++b) {
          // Positions are counted in samples and only then multiplied by the sample size. With
          // step 3 and offset 1, pixel 2 of row 1 is sample 16 + 6 + 1 = 23.
          const size_t from = static_cast<size_t>((r * P + x * static_cast<int32_t>(t.step) +
                                                   static_cast<int32_t>(t.offset)) * bytes + b);
          want_plane[static_cast<size_t>((r * Q + x) * bytes + b)] = img[from];
          want_back[from] = img[from];
        }
    EXPECT_EQ(vsdAccessChannel(img.data(), P, plane.data(), Q, W, H, t.step, t.offset, t.type, 1), VSD_OK);
    EXPECT_EQ(plane, want_plane);
    EXPECT_EQ(vsdAccessChannel(back.data(), P, plane.data(), Q, W, H, t.step, t.offset, t.type, 0), VSD_OK);
    EXPECT_EQ(back, want_back);
  }
}

TEST(VsdChannel, GeneralAccessorRefusesWideSamples) {
  uint8_t img[8] = {}, plane[8] = {};
  EXPECT_EQ(VSD_ERR_TYPE, vsdAccessChannel(img, 8, plane, 8, 2, 1, 2, 0, 0x40, 1));
  // The same buffers are accepted with one-byte samples; the two samples moved are 1 and 4.
  EXPECT_EQ(0, vsdAccessChannel(img, 8, plane, 8, 2, 1, 3, 1, VSD_TYPE_U8, 1));
}

}  // namespace
