/*
 * Smooths the coarser luma levels of a pyramid with weights shared by whole blocks, and adjusts
 * luma and chroma under a mask. flt_nl_init builds the per-level settings and strength tables,
 * paramUpdateNL selects from them, and the filters read the chosen values through the state.
 * loadNoise turns mask, luma and strength into a noise map that must be filled before
 * flt_nl_process, because fltImgNL takes from it how freely a block may average. Vector kernels
 * handle the regular part of a row or block when enabled, and scalar loops take the rest.
 */
#include "veg_nlfilter.h"

#include <string.h>

#include "rt31_kernel_mode.h"
#include "veg_nlfilter_neon.h"
#include "veg_pyramid.h"
#include "vfm_math.h"

namespace {

// e^x by its series, for the tables built by the compiler.
constexpr double ConstExp(double x) {
  double term = 1, sum = 1;
  for (int n = 1; n < 60; ++n) {
    // term holds x^n / n!, so a step costs one multiply and one divide. The arguments used here
    // run from 0 to -63/16, small enough for the series to settle well within its 59 steps.
    term *= x / n;
    sum += term;
  }
  return sum;
}

struct WeightTable {
  int32_t v[64];
  constexpr WeightTable() : v() {
    // Adding 0.5 before the truncating cast rounds to nearest: i = 4 gives 12.46 + 0.5, stored as
    // 12. From i = 56 on the value is below 0.5 and the weight is 0, so such a neighbour drops
    // out.
    for (int i = 0; i < 64; ++i) v[i] = static_cast<int32_t>(16.0 * ConstExp(-i / 16.0) + 0.5);
  }
};

struct NoiseTable {
  uint8_t v[256];
  constexpr NoiseTable() : v() {
    for (int y = 0; y < 256; ++y) {
      // Four joined ramps, each steeper than the one before, then flat at 64. Luma 72 gives 5 + 8
      // / 4 = 7, luma 90 gives 9 + 10 / 2 = 14 and luma 120 gives 41, so bright areas are filtered
      // more strongly than dark ones.
      v[y] = static_cast<uint8_t>(y < 64 ? 1 + y / 16 : y < 80 ? 5 + (y - 64) / 4 : y < 96 ? 9 + (y - 80) / 2
                                                        : y < 144 ? y - 79 : 64);
    }
  }
};

constexpr WeightTable kWeights;
constexpr NoiseTable kNoise;
static_assert(kWeights.v[0] == 16 && kWeights.v[4] == 12 && kWeights.v[29] == 3 && kWeights.v[30] == 2 &&
                  kWeights.v[37] == 2 && kWeights.v[38] == 1 && kWeights.v[55] == 1 && kWeights.v[56] == 0,
              "weights 16 e^(-i/16), rounded");
static_assert(kNoise.v[0] == 1 && kNoise.v[63] == 4 && kNoise.v[79] == 8 && kNoise.v[95] == 16 &&
                  kNoise.v[96] == 17 && kNoise.v[143] == 64 && kNoise.v[255] == 64,
              "noise multiplier by luma");

struct Offset {
  int8_t dx, dy;
};
const Offset kSearch3[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
// Sixteen of the 24 neighbours in a 5 x 5 window: the corners and the points two steps straight
// out are left out, which saves a third of the comparisons.
const Offset kSearch5[16] = {{-1, -2}, {1, -2}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {2, -1}, {-1, 0},
                             {1, 0},   {-2, 1}, {-1, 1},  {0, 1},   {1, 1},  {2, 1},  {-1, 2}, {1, 2}};

// The candidate offsets of a search size, in pattern order.
int32_t Pattern(int32_t b, Offset* out) {
  if (b == 3) return memcpy(out, kSearch3, sizeof(kSearch3)), 8;
  if (b == 5) return memcpy(out, kSearch5, sizeof(kSearch5)), 16;
  // The upper bound keeps the offsets within the caller's 225 entries. With no candidates fltImgNL
  // has a weight sum of 16 and reproduces its input: (16 s * 4096) >> 16 = s.
  if (b <= 0 || b > 15) return 0;
  int32_t n = 0;
  for (int32_t dy = 0; dy < b; ++dy) {
    for (int32_t dx = 0; dx < b; ++dx) {
      const int32_t ox = dx - b / 2, oy = dy - b / 2;
      if (ox || oy) out[n++] = {static_cast<int8_t>(ox), static_cast<int8_t>(oy)};
    }
  }
  return n;
}

// Turns a mask scale of 2, 4 or 8 into the shift from pixel to mask coordinates. Other values, 0
// and 3 among them, give shift 0, one mask cell per pixel.
int32_t Log2Scale(int32_t t) {
  static const int32_t kShift[9] = {0, 0, 1, 0, 2, 0, 0, 0, 3};
  return t >= 0 && t <= 8 ? kShift[t] : 0;
}

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

uint8_t* Px(const VSVL_OFFSCREEN& im, int32_t x, int32_t y) {
  return im.ppu8Plane[0] + static_cast<intptr_t>(y) * im.pi32Pitch[0] + x;
}

// Coordinates past the right or bottom edge reuse the last column or row. Only the upper side is
// clamped, so x and y must not be negative.
uint8_t MaskAt(const VegMask& m, int32_t x, int32_t y) {
  return m.pData[static_cast<intptr_t>(Min(y, m.lHeight - 1)) * m.lPitch + Min(x, m.lWidth - 1)];
}

// The U byte of chroma sample (pair j of chroma row r) in each layout.
enum class Chroma { kNv12, kNv21, kI420 };

void Stretch(const VegEngine* e, VSVL_OFFSCREEN* img, const VegMask* mask, Chroma layout) {
  if (!e || !e->pNlState || !img || !mask || !mask->pData || mask->lWidth < 1 || mask->lHeight < 1) return;
  const NlFilterState& st = *e->pNlState;
  if (st.lChromaLevel == 0 || img->i32Height == 0) return;
  const int32_t A = st.lChromaFactor, ls = Log2Scale(mask->lScale);
  const int32_t pairs = (img->i32Width + 1) / 2;
  // The tuned rows take the samples whose mask column needs no clamping.
  const bool tuned = !rt31::KernelsPortable() && ls >= 1;
  // Pair j reads mask column 2j >> ls, which equals j >> (ls - 1). With ls = 2 and a mask 40 wide,
  // the first 80 pairs stay inside the mask.
  const int32_t tunedPairs = tuned ? Min(pairs, mask->lWidth << (ls - 1)) : 0;
  const int32_t uAt = layout == Chroma::kI420 ? -1 : (layout == Chroma::kNv21 ? 1 : 0);
  for (int32_t y = 0; y < img->i32Height; y += 2) {
    uint8_t* row = img->ppu8Plane[1] + static_cast<intptr_t>(y / 2) * img->pi32Pitch[1];
    const uint8_t* mrow = mask->pData + static_cast<intptr_t>(Min(y >> ls, mask->lHeight - 1)) * mask->lPitch;
    const int32_t done = tuned ? veg_nl_neon::StretchRow(row, uAt, mrow, ls - 1, tunedPairs, A) : 0;
    // The kernel returns how many pairs it finished; resuming right after them keeps a sample from
    // being stretched twice.
    for (int32_t x = 2 * done; x < img->i32Width; x += 2) {
      const int32_t m = MaskAt(*mask, x >> ls, y >> ls);
      uint8_t* u = layout == Chroma::kI420 ? row + x / 2 : row + x + (layout == Chroma::kNv21 ? 1 : 0);
      // The factor pulls U towards the neutral 128 and the mask blends the result in. With A =
      // 153, U = 200 and m = 255, up is (30600 + 13184) >> 8 = 171 and the stored byte is 170.
      const int32_t U = *u, up = (A * U + ((256 - A) << 7)) >> 8;
      *u = static_cast<uint8_t>((U * (255 - m) + m * up) >> 8);
    }
  }
}

}  // namespace

extern "C" {

const int32_t g_pNLWeightTable[64] = {
#define W(i) kWeights.v[i]
    W(0),  W(1),  W(2),  W(3),  W(4),  W(5),  W(6),  W(7),  W(8),  W(9),  W(10), W(11), W(12),
    W(13), W(14), W(15), W(16), W(17), W(18), W(19), W(20), W(21), W(22), W(23), W(24), W(25),
    W(26), W(27), W(28), W(29), W(30), W(31), W(32), W(33), W(34), W(35), W(36), W(37), W(38),
    W(39), W(40), W(41), W(42), W(43), W(44), W(45), W(46), W(47), W(48), W(49), W(50), W(51),
    W(52), W(53), W(54), W(55), W(56), W(57), W(58), W(59), W(60), W(61), W(62), W(63)
#undef W
};

const uint8_t g_pDefNoiseTable[256] = {
#define N4(i) kNoise.v[i], kNoise.v[i + 1], kNoise.v[i + 2], kNoise.v[i + 3]
#define N16(i) N4(i), N4(i + 4), N4(i + 8), N4(i + 12)
    N16(0),   N16(16),  N16(32),  N16(48),  N16(64),  N16(80),  N16(96),  N16(112),
    N16(128), N16(144), N16(160), N16(176), N16(192), N16(208), N16(224), N16(240)
#undef N16
#undef N4
};

float tableExp(float x) { return vfmFEXP(x); }

uint16_t sad8x8(const uint8_t* a, const uint8_t* b, int32_t pitch) {
  int32_t s = 0;
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const int32_t d = a[y * pitch + x] - b[y * pitch + x];
      s += d < 0 ? -d : d;
    }
  }
  // The largest sum is 64 * 255 = 16320, so the cast loses nothing.
  return static_cast<uint16_t>(s);
}

