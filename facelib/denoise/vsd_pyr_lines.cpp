// Fast forms of the pyramid kernels: the first and last rows and columns of an
// area (and areas whose pointers are not 4-byte aligned) go to the portable
// ranges; the inside runs two fine rows at a time without edge tests.
#include <string.h>

#include "rt31_kernel_mode.h"
#include "rt31_pyr_neon.h"
#include "vsd_pyramid.h"
#include "vsd_pyramid_internal.h"

namespace vsdpyr {

namespace {

// Tests only the address given. The pitch is not looked at, so later rows may be aligned
// differently from the first.
bool Aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3u) == 0; }

// Expects v >= 0 and m > 0, because the division truncates. RoundUp(5, 4) is (5 + 3) / 4 * 4 = 8,
// and a multiple of m stays as it is.
int32_t RoundUp(int32_t v, int32_t m) { return (v + m - 1) / m * m; }

// Columns [xs, xe) of an area that the fast inside covers: xs the first multiple
// of `group` from x0, xe the last whole group whose odd columns still have a
// coarse sample to their right.
void InsideColumns(int32_t x0, int32_t x1, int32_t cw, int32_t group, int32_t* xs, int32_t* xe) {
  *xs = RoundUp(x0 < 0 ? 0 : x0, group);
  // Without this cap the left strip [x0, xs) would run past the area: x0 = 5, x1 = 7 and group 8
  // give xs = 8, cut back to 7, which leaves the inside empty.
  if (*xs > x1) *xs = x1;
  // The inside loops read coarse sample k + 1 without a test, so they must stop before fine column
  // 2 * (cw - 1). With x0 = 3, x1 = 40, cw = 20 and group 8, xs is 8, limit is 38 and xe is 8 + 30
  // / 8 * 8 = 32.
  const int32_t limit = x1 < 2 * (cw - 1) ? x1 : 2 * (cw - 1);
  *xe = limit > *xs ? *xs + (limit - *xs) / group * group : *xs;
}

// One fine row pair of the rounding expansion over [xs, xe), xs even.
void ExpandPair(const PredictArea& a, int32_t xs, int32_t xe, int32_t y) {
  // y must be even and coarse row (y >> 1) + 1 must exist, which the loop in ExpandFast ensures.
  // f0 then lies on a coarse row and f1 halfway to the next one.
  uint8_t* f0 = FineAt(a, xs, y);
  uint8_t* f1 = f0 + a.fine_pitch;
  const uint8_t* c0 = CoarseAt(a, xs >> 1, y >> 1);
  const uint8_t* c1 = c0 + a.coarse_pitch;
  int32_t k = 0;
  if (!rt31::KernelsPortable()) k = rt31_pyr_neon::ExpandRoundPair(f0, f1, c0, c1, (xe - xs) / 2);
  // Resumes at the coarse position where the vector routine stopped, or at 0 in portable mode.
  for (; k < (xe - xs) / 2; ++k) {
    // p = 10, q = 13, r = 20, s = 30 give 10 and 12 in the upper row, 15 and 18 in the lower. The
    // last is (73 + 2) >> 2, one rounding over all four samples, as Expand does it for the border
    // strips.
    const int32_t p = c0[k], q = c0[k + 1], r = c1[k], s = c1[k + 1];
    f0[2 * k] = static_cast<uint8_t>(p);
    f0[2 * k + 1] = static_cast<uint8_t>((p + q + 1) >> 1);
    f1[2 * k] = static_cast<uint8_t>((p + r + 1) >> 1);
    f1[2 * k + 1] = static_cast<uint8_t>((p + q + r + s + 2) >> 2);
  }
}

// Prediction of the four fine samples of coarse position k in a row pair.
struct Pred4 {
  // The first digit is the fine row of the pair, the second the fine column.
  int32_t p00, p01, p10, p11;
};

// The diagonal sample averages two truncated vertical averages, in the same order as Predict in
// the range kernels. a = 1, b = 0, c = 2, d = 1 give (1 + 0) >> 1 = 0, while a single sum 4 >> 2
// would give 1. Any difference would show as a seam between inside and border strips.
inline Pred4 Predict4(const uint8_t* c0, const uint8_t* c1, int32_t k) {
  const int32_t a = c0[k], b = c0[k + 1], c = c1[k], d = c1[k + 1];
  const int32_t left = (a + c) >> 1;
  return {a, (a + b) >> 1, left, (left + ((b + d) >> 1)) >> 1};
}

