/*
 * Works on image planes row by row, locating each row from a base pointer and a byte pitch, and
 * writes results straight into the caller's destination. The gain, add and subtract entry points
 * check the sample types first, then run a portable loop or a NEON row routine, chosen by
 * rt31::KernelsPortable; the portable loop defines the rounding and saturation. The box mean first
 * turns the whole source into an integral table, then gets each window sum from four table
 * entries. It is the one operation here that allocates, and it returns the table to the same
 * memory manager. The two selection helpers work on flat arrays instead of planes.
 */
#include "rt31_arith.h"

#include <utility>

#include "rt31_arith_neon.h"
#include "rt31_format.h"
#include "rt31_kernel_mode.h"
#include "rt31_mem.h"

using rt31::MulWrap;

namespace {

inline uint8_t SatU8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline int8_t SatI8(int32_t v) { return static_cast<int8_t>(v < -128 ? -128 : (v > 127 ? 127 : v)); }

// The pitch counts bytes whatever T is, so the step is added to the address and not to the typed
// pointer. The product is formed in pointer width, which keeps large planes from overflowing 32
// bits on 64-bit targets.
template <typename T>
T* Row(T* base, int32_t pitch, int32_t y) {
  return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(base) + static_cast<intptr_t>(pitch) * y);
}

// Entry (y, x) holds the sum of all samples above row y and left of column x. For rows {1, 2} and
// {3, 4} the table rows are {0, 0, 0}, {0, 1, 3} and {0, 4, 10}. The squares table is optional and
// shares the pitch.
template <typename Sample, typename SumT>
void IntegralTable(const void* src, int32_t sp, SumT* sum, uint32_t* sq, int32_t pitch, int32_t w,
                   int32_t h) {
  // Runs through index pitch inclusive, so it clears row 0 and the first entry of row 1.
  for (int32_t i = 0; i <= pitch; ++i) {
    sum[i] = 0;
    if (sq) sq[i] = 0;
  }
  for (int32_t y = 0; y < h; ++y) {
    const Sample* s = Row(static_cast<const Sample*>(src), sp, y);
    SumT* prev = sum + static_cast<intptr_t>(y) * pitch;
    SumT* cur = prev + pitch;
    uint32_t* sqPrev = sq ? sq + static_cast<intptr_t>(y) * pitch : nullptr;
    uint32_t* sqCur = sq ? sqPrev + pitch : nullptr;
    // Sums are unsigned so that they may wrap, including for negative samples. Differences of
    // table entries stay right modulo the entry width: with 16-bit entries a box is exact while
    // its true sum is below 65536, such as 16 x 16 samples of 255, which give 65280.
    uint32_t run = 0, runSq = 0;
    cur[0] = 0;
    if (sq) sqCur[0] = 0;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t v = s[x];
      run += static_cast<uint32_t>(v);
      runSq += static_cast<uint32_t>(v * v);
      cur[x + 1] = static_cast<SumT>(run + prev[x + 1]);
      if (sq) sqCur[x + 1] = runSq + sqPrev[x + 1];
    }
  }
}

// Quickselect with the last element as pivot; it reorders the array and needs count of at least 1.
// For {5, 1, 4, 2, 3}, k is 2 and the pivot 3: one pass gives {2, 1, 3, 5, 4}, the pivot lands at
// index 2 and 3 is returned. An even count yields the upper of the two middle values.
template <typename T>
uint32_t Select(T* a, int32_t count) {
  const int32_t k = count / 2;
  int32_t lo = 0, hi = count - 1;
  for (;;) {
    const T pivot = a[hi];
    int32_t i = lo, j = hi;
    for (;;) {
      while (i < hi && a[i] < pivot) ++i;
      while (j >= 0 && !(a[j] < pivot)) --j;
      if (j <= i) break;
      std::swap(a[i], a[j]);
    }
    // Everything left of i is now below the pivot and everything from i to hi is not, so this swap
    // puts the pivot at its final rank. Equal values gather on the right.
    std::swap(a[i], a[hi]);
    if (i == k) return a[k];
    if (k < i) {
      hi = i - 1;
    } else {
      lo = i + 1;
    }
  }
}

