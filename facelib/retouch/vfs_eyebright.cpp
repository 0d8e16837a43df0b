/*
 * Brightens the eyes of each listed face in the destination image, one face after another. The
 * entry reads the level and faces from the engine, derives two eye centres and an orientation from
 * each outline, and passes them to a per-face step that trims the face box, picks a reduction
 * ratio, places two eye rectangles and has both masks built from the source. Each eye is then
 * split into a three-level pyramid, boosted band by band through its mask, rebuilt and written
 * back. Mask and ratio belong together: the mask's size times the ratio is the area tuned.
 */
#include "rt31_pyr_transfer.h"
#include "rt31_pyramid.h"
#include "rt31_mem.h"
#include "vfs_eyes.h"

namespace vfs {

// Weight (out of 255) of the running value in the recursive smoothing, by the
// absolute difference to the new sample: the gentle curve and the steep one.
constexpr uint8_t kEyeGentleWeights[256] = {
    255, 253, 251, 249, 247, 245, 243, 241, 239, 237, 235, 233, 232, 230, 228, 226,
    224, 222, 220, 218, 217, 215, 213, 211, 209, 207, 206, 204, 202, 200, 199, 197,
    195, 193, 192, 190, 188, 186, 185, 183, 181, 180, 178, 176, 175, 173, 171, 170,
    168, 166, 165, 163, 162, 160, 158, 157, 155, 154, 152, 151, 149, 148, 146, 145,
    143, 142, 140, 139, 137, 136, 134, 133, 131, 130, 128, 127, 126, 124, 123, 121,
    120, 119, 117, 116, 115, 113, 112, 111, 109, 108, 107, 105, 104, 103, 102, 100,
     99,  98,  97,  95,  94,  93,  92,  91,  89,  88,  87,  86,  85,  84,  82,  81,
     80,  79,  78,  77,  76,  75,  74,  73,  71,  70,  69,  68,  67,  66,  65,  64,
     63,  62,  61,  60,  59,  58,  57,  56,  56,  55,  54,  53,  52,  51,  50,  49,
     48,  47,  47,  46,  45,  44,  43,  42,  42,  41,  40,  39,  38,  38,  37,  36,
     35,  35,  34,  33,  32,  32,  31,  30,  30,  29,  28,  28,  27,  26,  26,  25,
     24,  24,  23,  23,  22,  21,  21,  20,  20,  19,  19,  18,  18,  17,  17,  16,
     16,  15,  15,  14,  14,  13,  13,  12,  12,  11,  11,  11,  10,  10,   9,   9,
      9,   8,   8,   8,   7,   7,   7,   6,   6,   6,   5,   5,   5,   5,   4,   4,
      4,   4,   3,   3,   3,   3,   2,   2,   2,   2,   2,   2,   1,   1,   1,   1,
      1,   1,   1,   1,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
};
// Lets go of the running value much sooner than the gentle curve: at a difference of 16 it keeps
// 173 against 224, at 64 it keeps 45 against 143, and from 165 on nothing.
constexpr uint8_t kEyeSteepWeights[256] = {
    255, 249, 243, 238, 232, 226, 221, 216, 211, 206, 201, 196, 191, 186, 182, 177,
    173, 169, 164, 160, 156, 152, 148, 145, 141, 137, 134, 130, 127, 124, 120, 117,
    114, 111, 108, 105, 102, 100,  97,  94,  92,  89,  87,  84,  82,  80,  77,  75,
     73,  71,  69,  67,  65,  63,  61,  59,  58,  56,  54,  53,  51,  49,  48,  46,
     45,  44,  42,  41,  40,  38,  37,  36,  35,  34,  33,  32,  31,  29,  29,  28,
     27,  26,  25,  24,  23,  22,  22,  21,  20,  19,  19,  18,  17,  17,  16,  16,
     15,  14,  14,  13,  13,  12,  12,  11,  11,  11,  10,  10,   9,   9,   9,   8,
      8,   8,   7,   7,   7,   6,   6,   6,   6,   5,   5,   5,   5,   4,   4,   4,
      4,   4,   4,   3,   3,   3,   3,   3,   3,   3,   2,   2,   2,   2,   2,   2,
      2,   2,   2,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
      1,   1,   1,   1,   1,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
};

}  // namespace vfs

