// The denoise engine: state and setters, the per-run filter parameters, the
// whole-image run, the noise configuration entries, block-wise estimation and
// the memory queries.
#include "vsd_engine.h"

#include <limits.h>
#include <string.h>

#include "rt31_mem.h"
#include "vsd_engine_internal.h"

namespace {

int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// Luma and chroma mode words by denoiser type, and the sharpening gains each
// type pins to 256 (bit k: level k).
struct TypeModes {
  // Each word holds one byte per pyramid level, with the finest level 0 in the lowest byte and
  // level 3 in the top byte.
  uint32_t luma, chroma;
  uint32_t lumaFlat, chromaFlat;
};

// The pinned masks are read bit by bit: type 19 has chroma mask 0xB, binary 1011, so levels 0, 1
// and 3 are pinned and level 2 keeps its computed sharpening.
TypeModes ModesOfType(int32_t type) {
  switch (type) {
    case 0: return {0x10101010, 0x10151515, 0, 0};
    case 1: return {0x10151515, 0x10151517, 0, 0};
    case 2: return {0x10151517, 0x10171717, 0, 0};
    case 3: return {0x10171717, 0x10171717, 0, 0};
    case 4: return {0x20202222, 0x20202222, 0, 0};
    case 5: return {0x21222223, 0x21222223, 0, 0};
    case 6: return {0x21222226, 0x21222226, 0x1, 0x1};
    case 7: return {0x21262626, 0x21262626, 0x7, 0x7};
    case 16: return {0x30333333, 0x30333333, 0, 0};
    case 17:
    case 18: return {0x30333337, 0x33333337, 0x1, 0x1};
    case 19: return {0x30373736, 0x33373736, 0x7, 0xB};
    default: return {0, 0, 0, 0};  // 8..15 and above 19: no level filtered
  }
}

// The coarsest level of a shallower pyramid takes the word's top byte.
uint32_t CoarsestRule(uint32_t word, int32_t levels) {
  // With word 0x21222226 the top byte is 0x21. Three levels give 0x21212226 and two give
  // 0x21212126, so the last level in use gets the coarsest mode while the finer ones keep theirs.
  const uint32_t top = word >> 24;
  if (levels == 3) return (word & 0xFF00FFFFu) | (top << 16);
  if (levels == 2) return (word & 0xFF0000FFu) | (top << 16) | (top << 8);
  return word;
}

// The two bounds differ in kind: 320 x 240 is exactly 76800 and still gets 2 levels, while 640 x
// 480 is exactly 307200 and already gets 4. 640 x 479 gets 3.
int32_t LevelsOfArea(int64_t area) {
  if (area <= 76800) return 2;
  if (area < 307200) return 3;
  return 4;
}

// Turns percent-like levels into factors where 256 stands for 1. The defaults 50, 100 and 20 give
// gain 50 * 50 * 256 / 2500 = 256, strength 256 and sharpening 256 + 512000 / 10000 = 307. The
// gain grows with the square, so noise 100 gives 1024.
void FillGroup(const vsdLevelSet& s, int32_t* gain, int32_t* strength, int32_t* sharpen) {
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t n = s.lNoise + s.lNoiseOff[k];
    // A negative sum has to be cut to 0 before squaring, or an offset far below zero would raise
    // the gain again.
    gain[k] = n < 0 ? 0 : (n * n * 256) / 2500;
    strength[k] = ((s.lDenoise + s.lDenoiseOff[k]) * 256) / 100;
    // Sharpening scales with the group's base denoise level, without the per-level denoise offset,
    // so denoise 0 gives 256 whatever the sharpening level is.
    sharpen[k] = 256 + ((s.lSharp + s.lSharpOff[k]) * (s.lDenoise * 256)) / 10000;
  }
}

vsdLevelSet* Group(LI_DenoiserState* s, int32_t channel) { return channel == 0 ? &s->luma : &s->chroma; }

int32_t SetValue(int32_t* field, int32_t value) {
  const int32_t old = *field;
  *field = value;
  return old;
}

bool LevelIndexOk(int32_t level) { return level >= 0 && level <= 3; }

// Only the base levels decide. Per-level offsets cannot switch the chroma back on. Runs and
// block-wise estimation share this test, so both drop the chroma under the same settings.
bool ChromaOff(const LI_DenoiserState* s) { return s->chroma.lDenoise == 0 || s->chroma.lNoise == 0; }

