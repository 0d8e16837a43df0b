/*
 * Toolkit of operations on 8-bit image planes for finding small dark spots in a brightness plane
 * and drawing or cleaning masks. Planes are raw pointers with a pitch, and scratch memory comes
 * from the caller's manager and is released before returning. RT31SobelCannyByMask writes a
 * candidate map where 0 means possible and 255 means rejected; RT31MoleMatch reads a map of that
 * form, rejects more of it and writes scores centred on 128. RT31SoftThres uses the same 128 as
 * its empty level and grows regions from the strongest peaks. The morphology, drawing and scaling
 * functions work on marks of one byte value and keep no state between calls.
 */
#include "vfs_blemish_ops.h"

#include <math.h>

#include "rt31_math.h"
#include "rt31_mem.h"

namespace {

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Abs(int32_t a) { return a < 0 ? -a : a; }

// Widening y to pointer size before the multiplication keeps row offsets of large planes from
// overflowing 32 bits.
uint8_t* At(uint8_t* p, int32_t pitch, int32_t x, int32_t y) { return p + static_cast<intptr_t>(y) * pitch + x; }
const uint8_t* At(const uint8_t* p, int32_t pitch, int32_t x, int32_t y) {
  return p + static_cast<intptr_t>(y) * pitch + x;
}

// Ring values of the mole templates, from the centre outward.
const uint8_t kRings7[4] = {0, 45, 56, 56};
const uint8_t kRings11[6] = {0, 11, 26, 30, 30, 30};
const uint8_t kRings15[8] = {0, 4, 13, 21, 24, 24, 24, 24};
const uint8_t kRings21[11] = {0, 5, 16, 28, 38, 43, 43, 43, 43, 43, 43};

// Rings past the end of a table take its last entry, and a K without its own table uses the 7-wide
// one. So K = 9, ring 4 gives 56.
int32_t RingValue(int32_t K, int32_t ring) {
  switch (K) {
    case 11: return kRings11[Min(ring, 5)];
    case 15: return kRings15[Min(ring, 7)];
    case 21: return kRings21[Min(ring, 10)];
    default: return kRings7[Min(ring, 3)];
  }
}

// Morphology over kw x kh windows of the given value; `keep` keeps interior pixels of other values.
int32_t Morph(MMemMgr mem, uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t kw, int32_t kh,
              uint8_t value, bool keep) {
  const uint32_t n = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
  auto* out = static_cast<uint8_t*>(MMemAlloc(mem, n > 0 ? n : 1));
  if (!out) return RT31_ERR_NO_MEMORY;
  // Results go to a separate plane so that freshly written pixels are not themselves expanded.
  // Whatever is not written below ends as 255, including other values when keep is false.
  MMemSet(out, 255, n);
  const bool supported = (kw == 3 && kh == 3) || (kw == 5 && kh == 5);
  const int32_t rx = kw / 2, ry = kh / 2;
  // A window other than 3 x 3 or 5 x 5 skips the work, yet the copy at the end still runs, so the
  // plane becomes 255 throughout and the result is RT31_OK.
  if (supported && !(keep && h <= 2 * ry)) {
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t v = *At(plane, pitch, x, y);
        const bool interior = x >= rx && y >= ry && x < w - rx && y < h - ry;
        if (keep && interior && v != 255 && v != value) out[y * w + x] = v;
      }
    }
    // Only centres whose whole window fits in the plane expand, so the writes to out need no
    // bounds checks. A value pixel in the margin survives only if an inner one reaches it.
    for (int32_t y = ry; y < h - ry; ++y) {
      for (int32_t x = rx; x < w - rx; ++x) {
        if (*At(plane, pitch, x, y) != value) continue;
        for (int32_t j = -ry; j <= ry; ++j) {
          for (int32_t i = -rx; i <= rx; ++i) {
            uint8_t* o = &out[(y + j) * w + x + i];
            // With keep set, growth covers only 255 or value pixels, so a region marked with
            // another number is not overwritten.
            const uint8_t own = *At(plane, pitch, x + i, y + j);
            if (!keep || own == 255 || own == value) *o = value;
          }
        }
      }
    }
  }
  for (int32_t y = 0; y < h; ++y) MMemCpy(At(plane, pitch, 0, y), out + y * w, static_cast<uint32_t>(w));
  MMemFree(mem, out);
  return RT31_OK;
}

// The 3 x 3 Sobel gradients of row r1's inner samples, their magnitudes |gx| + |gy| and
// the row's largest and summed magnitudes.
void SobelRow(const uint8_t* __restrict r0, const uint8_t* __restrict r1, const uint8_t* __restrict r2,
              int32_t* __restrict ox, int32_t* __restrict oy, int32_t* __restrict om, int32_t w, int32_t* mmax,
              int64_t* msum) {
  int32_t rowMax = 0, rowSum = 0;  // a row's sum stays below 2^31 for rows up to 2^20 pixels
  for (int32_t x = 1; x < w - 1; ++x) {
    const int32_t a = (r0[x + 1] + 2 * r1[x + 1] + r2[x + 1]) - (r0[x - 1] + 2 * r1[x - 1] + r2[x - 1]);
    const int32_t b = (r2[x - 1] + 2 * r2[x] + r2[x + 1]) - (r0[x - 1] + 2 * r0[x] + r0[x + 1]);
    // Each gradient is at most 4 * 255 = 1020 in size, so m is at most 2040, and 2040 * 2^20 still
    // fits a signed 32-bit sum.
    const int32_t m = Abs(a) + Abs(b);
    ox[x] = a, oy[x] = b, om[x] = m;
    rowMax = Max(rowMax, m), rowSum += m;
  }
  *mmax = Max(*mmax, rowMax), *msum += rowSum;
}

