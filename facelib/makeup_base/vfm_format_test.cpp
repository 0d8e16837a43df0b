/*
 * Checks the converters in three ways: against known values, against the fixed-point and
 * floating-point colour equations, and against the single-pixel helpers. The image tests allocate
 * through vfmImgCreate, convert through vfmImgFmtTrans, then compare pixels read with
 * vfmImgGetPixel or raw plane bytes. Copying an InteriorImg copies only its plane pointers, so
 * several tests build altered descriptors over shared memory and release just the original. Random
 * input comes from fixed seeds, which makes a failure repeatable.
 */
#include "vfm_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "vfm_image.h"

namespace {

// Uses EXPECT because the ASSERT macros return without a value and cannot compile in a function
// that returns an image. The caller has to release the result.
InteriorImg makeImage(uint32_t code, int32_t w, int32_t h, uint8_t fill) {
  InteriorImg img{};
  EXPECT_EQ(vfmImgCreate(nullptr, &img, code, w, h), 0);
  vfmImgSet(&img, fill);
  return img;
}

// BGR image made of 2 x 2 blocks of one random colour each, so that every
// subsampled layout can carry it.
InteriorImg blockyBgr(int32_t w, int32_t h, uint32_t seed) {
  InteriorImg img = makeImage(VFM_IMG_BGR, w, h, 0);
  std::mt19937 rng(seed);
  // The extra column and row of colours cover odd sizes. With w = 16 and h = 6 there are 9 * 4 =
  // 36 colours, and pixel (5, 3) takes index 1 * 9 + 2 = 11, the same as (4, 2).
  std::vector<uint32_t> colours(static_cast<size_t>((w / 2 + 1) * (h / 2 + 1)));
  for (uint32_t& c : colours) c = rng() & 0xFFFFFF;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) vfmImgSetPixel(&img, x, y, colours[static_cast<size_t>((y / 2) * (w / 2 + 1) + x / 2)]);
  return img;
}

TEST(VfmFormat, ExactColourVectors) {
  EXPECT_EQ(vfmBGR2YUV(0x000000), 0x008080u);
  EXPECT_EQ(vfmBGR2YUV(0xFFFFFF), 0xFF8080u);
  EXPECT_EQ(vfmRGB2YUV(0xFFFFFF), 0xFF8080u);
  // Y = 0 with U at its maximum and neutral V leaves only blue: 127 * 58065 + 16384, shifted by
  // 15, is 225 or 0xE1.
  EXPECT_EQ(vfmYUV2RGB(0x00FF80), 0x0000E1u);
  EXPECT_EQ(vfmRGB2Y(255, 255, 255), 255);
  const uint8_t yuv[3] = {0, 0, 0};
  uint8_t bgr[3] = {9, 9, 9};
  // All-zero YUV is not black, since U and V are centred on 128. Green becomes (16384 + 128 *
  // (11277 + 23401)) >> 15 = 135, while blue and red go negative and clamp to 0. The initial 9s
  // show that each byte is written.
  vfmYUVIMG2BGR(yuv, 3, bgr, 3, 1, 1);
  EXPECT_EQ(bgr[0], 0);
  EXPECT_EQ(bgr[1], 135);
  EXPECT_EQ(bgr[2], 0);
  // Red in the two packed orders.
  EXPECT_EQ(vfmRGB2YUV(0xFF0000), vfmBGR2YUV(0x0000FF));
}

