/*
 * Checks the tint, smoothing and warp kernels by comparing their output with plain reference code
 * or hand-computed numbers. A table of layouts drives the tint tests: two frames get the same
 * pattern, the kernel paints one and the reference the other, and both are then read back pixel by
 * pixel. The reference finds its samples through the table's own description of each layout, so
 * kernel and test do not share addressing code. Frames are created and released within each case,
 * so no state passes from one to the next.
 */
#include "vfm_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "vfm_image.h"
#include "vfm_mask.h"

namespace {

// Where a frame pixel's luma and its chroma samples lie, and whether the pixel
// writes them, for one interior layout.
struct Layout {
  // Both the format the test frames are created with and the value the kernel must recognise
  // before it paints.
  uint32_t code;
  void (*kernel)(InteriorImg*, const AreaMask*, uint32_t, int32_t, int32_t);
  bool packed;
  bool vFirst;     // packed: V at byte 1; semi-planar: V before U
  int planes;      // planar chroma planes: 2 separate, 1 interleaved, 0 packed
  bool half;       // 4:2:0 chroma rows
};

// Order and length matter: the smoothing test takes entry 0 as YUYV, and the foreign-layout check
// wraps around at 7 entries.
const Layout kLayouts[] = {
    {VFM_IMG_YUYV, vfmImgColorByMask_YUYV_Arm, true, false, 0, false},
    {VFM_IMG_Y1VY0U, vfmImgColorByMask_Y1VY0U_Arm, true, true, 0, false},
    {VFM_IMG_YUV422PLANAR, vfmImgColorByMask_YUV422_Arm, false, false, 2, false},
    {VFM_IMG_YUV422LP, vfmImgColorByMask_YUV422LP_Arm, false, false, 1, false},
    {VFM_IMG_YUV420PLANAR, vfmImgColorByMask_YUV420_Arm, false, false, 2, true},
    {VFM_IMG_YUV420LP, vfmImgColorByMask_YUV420LP_Arm, false, false, 1, true},
    {VFM_IMG_YUV420VU, vfmImgColorByMask_YUV420_VUVU_Arm, false, true, 1, true},
};

// Pointers into the frame, not copies. Pixels that share a chroma sample get equal u and v
// pointers, so a write through one is seen by the other.
struct Places {
  uint8_t *y, *u, *v;
};

Places placesOf(InteriorImg& img, const Layout& l, int x, int y) {
  uint8_t* p0 = img.ppu8Plane[0] + y * img.pi32Pitch[0];
  if (l.packed) {
    // Two pixels share a group of four bytes: for x = 5 the group starts at byte 8, the luma is
    // byte 10 and the chroma bytes are 9 and 11.
    uint8_t* g = p0 + 4 * (x / 2);
    return {p0 + 2 * x, l.vFirst ? g + 3 : g + 1, l.vFirst ? g + 1 : g + 3};
  }
  // In 4:2:0 two luma rows share a chroma row: rows 2 and 3 both use row 1.
  const int cy = l.half ? y / 2 : y;
  if (l.planes == 2)
    return {p0 + x, img.ppu8Plane[1] + cy * img.pi32Pitch[1] + x / 2, img.ppu8Plane[2] + cy * img.pi32Pitch[2] + x / 2};
  // Interleaved chroma holds one byte pair per two columns, so columns 4 and 5 both lead to bytes
  // 4 and 5.
  uint8_t* c = img.ppu8Plane[1] + cy * img.pi32Pitch[1] + 2 * (x / 2);
  return {p0 + x, l.vFirst ? c + 1 : c, l.vFirst ? c : c + 1};
}

// Shared chroma samples are written several times and keep the value of the last pixel visited.
// The sums wrap at 256: the luma at (9, 7) is 260, stored as 4.
void fillFrame(InteriorImg& img, const Layout& l) {
  for (int y = 0; y < img.i32Height; ++y)
    for (int x = 0; x < img.i32Width; ++x) {
      const Places p = placesOf(img, l, x, y);
      *p.y = static_cast<uint8_t>(30 + 17 * x + 11 * y);
      *p.u = static_cast<uint8_t>(200 - 9 * x + 5 * y);
      *p.v = static_cast<uint8_t>(60 + 13 * y + 3 * x);
    }
}

// Reads by pixel rather than by plane, so row padding does not enter the comparison. Shared chroma
// appears once per pixel that uses it; a 10 x 8 frame gives 240 values.
std::vector<uint8_t> snapshot(InteriorImg& img, const Layout& l) {
  std::vector<uint8_t> out;
  for (int y = 0; y < img.i32Height; ++y)
    for (int x = 0; x < img.i32Width; ++x) {
      const Places p = placesOf(img, l, x, y);
      out.insert(out.end(), {*p.y, *p.u, *p.v});
    }
  return out;
}

int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The tint blend as the kernels' rules state it, painted into `img`.
void referenceTint(InteriorImg& img, const Layout& l, const AreaMask& mask, uint32_t colour, int intensity, int mode) {
  if (intensity == 0) return;
  const Rect rc = mask.rcMask;
  int left = std::max(0, rc.left), top = std::max(0, rc.top);
  int right = std::min(rc.right, img.i32Width);
  const int bottom = std::min(rc.bottom, img.i32Height);
  // Follows the kernels' clipping: packed frames lose an unpaired last column, the others start at
  // the next even column and row.
  if (l.packed) {
    right = std::min(right, img.i32Width & ~1);
  } else {
    left = (left + 1) & ~1;
    top = (top + 1) & ~1;
  }
  if (right <= left || bottom <= top) return;
  // Takes frame coordinates and subtracts the origin of the unclipped mask, so negative rectangle
  // edges need no further care.
  auto m = [&](int x, int y) -> int { return mask.pData[(y - rc.top) * mask.lPitch + (x - rc.left)]; };
  const int cy = (colour >> 16) & 0xFF, cu = (colour >> 8) & 0xFF, cv = colour & 0xFF;
  int64_t meanY = 0;
  if (mode & 5) {
    int64_t w = 0, s = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        if (m(x, y) <= 1) continue;
        // Packed pairs (counted from the region's left): the second counts only after the first.
        if (l.packed && ((x - left) & 1) && m(x - 1, y) <= 1) continue;
        w += m(x, y);
        s += static_cast<int64_t>(m(x, y)) * *placesOf(img, l, x, y).y;
      }
    // No counted weight means no mean, and the frame must then stay exactly as it was.
    if (w == 0) return;
    meanY = (s + w / 2) / w;
  }
  // Must follow the mean and precede the paint loop, which uses the adapted intensity for every
  // pixel.
  if (mode & 1)
    intensity = static_cast<int>(((meanY + 64) * intensity * 64) / ((std::abs(meanY - cy) + 32) * 256));
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const Places p = placesOf(img, l, x, y);
      // The weight depends on the luma as it was before this pixel's own write, so it is worked
      // out first.
      int a = m(x, y) * intensity / 256;
      if (mode & 2) a = *p.y * a / 256;
      if (a <= 0) continue;
      const int alpha = std::min(a, 256), beta = 256 - alpha;
      if (mode & 4) {
        const int v = 256 * *p.y + (cy - static_cast<int>(meanY)) * alpha;
        *p.y = static_cast<uint8_t>(clamp255(v >= 0 ? (v + 128) / 256 : 0));
      } else {
        *p.y = static_cast<uint8_t>(clamp255((cy * alpha + 128 + *p.y * beta) >> 8));
      }
      // Packed pixels all blend their chroma, so a pair may blend it twice. Elsewhere only odd
      // columns do, and in 4:2:0 only on odd rows: (3, 3) writes, (2, 3) and (3, 2) do not.
      const bool writes = l.packed || ((x & 1) && (!l.half || (y & 1)));
      if (!writes) continue;
      *p.u = static_cast<uint8_t>(clamp255((cu * alpha + 128 + *p.u * beta) >> 8));
      *p.v = static_cast<uint8_t>(clamp255((cv * alpha + 128 + *p.v * beta) >> 8));
    }
}

