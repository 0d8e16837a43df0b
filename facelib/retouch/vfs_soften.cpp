/*
 * Smooths the skin areas of an image through block pyramids and can also lighten or darken them
 * and shift their chroma. Control runs from VFS_SkinSoften through mask detection to
 * RT31CleanByMask, which takes the skin mask one connected region at a time, or whole, and derives
 * levels, strengths and flags for it. Each region is cut into strips on one thread or into bands
 * for a thread pool, and both ways end in PrepareBlock, which loads a pyramid, followed by
 * FilterBlock, which filters it and writes it back. The engine's skin mask and mask scale s (image
 * samples per mask cell) tie the steps together, so detection has to run first. Chroma whitening
 * comes last and works on the already smoothed destination.
 */
#include "vfs_soften.h"

#include "fmask_regions.h"
#include "rt31_arith.h"
#include "rt31_image.h"
#include "rt31_mem.h"
#include "rt31_nlfilter.h"
#include "rt31_pyr_transfer.h"
#include "rt31_pyramid.h"
#include "rt31_tonecurve.h"
#include "vfs_tone.h"

namespace {

const ModuleVersion kSoftenVersion = {3, 5, 0, 304, "Velmora_SkinSoften_3.5.0.304", "03/16/2015",
                                      "Velmora retouch effects"};

// Coarsest pyramid levels hold at most this many pixels.
constexpr int64_t kCoarsestPixels = 32768;
// RT31SetDefaultCleanParam fills six amplitudes and strengths and five detail gains, so a larger
// limit needs those loops and the arrays behind them to grow as well.
constexpr int32_t kMaxLevels = 6;
// Cells of the weight plane around a block's box.
constexpr int32_t kMapMargin = 4;
constexpr int32_t kLevelMargin = 12;
constexpr uint32_t kWhiteBandBytes = 1u << 20;
constexpr int32_t kWhiteBands = 4;

// Weight of a mask pixel by the luma under it: dark skin is smoothed less.
constexpr int32_t LumaWeight(int32_t y) {
  // The pieces join without a jump and get steeper with luma: 63 gives 4, 64 gives 5, 79 gives 8,
  // 80 gives 9, 95 gives 16, 96 gives 17. From there each luma step adds one until 143 reaches 64.
  return y < 64 ? 1 + y / 16 : y < 80 ? 5 + (y - 64) / 4 : y < 96 ? 9 + (y - 80) / 2 : y < 144 ? 17 + (y - 96) : 64;
}
struct LumaWeights {
  int32_t t[256];
  constexpr LumaWeights() : t() {
    for (int32_t y = 0; y < 256; ++y) t[y] = LumaWeight(y);
  }
};
constexpr LumaWeights kLumaWeights;
static_assert(kLumaWeights.t[0] == 1 && kLumaWeights.t[63] == 4 && kLumaWeights.t[64] == 5 &&
                  kLumaWeights.t[95] == 16 && kLumaWeights.t[96] == 17 && kLumaWeights.t[143] == 64 &&
                  kLumaWeights.t[255] == 64,
              "luma weight table");

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// Subsampling value of an interior code (bits 29..31): 0 full, 1 horizontal, 2 both.
int32_t ChromaSubsampling(uint32_t format) { return static_cast<int32_t>((format >> 29) & 7u); }
int32_t Channels(uint32_t format) { return static_cast<int32_t>(format & 15u); }

// Four flag bytes serve up to six levels: level 0 reads the lowest byte, and levels 3 and above
// share the highest. With 0x14141900, level 1 reads 0x19 and level 5 reads 0x14.
uint32_t FlagByte(uint32_t word, int32_t level) { return (word >> (8 * Min(level, 3))) & 0xFFu; }

const uint8_t* MaskRow(const ImgMask& m, int32_t y) { return m.pData + static_cast<intptr_t>(y) * m.lPitch; }

// First and last non-zero column of mask row y within [x0, x1); false when none.
bool RowSpan(const ImgMask& m, int32_t y, int32_t x0, int32_t x1, int32_t* first, int32_t* last) {
  const uint8_t* row = MaskRow(m, y);
  // Needs x0 <= x1. An empty range leaves a equal to x1 and returns false, with first and last
  // untouched.
  int32_t a = x0;
  while (a < x1 && row[a] == 0) ++a;
  if (a == x1) return false;
  // The backward scan needs no lower bound, because column a is known to be non-zero and stops it.
  int32_t b = x1 - 1;
  while (row[b] == 0) --b;
  *first = a, *last = b;
  return true;
}

int32_t RowCount(const ImgMask& m, int32_t y, int32_t x0, int32_t x1) {
  const uint8_t* row = MaskRow(m, y);
  int32_t n = 0;
  for (int32_t x = x0; x < x1; ++x) n += row[x] != 0;
  return n;
}

// The block pyramid of one block view, between its prepare and filter steps.
struct CleanBlock {
  RT31ImgBlockPyramid pyr;
  // True only while pyr holds a loaded pyramid that still has to be released. PrepareBlock sets it
  // last, and FilterBlock clears it after its own release.
  bool made;
};

// Turns the view's box from mask cells into image samples, builds a pyramid of that size plus
// margins and loads it from src. A box that rounds away to nothing returns RT31_OK with made
// false, so callers must test both before filtering.
int32_t PrepareBlock(MMemMgr mem, const VFS_OFFSCREEN* src, const ImgMask* view, int32_t s, const SkinCleanParam* p,
                     CleanBlock* blk) {
  blk->pyr = {};
  blk->made = false;
  const uint32_t fmt = src->u32Format;
  const int32_t a = (Channels(fmt) > 1 || fmt == RT31_FMT_Y8U4V4) ? 8 : 4;
  const Rect& box = view->rcMask;
  // The left edge rounds up and the right edge down to multiples of a, so the block never reaches
  // outside its cells. With s 4 and a 8, cells 3 to 7 span samples 12 to 28 and become 16 to 24.
  // Top and bottom stay on cell borders.
  const int32_t left = (box.left * s + a - 1) / a * a;
  const int32_t right = Min(box.right * s / a * a, src->lWidth);
  const int32_t top = box.top * s;
  const int32_t bottom = Min(box.bottom * s, src->lHeight);
  if (left >= right || top >= bottom) return RT31_OK;
  // Margins of 12 samples on every level: the level filter's search around its
  // 4 x 4 blocks reaches 10 samples past the valid part (8 would be refused).
  const int32_t P = Max(p->lLevels, p->lChromaLevels);
  // The margin halves with each level, so it is scaled up here to leave 12 samples on the coarsest
  // one: with 4 levels, 12 << 3 is 96 samples at full size.
  const int32_t e = kLevelMargin << (P - 1);
  const Rect E = {e, e, e, e}, M = {kLevelMargin, kLevelMargin, kLevelMargin, kLevelMargin};
  const RT31Size size = {right - left, bottom - top};
  int32_t r = RT31IPB_Init_Ex(mem, &blk->pyr, fmt, src->lWidth, src->lHeight, &size, &E, &M, p->lLevels,
                              p->lChromaLevels, 1);
  if (r == 0) {
    // Placing reports nothing useful (it always gives 1).
    RT31IPB_SetPosEx(&blk->pyr, left, top, size.lWidth, size.lHeight, src->lWidth, src->lHeight);
    r = RT31IPB_UpdateBlock(&blk->pyr, src, 1);
  }
  // A failed block cleans up after itself and leaves made false, so the caller has nothing to
  // release.
  if (r != 0) {
    RT31IPB_Release(mem, &blk->pyr);
    return r;
  }
  blk->made = true;
  return RT31_OK;
}

// Weight of every cell of the plane (box plus the margin) for one level's gain.
void FillWeights(const ImgMask& view, int32_t s, const RT31ChainBlock& coarse, int32_t coarseShift, int32_t amp,
                 uint8_t* plane, int32_t pitch, int32_t pw, int32_t ph) {
  const Rect& box = view.rcMask;
  const auto* luma = static_cast<const uint8_t*>(coarse.blk.block.pData);
  const int32_t lp = coarse.blk.block.lPitch;
  const int32_t maxCol = coarse.blk.block.lWidth - 1, maxRow = coarse.blk.block.lHeight - 1;
  for (int32_t j = 0; j < ph; ++j) {
    const int32_t my = box.top - kMapMargin + j;
    // Goes from mask row to image row to coarse level row, then into the block's own rows
    // including its border. With s 4 and a shift of 3, mask row 20 is image row 80 and coarse row
    // 10. The clamp keeps margin cells inside the coarse block.
    const int32_t row = Min(Max(((my * s) >> coarseShift) - coarse.y + coarse.blk.ext.top, 0), maxRow);
    uint8_t* out = plane + static_cast<intptr_t>(j) * pitch;
    for (int32_t i = 0; i < pw; ++i) {
      const int32_t mx = box.left - kMapMargin + i;
      // Margin cells that still lie on the mask keep their real value, so the plane continues past
      // the box. Cells beyond the mask count as zero.
      const int32_t m = (mx >= 0 && my >= 0 && mx < view.lWidth && my < view.lHeight) ? MaskRow(view, my)[mx] : 0;
      if (m == 0) {
        out[i] = 0;
        continue;
      }
      const int32_t col = Min(Max(((mx * s) >> coarseShift) - coarse.x + coarse.blk.ext.left, 0), maxCol);
      // With full luma weight 64 and mask 255, a gain of 256 gives 63 and a gain of 1024 gives
      // 255. The product is 64-bit because the gain may be as large as 0x7FFFFFFF.
      const int64_t w = (static_cast<int64_t>(kLumaWeights.t[luma[static_cast<intptr_t>(row) * lp + col]]) *
                         (static_cast<int64_t>(m) * amp)) >>
                        16;
      out[i] = static_cast<uint8_t>(w > 255 ? 255 : (w < 0 ? 0 : w));
    }
  }
}

// Converts a strength into the share of 256 that is kept: 179 becomes 77, and 256 or more keeps
// nothing.
int32_t Keep(int32_t strength) { return strength <= 0 ? 256 : (strength >= 256 ? 0 : 256 - strength); }

// Expects a block with made set, and consumes it: the pyramid is released on success and on
// failure alike. After the analysis it rebuilds each channel from the coarsest level down,
// filtering on the way, and writes the result to dst only if no step failed.
int32_t FilterBlock(MMemMgr mem, CleanBlock* blk, const ImgMask* view, int32_t s, const SkinCleanParam* p,
                    VFS_OFFSCREEN* dst) {
  RT31ImgBlockPyramid& pyr = blk->pyr;
  const int32_t L = p->lLevels;
  RT31ChainBlock& coarse = pyr.pPyramids[0].pGaussian[L - 1];
  int32_t r = RT31IPB_Analysis(mem, &pyr);
  // The coarsest level's samples per mask cell; a region shallower than the mask scale keeps one.
  const int32_t coarseScale = Max(s >> (L - 1), 1);
  // Lightening and darkening change the coarsest luma in place before any weight is taken from it,
  // so FillWeights sees the adjusted luma and the synthesis carries the change down to the finer
  // levels.
  if (r == 0 && p->lWhite != 0)
    r = RT31Flt_Block_White(mem, &coarse.blk, view, coarseScale, p->lWhite, &coarse.blk);
  if (r == 0 && p->lBlack != 0)
    r = RT31Flt_Block_Black(mem, &coarse.blk, view, coarseScale, p->lBlack, &coarse.blk);
  const Rect& box = view->rcMask;
  const int32_t pw = box.right - box.left + 2 * kMapMargin, ph = box.bottom - box.top + 2 * kMapMargin;
  // Rows are padded to a multiple of 4 bytes: a box 10 cells wide plus two margins of 4 makes 18
  // cells and a pitch of 20.
  const int32_t pitch = (pw + 3) & ~3;
  uint8_t* plane = nullptr;
  if (r == 0) {
    plane = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(pitch) * static_cast<uint32_t>(ph)));
    if (!plane) r = RT31_ERR_NO_MEMORY;
  }
  const int32_t sub = ChromaSubsampling(dst->u32Format);
  // Luma has to come first. Its pass filters the coarse block in place, and the chroma weights are
  // then read from that filtered luma.
  for (int32_t c = 0; r == 0 && c < pyr.lChannels; ++c) {
    const bool luma = c == 0;
    const SkinCleanLevels& set = luma ? p->stLuma : p->stChroma;
    RT31BlockPyramid& bp = pyr.pPyramids[c];
    const int32_t levels = bp.lLevels;
    const int32_t xs = luma ? 0 : (sub != 0), ys = luma ? 0 : (sub == 2);
    for (int32_t l = levels - 1; r == 0 && l >= 0; --l) {
      const uint32_t flag = FlagByte(set.u32LevelFlags, l);
      // The weights depend on the level's gain, so the one plane is refilled per level. With a
      // zero flag it is left alone and may hold an earlier level's weights or nothing set yet.
      if (flag != 0) FillWeights(*view, s, coarse, L - 1, set.lAmp[l], plane, pitch, pw, ph);
      const bool top = l == levels - 1;
      RT31ChainBlock& g = bp.pGaussian[l];
      if (!top) {
        RT31Block& lap = bp.pLaplacian[l].blk.block;
        // The detail is scaled in place before synthesis adds it back, which is why the coarsest
        // level, having no detail, is left out.
        r = RT31ImgMulti(lap.pData, lap.lPitch, lap.u32Format, lap.pData, lap.lPitch, lap.u32Format, lap.lWidth,
                         lap.lHeight, set.lDetailGain[l]);
      }
      // Samples per mask cell shrink with the level and again with chroma subsampling, but never
      // below 1. With s 8, level 1 has 4 luma samples per cell, and 2 where chroma is halved in
      // that direction.
      const RT31NLMaskMap map = {plane, pw, ph, pitch, {kMapMargin, kMapMargin, kMapMargin, kMapMargin},
                                 Max(s >> (l + xs), 1), Max(s >> (l + ys), 1)};
      RT31FltBlockOpt opt = {Keep(set.lStrength[l]), c, l, flag, nullptr};
      // Luma is put together first and then filtered, with the finished coarser level as
      // reference. Chroma below its top level goes the other way round: the detail is filtered and
      // then added to the coarser level.
      if (luma) {
        if (r == 0 && !top) r = RT31CB_Synthesis(mem, &g.blk, &bp.pLaplacian[l], &bp.pGaussian[l + 1]);
        opt.pRefBlock = top ? nullptr : &bp.pGaussian[l + 1].blk;
        if (r == 0) r = RT31Flt_Block(mem, &g.blk, &map, &opt, &g.blk);
      } else if (top) {
        if (r == 0) r = RT31Flt_Block(mem, &g.blk, &map, &opt, &g.blk);
      } else {
        RT31BlockExt& lap = bp.pLaplacian[l].blk;
        if (r == 0) r = RT31Flt_Block(mem, &lap, &map, &opt, &lap);
        if (r == 0) r = RT31CB_Synthesis(mem, &g.blk, &bp.pLaplacian[l], &bp.pGaussian[l + 1]);
      }
    }
  }
  // The last argument sets the direction: 1 loads the pyramid from the image in PrepareBlock, 0
  // stores it into dst here.
  if (r == 0) r = RT31IPB_UpdateBlock(&pyr, dst, 0);
  MMemFree(mem, plane);
  RT31IPB_Release(mem, &pyr);
  blk->made = false;
  return r;
}

