// Complexion pass: brightening with a ruddy tint over the whole frame, then per
// skin strip the bronzer and the foundation.
#include <math.h>

#include "mcv_resize.h"
#include "rt31_mem.h"
#include "vfs_tone.h"

namespace {

// Upper bound on the bytes of one strip's mask; StripRows divides it by the strip width to get the
// rows a strip may have.
constexpr int32_t kStripMaskBytes = 3145728;
constexpr uint32_t kGrayPlane = 0x701;

int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
// With this flag a strip spans the full image width, the whole mask is used instead of its
// non-zero rectangle, and the rows below the mask get a strip of their own.
bool OneMask(const VfsEngine& e) { return (e.lInitFlags & VFS_FLAG_ONE_MASK) != 0; }

// Runs as a thread pool job and cannot return a value, so the kernel's result goes into the job
// record. The ruddy strength q travels as the unsigned p1 and is cast back here.
void WhitenBandProc(void* p) {
  auto* job = static_cast<vfs::ToneBand*>(p);
  job->result = RT31SkinWhitenByMaskEx(job->mem, &job->src, &job->dst, &job->mask, job->p0,
                                       static_cast<int32_t>(job->p1));
}

void BronzerBandProc(void* p) {
  auto* job = static_cast<vfs::ToneBand*>(p);
  job->result = RT31SkinBronzerByMaskEx(job->mem, &job->src, &job->dst, &job->mask, job->p0);
}

// Whitening of one unit: its chroma pair and its 2 or 4 luma values.
void WhitenUnit(uint8_t* u, uint8_t* v, uint8_t* const* ys, int32_t n, int32_t S, int32_t shift, const int32_t* A,
                int32_t r) {
  // S is the sum of 2 mask bytes with shift 9, or of 4 with shift 10, so g and t rest on the mean
  // mask value. A full pair gives S = 510 and g = 255; with r = 204, t = 510 * 204 >> 9 = 203.
  const int32_t g = S >> (shift - 8), t = (S * r) >> shift;
  int32_t U = *u, V = *v;
  if (U < 128) {
    // 13056 is 128 * 102, so the step is about 0.6 of the distance to neutral 128, scaled by t. U
    // = 100 with t = 203: 28 - 12 = 16, 16 * 203 >> 8 = 12, capped to 9, giving 109.
    int32_t dU = (((128 - U) + ((U * 102 - 13056) >> 8)) * t) >> 8;
    if (dU < 0) dU = 0;
    U += Min(dU, 9);
  }
  if (V > 128) {
    // The same scheme with a smaller gain: 42496 is 128 * 332, which leaves about 0.3 of the
    // distance above 128. V = 150 with t = 203: -22 + 28 = 6, 6 * 203 >> 8 = 4, giving 154.
    int32_t dV = (((128 - V) + ((V * 332 - 42496) >> 8)) * t) >> 8;
    if (dV < 0) dV = 0;
    // A V near 255 saturates: the step would carry it past the byte and wrap it to 0.
    V = Min(V + Min(dV, 4), 255);
  }
  *u = static_cast<uint8_t>(U), *v = static_cast<uint8_t>(V);
  // g reaches at most 255, so even a full mask keeps 1/256 of the old luma. With A[100] = 122 a
  // luma of 100 becomes (122 * 255 + 100) >> 8 = 121.
  for (int32_t k = 0; k < n; ++k) *ys[k] = static_cast<uint8_t>((A[*ys[k]] * g + *ys[k] * (256 - g)) >> 8);
}

void WhitenYuyv(VFS_OFFSCREEN& img, const uint8_t* mask, int32_t maskPitch, const int32_t* A, int32_t r) {
  for (int32_t y = 0; y < img.lHeight; ++y) {
    uint8_t* row = img.pData + static_cast<intptr_t>(y) * img.lPitch;
    const uint8_t* m = mask + static_cast<intptr_t>(y) * maskPitch;
    // Two pixels share one U and V, so the loop goes by pairs; the last column of an odd width
    // stays unchanged.
    for (int32_t p = 0; p < img.lWidth / 2; ++p) {
      uint8_t* q = row + 4 * p;
      uint8_t* ys[2] = {q, q + 2};
      WhitenUnit(q + 1, q + 3, ys, 2, m[2 * p] + m[2 * p + 1], 9, A, r);
    }
  }
}

// Semi-planar 4:2:0 in 2 x 2 blocks; vFirst for the V U chroma order.
void Whiten420(VFS_OFFSCREEN& img, const uint8_t* mask, int32_t maskPitch, const int32_t* A, int32_t r, bool vFirst) {
  // A block needs both of its luma rows, so the last row of an odd height is left alone, as is the
  // last column of an odd width in the inner loop.
  for (int32_t j = 0; 2 * j + 1 < img.lHeight; ++j) {
    uint8_t* y0 = img.ppu8Plane[0] + static_cast<intptr_t>(2 * j) * img.pi32Pitch[0];
    uint8_t* y1 = y0 + img.pi32Pitch[0];
    uint8_t* c = img.ppu8Plane[1] + static_cast<intptr_t>(j) * img.pi32Pitch[1];
    const uint8_t* m0 = mask + static_cast<intptr_t>(2 * j) * maskPitch;
    const uint8_t* m1 = m0 + maskPitch;
    for (int32_t x = 0; x + 1 < img.lWidth; x += 2) {
      uint8_t* ys[4] = {y0 + x, y0 + x + 1, y1 + x, y1 + x + 1};
      const int32_t S = m0[x] + m0[x + 1] + m1[x] + m1[x + 1];
      WhitenUnit(vFirst ? c + x + 1 : c + x, vFirst ? c + x : c + x + 1, ys, 4, S, 10, A, r);
    }
  }
}

// One strip of the complexion or whitening stage: images moved to (x, y) and
// sized to the strip mask; the strip mask is released whatever the result.
struct Strip {
  VfsEngine& e;
  ImgMask mask{};
  // Copies of the caller's records: Place can shift and shrink them for one strip while the
  // caller's records still describe the whole frame. The pixels behind them are shared.
  VFS_OFFSCREEN src, dst;
  Strip(VfsEngine& engine, const VFS_OFFSCREEN& s, const VFS_OFFSCREEN& d) : e(engine), src(s), dst(d) {}
  ~Strip() { RT31MaskRelease(e.hMemMgr, &mask); }
  // The mask is cleared right after it is created, so a byte that the later fill does not reach
  // weighs nothing in the blends.
  int32_t Create(int32_t w, int32_t h) {
    const int32_t r = RT31MaskCreate(e.hMemMgr, &mask, w, h);
    if (r == 0) RT31MaskSet(&mask, 0);
    return r;
  }
  // Call after Create, since the strip takes its size from the mask. That equality is what lets
  // the kernels' size checks pass.
  int32_t Place(int32_t x, int32_t y) {
    int32_t r = RT31ImgOffset(&src, x, y);
    if (r == 0) r = RT31ImgOffset(&dst, x, y);
    src.lWidth = dst.lWidth = mask.lWidth;
    src.lHeight = dst.lHeight = mask.lHeight;
    return r;
  }
};

// The bronzer goes first and the foundation then works on its output in dst. A bronzer level below
// 1 returns RT31_OK, so the foundation still runs.
int32_t BronzeAndFound(VfsEngine& e, Strip& s, int32_t F, bool parallel) {
  int32_t r;
  if (parallel) {
    r = RT31SkinBronzer_Parallel(e.hThreadPool, e.hMemMgr, &s.src, &s.dst, &s.mask, e.lSkinBronzerLevel);
    if (r == 0) {
      r = RT31SkinFoundation_Parallel(e.hThreadPool, e.hMemMgr, &s.src, &s.dst, &s.mask, F, e.u32SkinComplexionColor);
    }
  } else {
    r = RT31SkinBronzerByMaskEx(e.hMemMgr, &s.src, &s.dst, &s.mask, e.lSkinBronzerLevel);
    if (r == 0) r = RT31SkinFoundationByMaskEx(e.hMemMgr, &s.src, &s.dst, &s.mask, F, e.u32SkinComplexionColor);
  }
  return r;
}

// Mask rows per strip, rounded down to a multiple of 4. W = 2050, H = 1602, s = 4: 3145728 / 2050
// = 1534, 1534 / 4 = 383, result 380. W must be above 0, which both callers ensure by returning
// early on an empty mask. The result is 0 when fewer than 4 mask rows fit; the callers then handle
// all the rows as one strip.
int32_t StripRows(int32_t W, int32_t H, int32_t s) { return (Min(kStripMaskBytes / W, H) / s) & ~3; }

// The mask covers image pixels that the records must hold.
bool MaskFits(const VfsEngine& e, const VFS_OFFSCREEN& img) {
  const ImgMask& M = e.mskSkin;
  const int32_t s = e.lMaskScale;
  // The products are taken in 64 bits so that a large mask cannot overflow the test. Once it
  // passes, the 32-bit products of mask size and scale further down are bounded by the image size.
  // The image may be larger than the scaled mask.
  return M.pData && s >= 1 && static_cast<int64_t>(M.lWidth) * s <= img.lWidth &&
         static_cast<int64_t>(M.lHeight) * s <= img.lHeight;
}

int32_t ComplexionEffect(VfsEngine* e, VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst) {
  return RT31SkinComplexion(e, src, dst);
}

}  // namespace