// Sizes rounded down to even where the chroma is subsampled.
void EvenSizes(uint32_t code, int32_t* w, int32_t* h) {
  const uint32_t layout = VSD_FMT_LAYOUT(code);
  // These layouts lose an odd column and an odd row, so 161 x 121 becomes 160 x 120. The next
  // group loses only an odd column, and other layouts keep their size.
  if (layout == VSD_LAYOUT_YC1YC2 || (layout & 0xe0000000u) == 0x40000000u) {
    *w &= ~1;
    *h &= ~1;
  } else if ((layout & 0xe0000000u) == 0x20000000u) {
    *w &= ~1;
  }
}

// An image a run or an estimation may read: the interior record, split into
// planes and evened. Refuses, before anything is allocated, sizes below 2
// (the block loop and the progress step divide by them), missing planes and
// pitches shorter than the row.
struct Prepared {
  vsdImg img;
  int32_t fullW, fullH;  // before evening
  int32_t rowSamples0;   // plane 0 row at the full width
};

// Shared entry check of runs, image estimation and block estimation. It allocates nothing itself,
// so callers can return its error directly as long as they have taken no memory yet.
int32_t Prepare(const LI_ImgData* in, Prepared* out) {
  if (in->lWidth < 2 || in->lHeight < 2) return VSD_ERR_PARAM;
  vsdImg& img = out->img;
  LI_TransToInterior(&img, in);
  const uint32_t code = img.u32Format;
  const int32_t w = in->lWidth, h = in->lHeight;
  int32_t we = w, he = h;
  EvenSizes(code, &we, &he);
  int32_t rows[4] = {}, count = 0;
  // Plane 0 is read at the full width, the further planes at the evened one.
  if (code == 0 || (count = vsdImgRowSamples(code, w, we, rows)) == 0) return VSD_ERR_FORMAT;
  // Split planes are used only if the first plane pointer is set. From then on a missing further
  // plane is an error, and pData is not tried as a substitute.
  if (VSD_FMT_PLANAR(code) && img.pPlane[0] != nullptr) {
    for (int32_t i = 0; i < count; ++i)
      if (img.pPlane[i] == nullptr) return VSD_ERR_PLANE;
    // Runs after the null check of all planes, so a record with both a missing plane and a short
    // pitch reports VSD_ERR_PLANE.
    for (int32_t i = 0; i < count; ++i)
      if (img.lPitch[i] < rows[i]) return VSD_ERR_PARAM;
  } else {
    // One plane, or all planes laid end to end after the first row pitch.
    if (img.pData == nullptr) return VSD_ERR_PLANE;
    if (img.lPitch[0] < rows[0]) return VSD_ERR_PARAM;
  }
  const int32_t r = vsdImgChunky2Plannar(&img);
  if (r != VSD_OK) return r;
  out->fullW = w;
  out->fullH = h;
  out->rowSamples0 = rows[0];
  // The evened size is stored only after the split above, which therefore still works on the
  // record as LI_TransToInterior filled it.
  img.lWidth = we;
  img.lHeight = he;
  return VSD_OK;
}

// With a separate destination, the odd last column and row that evening
// leaves out are copied from the source (only plane 0 has samples there).
void CopyLeftOver(const Prepared& s, const Prepared& d) {
  const vsdImg& si = s.img;
  const vsdImg& di = d.img;
  if (si.lWidth == s.fullW && si.lHeight == s.fullH) return;
  const bool planar = VSD_FMT_PLANAR(si.u32Format);
  const uint8_t* sp = planar ? si.pPlane[0] : si.pData;
  uint8_t* dp = planar ? di.pPlane[0] : di.pData;
  // In place the left-over samples are already where they belong.
  if (sp == dp) return;
  const int32_t bytes = VSD_FMT_BYTES(si.u32Format);
  const int32_t full = s.rowSamples0 * bytes;
  // Samples per pixel times the evened width. At 161 x 121 with one one-byte sample per pixel,
  // full is 161 and kept is 160: one byte is copied in each of the first 120 rows, then row 120 is
  // copied whole.
  const int32_t kept = (s.rowSamples0 / s.fullW) * si.lWidth * bytes;
  const intptr_t spitch = static_cast<intptr_t>(si.lPitch[0]) * bytes;
  const intptr_t dpitch = static_cast<intptr_t>(di.lPitch[0]) * bytes;
  if (kept < full)
    RT31JImgMemCpy(dp + kept, static_cast<int32_t>(dpitch), sp + kept, static_cast<int32_t>(spitch),
                   static_cast<uint32_t>(full - kept), si.lHeight);
  for (int32_t y = si.lHeight; y < s.fullH; ++y)
    memcpy(dp + y * dpitch, sp + y * spitch, static_cast<size_t>(full));
}

