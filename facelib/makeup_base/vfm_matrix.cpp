// Matrix product, closed-form 2 x 2 and 3 x 3 inverses and Gauss-Jordan elimination
// with full pivoting for larger systems.
#include "vfm_matrix.h"

#include <cmath>
#include <cstring>

namespace {

// Sizes the two swap arrays on the stack of gaussJordan; vfmMatrixInverse turns larger orders away
// before calling it.
constexpr int32_t kMaxOrder = 256;

void swapRows(float* a, int32_t n, int32_t r0, int32_t r1) {
  for (int32_t j = 0; j < n; ++j) std::swap(a[r0 * n + j], a[r1 * n + j]);
}

void swapCols(float* a, int32_t n, int32_t c0, int32_t c1) {
  for (int32_t i = 0; i < n; ++i) std::swap(a[i * n + c0], a[i * n + c1]);
}

// Inverts in place: step k brings the largest remaining element to (k, k), and column k then
// stores the inverse's column instead of a column of the identity.
void gaussJordan(float* a, int32_t n) {
  int32_t rowSwap[kMaxOrder], colSwap[kMaxOrder];
  int32_t done = 0;
  for (int32_t k = 0; k < n; ++k) {
    float best = 0.0f;
    int32_t pr = k, pc = k;
    for (int32_t i = k; i < n; ++i)
      for (int32_t j = k; j < n; ++j)
        if (std::fabs(a[i * n + j]) > best) {
          best = std::fabs(a[i * n + j]);
          pr = i;
          pc = j;
        }
    // Stopping here leaves later swap entries unwritten, which is why the undo loop starts from
    // `done`.
    if (best < 1e-12f) break;
    rowSwap[k] = pr;
    colSwap[k] = pc;
    done = k + 1;
    if (pr != k) swapRows(a, n, k, pr);
    if (pc != k) swapCols(a, n, k, pc);
    float* rowK = a + k * n;
    rowK[k] = 1.0f / rowK[k];
    for (int32_t j = 0; j < n; ++j)
      if (j != k) rowK[j] *= rowK[k];
    // Column k still holds the old factors that these updates read, so it is negated and scaled
    // only in the loop after this one.
    for (int32_t i = 0; i < n; ++i) {
      if (i == k) continue;
      for (int32_t j = 0; j < n; ++j)
        if (j != k) a[i * n + j] -= a[i * n + k] * rowK[j];
    }
    for (int32_t i = 0; i < n; ++i)
      if (i != k) a[i * n + k] = -a[i * n + k] * rowK[k];
  }
  // Swaps are undone last to first and crossed over: a column swap of the input is a row swap of
  // its inverse, and the reverse.
  for (int32_t k = done - 1; k >= 0; --k) {
    if (colSwap[k] != k) swapRows(a, n, k, colSwap[k]);
    if (rowSwap[k] != k) swapCols(a, n, k, rowSwap[k]);
  }
}

}  // namespace

extern "C" {

// `c` must not overlap `a` or `b`, because entries are stored while the inputs are still being
// read.
void vfmMatrixMulti(const float* a, int32_t m, int32_t n, const float* b, int32_t /*bRows*/, int32_t p, float* c) {
  for (int32_t i = 0; i < m; ++i) {
    for (int32_t j = 0; j < p; ++j) {
      float sum = 0.0f;
      for (int32_t k = 0; k < n; ++k) sum += a[i * n + k] * b[k * p + j];
      c[i * p + j] = sum;
    }
  }
}

void vfmMatrixInverse(const float* in, float* out, int32_t n) {
  if (n == 3) {
    const float a00 = in[0], a01 = in[1], a02 = in[2], a10 = in[3], a11 = in[4], a12 = in[5], a20 = in[6],
                a21 = in[7], a22 = in[8];
    const float det = a00 * (a11 * a22 - a21 * a12) - a01 * (a22 * a10 - a12 * a20) + a02 * (a10 * a21 - a11 * a20);
    if (det == 0.0f) return;
    // All nine results are formed before the copy, which is what lets `out` be `in`.
    const float r[9] = {(a11 * a22 - a21 * a12) / det, (a02 * a21 - a01 * a22) / det, (a01 * a12 - a02 * a11) / det,
                        (a12 * a20 - a10 * a22) / det, (a00 * a22 - a02 * a20) / det, (a10 * a02 - a00 * a12) / det,
                        (a10 * a21 - a20 * a11) / det, (a20 * a01 - a00 * a21) / det, (a00 * a11 - a10 * a01) / det};
    std::memcpy(out, r, sizeof r);
    return;
  }
  if (n == 2) {
    const float det = in[0] * in[3] - in[1] * in[2];
    // The limit is absolute, so small scales count as singular: diag(0.001, 0.0005) has
    // determinant 5e-7 and is skipped.
    if (std::fabs(det) < 1e-6f) return;
    const float r[4] = {in[3] / det, -in[1] / det, -in[2] / det, in[0] / det};
    std::memcpy(out, r, sizeof r);
    return;
  }
  if (n < 1 || n > kMaxOrder) return;
  if (out != in) std::memcpy(out, in, sizeof(float) * static_cast<size_t>(n) * n);
  gaussJordan(out, n);
}

}  // extern "C"
