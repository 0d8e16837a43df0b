/*
 * Checks the image functions on small pictures whose bytes can be worked out by hand. Most tests
 * create an image, write a pattern that depends on the position, run one operation and compare
 * pixels or raw bytes, then release the block. Others build the record around local arrays, which
 * fixes the memory layout without relying on creation and leaves spare bytes to reveal writes
 * beyond the planes. Error results are compared as plain numbers, so a changed constant shows up
 * here.
 */
#include "vfm_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vfm_mask.h"

namespace {

// One expected layout. Pitches and offsets are compared only for the first `planes` entries; the
// zeros after them are filler.
struct Geometry {
  uint32_t code;
  int32_t w, h;
  int planes;
  int32_t pitch[3];
  int32_t offset[3];  // of planes 1 and 2 from plane 0
  int32_t total;
};

// For example VFM_IMG_BGR_PLANE at 5 x 3: plane 0 has 15 bytes a row in pitch 16, so plane 1
// starts at 3 * 16 = 48, and its own 5 bytes take pitch 8.
TEST(VfmImage, CreateLaysPlanesOutByTheGeometryTable) {
  const Geometry cases[] = {
      {VFM_IMG_YUV420PLANAR, 5, 3, 3, {8, 4, 4}, {0, 32, 40}, 48},
      {VFM_IMG_YUV420LP, 5, 3, 2, {8, 8, 0}, {0, 32, 0}, 48},
      {VFM_IMG_YUV420VU, 6, 4, 2, {8, 8, 0}, {0, 32, 0}, 48},
      {VFM_IMG_YUV422PLANAR, 5, 3, 3, {8, 4, 4}, {0, 24, 36}, 48},
      {VFM_IMG_YUV422PLANAR, 8, 2, 3, {8, 4, 4}, {0, 16, 24}, 32},  // (8 + 1) / 2 = 4 chroma bytes
      {VFM_IMG_YUV420PLANAR, 8, 2, 3, {8, 4, 4}, {0, 16, 20}, 24},
      {VFM_IMG_YUV422LP, 5, 3, 2, {8, 8, 0}, {0, 24, 0}, 48},
      {VFM_IMG_YUV444PLANAR, 5, 3, 3, {8, 8, 8}, {0, 24, 48}, 72},
      {VFM_IMG_BGR_PLANE, 5, 3, 2, {16, 8, 0}, {0, 48, 0}, 72},
      {VFM_IMG_GRAY, 5, 3, 1, {8, 0, 0}, {0, 0, 0}, 24},
      {VFM_IMG_BGR, 5, 3, 1, {16, 0, 0}, {0, 0, 0}, 48},
      {VFM_IMG_YUYV, 5, 3, 1, {12, 0, 0}, {0, 0, 0}, 36},
      {VFM_IMG_RGB16, 5, 3, 1, {12, 0, 0}, {0, 0, 0}, 36},
  };
  for (const Geometry& g : cases) {
    // Zeroed because creation does not write the pointers of unused planes, which are expected to
    // be null below.
    InteriorImg img{};
    // ASSERT rather than EXPECT: after a failed creation the plane pointers below would be of no
    // use.
    ASSERT_EQ(vfmImgCreate(nullptr, &img, g.code, g.w, g.h), 0) << std::hex << g.code;
    EXPECT_EQ(img.u32PixelFormat, g.code);
    EXPECT_EQ(img.i32Width, g.w);
    EXPECT_EQ(img.i32Height, g.h);
    for (int i = 0; i < g.planes; ++i) {
      EXPECT_EQ(img.pi32Pitch[i], g.pitch[i]) << std::hex << g.code << " plane " << i;
      EXPECT_EQ(img.ppu8Plane[i] - img.ppu8Plane[0], g.offset[i]) << std::hex << g.code << " plane " << i;
    }
    for (int i = g.planes; i < 4; ++i) EXPECT_EQ(img.ppu8Plane[i], nullptr);
    vfmImgSet(&img, 0x5A);  // writes exactly the block: ASan catches an overrun
    vfmImgRelease(nullptr, &img);
    EXPECT_EQ(img.ppu8Plane[0], nullptr);
  }
}

// The record holds four planes: a planar code that names more keeps to four, in
// the creation, the fill and the views, and writes nothing past the record.
TEST(VfmImage, APlanarCodeOfMoreThanFourPlanesUsesFour) {
  // The guard follows the record in memory, so a fifth pitch written past the record's end would
  // change it.
  struct Guarded {
    InteriorImg img;
    int32_t guard[4];
  } g{};
  for (int32_t& v : g.guard) v = 0x5EED;
  // The last digit names five planes. With four kept, each is 4 bytes by 2 rows, and they start at
  // 0, 8, 16 and 24.
  ASSERT_EQ(vfmImgCreate(nullptr, &g.img, 0x10100015, 4, 2), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g.img.pi32Pitch[i], 4) << i;
    EXPECT_EQ(g.img.ppu8Plane[i] - g.img.ppu8Plane[0], 8 * i) << i;
  }
  vfmImgSet(&g.img, 0x21);  // four planes of 8 bytes: ASan catches a fifth
  // Byte 7 is the last of the fourth plane, so the fill reached its end.
  EXPECT_EQ(g.img.ppu8Plane[3][7], 0x21);
  InteriorImg view = g.img;
  vfmImgOffset(&view, 1, 1);
  // These planes have full resolution, so (1, 1) moves each by one row of 4 bytes plus one byte.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(view.ppu8Plane[i], g.img.ppu8Plane[i] + 5) << i;
  EXPECT_EQ(view.pi32Pitch[0], 4);
  Guarded copy{};
  for (int32_t& v : copy.guard) v = 0x5EED;
  ASSERT_EQ(vfmImgCreate(nullptr, &copy.img, 0x10100015, 4, 2), 0);
  vfmImgSet(&copy.img, 0);
  // One byte that differs in the last plane shows that the copy reaches it; its neighbour keeps
  // the fill value.
  g.img.ppu8Plane[3][5] = 0x99;
  EXPECT_EQ(vfmImgCpy(&g.img, &copy.img), 0);
  EXPECT_EQ(copy.img.ppu8Plane[3][5], 0x99);
  EXPECT_EQ(copy.img.ppu8Plane[3][4], 0x21);
  for (int32_t v : g.guard) EXPECT_EQ(v, 0x5EED);
  for (int32_t v : copy.guard) EXPECT_EQ(v, 0x5EED);
  vfmImgRelease(nullptr, &g.img);
  vfmImgRelease(nullptr, &copy.img);
}