// A block's figure never exceeds the static pool it runs in.
int32_t CapToSlotPool(int64_t bytes) {
  // The comparison is made in 64 bits and the narrowing comes after it, so a huge figure is capped
  // instead of wrapping.
  constexpr int64_t kPool = VSD_SLOT_POOL_BYTES;
  return static_cast<int32_t>(bytes < kPool ? bytes : kPool);
}

void WordsAsGains(const int32_t* in, uint32_t* out) {
  for (int32_t k = 0; k < 4; ++k) out[k] = static_cast<uint32_t>(in[k]);
}

}  // namespace

void vsdEngineFltParam(const LI_DenoiserState* state, int32_t width, int32_t height,
                       vsdFltParam* param) {
  memset(param, 0, sizeof(*param));
  FillGroup(state->luma, param->lLumaGain, param->lLumaStrength, param->lLumaSharpen);
  FillGroup(state->chroma, param->lChromaGain, param->lChromaStrength, param->lChromaSharpen);
  const TypeModes m = ModesOfType(state->lType);
  for (int32_t k = 0; k < 4; ++k) {
    // Must come after FillGroup, whose computed sharpening it overwrites for the pinned levels.
    if (m.lumaFlat & (1u << k)) param->lLumaSharpen[k] = 256;
    if (m.chromaFlat & (1u << k)) param->lChromaSharpen[k] = 256;
  }
  // Negative sizes count as 0 and so give 2 levels. The product is taken in 64 bits because 100000
  // x 100000 does not fit in 32.
  const int32_t L = LevelsOfArea(static_cast<int64_t>(Max(width, 0)) * Max(height, 0));
  param->lLumaLevels = L;
  param->lChromaLevels = ChromaOff(state) ? 0 : L;
  param->u32LumaMode = CoarsestRule(m.luma, L);
  param->u32ChromaMode = CoarsestRule(m.chroma, L);
  // Type 18 shares the mode words of type 17 but not this flag, which makes LI_Denoise call
  // vsdSetMinNoiseConfig.
  param->lFlag = state->lType == 16 || state->lType == 17;
  // The block borrows the state's temporary data and pool by pointer. It must not outlive the
  // state, and it sees what vsdCreateTmpImgData puts into tmp afterwards.
  param->pTmp = const_cast<vsdTmpData*>(&state->tmp);
  param->pPool = state->pPool;
}

