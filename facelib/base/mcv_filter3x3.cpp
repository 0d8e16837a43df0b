/*
 * Filters 8-bit planes with 3 x 3 windows and thresholds them, returning -1 for a null pointer, -2
 * for a bad size and 0 on success. Direct filters run through OnePass, which reads source rows
 * while writing results; the separable mean and the extremes complete a scratch plane first, so
 * their output may replace the input. rt31::KernelsPortable() chooses between plain loops and the
 * mcv_neon rows, which process the start of a row and return its length for the plain loop to
 * continue from. Both routes must agree in arithmetic, or a row would show a seam at the handover.
 */
#include "mcv_filter3x3.h"

#include <stddef.h>
#include <string.h>

#include "mcv_median9.h"
#include "mcv_rows_neon.h"
#include "rt31_kernel_mode.h"

namespace {

bool TooSmall(int32_t width, int32_t height) { return width < 2 || height < 2; }

const uint8_t* Row(const uint8_t* p, int32_t pitch, int32_t y) {
  return p + static_cast<ptrdiff_t>(y) * pitch;
}
uint8_t* Row(uint8_t* p, int32_t pitch, int32_t y) { return p + static_cast<ptrdiff_t>(y) * pitch; }

// (a + b + c) / 3 as a 16-bit product: 3 * 255 * 85 fits 16 bits.
inline uint8_t Third(uint32_t sum) {
  // 85 / 256 is just under a third, so three equal non-zero values v come out as v - 1: for 100,
  // 25500 >> 8 = 99.
  return static_cast<uint8_t>(static_cast<uint16_t>(static_cast<uint16_t>(sum) * 85u) >> 8);
}

// Rows go in blocks of 16 pixels over unaliased pointers, fixed trip counts the
// compiler turns into vector code, then the remainder.
constexpr int32_t kBlock = 16;

template <typename Span>
void InBlocks(int32_t n, Span span) {
  // A count of 35 calls span(0, 16), span(16, 16) and span(32, 3). A count of 0, the inner width
  // of a two-pixel row, calls nothing.
  int32_t x = 0;
  for (; x + kBlock <= n; x += kBlock) span(x, kBlock);
  if (x < n) span(x, n - x);
}

void CopyBorderRows(const uint8_t* src, int32_t sp, uint8_t* dst, int32_t dp, int32_t width,
                    int32_t height) {
  // Copies width bytes, so padding in dst beyond the image is left alone. memcpy needs source and
  // destination rows that do not overlap.
  memcpy(dst, src, static_cast<size_t>(width));
  memcpy(Row(dst, dp, height - 1), Row(src, sp, height - 1), static_cast<size_t>(width));
}

using TunedRow = int32_t (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t);

// The tuned row over the first outputs, the portable one over what it leaves.
template <typename Inner>
void TunedThenPortable(TunedRow tuned, Inner inner, const uint8_t* a, const uint8_t* b,
                       const uint8_t* c, uint8_t* d, int32_t n) {
  // For n = 35 the tuned row handles 32 outputs and inner gets the last 3, with all four pointers
  // moved on together. Rows shorter than 16 go to inner whole.
  const int32_t x = tuned(a, b, c, d, n);
  if (x < n) inner(a + x, b + x, c + x, d + x, n - x);
}

// Runs `inner` over the inner pixels of every inner row, with the rows above, at and
// below; the border is copied from the source.
template <typename Inner>
void OnePass(const uint8_t* src, int32_t sp, uint8_t* dst, int32_t dp, int32_t width,
             int32_t height, TunedRow tuned, Inner inner) {
  CopyBorderRows(src, sp, dst, dp, width, height);
  // Source row y - 1 is read after dst row y - 1 has been written, so sharing one plane would feed
  // filtered pixels back in.
  for (int32_t y = 1; y < height - 1; ++y) {
    const uint8_t* a = Row(src, sp, y - 1);
    const uint8_t* b = Row(src, sp, y);
    const uint8_t* c = Row(src, sp, y + 1);
    uint8_t* d = Row(dst, dp, y);
    d[0] = b[0];
    d[width - 1] = b[width - 1];
    // inner indexes a window by its left column: a[x], a[x + 1] and a[x + 2] produce output column
    // x + 1, hence d + 1 and width - 2 outputs.
    if (!rt31::KernelsPortable()) {
      TunedThenPortable(tuned, inner, a, b, c, d + 1, width - 2);
      continue;
    }
    InBlocks(width - 2, [&](int32_t x, int32_t n) { inner(a + x, b + x, c + x, d + 1 + x, n); });
  }
}

inline void Sort(uint8_t& a, uint8_t& b) {
  const uint8_t lo = a < b ? a : b, hi = a < b ? b : a;
  a = lo;
  b = hi;
}

inline uint8_t Median9(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5,
                       uint8_t p6, uint8_t p7, uint8_t p8) {
  return mcv_median::Median9(p0, p1, p2, p3, p4, p5, p6, p7, p8, [](uint8_t& a, uint8_t& b) { Sort(a, b); });
}

// Serves both passes of the separable mean: three different rows for the vertical one, the same
// row at offsets 0, 1 and 2 for the horizontal. __restrict requires that d overlaps none of the
// inputs.
inline void ThirdOfRows(const uint8_t* __restrict a, const uint8_t* __restrict b,
                        const uint8_t* __restrict c, uint8_t* __restrict d, int32_t n) {
  for (int32_t x = 0; x < n; ++x) d[x] = Third(a[x] + b[x] + c[x]);
}

struct Min {
  // Tells the vector row which extreme to take, so it must agree with operator(), which finishes
  // the same row.
  static constexpr bool kMax = false;
  uint8_t operator()(uint8_t a, uint8_t b) const { return a < b ? a : b; }
};
struct Max {
  static constexpr bool kMax = true;
  uint8_t operator()(uint8_t a, uint8_t b) const { return a > b ? a : b; }
};

// Separable extreme over the window clipped to the image: rows through scratch,
// then columns into dst.
template <typename Pick>
int32_t Morph(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t width, int32_t height) {
  if (!src || !dst || !scratch) return -1;
  if (TooSmall(width, height)) return -2;
  const Pick pick;
  const bool tuned = !rt31::KernelsPortable();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = Row(src, width, y);
    uint8_t* t = Row(scratch, width, y);
    t[0] = pick(s[0], s[1]);
    int32_t x = 1;
    // Output starts at column 1, so the returned count is added to x. At width 37 the vector row
    // covers columns 1 to 32, the loop 33 to 35, and the last column is done separately.
    if (tuned) x += mcv_neon::Extreme3(s, s + 1, s + 2, t + 1, width - 2, Pick::kMax);
    for (; x < width - 1; ++x) t[x] = pick(pick(s[x - 1], s[x]), s[x + 1]);
    t[width - 1] = pick(s[width - 2], s[width - 1]);
  }
  for (int32_t y = 0; y < height; ++y) {
    // Repeating the edge row equals clipping the window, because a duplicate cannot change a
    // minimum or maximum.
    const uint8_t* a = Row(scratch, width, y > 0 ? y - 1 : y);
    const uint8_t* b = Row(scratch, width, y);
    const uint8_t* c = Row(scratch, width, y < height - 1 ? y + 1 : y);
    uint8_t* d = Row(dst, width, y);
    int32_t x = tuned ? mcv_neon::Extreme3(a, b, c, d, width, Pick::kMax) : 0;
    for (; x < width; ++x) d[x] = pick(pick(a[x], b[x]), c[x]);
  }
  return 0;
}

}  // namespace

