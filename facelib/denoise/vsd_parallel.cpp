// Parallel block denoising of a whole image.
#include "vsd_parallel.h"

#include <limits.h>
#include <string.h>

#include "rt31_mem.h"

namespace {

// Cuts an image into a grid of blocks that fit a fixed memory budget and denoises them in waves on
// a thread pool. The block size comes from vsdGetBlockStep, which shrinks a block until the
// vsdTotalMemBytes estimate fits. vsdPyd_Flt_Parallel makes one job per block, and RunPhases loads
// a full wave before it filters any of it, so a wave's blocks read their borders before any of
// them writes to the destination. Noise maps and edge blocks live in vsdTmpData, one set per slot
// picked by block index; vsdCreateTmpImgData must fill it beforehand, and vsdReleaseTmpImgData
// needs the same level counts.
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
// Rounds up to a multiple of 4, so 33 becomes 36.
int64_t R4(int64_t n) { return (n + 3) & ~int64_t{3}; }
int32_t ClampToI32(int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : v); }
// Level 1 of 0x1500 gives 0x15. A zero byte means the level gets no noise map; the word holds
// levels 0 to 3.
int32_t ModeByte(uint32_t word, int32_t level) { return static_cast<int32_t>((word >> (8 * level)) & 0xFFu); }

// The first mask ignores bit 28 but wants bits 24 to 27 clear: 0x30000013 matches, 0x21000013 does
// not and falls to HalvedAcross.
bool HalvedBoth(uint32_t f) { return (f & 0xef000000u) == 0x20000000u || (f & 0xe0000000u) == 0x40000000u; }
bool HalvedAcross(uint32_t f) { return !HalvedBoth(f) && (f & 0xe0000000u) == 0x20000000u; }

int32_t MapChannels(const vsdImg* img, int32_t chromaLevels) {
  return chromaLevels < 1 ? 1 : Min(VSD_FMT_CHANNELS(img->u32Format), VSD_NOISE_MAX_CHANNELS);
}

// Maps lie luma first, then one run of levels per chroma channel. With 3 luma levels, 2 chroma
// levels and 3 channels there are 7, and channel 2 level 1 is at 3 + 2 + 1 = 6.
int32_t MapCount(int32_t channels, int32_t lumaLevels, int32_t chromaLevels) {
  return lumaLevels + (channels - 1) * chromaLevels;
}

// One block's work order. The load phase leaves its context in ctx for the filter phase, and each
// phase reports through result. bw and bh are the nominal step, so a block in the last column or
// row may reach past the image.
struct BlockJob {
  vsdBlockCtx* ctx;
  MMemMgr pool;
  const vsdImg* src;
  vsdImg* dst;
  int32_t bw, bh, x, y;
  ImgNoiseConfig* cfg;
  vsdFltParam* param;
  int32_t index;
  int32_t result;
};

void LoadBlockJob(void* arg) {
  BlockJob* j = static_cast<BlockJob*>(arg);
  const Rect r = {j->x, j->y, j->x + j->bw, j->y + j->bh};
  j->result = vsdLoadBlockFromImg(&j->ctx, j->pool, j->src, &r, j->index, j->cfg, j->param);
}

void FilterSaveJob(void* arg) {
  BlockJob* j = static_cast<BlockJob*>(arg);
  // Without a context the load's own error stays as the result.
  j->result = j->ctx != nullptr ? vsdFilterAndSaveBlock(j->ctx, j->dst) : j->result;
  // vsdFilterAndSaveBlock has freed the context, so the pointer must not survive it.
  j->ctx = nullptr;
}

