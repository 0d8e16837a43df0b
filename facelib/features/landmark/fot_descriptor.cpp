/*
 * Turns a grey crop into gradient images, the gradients around each landmark into a normalised
 * 72-value histogram, and the joined histograms into point offsets and a confidence score. The
 * gradient must exist for a patch before its descriptor is taken, either from cal_gradient or
 * block by block from cal_gradient_for_shape. extract_sifts then fills the feature vector that
 * cal_offsets multiplies by a stage matrix and that get_socre can weigh, and update_points applies
 * offsets to the shape. The gradient, histogram, normalisation and single-column product steps
 * each pick a tuned or a portable path by the kernel mode at the time of the call.
 */
#include "fot_descriptor.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "fot_kernels_neon.h"
#include "rt31_kernel_mode.h"

extern "C" {
#include "fot_tables.inc"

// The weight, out of 5, goes to the named cell and the rest to the next one. Pixel 3 is (0, 4):
// 4/5 to cell 0 and 1/5 to cell 1. Pixel 7 is (0, 0): all of it to cell 1, whose centre it is.
// Cells -1 and 3 do not exist, so get2d_hist drops their share.
const int32_t kFotSpatial15[15 * 2] = {-1, 2, -1, 1, -1, 0, 0, 4, 0, 3, 0, 2, 0, 1, 0, 0,
                                       1,  4, 1,  3, 1,  2, 1, 1, 1, 0, 2, 4, 2, 3};
// The same scheme with weights out of 3 and cell centres at pixels 1, 4 and 7.
const int32_t kFotSpatial9[9 * 2] = {-1, 1, 0, 3, 0, 2, 0, 1, 1, 3, 1, 2, 1, 1, 2, 3, 2, 2};
}

