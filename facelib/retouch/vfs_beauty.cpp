// Beauty pass: brightening and foundation in one pixel loop over every 4:2:2
// and 4:2:0 layout, reading the low-resolution skin mask per pixel; with the
// pool, row bands whose seams are recomputed from saved pixels afterwards.
#include "rt31_mem.h"
#include "vfs_tone.h"

namespace {

int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// Strengths and target for one run: w whitens the luma, F pulls luma and chroma towards Yt, Ut,
// Vt, which come unpacked from the word FoundationTarget returns.
struct Params {
  int32_t w, F, Yt, Ut, Vt;
};

// Two steps, each skipped while its strength times m is below 256, because the shift would give
// zero. Whitening adds t = (a * Y) >> 8 and takes back t * Y / 256, so bright lumas gain less.
// With w 57, m 255, Y 100: a is 56, t is 21, and Y becomes 112.
int32_t Luma(const Params& p, int32_t Y, int32_t m) {
  if (Y == 0) return 0;
  if (p.w * m >= 256) {
    const int32_t a = (p.w * m) >> 8, q = a * Y;
    Y = Clamp255(((q & ~255) + Y * (256 - (q >> 8))) >> 8);
  }
  if (p.F * m >= 256) {
    const int32_t f = (p.F * m) >> 8;
    // The pull starts from the whitened Y, so the order of the two steps matters. It vanishes at
    // distance 0 and at 120 from the target and scales with Y. With F 60, m 255, Y 112, Yt 217: f
    // is 59, the product 15 * (105 * 25) is 39375, and Y gains 1.
    Y = Clamp255(Y + (((120 - Abs(Y - p.Yt)) * ((p.Yt - Y) * ((f * Y) >> 8))) >> 15));
  }
  return Y;
}

void Chroma(const Params& p, uint8_t* u, uint8_t* v, int32_t g) {
  // Unlike Luma, this divides by 100, so the same F and mask value act more strongly on chroma.
  // With F 60 and g 255, c is 153; a U of 128 with target 102 gets -373932 >> 15, which rounds
  // down to -12, giving 116.
  const int32_t c = (p.F * g) / 100;
  if (c <= 0) return;
  *u = static_cast<uint8_t>(Clamp255(*u + (((120 - Abs(*u - p.Ut)) * (c * (p.Ut - *u))) >> 15)));
  *v = static_cast<uint8_t>(Clamp255(*v + (((120 - Abs(*v - p.Vt)) * (c * (p.Vt - *v))) >> 15)));
}

// Byte places of pixel pair (x, x + 1) of row y; u and v null on rows whose
// chroma the pair does not change.
struct PairBytes {
  uint8_t *y0, *y1, *u, *v;
};

// Returns false for a layout without an entry here, which the caller uses to choose the pixel by
// pixel path. x must be even: packed groups start at 2 * x, and interleaved chroma pairs start at
// x.
bool Locate(const VFS_OFFSCREEN& im, int32_t x, int32_t y, PairBytes* b) {
  auto plane = [&](int p, int32_t row, int32_t col) {
    return im.ppu8Plane[p] + static_cast<intptr_t>(row) * im.pi32Pitch[p] + col;
  };
  uint8_t* g = im.pData + static_cast<intptr_t>(y) * im.lPitch + 2 * x;
  // In 4:2:0 two luma rows share a chroma row, so chroma is handed out on odd rows only; otherwise
  // the pull would be applied twice. Luma rows 4 and 5 share chroma row 2, which is reached from
  // row 5.
  const bool odd = (y & 1) != 0;
  switch (im.u32Format) {
    case RT31_FMT_YUYV: *b = {g, g + 2, g + 1, g + 3}; return true;
    case RT31_FMT_UYVY: *b = {g + 1, g + 3, g, g + 2}; return true;
    case RT31_FMT_Y1VY0U: *b = {g + 2, g, g + 3, g + 1}; return true;
    case RT31_FMT_YUV422PLANAR: *b = {plane(0, y, x), plane(0, y, x + 1), plane(1, y, x / 2), plane(2, y, x / 2)}; return true;
    case RT31_FMT_YUV422LP: *b = {plane(0, y, x), plane(0, y, x + 1), plane(1, y, x), plane(1, y, x + 1)}; return true;
    case RT31_FMT_YUV420PLANAR:
      *b = {plane(0, y, x), plane(0, y, x + 1), odd ? plane(1, y / 2, x / 2) : nullptr, odd ? plane(2, y / 2, x / 2) : nullptr};
      return true;
    case RT31_FMT_YUV420LP:
      *b = {plane(0, y, x), plane(0, y, x + 1), odd ? plane(1, y / 2, x) : nullptr, odd ? plane(1, y / 2, x + 1) : nullptr};
      return true;
    case RT31_FMT_YUV420VU:
      *b = {plane(0, y, x), plane(0, y, x + 1), odd ? plane(1, y / 2, x + 1) : nullptr, odd ? plane(1, y / 2, x) : nullptr};
      return true;
    default: return false;
  }
}

// Makes the record usable for Locate: formats with this bit are addressed through ppu8Plane, the
// others through pData. It may change the record, so callers pass a local copy.
bool PlaneForm(VFS_OFFSCREEN* im) {
  if (im->u32Format & 0x10000000u) {
    if (!im->ppu8Plane[0] && !im->pData) return false;
    if (RT31ImgChunky2Plannar(im) != 0) return false;
    return im->ppu8Plane[0] != nullptr;
  }
  return im->pData != nullptr;
}

// One unit of work for the pool. A worker writes only its own job's result, which is read after
// the parallel call returns.
struct BandJob {
  MMemMgr mem;
  VFS_OFFSCREEN src, dst;
  ImgMask mask;
  int32_t s, w, F;
  uint32_t colour;
  int32_t result;
};

void BeautyBandProc(void* p) {
  auto* j = static_cast<BandJob*>(p);
  j->result = RT31SkinBeautyByMaskEx(j->mem, &j->src, &j->dst, &j->mask, j->s, j->w, j->F, j->colour);
}

// Bytes of working memory for each band, stepped by the pixel count of the whole image rather than
// of the band. A 1920 x 1080 image has 2073600 pixels and gets 3670016 bytes per band.
uint32_t PoolBytes(int64_t pixels) {
  if (pixels <= 2097152) return 3670016u;
  if (pixels <= 5242880) return 4194304u;
  if (pixels <= 12582912) return 8388608u;
  return 18874368u;
}

// Grows the skin's bounds by one cell on each side, held inside rcMask, because interpolation
// spreads a skin cell's value into its neighbours. Skin on rows 0 to 19 of a 24 row mask gives cy0
// 0 and cy1 21.
void MarginRect(const ImgMask& m, int32_t* cx0, int32_t* cy0, int32_t* cx1, int32_t* cy1) {
  Rect R;
  RT31MaskValidRect(&R, &m, 0);
  const Rect& rc = m.rcMask;
  *cx0 = R.left - 1 > rc.left ? R.left - 1 : rc.left;
  *cx1 = R.right + 1 < rc.right ? R.right + 1 : rc.right;
  *cy0 = R.top - 1 > rc.top ? R.top - 1 : rc.top;
  *cy1 = R.bottom + 1 < rc.bottom ? R.bottom + 1 : rc.bottom;
}

// A view of `img` moved to (x, y) with the size left from there.
int32_t Moved(const VFS_OFFSCREEN& img, int32_t x, int32_t y, VFS_OFFSCREEN* out) {
  *out = img;
  const int32_t r = RT31ImgOffset(out, x, y);
  out->lWidth = img.lWidth - x, out->lHeight = img.lHeight - y;
  return r;
}

}  // namespace

