// Tuned form of the sparse cascade on a batch of windows. Windows of one row
// that lie within 16 pixels of each other share every point offset, so one
// 16-byte load per point gives that point for 16 neighbouring positions; each
// stage is evaluated for all 16 lanes at once while any of the batch's windows
// is still alive. Lanes without a window of the batch are computed and dropped.
#include <stddef.h>
#include <string.h>

#include "rt31_neon.h"
#include "vfd_cascade.h"
#include "vfd_sparse_neon.h"

namespace vfd_neon {

namespace {

using rt31_neon::MulLo32;
using rt31_neon::WidenHigh;
using rt31_neon::WidenLow;
using rt31_neon::WidenHighS16;
using rt31_neon::WidenLowS16;

// Signed 16-bit lanes 0-3 as 32-bit lanes: one sign extension where the host has it.
inline int32x4_t SignExtendLow(int16x8_t v) {
#if !(defined(__ARM_NEON) || defined(__ARM_NEON__)) && defined(__SSE4_1__)
  return rt31_neon::Lanes<int32x4_t>(_mm_cvtepi16_epi32(rt31_neon::Sse(v)));
#else
  return WidenLowS16(v);
#endif
}

constexpr int32_t kLanes = 16;
// Fewer windows than kMinBatch within a row span are evaluated one by one, as
// are the last kScalarLanes windows alive of a batch.
constexpr int32_t kMinBatch = 4;
constexpr int32_t kScalarLanes = 2;
// Bit d of a lane mask, in lane d.
constexpr uint32_t kLaneBits[kLanes] = {1u << 0,  1u << 1,  1u << 2,  1u << 3,  1u << 4,  1u << 5,
                                        1u << 6,  1u << 7,  1u << 8,  1u << 9,  1u << 10, 1u << 11,
                                        1u << 12, 1u << 13, 1u << 14, 1u << 15};

// Tables are stored little-endian: on such a host one 16-bit load reads an entry.
inline int16_t TableEntry(const uint8_t* table, int32_t bin) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  int16_t v;
  memcpy(&v, table + 2 * bin, sizeof v);
  return v;
#else
  return (int16_t)(uint16_t)(table[2 * bin] | table[2 * bin + 1] << 8);
#endif
}

// Adds the values of `count` classifiers of M points a side, for the 16
// windows at base + 0 .. 15; advances the offset, record and table pointers.
// Only the halves in H (bit 0: lanes 0-7, bit 1: lanes 8-15) are widened and
// only the quarters set in `quads` (bit q: lanes 4q .. 4q + 3) are summed: the
// other lanes hold no live window, and their sums are never read.
template <int M, int H>
void KindSums(int32_t count, const uint32_t*& off, const VfSparseStep*& sp, const uint8_t*& table,
              const uint8_t* base, const uint32x4_t factor[4], uint32_t quads, int32x4_t sum[4]) {
  constexpr bool kLow = (H & 1) != 0, kHigh = (H & 2) != 0;
  for (int32_t c = 0; c < count; c++, sp++, table += 2 * VF_BINS, off += 2 * M) {
    uint16x8_t pl = vdupq_n_u16(0), ph = vdupq_n_u16(0), nl = vdupq_n_u16(0), nh = vdupq_n_u16(0);
#pragma GCC unroll 4
    for (int pt = 0; pt < M; pt++) {
      const uint8x16_t p = vld1q_u8(base + off[pt]), n = vld1q_u8(base + off[M + pt]);
      if (kLow) {
        pl = vaddq_u16(pl, WidenLow(p));
        nl = vaddq_u16(nl, WidenLow(n));
      }
      if (kHigh) {
        ph = vaddq_u16(ph, WidenHigh(p));
        nh = vaddq_u16(nh, WidenHigh(n));
      }
    }
    // Point differences stay within +-4 * 255.
    int32x4_t f[4] = {vdupq_n_s32(0), vdupq_n_s32(0), vdupq_n_s32(0), vdupq_n_s32(0)};
    if (kLow) {
      const int16x8_t fl = vreinterpretq_s16_u16(vsubq_u16(pl, nl));
      f[0] = SignExtendLow(fl);
      f[1] = WidenHighS16(fl);
    }
    if (kHigh) {
      const int16x8_t fh = vreinterpretq_s16_u16(vsubq_u16(ph, nh));
      f[2] = SignExtendLow(fh);
      f[3] = WidenHighS16(fh);
    }
    const uint32x4_t bias = vdupq_n_u32((uint32_t)sp->bias);
    if (!sp->lookup) {
      const int32x4_t edge = vdupq_n_s32(sp->threshold);
      const int32x4_t delta = vdupq_n_s32(sp->delta);
#pragma GCC unroll 4
      for (int q = 0; q < 4; q++) {
        if (!((q < 2 ? kLow : kHigh) && (quads >> q & 1u))) continue;
        const int32x4_t v =
            vreinterpretq_s32_u32(vaddq_u32(MulLo32(factor[q], vreinterpretq_u32_s32(f[q])), bias));
        sum[q] = vaddq_s32(sum[q], vandq_s32(vreinterpretq_s32_u32(vcgtq_s32(v, edge)), delta));
      }
      continue;
    }
    const uint32x4_t gain = vdupq_n_u32((uint32_t)sp->gain);
#pragma GCC unroll 4
    for (int q = 0; q < 4; q++) {
      if (!((q < 2 ? kLow : kHigh) && (quads >> q & 1u))) continue;
      // (b + n f) >> 14, then (g t + 2^20) >> 21, all wrapping as the portable form.
      const int32x4_t t = vshrq_n_s32(
          vreinterpretq_s32_u32(vaddq_u32(MulLo32(factor[q], vreinterpretq_u32_s32(f[q])), bias)), 14);
      const int32x4_t raw = vshrq_n_s32(
          vreinterpretq_s32_u32(
              vaddq_u32(MulLo32(gain, vreinterpretq_u32_s32(t)), vdupq_n_u32(0x100000u))),
          21);
      int32_t bins[4], vals[4];
      vst1q_s32(bins, vminq_s32(vmaxq_s32(raw, vdupq_n_s32(0)), vdupq_n_s32(VF_BINS - 1)));
      for (int l = 0; l < 4; l++) vals[l] = TableEntry(table, bins[l]);
      sum[q] = vaddq_s32(sum[q], vld1q_s32(vals));
    }
  }
}

template <int H>
void StageSumsOf(const VfSparseStage* st, const uint32_t* off, const uint8_t* base,
                 const uint32x4_t factor[4], uint32_t quads, int32x4_t sum[4]) {
  const VfSparseStep* sp = st->steps;
  const uint8_t* table = st->tables;
  for (int q = 0; q < 4; q++) sum[q] = vdupq_n_s32(st->step_base);
  KindSums<1, H>(st->kinds[0], off, sp, table, base, factor, quads, sum);
  KindSums<2, H>(st->kinds[1], off, sp, table, base, factor, quads, sum);
  KindSums<3, H>(st->kinds[2], off, sp, table, base, factor, quads, sum);
  KindSums<4, H>(st->kinds[3], off, sp, table, base, factor, quads, sum);
}

// Sum of one stage's classifier values of the live windows among the 16 at
// base + 0 .. 15 (bit d of `alive`: lane d); quarters with no live lane are not summed.
void StageSums(const VfSparseStage* st, const uint32_t* off, const uint8_t* base,
               const uint32x4_t factor[4], uint32_t alive, int32x4_t sum[4]) {
  uint32_t quads = 0;
  for (int q = 0; q < 4; q++)
    if (alive >> (4 * q) & 0xFu) quads |= 1u << q;
  if (!(quads & 0xCu))
    StageSumsOf<1>(st, off, base, factor, quads, sum);
  else if (!(quads & 0x3u))
    StageSumsOf<2>(st, off, base, factor, quads, sum);
  else
    StageSumsOf<3>(st, off, base, factor, quads, sum);
}

// Point `pt` of a classifier's offsets: 32-bit ones (set 1), or 16-bit ones two
// to a word, low half first (set 2).
template <bool kWide>
inline uint32_t PointAt(const uint32_t* off, int pt) {
  return kWide ? off[pt] : (off[pt >> 1] >> (16 * (pt & 1))) & 0xFFFFu;
}

// The same for one window at base.
template <int M, bool kWide>
int32_t KindSum1(int32_t count, const uint32_t*& off, const VfSparseStep*& sp,
                 const uint8_t*& table, const uint8_t* base, int32_t n) {
  int32_t sum = 0;
  for (int32_t c = 0; c < count; c++, sp++, table += 2 * VF_BINS, off += kWide ? 2 * M : M) {
    int32_t f = 0;
#pragma GCC unroll 4
    for (int pt = 0; pt < M; pt++) f += base[PointAt<kWide>(off, pt)] - base[PointAt<kWide>(off, M + pt)];
    if (!sp->lookup) {
      const int32_t v = (int32_t)((uint32_t)sp->bias + (uint32_t)n * (uint32_t)f);
      sum += sp->delta & -(int32_t)(v > sp->threshold);
    } else {
      sum += TableEntry(table, vfBinOf(sp->bias, sp->gain, n, f));
    }
  }
  return sum;
}

template <bool kWide>
int32_t StageSum1(const VfSparseStage* st, const uint32_t* off, const uint8_t* base, int32_t n) {
  const VfSparseStep* sp = st->steps;
  const uint8_t* table = st->tables;
  int32_t sum = st->step_base;
  sum += KindSum1<1, kWide>(st->kinds[0], off, sp, table, base, n);
  sum += KindSum1<2, kWide>(st->kinds[1], off, sp, table, base, n);
  sum += KindSum1<3, kWide>(st->kinds[2], off, sp, table, base, n);
  sum += KindSum1<4, kWide>(st->kinds[3], off, sp, table, base, n);
  return sum;
}

// Stages first .. count - 1 of one window, from set 1 (kWide) or set 2: the
// portable result and, in *total, the sum of the passed stages' margins >> 10.
template <bool kWide = true>
int32_t Stages1(const VfSparseCascade* c, const uint8_t* base, int32_t n, int r, int32_t first,
                int32_t* total) {
  for (int32_t i = first; i < c->count; i++) {
    const VfSparseStage* st = &c->stages[i];
    if (!vfSparseStageCanPass(st)) return -i;
    const int32_t margin =
        StageSum1<kWide>(st, kWide ? st->off1[r] : st->off2[r], base, n) - st->threshold;
    if (margin < 1) return -i;
    *total += margin >> 10;
  }
  return 1;
}

}  // namespace