// One band job of the parallel path.
struct CleanJob {
  MMemMgr mem;
  const VFS_OFFSCREEN* src;
  VFS_OFFSCREEN* dst;
  // A copy of the mask header, since each band sets its own rcMask while the mask pixels stay
  // shared and are only read.
  ImgMask view;
  int32_t s;
  const SkinCleanParam* param;
  CleanBlock block;
  // Carries the outcome from the prepare pass to the filter pass, where a failed job is skipped
  // and keeps its error code.
  int32_t result;
};

void PrepareJob(void* p) {
  auto* j = static_cast<CleanJob*>(p);
  j->result = PrepareBlock(j->mem, j->src, &j->view, j->s, j->param, &j->block);
}

void FilterJob(void* p) {
  auto* j = static_cast<CleanJob*>(p);
  if (j->result == 0 && j->block.made) j->result = FilterBlock(j->mem, &j->block, &j->view, j->s, j->param, j->dst);
}

// Callers read the job results as soon as this returns, so all jobs must be finished by then.
// Without a pool they run one after the other on the calling thread.
void RunJobs(ThreadPool pool, RT31WorkFunc fn, void* const* ptrs, int32_t n) {
  if (pool) {
    RT31DoWork_Parallel(pool, fn, ptrs, n);
  } else {
    for (int32_t i = 0; i < n; ++i) fn(ptrs[i]);
  }
}

