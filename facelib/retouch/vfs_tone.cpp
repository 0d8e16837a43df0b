/*
 * Holds the shared steps of the skin-tone effects: checking a caller's picture, spreading a coarse
 * skin mask over pixels, splitting work into bands and pulling colours towards a foundation shade.
 * ToneEntry validates the records, refreshes the skin mask and then hands interior copies to one
 * effect. RunToneBands cuts image and mask into matching bands and calls a kernel on each, and the
 * foundation kernel here is run that way. Coarse masks reach pixels through MaskSampler, whose
 * ok() has to be true before sampling, or through _UpsampleMaskBilinear, which writes an enlarged
 * mask. The setters only store values on the engine.
 */
#include "vfs_tone.h"

#include "rt31_colour.h"
#include "rt31_mem.h"

namespace {

// Scratch memory for one band. RunToneBands takes all bands' pools as one block from the caller's
// manager, so 4 bands need 4 MB there.
constexpr uint32_t kBandPoolBytes = 1u << 20;

const char kNotice[] = "Velmora retouch effects";
const ModuleVersion kBright = {3, 5, 0, 503, "Velmora_SkinBright_3.5.0.503", "03/13/2015", kNotice};
const ModuleVersion kBronzer = {1, 0, 0, 1, "Velmora_SkinBronzer_1.0.0.1", "09/25/2014", kNotice};
const ModuleVersion kFoundation = {3, 2, 0, 3, "Velmora_Foundation_3.2.0.3", "11/28/2014", kNotice};
const ModuleVersion kMend = {3, 1, 0, 1, "Velmora_SkinMend_3.1.0.1", "09/11/2014", kNotice};

int32_t Clamp255(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v)); }
int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// -1 means "keep the current value"; other negative numbers are stored as given.
void SetUnlessMinusOne(int32_t* field, int32_t v) {
  if (v != -1) *field = v;
}

// Adapts the kernel to the pool's void(void*) signature, so the status travels back in the job. It
// allocates from the job's own manager, which no other band uses.
void FoundationBandProc(void* p) {
  auto* job = static_cast<vfs::ToneBand*>(p);
  job->result = RT31SkinFoundationByMaskEx(job->mem, &job->src, &job->dst, &job->mask, job->p0, job->p1);
}

}  // namespace