TEST(VfmTintKernels, EveryLayoutAndModeFollowsTheBlendRules) {
  struct Area {
    Rect r;
    int seed;
  };
  // Inside and clipped at the frame's top-left; from an odd column and row; a mask of
  // only 0 and 1 (no statistics weight).
  const Area areas[] = {{{-1, -2, 9, 7}, 0}, {{3, 3, 13, 9}, 1}, {{1, 1, 7, 5}, 2}};
  // The target lumas are 51 and 224, so the tint is tried towards a dark and towards a bright
  // colour.
  const uint32_t colours[] = {0x3366CC, 0xE01090};
  int changed = 0;
  // This makes 7 * 3 * 2 * 4 * 8 = 1344 cases. Intensity 0 must change nothing, and 700 drives the
  // weight past its cap: mask 255 gives 697, cut to 256.
  for (const Layout& l : kLayouts)
    for (const Area& area : areas)
      for (uint32_t colour : colours)
        for (int intensity : {0, 200, 256, 700})
          for (int mode = 0; mode < 8; ++mode) {
            const int w = area.r.right - area.r.left, h = area.r.bottom - area.r.top;
            std::vector<uint8_t> data(w * h);
            // Seeds 0 and 1 put i % 3 in every seventh cell, which places values of 0, 1 and 2
            // around the statistics threshold and breaks up packed pairs. Seed 2 alternates 0 and
            // 1: modes that need a mean must stop there, while plain blending at 256 still paints
            // with weight 1.
            for (int i = 0; i < w * h; ++i)
              data[i] = static_cast<uint8_t>(area.seed == 2 ? i % 2 : (i * 53 + 7 * (i / w)) % 7 == 0 ? i % 3 : 40 + 23 * i);
            const AreaMask mask{data.data(), w, area.r};
            InteriorImg got{}, want{};
            ASSERT_EQ(vfmImgCreate(nullptr, &got, l.code, 10, 8), 0);
            ASSERT_EQ(vfmImgCreate(nullptr, &want, l.code, 10, 8), 0);
            fillFrame(got, l);
            fillFrame(want, l);
            // Kept so that the number of cases that really altered the frame can be counted.
            const std::vector<uint8_t> before = snapshot(got, l);
            referenceTint(want, l, mask, colour, intensity, mode);
            l.kernel(&got, &mask, colour, intensity, mode);
            const std::vector<uint8_t> result = snapshot(got, l);
            EXPECT_EQ(result, snapshot(want, l)) << std::hex << l.code << std::dec << " area " << area.seed << " colour "
                                                 << std::hex << colour << std::dec << " I " << intensity << " mode " << mode;
            changed += result != before;
            // Another layout's kernel leaves the frame alone.
            const Layout& other = kLayouts[(&l - kLayouts + 1) % 7];
            other.kernel(&got, &mask, colour, 256, mode);
            EXPECT_EQ(snapshot(got, l), result) << std::hex << l.code;
            vfmImgRelease(nullptr, &got);
            vfmImgRelease(nullptr, &want);
          }
  // Guards against a test that passes because neither side paints. The 336 cases at intensity 0
  // can never count towards this number.
  EXPECT_GT(changed, 400);
}