// Mask value at chroma sample (x, y), h samples per mask cell: the four cells
// around it, the last cell column and row continuing the ones before them.
int32_t WhiteMaskAt(const ImgMask& m, int32_t h, int32_t x, int32_t y) {
  const int32_t cx = Max(Min(x / h, m.lWidth - 2), 0), cy = Max(Min(y / h, m.lHeight - 2), 0);
  const int32_t cx1 = Min(cx + 1, m.lWidth - 1), cy1 = Min(cy + 1, m.lHeight - 1);
  const int32_t i = x % h, j = y % h;
  const uint8_t* r0 = MaskRow(m, cy);
  const uint8_t* r1 = MaskRow(m, cy1);
  // The four weights add up to h * h. For h 2 and an odd x and y, each cell counts once and the
  // sum is divided by 4 below.
  const int32_t sum = (h - i) * (h - j) * r0[cx] + i * (h - j) * r0[cx1] + (h - i) * j * r1[cx] + i * j * r1[cx1];
  // Divides by h * h through a 12-bit reciprocal that rounds down. For h 3 the factor is 455, so a
  // full mask of 255 comes out as 254.
  return ((4096 / (h * h)) * sum) >> 12;
}

void WhitenUV(uint8_t* u, uint8_t* v, int32_t strength) {
  // Pulls U towards the neutral 128 and never past it: U 100 at strength 128 becomes 114. V gains
  // at most 7, because strength stays below 256.
  if (*u < 128) *u = static_cast<uint8_t>((*u * (256 - strength) + 128 * strength) >> 8);
  if (*v > 110) *v = static_cast<uint8_t>(Min(*v + (strength >> 5), 255));
}