// Returns null without an engine or when the allocation fails. The caller releases the state
// through flt_nl_unInit, which relies on the memory manager stored in it.
NlFilterState* flt_nl_init(const VegEngine* engine) {
  if (!engine) return nullptr;
  auto* st = static_cast<NlFilterState*>(MMemAlloc(engine->hMemMgr, sizeof(NlFilterState)));
  if (!st) return nullptr;
  memset(st, 0, sizeof(*st));
  st->hMemMgr = engine->hMemMgr;
  st->pWeightTable = g_pNLWeightTable;
  for (int32_t l = 0; l <= 100; ++l) {
    // At level 100 the exponent is -0.510825, where e^x is about 0.6, so the factor falls to about
    // 153 of 256.
    const float e = tableExp(static_cast<float>(l) / 100.0f * -0.510825f) * 256.0f;
    st->lChromaTable[l] = l == 0 ? 255 : Min(255, static_cast<int32_t>(e));
    // A square law that passes 256 at level 50: level 60 gives 921600 / 2500 = 368 and level 100
    // gives 1024.
    st->lSoftenTable[l] = l * l * 256 / 2500;
    st->lWhiteTable[l] = static_cast<int32_t>(1.5 * l);
  }
  st->lChromaFactor = st->lChromaTable[96];
  st->lSoftenStrength = st->lSoftenTable[60];
  st->lWhiteStrength = Min(st->lWhiteTable[96], 128);
  // Stretch tests the level and not the factor, so chroma stays untouched until paramUpdateNL sets
  // a level above 0, although a factor is already selected.
  st->lChromaLevel = 0;
  st->lMode = engine->lMode;
  for (int32_t l = 0; l < 4; ++l) {
    st->lBlockSize[l] = 8;
    st->lPatchSize[l] = 8;
    st->lSearchSize[l] = engine->lMode == 1 && l >= 2 ? 5 : 3;
    st->lFilterConst[l] = st->lBlockSize[l] == 4 ? 5120 : 10240;
  }
  st->lDetailLevel = 1;
  st->lOutBorder = engine->lOutBorder;
  return st;
}