int32_t SparseStages16(const VfSparseCascade* c, const uint8_t* base, int32_t n, int32_t r,
                       int32_t* total) {
  *total = 0;
  return Stages1<false>(c, base, n, r, 0, total);
}

int32_t SparseStages32(const VfSparseCascade* c, const uint8_t* base, int32_t n, int32_t r,
                       int32_t first, int32_t* total) {
  *total = 0;
  return Stages1(c, base, n, r, first, total);
}

namespace {

// A window's confidence: its total over the stages evaluated (most windows,
// rejected at their first stage, have none).
inline int32_t Confidence(int32_t total, int32_t stages) {
  return stages > 0 && total != 0 ? total / stages : 0;
}

inline int32_t PopCount(uint32_t v) {
  int32_t n = 0;
  for (; v; v &= v - 1) n++;
  return n;
}

}  // namespace

void SparseBatch32Shift(VfSparseCascade* c, const VfWindowRecord* w, int32_t n, int32_t rotation,
                        int32_t first, int32_t* results, int32_t* confidences) {
  const VfImage* l0 = c->level1[0];
  const int32_t stages = c->count - first;
  auto single = [&](int32_t i) {
    const VfImage* l = c->level1[0];
    const int32_t p = w[i].position;
    int32_t total = 0;
    results[i] = Stages1(c, l->imageData + (p & 1023) + (ptrdiff_t)(p >> 10) * l->widthStep,
                         w[i].factor, rotation - 1, first, &total);
    if (confidences) confidences[i] = Confidence(total, stages);
  };
  // Lanes x0 .. x0 + 15 read up to x0 + 15 + width - 1, which stays inside the
  // rows of every level image.
  int32_t limit = l0->width;
  for (int k = 1; k < 4; k++)
    if (c->level1[k] && c->level1[k]->width < limit) limit = c->level1[k]->width;
  const int32_t x_max = limit - c->width - (kLanes - 1);
  int32_t i = 0;
  while (i < n) {
    const int32_t y = w[i].position >> 10, x = w[i].position & 1023;
    const int32_t x0 = x < x_max ? x : x_max;
    int32_t j = i;
    uint32_t used = 0;
    int32_t factors[kLanes] = {0};
    if (x0 >= 0) {
      for (; j < n && (w[j].position >> 10) == y; j++) {
        const int32_t d = (w[j].position & 1023) - x0;
        if (d < 0 || d >= kLanes || (used >> d & 1u)) break;
        used |= 1u << d;
        factors[d] = w[j].factor;
      }
    }
    if (j - i < kMinBatch) {
      single(i++);
      continue;
    }
    const uint8_t* base = l0->imageData + x0 + (ptrdiff_t)y * l0->widthStep;
    uint32x4_t factor[4];
    for (int q = 0; q < 4; q++) factor[q] = vreinterpretq_u32_s32(vld1q_s32(factors + 4 * q));
    int32_t total[kLanes], res[kLanes];
    int32x4_t totals[4];
    for (int q = 0; q < 4; q++) totals[q] = vdupq_n_s32(0);
    uint32_t alive = used;
    bool one_by_one = false;
    int32_t s = first;
    for (; s < c->count && alive; s++) {
      if (PopCount(alive) <= kScalarLanes) {
        one_by_one = true;
        for (int q = 0; q < 4; q++) vst1q_s32(total + 4 * q, totals[q]);
        for (int32_t d = 0; d < kLanes; d++)
          if (alive >> d & 1u) res[d] = Stages1(c, base + d, factors[d], rotation - 1, s, &total[d]);
        alive = 0;
        break;
      }
      const VfSparseStage* st = &c->stages[s];
      if (!vfSparseStageCanPass(st)) {
        for (int32_t d = 0; d < kLanes; d++)
          if (alive >> d & 1u) res[d] = -s;
        alive = 0;
        break;
      }
      int32x4_t sum[4];
      StageSums(st, st->off1[rotation - 1], base, factor, alive, sum);
      // Margins of all 16 lanes at once: the lanes above the threshold add
      // margin >> 10 to their totals while alive; the others are rejected here.
      const int32x4_t threshold = vdupq_n_s32(st->threshold);
      uint32x4_t passing = vdupq_n_u32(0);
#pragma GCC unroll 4
      for (int q = 0; q < 4; q++) {
        const int32x4_t margin = vsubq_s32(sum[q], threshold);
        const uint32x4_t pass = vcgtq_s32(margin, vdupq_n_s32(0));
        const uint32x4_t bits = vld1q_u32(kLaneBits + 4 * q);
        const uint32x4_t live = vtstq_u32(vdupq_n_u32(alive), bits);
        totals[q] = vaddq_s32(totals[q], vandq_s32(vshrq_n_s32(margin, 10),
                                                   vreinterpretq_s32_u32(vandq_u32(pass, live))));
        passing = vorrq_u32(passing, vandq_u32(pass, bits));
      }
      const uint32x2_t halves = vorr_u32(vget_low_u32(passing), vget_high_u32(passing));
      const uint32_t passed = vget_lane_u32(halves, 0) | vget_lane_u32(halves, 1);
      for (uint32_t rejected = alive & ~passed; rejected; rejected &= rejected - 1)
        res[__builtin_ctz(rejected)] = -s;
      alive &= passed;
    }
    if (!one_by_one)
      for (int q = 0; q < 4; q++) vst1q_s32(total + 4 * q, totals[q]);
    for (int32_t d = 0; d < kLanes; d++)
      if (alive >> d & 1u) res[d] = 1;
    for (int32_t k = i; k < j; k++) {
      const int32_t d = (w[k].position & 1023) - x0;
      results[k] = res[d];
      if (confidences) confidences[k] = Confidence(total[d], stages);
    }
    i = j;
  }
}

}  // namespace vfd_neon