// The exponent is written only on success: 8 gives 3, while 6 fails because 6 & 5 is 4.
bool IsPowerOfTwo(int32_t n, int32_t* log2) {
  if (n <= 0 || (n & (n - 1)) != 0) return false;
  int32_t l = 0;
  while ((1 << l) < n) ++l;
  *log2 = l;
  return true;
}

}  // namespace

int32_t RT31ImgThresh(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                      int32_t lWidth, int32_t lHeight, int32_t lThresh, int32_t lMode) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    for (int32_t x = 0; x < lWidth; ++x) {
      const uint8_t v = s[x];
      // A sample equal to the threshold counts as not above. With threshold 100, mode 3 keeps 100
      // and clears 101. The threshold is not clamped, so -1 puts every sample above it and 255
      // none.
      const bool above = v > lThresh;
      switch (lMode) {
        case 1: d[x] = above ? 0 : 255; break;
        case 2: d[x] = above ? v : 0; break;
        case 3: d[x] = above ? 0 : v; break;
        case 4: d[x] = above ? 255 : v; break;
        case 5: d[x] = above ? v : 255; break;
        default: d[x] = above ? 255 : 0; break;
      }
    }
  }
  return RT31_OK;
}

// Equal sizes are copied whatever the mode, and empty dimensions return with the destination
// untouched. A resize that grows on either axis does not count as shrinking, so bilinear mode then
// takes the last branch, and mode 2 writes nothing.
void GrayResize(const uint8_t* pSrc, int32_t lSrcPitch, int32_t lSrcWidth, int32_t lSrcHeight,
                uint8_t* pDst, int32_t lDstPitch, int32_t lDstWidth, int32_t lDstHeight,
                int32_t lMode) {
  const int32_t sW = lSrcWidth, sH = lSrcHeight, dW = lDstWidth, dH = lDstHeight;
  if (dH <= 0 || sW <= 0 || sH <= 0) return;
  if (sW == dW && sH == dH) {
    RT31JImgMemCpy(pDst, lDstPitch, pSrc, lSrcPitch, static_cast<uint32_t>(sW), sH);
    return;
  }
  if (dW <= 0) return;
  auto S = [&](int32_t r, int32_t c) -> int32_t { return Row(pSrc, lSrcPitch, r)[c]; };
  const bool shrinking = sW >= dW && sH >= dH;
  if (lMode == 0) {
    // Source columns per destination column in 1/256, rounded to nearest. From 3 to 2 columns the
    // step is 384, so x = 1 reads (128 + 384) >> 8 = 2.
    const int32_t step = (sW * 256 + dW / 2) / dW;
    for (int32_t y = 0; y < dH; ++y) {
      const int32_t sy = (y * sH) / dH;
      uint8_t* d = Row(pDst, lDstPitch, y);
      for (int32_t x = 0; x < dW; ++x) {
        int32_t sx = (128 + x * step) >> 8;
        if (sx > sW - 1) sx = sW - 1;  // rounding of the step can point one past the row
        d[x] = static_cast<uint8_t>(S(sy, sx));
      }
    }
    return;
  }
  if (shrinking && lMode == 1) {
    for (int32_t y = 0; y < dH; ++y) {
      const int32_t fy = (y * sH * 256) / dH, y0 = fy / 256, wy1 = fy - 256 * y0, wy0 = 256 - wy1;
      uint8_t* d = Row(pDst, lDstPitch, y);
      for (int32_t x = 0; x < dW; ++x) {
        const int32_t fx = (x * sW * 256) / dW, x0 = fx / 256, wx1 = fx - 256 * x0, wx0 = 256 - wx1;
        auto rowMix = [&](int32_t r) {
          int32_t v = wx0 * S(r, x0);
          // The neighbour is read only when it has weight. If just the height shrinks, the last
          // column has x0 = sW - 1 and weight 0, and x0 + 1 would lie past the row. The row test
          // below does the same for heights.
          if (wx1) v += wx1 * S(r, x0 + 1);
          return v;
        };
        int32_t v = wy0 * rowMix(y0);
        if (wy1) v += wy1 * rowMix(y0 + 1);
        d[x] = static_cast<uint8_t>(v / 65536);
      }
    }
    return;
  }
  if (shrinking && lMode == 2) {
    for (int32_t y = 0; y < dH; ++y) {
      // Destination pixel y covers source rows y0 up to but not including y1. Shrinking guarantees
      // at least one row and one column per box, so the centre sample always lies inside it.
      const int32_t y0 = (y * sH) / dH;
      int32_t y1 = ((y + 1) * sH) / dH;
      if (y1 > sH) y1 = sH;
      uint8_t* d = Row(pDst, lDstPitch, y);
      for (int32_t x = 0; x < dW; ++x) {
        const int32_t x0 = (x * sW) / dW;
        int32_t x1 = ((x + 1) * sW) / dW;
        if (x1 > sW) x1 = sW;
        int32_t m = 0;
        for (int32_t r = y0; r < y1; ++r)
          for (int32_t c = x0; c < x1; ++c)
            if (S(r, c) > m) m = S(r, c);
        // Averages the centre sample with the brightest one in the box, rounding down: centre 10
        // and peak 201 give 105.
        d[x] = static_cast<uint8_t>((S((y0 + y1) / 2, (x0 + x1) / 2) + m) >> 1);
      }
    }
    return;
  }
  if (!shrinking && lMode == 1) {
    const int32_t ystep = (sH * 256) / dH, xstep = (sW * 256) / dW;
    for (int32_t y = 0; y < dH; ++y) {
      const int32_t fy = y * ystep, y0 = fy >> 8;
      const int32_t y1 = y0 + 1 < sH - 1 ? y0 + 1 : sH - 1;
      const int32_t wy0 = 256 * y1 - fy, wy1 = fy & 255;
      uint8_t* d = Row(pDst, lDstPitch, y);
      for (int32_t x = 0; x < dW; ++x) {
        const int32_t fx = x * xstep, x0 = fx >> 8;
        const int32_t x1 = x0 + 1 < sW - 1 ? x0 + 1 : sW - 1;
        const int32_t wx0 = 256 * x1 - fx, wx1 = fx - 256 * x0;
        // In the last source row or column the neighbour index is clamped onto itself, and the
        // weights, computed from that index, no longer add up to 256. The sample is copied
        // instead. From 2 to 4 columns, x = 1 blends both samples equally, while x = 2 and x = 3
        // copy the second.
        if (y1 == y0 || x1 == x0) {
          d[x] = static_cast<uint8_t>(S(y0, x0));
        } else {
          d[x] = static_cast<uint8_t>((wx0 * (wy0 * S(y0, x0) + wy1 * S(y1, x0)) +
                                       wx1 * (wy0 * S(y0, x1) + wy1 * S(y1, x1))) >> 16);
        }
      }
    }
  }
}

