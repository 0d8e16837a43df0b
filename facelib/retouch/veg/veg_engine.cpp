// The preview soften engine: the luma of a frame in four overlapping bands, each
// split into a gray pyramid, its coarse levels whitened and filtered through the
// whole-frame skin mask and rebuilt; then the frame's U chroma stretched.
#include "veg_engine.h"

#include <string.h>

#include "veg_nlfilter.h"
#include "veg_pyramid.h"

extern "C" {
void setupBandTasks(VegEngine* engine, const VegMask* mask, int32_t L, int32_t H);
void ExtractYFromYUYV(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                      int32_t rows);
void InsertYToYUYV(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch, int32_t width,
                   int32_t rows);
void cpy2D(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch, int32_t rowBytes, int32_t rows);
void* taskPyrUpDown(void* band);
void* taskFilter(void* band);
void* taskSoften(void* band);
}

namespace {

// Border width at each pyramid level, halved per level like the image itself, so 32 pixels at
// level 0 cover the same area as 4 at level 3.
const int32_t kPadSize[4] = {32, 16, 8, 4};
const int32_t kAlign[4] = {64, 32, 16, 8};
// Counted in coarsest-level rows: at scale 8 these 12 rows stand for 96 frame rows. Neighbouring
// bands share twice this many, and each gives up half.
constexpr int32_t kOverlap = 12;

int32_t Ceil8(int32_t n) { return (n + 7) & ~7; }
int32_t Ceil64(int32_t n) { return (n + 63) & ~63; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// The first of a band's level-0 rows that it writes back (the band's own rows; those
// above it overlap the band before): its lDstRows rows from there are all the frame
// receives from the band, so only they are taken apart and rebuilt.
int32_t FirstOwnRow(const VegBand& b) { return b.lPosition == 0 ? 0 : kOverlap * b.noise.lScale; }

uint8_t* Row(const VSVL_OFFSCREEN& v, int32_t y) { return v.ppu8Plane[0] + static_cast<intptr_t>(y) * v.pi32Pitch[0]; }

// Describes memory owned elsewhere. Only plane 0 is set and the pixel format stays 0.
VSVL_OFFSCREEN View(uint8_t* data, int32_t w, int32_t h, int32_t pitch) {
  VSVL_OFFSCREEN v{};
  v.i32Width = w, v.i32Height = h, v.ppu8Plane[0] = data, v.pi32Pitch[0] = pitch;
  return v;
}

// Band heights (coarsest-level rows) and starts; small frames keep every band at least 8
// rows and inside the mask.
void BandCut(int32_t mh, int32_t m[4], int32_t t[4]) {
  // For 1080 rows at scale 8, mh is 135: heights m come out as 48, 64, 56, 40 and starts t as 0,
  // 24, 64, 96. Each band starts 24 rows before the previous one ends, and the last ends at 136,
  // just covering the mask. Configure, setupBandTasks and VEG_SkinSoften each call this again, so
  // all must pass the same mask height.
  const int32_t o = kOverlap;
  m[0] = Ceil8(o + mh / 4);
  int32_t r = o + mh - m[0];
  m[1] = Ceil8(r / 3 + 2 * o);
  r = r + 2 * o - m[1];
  m[2] = Ceil8(r / 2 + 2 * o);
  r = r + 2 * o - m[2];
  m[3] = Ceil8(r + o);
  for (int k = 0; k < 4; ++k) m[k] = Max(m[k], 8);
  t[0] = 0;
  // Small frames: a band never starts above the mask.
  for (int k = 1; k < 4; ++k) t[k] = Max(t[k - 1] + m[k - 1] - 2 * o, 0);
}

// Drops everything that depends on the frame size; the worker pool and the engine record stay. The
// views in padded, interior, scratch and bands point into the freed memory until Configure
// succeeds again.
void ReleaseConfig(VegEngine* e) {
  MMemFree(e->hMemMgr, e->mask.pData);
  MMemFree(e->hMemMgr, e->noise.pData);
  MMemFree(e->hMemMgr, e->pPyramid);
  e->mask.pData = e->noise.pData = e->pPyramid = nullptr;
  velmora_skinsoften_msk_uninit(e->pMaskHandle);
  flt_nl_unInit(e->pNlState);
  e->pMaskHandle = nullptr;
  e->pNlState = nullptr;
  e->lWidth = e->lHeight = 0;  // no configuration: the next call configures
}

// Rebuilds all size-dependent memory for a W x H frame with L levels. Returns 0, or -2 after
// releasing whatever had been obtained, which leaves lWidth at 0 so that the next call tries
// again.
int32_t Configure(VegEngine* e, int32_t W, int32_t H, int32_t L, int32_t mode) {
  ReleaseConfig(e);
  const int32_t s = 1 << (L - 1);
  const int32_t mw = (W + s - 1) / s, mh = (H + s - 1) / s;
  int32_t m[4], t[4];
  BandCut(mh, m, t);
  // Mask windows of the bands overlap, so the mask needs only the furthest band end (136 rows in
  // the 1080-row case). Noise windows are stacked without sharing, so the noise needs at least the
  // sum of band heights (48 + 64 + 56 + 40 = 208).
  int32_t maskRows = Ceil8(mh), noiseRows = mh + 8 * kOverlap, sumM = 0;
  for (int k = 0; k < 4; ++k) maskRows = Max(maskRows, t[k] + m[k]), sumM += m[k];
  noiseRows = Max(noiseRows, sumM);
  e->lMode = mode, e->lLevels = L;
  e->mask = {static_cast<uint8_t*>(MMemAlloc(e->hMemMgr, static_cast<uint32_t>(mw * maskRows))), mw, mh, mw, s};
  e->noise = {static_cast<uint8_t*>(MMemAlloc(e->hMemMgr, static_cast<uint32_t>(mw * noiseRows))), mw, mh, mw, s};
  int32_t pw[4], ph[4], regionRows[4];
  // For 1920x1080 level 0 becomes 1984 x 1152: the sizes are rounded up to 64 (1920, 1088) and get
  // 32 pixels on each side. Lower levels halve that, down to 248 x 144.
  pw[0] = Ceil64(W) + 2 * kPadSize[0], ph[0] = Ceil64(H) + 2 * kPadSize[0];
  for (int l = 1; l < 4; ++l) pw[l] = (pw[l - 1] + 1) / 2, ph[l] = (ph[l - 1] + 1) / 2;
  uint64_t bytes = 0;
  for (int l = 0; l < 4; ++l) {
    // f is how many rows of level l one coarsest row spans. Levels at or above L are laid out too,
    // and the 1 avoids a negative shift for them.
    const int32_t f = l < L ? 1 << (L - 1 - l) : 1;
    // The second term is exactly what setupBandTasks stacks into a level: all band rows plus a
    // border above the first band and below the last. Changing the stacking there means changing
    // this size.
    regionRows[l] = Max(ph[l] + kOverlap * 8 * (1 << (3 - l)), sumM * f + 2 * kPadSize[l]);
    bytes += static_cast<uint64_t>(regionRows[l]) * pw[l];
  }
  const int32_t ih0 = ph[0] - 2 * kPadSize[0];
  // Must stay the same formula as in setupBandTasks, which spaces the bands' scratch areas by it.
  // At 1080 rows it gives Ceil8(192 + 272) = 464.
  const int32_t bandScratch = Ceil8(2 * kOverlap * s + ih0 / 4);
  const int32_t scratchRows = Max(ph[0] + 768 + ih0, 4 * bandScratch + 8);
  bytes += static_cast<uint64_t>(scratchRows) * pw[0];
  // The total is summed in 64 bits and refused from 2 GB upward, so the narrowing cast cannot wrap
  // to a small allocation. A refusal takes the same path as a failed allocation.
  e->pPyramid = bytes < 0x7FFFFFFFu ? static_cast<uint8_t*>(MMemAlloc(e->hMemMgr, static_cast<uint32_t>(bytes))) : nullptr;
  e->pMaskHandle = velmora_skinsoften_msk_init(e->hMemMgr, W, H);
  e->pNlState = flt_nl_init(e);
  if (!e->mask.pData || !e->noise.pData || !e->pPyramid || !e->pMaskHandle || !e->pNlState) {
    ReleaseConfig(e);
    return -2;
  }
  memset(e->mask.pData, 16, static_cast<size_t>(mw) * maskRows);
  memset(e->noise.pData, 0, static_cast<size_t>(mw) * noiseRows);
  // Has to follow the clearing of the whole noise plane, which would otherwise wipe these first mh
  // rows.
  memset(e->noise.pData, 16, static_cast<size_t>(mw) * mh);
  memset(e->pPyramid, 0, bytes);
  uint8_t* p = e->pPyramid;
  for (int l = 0; l < 4; ++l) {
    e->padded[l] = View(p, pw[l], ph[l], pw[l]);
    e->interior[l] = View(p + kPadSize[l] * pw[l] + kPadSize[l], pw[l] - 2 * kPadSize[l], ph[l] - 2 * kPadSize[l], pw[l]);
    p += static_cast<size_t>(regionRows[l]) * pw[l];
  }
  // p now stands past the four level regions. The scratch starts 4 rows and 4 columns into the
  // remaining area.
  e->scratch = View(p + 4 * pw[0] + 4, e->interior[0].i32Width, e->interior[0].i32Height, pw[0]);
  e->lWidth = W, e->lHeight = H;
  // Comes last because it cuts the bands out of the padded, interior, scratch, mask and noise
  // records filled above.
  setupBandTasks(e, &e->mask, L, H);
  return 0;
}

// Fills the band's level-0 padded rows from the frame's luma rows, repeating the
// nearest frame pixel into every border and spare pixel.
void FillBand(VegBand& b, const VSVL_OFFSCREEN& src, int32_t firstRow, int32_t W, int32_t H, bool yuyv) {
  const VSVL_OFFSCREEN& pad = b.padded[0];
  // Only the first band has border rows above its image. The others begin directly with rows they
  // share with the band before.
  const int32_t top = b.lPosition == 0 ? kPadSize[0] : 0;
  for (int32_t r = 0; r < pad.i32Height; ++r) {
    // In the first band rows 0 to 32 all map to frame row 0. In the last band of a 1080-row frame,
    // firstRow is 768 and the band has 352 rows, so it would reach row 1119; everything past 1079
    // repeats row 1079.
    const int32_t fy = Min(Max(firstRow + r - top, 0), H - 1);
    uint8_t* row = Row(pad, r);
    uint8_t* in = row + kPadSize[0];
    const uint8_t* s = src.ppu8Plane[0] + static_cast<intptr_t>(fy) * src.pi32Pitch[0];
    if (yuyv) {
      ExtractYFromYUYV(in, 0, s, 0, W, 1);
    } else {
      memcpy(in, s, static_cast<size_t>(W));
    }
    // The luma must already be in place, since both borders repeat its end pixels. The right part
    // also fills the columns added by rounding the width up to 64, so its length is never below
    // 32.
    memset(row, in[0], kPadSize[0]);
    memset(in + W, in[W - 1], static_cast<size_t>(pad.i32Width - kPadSize[0] - W));
  }
}

// Checks that the planes and pitches can hold the stated size. Chroma width is rounded up: a
// 9-pixel packed row needs 4 * 5 = 20 bytes. The size limits also keep the pitch comparisons far
// from overflow.
bool Covers(const VSVL_OFFSCREEN& im) {
  const int32_t w = im.i32Width, hw = (w + 1) / 2;
  if (w < 8 || im.i32Height < 8 || w > 16384 || im.i32Height > 16384 || !im.ppu8Plane[0]) return false;
  switch (im.u32PixelFormat) {
    case 0x501: return im.pi32Pitch[0] >= 4 * hw;
    case 0x801:
    case 0x802: return im.pi32Pitch[0] >= w && im.ppu8Plane[1] && im.pi32Pitch[1] >= 2 * hw;
    case 0x601:
      return im.pi32Pitch[0] >= w && im.ppu8Plane[1] && im.ppu8Plane[2] && im.pi32Pitch[1] >= hw &&
             im.pi32Pitch[2] >= hw;
    default: return im.pi32Pitch[0] >= w;
  }
}

// What the effect does not rewrite, copied from the source into a separate destination.
void CopyUntouched(const VSVL_OFFSCREEN& s, VSVL_OFFSCREEN& d, bool withLuma) {
  const int32_t H = s.i32Height, ch = (H + 1) / 2;
  auto plane = [&](int p, int32_t rows, int32_t bytes) {
    cpy2D(d.ppu8Plane[p], s.ppu8Plane[p], d.pi32Pitch[p], s.pi32Pitch[p], bytes, rows);
  };
  const int32_t w = s.i32Width, hw = (w + 1) / 2;
  switch (s.u32PixelFormat) {
    // Packed rows carry luma and chroma in one plane, so the whole plane is copied whatever
    // withLuma says. The band copy-back then replaces only the luma bytes.
    case 0x501: plane(0, H, 4 * hw); return;
    case 0x801:
    case 0x802: plane(1, ch, 2 * hw); break;
    case 0x601: plane(1, ch, hw), plane(2, ch, hw); break;
    default: return;
  }
  if (withLuma) plane(0, H, w);
}

}  // namespace

extern "C" {

void ExtractYFromYUYV(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                      int32_t rows) {
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < width; ++x) dst[y * dstPitch + x] = src[y * srcPitch + 2 * x];
  }
}