void SetPx(uint8_t* p, int32_t pitch, int32_t w, int32_t h, int32_t x, int32_t y, uint8_t v) {
  if (x >= 0 && y >= 0 && x < w && y < h) *At(p, pitch, x, y) = v;
}

}  // namespace

extern "C" {

// Widens the rectangle by about a tenth of its width on all four sides, then snaps outward to
// multiples of 4 * s and clips to W x H. With s = 4 and left 105, right 305, the width 200 gives d
// = 20, so 85 snaps down to 80 and 325 up to 336. The clip to W or H comes last, so right and
// bottom may not be multiples there. s must not be 0.
void RT31ExtendFaceRect(Rect* out, const Rect* f, int32_t W, int32_t H, int32_t s) {
  const int32_t a = 4 * s, fw = f->right - f->left;
  const int32_t d = (((92668 * static_cast<int64_t>(fw)) >> 16) / 2 - fw / 2) / 2;
  out->left = (Max(f->left - d, 0) / a) * a;
  out->top = (Max(f->top - d, 0) / a) * a;
  const int32_t r = Min(f->right + d, W), b = Min(f->bottom + d, H);
  out->right = Min(a * ((r + a - 1) / a), W);
  out->bottom = Min(a * ((b + a - 1) / a), H);
}

int32_t RT31ReduceImg2YCh(const RT31_OFFSCREEN* img, uint8_t* dst, int32_t pitch, int32_t W, int32_t H) {
  const uint32_t fmt = img->u32Format;
  const bool planar = fmt == 0x10000013u || fmt == 0x30000013u || fmt == 0x50000013u || fmt == 0x35000013u ||
                      fmt == 0x51000013u || fmt == 0x52800013u;
  if (!planar && fmt != 0x20000013u && fmt != 0x21000013u && fmt != 0x24000013u) return RT31_ERR_FORMAT;
  if (W < 1 || H < 1) return RT31_OK;
  // Steps in 16.16 fixed point, rounded down, so the last sample stays inside the source. A width
  // of 640 reduced to 320 gives a step of 131072, and column 3 reads source column 6.
  const int64_t sx = (static_cast<int64_t>(img->lWidth) << 16) / W, sy = (static_cast<int64_t>(img->lHeight) << 16) / H;
  for (int32_t j = 0; j < H; ++j) {
    const int32_t y = static_cast<int32_t>((j * sy) >> 16);
    for (int32_t i = 0; i < W; ++i) {
      const int32_t x = static_cast<int32_t>((i * sx) >> 16);
      uint8_t v;
      if (planar) {
        v = img->ppu8Plane[0][static_cast<intptr_t>(y) * img->pi32Pitch[0] + x];
      } else if (fmt == 0x24000013u) {
        v = static_cast<uint8_t>(RT31ImgGetPixel(img, x, y) >> 16);
      } else {
        // These formats hold two bytes per pixel in one buffer; 0x21000013 has the wanted byte
        // second, the other one first.
        v = img->pData[static_cast<intptr_t>(y) * img->lPitch + 2 * x + (fmt == 0x21000013u ? 1 : 0)];
      }
      dst[static_cast<intptr_t>(j) * pitch + i] = v;
    }
  }
  return RT31_OK;
}

// The comparison is strict: a pixel equal to t becomes 0.
void RT31Threshold(const uint8_t* s, int32_t sp, int32_t w, int32_t h, uint8_t* d, int32_t dp, int32_t t) {
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) *At(d, dp, x, y) = *At(s, sp, x, y) > t ? 255 : 0;
}

// Only writes 255 where s equals v; other pixels of d keep what they held, so several exclusions
// can be applied to one map in turn.
void RT31ExcludeCandidates(const uint8_t* s, int32_t sp, int32_t w, int32_t h, uint8_t* d, int32_t dp, uint8_t v) {
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (*At(s, sp, x, y) == v) *At(d, dp, x, y) = 255;
}

void RT31Resize(const uint8_t* s, int32_t sp, int32_t sw, int32_t sh, uint8_t* d, int32_t dp, int32_t dw, int32_t dh,
                int32_t mode) {
  if (sw == dw && sh == dh) {
    for (int32_t y = 0; y < dh; ++y) MMemCpy(At(d, dp, 0, y), At(s, sp, 0, y), static_cast<uint32_t>(dw));
    return;
  }
  // Only mode 0 scales. Any other mode leaves d untouched unless the sizes are equal, in which
  // case the rows were already copied above.
  if (mode != 0 || dw < 1 || dh < 1) return;
  // The added half makes the step slightly long, so strong enlargement can run past the source,
  // and the Min below is needed. From 2 to 8 columns the step is 20480, and column 7 maps to 2,
  // which is clamped to 1.
  const int64_t fx = ((static_cast<int64_t>(sw) << 16) + 32768) / dw, fy = ((static_cast<int64_t>(sh) << 16) + 32768) / dh;
  for (int32_t y = 0; y < dh; ++y)
    for (int32_t x = 0; x < dw; ++x)
      *At(d, dp, x, y) = *At(s, sp, Min(static_cast<int32_t>((x * fx) >> 16), sw - 1), Min(static_cast<int32_t>((y * fy) >> 16), sh - 1));
}