// Stores a signed difference in the byte of the fine sample: 10 - 13 = -3 is kept as 253.
// Differences beyond -128..127 saturate, so 200 - 50 is held as 127.
inline uint8_t Band(int32_t fine, int32_t p) {
  return static_cast<uint8_t>(static_cast<int8_t>(Clamp(fine - p, -128, 127)));
}

// Inverse of Band for the same prediction: 253 is read as -3, and -3 + 13 gives 10 again. The
// round trip is exact as long as Band did not saturate.
inline uint8_t Rebuild(uint8_t band, int32_t p) {
  return static_cast<uint8_t>(Clamp(static_cast<int8_t>(band) + p, 0, 255));
}

// Transforms 2 * coarse_count fine columns of two rows in place and reads coarse_count + 1 samples
// from each of two coarse rows. Coarse samples are only read, so the order of the positions does
// not matter.
template <bool kAnalysis>
void PairLine(uint8_t* fine, int32_t fine_pitch, int32_t coarse_count, const uint8_t* coarse,
              int32_t coarse_pitch) {
  uint8_t* f0 = fine;
  uint8_t* f1 = fine + fine_pitch;
  const uint8_t* c0 = coarse;
  const uint8_t* c1 = coarse + coarse_pitch;
  int32_t k = 0;
  if (!rt31::KernelsPortable())
    k = rt31_pyr_neon::PairLine(kAnalysis, fine, fine_pitch, coarse_count, coarse, coarse_pitch);
  for (; k < coarse_count; ++k) {
    const Pred4 p = Predict4(c0, c1, k);
    if (kAnalysis) {
      f0[2 * k] = Band(f0[2 * k], p.p00);
      f0[2 * k + 1] = Band(f0[2 * k + 1], p.p01);
      f1[2 * k] = Band(f1[2 * k], p.p10);
      f1[2 * k + 1] = Band(f1[2 * k + 1], p.p11);
    } else {
      f0[2 * k] = Rebuild(f0[2 * k], p.p00);
      f0[2 * k + 1] = Rebuild(f0[2 * k + 1], p.p01);
      f1[2 * k] = Rebuild(f1[2 * k], p.p10);
      f1[2 * k + 1] = Rebuild(f1[2 * k + 1], p.p11);
    }
  }
}

// Splits an area into an odd first row, row pairs with a fast middle, and leftover rows. The
// strips never overlap: each fine sample is overwritten in place, and a second pass would subtract
// or add the prediction twice.
template <bool kAnalysis>
void BandFast(const PredictArea& a, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  auto range = [&](int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
    // Empty strips end here, so the calls below need no tests of their own.
    if (xa >= xb || ya >= yb) return;
    if (kAnalysis) {
      AnalysisRange(a, xa, xb, ya, yb);
    } else {
      SynthesisRange(a, xa, xb, ya, yb);
    }
  };
  if (!Aligned(a.fine)) {
    range(x0, x1, y0, y1);
    return;
  }
  int32_t y = y0;
  // An odd row is the lower half of a pair that began above the area. Doing it alone makes the
  // pairs start on an even row.
  if (y & 1) {
    range(x0, x1, y, y + 1);
    ++y;
  }
  int32_t xs, xe;
  InsideColumns(x0, x1, a.cw, 4, &xs, &xe);
  // A pair needs the coarse row below it. With ch = 10 the last pair is rows 16 and 17.
  for (; y + 1 < y1 && (y >> 1) + 1 < a.ch; y += 2) {
    range(x0, xs, y, y + 2);
    if (xe > xs) {
      if (kAnalysis) {
        _PydAnalysisOneLine_neon(FineAt(a, xs, y), a.fine_pitch, xe - xs, CoarseAt(a, xs >> 1, y >> 1),
                                 a.coarse_pitch);
      } else {
        _PydSynthesisOneLine_neon(FineAt(a, xs, y), a.fine_pitch, xe - xs, CoarseAt(a, xs >> 1, y >> 1),
                                  a.coarse_pitch);
      }
    }
    range(xe, x1, y, y + 2);
  }
  // Takes a single last row and the rows without a coarse row below. A copy_row falls here too,
  // after the row it copies.
  range(x0, x1, y, y1);
}

}  // namespace