// Runs both phases on jobs[first .. first + n); the first nonzero result.
int32_t RunPhases(vsdThreadPool* pool, BlockJob** jobs, int32_t first, int32_t n) {
  // Sized for one wave, so n must not exceed VSD_SLOTS.
  void* args[VSD_SLOTS];
  for (int32_t i = 0; i < n; ++i) args[i] = jobs[first + i];
  // The results are read right after this call, so it has to return only once all n jobs are done.
  vsdDoWork_Parallel(pool, LoadBlockJob, args, n);
  int32_t r = 0;
  for (int32_t i = 0; i < n && r == 0; ++i) r = jobs[first + i]->result;
  // After a failed load no block of the wave is filtered or stored; the filter
  // phase then only releases what the loads left behind.
  if (r != 0)
    for (int32_t i = 0; i < n; ++i)
      if (jobs[first + i]->ctx != nullptr) jobs[first + i]->ctx->lStatus = r;
  vsdDoWork_Parallel(pool, FilterSaveJob, args, n);
  for (int32_t i = 0; i < n && r == 0; ++i) r = jobs[first + i]->result;
  return r;
}

}  // namespace

extern "C" {

void _vsdLoadBlockJob(void* job) { LoadBlockJob(job); }
void _vsdFilterSaveJob(void* job) { FilterSaveJob(job); }

// Adds up the padded planes of every level. For 100 x 80, 3 luma levels and edge 32 the luma
// planes are 164 x 144, 84 x 72 and 44 x 36, together 31248 samples.
int32_t vsdPydMemBytes(vsdSize size, int32_t lumaLevels, int32_t chromaLevels, int32_t edge,
                       uint32_t format) {
  const int32_t L = Min(Max(Max(lumaLevels, chromaLevels), 1), 16);
  const int64_t e = Min(edge, 8 << (L - 1));
  auto q = [&](int32_t i) {
    // The border for both sides together halves with each level but stays at 16 or more, 8 a side.
    const int64_t m = Max(static_cast<int32_t>((2 * e) >> i), 16);
    return R4(m + (size.w >> i)) * (m + (size.h >> i));
  };
  int64_t total = 0;
  // The bound of 31 keeps the shifts in q below the width of a 32-bit int.
  for (int32_t i = 0; i < lumaLevels && i < 31; ++i) total += q(i);
  for (int32_t i = 0; i < chromaLevels && i < 31; ++i) {
    const int64_t c = q(i);
    // Two chroma planes halved both ways make half a luma plane, two halved across make one, and
    // two full planes make two.
    if (HalvedBoth(format)) total += c / 2;
    else if ((format & 0xe0000000u) == 0) total += 2 * c;
    else total += c;
  }
  return ClampToI32(total * Max(VSD_FMT_BYTES(format), 1));
}

int32_t vsdTotalMemBytes(vsdSize size, int32_t lumaLevels, int32_t chromaLevels, uint32_t lumaWord,
                         uint32_t chromaWord, int32_t edge, uint32_t format) {
  const int32_t L = Min(Max(Max(lumaLevels, chromaLevels), 1), 16);
  // The coarsest level is 1/a of the block in each direction; 3 levels give a = 4.
  const int64_t a = int64_t{1} << (L - 1);
  int64_t total = vsdPydMemBytes(size, lumaLevels, chromaLevels, edge, format);
  total += vsdFltMemBytes(size, lumaLevels, lumaWord);
  // A sharpened luma level's prediction, held while the level is filtered (at most the
  // finest level's plane).
  if (lumaLevels > 1) total += R4(size.w + 2 * Max(edge, 8)) * (size.h + 2 * Max(edge, 8));
  // Every map has the coarsest level's size plus 4 samples on each side, whatever level it serves.
  // For 100 x 80 and a = 4 that is 36 x 28 = 1008 bytes.
  const int64_t map = R4(size.w / a + 8) * (size.h / a + 8);
  for (int32_t i = 0; i < lumaLevels && i < 4; ++i)
    if (ModeByte(lumaWord, i) != 0) total += map;
  for (int32_t i = 0; i < chromaLevels && i < 4; ++i)
    if (ModeByte(chromaWord, i) != 0) total += 2 * map;
  return ClampToI32(total);
}

// Splits the image into parts for the workers, rounds the sides up to 2^L, then shrinks them to
// the memory budget. For 640 x 480 and 4 workers the width halves to 320, then the now larger
// height halves to 240.
void vsdGetBlockStep(vsdSize* out, int32_t width, int32_t height, int32_t workers,
                     int32_t lumaLevels, int32_t chromaLevels, uint32_t lumaWord,
                     uint32_t chromaWord, uint32_t format, int32_t /*reserved*/) {
  const int32_t L = Min(Max(Max(lumaLevels, chromaLevels), 1), 16);
  const int32_t unit = 1 << L;
  int32_t parts = static_cast<int32_t>(
      Min(static_cast<int64_t>(width) * height / 16384 + 1, Max(workers, 1)));
  int32_t w = width, h = height;
  while (parts > 1) {
    int32_t f = 2;
    // Finds the smallest odd factor; the search ends at parts itself at the latest.
    if (parts % 2 != 0)
      for (f = 3; parts % f != 0; f += 2) {
      }
    parts /= f;
    if (w > h) w /= f;
    else h /= f;
  }
  // With a step that is a multiple of 2^L, each block starts on a sample that exists at every
  // level. For L = 3, 213 becomes 216.
  auto raise = [&](int32_t v) { return ((v + unit - 1) >> L) << L; };
  w = raise(w);
  h = raise(h);
  // Takes one unit at a time off the larger side. It stops at unit x unit even if the estimate is
  // still over the budget.
  while (vsdTotalMemBytes({w, h}, lumaLevels, chromaLevels, lumaWord, chromaWord, 8 << (L - 1),
                          format) >= VSD_BLOCK_BUDGET &&
         (w > unit || h > unit)) {
    if (w > h) w = raise(w - unit);
    else h = raise(h - unit);
  }
  // Rounding up may have passed the image, as 127 becoming 128 does.
  out->w = Min(w, width);
  out->h = Min(h, height);
}

// Uses the same worker count as vsdPyd_Flt_Parallel, so temporary data sized from this step
// matches the blocks of a run on an image of that size and format.
void vsdGetBlockStepEx(vsdSize* out, const vsdImg* img, int32_t lumaLevels, int32_t chromaLevels,
                       uint32_t lumaWord, uint32_t chromaWord) {
  vsdGetBlockStep(out, img->lWidth, img->lHeight, VSD_SLOTS, lumaLevels, chromaLevels, lumaWord,
                  chromaWord, img->u32Format, 0);
}

// Expects tmp zeroed before first use, because a null pointer marks a part still to be made. After
// a failure the parts already made stay in tmp for vsdReleaseTmpImgData.
int32_t vsdCreateTmpImgData(MMemMgr mem, vsdTmpData* tmp, const vsdImg* src, int32_t lumaLevels,
                            int32_t chromaLevels, uint32_t lumaWord, uint32_t chromaWord) {
  tmp->lCount = vsdThread_GetCounts();
  vsdSize step;
  vsdGetBlockStepEx(&step, src, lumaLevels, chromaLevels, lumaWord, chromaWord);
  const int32_t s = Max(lumaLevels - 1, 0);
  if (tmp->pEdges == nullptr) {
    const uint32_t bytes = sizeof(vsdBE) * static_cast<uint32_t>(tmp->lCount);
    tmp->pEdges = static_cast<vsdBE*>(RT31JMemAlloc(mem, bytes));
    if (tmp->pEdges == nullptr) return VSD_ERR_NO_MEMORY;
    // Zeroed so that the release can tell the edge blocks that were created from those never
    // reached.
    RT31JMemSet(tmp->pEdges, 0, bytes);
    // The coarsest luma size plus 16: a 320 x 240 step with 3 levels gives 96 x 76.
    tmp->edgeSize = {(step.w >> s) + 16, (step.h >> s) + 16};
    const Rect none = {0, 0, 0, 0};
    for (int32_t k = 0; k < tmp->lCount; ++k)
      if (vsdBE_Create(mem, &tmp->pEdges[k], VSD_TYPE_U8, &none, tmp->edgeSize.w, tmp->edgeSize.h) != VSD_OK)
        return VSD_ERR_NO_MEMORY;
  }
  if (tmp->cfg.channels == nullptr) {
    const int32_t r = vsdCreateImgNoiseConfig(mem, &tmp->cfg);
    if (r != VSD_OK) return r;
  }
  if (tmp->ppMaps == nullptr) {
    const int32_t channels = MapChannels(src, chromaLevels);
    const int32_t count = MapCount(channels, lumaLevels, chromaLevels);
    const uint32_t bytes = sizeof(vsdNoiseMap*) * static_cast<uint32_t>(tmp->lCount);
    tmp->ppMaps = static_cast<vsdNoiseMap**>(RT31JMemAlloc(mem, bytes));
    if (tmp->ppMaps == nullptr) return VSD_ERR_NO_MEMORY;
    RT31JMemSet(tmp->ppMaps, 0, bytes);
    // A 4-sample border on each side, and a pitch rounded up to 4: a coarsest width of 25 gives 33
    // and pitch 36.
    const int32_t mw = (step.w >> s) + 8, mh = (step.h >> s) + 8, pitch = (mw + 3) & ~3;
    for (int32_t k = 0; k < tmp->lCount; ++k) {
      // At least one record, so a count of zero never asks for an empty allocation.
      const uint32_t set_bytes = sizeof(vsdNoiseMap) * static_cast<uint32_t>(Max(count, 1));
      tmp->ppMaps[k] = static_cast<vsdNoiseMap*>(RT31JMemAlloc(mem, set_bytes));
      if (tmp->ppMaps[k] == nullptr) return VSD_ERR_NO_MEMORY;
      // A null pData later means that the level has no map; both the load and the release test it.
      RT31JMemSet(tmp->ppMaps[k], 0, set_bytes);
      for (int32_t c = 0; c < channels; ++c) {
        const int32_t levels = c == 0 ? lumaLevels : chromaLevels;
        for (int32_t i = 0; i < levels; ++i) {
          if (ModeByte(c == 0 ? lumaWord : chromaWord, i) == 0) continue;
          vsdNoiseMap& m = tmp->ppMaps[k][c == 0 ? i : lumaLevels + (c - 1) * chromaLevels + i];
          m.lWidth = mw;
          m.lHeight = mh;
          m.lPitch = pitch;
          // The right and bottom borders are only starting values; the load sets them again for
          // each block.
          m.lLeft = m.lTop = m.lRight = m.lBottom = 4;
          m.pData = static_cast<uint8_t*>(RT31JMemAlloc(mem, static_cast<uint32_t>(pitch * mh)));
          if (m.pData == nullptr) return VSD_ERR_NO_MEMORY;
        }
      }
    }
  }
  return VSD_OK;
}

// Takes tmp in any state vsdCreateTmpImgData can leave it in. The level and channel counts must
// match the creation, since they alone tell how many map records each set holds.
void vsdReleaseTmpImgData(MMemMgr mem, vsdTmpData* tmp, int32_t lumaLevels, int32_t chromaLevels,
                          int32_t channels) {
  if (tmp == nullptr) return;
  if (tmp->ppMaps != nullptr) {
    const int32_t ch = chromaLevels < 1 ? 1 : channels;
    const int32_t count = MapCount(ch, lumaLevels, chromaLevels);
    for (int32_t k = tmp->lCount - 1; k >= 0; --k) {
      if (tmp->ppMaps[k] == nullptr) continue;
      for (int32_t i = count - 1; i >= 0; --i)
        if (tmp->ppMaps[k][i].pData != nullptr) RT31JMemFree(mem, tmp->ppMaps[k][i].pData);
      RT31JMemFree(mem, tmp->ppMaps[k]);
    }
    RT31JMemFree(mem, tmp->ppMaps);
  }
  vsdReleaseImgNoiseConfig(mem, &tmp->cfg);
  if (tmp->pEdges != nullptr) {
    for (int32_t k = 0; k < tmp->lCount; ++k)
      if (tmp->pEdges[k].b.pData != nullptr) vsdBE_Release(mem, &tmp->pEdges[k]);
    RT31JMemFree(mem, tmp->pEdges);
  }
  // Clears the pointers so that vsdCreateTmpImgData would build everything anew.
  memset(tmp, 0, sizeof(*tmp));
}

// Builds a block's pyramid from the source, then fills its slot's noise maps and edge block and
// scales its bands. Once the context exists it is handed out even on failure, with the error in
// lStatus, and vsdFilterAndSaveBlock must be called to free it.
int32_t vsdLoadBlockFromImg(vsdBlockCtx** out, MMemMgr mem, const vsdImg* src, const Rect* rect,
                            int32_t blockIndex, ImgNoiseConfig* cfg, vsdFltParam* param) {
  *out = nullptr;
  vsdBlockCtx* ctx = static_cast<vsdBlockCtx*>(RT31JMemAlloc(mem, sizeof(vsdBlockCtx)));
  if (ctx == nullptr) return VSD_ERR_NO_MEMORY;
  RT31JMemSet(ctx, 0, sizeof(*ctx));
  vsdTmpData* tmp = param->pTmp;
  // Consecutive blocks take different slots, so the jobs of a wave don't overwrite each other's
  // maps as long as lCount is at least the wave size.
  const int32_t slot = tmp != nullptr && tmp->lCount > 0 ? blockIndex % tmp->lCount : 0;
  ctx->hMem = mem;
  ctx->pMaps = tmp != nullptr && tmp->ppMaps != nullptr ? tmp->ppMaps[slot] : nullptr;
  ctx->lLumaLevels = param->lLumaLevels;
  ctx->lChromaLevels = param->lChromaLevels;
  ctx->pParam = param;
  ctx->lBlockIndex = blockIndex;
  *out = ctx;
  ctx->pIpb = static_cast<vsdIPB*>(RT31JMemAlloc(mem, sizeof(vsdIPB)));
  if (ctx->pIpb == nullptr) return ctx->lStatus = VSD_ERR_NO_MEMORY;
  RT31JMemSet(ctx->pIpb, 0, sizeof(vsdIPB));
  const int32_t Lm = param->lLumaLevels, Cm = param->lChromaLevels;
  // With no levels pb stays null, and the filter phase then writes nothing and only releases.
  if (Lm < 1 && Cm < 1) return VSD_OK;
  const int32_t L = Min(Max(Lm, Cm), 16), E = 8 << (L - 1);
  const int32_t W = src->lWidth, H = src->lHeight;
  const int32_t rr = W - rect->right, rb = H - rect->bottom;
  // Each edge is the room the image has there, at most E. A negative rest means the block passes
  // the image, and it gets the full E. With E = 32 and width 641, block 320 to 640 has 32 on the
  // left and 1 on the right.
  const Rect edges = {Min(E, rect->left), Min(E, rect->top), (rr >= 0 && rr < E) ? rr : E,
                      (rb >= 0 && rb < E) ? rb : E};
  const Rect min_edges = {8, 8, 8, 8};
  const vsdSize size = {rect->right - rect->left, rect->bottom - rect->top};
  vsdIPB* ipb = ctx->pIpb;
  int32_t r = vsdIPB_Init_Ex(mem, ipb, src->u32Format & ~0xF000u, W, H, &size, &edges, &min_edges,
                             Lm, Cm, 1);
  if (r != VSD_OK) return ctx->lStatus = r;
  vsdIPB_SetPosEx(ipb, rect->left, rect->top, size.w, size.h, W, H);
  // The last argument picks the direction: 1 reads the image into the block, 0 in
  // vsdFilterAndSaveBlock writes it back. The analysis must follow, as it works on these samples.
  vsdIPB_UpdateBlock(ipb, src, 1);
  r = vsdIPB_Analysis(mem, ipb);
  if (r != VSD_OK) return ctx->lStatus = r;

  // The coarsest luma low-pass plane drives the maps of all channels and levels, as well as the
  // edge block.
  const vsdCB& top = ipb->pb[0].low[Lm - 1];
  const vsdB& tb = top.e.b;
  const int32_t inner_w = tb.lWidth - top.e.lLeft - top.e.lRight;
  const int32_t inner_h = tb.lHeight - top.e.lTop - top.e.lBottom;
  for (int32_t c = 0; c < ipb->lChannels; ++c) {
    vsdPB& pb = ipb->pb[c];
    const uint32_t word = c == 0 ? param->u32LumaMode : param->u32ChromaMode;
    for (int32_t i = pb.lLevels - 1; i >= 0; --i) {
      const int32_t mi = c == 0 ? i : Lm + (c - 1) * Cm + i;
      if (ModeByte(word, i) != 0 && ctx->pMaps != nullptr && ctx->pMaps[mi].pData != nullptr) {
        vsdNoiseMap& m = ctx->pMaps[mi];
        const bool has_curve =
            c < static_cast<int32_t>(cfg->channelCount) && i < cfg->channels[c].curveCount;
        const NoiseCurve* curve = has_curve ? &cfg->channels[c].curves[i] : nullptr;
        m.lLevel = curve != nullptr ? static_cast<int32_t>(curve->level) : i;
        // The map plane is sized for a full block, so a smaller one gets wider right and bottom
        // borders. A map 88 wide over an inner width of 75 has 88 - 4 - 75 = 9 on the right.
        m.lRight = m.lWidth - 4 - inner_w;
        m.lBottom = m.lHeight - 4 - inner_h;
        // The shift is the number of halvings from this level to the coarsest luma one. Of 3 luma
        // levels the finest has 2; chroma halved in a direction is already one step down and has
        // 1.
        int32_t shx = Lm - 1 - i, shy = Lm - 1 - i;
        if (c > 0 && HalvedBoth(src->u32Format)) {
          --shx;
          --shy;
        } else if (c > 0 && HalvedAcross(src->u32Format)) {
          --shx;
        }
        m.lShiftX = shx;
        m.lShiftY = shy;
        const uint32_t b = curve != nullptr ? curve->bits & 0xFFu : 0;
        // The table is indexed by the top b bits of a sample: with b = 6, sample 200 reads entry
        // 50. A b above 8 would make the shift negative.
        if (curve != nullptr && tb.u32Type == VSD_TYPE_U8 && b <= 8) {
          for (int32_t y = 0; y < m.lHeight; ++y)
            for (int32_t x = 0; x < m.lWidth; ++x) {
              // Offsets by the 4-sample map border; coordinates outside the plane repeat its
              // nearest sample.
              const int32_t bx = Min(Max(top.e.lLeft - 4 + x, 0), tb.lWidth - 1);
              const int32_t by = Min(Max(top.e.lTop - 4 + y, 0), tb.lHeight - 1);
              m.pData[y * m.lPitch + x] = curve->values[tb.pData[by * tb.lPitch + bx] >> (8 - b)];
            }
        } else {
          // A configuration made for fewer channels or levels than this run
          // filters knows no noise here: the level sees noise 0 everywhere
          // rather than whatever the map held from before.
          RT31JMemSet(m.pData, 0, static_cast<uint32_t>(m.lPitch * m.lHeight));
        }
      }
      // Done once per block. A plane larger than the slot's edge block is left out, since it would
      // not fit the allocation.
      if (c == 0 && i == pb.lLevels - 1 && tmp != nullptr && tmp->pEdges != nullptr &&
          tb.lWidth <= tmp->edgeSize.w && tb.lHeight <= tmp->edgeSize.h) {
        vsdBE& eb = tmp->pEdges[slot];
        eb.b.lWidth = tb.lWidth;
        eb.b.lHeight = tb.lHeight;
        eb.lLeft = top.e.lLeft;
        eb.lTop = top.e.lTop;
        eb.lRight = top.e.lRight;
        eb.lBottom = top.e.lBottom;
        // The outermost ring keeps this 0, because the 3 x 3 window below would read outside the
        // plane there.
        for (int32_t y = 0; y < tb.lHeight; ++y) memset(eb.b.pData + y * eb.b.lPitch, 0, tb.lWidth);
        for (int32_t y = 1; y < tb.lHeight - 1; ++y)
          for (int32_t x = 1; x < tb.lWidth - 1; ++x) {
            const uint8_t* p = tb.pData + y * tb.lPitch + x;
            const int32_t c0 = p[0], l = p[-1], r2 = p[1], u = p[-tb.lPitch], d = p[tb.lPitch];
            const int32_t s = p[-tb.lPitch - 1] + p[-tb.lPitch + 1] + p[tb.lPitch - 1] + p[tb.lPitch + 1];
            // A is a 1 -2 1 difference across, smoothed 1 2 1 down; B is the same turned by 90
            // degrees. Flat areas give 0. With a left column of 0 and 10 elsewhere, A = 20 - 60 =
            // -40 and B = 20 - 20 = 0, so g = 40.
            const int32_t A = s + 2 * (l + r2 - u - d - 2 * c0), B = s + 2 * (u + d - l - r2 - 2 * c0);
            const int32_t g = (A < 0 ? -A : A) + (B < 0 ? -B : B);
            eb.b.pData[y * eb.b.lPitch + x] = static_cast<uint8_t>(g > 255 ? 255 : g);
          }
      }
      // Level i pairs with band i - 1, so the finest level has no band here. The gain is applied
      // in place, before the filter phase sees the bands.
      if (i >= 1) {
        vsdB& band = pb.band[i - 1].e.b;
        const int32_t gain = c == 0 ? param->lLumaSharpen[i - 1] : param->lChromaSharpen[i - 1];
        vsdImgMulti(band.pData, band.lPitch, band.u32Type, band.pData, band.lPitch, band.u32Type,
                    band.lWidth, band.lHeight, gain);
      }
    }
  }
  return VSD_OK;
}

// Consumes ctx in every case, so the caller must drop its pointer. A nonzero lStatus skips
// filtering and storing and comes back as the result.
int32_t vsdFilterAndSaveBlock(vsdBlockCtx* ctx, vsdImg* dst) {
  MMemMgr mem = ctx->hMem;
  int32_t r = ctx->lStatus;
  if (r == VSD_OK && ctx->pIpb != nullptr && ctx->pIpb->pb != nullptr) {
    r = vsdFlt_OneBlock_Pyd(mem, ctx->pIpb, ctx->pMaps, ctx->lBlockIndex, ctx->pParam);
    // The destination is written only after the filter has succeeded.
    if (r == VSD_OK) vsdIPB_UpdateBlock(ctx->pIpb, dst, 0);
  }
  if (ctx->pIpb != nullptr) {
    // What the block holds goes first, then its record, then the context that points to it.
    vsdIPB_Release(mem, ctx->pIpb);
    RT31JMemFree(mem, ctx->pIpb);
  }
  RT31JMemFree(mem, ctx);
  return r;
}

// Runs the whole grid and releases everything through one exit path. The grid follows the
// destination's size, while the sample format comes from the source.
int32_t vsdPyd_Flt_Parallel(MMemMgr mem, const vsdImg* src, vsdImg* dst, ImgNoiseConfig* cfg,
                            vsdFltParam* param, vsdProgressFunc progress, void* user) {
  const int32_t W = dst->lWidth, H = dst->lHeight;
  vsdSize step;
  vsdGetBlockStep(&step, W, H, VSD_SLOTS, param->lLumaLevels, param->lChromaLevels,
                  param->u32LumaMode, param->u32ChromaMode, src->u32Format, 0);
  int32_t r = VSD_OK;
  BlockJob** jobs = nullptr;
  BlockJob* records = nullptr;
  uint8_t* buffers[VSD_SLOTS] = {};
  MMemMgr pools[VSD_SLOTS] = {};
  if (step.w < 1 || step.h < 1) r = VSD_ERR_PARAM;
  // Rounds up so that a remainder gets its own block: 641 columns at step 320 give 3. The test for
  // zero avoids a division by zero before the error is acted on.
  const int64_t nx = step.w > 0 ? (W + step.w - 1) / step.w : 0;
  const int64_t ny = step.h > 0 ? (H + step.h - 1) / step.h : 0;
  const int64_t total = nx * ny;
  // The upper limit keeps N and the byte counts of the job arrays within 32 bits.
  if (r == VSD_OK && (total < 1 || total > 0x7FFFFF)) r = VSD_ERR_PARAM;
  const int32_t N = static_cast<int32_t>(total);
  // The percentage for a wave of four blocks: 12 blocks give 33, heard as 33, 66 and 99. Above 400
  // blocks it stays at 1.
  const int32_t pstep = N == 1 ? 50 : Max(1, 4 * 100 / Max(N, 1));
  if (r == VSD_OK) {
    jobs = static_cast<BlockJob**>(RT31JMemAlloc(mem, sizeof(BlockJob*) * static_cast<uint32_t>(N)));
    records = static_cast<BlockJob*>(RT31JMemAlloc(mem, sizeof(BlockJob) * static_cast<uint32_t>(N)));
    if (jobs == nullptr || records == nullptr) r = VSD_ERR_NO_MEMORY;
  }
  // One pool per slot. Full waves start at multiples of VSD_SLOTS, so no two jobs of a wave share
  // a pool.
  for (int32_t k = 0; k < VSD_SLOTS && r == VSD_OK; ++k) {
    buffers[k] = static_cast<uint8_t*>(RT31JMemAlloc(mem, VSD_SLOT_POOL_BYTES));
    if (buffers[k] != nullptr) pools[k] = RT31JMemMgrCreate(buffers[k], VSD_SLOT_POOL_BYTES);
    if (pools[k] == nullptr) r = VSD_ERR_NO_MEMORY;
  }
  if (r == VSD_OK) {
    memset(records, 0, sizeof(BlockJob) * static_cast<size_t>(N));
    Point pos = {0, 0};
    for (int32_t k = 0; k < N; ++k) {
      // The values follow the field order of BlockJob, so the two must change together.
      records[k] = {nullptr, pools[k % VSD_SLOTS], src, dst, step.w, step.h, pos.x, pos.y,
                    cfg, param, k, 0};
      jobs[k] = &records[k];
      vsdLoopNext(&pos, step, {0, 0, W, H});
    }
    int32_t next = 0, percent = 0;
    while (r == VSD_OK && N - next >= VSD_SLOTS) {
      r = RunPhases(param->pPool, jobs, next, VSD_SLOTS);
      next += VSD_SLOTS;
      if (r == VSD_OK && progress != nullptr) {
        percent = Min(percent + pstep, 100);
        // A nonzero answer becomes the result, which ends the loop and also skips the last partial
        // wave.
        r = progress(percent, 0, user);
      }
    }
    // The remaining one to three blocks run without a progress call of their own.
    if (r == VSD_OK && next < N) r = RunPhases(param->pPool, jobs, next, N - next);
  }
  if (jobs != nullptr) RT31JMemFree(mem, jobs);
  if (records != nullptr) RT31JMemFree(mem, records);
  for (int32_t k = VSD_SLOTS - 1; k >= 0; --k) {
    // The pool was created inside its buffer, so it has to go before the buffer is freed.
    if (pools[k] != nullptr) RT31JMemMgrDestroy(pools[k]);
    if (buffers[k] != nullptr) RT31JMemFree(mem, buffers[k]);
  }
  // The caller hears 100 after errors and stops too; the answer no longer matters.
  if (progress != nullptr) (void)progress(100, 0, user);
  return r;
}

int32_t vsdPyramid_Filter(MMemMgr mem, const vsdImg* src, vsdImg* dst, ImgNoiseConfig* cfg,
                          vsdFltParam* param, vsdProgressFunc progress, void* user) {
  return vsdPyd_Flt_Parallel(mem, src, dst, cfg, param, progress, user);
}

}  // extern "C"