TEST(VfmImage, CreateRefusesUnknownPackedLayoutsAndReportsOutOfMemory) {
  InteriorImg img{};
  EXPECT_EQ(vfmImgCreate(nullptr, &img, 0x02200013, 4, 4), -101);
  EXPECT_EQ(vfmImgCreate(nullptr, &img, 0x27200013, 4, 4), -101);  // just past the two-byte layouts
  vfmImgRelease(nullptr, nullptr);                                  // no record: nothing to free
  // The image needs 300 * 100 = 30000 bytes, far more than this pool can hold.
  std::vector<uint8_t> arena(256);
  MMemMgr pool = MMemMgrCreate(arena.data(), static_cast<uint32_t>(arena.size()));
  ASSERT_NE(pool, nullptr);
  // The refused creations above have already written format and size, so the record is reset.
  img = InteriorImg{};
  EXPECT_EQ(vfmImgCreate(pool, &img, VFM_IMG_BGR, 100, 100), -201);
  EXPECT_EQ(img.ppu8Plane[0], nullptr);
  // Pitches are worked out before the allocation and stay in the record when it fails.
  EXPECT_EQ(img.pi32Pitch[0], 300);
  MMemMgrDestroy(pool);
}

// Codes that can be both written and read back in full. VFM_IMG_PLANES3_B is left out because it
// is readable only, and VFM_IMG_GRAY because it keeps no chroma. A layout added to the pixel
// access belongs here too, so that the round trip and the offset views cover it.
const uint32_t kAllLayouts[] = {VFM_IMG_YUV444PLANAR, VFM_IMG_YUV422PLANAR, VFM_IMG_YUV422LP, VFM_IMG_YUV420PLANAR,
                                VFM_IMG_YUV420LP,     VFM_IMG_YUV420VU,     VFM_IMG_YUV,      VFM_IMG_RGB,
                                VFM_IMG_BGR,          VFM_IMG_PACKED3_B,    VFM_IMG_PACKED3_D, VFM_IMG_YUYV,
                                VFM_IMG_UYVY,         VFM_IMG_Y8U4V4,       VFM_IMG_YYUV,     VFM_IMG_Y1VY0U};