namespace {

constexpr int32_t Cell30(int i) { return i < 5 ? -1 : i < 15 ? 0 : i < 25 ? 1 : 2; }
// Weights out of 20. Cell centres fall between two pixels here, so the weights are odd and no
// pixel belongs wholly to one cell: pixel 4 gives 1 to cell -1 and 19 to cell 0, pixel 5 gives 19
// to cell 0 and 1 to cell 1.
constexpr int32_t Weight30(int i) { return i < 5 ? 9 - 2 * i : i < 15 ? 29 - 2 * i : i < 25 ? 49 - 2 * i : 69 - 2 * i; }

struct Spatial30 {
  int32_t v[60];
  constexpr Spatial30() : v() {
    for (int i = 0; i < 30; ++i) {
      v[2 * i] = Cell30(i);
      v[2 * i + 1] = Weight30(i);
    }
  }
};
constexpr Spatial30 kSpatial30;

// Rounds down for a positive b, where plain division rounds towards zero: -45 / 90 is 0, but
// FloorDiv(-45, 90) is -(134 / 90) = -1.
inline int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

extern "C" {

const int32_t kFotSpatial30[30 * 2] = {
#define E(i) kSpatial30.v[2 * (i)], kSpatial30.v[2 * (i) + 1]
    E(0),  E(1),  E(2),  E(3),  E(4),  E(5),  E(6),  E(7),  E(8),  E(9),  E(10), E(11), E(12), E(13), E(14),
    E(15), E(16), E(17), E(18), E(19), E(20), E(21), E(22), E(23), E(24), E(25), E(26), E(27), E(28), E(29)
#undef E
};

namespace {

bool GradientArgs(const FotImage* gray, const FotImage* magnitude, const FotImage* orientation,
                  const uint16_t* orientationTable) {
  if (!gray || !magnitude || !orientation || !orientationTable || !gray->data || !magnitude->data ||
      !orientation->data) {
    puts("input image_fot error...");
    return false;
  }
  const int32_t w = gray->width, h = gray->height;
  // The width needs no lower bound here: below 3 columns the clamped span is empty and
  // GradientSpan returns.
  return h >= 3 && magnitude->width == w && magnitude->height == h && orientation->width == w &&
         orientation->height == h;
}

void GradientSpan(const FotImage* gray, FotImage* magnitude, FotImage* orientation, const uint16_t* orientationTable,
                  int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
  const int32_t w = gray->width, h = gray->height;
  // Central differences read one neighbour on each side, so the outermost pixels are never
  // computed and keep what the output images held.
  xa = std::max(xa, 1), xb = std::min(xb, w - 1), ya = std::max(ya, 1), yb = std::min(yb, h - 1);
  if (xa >= xb) return;
  const auto* g = static_cast<const uint8_t*>(gray->data);
  auto* mag = static_cast<uint16_t*>(magnitude->data);
  auto* ori = static_cast<uint16_t*>(orientation->data);
  const bool tuned = !rt31::KernelsPortable();
  for (int32_t y = ya; y < yb; ++y) {
    if (tuned) {
      // The row kernel fills columns 1 .. n - 2 of the n columns from xa - 1 on.
      const int32_t o = y * w + xa - 1;
      fot_neon::GradientRow(g + o - w, g + o, g + o + w, xb - xa + 2, kFotMagnitudeTable, orientationTable, mag + o,
                            ori + o);
      continue;
    }
    for (int32_t x = xa; x < xb; ++x) {
      const int32_t dx = g[y * w + x + 1] - g[y * w + x - 1];
      const int32_t dy = g[(y + 1) * w + x] - g[(y - 1) * w + x];
      const int32_t ady = dy < 0 ? -dy : dy;
      mag[y * w + x] = kFotMagnitudeTable[(dx < 0 ? -dx : dx) * 256 + ady];
      const uint16_t a = orientationTable[ady * 511 + dx + 255];
      // The table is indexed by |dy|, so a negative dy mirrors the angle: 90 becomes 270. Angle 0
      // stays 0 instead of becoming 360.
      ori[y * w + x] = uint16_t(dy < 0 && a != 0 ? 360 - a : a);
    }
  }
}

}  // namespace

void cal_gradient(const FotImage* gray, FotImage* magnitude, FotImage* orientation,
                  const uint16_t* orientationTable) {
  if (!GradientArgs(gray, magnitude, orientation, orientationTable)) return;
  GradientSpan(gray, magnitude, orientation, orientationTable, 1, gray->width - 1, 1, gray->height - 1);
}

void cal_gradient_span(const FotImage* gray, FotImage* magnitude, FotImage* orientation,
                       const uint16_t* orientationTable, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
  if (!GradientArgs(gray, magnitude, orientation, orientationTable)) return;
  GradientSpan(gray, magnitude, orientation, orientationTable, xa, xb, ya, yb);
}

// Works in two passes so that blocks shared by several patches are computed once and neighbouring
// blocks go to GradientSpan as one run. The marks in `done` must be cleared whenever the grey
// image changes, or old gradients are kept.
void cal_gradient_for_shape(const FotImage* gray, FotImage* magnitude, FotImage* orientation,
                            const uint16_t* orientationTable, const float* shape, int32_t n, int32_t P,
                            uint8_t* done, FotGrayPrepare prepare, void* context) {
  if (!shape || !done || n <= 0 || !GradientArgs(gray, magnitude, orientation, orientationTable)) return;
  constexpr int32_t B = FOT_GRADIENT_BLOCK;
  const int32_t S = gray->width;
  // `done` is sized for a side of 200, that is 25 × 25 blocks; a larger side would index past it.
  if (S > 200 || gray->height != S) return;
  const int32_t nb = (S + B - 1) / B;
  // Mark the blocks the patches need (2), then compute each row's runs of them.
  constexpr uint8_t kNeeded = 2;
  bool any = false;
  for (int32_t i = 0; i < n; ++i) {
    int32_t r[4];
    // A point outside the image needs no gradient, since compute_sift gives it a zero descriptor.
    if (!get_featrct(shape[2 * i], shape[2 * i + 1], P, r, S, S)) continue;
    const int32_t xa = std::max(r[0], 0), xb = std::min(r[0] + r[2], S);
    const int32_t ya = std::max(r[1], 0), yb = std::min(r[1] + r[3], S);
    if (xa >= xb || ya >= yb) continue;
    // A 15-pixel patch from column 13 covers 13 to 27 and so touches blocks 1 to 3.
    for (int32_t by = ya / B; by <= (yb - 1) / B; ++by)
      for (int32_t bx = xa / B; bx <= (xb - 1) / B; ++bx) {
        uint8_t& d = done[by * nb + bx];
        if (d == 0) d = kNeeded, any = true;
      }
  }
  if (!any) return;
  for (int32_t by = 0; by < nb; ++by) {
    uint8_t* row = done + by * nb;
    for (int32_t bx = 0; bx < nb;) {
      if (row[bx] != kNeeded) {
        ++bx;
        continue;
      }
      int32_t end = bx;
      while (end < nb && row[end] == kNeeded) row[end++] = 1;
      // The grey range is one pixel wider on each side for the central differences. It can start
      // at -1 or end at S + 1, so the callback has to clamp it.
      if (prepare) prepare(context, bx * B - 1, std::min(end * B, S) + 1, by * B - 1, std::min((by + 1) * B, S) + 1);
      GradientSpan(gray, magnitude, orientation, orientationTable, bx * B, std::min(end * B, S), by * B,
                   std::min((by + 1) * B, S));
      bx = end;
    }
  }
}

int32_t get_featrct(float x, float y, int32_t P, int32_t* rect, int32_t width, int32_t height) {
  // Written as a negated conjunction so that a NaN coordinate also fails and never reaches the
  // integer conversion.
  if (!(x >= 0.0f && x <= float(width - 1) && y >= 0.0f && y <= float(height - 1))) return 0;
  if (rect) {
    // The offset is 6 for P = 15, so x = 100.7 gives corner 94 and columns 94 to 108. Near the
    // left or top edge the corner is negative, and readers of the rectangle must clip it.
    const float off = float(P / 2 - 1);
    rect[0] = int32_t(x - off);
    rect[1] = int32_t(y - off);
    rect[2] = P;
    rect[3] = P;
  }
  return 1;
}

// Spreads each pixel's magnitude over up to two cell rows, two cell columns and two orientation
// bins. Pixels of the patch outside the image add nothing. A pixel whose cells all exist adds m ×
// C × C × 90 in total, 2250 m for C = 5.
int32_t get2d_hist(const FotImage* orientation, const FotImage* magnitude, const int32_t* spatialTable,
                   int32_t C, int32_t x0, int32_t y0, int32_t pw, int32_t ph, int32_t* descriptor) {
  if (!orientation || !magnitude || !spatialTable || !descriptor || !orientation->data || !magnitude->data)
    return 0;
  uint32_t acc[FOT_DESCRIPTOR_LENGTH] = {};
  const int32_t w = magnitude->width, h = magnitude->height;
  const auto* mag = static_cast<const uint16_t*>(magnitude->data);
  const auto* ori = static_cast<const uint16_t*>(orientation->data);
  const int32_t xa = std::max(x0, 0), xb = std::min(x0 + pw, w);
  const int32_t ya = std::max(y0, 0), yb = std::min(y0 + ph, h);
  if (!rt31::KernelsPortable()) {
    fot_neon::Histogram2d(ori, mag, w, spatialTable, C, x0, y0, xa, xb, ya, yb, acc);
    for (int i = 0; i < FOT_DESCRIPTOR_LENGTH; ++i) descriptor[i] = int32_t(acc[i]);
    return 1;
  }
  for (int32_t y = ya; y < yb; ++y) {
    const int32_t cy = spatialTable[2 * (y - y0)], wy = spatialTable[2 * (y - y0) + 1];
    for (int32_t x = xa; x < xb; ++x) {
      const int32_t cx = spatialTable[2 * (x - x0)], wx = spatialTable[2 * (x - x0) + 1];
      const int32_t theta = ori[y * w + x];
      const int32_t b = FloorDiv(2 * theta - 45, 90);  // floor((θ − 22.5) / 45)
      // wt, from 1 to 90, is the share of the lower bin. Angle 30 gives b = 0 and wt = 75, so bin
      // 0 gets 75 and bin 1 gets 15. Angle 0 gives b = -1 and wt = 45, split evenly between bins 7
      // and 0, and angle 360 gives the same.
      const uint32_t wt = uint32_t(135 + 90 * b - 2 * theta);
      // The added 8 keeps the remainder non-negative when b is -1.
      const int32_t b0 = (b + 8) % 8, b1 = (b + 9) % 8;
      const uint32_t m = mag[y * w + x];
      const int32_t rows[2] = {cy, cy + 1}, cols[2] = {cx, cx + 1};
      const uint32_t wr[2] = {uint32_t(wy), uint32_t(C - wy)}, wc[2] = {uint32_t(wx), uint32_t(C - wx)};
      for (int i = 0; i < 2; ++i) {
        if (rows[i] < 0 || rows[i] > 2) continue;
        for (int j = 0; j < 2; ++j) {
          if (cols[j] < 0 || cols[j] > 2) continue;
          const uint32_t amount = m * wr[i] * wc[j];
          uint32_t* cell = acc + rows[i] * 24 + cols[j] * 8;
          cell[b0] += amount * wt;
          cell[b1] += amount * (90u - wt);
        }
      }
    }
  }
  for (int i = 0; i < FOT_DESCRIPTOR_LENGTH; ++i) descriptor[i] = int32_t(acc[i]);
  return 1;
}

void norm_sift(int32_t* v, int32_t n) {
  if (!v || n <= 0) {
    puts("normlization input error...");
    return;
  }
  // When the tuned routine returns false the portable code below does the work.
  if (!rt31::KernelsPortable() && fot_neon::NormSift(v, n)) return;
  // Squares summed with 64-bit wrap-around, as the fixed-point reference does.
  uint64_t s = 0;
  for (int32_t i = 0; i < n; ++i) s += uint64_t(int64_t(v[i]) * v[i]);
  // The sum is an integer, so this catches zero: an empty histogram stays as it is and r below is
  // at least 1.
  if (double(int64_t(s)) < 0.1) return;
  int64_t r = int64_t(sqrt(double(int64_t(s))));
  // The first pass scales to length 2^20 and caps entries at 209715, a fifth of that, so one
  // strong edge cannot dominate. A vector with the single entry 5 becomes 209715 here and 4096
  // after the second pass.
  for (int32_t i = 0; i < n; ++i) v[i] = int32_t(std::min<int64_t>((int64_t(v[i]) * (1 << 20)) / r, 209715));
  s = 0;
  for (int32_t i = 0; i < n; ++i) s += uint64_t(int64_t(v[i]) * v[i]);
  r = int64_t(sqrt(double(int64_t(s))));
  if (r <= 0) return;
  for (int32_t i = 0; i < n; ++i) v[i] = int32_t((int64_t(v[i]) * 4096) / r);
}

int32_t compute_sift(float x, float y, int32_t P, const FotImage* magnitude, const FotImage* orientation,
                     int32_t* descriptor) {
  if (!magnitude || !orientation || !descriptor) return 0;
  // Cleared before the bounds test, so a point outside the image leaves zeros and not the previous
  // point's values. A P without a table also yields zeros, but returns 1.
  memset(descriptor, 0, FOT_DESCRIPTOR_LENGTH * sizeof(int32_t));
  int32_t rect[4];
  if (!get_featrct(x, y, P, rect, magnitude->width, magnitude->height)) return 0;
  const int32_t* table = nullptr;
  int32_t C = 0;
  if (P == 15) table = kFotSpatial15, C = 5;
  if (P == 9) table = kFotSpatial9, C = 3;
  if (P == 30) table = kFotSpatial30, C = 20;
  if (table) get2d_hist(orientation, magnitude, table, C, rect[0], rect[1], P, P, descriptor);
  norm_sift(descriptor, FOT_DESCRIPTOR_LENGTH);
  return 1;
}

int32_t extract_sifts(const float* shape, int32_t n, int32_t P, const FotImage* magnitude,
                      const FotImage* orientation, int32_t* features, int32_t* scratch) {
  return extract_sifts_reusing(shape, n, P, magnitude, orientation, features, scratch, nullptr, 0);
}

int32_t extract_sifts_reusing(const float* shape, int32_t n, int32_t P, const FotImage* magnitude,
                              const FotImage* orientation, int32_t* features, int32_t* scratch,
                              FotDescriptorCorners* held, int32_t first) {
  if (!shape || !magnitude || !orientation || !features || !scratch || n <= 0 || first < 0) return 0;
  if (held && first + n > FOT_HELD_DESCRIPTORS) held = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    int32_t* out = features + FOT_DESCRIPTOR_LENGTH * i;
    // Zeroed because get_featrct leaves the rectangle alone for an outside point, while the corner
    // is stored below in either case.
    int32_t rect[4] = {};
    const bool inside = get_featrct(shape[2 * i], shape[2 * i + 1], P, rect, magnitude->width, magnitude->height);
    // A descriptor depends only on its patch's corner and on the gradient images:
    // the one held in slot first + i for the same corner is this point's. Slots are
    // read ahead of the ones written (first >= 0), so none is overwritten unread.
    if (held && inside && held->valid[first + i] && held->x[first + i] == rect[0] && held->y[first + i] == rect[1]) {
      // With first = 0 the descriptor is already in its place. With first = 12, point 0 takes the
      // one in slot 12.
      if (first) memcpy(out, features + FOT_DESCRIPTOR_LENGTH * (first + i), FOT_DESCRIPTOR_LENGTH * sizeof(int32_t));
    } else {
      compute_sift(shape[2 * i], shape[2 * i + 1], P, magnitude, orientation, scratch);
      memcpy(out, scratch, FOT_DESCRIPTOR_LENGTH * sizeof(int32_t));
    }
    if (held) held->valid[i] = inside, held->x[i] = rect[0], held->y[i] = rect[1];
  }
  if (held)
    for (int32_t i = n; i < FOT_HELD_DESCRIPTORS; ++i) held->valid[i] = 0;
  // The constant term of the regression, matched by the last column of the stage matrix.
  features[FOT_DESCRIPTOR_LENGTH * n] = FOT_FEATURE_CONSTANT;
  return 1;
}

// C = A × B with A of M × K and B of K × N, both row by row. The tuned path covers a single
// column, the shape cal_offsets uses.
void Gemm(const int16_t* A, const int32_t* B, int32_t* C, int32_t M, int32_t K, int32_t N) {
  if (!A || !B || !C) return;
  if (N == 1 && !rt31::KernelsPortable()) {
    fot_neon::GemmColumn(A, B, C, M, K);
    return;
  }
  for (int32_t m = 0; m < M; ++m) {
    for (int32_t j = 0; j < N; ++j) {
      uint32_t acc = 0;  // 32-bit accumulation with wrap-around
      const int16_t* a = A + size_t(m) * K;
      // Unsigned arithmetic makes the wrap-around defined; signed overflow would not be.
      for (int32_t k = 0; k < K; ++k) acc += uint32_t(int32_t(a[k])) * uint32_t(B[size_t(k) * N + j]);
      C[size_t(m) * N + j] = int32_t(acc);
    }
  }
}

// For 39 points the matrix is 78 × 2809: two rows per point, and 39 × 72 descriptor values plus
// the constant across.
void cal_offsets(const int16_t* stageMatrix, const int32_t* features, int32_t* rawOffsets, int32_t n) {
  Gemm(stageMatrix, features, rawOffsets, 2 * n, FOT_DESCRIPTOR_LENGTH * n + 1, 1);
}

int32_t update_points(float* shape, const float* offsets, int32_t n) {
  if (!shape || !offsets || n <= 0) return 0;
  // Offsets are subtracted, so they mean current position minus wanted position.
  for (int32_t i = 0; i < 2 * n; ++i) shape[i] -= offsets[i];
  return 1;
}

// n counts feature values, not points. Each product wraps to 32 bits before the 64-bit sum, which
// is then divided by 2^26: a feature of 4096 with a weight of 4096 adds 2^24, or 0.25.
int32_t get_socre(const int32_t* features, const int32_t* weights, int32_t n, float* score) {
  if (!features || !weights || !score || n <= 0) return -1;
  int64_t s = 0;
  for (int32_t i = 0; i < n; ++i) s += int32_t(uint32_t(features[i]) * uint32_t(weights[i]));
  *score = float(s) * (1.0f / 67108864.0f);
  return 0;
}

}  // extern "C"
