// Blur, resize, polygon and light-table helpers: their edge cases, the vector rows
// against the scalar ones, and independent references (OpenCV's bilinear resize,
// scipy's box mean, skimage's polygon raster).
#include "jvn_imgtools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "guarded_plane.h"
#include "jvn_records.h"
#include "jvn_simd.h"

#ifdef JVN_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Checks the image helpers by recomputing their results in plain loops, by comparing vector with
// scalar output, and by asking outside libraries. Most inputs are pseudo-random bytes from a fixed
// seed, so a failing pixel shows up again on the next run. Script references hand their results
// back through raw files, which are read after the script has reported success. Several refusal
// checks keep a copy of the buffer and compare it afterwards, because a refused call must leave it
// untouched.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::string OutPath(const std::string& name) { return std::string(JVN_OUTPUT_DIR) + "/" + name; }

// The arguments reach the shell as one string, and only a zero exit status counts as success.
bool RunReference(const std::string& args) {
  const std::string cmd = std::string(JVN_PYTHON3) + " " + JVN_REFERENCE_SCRIPT + " " + args;
  return std::system(cmd.c_str()) == 0;
}

// The vector starts zeroed and a missing or short file leaves zeros in it, so callers assert the
// script's success before reading.
template <typename T>
std::vector<T> ReadRaw(const std::string& path, size_t n) {
  std::vector<T> v(n);
  std::ifstream f(path, std::ios::binary);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(T)));
  return v;
}

}  // namespace

// Covers the copy for small sizes and both sides of the width limit, which is width > 2 * r with r
// half the size rounded down.
TEST(JvnImgTools, GaussianBlurSizesAndWidths) {
  std::vector<uint8_t> src = Noise(6 * 8, 1), dst(6 * 8, 0);
  // Size 1 means no blur: the call copies the rows and reports success.
  EXPECT_EQ(vdlGaussianBlurA(nullptr, src.data(), 6, 8, 6, 0, dst.data(), 1), 1u);
  EXPECT_EQ(dst, src);
  const std::vector<uint8_t> before = src;
  // Size 6 gives r = 3, and a width of 6 is not above 6, so the call is refused before the first
  // pass.
  EXPECT_EQ(vdlGaussianBlurA(nullptr, src.data(), 6, 8, 6, 0, src.data(), 6), 0u);
  EXPECT_EQ(src, before);
  std::vector<uint8_t> five = Noise(5 * 8, 2);
  const std::vector<uint8_t> fiveBefore = five;
  // Size 5 gives r = 2, and 5 > 4 is just wide enough.
  EXPECT_EQ(vdlGaussianBlurA(nullptr, five.data(), 5, 8, 5, 0, five.data(), 5), 1u);
  EXPECT_NE(five, fiveBefore);
  EXPECT_EQ(vdlGaussianBlurA(nullptr, nullptr, 5, 8, 5, 0, five.data(), 5), 0u);
}

TEST(JvnImgTools, BoxBlurRefusesOneSidedWindows) {
  std::vector<uint8_t> img = Noise(20 * 20, 3);
  const std::vector<uint8_t> before = img;
  // The last four arguments are left, top, right, bottom. The first call has no horizontal reach,
  // the second no vertical reach, the third a negative one.
  EXPECT_EQ(vdlBoxBlurA(nullptr, img.data(), 20, 20, 20, 0, img.data(), 0, 2, 0, 2), 0u);
  EXPECT_EQ(vdlBoxBlurA(nullptr, img.data(), 20, 20, 20, 0, img.data(), 2, 0, 2, 0), 0u);
  EXPECT_EQ(vdlBoxBlurA(nullptr, img.data(), 20, 20, 20, 0, img.data(), -1, 2, 2, 2), 0u);
  // Five packed pixels span three whole pairs: rows of 10 bytes are too short.
  EXPECT_EQ(vdlBoxBlurA(nullptr, img.data(), 5, 4, 10, VSVL_PAF_YUYV, img.data(), 1, 1, 1, 1), 0u);
  // The calls were in place, so a blur that started before refusing would show here.
  EXPECT_EQ(img, before);
}