TEST(VfmFormat, YuvToBgrFollowsTheFixedPointFormula) {
  auto c = [](int x) { return x < 0 ? 0 : x > 255 ? 255 : x; };
  std::vector<uint8_t> yuv, want;
  // The steps give 18 * 52 * 37 = 34632 combinations, converted below as a single row of that many
  // pixels.
  for (int Y = 0; Y < 256; Y += 15)
    for (int U = 0; U < 256; U += 5)
      for (int V = 0; V < 256; V += 7) {
        yuv.insert(yuv.end(), {static_cast<uint8_t>(Y), static_cast<uint8_t>(U), static_cast<uint8_t>(V)});
        // 16384 is half of 32768, so the later shift rounds to nearest. The clamp must follow the
        // shift, because sums can be negative or exceed 255.
        const int y = Y * 32768 + 16384, u = U - 128, v = V - 128;
        want.insert(want.end(), {static_cast<uint8_t>(c((y + 58065 * u) >> 15)),
                                 static_cast<uint8_t>(c((y - 11277 * u - 23401 * v) >> 15)),
                                 static_cast<uint8_t>(c((y + 45941 * v) >> 15))});
      }
  std::vector<uint8_t> got(want.size(), 0);
  const int n = static_cast<int>(yuv.size() / 3);
  vfmYUVIMG2BGR(yuv.data(), 3 * n, got.data(), 3 * n, n, 1);
  EXPECT_EQ(got, want);
  for (int i = 0; i < n; i += 37) {
    // The helper returns red in the top byte while the image bytes start with blue, hence the
    // reversed indices into want.
    const uint32_t rgb = vfmYUV2RGB(static_cast<uint32_t>(yuv[3 * i] << 16 | yuv[3 * i + 1] << 8 | yuv[3 * i + 2]));
    EXPECT_EQ(rgb, static_cast<uint32_t>(want[3 * i + 2] << 16 | want[3 * i + 1] << 8 | want[3 * i])) << i;
  }
}

