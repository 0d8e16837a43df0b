// Non-local filtering of the levels of one block and the collapse of its pyramids.
#include "vsd_blockfilter.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "rt31_mem.h"

namespace {

// Walks each channel's pyramid from the coarsest level to the finest, filtering a level and
// merging it with the one below in resolution. vsdFlt_OneBlock_Pyd drives this: _GetFltParam and
// vsdNLParamFromLevel turn the settings into numbers, vsdFLT_NL lays a grid of small blocks over
// the level, and each block goes to vsdPreFilter first and to vsdNL_OneBlock if that declines.
// Luma is merged before filtering, chroma after. Levels are filtered in place, so the order of
// levels and of small blocks affects the result.
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }
int32_t Abs(int32_t v) { return v < 0 ? -v : v; }
int32_t TowardZero(int32_t v) { return v - Sign(v); }

// Map index of a level position; a negative shift serves a level coarser than the map.
int32_t MapIndex(int32_t v, int32_t shift) {
  // Rounds to the nearest map sample: position 4 at shift 2 gives (4 + 2) >> 2 = 1. At shift 0 the
  // rounding term is 0, and at shift -1 position 4 becomes 8.
  return shift >= 0 ? (v + (1 << shift) / 2) >> shift : v * (1 << -shift);
}

int32_t Clamp(int32_t v, bool is_signed) {
  const int32_t lo = is_signed ? -128 : 0, hi = is_signed ? 127 : 255;
  return v < lo ? lo : v > hi ? hi : v;
}

int32_t Sample(const uint8_t* p, bool is_signed) {
  return is_signed ? static_cast<int32_t>(static_cast<int8_t>(*p)) : static_cast<int32_t>(*p);
}

// Sum and 64 x sum of squares minus squared sum of an 8 x 8 window.
void Stats8x8(const uint8_t* p, int32_t pitch, bool is_signed, int64_t* sum, int64_t* spread) {
  // The spread is 4096 times the variance, which keeps the flatness test in integers. 32 zeros and
  // 32 fours give s = 128, q = 512 and 64 * 512 - 128 * 128 = 16384, a variance of 4.
  int64_t s = 0, q = 0;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const int64_t v = Sample(p + y * pitch + x, is_signed);
      s += v;
      q += v * v;
    }
  *sum = s;
  *spread = 64 * q - s * s;
}

uint8_t* At(const vsdB& b, int32_t x, int32_t y) {
  return b.pData + static_cast<int64_t>(y) * b.lPitch + x;
}

// Accumulators: 64 sums of 16 bits widened in place to 32 bits, last first.
void Widen(uint8_t* acc, bool is_signed) {
  // Entry i is written to bytes 4i to 4i + 3, where the narrow entries 2i and 2i + 1 lie. Going
  // down, those have already been read; going up, entry 1 would destroy entries 2 and 3.
  for (int32_t i = 63; i >= 0; --i) {
    uint16_t u;
    memcpy(&u, acc + 2 * i, 2);
    const uint32_t v = is_signed ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(u)))
                                 : static_cast<uint32_t>(u);
    memcpy(acc + 4 * i, &v, 4);
  }
}

// The arrays lie in the caller's scratch buffer and Add checks no bound: vsdNL_OneBlock reserves P
// * P entries, more than its search can add.
struct Candidates {
  int32_t* dist;  // distance, later weight
  int32_t* pos;   // dx, dy pairs
  int32_t count;
  void Add(int32_t dx, int32_t dy, int32_t d) {
    pos[2 * count] = dx;
    pos[2 * count + 1] = dy;
    dist[count++] = d;
  }
};