namespace {

const ModuleVersion kVersion = {3, 1, 0, 2, "Velmora_EyeBrightening_3.1.0.2", "12/10/2014", "Velmora retouch effects"};

constexpr const uint8_t* kGentleWeights = vfs::kEyeGentleWeights;
constexpr const uint8_t* kSteepWeights = vfs::kEyeSteepWeights;

// A lost table entry would compile silently, because C++ fills the tail with zeros and everything
// after the gap shifts down by one. Checking the last 1 and the first 0 by position catches such a
// shift.
static_assert(kGentleWeights[0] == 255 && kGentleWeights[16] == 224 && kGentleWeights[68] == 137 &&
                  kGentleWeights[243] == 1 && kGentleWeights[244] == 0,
              "gentle weights");
static_assert(kSteepWeights[0] == 255 && kSteepWeights[1] == 249 && kSteepWeights[164] == 1 && kSteepWeights[165] == 0,
              "steep weights");

// Upper bound for the area of the reduced face box, equal to 256 x 256; it decides the reduction
// ratio.
constexpr int32_t kMaxMaskPixels = 65536;
// Aligned face boxes up to this area are left alone: 100 x 99 is skipped, 100 x 100 is processed.
constexpr int32_t kMinFacePixels = 9999;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// Eye centres of an outline; false for a layout without them.
bool EyeCentres(const VFS_OUTLINE& o, Point* c) {
  const Point* p = o.pPoint;
  if (!p) return false;
  // The point count alone selects the layout; with any other count c stays unwritten and the
  // caller must not use it.
  if (o.lPointNum == 16) {
    c[0] = {(p[0].x + p[3].x + 1) / 2, (p[0].y + p[3].y + 1) / 2};
    c[1] = {(p[4].x + p[7].x + 1) / 2, (p[4].y + p[7].y + 1) / 2};
    return true;
  }
  if (o.lPointNum == 95) {
    // Adding 2 before dividing by 4 rounds the mean: x values 10, 14, 12 and 11 sum to 47 and give
    // 49 / 4 = 12.
    c[0] = {(p[39].x + p[42].x + p[45].x + p[48].x + 2) / 4, (p[39].y + p[42].y + p[45].y + p[48].y + 2) / 4};
    c[1] = {(p[51].x + p[54].x + p[57].x + p[60].x + 2) / 4, (p[51].y + p[54].y + p[57].y + p[60].y + 2) / 4};
    return true;
  }
  return false;
}

// Direction from the first eye to the second: 1 towards larger x, 2 towards smaller y, 3 towards
// larger y, 4 for the rest. An exact diagonal with dx > 0 counts as 1, and coincident centres end
// up as 4. Only 2 and 3 change the shape of the eye rectangles.
int32_t EyeOrient(const Point* c) {
  const int32_t dx = c[1].x - c[0].x, dy = c[1].y - c[0].y;
  if (dx > 0 && dx >= Abs(dy)) return 1;
  if (dy < 0 && -dy > Abs(dx)) return 2;
  if (dy > 0 && dy > Abs(dx)) return 3;
  return 4;
}

// Coordinates count from the inner area of the block, past its left and top extension, and are not
// range-checked.
uint8_t* Sample(const RT31BlockExt& b, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(b.block.pData) + static_cast<intptr_t>(b.ext.top + y) * b.block.lPitch + b.ext.left + x;
}

// One pyramid level of the eye block: the positive local detail boosted through the mask.
void TuneLevel(RT31BlockExt& b, bool lowPass, const uint8_t* T, int64_t g, const ImgMask& mask, int32_t* back) {
  const int32_t W = b.block.lWidth - b.ext.left - b.ext.right, H = b.block.lHeight - b.ext.top - b.ext.bottom;
  if (W < 1 || H < 1) return;
  // 16.16 step from band pixels to mask pixels: a mask 16 wide under a band 32 wide gives 32768,
  // so x = 31 reads mask column 15. Rounding the step down keeps the column below the mask's
  // width.
  const int64_t fx = (static_cast<int64_t>(mask.lWidth) << 16) / W, fy = (static_cast<int64_t>(mask.lHeight) << 16) / H;
  const int32_t lo = lowPass ? 0 : -128, hi = lowPass ? 255 : 127;
  auto value = [&](int32_t x, int32_t y) {
    // Detail bands store signed values in bytes, so the same byte 0xFF means -1 there and 255 in
    // the low-pass band.
    const uint8_t v = *Sample(b, x, y);
    return lowPass ? static_cast<int32_t>(v) : static_cast<int32_t>(static_cast<int8_t>(v));
  };
  auto step = [&](int32_t s, int32_t v) {
    const int32_t t = T[Abs(s - v) > 255 ? 255 : Abs(s - v)];
    // Small ripples are smoothed while edges are followed: s = 100 and v = 116 give t = 224 on the
    // gentle curve and (116 * 31 + 100 * 224 + 128) >> 8 = 102; the steep curve has t = 173 and
    // gives 105.
    return (v * (255 - t) + s * t + 128) >> 8;
  };
  for (int32_t y = 0; y < H; ++y) {
    const int32_t my = static_cast<int32_t>((y * fy) >> 16);
    // The right-to-left pass finishes the row before any of it is written, and the second pass
    // reads each sample before replacing it, so both smooth unboosted values. Using both
    // directions balances the lag that a single pass has behind an edge.
    int32_t s = value(W - 1, y);
    for (int32_t x = W - 1; x >= 0; --x) s = step(s, value(x, y)), back[x] = Clamp(s, lo, hi);
    s = value(0, y);
    for (int32_t x = 0; x < W; ++x) {
      const int32_t v = value(x, y);
      const int32_t m = mask.pData[static_cast<intptr_t>(my) * mask.lPitch + static_cast<int32_t>((x * fx) >> 16)];
      // In the low-pass band this pass holds its running value across pixels with a zero mask, so
      // they do not shift the base of the pixels after them.
      if (!lowPass || m != 0) s = step(s, v);
      if (m == 0) continue;
      const int32_t e = v - ((s + back[x]) >> 1);
      // Detail bands change only where the sample exceeds its smoothed base; the low-pass band
      // also lets -2 to 0 through.
      if (lowPass ? e < -2 : e <= 0) continue;
      // The boost is e * g * m / 2048. With v = 20, e = 10, g = 24 and m = 255 this is (5120 +
      // 7650) >> 8 = 49. The 64-bit g widens the product, and the clamp must come before the cast
      // to a byte.
      const int64_t lifted = (256 * v + ((e * g * m + 4) >> 3)) >> 8;
      const int32_t out = lifted < lo ? lo : lifted > hi ? hi : static_cast<int32_t>(lifted);
      *Sample(b, x, y) = static_cast<uint8_t>(out);
    }
  }
}

}  // namespace