void RT31ImgMultiConst_I8_ARM(const int8_t* pSrc, int32_t lSrcPitch, int8_t* pDst,
                              int32_t lDstPitch, int32_t lWidth, int32_t lHeight,
                              int32_t lFactor) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const int8_t* s = Row(pSrc, lSrcPitch, y);
    int8_t* d = Row(pDst, lDstPitch, y);
    int32_t x = rt31::KernelsPortable() ? 0 : rt31_arith_neon::ScaleRow(s, d, lWidth, lFactor, 8);
    // Continues from the column the row routine returned, or does the whole row in portable mode.
    // Adding 128 rounds to nearest with halves going up: at factor 128, 3 becomes 2 and -3 becomes
    // -1.
    for (; x < lWidth; ++x) d[x] = SatI8((MulWrap(s[x], lFactor) + 128) >> 8);
  }
}

int32_t RT31ImgMulti(const void* pSrc, int32_t lSrcPitch, uint32_t srcType, void* pDst,
                     int32_t lDstPitch, uint32_t dstType, int32_t lWidth, int32_t lHeight,
                     int32_t lFactor) {
  if (srcType != dstType) return RT31_ERR_SAMPLE_TYPE;
  // Factor 256 is a gain of one, so the call ends before any pixel is read or written. The check
  // also comes ahead of the test for supported types.
  if (lFactor == 256) return RT31_OK;
  if (srcType == RT31_TYPE_U8) {
    for (int32_t y = 0; y < lHeight; ++y) {
      const uint8_t* s = Row(static_cast<const uint8_t*>(pSrc), lSrcPitch, y);
      uint8_t* d = Row(static_cast<uint8_t*>(pDst), lDstPitch, y);
      int32_t x = rt31::KernelsPortable() ? 0 : rt31_arith_neon::ScaleRowU8(s, d, lWidth, lFactor);
      for (; x < lWidth; ++x) d[x] = SatU8((MulWrap(s[x], lFactor) + 128) >> 8);
    }
    return RT31_OK;
  }
  if (srcType == RT31_TYPE_I8) {
    RT31ImgMultiConst_I8_ARM(static_cast<const int8_t*>(pSrc), lSrcPitch,
                             static_cast<int8_t*>(pDst), lDstPitch, lWidth, lHeight, lFactor);
    return RT31_OK;
  }
  return RT31_ERR_SAMPLE_TYPE;
}

