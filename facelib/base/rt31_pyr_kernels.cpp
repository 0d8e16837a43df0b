// Reduce, expand, analysis and synthesis kernels. The _C forms are the per-sample
// definitions; the _Arm forms hand the border strips of a rectangle to them and
// compute the interior rows with the fixed interior arithmetic.
#include "rt31_pyr_kernels.h"

#include <algorithm>
#include <cstring>

#include "rt31_kernel_mode.h"
#include "rt31_pyr_neon.h"

namespace {

// Meant for v >= 0: 5 rounds up to 8 for m = 4.
inline int32_t RoundUp(int32_t v, int32_t m) { return (v + m - 1) / m * m; }
// Negative values go through RoundUp with the sign turned, because integer division cuts toward
// zero: -1 becomes -2 for m = 2, not 0.
inline int32_t RoundDown(int32_t v, int32_t m) { return v >= 0 ? v / m * m : -RoundUp(-v, m); }
inline bool Aligned4(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3u) == 0; }

// Keeps a difference within a signed byte. A larger one is cut: 200 - 10 = 190 is stored as 127.
inline int32_t Sat8(int32_t v) { return v < -128 ? -128 : (v > 127 ? 127 : v); }
inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Taps of one direction of the reduction: up to three source indices and weights.
struct Taps {
  // Only the first n entries count; the third is a filler when n is 2. sum is the total of the
  // weights in use, and the caller divides by it.
  int32_t idx[3];
  int32_t w[3];
  int32_t n;
  int32_t sum;
};

inline Taps ReduceTaps(int32_t o, int32_t last, int32_t srcSize, int32_t end) {
  Taps t;
  if (o == 0) {
    // The first sample has no left neighbour and averages source samples 0 and 1. With a source of
    // size 1 both taps read sample 0. This case comes before the next one, so index 2 * o - 1
    // cannot become -1.
    t = {{0, std::min(1, srcSize - 1), 0}, {1, 1, 0}, 2, 2};
  } else if (o == last && srcSize < 2 * end) {
    t = {{2 * o - 1, 2 * o, 0}, {1, 1, 0}, 2, 2};
  } else {
    t = {{2 * o - 1, 2 * o, 2 * o + 1}, {1, 2, 1}, 3, 4};
  }
  return t;
}

// Needs all eight neighbours of (2x, 2y), so the caller keeps x and y off the first row and column
// and off a last one without a further neighbour. The result equals the per-sample form with
// weight total 16, so the border between strips and interior does not show.
inline uint8_t ReduceFull(const uint8_t* src, int32_t pitch, int32_t x, int32_t y) {
  const uint8_t* r0 = src + static_cast<intptr_t>(2 * y - 1) * pitch + 2 * x;
  const uint8_t* r1 = r0 + pitch;
  const uint8_t* r2 = r1 + pitch;
  const int32_t a = r0[-1] + 2 * r0[0] + r0[1];
  const int32_t b = r1[-1] + 2 * r1[0] + r1[1];
  const int32_t c = r2[-1] + 2 * r2[0] + r2[1];
  return static_cast<uint8_t>((a + 2 * b + c + 8) >> 4);
}

inline const uint8_t* Row(const uint8_t* p, int32_t pitch, int32_t r) {
  // Widening before the multiplication keeps a large row offset from overflowing 32 bits.
  return p + static_cast<intptr_t>(r) * pitch;
}
inline uint8_t* Row(uint8_t* p, int32_t pitch, int32_t r) {
  return p + static_cast<intptr_t>(r) * pitch;
}

// Rounding 2x expansion of one fine sample.
inline int32_t ExpandRound(const uint8_t* s, int32_t pitch, int32_t X, int32_t Y) {
  // The next column is read only for odd X and the next row only for odd Y, so callers must handle
  // an odd position after the last coarse sample themselves. X and Y must not be negative.
  const int32_t i = Y / 2, j = X / 2;
  const uint8_t* r0 = Row(s, pitch, i);
  if ((Y & 1) == 0) {
    return (X & 1) == 0 ? r0[j] : (r0[j] + r0[j + 1] + 1) >> 1;
  }
  const uint8_t* r1 = r0 + pitch;
  if ((X & 1) == 0) return (r0[j] + r1[j] + 1) >> 1;
  return (r0[j] + r0[j + 1] + r1[j] + r1[j + 1] + 2) >> 2;
}