extern "C" {

const ModuleVersion* VFS_GetEyeBrightVersion(void) { return &kVersion; }

// The level is stored unchecked; the effect treats anything below 1 as off.
int32_t VFS_SetEyeBrightLevel(VfsEngine* e, int32_t level) {
  if (!e) return RT31_ERR_PARAM;
  e->lEyeBrightLevel = level;
  return RT31_OK;
}

// The ratio is a power of two, doubled until the reduced box fits. Each side is divided before
// multiplying, matching the whole-pixel size of the reduced image: 1000 x 1000 fails at 2 with
// 250000 and passes at 4 with 62500.
int32_t RT31_GetReduceRatio(const Rect* rc, int32_t maxArea) {
  const int32_t w = rc->right - rc->left, h = rc->bottom - rc->top;
  if (static_cast<int64_t>(w) * h <= maxArea) return 1;
  int32_t r = 2;
  while (static_cast<int64_t>(w / r) * (h / r) > maxArea) r *= 2;
  return r;
}

// Narrows the descriptor to the rectangle without copying pixels, so writes through it land in the
// original image. Callers that still need the full image pass a copy of the descriptor.
void RT31SetRectOnImg(VFS_OFFSCREEN* img, const Rect* rc) {
  RT31ImgOffset(img, rc->left, rc->top);
  img->lWidth = rc->right - rc->left, img->lHeight = rc->bottom - rc->top;
}

int32_t RT31SetEyeRect(MMemMgr, const VFS_OFFSCREEN*, const Rect* f, int32_t o, const Point* c, Rect* e1, Rect* e2) {
  if (!c) return VFS_ERR_NO_EYES;
  const int32_t w = f->right - f->left, h = f->bottom - f->top;
  const bool turned = o == 2 || o == 3;
  const int32_t hw = turned ? (w + 5) / 10 : (w + 3) / 6, hh = turned ? (h + 4) / 8 : (h + 5) / 10;
  Rect* out[2] = {e1, e2};
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t cx = c[i].x, cy = c[i].y;
    if (cx < f->left || cx > f->right || cy < f->top || cy > f->bottom) return VFS_ERR_EYE_OUTSIDE;
    // Left and top round up to a multiple of 4 and the size rounds down, so the rectangle never
    // leaves the face box. For a box from 100 to 300, cy = 180 and hh = 25, the top 155 becomes
    // 156 and the height 49 becomes 48. No room left gives an empty rectangle.
    const int32_t l = ((cx - hw > f->left ? cx - hw : f->left) + 3) & ~3;
    const int32_t t = ((cy - hh > f->top ? cy - hh : f->top) + 3) & ~3;
    const int32_t rw = (cx + hw < f->right ? cx + hw : f->right) - l, rh = (cy + hh < f->bottom ? cy + hh : f->bottom) - t;
    *out[i] = {l, t, l + (rw > 0 ? rw & ~3 : 0), t + (rh > 0 ? rh & ~3 : 0)};
  }
  return RT31_OK;
}