TEST(JvnImgTools, BoxBlurWindowsAndUniformImages) {
  // Left 2, right 0, top 0, bottom 1: the pixel, the two to its left, in its row and
  // the row below, truncated.
  std::vector<uint8_t> src = Noise(16 * 10, 4), dst(16 * 10);
  // A lopsided window shows up swapped sides, which a symmetric one would hide.
  ASSERT_EQ(vdlBoxBlurA(nullptr, src.data(), 16, 10, 16, 0, dst.data(), 2, 0, 0, 1), 1u);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      int32_t sum = 0, n = 0;
      // The loop bounds clip the window, so n runs from 1 pixel at x = 0, y = 9 up to 6 in the
      // interior.
      for (int32_t yy = y; yy <= std::min(y + 1, 9); ++yy) {
        for (int32_t xx = std::max(x - 2, 0); xx <= x; ++xx) sum += src[yy * 16 + xx], ++n;
      }
      // Follows the code's two truncations, first the reciprocal and then the shift. Dividing sum
      // by n directly could come out one higher.
      const int32_t expect = static_cast<int32_t>((uint64_t(sum) * (0x800000u / n)) >> 23);
      ASSERT_EQ(dst[y * 16 + x], expect) << x << "," << y;
    }
  }
  // A uniform image stays uniform but for the reciprocal's truncation (one step).
  for (uint32_t fmt : {0u, uint32_t(JVN_FMT_BGR24), uint32_t(VSVL_PAF_YUYV)}) {
    // One buffer of 180 bytes by 30 rows serves the three formats; 40 pixels fill 40, 120 or 80
    // bytes of each row.
    std::vector<uint8_t> flat(60 * 3 * 30, 200);
    ASSERT_EQ(vdlBoxBlurA(nullptr, flat.data(), 40, 30, 180, fmt, flat.data(), 3, 4, 5, 2), 1u);
    for (int32_t y = 0; y < 30; ++y) {
      for (int32_t b = 0; b < (fmt == 0 ? 40 : fmt == JVN_FMT_BGR24 ? 120 : 80); ++b) {
        ASSERT_GE(flat[y * 180 + b], 199);
        ASSERT_LE(flat[y * 180 + b], 200);
      }
    }
  }
}

// The box blur against its rule worked out here, per format: each channel's window of
// clipped columns and rows, its sum times floor(2^23 / pixels) >> 23; packed pairs
// average their two pixels' chroma results. Narrow images with windows wider than
// they are, copies and in place.
TEST(JvnImgTools, BoxBlurFollowsTheClippedWindowRuleInEveryFormat) {
  // The fields after fmt follow the argument order of vdlBoxBlurA. In the first case the window of
  // 3 + 1 + 4 = 8 columns is wider than the 7-pixel image, so no column sees a full window. The
  // packed case of width 5 ends in half a pair and needs a pitch of 12.
  struct Case {
    uint32_t fmt;
    int32_t w, h, pitch, left, top, right, bottom;
  } cases[] = {
      {0, 7, 5, 9, 3, 1, 4, 2},
      {0, 4, 6, 4, 1, 3, 1, 2},
      {0, 7, 5, 9, 0, 1, 4, 2},  // nothing to the left
      {uint32_t(JVN_FMT_BGR24), 6, 4, 20, 2, 2, 1, 0},  // nothing below
      {uint32_t(JVN_FMT_BGR24), 6, 4, 20, 1, 2, 2, 1},
      {uint32_t(VSVL_PAF_YUYV), 6, 5, 12, 2, 1, 1, 3},
      {uint32_t(VSVL_PAF_YUYV), 5, 4, 12, 1, 1, 1, 1},
      {uint32_t(VSVL_PAF_Y1VY0U), 8, 3, 16, 4, 0, 3, 1},
  };
  for (const Case& c : cases) {
    const int32_t ch = c.fmt == 0 ? 1 : 3;
    const bool packed = c.fmt == uint32_t(VSVL_PAF_YUYV) || c.fmt == uint32_t(VSVL_PAF_Y1VY0U);
    const std::vector<uint8_t> src = Noise(static_cast<size_t>(c.pitch) * c.h, c.w + 31 * c.h);
    // Reads a channel straight from the untouched source, so the expected values do not depend on
    // the blur's own row code.
    auto value = [&](int32_t x, int32_t y, int32_t k) -> int64_t {
      const uint8_t* row = src.data() + y * c.pitch;
      if (c.fmt == 0) return row[x];
      if (!packed) return row[3 * x + k];
      return k == 0 ? row[2 * x] : row[(x & ~1) * 2 + (k == 1 ? 1 : 3)];
    };
    // Sums the clipped window pixel by pixel, with none of the prefix sums or sliding rows used by
    // the blur.
    auto result = [&](int32_t x, int32_t y, int32_t k) {
      const int32_t xl = std::max(x - c.left, 0), xr = std::min(x + c.right, c.w - 1);
      const int32_t yl = std::max(y - c.top, 0), yr = std::min(y + c.bottom, c.h - 1);
      int64_t sum = 0;
      for (int32_t yy = yl; yy <= yr; ++yy)
        for (int32_t xx = xl; xx <= xr; ++xx) sum += value(xx, yy, k);
      const int64_t n = static_cast<int64_t>(xr - xl + 1) * (yr - yl + 1);
      return static_cast<int32_t>((sum * (0x800000 / n)) >> 23);
    };
    // Starts as a copy of the source because the blur leaves some bytes alone: for packed width 5
    // it writes luma up to byte 8 and chroma at 9 and 11, but not byte 10.
    std::vector<uint8_t> want(src);
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) {
        uint8_t* row = want.data() + y * c.pitch;
        if (c.fmt == 0) {
          row[x] = static_cast<uint8_t>(result(x, y, 0));
        } else if (!packed) {
          for (int32_t k = 0; k < ch; ++k) row[3 * x + k] = static_cast<uint8_t>(result(x, y, k));
        } else {
          row[2 * x] = static_cast<uint8_t>(result(x, y, 0));
          if ((x & 1) == 0) {
            // In an odd width the last pixel is averaged with itself.
            const int32_t x1 = std::min(x + 1, c.w - 1);
            row[2 * x + 1] = static_cast<uint8_t>((result(x, y, 1) + result(x1, y, 1)) >> 1);
            row[2 * x + 3] = static_cast<uint8_t>((result(x, y, 2) + result(x1, y, 2)) >> 1);
          }
        }
      }
    for (bool inPlace : {false, true}) {
      // Both buffers start as the source. The separate output then agrees with the expected row on
      // bytes the blur does not write, so whole pairs can be compared.
      std::vector<uint8_t> buf(src), out(src);
      uint8_t* dst = inPlace ? buf.data() : out.data();
      ASSERT_EQ(vdlBoxBlurA(nullptr, buf.data(), c.w, c.h, c.pitch, c.fmt, dst, c.left, c.top, c.right, c.bottom), 1u);
      const std::vector<uint8_t>& got = inPlace ? buf : out;
      for (int32_t y = 0; y < c.h; ++y)
        for (int32_t b = 0; b < (c.fmt == 0 ? c.w : packed ? 2 * c.w + (c.w & 1) * 2 : 3 * c.w); ++b)
          ASSERT_EQ(want[y * c.pitch + b], got[y * c.pitch + b])
              << std::hex << c.fmt << std::dec << " " << c.w << "x" << c.h << (inPlace ? " in place" : " copy")
              << " byte " << b << " row " << y;
    }
  }
}