TEST(VfmTintKernels, StatisticsPassesCountPairsAsStated) {
  // Mask 0 3 | 5 0 | 1 7 | 9: packed pairs count the second pixel only after the first.
  const uint8_t mask[7] = {0, 3, 5, 0, 1, 7, 9};
  uint8_t packed[14], planar[7];
  for (int x = 0; x < 7; ++x) {
    planar[x] = static_cast<uint8_t>(10 + x);
    packed[2 * x] = planar[x];
    // The chroma byte is far from every luma value here, so a pass that stepped by one byte would
    // give a wrong sum.
    packed[2 * x + 1] = 200;
  }
  // Starts at a value the sum cannot take, which shows that the pass really stored its result.
  int64_t sum = -1;
  // The final 9 has no partner in the odd width of 7 and counts as the first pixel of its own
  // pair.
  EXPECT_EQ(ImgColorByMask_YUYV_Arm_1(mask, 7, packed, 14, 7, 1, &sum), 5 + 9);
  EXPECT_EQ(sum, 5 * 12 + 9 * 16);
  sum = -1;
  EXPECT_EQ(ImgColorByMask_Y1VY0U_Arm_1(mask, 7, packed, 14, 7, 1, &sum), 5 + 9);
  EXPECT_EQ(sum, 5 * 12 + 9 * 16);
  // Every planar and semi-planar pass counts each pixel on its own.
  using Pass = int64_t (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int64_t*);
  const Pass planarPasses[] = {ImgColorByMask_YUV422_Arm_1, ImgColorByMask_YUV422LP_Arm_1, ImgColorByMask_YUV420_Arm_1,
                               ImgColorByMask_YUV420LP_Arm_1, ImgColorByMask_YUV420_VUVU_Arm_1};
  for (Pass pass : planarPasses) {
    sum = -1;
    // The 3 and the 7 now count as well, since there is no pairing; the single 1 stays below the
    // threshold.
    EXPECT_EQ(pass(mask, 7, planar, 7, 7, 1, &sum), 3 + 5 + 7 + 9);
    EXPECT_EQ(sum, 3 * 11 + 5 * 12 + 7 * 15 + 9 * 16);
  }
  // Two rows: the second row at its own pitch.
  const uint8_t mask2[8] = {4, 4, 0, 0, 2, 6, 0, 0};
  // Mask rows are 4 apart and luma rows 10, both wider than the region of 2, so mixing up pitch
  // and width would read the zeros in between.
  const uint8_t luma2[2 * 10] = {1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ImgColorByMask_YUYV_Arm_1(mask2, 4, luma2, 10, 2, 2, &sum), 16);
  EXPECT_EQ(sum, 4 * 1 + 4 * 2 + 2 * 3 + 6 * 4);
  // A second pixel of weight exactly 1 does not count; weights of 2 do.
  const uint8_t mask3[4] = {5, 1, 2, 2};
  const uint8_t luma3[8] = {10, 0, 20, 0, 30, 0, 40, 0};
  EXPECT_EQ(ImgColorByMask_YUYV_Arm_1(mask3, 4, luma3, 8, 4, 1, &sum), 9);
  EXPECT_EQ(sum, 5 * 10 + 2 * 30 + 2 * 40);
}

