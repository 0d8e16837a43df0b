// Row walks over an iris mask shared by the iris builders and the refinement: row
// sums and the first rows, from the top or from the bottom, at which the running mass
// passes a given share of the total.
#ifndef FACELIB_MAKEUP_BASE_VFM_IRIS_ROWS_H
#define FACELIB_MAKEUP_BASE_VFM_IRIS_ROWS_H

#include "vfm_format_bits.h"
#include "vfm_types.h"

namespace vfm {

// Geometry of an iris mask record: the size of its box and its row pitch.
struct IrisMaskView {
  uint8_t* data;
  int32_t w, h, pitch;

  explicit IrisMaskView(const VfmIrisMask* m)
      : data(m->pData), w(m->rc.right - m->rc.left), h(m->rc.bottom - m->rc.top), pitch(align4(w)) {
    if (data == nullptr || w < 0 || h < 0) w = h = pitch = 0;
  }
  uint8_t* row(int32_t y) const { return data + static_cast<intptr_t>(y) * pitch; }
  int64_t rowSum(int32_t y) const {
    int64_t s = 0;
    const uint8_t* r = row(y);
    for (int32_t x = 0; x < w; ++x) s += r[x];
    return s;
  }
  int64_t total() const {
    int64_t s = 0;
    for (int32_t y = 0; y < h; ++y) s += rowSum(y);
    return s;
  }
};

// Comparison of a running mass against the total: factor * running >= total, or > when
// strict.
inline bool massReached(int64_t running, int64_t factor, int64_t total, bool strict) {
  return strict ? factor * running > total : factor * running >= total;
}

// First row from row 0 at which the running mass reaches its share; `none` when no row does.
inline int32_t firstRowFromTop(const IrisMaskView& m, int64_t factor, int64_t total, bool strict, int32_t none) {
  int64_t run = 0;
  for (int32_t y = 0; y < m.h; ++y) {
    run += m.rowSum(y);
    if (massReached(run, factor, total, strict)) return y;
  }
  return none;
}

// First row from row h - 1 upward at which the running mass reaches its share.
inline int32_t firstRowFromBottom(const IrisMaskView& m, int64_t factor, int64_t total, bool strict, int32_t none) {
  int64_t run = 0;
  for (int32_t y = m.h - 1; y >= 0; --y) {
    run += m.rowSum(y);
    if (massReached(run, factor, total, strict)) return y;
  }
  return none;
}

}  // namespace vfm

#endif