// In place, source rows are overwritten while the window still needs them. With top = 3 and 50
// rows the blur keeps 4 saved rows and reuses the slots many times, so a wrong slot or order would
// make the two results differ.
TEST(JvnImgTools, BoxBlurInPlaceEqualsACopy) {
  for (uint32_t fmt : {0u, uint32_t(JVN_FMT_BGR24), uint32_t(VSVL_PAF_YUYV)}) {
    std::vector<uint8_t> src = Noise(120 * 50, 5), copy(120 * 50), inPlace = src;
    ASSERT_EQ(vdlBoxBlurA(nullptr, src.data(), 40, 50, 120, fmt, copy.data(), 4, 3, 2, 6), 1u);
    ASSERT_EQ(vdlBoxBlurA(nullptr, inPlace.data(), 40, 50, 120, fmt, inPlace.data(), 4, 3, 2, 6), 1u);
    // Bytes past the pixels are skipped: the copy has zeros there and the in-place buffer still
    // has noise.
    const int32_t rowBytes = fmt == 0 ? 40 : fmt == JVN_FMT_BGR24 ? 120 : 80;
    for (int32_t y = 0; y < 50; ++y) {
      for (int32_t b = 0; b < rowBytes; ++b) ASSERT_EQ(inPlace[y * 120 + b], copy[y * 120 + b]) << fmt;
    }
  }
}

// The widths reach different parts of the row code. With a reach of 7 the middle runs from column
// 8 to width - 7. Width 17 leaves 2 columns, too few for a vector step. Width 64 leaves 49, which
// is three steps and one scalar pixel, and width 333 leaves 318, which is nineteen steps and 14
// pixels.
TEST(JvnImgTools, VectorRowsGiveTheScalarBytes) {
  for (int32_t w : {17, 64, 333}) {
    const std::vector<uint8_t> src = Noise(size_t(w) * 40, 6);
    std::vector<uint8_t> vec(src.size()), scalar(src.size());
    JvnSetSimdMode(JvnSimdMode::kOn);
    ASSERT_EQ(vdlBoxBlurA(nullptr, src.data(), w, 40, w, 0, vec.data(), 7, 7, 7, 7), 1u);
    JvnSetSimdMode(JvnSimdMode::kOff);
    ASSERT_EQ(vdlBoxBlurA(nullptr, src.data(), w, 40, w, 0, scalar.data(), 7, 7, 7, 7), 1u);
    // The mode outlives the call, so it is put back for the tests that follow.
    JvnSetSimdMode(JvnSimdMode::kAuto);
    EXPECT_EQ(vec, scalar) << w;
  }
}