void flt_nl_unInit(NlFilterState* state) {
  if (state) MMemFree(state->hMemMgr, state);
}

// The arguments act independently: a value above 100 leaves its setting as it was, so a caller can
// change one strength and keep the others. The same check bounds the table index.
void paramUpdateNL(NlFilterState* st, uint32_t soften, uint32_t white, uint32_t chroma) {
  if (!st) return;
  if (soften <= 100) st->lSoftenStrength = st->lSoftenTable[soften];
  if (white <= 100) st->lWhiteStrength = st->lWhiteTable[white];
  if (chroma <= 100) st->lChromaLevel = static_cast<int32_t>(chroma), st->lChromaFactor = st->lChromaTable[chroma];
}

// One noise cell is written per mask cell, so noise needs at least the mask's size, and level must
// contain the samples at step times the mask coordinates.
void loadNoise(const VegMask* mask, VegMask* noise, int32_t S, int32_t step, const VSVL_OFFSCREEN* level,
               const uint8_t* T) {
  if (!mask || !noise || !level || !T || !mask->pData || !noise->pData) return;
  for (int32_t y = 0; y < mask->lHeight; ++y) {
    const uint8_t* mrow = mask->pData + static_cast<intptr_t>(y) * mask->lPitch;
    const uint8_t* lrow = Px(*level, 0, y * step);
    uint8_t* nrow = noise->pData + static_cast<intptr_t>(y) * noise->lPitch;
    for (int32_t x = 0; x < mask->lWidth; ++x) {
      const uint32_t v = T[lrow[x * step]] * static_cast<uint32_t>(mrow[x]);
      const uint32_t n = (static_cast<uint32_t>(S) * v) >> 16;
      // With S = 368, multiplier 64 and mask 255, n is 6005760 >> 16 = 91. The stored minimum of 1
      // is what fltImgNL takes as "copy the block", so a pixel outside the mask is not averaged.
      nrow[x] = static_cast<uint8_t>(n >= 256 ? 255 : n == 0 ? 1 : n);
    }
  }
}

