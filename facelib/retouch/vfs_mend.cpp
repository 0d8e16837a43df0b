// Skin mend and reflector: single-pass YUYV kernels that interpolate the
// engine's low-resolution skin mask per pixel.
#include "rt31_colour_pixel.h"
#include "rt31_mem.h"
#include "rt31_kernel_mode.h"
#include "vfs_mend_neon.h"
#include "vfs_tone.h"


namespace {

int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Selects the tone table in RunKernel, so it has to agree with the PairOp passed along with it.
enum class Curve { kMend, kReflector };

// The pair operation of a kernel: (pair bytes Y0 U Y1 V, mask of each pixel, tone table).
typedef void (*PairOp)(uint8_t* q, int32_t m0, int32_t m1, const int32_t* T, int32_t level);

// Lifts Y towards white by mask and level, then pulls blue towards green and converts back. With
// level 50, m = 128 and Y = 100: k1 = 80, a = 40, p = 4000, and y = (3840 + 100 * 241) >> 8 = 109.
void MendPixel(int32_t* Y, int32_t* U, int32_t* V, int32_t m, const int32_t* T, int32_t level, int32_t round) {
  const int32_t k1 = static_cast<int32_t>(1.6 * level), k2 = static_cast<int32_t>(0.6 * level);
  const int32_t a = (k1 * m) >> 8;
  if (*Y == 0 || a <= 0) return;
  const int32_t p = a * *Y;
  const int32_t y = Clamp255(((p & ~255) + *Y * (256 - (p >> 8))) >> 8);
  const rt31_pixel::Rgb c = rt31_pixel::YuvToRgb(y, *U, *V);
  const int32_t R = c.r, G = c.g, B = c.b;
  const int32_t diff = G > B ? G - B : B - G;
  // A weight out of 25600. With level 50, m = 128 and a table value of 256, k2 = 30 and w = 3840,
  // which is 15 percent green.
  const int32_t w = (m * (T[diff] * k2)) >> 8;
  const int64_t mix = static_cast<int64_t>(G) * w + static_cast<int64_t>(B) * (25600 - w);
  // Multiplying by 163 and shifting by 22 stands in for dividing by 25600 and comes out slightly
  // low. G = 150, B = 100 and w = 3840 give 106.9, so 107 with the rounding term and 106 without.
  const int32_t nb = Clamp255(static_cast<int32_t>((163 * mix + round) >> 22));
  const rt31_pixel::Analysed o = rt31_pixel::Analyse(R, G, nb);
  *Y = o.y, *U = rt31_pixel::PixelChroma(o.qu), *V = rt31_pixel::PixelChroma(o.qv);
}

void MendPair(uint8_t* q, int32_t m0, int32_t m1, const int32_t* T, int32_t level) {
  int32_t Y0 = q[0], U = q[1], Y1 = q[2], V = q[3];
  MendPixel(&Y0, &U, &V, m0, T, level, 2097152);
  // The pair shares one U and V, so the second pixel starts from the chroma the first has already
  // changed; swapping the calls changes the result. The first pixel rounds with 2097152, half of 1
  // << 22, and the second truncates.
  MendPixel(&Y1, &U, &V, m1, T, level, 0);
  q[0] = static_cast<uint8_t>(Y0), q[1] = static_cast<uint8_t>(U);
  q[2] = static_cast<uint8_t>(Y1), q[3] = static_cast<uint8_t>(V);
}

// Blends each luma towards its table value and leaves chroma alone. With level 50 and m = 128, w =
// 6400, a quarter of 25600; Y = 100 with a table value of 200 becomes 124.
void ReflectPair(uint8_t* q, int32_t m0, int32_t m1, const int32_t* T, int32_t level) {
  for (int32_t k = 0; k < 2; ++k) {
    const int32_t Y = q[2 * k], m = k ? m1 : m0;
    if (Y == 0 || m <= 0) continue;
    const int64_t w = static_cast<int64_t>(level) * m;
    q[2 * k] = static_cast<uint8_t>(Clamp255(static_cast<int32_t>((163 * (T[Y] * w + Y * (25600 - w))) >> 22)));
  }
}

// pixels must point at the top-left pixel of the cell rectangle C, not at the image origin, while
// the mask is sampled at full image coordinates. The table is owned here and freed on every path
// after its allocation.
int32_t RunKernel(MMemMgr mem, uint8_t* pixels, int32_t pitch, const ImgMask* M, const Rect* C, int32_t s,
                  int32_t level, Curve curve, PairOp op) {
  // The mend's pairs have a tuned form.
  const bool tuned = curve == Curve::kMend && !rt31::KernelsPortable();
  if (level == 0) return RT31_OK;
  auto* T = static_cast<int32_t*>(MMemAlloc(mem, 256 * sizeof(int32_t)));
  if (!T) return RT31_ERR_NO_MEMORY;
  int32_t r = curve == Curve::kMend ? _GetBezierCurve(mem, 0, 0, 25, 255, 50, 255, T)
                                    : _GetBezierCurve(mem, 0, 0, 50, 170, 255, 210, T);
  if (r != 0) {
    MMemFree(mem, T);
    return r;
  }
  if (curve == Curve::kMend) {
    // Green-blue differences of 50 and more get 256, which cancels the shift by 8 in MendPixel and
    // leaves a weight of m * k2.
    for (int32_t i = 50; i < 256; ++i) T[i] = 256;
  }
  const vfs::MaskSampler mask(mem, *M, s);
  if (!mask.ok()) {
    MMemFree(mem, T);
    return RT31_ERR_NO_MEMORY;
  }
  // The mask values of a row, a chunk of pixels at a time.
  const int32_t kChunk = 512;
  int32_t m[kChunk];
  const int32_t x0 = C->left * s, x1 = C->right * s;
  for (int32_t y = C->top * s; y < C->bottom * s; ++y) {
    uint8_t* row = pixels + static_cast<intptr_t>(y - C->top * s) * pitch;
    for (int32_t cx = x0; cx < x1; cx += kChunk) {
      const int32_t n = x1 - cx < kChunk ? x1 - cx : kChunk;
      // An odd count is rounded up because the pair loop reads m[k + 1] for its last pixel.
      mask.Row(cx, n + (n & 1), y, m);
      uint8_t* q = row + 2 * (cx - x0);
      // The tuned form returns the number of pairs it handled. Doubled, that is the pixel where
      // the portable loop takes over, or 0 when it did not run.
      const int32_t first = tuned ? 2 * vfs_mend_neon::MendPairs(q, m, (n + 1) / 2, T, level) : 0;
      for (int32_t k = first; k < n; k += 2) {
        if (m[k] <= 0 && m[k + 1] <= 0) continue;
        op(q + 2 * k, m[k], m[k + 1], T, level);
      }
    }
  }
  MMemFree(mem, T);
  return RT31_OK;
}

// The skin rectangle in mask cells, widened to whole pixel quads and kept inside
// the image and the mask; false when it is empty or the layout is not YUYV.
bool SkinCells(const VFS_OFFSCREEN& img, const ImgMask& mask, int32_t s, Rect* C) {
  if (img.u32Format != RT31_FMT_YUYV) return false;
  Rect R, px;
  RT31MaskValidRect(&R, &mask, 0);
  if (!vfs::PixelRect(img, mask, s, R.left, R.top, R.right, R.bottom, &px)) return false;
  *C = {px.left / s, px.top / s, px.right / s, px.bottom / s};
  return C->left < C->right && C->top < C->bottom;
}

int32_t ByMaskEx(MMemMgr mem, VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst, const ImgMask* mask, int32_t s, int32_t level,
                 Curve curve, PairOp op) {
  if (!src || !dst || !mask || !mask->pData || s < 1) return RT31_ERR_PARAM;
  if (dst->lWidth != src->lWidth || dst->lHeight != src->lHeight) return RT31_ERR_PARAM;
  Rect C;
  // An empty skin area or a layout other than YUYV counts as success with nothing changed.
  if (!SkinCells(*src, *mask, s, &C)) return RT31_OK;
  // Cells become pixels through s, and YUYV takes 2 bytes per pixel: with s = 4, a left cell of 10
  // starts 80 bytes into the row. The kernel edits the source pixels in place.
  uint8_t* px = src->pData + static_cast<intptr_t>(C.top) * s * src->lPitch + static_cast<intptr_t>(C.left) * s * 2;
  return RunKernel(mem, px, src->lPitch, mask, &C, s, level, curve, op);
}

int32_t ByMask(VfsEngine* e, VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst, int32_t level, Curve curve, PairOp op) {
  if (!e || !src || !dst) return RT31_ERR_PARAM;
  // Size and format mismatches get their own codes here, before ByMaskEx would report a size
  // mismatch as RT31_ERR_PARAM.
  if (src->lWidth != dst->lWidth || src->lHeight != dst->lHeight) return RT31_ERR_MASK_SIZE;
  if (src->u32Format != dst->u32Format) return RT31_ERR_FORMAT;
  const ImgMask mask = e->mskSkin;
  return ByMaskEx(e->hMemMgr, src, dst, &mask, e->lMaskScale, level, curve, op);
}

int32_t MendEffect(VfsEngine* e, VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst) { return RT31SkinMendByMask(e, src, dst); }
int32_t ReflectorEffect(VfsEngine* e, VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst) {
  return RT31ReflectorEffect(e, src, dst);
}

}  // namespace