// Compares with an exact mean computed elsewhere, so a mistake shared by the code and this file's
// own loops would still show.
TEST(JvnImgTools, BoxBlurInteriorMatchesScipyUniformFilter) {
  const int32_t w = 97, h = 61, r = 4;
  const std::vector<uint8_t> src = Noise(size_t(w) * h, 7);
  std::vector<uint8_t> dst(src.size());
  ASSERT_EQ(vdlBoxBlurA(nullptr, src.data(), w, h, w, 0, dst.data(), r, r, r, r), 1u);
  const std::string in = OutPath("jvn_box_in.raw"), out = OutPath("jvn_box_ref.raw");
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the script opens it.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(src.data()), std::streamsize(src.size()));
  ASSERT_TRUE(RunReference("uniform " + in + " " + out + " " + std::to_string(w) + " " + std::to_string(h) + " " +
                           std::to_string(2 * r + 1)));
  const std::vector<float> ref = ReadRaw<float>(out, src.size());
  // Ours truncates the mean; the reference keeps it exact.
  double worst = 0;
  // Only pixels whose 9 x 9 window lies inside the image are compared, so the reference's
  // treatment of borders does not matter.
  for (int32_t y = r; y < h - r; ++y) {
    for (int32_t x = r; x < w - r; ++x) {
      const double d = ref[y * w + x] - dst[y * w + x];
      worst = std::max(worst, std::fabs(d));
      // The shift drops less than one step. The rounded-down reciprocal of 81 takes off at most
      // about 0.00015 more, so an exact whole mean can come out one lower; the 0.001 margin covers
      // that and float rounding.
      ASSERT_GE(d, -1e-3);
      ASSERT_LT(d, 1.0 + 1e-3);
    }
  }
  RecordProperty("worst_interior_difference", std::to_string(worst));
}

// Pins down which borders belong to the shape. The fill leaves out the row of the smallest y and
// the column of the largest x, so a square from 0 to 4 covers rows 1 to 4 and columns 0 to 3.
TEST(JvnImgTools, PolygonFillOfASquareAndItsThreshold) {
  const Point square[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  std::vector<uint8_t> mask(5 * 5, 0);
  int32_t edges[4];
  const Rect box{0, 0, 5, 5};
  // With value and threshold both 255, any byte below 255 inside the shape is painted.
  EXPECT_EQ(vsfPolyFill(mask.data(), 5, &box, square, 4, edges, 255, 255), 0);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(mask[y * 5 + x], (y >= 1 && x <= 3) ? 255 : 0) << x << "," << y;
  }
  // Bytes at or above the threshold stay.
  std::vector<uint8_t> m2(25, 0);
  m2[2 * 5 + 2] = 200;
  // The byte of 200 is not below the threshold of 150 and survives, while its neighbour of 0
  // becomes 100.
  vsfPolyFill(m2.data(), 5, &box, square, 4, edges, 100, 150);
  EXPECT_EQ(m2[2 * 5 + 2], 200);
  EXPECT_EQ(m2[2 * 5 + 1], 100);
  Rect bb;
  vsfPolyBBox(square, 4, &bb);
  EXPECT_EQ(bb.right, 4);
  EXPECT_EQ(bb.bottom, 4);
  // A count of 0 still reads the first vertex passed, here (4, 0), and returns it as the box.
  vsfPolyBBox(square + 1, 0, &bb);
  EXPECT_EQ(bb.left, 4);
  EXPECT_EQ(bb.top, 0);
}