TEST(VfmImage, PixelWritesReadBackInEveryLayout) {
  for (uint32_t code : kAllLayouts) {
    InteriorImg img{};
    // 16 columns make two whole groups of VFM_IMG_Y8U4V4 and whole pairs in the other packed
    // layouts.
    ASSERT_EQ(vfmImgCreate(nullptr, &img, code, 16, 4), 0);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Each sample depends on the position in its own way, so swapped samples show: (3, 2)
        // gives 83, 10 and 195, that is 0x530AC3.
        const uint32_t v = static_cast<uint32_t>((x * 7 + y * 31) & 0xFF) << 16 | (x + 3 * y + 1) << 8 | (200 - x - y);
        vfmImgSetPixel(&img, x, y, v);
        // Read back at once, because writing the next pixel of a pair replaces the chroma they
        // share.
        ASSERT_EQ(vfmImgGetPixel(&img, x, y), v) << std::hex << code << " at " << x << "," << y;
        // vfmImgGetY answers 0 for these five codes, although their pixels can be read.
        ASSERT_EQ(vfmImgGetY(&img, x, y), (code == VFM_IMG_RGB || code == VFM_IMG_BGR || code == VFM_IMG_Y8U4V4 ||
                                           code == VFM_IMG_PACKED3_B || code == VFM_IMG_PACKED3_D)
                                              ? 0
                                              : static_cast<int32_t>(v >> 16));
      }
    }
    vfmImgRelease(nullptr, &img);
  }
}

TEST(VfmImage, PairedLayoutsShareChromaAndGrayReadsNeutralChroma) {
  InteriorImg img{};
  ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_YUYV, 4, 1), 0);
  vfmImgSetPixel(&img, 0, 0, 0x102030);
  vfmImgSetPixel(&img, 1, 0, 0x405060);
  // Pixel 0 keeps its luma 0x10 but now reads the chroma 0x50 and 0x60 written with pixel 1.
  EXPECT_EQ(vfmImgGetPixel(&img, 0, 0), 0x105060u);
  EXPECT_EQ(vfmImgGetPixel_YUYV(&img, 1, 0), 0x405060u);
  const uint8_t bytes[4] = {0x10, 0x50, 0x40, 0x60};
  EXPECT_EQ(0, std::memcmp(img.ppu8Plane[0], bytes, 4));
  vfmImgSetPixel_YUYV(&img, 3, 0, 0x0A0B0C);
  // Pixel 3 is the second of its pair: its luma is byte 6, and the pair's U is byte 5.
  EXPECT_EQ(img.ppu8Plane[0][6], 0x0A);
  EXPECT_EQ(img.ppu8Plane[0][5], 0x0B);
  vfmImgSetPixel_YUYV(&img, 2, 0, 0x0D0E0F);  // the first pixel of the second pair
  // The luma 0x0A of pixel 3 survives, while U and V are replaced by those of pixel 2.
  const uint8_t pair2[4] = {0x0D, 0x0E, 0x0A, 0x0F};
  EXPECT_EQ(0, std::memcmp(img.ppu8Plane[0] + 4, pair2, 4));
  EXPECT_EQ(0, std::memcmp(img.ppu8Plane[0], bytes, 4));
  EXPECT_EQ(vfmImgGetPixel_YUYV(&img, 2, 0), 0x0D0E0Fu);
  vfmImgRelease(nullptr, &img);

  ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_GRAY, 2, 2), 0);
  // Only the top byte is stored; the chroma 0x12 and 0x34 is dropped and reads as 0x80.
  vfmImgSetPixel(&img, 1, 1, 0xAB1234);
  EXPECT_EQ(vfmImgGetPixel(&img, 1, 1), 0xAB8080u);
  vfmImgRelease(nullptr, &img);

  // A code without a pixel layout reads as 0 and ignores writes.
  ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_RGB16, 2, 2), 0);
  // A known fill, so that a write which should be ignored would be noticed.
  vfmImgSet(&img, 0x77);
  vfmImgSetPixel(&img, 1, 0, 0x010203);
  EXPECT_EQ(vfmImgGetPixel(&img, 1, 0), 0u);
  EXPECT_EQ(std::vector<uint8_t>(img.ppu8Plane[0], img.ppu8Plane[0] + 4), std::vector<uint8_t>(4, 0x77));
  vfmImgRelease(nullptr, &img);

  ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_PLANES3_B, 2, 2), 0);
  vfmImgSet(&img, 0x11);
  vfmImgSetPixel(&img, 0, 0, 0xFFFFFF);  // readable only
  // The fill value is still there, so the write was refused while reading works.
  EXPECT_EQ(vfmImgGetPixel(&img, 0, 0), 0x111111u);
  vfmImgRelease(nullptr, &img);
}