namespace vfs {

// The integer division makes levels up to 15 give 0 (225 / 250 = 0), 16 is the first to act with
// 21, and 100 gives 60. Squaring drops the sign, so -100 also gives 60.
int32_t FoundationStrength(int32_t level) {
  const int32_t f = static_cast<int32_t>((static_cast<int64_t>(level) * level) / 250 + 20);
  return f <= 20 ? 0 : f;
}

// Swaps the red and blue bytes before the conversion and drops the top byte: 0x0000FF, pure red
// here, becomes 0xFF0000.
uint32_t FoundationTarget(uint32_t colour) {
  const uint32_t rgb = (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  uint32_t yuv = 0;
  RT31RGB2YUV(rgb, &yuv);
  return yuv;
}

int32_t ToneEntry(VfsEngine* e, const VFS_OFFSCREEN* src, const VFS_OFFSCREEN* dst, bool active, ToneEffect effect) {
  if (!src || !dst) return RT31_ERR_PARAM;
  VFS_OFFSCREEN s, d;
  VFS_TransToInteriorImgFmt(&s, src);
  VFS_TransToInteriorImgFmt(&d, dst);
  if (!e) return RT31_ERR_PARAM;
  // Size and format are compared before the pointers, so two different records with unequal sizes
  // report the size error rather than the general parameter error.
  if (s.lWidth != d.lWidth || s.lHeight != d.lHeight) return RT31_ERR_MASK_SIZE;
  if (s.u32Format != d.u32Format) return RT31_ERR_FORMAT;
  // Effects work in place: source and destination must be the same record, not merely records of
  // the same buffer.
  if (src != dst) return RT31_ERR_PARAM;
  // An inactive effect still reports bad arguments, but skips the mask detection and leaves the
  // pixels alone.
  if (!active) return RT31_OK;
  // Planes derived from a buffer the record does not have are never formed.
  int32_t r = ImageCovers(s) ? RT31_OK : RT31_ERR_PARAM;
  if (r == 0) r = RT31ImgChunky2Plannar(&s);
  if (r == 0) r = RT31ImgChunky2Plannar(&d);
  if (r == 0) {
    // Drops an odd last column or row, so 641 x 481 is processed as 640 x 480 and chroma shared by
    // two pixels is never split.
    s.lWidth &= ~1, s.lHeight &= ~1;
    d.lWidth &= ~1, d.lHeight &= ~1;
    r = VFS_SkinMaskDetect(e, 0, nullptr, nullptr);
  }
  if (r == 0) r = effect(e, &s, &d);
  return r == VFS_ERR_NO_SKIN ? RT31_OK : r;
}

// The mask must have one row for each image row, and at least as many rows as the strip. Each
// band's mask height is set to the band height, so a height check inside the kernel cannot notice
// a mask that is too short. The bands' rcMask stays that of the whole mask.
int32_t RunToneBands(ThreadPool pool, MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst,
                     const ImgMask* mask, int32_t p0, uint32_t p1, ToneBandProc proc) {
  const int32_t n = RT31Thread_GetCounts();
  auto* jobs = static_cast<ToneBand*>(MMemAlloc(mem, sizeof(ToneBand) * n));
  auto* ptrs = static_cast<void**>(MMemAlloc(mem, sizeof(void*) * n));
  auto* block = static_cast<uint8_t*>(MMemAlloc(mem, kBandPoolBytes * static_cast<uint32_t>(n)));
  int32_t r = jobs && ptrs && block ? RT31_OK : RT31_ERR_NO_MEMORY;
  int32_t made = 0;
  if (r == 0) {
    MMemSet(jobs, 0, sizeof(ToneBand) * n);
    const int32_t H = src->lHeight;
    int32_t start = 0;
    for (int32_t i = 0; i < n && r == 0; ++i) {
      // Dividing the remaining rows by the remaining bands spreads the rounding: 482 rows in 4
      // bands give 120, 120, 120 and 122. With fewer rows than bands some heights are 0, as 2 rows
      // in 4 bands give 0, 0, 0 and 2, so kernels must accept an empty band. An odd total leaves
      // its last row out.
      const int32_t h = ((H - start) / (n - i)) & ~1;
      ToneBand& job = jobs[i];
      job.mem = MMemMgrCreate(block + kBandPoolBytes * static_cast<uint32_t>(i), kBandPoolBytes);
      if (!job.mem) {
        r = RT31_ERR_NO_MEMORY;
        break;
      }
      // Counts the managers that exist, so that after a failure part way through, the cleanup
      // destroys just those.
      ++made;
      job.src = *src, job.dst = *dst, job.mask = *mask;
      r = RT31ImgOffset(&job.src, 0, start);
      if (r == 0) r = RT31ImgOffset(&job.dst, 0, start);
      job.src.lHeight = job.dst.lHeight = h;
      job.mask.pData += static_cast<intptr_t>(start) * mask->lPitch;
      job.mask.lHeight = h;
      job.p0 = p0, job.p1 = p1;
      ptrs[i] = &job;
      start += h;
    }
  }
  if (r == 0) {
    if (pool) {
      RT31DoWork_Parallel(pool, proc, ptrs, n);
    } else {
      for (int32_t i = 0; i < n; ++i) proc(ptrs[i]);
    }
    // By now every band has run, so an error from one band does not undo the pixels changed by the
    // others.
    for (int32_t i = 0; i < n && r == 0; ++i) r = jobs[i].result;
  }
  // The managers live inside block and their handles inside jobs, so they go before both are
  // freed.
  for (int32_t i = 0; i < made; ++i) MMemMgrDestroy(jobs[i].mem);
  MMemFree(mem, block);
  MMemFree(mem, ptrs);
  MMemFree(mem, jobs);
  return r;
}

// Keeps a reference to the mask, which must outlive the sampler, as must the memory manager. If s
// is below 1 or the allocation fails, weights_ stays null and ok() is false. s has to be at most
// 64, because beyond that 4096 / (s * s) is 0 and every sample becomes 0.
MaskSampler::MaskSampler(MMemMgr mem, const ImgMask& mask, int32_t s)
    : mem_(mem), mask_(mask), s_(s), inv_(s > 0 ? 4096 / (s * s) : 0), weights_(nullptr) {
  if (s < 1) return;
  weights_ = static_cast<int32_t*>(MMemAlloc(mem, sizeof(int32_t) * 4u * static_cast<uint32_t>(s * s)));
  if (!weights_) return;
  for (int32_t j = 0; j < s; ++j) {
    for (int32_t i = 0; i < s; ++i) {
      int32_t* e = weights_ + 4 * (j * s + i);
      // Weights for the cell itself, its right neighbour, the one below and the diagonal one; they
      // sum to s * s, which inv_ divides out. With s = 4, one pixel right of a cell of 0 whose
      // neighbour is 200, the weights are 12, 4, 0, 0 and the value is (256 * 800) >> 12 = 50.
      e[0] = (s - j) * (s - i), e[1] = i * (s - j), e[2] = j * (s - i), e[3] = i * j;
    }
  }
}

MaskSampler::~MaskSampler() { MMemFree(mem_, weights_); }

// pData starts at cell (rcMask.left, rcMask.top), hence the subtraction. Nothing is bounds-checked
// here.
int32_t MaskSampler::Cell(int32_t cx, int32_t cy) const {
  return mask_.pData[static_cast<intptr_t>(cy - mask_.rcMask.top) * mask_.lPitch + (cx - mask_.rcMask.left)];
}

int32_t MaskSampler::At(int32_t x, int32_t y) const {
  int32_t cx = x / s_, cy = y / s_;
  // Keeps cx + 1 inside the mask while the fraction still comes from x. With right = 10 and s = 4,
  // pixel 37 falls in cell 9, is moved to cell 8 and reads the same as pixel 33. There is no lower
  // limit, so x and y must not lie before the mask's first cell.
  if (cx > mask_.rcMask.right - 2) cx = mask_.rcMask.right - 2;
  if (cy > mask_.rcMask.bottom - 2) cy = mask_.rcMask.bottom - 2;
  const int32_t* e = weights_ + 4 * ((y % s_) * s_ + (x % s_));
  return (inv_ * (e[0] * Cell(cx, cy) + e[1] * Cell(cx + 1, cy) + e[2] * Cell(cx, cy + 1) +
                  e[3] * Cell(cx + 1, cy + 1))) >>
         12;
}

// Gives the same values as At but divides only once, stepping the cell and fraction along the row.
// Only the index c is clamped; cx itself runs on past the last cell.
void MaskSampler::Row(int32_t x0, int32_t count, int32_t y, int32_t* out) const {
  int32_t cy = y / s_;
  if (cy > mask_.rcMask.bottom - 2) cy = mask_.rcMask.bottom - 2;
  const uint8_t* r0 = mask_.pData + static_cast<intptr_t>(cy - mask_.rcMask.top) * mask_.lPitch;
  const uint8_t* r1 = r0 + mask_.lPitch;
  const int32_t fy = y % s_, left = mask_.rcMask.left, lastCell = mask_.rcMask.right - 2;
  int32_t cx = x0 / s_, fx = x0 % s_;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t c = (cx < lastCell ? cx : lastCell) - left;
    const int32_t* e = weights_ + 4 * (fy * s_ + fx);
    out[k] = (inv_ * (e[0] * r0[c] + e[1] * r0[c + 1] + e[2] * r1[c] + e[3] * r1[c + 1])) >> 12;
    if (++fx == s_) fx = 0, ++cx;
  }
}

// At least two cells each way are required because the sampler always reads a cell and its
// neighbour.
bool PixelRect(const VFS_OFFSCREEN& img, const ImgMask& mask, int32_t s, int32_t cx0, int32_t cy0, int32_t cx1,
               int32_t cy1, Rect* px) {
  const Rect& rc = mask.rcMask;
  // Every cell read, and the one right of and below each, lies inside the mask.
  if (s < 1 || rc.right - rc.left < 2 || rc.bottom - rc.top < 2) return false;
  if (rc.left < 0 || rc.top < 0 || rc.right - rc.left > mask.lWidth || rc.bottom - rc.top > mask.lHeight) return false;
  if (cx0 < rc.left || cy0 < rc.top) return false;
  // Only x is rounded to multiples of 4: cells 3 to 6 with s = 2 span pixels 6 to 13 and widen to
  // 4 to 15. Clipping to the even image width comes afterwards, so the right edge need not be a
  // multiple of 4.
  int32_t x1 = (cx1 * s + 3) & ~3, y1 = cy1 * s;
  if (x1 > (img.lWidth & ~1)) x1 = img.lWidth & ~1;
  if (y1 > img.lHeight) y1 = img.lHeight;
  *px = {(cx0 * s) & ~3, cy0 * s, x1, y1};
  return px->left < px->right && px->top < px->bottom;
}

}  // namespace vfs

