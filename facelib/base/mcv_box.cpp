/*
 * Averages samples over square boxes, with two different methods. The sliding filters take
 * horizontal window sums of each input row, keep the latest k rows of them in a ring in the
 * caller's scratch, and update one running total per column, so the cost per pixel hardly depends
 * on k. The packed 4:2:2 filter instead builds one integral image per channel and takes each box
 * from four corners. Both can overwrite their input: the first sums rows before overwriting them,
 * the second finishes its integrals before writing.
 */
#include "mcv_box.h"

#include "mcv_rows_neon.h"
#include "rt31_kernel_mode.h"

namespace {

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Running horizontal sum over samples `step` bytes apart, edge samples repeated.
void RowSum(const uint8_t* row, int32_t step, uint16_t* sums, int32_t r, int32_t width) {
  const int32_t last = width - 1;
  uint32_t s = 0;
  // The first window is summed in full; later ones add the entering sample and drop the leaving
  // one. With r = 1 and row 10 20 30 40 50, sums[0] is 10+10+20 = 40 and sums[1] is 40+30-10 = 60.
  for (int32_t i = -r; i <= r; ++i) s += row[Clamp(i, 0, last) * step];
  sums[0] = static_cast<uint16_t>(s);
  int32_t x = 1;
  if (step == 1 && !rt31::KernelsPortable()) {
    // Columns r + 1 .. width - 1 - r need no clamping; the sums before them run as below.
    for (; x < width && x <= r; ++x) {
      s += row[Clamp(x + r, 0, last)];
      s -= row[Clamp(x - 1 - r, 0, last)];
      sums[x] = static_cast<uint16_t>(s);
    }
    x = mcv_neon::BoxRowSumMiddle(row, sums, x, width - r, r);
    // Picks the running sum up from the last stored column, so the scalar loop can finish the
    // right edge from wherever the helper stopped.
    s = sums[x - 1];
  }
  for (; x < width; ++x) {
    s += row[Clamp(x + r, 0, last) * step];
    s -= row[Clamp(x - 1 - r, 0, last) * step];
    sums[x] = static_cast<uint16_t>(s);
  }
}

// Sliding k x k box over samples `step` bytes apart. Output row y is written only
// after input row min(y + r, height - 1) has been summed, so dst may be src.
void SlidingBox(const uint8_t* src, uint8_t* dst, int32_t step, void* scratch, int32_t k,
                int32_t width, int32_t height, int32_t pitch) {
  const int32_t r = k / 2;
  // Fixed-point 1/(k*k) with 23 fraction bits, rounded down. For k = 3 it is 932067, so nine
  // samples of 255 (total 2295) come out as 254.
  const uint32_t scale = (1u << 23) / static_cast<uint32_t>(k * k);
  auto* cols = static_cast<uint32_t*>(scratch);
  // Scratch holds width 32-bit column totals, then k rows of width 16-bit sums: 4 * width + 2 * k
  // * width bytes, aligned for uint32_t.
  uint16_t* ring = reinterpret_cast<uint16_t*>(cols + width);
  auto slot = [&](int32_t i) { return ring + static_cast<int64_t>(i % k) * width; };
  auto sum_row = [&](int32_t input_row, int32_t i) {
    const int32_t row = Clamp(input_row, 0, height - 1);
    RowSum(src + static_cast<int64_t>(row) * pitch, step, slot(i), r, width);
  };

  // Ring positions 0..k-2 hold rows -r..r-1 (clamped); column sums their total.
  for (int32_t x = 0; x < width; ++x) cols[x] = 0;
  for (int32_t i = 0; i < k - 1; ++i) {
    sum_row(i - r, i);
    const uint16_t* s = slot(i);
    for (int32_t x = 0; x < width; ++x) cols[x] += s[x];
  }
  for (int32_t y = 0; y < height; ++y) {
    const int32_t newest = y + k - 1;
    sum_row(y + r, newest);
    const uint16_t* add = slot(newest);
    // Index i holds input row i - r, so slot(y) is row y - r, the oldest in the window. The newest
    // index is k - 1 further on and therefore never shares its slot.
    const uint16_t* drop = slot(y);
    uint8_t* out = dst + static_cast<int64_t>(y) * pitch;
    int32_t x = 0;
    if (step == 1 && !rt31::KernelsPortable()) x = mcv_neon::BoxColumns(cols, add, drop, out, width, scale);
    for (; x < width; ++x) {
      const uint32_t total = cols[x] + add[x];
      out[x * step] = static_cast<uint8_t>((static_cast<uint64_t>(total) * scale) >> 23);
      // Between rows cols covers only k - 1 rows; the next pass adds the k-th.
      cols[x] = total - drop[x];
    }
  }
}

// Entry (i, j) of the integral sums the first i rows and j columns, hence the extra zero row and
// column. Unsigned wraparound cancels in the subtraction as long as the box sum itself fits 32
// bits.
uint32_t BoxSum(const uint32_t* integral, int32_t stride, int32_t top, int32_t left,
                int32_t rows, int32_t cols) {
  const uint32_t* t = integral + static_cast<int64_t>(top) * stride;
  const uint32_t* b = integral + static_cast<int64_t>(top + rows) * stride;
  return b[left + cols] - b[left] - t[left + cols] + t[left];
}

}  // namespace