// A 4 x 2 picture in the standard raw layouts; sample values name their role:
// luma 0x10 + index, U 0x80 + pair or block index, V 0xC0 + the same.
struct RawCase {
  // Used only in failure messages.
  const char* name;
  uint32_t code;
  // One byte vector per plane, exactly pitch times rows long, with no padding.
  std::vector<std::vector<uint8_t>> planes;
  std::vector<int32_t> pitches;
  bool chroma422;  // else 4:2:0 for subsampled layouts
};

// The bytes are fixed by hand, which the round trip test cannot replace: if reading and writing
// both swapped U and V, that test would still pass.
TEST(VfmImage, ReadsStandardRawLayouts) {
  const std::vector<uint8_t> y = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  const std::vector<RawCase> cases = {
      {"nv12", VFM_IMG_YUV420LP, {y, {0x80, 0xC0, 0x81, 0xC1}}, {4, 4}, false},
      {"nv21", VFM_IMG_YUV420VU, {y, {0xC0, 0x80, 0xC1, 0x81}}, {4, 4}, false},
      {"yuv420p", VFM_IMG_YUV420PLANAR, {y, {0x80, 0x81}, {0xC0, 0xC1}}, {4, 2, 2}, false},
      {"yuv422p", VFM_IMG_YUV422PLANAR, {y, {0x80, 0x81, 0x82, 0x83}, {0xC0, 0xC1, 0xC2, 0xC3}}, {4, 2, 2}, true},
      {"nv16", VFM_IMG_YUV422LP, {y, {0x80, 0xC0, 0x81, 0xC1, 0x82, 0xC2, 0x83, 0xC3}}, {4, 4}, true},
      {"yuyv422",
       VFM_IMG_YUYV,
       {{0x10, 0x80, 0x11, 0xC0, 0x12, 0x81, 0x13, 0xC1, 0x14, 0x82, 0x15, 0xC2, 0x16, 0x83, 0x17, 0xC3}},
       {8},
       true},
      {"uyvy422",
       VFM_IMG_UYVY,
       {{0x80, 0x10, 0xC0, 0x11, 0x81, 0x12, 0xC1, 0x13, 0x82, 0x14, 0xC2, 0x15, 0x83, 0x16, 0xC3, 0x17}},
       {8},
       true},
  };
  for (const RawCase& c : cases) {
    InteriorImg img{};
    img.u32PixelFormat = c.code;
    img.i32Width = 4;
    img.i32Height = 2;
    // A copy that can be changed, because the case is const and the record holds non-const plane
    // pointers. It must live as long as the record is read.
    std::vector<std::vector<uint8_t>> planes = c.planes;
    for (size_t i = 0; i < planes.size(); ++i) {
      img.ppu8Plane[i] = planes[i].data();
      img.pi32Pitch[i] = c.pitches[i];
    }
    for (int py = 0; py < 2; ++py) {
      for (int px = 0; px < 4; ++px) {
        // With 4:2:2 each row has its own two chroma samples, so (3, 1) uses index 3; with 4:2:0
        // both rows share them and it uses index 1.
        const uint32_t chroma = c.chroma422 ? static_cast<uint32_t>(py * 2 + px / 2) : static_cast<uint32_t>(px / 2);
        // Pixel (3, 1) of nv12 is luma 0x17, U 0x81 and V 0xC1, so 0x1781C1 is expected.
        const uint32_t expected = (0x10u + py * 4 + px) << 16 | (0x80 + chroma) << 8 | (0xC0 + chroma);
        EXPECT_EQ(vfmImgGetPixel(&img, px, py), expected) << c.name << " " << px << "," << py;
      }
    }
  }
  // Full-resolution layouts: yuv444p, bgr24, rgb24 and gray.
  uint8_t p0[4] = {1, 2, 3, 4}, p1[4] = {5, 6, 7, 8}, p2[4] = {9, 10, 11, 12};
  InteriorImg planar{VFM_IMG_YUV444PLANAR, 2, 2, {p0, p1, p2, nullptr}, {2, 2, 2, 0}};
  // Row 1, column 1 at pitch 2 is index 3 of each plane: 4, 8 and 12.
  EXPECT_EQ(vfmImgGetPixel(&planar, 1, 1), 0x04080Cu);
  uint8_t bgr[6] = {0xB0, 0x60, 0x20, 0xB1, 0x61, 0x21};  // B, G, R per pixel
  InteriorImg packed{VFM_IMG_BGR, 2, 1, {bgr, nullptr, nullptr, nullptr}, {6, 0, 0, 0}};
  EXPECT_EQ(vfmImgGetPixel(&packed, 1, 0), 0xB16121u);
  // The same bytes under the RGB code read in the same order: the code does not reorder the
  // samples.
  packed.u32PixelFormat = VFM_IMG_RGB;
  EXPECT_EQ(vfmImgGetPixel(&packed, 0, 0), 0xB06020u);
  InteriorImg gray{VFM_IMG_GRAY, 2, 2, {p0, nullptr, nullptr, nullptr}, {2, 0, 0, 0}};
  EXPECT_EQ(vfmImgGetPixel(&gray, 0, 1), 0x038080u);
}