int32_t RT31EyeTuningByMask(MMemMgr mem, VFS_OFFSCREEN* eye, int32_t L, const ImgMask* mask, int32_t r) {
  const int32_t bw = mask->lWidth * r, bh = mask->lHeight * r;
  // An eye too small for the ratio arrives with an empty mask, which means nothing to do rather
  // than an error.
  if (bw < 1 || bh < 1 || !mask->pData) return RT31_OK;
  // The level is the caller's, unbounded: the gains and their products are 64-bit, so a level far past
  // 100 saturates instead of wrapping.
  const int64_t L64 = L;
  // Gains for the finest detail, the next detail band and the low-pass band. The first is fixed;
  // the others follow the level, rounded: level 50 gives 4, 12 and 8, or 7 for the last at ratio
  // 2.
  const int64_t gains[3] = {4, (24 * L64 + 50) / 100, r == 2 ? (14 * L64 + 50) / 100 : (16 * L64 + 50) / 100};
  RT31ImgBlockPyramid pyr = {};
  const RT31Size size = {bw, bh};
  const Rect E = {8, 8, 8, 8}, M = {2, 2, 2, 2};
  int32_t rc = RT31IPB_Create(mem, &pyr, eye->u32Format, eye->lWidth, eye->lHeight, &size, &E, &M, 3, 0, 1);
  auto* back = rc == 0 ? static_cast<int32_t*>(MMemAlloc(mem, 4u * static_cast<uint32_t>(bw + 32))) : nullptr;
  if (rc == 0 && !back) rc = RT31_ERR_NO_MEMORY;
  if (rc == 0) {
    RT31IPB_SetPosEx(&pyr, 0, 0, bw, bh, eye->lWidth, eye->lHeight);
    RT31IPB_UpdateBlock(&pyr, eye, 1);
    RT31BlockPyramid& p = pyr.pPyramids[0];
    rc = RT31PB_Analysis(mem, &p, nullptr);
    // The finest band is tuned only when the mask has full resolution.
    for (int32_t l = r == 1 ? 0 : 1; rc == 0 && l <= 2; ++l) {
      const bool low = l == 2;
      RT31BlockExt& b = low ? p.pGaussian[2].blk : p.pLaplacian[l].blk;
      const int32_t W = b.block.lWidth - b.ext.left - b.ext.right;
      // A detail band at least twice as wide as the mask takes the steep curve; the low-pass band
      // keeps the gentle one.
      const uint8_t* T = !low && W / mask->lWidth >= 2 ? kSteepWeights : kGentleWeights;
      TuneLevel(b, low, T, gains[l], *mask, back);
    }
    // Coarse to fine: the rebuilt level 1 is the input for level 0, so the order cannot be
    // swapped.
    for (int32_t l = 1; rc == 0 && l >= 0; --l) rc = RT31CB_Synthesis(mem, &p.pGaussian[l].blk, &p.pLaplacian[l], &p.pGaussian[l + 1]);
    // The image is written only after every step succeeded; a failure leaves this eye as it was.
    if (rc == 0) RT31IPB_UpdateBlock(&pyr, eye, 0);
  }
  MMemFree(mem, back);
  RT31IPB_Release(mem, &pyr);
  return rc;
}