extern "C" {

int32_t VFS_SetSkinComplexionLevel(VfsEngine* hEngine, int32_t lLevel, int32_t lLevel2) {
  if (!hEngine) return RT31_ERR_PARAM;
  SetUnlessMinusOne(&hEngine->lSkinComplexionLevel, lLevel);
  SetUnlessMinusOne(&hEngine->lSkinComplexionLevel2, lLevel2);
  return RT31_OK;
}

int32_t VFS_SetSkinRuddyLevel(VfsEngine* hEngine, int32_t lLevel) {
  if (!hEngine) return RT31_ERR_PARAM;
  // Here any negative level keeps the current value, not just -1.
  if (lLevel >= 0) hEngine->lSkinRuddyLevel = lLevel;
  return RT31_OK;
}

int32_t VFS_SetSkinComplexionColor(VfsEngine* hEngine, uint32_t u32Color) {
  if (!hEngine) return RT31_ERR_PARAM;
  hEngine->u32SkinComplexionColor = u32Color;
  return RT31_OK;
}

int32_t VFS_SetSkinMendLevel(VfsEngine* hEngine, int32_t lLevel) {
  if (!hEngine) return RT31_ERR_PARAM;
  SetUnlessMinusOne(&hEngine->lSkinMendLevel, lLevel);
  return RT31_OK;
}

int32_t VFS_SetReflectorLevel(VfsEngine* hEngine, int32_t lLevel) {
  if (!hEngine) return RT31_ERR_PARAM;
  SetUnlessMinusOne(&hEngine->lReflectorLevel, lLevel);
  return RT31_OK;
}

int32_t VFS_SetSkinBronzerLevel(VfsEngine* hEngine, int32_t lLevel) {
  if (!hEngine) return RT31_ERR_PARAM;
  SetUnlessMinusOne(&hEngine->lSkinBronzerLevel, lLevel);
  return RT31_OK;
}

const ModuleVersion* VFS_GetSkinBrightVersion(void) { return &kBright; }
const ModuleVersion* VFS_GetSkinBronzerVersion(void) { return &kBronzer; }
const ModuleVersion* VFS_GetFoundationVersion(void) { return &kFoundation; }
const ModuleVersion* VFS_GetSkinMendVersion(void) { return &kMend; }

// Plots a quadratic Bezier curve through three control points into a 256-entry table, then fills
// the inputs it skipped. On a failed allocation the table is left untouched.
int32_t _GetBezierCurve(MMemMgr mem, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t* table) {
  if (!table) return RT31_ERR_PARAM;
  auto* flag = static_cast<uint8_t*>(MMemAlloc(mem, 256));
  if (!flag) return RT31_ERR_NO_MEMORY;
  MMemSet(flag, 0, 256);
  for (int32_t i = 0; i < 256; ++i) table[i] = i;
  // Q16 with a half added for rounding. For t = i / 256 the linear term 2t(P1 - P0) is 512 * i and
  // the squared term is exactly i * i. With points (0,0), (64,128), (255,255), step 128 gives x =
  // 96 and y = 128, so table[96] = 128.
  int32_t X = x0 * 65536 + 32768, Y = y0 * 65536 + 32768;
  const int32_t ax = x0 + x2 - 2 * x1, ay = y0 + y2 - 2 * y1;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t xi = (X + ax * i * i) >> 16, yi = (Y + ay * i * i) >> 16;
    X += (x1 - x0) * 512;
    Y += (y1 - y0) * 512;
    if (xi < 0 || xi > 255) continue;
    // Marked even when y is out of range; that entry then keeps its identity value and counts as a
    // known point for the gap filling.
    flag[xi] = 1;
    if (yi >= 0 && yi <= 255) table[xi] = yi;
  }
  // Starts at 1 because filling needs a left neighbour; an unplotted entry 0 stays 0.
  for (int32_t k = 1; k < 256; ++k) {
    if (flag[k]) continue;
    int32_t r = k + 1;
    while (r < 256 && !flag[r]) ++r;
    if (r == 256) {
      // No plotted point remains to the right, so the last value is held up to 255.
      for (int32_t t = k; t < 256; ++t) table[t] = table[k - 1];
      break;
    }
    // Walks in equal steps towards the next plotted entry. With 20 at 9 and 50 at 12, entry 10
    // becomes (20 * 2 + 50) / 3 = 30 and entry 11 becomes (30 + 50) / 2 = 40.
    table[k] = (table[k - 1] * (r - k) + table[r]) / (r - k + 1);
  }
  MMemFree(mem, flag);
  return RT31_OK;
}

