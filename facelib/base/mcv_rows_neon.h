// Tuned row kernels of the image-kernel component, written with NEON intrinsics
// (rt31_neon.h). Each gives exactly the values of the portable row kernel it
// stands beside for exactly the columns asked, working 16 (or 8) columns per
// vector step and finishing the rest of a row one column at a time. Internal to
// facelib/base: the public entry points pick them unless the portable forms are
// selected (rt31_kernel_mode.h).
#ifndef FACELIB_BASE_MCV_ROWS_NEON_H
#define FACELIB_BASE_MCV_ROWS_NEON_H

#include <stdint.h>

namespace mcv_neon {

// Resizer rows (mcv_resize_rows.h).
// readable > 0: row holds that many bytes and x0, x1 are non-decreasing with
// x0 <= x1 (a resizer's tables), which lets close taps come from one load.
void InterpRow(const uint8_t* row, uint16_t* out, int32_t n, const uint16_t* x0,
               const uint16_t* x1, const uint16_t* w, int32_t readable = 0);
// wb at most 256.
void BlendRows(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n, uint16_t wb);
// Rows held for several destination rows: with d = b - base, b becomes high =
// floor(d / 256) in place and low takes d mod 256, so that the blend of weight w
// on b is (base + w * high + ((w * low) >> 8)) >> 8, the same floor as BlendRows'
// (w of 0 .. 256).
void SplitRows(const uint16_t* base, uint16_t* b_to_high, uint16_t* low, int32_t n);
void BlendSplitRows(const uint16_t* base, const uint16_t* high, const uint16_t* low, uint8_t* out, int32_t n,
                    uint16_t w);
void PickRow(const uint8_t* row, uint8_t* out, int32_t n, const uint16_t* x0, const uint16_t* x1,
             const uint16_t* w);
// Exact 2:1 columns: out[x] = 128 * (row[2x] + row[2x + 1]).
void HalveRow(const uint8_t* row, uint16_t* out, int32_t n);
// Exact 2:1 columns of two source rows blended half and half, in one pass:
// out[x] = (r0[2x] + r0[2x + 1] + r1[2x] + r1[2x + 1]) >> 2, which is what
// interpolating both rows and blending them with weight 128 gives.
void HalveRowPair(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int32_t n);
// Byte pairs 0, 2, 4, ... of s into n pairs at d.
void EveryOtherPair(const uint8_t* s, uint8_t* d, int32_t n);
// Columns on a fixed step (1 to 4): out[x] = row[first + step * x], 16 columns a
// vector step while the window stays below row[end]. Returns the columns done, a
// multiple of 16; the rest are the caller's.
int32_t PickStepRow(const uint8_t* row, uint8_t* out, int32_t n, int32_t first, int32_t step, int32_t end);
// Byte pairs on a fixed step of bytes (2 to 8): pair k = row[first + step * k],
// row[first + step * k + 1], 8 pairs a step, windows below row[end]. Returns the
// pairs done, a multiple of 8.
int32_t PickStepPairs(const uint8_t* row, uint8_t* out, int32_t pairs, int32_t first, int32_t step, int32_t end);

// A fixed-step row (mcv_resize_step_internal.h) of one interpolated byte per
// column: cols holds n {offset, left weight} pairs, out[x] = wl * row[offset] +
// (256 - wl) * row[offset + next]; eight columns whose samples lie within 64
// bytes are read as one window (as below), end bounding it. Returns the columns
// done, a multiple of 8; the rest are the caller's.
int32_t StepInterpRow(const uint8_t* row, const uint16_t* cols, int32_t next, int32_t n, int32_t end, uint16_t* out);
// The same for packed pixels of `channels` bytes (3 or 4), the right sample one
// pixel on: out[x * channels + c] = wl * row[offset + c] + (256 - wl) *
// row[offset + channels + c]; 16 / channels columns a step. Returns the columns
// done; the rest are the caller's.
int32_t StepInterpPackedRow(const uint8_t* row, const uint16_t* cols, int32_t channels, int32_t n, int32_t end,
                            uint16_t* out);

// Chroma bytes found through a table of byte offsets, eight entries a step:
// interleaved, out[2k] = src[off[k] + first] and out[2k + 1] = src[off[k] + second]
// (ChromaPairs), or apart, u[k] = src[off[k] + first] and v[k] = src[off[k] + second]
// (ChromaPlanes). Eight entries whose bytes lie within 64 bytes of the first
// entry's offset are read as one window of 16 to 64 bytes and picked by a byte
// shuffle; the others byte by byte. A window never reaches src[end] or beyond
// (end is one past the last byte the table names). Returns the entries done, a
// multiple of 8; the rest are the caller's.
int32_t ChromaPairs(const uint8_t* src, const uint16_t* off, int32_t first, int32_t second, int32_t count,
                    int32_t end, uint8_t* out);
int32_t ChromaPlanes(const uint8_t* src, const uint16_t* off, int32_t first, int32_t second, int32_t count,
                     int32_t end, uint8_t* u, uint8_t* v);
// One byte an entry: out[k] = src[off[k]].
int32_t ChromaBytes(const uint8_t* src, const uint16_t* off, int32_t count, int32_t end, uint8_t* out);

// YUYV pixel pairs from blended luma and chroma bytes found through a table:
// out[4k] = luma[2k], out[4k + 1] = src[off[k] + first], out[4k + 2] = luma[2k + 1],
// out[4k + 3] = src[off[k] + second], eight pairs a step, the chroma as in
// ChromaPairs; returns the pairs done (a multiple of 8, the rest are the caller's).
int32_t PackYuyvPairs(const uint8_t* luma, const uint8_t* src, const uint16_t* off, int32_t first, int32_t second,
                      int32_t pairs, int32_t end, uint8_t* out);

// YUYV units of 8 bytes (two pixel pairs) sampled into planes: luma byte 0 (and
// byte 4 when two_luma), U byte 1, V byte 3 of each unit; returns the units done,
// a multiple of 8 no larger than count.
int32_t HalveYuyvUnits(const uint8_t* s, int32_t count, bool two_luma, uint8_t* y, uint8_t* u, uint8_t* v);

// Pyramid step (mcv_pyramid.h): the decimating 1-4-6-4-1 row into wd outputs,
// and the vertical taps over filtered rows.
void PyrFilterRowDown(const uint8_t* s, uint8_t* t, int32_t wd);
void PyrVertical5(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* e,
                  const uint8_t* f, uint8_t* d, int32_t wd);
void PyrVertical3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint32_t wa, uint32_t wb,
                  uint32_t wc, uint8_t* d, int32_t wd);