// Truncating 2x expansion (vertical average first).
inline int32_t ExpandTrunc(const uint8_t* s, int32_t pitch, int32_t X, int32_t Y) {
  const int32_t i = Y / 2, j = X / 2;
  const uint8_t* r0 = Row(s, pitch, i);
  if ((Y & 1) == 0) {
    return (X & 1) == 0 ? r0[j] : (r0[j] + r0[j + 1]) >> 1;
  }
  const uint8_t* r1 = r0 + pitch;
  // Each step rounds down, so the result can fall below ExpandRound: rows (1, 2) and (2, 2) give 1
  // and 2, then 1, while the rounding form gives 9 >> 2 = 2. Analysis and synthesis must use this
  // same form, or the prediction would not cancel out.
  const int32_t v0 = (r0[j] + r1[j]) >> 1;
  if ((X & 1) == 0) return v0;
  return (v0 + ((r0[j + 1] + r1[j + 1]) >> 1)) >> 1;
}

// Analysis (subtract) or synthesis (add) of one rectangle, per sample. The last odd
// row and column have no coarse row below or column to the right: their prediction
// repeats the last coarse row or column (the prediction of the even row above or
// column to the left), so every band sample is a detail and synthesis gives back the
// sample analysis took. Where a block's valid part reaches that row or column (a
// pyramid without edge extension), copying the row above in both directions replaced
// the block's last row with the one above it (the coarser levels carried that up to
// 2^(levels - 1) rows into the block), and a column that kept its raw sample put an
// image value into the detail band, which an effect editing details then changed as
// if it were one (a bright or dark bar down the block's right edge).
template <bool kAnalysis>
void LaplaceRect(uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                 const uint8_t* coarse, int32_t coarsePitch, int32_t cw, int32_t ch) {
  // Column 2 * cw - 1 would need coarse column cw, which does not exist; the same holds for the
  // last row.
  const int32_t lastCol = 2 * cw - 1, lastRow = 2 * ch - 1;
  for (int32_t Y = y0; Y < y1; ++Y) {
    uint8_t* row = Row(fine, pitch, Y);
    const int32_t py = Y == lastRow ? Y - 1 : Y;
    for (int32_t X = x0; X < x1; ++X) {
      const int32_t e = ExpandTrunc(coarse, coarsePitch, X == lastCol ? X - 1 : X, py);
      if (kAnalysis) {
        // The detail replaces the sample in place as a signed byte, so -3 is stored as 253. A
        // second pass over the same sample would subtract the prediction again.
        row[X] = static_cast<uint8_t>(static_cast<int8_t>(Sat8(row[X] - e)));
      } else {
        // The stored byte must be read as signed before adding, so 253 counts as -3. Clamping is
        // needed because a changed detail can push the sum outside 0..255.
        row[X] = static_cast<uint8_t>(Clamp255(static_cast<int8_t>(row[X]) + e));
      }
    }
  }
}

