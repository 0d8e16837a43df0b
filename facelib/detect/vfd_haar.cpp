// Evaluation of one window with a prepared dense cascade, and the integer
// square roots shared with the sparse cascades.
#include <stddef.h>
#include <string.h>

#include "vfd_cascade.h"

namespace {

// The whole table is built at compile time. The largest entry still fits a byte: for i = 255 the
// loop compares against 65280, and 255 * 255 = 65025 passes while 256 * 256 does not.
struct SqrtTable {
  uint8_t v[256];
  constexpr SqrtTable() : v() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t r = 0;
      while ((r + 1) * (r + 1) <= 256 * i) r++;
      v[i] = (uint8_t)r;  // floor(16 * sqrt(i))
    }
  }
};
constexpr SqrtTable kSqrt;

// Rectangle sums over a 32-bit integral, wrapping: R+ has its top-left corner
// at q, R- its bottom-right corner.
inline uint32_t Rp(const int32_t* q, int32_t a, int32_t b) {
  // The two extents are plain element offsets and are interchangeable. Unsigned arithmetic keeps
  // the result right modulo 2^32 even after the integral itself has wrapped.
  return (uint32_t)q[0] - (uint32_t)q[a] - (uint32_t)q[b] + (uint32_t)q[a + b];
}
inline uint32_t Rm(const int32_t* q, int32_t a, int32_t b) {
  return (uint32_t)q[0] - (uint32_t)q[-a] - (uint32_t)q[-b] + (uint32_t)q[-a - b];
}

// Computes one feature for rotation R. g[0] is the anchor offset from base, g[1] and g[2] the two
// extents, all in integral elements. The weights cancel on uniform areas, so only contrast
// remains. Every result is formed modulo 2^32 and becomes signed in StageSum.
template <int R>
uint32_t FeatureValue(int kind, const int32_t* g, const int32_t* base) {
  const int32_t* p = base + g[0];
  const int32_t e1 = g[1], E = g[2];
  switch (kind) {
    case 1:
      if (R == 0) return Rp(p, e1, E) - Rp(p + e1, e1, E);
      if (R == 1) return Rm(p, e1, E) - Rm(p - E, e1, E);
      if (R == 2) return Rp(p, e1, E) - Rp(p + E, e1, E);
      return Rm(p, e1, E) - Rm(p - e1, e1, E);
    case 2:
      if (R == 0) return Rp(p, e1, E) - Rp(p + E, e1, E);
      if (R == 1) return Rp(p, e1, E) - Rp(p + e1, e1, E);
      if (R == 2) return Rm(p, e1, E) - Rm(p - e1, e1, E);
      return Rm(p, e1, E) - Rm(p - E, e1, E);
    case 3:
      // Three times the middle third minus the whole strip equals twice the middle minus both
      // outer thirds. With thirds of 10, 20 and 10 this gives 3 * 20 - 40 = 20, using two
      // rectangle reads instead of three.
      if (R == 0) return 3 * Rp(p + e1, e1, E) - Rp(p, 3 * e1, E);
      if (R == 3) return 3 * Rm(p - e1, e1, E) - Rm(p, 3 * e1, E);
      return 3 * Rp(p + E, e1, E) - Rp(p, e1, 3 * E);
    case 4:
      if (R == 0) return 3 * Rp(p + E, e1, E) - Rp(p, e1, 3 * E);
      if (R == 3) return 3 * Rm(p - E, e1, E) - Rm(p, e1, 3 * E);
      return 3 * Rp(p + e1, e1, E) - Rp(p, 3 * e1, E);
    case 5:
      if (R == 0)
        return Rp(p, e1, E) + Rp(p + e1 + E, e1, E) - Rp(p + e1, e1, E) - Rp(p + E, e1, E);
      if (R == 3)
        return Rm(p - e1 - E, e1, E) + Rm(p, e1, E) - Rm(p - E, e1, E) - Rm(p - e1, e1, E);
      // Here the anchor lies on the far side of the 2 x 2 block along e1, so the cells are reached
      // by stepping back by e1 and 2 * e1. Rotation 0 steps forward only, and rotation 3 works
      // back from the bottom-right corner.
      return Rp(p - e1, e1, E) + Rp(p - 2 * e1 + E, e1, E) - Rp(p - 2 * e1, e1, E) -
             Rp(p - e1 + E, e1, E);
    case 6: {
      const int32_t* p2 = base + g[3];
      if (R == 3) return Rm(p2, e1, E) - Rm(p, e1, E);
      return Rp(p2, e1, E) - Rp(p, e1, E);
    }
    // The second rectangle has its own extents in g[4] and g[5], which is why this kind takes six
    // geometry words.
    case 7: {
      const int32_t* p2 = base + g[3];
      if (R == 3) return Rm(p2, g[4], g[5]) - Rm(p, e1, E);
      return Rp(p2, g[4], g[5]) - Rp(p, e1, E);
    }
    case 8:
    case 10: {
      const int32_t* pB = base + g[3];
      if (R == 0) return 3 * Rp(pB, e1, E) - Rp(p, 3 * e1, E);
      if (R == 3) return 3 * Rm(pB, e1, E) - Rm(p, 3 * e1, E);
      return 3 * Rp(pB, e1, E) - Rp(p, e1, 3 * E);
    }
    case 9: {
      const int32_t* pB = base + g[3];
      if (R == 0) return 3 * Rp(pB, e1, E) - Rp(p, e1, 3 * E);
      if (R == 3) return 3 * Rm(pB, e1, E) - Rm(p, e1, 3 * E);
      return 3 * Rp(pB, e1, E) - Rp(p, 3 * e1, E);
    }
    default: {
      const int32_t* pB = base + g[3];
      if (R == 0) return 4 * Rp(pB, e1, E) - Rp(p, e1, 4 * E);
      if (R == 3) return 4 * Rm(pB, e1, E) - Rm(p, e1, 4 * E);
      return 4 * Rp(pB, e1, E) - Rp(p, 4 * e1, E);
    }
  }
}