TEST(VfmFormat, DispatcherKeepsEachPlanesPitch) {
  // The same conversions into and out of images whose planes have pitches of their
  // own give the same pixels as into and out of ordinary images.
  const uint32_t codes[] = {VFM_IMG_YUV422LP, VFM_IMG_YUV422PLANAR, VFM_IMG_YUV444PLANAR, VFM_IMG_YUV420LP,
                            VFM_IMG_YUV420VU, VFM_IMG_YUV420PLANAR, VFM_IMG_YUYV, VFM_IMG_GRAY};
  // Both sizes are even, so no 4:2:0 block is cut off and every pixel can be compared.
  const int w = 10, h = 6;
  InteriorImg bgr{};
  ASSERT_EQ(vfmImgCreate(nullptr, &bgr, VFM_IMG_BGR, w, h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) bgr.ppu8Plane[0][y * bgr.pi32Pitch[0] + 3 * x + k] = static_cast<uint8_t>(30 * x + 41 * y + 77 * k);
  for (uint32_t code : codes) {
    InteriorImg plain{};
    ASSERT_EQ(vfmImgCreate(nullptr, &plain, code, w, h), 0);
    // A second descriptor for the same layout; its planes are redirected to local buffers with
    // wider rows below.
    InteriorImg wide = plain;
    std::vector<std::vector<uint8_t>> store;
    // Stops at the first missing plane and at one that merely repeats plane 0, so only separate
    // planes get a buffer.
    for (int i = 0; i < 4 && plain.ppu8Plane[i] != nullptr && (i == 0 || plain.ppu8Plane[i] != plain.ppu8Plane[0]); ++i) {
      // The padding differs by plane, 4, 8 then 12 bytes, so a converter that applied one plane's
      // pitch to another would give different pixels.
      wide.pi32Pitch[i] = plain.pi32Pitch[i] + 4 * (i + 1);
      store.emplace_back(static_cast<size_t>(wide.pi32Pitch[i]) * (h + 1), 0);
      // The pointer stays valid when store grows, because moving an inner vector keeps its heap
      // buffer.
      wide.ppu8Plane[i] = store.back().data();
    }
    ASSERT_EQ(vfmImgFmtTrans(&bgr, &plain), 0) << std::hex << code;
    ASSERT_EQ(vfmImgFmtTrans(&bgr, &wide), 0) << std::hex << code;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(vfmImgGetPixel(&wide, x, y), vfmImgGetPixel(&plain, x, y)) << std::hex << code << std::dec << " " << x << "," << y;
    // Gray is only accepted as a destination, so it has no way back to BGR.
    if (code != VFM_IMG_GRAY) {
      InteriorImg back1{}, back2{};
      ASSERT_EQ(vfmImgCreate(nullptr, &back1, VFM_IMG_BGR, w, h), 0);
      ASSERT_EQ(vfmImgCreate(nullptr, &back2, VFM_IMG_BGR, w, h), 0);
      ASSERT_EQ(vfmImgFmtTrans(&plain, &back1), 0) << std::hex << code;
      ASSERT_EQ(vfmImgFmtTrans(&wide, &back2), 0) << std::hex << code;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(vfmImgGetPixel(&back2, x, y), vfmImgGetPixel(&back1, x, y)) << std::hex << code;
      vfmImgRelease(nullptr, &back1);
      vfmImgRelease(nullptr, &back2);
    }
    // Only plain is released; the planes of wide belong to store.
    vfmImgRelease(nullptr, &plain);
  }
  vfmImgRelease(nullptr, &bgr);
}

TEST(VfmFormat, PlanarPairChromaIsTheRoundedMeanOfThePixels) {
  // YUV422Planar averages the two pixels' own (clamped) chroma: (a + b + 1) >> 1.
  for (uint32_t seed = 11; seed < 15; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const int w = 64;
    std::vector<uint8_t> bgr(3 * w);
    for (auto& b : bgr) b = static_cast<uint8_t>(rng() & 0xFF);
    // The first pixel is white and the second black: luma 255 and 0, with chroma 128 in both.
    for (int i = 0; i < 6; ++i) bgr[i] = i < 3 ? 255 : 0;  // a saturated pair
    std::vector<uint8_t> y(w), u(w / 2), v(w / 2);
    vfmBGRIMG2YUV422Planar(bgr.data(), 3 * w, y.data(), w, u.data(), w / 2, v.data(), w / 2, w, 1);
    for (int k = 0; k < w / 2; ++k) {
      auto px = [&](int x) {
        const uint8_t* p = bgr.data() + 3 * x;
        return vfmBGR2YUV(static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
      };
      const uint32_t a = px(2 * k), b = px(2 * k + 1);
      EXPECT_EQ(y[2 * k], a >> 16) << k;
      // Adding 1 before the shift rounds halves up. The inputs are chroma bytes already clamped by
      // vfmBGR2YUV, so averaging before the clamp could give another value at the extremes.
      EXPECT_EQ(u[k], (((a >> 8) & 0xFF) + ((b >> 8) & 0xFF) + 1) >> 1) << k;
      EXPECT_EQ(v[k], ((a & 0xFF) + (b & 0xFF) + 1) >> 1) << k;
    }
  }
}

TEST(VfmFormat, FollowsFullRangeYCbCrWithinOne) {
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) {
    const int r = rng() & 0xFF, g = rng() & 0xFF, b = rng() & 0xFF;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double cb = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
    const double cr = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
    const uint32_t ours = vfmBGR2YUV(static_cast<uint32_t>(b << 16 | g << 8 | r));
    ASSERT_LE(std::abs(static_cast<int>(ours >> 16) - static_cast<int>(std::lround(y))), 1);
    ASSERT_LE(std::abs(static_cast<int>((ours >> 8) & 0xFF) - static_cast<int>(std::lround(cb))), 1);
    // Pure red gives Cr = 128 + 127.5 = 255.5, which would round to 256, a value no byte can hold,
    // so the reference is capped at 255 first.
    ASSERT_LE(std::abs(static_cast<int>(ours & 0xFF) - static_cast<int>(std::lround(std::fmin(cr, 255.0)))), 1);
  }
}

TEST(VfmFormat, EveryLayoutRoundTripsThroughBgr) {
  const uint32_t layouts[] = {VFM_IMG_YUV,          VFM_IMG_RGB,          VFM_IMG_YUYV,         VFM_IMG_UYVY,
                              VFM_IMG_Y8U4V4,       VFM_IMG_YYUV,         VFM_IMG_Y1VY0U,       VFM_IMG_YUV422LP,
                              VFM_IMG_YUV422PLANAR, VFM_IMG_YUV444PLANAR, VFM_IMG_YUV420LP,     VFM_IMG_YUV420VU,
                              VFM_IMG_YUV420PLANAR};
  // 16 is a multiple of the eight-pixel Y8U4V4 group and 6 is even, so every layout covers the
  // whole image.
  const int32_t w = 16, h = 6;
  InteriorImg bgr = blockyBgr(w, h, 11);
  for (uint32_t code : layouts) {
    InteriorImg mid = makeImage(code, w, h, 0);
    InteriorImg back = makeImage(VFM_IMG_BGR, w, h, 0);
    ASSERT_EQ(vfmImgFmtTrans(&bgr, &mid), 0) << std::hex << code;
    ASSERT_EQ(vfmImgFmtTrans(&mid, &back), 0) << std::hex << code;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t a = vfmImgGetPixel(&bgr, x, y), b = vfmImgGetPixel(&back, x, y);
        // Compares the three channels one byte at a time. RGB only reorders bytes and must be
        // exact; the YUV layouts round on both legs and may differ by 3.
        for (int shift = 0; shift <= 16; shift += 8)
          ASSERT_LE(std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)),
                    code == VFM_IMG_RGB ? 0 : 3)
              << std::hex << code << " at " << std::dec << x << "," << y;
      }
    }
    // The interior pixel equals the single-pixel conversion of its block colour.
    if (code != VFM_IMG_RGB) {
      // Pixel (5, 3) lies in the block x 4-5, y 2-3 of one colour, so sharing chroma among its
      // pixels changes nothing.
      EXPECT_EQ(vfmImgGetPixel(&mid, 5, 3), vfmBGR2YUV(vfmImgGetPixel(&bgr, 5, 3))) << std::hex << code;
    }
    vfmImgRelease(nullptr, &mid);
    vfmImgRelease(nullptr, &back);
  }
  vfmImgRelease(nullptr, &bgr);
}