int32_t RT31SobelCannyByMask(MMemMgr mem, const uint8_t* Y, int32_t pitch, const uint8_t* mask, int32_t mp,
                             uint8_t* weak, int32_t wp, uint8_t* edge, int32_t ep, int32_t* grad, int32_t gp, int32_t w,
                             int32_t h) {
  const uint32_t n = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
  auto* gx = static_cast<int32_t*>(MMemAlloc(mem, 4u * n));
  auto* gy = static_cast<int32_t*>(MMemAlloc(mem, 4u * n));
  auto* mag = static_cast<int32_t*>(MMemAlloc(mem, 4u * n));
  if (!gx || !gy || !mag) {
    MMemFree(mem, gx), MMemFree(mem, gy), MMemFree(mem, mag);
    return RT31_ERR_NO_MEMORY;
  }
  // SobelRow writes inner pixels only, so the zeros here are what the outermost rows and columns
  // keep as their gradient.
  MMemSet(gx, 0, 4u * n), MMemSet(gy, 0, 4u * n), MMemSet(mag, 0, 4u * n);
  int32_t mmax = 0;
  int64_t msum = 0;
  for (int32_t y = 1; y < h - 1; ++y) {
    SobelRow(At(Y, pitch, 0, y - 1), At(Y, pitch, 0, y), At(Y, pitch, 0, y + 1), gx + y * w, gy + y * w, mag + y * w,
             w, &mmax, &msum);
  }
  if (grad)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) grad[static_cast<intptr_t>(y) * gp + x] = mag[y * w + x];
  int32_t r = RT31_OK;
  // A flat plane has no edges, and this branch also keeps mmax = 0 out of the division for scale.
  if (mmax == 0) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) *At(weak, wp, x, y) = 255, *At(edge, ep, x, y) = 1;
  } else {
    // High threshold from the histogram of masked gradients on every second pixel of every second row.
    int32_t hist[257] = {};
    int64_t N = 0;
    // Maps magnitudes to bins 0 to 256, with mmax at the top. For mmax = 600 the scale is 27962,
    // and a magnitude of 300 falls in bin 127.
    const int64_t scale = (int64_t{1} << 24) / mmax;
    for (int32_t y = 0; y < h; y += 2)
      for (int32_t x = 0; x < w; x += 2)
        if (*At(mask, mp, x, y) == 255) ++hist[Min(static_cast<int32_t>((mag[y * w + x] * scale) >> 16), 256)], ++N;
    int64_t sum = 0;
    bool reset = false;
    int32_t t = 255;
    for (; t >= 0; --t) {
      sum += hist[t];
      // Going down from the strongest bin, the first 1 % of samples is dropped once as outliers,
      // then the scan stops when a further 5 % is gathered. With N = 10000 the count restarts on
      // reaching 100 and stops on reaching 500.
      if (!reset && sum >= N / 100) sum = 0, reset = true;
      if (sum >= 5 * N / 100) break;
    }
    // Turns the bin back into a magnitude: mmax = 600 and t = 64 give 150. The clamp to 50..200
    // keeps very soft or very harsh images within a workable range.
    const int32_t high = t < 0 ? 200 : Max(50, Min(200, static_cast<int32_t>((static_cast<int64_t>(mmax) * t) >> 8)));
    // One and a half times the average magnitude. It decides the weak map only and is independent
    // of the edge thresholds.
    const int64_t weakT = (3 * msum) / (2 * static_cast<int64_t>(Max(w - 1, 1)) * Max(h - 1, 1));
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const bool border = y < 2 || y >= h - 2;
        *At(weak, wp, x, y) = !border && mag[y * w + x] > weakT && *At(mask, mp, x, y) == 255 ? 0 : 255;
        *At(edge, ep, x, y) = 1;
      }
    }
    // Capacity counts x, y pairs, hence 8 bytes per entry.
    int32_t cap = n >= 10250 ? static_cast<int32_t>(n / 10) : 1024, top = 0;
    auto* stack = static_cast<int32_t*>(MMemAlloc(mem, 8u * static_cast<uint32_t>(cap)));
    if (!stack) r = RT31_ERR_NO_MEMORY;
    auto push = [&](int32_t x, int32_t y) {
      if (top >= cap) {
        const int32_t grown = Max(cap + cap / 2, cap + 8);
        auto* s2 = static_cast<int32_t*>(MMemAlloc(mem, 8u * static_cast<uint32_t>(grown)));
        // The old stack is still intact here, so the caller records the error and the common
        // release at the end frees it.
        if (!s2) return false;
        MMemCpy(s2, stack, 8u * static_cast<uint32_t>(top));
        MMemFree(mem, stack);
        stack = s2, cap = grown;
      }
      stack[2 * top] = x, stack[2 * top + 1] = y, ++top;
      return true;
    };
    // Edge codes from here on: 1 is no edge, 0 is a peak above low that is not yet linked, 2 is a
    // confirmed edge. After linking, peaks that no strong edge reached remain 0. The loops test r
    // == 0, so they rely on RT31_OK being 0.
    const int32_t low = high * 60 / 100;
    for (int32_t y = 1; r == 0 && y < h - 1; ++y) {
      bool flag = false;
      for (int32_t x = 2; x < w - 2; ++x) {
        const int32_t m = mag[y * w + x];
        uint8_t* e = At(edge, ep, x, y);
        if (m <= low) {
          *e = 1, flag = false;
          continue;
        }
        const int64_t ax = Abs(gx[y * w + x]), ay = Abs(gy[y * w + x]);
        bool peak;
        // Sorts the gradient direction without trigonometry: 13573 / 32768 is tan 22.5 degrees and
        // (13573 + 65536) / 32768 is tan 67.5 degrees. For gx = 100, gy = 30 the ratio 0.3 is
        // below the first, so the left and right neighbours are compared.
        if (ay * 32768 < 13573 * ax) {
          // Strict on one side and not on the other, so two equal neighbours yield one peak
          // instead of none or two.
          peak = m > mag[y * w + x - 1] && m >= mag[y * w + x + 1];
        } else if (ay * 32768 > (13573 + 65536) * ax) {
          peak = m > mag[(y - 1) * w + x] && m >= mag[(y + 1) * w + x];
        } else {
          // Gradients of equal sign point along the top-left to bottom-right diagonal, those of
          // opposite sign along the other one; s selects the matching pair of neighbours.
          const int32_t s = (gx[y * w + x] ^ gy[y * w + x]) < 0 ? -1 : 1;
          peak = m > mag[(y - 1) * w + x - s] && m > mag[(y + 1) * w + x + s];
        }
        if (!peak) {
          *e = 1, flag = false;
          continue;
        }
        // A strong peak beside or below an already confirmed one is left at 0 instead of being
        // pushed. It touches that edge, so the linking below reaches it anyway and the stack stays
        // smaller.
        if (m > high && !flag && *At(edge, ep, x, y - 1) != 2) {
          *e = 2;
          if (!push(x, y)) r = RT31_ERR_NO_MEMORY;
          flag = true;
        } else {
          *e = 0;
        }
      }
    }
    while (r == 0 && top > 0) {
      --top;
      const int32_t x = stack[2 * top], y = stack[2 * top + 1];
      for (int32_t j = -1; j <= 1 && r == 0; ++j) {
        for (int32_t i = -1; i <= 1; ++i) {
          const int32_t xx = x + i, yy = y + j;
          // Only unlinked peaks are taken, and they become 2 before being pushed, so no pixel
          // enters the stack twice.
          if (xx < 0 || yy < 0 || xx >= w || yy >= h || *At(edge, ep, xx, yy) != 0) continue;
          *At(edge, ep, xx, yy) = 2;
          if (!push(xx, yy)) {
            r = RT31_ERR_NO_MEMORY;
            break;
          }
        }
      }
    }
    MMemFree(mem, stack);
  }
  MMemFree(mem, gx), MMemFree(mem, gy), MMemFree(mem, mag);
  return r;
}