TEST(VfmTintKernels, MaskWarpWritesOnlyItsRectangle) {
  // The destination is a window of a wider canvas; the warp is the identity.
  std::vector<uint8_t> srcData(12 * 10);
  for (size_t i = 0; i < srcData.size(); ++i) srcData[i] = static_cast<uint8_t>(17 * i + 3);
  const AreaMask src{srcData.data(), 12, Rect{0, 0, 12, 10}};
  std::vector<uint8_t> canvas(16 * 12, 5);
  // The data pointer addresses the rectangle's own top-left pixel: one canvas row of 16 plus 2
  // columns is canvas point (2, 1).
  AreaMask dst{canvas.data() + 16 + 2, 16, Rect{2, 1, 10, 9}};
  // The same triangle on both sides gives the identity map; its points must not lie on one line,
  // or the warp would write nothing.
  const Point tri[3] = {{0, 0}, {8, 0}, {0, 8}};
  vfmDeformByThreePts_Arm(&src, tri, tri, &dst, nullptr);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      // The source is larger than the window, so each inside pixel has the right and lower
      // neighbours that the bilinear sample needs and must be written. Outside, the fill value 5
      // must survive.
      const bool inside = x >= 2 && x < 10 && y >= 1 && y < 9;
      // Canvas pixel (x, y) is destination point (x, y); the identity reads source (x, y).
      EXPECT_EQ(canvas[y * 16 + x], inside ? srcData[y * 12 + x] : 5) << x << "," << y;
    }
  EXPECT_EQ(vfmIsSameFeaturePts(tri, tri, 3), 1);
  // Only the last point differs, and only in y, so comparing the first two points must still
  // report equality.
  const Point other[3] = {{0, 0}, {8, 0}, {0, 9}};
  EXPECT_EQ(vfmIsSameFeaturePts(tri, other, 3), 0);
  EXPECT_EQ(vfmIsSameFeaturePts(tri, other, 2), 1);
  EXPECT_EQ(vfmIsSameFeaturePts(tri, other, 0), 1);
  // Here only the x of the first point differs, which covers the other half of the comparison.
  const Point moved[3] = {{1, 0}, {8, 0}, {0, 8}};
  EXPECT_EQ(vfmIsSameFeaturePts(tri, moved, 3), 0);
}