TEST(VfmFormat, DecodersMatchAPixelByPixelConversion) {
  const uint32_t layouts[] = {VFM_IMG_YUYV, VFM_IMG_UYVY, VFM_IMG_YYUV, VFM_IMG_Y1VY0U, VFM_IMG_Y8U4V4,
                              VFM_IMG_YUV420LP, VFM_IMG_YUV420VU, VFM_IMG_YUV420PLANAR, VFM_IMG_YUV422LP,
                              VFM_IMG_YUV422PLANAR, VFM_IMG_YUV444PLANAR, VFM_IMG_YUV};
  std::mt19937 rng(5);
  for (uint32_t code : layouts) {
    InteriorImg src = makeImage(code, 16, 4, 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) vfmImgSetPixel(&src, x, y, rng() & 0xFFFFFF);
    // In subsampled layouts neighbouring writes share chroma, so the expected value is read back
    // from src after all pixels are set, not taken from the random numbers.
    InteriorImg out = makeImage(VFM_IMG_BGR, 16, 4, 0);
    ASSERT_EQ(vfmImgFmtTrans(&src, &out), 0);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 16; ++x) {
        const uint32_t rgb = vfmYUV2RGB(vfmImgGetPixel(&src, x, y));
        // Swaps the outer bytes to match BGR pixels: 0x0000E1 becomes 0xE10000.
        const uint32_t bgr = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16;
        ASSERT_EQ(vfmImgGetPixel(&out, x, y), bgr) << std::hex << code << std::dec << " " << x << "," << y;
      }
    }
    vfmImgRelease(nullptr, &src);
    vfmImgRelease(nullptr, &out);
  }
}