// Must agree with the highest g index that FeatureValue reads for the kind: g[2], g[5] or g[3]. A
// mismatch would shift the geometry of all later features in the stage.
inline int WordsOfKind(int kind) { return kind <= 5 ? 3 : kind == 7 ? 6 : 4; }

template <int R>
int32_t StageSum(const VfLUTHaarStage* st, const int32_t* g, int32_t n, const int32_t* base) {
  // Features are stored kind after kind. idx counts across all kinds to pick the binning entry,
  // while g moves on by the word count of the current kind, so geometry, binning and tables have
  // to be laid out in this same order.
  int32_t sum = 0;
  int32_t idx = 0;
  const int16_t* ta = st->blockA;
  const int16_t* tb = st->blockB;
  for (int k = 1; k <= VF_HAAR_KINDS; k++) {
    const int words = WordsOfKind(k);
    const bool in_a = k == 1 || k == 5;
    for (int32_t m = 0; m < st->kinds[k - 1]; m++, idx++, g += words) {
      int32_t f = (int32_t)FeatureValue<R>(k, g, base);
      const VfLUTHaarBinning& b = st->binning[idx];
      int32_t bin = vfBinOf(b.bias, b.gain, n, f);
      const int16_t* table;
      if (in_a) {
        // Block A holds kind 1 tables, then kind 5 tables.
        int32_t ai = k == 1 ? m : st->kinds[0] + m;
        // With kinds[0] = 3, the third kind 5 feature (m = 2) uses table 5 of block A. Block B
        // needs no such index because its tables are consumed strictly in sequence through tb.
        table = ta + (size_t)ai * VF_BINS;
      } else {
        table = tb;
        tb += VF_BINS;
      }
      // The bin indexes the table unchecked, so it has to lie below VF_BINS. memcpy reads the
      // entry without relying on two-byte alignment.
      int16_t e;
      memcpy(&e, table + bin, sizeof e);
      sum += e;
    }
  }
  return sum;
}

}  // namespace