extern "C" {

int32_t VFS_SkinComplexion(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t) {
  // Any one of the four levels at 1 or more makes the pass active. The null test comes first
  // because the levels are read through the handle.
  const bool active = hEngine && (hEngine->lSkinComplexionLevel >= 1 || hEngine->lSkinRuddyLevel >= 1 ||
                                  hEngine->lSkinComplexionLevel2 >= 1 || hEngine->lSkinBronzerLevel >= 1);
  return vfs::ToneEntry(hEngine, pSrc, pDst, active, ComplexionEffect);
}

// Whitening finishes over the whole mask before the first bronzer strip starts, so the bronzer and
// the foundation see brightened luma. An error returns at once and strips already done keep their
// changes.
int32_t RT31SkinComplexion(VfsEngine* hEngine, VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst) {
  if (!hEngine || !pSrc || !pDst) return RT31_ERR_PARAM;
  if (pSrc->lWidth != pDst->lWidth || pSrc->lHeight != pDst->lHeight) return RT31_ERR_MASK_SIZE;
  if (pSrc->u32Format != pDst->u32Format) return RT31_ERR_FORMAT;
  VfsEngine& e = *hEngine;
  if (!MaskFits(e, *pSrc)) return RT31_ERR_PARAM;
  const int32_t F = vfs::FoundationStrength(e.lSkinComplexionLevel2);
  int32_t r = SkinWhitenByMask(hEngine, pSrc, pDst);
  if (r != 0) return r;
  const ImgMask& M = e.mskSkin;
  const int32_t s = e.lMaskScale, H = pSrc->lHeight;
  Rect R = {0, 0, M.lWidth, M.lHeight};
  if (!OneMask(e)) {
    RT31MaskValidRect(&R, &M, 0);
    // Rows are widened to multiples of 4, and a bottom that passes the mask is lowered by 4 again.
    // In a mask of 398 rows, a bottom of 398 becomes 400 and then 396, while 388 stays 388; in one
    // of 400 rows, 400 is kept.
    R.top &= ~3;
    R.bottom = (R.bottom + 3) & ~3;
    if (R.bottom > M.lHeight) R.bottom -= 4;
  }
  // The rounding itself can empty the rectangle: in a mask of 3 rows the bottom goes from 3 to 4
  // and then to 0. Returning here also keeps a zero width away from the division in StripRows.
  if (R.right <= R.left || R.bottom <= R.top) return RT31_OK;
  const int32_t X = OneMask(e) ? 0 : R.left * s;
  // With one mask the strip takes the image width, which can exceed the scaled mask: 512 columns
  // at scale 4 give 2048 for an image of 2050.
  const int32_t W = OneMask(e) ? pDst->lWidth : (R.right - R.left) * s;
  const int32_t Hs = StripRows(W, H, s);
  int32_t cur = R.top;
  while (cur < R.bottom) {
    // For 398 rows and Hs = 380 the strips have 380 and 16 rows, then n is 0 and 2 rows remain for
    // the block below.
    const int32_t n = Min((R.bottom - cur) & ~3, Hs);
    if (n == 0) break;
    // Declared inside the loop so that each strip's mask is released before the next one is
    // created.
    Strip st(e, *pSrc, *pDst);
    r = st.Create(W, n * s);
    if (r == 0) r = _UpsampleMaskBilinear(e.hMemMgr, &M, R.left, cur, R.right, cur + n, s, &st.mask);
    if (r == 0) r = st.Place(X, cur * s);
    if (r == 0) r = BronzeAndFound(e, st, F, true);
    if (r != 0) return r;
    cur += n;
  }
  // Takes what the loop left, on the calling thread: fewer than 4 rows, or the whole rectangle
  // when Hs is 0. Without the one-mask flag both ends are multiples of 4, so this runs just in the
  // latter case.
  if (cur < R.bottom) {
    Strip st(e, *pSrc, *pDst);
    r = st.Create(W, (R.bottom - cur) * s);
    if (r == 0) r = _UpsampleMaskBilinear(e.hMemMgr, &M, R.left, cur, R.right, R.bottom, s, &st.mask);
    if (r == 0) r = st.Place(X, cur * s);
    if (r == 0) r = BronzeAndFound(e, st, F, false);
    if (r != 0) return r;
    cur = R.bottom;
  }
  const int32_t Heven = H & ~1;
  // Rows below the scaled mask, up to the even height: 398 mask rows at scale 4 end at 1592, so an
  // image of 1602 rows has 10 left. The mask row range passed to the upsampler is empty, starting
  // and ending at the mask's last edge.
  if (OneMask(e) && cur * s < Heven && M.lHeight * s < Heven) {
    Strip st(e, *pSrc, *pDst);
    r = st.Create(W, Heven - M.lHeight * s);
    if (r == 0) r = _UpsampleMaskBilinear(e.hMemMgr, &M, 0, cur, M.lWidth, cur, s, &st.mask);
    if (r == 0) r = st.Place(0, M.lHeight * s);
    if (r == 0) r = BronzeAndFound(e, st, F, false);
    if (r != 0) return r;
  }
  return RT31_OK;
}

// Works over the whole mask, not its non-zero rectangle, because the zero bytes leave their pixels
// as they are. The size, mask and format checks come before the level test, so a bad call fails
// even with both levels off.
int32_t SkinWhitenByMask(VfsEngine* hEngine, VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst) {
  if (!hEngine || !pSrc || !pDst) return RT31_ERR_PARAM;
  if (pSrc->lWidth != pDst->lWidth || pSrc->lHeight != pDst->lHeight) return RT31_ERR_MASK_SIZE;
  VfsEngine& e = *hEngine;
  if (!MaskFits(e, *pSrc)) return RT31_ERR_PARAM;
  if (pSrc->u32Format != pDst->u32Format) return RT31_ERR_FORMAT;
  if (e.lSkinComplexionLevel < 1 && e.lSkinRuddyLevel < 1) return RT31_OK;
  // Levels are scaled down in whole numbers: complexion 70 gives w = 42 and ruddy 60 gives q = 48.
  const int32_t w = (60 * e.lSkinComplexionLevel) / 100, q = (80 * e.lSkinRuddyLevel) / 100;
  const ImgMask& M = e.mskSkin;
  if (M.lWidth <= 0 || M.lHeight <= 0) return RT31_OK;
  const int32_t s = e.lMaskScale, H = pSrc->lHeight;
  const int32_t W = OneMask(e) ? pDst->lWidth : M.lWidth * s;
  const int32_t Hs = StripRows(W, H, s);
  int32_t r = RT31_OK;
  for (int32_t cur = 0; cur < M.lHeight;) {
    const int32_t n = Min((M.lHeight - cur) & ~3, Hs);
    Strip st(e, *pSrc, *pDst);
    if (n > 0) {
      r = st.Create(W, n * s);
      if (r != 0) return r;
      // Working memory for the resizer, sized by the output width. It is freed straight after the
      // call, before the result is looked at, so no error path has to free it; the strip mask goes
      // with st.
      void* scratch = MMemAlloc(e.hMemMgr, 12u * static_cast<uint32_t>(W));
      if (!scratch) return RT31_ERR_NO_MEMORY;
      VSVL_OFFSCREEN from{}, to{};
      from.u32PixelFormat = to.u32PixelFormat = kGrayPlane;
      // The resizer sees just the n mask rows of this strip, so rows of the neighbouring strips do
      // not enter its interpolation. Changing the strip height can therefore change pixels near
      // the strip borders.
      from.i32Width = M.lWidth, from.i32Height = n;
      from.ppu8Plane[0] = M.pData + static_cast<intptr_t>(cur) * M.lPitch, from.pi32Pitch[0] = M.lPitch;
      to.i32Width = W, to.i32Height = n * s, to.ppu8Plane[0] = st.mask.pData, to.pi32Pitch[0] = st.mask.lPitch;
      r = mcvResize(scratch, 12u * static_cast<uint32_t>(W), &from, &to, 1, 0, n * s);
      MMemFree(e.hMemMgr, scratch);
      // A strip mask the resizer could not fill leaves its strip unchanged.
      if (r != 0) return RT31_ERR_PARAM;
      r = st.Place(0, cur * s);
      if (r == 0) r = RT31SkinWhiten_Parallel(e.hThreadPool, e.hMemMgr, &st.src, &st.dst, &st.mask, w, q);
      if (r != 0) return r;
      cur += n;
      continue;
    }
    // Reached when n is 0; this strip covers all the remaining mask rows, hence the break after
    // it.
    r = st.Create(W, (M.lHeight - cur) * s);
    if (r == 0) r = _UpsampleMaskBilinear(e.hMemMgr, &M, 0, cur, M.lWidth, M.lHeight, s, &st.mask);
    if (r == 0) r = st.Place(0, cur * s);
    if (r == 0) r = RT31SkinWhitenByMaskEx(e.hMemMgr, &st.src, &st.dst, &st.mask, w, q);
    if (r != 0) return r;
    break;
  }
  const int32_t Heven = H & ~1;
  if (OneMask(e) && M.lHeight * s < Heven) {
    Strip st(e, *pSrc, *pDst);
    r = st.Create(W, Heven - M.lHeight * s);
    if (r == 0) r = _UpsampleMaskBilinear(e.hMemMgr, &M, 0, M.lHeight, M.lWidth, M.lHeight, s, &st.mask);
    if (r == 0) r = st.Place(0, M.lHeight * s);
    if (r == 0) r = RT31SkinWhitenByMaskEx(e.hMemMgr, &st.src, &st.dst, &st.mask, w, q);
  }
  return r;
}

int32_t RT31SkinWhiten_Parallel(ThreadPool pool, MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst,
                                const ImgMask* mask, int32_t w, int32_t q) {
  if (!src || !dst || !mask) return RT31_ERR_PARAM;
  if (dst->lWidth != src->lWidth || dst->lHeight != src->lHeight) return RT31_ERR_PARAM;
  if (q < 1 && w < 1) return RT31_OK;
  // A unit's result depends on its own pixels and mask bytes alone, so bands give the same image
  // as a single call as long as no 2 x 2 block is split between two of them.
  return vfs::RunToneBands(pool, mem, src, dst, mask, w, static_cast<uint32_t>(q), WhitenBandProc);
}

int32_t RT31SkinBronzer_Parallel(ThreadPool pool, MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst,
                                 const ImgMask* mask, int32_t level) {
  if (!src || !dst || !mask) return RT31_ERR_PARAM;
  if (dst->lWidth != src->lWidth || dst->lHeight != src->lHeight) return RT31_ERR_PARAM;
  if (level < 1) return RT31_OK;
  return vfs::RunToneBands(pool, mem, src, dst, mask, level, 0, BronzerBandProc);
}

// The pixels are read from dst and written back to it, so dst must already hold the image.
int32_t RT31SkinWhitenByMaskEx(MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst, const ImgMask* mask,
                               int32_t w, int32_t q) {
  if (w == 0 && q == 0) return RT31_OK;
  if (!src || !dst || !mask || !mask->pData) return RT31_ERR_PARAM;
  if (dst->lWidth != src->lWidth || dst->lHeight != src->lHeight) return RT31_ERR_PARAM;
  if (mask->lWidth < dst->lWidth || mask->lHeight < dst->lHeight) return RT31_ERR_PARAM;
  int32_t A[256];
  const int32_t r0 = _GetBezierCurve(mem, 0, 0, 100, 250, 250, 255, A);
  if (r0 != 0) return r0;
  const int32_t a = Clamp255((255 * w) / 100), r = Clamp255((255 * q) / 100);
  // Mixes the curve with the identity by strength a. w = 30 gives a = 76, and A[100] = (175 * 76 +
  // 100 * 180) >> 8 = 122. With w = 0 the table is the identity, so a purely ruddy call keeps the
  // luma.
  for (int32_t i = 0; i < 256; ++i) A[i] = (A[i] * a + i * (256 - a)) >> 8;
  switch (src->u32Format) {
    case RT31_FMT_YUYV: {
      VFS_OFFSCREEN d = *dst;
      d.lPitch = src->lPitch;
      WhitenYuyv(d, mask->pData, mask->lPitch, A, r);
      return RT31_OK;
    }
    case RT31_FMT_YUV420LP:
      if (dst->u32Format != RT31_FMT_YUV420LP) return RT31_ERR_PARAM;
      Whiten420(*dst, mask->pData, mask->lPitch, A, r, false);
      return RT31_OK;
    case RT31_FMT_YUV420VU: return _SkinWhitenByMask_YUV420_VUVU(dst, mask->pData, mask->lPitch, A, r);
    default: return RT31_ERR_FORMAT;
  }
}

// Checks pointers and format but not the mask size: the mask must cover the image.
int32_t _SkinWhitenByMask_YUV420_VUVU(VFS_OFFSCREEN* img, const uint8_t* mask, int32_t maskPitch, const int32_t* A,
                                      int32_t r) {
  if (!img || img->u32Format != RT31_FMT_YUV420VU || !mask || !A) return RT31_ERR_PARAM;
  Whiten420(*img, mask, maskPitch, A, r, true);
  return RT31_OK;
}

// Fills an S-shaped table, darker below the middle and brighter above it. The offset d is 0 at i =
// 0, largest at 64 and back near 0 at 127, so the ends stay fixed and the halves meet. L = 100, i
// = 64: d = 32, so C[64] = 32 and C[191] = 223.
int32_t _EnhanceContrast(int32_t L, uint8_t* C) {
  for (int32_t i = 0; i < 128; ++i) {
    const double sq = (i / 256.0) * (i / 256.0);
    const float d = static_cast<float>(i - 2.0 * sq * 256.0);
    const float shift = static_cast<float>(L) * d / 100.0f;
    C[i] = static_cast<uint8_t>(Clamp255(static_cast<int32_t>(static_cast<float>(i) - shift)));
    C[255 - i] = static_cast<uint8_t>(Clamp255(static_cast<int32_t>(static_cast<float>(255 - i) + shift)));
  }
  return 0;
}

// Fills a table that draws values towards o by a cubic on each side, leaving o itself fixed. For o
// = 10: N[0] = 0, N[100] = 10 + 12 = 22, N[255] = 253. o must be above 0, since the lower side
// divides by a * a.
void _GetObjNearValue(int32_t o, uint8_t* N) {
  const double a = o / 256.0;
  for (int32_t i = 0; i <= o && i < 256; ++i) {
    const double t = a - i / 256.0;
    N[i] = static_cast<uint8_t>(Clamp255(static_cast<int32_t>(256.0 * (a - t * t * t / (a * a)) + 0.5)));
  }
  for (int32_t i = o; i < 256; ++i) {
    const double t = (i - o) / 256.0;
    const int32_t v = o + static_cast<int32_t>(256.0 * t * t * t / ((1 - a) * (1 - a)) + 0.5);
    N[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
}

int32_t RT31SkinBronzerByMaskEx(MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst, const ImgMask* mask,
                                int32_t level) {
  if (!src || !dst || !mask) return RT31_ERR_PARAM;
  if (dst->lWidth != src->lWidth || dst->lHeight != src->lHeight) return RT31_ERR_PARAM;
  if (level < 1) return RT31_OK;
  // YUYV is the one layout the bronzer changes. The other listed layouts succeed untouched, before
  // the mask is examined, which lets the foundation that follows still run; an unlisted one is an
  // error.
  switch (src->u32Format) {
    case RT31_FMT_YUYV: break;
    case RT31_FMT_UYVY:
    case RT31_FMT_Y1VY0U:
    case RT31_FMT_YUV422PLANAR:
    case RT31_FMT_YUV422LP:
    case RT31_FMT_YUV420PLANAR:
    case RT31_FMT_YUV420LP:
    case RT31_FMT_YUV420VU: return RT31_OK;
    default: return RT31_ERR_FORMAT;
  }
  if (!mask->pData || mask->lWidth < dst->lWidth || mask->lHeight < dst->lHeight) return RT31_ERR_PARAM;
  auto* C = static_cast<uint8_t*>(MMemAlloc(mem, 256));
  auto* N = static_cast<uint8_t*>(MMemAlloc(mem, 256));
  if (!C || !N) {
    MMemFree(mem, C);
    MMemFree(mem, N);
    return RT31_ERR_NO_MEMORY;
  }
  MMemSet(C, 0, 256);
  MMemSet(N, 0, 256);
  // k is not capped while the contrast strength stops at 100, so levels above 100 keep
  // strengthening the pull towards 10.
  const int32_t k = (160 * level) / 100;
  _EnhanceContrast(Min(level, 100), C);
  _GetObjNearValue(10, N);
  for (int32_t y = 0; y < dst->lHeight; ++y) {
    uint8_t* row = dst->pData + static_cast<intptr_t>(y) * dst->lPitch;
    const uint8_t* m = mask->pData + static_cast<intptr_t>(y) * mask->lPitch;
    for (int32_t p = 0; p < dst->lWidth / 2; ++p) {
      if (m[2 * p] == 0 && m[2 * p + 1] == 0) continue;
      for (int32_t b = 0; b < 2; ++b) {
        const int32_t mv = m[2 * p + b];
        if (mv == 0) continue;
        uint8_t& Y = row[4 * p + 2 * b];
        // Level 100, Y = 150, mask 200: k = 160 and N[150] = 55 give i = (150 * 96 + 160 * 55) >>
        // 8 = 90; C[90] = 63, so Y becomes (150 * 56 + 200 * 63) >> 8 = 82. Above level 160 k
        // exceeds 256 and the first weight turns negative; the & 0xFF keeps i inside the table.
        const int32_t i = ((Y * (256 - k) + k * N[Y]) >> 8) & 0xFF;
        const int32_t v = (Y * (256 - mv) + mv * C[i]) >> 8;
        Y = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
    }
  }
  MMemFree(mem, N);
  MMemFree(mem, C);
  return RT31_OK;
}

}  // extern "C"