// Fills K x K contiguous bytes with square rings around the centre: dark in the middle and
// brighter outward.
void RT31FSpecial(int32_t K, uint8_t* t) {
  const int32_t c = K / 2;
  for (int32_t y = 0; y < K; ++y)
    for (int32_t x = 0; x < K; ++x) t[y * K + x] = static_cast<uint8_t>(RingValue(K, Max(Abs(x - c), Abs(y - c))));
}

int32_t RT31MoleMatch(MMemMgr mem, const uint8_t* Y, int32_t pitch, int32_t w, int32_t h, uint8_t* weak, int32_t wp,
                      uint8_t* out, int32_t op, int32_t r0, int32_t r1, int32_t step) {
  for (int32_t y = 0; y < h; ++y) MMemSet(At(out, op, 0, y), 0, static_cast<uint32_t>(w));
  if (step < 1 || w < 1 || h < 1) return RT31_OK;
  // Kmax is the window size at the last step that does not pass r1, and it serves as the overlap
  // between bands.
  const int32_t Kmax = ((3 * (r0 + step * ((r1 - r0) / step))) / 10) * 2 + 1;
  const int32_t w4 = (w + 4) & ~3;
  int32_t nb = 1;
  while (static_cast<int64_t>(h) * (w4 / nb) * 6 + 102400 > 2097152 && nb < h) nb *= 2;
  // 32-bit sums of the whole plane: every window sum of the bands is exact.
  const int32_t P = w + 1;
  // One extra row and column of zeros lets box treat windows touching the top or left edge like
  // any other.
  const uint32_t cells = static_cast<uint32_t>(P) * static_cast<uint32_t>(h + 1);
  auto* S = static_cast<uint32_t*>(MMemAlloc(mem, 4u * cells));
  auto* Q = static_cast<uint64_t*>(MMemAlloc(mem, 8u * cells));
  auto* T = static_cast<uint8_t*>(MMemAlloc(mem, 21u * 21u));
  if (!S || !Q || !T) {
    MMemFree(mem, S), MMemFree(mem, Q), MMemFree(mem, T);
    return RT31_ERR_NO_MEMORY;
  }
  for (int32_t x = 0; x < P; ++x) S[x] = 0, Q[x] = 0;
  for (int32_t y = 0; y < h; ++y) {
    uint32_t rs = 0;
    uint64_t rq = 0;
    S[(y + 1) * P] = 0, Q[(y + 1) * P] = 0;
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = *At(Y, pitch, x, y);
      rs += v, rq += v * v;
      S[(y + 1) * P + x + 1] = S[y * P + x + 1] + rs;
      Q[(y + 1) * P + x + 1] = Q[y * P + x + 1] + rq;
    }
  }
  // Sum over x0..x1-1 and y0..y1-1 from four table corners. The corners are widened before
  // subtracting, so the totals in S must not wrap: 255 * w * h has to fit 32 bits.
  auto box = [&](const auto* I, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return static_cast<int64_t>(I[y1 * P + x1]) - static_cast<int64_t>(I[y0 * P + x1]) -
           static_cast<int64_t>(I[y1 * P + x0]) + static_cast<int64_t>(I[y0 * P + x0]);
  };
  const int32_t rowsPer = h / nb;
  // Scales run in order and share weak, so a pixel rejected at one radius is skipped at later
  // ones, though a score already in out stays.
  for (int32_t r = r0; r < r1; r += step) {
    const int32_t K = ((3 * r) / 10) * 2 + 1, c = K / 2;
    // T holds 21 x 21 bytes, so larger windows cannot be built.
    if (K > 21) continue;
    RT31FSpecial(K, T);
    int32_t b = 0;
    while ((1 << b) <= K) ++b;
    int64_t tsum = 0;
    for (int32_t i = 0; i < K * K; ++i) tsum += T[i];
    const int64_t m256 = (tsum * 256) / (K * K);
    int64_t vT = 0;
    for (int32_t i = 0; i < K * K; ++i) {
      // d is 16 times the deviation from the template mean, so the shift by 8 after the loop
      // brings the sum of squares back to scale.
      const int64_t d = 16 * T[i] - m256 / 16;
      vT += d * d;
    }
    vT >>= 8;
    // Fixed-point reciprocal of K, replacing a division per pixel. For K = 7, b is 3 and inv is
    // 74899, so a sum of 4900 gives 4900 * 74899 >> 19 = 700.
    const int64_t inv = ((int64_t{1} << (b + 16)) + (int64_t{1} << b) - 1) / K;
    const int32_t outer = RingValue(K, c);
    for (int32_t band = 0; band < nb; ++band) {
      const int32_t start = band * rowsPer;
      // Bands before the last extend by Kmax so that windows straddling a boundary are scored. A
      // window visited by two bands gets the same score, and out keeps the maximum, so the overlap
      // does no harm.
      const int32_t rows = band == nb - 1 ? rowsPer : Min(rowsPer + Kmax, h - start);
      for (int32_t y = start; y < start + rows - K; ++y) {
        for (int32_t x = 0; x < w - K; ++x) {
          uint8_t* wc = At(weak, wp, x + c, y + c);
          if (*wc != 0) continue;
          const int64_t s = box(S, x, y, x + K, y + K), q = box(Q, x, y, x + K, y + K);
          // This is s / K, not the average s / (K * K): its square is then exactly the term to
          // subtract from q to leave the sum of squared deviations.
          const int64_t mean = (s * inv) >> (b + 16);
          const int64_t vI = q - mean * mean;
          // Covariance from nested squares instead of K * K products. The whole window is weighted
          // by the outer ring less the mean, then each inner square adds the step between two
          // rings, so a pixel's steps add up to its own ring value. For K = 7 the steps are -45,
          // -11 and 0.
          int64_t cov = ((outer * 256 - m256) * s) >> 8;
          for (int32_t i = 0; i < c; ++i)
            cov += static_cast<int64_t>(RingValue(K, i) - RingValue(K, i + 1)) * box(S, x + c - i, y + c - i, x + c + i + 1, y + c + i + 1);
          // A uniform window has vI = 0 and no defined correlation; it is passed over with weak
          // and out unchanged.
          if (vI == 65536 || vT == 65536 || vI == 0) continue;
          int64_t den;
          // The three forms all approximate vI * vT / 256 and differ only in where the shift is
          // applied.
          if (vI <= 65536 && vT <= 65536) {
            den = (vI * vT) >> 8;
          } else if (vI <= 65536) {
            den = vI * (vT >> 8);
          } else {
            den = (vI >> 8) * vT;
          }
          if (den <= 0) continue;
          // cov^2 in 64 bits (a 32-bit product wraps for |cov| of 65536 and more).
          const uint64_t q2 = static_cast<uint64_t>(cov * cov) / static_cast<uint64_t>(den);
          const int64_t qq = static_cast<int64_t>(q2 > 0x7FFFFFFF ? 0x7FFFFFFF : q2) >> 1;
          const int64_t score = cov > 0 ? (128 + qq > 255 ? 255 : 128 + qq) : (128 - qq < 0 ? 0 : 128 - qq);
          uint8_t* o = At(out, op, x + c, y + c);
          // Anything not above neutral, such as a spot brighter than its surroundings, is struck
          // from the candidates for good.
          if (score > 128) {
            if (score > *o) *o = static_cast<uint8_t>(score);
          } else {
            *wc = 255;
          }
        }
      }
    }
  }
  MMemFree(mem, S), MMemFree(mem, Q), MMemFree(mem, T);
  return RT31_OK;
}

