/*
 * Smooths packed planes with a 5-tap binomial or a 7-tap Gaussian, copying the samples too close
 * to an edge for a full set of taps. The separable filters run down the columns into the scratch
 * plane, then along its rows into the destination; the direct ones weigh the whole window at once.
 * Unless KernelsPortable() is set, the row kernels do the bulk, and for the 7 x 7 filters scalar
 * code continues from the index they return. Results are 0 for success, -1 for a null plane and -2
 * for a plane that is too small.
 */
#include "mcv_gauss.h"

#include <string.h>

#include "mcv_gauss_kernel.h"
#include "mcv_rows_neon.h"
#include "rt31_kernel_mode.h"

namespace {

using mcv_gauss::kTap0;
using mcv_gauss::kTap1;
using mcv_gauss::kTap2;
using mcv_gauss::kTap3;
using mcv_gauss::kWeights2D;
using mcv_gauss::Weight2D;

// Pair sums: 32-bit integers for u16 samples, single precision for f32.
template <typename T> struct Acc;
// An int32_t holds both a pair sum (at most 131070) and the largest group of the direct window
// (eight samples, 524280).
template <> struct Acc<uint16_t> {
  using Sum = int32_t;
  // Drops the fraction, then divides by 65536 rounding halves up. The 64-bit step keeps the added
  // 32768 from wrapping near 2^32, and the limit keeps the cast from wrapping to a dark value.
  static uint16_t ToSample(float v) {
    const uint64_t t = static_cast<uint32_t>(v);
    const uint64_t r = (t + 32768) >> 16;
    return static_cast<uint16_t>(r > 65535 ? 65535 : r);
  }
};
template <> struct Acc<float> {
  using Sum = float;
  static float ToSample(float v) { return v * 1.52587890625e-05f; }
};

// One 7-tap pass; `step` is the distance between taps (1 along a row, width down a
// column). Positions with fewer than three neighbours on a side are copied.
template <typename T>
T Tap7(const T* c, int64_t step) {
  using S = typename Acc<T>::Sum;
  // Each mirrored pair is added first, so it costs one multiplication and only the sum is weighed.
  // The additions below follow the order used in Weigh7; changing one side alone can alter the
  // last bits of the result.
  const S p1 = static_cast<S>(c[-step]) + static_cast<S>(c[step]);
  const S p2 = static_cast<S>(c[-2 * step]) + static_cast<S>(c[2 * step]);
  const S p3 = static_cast<S>(c[-3 * step]) + static_cast<S>(c[3 * step]);
  float acc = static_cast<float>(c[0]) * kTap0;
  acc += static_cast<float>(p1) * kTap1;
  acc += static_cast<float>(p2) * kTap2;
  acc += static_cast<float>(p3) * kTap3;
  return Acc<T>::ToSample(acc);
}

template <typename T>
int32_t Separable7x7(const T* src, T* dst, T* scratch, int32_t w, int32_t h) {
  // scratch needs w * h elements and must be separate from both planes. The vertical pass is
  // complete before dst is first written, so dst may be the same plane as src.
  if (!src || !dst || !scratch) return -1;
  // A side of 6 is accepted although it has no interior: along that axis everything is copied and
  // the kernel is given zero elements.
  if (w < 6 || h < 6) return -2;
  for (int32_t y = 0; y < h; ++y) {
    const T* s = src + static_cast<int64_t>(y) * w;
    T* t = scratch + static_cast<int64_t>(y) * w;
    if (y < 3 || y >= h - 3) {
      memcpy(t, s, sizeof(T) * w);
      continue;
    }
    int32_t x = 0;
    if (!rt31::KernelsPortable()) {
      const T* const rows[7] = {s - 3 * w, s - 2 * w, s - w, s, s + w, s + 2 * w, s + 3 * w};
      x = mcv_neon::Tap7Row(rows, t, w);
    }
    // Takes over where the kernel stopped, or runs the whole row when x is still 0.
    for (; x < w; ++x) t[x] = Tap7(s + x, w);
  }
  for (int32_t y = 0; y < h; ++y) {
    const T* t = scratch + static_cast<int64_t>(y) * w;
    T* d = dst + static_cast<int64_t>(y) * w;
    int32_t x = 0;
    if (!rt31::KernelsPortable()) {
      // Columns 3 .. w - 4 from seven shifted views of the row; the three at each
      // end are copies.
      const T* const views[7] = {t, t + 1, t + 2, t + 3, t + 4, t + 5, t + 6};
      // With w = 16 and 16-bit samples, ten columns are offered and eight are done, so x resumes
      // at 11: columns 11 and 12 go through Tap7, and 13 to 15 are copied.
      const int32_t done = mcv_neon::Tap7Row(views, d + 3, w - 6);
      for (; x < 3; ++x) d[x] = t[x];
      x = 3 + done;
    }
    for (; x < w; ++x) d[x] = (x < 3 || x >= w - 3) ? t[x] : Tap7(t + x, 1);
  }
  return 0;
}

template <typename T>
int32_t Direct7x7(const T* src, T* dst, int32_t w, int32_t h) {
  // There is no scratch plane, and three rows above the current one are still read after their
  // outputs have been written, so dst must not overlap src.
  if (!src || !dst) return -1;
  if (w < 6 || h < 6) return -2;
  using S = typename Acc<T>::Sum;
  for (int32_t y = 0; y < h; ++y) {
    const T* s = src + static_cast<int64_t>(y) * w;
    T* d = dst + static_cast<int64_t>(y) * w;
    int32_t x = 0;
    if (!rt31::KernelsPortable() && y >= 3 && y < h - 3) {
      for (; x < 3; ++x) d[x] = s[x];
      // x is 3 here, so adding the kernel's count gives the next unwritten column.
      x += mcv_neon::Direct7Row(s + 3, w, d + 3, w - 6);
    }
    for (; x < w; ++x) {
      if (y < 3 || y >= h - 3 || x < 3 || x >= w - 3) {
        d[x] = s[x];
        continue;
      }
      // Groups samples of equal sorted distance, so that 49 samples need only ten multiplications.
      // The groups start from zero for each pixel.
      S group[4][4] = {};
      for (int32_t dy = -3; dy <= 3; ++dy) {
        const T* row = s + static_cast<int64_t>(dy) * w;
        for (int32_t dx = -3; dx <= 3; ++dx) {
          int a, b;
          mcv_gauss::GroupOf(dy, dx, &a, &b);
          group[a][b] += static_cast<S>(row[x + dx]);
        }
      }
      float acc = 0.0f;
      for (const Weight2D& g : kWeights2D) acc += static_cast<float>(group[g.a][g.b]) * g.w;
      d[x] = Acc<T>::ToSample(acc);
    }
  }
  return 0;
}

// The weights sum to 16, so the result never exceeds 255 and the cast loses nothing. The shift
// truncates, and since each pass calls this separately, the loss happens twice.
inline uint8_t Binomial5(uint32_t m2, uint32_t m1, uint32_t c, uint32_t p1, uint32_t p2) {
  return static_cast<uint8_t>((m2 + 4 * m1 + 6 * c + 4 * p1 + p2) >> 4);
}

}  // namespace