// Ranges are in coarse coordinates. The outer rows and columns may lack neighbours and need the
// edge weights of ReduceRange, while everything inside has the full [1 2 1] in both directions.
void ReduceFast(const ReduceArea& a, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  if (x0 >= x1 || y0 >= y1) return;
  if (!Aligned(a.fine) || !Aligned(a.coarse)) {
    ReduceRange(a, x0, x1, y0, y1);
    return;
  }
  ReduceRange(a, x0, x1, y0, y0 + 1);
  if (y1 - 1 > y0) ReduceRange(a, x0, x1, y1 - 1, y1);
  const int32_t inside = x1 - x0 - 2;
  // For x0 = 0 and x1 = 13 there are 11 inside columns, so 2 groups cover columns 1..8,
  // ReduceRange takes 9..11, and columns 0 and 12 are the borders.
  const int32_t groups = inside > 0 ? inside / 4 : 0;
  for (int32_t Y = y0 + 1; Y < y1 - 1; ++Y) {
    ReduceRange(a, x0, x0 + 1, Y, Y + 1);
    if (x1 - 1 > x0) ReduceRange(a, x1 - 1, x1, Y, Y + 1);
    const uint8_t* r1 = a.fine + static_cast<intptr_t>(2 * (Y - a.y0)) * a.fine_pitch;
    const uint8_t* r0 = r1 - a.fine_pitch;
    const uint8_t* r2 = r1 + a.fine_pitch;
    uint8_t* out = a.coarse + static_cast<intptr_t>(Y - a.y0) * a.coarse_pitch;
    int32_t g = 0;
    if (!rt31::KernelsPortable()) {
      const int32_t X = x0 + 1;
      // The vector routine counts output samples, the loop below counts groups of four.
      g = rt31_pyr_neon::ReduceRow(r0, r1, r2, 2 * (X - a.x0) - 1, out + X - a.x0, 4 * groups) / 4;
    }
    for (; g < groups; ++g) {
      const int32_t X = x0 + 1 + 4 * g;
      // Fine column just left of the first output's centre. Neighbouring outputs share a column,
      // so four of them need nine, not twelve.
      const int32_t base = 2 * (X - a.x0) - 1;
      // Vertical [1 2 1] sums of the nine fine columns under four outputs.
      uint32_t v[9];
      for (int32_t i = 0; i < 9; ++i)
        v[i] = static_cast<uint32_t>(r0[base + i]) + 2u * r1[base + i] + r2[base + i];
      for (int32_t k = 0; k < 4; ++k)
        out[X - a.x0 + k] = static_cast<uint8_t>((v[2 * k] + 2u * v[2 * k + 1] + v[2 * k + 2] + 8u) >> 4);
    }
    const int32_t done = x0 + 1 + 4 * groups;
    if (done < x1 - 1) ReduceRange(a, done, x1 - 1, Y, Y + 1);
  }
}

void ExpandFast(const PredictArea& a, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  if (x0 >= x1 || y0 >= y1) return;
  if (!Aligned(a.fine)) {
    ExpandRange(a, x0, x1, y0, y1);
    return;
  }
  int32_t y = y0;
  if (y & 1) {
    ExpandRange(a, x0, x1, y, y + 1);
    ++y;
  }
  int32_t xs, xe;
  // Groups of 8 fine columns here, where the band kernels use 4.
  InsideColumns(x0, x1, a.cw, 8, &xs, &xe);
  for (; y + 1 < y1 && (y >> 1) + 1 < a.ch; y += 2) {
    if (x0 < xs) ExpandRange(a, x0, xs, y, y + 2);
    if (xe > xs) ExpandPair(a, xs, xe, y);
    if (xe < x1) ExpandRange(a, xe, x1, y, y + 2);
  }
  if (y < y1) ExpandRange(a, x0, x1, y, y1);
}

void AnalysisFast(const PredictArea& a, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  if (x0 < x1 && y0 < y1) BandFast<true>(a, x0, x1, y0, y1);
}

void SynthesisFast(const PredictArea& a, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  if (x0 < x1 && y0 < y1) BandFast<false>(a, x0, x1, y0, y1);
}

}  // namespace vsdpyr