TEST(VfmImage, CopiesCheckFormatsAndPlanes) {
  InteriorImg a{}, b{}, c{};
  ASSERT_EQ(vfmImgCreate(nullptr, &a, VFM_IMG_YUV420PLANAR, 6, 4), 0);
  ASSERT_EQ(vfmImgCreate(nullptr, &b, VFM_IMG_YUV420PLANAR, 6, 4), 0);
  // The same size as the others but another code, so only the format check can refuse it.
  ASSERT_EQ(vfmImgCreate(nullptr, &c, VFM_IMG_YUV420LP, 6, 4), 0);
  // Chroma values use x / 2 and y / 2, so the four pixels of a block write the same ones and the
  // order of writes does not matter.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) vfmImgSetPixel(&a, x, y, static_cast<uint32_t>(x * 16 + y) << 16 | (x / 2 + 1) << 8 | (y / 2 + 9));
  vfmImgSet(&b, 0);
  EXPECT_EQ(vfmImgCpy(&a, &a), 0);
  EXPECT_EQ(vfmImgCpy(&a, &c), -101);
  EXPECT_EQ(vfmImgCpy(&a, &b), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(vfmImgGetPixel(&b, x, y), vfmImgGetPixel(&a, x, y));

  vfmImgSet(&b, 0);
  // The chroma part of this block is one row of two samples, from row 1, sample 1 of the source to
  // the start of the destination plane.
  EXPECT_EQ(vfmImgCpyEx(&a, 2, 2, &b, 0, 0, 4, 2), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(vfmImgGetPixel(&b, x, y), vfmImgGetPixel(&a, x + 2, y + 2)) << x << "," << y;
  EXPECT_EQ(vfmImgGetPixel(&b, 4, 0), 0x008080u & 0);  // outside the block: untouched zeros

  // Shares the memory of `a`, so only `a` is released at the end.
  InteriorImg noV = a;
  noV.ppu8Plane[2] = nullptr;
  // -1 comes from the missing third plane; luma and U have already been copied into b by then.
  EXPECT_EQ(vfmImgCpy(&noV, &b), -1);
  InteriorImg badPacked = a;
  badPacked.u32PixelFormat = 0x02200013;
  // Both records need the same code: otherwise the comparison of formats would return -101 before
  // the layout is looked at.
  InteriorImg badPacked2 = b;
  badPacked2.u32PixelFormat = 0x02200013;
  EXPECT_EQ(vfmImgCpy(&badPacked, &badPacked2), -101);
  vfmImgRelease(nullptr, &a);
  vfmImgRelease(nullptr, &b);
  vfmImgRelease(nullptr, &c);
}

// A 4:2:0 image of one row has chroma planes of no rows in the copy geometry: only
// luma is copied. At two rows the one chroma sample per plane is copied.
TEST(VfmImage, BlockCopiesOfTinyQuarterChromaImages) {
  for (int32_t h : {1, 2}) {
    InteriorImg a{}, b{};
    ASSERT_EQ(vfmImgCreate(nullptr, &a, VFM_IMG_YUV420PLANAR, 2, h), 0);
    ASSERT_EQ(vfmImgCreate(nullptr, &b, VFM_IMG_YUV420PLANAR, 2, h), 0);
    vfmImgSetPixel(&a, 0, 0, 0x304050);
    vfmImgSetPixel(&a, 1, 0, 0x314050);
    vfmImgSet(&b, 0);
    // At one row the chroma planes count 1 x 0 samples and are skipped, and the call still
    // succeeds.
    ASSERT_EQ(vfmImgCpyEx(&a, 0, 0, &b, 0, 0, 2, h), 0) << h;
    // (At one row the chroma the pixel read takes lies past the planes' no rows: only
    // the luma byte is compared.)
    const uint32_t mask = h == 1 ? 0xff0000u : 0xffffffu;
    EXPECT_EQ(vfmImgGetPixel(&b, 0, 0) & mask, 0x304050u & mask) << h;
    EXPECT_EQ(vfmImgGetPixel(&b, 1, 0) & mask, 0x314050u & mask) << h;
    vfmImgRelease(nullptr, &a);
    vfmImgRelease(nullptr, &b);
  }
}

// Moves a 4 x 4 block from (2, 2) to (4, 2). In 4:2:0 that is 2 x 2 chroma samples per component,
// from (1, 1) to (2, 1).
TEST(VfmImage, BlockCopiesLandAtTheirPlace) {
  // Even corners and sizes keep every subsampled chroma sample with its pixels.
  for (uint32_t code : {VFM_IMG_YUV444PLANAR, VFM_IMG_YUV422PLANAR, VFM_IMG_YUV422LP, VFM_IMG_YUV420PLANAR,
                        VFM_IMG_YUV420LP, VFM_IMG_YUYV, VFM_IMG_BGR}) {
    InteriorImg a{}, b{};
    ASSERT_EQ(vfmImgCreate(nullptr, &a, code, 8, 6), 0);
    ASSERT_EQ(vfmImgCreate(nullptr, &b, code, 8, 6), 0);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
        vfmImgSetPixel(&a, x, y, static_cast<uint32_t>(x * 20 + y + 1) << 16 | (x / 2 * 30 + y / 2 + 1) << 8 | (y / 2 + 70 + x / 2));
    vfmImgSet(&b, 0);
    ASSERT_EQ(vfmImgCpyEx(&a, 2, 2, &b, 4, 2, 4, 4), 0) << std::hex << code;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        // The block ends at the right and bottom edges, 4 + 4 = 8 and 2 + 4 = 6, so two
        // comparisons are enough.
        const bool inside = x >= 4 && y >= 2;
        EXPECT_EQ(vfmImgGetPixel(&b, x, y), inside ? vfmImgGetPixel(&a, x - 2, y) : 0u)
            << std::hex << code << std::dec << " " << x << "," << y;
      }
    vfmImgRelease(nullptr, &a);
    vfmImgRelease(nullptr, &b);
  }
  // Two-plane BGR: three bytes a pixel in plane 0, one in plane 1.
  InteriorImg a{}, b{};
  ASSERT_EQ(vfmImgCreate(nullptr, &a, VFM_IMG_BGR_PLANE, 8, 4), 0);
  ASSERT_EQ(vfmImgCreate(nullptr, &b, VFM_IMG_BGR_PLANE, 8, 4), 0);
  for (int y = 0; y < 4; ++y) {
    // Written straight into the planes because the pixel functions have no case for this code. The
    // largest values, 114 here and 237 in plane 1, still fit a byte.
    for (int i = 0; i < 24; ++i) a.ppu8Plane[0][y * a.pi32Pitch[0] + i] = static_cast<uint8_t>(1 + i + 30 * y);
    for (int i = 0; i < 8; ++i) a.ppu8Plane[1][y * a.pi32Pitch[1] + i] = static_cast<uint8_t>(200 + i + 10 * y);
  }
  vfmImgSet(&b, 0);
  ASSERT_EQ(vfmImgCpyEx(&a, 2, 1, &b, 4, 2, 4, 2), 0);
  for (int y = 0; y < 4; ++y) {
    for (int i = 0; i < 24; ++i) {
      // Column 4 starts at byte 12 of plane 0. The source lies two pixels to the left, 6 bytes,
      // and one row up.
      const bool inside = y >= 2 && i >= 12;
      EXPECT_EQ(b.ppu8Plane[0][y * b.pi32Pitch[0] + i], inside ? a.ppu8Plane[0][(y - 1) * a.pi32Pitch[0] + i - 6] : 0)
          << y << " " << i;
    }
    for (int i = 0; i < 8; ++i) {
      // Plane 1 has one byte a pixel, so the same move is 4 bytes in and 2 bytes back.
      const bool inside = y >= 2 && i >= 4;
      EXPECT_EQ(b.ppu8Plane[1][y * b.pi32Pitch[1] + i], inside ? a.ppu8Plane[1][(y - 1) * a.pi32Pitch[1] + i - 2] : 0)
          << y << " " << i;
    }
  }
  vfmImgRelease(nullptr, &a);
  vfmImgRelease(nullptr, &b);
}

TEST(VfmImage, SetFillsOnlyTheLayoutsPlanes) {
  // A two-plane layout leaves a third plane pointer alone; a one-byte pitch is filled.
  for (uint32_t code : {VFM_IMG_YUV422LP, VFM_IMG_YUV420LP, VFM_IMG_YUV420VU, VFM_IMG_BGR_PLANE}) {
    InteriorImg lp{};
    ASSERT_EQ(vfmImgCreate(nullptr, &lp, code, 4, 4), 0);
    // Large enough for pitch 4 and 4 rows, so a fill that wrongly took a third plane would stay
    // inside the array and show as changed bytes.
    uint8_t extra[16];
    std::memset(extra, 7, sizeof extra);
    lp.ppu8Plane[2] = extra;
    lp.pi32Pitch[2] = 4;
    vfmImgSet(&lp, 0x33);
    EXPECT_EQ(lp.ppu8Plane[0][0], 0x33) << std::hex << code;
    // 4:2:0 codes have half the rows in plane 1; the other two codes have them all.
    const int chromaRows = code == VFM_IMG_YUV422LP || code == VFM_IMG_BGR_PLANE ? 4 : 2;
    EXPECT_EQ(lp.ppu8Plane[1][(chromaRows - 1) * lp.pi32Pitch[1] + 3], 0x33) << std::hex << code;
    EXPECT_EQ(std::vector<uint8_t>(extra, extra + 16), std::vector<uint8_t>(16, 7)) << std::hex << code;
    lp.ppu8Plane[2] = nullptr;
    vfmImgRelease(nullptr, &lp);
  }
  // A packed 4:2:0 block of three planes in one (layout 0x40, bits 0-3 = 3) is
  // 3H/2 rows; with another plane count it is H rows.
  for (uint32_t code : {0x40200013u, 0x40200014u}) {
    // Larger than the 12 bytes of the longer case, so a fill that runs on is seen.
    uint8_t block[16];
    std::memset(block, 9, sizeof block);
    InteriorImg one{code, 4, 2, {block, nullptr, nullptr, nullptr}, {4, 0, 0, 0}};
    vfmImgSet(&one, 0x55);
    const size_t rows = code == 0x40200013u ? 3 : 2;
    // Three rows of 4 bytes are filled for the first code and two rows for the second; the rest
    // keeps 9.
    for (size_t i = 0; i < sizeof block; ++i) EXPECT_EQ(block[i], i < 4 * rows ? 0x55 : 9) << std::hex << code << " " << i;
  }
  // A packed code fills its one plane only.
  uint8_t packed[8], stray[8];
  std::memset(packed, 1, sizeof packed);
  std::memset(stray, 2, sizeof stray);
  // The second plane has a real pointer and pitch, so only the plane count keeps the fill away
  // from it.
  InteriorImg yuyv{VFM_IMG_YUYV, 2, 2, {packed, stray, nullptr, nullptr}, {4, 4, 0, 0}};
  vfmImgSet(&yuyv, 0x66);
  EXPECT_EQ(std::vector<uint8_t>(packed, packed + 8), std::vector<uint8_t>(8, 0x66));
  EXPECT_EQ(std::vector<uint8_t>(stray, stray + 8), std::vector<uint8_t>(8, 2));
  // The fifth byte is a guard behind the four rows of one byte.
  uint8_t column[5] = {1, 2, 3, 4, 5};
  InteriorImg thin{VFM_IMG_GRAY, 1, 4, {column, nullptr, nullptr, nullptr}, {1, 0, 0, 0}};
  vfmImgSet(&thin, 0x44);
  EXPECT_EQ(std::vector<uint8_t>(column, column + 5), (std::vector<uint8_t>{0x44, 0x44, 0x44, 0x44, 5}));
}

TEST(VfmImage, OffsetViewsStartAtThePoint) {
  for (uint32_t code : kAllLayouts) {
    InteriorImg img{};
    ASSERT_EQ(vfmImgCreate(nullptr, &img, code, 16, 4), 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) vfmImgSetPixel(&img, x, y, static_cast<uint32_t>(x * 9 + y) << 16 | (x + 40) << 8 | (y + 90));
    // Copying the record leaves `img` with the block's start, which the release below needs.
    InteriorImg view = img;
    // (8, 2) is on a boundary of every layout tested: pixel pairs, groups of eight and 4:2:0
    // blocks.
    vfmImgOffset(&view, 8, 2);
    for (int i = 0; i < 4; ++i) {  // the pointers of planes the layout lacks stay as they were
      if (img.ppu8Plane[i] == nullptr) {
        EXPECT_EQ(view.ppu8Plane[i], nullptr) << std::hex << code << " plane " << i;
      }
    }
    // The view's record still says 16 x 4, but only 8 x 2 pixels remain inside the block.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(vfmImgGetPixel(&view, x, y), vfmImgGetPixel(&img, x + 8, y + 2)) << std::hex << code;
    vfmImgRelease(nullptr, &img);
  }
  // Two-plane BGR: three bytes a pixel in plane 0, one in plane 1.
  uint8_t bgr[64] = {}, alpha[32] = {};
  InteriorImg two{VFM_IMG_BGR_PLANE, 8, 2, {bgr, alpha, nullptr, nullptr}, {32, 16, 0, 0}};
  vfmImgOffset(&two, 2, 1);
  // One row of 32 bytes plus two pixels of three bytes each.
  EXPECT_EQ(two.ppu8Plane[0], bgr + 32 + 6);
  EXPECT_EQ(two.ppu8Plane[1], alpha + 16 + 2);
  EXPECT_EQ(two.ppu8Plane[2], nullptr);
  // Another layout of the 4:2:0 class: further planes move by (x, y / 2).
  uint8_t p0[32] = {}, p1[16] = {}, p2[16] = {};
  InteriorImg quarter{0x53200013, 8, 4, {p0, p1, p2, nullptr}, {8, 4, 4, 0}};
  vfmImgOffset(&quarter, 2, 2);
  EXPECT_EQ(quarter.ppu8Plane[0], p0 + 16 + 2);
  // Row 2 / 2 = 1 at pitch 4, plus the full x of 2.
  EXPECT_EQ(quarter.ppu8Plane[1], p1 + 4 + 2);
  EXPECT_EQ(quarter.ppu8Plane[2], p2 + 4 + 2);
  uint8_t buf[32] = {};
  InteriorImg yuyv{VFM_IMG_YUYV, 4, 2, {buf, nullptr, nullptr, nullptr}, {16, 0, 0, 0}};
  vfmImgOffset_YUYV(&yuyv, 2, 1);
  // Two bytes a pixel: 2 * 2 plus one row of 16 gives 20.
  EXPECT_EQ(yuyv.ppu8Plane[0], buf + 20);
}

TEST(VfmImage, ValidRectOfBgrImagesAndRectangleArithmetic) {
  InteriorImg img{};
  ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_BGR, 5, 4), 0);
  vfmImgSet(&img, 0xFF);
  Rect r;
  vfmImgGetValidRect(&r, &img, 0xFFFFFF);
  // With nothing but background, left ends up beyond right; this is how a caller can tell that no
  // pixel differs.
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{5, 4, 1, 4}));
  vfmImgSetPixel(&img, 1, 2, 0xFFFF00);
  vfmImgSetPixel(&img, 3, 1, 0x00FFFF);
  vfmImgGetValidRect(&r, &img, 0xFFFFFF);
  // Right and bottom lie one past the last differing pixel: column 3 gives 4 and row 2 gives 3.
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{1, 1, 4, 3}));
  vfmImgSetPixel(&img, 4, 3, 0xFF00FF);  // differs in the middle byte only
  vfmImgGetValidRect(&r, &img, 0xFFFFFF);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{1, 1, 5, 4}));
  // Only the code changes, not the bytes, so the zero rectangle comes from the format test alone.
  img.u32PixelFormat = VFM_IMG_RGB;
  vfmImgGetValidRect(&r, &img, 0xFFFFFF);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{0, 0, 0, 0}));
  vfmImgRelease(nullptr, &img);

  const Rect a{0, 0, 4, 4}, b{6, 1, 9, 3};
  vfmRectIntersect(&r, &a, &b);
  // The rectangles do not meet in x: left is 6 and right is 4.
  EXPECT_LT(r.right, r.left);
  EXPECT_EQ(r.top, 1);
  vfmRectUnion(&r, &a, &b);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{0, 0, 9, 4}));
  // Only left and bottom are tighter than b, so 7 and 2 replace 6 and 3 while top 1 and right 9
  // stay.
  vfmRectTrim(&r, &b, 7, 0, 20, 2);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{7, 1, 9, 2}));
  vfmImgRect(&r, 3, 2);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{0, 0, 3, 2}));
}

}  // namespace
