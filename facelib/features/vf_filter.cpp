// Filter state and the smoothing and Sobel strips. Every strip extends rows by
// replicated border pixels, buffers kernel-height horizontally filtered rows in a
// ring and writes an output row only once every source row it needs has been read,
// so a filter may run in place and may be fed in consecutive strips.
#include <math.h>
#include <string.h>

#include "vf_imgproc.h"
#include "vf_strip.h"

namespace {

using vf_strip::Clamp;
using vf_strip::RunStrip;

// Row i holds the 2i + 1 coefficients of a small kernel, so an odd size n is looked up at n / 2.
// Each row sums to exactly 1 and needs no correction.
constexpr float kGaussTable[4][7] = {
    {1.0f},
    {0.25f, 0.5f, 0.25f},
    {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f},
    {0.03125f, 0.109375f, 0.21875f, 0.28125f, 0.21875f, 0.109375f, 0.03125f}};

// The separable kernel is stored as kernel_width horizontal coefficients followed directly by the
// vertical ones. T must match the type the state was filled with, int32_t or float, since nothing
// here checks it.
template <class T>
const T* KernelX(const VfFilterState* st) {
  return reinterpret_cast<const T*>(st->kernel);
}
template <class T>
const T* KernelY(const VfFilterState* st) {
  return reinterpret_cast<const T*>(st->kernel) + st->kernel_width;
}

// Sum over the kernel width of one row, per channel, with replicated borders.
template <class Src, class Acc>
void RowBoxSum(const VfFilterState* st, const Src* s, Acc* buf) {
  const int32_t w = st->width, cn = st->channels, kw = st->kernel_width, ax = st->anchor_x;
  for (int32_t x = 0; x < w; ++x)
    for (int32_t c = 0; c < cn; ++c) {
      Acc acc = 0;
      // Clamping the column repeats the edge pixel: with three taps anchored at 1, x = 0 reads
      // columns 0, 0 and 1. Multiplying by cn after the clamp keeps each channel on its own
      // samples. The sum is rebuilt for each pixel, so float rounding errors do not build up along
      // the row.
      for (int32_t k = 0; k < kw; ++k) acc += s[Clamp(x - ax + k, 0, w - 1) * cn + c];
      buf[x * cn + c] = acc;
    }
}

// Symmetric (odd) or plain (even) kernel pass in float, accumulated in double.
inline float KernelTap(const float* k, int32_t n, int32_t anchor, const float* p, int32_t stride) {
  // p points at the centre sample; samples are stride apart.
  if (n & 1) {
    // The odd path reads just the right half of the kernel and takes n / 2 as its centre, so it is
    // valid only for symmetric kernels anchored in the middle.
    const int32_t c = n / 2;
    double acc = double(k[c]) * p[0];
    for (int32_t i = 1; i <= c; ++i) {
      // The two mirrored samples are added in float before the product is widened to double;
      // changing that order changes the rounding of the result.
      const float pair = p[i * stride] + p[-i * stride];
      acc += double(k[c + i]) * pair;
    }
    return static_cast<float>(acc);
  }
  double acc = 0;
  for (int32_t i = 0; i < n; ++i) acc += double(k[i]) * p[(i - anchor) * stride];
  return static_cast<float>(acc);
}

// Builds the coefficients by repeated convolution: n - order - 1 passes with (1, 1) smooth, then
// order passes with (-1, 1) differentiate. For n = 3 and order 1 the steps are 1, then 1 1, then
// -1 0 1; order 0 gives 1 2 1. The aperture is not checked here: it must be -1 or an odd value up
// to 7, which fits tmp.
int32_t SobelCoeffs(int32_t aperture, int32_t order, int32_t origin, int32_t* out) {
  // Aperture -1 selects the fixed Scharr pair, and origin has no effect on it.
  if (aperture == -1) {
    const int32_t k0[3] = {3, 10, 3}, k1[3] = {-1, 0, 1};
    memcpy(out, order ? k1 : k0, sizeof(k0));
    return 3;
  }
  int32_t n = aperture;
  // Aperture 1 smooths with a single tap, but a derivative needs three, so the two directions can
  // differ in length.
  if (aperture == 1) n = order ? 3 : 1;
  int32_t tmp[8] = {1};
  int32_t len = 1;
  for (int32_t step = 0; step < n - order - 1; ++step) {
    // Running from the top down keeps tmp[i - 1] at its old value until it has been used.
    for (int32_t i = len; i > 0; --i) tmp[i] += tmp[i - 1];
    ++len;
  }
  for (int32_t step = 0; step < order; ++step) {
    tmp[len] = 0;
    for (int32_t i = len; i > 0; --i) tmp[i] = tmp[i - 1] - tmp[i];
    tmp[0] = -tmp[0];
    ++len;
  }
  // A nonzero origin mirrors the kernel. For odd orders that is the same as changing the sign, so
  // -1 0 1 becomes 1 0 -1; even orders are symmetric and stay as they are.
  for (int32_t i = 0; i < n; ++i) out[i] = (origin && (order & 1)) ? -tmp[i] : tmp[i];
  return n;
}

}  // namespace