// The polygon has concave corners, so some rows cross more than two edges and test the sorting and
// pairing of crossings.
TEST(JvnImgTools, PolygonInteriorMatchesSkimage) {
  const int32_t w = 80, h = 60;
  const Point poly[7] = {{5, 4}, {70, 10}, {60, 30}, {75, 55}, {30, 40}, {8, 57}, {20, 25}};
  std::vector<uint8_t> mask(size_t(w) * h, 0);
  // One slot per vertex is enough, since an edge crosses a row at most once.
  int32_t edges[7];
  const Rect box{0, 0, w, h};
  // Painting 1 over zeros lets the mask be compared directly with the true or false of n == 9.
  vsfPolyFill(mask.data(), w, &box, poly, 7, edges, 1, 1);
  std::string args = "polygon " + OutPath("jvn_poly_ref.raw") + " " + std::to_string(w) + " " + std::to_string(h);
  for (const Point& p : poly) args += " " + std::to_string(p.x) + " " + std::to_string(p.y);
  ASSERT_TRUE(RunReference(args));
  const std::vector<uint8_t> ref = ReadRaw<uint8_t>(OutPath("jvn_poly_ref.raw"), mask.size());
  // Inside: every pixel whose 3 x 3 neighbourhood the reference fills is ours too,
  // and every pixel it leaves empty with an empty neighbourhood stays empty.
  int32_t interior = 0, mismatched = 0;
  // The outermost pixels are skipped because their 3 x 3 neighbourhood would leave the image.
  for (int32_t y = 1; y < h - 1; ++y) {
    for (int32_t x = 1; x < w - 1; ++x) {
      int32_t n = 0;
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) n += ref[(y + dy) * w + x + dx];
      }
      // Pixels with a mixed neighbourhood lie on the outline, where two rasterizers may round
      // differently, so they are not judged.
      if (n == 0 || n == 9) {
        ++interior;
        mismatched += mask[y * w + x] != (n == 9);
      }
    }
  }
  // Keeps the test from passing on nearly nothing: 78 * 58 = 4524 pixels are visited, and more
  // than 3000 must be clear of the outline.
  EXPECT_GT(interior, 3000);
  EXPECT_EQ(mismatched, 0);
}

TEST(JvnImgTools, LightTableShiftsAndClamps) {
  uint8_t t[256];
  // Contrast 0 is a gain of 1, so the table only shifts: 235 reaches 255 exactly and 240 would
  // give 260.
  CalcLightTable(20, 0, t);
  EXPECT_EQ(t[0], 20);
  EXPECT_EQ(t[100], 120);
  EXPECT_EQ(t[235], 255);
  EXPECT_EQ(t[240], 255);
  // Contrast 100 doubles the distance from 128. Input 128 moves by the level alone, to 98, and
  // input 0 would give 98 - 256 = -158.
  CalcLightTable(-30, 100, t);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[128], 98);
}

TEST(JvnImgTools, ResizersRefuseOtherLayoutsAndFollowTheirChannels) {
  std::vector<uint8_t> src = Noise(64 * 2 * 32, 8), out(40 * 3 * 20);
  VSVL_OFFSCREEN img{};
  img.u32PixelFormat = 0x801;
  img.i32Width = 64, img.i32Height = 32;
  img.ppu8Plane[0] = src.data();
  img.pi32Pitch[0] = 128;
  // The picture is valid apart from its format, so the 3 comes from the layout check and not from
  // the size checks.
  EXPECT_EQ(jvnImageResize_BL(nullptr, &img, out.data(), 40, 20, 120), 3);
  img.u32PixelFormat = JVN_FMT_BGR24;
  // Three-byte sources have no luma byte to copy out, so the luma resizer refuses a format the
  // other two accept.
  EXPECT_EQ(ImageResize_BL_Y(nullptr, &img, out.data(), 40, 20, 40), 3);
  // A flat packed frame stays flat in luma and gives its colour through BGR.
  for (size_t i = 0; i < src.size(); i += 4) src[i] = 100, src[i + 1] = 128, src[i + 2] = 100, src[i + 3] = 128;
  img.u32PixelFormat = VSVL_PAF_YUYV;
  ASSERT_EQ(ImageResize_BL_Y(nullptr, &img, out.data(), 40, 20, 40), 0);
  for (int32_t i = 0; i < 40 * 20; ++i) ASSERT_EQ(out[i], 100);
  ASSERT_EQ(ImageResize_BL_ToBGR24(nullptr, &img, out.data(), 40, 20, 120), 0);
  // Chroma of 128 becomes an offset of 0, so the three output bytes all equal the luma.
  for (uint8_t b : out) ASSERT_EQ(b, 100);
  ASSERT_EQ(jvnImageResize_BL(nullptr, &img, out.data(), 40, 20, 80), 0);
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 80; ++x) ASSERT_EQ(out[y * 80 + x], (x & 1) ? 128 : 100);
  }
  // V = 226 - 128 = 98: R = 100 + (22987 x 98 + 8192) >> 14 = 100 + 137 (137.995),
  // G = (100 x 16384 - 11698 x 98 + 8192) >> 14 = 30, B = 100.
  for (size_t i = 0; i < src.size(); i += 4) src[i + 3] = 226;
  ASSERT_EQ(ImageResize_BL_ToBGR24(nullptr, &img, out.data(), 40, 20, 120), 0);
  for (int32_t i = 0; i < 40 * 20; ++i) {
    ASSERT_EQ(out[3 * i], 100) << i;
    ASSERT_EQ(out[3 * i + 1], 30) << i;
    ASSERT_EQ(out[3 * i + 2], 237) << i;
  }
  // Y 200, U 240 (112), V 226: G = (200 x 16384 - 5636 x 112 - 11698 x 98 + 8192) >> 14
  // = 92 (28 over), B and R saturate.
  for (size_t i = 0; i < src.size(); i += 4) src[i] = src[i + 2] = 200, src[i + 1] = 240;
  ASSERT_EQ(ImageResize_BL_ToBGR24(nullptr, &img, out.data(), 40, 20, 120), 0);
  for (int32_t i = 0; i < 40 * 20; ++i) {
    ASSERT_EQ(out[3 * i], 255) << i;
    ASSERT_EQ(out[3 * i + 1], 92) << i;
    ASSERT_EQ(out[3 * i + 2], 255) << i;
  }
}