// Border strips to the per-sample form, interior with the same arithmetic.
template <bool kAnalysis>
void LaplaceSplit(uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                  const uint8_t* coarse, int32_t coarsePitch, int32_t cw, int32_t ch) {
  // Both paths use the same arithmetic, so alignment affects the speed and not the result.
  if (!Aligned4(fine)) {
    LaplaceRect<kAnalysis>(fine, pitch, x0, x1, y0, y1, coarse, coarsePitch, cw, ch);
    return;
  }
  // The interior starts on an even row, as it is worked in pairs. Here and below, the min and max
  // keep y0 <= rStart <= rEnd <= y1, so a small rectangle gives empty strips and each sample is
  // handled exactly once, which in-place work requires.
  const int32_t rStart = std::min(RoundUp(y0, 2), y1);
  // If the rectangle reaches the last coarse row, the last pair stays out of the interior: y1 = 24
  // with ch = 12 ends it at 22, because row 23 has no coarse row below. With y1 = 22 the end stays
  // 22.
  const int32_t rEnd =
      std::max(RoundUp(y1, 2) == 2 * ch ? RoundDown(y1 - 1, 2) : RoundDown(y1, 2), rStart);
  const int32_t cStart = std::min(RoundUp(x0, 4), x1);
  // Works like the row end, in steps of 4: x1 = 64 with cw = 32 stops at 60 and leaves columns 60
  // to 63 to the right strip.
  const int32_t cEnd =
      std::max(RoundUp(x1, 2) == 2 * cw ? RoundDown(x1 - 1, 4) : RoundDown(x1, 4), cStart);
  LaplaceRect<kAnalysis>(fine, pitch, x0, x1, y0, rStart, coarse, coarsePitch, cw, ch);
  if (!rt31::KernelsPortable()) {
    // The interior by row pairs: its rows start even and its columns stop before
    // the last odd one, so every position has its coarse samples right and below.
    for (int32_t Y = rStart; Y < rEnd; Y += 2) {
      // PairLine reports how many column pairs it finished, hence the factor 2. The call after it
      // does the rest of both rows, so PairLine may stop early.
      const int32_t done = 2 * rt31_pyr_neon::PairLine(kAnalysis, Row(fine, pitch, Y) + cStart, pitch,
                                                       (cEnd - cStart) / 2, Row(coarse, coarsePitch, Y / 2) + cStart / 2,
                                                       coarsePitch);
      LaplaceRect<kAnalysis>(fine, pitch, cStart + done, cEnd, Y, Y + 2, coarse, coarsePitch, cw, ch);
    }
  } else {
    LaplaceRect<kAnalysis>(fine, pitch, cStart, cEnd, rStart, rEnd, coarse, coarsePitch, cw, ch);
  }
  LaplaceRect<kAnalysis>(fine, pitch, x0, cStart, rStart, rEnd, coarse, coarsePitch, cw, ch);
  LaplaceRect<kAnalysis>(fine, pitch, cEnd, x1, rStart, rEnd, coarse, coarsePitch, cw, ch);
  LaplaceRect<kAnalysis>(fine, pitch, x0, x1, rEnd, y1, coarse, coarsePitch, cw, ch);
}

// Image rectangle of a chained block's whole buffer, optionally cut to its image.
Rect BufferRect(const RT31ChainBlock* b, bool clip) {
  const RT31Block& k = b->blk.block;
  // x and y give the corner of the valid part, and the buffer starts one margin before it: a block
  // at (4, 2) with margins of 2 starts at (2, 0).
  Rect r = {b->x - b->blk.ext.left, b->y - b->blk.ext.top, 0, 0};
  // The right and bottom ends are taken before clipping moves the left and top: a buffer of 18
  // columns from -3 ends at 15, not 18.
  r.right = r.left + k.lWidth;
  r.bottom = r.top + k.lHeight;
  if (clip) {
    // Clipping can leave left >= right when the buffer lies outside its image, so callers have to
    // expect an empty rectangle.
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, b->lImageWidth);
    r.bottom = std::min(r.bottom, b->lImageHeight);
  }
  return r;
}

// Buffer address of image point (x, y) of a chained block (8-bit samples).
uint8_t* AtImage(const RT31ChainBlock* b, int32_t x, int32_t y) {
  // Does not check bounds: the point must lie inside the buffer. One sample is one byte, so the
  // column is added as it is.
  const int32_t bx = x - (b->x - b->blk.ext.left), by = y - (b->y - b->blk.ext.top);
  return static_cast<uint8_t*>(b->blk.block.pData) + static_cast<intptr_t>(by) * b->blk.block.lPitch + bx;
}

}  // namespace