void RT31ImgAdd_U8_I8_U8_ARM(const uint8_t* pA, int32_t lAPitch, const int8_t* pB,
                             int32_t lBPitch, uint8_t* pDst, int32_t lDstPitch, int32_t lWidth,
                             int32_t lHeight) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* a = Row(pA, lAPitch, y);
    const int8_t* b = Row(pB, lBPitch, y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    if (!rt31::KernelsPortable()) {
      // Unlike the gain routine, this one reports no column count and no tail loop follows, so it
      // has to finish the full width itself.
      rt31_arith_neon::AddRow(a, b, d, lWidth);
      continue;
    }
    // The sum is formed in int before clamping: 250 + 10 gives 255 and 5 + (-10) gives 0.
    for (int32_t x = 0; x < lWidth; ++x) d[x] = SatU8(a[x] + b[x]);
  }
}

void RT31ImgSubtract_U8_U8_I8_ARM(const uint8_t* pA, int32_t lAPitch, const uint8_t* pB,
                                  int32_t lBPitch, int8_t* pDst, int32_t lDstPitch,
                                  int32_t lWidth, int32_t lHeight) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* a = Row(pA, lAPitch, y);
    const uint8_t* b = Row(pB, lBPitch, y);
    int8_t* d = Row(pDst, lDstPitch, y);
    if (!rt31::KernelsPortable()) {
      rt31_arith_neon::SubtractRow(a, b, d, lWidth);
      continue;
    }
    // Differences span -255 to 255 but the output holds -128 to 127, so 255 - 0 is stored as 127
    // and adding it back does not restore the original.
    for (int32_t x = 0; x < lWidth; ++x) d[x] = SatI8(a[x] - b[x]);
  }
}

int32_t RT31ImgAdd(const void* pA, int32_t lAPitch, uint32_t aType, const void* pB,
                   int32_t lBPitch, uint32_t bType, void* pDst, int32_t lDstPitch,
                   uint32_t dstType, int32_t lWidth, int32_t lHeight) {
  // The mask compares bits 4 to 11 only, so the signed operand may carry other bits outside them.
  // The unsigned operand must match the destination type exactly.
  if (aType != dstType || (bType & 0xFF0) != 0x110 || (aType & 0xFF0) != 0x10) {
    return RT31_ERR_SAMPLE_TYPE;
  }
  RT31ImgAdd_U8_I8_U8_ARM(static_cast<const uint8_t*>(pA), lAPitch, static_cast<const int8_t*>(pB),
                          lBPitch, static_cast<uint8_t*>(pDst), lDstPitch, lWidth, lHeight);
  return RT31_OK;
}