extern "C" int32_t mcvFilterBox3x3u8(const uint8_t* src, uint8_t* dst, uint8_t* scratch,
                                     int32_t width, int32_t height) {
  if (!src || !dst || !scratch) return -1;
  if (TooSmall(width, height)) return -2;
  // Top and bottom rows skip the vertical pass but still get the horizontal one below. Away from
  // the end columns, a flat 255 therefore ends at 254 there and at 253 inside.
  CopyBorderRows(src, width, scratch, width, width, height);
  for (int32_t y = 1; y < height - 1; ++y) {
    const uint8_t* a = Row(src, width, y - 1);
    const uint8_t* b = Row(src, width, y);
    const uint8_t* c = Row(src, width, y + 1);
    uint8_t* t = Row(scratch, width, y);
    if (!rt31::KernelsPortable()) {
      TunedThenPortable(mcv_neon::Third3, ThirdOfRows, a, b, c, t, width);
      continue;
    }
    InBlocks(width, [&](int32_t x, int32_t n) { ThirdOfRows(a + x, b + x, c + x, t + x, n); });
  }
  // src is not read from here on, which is what lets dst be the same plane. The end columns keep
  // the vertical result.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* t = Row(scratch, width, y);
    uint8_t* d = Row(dst, width, y);
    d[0] = t[0];
    if (!rt31::KernelsPortable()) {
      TunedThenPortable(mcv_neon::Third3, ThirdOfRows, t, t + 1, t + 2, d + 1, width - 2);
    } else {
      InBlocks(width - 2, [&](int32_t x, int32_t n) { ThirdOfRows(t + x, t + x + 1, t + x + 2, d + 1 + x, n); });
    }
    d[width - 1] = t[width - 1];
  }
  return 0;
}