extern "C" int32_t mcvFilterGaussian5x5u8(const uint8_t* src, uint8_t* dst, uint8_t* scratch,
                                          int32_t width, int32_t height) {
  if (!src || !dst || !scratch) return -1;
  // Sides of 2 to 4 are accepted but not smoothed along that axis, as no sample there has two
  // neighbours on both sides.
  if (width < 2 || height < 2) return -2;
  const int64_t w = width;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(height);
  // The interleaved path writes output row y before rows y + 1 and y + 2 read source row y, so it
  // is taken only when the planes do not overlap at all.
  if (w >= 5 && !rt31::KernelsPortable() && (dst + n <= src || src + n <= dst)) {
    // Each output row needs only its own row of the vertical pass: both passes
    // run row by row while that row is still in the cache (not in place: the
    // vertical pass reads the rows above).
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* s = src + y * w;
      uint8_t* t = scratch + y * w;
      uint8_t* d = dst + y * w;
      if (height <= 4 || y < 2 || y >= height - 2) memcpy(t, s, static_cast<size_t>(w));
      else mcv_neon::Binomial5Row(s - 2 * w, s - w, s, s + w, s + 2 * w, t, width);
      d[0] = t[0];
      d[1] = t[1];
      // Output column 2 + x is centred on t[x + 2], and width - 4 outputs make the last view end
      // at the final element of the row.
      mcv_neon::Binomial5Row(t, t + 1, t + 2, t + 3, t + 4, d + 2, width - 4);
      d[w - 2] = t[w - 2];
      d[w - 1] = t[w - 1];
    }
    return 0;
  }
  // Completing the vertical pass for the whole plane first means src is no longer needed when dst
  // is written, which lets this path work in place.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + y * w;
    uint8_t* t = scratch + y * w;
    if (height <= 4 || y < 2 || y >= height - 2) {
      memcpy(t, s, static_cast<size_t>(w));
      continue;
    }
    if (!rt31::KernelsPortable()) {
      mcv_neon::Binomial5Row(s - 2 * w, s - w, s, s + w, s + 2 * w, t, width);
      continue;
    }
    for (int64_t x = 0; x < w; ++x)
      t[x] = Binomial5(s[x - 2 * w], s[x - w], s[x], s[x + w], s[x + 2 * w]);
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* t = scratch + y * w;
    uint8_t* d = dst + y * w;
    // Below five columns width - 4 would be zero or negative, so narrow planes go to the loop
    // below, which copies them.
    if (w >= 5 && !rt31::KernelsPortable()) {
      d[0] = t[0];
      d[1] = t[1];
      mcv_neon::Binomial5Row(t, t + 1, t + 2, t + 3, t + 4, d + 2, width - 4);
      d[w - 2] = t[w - 2];
      d[w - 1] = t[w - 1];
      continue;
    }
    for (int64_t x = 0; x < w; ++x) {
      d[x] = (w < 5 || x < 2 || x >= w - 2) ? t[x]
                                            : Binomial5(t[x - 2], t[x - 1], t[x], t[x + 1], t[x + 2]);
    }
  }
  return 0;
}

extern "C" int32_t mcvFilterGaussian7x7u16(const uint16_t* src, uint16_t* dst, uint16_t* scratch,
                                           int32_t width, int32_t height) {
  return Separable7x7(src, dst, scratch, width, height);
}

extern "C" int32_t mcvFilterGaussian7x7f32(const float* src, float* dst, float* scratch,
                                           int32_t width, int32_t height) {
  return Separable7x7(src, dst, scratch, width, height);
}

extern "C" int32_t mcvFilterGaussian7x7u16_2D(const uint16_t* src, uint16_t* dst, int32_t width,
                                              int32_t height) {
  return Direct7x7(src, dst, width, height);
}

extern "C" int32_t mcvFilterGaussian7x7f32_2D(const float* src, float* dst, int32_t width,
                                              int32_t height) {
  return Direct7x7(src, dst, width, height);
}