// Enlarges cells x0 to x1 - 1, y0 to y1 - 1 by s into out, whose top left is cell (x0, y0). Cells
// are indexed from pData directly, without the rcMask offset that MaskSampler applies.
int32_t _UpsampleMaskBilinear(MMemMgr mem, const ImgMask* M, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              int32_t s, ImgMask* out) {
  if (!M || !out || !M->pData || !out->pData || s < 1) return RT31_ERR_PARAM;
  const int32_t Wo = out->lWidth, Ho = out->lHeight;
  if ((x1 - x0) * s > Wo || (y1 - y0) * s > Ho) return RT31_ERR_PARAM;
  // Cells are read from the mask: the range stays inside it.
  if (x0 < 0 || y0 < 0 || x1 > M->lWidth || y1 > M->lHeight) return RT31_ERR_PARAM;
  auto m = [&](int32_t x, int32_t y) -> int32_t { return M->pData[static_cast<intptr_t>(y) * M->lPitch + x]; };
  auto o = [&](int32_t r, int32_t c) -> uint8_t& { return out->pData[static_cast<intptr_t>(r) * out->lPitch + c]; };
  // An empty row range asks for the strip below the mask: its last row fades to 0 over the output
  // height. With Ho = 4 and s = 4, a cell of 200 gives 200, 150, 100, 50 down the rows.
  if (y0 >= y1) {
    if (x0 >= x1 || Ho < 1) return RT31_OK;
    const int32_t inv = 4096 / (Ho * s);
    const int32_t last = M->lHeight - 1;
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t a = m(x, last), b = x + 1 < M->lWidth ? m(x + 1, last) : 0;
      for (int32_t r = 0; r < Ho; ++r) {
        for (int32_t k = 0; k < s; ++k) o(r, (x - x0) * s + k) = static_cast<uint8_t>((inv * (Ho - r) * (a * s + k * (b - a))) >> 12);
      }
    }
    return RT31_OK;
  }
  auto* w = static_cast<int32_t*>(MMemAlloc(mem, sizeof(int32_t) * 4u * static_cast<uint32_t>(s * s)));
  if (!w) return RT31_ERR_NO_MEMORY;
  for (int32_t j = 0; j < s; ++j) {
    for (int32_t i = 0; i < s; ++i) {
      int32_t* e = w + 4 * (j * s + i);
      e[0] = (s - j) * (s - i), e[1] = i * (s - j), e[2] = j * (s - i), e[3] = i * j;
    }
  }
  const int32_t inv = 65536 / (s * s);
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const bool right = x + 1 < M->lWidth, down = y + 1 < M->lHeight;
      // Missing neighbours repeat the nearest cell, so the mask does not darken at its edge in
      // this part.
      const int32_t a = m(x, y), b = right ? m(x + 1, y) : a;
      const int32_t c = down ? m(x, y + 1) : a;
      const int32_t d = down ? (right ? m(x + 1, y + 1) : b) : b;
      for (int32_t j = 0; j < s; ++j) {
        for (int32_t i = 0; i < s; ++i) {
          const int32_t* e = w + 4 * (j * s + i);
          o((y - y0) * s + j, (x - x0) * s + i) =
              static_cast<uint8_t>((inv * (e[0] * a + e[1] * b + e[2] * c + e[3] * d)) >> 16);
        }
      }
    }
  }
  // Output columns beyond the last whole cell fade from cell x1 - 1 towards 0. With 2 spare
  // columns, a flat 200 gives 200 and then 100. Spare rows below the cells are not written here.
  const int32_t E = Wo - (x1 - x0) * s;
  if (E > 0 && x1 > 0) {
    const int32_t inv2 = 4096 / (s * E);
    for (int32_t y = y0; y < y1; ++y) {
      const int32_t a = m(x1 - 1, y), c = y + 1 < M->lHeight ? m(x1 - 1, y + 1) : 0;
      for (int32_t j = 0; j < s; ++j) {
        for (int32_t k = 0; k < E; ++k) {
          o((y - y0) * s + j, (x1 - x0) * s + k) =
              static_cast<uint8_t>((inv2 * (E - k) * (a * (s - j) + c * j)) >> 12);
        }
      }
    }
  }
  MMemFree(mem, w);
  return RT31_OK;
}