extern "C" {

// Puts the state, its row pointers, the row buffers and a copy of the kernel into one block, so a
// single free releases everything. Bad arguments or a failed allocation leave *state null, which
// is the only error signal callers get.
void TWISTKIT_ivfFilterInitAlloc(MMemMgr hMem, int32_t width, int32_t data_type,
                                 int32_t channels, int32_t kw, int32_t kh, int32_t ax, int32_t ay,
                                 const void* kernel, int32_t flags, VfFilterState** state) {
  if (!state) return;
  *state = nullptr;
  if (width < 1 || (data_type != VF_FILTER_DT_8U && data_type != VF_FILTER_DT_32S &&
                    data_type != VF_FILTER_DT_32F))
    return;
  if (channels < 1 || channels > 4 || kw < 1 || kh < 1 || ax < 0 || ax >= kw || ay < 0 ||
      ay >= kh)
    return;
  // These limits keep row_elems within 32 bits: at most (1048576 + 65536 + 17) * 4 = 4456516. The
  // larger products below are formed in 64 bits.
  if (width > 0x100000 || kw > 0x10000 || kh > 0x10000) return;
  const int32_t elem = data_type == VF_FILTER_DT_8U ? 1 : 4;
  const int32_t kind = flags & VF_KERNEL_KIND_MASK;
  int64_t kernel_bytes = 0;
  if (kernel) {
    // A mask kernel takes two byte maps of kw * kh cells, a separable one kw + kh four-byte
    // coefficients, and the remaining kinds a full kw * kh table of four-byte cells.
    if (kind == VF_KERNEL_MASK) kernel_bytes = 2 * int64_t(kw) * kh;
    else if (kind == VF_KERNEL_SEPARABLE) kernel_bytes = (int64_t(kw) + kh) * 4;
    else kernel_bytes = int64_t(kw) * kh * 4;
  }
  (void)elem;
  // Two rows more than the kernel height. The Gaussian row pass uses the last one as scratch for
  // its extended row, so shrinking the ring would break it.
  const int32_t ring = kh + 2;
  const int32_t row_elems = (width + kw + 17) * channels;
  // Rounded up to 8 bytes so that the pointer table behind the header is aligned.
  const int64_t header = (sizeof(VfFilterState) + 7) & ~size_t(7);
  const int64_t table = int64_t(2) * ring * sizeof(uint8_t*);
  // Buffered rows use 4 bytes per element for every data type, because they hold int32 or float
  // sums rather than source pixels.
  const int64_t total = header + table + int64_t(ring) * row_elems * 4 + kernel_bytes;
  if (total > VF_ALLOC_MAX) return;
  uint8_t* block = static_cast<uint8_t*>(vfAlloc(static_cast<uint32_t>(total), hMem));
  if (!block) return;
  VfFilterState* st = reinterpret_cast<VfFilterState*>(block);
  memset(st, 0, sizeof(*st));
  st->kernel_width = kw;
  st->kernel_height = kh;
  st->anchor_x = ax;
  st->anchor_y = ay;
  st->kernel_flags = flags;
  // A divisor of 1 means a plain sum. The smoothing setup overwrites it after this call when a
  // mean is wanted.
  st->divisor = 1.0;
  st->max_width = width;
  st->data_type = data_type;
  st->channels = channels;
  st->ring_rows = ring;
  st->row_elems = row_elems;
  st->rows = reinterpret_cast<uint8_t**>(block + header);
  uint8_t* rows = block + header + table;
  for (int32_t i = 0; i < ring; ++i) st->rows[i] = rows + int64_t(i) * row_elems * 4;
  // Stays null for box filters; the Sobel and Gaussian strips test it and return without output.
  st->kernel = kernel ? rows + int64_t(ring) * row_elems * 4 : nullptr;
  if (kernel) {
    if (kind == VF_KERNEL_MASK) {
      const int32_t* cells = static_cast<const int32_t*>(kernel);
      const int32_t n = kw * kh;
      // The first map marks set cells with 255 and the second is its complement, with n as the
      // offset between them.
      for (int32_t i = 0; i < n; ++i) {
        st->kernel[i] = cells[i] ? 255 : 0;
        st->kernel[n + i] = cells[i] ? 0 : 255;
      }
    } else {
      // The coefficients are copied, so callers may pass a local array or free theirs right after
      // the call.
      memcpy(st->kernel, kernel, static_cast<size_t>(kernel_bytes));
    }
  }
  *state = st;
}

// Accepts a null address or a null state, so cleanup code can call it for states that were never
// made. vfFree also resets the caller's pointer.
void TWISTKIT_ivfFilterFree(VfFilterState** state, MMemMgr hMem) {
  if (state && *state) vfFree(state, hMem);
}
void ivfSmoothFree(VfFilterState** state, MMemMgr hMem) { TWISTKIT_ivfFilterFree(state, hMem); }
void ivfMorphologyFree(VfFilterState** state, MMemMgr hMem) { TWISTKIT_ivfFilterFree(state, hMem); }

// Writes n coefficients and returns n, or returns 0 when there is no kernel for that size. Odd
// sizes from 9 up are computed from the Gaussian formula.
int32_t vfGaussianKernel(int32_t n, float* out) {
  if (n < 1) return 0;
  if (n < 8) {
    const float* row = kGaussTable[n / 2];
    for (int32_t i = 0; i < n; ++i) out[i] = row[i];
    return n;
  }
  // Even sizes have no centre coefficient to balance the ends: no kernel.
  if (!(n & 1)) return 0;
  const int32_t c = n / 2;
  // The width follows from the size: n = 9 has c = 4 and sigma = 3 * 0.3 + 0.8 = 1.7.
  const double sigma = (c - 1) * 0.3 + 0.8;
  const double centre = 0.3989422804014327 / sigma;
  double sum = 0;
  for (int32_t i = 0; i <= c; ++i) {
    const float v = static_cast<float>(centre * exp(-double(i) * i / (2 * sigma * sigma)));
    out[c + i] = out[c - i] = v;
    // Each value except the centre is stored twice, hence the factor 2. The sum uses the values
    // after rounding to float, so the correction below covers rounding as well as the cut-off
    // tails.
    sum += i ? 2.0 * v : double(v);
  }
  // The missing remainder is split between the two end coefficients, which keeps the kernel
  // symmetric while bringing its total to 1.
  const float fix = static_cast<float>((1.0 - sum) / 2);
  out[0] += fix;
  out[n - 1] += fix;
  return n;
}

int32_t vfSobelKernel(int32_t aperture, int32_t order, int32_t origin, int32_t* out) {
  return SobelCoeffs(aperture, order, origin, out);
}

void ivfSmoothInitAlloc(MMemMgr hMem, int32_t width, int32_t, int32_t channels, int32_t kw,
                        int32_t kh, int32_t type, VfFilterState** state) {
  if (!state) return;
  *state = nullptr;
  if (kw < 1 || kh < 1 || kw > 0x10000 || kh > 0x10000) return;
  if (type == VF_SMOOTH_GAUSSIAN) {
    // Temporary room for both kernels in the order KernelX and KernelY expect: kw horizontal
    // values, then kh vertical ones. The state keeps its own copy, so it is freed either way.
    float* k = static_cast<float*>(vfAlloc(sizeof(float) * (uint32_t(kw) + uint32_t(kh)), hMem));
    if (!k) return;
    const bool ok = vfGaussianKernel(kw, k) && vfGaussianKernel(kh, k + kw);
    if (ok)
      TWISTKIT_ivfFilterInitAlloc(hMem, width, VF_FILTER_DT_32F, channels, kw, kh, kw / 2, kh / 2,
                                  k, VF_KERNEL_SEPARABLE | VF_KERNEL_SYMMETRIC, state);
    vfFree(&k, hMem);
    if (*state) (*state)->divisor = ldexp(1.0, kw) * ldexp(1.0, kh);
    return;
  }
  if (type != VF_SMOOTH_BOX_SUM && type != VF_SMOOTH_BOX_MEAN) return;
  TWISTKIT_ivfFilterInitAlloc(hMem, width, VF_FILTER_DT_32F, channels, kw, kh, kw / 2, kh / 2,
                              nullptr, VF_KERNEL_SEPARABLE, state);
  // A box sum keeps the divisor 1, while a mean divides by the kernel area, 15 for 5 x 3.
  if (*state && type == VF_SMOOTH_BOX_MEAN) (*state)->divisor = double(kw) * kh;
}

// Sets up a square single-channel box whose divisor stays 1, so it yields sums, not averages; the
// corner response divides by block twice for that reason. An even size leans to the left and up:
// size 4 covers x - 2 to x + 1.
void ivfBlurInitAlloc(MMemMgr hMem, int32_t width, int32_t data_type, int32_t size,
                      VfFilterState** state) {
  if (!state) return;
  *state = nullptr;
  if (data_type != VF_FILTER_DT_8U && data_type != VF_FILTER_DT_32S && data_type != VF_FILTER_DT_32F)
    return;
  TWISTKIT_ivfFilterInitAlloc(hMem, width, data_type, 1, size, size, size / 2, size / 2, nullptr,
                              VF_KERNEL_SEPARABLE, state);
}

void ivfSobelInitAlloc(MMemMgr hMem, int32_t width, int32_t data_type, int32_t aperture,
                       int32_t origin, int32_t xo, int32_t yo, VfFilterState** state) {
  if (!state) return;
  *state = nullptr;
  // Odd apertures from 1 to 7, or -1, pass. The bound also protects k below, which has to hold two
  // kernels of up to 7 values each.
  if (aperture != -1 && (aperture < 1 || aperture > 7 || !(aperture & 1))) return;
  if (xo < 0 || xo > 2 || yo < 0 || yo > 2) return;
  if (aperture == 1 && xo && yo) return;
  if (aperture == -1 && xo + yo != 1) return;
  if (aperture > 1 && (xo >= aperture || yo >= aperture)) return;
  int32_t k[16];
  const int32_t nx = SobelCoeffs(aperture, xo, origin, k);
  const int32_t ny = SobelCoeffs(aperture, yo, origin, k + nx);
  // The symmetry of the horizontal kernel goes into the lower flag bits and that of the vertical
  // one two bits higher. Odd derivative orders are antisymmetric, even ones symmetric.
  const int32_t sym = ((xo & 1) ? VF_KERNEL_ANTISYMMETRIC : VF_KERNEL_SYMMETRIC) |
                      (((yo & 1) ? VF_KERNEL_ANTISYMMETRIC : VF_KERNEL_SYMMETRIC) << 2);
  // Only float input keeps float coefficients. 8-bit input is stored as a 32S state with integer
  // coefficients, and ivfSobel_8u16s_C1R refuses any other type.
  const bool fl = data_type == VF_FILTER_DT_32F;
  float kf[16];
  if (fl)
    for (int32_t i = 0; i < nx + ny; ++i) kf[i] = static_cast<float>(k[i]);
  TWISTKIT_ivfFilterInitAlloc(hMem, width, fl ? VF_FILTER_DT_32F : VF_FILTER_DT_32S, 1, nx, ny,
                              nx / 2, ny / 2, fl ? static_cast<const void*>(kf) : k,
                              VF_KERNEL_SEPARABLE | sym, state);
}

void ivfBlur_8u_CnR(const uint8_t* src, int32_t sstep, uint8_t* dst, int32_t dstep, VfSize* roi,
                    VfFilterState* st, int32_t stage) {
  if (!st) return;
  // The divisor is rounded to an integer and raised to at least 1, so the division below cannot be
  // by zero.
  const int32_t d = static_cast<int32_t>(st->divisor + 0.5) > 0 ? static_cast<int32_t>(st->divisor + 0.5) : 1;
  // The first lambda turns a source row into a buffered row of horizontal sums; the second
  // combines kernel_height such rows into one output row. The other strips here follow the same
  // split.
  RunStrip(
      src, sstep, dst, dstep, roi, st, stage,
      [st](const uint8_t* s, uint8_t* buf) { RowBoxSum(st, s, reinterpret_cast<int32_t*>(buf)); },
      [st, d](const uint8_t** taps, uint8_t* out) {
        const int32_t n = st->width * st->channels;
        for (int32_t i = 0; i < n; ++i) {
          int32_t acc = 0;
          for (int32_t k = 0; k < st->kernel_height; ++k)
            acc += reinterpret_cast<const int32_t*>(taps[k])[i];
          // Adding d / 2 rounds to nearest: for a 3 x 3 mean, a sum of 130 gives 134 / 9 = 14 and
          // 131 gives 135 / 9 = 15.
          out[i] = static_cast<uint8_t>((acc + d / 2) / d);
        }
      });
}

void ivfBlur_32f_CnR(const uint8_t* src, int32_t sstep, uint8_t* dst, int32_t dstep, VfSize* roi,
                     VfFilterState* st, int32_t stage) {
  if (!st) return;
  // With a divisor of 1 the multiplication is skipped and the sums are written as they are.
  const bool scale = fabs(st->divisor - 1.0) > 1e-5;
  const float inv = static_cast<float>(1.0 / st->divisor);
  RunStrip(
      src, sstep, dst, dstep, roi, st, stage,
      [st](const uint8_t* s, uint8_t* buf) {
        RowBoxSum(st, reinterpret_cast<const float*>(s), reinterpret_cast<float*>(buf));
      },
      [st, scale, inv](const uint8_t** taps, uint8_t* out) {
        const int32_t n = st->width * st->channels;
        float* o = reinterpret_cast<float*>(out);
        for (int32_t i = 0; i < n; ++i) {
          float acc = 0;
          for (int32_t k = 0; k < st->kernel_height; ++k)
            acc += reinterpret_cast<const float*>(taps[k])[i];
          o[i] = scale ? acc * inv : acc;
        }
      });
}

void ivfGaussianBlur_32f_CnR(const uint8_t* src, int32_t sstep, uint8_t* dst, int32_t dstep,
                             VfSize* roi, VfFilterState* st, int32_t stage) {
  if (!st || !st->kernel) return;
  RunStrip(
      src, sstep, dst, dstep, roi, st, stage,
      [st](const uint8_t* s, uint8_t* buf) {
        const float* p = reinterpret_cast<const float*>(s);
        float* b = reinterpret_cast<float*>(buf);
        const int32_t w = st->width, cn = st->channels, kw = st->kernel_width, ax = st->anchor_x;
        // Extend the row by replicated pixels, then run the kernel over it.
        float* ext = reinterpret_cast<float*>(st->rows[st->ring_rows - 1]);
        // Column x lands at ext[x + ax]. For w = 4, kw = 5 and ax = 2 there are 8 entries per
        // channel: two extra copies of column 0, the row, and two extra copies of column 3.
        // KernelTap can then read both sides without clamping.
        for (int32_t x = 0; x < w + kw - 1; ++x)
          for (int32_t c = 0; c < cn; ++c) ext[x * cn + c] = p[Clamp(x - ax, 0, w - 1) * cn + c];
        for (int32_t x = 0; x < w; ++x)
          for (int32_t c = 0; c < cn; ++c)
            b[x * cn + c] = KernelTap(KernelX<float>(st), kw, ax, ext + (x + ax) * cn + c, cn);
      },
      [st](const uint8_t** taps, uint8_t* out) {
        const int32_t n = st->width * st->channels, kh = st->kernel_height, ay = st->anchor_y;
        float* o = reinterpret_cast<float*>(out);
        float col[64];
        // Kernels of up to 64 rows are gathered into a stack column, so that KernelTap can pair
        // mirrored samples as in the row pass.
        float* column = kh <= 64 ? col : nullptr;
        for (int32_t i = 0; i < n; ++i) {
          if (column) {
            for (int32_t k = 0; k < kh; ++k) column[k] = reinterpret_cast<const float*>(taps[k])[i];
            // column + ay points at the centre sample, from which KernelTap steps both ways.
            o[i] = KernelTap(KernelY<float>(st), kh, ay, column + ay, 1);
          } else {
            // Taller kernels are summed tap by tap in double without pairing, so their last digits
            // can differ from the paired path.
            double acc = 0;
            for (int32_t k = 0; k < kh; ++k)
              acc += double(KernelY<float>(st)[k]) * reinterpret_cast<const float*>(taps[k])[i];
            o[i] = static_cast<float>(acc);
          }
        }
      });
}

void ivfSobel_8u16s_C1R(const uint8_t* src, int32_t sstep, uint8_t* dst, int32_t dstep,
                        VfSize* roi, VfFilterState* st, int32_t stage) {
  if (!st || !st->kernel || st->data_type != VF_FILTER_DT_32S) return;
  RunStrip(
      src, sstep, dst, dstep, roi, st, stage,
      [st](const uint8_t* s, uint8_t* buf) {
        int32_t* b = reinterpret_cast<int32_t*>(buf);
        const int32_t w = st->width, kw = st->kernel_width, ax = st->anchor_x;
        const int32_t* kx = KernelX<int32_t>(st);
        for (int32_t x = 0; x < w; ++x) {
          int32_t acc = 0;
          // The coefficients are applied in storage order without flipping, so -1 0 1 gives a
          // positive result where brightness rises to the right.
          for (int32_t k = 0; k < kw; ++k) acc += kx[k] * s[Clamp(x - ax + k, 0, w - 1)];
          b[x] = acc;
        }
      },
      [st](const uint8_t** taps, uint8_t* out) {
        int16_t* o = reinterpret_cast<int16_t*>(out);
        const int32_t* ky = KernelY<int32_t>(st);
        for (int32_t x = 0; x < st->width; ++x) {
          int32_t acc = 0;
          for (int32_t k = 0; k < st->kernel_height; ++k)
            acc += ky[k] * reinterpret_cast<const int32_t*>(taps[k])[x];
          // Saturates instead of wrapping. Aperture 7 needs it: smoothing weights sum to 64 and
          // the positive derivative weights to 10, so a strong edge can reach 640 * 255 = 163200.
          o[x] = static_cast<int16_t>(Clamp(acc, -32768, 32767));
        }
      });
}

void ivfBlur_8u16s_C1R(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*,
                       int32_t) {}
void ivfBlur_8s16s_C1R(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*,
                       int32_t) {}
void ivfGaussianBlur_8u_CnR(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*,
                            int32_t) {}
void ivfMedianBlur_8u_CnR(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*, VfFilterState*,
                          int32_t) {}
void ivfBilateralFiltering_8u_CnR(const uint8_t*, int32_t, uint8_t*, int32_t, VfSize*,
                                  VfFilterState*, int32_t) {}

void TWISTKIT_vfSmooth(MMemMgr hMem, const void* src, void* dst, int32_t type, int32_t kw,
                       int32_t kh) {
  if (!src || !dst) return;
  VfMat hs, hd;
  const VfMat* s = vfGetMat(src, &hs, nullptr);
  VfMat* d = vfGetMat(dst, &hd, nullptr);
  if (!s || !d || s->rows != d->rows || s->cols != d->cols ||
      (s->type & VF_MAT_TYPE_MASK) != (d->type & VF_MAT_TYPE_MASK))
    return;
  if (type != VF_SMOOTH_BOX_SUM && type != VF_SMOOTH_BOX_MEAN && type != VF_SMOOTH_GAUSSIAN) return;
  const int32_t etype = s->type & VF_MAT_TYPE_MASK;
  // The low three bits of the type are the depth code and the bits above them the channel count
  // less one: type 16 is depth 0 with 3 channels.
  const int32_t depth = etype & 7, cn = etype / 8 + 1;
  VfStripFunc fn = nullptr;
  if (depth == 0) fn = type == VF_SMOOTH_BOX_MEAN ? ivfBlur_8u_CnR
                       : type == VF_SMOOTH_BOX_SUM ? ivfBlur_8u16s_C1R : ivfGaussianBlur_8u_CnR;
  else if (depth == 1) fn = type == VF_SMOOTH_BOX_SUM ? ivfBlur_8s16s_C1R : nullptr;
  else if (depth == 4) fn = type == VF_SMOOTH_GAUSSIAN ? ivfGaussianBlur_32f_CnR : ivfBlur_32f_CnR;
  if (!fn) return;
  // A single row has no vertical neighbours, so the kernel height drops to 1 and a mean divides by
  // kw alone.
  if (s->rows == 1) kh = 1;
  VfFilterState* st = nullptr;
  ivfSmoothInitAlloc(hMem, s->cols, depth, cn, kw, kh, type, &st);
  if (!st) return;
  // Bytes per pixel, needed for the packed row length when a single-row matrix has a step of 0.
  const int32_t elem = ivmfb_vfPixSize[etype];
  VfSize roi = {s->cols, s->rows};
  fn(s->data, s->step ? s->step : s->cols * elem, d->data, d->step ? d->step : d->cols * elem,
     &roi, st, VF_STRIP_WHOLE);
  ivfSmoothFree(&st, hMem);
}

}  // extern "C"
