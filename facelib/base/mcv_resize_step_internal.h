// Fixed-step bilinear machinery shared by the RGB, 4:2:0 and format-converting
// resizers: 16.16 positions that start on the first source pixel, a column table
// of left-sample offsets and left weights, and a pair of horizontally
// interpolated source rows that slides down the source.
#ifndef FACELIB_BASE_MCV_RESIZE_STEP_INTERNAL_H
#define FACELIB_BASE_MCV_RESIZE_STEP_INTERNAL_H

#include <stdint.h>

namespace mcv {

// Positions along one axis: p = 0, p + step, ...; a position at or beyond the last
// source pixel is pulled back to n - 2, so that the right tap stays inside, and the
// stepping continues from the pulled-back value.
class StepAxis {
 public:
  StepAxis(int32_t n, int32_t d) : step_((n << 16) / d), limit_((n - 1) << 16), back_((n - 2) << 16) {}
  int32_t Next() {
    if (p_ >= limit_) p_ = back_;
    const int32_t cur = p_;
    p_ += step_;
    return cur;
  }

 private:
  int32_t step_, limit_, back_;
  int32_t p_ = 0;
};

// Weight of the left (upper) sample of position p, 0 to 256.
inline int32_t StepLeftWeight(int32_t p) { return ((((p >> 16) + 1) << 16) - p) >> 8; }

struct StepColumn {
  uint16_t offset;  // byte offset of the left sample within a source row
  uint16_t wl;      // weight of the left sample, 0 to 256
};

// Fills count columns for a source of n pixels, a pixel being `pixel_bytes` apart.
void BuildStepColumns(StepColumn* cols, int32_t count, int32_t n, int32_t pixel_bytes);

// The source geometry a fixed-step row pair reads: `channels` bytes per column
// are interpolated, the right sample lies `next` bytes after the left one.
struct StepSource {
  const uint8_t* data;
  int32_t pitch;
  int32_t rows;
  int32_t channels;
  int32_t next;
};

// Source rows y0 (A) and y0 + 1 (B) interpolated horizontally (values times 256),
// kept while the destination rows advance: the same y0 keeps both, y0 one higher
// interpolates one new row and exchanges the two, a larger jump redoes both.
class StepRows {
 public:
  // a and b hold count * channels values each.
  StepRows(const StepColumn* cols, int32_t count, StepSource src, int32_t dst_rows, uint16_t* a,
           uint16_t* b);
  // Moves to the next destination row; returns its upper source row.
  int32_t Next();
  int32_t upper_weight() const { return wt_; }
  // out[i] = (wt * A[i] + (256 - wt) * B[i]) >> 16 for i < n.
  void Blend(uint8_t* out, int32_t n) const;
  // The blended value of column i alone, for interleaved destinations.
  uint8_t At(int32_t i) const {
    return static_cast<uint8_t>((static_cast<uint32_t>(wt_) * a_[i] +
                                 static_cast<uint32_t>(256 - wt_) * b_[i]) >> 16);
  }
  const uint16_t* a() const { return a_; }
  const uint16_t* b() const { return b_; }

 private:
  void Interp(int32_t row, uint16_t* out) const;

  const StepColumn* cols_;
  int32_t count_;
  StepSource src_;
  StepAxis rows_;
  uint16_t* a_;
  uint16_t* b_;
  int32_t end_;  // one past the last source byte of a row that the columns read
  int32_t y0_ = 0;
  int32_t wt_ = 256;
};

// True when work_size covers `needed` bytes (computed without overflow).
inline bool WorkCovers(uint32_t work_size, int64_t needed) {
  return needed >= 0 && static_cast<int64_t>(work_size) >= needed;
}

// Largest extent the 16.16 stepping handles (n << 16 must fit 32 bits).
constexpr int32_t kMaxStepExtent = 32767;

}  // namespace mcv

#endif