int32_t RT31ImgSubtract(const void* pA, int32_t lAPitch, uint32_t aType, const void* pB,
                        int32_t lBPitch, uint32_t bType, void* pDst, int32_t lDstPitch,
                        uint32_t dstType, int32_t lWidth, int32_t lHeight) {
  if (aType != bType || (dstType & 0xFF0) != 0x110 || (aType & 0xFF0) != 0x10) {
    return RT31_ERR_SAMPLE_TYPE;
  }
  RT31ImgSubtract_U8_U8_I8_ARM(static_cast<const uint8_t*>(pA), lAPitch,
                               static_cast<const uint8_t*>(pB), lBPitch,
                               static_cast<int8_t*>(pDst), lDstPitch, lWidth, lHeight);
  return RT31_OK;
}

void RT31Integral_UINT32(const void* pSrc, int32_t lSrcPitch, uint32_t srcType, uint32_t* pSum,
                         uint32_t* pSqSum, int32_t lSumPitch, int32_t lWidth, int32_t lHeight) {
  if (srcType == RT31_TYPE_U8) {
    IntegralTable<uint8_t>(pSrc, lSrcPitch, pSum, pSqSum, lSumPitch, lWidth, lHeight);
  } else if (srcType == RT31_TYPE_I8) {
    IntegralTable<int8_t>(pSrc, lSrcPitch, pSum, pSqSum, lSumPitch, lWidth, lHeight);
  }
}

// Same table with 16-bit sums, while the squares stay 32-bit. Another sample type leaves both
// tables unwritten, and there is no return value to tell the caller.
void RT31Integral(const void* pSrc, int32_t lSrcPitch, uint32_t srcType, uint16_t* pSum16,
                  uint32_t* pSqSum, int32_t lSumPitch, int32_t lWidth, int32_t lHeight) {
  if (srcType == RT31_TYPE_U8) {
    IntegralTable<uint8_t>(pSrc, lSrcPitch, pSum16, pSqSum, lSumPitch, lWidth, lHeight);
  } else if (srcType == RT31_TYPE_I8) {
    IntegralTable<int8_t>(pSrc, lSrcPitch, pSum16, pSqSum, lSumPitch, lWidth, lHeight);
  }
}