extern "C" int32_t mcvFilterBox3x3u8_2D(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height, int32_t src_pitch, int32_t dst_pitch) {
  if (!src || !dst) return -1;
  if (TooSmall(width, height)) return -2;
  OnePass(src, src_pitch, dst, dst_pitch, width, height, mcv_neon::Box9,
          [](const uint8_t* __restrict a, const uint8_t* __restrict b, const uint8_t* __restrict c,
             uint8_t* __restrict d, int32_t n) {
            for (int32_t x = 0; x < n; ++x) {
              // Nine values of 255 sum to 2295, and 2295 * 28 >> 8 = 251. The loss is larger than
              // in the separable mean because 28 / 256 lies further below 1 / 9.
              const uint32_t s = a[x] + a[x + 1] + a[x + 2] + b[x] + b[x + 1] + b[x + 2] + c[x] +
                                 c[x + 1] + c[x + 2];
              // 28 / 256 stands for 1 / 9: 9 * 255 * 28 fits 16 bits.
              d[x] = static_cast<uint8_t>(static_cast<uint16_t>(static_cast<uint16_t>(s) * 28u) >> 8);
            }
          });
  return 0;
}

extern "C" int32_t mcvFilterSobel3x3u8(const uint8_t* src, uint8_t* dst, int32_t width,
                                       int32_t height) {
  if (!src || !dst) return -1;
  if (TooSmall(width, height)) return -2;
  OnePass(src, width, dst, width, width, height, mcv_neon::Sobel3,
          [](const uint8_t* __restrict a, const uint8_t* __restrict b, const uint8_t* __restrict c,
             uint8_t* __restrict d, int32_t n) {
            for (int32_t x = 0; x < n; ++x) {
              // Each gradient lies within -1020 to 1020, so the halved sum can pass 255 and is
              // clamped. A vertical step from 0 to 255 gives gx 1020 and gy 0, and 510 becomes
              // 255.
              const int32_t gx = (a[x + 2] + 2 * b[x + 2] + c[x + 2]) - (a[x] + 2 * b[x] + c[x]);
              const int32_t gy = (a[x] + 2 * a[x + 1] + a[x + 2]) - (c[x] + 2 * c[x + 1] + c[x + 2]);
              const int32_t m = ((gx < 0 ? -gx : gx) + (gy < 0 ? -gy : gy)) >> 1;
              d[x] = static_cast<uint8_t>(m > 255 ? 255 : m);
            }
          });
  return 0;
}

extern "C" int32_t mcvFilterMedian3x3u8(const uint8_t* src, uint8_t* dst, int32_t width,
                                        int32_t height) {
  if (!src || !dst) return -1;
  if (TooSmall(width, height)) return -2;
  OnePass(src, width, dst, width, width, height, mcv_neon::Median9,
          [](const uint8_t* __restrict a, const uint8_t* __restrict b, const uint8_t* __restrict c,
             uint8_t* __restrict d, int32_t n) {
            for (int32_t x = 0; x < n; ++x)
              d[x] = Median9(a[x], a[x + 1], a[x + 2], b[x], b[x + 1], b[x + 2], c[x], c[x + 1], c[x + 2]);
          });
  return 0;
}

extern "C" int32_t mcvFilterErode3x3u8(const uint8_t* src, uint8_t* dst, uint8_t* scratch,
                                       int32_t width, int32_t height) {
  return Morph<Min>(src, dst, scratch, width, height);
}

extern "C" int32_t mcvFilterDilate3x3u8(const uint8_t* src, uint8_t* dst, uint8_t* scratch,
                                        int32_t width, int32_t height) {
  return Morph<Max>(src, dst, scratch, width, height);
}

extern "C" int32_t mcvFilterThresholdu8(const uint8_t* src, uint8_t* dst, int32_t threshold,
                                        int32_t width, int32_t height, int32_t pitch) {
  if (!src || !dst) return -1;
  // The cast turns a negative threshold into a huge unsigned value, so one comparison rejects both
  // -1 and 256.
  if (width < 2 || height < 2 || pitch < 2 || static_cast<uint32_t>(threshold) > 255u) return -2;
  // The whole stride is processed, so a row must fit inside it.
  if (pitch < width) return -2;
  const uint8_t t = static_cast<uint8_t>(threshold);
  const size_t bytes = static_cast<size_t>(height) * static_cast<size_t>(pitch);
  size_t i = 0;
  if (!rt31::KernelsPortable()) {
    // Rows are handled up to the pitch, padding included, to write the same bytes as the flat loop
    // below. For pitch 40 the vector call covers 32 bytes and the loop 8.
    for (int32_t y = 0; y < height; ++y, i += static_cast<size_t>(pitch)) {
      int32_t x = mcv_neon::Threshold(src + i, dst + i, pitch, t);
      for (; x < pitch; ++x) dst[i + x] = src[i + x] > t ? 255 : 0;
    }
    return 0;
  }
  for (; i < bytes; ++i) dst[i] = src[i] > t ? 255 : 0;
  return 0;
}