// Writes the even bytes only; the chroma bytes between them keep what the destination already
// holds.
void InsertYToYUYV(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch, int32_t width,
                   int32_t rows) {
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < width; ++x) dst[y * dstPitch + 2 * x] = src[y * srcPitch + x];
  }
}

void cpy2D(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch, int32_t rowBytes, int32_t rows) {
  // A band can have zero output rows on a small frame, and then nothing is touched.
  if (rowBytes < 1 || rows < 1) return;
  for (int32_t y = 0; y < rows; ++y) {
    MMemCpy(dst + static_cast<intptr_t>(y) * dstPitch, src + static_cast<intptr_t>(y) * srcPitch,
            static_cast<uint32_t>(rowBytes));
  }
}

// srcOffset is in bytes of the luma plane, while dstOffset is in pixels and is doubled for packed
// formats.
void cpyResultBack(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch, int32_t width, int32_t rows,
                   int32_t srcOffset, int32_t dstOffset, uint32_t dstFormat) {
  if (dstFormat == 0x501 || dstFormat == 0x502) {
    InsertYToYUYV(dst + 2 * dstOffset, src + srcOffset, dstPitch, srcPitch, width, rows);
  } else {
    cpy2D(dst + dstOffset, src + srcOffset, dstPitch, srcPitch, width, rows);
  }
}