// The resizers against their rule worked out here: source position (d + 0.5) x scale
// - 0.5 in single precision with a Q7 weight (none below 0 or at the last index), the
// horizontal pass v x 128 + w (next - v), the vertical (a x 128 + wy (b - a) + 8192)
// >> 14; packed chroma is the rounded mean of the pair's two source pixels in the two
// source rows. The source plane ends where readable memory ends.
TEST(JvnImgTools, ResizersFollowTheBilinearRuleInEveryLayout) {
  // Source index and weight of each destination position along one axis, worked out apart from the
  // code's own tables.
  struct Axis {
    std::vector<int32_t> i, w;
  };
  auto axis = [](int32_t src, int32_t dst) {
    Axis a;
    const float scale = static_cast<float>(src) / static_cast<float>(dst);
    for (int32_t d = 0; d < dst; ++d) {
      const float s = (static_cast<float>(d) + 0.5f) * scale - 0.5f;
      int32_t i = 0, w = 0;
      // Single precision is kept on purpose of equality: doubles could round a weight differently
      // and move a result by one.
      if (s >= 0) i = static_cast<int32_t>(s), w = static_cast<int32_t>((s - static_cast<float>(i)) * 128 + 0.5f);
      if (i == src - 1) w = 0;
      a.i.push_back(i), a.w.push_back(w);
    }
    return a;
  };
  auto clamp = [](int32_t v) { return static_cast<uint8_t>(std::min(std::max(v, 0), 255)); };
  // Source size, then destination size. The list mixes shrinking and enlarging, odd packed widths
  // that end in half a pair, and single-pixel outputs where the second column of the pair falls
  // back to the first.
  struct Case {
    uint32_t fmt;
    int32_t sw, sh, dw, dh;
  } cases[] = {
      {VSVL_PAF_YUYV, 10, 7, 7, 5},     {VSVL_PAF_YUYV, 10, 7, 15, 11},   {VSVL_PAF_Y1VY0U, 10, 7, 7, 5},
      {VSVL_PAF_Y1VY0U, 8, 6, 13, 9},   {VSVL_PAF_YUYV, 10, 7, 1, 1},     {VSVL_PAF_YUYV, 10, 7, 6, 1},
      {VSVL_PAF_Y1VY0U, 10, 7, 1, 4},   {JVN_FMT_BGR24, 9, 7, 6, 5},      {JVN_FMT_RGB24, 5, 4, 11, 9},
      {JVN_FMT_BGR24, 9, 7, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fmt << std::dec << " " << c.sw << "x" << c.sh << " to " << c.dw
                                    << "x" << c.dh);
    const bool packed = c.fmt == VSVL_PAF_YUYV || c.fmt == VSVL_PAF_Y1VY0U;
    const int32_t bpp = packed ? 2 : 3, pitch = c.sw * bpp;
    // The plane is exactly as long as the picture, so a read of a neighbour past the last column
    // of the last row would leave it.
    facelib_test::GuardedPlane plane(static_cast<size_t>(pitch) * c.sh);
    const std::vector<uint8_t> noise = Noise(plane.size(), c.sw * 7 + c.dw);
    std::copy(noise.begin(), noise.end(), plane.data());
    const uint8_t* src = plane.data();
    VSVL_OFFSCREEN img{};
    img.u32PixelFormat = c.fmt;
    img.i32Width = c.sw, img.i32Height = c.sh;
    img.ppu8Plane[0] = plane.data();
    img.pi32Pitch[0] = pitch;
    const Axis ax = axis(c.sw, c.dw), ay = axis(c.sh, c.dh);
    // In the second packed order the first pixel's luma is byte 2 and the second's is byte 0:
    // pixels 0, 1, 2, 3 sit at bytes 2, 0, 6, 4.
    auto lumaAt = [&](int32_t x) {
      if (c.fmt == VSVL_PAF_Y1VY0U) return (x & 1) ? 2 * x - 2 : 2 * x + 2;  // Y1 V Y0 U
      return 2 * x;
    };
    auto sample = [&](int32_t y, int32_t x, int32_t k) {
      const uint8_t* row = src + y * pitch;
      return static_cast<int32_t>(packed ? row[lumaAt(x)] : row[3 * x + k]);
    };
    // Evaluates a single output value from its four source samples. The code instead keeps
    // interpolated rows between output rows, so a stale or wrongly swapped row would show as a
    // difference.
    auto bilinear = [&](int32_t x, int32_t d, int32_t k) {
      auto h = [&](int32_t y) {
        const int32_t i = ax.i[x], n = std::min(i + 1, c.sw - 1), v = sample(y, i, k);
        return v * 128 + ax.w[x] * (sample(y, n, k) - v);
      };
      const int32_t a = h(ay.i[d]), b = h(std::min(ay.i[d] + 1, c.sh - 1));
      return (a * 128 + ay.w[d] * (b - a) + 8192) >> 14;
    };
    // x must be the even pixel of its pair. Its partner is clamped to the last column, and both
    // are mapped to source pairs by clearing the low bit.
    auto chroma = [&](int32_t x, int32_t d, int32_t byte) {
      const int32_t x0 = ax.i[x] & ~1, x1 = ax.i[std::min(x + 1, c.dw - 1)] & ~1;
      const uint8_t* r0 = src + ay.i[d] * pitch;
      const uint8_t* r1 = src + std::min(ay.i[d] + 1, c.sh - 1) * pitch;
      return (r0[2 * x0 + byte] + r0[2 * x1 + byte] + r1[2 * x0 + byte] + r1[2 * x1 + byte] + 2) >> 2;
    };
    // Same layout.
    const int32_t samePitch = packed ? 2 * c.dw + 2 : 3 * c.dw;
    // Both buffers start filled with 0xEE and are compared whole. A write into the spare bytes at
    // the end of a row, or into the unused luma slot of an odd last pair, is therefore caught.
    std::vector<uint8_t> same(static_cast<size_t>(samePitch) * c.dh, 0xEE), want(same);
    for (int32_t d = 0; d < c.dh; ++d) {
      uint8_t* o = want.data() + d * samePitch;
      for (int32_t x = 0; x < c.dw; ++x) {
        if (!packed) {
          for (int32_t k = 0; k < 3; ++k) o[3 * x + k] = clamp(bilinear(x, d, k));
          continue;
        }
        o[lumaAt(x)] = clamp(bilinear(x, d, 0));
        if ((x & 1) == 0) o[2 * x + 1] = clamp(chroma(x, d, 1)), o[2 * x + 3] = clamp(chroma(x, d, 3));
      }
    }
    ASSERT_EQ(jvnImageResize_BL(nullptr, &img, same.data(), c.dw, c.dh, samePitch), JVN_OK);
    EXPECT_EQ(same, want);
    EXPECT_TRUE(plane.same(noise));
    // B, G, R.
    std::vector<uint8_t> bgr(static_cast<size_t>(3) * c.dw * c.dh), wantBgr(bgr.size());
    for (int32_t d = 0; d < c.dh; ++d) {
      for (int32_t x = 0; x < c.dw; ++x) {
        uint8_t* o = wantBgr.data() + (d * c.dw + x) * 3;
        if (!packed) {
          for (int32_t k = 0; k < 3; ++k) o[k] = clamp(bilinear(x, d, k));
          continue;
        }
        // U and V swap places between the two packed orders, at bytes 1 and 3, so 4 - uByte is the
        // position of V.
        const int32_t pair = x & ~1, uByte = c.fmt == VSVL_PAF_Y1VY0U ? 3 : 1;
        const int32_t u = chroma(pair, d, uByte) - 128, v = chroma(pair, d, 4 - uByte) - 128;
        const int32_t y = bilinear(x, d, 0) * 16384;
        o[0] = clamp((y + 29049 * u + 8192) >> 14);
        o[1] = clamp((y - 5636 * u - 11698 * v + 8192) >> 14);
        o[2] = clamp((y + 22987 * v + 8192) >> 14);
      }
    }
    ASSERT_EQ(ImageResize_BL_ToBGR24(nullptr, &img, bgr.data(), c.dw, c.dh, 3 * c.dw), JVN_OK);
    EXPECT_EQ(bgr, wantBgr);
    // Luma only.
    if (packed) {
      std::vector<uint8_t> luma(static_cast<size_t>(c.dw) * c.dh), wantLuma(luma.size());
      for (int32_t d = 0; d < c.dh; ++d)
        for (int32_t x = 0; x < c.dw; ++x) wantLuma[d * c.dw + x] = clamp(bilinear(x, d, 0));
      ASSERT_EQ(ImageResize_BL_Y(nullptr, &img, luma.data(), c.dw, c.dh, c.dw), JVN_OK);
      EXPECT_EQ(luma, wantLuma);
    }
  }
}