TEST(VfmTintKernels, YuyvSmoothingAveragesTheClippedWindowInPlace) {
  const Layout& yuyv = kLayouts[0];
  for (int radius : {1, 2}) {
    for (int level : {0, 100, 256}) {
      InteriorImg got{}, want{};
      ASSERT_EQ(vfmImgCreate(nullptr, &got, VFM_IMG_YUYV, 12, 9), 0);
      ASSERT_EQ(vfmImgCreate(nullptr, &want, VFM_IMG_YUYV, 12, 9), 0);
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
          // Multiplying by a large odd constant scatters the bits, so neighbouring pixels differ
          // strongly and a wrong window shows up in the mean.
          const uint32_t h = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u;
          vfmImgSetPixel_YUYV(&got, x, y, h >> 8);
          vfmImgSetPixel_YUYV(&want, x, y, h >> 8);
        }
      // The rectangle starts at an odd column and ends before the frame does, so YUYV pairs
      // straddle its left and right edges and windows have to be clipped on all four sides.
      const Rect r{1, 2, 11, 8};
      std::vector<uint8_t> data(10 * 6);
      // Some cells are zero; those pixels must not be smoothed themselves but still count in their
      // neighbours' windows.
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 7 == 3 ? 0 : 30 + 37 * i);
      const AreaMask mask{data.data(), 10, r};
      // At level 0 the kernel returns early, so the expected frame stays as filled.
      if (level > 0)
        for (int y = r.top; y < r.bottom; ++y)
          for (int x = r.left; x < r.right; ++x) {
            const int m = data[(y - r.top) * 10 + (x - r.left)];
            const int a = (level * ((m * 5) >> 3)) >> 8;
            if (a <= 1) continue;
            const int x0 = std::max(r.left, x - radius), x1 = std::min(r.right - 1, x + radius);
            const int y0 = std::max(r.top, y - radius), y1 = std::min(r.bottom - 1, y + radius);
            const int n = (x1 - x0 + 1) * (y1 - y0 + 1);
            // The expected frame is read and rewritten in the same row-by-row order as in the
            // kernel. Averaging from an untouched copy would give other values, because later
            // windows include pixels already smoothed.
            const uint32_t cur = vfmImgGetPixel_YUYV(&want, x, y);
            uint32_t out = 0;
            for (int shift = 16; shift >= 0; shift -= 8) {
              int sum = 0;
              for (int yy = y0; yy <= y1; ++yy)
                for (int xx = x0; xx <= x1; ++xx) sum += (vfmImgGetPixel_YUYV(&want, xx, yy) >> shift) & 0xFF;
              const int mean = (sum + n / 2) / n, c = (cur >> shift) & 0xFF;
              out |= static_cast<uint32_t>(clamp255(((256 - a) * c + a * mean + 128) / 256)) << shift;
            }
            vfmImgSetPixel_YUYV(&want, x, y, out);
          }
      EXPECT_EQ(vfmImgSmoothByMask_YUYV_Arm(nullptr, &got, &mask, radius, level), 0);
      EXPECT_EQ(snapshot(got, yuyv), snapshot(want, yuyv)) << radius << " " << level;
      vfmImgRelease(nullptr, &got);
      vfmImgRelease(nullptr, &want);
    }
  }
  // Weight 2 (mask 4 at full level) still smooths a dark pixel among bright ones;
  // weight 1 (mask 2) leaves it.
  for (uint8_t weightMask : {4, 2}) {
    // A bright frame with one dark pixel at (1, 1), and a mask whose single weight lies on it, so
    // the two weights fall on either side of the skip threshold: 4 * 5 >> 3 = 2 and 2 * 5 >> 3 =
    // 1.
    InteriorImg img{};
    ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_YUYV, 4, 3), 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) vfmImgSetPixel_YUYV(&img, x, y, 0xFF8080);
    vfmImgSetPixel_YUYV(&img, 1, 1, 0x008080);
    uint8_t m[9] = {0, 0, 0, 0, weightMask, 0, 0, 0, 0};
    const AreaMask spot{m, 3, Rect{0, 0, 3, 3}};
    EXPECT_EQ(vfmImgSmoothByMask_YUYV_Arm(nullptr, &img, &spot, 1, 256), 0);
    // mean (8 * 255 + 4) / 9 = 227; (254 * 0 + 2 * 227 + 128) / 256 = 2.
    EXPECT_EQ(vfmImgGetPixel_YUYV(&img, 1, 1) >> 16, weightMask == 4 ? 2u : 0u);
    // A radius of 0 or below does nothing at any level.
    vfmImgSetPixel_YUYV(&img, 1, 1, 0x008080);
    for (int radius : {0, -1}) {
      EXPECT_EQ(vfmImgSmoothByMask_YUYV_Arm(nullptr, &img, &spot, radius, 256), 0);
      EXPECT_EQ(vfmImgGetPixel_YUYV(&img, 1, 1), 0x008080u) << radius;
      EXPECT_EQ(vfmImgGetPixel_YUYV(&img, 0, 0), 0xFF8080u) << radius;
    }
    vfmImgRelease(nullptr, &img);
  }
  InteriorImg planar{};
  ASSERT_EQ(vfmImgCreate(nullptr, &planar, VFM_IMG_YUV422PLANAR, 4, 4), 0);
  // Full mask weight, radius 1 and level 256 would all allow smoothing, so only the format check
  // can produce the error code.
  uint8_t one = 255;
  const AreaMask tiny{&one, 1, Rect{0, 0, 1, 1}};
  EXPECT_EQ(vfmImgSmoothByMask_YUYV_Arm(nullptr, &planar, &tiny, 1, 256), -101);
  vfmImgRelease(nullptr, &planar);
}