// Cuts the level regions, mask, noise and scratch into four band records. It clears each record,
// so pDst is null until VEG_SkinSoften sets it for the frame.
void setupBandTasks(VegEngine* e, const VegMask* mask, int32_t L, int32_t H) {
  const int32_t s = 1 << (L - 1), o = kOverlap;
  int32_t m[4], t[4];
  BandCut(mask->lHeight, m, t);
  int32_t rowAt[4] = {0, 0, 0, 0}, noiseRow = 0;
  for (int k = 0; k < 4; ++k) {
    VegBand& b = e->bands[k];
    memset(&b, 0, sizeof(b));
    b.pEngine = e;
    b.lLevels = L;
    b.lTopLevel = L - 1;
    b.lPosition = k == 0 ? 0 : (k == 3 ? 2 : 1);
    for (int l = 0; l < L; ++l) {
      // A band of 48 coarsest rows has 96, 192 and 384 rows at the finer levels of a four-level
      // pyramid.
      const int32_t rows = m[k] << (L - 1 - l);
      const int32_t above = k == 0 ? kPadSize[l] : 0, below = k == 3 ? kPadSize[l] : 0;
      const VSVL_OFFSCREEN& lv = e->padded[l];
      // Bands lie one after another inside the level region, so rows shared by two bands are
      // stored twice and each band fills and reduces its own copy.
      b.padded[l] = View(Row(lv, rowAt[l]), lv.i32Width, rows + above + below, lv.pi32Pitch[0]);
      b.interior[l] = View(Row(lv, rowAt[l] + above) + kPadSize[l], e->interior[l].i32Width, rows, lv.pi32Pitch[0]);
      rowAt[l] += rows + above + below;
    }
    // The mask window starts at the band's true position, so neighbouring windows overlap in one
    // shared plane. The noise windows below are stacked end to end instead.
    b.mask = {mask->pData + static_cast<intptr_t>(t[k]) * mask->lPitch, mask->lWidth, m[k], mask->lPitch, mask->lScale};
    b.noise = {e->noise.pData + static_cast<intptr_t>(noiseRow) * e->noise.lPitch, e->noise.lWidth, m[k],
               e->noise.lPitch, e->noise.lScale};
    noiseRow += m[k];
    const int32_t bandScratch = Ceil8(2 * o * s + e->interior[0].i32Height / 4);
    b.scratch = e->scratch;
    b.scratch.ppu8Plane[0] = e->scratch.ppu8Plane[0] + static_cast<intptr_t>(k) * bandScratch * e->scratch.pi32Pitch[0];
    // Output rows, kept inside the frame for small heights.
    const int32_t start = k == 0 ? 0 : Min(s * (t[k] + o), H);
    // For 1080 rows at scale 8 the starts are 0, 288, 608 and 864 with 288, 320, 256 and 216 rows,
    // which add up to 1080 without gap or overlap. This start equals the frame row of the band's
    // row FirstOwnRow, so the two must change together.
    const int32_t next = k == 3 ? H : Min(s * (t[k + 1] + o), H);
    b.lDstRow = start;
    b.lDstRows = Max(Min(next - start, (m[k] << (L - 1)) - (k == 0 ? 0 : o * s)), 0);
  }
}