// Pulls masked pixels towards the target in place; the mask has one byte per pixel. Each step is
// scaled by 120 minus the distance to the target, which is 0 at a distance of 120 and negative
// beyond it.
int32_t _SkinFoundationByMask_YUYV(MMemMgr, uint8_t* pixels, int32_t pitch, const uint8_t* mask, int32_t maskPitch,
                                   int32_t width, int32_t height, int32_t F, uint32_t yuvTarget) {
  if (F == 0 || height < 1) return RT31_OK;
  const int32_t Yt = (yuvTarget >> 16) & 0xFF, Ut = (yuvTarget >> 8) & 0xFF, Vt = yuvTarget & 0xFF;
  // The level comes from a caller's configuration and is not bounded there: the products are formed in
  // 64 bits, so a large level saturates the pull instead of wrapping.
  auto luma = [&](int32_t Y, int32_t m) {
    const int64_t mf = static_cast<int64_t>(m) * F;
    if (mf < 256) return Y;
    const int64_t a = mf >> 8;
    // The extra factor Y makes dark pixels move less. With Y = 100, Yt = 180, m = 255 and F = 60,
    // a is 59, the inner product 80 * 23 = 1840, and 40 * 1840 >> 15 adds 2.
    return Clamp255(Y + ((int64_t{120 - Abs(Y - Yt)} * ((Yt - Y) * ((Y * a) >> 8))) >> 15));
  };
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* px = pixels + static_cast<intptr_t>(y) * pitch;
    const uint8_t* mk = mask + static_cast<intptr_t>(y) * maskPitch;
    for (int32_t p = 0; p < width / 2; ++p) {
      const int32_t m0 = mk[2 * p], m1 = mk[2 * p + 1];
      if (m0 == 0 && m1 == 0) continue;
      uint8_t* q = px + 4 * p;
      int32_t U = q[1], V = q[3];
      const int32_t Y0 = luma(q[0], m0), Y1 = luma(q[2], m1);
      // Both pixels of a pair share U and V, so chroma uses their mean mask value: 255 and 255
      // with F = 60 give c = 153, moving U from 110 to 119 for a target of 130.
      const int64_t c = (static_cast<int64_t>((m0 + m1) >> 1) * F) / 100;
      if (c > 0) {
        U = Clamp255(U + ((int64_t{120 - Abs(U - Ut)} * (c * (Ut - U))) >> 15));
        V = Clamp255(V + ((int64_t{120 - Abs(V - Vt)} * (c * (Vt - V))) >> 15));
      }
      q[0] = static_cast<uint8_t>(Y0), q[1] = static_cast<uint8_t>(U);
      q[2] = static_cast<uint8_t>(Y1), q[3] = static_cast<uint8_t>(V);
    }
  }
  return RT31_OK;
}