struct WhiteJob {
  VFS_OFFSCREEN* img;
  const ImgMask* mask;
  int32_t s, w;
  Rect band;
  MMemMgr mem;
  int32_t result;
};

void WhiteJobProc(void* p) {
  auto* j = static_cast<WhiteJob*>(p);
  j->result = RT31SkinWhiteBand(j->img, j->mask, j->s, j->w, &j->band);
}

// Finds the bounding box of the non-zero skin cells, aligns it to 4 samples and whitens it in four
// horizontal bands. A mask without skin returns RT31_OK before anything is allocated.
int32_t ChromaWhitening(VfsEngine* e, VFS_OFFSCREEN* img, int32_t w) {
  const ImgMask& m = e->mskSkin;
  const int32_t s = e->lMaskScale;
  int32_t x0 = m.lWidth, y0 = m.lHeight, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < m.lHeight; ++y) {
    int32_t a, b;
    if (!RowSpan(m, y, 0, m.lWidth, &a, &b)) continue;
    x0 = Min(x0, a), x1 = Max(x1, b + 1), y0 = Min(y0, y), y1 = y + 1;
  }
  if (x1 < 0) return RT31_OK;
  Rect rc = {(x0 * s) & ~3, (y0 * s) & ~3, (x1 * s + 3) & ~3, (y1 * s + 3) & ~3};
  // Rounding outward can carry the edge past an image whose size is no multiple of 4; one step
  // back brings it inside again.
  if (rc.right > img->lWidth) rc.right -= 4;
  if (rc.bottom > img->lHeight) rc.bottom -= 4;
  auto* buffer = static_cast<uint8_t*>(MMemAlloc(e->hMemMgr, kWhiteBandBytes * kWhiteBands));
  if (!buffer) return RT31_ERR_NO_MEMORY;
  WhiteJob jobs[kWhiteBands];
  void* ptrs[kWhiteBands];
  // Bands are whole mask cells high and the last one takes the remainder: 100 rows with s 4 split
  // into 24, 24, 24 and 28.
  const int32_t hb = (rc.bottom - rc.top) / kWhiteBands / s * s;
  int32_t r = RT31_OK, made = 0;
  for (int32_t i = 0; i < kWhiteBands; ++i) {
    WhiteJob& j = jobs[i];
    j.mem = MMemMgrCreate(buffer + kWhiteBandBytes * static_cast<uint32_t>(i), kWhiteBandBytes);
    if (!j.mem) {
      r = VFS_ERR_NO_WORKER;
      break;
    }
    // Counts only managers that exist, so the cleanup after a failure does not touch the jobs
    // never set up.
    ++made;
    j.img = img, j.mask = &m, j.s = s, j.w = w, j.result = 0;
    const int32_t top = rc.top + i * hb;
    j.band = {rc.left, top, rc.right, i == kWhiteBands - 1 ? rc.bottom : top + hb};
    ptrs[i] = &j;
  }
  if (r == 0) {
    RunJobs(e->hThreadPool, WhiteJobProc, ptrs, kWhiteBands);
    for (int32_t i = 0; i < kWhiteBands && r == 0; ++i) r = jobs[i].result;
  }
  for (int32_t i = 0; i < made; ++i) MMemMgrDestroy(jobs[i].mem);
  MMemFree(e->hMemMgr, buffer);
  return r;
}

// Mask values of the region mask's last column and row repeated one further.
void ExtendRegion(ImgMask* region, Rect* box) {
  // Needs a spare column and row in the allocation, which RT31CleanByMask provides. The extra cell
  // covers image samples beyond the last full cell: with 160 cells of 4 samples and an image 642
  // wide, it reaches columns 640 and 641.
  if (box->right == region->lWidth) {
    for (int32_t y = 0; y < region->lHeight; ++y) {
      uint8_t* row = region->pData + static_cast<intptr_t>(y) * region->lPitch;
      row[region->lWidth] = row[region->lWidth - 1];
    }
    ++region->lWidth;
    ++box->right;
  }
  if (box->bottom == region->lHeight) {
    uint8_t* last = region->pData + static_cast<intptr_t>(region->lHeight) * region->lPitch;
    // Runs after the widening above, so the copied row already includes the new column and the
    // corner cell is filled too.
    MMemCpy(last, last - region->lPitch, static_cast<uint32_t>(region->lWidth));
    ++region->lHeight;
    ++box->bottom;
  }
}