void* taskPyrUpDown(void* arg) {
  auto* b = static_cast<VegBand*>(arg);
  downSample(b->pEngine->hMemMgr, b->padded, b->padded, b->lLevels);
  upSampleMinRows(b->interior, b->interior, b->lLevels, FirstOwnRow(*b), b->lDstRows);
  return nullptr;
}

}  // extern "C"

namespace {

// The band filter in three phases. A band's block filter reads two rows of each
// neighbour band at the level it filters, so every band finishes a phase before any
// band starts the next: whitening of the coarsest level, then its filter and the
// rebuild of the next level, then that level's filter, the rebuild of level 0 and the
// copy-back.
void FilterPhase(VegBand* b, int32_t phase) {
  const VegEngine& e = *b->pEngine;
  const NlFilterState& st = *e.pNlState;
  const int32_t L = b->lLevels, top = L - 1, d = st.lDetailLevel;
  if (phase == 0) {
    // The noise is loaded while the coarsest level is still as the pyramid left it; whitening
    // first would hand loadNoise altered luma.
    loadNoise(&b->mask, &b->noise, st.lSoftenStrength, 1, &b->interior[top], g_pDefNoiseTable);
    skinWhiten(&b->interior[top], &b->mask, static_cast<uint32_t>(st.lWhiteStrength));
    return;
  }
  // Phase 1 filters the coarsest level and each later phase one level finer. With four levels and
  // lDetailLevel 1, phase 1 has i = 3 and rebuilds level 2, and phase 2 has i = 2 and rebuilds
  // level 0 directly.
  const int32_t i = top - (phase - 1);
  const VSVL_OFFSCREEN& dst = *b->pDst;
  const int32_t first = FirstOwnRow(*b);
  // Planar luma: the band's rows are rebuilt straight into the frame's.
  const bool packed = dst.u32PixelFormat == 0x501 || dst.u32PixelFormat == 0x502;
  if (i > d) {
    // The band's scratch memory is reshaped to the size and pitch of the level being filtered, so
    // its contents are valid only within this phase.
    VSVL_OFFSCREEN& sc = b->scratch;
    sc.i32Width = b->interior[i].i32Width, sc.i32Height = b->interior[i].i32Height;
    sc.pi32Pitch[0] = b->interior[i].pi32Pitch[0];
    // The shifted scale is the number of level-i pixels per noise pixel: 8 >> 3 = 1 at level 3 and
    // 8 >> 2 = 2 at level 2.
    fltImgNL(&b->interior[i], &sc, st.lBlockSize[i], st.lPatchSize[i], st.lSearchSize[i], b->noise.lScale >> i,
             &b->noise, st.lFilterConst[i], st.pWeightTable);
    if (i - 1 <= d && !packed) {
      SynthesisSkipFirstLayerInto(&sc, &b->interior[0], first, b->lDstRows, e.lWidth,
                                  dst.ppu8Plane[0] + static_cast<intptr_t>(b->lDstRow) * dst.pi32Pitch[0],
                                  dst.pi32Pitch[0]);
      // The rows are already in the frame, so the copy-back below must not run.
      return;
    }
    if (i - 1 <= d) {
      SynthesisSkipFirstLayer(e.hMemMgr, &sc, &b->interior[0]);
    } else {
      Synthesis(e.hMemMgr, &sc, &b->interior[i - 1]);
    }
  }
  // A finer level still has to be filtered, so level 0 is not rebuilt yet and there is nothing to
  // copy.
  if (i - 1 > d) return;
  cpyResultBack(dst.ppu8Plane[0] + static_cast<intptr_t>(b->lDstRow) * dst.pi32Pitch[0], b->interior[0].ppu8Plane[0],
                dst.pi32Pitch[0], b->interior[0].pi32Pitch[0], e.lWidth, b->lDstRows,
                first * b->interior[0].pi32Pitch[0], 0, dst.u32PixelFormat);
}

// Phases after the whitening: one per filtered level (L - 1 - d of them).
int32_t FilterPhases(const VegBand& b) { return 1 + b.lLevels - 1 - b.pEngine->pNlState->lDetailLevel; }

// A pool task receives just one pointer, the band, so each phase number needs a function of its
// own. The comma expression runs the phase and yields the null result.
void* FilterPhase0(void* b) { return FilterPhase(static_cast<VegBand*>(b), 0), nullptr; }
void* FilterPhase1(void* b) { return FilterPhase(static_cast<VegBand*>(b), 1), nullptr; }
void* FilterPhase2(void* b) { return FilterPhase(static_cast<VegBand*>(b), 2), nullptr; }

// Posts one task per band and waits for all four (a task that cannot be queued runs here).
// Without a pool (multi-threading off) the bands run here one after the other.
void RunBands(VegEngine* e, mcvTaskFunc fn) {
  if (!e->pPool) {
    for (VegBand& b : e->bands) fn(&b);
    return;
  }
  int32_t ids[4];
  // All four are queued before the first wait, so they can run side by side. Returning only when
  // all are finished is what separates one filter phase from the next.
  for (int k = 0; k < 4; ++k) ids[k] = mcvAddTask(e->pPool, fn, &e->bands[k]);
  for (int k = 0; k < 4; ++k) {
    if (ids[k] >= 0) {
      mcvWaitTask(e->pPool, ids[k]);
    } else {
      fn(&e->bands[k]);
    }
  }
}

}  // namespace