// Hysteresis in place: local peaks above high seed 4-connected regions that are painted with fill,
// each with its own lower limit. The caller supplies stack with room for cap x, y pairs.
int32_t RT31SoftThres(MMemMgr mem, uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t* stack, int32_t cap,
                      int32_t high, int32_t low, int32_t base, uint8_t fill) {
  auto* seeds = static_cast<int32_t*>(MMemAlloc(mem, 3u * 1024u * sizeof(int32_t)));
  if (!seeds) return RT31_ERR_NO_MEMORY;
  int32_t ns = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = At(plane, pitch, x, y);
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
        *p = 128;
        continue;
      }
      const int32_t v = *p;
      // Ties count as peaks, so a plateau may give several seeds. After 1024 seeds further peaks
      // are ignored.
      if (v > high && v >= *At(plane, pitch, x - 1, y) && v >= *At(plane, pitch, x + 1, y) &&
          v >= *At(plane, pitch, x, y - 1) && v >= *At(plane, pitch, x, y + 1) && ns < 1024) {
        seeds[3 * ns] = v, seeds[3 * ns + 1] = x, seeds[3 * ns + 2] = y, ++ns;
      } else if (v < low) {
        *p = 128;
      }
    }
  }
  // Ascending by value (selection of the first minimum); used from the highest down.
  for (int32_t i = 0; i < ns; ++i) {
    int32_t m = i;
    for (int32_t j = i + 1; j < ns; ++j)
      if (seeds[3 * j] < seeds[3 * m]) m = j;
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t t = seeds[3 * i + k];
      seeds[3 * i + k] = seeds[3 * m + k], seeds[3 * m + k] = t;
    }
  }
  for (int32_t i = ns - 1; i >= 0; --i) {
    const int32_t v = seeds[3 * i];
    // The limit is a percentage of the peak, starting at base and falling by up to 10 points for
    // brighter peaks; high must not be 256. With high = 200, base = 90 and v = 228 the quotient is
    // -5, X is 21810, and t becomes 194, about 85 % of 228.
    const int32_t X = ((v - high) * 10 / (high - 256) + base) * 256 + 50;
    int32_t t = (v * (X / 100) + 128) >> 8;
    if (t < low) t = low;
    // 128 is the cleared level, so a limit this low would let the region spill across the
    // background and border.
    if (t <= 128) continue;
    int32_t n = 1;
    stack[0] = seeds[3 * i + 1], stack[1] = seeds[3 * i + 2];
    while (n > 0) {
      --n;
      const int32_t x = stack[2 * n], y = stack[2 * n + 1];
      uint8_t* p = At(plane, pitch, x, y);
      // A pixel can be pushed by several neighbours before it is painted, and a seed may lie in a
      // region grown from a higher peak; both cases end here.
      if (*p == fill) continue;
      *p = fill;
      const int32_t nb[4][2] = {{x, y + 1}, {x - 1, y}, {x + 1, y}, {x, y - 1}};
      for (const auto& q : nb) {
        // Near the capacity neighbours are dropped rather than written past the stack, so a very
        // large region may stay partly unfilled.
        if (n >= cap - 4) break;
        if (q[0] < 0 || q[1] < 0 || q[0] >= w || q[1] >= h) continue;
        const uint8_t qv = *At(plane, pitch, q[0], q[1]);
        if (qv < t || qv == fill) continue;
        stack[2 * n] = q[0], stack[2 * n + 1] = q[1], ++n;
      }
    }
  }
  MMemFree(mem, seeds);
  return RT31_OK;
}