// Zero sizes on either side must be refused before the first write, since a zero divisor or an
// index of -1 would follow.
TEST(JvnImgTools, ResizersRefuseEmptySizesAndWriteNothing) {
  std::vector<uint8_t> src = Noise(8 * 2 * 4, 9), out(64, 0x5A);
  const std::vector<uint8_t> before = out;
  VSVL_OFFSCREEN img{};
  img.u32PixelFormat = VSVL_PAF_YUYV;
  img.i32Width = 8, img.i32Height = 4;
  img.ppu8Plane[0] = src.data();
  img.pi32Pitch[0] = 16;
  struct Case {
    int32_t sw, sh, dw, dh;
  } cases[] = {{8, 4, 0, 2}, {8, 4, 2, 0}, {0, 4, 2, 2}, {8, 0, 2, 2}};
  for (const Case& c : cases) {
    img.i32Width = c.sw, img.i32Height = c.sh;
    // Any error code will do here; the test fixes the refusal, not its number.
    EXPECT_NE(jvnImageResize_BL(nullptr, &img, out.data(), c.dw, c.dh, 8), JVN_OK) << c.sw << c.sh << c.dw << c.dh;
    EXPECT_NE(ImageResize_BL_Y(nullptr, &img, out.data(), c.dw, c.dh, 8), JVN_OK);
  }
  EXPECT_EQ(out, before);
  // A source one pixel wide or high is resized (its only column or row has no neighbour).
  img.i32Width = 8, img.i32Height = 1;
  // With one source row the lower row index is clamped to 0, so both blended rows are the same.
  ASSERT_EQ(ImageResize_BL_Y(nullptr, &img, out.data(), 4, 2, 4), JVN_OK);
  img.i32Width = 1, img.i32Height = 4;
  img.u32PixelFormat = JVN_FMT_BGR24;
  EXPECT_EQ(jvnImageResize_BL(nullptr, &img, out.data(), 2, 2, 6), JVN_OK);
}