extern "C" {

int32_t RT31ReduceBlock_U8_C(const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                             int32_t srcHeight, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                             uint8_t* dst, int32_t dstPitch) {
  for (int32_t y = y0; y < y1; ++y) {
    // The edge rules depend on the end of the range as well as on the source size, which is why y1
    // is passed along.
    const Taps ty = ReduceTaps(y, y1 - 1, srcHeight, y1);
    uint8_t* out = Row(dst, dstPitch, y);
    for (int32_t x = x0; x < x1; ++x) {
      const Taps tx = ReduceTaps(x, x1 - 1, srcWidth, x1);
      int32_t sum = 0;
      for (int32_t a = 0; a < ty.n; ++a) {
        const uint8_t* r = Row(src, srcPitch, ty.idx[a]);
        int32_t rs = 0;
        for (int32_t b = 0; b < tx.n; ++b) rs += tx.w[b] * r[tx.idx[b]];
        sum += ty.w[a] * rs;
      }
      // The divisor is 4 in a corner with two taps each way, 8 along an edge and 16 inside; adding
      // half of it rounds to nearest.
      const int32_t total = ty.sum * tx.sum;
      out[x] = static_cast<uint8_t>((sum + total / 2) / total);
    }
  }
  return 0;
}

int32_t RT31ReduceBlock_U8_Arm(const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                               int32_t srcHeight, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                               uint8_t* dst, int32_t dstPitch) {
  if (!Aligned4(src) || !Aligned4(dst)) {
    return RT31ReduceBlock_U8_C(src, srcPitch, srcWidth, srcHeight, x0, x1, y0, y1, dst, dstPitch);
  }
  // Row 0 has no source row above and goes to the top strip; any later start can be used directly.
  const int32_t rStart = std::min(y0 == 0 ? 1 : y0, y1);
  // A source of 23 rows with y1 = 12 has no row 23 for the last output row, as 23 < 24, so that
  // row goes to the bottom strip.
  const int32_t rEnd = std::max(srcHeight < 2 * y1 ? y1 - 1 : y1, rStart);
  // Column 0 lacks a left neighbour and the interior starts at a multiple of 4, so a rectangle
  // from column 0 gives its first four columns to the left strip.
  const int32_t cStart = std::min(x0 == 0 ? 4 : RoundUp(x0, 4), x1);
  const int32_t cEnd =
      std::max(srcWidth < 2 * x1 ? RoundDown(x1 - 1, 4) : RoundDown(x1, 4), cStart);
  RT31ReduceBlock_U8_C(src, srcPitch, srcWidth, srcHeight, x0, x1, y0, rStart, dst, dstPitch);
  RT31ReduceBlock_U8_C(src, srcPitch, srcWidth, srcHeight, x0, x1, rEnd, y1, dst, dstPitch);
  // The side strips run over the full height, so corners are computed twice. That is harmless here
  // because the source is only read; LaplaceSplit works in place and keeps its strips apart.
  RT31ReduceBlock_U8_C(src, srcPitch, srcWidth, srcHeight, x0, cStart, y0, y1, dst, dstPitch);
  RT31ReduceBlock_U8_C(src, srcPitch, srcWidth, srcHeight, cEnd, x1, y0, y1, dst, dstPitch);
  const bool tuned = !rt31::KernelsPortable();
  for (int32_t y = rStart; y < rEnd; ++y) {
    uint8_t* out = Row(dst, dstPitch, y);
    int32_t x = cStart;
    if (tuned && cEnd > cStart) {
      const uint8_t* r0 = Row(src, srcPitch, 2 * y - 1);
      // The source offset 2 * cStart - 1 is the left tap of the first output sample. The returned
      // count moves x on, and the loop below finishes the row.
      x += rt31_pyr_neon::ReduceRow(r0, r0 + srcPitch, r0 + 2 * srcPitch, 2 * cStart - 1, out + cStart,
                                    cEnd - cStart);
    }
    for (; x < cEnd; ++x) out[x] = ReduceFull(src, srcPitch, x, y);
  }
  return 0;
}

int32_t RT31ReduceBlock(MMemMgr, const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                        int32_t srcHeight, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                        uint8_t* dst, int32_t dstPitch, uint32_t format) {
  // Another format or an empty rectangle also returns 0, with dst left unwritten, so the return
  // value does not tell whether anything was done.
  if (format != 0x10 || x0 >= x1 || y0 >= y1) return 0;
  return RT31ReduceBlock_U8_Arm(src, srcPitch, srcWidth, srcHeight, x0, x1, y0, y1, dst, dstPitch);
}

int32_t RT31ExpandBlock_U8_C(uint8_t* dst, int32_t dstPitch, int32_t x0, int32_t x1, int32_t y0,
                             int32_t y1, const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                             int32_t srcHeight) {
  const int32_t lastCol = 2 * srcWidth - 1, lastRow = 2 * srcHeight - 1;
  for (int32_t Y = y0; Y < y1; ++Y) {
    uint8_t* row = Row(dst, dstPitch, Y);
    if (Y == lastRow) {
      // No source row below: repeat the row above.
      for (int32_t X = x0; X < x1; ++X) {
        // Copies from the destination, so the row above must already hold its final values when
        // the range starts at the last row. The last odd column is left untouched in every row.
        if (X != lastCol) row[X] = row[X - dstPitch];
      }
      continue;
    }
    for (int32_t X = x0; X < x1; ++X) {
      if (X == lastCol) continue;
      // Only a range that starts at an odd row and an odd column gets this form for its first
      // sample. It can differ by one: p = 1 and q = 1 give (0 + 1 + 0) >> 1 = 0, where ExpandRound
      // gives 1. Splitting a range differently can therefore change a sample.
      if (Y == y0 && X == x0 && (Y & 1) && (X & 1)) {
        const uint8_t* r0 = Row(src, srcPitch, Y / 2);
        const uint8_t* r1 = r0 + srcPitch;
        const int32_t j = X / 2;
        const int32_t p = r0[j] + r1[j], q = r0[j + 1] + r1[j + 1];
        row[X] = static_cast<uint8_t>(((p >> 1) + 1 + (q >> 1)) >> 1);
        continue;
      }
      row[X] = static_cast<uint8_t>(ExpandRound(src, srcPitch, X, Y));
    }
  }
  return 0;
}

int32_t RT31ExpandBlock_U8_Arm(uint8_t* dst, int32_t dstPitch, int32_t x0, int32_t x1, int32_t y0,
                               int32_t y1, const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                               int32_t srcHeight) {
  const int32_t rStart = std::min(RoundUp(y0, 2), y1);
  const int32_t rEnd = std::max(
      RoundUp(y1, 2) == 2 * srcHeight ? RoundDown(y1 - 1, 2) : RoundDown(y1, 2), rStart);
  // The strips round and the interior truncates, so unlike in LaplaceSplit these limits are part
  // of the result: moving them changes output values. Columns go in steps of 8, and x0 = 5 starts
  // the interior at 8.
  const int32_t cStart = std::min(RoundUp(x0, 8), x1);
  const int32_t cEnd = std::max(
      RoundUp(x1, 2) == 2 * srcWidth ? RoundDown(x1 - 1, 8) : RoundDown(x1, 8), cStart);
  RT31ExpandBlock_U8_C(dst, dstPitch, x0, x1, y0, rStart, src, srcPitch, srcWidth, srcHeight);
  RT31ExpandBlock_U8_C(dst, dstPitch, x0, cStart, rStart, rEnd, src, srcPitch, srcWidth, srcHeight);
  RT31ExpandBlock_U8_C(dst, dstPitch, cEnd, x1, rStart, rEnd, src, srcPitch, srcWidth, srcHeight);
  // Interior: two output rows per source row, truncating averages.
  const bool tuned = !rt31::KernelsPortable();
  for (int32_t Y = rStart; Y < rEnd; ++Y) {
    uint8_t* row = Row(dst, dstPitch, Y);
    int32_t X = cStart;
    if (tuned) {
      const uint8_t* r0 = Row(src, srcPitch, Y / 2) + cStart / 2;
      // An even output row lies on a coarse row and needs no vertical average, so it passes no
      // second row. The count is in coarse samples, two output columns each.
      X += 2 * rt31_pyr_neon::ExpandTruncRow(r0, (Y & 1) ? r0 + srcPitch : nullptr, row + cStart, (cEnd - cStart) / 2);
    }
    for (; X < cEnd; ++X) {
      row[X] = static_cast<uint8_t>(ExpandTrunc(src, srcPitch, X, Y));
    }
  }
  RT31ExpandBlock_U8_C(dst, dstPitch, x0, x1, rEnd, y1, src, srcPitch, srcWidth, srcHeight);
  return 0;
}

int32_t RT31ExpandBlock(uint8_t* dst, int32_t dstPitch, int32_t x0, int32_t x1, int32_t y0,
                        int32_t y1, const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                        int32_t srcHeight, uint32_t format) {
  if (format != 0x10 || x0 >= x1 || y0 >= y1) return 0;
  return RT31ExpandBlock_U8_Arm(dst, dstPitch, x0, x1, y0, y1, src, srcPitch, srcWidth, srcHeight);
}

int32_t RT31AnalysisBlock_U8_C(uint8_t* fine, int32_t finePitch, int32_t x0, int32_t x1,
                               int32_t y0, int32_t y1, const uint8_t* coarse, int32_t coarsePitch,
                               int32_t coarseWidth, int32_t coarseHeight) {
  // The rectangle holds image samples on entry and signed details on return.
  LaplaceRect<true>(fine, finePitch, x0, x1, y0, y1, coarse, coarsePitch, coarseWidth,
                    coarseHeight);
  return 0;
}

int32_t RT31AnalysisBlock_U8_Arm(uint8_t* fine, int32_t finePitch, int32_t x0, int32_t x1,
                                 int32_t y0, int32_t y1, const uint8_t* coarse,
                                 int32_t coarsePitch, int32_t coarseWidth, int32_t coarseHeight) {
  LaplaceSplit<true>(fine, finePitch, x0, x1, y0, y1, coarse, coarsePitch, coarseWidth,
                     coarseHeight);
  return 0;
}

int32_t RT31AnalysisBlock(MMemMgr, uint8_t* fine, int32_t finePitch, int32_t x0, int32_t x1,
                          int32_t y0, int32_t y1, const uint8_t* coarse, int32_t coarsePitch,
                          int32_t coarseWidth, int32_t coarseHeight, uint32_t format) {
  // For another format or an empty rectangle the samples stay as they are, although 0 is returned.
  if (format != 0x10 || x0 >= x1 || y0 >= y1) return 0;
  return RT31AnalysisBlock_U8_Arm(fine, finePitch, x0, x1, y0, y1, coarse, coarsePitch,
                                  coarseWidth, coarseHeight);
}

int32_t RT31SynthesisBlock_U8_C(uint8_t* lap, int32_t lapPitch, int32_t x0, int32_t x1,
                                int32_t y0, int32_t y1, const uint8_t* coarse,
                                int32_t coarsePitch, int32_t coarseWidth, int32_t coarseHeight) {
  // Takes signed details and leaves image samples in the same buffer; coarse must hold the values
  // analysis predicted from for the details to fit.
  LaplaceRect<false>(lap, lapPitch, x0, x1, y0, y1, coarse, coarsePitch, coarseWidth,
                     coarseHeight);
  return 0;
}

int32_t RT31SynthesisBlock_U8_Arm(uint8_t* lap, int32_t lapPitch, int32_t x0, int32_t x1,
                                  int32_t y0, int32_t y1, const uint8_t* coarse,
                                  int32_t coarsePitch, int32_t coarseWidth, int32_t coarseHeight) {
  LaplaceSplit<false>(lap, lapPitch, x0, x1, y0, y1, coarse, coarsePitch, coarseWidth,
                      coarseHeight);
  return 0;
}

int32_t RT31SynthesisBlock(MMemMgr, uint8_t* lap, int32_t lapPitch, int32_t x0, int32_t x1,
                           int32_t y0, int32_t y1, const uint8_t* coarse, int32_t coarsePitch,
                           int32_t coarseWidth, int32_t coarseHeight, uint32_t format) {
  if (format != 0x10 || x0 >= x1 || y0 >= y1) return 0;
  return RT31SynthesisBlock_U8_Arm(lap, lapPitch, x0, x1, y0, y1, coarse, coarsePitch,
                                   coarseWidth, coarseHeight);
}

int32_t RT31ReduceRect(MMemMgr mem, const uint8_t* src, const Rect* srcRect, int32_t srcPitch,
                       const Rect* region, uint8_t* dst, const Point* dstOrigin, int32_t dstPitch,
                       uint32_t format) {
  // Moves the source to the point under the destination's origin, so both sides count from 0. With
  // a destination origin of 5 and a source starting at 8, fx is 10 and s lies 2 columns in. The
  // kernel's rule for sample 0 then applies at that origin, wherever it lies in the image.
  const int32_t fx = 2 * dstOrigin->x, fy = 2 * dstOrigin->y;
  const uint8_t* s = src + static_cast<intptr_t>(fy - srcRect->top) * srcPitch + (fx - srcRect->left);
  return RT31ReduceBlock(mem, s, srcPitch, srcRect->right - fx, srcRect->bottom - fy,
                         region->left - dstOrigin->x, region->right - dstOrigin->x,
                         region->top - dstOrigin->y, region->bottom - dstOrigin->y, dst, dstPitch,
                         format);
}

int32_t RT31ExpandRect(uint8_t* dst, const Point* dstOrigin, int32_t dstPitch, const Rect* region,
                       const uint8_t* src, const Rect* srcRect, int32_t srcPitch,
                       uint32_t format) {
  if (region->left >= region->right || region->top >= region->bottom) return 0;
  // Counts from the coarse rectangle's corner instead. A coarse left of 3 gives fx = 6; with a
  // destination starting at 8, d lies 2 columns before it and region column 8 becomes 2, which
  // lands on dst again. The region must not start before (fx, fy), or kernel coordinates turn
  // negative.
  const int32_t fx = 2 * srcRect->left, fy = 2 * srcRect->top;
  uint8_t* d = dst + static_cast<intptr_t>(fy - dstOrigin->y) * dstPitch + (fx - dstOrigin->x);
  return RT31ExpandBlock(d, dstPitch, region->left - fx, region->right - fx, region->top - fy,
                         region->bottom - fy, src, srcPitch, srcRect->right - srcRect->left,
                         srcRect->bottom - srcRect->top, format);
}

int32_t RT31CB_Reduce(MMemMgr mem, const RT31ChainBlock* fine, RT31ChainBlock* coarse,
                      int32_t clip) {
  const Rect fr = BufferRect(fine, clip != 0);
  const Rect cr = BufferRect(coarse, clip != 0);
  // Only the fine rectangle is tested here; an empty coarse one is caught by RT31ReduceBlock.
  if (fr.left >= fr.right || fr.top >= fr.bottom) return 0;
  const Point origin = {cr.left, cr.top};
  return RT31ReduceRect(mem, AtImage(fine, fr.left, fr.top), &fr, fine->blk.block.lPitch, &cr,
                        AtImage(coarse, cr.left, cr.top), &origin, coarse->blk.block.lPitch,
                        coarse->blk.block.u32Format);
}

int32_t RT31CB_Expand(const RT31ChainBlock* coarse, RT31ChainBlock* fine, int32_t clip) {
  const Rect cr = BufferRect(coarse, clip != 0);
  const Rect fr = BufferRect(fine, clip != 0);
  if (cr.left >= cr.right || cr.top >= cr.bottom) return 0;
  Rect region = fr;
  if (clip != 0) {
    // With clipping the region starts at the valid part, so the left and top margins of the fine
    // buffer are not written.
    region.left = std::max(2 * coarse->x, fine->x);
    region.top = std::max(2 * coarse->y, fine->y);
    // The right and bottom ends stay inside both the doubled coarse rectangle and the clipped fine
    // buffer.
    region.right = std::min(2 * cr.right, fr.right);
    region.bottom = std::min(2 * cr.bottom, fr.bottom);
    const int32_t validRight =
        fine->x + fine->blk.block.lWidth - fine->blk.ext.left - fine->blk.ext.right;
    const int32_t validBottom =
        fine->y + fine->blk.block.lHeight - fine->blk.ext.top - fine->blk.ext.bottom;
    // At most one column past the valid part is written. With fine x = 8, a buffer width of 16 and
    // margins of 2, the valid part ends at 20, so a region up to 22 is cut to 21.
    if (validRight < region.right) region.right = validRight + 1;
    if (validBottom < region.bottom) region.bottom = validBottom + 1;
  }
  const Point origin = {fr.left, fr.top};
  return RT31ExpandRect(AtImage(fine, fr.left, fr.top), &origin, fine->blk.block.lPitch, &region,
                        AtImage(coarse, cr.left, cr.top), &cr, coarse->blk.block.lPitch,
                        coarse->blk.block.u32Format);
}

}  // extern "C"