extern "C" {

const uint8_t vfSquareRootTable[256] = {
#define VF_R(i) kSqrt.v[i]
#define VF_R4(i) VF_R(i), VF_R((i) + 1), VF_R((i) + 2), VF_R((i) + 3)
#define VF_R16(i) VF_R4(i), VF_R4((i) + 4), VF_R4((i) + 8), VF_R4((i) + 12)
#define VF_R64(i) VF_R16(i), VF_R16((i) + 16), VF_R16((i) + 32), VF_R16((i) + 48)
    VF_R64(0), VF_R64(64), VF_R64(128), VF_R64(192)
#undef VF_R64
#undef VF_R16
#undef VF_R4
#undef VF_R
};

// Fast approximation for v >= 256, exact floor below that, and -1 for negative input. For 1000000,
// m becomes 18, the table index is v >> 12 = 244, the entry is 249, and the shift by 2 gives 996
// where the true root is 1000.
int32_t fpvf_vfIsqrt32(int32_t v) {
  if (v < 0) return -1;
  if (v < 256) return vfSquareRootTable[v] >> 4;
  // m ends as the even number with 2^m <= v < 2^(m + 2), which puts the table index in 64..255 and
  // keeps the most precision. The bound of 30 also prevents a shift by 32.
  int m = 8;
  while (m < 30 && ((uint32_t)v >> (m + 2)) != 0) m += 2;
  int32_t t = vfSquareRootTable[(uint32_t)v >> (m - 6)];
  // The index drops m - 6 bits, which divides the root by 2^(m / 2 - 3), and the table adds a
  // factor of 16, so the correction is 2^(m / 2 - 7).
  int sh = m / 2 - 7;
  return sh >= 0 ? t << sh : t >> -sh;
}

// Exact floor, found one root bit per pair of input bits. For v = 10 the last two steps take rem 2
// against trial 1, then rem 6 against trial 5, giving root 3 with remainder 1.
uint32_t fpvf_vfIsqrt64(uint64_t v) {
  uint64_t rem = 0, root = 0;
  for (int i = 0; i < 32; i++) {
    rem = (rem << 2) | (v >> 62);
    v <<= 2;
    // Has to use root before it is doubled: this is the amount by which the square grows if the
    // next root bit is set.
    uint64_t trial = (root << 2) + 1;
    root <<= 1;
    if (rem >= trial) {
      rem -= trial;
      root |= 1;
    }
  }
  return (uint32_t)root;
}

// This and the next three functions expose StageSum for rotations 1 to 4, as numbered by
// vfRunLUTHaarClassifierCascade.
int32_t vfComputeStageSum(const VfLUTHaarStage* st, const int32_t* g, int32_t n,
                          const int32_t* base) {
  return StageSum<0>(st, g, n, base);
}
int32_t vfComputeStageSum2(const VfLUTHaarStage* st, const int32_t* g, int32_t n,
                           const int32_t* base) {
  return StageSum<1>(st, g, n, base);
}
int32_t vfComputeStageSum3(const VfLUTHaarStage* st, const int32_t* g, int32_t n,
                           const int32_t* base) {
  return StageSum<2>(st, g, n, base);
}
int32_t vfComputeStageSum4(const VfLUTHaarStage* st, const int32_t* g, int32_t n,
                           const int32_t* base) {
  return StageSum<3>(st, g, n, base);
}

// A scale of zero or less leaves the earlier corners in place.
void vfSetImagesForHaarClassifierCascade(VfLUTHaarCascade* c, double s) {
  if (s <= 0) return;
  vfSetInnerWindowCorners(c->corners, &c->sqsum, &c->sum, 4, &c->shortsum, c->width, c->height, s);
}

void vfSetInnerWindowCorners(uint8_t* corners[12], const VfMat* sqsum, const VfMat* sum,
                             int32_t sum_bytes, const VfMat* shortsum, int32_t width,
                             int32_t height, double s) {
  // The window is inset by one scaled pixel on each side. For width 24 and s = 1.25, b is 1 and x1
  // is 28 + 1 = 29.
  const int32_t b = (int32_t)(s + 0.5);
  const int32_t x1 = (int32_t)((double)(width - 2) * s + 0.5) + b;
  const int32_t y1 = (int32_t)((double)(height - 2) * s + 0.5) + b;
  auto set = [&](uint8_t** out, const VfMat* m, int32_t es) {
    // Corner order is top-left, top-right, bottom-left, bottom-right, and the readers depend on
    // it.
    out[0] = m->data + (ptrdiff_t)b * m->step + es * b;
    out[1] = m->data + (ptrdiff_t)b * m->step + es * x1;
    out[2] = m->data + (ptrdiff_t)y1 * m->step + es * b;
    out[3] = m->data + (ptrdiff_t)y1 * m->step + es * x1;
  };
  set(corners, sqsum, (sqsum->type & 31) == 6 ? 8 : 4);
  set(corners + 4, sum, sum_bytes);
  set(corners + 8, shortsum, 2);
}

// Returns 1 if all stages pass, -i if stage i rejects, and 0 for a window without usable contrast,
// so a rejection by stage 0 also reads as 0. On rejection *confidence is left unwritten. rotation
// runs from 1 to 4 because rotation - 1 indexes the geometry.
int32_t vfRunLUTHaarClassifierCascade(VfLUTHaarCascade* c, int32_t x, int32_t y, int32_t rotation,
                                      int32_t j, int32_t* confidence) {
  // Offsets count elements with cols as the row pitch, so both integrals must be stored without
  // row padding.
  const int32_t o = y * c->sum.cols + x;
  const int32_t o2 = y * c->sqsum.cols + x;
  const int32_t* const* sc = (const int32_t* const*)(c->corners + 4);
  const int32_t s = (int32_t)((uint32_t)sc[0][o] - (uint32_t)sc[1][o] - (uint32_t)sc[2][o] +
                              (uint32_t)sc[3][o]);
  const bool wide = (c->sqsum.type & 31) == 6;
  const uint64_t q = vfWindowSquaredSum(c->corners, o2, wide);
  // Area times the sum of squares minus the squared sum is the variance scaled by the squared
  // area, which avoids a division.
  const int64_t V =
      (int64_t)((uint64_t)(int64_t)c->inner_areas[j] * q) - (int64_t)s * (int64_t)s;
  const int32_t n = vfInverseDeviation(V);
  if (n == 0) {
    *confidence = 0;
    return 0;
  }
  const int32_t* base = (const int32_t*)c->sum.data + o;
  const int r = rotation - 1;
  int32_t total = 0;
  for (int32_t i = 0; i < c->count; i++) {
    const VfLUTHaarStage* st = &c->stages[i];
    const int32_t* g = st->geometry[r][j];
    int32_t sum;
    switch (r) {
      case 0: sum = StageSum<0>(st, g, n, base); break;
      case 1: sum = StageSum<1>(st, g, n, base); break;
      case 2: sum = StageSum<2>(st, g, n, base); break;
      default: sum = StageSum<3>(st, g, n, base); break;
    }
    const int32_t margin = sum - st->threshold;
    // The sum must exceed the threshold; equality rejects.
    if (margin < 1) return -i;
    // Margins are scaled down before averaging: 3000 and 5000 over two stages give 2 + 4 = 6,
    // hence a confidence of 3.
    total += margin >> 10;
  }
  *confidence = total / c->count;
  return 1;
}

static const ModuleVersion kFaceBaseVersion = {
    1, 0, 0, 2, "Velmora_FaceBase_1.0.0.2", "03/19/2015",
    "Copyright Velmora imaging team. All rights reserved."};

// The result points to static storage, so the caller must not free it.
const ModuleVersion* Velmora_Face_Base_GetVersion(void) { return &kFaceBaseVersion; }

}  // extern "C"