#ifdef JVN_HAVE_OPENCV
// An outside check of the pixel-centre mapping: a shift of the sampling grid would move values by
// more than the one step allowed.
TEST(JvnImgTools, ThreeByteResizeMatchesOpenCvBilinear) {
  // A smooth picture: bilinear resizers agree on it up to their weight precision.
  const int32_t w = 160, h = 120;
  std::vector<uint8_t> src(size_t(w) * h * 3);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &src[(size_t(y) * w + x) * 3];
      // Each channel varies in its own direction, so swapped axes or channels would not match. The
      // sines stay between 28 and 228 and the ramp peaks at 222, so nothing wraps in a byte.
      p[0] = uint8_t(128 + 100 * std::sin(x * 0.11)), p[1] = uint8_t(128 + 100 * std::cos(y * 0.07)),
      p[2] = uint8_t((x + y) * 4 / 5);
    }
  }
  VSVL_OFFSCREEN img{};
  img.u32PixelFormat = JVN_FMT_BGR24;
  img.i32Width = w, img.i32Height = h;
  img.ppu8Plane[0] = src.data();
  img.pi32Pitch[0] = w * 3;
  // The matrix wraps the same pixels without copying them, so src must outlive it.
  const cv::Mat in(h, w, CV_8UC3, src.data());
  // One uneven reduction, one enlargement and an exact halving, where each weight is 64.
  struct Size {
    int32_t w, h;
  } sizes[] = {{97, 71}, {240, 200}, {80, 60}};
  for (const Size& s : sizes) {
    std::vector<uint8_t> ours(size_t(s.w) * s.h * 3);
    ASSERT_EQ(jvnImageResize_BL(nullptr, &img, ours.data(), s.w, s.h, s.w * 3), 0);
    cv::Mat ref;
    cv::resize(in, ref, cv::Size(s.w, s.h), 0, 0, cv::INTER_LINEAR);
    int32_t worst = 0;
    for (int32_t y = 0; y < s.h; ++y) {
      for (int32_t x = 0; x < s.w * 3; ++x) {
        // The last row and column have no lower or right neighbour here.
        if (y == s.h - 1 || x >= (s.w - 1) * 3) continue;
        // x counts bytes, not pixels, so the reference row is read as plain bytes as well.
        worst = std::max(worst, std::abs(int32_t(ours[size_t(y) * s.w * 3 + x]) - ref.at<uint8_t>(y, x)));
      }
    }
    RecordProperty("worst_" + std::to_string(s.w) + "x" + std::to_string(s.h), worst);
    EXPECT_LE(worst, 1) << s.w << "x" << s.h;
  }
}
#endif