// Sharpening restores at most what the level's filter removed: the filtered detail over the
// coarser picture is scaled down, never below the unsharpened filter output, until it is no
// stronger than the unfiltered, unsharpened detail. Past that bound the band gain raises the
// noise the filter left and takes the picture farther from the scene than its noisy input.
// `detail` is that input detail's energy, `level` the filtered level and `pred` its
// prediction from the coarser level (null for a band, which is detail alone).
void BoundSharpening(double detail, const vsdB& level, const uint8_t* pred, int32_t gain) {
  // Expects gain > 0. The prediction is read with the level's own pitch and as unsigned samples,
  // so it must share the level's layout.
  const bool is_signed = (level.u32Type & VSD_TYPE_SIGNED) != 0;
  double out = 0.0;
  for (int32_t y = 0; y < level.lHeight; ++y)
    for (int32_t x = 0; x < level.lWidth; ++x) {
      const int32_t base = pred != nullptr ? pred[y * level.lPitch + x] : 0;
      const double d = Sample(level.pData + y * level.lPitch + x, is_signed) - base;
      out += d * d;
    }
  // Also guards the division below: past this point out is greater than detail, hence not zero.
  if (out <= detail) return;
  // With gain 512 the floor is 0.5. If detail / out is 0.25, the root is 0.5 as well, and a sample
  // of 140 over a prediction of 100 becomes 120. With gain 320 the floor of 0.8 wins and gives
  // 132.
  const double f = std::max(256.0 / gain, std::sqrt(detail / out));
  for (int32_t y = 0; y < level.lHeight; ++y)
    for (int32_t x = 0; x < level.lWidth; ++x) {
      uint8_t* p = level.pData + y * level.lPitch + x;
      const int32_t base = pred != nullptr ? pred[y * level.lPitch + x] : 0;
      const double v = base + f * (Sample(p, is_signed) - base);
      *p = static_cast<uint8_t>(Clamp(static_cast<int32_t>(std::lround(v)), is_signed));
    }
}

// Energy of a band's detail before the gain g that it holds.
double DetailEnergy(const vsdB& band, int32_t gain) {
  // Undoes the gain before squaring: at gain 512 a stored sample of 40 counts as 20, so it adds
  // 400. Bands are read as signed samples whatever their type field says.
  const double unscale = 256.0 / gain;
  double sum = 0.0;
  for (int32_t y = 0; y < band.lHeight; ++y)
    for (int32_t x = 0; x < band.lWidth; ++x) {
      const double v = unscale * Sample(band.pData + y * band.lPitch + x, true);
      sum += v * v;
    }
  return sum;
}

}  // namespace