// Candidates are read without bounds checks, so src needs readable samples around its visible
// area: with search size 3 the first block already touches row -1 and column -1. dst must be a
// separate buffer, since later blocks still compare and average the unfiltered samples.
void fltImgNL(const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst, int32_t a, int32_t c, int32_t b, int32_t t,
              const VegMask* noise, int32_t K, const int32_t* W) {
  if (!src || !dst || src->i32Height == 0 || !noise || !noise->pData || !W || a < 1) return;
  // q centres the patch on the block: 0 when both are 8, and 1 - 3 = -2 for a block of 4 with a
  // patch of 8.
  const int32_t shift = Log2Scale(t), q = ((a - 1) >> 1) - ((c - 1) >> 1);
  const int32_t pitch = src->pi32Pitch[0], w = src->i32Width, h = src->i32Height;
  Offset pattern[15 * 15];
  const int32_t count = Pattern(b, pattern);
  int32_t offsets[15 * 15];
  for (int32_t i = 0; i < count; ++i) offsets[i] = pattern[i].dy * pitch + pattern[i].dx;
  // The tuned block filter takes whole 8-column blocks.
  const bool tuned = !rt31::KernelsPortable();
  const int32_t dpitch = dst->pi32Pitch[0];
  // The weights by index, 0 past the table; whether every one lies in 0 .. 16 (then
  // every block's weights do).
  int32_t table[65];
  bool smallTable = true;
  for (int32_t i = 0; i < 64; ++i) table[i] = W[i], smallTable = smallTable && W[i] >= 0 && W[i] <= 16;
  table[64] = 0;
  for (int32_t y = 0; y < h; y += a) {
    for (int32_t x = 0; x < w; x += a) {
      // The noise cell under the block's middle decides for the whole block.
      const int32_t n = MaskAt(*noise, (x + a / 2) >> shift, (y + a / 2) >> shift);
      const int32_t bw = Min(a, w - x), bh = Min(a, h - y);
      if (n <= 1) {
        for (int32_t r = 0; r < bh; ++r) {
          if (bw == 8) {
            memcpy(Px(*dst, x, y + r), Px(*src, x, y + r), 8);  // a whole block's row, copied inline
          } else {
            memcpy(Px(*dst, x, y + r), Px(*src, x, y + r), static_cast<size_t>(bw));
          }
        }
        continue;
      }
      const int64_t k = K / n;
      int32_t weight[15 * 15];
      int32_t wsum = 16;
      bool small = true;  // every weight in 0 .. 16
      const uint8_t* patch = Px(*src, x + q, y + q);
      uint32_t sads[15 * 15];
      if (tuned) {
        veg_nl_neon::Sad8x8Offsets(patch, pitch, offsets, count, sads);
      } else {
        for (int32_t i = 0; i < count; ++i) sads[i] = sad8x8(patch, patch + offsets[i], pitch);
      }
      for (int32_t i = 0; i < count; ++i) {
        const int64_t D = sads[i];
        // The squared difference is scaled by k and rounded to a table index. With K = 10240, n =
        // 91 and D = 200, k is 112 and (625 * 112 + 8192) >> 14 = 4, weight 12; with n = 10 the
        // same D gives index 39 and weight 1. D * D * k can pass 32 bits, hence the 64-bit types.
        const int64_t idx = (((D * D) >> 6) * k + 8192) >> 14;
        weight[i] = table[idx < 64 ? idx : 64];
        wsum += weight[i];
      }
      for (int32_t i = 0; !smallTable && i < count; ++i) small = small && weight[i] >= 0 && weight[i] <= 16;
      // wsum starts at the centre's own 16, so this never divides by 0 with the built-in weights.
      // Rounding down keeps the normalised average from exceeding 255.
      const int32_t recip = 65536 / wsum;
      if (tuned && small && bw == 8) {
        veg_nl_neon::WeightedBlock8(Px(*src, x, y), pitch, Px(*dst, x, y), dpitch, bh, offsets, weight, count, recip);
        continue;
      }
      // Narrow blocks at the right edge and weights outside the kernel's range end up here, where
      // a 64-bit sum holds them.
      for (int32_t r = 0; r < bh; ++r) {
        const uint8_t* s = Px(*src, x, y + r);
        uint8_t* d = Px(*dst, x, y + r);
        for (int32_t col = 0; col < bw; ++col) {
          int64_t acc = 16 * s[col];
          for (int32_t i = 0; i < count; ++i) acc += weight[i] * s[col + offsets[i]];
          const int64_t v = (acc * recip) >> 16;
          d[col] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
      }
    }
  }
}

void skinWhiten(VSVL_OFFSCREEN* img, const VegMask* mask, uint32_t s) {
  if (!img || !mask || !mask->pData || mask->lWidth < 1 || mask->lHeight < 1) return;
  for (int32_t y = 0; y < img->i32Height; ++y) {
    uint8_t* row = Px(*img, 0, y);
    // The mask's row and column at the pixel, its last ones past its edges.
    const uint8_t* mrow = mask->pData + static_cast<intptr_t>(Min(y, mask->lHeight - 1)) * mask->lPitch;
    const int32_t last = mask->lWidth - 1;
    for (int32_t x = 0; x < img->i32Width; ++x) {
      const int32_t t = static_cast<int32_t>((mrow[x < last ? x : last] * s) >> 8);
      // The gain shrinks as luma nears white, so the result stays within a byte. With t = 127 and
      // Y = 128, A is 63 and the pixel becomes (16128 + 24576) >> 8 = 159.
      const int32_t Y = row[x], A = (Y * t) >> 8;
      row[x] = static_cast<uint8_t>(((A << 8) + Y * (255 - A)) >> 8);
    }
  }
}

void UVStretchNV12(const VegEngine* engine, VSVL_OFFSCREEN* img, const VegMask* mask) {
  Stretch(engine, img, mask, Chroma::kNv12);
}
void UVStretchNV21(const VegEngine* engine, VSVL_OFFSCREEN* img, const VegMask* mask) {
  Stretch(engine, img, mask, Chroma::kNv21);
}
void UVStretchI420(const VegEngine* engine, VSVL_OFFSCREEN* img, const VegMask* mask) {
  Stretch(engine, img, mask, Chroma::kI420);
}

// Works from the coarsest level down and changes levels in place. flt_nl_init fills settings for
// levels 0 to 3 only, so L must not exceed 4, and scratch must hold the largest level filtered at
// that level's pitch.
void flt_nl_process(const NlFilterState* st, VSVL_OFFSCREEN* levels, int32_t L, VSVL_OFFSCREEN* scratch, void*,
                    VSVL_OFFSCREEN* dst, const VegMask* noise) {
  if (!st || !levels || !noise || L < 1 || !scratch || !dst) return;
  const int32_t d = st->lDetailLevel;
  for (int32_t i = L - 1; i >= 0; --i) {
    scratch->i32Width = levels[i].i32Width, scratch->i32Height = levels[i].i32Height;
    scratch->pi32Pitch[0] = levels[i].pi32Pitch[0];
    // Levels at or below the detail level are never filtered: with L <= 2 nothing is.
    if (i <= d) break;
    // The noise map's scale is relative to level 0, so it halves with each level: a map of scale 8
    // is read at scale 2 on level 2.
    fltImgNL(&levels[i], scratch, st->lBlockSize[i], st->lPatchSize[i], st->lSearchSize[i], noise->lScale >> i,
             noise, st->lFilterConst[i], st->pWeightTable);
    // With detail level 1 and L = 4, level 3 is combined into level 2, then level 2 is filtered
    // and goes straight to level 0.
    if (i - 1 <= d) {
      SynthesisSkipFirstLayer(nullptr, scratch, &levels[0]);
      break;
    }
    Synthesis(nullptr, scratch, &levels[i - 1]);
  }
  const int32_t b = st->lOutBorder;
  // The copy starts b rows down and b columns in, and drops the border on both sides.
  cpyResultBack(dst->ppu8Plane[0], levels[0].ppu8Plane[0], dst->pi32Pitch[0], levels[0].pi32Pitch[0],
                levels[0].i32Width - 2 * b, levels[0].i32Height - 2 * b, b * levels[0].pi32Pitch[0] + b, 0,
                dst->u32PixelFormat);
}

}  // extern "C"