extern "C" {

// The handle is stored in *out before the later steps, so an error after the first allocation
// still leaves the caller a partly built state to release.
int32_t LI_CreateDnoiserHandle(MMemMgr mem, LI_DenoiserState** out) {
  if (out == nullptr) return VSD_ERR_PARAM;
  LI_DenoiserState* s = static_cast<LI_DenoiserState*>(RT31JMemAlloc(mem, sizeof(LI_DenoiserState)));
  *out = s;
  if (s == nullptr) return VSD_ERR_NO_MEMORY;
  // Release and estimation test pEstTable for null, and the level counts and offsets start at 0,
  // so the state must be cleared before anything can fail.
  RT31JMemSet(s, 0, sizeof(*s));
  s->hMem = mem;
  int32_t r = vsdThread_Init(mem, &s->pPool);
  if (r != VSD_OK) return r;
  s->lType = 6;
  vsdLevelSet* groups[2] = {&s->luma, &s->chroma};
  for (vsdLevelSet* g : groups) {
    g->lNoise = 50;
    g->lDenoise = 100;
    g->lSharp = 20;
    // Cancels the base level of 20, so the coarsest level starts with a neutral sharpening gain of
    // 256.
    g->lSharpOff[3] = -20;
  }
  r = vsdCreateImgNoiseConfig(mem, &s->cfg);
  if (r != VSD_OK) return r;
  s->cfg.channelCount = 0;
  s->pForm = static_cast<uint8_t*>(RT31JMemAlloc(mem, VSD_NOISE_FORM_LIMIT));
  if (s->pForm == nullptr) return VSD_ERR_NO_MEMORY;
  return VSD_OK;
}

void LI_ReleaseDenoiserHandle(LI_DenoiserState* s) {
  if (s == nullptr) return;
  // Held in a local because the state itself is the last block given back.
  MMemMgr mem = s->hMem;
  vsdReleaseTmpImgData(mem, &s->tmp, s->lLumaLevels, s->lChromaLevels, VSD_NOISE_MAX_CHANNELS);
  RT31JMemFree(mem, s->pForm);
  vsdReleaseImgNoiseConfig(mem, &s->cfg);
  vsdThread_UnInit(s->pPool);
  // A table is still here when an estimation was begun and never ended.
  if (s->pEstTable != nullptr) {
    vsdReleaseMultiLVTable(mem, s->pEstTable);
    RT31JMemFree(mem, s->pEstTable);
  }
  RT31JMemFree(mem, s);
}

// The type is stored unchecked. One that ModesOfType does not list gives mode words of 0 in the
// next run.
int32_t LI_SetDenoiserType(LI_DenoiserState* s, int32_t type) {
  if (s == nullptr) return -1;
  const int32_t old = s->lType;
  s->lType = type;
  return old;
}

int32_t LI_SetNoiseLevel(LI_DenoiserState* s, int32_t value, int32_t channel) {
  return s == nullptr ? -1 : SetValue(&Group(s, channel)->lNoise, value);
}

int32_t LI_SetDenoiseLevel(LI_DenoiserState* s, int32_t value, int32_t channel) {
  return s == nullptr ? -1 : SetValue(&Group(s, channel)->lDenoise, value);
}

int32_t LI_SetSharpLevel(LI_DenoiserState* s, int32_t value, int32_t channel) {
  return s == nullptr ? -1 : SetValue(&Group(s, channel)->lSharp, value);
}

// The offset tables have four entries: any other level index is refused.
int32_t LI_InchingNoiseLevel(LI_DenoiserState* s, int32_t value, int32_t channel, int32_t level) {
  if (s == nullptr || !LevelIndexOk(level)) return -1;
  return SetValue(&Group(s, channel)->lNoiseOff[level], value);
}

int32_t LI_InchingDenoiseLevel(LI_DenoiserState* s, int32_t value, int32_t channel, int32_t level) {
  if (s == nullptr || !LevelIndexOk(level)) return -1;
  return SetValue(&Group(s, channel)->lDenoiseOff[level], value);
}

int32_t LI_InchingSharpLevel(LI_DenoiserState* s, int32_t value, int32_t channel, int32_t level) {
  if (s == nullptr || !LevelIndexOk(level)) return -1;
  return SetValue(&Group(s, channel)->lSharpOff[level], value);
}

int32_t LI_EnableGhostRemove(void) { return 0; }

// Source and destination may be the same image. Once the parameter block is allocated, errors are
// carried in r to the common release at the end instead of returning early.
int32_t LI_Denoise(LI_DenoiserState* s, const LI_ImgData* src, LI_ImgData* dst,
                   LI_ProgressFunc progress, void* user) {
  if (s == nullptr || src == nullptr || dst == nullptr) return VSD_ERR_PARAM;
  // Later steps take the size and layout from the source alone, so the two records must agree.
  if (src->lWidth != dst->lWidth || src->lHeight != dst->lHeight || src->u32Type != dst->u32Type)
    return VSD_ERR_PARAM;
  Prepared ps, pd;
  int32_t r = Prepare(src, &ps);
  if (r == VSD_OK) r = Prepare(dst, &pd);
  if (r != VSD_OK) return r;
  MMemMgr mem = s->hMem;
  vsdFltParam* param = static_cast<vsdFltParam*>(RT31JMemAlloc(mem, sizeof(vsdFltParam)));
  if (param == nullptr) return VSD_ERR_NO_MEMORY;
  vsdEngineFltParam(s, ps.img.lWidth, ps.img.lHeight, param);
  const int32_t L = param->lLumaLevels, C = param->lChromaLevels;
  const int32_t channels = Min(VSD_FMT_CHANNELS(ps.img.u32Format), VSD_NOISE_MAX_CHANNELS);
  // Recorded before the temporary data is created. LI_ReleaseDenoiserHandle and
  // LI_MemBytesWhenNoiseEstBlk read these counts later.
  s->lLumaLevels = L;
  s->lChromaLevels = C;
  r = vsdCreateTmpImgData(mem, &s->tmp, &ps.img, L, C, param->u32LumaMode, param->u32ChromaMode);
  // Estimates only when the handle has no configuration. The result stays in the handle, so later
  // runs reuse it even on a noisier image until it is replaced or forgotten.
  if (r == VSD_OK && s->cfg.channelCount == 0) {
    const vsdNSParam est = {L, C, 0};
    r = vsdNS_CreateFromImage(mem, &s->cfg, &ps.img, &est);
    if (r != VSD_OK) s->cfg.channelCount = 0;  // estimate again next time
  }
  if (r == VSD_OK) {
    ImgNoiseConfig* work = &s->tmp.cfg;
    // The gains are applied to a copy. Tuning the handle's own configuration would pile them up
    // from run to run.
    vsdCpyImgNoiseConfig(&s->cfg, work);
    if (param->lFlag) vsdSetMinNoiseConfig(work, 1);
    uint32_t g0[4], g1[4];
    WordsAsGains(param->lLumaGain, g0);
    WordsAsGains(param->lChromaGain, g1);
    vsdTuneNoiseConfig(work, g0, g1);
    WordsAsGains(param->lLumaSharpen, g0);
    WordsAsGains(param->lChromaSharpen, g1);
    // The second pass works on the curves the noise gains have already changed.
    vsdTuneNoiseConfig(work, g0, g1);
    // Done before filtering, so the odd edge reaches the destination even if the progress callback
    // stops the run.
    CopyLeftOver(ps, pd);
    // Unfiltered chroma must still reach a separate destination.
    if (C == 0 && channels > 1) r = vsdImgCpy(&ps.img, &pd.img);
  }
  // A nonzero answer from the progress callback comes back here as r and becomes the return value
  // of the run.
  if (r == VSD_OK) r = vsdPyramid_Filter(mem, &ps.img, &pd.img, &s->tmp.cfg, param, progress, user);
  // Also reached when creating the temporary data or estimating has failed.
  vsdReleaseTmpImgData(mem, &s->tmp, L, C, channels);
  RT31JMemFree(mem, param);
  return r;
}

uint8_t* LI_AccessNoiseConfig(LI_DenoiserState* s) {
  if (s == nullptr || s->pForm == nullptr) return nullptr;
  // Cleared first so that bytes the form does not use are 0 and equal configurations compare
  // equal. The buffer belongs to the handle, and the next call overwrites it.
  memset(s->pForm, 0, VSD_NOISE_FORM_LIMIT);
  vsdSaveMemFromImgNoiseConfig(s->pForm, &s->cfg);
  return s->pForm;
}

int32_t LI_NoiseConfigFromMemory(LI_DenoiserState* s, const uint8_t* form) {
  if (s == nullptr) return VSD_ERR_PARAM;
  // A null form is a request to forget the configuration, so that the next run estimates again.
  if (form == nullptr) {
    s->cfg.channelCount = 0;
    return VSD_OK;
  }
  return vsdReadImgNoiseConfigFromMem(form, &s->cfg);
}

int32_t LI_NoiseConfigFromImage(LI_DenoiserState* s, const LI_ImgData* img) {
  if (s == nullptr) return VSD_ERR_PARAM;
  // Unlike a null form, a null image leaves the present configuration untouched.
  if (img == nullptr) return VSD_OK;
  Prepared p;
  int32_t r = Prepare(img, &p);
  if (r != VSD_OK) return r;
  vsdFltParam param;
  // Takes the level counts a run of this size would use, so the estimated curves match that run's
  // pyramid.
  vsdEngineFltParam(s, p.img.lWidth, p.img.lHeight, &param);
  const vsdNSParam est = {param.lLumaLevels, param.lChromaLevels, 0};
  r = vsdNS_CreateFromImage(s->hMem, &s->cfg, &p.img, &est);
  // A failed estimation leaves counts over curves that were never filled:
  // the handle then has no configuration, and the next run estimates one.
  if (r != VSD_OK) s->cfg.channelCount = 0;
  return r;
}

// Only drops an earlier table. The new one is made by the first LI_EstOneBlock, which therefore
// also works without this call.
int32_t LI_StartNoiseEst(LI_DenoiserState* s) {
  if (s == nullptr) return VSD_ERR_PARAM;
  if (s->pEstTable != nullptr) {
    vsdReleaseMultiLVTable(s->hMem, s->pEstTable);
    RT31JMemFree(s->hMem, s->pEstTable);
    s->pEstTable = nullptr;
  }
  return VSD_OK;
}

int32_t LI_EstOneBlock(LI_DenoiserState* s, const LI_ImgData* img, const Point* origin,
                       const Rect* rect) {
  if (s == nullptr || img == nullptr || origin == nullptr || rect == nullptr) return VSD_ERR_PARAM;
  Prepared p;
  int32_t r = Prepare(img, &p);
  if (r != VSD_OK) return r;
  MMemMgr mem = s->hMem;
  if (s->pEstTable == nullptr) {
    MultiLVTable* t = static_cast<MultiLVTable*>(RT31JMemAlloc(mem, sizeof(MultiLVTable)));
    if (t == nullptr) return VSD_ERR_NO_MEMORY;
    RT31JMemSet(t, 0, sizeof(*t));
    // The first block fixes this for the whole estimation: 0 levels with chroma off, 4 for layouts
    // below 0x20000000, 3 for the others. Later changes of level or format do not alter the table.
    const int32_t chroma = ChromaOff(s) ? 0 : VSD_FMT_LAYOUT(p.img.u32Format) < 0x20000000u ? 4 : 3;
    r = vsdCreateMultiLVTable(t, mem, 3, 4, chroma, 8, 6);
    if (r != VSD_OK) {
      vsdReleaseMultiLVTable(mem, t);
      RT31JMemFree(mem, t);
      return r;
    }
    // Stored only once it is complete, so the handle never keeps a half-built table.
    s->pEstTable = t;
  }
  // The rectangle is in the coordinates of the whole image, the block starts
  // at origin; only the part inside the block is read.
  Rect local = {rect->left - origin->x, rect->top - origin->y, rect->right - origin->x,
                rect->bottom - origin->y};
  // For a block at (128, 64), the rectangle (100, 40) to (224, 112) becomes (-28, -24) to (96, 48)
  // and is cut to (0, 0) to (96, 48).
  local.left = Max(local.left, 0);
  local.top = Max(local.top, 0);
  local.right = Min(local.right, p.img.lWidth);
  local.bottom = Min(local.bottom, p.img.lHeight);
  // No overlap is not an error. The table exists by now, so LI_EndNoiseEst is accepted even if no
  // block added anything.
  if (local.right <= local.left || local.bottom <= local.top) return VSD_OK;
  const uint32_t passOn = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s->pPool));
  return vsdEstLVTableFromImg(mem, passOn, s->pEstTable, &local, &p.img);
}