extern "C" {

void vsdBoundSharpening(double detail, const vsdB* level, const uint8_t* pred, int32_t gain) {
  // A gain of 0 or less would make the floor 256 / gain meaningless, so such calls leave the level
  // as it is.
  if (level != nullptr && gain > 0) BoundSharpening(detail, *level, pred, gain);
}

void _GetFltParam(const vsdFltParam* param, int32_t channel, int32_t level, int32_t blockIndex,
                  vsdLevelParam* out) {
  const int32_t strength = channel == 0 ? param->lLumaStrength[level] : param->lChromaStrength[level];
  const uint32_t word = channel == 0 ? param->u32LumaMode : param->u32ChromaMode;
  // The residual is the share of the source kept, in 256ths: strength 0 gives 256, strength 200
  // gives 56, and 256 or more gives 0.
  out->lResidual = strength < 256 ? 256 - strength : 0;
  out->lChannel = channel;
  out->lLevel = level;
  // One mode byte per level, lowest byte first: from 0x10151517 level 0 takes 0x17 and level 3
  // takes 0x10. The 32-bit word has room for levels 0 to 3.
  out->lMode = static_cast<int32_t>((word >> (8 * level)) & 0xFFu);
  out->lFlag = param->lFlag;
  // The guide stays null here; the pyramid walk sets it for luma once the coarser level is final.
  out->pGuide = nullptr;
  const vsdTmpData* tmp = param->pTmp;
  out->pEdge = (tmp != nullptr && tmp->pEdges != nullptr && tmp->lCount > 0)
                   ? &tmp->pEdges[blockIndex % tmp->lCount]
                   : nullptr;
}

int32_t vsdNLParamFromLevel(const vsdLevelParam* lp, const vsdNoiseMap* map, vsdNLParam* out) {
  // The high nibble picks the family, the low bits its options. 0x17 is family 1 with 8 x 8
  // blocks, a search radius of 1, three refinement steps and the pre-filter enabled.
  const int32_t family = lp->lMode >> 4, mode = lp->lMode, level = lp->lLevel;
  const int32_t e = map != nullptr ? map->lLevel : 0;
  const bool luma = lp->lChannel == 0, bit0 = (mode & 1) != 0, bit2 = (mode & 4) != 0;
  if (family == 0) return 1;
  if (family != 1 && family != 2) return VSD_ERR_MODE;
  // Nothing is written to out on the two early returns, so callers must test the result before
  // using it.
  out->lResidual = lp->lResidual;
  out->lBlock = (mode & 2) ? 8 : 4;
  out->pGuide = lp->pGuide;
  out->pEdge = lp->pEdge;
  static const int32_t kChromaPre1[4] = {12, 6, 4, 1}, kChromaPre2[4] = {4, 3, 2, 1};
  if (family == 1) {
    out->lSearch = bit2 ? 1 : 3;
    out->lRefine = bit2 ? 3 : 0;
    out->lPreFactor = !bit0 ? 0 : luma ? (level == 0 ? 8 : level == 1 ? 4 : 0)
                                       : (level <= 3 ? kChromaPre1[level] : 0);
    // The scale doubles with each step of the map's lLevel. Scale 0 past level 3 makes all
    // distances count as zero, which turns the search into a plain mean.
    out->lScale = level > 3 ? 0 : (luma && level == 0) ? 1 << (e + 1) : 1 << (e + 2);
  } else {
    // Bit 2 sets both search and refinement to 0, leaving the pre-filter alone to act. On luma its
    // factor is 0 too, so mode 0x26 changes nothing there.
    out->lSearch = bit2 ? 0 : 1;
    out->lRefine = (bit0 || bit2) ? 0 : 2;
    out->lPreFactor = luma ? 0 : level <= 3 ? kChromaPre2[level] : 1;
    // Bit 0 lowers the scale by a quarter: for e = 1 it is 8 - 2 = 6 instead of 8.
    out->lScale = level > 3 ? 0 : (1 << (e + 2)) - (bit0 ? 1 << e : 0);
  }
  return 0;
}

int32_t vsdFlt_Block(MMemMgr mem, vsdCB* block, const vsdNoiseMap* map, const vsdLevelParam* lp,
                     vsdCB* dst) {
  // Residual 256 means the source is kept whole, so the level is just copied, over the common size
  // of both buffers.
  if (lp->lResidual == 256) {
    const vsdB& s = block->e.b;
    vsdB& d = dst->e.b;
    // In place there is nothing to copy, and memcpy must not be given overlapping ranges.
    if (dst == block || d.pData == s.pData) return VSD_OK;
    const int32_t bytes = Max(vsdTypeBytes(s.u32Type), 1);
    for (int32_t y = 0; y < Min(s.lHeight, d.lHeight); ++y)
      memcpy(d.pData + static_cast<int64_t>(y) * d.lPitch * bytes,
             s.pData + static_cast<int64_t>(y) * s.lPitch * bytes,
             static_cast<size_t>(Min(s.lWidth, d.lWidth)) * bytes);
    return VSD_OK;
  }
  vsdNLParam nl;
  const int32_t r = vsdNLParamFromLevel(lp, map, &nl);
  if (r == 1) return VSD_OK;
  if (r != 0) return r;
  return vsdFLT_NL(mem, block, map, &nl, dst);
}

int32_t vsdFLT_NL(MMemMgr mem, vsdCB* block, const vsdNoiseMap* map, const vsdNLParam* nl,
                  vsdCB* dst) {
  const vsdBE& be = block->e;
  const vsdB& b = be.b;
  // A missing map or samples wider than 8 bits count as success with nothing changed; the collapse
  // relies on this when it is run without maps.
  if (map == nullptr || map->pData == nullptr || vsdTypeBytes(b.u32Type) != 1) return VSD_OK;
  // Small blocks overhang the valid area by up to B/2 and their search reaches
  // 4 further: anything less than 8 samples of border would be read past.
  if (be.lLeft < 8 || be.lTop < 8 || be.lRight < 8 || be.lBottom < 8) return VSD_ERR_PARAM;
  // The destination must be as large and have the same left and top border, because one origin
  // addresses both buffers.
  const vsdB& d = dst->e.b;
  if (d.lWidth < b.lWidth || d.lHeight < b.lHeight || dst->e.lLeft != be.lLeft ||
      dst->e.lTop != be.lTop)
    return VSD_ERR_PARAM;
  NLTable table = {};
  int32_t r = vsdCreateNLTable(mem, &table);
  if (r != VSD_OK) return r;
  uint8_t* scratch = static_cast<uint8_t*>(RT31JMemAlloc(mem, VSD_NL_SCRATCH_BYTES));
  if (scratch == nullptr) {
    vsdReleaseNLTable(mem, &table);
    return VSD_ERR_NO_MEMORY;
  }
  const int32_t W = b.lWidth - be.lLeft - be.lRight, H = b.lHeight - be.lTop - be.lBottom;
  // Working coordinates start 8 samples outside the valid area, so x = 8 is its first column.
  const int32_t ox = be.lLeft - 8, oy = be.lTop - 8;  // working area origin
  // Blocks with zero noise are skipped later, so a separate destination needs the source samples
  // beforehand, including the 8 samples of border.
  if (d.pData != b.pData)
    for (int32_t y = 0; y < H + 16; ++y) memcpy(At(d, ox, oy + y), At(b, ox, oy + y), W + 16);
  const int32_t B = nl->lBlock, half = B / 2;
  // Starting half a block early for a small remainder keeps the overhang within B / 2 on both
  // sides. For W = 32, B = 4 blocks start at 6 and the last covers 38 to 41, two past the end at
  // 40; for W = 44, B = 8 they start at 8 and the last ends four past.
  const int32_t x0 = (W % B) < half ? 8 - half : 8, y0 = (H % B) < half ? 8 - half : 8;
  const int32_t sx = map->lShiftX, sy = map->lShiftY, e = map->lLevel;
  // When filtering in place, a block's search sees neighbours that earlier blocks have already
  // rewritten, so changing this order or splitting the rows changes the output.
  for (int32_t y = y0; y < H + 8; y += B) {
    const int32_t my = MapIndex(y - 8 + half, sy);
    // The 4 is the width of the map's border; clamping keeps blocks near the edge inside the map.
    const int32_t mrow = Min(Max(my + 4, 0), map->lHeight - 1);
    for (int32_t x = x0; x < W + 8; x += B) {
      const int32_t mx = MapIndex(x - 8 + half, sx);
      const int32_t n = map->pData[static_cast<int64_t>(mrow) * map->lPitch +
                                   Min(Max(mx + 4, 0), map->lWidth - 1)];
      if (n == 0) continue;
      int32_t g = 0;
      if (nl->pEdge != nullptr && nl->pEdge->b.pData != nullptr) {
        const vsdB& eb = nl->pEdge->b;
        // The edge map is indexed at the noise map's resolution but with its own border offsets.
        const int32_t ex = Min(Max(mx + nl->pEdge->lLeft, 0), eb.lWidth - 1);
        const int32_t ey = Min(Max(my + nl->pEdge->lTop, 0), eb.lHeight - 1);
        g = eb.pData[static_cast<int64_t>(ey) * eb.lPitch + ex];
      }
      const uint8_t* src = At(b, ox + x, oy + y);
      uint8_t* out = At(d, ox + x, oy + y);
      int32_t applied = 0;
      if (nl->lPreFactor >= 1 && g < 255) {
        const uint8_t* gp = nullptr;
        int32_t gpitch = 0;
        if (nl->pGuide != nullptr) {
          const vsdBE& ge = nl->pGuide->e;
          // The guide has half the resolution. x - 8 is even for both block sizes, so the division
          // is exact even for the -2 and -4 of overhanging blocks.
          gp = At(ge.b, ge.lLeft + (x - 8) / 2, ge.lTop + (y - 8) / 2);
          gpitch = ge.b.lPitch;
        }
        applied = vsdPreFilter(out, d.lPitch, src, b.lPitch, B, gp, gpitch, nl->lResidual,
                               b.u32Type, (nl->lPreFactor * n) >> e);
      }
      // Runs only if the block was not flat enough. With no search and no refinement the block
      // could only be averaged with itself, so the call is skipped.
      if (!applied && nl->lSearch + nl->lRefine > 0)
        vsdNL_OneBlock(src, b.lPitch, out, d.lPitch, b.u32Type, B, nl->lRefine, nl->lSearch,
                       nl->lResidual, (n * (g + 64)) >> 6, nl->lScale, &table, scratch,
                       VSD_NL_SCRATCH_BYTES);
    }
  }
  RT31JMemFree(mem, scratch);
  vsdReleaseNLTable(mem, &table);
  return VSD_OK;
}

int32_t vsdPreFilter(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                     int32_t B, const uint8_t* guide, int32_t guidePitch, int32_t w, uint32_t type,
                     int32_t threshold) {
  const bool is_signed = (type & VSD_TYPE_SIGNED) != 0;
  int64_t s, v;
  if (guide != nullptr && B == 8) {
    // The block covers 4 x 4 guide samples; starting 2 earlier centres the 8 x 8 window on them.
    // The limit of 1024 per threshold unit allows a quarter of the variance accepted in the other
    // branch.
    Stats8x8(guide - 2 - 2 * guidePitch, guidePitch, false, &s, &v);
    if (v > static_cast<int64_t>(threshold) * 1024) return 0;
  } else {
    // For B = 4 this is -2, centring the window on the block; for B = 8 it is 0. A 4 x 4 block is
    // thus judged on the source even when it has a guide.
    const int32_t back = (B - 8) / 2;
    Stats8x8(src + back * srcPitch + back, srcPitch, is_signed, &s, &v);
    if (v > static_cast<int64_t>(threshold) * 4096) return 0;
  }
  // Moves from t at w = 0 to p at w = 256: t = 100, p = 140, w = 64 gives (25600 + 128 + 2560) >>
  // 8 = 110.
  auto blend = [&](int32_t t, int32_t p) { return ((t * 256 + 128) + (p - t) * w) >> 8; };
  if (guide == nullptr) {
    // The mean covers the whole 8 x 8 window, so a 4 x 4 block is pulled towards its surroundings
    // as well.
    const int32_t m = static_cast<int32_t>((s + 32) >> 6);
    for (int32_t y = 0; y < B; ++y)
      for (int32_t x = 0; x < B; ++x)
        dst[y * dstPitch + x] =
            static_cast<uint8_t>(Clamp(blend(m, Sample(src + y * srcPitch + x, is_signed)), is_signed));
    return 1;
  }
  if (is_signed) return 1;
  if (B == 8) {
    // The expansion call gets no source pointer, so the source samples must already stand in dst.
    if (dst != src)
      for (int32_t y = 0; y < 8; ++y) memcpy(dst + y * dstPitch, src + y * srcPitch, 8);
    vsdExpand_88_U8_Arm(guide, guidePitch, dst, dstPitch, static_cast<uint32_t>(w));
    return 1;
  }
  for (int32_t gy = 0; gy < B / 2; ++gy)
    for (int32_t gx = 0; gx < B / 2; ++gx) {
      const uint8_t* q = guide + gy * guidePitch + gx;
      const int32_t a = q[0], bb = q[1], c = q[guidePitch], dd = q[guidePitch + 1];
      // Bit 0 of k is the column and bit 1 the row in the 2 x 2 group. Guide samples 10, 20, 30,
      // 40 give 10, 15, 20, 25. The last group reads one guide column and row beyond the block.
      const int32_t t[4] = {a, (a + bb + 1) >> 1, (a + c + 1) >> 1, (a + bb + c + dd + 2) >> 2};
      for (int32_t k = 0; k < 4; ++k) {
        const int32_t px = 2 * gx + (k & 1), py = 2 * gy + (k >> 1);
        dst[py * dstPitch + px] =
            static_cast<uint8_t>(Clamp(blend(t[k], src[py * srcPitch + px]), false));
      }
    }
  return 1;
}

int32_t vsdNL_OneBlock(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch,
                       uint32_t type, int32_t B, int32_t R, int32_t S, int32_t w, int32_t h,
                       int32_t k, const NLTable* table, uint8_t* scratch, int32_t scratchSize) {
  if (vsdTypeBytes(type) != 1 || (B != 4 && B != 8) || S < 0 || R < 0) return 0;
  const bool is_signed = (type & VSD_TYPE_SIGNED) != 0;
  const int32_t reach = S + R, left = (reach + 3) & ~3;
  // Reach 3 and reach 4 both give P = 16.
  const int32_t P = (2 * (reach + 4) + 15) & ~15;
  const int32_t cells = P * P;
  const int32_t rows = 8 + 2 * reach, cols = left + 8 + reach;
  // With 4096 bytes, reach 4 needs 256 + 3072 + 256 = 3584 and fits. Reach 5 raises P to 32, whose
  // candidate arrays alone take 12288, so 0 is returned and dst is untouched.
  if (cols > P || 256 + 12 * cells + P * rows > scratchSize) return 0;
  uint8_t* acc = scratch;
  Candidates cand = {reinterpret_cast<int32_t*>(scratch + 256),
                     reinterpret_cast<int32_t*>(scratch + 256 + 4 * cells), 0};
  uint8_t* area = scratch + 256 + 12 * cells;
  const int32_t back = (8 - B) / 2;  // the patch is the 8 x 8 window centred on the small block
  const uint8_t* win = src - back * srcPitch - back;
  // Candidates are read from this copy, so writing the result in place cannot disturb them.
  for (int32_t y = 0; y < rows; ++y)
    memcpy(area + y * P, win + (y - reach) * srcPitch - left, static_cast<size_t>(cols));
  const uint8_t* centre = area + reach * P + left;
  auto distance = [&](int32_t dx, int32_t dy) {
    return vsdDiffAbsSum(centre + dy * P + dx, P, centre, P, type);
  };

  // The block itself comes first at distance 0, so it lands on the first table entry whatever the
  // noise.
  cand.Add(0, 0, 0);
  int32_t bx = 0, by = 0, best = INT32_MAX;
  for (int32_t dy = -S; dy <= S; ++dy)
    for (int32_t dx = -S; dx <= S; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const int32_t d = distance(dx, dy);
      cand.Add(dx, dy, d);
      // Refinement starts from the best position on the outer ring, so that it moves into
      // unvisited ground. With S = 0 there is no ring, best stays INT32_MAX and the refinement
      // loop does not run.
      if (R > 0 && (Abs(dx) == S || Abs(dy) == S) && d < best) {
        best = d;
        bx = dx;
        by = dy;
      }
    }
  for (int32_t step = 0; step < R && best != INT32_MAX; ++step) {
    // Each step goes one ring outward and tests three positions there, so no offset is added twice
    // and none exceeds S + R. From (1, 0) it tries (2, 0), (2, -1), (2, 1); from (1, 1) it tries
    // (2, 2), (1, 2), (2, 1).
    const int32_t ux = bx + Sign(bx), uy = by + Sign(by);
    int32_t side[2][2];
    if (Abs(uy) < Abs(ux)) {
      side[0][0] = ux; side[0][1] = uy - 1; side[1][0] = ux; side[1][1] = uy + 1;
    } else if (Abs(ux) < Abs(uy)) {
      side[0][0] = ux - 1; side[0][1] = uy; side[1][0] = ux + 1; side[1][1] = uy;
    } else {
      side[0][0] = TowardZero(ux); side[0][1] = uy; side[1][0] = ux; side[1][1] = TowardZero(uy);
    }
    int32_t d = distance(ux, uy);
    cand.Add(ux, uy, d);
    bx = ux;
    by = uy;
    for (const auto& sd : side) {
      const int32_t ds = distance(sd[0], sd[1]);
      cand.Add(sd[0], sd[1], ds);
      // The strict comparison keeps the straight move on a tie.
      if (ds < d) {
        d = ds;
        bx = sd[0];
        by = sd[1];
      }
    }
  }

  const uint32_t hh = static_cast<uint32_t>(Max(h, 1));
  // h is raised to at least 1 to avoid dividing by zero. For k = 2 and h = 20, F = 522 / 20 = 26,
  // and a distance of 640 gives index 16640 >> 13 = 2. More noise means a smaller index for the
  // same distance.
  const uint32_t F = (static_cast<uint32_t>(k) * 256u + hh / 2) / hh;
  int32_t total = 0;
  for (int32_t i = 0; i < cand.count; ++i) {
    const uint64_t index = (static_cast<uint64_t>(static_cast<uint32_t>(cand.dist[i])) * F) >> 13;
    // The distance is overwritten by its weight; an index past the table's end gives 0.
    cand.dist[i] = index < static_cast<uint64_t>(table->lCount) ? table->pu8Weight[index] : 0;
    total += cand.dist[i];
  }
  auto block_at = [&](int32_t i) {
    return centre + (cand.pos[2 * i + 1] + back) * P + cand.pos[2 * i] + back;
  };
  memset(acc, 0, 256);
  // Sixteen candidates are the most that 16-bit sums hold at weight 16: 16 * 16 * 255 = 65280, and
  // for signed samples 16 * 16 * -128 = -32768.
  const int32_t paired = Min(cand.count, 16);
  int32_t i = 0;
  if (!is_signed) {
    uint16_t* s16 = reinterpret_cast<uint16_t*>(acc);
    for (; i + 1 < paired; i += 2)
      vsdTwoWeightSum_U8_U16(s16, block_at(i), static_cast<uint32_t>(cand.dist[i]), block_at(i + 1),
                             static_cast<uint32_t>(cand.dist[i + 1]), P, B);
    for (; i < cand.count; ++i) {
      // Widening must precede the zero-weight test: the choice of the 32-bit reader below depends
      // on the count alone, even if candidate 16 is skipped.
      if (i == 16) Widen(acc, false);
      if (cand.dist[i] == 0) continue;
      if (i < 16)
        vsdOneWeightSum_U8_U16(s16, block_at(i), P, static_cast<uint32_t>(cand.dist[i]), B);
      else
        vsdOneWeightSum_U8_U32(reinterpret_cast<uint32_t*>(acc), block_at(i), P,
                               static_cast<uint32_t>(cand.dist[i]), B);
    }
    if (cand.count <= 16)
      vsdImgFromSum_U8_U16(src, srcPitch, total, w, B, dst, dstPitch, s16);
    else
      vsdImgFromSum_U8_U32(src, srcPitch, total, w, B, dst, dstPitch,
                           reinterpret_cast<const uint32_t*>(acc));
  } else {
    // Signed samples are summed one candidate at a time, with the same switch to 32 bits at
    // candidate 16.
    for (; i < cand.count; ++i) {
      if (i == 16) Widen(acc, true);
      if (cand.dist[i] == 0) continue;
      const int8_t* p = reinterpret_cast<const int8_t*>(block_at(i));
      if (i < 16)
        vsdOneWeightSum_I8_I16(reinterpret_cast<int16_t*>(acc), p, P, static_cast<uint32_t>(cand.dist[i]), B);
      else
        vsdOneWeightSum_I8_I32(reinterpret_cast<int32_t*>(acc), p, P, static_cast<uint32_t>(cand.dist[i]), B);
    }
    const int8_t* s8 = reinterpret_cast<const int8_t*>(src);
    int8_t* d8 = reinterpret_cast<int8_t*>(dst);
    if (cand.count <= 16)
      vsdImgFromSum_I8_I16(s8, srcPitch, total, w, B, d8, dstPitch, reinterpret_cast<const int16_t*>(acc));
    else
      vsdImgFromSum_I8_I32(s8, srcPitch, total, w, B, d8, dstPitch, reinterpret_cast<const int32_t*>(acc));
  }
  // Candidates whose weight came out as 0 are counted too.
  return cand.count;
}

int32_t vsdFlt_OneBlock_Pyd(MMemMgr mem, vsdIPB* ipb, vsdNoiseMap* maps, int32_t blockIndex,
                            const vsdFltParam* param) {
  const int32_t luma_levels = ipb->pb[0].lLevels;
  for (int32_t c = 0; c < ipb->lChannels; ++c) {
    vsdPB& pb = ipb->pb[c];
    const int32_t L = pb.lLevels;
    // Coarsest first, because each finer level is merged with a coarser one that must already be
    // filtered.
    for (int32_t i = L - 1; i >= 0; --i) {
      // Maps lie luma first, then channel by channel: with three levels everywhere, channel 2 at
      // level 1 uses map 3 + 3 + 1 = 7.
      vsdNoiseMap* map = maps == nullptr ? nullptr
                         : c == 0      ? &maps[i]
                                       : &maps[luma_levels + (c - 1) * L + i];
      vsdLevelParam lp;
      _GetFltParam(param, c, i, blockIndex, &lp);
      int32_t r;
      const int32_t gain = i == L - 1 ? 256 : c == 0 ? param->lLumaSharpen[i] : param->lChromaSharpen[i];
      // Luma is filtered as a merged picture, chroma as the separate band; at the coarsest level
      // both use the low-pass picture.
      vsdCB& level = c == 0 || i == L - 1 ? pb.low[i] : pb.band[i];
      const vsdB& lb = level.e.b;
      const size_t bytes = static_cast<size_t>(lb.lPitch) * static_cast<size_t>(lb.lHeight);
      // Luma levels hold the band added to the coarser picture: the band's energy is read
      // before the synthesis, which may write the picture over it.
      const double detail = gain > 256 ? DetailEnergy(pb.band[i].e.b, gain) : 0.0;
      if (c == 0 && i < L - 1) {
        r = vsdCB_Synthesis(mem, &pb.low[i], &pb.band[i], &pb.low[i + 1]);
        if (r != VSD_OK) return r;
        lp.pGuide = &pb.low[i + 1];
      }
      // The luma level's prediction from the coarser level, which its detail is measured over.
      uint8_t* pred = nullptr;
      if (gain > 256 && c == 0) {
        pred = static_cast<uint8_t*>(RT31JMemAlloc(mem, static_cast<uint32_t>(bytes)));
        if (pred == nullptr) return VSD_ERR_NO_MEMORY;
        // Starting from the level's own samples gives zero detail wherever the expansion writes
        // nothing.
        memcpy(pred, lb.pData, bytes);
        // Copies the descriptor only, so the prediction gets the level's geometry with its own
        // buffer.
        vsdCB p = level;
        p.e.b.pData = pred;
        vsdCB_Expand(&p, &pb.low[i + 1], 0);
      }
      r = vsdFlt_Block(mem, &level, map, &lp, &level);
      if (r == VSD_OK && gain > 256) BoundSharpening(detail, lb, pred, gain);
      // Freed before r is examined, so that a filter error does not leak the buffer.
      if (pred != nullptr) RT31JMemFree(mem, pred);
      // The chroma band is added only after filtering and bounding.
      if (r == VSD_OK && c != 0 && i < L - 1) r = vsdCB_Synthesis(mem, &pb.low[i], &pb.band[i], &pb.low[i + 1]);
      if (r != VSD_OK) return r;
    }
  }
  return VSD_OK;
}

int32_t vsdFlt_OneBlock(MMemMgr mem, vsdImg* dst, const vsdImg* src, const Rect* rect,
                        int32_t blockIndex, ImgNoiseConfig* cfg, vsdFltParam* param) {
  vsdBlockCtx* ctx = nullptr;
  const int32_t r = vsdLoadBlockFromImg(&ctx, mem, src, rect, blockIndex, cfg, param);
  // Without a context there is nothing to filter; a loader that still reported success is turned
  // into VSD_ERR_PLANE.
  if (ctx == nullptr) return r != VSD_OK ? r : VSD_ERR_PLANE;
  return vsdFilterAndSaveBlock(ctx, dst);
}

int32_t vsdFltMemBytes(vsdSize size, int32_t levels, uint32_t /*mode*/) {
  const int32_t s = Min(Max(levels - 1, 0), 30);
  // Sized for the coarsest level plus 8 samples of border per side: 640 x 480 with 3 levels gives
  // 176 * 136 + 16384 = 40320. The 64-bit product lets the next line clamp to the int32_t range.
  const int64_t bytes = (static_cast<int64_t>(size.w >> s) + 16) * ((size.h >> s) + 16) + 16384;
  return static_cast<int32_t>(bytes > INT32_MAX ? INT32_MAX : bytes < 0 ? 0 : bytes);
}

}  // extern "C"