TEST(VfmFormat, ExtentRulesLeaveTheRestUnwritten) {
  // 3 x 3 to YUV420LP: the top-left 2 x 2 only.
  InteriorImg bgr = makeImage(VFM_IMG_BGR, 3, 3, 0x40);
  // 0xEE marks bytes that the conversion must leave alone.
  InteriorImg lp = makeImage(VFM_IMG_YUV420LP, 3, 3, 0xEE);
  ASSERT_EQ(vfmImgFmtTrans(&bgr, &lp), 0);
  const uint8_t y40 = static_cast<uint8_t>(vfmBGR2YUV(0x404040) >> 16);
  // x runs one past the width of 3, so the byte after each row is checked as well.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(lp.ppu8Plane[0][y * lp.pi32Pitch[0] + x], (x < 2 && y < 2) ? y40 : 0xEE);
  // The single 2 x 2 block stores one neutral chroma pair; byte 2 would start the next pair and
  // keeps its mark.
  EXPECT_EQ(lp.ppu8Plane[1][0], 0x80);
  EXPECT_EQ(lp.ppu8Plane[1][1], 0x80);
  EXPECT_EQ(lp.ppu8Plane[1][2], 0xEE);
  vfmImgRelease(nullptr, &bgr);
  vfmImgRelease(nullptr, &lp);

  // 5 x 1 to YUV420Planar: nothing.
  bgr = makeImage(VFM_IMG_BGR, 5, 1, 0x40);
  InteriorImg planar = makeImage(VFM_IMG_YUV420PLANAR, 5, 1, 0xEE);
  planar.ppu8Plane[1][0] = 0xEE;  // a one-row image clears no chroma row
  ASSERT_EQ(vfmImgFmtTrans(&bgr, &planar), 0);
  EXPECT_EQ(planar.ppu8Plane[0][0], 0xEE);
  EXPECT_EQ(planar.ppu8Plane[1][0], 0xEE);
  vfmImgRelease(nullptr, &bgr);
  vfmImgRelease(nullptr, &planar);

  // 8 x 1 fills one Y8U4V4 group; 7 x 1 writes nothing.
  for (int32_t w : {8, 7}) {
    bgr = makeImage(VFM_IMG_BGR, w, 1, 0x40);
    InteriorImg g = makeImage(VFM_IMG_Y8U4V4, 8, 1, 0xEE);
    // The buffer is allocated for 8 pixels and only the stated width is reduced, so all 16 bytes
    // can be read in both cases.
    g.i32Width = w;
    ASSERT_EQ(vfmImgFmtTrans(&bgr, &g), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g.ppu8Plane[0][i], w == 8 ? (i < 8 ? y40 : 0x80) : 0xEE) << w << " " << i;
    vfmImgRelease(nullptr, &bgr);
    vfmImgRelease(nullptr, &g);
  }
}