extern "C" {

int32_t RT31SkinBeautyByMaskEx(MMemMgr mem, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, const ImgMask* mask,
                               int32_t s, int32_t w, int32_t F, uint32_t colour) {
  if (!pSrc || !pDst || !mask || !mask->pData) return RT31_ERR_PARAM;
  if (pDst->lWidth != pSrc->lWidth || pDst->lHeight != pSrc->lHeight) return RT31_ERR_PARAM;
  int32_t cx0, cy0, cx1, cy1;
  MarginRect(*mask, &cx0, &cy0, &cx1, &cy1);
  Rect px;
  if (!vfs::PixelRect(*pSrc, *mask, s, cx0, cy0, cx1, cy1, &px)) return RT31_OK;
  const uint32_t yuv = vfs::FoundationTarget(colour);
  const Params p{w, F, static_cast<int32_t>((yuv >> 16) & 0xFF), static_cast<int32_t>((yuv >> 8) & 0xFF),
                 static_cast<int32_t>(yuv & 0xFF)};
  // With both strengths zero no pixel can change, so this leaves before the sampler takes memory.
  if (F == 0 && w == 0) return RT31_OK;
  VFS_OFFSCREEN src = *pSrc, dst = *pDst;
  if (!PlaneForm(&src) || !PlaneForm(&dst)) return RT31_ERR_PARAM;
  const vfs::MaskSampler m(mem, *mask, s);
  if (!m.ok()) return RT31_ERR_NO_MEMORY;
  PairBytes b;
  // Used here only as a test of the layout; the loop locates each pair again.
  if (Locate(src, px.left, px.top, &b)) {
    for (int32_t y = px.top; y < px.bottom; ++y) {
      for (int32_t x = px.left; x < px.right; x += 2) {
        const int32_t m0 = m.At(x, y), m1 = m.At(x + 1, y);
        // When just one of the two values is zero, the pair still goes on: Luma leaves that pixel
        // alone, while the shared chroma takes the mean of both.
        if (m0 <= 0 && m1 <= 0) continue;
        Locate(src, x, y, &b);
        *b.y0 = static_cast<uint8_t>(Luma(p, *b.y0, m0));
        *b.y1 = static_cast<uint8_t>(Luma(p, *b.y1, m1));
        if (b.u) Chroma(p, b.u, b.v, (m0 + m1) >> 1);
      }
    }
    return RT31_OK;
  }
  const Rect& rc = mask->rcMask;
  for (int32_t y = px.top; y < px.bottom; ++y) {
    for (int32_t x = px.left; x < px.right; ++x) {
      int32_t cx = x / s, cy = y / s;
      const int32_t fx = (x * 256) / s - cx * 256, fy = (y * 256) / s - cy * 256;
      // The fractions are taken before this clamp. In the last column the cell steps back but fx
      // stays: with s 4 and 4 columns, x 14 has cell 3 and fx 128, and reads halfway between cells
      // 2 and 3. The mask therefore needs at least two rows and two columns.
      if (cx > rc.right - 2) cx = rc.right - 2;
      if (cy > rc.bottom - 2) cy = rc.bottom - 2;
      const int32_t a = m.Cell(cx, cy), bb = m.Cell(cx + 1, cy), c = m.Cell(cx, cy + 1), d = m.Cell(cx + 1, cy + 1);
      // Bilinear in Q8. Cells 120, 200 over 90, 160 with fx 64 and fy 128 give 5120 - 3840 - 320 =
      // 960, and 960 >> 8 adds 3 to 120, so mv is 123.
      const int32_t mv = a + ((fx * (bb - a) + fy * (c - a) + (((a - bb + d - c) * (fx * fy)) >> 8)) >> 8);
      if (mv <= 0) continue;
      const uint32_t v = RT31ImgGetPixel(&src, x, y);
      uint8_t Y = static_cast<uint8_t>(Luma(p, (v >> 16) & 0xFF, mv));
      uint8_t U = (v >> 8) & 0xFF, V = v & 0xFF;
      Chroma(p, &U, &V, mv);
      RT31ImgSetPixel(&dst, x, y, static_cast<uint32_t>(Y) << 16 | static_cast<uint32_t>(U) << 8 | V);
    }
  }
  return RT31_OK;
}

// Cuts the mask rows into n bands of hb, the last taking the remainder. A band cannot see the mask
// row below its last one, so that row comes out with the wrong interpolation. A second round
// recomputes it from saved pixels with a two row mask, and the result is copied over. With 21 rows
// and n 4, hb is 5 and the boundaries B are 5, 10 and 15.
int32_t RT31SkinBeauty_Parallel(ThreadPool pool, MMemMgr mem, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst,
                                const ImgMask* mask, int32_t s, int32_t w, int32_t F, uint32_t colour) {
  if (!pSrc || !pDst || !mask || !mask->pData || s < 1) return RT31_ERR_PARAM;
  if (pDst->lWidth != pSrc->lWidth || pDst->lHeight != pSrc->lHeight) return RT31_ERR_PARAM;
  const int32_t n = RT31Thread_GetCounts();
  int32_t cx0, cy0, cx1, cy1;
  MarginRect(*mask, &cx0, &cy0, &cx1, &cy1);
  const int32_t hb = (cy1 - cy0) / n;
  // Fewer than two mask rows per band: one band (a band reads the row below each of its rows).
  if (!pool || hb < 2 || cx1 <= cx0) return RT31SkinBeautyByMaskEx(mem, pSrc, pDst, mask, s, w, F, colour);
  const Rect& rc = mask->rcMask;
  if (cx0 < rc.left || cy0 < rc.top) return RT31_OK;
  const int32_t sx = s * cx0;
  const int32_t seamW = s * (cx1 - cx0);
  const uint32_t poolBytes = PoolBytes(static_cast<int64_t>(pSrc->lWidth) * pSrc->lHeight);
  if (sx + seamW > pSrc->lWidth || s * cy1 > pSrc->lHeight) return RT31_ERR_PARAM;
  // Each window reaches one cell past the margin where the mask has it, so its last
  // cell column (and the last band's last row) interpolate with their true neighbours,
  // as the single call does.
  const int32_t winW = (cx1 + 1 < rc.right ? cx1 + 1 : rc.right) - cx0;
  const int32_t lastEnd = cy1 + 1 < rc.bottom ? cy1 + 1 : rc.bottom;
  // pData addresses the cell at the top left of rcMask, hence the subtraction.
  uint8_t* start = mask->pData + static_cast<intptr_t>(cy0 - rc.top) * mask->lPitch + (cx0 - rc.left);
  // The first n jobs are the bands, the n - 1 after them the seams.
  auto* jobs = static_cast<BandJob*>(MMemAlloc(mem, sizeof(BandJob) * (2 * n - 1)));
  auto* ptrs = static_cast<void**>(MMemAlloc(mem, sizeof(void*) * n));
  auto* seams = static_cast<VFS_OFFSCREEN*>(MMemAlloc(mem, sizeof(VFS_OFFSCREEN) * (n - 1)));
  auto* block = static_cast<uint8_t*>(MMemAlloc(mem, poolBytes * static_cast<uint32_t>(n)));
  int32_t r = jobs && ptrs && seams && block ? RT31_OK : RT31_ERR_NO_MEMORY;
  int32_t managers = 0, seamCount = 0;
  if (r == 0) {
    MMemSet(jobs, 0, sizeof(BandJob) * (2 * n - 1));
    MMemSet(seams, 0, sizeof(VFS_OFFSCREEN) * (n - 1));
    // Each band has its own memory manager over its own slice of block, so workers running
    // together do not allocate from a shared one. managers counts those created, for the cleanup.
    for (; managers < n; ++managers) {
      jobs[managers].mem = MMemMgrCreate(block + poolBytes * static_cast<uint32_t>(managers), poolBytes);
      if (!jobs[managers].mem) {
        r = RT31_ERR_NO_MEMORY;
        break;
      }
    }
  }
  // Seams: the untreated pixels of mask rows B - 1 and B, saved before any band runs.
  for (int32_t k = 0; r == 0 && k < n - 1; ++k) {
    const int32_t B = cy0 + (k + 1) * hb;
    r = RT31ImgCreate(mem, &seams[k], pSrc->u32Format, seamW, 2 * s);
    if (r != 0) break;
    // Counted before the next call can fail, so the cleanup still releases this image.
    ++seamCount;
    r = RT31ImgChunky2Plannar(&seams[k]);
    VFS_OFFSCREEN from;
    if (r == 0) r = Moved(*pSrc, sx, s * (B - 1), &from);
    from.lWidth = seamW, from.lHeight = 2 * s;
    if (r == 0) r = RT31ImgCpy(&from, &seams[k]);
  }
  if (r == 0) {
    for (int32_t k = 0; k < n && r == 0; ++k) {
      BandJob& j = jobs[k];
      const int32_t top = cy0 + k * hb, rows = k == n - 1 ? lastEnd - top : hb;
      // The window's own rectangle starts at 0, 0, and the image views below move by the matching
      // sx and s * top, so cell and pixel coordinates stay aligned.
      j.mask = {start + static_cast<intptr_t>(k) * hb * mask->lPitch, mask->lPitch, winW, rows, {0, 0, winW, rows}};
      r = Moved(*pSrc, sx, s * top, &j.src);
      if (r == 0) r = Moved(*pDst, sx, s * top, &j.dst);
      j.s = s, j.w = w, j.F = F, j.colour = colour;
      ptrs[k] = &j;
    }
  }
  if (r == 0) {
    RT31DoWork_Parallel(pool, BeautyBandProc, ptrs, n);
    for (int32_t k = 0; k < n && r == 0; ++k) r = jobs[k].result;
  }
  if (r == 0) {
    for (int32_t k = 0; k < n - 1; ++k) {
      BandJob& j = jobs[n + k];
      // The bands have finished by now, so their managers can serve the seam jobs.
      j.mem = jobs[k].mem;
      j.mask = {start + static_cast<intptr_t>((k + 1) * hb - 1) * mask->lPitch, mask->lPitch, winW, 2, {0, 0, winW, 2}};
      j.src = j.dst = seams[k];
      j.s = s, j.w = w, j.F = F, j.colour = colour;
      ptrs[k] = &j;
    }
    RT31DoWork_Parallel(pool, BeautyBandProc, ptrs, n - 1);
    for (int32_t k = 0; k < n - 1 && r == 0; ++k) r = jobs[n + k].result;
  }
  for (int32_t k = 0; r == 0 && k < n - 1; ++k) {
    const int32_t B = cy0 + (k + 1) * hb;
    VFS_OFFSCREEN top = seams[k], to;
    // Only the upper half is copied back, mask row B - 1. The lower half lacked its own row below,
    // and the next band has already treated those pixels correctly. With s 4 and B 5, pixel rows
    // 16 to 19 are replaced.
    top.lHeight = s;
    r = Moved(*pDst, sx, s * (B - 1), &to);
    to.lWidth = seamW, to.lHeight = s;
    if (r == 0) r = RT31ImgCpy(&top, &to);
  }
  // Reached after success and failure alike. The managers live inside block, so they are destroyed
  // before it is freed.
  for (int32_t k = 0; k < seamCount; ++k) RT31ImgRelease(mem, &seams[k]);
  for (int32_t k = 0; k < managers; ++k) MMemMgrDestroy(jobs[k].mem);
  MMemFree(mem, block);
  MMemFree(mem, seams);
  MMemFree(mem, ptrs);
  MMemFree(mem, jobs);
  return r;
}

int32_t RT31SkinBeautyByMask(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst) {
  if (!hEngine || !pSrc || !pDst) return RT31_ERR_PARAM;
  if (pSrc->lWidth != pDst->lWidth || pSrc->lHeight != pDst->lHeight) return RT31_ERR_MASK_SIZE;
  if (pSrc->u32Format != pDst->u32Format) return RT31_ERR_FORMAT;
  // Checked ahead of the mask, so an image whose planes do not cover its size is refused even when
  // there is no skin to treat.
  if (!vfs::ImageCovers(*pSrc) || !vfs::ImageCovers(*pDst)) return RT31_ERR_PARAM;
  const VfsEngine& e = *hEngine;
  // Level 30 gives 57; from level 134 on the value would pass 256 and is held there, the full
  // weight of the Q8 blend in Luma.
  const int32_t w0 = (96 * e.lSkinComplexionLevel) / 50;
  const int32_t w = w0 < 256 ? w0 : 256;
  const int32_t F = vfs::FoundationStrength(e.lSkinComplexionLevel2);
  const ImgMask mask = e.mskSkin;
  if (!mask.pData) return RT31_OK;
  if (!e.bMultiThread || !e.hThreadPool) {
    return RT31SkinBeautyByMaskEx(e.hMemMgr, pSrc, pDst, &mask, e.lMaskScale, w, F, e.u32SkinComplexionColor);
  }
  return RT31SkinBeauty_Parallel(e.hThreadPool, e.hMemMgr, pSrc, pDst, &mask, e.lMaskScale, w, F,
                                 e.u32SkinComplexionColor);
}

}  // extern "C"