int32_t RT31Dilate(MMemMgr mem, uint8_t* p, int32_t pitch, int32_t w, int32_t h, int32_t kw, int32_t kh, uint8_t v) {
  return Morph(mem, p, pitch, w, h, kw, kh, v, false);
}

int32_t RT31Dilate_KeepOthers(MMemMgr mem, uint8_t* p, int32_t pitch, int32_t w, int32_t h, int32_t kw, int32_t kh,
                              uint8_t v) {
  return Morph(mem, p, pitch, w, h, kw, kh, v, true);
}

// A pixel survives only if its whole window equals v, and survivors are written as 0 whatever v
// is; everything else, margins included, becomes 255.
int32_t RT31Erose(MMemMgr mem, uint8_t* p, int32_t pitch, int32_t w, int32_t h, int32_t kw, int32_t kh, uint8_t v) {
  const uint32_t n = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
  auto* out = static_cast<uint8_t*>(MMemAlloc(mem, n > 0 ? n : 1));
  if (!out) return RT31_ERR_NO_MEMORY;
  MMemSet(out, 255, n);
  const int32_t rx = kw / 2, ry = kh / 2;
  for (int32_t y = ry; y < h - ry; ++y) {
    for (int32_t x = rx; x < w - rx; ++x) {
      bool all = true;
      for (int32_t j = -ry; j <= ry && all; ++j)
        for (int32_t i = -rx; i <= rx && all; ++i) all = *At(p, pitch, x + i, y + j) == v;
      if (all) out[y * w + x] = 0;
    }
  }
  for (int32_t y = 0; y < h; ++y) MMemCpy(At(p, pitch, 0, y), out + y * w, static_cast<uint32_t>(w));
  MMemFree(mem, out);
  return RT31_OK;
}