int32_t RT31EyeShining(MMemMgr mem, const VFS_OFFSCREEN* src, const Rect* face, int32_t o, const Point* c,
                       int32_t level, VFS_OFFSCREEN* dst) {
  // The face box within the image: a box partly outside it would be read and written outside it.
  Rect f = *face;
  f.left = f.left < 0 ? 0 : f.left, f.top = f.top < 0 ? 0 : f.top;
  f.right = f.right > src->lWidth ? src->lWidth : f.right, f.bottom = f.bottom > src->lHeight ? src->lHeight : f.bottom;
  if (f.right <= f.left || f.bottom <= f.top) return RT31_OK;
  const int32_t r = RT31_GetReduceRatio(&f, kMaxMaskPixels);
  // Aligned inwards to multiples of 4, so the box can shrink but not grow past the image.
  f = {(f.left + 3) & ~3, (f.top + 3) & ~3, f.right & ~3, f.bottom & ~3};
  if (static_cast<int64_t>(f.right - f.left) * (f.bottom - f.top) <= kMinFacePixels || f.right <= f.left) return RT31_OK;
  Rect e1, e2;
  int32_t rc = RT31SetEyeRect(mem, src, &f, o, c, &e1, &e2);
  if (rc != 0) return rc;
  ImgMask m1 = {}, m2 = {};
  // Both masks are finished before either eye is changed. When source and destination share
  // pixels, brightening the first eye therefore cannot alter the second one's mask.
  rc = RT31DoubleEyeMask(mem, src, &f, o, r, &e1, &e2, &m1, &m2);
  const Rect* eyes[2] = {&e1, &e2};
  const ImgMask* masks[2] = {&m1, &m2};
  for (int32_t i = 0; i < 2 && rc == 0; ++i) {
    VFS_OFFSCREEN img = *dst;
    rc = RT31ImgChunky2Plannar(&img);
    if (rc != 0) break;
    RT31SetRectOnImg(&img, eyes[i]);
    rc = RT31EyeTuningByMask(mem, &img, level, masks[i], r);
  }
  RT31MaskRelease(mem, &m1);
  RT31MaskRelease(mem, &m2);
  return rc;
}

int32_t VFS_Eye_Brightening(VfsEngine* e, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t) {
  VFS_OFFSCREEN s, d;
  int32_t r = vfs::EffectImages(e, pSrc, pDst, &s, &d);
  if (r != 0) return r;
  if (e->lEyeBrightLevel < 1 || e->lFaceNum < 1) return RT31_OK;
  // Two centres per face, with face i at index 2 * i.
  auto* centres = static_cast<Point*>(MMemAlloc(e->hMemMgr, sizeof(Point) * 2u * static_cast<uint32_t>(e->lFaceNum)));
  if (!centres) return RT31_ERR_NO_MEMORY;
  for (int32_t i = 0; r == 0 && i < e->lFaceNum; ++i) {
    // A face without outline, or with a layout that has no eye centres, is skipped.
    if (!e->pFaceOutline || !e->prcFace || !EyeCentres(e->pFaceOutline[i], centres + 2 * i)) continue;
    r = RT31EyeShining(e->hMemMgr, &s, &e->prcFace[i], EyeOrient(centres + 2 * i), centres + 2 * i,
                       e->lEyeBrightLevel, &d);
  }
  MMemFree(e->hMemMgr, centres);
  // A face without usable skin is no failure for the caller, while an eye centre outside its box
  // or a lack of memory is reported.
  return r == VFS_ERR_NO_EYES || r == VFS_ERR_NO_SKIN ? RT31_OK : r;
}

}  // extern "C"