int32_t RT31SmoothBlock(MMemMgr hMemMgr, const void* pSrc, int32_t lSrcPitch, uint32_t srcType,
                        void* pDst, int32_t lDstPitch, uint32_t dstType, int32_t lWidth,
                        int32_t lHeight, int32_t lN) {
  // A box as large as the plane in either direction is skipped with success, leaving the
  // destination as it was. This is decided before the output type is checked.
  if (lN >= lWidth || lN >= lHeight) return RT31_OK;
  // Only unsigned 8-bit output has a defined rounding; refuse the others.
  if (dstType != RT31_TYPE_U8 || lN < 1) return RT31_ERR_SAMPLE_TYPE;
  const int32_t pitch = lWidth + 1;
  // Counted in 64 bits because the allocator takes a 32-bit byte count; a wrapped product would
  // yield a table too small for the loops.
  const uint64_t entries = static_cast<uint64_t>(pitch) * static_cast<uint64_t>(lHeight + 1);
  if (entries * 4 > 0xFFFFFFFFu) return RT31_ERR_NO_MEMORY;
  auto* table = static_cast<uint32_t*>(RT31JMemAlloc(hMemMgr, static_cast<uint32_t>(entries * 4)));
  if (!table) return RT31_ERR_NO_MEMORY;
  // The table is complete before the first output pixel is written, which is what lets source and
  // destination be the same plane.
  RT31Integral_UINT32(pSrc, lSrcPitch, srcType, table, nullptr, pitch, lWidth, lHeight);

  auto bps = [](uint32_t t) { return static_cast<int32_t>((t >> 4) & 0xF); };
  auto frac = [](uint32_t t) { return static_cast<int32_t>((t >> 12) & 0xF); };
  // Scales for differing sample width and fraction bits. For 0x10 or 0x110 into 0x10 it is 8 - 0 +
  // 0 - 8 = 0, so the scale is just lN * lN.
  const int32_t shift = 8 * bps(srcType) - frac(srcType) + frac(dstType) - 8 * bps(dstType);
  const uint32_t scale = static_cast<uint32_t>(lN * lN) << shift;
  int32_t log2n = 0;
  const bool pow2 = IsPowerOfTwo(lN, &log2n);
  const int32_t h = lN / 2;
  auto T = [&](int32_t y, int32_t x) { return table[static_cast<intptr_t>(y) * pitch + x]; };
  auto boxSum = [&](int32_t top, int32_t left, int32_t bottom, int32_t right) {
    // In the table {0, 0, 0}, {0, 1, 3}, {0, 4, 10} the bottom right sample is 10 - 3 - 4 + 1 = 4.
    return T(bottom, right) - T(top, right) - T(bottom, left) + T(top, left);
  };
  // Up to this row the window fits without clipping. With height 10 and lN 3 it is row 7; row 8
  // also has a full window but goes through the clipped path, which gives it the same area.
  const int32_t lastInteriorRow = lHeight - (lN - h) - 1;
  const int32_t lastInteriorCol = lWidth - (lN - h) - 1;
  for (int32_t y = 0; y < lHeight; ++y) {
    uint8_t* d = Row(static_cast<uint8_t*>(pDst), lDstPitch, y);
    const bool rowInside = y >= h && y <= lastInteriorRow;
    for (int32_t x = 0; x < lWidth; ++x) {
      if (rowInside && x >= h && x <= lastInteriorCol) {
        const uint32_t B = boxSum(y - h, x - h, y - h + lN, x - h + lN);
        // A power of two truncates while other sizes round to nearest: with lN 4 a sum of 31 gives
        // 31 >> 4 = 1, and with lN 3 a sum of 14 gives (14 + 4) / 9 = 2.
        d[x] = static_cast<uint8_t>(pow2 ? B >> (shift + 2 * log2n) : (B + scale / 2) / scale);
      } else {
        const int32_t top = y - h < 0 ? 0 : y - h;
        const int32_t left = x - h < 0 ? 0 : x - h;
        const int32_t bottom = y - h + lN > lHeight ? lHeight : y - h + lN;
        const int32_t right = x - h + lN > lWidth ? lWidth : x - h + lN;
        // Divides by the pixels really covered, so borders do not darken: at the top left corner
        // with lN 3 the window is 2 x 2 and the area 4. The window contains its own pixel, so the
        // area is never 0.
        const uint32_t area = static_cast<uint32_t>((bottom - top) * (right - left));
        d[x] = static_cast<uint8_t>((boxSum(top, left, bottom, right) + area / 2) / area);
      }
    }
  }
  RT31JMemFree(hMemMgr, table);
  return RT31_OK;
}

uint32_t RT31FindMidian(void* pArray, int32_t lCount, uint32_t type) {
  // An empty array gives 0 whatever the type, which a caller cannot tell from a real median of 0.
  if (lCount < 1) return 0;
  if (type == RT31_TYPE_U8) return Select(static_cast<uint8_t*>(pArray), lCount);
  if (type == RT31_TYPE_U16) return Select(static_cast<uint16_t*>(pArray), lCount);
  return static_cast<uint32_t>(RT31_ERR_SYNC);
}

uint32_t RT31FindMaxIndex(const void* pHist, int32_t lCount, uint32_t type) {
  if (type != RT31_TYPE_U16) return static_cast<uint32_t>(RT31_ERR_SYNC);
  if (lCount < 2) return 0;
  const auto* h = static_cast<const uint16_t*>(pHist);
  // Starting at entry 0 and replacing only on a strictly larger value makes the lowest index win
  // ties: {3, 7, 7} gives 1.
  int32_t best = 0;
  for (int32_t i = 1; i < lCount; ++i)
    if (h[i] > h[best]) best = i;
  return static_cast<uint32_t>(best);
}