extern "C" {

// Runs one band through all its phases in a row, without waiting for its neighbours between them.
// VEG_SkinSoften steps the phases through RunBands instead.
void* taskFilter(void* arg) {
  auto* b = static_cast<VegBand*>(arg);
  for (int32_t phase = 0; phase < FilterPhases(*b); ++phase) FilterPhase(b, phase);
  return nullptr;
}

// Takes one band from filled level-0 rows to its output. The mask must be ready and pDst set
// beforehand.
void* taskSoften(void* arg) {
  auto* b = static_cast<VegBand*>(arg);
  downSample(b->pEngine->hMemMgr, b->padded, b->padded, b->lLevels);
  PyrUpDown(b->pEngine->hMemMgr, b->padded, b->padded, b->lLevels);
  return taskFilter(arg);
}

VegEngine* VEG_SkinSoften_Init(MMemMgr) {
  auto* e = static_cast<VegEngine*>(MMemAlloc(nullptr, sizeof(VegEngine)));
  if (!e) return nullptr;
  // Configure starts by releasing the old buffers, and the failure path calls UnInit, so every
  // pointer must be null before either runs.
  memset(e, 0, sizeof(*e));
  e->lFrame = -1;
  e->lLevels = 4;
  e->lOverlap = kOverlap;
  memcpy(e->lPad, kPadSize, sizeof(kPadSize));
  memcpy(e->lAlign, kAlign, sizeof(kAlign));
  e->pPool = mcvParallelInit(nullptr, 4);
  // Prepares for 1920x1080 with four levels in mode 0; a first frame that matches needs no new
  // configuration.
  if (!e->pPool || Configure(e, 1920, 1080, 4, 0) != 0) {
    VEG_SkinSoften_UnInit(e);
    return nullptr;
  }
  return e;
}

// Asking for the state the engine is already in changes nothing and returns 0.
int32_t VEG_SkinSoften_EnableMultiThread(VegEngine* e, int32_t enable) {
  if (!e) return -1;
  if (!enable && e->pPool) {
    mcvParallelUninit(e->pPool);
    e->pPool = nullptr;
  } else if (enable && !e->pPool) {
    e->pPool = mcvParallelInit(nullptr, 4);
    if (!e->pPool) return -2;
  }
  return 0;
}

int32_t VEG_SkinSoften_UnInit(VegEngine* e) {
  if (!e) return -1;
  // The pool goes first, before the buffers its tasks work on are freed.
  if (e->pPool) mcvParallelUninit(e->pPool);
  ReleaseConfig(e);
  MMemFree(nullptr, e);
  return 0;
}

// Checks the arguments, configures if needed, builds the band pyramids, obtains the mask, runs the
// filter phases and finally stretches the chroma. A null dstIn means the source frame is changed
// in place.
int32_t VEG_SkinSoften(VegEngine* e, const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dstIn, const VegMask* mask,
                       VegParams* prm) {
  if (!e || !src || !prm) return -1;
  if (static_cast<uint32_t>(prm->lMode) > 1 || !src->ppu8Plane[0]) return -1;
  if (static_cast<uint32_t>(prm->lFlag0) > 1 || static_cast<uint32_t>(prm->lFlag1) > 1) return -1;
  // A mask record without data still counts: its scale picks the level count, while the mask
  // itself is computed here. With no record at all the level count of the last configuration is
  // kept, 4 after init.
  const bool callerMask = mask && mask->pData;
  const uint32_t fmt = src->u32PixelFormat;
  const bool known = fmt == 0x501 || fmt == 0x601 || fmt == 0x801 || fmt == 0x802;
  if (callerMask && !known) return -1;
  if (!Covers(*src)) return -1;
  const int32_t W = src->i32Width, H = src->i32Height;
  int32_t L = e->lLevels;
  if (mask) {
    // The pyramid needs levels 0 and 2 (and 3): scales 4 and 8 only.
    const int32_t sc = mask->lScale;
    if (sc != 4 && sc != 8) return -1;
    L = sc == 4 ? 3 : 4;
    // The width must match exactly, 240 for 1920 pixels at scale 8, but extra rows are accepted.
    if (callerMask && (mask->lWidth != (W + sc - 1) / sc || mask->lHeight < (H + sc - 1) / sc ||
                       mask->lPitch < mask->lWidth)) {
      return -1;
    }
  }
  // Every argument is checked before the destination receives anything.
  VSVL_OFFSCREEN* dst = dstIn ? dstIn : const_cast<VSVL_OFFSCREEN*>(src);
  if (dst != src) {
    if (dst->u32PixelFormat != fmt || dst->i32Width != src->i32Width || dst->i32Height != src->i32Height ||
        !Covers(*dst)) {
      return -1;
    }
    // Chroma must be in the destination before the stretch at the end, which works on dst alone.
    // When both records share the first plane nothing is copied.
    if (dst->ppu8Plane[0] != src->ppu8Plane[0]) CopyUntouched(*src, *dst, false);
  }
  if (W != e->lWidth || H != e->lHeight || L != e->lLevels || prm->lMode != e->lMode || !e->pPyramid) {
    // A new configuration restarts the frame count, so the mask step sees frame 0 next.
    e->lFrame = -1;
    if (Configure(e, W, H, L, prm->lMode) != 0) return -2;
  }
  // The limits are written into the caller's record. Negative levels stay there as they are and
  // are raised to 0 only when passed on.
  if (prm->lWhiteLevel > 100) prm->lWhiteLevel = 100;
  if (prm->lSoftenLevel > 100) prm->lSoftenLevel = 100;
  if (prm->lWhiteLevel <= 0 && prm->lSoftenLevel <= 0) {
    e->lFrame = -1;
    if (dst != src && dst->ppu8Plane[0] != src->ppu8Plane[0]) CopyUntouched(*src, *dst, true);
    return 0;
  }
  // On wrapping, the count continues at 1, because 0 marks the first frame after a restart.
  e->lFrame = e->lFrame >= 0x7FFFFFF0 ? 1 : e->lFrame + 1;
  paramUpdateNL(e->pNlState, static_cast<uint32_t>(Max(prm->lSoftenLevel, 0)),
                static_cast<uint32_t>(Max(prm->lWhiteLevel, 0)), static_cast<uint32_t>(prm->lChromaLevel));
  const int32_t s = 1 << (e->lLevels - 1);
  int32_t m[4], t[4];
  BandCut(e->mask.lHeight, m, t);
  // All bands take their luma before any band writes output. When working in place, a band would
  // otherwise read rows its neighbour has already softened.
  for (int k = 0; k < 4; ++k) {
    VegBand& b = e->bands[k];
    if (known) FillBand(b, *src, s * t[k], W, H, fmt == 0x501);
    b.lTopLevel = e->lLevels - 1;
    b.pDst = dst;
  }
  RunBands(e, taskPyrUpDown);
  if (callerMask) {
    // The bands' mask windows point into the engine's own plane, so the caller's mask has to be
    // copied there to reach the filter.
    cpy2D(e->mask.pData, mask->pData, e->mask.lPitch, mask->lPitch, e->mask.lWidth, e->mask.lHeight);
  } else {
    VegMaskPlane plane{e->mask.pData, e->mask.lPitch, e->mask.lWidth, e->mask.lHeight};
    // Must precede the filter phases: it reads src, which they overwrite when the work is in
    // place. On a nonzero result no band has written to the destination yet.
    const int32_t r = velmora_skinsoften_msk_process_all_img(e->pMaskHandle, src, &plane, e->lFrame);
    if (r != 0) return r;
  }
  static const mcvTaskFunc kPhases[3] = {FilterPhase0, FilterPhase1, FilterPhase2};
  // Every band has the same level count, so the first one gives the number of phases for all. It
  // must not exceed the three entries of kPhases.
  for (int32_t phase = 0; phase < FilterPhases(e->bands[0]); ++phase) RunBands(e, kPhases[phase]);
  const VegMask& used = callerMask ? *mask : e->mask;
  // Runs after the luma is finished and takes the caller's mask at its own pitch when there is
  // one. Packed 0x501 frames have no case here and keep their chroma.
  switch (dst->u32PixelFormat) {
    case 0x801: UVStretchNV12(e, dst, &used); break;
    case 0x802: UVStretchNV21(e, dst, &used); break;
    case 0x601: UVStretchI420(e, dst, &used); break;
    default: break;
  }
  return 0;
}

}  // extern "C"