int32_t RT31vDistance1L(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { return Abs(x1 - x2) + Abs(y1 - y2); }

// End points may lie outside the plane, since SetPx clips pixel by pixel.
void RT31vLineTo(uint8_t* p, int32_t pitch, int32_t w, int32_t h, uint8_t v, int32_t x1, int32_t y1, int32_t x2,
                 int32_t y2) {
  if (x1 == x2) {
    for (int32_t y = Min(y1, y2); y <= Max(y1, y2); ++y) SetPx(p, pitch, w, h, x1, y, v);
    return;
  }
  if (y1 == y2) {
    for (int32_t x = Min(x1, x2); x <= Max(x1, x2); ++x) SetPx(p, pitch, w, h, x, y1, v);
    return;
  }
  const float k = static_cast<float>(y1 - y2) / static_cast<float>(x1 - x2);
  const float c = static_cast<float>(y1) - static_cast<float>(x1) * k;
  // Walking along the longer axis leaves no gaps. From (0,0) to (4,2) the slope is 0.5, and the
  // rows are 0, 0, 1, 1, 2 because the cast truncates.
  if (fabsf(k) < 1.0f) {
    for (int32_t x = Min(x1, x2); x <= Max(x1, x2); ++x) SetPx(p, pitch, w, h, x, static_cast<int32_t>(c + x * k), v);
  } else {
    for (int32_t y = Min(y1, y2); y <= Max(y1, y2); ++y) SetPx(p, pitch, w, h, static_cast<int32_t>((y - c) / k), y, v);
  }
}

// Draws the closed outline first, then fills each row between its outermost marks. Notches between
// those marks are therefore filled too, and v pixels already inside the bounding box can widen a
// span.
void RT31vFillMultiPolygon(uint8_t* p, int32_t pitch, int32_t w, int32_t h, const Point* pts, int32_t n, uint8_t v) {
  if (n < 1) return;
  if (n == 1) return SetPx(p, pitch, w, h, pts[0].x, pts[0].y, v);
  if (n == 2) return RT31vLineTo(p, pitch, w, h, v, pts[0].x, pts[0].y, pts[1].x, pts[1].y);
  RT31vLineTo(p, pitch, w, h, v, pts[n - 1].x, pts[n - 1].y, pts[0].x, pts[0].y);
  int32_t x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
  for (int32_t i = 1; i < n; ++i) {
    RT31vLineTo(p, pitch, w, h, v, pts[i].x, pts[i].y, pts[i - 1].x, pts[i - 1].y);
    x0 = Min(x0, pts[i].x), x1 = Max(x1, pts[i].x), y0 = Min(y0, pts[i].y), y1 = Max(y1, pts[i].y);
  }
  for (int32_t y = Max(y0, 0); y <= Min(y1, h - 1); ++y) {
    int32_t a = -1, b = -1;
    for (int32_t x = Max(x0, 0); x <= Min(x1, w - 1); ++x) {
      if (*At(p, pitch, x, y) != v) continue;
      if (a < 0) a = x;
      b = x;
    }
    for (int32_t x = a; a >= 0 && x <= b; ++x) *At(p, pitch, x, y) = v;
  }
}

// The limit is strict: r = 0 draws nothing and r = 1 only the centre.
void RT31vFillCircle(uint8_t* p, int32_t pitch, int32_t w, int32_t h, int32_t cx, int32_t cy, int32_t r, uint8_t v) {
  for (int32_t y = Max(cy - r, 0); y <= Min(cy + r, h - 1); ++y)
    for (int32_t x = Max(cx - r, 0); x <= Min(cx + r, w - 1); ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) *At(p, pitch, x, y) = v;
}

// P[0], P[2] are the ends of one axis and P[1], P[3] those of the other, at any rotation. A pixel
// is inside if its distances to the two foci add up to at most the long axis.
void RT31vFillEllipse(uint8_t* p, int32_t pitch, int32_t w, int32_t h, const Point* P, uint8_t v) {
  auto len = [](const Point& a, const Point& b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return static_cast<int32_t>(RT31FSQRT(dx * dx + dy * dy));
  };
  const int32_t a = len(P[0], P[2]) / 2, b = len(P[1], P[3]) / 2;
  if (a == 0) return;
  if (a == b) return RT31vFillCircle(p, pitch, w, h, (P[0].x + P[2].x) / 2, (P[0].y + P[2].y) / 2, a, v);
  const Point& e0 = a > b ? P[0] : P[1];
  const Point& e1 = a > b ? P[2] : P[3];
  const int32_t A = Max(a, b), B = Min(a, b);
  const Point C = {(e0.x + e1.x) / 2, (e0.y + e1.y) / 2};
  // Distance from centre to focus: half axes 5 and 3 give 4.
  const int32_t c = static_cast<int32_t>(sqrtf(static_cast<float>(A * A - B * B)));
  // Multiplying by c before dividing by A matters, since c / A alone would be 0 in integers
  // whenever c is below A.
  const Point f0 = {C.x + (e0.x - C.x) * c / A, C.y + (e0.y - C.y) * c / A};
  const Point f1 = {C.x + (e1.x - C.x) * c / A, C.y + (e1.y - C.y) * c / A};
  for (int32_t y = Max(C.y - A, 0); y <= Min(C.y + A, h - 1); ++y) {
    for (int32_t x = Max(C.x - A, 0); x <= Min(C.x + A, w - 1); ++x) {
      const double d = sqrt(static_cast<double>((x - f0.x) * (x - f0.x) + (y - f0.y) * (y - f0.y))) +
                       sqrt(static_cast<double>((x - f1.x) * (x - f1.x) + (y - f1.y) * (y - f1.y)));
      if (d <= 2.0 * A) *At(p, pitch, x, y) = v;
    }
  }
}

// Gives the two points d / 2 away from the segment's midpoint, at right angles to it. If either
// output is null, neither is written.
void RT31vPerpendPoint(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Point* P, Point* Q, int32_t d) {
  if (!P || !Q) return;
  const int32_t mx = (x1 + x2) / 2, my = (y1 + y2) / 2, hd = d / 2;
  if (x1 == x2) {
    *P = {mx - hd, my}, *Q = {mx + hd, my};
    return;
  }
  if (y1 == y2) {
    *P = {mx, my - hd}, *Q = {mx, my + hd};
    return;
  }
  // r is the vertical offset of a parallel line at distance d / 2. For (0,0) to (10,10) and d =
  // 10, P is (1,9) and Q is (9,1).
  const double k = static_cast<double>(y1 - y2) / (x1 - x2), r = (d / 2.0) * sqrt(1 + k * k);
  // y = my + (x - mx) * k + r meets y = my - (x - mx) / k where x - mx = -r / (k + 1 / k).
  const double dx1 = -r / (k + 1 / k), dx2 = r / (k + 1 / k);
  *P = {static_cast<int32_t>(mx + dx1 + 0.5), static_cast<int32_t>(my - dx1 / k + 0.5)};
  *Q = {static_cast<int32_t>(mx + dx2 + 0.5), static_cast<int32_t>(my - dx2 / k + 0.5)};
}

// Distance to the endless line through both points, not to the segment, cut to an integer; -1 if
// the points coincide. The point (0,10) and the line (0,0) to (10,10) give 7.
int32_t RT31vDistPt2Line(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x1 == x2 && y1 == y2) return -1;
  if (x1 == x2) return Abs(px - x2);
  if (y1 == y2) return Abs(py - y2);
  const double k = static_cast<double>(y1 - y2) / (x1 - x2);
  const double t = floor(y1 + (px - x1) * k - py + 0.5);
  return static_cast<int32_t>(fabs(t) / sqrt(1 + k * k));
}