extern "C" {

// One group is 16 fine columns in two rows, or 8 coarse positions.
void _PydAnalysisOneLine_Arm_neon(uint8_t* fine, int32_t fine_pitch, int32_t groups,
                                  const uint8_t* coarse, int32_t coarse_pitch) {
  vsdpyr::PairLine<true>(fine, fine_pitch, 8 * groups, coarse, coarse_pitch);
}

void _PydSynthesisOneLine_Arm_neon(uint8_t* fine, int32_t fine_pitch, int32_t groups,
                                   const uint8_t* coarse, int32_t coarse_pitch) {
  vsdpyr::PairLine<false>(fine, fine_pitch, 8 * groups, coarse, coarse_pitch);
}

// A width of 44 gives 2 groups for 32 columns, then 6 coarse positions for the other 12. The width
// should be even, since an odd last column is left untouched.
void _PydAnalysisOneLine_neon(uint8_t* fine, int32_t fine_pitch, int32_t width,
                              const uint8_t* coarse, int32_t coarse_pitch) {
  const int32_t groups = width / 16;
  _PydAnalysisOneLine_Arm_neon(fine, fine_pitch, groups, coarse, coarse_pitch);
  vsdpyr::PairLine<true>(fine + 16 * groups, fine_pitch, (width - 16 * groups) / 2,
                         coarse + 8 * groups, coarse_pitch);
}

void _PydSynthesisOneLine_neon(uint8_t* fine, int32_t fine_pitch, int32_t width,
                               const uint8_t* coarse, int32_t coarse_pitch) {
  const int32_t groups = width / 16;
  _PydSynthesisOneLine_Arm_neon(fine, fine_pitch, groups, coarse, coarse_pitch);
  vsdpyr::PairLine<false>(fine + 16 * groups, fine_pitch, (width - 16 * groups) / 2,
                          coarse + 8 * groups, coarse_pitch);
}

// src and dst point at sample (0, 0) of their planes, and the ranges count coarse samples.
void vsdReduceBlock_U8_Arm(const uint8_t* src, int32_t src_pitch, int32_t src_width,
                           int32_t src_height, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                           uint8_t* dst, int32_t dst_pitch) {
  if (x0 >= x1 || y0 >= y1) return;
  vsdpyr::ReduceFast(vsdpyr::MakeReduceArea(src, src_pitch, src_width, src_height, x0, x1, y0, y1,
                                            dst, dst_pitch),
                     x0, x1, y0, y1);
}

// Here the ranges count fine samples, and dst is the plane's origin, so it is moved to (x0, y0)
// first.
void vsdExpandBlock_U8_Arm(uint8_t* dst, int32_t dst_pitch, int32_t x0, int32_t x1, int32_t y0,
                           int32_t y1, const uint8_t* src, int32_t src_pitch, int32_t src_width,
                           int32_t src_height) {
  if (x0 >= x1 || y0 >= y1) return;
  vsdpyr::ExpandFast(vsdpyr::MakePredictArea(dst + x0 + static_cast<intptr_t>(y0) * dst_pitch,
                                             dst_pitch, x0, x1, y0, y1, src, src_pitch, src_width,
                                             src_height),
                     x0, x1, y0, y1);
}

void vsdAnalysisBlock_U8_Arm(uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1, int32_t y0,
                             int32_t y1, const uint8_t* coarse, int32_t coarse_pitch,
                             int32_t coarse_width, int32_t coarse_height) {
  if (x0 >= x1 || y0 >= y1) return;
  vsdpyr::AnalysisFast(vsdpyr::MakePredictArea(fine + x0 + static_cast<intptr_t>(y0) * pitch, pitch,
                                               x0, x1, y0, y1, coarse, coarse_pitch, coarse_width,
                                               coarse_height),
                       x0, x1, y0, y1);
}

void vsdSynthesisBlock_U8_Arm(uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1, int32_t y0,
                              int32_t y1, const uint8_t* coarse, int32_t coarse_pitch,
                              int32_t coarse_width, int32_t coarse_height) {
  if (x0 >= x1 || y0 >= y1) return;
  vsdpyr::SynthesisFast(vsdpyr::MakePredictArea(fine + x0 + static_cast<intptr_t>(y0) * pitch, pitch,
                                                x0, x1, y0, y1, coarse, coarse_pitch, coarse_width,
                                                coarse_height),
                        x0, x1, y0, y1);
}

}  // extern "C"