TEST(VfmTintKernels, PaintPassesMatchTheirEntries) {
  // The packed paint passes find a region's pair phase from its first luma byte; the
  // planar ones take the frame and the region's top and left.
  for (const Layout& l : kLayouts) {
    // The packed region starts at odd column 3 to exercise the second-pixel phase; the planar one
    // must start on even values, as no rounding is done in the paint passes.
    const Rect r = l.packed ? Rect{3, 1, 9, 6} : Rect{2, 2, 8, 6};
    std::vector<uint8_t> data(6 * 5);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(60 + 29 * i);
    const AreaMask mask{data.data(), 6, r};
    // Neither mode uses the mean luma or adapts the intensity, so the passes can be given a mean
    // of 0 and the raw 230 and still match the full blend.
    for (int mode : {0, 2}) {
      InteriorImg got{}, want{};
      ASSERT_EQ(vfmImgCreate(nullptr, &got, l.code, 10, 8), 0);
      ASSERT_EQ(vfmImgCreate(nullptr, &want, l.code, 10, 8), 0);
      fillFrame(got, l);
      fillFrame(want, l);
      referenceTint(want, l, mask, 0x3366CC, 230, mode);
      const int w = r.right - r.left, h = r.bottom - r.top;
      if (l.code == VFM_IMG_YUYV) {
        // Column 3 lies at byte 6 of its row, which has bit 1 set; from this the pass must
        // conclude that it starts on the second pixel of a pair.
        ImgColorByMask_YUYV_Arm_2(data.data(), 6, got.ppu8Plane[0] + r.top * got.pi32Pitch[0] + 2 * r.left,
                                  got.pi32Pitch[0], w, h, 0x3366CC, mode, 230, 0);
      } else if (l.code == VFM_IMG_Y1VY0U) {
        ImgColorByMask_Y1VY0U_Arm_2(data.data(), 6, got.ppu8Plane[0] + r.top * got.pi32Pitch[0] + 2 * r.left,
                                    got.pi32Pitch[0], w, h, 0x3366CC, mode, 230, 0);
      } else {
        void (*pass)(const uint8_t*, int32_t, InteriorImg*, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t,
                     int32_t, int32_t) = nullptr;
        // The packed codes were handled above, so the default case stands for the V-first 4:2:0
        // layout alone.
        switch (l.code) {
          case VFM_IMG_YUV422PLANAR: pass = ImgColorByMask_YUV422_Arm_2; break;
          case VFM_IMG_YUV422LP: pass = ImgColorByMask_YUV422LP_Arm_2; break;
          case VFM_IMG_YUV420PLANAR: pass = ImgColorByMask_YUV420_Arm_2; break;
          case VFM_IMG_YUV420LP: pass = ImgColorByMask_YUV420LP_Arm_2; break;
          default: pass = ImgColorByMask_YUV420_VUVU_Arm_2; break;
        }
        pass(data.data(), 6, &got, r.top, r.left, w, h, 0x3366CC, mode, 230, 0);
      }
      EXPECT_EQ(snapshot(got, l), snapshot(want, l)) << std::hex << l.code << std::dec << " mode " << mode;
      vfmImgRelease(nullptr, &got);
      vfmImgRelease(nullptr, &want);
    }
  }
}

}  // namespace