// Box filter (mcv_box.h), one output row of an 8-bit plane: total = cols + add,
// out = (total * scale) >> 23, cols = total - drop. Returns the columns done, a
// multiple of 16 no larger than n; the caller finishes the rest.
int32_t BoxColumns(uint32_t* cols, const uint16_t* add, const uint16_t* drop, uint8_t* out,
                   int32_t n, uint32_t scale);

// Running row sums of the box filter away from the row ends: from column x, given
// sums[x - 1], sums[c] = sums[c - 1] + row[c + r] - row[c - 1 - r] (modulo 2^16) for
// columns below `end`, 16 at a time; returns the first column not done.
int32_t BoxRowSumMiddle(const uint8_t* row, uint16_t* sums, int32_t x, int32_t end, int32_t r);

// Gaussian filters (mcv_gauss.h): out[x] = (a + 4b + 6c + 4e + f) >> 4 over five
// rows (or five shifted views of one row); and the 7-tap pass over seven views
// m3 .. p3 in the portable form's order of single-precision operations, for f32
// and u16 samples.
void Binomial5Row(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* e,
                  const uint8_t* f, uint8_t* out, int32_t n);
int32_t Tap7Row(const float* const v[7], float* out, int32_t n);
int32_t Tap7Row(const uint16_t* const v[7], uint16_t* out, int32_t n);
// The direct 7 x 7 filter over n outputs from the centre sample c (rows w
// samples apart), its group sums and products in the portable form's order;
// returns the outputs done, a multiple of 4 (f32) or 8 (u16).
int32_t Direct7Row(const float* c, int32_t w, float* out, int32_t n);
int32_t Direct7Row(const uint16_t* c, int32_t w, uint16_t* out, int32_t n);

// Small-window filters (mcv_filter3x3.h) over n outputs, 16 per vector step; each
// returns the outputs done (a multiple of 16 no larger than n) and the caller
// finishes the rest with its portable loop. The window of output x spans columns
// x .. x + 2 of the rows a, b, c (Third3: column x of each).
int32_t Third3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, int32_t n);
int32_t Box9(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, int32_t n);
int32_t Sobel3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, int32_t n);
int32_t Median9(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, int32_t n);
// The minimum (or maximum) of a[x], b[x], c[x].
int32_t Extreme3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, int32_t n, bool max);
// 255 where s[x] > t, else 0.
int32_t Threshold(const uint8_t* s, uint8_t* d, int32_t n, uint8_t t);

}  // namespace mcv_neon

#endif