TEST(VfmFormat, DispatcherRefusesPairsAndMissingPlanes) {
  InteriorImg bgr = makeImage(VFM_IMG_BGR, 4, 4, 0x33);
  InteriorImg bgr2 = makeImage(VFM_IMG_BGR, 4, 4, 0x00);
  EXPECT_EQ(vfmImgFmtTrans(&bgr, &bgr2), 0);
  EXPECT_EQ(bgr2.ppu8Plane[0][5], 0x33);
  InteriorImg gray = makeImage(VFM_IMG_GRAY, 4, 4, 0x10);
  EXPECT_EQ(vfmImgFmtTrans(&gray, &bgr), -101);
  EXPECT_EQ(vfmImgFmtTrans(&bgr, &gray), 0);
  EXPECT_EQ(gray.ppu8Plane[0][0], static_cast<uint8_t>(vfmBGR2YUV(0x333333) >> 16));
  InteriorImg yuyv = makeImage(VFM_IMG_YUYV, 4, 4, 0x10);
  InteriorImg uyvy = makeImage(VFM_IMG_UYVY, 4, 4, 0x10);
  // Neither side is BGR, and the dispatcher does not go through an intermediate image.
  EXPECT_EQ(vfmImgFmtTrans(&yuyv, &uyvy), -101);
  InteriorImg rgb16 = makeImage(VFM_IMG_RGB16, 4, 4, 0x10);
  EXPECT_EQ(vfmImgFmtTrans(&bgr, &rgb16), -101);
  EXPECT_EQ(vfmImgFmtTrans(&rgb16, &bgr), -101);
  EXPECT_EQ(vfmImgFmtTrans(&bgr, &bgr2), 0);

  InteriorImg planar = makeImage(VFM_IMG_YUV420PLANAR, 4, 4, 0x10);
  // Shares its planes with planar, so a stray write through noV would show up in planar, which is
  // how the check after the refused conversion works.
  InteriorImg noV = planar;
  noV.ppu8Plane[2] = nullptr;
  // The earlier copy left 0x33 here; a fresh fill makes any write by the refused call visible.
  vfmImgSet(&bgr2, 0x77);
  EXPECT_EQ(vfmImgFmtTrans(&noV, &bgr2), -1);
  EXPECT_EQ(bgr2.ppu8Plane[0][0], 0x77);
  // A destination without its chroma plane is refused before anything is written.
  EXPECT_EQ(vfmImgFmtTrans(&bgr, &noV), -1);
  EXPECT_EQ(planar.ppu8Plane[0][0], 0x10);
  InteriorImg noDst = bgr2;
  noDst.ppu8Plane[0] = nullptr;
  EXPECT_EQ(vfmImgFmtTrans(&planar, &noDst), -1);
  // noV and noDst are left out because their planes belong to planar and bgr2 and would be
  // released twice.
  for (InteriorImg* img : {&bgr, &bgr2, &gray, &yuyv, &uyvy, &rgb16, &planar}) vfmImgRelease(nullptr, img);
}

TEST(VfmFormat, PublicCodesMapToInteriorCodes) {
  // Each row is a public code and its interior code; the last three are unknown and stay as they
  // are. In 0x51200013 the top three bits give chroma class 2 (4:2:0), the planar bit is set and
  // the low digit gives 3 planes.
  const uint32_t table[][2] = {
      {0x11, 0x10100011},  {0x12, 0x10100012},  {0x13, 0x10100013},  {0x14, 0x10100014},  {0x23, 0x21200013},
      {0x33, 0x700013},    {0x34, 0x70700014},  {0x123, 0x25200013}, {0x133, 0x600013},   {0x223, 0x51200013},
      {0x233, 0x1600013},  {0x323, 0x52200013}, {0x423, 0x50200013}, {0x523, 0x30200013}, {0x623, 0x24200013},
      {0x723, 0x22200013}, {0x823, 0x200013},   {0x923, 0x23200013}, {0xa23, 0x36200013}, {0xb23, 0x10200013},
      {0x502, 0x502},      {0x0, 0x0},          {0x501, 0x501},
  };
  uint8_t a = 0, b = 0;
  for (const auto& row : table) {
    // The null third plane and the odd fourth pitch of 7 show that all entries are copied as
    // given, whether or not the format uses them.
    const VSVL_OFFSCREEN in{row[0], 640, 480, {&a, &b, nullptr, &a}, {640, 320, 0, 7}};
    VSVL_OFFSCREEN out{};
    EXPECT_EQ(VFM_TransToInteriorImgFmt(&out, &in), &out);
    EXPECT_EQ(out.u32PixelFormat, row[1]) << std::hex << row[0];
    EXPECT_EQ(out.i32Width, 640);
    EXPECT_EQ(out.i32Height, 480);
    EXPECT_EQ(out.ppu8Plane[3], &a);
    EXPECT_EQ(out.pi32Pitch[1], 320);
    EXPECT_EQ(out.pi32Pitch[3], 7);
  }
}

}  // namespace