int32_t PyramidLevels(int32_t s, const ImgMask& skin, const Rect& box) {
  const int64_t cells = static_cast<int64_t>(skin.lWidth) * skin.lHeight;
  const int64_t boxCells = static_cast<int64_t>(box.right - box.left) * (box.bottom - box.top);
  // The box may be one cell larger than the mask after ExtendRegion, so the smaller cell count is
  // used.
  const int64_t area = static_cast<int64_t>(s) * s * (cells < boxCells ? cells : boxCells);
  // k is the reduction at the coarsest level, 2 to the power levels - 1. An area of 1000000 pixels
  // gives 250000, 62500 and then 15625, which is within the limit, so it gets 4 levels.
  int32_t k = 2, levels = 2;
  while (area / (static_cast<int64_t>(k) * k) > kCoarsestPixels && levels < kMaxLevels) k *= 2, ++levels;
  return levels;
}

}  // namespace

namespace vfs {
int32_t SoftenLumaWeight(int32_t luma) { return kLumaWeights.t[luma & 255]; }
}  // namespace vfs

extern "C" {

const ModuleVersion* VFS_GetSkinSoftenVersion(void) { return &kSoftenVersion; }

int32_t RT31SetDefaultCleanParam(SkinCleanLevels* luma, SkinCleanLevels* chroma, int32_t L, int32_t v, uint32_t M) {
  if (!luma || !chroma) return RT31_ERR_PARAM;
  // The 32-bit product v * v * 256 saturates where it would overflow (a level past
  // 2^20 saturates it already, and keeps the 64-bit product from overflowing too).
  const int64_t vc = v > (1 << 20) ? (1 << 20) : v;
  const int64_t sq = vc * vc * 256;
  // Constant up to level 50 and quadratic from there, without a jump: 50 gives 256 and 100 gives
  // 1024.
  const int32_t A = v < 50 ? 256 : (sq > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(sq / 2500));
  // B reaches 256 at level 50, where Keep drops to 0 for the levels that use B unreduced. C is 70
  // percent of it, 179 at level 50.
  const int32_t B = static_cast<int32_t>(static_cast<int64_t>(v) * 256 / 50);
  const int32_t C = static_cast<int32_t>(70 * static_cast<int64_t>(B) / 100);
  // Detail gain grows with the level and stops where the formula ends: 50 gives 281, 100 gives
  // 307, and anything higher stays at 307.
  const int32_t D = v <= 100 ? ((v / 5 + 100) * 256) / 100 : 307;
  for (int32_t k = 0; k < 6; ++k) {
    luma->lAmp[k] = chroma->lAmp[k] = A;
    luma->lStrength[k] = k == 0 ? B / 2 : C;
    chroma->lStrength[k] = k == 0 ? C : (k == 1 ? static_cast<int32_t>(static_cast<int64_t>(B) * 80 / 100) : B);
  }
  for (int32_t k = 0; k < 5; ++k) {
    luma->lDetailGain[k] = k == 0 ? 256 : D;
    chroma->lDetailGain[k] = 256;
  }
  uint32_t lf, cf;
  // One flag byte per level, with the finest in the lowest byte. Only the low four bits of the
  // model count here, and values above 3 fall under the default.
  switch (M & 15u) {
    case 3: lf = cf = 0x10101014u; break;
    case 2: lf = cf = 0x10101414u; break;
    case 1: lf = cf = 0x14141400u; break;
    default: lf = 0x14141900u, cf = 0x14140000u; break;
  }
  auto setByte = [](uint32_t* w, int32_t k, uint32_t b) { *w = (*w & ~(0xFFu << (8 * k))) | (b << (8 * k)); };
  // With fewer than 4 levels the highest byte would never be read, so its flag moves to the
  // coarsest level in use, and for chroma to the one below as well. With L 2 the default chroma
  // word 0x14140000 becomes 0x14141414.
  if (L < 4 && L >= 1) {
    setByte(&lf, L - 1, lf >> 24);
    setByte(&cf, L - 1, cf >> 24);
    if (L > 1) setByte(&cf, L - 2, cf >> 24);
  }
  // Models 0 and 1 leave the finest luma level unfiltered. At capture sizes the skin texture
  // of faces up to several hundred pixels lies in that level, and the detail gain of the levels
  // above raises it: a soften that roughens. The finest level takes the top level's filter, the
  // edge-keeping one the coarsest levels in use take above.
  if (L > 1 && (lf & 0xFFu) == 0) setByte(&lf, 0, lf >> 24);
  luma->u32LevelFlags = lf;
  chroma->u32LevelFlags = cf;
  return RT31_OK;
}

// Estimates the bytes one block needs: padded planes for each level, plus one weight map for each
// level whose flag is set. The strip cutter compares it with the budget, so it has to follow
// changes in what FilterBlock allocates.
int32_t RT31SkinClean_BlockMemSize(int32_t w, int32_t h, int32_t L, int32_t Lc, int32_t sx, int32_t sy,
                                   uint32_t lumaFlags, uint32_t chromaFlags, uint32_t format) {
  const int32_t P = Max(L, Lc);
  const int64_t pad = int64_t{8} << P;
  const int32_t sub = ChromaSubsampling(format);
  // Chroma bytes per luma byte, in halves: 4 full resolution, 2 for 4:2:2, 1 otherwise.
  const int64_t halves = sub == 0 ? 4 : (sub == 1 ? 2 : 1);
  int64_t total = 16384, lumaPlanes = 0, chromaPlanes = 0;
  for (int32_t k = 0; k < L; ++k) lumaPlanes += ((w + pad) >> k) * ((h + pad) >> k);
  for (int32_t k = 0; k < Lc; ++k) chromaPlanes += ((w + pad) >> k) * ((h + pad) >> k);
  // Matches the weight plane of FilterBlock: a margin of 4 cells on both sides and rows padded to
  // 4 bytes.
  const int64_t map = ((static_cast<int64_t>(w / Max(sx, 1)) + 8 + 3) & ~int64_t{3}) * (h / Max(sy, 1) + 8);
  for (int32_t k = 0; k < L; ++k) lumaPlanes += FlagByte(lumaFlags, k) ? map : 0;
  for (int32_t k = 0; k < Lc; ++k) chromaPlanes += FlagByte(chromaFlags, k) ? map : 0;
  total += lumaPlanes + chromaPlanes * halves / 2;
  // Saturates, so a huge block compares as too large and does not wrap to a small or negative
  // size.
  return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
}

int32_t RT31SkinClean_Budget(int32_t w, int32_t h) {
  const int64_t n = static_cast<int64_t>(w) * h;
  // Bytes for one block, chosen by the pixel count of the whole image. 1920 x 1080 is 2073600
  // pixels, just within the first step, and gets 0x380000 bytes.
  return n <= 0x200000 ? 0x380000 : n <= 0x500000 ? 0x400000 : n <= 0xC00000 ? 0x800000 : 0x1200000;
}

int32_t RT31Flt_OneBlock(MMemMgr mem, VFS_OFFSCREEN* dst, const VFS_OFFSCREEN* src, const ImgMask* view, int32_t s,
                         int32_t, const SkinCleanParam* p) {
  CleanBlock blk;
  int32_t r = PrepareBlock(mem, src, view, s, p, &blk);
  if (r == 0 && blk.made) r = FilterBlock(mem, &blk, view, s, p, dst);
  return r;
}

// Cuts the box into horizontal strips, each grown row by row while its estimated memory stays
// under the budget, and filters them in order. An error stops the run, but strips already done
// stay written in dst.
int32_t RT31SkinClean_LineByLine(MMemMgr mem, const VFS_OFFSCREEN* src, const ImgMask* view, int32_t s,
                                 const SkinCleanParam* p, VFS_OFFSCREEN* dst) {
  const Rect box = view->rcMask;
  const int64_t budget = RT31SkinClean_Budget(src->lWidth, src->lHeight);
  auto estimate = [&](int32_t rows, int32_t first, int32_t last) {
    return static_cast<int64_t>(RT31SkinClean_BlockMemSize((last - first + 1) * s, rows * s, p->lLevels,
                                                           p->lChromaLevels, s, s, p->stLuma.u32LevelFlags,
                                                           p->stChroma.u32LevelFlags, src->u32Format)) +
           32767;
  };
  int32_t y = box.top;
  while (y < box.bottom) {
    int32_t first = 0, last = 0;
    while (y < box.bottom && !RowSpan(*view, y, box.left, box.right, &first, &last)) ++y;
    if (y >= box.bottom) break;
    const int32_t start = y;
    int32_t end = start + 1;
    if (estimate(1, first, last) < budget) {
      for (; end < box.bottom; ++end) {
        int32_t a, b;
        // Empty rows inside a strip do not widen its span and are not checked against the budget,
        // yet they belong to the strip once end has passed them.
        if (!RowSpan(*view, end, box.left, box.right, &a, &b)) continue;
        // The wider span is tried first and taken over only if it fits, so a refused row leaves
        // the strip's columns as they were.
        const int32_t nf = Min(first, a), nl = Max(last, b);
        if (estimate(end - start + 1, nf, nl) >= budget) break;
        first = nf, last = nl;
      }
    }
    if (end - start == 1 || box.bottom - end <= 1) end = box.bottom;
    // A single column of cells can round away in PrepareBlock: with s 4 and steps of 8, column 3
    // gets left 16 and right 16. Such a span is widened to the box edge, and a lone last column is
    // taken along.
    if (first == last || box.right - (last + 1) <= 1) last = box.right - 1;
    ImgMask strip = *view;
    strip.rcMask = {first, start, last + 1, end};
    const int32_t r = RT31Flt_OneBlock(mem, dst, src, &strip, s, 0, p);
    if (r != 0) return r;
    y = end;
  }
  return RT31_OK;
}

// Gives each worker a memory manager of its own on a slice of one buffer and splits the box into
// bands with about equal numbers of skin cells. All bands are prepared before the first one is
// filtered.
int32_t RT31SkinClean_Parallel(MMemMgr mem, const VFS_OFFSCREEN* src, const ImgMask* view, int32_t s,
                               const SkinCleanParam* p, VFS_OFFSCREEN* dst) {
  const int32_t n = RT31Thread_GetCounts();
  if (n < 1) return VFS_ERR_NO_WORKER;
  const uint32_t budget = static_cast<uint32_t>(RT31SkinClean_Budget(src->lWidth, src->lHeight));
  auto* jobs = static_cast<CleanJob*>(MMemAlloc(mem, sizeof(CleanJob) * static_cast<uint32_t>(n)));
  auto* ptrs = static_cast<void**>(MMemAlloc(mem, sizeof(void*) * static_cast<uint32_t>(n)));
  auto* buffer = static_cast<uint8_t*>(MMemAlloc(mem, budget * static_cast<uint32_t>(n)));
  int32_t r = jobs && ptrs && buffer ? RT31_OK : RT31_ERR_NO_MEMORY;
  int32_t made = 0, count = 0;
  if (r == 0) {
    MMemSet(jobs, 0, sizeof(CleanJob) * static_cast<uint32_t>(n));
    for (; made < n; ++made) {
      jobs[made].mem = MMemMgrCreate(buffer + static_cast<size_t>(budget) * made, budget);
      if (!jobs[made].mem) {
        r = RT31_ERR_NO_MEMORY;
        break;
      }
    }
  }
  if (r == 0) {
    const Rect box = view->rcMask;
    int64_t total = 0;
    for (int32_t y = box.top; y < box.bottom; ++y) total += RowCount(*view, y, box.left, box.right);
    // Rounded up so that n bands are enough: 10 cells for 4 workers make a share of 3. Without any
    // skin cells no job is created and the call succeeds.
    const int64_t share = (total + n - 1) / n;
    int32_t y = box.top & ~3;
    for (int32_t band = 0; band < n && y < box.bottom; ++band) {
      int64_t held = 0;
      int32_t end = y;
      while (end < box.bottom && held < share) {
        if (end >= box.top) held += RowCount(*view, end, box.left, box.right);
        ++end;
      }
      if (end - y == 1 || box.bottom - end <= 1) end = box.bottom;
      // Bands end on a multiple of 4 mask rows or at the mask's end, and the next one starts
      // there, so no two bands share a row. Rows taken from outside the box add nothing to the
      // share or to the column span.
      end = Min((end + 3) & ~3, view->lHeight);
      if (end - y < 2) break;
      int32_t first = box.right, last = -1;
      for (int32_t row = Max(y, box.top); row < Min(end, box.bottom); ++row) {
        int32_t a, b;
        if (RowSpan(*view, row, box.left, box.right, &a, &b)) first = Min(first, a), last = Max(last, b);
      }
      if (last >= 0) {
        CleanJob& j = jobs[count];
        j.src = src, j.dst = dst, j.s = s, j.param = p, j.result = 0;
        j.view = *view;
        j.view.rcMask = {first & ~3, y, last + 1, end};
        ptrs[count++] = &j;
      }
      y = end;
    }
    // Every block reads its source, borders included, before any block writes:
    // the bytes do not depend on the timing of the workers, also in place.
    RunJobs(p->hThreadPool, PrepareJob, ptrs, count);
    RunJobs(p->hThreadPool, FilterJob, ptrs, count);
    for (int32_t i = 0; i < count; ++i) {
      // FilterBlock clears made when it releases its pyramid, so nothing is released twice. This
      // has to come before the managers that hold the pyramids are destroyed.
      if (jobs[i].block.made) RT31IPB_Release(jobs[i].mem, &jobs[i].block.pyr);
      if (r == 0) r = jobs[i].result;
    }
  }
  // The managers live inside buffer, so they go before it is freed.
  for (int32_t i = 0; i < made; ++i) MMemMgrDestroy(jobs[i].mem);
  MMemFree(mem, buffer);
  MMemFree(mem, ptrs);
  MMemFree(mem, jobs);
  return r;
}

int32_t RT31SkinWhiteBand(VFS_OFFSCREEN* img, const ImgMask* mask, int32_t s, int32_t w, const Rect* band) {
  if (band->right <= band->left || band->bottom <= band->top) return RT31_ERR_PARAM;
  if (mask->lWidth < 1 || mask->lHeight < 1) return RT31_ERR_PARAM;
  const uint32_t fmt = img->u32Format;
  if (fmt == RT31_FMT_YUYV) {
    const int32_t h = Max(s, 1);
    for (int32_t y = band->top; y < band->bottom; ++y) {
      uint8_t* row = img->pData + static_cast<intptr_t>(y) * img->lPitch;
      // One U and V pair serves two pixels, so x moves in even steps and a pair that would cross
      // the right edge is left out. The strength comes from the mask at the even pixel.
      for (int32_t x = band->left & ~1; x + 1 < band->right; x += 2) {
        const int32_t m0 = WhiteMaskAt(*mask, h, x, y), m1 = WhiteMaskAt(*mask, h, x + 1, y);
        if (m0 == 0 && m1 == 0) continue;
        const int32_t v = Min((w * m0) >> 8, 255);
        if (v != 0) WhitenUV(row + 2 * x + 1, row + 2 * x + 3, v);
      }
    }
    return RT31_OK;
  }
  if (fmt != RT31_FMT_YUV420PLANAR && fmt != RT31_FMT_YUV420VU) return RT31_ERR_FORMAT;
  // A caller's mask as large as the image still has one chroma sample per cell.
  const int32_t h = Max(s / 2, 1);
  // Both band edges are halved the same way, and one band's bottom is the next one's top, so no
  // chroma row is whitened twice or missed between bands.
  for (int32_t cy = band->top / 2; cy < band->bottom / 2; ++cy) {
    uint8_t* p1 = img->ppu8Plane[1] + static_cast<intptr_t>(cy) * img->pi32Pitch[1];
    uint8_t* p2 = fmt == RT31_FMT_YUV420PLANAR ? img->ppu8Plane[2] + static_cast<intptr_t>(cy) * img->pi32Pitch[2]
                                               : nullptr;
    for (int32_t cx = band->left / 2; cx < band->right / 2; ++cx) {
      const int32_t v = Min((w * WhiteMaskAt(*mask, h, cx, cy)) >> 8, 255);
      if (v == 0) continue;
      if (p2) {
        WhitenUV(p1 + cx, p2 + cx, v);
      } else {
        // This format interleaves the planes with V first, so U sits at the odd byte.
        WhitenUV(p1 + 2 * cx + 1, p1 + 2 * cx, v);
      }
    }
  }
  return RT31_OK;
}

int32_t RT31CleanByMask(VfsEngine* e, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst) {
  if (!e || !src || !dst) return RT31_ERR_PARAM;
  if (src->lWidth != dst->lWidth || src->lHeight != dst->lHeight) return RT31_ERR_MASK_SIZE;
  if (src->u32Format != dst->u32Format) return RT31_ERR_FORMAT;
  // With all four effects off the call succeeds without needing a mask and without writing to dst.
  if (e->lSoftenLevel < 1 && e->lSkinWhiteLevel < 1 && e->lSkinWhiteParam < 1 && e->lSkinBlackLevel < 1)
    return RT31_OK;
  ImgMask& skin = e->mskSkin;
  const int32_t s = e->lMaskScale;
  if (!skin.pData || skin.lWidth < 1 || skin.lHeight < 1 || s < 1) return VFS_ERR_NO_SKIN;
  MMemMgr mem = e->hMemMgr;
  ImgMask region = {};
  // One column and one row larger than the skin mask, as room for ExtendRegion. The size is then
  // set back to the skin's, so the spare cells stay outside until they are needed.
  int32_t r = RT31MaskCreate(mem, &region, skin.lWidth + 1, skin.lHeight + 1);
  if (r != 0) return r;
  RT31MaskSet(&region, 0);
  region.lWidth = skin.lWidth, region.lHeight = skin.lHeight;
  RT31ClearMaskFlag(&skin);
  auto* param = static_cast<SkinCleanParam*>(MMemAlloc(mem, sizeof(SkinCleanParam)));
  if (!param) r = RT31_ERR_NO_MEMORY;
  const bool oneRegion = (e->lInitFlags & VFS_FLAG_ONE_MASK) != 0;
  int32_t row = 0;
  for (bool more = r == 0; more && r == 0;) {
    // ExtendRegion may have enlarged the mask for the previous region, so the size is reset on
    // each pass.
    region.lWidth = skin.lWidth, region.lHeight = skin.lHeight;
    Rect box;
    if (oneRegion) {
      r = RT31MaskCpy(&skin, &region);
      box = {0, 0, skin.lWidth, skin.lHeight};
      more = false;
      if (r != 0) break;
    } else {
      if (RT31CatchEachConnectedMask(mem, &skin, &region, &row, nullptr) == 0) break;
      const Rect& c = region.rcMask;
      const Rect& lim = skin.rcMask;
      // One cell of surroundings on each side, as far as the skin rectangle allows.
      box = {Max(c.left - 1, lim.left), Max(c.top - 1, lim.top), Min(c.right + 1, lim.right),
             Min(c.bottom + 1, lim.bottom)};
      if (box.left >= box.right || box.top >= box.bottom) continue;
    }
    ExtendRegion(&region, &box);
    MMemSet(param, 0, sizeof(SkinCleanParam));
    SkinCleanParam& p = *param;
    p.hThreadPool = e->hThreadPool;
    p.lLevels = PyramidLevels(s, skin, box);
    RT31SetDefaultCleanParam(&p.stLuma, &p.stChroma, p.lLevels, e->lSoftenLevel, e->lSoftenModel);
    // Scales the level by 1.53, so 100 gives 153, and limits it to 0 to 255. The black level below
    // is scaled by 1.28, so 100 gives 128, and stops at 256.
    p.lWhite = Max(Min(static_cast<int32_t>(static_cast<int64_t>(e->lSkinWhiteLevel) * 15300 / 10000), 255), 0);
    const int64_t black = static_cast<int64_t>(e->lSkinBlackLevel) * 128;
    p.lBlack = black > 25699 ? 256 : Max(static_cast<int32_t>(black / 100), 0);
    // Chroma is smoothed only if bits 8 to 11 of the model are not all zero; the low four bits
    // choose the filter flags separately.
    if (e->lSoftenModel & 0xF00u) {
      p.lChromaLevels = p.lLevels;
    } else {
      p.lChromaLevels = 0;
      p.stChroma.u32LevelFlags = 0;
    }
    if (ChromaSubsampling(src->u32Format) != 0) --p.lChromaLevels;
    ImgMask view = region;
    view.rcMask = box;
    r = e->bMultiThread ? RT31SkinClean_Parallel(mem, src, &view, s, &p, dst)
                        : RT31SkinClean_LineByLine(mem, src, &view, s, &p, dst);
  }
  // Errors inside the loop end it without returning, so this call and the frees below run on those
  // paths too.
  RT31ClearMaskFlag(&skin);
  if (r == 0 && e->lSkinWhiteParam > 0) {
    // Scales the level by 1.275: 100 gives 127.
    const int32_t w = static_cast<int32_t>(static_cast<int64_t>(e->lSkinWhiteParam) * 12750 / 10000);
    if (w > 0) r = ChromaWhitening(e, dst, w);
  }
  MMemFree(mem, param);
  // The mask was created one larger in each direction, so that size is restored before it is
  // released.
  region.lWidth = skin.lWidth + 1, region.lHeight = skin.lHeight + 1;
  RT31MaskRelease(mem, &region);
  return r;
}

int32_t VFS_SkinSoften(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t) {
  VFS_OFFSCREEN s, d;
  int32_t r = vfs::EffectImages(hEngine, pSrc, pDst, &s, &d);
  if (r != 0) return r;
  r = RT31ImgChunky2Plannar(&s);
  if (r == 0) r = RT31ImgChunky2Plannar(&d);
  if (r != 0) return r;
  // Even sizes give each chroma sample a full pair of columns and rows. Only the local descriptors
  // are trimmed, so the caller's keep their size.
  s.lWidth &= ~1, s.lHeight &= ~1;
  d.lWidth &= ~1, d.lHeight &= ~1;
  r = VFS_SkinMaskDetect(hEngine, 0, nullptr, nullptr);
  if (r == 0) r = RT31CleanByMask(hEngine, &s, &d);
  // An image without skin is no error for the caller, so that code becomes RT31_OK; other errors
  // pass through.
  return r == VFS_ERR_NO_SKIN ? RT31_OK : r;
}

}  // extern "C"