// Only dst's pixels are read and changed; src supplies just the size and format, so dst must
// already hold the picture.
int32_t RT31SkinFoundationByMaskEx(MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst, const ImgMask* mask,
                                   int32_t F, uint32_t colour) {
  if (!src || !dst || !mask) return RT31_ERR_PARAM;
  if (dst->lWidth != src->lWidth || dst->lHeight != src->lHeight) return RT31_ERR_PARAM;
  if (F < 1) return RT31_OK;
  const uint32_t target = vfs::FoundationTarget(colour);
  switch (src->u32Format) {
    case RT31_FMT_YUYV:
      if (mask->lWidth < dst->lWidth || mask->lHeight < dst->lHeight) return RT31_ERR_PARAM;
      return _SkinFoundationByMask_YUYV(mem, dst->pData, dst->lPitch, mask->pData, mask->lPitch, dst->lWidth,
                                        dst->lHeight, F, target);
    // These formats are accepted but left unchanged; a success result does not mean that pixels
    // were altered.
    case RT31_FMT_UYVY:
    case RT31_FMT_Y1VY0U:
    case RT31_FMT_YUV422PLANAR:
    case RT31_FMT_YUV422LP:
    case RT31_FMT_YUV420PLANAR:
    case RT31_FMT_YUV420LP:
    case RT31_FMT_YUV420VU: return RT31_OK;
    default: return RT31_ERR_FORMAT;
  }
}

int32_t RT31SkinFoundation_Parallel(ThreadPool pool, MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst,
                                    const ImgMask* mask, int32_t F, uint32_t colour) {
  if (!src || !dst || !mask) return RT31_ERR_PARAM;
  if (dst->lWidth != src->lWidth || dst->lHeight != src->lHeight) return RT31_ERR_PARAM;
  // Returns before the band pools are allocated when there is nothing to apply.
  if (F < 1) return RT31_OK;
  // The colour is passed on unconverted, since each band's kernel call derives the YUV target
  // itself.
  return vfs::RunToneBands(pool, mem, src, dst, mask, F, colour, FoundationBandProc);
}

}  // extern "C"