int32_t LI_EndNoiseEst(LI_DenoiserState* s) {
  if (s == nullptr || s->pEstTable == nullptr) return VSD_ERR_PARAM;
  const MultiLVTable* t = s->pEstTable;
  // Level counts come from the table, not from the current settings, which may have changed since
  // the first block.
  const int32_t luma = static_cast<int32_t>(t->channels[0].levelCount);
  const int32_t chroma = t->channelCount < 2 ? 0 : static_cast<int32_t>(t->channels[1].levelCount);
  vsdInitImgNoiseConfig(&s->cfg, 3, luma, 8, chroma, 6);
  vsdImgNoiseConfigFromLVTable(&s->cfg, t, 4915200);
  // Frees the table, so a second end without new blocks returns VSD_ERR_PARAM.
  return LI_StartNoiseEst(s);
}

int32_t LI_MemBytesWhenDenoiseBlk(LI_DenoiserState* s, int32_t width, int32_t height, int32_t edge) {
  if (s == nullptr) return VSD_ERR_PARAM;
  width = Max(width, 0);
  height = Max(height, 0);
  vsdFltParam p;
  vsdEngineFltParam(s, width, height, &p);
  vsdSize block;
  // The figure covers one block of the size chosen for the current worker count, not the whole
  // image.
  vsdGetBlockStep(&block, width, height, vsdThread_GetCounts(), p.lLumaLevels, p.lChromaLevels,
                  p.u32LumaMode, p.u32ChromaMode, 0x13, 0);
  const int64_t bytes = int64_t{vsdTotalMemBytes(block, p.lLumaLevels, p.lChromaLevels, p.u32LumaMode,
                                                 p.u32ChromaMode, edge, 0x13)} + 8192;
  return CapToSlotPool(bytes);
}

int32_t LI_MemBytesWhenNoiseEstBlk(LI_DenoiserState* s, int32_t width, int32_t height, int32_t edge) {
  if (s == nullptr) return VSD_ERR_PARAM;
  // Uses the level counts of the last run, which are 0 on a handle that has not denoised yet.
  const int64_t bytes = int64_t{vsdMemBytes_NoiseEst({width, height}, 0x13, s->lLumaLevels,
                                                     s->lChromaLevels, edge, 1)} + 8192;
  return CapToSlotPool(bytes);
}

}  // extern "C"