extern "C" {

int32_t VFS_SkinMend(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t) {
  // Either level makes both entry points active. With mend 0 and reflector 20 this call still
  // reaches the mend, where RunKernel returns at level 0 without touching a pixel.
  const bool active = hEngine && (hEngine->lSkinMendLevel >= 1 || hEngine->lReflectorLevel >= 1);
  return vfs::ToneEntry(hEngine, pSrc, pDst, active, MendEffect);
}

int32_t VFS_ReflectorEffect(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst) {
  const bool active = hEngine && (hEngine->lSkinMendLevel >= 1 || hEngine->lReflectorLevel >= 1);
  return vfs::ToneEntry(hEngine, pSrc, pDst, active, ReflectorEffect);
}

int32_t RT31SkinMendByMask(VfsEngine* hEngine, VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst) {
  // The level is read only from a non-null engine; ByMask then rejects the null one.
  return ByMask(hEngine, pSrc, pDst, hEngine ? hEngine->lSkinMendLevel : 0, Curve::kMend, MendPair);
}

int32_t RT31ReflectorEffect(VfsEngine* hEngine, VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst) {
  return ByMask(hEngine, pSrc, pDst, hEngine ? hEngine->lReflectorLevel : 0, Curve::kReflector, ReflectPair);
}

// Takes mask, scale and level from the caller, so no engine is needed.
int32_t RT31SkinMendByMaskEx(MMemMgr mem, VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, const ImgMask* mask, int32_t s,
                             int32_t level) {
  return ByMaskEx(mem, pSrc, pDst, mask, s, level, Curve::kMend, MendPair);
}

int32_t RT31ReflectorEffectEx(MMemMgr mem, VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, const ImgMask* mask, int32_t s,
                              int32_t level) {
  return ByMaskEx(mem, pSrc, pDst, mask, s, level, Curve::kReflector, ReflectPair);
}

// Skips the layout check and the rectangle search, so the caller must pass YUYV pixels that
// already start at the first cell.
int32_t _SkinMendByMask_YUYV(MMemMgr mem, uint8_t* pixels, int32_t pitch, const ImgMask* mask, const Rect* cells,
                             int32_t s, int32_t level) {
  if (!pixels || !mask || !cells || s == 0) return RT31_ERR_PARAM;
  return RunKernel(mem, pixels, pitch, mask, cells, s, level, Curve::kMend, MendPair);
}

int32_t _ReflectorEffect_YUYV(MMemMgr mem, uint8_t* pixels, int32_t pitch, const ImgMask* mask, const Rect* cells,
                              int32_t s, int32_t level) {
  if (!pixels || !mask || !cells || s < 1) return RT31_ERR_PARAM;
  return RunKernel(mem, pixels, pitch, mask, cells, s, level, Curve::kReflector, ReflectPair);
}

}  // extern "C"