// Least squares fit of y over x. With no spread in x, as for a single point or a vertical row,
// flag is 1 and slope and intercept are left unwritten. Points (0,1), (1,3), (2,5) give slope 2
// and intercept 1.
int32_t RT31vFitLine(const Point* pts, int32_t n, float* slope, float* intercept, int32_t* flag) {
  int64_t sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int32_t i = 0; i < n; ++i)
    sx += pts[i].x, sy += pts[i].y, sxx += static_cast<int64_t>(pts[i].x) * pts[i].x, sxy += static_cast<int64_t>(pts[i].x) * pts[i].y;
  const int64_t den = n * sxx - sx * sx;
  *flag = den == 0 ? 1 : 0;
  if (den != 0) {
    *slope = static_cast<float>(static_cast<double>(n * sxy - sx * sy) / den);
    *intercept = static_cast<float>((sy - *slope * sx) / static_cast<double>(n));
  }
  return RT31_OK;
}

// Applies weights 1-2-1 across, then down, with rounding: 10, 20, 40 gives 23. Border pixels are
// copied. The second pass reads s only at the pixel it writes, so d may be s if the pitches match.
int32_t RT31GaussSmooth(MMemMgr mem, const uint8_t* s, int32_t sp, int32_t w, int32_t h, uint8_t* d, int32_t dp) {
  const uint32_t n = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
  auto* t = static_cast<uint8_t*>(MMemAlloc(mem, n > 0 ? n : 1));
  if (!t) return RT31_ERR_NO_MEMORY;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      t[y * w + x] = (x == 0 || x == w - 1) ? *At(s, sp, x, y)
                                            : static_cast<uint8_t>((*At(s, sp, x - 1, y) + 2 * *At(s, sp, x, y) + *At(s, sp, x + 1, y) + 2) / 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      *At(d, dp, x, y) = (y == 0 || y == h - 1 || x == 0 || x == w - 1)
                             ? *At(s, sp, x, y)
                             : static_cast<uint8_t>((t[(y - 1) * w + x] + 2 * t[y * w + x] + t[(y + 1) * w + x] + 2) / 4);
  MMemFree(mem, t);
  return RT31_OK;
}

// Right and bottom are inclusive, so a single hit has left equal to right. Without a hit, left
// stays w and right 0, which callers can recognise as left > right.
void RT31ExtractValidRC(const uint8_t* p, int32_t pitch, int32_t w, int32_t h, Rect* out, uint8_t v) {
  *out = {w, h, 0, 0};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (*At(p, pitch, x, y) == v)
        out->left = Min(out->left, x), out->top = Min(out->top, y), out->right = Max(out->right, x), out->bottom = Max(out->bottom, y);
}

void RT31Reduce(const uint8_t* s, int32_t sp, int32_t sw, int32_t sh, uint8_t* d, int32_t dp, int32_t dw, int32_t dh) {
  if (dw < 1 || dh < 1) return;
  // Without the added half used in RT31Resize, the rounded-down position stays below the source
  // size and needs no clamp.
  const int64_t fx = (static_cast<int64_t>(sw) << 16) / dw, fy = (static_cast<int64_t>(sh) << 16) / dh;
  for (int32_t y = 0; y < dh; ++y)
    for (int32_t x = 0; x < dw; ++x) *At(d, dp, x, y) = *At(s, sp, static_cast<int32_t>((x * fx) >> 16), static_cast<int32_t>((y * fy) >> 16));
}

void RT31MapToOrigin(const uint8_t* m, int32_t pitch, int32_t sw, int32_t sh, uint8_t* d, int32_t dp, int32_t dw,
                     int32_t dh, uint8_t v) {
  // Equal sizes copy every value, whereas the scaled path writes only v and leaves the rest of d
  // as it was.
  if (sw == dw && sh == dh) {
    for (int32_t y = 0; y < dh; ++y) MMemCpy(At(d, dp, 0, y), At(m, pitch, 0, y), static_cast<uint32_t>(dw));
    return;
  }
  if (sw < 1 || sh < 1) return;
  const int64_t sx = ((static_cast<int64_t>(dw) << 16) + 32768) / sw, sy = ((static_cast<int64_t>(dh) << 16) + 32768) / sh;
  // Blocks are one pixel larger than the whole step so that neighbouring marks join. From 100 to
  // 400 columns bw is 5: column 10 covers 41 to 45 and column 11 starts at 45. SetPx cuts what
  // passes the far edges.
  const int32_t bw = static_cast<int32_t>(sx >> 16) + 1, bh = static_cast<int32_t>(sy >> 16) + 1;
  for (int32_t y = 0; y < sh; ++y) {
    for (int32_t x = 0; x < sw; ++x) {
      if (*At(m, pitch, x, y) != v) continue;
      const int32_t ox = static_cast<int32_t>((x * sx) >> 16) + 1, oy = static_cast<int32_t>((y * sy) >> 16) + 1;
      for (int32_t j = 0; j < bh; ++j)
        for (int32_t i = 0; i < bw; ++i) SetPx(d, dp, dw, dh, ox + i, oy + j, v);
    }
  }
}

}  // extern "C"