extern "C" void mcvBoxRowSumu8(const uint8_t* row, uint16_t* sums, int32_t radius,
                               int32_t width) {
  RowSum(row, 1, sums, radius, width);
}

extern "C" void mcvBoxRowSumYUYVLuma(const uint8_t* row, uint16_t* sums, int32_t radius,
                                     int32_t width) {
  RowSum(row, 2, sums, radius, width);
}

extern "C" int32_t mcvFilterBoxu8(const uint8_t* src, uint8_t* dst, void* scratch, int32_t ksize,
                                  int32_t width, int32_t height, int32_t pitch) {
  if (!src || !scratch || !dst) return -1;
  if (width <= 3 || height <= 3) return -2;
  if (ksize % 2 == 0 || ksize < 3) return -2;
  int32_t k = ksize;
  // Falls back to the largest odd size within the width: 9 becomes 5 at width 6, and 7 at width 7.
  // Height needs no such limit because rows are clamped.
  if (k > width) k = (width % 2) ? width : width - 1;
  SlidingBox(src, dst, 1, scratch, k, width, height, pitch);
  return 0;
}

extern "C" int32_t mcvFilterBoxYUYVInplaceLuma(uint8_t* img, void* scratch, int32_t ksize,
                                               int32_t width, int32_t height, int32_t pitch) {
  if (!img || !scratch) return -1;
  if (width <= 3 || height <= 3 || width % 2) return -2;
  if (ksize % 2 == 0 || ksize < 3) return -2;
  // Width is even here, so width - 1 is odd and the box keeps a centre sample.
  const int32_t k = ksize > width ? width - 1 : ksize;
  SlidingBox(img, img, 2, scratch, k, width, height, pitch);
  return 0;
}

extern "C" int32_t mcvFilterBoxYUYV(uint8_t* img, uint32_t* integral_y, uint32_t* integral_u,
                                    uint32_t* integral_v, int32_t pitch, int32_t width,
                                    int32_t height, int32_t n) {
  if (n < 1) return -2;
  if (!img || !integral_y || !integral_u || !integral_v) return -1;
  // Row strides in entries: at least one more than the samples per row, rounded up to a multiple
  // of 4 (width 6 gives 8, width 8 gives 12). Each integral needs height + 1 such rows.
  const int32_t ls = (width + 4) & ~3;
  const int32_t cs = (width / 2 + 4) & ~3;
  const int32_t pairs = width / 2;

  for (int32_t c = 0; c <= width; ++c) integral_y[c] = 0;
  for (int32_t c = 0; c <= pairs; ++c) integral_u[c] = integral_v[c] = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = img + static_cast<int64_t>(y) * pitch;
    const uint32_t* above_y = integral_y + static_cast<int64_t>(y) * ls;
    uint32_t* cur_y = integral_y + static_cast<int64_t>(y + 1) * ls;
    cur_y[0] = 0;
    uint32_t run = 0;
    for (int32_t x = 0; x < width; ++x) {
      run += row[2 * x];
      cur_y[x + 1] = above_y[x + 1] + run;
    }
    const uint32_t* above_u = integral_u + static_cast<int64_t>(y) * cs;
    const uint32_t* above_v = integral_v + static_cast<int64_t>(y) * cs;
    uint32_t* cur_u = integral_u + static_cast<int64_t>(y + 1) * cs;
    uint32_t* cur_v = integral_v + static_cast<int64_t>(y + 1) * cs;
    cur_u[0] = cur_v[0] = 0;
    uint32_t run_u = 0, run_v = 0;
    for (int32_t j = 0; j < pairs; ++j) {
      run_u += row[4 * j + 1];
      run_v += row[4 * j + 3];
      cur_u[j + 1] = above_u[j + 1] + run_u;
      cur_v[j + 1] = above_v[j + 1] + run_v;
    }
  }

  const int32_t side = 1 << n;
  // An image no taller than the box is left as it was, and the call still reports success.
  if (height - side < 1) return 0;
  // Half the divisor, to round to nearest. A box has 4^n luma samples but half as many of each
  // chroma: for n = 2, 16 and 8, so the shifts are 4 and 3.
  const uint32_t luma_round = 1u << (2 * n - 1);
  const uint32_t chroma_round = 1u << (2 * n - 2);
  // Only pixels with a box inside the image are written, and the border keeps its input. With n =
  // 2 and height 8, rows 2 to 5 change.
  for (int32_t y = 0; y < height - side; ++y) {
    uint8_t* row = img + static_cast<int64_t>(side / 2 + y) * pitch;
    for (int32_t j = 0; j < (width - side) / 2; ++j) {
      uint8_t* pair = row + 4 * (side / 4 + j);
      pair[0] = static_cast<uint8_t>((BoxSum(integral_y, ls, y, 2 * j, side, side) + luma_round) >> (2 * n));
      pair[2] = static_cast<uint8_t>((BoxSum(integral_y, ls, y, 2 * j + 1, side, side) + luma_round) >> (2 * n));
      pair[1] = static_cast<uint8_t>((BoxSum(integral_u, cs, y, j, side, side / 2) + chroma_round) >> (2 * n - 1));
      pair[3] = static_cast<uint8_t>((BoxSum(integral_v, cs, y, j, side, side / 2) + chroma_round) >> (2 * n - 1));
    }
  }
  return 0;
}
